// The registry of browsers and frames, driven by the reports a connector
// passes on: frame sets made and released, completion events, detached
// frames, page messages and the active browser of each window.
#include "BrowserController.h"

#include <gtest/gtest.h>

#include "PageModel_fixture.h"
#include "support/AssertCapture.h"

namespace {

using namespace std::chrono_literals;
using kvtest::AssertCapture;
using kvtest::PageModelTest;

const QvReportedText kUndefined = std::nullopt;

class BrowserControllerTest : public PageModelTest
{
protected:
    /** A browser with its top frame complete and one child frame. */
    CRefCountingPtr<BrowserFrameObject> OpenTab(const char16_t* id, QvBrowserWindow* window)
    {
        CRefCountingPtr<BrowserFrameObject> tab =
            m_controller.addBrowser(id, BrowserController::windowIdForWindow(window), m_js);
        EXPECT_TRUE(m_controller.addFrame(id, id, true, CStringW(u"https://a.example/"), CStringW(u"complete"), m_js));
        EXPECT_TRUE(m_controller.addFrame(id, u"child", false, CStringW(u"https://w.example/"), CStringW(u"loading"),
                                          m_js));
        return tab;
    }
};

TEST_F(BrowserControllerTest, TopFrameIsTheBrowserItselfAndChildrenAnswerItsWindow)
{
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"b1", &m_windowA);
    ASSERT_TRUE(tab);
    EXPECT_EQ(m_controller.browserWithId(u"b1"), static_cast<BrowserFrameObject*>(tab));
    EXPECT_TRUE(tab->isTop());
    EXPECT_EQ(tab->frameWithId(u"b1"), static_cast<BrowserFrameObject*>(tab));
    BrowserFrameObject* child = tab->frameWithId(u"child");
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->isTop());
    EXPECT_EQ(child->windowName(), BrowserController::windowIdForWindow(&m_windowA));
    EXPECT_EQ(child->window(), &m_windowA);

    // The frame set knows both frames; the top one came complete.
    CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
    ASSERT_TRUE(set);
    CFrameData* top = EntryOf(set, tab);
    CFrameData* sub = EntryOf(set, child);
    ASSERT_TRUE(top && sub);
    EXPECT_TRUE(top->m_bTopFrame);
    EXPECT_FALSE(sub->m_bTopFrame);
    EXPECT_FALSE(top->m_bDetached);
    // Its navigate update runs 50 ms after completion; the child's never.
    Advance(49ms);
    EXPECT_EQ(top->m_nNavigateUpdates, 0);
    Advance(1ms);
    EXPECT_EQ(top->m_nNavigateUpdates, 1);
    EXPECT_EQ(top->m_nBackOffUpdates, 0);
    EXPECT_EQ(sub->m_nNavigateUpdates, 0);

    // An undefined address adds the frame without raising its events.
    EXPECT_TRUE(m_controller.addFrame(u"b1", u"quiet", false, kUndefined, CStringW(u"complete"), m_js));
    EXPECT_EQ(EntryOf(set, tab->frameWithId(u"quiet")), nullptr);
    // Unknown browsers answer none or NO.
    EXPECT_FALSE(m_controller.addFrame(u"nope", u"f", false, CStringW(u"x"), CStringW(u"complete"), m_js));
    EXPECT_FALSE(m_controller.updateFrame(u"nope", u"f", CStringW(u"x"), CStringW(u"complete")));
    EXPECT_FALSE(m_controller.removeFrame(u"nope", u"f", true));
    const CStringW name = u"Clicked";
    EXPECT_FALSE(m_controller.onMessage(u"nope", u"f", &name, nullptr));
}

TEST_F(BrowserControllerTest, StatusChangesDetachAndAttachFrames)
{
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"b1", &m_windowA);
    CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
    CFrameData* top = EntryOf(set, tab);
    Advance(50ms);
    ASSERT_EQ(top->m_nNavigateUpdates, 1);

    struct Step
    {
        const char16_t* status;
        bool detached;
        int updatesAfter;
    };
    const Step steps[] = {{u"loading", true, 1}, {u"interactive", true, 1}, {u"complete", false, 2},
                          {u"COMPLETE", false, 2}};
    for (const Step& s : steps) {
        EXPECT_TRUE(m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://a.example/next"), CStringW(s.status)));
        Advance(50ms);
        EXPECT_EQ(top->m_bDetached, s.detached) << QvUnicodeToUtf8(s.status).GetString();
        EXPECT_EQ(top->m_nNavigateUpdates, s.updatesAfter);
    }
    EXPECT_EQ(*tab->url(), u"https://a.example/next");
    // An undefined status leaves everything as it was.
    EXPECT_TRUE(m_controller.updateFrame(u"b1", u"b1", kUndefined, kUndefined));
    EXPECT_EQ(*tab->status(), u"COMPLETE");

    // Removing without deleting keeps the object, "initial" and detached.
    BrowserFrameObject* child = tab->frameWithId(u"child");
    CFrameData* sub = EntryOf(set, child);
    EXPECT_TRUE(m_controller.removeFrame(u"b1", u"child", false));
    EXPECT_EQ(tab->frameWithId(u"child"), child);
    EXPECT_EQ(*child->status(), u"initial");
    EXPECT_TRUE(sub->m_bDetached);
    EXPECT_TRUE(m_controller.removeFrame(u"b1", u"child", true));
    EXPECT_EQ(tab->frameWithId(u"child"), nullptr);
    EXPECT_FALSE(m_controller.removeFrame(u"b1", u"child", true));
}

TEST_F(BrowserControllerTest, PageMessagesOfUnknownFramesAreDropped)
{
    CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"b1", &m_windowA);
    CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
    CFrameData* top = EntryOf(set, tab);
    CFrameData* sub = EntryOf(set, tab->frameWithId(u"child"));
    const CStringW name = u"Clicked", data = u"{\"x\":1}", empty;
    EXPECT_TRUE(m_controller.onMessage(u"b1", u"child", &name, &data));
    EXPECT_EQ(sub->m_sLastMessage, u"Clicked");
    EXPECT_EQ(sub->m_sLastMessageData, data);
    // Neither the top frame nor any other frame takes a message of a frame
    // that was never registered, or that is gone.
    const CStringW other = u"Submit";
    EXPECT_FALSE(m_controller.onMessage(u"b1", u"unknown", &other, &data));
    EXPECT_TRUE(m_controller.removeFrame(u"b1", u"child", true));
    EXPECT_FALSE(m_controller.onMessage(u"b1", u"child", &other, &data));
    EXPECT_NE(top->m_sLastMessage, other);
    EXPECT_EQ(sub->m_sLastMessage, u"Clicked");
    EXPECT_TRUE(m_controller.onMessage(u"b1", u"b1", &other, &empty));
    EXPECT_EQ(top->m_sLastMessage, other);
    EXPECT_TRUE(top->m_sLastMessageData.IsEmpty());
    EXPECT_FALSE(m_controller.onMessage(u"b1", u"child", nullptr, &data));
}

TEST_F(BrowserControllerTest, ActiveBrowsersMoveBetweenWindows)
{
    const CStringW a = BrowserController::windowIdForWindow(&m_windowA);
    const CStringW b = BrowserController::windowIdForWindow(&m_windowB);
    m_controller.setActiveBrowserId(u"b1", a);
    m_controller.setActiveBrowserId(u"b2", b);
    EXPECT_EQ(m_controller.activeBrowserIdForWindow(&m_windowA), u"b1");
    // A browser is active in one window at most.
    m_controller.setActiveBrowserId(u"b1", b);
    EXPECT_TRUE(m_controller.activeBrowserIdForWindowId(a).IsEmpty());
    EXPECT_EQ(m_controller.activeBrowserIdForWindowId(b), u"b1");
    EXPECT_EQ(m_controller.windowForActiveBrowserId(u"b1"), &m_windowB);
    EXPECT_TRUE(m_controller.windowIdForActiveBrowserId(u"b2").IsEmpty());
    m_controller.setActiveBrowserId(CStringW(), b);
    EXPECT_TRUE(m_controller.activeBrowserIdForWindowId(b).IsEmpty());
    m_controller.setActiveBrowserId(u"b1", CStringW());
    EXPECT_TRUE(m_controller.windowIdForActiveBrowserId(u"b1").IsEmpty());

    // Changing the browser active overall finishes the old window's toolbar.
    m_controller.setActiveBrowserId(u"b1", a);
    m_controller.setActiveBrowserId(u"b1");
    m_controller.setActiveBrowserId(u"b1");
    m_controller.setActiveBrowserId(u"b2");
    EXPECT_EQ(m_sink.m_calls, (std::vector<std::string>{"active b1", "track A no", "close A", "active b2"}));
    EXPECT_EQ(m_controller.activeWindowId(), CStringW());

    // A window that was closed is not found again.
    m_embed.m_windows = {&m_windowB};
    EXPECT_EQ(BrowserController::windowForWindowId(a), nullptr);
    EXPECT_EQ(BrowserController::windowForWindowId(b), &m_windowB);
    EXPECT_TRUE(BrowserController::windowIdForWindow(nullptr).IsEmpty());
}

TEST_F(BrowserControllerTest, RemovingABrowserLeavesNothingBehind)
{
    const int apps = QVMacWebBrowserApp::LiveCount();
    {
        CRefCountingPtr<BrowserFrameObject> tab = OpenTab(u"b1", &m_windowA);
        m_controller.setActiveBrowserId(u"b1", BrowserController::windowIdForWindow(&m_windowA));
        m_controller.setActiveBrowserId(u"b1");
        CRefCountingPtr<CFrameSet> set = FrameSetOf(tab);
        // A message leaves its data in the frame (as a captured login would).
        const CStringW name = u"Submit", data = u"{\"m_sValue\":\"secret\"}";
        m_controller.onMessage(u"b1", u"b1", &name, &data);
        EXPECT_EQ(CFrameSet::LiveCount(), 1);
        set.Release();
        EXPECT_TRUE(m_controller.removeBrowser(u"b1"));
        EXPECT_FALSE(m_controller.removeBrowser(u"b1"));
        EXPECT_EQ(m_controller.browserWithId(u"b1"), nullptr);
        EXPECT_TRUE(m_controller.activeBrowserId().IsEmpty());
        EXPECT_TRUE(m_controller.activeBrowserIdForWindow(&m_windowA).IsEmpty());
    }
    // The frame set ended with its frames, timers and events: nothing is left.
    EXPECT_EQ(CFrameSet::LiveCount(), 0);
    EXPECT_EQ(QVMacWebBrowserApp::LiveCount(), apps);
    // (Looking the tab up while removing its top frame leaves an empty registry.)
    CQvFrameSetMap* left = QvGetThreadFrameSets(false);
    EXPECT_TRUE(!left || left->IsEmpty());
    Advance(100ms);
}

TEST_F(BrowserControllerTest, ReAddingABrowserReplacesIt)
{
    CRefCountingPtr<BrowserFrameObject> first = OpenTab(u"b1", &m_windowA);
    CRefCountingPtr<CFrameSet> firstSet = FrameSetOf(first);
    CRefCountingPtr<BrowserFrameObject> second = m_controller.addBrowser(u"b1", CStringW(), m_js);
    EXPECT_NE(static_cast<BrowserFrameObject*>(second), static_cast<BrowserFrameObject*>(first));
    EXPECT_EQ(m_controller.browserWithId(u"b1"), static_cast<BrowserFrameObject*>(second));
    CRefCountingPtr<CFrameSet> secondSet = FrameSetOf(second);
    ASSERT_TRUE(secondSet);
    EXPECT_NE(static_cast<CFrameSet*>(secondSet), static_cast<CFrameSet*>(firstSet));
    // The first tab's objects are left to the connector; end its cycle here.
    first->removeFrame(u"b1", true);
    QvReleaseThreadFrameSet(firstSet, QV_ATTACH_CONNECTOR);
}

TEST_F(BrowserControllerTest, WithoutFrameSetsABrowserIsReturnedButNotRegistered)
{
    {
        AssertCapture asserts;
        BrowserController base;
        EXPECT_FALSE(base.addBrowser(u"b1", CStringW(), m_js));
        EXPECT_TRUE(asserts.Mentions(u"NO"));
    }
    QvSetConnectorKind(QV_CONNECTOR_NONE);
    AssertCapture asserts;
    CRefCountingPtr<BrowserFrameObject> tab = m_controller.addBrowser(u"b1", CStringW(), m_js);
    ASSERT_TRUE(tab);
    EXPECT_TRUE(asserts.Mentions(u"false"));
    EXPECT_EQ(m_controller.browserWithId(u"b1"), nullptr);
    EXPECT_FALSE(m_controller.addFrame(u"b1", u"b1", true, CStringW(u"x"), CStringW(u"complete"), m_js));
    // The frame object itself cannot add frames without a frame set either.
    EXPECT_EQ(tab->addFrame(u"b1", true, CStringW(u"x"), CStringW(u"complete"), m_js), nullptr);
    tab->removeFrame(u"b1", true);
}

} // namespace
