// The four password prompts and the about panel as real GTK windows under
// the test's X server: each is shown and saved as a screenshot; xdotool types
// into the secure field and presses OK (Return) or cancels (Escape).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "GtkFixture.h"
#include "MacInterfaceFile.h"
#include "MacResourceManager.h"
#include "PasswordRequestController.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedWindows.h"
#include "ui/Button.h"
#include "ui/gtk/GtkControls.h"
#include "zot-utf.h"

namespace {

using kvtest::FindView;

using namespace platform::ui;

// Drives the password prompts and the about panel with real X input and checks what the user would
// see and what the caller gets back. Each test puts a function in m_hook->fn and then starts a
// modal run; the function works on the window from inside that run, so its waits turn the loop in
// the modal panel mode. The keys it sends end the run, and the result, the typed text or the
// closed window is checked after the modal call returns. The settings, the busy flag and the
// script hook are shared state, so fn has to be set before the modal call, and the settings folder
// before any prompt opens.
class PromptGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        // The folders are set before the toolkit starts: its font loading reads
        // the environment from a thread of its own, which a later change would race.
        char pattern[] = "/tmp/kv-prompt-gtk-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern has to be a writable array, and it holds
        // the real folder name once the call has succeeded.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_env.Set("XDG_DATA_HOME", m_folder.c_str());
        m_env.Set("XDG_CONFIG_HOME", m_folder.c_str());
        GtkTest::SetUp();
        // The data folder lies inside the temporary one, so the single remove_all in TearDown
        // takes both away.
        std::filesystem::create_directories(m_folder + "/data");
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(CStringA((m_folder + "/data").c_str())), err));
        // The hook object is installed once here. Tests then replace just its fn, which the
        // application reaches through the same shared pointer.
        app().SetScript(m_hook);
    }
    void TearDown() override
    {
        // The settings and the busy flag are globals that outlive the fixture, so they are reset
        // here and not left for the next test in the process. The folder goes last, after the
        // toolkit has been torn down.
        g_Settings.Logoff(1, 1);
        QvSetSyncBusy(0);
        GtkTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }

    /** Waits for the window's first paint inside its modal run and saves a screenshot of it. */
    void Shoot(Window& w, const std::string& name)
    {
        RunUntil([&] { return realiser().PaintCount(w) > 0; }, std::chrono::seconds(20), kModalPanelRunLoopMode);
        realiser().Sync();
        const kvtest::Screenshot shot = TakeScreenshot(w, name);
        // With the picture exactly as large as the content area, one view unit is one pixel, which
        // the rectangles computed below rely on.
        EXPECT_EQ(shot.width, int(w.ContentRect().Width())) << name;
        EXPECT_EQ(shot.height, int(w.ContentRect().Height())) << name;
        // The captions, messages and buttons the window has are inked where
        // the model put them: pixels far from the ground (the commonest colour) there.
        int found = 0;
        // One list serves every window: an id the window does not have, a hidden control and one
        // with empty text are all skipped.
        for (const char* id : {"caption", "message", "appName", "version", "copyright", "ok", "cancel", "close"})
        {
            auto* c = dynamic_cast<Control*>(FindView(*w.ContentView(), id));
            // A dynamic_cast of a null pointer gives null, so this is harmless for a missing id. A
            // button's words are in its title, other controls' in their string value.
            auto* button = dynamic_cast<Button*>(c);
            if (c == nullptr || c->IsHiddenOrHasHiddenAncestor() || (button ? button->Title() : c->StringValue()).empty())
                continue;
            ++found;
            const Rect r = c->ConvertRectToView(c->Bounds(), nullptr);
            const int x0 = static_cast<int>(r.MinX()), x1 = static_cast<int>(r.MaxX());
            // View coordinates count up from the bottom and screenshot rows down from the top, so
            // the edges swap. In a picture 200 high, a view from y 20 to 44 covers rows 156 to
            // 180.
            const int y0 = shot.height - static_cast<int>(r.MaxY()), y1 = shot.height - static_cast<int>(r.MinY());
            std::map<std::uint32_t, int> colours;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    ++colours[shot.At(x, y)];
            // A rectangle without pixels leaves the map empty and max_element returns end(), which
            // the assertion catches before ground is dereferenced.
            const auto ground = std::max_element(colours.begin(), colours.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            ASSERT_NE(ground, colours.end()) << name << ": " << id << " lies outside the window";
            EXPECT_GT(shot.CountUnlike(ground->first, x0, y0, x1, y1, 80), 10u) << name << ": no text on " << id;
        }
        // Since absent controls are skipped silently, this floor keeps a window where almost
        // nothing was found from passing.
        EXPECT_GE(found, 3) << name;
    }
    /** The prompt's message wraps in its label and every line of it fits: nothing cut or ellipsized. */
    void ExpectWholeMessage(Window& w, const std::string& name)
    {
        View* message = FindView(*w.ContentView(), "message");
        ASSERT_NE(message, nullptr) << name;
        GtkWidget* label = platform::ui::gtk::ControlWidget(realiser(), *message);
        ASSERT_TRUE(label != nullptr && GTK_IS_LABEL(label)) << name;
        EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(label))) << name;
        // The layout belongs to the label and must not be unreferenced here.
        PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
        EXPECT_FALSE(pango_layout_is_ellipsized(layout)) << name;
        PangoRectangle logical{};
        // The logical extents are in pixels, like the widget's allocation, so they compare
        // directly. Text that wraps into more lines than the label has room for shows up as too
        // great a height.
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        EXPECT_LE(logical.width, gtk_widget_get_allocated_width(label)) << name;
        EXPECT_LE(logical.height, gtk_widget_get_allocated_height(label)) << name;
        // Both sides count characters, not bytes: an accented letter stored in two bytes counts as
        // one. The -1 makes GLib read up to the terminating null.
        EXPECT_EQ(pango_layout_get_character_count(layout), int(g_utf8_strlen(gtk_label_get_text(GTK_LABEL(label)), -1)))
            << name;
    }
    // Puts the keyboard in the field with a real click at its centre and then types. The click and
    // the typing name no window, so they go to whatever is under the pointer and then to whatever
    // has the focus.
    void TypeInto(Window& w, const std::string& id, const std::string& text)
    {
        View* v = FindView(*w.ContentView(), id);
        ASSERT_NE(v, nullptr) << id;
        const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
        // With --sync xdotool returns after the pointer has moved, so the click that follows lands
        // on the field.
        std::vector<std::string> args{"mousemove", "--sync"};
        for (const std::string& a : XPoint(w, Point{r.MidX(), r.MidY()}))
            args.push_back(a);
        Xdotool(args);
        Xdotool({"click", "1"});
        Xdotool({"type", "--delay", "20", text});
    }

    /** Keys pressed with no click first, as a keyboard-only user does. */
    void Keys(std::vector<std::string> keys)
    {
        // The list is a copy, so the command can be put in front of it: Tab becomes "key --delay
        // 40 Tab".
        keys.insert(keys.begin(), {"key", "--delay", "40"});
        Xdotool(keys);
    }
    void Type(const std::string& text) { Xdotool({"type", "--delay", "30", text}); }
    /** Turns the prompt's modal loop until pred holds. */
    bool Until(const std::function<bool()>& pred)
    {
        // A false result means that 20 seconds went by without pred holding.
        return RunUntil(pred, std::chrono::seconds(20), kModalPanelRunLoopMode);
    }
    // The window must have a view with this id. One of another type makes the reference cast throw
    // std::bad_cast.
    static TextField& Field(Window& w, const std::string& id) { return dynamic_cast<TextField&>(*FindView(*w.ContentView(), id)); }
    static Button& ButtonOf(Window& w, const std::string& id) { return dynamic_cast<Button&>(*FindView(*w.ContentView(), id)); }

    std::string m_folder;
    kvtest::ScopedEnv m_env;
    std::shared_ptr<kvtest::WindowHook> m_hook = std::make_shared<kvtest::WindowHook>();
};

TEST_F(PromptGtkTest, TypedPasswordIsAcceptedWithReturn)
{
    struct Case
    {
        unsigned mode;
        const char* name;
    };
    for (const Case& c : {Case{0, "ask"}, Case{3, "ask-otp"}}) {
        SCOPED_TRACE(c.name);
        // The function captures the loop's variables by reference. That holds because the modal
        // call ends within the same pass and the next pass sets a new function before its own
        // call.
        m_hook->fn = [&](Window& w) -> std::optional<long> {
            Shoot(w, c.name);
            ExpectWholeMessage(w, c.name);
            TypeInto(w, "password", "Alpha-pass-1");
            Xdotool({"key", "Return"});
            // No value is given back, so the acceptance checked below comes from the Return key.
            return std::nullopt;
        };
        CStringW typed;
        EXPECT_TRUE(PasswordRequestController::doModalWithParent(nullptr, c.mode, nullptr, typed));
        EXPECT_EQ(typed, CStringW(u"Alpha-pass-1"));
    }
}

TEST_F(PromptGtkTest, MasterPasswordPromptsAreShownAndCancelledWithEscape)
{
    for (unsigned mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        m_hook->fn = [&](Window& w) -> std::optional<long> {
            Shoot(w, mode == 1 ? "ask-mp" : "create-mp");
            ExpectWholeMessage(w, mode == 1 ? "ask-mp" : "create-mp");
            // For the prompt with a second field, Escape is tried on a half-filled form.
            if (mode == 2)
                TypeInto(w, "repeat", "x");
            Xdotool({"key", "Escape"});
            return std::nullopt;
        };
        // A marker text: a cancelled prompt must leave the caller's string as it was, which an
        // empty string could not show.
        CStringW typed = u"untouched";
        EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, mode, nullptr, typed));
        EXPECT_EQ(typed, CStringW(u"untouched"));
        EXPECT_EQ(QvGetSyncBusy(), 0);
    }
}

TEST_F(PromptGtkTest, AboutPanelShowsTheVersion)
{
    QVAboutController about;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(about.load(MacInterfaceFolder(), err, errText));
    // Searching backwards from position 0 can match only at the start, so 0 means the text begins
    // with this prefix.
    EXPECT_EQ(about.textVersion->StringValue().rfind("Version: 2.1.1 ", 0), 0u) << about.textVersion->StringValue();
    ASSERT_TRUE(about.imageAppIcon && about.imageAppIcon->GetImage()) << "the interface file names the icon";
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Shoot(w, "about");
        // The icon's blue ground fills most of the image view's place.
        const kvtest::Screenshot shot = TakeScreenshot(w, "about-icon");
        const Rect icon = about.imageAppIcon->ConvertRectToView(about.imageAppIcon->Bounds(), nullptr);
        const int top = shot.height - static_cast<int>(icon.MaxY());
        // Counts pixels with red below 80 and blue above 140: 0x2060C0 (red 32, blue 192) counts,
        // white does not. The shift has no mask, so the top byte must be zero as well.
        std::size_t blue = 0;
        for (int y = top; y < top + static_cast<int>(icon.Height()); ++y)
            for (int x = static_cast<int>(icon.MinX()); x < static_cast<int>(icon.MaxX()); ++x)
                if (const std::uint32_t c = shot.At(x, y); c >> 16 < 80 && (c & 0xFF) > 140)
                    ++blue;
        // The floor is a third of the view's area: a 96 by 96 view needs more than 3072 blue
        // pixels.
        EXPECT_GT(blue, static_cast<std::size_t>(icon.Width() * icon.Height() / 3)) << shot.path;
        Xdotool({"key", "Return"});
        return std::nullopt;
    };
    app().RunModalForWindow(*about.window());
    EXPECT_TRUE(about.window()->IsClosed());
}

TEST_F(PromptGtkTest, AboutPanelIsClosedFromTheKeyboard)
{
    QVAboutController about;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(about.load(MacInterfaceFolder(), err, errText));
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Until([&] { return realiser().PaintCount(w) > 0; });
        View* close = FindView(*w.ContentView(), "close");
        EXPECT_EQ(w.FirstResponder(), close) << "its one button has the keyboard";
        Keys({"Tab"});
        Until([&] { return w.FirstResponder() == close; });
        // A loop of one view proves that Tab has nowhere else to stop.
        EXPECT_EQ(w.KeyViewLoop(), std::vector<View*>{close});
        realiser().Sync();
        GtkWidget* button = platform::ui::gtk::ControlWidget(realiser(), *close);
        // GTK reports visible focus when the widget has the focus and its window shows focus
        // rings, which keyboard use turns on; hence the Tab before this check.
        EXPECT_TRUE(button != nullptr && gtk_widget_has_visible_focus(button));
        Keys({"space"});
        return std::nullopt;
    };
    app().RunModalForWindow(*about.window());
    EXPECT_TRUE(about.window()->IsClosed());
}

TEST_F(PromptGtkTest, AboutPanelIsClosedWithEscape)
{
    QVAboutController about;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(about.load(MacInterfaceFolder(), err, errText));
    // Kept outside the function so that it can be checked after the run: a panel that closed
    // without ever being painted must not pass.
    bool shown = false;
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        shown = Until([&] { return realiser().PaintCount(w) > 0; });
        Keys({"Escape"});
        return std::nullopt;
    };
    app().RunModalForWindow(*about.window());
    EXPECT_TRUE(shown) << "the panel was never painted";
    EXPECT_TRUE(about.window()->IsClosed()) << "Escape left the panel open";
}

TEST_F(PromptGtkTest, EveryPromptTakesTypingAtOnceAndTabComesBackToTheField)
{
    struct Case
    {
        unsigned mode;
        const char* name;
        std::vector<const char*> loop; // Tab's way round the prompt, from the password field
    };
    const Case cases[] = {
        {0, "ask", {"password", "cancel", "ok"}},
        {1, "ask-mp", {"password", "cancel", "ok"}},
        {2, "create-mp", {"password", "repeat", "reMaster", "reOther", "protect", "cancel", "ok"}},
        {3, "ask-otp", {"password", "cancel", "ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_hook->fn = [&](Window& w) -> std::optional<long> {
            Until([&] { return realiser().PaintCount(w) > 0; });
            TextField& password = Field(w, "password");
            EXPECT_EQ(w.FirstResponder(), &password) << "the password field has the keyboard when the prompt opens";
            Type("Pa55");
            EXPECT_TRUE(Until([&] { return password.StringValue() == "Pa55"; })) << password.StringValue();
            // Goes one step past the last entry, and the remainder brings it back to the first.
            // With three entries, i = 1, 2, 3 expects cancel, ok, password.
            for (std::size_t i = 1; i <= c.loop.size(); ++i) {
                Keys({"Tab"});
                View* next = FindView(*w.ContentView(), c.loop[i % c.loop.size()]);
                EXPECT_TRUE(Until([&] { return w.FirstResponder() == next; })) << "tab " << i;
            }
            // Back in the field, its text is selected: typing replaces it.
            Type("Word-77");
            // Had the old text not been selected, the field would now hold Pa55Word-77.
            EXPECT_TRUE(Until([&] { return password.StringValue() == "Word-77"; })) << password.StringValue();
            if (c.mode == 3) {
                EXPECT_NE(password.PlaceholderString(), "Password") << "the code field asks for the code";
            }
            // Modes 0 and 3 are accepted and modes 1 and 2 cancelled; the check after the run uses
            // the same split.
            Keys({c.mode == 0 || c.mode == 3 ? "Return" : "Escape"});
            return std::nullopt;
        };
        CStringW typed;
        const bool accepted = PasswordRequestController::doModalWithParent(nullptr, c.mode, nullptr, typed);
        EXPECT_EQ(accepted, c.mode == 0 || c.mode == 3);
        if (accepted) {
            EXPECT_EQ(typed, CStringW(u"Word-77"));
        }
    }
}

TEST_F(PromptGtkTest, EditingKeysChangeThePasswordOnlyAsShown)
{
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Until([&] { return realiser().PaintCount(w) > 0; });
        TextField& password = Field(w, "password");
        Type("abc");
        // None of these keys may change the text: End moves the caret, and the others must not add
        // characters to the password.
        Keys({"End", "F2", "Up", "Down"});
        // From abc, Home and Delete leave bc, Right steps over the b and BackSpace removes it,
        // which leaves c.
        Keys({"Home", "Delete", "Right", "BackSpace"});
        EXPECT_TRUE(Until([&] { return password.StringValue() == "c"; })) << password.StringValue().size();
        // The one remaining character is displayed as one bullet, while StringValue still gives
        // the real text.
        EXPECT_EQ(password.DisplayedText(), "\xE2\x80\xA2");
        Keys({"Return"});
        return std::nullopt;
    };
    CStringW typed;
    EXPECT_TRUE(PasswordRequestController::doModalWithParent(nullptr, 0, nullptr, typed));
    EXPECT_EQ(typed, CStringW(u"c"));
}

TEST_F(PromptGtkTest, NewMasterPasswordOptionsAreSetFromTheKeyboardAndAFailedOkFocusesTheBlamedField)
{
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        Until([&] { return realiser().PaintCount(w) > 0; });
        Button& reMaster = ButtonOf(w, "reMaster");
        Button& reOther = ButtonOf(w, "reOther");
        Button& protect = ButtonOf(w, "protect");
        EXPECT_EQ(reMaster.State(), kOnState);
        Type("Good-pass-1");
        Keys({"Tab"});
        Type("Other-pass-2");
        // Each option in turn: Space sets the second and third, leaves the first off.
        Keys({"Tab", "space", "Tab", "space", "Tab", "space"});
        // The first option began on and has to end off, with the other two on. The keys arrive
        // through the X server, so the states are waited for, not read at once.
        EXPECT_TRUE(Until([&] {
            return reMaster.State() == kOffState && reOther.State() == kOnState && protect.State() == kOnState;
        }));
        // The next keys depend on this place: from protect, Tab goes to cancel and then to ok, so
        // two Tabs and Space press OK.
        EXPECT_EQ(w.FirstResponder(), &protect);
        // Tab to OK and press it: the passwords differ, and the repeat field has the keyboard again.
        Keys({"Tab", "Tab", "space"});
        TextField& repeat = Field(w, "repeat");
        EXPECT_TRUE(Until([&] { return !FindView(*w.ContentView(), "error")->IsHidden(); }));
        // Being first responder is not enough: the field must also be in editing for the next
        // typing to reach its text.
        EXPECT_TRUE(Until([&] { return w.FirstResponder() == &repeat && repeat.IsEditing(); }));
        Type("Good-pass-1");
        EXPECT_TRUE(Until([&] { return repeat.StringValue() == "Good-pass-1"; })) << "the typing replaced the old text";
        // Both fields now match, yet Escape must still cancel and leave the caller's string alone.
        Keys({"Escape"});
        return std::nullopt;
    };
    CStringW typed = u"untouched";
    EXPECT_FALSE(PasswordRequestController::doModalWithParent(nullptr, 2, nullptr, typed));
    EXPECT_EQ(typed, CStringW(u"untouched"));
}

} // namespace
