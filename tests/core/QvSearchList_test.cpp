// The search box's list: name matching and the order of matches, address
// completion, the entries of each kind, the list the search object builds
// over a data folder, the search history, and running an engine for a page.

#include "QvSearchList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "GoFillWorld_fixture.h"
#include "QvAfx.h"
#include "QvPageModelLater.h"
#include "QvStringTable.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "qv-options.h"
#include "zot-utf.h"

namespace {

using kvtest::AssertCapture;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW W(const char* utf8)
{
    return QvUtf8ToUnicode(utf8);
}

// ---- matching and order ----------------------------------------------------------------

TEST(SearchListMatch, MatchObjectName)
{
    struct Case
    {
        const char16_t* path;
        const char16_t* text;
        bool matches;
        bool strong; // the match flag afterwards
    };
    const Case cases[] = {
        // Short texts (under three characters) match the item's own name only.
        {u"Banking/ab-bank", u"ab", true, true},
        {u"ab/Bank", u"ab", false, true},
        {u"BANK", u"ba", true, true},
        {u"Bank", u"nk", false, true},
        // Longer texts match anywhere in the path, folders included.
        {u"ab/Bank", u"ban", true, true},
        {u"Shops/Bank", u"ops", true, false},
        {u"My Bank", u"y b", true, false},
        {u"a/bcd", u"a/b", true, false}, // across the separator
        {u"bank/Bank", u"BANK", true, true},
        {u"banking/Xbank", u"bank", true, false},
        {u"Bank", u"banking", false, true},
        {u"", u"abc", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.path) + " / " + U8(c.text));
        bool match = true;
        const CStringW text(c.text);
        EXPECT_EQ(MatchObjectName(CQvObjectName(c.path, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), text,
                                  text.GetLength() < 3, match),
                  c.matches);
        EXPECT_EQ(match, c.strong);
    }
}

TEST(SearchListMatch, CompareSearchMatchesOrdersByModeLevelFlagAndPath)
{
    auto entry = [](const char16_t* path, int32_t mode, bool strong) {
        return std::make_unique<CSearchListItemObjMatch>(CQvObjectName(path, QVTYPE_PASSCARD, mode), strong, true);
    };
    // Each entry sorts before the next.
    std::vector<std::unique_ptr<CSearchListItem>> ordered;
    ordered.push_back(entry(u"Zebra", QV_OBJ_MODE_DEF, false)); // top level beats a folder and the flag
    ordered.push_back(entry(u"a/Bank", QV_OBJ_MODE_DEF, true));
    ordered.push_back(entry(u"b/Bank", QV_OBJ_MODE_DEF, true));
    ordered.push_back(entry(u"A/xbank", QV_OBJ_MODE_DEF, false));
    ordered.push_back(entry(u"Bank news", QV_OBJ_MODE_BOOKMARK, true)); // then bookmarks
    ordered.push_back(entry(u"Bank search", QV_OBJ_MODE_QUERY, true)); // then query items
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(CompareSearchMatches(ordered[i].get(), ordered[i + 1].get()), 0);
        EXPECT_GT(CompareSearchMatches(ordered[i + 1].get(), ordered[i].get()), 0);
    }
    EXPECT_EQ(CompareSearchMatches(ordered[1].get(), entry(u"A/BANK", QV_OBJ_MODE_DEF, true).get()), 0);

    // An entry that stands for no item is reported, and the order still comes out.
    AssertCapture asserts;
    CSearchListItemEngine engine(CSearchEngineDescr(2000, 0, u"E", 0, u"https://e/?q=", true), u"x");
    CompareSearchMatches(&engine, ordered[0].get());
    EXPECT_EQ(asserts.Count(u"name1.m_Type == QVTYPE_IDENTITY || name1.m_Type == QVTYPE_PASSCARD || "
                            u"name1.m_Type == QVTYPE_SAFENOTE"),
              1);
}

// ---- entries -------------------------------------------------------------------------------

class SearchListEntries : public testing::Test
{
protected:
    static void SetUpTestSuite() { QvInitStringTable(); }

    static CSearchEngineDescr Card(const char16_t* file, const char16_t* query, const char16_t* title = u"")
    {
        CSearchEngineDescr card(QV_SEARCH_ENGINE_CARD, 0, title, 8, query, true);
        card.m_sFileName = file;
        card.SetDefaultIDS();
        return card;
    }
};

TEST_F(SearchListEntries, AddressCompletion)
{
    struct Case
    {
        const char16_t* typed;
        const char16_t* completed; // null: cannot complete
    };
    const Case cases[] = {
        {u"bank", u"www.bank.com"},
        {u"my-bank", u"www.my-bank.com"},  // a hyphen and no dot
        {u"www.bank", u"www.bank.com"},
        {u"WWW.bank", u"WWW.bank.com"},
        {u"bank.co", u"www.bank.com"},     // the typed beginning of the suffix
        {u"Bank.CO", u"www.Bank.com"},
        {u"bank.c", u"www.bank.com"},
        {u"bank.com", u"www.bank.com"},
        {u"www.bank.co", u"www.bank.com"},
        {u"bank.org", u"bank.org"},        // a domain of its own stays as typed
        {u"a.c", u"a.c"},                  // three characters with one dot
        {u"ab.c", u"ab.c"},                // too short to have typed a suffix
        {u"www.b", u"www.b"},              // too short to have typed "www."
        {u"a.b.co", u"a.b.co"},            // a dot too many
        {u"ab", u"www.ab.com"},
        {u"x", nullptr},                   // one character
        {u"a b", nullptr},                 // a blank
        {u"bank/x", nullptr},
        {u"", nullptr},
    };
    const CSearchEngineDescr card = Card(u"Web/Dot com", u".com");
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.typed));
        CSearchListItemURLComplete entry(card, c.typed);
        CStringW out = u"unchanged";
        EXPECT_EQ(entry.CanComplete(), c.completed != nullptr);
        EXPECT_EQ(entry.CompleteURL(out), c.completed != nullptr);
        EXPECT_EQ(out, c.completed ? CStringW(c.completed) : CStringW(u"unchanged"));
    }

    CSearchListItemURLComplete ok(card, u"bank"), bad(card, u"x");
    CStringW text;
    ok.GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"Go to www.bank.com");
    EXPECT_EQ(ok.GetObjectName(), CQvObjectName(u"Web/Dot com", QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY));
    EXPECT_EQ(ok.GetItemImageIx(), 7);
    AssertCapture asserts;
    ok.Fire(nullptr, QV_LOGIN_TARGET_OPTIONS);
    EXPECT_EQ(asserts.Count(), 0);
    bad.GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"cannot complete: x");
    EXPECT_EQ(asserts.Count(u"FALSE"), 1);
    bad.Fire(nullptr, QV_LOGIN_TARGET_OPTIONS);
    EXPECT_EQ(asserts.Count(u"CompleteURL(sURL)"), 1);
}

TEST_F(SearchListEntries, NameMatchActionTexts)
{
    struct Case
    {
        int32_t type, mode;
        bool fromToolbar;
        const char16_t* text;
    };
    const Case cases[] = {
        {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, true, u"Fill from 'Folder/Item'"},
        {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, false, u"Edit 'Folder/Item'"},
        {QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT, true, u"Edit 'Folder/Item'"},
        {QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF, true, u"Edit 'Folder/Item'"},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK, true, u"Go to 'Folder/Item'"},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, true, u"Folder/Item"},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY, false, u"Folder/Item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.mode) + " " + std::to_string(c.fromToolbar));
        const CQvObjectName name(u"Folder/Item", c.type, c.mode);
        CSearchListItemObjMatch entry(name, true, c.fromToolbar);
        CStringW text;
        entry.GetItemText(text, nullptr, nullptr);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(entry.GetObjectName(), name);
        EXPECT_EQ(entry.GetItemId(), u"Folder/Item");
        EXPECT_EQ(entry.GetQueryText(), u"Folder/Item");
        EXPECT_TRUE(entry.IsAutoGenerated());
        EXPECT_EQ(entry.GetItemHotKey(), 0);
        EXPECT_EQ(entry.GetItemImageIx(), -1);
    }

    // Long paths are shortened to 60 characters for display.
    const CStringW longPath = u"Folder one/Folder two/Folder three/Folder four/A very long item name";
    CSearchListItemObjMatch longEntry(CQvObjectName(longPath, QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF), true, true);
    CStringW text;
    longEntry.GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"Edit '" + QvGetPathShorterDisplayText(longPath, 60) + u"'");
    EXPECT_LE(QvGetPathShorterDisplayText(longPath, 60).GetLength(), 60);

    // A name of a kind the list never holds is reported.
    AssertCapture asserts;
    CSearchListItemObjMatch folder(CQvObjectName(u"F", QVTYPE_FOLDER, QV_OBJ_MODE_DEF), true, true);
    folder.GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"Edit 'F'");
    EXPECT_TRUE(asserts.Mentions(u"ObjName.m_Type == QVTYPE_IDENTITY"));
}

TEST_F(SearchListEntries, EngineCardAndFilesEntries)
{
    const CSearchEngineDescrArray& table = QvGetBuiltinSearchEngineTable();
    CSearchEngineDescr yahoo = table[2], files = table[4];
    ASSERT_EQ(yahoo.m_nId, 2000);
    ASSERT_EQ(files.m_nId, QV_SEARCH_ENGINE_FILES);

    CSearchListItemEngine engine(yahoo, u"news");
    CStringW text;
    engine.GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"Search 'news' in Yahoo");
    EXPECT_EQ(engine.GetItemHotKey(), 3);
    EXPECT_EQ(engine.GetItemId(), u"#2000");
    EXPECT_EQ(engine.GetQueryText(), u"news");
    EXPECT_FALSE(engine.IsAutoGenerated());
    EXPECT_FALSE(engine.GetMatchFlag());
    EXPECT_EQ(engine.GetItemImageIx(), 6); // the pattern is not "Yahoo" alone
    CSearchListItemEngine ownYahoo(CSearchEngineDescr(0, 0, u"YAHOO", 0, u"https://y/?q=", true), u"n");
    EXPECT_EQ(ownYahoo.GetItemImageIx(), 9);
    const std::unique_ptr<CSearchListItem> copy = engine.clone();
    copy->GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"Search 'news' in Yahoo");
    EXPECT_EQ(copy->GetKind(), QV_SEARCH_ITEM_ENGINE);

    CSearchListItemParametricPC card(Card(u"Shops/Books", u"https://b/?q=%query%"), u"tea");
    text = u"as it was";
    card.GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"as it was");
    EXPECT_EQ(card.GetItemId(), u"Shops/Books");
    EXPECT_EQ(card.GetObjectName(), CQvObjectName(u"Shops/Books", QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY));
    EXPECT_EQ(card.GetItemImageIx(), 10);
    EXPECT_EQ(card.GetItemHotKey(), 8);

    CSearchListItemQVFiles filesEntry(files, u"tea");
    filesEntry.GetItemText(text, nullptr, nullptr);
    EXPECT_EQ(text, u"Search 'tea' in Kelvanor Files");
    EXPECT_EQ(filesEntry.GetItemImageIx(), 8);

    // Engines and the files search stand for no item.
    AssertCapture asserts;
    EXPECT_EQ(engine.GetObjectName(), CQvObjectName(CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF));
    EXPECT_EQ(filesEntry.GetObjectName().m_Type, QVTYPE_NONE);
    EXPECT_EQ(asserts.Count(u"FALSE"), 2);
}

TEST_F(SearchListEntries, AddSearchEngineByKind)
{
    struct Case
    {
        const char* name;
        CSearchEngineDescr engine;
        const char16_t* text;
        bool result;
        int32_t kind; // 0: nothing added
    };
    CSearchEngineDescr disabled = QvGetBuiltinSearchEngineTable()[3]; // Google, disabled
    const Case cases[] = {
        {"web engine", QvGetBuiltinSearchEngineTable()[2], u"x", true, QV_SEARCH_ITEM_ENGINE},
        {"user engine, empty text", CSearchEngineDescr(0, 0, u"U", 0, u"https://u/?q=", true), u"", true,
         QV_SEARCH_ITEM_ENGINE},
        {"disabled engine", disabled, u"x", false, 0},
        {"search card", Card(u"Books", u"https://b/?q=%query%"), u"tea", true, QV_SEARCH_ITEM_CARD},
        {"completion card", Card(u"Dot", u".com"), u"bank", true, QV_SEARCH_ITEM_URL_COMPLETE},
        {"completion card, one character", Card(u"Dot", u".com"), u"x", true, 0},
        {"completion card, a blank", Card(u"Dot", u".com"), u"my bank", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSearchListParent parent;
        CSearchListItems list;
        EXPECT_EQ(parent.AddSearchEngine(c.text, c.engine, list), c.result);
        ASSERT_EQ(list.size(), c.kind ? 1u : 0u);
        if (c.kind) {
            EXPECT_EQ(list[0]->GetKind(), c.kind);
        }
    }
    CSearchListParent parent;
    CSearchListItems list;
    EXPECT_TRUE(parent.AddQVFileSearch(u"", QvGetBuiltinSearchEngineTable()[4], list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetKind(), QV_SEARCH_ITEM_FILES);
}

// ---- the list over a data folder ----------------------------------------------------------

class SearchListTest : public kvtest::GoFillWorldTest
{
protected:
    static void SetUpTestSuite() { QvInitStringTable(); }
    void SetUp() override
    {
        GoFillWorldTest::SetUp();
        g_sLangCode.Set(CStringW());
        QVSearch::sharedInstance().setEnteringSearchQuery(false);
    }
    void TearDown() override
    {
        QVSearch::sharedInstance().setEnteringSearchQuery(false);
        GoFillWorldTest::TearDown();
    }

    /** Logins in and out of folders, a site's default login, a bookmark, a
     *  search card, a safenote and an identity, several with "bank" in them. */
    void WriteFolder()
    {
        Write(u"Bank", Login(u"https://bank.example/"));
        Write(u"Banking/ab-bank", Login(u"https://ab.example/"));
        Write(u"ab/Bank", Login(u"https://ab2.example/"));
        Write(u"Zebra bank", Login(u"https://zebra.example/"));
        Write(u"Shops/Bankside", Login(u"https://side.example/"));
        CPasscard preferred = Login(u"https://bank.example/other");
        preferred.m_nPriority = 1;
        Write(u"Shops/Savings bank", preferred);
        Write(u"Mail", Login(u"https://mail.example/"));
        Write(u"Bank news", Bookmark(u"https://news.example/"), QV_OBJ_MODE_BOOKMARK);
        CPasscard query;
        query.m_sPrompt = u"Search the bank";
        query.m_sGotoURL = query.m_sMatchURL = u"https://bank.example/find?q=%query%";
        Write(u"Bank search", query, QV_OBJ_MODE_QUERY);

        CPasscard note;
        note.SetSafenote(u"1234");
        const CQvObjectName noteName(u"Bank pins", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF);
        CStringW err;
        ASSERT_TRUE(note.StorePasscard(ZotConcatFilePath(m_folder, noteName.m_sName + QvGetFileExt(noteName)), 0,
                                       err))
            << U8(err);

        ASSERT_TRUE(CIdentity::InitIntellect(err)) << U8(err);
        CQVSettings::CQVIdentity id;
        id.SetName(CQvObjectName(u"Banker", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), m_folder);
        id.SetCountry(u"United States");
        ASSERT_TRUE(id.LoadIntellectFromResources(true, err)) << U8(err);
        CIdentityField* first = nullptr;
        ASSERT_TRUE(id.m_FieldSet.LookupStandard(u"First Name", first) && first);
        first->SetFieldValue(u"", W("Zo\xC3\xAB & J\xC3\xBCrgen"), false);
        ASSERT_TRUE(id.StoreIdentity(false, err)) << U8(err);
        Refresh();
    }

    static void ExpectList(const std::vector<std::shared_ptr<QVSearchItem>>& items,
                           const std::vector<std::pair<int32_t, CStringW>>& expected)
    {
        std::vector<std::pair<int32_t, CStringW>> got;
        for (const auto& item : items) {
            const CSearchListItem* entry = item->searchItem();
            got.emplace_back(entry->GetKind(),
                             entry->GetKind() == QV_SEARCH_ITEM_OBJ_MATCH ? entry->GetItemId() : item->name());
        }
        ASSERT_EQ(got.size(), expected.size()) << [&] {
            std::string all;
            for (const auto& [kind, text] : got)
                all += std::to_string(kind) + " " + U8(text) + "\n";
            return all;
        }();
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].first, expected[i].first);
            EXPECT_EQ(got[i].second, expected[i].second);
        }
    }
};

TEST_F(SearchListTest, NamesThenEnginesInEngineOrder)
{
    WriteFolder();
    QVSearch& search = QVSearch::sharedInstance();
    const auto items = search.searchPasscards(u"bank", true);
    ASSERT_NO_FATAL_FAILURE(ExpectList(items, {
                          // Type-2 items: the site's default login first, then logins
                          // (top level first, strong matches first, by path),
                          // bookmarks and query items.
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Shops/Savings bank"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Bank"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Zebra bank"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"ab/Bank"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Shops/Bankside"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Banking/ab-bank"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Bank news"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Bank search"},
                          // Safenotes, then identities.
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Bank pins"},
                          {QV_SEARCH_ITEM_OBJ_MATCH, u"Banker"},
                          // The enabled web engines; the files search is made but left out.
                          {QV_SEARCH_ITEM_ENGINE, u"Search 'bank' in Yahoo"},
                          {QV_SEARCH_ITEM_ENGINE, u"Search 'bank' in eBay"},
                      }));
    EXPECT_EQ(items[0]->name(), u"Shops/Savings bank");
    EXPECT_EQ(items[6]->name(), u"Go to 'Bank news'");
    EXPECT_EQ(items[9]->name(), u"Fill from 'Banker'");
    // The query item matched by its name: the next search would list search cards only.
    EXPECT_TRUE(search.enteringSearchQuery());
    search.setEnteringSearchQuery(false);
    const auto fromBox = search.searchPasscards(u"bank", false);
    ASSERT_EQ(fromBox.size(), items.size());
    EXPECT_EQ(fromBox[9]->name(), u"Edit 'Banker'");
}

TEST_F(SearchListTest, ShortTextsMatchOwnNamesAndEmptyTextsNothing)
{
    WriteFolder();
    QVSearch& search = QVSearch::sharedInstance();
    ExpectList(search.searchPasscards(u"ab", true), {
                                                        {QV_SEARCH_ITEM_OBJ_MATCH, u"Banking/ab-bank"},
                                                        {QV_SEARCH_ITEM_ENGINE, u"Search 'ab' in Yahoo"},
                                                        {QV_SEARCH_ITEM_ENGINE, u"Search 'ab' in eBay"},
                                                    });
    ExpectList(search.searchPasscards(u"", true), {
                                                      {QV_SEARCH_ITEM_ENGINE, u"Search '' in Yahoo"},
                                                      {QV_SEARCH_ITEM_ENGINE, u"Search '' in eBay"},
                                                  });
    EXPECT_FALSE(search.enteringSearchQuery());
}

TEST_F(SearchListTest, SearchCardMatchedByNameTurnsToCardsOnly)
{
    WriteFolder();
    QVSearch& search = QVSearch::sharedInstance();
    search.searchPasscards(u"mail", true);
    EXPECT_FALSE(search.enteringSearchQuery());
    search.searchPasscards(u"bank se", true); // the name of the query item
    EXPECT_TRUE(search.enteringSearchQuery());

    // Now only search cards whose names match are listed, with the query
    // item's own title and address.
    auto items = search.searchPasscards(u"bank", true);
    ASSERT_EQ(items.size(), 1u);
    const CSearchListItem* card = items[0]->searchItem();
    EXPECT_EQ(card->GetKind(), QV_SEARCH_ITEM_CARD);
    EXPECT_EQ(card->GetEngine().m_sTitle, u"Search the bank");
    EXPECT_EQ(card->GetEngine().m_sQuery, u"https://bank.example/find?q=%query%");
    EXPECT_EQ(card->GetQueryText(), u"bank");
    EXPECT_TRUE(search.searchPasscards(u"mail", true).empty());

    // An emptied field starts over.
    search.searchPasscards(u"", true);
    EXPECT_FALSE(search.enteringSearchQuery());
    EXPECT_EQ(search.searchPasscards(u"mail", true).size(), 3u);
}

TEST_F(SearchListTest, AddMatchesSkipsWhatTheSearchListedAndUnloadableCards)
{
    WriteFolder();
    CSearchListParent parent;
    CSearchAddedMap added;
    CSearchListItems list;
    EXPECT_FALSE(parent.AddMatches(list, u"", u"", QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, MatchObjectName,
                                   CompareSearchMatches, added));
    EXPECT_TRUE(parent.AddMatches(list, u"bank", u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, MatchObjectName,
                                  CompareSearchMatches, added));
    EXPECT_EQ(list.size(), 6u);
    // A second call of the same search adds nothing already listed.
    EXPECT_TRUE(parent.AddMatches(list, u"bank", u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, MatchObjectName,
                                  CompareSearchMatches, added));
    EXPECT_EQ(list.size(), 8u);
    EXPECT_FALSE(parent.AddMatches(list, u"bank", u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, MatchObjectName,
                                   CompareSearchMatches, added));
    // An item another program added meanwhile is found by the same builder.
    Write(u"Bank vault", Login(u"https://vault.example/"));
    Refresh();
    EXPECT_TRUE(parent.AddMatches(list, u"bank", u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, MatchObjectName,
                                  CompareSearchMatches, added));
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list.back()->GetItemId(), u"Bank vault");
    EXPECT_FALSE(parent.AddMatches(list, u"bank", u"bank", QVTYPE_FOLDER, QV_OBJ_MODE_FILTER_ALL, MatchObjectName,
                                   CompareSearchMatches, added));

    // A search card whose query item cannot be read is left out.
    std::ofstream(U8(ZotConcatFilePath(m_folder, u"Bank lookup.qvq"))) << "not an item";
    Refresh();
    CSearchAddedMap fresh;
    CSearchListItems cards;
    EXPECT_TRUE(parent.AddMatches(cards, u"bank", u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY, MatchObjectName,
                                  CompareSearchMatches, fresh));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->GetItemId(), u"Bank search");
}

TEST_F(SearchListTest, FiringRecordsTheSearchWhenTheOptionIsOn)
{
    WriteFolder();
    // Whether the text is recorded under the engine's history key.
    auto history = [](const CStringW& engine, const CStringW& text) {
        CStringW err;
        EXPECT_TRUE(g_Settings.LoadUsageInfo(false, err));
        CZotKeyValueTreePath path;
        CQvSettingsUsageInfo::GetUsageInfoPath_SearchHistory(path, engine, text);
        CQvUsageInfoRecord record;
        return g_Settings.GetUsageInfoStorage().GetRecord(path, record);
    };
    QVSearch& search = QVSearch::sharedInstance();
    auto items = search.searchPasscards(u"tea", true);
    ASSERT_FALSE(items.empty());
    items.back()->searchItem()->Fire(nullptr, QV_LOGIN_TARGET_OPTIONS); // eBay
    EXPECT_TRUE(history(u"#2006", u"tea"));
    CSearchEngineDescr card(QV_SEARCH_ENGINE_CARD, 0, u"", 0, u"https://b/?q=%query%", true);
    card.m_sFileName = u"Bank search";
    CSearchListItemParametricPC(card, u"loans").Fire(nullptr, QV_LOGIN_TARGET_OPTIONS);
    EXPECT_TRUE(history(u"Bank search", u"loans"));
    // Name matches record nothing.
    search.searchPasscards(u"mail", true)[0]->searchItem()->Fire(nullptr, QV_LOGIN_TARGET_OPTIONS);
    EXPECT_FALSE(history(u"Mail", u"Mail"));

    CQvDataOptions options;
    options.SetValue("[OPTIONS]", "SaveSearchHistory", 0);
    CStringW err;
    ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
    Refresh();
    EXPECT_FALSE(g_Settings.GetSaveSearchHistory());
    search.searchPasscards(u"tea", true)[0]->searchItem()->Fire(nullptr, QV_LOGIN_TARGET_OPTIONS); // Yahoo
    EXPECT_FALSE(history(u"#2000", u"tea"));
}

TEST_F(SearchListTest, ItemNodesComeFromTheInstalledFactory)
{
    WriteFolder();
    std::vector<CQvObjectName> asked;
    QvSetSearchItemNodeFactory([&](const CQvObjectName& name) {
        asked.push_back(name);
        return std::shared_ptr<MQVObject>();
    });
    const auto items = QVSearch::sharedInstance().searchPasscards(u"mail", true);
    ASSERT_EQ(items.size(), 3u);
    for (const auto& item : items) {
        item->mrfObject();
        EXPECT_EQ(item->childsList(), nullptr);
        EXPECT_EQ(item->title(), item->name());
        EXPECT_EQ(item->fullName(), item->name());
    }
    // Engines have no node; the name match asks for its item's.
    EXPECT_EQ(asked, (std::vector<CQvObjectName>{CQvObjectName(u"Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)}));
    QvSetSearchItemNodeFactory(nullptr);
    EXPECT_EQ(items[0]->mrfObject(), nullptr);
}

// ---- running an engine ---------------------------------------------------------------------

TEST_F(SearchListTest, RunWithoutBrowserLeavesTheAddressWithoutFillFlags)
{
    // A fill-and-submit request still waits for another page.
    g_Settings.SetGoFillGlobal(1, 1, 1, u"https://login.example/");
    const CSearchEngineDescr engine(0, 0, u"Mine", 0, u"https://s.example/?q=%query%&from=%url%", true);
    QvRunSearchEngineURL(engine, u"a b", false, CStringW(), CStringW(), nullptr);
    const Request r = GoFillRequest();
    EXPECT_FALSE(r.fill || r.submit || r.pending);
    EXPECT_EQ(r.url, u"https://s.example/?q=a%20b&from=");

    // The shared block keeps at most 4,095 units of an address.
    const CSearchEngineDescr raw(0, 0, u"Raw", 0, u"https://s.example/?q=%query-raw%", true);
    CStringW longText;
    for (int i = 0; i < 5000; ++i)
        longText += u'x';
    QvRunSearchEngineURL(raw, longText, false, CStringW(), CStringW(), nullptr);
    EXPECT_EQ(GoFillRequest().url.GetLength(), 4095);
}

TEST_F(SearchListTest, RunWithBrowserOpensInTheTabOrANewWindow)
{
    OpenTab(u"https://page.example/");
    const CSearchEngineDescr engine(0, 0, u"Mine", 0, u"https://s.example/?q=%query%", true);
    m_js->ClearCalls();
    QvRunSearchEngineURL(engine, u"tea", false, CStringW(), CStringW(), Tab());
    EXPECT_EQ(Navigation(), (std::pair<CStringW, CStringW>{u"https://s.example/?q=tea", u""}));
    m_js->ClearCalls();
    QvRunSearchEngineURL(engine, u"tea", true, CStringW(), CStringW(), Tab());
    EXPECT_EQ(Navigation(), (std::pair<CStringW, CStringW>{u"https://s.example/?q=tea", u"new"}));
    EXPECT_TRUE(GoFillRequest().url.IsEmpty());
}

TEST_F(SearchListTest, RunSubstitutesThePageMarkers)
{
    const CSearchEngineDescr engine(
        0, 0, u"Page", 0,
        u"https://s.example/?u=%url-raw%&d=%directory-raw%&h=%domain-raw%&s=%selection%&e=%url%", true);
    struct Case
    {
        const char16_t* page;
        const char16_t* selection;
        const char16_t* address;
    };
    // Only the first "%url" marker is filled. The site loses its "http://" only.
    const Case cases[] = {
        {u"https://www.shop.example.co.uk/docs/a/page.html", u"two words",
         u"https://s.example/?u=https://www.shop.example.co.uk/docs/a/page.html"
         u"&d=www.shop.example.co.uk/docs/a&h=Example.co.uk&s=two%20words&e=%url%"},
        {u"http://Mail.Example.com/inbox///", u"",
         u"https://s.example/?u=http://Mail.Example.com/inbox&d=Mail.Example.com/inbox&h=Example.com&s=&e=%url%"},
        {u"ftp://files.example.org/pub/", u"a+b",
         u"https://s.example/?u=ftp://files.example.org/pub&d=files.example.org/pub&h=ftp://Example.org&s=a%2Bb"
         u"&e=%url%"},
        {u"", u"", u"https://s.example/?u=&d=&h=&s=&e=%url%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.page));
        QvRunSearchEngineURL(engine, u"q", false, c.page, c.selection, nullptr);
        EXPECT_EQ(U8(GoFillRequest().url), U8(c.address));
    }
}

TEST_F(SearchListTest, RunFillsIdentityMarkersFromTheRecentIdentity)
{
    KV_REQUIRE_PEER(python, "python3");
    WriteFolder();
    const CStringW first = W("Zo\xC3\xAB & J\xC3\xBCrgen");
    std::vector<std::pair<std::string, std::string>> encoded;
    ASSERT_TRUE(kvtest::PercentEncodeWithPython({"Zo\xC3\xAB & J\xC3\xBCrgen"}, encoded));
    const CStringW utf8 = W(encoded[0].first.c_str()), cp1252 = W(encoded[0].second.c_str());

    struct Case
    {
        const char16_t* query;
        CStringW address; // with a recent identity
        CStringW before;  // before any identity was used
    };
    const Case cases[] = {
        {u"https://s/?n=%cid:First Name%", u"https://s/?n=" + utf8, u"https://s/?n="},
        {u"https://s/?n=%cid-ansi:First Name%&m=%cid-utf8:First Name%", u"https://s/?n=" + cp1252 + u"&m=" + utf8,
         u"https://s/?n=&m="},
        {u"https://s/?n=%cid-raw:First Name%", u"https://s/?n=" + first, u"https://s/?n="},
        {u"https://s/?n=%cid-:First Name%", u"https://s/?n=" + first, u"https://s/?n="},
        {u"https://s/?n=%cid:No Such Field%", u"https://s/?n=", u"https://s/?n="},
        // Markers that do not parse stay; the search goes on after them.
        {u"https://s/?n=%cidX%&m=%cid:First Name%", u"https://s/?n=%cidX%&m=" + utf8, u"https://s/?n=%cidX%&m="},
        {u"https://s/?n=%cid-raw%", u"https://s/?n=%cid-raw%", u"https://s/?n=%cid-raw%"},
        {u"https://s/?n=%cid:First Name", u"https://s/?n=%cid:First Name", u"https://s/?n=%cid:First Name"},
    };
    auto run = [&](const char16_t* query) {
        QvRunSearchEngineURL(CSearchEngineDescr(0, 0, u"Id", 0, query, true), u"q", false, CStringW(), CStringW(),
                             nullptr);
        return GoFillRequest().url;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.query));
        EXPECT_EQ(run(c.query), c.before);
    }
    g_Settings.UpdateObjectUsageInfo(CQvObjectName(u"Banker", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), true, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.query));
        EXPECT_EQ(run(c.query), c.address);
    }
}

TEST(QvCreateAutoFillDialogue, IsReportedAndDoesNothing)
{
    AssertCapture asserts;
    QvCreateAutoFillDialogue(nullptr, false, false, true, u"https://a.example/");
    EXPECT_EQ(asserts.Count(u"FALSE"), 1);
}

} // namespace
