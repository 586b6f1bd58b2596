// The main window storing its document, asking before changes are lost,
// closing, saving its state, its idle processing and the editor flags.

#include "EditorFrame.h"
#include "EditorStrings.h"
#include "MacSettingsStore.h"
#include "MacUserDefaults.h"
#include "QVEditorIdleTimer.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvLock.h"
#include "QvPrompts.h"
#include "qv-options.h"
#include "ui/Application.h"
#include "ui/Toolbar.h"
#include "zot-localize.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-utf.h"

// ---- closing and storing -------------------------------------------------------------

bool CEditor::OnClose()
{
    // With no document, or with one that has no edits, the window closes without a question.
    if (!m_pDocument || !m_pDocument->IsModified())
        return true;
    bool cancelled = false;
    // Passing the flag adds Cancel to the question. A false return then stands for No as well as
    // Cancel, and only the flag tells the two apart.
    if (AskUserConfirmationToStoreChanges(&cancelled))
        // A store that failed keeps the window open with the edits: closing would lose them.
        return StoreDocument();
    if (cancelled)
        return false;
    // The answer was No: with the mark cleared, a later call of OnClose or StoreIfChanged finds
    // nothing to ask about.
    m_pDocument->SetModified(false);
    return true;
}

// The pointer decides which buttons appear: with it the user gets Yes, No and Cancel, without it
// only Yes and No. The flag is reset on entry, so the caller need not initialise it.
bool CEditor::AskUserConfirmationToStoreChanges(bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    CQvEditorItem item;
    if (!GetCurrentDocumentItem(item) || item.GetType() != CQvEditorItem::enType_File) {
        // When the current item is not a file, the item held by the document pane itself is tried
        // before giving up.
        if (auto* pane = dynamic_cast<CQvDocumentViewPane*>(m_pDocumentPane))
            item = pane->GetDocumentItem();
        if (item.GetType() != CQvEditorItem::enType_File) {
            ZOTASSERT(!"the current document item is no file");
            return false;
        }
    }
    const CStringW typeName = CLocalizedString(CQVSettings::GetQvTypeObjectIds(item.GetObjectType(), false));
    const CStringW question = CLocalizedString(IDS_Editor_SaveChanges_Question, typeName);
    const int answer = QvErrorBox(QVB_QUESTION, GetWindow(), question, nullptr,
                                  cancelled ? QV_MB_YESNOCANCEL : QV_MB_YESNO);
    switch (answer) {
    case QV_IDYES:
        return true;
    case QV_IDNO:
        return false;
    case QV_IDCANCEL:
        if (cancelled)
            *cancelled = true;
        else
            ZOTASSERT(!"pbWasCanceled != NULL");
        return false;
    default:
        ZOTASSERT(!"an answer the question does not offer");
        return false;
    }
}

bool CEditor::StoreIfChanged()
{
    if (!m_pDocument || !m_pDocument->IsModified())
        return true;
    // With the confirmation setting off, the first test is already true and the edits are stored
    // without a question. With it on, the question has no Cancel, so a caller gets false only when
    // storing was tried and failed.
    if (!g_Settings.GetRequestChangesConfirmationInEditor() || AskUserConfirmationToStoreChanges(nullptr))
        return StoreDocument();
    // The edits were declined. True is still returned, because the caller's command may go on.
    m_pDocument->SetModified(false);
    UpdateEditorFrame();
    return true;
}

bool CEditor::StoreDocument()
{
    if (!m_pDocument) {
        ZOTASSERT(!"m_document != NULL");
        return false;
    }
    // The scope object lives until the function returns, so it spans the store itself and the
    // notifications after it.
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    CStringW error;
    if (!m_pDocument->Store(error)) {
        QvErrorBox(QVB_ERROR, GetWindow(), error);
        return false;
    }
    // The mark falls only after a successful store. After a failed one the document still counts
    // as modified, which is what lets OnClose keep the window open and a later save try again.
    m_pDocument->SetModified(false);
    if (m_pDocumentPane)
        m_pDocumentPane->ActivateUI(true);
    AddCurrentToMRUList();
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    // The settings are marked as changed, then brought up to date, and only then are the observers
    // told, so that they do not read the state from before the store. AnnounceItemChange keeps the
    // same order.
    settings.settingsChanged();
    settings.ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged("QVSettingsChangedReason_ItemChanged");
    QVNotification::SharedInstance().NotifySyncNow(false);
    return true;
}

void CEditor::SaveWindowState()
{
    CMacUserDefaults& defaults = QvEditorUserDefaults();
    if (m_pMainTable)
        defaults.SetInteger(u"QVEditor_MainSplitterPos", m_pMainTable->TableLayout().GetColumnWidth(0));
    CStringW state;
    m_Navigator.SaveTreeState(state, nullptr);
    // An empty state is not written, so the one saved earlier stays in place.
    if (!state.IsEmpty())
        defaults.SetString(u"QVEditor_TreeState", state);
    ZotTermErr err;
    CStringW errText;
    defaults.Synchronize(err, errText);
}

// ---- creation, first showing, idle -----------------------------------------------------

void CEditor::OnCreate()
{
    InitMainMenu();
    m_pIdleTimer->startIdleTimer(nullptr);
}

void CEditor::OnShowWindow()
{
    for (int id : {35368, 32791, 32815, 33038, 32787, 60007})
        UIModifyState(id, kZotUIStateDisabled, false, true);
    if (platform::ui::Menu* menu = platform::ui::Application::Shared().MainMenu())
        if (platform::ui::MenuItem* preferences = menu->ItemWithTag(70001))
            preferences->SetEnabled(true);
    ShowEnable(61007, true, true);
}

int CEditor::OnIdle()
{
    QVMacSettings::sharedInstance().ensureUptodateAutoLogoff();
    // Which test decides depends on the keyboard: with the focus in the tree the navigator must be
    // able to take the paste, elsewhere the clipboard must hold something usable.
    UIModifyState(35352, kZotUIStateDisabled, !(TreeHasKeyboard() ? CanPasteIntoNavigator() : IsPasteableDataInClipboard()));
    ShowEnable(35362, true, true);
    ShowEnable(60006, true, IsEditorStarted());
    ShowEnable(60008, true, true);
    for (int id : {33029, 33030, 33033})
        ShowEnable(id, true, IsEditorStarted());
    const bool sync = g_Settings.HaveSyncSettings();
    ShowEnable(33020, sync, sync);
    const std::shared_ptr<platform::ui::Toolbar> toolbar = GetWindow() ? GetWindow()->GetToolbar() : nullptr;
    // The check mark is taken from the toolbar on every turn, so it is right even when the bar was
    // shown or hidden by other means than OnToggleToolbar.
    UIModifyState(61007, kZotUIStateChecked, toolbar && toolbar->IsVisible());
    // The toolbar's items show the command states as they stand now, as the
    // menus do when they open: a disabled command's button (Logoff without a
    // password) is disabled on the screen too, not a button that does nothing.
    // Only a change is validated, so that the bar is not laid out anew on
    // every turn while nothing changes.
    if (toolbar && toolbar->IsVisible()) {
        std::vector<std::uintptr_t> states;
        const auto note = [&](const platform::ui::ToolbarItem& item) {
            // Each item adds three numbers: its address, its tag and its command state. A bar with
            // two plain items gives six. The address reveals an item that was replaced by another
            // with the same tag.
            states.push_back(reinterpret_cast<std::uintptr_t>(&item));
            states.push_back(std::uintptr_t(item.Tag()));
            states.push_back(item.Tag() > 0 ? UIGetState(int(item.Tag())) : 0u);
        };
        for (const auto& item : toolbar->Items()) {
            note(*item);
            // The items inside a group carry tags of their own, so a change in one of them would
            // not show in the group's entry.
            if (auto* group = dynamic_cast<platform::ui::ToolbarItemGroup*>(item.get()))
                for (const auto& sub : group->Subitems())
                    note(*sub);
        }
        if (toolbar.get() != m_pValidatedToolbar || states != m_ValidatedToolbarStates) {
            m_pValidatedToolbar = toolbar.get();
            m_ValidatedToolbarStates = std::move(states);
            toolbar->ValidateVisibleItems();
        }
    }
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.Update(nullptr, 64, nullptr);
    if (m_pRightPane)
        m_pRightPane->Update(nullptr, 64, nullptr);
    return 0;
}

// ---- editor flags ----------------------------------------------------------------------

bool CEditor::GetFlag(int id)
{
    // The value is read from the command state and not from m_Flags, so SetFlag has to change that
    // state for a new value to be seen.
    return (UIGetState(id) & kZotUIStateChecked) != 0;
}

void CEditor::SetFlag(int id, bool value)
{
    const auto it = m_Flags.find(id);
    // An unknown or locked flag changes neither the command state nor the stored value.
    if (it == m_Flags.end() || it->second.m_bLocked)
        return;
    const CEditorFlag& flag = it->second;
    UIModifyState(id, kZotUIStateChecked | 4, value, true);
    // Kind 1 is kept in the registry key of the editor and kind 0 in the options file of the data
    // folder. Any other kind lives only in the command state.
    if (flag.m_nKind == 1) {
        CQvSingleLock lock(&g_SharedDataMutex, "CEditor::SetFlag");
        lock.Lock();
        CSafeRegKey product;
        CSafeRegKey editorKey;
        CStringW error;
        if (QvGetKelvanorKey(product, error) &&
            editorKey.Create(product, QvUtf8ToUnicode(QvGetEditorParamKeyName(0, false)), error, 0x2001F))
            editorKey.SetValueSilent(value ? 1 : 0, QvUtf8ToUnicode(flag.m_sName.c_str()));
    } else if (flag.m_nKind == 0) {
        // Both locks are held from loading to storing, so no other holder of them can change the
        // file in between and have its change overwritten.
        CQvDoubleLock lock("CEditor::SetFlag", g_csLocalDataAccess, g_SharedDataMutex);
        const CStringW path = ZotConcatFilePath(g_Settings.GetRootUserDataDir(), u"options.qvo");
        CQvDataOptions options;
        CStringW error;
        // A data folder without an options file yet gets one: the flag is not to be lost.
        const bool missing = !ZotDoesItemExist(path);
        // A file that exists but cannot be loaded is left alone: storing the empty options over it
        // would wipe every other option in it.
        if (missing || QvLoadOptionFromFile(path, options, error)) {
            options.SetValue(QvGetEditorParamKeyName(0, true), flag.m_sName.c_str(), value ? 1 : 0);
            QvStoreOptionsToFile(path, options, error);
        }
    }
}
