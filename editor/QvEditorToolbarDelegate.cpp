#include "QvEditorToolbarDelegate.h"

#include <algorithm>

#include "CommandStrings.h"
#include "EditorFrame.h"
#include "QvSharedData.h"
#include "ui/Control.h"
#include "ui/Graphics.h"
#include "ui/Window.h"
#include "zot-localize.h"
#include "zot-utf.h"

using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::ToolbarItem;

namespace {

constexpr const char* kToolbarItemAction = "onToolbarItem:";

std::string ToolbarText(int id)
{
    if (id <= 0)
        return {};
    return QvUnicodeToUtf8(CStringW(CLocalizedString(unsigned(id)))).GetString();
}

bool IsSpecialIdentifier(const std::string& identifier)
{
    return identifier == "QVEditor search" || identifier == "QVEditor splitter" || identifier == "QVEditor separator" ||
           identifier == "QVEditor space" || identifier == "QVEditor flexible space";
}

/** The Sync button: its view takes the image and the enabled state. */
class QVToolbarSyncProgressItem : public ToolbarItem
{
public:
    explicit QVToolbarSyncProgressItem(const std::string& identifier) : ToolbarItem(identifier)
    {
        m_view = std::make_shared<QVToolbarSyncProgressView>();
        m_view->SetToolbarItem(this);
        SetView(m_view);
        SetMinSize({40, 32});
        SetMaxSize({40, 32});
    }
    /** Validated as the delegate validates every item: by the window's state of the command. */
    void Validate() override
    {
        auto* delegate = dynamic_cast<QvEditorToolbarDelegate*>(Target());
        if (delegate && GetToolbar())
            delegate->ValidateItem(*this, *GetToolbar(), false);
    }
    QVToolbarSyncProgressView& SyncView() { return *m_view; }

private:
    std::shared_ptr<QVToolbarSyncProgressView> m_view;
};

/** A command button: the delegate validates every item, the item itself nothing. */
class QVToolbarItem : public ToolbarItem
{
public:
    using ToolbarItem::ToolbarItem;
    void Validate() override {}
};

} // namespace

// ---- the Sync button's view ----------------------------------------------------------------------

QVToolbarSyncProgressView::QVToolbarSyncProgressView()
{
    SetFrame(Rect{{0, 0}, {40, 32}});
    m_progress = std::make_shared<platform::ui::ProgressIndicator>(Rect{{0, 32 - 2 - 5}, {40, 5}});
    m_progress->SetStyle(platform::ui::ProgressStyle::Bar);
    m_progress->SetMinValue(0);
    m_progress->SetMaxValue(100);
    m_progress->SetAlphaValue(0.5);
    m_progress->SetDisplayedWhenStopped(true);
    AddSubview(m_progress);
    {
        QVNotification* hub = m_pHub = &QVNotification::SharedInstance();
        hub->AddListener(this, kQVSettingsChanged);
        hub->AddListener(this, QVCommon_SyncProgress);
    }
    CheckSyncStatus();
}

QVToolbarSyncProgressView::~QVToolbarSyncProgressView()
{
    {
        QVNotification* hub = m_pHub;
        hub->RemoveListener(this, kQVSettingsChanged);
        hub->RemoveListener(this, QVCommon_SyncProgress);
    }
}

void QVToolbarSyncProgressView::SetEnabled(bool enabled)
{
    if (m_bEnabled == enabled)
        return;
    m_bEnabled = enabled;
    StateChanged();
}

void QVToolbarSyncProgressView::SetPressed(bool pressed)
{
    if (m_bPressed == pressed)
        return;
    m_bPressed = pressed;
    StateChanged();
}

void QVToolbarSyncProgressView::StateChanged()
{
    SetNeedsDisplay(true);
    // The command may have changed meanwhile: the button shows its state at once, not at the next idle turn.
    if (m_pItem)
        m_pItem->Validate();
}

void QVToolbarSyncProgressView::SetProgress(double value)
{
    if (value < 0.1) {
        m_progress->SetIndeterminate(true);
        m_progress->StartAnimation();
    } else {
        m_progress->SetIndeterminate(false);
        m_progress->StopAnimation();
    }
    m_progress->SetDoubleValue(value);
}

void QVToolbarSyncProgressView::CheckSyncStatus()
{
    const bool running = QvGetSyncBusy() != 0;
    if (running && m_progress->IsHidden())
        SetProgress(0);
    m_progress->SetHidden(!running);
}

void QVToolbarSyncProgressView::SettingsChanged(const std::string& reason)
{
    if (reason == kQVSettingsChangedSyncStatus)
        CheckSyncStatus();
}

void QVToolbarSyncProgressView::SyncProgress(double fraction)
{
    SetProgress(fraction);
}

bool QVToolbarSyncProgressView::Inside(const platform::ui::Event& e) const
{
    const platform::ui::Point p = ConvertPointFromView(e.locationInWindow, nullptr);
    const Rect b = Bounds();
    return p.x >= b.origin.x && p.y >= b.origin.y && p.x < b.origin.x + b.size.width &&
           p.y < b.origin.y + b.size.height;
}

void QVToolbarSyncProgressView::MouseDown(const platform::ui::Event& e)
{
    m_bMousePressed = true;
    SetPressed(Inside(e));
}

void QVToolbarSyncProgressView::MouseDragged(const platform::ui::Event& e)
{
    if (m_bMousePressed)
        SetPressed(Inside(e));
}

void QVToolbarSyncProgressView::MouseUp(const platform::ui::Event& e)
{
    const bool inside = Inside(e);
    m_bMousePressed = false;
    SetPressed(false);
    if (m_bEnabled && inside && m_pItem)
        m_pItem->Press();
}

std::shared_ptr<platform::ui::Image> QVToolbarSyncProgressView::PressedImage()
{
    if (m_pressedSource != m_image) {
        m_pressedSource = m_image;
        m_pressedImage.reset();
        if (m_image && m_image->HasPixels()) {
            // Black at half alpha over the icon's own pixels only: each colour halves, the
            // shape (alpha) stays, and the toolbar around and between the strokes is untouched.
            std::vector<std::uint8_t> rgba = m_image->Rgba();
            for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
                for (std::size_t c = i; c < i + 3; ++c)
                    rgba[c] = std::uint8_t(rgba[c] / 2);
            m_pressedImage = std::make_shared<platform::ui::Image>(m_image->PixelWidth(), m_image->PixelHeight(),
                                                                   std::move(rgba));
            m_pressedImage->SetSize(m_image->GetSize());
        }
    }
    return m_pressedImage;
}

void QVToolbarSyncProgressView::DrawRect(const Rect&)
{
    if (!m_image)
        return;
    const Rect to{{4, 0}, {32, 32}};
    // A pressed, enabled button shows its icon darkened, never a dark square over it.
    const std::shared_ptr<platform::ui::Image> pressed = m_bPressed && m_bEnabled ? PressedImage() : nullptr;
    (pressed ? pressed : m_image)->DrawInRect(to, {}, platform::ui::kCompositeSourceOver, m_bEnabled ? 1.0 : 0.5);
}

// ---- the toolbar --------------------------------------------------------------------------------------

void QVEditorToolbar::ValidateVisibleItems()
{
    if (auto* delegate = dynamic_cast<QvEditorToolbarDelegate*>(Delegate()))
        delegate->OnValidateVisibleItems(*this);
    else
        Toolbar::ValidateVisibleItems();
}

void QVEditorToolbar::LocalizeItems()
{
    auto* delegate = dynamic_cast<QvEditorToolbarDelegate*>(Delegate());
    if (!delegate)
        return;
    for (const auto& item : Items()) {
        if (auto* group = dynamic_cast<platform::ui::ToolbarItemGroup*>(item.get())) {
            if (group->Tag() > 0)
                group->SetLabel(ToolbarText(int(group->Tag())));
            auto control = std::dynamic_pointer_cast<platform::ui::SegmentedControl>(group->GetView());
            long segment = 0;
            for (const auto& sub : group->Subitems()) {
                delegate->OnLocalizeToolbar(*this, *sub);
                if (control) {
                    control->SetToolTip(sub->ToolTip(), segment);
                    // A segment without a picture keeps showing its command's name, now in the new language.
                    if (!control->ImageOf(segment))
                        control->SetLabel(sub->Label(), segment);
                }
                ++segment;
            }
            continue;
        }
        delegate->OnLocalizeToolbar(*this, *item);
    }
}

// ---- the search field ---------------------------------------------------------------------------------

bool QvEditorSearchField::PerformKeyEquivalent(const platform::ui::Event& e)
{
    using namespace platform::ui;
    // Ctrl+F (the model's Command key); no menu entry or editing key of the window takes it.
    constexpr ModifierFlags relevant = kCommandKeyMask | kControlKeyMask | kAlternateKeyMask | kShiftKeyMask;
    const std::string& key = e.charactersIgnoringModifiers;
    if (e.type != EventType::KeyDown || (e.modifierFlags & relevant) != kCommandKeyMask || (key != "f" && key != "F"))
        return false;
    Window* window = GetWindow();
    if (window == nullptr || !IsEnabled() || IsHiddenOrHasHiddenAncestor())
        return false;
    if (!IsEditing() && !window->MakeFirstResponder(this))
        return false;
    if (FieldEditor* editor = CurrentEditor())
        editor->SelectAll();
    return true;
}

// ---- the delegate -------------------------------------------------------------------------------------

QvEditorToolbarDelegate::QvEditorToolbarDelegate()
{
    m_pSearchField = std::make_shared<QvEditorSearchField>(Rect{{0, 0}, {200, 24}});
    m_pSearchField->SetTarget(this);
    m_pSearchField->SetAction("onFilterChanged:");
    m_pSearchField->SetAccessibilityLabel(ToolbarText(IDS_Editor_Toolbar_Filter_Tip));
    SetAction("onFilterChanged:", [this](platform::ui::Responder*) { OnFilterChanged(); });
    SetAction(kToolbarItemAction, [this](platform::ui::Responder* sender) { OnToolbarItem(sender); });
}

QvEditorToolbarDelegate::~QvEditorToolbarDelegate() = default;

std::vector<std::string> QvEditorToolbarDelegate::AllowedItemIdentifiers(platform::ui::Toolbar& toolbar)
{
    std::vector<std::string> ids = Recorded(toolbar);
    const auto offered = m_Offered.find(toolbar.Identifier());
    if (offered != m_Offered.end())
        ids.insert(ids.end(), offered->second.begin(), offered->second.end());
    return ids;
}

std::vector<std::string> QvEditorToolbarDelegate::DefaultItemIdentifiers(platform::ui::Toolbar& toolbar)
{
    return Recorded(toolbar);
}

bool QvEditorToolbarDelegate::HasItems(const platform::ui::Toolbar& toolbar) const
{
    const auto it = m_Recorded.find(toolbar.Identifier());
    return it != m_Recorded.end() && !it->second.empty();
}

std::vector<std::string> QvEditorToolbarDelegate::Recorded(const platform::ui::Toolbar& toolbar) const
{
    const auto it = m_Recorded.find(toolbar.Identifier());
    return it == m_Recorded.end() ? std::vector<std::string>() : it->second;
}

void QvEditorToolbarDelegate::Offer(const platform::ui::Toolbar& toolbar, const std::string& identifier)
{
    m_Offered[toolbar.Identifier()].push_back(identifier);
}

void QvEditorToolbarDelegate::Record(const platform::ui::Toolbar& toolbar, const std::string& identifier)
{
    m_Recorded[toolbar.Identifier()].push_back(identifier);
}

std::shared_ptr<ToolbarItem> QvEditorToolbarDelegate::ItemForIdentifier(platform::ui::Toolbar& toolbar,
                                                                      const std::string& identifier, bool)
{
    std::shared_ptr<ToolbarItem> made;
    if (identifier.find("Group") == std::string::npos) {
        made = CreateItem(identifier, toolbar, false);
    } else if (m_pEditor) {
        const CEditor::CToolbarGroup* group = m_pEditor->GetToolbarGroup(identifier);
        if (!group)
            return nullptr;
        std::vector<std::shared_ptr<ToolbarItem>> items;
        std::vector<int> alternates;
        for (const std::string& id : group->m_Items) {
            std::shared_ptr<ToolbarItem> item = CreateItem(id, toolbar, true);
            if (!item)
                continue;
            if (std::find(alternates.begin(), alternates.end(), int(item->Tag())) != alternates.end())
                continue;
            if (const CZotUICommandSet::CUICommand* command = m_pEditor->GetCommandBarCommand(int(item->Tag())))
                alternates.push_back(command->m_nAltID);
            items.push_back(item);
        }
        if (items.empty())
            return nullptr;
        auto itemGroup = std::make_shared<platform::ui::ToolbarItemGroup>(identifier);
        const long n = long(items.size());
        auto control = std::make_shared<platform::ui::SegmentedControl>(Rect{{0, 0}, {32.0 * double(n) + 8, 30}});
        control->SetSegmentCount(n);
        control->SetTrackingMode(platform::ui::SegmentTracking::SelectOne);
        std::string names;
        for (long i = 0; i < n; ++i) {
            control->SetWidth(32, i);
            control->SetImage(items[size_t(i)]->GetImage(), i);
            control->SetTag(items[size_t(i)]->Tag(), i);
            control->SetToolTip(items[size_t(i)]->ToolTip(), i);
            // Without a picture file the segment shows its command's name.
            if (!items[size_t(i)]->GetImage())
                control->SetLabel(items[size_t(i)]->Label(), i);
        }
        itemGroup->SetView(control);
        itemGroup->SetMinSize({32.0 * double(n) + 8, 30});
        itemGroup->SetMaxSize({32.0 * double(n) + 8, 30});
        itemGroup->SetSubitems(items);
        if (group->m_nLabelId > 0) {
            itemGroup->SetTag(group->m_nLabelId);
            itemGroup->SetLabel(ToolbarText(group->m_nLabelId));
            control->SetAccessibilityLabel(ToolbarText(group->m_nLabelId));
            control->SetTarget(this);
            control->SetAction(kToolbarItemAction);
        }
        made = itemGroup;
    }
    if (made)
        Record(toolbar, identifier);
    return made;
}

std::shared_ptr<ToolbarItem> QvEditorToolbarDelegate::CreateItem(const std::string& identifier,
                                                               platform::ui::Toolbar&, bool smallImage)
{
    if (identifier == "QVEditor splitter") {
        auto item = std::make_shared<ToolbarItem>(identifier);
        item->SetView(std::make_shared<platform::ui::View>());
        item->SetMinSize({0, 1});
        item->SetMaxSize({double(std::max(0, m_nSplitterPos)), 1});
        return item;
    }
    if (identifier == "QVEditor search") {
        auto item = std::make_shared<ToolbarItem>(identifier);
        item->SetView(m_pSearchField);
        item->SetLabel(ToolbarText(IDS_Editor_Toolbar_Filter));
        item->SetToolTip(ToolbarText(IDS_Editor_Toolbar_Filter_Tip));
        const Size size = m_pSearchField->Frame().size;
        item->SetMinSize(size);
        item->SetMaxSize(size);
        return item;
    }
    if (IsSpecialIdentifier(identifier) || !m_pEditor)
        return nullptr;
    if (identifier.find("Menu") == std::string::npos) {
        const int id = std::atoi(identifier.c_str());
        const CZotUICommandSet::CUICommand* command = id != 0 ? m_pEditor->GetCommandBarCommand(id) : nullptr;
        if (!command)
            return nullptr;
        std::shared_ptr<ToolbarItem> item;
        if (IsSpecialItem(id))
            item = std::make_shared<QVToolbarSyncProgressItem>(identifier);
        else
            item = std::make_shared<QVToolbarItem>(identifier);
        item->SetTag(id);
        item->SetTarget(this);
        item->SetAction(kToolbarItemAction);
        SetToolbarItem(*item, *command, smallImage);
        return item;
    }
    const std::shared_ptr<platform::ui::Menu> menu = m_pEditor->GetToolbarMenuGroup(identifier);
    if (!menu) {
        ZOTASSERT(!"menu != nil");
        return nullptr;
    }
    const int id = std::atoi(identifier.c_str() + identifier.find("Menu") + 4);
    const CZotUICommandSet::CUICommand* command = m_pEditor->GetCommandBarCommand(id);
    if (!command) {
        ZOTASSERT(!"uiCmd != NULL");
        return nullptr;
    }
    auto item = std::make_shared<QVToolbarItem>(identifier);
    item->SetMenu(menu, (command->m_nKind & 0x8000) != 0);
    item->SetTag(id);
    SetToolbarItem(*item, *command, smallImage);
    return item;
}

void QvEditorToolbarDelegate::SetToolbarItem(ToolbarItem& item, const CZotUICommandSet::CUICommand& command,
                                             bool smallImage)
{
    if (command.m_nTextID > 0)
        item.SetLabel(ToolbarText(command.m_nTextID));
    if (command.m_nTipTextID > 0)
        item.SetToolTip(ToolbarText(command.m_nTipTextID));
    std::shared_ptr<platform::ui::Image> image = command.m_pImage ? command.m_pImage->GetImage() : nullptr;
    if (image && smallImage) {
        auto sized = std::make_shared<platform::ui::Image>(*image);
        sized->SetSize({16, 16});
        image = sized;
    }
    if (image)
        item.SetImage(image);
    if (auto* sync = dynamic_cast<QVToolbarSyncProgressItem*>(&item))
        sync->SyncView().SetImage(image);
}

bool QvEditorToolbarDelegate::ValidateItem(ToolbarItem& item, platform::ui::Toolbar&, bool smallImage)
{
    if (item.Tag() <= 0 || !m_pEditor)
        return false;
    const CZotUICommandSet::CUICommand* command = m_pEditor->GetCommandBarCommand(int(item.Tag()));
    if (!command)
        return false;
    const unsigned state = m_pEditor->UIGetState(int(item.Tag()));
    bool enabled = !(state & kZotUIStateDisabled);
    const bool shownEnabled = (state & kZotUIStateShown) && !(state & kZotUIStateDisabled);
    if (!shownEnabled && command->m_nAltID > 0) {
        const unsigned alt = m_pEditor->UIGetState(command->m_nAltID);
        enabled = !(alt & kZotUIStateDisabled);
        if ((alt & kZotUIStateShown) && !(alt & kZotUIStateDisabled))
            if (const CZotUICommandSet::CUICommand* alternate = m_pEditor->GetCommandBarCommand(command->m_nAltID)) {
                SetToolbarItem(item, *alternate, smallImage);
                item.SetTag(command->m_nAltID);
            }
    }
    item.SetEnabled(enabled);
    if (auto* sync = dynamic_cast<QVToolbarSyncProgressItem*>(&item))
        sync->SyncView().SetEnabled(enabled);
    return true;
}

bool QvEditorToolbarDelegate::OnValidateVisibleItems(platform::ui::Toolbar& toolbar)
{
    if (toolbar.Identifier().find("QVEditor toolbar") == std::string::npos || !m_pEditor)
        return false;
    bool any = false;
    for (const auto& item : toolbar.Items()) {
        if (auto* group = dynamic_cast<platform::ui::ToolbarItemGroup*>(item.get())) {
            auto control = std::dynamic_pointer_cast<platform::ui::SegmentedControl>(group->GetView());
            long segment = 0;
            for (const auto& sub : group->Subitems()) {
                if (ValidateItem(*sub, toolbar, true) && control) {
                    any = true;
                    control->SetImage(sub->GetImage(), segment);
                    control->SetEnabled(sub->IsEnabled(), segment);
                    // A segment shows as selected while its command names another as its selection.
                    const CZotUICommandSet::CUICommand* command = m_pEditor->GetCommandBarCommand(int(sub->Tag()));
                    control->SetSelected(command && command->m_nSelID != -1 && command->m_nSelID != command->m_nID,
                                         segment);
                }
                ++segment;
            }
            continue;
        }
        if (const std::shared_ptr<platform::ui::Menu> menu = item->GetMenu()) {
            any = ValidateItem(*item, toolbar, false) || any;
            for (const auto& entry : menu->Items()) {
                if (entry->Tag() <= 0)
                    continue;
                const CZotUICommandSet::CUICommand* command = m_pEditor->GetCommandBarCommand(int(entry->Tag()));
                if (!command)
                    continue;
                unsigned state = m_pEditor->UIGetState(int(entry->Tag()));
                const bool usable = (state & kZotUIStateShown) && !(state & kZotUIStateDisabled);
                if (!usable && command->m_nAltID > 0) {
                    state = m_pEditor->UIGetState(command->m_nAltID);
                    if ((state & kZotUIStateShown) && !(state & kZotUIStateDisabled)) {
                        if (const auto* alternate = m_pEditor->GetCommandBarCommand(command->m_nAltID))
                            SetToolbarItem(*item, *alternate, false);
                        entry->SetTag(command->m_nAltID);
                    }
                }
                entry->SetHidden(!(state & kZotUIStateShown));
                entry->SetEnabled(!(state & kZotUIStateDisabled));
                entry->SetState((state & kZotUIStateChecked) ? platform::ui::kOnState : platform::ui::kOffState);
            }
            continue;
        }
        any = ValidateItem(*item, toolbar, false) || any;
    }
    return any;
}

void QvEditorToolbarDelegate::OnLocalizeToolbar(platform::ui::Toolbar&, ToolbarItem& item)
{
    if (item.Tag() == 0) {
        if (item.Identifier() == "QVEditor search") {
            item.SetLabel(ToolbarText(IDS_Editor_Toolbar_Filter));
            item.SetToolTip(ToolbarText(IDS_Editor_Toolbar_Filter_Tip));
        }
        return;
    }
    if (item.Tag() > 0 && m_pEditor)
        if (const CZotUICommandSet::CUICommand* command = m_pEditor->GetCommandBarCommand(int(item.Tag()))) {
            if (command->m_nTextID > 0)
                item.SetLabel(ToolbarText(command->m_nTextID));
            if (command->m_nTipTextID > 0)
                item.SetToolTip(ToolbarText(command->m_nTipTextID));
        }
}

void QvEditorToolbarDelegate::OnToolbarItem(platform::ui::Responder* sender)
{
    long id = 0;
    if (auto* item = dynamic_cast<ToolbarItem*>(sender))
        id = item->Tag();
    else if (auto* entry = dynamic_cast<platform::ui::MenuItem*>(sender))
        id = entry->Tag();
    else if (auto* control = dynamic_cast<platform::ui::SegmentedControl*>(sender))
        id = control->SelectedSegment() >= 0 ? control->TagOf(control->SelectedSegment()) : 0;
    else
        return;
    if (id > 0 && m_pEditor)
        m_pEditor->InvokeCommandBarCommand(int(id));
}

void QvEditorToolbarDelegate::OnFilterChanged()
{
    platform::ui::FieldEditor* editor = m_pSearchField->CurrentEditor();
    const std::size_t start = editor ? editor->SelectionStart() : 0;
    const std::size_t length = editor ? editor->SelectionLength() : 0;
    if (m_pEditor)
        m_pEditor->OnFilterChanged(QvUtf8ToUnicode(m_pSearchField->StringValue().c_str()));
    if (platform::ui::Window* window = m_pSearchField->GetWindow()) {
        if (!editor)
            return;
        window->MakeFirstResponder(m_pSearchField.get());
        if (platform::ui::FieldEditor* again = m_pSearchField->CurrentEditor())
            again->SetSelectedRange(start, length);
    }
}

void QvEditorToolbarDelegate::ResetFilter()
{
    m_pSearchField->SetStringValue(std::string());
    OnFilterChanged();
}

void QvEditorToolbarDelegate::onSplitterSetPos(int x)
{
    m_nSplitterPos = x;
    if (!m_pToolbar)
        return;
    ToolbarItem* splitter = m_pToolbar->ItemWithIdentifier("QVEditor splitter");
    if (!splitter)
        return;
    const double left = splitter->Frame().origin.x;
    const Size max = splitter->MaxSize();
    splitter->SetMinSize({0, max.height});
    splitter->SetMaxSize({std::max(0.0, double(x) - left), max.height});
}
