#include "QVTrayView.h"

#include <chrono>

#include "QVPasscardsMenu.h"
#include "QVSettings.h"
#include "QvSyncCtx.h"
#include "ui/Graphics.h"
#include "zot-localize.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

QVTrayView* g_view = nullptr;

std::string Text(unsigned id)
{
    return QvUnicodeToUtf8(CLocalizedString(id)).GetString();
}

/** Appends text on a new line unless message is empty; nothing for an empty text. */
void AppendLine(CStringW& message, const CStringW& text)
{
    if (text.IsEmpty())
        return;
    if (!message.IsEmpty())
        message += u"\n";
    message += text;
}

/** The frame of each animation mark: 0.4 s apart, five to a turn of 2 s. */
platform::RunLoop& ViewMainLoop()
{
    platform::RunLoop* main = platform::RunLoop::Main();
    return main != nullptr ? *main : platform::RunLoop::Current();
}

constexpr auto kFrameInterval = std::chrono::milliseconds(400);

} // namespace

QVTrayView::QVTrayView(Rect frame, QVSyncTimerController& controller, TrayViewServices services)
    : View(frame), m_controller(controller), m_services(std::move(services))
{
    g_view = this;
    QvRegisterTrayIconView(this);
    // A flag left by a run of a process that died.
    if (m_controller.services().setSyncBusy)
        m_controller.services().setSyncBusy(false);
    m_loggedIn = m_services.masterPassword && !m_services.masterPassword().IsEmpty();
    const std::pair<const char*, const char*> commands[] = {
        {"launchEditor:", "editor"},  {"onSyncNow:", "sync"},        {"logoff:", "logoff"},
        {"gotoStartPage:", "start"},  {"showPreferences:", "prefs"}, {"about:", "about"},
        {"terminate:", "quit"},       {"notificationClicked:", "act"}};
    for (const auto& [selector, name] : commands) {
        const std::string command = name;
        m_commands.SetAction(selector, [this, command](Responder*) { runMenuCommand(command); });
    }
    chooseIconAndBadge();
}

QVTrayView::~QVTrayView()
{
    if (auto item = m_item.lock())
        item->SetClickHandler({});
    if (m_animTimer != 0)
        ViewMainLoop().CancelTimer(m_animTimer);
    m_animTimer = 0;
    if (QvTrayIconView() == this)
        QvRegisterTrayIconView(nullptr);
    if (g_view == this)
        g_view = nullptr;
}

QVTrayView* QVTrayView::sharedInstance()
{
    return g_view;
}

void QVTrayView::attach(std::shared_ptr<StatusItem> item)
{
    m_item = item;
    item->SetTitle("Kelvanor");
    // A click (an activation through the panel) while the status asks for
    // action does what the action asks instead of opening the menu.
    item->SetClickHandler([this] {
        if (!(m_controller.syncStatus() & kSyncStatusAsksForAction))
            return false;
        notificationClicked();
        return true;
    });
    refreshStatusItem();
}

void QVTrayView::refreshStatusItem()
{
    auto item = m_item.lock();
    if (!item)
        return;
    chooseIconAndBadge();
    item->SetImage(CacheDisplayInRect(Bounds()));
    item->SetMenu(statusMenu());
}

void QVTrayView::redraw()
{
    SetNeedsDisplay(true);
    refreshStatusItem();
}

// ---- drawing ----------------------------------------------------------------------------------

void QVTrayView::chooseIconAndBadge()
{
    const bool busy = m_controller.services().syncBusy && m_controller.services().syncBusy();
    if (busy && m_animTimer != 0)
        return; // the animation's frame and the badge stay
    const bool entered = m_services.masterPassword && !m_services.masterPassword().IsEmpty();
    if (!entered) {
        m_icon = Icon::LoggedOut;
        return;
    }
    m_icon = Icon::LoggedIn;
    const uint32_t s = m_controller.syncStatus();
    if (s & (kSyncStatusNoCredentials | kSyncStatusMasterPasswordChanged))
        m_badge = Badge::Error;
    else if (s & kSyncStatusErrors)
        m_badge = (s & kSyncStatusLockedByOther) ? Badge::Warning : Badge::Error;
    else if (s & kSyncStatusConflicts)
        m_badge = Badge::Warning;
    else
        m_badge = Badge::None;
}

void QVTrayView::DrawRect(const Rect& /*dirty*/)
{
    GraphicsContext* g = GraphicsContext::Current();
    if (g == nullptr)
        return;
    const Rect b = Bounds();
    if (m_menuActive) {
        g->SetFillColor(Color::FromRgb(0x3875D7));
        BezierPath::FillRect(b);
    }
    // The icon: a 16 x 16 ring centred in the view, full while the master
    // password is entered, hollow while logged off; the animation's frames
    // show one fifth of the ring more each.
    const Rect square(b.MinX() + (b.Width() - 16) / 2, b.MinY() + (b.Height() - 16) / 2, 16, 16);
    const Color ink = m_menuActive ? Color::White() : Color::FromRgb(0x202020);
    g->SetFillColor(ink);
    g->SetStrokeColor(ink);
    if (m_icon == Icon::LoggedIn) {
        BezierPath::WithOval(square).Fill();
    } else if (m_icon == Icon::LoggedOut) {
        BezierPath ring = BezierPath::WithOval(square.Inset(1, 1));
        ring.SetLineWidth(2);
        ring.Stroke();
    } else {
        const int frame = static_cast<int>(m_icon) - static_cast<int>(Icon::Frame1) + 1;
        BezierPath ring = BezierPath::WithOval(square.Inset(1, 1));
        ring.SetLineWidth(2);
        ring.Stroke();
        const double w = 16.0 * frame / 5;
        BezierPath::WithOval(Rect(square.MinX() + (16 - w) / 2, square.MinY() + (16 - w) / 2, w, w)).Fill();
    }
    if (m_badge != Badge::None) {
        g->SetFillColor(Color::FromRgb(m_badge == Badge::Error ? 0xE02020 : 0xF0A000));
        // In the lower right corner of the icon, whichever way the view counts y.
        const double y = IsFlipped() ? square.MaxY() - 8 : square.MinY();
        BezierPath::WithOval(Rect(square.MaxX() - 8, y, 8, 8)).Fill();
    }
}

// ---- the controller's calls -------------------------------------------------------------------

void QVTrayView::startTrayAnimation()
{
    if (m_animTimer != 0)
        return;
    m_animFrame = 0;
    m_animTimer = ViewMainLoop().AddTimer(
        kFrameInterval,
        [this] {
            m_animFrame = m_animFrame % 5 + 1;
            m_icon = static_cast<Icon>(static_cast<int>(Icon::Frame1) + m_animFrame - 1);
            SetNeedsDisplay(true);
            if (auto item = m_item.lock())
                item->SetImage(CacheDisplayInRect(Bounds()));
        },
        kFrameInterval);
}

void QVTrayView::stopTrayAnimation()
{
    if (m_animTimer != 0)
        ViewMainLoop().CancelTimer(m_animTimer);
    m_animTimer = 0;
    m_icon = m_services.passwordHeld && m_services.passwordHeld() ? Icon::LoggedIn : Icon::LoggedOut;
    redraw();
}

void QVTrayView::showGrowlNotification(int kind, const CStringW* text)
{
    CStringW message = text != nullptr ? *text : CStringW();
    const SyncOutcome o = m_controller.context().Outcome();
    bool reflect = false;
    if (kind == 0) {
        if (o.automatic)
            return;
        if (text == nullptr)
            AppendLine(message, CLocalizedString(10719));
    } else if (kind == 1) {
        reflect = true;
        if (text == nullptr) {
            if (o.lockedByOther)
                AppendLine(message, CLocalizedString(2743));
            else if (o.errors > 0 || o.conflicts > 0)
                AppendLine(message, o.errorsAndConflicts);
            else if (o.changed > 0) {
                CStringW count;
                count.Format(u"%i", o.changed);
                AppendLine(message, CLocalizedString(2662, count));
            } else {
                if (o.automatic)
                    return;
                AppendLine(message, CLocalizedString(2663));
            }
        }
    }
    m_lastNotification = {{"message", QvUnicodeToUtf8(message).GetString()},
                          {"title", "Kelvanor"},
                          {"reflectOnClick", reflect ? "1" : "0"}};
    if (m_services.notify)
        m_services.notify(message, u"Kelvanor", reflect);
}

void QVTrayView::showGrowlProgress(double percent)
{
    const SyncOutcome o = m_controller.context().Outcome();
    if (o.automatic)
        return;
    CStringW pct;
    pct.Format(u"%i%%", static_cast<int>(percent));
    CStringW message;
    if (o.phase <= CQvSyncCtx::PHASE_PREPARING)
        message = CLocalizedString(2695);
    else if (o.phase <= CQvSyncCtx::PHASE_ANALYSED)
        message = CLocalizedString(2696, pct);
    else
        message = CLocalizedString(2697, pct);
    if (m_services.notify)
        m_services.notify(message, u"Kelvanor", false);
}

void QVTrayView::updateSyncStatus(uint32_t /*status*/)
{
    redraw();
}

void QVTrayView::scheduleSyncWithParameters(const SyncParameters& params, double delay)
{
    QVSyncTimerController* controller = &m_controller;
    ViewMainLoop().PostDelayed(
        [controller, params] { controller->scheduleSyncWithParameters(params); },
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(delay)));
}

void QVTrayView::setStatusAndRedraw(uint32_t status)
{
    m_controller.setSyncStatus(status);
    redraw();
}

void QVTrayView::notificationClicked()
{
    const uint32_t s = m_controller.syncStatus();
    if (s == kSyncStatusRunning)
        return;
    CStringW typed;
    if (s & kSyncStatusNoCredentials) {
        const CQvObjectName account(g_Settings.GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
        if (m_services.askPassword && m_services.askPassword(0, &account, nullptr, typed)) {
            setStatusAndRedraw(kSyncStatusStopped);
            syncNowInSeparateThread(false, std::nullopt, CStringW());
        }
        return;
    }
    if (s & kSyncStatusNeedsCode) {
        setStatusAndRedraw(kSyncStatusStopped);
        if (m_services.askPassword && m_services.askPassword(3, nullptr, nullptr, typed))
            syncNowInSeparateThread(true, std::nullopt, typed);
        return;
    }
    if (s & kSyncStatusMasterPasswordChanged) {
        const CStringW message = CLocalizedString(2668);
        if (m_services.askPassword && m_services.askPassword(1, nullptr, &message, typed) && m_services.checkMasterPassword) {
            const int fit = m_services.checkMasterPassword(typed);
            if (fit == 2 || fit == 3) {
                if (m_services.addCachedPassword)
                    m_services.addCachedPassword(typed);
                setStatusAndRedraw(kSyncStatusStopped);
            }
        }
        return;
    }
    if (s & kSyncStatusLockedByOther) {
        const bool yes = m_services.askYesNo && m_services.askYesNo(CLocalizedString(2744));
        setStatusAndRedraw(kSyncStatusStopped);
        if (yes) {
            m_overrideLocks = true;
            startSync(true);
        }
        return;
    }
    if (s & kSyncStatusErrors) {
        const auto it = m_lastNotification.find("message");
        const CStringW message = it != m_lastNotification.end() ? QvUtf8ToUnicode(it->second.c_str()) : CStringW();
        const bool retry = m_services.askRetry && m_services.askRetry(message, u"Kelvanor");
        setStatusAndRedraw(kSyncStatusStopped);
        if (retry)
            startSync(true);
        return;
    }
    if (s & kSyncStatusConflicts) {
        int choice = 0;
        if (!m_services.solveConflicts || !m_services.solveConflicts(choice)) {
            setStatusAndRedraw(kSyncStatusStopped);
            return;
        }
        static const int kMethodOfChoice[] = {1, 2, 0};
        syncNowInSeparateThread(true, kMethodOfChoice[choice >= 0 && choice <= 2 ? choice : 2], CStringW());
    }
    setStatusAndRedraw(kSyncStatusStopped);
}

// ---- clicks and menus -------------------------------------------------------------------------

void QVTrayView::mouseUp()
{
    if (m_controller.syncStatus() & kSyncStatusAsksForAction) {
        notificationClicked();
        return;
    }
    auto item = m_item.lock();
    m_menuActive = true;
    redraw();
    // The menu is built in the language the user has now.
    if (m_services.loadLocalization && m_services.loadLocalization(false)) {
        if (m_services.announceSettingsChanged)
            m_services.announceSettingsChanged(kQVSettingsChangedLocalizationChanged);
        refreshStatusItem();
    }
    if (item)
        item->Click();
    m_menuActive = false;
    redraw();
}

std::shared_ptr<Menu> QVTrayView::commandMenu()
{
    auto menu = std::make_shared<Menu>();
    addCommands(*menu);
    return menu;
}

void QVTrayView::addCommands(Menu& commands)
{
    Menu* menu = &commands;
    auto add = [&](unsigned id, const char* selector) { menu->AddItem(Text(id), selector)->SetTarget(&m_commands); };
    add(260, "launchEditor:");
    if (m_services.syncSettings ? m_services.syncSettings() : m_services.haveSyncSettings)
        add(372, "onSyncNow:");
    if (m_services.passwordHeld && m_services.passwordHeld())
        add(146, "logoff:");
    menu->AddItem(MenuItem::Separator());
    add(2377, "gotoStartPage:");
    menu->AddItem(MenuItem::Separator());
    add(434, "showPreferences:");
    menu->AddItem(MenuItem::Separator());
    add(26, "about:");
    menu->AddItem(MenuItem::Separator());
    add(439, "terminate:");
}

std::shared_ptr<Menu> QVTrayView::statusMenu()
{
    auto menu = std::make_shared<Menu>();
    addCommands(*menu);
    if (m_services.loginMenu)
        m_services.loginMenu(menu, &m_notify);
    // The panel keeps the menu it was handed until the next redraw: a list
    // cleared from its entry must leave the menu at once.
    for (const std::shared_ptr<MenuItem>& entry : menu->Items()) {
        const Selector clear = entry->Action();
        if (clear != Selector(kQVClearRecentPasscardsAction) && clear != Selector(kQVClearPopularAction))
            continue;
        Responder* list = entry->Target();
        m_commands.SetAction(clear, [this, list, clear](Responder*) {
            if (list != nullptr)
                list->Perform(clear);
            redraw();
        });
        entry->SetTarget(&m_commands);
    }
    const uint32_t s = m_controller.syncStatus();
    if (s & kSyncStatusAsksForAction) {
        // What the state asks of the user, as the click would do it.
        std::string title;
        if (s & kSyncStatusNoCredentials)
            title = Text(2669);
        else if (s & kSyncStatusMasterPasswordChanged)
            title = Text(2668) + "...";
        else if (s & kSyncStatusConflicts && !(s & kSyncStatusErrors))
            title = Text(2670);
        else
            title = Text(2671);
        auto action = std::make_shared<MenuItem>(title, "notificationClicked:", "");
        action->SetTarget(&m_commands);
        menu->InsertItem(MenuItem::Separator(), 0);
        menu->InsertItem(action, 0);
    }
    return menu;
}

void QVTrayView::runMenuCommand(const std::string& command)
{
    if (command == "sync")
        onSyncNow();
    else if (command == "act")
        notificationClicked();
    else if (command == "prefs" && m_services.showOptions)
        m_services.showOptions(0);
    else if (m_services.runCommand)
        m_services.runCommand(command);
}

// ---- synchronisation on request ---------------------------------------------------------------

void QVTrayView::onSyncNow()
{
    if (m_controller.syncStatus() == kSyncStatusRunning)
        return;
    const bool settings = m_services.syncSettings ? m_services.syncSettings() : m_services.haveSyncSettings;
    if (!settings) {
        if (m_services.showOptions)
            m_services.showOptions(2);
        return;
    }
    CStringW mp = m_services.masterPassword ? m_services.masterPassword() : CStringW();
    if (mp.IsEmpty()) {
        // Without protected items the prompt sets a master password instead of checking one.
        const unsigned mode = m_services.protectedDataExists && !m_services.protectedDataExists() ? 2 : 1;
        if (!m_services.askPassword || !m_services.askPassword(mode, nullptr, nullptr, mp))
            return;
    }
    if (!mp.IsEmpty())
        syncNowInSeparateThread(true, std::nullopt, CStringW());
}

bool QVTrayView::syncNowInSeparateThread(bool byUser, std::optional<int> autoResolveConflicts, const CStringW& otp)
{
    const bool settings = m_services.syncSettings ? m_services.syncSettings() : m_services.haveSyncSettings;
    if ((m_services.optionsShowing && m_services.optionsShowing()) || !settings)
        return false;
    const CStringW mp = m_services.masterPassword ? m_services.masterPassword() : CStringW();
    if (mp.IsEmpty()) {
        if (m_controller.services().syncComplete)
            m_controller.services().syncComplete(-1, u"Master password was not entered", 0, 0, CStringW());
        return false;
    }
    SyncParameters p;
    p.byUser = byUser;
    p.otp = otp;
    p.autoResolveConflicts = autoResolveConflicts;
    auto& credentials = m_controller.services().accountCredentials;
    if (credentials && credentials(mp, p.login, p.password) && !p.login.IsEmpty()) {
        p.masterPassword = mp;
    } else {
        // The current item password may open the account's item when the
        // master password does not; the run then carries no master password,
        // so nothing checks it after the run.
        const CStringW current = m_services.currentPassword ? m_services.currentPassword() : CStringW();
        p.login.Empty();
        if (current.IsEmpty() || !credentials || !credentials(current, p.login, p.password) || p.login.IsEmpty()) {
            if (m_controller.syncStatus() != kSyncStatusRunning)
                setStatusAndRedraw(m_controller.syncStatus() | kSyncStatusNoCredentials);
            return false;
        }
    }
    p.overrideLocks = m_overrideLocks;
    m_overrideLocks = false;
    m_controller.scheduleSyncWithParameters(p);
    return true;
}

void QVTrayView::startSync(bool ask)
{
    if (ask)
        onSyncNow();
    else
        syncNowInSeparateThread(false, std::nullopt, CStringW());
}

void QVTrayView::SettingsChanged(const std::string& reason)
{
    const bool wasLoggedIn = m_loggedIn;
    m_loggedIn = m_services.masterPassword && !m_services.masterPassword().IsEmpty();
    if (reason == kQVSettingsChangedLocalizationChanged) {
        if (m_services.loadLocalization)
            m_services.loadLocalization(false);
    } else if (reason == kQVSettingsChangedSyncCredentials ||
               (reason == kQVSettingsChangedLogonStatus && !wasLoggedIn && m_loggedIn)) {
        if (m_services.applySyncSettingsForced)
            m_services.applySyncSettingsForced();
    }
    redraw();
}
