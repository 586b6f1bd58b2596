#pragma once
// A connector's world for tests of the page model: a connector kind, browser
// windows behind an embedding object, a sink that records what the toolbar
// and bars were told, a controller that makes plain browser objects, and a
// manual clock on the thread's run loop.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "BrowserController.h"
#include "FrameManager.h"
#include "QVMacDocument.h"
#include "QvAutoSave.h"
#include "runloop/RunLoop.h"
#include "support/RecordingScript.h"
#include "zot-utf.h"

namespace kvtest {

class WindowsEmbed : public IQvBrowserEmbed
{
public:
    std::vector<QvBrowserWindow*> Windows() override { return m_windows; }
    std::vector<QvBrowserWindow*> m_windows;
};

class RecordingUISink : public IQvBrowserUISink
{
public:
    void ToolbarTrackShouldBeFinished(QvBrowserWindow* window, bool finish) override
    {
        m_calls.push_back("track " + Name(window) + (finish ? " yes" : " no"));
    }
    void ToolbarCloseMiniDialog(QvBrowserWindow* window) override { m_calls.push_back("close " + Name(window)); }
    void UpdateMatchBar(QvBrowserWindow* window) override { m_calls.push_back("match bar " + Name(window)); }
    void ToolbarShowNoMatches(QvBrowserWindow* window) override { m_calls.push_back("no matches " + Name(window)); }
    /** The bars' side of the sink, installed while the sink lives; tips go on to the bars before it. */
    struct Bars : IQvNotificationBars
    {
        explicit Bars(RecordingUISink& sink) : owner(sink), before(QvSetNotificationBars(this)) {}
        ~Bars() override { QvSetNotificationBars(before); }
        void ShowSaveBar(QvBrowserWindow* window, const CSavePassDlgData& data) override
        {
            owner.m_calls.push_back("save bar " + Name(window));
            owner.m_saved.push_back(data);
        }
        void OnSetActiveBrowserKey(const CStringW& browserId) override
        {
            owner.m_calls.push_back("active " + std::string(QvUnicodeToUtf8(browserId).GetString()));
        }
        bool ShowPasscardTip(QvBrowserWindow* window, const CQvObjectName& login, CStringW& barId) override
        {
            return before && before->ShowPasscardTip(window, login, barId);
        }
        void CancelPasscardTip(const CStringW& barId) override
        {
            if (before)
                before->CancelPasscardTip(barId);
        }
        RecordingUISink& owner;
        IQvNotificationBars* before;
    };
    static std::string Name(QvBrowserWindow* window)
    {
        return window ? std::string(QvUnicodeToUtf8(window->className).GetString()) : "none";
    }
    /** The calls that begin with prefix. */
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : m_calls)
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }
    std::vector<std::string> m_calls;
    std::vector<CSavePassDlgData> m_saved;
    Bars m_bars{*this};
};

class PlainController : public BrowserController
{
public:
    BrowserFrameObject* createBrowser(const CStringW& browserId, IQvScriptObject* jsObject) override
    {
        auto* browser = new BrowserFrameObject;
        browser->initBrowser(browserId, jsObject);
        return browser;
    }
};

class PageModelTest : public ::testing::Test
{
protected:
    PageModelTest() : m_loop(platform::RunLoop::Current())
    {
        m_loop.SetClock(m_clock);
        QvSetConnectorKind(QV_CONNECTOR_CHROME);
        m_prevEmbed = QvSetBrowserEmbed(&m_embed);
        m_prevSink = QvSetBrowserUISink(&m_sink);
        m_windowA.className = u"A";
        m_windowB.className = u"B";
        m_embed.m_windows = {&m_windowA, &m_windowB};
    }
    ~PageModelTest() override
    {
        m_controller.removeAllBrowsers();
        QvRemoveThreadFrameSets();
        QvSetBrowserEmbed(m_prevEmbed);
        QvSetBrowserUISink(m_prevSink);
        QvSetConnectorKind(QV_CONNECTOR_NONE);
        m_loop.SetClock(platform::SteadyClock::Instance());
    }

    /** Moves the run loop's time on and runs what became due. */
    void Advance(std::chrono::milliseconds by)
    {
        m_clock.Advance(by);
        m_loop.RunInMode(platform::kDefaultMode, m_clock.Now());
    }

    /** The frame set of a registered browser, or null. */
    CRefCountingPtr<CFrameSet> FrameSetOf(BrowserFrameObject* browser)
    {
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(browser);
        CRefCountingPtr<CFrameSet> set;
        QvFindFrameSet(CQvComQIPtr<IWebBrowserApp>(app), set);
        return set;
    }
    /** The frame set's entry of a frame object. */
    CFrameData* EntryOf(CFrameSet* set, BrowserFrameObject* frame)
    {
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
        CQvComQIPtr<IUnknown> identity(static_cast<IWebBrowserApp*>(app));
        return set ? set->FindFrame(identity) : nullptr;
    }

    platform::ManualClock m_clock;
    platform::RunLoop& m_loop;
    WindowsEmbed m_embed;
    RecordingUISink m_sink;
    QvBrowserWindow m_windowA, m_windowB;
    PlainController m_controller;
    CRefCountingPtr<RecordingScript> m_js{new RecordingScript};

private:
    IQvBrowserEmbed* m_prevEmbed = nullptr;
    IQvBrowserUISink* m_prevSink = nullptr;
};

} // namespace kvtest
