#pragma once
// Bars over two browser windows of the shared embed double: a registry of
// tabs, the browser windows as the page model lists them, and a host that
// gives each its window of the UI layer and its web view's rectangle, on a
// data folder with one login; and, for saving, a scripted user of the
// prompts and alerts.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "LoginMenuFixture.h"
#include "QvSharedData.h"
#include "SNBAutosave.h"
#include "SafariNotificationBar.h"
#include "runloop/RunLoop.h"
#include "support/ZotPrint.h"
#include "ui/Alert.h"
#include "ui/Button.h"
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

/** Saving from the bar on the data folder: one encrypted login, Work/Bank, and a scripted user. */
inline const CStringW kMaster = u"Alpha-pass-1";

/** The user of the prompts: cancels every window run modally and records the alerts. */
struct PromptUser : platform::ui::ScriptedResponder
{
    std::optional<long> ModalWindow(platform::ui::Window& w) override
    {
        modal.push_back(w.Title());
        return platform::ui::kModalResponseAbort;
    }
    int AlertButton(const platform::ui::Alert& alert) override
    {
        alerts.push_back(alert.MessageText() + " / " + alert.InformativeText());
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    platform::ui::MenuItem* MenuChoice(platform::ui::Menu& m) override { return menu ? menu(m) : nullptr; }
    std::vector<std::string> modal, alerts;
    std::vector<int> answers; // the buttons pressed in the next alerts (then the first)
    std::function<platform::ui::MenuItem*(platform::ui::Menu&)> menu; // what the user does in an open menu
};

class NotificationBarSaveTest : public NotificationBarTest
{
protected:
    void SetUp() override
    {
        platform::ui::Application::ResetShared();
        NotificationBarTest::SetUp();
        if (HasFatalFailure())
            return;
        platform::ui::App().SetScript(m_user);
        WriteLogin(u"Work/Bank", u"https://bank.example/login", kMaster);
        Activate(u"t1", m_toolbars.browser);
        m_data.m_Passcard.m_sGotoURL = u"https://bank.example/login";
        m_data.m_Passcard.m_sMatchURL = u"https://bank.example/";
        m_data.m_Passcard.AddField(u"user", u"alice", QvFieldText, 0);
        m_data.m_Passcard.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
        m_data.m_sTitle = u"Bank of Examples - Sign in";
    }
    void TearDown() override
    {
        g_Settings.Logoff(1, 1);
        NotificationBarTest::TearDown();
    }
    void WriteLogin(const CStringW& name, const CStringW& url, const CStringW& password)
    {
        CPasscard pc;
        pc.m_sMatchURL = url;
        pc.m_sGotoURL = url;
        pc.AddField(u"user", u"bob", QvFieldText, 0);
        pc.AddField(u"pass", u"old", QvFieldPassword, 0);
        if (!password.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(password);
        }
        const CStringW file = ZotConcatFilePath(m_folder, name + u".qvp");
        std::filesystem::create_directories(std::filesystem::path(QvUnicodeToUtf8(file).GetString()).parent_path());
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(file, 0, err));
        Refresh();
    }
    void LogOn() { g_Settings.AddCachedPassword(kMaster); }
    SafariPasscardSaveWindow& SaveWindow(const std::shared_ptr<SafariNotificationBar>& bar)
    {
        return *static_cast<SafariPasscardSaveWindow*>(bar->getWindow());
    }
    /** Shows the bar, types the name, picks the folder and presses Save. */
    std::shared_ptr<SafariNotificationBar> Save(const char* name, const CStringW& folder, int kind = 1,
                                                bool asBookmark = false)
    {
        m_data.m_nKind = kind;
        SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
        auto bar = SafariNotificationBar::barForBrowserId(u"t1");
        if (!bar)
            return nullptr;
        SafariPasscardSaveWindow& w = SaveWindow(bar);
        w.nameCombo->SetStringValue(name);
        w.chooseFolderView.selectItemWithPath(folder);
        if (asBookmark)
            w.saveAsBookmark->SetState(1);
        w.saveButton->PerformClick();
        return SafariNotificationBar::barForBrowserId(u"t1");
    }
    bool Load(const CStringW& name, CPasscard& pc, const CStringW& password = kMaster, const char16_t* ext = u".qvp")
    {
        CStringW err;
        return pc.Load(ZotConcatFilePath(m_folder, name + ext), 1, 0, password, CStringW(), password, err);
    }

    std::shared_ptr<PromptUser> m_user = std::make_shared<PromptUser>();
};

} // namespace kvtest
