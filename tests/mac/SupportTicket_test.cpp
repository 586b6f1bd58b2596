// The support-ticket window model: the modal run with its show and close
// notifications, the controls' state, the archive filled by the show
// notification and the alert after a failed upload.

#include "SupportTicket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "MacSysInfo.h"
#include "ui/Application.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace {

platform::PlatformStringRef S(const std::string& text) { return platform::PlatformString::WithUtf8String(text.c_str()); }

/** The caller of the ticket: fill the archive when shown, then press a
 *  button; record what the close notification saw. */
class Caller
{
public:
    explicit Caller(std::string logs, int button) : m_logs(std::move(logs)), m_button(button) {}

    void onShow(SupportTicket* ticket)
    {
        ++m_shows;
        m_showThread = std::this_thread::get_id();
        m_sheetWhileShown = ticket->isSheet();
        ticket->setInfoMessage(S("Collecting"));
        ticket->startAnimation();
        m_added = ticket->addFileWOPaths(S(m_logs));
        m_progressAfterAdd = ticket->progressMessage();
        ticket->stopAnimation();
        ticket->enableSendButton();
        switch (m_button) {
        case 1: ticket->performOnWindow([ticket] { ticket->onSend(); }); break;
        case 0: ticket->performOnWindow([ticket] { ticket->onCancel(); }); break;
        default: ticket->performOnWindow([ticket] { ticket->performClose(); }); break;
        }
    }
    void onClose(SupportTicket* ticket)
    {
        ++m_closes;
        m_resultAtClose = ticket->result();
        m_visibleAtClose = ticket->isVisible();
    }

    std::string m_logs;
    int m_button;
    std::atomic<int> m_shows{0};
    std::atomic<int> m_closes{0};
    std::thread::id m_showThread;
    bool m_sheetWhileShown = false;
    bool m_added = false;
    std::string m_progressAfterAdd;
    long m_resultAtClose = -1;
    bool m_visibleAtClose = false;
};

class SupportTicketTest : public kvtest::ScratchDirTest
{
};

TEST_F(SupportTicketTest, ModalRunWithNotifications)
{
    KV_REQUIRE_PEER(zip, "zip");
    KV_REQUIRE_PEER(unzip, "unzip");
    std::filesystem::create_directories(Path("logs/sub"));
    WriteFile("logs/app.log", "log");
    WriteFile("logs/sub/crash.txt", "crash");

    struct Case
    {
        const char* name;
        int button; // 1 Send, 0 Cancel, -1 the close box
        bool sheet;
        long result;
    };
    const Case cases[] = {{"send", 1, false, 1}, {"cancel as sheet", 0, true, 0}, {"close box", -1, false, 0}};
    platform::ui::Window parent(platform::ui::Rect(100, 100, 600, 400), platform::ui::kWindowTitled);
    parent.MakeKeyAndOrderFront();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string zipPath = Path(std::string(c.name) + ".zip");
        auto ticket = SupportTicket::createTicketWithFile(S(zipPath));
        EXPECT_EQ(ticket->windowNibName(), "SupportTicket");
        EXPECT_EQ(std::string(ticket->zipFilePath()->Utf8String()), zipPath);
        EXPECT_TRUE(ticket->firstTime());
        EXPECT_EQ(ticket->result(), 0);
        if (c.sheet)
            ticket->setParentWindow(&parent);
        auto caller = std::make_shared<Caller>(Path("logs"), c.button);
        ticket->showWindowNotifyTarget(caller, &Caller::onShow, &Caller::onClose);

        EXPECT_EQ(ticket->result(), c.result);
        EXPECT_EQ(caller->m_shows.load(), 1);
        EXPECT_EQ(caller->m_closes.load(), 1);
        EXPECT_NE(caller->m_showThread, std::this_thread::get_id());
        EXPECT_EQ(caller->m_sheetWhileShown, c.sheet);
        // The close notification comes before the close completes.
        EXPECT_EQ(caller->m_resultAtClose, c.result);
        EXPECT_TRUE(caller->m_visibleAtClose);
        EXPECT_FALSE(ticket->isVisible());
        EXPECT_FALSE(ticket->isSheet());
        EXPECT_EQ(ticket->window(), nullptr);
        EXPECT_EQ(parent.AttachedSheet(), nullptr);
        EXPECT_TRUE(parent.IsKeyWindow());
        EXPECT_FALSE(ticket->firstTime());
        EXPECT_EQ(ticket->progressMessage(), "");
        EXPECT_EQ(ticket->infoMessage(), "Collecting");
        EXPECT_FALSE(ticket->isAnimating());
        EXPECT_TRUE(ticket->isSendEnabled());
        EXPECT_TRUE(caller->m_added);
        EXPECT_EQ(caller->m_progressAfterAdd, "Compressing file " + Path("logs"));

        // The window becomes key again: no second show notification.
        ticket->windowDidBecomeKey();
        EXPECT_EQ(caller->m_shows.load(), 1);

        std::string listing;
        ASSERT_EQ(kvtest::RunPeer({"/bin/sh", "-c", "\"$0\" -Z1 \"$1\" | sort", unzip, zipPath}, "", listing), 0);
        EXPECT_EQ(listing, "app.log\ncrash.txt\n");
    }
}

// Without its interface file there is no window to show: the caller still hears the ticket end, cancelled,
// so that it can offer the ticket again instead of waiting for a window that never comes.
TEST_F(SupportTicketTest, MissingInterfaceEndsTheTicketCancelled)
{
    std::filesystem::create_directories(Path("no-ui"));
    kvtest::ScopedEnv folder("KELVANOR_UI_DIR", Path("no-ui").c_str());
    auto ticket = SupportTicket::createTicketWithFile(S(Path("t.zip")));
    auto caller = std::make_shared<Caller>(Path("logs"), 1);
    ticket->showWindowNotifyTarget(caller, &Caller::onShow, &Caller::onClose);
    EXPECT_EQ(caller->m_shows.load(), 0);
    EXPECT_EQ(caller->m_closes.load(), 1);
    EXPECT_EQ(caller->m_resultAtClose, 0);
    EXPECT_EQ(ticket->window(), nullptr);
    EXPECT_FALSE(ticket->isVisible());
}

TEST_F(SupportTicketTest, FailedUploadShowsTheAlert)
{
    WriteFile("dump.zip", "zip");
    auto ticket = SupportTicket::createTicketWithFile(S(Path("dump.zip")));
    EXPECT_FALSE(ticket->lastAlert().has_value());
    SupportTicket::setSupportEmail("help@kelvanor.example");
    // Nothing listens on port 1 of this machine.
    EXPECT_EQ(ticket->sendTicketFileToServer(S("127.0.0.1:1"), S("/ticket"), S("1.0")), nullptr);
    SupportTicket::setSupportEmail("");
    const auto alert = ticket->lastAlert();
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, "Submitting Kelvanor Support Ticket");
    EXPECT_EQ(alert->text, "Cannot send file with logs " + Path("dump.zip") +
                               ":\nPlease send us report by e-mail to help@kelvanor.example");
    EXPECT_EQ(alert->button, "OK");
    EXPECT_FALSE(SupportTicket::supportEmail().empty());
}

} // namespace
