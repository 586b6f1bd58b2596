// The end-user agreement window on the X server: the agreement text drawn
// inside its text view from the top, the heading above it and the buttons
// below, the text holding the keyboard when the window opens, Tab walking
// the text and both buttons, the text and the buttons named for assistive
// technology with the titles they were given, and Return and Escape typed with xdotool
// accepting and declining. The choice lands in the defaults file of a home
// of the test's own.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "GtkFixture.h"
#include "LicenseAgreement.h"
#include "MacUserDefaults.h"
#include "QvAgentInstall.h"
#include "QvStringTable.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"
#include "zot-utf.h"

namespace kvlicensegtk {

using kvtest::FindView;
using namespace platform::ui;
using namespace std::chrono_literals;

class LicenseAgreementGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        char pattern[] = "/tmp/kv-license-gtk-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_env.Set("HOME", m_root.c_str());
        m_env.Set("XDG_CONFIG_HOME", (m_root + "/config").c_str());
        // A window the keyboard could not end is closed, which declines.
        m_watchdog = app().Loop().AddTimer(
            60s,
            [this] {
                if (Window* w = Agreement())
                    w->PerformClose();
            },
            60s, {platform::kDefaultMode, kModalPanelRunLoopMode});
    }
    void TearDown() override
    {
        app().Loop().CancelTimer(m_watchdog);
        if (m_check != 0)
            app().Loop().CancelTimer(m_check);
        GtkTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    Window* Agreement()
    {
        for (Window* w : app().Windows())
            if (w->Title() == m_title && w->IsVisible())
                return w;
        return nullptr;
    }
    /** Runs body once, inside the window's modal run, as soon as the window is painted. */
    void OnceShown(std::function<void(Window&)> body)
    {
        m_body = std::move(body);
        m_check = app().Loop().AddTimer(
            50ms,
            [this] {
                Window* w = Agreement();
                if (w == nullptr || realiser().PaintCount(*w) == 0 || !m_body)
                    return;
                app().Loop().CancelTimer(m_check);
                m_check = 0;
                auto body = std::move(m_body);
                m_body = nullptr;
                realiser().Sync();
                body(*w);
            },
            50ms, {platform::kDefaultMode, kModalPanelRunLoopMode});
    }
    View* Focused(Window& w) { return dynamic_cast<View*>(w.FirstResponder()); }
    std::string AccessibleName(const View& v)
    {
        GtkWidget* widget = platform::ui::gtk::ControlWidget(realiser(), v);
        if (widget == nullptr)
            return "(no widget)";
        const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
        return name ? name : "";
    }
    bool Agreed()
    {
        CMacUserDefaults defaults(kQvMainDefaultsId);
        ZotTermErr err;
        CStringW errText;
        defaults.Load(err, errText);
        return defaults.GetBool(u"LicenseAgreed", false);
    }
    bool Ensure(const std::string& file)
    {
        return LicenseAgreement::ensureLicenseAgreed(QvUtf8ToUnicode(file.c_str()), kLicenseEncodingUtf8,
                                                     QvUtf8ToUnicode(m_title.c_str()), u"I Accept", u"I Decline");
    }

    std::string m_root;
    std::string m_title = "Terms of Kelvanor";
    kvtest::ScopedEnv m_env;
    platform::TimerId m_watchdog = 0;
    platform::TimerId m_check = 0;
    std::function<void(Window&)> m_body;
};

TEST_F(LicenseAgreementGtkTest, ShowsTheTextInItsViewFocusedWalksEveryControlAndReturnAccepts)
{
    std::string focusedFirst;
    std::vector<std::string> walked;
    std::map<std::string, std::string> names;
    OnceShown([&](Window& w) {
        focusedFirst = Focused(w) ? Focused(w)->Identifier() : "";
        const kvtest::Screenshot shot = TakeScreenshot(w, "license-window");
        EXPECT_EQ(shot.width, int(w.ContentRect().Width()));
        EXPECT_EQ(shot.height, int(w.ContentRect().Height()));
        // Rows of the picture from the top, for a view's rectangle in the window.
        auto rect = [&](const char* id) {
            View* v = FindView(*w.ContentView(), id);
            EXPECT_NE(v, nullptr) << id;
            return v ? v->ConvertRectToView(v->Bounds(), nullptr) : Rect();
        };
        auto dark = [&](const Rect& r, double fromTop, double toTop) {
            return shot.CountDark(int(r.MinX()) + 4, shot.height - int(r.MaxY()) + int(fromTop), int(r.MaxX()) - 20,
                                  shot.height - int(r.MaxY()) + int(toTop));
        };
        const Rect text = rect("textScroll");
        // The agreement's first lines are at the top of its view, and it fills the view down to the bottom.
        EXPECT_GT(dark(text, 2, 24), 40u) << "the title line is drawn at the top of the text";
        EXPECT_GT(dark(text, text.Height() / 2, text.Height() - 4), 200u) << "the text runs down the view";
        EXPECT_GT(dark(rect("heading"), 0, 20), 40u) << "the heading is drawn above the text";
        // Between the heading and the text's frame the ground stays clear.
        const Rect heading = rect("heading");
        EXPECT_LT(shot.CountDark(int(heading.MinX()), shot.height - int(heading.MinY()) + 1, int(heading.MaxX()),
                                 shot.height - int(text.MaxY()) - 2),
                  5u);
        for (const char* id : {"accept", "decline"}) {
            SCOPED_TRACE(id);
            const Rect b = rect(id);
            // The default button is drawn in the accent colour with a light title: count what is not ground.
            EXPECT_GT(shot.CountUnlike(shot.At(2, 2), int(b.MinX()), shot.height - int(b.MaxY()), int(b.MaxX()),
                                       shot.height - int(b.MinY()), 40),
                      200u)
                << "the button is drawn";
            names[id] = AccessibleName(*FindView(*w.ContentView(), id));
        }
        // The text itself is the scrolled window's child.
        if (GtkWidget* scroller = platform::ui::gtk::ControlWidget(realiser(), *FindView(*w.ContentView(), "text"));
            scroller != nullptr && GTK_IS_BIN(scroller) && gtk_bin_get_child(GTK_BIN(scroller)) != nullptr) {
            const char* name = atk_object_get_name(gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(scroller))));
            names["text"] = name ? name : "";
        }
        for (int i = 0; i < 3; ++i) {
            View* before = Focused(w);
            Xdotool({"key", "Tab"});
            RunUntil([&] { return Focused(w) != before; }, 10s, kModalPanelRunLoopMode);
            walked.push_back(Focused(w) ? Focused(w)->Identifier() : "");
        }
        // Back in the text, Return is the default button's.
        Xdotool({"key", "Return"});
    });
    EXPECT_TRUE(Ensure(KV_SOURCE_DIR "/data/resources/License-en.txt"));
    EXPECT_EQ(focusedFirst, "text");
    EXPECT_EQ(walked, (std::vector<std::string>{"decline", "accept", "text"}));
    EXPECT_EQ(names["accept"], "I Accept");
    EXPECT_EQ(names["decline"], "I Decline");
    EXPECT_EQ(names["text"], "Terms of Kelvanor") << "the text is named as the window";
    EXPECT_TRUE(Agreed());
    EXPECT_EQ(Agreement(), nullptr) << "the window goes once answered";
}

TEST_F(LicenseAgreementGtkTest, EscapeDeclinesAndAFileThatCannotBeReadLeavesTheWindowsOwnTexts)
{
    m_title = "Licence Agreement";
    std::string accept;
    OnceShown([&](Window& w) {
        TakeScreenshot(w, "license-window-without-text");
        accept = dynamic_cast<Button&>(*FindView(*w.ContentView(), "accept")).Title();
        Xdotool({"key", "Escape"});
    });
    EXPECT_FALSE(Ensure(m_root + "/no-such-agreement.txt"));
    EXPECT_EQ(accept, "Accept");
    EXPECT_FALSE(Agreed());
}

} // namespace kvlicensegtk
