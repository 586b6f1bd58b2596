/*
 * Captures what the trace functions send to their sink by installing a hook that appends each text
 * to a static vector, then checks prefixes, line state, cutting and assertion reports on the
 * captured strings. The mini trace does not reach that hook, so its tests take a snapshot of the
 * ring before and after a message and unscramble the units between the two positions. Flags, the
 * enabled switch and the open-line state are global, so the fixture sets them up before each test.
 */
#include "zot-trace.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"
#include "zot-process.h"
#include "zot-string-util.h"

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace {

std::string Narrow(const std::u16string& s)
{
    return kvtest::Printable(s.data(), int(s.size()));
}

// Every text the sink receives while the fixture lives.
class ZotTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedFlags = g_nZotTraceFlags;
        // Flags 0 gives the long date-and-time prefix; tests of the short form set 1 themselves.
        g_nZotTraceFlags = 0;
        // Whatever traced before may have left a line open.
        ZotTraceW(u"\n");
        // The vector outlives each fixture object, so texts from an earlier test would otherwise
        // upset the counts.
        Texts().clear();
        ZotTraceSetTestHook(&Collect);
    }
    void TearDown() override
    {
        ZotTraceSetTestHook(nullptr);
        g_nZotTraceFlags = m_savedFlags;
        // Set to true rather than to a saved value, so a test may leave tracing off without
        // silencing the next one.
        g_bZotTraceEnabled = true;
    }

    // Static because the hook is a plain function pointer that gets the text and no context
    // pointer.
    static std::vector<std::u16string>& Texts()
    {
        static std::vector<std::u16string> texts;
        return texts;
    }

    // The prefix this thread gets now; the time part may have moved on by
    // the time a trace runs, so comparisons strip prefixes by pattern.
    static std::u16string Prefix()
    {
        char16_t buffer[100];
        // The returned count leaves out the closing 0, so it is the length of the string as it
        // stands.
        const int n = ZotTraceOutputMessagePrefixW(buffer, 100);
        return std::u16string(buffer, size_t(n));
    }

    // The text after a long-form prefix of this thread, or "<no prefix>".
    static std::string AfterPrefix(const std::u16string& text)
    {
        const std::string s = Narrow(text);
        std::smatch m;
        // The pattern is tied to the start of the text, and the suffix after it is returned
        // untouched, newlines included. The two marker results let a failed comparison tell a
        // missing prefix from one with another thread's id.
        const std::regex prefix("^[0-9]{8}-[0-9]{6}: t=([0-9a-f]+): ");
        if (!std::regex_search(s, m, prefix))
            return "<no prefix>";
        char tid[32];
        std::snprintf(tid, sizeof tid, "%x", unsigned(ZotGetCurrThreadId()));
        if (m[1].str() != tid)
            return "<other thread>";
        return m.suffix().str();
    }

private:
    // push_back builds a string from the pointer, so the text is copied up to its 0. The vector
    // has no lock of its own: the threaded test relies on the hook being called by one thread at a
    // time.
    static void Collect(const char16_t* text) { Texts().push_back(text); }
    int m_savedFlags = 0;
};

// Local time as text for a strftime pattern. The long prefix reads the
// seconds clock (time), which may lag the fine clock (gettimeofday) of the
// short prefix by a tick, so each is compared with its own clock.
std::string LocalNow(const char* pattern, bool secondsClock)
{
    time_t secs;
    if (secondsClock) {
        secs = time(nullptr);
    }
    else {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        secs = tv.tv_sec;
    }
    tm local{};
    localtime_r(&secs, &local);
    char out[64];
    std::strftime(out, sizeof out, pattern, &local);
    return out;
}

} // namespace

// ---- prefix -----------------------------------------------------------------

TEST_F(ZotTraceTest, LongPrefixIsLocalTimeAndThreadId)
{
    // The second may change while the prefix is made, so the time is taken on both sides and the
    // prefix has to match one of them.
    const std::string before = LocalNow("%Y%m%d-%H%M%S", true);
    const std::u16string prefix = Prefix();
    const std::string after = LocalNow("%Y%m%d-%H%M%S", true);
    char tid[32];
    std::snprintf(tid, sizeof tid, "%x", unsigned(ZotGetCurrThreadId()));
    const std::string text = Narrow(prefix);
    EXPECT_TRUE(text == before + ": t=" + tid + ": " || text == after + ": t=" + tid + ": ") << text;

    // The 8-bit form writes the same text.
    char narrow[100];
    const int n = _ZotTraceOutputMessagePrefix(narrow, false, 100);
    // The lengths agree even if the second changed between the two calls, because the time part
    // has a fixed width.
    EXPECT_EQ(n, int(text.size()));
    // The first 15 characters are the time part, 8 digits, a dash and 6 digits. They are skipped
    // because the clock may have moved on.
    EXPECT_EQ(std::string(narrow).substr(15), text.substr(15)); // same thread part
}

TEST_F(ZotTraceTest, ShortPrefixHasMilliseconds)
{
    g_nZotTraceFlags = 1;
    const std::string before = LocalNow("%H%M%S", false);
    const std::u16string prefix = Prefix();
    const std::string after = LocalNow("%H%M%S", false);
    const std::string text = Narrow(prefix);
    std::smatch m;
    // The milliseconds are checked for their three digits but not for their value, which no second
    // clock reading could confirm.
    ASSERT_TRUE(std::regex_match(text, m, std::regex("^([0-9]{6})\\.[0-9]{3} t=([0-9a-f]+): $"))) << text;
    EXPECT_TRUE(m[1].str() == before || m[1].str() == after) << text;
    char tid[32];
    std::snprintf(tid, sizeof tid, "%x", unsigned(ZotGetCurrThreadId()));
    EXPECT_EQ(m[2].str(), tid);
}

TEST_F(ZotTraceTest, PrefixIsCutToTheBuffer)
{
    // The size includes the closing 0, so a cut prefix has size - 1 units. Long form with size 10
    // keeps 9 units, the eight date digits and the dash; short form with size 12 keeps 11, which
    // is six digits, the point, three digits and the space.
    struct Case
    {
        int size;
        int expected; // -1: the whole prefix
        bool shortForm;
    };
    const Case cases[] = {
        {-5, 0, false}, {0, 0, false}, {1, 0, false}, {2, 1, false}, {10, 9, false}, {11, 10, false},
        {100, -1, false}, {1, 0, true}, {8, 7, true}, {12, 11, true}, {100, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.shortForm ? " short" : " long"));
        g_nZotTraceFlags = c.shortForm ? 1 : 0;
        // Measured after the flags are set, since the two forms differ in length and the hex
        // thread id has no fixed width.
        const int whole = int(Prefix().size());
        char16_t wide[120];
        char narrow[120];
        // No prefix contains '#', so any unit that still holds it was not written.
        std::fill(std::begin(wide), std::end(wide), u'#');
        std::fill(std::begin(narrow), std::end(narrow), '#');
        const int expected = c.expected < 0 ? whole : c.expected;
        EXPECT_EQ(ZotTraceOutputMessagePrefixW(wide, c.size), expected);
        EXPECT_EQ(_ZotTraceOutputMessagePrefix(narrow, false, c.size), expected);
        if (c.size > 0) {
            EXPECT_EQ(wide[expected], 0);
            EXPECT_EQ(narrow[expected], 0);
            // For size 11, index 11 is the first unit outside the buffer. The bound of 119 keeps
            // the index inside the 120-unit arrays should a larger size be added.
            EXPECT_EQ(wide[c.size < 120 ? c.size : 119], u'#'); // nothing past the buffer
        }
        else {
            EXPECT_EQ(wide[0], u'#'); // nothing written at all
        }
    }
    EXPECT_EQ(ZotTraceOutputMessagePrefixW(nullptr, 100), 0);
}

// ---- trace ------------------------------------------------------------------

TEST_F(ZotTraceTest, LinesGetOnePrefix)
{
    struct Step
    {
        const char16_t* message;
        const char* expected; // after the prefix, or the whole text when unprefixed
        bool prefixed;
    };
    // The order matters, because each step starts from the line state the previous one left. A
    // newline inside a text does not close the line: "two\nlines" leaves it open, so the lone "\n"
    // after it comes without a prefix.
    const Step steps[] = {
        {u"abc", "abc", true},         // starts a line, leaves it open
        {u"def", "def", false},        // continues it
        {u"ghi\n", "ghi\n", false},    // ends it
        {u"next\n", "next\n", true},   // a new line
        {u"two\nlines", "two\nlines", true},
        {u"\n", "\n", false},
        {u"", "", true},               // an empty text still starts a line
        {u"after empty\n", "after empty\n", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(Narrow(s.message));
        Texts().clear();
        ZotTraceW(s.message);
        // Prefix and message reach the sink as one text, not as two calls.
        ASSERT_EQ(Texts().size(), 1u);
        if (s.prefixed)
            EXPECT_EQ(AfterPrefix(Texts()[0]), s.expected);
        else
            EXPECT_EQ(Narrow(Texts()[0]), s.expected);
    }
}

TEST_F(ZotTraceTest, FormatsArguments)
{
    // In this 16-bit pattern %s takes 16-bit text and %S takes 8-bit text.
    ZotTraceW(u"%d items in %s, %S: %x\n", 12, u"Wallet", "narrow", 255);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(AfterPrefix(Texts()[0]), "12 items in Wallet, narrow: ff\n");
}

TEST_F(ZotTraceTest, DisabledTraceIsSilent)
{
    g_bZotTraceEnabled = false;
    ZotTraceW(u"hidden\n");
    // Assertion reports obey the same switch as ordinary traces.
    ZotAssertFailedLine("x.cpp", 1, 0, u"x", 0);
    EXPECT_TRUE(Texts().empty());
    g_bZotTraceEnabled = true;
    ZotTraceW(u"shown\n");
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(AfterPrefix(Texts()[0]), "shown\n");
}

TEST_F(ZotTraceTest, BadPatternShowsThePattern)
{
    // Leaves a line open, so the bad-pattern text below is expected without a prefix.
    ZotTraceW(u"start of line ");
    Texts().clear();
    // Continues the open line, then closes it.
    ZotTraceW(u"count %n here");
    ZotTraceW(u"again\n");
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_EQ(Narrow(Texts()[0]), "!!!badfmt:count %n here\n");
    EXPECT_EQ(AfterPrefix(Texts()[1]), "again\n");

    Texts().clear();
    // The line was closed by "again", so this time the error text follows a prefix.
    ZotTraceW(u"%y");
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(AfterPrefix(Texts()[0]), "!!!badfmt:%y\n");

    // A bad pattern longer than the buffer is cut, and still ends the line.
    Texts().clear();
    std::u16string longBad = u"%n" + std::u16string(40000, u'a');
    ZotTraceW(longBad.c_str());
    ASSERT_EQ(Texts().size(), 1u);
    // The 32000 units include the prefix and the final newline. An ordinary text that is cut comes
    // out one unit longer, because it also gets a bar after the newline.
    EXPECT_EQ(Texts()[0].size(), 32000u);
    EXPECT_EQ(Texts()[0].back(), u'\n');
}

TEST_F(ZotTraceTest, LongTextIsCutAndMarked)
{
    const int prefix = int(Prefix().size());
    // The prefix takes its share of the 32000 units. A body of room - 1 units gives 31999 in all
    // and fits; one of room units would give exactly 32000 and is already cut.
    const int room = 32000 - prefix;
    struct Case
    {
        const char* name;
        int length;
        bool cut;
    };
    const Case cases[] = {
        {"one below the room fits", room - 1, false},
        {"the room itself is cut", room, true},
        {"far more", 70000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texts().clear();
        const std::u16string body(size_t(c.length), u'x');
        ZotTraceW(u"%s", body.c_str());
        // Shows whether the text before it left its line open, and closes the line so that the
        // next case starts with a prefix again.
        ZotTraceW(u"next\n");
        ASSERT_EQ(Texts().size(), 2u);
        const std::u16string& text = Texts()[0];
        if (c.cut) {
            // A cut text holds 31999 units of prefix and body, then the newline at index 31999 and
            // the bar at 32000.
            ASSERT_EQ(text.size(), 32001u);
            EXPECT_EQ(text.substr(31999), u"\n|");
            EXPECT_EQ(text[31998], u'x');
            // The next message starts a line of its own.
            EXPECT_EQ(AfterPrefix(Texts()[1]), "next\n");
        }
        else {
            EXPECT_EQ(text.size(), size_t(prefix + c.length));
            EXPECT_EQ(Narrow(Texts()[1]), "next\n"); // continues the open line
        }
    }
    // A number that does not fit is a cut too.
    Texts().clear();
    // Prefix and body together take 31998 units, so the five digits of 12345 would reach 32003.
    const std::u16string body(size_t(room - 2), u'y');
    ZotTraceW(u"%s%d", body.c_str(), 12345);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0].size(), 32001u);
    EXPECT_EQ(Texts()[0].substr(31999), u"\n|");
}

TEST_F(ZotTraceTest, AssertionReportsAndReturns)
{
    struct Case
    {
        const char* file;
        int line;
        int err;
        const char16_t* expression;
        int extra;
        const char* expected;
    };
    // A null expression prints as nothing and a null file as "(null)". The "100%" case shows that
    // the expression is inserted as an argument and not read as a pattern.
    const Case cases[] = {
        {"src/file.cpp", 42, 7, nullptr, 9, "!!!ASSERT: src/file.cpp(42): err=7, l=9: \n\n"},
        {"a.cpp", 1, 0, u"p != nullptr", 0, "!!!ASSERT: a.cpp(1): err=0, l=0: p != nullptr\n\n"},
        {"b.cpp", -3, -1, u"n < 5", -2, "!!!ASSERT: b.cpp(-3): err=-1, l=-2: n < 5\n\n"},
        {"c.cpp", 2, 0, u"100%", 0, "!!!ASSERT: c.cpp(2): err=0, l=0: 100%\n\n"},
        {nullptr, 3, 0, u"x", 0, "!!!ASSERT: (null)(3): err=0, l=0: x\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Texts().clear();
        ZotAssertFailedLine(c.file, c.line, c.err, c.expression, c.extra);
        ASSERT_EQ(Texts().size(), 1u);
        EXPECT_EQ(AfterPrefix(Texts()[0]), c.expected);
    }

    Texts().clear();
    // Holds the line number of the macro call right below, so nothing may be put between the two.
    const int line = __LINE__ + 1;
    ZOTASSERT(1 + 1 == 3);
    // A true condition traces nothing, which the count of one text confirms.
    ZOTASSERT(2 + 2 == 4);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(AfterPrefix(Texts()[0]),
              std::string("!!!ASSERT: ") + __FILE__ + "(" + std::to_string(line) + "): err=0, l=0: 1 + 1 == 3\n\n");
}

TEST_F(ZotTraceTest, ThreadsDoNotInterleaveWithinACall)
{
    constexpr int kThreads = 8;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                ZotTraceW(u"thread %d message %d of %s\n", t, i, u"many");
        });
    }
    // All threads have to finish before the vector is read, as reading it takes no lock.
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(Texts().size(), size_t(kThreads * kMessages));
    // The whole text has to match, so one holding two messages or a part of one fails. The single
    // digit for the thread is enough while kThreads is at most 10.
    const std::regex line("^[0-9]{8}-[0-9]{6}: t=[0-9a-f]+: thread [0-9] message [0-9]+ of many\n$");
    for (const auto& text : Texts())
        ASSERT_TRUE(std::regex_match(Narrow(text), line)) << Narrow(text);
}

// ---- mini trace -------------------------------------------------------------

namespace {

struct RingState
{
    std::vector<char16_t> units = std::vector<char16_t>(kZotMiniTraceRingUnits);
    int pos = -1;
    bool wrapped = false;
};

RingState ReadRing()
{
    RingState s;
    // Fills the buffer with the ring's units and sets wrapped through a reference, so the buffer
    // has to hold the full kZotMiniTraceRingUnits.
    s.pos = ZotMiniTraceGetRing(s.units.data(), s.wrapped);
    return s;
}

// The units written from position from (unscrambled), count of them,
// following the ring round.
std::u16string Written(const RingState& s, int from, int count)
{
    std::u16string out;
    // With the ring's 16384 units, from 16380 and count 6 read positions 16380 to 16383 and then 0
    // and 1.
    for (int i = 0; i < count; ++i)
        out += s.units[size_t((from + i) % kZotMiniTraceRingUnits)];
    // The units are joined first and unscrambled as one run. The length is given in bytes, two for
    // each unit.
    QvSimpleGarble(reinterpret_cast<unsigned char*>(out.data()), int(out.size() * 2));
    return out;
}

} // namespace

TEST_F(ZotTraceTest, MiniTraceKeepsScrambledPrefixedText)
{
    ZotMiniTrace(u"warm-up", u"unused");
    struct Case
    {
        const char16_t* terse;
        const char* expected;
    };
    // Each message gets a prefix of its own, whatever came before: the second case ends without a
    // newline, yet the third is still prefixed. An empty text stores just the prefix.
    const Case cases[] = {
        {u"sync %d done\n", "sync 5 done\n"},
        {u"open #%d %s", "open #5 vault"},
        {u"bad %n", "!!!badfmt2\n"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const RingState before = ReadRing();
        ASSERT_GE(before.pos, 0);
        // The second text holds a bad pattern on purpose, so formatting it would show up as an
        // error text. Patterns that need fewer arguments ignore the rest.
        ZotMiniTrace(c.terse, u"verbose %n is never used", 5, u"vault");
        const RingState after = ReadRing();
        // Adding the ring size keeps the difference from going negative when the position wraps:
        // from 16380 to 6 gives (6 - 16380 + 16384) % 16384 = 10.
        const int count = (after.pos - before.pos + kZotMiniTraceRingUnits) % kZotMiniTraceRingUnits;
        const std::u16string text = Written(after, before.pos, count);
        EXPECT_EQ(AfterPrefix(text), c.expected);
        // Stored scrambled, not as clear text.
        std::u16string stored;
        for (int i = 0; i < count; ++i)
            stored += after.units[size_t((before.pos + i) % kZotMiniTraceRingUnits)];
        EXPECT_NE(stored, text);
    }
    // The trace sink never sees mini-trace texts.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ZotTraceTest, MiniTraceCutsLongTextAndWraps)
{
    ZotMiniTrace(u"warm-up", nullptr);
    const RingState before = ReadRing();
    const std::u16string body(20000, u'z');
    ZotMiniTrace(u"%s", nullptr, body.c_str());
    const RingState after = ReadRing();
    // A cut message fills exactly the whole ring once.
    EXPECT_EQ(after.pos % kZotMiniTraceRingUnits, before.pos % kZotMiniTraceRingUnits);
    EXPECT_TRUE(after.wrapped);
    // After one full turn both positions are equal and their difference is 0, so the ring size is
    // passed as the count.
    const std::u16string text = Written(after, before.pos, kZotMiniTraceRingUnits);
    EXPECT_EQ(text.substr(16382), u"\n|");
    EXPECT_EQ(text[16381], u'z');
    EXPECT_NE(AfterPrefix(text), "<no prefix>");

    // Short messages that pass the end of the ring go on at its start.
    ZotMiniTrace(u"%s", nullptr, std::u16string(kZotMiniTraceRingUnits - 100, u'q').c_str());
    const RingState late = ReadRing();
    ZotMiniTrace(u"tail end marker", nullptr);
    const RingState last = ReadRing();
    EXPECT_TRUE(last.wrapped);
    // Correct whether or not the marker crosses the end of the ring.
    const int count = (last.pos - late.pos + kZotMiniTraceRingUnits) % kZotMiniTraceRingUnits;
    EXPECT_EQ(AfterPrefix(Written(last, late.pos, count)), "tail end marker");
}

TEST_F(ZotTraceTest, MiniTraceUsesTheShortPrefixToo)
{
    g_nZotTraceFlags = 1;
    ZotMiniTrace(u"warm-up", nullptr);
    const RingState before = ReadRing();
    ZotMiniTrace(u"short form", nullptr);
    const RingState after = ReadRing();
    const int count = (after.pos - before.pos + kZotMiniTraceRingUnits) % kZotMiniTraceRingUnits;
    // The match covers the whole text, so it also shows that the mini trace adds no newline of its
    // own.
    EXPECT_TRUE(std::regex_match(Narrow(Written(after, before.pos, count)),
                                 std::regex("^[0-9]{6}\\.[0-9]{3} t=[0-9a-f]+: short form$")));
}
