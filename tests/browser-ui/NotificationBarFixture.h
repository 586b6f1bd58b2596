#pragma once
// Bars over two browser windows of the shared embed double: a registry of
// tabs, the browser windows as the page model lists them, and a host that
// gives each its window of the UI layer and its web view's rectangle, on a
// data folder with one login.

#include <gtest/gtest.h>

#include "LoginMenuFixture.h"
#include "SNBAutosave.h"
#include "SafariNotificationBar.h"
#include "runloop/RunLoop.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace kvtest {


/** The browser windows' side as the bars see it: two windows and their web views. */
struct HostDouble : QVNotificationBarHost
{
    platform::ui::Window* windowForBrowserWindow(QvBrowserWindow* w) override
    {
        auto it = windows.find(w);
        return it == windows.end() ? nullptr : it->second;
    }
    bool webViewScreenRect(QvBrowserWindow* w, platform::ui::Rect& rect) override
    {
        auto it = webViews.find(w);
        if (it == webViews.end())
            return false;
        rect = it->second;
        return true;
    }
    bool browserScreenRect(const CStringW& id, platform::ui::Rect& rect) override
    {
        auto it = tabRects.find(id);
        if (it == tabRects.end())
            return false;
        rect = it->second;
        return true;
    }
    void scheduleGetScreenRect(const CStringW& id) override { asked.push_back(id); }

    std::map<QvBrowserWindow*, platform::ui::Window*> windows;
    std::map<QvBrowserWindow*, platform::ui::Rect> webViews;
    std::map<CStringW, platform::ui::Rect, QvIdLess> tabRects;
    std::vector<CStringW> asked;
};

/** The browser windows as the page model lists them. */
struct BrowserWindows : IQvBrowserEmbed
{
    std::vector<QvBrowserWindow*> Windows() override { return m_windows; }
    std::vector<QvBrowserWindow*> m_windows;
};

/** Records the keys that reach the browser window. */
class KeySink : public platform::ui::View
{
public:
    bool AcceptsFirstResponder() override { return true; }
    void KeyDown(const platform::ui::Event& e) override { keys.push_back(e.characters); }
    std::vector<std::string> keys;
};

class NotificationBarTest : public LoginMenuTest
{
protected:
    void SetUp() override
    {
        LoginMenuTest::SetUp();
        if (HasFatalFailure())
            return;
        Make({"Work/Bank"});
        m_windows.m_windows = {&m_toolbars.browser, &m_second};
        m_embedBefore = QvSetBrowserEmbed(&m_windows);
        QvSetBrowserEmbedProxy(&m_tabs);
        QVSetNotificationBarHost(&m_host);
        m_firstWindow = std::make_unique<platform::ui::Window>(platform::ui::Rect(100, 100, 400, 300), platform::ui::kWindowTitled);
        m_secondWindow = std::make_unique<platform::ui::Window>(platform::ui::Rect(600, 100, 400, 300), platform::ui::kWindowTitled);
        m_host.windows = {{&m_toolbars.browser, m_firstWindow.get()}, {&m_second, m_secondWindow.get()}};
        m_host.webViews = {{&m_toolbars.browser, platform::ui::Rect(100, 100, 400, 280)}, {&m_second, platform::ui::Rect(600, 100, 400, 280)}};
        m_firstWindow->MakeKeyAndOrderFront();
    }
    void TearDown() override
    {
        for (auto& [key, bar] : SafariNotificationBar::Registry(SafariNotificationBar::viewsWithNotifications()))
            bar->getWindow()->close();
        QVSetNotificationBarHost(nullptr);
        QvSetBrowserEmbed(m_embedBefore);
        QvSetConnectorKind(QV_CONNECTOR_NONE);
        m_secondWindow.reset();
        m_firstWindow.reset();
        LoginMenuTest::TearDown();
    }
    /** Makes the tab the active one of its window and, with active, of the connector. */
    void Activate(const char16_t* tab, QvBrowserWindow& window, bool active = true)
    {
        m_registry.setActiveBrowserId(tab, QvWindowIdForWindow(&window));
        if (active)
            m_registry.setActiveBrowserId(tab);
        Pump();
    }
    std::shared_ptr<SafariNotificationBar> Show(QvBrowserWindow& window)
    {
        m_data.m_Passcard.m_sGotoURL = u"https://bank.example/login";
        auto delegate = SNBAutosave::initWithDlgData(&m_data);
        return SafariNotificationBar::createWithType(kBarSaveOffered, &window, delegate);
    }
    void Pump(std::chrono::milliseconds time = std::chrono::milliseconds(150))
    {
        platform::RunLoop& loop = platform::RunLoop::Current();
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + time);
    }
    std::vector<std::string> Registered()
    {
        std::vector<std::string> out;
        for (auto& [key, bar] : SafariNotificationBar::viewsWithNotifications())
            out.push_back(QvUnicodeToUtf8(key).GetString());
        return out;
    }

    BrowserController m_registry;
    RecordingEmbed m_tabs{m_registry};
    BrowserWindows m_windows;
    QvBrowserWindow m_second;
    std::unique_ptr<platform::ui::Window> m_firstWindow, m_secondWindow; // the browser windows
    HostDouble m_host;
    CSavePassDlgData m_data;
    IQvBrowserEmbed* m_embedBefore = nullptr;
};

} // namespace kvtest
