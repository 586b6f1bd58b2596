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

#include "EditorWindowFixture.h"
#include "MacResources.h"
#include "PasscardViewPane.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "ui/DragSession.h"
#include "zot-path.h"
#include "zot-utf.h"
#include "zot-ui-image.h"
#include "zot-ui-text.h"

namespace {

using namespace kvtest::editor;

class PasscardDragGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        CEditor::SetDocumentPaneMaker({});
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(folder);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        CStringW err;
        g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"site", QVTYPE_PASSCARD, 0x100),
                                                 g_Settings.GetRootUserDataDir(), u"https://example.org/login", u"ann",
                                                 u"Secret-word-7", CStringW(), false, false, u"Alpha-pass-1", err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    void TearDown() override
    {
        g_pSharedData->SetMasterPassword(CStringW());
        EditorWindowTest::TearDown();
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(nullptr);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(CStringW());
        MacSetResourcesFolder(CStringW());
    }

    CQvPasscardViewPane& Logins() { return *static_cast<CQvPasscardViewPane*>(m_editor->LoginEditor()); }
    CQvPasscardViewPane::CPasscardFieldInfo& Row(const char16_t* name)
    {
        return *Logins().FindPasscardFieldInfo(MakeFieldId(name, 0));
    }
    /** The window on the login, its passwords shown as stars or as text. */
    void ShowLogin(bool stars)
    {
        CEditor& editor = Open();
        editor.SetFlag(CQvPasscardViewPane::ID_PasswordsAsStars, stars);
        editor.SetFlag(CQvPasscardViewPane::ID_EditValues, false);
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

    /** The label of the editor's title that shows the login's name. */
    View* TitleName()
    {
        std::vector<View*> views{Win().ContentView()};
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (auto* label = dynamic_cast<ZotTextField*>(views[i]))
                if (!label->IsEditable() && label->StringValue() == "site" && !label->IsHiddenOrHasHiddenAncestor())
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

} // namespace
