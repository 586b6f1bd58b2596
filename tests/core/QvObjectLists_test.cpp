/*
 * Checks how CQvObjectLists scans a folder tree into sorted lists and answers queries about it.
 * Each test builds real files in a scratch folder with Make, fills the lists with Scan or
 * UpdateLists, then compares what they answer with expected values. Describe turns names into
 * short strings, so a mismatch shows readable text. The rescan tests keep one object across many
 * changes on disk and compare its Snapshot with that of a new object scanned at the same moment.
 * Files must therefore be changed before the scan that is meant to see them.
 */
#include "QvObjectLists.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

// "name type mode" for each name, in order.
std::vector<std::string> Describe(const ZOT::CZotList<CQvObjectName>& list)
{
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CQvObjectName& n = list.GetNext(pos);
        // Room for two spaces, two 32-bit values of up to eight hex digits each and the
        // terminator: 19 bytes at most.
        char tail[32];
        // Both numbers print in hex without a prefix, so the expected strings must be read as hex:
        // mode 0x100 appears as "100", and a folder's type as "402".
        std::snprintf(tail, sizeof tail, " %x %x", unsigned(n.m_Type), unsigned(n.m_Mode));
        out.push_back(std::string(QvUnicodeToUtf8(n.m_sName).GetString()) + tail);
    }
    return out;
}

std::vector<std::string> Describe(const ZOT::CZotArray<CQvObjectName>& names)
{
    // Copies into a list so that both overloads share one format, and results from arrays and
    // lists can be checked against the same strings.
    ZOT::CZotList<CQvObjectName> list;
    for (size_t i = 0; i < names.GetCount(); ++i)
        list.AddTail(names[i]);
    return Describe(list);
}

class QvObjectListsTest : public kvtest::ScratchDirTest
{
protected:
    // A path ending in a slash becomes a folder; any other becomes a file holding the single byte
    // "x", with its parent folders created first. Folders that already exist are no error, so
    // tests call this again to add entries later.
    void Make(const std::vector<std::string>& paths)
    {
        for (const auto& p : paths) {
            if (!p.empty() && p.back() == '/') {
                std::filesystem::create_directories(Path(p));
                continue;
            }
            std::filesystem::create_directories(std::filesystem::path(Path(p)).parent_path());
            WriteFile(p, "x");
        }
    }
    // Scans the scratch folder itself. The three switches choose which types are listed, and the
    // names in hidden are left out of some queries but stay in the item list.
    void Scan(CQvObjectLists& lists, bool ids = true, bool notes = true, bool logins = true,
              const CQvObjectNameSet& hidden = CQvObjectNameSet())
    {
        lists.UpdateLists(WPath(""), ids, notes, logins, hidden);
    }
};

// Fixes the order of the full item list. A folder's own items come before its sub-folders, and
// each sub-folder is followed at once by its contents, which is why x stands before Sort and
// Work/Old comes last.
TEST_F(QvObjectListsTest, ItemListOrderAndSorting)
{
    Make({"Work/b.qvp", "Work/a.qvt", "x.qvn", "Work/Old/", "Sort/b.qvp", "Sort/A.QVP", "Sort/a-Blocked-.qvp",
          "Sort/C.qvb", "Sort/z.qvx", "Sort/m.qvc"});
    CQvObjectLists lists;
    Scan(lists);
    // Within a folder, type 1 precedes type 2. Logins of modes 600 and 601 follow those of 100 and
    // 101, and inside each of these groups the name decides without regard to case: A, b, C, then
    // a-Blocked-, z. That is why a-Blocked- does not come first despite its name.
    const std::vector<std::string> want = {
        "x 3 100",          "Sort 402 100",       "Sort/m 1 200", "Sort/A 2 100",
        "Sort/b 2 100",     "Sort/C 2 101",       "Sort/a-Blocked- 2 600", "Sort/z 2 601",
        "Work 402 100",     "Work/a 1 100",       "Work/b 2 100", "Work/Old 402 100",
    };
    EXPECT_EQ(Describe(lists.GetItemList()), want);
    // Sort holds three more type 2 entries, C, a-Blocked- and z, but their modes 101, 600 and 601
    // keep them out of the count.
    EXPECT_EQ(lists.GetLoginCount(), 3u);    // Sort/A, Sort/b and Work/b
    EXPECT_EQ(lists.GetIdentityCount(), 1u); // the contact is not counted

    CQvObjectAttributes attrs;
    ASSERT_TRUE(lists.GetAttributes(CQvObjectName(u"Work/b", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), attrs));
    CQvObjectAttributes direct;
    ASSERT_TRUE(direct.GetFileAttrs(WPath("Work/b.qvp")));
    EXPECT_EQ(attrs, direct);
    // A folder is found, but carries no attributes. attrs still holds the values of Work/b here,
    // so the check below also shows that the call replaces what was in it.
    ASSERT_TRUE(lists.GetAttributes(CQvObjectName(u"Work", QVTYPE_FOLDER, QV_OBJ_MODE_DEF), attrs));
    EXPECT_TRUE(attrs.IsEmpty());
}

TEST_F(QvObjectListsTest, SkipsHiddenSyncLinkedAndForeignEntries)
{
    Make({".DS_Store", ".hidden.qvp", "_xwdata_/in.qvp", "_SyncApp/in.qvp", "Real/in.qvp", "notes.txt", "README",
          "a.qvo", "kept.qvp"});
    // Real is listed with its contents while the link to it is not, so being a link is what
    // excludes the entry, not what it points to.
    ASSERT_EQ(::symlink(Path("Real").c_str(), Path("Link").c_str()), 0);
    CQvObjectLists lists;
    Scan(lists);
    EXPECT_EQ(Describe(lists.GetItemList()),
              (std::vector<std::string>{"kept 2 100", "Real 402 100", "Real/in 2 100"}));
}

TEST_F(QvObjectListsTest, SwitchedOffTypesAreNotListed)
{
    Make({"a.qvp", "b.qvt", "c.qvn", "F/d.qvp"});
    struct Case {
        bool ids, notes, logins;
        std::vector<std::string> want;
        uint32_t loginCount;
    };
    // A switched-off type vanishes from the list, and with logins off the login count drops to 0.
    // Folder F stays in the first case although its only file is a login that is left out. The
    // count of 2 in the others is a plus F/d, so sub-folders are included.
    const Case cases[] = {
        {true, true, false, {"b 1 100", "c 3 100", "F 402 100"}, 0},
        {false, true, true, {"a 2 100", "c 3 100", "F 402 100", "F/d 2 100"}, 2},
        {true, false, true, {"b 1 100", "a 2 100", "F 402 100", "F/d 2 100"}, 2},
    };
    for (const auto& c : cases) {
        CQvObjectLists lists;
        Scan(lists, c.ids, c.notes, c.logins);
        EXPECT_EQ(Describe(lists.GetItemList()), c.want);
        EXPECT_EQ(lists.GetLoginCount(), c.loginCount);
    }
}

TEST_F(QvObjectListsTest, QueriesFilterByModeAndHiddenNames)
{
    Make({"Omnia.qvp", "Bank.qvp", "Mark.qvb", "ads-Blkd-.qvp", "ads.qvx", "Sub/Omnia.qvp", "Sub/Deep/", "Me.qvt"});
    // Entries are keyed by the full name from the scanned folder, with type and mode, so the Omnia
    // in Sub needs an entry of its own.
    CQvObjectNameSet hidden;
    hidden[CQvObjectName(u"Omnia", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)] = true;
    hidden[CQvObjectName(u"Sub/Omnia", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)] = true;
    CQvObjectLists lists;
    Scan(lists, true, true, true, hidden);

    struct Case {
        int32_t filter;
        std::vector<std::string> want;
    };
    // The filter is not a plain bit test. 0x101 returns Mark alone, though Bank's 0x100 shares a
    // bit with it and the 0x601 of ads contains all its bits. 0x5FF keeps modes 100 and 101 and
    // drops 600 and 601. ads precedes ads-Blkd- although its mode number is higher, because the
    // name decides between them.
    const Case cases[] = {
        {0x8000, {"Bank 2 100", "Mark 2 101", "ads 2 601", "ads-Blkd- 2 600"}},
        {0x9000, {"Bank 2 100", "Mark 2 101", "ads 2 601", "ads-Blkd- 2 600"}},
        {0x5FF, {"Bank 2 100", "Mark 2 101"}},
        {0x101, {"Mark 2 101"}},
        {0x601, {"ads 2 601"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        ZOT::CZotArray<CQvObjectName> names;
        names.Add(CQvObjectName(u"stale", 1, 0x100)); // emptied first
        CQvObjectNameSet set;
        // One call fills both the array and the set, and they must agree in size. Either the stale
        // entry surviving or a hidden name slipping in would break the comparison.
        lists.LoadObjectList(QVTYPE_PASSCARD, c.filter, &names, &set);
        EXPECT_EQ(Describe(names), c.want);
        EXPECT_EQ(set.GetCount(), c.want.size());
    }

    // The listed names' attributes and count leave the hidden ones out,
    // hidden in any folder, and count every mode.
    CQvObjectAttributes attrs;
    // Asks for "bank" while the file is Bank.qvp: the lookup ignores case. The length of 1 is the
    // single byte that Make writes.
    EXPECT_TRUE(lists.GetListedAttributes(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), attrs));
    EXPECT_EQ(attrs.m_nLength, 1);
    EXPECT_FALSE(lists.GetListedAttributes(CQvObjectName(u"Omnia", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), attrs));
    EXPECT_FALSE(lists.GetListedAttributes(CQvObjectName(u"Sub/Omnia", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), attrs));
    // Hiding does not remove the entry: GetAttributes still finds the same name that
    // GetListedAttributes refuses.
    EXPECT_TRUE(lists.GetAttributes(CQvObjectName(u"Omnia", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), attrs));
    // The type is part of the key, so a login's name asked for as an identity is not found.
    EXPECT_FALSE(lists.GetListedAttributes(CQvObjectName(u"Bank", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), attrs));
    EXPECT_EQ(lists.GetListedCount(QVTYPE_PASSCARD), 4u);
    EXPECT_EQ(lists.GetListedCount(QVTYPE_IDENTITY), 1u);
    EXPECT_EQ(lists.GetListedCount(QVTYPE_SAFENOTE), 0u);

    ZOT::CZotArray<CQvObjectName> top;
    // An empty folder name means the top level. Omnia is left out here, and so is anything inside
    // Sub.
    lists.GetFirstLevelItemList(CStringW(), QVTYPE_PASSCARD, 0x8000, top);
    EXPECT_EQ(Describe(top), (std::vector<std::string>{"Bank 2 100", "Mark 2 101", "ads 2 601", "ads-Blkd- 2 600"}));
    ZOT::CZotArray<CQvObjectName> sub;
    sub.Add(CQvObjectName(u"kept", 1, 0x100)); // appended to
    // Names come back relative to the folder asked for, "Omnia" and not "Sub/Omnia". Sub/Omnia is
    // returned here although it is in the hidden set, unlike Omnia at the top level.
    lists.GetFirstLevelItemList(u"Sub", QVTYPE_PASSCARD, 0x8000, sub);
    EXPECT_EQ(Describe(sub), (std::vector<std::string>{"kept 1 100", "Omnia 2 100"}));
    ZOT::CZotArray<CQvObjectName> folders;
    lists.GetFirstLevelItemList(u"Sub", QVTYPE_FOLDER, 0x8000, folders);
    EXPECT_EQ(Describe(folders), (std::vector<std::string>{"Deep 402 100"}));
    ZOT::CZotArray<CQvObjectName> none;
    lists.GetFirstLevelItemList(u"No/Such", QVTYPE_PASSCARD, 0x8000, none);
    EXPECT_EQ(none.GetCount(), 0u);
}

// The search covers all levels below the folder: A counts as holding a login because of A/B/login.
TEST_F(QvObjectListsTest, FolderEmptiness)
{
    Make({"A/B/login.qvp", "A2/note.qvn", "Empty/", "Empty/Inner/", "Z/id.qvt"});
    CQvObjectLists lists;
    Scan(lists);
    struct Case {
        const char16_t* folder;
        int32_t type;
        int32_t filter;
        bool empty;
    };
    // Type and filter must both match for an entry to count. The login in A/B has mode 0x100, so A
    // is not empty for filter 0x100 but is empty for 0x101. An unknown folder counts as empty, and
    // the empty name searches the whole tree.
    const Case cases[] = {
        {u"A", QVTYPE_PASSCARD, 0x8000, false},
        {u"A", QVTYPE_SAFENOTE, 0x8000, true}, // A2's note is not inside A
        {u"A", QVTYPE_PASSCARD, 0x101, true},
        {u"A", QVTYPE_PASSCARD, 0x100, false},
        {u"A/B", QVTYPE_PASSCARD, 0x8000, false},
        {u"A2", QVTYPE_SAFENOTE, 0x8000, false},
        {u"Empty", QVTYPE_PASSCARD, 0x8000, true},
        {u"Empty", QVTYPE_FOLDER, 0x8000, false}, // the folder finds itself
        {u"Z", QVTYPE_IDENTITY, 0x8000, false},
        {u"", QVTYPE_SAFENOTE, 0x8000, false},
        {u"Nowhere/Else", QVTYPE_PASSCARD, 0x8000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.folder)));
        EXPECT_EQ(lists.IsFolderRecursiveEmpty(c.folder, c.type, c.filter), c.empty);
    }

    CQvObjectLists empty;
    empty.UpdateLists(WPath("Empty/Inner"), true, true, true, CQvObjectNameSet());
    EXPECT_TRUE(empty.IsFolderRecursiveEmpty(CStringW(), QVTYPE_PASSCARD, 0x8000));
}

// The entry after the deleted one is the candidate, or the entry before it when the deleted one
// was last. It is taken only if it lies in the same folder; otherwise the neighbour gets an empty
// name. The cases share one list, so each depends on the deletions before it.
TEST_F(QvObjectListsTest, DeleteItemPicksANeighbourInTheSameFolder)
{
    Make({"a.qvp", "b.qvp", "c.qvp", "F/x.qvp", "F/y.qvp", "G/only.qvn"});
    struct Case {
        const char16_t* name;
        int32_t type;
        const char* neighbour;
    };
    // Deleted in this order from one list.
    const Case cases[] = {
        {u"a", QVTYPE_PASSCARD, "b 2 100"},
        {u"c", QVTYPE_PASSCARD, "F 402 100"}, // the folder F lies beside c
        {u"F/y", QVTYPE_PASSCARD, " 2 100"},  // next is G: x before it is not chosen
        {u"G/only", QVTYPE_SAFENOTE, " 3 100"}, // last entry; the one before is G itself
    };
    CQvObjectLists lists;
    Scan(lists);
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.name)));
        // Starts with a name and mode that no case expects, so the results " 2 100" and " 3 100"
        // show that both are reset when there is no neighbour.
        CQvObjectName neighbour(u"before", c.type, 0x101);
        EXPECT_TRUE(lists.DeleteItem(CQvObjectName(c.name, c.type, QV_OBJ_MODE_DEF), neighbour));
        ZOT::CZotList<CQvObjectName> one;
        one.AddTail(neighbour);
        EXPECT_EQ(Describe(one)[0], c.neighbour);
    }
    CQvObjectName neighbour;
    // The entry is already gone, so a second deletion reports false.
    EXPECT_FALSE(lists.DeleteItem(CQvObjectName(u"a", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), neighbour));
    // G remains after its only note is deleted: removing an item does not remove the folder that
    // held it.
    EXPECT_EQ(Describe(lists.GetItemList()),
              (std::vector<std::string>{"b 2 100", "F 402 100", "F/x 2 100", "G 402 100"}));
    // The list by type and the list by folder must lose the deleted names too, not just the full
    // item list.
    ZOT::CZotArray<CQvObjectName> names;
    lists.LoadObjectList(QVTYPE_PASSCARD, 0x8000, &names, nullptr);
    EXPECT_EQ(Describe(names), (std::vector<std::string>{"b 2 100", "F/x 2 100"}));
    ZOT::CZotArray<CQvObjectName> inF;
    lists.GetFirstLevelItemList(u"F", QVTYPE_PASSCARD, 0x8000, inF);
    EXPECT_EQ(Describe(inF), (std::vector<std::string>{"x 2 100"}));

    // The last entry of a folder with an earlier one beside it.
    Make({"H/p.qvp", "H/q.qvp"});
    Scan(lists);
    // H/q is the last entry of the whole list, so the one before it is tried, and H/p shares its
    // folder. In the G/only case above the same step met the folder itself and gave nothing.
    EXPECT_TRUE(lists.DeleteItem(CQvObjectName(u"H/q", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), neighbour));
    EXPECT_EQ(neighbour.m_sName, CStringW(u"H/p"));
}

TEST_F(QvObjectListsTest, DeepFoldersStopAtTheDepthLimit)
{
    std::string path;
    for (int level = 1; level <= 1001; ++level) {
        path += "d/";
        // Files are placed just at the limit and one level beyond it, in a single chain of
        // folders. The login inside 1000 nested folders is listed, the one inside 1001 is not.
        if (level == 1000 || level == 1001)
            Make({path + "at" + std::to_string(level) + ".qvp"});
    }
    CQvObjectLists lists;
    Scan(lists);
    ZOT::CZotArray<CQvObjectName> names;
    lists.LoadObjectList(QVTYPE_PASSCARD, 0x8000, &names, nullptr);
    ASSERT_EQ(names.GetCount(), 1u);
    EXPECT_EQ(names[0].GetItemName(), CStringW(u"at1000"));
}

TEST_F(QvObjectListsTest, EmptyPathGivesEmptyLists)
{
    Make({"a.qvp"});
    CQvObjectLists lists;
    // Fills the lists first, so that the checks below show the empty path clearing earlier results
    // rather than merely leaving new lists empty.
    Scan(lists);
    lists.UpdateLists(CStringW(), true, true, true, CQvObjectNameSet());
    EXPECT_TRUE(lists.GetItemList().IsEmpty());
    EXPECT_EQ(lists.GetLoginCount(), 0u);
    ZOT::CZotArray<CQvObjectName> names;
    lists.LoadObjectList(QVTYPE_PASSCARD, 0x8000, &names, nullptr);
    EXPECT_EQ(names.GetCount(), 0u);
}

} // namespace

// A folder of several hundred items in the directory's own order, with names
// equal without case: the scan lists them as inserting each one in turn into
// its sorted list does (equal names in the order the folder gave them).
TEST_F(QvObjectListsTest, LargeFolderSortsAsOneByOneInsertion)
{
    std::vector<std::string> files;
    for (int i = 0; i < 400; ++i) {
        // 7919 and 400 have no common factor, so i * 7919 % 400 takes each value from 0 to 399
        // once, in scattered order: 0, 319, 238 and so on. The files are thus created out of
        // sorted order.
        const std::string stem = "Login " + std::to_string(i * 7919 % 400);
        files.push_back(stem + ".qvp");
        // For i = 5 the number is 395, and since i is odd this adds "LOGIN 395.qvb" beside "Login
        // 395.qvp". Such pairs need a file system that tells case apart.
        if (i % 5 == 0) // the same name in capitals: equal without case
            files.push_back("LOGIN " + std::to_string(i * 7919 % 400) + (i % 2 ? ".qvb" : ".qvp"));
    }
    // Letters beyond ASCII fold through the case table; names equal without
    // case in different modes; a name that begins another.
    for (const char* name : {"\xc3\x89mile.qvp", "\xc3\xa9mile.qvx", "emile.qvq", "\xc3\x84rger-Blocked-.qvp",
                             "\xc3\xa4rger.qvp", "\xd0\x96uk.qvb", "\xd0\xb6uk.qvp", "Login.qvp", "login.qvq"})
        files.push_back(name);
    Make(files);
    CQvObjectLists lists;
    Scan(lists);

    // Builds the reference by reading the same unchanged folder and inserting the entries one at a
    // time. Entries equal without case keep the order of reading, so this must follow readdir and
    // not the order of files.
    CQvObjectLists::CSortedList expected;
    DIR* dir = ::opendir(Path("").c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        CQvObjectLists::CQvObjectNameAndAttrs item;
        if (entry->d_name[0] != '.' &&
            CQvObjectLists::ParseFilePath(QvUtf8ToUnicode(entry->d_name), CStringW(), item.m_name, nullptr))
            CQvObjectLists::InsertItemToSortedList(expected, item);
    }
    ::closedir(dir);
    ZOT::CZotList<CQvObjectName> names;
    for (POSITION pos = expected.GetHeadPosition(); pos;)
        names.AddTail(expected.GetNext(pos).m_name);
    // Comparing the two lists alone would miss a file that both sides drop, so the count is
    // checked against the files created.
    ASSERT_EQ(lists.GetItemList().GetCount(), files.size());
    EXPECT_EQ(Describe(lists.GetItemList()), Describe(names));
}

// Everything the lists answer, with each entry's attributes.
std::vector<std::string> Snapshot(const CQvObjectLists& lists)
{
    std::vector<std::string> out = Describe(lists.GetItemList());
    for (POSITION pos = lists.GetItemList().GetHeadPosition(); pos;) {
        const CQvObjectName& name = lists.GetItemList().GetNext(pos);
        CQvObjectAttributes attrs;
        // The result of the lookup is recorded along with the values, so an entry that is listed
        // but cannot be found shows up as a difference.
        const bool known = lists.GetAttributes(name, attrs);
        out.push_back(std::to_string(known) + " " + std::to_string(attrs.m_nCreationTime) + " " +
                      std::to_string(attrs.m_nLastWriteTime) + " " + std::to_string(attrs.m_nLength));
    }
    for (int32_t type : {int32_t(QVTYPE_PASSCARD), int32_t(QVTYPE_IDENTITY), int32_t(QVTYPE_SAFENOTE),
                         int32_t(QVTYPE_FOLDER)}) {
        ZOT::CZotArray<CQvObjectName> names;
        lists.LoadObjectList(type, QV_OBJ_MODE_FILTER_ALL, &names, nullptr);
        for (const std::string& line : Describe(names))
            out.push_back("type " + line);
        // These are the folders of RescanAnswersAsAFirstScan. Where one does not exist, the query
        // adds nothing to either snapshot.
        for (const char16_t* folder : {u"", u"Sort", u"Sort/Deep"}) {
            ZOT::CZotArray<CQvObjectName> inFolder;
            lists.GetFirstLevelItemList(folder, type, QV_OBJ_MODE_FILTER_ALL, inFolder);
            for (const std::string& line : Describe(inFolder))
                out.push_back("in " + line);
        }
    }
    out.push_back("counts " + std::to_string(lists.GetIdentityCount()) + " " + std::to_string(lists.GetLoginCount()));
    return out;
}

// A rescan answers exactly as a first scan of the same folder would, through
// changed attributes, renames in another case, names equal without case,
// deletions from the lists, a changed count and types switched off.
TEST_F(QvObjectListsTest, RescanAnswersAsAFirstScan)
{
    Make({"b.qvp", "a.qvt", "n.qvn", "Sort/x.qvp", "Sort/X.qvp", "Sort/y.qvb", "Sort/Deep/z.qvp", "Sort/Deep/",
          "Empty/"});
    CQvObjectLists rescanned;
    // fresh has no earlier state to reuse, so it gives the right answer for the current disk.
    // rescanned lives through all the steps and carries over whatever it kept from the scan
    // before.
    auto same = [&](bool ids, bool notes, bool logins, const char* step) {
        SCOPED_TRACE(step);
        CQvObjectLists fresh;
        Scan(fresh, ids, notes, logins);
        Scan(rescanned, ids, notes, logins);
        EXPECT_EQ(Snapshot(rescanned), Snapshot(fresh));
    };
    same(true, true, true, "first");
    same(true, true, true, "unchanged");

    WriteFile("Sort/x.qvp", "longer content");
    WriteFile("Sort/Deep/z.qvp", "zz");
    // Leaves the access time alone and sets the modification time to a fixed past second. The name
    // and size of b.qvp stay the same, so the time alone must be noticed.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("b.qvp").c_str(), times, 0), 0);
    same(true, true, true, "attributes changed");
    WriteFile("Sort/X.qvp", "the capital one changed");
    same(true, true, true, "one of two names equal without case changed");

    std::filesystem::rename(Path("b.qvp"), Path("B.qvp"));
    same(true, true, true, "renamed in another case");
    std::filesystem::remove(Path("Sort/x.qvp"));
    same(true, true, true, "one of two names equal without case removed");
    Make({"Sort/x.qvp"});
    same(true, true, true, "and back");

    CQvObjectName neighbour;
    // The file stays on disk, so the next scan has to bring the entry back although nothing in the
    // folder changed.
    ASSERT_TRUE(rescanned.DeleteItem(CQvObjectName(u"Sort/y", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK), neighbour));
    same(true, true, true, "after a deletion from the lists");
    // Puts in a count that no scan would give; the rescan must work it out again even though the
    // files are unchanged.
    rescanned.SetLoginCount(77);
    same(true, true, true, "after the count was set");
    same(true, true, false, "logins switched off");
    same(true, true, true, "logins back");
    Make({"Sort/Deep/w.qvt"});
    same(true, true, true, "a file added");

    // A folder listed again with as many names takes the last scan's order
    // only when they are the same names in the same order.
    std::filesystem::rename(Path("n.qvn"), Path("0 first.qvn"));
    same(true, true, true, "the only safenote renamed");
    // Sort keeps the same number of logins, but the renamed one moves from before y to after it,
    // so equal counts must not be taken as equal order.
    std::filesystem::rename(Path("Sort/x.qvp"), Path("Sort/zz.qvp"));
    same(true, true, true, "renamed to sort elsewhere among as many");
    // Only the extension changes, which turns mode 101 into 100. A comparison by name alone would
    // miss it.
    std::filesystem::rename(Path("Sort/y.qvb"), Path("Sort/y.qvp"));
    same(true, true, true, "the same name in another mode");
    std::filesystem::rename(Path("Empty"), Path("A empty"));
    same(true, true, true, "a folder renamed to sort first");
    std::filesystem::remove_all(Path("Sort/Deep"));
    // Deep held two files, z and w, and Other gets two as well, so the number of entries in the
    // sub-folder does not give the replacement away.
    Make({"Sort/Other/q.qvp", "Sort/Other/p.qvp"});
    same(true, true, true, "a folder replaced by another at its place");
    std::filesystem::remove_all(Path("Sort"));
    same(true, true, true, "a folder with its sub-folders removed");
}

// Unlike IsFolderRecursiveEmpty, this looks only at what lies directly in the folder, and
// sub-folders count as content only when asked for.
TEST_F(QvObjectListsTest, EmptyFolderLooksOnlyAtTheKindsAskedFor)
{
    Make({"A/B/login.qvp", "A/note.qvn", "Ids/me.qvt", "Ids/Sub/", "Logins/bank.qvp", "Empty/"});
    CQvObjectLists lists;
    Scan(lists);
    struct Case
    {
        const char16_t* folder;
        bool folders, logins, identities, safenotes;
        bool empty;
    };
    // A/B holds just a login, so asking for everything but logins gives empty, while asking for
    // logins does not.
    const Case cases[] = {
        {u"A", true, false, false, false, false},
        {u"A", false, true, true, false, true}, // the login lies in B, not directly in A
        {u"A", false, false, false, true, false},
        {u"A/B", false, true, false, false, false},
        {u"A/B", true, false, true, true, true},
        {u"Ids", false, false, true, false, false},
        {u"Ids", true, false, false, false, false},
        {u"Ids", false, true, false, true, true},
        {u"Logins", false, true, false, false, false},
        {u"Empty", true, true, true, true, true},
        {u"Nowhere", true, true, true, true, true},
        // The data folder holds sub-folders: not empty whatever is asked.
        {u"", false, false, false, false, false},
        {u"", false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.folder)) + " " + std::to_string(c.folders) +
                     std::to_string(c.logins) + std::to_string(c.identities) + std::to_string(c.safenotes));
        EXPECT_EQ(lists.IsEmptyFolder(c.folder, c.folders, c.logins, c.identities, c.safenotes), c.empty);
    }

    // A data folder whose only content is one item of any kind.
    int n = 0;
    // Each pass gets its own folder, Only1 to Only4, scanned as the data folder. No kind is asked
    // for, yet any one item or sub-folder makes the top level count as not empty.
    for (const char* only : {"x.qvp", "x.qvt", "x.qvn", "Sub/"}) {
        SCOPED_TRACE(only);
        const std::string folder = "Only" + std::to_string(++n);
        Make({folder + "/" + only});
        CQvObjectLists one;
        one.UpdateLists(WPath(folder), true, true, true, CQvObjectNameSet());
        EXPECT_FALSE(one.IsEmptyFolder(u"", false, false, false, false));
    }
    Make({"Bare/"});
    CQvObjectLists bare;
    // The opposite case: every kind is asked for and the result is still empty, since the scanned
    // folder holds nothing at all.
    bare.UpdateLists(WPath("Bare"), true, true, true, CQvObjectNameSet());
    EXPECT_TRUE(bare.IsEmptyFolder(u"", true, true, true, true));
}

// Among many entries of one folder, read by the next scan in the same order
// but for one, an entry is renamed, added, removed, or keeps its name but
// turns into something else: the lists follow each change as a first scan
// would, the change count grows when the lists differ (not for a name they
// leave out), and a rescan that finds nothing changed leaves it where it was.
TEST_F(QvObjectListsTest, RescanFollowsOneChangedEntryAmongMany)
{
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i)
        files.push_back("Login " + std::to_string(i) + ".qvp");
    files.push_back("Sub/Inner.qvp");
    Make(files);
    CQvObjectLists rescanned;
    Scan(rescanned);

    const auto rename = [this](const char* from, const char* to) {
        std::filesystem::rename(Path(from), Path(to));
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool listsChange;
    };
    // The steps run in order on the same tree, and later ones build on earlier ones: "and back"
    // undoes the folder made before it. listsChange is false just for the step whose new files are
    // never listed.
    const Step steps[] = {
        {"renamed", [&] { rename("Login 7.qvp", "Login 7b.qvp"); }, true},
        {"renamed in another case", [&] { rename("Login 8.qvp", "LOGIN 8.qvp"); }, true},
        {"renamed to another type", [&] { rename("Login 9.qvp", "Login 9.qvi"); }, true},
        {"added", [&] { Make({"New.qvt"}); }, true},
        {"removed", [&] { std::filesystem::remove(Path("Login 20.qvp")); }, true},
        {"a file that is no item's and a hidden one added", [&] { Make({"notes.txt", ".Login 99.qvp"}); }, false},
        {"a file replaced by a folder of its name",
         [&] {
             // The directory still has an entry called "Login 30.qvp", but it is now a folder, so
             // a rescan that compared names alone would keep the old login.
             std::filesystem::remove(Path("Login 30.qvp"));
             Make({"Login 30.qvp/Deep.qvp"});
         },
         true},
        {"and back",
         [&] {
             std::filesystem::remove_all(Path("Login 30.qvp"));
             Make({"Login 30.qvp"});
         },
         true},
        {"a file replaced by a link to a folder",
         [&] {
             std::filesystem::remove(Path("Login 31.qvp"));
             // The name stays in the directory again, but links are not listed, so the entry must
             // disappear.
             std::filesystem::create_directory_symlink(Path("Sub"), Path("Login 31.qvp"));
         },
         true},
        {"a sub-folder renamed", [&] { rename("Sub", "Other"); }, true},
        {"its contents changed", [&] { WriteFile("Login 40.qvp", "longer than before"); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Read after the change on disk and before the scan, so any growth comes from the scan
        // noticing it.
        const uint64_t before = rescanned.GetChangeCount();
        Scan(rescanned);
        CQvObjectLists fresh;
        Scan(fresh);
        EXPECT_EQ(Snapshot(rescanned), Snapshot(fresh));
        EXPECT_EQ(rescanned.GetChangeCount() > before, step.listsChange);
        // A second scan with nothing altered must neither raise the count nor disturb the answers,
        // so an unchanged count can be taken to mean unchanged lists.
        const uint64_t settled = rescanned.GetChangeCount();
        Scan(rescanned);
        EXPECT_EQ(rescanned.GetChangeCount(), settled) << "nothing changed since";
        EXPECT_EQ(Snapshot(rescanned), Snapshot(fresh));
    }
}
