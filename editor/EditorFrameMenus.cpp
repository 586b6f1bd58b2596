// The main window's context menus and pop-up menus, when Paste is possible,
// the command states that follow the selection, the use of items, and the
// display information of every row (name, image, children, cut).

#include "CommandStrings.h"
#include "EditorFrame.h"
#include "EditorStrings.h"
#include "MacEditorIdentityPane.h"
#include "PasscardViewPaneBase.h"
#include "QVSettings.h"
#include "QvEditorMenuDelegate.h"
#include "QvPasscardIcon.h"
#include "ui/Application.h"
#include "ui/Pasteboard.h"
#include "zot-fileinfo.h"
#include "zot-localize.h"
#include "zot-path.h"

namespace {

bool IsHomeOrFolderRow(const CQvEditorItem& item)
{
    return item.GetType() == CQvEditorItem::enType_Home || item.GetType() == CQvEditorItem::enType_Folder;
}

} // namespace

// Maps an object type and mode to an id for GetImage. Anything without a picture gives -2, and
// callers test for image >= 0 before asking for one. For example, a passcard with mode 0x101 gives
// 9, one with mode 0x102 falls to the default and gives -2, and an identity gives 6 for any mode
// but 0x200.
int CEditor::DisplayImageId(int32_t type, int32_t mode)
{
    if (type == QVTYPE_FOLDER)
        return 4;
    if (type == QVTYPE_PASSCARD) {
        switch (mode) {
        case 0x100: return 7;
        case 0x101: return 9;
        case 0x110: return 11;
        case 0x600:
        case 0x601: return 10;
        default: return -2;
        }
    }
    if (type == QVTYPE_IDENTITY)
        return mode == 0x200 ? 8 : 6;
    if (type == QVTYPE_SAFENOTE)
        return 5;
    return -2;
}

// ---- context menus ------------------------------------------------------------------------------

void CEditor::ShowItemContextMenu(const ZotPoint& point)
{
    CQvEditorItem item;
    // Without a focused item no menu opens at all, rather than an empty one.
    if (!GetFocusedItem(item))
        return;
    CZotUIMenu menu;
    menu.CreatePopupMenu();
    GetContextMenuForItem(item, menu);
    // Window coordinates grow upwards: 2 points down is y - 2.
    menu.TrackPopupMenu(2, point.X() + 2, point.Y() - 2, GetWindow());
}

// Appends to the caller's menu, creating the popup if there is none yet. The path taken depends
// first on the type of item, then on how many rows the focused selection holds.
void CEditor::GetContextMenuForItem(const CQvEditorItem& item, CZotUIMenu& menu)
{
    CQvSelectionSnapshot snapshot;
    CQvItemSelection* selection = ReadSelection(GetFocusedSelection(), snapshot);
    if (!selection) {
        ZOTASSERT(!"a context menu without a selection");
        return;
    }
    if (!menu.GetMenu())
        menu.CreatePopupMenu();
    // The menu is handed a raw pointer, so the frame keeps the delegate in a member. A local one
    // would be gone when this method returns, before ShowItemContextMenu tracks the menu.
    m_pContextMenuDelegate = std::make_unique<QvEditorMenuDelegate>(this, menu.GetMenu());
    menu.GetMenu()->SetDelegate(m_pContextMenuDelegate.get());

    // A group or an instance of an identity gets the identity editor's
    // instance menu (its pop-up 108) and nothing of the window's own.
    if (item.GetType() == CQvEditorItem::enType_IdentityGroup || item.GetType() == CQvEditorItem::enType_GroupInstance) {
        if (auto* identity = dynamic_cast<CQvIdentityViewPane*>(m_pIdentityEditor.get()))
            identity->GetInstanceManagementMenu(menu);
        else if (auto* other = dynamic_cast<CZotUICommandSet*>(m_pIdentityEditor.get()))
            other->UIFillUpMenu(menu, 108, this, this);
        return;
    }

    auto add = [&](int id, unsigned textId, unsigned flags = 0) {
        menu.AppendMenu(flags, id, CStringW(CLocalizedString(textId)));
    };
    auto separator = [&] { menu.AppendMenu(kZotUIMenuSeparator, 0, CStringW()); };
    const int count = selection->GetSelectedItemsCount();
    // A count of 0 also lands here: the item passed in, not the selection, then decides the
    // commands.
    if (count < 2) {
        switch (item.GetType()) {
        case CQvEditorItem::enType_Home:
            add(35368, IDS_Cmd_NewFolder_Key);
            separator();
            // The window's Paste: the items go into the top level of the data folder.
            add(35352, IDS_Cmd_Paste_Key, CanPasteHere(item) ? 0 : kZotUIMenuGrayed);
            AddProtectUnprotectAllCommands(menu);
            break;
        case CQvEditorItem::enType_Folder:
            add(35368, IDS_Cmd_NewFolder_Key);
            add(33025, IDS_Cmd_Rename_Key);
            add(33027, IDS_Cmd_Delete_Key);
            separator();
            add(35352, IDS_Cmd_Paste_Key, CanPasteHere(item) ? 0 : kZotUIMenuGrayed);
            AddProtectUnprotectAllCommands(menu);
            break;
        case CQvEditorItem::enType_File:
            // Rename and Clone are offered for files in the user data folder; a file elsewhere
            // gets 36508 in their place. This matches m_bEditable in OnUpdateItemDispInfo, which
            // uses the same test.
            if (g_Settings.IsInUserDataDir(item.GetObjectName())) {
                add(33025, IDS_Cmd_Rename_Key);
                add(33026, IDS_Cmd_Clone_Key);
            } else {
                add(36508, IDS_Cmd_CopyCurrent_Key);
            }
            add(33027, IDS_Cmd_Delete_Key);
            separator();
            add(35351, IDS_Cmd_Copy_Key);
            if (m_pActivePane == &m_Navigator) {
                separator();
                // The check mark comes from IsProtectedItem, so it agrees with what the row itself
                // displays.
                add(32826, IDS_Cmd_Protected_Key, IsProtectedItem(item) ? kZotUIMenuChecked : 0);
            }
            break;
        default:
            break;
        }
        return;
    }
    add(33027, IDS_Cmd_Delete_Key);
    separator();
    // Both flags describe the whole selection. Two files get Delete, Copy and the protect
    // commands; a file with a folder gets neither Copy nor the protect commands; a file with an
    // identity group loses Copy but keeps the protect commands.
    bool onlyFiles = true;
    bool folders = false;
    for (int i = 0; i < count; ++i) {
        CQvEditorItem selected;
        // A row that can't be read is skipped and leaves both flags as they were.
        if (!selection->GetSelectedItem(i, selected, nullptr))
            continue;
        if (selected.GetType() != CQvEditorItem::enType_File && selected.GetType() != CQvEditorItem::enType_GroupInstance)
            onlyFiles = false;
        if (IsHomeOrFolderRow(selected))
            folders = true;
    }
    if (onlyFiles)
        add(35351, IDS_Cmd_Copy_Key);
    if (!folders)
        AddProtectUnprotectAllCommands(menu);
}

// Adds whichever of the two commands is possible now and returns whether at least one was added.
bool CEditor::AddProtectUnprotectAllCommands(CZotUIMenu& menu)
{
    const int n = menu.GetMenuItemCount();
    // The n > 0 test comes first so that an empty menu is not asked for the state of position -1.
    // When the caller has just ended with a separator, as after Delete in a mixed selection, no
    // second one is added.
    bool needSeparator = n > 0 && !(menu.GetMenuState(n - 1, kZotUIMenuByPosition) & kZotUIMenuSeparator);
    bool added = false;
    if (IsProtectionPossible(true)) {
        if (needSeparator)
            menu.AppendMenu(kZotUIMenuSeparator, 0, CStringW());
        // Unprotect All then joins Protect All in one section. If Protect All was not possible,
        // the flag is still as computed and the separator goes in before Unprotect All.
        needSeparator = false;
        menu.AppendMenu(0, 32812, CStringW(CLocalizedString(IDS_Cmd_Protect_All)));
        added = true;
    }
    if (IsProtectionPossible(false)) {
        if (needSeparator)
            menu.AppendMenu(kZotUIMenuSeparator, 0, CStringW());
        menu.AppendMenu(0, 32813, CStringW(CLocalizedString(IDS_Cmd_Unprotect_All)));
        added = true;
    }
    return added;
}

void CEditor::OnInitMenuPopup(CZotUIMenu menu, int, bool)
{
    const int id = UIGetMenuID(menu.GetMenu());
    if (id <= 0)
        return;
    const platform::ui::Event* event = platform::ui::Application::Shared().CurrentEvent();
    // There may be no current event, so the pointer is tested before its modifier flags;
    // m_bCommandKeyForTest can stand in for the key.
    const bool command = (event && (event->modifierFlags & platform::ui::kCommandKeyMask)) || m_bCommandKeyForTest;
    // Done before the early return below, so these two commands follow the Command key each time a
    // menu opens, including menus that were already created.
    for (int hidden : {60009, 60010})
        ShowEnable(hidden, command, command);
    bool created = false;
    // created stays false for an id the map doesn't hold, so such a menu goes on to be filled. One
    // recorded as created keeps its present rows.
    if (m_mapPopupMenuCreated.Lookup(id, created) && created)
        return;
    // These two menus are emptied first, so rows from an earlier opening don't remain beside the
    // new ones.
    if (id == 104 || id == 105)
        QvClearMenu(menu);
    if (UIFillUpMenu(menu, id, this, this))
        return;
    // Reached when the frame's own command set did not fill the menu. The document pane goes
    // before the right pane.
    if (CQvViewPane* pane = m_pDocumentPane ? m_pDocumentPane : m_pRightPane)
        pane->ModifyPopupMenu(menu, id);
}

bool CEditor::AddDocViewSpecificItemsCB(CZotUICommandEvent& event)
{
    if (event.m_eEvent == CZotUICommandEvent::eventFillMenu && m_pDocumentPane)
        m_pDocumentPane->ModifyPopupMenu(event.m_menu, event.m_nCommandID);
    return false;
}

bool CEditor::UpdateClipboardCommandsCB(CZotUICommandEvent& event)
{
    // The states are refreshed while the menu is being filled, so they reflect the selection at
    // that moment.
    if (event.m_eEvent == CZotUICommandEvent::eventFillMenu)
        UpdateSelectionCommands();
    return false;
}

// The frame's own commands come first. If the frame knows the id, its result is final, even false,
// and the document pane is not tried.
bool CEditor::InvokeCommand(int id)
{
    if (UIGetCommandByID(id))
        return UIDoCommand(id);
    // With no document pane the cast of a null pointer gives null, and the command is reported as
    // not done.
    if (auto* set = dynamic_cast<CZotUICommandSet*>(m_pDocumentPane))
        if (set->UIGetCommandByID(id))
            return set->UIDoCommand(id);
    return false;
}

// ---- paste and cut ------------------------------------------------------------------------------

bool CEditor::IsPasteableDataInClipboard()
{
    return !platform::ui::Pasteboard::General().Types().empty();
}

// One suitable file among the clipboard's names is enough. A path must be an existing file and
// must parse as an object name; folders are therefore not counted here, and CanPasteHere deals
// with cut folders separately.
bool CEditor::HasItemFilesInClipboard()
{
    const std::optional<std::vector<std::string>> names = platform::ui::Pasteboard::General().Filenames();
    if (!names)
        return false;
    for (const std::string& path : *names) {
        const CStringW wide = XwPathUtf8ToUnicode(path.c_str());
        CQvObjectName name;
        bool inData = false;
        if (ZotIsFile(wide) && g_Settings.ParseFilePath(wide, name, inData))
            return true;
    }
    return false;
}

bool CEditor::CanPasteHere(const CQvEditorItem& item)
{
    // A folder takes item files, and folders cut here: text or anything else on the clipboard is nothing to
    // paste there.
    bool cutFolders = false;
    for (const CQvEditorItem& cut : m_CutItems)
        cutFolders = cutFolders || cut.GetType() == CQvEditorItem::enType_Folder;
    // Cut folders count while the pasteboard still has the change count held in m_nCutChangeCount.
    // Once something else is copied the count moves on, and the folders no longer make Paste
    // possible.
    cutFolders = cutFolders && platform::ui::Pasteboard::General().ChangeCount() == m_nCutChangeCount;
    if (!IsPasteableDataInClipboard() || !(HasItemFilesInClipboard() || cutFolders))
        return false;
    // A cut item can't be pasted onto itself or below itself. With "Work" cut, the first five
    // characters of "Work/Mail" are "Work/", so that target is refused; "Workshop" gives "Works"
    // and is allowed. Without the added slash, every name starting with "Work" would be refused.
    for (const CQvEditorItem& cut : m_CutItems) {
        if (item.GetName() == cut.GetName())
            return false;
        if (item.GetName().Left(cut.GetName().GetLength() + 1) == cut.GetName() + u"/")
            return false;
    }
    return true;
}

bool CEditor::CanPasteIntoNavigator()
{
    // Paste goes to the selected folder, or to the folder of the selected item; never over several rows.
    CQvSelectionSnapshot snapshot;
    CQvItemSelection* selection = ReadSelection(m_Navigator.GetSelection(), snapshot);
    if (!selection || IsMultiSelect(selection))
        return false;
    CQvEditorItem target;
    if (!selection->GetCurrentItem(target, nullptr))
        return false;
    // A home or folder row is the target itself, and the short circuit leaves it alone. For any
    // other row GetCurrentFolder has to succeed, or there is nowhere to paste.
    if (!IsHomeOrFolderRow(target) && !GetCurrentFolder(target))
        return false;
    return CanPasteHere(target);
}

// Asking can change the answer's source: although const, this drops a cut item that no longer
// exists from m_CutItems. Don't call it while iterating over that list.
bool CEditor::IsCutItem(const CQvEditorItem& item) const
{
    if (item.GetType() != CQvEditorItem::enType_Folder && item.GetType() != CQvEditorItem::enType_File)
        return false;
    // Name and object type must both match, so a folder and a file with the same name are not
    // taken for each other.
    const auto found = std::find_if(m_CutItems.begin(), m_CutItems.end(), [&](const CQvEditorItem& cut) {
        return cut.GetName() == item.GetName() && cut.GetObjectType() == item.GetObjectType();
    });
    if (found == m_CutItems.end())
        return false;
    // A folder is looked for on disk by its full path, a file through the settings' own object
    // lookup.
    const bool exists = item.GetType() == CQvEditorItem::enType_Folder
                            ? ZotIsFolder(g_Settings.GetFullPath(item.GetObjectName()))
                            : g_Settings.DoesObjectExist(item.GetObjectName());
    if (!exists) {
        m_CutItems.erase(found);
        return false;
    }
    return true;
}

// Replaces the whole list instead of adding to it; an empty vector removes all cut marks.
void CEditor::SetCutItems(std::vector<CQvEditorItem> items)
{
    m_CutItems = std::move(items);
    UpdateCutItems();
}

void CEditor::UpdateCutItems()
{
    // The cut mark is computed from m_CutItems in OnUpdateItemDispInfo, so the rows must be
    // redrawn for a changed list to show.
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.RedrawRows();
}

// ---- display information ----------------------------------------------------------------------

void CEditor::OnUpdateItemDispInfo(const CQvEditorItem& item, CQvItemDisplayInfo& info)
{
    const bool fileOutside = item.GetType() == CQvEditorItem::enType_File && !g_Settings.IsInUserDataDir(item.GetObjectName());
    // Starting values for home, folders and files outside the data folder. The blocks below
    // overwrite the name, image, children and editable fields, but m_nIndex is set here alone, so
    // a file inside the data folder keeps the value the caller passed.
    if (IsHomeOrFolderRow(item) || fileOutside) {
        info.m_sDisplayName = item.GetItemName();
        info.m_bEditable = false;
        info.m_bHasChildren = false;
        info.m_nIndex = 0;
        const int image = DisplayImageId(item.GetObjectType(), item.GetObjectMode());
        info.m_pImage = image >= 0 ? GetImage(image, 0) : nullptr;
    }
    if (item.GetType() == CQvEditorItem::enType_File) {
        // A file's row: its name and image by type, its protection from the item cache.
        info.m_sDisplayName = item.GetItemName();
        info.m_bEditable = g_Settings.IsInUserDataDir(item.GetObjectName());
        info.m_bHasChildren = item.GetObjectType() == QVTYPE_IDENTITY;
        const int image = DisplayImageId(item.GetObjectType(), item.GetObjectMode());
        info.m_pImage = image >= 0 ? GetImage(image, 0) : nullptr;
        // The pane of the item's type completes the row: protection, and a login's site icon.
        CQvDocumentViewPane* pane = item.GetObjectType() == QVTYPE_PASSCARD   ? m_pLoginEditor.get()
                                    : item.GetObjectType() == QVTYPE_SAFENOTE ? m_pSafenoteEditor.get()
                                                                              : nullptr;
        if (auto* base = dynamic_cast<CQvPasscardViewPaneBase*>(pane)) {
            base->OnUpdateItemDispInfo(item, info);
        } else if (pane) {
            // Starts as false, so the row shows as unprotected if the lookup leaves it untouched.
            bool isProtected = false;
            g_Settings.GetPasscardProtected(item.GetObjectName(), isProtected);
            info.m_bProtected = isProtected;
        }
        // An identity's protection is the identity editor's to tell.
        if (auto* identity = dynamic_cast<CQvIdentityViewPane*>(m_pIdentityEditor.get()))
            identity->OnUpdateItemDispInfo(item, info);
        info.m_bCut = IsCutItem(item);
        return;
    }
    if (IsHomeOrFolderRow(item)) {
        // Reads the folder's content through OnGetHasChildren, so this answer is as current as the
        // disk.
        info.m_bHasChildren = OnGetHasChildren(item);
        info.m_bEditable = true;
        if (item.GetType() == CQvEditorItem::enType_Home) {
            // The home row can't be renamed, in line with its context menu, which has no Rename.
            info.m_bEditable = false;
            info.m_sDisplayName = m_sHomeDisplayName;
            info.m_pImage = GetImage(0, 0);
        } else {
            info.m_sDisplayName = item.GetItemName();
            info.m_pImage = GetImage(4, 0);
        }
    }
    // Reached by rows that aren't files. IsCutItem answers false for types other than folder and
    // file, so home and identity groups are not marked as cut.
    info.m_bCut = IsCutItem(item);
}

// Works out the full display information to read one field, so it costs as much as updating a row.
bool CEditor::IsProtectedItem(const CQvEditorItem& item)
{
    CQvItemDisplayInfo info;
    OnUpdateItemDispInfo(item, info);
    return info.m_bProtected;
}

bool CEditor::OnGetHasChildren(const CQvEditorItem& item)
{
    switch (item.GetType()) {
    case CQvEditorItem::enType_IdentityGroup: {
        // A group's children are actually collected to see whether there are any, unlike an
        // identity file below, which is judged by its type without being opened.
        std::vector<CQvEditorItemData> children;
        return OnGetChildren(item, children) && !children.empty();
    }
    case CQvEditorItem::enType_File:
        return item.GetObjectType() == QVTYPE_IDENTITY;
    case CQvEditorItem::enType_Home:
    case CQvEditorItem::enType_Folder: {
        CStringW path = item.GetType() == CQvEditorItem::enType_Home ? g_Settings.GetRootUserDataDir()
                                                                      : g_Settings.GetFullPath(item.GetObjectName());
        return !g_Settings.IsEmptyFolder(path, true, true, true, true);
    }
    default:
        return false;
    }
}

CZotUIImage* CEditor::GetImage(int id, unsigned long flags)
{
    // The cast takes any integer, so a "no image" id such as -2 has to be filtered out by the
    // caller.
    return m_Images.GetImage(CQvEditorImages::EnImageIDs(id), flags);
}

CZotUIImage* CEditor::GetSiteIconImage(const CQvObjectName& name)
{
    CZotUIImage* image = nullptr;
    // A hit in the image cache avoids reading and converting the icon again. The failures below
    // store nothing, so a passcard without a usable icon is tried afresh on the next call.
    if (m_Images.GetSiteIconImage(name, image))
        return image;
    ZOT::CZotArray<unsigned char> bytes;
    if (!g_Settings.GetPasscardIcon(name, bytes) || bytes.IsEmpty())
        return nullptr;
    const std::optional<platform::Bitmap> bitmap = QvConvertPasscardIconToHICON(bytes);
    if (!bitmap)
        return nullptr;
    CZotUIImage made(std::make_shared<platform::ui::Image>(bitmap->width, bitmap->height, bitmap->rgba));
    // made is a local, so the pointer returned must be the one from AddItemImage; &made would
    // dangle after the return.
    return m_Images.AddItemImage(name, &made);
}

// ---- selection and use ----------------------------------------------------------------------------

void CEditor::UpdateEditorFrame()
{
    // While the lock is held the update is dropped, not queued, so whoever releases it has to ask
    // for another if the frame must catch up.
    if (m_nUpdateLock > 0)
        return;
    UpdateSelectionCommands();
    // The command stays visible throughout; cached passwords decide whether it is enabled.
    ShowEnable(32824, true, g_Settings.HasCachedPasswords());
    if (m_pDocumentPane) {
        m_pDocumentPane->OnUpdateUI(true);
        UpdateUndoCommands();
    }
}

void CEditor::OnSubTreeChange(const CQvEditorItem& item)
{
    // Item and subtree changes end in the same navigator refresh, and nothing is done while
    // another pane is on the left.
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.UpdateItem(item, 3);
}

void CEditor::OnItemChange(const CQvEditorItem& item)
{
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.UpdateItem(item, 3);
}

void CEditor::AddCurrentToMRUList()
{
    CQvEditorItem current;
    CQvItemSelection* selection = m_pDocumentPane ? m_pDocumentPane->GetSelection() : nullptr;
    // The document pane's selected item is preferred. With no pane, no selection or an empty item,
    // the current document's item is used instead.
    if (!selection || !selection->GetCurrentItem(current, nullptr) || current.IsEmpty()) {
        if (!GetCurrentDocumentItem(current)) {
            ZOTASSERT(!"no item to record");
            return;
        }
    }
    CQvEditorItem base;
    // Usage is recorded under the base item of the document, not the row selected within it. An
    // item without a base, or with an unnamed one, leaves no record.
    if (!QvGetDocumentBaseItem(current, base) || base.GetName().IsEmpty())
        return;
    g_Settings.UpdateObjectUsageInfo(base.GetObjectName(), true, true);
}
