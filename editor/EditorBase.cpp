#include "EditorBase.h"

#include "EditorFrame.h"
#include "EditorStrings.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "ui/Control.h"
#include "zot-localize.h"
#include "zot-utf.h"


/** The resource of the picture beside the password field. */
static constexpr int kPasswordRequestImage = 63019;
/** The most characters a typed master password may have. */
static constexpr int kMaxTypedPassword = 50;

// ---- CQvPasswordPane -----------------------------------------------------------------

CQvPasswordPane::CQvPasswordPane(CEditor* editor)
    : CQvViewBase(editor), m_bVirtualKbd(g_Settings.GetShowVirtualKbd())
{
}

CQvPasswordPane::~CQvPasswordPane() = default;

IZotUIElement* CQvPasswordPane::CreateLayout()
{
    auto* outer = new CZotUITablePane();
    outer->Padding(9);
    outer->SetClass("PasswordPane");
    outer->OnKeyboardEventHandler(
        new CZot1ArgEventHandlerT<CQvPasswordPane, CZotUIEvent*>(this, &CQvPasswordPane::OnKeyboardEvent));
    outer->OnFocusHandler(new CZotSimpleEventHandlerT<CQvViewBase>(this, &CQvViewBase::OnFocus));

    m_pMessage = new CZotUIStatic(m_sPrompt);
    m_pMessage->SetProperty(ZotUIStyle_ForegroundColor, 0xFFFFFFFFu);
    m_pMessage->WordWrap(true);
    m_pPassword = new CZotUIEdit();
    m_pPassword->Protected(true);
    m_pPassword->Border();
    m_pPassword->SetProperty(ZotUIStyle_BackgroundSysColor, 5);
    m_pPassword->MinWidthChars(10);
    m_pPicture = new CZotUIPicture();
    m_pPicture->SetResourceId(kPasswordRequestImage);
    m_pOpen = new CZotUIButton(IDS_Editor_Decrypt_Text);
    m_pOpen->Default(true);
    m_pOpen->OnClick(this, &CQvPasswordPane::OnDecrypt);

    auto* fields = new CZotUITablePane();
    fields->SetProperty(ZotUIStyle_RowGap, 12);
    fields->SetProperty(ZotUIStyle_ColumnGap, 12);
    fields->Builder()
        .Add(m_pMessage).AlignLeft().EndRow()
        .Add(m_pPassword).CenterVert().Width(325).EndRow()
        .Add(m_pOpen).AlignLeft().Size(90, 28).EndRow()
        .EndLayout();
    auto* row = new CZotUITablePane();
    row->SetProperty(ZotUIStyle_RowGap, 27);
    row->SetProperty(ZotUIStyle_ColumnGap, 27);
    row->Builder().Add(m_pPicture).CenterVert().Add(fields).EndRow().EndLayout();
    outer->Builder().Add(row).Flexy().Center().EndRow().EndLayout();
    m_pLayout = outer;
    return outer;
}

void CQvPasswordPane::Update(CQvView*, int hint, void*)
{
    if ((hint == 0 || (hint & 2) != 0) && m_pLayout)
        m_pLayout->UpdateTextId();
    // Screen readers name the field by what it asks for.
    if (m_pPassword)
        if (auto* field = dynamic_cast<platform::ui::Control*>(m_pPassword->GetView().get()))
            field->SetAccessibilityLabel(QvUnicodeToUtf8(CLocalizedString(IDS_Editor_PasswordField_Name)).GetString());
}

void CQvPasswordPane::SetFocus()
{
    // The field always takes the focus: there is no on-screen keyboard to press Open from.
    if (!m_pPassword)
        return;
    // After a wrong password the emptied field may still be the first
    // responder with its editing ended: it edits again, so the caret shows.
    const ZotNSView view = m_pPassword->GetView();
    platform::ui::Window* window = view ? view->GetWindow() : nullptr;
    if (auto* field = dynamic_cast<platform::ui::TextField*>(view.get());
        field && window && window->FirstResponder() == field && !field->IsEditing())
        window->MakeFirstResponder(nullptr);
    m_pPassword->SetFocus();
}

void CQvPasswordPane::SetPrompt(const CStringW& prompt)
{
    m_sPrompt = prompt;
    if (m_pMessage)
        m_pMessage->SetText(prompt);
}

CStringW CQvPasswordPane::GetPrompt() const
{
    return m_sPrompt;
}

CStringW CQvPasswordPane::GetPassword()
{
    // The field is read whatever the on-screen-keyboard option says: nothing else can hold the password.
    return m_pPassword ? m_pPassword->GetText() : CStringW();
}

bool CQvPasswordPane::OnDecrypt()
{
    DoDecrypt(GetPassword());
    return true;
}

bool CQvPasswordPane::OnKeyboardEvent(CZotUIEvent* event)
{
    if (event && event->m_nType == ZotUIEvent_Keyboard && event->m_bPressed && event->m_nKeyCode == 13)
        return OnDecrypt();
    return false;
}

void CQvPasswordPane::DoDecrypt(const CStringW& password)
{
    CStringW error;
    if (!CQVSettings::IsTypedMasterPasswordCorrect(password, error)) {
        if (error.IsEmpty())
            error = CLocalizedString(IDS_MasterPass_Typed_Length_Error, QvUtf8ToUnicode(std::to_string(kMaxTypedPassword).c_str()));
        QvErrorBox(QVB_ERROR, GetEditorHWND(), error);
        return;
    }
    if (m_pPassword)
        m_pPassword->SetText(CStringW());
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_0);
    g_Settings.AddCachedPassword(password);
    g_Settings.SetKelvanorTimeStampAndSync();
    if (!password.IsEmpty() && m_pEditor)
        m_pEditor->CountFailedPasswordTry();
    if (g_Settings.IsThisMasterPassword(password) == eMasterPasswordNothingProtected) {
        // No protected item yet: the password becomes the master password.
        QvProtectContactInfoWithNewMasterPassword(password);
        QvProtectQVOWithNewMasterPassword(password);
    }
    if (m_pEditor)
        m_pEditor->Reload();
}

// ---- CQvErrorPane --------------------------------------------------------------------

IZotUIElement* CQvErrorPane::CreateLayout()
{
    auto* outer = new CZotUITablePane();
    outer->SetClass("ErrorPane");
    outer->OnFocusHandler(new CZotSimpleEventHandlerT<CQvViewBase>(this, &CQvViewBase::OnFocus));
    m_pMessage = new CZotUIStatic(m_sText);
    m_pMessage->WordWrap(true);
    auto* inner = new CZotUITablePane();
    inner->Builder().Add(m_pMessage).AlignLeft().FlexyWidth().EndRow().EndLayout();
    outer->Builder()
        .AddFlexySpace().EndRow()
        .AddFlexySpace().Add(inner).Size(300, 150).FlexyWidth().AddFlexySpace().EndRow()
        .AddFlexySpace().EndRow()
        .EndLayout();
    m_pLayout = outer;
    return outer;
}

void CQvErrorPane::SetText(const CStringW& text)
{
    m_sText = text;
    if (m_pMessage)
        m_pMessage->SetText(text);
}
