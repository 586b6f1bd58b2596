// The Chrome host's authentication window as a user of assistive technology
// meets it: a python3 AT-SPI client (tests/support/atspi_user.py) reads every
// control by its role and name, types a user name and password and presses
// Log In, and the window answers with what was typed.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "GtkFixture.h"
#include "QVHttpAuthWindowController.h"
#include "QvStringTable.h"
#include "np-browsers/chrome/HttpAuthDataFolder.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Application.h"

namespace {

using namespace platform;
using namespace platform::ui;
using Found = kvtest::AtspiFound;

class HttpAuthWindowAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        m_folder = std::make_unique<kvtest::HttpAuthDataFolder>();
    }
    void TearDown() override
    {
        app().Loop().CancelTimer(m_watchdog);
        m_folder.reset();
        GtkTest::TearDown();
    }

    /** Runs the window while the client works it; the client's report. */
    std::vector<Found> RunWithUser(QVHttpAuthWindowController& controller, const std::string& steps)
    {
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("dialog", "frame")", steps, m_user, error)) << error;
        // A window the client could not answer is cancelled, so the test goes on.
        m_watchdog = app().Loop().PostDelayed(
            [] {
                if (Window* w = App().ModalWindow()) {
                    ADD_FAILURE() << "the authentication window was still open 45 s after the AT-SPI client "
                                     "started; the test cancels it";
                    App().PostEvent(Event::Key(EventType::KeyDown, w, "\x1b", kKeyCodeEscape, 0));
                }
            },
            std::chrono::seconds(45), CommonModes());
        controller.runModal();
        app().Loop().CancelTimer(m_watchdog);
        bool ended = true;
        const std::string out =
            kvtest::FinishAtspiUser(m_user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }

    std::string m_python;
    ChildProcess m_user;
    TimerId m_watchdog = 0;
    std::unique_ptr<kvtest::HttpAuthDataFolder> m_folder;
};

TEST_F(HttpAuthWindowAccessibilityTest, EveryControlIsNamedAndTypedCredentialsAreSent)
{
    std::unique_ptr<QVHttpAuthWindowController> controller =
        kvtest::LoadAuthWindow("http://127.0.0.1:8080/private/", "kv");
    ASSERT_NE(controller, nullptr);
    const std::vector<Found> report =
        RunWithUser(*controller, R"({"do": "set", "role": "text", "name": "User name", "text": "joe"},
                                    {"do": "set", "role": "password text", "name": "Password", "text": "s3cret"},
                                    {"do": "click", "name": "Log In"})");
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.front().kind, "window");
    EXPECT_EQ(report.front().name, "Authentication Required");

    struct Case
    {
        const char* role;
        const char* name;
        const char* action;
        bool enabled;
    };
    const Case cases[] = {
        {"label", "The server http://127.0.0.1:8080/private/ requires a username and password. The server says: kv",
         nullptr, true},
        {"label", "Login:", nullptr, true},
        {"combo box", "Matching Passcards", nullptr, false}, // no login of the site: "(logins)", disabled
        {"label", "User name:", nullptr, true},
        {"text", "User name", nullptr, true},
        {"label", "Password:", nullptr, true},
        {"password text", "Password", nullptr, true},
        {"push button", "Cancel", "click", true},
        {"push button", "Log In", "click", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.name);
        const Found* f = kvtest::FindAtspiNode(report, "node", c.role, c.name);
        ASSERT_NE(f, nullptr) << "no such node";
        EXPECT_TRUE(f->Has("showing"));
        EXPECT_EQ(f->Has("enabled"), c.enabled);
        if (c.action != nullptr) {
            EXPECT_TRUE(f->CanDo(c.action)) << f->actions;
        }
    }
    // Which control takes the keyboard at the start is the display test's to
    // check: the client may read the window before the X server gives it the focus.

    std::vector<const Found*> steps;
    for (const Found& f : report)
        if (f.kind == "step")
            steps.push_back(&f);
    ASSERT_EQ(steps.size(), 3u);
    for (const Found* s : steps)
        EXPECT_EQ(s->states, "ok");
    EXPECT_EQ(steps[0]->text, "joe") << "the user name read back";
    EXPECT_EQ(QvUnicodeToUtf8(controller->response()).GetString(),
              std::string(R"({"authCredentials":{"username":"joe","password":"s3cret"}})"));
    EXPECT_EQ(m_folder->offers.size(), 1u) << "typed credentials are offered for saving";
}

} // namespace
