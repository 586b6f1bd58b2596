#include "QVTrayNotification.h"

#include <memory>

#include "MQVObject.h"
#include "QVBrowserController.h"
#include "QVMacSettings.h"
#include "QVPasscardsMenu.h"
#include "QVSettings.h"
#include "QvGoFill.h"
#include "QvPrompts.h"
#include "QvSearchList.h"
#include "QvTraySearch.h"
#include "process/Spawn.h"
#include "ui/Application.h"
#include "ui/Menu.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

constexpr unsigned kExtensionDisabledText = 1839;
/** Blocking bits that keep a chosen login from being filled. */
constexpr int kBlocksFilling = 0x13;

QVTrayNotification::Actions ProgramActions()
{
    QVTrayNotification::Actions a;
    a.goFill = [](const CQvObjectName& login, bool fill, bool submit) {
        CStringW temp;
        QvGoFill(nullptr, fill, submit, 1, nullptr, login, CStringW(), true, temp);
    };
    a.openInEditor = [](const CQvObjectName& item) {
        platform::SpawnOptions options;
        options.argv = {QVMacSettings::editorPath(), QvUnicodeToUtf8(g_Settings.GetFullPathWExt(item)).GetString()};
        platform::ChildProcess child;
        std::string error;
        platform::Spawn(options, child, error);
    };
    a.extensionEnabled = [] { return QVBrowserController::isKelvanorExtensionEnabled(); };
    a.loginBrowserName = [] {
        return QVBrowserController::browserNameForId(QVBrowserController::currentBrowserId());
    };
    a.inform = [](const CStringW& text) {
        QvErrorBox(QVB_INFO, nullptr, text.GetString(), u"Kelvanor");
    };
    return a;
}

} // namespace

void QvExecuteSearchItemWithoutBrowser(const QVSearchItem& item)
{
    const CSearchListItem* entry = item.searchItem();
    if (entry == nullptr)
        return;
    QvRunSearchEngineURL_NoBrowser(entry->GetEngine(), entry->GetQueryText(), CStringW(), CStringW());
}

QVTrayNotification::QVTrayNotification() : QVTrayNotification(ProgramActions()) {}

QVTrayNotification::QVTrayNotification(Actions actions) : m_actions(std::move(actions))
{
    SetAction(kQVRunPasscardAction, [this](Responder* sender) {
        auto* entry = dynamic_cast<platform::ui::MenuItem*>(sender);
        if (entry == nullptr)
            return;
        const platform::ui::Event* event = platform::ui::Application::Shared().CurrentEvent();
        runPasscard(entry->RepresentedObject(), event != nullptr ? event->modifierFlags : 0);
    });
}

bool QVTrayNotification::extensionReady()
{
    if (!m_actions.extensionEnabled || m_actions.extensionEnabled())
        return true;
    std::string name = m_actions.loginBrowserName ? m_actions.loginBrowserName() : std::string();
    if (name.empty())
        name = "Browser";
    if (m_actions.inform)
        m_actions.inform(CLocalizedString(kExtensionDisabledText, QvUtf8ToUnicode(name.c_str())));
    return false;
}

void QVTrayNotification::runPasscard(const CQvObjectName& item, std::uint64_t modifiers)
{
    if (extensionReady())
        runItem(item, modifiers);
}

void QVTrayNotification::runPasscard(const std::any& represented, std::uint64_t modifiers)
{
    std::shared_ptr<MQVObject> node;
    std::shared_ptr<QVSearchItem> search;
    if (const auto* asNode = std::any_cast<std::shared_ptr<MQVObject>>(&represented))
        node = *asNode;
    else if (const auto* asSearch = std::any_cast<std::shared_ptr<QVSearchItem>>(&represented))
        search = *asSearch;
    if (!node && !search)
        return;
    if (!extensionReady())
        return;
    if (search && !(node = search->mrfObject())) {
        // A web search: no page to search from, so the address goes
        // straight to the user's browser.
        QvExecuteSearchItemWithoutBrowser(*search);
        QvOpenGoFillAddressInBrowser();
        return;
    }
    runItem(node->objectName(), modifiers);
}

void QVTrayNotification::runItem(const CQvObjectName& item, std::uint64_t modifiers)
{
    if (item.m_Type == QVTYPE_IDENTITY || item.m_Type == QVTYPE_SAFENOTE) {
        if (m_actions.openInEditor)
            m_actions.openInEditor(item);
        return;
    }
    if (item.m_Type != QVTYPE_PASSCARD)
        return;
    bool fill = true;
    bool submit = item.m_Mode == QV_OBJ_MODE_DEF && (modifiers & platform::ui::kCommandKeyMask) == 0;
    {
        // A login that forbids filling is only opened; one that cannot be
        // read now keeps the flags.
        CLockingPtr<CQVSettings::CQVPasscard> login("runPasscard");
        CStringW errText;
        if (g_Settings.GetPasscard(login, errText, item, false, CStringW(), true) && !login.IsNull() &&
            login->HasFieldValues() && (login->GetBlocking() & kBlocksFilling)) {
            fill = false;
            submit = false;
        }
    }
    if (m_actions.goFill)
        m_actions.goFill(item, fill, submit);
}
