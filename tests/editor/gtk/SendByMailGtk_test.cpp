// The send-by-mail sheet on the X server, over a main window: drawn where
// its controls are, the password field holding the keyboard, passwords
// typed with xdotool, Tab walking every control, each control named for
// assistive technology, Return sending and Escape cancelling. The mail goes
// to a recording xdg-email first on PATH.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "EditorSendMail.h"
#include "FFSettings.h"
#include "GtkFixture.h"
#include "QVSettings.h"
#include "QvFileNameList.h"
#include "QvSharedData.h"
#include "QvStringTable.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedWindows.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"
#include "zot-path.h"
#include "zot-utf.h"

namespace {

using kvtest::FindView;

using namespace platform::ui;

// Bridges the fixture's UTF-8 std::string paths to the wide strings that the settings and passcard
// calls take.
CStringW Wide(const std::string& s)
{
    return QvUtf8ToUnicode(CStringA(s.c_str()));
}

// Gives the sheet a private world: a temporary root with one stored passcard, a fake mail program
// and a hook that is handed the sheet's window. A test puts its actions into m_hook->fn and then
// calls DoModalSendFiles, which runs them while the sheet is up and returns once it has ended.
// Modal and Focused serve inside the hook; Received reads afterwards what the fake program was
// given.
class SendByMailGtkTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        QvInitStringTable();
        char pattern[] = "/tmp/kv-sendmail-XXXXXX";
        // mkdtemp writes the final name into pattern, which is why it is a writable array and
        // m_root is set only afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/data");
        std::filesystem::create_directories(m_root + "/bin");
        m_env.Set("XDG_DATA_HOME", m_root.c_str());
        m_env.Set("XDG_CONFIG_HOME", m_root.c_str());
        // The recorder before the machine's own xdg-email; xdotool stays reachable.
        const char* path = std::getenv("PATH");
        m_env.Set("PATH", (m_root + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str());
        // The script reads this variable to find its output file, so the path here and the one in
        // Received must stay the same.
        m_env.Set("KV_MAIL_OUT", (m_root + "/args").c_str());
        {
            // The inner block closes the stream, so the script is complete on disk before it is
            // made executable and run.
            std::ofstream script(m_root + "/bin/xdg-email");
            // Each argument is followed by a NUL, which no argument can contain, so spaces and
            // line breaks in a subject or path cannot blur where one ends.
            script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$KV_MAIL_OUT\"\n";
        }
        ::chmod((m_root + "/bin/xdg-email").c_str(), 0700);
        CStringW err;
        // The data directory is set before the passcard is stored and the settings are refreshed,
        // so both work under the temporary root.
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(Wide(m_root + "/data"), err));
        CPasscard login;
        login.m_sMatchURL = u"https://www.bank.example.com/";
        login.m_sGotoURL = login.m_sMatchURL;
        login.AddField(u"user", u"alice", QvFieldText, 0);
        login.AddField(u"pin", u"1234", QvFieldPassword, 0);
        ASSERT_TRUE(login.StorePasscard(Wide(m_root + "/data/Bank.qvp"), 0, err));
        // Comes after StorePasscard, so the refresh runs with Bank.qvp already in the directory.
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
        app().SetScript(m_hook);
        // A sheet the keyboard could not end is cancelled, so the test goes on.
        m_watchdog = app().Loop().PostDelayed(
            [] {
                if (App().ModalWindow() != nullptr)
                    App().AbortModal();
            },
            std::chrono::seconds(90), CommonModes());
    }
    void TearDown() override
    {
        // The watchdog goes first so it cannot abort a modal window of a later test. The directory
        // is removed last, after the calls that may still use files in it.
        app().Loop().CancelTimer(m_watchdog);
        app().SetScript(nullptr);
        QvRemoveMailFoldersOfProcess();
        g_Settings.Logoff(1, 1);
        GtkTest::TearDown();
        std::filesystem::remove_all(m_root);
    }
    // Waits in the modal panel mode, the one in force while a sheet is up. It gives up after 20 s
    // and returns whether the condition came true.
    bool Modal(const std::function<bool()>& pred)
    {
        return RunUntil(pred, std::chrono::seconds(20), kModalPanelRunLoopMode);
    }
    // Gives the view the user would call focused, or null if the first responder is no view.
    View* Focused(Window& w)
    {
        Responder* r = w.FirstResponder();
        // A field being edited holds the keyboard through the window's field editor.
        if (auto* editor = dynamic_cast<FieldEditor*>(r))
            r = editor->Client();
        return dynamic_cast<View*>(r);
    }
    // Makes a new list on every call; the test asks for one per sheet and does not reuse the
    // first.
    int ListFile()
    {
        ZOT::CZotList<CStringW> paths;
        paths.AddTail(Wide(m_root + "/data/Bank.qvp"));
        return QvCreateFileNameListFile(paths);
    }
    // Splits at the NULs: "to", NUL, "a b", NUL gives {"to", "a b"}. An empty argument stays as an
    // empty string, bytes after the last NUL are dropped, and a missing file gives an empty list.
    std::vector<std::string> Received()
    {
        std::vector<std::string> args;
        std::ifstream in(m_root + "/args", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t start = 0;
        for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
            args.push_back(bytes.substr(start, nul - start));
        return args;
    }
    // Keeps two failures apart: "(no widget)" when the control has no GTK widget, and an empty
    // string when the widget has no name.
    std::string AccessibleName(const View& v)
    {
        GtkWidget* widget = platform::ui::gtk::ControlWidget(realiser(), v);
        if (widget == nullptr)
            return "(no widget)";
        const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
        return name ? name : "";
    }

    std::string m_root;
    kvtest::ScopedEnv m_env;
    std::shared_ptr<kvtest::WindowHook> m_hook = std::make_shared<kvtest::WindowHook>();
    platform::TimerId m_watchdog = 0;
};

TEST_F(SendByMailGtkTest, TheSheetIsDrawnTypedIntoAndSends)
{
    Window main(Rect(120, 120, 640, 420), kWindowTitled);
    main.SetTitle("Kelvanor");
    ShowAndWait(main);
    // The hook expects this window as the sheet's parent, so it must be set before
    // DoModalSendFiles.
    app().SetMainWindow(&main);

    std::vector<std::string> walked;
    std::map<std::string, std::string> names;
    // Runs inside DoModalSendFiles, while the sheet is open. What it gathers in walked and names
    // is compared only after that call has returned.
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        EXPECT_EQ(w.SheetParent(), &main) << "a sheet on the main window";
        Modal([&] { return realiser().PaintCount(w) > 0; });
        realiser().Sync();
        const char* const ids[] = {"header", "unencrypted", "labelPassword", "password", "labelConfirm", "confirm",
                                   "cancel", "send"};
        // Counts the pixels in a control's frame that differ from the sheet's ground, sampled at
        // (2, 2). The frame is flipped into image rows: on a sheet 300 high, a control from 20 to
        // 50 covers rows 250 to 280.
        auto inkAt = [&](const kvtest::Screenshot& shot, View* v) {
            const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
            const int x0 = int(r.MinX()), x1 = int(r.MaxX());
            const int y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
            return shot.CountUnlike(shot.At(2, 2), x0, y0, x1, y1, 40);
        };
        kvtest::Screenshot shot = TakeScreenshot(w, "send-by-mail-sheet");
        // On a loaded machine an entry's frame may still be fading in as the
        // keyboard's focus arrives: look again, for a while, until all are drawn.
        for (int look = 0; look < 40; ++look) {
            bool drawn = true;
            // A missing view does not count as undrawn here, or it would use up all 40 looks; the
            // loop further down reports it.
            for (const char* id : ids)
                if (View* v = FindView(*w.ContentView(), id); v != nullptr && inkAt(shot, v) <= 20u)
                    drawn = false;
            if (drawn)
                break;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            // Pauses for 50 ms with the loop still running. A plain sleep would also stop the
            // painting that is being waited for.
            Modal([&] { return std::chrono::steady_clock::now() >= until; });
            shot = TakeScreenshot(w, "send-by-mail-sheet");
        }
        // The flip from view to image rows holds only if the shot covers exactly the content area.
        EXPECT_EQ(shot.width, int(w.ContentRect().Width()));
        EXPECT_EQ(shot.height, int(w.ContentRect().Height()));
        const std::uint32_t ground = shot.At(2, 2);
        for (const char* id : ids) {
            SCOPED_TRACE(id);
            View* v = FindView(*w.ContentView(), id);
            if (v == nullptr) {
                // Records the failure and carries on, so one missing control does not hide the
                // state of the others.
                ADD_FAILURE() << "no view";
                continue;
            }
            EXPECT_GT(inkAt(shot, v), 20u) << "nothing drawn where the control is";
            if (auto* c = dynamic_cast<Control*>(v))
                names[id] = AccessibleName(*c);
        }
        // The gap between the confirmation and the buttons holds nothing.
        EXPECT_LT(shot.CountUnlike(ground, 20, shot.height - 80, 420, shot.height - 52, 40), 10u);

        auto& password = dynamic_cast<TextField&>(*FindView(*w.ContentView(), "password"));
        auto& confirm = dynamic_cast<TextField&>(*FindView(*w.ContentView(), "confirm"));
        auto& send = dynamic_cast<Button&>(*FindView(*w.ContentView(), "send"));
        EXPECT_EQ(Focused(w), &password) << "the password field holds the keyboard when the sheet opens";
        // Send starts disabled and becomes available only after the second field matches the
        // first.
        EXPECT_FALSE(send.IsEnabled());

        Xdotool({"type", "--delay", "20", "pw one"});
        // The keys arrive through the X server and are handled by the loop, so the text is waited
        // for and not read at once.
        EXPECT_TRUE(Modal([&] { return password.StringValue() == "pw one"; })) << password.StringValue();
        Xdotool({"key", "Tab"});
        EXPECT_TRUE(Modal([&] { return Focused(w) == &confirm; }));
        Xdotool({"type", "--delay", "20", "pw one"});
        EXPECT_TRUE(Modal([&] { return send.IsEnabled(); })) << "equal passwords enable Send";

        // Starting from the confirmation field, four Tabs reach cancel, send, unencrypted and
        // password, which leaves the focus back in the first field.
        for (int i = 0; i < 4; ++i) {
            View* before = Focused(w);
            Xdotool({"key", "Tab"});
            // Waits for the focus to leave the previous control; otherwise the same control could
            // be noted twice and the next Tab sent too early.
            Modal([&] { return Focused(w) != before; });
            walked.push_back(Focused(w) ? Focused(w)->Identifier() : "");
        }
        // Pressed while a password field has the focus, so it shows that Return sends without Send
        // being focused.
        Xdotool({"key", "Return"});
        // No result is handed back, which leaves it to the key press to end the sheet.
        return std::nullopt;
    };
    EditorSendMail::DoModalSendFiles(nullptr, ListFile());

    EXPECT_EQ(walked, (std::vector<std::string>{"cancel", "send", "unencrypted", "password"}));
    EXPECT_EQ(names["password"], "Password:");
    EXPECT_EQ(names["confirm"], "Confirm password:");
    EXPECT_EQ(names["unencrypted"], "Send files unencrypted");
    EXPECT_EQ(names["send"], "Send");
    EXPECT_EQ(names["cancel"], "Cancel");
    EXPECT_EQ(main.AttachedSheet(), nullptr);

    const std::vector<std::string> args = Received();
    // Must be an assertion, because the subject at index 2 and the attachment's path at index 6
    // are read below.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[2], "Kelvanor file 'Bank.qvp' is attached");
    CPasscard copy;
    CStringW err;
    // Opens the attached copy with the password typed into the sheet, while the file still exists:
    // TearDown removes the mail folders.
    ASSERT_TRUE(copy.Load(Wide(args[6]), 1, 0, u"pw one", CStringW(), CStringW(), err));
    EXPECT_TRUE(copy.m_bDecryptedOK);

    // Escape cancels: no mail.
    std::filesystem::remove(m_root + "/args");
    m_hook->fn = [&](Window& w) -> std::optional<long> {
        // Escape is sent only after the sheet has been painted, so that it is there to receive the
        // key.
        Modal([&] { return realiser().PaintCount(w) > 0; });
        Xdotool({"key", "Escape"});
        return std::nullopt;
    };
    EditorSendMail::DoModalSendFiles(nullptr, ListFile());
    EXPECT_FALSE(std::filesystem::exists(m_root + "/args"));
    // main is a local window, so the application must let go of it before it is destroyed at the
    // end of the test.
    app().SetMainWindow(nullptr);
}

} // namespace
