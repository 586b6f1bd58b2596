// The browsers' profile lists and home-page settings: small profile folders
// written here for the rules, then Debian's firefox-esr and chromium making
// real profiles in a scratch home folder, the setters rewriting them, and the
// browsers reading the result back.

#include "QvBrowserProfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "QvStringTable.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

namespace fs = std::filesystem;

std::string U8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

std::vector<std::string> Strings(const ZOT::CZotArray<CStringW>& list)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < list.GetCount(); ++i)
        out.push_back(U8(list[i]));
    return out;
}

/** A JSON file's content as python3 sees it, in its canonical dump (sorted keys). */
std::string PythonJson(const std::string& path, const std::string& expression = "d")
{
    std::string out;
    const std::string script = "import json,sys\nd=json.load(open(sys.argv[1] if len(sys.argv)>1 else '" + path +
                               "'))\nprint(json.dumps(" + expression + ",sort_keys=True))\n";
    EXPECT_EQ(kvtest::RunPython(script, "", out), 0);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class QvBrowserProfilesTest : public kvtest::ScratchDirTest
{
protected:
    void MakeDir(const std::string& relative) { fs::create_directories(Path(relative)); }
    int Mode(const std::string& relative)
    {
        struct stat st{};
        ::stat(Path(relative).c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(QvBrowserProfilesTest, FirefoxProfilesIni)
{
    MakeDir("ff/a.one");
    MakeDir("abs");
    WriteFile("ff/profiles.ini", "[General]\nStartWithLastProfile=1\n\n"
                                 "[Profile0]\nName=first\nIsRelative=1\nPath=a.one\n\n"
                                 "[Profile1]\nName=\nIsRelative=0\nPath=" + Path("abs") + "/./\nDefault=1\n\n"
                                 "[Profile3]\nName=unreachable\nPath=x\n");
    CQvBrowserProfileArray profiles;
    int index = -1;
    ASSERT_TRUE(QvGetFirefoxProfiles(WPath("ff"), profiles, &index));
    EXPECT_EQ(index, 0);
    // Profile 3 is never reached: the numbering stops at the first gap.
    ASSERT_EQ(profiles.GetCount(), 2u);
    EXPECT_EQ(U8(profiles[0].m_sPath), Path("abs")); // the default first; IsRelative 0 keeps the path
    EXPECT_EQ(U8(profiles[0].m_sName), "abs");       // no name: the folder's last component
    EXPECT_TRUE(profiles[0].m_bDefault);
    EXPECT_EQ(U8(profiles[1].m_sPath), Path("ff/a.one"));
    EXPECT_EQ(U8(profiles[1].m_sName), "first");

    MakeDir("gap");
    WriteFile("gap/profiles.ini", "[Profile0]\nPath=p0\n[Profile2]\nPath=p2\n");
    ASSERT_TRUE(QvGetFirefoxProfiles(WPath("gap"), profiles, &index));
    EXPECT_EQ(profiles.GetCount(), 1u);
    index = 7;
    EXPECT_FALSE(QvGetFirefoxProfiles(WPath("none"), profiles, &index));
    EXPECT_EQ(index, 7);
}

TEST(QvBrowserProfiles, StartPageUrlEq)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        bool eq;
    };
    const Case cases[] = {
        {u"http://Start.Example/", u"start.example", true},
        {u"https://start.example/home", u"HTTP://start.example/home/", true},
        {u"start.example//", u"start.example", false}, // only one trailing "/" goes
        {u"ftp://start.example", u"start.example", false},
        {u"https://start.example/a", u"https://start.example/b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.a) + " / " + U8(c.b));
        EXPECT_EQ(QvStartPageUrlEq(c.a, c.b), c.eq);
    }
}

TEST_F(QvBrowserProfilesTest, FirefoxPrefsLines)
{
    const std::string home = "user_pref(\"browser.startup.homepage\", \"https://start.example/\");\n";
    const std::string startup = "user_pref(\"browser.startup.page\", 1);\n";
    MakeDir("ff/p");
    WriteFile("ff/profiles.ini", "[Profile0]\nPath=p\nIsRelative=1\n");
    ZOT::CZotArray<CStringW> replaced;

    // Neither line: both are appended, each after a line feed.
    WriteFile("ff/p/prefs.js", "// caf\xe9\nuser_pref(\"other\", 2);\n");
    ::chmod(Path("ff/p/prefs.js").c_str(), 0640);
    QvSetFFHomePage(WPath("ff"), u"https://start.example/", replaced);
    EXPECT_EQ(ReadFile("ff/p/prefs.js"), "// caf\xe9\nuser_pref(\"other\", 2);\n\n" + home + "\n" + startup);
    EXPECT_EQ(Mode("ff/p/prefs.js"), 0640);
    EXPECT_TRUE(replaced.IsEmpty());

    // Already the address (up to scheme, "/" and case) and start-up 1: untouched.
    const auto before = fs::last_write_time(Path("ff/p/prefs.js"));
    const auto inode = fs::status(Path("ff/p/prefs.js"));
    QvSetFFHomePage(WPath("ff"), u"HTTP://START.example", replaced);
    EXPECT_EQ(fs::last_write_time(Path("ff/p/prefs.js")), before);
    EXPECT_TRUE(replaced.IsEmpty());

    // Another address and another start-up page: both lines replaced in place,
    // the old home page reported.
    WriteFile("ff/p/prefs.js", "a\nuser_pref(\"browser.startup.homepage\", \"https://old.example/\");\n"
                               "b\nuser_pref(\"browser.startup.page\", 3);\nc\n");
    QvSetFFHomePage(WPath("ff"), u"https://start.example/", replaced);
    EXPECT_EQ(ReadFile("ff/p/prefs.js"), "a\n" + home + "b\n" + startup + "c\n");
    EXPECT_EQ(Strings(replaced), std::vector<std::string>{"https://old.example/"});

    // user.js when there is no prefs.js; a hostile address stays one string.
    fs::remove(Path("ff/p/prefs.js"));
    WriteFile("ff/p/user.js", "");
    QvSetFFHomePage(WPath("ff"), u"https://x.example/\");user_pref(\"evil\", 1);//\\\u00e9\U0001F600\n",
                    replaced);
    EXPECT_EQ(ReadFile("ff/p/user.js"),
              "\nuser_pref(\"browser.startup.homepage\", \"https://x.example/\\\");user_pref(\\\"evil\\\", 1);"
              "//\\\\\\u00e9\\ud83d\\ude00\\u000a\");\n\n" + startup);
}

TEST_F(QvBrowserProfilesTest, ChromeProfilesAndStartupList)
{
    // No "Local State": the Default profile.
    MakeDir("cr/Default");
    WriteFile("cr/Default/Preferences", "{}");
    CQvBrowserProfileArray profiles;
    CStringW err;
    ASSERT_TRUE(QvGetChromeProfiles(WPath("cr"), profiles, err));
    ASSERT_EQ(profiles.GetCount(), 1u);
    EXPECT_EQ(U8(profiles[0].m_sName), "Default");

    // "Local State": the last used profile first; one without Preferences and
    // a name that is a path are skipped.
    MakeDir("cr/Profile 1");
    WriteFile("cr/Profile 1/Preferences", "{}");
    MakeDir("cr/Empty");
    WriteFile("cr/Local State",
              R"({"profile":{"last_used":"Profile 1","info_cache":{"Default":{"name":"Me"},"Empty":{"name":"E"},)"
              R"("../cr/Default":{"name":"X"},"Profile 1":{"name":""}}}})");
    ASSERT_TRUE(QvGetChromeProfiles(WPath("cr"), profiles, err));
    ASSERT_EQ(profiles.GetCount(), 2u);
    EXPECT_EQ(U8(profiles[0].m_sName), "Profile 1");
    EXPECT_TRUE(profiles[0].m_bDefault);
    EXPECT_EQ(U8(profiles[1].m_sName), "Me");

    CStringW path;
    QvInitStringTable();
    EXPECT_FALSE(QvGetChromePreferencesFilePath(WPath("nothing"), path, err));
    EXPECT_EQ(U8(err), "Can not find Google Chrome browser");

    KV_REQUIRE_PYTHON_MODULE(python, "json");
    const std::string prefs = "cr/Profile 1/Preferences";
    struct Case
    {
        const char* file;
        const char* expect; // python's dump of the keys of interest
        std::vector<std::string> replaced;
    };
    const Case cases[] = {
        {R"({"homepage":"https://a.example","session":{"restore_on_startup":4,"urls_to_restore_on_startup":["https://a.example","https://b.example"]}})",
         R"(["https://s.example/", false, true, 4, ["https://a.example", "https://b.example", "https://s.example/"]])",
         {"https://a.example", "https://a.example", "https://b.example"}},
        {R"({"session":{"restore_on_startup":4,"urls_to_restore_on_startup":["https://a.example"]}})",
         R"(["https://s.example/", false, true, 4, ["https://s.example/"]])", {"", "https://a.example"}},
        {R"({"homepage":"http://S.example","session":{"restore_on_startup":4,"urls_to_restore_on_startup":["x","s.example"]}})",
         R"(["http://S.example", null, null, 4, ["x", "s.example"]])", {}},
        {R"({"session":{"restore_on_startup":1}})",
         R"(["https://s.example/", false, true, 4, ["https://s.example/"]])", {""}},
    };
    const std::string keys = "[d.get('homepage'),d.get('homepage_is_newtabpage'),d.get('homepage_changed'),"
                             "d['session'].get('restore_on_startup'),d['session'].get('urls_to_restore_on_startup')]";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(prefs, c.file);
        ZOT::CZotArray<CStringW> replaced;
        QvSetChromeHomePage(WPath("cr"), u"https://s.example/", replaced);
        EXPECT_EQ(PythonJson(Path(prefs), keys), c.expect);
        EXPECT_EQ(Strings(replaced), c.replaced);
    }

    // Migrated: the "backup." keys first, then the same values at the top.
    WriteFile(prefs, R"({"session":{"restore_on_startup_migrated":true,"restore_on_startup":5},"backup":{}})");
    ZOT::CZotArray<CStringW> replaced;
    QvSetChromeHomePage(WPath("cr"), u"https://s.example/", replaced);
    EXPECT_EQ(PythonJson(Path(prefs), keys), R"(["https://s.example/", false, true, 4, ["https://s.example/"]])");
    EXPECT_EQ(PythonJson(Path(prefs), "[d['backup']['homepage'],d['backup']['session']]"),
              R"(["https://s.example/", {"restore_on_startup": 4, "urls_to_restore_on_startup": ["https://s.example/"]}])");
}

// A "Local State" past the size no real one reaches is not read (nor held
// in memory): the profiles are found as without one.
TEST_F(QvBrowserProfilesTest, ALocalStatePastTheCapIsNotRead)
{
    MakeDir("cr/Default");
    WriteFile("cr/Default/Preferences", "{}");
    MakeDir("cr/Profile 1");
    WriteFile("cr/Profile 1/Preferences", "{}");
    const std::string state = R"({"profile":{"last_used":"Profile 1","info_cache":{"Profile 1":{"name":"P"}}}})";
    for (const std::size_t padding : {std::size_t(0), std::size_t(65) << 20}) {
        SCOPED_TRACE(padding);
        WriteFile("cr/Local State", std::string(padding, ' ') + state);
        CQvBrowserProfileArray profiles;
        CStringW err;
        ASSERT_TRUE(QvGetChromeProfiles(WPath("cr"), profiles, err));
        ASSERT_EQ(profiles.GetCount(), 1u);
        EXPECT_EQ(U8(profiles[0].m_sName), padding == 0 ? "P" : "Default");
    }
}

// ---- the real browsers ------------------------------------------------------------------------

class QvBrowserProfilesPeerTest : public QvBrowserProfilesTest
{
protected:
    void SetUp() override
    {
        QvBrowserProfilesTest::SetUp();
        MakeDir("home");
        m_env.Set("HOME", Path("home").c_str());
        m_env.Set("TMPDIR", Path("home").c_str());
        m_env.Set("XDG_CONFIG_HOME", nullptr);
        m_env.Set("XDG_CACHE_HOME", nullptr);
        m_env.Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        m_env.Set("MOZ_CRASHREPORTER_DISABLE", "1");
    }
    /** Runs a browser under a time limit; its exit status. */
    int Run(std::vector<std::string> argv)
    {
        const std::string timeout = kvtest::FindPeer("timeout");
        argv.insert(argv.begin(), {timeout, "-k", "10", "180"});
        std::string out;
        return kvtest::RunPeer(argv, "", out);
    }

    kvtest::ScopedEnv m_env;
};

TEST_F(QvBrowserProfilesPeerTest, FirefoxReadsTheEscapedAddressBack)
{
    KV_REQUIRE_PEER(firefox, "firefox-esr");
    KV_REQUIRE_PYTHON_MODULE(python, "json");
    ASSERT_EQ(Run({firefox, "--headless", "-CreateProfile", "kvtest"}), 0);
    // A first run writes prefs.js; the screenshot mode ends by itself.
    ASSERT_EQ(Run({firefox, "--headless", "-P", "kvtest", "--screenshot", Path("shot1.png"), "about:blank"}), 0);

    CQvBrowserProfileArray profiles;
    ASSERT_TRUE(QvGetFirefoxProfiles(profiles));
    ASSERT_EQ(profiles.GetCount(), 1u);
    EXPECT_EQ(U8(QvFirefoxBaseFolder()), Path("home/.config/mozilla/firefox"));
    EXPECT_EQ(U8(profiles[0].m_sName), "kvtest");
    const std::string prefs = U8(profiles[0].m_sPath) + "/prefs.js";
    ASSERT_TRUE(fs::exists(prefs));
    ::chmod(prefs.c_str(), 0640);

    const CStringW address = u"https://start.example/p?q=\"a\"\\b&c=caf\u00e9\u2713";
    ZOT::CZotArray<CStringW> replaced;
    QvSetFFHomePage(address, replaced);
    EXPECT_EQ(Mode(prefs.substr(m_root.size() + 1)), 0640);
    ASSERT_EQ(Run({firefox, "--headless", "-P", "kvtest", "--screenshot", Path("shot2.png"), "about:blank"}), 0);

    // Firefox wrote its preferences again on exit: the value it holds is the
    // address. It leaves out a preference at its default value, and the
    // start-up page 1 is Firefox's default.
    std::string out;
    const std::string script =
        "import json,re,sys\n"
        "t=open(sys.argv[1] if len(sys.argv)>1 else '" + prefs + "',encoding='utf-8').read()\n"
        "m=re.search(r'user_pref\\(\"browser\\.startup\\.homepage\", (\"(?:[^\"\\\\]|\\\\.)*\")\\);',t)\n"
        "p=re.search(r'user_pref\\(\"browser\\.startup\\.page\", (\\d+)\\);',t)\n"
        "sys.stdout.buffer.write((json.loads(m.group(1))+'\\n'+(p.group(1) if p else '1')).encode('utf-8'))\n";
    ASSERT_EQ(kvtest::RunPython(script, "", out), 0);
    EXPECT_EQ(out, U8(address) + "\n1");
}

TEST_F(QvBrowserProfilesPeerTest, ChromiumKeepsTheHomePage)
{
    KV_REQUIRE_PEER(chromium, "chromium");
    KV_REQUIRE_PYTHON_MODULE(python, "json");
    const std::vector<std::string> run = {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                          "--user-data-dir=" + Path("home/.config/chromium"),
                                          "--host-resolver-rules=MAP * ~NOTFOUND", "--dump-dom", "about:blank"};
    ASSERT_EQ(Run(run), 0);

    CStringW path, err;
    ASSERT_TRUE(QvGetChromePreferencesFilePath(QvChromiumBaseFolder(), path, err)) << U8(err);
    EXPECT_EQ(U8(path), Path("home/.config/chromium/Default/Preferences"));
    const std::string prefs = U8(path);
    const std::string drop = "{k:v for k,v in d.items() if k not in ('homepage','homepage_is_newtabpage',"
                             "'homepage_changed','session')}";
    const std::string before = PythonJson(prefs, drop);
    ASSERT_FALSE(before.empty());

    ZOT::CZotArray<CStringW> replaced;
    QvSetChromeHomePage(QvChromiumBaseFolder(), u"https://start.example/", replaced);
    // Everything but the keys written reads the same.
    EXPECT_EQ(PythonJson(prefs, drop), before);
    EXPECT_EQ(PythonJson(prefs, "[d['homepage'],d['session']['restore_on_startup']]"),
              R"(["https://start.example/", 4])");

    ASSERT_EQ(Run(run), 0);
    EXPECT_EQ(PythonJson(prefs, "[d['homepage'],d['session']['restore_on_startup']]"),
              R"(["https://start.example/", 4])");
    // Recorded for the README: what Chromium keeps of the start-up list.
    std::printf("chromium start-up list after a run: %s\n",
                PythonJson(prefs, "d['session'].get('urls_to_restore_on_startup')").c_str());
}

} // namespace
