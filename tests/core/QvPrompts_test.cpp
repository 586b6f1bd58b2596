// The prompt service: the default answers, the scripted service and the
// check that no ordinary box is shown while a lock level is held.

#include "QvPrompts.h"

#include <gtest/gtest.h>

#include "QvLock.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

namespace {

TEST(QvPrompts, DefaultServiceCancelsEverything)
{
    CStringW typed = u"stale";
    EXPECT_EQ(QVGetPasswordModal(u"Mail", typed, nullptr, false), 2);
    EXPECT_TRUE(typed.IsEmpty());
    typed = u"stale";
    EXPECT_EQ(QvRequestMasterPassword(u"text", false, false, false, true, nullptr, typed), 2);
    EXPECT_TRUE(typed.IsEmpty());
    EXPECT_EQ(QvErrorBox(QVB_ERROR, nullptr, u"text", nullptr, QV_MB_RETRYCANCEL), QV_IDCANCEL);
}

TEST(QvPrompts, ScriptedAnswersInOrderThenCancel)
{
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    prompts.QueuePassword(0, u"first");
    prompts.QueuePassword(1, u"second");
    prompts.QueueBox(QV_IDRETRY);
    CStringW typed;
    EXPECT_EQ(QVGetPasswordModal(u"Mail", typed, nullptr, false), 0);
    EXPECT_EQ(typed, CStringW(u"first"));
    EXPECT_EQ(QvRequestMasterPassword(u"Open Me", false, false, false, true, nullptr, typed), 1);
    EXPECT_EQ(typed, CStringW(u"second"));
    EXPECT_EQ(QVGetPasswordModal(u"Mail", typed, nullptr, true), 2);
    EXPECT_EQ(QvErrorBox(QVB_ERROR, nullptr, u"box", nullptr, QV_MB_RETRYCANCEL), QV_IDRETRY);
    EXPECT_EQ(QvErrorBox(QVB_ERROR, nullptr, u"box"), QV_IDCANCEL);
    ASSERT_EQ(prompts.m_calls.size(), 5u);
    EXPECT_EQ(prompts.m_calls[1].text, CStringW(u"Open Me"));
    EXPECT_EQ(prompts.m_calls[2].kind, CQvScriptedPrompts::Call::kMasterPassword);
    EXPECT_EQ(prompts.m_calls[3].buttons, QV_MB_RETRYCANCEL);

    clock.SleepMs(2500);
    EXPECT_EQ(clock.m_slept, 2500u);
    EXPECT_EQ(clock.TickCount(), 3500u);
    EXPECT_EQ(QvClock().TickCount(), 3500u);
}

TEST(QvPrompts, BoxBelowSevereUnderALockIsReported)
{
    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    CQvSingleLock lock(&g_csLocalDataAccess, "test");
    ASSERT_TRUE(lock.Lock());
    struct Case
    {
        int level;
        int reports;
    };
    const Case cases[] = {{QVB_INFO, 1}, {QVB_ERROR, 1}, {QVB_SEVERE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        kvtest::AssertCapture asserts;
        QvErrorBox(c.level, nullptr, u"text");
        EXPECT_EQ(asserts.Count(), c.reports);
    }
    // The box is shown all the same.
    EXPECT_EQ(prompts.m_calls.size(), 3u);
    lock.Unlock();
    kvtest::AssertCapture asserts;
    QvErrorBox(QVB_INFO, nullptr, u"text");
    EXPECT_EQ(asserts.Count(), 0);
}

} // namespace
