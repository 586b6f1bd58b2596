#include "QVBrowserConnection.h"

#include "MQVObject.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvSearchList.h"
#include "SNBPasscardTip.h"
#include "process/Spawn.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

QVBrowserToolbarDirectory* g_toolbars = nullptr;
QVBrowserConnection::Opener g_opener;
bool g_connector = false;

/** The hub's node: a window-side node that runs its item. */
class HubItemNode final : public QVItemNode
{
public:
    explicit HubItemNode(std::shared_ptr<MQVObject> node) : m_node(std::move(node)) {}
    void RunIdentitiesInWindow(platform::ui::Window* window, bool fillNonEmptyFields,
                               const std::vector<int>*) override
    {
        // The hub never carries group instances: the identity fills with its current ones.
        m_node->runIdentitiesInWindow(window, fillNonEmptyFields, nullptr);
    }
    void RunPasscardInWindow(platform::ui::Window* window, bool goFill, bool submit, bool newWindow) override
    {
        m_node->runPasscardInWindow(window, goFill, submit, newWindow);
    }

private:
    std::shared_ptr<MQVObject> m_node;
};

class ConnectorWindowSide final : public QVWindowSide
{
public:
    std::unique_ptr<QVItemNode> MakeItemNode(const QVItemName& name) override
    {
        const CQvObjectName item(QvUtf8ToUnicode(name.fullName.c_str()), name.type, name.mode);
        if (item.m_sName.IsEmpty() || !g_Settings.DoesFileExist(item))
            return nullptr;
        return std::make_unique<HubItemNode>(std::make_shared<MQVObject>(item));
    }
    void OpenUrlInWebBrowser(const std::string& url, platform::ui::Window* window, bool newTab) override
    {
        MacOpenUrlInWebBrowser(url, window, newTab);
    }
};

ConnectorWindowSide g_windowSide;
QvSearchItemNodeFactory g_factoryBefore;

} // namespace

namespace QVBrowserConnection {

QVBrowserEmbedProtocol* browserEmbedProxy()
{
    // A connector's embedding object is both the hub's narrow view and the
    // protocol the window side runs items through.
    return dynamic_cast<QVBrowserEmbedProtocol*>(QvBrowserEmbedProxy());
}

void setToolbarDirectory(QVBrowserToolbarDirectory* directory)
{
    g_toolbars = directory;
}

QVBrowserToolbarDirectory* toolbarDirectory()
{
    return g_toolbars;
}

QVBrowserToolbarRef* toolbarWithWindow(platform::ui::Window* window)
{
    return g_toolbars && window ? g_toolbars->toolbarWithWindow(window) : nullptr;
}

QvEmbedValue browserWindowValue(platform::ui::Window* window)
{
    QvBrowserWindow* browserWindow = g_toolbars && window ? g_toolbars->browserWindowForWindow(window) : nullptr;
    if (browserWindow == nullptr)
        return QvNull{};
    return browserWindow;
}

Opener setOpener(Opener opener)
{
    Opener before = std::move(g_opener);
    g_opener = std::move(opener);
    return before;
}

void openWithMainApplication(const CStringW& path)
{
    startProgram({QVMacSettings::editorPath(), QvUnicodeToUtf8(path).GetString()});
}

void startProgram(const std::vector<std::string>& argv)
{
    if (g_opener) {
        g_opener(argv);
        return;
    }
    platform::SpawnOptions options;
    options.argv = argv;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error)) {
        ZotTraceW(u"QVBC: cannot start a program: %s", QvUtf8ToUnicode(error.c_str()).GetString());
        return;
    }
    child.Detach();
}

void installConnectorWindowSide()
{
    g_connector = true;
    QvSetWindowSide(&g_windowSide);
    g_factoryBefore = QvSetSearchItemNodeFactory(
        [](const CQvObjectName& name) { return std::make_shared<MQVObject>(name); });
    QVInstallNotificationBars();
}

void uninstallConnectorWindowSide()
{
    g_connector = false;
    QVUninstallNotificationBars();
    QvSetWindowSide(nullptr);
    QvSetSearchItemNodeFactory(std::move(g_factoryBefore));
    g_factoryBefore = nullptr;
}

bool isConnector()
{
    return g_connector;
}

} // namespace QVBrowserConnection

void MacOpenUrlInWebBrowser(const std::string& url, platform::ui::Window* window, bool newTab)
{
    QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy();
    if (embed == nullptr)
        return;
    QvEmbedValue browserWindow = QVBrowserConnection::browserWindowValue(window);
    QvBrowserWindow* const* target = std::get_if<QvBrowserWindow*>(&browserWindow);
    embed->runUrl(QvUtf8ToUnicode(url.c_str()), target ? *target : nullptr, newTab);
}
