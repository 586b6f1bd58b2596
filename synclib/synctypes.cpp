/*
 * Interprets the state and action of an item pair, and turns states, digests and actions into
 * text. The predicates on a pair combine the action in force with whether the item exists on side
 * 0 (left) and side 1 (right). The views build on them as a table of functions, and XwComputeStats
 * runs that table over a tree to fill the counters and the figures of each folder. Kind and flag
 * bytes also hold bits that belong to the object itself, so assignments merge them under a mask.
 */
#include "synctypes.h"

#include <initializer_list>
#include <vector>

#include "zot-fileinfo.h"
#include "zot-localize.h"
#include "zot-time.h"

// ---- actions ----------------------------------------------------------------------

const char16_t* GetActionStr(int32_t action)
{
    struct Entry
    {
        int32_t action;
        const char16_t* text;
    };
    static const Entry kTable[] = {
        {EA_USESYSTEM, u"USESYSTEM"},
        {EA_NO_COPY, u"NO_COPY"},
        {EA_COPY_STATE_MERGE_GENS, u"EA_COPY_STATE_MERGE_GENS"},
        {EA_CONFLICT, u"CONFLICT"},
        {EA_ERROR, u"ERROR"},
        {EA_COPY_RIGHT_TO_LEFT, u"COPY_RIGHT_TO_LEFT"},
        {EA_NAME_CASE_RIGHT_TO_LEFT, u"NAME_CASE_RIGHT_TO_LEFT"},
        {EA_TIME_RIGHT_TO_LEFT, u"TIME_RIGHT_TO_LEFT"},
        {EA_COPY_STATE_RIGHT_TO_LEFT, u"EA_COPY_STATE_RIGHT_TO_LEFT"},
        {EA_COPY_LEFT_TO_RIGHT, u"COPY_LEFT_TO_RIGHT"},
        {EA_NAME_CASE_LEFT_TO_RIGHT, u"NAME_CASE_LEFT_TO_RIGHT"},
        {EA_TIME_LEFT_TO_RIGHT, u"TIME_LEFT_TO_RIGHT"},
        {EA_COPY_STATE_LEFT_TO_RIGHT, u"EA_COPY_STATE_LEFT_TO_RIGHT"},
    };
    for (const Entry& e : kTable)
        if (e.action == action)
            return e.text;
    // An action outside the table is reported and yields null, so a caller must not use the result
    // as text unchecked.
    ZotAssertFailedLine(__FILE__, __LINE__, action, u"known action", 0);
    return nullptr;
}

// ---- CFileState -------------------------------------------------------------------

CFileState& CFileState::operator=(const CFileState& other)
{
    if (this == &other)
        return *this;
    // Only the bits under FS_KIND_MASK come from other. The remaining bits of this object stay,
    // and a plain byte copy would lose them.
    m_nKind = uint8_t((m_nKind & ~FS_KIND_MASK) | (other.m_nKind & FS_KIND_MASK));
    m_size = other.m_size;
    m_timeFile = other.m_timeFile;
    m_timeAccu = other.m_timeAccu;
    m_attr = other.m_attr;
    m_sFsName = other.m_sFsName;
    return *this;
}

void CFileState::SetInit(uint8_t kind, CFTime time, int64_t size, uint32_t attr)
{
    // The kind is merged in unmasked, so it must lie within FS_KIND_MASK or it would disturb the
    // bits kept here.
    m_nKind = uint8_t((m_nKind & ~FS_KIND_MASK) | kind);
    m_size.Set(size);
    // Both times start equal; StrUser shows a separate file time only once they differ.
    m_timeFile = m_timeAccu = time;
    m_attr = attr;
    m_sFsName.Empty();
}

void CFileState::SetFileInit(CFTime time, int64_t size, uint32_t attr) { SetInit(FS_FILLED | FS_FILE, time, size, attr); }
void CFileState::SetFolderInit(CFTime time, uint32_t attr) { SetInit(FS_FILLED | FS_FOLDER, time, 0, attr); }
void CFileState::SetLinkInit(CFTime time, uint32_t attr) { SetInit(FS_FILLED | FS_LINK, time, 0, attr); }
void CFileState::SetUnFilled() { SetInit(0, 0, 0, 0); }

// An unfilled state means nothing is recorded, while a filled one without folder, file or link bit
// records a deletion. The two must stay apart, hence the different texts.
CStringW CFileState::StrType() const
{
    if (!(m_nKind & FS_FILLED))
        return u"[not-present]";
    const bool link = m_nKind & FS_LINK;
    if (m_nKind & FS_FOLDER)
        return link ? u"[folder-link]" : u"[folder]";
    if (m_nKind & FS_FILE)
        return link ? u"[file-link]" : u"[file]";
    return link ? u"[link]" : u"[deleted]";
}

namespace {

// A count with "," between groups of three digits.
CStringW WithThousands(int64_t value)
{
    CStringW digits;
    digits.Format(u"%lld", (long long)(value < 0 ? -value : value));
    CStringW out;
    const int n = digits.GetLength();
    for (int i = 0; i < n; ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 has n = 7, so
        // commas precede i = 1 and i = 4, giving "1,234,567". The test on i keeps 123456 from
        // starting with one.
        if (i && (n - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return value < 0 ? CStringW(u"-") + out : out;
}

CStringW TimeText(CFTime time)
{
    // Zero stands for no time at all and is not formatted as a date.
    if (time == 0)
        return CStringW(u"(") + CLocalizedString(u"IDS_Sync_NotPresent", u"not present") + u")";
    return CTimeToStrGeneral(CTime(time), u"%Y-%m-%d %H:%M:%S", true);
}

} // namespace

CStringW CFileState::StrUser() const
{
    if (!(m_nKind & FS_FILLED))
        return u"[not-present]";
    CStringW s = StrType() + u" size=" + WithThousands(m_size.Get()) + u" accu-time=" + TimeText(m_timeAccu);
    if (m_timeFile != m_timeAccu)
        s += CStringW(u" file-time=") + TimeText(m_timeFile);
    if (m_attr)
        s += CStringW(u" attr=") + ZotFileAttrToStr(m_attr, true);
    if (!m_sFsName.IsEmpty())
        s += CStringW(u" fs-item-name=") + m_sFsName;
    return s;
}

// ---- generation tags --------------------------------------------------------------

bool CGenerationTagList::AddNewGenTag(CGenerationTag tag)
{
    // Only the newest tag is compared; an equal tag further back does not prevent adding.
    if (GetSize() && (*this)[GetSize() - 1u] == tag)
        return false;
    // A full list gives up its oldest tag at the front, so the order from oldest to newest stays
    // and the newest is always last.
    if (GetSize() == kMaxSize)
        RemoveAt(0);
    return Add(tag);
}

// ---- digests ----------------------------------------------------------------------

bool CBinBlob16::IsZero() const
{
    for (unsigned char b : m_b)
        if (b)
            return false;
    return true;
}

bool CBinBlob16::operator==(const CBinBlob16& o) const
{
    for (int i = 0; i < 16; ++i)
        if (m_b[i] != o.m_b[i])
            return false;
    return true;
}

// Gives lower-case digits and writes an all-zero digest out in full, unlike XwDigestStrA, whose
// text goes into the state files.
CStringA CBinBlob16::Str() const
{
    static const char kHex[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        // The high half of the byte comes first: 0x3f becomes "3f".
        text[2 * i] = kHex[m_b[i] >> 4];
        text[2 * i + 1] = kHex[m_b[i] & 15];
    }
    text[32] = 0;
    return CStringA(text);
}

// ---- the pair ---------------------------------------------------------------------

CSyncPairAndAction::~CSyncPairAndAction()
{
    // The pair owns both allocations. Either may be null, as they are made on demand, and deleting
    // null does nothing.
    delete m_pFolderStat;
    delete[] m_pExtra;
}

// Takes over the comparison result and the states, not the identity: m_sName, m_sMoveOther,
// m_SideData and m_pExtra of this pair stay as they are.
CSyncPairAndAction& CSyncPairAndAction::operator=(const CSyncPairAndAction& other)
{
    if (this == &other)
        return *this;
    m_state = other.m_state;
    // These two flags travel with the assignment; the other flag bits of the target are kept.
    constexpr uint8_t kCopied = PAF_EXCLUDED | PAF_INCLUDED_BY_DELETE;
    m_nFlags = uint8_t((m_nFlags & ~kCopied) | (other.m_nFlags & kCopied));
    m_userAction = other.m_userAction;
    m_action = other.m_action;
    for (int i = 0; i < 2; ++i) {
        m_fstat[i] = other.m_fstat[i];
        m_fstatOld[i] = other.m_fstatOld[i];
    }
    // Progress and error text belong to the pair's own run, so they start afresh instead of being
    // copied.
    m_nWorkBytes = 0;
    m_sError.Empty();
    // The figures describe the folder's own subtree. They are dropped here, and XwComputeStats
    // makes them again; sharing the pointer would free it twice.
    delete m_pFolderStat;
    m_pFolderStat = nullptr;
    return *this;
}

// Allocates the two entries on first use, so that pairs which never need them cost only a pointer.
// The array stays owned by the pair.
CSyncExtraNodeInfo* CSyncPairAndAction::Extra()
{
    if (!m_pExtra)
        m_pExtra = new CSyncExtraNodeInfo[2];
    return m_pExtra;
}

bool CSyncPairAndAction::WillBeCreated() const
{
    const int32_t a = ActionInForce();
    const bool exL = m_fstat[0].Exists(), exR = m_fstat[1].Exists();
    // The last test does not look at the action: a file on one side and a folder on the other
    // counts as a creation, even though the item exists on both.
    return (a == EA_COPY_RIGHT_TO_LEFT && !exL) || (a == EA_COPY_LEFT_TO_RIGHT && !exR) ||
           (exL && exR && m_fstat[0].KindBits() != m_fstat[1].KindBits());
}

bool CSyncPairAndAction::WillBeOverwritten() const
{
    const int32_t a = ActionInForce();
    return (a == EA_COPY_RIGHT_TO_LEFT || a == EA_COPY_LEFT_TO_RIGHT) && DoesExistOnBoth();
}

bool CSyncPairAndAction::WillBeDeleted() const
{
    const int32_t a = ActionInForce();
    const bool exL = m_fstat[0].Exists(), exR = m_fstat[1].Exists();
    // Copying from a side where the item is absent carries the absence over: with left to right,
    // nothing on the left and a file on the right, the right one is deleted.
    return (a == EA_COPY_RIGHT_TO_LEFT && !exR && exL) || (a == EA_COPY_LEFT_TO_RIGHT && exR && !exL);
}

bool CSyncPairAndAction::WillExistOnL() const
{
    // Only a copy towards this side changes its existence, and then it takes over that of the
    // source; otherwise the present state stands.
    return ActionInForce() == EA_COPY_RIGHT_TO_LEFT ? m_fstat[1].Exists() : m_fstat[0].Exists();
}

bool CSyncPairAndAction::WillExistOnR() const
{
    return ActionInForce() == EA_COPY_LEFT_TO_RIGHT ? m_fstat[0].Exists() : m_fstat[1].Exists();
}

bool CSyncPairAndAction::IsCopyLtoRnew() const
{
    return ActionInForce() == EA_COPY_LEFT_TO_RIGHT && m_fstat[0].Exists() && !m_fstat[1].Exists();
}

bool CSyncPairAndAction::IsCopyRtoLnew() const
{
    return ActionInForce() == EA_COPY_RIGHT_TO_LEFT && m_fstat[1].Exists() && !m_fstat[0].Exists();
}

bool CSyncPairAndAction::IsCopyLtoRdel() const
{
    return ActionInForce() == EA_COPY_LEFT_TO_RIGHT && !m_fstat[0].Exists() && m_fstat[1].Exists();
}

bool CSyncPairAndAction::IsCopyRtoLdel() const
{
    return ActionInForce() == EA_COPY_RIGHT_TO_LEFT && !m_fstat[1].Exists() && m_fstat[0].Exists();
}

// True where the source is a folder and the target exists as something else, so the target must
// make way before the folder can be created.
bool CSyncPairAndAction::WillFolderReplaceFile() const
{
    const int32_t a = ActionInForce();
    if (a == EA_COPY_LEFT_TO_RIGHT)
        return m_fstat[0].IsFolder() && m_fstat[1].Exists() && !m_fstat[1].IsFolder();
    if (a == EA_COPY_RIGHT_TO_LEFT)
        return m_fstat[1].IsFolder() && m_fstat[0].Exists() && !m_fstat[0].IsFolder();
    return false;
}

void CSyncPairAndAction::RequestNewGeneration(int side)
{
    if (side < 0 || side > 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, side, u"nSide <= 1", 0);
        return;
    }
    // A second request before the first is served is reported, but the flag still ends up set.
    if (m_SideData[side].Get(CSyncSideData::kRequestNewGen))
        ZotAssertFailedLine(__FILE__, __LINE__, side, u"!m_SideData[nSide].m_bRequestNewGen", 0);
    m_SideData[side].Set(CSyncSideData::kRequestNewGen, true);
}

// Gives the action that transfers this pair in the given direction, keeping its sort of transfer
// where it has one. The pair itself is not changed.
int32_t XwReverseAction(const CSyncPairAndAction& pair, int32_t direction)
{
    if (direction & EA_BIT_NO_TRANSFER)
        return EA_NO_COPY;
    // The user's choice counts only if it transfers something; with none, or one such as
    // EA_NO_COPY, the analysed action is the basis.
    const int32_t c =
        pair.m_userAction && !(pair.m_userAction & EA_BIT_NO_TRANSFER) ? pair.m_userAction : pair.m_action;
    if (direction & EA_BIT_RIGHT_TO_LEFT) {
        // There is no transfer to turn round, so a full copy is taken.
        if (c & EA_BIT_NO_TRANSFER)
            return EA_COPY_RIGHT_TO_LEFT;
        if (c & EA_BIT_RIGHT_TO_LEFT)
            return c;
        // Only the direction bit is swapped; the remaining bits say what is transferred and stay.
        return (c & ~EA_BIT_LEFT_TO_RIGHT) | EA_BIT_RIGHT_TO_LEFT;
    }
    if (c & EA_BIT_NO_TRANSFER)
        return EA_COPY_LEFT_TO_RIGHT;
    if (c & EA_BIT_LEFT_TO_RIGHT)
        return c;
    return (c & ~EA_BIT_RIGHT_TO_LEFT) | EA_BIT_LEFT_TO_RIGHT;
}

// ---- views ------------------------------------------------------------------------

namespace {

using P = const CSyncPairAndAction*;

bool NoMove(P p) { return p->m_sMoveOther.IsEmpty(); }
// An empty text has no first character, so emptiness is tested before the comparison with "=".
bool MoveNotEqual(P p) { return !p->m_sMoveOther.IsEmpty() && p->m_sMoveOther[0] != u'='; }
bool OneOf(int32_t a, std::initializer_list<int32_t> set)
{
    for (int32_t v : set)
        if (v == a)
            return true;
    return false;
}

bool IsAllLive(P p) { return p && p->DoesExistOnOne(); }
bool IsChanged(P p)
{
    // Any user action counts as a change, even one that decides to copy nothing.
    return p && (OneOf(p->m_action, {19, 20, 33, 34, 35, 65, 66, 67}) || p->m_userAction != 0);
}
bool IsConflict(P p) { return p && (p->m_action == EA_CONFLICT || p->m_userAction == EA_CONFLICT); }
bool IsError(P p)
{
    return p && !p->IsExcluded() &&
           (p->m_state == ITEM_ANALYZE_ERROR || p->m_state == ITEM_SYNC_ERROR || p->m_action == EA_ERROR ||
            p->m_userAction == EA_ERROR);
}
bool IsIncluded(P p) { return p && !p->IsExcluded() && p->DoesExistOnOne(); }
bool IsExcludedView(P p) { return p && p->IsExcluded() && p->DoesExistOnOne(); }
// Items with a move partner are kept out of the create, overwrite and delete views; unless the
// text begins with "=", they appear in the rename views below.
bool IsToCreate(P p) { return p && p->WillBeCreated() && NoMove(p); }
bool IsToOverwrite(P p) { return p && p->WillBeOverwritten() && NoMove(p); }
bool IsToDelete(P p) { return p && p->WillBeDeleted() && NoMove(p); }
// Copies and deletions share action 65: with the item only on the left it is a copy, with it only
// on the right a deletion. WillBeDeleted tells them apart, and likewise for 33.
bool IsCopyFileLtoR(P p) { return p && p->ActionInForce() == 65 && !p->WillBeDeleted() && NoMove(p); }
bool IsCopyFileRtoL(P p) { return p && p->ActionInForce() == 33 && !p->WillBeDeleted() && NoMove(p); }
bool IsDeleteFileLtoR(P p) { return p && p->ActionInForce() == 65 && p->WillBeDeleted() && NoMove(p); }
bool IsDeleteFileRtoL(P p) { return p && p->ActionInForce() == 33 && p->WillBeDeleted() && NoMove(p); }
bool IsRenameMoveLtoR(P p) { return p && p->ActionInForce() == 65 && MoveNotEqual(p); }
bool IsRenameMoveRtoL(P p) { return p && p->ActionInForce() == 33 && MoveNotEqual(p); }
bool IsSetModTimeLtoR(P p) { return p && p->ActionInForce() == 67; }
bool IsSetModTimeRtoL(P p) { return p && p->ActionInForce() == 35; }
bool IsNameCaseLtoR(P p) { return p && p->ActionInForce() == 66; }
bool IsNameCaseRtoL(P p) { return p && p->ActionInForce() == 34; }
bool IsCopyStateLtoR(P p) { return p && p->ActionInForce() == 68; }
bool IsCopyStateRtoL(P p) { return p && p->ActionInForce() == 36; }
bool IsCopyStateMerge(P p) { return p && p->ActionInForce() == 18; }
bool IsSameLenDiffTime(P p)
{
    if (!p || p->IsExcluded() || !p->m_fstat[0].IsFile() || !p->m_fstat[1].IsFile())
        return false;
    if (p->m_fstat[0].m_size.Get() != p->m_fstat[1].m_size.Get())
        return false;
    // The signed difference allows either side to be the newer. Times up to 2 apart count as
    // equal: 100 and 102 give -2 and are not listed, 100 and 103 give -3 and are.
    const int64_t d = int64_t(p->m_fstat[0].m_timeAccu) - int64_t(p->m_fstat[1].m_timeAccu);
    return d > 2 || d < -2;
}
// Narrower than IsChanged: actions 35 and 67 count only if the user chose an action, and pairs
// whose move text begins with "=" are left out.
bool IsCountableChange(P p)
{
    return p && (OneOf(p->m_action, {19, 20, 33, 34, 65, 66}) || p->m_userAction != 0) &&
           !(p->m_sMoveOther.GetLength() && p->m_sMoveOther[0] == u'=');
}
bool IsNotYetSynced(P p) { return p && p->m_state == ITEM_NOT_SYNCED && p->ActionInForce() != EA_NO_COPY; }
bool IsAllAll(P) { return true; }

} // namespace

// Indexed by view mode, so the order must match the VM_ values. A mode added without its predicate
// here would leave a null pointer, which XwComputeStats calls.
const ViewPredicate g_afnView[VM_COUNT] = {
    IsAllLive,        IsChanged,        IsConflict,       IsError,          IsIncluded,       IsExcludedView,
    IsToCreate,       IsToOverwrite,    IsToDelete,       IsCopyFileLtoR,   IsCopyFileRtoL,   IsDeleteFileLtoR,
    IsDeleteFileRtoL, IsRenameMoveLtoR, IsRenameMoveRtoL, IsSetModTimeLtoR, IsSetModTimeRtoL, IsNameCaseLtoR,
    IsNameCaseRtoL,   IsCopyStateLtoR,  IsCopyStateRtoL,  IsCopyStateMerge, IsSameLenDiffTime, IsCountableChange,
    IsNotYetSynced,   IsAllAll,
};

// ---- statistics -------------------------------------------------------------------

void StatSyncFolderNode::AddNode(const CSyncPairAndAction& pair)
{
    ++m_nItems;
    if (pair.m_fstat[0].Exists())
        m_sizeL += pair.m_fstat[0].m_size.Get();
    if (pair.m_fstat[1].Exists())
        m_sizeR += pair.m_fstat[1].m_size.Get();
    // A finished item still counts in the number and sizes, but no longer as pending work in
    // either direction.
    if (pair.m_state == ITEM_SYNCED)
        return;
    const int32_t a = pair.ActionInForce();
    // Actions outside the two ranges, such as 18 to 20, add to neither direction.
    if (a >= 33 && a <= 36)
        ++m_nRtoL;
    if (a >= 65 && a <= 68)
        ++m_nLtoR;
}

void StatSyncFolderNode::AddFolder(const StatSyncFolderNode& other)
{
    m_nItems += other.m_nItems;
    m_sizeL += other.m_sizeL;
    m_nRtoL += other.m_nRtoL;
    m_sizeR += other.m_sizeR;
    m_nLtoR += other.m_nLtoR;
}

// Adds to counts without clearing them, so the caller provides zeroed counters. The start node
// gets folder figures but is not itself counted in any view.
void XwComputeStats(SyncTreeNode* node, StatCount& counts, int viewMode)
{
    if (!node) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return;
    }
    const bool validMode = viewMode >= 0 && viewMode < VM_COUNT;
    // With an invalid mode the view counters are still filled, while the folder figures stay at
    // zero.
    if (!validMode)
        ZotAssertFailedLine(__FILE__, __LINE__, viewMode,
                            u"nViewMode >=0 && nViewMode < (int)_countof(g_afnView)", 0);
    // Folders nest as deep as the disk's tree; walk them with an explicit
    // stack rather than recursion. Each frame's figures are made when it is
    // entered and added into its parent's when it is left.
    struct Frame
    {
        SyncTreeNode* folder;
        SyncTreeNode* next; // the child to handle next
    };
    std::vector<Frame> stack;
    const auto enter = [&](SyncTreeNode* folder) {
        // Figures of an earlier run are reset in place, otherwise they would be added up twice.
        if (folder->m_data.m_pFolderStat)
            *folder->m_data.m_pFolderStat = StatSyncFolderNode();
        else
            folder->m_data.m_pFolderStat = new StatSyncFolderNode();
        stack.push_back({folder, folder->m_pFirstChild});
    };
    const auto account = [&](SyncTreeNode* parent, SyncTreeNode* child) {
        const CSyncPairAndAction& pair = child->m_data;
        if (validMode) {
            // The child's own figures are complete by now, because its frame was left first. They
            // are added even if the folder itself is not in the view, so matching items deep below
            // still reach every ancestor. A childless node may have no figures to read.
            if (child->m_pFirstChild)
                parent->m_data.m_pFolderStat->AddFolder(*child->m_data.m_pFolderStat);
            if (g_afnView[viewMode](&pair))
                parent->m_data.m_pFolderStat->AddNode(pair);
        }
        for (int i = 0; i < VM_COUNT; ++i)
            if (g_afnView[i](&pair))
                ++counts[i];
    };
    enter(node);
    while (!stack.empty()) {
        Frame& top = stack.back();
        SyncTreeNode* child = top.next;
        if (!child) {
            SyncTreeNode* done = top.folder;
            stack.pop_back();
            // An empty stack means the start node has just been finished, and it has no parent in
            // this walk to add to.
            if (!stack.empty())
                account(stack.back().folder, done);
            continue;
        }
        // The next child must be stored before enter is called: its push may move the stack's
        // memory, after which top is no longer valid.
        top.next = child->m_pNext;
        if (child->m_pFirstChild)
            enter(child);
        else
            account(top.folder, child);
    }
}
