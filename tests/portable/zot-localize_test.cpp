#include "zot-localize.h"

#include <gtest/gtest.h>

#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-log.h"
#include "zot-trace.h"
#include "zot-utf.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kvtest::AssertCapture;


void ClearTable()
{
    g_mStrings.RemoveAll();
    g_mStringIdToIndex.RemoveAll();
    g_sLanguage.Empty();
}

// Every test starts and ends with an empty table, as a process does.
class ZotLocalizeTable : public ::testing::Test
{
protected:
    void SetUp() override { ClearTable(); }
    void TearDown() override { ClearTable(); }

    static void SetCurrent(int id, const char16_t* text) { g_mStrings[id].m_sCurrent = text; }
};

const ZotStringTableText kTable[] = {
    ZOT_STRING_TABLE_CODEPAGE_PAIR, // 0
    u"Btn_Ok", u"OK",               // 1
    u"Cmd_AppFAQ", u"&FAQ",         // 2
    u"", u"10",
    u"Items", u"%1 items",          // 10
    u"Percent", u"100%%",           // 11
    u"PctOne", u"%%1",              // 12
    u"Amps", u"a&&b&c",             // 13
    u"Amp3", u"&&&",                // 14
    u"Pair", u"%1-%2",              // 15
    u"Five", u"<%1|%2|%3|%4|%5>",   // 16
    u"Twice", u"%1 and %1",         // 17
    u"Save", u"Save && Close",      // 18
    u"Inner", u"50%% & more",       // 19
    u"Outer", u"%% [%1] &x",        // 20
    u"", u"42",
    u"Answer", u"forty-two",        // 42
    u"Identity", u"who",            // 43
};

// ---- filling the table -------------------------------------------------------

TEST_F(ZotLocalizeTable, NumberingDirectivesSetTheNextNumber)
{
    const ZotStringTableText table[] = {u"", u"0", u"A", u"x", u"B", u"y", nullptr, u"100", u"C", u"z"};
    CLocalizedString::InitLocalization(table);
    struct Case { int id; const char16_t* name; const char16_t* text; };
    const Case cases[] = {{0, u"A", u"x"}, {1, u"B", u"y"}, {100, u"C", u"z"}};
    EXPECT_EQ(g_mStrings.GetCount(), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto* pair = g_mStrings.Lookup(c.id);
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->m_value.m_sId, c.name);
        EXPECT_EQ(pair->m_value.m_sEnglish, c.text);
        EXPECT_EQ(pair->m_value.m_sCurrent, c.text);
        int id = -1;
        EXPECT_TRUE(g_mStringIdToIndex.Lookup(CStringW(c.name), id));
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(ZotLocalizeTable, OddCountIgnoresTheLastPointer)
{
    const ZotStringTableText table[] = {u"A", u"x", u"B"};
    CLocalizedString::InitLocalization(table);
    EXPECT_EQ(g_mStrings.GetCount(), 1u);
    EXPECT_FALSE(CLocalizedString::IsLoadedString(1));
}

TEST_F(ZotLocalizeTable, NegativeDirectiveStopsTheFilling)
{
    AssertCapture asserts;
    const ZotStringTableText table[] = {u"A", u"x", u"", u"-1", u"B", u"y", u"", u"5", u"C", u"z"};
    CLocalizedString::InitLocalization(table);
    EXPECT_TRUE(asserts.Mentions(u"nIDS>=0"));
    EXPECT_EQ(g_mStrings.GetCount(), 1u);
    EXPECT_EQ(g_mStringIdToIndex.GetCount(), 1u);
}

TEST_F(ZotLocalizeTable, NameGivenTwiceKeepsTheLaterNumber)
{
    const ZotStringTableText table[] = {u"Dup", u"first", u"Other", u"o", u"Dup", u"second"};
    CLocalizedString::InitLocalization(table);
    CStringW text;
    EXPECT_TRUE(CLocalizedString::StringIdToLocalized(u"Dup", text));
    EXPECT_EQ(text, u"second");
    EXPECT_EQ(CLocalizedString::LookupString(0), u"first");
    EXPECT_EQ(CLocalizedString::LookupString(2), u"second");
}

TEST_F(ZotLocalizeTable, LaterCallAddsAndOverwritesWithoutClearing)
{
    const ZotStringTableText first[] = {u"A", u"x", u"B", u"y"};
    const ZotStringTableText second[] = {u"", u"1", u"B2", u"y2"};
    CLocalizedString::InitLocalization(first);
    CLocalizedString::InitLocalization(second);
    EXPECT_EQ(CLocalizedString::LookupString(0), u"x");
    EXPECT_EQ(CLocalizedString::LookupString(1), u"y2");
    CStringW text;
    EXPECT_TRUE(CLocalizedString::StringIdToLocalized(u"B2", text));
    // The old name still points at the number, which now holds the new entry.
    EXPECT_TRUE(CLocalizedString::StringIdToLocalized(u"B", text));
    EXPECT_EQ(text, u"y2");
}

TEST_F(ZotLocalizeTable, SetDefaultLanguageRestoresEnglish)
{
    AssertCapture asserts;
    CLocalizedString::SetDefaultLanguage();
    EXPECT_TRUE(asserts.Mentions(u"!g_mStrings.IsEmpty()"));

    CLocalizedString::InitLocalization(kTable);
    SetCurrent(1, u"Jawohl");
    SetCurrent(10, u"%1 Dinge");
    CLocalizedString::SetDefaultLanguage();
    EXPECT_EQ(CLocalizedString::LookupString(1), u"OK");
    EXPECT_EQ(CLocalizedString::LookupString(10), u"%1 items");
}

TEST_F(ZotLocalizeTable, MissingNumberAssertsAndGivesEmpty)
{
    CLocalizedString::InitLocalization(kTable);
    AssertCapture asserts;
    EXPECT_EQ(CLocalizedString::LookupString(7), u"");
    EXPECT_TRUE(asserts.Mentions(u"err=7, l=0: CLocalizedString::LookupString: string not loaded"));
    EXPECT_EQ(CLocalizedString(7u), u"");
    EXPECT_EQ(CLocalizedString(7u, CStringW(u"x")), u"");
    EXPECT_FALSE(CLocalizedString::IsLoadedString(7));
    EXPECT_TRUE(CLocalizedString::IsLoadedString(42));

    CStringW text(u"untouched");
    EXPECT_FALSE(CLocalizedString::StringIdToLocalized(u"Nope", text));
    EXPECT_FALSE(CLocalizedString::StringIdToLocalized(u"IDS_Btn_Ok", text));
    EXPECT_FALSE(CLocalizedString::StringIdToLocalized(u"42", text));
    EXPECT_EQ(text, u"untouched");
}

// A range of numbers copied by name: current texts as stored (marks and
// "%%" kept), holes reported and skipped.
TEST_F(ZotLocalizeTable, GetLocalizedStringsCopiesARangeByName)
{
    CLocalizedString::InitLocalization(kTable);
    SetCurrent(11, u"hundert%%");
    ZOT::CZotMap<CStringW, CStringW> texts(17);
    AssertCapture asserts;
    CLocalizedString::GetLocalizedStrings(9, 14, texts);
    EXPECT_EQ(texts.GetCount(), 4u);
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_TRUE(asserts.Mentions(u"err=9,"));
    CStringW text;
    ASSERT_TRUE(texts.Lookup(u"Percent", text));
    EXPECT_EQ(text, u"hundert%%");
    ASSERT_TRUE(texts.Lookup(u"Amps", text));
    EXPECT_EQ(text, u"a&&b&c");
    EXPECT_FALSE(texts.Lookup(u"Amp3", text)); // the end is not included

    texts.RemoveAll();
    CLocalizedString::GetLocalizedStrings(42, 42, texts);
    EXPECT_TRUE(texts.IsEmpty());
}

// ---- constructors ---------------------------------------------------------------

TEST_F(ZotLocalizeTable, ByNumberSubstitutes)
{
    CLocalizedString::InitLocalization(kTable);
    const CStringW x(u"X"), y(u"Y");
    struct Case { CStringW got; const char16_t* want; };
    const Case cases[] = {
        // Without arguments: "%1" removed, then "%%" reduced, then accelerators.
        {CLocalizedString(10u), u" items"},
        {CLocalizedString(11u), u"100%"},
        {CLocalizedString(12u), u"%"},
        {CLocalizedString(13u), u"a&bc"},
        {CLocalizedString(14u), u"&"},
        {CLocalizedString(18u), u"Save & Close"},
        {CLocalizedString(2u), u"FAQ"},
        // With arguments: "%%" reduced first; ampersands stay.
        {CLocalizedString(12u, x), u"X"},
        {CLocalizedString(17u, x), u"X and X"},
        {CLocalizedString(13u, x), u"a&&b&c"},
        {CLocalizedString(15u, CStringW(u"%2"), y), u"Y-Y"},
        {CLocalizedString(16u, x), u"<X|%2|%3|%4|%5>"},
        {CLocalizedString(16u, x, y, CStringW(u"3")), u"<X|Y|3|%4|%5>"},
        {CLocalizedString(16u, x, y, CStringW(u"3"), CStringW(u"4")), u"<X|Y|3|4|%5>"},
        {CLocalizedString(16u, x, y, CStringW(u"3"), CStringW(u"4"), CStringW(u"5")), u"<X|Y|3|4|5>"},
        // The second number's text goes in as stored.
        {CLocalizedString(20u, 19u), u"% [50%% & more] &x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.want)));
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(ZotLocalizeTable, ByNameFindsOrFallsBack)
{
    CLocalizedString::InitLocalization(kTable);
    AssertCapture asserts;
    struct Case { const char16_t* name; const char16_t* want; };
    const Case cases[] = {
        {u"IDS_Btn_Ok", u"OK"},
        {u"Btn_Ok", u"OK"},
        {u"Missing", u"english"},
        {u"42", u"forty-two"},
        {u"42abc", u"forty-two"},
        {u"0", u"english"},
        {u"IDS_42", u"english"},
        {u"Identity", u"who"},
        {u"IDS_Identity", u"who"},
        {u"ids_Btn_Ok", u"english"},
        {u"Items", u"%1 items"}, // nothing substituted
        {u"Cmd_AppFAQ", u"&FAQ"},
        {u"Percent", u"100%%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.name)));
        EXPECT_EQ(CLocalizedString(c.name, u"english"), c.want);
    }
    EXPECT_EQ(asserts.Count(), 0);

    // A leading number that the table lacks asks for it (and asserts).
    EXPECT_EQ(CLocalizedString(u"7", u"english"), u"");
    EXPECT_EQ(asserts.Count(), 1);

    EXPECT_EQ(CLocalizedString(u"PctOne", u"", CStringW(u"X")), u"X");
    EXPECT_EQ(CLocalizedString(u"Pair", u"", CStringW(u"A"), CStringW(u"B")), u"A-B");
    EXPECT_EQ(CLocalizedString(u"Nope", u"%1 of %2, 5%%", CStringW(u"A"), CStringW(u"B")), u"A of B, 5%");
}

TEST_F(ZotLocalizeTable, TextIsTakenWhenBuilt)
{
    CLocalizedString::InitLocalization(kTable);
    const CLocalizedString before(1u);
    SetCurrent(1, u"Ja");
    EXPECT_EQ(before, u"OK");
    EXPECT_EQ(CLocalizedString(1u), u"Ja");
}

// ---- code page and language ----------------------------------------------------

TEST_F(ZotLocalizeTable, CodePageAndDirection)
{
    EXPECT_EQ(CLocalizedString::GetCodePage(), 1252u); // no entry
    EXPECT_FALSE(CLocalizedString::IsRTLLanguage());

    CLocalizedString::InitLocalization(kTable);
    struct Case { const char16_t* text; unsigned page; bool rtl; };
    const Case cases[] = {
        {u"1252", 1252, false}, {u"1255", 1255, true},  {u"1256 Arabic", 1256, true}, {u"0", 1252, false},
        {u"", 1252, false},     {u" 1255", 1252, false}, {u"1254", 1254, false},       {u"1251x", 1251, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        SetCurrent(0, c.text);
        EXPECT_EQ(CLocalizedString::GetCodePage(), c.page);
        EXPECT_EQ(CLocalizedString::IsRTLLanguage(), c.rtl);
    }
}

TEST_F(ZotLocalizeTable, LanguageAndCode)
{
    struct Case { const char16_t* language; const char16_t* code; };
    const Case cases[] = {
        {u"DE-German", u"de"}, {u"en-english", u"en"}, {u"de", u""}, {u"deu-x", u""}, {u"de-", u""}, {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.language)));
        g_sLanguage = c.language;
        EXPECT_EQ(CLocalizedString::GetLanguage(false), c.language);
        EXPECT_EQ(CLocalizedString::GetLanguage(true), c.code);
        EXPECT_EQ(CLocalizedString::GetLangCode(), c.code);
    }
}

// ---- escapes and single lines ------------------------------------------------

TEST(ZotLocalizeEscapes, UnescapeAndEscape)
{
    struct Case { const char16_t* in; const char16_t* out; };
    const Case unescaped[] = {
        {u"a\\tb", u"a\tb"},   {u"a\\\\b", u"a\\b"},     {u"a\\qb", u"aqb"},  {u"\\n\\r\\b", u"\n\r\b"},
        {u"say \\\"hi\\\"", u"say \"hi\""}, {u"plain", u"plain"}, {u"", u""}, {u"end\\", u"end\\"},
    };
    for (const auto& c : unescaped) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.in)));
        CStringW text(c.in);
        CLocalizedString::Unescape(text);
        EXPECT_EQ(text, c.out);
    }

    const CStringW raw(u"back\\slash \"quoted\"\r\nnext\tcol");
    const CStringW escaped = CLocalizedString::GetEscaped(raw);
    EXPECT_EQ(escaped, u"back\\\\slash \\\"quoted\\\"\\r\\nnext\\tcol");
    CStringW back(escaped);
    CLocalizedString::Unescape(back);
    EXPECT_EQ(back, raw);
}

TEST(ZotLocalizeLines, SplitsKeyAndValue)
{
    struct Case {
        const char* line;
        bool ok;
        bool skip;
        const char* key;
        const char* value;
        const char16_t* message; // expected in the error text when the line is bad
    };
    const Case cases[] = {
        {"Btn_Ok \"OK\"", true, false, "Btn_Ok", "OK", nullptr},
        {"  12\t\"twelve\"  \t", true, false, "12", "twelve", nullptr},
        {"Key \"say \"hi\" now\"", true, false, "Key", "say \"hi\" now", nullptr},
        {"Key \"\"", true, false, "Key", "", nullptr},
        {"Key \"", true, false, "Key", "", nullptr},
        {"Key\"a\\\"b\"", true, false, "Key", "a\\\"b", nullptr},
        {"", true, true, "", "", nullptr},
        {"   \t", true, true, "", "", nullptr},
        {"# comment \"x\"", true, true, "", "", nullptr},
        {"*star", true, true, "", "", nullptr},
        {"  # word", false, false, "", "", u"f.qvi(7): error: Parse string table error - There is no String Index "
                                           u"or quoted Translated String\n"},
        {"\"no key\"", false, false, "", "", u"There is no String Index"},
        {"Key \"open", false, false, "", "", u"f.qvi(7): error: Parse string table error - Bad string: \"open\n"},
        {"Key \"tab\there", false, false, "", "", u"Bad string: \"tab\\there\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CStringA line(c.line), key, value;
        CStringW err(u"before;");
        bool skip = true;
        const bool ok = CLocalizedString::ZotParseQvsLine(line, u"f.qvi", 7, skip, key, value, err);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(skip, c.skip);
            EXPECT_EQ(err, u"before;");
            if (!c.skip) {
                EXPECT_EQ(key, c.key);
                EXPECT_EQ(value, c.value);
            }
        }
        else {
            EXPECT_EQ(err.Left(7), u"before;");
            EXPECT_GE(err.Find(c.message), 0) << kvtest::Printable(err);
        }
    }
}

// ---- language files ------------------------------------------------------------------

const ZotStringTableText kFileTable[] = {
    ZOT_STRING_TABLE_CODEPAGE_PAIR,             // 0
    u"Btn_Ok", u"OK",                           // 1
    u"Cmd_AppFAQ", u"&FAQ",                     // 2
    u"Greeting", u"Hello",                      // 3
    u"Farewell", u"Goodbye",                    // 4
    u"Same", u"Same",                           // 5
    u"Untranslated", u"Say \"x\"\tnow\\",       // 6
    u"Bad", u"Bad",                             // 7
    u"INSTALLER_Title", u"Setup",               // 8
    u"Inner", u"inner",                         // 9
    u"", u"12",
    u"Twelve", u"twelve",                       // 12
};

CStringW W(const std::string& utf8)
{
    return QvUtf8ToUnicode(utf8.c_str());
}

// A table filled from kFileTable, a scratch folder, and the library's log
// written into that folder so that the logged lines can be checked.
class ZotLocalizeFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearTable();
        CLocalizedString::InitLocalization(kFileTable);
        char pattern[] = "/tmp/kv-localize-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        g_lf.SetLogFolder(W(m_root));
        g_lf.SetLogName(u"library.log");
    }
    void TearDown() override
    {
        g_lf.SetLogName(u"");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        ClearTable();
    }

    static CStringW Fixture(const char* name) { return W(kvtest::DataDir() + "/localize/" + name); }
    static CStringW FixtureDir() { return W(kvtest::DataDir() + "/localize"); }
    CStringW Scratch(const std::string& name) const { return W(m_root + "/" + name); }
    void WriteFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(m_root + "/" + name, std::ios::binary) << content;
    }

    // Everything logged so far.
    CStringW Log() const
    {
        std::ifstream in(m_root + "/library.log", std::ios::binary);
        return W(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    bool Logged(const CStringW& text) const { return Log().Find(text) >= 0; }
    int LogLines() const
    {
        const CStringW log = Log();
        int n = 0;
        for (int i = 0; i < log.GetLength(); ++i)
            n += log[i] == u'\n';
        return n;
    }

    static CStringW Text(int id) { return CLocalizedString::LookupString(id); }

    std::string m_root;
};

TEST_F(ZotLocalizeFiles, LanguageFileTranslatesAndLogsBadLines)
{
    const CStringW path = Fixture("de-german.qvi");
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(path, false, u"1.0", err)) << kvtest::Printable(err);
    EXPECT_EQ(err, u"");

    struct Case { int id; const char16_t* text; };
    const Case cases[] = {
        {0, u"1252"},
        {1, u"OK"},
        {2, u"&FAQ"},
        {3, u"Hallo \"Welt\"\tja"},         // escapes resolved
        {4, u"Auf Wiedersehen"},            // trailing blanks dropped
        {5, u"Same"},
        {6, u"Say \"x\"\tnow\\"},           // not in the file: English
        {7, u"Bad"},                        // not UTF-8: skipped
        {8, u"Einrichtung"},                // an ordinary name in a .qvi
        {9, u"ein \"inneres\" Wort"},       // inner quotes kept
        {12, u"zw\u00F6lf"},                // by number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Text(c.id), c.text);
    }

    const struct { const char16_t* head; int line; const char16_t* tail; } logged[] = {
        {u"Invalid chars in file '", 10, u": 'Bad' &#255;&#254;\n"},
        {u"Unknown string ID '12abc' in file '", 14, u"\n"},
        {u"Wrong translated string index '99999999999' in file '", 15, u"\n"},
        {u"Unknown string ID 'Nobody' in file '", 16, u"\n"},
    };
    for (const auto& l : logged) {
        CStringW line;
        line.Format(u"%s%s' at line %d%s", l.head, path.GetString(), l.line, l.tail);
        EXPECT_TRUE(Logged(line)) << kvtest::Printable(line) << "\nlog:\n" << kvtest::Printable(Log());
    }
    EXPECT_EQ(LogLines(), 4); // no report without the flag
}

TEST_F(ZotLocalizeFiles, ReportListsSameAndUntranslatedEntries)
{
    const CStringW path = Fixture("de-german.qvi");
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(path, true, u"", err));
    const CStringW log = Log();

    const int same = log.Find(u"These strings in file '" + path + u"' are the same as their English originals:\n");
    const int missing = log.Find(u"These strings are not translated in file '" + path + u"':\n");
    ASSERT_GE(same, 0) << kvtest::Printable(log);
    ASSERT_GT(missing, same);
    const CStringW sameReport = log.Mid(same, missing - same);
    const CStringW missingReport = log.Mid(missing);

    EXPECT_GE(sameReport.Find(u"\nSame\t\t\t\"Same\"\n"), 0);
    // The entries that are the same in most languages are not reported.
    for (const char16_t* quiet : {u"Btn_Ok", u"Cmd_AppFAQ", u"QVS_CODEPAGE"})
        EXPECT_LT(log.Find(quiet), 0) << kvtest::Printable(CStringW(quiet));

    EXPECT_GE(missingReport.Find(u"\nUntranslated\t\t\t\"Say \\\"x\\\"\\tnow\\\\\"\n"), 0)
        << kvtest::Printable(missingReport);
    EXPECT_GE(missingReport.Find(u"\nBad\t\t\t\"Bad\"\n"), 0);
    EXPECT_LT(missingReport.Find(u"Greeting"), 0);
}

TEST_F(ZotLocalizeFiles, OverridesApplyInOrderAndNeverAccumulate)
{
    const CStringW dir = FixtureDir();
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(u"de-german", dir, false, u"", true, err))
        << kvtest::Printable(err);
    EXPECT_EQ(Text(1), u"Okay");                   // English override
    EXPECT_EQ(Text(4), u"Tsch\u00FCss");           // the language's override comes last
    EXPECT_EQ(Text(3), u"Hallo \"Welt\"\tja");     // an override equal to English undoes nothing
    EXPECT_EQ(Text(12), u"zw\u00F6lf");
    EXPECT_EQ(Text(6), u"Say \"x\"\tnow\\");       // an override leaves unnamed entries alone

    // Without overrides only the language file counts.
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(u"de-german.qvi", dir, false, u"", false, err));
    EXPECT_EQ(Text(1), u"OK");
    EXPECT_EQ(Text(4), u"Auf Wiedersehen");

    // English: no language file is read (its file says "NOT READ"), only the
    // English override; the German texts are gone.
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(u"EN-English", dir, false, u"", true, err));
    EXPECT_EQ(Text(3), u"Hello");
    EXPECT_EQ(Text(1), u"Okay");
    EXPECT_EQ(Text(4), u"Bye");
    EXPECT_EQ(Text(12), u"twelve");
    EXPECT_EQ(err, u"");

    ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(u"en-english", dir, false, u"", false, err));
    EXPECT_EQ(Text(1), u"OK");
    EXPECT_EQ(Text(4), u"Goodbye");
}

TEST_F(ZotLocalizeFiles, StringSourceFileFollowsItsCodePage)
{
    KV_REQUIRE_PEER(python, "python3");
    const CStringW path = Fixture("ru-russian.qvs");
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(path, false, u"", err)) << kvtest::Printable(err);

    std::string farewell;
    ASSERT_EQ(kvtest::RunPython("import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('cp1251')"
                                ".encode('utf-8'))",
                                "\xC4\xEE \xF1\xE2\xE8\xE4\xE0\xED\xE8\xFF", farewell),
              0);
    EXPECT_EQ(Text(4), W(farewell));
    EXPECT_EQ(Text(3), u"Hello");        // before the code page: not converted
    EXPECT_EQ(Text(5), u"");             // an empty value needs no code page
    EXPECT_EQ(Text(8), u"Setup");        // INSTALLER_ names are skipped
    EXPECT_EQ(Text(0), u"1251");         // the code page line translates entry 0
    EXPECT_EQ(CLocalizedString::GetCodePage(), 1251u);

    const struct { const char16_t* head; int line; } logged[] = {
        {u"Invalid chars in file '%s' at line %d: 'Greeting' &#207;&#240;&#232;&#226;&#229;&#242;\n", 3},
        {u"Ignoring QVI_INDEX found in file '%s' at line %d\n", 9},
        {u"Wrong translated string index '12' in file '%s' at line %d\n", 10},
        {u"Wrong translated string index 'Nobody' in file '%s' at line %d\n", 11},
    };
    for (const auto& l : logged) {
        CStringW line;
        line.Format(l.head, path.GetString(), l.line);
        EXPECT_TRUE(Logged(line)) << kvtest::Printable(line) << "\nlog:\n" << kvtest::Printable(Log());
    }
    EXPECT_EQ(LogLines(), 4);
}

TEST_F(ZotLocalizeFiles, ByteOrderMarkMakesAnyLineUtf8)
{
    const CStringW path = Fixture("he-hebrew.qvs");
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(path, false, u"", err)) << kvtest::Printable(err);
    EXPECT_EQ(Text(4), u"Goodbye"); // the first line came before any code page
    EXPECT_EQ(Text(3), u"\u05E9\u05DC\u05D5\u05DD");
    EXPECT_EQ(Text(5), u"\\\u05D0q"); // unescaped after the conversion
    CStringW line;
    line.Format(u"Invalid chars in file '%s' at line 1: 'Farewell' &#215;&#145;\n", path.GetString());
    EXPECT_TRUE(Logged(line)) << kvtest::Printable(Log());
}

TEST_F(ZotLocalizeFiles, BadFilesFailAndLeaveTheTable)
{
    struct Case {
        const char* name;
        const char* content; // null: no file
        const char16_t* message; // %s is the path
        bool exact;              // the whole error text, or a part of it
    };
    const Case cases[] = {
        {"strings.txt", "Btn_Ok \"Ja\"\n", u"Unknown extension of the file with translated strings: %s\n", true},
        {"missing.txt", nullptr, u"Unknown extension of the file with translated strings: %s\n", true},
        {"empty.qvi", "", u"No lines were read from file: %s\n", true},
        {"missing.qvi", nullptr, u"Can not open file with translated strings: %s: Cannot open file '%s' for read: ",
         false},
        {"hash.qvi", "Btn_Ok \"Ja\"\n  # word\n",
         u"Bad localization file: %s: %s(2): error: Parse string table error - There is no String Index or quoted "
         u"Translated String\n",
         true},
        {"open.custom", "Btn_Ok \"Ja\"\nGreeting \"Hallo\n",
         u"Bad localization file: %s: %s(2): error: Parse string table error - Bad string: \"Hallo\n", true},
        {"nokey.qvi", "\"Ja\"\n", u"%s(1): error: Parse string table error - There is no String Index", false},
        {"cp0.qvs", "Btn_Ok \"\"\nQVS_CODEPAGE \"0\"\n", u"%s(2): error: wrong QVS_CODEPAGE statement: QVS_CODEPAGE 0\n",
         true},
        {"cpx.qvs", "# c\nQVS_CODEPAGE \"abc\"\n", u"%s(2): error: wrong QVS_CODEPAGE statement: QVS_CODEPAGE abc\n",
         true},
        {"ver.qvs", "QVS_CODEPAGE \"65001\"\nQVI_VERSION \"3\"\n",
         u"%s(2): error: QVI_VERSION is allowed only in .qvi files: QVI_VERSION 3\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content)
            WriteFile(c.name, c.content);
        const CStringW path = Scratch(c.name);
        CStringW want;
        want.Format(c.message, path.GetString(), path.GetString());
        CStringW err;
        EXPECT_FALSE(CLocalizedString::LoadLocalizedStringsFromFile(path, true, u"", err));
        if (c.exact)
            EXPECT_EQ(err, want);
        else
            EXPECT_GE(err.Find(want), 0) << kvtest::Printable(err);
        EXPECT_EQ(Text(1), u"OK");
        EXPECT_EQ(Text(3), u"Hello");
    }
    EXPECT_EQ(Log(), u""); // nothing is merged, so nothing is reported

    // A folder opens but cannot be read.
    ASSERT_EQ(::mkdir((m_root + "/folder.qvi").c_str(), 0700), 0);
    CStringW err;
    EXPECT_FALSE(CLocalizedString::LoadLocalizedStringsFromFile(Scratch("folder.qvi"), false, u"", err));
    EXPECT_EQ(err.Find(u"Can not read localization file: " + Scratch("folder.qvi") + u": "), 0)
        << kvtest::Printable(err);
}

TEST_F(ZotLocalizeFiles, FailingFileStopsTheLoadWhereItIs)
{
    WriteFile("xx-test.qvi", "Greeting \"Hallo\"\n");
    WriteFile("xx-test.qvi.custom", "Farewell \"Tschau\"\nbroken\n");
    CStringW err(u"earlier;");
    EXPECT_FALSE(CLocalizedString::LoadLocalizedStrings(u"xx-test", W(m_root), false, u"", true, err));
    EXPECT_EQ(err.Find(u"Bad localization file: " + Scratch("xx-test.qvi.custom") + u": earlier;"), 0)
        << kvtest::Printable(err);
    EXPECT_EQ(Text(3), u"Hallo");     // the language file was merged
    EXPECT_EQ(Text(4), u"Goodbye");   // the failing override was not

    // A failing language file leaves English.
    err.Empty();
    EXPECT_FALSE(CLocalizedString::LoadLocalizedStrings(u"zz-none", W(m_root), false, u"", true, err));
    EXPECT_EQ(err.Find(u"Can not open file with translated strings: " + Scratch("zz-none.qvi")), 0);
    EXPECT_EQ(Text(3), u"Hello");
}

TEST_F(ZotLocalizeFiles, KeysAndDirectivesByFileKind)
{
    // In a language file the code-page name is an ordinary entry, and the
    // last line for a number wins.
    WriteFile("a.qvi", "QVS_CODEPAGE \"0\"\n1 \"Eins\"\nBtn_Ok \"Zwei\"\n0012 \"zwoelf\"\n2147483648 \"x\"\n");
    CStringW err;
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(Scratch("a.qvi"), false, u"", err))
        << kvtest::Printable(err);
    EXPECT_EQ(Text(0), u"0");
    EXPECT_EQ(CLocalizedString::GetCodePage(), 1252u);
    EXPECT_EQ(Text(1), u"Zwei");
    EXPECT_EQ(Text(12), u"zwoelf");
    EXPECT_TRUE(Logged(u"Wrong translated string index '2147483648' in file '" + Scratch("a.qvi") + u"' at line 5\n"));

    // Comments only: every entry goes back to English and is reported.
    WriteFile("b.qvi", "# nothing\n\n*\n");
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(Scratch("b.qvi"), true, u"", err));
    EXPECT_EQ(Text(1), u"OK");
    EXPECT_EQ(Text(12), u"twelve");
    const CStringW log = Log();
    const int report = log.Find(u"These strings are not translated in file '" + Scratch("b.qvi") + u"':\n");
    ASSERT_GE(report, 0) << kvtest::Printable(log);
    int lines = 0;
    for (int i = report; i < log.GetLength(); ++i)
        lines += log[i] == u'\n';
    EXPECT_EQ(lines, 1 + int(g_mStrings.GetCount()));

    // A string source file with a Hebrew code page makes the language right to left.
    WriteFile("c.qvs", "QVS_CODEPAGE \"1255\"\nGreeting \"\xF9\xEC\xE5\xED\"\n");
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStringsFromFile(Scratch("c.qvs"), false, u"", err))
        << kvtest::Printable(err);
    EXPECT_EQ(Text(3), u"\u05E9\u05DC\u05D5\u05DD");
    EXPECT_TRUE(CLocalizedString::IsRTLLanguage());
}

} // namespace
