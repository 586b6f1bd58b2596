#pragma once
// The per-item records of the synchronisation engine: actions and item
// states, one side's state of an item (CFileState), the generation tags, the
// pair of one item with its action (CSyncPairAndAction), the item tree
// (SyncTreeNode), the predicates that classify a pair for views and
// statistics, and the statistics themselves.
//
// One pair exists per item of both folders, so these records are kept
// small: 48-bit sizes, 32-bit times, the file system's spelling of a name
// only when it differs, and generation lists in a CTightArray.

#include <cstdint>

#include "tightarray.h"
#include "zot-string.h"

// ---- actions and item states ------------------------------------------------------

/** Bit 0x10: nothing is transferred; 0x20: right to left; 0x40: left to right. */
enum eAction : int32_t {
    EA_USESYSTEM = 0,
    EA_NO_COPY = 17,
    EA_COPY_STATE_MERGE_GENS = 18,
    EA_CONFLICT = 19,
    EA_ERROR = 20,
    EA_COPY_RIGHT_TO_LEFT = 33,
    EA_NAME_CASE_RIGHT_TO_LEFT = 34,
    EA_TIME_RIGHT_TO_LEFT = 35,
    EA_COPY_STATE_RIGHT_TO_LEFT = 36,
    EA_COPY_LEFT_TO_RIGHT = 65,
    EA_NAME_CASE_LEFT_TO_RIGHT = 66,
    EA_TIME_LEFT_TO_RIGHT = 67,
    EA_COPY_STATE_LEFT_TO_RIGHT = 68,
};
constexpr int32_t EA_BIT_NO_TRANSFER = 0x10;
constexpr int32_t EA_BIT_RIGHT_TO_LEFT = 0x20;
constexpr int32_t EA_BIT_LEFT_TO_RIGHT = 0x40;

enum eItemState : int32_t {
    ITEM_NOT_SYNCED = 1,
    ITEM_ANALYZE_ERROR = 2,
    ITEM_SYNCING = 3,
    ITEM_SYNCED = 4,
    ITEM_SYNC_ERROR = 5,
};

/** The action's text ("NO_COPY", "COPY_LEFT_TO_RIGHT", ...); an unknown
 *  value is reported and gives null. */
const char16_t* GetActionStr(int32_t action);

// ---- one side's state of an item --------------------------------------------------

/** A 48-bit byte count: a 16-bit high part and a 32-bit low part, kept in
 *  16-bit halves so the record needs no 4-byte alignment. */
struct CFSize
{
    uint16_t m_hi = 0;
    uint16_t m_lo[2] = {0, 0};

    CFSize() = default;
    CFSize(int64_t v) { Set(v); }
    void Set(int64_t v)
    {
        const uint64_t u = uint64_t(v) & 0xFFFFFFFFFFFFull;
        m_hi = uint16_t(u >> 32);
        m_lo[0] = uint16_t(u);
        m_lo[1] = uint16_t(u >> 16);
    }
    int64_t Get() const { return int64_t((uint64_t(m_hi) << 32) | (uint32_t(m_lo[1]) << 16) | m_lo[0]); }
    operator int64_t() const { return Get(); }
};
static_assert(sizeof(CFSize) == 6);

/** Seconds since 1970 UTC; 0 is no time. */
using CFTime = uint32_t;

constexpr uint8_t FS_FILLED = 0x01;
constexpr uint8_t FS_FOLDER = 0x02;
constexpr uint8_t FS_LINK = 0x04;
constexpr uint8_t FS_FILE = 0x08;
/** The kind bits; the high four belong to the record's owner. */
constexpr uint8_t FS_KIND_MASK = 0x0F;

class CFileState
{
public:
    CFileState() = default;
    CFileState(const CFileState& other) { *this = other; }
    /** Copies the kind bits (the destination keeps its high four), size,
     *  times, attributes and the name spelling. */
    CFileState& operator=(const CFileState& other);

    void SetFileInit(CFTime time, int64_t size, uint32_t attr);
    void SetFolderInit(CFTime time, uint32_t attr);
    void SetLinkInit(CFTime time, uint32_t attr);
    void SetUnFilled();

    bool IsFilled() const { return m_nKind & FS_FILLED; }
    /** Filled and of some kind. */
    bool Exists() const { return (m_nKind & FS_FILLED) && (m_nKind & (FS_FOLDER | FS_LINK | FS_FILE)); }
    bool IsFolder() const { return (m_nKind & FS_FILLED) && (m_nKind & FS_FOLDER); }
    bool IsFile() const { return (m_nKind & FS_FILLED) && (m_nKind & FS_FILE); }
    bool IsLink() const { return (m_nKind & FS_FILLED) && (m_nKind & FS_LINK); }
    uint8_t KindBits() const { return m_nKind & (FS_FOLDER | FS_LINK | FS_FILE); }

    /** "[not-present]", "[folder-link]", "[folder]", "[file-link]", "[file]",
     *  "[link]" or "[deleted]". */
    CStringW StrType() const;
    /** The type, size, times, attributes and name spelling, for people. */
    CStringW StrUser() const;

    uint8_t m_nKind = 0;
    CFSize m_size;
    CFTime m_timeFile = 0;
    CFTime m_timeAccu = 0;
    uint32_t m_attr = 0;
    CStringW m_sFsName;

private:
    void SetInit(uint8_t kind, CFTime time, int64_t size, uint32_t attr);
};

// ---- generation tags --------------------------------------------------------------

/** One change of an item on one side: the time of the run that saw it. */
struct CGenerationTag
{
    uint32_t m_tag = 0;
    bool operator==(const CGenerationTag& o) const { return m_tag == o.m_tag; }
};

/** The change history of an item on one side, oldest first. */
class CGenerationTagList : public CTightArray<CGenerationTag>
{
public:
    /**
     * Appends tag unless it is already the last one. A full list first
     * drops its oldest tag, so the newest is always kept.
     * @return whether the tag was appended
     */
    bool AddNewGenTag(CGenerationTag tag);
};

// ---- the pair ---------------------------------------------------------------------

/** The figures of a folder's subtree (XwComputeStats). */
#pragma pack(push, 4)
struct StatSyncFolderNode
{
    int32_t m_nItems = 0;
    int64_t m_sizeL = 0;
    int32_t m_nRtoL = 0;
    int64_t m_sizeR = 0;
    int32_t m_nLtoR = 0;

    void AddNode(const class CSyncPairAndAction& pair);
    void AddFolder(const StatSyncFolderNode& other);
};
#pragma pack(pop)
static_assert(sizeof(StatSyncFolderNode) == 28, "packed without gaps");

/** A 16-byte MD5 digest; all zero when unknown. */
struct CBinBlob16
{
    unsigned char m_b[16] = {};
    bool IsZero() const;
    bool operator==(const CBinBlob16& o) const;
    /** 32 lower-case hexadecimal digits. */
    CStringA Str() const;
};

/** The per-side values only some jobs need. */
struct CSyncExtraNodeInfo
{
    CBinBlob16 m_md5;
    CStringW m_sAcl = u"-";
    CStringA m_sXAttrHash = "-";
};

constexpr uint8_t PAF_TOUCHED = 0x01;
constexpr uint8_t PAF_EXCLUDED = 0x02;
constexpr uint8_t PAF_INCLUDED_BY_DELETE = 0x04;
constexpr uint8_t PAF_SCANNED = 0x08;
constexpr uint8_t PAF_KEEP_LOSER = 0x10;
constexpr uint8_t PAF_FOLDER_PENDING = 0x20;
constexpr uint8_t PAF_FAILED = 0x40;

/** Origin of a side's state in the top two bits of m_SideData's first byte. */
constexpr uint8_t SIDE_EMBEDDED_STATE = 1;
constexpr uint8_t SIDE_ROOT_STATE = 2;

/** The per-side bits of a pair. */
struct CSyncSideData
{
    uint8_t m_bits = 0;
    uint8_t m_spare[3] = {0, 0, 0};

    static constexpr uint8_t kRequestNewGen = 0x01;
    static constexpr uint8_t kStateChanged = 0x02;
    static constexpr uint8_t kFollowLink = 0x04;
    static constexpr uint8_t kAclChanged = 0x08;
    static constexpr uint8_t kXAttrChanged = 0x10;
    static constexpr uint8_t kMd5Changed = 0x20;

    bool Get(uint8_t bit) const { return m_bits & bit; }
    void Set(uint8_t bit, bool on) { m_bits = on ? uint8_t(m_bits | bit) : uint8_t(m_bits & ~bit); }
    uint8_t GetOrigin() const { return m_bits >> 6; }
    void SetOrigin(uint8_t origin) { m_bits = uint8_t((m_bits & 0x3F) | ((origin & 3) << 6)); }
    void Clear() { *this = CSyncSideData(); }
};
static_assert(sizeof(CSyncSideData) == 4);

class CSyncPairAndAction
{
public:
    explicit CSyncPairAndAction(eItemState state = ITEM_NOT_SYNCED) : m_state(state) {}
    /** Copies the state, the excluded and included-by-delete flags, both
     *  actions and the four item states; the work figure is zeroed, the
     *  error text emptied and the folder figures dropped. Name, generation
     *  lists, side bits, extra values and move partner stay. */
    CSyncPairAndAction& operator=(const CSyncPairAndAction& other);
    CSyncPairAndAction(const CSyncPairAndAction&) = delete;
    ~CSyncPairAndAction();

    /** The user's action when set, else the analysed one. */
    int32_t ActionInForce() const { return m_userAction ? m_userAction : m_action; }

    bool DoesExistOnOne() const { return m_fstat[0].Exists() || m_fstat[1].Exists(); }
    bool DoesExistOnBoth() const { return m_fstat[0].Exists() && m_fstat[1].Exists(); }
    bool DoesExistOnOneOld() const { return m_fstatOld[0].Exists() || m_fstatOld[1].Exists(); }
    bool WillBeCreated() const;
    bool WillBeOverwritten() const;
    bool WillBeDeleted() const;
    bool WillExistOnL() const;
    bool WillBeDeletedOnL() const { return !WillExistOnL(); }
    bool WillExistOnR() const;
    bool WillBeDeletedOnR() const { return !WillExistOnR(); }
    bool IsCopyLtoRnew() const;
    bool IsCopyRtoLnew() const;
    bool IsCopyLtoRdel() const;
    bool IsCopyRtoLdel() const;
    bool WillFolderReplaceFile() const;
    /** Marks that a new generation tag is to be added on the side. */
    void RequestNewGeneration(int side);

    bool IsExcluded() const { return m_nFlags & PAF_EXCLUDED; }

    CStringW m_sName;
    int32_t m_action = EA_NO_COPY;
    int32_t m_userAction = EA_USESYSTEM;
    int32_t m_state;
    uint8_t m_nFlags = PAF_SCANNED;
    CStringW m_sError;
    StatSyncFolderNode* m_pFolderStat = nullptr;
    /** The work an action counts for; the analysis and the state reader use
     *  the same 8 bytes for their own figures (never stored). */
    int64_t m_nWorkBytes = 0;
    int16_t m_nCopyPercent = -1;
    CFileState m_fstat[2];
    CFileState m_fstatOld[2];
    CGenerationTagList m_generations[2];
    CSyncSideData m_SideData[2];
    CSyncExtraNodeInfo* m_pExtra = nullptr; // two entries, [0] left and [1] right
    CStringW m_sMoveOther;

    /** Makes the extra pair when there is none. */
    CSyncExtraNodeInfo* Extra();
};

/** The action the pair gets when the user turns it toward direction. */
int32_t XwReverseAction(const CSyncPairAndAction& pair, int32_t direction);

// ---- the tree ---------------------------------------------------------------------

class SyncTreeNode
{
public:
    SyncTreeNode() = default;
    SyncTreeNode(const SyncTreeNode&) = delete;
    SyncTreeNode& operator=(const SyncTreeNode&) = delete;
    /** Deletes the children too. */
    ~SyncTreeNode();

    /** A new root: empty name, both current states folders with time 0,
     *  both sides' state origin the root's. */
    static SyncTreeNode* NewRoot();

    /** The first child whose name equals name ignoring case, or null. */
    SyncTreeNode* LookupByName(const CStringW& name) const;
    /**
     * Walks down from this node one "/"-separated piece at a time (empty
     * pieces skipped). parent, when given, is set to the node in which the
     * last piece was looked up.
     * @return the node of the last piece, or null: "LookupByPath: empty
     *         name" when there is no piece, "LookupByPath: no pNode" when a
     *         piece before the last is missing
     */
    SyncTreeNode* LookupByPath(const CStringW& path, SyncTreeNode** parent, CStringW& errText);
    /** "/" + the names below the root joined by "/"; empty for the root. */
    CStringW GetFullPath() const;
    /** Inserts child at its place in the case-blind order of names. */
    void InsertChild(SyncTreeNode* child);
    /** A new child with that name, inserted in order. */
    SyncTreeNode* AddChild(const CStringW& name);

    /** The number of direct children (0, with a report, for null). */
    static int GetCount(const SyncTreeNode* node);
    /** Unlinks node from its parent and deletes it with its subtree. */
    static void RemoveNodes(SyncTreeNode* node);

    CSyncPairAndAction m_data;
    SyncTreeNode* m_pParent = nullptr;
    SyncTreeNode* m_pFirstChild = nullptr;
    SyncTreeNode* m_pNext = nullptr;
};

/** The node's path with each name as the side's file system spells it. */
CStringW XwGetFullFsPath(const SyncTreeNode* node, int side);

// ---- views and statistics ---------------------------------------------------------

enum ViewMode : int {
    VM_ALL_LIVE, VM_CHANGED, VM_CONFLICT, VM_ERROR, VM_INCLUDED, VM_EXCLUDED, VM_TO_CREATE, VM_TO_OVERWRITE,
    VM_TO_DELETE, VM_COPY_L_TO_R, VM_COPY_R_TO_L, VM_DELETE_L_TO_R, VM_DELETE_R_TO_L, VM_RENAME_MOVE_L_TO_R,
    VM_RENAME_MOVE_R_TO_L, VM_SET_TIME_L_TO_R, VM_SET_TIME_R_TO_L, VM_NAME_CASE_L_TO_R, VM_NAME_CASE_R_TO_L,
    VM_COPY_STATE_L_TO_R, VM_COPY_STATE_R_TO_L, VM_COPY_STATE_MERGE, VM_SAME_LEN_DIFF_TIME, VM_COUNTABLE_CHANGE,
    VM_NOT_YET_SYNCED, VM_ALL_ALL,
    VM_COUNT
};

using ViewPredicate = bool (*)(const CSyncPairAndAction* pair);
/** The 26 predicates, indexed by ViewMode. */
extern const ViewPredicate g_afnView[VM_COUNT];

/** One counter per view mode. */
struct StatCount
{
    int32_t m_n[VM_COUNT] = {};
    int32_t& operator[](int i) { return m_n[i]; }
    int32_t operator[](int i) const { return m_n[i]; }
};

/**
 * The figures below node: each folder's m_pFolderStat (made or zeroed) sums
 * the items the predicate of viewMode holds for, and counts gains one per
 * predicate that holds for each descendant. The caller zeroes counts.
 */
void XwComputeStats(SyncTreeNode* node, StatCount& counts, int viewMode);
