// The logins and bookmarks of a page, found in a real data folder: plain and
// equivalent domains, the exact, default and candidate rules in both orders,
// one match per item across frames, the online-account login, the browser's
// own sign-in page, widget frames, the per-site caches and a login saved by
// a second process.

#include "QVSettingsMatch_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "QvPasscardMatch.h"
#include "QvUrlParts.h"
#include "support/Peer.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

using kvtest::Printable;

class QVSettingsMatchPages : public kvtest::QVSettingsMatchTest
{
protected:
    void SetUp() override
    {
        QVSettingsMatchTest::SetUp();
        CPasscard main = Login(u"https://www.bank.co.uk/login");
        main.m_nPriority = 1;
        Write(u"Bank/Main", main);
        Write(u"Bank/Second", Login(u"https://secure.bank.co.uk/signin"));
        Write(u"Bank/Deep", Login(u"https://www.bank.co.uk/login/step2"));
        Write(u"Bank Blocked", Login(u"https://www.bank.co.uk/"), QV_OBJ_MODE_BLOCKED);
        Write(u"Bank News", Bookmark(u"https://www.bank.co.uk/news"));
        Write(u"Kelvanor Online Account", Login(u"https://www.bank.co.uk/Vault"));
        Write(u"Fargo", Login(u"https://www.wellsfargo.com/"));
        Write(u"Wachovia", Login(u"https://online.wachovia.com/"));
        Write(u"Google", Login(u"https://accounts.google.com/ServiceLogin"));
        Write(u"Facebook", Login(u"https://www.facebook.com/login.php"));
        Write(u"Shop", Login(u"https://shop.example.org/"));
        Write(u"Shop Mark", Bookmark(u"https://example.org/catalogue"));
        Refresh();
    }

    /** "name:score" in ranking order, one blank between. */
    static std::string Listed(CPasscardMatchList& list)
    {
        std::string out;
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const CPasscardMatch m = list.GetNext(pos);
            out += (out.empty() ? "" : " ") + Printable(m.m_Name.m_sName) + ":" + std::to_string(m.m_nScore);
        }
        return out;
    }
    static std::string Match(const CStringW& page, bool topPage = true, bool skipWidgets = false, bool order = true,
                             bool exactOnly = false, const CQvObjectNameArray* candidates = nullptr,
                             bool candidatesOnly = false)
    {
        CPasscardMatchList list;
        g_Settings.GetMatchingPasscards(page, list, topPage, skipWidgets, order, exactOnly, candidates,
                                        candidatesOnly);
        return Listed(list);
    }
    static CQvObjectName Name(const CStringW& name, int32_t mode = QV_OBJ_MODE_DEF)
    {
        return CQvObjectName(name, QVTYPE_PASSCARD, mode);
    }
};

TEST_F(QVSettingsMatchPages, TestSitesAgreeWithThePublicSuffixList)
{
    KV_REQUIRE_PEER(python, "python3");
    const char* hosts[] = {"www.bank.co.uk",     "secure.bank.co.uk",   "www.wellsfargo.com", "online.wachovia.com",
                           "accounts.google.com", "www.facebook.com",   "shop.example.org"};
    // The registrable domain by the list's rules: the longest matching rule,
    // "*" wildcards and "!" exceptions, plus one label.
    const std::string script =
        "import sys\n"
        "rules = set()\n"
        "for line in open('/usr/share/publicsuffix/public_suffix_list.dat', encoding='utf-8'):\n"
        "    line = line.strip()\n"
        "    if line and not line.startswith('//'):\n"
        "        rules.add(line.split()[0])\n"
        "def site(host):\n"
        "    labels = host.split('.')\n"
        "    best = 1\n"
        "    for i in range(len(labels)):\n"
        "        cand = '.'.join(labels[i:])\n"
        "        wild = '*.' + '.'.join(labels[i + 1:])\n"
        "        if '!' + cand in rules:\n"
        "            best = max(best, len(labels) - i - 1)\n"
        "        elif cand in rules or wild in rules:\n"
        "            best = max(best, len(labels) - i)\n"
        "    return '.'.join(labels[-best - 1:])\n"
        "for host in sys.stdin.read().split():\n"
        "    print(site(host))\n";
    std::string input;
    for (const char* h : hosts)
        input += std::string(h) + "\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    std::istringstream lines(output);
    for (const char* h : hosts) {
        std::string expected;
        lines >> expected;
        const CStringW ours = QvDomainFromUrl(CStringW(u"https://") + QvUtf8ToUnicode(CStringA(h)), true, false,
                                              false, false);
        EXPECT_EQ(Printable(ours), expected) << h;
    }
}

TEST_F(QVSettingsMatchPages, ListsTheLoginsOfASite)
{
    struct Case {
        const char* what;
        const char16_t* page;
        bool order;
        bool exactOnly;
        const char* listed;
    };
    const Case cases[] = {
        // Bookmarks never; the blocked-site item does; the
        // online-account login is not exact here; the default login (21)
        // first, then by score.
        {"by address match", u"https://www.bank.co.uk/login", true, false,
         "Bank/Main:21 Bank Blocked:5 Bank/Deep:5 Bank/Second:3"},
        {"alphabetical", u"https://secure.bank.co.uk/signin/", false, false,
         "Bank/Main:3 Bank Blocked:3 Bank/Deep:3 Bank/Second:21"},
        {"exact only", u"https://www.bank.co.uk/login", true, true, "Bank/Main:21"},
        {"query and fragment differ", u"https://www.bank.co.uk/login/step2?next=1#top", true, false,
         "Bank/Deep:20 Bank/Main:5 Bank Blocked:5 Bank/Second:3"},
        {"another host of the site", u"https://secure.bank.co.uk/signin/", true, false,
         "Bank/Second:21 Bank/Main:3 Bank Blocked:3 Bank/Deep:3"},
        {"equivalent domains", u"https://www.wellsfargo.com", true, false, "Fargo:21 Wachovia:3"},
        {"the online-account login only on its exact address", u"https://WWW.bank.co.uk/vault/", true, true,
         "Kelvanor Online Account:21"},
        {"the browser's own sign-in page", u"chrome://signin/?source=menu", true, false, "Google:5"},
        {"a page of no login", u"https://nowhere.example.net/", true, false, ""},
        {"no site", u"about:blank", true, false, ""},
        {"no site either", u"javascript:void(0)", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Match(c.page, true, false, c.order, c.exactOnly), c.listed);
    }
}

TEST_F(QVSettingsMatchPages, CandidatesComeFirstAndCanBeTheOnlyOnes)
{
    CQvObjectNameArray candidates;
    candidates.Add(Name(u"Bank/Second"));
    candidates.Add(Name(u"Shop"));  // not of this site: never added
    EXPECT_EQ(Match(u"https://www.bank.co.uk/login", true, false, true, false, &candidates),
              "Bank/Second:3 Bank/Main:21 Bank Blocked:5 Bank/Deep:5");
    EXPECT_EQ(Match(u"https://www.bank.co.uk/login", true, false, true, false, &candidates, true), "Bank/Second:3");
    CPasscardMatchList list;
    g_Settings.GetMatchingPasscards(u"https://www.bank.co.uk/login", list, true, false, true, false, &candidates,
                                    false);
    CPasscardMatch m;
    ASSERT_TRUE(list.FindPasscard(Name(u"Bank/Second"), m));
    EXPECT_TRUE(m.m_bInCandidates);
    ASSERT_TRUE(list.FindPasscard(Name(u"Bank/Main"), m));
    EXPECT_TRUE(m.m_bDefault);
    EXPECT_TRUE(m.m_bTopPage);
    EXPECT_EQ(m.m_nRank, 0);
}

TEST_F(QVSettingsMatchPages, FramesOfOneTabAddEachLoginOnce)
{
    CPasscardMatchList list;
    list.SetOrderByUrlMatch(false);
    g_Settings.GetMatchingPasscards(u"about:blank", list, true, false, true, false, nullptr, false);
    EXPECT_FALSE(list.GetOrderByUrlMatch());  // a page without a site leaves the order alone

    g_Settings.GetMatchingPasscards(u"https://www.bank.co.uk/login", list, true, false, true, false, nullptr, false);
    g_Settings.GetMatchingPasscards(u"https://secure.bank.co.uk/signin", list, false, true, true, false, nullptr,
                                    false);
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.GetExactMatches(), 2u);
    CPasscardMatch m;
    ASSERT_TRUE(list.FindPasscard(Name(u"Bank/Second"), m));
    EXPECT_EQ(m.m_nScore, 21);  // the sub-frame's exact match wins over the page's 3
    EXPECT_FALSE(m.m_bTopPage);
    ASSERT_TRUE(list.FindPasscard(Name(u"Bank/Main"), m));
    EXPECT_EQ(m.m_nScore, 21);
    EXPECT_TRUE(m.m_bTopPage);
}

TEST_F(QVSettingsMatchPages, WidgetFramesOfOtherSites)
{
    struct Case {
        const char16_t* page;
        bool topPage;
        bool skip;
        const char* listed;
    };
    const Case cases[] = {
        {u"https://www.facebook.com/plugins/like.php?href=https://shop.example.org/", false, true, ""},
        {u"https://www.facebook.com/plugins/like.php?href=https://shop.example.org/", true, false, "Facebook:5"},
        {u"https://www.facebook.com/plugins/login.php?next=x", false, true, "Facebook:5"},
        {u"https://www.facebook.com/login.php", false, true, "Facebook:21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.page)));
        EXPECT_EQ(Match(c.page, c.topPage, c.skip), c.listed);
    }

    struct Frame {
        const char16_t* address;
        bool widget;
    };
    const Frame frames[] = {
        {u"https://platform.twitter.com/widgets/tweet_button.html", true},
        {u"https://platform.linkedin.com/", true},
        {u"https://vk.com/widget_comments.php", true},
        {u"https://www.google.co.uk/uds/afs?q=x", true},
        {u"https://www.facebook.com/plugins/login/", false},
        {u"https://www.facebook.com/", false},
        {u"ftp://www.facebook.com/plugins/", false},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(Printable(CStringW(f.address)));
        CUrlParts parts;
        QvDomainFromUrl(f.address, parts, true, true, true, false);
        EXPECT_EQ(g_Settings.IsSocialPlugin(parts), f.widget);
    }
    EXPECT_EQ(g_nQvPluginUrls, 11);
}

TEST_F(QVSettingsMatchPages, RecognisesTheBrowsersSignInPage)
{
    const struct {
        const char16_t* address;
        bool signIn;
    } cases[] = {
        {u"chrome://signin/", true},     {u"CHROME://SignIn/?x", true}, {u"chrome://chrome/settings", true},
        {u"chrome://settings/", false},  {u"https://signin/", false},   {u"chrome://sign%69n/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.address)));
        EXPECT_EQ(QvIsChromeSignInUrl(CStringW(c.address)), c.signIn);
    }
}

TEST_F(QVSettingsMatchPages, BookmarksOfASite)
{
    CPasscardMatchList list;
    g_Settings.GetMatchingBookmarks(u"https://www.bank.co.uk/news", list, true);
    EXPECT_EQ(Listed(list), "Bank News:21");
    list.RemoveAll();
    g_Settings.GetMatchingBookmarks(u"https://www.example.org/other", list, false);
    EXPECT_EQ(Listed(list), "Shop Mark:3");
    EXPECT_FALSE(list.GetOrderByUrlMatch());
    list.RemoveAll();
    g_Settings.GetMatchingBookmarks(u"about:blank", list, true);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(QVSettingsMatchPages, ScoresOfUrlMatch)
{
    const struct {
        const char16_t* login;
        const char16_t* page;
        int score;
    } cases[] = {
        {u"https://www.bank.co.uk/login", u"https://www.bank.co.uk/login/", 21},
        {u"https://www.bank.co.uk/login", u"https://secure.bank.co.uk/login", 3},
        {u"https://www.wellsfargo.com/", u"https://www.wachovia.com/", 3},
        {u"https://www.bank.co.uk/", u"https://www.other.co.uk/", 0},
        {u"https://www.bank.co.uk:8443/", u"https://www.bank.co.uk/", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.page)));
        EXPECT_EQ(g_Settings.GetUrlMatch(c.login, c.page), c.score);
    }
}

TEST_F(QVSettingsMatchPages, LoadsTheDataFolderOncePerSite)
{
    const uint64_t before = g_Settings.GetMatchItemLoads();
    Match(u"https://www.bank.co.uk/login");
    const uint64_t cold = g_Settings.GetMatchItemLoads() - before;
    // Every item of the folder, then the five logins of the site (the
    // online-account login is loaded, then left out).
    EXPECT_EQ(cold, 12u + 5u);
    Match(u"https://www.bank.co.uk/login");  // may re-read after its own cache write
    const uint64_t start = g_Settings.GetMatchItemLoads();
    Match(u"https://secure.bank.co.uk/");
    EXPECT_EQ(g_Settings.GetMatchItemLoads() - start, 5u);
}

TEST_F(QVSettingsMatchPages, ALoginSavedByAnotherProcessShowsUpAtTheNextLookup)
{
    // The memory all programs share, for this test's runtime folder.
    MacSharedMemory shared(u"match-test");
    ASSERT_TRUE(QvIsSharedDataAttached());
    g_Settings.EnsureUptodate();
    ASSERT_EQ(Match(u"https://shop.example.org/"), "Shop:21");
    CPasscardMatchList marks;
    g_Settings.GetMatchingBookmarks(u"https://shop.example.org/", marks, true);
    ASSERT_EQ(marks.GetCount(), 1u);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The other program: writes a login and a bookmark, then announces
        // the change as every program does after storing.
        CStringW err;
        CPasscard login = Login(u"https://shop.example.org/account");
        CPasscard mark = Bookmark(u"https://shop.example.org/sale");
        const bool ok = login.StorePasscard(ZotConcatFilePath(m_folder, u"Shop Account.qvp"), 0, err) &&
                        mark.StorePasscard(ZotConcatFilePath(m_folder, u"Sale.qvb"), 0, err);
        g_Settings.SetKelvanorTimeStamp();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(Match(u"https://shop.example.org/"), "Shop:21 Shop Account:5");
    marks.RemoveAll();
    g_Settings.GetMatchingBookmarks(u"https://shop.example.org/", marks, true);
    EXPECT_EQ(Listed(marks), "Sale:5 Shop Mark:3");
}

TEST_F(QVSettingsMatchPages, SkipsItemsThatCannotBeLoaded)
{
    ASSERT_EQ(Match(u"https://shop.example.org/"), "Shop:21");
    // A file broken by hand, announced: the item is left out, no error.
    const CQvObjectName shop = Name(u"Shop");
    WriteFile("data/Shop.qvp", "not an item file at all");
    Refresh();
    EXPECT_EQ(Match(u"https://shop.example.org/"), "");
}

} // namespace

/** The logins of the page, whatever their ranks: their names sorted, one
 *  blank between. */
static std::string SortedLogins(const CStringW& page)
{
    CPasscardMatchList list;
    g_Settings.GetMatchingPasscards(page, list, true, false, true, false, nullptr, false);
    std::set<std::string> names;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        names.insert(kvtest::Printable(list.GetNext(pos).m_Name.m_sName));
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

// The site test keeps every login's addresses worked out: after each folder
// scan the settings' matcher has room for two addresses of each login and
// bookmark beside its first limit, following the logins as they come and go.
class QVSettingsKnownSites : public kvtest::QVSettingsMatchTest
{
};

TEST_F(QVSettingsKnownSites, RoomFollowsTheLoginsOfTheFolder)
{
    struct Step
    {
        int logins, bookmarks;
    };
    const Step steps[] = {{0, 0}, {40, 0}, {40, 5}, {120, 5}};
    int written = 0, marks = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.logins << " logins, " << step.bookmarks << " bookmarks");
        for (; written < step.logins; ++written)
            Write(u"Login " + QvIntToString(written), Login(u"https://site" + QvIntToString(written) + u".example/"));
        for (; marks < step.bookmarks; ++marks)
            Write(u"Mark " + QvIntToString(marks), Bookmark(u"https://news.example/" + QvIntToString(marks)),
                  QV_OBJ_MODE_BOOKMARK);
        Refresh();
        EXPECT_EQ(g_Settings.GetKnownSitesLimit(),
                  CQVSettingsDomainMatch::kMinKnownSitesLimit + 2 * size_t(step.logins + step.bookmarks));
    }
}

// Each login keeps its address worked out for the site test: the lookups
// that follow announced changes work out only the addresses that changed,
// and match by the new one.
TEST_F(QVSettingsKnownSites, AnAddressIsWorkedOutAgainOnlyWhenItChanges)
{
    Write(u"Alpha", Login(u"https://www.alpha.example/login"));
    Write(u"Beta", Login(u"https://beta.example/"));
    Write(u"Beta Mark", Bookmark(u"https://beta.example/news"), QV_OBJ_MODE_BOOKMARK);
    Write(u"Query", Login(u"https://alpha.example/search?q=x"), QV_OBJ_MODE_QUERY);
    Refresh();
    auto logins = SortedLogins;
    struct Step
    {
        const char* what;
        const char16_t* betaAddress;  // Beta rewritten with it first, unless null
        const char* alphaLogins;
        uint64_t parses;
    };
    const Step steps[] = {
        {"first lookup", nullptr, "Alpha", 4},
        {"another program's change", nullptr, "Alpha", 0},
        {"Beta moved to the site", u"https://alpha.example/account", "Alpha Beta", 1},
        {"unchanged again", nullptr, "Alpha Beta", 0},
        {"Beta's address in another case", u"https://ALPHA.example/account", "Alpha Beta", 1},
        {"Beta moved away", u"https://gamma.example/", "Alpha", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.betaAddress) {
            CPasscard beta = Login(step.betaAddress);
            // A file of another length, so that it is read again.
            beta.AddField(u"note", CStringW(u'x', int(&step - steps)), QvFieldText, 0);
            Write(u"Beta", beta);
        }
        Refresh();
        const uint64_t before = g_Settings.GetSiteParses();
        EXPECT_EQ(logins(u"https://alpha.example/"), step.alphaLogins);
        EXPECT_EQ(g_Settings.GetSiteParses() - before, step.parses);
    }
}

// A rescan that finds the folder as it was skips checking the item data
// cache against it. Among many logins, another program changes, adds,
// removes or renames one between lookups: the rescan drops the cached data
// of the login it replaced, and the lookup sees the change at once and on
// every lookup that follows, while the rescans of an unchanged folder skip
// the check.
class QVSettingsRescan : public kvtest::QVSettingsMatchTest
{
protected:
    static constexpr int kLogins = 40;
    static constexpr int kSites = 8;

    static CStringW Site(int site) { return u"https://www.site" + QvIntToString(site) + u".example/"; }
    CQvObjectName WriteLogin(const CStringW& name, int site) { return Write(name, Login(Site(site) + u"login")); }
    std::string PathOf(const CStringW& name) const
    {
        return kvtest::Printable(FilePath(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    }
};

TEST_F(QVSettingsRescan, EveryChangeOfOneLoginAmongManyIsSeen)
{
    for (int i = 0; i < kLogins; ++i)
        WriteLogin(u"Login " + QvIntToString(i), i % kSites);
    Refresh();
    const CStringW page = Site(0) + u"login";
    ASSERT_EQ(SortedLogins(page), "Login 0 Login 16 Login 24 Login 32 Login 8");

    struct Step
    {
        const char* what;
        std::function<void()> change;  // what the other program does
        const char* logins;
        const char16_t* stale;  // whose cached data the rescan drops, if any
    };
    const Step steps[] = {
        {"nothing changed", [] {}, "Login 0 Login 16 Login 24 Login 32 Login 8", nullptr},
        {"one login moved to the site, longer",
         [&] {
             CPasscard moved = Login(Site(0) + u"login");
             moved.AddField(u"note", u"moved here", QvFieldText, 0);
             Write(u"Login 9", moved);
         },
         "Login 0 Login 16 Login 24 Login 32 Login 8 Login 9", u"Login 9"},
        {"one added", [&] { WriteLogin(u"Login new", 0); },
         "Login 0 Login 16 Login 24 Login 32 Login 8 Login 9 Login new", nullptr},
        {"one removed", [&] { ASSERT_EQ(::unlink(PathOf(u"Login 8").c_str()), 0); },
         "Login 0 Login 16 Login 24 Login 32 Login 9 Login new", u"Login 8"},
        {"one renamed",
         [&] {
             ASSERT_EQ(::rename(PathOf(u"Login 16").c_str(),
                                PathOf(u"Renamed 16").c_str()),
                       0);
         },
         "Login 0 Login 24 Login 32 Login 9 Login new Renamed 16", u"Login 16"},
        {"one moved away at the same size and modification time",
         [&] {
             // The same length of address, the modification time put back:
             // the scan sees the status change alone. Its whole second must
             // differ from the last write's, else nothing the scan reads
             // tells the files apart.
             const std::string path = PathOf(u"Login 24");
             struct stat before;
             ASSERT_EQ(::stat(path.c_str(), &before), 0);
             for (int waited = 0; ::time(nullptr) <= before.st_ctim.tv_sec; ++waited) {
                 ASSERT_LT(waited, 300) << "the clock did not pass the second of the last write";
                 ::usleep(10 * 1000);
             }
             WriteLogin(u"Login 24", 1);
             struct stat after;
             ASSERT_EQ(::stat(path.c_str(), &after), 0);
             ASSERT_EQ(after.st_size, before.st_size);
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         "Login 0 Login 32 Login 9 Login new Renamed 16", u"Login 24"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The first rescan takes the change in; the lookup's own cache
        // writes make the next one check again; from then on the folder is
        // as it was and the check is skipped.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "lookup " << round + 1);
            const uint64_t checks = g_Settings.GetDataCacheChecks();
            Refresh();
            if (step.stale && round == 0) {
                // Dropped by the rescan itself, before any lookup asks.
                const CQvObjectDataCacheFile::CQvObjectDataInfo* info = nullptr;
                CQvObjectAttributes attrs;
                EXPECT_FALSE(g_Settings.GetObjectDataCache().LookupData(
                    CQvObjectName(step.stale, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), info, attrs));
            }
            EXPECT_EQ(SortedLogins(page), step.logins);
            if (round == 2)
                EXPECT_EQ(g_Settings.GetDataCacheChecks(), checks);
        }
    }
}

// A login found up to date stays so without asking the folder scan and the
// item data cache again only while neither changed: its cache entry dropped
// in this program, or other attributes recorded for it apart from the scan,
// make the next lookup read its file again, and the lookups between read
// nothing.
TEST_F(QVSettingsRescan, ALoginFoundUpToDateIsAskedAgainWhenItsRecordsChange)
{
    for (int i = 0; i < 4; ++i)
        WriteLogin(u"Login " + QvIntToString(i), 0);
    Refresh();
    const CStringW page = Site(0) + u"login";
    const CQvObjectName login(u"Login 1", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    // The first lookup reads the files and writes their summaries; the next
    // takes its own cache writes in.
    ASSERT_EQ(SortedLogins(page), "Login 0 Login 1 Login 2 Login 3");
    Refresh();
    ASSERT_EQ(SortedLogins(page), "Login 0 Login 1 Login 2 Login 3");

    struct Step
    {
        const char* what;
        std::function<void()> change;  // made after the rescan, before the lookup
        uint64_t reads;
    };
    const Step steps[] = {
        {"nothing changed", [] {}, 0},
        {"its item data cache entry dropped", [&] { g_Settings.GetObjectDataCache().RemoveData(login); }, 1},
        {"nothing changed again", [] {}, 0},
        {"other attributes recorded for it",
         [&] {
             CQvObjectAttributes other;
             ASSERT_TRUE(g_Settings.GetObjectAttributes(login, other));
             other.m_nLength += 1;
             g_Settings.SetObjectAttributes(login, other);
         },
         1},
        {"nothing changed at last", [] {}, 0},
        // The walk must not reach an item the login cache no longer holds.
        {"its item dropped from the login cache", [&] { ASSERT_TRUE(g_Settings.GetPasscardCache().Remove(login)); },
         0},
        {"the login cache emptied", [&] { g_Settings.GetPasscardCache().RemoveAll(); }, 0},
        {"nothing changed after the cache was refilled", [] {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Refresh();
        step.change();
        const uint64_t reads = g_Settings.GetLoginFileReads();
        EXPECT_EQ(SortedLogins(page), "Login 0 Login 1 Login 2 Login 3");
        EXPECT_EQ(g_Settings.GetLoginFileReads() - reads, step.reads);
    }
}
