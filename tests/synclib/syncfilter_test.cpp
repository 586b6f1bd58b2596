/*
 * Checks which paths the filter conditions, masks and combined filters let through, and the exact
 * texts they report. Small builders make file states and masks, and two adapters turn the answers
 * into short strings, so most tests are tables of input and expected string. Validity is tested
 * apart from matching, because a condition may be impossible to judge while only one side has been
 * scanned. The last two tests take their expected values from a Python process: local midnights in
 * one, wildcard results in the other. Time tests depend on process-wide state, the TZ variable and
 * the mask clock, which scope objects set and put back.
 */
#include "syncfilter.h"
#include "syncjob.h"
#include "zot-fileinfo.h"
#include "zot-utf.h"

#include "portable/zot-fileio_test.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvfiletest::U8;

CFileState File(int64_t size, uint32_t time = 1000, uint32_t attr = 0)
{
    CFileState s;
    // SetFileInit takes the time before the size, the reverse of this helper's own parameters.
    // Both are integers, so a swap would compile silently.
    s.SetFileInit(time, size, attr);
    return s;
}

CFileState Folder()
{
    CFileState s;
    s.SetFolderInit(1000, 0);
    return s;
}

// This state was never filled in, unlike the "gone" state in ConditionForms, which is filled and
// known to be absent.
CFileState None() { return CFileState(); }

// "-" when the condition is invalid, else "1" or "0".
std::string Match(const CStringW& cond, const CStringW& path, bool both, const CFileState& l, const CFileState& r)
{
    // Starts as true so that an invalid condition which leaves it untouched shows up. DoesMatch
    // must set it to false as well as return false, otherwise the result is "-!", which none of
    // the tables expects.
    bool match = true;
    const bool valid = CFileMask::DoesMatch(cond, path, both, l, r, match);
    if (!valid)
        return match ? "-!" : "-";
    return match ? "1" : "0";
}

CFileMask Mask(std::initializer_list<const char16_t*> entries)
{
    CFileMask m;
    for (const char16_t* e : entries)
        m.m_entries.AddTail(e);
    return m;
}

// The reason an item is excluded, or "" when it is kept.
std::string Excluded(const CFileFilter& f, const char16_t* path, bool both, const CFileState& l, const CFileState& r)
{
    CStringW text;
    // The "x:" prefix keeps an exclusion with an empty reason distinct from an item that is kept.
    return f.IsExcluded(path, both, l, r, text) ? "x:" + U8(text) : "";
}

// TZ for one test, with the C library told on the way in and out.
class ScopedZone
{
public:
    // The member initializer sets TZ before the body runs, so tzset reads the new zone.
    explicit ScopedZone(const char* zone) : m_env(std::make_unique<kvtest::ScopedEnv>("TZ", zone)) { tzset(); }
    ~ScopedZone()
    {
        // The variable has to be restored before tzset is called. Left to normal member
        // destruction, it would be restored only after this body, and the C library would keep the
        // test's zone for later tests.
        m_env.reset();
        tzset();
    }

private:
    std::unique_ptr<kvtest::ScopedEnv> m_env;
};

// A global, because the clock is installed as a plain function pointer, which can carry no state
// of its own.
int64_t g_now = 0;
CTime FixedNow() { return CTime(g_now); }

class ClockScope
{
public:
    explicit ClockScope(int64_t now)
    {
        // The time is stored before the clock is installed, so FixedNow cannot return a stale
        // value.
        g_now = now;
        CFileMask::SetClock(&FixedNow);
    }
    // Clears the clock instead of restoring an earlier one, so these scopes must not be nested:
    // the end of an inner one would also end the outer one's fixed time.
    ~ClockScope() { CFileMask::SetClock(nullptr); }
};

TEST(CFileMask, ConditionForms)
{
    const CFileState f20k = File(20000), fold = Folder(), none = None();
    const CFileState hidden = File(1, 1000, ZOT_FILE_ATTR_HIDDEN), ro = File(1, 1000, ZOT_FILE_ATTR_READONLY);
    const CFileState sys = File(1, 1000, ZOT_FILE_ATTR_SYSTEM);
    CFileState link;
    link.SetLinkInit(1, 0);
    CFileState gone;
    // The kind holds FS_FILLED and no type bit. With the hidden attribute still set, "ishidden"
    // has to look at existence first, and the table expects "0" for it.
    gone.m_nKind = FS_FILLED | 0; // known absent, hidden bit left over
    gone.m_attr = ZOT_FILE_ATTR_HIDDEN;
    struct Case { const char16_t* cond; const char16_t* path; bool both; CFileState l, r; const char* result; };
    // Size suffixes are powers of 1024 and either letter case works: 1048576 satisfies "size>=1m".
    // A range leaves out its upper end, so with [0,1M] 1048575 matches and 1048576 does not. An
    // empty number reads as 0, which is why "size=" holds when both sides are missing. Size and
    // existence conditions give "-" on a one-side pass, since the other side is not known yet.
    const Case cases[] = {
        // paths, letter case ignored without wildcards and kept with them
        {u"/Docs/", u"/docs/A", false, f20k, none, "1"},
        {u"/Docs", u"/Docs", false, f20k, none, "1"},
        {u"/Docs", u"/Docsx", false, f20k, none, "0"},
        {u"/Docs/*.TXT", u"/Docs/a.txt", false, f20k, none, "0"},
        {u"/Docs/*.txt", u"/Docs/a.txt", false, f20k, none, "1"},
        {u"/Docs/*.txt", u"/Docs/sub/a.txt", false, f20k, none, "0"}, // "*" stops at "/"
        {u"path /a/*/c", u"/a/b/c", false, f20k, none, "1"},
        {u"name *.tmp", u"/a/x.tmp", false, f20k, none, "1"},
        {u"name .*", u"/a/.x", false, f20k, none, "1"},
        {u"*", u"/a/.hidden", false, f20k, none, "0"}, // a leading dot is matched only by a dot
        {u"*.tmp", u"/x.TMP", false, f20k, none, "0"},
        {u"a/*.tmp", u"/a/x.tmp", false, f20k, none, "0"}, // a pattern with "/" sees the whole path
        {u"/a/*.tmp", u"/a/x.tmp", false, f20k, none, "1"},
        {u"is-it-big.txt", u"/d/is-it-big.txt", false, f20k, none, "1"},
        {u"sizeable", u"/sizeable", false, f20k, none, "1"},
        {u"timesheet*", u"/timesheet.ods", false, f20k, none, "1"},
        // kinds and attributes: the left alone while one side is scanned
        {u"isfolder", u"/d", false, fold, none, "1"},
        {u"<subfolder>", u"/d", false, fold, none, "1"},
        {u"isfolder", u"/d", false, none, fold, "0"},
        {u"isfolder", u"/d", true, none, fold, "1"},
        {u"isfile", u"/f", false, f20k, none, "1"},
        {u"issymlink", u"/l", false, link, none, "1"},
        {u"any issymlink", u"/l", true, none, link, "1"},
        {u"ishidden", u"/h", false, hidden, none, "1"},
        {u"ishidden", u"/h", true, gone, none, "0"}, // must exist
        {u"any issystem", u"/s", true, none, sys, "1"},
        {u"isreadonly", u"/r", false, ro, none, "1"},
        {u"all ishidden", u"all ishidden", false, hidden, none, "1"}, // no such form: a name pattern
        // existence needs both sides
        {u"existboth", u"/f", true, f20k, f20k, "1"},
        {u"existone", u"/f", true, f20k, gone, "1"},
        {u"existany", u"/f", true, none, none, "0"},
        {u"existany", u"/f", false, f20k, none, "-"},
        // sizes
        {u"size>10K", u"/f", true, f20k, none, "1"},
        {u"size>10K", u"/f", false, f20k, none, "-"},
        {u"all size>10K", u"/f", true, f20k, none, "0"}, // missing counts as 0
        {u"any size <= 0", u"/f", true, f20k, none, "1"},
        {u"size=", u"/f", true, none, none, "1"},
        {u"size>10X", u"/f", true, f20k, f20k, "-"},
        {u"size!=20000", u"/f", true, f20k, f20k, "0"},
        {u"size>=1m", u"/f", true, File(1048576), none, "1"},
        {u"all size[0,1M]", u"/f", true, File(1048575), File(5), "1"},
        {u"all size[0,1M]", u"/f", true, File(1048576), File(5), "0"},
        {u"size[0,1M", u"/f", true, f20k, f20k, "-"},
        {u"size[]", u"/f", true, f20k, f20k, "-"},
        {u"size[1,2,3]", u"/f", true, f20k, f20k, "-"},
        {u"time>", u"/f", true, f20k, f20k, "-"},
        {u"time[]", u"/f", true, f20k, f20k, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.cond) + " @ " + U8(c.path));
        EXPECT_EQ(Match(c.cond, c.path, c.both, c.l, c.r), c.result);
    }
}

TEST(CFileMask, EntriesNeedEveryValidConditionAndInvalidOnesBlockTheMatch)
{
    // The empty first entry must be passed over and neither match everything nor end the walk.
    const CFileMask mask = Mask({u"", u"name *.tmp; size>10K", u"*.log"});
    CStringW text;
    bool included = false;
    // Two-side pass: both conditions hold.
    EXPECT_TRUE(mask.IsIncluded(u"/x.tmp", true, File(20000), None(), text, included));
    EXPECT_TRUE(included);
    EXPECT_EQ(U8(text), "name *.tmp; size>10K");
    // One side: the size condition is invalid, the entry never matches and
    // the walk goes on to the next.
    text.Empty();
    // The return value and the included flag answer different questions. Here the call returns
    // true because the last entry examined, "*.log", could be judged, while included is false
    // because nothing matched.
    EXPECT_TRUE(mask.IsIncluded(u"/x.tmp", false, File(20000), None(), text, included));
    EXPECT_FALSE(included);
    EXPECT_TRUE(mask.IsIncluded(u"/a.log", false, File(1), None(), text, included));
    EXPECT_TRUE(included);
    EXPECT_EQ(U8(text), "*.log");
    // The last entry examined decides the answer.
    const CFileMask lastInvalid = Mask({u"*.log", u"size>1"});
    // "*.log" is valid but does not match "/x", and "size>1" cannot be judged from one side. Being
    // last, it makes the call return false. The next check shows that a mask of empty entries also
    // returns false.
    EXPECT_FALSE(lastInvalid.IsIncluded(u"/x", false, File(5), None(), text, included));
    EXPECT_FALSE(included);
    EXPECT_FALSE(Mask({u"", u""}).IsIncluded(u"/x", false, File(5), None(), text, included));
    // Either return value is accepted here; what matters is that the blank conditions between the
    // semicolons do not turn a failed name match into an inclusion.
    EXPECT_FALSE(Mask({u"name x ; ;  "}).IsIncluded(u"/y", false, File(5), None(), text, included) && included);

    CFileMask m;
    EXPECT_TRUE(m.AddTailIfNotFound(u"*.tmp"));
    EXPECT_FALSE(m.AddTailIfNotFound(u"*.tmp"));
    // Duplicates are compared with letter case kept, because wildcard patterns are case sensitive
    // and "*.TMP" selects other files than "*.tmp".
    EXPECT_TRUE(m.AddTailIfNotFound(u"*.TMP"));
    EXPECT_EQ(U8(m.Str()), "*.tmp|*.TMP");
}

TEST(CFileFilter, IncludeAndExcludeMasks)
{
    CFileFilter paths;
    paths.m_include = Mask({u"/A/B"});
    struct Case { const char16_t* path; bool both; CFileState l; const char* result; };
    // A path include is decided already on a one-side pass, and it ignores letter case. It covers
    // the folder, its contents and the parents leading to it, but it ends at a name boundary, so
    // "/A/Bx" does not count as being under "/A/B".
    const Case pathCases[] = {
        {u"/A", false, Folder(), ""},           // leads to the included folder
        {u"/A/B", false, Folder(), ""},
        {u"/A/B/c.txt", false, File(1), ""},
        {u"/a/b/C.TXT", true, File(1), ""},
        {u"/A/C", false, Folder(), "x:not included: no match /A/B"},
        {u"/A/Bx", false, File(1), "x:not included: no match /A/B"},
    };
    for (const auto& c : pathCases)
        EXPECT_EQ(Excluded(paths, c.path, c.both, c.l, None()), c.result) << U8(c.path);

    CFileFilter names;
    names.m_include = Mask({u"*.doc"});
    names.m_exclude = Mask({u"*.bak", u"/tmp"});
    EXPECT_EQ(Excluded(names, u"/dir", true, Folder(), None()), ""); // folders are entered
    EXPECT_EQ(Excluded(names, u"/x.txt", false, File(1), None()), ""); // one side: not yet
    EXPECT_EQ(Excluded(names, u"/x.txt", true, File(1), None()), "x:not included: no match *.doc");
    EXPECT_EQ(Excluded(names, u"/x.doc", true, File(1), None()), "");
    // Excludes take effect on a one-side pass, while the missing "*.doc" match above had to wait
    // for both sides.
    EXPECT_EQ(Excluded(names, u"/x.bak", false, File(1), None()), "x:excluded: match *.bak");
    // The file matches the include "*.doc", yet the exclude wins, and it reaches into the folder
    // regardless of letter case.
    EXPECT_EQ(Excluded(names, u"/TMP/y.doc", true, File(1), None()), "x:excluded: match /tmp");

    CFileFilter longMask;
    longMask.m_include = Mask({u"/a-very-long-folder-name/with-more", u"/another-folder"});
    // The joined mask text is cut after 40 characters, which here falls inside the second entry,
    // and the dots come on top of that.
    EXPECT_EQ(Excluded(longMask, u"/x", false, File(1), None()),
              "x:not included: no match /a-very-long-folder-name/with-more|/anot...");

    CFileFilter sum = names;
    sum += paths;
    // Adding a filter to itself must end and change nothing, as entries already present are not
    // added again.
    sum += sum;
    EXPECT_EQ(U8(sum.Str()), "Include *.doc|/A/B Exclude *.bak|/tmp ");
    EXPECT_EQ(U8(CFileFilter().Str()), "");
    EXPECT_EQ(U8(sShortenWithDots(u"abcdef", 6)), "abcdef");
    // The limit counts the characters kept, not the dots: six characters pass unchanged, while
    // seven become six plus three dots.
    EXPECT_EQ(U8(sShortenWithDots(u"abcdefg", 6)), "abcdef...");
}

TEST(XwComputeEffectiveFilters, AddsTheExtraFilterAndLogsTheResult)
{
    // Puts the level in front of the text, so one string comparison checks both. Declared before
    // the job that holds its address, it also outlives the job.
    struct Sink : CbJobProgress
    {
        void cbLogWG(int level, const CStringW& text) override { lines.push_back(std::to_string(level) + U8(text)); }
        std::vector<std::string> lines;
    } sink;
    CSyncJob job;
    job.SetProgress(&sink);
    job.Opt().m_bExcludeHidden = true;
    job.Opt().m_bExcludeEmptyFolders = true;
    job.Opt().m_filter.m_exclude = Mask({u"*.bak"});
    CFileFilter extra;
    extra.m_include = Mask({u"/Docs"});
    CFileFilter effective;
    XwComputeEffectiveFilters(job, &extra, effective);
    EXPECT_EQ(U8(effective.Str()), "Include /Docs Exclude *.bak ");
    ASSERT_EQ(sink.lines.size(), 1u);
    // The two option flags appear only in the logged line; the text of the effective filter
    // itself, checked above, does not mention them.
    EXPECT_EQ(sink.lines[0], "3Exclude Hidden, Exclude Empty Folders, Include /Docs Exclude *.bak \n");
    XwComputeEffectiveFilters(job, nullptr, effective);
    // The output filter is replaced, not extended: "/Docs" from the first call must be gone.
    EXPECT_EQ(U8(effective.Str()), "Exclude *.bak ");
}

// ---- peers ------------------------------------------------------------------------

// Lines of "key value" printed by a python script.
std::vector<std::pair<std::string, long long>> PythonPairs(const std::string& python, const std::string& script)
{
    std::string out;
    EXPECT_EQ(kvtest::RunPeer({python, "-c", script}, "", out), 0);
    std::vector<std::pair<std::string, long long>> pairs;
    std::istringstream in(out);
    std::string key;
    long long value;
    // Reading stops at the first pair that does not parse, so keys must hold no spaces. Callers
    // should check the count, as a broken line shortens the result without an error.
    while (in >> key >> value)
        pairs.emplace_back(key, value);
    return pairs;
}

TEST(CFileMaskPeer, TimeConditionsAroundDaylightSavingChangesMatchZoneinfo)
{
    KV_REQUIRE_PYTHON_MODULE(python, "zoneinfo");
    // Local midnights of the days around both changes of 2024, and "now" as
    // 12:00 local on the day before the spring change.
    const auto midnights = PythonPairs(python,
        "from datetime import datetime\n"
        "from zoneinfo import ZoneInfo\n"
        "z = ZoneInfo('Europe/Berlin')\n"
        "for y, m, d in [(2024,3,30),(2024,3,31),(2024,4,1),(2024,10,26),(2024,10,27),(2024,10,28)]:\n"
        "    print('%d/%d/%d' % (y, m, d), int(datetime(y, m, d, tzinfo=z).timestamp()))\n"
        "print('now', int(datetime(2024,3,30,12,0,tzinfo=z).timestamp()))\n");
    // Six dates plus "now". The check must be fatal, because back() below needs a non-empty list
    // and the loops rely on "now" being last.
    ASSERT_EQ(midnights.size(), 7u);
    ScopedZone zone("Europe/Berlin");
    const long long now = midnights.back().second;
    ClockScope clock(now);

    const auto holds = [](const std::string& cond, long long t) {
        CFileState s = File(1, uint32_t(t));
        // Both sides get the same state, so the outcome does not depend on which side a condition
        // looks at.
        return Match(CStringW(QvUtf8ToUnicode(cond.c_str())), u"/f", true, s, s);
    };
    // The bound leaves out the final "now" entry, which is not a date.
    for (size_t i = 0; i + 1 < midnights.size(); ++i) {
        const std::string& date = midnights[i].first;
        const long long m = midnights[i].second;
        SCOPED_TRACE(date);
        struct Case { const char* op; long long at; const char* result; };
        // A day is 86400 seconds from local midnight, even when the clocks change. 2024/3/31 lasts
        // only 23 hours, so "=" still holds at 00:59:59 on April 1; 2024/10/27 lasts 25, so its
        // last hour falls outside. The operators overlap: ">" starts one second after midnight,
        // inside the day that "=" covers, and "<=" also accepts m + 86400, which "=" refuses.
        const Case cases[] = {
            {"=", m - 1, "0"},  {"=", m, "1"},         {"=", m + 86399, "1"},  {"=", m + 86400, "0"},
            {"!=", m - 1, "1"}, {"!=", m, "0"},        {"!=", m + 86400, "1"},
            {">=", m - 1, "0"}, {">=", m, "1"},
            {"<=", m + 86400, "1"}, {"<=", m + 86401, "0"},
            {"<", m - 1, "1"},  {"<", m, "0"},
            {">", m, "0"},      {">", m + 1, "1"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(holds(std::string("time") + c.op + date, c.at), c.result) << c.op << " at " << c.at;
        // Stops one date earlier than the outer loop, because the entry after the last date is
        // "now" and cannot end a range.
        if (i + 2 < midnights.size()) {
            // A range runs from the first local midnight to one day past the second.
            const std::string range = "time[" + date + "," + midnights[i + 1].first + "]";
            const long long end = midnights[i + 1].second + 86400;
            EXPECT_EQ(holds(range, m - 1), "0");
            EXPECT_EQ(holds(range, m), "1");
            EXPECT_EQ(holds(range, end - 1), "1");
            EXPECT_EQ(holds(range, end), "0");
            EXPECT_EQ(holds("all " + range, m), "1");
        }
    }
    // Relative days are whole 86,400-second steps from the clock's now.
    struct Rel { const char* cond; long long at; const char* result; };
    // The clock stands at noon on March 30, so "+1" means 13:00 local time on March 31, after the
    // spring change. Malformed offsets, month 13 and a date before 1970 are invalid, which differs
    // from not matching.
    const Rel rel[] = {
        {"time>=+1", now + 86400, "1"}, {"time>=+1", now + 86399, "0"}, {"time<-2d", now - 2 * 86400 - 1, "1"},
        {"time<-2d", now - 2 * 86400, "0"}, {"time=+0", now, "1"}, {"time=-x", now, "-"},
        {"time=2024/13/1", now, "-"}, {"time=1969/12/31", now, "-"}, {"any time>=2024/3/31", now, "0"},
    };
    for (const auto& r : rel)
        EXPECT_EQ(holds(r.cond, r.at), r.result) << r.cond;
}

TEST(CFileMaskPeer, WildcardsOnDecomposedNamesMatchPythonFnmatch)
{
    KV_REQUIRE_PYTHON_MODULE(python, "unicodedata");
    // Composed and decomposed spellings on either side; no "/" and no
    // leading "." (python's "*" crosses both).
    struct Case { const char16_t* name; const char16_t* pattern; };
    const Case cases[] = {
        {u"K\u00e4se.txt", u"K\u00e4se.*"},       {u"Ka\u0308se.txt", u"K\u00e4se.txt"},
        {u"K\u00e4se.txt", u"Ka\u0308se.txt"},     {u"K\u00e4se.txt", u"K?se.txt"},
        {u"K\u00e4se.txt", u"K??se.txt"},          {u"K\u00e4se.txt", u"K*se.txt"},
        {u"\u00c5ngstr\u00f6m", u"*str?m"},        {u"\u00c5ngstr\u00f6m", u"*str??m"},
        {u"r\u00e9sum\u00e9.doc", u"r[e\u00e9]sum*"}, {u"resume.doc", u"r[e\u00e9]sum*"},
        {u"file1.txt", u"file[0-9].txt"},           {u"filex.txt", u"file[!0-9].txt"},
        {u"UPPER.TXT", u"*.txt"},                   {u"a*b", u"a[*]b"},
        {u"\uac00\ub098", u"\u1100*"},              {u"\u00fcber", u"\u00fc*"},
    };
    // Prints one line per non-empty input line, in input order, which is how answers are paired
    // with cases. Names and patterns must therefore contain no tab or newline.
    std::string script =
        "import fnmatch, sys, unicodedata\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    n, p = line.split('\\t')\n"
        "    f = lambda s: unicodedata.normalize('NFD', s)\n"
        "    print(1 if fnmatch.fnmatchcase(f(n), f(p)) else 0)\n";
    std::string input;
    for (const auto& c : cases)
        input += U8(c.name) + "\t" + U8(c.pattern) + "\n";
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", script}, input, out), 0);
    std::istringstream expected(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.name) + " ~ " + U8(c.pattern));
        std::string want;
        ASSERT_TRUE(std::getline(expected, want));
        // The "name " prefix makes each pattern a name condition whatever its text looks like, and
        // the "/d/" folder shows that only the last path component is compared. An invalid
        // condition gives "-", which can never equal Python's 0 or 1, so it fails too.
        EXPECT_EQ(Match(CStringW(u"name ") + c.pattern, CStringW(u"/d/") + c.name, false, File(1), None()), want);
    }
}

} // namespace
