#pragma once
// A data folder with logins and a connector's world around it, for the
// go-fill exchange: a controller with one tab whose script is recorded, the
// run loop and the data model on manual clocks, and the parts built on the
// page model replaced by a recorder; a recording browser for addresses
// opened through the platform.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BrowserController.h"
#include "FrameManager.h"
#include "PageModelLater_fixture.h"
#include "PageModel_fixture.h"
#include "QVMacDocument.h"
#include "QVSettingsMatch_fixture.h"
#include "runloop/RunLoop.h"
#include "support/RecordingScript.h"
#include "support/ScopedEnv.h"

namespace kvtest {

class GoFillWorldTest : public QVSettingsMatchTest
{
protected:
    void SetUp() override
    {
        QVSettingsMatchTest::SetUp();
        m_loop.SetClock(m_runClock);
        QvSetConnectorKind(QV_CONNECTOR_CHROME);
        m_prevSink = QvSetBrowserUISink(&m_sink);
        g_Settings.ClearGoFillGlobal();
    }
    void TearDown() override
    {
        m_controller.removeAllBrowsers();
        QvRemoveThreadFrameSets();
        g_Settings.ClearGoFillGlobal();
        QvSetBrowserUISink(m_prevSink);
        QvSetConnectorKind(QV_CONNECTOR_NONE);
        m_loop.SetClock(platform::SteadyClock::Instance());
        QVSettingsMatchTest::TearDown();
    }

    /** Moves the run loop's clock and the data model's on and runs what became due. */
    void Advance(std::chrono::milliseconds by)
    {
        m_clock.SleepMs(uint32_t(by.count()));
        m_runClock.Advance(by);
        m_loop.RunInMode(platform::kDefaultMode, m_runClock.Now());
    }

    /** Opens the tab "b1" at the address with the status. */
    void OpenTab(const CStringW& url, const char16_t* status = u"complete")
    {
        m_tab = m_controller.addBrowser(u"b1", CStringW(), m_js);
        ASSERT_TRUE(m_tab);
        ASSERT_TRUE(m_controller.addFrame(u"b1", u"b1", true, url, CStringW(status), m_js));
    }
    CRefCountingPtr<CFrameSet> FrameSet()
    {
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(m_tab);
        CRefCountingPtr<CFrameSet> set;
        QvFindFrameSet(CQvComQIPtr<IWebBrowserApp>(app), set);
        return set;
    }
    CFrameData* TopFrame()
    {
        CRefCountingPtr<CFrameSet> set = FrameSet();
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(m_tab);
        return set ? set->FindFrame(static_cast<IWebBrowserApp*>(app)) : nullptr;
    }
    /** The tab "b1" as the page model's browser object. */
    IWebBrowserApp* Tab()
    {
        m_app = QVMacWebBrowserApp::getInstance(m_tab);
        return static_cast<IWebBrowserApp*>(m_app);
    }
    /** The address and target of the navigation the tab was asked for. */
    std::pair<CStringW, CStringW> Navigation() const
    {
        for (const auto& call : m_js->Calls())
            if (call.method == u"Navigate" && call.args.size() == 2)
                return {call.args[0].text, call.args[1].text};
        return {};
    }
    /** Delivers a message of the page script of the top frame (null data: no argument). */
    void Message(const char16_t* name, const char16_t* data = nullptr)
    {
        const CStringW n(name), d(data ? data : u"");
        m_controller.onMessage(u"b1", u"b1", &n, data ? &d : nullptr);
    }
    /** The names the page model sent to the script since the last call, in order. */
    std::vector<std::string> Sent()
    {
        std::vector<std::string> out;
        for (const auto& call : m_js->Calls()) {
            out.push_back(RecordingLater::U8(call.method));
            m_history.push_back(call);
        }
        m_js->ClearCalls();
        return out;
    }
    /** The first text argument of the last call named method. */
    CStringW LastArgument(const char16_t* method) const
    {
        for (auto it = m_js->Calls().rbegin(); it != m_js->Calls().rend(); ++it)
            if (it->method == method && !it->args.empty())
                return it->args[0].text;
        for (auto it = m_history.rbegin(); it != m_history.rend(); ++it)
            if (it->method == method && !it->args.empty())
                return it->args[0].text;
        return {};
    }
    struct Request
    {
        bool fill = false, submit = false, pending = false;
        CStringW url;
    };
    static Request GoFillRequest()
    {
        Request r;
        signed char f = 0, s = 0, p = 0;
        g_Settings.GetGoFillGlobal(f, s, p, r.url);
        r.fill = f, r.submit = s, r.pending = p;
        return r;
    }

    /** A desktop-less environment whose browser is the recording script. */
    void RecordingBrowser(kvtest::ScopedEnv& env)
    {
        WriteFile("browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"" + Path("opened") +
                                    "\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + Path("opened") +
                                    "\"; done\n");
        ASSERT_EQ(::chmod(Path("browser.sh").c_str(), 0755), 0);
        env.Set("BROWSER", Path("browser.sh").c_str());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            env.Set(name, nullptr);
    }
    std::vector<std::string> Opened() const
    {
        std::ifstream in(Path("opened"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    platform::ManualClock m_runClock;
    platform::RunLoop& m_loop = platform::RunLoop::Current();
    RecordingUISink m_sink;
    PlainController m_controller;
    CRefCountingPtr<RecordingScript> m_js{new RecordingScript};
    CRefCountingPtr<BrowserFrameObject> m_tab;
    CQvComQIPtr<QVMacWebBrowserApp> m_app;
    RecordingLater m_later;
    std::vector<RecordingScript::Call> m_history; // the calls Sent() has taken

private:
    IQvBrowserUISink* m_prevSink = nullptr;
};

} // namespace kvtest
