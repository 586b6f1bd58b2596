// What the main window does for its navigator: selection changes, the
// item context menu, in-place renames, deleting a selection, the search
// text, and the item commands that act through the navigator when it is
// shown (new folder and items, rename, delete, copy and paste).

#include "CommandStrings.h"
#include "EditorFrame.h"
#include "MacEditorIdentityPane.h"
#include "NavigatorStrings.h"
#include "QVCommonCommands.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "QvLock.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

bool IsFolderLike(const CQvEditorItem& item)
{
    return item.GetType() == CQvEditorItem::enType_Home || item.GetType() == CQvEditorItem::enType_Folder;
}

/** Whether path lies below (or is) folder, comparing full paths without regard to case. */
bool IsBelow(const CStringW& folder, const CStringW& path)
{
    CStringW a = folder, b = path;
    a.MakeLower();
    b.MakeLower();
    return b == a || b.Left(a.GetLength() + 1) == a + u"/";
}

} // namespace

void CEditor::OnSelectionChange(CQvViewPane* pane)
{
    CQvItemSelection* selection = pane && pane->GetSelection() ? pane->GetSelection() : GetFocusedSelection();
    if (!selection) {
        ZOTASSERT(!"a selection changed without a selection");
        return;
    }
    CQvEditorItem current;
    if (selection->GetCurrentItem(current, nullptr) && !current.IsEmpty()) {
        m_nFailedPasswordTries = 0;
        if (m_pLeftPane == &m_Navigator) {
            if (pane != &m_Navigator)
                SetNavigatorToItem(current, -1, -1);
            else if (!IsMultiSelect(selection)) {
                if (StoreIfChanged())
                    ShowItemContent(current);
                else
                    StayOnCurrentDocument();
            }
        }
        UpdateNavigatorVisibility();
        UpdateEditorFrame();
        return;
    }
    SetDocument(nullptr, nullptr);
    m_InfoPane.SetType(0, QV_OBJ_MODE_DEF);
    // Flags 1 rebuild the page, so a category page shown before gives way.
    m_InfoPane.Update(nullptr, 1, nullptr);
    SetRightPane(&m_InfoPane, true);
}

void CEditor::TrackPopupUnder(CZotUIMenu& menu, IZotUIElement* element)
{
    IZotUINativeElement* native = element ? element->GetNativeInterface() : nullptr;
    if (native && native->GetView())
        menu.TrackPopupMenu(native->GetView());
}

bool CEditor::OnItemRename(CQvView*, const CQvEditorItem& item, CStringW& newName, const CStringW& typed,
                           CStringW& errText)
{
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    platform::ui::Window* window = GetWindow();
    CStringW folder;
    item.GetObjectName().GetItemDir(folder);
    switch (item.GetType()) {
    case CQvEditorItem::enType_File: {
        CStringW name = typed;
        if (!ZotNormalizeFileName(name, 251, false)) {
            QvErrorBox(4, window,
                       CLocalizedString(IDS_Editor_Rename_BadTypedName,
                                        CStringW(CLocalizedString(CQVSettings::GetQvTypeObjectIds(
                                            item.GetObjectType(), false, item.GetObjectMode()))),
                                        typed)
                           .GetString());
            return false;
        }
        if (!StoreIfChanged())
            return false;
        const CQvObjectName& old = item.GetObjectName();
        const CQvObjectName renamed(folder.IsEmpty() ? name : folder + u"/" + name, old.m_Type, old.m_Mode);
        bool done = false;
        if (old.m_Type == QVTYPE_PASSCARD || old.m_Type == QVTYPE_SAFENOTE)
            done = g_Settings.RenamePasscard(old, renamed, errText);
        else if (old.m_Type == QVTYPE_IDENTITY)
            done = g_Settings.RenameIdentity(old, renamed, errText);
        else
            ZOTASSERT(!"an item of no known type renamed");
        if (!done) {
            if (!errText.IsEmpty())
                QvErrorBox(4, window,
                           CLocalizedString(IDS_Editor_Rename_FileError,
                                            CStringW(CLocalizedString(CQVSettings::GetQvTypeObjectIds(
                                                old.m_Type, false, old.m_Mode))),
                                            ZotGetPathDisplayStr(old.m_sName), errText)
                               .GetString());
            return false;
        }
        g_Settings.UpdateObjectUsageInfoAfterRename(old, renamed, false);
        newName = name;
        break;
    }
    case CQvEditorItem::enType_Folder: {
        CStringW name = typed;
        if (!ZotNormalizeFileName(name, 255, false)) {
            QvErrorBox(4, window, CLocalizedString(IDS_Editor_Rename_BadFolderName, typed).GetString());
            return false;
        }
        const CStringW root = g_Settings.GetRootUserDataDir();
        const CStringW oldPath = ZotConcatFilePath(root, item.GetName());
        const CStringW newPath = ZotConcatFilePath(root, folder.IsEmpty() ? name : folder + u"/" + name);
        if (!g_Settings.RenameFolder(oldPath, newPath, errText)) {
            QvErrorBox(4, window,
                       (errText.IsEmpty() ? CStringW(CLocalizedString(IDS_Editor_Rename_FolderError, item.GetItemName()))
                                          : errText)
                           .GetString());
            return false;
        }
        newName = name;
        break;
    }
    case CQvEditorItem::enType_GroupInstance: {
        if (!QvIsInstanceNameCorrect(typed)) {
            QvErrorBox(4, window, CLocalizedString(IDS_Editor_Rename_BadInstanceName).GetString());
            return false;
        }
        // The identity editor renames the instance in its working copy; the
        // identity is stored with it, so nothing is announced here.
        auto* identity = dynamic_cast<CQvIdentityViewPane*>(m_pIdentityEditor.get());
        if (!identity) {
            ZOTASSERT(!"an instance renamed with the identity editor");
            return false;
        }
        return identity->RenameItem(item, typed, newName, errText);
    }
    default:
        ZOTASSERT(!"an item of no known kind renamed");
        return false;
    }
    g_Settings.SetKelvanorTimeStamp();
    QVMacSettings::sharedInstance().settingsChanged();
    QVMacSettings::sharedInstance().ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedItemChanged);
    QVNotification::SharedInstance().NotifySyncNow(false);
    return true;
}

void CEditor::DeleteSelection(CQvItemSelection* selection, std::vector<CQvEditorItem>& deleted)
{
    deleted.clear();
    if (!selection) {
        ZOTASSERT(!"no selection to delete");
        return;
    }
    // A group instance first in the selection, while its identity is shown,
    // is the identity editor's to delete (it asks first); nothing else goes.
    CQvEditorItem first;
    if (m_pIdentityEditor && m_pDocumentPane == m_pIdentityEditor.get() && selection->GetSelectedItemsCount() > 0 &&
        selection->GetSelectedItem(0, first, nullptr) && first.GetType() == CQvEditorItem::enType_GroupInstance) {
        m_pIdentityEditor->OnDeleteSubItem(first);
        return;
    }
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    std::vector<CStringW> folders;
    std::vector<std::pair<CStringW, CQvObjectName>> listed;
    for (int i = 0; i < selection->GetSelectedItemsCount(); ++i) {
        CQvEditorItem item;
        if (!selection->GetSelectedItem(i, item, nullptr))
            continue;
        const bool folderLike = IsFolderLike(item);
        if (!folderLike && item.GetType() != CQvEditorItem::enType_File)
            continue;
        const CStringW full = folderLike ? (item.GetType() == CQvEditorItem::enType_Home
                                                ? g_Settings.GetRootUserDataDir()
                                                : g_Settings.GetFullPath(item.GetObjectName()))
                                         : g_Settings.GetFullPathWExt(item.GetObjectName());
        bool inside = false;
        for (const CStringW& f : folders)
            inside = inside || IsBelow(f, full);
        if (folderLike) {
            std::erase_if(folders, [&](const CStringW& f) { return IsBelow(full, f); });
            std::vector<CQvEditorItem> kept;
            std::vector<std::pair<CStringW, CQvObjectName>> keptListed;
            for (size_t k = 0; k < listed.size(); ++k)
                if (!IsBelow(full, listed[k].first)) {
                    keptListed.push_back(listed[k]);
                    kept.push_back(deleted[k]);
                }
            listed = keptListed;
            deleted = kept;
            if (inside)
                continue;
            folders.push_back(full);
        } else if (inside) {
            continue;
        }
        listed.emplace_back(full, item.GetObjectName());
        deleted.push_back(item);
    }
    ZOT::CZotArray<CQvObjectName> names;
    for (const auto& entry : listed)
        names.Add(entry.second);
    AddLoginStepsToDelete(names, deleted);
    if (names.IsEmpty() || !QvCmdDelete(names, GetWindow()))
        deleted.clear();
}

void CEditor::ResetFilter()
{
    // The field shows the filter: emptied first, so the two never disagree.
    platform::ui::SearchField& field = m_ToolbarDelegate.SearchField();
    if (!field.StringValue().empty()) {
        if (platform::ui::FieldEditor* editor = field.CurrentEditor())
            editor->SetText(std::string());
        field.SetStringValue(std::string());
    }
    m_Navigator.SetFilter(CStringW());
}

void CEditor::OnSearchTextChanged(const CStringW& text)
{
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.SetFilter(text);
}

// ---- the item commands that act through the navigator ------------------------------------

void CEditor::OnNewFolder()
{
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.OnNewFolder();
}

void CEditor::OnNewIdentity()
{
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.OnNewItem(QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
}

void CEditor::OnNewContact()
{
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.OnNewItem(QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT);
}

void CEditor::OnNewSafenote()
{
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.OnNewItem(QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF);
}

void CEditor::OnRename()
{
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.RenameSelectedItem();
}

void CEditor::OnDelete()
{
    if (GetFocusedSelection() == m_Navigator.GetSelection()) {
        if (StoreIfChanged())
            m_Navigator.OnDelete();
        return;
    }
    std::vector<CQvEditorItem> deleted;
    DeleteSelection(GetFocusedSelection(), deleted);
    Reload();
}

bool CEditor::TreeHasKeyboard()
{
    platform::ui::Window* window = GetWindow();
    ZotOutlineView* tree = m_Navigator.TreeView() ? m_Navigator.TreeView()->OutlineView() : nullptr;
    return window && tree && m_pLeftPane == &m_Navigator && window->FirstResponder() == tree;
}

void CEditor::OnCopy()
{
    if (TreeHasKeyboard()) {
        if (m_Navigator.CopySelectionToPasteboard(platform::ui::Pasteboard::General())) {
            m_CutItems.clear();
            UpdateCutItems();
        }
        return;
    }
    if (GetWindow() && GetWindow()->FirstResponder())
        platform::ui::App().SendAction("copy:", nullptr, nullptr);
}

void CEditor::OnCut()
{
    if (TreeHasKeyboard()) {
        // The same list as Copy; the items wait for a Paste that moves them.
        // Other programs are offered a copy: an item cut here leaves the
        // data folder only through a Paste of this program.
        platform::ui::Pasteboard& board = platform::ui::Pasteboard::General();
        std::vector<CQvEditorItem> cut;
        for (int i = 0; i < m_Navigator.GetSelectedItemsCount(); ++i) {
            CQvEditorItem item;
            if (m_Navigator.GetSelectedItem(i, item, nullptr) &&
                (item.GetType() == CQvEditorItem::enType_File || item.GetType() == CQvEditorItem::enType_Folder))
                cut.push_back(item);
        }
        if (cut.empty() || !m_Navigator.CopySelectionToPasteboard(board))
            return;
        m_CutItems = std::move(cut);
        m_nCutChangeCount = board.ChangeCount();
        UpdateCutItems();
        return;
    }
    if (GetWindow() && GetWindow()->FirstResponder())
        platform::ui::App().SendAction("cut:", nullptr, nullptr);
}

bool CEditor::MoveCutFolders()
{
    // The folder a Paste goes to: the selected folder, or the folder of the selected item.
    CQvSelectionSnapshot snapshot;
    CQvItemSelection* selection = ReadSelection(m_Navigator.GetSelection(), snapshot);
    CQvEditorItem target;
    if (!selection || !selection->GetCurrentItem(target, nullptr))
        return false;
    if (!IsFolderLike(target) && !GetCurrentFolder(target))
        return false;
    const CStringW into = target.GetType() == CQvEditorItem::enType_Home ? g_Settings.GetRootUserDataDir()
                                                                          : g_Settings.GetFullPath(target.GetObjectName());
    bool moved = false;
    for (const CQvEditorItem& cut : m_CutItems) {
        if (cut.GetType() != CQvEditorItem::enType_Folder)
            continue;
        const CStringW from = g_Settings.GetFullPath(cut.GetObjectName());
        const CStringW& name = cut.GetName();
        const CStringW to = into + u"/" + name.Mid(name.ReverseFind(u'/') + 1);
        // Where it is already, or into itself: nothing moves.
        if (to == from || into == from || into.Left(from.GetLength() + 1) == from + u"/")
            continue;
        CStringW err;
        if (g_Settings.RenameFolder(from, to, err))
            moved = true;
        else
            QvErrorBox(4, GetWindow(), err.GetString());
    }
    if (moved) {
        AnnounceItemChange();
        Reload();
    }
    return moved;
}

void CEditor::OnPaste()
{
    if (TreeHasKeyboard()) {
        platform::ui::Pasteboard& board = platform::ui::Pasteboard::General();
        // Cut items move while the clipboard still holds what the cut put there.
        const bool move = !m_CutItems.empty() && board.ChangeCount() == m_nCutChangeCount;
        const bool pasted = m_Navigator.PasteFromPasteboard(board, move);
        const bool folders = move && MoveCutFolders();
        if (!move || !(pasted || folders))
            return;
        // The moved files are gone from where the list names them: nothing is left to paste.
        m_CutItems.clear();
        UpdateCutItems();
        board.ClearContents();
        return;
    }
    if (GetWindow() && GetWindow()->FirstResponder())
        platform::ui::App().SendAction("paste:", nullptr, nullptr);
}
