// Dragging a login's text out of the editor to another program: the X
// pointer (xdotool) presses on the login's name in the editor's title,
// moves with the button held onto a small GTK window of a python3 program
// and lets go there. That program takes the drop as text under the target
// it asks for and reports what it received.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoginWindowFixture.h"
#include "SafenoteViewPane.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "ui/DragSession.h"
#include "zot-utf.h"
#include "zot-ui-text.h"

namespace {

using namespace kvtest::editor;

class PasscardDragGtkTest : public LoginWindowTest
{
protected:
    void SetUp() override
    {
        LoginWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        MakeLogin(u"Alpha-pass-1", u"Door code 4411");
    }

    /** The window on the login, its passwords shown as stars or as text. */
    void ShowLogin(bool stars, bool editValues = false)
    {
        CEditor& editor = Open();
        editor.SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, stars);
        editor.SetFlag(CQvPasscardViewPane::ID_EditValues, editValues);
        editor.SetFlag(CQvPasscardViewPane::ID_Details, false);
        editor.ShowItem(Item(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100)));
        ASSERT_EQ(editor.GetRightPane(), &Logins());
        Settle();
    }
    /** The other program's findings, each a JSON line, read while the loop turns. */
    struct DropTarget
    {
        platform::ChildProcess child;
        std::string out;
        std::vector<std::string> Lines()
        {
            char buf[4096];
            ssize_t n;
            while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
                out.append(buf, std::size_t(n));
            std::vector<std::string> lines;
            std::size_t start = 0;
            for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back(out.substr(start, end - start));
            return lines;
        }
        bool Said(const std::string& what)
        {
            for (const std::string& line : Lines())
                if (line.find(what) != std::string::npos)
                    return true;
            return false;
        }
    };
    /** Starts the drop target beside the window, taking drops under target; waits until it shows. */
    void StartDropTarget(DropTarget& t, const std::string& target)
    {
        const WinInfo editor = XWinInfo(Xid(Win()));
        m_target = {editor.x + editor.width + 40, editor.y + 40, 160, 120};
        if (m_target.x + m_target.width > 1270)
            m_target.x = 1270 - m_target.width;
        platform::SpawnOptions options;
        options.argv = {m_python,
                        kvtest::SourceDir() + "/tests/support/drop_target.py",
                        std::to_string(m_target.x),
                        std::to_string(m_target.y),
                        std::to_string(m_target.width),
                        std::to_string(m_target.height),
                        target,
                        "60"};
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        ASSERT_TRUE(platform::Spawn(options, t.child, error)) << error;
        fcntl(t.child.StdoutFd(), F_SETFL, fcntl(t.child.StdoutFd(), F_GETFL) | O_NONBLOCK);
        ASSERT_TRUE(RunUntil("the drop target's window on the screen", [&] { return t.Said("\"ready\""); }))
            << t.out;
    }
    /** Presses on an element of the window, moves with the button held onto the drop target, lets go there. */
    void DragOntoTarget(const View& from)
    {
        const Rect r = from.ConvertRectToView(from.Bounds(), nullptr);
        const std::vector<std::string> start = XPoint(Win(), {r.MinX() + 12, r.MidY()});
        Xdotool({"mousemove", "--sync", start[0], start[1]});
        Xdotool({"mousedown", "1"});
        RunFor(std::chrono::milliseconds(100));
        const int x0 = std::stoi(start[0]), y0 = std::stoi(start[1]);
        const int x1 = m_target.x + m_target.width / 2, y1 = m_target.y + m_target.height / 2;
        for (int step = 1; step <= 12; ++step) {
            Xdotool({"mousemove", std::to_string(x0 + (x1 - x0) * step / 12), std::to_string(y0 + (y1 - y0) * step / 12)});
            RunFor(std::chrono::milliseconds(60));
        }
        RunFor(std::chrono::milliseconds(200));
        Xdotool({"mouseup", "1"});
    }

    /** The label of the editor's title that shows the item's name. */
    View* TitleName(const std::string& name = "site")
    {
        std::vector<View*> views{Win().ContentView()};
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (auto* label = dynamic_cast<ZotTextField*>(views[i]))
                if (!label->IsEditable() && label->StringValue() == name && !label->IsHiddenOrHasHiddenAncestor())
                    return label;
            for (const auto& sub : views[i]->Subviews())
                views.push_back(sub.get());
        }
        return nullptr;
    }

    std::string m_python;
    struct
    {
        int x, y, width, height;
    } m_target{};
};

TEST_F(PasscardDragGtkTest, TheLoginsNameDraggedOntoAnotherProgramGivesItTheLoginsTextUnderEitherTextTarget)
{
    ShowLogin(true);
    const std::string expected = Utf8Of(Logins().DNDHandler().GetDNDText());
    ASSERT_NE(expected.find("ann"), std::string::npos) << expected;
    for (const char* target : {"text/plain;charset=utf-8", "UTF8_STRING"}) {
        SCOPED_TRACE(target);
        DropTarget t;
        StartDropTarget(t, target);
        if (HasFatalFailure())
            return;
        View* title = TitleName();
        ASSERT_NE(title, nullptr) << "no title label shows the login's name";
        DragOntoTarget(*title);
        ASSERT_TRUE(RunUntil("the text dropped on the other program", [&] { return t.Said("\"text\""); })) << t.out;
        // The finding is one JSON line: the offered targets, the one asked for, and the text.
        EXPECT_NE(t.out.find("\"text/plain;charset=utf-8\""), std::string::npos) << t.out;
        EXPECT_NE(t.out.find("\"UTF8_STRING\""), std::string::npos) << t.out;
        EXPECT_NE(t.out.find("\"target\": \"" + std::string(target) + "\""), std::string::npos) << t.out;
        std::string escaped;
        for (char c : expected)
            escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
        EXPECT_NE(t.out.find("\"text\": \"" + escaped + "\""), std::string::npos) << t.out;
        EXPECT_TRUE(RunUntil("the drag over", [] { return !platform::ui::GetDragRealisation()->IsDragging(); }));
    }
}

// A drag that starts in a field's text offers what the field has selected
// (a click selects the whole value; keys select a part of it), or the
// login's text when nothing is selected, never a password shown as stars;
// with the policy that guards passwords, the login's text leaves out a
// password that is not shown.
TEST_F(PasscardDragGtkTest, ADragFromAFieldsTextGivesTheOtherProgramItsSelectionAndNoHiddenPassword)
{
    struct Case
    {
        const char* what;
        bool policy;
        bool stars;
        bool editValues;
        const char16_t* row; // the field whose text the press lands on; null: the login's name in the title
        std::vector<std::string> keys; // typed after a first click on the field, before the press that drags
        const char* target;
        const char* exact; // the text dropped, when it is known whole
        const char* contains;
        const char* absent;
        bool dropped;
    };
    const Case cases[] = {
        {"the user name, focused on opening with nothing selected: the login's text", false, true, false,
         u"User ID$", {}, "text/plain;charset=utf-8", nullptr, "Note : Door code 4411", nullptr, true},
        {"a part of the user name selected with keys", false, true, true, u"User ID$", {"End", "shift+Left", "shift+Left"},
         "UTF8_STRING", "nn", nullptr, nullptr, true},
        {"a password shown as text", false, false, false, u"Password$", {}, "UTF8_STRING", "Secret-word-7", nullptr,
         nullptr, true},
        {"the note, all of it selected", false, true, false, u"Note$", {"ctrl+a"}, "text/plain;charset=utf-8",
         "Door code 4411", nullptr, nullptr, true},
        {"a password shown as stars", false, true, false, u"Password$", {}, "UTF8_STRING", nullptr, nullptr, nullptr,
         false},
        {"a password shown as stars, under the policy", true, true, false, u"Password$", {}, "UTF8_STRING", nullptr,
         nullptr, nullptr, false},
        {"the login's name, its password hidden, under the policy", true, true, false, nullptr, {},
         "text/plain;charset=utf-8", nullptr, "ann", "Secret-word-7", true},
        {"the login's name, its password shown, under the policy", true, false, false, nullptr, {}, "UTF8_STRING",
         nullptr, "Secret-word-7", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPolicies(c.policy ? "\"EditorPwdFieldsRequireMP\": 1" : "");
        ASSERT_EQ(g_Settings.GetEditorPwdFieldsRequireMP(), c.policy);
        ShowLogin(c.stars, c.editValues);
        if (HasFatalFailure())
            return;
        View* from = c.row ? ViewOf(Row(c.row).m_pEdit) : TitleName();
        ASSERT_NE(from, nullptr);
        if (!c.keys.empty()) {
            const Rect r = from->ConvertRectToView(from->Bounds(), nullptr);
            const std::vector<std::string> at = XPoint(Win(), {r.MinX() + 12, r.MidY()});
            Xdotool({"mousemove", "--sync", at[0], at[1]});
            Xdotool({"click", "1"});
            Keys(c.keys);
            Settle();
        }
        DropTarget t;
        StartDropTarget(t, c.target);
        if (HasFatalFailure())
            return;
        const int drags = platform::ui::DragCount();
        DragOntoTarget(*from);
        if (!c.dropped) {
            // Nothing begins, so nothing can be waited for: the release is given time to arrive.
            RunFor(std::chrono::milliseconds(500));
            EXPECT_EQ(platform::ui::DragCount(), drags);
            EXPECT_FALSE(t.Said("\"text\"")) << t.out;
        } else {
            ASSERT_TRUE(RunUntil("the text dropped on the other program", [&] { return t.Said("\"text\""); }))
                << t.out;
            EXPECT_NE(t.out.find("\"target\": \"" + std::string(c.target) + "\""), std::string::npos) << t.out;
            if (c.exact)
                EXPECT_NE(t.out.find("\"text\": \"" + std::string(c.exact) + "\"}"), std::string::npos) << t.out;
            if (c.contains)
                EXPECT_NE(t.out.find(c.contains), std::string::npos) << t.out;
            if (c.absent)
                EXPECT_EQ(t.out.find(c.absent), std::string::npos) << t.out;
            EXPECT_TRUE(RunUntil("the drag over", [] { return !platform::ui::GetDragRealisation()->IsDragging(); }));
        }
        m_editor->GetWindow()->Close();
        m_editor.reset();
    }
}

// A safenote's text: a drag in it offers the part selected there, a drag
// of its title the whole text.
TEST_F(PasscardDragGtkTest, TheSafenotesSelectedTextAndItsTitleDragAsText)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100),
                                             g_Settings.GetRootUserDataDir(), u"Gate code 7788", CStringW(), err))
        << Utf8Of(err);
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    CEditor& editor = Open();
    editor.ShowItem(Item(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100)));
    auto& pane = *static_cast<CQvSafenoteViewPane*>(editor.SafenoteEditor());
    ASSERT_EQ(editor.GetRightPane(), &pane);
    Settle();
    View* text = ViewOf(pane.TextEdit());
    const Rect r = text->ConvertRectToView(text->Bounds(), nullptr);
    const std::vector<std::string> at = XPoint(Win(), {r.MinX() + 12, r.MidY()});
    Xdotool({"mousemove", "--sync", at[0], at[1]});
    Xdotool({"click", "1"});
    Keys({"ctrl+Home", "shift+Right", "shift+Right", "shift+Right", "shift+Right"});
    Settle();
    const struct
    {
        const char* what;
        View* from;
        const char* expected;
    } cases[] = {{"the text, four characters selected", text, "Gate"},
                 {"the title", TitleName("memo"), "Gate code 7788"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.from, nullptr);
        DropTarget t;
        StartDropTarget(t, "UTF8_STRING");
        if (HasFatalFailure())
            return;
        DragOntoTarget(*c.from);
        ASSERT_TRUE(RunUntil("the text dropped on the other program", [&] { return t.Said("\"text\""); })) << t.out;
        EXPECT_NE(t.out.find("\"text\": \"" + std::string(c.expected) + "\"}"), std::string::npos) << t.out;
        EXPECT_TRUE(RunUntil("the drag over", [] { return !platform::ui::GetDragRealisation()->IsDragging(); }));
    }
}

} // namespace
