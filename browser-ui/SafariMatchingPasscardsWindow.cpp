#include "SafariMatchingPasscardsWindow.h"

#include <algorithm>

#include "MQVObject.h"
#include "MacResourceManager.h"
#include "PasswordGenerator.h"
#include "QVBrowserConnection.h"
#include "QVExternalAppController.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvAutoSave.h"
#include "ui/Application.h"
#include "ui/Graphics.h"
#include "ui/Realisation.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string PopupUtf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), std::size_t(utf8.GetLength()));
}

std::string PopupText(const char16_t* name)
{
    CStringW text;
    if (!CLocalizedString::StringIdToLocalized(name, text))
        return {};
    return PopupUtf8(text);
}

CQvObjectName EmptyName()
{
    return CQvObjectName(CStringW(), 0, QV_OBJ_MODE_DEF);
}

bool IsEmptyName(const CQvObjectName* name)
{
    return name == nullptr || name->m_sName.IsEmpty();
}

/** The pop-ups open now; the toolbar closes them all at once. */
std::vector<SafariMatchingPasscardsWindow*>& OpenPopups()
{
    static std::vector<SafariMatchingPasscardsWindow*> open;
    return open;
}

std::function<void(SafariMatchingPasscardsWindow&)>& ShownHook()
{
    static std::function<void(SafariMatchingPasscardsWindow&)> hook;
    return hook;
}

// Key codes of the keys the pop-up takes.
constexpr unsigned short kKeyQ = 12;
constexpr unsigned short kKeyReturn = 36;
constexpr unsigned short kKeyTab = 48;
constexpr unsigned short kKeySpace = 49;
constexpr unsigned short kKeyEscape = 53;
constexpr unsigned short kKeyEnter = 76;
constexpr unsigned short kKeyDown = 125;
constexpr unsigned short kKeyUp = 126;

/** The pop-up's placeholder text in the desktop's sans font. */
constexpr double kPlaceholderFontSize = 24;

} // namespace

// ---- the placeholder --------------------------------------------------------------------------------

SafariMatchingPasscardsPlaceholderView::SafariMatchingPasscardsPlaceholderView(Rect frame) : View(frame)
{
    SetClassName("SafariMatchingPasscardsPlaceholderView");
}

std::string SafariMatchingPasscardsPlaceholderView::text() const
{
    return PopupText(u"FillDlg_NoMatchingLogins");
}

void SafariMatchingPasscardsPlaceholderView::DrawRect(const Rect&)
{
    GraphicsContext* ctx = GraphicsContext::Current();
    if (ctx == nullptr)
        return;
    const Font font{"Sans", kPlaceholderFontSize, false, false};
    const std::string shown = text();
    const Size size = GetTextMeasurer().SizeOfText(font, shown);
    const Rect b = Bounds();
    const Rect at(b.origin.x + (b.Width() - size.width) / 2, b.origin.y + (b.Height() - size.height) / 2,
                  size.width, size.height);
    ctx->DrawText(shown, at, font, Color::Named("disabledControlTextColor").value_or(Color::Rgba(0.5, 0.5, 0.5)));
}

// ---- the pop-up -------------------------------------------------------------------------------------

SafariMatchingPasscardsWindow::SafariMatchingPasscardsWindow() : m_blockingPasscard(EmptyName())
{
    const std::pair<const char*, void (SafariMatchingPasscardsWindow::*)()> actions[] = {
        {"onFillForms:", &SafariMatchingPasscardsWindow::onFillForms},
        {"onFillSubmit:", &SafariMatchingPasscardsWindow::onFillSubmit},
        {"onEdit:", &SafariMatchingPasscardsWindow::onEdit},
        {"toggleFillEmpty:", &SafariMatchingPasscardsWindow::toggleFillEmpty},
        {"onUnblock:", &SafariMatchingPasscardsWindow::onUnblock},
        {"onNewIdentity:", &SafariMatchingPasscardsWindow::onNewIdentity},
        {"onDoubleClick:", &SafariMatchingPasscardsWindow::onDoubleClick},
    };
    for (const auto& [selector, method] : actions)
        SetAction(selector, [this, method = method](Responder*) { (this->*method)(); });
    SetAction("closeNow:", [this](Responder*) { closeNow(); });
}

SafariMatchingPasscardsWindow::~SafariMatchingPasscardsWindow()
{
    for (platform::ObserverToken token : m_tokens)
        platform::NotificationCenter::Default().RemoveObserver(token);
    auto& open = OpenPopups();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    if (tableMatching) {
        tableMatching->SetDataSource(nullptr);
        tableMatching->SetDelegate(nullptr);
        tableMatching->SetTarget(nullptr);
    }
}

std::shared_ptr<SafariMatchingPasscardsWindow> SafariMatchingPasscardsWindow::load(const CStringW& folder,
                                                                                   ZotTermErr& err, CStringW& errText)
{
    auto popup = std::make_shared<SafariMatchingPasscardsWindow>();
    return loadInterface(*popup, folder, err, errText) ? popup : nullptr;
}

bool SafariMatchingPasscardsWindow::loadInterface(SafariMatchingPasscardsWindow& popup, const CStringW& folder,
                                                  ZotTermErr& err, CStringW& errText)
{
    registerInterfaceClasses();
    const bool loaded =
        folder.IsEmpty()
            ? MacLoadLocalizedInterface(popup.interfaceName(), &popup, popup.m_objects, err, errText)
            : MacLoadLocalizedInterface(folder, popup.interfaceName(), &popup, popup.m_objects, err, errText);
    if (!loaded)
        return false;
    if (!popup.m_objects.window || !popup.tableMatching || !popup.placeholder || !popup.btnFillEmptyOnly) {
        errText = u"the pop-up's interface file lacks a control";
        return false;
    }
    popup.awakeFromNib();
    return true;
}

void SafariMatchingPasscardsWindow::registerInterfaceClasses()
{
    if (IsInterfaceViewClassRegistered("SafariMatchingPasscardsPlaceholderView"))
        return;
    RegisterInterfaceViewClass("SafariMatchingPasscardsPlaceholderView", [](const InterfaceView& d) {
        return std::make_shared<SafariMatchingPasscardsPlaceholderView>(d.frame);
    });
}

bool SafariMatchingPasscardsWindow::HasOutlet(const std::string& name) const
{
    static const char* const names[] = {"window",         "btnFill",     "btnFillSubmit",     "btnEdit",
                                        "btnFillEmptyOnly", "tableMatching", "placeholder", "blockedMessageView"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

void SafariMatchingPasscardsWindow::SetOutlet(const std::string& name, const InterfaceObject& object)
{
    auto button = [&] { return std::dynamic_pointer_cast<Button>(object.view); };
    if (name == "btnFill")
        btnFill = button();
    else if (name == "btnFillSubmit")
        btnFillSubmit = button();
    else if (name == "btnEdit")
        btnEdit = button();
    else if (name == "btnFillEmptyOnly")
        btnFillEmptyOnly = button();
    else if (name == "tableMatching")
        tableMatching = std::dynamic_pointer_cast<TableView>(object.view);
    else if (name == "placeholder")
        placeholder = object.view;
    else if (name == "blockedMessageView")
        blockedMessageView = object.view;
}

void SafariMatchingPasscardsWindow::awakeFromNib()
{
    Window& panel = *m_objects.window;
    // A borderless pop-up that never takes the keyboard from the browser.
    panel.SetStyleMask(kWindowBorderless);
    panel.SetCanBecomeKey(false);
    panel.SetCanBecomeMain(false);
    panel.SetReleasedWhenClosed(false);
    // The three buttons stand in a row: each fits its title and the next follows it.
    double x = -1;
    for (const auto& button : {btnFill, btnFillSubmit, btnEdit}) {
        if (!button)
            continue;
        const Rect before = button->Frame();
        button->SizeToFit();
        const double width = std::max(before.Width(), button->Frame().Width());
        const double left = x < 0 ? before.origin.x : std::max(x, before.origin.x);
        button->SetFrame(Rect(left, before.origin.y, width, before.Height()));
        x = left + width + 6;
    }
    if (tableMatching->NumberOfColumns() > 0) {
        TableColumn* column = tableMatching->ColumnAt(0);
        column->DataCell()->SetLineBreakMode(LineBreakMode::TruncatingMiddle);
        column->SetEditable(false);
        column->SetWidth(tableMatching->Frame().Width());
    }
    tableMatching->SetTarget(this);
    tableMatching->SetDoubleAction("onDoubleClick:");
    tableMatching->SetDataSource(this);
    tableMatching->SetDelegate(this);
    tableMatching->SetAccessibilityLabel(PopupText(u"FillDlg_MiniDialog_Logins"));
    btnFillEmptyOnly->SetState(g_Settings.GetFillEmptyFieldsOnlyPasscard() ? kOnState : kOffState);
    enableControls(false);
}

void SafariMatchingPasscardsWindow::enableControls(bool on)
{
    for (const auto& control : {btnFill, btnFillSubmit, btnEdit, btnFillEmptyOnly})
        if (control)
            control->SetEnabled(on);
}

// ---- showing ----------------------------------------------------------------------------------------

void SafariMatchingPasscardsWindow::showPasscardsMiniDialog(SafariMatchingPasscardsWindow& popup, View* position,
                                                            const CPasscardMatchList* matchList,
                                                            const CQvObjectName* blockingPasscard,
                                                            const CQvObjectName* selectedMatching)
{
    std::shared_ptr<SafariMatchingPasscardsWindow> keep = popup.shared_from_this();
    popup.open(position, matchList, blockingPasscard, selectedMatching);
    runShownHook(popup);
    popup.track();
    popup.closeNow();
}

bool SafariMatchingPasscardsWindow::showPasscardsMiniDialog(View* position, const CPasscardMatchList* matchList,
                                                            const CQvObjectName* blockingPasscard,
                                                            const CQvObjectName* selectedMatching)
{
    ZotTermErr err;
    CStringW errText;
    std::shared_ptr<SafariMatchingPasscardsWindow> popup = load(CStringW(), err, errText);
    if (!popup) {
        ZotTraceW(u"QVMP: no matching-logins pop-up: %s", errText.GetString());
        return false;
    }
    showPasscardsMiniDialog(*popup, position, matchList, blockingPasscard, selectedMatching);
    return true;
}

void SafariMatchingPasscardsWindow::setShownHookForTest(std::function<void(SafariMatchingPasscardsWindow&)> hook)
{
    ShownHook() = std::move(hook);
}

void SafariMatchingPasscardsWindow::runShownHook(SafariMatchingPasscardsWindow& popup)
{
    if (ShownHook())
        ShownHook()(popup);
}

void SafariMatchingPasscardsWindow::closeOpenPopups()
{
    const std::vector<SafariMatchingPasscardsWindow*> open = OpenPopups();
    for (SafariMatchingPasscardsWindow* popup : open)
        popup->closeNow();
}

void SafariMatchingPasscardsWindow::open(View* position, const CPasscardMatchList* matchList,
                                         const CQvObjectName* blockingPasscard,
                                         const CQvObjectName* selectedMatching)
{
    Window& panel = *m_objects.window;
    m_positionView = position != nullptr ? position->shared_from_this() : nullptr;
    setMatchesList(matchList);
    setBlockingPasscard(blockingPasscard, false);
    if (selectedMatching != nullptr && selectedMatching->m_Type != 0 && !selectedMatching->m_sName.IsEmpty())
        selectPasscard(selectedMatching);

    panel.SetOpaque(false);
    panel.SetBackgroundColor(Color::Clear());
    panel.SetHasShadow(true);
    panel.SetAlphaValue(0.95);
    Window* parent = position != nullptr ? position->GetWindow() : nullptr;
    if (position != nullptr)
        panel.SetFrameTopLeftPoint(QVPopupTopLeft(*position, panel.Frame().Width()));
    panel.OrderFront();
    if (parent != nullptr)
        parent->AddChildWindow(&panel, WindowOrdering::Above);
    panel.OrderFront();
    panel.SetLevel(kModalPanelWindowLevel);
    m_opened = true;
    m_closed = false;
    OpenPopups().push_back(this);
}

void SafariMatchingPasscardsWindow::track()
{
    if (!isOpen())
        return;
    // Any change of the key window closes the pop-up.
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    auto changed = [this](const platform::Notification&) {
        if (keepOn)
            closeNow();
    };
    const platform::ObserverToken resign =
        center.AddObserver(kWindowDidResignKeyNotification, platform::kAnyObject, changed);
    const platform::ObserverToken become =
        center.AddObserver(kWindowDidBecomeKeyNotification, platform::kAnyObject, changed);
    m_tokens.push_back(resign);
    m_tokens.push_back(become);
    View& anchor = m_positionView ? *m_positionView : *tableMatching;
    QVFloatModalLoop::track(*m_objects.window, anchor, this, "closeNow:", &keepOn, tableMatching.get(), *this);
    for (platform::ObserverToken token : {resign, become}) {
        center.RemoveObserver(token);
        m_tokens.erase(std::remove(m_tokens.begin(), m_tokens.end(), token), m_tokens.end());
    }
}

void SafariMatchingPasscardsWindow::closeWindow()
{
    keepOn = false;
    auto& open = OpenPopups();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    if (m_closed)
        return;
    m_closed = true;
    Window* panel = m_objects.window.get();
    if (Window* parent = panel->ParentWindow())
        parent->RemoveChildWindow(panel);
    panel->Close();
}

void SafariMatchingPasscardsWindow::closeNow()
{
    if (!m_closed && matchesList.GetCount() != 0 && m_positionView) {
        if (std::optional<CQvObjectName> selected = getPasscardAtIndex(tableMatching->SelectedRow()))
            if (QVBrowserToolbarRef* toolbar = QVBrowserConnection::toolbarWithWindow(m_positionView->GetWindow()))
                toolbar->updateSelectedMatching(*selected);
    }
    closeWindow();
}

// ---- the list ---------------------------------------------------------------------------------------

void SafariMatchingPasscardsWindow::setMatchesList(const CPasscardMatchList* list)
{
    matchesList = list != nullptr ? *list : CPasscardMatchList();
    matchesList.UpdateSortedList();
    const bool empty = matchesList.GetCount() == 0;
    placeholder->SetHidden(!empty);
    if (empty)
        placeholder->SetNeedsDisplay(true);
    // The placeholder stands instead of the list, which then takes no keyboard.
    if (View* scroll = tableMatching->Superview() ? tableMatching->Superview()->Superview() : nullptr)
        scroll->SetHidden(empty);
    tableMatching->ReloadData();
}

std::optional<CQvObjectName> SafariMatchingPasscardsWindow::getPasscardAtIndex(long index)
{
    if (index < 0 || std::size_t(index) >= matchesList.GetCount())
        return std::nullopt;
    return matchesList.GetAtIndex(std::size_t(index)).m_Name;
}

void SafariMatchingPasscardsWindow::selectPasscard(const CQvObjectName* name)
{
    if (IsEmptyName(name) || matchesList.GetCount() == 0)
        return;
    for (long row = 0; row < long(matchesList.GetCount()); ++row) {
        std::optional<CQvObjectName> item = getPasscardAtIndex(row);
        if (item && item->m_sName.Compare(name->m_sName) == 0) {
            tableMatching->SelectRowIndexes({row}, false);
            tableMatching->ScrollRowToVisible(row);
            return;
        }
    }
}

long SafariMatchingPasscardsWindow::NumberOfRows(TableView&)
{
    return long(matchesList.GetCount());
}

std::any SafariMatchingPasscardsWindow::ObjectValue(TableView&, TableColumn*, long row)
{
    std::optional<CQvObjectName> item = getPasscardAtIndex(row);
    if (!item)
        return {};
    return PopupUtf8(item->m_sName);
}

void SafariMatchingPasscardsWindow::SelectionDidChange(TableView&)
{
    std::optional<CQvObjectName> selected = getPasscardAtIndex(tableMatching->SelectedRow());
    if (selected && m_positionView)
        if (QVBrowserToolbarRef* toolbar = QVBrowserConnection::toolbarWithWindow(m_positionView->GetWindow()))
            toolbar->updateWithPasscardName(*selected);
    enableControls(selected.has_value());
}

void SafariMatchingPasscardsWindow::stepSelection(int by)
{
    const long rows = tableMatching->NumberOfRows();
    if (rows == 0)
        return;
    const long current = tableMatching->SelectedRow();
    long next;
    if (current < 0)
        next = by > 0 ? 0 : rows - 1;
    else
        next = (current + by + rows) % rows;
    tableMatching->SelectRowIndexes({next}, false);
    tableMatching->ScrollRowToVisible(next);
}

// ---- blocked sites ----------------------------------------------------------------------------------

void SafariMatchingPasscardsWindow::setBlockingPasscard(const CQvObjectName* name, bool animate)
{
    m_blockingPasscard = name != nullptr ? *name : EmptyName();
    if (!blockedMessageView)
        return;
    const bool wasHidden = blockedMessageView->IsHidden();
    const bool hidden = m_blockingPasscard.m_sName.IsEmpty();
    blockedMessageView->SetHidden(hidden);
    if (wasHidden == hidden)
        return;
    const double h = blockedMessageView->Frame().Height();
    const double d = hidden ? -h : h;
    // The panel grows (or shrinks) at its bottom edge; what lies above the
    // message keeps its place on the screen, so it moves up in the content.
    const double messageTop = blockedMessageView->Frame().origin.y;
    for (const auto& view : m_objects.window->ContentView()->Subviews())
        if (view != blockedMessageView && view->Frame().origin.y >= messageTop)
            view->SetFrameOrigin(Point{view->Frame().origin.x, view->Frame().origin.y + d});
    Window& panel = *m_objects.window;
    Rect frame = panel.Frame();
    frame.origin.y -= d;
    frame.size.height += d;
    (void)animate; // the layer moves windows at once
    panel.SetFrame(frame, true);
}

void SafariMatchingPasscardsWindow::onUnblock()
{
    if (m_blockingPasscard.m_sName.IsEmpty())
        return;
    CStringW address;
    {
        CLockingPtr<CQVSettings::CQVPasscard> login("SafariMatchingPasscardsWindow");
        CStringW errText;
        if (!g_Settings.GetPasscard(login, errText, m_blockingPasscard, false, CStringW(), false) || login.IsNull()) {
            ZotTraceW(u"QVMP: blocking login not got: %s", errText.GetString());
            return;
        }
        address = login.Get()->m_sGotoURL;
    }
    QVBrowserToolbarDirectory* directory = QVBrowserConnection::toolbarDirectory();
    Window* window = m_positionView ? m_positionView->GetWindow() : nullptr;
    QvBrowserWindow* browser = directory != nullptr && window != nullptr ? directory->browserWindowForWindow(window)
                                                                         : nullptr;
    if (QvDeleteBlockingPasscard(m_blockingPasscard, address, browser) == 0)
        return;
    QVMacSettings::sharedInstance().settingsChanged();
    const CQvObjectName none = EmptyName();
    setBlockingPasscard(&none, true);
}

// ---- actions ----------------------------------------------------------------------------------------

void SafariMatchingPasscardsWindow::onFillForms()
{
    std::optional<CQvObjectName> selected = getPasscardAtIndex(tableMatching->SelectedRow());
    fillForms(selected ? &*selected : nullptr, false, btnFillEmptyOnly->State() != kOnState);
}

void SafariMatchingPasscardsWindow::onFillSubmit()
{
    std::optional<CQvObjectName> selected = getPasscardAtIndex(tableMatching->SelectedRow());
    fillForms(selected ? &*selected : nullptr, true, btnFillEmptyOnly->State() != kOnState);
}

void SafariMatchingPasscardsWindow::onDoubleClick()
{
    const long row = tableMatching->ClickedRow();
    if (row < 0 || row >= tableMatching->NumberOfRows())
        return;
    tableMatching->SelectRowIndexes({row}, false);
    onFillSubmit();
}

void SafariMatchingPasscardsWindow::fillForms(const CQvObjectName* name, bool submit, bool fillNonEmptyFields)
{
    if (IsEmptyName(name))
        return;
    const CQvObjectName login = *name;
    Window* window = m_positionView ? m_positionView->GetWindow() : nullptr;
    closeNow();
    MQVObject::initWithCQvObjectName(login)->runFormInWindow(window, submit, fillNonEmptyFields);
}

void SafariMatchingPasscardsWindow::toggleFillEmpty()
{
    g_Settings.SetAndSaveFillEmptyFieldsOnlyPasscard(btnFillEmptyOnly->State() == kOnState);
}

void SafariMatchingPasscardsWindow::onEdit()
{
    std::optional<CQvObjectName> selected = getPasscardAtIndex(tableMatching->SelectedRow());
    if (!selected)
        return;
    QVBrowserConnection::openWithMainApplication(g_Settings.GetFullPathWExt(*selected));
}

void SafariMatchingPasscardsWindow::onNewIdentity()
{
    auto controller = QVExternalAppController::Create();
    controller->SetAppName(kQVEditor);
    controller->SetAppPath(QVMacSettings::editorPath());
    controller->SetNotificationName(kQVSelectObject);
    controller->SetNotificationType(kQVObjectName);
    controller->SetNotificationParams({{kQVObjectFullNameKey, std::string()},
                                       {kQVObjectTypeKey, std::int64_t(QVTYPE_IDENTITY)},
                                       {kQVObjectModeKey, std::int64_t(QV_OBJ_MODE_DEF)},
                                       {kQVObjectCreateKey, true}});
    controller->SendNotification();
}

// ---- keys -------------------------------------------------------------------------------------------

bool SafariMatchingPasscardsWindow::onKeyDown(const Event& e)
{
    switch (e.keyCode) {
    case kKeyQ:
        if ((e.modifierFlags & kCommandKeyMask) != 0)
            closeNow();
        return false;
    case kKeyReturn:
    case kKeyEnter:
        onFillSubmit();
        return true;
    case kKeyEscape:
        closeNow();
        return true;
    case kKeyDown:
    case kKeyUp:
        // The layer's arrow keys come with their key codes but without the
        // numeric-pad flag, so the codes alone decide.
        stepSelection(e.keyCode == kKeyDown ? 1 : -1);
        return true;
    case kKeyTab:
        // The pop-up never becomes the key window, so its own controls are
        // reached through the loop: Tab walks them, Space presses the one
        // that has the focus.
        if ((e.modifierFlags & kShiftKeyMask) != 0)
            m_objects.window->SelectPreviousKeyView();
        else
            m_objects.window->SelectNextKeyView();
        return true;
    case kKeySpace:
        if (auto* button = dynamic_cast<Button*>(m_objects.window->FirstResponder())) {
            if (button->IsEnabled())
                button->PerformClick();
            return true;
        }
        return false;
    default:
        return false;
    }
}
