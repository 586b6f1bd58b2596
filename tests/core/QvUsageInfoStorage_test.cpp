#include "QvUsageInfoStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QvUsageInfoStorage_fixture.h"

using kvtest::CTestSettings;
using kvtest::KeyPath;
using kvtest::Login;
using kvtest::PathText;
using CVariant = CZotKeyValueTree::CVariant;

namespace {

class QvUsageInfoStorageTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        kvtest::g_nHistoryNow = 1700000000;
    }
    std::string MruPath() const { return Path("mru.qvo"); }
    std::string ReadBytes(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

int64_t StampOf(CTestSettings& settings, const CZotKeyValueTreePath& path)
{
    CQvUsageInfoRecord record;
    return settings.ReadRecord(path, record) ? record.m_nTimestamp : -1;
}

} // namespace

TEST(QvUsageInfoPaths, BuildsKeyPathsBySection)
{
    struct Case
    {
        int32_t section, type, mode;
        const char16_t* name;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, 0x100, u"x", "(1)"}, // type 0: the whole section, whatever follows
        {1, 2, 0x8000, u"", "(1,2)"},
        {1, 2, 0x8000, u"a", "(1,2,'a')"},
        {4, 2, 0x100, u"", "(4,2,256)"},
        {2, 2, 0x101, u"dir/sub/site", "(2,2,257,'dir\\sub\\site')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        CZotKeyValueTreePath path;
        CQvSettingsUsageInfo::GetUsageInfoPath(path, c.section, c.type, c.mode, c.name);
        EXPECT_EQ(PathText(path), c.expected);
    }
    CZotKeyValueTreePath path;
    CQvSettingsUsageInfo::GetUsageInfoPath_Favorites(path);
    EXPECT_EQ(PathText(path), "(7,1)");
    CQvSettingsUsageInfo::GetUsageInfoPath_SearchHistory(path, u"", u"");
    EXPECT_EQ(PathText(path), "(5)");
    CQvSettingsUsageInfo::GetUsageInfoPath_SearchHistory(path, u"web", u"cats");
    EXPECT_EQ(PathText(path), "(5,'web','cats')");
    CQvSettingsUsageInfo::GetUsageInfoPath_CurrentIdentityGroupInstances(
        path, CQvObjectName(u"me/home", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), u"Address");
    EXPECT_EQ(PathText(path), "(3,256,'me\\home','Address')");
    CZotKeyValueTreePath command;
    CQvSettingsUsageInfo::GetUsageInfoPath_ClearCommnads(command, KeyPath({1, 2}));
    EXPECT_EQ(PathText(command), "(6,1,2)");
}

TEST(QvUsageInfoPaths, ReadsItemAndIdentityNamesBack)
{
    struct Case
    {
        CZotKeyValueTreePath path;
        bool ok;
        const char16_t* name;
    };
    const Case cases[] = {
        {KeyPath({1, 2, 0x100, u"dir\\site"}), true, u"dir/site"},
        {KeyPath({2, 3, 0x100, u"note"}), true, u"note"},
        {KeyPath({4, 2, 0x101, u"mark"}), true, u"mark"},
        {KeyPath({3, 2, 0x100, u"x"}), false, u""}, // section 3 is not an item record
        {KeyPath({5, 2, 0x100, u"x"}), false, u""},
        {KeyPath({1, 2, 0x100}), false, u""},
        {KeyPath({1, 2, 0x100, u"x", u"y"}), false, u""},
        {KeyPath({1, u"2", 0x100, u"x"}), false, u""},
        {KeyPath({1, 2, 0x100, 7}), false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PathText(c.path));
        CQvObjectName name;
        EXPECT_EQ(CQvSettingsUsageInfo::GetObjectNameFromUsageInfoPath(c.path, name), c.ok);
        if (c.ok) {
            EXPECT_EQ(name.m_sName, CStringW(c.name));
        }
    }
    CQvObjectName identity;
    CStringW group;
    EXPECT_TRUE(CQvSettingsUsageInfo::GetIdentityGroupFromUsageInfoPath(KeyPath({3, 0x200, u"a\\b", u"Phone"}),
                                                                       identity, group));
    EXPECT_EQ(identity, CQvObjectName(u"a/b", QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT));
    EXPECT_EQ(group, CStringW(u"Phone"));
    EXPECT_FALSE(CQvSettingsUsageInfo::GetIdentityGroupFromUsageInfoPath(KeyPath({3, 0x200, u"a"}), identity, group));
}

TEST(QvUsageInfoStore, LastRecordAndRecordLists)
{
    CQvUsageInfoStorage store;
    store.SetClock(kvtest::HistoryClock);
    kvtest::g_nHistoryNow = 100;
    store.AddRecord(KeyPath({2, 2, 0x100, u"b"}));
    store.AddRecord(KeyPath({2, 2, 0x100, u"a"})); // same stamp: a comes first in depth-first order
    CQvUsageInfoRecord record;
    ASSERT_TRUE(store.GetLastRecord(KeyPath({2}), record));
    EXPECT_EQ(PathText(record.m_path), "(2,2,256,'a')");

    kvtest::g_nHistoryNow = 101;
    EXPECT_TRUE(store.AddRecordIfNotLast(KeyPath({2}), KeyPath({2, 2, 0x100, u"b"})));
    kvtest::g_nHistoryNow = 102;
    EXPECT_FALSE(store.AddRecordIfNotLast(KeyPath({2}), KeyPath({2, 2, 0x100, u"B"}))); // names ignore case
    ASSERT_TRUE(store.GetLastRecord(KeyPath({2}), record));
    EXPECT_EQ(record.m_nTimestamp, 101);

    CQvUsageInfoRecordList list;
    ASSERT_TRUE(store.GetRecordsList(KeyPath({2}), list, true));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(PathText(list.GetHead().m_path), "(2,2,256,'a')");
    EXPECT_EQ(PathText(list.GetTail().m_path), "(2,2,256,'b')");
    // A record at the start node itself is part of its list.
    ASSERT_TRUE(store.GetRecordsList(KeyPath({2, 2, 0x100, u"a"}), list, false));
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_FALSE(store.GetRecordsList(KeyPath({9}), list, false));

    EXPECT_FALSE(store.RemovePath(CZotKeyValueTreePath()));
    EXPECT_FALSE(store.RemovePath(KeyPath({9, 1})));
    EXPECT_TRUE(store.RemovePath(KeyPath({2, 2})));
    EXPECT_FALSE(store.GetLastRecord(KeyPath({2}), record));
    EXPECT_FALSE(store.GetRecord(KeyPath({2}), record)); // a node without a stamp is no record
}

TEST_F(QvUsageInfoStorageTest, UsesCountAndRefreshStamps)
{
    CTestSettings settings(WPath(""));
    const CQvObjectName item = Login(u"bank");
    settings.UpdateObjectUsageInfo(item, true, false);
    EXPECT_EQ(settings.UseCount(item), 1);
    EXPECT_EQ(StampOf(settings, KeyPath({1, 2, 0x100, u"bank"})), 1700000000);

    kvtest::g_nHistoryNow += 60;
    settings.UpdateObjectUsageInfo(item, true, false);
    EXPECT_EQ(settings.UseCount(item), 2);
    EXPECT_EQ(StampOf(settings, KeyPath({1, 2, 0x100, u"bank"})), 1700000060);
    EXPECT_EQ(StampOf(settings, KeyPath({4, 2, 0x100, u"bank"})), 1700000060);
    // A use alone records no view.
    EXPECT_EQ(StampOf(settings, KeyPath({2, 2, 0x100, u"bank"})), -1);

    // An item in a folder: one key with a backslash, read back with the slash.
    settings.UpdateObjectUsageInfo(Login(u"work/mail"), true, false);
    CQvUsageInfoRecord record;
    ASSERT_TRUE(settings.ReadRecord(KeyPath({1, 2, 0x100, u"work\\mail"}), record));
    CQvObjectName name;
    ASSERT_TRUE(CQvSettingsUsageInfo::GetObjectNameFromUsageInfoPath(record.m_path, name));
    EXPECT_EQ(name.m_sName, CStringW(u"work/mail"));
}

TEST_F(QvUsageInfoStorageTest, ViewRefreshesOnlyWhenAnotherItemCameBetween)
{
    CTestSettings settings(WPath(""));
    const auto pathA = KeyPath({2, 2, 0x100, u"a"});
    settings.UpdateObjectUsageInfo(Login(u"a"), false, true);
    kvtest::g_nHistoryNow = 1700000010;
    settings.UpdateObjectUsageInfo(Login(u"a"), false, true);
    EXPECT_EQ(StampOf(settings, pathA), 1700000000);
    kvtest::g_nHistoryNow = 1700000020;
    settings.UpdateObjectUsageInfo(Login(u"b"), false, true);
    kvtest::g_nHistoryNow = 1700000030;
    settings.UpdateObjectUsageInfo(Login(u"a"), false, true);
    EXPECT_EQ(StampOf(settings, pathA), 1700000030);
}

TEST_F(QvUsageInfoStorageTest, IgnoresNamesThatAreNoStoredItems)
{
    struct Case
    {
        CQvObjectName name;
        const char* why;
    };
    const Case cases[] = {
        {CQvObjectName(u"site", QVTYPE_PASSCARD, QV_OBJ_MODE_BLOCKED_OLD), "blocked 0x600"},
        {CQvObjectName(u"site", QVTYPE_PASSCARD, QV_OBJ_MODE_BLOCKED), "blocked 0x601"},
        {Login(u"folder/"), "folder"},
        {Login(u"/home/u/outside"), "absolute"},
        {Login(u""), "empty"},
    };
    CTestSettings settings(WPath(""));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        settings.UpdateObjectUsageInfo(c.name, true, true);
        struct stat st;
        EXPECT_NE(::stat(MruPath().c_str(), &st), 0) << "a file was written";
    }
}

TEST_F(QvUsageInfoStorageTest, ClearingLeavesCommandsForOtherDevices)
{
    CTestSettings settings(WPath(""));
    settings.UpdateObjectUsageInfo(Login(u"a"), true, true);
    settings.UpdateObjectUsageInfo(CQvObjectName(u"n", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF), true, true);
    settings.AddItemToSearchHistory(u"web", u"cats");
    kvtest::g_nHistoryNow = 1700000100;
    settings.ClearMRUandMRVLists(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL);

    CQvUsageInfoRecord record;
    EXPECT_FALSE(settings.ReadRecord(KeyPath({1, 2, 0x100, u"a"}), record));
    EXPECT_FALSE(settings.ReadRecord(KeyPath({2, 2, 0x100, u"a"}), record));
    EXPECT_TRUE(settings.ReadRecord(KeyPath({1, 3, 0x100, u"n"}), record)); // other types stay
    EXPECT_EQ(settings.UseCount(Login(u"a")), 1);                          // counters stay
    EXPECT_EQ(StampOf(settings, KeyPath({6, 1, 2})), 1700000100);
    EXPECT_EQ(StampOf(settings, KeyPath({6, 2, 2})), 1700000100);

    settings.ClearPopular(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL);
    EXPECT_EQ(settings.UseCount(Login(u"a")), 0);
    EXPECT_TRUE(settings.ReadRecord(KeyPath({6, 4, 2}), record));

    settings.ClearSearchHistory(u"");
    EXPECT_FALSE(settings.ReadRecord(KeyPath({5, u"web", u"cats"}), record));
    EXPECT_TRUE(settings.ReadRecord(KeyPath({6, 5}), record));
}

TEST_F(QvUsageInfoStorageTest, SearchTextIsRefreshedAndEmptyTextIgnored)
{
    CTestSettings settings(WPath(""));
    settings.AddItemToSearchHistory(u"web", u"");
    struct stat st;
    EXPECT_NE(::stat(MruPath().c_str(), &st), 0);
    settings.AddItemToSearchHistory(u"web", u"cats");
    kvtest::g_nHistoryNow = 1700000500;
    settings.AddItemToSearchHistory(u"web", u"CATS");
    EXPECT_EQ(StampOf(settings, KeyPath({5, u"web", u"cats"})), 1700000500);
}

TEST_F(QvUsageInfoStorageTest, WriterReplacesDamagedFileReaderSeesEmptyHistory)
{
    struct Case
    {
        const char* why;
        std::string content;
    };
    const Case cases[] = {
        {"other magic", std::string("otherfmt\x01\0\0\0\0\0\0\0", 16)},
        {"other version", std::string("qvuseinf\x02\0\0\0\0\0\0\0", 16)},
        {"short header", "qvuse"},
        {"damaged chunk", std::string("qvuseinf\x01\0\0\0\0\0\0\0garbage-garbage-garbage-garbage", 47)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteFile("mru.qvo", c.content);
        CTestSettings settings(WPath(""));
        settings.AddItem(Login(u"a"));
        CQvObjectNameList list;
        EXPECT_EQ(settings.GetMRUList(list, QVTYPE_PASSCARD, 8), 0u);

        settings.UpdateObjectUsageInfo(Login(u"a"), true, false);
        const std::string bytes = ReadBytes(MruPath());
        ASSERT_GE(bytes.size(), 16u);
        EXPECT_EQ(bytes.substr(0, 16), std::string("qvuseinf\x01\0\0\0\0\0\0\0", 16));
        CTestSettings reader(WPath(""));
        reader.AddItem(Login(u"a"));
        EXPECT_EQ(reader.GetMRUList(list, QVTYPE_PASSCARD, 8), 1u);
        EXPECT_EQ(reader.UseCount(Login(u"a")), 1);
    }
}

TEST_F(QvUsageInfoStorageTest, FileThatCannotBeOpenedIsNeverReplaced)
{
    // A link to itself exists but cannot be opened, for root as well.
    ASSERT_EQ(::symlink("mru.qvo", MruPath().c_str()), 0);
    CTestSettings settings(WPath(""));
    settings.UpdateObjectUsageInfo(Login(u"a"), true, true);
    settings.AddItemToSearchHistory(u"web", u"cats");
    settings.ClearPopular(0, 0);
    EXPECT_FALSE(settings.AddPasscardMostPopular(Login(u"a")));
    struct stat st;
    ASSERT_EQ(::lstat(MruPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(QvUsageInfoStorageTest, SeesSameSecondSameSizeRewriteByAnotherProgram)
{
    // Both objects stamp with the same second, and the count 1 -> 2 keeps
    // the file's size: only the inode and the nanosecond time tell.
    CTestSettings first(WPath(""));
    CTestSettings second(WPath(""));
    first.UpdateObjectUsageInfo(Login(u"a"), true, false);
    const auto size1 = ReadBytes(MruPath()).size();
    EXPECT_EQ(first.UseCount(Login(u"a")), 1);
    second.UpdateObjectUsageInfo(Login(u"a"), true, false);
    EXPECT_EQ(ReadBytes(MruPath()).size(), size1);
    EXPECT_EQ(first.UseCount(Login(u"a")), 2);
    first.UpdateObjectUsageInfo(Login(u"a"), true, false);
    EXPECT_EQ(second.UseCount(Login(u"a")), 3);

    // The file removed under a reader: its history empties.
    ASSERT_EQ(::unlink(MruPath().c_str()), 0);
    EXPECT_EQ(first.UseCount(Login(u"a")), 0);
}

TEST_F(QvUsageInfoStorageTest, LastUsedSkipsAndPrunesDeletedItems)
{
    CTestSettings settings(WPath(""));
    settings.AddItem(Login(u"old"));
    settings.UpdateObjectUsageInfo(Login(u"old"), true, false);
    kvtest::g_nHistoryNow += 10;
    settings.UpdateObjectUsageInfo(Login(u"gone"), true, false);
    CQvObjectName top;
    ASSERT_TRUE(settings.GetTopMRUObject(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, top));
    EXPECT_EQ(top, Login(u"old"));
    CQvUsageInfoRecord record;
    EXPECT_FALSE(settings.GetUsageInfoStorage().GetRecord(KeyPath({1, 2, 0x100, u"gone"}), record));
    settings.RemoveItem(Login(u"old"));
    EXPECT_FALSE(settings.GetTopMRUObject(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, top));
}

TEST_F(QvUsageInfoStorageTest, WritersMarkTheChangeScope)
{
    CTestSettings settings(WPath(""));
    {
        CQvAutoSyncRemoteStorage scope(settings.GetSyncState(), QV_SYNC_LEVEL_2);
        settings.UpdateObjectUsageInfo(Login(u"a"), true, false);
        EXPECT_TRUE(settings.GetSyncState().m_bSyncNeeded);
    }
    CTestSettings noFolder(CStringW(u""));
    CStringW errText;
    EXPECT_FALSE(noFolder.LoadUsageInfo(true, errText));
    EXPECT_FALSE(noFolder.StoreUsageInfoAndSync(errText));
}

TEST_F(QvUsageInfoStorageTest, TwoProcessesUsingAndPinningLoseNothing)
{
    constexpr int kRounds = 40;
    // The parent's own objects must not hold a loaded copy across the fork.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CTestSettings user(WPath(""));
        for (int i = 0; i < kRounds; ++i)
            user.UpdateObjectUsageInfo(Login(u"used"), true, true);
        ::_exit(0);
    }
    CTestSettings pinner(WPath(""));
    for (int i = 0; i < kRounds; ++i) {
        CStringW name;
        name.Format(u"pinned%02d", i);
        pinner.AddItem(Login(name));
        EXPECT_TRUE(pinner.AddPasscardMostPopular(Login(name)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    CTestSettings reader(WPath(""));
    for (int i = 0; i < kRounds; ++i) {
        CStringW name;
        name.Format(u"pinned%02d", i);
        reader.AddItem(Login(name));
    }
    EXPECT_EQ(reader.UseCount(Login(u"used")), kRounds);
    EXPECT_EQ(reader.GetStartPageFavorites().GetCount(), size_t(kRounds));
}

// A record taken from another copy (the merge of two devices' histories)
// keeps its own age instead of becoming the newest.
TEST_F(QvUsageInfoStorageTest, RecordsAddedWithTheirOwnTimeStamps)
{
    CQvUsageInfoStorage store;
    store.SetClock(kvtest::HistoryClock);
    kvtest::g_nHistoryNow = 500;
    store.AddRecord(KeyPath({1, 2, 0x100, u"new"}));
    struct Case { const char16_t* name; int64_t stamp; int64_t value; };
    const Case cases[] = {{u"old", 100, 4}, {u"older", 50, 5}, {u"future", 900, 6}};
    for (const Case& c : cases) {
        CQvUsageInfoRecord record;
        record.m_path = KeyPath({1, 2, 0x100, c.name});
        record.m_value = CZotKeyValueTree::CValue(c.value);
        record.m_nTimestamp = c.stamp;
        store.AddRecord(record);
    }
    CQvUsageInfoRecord empty;
    empty.m_nTimestamp = 1;
    store.AddRecord(empty);

    CStringW message;
    ASSERT_TRUE(store.Store(WPath("mru.qvo"), message)) << kvtest::Printable(message);
    CQvUsageInfoStorage read;
    CZotKeyValueTreeFile::EnLoadErrorCode code{};
    ASSERT_TRUE(read.Update(WPath("mru.qvo"), code, message)) << kvtest::Printable(message);
    CQvUsageInfoRecordList list;
    ASSERT_TRUE(read.GetRecordsList(KeyPath({}), list, true));
    std::string order;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CQvUsageInfoRecord& r = list.GetNext(pos);
        order += PathText(r.m_path) + "@" + std::to_string(r.m_nTimestamp) + " ";
    }
    EXPECT_EQ(order, "(1,2,256,'older')@50 (1,2,256,'old')@100 (1,2,256,'new')@500 (1,2,256,'future')@900 ");
    CQvUsageInfoRecord record;
    ASSERT_TRUE(read.GetRecord(KeyPath({1, 2, 0x100, u"older"}), record));
    EXPECT_TRUE(record.m_value.m_variant == CZotKeyValueTree::CValue(int64_t(5)).m_variant);

    // Written over a newer record, it replaces it: the caller decides.
    CQvUsageInfoRecord again;
    again.m_path = KeyPath({1, 2, 0x100, u"future"});
    again.m_nTimestamp = 10;
    read.AddRecord(again);
    ASSERT_TRUE(read.GetRecord(again.m_path, record));
    EXPECT_EQ(record.m_nTimestamp, 10);
}
