#include "zot-copyprogress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/ZotPrint.h"

namespace {

// Accepts or refuses every report and counts the calls.
class TestProgress : public ICopyProgress
{
public:
    bool cbCopyProgress(bool /*final*/, int64_t /*bytes*/, ZotTermErr& err, CStringW& errText) override
    {
        ++m_calls;
        if (!m_accept) {
            err = ZotErrProtocol;
            errText = u"refused";
        }
        return m_accept;
    }
    bool m_accept = true;
    int m_calls = 0;
};

std::string ShouldStop(const ICopyProgress& progress)
{
    ZotTermErr err;
    err = ZotErrTryAgain; // untouched unless the stop is reported
    CStringW text = u"before";
    const bool stop = progress.cbShouldStop(err, text);
    return std::to_string(stop) + "|" + std::to_string(int(err.m_kind)) + "|" +
           std::string(CStringA(text.GetString(), text.GetLength()).GetString());
}

} // namespace

TEST(ZotCopyProgress, StopProtocolFollowsTheIgnoreCounter)
{
    // Each step acts on one object in turn; the expectations follow each step.
    enum Step { SetStop, Ignore, UnIgnore, Reset };
    struct Case
    {
        Step step;
        const char* shouldStop;
        bool ignoring;
    };
    const Case cases[] = {
        {Ignore, "0|12|before", false},             // no stop requested: never ignoring
        {UnIgnore, "0|12|before", false},           // counter back to 0
        {SetStop, "1|13|stopped by the user", false},
        {Ignore, "0|12|before", true},
        {Ignore, "0|12|before", true},
        {UnIgnore, "0|12|before", true},
        {UnIgnore, "1|13|stopped by the user", false},
        {UnIgnore, "0|12|before", false},           // negative: the stop stays hidden
        {SetStop, "0|12|before", false},            // cbSetStop leaves the counter alone
        {Reset, "0|12|before", false},
        {SetStop, "1|13|stopped by the user", false}, // the reset cleared the counter
    };
    TestProgress progress;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        switch (c.step) {
        case SetStop: progress.cbSetStop(u"the user"); break;
        case Ignore: progress.cbIgnoreStop(); break;
        case UnIgnore: progress.cbUnIgnoreStop(); break;
        case Reset: progress.cbResetStop(); break;
        }
        EXPECT_EQ(ShouldStop(progress), c.shouldStop);
        EXPECT_EQ(progress.cbIsIgnoringStop(), c.ignoring);
    }
}

TEST(ZotCopyProgress, SetAndResetClearTheUploadState)
{
    TestProgress progress;
    progress.m_sUploadSrcPath = u"/tmp/a";
    progress.m_bStopBySrcChange = true;
    progress.cbSetStop(u"x");
    EXPECT_TRUE(progress.m_sUploadSrcPath.IsEmpty());
    EXPECT_FALSE(progress.m_bStopBySrcChange);

    progress.m_sUploadSrcPath = u"/tmp/a";
    progress.m_bStopBySrcChange = true;
    progress.cbResetStop();
    EXPECT_TRUE(progress.m_sUploadSrcPath.IsEmpty());
    EXPECT_FALSE(progress.m_bStopBySrcChange);
    EXPECT_FALSE(progress.m_bStop);
    EXPECT_TRUE(progress.m_sStoppedBy.IsEmpty());

    progress.cbSetAltChannel("sms");
    EXPECT_EQ(progress.m_sAltChannel, CStringA("sms"));
    progress.cbSetStopBySourceFileChange(u"/tmp/a"); // the default does nothing
    EXPECT_FALSE(progress.m_bStopBySrcChange);
}

TEST(ZotCopyProgress, RequesterKeepsOnlyLatin1)
{
    struct Case
    {
        const char16_t* who;
        const char16_t* message;
    };
    const Case cases[] = {
        {u"", u"stopped by "},
        {u"J\u00fcrgen", u"stopped by J\u00fcrgen"},
        {u"job \u20ac5 \u4e2d", u"stopped by job ?5 ?"},
        {u"\U0001F600", u"stopped by ??"}, // each surrogate unit becomes "?"
    };
    for (const Case& c : cases) {
        TestProgress progress;
        progress.cbSetStop(c.who);
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(progress.cbShouldStop(err, text));
        EXPECT_EQ(err, ZotErrStopped);
        EXPECT_EQ(text, CStringW(c.message));
    }
}

TEST(ZotCopyProgress, ProgressComboChecksTheSourceFileFirst)
{
    struct Case
    {
        bool srcChanged;
        bool accept;
        bool result;
        int calls;
        ZotErrType kind;
        const char16_t* text;
    };
    const Case cases[] = {
        {false, true, true, 1, ZotErrNone, u""},
        {false, false, false, 1, ZotErrProtocol, u"refused"},
        {true, true, false, 0, ZotErrGeneral, u"File upload canceled by source file change during upload"},
        {true, false, false, 0, ZotErrGeneral, u"File upload canceled by source file change during upload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcChanged << c.accept);
        TestProgress progress;
        progress.m_accept = c.accept;
        progress.m_bStopBySrcChange = c.srcChanged;
        ZotTermErr err;
        CStringW text;
        EXPECT_EQ(progress.ProgressCombo(false, 10, err, text), c.result);
        EXPECT_EQ(progress.m_calls, c.calls);
        EXPECT_EQ(err, c.kind);
        EXPECT_EQ(text, CStringW(c.text));
    }
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(ICopyProgress::ProgressCombo(nullptr, true, 1, err, text));
    EXPECT_EQ(err, ZotErrNone);
}

TEST(ZotCopyProgress, WorkerSeesTheRequesterWithTheStop)
{
    TestProgress progress;
    std::atomic<bool> seen{false};
    CStringW seenText;
    std::thread worker([&] {
        ZotTermErr err;
        CStringW text;
        // Bounded: the requester below runs at once; the loop only waits
        // for it to be scheduled.
        for (int i = 0; i < 50000000 && !progress.cbShouldStop(err, text); ++i)
            std::this_thread::yield();
        seenText = text;
        seen = true;
    });
    progress.cbSetStop(u"the scheduler");
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(seenText, CStringW(u"stopped by the scheduler"));
}

TEST(ZotAutoCounter, CountsLiveScopesAcrossThreads)
{
    int32_t running = 0;
    {
        CAutoCounter outer(&running);
        EXPECT_EQ(running, 1);
        {
            CAutoCounter inner(&running);
            EXPECT_EQ(running, 2);
        }
        EXPECT_EQ(running, 1);
    }
    EXPECT_EQ(running, 0);

    std::thread threads[8];
    for (auto& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 10000; ++i)
                CAutoCounter scope(&running);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(running, 0);
}

namespace {

struct FakeRef
{
    int releases = 0;
};
void ReleaseFake(FakeRef* ref)
{
    ++ref->releases;
}
using FakeOwner = CFAutoPtr<FakeRef*, ReleaseFake>;

bool FillOut(FakeRef** out, FakeRef* value)
{
    *out = value;
    return true;
}

} // namespace

TEST(ZotCFAutoPtr, ReleasesEachReferenceOnce)
{
    FakeRef a, b;
    {
        FakeOwner empty;
        EXPECT_FALSE(empty);
    } // nothing to release

    {
        FakeOwner owner(&a);
        EXPECT_TRUE(owner);
        EXPECT_EQ(static_cast<FakeRef*>(owner), &a);
        owner.attach(&b);
        EXPECT_EQ(a.releases, 1);
        EXPECT_EQ(b.releases, 0);
        owner.attach(&b); // the same reference again: still owned, not released
        EXPECT_EQ(b.releases, 0);
        owner.release();
        EXPECT_FALSE(owner);
        EXPECT_EQ(b.releases, 1);
        owner.release();
        EXPECT_EQ(b.releases, 1);
    }
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(b.releases, 1);

    {
        FakeOwner filled;
        ASSERT_TRUE(FillOut(&filled, &a));
        EXPECT_EQ(static_cast<FakeRef*>(filled), &a);
    }
    EXPECT_EQ(a.releases, 2);
}
