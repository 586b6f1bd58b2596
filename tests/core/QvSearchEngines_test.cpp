// The search engines: the description's parameters, title and history key,
// the dictionary form, and the engine list the settings object builds from
// the built-in table, the options file and the query items.

#include "QvSearchEngines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "QVSettingsFolder_fixture.h"
#include "QvAfx.h"
#include "QvStringTable.h"
#include "qv-options-common.h"
#include "support/Peer.h"
#include "zot-fileio.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

CStringW W(const char* utf8)
{
    return QvUtf8ToUnicode(utf8);
}

class SearchStrings : public testing::Test
{
protected:
    static void SetUpTestSuite() { QvInitStringTable(); }
};

// ---- parameters in an address -------------------------------------------------------

using SearchEngineDescr = SearchStrings;

TEST_F(SearchEngineDescr, SubstParameterMarkersAndEncodings)
{
    struct Case
    {
        const char16_t* address;
        bool substituted;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"https://s/?q=%query%&x=1", true, u"https://s/?q=a%20b%26c&x=1"},
        {u"https://s/?q=%query-utf8%", true, u"https://s/?q=a%20b%26c"},
        {u"https://s/?q=%query-ansi%", true, u"https://s/?q=a%20b%26c"},
        {u"https://s/?q=%query-raw%", true, u"https://s/?q=a b&c"},
        {u"https://s/?q=%query%%query%", true, u"https://s/?q=a%20b%26c%query%"}, // first only
        {u"https://s/?q=%queryX%", false, u"https://s/?q=%queryX%"},
        {u"https://s/?q=%query-%", false, u"https://s/?q=%query-%"},
        {u"https://s/?q=%query-latin%", false, u"https://s/?q=%query-latin%"},
        {u"https://s/?q=%query-UTF8%", false, u"https://s/?q=%query-UTF8%"}, // names compare exactly
        {u"https://s/?q=%query", false, u"https://s/?q=%query"},
        {u"https://s/?q=", false, u"https://s/?q="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.address)));
        CStringW address = c.address;
        EXPECT_EQ(CSearchEngineDescr::SubstParameter(address, u"%query", u"a b&c"), c.substituted);
        EXPECT_EQ(address, CStringW(c.result));
    }
}

TEST_F(SearchEngineDescr, SubstParameterEncodesLikePythonPercentEncoding)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::vector<std::string> samples = {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "caf\xC3\xA9 & cr\xC3\xA8me/?#%+", "Zz09"};
    std::vector<std::pair<std::string, std::string>> encoded;
    ASSERT_TRUE(kvtest::PercentEncodeWithPython(samples, encoded));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const char* s = samples[i].c_str();
        const auto& [utf8, cp1252] = encoded[i];
        SCOPED_TRACE(s);
        CStringW a = u"x=%query%;", b = u"x=%query-ansi%;", r = u"x=%query-raw%;";
        ASSERT_TRUE(CSearchEngineDescr::SubstParameter(a, u"%query", W(s)));
        ASSERT_TRUE(CSearchEngineDescr::SubstParameter(b, u"%query", W(s)));
        ASSERT_TRUE(CSearchEngineDescr::SubstParameter(r, u"%query", W(s)));
        EXPECT_EQ(a, u"x=" + W(utf8.c_str()) + u";");
        EXPECT_EQ(b, u"x=" + W(cp1252.c_str()) + u";");
        EXPECT_EQ(r, u"x=" + W(s) + u";");
    }
}

TEST_F(SearchEngineDescr, CombineURL)
{
    struct Case
    {
        const char16_t* query;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"https://s/find?q=%query%&n=1", u"https://s/find?q=news%2Fa%20b&n=1"},
        {u"https://s/find/", u"https://s/find/news/a b"}, // appended unencoded
        {u"https://s/find?q=", u"https://s/find?q=news/a b"},
        {u"https://s/find", u"https://s/find"},
        {u"https://s/find?q=%query-nope%", u"https://s/find?q=%query-nope%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.query)));
        CSearchEngineDescr descr(0, 0, u"T", 0, c.query, true);
        CStringW out;
        descr.CombineURL(out, u"news/a b");
        EXPECT_EQ(out, CStringW(c.result));
    }
    // The stored template is used, never the localised query text.
    CSearchEngineDescr byText(0, 0, u"T", 0, CStringW(), true);
    byText.m_nQueryIds = QV_IDS_QUERY_PHRASE;
    EXPECT_EQ(byText.GetQuery(), CStringW(u"phrase"));
    CStringW out = u"junk";
    byText.CombineURL(out, u"x");
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(SearchEngineDescr, TitlesAndHistoryKeys)
{
    const CSearchEngineDescrArray& table = QvGetBuiltinSearchEngineTable();
    CSearchEngineDescr google;
    for (size_t i = 0; i < table.GetCount(); ++i)
        if (table[i].m_nId == 2001)
            google = table[i];
    EXPECT_EQ(google.GetTitle(), CStringW(u"Search '%query%' in Google"));
    EXPECT_EQ(google.GetExpandedTitle(u"news"), CStringW(u"Search 'news' in Google"));
    EXPECT_EQ(google.GetId(), CStringW(u"#2001"));
    EXPECT_EQ(table[0].GetTitle(), CStringW(u"Search '%query%' in Kelvanor Names"));

    CSearchEngineDescr user(0, 0, u"Look up %query% here", 0, u"https://u/?%query%", true);
    EXPECT_EQ(user.GetTitle(), CStringW(u"Look up %query% here"));
    EXPECT_EQ(user.GetId(), CStringW(u"Look up %query% here"));

    CSearchEngineDescr card(QV_SEARCH_ENGINE_CARD, QV_IDS_SEARCH_IN, CStringW(), 0, u"https://c/?q=", true);
    card.m_sFileName = u"Shops/Books";
    EXPECT_EQ(card.GetTitle(), CStringW(u"Search '%query%' in Books"));
    EXPECT_EQ(card.GetId(), CStringW(u"Shops/Books"));
    card.m_nTitleIds = 0;
    card.m_sTitle = u"Find %query% in %1 (%1)";
    EXPECT_EQ(card.GetTitle(), CStringW(u"Find %query% in Books (Books)"));

    struct IdsCase
    {
        const char16_t* title;
        const char16_t* query;
        int32_t titleIds;
        int32_t phraseIds;
    };
    const IdsCase ids[] = {
        {u"", u".com", QV_IDS_URL_COMPLETE_GOTO, QV_IDS_URL_COMPLETE_PHRASE},
        {u"Dot", u".com", 0, QV_IDS_URL_COMPLETE_PHRASE},
        {u"", u"https://x/?q=", QV_IDS_SEARCH_IN, QV_IDS_QUERY_PHRASE},
        {u"Web", u"https://x/?q=", 0, QV_IDS_QUERY_PHRASE},
    };
    for (const IdsCase& c : ids) {
        CSearchEngineDescr d(0, 77, 77, c.title, 0, c.query, true);
        d.SetDefaultIDS();
        EXPECT_EQ(d.m_nTitleIds, c.titleIds) << testing::PrintToString(CStringW(c.query));
        EXPECT_EQ(d.m_nPhraseIds, c.phraseIds);
    }
}

TEST_F(SearchEngineDescr, DictionaryRoundTrip)
{
    CSearchEngineDescr card(QV_SEARCH_ENGINE_CARD, 0, QV_IDS_URL_COMPLETE_PHRASE, u"Go %1", 17, u".com", true);
    card.m_sFileName = u"Web/Dot com";
    const QvDictionary dict = SerializeSearchEngineDescr(card);
    EXPECT_EQ(dict.size(), 7u);
    EXPECT_EQ(std::get<int64_t>(dict.at("id")), 1005);
    EXPECT_EQ(std::get<int64_t>(dict.at("phrase_id")), QV_IDS_URL_COMPLETE_PHRASE);
    EXPECT_EQ(std::get<int64_t>(dict.at("vk")), 17);
    EXPECT_EQ(std::get<bool>(dict.at("enable")), true);
    EXPECT_EQ(std::get<CStringW>(dict.at("title")), CStringW(u"Go Dot com"));

    CSearchEngineDescr back;
    ASSERT_TRUE(SerializeSearchEngineDescr(back, dict));
    EXPECT_EQ(back.m_nId, 1005);
    EXPECT_EQ(back.m_nTitleIds, -1);
    EXPECT_EQ(back.m_nPhraseIds, QV_IDS_URL_COMPLETE_PHRASE);
    EXPECT_EQ(back.m_nHotKey, 17);
    EXPECT_TRUE(back.m_bEnabled);
    EXPECT_EQ(back.m_sQuery, CStringW(u".com"));
    EXPECT_EQ(back.m_sFileName, CStringW(u"Web/Dot com"));

    // Missing keys, nulls and values of the wrong kind read as 0, false, empty.
    QvDictionary odd{{"id", QvNull{}}, {"vk", CStringW(u"6")}, {"enable", int64_t(2)}, {"query", int64_t(5)}};
    ASSERT_TRUE(SerializeSearchEngineDescr(back, odd));
    EXPECT_EQ(back.m_nId, 0);
    EXPECT_EQ(back.m_nHotKey, 0);
    EXPECT_TRUE(back.m_bEnabled);
    EXPECT_TRUE(back.m_sQuery.IsEmpty());
    EXPECT_TRUE(back.m_sFileName.IsEmpty());
}

TEST(QvLoadedPlugins, ExecutableThenSharedObjects)
{
    const CStringW text = QvGetLoadedPlugins();
    ZOT::CZotArray<CStringW> lines;
    QvSplitString(text, 0, lines, u'\n', false);
    ASSERT_GE(lines.GetCount(), 2u);
    EXPECT_EQ(lines[0], QvUtf8ToUnicode(std::filesystem::read_symlink("/proc/self/exe").string().c_str()));
    bool libc = false;
    for (size_t i = 1; i < lines.GetCount(); ++i) {
        EXPECT_FALSE(lines[i].IsEmpty());
        libc = libc || lines[i].Find(u"libc.so") >= 0;
    }
    EXPECT_TRUE(libc);
}

// ---- the engine list --------------------------------------------------------------

struct EngineRow
{
    int32_t id;
    bool enabled;
    int32_t hotKey;
    const char16_t* text; // title of a user engine, file name of a card; null: not checked
};

class SearchEngineList : public kvtest::QVSettingsFolderTest
{
protected:
    static void SetUpTestSuite() { QvInitStringTable(); }
    void SetUp() override
    {
        g_sLangCode.Set(CStringW());
        QVSettingsFolderTest::SetUp();
    }
    void TearDown() override
    {
        g_sLangCode.Set(CStringW());
        g_Settings.SetAffIDAndUserID(CStringW(), CStringW());
        QVSettingsFolderTest::TearDown();
    }

    /** The section written by the options-file writer, as "options.qvo". */
    void WriteOptions(const std::vector<std::pair<std::string, std::string>>& values)
    {
        CQvDataOptions options;
        for (const auto& [key, value] : values)
            ASSERT_TRUE(options.SetValue("SEARCH ENGINES", key.c_str(), CStringA(value.c_str(), int(value.size()))));
        CStringA data;
        CQvDataOptions::MakeOptionsFile(options, data);
        WriteFile(u"options.qvo", data);
    }
    void WriteFile(const CStringW& name, const CStringA& data)
    {
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(XwWriteFileAtomic(ZotConcatFilePath(m_folder, name),
                                      data.GetString(), size_t(data.GetLength()), ZOT_NEW_FILE_MODE, err,
                                      errText))
            << testing::PrintToString(errText);
    }
    /** A query item of the data folder. */
    void WriteQuery(const CStringW& path, const CStringW& prompt, const CStringW& address)
    {
        CPasscard item;
        item.m_sPrompt = prompt;
        item.m_sGotoURL = address;
        item.m_sMatchURL = address;
        CStringW err;
        ASSERT_TRUE(item.StorePasscard(ZotConcatFilePath(m_folder, path + u".qvq"), 0, err))
            << testing::PrintToString(err);
    }
    CSearchEngineDescrArray Rebuild()
    {
        Refresh();
        EXPECT_TRUE(g_Settings.IsSearchEnginesReady());
        CSearchEngineDescrArray engines;
        g_Settings.GetSearchEngines(engines);
        return engines;
    }
    static void ExpectList(const CSearchEngineDescrArray& list, const std::vector<EngineRow>& rows)
    {
        ASSERT_EQ(list.GetCount(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i].m_nId, rows[i].id);
            EXPECT_EQ(list[i].m_bEnabled, rows[i].enabled);
            EXPECT_EQ(list[i].m_nHotKey, rows[i].hotKey);
            if (rows[i].text) {
                EXPECT_EQ(list[i].IsSearchCard() ? list[i].m_sFileName : list[i].m_sTitle, CStringW(rows[i].text));
            }
        }
    }
};

const std::vector<EngineRow> kBuiltins = {{1000, true, 0, nullptr},  {2000, true, 3, nullptr},
                                          {2001, false, 6, nullptr}, {1001, true, 7, nullptr},
                                          {2004, false, 0, nullptr}, {2006, true, 9, nullptr},
                                          {2007, false, 0, nullptr}};

TEST_F(SearchEngineList, BuiltinsByLanguageAndPartner)
{
    ExpectList(Rebuild(), kBuiltins); // no options file at all

    g_sLangCode.Set(u"ru");
    std::vector<EngineRow> russian = kBuiltins;
    russian.insert(russian.begin() + 1, {2018, true, 0, u"Yandex"});
    ExpectList(Rebuild(), russian);

    // The partner edition offers the built-in web engines disabled.
    g_sLangCode.Set(CStringW());
    g_Settings.SetAffIDAndUserID(kQvSearchPartnerCode, CStringW());
    CSearchEngineDescrArray partner = Rebuild();
    for (size_t i = 0; i < partner.GetCount(); ++i)
        EXPECT_EQ(partner[i].m_bEnabled, partner[i].m_nId < 2000 && partner[i].m_nId != 0) << partner[i].m_nId;

    // Every built-in web address is https and carries the query marker once.
    const CSearchEngineDescrArray& table = QvGetBuiltinSearchEngineTable();
    for (size_t i = 0; i < table.GetCount(); ++i) {
        if (table[i].m_nId < 2000)
            continue;
        EXPECT_EQ(table[i].m_sQuery.Find(u"https://"), 0);
        EXPECT_NE(table[i].m_sQuery.Find(u"%query%"), -1);
    }
}

TEST_F(SearchEngineList, VersionedRecords)
{
    struct Case
    {
        const char* name;
        bool russian;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<EngineRow> expected;
    };
    const std::vector<Case> cases = {
        {"version 4 reads nothing", false, {{"Ver", "4"}, {"Count", "1"}, {"0", "0\\n0\\n0\\n2000"}}, kBuiltins},
        {"one placed built-in keeps the table order",
         true,
         {{"Ver", "1"}, {"Count", "1"}, {"0", "1\\n3\\n0\\n2000"}},
         {{1000, true, 0, nullptr},
          {2018, true, 0, nullptr},
          {2000, true, 3, nullptr},
          {2001, false, 6, nullptr},
          {1001, true, 7, nullptr},
          {2004, false, 0, nullptr},
          {2006, true, 9, nullptr},
          {2007, false, 0, nullptr}}},
        {"unplaced built-ins go before their successor",
         false,
         {{"Ver", "1"}, {"Count", "2"}, {"0", "0\\n0\\n0\\n2006"}, {"1", "1\\n2\\n0\\n2000"}},
         {{2001, false, 6, nullptr},
          {1001, true, 7, nullptr},
          {2004, false, 0, nullptr},
          {2006, false, 0, nullptr},
          {1000, true, 0, nullptr},
          {2000, true, 2, nullptr},
          {2007, false, 0, nullptr}}},
        {"version 2 seven fields: the fifth is dropped",
         false,
         {{"Ver", "2"}, {"Count", "1"}, {"0", "1\\n0\\n1\\n0\\nextra\\nMy engine\\nhttps://my/?q="}},
         [] {
             std::vector<EngineRow> r = {{0, true, 0, u"My engine"}};
             r.insert(r.end(), kBuiltins.begin(), kBuiltins.end());
             return r;
         }()},
        {"names search keeps hot key 0; duplicate and invalid hot keys",
         false,
         {{"Ver", "1"},
          {"Count", "4"},
          {"0", "1\\n6\\n0\\n1000"},
          {"1", "1\\n5\\n1\\n0\\nFive\\nhttps://five/?q="},
          {"2", "1\\n9\\n1\\n0\\nNine\\nhttps://nine/?q="},
          {"3", "1\\n18\\n0\\n1000"}}, // a second record for a placed built-in
         {{1000, true, 0, nullptr},
          {0, true, 0, u"Five"},
          {0, true, 9, u"Nine"},
          {2000, true, 3, nullptr},
          {2001, false, 6, nullptr},
          {1001, true, 7, nullptr},
          {2004, false, 0, nullptr},
          {2006, true, 0, nullptr}, // loses 9 to the earlier user engine
          {2007, false, 0, nullptr}}},
        {"bad records are skipped, the rest read",
         false,
         {{"Ver", " 3 "},
          {"Count", "5"},
          {"0", "1\\n0\\n0\\n2000"},            // version 3 needs 5, 7 or 8 fields
          {"1", "x\\n0\\n0\\n0\\n-\\nA\\nhttps://a/"}, // not a number
          {"2", "1\\n0\\n0\\n4242\\n-"},           // unknown built-in
          {"3", "1\\n0\\n1\\n0\\n-\\nB\\nhttps://b/\\nignored"},
          {"4", "1\\n0\\n1\\n0\\n-\\nBad \xC3\\nhttps://c/"}}, // not UTF-8
         [] {
             std::vector<EngineRow> r = {{0, true, 0, u"B"}};
             r.insert(r.end(), kBuiltins.begin(), kBuiltins.end());
             return r;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_sLangCode.Set(c.russian ? u"ru" : u"");
        WriteOptions(c.values);
        ExpectList(Rebuild(), c.expected);
    }
}

TEST_F(SearchEngineList, UserEngineTextIsUtf8AndRunsWithTheQuery)
{
    WriteOptions({{"Ver", "2"},
                  {"Count", "1"},
                  {"0", "1\\n0\\n1\\n0\\n-\\nSuche in M\xC3\xBCnchen\\nhttps://m/\\?q=%query%"}});
    const CSearchEngineDescrArray list = Rebuild();
    ASSERT_GE(list.GetCount(), 1u);
    EXPECT_EQ(list[0].m_sTitle, W("Suche in M\xC3\xBCnchen"));
    EXPECT_EQ(list[0].m_sQuery, CStringW(u"https://m/?q=%query%")); // "\?" stands for "?"
    CStringW out;
    list[0].CombineURL(out, W("\xC3\xBC"));
    EXPECT_EQ(out, CStringW(u"https://m/?q=%C3%BC"));
}

TEST_F(SearchEngineList, LegacyRecords)
{
    WriteOptions({{"Count", "4"},
                  {"0", "1\\nGOOGLE\\n0\\nhttps://g/\\n?q="},          // an old built-in, any case
                  {"1", "1\\nMine\\n6\\nhttps://mine/\\n?q=%query%"}, // takes hot key 6 from Google
                  {"2", "0\\nDot\\n0\\n.c\\nom"},
                  {"3", "1\\n\\n0\\na\\nb"}}); // no name
    std::vector<EngineRow> expected = kBuiltins;
    expected[2].hotKey = 0;
    expected.push_back({0, true, 6, u"Mine"});
    expected.push_back({0, false, 0, u"Dot"});
    const CSearchEngineDescrArray list = Rebuild();
    ExpectList(list, expected);
    EXPECT_EQ(list[7].m_sQuery, CStringW(u"https://mine/?q=%query%"));
    EXPECT_EQ(list[8].m_sQuery, CStringW(u".com"));
    EXPECT_EQ(list[8].m_nPhraseIds, QV_IDS_URL_COMPLETE_PHRASE);
}

TEST_F(SearchEngineList, HugeCountReadsOnlyThePresentRecords)
{
    // A damaged count must not make every refresh walk four billion keys.
    for (const char* ver : std::vector<const char*>{"1", nullptr}) {
        SCOPED_TRACE(ver ? "versioned" : "legacy");
        std::vector<std::pair<std::string, std::string>> values = {{"Count", "4294967295"}};
        if (ver) {
            values.push_back({"Ver", ver});
            values.push_back({"4000000000", "1\\n2\\n1\\n0\\nFar\\nhttps://far/?q="});
        } else {
            values.push_back({"4000000000", "1\\nFar\\n2\\nhttps://far/\\n?q="});
        }
        values.push_back({"007", ver ? "1\\n0\\n1\\n0\\nPadded\\nhttps://p/?q=" : "1\\nPadded\\n0\\na\\nb"});
        WriteOptions(values);
        const CSearchEngineDescrArray list = Rebuild();
        ASSERT_EQ(list.GetCount(), kBuiltins.size() + 1);
        size_t far = ver ? 0 : kBuiltins.size();
        EXPECT_EQ(list[far].m_sTitle, CStringW(u"Far"));
        EXPECT_EQ(list[far].m_nHotKey, 2);
    }
}

TEST_F(SearchEngineList, SearchCardsFollowTheQueryItems)
{
    WriteQuery(u"Books", u"Find in books", u"https://books/?q=%query%");
    ::mkdir((m_root + "/data/Web").c_str(), 0700);
    WriteQuery(u"Web/Dot com", u"www.%query%.com", u"www.%query%.com");
    WriteQuery(u"Gone", u"Gone", u"https://gone/?q=");
    WriteOptions({{"Ver", "1"},
                  {"Count", "3"},
                  {"0", "1\\n8\\n1\\n1005\\n\\nBOOKS"}, // another letter case: still the item
                  {"1", "0\\n2\\n1\\n1005\\nbooks\\n"},  // a second record for it: dropped
                  {"2", "1\\n17\\n1\\n1005\\nNothing\\n"}}); // no such item
    CSearchEngineDescrArray list = Rebuild();
    std::vector<EngineRow> expected = {{1005, true, 8, u"Books"}};
    expected.insert(expected.end(), kBuiltins.begin(), kBuiltins.end());
    expected.push_back({1005, false, 0, nullptr});
    expected.push_back({1005, false, 0, nullptr});
    ExpectList(list, expected);
    EXPECT_EQ(list[0].m_sQuery, CStringW(u"https://books/?q=%query%"));
    EXPECT_EQ(list[0].GetTitle(), CStringW(u"Find in books"));

    // The address-completion card searches by its top-level domain.
    const CSearchEngineDescr* dot = nullptr;
    for (size_t i = 0; i < list.GetCount(); ++i)
        if (list[i].m_sFileName.CompareNoCase(u"Web/Dot com") == 0)
            dot = &list[i];
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->m_sQuery, CStringW(u".com"));
    EXPECT_TRUE(dot->IsURLAutocomplete());
    EXPECT_EQ(dot->m_nPhraseIds, QV_IDS_URL_COMPLETE_PHRASE);

    // A deleted item loses its card at the next rebuild.
    ASSERT_EQ(::unlink((m_root + "/data/Gone.qvq").c_str()), 0);
    g_Settings.UpdateObjectsLists();
    EXPECT_FALSE(g_Settings.IsSearchEnginesReady());
    list.RemoveAll();
    g_Settings.GetSearchEngines(list);
    EXPECT_TRUE(g_Settings.IsSearchEnginesReady());
    for (size_t i = 0; i < list.GetCount(); ++i)
        EXPECT_NE(list[i].m_sFileName.CompareNoCase(u"Gone"), 0);
}

} // namespace
