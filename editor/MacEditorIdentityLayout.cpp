// The identity editor's element tree: the title pane above one of three
// tables (summary, one group instance, the user's own fields), built in
// code from the working identity on every rebuild.

#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorSelectPulldown.h"
#include "zot-localize.h"
#include "zot-ui-tablebuilder.h"
#include "zot-ui-native.h"
#include "zot-trace.h"
#include "zot-utf.h"
#include "ui/Application.h"
#include "ui/Control.h"

#include <algorithm>
#include <functional>

namespace {

// These ids go to CLocalizedString. The copy, edit and delete tips are given an inserted text as
// well, the title or a caption row's caption, so those strings cannot be swapped for ones that
// take no argument.
constexpr unsigned IDS_ChangeCountry_Tip = 907;
constexpr unsigned IDS_PhonePrefix_Tip = 946;
constexpr unsigned IDS_Protect_Tip = 311;
constexpr unsigned IDS_CopyText_Tip = 997;
constexpr unsigned IDS_EditInstance_Tip = 998;
constexpr unsigned IDS_DeleteInstance_Tip = 999;
constexpr unsigned IDS_Note = 1071;
constexpr unsigned IDS_FieldName = 1892;
constexpr unsigned IDS_FieldValue = 1894;
/** A field with a length of its own gives way, where the row is short, down
 *  to its text but not under this many characters, as much as a usual name
 *  or address shows in full. */
constexpr int kLeastFieldChars = 16;
constexpr unsigned IDS_OtherMatches = 1893;
constexpr unsigned IDS_Delete_Item = 1004;
constexpr unsigned IDS_ChangeCountry_Item = 906;

// The pane's own pop-up menu of the phone-prefix modes in its command set.
constexpr int kPhonePrefixMenu = 118;

// Searched for in a field's stored name, not in its caption. CreateGroupInstanceTable asks for a
// position above zero, so the marker counts when something stands before it, as in
// "XNote_-SpecialField-_", and not when the name begins with it.
const char16_t* const kNoteMarker = u"Note_-SpecialField-_";

// The alternative name wins over the stored one. The result is still raw: the summary tests its
// first character for '?', and the instance table sends it through ParseFieldCaption to split off
// the marks before it is shown.
CStringW CaptionOf(const CIdentityField& field)
{
    return field.m_Format.m_sAltName.IsEmpty() ? field.m_sName : field.m_Format.m_sAltName;
}

// Wrapping is off, so a caption or prefix keeps to one line and its row's height does not depend
// on the width the table gives it.
CZotUIStatic* Label(const CStringW& text, const char* style)
{
    auto* label = new CZotUIStatic(text);
    label->SetClass(style);
    label->WordWrap(false);
    return label;
}

} // namespace

// m_lsDNDHandlers owns the handler through a unique_ptr; callers get a plain pointer. That pointer
// stays good while the list grows, since the handler itself does not move, but it dies with its
// entry. Copy buttons and draggable labels hold such pointers, so the list must not be emptied
// while those elements can still be clicked.
CQvDocumentViewPane::CDNDHandler* CQvIdentityViewPane::CreateDNDHandler()
{
    m_lsDNDHandlers.push_back(std::make_unique<CDNDHandler>());
    m_lsDNDHandlers.back()->SetWindow(GetEditorHWND());
    return m_lsDNDHandlers.back().get();
}

// Stores the pair for NameControls, which needs a native view to put the label on. The pointer is
// kept as it is, so the element has to live until that pass has run. A null element or an empty
// name is dropped here and leaves no entry.
void CQvIdentityViewPane::NameForReaders(IZotUIElement* element, const CStringW& name)
{
    if (element && !name.IsEmpty())
        m_aAccessibleNames.emplace_back(element, name);
}

// Gathers the names noted by NameForReaders and those of the field controls into one list, then
// sets them on the native views. It has to run after the views exist: an element without one is
// passed over silently and stays unnamed until another call.
void CQvIdentityViewPane::NameControls()
{
    // The order must match the order in which CreateCustomTable registers a row's controls: name,
    // value, other matches. The index into m_lsCtrl picks the header here.
    static const unsigned customHeaders[] = {IDS_FieldName, IDS_FieldValue, IDS_OtherMatches};
    std::vector<std::pair<IZotUIElement*, CStringW>> names;
    for (auto& named : m_aAccessibleNames)
        names.emplace_back(static_cast<IZotUIElement*>(named.first), named.second);
    for (auto& info : m_lsFieldInfo) {
        const size_t count = info->m_lsCtrl.size();
        const bool custom = info->m_pIdentityField && info->m_pIdentityField->m_Format.m_bIsCustom;
        for (size_t i = 0; i < count; ++i) {
            CStringW name = info->m_sCaption;
            // A custom field's caption is just its row number, so the column's header is put in
            // front of it: the second control of the third row becomes the value header followed
            // by "3".
            if (custom && i < 3)
                name = CStringW(CLocalizedString(customHeaders[i])) + u" " + info->m_sCaption;
            else if (count > 1) {
                // A field split into several edits would otherwise give them all the same name.
                // With caption "ID" and three edits, the names become "ID 1/3", "ID 2/3" and "ID
                // 3/3".
                CStringW part;
                part.Format(u" %d/%d", int(i) + 1, int(count));
                name += part;
            }
            names.emplace_back(info->m_lsCtrl[i]->GetControl(), name);
        }
    }
    for (auto& [element, name] : names) {
        IZotUINativeElement* native = element ? element->GetNativeInterface() : nullptr;
        if (!native || !native->GetView())
            continue;
        // The cast filters out native views that are not a Control and so have no label to set;
        // they are skipped without complaint.
        if (auto* control = dynamic_cast<platform::ui::Control*>(native->GetView().get()))
            control->SetAccessibilityLabel(QvUnicodeToUtf8(name).GetString());
    }
}

// ---- title pane ------------------------------------------------------------------------------

CStringW CQvIdentityViewPane::TitleText()
{
    // Stays empty for a group kind that the switch does not handle, and the title pane then shows
    // an empty label.
    CStringW title;
    switch (m_enCurrentGroup) {
    case enCG_Summary:
        title = m_Identity.GetName().GetItemName();
        break;
    case enCG_Standard: {
        title = GroupCaption(m_sCurrentStandardGroup);
        // The lookup uses find, so asking for a title never adds an entry to the map. With no
        // entry the group's caption stands. An entry with a name shows that name; an entry with an
        // empty name means the default instance, which gets its own formatted name only where
        // DoesShowGroupSummaryByDefault agrees.
        const auto it = m_mSelectedIntances.find(m_sCurrentStandardGroup);
        if (it != m_mSelectedIntances.end()) {
            if (!it->second.IsEmpty())
                title = it->second;
            else if (DoesShowGroupSummaryByDefault(m_sCurrentStandardGroup)) {
                CStringW defaultName;
                m_Identity.m_FieldSet.GetDefaultInstanceName(m_sCurrentStandardGroup, defaultName);
                title = QvFormatDefaultInstanceName(defaultName);
            }
        }
        break;
    }
    case enCG_Custom:
        title = GroupCaption(u"Custom");
        break;
    default:
        break;
    }
    return title;
}

// Builds the header row from left to right: icon, title, country list, phone prefix, copy and
// protection. Elements that later handlers need are also kept in members, and each build
// overwrites these, so code that waits must read the member again instead of keeping an older
// pointer.
IZotUIElement* CQvIdentityViewPane::CreateTitlePane(CDNDHandler* content)
{
    const CStringW title = TitleText();
    CZotUIImage* icon = nullptr;
    // The empty test comes first so that the mode is asked of a real item; without an item the
    // pane takes the identity icon.
    const bool contact = !m_DocumentItem.IsEmpty() && m_DocumentItem.GetObjectMode() == QV_OBJ_MODE_CONTACT;
    const unsigned summaryIcon = contact ? 63014u : 63013u;
    if (m_enCurrentGroup == enCG_Standard)
        icon = GroupImage(m_sCurrentStandardGroup, 1);
    else if (m_enCurrentGroup == enCG_Custom)
        icon = GroupImage(u"Custom", 1);
    auto* pane = new CZotUITablePane();
    pane->SetClass("DocumentHeader");
    pane->Padding(9, 9, 9, 21);
    pane->Height(62);
    pane->SetProperty(ZotUIStyle_ColumnGap, 8);
    pane->SetProperty(ZotUIStyle_RowGap, 0);
    CZotUITableLayoutBuilder& b = pane->Builder();

    auto* picture = new CZotUIPicture();
    // The numbered icon serves the summary and also a group for which GroupImage returned nothing,
    // so the picture is never left without a source.
    if (icon)
        picture->SetSharedImage(icon);
    else
        picture->SetResourceId(int(summaryIcon));
    picture->MinSize(16, 16);
    b.Add(picture).Size(16, 16).Center();

    auto* titleLabel = new CZotUIStatic(title);
    titleLabel->SetClass("DocumentHeaderTitleName");
    titleLabel->WordWrap(false);
    // A least width of one character lets a long title give way in a narrow window, so that it
    // does not claim its full text width ahead of the buttons beside it.
    titleLabel->MinWidthChars(1);
    m_pTitleLabel = titleLabel;
    b.Add(titleLabel).FlexyWidth().CenterVert();

    auto* country = new CZotUISelect();
    country->SetClass("DocumentBase");
    country->SetTooltipText(CLocalizedString(IDS_ChangeCountry_Tip));
    country->SetDelegate(MacEditorSelectMenu::CreateWithPane(this));
    country->OnChangeHandler(new CZotSimpleEventHandlerT<CQvIdentityViewPane>(this, &CQvIdentityViewPane::OnChangeCountry));
    m_pCountrySelect = country;
    NameForReaders(country, CLocalizedString(IDS_ChangeCountry_Tip));
    b.Add(country).Center();

    auto* prefix = new CZotUIImageButton(928, 928, ZotSize(24, 24));
    prefix->SetTooltipText(CLocalizedString(IDS_PhonePrefix_Tip));
    prefix->OnClick(this, &CQvIdentityViewPane::OnClickPhonePrefix);
    m_pPhonePrefixButton = prefix;
    NameForReaders(prefix, CLocalizedString(IDS_PhonePrefix_Tip));
    b.Add(prefix).Size(24, 24).Center();

    auto* copyPicture = new CZotUIPicture();
    copyPicture->SetSharedImage(m_pImageCopy);
    auto* copy = new CZotUIButtonFrame(copyPicture);
    copy->Tooltip(CLocalizedString(IDS_CopyText_Tip, title));
    copy->OnClick(this, &CQvIdentityViewPane::OnTitleCopy);
    copy->Size(24, 24);
    NameForReaders(copy->GetButton(), CLocalizedString(IDS_CopyText_Tip, title));
    b.Add(copy).Size(24, 24).Center();

    auto* protect = new CZotUIImageButton(62005, 62004, ZotSize(24, 24));
    protect->SetTooltipText(CLocalizedString(IDS_Protect_Tip));
    protect->OnClick(this, &CQvIdentityViewPane::OnClickProtection);
    // The toggle starts from the working identity's flag, the same one OnClickProtection reads
    // back after a click.
    protect->SetCheck(m_Identity.m_bEncrypted != 0);
    m_pProtectionButton = protect;
    NameForReaders(protect, CStringW(CLocalizedString(IDS_Protect_Tip, CLocalizedString(
                                CQVSettings::GetQvTypeObjectIds(QVTYPE_IDENTITY, false)))));
    b.Add(protect).Size(24, 24).Center();
    b.EndRow();
    b.EndLayout();

    // The countries come from the editor, so without one the list stays empty and nothing is
    // selected.
    if (m_pEditor) {
        // An identity with no country is shown as United States. The identity itself is not
        // changed by this.
        const CStringW countryName = m_Identity.GetCountry().IsEmpty() ? CStringW(u"United States")
                                                                       : m_Identity.GetCountry();
        int position = -1;
        int index = 0;
        const ZOT::CZotArray<CLocalizedCountryInfo>& countries = m_pEditor->GetCountries();
        for (size_t i = 0; i < countries.GetCount(); ++i) {
            const CLocalizedCountryInfo& info = countries[i];
            country->AddString(info.m_sLocalizedName.IsEmpty() ? info.m_sName : info.m_sLocalizedName);
            // The match is on the country's own name, while the list shows the localized one where
            // there is one. Each array entry adds one list entry, so the index found is also the
            // list position: a match on the third country gives 2. No match leaves -1, and the
            // selection is then not touched.
            if (info.m_sName == countryName)
                position = index;
            ++index;
        }
        if (IsLoaded() && position >= 0)
            country->SelectItem(position);
    }
    // The icon and the title both get the content handler, so dragging either one takes the text
    // gathered for the pane, not just the title's words.
    content->AttachDNDHandler(*picture, true, true);
    content->AttachDNDHandler(*titleLabel, true, true);
    content->AddDraggableElement(titleLabel);
    return pane;
}

bool CQvIdentityViewPane::OnClickPhonePrefix()
{
    if (!m_pEditor || !m_pPhonePrefixButton)
        return false;
    CZotUIMenu menu;
    if (!menu.CreatePopupMenu())
        return false;
    // The menu is given a bare pointer to the delegate, so something else must keep the delegate
    // alive until the menu has closed. The closure below does so by capturing the shared_ptr along
    // with the menu.
    auto delegate = std::make_shared<QvEditorMenuDelegate>(m_pEditor, menu.GetMenu());
    menu.GetMenu()->SetDelegate(delegate.get());
    if (!UIFillUpMenu(menu, kPhonePrefixMenu, m_pEditor, m_pEditor))
        ZOTASSERT(!"the phone-prefix menu is built");
    // A mode chosen rebuilds the title pane and this button with it: the menu
    // opens once the click is over, under the button then on show, for a pane
    // that still exists.
    std::weak_ptr<bool> alive = m_pAlive;
    platform::ui::App().Async([this, alive, menu, delegate]() mutable {
        // The token is tested before the member: once the pane is gone, reading
        // m_pPhonePrefixButton would touch freed memory. Testing in the other order would defeat
        // the check.
        if (!alive.lock() || !m_pPhonePrefixButton)
            return;
        IZotUINativeElement* native = m_pPhonePrefixButton->GetNativeInterface();
        if (native && native->GetView())
            menu.TrackPopupMenu(native->GetView());
        // The bare pointer is cleared while the delegate still exists, so the menu is not left
        // pointing at a freed object when the closure and its captures are destroyed.
        menu.GetMenu()->SetDelegate(nullptr);
    });
    return true;
}

bool CQvIdentityViewPane::OnClickProtection()
{
    // Through the window, which stores the change at once, offers Logoff and
    // renews the item's row; a refused change leaves the toggle as the item is.
    if (m_pEditor)
        m_pEditor->OnClickProtected();
    if (m_pProtectionButton)
        m_pProtectionButton->SetCheck(m_Identity.m_bEncrypted != 0);
    return true;
}

// The copying is done by the content handler. When there is none, nothing is copied and the click
// reports false.
bool CQvIdentityViewPane::OnTitleCopy()
{
    return m_pContentHandler ? m_pContentHandler->CopyToClipboard() : false;
}

// ---- caption rows ----------------------------------------------------------------------------

void CQvIdentityViewPane::AddGroupInstanceCaptionRow(CZotUITableLayoutBuilder& builder,
                                                     const CIdentityFieldSet::CGroupInstances* instances,
                                                     const CStringW& group, const CStringW& instance,
                                                     CDNDHandler* content, CDNDHandler* instanceHandler)
{
    // Having more than one instance decides two things: an unnamed instance is given its default
    // name, so that it can be told from its siblings, and the row gets a delete button. A sole
    // instance gets neither.
    const bool several = InstanceCount(instances) > 1;
    CStringW shown = instance;
    if (shown.IsEmpty() && several)
        shown = QvFormatDefaultInstanceName(instances->m_sDefaultName);
    CStringW caption = GroupCaption(group);
    // The summary mixes groups, so the group's caption leads: "Address - Work". In a single
    // group's view the instance name stands alone, "Work". With nothing to show, as for a sole
    // unnamed instance, both views fall back to "Address".
    if (!shown.IsEmpty())
        caption = m_enCurrentGroup == enCG_Summary ? caption + u" - " + shown : shown;
    // The caption goes into the text of the whole pane but not into the instance's own handler, so
    // copying one instance yields its field lines without this heading.
    content->AddString(caption + u"\r\n");

    auto* row = new CZotUITablePane();
    row->Padding(6, 0);
    row->SetProperty(ZotUIStyle_ColumnGap, 16);
    row->SetProperty(ZotUIStyle_RowGap, 0);
    CZotUITableLayoutBuilder& b = row->Builder();
    auto* icon = new CZotUIPicture();
    if (CZotUIImage* image = GroupImage(group, 0))
        icon->SetSharedImage(image);
    // Hidden, not left out: the cell is still added, so the summary and the group view build the
    // row from the same columns.
    icon->SetVisible(m_enCurrentGroup == enCG_Summary);
    b.Add(icon).Size(16, 16).Center();
    CZotUIStatic* label = Label(caption, "DocumentCaption");
    b.Add(label).CenterVert();
    b.AddFlexySpace();
    auto* buttons = new CZotUITablePane();
    buttons->SetProperty(ZotUIStyle_ColumnGap, 10);
    buttons->SetProperty(ZotUIStyle_RowGap, 0);
    // The button is given the stored instance name, which is empty for a default instance, and not
    // the text shown. Passing the formatted name would make it look for an instance that has no
    // such name.
    auto* edit = new CGroupInstanceButton(this, CGroupInstanceButton::enEdit, group, instance);
    edit->Tooltip(CLocalizedString(IDS_EditInstance_Tip, caption));
    NameForReaders(edit->GetButton(), CLocalizedString(IDS_EditInstance_Tip, caption));
    buttons->Builder().Add(edit).Size(24, 24).Center();
    // Null means that the instance has no field rows, as in the empty-group and empty-identity
    // cases of CreateSummaryTable. There is nothing to copy, so the row has no copy button and its
    // label cannot be dragged.
    if (instanceHandler) {
        auto* copyPicture = new CZotUIPicture();
        copyPicture->SetSharedImage(m_pImageCopy);
        auto* copy = new CZotUIButtonFrame(copyPicture);
        copy->Tooltip(CLocalizedString(IDS_CopyText_Tip, caption));
        NameForReaders(copy->GetButton(), CLocalizedString(IDS_CopyText_Tip, caption));
        // The click goes straight to the handler and not through the pane, so the handler has to
        // outlive this button. It may still be empty at this point: the field rows add their text
        // after the caption row is built, and the click reads it later.
        copy->OnClick(instanceHandler, &CDNDHandler::CopyToClipboard);
        copy->Size(24, 24);
        buttons->Builder().Add(copy).Size(24, 24).Center();
        instanceHandler->AttachDNDHandler(*label, true, true);
        instanceHandler->AddDraggableElement(label);
    }
    if (several) {
        auto* remove = new CGroupInstanceButton(this, CGroupInstanceButton::enDelete, group, instance);
        remove->Tooltip(CLocalizedString(IDS_DeleteInstance_Tip, caption));
        NameForReaders(remove->GetButton(), CLocalizedString(IDS_DeleteInstance_Tip, caption));
        buttons->Builder().Add(remove).Size(24, 24).Center();
    }
    buttons->Builder().EndRow();
    buttons->Builder().EndLayout();
    b.Add(buttons).CenterVert().AlignRight();
    b.EndRow();
    b.EndLayout();
    // The whole caption row is one cell spanning the outer table, so its buttons set no column
    // widths for the field rows beneath it.
    builder.Add(row).FlexyWidth().RowRemainder();
    builder.EndRow();
}

void CQvIdentityViewPane::AddGroupInstanceCaptionSeparator(CZotUITableLayoutBuilder& builder)
{
    auto* separator = new CZotUIPicture();
    separator->SetSharedImage(m_pImageSeparator);
    // The rule takes the row's width: its picture's own 640 pixels are no
    // least width, which would scroll the table sideways in a narrow window.
    separator->MinSize(1, 3);
    builder.Add(separator).FlexyWidth().RowRemainder();
    builder.EndRow();
}

// The line is added to the pane's text and, where there is one, to the instance's, so both copies
// keep the order in which the rows are built. The line break is added here; callers pass the text
// without it.
void CQvIdentityViewPane::AddSummaryFieldRow(CZotUITableLayoutBuilder& builder, IZotUIElement* element,
                                             const CStringW& copyText, CDNDHandler* content,
                                             CDNDHandler* instanceHandler)
{
    content->AddString(copyText + u"\r\n");
    if (instanceHandler)
        instanceHandler->AddString(copyText + u"\r\n");
    builder.Add(element).LeftPadding(47).FlexyWidth();
    builder.EndRow();
}

// ---- summary table -----------------------------------------------------------------------------

IZotUIElement* CQvIdentityViewPane::CreateSummaryTable(CDNDHandler* content)
{
    // The user's own fields have a table of their own. Null is returned before anything is built,
    // so the caller must be ready for it.
    if (m_enCurrentGroup != enCG_Summary && m_enCurrentGroup != enCG_Standard) {
        ZOTASSERT(!"a summary of the identity or of a group");
        return nullptr;
    }
    // Done before any value is read, so computed fields are not shown from values worked out
    // before the last edit.
    m_Identity.ClearComputedValues();
    auto* scroll = new CZotUITablePane();
    scroll->SetClass("DocumentContent");
    scroll->Scroll();
    auto* inner = new CZotUITablePane();
    inner->Padding(9);
    CZotUITableLayoutBuilder& b = inner->Builder();
    CIdentityFieldSet& set = m_Identity.m_FieldSet;
    // Set once a block has been added. It puts a separator between blocks and none above the
    // first, and afterwards tells whether the summary found anything to show.
    bool anyRow = false;
    for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& group = set.m_lsStandardGroups.GetNext(pos);
        if (m_enCurrentGroup == enCG_Standard && group.m_sName != m_sCurrentStandardGroup)
            continue;
        const CIdentityFieldSet::CGroupInstances* instances = set.GetGroupInstances(group.m_sName);
        if (!instances) {
            ZOTASSERT(!"a group with instances");
            continue;
        }
        ZOT::CZotArray<CStringW> names;
        instances->GetInstancesList(names);
        for (size_t i = 0; i < names.GetCount(); ++i) {
            const CStringW& instance = names[i];
            // Made for each instance before it is known whether a field will be shown. If none is,
            // the handler stays unused in the list, and the caption row, where there is one, is
            // built with null in its place.
            CDNDHandler* instanceHandler = CreateDNDHandler();
            bool shownAny = false;
            for (POSITION fpos = group.m_lsFields.GetHeadPosition(); fpos;) {
                const CStringW& fieldName = group.m_lsFields.GetNext(fpos);
                CIdentityField* field = nullptr;
                if (!set.LookupStandard(fieldName, field) || !field) {
                    ZOTASSERT(!"a standard field of the group");
                    continue;
                }
                const CStringW caption = CaptionOf(*field);
                // A '?' at the head of the raw caption marks a field that belongs in the summary.
                // The emptiness test has to come first, as the next one reads character 0.
                if (caption.IsEmpty() || caption[0] != u'?')
                    continue;
                if (field->IsNonComputableEmpty(set, instance))
                    continue;
                // The caption row waits for the first field with something to show, so an instance
                // with no such field leaves no bare heading in the summary. The separator must go
                // in before it, while anyRow still speaks of the earlier blocks.
                if (!shownAny) {
                    if (anyRow)
                        AddGroupInstanceCaptionSeparator(b);
                    AddGroupInstanceCaptionRow(b, instances, group.m_sName, instance, content, instanceHandler);
                    shownAny = anyRow = true;
                }
                CStringW plain;
                // The call returns the element and fills in the plain text as well, so it has to
                // come before the row is added; otherwise an empty line would be copied.
                CZotUITablePane* value =
                    CreateSummaryFieldTable(field->GetValue(set, instance), m_sPhonePrefixCurrent, plain);
                AddSummaryFieldRow(b, value, plain, content, instanceHandler);
            }
            // In a group's own view an instance without values still gets its caption row, because
            // that row carries the buttons to edit and delete it.
            if (m_enCurrentGroup == enCG_Standard && !shownAny) {
                if (anyRow)
                    AddGroupInstanceCaptionSeparator(b);
                AddGroupInstanceCaptionRow(b, instances, group.m_sName, instance, content, nullptr);
                anyRow = true;
            }
        }
    }
    // An identity with no values at all would give a blank page. This second pass lists the
    // caption row of each instance instead, so that there is an edit button to start from. It
    // cannot add to a partly filled summary, since one shown field sets anyRow.
    if (m_enCurrentGroup == enCG_Summary && !anyRow) {
        for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
            const CIdentityFieldSet::CStandardGroup& group = set.m_lsStandardGroups.GetNext(pos);
            const CIdentityFieldSet::CGroupInstances* instances = set.GetGroupInstances(group.m_sName);
            if (!instances)
                continue;
            ZOT::CZotArray<CStringW> names;
            instances->GetInstancesList(names);
            for (size_t i = 0; i < names.GetCount(); ++i) {
                if (anyRow)
                    AddGroupInstanceCaptionSeparator(b);
                AddGroupInstanceCaptionRow(b, instances, group.m_sName, names[i], content, nullptr);
                anyRow = true;
            }
        }
    }
    b.EndLayout();
    scroll->Builder().Add(inner).Flexy().EndRow();
    scroll->Builder().EndLayout();
    return scroll;
}

// ---- group-instance table ----------------------------------------------------------------------

namespace {

/** A controls cell under construction: its controls in row 0, tips below. */
struct CControlsCell
{
    // Null means that no cell is open. CloseCell relies on this, and so does the caption branch
    // that adds to the previous field's cell.
    CZotUITablePane* pane = nullptr;
    // The additions are stored as functions because the builder fills one row at a time, while a
    // tip for the row below can turn up before the last control of the row above. Held back like
    // this, the upper row is completed first.
    std::vector<std::function<void(CZotUITableLayoutBuilder&)>> row0;
    std::vector<std::function<void(CZotUITableLayoutBuilder&)>> row1;
};

// Replays the stored additions, controls first and then tips, and leaves out the second row when
// no field had a tip. Calling it with no open cell does nothing, so callers need not check first.
void CloseCell(CControlsCell& cell)
{
    if (!cell.pane)
        return;
    CZotUITableLayoutBuilder& b = cell.pane->Builder();
    for (auto& add : cell.row0)
        add(b);
    b.EndRow();
    if (!cell.row1.empty()) {
        for (auto& add : cell.row1)
            add(b);
        b.EndRow();
    }
    b.EndLayout();
    // Resetting the cell also clears its pane, so a second call cannot add the same elements again
    // or end a layout twice.
    cell = CControlsCell();
}

} // namespace

// Walks the group's fields in order and lays out caption, space and controls cell for each, though
// the marks in a caption can make a field share its neighbour's row or even its cell. A missing
// selection entry gives null, whereas a group that is not found gives an empty table.
IZotUIElement* CQvIdentityViewPane::CreateGroupInstanceTable(CDNDHandler* content)
{
    const auto selected = m_mSelectedIntances.find(m_sCurrentStandardGroup);
    if (selected == m_mSelectedIntances.end()) {
        ZOTASSERT(!"a current instance entry");
        return nullptr;
    }
    const CStringW instance = selected->second;
    m_Identity.ClearComputedValues();
    auto* scroll = new CZotUITablePane();
    scroll->SetClass("DocumentContent");
    scroll->Scroll();
    auto* inner = new CZotUITablePane();
    inner->SetClass("IdentityGroupInstance");
    inner->Padding(9);
    inner->SetProperty(ZotUIStyle_ColumnGap, 5);
    inner->SetProperty(ZotUIStyle_RowGap, 5);
    CZotUITableLayoutBuilder& b = inner->Builder();
    CIdentityFieldSet& set = m_Identity.m_FieldSet;
    const CIdentityFieldSet::CStandardGroup* group = nullptr;
    for (POSITION pos = set.m_lsStandardGroups.GetHeadPosition(); pos;) {
        const CIdentityFieldSet::CStandardGroup& g = set.m_lsStandardGroups.GetNext(pos);
        if (g.m_sName == m_sCurrentStandardGroup) {
            group = &g;
            break;
        }
    }
    // cell is the controls cell being filled, and rowOpen tells whether the outer row still has to
    // be ended. They are separate because one outer row can hold several cells.
    CControlsCell cell;
    bool rowOpen = false;
    bool noteShown = false;
    CDNDHandler* rowHandler = nullptr;
    if (group) {
        for (POSITION fpos = group->m_lsFields.GetHeadPosition(); fpos;) {
            const CStringW& fieldName = group->m_lsFields.GetNext(fpos);
            CIdentityField* field = nullptr;
            if (!set.LookupStandard(fieldName, field) || !field) {
                ZOTASSERT(!"a standard field of the group");
                continue;
            }
            // Computed fields have nothing to type in, so they are left out unless their format
            // counts them as information to show.
            if (field->IsComputed() && !field->m_Format.IsInfoField(field->m_sName))
                continue;
            const int note = field->m_sName.Find(kNoteMarker);
            const bool isNote = note > 0;
            if (isNote) {
                // One note box is enough for the group: the first note field is used and later
                // ones are skipped.
                if (noteShown)
                    continue;
                noteShown = true;
                // field points into the working identity, so the note's format is changed there
                // and stays multiline after this build. It must happen before multiline is read
                // below and before BuildFieldControls picks a control by the value type.
                CFieldFormat format = field->m_Format;
                format.m_VType = CFieldFormat::valueMultiline;
                format.m_nMultiline = -1;
                format.m_nBy = -1;
                field->m_Format.SetType(format);
                field->m_Format.m_VType = CFieldFormat::valueMultiline;
                field->m_Format.m_nMultiline = -1;
                field->m_Format.m_nBy = -1;
            }
            CStringW caption, tipText;
            bool underscore = false, underscoreWithTip = false, hash = false;
            const int constType = ParseFieldCaption(CaptionOf(*field), &caption, nullptr, &underscore,
                                                    &underscoreWithTip, &hash, nullptr, nullptr, &tipText);
            if (isNote)
                caption = CLocalizedString(IDS_Note);
            caption.Trim();
            const bool multiline = field->m_Format.m_VType == CFieldFormat::valueMultiline;

            // A field marked this way has no row of its own: its caption becomes a label between
            // the previous field's controls, and its text goes to that field's row handler. If it
            // comes first there is no cell to join, and it falls through to the ordinary branch.
            if (underscoreWithTip && cell.pane) {
                // Into the previous field's controls cell.
                CZotUIStatic* label = Label(caption.IsEmpty() ? CStringW(u" ") : caption,
                                            constType == 2 ? "DocumentFieldInfoCaption" : "DocumentFieldCaption");
                cell.row0.push_back([label](CZotUITableLayoutBuilder& cb) {
                    cb.Add(label).ColumnSpan(2).CenterHoriz().FlexyHeight();
                });
                const CStringW piece = caption.IsEmpty() ? CStringW(u" ") : caption;
                content->AddString(piece);
                if (rowHandler)
                    rowHandler->AddString(piece);
            } else {
                // A plain field ends the open row and starts another. A field marked with an
                // underscore closes the cell but not the row, so its caption and controls follow
                // to the right in the same row.
                if (!underscore && rowOpen) {
                    CloseCell(cell);
                    b.EndRow();
                    rowOpen = false;
                } else {
                    CloseCell(cell);
                }
                CZotUIStatic* label =
                    Label(caption, constType == 2 ? "DocumentFieldInfoCaption" : "DocumentFieldCaption");
                // These fields start a new line in the copied text, as in "First : Ann" and below
                // it "Last : Lee". The break goes in front, so the text does not begin with one.
                // Type 2 starts no handler, so its text joins the row handler already in use.
                if (constType == 0 || constType == 1) {
                    rowHandler = CreateDNDHandler();
                    if (!content->IsEmpty())
                        content->AddString(u"\r\n");
                    content->AddString(caption + u" : ");
                    rowHandler->AttachDNDHandler(*label, true, false);
                    rowHandler->AddDraggableElement(label);
                }
                b.Add(label).AlignRight();
                if (constType == 0)
                    b.AlignTop();
                else
                    b.CenterVert();
                if (isNote)
                    b.FlexyHeight();
                else if (multiline)
                    b.Height(60);
                b.AddSpace();
                b.CenterVert().FlexyHeight();
                cell.pane = new CZotUITablePane();
                cell.pane->SetProperty(ZotUIStyle_ColumnGap, 1);
    cell.pane->SetProperty(ZotUIStyle_RowGap, 0);
                b.Add(cell.pane).Padding(2, 0).CenterVert().FlexyWidth();
                if (isNote)
                    b.FlexyHeight();
                else if (multiline)
                    b.Height(60);
                rowOpen = true;
            }
            // Queued ahead of the field's own control, so the prefix stands to its left. It is a
            // label, not part of the field's value, yet it is added to the copied text so that a
            // pasted number is complete. Mode 0 or an empty prefix shows nothing.
            if (hash && m_Identity.GetPhonePrefixMode() != 0 && !m_sPhonePrefixCurrent.IsEmpty()) {
                CZotUIStatic* prefix = Label(m_sPhonePrefixCurrent, "DocumentFixedField");
                cell.row0.push_back([prefix](CZotUITableLayoutBuilder& cb) {
                    cb.Add(prefix).ColumnSpan(2).CenterHoriz().CenterVert();
                });
                content->AddString(m_sPhonePrefixCurrent);
                if (rowHandler)
                    rowHandler->AddString(m_sPhonePrefixCurrent);
            }
            // Added before the controls are built because they register themselves with it. The
            // plain pointer taken from the list stays good as later fields are added, since the
            // list holds unique_ptrs.
            m_lsFieldInfo.push_back(std::make_unique<CIdentityFieldInfo>(field, field->m_sName, this));
            CIdentityFieldInfo* info = m_lsFieldInfo.back().get();
            info->m_sCaption = caption;
            const CStringW value = field->GetValue(set, instance);
            // A field with a tip gets a handler for its value alone, so dragging the tip takes
            // just that part even where several fields share a row.
            CDNDHandler* tip = tipText.IsEmpty() ? nullptr : CreateDNDHandler();
            bool flexibleHeight = false;
            CZotUIElementBase* control = BuildFieldControls(info, field, constType, value, content, rowHandler,
                                                            tip, flexibleHeight);
            if (control) {
                // A control without a tip takes two columns, as the labels and the prefix do. One
                // with a tip takes a single column, like the tip label queued for the row below.
                const bool spanTwo = !tip;
                // An edit without a length of its own takes the width the
                // row has, never just the width of the text it holds now.
                const CFieldFormat& format = field->m_Format;
                const bool flexibleWidth =
                    constType == 0 && ((format.m_VType == CFieldFormat::valueText && format.m_nLine <= 0) ||
                                       (format.m_VType == CFieldFormat::valueSectional &&
                                        format.m_SectionSpec.m_lsSections.IsEmpty()));
                cell.row0.push_back([control, spanTwo, flexibleHeight, flexibleWidth](CZotUITableLayoutBuilder& cb) {
                    cb.Add(control);
                    if (spanTwo)
                        cb.ColumnSpan(2);
                    if (flexibleHeight)
                        cb.Flexy();
                    else
                        cb.FlexyHeight();
                    if (flexibleWidth)
                        cb.FlexyWidth();
                });
                if (tip) {
                    CZotUIStatic* tipLabel = Label(tipText, "DocumentFieldSubcaption");
                    tip->AttachDNDHandler(*tipLabel, true, false);
                    tip->AddDraggableElement(tipLabel);
                    cell.row1.push_back([tipLabel](CZotUITableLayoutBuilder& cb) { cb.Add(tipLabel); });
                }
            }
        }
    }
    // Ends what the last field left open. The cell goes first because it lies inside the outer
    // row.
    CloseCell(cell);
    if (rowOpen)
        b.EndRow();
    b.EndLayout();
    scroll->Builder().Add(inner).Flexy().EndRow();
    scroll->Builder().EndLayout();
    return scroll;
}

// Returns one element for the caller to place, whether the field is a single control or a pane of
// several. Editable controls are registered with info; labels are not. row and tip may be null.
// flexibleHeight is only ever set to true, so the caller must start it at false. An unknown value
// type gives null, and the caller then places nothing.
CZotUIElementBase* CQvIdentityViewPane::BuildFieldControls(CIdentityFieldInfo* info,
                                                           CIdentityField* field, int constType,
                                                           const CStringW& value, CDNDHandler* content,
                                                           CDNDHandler* row, CDNDHandler* tip, bool& flexibleHeight)
{
    const CFieldFormat& format = field->m_Format;
    const bool enabled = !field->IsComputed();
    // Fixed text and live controls take separate paths: a section's literal is handed over as a
    // string, while an edit, list or label is handed over as the control itself. Both go to the
    // pane's handler and to the row and tip handlers where these exist.
    auto addText = [&](const CStringW& text) {
        content->AddString(text);
        if (row)
            row->AddString(text);
        if (tip)
            tip->AddString(text);
    };
    auto addControl = [&](CZotUIGenericTextElement* control) {
        content->AddControl(control);
        if (row)
            row->AddControl(control);
        if (tip)
            tip->AddControl(control);
    };
    switch (format.m_VType) {
    case CFieldFormat::valueText:
        if (constType == 0) {
            auto* edit = new CZotUIEdit();
            edit->Text(value);
            // The sign of m_nLine matters. Zero or more gives the fixed-field look, and above zero
            // also sets a width in characters. Below zero gives the base look. Zero or less leaves
            // the width to the row, which CreateGroupInstanceTable then makes flexible.
            if (format.m_nLine >= 0) {
                edit->SetClass("DocumentFieldEditable");
                edit->SetClass("DocumentFixedField");
            } else {
                edit->SetClass("DocumentBase");
            }
            if (format.m_nLine > 0) {
                // As wide as its length where the row has room, narrower where it has not.
                edit->PrefWidthChars(format.m_nLine);
                // A length of 40 asks for 40 characters and may shrink to 16; a length of 5 asks
                // for 5 and keeps 5, as the smaller number is the limit.
                edit->MinWidthChars(std::min(format.m_nLine, kLeastFieldChars));
            } else {
                edit->NoPreferredWidth();
            }
            edit->SetEnabled(enabled);
            info->AddFieldCtrl(edit, format.m_nLine);
            addControl(edit);
            return edit;
        } else {
            CZotUIStatic* label = Label(value, constType == 2 ? "DocumentFieldInfoCaption" : "DocumentBase");
            label->CenterVert(true);
            addControl(label);
            return label;
        }
    case CFieldFormat::valueSelect:
        if (constType == 0) {
            auto* select = new CZotUISelect();
            select->SetClass("DocumentBase");
            select->SetClass("DocumentFieldEditable");
            select->SetEnabled(enabled);
            // The registration must come before the list is filled, because FillSelectItems
            // records each entry's stored value in this control.
            CFieldCtrl* control = info->AddFieldCtrl(select);
            FillSelectItems(select, control, field, value);
            addControl(select);
            return select;
        } else {
            CZotUIStatic* label = Label(QvStringIdToLocalized(value, field->m_sName, value),
                                        constType == 2 ? "DocumentFieldInfoCaption" : "DocumentBase");
            addControl(label);
            return label;
        }
    case CFieldFormat::valueMultiline: {
        auto* edit = new CZotUIEdit();
        edit->Text(value);
        edit->SetClass("DocumentBase");
            edit->SetClass("DocumentFieldEditable");
        edit->Multiline(true);
        // An address of several lines still leaves its field with Tab.
        edit->TabMovesFocus(true);
        edit->WordWrap(true);
        edit->AutoVScrollBar(true);
        edit->SetEnabled(enabled);
        info->AddFieldCtrl(edit, -1);
        addControl(edit);
        // Tells the caller to let the cell grow in both directions; other fields stretch in height
        // alone.
        flexibleHeight = true;
        return edit;
    }
    case CFieldFormat::valueSectional: {
        const auto& sections = format.m_SectionSpec.m_lsSections;
        // Without a section pattern there is nothing to split by, so one edit holds the whole
        // value, and the caller gives it the width the row has.
        if (sections.IsEmpty()) {
            auto* edit = new CZotUIEdit();
            edit->Text(value);
            edit->SetClass("DocumentBase");
            edit->SetClass("DocumentFieldEditable");
            edit->SetEnabled(enabled);
            info->AddFieldCtrl(edit, -1);
            addControl(edit);
            return edit;
        }
        auto* pane = new CZotUITablePane();
        pane->SetProperty(ZotUIStyle_ColumnGap, 1);
    pane->SetProperty(ZotUIStyle_RowGap, 0);
        // Used up from the left as the slots are filled. Literals take nothing from it, so the
        // value is stored without them: with slots of 3, a "-" and slots of 2, "12345" shows as
        // "123", "-" and "45".
        CStringW rest = value;
        for (POSITION pos = sections.GetHeadPosition(); pos;) {
            const CFieldFormat::CSection& section = sections.GetNext(pos);
            if (section.m_nKind == CFieldFormat::CSection::sectionSlots) {
                const int n = section.m_nCount;
                CStringW part = rest.Left(n);
                // Blanks at the end of a slice are padding that keeps later sections in place. "1
                // 45" with slots of 3 and 2 shows "1" and "45".
                part.TrimRight();
                // A value that is too short leaves nothing for the later sections, so their edits
                // are empty: "12" with slots of 3 and 2 fills the first edit alone.
                rest = rest.GetLength() < n ? CStringW() : rest.Mid(n);
                auto* edit = new CZotUIEdit();
                edit->Text(part);
                edit->SetClass("DocumentFixedField");
            edit->SetClass("DocumentFieldEditable");
                edit->NoPreferredWidth();
                if (n > 0)
                    edit->MinWidthChars(n);
                edit->SetEnabled(enabled);
                // Each section is registered on its own, so one field can hold several controls in
                // m_lsCtrl, in reading order. NameControls numbers them from that order.
                info->AddFieldCtrl(edit, n);
                addControl(edit);
                pane->Builder().Add(edit).CenterVert();
            } else if (section.m_nKind == CFieldFormat::CSection::sectionLiteral) {
                CStringW text = section.m_sText;
                // Both characters are dropped from the literal before it is shown or copied: "-|"
                // becomes "-".
                text.Remove(u'|');
                text.Remove(u'!');
                auto* label = Label(text, "DocumentBase");
                label->CenterVert(true);
                addText(text);
                pane->Builder().Add(label).CenterVert();
            } else {
                ZOTASSERT(!"a section of a known kind");
            }
        }
        pane->Builder().EndRow();
        pane->Builder().EndLayout();
        return pane;
    }
    default:
        ZOTASSERT(!"a field of a known value type");
        return nullptr;
    }
}

// Fills the list in a fixed order: the blank entry, the format's options, the country entry where
// it applies, then the user's own values. The positions counted here have to match the list
// exactly, because the control turns a position back into a stored value.
void CQvIdentityViewPane::FillSelectItems(CZotUISelect* select, CFieldCtrl* control, CIdentityField* field,
                                          const CStringW& value)
{
    const CFieldFormat& format = field->m_Format;
    // A pass of its own, since the delegate is chosen before the entries are added, and a
    // placeholder may stand anywhere among the options.
    bool userDefined = false;
    for (POSITION pos = format.m_lsSelOptions.GetHeadPosition(); pos;) {
        const CStringW& option = format.m_lsSelOptions.GetNext(pos).m_sValue;
        const CStringW shown = QvStringIdToLocalized(option, field->m_sName, option);
        if (shown == u"{UserDefined}" || shown == u"{UserDefinedShort}")
            userDefined = true;
    }
    // A field that takes values of the user's own edits them in a list; without
    // the list's interface file it stays a plain pop-up.
    std::shared_ptr<MacEditorSelectPulldown> pulldown;
    if (userDefined) {
        pulldown = MacEditorSelectPulldown::CreateWithPane(this, &m_Identity, field->m_sName);
        select->SetDelegate(pulldown);
    } else {
        select->SetDelegate(MacEditorSelectMenu::CreateWithPane(this));
    }
    select->AddString(CStringW(), true);
    // Position 0 is the blank entry, so the first option is number 1.
    int position = 1;
    int nonEmpty = 0;
    for (POSITION pos = format.m_lsSelOptions.GetHeadPosition(); pos;) {
        const CStringW& option = format.m_lsSelOptions.GetNext(pos).m_sValue;
        const CStringW shown = QvStringIdToLocalized(option, field->m_sName, option);
        // A placeholder says that own values are allowed and is no choice itself. It is skipped
        // without using up a position, so the numbers stay in step with the list.
        if (shown == u"{UserDefined}" || shown == u"{UserDefinedShort}")
            continue;
        select->AddString(shown);
        // The stored option is kept beside its position because the list shows the localized text,
        // which may differ from what the identity must hold.
        control->m_mItemValues[position++] = option;
        if (!shown.IsEmpty())
            ++nonEmpty;
    }
    // A short country list, of one to four entries, gets an extra entry for changing it. That
    // entry has a position but no stored value: after two options it stands at 3, and position
    // moves on to 4.
    if (field->m_sName == u"Country" && nonEmpty >= 1 && nonEmpty <= 4) {
        select->AddString(CLocalizedString(IDS_ChangeCountry_Item));
        ++position;
    }
    if (pulldown)
        pulldown->SetFirstEditable(position);
    const CStringW shownValue = QvStringIdToLocalized(value, field->m_sName, value);
    int added = 0;
    for (POSITION pos = m_Identity.m_FieldSet.m_lsUserDefNames.GetHeadPosition(); pos;) {
        const CStringW& entry = m_Identity.m_FieldSet.m_lsUserDefNames.GetNext(pos);
        // One list serves the whole identity: each entry is the field's name, the marker and the
        // value, in that order. The part before the marker is compared whole, so a field whose
        // name merely begins the same does not match.
        const int marker = entry.Find(QV_USERDEF_MARKER);
        if (marker < 0) {
            ZOTASSERT(!"an unlisted value with its marker");
            continue;
        }
        if (entry.Left(marker) != field->m_sName)
            continue;
        const CStringW unlisted = entry.Mid(marker + int(CStringW(QV_USERDEF_MARKER).GetLength()));
        select->AddString(unlisted, unlisted == shownValue);
        ++added;
    }
    // The plain pop-up has no way of its own to edit values, so it gets an entry for deleting
    // them, and only when it listed at least one. A field with a placeholder does not get it.
    if (added > 0 && !userDefined)
        select->AddString(CLocalizedString(IDS_Delete_Item));
    if (control->SelectItem(value))
        control->SelectItem(shownValue);
}

// ---- custom table ------------------------------------------------------------------------------

IZotUIElement* CQvIdentityViewPane::CreateCustomTable(CDNDHandler* content)
{
    auto* scroll = new CZotUITablePane();
    scroll->SetClass("DocumentContent");
    scroll->Scroll();
    scroll->Padding(9, 0, 0, 0);
    scroll->SetProperty(ZotUIStyle_ColumnGap, 5);
    scroll->SetProperty(ZotUIStyle_RowGap, 5);
    CZotUITableLayoutBuilder& b = scroll->Builder();
    b.AddFlexySpace().Height(9).EndRow();
    // The headers set the column order; the edits below are added in the same order.
    for (unsigned id : {IDS_FieldName, IDS_FieldValue, IDS_OtherMatches})
        b.Add(Label(CLocalizedString(id), "DocumentFieldCaption")).CenterHoriz().FlexyWidth();
    b.AddFlexySpace().Width(9).EndRow();
    auto& custom = m_Identity.m_FieldSet.m_aCustomFields;
    for (size_t i = 0; i < custom.GetCount(); ++i) {
        // Points into the identity's own array, and the position strings below are array indexes
        // too. Adding, removing or moving a custom field therefore calls for a fresh table before
        // these rows are used again.
        CIdentityField* field = &custom[i];
        if (!field->m_Format.m_bIsCustom) {
            ZOTASSERT(!"a custom field marked custom");
            continue;
        }
        CStringW position;
        // Two numbers for one row: the tag counts from 0, as the array does, while the caption
        // that NameControls reads out counts from 1. The first field has tag "0" and caption "1".
        position.Format(u"%d", int(i));
        m_lsFieldInfo.push_back(std::make_unique<CIdentityFieldInfo>(field, position, this));
        CIdentityFieldInfo* info = m_lsFieldInfo.back().get();
        info->m_sCaption.Format(u"%d", int(i) + 1);
        auto makeEdit = [](const CStringW& text) {
            auto* edit = new CZotUIEdit();
            edit->Text(text);
            edit->SetClass("DocumentFieldEditable");
            edit->Multiline(true);
            edit->TabMovesFocus(true);
            edit->WordWrap(true);
            edit->MinHeight(30);
            edit->PreferredHeight(100);
            edit->AutoVScrollBar(true);
            return edit;
        };
        CZotUIEdit* name = makeEdit(field->m_Format.m_Caption.GetStringRepresentation());
        CZotUIEdit* value = makeEdit(m_Identity.m_FieldSet.GetCustomFieldValue(i));
        CZotUIEdit* others = makeEdit(GetCustomFieldOtherMatches(field));
        // The name edit has no undo tag: it is registered by hand.
        info->m_lsCtrl.push_back(std::make_unique<CFieldCtrl>(info, name, -1));
        CFieldCtrl* nameCtrl = info->m_lsCtrl.back().get();
        name->OnKeyboardEventHandler(new CZot1ArgEventHandlerT<CFieldCtrl, CZotUIEvent*>(nameCtrl, &CFieldCtrl::OnKeyboardEvent));
        name->OnChangeHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(nameCtrl, &CFieldCtrl::OnEditChange));
        name->OnFocusHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(nameCtrl, &CFieldCtrl::OnEditFocus));
        for (CZotUIEdit* edit : {value, others}) {
            edit->NeedUpdateAfterChange(true);
            CFieldCtrl* control = info->AddFieldCtrl(edit, -1);
            // Set after AddFieldCtrl because the handler is bound to the control that call
            // returns. These two edits report changes to OnAutoUpdate, whereas the name edit
            // reports to OnEditChange.
            edit->OnChangeHandler(new CZotSimpleEventHandlerT<CFieldCtrl>(control, &CFieldCtrl::OnAutoUpdate));
        }
        for (CZotUIEdit* edit : {name, value, others})
            b.Add(edit).CenterVert().FlexyWidth();
        b.AddFlexySpace().Width(9).EndRow();
        // Gives one copied line for each field, name : value : other matches. The separators stay
        // even where an edit is empty, so the parts keep their places.
        content->AddControl(name);
        content->AddString(u" : ");
        content->AddControl(value);
        content->AddString(u" : ");
        content->AddControl(others);
        content->AddString(u"\r\n");
    }
    b.AddFlexySpace().Height(9).EndRow();
    b.EndLayout();
    return scroll;
}
