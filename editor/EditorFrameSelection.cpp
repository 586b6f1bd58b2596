// Which items the main window's commands act on, and the shown and disabled
// states of the commands for the focused selection.

#include "EditorFrame.h"
#include "QVSettings.h"

namespace {

bool IsHomeOrFolderItem(const CQvEditorItem& item)
{
    return item.GetType() == CQvEditorItem::enType_Home || item.GetType() == CQvEditorItem::enType_Folder;
}

bool IsLoginFileItem(const CQvEditorItem& item)
{
    return item.GetType() == CQvEditorItem::enType_File && item.GetObjectType() == QVTYPE_PASSCARD;
}

} // namespace

bool CQvSelectionSnapshot::GetCurrentItem(CQvEditorItem& item, CQvItemDisplayInfo* info)
{
    if (info)
        *info = CQvItemDisplayInfo();
    item = m_Current;
    return m_bHasCurrent;
}

bool CQvSelectionSnapshot::GetSelectedItem(int index, CQvEditorItem& item, CQvItemDisplayInfo* info)
{
    if (index < 0 || index >= int(m_Items.size()))
        return false;
    if (info)
        *info = CQvItemDisplayInfo();
    item = m_Items[size_t(index)];
    return true;
}

CQvItemSelection* CEditor::ReadSelection(CQvItemSelection* selection, CQvSelectionSnapshot& snapshot)
{
    if (!selection || selection != m_Navigator.GetSelection())
        return selection;
    snapshot.m_bHasCurrent = selection->GetCurrentItem(snapshot.m_Current, nullptr);
    const std::vector<CQvDataProviderItem*> nodes = m_Navigator.SelectedNodes();
    snapshot.m_Items.clear();
    snapshot.m_Items.reserve(nodes.size());
    for (const CQvDataProviderItem* node : nodes)
        snapshot.m_Items.push_back(m_Navigator.toEditorItem(node));
    return &snapshot;
}

CQvItemSelection* CEditor::GetDocumentSelection()
{
    if (m_pLeftPane == &m_Navigator)
        return m_Navigator.GetSelection();
    if (m_pDocumentPane)
        return m_pDocumentPane->GetSelection();
    return nullptr;
}

CQvItemSelection* CEditor::GetFocusedSelection()
{
    if (m_pActivePane == &m_Navigator)
        return m_Navigator.GetSelection();
    return GetDocumentSelection();
}

bool CEditor::GetFocusedItem(CQvEditorItem& item)
{
    CQvItemSelection* selection = GetFocusedSelection();
    return selection && selection->GetCurrentItem(item, nullptr);
}

bool CEditor::GetCurrentDocumentItem(CQvEditorItem& item)
{
    CQvItemSelection* selection = GetDocumentSelection();
    CQvEditorItem current;
    if (!selection || !selection->GetCurrentItem(current, nullptr) || current.IsEmpty())
        return false;
    return QvGetDocumentBaseItem(current, item) && !item.IsEmpty();
}

bool CEditor::GetCurrentFolder(CQvEditorItem& folder)
{
    if (m_pLeftPane != &m_Navigator) {
        folder = CQvEditorItem::Home();
        return true;
    }
    CQvEditorItem current;
    if (!m_Navigator.GetCurrentItem(current, nullptr) || current.IsEmpty()) {
        ZOTASSERT(!"the navigator has no current item");
        return true;
    }
    CQvEditorItem file;
    if (!QvGetDocumentBaseItem(current, file))
        return false;
    if (IsHomeOrFolderItem(file)) {
        folder = file;
        return true;
    }
    const CStringW& path = file.GetName();
    const int slash = path.ReverseFind(u'/');
    folder = CQvEditorItem::Folder(slash < 0 ? CStringW() : path.Left(slash));
    return true;
}

bool CEditor::IsMultiSelect(CQvItemSelection* selection)
{
    if (!selection)
        return false;
    const int count = selection->GetSelectedItemsCount();
    if (count > 1)
        return true;
    if (count != 1)
        return false;
    CQvEditorItem current;
    CQvEditorItem first;
    return selection->GetCurrentItem(current, nullptr) && selection->GetSelectedItem(0, first, nullptr) &&
           !(current == first);
}

void CEditor::ShowEnable(int id, bool show, bool enable)
{
    unsigned state = UIGetState(id) & ~unsigned(kZotUIStateShown | kZotUIStateDisabled);
    if (show)
        state |= kZotUIStateShown;
    if (!show || !enable)
        state |= kZotUIStateDisabled;
    UISetState(id, state);
}

void CEditor::UpdateSelectionCommands()
{
    for (int popup : {102, 109, 105, 103})
        UIActivateCommands(*this, popup);
    ShowEnable(35349, false, false);
    if (m_pDocument) {
        const bool modified = m_pDocument->IsModified();
        ShowEnable(35349, true, modified);
        ShowEnable(36534, true, modified);
    }
    CQvSelectionSnapshot snapshot;
    CQvItemSelection* selection = ReadSelection(GetFocusedSelection(), snapshot);
    if (!selection)
        return;
    CQvEditorItem current;
    CQvEditorItem first;
    const bool hasCurrent = selection->GetCurrentItem(current, nullptr) && !current.IsEmpty();
    const int count = selection->GetSelectedItemsCount();
    const bool hasFirst = count > 0 && selection->GetSelectedItem(0, first, nullptr);
    const bool multiple = count > 1 || (count == 1 && hasCurrent && hasFirst && !(current == first));

    bool renamable = false;
    bool clonable = false;
    bool isFile = false;
    bool outside = false;
    bool allFiles = false;
    bool deletable = false;
    const CQvEditorItem& item = hasCurrent ? current : first;
    CQvEditorItem file;
    const bool hasFileItem = !item.IsEmpty() && QvGetDocumentBaseItem(item, file) && !file.IsEmpty();

    auto protectAll = [&] {
        const CProtectionAnswers answers = GetProtectionAnswers();
        ShowEnable(32812, true, answers.m_bCanProtect);
        ShowEnable(32813, true, answers.m_bCanUnprotect);
    };

    if (!multiple) {
        if (hasFileItem) {
            const bool fileOrFolder = file.GetType() == CQvEditorItem::enType_File || IsHomeOrFolderItem(file);
            const bool inData = fileOrFolder && (IsHomeOrFolderItem(file) || g_Settings.IsInUserDataDir(file.GetObjectName()));
            if (inData) {
                renamable = item.GetType() == CQvEditorItem::enType_File || item.GetType() == CQvEditorItem::enType_Folder;
                clonable = item.GetType() == CQvEditorItem::enType_File;
                isFile = file.GetType() == CQvEditorItem::enType_File;
            } else if (file.GetType() == CQvEditorItem::enType_File) {
                outside = true;
                isFile = true;
            }
            if (IsHomeOrFolderItem(file))
                protectAll();
        }
        ShowEnable(33034, isFile, true);
        const bool home = current.GetType() == CQvEditorItem::enType_Home;
        ShowEnable(35351, true, !home);
        if (renamable)
            ShowEnable(35350, true, !home);
        if (IsHomeOrFolderItem(current))
            ShowEnable(35352, true, CanPasteHere(current));
        deletable = renamable;
    } else {
        allFiles = true;
        deletable = true;
        for (int i = 0; i < count; ++i) {
            CQvEditorItem selected;
            if (!selection->GetSelectedItem(i, selected, nullptr))
                continue;
            if (IsHomeOrFolderItem(selected))
                allFiles = false;
            if (selected.GetType() == CQvEditorItem::enType_Home)
                deletable = false;
        }
        protectAll();
        if ((IsLoginFileItem(current) || IsLoginFileItem(first)) && AreSameTypeItemsSelected(selection))
            for (int id : {32800, 32802, 32801})
                ShowEnable(id, false, false);
        ShowEnable(35351, true, true);
        ShowEnable(35350, true, true);
        ShowEnable(35352, true, false);
        ShowEnable(33034, allFiles, true);
    }

    const bool dataFolder = !g_Settings.GetRootUserDataDir().IsEmpty() && !QvGetUserDataMissing();
    if (outside) {
        for (int id : {109, 35368, 32791, 32815, 33038, 32787})
            ShowEnable(id, false, false);
        ShowEnable(36508, true, dataFolder && m_pDocument && m_pDocument->CanCopyHome());
        ShowEnable(36515, true, dataFolder);
    } else {
        ShowEnable(33025, renamable, true);
        ShowEnable(33026, clonable, true);
        ShowEnable(33027, deletable, true);
    }
    if (hasCurrent) {
        CQvEditorItem currentFile;
        if (QvGetDocumentBaseItem(current, currentFile) &&
            (IsHomeOrFolderItem(currentFile) || g_Settings.IsInUserDataDir(currentFile.GetObjectName()))) {
            for (int id : {35368, 32787, 32815, 33038, 32791, 109})
                ShowEnable(id, true, true);
            SetPending(109);
        }
    }
}
