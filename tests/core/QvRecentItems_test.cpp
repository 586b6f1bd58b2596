#include "QvRecentItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QvUsageInfoStorage_fixture.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"

using kvtest::CTestSettings;
using kvtest::KeyPath;
using kvtest::Login;

namespace {

class QvRecentItemsTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        kvtest::g_nHistoryNow = 1700000000;
        m_settings = std::make_unique<CTestSettings>(WPath(""));
    }
    /** Records uses of the items in turn, one second apart. */
    void Use(std::initializer_list<CQvObjectName> names, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            for (const auto& name : names) {
                ++kvtest::g_nHistoryNow;
                m_settings->UpdateObjectUsageInfo(name, true, false);
            }
    }
    std::unique_ptr<CTestSettings> m_settings;
};

std::vector<std::u16string> Names(const CQvObjectNameList& list)
{
    std::vector<std::u16string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.emplace_back(list.GetNext(pos).m_sName.GetString());
    return out;
}

std::vector<std::u16string> Names(const CQvFavoritesArray& favorites)
{
    std::vector<std::u16string> out;
    for (size_t i = 0; i < favorites.GetCount(); ++i)
        out.emplace_back(favorites[i].m_sName.GetString());
    return out;
}

using V = std::vector<std::u16string>;

} // namespace

TEST(QvRecentItemsKinds, MapsKindsAndNames)
{
    struct Case
    {
        int32_t kind, type;
    };
    const Case kinds[] = {{0, QVTYPE_SAFENOTE}, {1, QVTYPE_IDENTITY}, {2, QVTYPE_PASSCARD},
                          {3, QVTYPE_PASSCARD}, {4, QVTYPE_IDENTITY}, {5, 0}, {-1, 0}};
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(QvGetObjectTypeByMenuItemType(c.kind), c.type);
    }
    struct NameCase
    {
        int32_t type, mode, kind;
    };
    const NameCase names[] = {{QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF, 0}, {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, 1},
                              {QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT, 4}, {QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, 2},
                              {QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY, 2}, {QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK, 3},
                              {QVTYPE_FOLDER, QV_OBJ_MODE_DEF, -1}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(QvGetMenuItemTypeByObjectName(CQvObjectName(u"x", c.type, c.mode)), c.kind);
    }
}

TEST(QvRecentItemsFavoritesArray, IndexFollowsRemovals)
{
    CQvFavoritesArray favorites;
    for (const char16_t* name : {u"a", u"b", u"c"})
        favorites.Add(Login(name));
    favorites.RemoveAt(0);
    EXPECT_EQ(favorites.GetIndex(Login(u"a")), -1);
    EXPECT_EQ(favorites.GetIndex(Login(u"B")), 0);
    EXPECT_EQ(favorites.GetIndex(Login(u"c")), 1);
    const CQvFavoritesArray copy = favorites;
    EXPECT_EQ(copy.GetIndex(Login(u"c")), 1);
    favorites.RemoveAll();
    EXPECT_EQ(favorites.GetIndex(Login(u"c")), -1);
}

TEST_F(QvRecentItemsTest, RecentListIsNewestExistingFirst)
{
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"})
        m_settings->AddItem(Login(name));
    Use({Login(u"a"), Login(u"b"), Login(u"c"), Login(u"d"), Login(u"e")});
    m_settings->RemoveItem(Login(u"e"));
    m_settings->RemoveItem(Login(u"c"));
    CQvObjectNameList list;
    EXPECT_EQ(m_settings->GetMRUList(list, QVTYPE_PASSCARD, 3), 3u);
    EXPECT_EQ(Names(list), (V{u"d", u"b", u"a"}));
}

TEST_F(QvRecentItemsTest, PresentationFiltersKindsAndCutsLists)
{
    std::vector<CQvObjectName> logins;
    for (int i = 0; i < 12; ++i) {
        CStringW name;
        name.Format(u"login%02d", i);
        logins.push_back(Login(name));
        m_settings->AddItem(logins.back());
        Use({logins.back()});
    }
    const CQvObjectName bookmark(u"mark", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK);
    const CQvObjectName query(u"query", QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY);
    for (const auto& name : {bookmark, query})
        m_settings->AddItem(name);
    Use({bookmark, query});

    CQvObjectNameList recent, popular;
    CQvFavoritesArray favorites;
    m_settings->GetMruAndPopularListsForPresentation(recent, popular, favorites, eMenuItemsPasscards, false, 8, 3);
    EXPECT_EQ(Names(recent), (V{u"login11", u"login10", u"login09", u"login08", u"login07", u"login06"}));
    EXPECT_EQ(popular.GetCount(), 3u);

    m_settings->GetMruAndPopularListsForPresentation(recent, popular, favorites, eMenuItemsPasscards, true, 8, 0);
    EXPECT_EQ(Names(recent).front(), u"mark");
    EXPECT_EQ(recent.GetCount(), 7u);
    EXPECT_TRUE(popular.IsEmpty());

    m_settings->GetMruAndPopularListsForPresentation(recent, popular, favorites, eMenuItemsBookmarks, true, 8, 8);
    EXPECT_EQ(Names(recent), (V{u"mark"}));
    EXPECT_EQ(Names(popular), (V{u"mark"}));
}

TEST_F(QvRecentItemsTest, PopularListPutsFavoritesFirstAndKeepsTreeOrderOnTies)
{
    kvtest::AssertCapture capture;
    for (const char16_t* name : {u"zeta", u"alpha", u"mid", u"pinned"})
        m_settings->AddItem(Login(name));
    Use({Login(u"zeta"), Login(u"alpha")}, 5);
    Use({Login(u"mid")}, 2);
    Use({Login(u"pinned")}, 9);
    m_settings->AddPasscardMostPopular(Login(u"pinned"));

    CQvObjectNameList list;
    CQvFavoritesArray favorites;
    EXPECT_EQ(m_settings->GetPopularList(list, favorites, QVTYPE_PASSCARD), 4u);
    EXPECT_EQ(Names(list), (V{u"pinned", u"alpha", u"zeta", u"mid"}));
    EXPECT_EQ(Names(favorites), (V{u"pinned"}));

    CQvObjectNameList untouched;
    untouched.AddTail(Login(u"keep"));
    EXPECT_EQ(m_settings->GetPopularList(untouched, favorites, QVTYPE_SAFENOTE), 0u);
    EXPECT_EQ(untouched.GetCount(), 1u);
    EXPECT_EQ(capture.Count(), 0) << "no lock-order or record reports";
}

TEST_F(QvRecentItemsTest, UnpinClearsTheUseCounter)
{
    kvtest::AssertCapture capture;
    m_settings->AddItem(Login(u"site"));
    Use({Login(u"site")}, 3);
    QvCmdMostPopularPasscard(*m_settings, Login(u"site"), nullptr);
    int index = -1;
    m_settings->GetPasscardMostPopular(Login(u"site"), index);
    EXPECT_EQ(index, 0);
    QvCmdMostPopularPasscard(*m_settings, Login(u"site"), nullptr);
    m_settings->GetPasscardMostPopular(Login(u"site"), index);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(m_settings->UseCount(Login(u"site")), 0);
    Use({Login(u"site")});
    EXPECT_EQ(m_settings->UseCount(Login(u"site")), 1);
    EXPECT_EQ(m_settings->m_nAnnounced, 2);

    // Only logins with a name are toggled.
    QvCmdMostPopularPasscard(*m_settings, CQvObjectName(u"n", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF), nullptr);
    QvCmdMostPopularPasscard(*m_settings, Login(u""), nullptr);
    EXPECT_EQ(m_settings->m_nAnnounced, 2);
    EXPECT_EQ(capture.Count(), 0);
}

TEST_F(QvRecentItemsTest, FavoritesTextLayoutAndEscaping)
{
    CQvFavoritesArray favorites;
    EXPECT_EQ(CQvSettingsRecentItems::FormatStartPageFavorites(favorites), CStringW(u"[]"));
    favorites.Add(Login(u"dir/say \"hi\""));
    favorites.Add(CQvObjectName(u"caf\u00e9 <x>", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK));
    EXPECT_EQ(CQvSettingsRecentItems::FormatStartPageFavorites(favorites),
              CStringW(u"[{\"m_Type\":2,\"m_Mode\":256,\"m_sName\":\"dir\\\\say \\\"hi\\\"\"},{\"m_Type\":2,"
                       u"\"m_Mode\":257,\"m_sName\":\"caf\\u00E9 \\u003Cx\\u003E\"}]"));

    // Round trip through the record.
    CQvUsageInfoStorage& store = m_settings->GetUsageInfoStorage();
    CQvSettingsRecentItems::SetStartPageFavorites(store, favorites);
    CQvFavoritesArray back;
    ASSERT_TRUE(CQvSettingsRecentItems::LoadStartPageFavorites(store, back));
    EXPECT_EQ(Names(back), (V{u"dir/say \"hi\"", u"caf\u00e9 <x>"}));
    EXPECT_EQ(back[1].m_Mode, QV_OBJ_MODE_BOOKMARK);

    // Line feeds after a comma once a line reaches 128 characters.
    CQvFavoritesArray many;
    for (int i = 0; i < 20; ++i) {
        CStringW name;
        name.Format(u"folder/item number %02d", i);
        many.Add(Login(name));
    }
    const CStringW text = CQvSettingsRecentItems::FormatStartPageFavorites(many);
    int lineStart = 0, lines = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] != u'\n')
            continue;
        ++lines;
        EXPECT_EQ(text[i - 1], u',');
        EXPECT_GE(i - lineStart, 128);
        EXPECT_LT(i - lineStart, 128 + 40);
        lineStart = i + 1;
    }
    EXPECT_GT(lines, 2);
}

TEST_F(QvRecentItemsTest, FavoritesLoadInPythonWithMembersInOrder)
{
    KV_REQUIRE_PEER(python, "python3");
    CQvFavoritesArray favorites;
    for (int i = 0; i < 12; ++i) {
        CStringW name;
        name.Format(u"dir/\u00fcber \"%d\"\t\u4e2d", i);
        favorites.Add(CQvObjectName(name, QVTYPE_PASSCARD, i % 2 ? QV_OBJ_MODE_BOOKMARK : QV_OBJ_MODE_DEF));
    }
    const CStringA text = QvUnicodeToUtf8(CQvSettingsRecentItems::FormatStartPageFavorites(favorites));
    std::string output;
    ASSERT_EQ(kvtest::RunPython("import json,sys\n"
                                "v=json.load(sys.stdin)\n"
                                "for o in v:\n"
                                "  assert list(o.keys())==['m_Type','m_Mode','m_sName'], list(o.keys())\n"
                                "  sys.stdout.buffer.write(('%d %d %s\\n'%(o['m_Type'],o['m_Mode'],o['m_sName']))"
                                ".encode('utf-8'))\n",
                                text.GetString(), output),
              0);
    std::string expected;
    for (int i = 0; i < 12; ++i)
        expected += std::string("2 ") + (i % 2 ? "257" : "256") + " dir\\\xc3\xbc" + "ber \"" + std::to_string(i) +
                    "\"\t\xe4\xb8\xad\n";
    EXPECT_EQ(output, expected);
}

TEST_F(QvRecentItemsTest, BrokenFavoritesRecordShowsNoneAndNextPinRepairsIt)
{
    struct Case
    {
        const char* why;
        CZotKeyValueTree::CValue value;
        bool loads;
    };
    const Case cases[] = {
        {"not JSON", CZotKeyValueTree::CValue(0, CZotKeyValueTree::CVariant(CStringW(u"[{oops"), true)), true},
        {"not an array", CZotKeyValueTree::CValue(0, CZotKeyValueTree::CVariant(CStringW(u"{}"), true)), false},
    };
    m_settings->AddItem(Login(u"site"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CZotKeyValueTreePath path;
        CQvSettingsUsageInfo::GetUsageInfoPath_Favorites(path);
        CStringW errText;
        ASSERT_TRUE(m_settings->LoadUsageInfo(true, errText));
        m_settings->GetUsageInfoStorage().AddRecord(path, c.value);
        ASSERT_TRUE(m_settings->StoreUsageInfo(errText));
        m_settings->ResetStartPageCache();
        CQvFavoritesArray loaded;
        EXPECT_EQ(CQvSettingsRecentItems::LoadStartPageFavorites(m_settings->GetUsageInfoStorage(), loaded), c.loads);
        EXPECT_TRUE(m_settings->GetStartPageFavorites().IsEmpty());
        if (c.loads) {
            EXPECT_TRUE(m_settings->AddPasscardMostPopular(Login(u"site")));
            EXPECT_EQ(Names(m_settings->GetStartPageFavorites()), (V{u"site"}));
            m_settings->ResetStartPageFavorites();
        }
    }
}

TEST_F(QvRecentItemsTest, MigratesOldMarksOnceAndResetKeepsThemAway)
{
    for (const char16_t* name : {u"b/Item 10", u"a/Item 9", u"c", u"d", u"e"})
        m_settings->AddItem(Login(name));
    m_settings->AddItem(CQvObjectName(u"q", QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY));
    m_settings->m_marks = {{u"b/Item 10", 1}, {u"a/Item 9", 1}, {u"c", 0x1FE}, {u"d", 0}, {u"q", 1}};
    // 0x1FE: only the low byte counts, as a signed value (-2).
    EXPECT_EQ(Names(m_settings->GetStartPageFavorites()), (V{u"c", u"a/Item 9", u"b/Item 10"}));

    m_settings->ResetStartPageFavorites();
    CTestSettings other(WPath(""));
    other.m_items = m_settings->m_items;
    other.m_marks = m_settings->m_marks;
    EXPECT_TRUE(other.GetStartPageFavorites().IsEmpty());
    CZotKeyValueTreePath path;
    CQvSettingsUsageInfo::GetUsageInfoPath_Favorites(path);
    CQvUsageInfoRecord record;
    ASSERT_TRUE(other.ReadRecord(path, record));
    EXPECT_EQ(record.m_value.m_variant.m_sText, CStringW(u"[]"));
}

TEST_F(QvRecentItemsTest, ReorderStoresAndReportsFailureAsTrue)
{
    for (const char16_t* name : {u"a", u"b"})
        m_settings->AddItem(Login(name));
    CQvFavoritesArray order;
    order.Add(Login(u"b"));
    order.Add(Login(u"a"));
    EXPECT_FALSE(m_settings->SetAndStoreStartPageFavorites(order));
    CTestSettings other(WPath(""));
    other.m_items = m_settings->m_items;
    EXPECT_EQ(Names(other.GetStartPageFavorites()), (V{u"b", u"a"}));

    // Deleted items are left out of the cache, not out of the record.
    other.RemoveItem(Login(u"b"));
    EXPECT_EQ(Names(other.GetStartPageFavorites()), (V{u"a"}));
}

TEST_F(QvRecentItemsTest, StartPageSlices)
{
    for (const char16_t* name : {u"z/beta", u"Alpha", u"x/gamma"})
        m_settings->AddItem(Login(name));
    m_settings->AddItem(CQvObjectName(u"delta", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK));
    m_settings->AddItem(CQvObjectName(u"epsilon", QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY));
    struct Case
    {
        int from, to;
        bool ok;
        V names;
    };
    const Case cases[] = {
        {0, 0, true, {u"Alpha", u"z/beta", u"delta", u"x/gamma"}},
        {-3, 2, true, {u"Alpha", u"z/beta"}},
        {2, 99, true, {u"delta", u"x/gamma"}},
        {10, 5, false, {}},
        {2, 2, false, {}},
        {4, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        CQvObjectNameList list;
        int total = -1;
        EXPECT_EQ(m_settings->GetPasscardsForStartPage(c.from, c.to, list, total), c.ok);
        EXPECT_EQ(total, 4);
        EXPECT_EQ(Names(list), c.names);
    }
}
