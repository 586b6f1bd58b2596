/*
 * Tests the pass that matches a planned creation with a planned deletion and marks the two as one
 * move. The first tests build a tree by hand through Tree, run Detect once and then read each
 * item's mark through Mark. The later ones work on real folders: Both writes equal files on two
 * sides, SyncOnce records them as synchronised, shell commands change the left side, and
 * Run(false) analyses again. In the marks, "<" names where an item comes from, ">" where it goes,
 * and "=" the partner of an item that moves along with its parent folder.
 */
#include "syncrename.h"

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "SyncFixture.h"
#include "support/Peer.h"
#include "syncjob.h"
#include "syncpost.h"
#include "syncrun.h"
#include "syncscan.h"
#include "syncstate.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
namespace fs = std::filesystem;

// ---- trees made by hand ---------------------------------------------------------

/** A job whose tree is built item by item with the states and actions the
 *  merge would have given. */
struct Tree
{
    Tree() { job.ResetTree(); }

    SyncTreeNode* Root() { return job.GetTree(); }
    /** A file that exists on the given sides (bit 0 left, bit 1 right). */
    static SyncTreeNode* File(SyncTreeNode* parent, const char16_t* name, int sides, int64_t size, uint32_t time,
                              int32_t action)
    {
        SyncTreeNode* n = parent->AddChild(name);
        for (int side = 0; side < 2; ++side)
            if (sides & (1 << side)) {
                n->m_data.m_fstat[side].SetFileInit(time, size, 0);
                // The rename key is built from m_timeAccu, so it is set here as well; otherwise
                // the time a test passes might not be the one that decides a pairing.
                n->m_data.m_fstat[side].m_timeAccu = time;
            }
        // No merge runs on these trees, so the action has to be given. Together with the sides an
        // item exists on, it tells a creation from a deletion.
        n->m_data.m_action = action;
        return n;
    }
    static SyncTreeNode* Folder(SyncTreeNode* parent, const char16_t* name, int sides, uint32_t time, int32_t action)
    {
        SyncTreeNode* n = parent->AddChild(name);
        for (int side = 0; side < 2; ++side)
            if (sides & (1 << side))
                n->m_data.m_fstat[side].SetFolderInit(time, 0);
        n->m_data.m_action = action;
        return n;
    }
    // Shorthands of a left-to-right run: new on the left, gone from the left.
    static SyncTreeNode* NewL(SyncTreeNode* p, const char16_t* name, int64_t size, uint32_t time)
    {
        // Existing only on the left and copied to the right, the item is a creation on the right.
        return File(p, name, 1, size, time, EA_COPY_LEFT_TO_RIGHT);
    }
    static SyncTreeNode* GoneL(SyncTreeNode* p, const char16_t* name, int64_t size, uint32_t time)
    {
        // The action is the same as in NewL, but the item exists only on the right. Copying its
        // absence from the left means deleting it on the right.
        return File(p, name, 2, size, time, EA_COPY_LEFT_TO_RIGHT);
    }
    void Detect() { XwDetectFileFolderRenamesAndMoves(Root(), Root(), job); }

    CSyncJob job;
};

std::string Mark(const SyncTreeNode* n)
{
    // An item without a partner gives an empty string, so comparing with "" shows that no pair was
    // made.
    return U8(n->m_data.m_sMoveOther);
}

TEST(RenameKey, KindSizeAndTime)
{
    struct Case { const char* name; uint8_t kind; int64_t size; uint32_t time; uint64_t key; };
    // The high half of a key is the low 32 bits of the size, the low half is the time. Size 5 and
    // time 0x1234 give 0x0000000500001234, and 4 GiB plus 5 bytes also leaves 5. Folders put
    // 0xFFFFFFFF and links 0xFFFFFFFE in place of the size, so the link's size of 40 leaves no
    // trace. Without FS_FILLED the folder bit has no effect, and size 0 with time 3 gives plain 3.
    const Case cases[] = {
        {"file", FS_FILLED | FS_FILE, 5, 0x1234, 0x0000000500001234ull},
        {"empty file without a time", FS_FILLED | FS_FILE, 0, 0, 0},
        {"empty file with a time", FS_FILLED | FS_FILE, 0, 7, 7},
        {"4 GiB: the low 32 bits of the size", FS_FILLED | FS_FILE, 0x100000005ll, 9, 0x0000000500000009ull},
        {"exactly 4 GiB", FS_FILLED | FS_FILE, 0x100000000ll, 9, 9},
        {"folder", FS_FILLED | FS_FOLDER, 0, 3, 0xFFFFFFFF00000003ull},
        {"folder link counts as folder", FS_FILLED | FS_FOLDER | FS_LINK, 0, 3, 0xFFFFFFFF00000003ull},
        {"link", FS_FILLED | FS_LINK, 40, 3, 0xFFFFFFFE00000003ull},
        {"folder bit without filled", FS_FOLDER, 0, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFileState s;
        s.m_nKind = c.kind;
        s.m_size.Set(c.size);
        s.m_timeAccu = c.time;
        s.m_timeFile = c.time + 100; // the comparison time is the one that counts
        EXPECT_EQ(XwRenKeyOfState(s), c.key);
    }
}

TEST(RenamePairing, RenamedFileGetsBothMarks)
{
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(direction);
        Tree t;
        // The folder exists on both sides with nothing to copy, so the pair also shows a move
        // between two different folders: from the root into d.
        SyncTreeNode* d = Tree::Folder(t.Root(), u"d", 3, 1, EA_NO_COPY);
        const int32_t a = direction == 0 ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_RIGHT_TO_LEFT;
        // The new name exists on the source side, the old one on the other.
        SyncTreeNode* created = Tree::File(d, u"new", direction == 0 ? 1 : 2, 10, 500, a);
        SyncTreeNode* deleted = Tree::File(t.Root(), u"old", direction == 0 ? 2 : 1, 10, 500, a);
        t.Detect();
        // Both marks carry the full path of the partner, whichever way the run copies; only the
        // sides and the action are swapped between the two passes.
        EXPECT_EQ(Mark(created), "</old");
        EXPECT_EQ(U8(created->m_data.m_sError), "Rename from /old");
        EXPECT_EQ(Mark(deleted), ">/d/new");
        EXPECT_EQ(U8(deleted->m_data.m_sError), "Rename to /d/new");
        EXPECT_EQ(created->m_data.m_action, a) << "actions stay as they are";
        EXPECT_EQ(deleted->m_data.m_action, a);
        const ViewMode view = direction == 0 ? VM_RENAME_MOVE_L_TO_R : VM_RENAME_MOVE_R_TO_L;
        EXPECT_TRUE(g_afnView[view](&created->m_data));
        EXPECT_EQ(Mark(d), "") << "the folder still holds an unchanged item";
    }
}

TEST(RenamePairing, OnlyOneCreationAndOneDeletionPerKey)
{
    const uint64_t big = 0x100000000ll; // 4 GiB
    struct Item { const char16_t* name; bool created; int64_t size; uint32_t time; const char* mark; };
    struct Case { const char* name; std::vector<Item> items; };
    // A key pairs only if it has exactly one creation and one deletion. A second candidate on
    // either side cancels it, and a third must not bring it back: with n1, n2 and n3 against o,
    // pairing n3 with o would be a guess. Cancelling one key leaves others alone, so p and q still
    // pair. Since keys hold only the low 32 bits of a size, files of 4 GiB plus 5 and of 5 bytes
    // compete for one key, and a match by key must still have equal full sizes.
    const Case cases[] = {
        {"two new, one deleted", {{u"n1", true, 7, 50, ""}, {u"n2", true, 7, 50, ""}, {u"o", false, 7, 50, ""}}},
        {"one new, two deleted", {{u"n", true, 7, 50, ""}, {u"o1", false, 7, 50, ""}, {u"o2", false, 7, 50, ""}}},
        {"a third candidate keeps the key cancelled",
         {{u"n1", true, 7, 50, ""}, {u"n2", true, 7, 50, ""}, {u"n3", true, 7, 50, ""}, {u"o", false, 7, 50, ""}}},
        {"other keys still pair",
         {{u"n1", true, 7, 50, ""}, {u"n2", true, 7, 50, ""}, {u"o", false, 7, 50, ""},
          {u"p", true, 8, 50, "</q"}, {u"q", false, 8, 50, ">/p"}}},
        {"key 0 never pairs", {{u"n", true, 0, 0, ""}, {u"o", false, 0, 0, ""}}},
        {"empty files with a time pair", {{u"n", true, 0, 60, "</o"}, {u"o", false, 0, 60, ">/n"}}},
        {"only the size differs", {{u"n", true, 7, 60, ""}, {u"o", false, 8, 60, ""}}},
        {"only the time differs", {{u"n", true, 7, 60, ""}, {u"o", false, 7, 61, ""}}},
        {"4 GiB files of one size pair", {{u"n", true, big + 5, 60, "</o"}, {u"o", false, big + 5, 60, ">/n"}}},
        {"4 GiB and 5 bytes share a key: two new are ambiguous",
         {{u"n1", true, big + 5, 60, ""}, {u"n2", true, 5, 60, ""}, {u"o", false, 5, 60, ""}}},
        {"a shared key alone pairs no files of different sizes",
         {{u"n", true, big + 5, 60, ""}, {u"o", false, 5, 60, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        std::vector<std::pair<SyncTreeNode*, const char*>> nodes;
        for (const Item& i : c.items)
            nodes.emplace_back(i.created ? Tree::NewL(t.Root(), i.name, i.size, i.time)
                                         : Tree::GoneL(t.Root(), i.name, i.size, i.time),
                               i.mark);
        // Detection runs only after all items are in the tree, because whether a key is ambiguous
        // depends on every candidate.
        t.Detect();
        for (const auto& [node, mark] : nodes) {
            EXPECT_EQ(Mark(node), mark) << U8(node->m_data.m_sName);
            // Pairing adds marks but leaves the planned action alone, for paired and unpaired
            // items alike.
            EXPECT_EQ(node->m_data.m_action, EA_COPY_LEFT_TO_RIGHT);
        }
    }
}

TEST(RenamePairing, DirectionsKindsAndAncestors)
{
    {
        // A creation to the right and a deletion on the right never pair.
        Tree t;
        SyncTreeNode* n = Tree::NewL(t.Root(), u"n", 7, 50);
        // Key and side equal those of n, but the action runs the other way: o is removed on the
        // left while n is created on the right. Matching keys are not enough when the two changes
        // happen on different sides.
        SyncTreeNode* o = Tree::File(t.Root(), u"o", 1, 7, 50, EA_COPY_RIGHT_TO_LEFT);
        t.Detect();
        EXPECT_EQ(Mark(n), "");
        EXPECT_EQ(Mark(o), "");
    }
    {
        // A file whose size ends in 0xFFFFFFFF has a folder's key; an empty
        // new folder of the same time is no rename of it.
        Tree t;
        SyncTreeNode* n = Tree::Folder(t.Root(), u"n", 1, 50, EA_COPY_LEFT_TO_RIGHT);
        SyncTreeNode* o = Tree::GoneL(t.Root(), u"o", 0x1FFFFFFFFll, 50);
        // The low 32 bits of 0x1FFFFFFFF are 0xFFFFFFFF, the value that folders use, so both keys
        // are 0xFFFFFFFF00000032 for time 50. The assertion makes sure the test really meets the
        // collision and does not pass merely because the keys differ.
        ASSERT_EQ(XwRenKeyOfState(n->m_data.m_fstat[0]), XwRenKeyOfState(o->m_data.m_fstat[1]));
        t.Detect();
        EXPECT_EQ(Mark(n), "");
        EXPECT_EQ(Mark(o), "");
    }
    {
        // The old name lies below a file that replaced a folder on the left.
        Tree t;
        SyncTreeNode* x = Tree::Folder(t.Root(), u"x", 2, 1, EA_COPY_LEFT_TO_RIGHT);
        // From here on x is a file on the left and still a folder on the right, so o has an
        // ancestor that is not a folder on both counts.
        x->m_data.m_fstat[0].SetFileInit(9, 3, 0);
        SyncTreeNode* o = Tree::GoneL(x, u"o", 7, 50);
        SyncTreeNode* n = Tree::NewL(t.Root(), u"n", 7, 50);
        EXPECT_FALSE(XwAreAllAncestorsFolders(o));
        EXPECT_TRUE(XwAreAllAncestorsFolders(n));
        // The root has no ancestors that could fail the check and passes; a null node is answered
        // with false.
        EXPECT_TRUE(XwAreAllAncestorsFolders(t.Root()));
        EXPECT_FALSE(XwAreAllAncestorsFolders(nullptr));
        t.Detect();
        EXPECT_EQ(Mark(n), "");
        EXPECT_EQ(Mark(o), "");
    }
    {
        // With detection off nothing is marked.
        Tree t;
        // The two items below would pair under the default option, as the earlier cases show, so
        // the empty marks come from this switch alone.
        t.job.Opt().m_bDetectMovesAndRenames = false;
        SyncTreeNode* n = Tree::NewL(t.Root(), u"n", 7, 50);
        SyncTreeNode* o = Tree::GoneL(t.Root(), u"o", 7, 50);
        t.Detect();
        EXPECT_EQ(Mark(n), "");
        EXPECT_EQ(Mark(o), "");
    }
}

/** /from (deleted on the left) held a, b and sub/c, which now lie in /to
 *  (new on the left) under the same names. */
struct MovedFolder : Tree
{
    MovedFolder()
    {
        // Every file has its own size and time, so each key has exactly one creation and one
        // deletion. The folder times differ on purpose, 1 against 5 and 2 against 6: a folder
        // can't be matched by its own key, and any folder move has to be derived from its
        // contents.
        from = Folder(Root(), u"from", 2, 1, EA_COPY_LEFT_TO_RIGHT);
        GoneL(from, u"a", 1, 101);
        GoneL(from, u"b", 2, 102);
        fromSub = Folder(from, u"sub", 2, 2, EA_COPY_LEFT_TO_RIGHT);
        GoneL(fromSub, u"c", 3, 103);
        to = Folder(Root(), u"to", 1, 5, EA_COPY_LEFT_TO_RIGHT);
        NewL(to, u"a", 1, 101);
        NewL(to, u"b", 2, 102);
        toSub = Folder(to, u"sub", 1, 6, EA_COPY_LEFT_TO_RIGHT);
        NewL(toSub, u"c", 3, 103);
    }
    SyncTreeNode* Node(const char* path)
    {
        CStringW ignored;
        return Root()->LookupByPath(W(path), nullptr, ignored);
    }
    SyncTreeNode *from, *fromSub, *to, *toSub;
};

TEST(FolderMoves, WholeFolderMoveIsOneMove)
{
    MovedFolder t;
    // In a left-to-right run the changes are made on side 1, so this is the flag that allows a
    // folder to be moved as a whole.
    t.job.m_side[1].m_bCanMove = true; // the destination can move
    t.Detect();
    EXPECT_EQ(Mark(t.from), ">/to");
    EXPECT_EQ(U8(t.from->m_data.m_sError), "Rename Folder to /to");
    EXPECT_EQ(Mark(t.to), "</from");
    EXPECT_EQ(U8(t.to->m_data.m_sError), "Rename Folder from /from");
    struct Case { const char* path; const char* mark; };
    // An item inside a moved folder keeps the path of its own partner, not that of the folder:
    // /from/sub/c names /to/sub/c. The sub-folder gets "=" too, since only the topmost folder
    // counts as the move.
    for (const Case& c : {Case{"/from/a", "=/to/a"}, Case{"/from/sub", "=/to/sub"}, Case{"/from/sub/c", "=/to/sub/c"},
                          Case{"/to/a", "=/from/a"}, Case{"/to/sub", "=/from/sub"}, Case{"/to/sub/c", "=/from/sub/c"}}) {
        SCOPED_TRACE(c.path);
        const SyncTreeNode* n = t.Node(c.path);
        EXPECT_EQ(Mark(n), c.mark);
        EXPECT_EQ(U8(n->m_data.m_sError), "parent folder renamed");
        EXPECT_FALSE(g_afnView[VM_RENAME_MOVE_L_TO_R](&n->m_data));
        EXPECT_FALSE(g_afnView[VM_COUNTABLE_CHANGE](&n->m_data)) << "moves with its folder";
    }
    StatCount counts;
    XwComputeStats(t.Root(), counts, VM_ALL_LIVE);
    // Of the ten marked items only /from and /to carry ">" or "<"; the eight with "=" are left out
    // of this count.
    EXPECT_EQ(counts[VM_RENAME_MOVE_L_TO_R], 2) << "one pair: the two folders";
}

TEST(FolderMoves, RaisedOnlyWhenEverythingMovedAndTheDestinationCanMove)
{
    {
        // One file changed as well: it has no partner, so no folder moves,
        // while the unchanged files keep their pairs.
        MovedFolder t;
        t.job.m_side[1].m_bCanMove = true;
        // The key of /to/b now starts with 20 while /from/b still has 2, so neither finds a
        // partner. The change has to come before Detect.
        t.Node("/to/b")->m_data.m_fstat[0].m_size.Set(20);
        t.Detect();
        EXPECT_EQ(Mark(t.from), "");
        EXPECT_EQ(Mark(t.to), "");
        EXPECT_EQ(Mark(t.Node("/to/a")), "</from/a");
        EXPECT_EQ(Mark(t.Node("/to/b")), "");
        EXPECT_EQ(Mark(t.Node("/from/b")), "");
        // The sub-folder still moves as a whole.
        EXPECT_EQ(Mark(t.toSub), "</from/sub");
        // The failure of b stops only the folders above it. Everything in sub has a partner, so
        // sub is raised on its own and c below it turns from a pair of its own into "=".
        EXPECT_EQ(U8(t.toSub->m_data.m_sError), "Rename Folder from /from/sub");
        EXPECT_EQ(Mark(t.Node("/to/sub/c")), "=/from/sub/c");
    }
    {
        // An extra new file in the new folder keeps it from moving.
        MovedFolder t;
        t.job.m_side[1].m_bCanMove = true;
        // All files of /from still find partners here, but /to would hold something that /from
        // never had, so renaming one folder into the other would not describe the change.
        Tree::NewL(t.to, u"extra", 77, 777);
        t.Detect();
        EXPECT_EQ(Mark(t.from), "");
        EXPECT_EQ(Mark(t.to), "");
        EXPECT_EQ(Mark(t.Node("/to/a")), "</from/a");
    }
    for (int canMove = 0; canMove < 2; ++canMove) {
        // Neither side can move, or only the side the copies come from: the
        // files are paired and no folder is raised.
        SCOPED_TRACE(canMove);
        MovedFolder t;
        // Side 0 is the source of these copies. Setting its flag must make no difference, so both
        // passes expect the same marks.
        t.job.m_side[0].m_bCanMove = canMove;
        t.Detect();
        EXPECT_EQ(Mark(t.from), "");
        EXPECT_EQ(Mark(t.to), "");
        EXPECT_EQ(Mark(t.Node("/to/a")), "</from/a");
        // Without a folder move the files keep ">" and "<" at any depth, and the message says
        // "Rename to", not "Rename Folder to".
        EXPECT_EQ(Mark(t.Node("/from/sub/c")), ">/to/sub/c");
        EXPECT_EQ(U8(t.Node("/from/sub/c")->m_data.m_sError), "Rename to /to/sub/c");
    }
}

TEST(FolderMoves, EmptyFoldersPairLikeFiles)
{
    for (bool canMove : {false, true}) {
        SCOPED_TRACE(canMove);
        Tree t;
        t.job.m_side[1].m_bCanMove = canMove;
        SyncTreeNode* n = Tree::Folder(t.Root(), u"n", 1, 70, EA_COPY_LEFT_TO_RIGHT);
        SyncTreeNode* o = Tree::Folder(t.Root(), u"o", 2, 70, EA_COPY_LEFT_TO_RIGHT);
        // A deleted item below a folder keeps nothing alive.
        Tree::File(o, u"gone", 0, 0, 0, EA_COPY_STATE_MERGE_GENS);
        // The child exists on neither side, so the folder counts as empty and may be paired by its
        // own key, here through the common time 70.
        EXPECT_FALSE(XwHasLiveChildren(o));
        t.Detect();
        EXPECT_EQ(Mark(n), "</o");
        EXPECT_EQ(Mark(o), ">/n");
        // The pair is made either way; whether the destination can move only decides if it is
        // reported as a folder rename or as a plain one.
        EXPECT_EQ(U8(n->m_data.m_sError), canMove ? "Rename Folder from /o" : "Rename from /o");
        EXPECT_EQ(U8(o->m_data.m_sError), canMove ? "Rename Folder to /n" : "Rename to /n");
    }
}

TEST(CaseChanges, CopyBetweenEqualItemsBecomesNameCase)
{
    struct Case { const char* name; int32_t action; int32_t user; int64_t sizeR; bool folder; int32_t result; };
    const Case cases[] = {
        {"right to left", EA_COPY_RIGHT_TO_LEFT, 0, 5, false, EA_NAME_CASE_RIGHT_TO_LEFT},
        {"left to right", EA_COPY_LEFT_TO_RIGHT, 0, 5, false, EA_NAME_CASE_LEFT_TO_RIGHT},
        {"the user's action changes", EA_COPY_LEFT_TO_RIGHT, EA_COPY_RIGHT_TO_LEFT, 5, false,
         EA_NAME_CASE_RIGHT_TO_LEFT},
        {"sizes differ", EA_COPY_RIGHT_TO_LEFT, 0, 6, false, EA_COPY_RIGHT_TO_LEFT},
        {"kinds differ", EA_COPY_RIGHT_TO_LEFT, 0, 5, true, EA_COPY_RIGHT_TO_LEFT},
        {"no copy", EA_CONFLICT, 0, 5, false, EA_CONFLICT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        // Detection is off: the name-case step runs all the same.
        t.job.Opt().m_bDetectMovesAndRenames = false;
        SyncTreeNode* n = Tree::File(t.Root(), u"readme", 3, 5, 1000, c.action);
        // An action chosen by the user takes precedence over the analysed one. 0 stands for no
        // choice, and then the analysed action is the one that is converted.
        n->m_data.m_userAction = c.user;
        // Only the left side gets a different spelling, which makes the two sides differ by letter
        // case alone.
        n->m_data.m_fstat[0].m_sFsName = u"ReadMe";
        n->m_data.m_fstat[1].m_size.Set(c.sizeR);
        // This replaces the whole right state after the size was set, so the sides now differ in
        // kind and the copy must remain a copy.
        if (c.folder)
            n->m_data.m_fstat[1].SetFolderInit(1000, 0);
        t.Detect();
        EXPECT_EQ(n->m_data.ActionInForce(), c.result);
        if (c.user) {
            EXPECT_EQ(n->m_data.m_action, c.action) << "the analysed action stays";
        }
        EXPECT_EQ(Mark(n), "");
    }
    {
        // Same spelling on both sides: nothing to do.
        Tree t;
        // No spelling is set for either side, unlike in the cases above, so the copy is not turned
        // into a change of case.
        SyncTreeNode* n = Tree::File(t.Root(), u"same", 3, 5, 1000, EA_COPY_LEFT_TO_RIGHT);
        t.Detect();
        EXPECT_EQ(n->m_data.m_action, EA_COPY_LEFT_TO_RIGHT);
    }
}

// ---- real folders -------------------------------------------------------------------

/** A file system that reports no moves. */
class NoMoveFileSys : public kvtest::MemFileSys
{
public:
    // Only the question about moving is answered with no; every other property comes from the base
    // class.
    bool GetBool(int prop) override { return prop != FSP_CAN_MOVE && MemFileSys::GetBool(prop); }
};

TEST(RenameDetection, CanMoveComesFromTheFileSystems)
{
    Tree t;
    // Both flags start as true, so the false expected for side 0 can only come from asking its
    // file system. The trees above have no file systems, and there the flag set by hand decides.
    t.job.m_side[0].m_bCanMove = t.job.m_side[1].m_bCanMove = true;
    t.job.m_fs[0] = new NoMoveFileSys();
    t.job.m_fs[1] = new kvtest::MemFileSys();
    t.Detect();
    EXPECT_FALSE(t.job.m_side[0].m_bCanMove);
    EXPECT_TRUE(t.job.m_side[1].m_bCanMove);
}

class RenameOnDisk : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        MakeLocalJob(job);
        // Files owned by root count as system files, and CI runs as root.
        job.Opt().m_bExcludeSystem = false;
        // Every run ends with both sides disconnected; the job's destructor
        // frees the rest.
    }

    /** Writes the same file on both sides, each with its own modification
     *  time, so that no two files share a rename key. */
    void Both(const std::string& name, const std::string& content, uintmax_t sparseSize = 0)
    {
        for (const char* side : {"left/", "right/"}) {
            fs::create_directories(fs::path(Path(side + name)).parent_path());
            WriteFile(side + name, content);
            // Growing the file sets its size without writing the data, so a test can use a file
            // above 4 GiB at little cost.
            if (sparseSize)
                fs::resize_file(Path(side + name), sparseSize);
            // The time is set last, because writing and resizing would change it again. Both sides
            // get the same value and so count as equal.
            struct utimbuf t{m_nextTime, m_nextTime};
            ASSERT_EQ(utime(Path(side + name).c_str(), &t), 0);
        }
        // One step of 60 seconds per name keeps keys apart even for files of equal size, and is
        // well beyond a comparison window of a few seconds.
        m_nextTime += 60;
    }

    /** A first run over sides that hold the same files: afterwards both
     *  sides' state files record every item as synchronised. */
    void SyncOnce()
    {
        // Takes the place of the phase that carries out the actions. Nothing is copied; the items
        // are just recorded as they stand, which is right only because both sides already hold the
        // same files.
        g_XwRunPhases.executeAll = [](CSyncJob& j, ZotTermErr& err, CStringW& text) {
            const CGenerationTag tag{j.m_side[0].m_newGenTag};
            auto keep = [&](SyncTreeNode* n) {
                CSyncPairAndAction& d = n->m_data;
                for (int side = 0; side < 2; ++side) {
                    // The current state becomes the old one. The next analysis compares with it,
                    // and that is how a file missing on the left is seen as deleted there and not
                    // as new on the right.
                    d.m_fstatOld[side] = d.m_fstat[side];
                    // Old tags are dropped first, so an existing item ends with exactly one,
                    // shared by both sides, and an absent one with none.
                    d.m_generations[side].RemoveAll();
                    if (d.m_fstat[side].Exists())
                        d.m_generations[side].Add(tag);
                    d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, false);
                }
            };
            // The walk below starts at the first child, so the root needs its own call.
            keep(j.GetTree());
            XwPreOrder(j.GetTree()->m_pFirstChild, keep);
            // Both sides must be saved; if either fails, the phase returns false and the run is
            // reported as failed through err and text.
            for (int side = 0; side < 2; ++side)
                if (!XwSaveStateFileInFolder(j, side, j.GetTree(), CStringW(), err, text))
                    return false;
            return true;
        };
        // The replaced phase belongs to a run that synchronises, so an analysis alone would not
        // do.
        Run(true);
        // The phases are global, so leaving the replacement in place would affect later runs and
        // other tests. A failed assertion in Run returns only from Run, so this line is still
        // reached.
        XwResetRunPhases();
    }
    /** A whole run of the job (analysis only unless sync). */
    void Run(bool sync)
    {
        job.m_bDoAnalyze = true;
        job.m_bDoSync = sync;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwRunWorker_Regular(job, nullptr, err, text)) << U8(text) << "\n" << sink.All();
    }
    /** Runs a program with its arguments in the scratch folder. */
    void Shell(std::vector<std::string> argv)
    {
        const std::string program = kvtest::FindPeer(argv[0]);
        ASSERT_FALSE(program.empty()) << argv[0];
        argv[0] = program;
        std::string out;
        // Callers pass at least one argument after the program name, because the failure message
        // reads argv[1].
        ASSERT_EQ(kvtest::RunPeer(argv, "", out), 0) << argv[1];
    }
    SyncTreeNode* Node(const char* path)
    {
        CStringW ignored;
        return job.GetTree()->LookupByPath(W(path), nullptr, ignored);
    }
    /** "path mark" for every item with a move mark, in tree order. */
    std::string Marks()
    {
        std::string s;
        XwPreOrder(job.GetTree()->m_pFirstChild, [&](SyncTreeNode* n) {
            if (!n->m_data.m_sMoveOther.IsEmpty())
                s += U8(n->GetFullPath()) + " " + U8(n->m_data.m_sMoveOther) + "\n";
        });
        return s;
    }
    /** The items the run copies or deletes from left to right, without
     *  those that move with their folder. */
    std::set<std::string> CopiedLtoR()
    {
        std::set<std::string> paths;
        XwPreOrder(job.GetTree()->m_pFirstChild, [&](SyncTreeNode* n) {
            const CSyncPairAndAction& d = n->m_data;
            // Items marked "<" or ">" stay in the set, as a move within the tree is still planned
            // as a copy and a deletion. The length is checked before the first character is read.
            if (!d.IsExcluded() && d.ActionInForce() == EA_COPY_LEFT_TO_RIGHT &&
                !(d.m_sMoveOther.GetLength() && d.m_sMoveOther[0] == u'='))
                paths.insert(U8(n->GetFullPath()));
        });
        return paths;
    }

    CSyncJob job;
    // Shared by all calls of Both in a test, so the times depend only on the order of the calls.
    time_t m_nextTime = 1'600'000'000;
};

TEST_F(RenameOnDisk, EachMoveIsOnePair)
{
    Both("d/x", "x body");
    // The two keep files never move, so d and e remain on both sides and can't be taken for moved
    // folders themselves.
    Both("d/keep", "kept");
    Both("e/keep", "kept too");
    Both("e/y", "y body");
    Both("dir/a", "a");
    Both("dir/sub/b", "bb");
    Both("top.txt", "top");
    Both("big", "", 0x100000005ull); // sparse, 4 GiB and 5 bytes
    SyncOnce();
    // Right after the first run nothing has changed, so any mark would show that the recorded
    // state was not read back properly.
    EXPECT_EQ(Marks(), "");

    // Renaming leaves size and modification time as they are, so each moved file keeps its key and
    // can be found under the new name.
    Shell({"mv", Path("left/d/x"), Path("left/d/x2")});       // within a folder
    Shell({"mv", Path("left/e/y"), Path("left/d/y")});        // to another folder
    Shell({"mv", Path("left/dir"), Path("left/moved")});      // a whole folder
    Shell({"mv", Path("left/top.txt"), Path("left/TOP.txt")}); // the letter case only
    Shell({"mv", Path("left/big"), Path("left/big2")});
    Run(false);
    EXPECT_EQ(Marks(), "/big >/big2\n"
                       "/big2 </big\n"
                       "/d/x >/d/x2\n"
                       "/d/x2 </d/x\n"
                       "/d/y </e/y\n"
                       "/dir >/moved\n"
                       "/dir/a =/moved/a\n"
                       "/dir/sub =/moved/sub\n"
                       "/dir/sub/b =/moved/sub/b\n"
                       "/e/y >/d/y\n"
                       "/moved </dir\n"
                       "/moved/a =/dir/a\n"
                       "/moved/sub =/dir/sub\n"
                       "/moved/sub/b =/dir/sub/b\n")
        << sink.All();
    EXPECT_TRUE(job.m_side[0].m_bCanMove && job.m_side[1].m_bCanMove);
    EXPECT_EQ(U8(Node("/moved")->m_data.m_sError), "Rename Folder from /dir");
    // The change of letter case appears nowhere in the marks above: it is one item with its own
    // action, not a creation paired with a deletion.
    EXPECT_EQ(Node("/top.txt")->m_data.ActionInForce(), EA_NAME_CASE_LEFT_TO_RIGHT);
    EXPECT_EQ(Node("/big2")->m_data.m_fstat[0].m_size.Get(), 0x100000005ll);
    // The pairs are big, x, y and the folder dir, two items each. The six items marked "=" are not
    // counted.
    EXPECT_EQ(job.m_stats[VM_RENAME_MOVE_L_TO_R], 8) << "four pairs";
}

TEST_F(RenameOnDisk, AnalysisCopiesWhatRsyncWouldAndAMoveIsOnePair)
{
    KV_REQUIRE_PEER(rsync, "rsync");
    Both("same", "unchanged");
    Both("grows", "1");
    Both("touched", "t");
    Both("removed", "r");
    Both("old-name", "moving");
    Both("folder/inner", "i");
    SyncOnce();

    // The temporary stream is closed at the end of the statement, so the added text is on disk
    // before the analysis.
    std::ofstream(Path("left/grows"), std::ios::app) << "more\n";
    // Content and size stay the same, so this item is found by its time alone.
    Shell({"touch", "-d", "2021-03-04 05:06:07", Path("left/touched")});
    Shell({"rm", Path("left/removed")});
    Shell({"mkdir", Path("left/made")});
    Shell({"mv", Path("left/old-name"), Path("left/folder/new-name")});
    Run(false);

    std::string out;
    // A dry run that lists changes leaves the right side untouched. Folder times are left out with
    // -O, since creating and removing entries changes them and folders would be listed that need
    // no copy; --delete adds the items that exist only on the right.
    ASSERT_EQ(kvtest::RunPeer({rsync, "-ainO", "--delete", "--modify-window=2", "--exclude=_xwdata_",
                               Path("left") + "/", Path("right") + "/"},
                              "", out),
              0);
    std::set<std::string> itemized;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // "<flags> <path>", a folder's path ending in "/".
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        // The flags can be followed by several spaces, as in "*deleting   removed", so the path
        // starts at the first character that is not one; this line gives "/removed".
        std::string path = line.substr(line.find_first_not_of(' ', space));
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        itemized.insert("/" + path);
    }
    // The moved file appears under both names, because rsync without rename detection sees a new
    // file and a deleted one.
    const std::set<std::string> expected = {"/folder/new-name", "/grows", "/made", "/old-name", "/removed", "/touched"};
    EXPECT_EQ(itemized, expected) << out;
    // Detection must not change what is planned: the set equals that of rsync, and the marks only
    // add that two of its entries belong together.
    EXPECT_EQ(CopiedLtoR(), itemized) << out << sink.All();
    EXPECT_EQ(Marks(), "/folder/new-name </old-name\n/old-name >/folder/new-name\n");
}

} // namespace
