// The support-ticket window as a user of assistive technology meets it: a
// python3 AT-SPI client (tests/support/atspi_user.py) reads the real window
// while the archive is still being filled and again once Send is enabled,
// then ends it by pressing a button through its action or by a key sent
// with xdotool; Send uploads the archive to the maker's site on 127.0.0.1
// (https, test CA).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "GtkFixture.h"
#include "QVCrashReporter.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "SupportTicket.h"
#include "services/SitePeer.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "zot-utf.h"

namespace {

using namespace platform;
using namespace platform::ui;
using Found = kvtest::AtspiFound;

const char kTitle[] = "Kelvanor Support Ticket";
const char kMessage[] = "Would you like to send a diagnostic file to help us fix the problem?";
const char kCollecting[] = "Collecting system information...";
const char kReady[] = "Ready to send diagnostic file (1 kb)";

PlatformStringRef TicketText(const std::string& text) { return PlatformString::WithUtf8String(text.c_str()); }

/** The caller of the ticket: fills it as the program does, but holds Send back until the test lets it go. */
class Filler
{
public:
    void onShow(SupportTicket* ticket)
    {
        ticket->setInfoMessage(TicketText(kMessage));
        ticket->setProgressMessage(TicketText(kCollecting));
        ticket->startAnimation();
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_waiting = true;
            // Bounded: a test that never lets go still ends (and fails on what it reads).
            m_wake.wait_for(lock, std::chrono::seconds(180), [this] { return m_go; });
        }
        ticket->stopAnimation();
        ticket->setProgressMessage(TicketText(kReady));
        ticket->enableSendButton();
    }
    void onClose(SupportTicket* ticket)
    {
        m_resultAtClose = ticket->result();
        ++m_closes;
    }
    bool Waiting()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_waiting;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_go = true;
        }
        m_wake.notify_all();
    }

    std::atomic<int> m_closes{0};
    std::atomic<long> m_resultAtClose{-1};

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_waiting = false;
    bool m_go = false;
};

const Found* TicketNode(const std::vector<Found>& report, const std::string& kind, const std::string& role,
                  const std::string& name)
{
    return kvtest::FindAtspiNode(report, kind, role, name);
}

class SupportTicketAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        char pattern[] = "/tmp/kv-ticket-atspi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_env.Set("HOME", m_folder.c_str());
        m_env.Set("XDG_DATA_HOME", (m_folder + "/xdg").c_str());
        m_env.Set("XDG_CONFIG_HOME", (m_folder + "/config").c_str());
        std::filesystem::create_directories(m_folder + "/data");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(CStringA((m_folder + "/data").c_str())), err));
    }
    void TearDown() override
    {
        g_Settings.Logoff(1, 1);
        QvSetSyncBusy(0);
        GtkTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }

    std::string Steps(const std::string& finish) const
    {
        return R"({"do": "walk", "until": {"role": "push button", "name": "Send", "state": "enabled"}}, )" + finish;
    }

    std::string m_python;
    std::string m_folder;
    kvtest::ScopedEnv m_env;
};

TEST_F(SupportTicketAccessibilityTest, ReadWhileFillingThenEndedFromItsControls)
{
    struct Case
    {
        const char* name;
        std::string finish; // the client's last step
        long result;
    };
    const Case cases[] = {
        {"Cancel pressed", R"({"do": "click", "role": "push button", "name": "Cancel"})", 0},
        {"Escape", R"({"do": "keys", "keys": ["Escape"]})", 0},
        {"Return, once Send is enabled", R"({"do": "keys", "keys": ["Return"]})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ticket = SupportTicket::createTicketWithFile(TicketText(m_folder + "/ticket.zip"));
        auto filler = std::make_shared<Filler>();

        // The client starts once the show notification has filled the window's texts and holds Send back; it
        // reads the window, and once it has, the keyboard goes to the window and Send is let go.
        ChildProcess user;
        bool started = false, released = false, timedOut = false;
        std::string out, error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(200);
        const TimerId timer = app().Loop().AddTimer(
            std::chrono::milliseconds(100),
            [&] {
                if (std::chrono::steady_clock::now() > deadline && !timedOut) {
                    timedOut = true;
                    filler->Release();
                    ticket->performOnWindow([&] { ticket->onCancel(); });
                    return;
                }
                if (!started) {
                    if (!filler->Waiting() || ticket->window() == nullptr)
                        return;
                    started = kvtest::StartAtspiUser(m_python, R"("frame", "dialog")", Steps(c.finish), user,
                                                     error, kTitle);
                    if (!started) {
                        ADD_FAILURE() << error;
                        timedOut = true;
                        filler->Release();
                        ticket->performOnWindow([&] { ticket->onCancel(); });
                    }
                    return;
                }
                kvtest::DrainAtspiUser(user, out);
                if (!released && (out.rfind("window\t", 0) == 0 || out.find("\nwindow\t") != std::string::npos)) {
                    released = true;
                    Xdotool({"windowfocus", "--sync", Xid(*ticket->window())});
                    filler->Release();
                }
            },
            std::chrono::milliseconds(100), {kModalPanelRunLoopMode, kDefaultMode});
        ticket->showWindowNotifyTarget(filler, &Filler::onShow, &Filler::onClose);
        app().Loop().CancelTimer(timer);
        ASSERT_TRUE(started) << "the window never showed its filled texts";
        bool ended = true;
        out += kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(timedOut) << "the window was still open when the test's limit passed";
        const std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;

        // While the archive is filled: the message and the step read, Send cannot be pressed, Cancel has the
        // keyboard, the program's icon shows and the spinning indicator is named.
        const Found* message = TicketNode(report, "node", "label", kMessage);
        EXPECT_NE(message, nullptr) << kvtest::DumpAtspiReport(report);
        EXPECT_NE(TicketNode(report, "node", "label", kCollecting), nullptr);
        const Found* send = TicketNode(report, "node", "push button", "Send");
        const Found* cancel = TicketNode(report, "node", "push button", "Cancel");
        ASSERT_NE(send, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_FALSE(send->Has("enabled"));
        EXPECT_TRUE(cancel->Has("enabled"));
        EXPECT_TRUE(cancel->Has("focused"));
        EXPECT_TRUE(cancel->CanDo("click"));
        EXPECT_NE(TicketNode(report, "node", "animation", "Progress"), nullptr);
        EXPECT_TRUE(std::any_of(report.begin(), report.end(), [](const Found& f) { return f.role == "icon"; }));

        // Once it is ready: the step says so, and Send can be pressed and has the keyboard.
        EXPECT_NE(TicketNode(report, "again", "label", kReady), nullptr);
        const Found* ready = TicketNode(report, "again", "push button", "Send");
        ASSERT_NE(ready, nullptr);
        EXPECT_TRUE(ready->Has("enabled"));
        EXPECT_TRUE(ready->Has("focused"));

        EXPECT_EQ(ticket->result(), c.result);
        EXPECT_EQ(filler->m_closes.load(), 1);
        EXPECT_EQ(filler->m_resultAtClose.load(), c.result);
        EXPECT_EQ(ticket->window(), nullptr);
        EXPECT_EQ(ticket->progressMessage(), "");
        // Nothing of the window is left on the screen.
        EXPECT_TRUE(RunUntil("the ticket's window gone from the screen", [&] {
            bool shown = false;
            GList* all = gtk_window_list_toplevels();
            for (GList* l = all; l != nullptr; l = l->next) {
                const gchar* title = gtk_window_get_title(GTK_WINDOW(l->data));
                shown = shown || (title != nullptr && std::string(title) == kTitle &&
                                  gtk_widget_get_mapped(GTK_WIDGET(l->data)));
            }
            g_list_free(all);
            return !shown;
        }));
    }
}

// The program's own ticket (Kelvanor > Feedback): Send, pressed through AT-SPI once the archive is built,
// uploads it to the site; Cancel uploads nothing; an upload that fails shows the alert that says so, which
// a second client reads and answers.
TEST_F(SupportTicketAccessibilityTest, SendUploadsTheArchiveAndCancelDoesNot)
{
    KV_REQUIRE_PEER(zip, "zip");
    KV_REQUIRE_PEER(openssl, "openssl");
    kvtest::SitePeer* site = kvtest::SitePeer::Shared();
    ASSERT_NE(site, nullptr) << "the site did not start";
    struct Case
    {
        const char* name;
        const char* button;
        bool reachable; // the site, or a port where nothing listens
        std::size_t uploads;
    };
    const Case cases[] = {{"Cancel", "Cancel", true, 0}, {"Send", "Send", true, 1},
                          {"Send, the site unreachable", "Send", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site->Reset();
        auto reporter = std::make_shared<QVCrashReporter>();
        reporter->setSupportHost(c.reachable ? site->Host() : "127.0.0.1:1");
        std::string error;
        ChildProcess user, alertUser;
        ASSERT_TRUE(kvtest::StartAtspiUser(
            m_python, R"("frame", "dialog")",
            Steps(R"({"do": "click", "role": "push button", "name": ")" + std::string(c.button) + "\"}"), user,
            error, kTitle))
            << error;
        if (!c.reachable)
            ASSERT_TRUE(kvtest::StartAtspiUser(m_python, R"("alert")",
                                               R"({"do": "click", "role": "push button", "name": "OK"})", alertUser,
                                               error))
                << error;
        // A client that never presses ends the window here, so that the case ends (and fails).
        bool aborted = false;
        const TimerId guard = app().Loop().PostDelayed(
            [&] {
                aborted = true;
                app().AbortModal();
            },
            std::chrono::seconds(200), {kModalPanelRunLoopMode});
        reporter->sendBugReportWithParentWindow(nullptr, QVCrashReporter::kPlainTicket, nullptr);
        app().Loop().CancelTimer(guard);
        EXPECT_FALSE(aborted);
        bool ended = true;
        const std::vector<Found> report = kvtest::ParseAtspiReport(
            kvtest::FinishAtspiUser(user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended));
        EXPECT_TRUE(ended);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        if (!c.reachable) {
            const std::vector<Found> alert = kvtest::ParseAtspiReport(
                kvtest::FinishAtspiUser(alertUser, [this] { RunFor(std::chrono::milliseconds(20)); }, ended));
            EXPECT_TRUE(ended);
            for (const Found& f : alert)
                EXPECT_NE(f.kind, "error") << f.text;
            EXPECT_NE(TicketNode(alert, "node", "label", "Submitting Kelvanor Support Ticket"), nullptr)
                << kvtest::DumpAtspiReport(alert);
            EXPECT_TRUE(std::any_of(alert.begin(), alert.end(), [](const Found& f) {
                return f.role == "label" && f.name.rfind("Cannot send file with logs ", 0) == 0 &&
                       f.name.find("Please send us report by e-mail to ") != std::string::npos;
            })) << kvtest::DumpAtspiReport(alert);
        }
        EXPECT_FALSE(reporter->showingTicketNow());
        const std::vector<std::string> log = site->Log();
        ASSERT_EQ(log.size(), c.uploads);
        if (c.uploads == 1) {
            EXPECT_NE(log[0].find("\"filename\": \"qvMacSupportTicket.zip\""), std::string::npos) << log[0];
            EXPECT_NE(log[0].find("\"text\": \"" + QVMacSettings::qvVersion() + "\""), std::string::npos) << log[0];
        }
    }
}

} // namespace
