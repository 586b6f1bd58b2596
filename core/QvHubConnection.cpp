#include "QvHubConnection.h"

#include "QVNotification.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "zot-utf.h"

void QvConnectDataModelToHub()
{
    QVHubServices& services = QvHubServices();
    services.ensureUptodate = [] { g_Settings.EnsureUptodate(); };
    services.toolbarOpensNewWindow = [] { return g_Settings.GetToolbarOpensNewWindow() != 0; };
    services.errorBox = [](int level, const std::string& title, const std::string& text) {
        const CStringW wideTitle = QvUtf8ToUnicode(title.c_str());
        const CStringW wideText = QvUtf8ToUnicode(text.c_str());
        QvErrorBox(level, nullptr, wideText.GetString(), wideTitle.GetString());
    };
}

void QvAnnounceLogonStatus()
{
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedLogonStatus);
}
