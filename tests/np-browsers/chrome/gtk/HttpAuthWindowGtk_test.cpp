// The Chrome host's authentication window on the X server: drawn where its
// controls are, the password holding the keyboard when the chosen login
// filled the user name, Tab walking every control, and a password typed
// with xdotool sent by Return and offered for saving.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GtkFixture.h"
#include "QVHttpAuthWindowController.h"
#include "QvStringTable.h"
#include "np-browsers/chrome/HttpAuthDataFolder.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"

namespace {

using namespace platform::ui;

// Works the modal window from inside its own run. Each test stores a lambda in the shared hook
// before runModal(), and ModalWindow passes the window to that lambda. The lambda waits for a
// paint, looks at the views and the focus, and sends real keys through xdotool. What it sees goes
// into locals of the test, which are checked once runModal() has returned. It hands back no result
// of its own, so the response under test comes from the window's handling of Return or Escape.
struct Hook : ScriptedResponder
{
    std::function<std::optional<long>(Window&)> fn;
    std::optional<long> ModalWindow(Window& w) override { return fn(w); }
};

// Searches depth first, the root included, and returns the first match or null, so an identifier
// used twice would yield the earlier view.
View* FindView(View& root, const std::string& id)
{
    if (root.Identifier() == id)
        return &root;
    for (const auto& sub : root.Subviews())
        if (View* found = FindView(*sub, id))
            return found;
    return nullptr;
}

/** The control holding the keyboard: a text field's editor stands for its field. */
std::string FocusedId(Window& w)
{
    // Climbs from the first responder through NextResponder, passing over responders that are not
    // views and views without an identifier, until a named view turns up. With none on the chain
    // the result is empty, which callers can still compare.
    for (Responder* r = w.FirstResponder(); r != nullptr; r = r->NextResponder())
        if (auto* v = dynamic_cast<View*>(r); v != nullptr && !v->Identifier().empty())
            return v->Identifier();
    return "";
}

class HttpAuthWindowGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        // The hook goes in with an empty function, and calling an empty std::function throws, so a
        // test must assign fn before it runs the window.
        app().SetScript(m_hook);
        m_folder = std::make_unique<kvtest::HttpAuthDataFolder>();
    }
    void TearDown() override
    {
        m_folder.reset();
        GtkTest::TearDown();
    }
    bool Modal(const std::function<bool()>& pred)
    {
        // Pumps the modal panel mode, since the callers wait while runModal() is still on the
        // stack. A timeout returns false, which the lambdas ignore: the later expectations then
        // report what is missing.
        return RunUntil(pred, std::chrono::seconds(20), kModalPanelRunLoopMode);
    }

    std::shared_ptr<Hook> m_hook = std::make_shared<Hook>();
    std::unique_ptr<kvtest::HttpAuthDataFolder> m_folder;
};

TEST_F(HttpAuthWindowGtkTest, DrawsItsControlsTabsThroughThemAndSendsTheTypedPassword)
{
    // The test never types "carol", so that name in the final response has to come from this
    // stored login.
    m_folder->AddCurrentLogin(u"Reports", u"https://intranet.example:8443/", u"carol", u"c-pass");
    std::vector<std::string> walked;
    std::string firstFocus;
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Modal([&] { return realiser().PaintCount(w) > 0; });
        realiser().Sync();
        const kvtest::Screenshot shot = TakeScreenshot(w, "auth-window");
        EXPECT_EQ(shot.width, int(w.ContentRect().Width()));
        EXPECT_EQ(shot.height, int(w.ContentRect().Height()));
        const std::uint32_t ground = shot.At(2, 2);
        for (const char* id : {"message", "loginsLabel", "logins", "userLabel", "user", "passwordLabel", "password",
                               "cancel", "login"}) {
            SCOPED_TRACE(id);
            View* v = FindView(*w.ContentView(), id);
            if (v == nullptr) {
                ADD_FAILURE() << "no view";
                continue;
            }
            // The rectangle is converted to window coordinates, where y grows upwards, while the
            // screenshot counts rows from the top. In a shot 200 high, a control from y 20 to 44
            // covers rows 156 to 180.
            const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
            const int x0 = int(r.MinX()), x1 = int(r.MaxX());
            const int y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
            EXPECT_GT(shot.CountUnlike(ground, x0, y0, x1, y1, 40), 20u) << "nothing drawn where the control is";
        }
        // The strip between the password and the buttons holds nothing.
        EXPECT_LT(shot.CountUnlike(ground, 20, shot.height - 56, 440, shot.height - 48, 40), 10u);

        firstFocus = FocusedId(w);
        // Five presses for five controls, starting and ending at the password. Keys arrive through
        // the X server some time after xdotool sends them, so each press waits for the focus to
        // move before it is recorded. If it stays put, the same id is recorded again and the set
        // comparison below fails.
        for (int i = 0; i < 5; ++i) {
            const std::string before = FocusedId(w);
            Xdotool({"key", "Tab"});
            Modal([&] { return FocusedId(w) != before; });
            walked.push_back(FocusedId(w));
        }
        // Back at the password: a new one is typed over the login's and sent with Return.
        Xdotool({"key", "ctrl+a"});
        Xdotool({"type", "--delay", "20", "n3w-pass"});
        auto* password = dynamic_cast<SecureTextField*>(FindView(*w.ContentView(), "password"));
        // Return waits until the field holds the whole text, so that a partly typed password is
        // not sent. The null test keeps the predicate false when the field was not found.
        Modal([&] { return password != nullptr && password->StringValue() == "n3w-pass"; });
        Xdotool({"key", "Return"});
        return std::nullopt;
    };
    std::unique_ptr<QVHttpAuthWindowController> controller =
        kvtest::LoadAuthWindow("https://intranet.example:8443/reports/", "Reports");
    ASSERT_NE(controller, nullptr);
    controller->runModal();
    EXPECT_EQ(firstFocus, "password") << "the chosen login filled the user name, so the password takes the keyboard";
    // Also proves that the hook ran, and must stop the test on failure because back() on an empty
    // vector is undefined.
    ASSERT_EQ(walked.size(), 5u);
    EXPECT_EQ(walked.back(), "password") << "Tab comes round";
    // Five steps giving five distinct ids means that no control was visited twice.
    EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()),
              (std::set<std::string>{"cancel", "login", "logins", "user", "password"}))
        << "Tab reaches every control";
    EXPECT_EQ(QvUnicodeToUtf8(controller->response()).GetString(),
              std::string(R"({"authCredentials":{"username":"carol","password":"n3w-pass"}})"));
    ASSERT_EQ(m_folder->offers.size(), 1u) << "a changed password is offered for saving";
}

TEST_F(HttpAuthWindowGtkTest, WithoutLoginsTheUserNameTakesTheKeyboardAndEscapeCancels)
{
    std::string firstFocus;
    // Starts as true so that the check below fails if the hook never runs.
    bool loginsEnabled = true;
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Modal([&] { return realiser().PaintCount(w) > 0; });
        firstFocus = FocusedId(w);
        loginsEnabled = dynamic_cast<PopUpButton&>(*FindView(*w.ContentView(), "logins")).IsEnabled();
        Xdotool({"key", "Escape"});
        return std::nullopt;
    };
    std::unique_ptr<QVHttpAuthWindowController> controller =
        kvtest::LoadAuthWindow("http://127.0.0.1:8080/private/", "kv");
    ASSERT_NE(controller, nullptr);
    controller->runModal();
    EXPECT_EQ(firstFocus, "user");
    EXPECT_FALSE(loginsEnabled);
    EXPECT_EQ(QvUnicodeToUtf8(controller->response()).GetString(), std::string(R"({"cancel":true})"));
}

} // namespace
