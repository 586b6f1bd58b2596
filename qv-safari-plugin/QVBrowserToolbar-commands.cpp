// What the toolbar's buttons and menu do, the search box and its menu, the
// hover pop-ups, the matching display and how the toolbar follows settings,
// synchronisation, navigation and log-on state.

#include "QVBrowserToolbar.h"

#include "MQVObject.h"
#include "MacResourceManager.h"
#include "PasswordGenerator.h"
#include "PasswordRequestController.h"
#include "QVCrashReporter.h"
#include "QVMacSettings.h"
#include "QVPasscardsMenu.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "SafariMachingIdentities.h"
#include "ui/Application.h"
#include "zot-fileinfo.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

std::string Text(const char16_t* name)
{
    CStringW text;
    if (!CLocalizedString::StringIdToLocalized(name, text))
        return {};
    return QvUnicodeToUtf8(text).GetString();
}

/** A menu title without its mnemonic mark. */
std::string WithoutMnemonic(std::string title)
{
    for (std::size_t i = 0; i < title.size(); ++i)
        if (title[i] == '&')
            title.erase(i, 1);
    return title;
}

CQvObjectName EmptyName()
{
    return CQvObjectName(CStringW(), 0, QV_OBJ_MODE_DEF);
}

constexpr auto kSearchDelay = 50ms;
constexpr auto kMiniDialogDelay = 300ms;
constexpr auto kProgressInterval = 100ms;
constexpr auto kTunedInterval = 60s;

} // namespace

void QVBrowserToolbar::registerActions()
{
    const std::pair<const char*, void (QVBrowserToolbar::*)()> actions[] = {
        {"searchButton:", &QVBrowserToolbar::searchButton},
        {"loginButton:", &QVBrowserToolbar::loginButton},
        {"bookmarksButton:", &QVBrowserToolbar::bookmarksButton},
        {"passcard:", &QVBrowserToolbar::passcard},
        {"save:", &QVBrowserToolbar::save},
        {"generate:", &QVBrowserToolbar::generate},
        {"editor:", &QVBrowserToolbar::editor},
        {"identities:", &QVBrowserToolbar::identities},
        {"sync:", &QVBrowserToolbar::sync},
        {"logoffKelvanor:", &QVBrowserToolbar::logoffKelvanor},
        {"gotoStartPage:", &QVBrowserToolbar::gotoStartPage},
        {"showPreferences:", &QVBrowserToolbar::showPreferences},
        {"toggleTrayIcon:", &QVBrowserToolbar::toggleTrayIcon},
        {"feedback:", &QVBrowserToolbar::feedback},
        {"about:", &QVBrowserToolbar::about},
    };
    for (const auto& [selector, method] : actions)
        SetAction(selector, [this, method = method](Responder*) { (this->*method)(); });
    SetHandler("controlTextDidChange:", [this](const Args& args) {
        controlTextDidChange(Arg<Responder*>(args, 0));
        return std::intptr_t(0);
    });
    SetHandler("control:textView:doCommandBySelector:", [this](const Args& args) {
        return std::intptr_t(doCommandBySelector(Arg<Responder*>(args, 0), Arg<Selector>(args, 1)) ? 1 : 0);
    });
}

void QVBrowserToolbar::activateProcess()
{
    App().Activate(true);
}

// ---- commands -------------------------------------------------------------------------------

void QVBrowserToolbar::searchButton()
{
    View* anchor = button("searchButton");
    if (anchor == nullptr)
        anchor = m_searchField.get();
    m_searchMenu = QVPasscardsMenu::menuWithSearchResults(anchor, CStringW(), shared_from_this());
    activateProcess();
    std::shared_ptr<QVPasscardsMenu> menu = m_searchMenu;
    menu->menuWithSearchTrack(m_searchField.get());
}

void QVBrowserToolbar::loginButton()
{
    stopMiniDialogTimer();
    activateProcess();
    QVPasscardsMenu::showPasscardsMenuWithView(button("loginButton"));
}

void QVBrowserToolbar::bookmarksButton()
{
    stopMiniDialogTimer();
    activateProcess();
    QVPasscardsMenu::showPasscardsMenuWithView(button("bookmarksButton"), QV_OBJ_MODE_BOOKMARK);
}

void QVBrowserToolbar::passcard()
{
    if (m_matches.GetCount() != 0) {
        MQVObject(m_currentPasscardName).runFormInWindow(runWindow(), true, false);
        return;
    }
    QVPasscardsMenu::showPasscardsMenuWithView(button("loginButton"));
}

void QVBrowserToolbar::save()
{
    if (QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy())
        embed->savePasscardInWindow(m_browserWindow);
}

void QVBrowserToolbar::generate()
{
    // The generator loads its own interface file; it runs until it closes.
    activateProcess();
    PasswordGenerator::showPasswordGenerator(button("generateButton"));
}

void QVBrowserToolbar::editor()
{
    QVBrowserConnection::startProgram({QVMacSettings::editorPath()});
}

void QVBrowserToolbar::identities()
{
    if (std::shared_ptr<MQVObject> current = KelvanorIdentities::sharedInstance().currentIdentity())
        current->runIdentitiesInWindow(runWindow(), false, nullptr);
}

void QVBrowserToolbar::sync()
{
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    if (!settings.isMasterPasswordEntered()) {
        const unsigned mode = g_Settings.DoesProtectedDataExist() ? 1 : 2;
        CStringW typed;
        PasswordRequestController::doModalWithParent(runWindow(), mode, nullptr, typed);
    }
    if (settings.isMasterPasswordEntered())
        QVNotification::SharedInstance().NotifySyncNow(true);
}

void QVBrowserToolbar::logoffKelvanor()
{
    QVMacSettings::sharedInstance().logoffKelvanor();
}

void QVBrowserToolbar::gotoStartPage()
{
    MacOpenUrlInWebBrowser(QvUnicodeToUtf8(g_Settings.GetStartPageUrl()).GetString(), runWindow(), false);
}

void QVBrowserToolbar::showPreferences()
{
    QVNotification::SharedInstance().NotifyShowPreferences(0);
}

void QVBrowserToolbar::toggleTrayIcon()
{
    if (QVMacSettings::isTrayAppRunning()) {
        QVNotification::SharedInstance().Post({kQVTrayIconNotifications, kQVTrayIconForceQuit, {}});
        return;
    }
    // The menu-bar program, started as the settings object starts it, through the opener.
    QVBrowserConnection::startProgram({QVMacSettings::trayAppPath()});
}

void QVBrowserToolbar::feedback()
{
    QVCrashReporter::sharedInstance()->sendBugReportWithParentWindow(m_isPopup ? nullptr : runWindow(), 0, nullptr);
}

void QVBrowserToolbar::about()
{
    ZotTermErr err;
    CStringW errText;
    if (!QVAboutController::doModal(err, errText))
        ZotTraceW(u"QVBT: no about panel: %s", errText.GetString());
}

void QVBrowserToolbar::kelvanorMenu()
{
    if (!m_qvIcon)
        return;
    Menu& menu = m_qvIcon->GetMenu();
    while (menu.NumberOfItems() > 1)
        m_qvIcon->RemoveItemAtIndex(menu.NumberOfItems() - 1);
    auto add = [&](const char16_t* text, const char* action) {
        std::shared_ptr<MenuItem> item = menu.AddItem(WithoutMnemonic(Text(text)), action);
        item->SetTarget(this);
        return item;
    };
    if (QVMacSettings::sharedInstance().isMasterPasswordEntered()) {
        add(u"Cmd_Logoff_Flat", "logoffKelvanor:");
        menu.AddItem(MenuItem::Separator());
    }
    add(u"StartMenu_StartPage_Key", "gotoStartPage:");
    menu.AddItem(MenuItem::Separator());
    add(u"Cmd_Mac_Preferences_Dots", "showPreferences:");
    add(u"Cmd_Mac_ShowTrayIcon", "toggleTrayIcon:")->SetState(QVMacSettings::isTrayAppRunning() ? 1 : 0);
    menu.AddItem(MenuItem::Separator());
    add(u"Cmd_Mac_Feedback", "feedback:");
    add(u"Cmd_About_Key", "about:");
    m_qvIcon->Changed("items");
}

// ---- search box ----------------------------------------------------------------------------

void QVBrowserToolbar::controlTextDidChange(Responder* control)
{
    if (control == nullptr || control != m_searchField.get())
        return;
    const std::string text = m_searchField->StringValue();
    if (!text.empty()) {
        if (m_searchMenu) {
            m_searchMenu->menuWithSearchUpdateWithText(QvUtf8ToUnicode(text.c_str()));
            return;
        }
        auto& loop = platform::RunLoop::Current();
        if (m_searchTimer != 0)
            loop.CancelTimer(m_searchTimer);
        m_searchTimer = loop.AddTimer(kSearchDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->m_searchTimer = 0;
                self->searchNow();
            }
        }, {}, {platform::kAnyMode});
        return;
    }
    if (m_searchTimer != 0) {
        platform::RunLoop::Current().CancelTimer(m_searchTimer);
        m_searchTimer = 0;
    }
    if (std::shared_ptr<QVPasscardsMenu> menu = std::move(m_searchMenu))
        menu->menuWithSearchClose();
}

void QVBrowserToolbar::searchNow()
{
    if (!m_searchField)
        return;
    const std::string text = m_searchField->StringValue();
    if (text.empty()) {
        if (std::shared_ptr<QVPasscardsMenu> menu = std::move(m_searchMenu))
            menu->menuWithSearchClose();
        return;
    }
    m_searchMenu = QVPasscardsMenu::menuWithSearchResults(m_searchField.get(), QvUtf8ToUnicode(text.c_str()),
                                                          shared_from_this());
    activateProcess();
    std::shared_ptr<QVPasscardsMenu> menu = m_searchMenu;
    menu->menuWithSearchTrack(m_searchField.get());
}

bool QVBrowserToolbar::doCommandBySelector(Responder* control, const Selector& command)
{
    if (control == nullptr || control != m_searchField.get())
        return false;
    QVMenu* menu = m_searchMenu ? m_searchMenu->menu().get() : nullptr;
    if (command == "insertNewline:") {
        if (menu)
            menu->emulateEnter();
        return true;
    }
    if (command == "moveUp:") {
        if (menu)
            menu->emulateMoveUp();
        return true;
    }
    if (command == "moveDown:") {
        if (menu)
            menu->emulateMoveDown();
        return true;
    }
    return false;
}

void QVBrowserToolbar::trackShouldBeFinished(QVMenu&)
{
    trackShouldBeFinished();
}

void QVBrowserToolbar::trackShouldBeFinished()
{
    if (m_searchField)
        m_searchField->SetStringValue({});
    if (std::shared_ptr<QVPasscardsMenu> menu = std::move(m_searchMenu))
        menu->menuWithSearchClose();
}

void QVBrowserToolbar::focusSearchField()
{
    if (Window* window = m_searchField ? m_searchField->GetWindow() : nullptr)
        window->MakeFirstResponder(m_searchField.get());
}

// ---- hover pop-ups ----------------------------------------------------------------------------

void QVBrowserToolbar::startMiniDialogTimer(int32_t kind)
{
    stopMiniDialogTimer();
    m_popupWindowTimer = platform::RunLoop::Current().AddTimer(
        kMiniDialogDelay, [weak = weak_from_this(), kind] {
            if (auto self = weak.lock())
                self->showMiniDialog(kind);
        });
}

void QVBrowserToolbar::stopMiniDialogTimer()
{
    if (m_popupWindowTimer != 0)
        platform::RunLoop::Current().CancelTimer(m_popupWindowTimer);
    m_popupWindowTimer = 0;
}

void QVBrowserToolbar::showMiniDialog(int32_t kind)
{
    if (m_popupWindowTimer == 0)
        return;
    stopMiniDialogTimer();
    Window* window = m_toolbarView ? m_toolbarView->GetWindow() : nullptr;
    if (!m_toolbarView || !m_toolbarView->isEnabled() || window == nullptr || !window->IsVisible())
        return;
    Window* key = App().KeyWindow();
    if (key == nullptr || (key != window && key != window->ParentWindow()))
        return;
    m_miniDialogRequests.push_back(kind);
    // Each pop-up loads its own interface file and runs until it closes.
    if (kind == 0)
        SafariMatchingPasscardsWindow::showPasscardsMiniDialog(m_passcardsButton.get(), &m_matches,
                                                               &m_blockingPasscardName, &m_currentPasscardName);
    else
        SafariMachingIdentities::showIdentitiesMiniDialog(m_identitiesButton.get(), &m_currentIdentityName);
}

void QVBrowserToolbar::closeMiniDialog()
{
    SafariMatchingPasscardsWindow::closeOpenPopups();
}

// ---- matching display --------------------------------------------------------------------------

namespace {

/**
 * Reads a login without asking for its password and answers its blocking
 * bits (0 when its fields cannot be read); false when it cannot be had.
 * The data model answers a plain login from its summary cache, which holds
 * no fields; the blocking markers are fields, so such a login is read again
 * from its file. A protected login is never blocking.
 */
bool ReadBlocking(const CQvObjectName& name, int& blocking)
{
    blocking = 0;
    bool plainWithoutFields = false;
    {
        CLockingPtr<CQVSettings::CQVPasscard> login("QVBrowserToolbar");
        CStringW errText;
        if (!g_Settings.GetPasscard(login, errText, name, false, CStringW(), false) || login.IsNull())
            return false;
        if (login.Get()->HasFieldValues())
            blocking = login.Get()->GetBlocking();
        else
            plainWithoutFields = !login.Get()->m_bEncrypted;
    }
    if (plainWithoutFields) {
        CLockingPtr<CQVSettings::CQVPasscard> login("QVBrowserToolbar.full");
        CStringW errText;
        if (g_Settings.GetPasscard(login, errText, name, false, CStringW(), true) && !login.IsNull() &&
            login.Get()->HasFieldValues())
            blocking = login.Get()->GetBlocking();
    }
    return true;
}

} // namespace


void QVBrowserToolbar::updateWithMatchPasscards(const CPasscardMatchList& list)
{
    m_matches.RemoveAll();
    m_blockingPasscardName = EmptyName();
    CPasscardMatchList source(list);
    for (POSITION pos = source.GetHeadPosition(); pos != nullptr;) {
        const CPasscardMatch match = source.GetNext(pos);
        int blocking = 0;
        if (!ReadBlocking(match.m_Name, blocking))
            continue;
        // Logins that refuse filling are kept out of the list; the pop-up names the last one.
        if ((blocking & 0x13) != 0) {
            m_blockingPasscardName = match.m_Name;
            continue;
        }
        m_matches.AddMatch(match);
    }
    if (m_matches.GetCount() != 0) {
        CPasscardMatch current;
        if (!m_currentPasscardName.m_sName.IsEmpty() && m_matches.FindPasscard(m_currentPasscardName, current))
            updateWithPasscardName(m_currentPasscardName);
        else
            updateWithPasscardName(m_matches.GetAtIndex(0).m_Name);
        return;
    }
    m_currentPasscardName = EmptyName();
    if (m_passcardsButton) {
        m_passcardsButton->SetTitle(Text(u"Toolbar_Passcards_NoMatches_Text"));
        m_passcardsButton->SetImage(iconPasscard);
    }
    fixLayout();
}

void QVBrowserToolbar::updateWithPasscardName(const CQvObjectName& name)
{
    m_currentPasscardName = name;
    if (m_passcardsButton) {
        std::string title = QvUnicodeToUtf8(name.GetItemName()).GetString();
        if (m_matches.GetCount() > 1)
            title += " (+" + std::to_string(m_matches.GetCount() - 1) + ")";
        m_passcardsButton->SetTitle(title);
        m_passcardsButton->SetImage(MQVObject(name).iconImage());
    }
    fixLayout();
}

void QVBrowserToolbar::updateSelectedIdentity(const CQvObjectName* identity)
{
    if (identity != nullptr) {
        m_currentIdentityName = *identity;
        if (m_identitiesButton)
            m_identitiesButton->SetTitle(QvUnicodeToUtf8(identity->m_sName).GetString());
    } else {
        m_currentIdentityName = EmptyName();
        if (m_identitiesButton)
            m_identitiesButton->SetTitle(Text(u"KelvanorType_Identities"));
    }
    fixLayout();
}

void QVBrowserToolbar::updateMatchingIdentity()
{
    if (m_currentIdentityName.m_sName.IsEmpty())
        return;
    if (!ZotIsFile(g_Settings.GetFullPathWExt(m_currentIdentityName)))
        KelvanorIdentities::sharedInstance().setCurrentIdentity(CStringW());
}

// ---- state ------------------------------------------------------------------------------------------

void QVBrowserToolbar::showSyncProgress(bool running)
{
    auto& loop = platform::RunLoop::Current();
    if (running) {
        if (m_progressTimer != 0)
            return;
        m_currentIcon = 1;
        rotateProgress();
        m_progressTimer = loop.AddTimer(kProgressInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->rotateProgress();
        }, kProgressInterval, CommonModes());
        return;
    }
    if (m_progressTimer != 0)
        loop.CancelTimer(m_progressTimer);
    m_progressTimer = 0;
    if (Button* syncButton = button("syncButton"))
        syncButton->SetImage(iconSync);
}

void QVBrowserToolbar::rotateProgress()
{
    m_currentIcon = (m_currentIcon + 1) % static_cast<int64_t>(iconProgress.size());
    if (Button* syncButton = button("syncButton"))
        syncButton->SetImage(iconProgress[static_cast<std::size_t>(m_currentIcon)]);
}

void QVBrowserToolbar::SettingsChanged(const std::string& reason)
{
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    if (reason == kQVSettingsChangedInitialized && settings.isKelvanorTuned() && m_toolbarView) {
        m_toolbarView->setEnabled(true);
        scheduleRepaint();
    }
    if (reason == kQVSettingsChangedSyncStatus) {
        showSyncProgress(QvGetSyncBusy() != 0);
        return;
    }
    if (reason == kQVSettingsChangedLogonStatus) {
        if (m_qvIcon && m_qvIcon->NumberOfItems() > 0) {
            MenuItem* first = m_qvIcon->ItemAtIndex(0);
            std::shared_ptr<Image> icon = settings.isMasterPasswordEntered() ? iconLoggedIn : iconLoggedOut;
            if (first->GetImage() != icon) {
                first->SetImage(icon);
                m_qvIcon->SetImage(icon);
            }
        }
        return;
    }
    if (QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy())
        embed->updateToolbar(m_browserWindow);
}

void QVBrowserToolbar::checkKelvanorTuned()
{
    if (QVMacSettings::sharedInstance().isKelvanorTuned()) {
        if (m_toolbarView)
            m_toolbarView->setEnabled(true);
        scheduleRepaint();
        return;
    }
    m_tunedTimer = platform::RunLoop::Current().AddTimer(kTunedInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->m_tunedTimer = 0;
            self->checkKelvanorTuned();
        }
    });
}

void QVBrowserToolbar::beforeNavigateUpdate()
{
    if (m_toolbarView)
        m_toolbarView->setEnabled(false);
}

void QVBrowserToolbar::afterNavigateUpdate()
{
    if (m_toolbarView && QVMacSettings::sharedInstance().isKelvanorTuned())
        m_toolbarView->setEnabled(true);
}
