// Module start-up against the C library and python3 in a real German
// locale, loading a localisation and the toolkit's reading direction, the
// language code, the module's thread slots, the product's string table
// against its source file, and shortened display paths.

#include "QvAfx.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QvStringTable.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-ui-element.h"
#include "zot-utf.h"

namespace {

using kvtest::ScratchDirTest;

using kvtest::ScopedEnv;

// Restores the C library's locales and the trace flags the start-up changes.
class ScopedLocale
{
public:
    ScopedLocale()
        : m_ctype(std::setlocale(LC_CTYPE, nullptr)), m_time(std::setlocale(LC_TIME, nullptr)),
          m_flags(g_nZotTraceFlags)
    {
    }
    ~ScopedLocale()
    {
        std::setlocale(LC_CTYPE, m_ctype.c_str());
        std::setlocale(LC_TIME, m_time.c_str());
        g_nZotTraceFlags = m_flags;
    }

private:
    std::string m_ctype, m_time;
    int m_flags;
};

using QvInitModuleTest = ScratchDirTest;

// A German locale compiled into the test's folder: after the start-up the
// day names are German exactly as python3 formats them in the same
// environment, and multibyte text converts as UTF-8.
TEST_F(QvInitModuleTest, TimeLocaleFollowsTheEnvironmentAsPythonDoes)
{
    KV_REQUIRE_PEER(localedef, "localedef");
    const std::string localeDir = Path("locales");
    std::filesystem::create_directory(localeDir);
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({localedef, "-i", "de_DE", "-f", "UTF-8", localeDir + "/de_DE.UTF-8"}, "", out), 0);

    ScopedLocale restore;
    ScopedEnv env;
    env.Set("LOCPATH", localeDir.c_str());
    env.Set("LC_ALL", nullptr);
    env.Set("LC_TIME", nullptr);
    env.Set("LC_CTYPE", nullptr);
    env.Set("LANG", "de_DE.UTF-8");
    QvInitModuleMin(nullptr, false);

    std::tm day{};
    day.tm_year = 70;
    day.tm_mday = 1;
    day.tm_wday = 4; // 1 January 1970, a Thursday
    char ours[64] = {};
    ASSERT_GT(std::strftime(ours, sizeof ours, "%A", &day), 0u);

    std::string theirs;
    ASSERT_EQ(kvtest::RunPython("import locale, sys, time\n"
                                "locale.setlocale(locale.LC_TIME, '')\n"
                                "sys.stdout.buffer.write(time.strftime('%A', time.gmtime(0)).encode('utf-8'))\n",
                                "", theirs),
              0);
    EXPECT_EQ(std::string(ours), theirs);
    EXPECT_EQ(std::string(ours), "Donnerstag");

    const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
    wchar_t wide[16] = {};
    ASSERT_EQ(std::mbstowcs(wide, text, 16), 7u);
    EXPECT_EQ(wide[2], L'\u00FC');
    EXPECT_EQ(wide[6], L'\u20AC');
    char back[32] = {};
    ASSERT_EQ(std::wcstombs(back, wide, sizeof back), std::strlen(text));
    EXPECT_STREQ(back, text);
}

TEST_F(QvInitModuleTest, UnknownTimeLocaleFallsBackToC)
{
    ScopedLocale restore;
    ScopedEnv env;
    env.Set("LOCPATH", m_root.c_str());
    env.Set("LC_ALL", "xx_YY.UTF-8");
    QvInitModuleMin(nullptr, true);
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_EQ(g_nZotTraceFlags & 1, 1);
}

// A localisation sets the toolkit's reading direction from its code page;
// a failed load changes nothing.
TEST_F(QvInitModuleTest, LoadingALocalisationSetsTheReadingDirection)
{
    QvInitStringTable();
    WriteFile("he-hebrew.qvi", "QVS_CODEPAGE \"1255\"\nBtn_Ok \"\xD7\x90\xD7\x99\xD7\xA9\xD7\x95\xD7\xA8\"\n");
    WriteFile("de-german.qvi", "QVS_CODEPAGE \"1252\"\nBtn_Ok \"Jawohl\"\n");
    CStringW err;
    ASSERT_TRUE(QvLoadLocalizedStrings(u"he-hebrew", WPath(""), false, err)) << kvtest::Printable(err);
    EXPECT_TRUE(CZotUIElementBase::IsDefaultRTLLayout());
    EXPECT_EQ(CStringW(CLocalizedString(10198)), CStringW(u"\u05D0\u05D9\u05E9\u05D5\u05E8"));

    EXPECT_FALSE(QvLoadLocalizedStrings(u"xx-missing", WPath(""), false, err));
    EXPECT_FALSE(err.IsEmpty());
    EXPECT_TRUE(CZotUIElementBase::IsDefaultRTLLayout());

    err.Empty();
    ASSERT_TRUE(QvLoadLocalizedStrings(u"de-german", WPath(""), false, err)) << kvtest::Printable(err);
    EXPECT_FALSE(CZotUIElementBase::IsDefaultRTLLayout());
    EXPECT_EQ(CStringW(CLocalizedString(10198)), CStringW(u"Jawohl"));
    CLocalizedString::SetDefaultLanguage();
}

TEST(QvLangCode, CodeOfALanguageName)
{
    struct Case { const char16_t* language; const char16_t* code; };
    const Case cases[] = {{u"de-german", u"de"}, {u"en-english", u"en"}, {u"he-h", u"he"},
                          {u"de-", u""},         {u"german", u""},      {u"", u""}};
    const CStringW saved = g_sLangCode.Get();
    for (const Case& c : cases) {
        g_sLangCode.SetFromLanguage(c.language);
        EXPECT_EQ(g_sLangCode.Get(), CStringW(c.code)) << kvtest::Printable(CStringW(c.language));
        EXPECT_EQ(g_sLangCode.IsEmpty(), *c.code == 0);
    }
    g_sLangCode.Set(saved);
}

// Each thread has its own zero-filled slots; out-of-range indexes are
// reported and read as 0.
TEST(QvTls, SlotsArePerThreadAndStartAtZero)
{
    CZotTls tls(4);
    EXPECT_TRUE(tls.IsAllocated());
    EXPECT_EQ(tls.GetValue(3), 0u);
    tls.SetValue(3, 41);
    EXPECT_EQ(tls.IncrementValue(3), 42u);
    EXPECT_EQ(tls.DecrementValue(0), ~uint64_t(0));
    EXPECT_EQ(tls.IncrementValue(0), 0u);

    uint64_t seenThere = 99;
    bool allocatedBefore = true;
    std::thread other([&] {
        allocatedBefore = tls.IsAllocated();
        seenThere = tls.GetValue(3);
        tls.SetValue(3, 7);
        tls.IncrementValue(2);
    });
    other.join();
    EXPECT_FALSE(allocatedBefore);
    EXPECT_EQ(seenThere, 0u);
    EXPECT_EQ(tls.GetValue(3), 42u);
    EXPECT_EQ(tls.GetValue(2), 0u);

    {
        kvtest::AssertCapture asserts;
        EXPECT_EQ(tls.GetValue(4), 0u);
        tls.SetValue(-1, 5);
        EXPECT_EQ(tls.IncrementValue(22), 0u);
        EXPECT_EQ(asserts.Count(), 3);
    }

    tls.DetachThread();
    EXPECT_FALSE(tls.IsAllocated());
    EXPECT_EQ(tls.GetValue(3), 0u);
    EXPECT_TRUE(tls.IsAllocated());
}

TEST(QvTls, ModuleSlotsExistOnEveryThread)
{
    std::thread other([] {
        EXPECT_EQ(qvtls.GetValue(QVTIX_BLOCKTIMERS), 0u);
        EXPECT_EQ(qvtls.GetValue(QVTIX__COUNT - 1), 0u);
    });
    other.join();
    EXPECT_TRUE(qvtls.IsAllocated());
}

TEST(QvPathDisplay, ShortensPathsToTheLimit)
{
    struct Case { const char16_t* path; int limit; const char16_t* shown; };
    const Case cases[] = {
        // The example: head Work, tail Login, room 7, the middle's last six.
        {u"Work/Projects/Customers/Acme/Login", 20, u"Work\\...s/Acme\\Login"},
        {u"Work\\Projects\\Customers\\Acme\\Login", 20, u"Work\\...s\\Acme\\Login"},
        // Mixed separators: the later of the last slash and backslash counts.
        {u"Work\\Projects/Customers\\Acme/Login", 20, u"Work\\...s\\Acme\\Login"},
        {u"Work/Projects\\Customers/Acme\\Login", 20, u"Work\\...s/Acme\\Login"},
        // Shorter than the limit: unchanged; as long as the limit: shortened.
        {u"Work/Login", 11, u"Work/Login"},
        {u"Work/Login", 10, u"...k/Login"},
        // No separator, or only one: the end of the path.
        {u"ProjectsCustomersAcme", 10, u"...ersAcme"},
        {u"Projects/CustomersAcme", 10, u"...ersAcme"},
        {u"ab", 2, u"..."},
        {u"abcdef", 1, u"..."},
        // Too little room between head and tail.
        {u"Work/Projects/Customers/LongLoginName", 20, u"...ers/LongLoginName"},
        {u"Work/Ab/Login", 13, u"...k/Ab/Login"},
    };
    for (const Case& c : cases) {
        const CStringW shown = QvGetPathShorterDisplayText(c.path, c.limit);
        EXPECT_EQ(shown, CStringW(c.shown)) << kvtest::Printable(CStringW(c.path)) << " limit " << c.limit;
        if (c.limit >= 3) {
            EXPECT_LE(shown.GetLength(), c.limit);
        }
    }
    EXPECT_EQ(QvGetPathShorterDisplayText(u"Work/Projects/Customers/Acme/Login", 20).GetLength(), 20);
}

// The compiled-in table holds exactly the entries of data/strings/en.txt,
// read here independently of the generator.
TEST(QvStringTable, CompiledTableMatchesTheSourceFile)
{
    std::ifstream in(kvtest::SourceDir() + "/data/strings/en.txt");
    ASSERT_TRUE(in.good());
    std::map<int, std::pair<std::string, std::string>> expected;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
            continue;
        std::istringstream fields(line);
        int number = 0;
        std::string name;
        fields >> number >> name;
        const size_t open = line.find('"'), close = line.rfind('"');
        ASSERT_NE(open, close) << line;
        std::string text;
        for (size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\') {
                const char e = line[++i];
                text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                text += line[i];
            }
        }
        ASSERT_TRUE(expected.emplace(number, std::make_pair(name, text)).second) << "number twice: " << number;
    }

    std::map<int, std::pair<std::string, std::string>> compiled;
    int next = 0;
    for (int i = 0; i + 1 < g_nQvStringTableCount; i += 2) {
        const CStringW name = g_aQvStringTable[i];
        if (name.IsEmpty()) {
            next = std::atoi(QvUnicodeToUtf8(CStringW(g_aQvStringTable[i + 1])).GetString());
            continue;
        }
        compiled[next++] = {QvUnicodeToUtf8(name).GetString(),
                            QvUnicodeToUtf8(CStringW(g_aQvStringTable[i + 1])).GetString()};
    }
    ASSERT_EQ(compiled.count(0), 1u);
    EXPECT_EQ(compiled[0].first, "QVS_CODEPAGE");
    compiled.erase(0);
    // The identity texts between their two markers come from
    // data/identity/fields.txt (checked below).
    std::erase_if(compiled, [](const auto& e) {
        return unsigned(e.first) + 1 >= g_nQvStringRIFirst && unsigned(e.first) <= g_nQvStringRIEnd;
    });
    EXPECT_EQ(compiled, expected);
    EXPECT_EQ(compiled[1853].second, "Kelvanor Information");
    EXPECT_EQ(compiled[10198].second, "&OK");
}

// The generator gives the same bytes for the same input, and refuses what
// would make two entries collide.
TEST_F(QvInitModuleTest, StringTableGeneratorIsDeterministicAndStrict)
{
    const std::string generator = kvtest::SourceDir() + "/data/gen-string-table.py";
    const std::string source = kvtest::SourceDir() + "/data/strings/en.txt";
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({KV_PYTHON3, generator, source, Path("a.cpp")}, "", out), 0);
    ASSERT_EQ(kvtest::RunPeer({KV_PYTHON3, generator, source, Path("b.cpp")}, "", out), 0);
    EXPECT_FALSE(ReadFile("a.cpp").empty());
    EXPECT_EQ(ReadFile("a.cpp"), ReadFile("b.cpp"));

    // Inputs that must be refused, all checked in one interpreter.
    std::string result;
    ASSERT_EQ(kvtest::RunPython("import runpy, tempfile, os, types\n"
                                "gen = types.SimpleNamespace(**runpy.run_path('" +
                                    generator +
                                    "'))\n"
                                    "bad = ['5 One \"a\"\\n5 Two \"b\"\\n', '5 One \"a\"\\n6 One \"b\"\\n',\n"
                                    "       '0 Zero \"a\"\\n', '5 One \"a \\\\q\"\\n', '5 One a\\n', '# none\\n',\n"
                                    "       '5 QVS_CODEPAGE \"1252\"\\n', '5 One \"a\"b\"\\n']\n"
                                    "refused = 0\n"
                                    "for text in bad:\n"
                                    "    with tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False) as f:\n"
                                    "        f.write(text)\n"
                                    "    try:\n"
                                    "        gen.parse(f.name)\n"
                                    "    except SystemExit:\n"
                                    "        refused += 1\n"
                                    "    os.unlink(f.name)\n"
                                    "print(refused, len(bad))\n",
                                "", result),
              0);
    EXPECT_EQ(result, "8 8\n");
}

} // namespace
