// The Chrome embed over the common bodies of the embedding protocol: the four
// runs wait for the next turn of the run loop, a newer run of a kind replaces
// the one still waiting, and the other requests act at once.
#include "QVChromeEmbed.h"

#include <gtest/gtest.h>

#include "FrameManager.h"
#include "QvPageScriptJSON.h"
#include "runloop/RunLoop.h"
#include "support/RecordingScript.h"

namespace {

class ChromeEmbedTest : public ::testing::Test
{
protected:
    ChromeEmbedTest() { QvSetConnectorKind(QV_CONNECTOR_CHROME); }
    ~ChromeEmbedTest() override
    {
        m_embed.removeAllBrowsers();
        QvRemoveThreadFrameSets();
        QvSetConnectorKind(QV_CONNECTOR_NONE);
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_embed.addBrowser(u"b1", CStringW(), m_js));
        ASSERT_TRUE(m_embed.addFrame(u"b1", u"b1", true, CStringW(u"https://a.example/"), CStringW(u"complete"), m_js));
        m_embed.setActiveBrowserIdForWindow(u"b1", &m_window);
        m_js->ClearCalls();
    }
    static void TurnRunLoop()
    {
        platform::RunLoop& loop = platform::RunLoop::Current();
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now());
    }

    QVChromeEmbed m_embed;
    QvBrowserWindow m_window;
    CRefCountingPtr<kvtest::RecordingScript> m_js{new kvtest::RecordingScript};
};

TEST_F(ChromeEmbedTest, RunsWaitForTheRunLoopAndTheNewestOfAKindWins)
{
    m_embed.runUrl(u"https://first.example/", &m_window, false);
    m_embed.runUrl(u"https://second.example/", &m_window, true);
    // Answered at once, although the common body will find no such browser.
    EXPECT_TRUE(m_embed.runPasscard({{kQvEmbedBrowserId, CStringW(u"zz")}}, true));
    EXPECT_TRUE(m_js->Calls().empty());
    TurnRunLoop();
    EXPECT_EQ(m_js->Navigations(), (std::vector<std::pair<CStringW, CStringW>>{{u"https://second.example/", u"new"}}));
    m_js->ClearCalls();
    TurnRunLoop(); // nothing left waiting
    EXPECT_TRUE(m_js->Calls().empty());

    // A run still waiting when its embed goes never runs.
    {
        QVChromeEmbed other;
        other.runUrl(u"https://gone.example/", &m_window, false);
    }
    TurnRunLoop();
    EXPECT_TRUE(m_js->Calls().empty());
}

TEST_F(ChromeEmbedTest, SearchesAndPropertiesAreAnsweredAtOnce)
{
    const CSearchEngineDescr engine(QV_SEARCH_ENGINE_FIRST_WEB + 1, 0, u"Find", 0, u"https://find.example/?q=%query%",
                                    true);
    m_embed.runSearch({{kQvEmbedBrowserWindow, &m_window},
                       {kQvEmbedSearchEngine, SerializeSearchEngineDescr(engine)},
                       {kQvEmbedSearchQuery, CStringW(u"pears")}},
                      true);
    EXPECT_EQ(m_js->Navigations(), (std::vector<std::pair<CStringW, CStringW>>{{u"https://find.example/?q=pears", u""}}));

    CStringW value;
    EXPECT_TRUE(m_embed.getProp(u"filler-rules", value));
    EXPECT_EQ(value, QvGetFillerRulesJS());
    EXPECT_FALSE(m_embed.getProp(u"filler-rule", value));
    EXPECT_TRUE(m_embed.isInitialized());
    EXPECT_EQ(m_embed.jsObject(), nullptr);
}

} // namespace
