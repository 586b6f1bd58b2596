#include "QVBrowserToolbar.h"

#include <algorithm>
#include <cmath>

#include "MQVObject.h"
#include "QVMenuItem.h"
#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "QVMacSettings.h"
#include "QVPasscardsMenu.h"
#include "QVSettings.h"
#include "QVViewAdditions.h"
#include "QvSharedData.h"
#include "ui/Application.h"
#include "zot-list.h"
#include "zot-path.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::map<int, std::shared_ptr<QVBrowserToolbar>>& Registry()
{
    static auto* registry = new std::map<int, std::shared_ptr<QVBrowserToolbar>>(); // lives as long as the process
    return *registry;
}

QVBrowserToolbar::ChildWindowFinder& ChildFinder()
{
    static QVBrowserToolbar::ChildWindowFinder finder;
    return finder;
}

bool IsLiveWindow(const Window* window)
{
    if (window == nullptr)
        return false;
    const std::vector<Window*> windows = App().Windows();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

/** One placed view of the horizontal placement. */
struct ButtonInfo
{
    View* view = nullptr;
    double spacing = 0;
    int group = 0;
};

constexpr double kCollapsedWidth = 31;
constexpr double kMaxTitledWidth = 200;

bool IsPunctuation(char32_t c)
{
    // The Unicode punctuation categories (P*), as far as a layout string
    // meets them: symbols such as "+", "$" or "|" are not punctuation.
    static const std::u32string ascii = U"!\"#%&'()*,-./:;?@[\\]_{}";
    if (c < 0x80)
        return ascii.find(c) != std::u32string::npos;
    static const std::u32string latin1 = U"\u00A1\u00A7\u00AB\u00B6\u00B7\u00BB\u00BF";
    if (c < 0x100)
        return latin1.find(c) != std::u32string::npos;
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x2043) || (c >= 0x2045 && c <= 0x2051) ||
           (c >= 0x2053 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0xFF01 && c <= 0xFF0F && c != 0xFF04 && c != 0xFF0B);
}

std::vector<std::u32string> SplitAtPunctuation(const std::u32string& text)
{
    std::vector<std::u32string> tokens(1);
    for (char32_t c : text) {
        if (IsPunctuation(c))
            tokens.emplace_back();
        else
            tokens.back() += c;
    }
    return tokens;
}

std::string TrimLower(const std::u32string& token)
{
    std::size_t start = 0, end = token.size();
    auto blank = [](char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029; };
    while (start < end && blank(token[start]))
        ++start;
    while (end > start && blank(token[end - 1]))
        --end;
    std::string out;
    for (std::size_t i = start; i < end; ++i) {
        const char32_t c = token[i];
        if (c >= 0x80)
            return "\x01"; // no token of the table has letters beyond ASCII
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

std::u32string ToUtf32(const std::string& utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += cp;
        i += static_cast<std::size_t>(n);
    }
    return out;
}

const char* const kButtonOutlets[] = {"searchButton", "loginButton", "bookmarksButton", "saveButton",
                                      "generateButton", "editorButton", "syncButton", "homeButton"};

} // namespace

// ---- the view --------------------------------------------------------------------------

QVBrowserToolbarView::QVBrowserToolbarView()
{
    SetClassName(kClassName);
    SetTag(kTag);
}

QVBrowserToolbarView::~QVBrowserToolbarView()
{
    if (m_owner != nullptr)
        m_owner->detachViews();
}

void QVBrowserToolbarView::setEnabled(bool enabled)
{
    m_enabled = enabled;
    for (const auto& sub : Subviews())
        if (auto* control = dynamic_cast<Control*>(sub.get()))
            control->SetEnabled(enabled);
}

void QVBrowserToolbarView::ResizeWithOldSuperviewSize(Size oldSize)
{
    View::ResizeWithOldSuperviewSize(oldSize);
    if (m_owner != nullptr && !m_owner->isVertical())
        m_owner->fixLayout();
}

void QVBrowserToolbarView::ViewDidMoveToWindow()
{
    if (m_owner != nullptr)
        m_owner->setSafariParentWindow(GetWindow());
}

// ---- the tracking button ------------------------------------------------------------------

void NSTrackButton::UpdateTrackingAreas()
{
    if (m_areaWholeView)
        RemoveTrackingArea(m_areaWholeView.get());
    m_areaWholeView = std::make_shared<TrackingArea>(
        Bounds(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways, this, "WholeView");
    AddTrackingArea(m_areaWholeView);
    Button::UpdateTrackingAreas();
}

void NSTrackButton::MouseEntered(const Event& e)
{
    Button::MouseEntered(e);
    if (auto* toolbar = dynamic_cast<QVBrowserToolbar*>(Target()))
        toolbar->startMiniDialogTimer(m_buttonType);
}

void NSTrackButton::MouseExited(const Event& e)
{
    Button::MouseExited(e);
    if (auto* toolbar = dynamic_cast<QVBrowserToolbar*>(Target()))
        toolbar->stopMiniDialogTimer();
}

// ---- creation ----------------------------------------------------------------------------

namespace {

void RegisterToolbarClasses()
{
    static const bool registered = [] {
        RegisterInterfaceViewClass(QVBrowserToolbarView::kClassName,
                                   [](const InterfaceView&) { return std::make_shared<QVBrowserToolbarView>(); });
        RegisterInterfaceViewClass("NSTrackButton", [](const InterfaceView&) {
            auto button = std::make_shared<NSTrackButton>();
            button->SetBordered(false);
            button->SetImagePosition(ImagePosition::ImageLeft);
            return button;
        });
        // The search box hands Return and the arrow keys to its delegate, as the menu's own does.
        RegisterInterfaceViewClass("QVToolbarSearchField",
                                   [](const InterfaceView&) { return std::make_shared<QVMenuSearchField>(); });
        QVRegisterViewClass(QVBrowserToolbarView::kClassName, "NSView");
        QVRegisterViewClass("NSTrackButton", "NSButton");
        return true;
    }();
    (void)registered;
}

} // namespace

QVBrowserToolbar::QVBrowserToolbar(bool needsLayout, bool popup, bool vertical)
    : m_blockingPasscardName(CStringW(), 0, QV_OBJ_MODE_DEF),
      m_currentPasscardName(CStringW(), 0, QV_OBJ_MODE_DEF),
      m_currentIdentityName(CStringW(), 0, QV_OBJ_MODE_DEF),
      m_isPopup(popup),
      m_needsLayout(needsLayout),
      m_isVertical(vertical)
{
    registerActions();
}

std::shared_ptr<QVBrowserToolbar> QVBrowserToolbar::create(Window* parent, bool needsLayout, bool popup, bool vertical)
{
    RegisterToolbarClasses();
    auto toolbar = std::make_shared<QVBrowserToolbar>(needsLayout, popup, vertical);
    toolbar->setSafariParentWindow(parent);
    View* content = parent != nullptr ? parent->ContentView() : nullptr;

    ZotTermErr err;
    CStringW errText;
    const CStringW name = vertical ? u"QVBrowserToolbar-vertical" : u"QVBrowserToolbar";
    if (!MacLoadLocalizedInterface(name, toolbar.get(), toolbar->m_objects, err, errText) || !toolbar->m_toolbarView) {
        ZotTraceW(u"QVBT: cannot load the toolbar: %s", errText.GetString());
        // Nothing stays behind in the window, not even the registry entry.
        toolbar->setSafariParentWindow(nullptr);
        return nullptr;
    }
    QVBrowserToolbarView& view = *toolbar->m_toolbarView;
    MacResourceManager::sharedInstance().localizeView(view);
    view.SetAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
    if (content != nullptr) {
        if (!vertical) {
            Rect frame = view.Frame();
            frame.size.width = content->Bounds().Width();
            view.SetFrame(frame);
        }
        content->AddSubview(toolbar->m_toolbarView);
    }
    view.setOwnerToolbar(toolbar.get());
    toolbar->AwakeFromInterface();
    // Laid out again now that the titles are the localised ones: the layout
    // the interface file's awakening made sized the buttons for its own titles.
    toolbar->fixLayout();
    // A window that names no control to take the keyboard gives it to the
    // search box: typing into the toolbar searches at once.
    if (content != nullptr && parent->InitialFirstResponder() == nullptr && toolbar->m_searchField &&
        !toolbar->m_searchField->IsHidden())
        parent->SetInitialFirstResponder(toolbar->m_searchField.get());

    QVMacSettings& settings = QVMacSettings::sharedInstance();
    if (!settings.isKelvanorTuned()) {
        view.setEnabled(false);
        toolbar->scheduleRepaint();
        toolbar->m_tunedTimer = platform::RunLoop::Current().AddTimer(std::chrono::seconds(60),
                                                                     [weak = std::weak_ptr(toolbar)] {
                                                                         if (auto t = weak.lock()) {
                                                                             t->m_tunedTimer = 0;
                                                                             t->checkKelvanorTuned();
                                                                         }
                                                                     });
    }
    toolbar->m_popupWindowTimer = 0;
    toolbar->showSyncProgress(QvGetSyncBusy() != 0);
    toolbar->SettingsChanged(kQVSettingsChangedLogonStatus);

    QVNotification& hub = QVNotification::SharedInstance();
    hub.AddListener(toolbar.get(), kQVSettingsChanged);
    hub.AddListener(toolbar.get(), QVCommon_SyncProgress);
    toolbar->m_subscribed = true;

    if (std::shared_ptr<MQVObject> current = KelvanorIdentities::sharedInstance().currentIdentity())
        KelvanorIdentities::sharedInstance().setCurrentIdentity(current->name());
    return toolbar;
}

QVBrowserToolbar::~QVBrowserToolbar()
{
    unsubscribeNotifications();
    auto& loop = platform::RunLoop::Current();
    for (platform::TimerId* timer : {&m_popupWindowTimer, &m_progressTimer, &m_searchTimer, &m_tunedTimer})
        if (*timer != 0)
            loop.CancelTimer(*timer);
    if (m_closeToken != 0)
        platform::NotificationCenter::Default().RemoveObserver(m_closeToken);
    if (m_toolbarView)
        m_toolbarView->setOwnerToolbar(nullptr);
    if (m_searchField && m_searchField->Delegate() == this)
        m_searchField->SetDelegate(nullptr);
}

void QVBrowserToolbar::AwakeFromInterface()
{
    if (m_isAwoken || !m_toolbarView)
        return;
    m_isAwoken = true;
    if (m_searchField)
        m_searchField->SetDelegate(this);
    fixLayout();
    m_searchMenu.reset();
    if (m_passcardsButton)
        m_passcardsButton->setTrackButtonType(0);
    if (m_identitiesButton)
        m_identitiesButton->setTrackButtonType(1);
    loadImages();
    observeLocal();
}

void QVBrowserToolbar::loadImages()
{
    const CStringW folder = MacInterfaceFolder();
    auto load = [&](const std::string& name) -> std::shared_ptr<Image> {
        std::string error;
        const CStringW path = ZotConcatFilePath(folder, QvUtf8ToUnicode((name + ".png").c_str()));
        std::shared_ptr<Image> image = Image::FromFile(QvUnicodeToUtf8(path).GetString(), error);
        if (!image)
            ZotTraceW(u"QVBT: no image %s", QvUtf8ToUnicode(name.c_str()).GetString());
        return image;
    };
    iconLoggedIn = load("tb-kelvanor");
    iconLoggedOut = load("tb-qv_disabled");
    iconPasscard = load("tb-login");
    iconSync = load("tb-sync");
    for (std::size_t i = 0; i < iconProgress.size(); ++i)
        iconProgress[i] = load("tb-progress" + std::to_string(i));
}

void QVBrowserToolbar::observeLocal()
{
    auto& center = platform::NotificationCenter::Default();
    std::weak_ptr<QVBrowserToolbar> weak = weak_from_this();
    if (m_qvIcon)
        m_localTokens.push_back(center.AddObserver(kPopUpButtonWillPopUpNotification, m_qvIcon.get(),
                                                   [this](const platform::Notification&) { kelvanorMenu(); }));
    m_localTokens.push_back(center.AddObserver(kQVBeforeNavigateUpdate, platform::kAnyObject,
                                               [this](const platform::Notification&) { beforeNavigateUpdate(); }));
    m_localTokens.push_back(center.AddObserver(kQVAfterNavigateUpdate, platform::kAnyObject,
                                               [this](const platform::Notification&) { afterNavigateUpdate(); }));
}

// ---- outlets ----------------------------------------------------------------------------------

bool QVBrowserToolbar::HasOutlet(const std::string& name) const
{
    static const char* const others[] = {"toolbarView", "searchField", "qvIcon", "passcardsButton",
                                         "identitiesButton", "generateWindow", "matchingPasscardsWindow",
                                         "matchingIdentitiesWindow"};
    for (const char* outlet : others)
        if (name == outlet)
            return true;
    for (const char* outlet : kButtonOutlets)
        if (name == outlet)
            return true;
    return false;
}

void QVBrowserToolbar::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    if (name == "toolbarView")
        m_toolbarView = std::dynamic_pointer_cast<QVBrowserToolbarView>(object.view);
    else if (name == "searchField")
        m_searchField = std::dynamic_pointer_cast<SearchField>(object.view);
    else if (name == "qvIcon")
        m_qvIcon = std::dynamic_pointer_cast<PopUpButton>(object.view);
    else if (name == "passcardsButton")
        m_passcardsButton = std::dynamic_pointer_cast<NSTrackButton>(object.view);
    else if (name == "identitiesButton")
        m_identitiesButton = std::dynamic_pointer_cast<NSTrackButton>(object.view);
    else if (auto button = std::dynamic_pointer_cast<Button>(object.view))
        m_buttons[name] = button;
    // The pop-up and generator windows' outlets are taken by the windows that show them.
}

Button* QVBrowserToolbar::button(const std::string& outlet) const
{
    if (outlet == "passcardsButton")
        return m_passcardsButton.get();
    if (outlet == "identitiesButton")
        return m_identitiesButton.get();
    if (outlet == "qvIcon")
        return m_qvIcon.get();
    auto it = m_buttons.find(outlet);
    return it == m_buttons.end() ? nullptr : it->second.get();
}

// ---- layout -------------------------------------------------------------------------------------

QVBrowserToolbar::EntryList QVBrowserToolbar::buttonsForString(const std::string& layout) const
{
    const std::map<std::string, View*> table = {
        {"kelvanor", m_qvIcon.get()},           {"match", m_passcardsButton.get()},
        {"logins", button("loginButton")},      {"identities", m_identitiesButton.get()},
        {"save", button("saveButton")},         {"generate", button("generateButton")},
        {"edit", button("editorButton")},       {"bookmarks", button("bookmarksButton")},
        {"sync", button("syncButton")},         {"home", button("homeButton")},
        {"search", m_searchField.get()},
    };
    EntryList out;
    for (const std::u32string& raw : SplitAtPunctuation(ToUtf32(layout))) {
        const std::string token = TrimLower(raw);
        if (token.empty()) {
            out.push_back(Entry{});
            continue;
        }
        auto it = table.find(token);
        if (it == table.end() || it->second == nullptr) {
            ZOTASSERT(!"unknown toolbar layout token");
            continue;
        }
        out.push_back(Entry{it->second});
    }
    return out;
}

void QVBrowserToolbar::fixLayout()
{
    if (!m_toolbarView)
        return;
    EntryList list = buttonsForString(kQVToolbarStandardLayout);
    auto remove = [&list](View* view) {
        list.erase(std::remove_if(list.begin(), list.end(), [view](const Entry& e) { return e.view == view; }),
                   list.end());
    };
    if (m_isVertical && m_searchField) {
        remove(m_searchField.get());
        list.insert(list.begin(), Entry{m_searchField.get()});
    }
    if (g_Settings.GetShowBookmarksAndLoginsTogether())
        remove(button("bookmarksButton"));
    if (m_matches.GetCount() == 0)
        remove(m_passcardsButton.get());
    if (!g_Settings.HaveSyncSettings())
        remove(button("syncButton"));
    showButtons(list);
    scheduleRepaint();
}

void QVBrowserToolbar::showButtons(const EntryList& list)
{
    if (!m_toolbarView)
        return;
    for (const auto& sub : m_toolbarView->Subviews()) {
        const bool shown = std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.view == sub.get(); });
        sub->SetHidden(!shown);
    }
    if (m_isVertical)
        showButtonsVertical(list);
    else
        showButtonsHorizontal(list);
}

void QVBrowserToolbar::showButtonsHorizontal(const EntryList& list)
{
    ZOT::CZotArray<ButtonInfo> infos;
    double groups[3] = {0, 0, 0};
    int group = 0;
    for (const Entry& entry : list) {
        if (entry.isFlexibleSpace()) {
            group = std::min(group + 1, 2);
            continue;
        }
        View* view = entry.view;
        if (auto* btn = dynamic_cast<Button*>(view)) {
            auto* popUp = dynamic_cast<PopUpButton*>(btn);
            ZOTASSERT(!(popUp ? popUp->DisplayedTitle() : btn->Title()).empty());
            if (btn != m_qvIcon.get()) {
                btn->SizeToFit();
                if (btn == m_passcardsButton.get() || btn == m_identitiesButton.get()) {
                    const Size size = btn->Frame().size;
                    if (size.width > kMaxTitledWidth)
                        btn->SetFrameSize(Size{kMaxTitledWidth, size.height});
                }
            }
        }
        // Only the search box takes the keyboard: it alone gets the margin.
        const double spacing = view->AcceptsFirstResponder() ? 4 : 0;
        infos.Add(ButtonInfo{view, spacing, group});
        groups[group] += 2 * spacing + view->Frame().Width();
    }

    const Rect bounds = m_toolbarView->Bounds();
    const double available = std::trunc(bounds.origin.x + bounds.Width() - 4);
    bool collapsed = false;
    std::size_t next = infos.GetCount();
    while (groups[0] + groups[1] + groups[2] > available && next > 0) {
        bool found = false;
        while (next > 0) {
            ButtonInfo& info = infos[--next];
            auto* btn = dynamic_cast<Button*>(info.view);
            if (btn == nullptr || btn == m_qvIcon.get())
                continue;
            const Size size = btn->Frame().size;
            groups[info.group] -= size.width - kCollapsedWidth;
            btn->SetFrameSize(Size{kCollapsedWidth, size.height});
            collapsed = found = true;
            break;
        }
        if (!found)
            break;
    }

    const double left = groups[0], middle = groups[1], right = groups[2];
    const double free = std::max(0.0, available - left - middle - right);
    const double a = std::min(std::max(0.0, left - right), free);
    const double b = std::min(std::max(0.0, right - left), free);
    const double h = (free - a - b) * 0.5;
    double gap1 = a + h, gap2 = b + h;
    if (collapsed) {
        gap2 += gap1;
        gap1 = 0;
    }
    // The available width keeps 2 points clear at either edge; the middle and
    // right groups start after the left group's margin too, else they would
    // overlap its last view whenever the gap before them is 0 (after a collapse).
    const double margin = 2;
    double positions[3] = {margin, margin + std::round(gap1 + left), margin + std::round(gap1 + left + middle + gap2)};
    for (std::size_t i = 0; i < infos.GetCount(); ++i) {
        const ButtonInfo& info = infos[i];
        double& x = positions[info.group];
        x += info.spacing;
        info.view->SetFrameOrigin(Point{x, info.view->Frame().origin.y});
        x += info.view->Frame().Width() + info.spacing;
    }
}

void QVBrowserToolbar::showButtonsVertical(const EntryList& list)
{
    const Rect bounds = m_toolbarView->Bounds();
    double height = 0;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->isFlexibleSpace())
            continue;
        View* view = it->view;
        const double viewHeight = view->Frame().Height();
        view->SetFrame(Rect(2, height + 2, bounds.Width() - 4, viewHeight));
        height += viewHeight + 4;
    }
    Rect frame = m_toolbarView->Frame();
    frame.size.height = height;
    m_toolbarView->SetFrame(frame);
}

void QVBrowserToolbar::scheduleRepaint()
{
    if (!m_toolbarView)
        return;
    m_toolbarView->SetNeedsDisplay(true);
    if (View* super = m_toolbarView->Superview())
        super->SetNeedsDisplay(true);
}

// ---- the window ---------------------------------------------------------------------------

void QVBrowserToolbar::setSafariParentWindow(Window* window)
{
    auto& registry = Registry();
    // Kept alive while the registry lets go of it.
    std::shared_ptr<QVBrowserToolbar> self = weak_from_this().lock();
    if (m_parentWindow != nullptr) {
        auto it = registry.find(m_parentNumber);
        if (it != registry.end() && it->second.get() == this)
            registry.erase(it);
        if (m_closeToken != 0)
            platform::NotificationCenter::Default().RemoveObserver(m_closeToken);
        m_closeToken = 0;
    }
    m_parentWindow = window;
    m_parentNumber = window != nullptr ? window->WindowNumber() : 0;
    if (window != nullptr) {
        if (self)
            registry[m_parentNumber] = self;
        m_closeToken = platform::NotificationCenter::Default().AddObserver(
            kWindowWillCloseNotification, window, [this](const platform::Notification&) { onWindowWillClose(); });
    }
    if (QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy())
        embed->updateToolbar(m_browserWindow);
}

void QVBrowserToolbar::onWindowWillClose()
{
    std::shared_ptr<QVBrowserToolbar> self = weak_from_this().lock();
    unsubscribeNotifications();
    // The entry goes with the window: a later window given the same number
    // must not find this toolbar, and the registry must not keep it alive.
    auto& registry = Registry();
    auto it = registry.find(m_parentNumber);
    if (it != registry.end() && it->second.get() == this)
        registry.erase(it);
    if (m_closeToken != 0)
        platform::NotificationCenter::Default().RemoveObserver(m_closeToken);
    m_closeToken = 0;
    m_parentWindow = nullptr;
    m_parentNumber = 0;
}

void QVBrowserToolbar::unsubscribeNotifications()
{
    if (m_subscribed) {
        QVNotification& hub = QVNotification::SharedInstance();
        hub.RemoveListener(this, kQVSettingsChanged);
        hub.RemoveListener(this, QVCommon_SyncProgress);
        m_subscribed = false;
    }
    for (platform::ObserverToken token : m_localTokens)
        platform::NotificationCenter::Default().RemoveObserver(token);
    m_localTokens.clear();
}

void QVBrowserToolbar::detachViews()
{
    m_toolbarView.reset();
    m_searchField.reset();
    m_qvIcon.reset();
    m_passcardsButton.reset();
    m_identitiesButton.reset();
    m_buttons.clear();
}

const std::map<int, std::shared_ptr<QVBrowserToolbar>>& QVBrowserToolbar::sharedToolbarsForWindows()
{
    return Registry();
}

void QVBrowserToolbar::setChildWindowFinder(ChildWindowFinder finder)
{
    ChildFinder() = std::move(finder);
}

QVBrowserToolbar* QVBrowserToolbar::toolbarWithWindow(Window* window)
{
    if (QvGetConnectorKind() == QV_CONNECTOR_FIREFOX && ChildFinder() && IsLiveWindow(window) &&
        window->ClassName() != "QVChildWindow") {
        window = ChildFinder()(window);
    }
    if (!IsLiveWindow(window) || window->ContentView() == nullptr)
        return nullptr;
    auto* view = dynamic_cast<QVBrowserToolbarView*>(childViewWithName(*window->ContentView(),
                                                                       QVBrowserToolbarView::kClassName));
    return view != nullptr ? view->ownerToolbar() : nullptr;
}

Window* QVBrowserToolbar::runWindow() const
{
    if (m_parentWindow != nullptr)
        return m_parentWindow;
    return m_toolbarView ? m_toolbarView->GetWindow() : nullptr;
}
