/*
 * Keeps a list of item texts and one selected text, and mirrors them in a native pop-up button
 * once that button exists. Until then, adding and selecting only change the stored strings;
 * CreateElements later builds the menu from them. After that, Select updates the stored text, then
 * the button, and then reports the change. The form is worked out from the delegate's type at each
 * call, so building, measuring, selecting and deleting branch on it. Sizes come from the item
 * texts, so layout can ask for a width before there is a pop-up.
 */
#include "zot-ui-select.h"

#include "zot-trace.h"

using platform::ui::Font;
using platform::ui::PopUpButton;

namespace {

// The pop-up's natural width: its widest item, the bezel's margins and the arrows.
constexpr double kPopUpChrome = 28 + 18;

} // namespace

CZotUISelect::CZotUISelect() : CZotUIGenericTextElement(CStringW(), false, false) {}

CZotUISelect::~CZotUISelect()
{
    // The pop-up may stay in a window; the delegate goes with the element.
    if (!m_pPopup || !m_pDelegate)
        return;
    // Cleared only while it is still this element's delegate, so one installed by other code stays
    // in place.
    if (m_pPopup->GetMenu().Delegate() == MenuDelegate())
        m_pPopup->GetMenu().SetDelegate(nullptr);
    if (m_pPopup->Target() == m_pDelegate.get())
        m_pPopup->SetTarget(nullptr);
}

ZotUISelectMenuDelegate* CZotUISelect::MenuDelegate() const
{
    // A cast of an empty pointer gives null, so with no delegate both form tests below are false.
    return dynamic_cast<ZotUISelectMenuDelegate*>(m_pDelegate.get());
}

ZotUISelectPulldownDelegate* CZotUISelect::PulldownDelegate() const
{
    return dynamic_cast<ZotUISelectPulldownDelegate*>(m_pDelegate.get());
}

bool CZotUISelect::IsSimplePopup() const
{
    // A delegate that adopts only the pull-down protocol matches neither form and gets a plain
    // pop-up.
    return MenuDelegate() && !PulldownDelegate();
}

bool CZotUISelect::IsTablePopup() const
{
    return MenuDelegate() && PulldownDelegate();
}

CZotUISelect& CZotUISelect::SetDelegate(const ZotUISelectDelegate& delegate)
{
    m_pDelegate = delegate;
    return *this;
}

CZotUISelect& CZotUISelect::AddString(const CStringW& text, bool select)
{
    m_aItems.push_back(text);
    // Remembered for a chained call: AddString(u"B").Selected(true) selects "B".
    m_sLastAdded = text;
    // The sizes the layout keeps count the items: an item added is measured.
    ResetCache(0);
    if (select)
        Select(text);
    return *this;
}

CZotUISelect& CZotUISelect::Selected(bool select)
{
    if (select)
        Select(m_sLastAdded);
    return *this;
}

CZotUISelect& CZotUISelect::OnDropDownHandler(IZotUISimpleEventDelegate* listener)
{
    m_sinkDropDownOpen.AddListener(CRefCountingPtr<IZotUISimpleEventDelegate>(listener));
    return *this;
}

void CZotUISelect::Select(const CStringW& text)
{
    // Stored before the button is touched, so GetText already gives the new text when the change
    // is reported. With no pop-up nothing is reported; CreateElements shows the stored text later.
    m_sSelected = text;
    if (!m_pPopup)
        return;
    const std::string title = ZotUIToUtf8(text);
    if (IsTablePopup()) {
        // The single item and the button are both retitled, because a pull-down's button takes its
        // title from its first item.
        if (platform::ui::MenuItem* first = m_pPopup->ItemAtIndex(0))
            first->SetTitle(title);
        m_pPopup->SetTitle(title);
    } else if (!m_pPopup->SelectItemWithTitle(title)) {
        m_pPopup->SelectItemAtIndex(-1);
    }
    HandleTextDidChange(this);
}

void CZotUISelect::SelectItem(int index)
{
    if (index >= 0 && index < GetItemCount())
        m_sSelected = m_aItems[std::size_t(index)];
    // Passes a copy, so that the argument is not the very string Select assigns to.
    Select(CStringW(m_sSelected));
}

int CZotUISelect::GetSelectedItem()
{
    // A table pull-down's menu holds only its view: the selection is the item of its text.
    if (m_pPopup && IsTablePopup())
        return FindItem(m_sSelected, true);
    return m_pPopup ? int(m_pPopup->IndexOfSelectedItem()) : 0;
}

int CZotUISelect::FindItem(const CStringW& text, bool exact) const
{
    // Searches from the front, so of two equal texts the lower index is returned.
    for (std::size_t i = 0; i < m_aItems.size(); ++i)
        if ((exact ? m_aItems[i].Compare(text) : m_aItems[i].CompareNoCase(text)) == 0)
            return int(i);
    return -1;
}

bool CZotUISelect::GetItemText(int index, CStringW& text) const
{
    if (index < 0 || index >= GetItemCount())
        return false;
    // The caller's string is written only on success; a bad index leaves it as it was.
    text = m_aItems[std::size_t(index)];
    return true;
}

void CZotUISelect::DeleteItem(int index)
{
    if (index < 0 || index >= GetItemCount())
        return;
    m_aItems.erase(m_aItems.begin() + index);
    // A table pull-down's only menu item carries the delegate's view and must stay. The count is
    // checked because texts added after the pop-up was filled have no menu item: with 3 items
    // built and a fourth added, deleting index 3 changes the list alone.
    if (m_pPopup && !IsTablePopup() && std::size_t(index) < m_pPopup->NumberOfItems())
        m_pPopup->RemoveItemAtIndex(std::size_t(index));
}

void CZotUISelect::SetItemText(int index, const CStringW& text)
{
    if (index < 0 || index >= GetItemCount())
        return;
    m_aItems[std::size_t(index)] = text;
    ResetCache(0);
    // Layout starts from the top of the tree, since a new width here can move other elements. An
    // element outside a tree keeps the new text but raises the assertion.
    IZotUIElement* top = ZotUIGetTopParentElement(this);
    if (!top) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"top != NULL", 0);
        return;
    }
    top->Update(false);
}

void CZotUISelect::NotifyDropDownOpen()
{
    CZotUIEvent event(ZotUIEvent_DropDownOpened, false);
    FireEvent(&event);
}

void CZotUISelect::NotifyDropDownClose()
{
    CZotUIEvent event(ZotUIEvent_DropDownClosed, false);
    FireEvent(&event);
}

bool CZotUISelect::FireEvent(CZotUIEvent* event)
{
    // The two drop-down events go to this class's own sinks and do not reach the base; other
    // events, and null, are passed on.
    if (event && event->m_nType == ZotUIEvent_DropDownOpened)
        return m_sinkDropDownOpen.Invoke();
    if (event && event->m_nType == ZotUIEvent_DropDownClosed)
        return m_sinkDropDownClose.Invoke();
    return CZotUIGenericTextElement::FireEvent(event);
}

void CZotUISelect::DetachAllCallbacks()
{
    CZotUIGenericTextElement::DetachAllCallbacks();
    // These sinks belong to this class, so the base call above does not empty them.
    m_sinkDropDownOpen.RemoveAll();
    m_sinkDropDownClose.RemoveAll();
}

void CZotUISelect::SetFocus()
{
    if (platform::ui::Window* window = m_pPopup ? m_pPopup->GetWindow() : nullptr)
        window->MakeFirstResponder(m_pPopup.get());
}

bool CZotUISelect::CreateViews(const ZotNSView& parent)
{
    // The native base only: a select's text is its selection, never a text id.
    if (!CZotUIElementNativeBase::CreateViews(parent))
        return false;
    // A pop-up that exists already is kept and placed in the background view again.
    if (!m_pPopup)
        m_pPopup = std::make_shared<PopUpButton>();
    ZotUIFillBackground(m_pBackgroundView, m_pPopup);
    return true;
}

bool CZotUISelect::CreateElements(const ZotNSView& parent)
{
    if (!CZotUIGenericTextElement::CreateElements(parent))
        return false;
    // The delegate may drop the last other reference while it sets itself up.
    const ZotUISelectDelegate delegate = m_pDelegate;
    // Runs before the menu is filled, so texts the delegate adds or selects here are still picked
    // up below.
    if (ZotUISelectMenuDelegate* menuDelegate = MenuDelegate())
        menuDelegate->OnControlCreate(this);
    if (IsTablePopup()) {
        auto menu = std::make_shared<platform::ui::Menu>("");
        // A pull-down's button shows its first item's title: the selected text from the start.
        std::shared_ptr<platform::ui::MenuItem> item =
            menu->AddItem(ZotUIToUtf8(m_sSelected), platform::ui::Selector(), "");
        item->SetView(PulldownDelegate()->GetPulldownView());
        m_pPopup->SetMenu(menu);
        m_pPopup->SetPullsDown(true);
        // The new menu replaced the pop-up's own, so the delegate has to be set on this one to
        // hear it open and close.
        menu->SetDelegate(MenuDelegate());
        m_pPopup->SetTitle(ZotUIToUtf8(m_sSelected));
        ComputeSizeForPulldown();
    } else {
        double widest = 0;
        const Font font = m_pPopup->GetFont();
        for (const CStringW& text : m_aItems) {
            const std::string title = ZotUIToUtf8(text);
            m_pPopup->AddItemWithTitle(title);
            // The item just appended is the last one: the third is selected as index 2.
            if (text.Compare(m_sSelected) == 0)
                m_pPopup->SelectItemAtIndex(long(m_pPopup->NumberOfItems()) - 1);
            widest = std::max(widest, font.SizeOfText(title).width);
        }
        if (IsSimplePopup())
            m_pPopup->GetMenu().SetDelegate(MenuDelegate());
        m_MeasuredSize.width = widest + kPopUpChrome;
        // Records what was measured, so ComputeSize can reuse this width while the count stays the
        // same.
        m_nMeasuredItems = m_aItems.size();
    }
    return true;
}

void CZotUISelect::ComputeSizeForPulldown()
{
    if (!IsTablePopup()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"IsTablePopup()", 0);
        return;
    }
    const ZotNSFont font = m_pPopup ? ZotNSFont(m_pPopup->GetFont()) : ZotNSFont();
    double width = 0;
    for (const CStringW& text : m_aItems) {
        const double w = ZotUIGetTextSize(font, text, false, false).Native().width;
        if (w > width)
            width = w;
    }
    // Texts 80 and 120 wide give 170. A view 150 wide grows to 170, while one 200 wide is left
    // alone: the view is never narrowed here, and its height is kept.
    width += 50;
    if (const ZotNSView view = PulldownDelegate()->GetPulldownView(); view && view->Frame().Width() < width)
        view->SetFrameSize({width, view->Frame().Height()});
    m_MeasuredSize.width = width;
}

ZotSize CZotUISelect::ComputeSize()
{
    if (IsTablePopup()) {
        ComputeSizeForPulldown();
    } else if (m_nMeasuredItems != m_aItems.size()) {
        // Measured from the items, whether the pop-up is made yet or not: the
        // layout gives it the room its widest item needs.
        double widest = 0;
        const ZotNSFont own = GetNSFont();
        // The pop-up's font comes first as the one really drawn; before it exists the element's
        // own font is used, then the system font at the default size.
        const Font font = m_pPopup ? m_pPopup->GetFont() : own ? *own : Font::SystemFont(kZotUIDefaultFontSize);
        for (const CStringW& text : m_aItems)
            widest = std::max(widest, font.SizeOfText(ZotUIToUtf8(text)).width);
        m_MeasuredSize.width = widest + kPopUpChrome;
        m_nMeasuredItems = m_aItems.size();
    }
    return ZotSize(platform::ui::Size{m_MeasuredSize.width, 0});
}

bool CZotUISelect::DoGetPreferredSize(ZotSize& size)
{
    // With no items there is no preferred size, and the caller's value is left untouched.
    if (m_aItems.empty())
        return false;
    size = ComputeSize();
    return true;
}

bool CZotUISelect::DoAdjustSize(ZotSize& size)
{
    // Saved first because the base call changes size in place. With 90 given, 60 from the base and
    // 146 for the widest item, the result is 146.
    const int given = size.Width();
    CZotUIGenericTextElement::DoAdjustSize(size);
    size.SetWidth(std::max({given, size.Width(), int(ComputeSize().Width())}));
    return true;
}

void CZotUISelect::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    // Shown only if both the caller and the element's own style allow it; the background and the
    // pop-up get the same answer.
    const bool show = visible && GetStyleProp(ZotUIStyle_Visible).GetBool();
    SetBackgroundFrame(rect, show);
    if (m_pPopup) {
        m_pPopup->SetHidden(!show);
        m_pPopup->SetNeedsDisplay(true);
    }
}
