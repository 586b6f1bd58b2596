// The thread's frame-set registry and the dispatcher's schedules, on a
// manual clock, with the frame set's reference counts.
#include "FrameManager.h"

#include <gtest/gtest.h>

#include "PageModel_fixture.h"
#include "support/AssertCapture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::AssertCapture;
using kvtest::PageModelTest;

class FrameManagerTest : public PageModelTest
{
protected:
    FrameManagerTest()
    {
        m_frame = new BrowserFrameObject;
        m_frame->initFrame(u"tab", true, QvReportedText(u"https://a.example/"), QvReportedText(u"complete"), m_js);
        m_app = QVMacWebBrowserApp::getInstance(m_frame);
        m_wb = static_cast<QVMacWebBrowserApp*>(m_app);
        m_identity = static_cast<IWebBrowserApp*>(m_wb);
    }
    ~FrameManagerTest() override
    {
        QvRemoveThreadFrameSets();
        m_wb.Release();
        m_app.Release();
        EXPECT_EQ(CFrameSet::LiveCount(), 0);
    }
    /** The set's top frame, added as the registry would on its first completion. */
    CFrameData* TopFrame(CFrameSet* set)
    {
        CComVariant url(u"https://a.example/");
        CQvComQIPtr<IDispEventSource> sink(m_app->eventSink());
        sink->NavigateComplete(m_wb, &url);
        return set->FindFrame(m_identity);
    }

    CRefCountingPtr<BrowserFrameObject> m_frame;
    CQvComQIPtr<QVMacWebBrowserApp> m_app;
    CQvComQIPtr<IWebBrowserApp> m_wb;
    CQvComQIPtr<IUnknown> m_identity;
};

TEST_F(FrameManagerTest, OneFrameSetPerBrowserObjectUntilReleased)
{
    // Looking up makes the thread's registry, but no frame set.
    CRefCountingPtr<CFrameSet> set;
    EXPECT_FALSE(QvFindFrameSet(m_wb, set));
    ASSERT_NE(QvGetThreadFrameSets(false), nullptr);
    EXPECT_TRUE(QvGetThreadFrameSets(false)->IsEmpty());

    bool created = false;
    ASSERT_TRUE(QvAddThreadFrameSet(m_identity, m_wb, QV_ATTACH_CONNECTOR, created, set));
    EXPECT_TRUE(created);
    CRefCountingPtr<CFrameSet> again;
    ASSERT_TRUE(QvAddThreadFrameSet(m_identity, m_wb, QV_ATTACH_CONNECTOR, created, again));
    EXPECT_FALSE(created);
    EXPECT_EQ(static_cast<CFrameSet*>(again), static_cast<CFrameSet*>(set));
    ASSERT_TRUE(QvFindCreateFrameSet(m_wb, again));
    EXPECT_EQ(static_cast<CFrameSet*>(again), static_cast<CFrameSet*>(set));
    EXPECT_TRUE(set->m_xWebBrowserHolder.IsAdvised());
    EXPECT_NE(m_app->eventSink(), nullptr);

    // Another thread has its own registry.
    bool foundElsewhere = true;
    std::thread([&] {
        CRefCountingPtr<CFrameSet> other;
        foundElsewhere = QvFindFrameSet(m_wb, other);
        QvRemoveThreadFrameSets();
    }).join();
    EXPECT_FALSE(foundElsewhere);

    // Releasing the last frame set removes the registry; the next find makes a new one.
    again.Release();
    QvReleaseThreadFrameSet(set, QV_ATTACH_CONNECTOR);
    EXPECT_EQ(QvGetThreadFrameSets(false), nullptr);
    EXPECT_EQ(m_app->eventSink(), nullptr);
    set.Release();
    EXPECT_EQ(CFrameSet::LiveCount(), 0);
    EXPECT_FALSE(QvFindFrameSet(m_wb, set));
    EXPECT_NE(QvGetThreadFrameSets(false), nullptr);

    AssertCapture asserts;
    EXPECT_FALSE(QvAddThreadFrameSet(nullptr, m_wb, QV_ATTACH_CONNECTOR, created, set));
    EXPECT_FALSE(QvFindCreateFrameSet(nullptr, set));
    QvReleaseThreadFrameSet(CFrameSetKey{0, m_identity}, QV_ATTACH_CONNECTOR); // not there: traced only
    QvReleaseThreadFrameSet(static_cast<CFrameSet*>(nullptr), QV_ATTACH_CONNECTOR);
    EXPECT_EQ(asserts.Count(), 0);
}

TEST_F(FrameManagerTest, ProgramsWithoutConnectorFollowNoTabs)
{
    QvSetConnectorKind(QV_CONNECTOR_NONE);
    AssertCapture asserts;
    CRefCountingPtr<CFrameSet> set;
    EXPECT_FALSE(QvFindCreateFrameSet(m_wb, set));
    QvThreadScheduleGoto(m_identity, u"https://b.example/", false);
    EXPECT_EQ(asserts.Count(), 2);
    EXPECT_TRUE(asserts.Mentions(u"false"));
    EXPECT_EQ(CFrameSet::LiveCount(), 0);
}

TEST_F(FrameManagerTest, ScheduleGotoReachesTheFrameSetOfTheIdentity)
{
    CRefCountingPtr<CFrameSet> set;
    ASSERT_TRUE(QvFindCreateFrameSet(m_wb, set));
    // The tab navigates at once; a new window is the target "_blank".
    for (bool newWindow : {true, false}) {
        m_js->ClearCalls();
        QvThreadScheduleGoto(m_identity, u"https://b.example/", newWindow);
        ASSERT_EQ(m_js->Calls().size(), 1u);
        EXPECT_EQ(m_js->Calls()[0].method, u"Navigate");
        ASSERT_EQ(m_js->Calls()[0].args.size(), 2u);
        EXPECT_EQ(m_js->Calls()[0].args[0].text, u"https://b.example/");
        EXPECT_EQ(m_js->Calls()[0].args[1].text, newWindow ? u"new" : u"");
    }
}

TEST_F(FrameManagerTest, NavigateUpdatesAreDelayedCoalescedAndSkippedForDetachedFrames)
{
    CRefCountingPtr<CFrameSet> set;
    ASSERT_TRUE(QvFindCreateFrameSet(m_wb, set));
    CRefCountingPtr<CFrameData> frame(TopFrame(set));
    ASSERT_TRUE(frame);

    // A delay of 0 or below becomes 50 ms; a second schedule replaces the first.
    for (int32_t delay : {0, -5}) {
        set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, m_identity, delay);
        set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, m_identity, delay);
        Advance(49ms);
        EXPECT_EQ(frame->m_nNavigateUpdates, delay == 0 ? 0 : 1);
        Advance(1ms);
    }
    EXPECT_EQ(frame->m_nNavigateUpdates, 2);
    EXPECT_EQ(frame->m_nBackOffUpdates, 0);
    // A recurrent schedule asks for the growing re-check schedule.
    set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 1, m_identity, 200);
    Advance(200ms);
    EXPECT_EQ(frame->m_nBackOffUpdates, 1);

    // A detached frame's running timer is stopped and nothing starts.
    set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, m_identity, 100);
    EXPECT_EQ(set->m_Dispatcher.HeldTimers(), 1u);
    frame->m_bDetached = true;
    set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, m_identity, 100);
    EXPECT_FALSE(frame->m_NavigateUpdateTimer.IsRunning());
    EXPECT_EQ(set->m_Dispatcher.HeldTimers(), 0u);
    Advance(200ms);
    EXPECT_EQ(frame->m_nNavigateUpdates, 3);

    // Blocked timers wait: a page-script call is in progress.
    frame->m_bDetached = false;
    set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, m_identity, 50);
    ++g_nBlockTimers;
    Advance(50ms);
    EXPECT_EQ(frame->m_nNavigateUpdates, 3);
    --g_nBlockTimers;
    Advance(50ms);
    EXPECT_EQ(frame->m_nNavigateUpdates, 4);

    // Unknown frames, unknown ids and message 0.
    set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, reinterpret_cast<IUnknown*>(0x10), 10);
    EXPECT_EQ(set->m_Dispatcher.HeldTimers(), 0u);
    set->m_Dispatcher.OnTimer(12345);
    AssertCapture asserts;
    set->m_Dispatcher.ScheduleMessage(0, 0, nullptr, 10);
    EXPECT_TRUE(asserts.Mentions(u"message!=0"));
    Advance(10ms);
}

TEST_F(FrameManagerTest, DelayedFillRunsOnTheIdentityPlusOne)
{
    CRefCountingPtr<CFrameSet> set;
    ASSERT_TRUE(QvFindCreateFrameSet(m_wb, set));
    CRefCountingPtr<CFrameData> frame(TopFrame(set));
    set->m_Dispatcher.StartDelayedFill(frame, 30);
    Advance(30ms);
    EXPECT_EQ(frame->m_nDelayedFills, 1);
    EXPECT_EQ(frame->m_nNavigateUpdates, 0);
    EXPECT_EQ(set->m_Dispatcher.HeldTimers(), 0u);
}

TEST_F(FrameManagerTest, CollectingFramesUpdatesEveryAttachedFrame)
{
    CRefCountingPtr<CFrameSet> set;
    ASSERT_TRUE(QvFindCreateFrameSet(m_wb, set));
    CRefCountingPtr<CFrameData> top(TopFrame(set));
    CRefCountingPtr<BrowserFrameObject> childObject(new BrowserFrameObject);
    childObject->initFrame(u"c", false, QvReportedText(u"https://w.example/"), std::nullopt, m_js);
    CQvComQIPtr<QVMacWebBrowserApp> childApp = QVMacWebBrowserApp::getInstance(childObject);
    CRefCountingPtr<CFrameData> child;
    ASSERT_TRUE(set->AddFrame(static_cast<IWebBrowserApp*>(childApp), child));
    EXPECT_FALSE(child->m_bTopFrame);
    EXPECT_EQ(set->FirstTopFrame(), static_cast<CFrameData*>(top));
    child->m_bDetached = true;
    set->m_bReattach = true;
    set->ScheduleCollectFrames();
    EXPECT_FALSE(set->m_bReattach);
    EXPECT_EQ(top->m_nNavigateUpdates, 1);
    EXPECT_EQ(child->m_nNavigateUpdates, 0);
}

TEST_F(FrameManagerTest, InternalReferencesNeverEndTheChildren)
{
    CRefCountingPtr<CFrameSet> set;
    ASSERT_TRUE(QvFindCreateFrameSet(m_wb, set));
    CRefCountingPtr<CFrameData> frame(TopFrame(set));
    // Held by: the registry, this test, the advised holder and the frame.
    EXPECT_EQ(set->RefCount(), 4);
    set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, m_identity, 100);
    EXPECT_EQ(set->InternalRefs(), 1);
    EXPECT_EQ(set->RefCount(), 5);
    // The timer's internal reference goes when it fires; the frames stay.
    Advance(100ms);
    EXPECT_EQ(set->InternalRefs(), 0);
    EXPECT_EQ(set->RefCount(), 4);
    EXPECT_EQ(set->Frames().size(), 1u);

    // A frame and the advised holder hold ordinary references, so the
    // release rule cannot end a set that still has them: the registry ends
    // them itself when it drops the set.
    frame.Release();
    set->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, m_identity, 100);
    QvReleaseThreadFrameSet(set, QV_ATTACH_CONNECTOR);
    EXPECT_TRUE(set->Frames().empty());
    EXPECT_EQ(set->InternalRefs(), 0);
    EXPECT_EQ(m_app->eventSink(), nullptr);
    EXPECT_EQ(set->RefCount(), 1);
    set.Release();
    EXPECT_EQ(CFrameSet::LiveCount(), 0);
}

TEST(CFrameSetOwnership, ReleaseLeavingOnlyInternalReferencesEndsTheChildren)
{
    CFrameSet* set = new CFrameSet(0, QV_ATTACH_CONNECTOR);
    set->AddRef();
    set->m_Dispatcher.AddRef(); // as a running timer holds it
    EXPECT_EQ(set->InternalRefs(), 1);
    EXPECT_EQ(set->RefCount(), 2);
    // Releasing an internal reference first never ends the children ...
    set->AddRef();
    set->m_Dispatcher.Release();
    EXPECT_EQ(set->InternalRefs(), 0);
    set->m_Dispatcher.AddRef();
    // ... the last ordinary one does, and the internal one then ends the set.
    set->Release();
    EXPECT_EQ(set->RefCount(), 2);
    set->Release();
    EXPECT_EQ(set->RefCount(), 1);
    EXPECT_EQ(CFrameSet::LiveCount(), 1);
    set->m_Dispatcher.Release();
    EXPECT_EQ(CFrameSet::LiveCount(), 0);
    AssertCapture asserts;
    CFrameSet* other = new CFrameSet(0, QV_ATTACH_CONNECTOR);
    other->AddRef();
    other->AddRef();
    other->m_Dispatcher.Release(); // an internal reference it never had
    EXPECT_TRUE(asserts.Mentions(u"m_nInternalRefsCount>=0"));
    other->Release();
}

} // namespace
