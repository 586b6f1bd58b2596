#include "PasscardViewPaneBase.h"

#include "EditorFrame.h"
#include "QvPrompts.h"
#include "ui/Control.h"
#include "ui/Button.h"
#include "zot-localize.h"
#include "zot-ui-edit.h"
#include "zot-utf.h"

namespace {

enum : unsigned
{
    IDS_ObjType_Safenote = 9,
    IDS_ObjType_Login = 17,
    IDS_Editor_CannotRead_Error = 829,
    IDS_BlockingPasscardsProtect_Error = 1864,
    IDS_Policy_CommandDisabled_Message = 2089,
};

constexpr int32_t kPlainLoginMode = 0x100;

} // namespace

CQvPasscardViewPaneBase::CQvPasscardViewPaneBase(CEditor* editor) : CQvDocumentViewPane(editor) {}

CQvPasscardViewPaneBase::~CQvPasscardViewPaneBase() = default;

bool CQvPasscardViewPaneBase::OnLoad(const CQvEditorItem& item, CStringW& error, bool& passwordNeeded, bool&)
{
    bool opened = false;
    {
        CLockingPtr<CQVSettings::CQVPasscard> ptr("CQvPasscardViewPaneBase::OnLoad");
        CStringW loadError;
        if (!g_Settings.GetPasscard(ptr, loadError, item.GetObjectName(), false, CStringW(), true) || ptr.IsNull()) {
            const bool safenote = item.GetObjectType() == QVTYPE_SAFENOTE;
            error = CLocalizedString(IDS_Editor_CannotRead_Error,
                                     CLocalizedString(safenote ? IDS_ObjType_Safenote : IDS_ObjType_Login),
                                     item.GetName(), loadError);
            return false;
        }
        m_Passcard = *ptr;
        opened = ptr->IsOpen();
        if (!opened) {
            passwordNeeded = true;
            GetDecryptError(ptr->m_bExecuteOnly != 0, item, m_pEditor ? m_pEditor->GetFailedPasswordTries() : 0,
                            error);
        }
    }
    m_Passcard.SetName(item.GetObjectName(), g_Settings.GetRootUserDataDir());
    m_Passcard.UpdateAttributesFromFile();
    if (!opened && m_pEditor && m_pEditor->GetFailedPasswordTries() > 3)
        // Each further guess costs time, so that passwords cannot be tried quickly.
        QvClock().SleepMs(5000 + QvClock().Random(15001));
    return opened;
}

bool CQvPasscardViewPaneBase::Store(CStringW& error)
{
    if (!IsOpenForEditing()) {
        ZOTASSERT(!"Store of an item that is not open");
        return false;
    }
    // The item's type decides: a login with an empty match address and at
    // most two fields looks like a safenote to the record itself.
    if (m_Passcard.GetName().m_Type != QVTYPE_SAFENOTE) {
        if (m_Passcard.m_sGotoURL.IsEmpty())
            m_Passcard.m_sGotoURL = u"http://";
        if (m_Passcard.m_sMatchURL.IsEmpty())
            m_Passcard.m_sMatchURL = u"http://";
    }
    const CQvObjectName& name = m_Passcard.GetName();
    if (name.m_Mode == kPlainLoginMode && name.m_sName == g_Settings.GetRemoteStoragePasscardName()) {
        CStringW user;
        if (m_Passcard.Filling(u"username", 0, QvFieldText, user) && !user.IsEmpty())
            m_Passcard.SetHash(QvCalculateValueCheckCode(user));
    }
    return m_Passcard.StorePasscard(false, error);
}

void CQvPasscardViewPaneBase::Unload()
{
    CQvDocumentViewPane::Unload();
    m_Passcard.ClearPC(1);
    m_Passcard.m_sDataDir.Empty();
    m_Passcard.m_PasscardName = CQvObjectName(CStringW(), QVTYPE_PASSCARD, kPlainLoginMode);
    m_Passcard.m_attrs = CQvObjectAttributes();
}

bool CQvPasscardViewPaneBase::GetData(CQvDocumentData** data)
{
    if (!data) {
        ZOTASSERT(!"GetData without a place for the snapshot");
        return false;
    }
    if (*data)
        (*data)->Destroy();
    *data = new CQvPasscardDocData(CStringW(), m_Passcard);
    return true;
}

bool CQvPasscardViewPaneBase::IsUptodate()
{
    const CStringW file = m_Passcard.GetFileName();
    if (m_Passcard.GetName().m_sName.IsEmpty() || file.IsEmpty())
        return false;
    CQVSettings::CQVPasscard probe;
    probe.SetName(m_Passcard.GetName(), m_Passcard.m_sDataDir);
    probe.UpdateAttributesFromFile();
    if (probe.m_attrs == CQvObjectAttributes())
        return false;
    return probe.m_attrs == m_Passcard.m_attrs;
}

bool CQvPasscardViewPaneBase::DoSetProtection(bool protect)
{
    if (!IsOpenForEditing())
        return false;
    void* window = GetEditorHWND();
    if (protect && !m_Passcard.m_bEncrypted) {
        if (m_Passcard.GetBlocking() != 0) {
            QvErrorBox(QVB_ERROR, window, CLocalizedString(IDS_BlockingPasscardsProtect_Error));
            return false;
        }
        if (g_Settings.GetDisableProtectCommand()) {
            QvErrorBox(QVB_WARNING, window, CLocalizedString(IDS_Policy_CommandDisabled_Message));
            return false;
        }
        CStringW password;
        if (!g_Settings.AskPasswordToEncrypt(window, password))
            return false;
        m_Passcard.SetEncrypted(true);
        m_Passcard.SetPassword(password);
        SetModified(true);
    } else if (!protect && m_Passcard.m_bEncrypted) {
        if (g_Settings.GetDisableUnprotectCommand()) {
            QvErrorBox(QVB_WARNING, window, CLocalizedString(IDS_Policy_CommandDisabled_Message));
            return false;
        }
        m_Passcard.CPasscard::SetEncrypted(false);
        SetModified(true);
    }
    if (m_pProtectButton)
        m_pProtectButton->SetCheck(protect);
    return true;
}

bool CQvPasscardViewPaneBase::DoSetDualPasswordMode(bool dual)
{
    if (!IsOpenForEditing())
        return false;
    if (dual != (m_Passcard.m_nKeyScheme == 1)) {
        m_Passcard.SetCipherType(EnCipherType(m_Passcard.m_nCipherType), EnCipherKeyScheme(dual ? 1 : 0));
        SetModified(true);
    }
    return true;
}

bool CQvPasscardViewPaneBase::CanCopyHome()
{
    return !m_Passcard.m_bEncrypted || IsOpenForEditing();
}

bool CQvPasscardViewPaneBase::CopyHome(const CQvEditorItem& target, CStringW& error)
{
    CQVSettings::CQVPasscard copy(m_Passcard);
    if (copy.m_bEncrypted && !IsOpenForEditing()) {
        // Nothing of it can be read: the file itself is the copy.
        if (!g_Settings.ClonePasscard(m_Passcard.GetName(), target.GetObjectName(), true, error))
            return false;
        g_Settings.UpdateObjectUsageInfo(target.GetObjectName(), true, true);
        return true;
    }
    if (copy.m_bEncrypted) {
        CStringW password;
        if (!g_Settings.AskPasswordToEncrypt(GetEditorHWND(), password)) {
            error.Empty();
            return false;
        }
        copy.SetPassword(password);
    }
    copy.SetName(target.GetObjectName(), g_Settings.GetRootUserDataDir());
    if (!copy.StorePasscard(false, error))
        return false;
    g_Settings.UpdateObjectUsageInfo(target.GetObjectName(), true, true);
    return true;
}

void CQvPasscardViewPaneBase::OnUpdateItemDispInfo(const CQvEditorItem& item, CQvItemDisplayInfo& info)
{
    const int32_t type = item.GetObjectType();
    if (item.GetType() != CQvEditorItem::enType_File || (type != QVTYPE_PASSCARD && type != QVTYPE_SAFENOTE)) {
        ZOTASSERT(!"display information of an item that is no login or safenote");
        return;
    }
    bool isProtected = false;
    if (g_Settings.GetPasscardProtected(item.GetObjectName(), isProtected))
        info.m_bProtected = isProtected;
    // The window reads the login's icon into its cache the first time it is asked for it.
    if (CZotUIImage* icon = m_pEditor ? m_pEditor->GetSiteIconImage(item.GetObjectName()) : nullptr)
        info.m_pImage = icon;
}

void CQvPasscardViewPaneBase::InitCommandBar(bool run)
{
    CQvLocalizedUICommandSet& set = m_CommandBar;
    set.m_nDefaultActivation = 0x100002;
    set.m_nDefaultDeactivation = kMenuDeactivation;
    set.UIBeginPopupMenu(ID_MenuCommandBar, -1, set.m_nDefaultActivation, set.m_nDefaultDeactivation);
    if (m_pEditor)
        m_pEditor->AddCommonCommands(set);
    auto add = [&](int id, int text, int tip) {
        CUICommand& entry = set.UIAddCommand(id);
        entry.m_nTextID = text;
        entry.m_nTipTextID = tip;
        entry.m_nActivation = set.m_nDefaultActivation;
        entry.m_nDeactivation = set.m_nDefaultDeactivation;
        entry.m_nParent = set.m_nCurrentPopup;
        if (m_pEditor && id != ID_Search) {
            entry.m_pImage = m_pEditor->GetCommandBarImage(id, false);
            entry.m_pCheckedImage = m_pEditor->GetCommandBarImage(id, true);
        }
        if (id != ID_Search)
            entry.OnCommandRange(this, &CQvPasscardViewPaneBase::OnWindowCommand);
    };
    if (run) {
        add(ID_Login, 121, -1);
        add(ID_GoFill, 127, -1);
        add(ID_GoTo, 130, -1);
        set.UIAddSpace();
    }
    add(ID_Email, 64, -1);
    add(ID_Save, 302, 303);
    set.UIAddFlexibleSpace();
    add(ID_Search, -1, -1);
    set.UIAddSeparator();
    set.UIEndPopupMenu();
}

void CQvPasscardViewPaneBase::Show()
{
    CQvDocumentViewPane::Show();
    if (!m_pEditor || m_pEditor->GetCurrentDocumentPane() != this)
        return;
    // Built on first use: the panes are made before the window's command images.
    if (m_CommandBar.m_arrCommands.GetCount() == 0)
        InitCommandBar(m_bRunCommands);
    FillUpCommandBar();
}

void CQvPasscardViewPaneBase::OnUndoCmd()
{
    if (!m_pEditor)
        return;
    m_pEditor->GetUndoQueue().Undo();
    m_pEditor->UpdateUndoCommands();
}

void CQvPasscardViewPaneBase::OnRedoCmd()
{
    if (!m_pEditor)
        return;
    m_pEditor->GetUndoQueue().Redo();
    m_pEditor->UpdateUndoCommands();
}

void CQvPasscardViewPaneBase::OnDualPasswordCmd()
{
    // Through the window, which stores the change at once.
    if (!IsOpenForEditing() || !m_pEditor)
        return;
    m_pEditor->OnToggleDualPassword();
    m_pEditor->UpdateViews(2);
}

void CQvPasscardViewPaneBase::OnWindowCommand(int id)
{
    if (!m_pEditor)
        return;
    // The run commands are the window's handlers, though its own command set
    // has no entry for them: they show only through the item panes.
    switch (id) {
    case ID_Login:
        m_pEditor->OnLogin();
        return;
    case ID_GoFill:
        m_pEditor->OnGoFill();
        return;
    case ID_GoTo:
        m_pEditor->OnGoTo();
        return;
    default:
        break;
    }
    // E-Mail and Save are registered in the window's own command set.
    if (m_pEditor->UIGetCommandByID(id))
        m_pEditor->UIDoCommand(id);
}

bool CQvPasscardViewPaneBase::OnClickProtected()
{
    // Through the window, which stores the change at once, offers Logoff and
    // renews the item's row; a refused change leaves the toggle as the item is.
    if (m_pEditor)
        m_pEditor->OnClickProtected();
    if (m_pProtectButton)
        m_pProtectButton->SetCheck(GetProtection());
    if (m_pEditor)
        m_pEditor->UpdateViews(2);
    return true;
}

void CQvPasscardViewPaneBase::NameForScreenReaders(IZotUIElement* element, const CStringW& name)
{
    if (!element || name.IsEmpty())
        return;
    const CStringA a = QvUnicodeToUtf8(name);
    const std::string utf8(a.GetString(), size_t(a.GetLength()));
    platform::ui::View* view = nullptr;
    if (auto* edit = dynamic_cast<CZotUIEdit*>(element); edit && edit->GetEditMode() == CZotUIEdit::modeRich)
        view = edit->RichTextView().get();
    else if (IZotUINativeElement* native = element->GetNativeInterface())
        view = native->GetView().get();
    // Set only when it differs: each change goes to the realisation.
    if (auto* button = dynamic_cast<platform::ui::Button*>(view)) {
        if (button->GetImagePosition() == platform::ui::ImagePosition::ImageOnly && button->Title() != utf8)
            button->SetTitle(utf8);
        if (button->AccessibilityLabel() != utf8)
            button->SetAccessibilityLabel(utf8);
    } else if (auto* control = dynamic_cast<platform::ui::Control*>(view)) {
        if (control->AccessibilityLabel() != utf8)
            control->SetAccessibilityLabel(utf8);
    } else if (auto* text = dynamic_cast<platform::ui::TextView*>(view)) {
        if (text->AccessibilityLabel() != utf8)
            text->SetAccessibilityLabel(utf8);
    }
}
