// The main window's commands on items (new, save, copy into the data
// folder, clone, protect) and its run, print, mail and application commands
// (run logins in the browser, print lists, send by e-mail, synchronise, log
// off, refresh, the view toggles and the quick-access selectors).

#include <set>

#include "CommandStrings.h"
#include "EditorFrame.h"
#include "EditorSendMail.h"
#include "EditorStrings.h"
#include "PasswordRequestController.h"
#include "QVCommonCommands.h"
#include "QVCrashReporter.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QVWipeout.h"
#include "QvFileNameList.h"
#include "QvGoFill.h"
#include "QvLock.h"
#include "QvPrompts.h"
#include "ui/Application.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"
#include "zot-fileops.h"
#include "zot-localize.h"
#include "zot-path.h"

namespace {

bool IsHomeOrFolderEntry(const CQvEditorItem& item)
{
    return item.GetType() == CQvEditorItem::enType_Home || item.GetType() == CQvEditorItem::enType_Folder;
}

// The mode takes part in the choice of the name, because one type covers several kinds of item.
CStringW ItemTypeName(const CQvObjectName& name)
{
    return CLocalizedString(CQVSettings::GetQvTypeObjectIds(name.m_Type, false, name.m_Mode));
}

/** The type and mode of a child entry's category, as the window lists them. */
bool CategoryTypeAndMode(int category, int32_t& type, int32_t& mode)
{
    // Category 4, for example, gives a passcard with mode 0x101. Folders, category 2, are handled
    // by ForEachFileBelow before it calls this. For a category not listed here both outputs stay
    // untouched, so the result must be tested first.
    switch (category) {
    case 3: type = QVTYPE_PASSCARD; mode = 0x100; return true;
    case 4: type = QVTYPE_PASSCARD; mode = 0x101; return true;
    case 5: type = QVTYPE_PASSCARD; mode = 0x110; return true;
    case 6: type = QVTYPE_PASSCARD; mode = 0x601; return true;
    case 7: type = QVTYPE_IDENTITY; mode = 0x100; return true;
    case 8: type = QVTYPE_IDENTITY; mode = 0x200; return true;
    case 11: type = QVTYPE_SAFENOTE; mode = 0x100; return true;
    default: return false;
    }
}

} // namespace

void CEditor::AnnounceItemChange()
{
    // The refresh comes before the notifications, so that whoever reacts to them finds the changed
    // items. StoreDocument goes through the same steps after a store.
    QVMacSettings::sharedInstance().settingsChanged();
    QVMacSettings::sharedInstance().ensureUptodate(true);
    QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedItemChanged);
    QVNotification::SharedInstance().NotifySyncNow(false);
}

// ---- creating, saving, copying into the data folder ------------------------------------------

void CEditor::OnNewPasscard()
{
    // Logins come from the browser: the command only tells how.
    QvErrorBox(1, GetWindow(), CLocalizedString(IDS_Editor_NewLogin_Info).GetString(),
               CLocalizedString(IDS_Editor_NewLogin_Caption).GetString(), QV_MB_OK);
}

void CEditor::OnSave()
{
    // After a failed store the document stays modified and the window open, so the command can
    // simply be given again.
    if (m_pDocument && m_pDocument->IsModified())
        StoreDocument();
    UpdateEditorFrame();
}

void CEditor::OnSaveClose()
{
    // Only a failed store stops here. After a good one the document is unmodified, and OnClose has
    // nothing left to ask.
    if (m_pDocument && m_pDocument->IsModified() && !StoreDocument())
        return;
    if (platform::ui::Window* window = GetWindow())
        window->PerformClose();
}

void CEditor::OnDropChanges()
{
    if (!m_pDocument)
        return;
    // The mark is cleared before the reload, so that nothing on the way which tests it, as
    // StoreIfChanged does, stores the edits that are being dropped.
    m_pDocument->SetModified(false);
    Reload();
}

void CEditor::OnJumpHome()
{
    // False means that the store failed: the window then stays on the document with its edits.
    if (!StoreIfChanged())
        return;
    CQvEditorItem current;
    // The item being left is recorded while it is still the current one; after ShowItem the home
    // item has taken its place.
    if (GetCurrentDocumentItem(current))
        AddCurrentToMRUList();
    SetRootItem(CQvEditorItem::Home());
    ShowItem(m_RootItem);
}

void CEditor::OnCopyHome()
{
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    // The edits are settled before the copy, and a failed store ends the command before anything
    // is written to the target.
    if (!StoreIfChanged())
        return;
    CQvEditorItem item;
    if (!m_pDocument || !GetCurrentDocumentItem(item)) {
        ZOTASSERT(!"Copy Home without a current document");
        return;
    }
    const CQvObjectName& source = item.GetObjectName();
    CQvObjectName target(source.GetItemName(), source.m_Type, source.m_Mode);
    const CStringW full = g_Settings.GetFullPathWExt(target);
    if (ZotDoesItemExist(full)) {
        // Asked once: Yes overwrites, No copies under a free name, Cancel ends the command.
        const int answer =
            QvErrorBox(2, GetWindow(),
                       CLocalizedString(IDS_Editor_CopyHome_Overwrite, ItemTypeName(target),
                                        ZotGetPathDisplayStr(target.m_sName))
                           .GetString(),
                       nullptr, QV_MB_YESNOCANCEL);
        if (answer == QV_IDNO) {
            CStringW folder, file;
            // The slash stays with the folder: "/data/Bank" splits into "/data/" and "Bank".
            // Without a slash ReverseFind gives -1, so the folder is empty and the whole text is
            // the file.
            const int slash = full.ReverseFind(u'/');
            folder = full.Left(slash + 1);
            file = full.Mid(slash + 1);
            // The free name comes without folder and extension; a dot in it belongs to the name.
            target.m_sName = QvGetUniqueFileName(folder, file, true, nullptr, nullptr, nullptr);
        } else if (answer != QV_IDYES) {
            return;
        }
    }
    CStringW error;
    // A copy that did not take place is reported only when it left an error text; with an empty
    // one the command ends silently.
    if (m_pDocument->CopyHome(CQvEditorItem(target), error)) {
        g_Settings.SetKelvanorTimeStampAndSync();
        ShowItem(CQvEditorItem(target));
    } else if (!error.IsEmpty()) {
        QvErrorBox(4, GetWindow(), error.GetString());
    }
}

void CEditor::OnClone()
{
    CQvEditorItem item;
    if (!GetFocusedItem(item) || item.IsEmpty()) {
        ZOTASSERT(!"Clone without a current item");
        return;
    }
    // This variable changes its meaning: it goes into QvCmdClone as the name of the source and is
    // used afterwards as the name of the clone.
    CQvObjectName name = item.GetObjectName();
    if (!QvCmdClone(name, GetWindow()))
        return;
    // The settings and the window take in the new file first, because the navigator must know the
    // item before RenameItem can work on it.
    QVMacSettings::sharedInstance().ensureUptodate(true);
    Reload();
    const CQvEditorItem clone(name);
    if (m_pLeftPane == &m_Navigator) {
        // The user names the clone at once.
        m_Navigator.RenameItem(clone);
    } else {
        ShowItem(clone);
        QVNotification::SharedInstance().NotifySettingsChanged(kQVSettingsChangedFileAdded);
    }
}

// ---- protection --------------------------------------------------------------------------------

void CEditor::OnProtect()
{
    if (m_pDocument)
        SetDocumentProtection(true);
}

void CEditor::OnUnprotect()
{
    if (m_pDocument)
        SetDocumentProtection(false);
}

void CEditor::OnProtectAll()
{
    SetFullProtection(true);
}

void CEditor::OnUnprotectAll()
{
    SetFullProtection(false);
}

void CEditor::OnToggleProtected()
{
    if (m_pDocument) {
        // An open document takes precedence over the selection: only its own protection is turned
        // round.
        SetDocumentProtection(!m_pDocument->GetProtection());
        return;
    }
    // Unprotecting is possible as soon as one selected item is protected, so a mixed selection is
    // unprotected as a whole. With one protected file among three, the first click unprotects and
    // the next one protects all three.
    SetFullProtection(!IsProtectionPossible(false));
}

bool CEditor::OnClickProtected()
{
    OnToggleProtected();
    return true;
}

void CEditor::OnToggleDualPassword()
{
    if (!m_pDocument) {
        ZOTASSERT(!"m_document!=NULL");
        return;
    }
    SetDocumentDualPasswordMode(!m_pDocument->GetDualPasswordMode());
}

void CEditor::SetDocumentProtection(bool protect)
{
    if (!m_pDocument) {
        ZOTASSERT(!"m_document!=NULL");
        return;
    }
    // The old value is kept because SetProtection returns nothing here: only reading the state
    // again tells whether the change was taken.
    const bool before = m_pDocument->GetProtection();
    m_pDocument->SetProtection(protect);
    if (m_pDocument->GetProtection() == before && !m_pDocument->IsModified())
        return;
    // The change takes the usual way of storing, so the confirmation setting applies to it as it
    // does to typed edits.
    StoreIfChanged();
    ShowEnable(32824, true, true);
    CQvEditorItem item;
    // The row in the tree needs refreshing only while the navigator is the pane on the left.
    if (m_pLeftPane == &m_Navigator && GetCurrentDocumentItem(item))
        m_Navigator.UpdateItem(item, 1);
}

void CEditor::SetDocumentDualPasswordMode(bool on)
{
    if (!m_pDocument) {
        ZOTASSERT(!"m_document!=NULL");
        return;
    }
    const bool before = m_pDocument->GetDualPasswordMode();
    m_pDocument->SetDualPasswordMode(on);
    if (m_pDocument->GetDualPasswordMode() != before || m_pDocument->IsModified())
        StoreIfChanged();
}

void CEditor::SetFullProtection(bool protect)
{
    // The policy is tested before the password is asked for, so nobody types one for a command
    // that is then refused.
    if (g_Settings.GetDisableProtectCommand()) {
        QvErrorBox(3, GetWindow(), CLocalizedString(IDS_Policy_CommandDisabled_Message).GetString());
        return;
    }
    CQvAutoSyncRemoteStorage scope(g_Settings.GetSyncState(), QV_SYNC_LEVEL_1);
    CStringW password;
    // The password is asked for once and used for the whole selection, in both directions. Without
    // one the command ends before any item has been touched.
    if (!g_Settings.AskPasswordToEncrypt(GetWindow(), password))
        return;
    std::vector<CQvEditorItem> items;
    GetSelectedItems(items);
    for (const CQvEditorItem& item : items) {
        if (item.GetType() != CQvEditorItem::enType_File)
            continue;
        // Identities have a command of their own; every other file, safenotes included, goes
        // through the passcard one.
        if (item.GetObjectType() == QVTYPE_IDENTITY)
            QvCmdSetProtectIdentity(item.GetObjectName(), GetWindow(), protect, password);
        else
            QvCmdSetProtectPasscard(item.GetObjectName(), GetWindow(), protect, password);
    }
    // Expanded folders and the selection survive the refresh.
    CStringW state;
    m_Navigator.SaveTreeState(state, nullptr);
    AnnounceItemChange();
    // The counter is raised around both updates and lowered before UpdateEditorFrame, which has to
    // run with this lock released. The test before lowering keeps the counter from going below
    // zero.
    ++m_nUpdateLock;
    UpdateNavigator();
    UpdateViews();
    if (m_nUpdateLock > 0)
        --m_nUpdateLock;
    UpdateEditorFrame();
    // This comes last: a state restored before UpdateNavigator could be lost again in that update.
    m_Navigator.RestoreTreeState(state);
}

// Extends a deletion to the steps of multistep logins, after asking once for each login concerned.
// Both lists grow together, one entry in each for every added step.
void CEditor::AddLoginStepsToDelete(ZOT::CZotArray<CQvObjectName>& names, std::vector<CQvEditorItem>& deleted)
{
    // The search runs over the list as it stands at the moment of the call, so steps added for an
    // earlier login count as chosen for the later ones and are not asked about again.
    auto chosen = [&](const CQvObjectName& name) {
        for (size_t i = 0; i < names.GetCount(); ++i)
            if (names[i] == name)
                return true;
        return false;
    };
    // Only the objects listed before this step are examined.
    const size_t listed = names.GetCount();
    for (size_t i = 0; i < listed; ++i) {
        // The entry is copied because names grows further down, and growing an array may move its
        // elements and leave a reference dangling.
        const CQvObjectName entry = names[i];
        if (entry.m_Type != QVTYPE_PASSCARD || !g_Settings.IsMultistepLoginEntryPoint(entry))
            continue;
        CQvObjectNameArray steps;
        if (!g_Settings.GetLoginSteps(entry, &steps, nullptr, nullptr, nullptr))
            continue;
        bool missing = false;
        CStringW list;
        for (size_t k = 0; k < steps.GetCount(); ++k) {
            // The question lists all steps, but is asked only if at least one is not yet chosen.
            // With steps A, B and C and only B chosen, the text shows all three, and a Yes adds A
            // and C.
            missing = missing || !chosen(steps[k]);
            list += ZotGetPathDisplayStr(steps[k].m_sName) + u"\n";
        }
        if (!missing)
            continue;
        const int answer = QvErrorBox(
            2, GetWindow(),
            CLocalizedString(IDS_Editor_Delete_MultistepQuestion, ZotGetPathDisplayStr(entry.m_sName), list).GetString(),
            nullptr, QV_MB_YESNOCANCEL);
        if (answer != QV_IDYES)
            continue;
        for (size_t k = 0; k < steps.GetCount(); ++k)
            if (!chosen(steps[k])) {
                // The test before this line is made anew for every step, so a step that occurs
                // twice in the login is added once.
                names.Add(steps[k]);
                deleted.push_back(CQvEditorItem(steps[k]));
            }
    }
}

bool CEditor::IsProtectionPossible(bool protect)
{
    const CProtectionAnswers answers = GetProtectionAnswers();
    return protect ? answers.m_bCanProtect : answers.m_bCanUnprotect;
}

CEditor::CProtectionAnswers CEditor::GetProtectionAnswers()
{
    // Over a folder or the home item the answers walk every item below it, and the command states ask for
    // them after every selection change and for every menu: both come from one walk, which ends once both
    // are known, and they are kept while the selection and the stored items' states stand.
    std::vector<CQvEditorItem> roots;
    GetSelectionRoots(roots);
    CQVSettings::CItemStateStamp before;
    // The stamp is taken before the walk and compared with a second one afterwards; taken only at
    // the end, it could vouch for states read before a change.
    const bool stable = g_Settings.GetItemStateStamp(before);
    CProtectionMemo& memo = m_protectionMemo;
    // All the conditions must hold together: the two counters cover the stored items, the
    // comparison of the roots covers the selection.
    if (stable && memo.m_bValid && memo.m_nListChanges == before.m_nListChanges &&
        memo.m_nCacheEdits == before.m_nCacheEdits && memo.m_roots == roots)
        return memo.m_answers;
    CProtectionAnswers answers;
    // Each file settles one of the two answers, and the visitor returns false once both are known.
    // With an unprotected file first and a protected one second, the walk ends at the second,
    // however many follow.
    auto visit = [&](const CQvObjectName& name) {
        // An identity or contact file counts as unprotected.
        bool isProtected = false;
        if (name.m_Type == QVTYPE_PASSCARD || name.m_Type == QVTYPE_SAFENOTE)
            g_Settings.GetPasscardProtected(name, isProtected);
        (isProtected ? answers.m_bCanUnprotect : answers.m_bCanProtect) = true;
        return !(answers.m_bCanProtect && answers.m_bCanUnprotect);
    };
    for (const CQvEditorItem& root : roots) {
        if (IsHomeOrFolderEntry(root)) {
            // False is no failure here: it says that the visitor stopped the walk, so the
            // remaining roots need no look either.
            if (!ForEachFileBelow(root, visit))
                break;
        } else if (root.GetType() == CQvEditorItem::enType_File && !visit(root.GetObjectName())) {
            break;
        }
    }
    // A walk that loaded an item, or ran while the items changed, is not kept: the states it read may be older
    // than the stamp.
    CQVSettings::CItemStateStamp after;
    memo.m_bValid = stable && g_Settings.GetItemStateStamp(after) && after == before;
    // The roots are moved out and must not be used below this line. The memo is filled even when
    // it is not valid; m_bValid alone decides whether it may be used.
    memo.m_roots = std::move(roots);
    memo.m_nListChanges = before.m_nListChanges;
    memo.m_nCacheEdits = before.m_nCacheEdits;
    memo.m_answers = answers;
    return answers;
}

bool CEditor::AreSameTypeItemsSelected(CQvItemSelection* selection)
{
    // Null stands for the selection that has the focus. If there is still none to read after that,
    // the answer is false.
    if (!selection)
        selection = GetFocusedSelection();
    CQvSelectionSnapshot snapshot;
    selection = ReadSelection(selection, snapshot);
    if (!selection)
        return false;
    const int count = selection->GetSelectedItemsCount();
    // Nothing selected, or a single item, counts as being of the same type.
    if (count < 2)
        return true;
    CQvEditorItem first;
    if (!selection->GetSelectedItem(0, first, nullptr))
        return false;
    auto mode = [](const CQvEditorItem& item) {
        // A login with 0x100 and a bookmark with 0x101 therefore match, while 0x100 and 0x110 do
        // not.
        const int32_t m = item.GetObjectMode();
        return m == 0x101 ? 0x100 : m; // logins and bookmarks count as one
    };
    for (int i = 1; i < count; ++i) {
        CQvEditorItem item;
        if (!selection->GetSelectedItem(i, item, nullptr))
            return false;
        // Comparing with the first item is enough: items that all equal the first also equal each
        // other.
        if (item.GetType() != first.GetType() || item.GetObjectType() != first.GetObjectType() ||
            mode(item) != mode(first))
            return false;
    }
    return true;
}

// Folders and the home item are replaced by the files below them, at any depth. Other items are
// passed on as they are, whatever their type, so a caller that wants files only must filter, as
// SetFullProtection does.
void CEditor::GetSelectedItems(std::vector<CQvEditorItem>& items)
{
    std::vector<CQvEditorItem> roots;
    GetSelectionRoots(roots);
    for (const CQvEditorItem& item : roots) {
        if (IsHomeOrFolderEntry(item))
            CollectFiles(item, nullptr, &items);
        else
            items.push_back(item);
    }
}

void CEditor::GetSelectionRoots(std::vector<CQvEditorItem>& roots)
{
    // The snapshot is declared before the selection read through it, so it is also destroyed after
    // it.
    CQvSelectionSnapshot snapshot;
    CQvNormalizedSelection selection(ReadSelection(GetFocusedSelection(), snapshot));
    // A window opened on an item has it current with no row selected yet: the commands act on the item
    // they are offered for, as the command states take the current item for the selection's item.
    CQvEditorItem current;
    // This branch requires a count of zero, so the loop below adds nothing more and the current
    // item is the only root.
    if (selection.GetSelectedItemsCount() == 0 && selection.GetCurrentItem(current, nullptr) && !current.IsEmpty())
        roots.push_back(current);
    for (int i = 0; i < selection.GetSelectedItemsCount(); ++i) {
        CQvEditorItem item;
        if (selection.GetSelectedItem(i, item, nullptr))
            roots.push_back(item);
    }
}

// Either output may be null. When both are given they grow in step, so the same index means the
// same file in each. Existing entries are kept, which lets callers gather several folders in one
// list.
void CEditor::CollectFiles(const CQvEditorItem& folder, std::vector<CStringW>* paths, std::vector<CQvEditorItem>* items)
{
    ForEachFileBelow(folder, [&](const CQvObjectName& name) {
        if (paths)
            paths->push_back(g_Settings.GetFullPathWExt(name));
        if (items)
            items->push_back(CQvEditorItem(name));
        // The visitor never asks to stop, so the whole subtree is walked.
        return true;
    });
}

// Visits the files depth first and returns false as soon as the visitor does. That result passes
// up through every level of the recursion, so one false ends the entire walk.
bool CEditor::ForEachFileBelow(const CQvEditorItem& folder, const std::function<bool(const CQvObjectName&)>& visit)
{
    // The home item is the root and adds no prefix to the names of its children.
    const CStringW base = folder.GetType() == CQvEditorItem::enType_Home ? CStringW() : folder.GetName();
    return ForEachFolderChild(folder, [&](const CQvObjectName& child, int category) {
        // Children are named relative to their folder.
        const CStringW path = base.IsEmpty() ? child.m_sName : base + u"/" + child.m_sName;
        // The full path goes down with the recursion: in the folder "Work", the child folder
        // "Bank" is visited as "Work/Bank", and its file "Card" is reported as "Work/Bank/Card".
        if (category == 2)
            return ForEachFileBelow(CQvEditorItem::Folder(path), visit);
        int32_t type = 0, mode = 0;
        // A child of a category without a type is passed over, and true lets the walk go on with
        // its siblings.
        if (!CategoryTypeAndMode(category, type, mode))
            return true;
        // A blocked site keeps its own mode in the list; the category gives the rest.
        return visit(CQvObjectName(path, type, type == QVTYPE_PASSCARD && category == 6 ? 0x601 : mode));
    });
}

// ---- running logins ---------------------------------------------------------------------------

void CEditor::OnLogin()
{
    // The three commands differ only in these flags: this one fills and submits, OnGoFill fills
    // without submitting, and OnGoTo does neither.
    GoFill(true, true, false);
}

void CEditor::OnGoFill()
{
    GoFill(true, false, false);
}

void CEditor::OnGoTo()
{
    GoFill(false, false, false);
}

void CEditor::GoFill(bool fill, bool submit, bool everySelected)
{
    // Clearing the list deletes the files of the previous run through the destructor of CTempFile.
    // Those of this run stay until the next one or until the window object goes, since the browser
    // may still need them after the command returns.
    m_TempFiles.clear();
    CQvSelectionSnapshot snapshot;
    CQvNormalizedSelection selection(ReadSelection(GetFocusedSelection(), snapshot));
    std::vector<CQvEditorItem> candidates;
    // A single selected item is taken as it is: a folder is not expanded here, and the type test
    // below then drops it. Folders are expanded when several items are selected or when
    // everySelected is set.
    if (!everySelected && selection.GetSelectedItemsCount() == 1) {
        CQvEditorItem item;
        if (selection.GetSelectedItem(0, item, nullptr))
            candidates.push_back(item);
    } else {
        for (int i = 0; i < selection.GetSelectedItemsCount(); ++i) {
            CQvEditorItem item;
            if (!selection.GetSelectedItem(i, item, nullptr))
                continue;
            if (IsHomeOrFolderEntry(item))
                CollectFiles(item, nullptr, &candidates);
            else
                candidates.push_back(item);
        }
    }
    // Reached with nothing selected, and also when the selected folders held no files: the current
    // item is then tried instead.
    if (candidates.empty()) {
        CQvEditorItem current;
        if (!selection.GetCurrentItem(current, nullptr)) {
            ZOTASSERT(!"nothing to run");
            return;
        }
        candidates.push_back(current);
    }

    ZOT::CZotArray<CQvObjectName> logins;
    std::set<CStringW> seen;
    for (const CQvEditorItem& item : candidates) {
        if (item.GetType() != CQvEditorItem::enType_File || item.GetObjectType() != QVTYPE_PASSCARD)
            continue;
        // A login can turn up twice, by itself and through its selected folder. Names are compared
        // in lower case, so "Bank" and "bank" run once.
        CStringW key = item.GetName();
        key.MakeLower();
        if (!seen.insert(key).second)
            continue;
        // The edits are settled when the first login is found and before any is run. A selection
        // without logins thus raises no question, and a failed store runs nothing.
        if (logins.IsEmpty() && !StoreIfChanged())
            return;
        logins.Add(item.GetObjectName());
    }
    if (logins.IsEmpty())
        return;
    if (logins.GetCount() == 1) {
        // The entry is made before the call, so that a path handed back through m_sPath already
        // has an owner that will delete the file.
        m_TempFiles.emplace_back();
        QvDoGoFillCommand(nullptr, fill, submit, true, logins[0], GetWindow(), m_TempFiles.back().m_sPath);
        return;
    }
    // Up to six logins run without a question; from the seventh on the user is asked once for the
    // whole run.
    if (logins.GetCount() > 6) {
        const CStringW operation =
            CLocalizedString(submit ? IDS_Editor_GoFill_Login : fill ? IDS_Editor_GoFill_GoFill : IDS_Editor_GoFill_GoTo);
        CStringW count;
        count.Format(u"%d", int(logins.GetCount()));
        if (QvErrorBox(3, GetWindow(), CLocalizedString(IDS_Editor_GoFill_ManyQuestion, operation, count).GetString(),
                       nullptr, QV_MB_YESNO) != QV_IDYES)
            return;
    }
    // Every login is checked before the first is started: if one fails, none has been opened yet.
    for (size_t i = 0; i < logins.GetCount(); ++i) {
        CStringW gotoUrl, matchUrl;
        if (!QvCheckPasscardForGoFill(logins[i], GetWindow(), fill, gotoUrl, matchUrl))
            return;
    }
    // Filling hands all logins over in one call, which returns the temporary paths together. Going
    // to the sites starts them one by one further down.
    if (fill) {
        std::vector<CStringW> tempPaths;
        QvDoGoFillCommand(submit, GetWindow(), logins, &tempPaths);
        for (CStringW& path : tempPaths) {
            m_TempFiles.emplace_back();
            m_TempFiles.back().m_sPath = std::move(path);
        }
        return;
    }
    for (size_t i = 0; i < logins.GetCount(); ++i) {
        m_TempFiles.emplace_back();
        QvDoGoFillCommand(nullptr, false, submit, true, logins[i], GetWindow(), m_TempFiles.back().m_sPath);
    }
}

CEditor::CTempFile::~CTempFile()
{
    // An empty path means that no file was made for this entry. The outcome of the deletion is not
    // passed on, as a destructor has no caller to tell.
    if (!m_sPath.IsEmpty()) {
        ZotTermErr err;
        CStringW error;
        XwDeleteFile(m_sPath, err, error);
    }
}

// ---- printing and e-mail ----------------------------------------------------------------------

void CEditor::OnPrintListPC()
{
    CallPrintList(GetWindow(), QVTYPE_PASSCARD, false, 0);
}

void CEditor::OnPrintListID()
{
    CallPrintList(GetWindow(), QVTYPE_IDENTITY, false, 0);
}

void CEditor::OnPrintListSN()
{
    CallPrintList(GetWindow(), QVTYPE_SAFENOTE, false, 0);
}

void CEditor::OnEmail()
{
    int32_t type = 0;
    // Zero and above is the number of the list file to send; -1 means that there is nothing to
    // send.
    const int number = PreparePrintAndEmail(0, type);
    if (number >= 0)
        EditorSendMail::DoModalSendFiles(nullptr, number);
}

// Writes the paths of the selected files to a list file and returns its number, or -1 when nothing
// is selected, no path results or the list could not be made. The type is set only if all the
// files share it.
int CEditor::PreparePrintAndEmail(int, int32_t& type)
{
    // The list names files on disk, so pending edits have to reach the disk before those files are
    // used.
    StoreIfChanged();
    type = 0;
    CQvNormalizedSelection selection(GetFocusedSelection());
    if (selection.GetSelectedItemsCount() == 0) {
        QvErrorBox(4, GetWindow(),
                   CLocalizedString(IDS_Editor_NoItemsInSelection, CStringW(CLocalizedString(IDS_ObjType_Files)))
                       .GetString());
        return -1;
    }
    std::vector<CStringW> paths;
    std::vector<CQvEditorItem> items;
    for (int i = 0; i < selection.GetSelectedItemsCount(); ++i) {
        CQvEditorItem selected, item;
        // The work is done on the base item of each selected entry; an entry without one is left
        // out.
        if (!selection.GetSelectedItem(i, selected, nullptr) || !QvGetDocumentBaseItem(selected, item))
            continue;
        if (IsHomeOrFolderEntry(item)) {
            CollectFiles(item, &paths, &items);
        } else {
            paths.push_back(g_Settings.GetFullPathWExt(item.GetObjectName()));
            items.push_back(item);
        }
    }
    if (paths.empty())
        return -1;
    bool first = true;
    for (const CQvEditorItem& item : items) {
        if (IsHomeOrFolderEntry(item))
            continue;
        // Only identities, passcards and safenotes count as a type of their own; anything else
        // counts as 0.
        const int32_t t = item.GetType() == CQvEditorItem::enType_File &&
                                  (item.GetObjectType() == QVTYPE_IDENTITY || item.GetObjectType() == QVTYPE_PASSCARD ||
                                   item.GetObjectType() == QVTYPE_SAFENOTE)
                              ? item.GetObjectType()
                              : 0;
        if (first) {
            type = t;
            first = false;
        } else if (t != type) {
            // One deviation settles it: for passcard, passcard, identity the type goes from
            // passcard to 0, and the rest need no look.
            type = 0;
            break;
        }
    }
    ZOT::CZotList<CStringW> list;
    for (const CStringW& path : paths)
        list.AddTail(path);
    const uint16_t number = QvCreateFileNameListFile(list);
    // The number 0 marks a list that was not created, and is turned into the -1 that callers test
    // for.
    return number == 0 ? -1 : int(number);
}

// ---- synchronising, logging off, refreshing ----------------------------------------------------

void CEditor::OnSyncNow()
{
    // The master password is needed before the synchronisation starts; leaving the dialog without
    // one ends the command. The mode depends on whether protected data exists; without any it is
    // the one OnResetMasterPassword uses.
    if (!QVMacSettings::sharedInstance().isMasterPasswordEntered()) {
        CStringW typed;
        const unsigned mode = g_Settings.DoesProtectedDataExist() ? 1 : 2;
        if (!PasswordRequestController::doModalWithParent(GetWindow(), mode, nullptr, typed))
            return;
    }
    QVNotification::SharedInstance().NotifySyncNow(true);
}

void CEditor::OnLogoff()
{
    // The edits are settled while the password is still held, as storing a protected document may
    // need it. A failed store calls the logoff off, with the password kept.
    if (!StoreIfChanged())
        return;
    QVMacSettings::sharedInstance().logoffKelvanor();
    // The decrypted content leaves memory with the password.
    if (m_pDocument && m_pDocument->GetProtection())
        m_pDocument->Unload();
    // The refresh follows the logoff, so that the tree, the panes and the command states show the
    // state without the password.
    OnRefresh();
}

void CEditor::OnRefresh()
{
    UpdateCountries();
    m_mapPopupMenuCreated.RemoveAll();
    if (m_pDocument) {
        if (!m_pDocument->IsUptodate()) {
            // The mark is cleared with the unload, so that no later check tries to store outdated
            // content over the newer item.
            m_pDocument->SetModified(false);
            m_pDocument->Unload();
        } else if (!g_Settings.HasCachedPasswords() && m_pDocument->GetProtection()) {
            // Without a cached password protected content may not stay in memory, but it is
            // unloaded only once its edits are stored or declined. After a failed store it stays,
            // as the edits exist nowhere else.
            if (StoreIfChanged())
                m_pDocument->Unload();
        }
    }
    // The lock is raised and lowered as in SetFullProtection, with the frame updated once after it
    // is released.
    ++m_nUpdateLock;
    UpdateNavigator();
    UpdateViews();
    if (m_nUpdateLock > 0)
        --m_nUpdateLock;
    UpdateEditorFrame();
    // OnShowWindow enables this command for every window; here the policy setting has its say and
    // can disable it again.
    UIModifyState(32787, kZotUIStateDisabled, g_Settings.GetDisableSaveForms());
    g_Settings.FlushCache(false);
}

// ---- application commands ---------------------------------------------------------------------

void CEditor::OnResetMasterPassword()
{
    CStringW typed;
    PasswordRequestController::doModalWithParent(GetWindow(), 2, nullptr, typed);
}

void CEditor::OnCheckUpdate()
{
    QVNotification::SharedInstance().NotifyCheckUpdate();
}

void CEditor::OnFeedback()
{
    QVCrashReporter::sharedInstance()->sendBugReportWithParentWindow(
        platform::ui::Application::Shared().MainWindow(), 0, nullptr);
}

void CEditor::OnWipeout()
{
    QVWipeout::runWipeout();
}

void CEditor::OnReinstallPlugins()
{
    QVWipeout::reinstallPlugins();
}

bool CEditor::AddProfilesMenuItemsCB(CZotUICommandEvent& event)
{
    if (event.m_eEvent == CZotUICommandEvent::eventFillMenu) {
        ZOT::CZotArray<CStringW> profiles;
        g_Settings.GetProfiles(profiles);
    }
    return false;
}

bool CEditor::AddHelpMenuItemsCB(CZotUICommandEvent&)
{
    return false;
}

void CEditor::OnOpenNewWindow()
{
    CQvEditorItem item;
    if (GetCurrentDocumentItem(item))
        (void)g_Settings.GetFullPathWExt(item.GetObjectName());
}

// ---- view toggles, toolbar, quick access --------------------------------------------------------

void CEditor::OnToggleViewFlag(int id)
{
    // The new value is the opposite of the state shown now. SetFlag ignores a locked flag, which
    // then keeps its value, and the views are updated in either case.
    SetFlag(id, (UIGetState(id) & kZotUIStateChecked) == 0);
    UpdateViews(32);
}

void CEditor::OnToggleToolbar()
{
    if (platform::ui::Window* window = GetWindow())
        if (const std::shared_ptr<platform::ui::Toolbar> toolbar = window->GetToolbar()) {
            toolbar->SetVisible(!toolbar->IsVisible());
            // The check mark follows at once and does not wait for the next idle turn. The state
            // is read back from the toolbar, so it shows what the bar really did.
            UIModifyState(61007, kZotUIStateChecked, toolbar->IsVisible());
        }
}

void CEditor::OnSearchFiles()
{
    // The window searches its files by name through the toolbar's search
    // field, which narrows the navigator as the user types: the command
    // takes the keyboard there, so that an entry offered as enabled acts.
    platform::ui::Window* window = GetWindow();
    if (!window)
        return;
    const std::shared_ptr<platform::ui::Toolbar> toolbar = window->GetToolbar();
    // A hidden toolbar hides its search field too, so the bar is shown before the field gets the
    // keyboard. Going through the toggle also keeps the check mark right.
    if (toolbar && !toolbar->IsVisible())
        OnToggleToolbar();
    // The window is made the key window first, since keystrokes reach its first responder only
    // while it is key.
    window->MakeKeyAndOrderFront();
    window->MakeFirstResponder(&m_ToolbarDelegate.SearchField());
}

void CEditor::ExpandNavigatorGroup(int id)
{
    // The mode 0x100 holds for the first three selectors; only bookmarks and the second kind of
    // identity set another. The pairs are the ones CategoryTypeAndMode gives for the categories 3,
    // 7, 11, 4 and 8.
    int32_t type = 0, mode = 0x100;
    switch (id) {
    case 60001: type = QVTYPE_PASSCARD; break;
    case 60002: type = QVTYPE_IDENTITY; break;
    case 60003: type = QVTYPE_SAFENOTE; break;
    case 60004: type = QVTYPE_PASSCARD; mode = 0x101; break;
    case 60005: type = QVTYPE_IDENTITY; mode = 0x200; break;
    default: ZOTASSERT(!"an unknown quick-access selector"); break;
    }
    // If the current document cannot be put away, the command ends with the panes and the tree as
    // they were.
    if (!SetDocument(nullptr, nullptr))
        return;
    ShowPane(nullptr, true, true);
    // Everything is collapsed first, so that the requested group is the only one opened by this
    // command.
    m_Navigator.CollapseAll();
    m_Navigator.ExpandRootChild(type, mode);
}

void CEditor::FocusItem(const CQvEditorItem& item, bool extend, int contentType, int contentMode)
{
    // While another pane is on the left the request is dropped, and the tree keeps its focus as it
    // was.
    if (m_pLeftPane == &m_Navigator)
        m_Navigator.FocusItem(item, extend, contentType, contentMode);
}

bool CEditor::ImportFiles(const std::vector<CQvObjectName>& names, std::vector<CQvObjectName>& imported)
{
    return m_Navigator.ImportFiles(nullptr, names, false, true, imported);
}

void CEditor::OnFilterChanged(const CStringW& text)
{
    OnSearchTextChanged(text);
}
