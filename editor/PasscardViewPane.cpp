#include "PasscardViewPane.h"

#include "EditorFrame.h"
#include "MacClipboard.h"
#include "QVFieldDialogs.h"
#include "QvPrompts.h"
#include "QvUrlParts.h"
#include "ui/Control.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

enum : unsigned
{
    IDS_RenameField_NotSelected = 1032,
    IDS_RenameField_Service = 1033,
    IDS_RenameField_Note = 1031,
    IDS_DeleteField_NotSelected = 1020,
    IDS_DeleteField_Service = 1034,
    IDS_DeleteField_Confirm = 1019,
    IDS_IgnoreField_NotSelected = 1052,
    IDS_IgnoreField_Error = 1053,
    IDS_LoginTip_Default = 1082,
    IDS_HiddenFields_Text = 1026,
    IDS_HiddenFields_Link = 1027,
    IDS_ShowPassword_Tip = 1042,
    IDS_EditValues_Tip = 1061,
    IDS_CopyPasscard_Tip = 1070,
    IDS_Protected_Tip = 311,
    IDS_MatchUrl = 1096,
    IDS_GotoUrl = 1097,
    IDS_AddLoginTip_Tip = 1055,
    IDS_LoginTip_Name = 1080,
    IDS_ExcludeMultistep_Failed = 28207,
    IDS_Login_TypeName = 17,
    IDS_Note_Name = 1071,
    IDS_Kind_Html = 538,
    IDS_Kind_Windows = 541,
    IDS_Kind_Bookmark = 542,
    IDS_Kind_BasicAuth = 547,
    IDS_Kind_Safenote = 551,
    IDS_Status_Default = 1043,
    IDS_Status_NonDefault = 1044,
    IDS_Status_Insert = 816,
    IDS_Status_Overwrite = 817,
};

constexpr const char16_t* kIgnoredValue = u"$AnyValueHere$";
constexpr int kShowPasswordImage = 1045;

bool IsNoteRowId(const CStringW& id)
{
    CStringW name;
    int index = 0;
    return ParseFieldId(id, name, index) && IsNoteFieldName(name);
}

} // namespace

// ---- rows ---------------------------------------------------------------------------------

CZotUIEdit* CQvPasscardViewPane::CFieldInfo::CreateEdit(bool visible, bool editable, const CStringW& value)
{
    auto* edit = new CZotUIEdit();
    const auto edited = m_pPane->m_EditedValues.find(m_sId);
    edit->SetText(edited != m_pPane->m_EditedValues.end() ? edited->second : value);
    edit->MinWidth(50);
    edit->SetClass(editable ? "DocumentFieldEditable" : "DocumentField");
    edit->ReadOnly(!editable);
    edit->SetVisible(visible);
    edit->OnFocusHandler(new CZotSimpleEventHandlerT<CFieldInfo>(this, &CFieldInfo::OnSetFocus));
    edit->OnChangeHandler(new CZotSimpleEventHandlerT<CFieldInfo>(this, &CFieldInfo::OnChange));
    edit->OnMouseEventHandler(new CZot1ArgEventHandlerT<CFieldInfo, CZotUIEvent*>(this, &CFieldInfo::OnMouseEvent));
    edit->OnKeyboardEventHandler(
        new CZot1ArgEventHandlerT<CFieldInfo, CZotUIEvent*>(this, &CFieldInfo::OnKeyboardEvent));
    m_pEdit = edit;
    return edit;
}

CStringW CQvPasscardViewPane::CFieldInfo::GetText()
{
    return m_pEdit ? m_pEdit->GetText() : CStringW();
}

void CQvPasscardViewPane::CFieldInfo::RememberSelection()
{
    if (m_pEdit)
        m_pEdit->GetSelection(m_nSelStart, m_nSelEnd);
}

bool CQvPasscardViewPane::CFieldInfo::OnSetFocus()
{
    m_pPane->m_sCurrentRow = m_sId;
    RememberSelection();
    m_pPane->UpdateFieldManagementCommands(this);
    return false;
}

bool CQvPasscardViewPane::CFieldInfo::OnChange()
{
    CQvPasscardViewPane& pane = *m_pPane;
    CStringW text = GetText();
    CStringW value;
    const bool hasValue = pane.GetFieldValue(m_sId, value);
    if ((m_sId == u"GOTOURL$" || m_sId == u"MATCHURL$") && !pane.m_Passcard.IsNewWin32()) {
        // Blanks around an address are no change of it.
        text.Trim();
        value.Trim();
    }
    if ((hasValue || m_sId == MakeFieldId(u"Note$", 0)) && text != value && !pane.m_bInUndo) {
        pane.RegisterUndoSnapshot(CZotUIUndoTag(m_sId));
        pane.m_EditedValues[m_sId] = text;
        pane.SetModified(true);
    }
    RememberSelection();
    g_Settings.ResetInactivityTimer();
    pane.UpdateFieldManagementCommands(this);
    return false;
}

bool CQvPasscardViewPane::CFieldInfo::OnMouseEvent(CZotUIEvent* event)
{
    if (!event)
        return false;
    if (event->m_nKind == 4 && event->m_nButton == 1)
        RememberSelection();
    if (event->m_nKind == 5) {
        // Only a password shown as stars keeps its value from a drag; one shown as text drags as the caption does.
        if (g_Settings.GetEditorPwdFieldsRequireMP() && m_pEdit && m_pEdit->GetEditMode() == CZotUIEdit::modePassword)
            return false;
        int start = 0, end = 0;
        if (m_pEdit)
            m_pEdit->GetSelection(start, end);
        if (end > start)
            return true;
        return m_pPane->m_DND.OnMouseEvent(event);
    }
    return false;
}

bool CQvPasscardViewPane::CFieldInfo::OnKeyboardEvent(CZotUIEvent*)
{
    RememberSelection();
    return false;
}

void CQvPasscardViewPane::CPasscardFieldInfo::UpdateLayout()
{
    if (m_bMultiline) {
        m_pPane->UpdateEditorClient();
        m_pPane->NameControls();
    }
}

CZotUIEdit* CQvPasscardViewPane::CPasscardFieldInfo::CreateEdit(bool visible, bool editable, bool protectedText,
                                                                const CStringW& value)
{
    CZotUIEdit* edit = CFieldInfo::CreateEdit(visible, editable, value);
    if (protectedText)
        edit->Protected(true);
    if (m_bMultiline) {
        edit->OnChangeHandler(
            new CZotSimpleEventHandlerT<CPasscardFieldInfo>(this, &CPasscardFieldInfo::OnMultilineChange));
        edit->Multiline(true);
        // A value of one line that may wrap is left with Tab like a field;
        // only notes and scripts keep their tabs (left with Control+Tab).
        edit->TabMovesFocus(!m_bLongText);
        edit->WordWrap(!QvIsStringTooHeavyForWordWrap(edit->GetText()));
        edit->PreferredHeight(100);
        edit->AutoVScrollBar(true);
        edit->NeedUpdateAfterChange(true);
    } else {
        edit->Multiline(false);
        edit->WordWrap(false);
    }
    return edit;
}

bool CQvPasscardViewPane::CPasscardFieldInfo::OnMultilineChange()
{
    UpdateLayout();
    return false;
}

bool CQvPasscardViewPane::CPasscardFieldInfo::OnCaptionClick()
{
    if (g_Settings.GetEditorPwdFieldsRequireMP() && m_pEdit && m_pEdit->GetEditMode() == CZotUIEdit::modePassword)
        return true;
    QvCopyTextToClipboard(m_pPane->GetEditorHWND(), GetText(), 0, 0);
    return true;
}

bool CQvPasscardViewPane::CPasscardFieldInfo::OnCaptionMouse(CZotUIEvent* event)
{
    if (!event || event->m_nKind != 5)
        return false;
    if (g_Settings.GetEditorPwdFieldsRequireMP() && m_pEdit && m_pEdit->GetEditMode() == CZotUIEdit::modePassword)
        return false;
    return !GetText().IsEmpty();
}

bool CQvPasscardViewPane::CPasscardFieldInfo::OnPasswordAsStars()
{
    m_pPane->ActivatePane();
    return m_pPane->OnPasswordAsStars();
}

bool QvIsStringTooHeavyForWordWrap(const CStringW& text)
{
    if (text.GetLength() > 10000)
        return true;
    int wide = 0;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= 0x3000 && text[i] <= 0xDFFF)
            ++wide;
    return wide > 256;
}

// ---- fields layout ----------------------------------------------------------------------

CQvPasscardViewPane::CFieldsLayout::CSplit CQvPasscardViewPane::CFieldsLayout::Split(int available, int tableMin,
                                                                                   int tablePref, int notePref,
                                                                                   bool tableVisible)
{
    CSplit split;
    if (!tableVisible)
        tableMin = tablePref = 0;
    if (available - tableMin < notePref) {
        split.table = tableMin;
        split.note = available - tableMin;
        split.separatorShown = tableVisible && tablePref >= tableMin;
    } else {
        split.note = notePref;
        split.table = available - notePref;
        split.separatorShown = available - tablePref <= notePref && tableVisible && tablePref >= tableMin;
    }
    return split;
}

bool CQvPasscardViewPane::CFieldsLayout::GetPreferredSize(IZotUIContainer* container, ZotSize& size)
{
    size = ZotSize();
    for (int i = 0; i < container->GetCount(); ++i) {
        ZotSize child;
        container->GetItem(i)->GetPreferredSize(child);
        size.SetWidth(std::max(size.Width(), child.Width()));
        size.AddHeight(child.Height());
    }
    return true;
}

ZotSize CQvPasscardViewPane::CFieldsLayout::GetMinSize(IZotUIContainer* container)
{
    ZotSize size;
    for (int i = 0; i < container->GetCount(); ++i) {
        const ZotSize child = container->GetItem(i)->GetMinSize();
        size.SetWidth(std::max(size.Width(), child.Width()));
        size.AddHeight(child.Height());
    }
    return size;
}

bool CQvPasscardViewPane::CFieldsLayout::AdjustSize(IZotUIContainer* container, ZotSize& size)
{
    const ZotSize min = GetMinSize(container);
    if (size.Width() < min.Width() || size.Height() < min.Height()) {
        size = min;
        return true;
    }
    return false;
}

void CQvPasscardViewPane::CFieldsLayout::UpdateLayout(IZotUIContainer* container, const ZotRect& rect, bool show,
                                                      bool)
{
    ZOTASSERT(container->GetCount() == 4);
    if (container->GetCount() != 4)
        return;
    IZotUIElement* table = container->GetItem(0);
    IZotUIElement* separator = container->GetItem(1);
    IZotUIElement* caption = container->GetItem(2);
    IZotUIElement* note = container->GetItem(3);
    const int width = rect.Width();
    auto adjustedHeight = [width](IZotUIElement* e) {
        ZotSize size;
        e->GetPreferredSize(size);
        size.SetWidth(width);
        e->AdjustSize(size);
        return size.Height();
    };
    const bool tableVisible = table->IsVisible();
    const int separatorHeight = tableVisible ? adjustedHeight(separator) : 0;
    const int captionHeight = adjustedHeight(caption);
    ZotSize tablePref;
    table->GetPreferredSize(tablePref);
    const CSplit split = Split(rect.Height() - separatorHeight - captionHeight, table->GetMinSize().Height(),
                               tablePref.Height(), adjustedHeight(note), tableVisible);
    int y = rect.Top();
    auto place = [&](IZotUIElement* e, int height, bool visible) {
        e->UpdateLayout(ZotRect(rect.Left(), y, rect.Right(), y + height), show && visible);
        y += height;
    };
    place(table, split.table, tableVisible);
    place(separator, separatorHeight, split.separatorShown);
    place(caption, captionHeight, true);
    place(note, split.note, true);
}

// ---- the pane -----------------------------------------------------------------------------

CQvPasscardViewPane::CQvPasscardViewPane(CEditor* editor) : CQvPasscardViewPaneBase(editor)
{
    InitCommands();
}

CQvPasscardViewPane::~CQvPasscardViewPane()
{
    DetachView();
}

void CQvPasscardViewPane::InitCommands()
{
    m_nDefaultActivation = kMenuActivation;
    m_nDefaultDeactivation = kMenuDeactivation;
    using Handler = void (CQvPasscardViewPane::*)();
    auto add = [this](int id, int text, int tip, Handler handler) -> CUICommand& {
        CUICommand& entry = UIAddCommand(id);
        entry.m_nTextID = text;
        entry.m_nTipTextID = tip;
        entry.m_nActivation = m_nDefaultActivation;
        entry.m_nDeactivation = m_nDefaultDeactivation;
        entry.m_nParent = m_nCurrentPopup;
        if (handler)
            entry.OnCommand(this, handler);
        return entry;
    };
    auto addRun = [&](int id, int text) {
        add(id, text, -1, nullptr).OnCommandRange(static_cast<CQvPasscardViewPaneBase*>(this),
                                                  &CQvPasscardViewPaneBase::OnWindowCommand);
    };
    auto protectedCmd = [&] { add(ID_Protected, 310, 311, &CQvPasscardViewPane::OnProtectedCmd); };
    auto defaultCmd = [&] { add(ID_SetDefault, 1017, 1018, &CQvPasscardViewPane::OnToggleDefaultPasscard); };
    auto rowCommands = [&] {
        add(ID_AddField, 1013, 1014, &CQvPasscardViewPane::OnAddField);
        add(ID_RenameField, 1028, 1029, &CQvPasscardViewPane::OnRenameField);
        add(ID_DeleteField, 1021, 1022, &CQvPasscardViewPane::OnDeleteField);
        add(ID_IgnoreField, 1048, 1049, &CQvPasscardViewPane::OnIgnoreField);
        add(ID_UnignoreField, 1050, 1051, &CQvPasscardViewPane::OnUnignoreField);
    };
    auto tipCommands = [&] {
        // The tip of Add Login Tip names the tip field, so it is made when asked.
        add(ID_AddLoginTip, 1054, -1, &CQvPasscardViewPane::OnAddLoginTipCmd)
            .OnEvent(this, &CQvPasscardViewPane::OnAddLoginTipEvent);
        add(ID_RemoveLoginTip, 1056, 1057, &CQvPasscardViewPane::OnRemoveLoginTipCmd);
    };

    // The pop-ups only carry the pane's part of the window's menus; the window keeps their state.
    UIBeginPopupMenu(ID_MenuEdit, -1, 0, 0);
    add(ID_Undo, 108, 109, &CQvPasscardViewPane::OnUndoCmd);
    add(ID_Redo, 110, 111, &CQvPasscardViewPane::OnRedoCmd);
    UIAddSeparator();
    protectedCmd();
    defaultCmd();
    UIBeginPopupMenu(ID_TypeMenu, 537, m_nDefaultActivation, m_nDefaultDeactivation);
    // The type entries show the item's kind; choosing one changes nothing.
    add(ID_TypeLogin, 539, 540, nullptr);
    add(ID_TypeBookmark, 543, 544, nullptr);
    add(ID_TypeQuery, 556, -1, nullptr);
    add(ID_TypeBlocking, 549, 550, nullptr);
    UIEndPopupMenu();
    add(ID_DualPassword, 319, 320, &CQvPasscardViewPane::OnDualPasswordCmd);
    UIAddSeparator();
    add(ID_ExcludeFromMultistep, 1065, 1066, &CQvPasscardViewPane::OnExcludeFromMultistepLogin);
    UIAddSeparator();
    UIBeginPopupMenu(ID_FieldsMenu, 1102, m_nDefaultActivation, m_nDefaultDeactivation);
    rowCommands();
    UIAddSeparator();
    tipCommands();
    UIEndPopupMenu();
    UIEndPopupMenu();

    UIBeginPopupMenu(ID_MenuView, -1, 0, 0);
    add(ID_EditValues, 1058, 1061, &CQvPasscardViewPane::OnToggleEditValuesCmd);
    add(ID_PasswordsAsStars, 1040, 1041, &CQvPasscardViewPane::OnToggleStarsCmd);
    add(ID_Details, 1035, 1037, &CQvPasscardViewPane::OnDetailsCmd);
    UIAddSeparator();
    UIEndPopupMenu();

    UIBeginPopupMenu(ID_MenuAction, -1, 0, 0);
    addRun(ID_Login, 122);
    addRun(ID_GoFill, 128);
    addRun(ID_GoTo, 131);
    // The toolbar's run commands have keys of their own, so the keyboard
    // reaches each without the toolbar; no other key of the window takes them.
    UIGetCommandByID(ID_Login)->m_cKey = 'g';
    UIGetCommandByID(ID_GoFill)->m_cKey = 'G';
    UIGetCommandByID(ID_GoTo)->m_cKey = 'o';
    UIAddSeparator();
    protectedCmd();
    defaultCmd();
    UIAddSeparator();
    rowCommands();
    UIAddSeparator();
    tipCommands();
    UIAddSeparator();
    UIEndPopupMenu();

    add(ID_ConvertToBookmark, -1, -1, &CQvPasscardViewPane::OnConvertCurrentToBookmark);

    m_bRunCommands = true;
}

bool CQvPasscardViewPane::OnAddLoginTipEvent(CZotUICommandEvent& event)
{
    if (event.m_eEvent != CZotUICommandEvent::eventGetTipText || !event.m_pText)
        return false;
    *event.m_pText = CLocalizedString(IDS_AddLoginTip_Tip, CLocalizedString(IDS_LoginTip_Name));
    return true;
}

bool CQvPasscardViewPane::GetViewFlag(EnFlag flag) const
{
    const auto it = m_Flags.find(flag);
    return it != m_Flags.end() && it->second;
}

void CQvPasscardViewPane::ReadFlags()
{
    if (!m_pEditor)
        return;
    m_Flags[enFlag_Details] = m_pEditor->GetFlag(ID_Details);
    m_Flags[enFlag_Stars] = m_pEditor->GetFlag(ID_PasswordsAsStars);
    m_Flags[enFlag_EditValues] = m_pEditor->GetFlag(ID_EditValues);
}

bool CQvPasscardViewPane::SetViewFlag(int id, bool value)
{
    if (!m_pEditor || m_pEditor->GetFlag(id) == value)
        return false;
    m_pEditor->SetFlag(id, value);
    return true;
}

void CQvPasscardViewPane::Update(CQvView* sender, int hint, void*)
{
    if (hint == 0)
        hint = 102;
    if (hint == 1 || (sender == this && (hint & (4 | 8 | 32 | 64)) == 0))
        return;
    if (hint & 32) {
        const std::map<int, bool> before = m_Flags;
        ReadFlags();
        auto changed = [&](int key) {
            const auto it = before.find(key);
            return it == before.end() || it->second != m_Flags[key];
        };
        if (hint == 102 || changed(enFlag_EditValues) || changed(enFlag_Stars) || (hint & 4) || !m_pRoot)
            UpdateView();
        else if (changed(enFlag_Details) || (hint & 8))
            UpdateViewRepresentation();
    } else if (hint & 4)
        UpdateView();
    if ((hint & 2) && m_pRoot)
        m_pRoot->UpdateTextId();
}

void CQvPasscardViewPane::Show()
{
    CQvPasscardViewPaneBase::Show();
}

void CQvPasscardViewPane::DetachView()
{
    if (m_pRoot) {
        m_pRoot->SetVisible(false);
        if (m_pContentTable)
            m_pContentTable->RemoveElement(m_pRoot);
        UpdateEditorClient();
    }
    m_pRoot = nullptr;
    m_sCurrentRow.Empty();
    m_pFieldsTable = nullptr;
    m_pEditValuesButton = nullptr;
    m_pCopyButton = nullptr;
    m_pHiddenStrip = m_pHiddenLabel = m_pHiddenLink = m_pSeparator = nullptr;
    m_pProtectButton = nullptr;
    m_DND.Empty();
    m_FieldRows.clear();
    m_UrlRows.clear();
}

void CQvPasscardViewPane::UpdateView()
{
    DetachView();
    if (!m_pContentTable || !IsOpenForEditing())
        return;
    const bool bookmark = m_Passcard.m_sMatchURL == u"{Bookmark}" && m_Passcard.m_lFields.GetCount() == 1 &&
                          IsNoteFieldName(m_Passcard.m_lFields.GetHead().m_sName);
    IZotUIElement* root = bookmark ? CreateBookmarkLayout() : CreatePasscardLayout();
    m_pRoot = root;
    m_pContentTable->Builder().Add(root).Flexy().EndRow().EndLayout();
    m_DND.SetWindow(GetEditorHWND());
    UpdateEditorClient();
    if (!bookmark)
        UpdateViewRepresentation();
    else
        NameControls();
}

void CQvPasscardViewPane::NameControls()
{
    const bool bookmark = m_UrlRows.empty() && m_FieldRows.size() == 1;
    for (const auto& row : m_FieldRows) {
        // A bookmark's only row is its note, shown without a caption.
        NameForScreenReaders(row->m_pEdit, bookmark ? CStringW(CLocalizedString(IDS_Note_Name)) : row->m_sDisplayName);
        NameForScreenReaders(row->m_pStarsButton, CLocalizedString(IDS_ShowPassword_Tip));
    }
    for (const auto& row : m_UrlRows)
        NameForScreenReaders(row->m_pEdit, row->m_sDisplayName);
    if (m_pEditValuesButton)
        NameForScreenReaders(m_pEditValuesButton->GetButton(), CLocalizedString(IDS_EditValues_Tip));
    if (m_pCopyButton)
        NameForScreenReaders(m_pCopyButton->GetButton(), CLocalizedString(IDS_CopyPasscard_Tip));
    NameForScreenReaders(m_pProtectButton, CLocalizedString(IDS_Protected_Tip, CLocalizedString(IDS_Login_TypeName)));
}

void CQvPasscardViewPane::UpdateViewRepresentation()
{
    m_DND.Empty();
    const bool details = GetViewFlag(enFlag_Details);
    const bool editing = details || GetViewFlag(enFlag_EditValues);
    bool anyHiddenEmpty = false;
    bool anyVisible = false;
    for (const auto& row : m_FieldRows) {
        bool hiddenEmpty = false;
        const bool note = IsNoteRowId(row->m_sId) && row.get() == m_FieldRows.back().get();
        const bool visible = note || row->m_sId == u"Prompt$" ||
                             ShouldFieldBeVisible(*row, row->GetText(), details, &hiddenEmpty);
        anyHiddenEmpty = anyHiddenEmpty || hiddenEmpty;
        if (visible != row->m_bVisible) {
            row->m_bVisible = visible;
            if (row->m_pCaptionTarget)
                row->m_pCaptionTarget->SetVisible(visible);
            if (row->m_pRowTarget)
                row->m_pRowTarget->SetVisible(visible);
        }
        if (!note && visible)
            anyVisible = true;
        if (row->m_pCaption && !row->m_sTechnicalName.IsEmpty())
            row->m_pCaption->SetText(details ? row->m_sTechnicalName : row->m_sDisplayName);
        if (visible)
            AddFieldToDND(row.get());
    }
    if (m_pFieldsTable)
        m_pFieldsTable->SetVisible(anyVisible);
    for (const auto& row : m_UrlRows) {
        const bool present = row->m_sId == u"PRESENTURL$";
        const bool visible = editing != present;
        row->m_bVisible = visible;
        if (row->m_pCaptionTarget)
            row->m_pCaptionTarget->SetVisible(visible);
        if (row->m_pRowTarget)
            row->m_pRowTarget->SetVisible(visible);
        if (present && !editing && row->m_pEdit)
            row->m_pEdit->SetText(GetPresentationUrl());
        if (visible && !present)
            AddFieldToDND(row.get());
    }
    const bool strip = anyHiddenEmpty && !details;
    for (IZotUIElement* e : {(IZotUIElement*)m_pHiddenStrip, (IZotUIElement*)m_pHiddenLabel, (IZotUIElement*)m_pHiddenLink})
        if (e)
            e->SetVisible(strip);
    UpdateEditorClient();
    NameControls();
}

void CQvPasscardViewPane::AddFieldToDND(CFieldInfo* row)
{
    if (!row->m_pEdit)
        return;
    // The policy that keeps a hidden password from being shown or dragged
    // keeps it out of the login's text too: that text is what the title's
    // drag and the copy button give away.
    if (g_Settings.GetEditorPwdFieldsRequireMP() && row->m_pEdit->GetEditMode() == CZotUIEdit::modePassword)
        return;
    const CStringW caption = row->m_sTechnicalName.IsEmpty() || !GetViewFlag(enFlag_Details)
                                 ? row->m_sDisplayName
                                 : row->m_sTechnicalName;
    if (!caption.IsEmpty())
        m_DND.AddString(caption + u" : ");
    m_DND.AddControl(row->m_pEdit);
    m_DND.AddString(u"\r\n");
}

CZotUIStatic* CQvPasscardViewPane::CreateCaption(CFieldInfo* row, bool visible, bool details)
{
    auto* caption = new CZotUIStatic(details && !row->m_sTechnicalName.IsEmpty() ? row->m_sTechnicalName
                                                                                  : row->m_sDisplayName);
    caption->SetVisible(visible);
    caption->Padding(0, 0, 0, 2);
    caption->SetClass("DocumentFieldCaption");
    caption->SetCursor(CZotUIImage::CursorHand());
    row->m_pCaption = caption;
    return caption;
}

void CQvPasscardViewPane::AddField(CZotUITablePane* table, CPasscardFieldInfo* row, const CStringW& value,
                                   bool visible, bool editable, bool protectedText)
{
    CZotUIStatic* caption = CreateCaption(row, visible, GetViewFlag(enFlag_Details));
    caption->OnClick(row, &CPasscardFieldInfo::OnCaptionClick);
    caption->OnMouseEventHandler(
        new CZot1ArgEventHandlerT<CPasscardFieldInfo, CZotUIEvent*>(row, &CPasscardFieldInfo::OnCaptionMouse));
    auto* container = new CZotUITablePane();
    container->SetVisible(visible);
    container->SetProperty(ZotUIStyle_ColumnGap, 5);
    CZotUIEdit* edit = row->CreateEdit(true, editable, protectedText, value);
    container->Builder().Add(edit).FlexyWidth().CenterVert();
    if (row->m_bPassword) {
        auto* stars = new CZotUIImageButton(kShowPasswordImage, kShowPasswordImage, ZotSize(16, 16));
        stars->Tooltip(CLocalizedString(IDS_ShowPassword_Tip));
        stars->SetCheck(protectedText);
        stars->OnClick(row, &CPasscardFieldInfo::OnPasswordAsStars);
        row->m_pStarsButton = stars;
        container->Builder().Add(stars).Size(24, 24).CenterVert();
    }
    container->Builder().EndRow().EndLayout();
    table->Builder().Add(caption).AlignRight().CenterVert().Add(container).FlexyWidth().EndRow();
    row->m_bVisible = visible;
    row->m_pCaptionTarget = caption;
    row->m_pRowTarget = container;
}

IZotUIElement* CQvPasscardViewPane::CreateTitlePane()
{
    auto* pane = new CZotUITablePane();
    pane->SetProperty(ZotUIStyle_ColumnGap, 8);
    pane->SetProperty(ZotUIStyle_RowGap, 4);
    const bool bookmark = m_Passcard.m_sMatchURL == u"{Bookmark}";
    auto* icon = new CZotUIPicture();
    CZotUIImage* site = nullptr;
    if (m_pEditor && m_pEditor->Images().GetSiteIconImage(m_Passcard.GetName(), site) && site)
        icon->SetSharedImage(site);
    else
        icon->SetResourceId(bookmark ? 63012 : 63011);
    auto* name = new CZotUIStatic(m_Passcard.GetName().GetItemName());
    name->SetClass("DocumentHeaderTitleName");
    m_DND.AttachDNDHandler(*icon, true, true);
    m_DND.AttachDNDHandler(*name, true, true);
    m_DND.AddDraggableElement(pane);
    pane->Builder().Add(icon).Size(16, 16).CenterVert().Add(name).FlexyWidth().CenterVert().EndRow().EndLayout();
    return pane;
}

IZotUIElement* CQvPasscardViewPane::CreateButtonPane()
{
    auto* pane = new CZotUITablePane();
    pane->SetProperty(ZotUIStyle_ColumnGap, 3);
    auto* editImage = new CZotUIPicture();
    editImage->SetResourceId(1225);
    auto* edit = new CZotUIButtonFrame(editImage);
    edit->Tooltip(CLocalizedString(IDS_EditValues_Tip));
    edit->OnClick(this, &CQvPasscardViewPane::OnEditValues);
    edit->Checked(GetViewFlag(enFlag_EditValues));
    auto* copyImage = new CZotUIPicture();
    copyImage->SetResourceId(1223);
    auto* copy = new CZotUIButtonFrame(copyImage);
    copy->Tooltip(CLocalizedString(IDS_CopyPasscard_Tip));
    copy->OnClick(this, &CQvPasscardViewPane::OnCopyText);
    auto* protect = new CZotUIImageButton(62005, 62004, ZotSize(16, 16));
    protect->Tooltip(CLocalizedString(IDS_Protected_Tip, CLocalizedString(IDS_Login_TypeName)));
    protect->SetCheck(m_Passcard.m_bEncrypted != 0);
    protect->OnClick(static_cast<CQvPasscardViewPaneBase*>(this), &CQvPasscardViewPaneBase::OnClickProtected);
    m_pProtectButton = protect;
    m_pEditValuesButton = edit;
    m_pCopyButton = copy;
    pane->Builder()
        .Add(edit).Size(24, 24).Center()
        .Add(copy).Size(24, 24).Center()
        .Add(protect).Size(24, 24).Center()
        .EndRow().EndLayout();
    return pane;
}

IZotUIElement* CQvPasscardViewPane::CreateUrlPane()
{
    auto* pane = new CZotUITablePane();
    if (!IsGotoUrlShouldBeVisible() && !IsMatchUrlShouldBeVisible())
        return pane;
    pane->Padding(0, 5, 0, 5);
    pane->SetProperty(ZotUIStyle_ColumnGap, 8);
    pane->SetProperty(ZotUIStyle_RowGap, 4);
    const bool editing = GetViewFlag(enFlag_Details) || GetViewFlag(enFlag_EditValues);
    auto present = std::make_unique<CFieldInfo>(this, CPasscardFieldPresentation(u"PRESENTURL$"));
    CZotUIEdit* presentEdit = present->CreateEdit(!editing, false, GetPresentationUrl());
    present->m_pRowTarget = presentEdit;
    pane->Builder().SkipColumns(1).Add(presentEdit).LeftPadding(20).FlexyWidth().EndRow();
    m_UrlRows.push_back(std::move(present));
    auto addRow = [&](const char16_t* id, unsigned textId, const CStringW& value) {
        CPasscardFieldPresentation presentation(id);
        presentation.m_sDisplayName = CLocalizedString(textId);
        auto row = std::make_unique<CFieldInfo>(this, presentation);
        CZotUIStatic* caption = CreateCaption(row.get(), editing, false);
        CZotUIEdit* edit = row->CreateEdit(editing, true, value);
        row->m_pCaptionTarget = caption;
        row->m_pRowTarget = edit;
        pane->Builder().Add(caption).AlignRight().CenterVert().Add(edit).FlexyWidth().EndRow();
        m_UrlRows.push_back(std::move(row));
    };
    if (IsGotoUrlShouldBeVisible())
        addRow(u"GOTOURL$", IDS_GotoUrl, m_Passcard.m_sGotoURL);
    if (IsMatchUrlShouldBeVisible())
        addRow(u"MATCHURL$", IDS_MatchUrl, m_Passcard.m_sMatchURL);
    pane->Builder().EndLayout();
    return pane;
}

IZotUIElement* CQvPasscardViewPane::CreatePasscardLayout()
{
    CPasscardFieldPresentationMap map;
    GetPasscardFieldsPresentation(m_Passcard.GetName(), m_Passcard, map, true);
    const bool details = GetViewFlag(enFlag_Details);
    const bool editable = GetViewFlag(enFlag_EditValues);
    const bool stars = GetViewFlag(enFlag_Stars);

    auto* table = new CZotUITablePane();
    table->Scroll();
    table->MinHeight(100);
    table->Padding(0, 4, 0, 4);
    table->SetProperty(ZotUIStyle_ColumnGap, 8);
    table->SetProperty(ZotUIStyle_RowGap, 4);
    table->SetVisible(false);
    m_pFieldsTable = table;

    const CPasscard::CField* noteField = nullptr;
    bool anyVisible = false;
    for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = m_Passcard.m_lFields.GetNext(pos);
        if (!noteField && IsNoteFieldName(field.m_sName)) {
            noteField = &field;
            continue;
        }
        const auto it = map.find(MakeFieldId(field));
        if (it == map.end())
            continue;
        auto row = std::make_unique<CPasscardFieldInfo>(this, it->second);
        CStringW value = field.m_sValue;
        const auto edited = m_EditedValues.find(row->m_sId);
        const bool visible =
            ShouldFieldBeVisible(*row, edited != m_EditedValues.end() ? edited->second : value, details);
        anyVisible = anyVisible || visible;
        AddField(table, row.get(), value, visible, editable, row->m_bPassword && stars);
        m_FieldRows.push_back(std::move(row));
    }
    const auto prompt = map.find(u"Prompt$");
    if (prompt != map.end()) {
        auto row = std::make_unique<CPasscardFieldInfo>(this, prompt->second);
        AddField(table, row.get(), m_Passcard.m_sPrompt, true, true, false);
        anyVisible = true;
        m_FieldRows.push_back(std::move(row));
    }
    table->Builder().EndLayout();
    table->SetVisible(anyVisible);

    // The note below the rows.
    const CStringW noteId = noteField ? MakeFieldId(*noteField) : MakeFieldId(u"Note$", 0);
    const auto notePresentation = map.find(noteId);
    auto note = std::make_unique<CPasscardFieldInfo>(
        this, notePresentation != map.end() ? notePresentation->second : CPasscardFieldPresentation(noteId));
    CZotUIStatic* noteCaption = CreateCaption(note.get(), true, false);
    noteCaption->Padding(0, 6, 0, 6);
    CZotUIEdit* noteEdit = note->CFieldInfo::CreateEdit(true, true, noteField ? noteField->m_sValue : CStringW());
    noteEdit->Multiline(true);
    noteEdit->WordWrap(!QvIsStringTooHeavyForWordWrap(noteEdit->GetText()));
    noteEdit->Padding(0, 0, 0, 10);
    noteEdit->PreferredHeight(300);
    noteEdit->AutoVScrollBar(true);
    noteEdit->SelectAllOnFocus(false);
    note->m_pCaptionTarget = noteCaption;
    note->m_pRowTarget = noteEdit;

    auto* separator = new CZotUIPicture();
    separator->SetSharedImage(m_pImageSeparator);
    m_pSeparator = separator;
    auto* fields = new CZotUIPane(nullptr, nullptr, &m_FieldsLayout);
    fields->AddElement(table);
    fields->AddElement(separator);
    fields->AddElement(noteCaption);
    fields->AddElement(noteEdit);
    m_FieldRows.push_back(std::move(note));

    auto* headerRow = new CZotUITablePane();
    headerRow->SetClass("DocumentHeader");
    headerRow->Padding(9);
    headerRow->SetProperty(ZotUIStyle_ColumnGap, 4);
    headerRow->Builder().Add(CreateTitlePane()).FlexyWidth().Add(CreateButtonPane()).CenterVert().EndRow().EndLayout();
    // The dark band holds the white title only; the address rows below it
    // keep their dark texts on the light ground they are readable on.
    auto* urls = new CZotUITablePane();
    urls->SetClass("DocumentContent");
    urls->Padding(9, 0, 9, 0);
    urls->Builder().Add(CreateUrlPane()).FlexyWidth().EndRow().EndLayout();
    auto* header = new CZotUITablePane();
    header->SetProperty(ZotUIStyle_RowGap, 0);
    header->Builder().Add(headerRow).FlexyWidth().EndRow().Add(urls).FlexyWidth().EndRow().EndLayout();

    auto* content = new CZotUITablePane();
    content->SetClass("DocumentContent");
    content->Padding(9);
    content->SetProperty(ZotUIStyle_RowGap, 4);
    content->Builder().Add(fields).Flexy().EndRow().EndLayout();

    auto* star = new CZotUIStatic(CStringW(u"* ") + CLocalizedString(IDS_HiddenFields_Text));
    auto* link = new CZotUIStatic(CLocalizedString(IDS_HiddenFields_Link));
    link->SetClass("LinkElement");
    link->SetCursor(CZotUIImage::CursorPointingHand());
    link->OnClick(this, &CQvPasscardViewPane::OnShowAllFields);
    auto* strip = new CZotUITablePane();
    strip->SetProperty(ZotUIStyle_ColumnGap, 4);
    strip->Builder().Add(star).FlexyWidth().Add(link).AlignRight().CenterVert().EndRow().EndLayout();
    m_pHiddenStrip = strip;
    m_pHiddenLabel = star;
    m_pHiddenLink = link;

    auto* root = new CZotUITablePane();
    root->SetClass("DocumentBase");
    root->Builder()
        .Add(header).FlexyWidth().EndRow()
        .Add(content).Flexy().EndRow()
        .Add(strip).FlexyWidth().Padding(9, 0, 9, 4).EndRow()
        .EndLayout();
    return root;
}

IZotUIElement* CQvPasscardViewPane::CreateBookmarkLayout()
{
    const CPasscard::CField& field = m_Passcard.m_lFields.GetHead();
    CPasscardFieldPresentation presentation(MakeFieldId(field));
    presentation.m_bAlwaysVisible = true;
    auto row = std::make_unique<CPasscardFieldInfo>(this, presentation);
    CZotUIEdit* edit = row->CFieldInfo::CreateEdit(true, true, field.m_sValue);
    edit->Multiline(true);
    edit->WordWrap(true);
    edit->AutoVScrollBar(true);
    edit->SelectAllOnFocus(false);
    AddFieldToDND(row.get());
    m_FieldRows.push_back(std::move(row));
    auto* header = new CZotUITablePane();
    header->SetClass("DocumentHeader");
    header->Padding(9);
    header->Builder().Add(CreateTitlePane()).FlexyWidth().Add(CreateButtonPane()).CenterVert().EndRow().EndLayout();
    auto* content = new CZotUITablePane();
    content->SetClass("DocumentContent");
    content->Padding(9);
    content->Builder().Add(edit).Flexy().EndRow().EndLayout();
    auto* root = new CZotUITablePane();
    root->SetClass("DocumentBase");
    root->Builder().Add(header).FlexyWidth().EndRow().Add(content).Flexy().EndRow().EndLayout();
    return root;
}

// ---- document -----------------------------------------------------------------------------

bool CQvPasscardViewPane::OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& unused)
{
    m_EditedValues.clear();
    DetachView();
    if (!CQvPasscardViewPaneBase::OnLoad(item, error, passwordNeeded, unused))
        return false;
    if (m_Passcard.m_sMatchURL == u"{Bookmark}" && m_Passcard.m_lFields.IsEmpty())
        m_Passcard.SetNoteText(CStringW());
    return true;
}

void CQvPasscardViewPane::Unload()
{
    m_EditedValues.clear();
    DetachView();
    CQvPasscardViewPaneBase::Unload();
}

bool CQvPasscardViewPane::Store(CStringW& error)
{
    CPasscardFieldValueMap values = m_EditedValues;
    GetSetFieldsValue(m_Passcard, values, true);
    const CStringW noteId = MakeFieldId(u"Note$", 0);
    if (values.count(noteId) && !FindField(noteId)) {
        CPasscard::CField note;
        note.m_sName = u"Note$";
        note.m_sValue = values[noteId];
        m_Passcard.m_lFields.AddHead(note);
    }
    return CQvPasscardViewPaneBase::Store(error);
}

bool CQvPasscardViewPane::GetData(CQvDocumentData** data)
{
    if (!CQvPasscardViewPaneBase::GetData(data))
        return false;
    auto* snapshot = static_cast<CQvPasscardDocData*>(*data);
    CPasscardFieldValueMap values = m_EditedValues;
    GetSetFieldsValue(snapshot->m_Passcard, values, true);
    snapshot->m_sFieldId = m_sCurrentRow;
    return true;
}

bool CQvPasscardViewPane::SetData(CQvDocumentData* data)
{
    if (!data) {
        ZOTASSERT(!"SetData without a snapshot");
        return false;
    }
    auto* snapshot = static_cast<CQvPasscardDocData*>(data);
    // The snapshot holds the values typed until then; what differs from the
    // file is found again when the document is stored.
    static_cast<CPasscard&>(m_Passcard) = snapshot->m_Passcard;
    m_EditedValues.clear();
    m_bInUndo = true;
    Update(nullptr, 4, nullptr);
    m_bInUndo = false;
    if (!snapshot->m_sFieldId.IsEmpty())
        SetFocusToField(snapshot->m_sFieldId, -1, -1);
    if (m_pEditor)
        m_pEditor->OnItemChange(m_DocumentItem);
    return true;
}

// ---- values and rows ----------------------------------------------------------------------

bool CQvPasscardViewPane::GetFieldValue(const CStringW& id, CStringW& value)
{
    const auto it = m_EditedValues.find(id);
    if (it != m_EditedValues.end()) {
        value = it->second;
        return true;
    }
    CPasscardFieldValueMap one{{id, CStringW()}};
    if (GetSetFieldsValue(m_Passcard, one, false) != 1)
        return false;
    value = one[id];
    return true;
}

CStringW CQvPasscardViewPane::GetPresentationUrl()
{
    CStringW address;
    GetFieldValue(u"GOTOURL$", address);
    if (m_Passcard.IsNewWin32())
        return CStringW();
    CUrlParts parts;
    signed char isIp = 0;
    if (!QvParseUrl(address, parts, isIp) || parts.m_sHost.IsEmpty())
        return CStringW();
    if (parts.m_nPort < 1 || parts.m_nPort == 80)
        return parts.m_sHost;
    CStringW text;
    text.Format(u"%s:%d", parts.m_sHost.GetString(), int(parts.m_nPort));
    return text;
}

bool CQvPasscardViewPane::IsGotoUrlShouldBeVisible()
{
    return !m_Passcard.IsSafenote() && m_Passcard.m_sMatchURL != u"{Win32Dlg}";
}

bool CQvPasscardViewPane::IsMatchUrlShouldBeVisible()
{
    return !m_Passcard.IsSafenote() && m_Passcard.m_sMatchURL != u"{Win32Dlg}" &&
           m_Passcard.m_sMatchURL != u"{Bookmark}";
}

CQvPasscardViewPane::CFieldInfo* CQvPasscardViewPane::FindFieldInfo(const CStringW& id)
{
    for (const auto& row : m_UrlRows)
        if (row->m_sId == id)
            return row.get();
    return FindPasscardFieldInfo(id);
}

CQvPasscardViewPane::CPasscardFieldInfo* CQvPasscardViewPane::FindPasscardFieldInfo(const CStringW& id)
{
    for (const auto& row : m_FieldRows)
        if (row->m_sId == id)
            return row.get();
    return nullptr;
}

CQvPasscardViewPane::CPasscardFieldInfo* CQvPasscardViewPane::GetFocusedField()
{
    return m_sCurrentRow.IsEmpty() ? nullptr : FindPasscardFieldInfo(m_sCurrentRow);
}

CPasscard::CField* CQvPasscardViewPane::FindField(const CStringW& id)
{
    for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;) {
        CPasscard::CField& field = m_Passcard.m_lFields.GetNext(pos);
        if (MakeFieldId(field) == id)
            return &field;
    }
    return nullptr;
}

int CQvPasscardViewPane::NextOrderIndex(const CStringW& name, const CPasscard::CField* except)
{
    int next = 0;
    for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = m_Passcard.m_lFields.GetNext(pos);
        if (&field != except && field.m_sName == name && field.m_nOrderIndex + 1 > next)
            next = field.m_nOrderIndex + 1;
    }
    return next;
}

bool CQvPasscardViewPane::IsPlainRow(const CStringW& id) const
{
    return !IsServiceRowId(id) && !IsNoteRowId(id);
}

bool CQvPasscardViewPane::SetFocusToFirstInput()
{
    CFieldInfo* chosen = nullptr;
    CFieldInfo* firstNote = nullptr;
    for (const auto& row : m_FieldRows) {
        if (IsServiceRowId(row->m_sId) || !row->m_bVisible || !row->m_pEdit)
            continue;
        if (IsNoteRowId(row->m_sId)) {
            if (!firstNote)
                firstNote = row.get();
            continue;
        }
        chosen = row.get();
        break;
    }
    if (!chosen)
        chosen = firstNote;
    return chosen && SetFocusToField(chosen->m_sId, -1, -1);
}

bool CQvPasscardViewPane::SetFocusToField(const CStringW& id, int start, int end)
{
    CFieldInfo* row = FindFieldInfo(id);
    if (!row || !row->m_bVisible || !row->m_pEdit)
        return false;
    if (auto* table = dynamic_cast<CZotUITablePane*>(static_cast<IZotUIElement*>(m_pFieldsTable)))
        table->EnsureVisible(row->m_pEdit);
    row->m_pEdit->SetFocus();
    m_sCurrentRow = id;
    if (start < 0) {
        if (row->m_nSelStart >= 0)
            row->m_pEdit->SetSelection(row->m_nSelStart, row->m_nSelEnd, false);
    } else {
        const int last = end < 0 ? row->GetText().GetLength() : end;
        row->m_pEdit->SetSelection(start, last, false);
        row->m_nSelStart = start;
        row->m_nSelEnd = last;
    }
    UpdateFieldManagementCommands(row);
    return true;
}

bool CQvPasscardViewPane::SetFocusToFieldByName(const CStringW& name)
{
    if (!GetViewFlag(enFlag_EditValues))
        SetViewFlag(ID_EditValues, true);
    SetModified(true);
    Update(nullptr, 36, nullptr);
    ActivateUI(true);
    CStringW id;
    for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = m_Passcard.m_lFields.GetNext(pos);
        if (field.m_sName == name)
            id = MakeFieldId(field);
    }
    return !id.IsEmpty() && SetFocusToField(id, 0, -1);
}

bool CQvPasscardViewPane::ActivatePane()
{
    if (m_pEditor)
        m_pEditor->OnActivatePane(this);
    return false;
}

void CQvPasscardViewPane::AddLoginTip()
{
    for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;)
        if (m_Passcard.m_lFields.GetNext(pos).m_sName == u"LoginTip$")
            return;
    m_Passcard.SetLoginTip(CLocalizedString(IDS_LoginTip_Default));
}

void CQvPasscardViewPane::RemoveLoginTip()
{
    for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;) {
        const POSITION at = pos;
        if (m_Passcard.m_lFields.GetNext(pos).m_sName == u"LoginTip$") {
            m_Passcard.m_lFields.RemoveAt(at);
            return;
        }
    }
}

// ---- commands -----------------------------------------------------------------------------

void CQvPasscardViewPane::UpdateFieldManagementCommands(CFieldInfo* row)
{
    if (!row || !m_pEditor)
        return;
    const bool plain = IsPlainRow(row->m_sId);
    const bool ignored = row->GetText() == kIgnoredValue;
    m_pEditor->UIShowEnableCheck(ID_RenameField, plain, true, false);
    m_pEditor->UIShowEnableCheck(ID_DeleteField, plain, true, false);
    m_pEditor->UIShowEnableCheck(ID_IgnoreField, plain, !ignored, false);
    m_pEditor->UIShowEnableCheck(ID_UnignoreField, plain, ignored, false);
}

void CQvPasscardViewPane::OnUpdateUI(bool active)
{
    if (!m_pEditor)
        return;
    CEditor& e = *m_pEditor;
    for (int id : {32810, 32811, int(ID_Protected), int(ID_DualPassword), int(ID_FieldsMenu), int(ID_Details)})
        e.UIShowEnableCheck(id, false, false, false);
    e.UIShowEnableCheck(ID_EditValues, false, true, false);
    if (!(g_Settings.GetPolicyShowPasswordsAsStarsInEditor() == QV_POLICY_SET &&
          g_Settings.GetShowPasswordsAsStarsInEditor()))
        e.UIShowEnableCheck(ID_PasswordsAsStars, active, active, GetViewFlag(enFlag_Stars));
    if (!active)
        return;
    const bool editable = IsEditable();
    const bool encrypted = m_Passcard.m_bEncrypted != 0;
    // Login, Go Fill and Go To need the item read, not editable.
    const bool runnable = m_Passcard.m_bLoaded && (!m_Passcard.m_bEncrypted || m_Passcard.m_bDecryptedOK) &&
                          (m_Passcard.m_bValuesLoaded || m_Passcard.m_bExecuteOnly);
    e.UIShowEnableCheck(ID_Protected, true, editable, encrypted);
    e.UIShowEnableCheck(ID_DualPassword, m_Passcard.CanMakeDualPasswordProtected(), encrypted && editable,
                        m_Passcard.m_nKeyScheme == 1);
    e.UIShowEnableCheck(32810, !encrypted, editable, false);
    e.UIShowEnableCheck(32811, encrypted, editable, false);
    e.UIShowEnableCheck(ID_TypeMenu, editable, editable, false);
    for (int id : {int(ID_TypeLogin), int(ID_TypeBookmark), int(ID_TypeQuery), int(ID_TypeBlocking),
                   int(ID_SetDefault), int(ID_ExcludeFromMultistep), int(ID_ConvertToBookmark)})
        e.UIShowEnableCheck(id, false, false, false);
    const int32_t mode = m_Passcard.GetName().m_Mode;
    switch (mode) {
    case 0x100: {
        e.UIShowEnableCheck(ID_SetDefault, editable, editable, m_Passcard.m_nPriority > 0);
        const bool multistep = !m_Passcard.m_sPasscardID.IsEmpty() || !m_Passcard.m_lsPasscardsBefore.IsEmpty() ||
                               !m_Passcard.m_lsPasscardsAfter.IsEmpty();
        e.UIShowEnableCheck(ID_ExcludeFromMultistep, editable && multistep, editable, false);
        e.UIShowEnableCheck(ID_TypeLogin, editable, editable, editable);
        e.UIShowEnableCheck(ID_TypeBookmark, editable, false, false);
        e.UIShowEnableCheck(ID_Login, true, runnable, false);
        e.UIShowEnableCheck(ID_GoFill, true, runnable, false);
        e.UIShowEnableCheck(ID_GoTo, true, runnable, false);
        const bool convertible = editable && m_Passcard.IsHtml() &&
                                 m_Passcard.GetName().m_sName != g_Settings.GetRemoteStoragePasscardName();
        e.UIShowEnableCheck(ID_ConvertToBookmark, convertible, convertible, false);
        break;
    }
    case 0x101:
        e.UIShowEnableCheck(ID_TypeLogin, true, editable, false);
        e.UIShowEnableCheck(ID_TypeBookmark, true, editable, true);
        e.UIShowEnableCheck(ID_GoTo, true, runnable, false);
        break;
    case 0x110:
        e.UIShowEnableCheck(ID_TypeQuery, true, editable, true);
        e.UIShowEnableCheck(ID_Login, true, runnable, false);
        e.UIShowEnableCheck(ID_GoFill, true, runnable, false);
        e.UIShowEnableCheck(ID_GoTo, true, runnable, false);
        break;
    case 0x600:
    case 0x601:
        e.UIShowEnableCheck(ID_TypeBlocking, true, editable, true);
        e.UIShowEnableCheck(ID_GoTo, true, runnable, false);
        if (!encrypted)
            e.UIShowEnableCheck(32810, false, false, false);
        break;
    default:
        break;
    }
    if (editable) {
        e.UIShowEnableCheck(ID_Details, true, true, GetViewFlag(enFlag_Details));
        bool hasTip = false;
        // GetNext moves on: it may not sit behind a short-circuit, or a found tip stops the walk for good.
        for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;)
            if (m_Passcard.m_lFields.GetNext(pos).m_sName == u"LoginTip$")
                hasTip = true;
        if (m_Passcard.m_sMatchURL != u"{Bookmark}") {
            e.UIShowEnableCheck(ID_FieldsMenu, true, true, false);
            e.UIShowEnableCheck(ID_EditValues, true, true, GetViewFlag(enFlag_EditValues));
            e.UIShowEnableCheck(ID_AddField, true, true, false);
            UpdateFieldManagementCommands(GetFocusedField());
            e.UIShowEnableCheck(ID_AddLoginTip, !hasTip, !hasTip, false);
            e.UIShowEnableCheck(ID_RemoveLoginTip, hasTip, hasTip, false);
        }
    }
    for (int id : {int(ID_StatusModified), int(ID_StatusProtection), int(ID_StatusKind), int(ID_SetDefault),
                   int(ID_StatusOverwrite)})
        e.SetStatusText(id, StatusText(id));
}

CStringW CQvPasscardViewPane::StatusText(int id)
{
    switch (id) {
    case ID_StatusModified: {
        const CStringW file = m_Passcard.GetFileName();
        CQvObjectAttributes attrs;
        if (file.IsEmpty() || !attrs.GetFileAttrs(file))
            return CStringW();
        return GetModifyTimeString(CTime(attrs.m_nLastWriteTime));
    }
    case ID_StatusProtection:
        return GetProtectedStatusText(m_Passcard.m_bEncrypted != 0, EnCipherType(m_Passcard.m_nCipherType),
                                      EnCipherKeyScheme(m_Passcard.m_nKeyScheme));
    case ID_StatusKind:
    case ID_SetDefault: {
        unsigned kind = IDS_Kind_Html;
        if (m_Passcard.m_sMatchURL == u"{Bookmark}")
            kind = IDS_Kind_Bookmark;
        else if (m_Passcard.IsSafenote())
            kind = IDS_Kind_Safenote;
        else if (m_Passcard.m_sMatchURL == u"{Win32Dlg}" || m_Passcard.IsNewWin32())
            kind = IDS_Kind_Windows;
        else if (m_Passcard.IsBasicAuth())
            kind = IDS_Kind_BasicAuth;
        if (id == ID_StatusKind)
            return CLocalizedString(kind);
        if (kind != IDS_Kind_Html)
            return CStringW();
        return CLocalizedString(m_Passcard.m_nPriority > 0 ? IDS_Status_Default : IDS_Status_NonDefault);
    }
    case ID_StatusOverwrite:
        return CLocalizedString(m_pEditor && m_pEditor->GetFlag(ID_StatusOverwrite) ? IDS_Status_Overwrite
                                                                                    : IDS_Status_Insert);
    default:
        return CStringW();
    }
}

void CQvPasscardViewPane::FinishFieldCommand(bool flagChanged, const CStringW& focusId)
{
    SetModified(true);
    Update(nullptr, flagChanged ? 36 : 4, nullptr);
    ActivateUI(true);
    if (!focusId.IsEmpty())
        SetFocusToField(focusId, 0, -1);
    if (flagChanged) {
        CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_0);
        g_Settings.SetKelvanorTimeStampAndSync();
    }
}

void CQvPasscardViewPane::OnFieldManagement(int id)
{
    if (!IsEditable())
        return;
    void* window = GetEditorHWND();
    auto error = [window](unsigned text) { QvErrorBox(QVB_ERROR, window, CLocalizedString(text)); };
    CPasscardFieldInfo* row = GetFocusedField();
    bool flagChanged = false;
    CStringW focusId;
    switch (id) {
    case ID_AddField: {
        QVAddFieldDlg dialog;
        if (dialog.DoModal(GetEditorHWND()) != 1)
            return;
        CPasscard::CField field;
        field.m_sName = dialog.m_sName();
        field.m_field_type = int16_t(QvAddFieldEntryType(dialog.m_fieldType()));
        field.m_nOrderIndex = int16_t(NextOrderIndex(field.m_sName, nullptr));
        m_Passcard.m_lFields.AddTail(field);
        flagChanged = SetViewFlag(ID_Details, true);
        flagChanged = SetViewFlag(ID_EditValues, true) || flagChanged;
        break;
    }
    case ID_RenameField: {
        if (!row)
            return error(IDS_RenameField_NotSelected);
        if (IsServiceRowId(row->m_sId))
            return error(IDS_RenameField_Service);
        if (IsNoteRowId(row->m_sId))
            return error(IDS_RenameField_Note);
        QVRenameFieldDlg dialog;
        dialog.setM_sName(row->m_sDisplayName);
        if (dialog.DoModal(GetEditorHWND()) != 1)
            return;
        const CStringW oldId = row->m_sId;
        CPasscard::CField* field = FindField(oldId);
        if (!field)
            return;
        field->m_sName = dialog.m_sName();
        field->m_nOrderIndex = int16_t(NextOrderIndex(field->m_sName, field));
        const auto typed = m_EditedValues.find(oldId);
        if (typed != m_EditedValues.end()) {
            // The typed value stays with the field under its new id.
            const CStringW value = typed->second;
            m_EditedValues.erase(typed);
            m_EditedValues[MakeFieldId(*field)] = value;
        }
        focusId = MakeFieldId(*field);
        m_sCurrentRow = focusId;
        break;
    }
    case ID_DeleteField: {
        if (!row)
            return error(IDS_DeleteField_NotSelected);
        if (IsServiceRowId(row->m_sId) || IsNoteRowId(row->m_sId))
            return error(IDS_DeleteField_Service);
        if (QvErrorBox(QVB_QUESTION, window, CLocalizedString(IDS_DeleteField_Confirm, row->m_sDisplayName),
                       nullptr, QV_MB_YESNO) != QV_IDYES)
            return;
        const CStringW rowId = row->m_sId;
        for (POSITION pos = m_Passcard.m_lFields.GetHeadPosition(); pos;) {
            const POSITION at = pos;
            if (MakeFieldId(m_Passcard.m_lFields.GetNext(pos)) == rowId) {
                m_Passcard.m_lFields.RemoveAt(at);
                break;
            }
        }
        m_EditedValues.erase(rowId);
        m_sCurrentRow.Empty();
        break;
    }
    case ID_IgnoreField:
    case ID_UnignoreField: {
        if (!row || IsServiceRowId(row->m_sId))
            return error(IDS_IgnoreField_NotSelected);
        CStringW name;
        int index = 0;
        ParseFieldId(row->m_sId, name, index);
        if ((name.GetLength() >= 2 && (name[0] == u'$' || name[name.GetLength() - 1] == u'$')) ||
            IsNoteRowId(row->m_sId))
            return error(IDS_IgnoreField_Error);
        const CStringW rowId = row->m_sId;
        if (CPasscard::CField* field = FindField(rowId))
            field->m_sValue = id == ID_IgnoreField ? CStringW(kIgnoredValue) : CStringW();
        m_EditedValues.erase(rowId);
        if (id == ID_IgnoreField) {
            AddLoginTip();
            flagChanged = SetViewFlag(ID_EditValues, true);
            focusId = MakeFieldId(u"LoginTip$", 0);
        }
        break;
    }
    case ID_AddLoginTip:
        AddLoginTip();
        flagChanged = SetViewFlag(ID_EditValues, true);
        focusId = MakeFieldId(u"LoginTip$", 0);
        break;
    case ID_RemoveLoginTip:
        RemoveLoginTip();
        break;
    default:
        return;
    }
    FinishFieldCommand(flagChanged, focusId);
}

void CQvPasscardViewPane::OnToggleDefaultPasscard()
{
    if (!IsEditable() || m_Passcard.IsSafenote() || m_Passcard.m_sMatchURL == u"{Bookmark}" ||
        m_Passcard.GetBlocking() != 0) {
        ZOTASSERT(!"default status of an item that cannot have it");
        return;
    }
    m_Passcard.m_nPriority = m_Passcard.m_nPriority < 1 ? 1 : 0;
    SetModified(true);
    if (m_pEditor)
        m_pEditor->OnItemChange(m_DocumentItem);
    ActivateUI(true);
}

void CQvPasscardViewPane::OnExcludeFromMultistepLogin()
{
    if (!IsEditable() || m_Passcard.IsSafenote() || m_Passcard.m_sMatchURL == u"{Bookmark}" ||
        m_Passcard.GetBlocking() != 0) {
        ZOTASSERT(!"multi-step links of an item that cannot have them");
        return;
    }
    // The neighbours are found through this login's own id and lists, so
    // they are unlinked before those are cleared. A login without an id
    // cannot be named in a neighbour's lists: it only drops its own links.
    const CQvObjectName name = m_Passcard.GetName();
    CStringW id;
    if (g_Settings.GetMultiStepLoginInfo(name, nullptr, &id, nullptr, nullptr)) {
        bool cancelled = false;
        if (!g_Settings.RemovePasscardFromMultistepLogin(name, GetEditorHWND(), cancelled)) {
            // A failure to open or store a neighbour has been shown already;
            // a neighbour's prompt cancelled says nothing, yet the login is
            // still part of its chain.
            if (cancelled)
                QvErrorBox(QVB_ERROR, GetEditorHWND(),
                           CLocalizedString(IDS_ExcludeMultistep_Failed, name.GetItemName()));
            return;
        }
    }
    m_Passcard.ClearPasscardLinks();
    SetModified(true);
    if (m_pEditor && !m_pEditor->StoreIfChanged())
        return;
    {
        CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_0);
        g_Settings.SetKelvanorTimeStampAndSync();
    }
    if (m_pEditor) {
        m_pEditor->OnItemChange(CQvEditorItem::Home());
        m_pEditor->ShowItem(CQvEditorItem(name));
    }
}

void CQvPasscardViewPane::OnToggleViewFlag(int id)
{
    CFieldInfo* row = m_sCurrentRow.IsEmpty() ? nullptr : FindFieldInfo(m_sCurrentRow);
    const CStringW rowId = m_sCurrentRow;
    if (row)
        row->RememberSelection();
    const int start = row ? row->m_nSelStart : -1;
    const int end = row ? row->m_nSelEnd : -1;
    if (m_pEditor) {
        m_pEditor->OnToggleViewFlag(id);
        m_pEditor->UpdateViews(32);
    }
    if (rowId.IsEmpty() || !SetFocusToField(rowId, start, end))
        SetFocusToFirstInput();
}

bool CQvPasscardViewPane::OnDetails()
{
    SetViewFlag(ID_EditValues, !GetViewFlag(enFlag_Details));
    OnToggleViewFlag(ID_Details);
    return true;
}

bool CQvPasscardViewPane::OnEditValues()
{
    ActivatePane();
    if (GetViewFlag(enFlag_EditValues))
        SetViewFlag(ID_Details, false);
    OnToggleViewFlag(ID_EditValues);
    return true;
}

bool CQvPasscardViewPane::OnPasswordAsStars()
{
    if (m_pEditor && m_pEditor->GetFlag(ID_PasswordsAsStars) && g_Settings.GetEditorPwdFieldsRequireMP()) {
        CStringW typed;
        if (QvRequestMasterPassword(CStringW(), false, false, false, true, GetEditorHWND(), typed) != 1 ||
            g_Settings.IsThisMasterPassword(typed) != eMasterPasswordCorrect)
            return true;
    }
    OnToggleViewFlag(ID_PasswordsAsStars);
    return true;
}

bool CQvPasscardViewPane::OnCopyText()
{
    return m_DND.CopyToClipboard();
}

std::unique_ptr<CQvDocumentViewPane> MakeLoginEditorPane(CEditor* editor)
{
    return std::make_unique<CQvPasscardViewPane>(editor);
}

void CQvPasscardViewPane::OnProtectedCmd()
{
    if (m_pEditor)
        m_pEditor->OnToggleProtected();
}
