/*
 * Shows one record as a header and a multi-line edit, and keeps the edit's text and the first
 * field's value in step. UpdateView builds the controls anew from m_Passcard, and DetachView takes
 * them down before a rebuild, a load or an unload. Typing runs the other way: OnChange first asks
 * for an undo snapshot, then UpdateValue writes the text into the record. SetData puts a snapshot
 * back and rebuilds with m_bInUndo set, so that a restore neither records a new snapshot nor marks
 * the item as modified.
 */
#include "SafenoteViewPane.h"

#include "EditorFrame.h"
#include "PasscardFieldPresentation.h"
#include "ui/Control.h"
#include "zot-localize.h"
#include "zot-utf.h"

namespace {

enum : int
{
    ID_WordWrap = 36617,
    IDS_CopySafenote_Tip = 364,
    IDS_Protected_Tip = 311,
    IDS_Safenote_TypeName = 9,
    IDS_Safenote_TextName = 28210,
    IDS_Status_Insert = 816,
    IDS_Status_Overwrite = 817,
    ID_StatusModified = 36389,
    ID_StatusProtection = 32837,
    ID_StatusOverwrite = 35364,
};

/** The title's least width: a long name is clipped rather than widen the header. */
constexpr int kTitleMinWidth = 16;

} // namespace

CQvSafenoteViewPane::CQvSafenoteViewPane(CEditor* editor) : CQvPasscardViewPaneBase(editor)
{
    // The lambda below copies these two into each command it adds, so they must be set before the
    // first add.
    m_nDefaultActivation = kMenuActivation;
    m_nDefaultDeactivation = kMenuDeactivation;
    auto add = [this](int id, int text, int tip, void (CQvSafenoteViewPane::*handler)()) {
        CUICommand& entry = UIAddCommand(id);
        entry.m_nTextID = text;
        entry.m_nTipTextID = tip;
        entry.m_nActivation = m_nDefaultActivation;
        entry.m_nDeactivation = m_nDefaultDeactivation;
        entry.m_nParent = m_nCurrentPopup;
        entry.OnCommand(this, handler);
    };
    // The pop-up only carries the pane's part of the window's Edit menu.
    UIBeginPopupMenu(ID_MenuEdit, -1, 0, 0);
    add(ID_Undo, 108, 109, &CQvSafenoteViewPane::OnUndoCmd);
    add(ID_Redo, 110, 111, &CQvSafenoteViewPane::OnRedoCmd);
    UIAddSeparator();
    add(ID_Protected, 310, 311, &CQvSafenoteViewPane::OnProtectedCmd);
    UIAddSeparator();
    UIEndPopupMenu();
    m_bRunCommands = false;
}

CQvSafenoteViewPane::~CQvSafenoteViewPane()
{
    DetachView();
}

// A record without fields reads as an empty note; GetHead would have no element to give.
CStringW CQvSafenoteViewPane::NoteText() const
{
    return m_Passcard.m_lFields.IsEmpty() ? CStringW() : m_Passcard.m_lFields.GetHead().m_sValue;
}

// Key 1 of the map holds the wrap choice, which Update writes; until then the note counts as
// unwrapped. The index operator would insert the key and cannot be used on a const map, hence
// find.
bool CQvSafenoteViewPane::WordWrapFlag() const
{
    const auto it = m_ViewFlags.find(1);
    return it != m_ViewFlags.end() && it->second;
}

bool CQvSafenoteViewPane::OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool& unused)
{
    // The controls go even if the load then fails. An edit left standing would write its old text
    // into the newly loaded record on its next change.
    DetachView();
    if (!CQvPasscardViewPaneBase::OnLoad(item, error, passwordNeeded, unused))
        return false;
    // UpdateValue ignores typed text while the record has no field, so a record without one is
    // made a safenote with empty text here.
    if (m_Passcard.m_lFields.IsEmpty())
        m_Passcard.SetSafenote(CStringW());
    return true;
}

void CQvSafenoteViewPane::Unload()
{
    DetachView();
    CQvPasscardViewPaneBase::Unload();
}

bool CQvSafenoteViewPane::SetData(CQvDocumentData* data)
{
    if (!data) {
        ZOTASSERT(!"SetData without a snapshot");
        return false;
    }
    // The cast is unchecked: data must be a CQvPasscardDocData. Only the CPasscard part of the
    // record is replaced; members that a derived type adds keep their values.
    static_cast<CPasscard&>(m_Passcard) = static_cast<CQvPasscardDocData*>(data)->m_Passcard;
    m_bInUndo = true;
    // Hint 4 forces the rebuild that fills a new edit from the restored record. The sender has to
    // be null, because Update ignores hint 4 when it comes from the pane itself.
    Update(nullptr, 4, nullptr);
    m_bInUndo = false;
    // The snapshot's field id is only tested for being set: the pane has a single edit, so the
    // focus has nowhere else to go.
    if (!data->m_sFieldId.IsEmpty() && m_pEdit)
        m_pEdit->SetFocus();
    if (m_pEditor)
        m_pEditor->OnItemChange(m_DocumentItem);
    return true;
}

void CQvSafenoteViewPane::Show()
{
    CQvPasscardViewPaneBase::Show();
    if (m_pEditor)
        m_pEditor->SetHelpAnchor(u"#safenotes");
}

// The hint is a set of bits: 8 or 4 rebuilds the controls, 0x20 reads the window's word-wrap flag
// again and 2 refreshes the text ids. Zero stands for 0x66, which is 0x40, 0x20, 4 and 2, and so
// asks for all three.
void CQvSafenoteViewPane::Update(CQvView* sender, int hint, void*)
{
    if (hint == 0)
        hint = 0x66;
    // Notices from the pane itself pass only with 0x40, 0x20 or 8 set, so its own hint 4 or 2 does
    // not tear down the edit in use. A hint of exactly 1 is ignored whoever sends it.
    if ((sender == this && (hint & 0x68) == 0) || hint == 1)
        return;
    bool rebuild = (hint & (8 | 4)) != 0;
    if ((hint & 0x20) && m_pEditor) {
        const bool wrap = m_pEditor->GetFlag(ID_WordWrap);
        if (wrap != WordWrapFlag())
            rebuild = true;
        // Stored after the comparison, which reads the old value through WordWrapFlag, and before
        // UpdateView, which builds the edit by the new one.
        m_ViewFlags[1] = wrap;
    }
    if (rebuild || !m_pShown)
        UpdateView();
    if ((hint & 2) && m_pShown)
        m_pShown->UpdateTextId();
}

// Can be called repeatedly: with nothing shown it only clears what is clear already. A null
// m_pEdit is what UpdateValue, OnChange and the focus code test for, and m_DND is emptied because
// UpdateView adds the new controls to it again.
void CQvSafenoteViewPane::DetachView()
{
    if (m_pShown) {
        m_pShown->SetVisible(false);
        UpdateEditorClient();
        if (m_pContentTable)
            m_pContentTable->RemoveElement(m_pShown);
    }
    m_pShown = nullptr;
    m_pEdit = nullptr;
    m_pCopyButton = nullptr;
    m_pTitle = nullptr;
    m_pProtectButton = nullptr;
    m_DND.Empty();
}

// Without a content table, or with no item open for editing, the pane stays empty after the
// detach.
void CQvSafenoteViewPane::UpdateView()
{
    DetachView();
    if (!m_pContentTable || !IsOpenForEditing())
        return;
    auto* image = new CZotUIPicture();
    image->SetResourceId(63015);
    auto* title = new CZotUIStatic(m_Passcard.GetName().GetItemName());
    // One line that may be shown shorter than the name: a long name never
    // pushes the copy and protection buttons out of the header.
    title->Multiline(false);
    title->WordWrap(false);
    title->SetProperty(ZotUIStyle_MinWidth, kTitleMinWidth);
    title->SetClass("DocumentHeaderTitleName");
    title->SetProperty(ZotUIStyle_ForegroundColor, 0xFFFFFFFFu);
    auto* copyImage = new CZotUIPicture();
    copyImage->SetResourceId(1223);
    auto* copy = new CZotUIButtonFrame(copyImage);
    copy->Tooltip(CLocalizedString(IDS_CopySafenote_Tip));
    copy->OnClick(this, &CQvSafenoteViewPane::OnCopy);
    m_pCopyButton = copy;
    m_pTitle = title;
    auto* protect = new CZotUIImageButton(62005, 62004, ZotSize(16, 16));
    protect->Tooltip(CLocalizedString(IDS_Protected_Tip, CLocalizedString(IDS_Safenote_TypeName)));
    protect->SetCheck(m_Passcard.m_bEncrypted != 0);
    // The object is cast to the base so that its type matches the class of the member pointer.
    protect->OnClick(static_cast<CQvPasscardViewPaneBase*>(this), &CQvPasscardViewPaneBase::OnClickProtected);
    m_pProtectButton = protect;

    auto* header = new CZotUITablePane();
    header->SetClass("DocumentHeader");
    header->Padding(9, 9, 9, 21);
    header->Height(62);
    header->SetProperty(ZotUIStyle_ColumnGap, 8);
    header->Builder()
        .Add(image).Size(16, 16).Center()
        .Add(title).FlexyWidth().CenterVert()
        .Add(copy).Size(24, 24).Center()
        .Add(protect).Size(24, 24).Center()
        .EndRow().EndLayout();

    auto* edit = new CZotUIEdit();
    edit->SetClass("DocumentFieldEditable");
    edit->NoPreferredSize(true);
    edit->MinSize(30, 30);
    edit->Multiline(true);
    edit->SetText(NoteText());
    // Attached after SetText, so that the first filling finds no handler to call.
    edit->OnChangeHandler(new CZotSimpleEventHandlerT<CQvSafenoteViewPane>(this, &CQvSafenoteViewPane::OnChange));
    // A wrapped text only grows downwards; an unwrapped one scrolls both ways.
    const bool wrap = WordWrapFlag() && !QvIsStringTooHeavyForWordWrap(NoteText());
    // A text too heavy for wrapping is shown unwrapped although the flag stays set; once it is
    // lighter, the next rebuild wraps it again.
    edit->WordWrap(wrap);
    if (wrap)
        edit->AutoVScrollBar(true);
    else
        edit->AutoScrollBars(true);
    m_pEdit = edit;

    auto* content = new CZotUITablePane();
    content->SetClass("DocumentContent");
    content->Padding(9);
    content->Builder().Add(edit).Flexy().EndRow().EndLayout();

    auto* base = new CZotUITablePane();
    base->SetClass("DocumentBase");
    base->Builder().Add(header).FlexyWidth().EndRow().Add(content).Flexy().EndRow().EndLayout();
    auto* shown = new CZotUITablePane();
    shown->Builder().Add(base).Flexy().EndRow().EndLayout();

    m_DND.AddControl(edit);
    m_DND.AttachDNDHandler(*image, true, true);
    m_DND.AttachDNDHandler(*title, true, true);
    m_DND.SetWindow(GetEditorHWND());
    m_pShown = shown;
    m_pContentTable->Builder().Add(shown).Flexy().EndRow().EndLayout();
    UpdateEditorClient();
    NameForScreenReaders(edit, CLocalizedString(unsigned(IDS_Safenote_TextName)));
    NameForScreenReaders(copy->GetButton(), CLocalizedString(IDS_CopySafenote_Tip));
    NameForScreenReaders(protect, CLocalizedString(IDS_Protected_Tip, CLocalizedString(IDS_Safenote_TypeName)));
}

void CQvSafenoteViewPane::SetFocusToFirstEditableField()
{
    if (m_pEdit)
        m_pEdit->SetFocus();
}

bool CQvSafenoteViewPane::OnChange()
{
    // This must come before UpdateValue: the comparison needs the old value still in the record,
    // and so does a snapshot that is to bring it back.
    if (!m_bInUndo && m_pEdit && m_pEdit->GetText() != NoteText())
        RegisterUndoSnapshot(CZotUIUndoTag(CStringW(u"Safenote")));
    UpdateValue(!m_bInUndo);
    g_Settings.ResetInactivityTimer();
    return false;
}

void CQvSafenoteViewPane::UpdateValue(bool markModified)
{
    if (!m_pEdit || m_Passcard.m_lFields.IsEmpty())
        return;
    const CStringW text = m_pEdit->GetText();
    // An edit that reports a change but holds the stored text leaves the item unmodified.
    if (text == m_Passcard.m_lFields.GetHead().m_sValue)
        return;
    m_Passcard.m_lFields.GetHead().m_sValue = text;
    if (markModified)
        SetModified(true);
}

bool CQvSafenoteViewPane::OnCopy()
{
    return m_DND.CopyToClipboard();
}

void CQvSafenoteViewPane::OnUpdateUI(bool active)
{
    if (!m_pEditor)
        return;
    CEditor& e = *m_pEditor;
    e.UIShowEnableCheck(ID_WordWrap, active, true, e.GetFlag(ID_WordWrap));
    // The protection commands are switched off first, which is all an inactive pane does with
    // them. An active one turns them on below: 32810 shows while the record is unencrypted and
    // 32811 while it is encrypted, so one of the two is visible at a time.
    for (int id : {32810, 32811, int(ID_Protected)})
        e.UIShowEnableCheck(id, false, false, false);
    if (!active)
        return;
    const bool open = IsOpenForEditing();
    const bool encrypted = m_Passcard.m_bEncrypted != 0;
    e.UIShowEnableCheck(ID_Protected, true, open, encrypted);
    e.UIShowEnableCheck(32810, !encrypted, open, false);
    e.UIShowEnableCheck(32811, encrypted, open, false);
    for (int id : {int(ID_StatusModified), int(ID_StatusProtection), int(ID_StatusOverwrite)})
        e.SetStatusText(id, StatusText(id));
}

CStringW CQvSafenoteViewPane::StatusText(int id)
{
    switch (id) {
    case ID_StatusModified: {
        CQvObjectAttributes attrs;
        const CStringW file =
            m_DocumentItem.IsEmpty() ? CStringW() : g_Settings.GetFullPathWExt(m_DocumentItem.GetObjectName());
        // An empty item or attributes that cannot be read give an empty status text, not an error.
        if (file.IsEmpty() || !attrs.GetFileAttrs(file))
            return CStringW();
        return GetModifyTimeString(CTime(attrs.m_nLastWriteTime));
    }
    case ID_StatusProtection:
        return GetProtectedStatusText(m_Passcard.m_bEncrypted != 0, EnCipherType(m_Passcard.m_nCipherType),
                                      EnCipherKeyScheme(m_Passcard.m_nKeyScheme));
    case ID_StatusOverwrite:
        return CLocalizedString(m_pEditor && m_pEditor->GetFlag(ID_StatusOverwrite) ? IDS_Status_Overwrite
                                                                                    : IDS_Status_Insert);
    default:
        return CStringW();
    }
}

std::unique_ptr<CQvDocumentViewPane> MakeSafenoteEditorPane(CEditor* editor)
{
    return std::make_unique<CQvSafenoteViewPane>(editor);
}

void CQvSafenoteViewPane::OnProtectedCmd()
{
    if (m_pEditor)
        m_pEditor->OnToggleProtected();
}
