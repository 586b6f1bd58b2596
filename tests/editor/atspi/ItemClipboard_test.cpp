// Items through the X clipboard, as a user moves them: a row picked with
// the pointer, then Edit > Copy or Cut chosen through AT-SPI as a screen
// reader does, or Copy from the navigator's Actions menu. What the
// clipboard holds is read by another program (xclip); Edit > Paste on a
// folder copies the items there after Copy and moves them after Cut, and
// takes in the item files another program put there as a URI list; the
// category row's context menu pastes them into the top level. Paste is
// offered only while the clipboard holds item files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "MacEditorNavigator.h"
#include "QvSharedData.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Pasteboard.h"

namespace {

using namespace kvtest::editor;

class ItemClipboardTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        ::mkdir((DataDir() + "/Work").c_str(), 0700);
        ::mkdir((DataDir() + "/Zoo").c_str(), 0700);
        // Imports rewrite each item under the session's master password.
        g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
        MakeLogin(u"site");
        MakeLogin(u"Zoo/tiger");
    }
    void TearDown() override
    {
        g_pSharedData->SetMasterPassword(CStringW());
        EditorWindowTest::TearDown();
    }

    static std::string DataDir() { return Utf8Of(g_Settings.GetRootUserDataDir()); }
    static bool Exists(const std::string& path)
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0;
    }
    static CQvObjectName Login(const CStringW& path) { return CQvObjectName(path, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF); }
    void MakeLogin(const CStringW& path)
    {
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(Login(path), g_Settings.GetRootUserDataDir(), u"https://shop.example/",
                                                 u"ann", u"pw-1", CStringW(), false, false, CStringW(), err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    ZotOutlineView* Outline() { return Nav().TreeView()->OutlineView(); }
    std::string Selected()
    {
        const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
        return nodes.size() == 1 ? Utf8Of(Nav().DataProvider()->GetValueForItem(nodes[0])) : std::string();
    }
    long RowNamed(const std::string& name)
    {
        for (long row = 0; row < Outline()->NumberOfRows(); ++row) {
            void* item = TreeDataSource::object2itemId(Outline()->ItemAtRow(row));
            if (Utf8Of(Nav().DataProvider()->GetValueForItem(static_cast<CQvDataProviderItem*>(item))) == name)
                return row;
        }
        return -1;
    }
    /** Picks a row with the pointer, as a user does: the tree then holds the keyboard. */
    void ClickRow(const std::string& name)
    {
        const long row = RowNamed(name);
        ASSERT_GE(row, 0) << "no row shows " << name;
        const Rect r = Outline()->FrameOfCell(0, row);
        const std::vector<std::string> at =
            XPoint(Win(), Outline()->ConvertPointToView({r.MinX() + 30, r.MidY()}, nullptr));
        Xdotool({"mousemove", "--sync", at[0], at[1]});
        Xdotool({"click", "1"});
        ASSERT_TRUE(RunUntil("the row " + name + " selected, the tree holding the keyboard",
                             [&] { return Selected() == name && Win().FirstResponder() == Outline(); }))
            << Selected();
        Settle();
    }
    /** Shows the window over the data folder with the logins row open. */
    void OpenWindow()
    {
        Open();
        Settle();
        ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(Login(u"site")), false, -1, -1));
        Settle();
        ASSERT_TRUE(FocusAndWait(Win()));
    }

    /** The client's steps choosing a menu-bar path ("Edit > Copy") through the entries' actions. */
    static std::string MenuSteps(const std::vector<std::string>& path)
    {
        std::string steps;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i > 0)
                steps += R"({"do": "walk", "wait": 0.3, "until": {"name": ")" + path[i] + R"(", "state": "showing"}}, )";
            steps += R"({"do": "click", )" + std::string(i + 1 < path.size() ? R"("role": "menu", )" : "") +
                     R"("state": "showing", "name": ")" + path[i] + "\"}, ";
        }
        return steps;
    }
    /** Runs the client's steps over the window; every step must have worked. */
    std::vector<kvtest::AtspiFound> Run(std::string steps)
    {
        steps += R"({"do": "walk", "wait": 0.5})";
        const std::vector<kvtest::AtspiFound> report =
            kvtest::RunAtspiUser(m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); });
        for (const kvtest::AtspiFound& f : report)
            if (f.kind == "step") {
                EXPECT_EQ(f.states, "ok") << kvtest::DumpAtspiReport(report);
            }
        return report;
    }
    void Choose(const std::vector<std::string>& path) { Run(MenuSteps(path)); }
    /** Whether the Edit menu offers Paste, read through AT-SPI with the menu open. */
    bool PasteOffered()
    {
        const std::vector<kvtest::AtspiFound> report =
            Run(R"({"do": "click", "role": "menu", "name": "Edit"}, )"
                R"({"do": "walk", "wait": 0.3, "until": {"name": "Paste", "state": "showing"}}, )");
        Keys({"Escape", "Escape"});
        for (auto it = report.rbegin(); it != report.rend(); ++it)
            if (it->kind == "again" && it->name == "Paste" && it->Has("showing"))
                return it->Has("sensitive");
        ADD_FAILURE() << "no Paste entry showed in the Edit menu\n" << kvtest::DumpAtspiReport(report);
        return false;
    }
    /**
     * Opens an item menu of the navigator (open() starts it) and picks the
     * entry of that command with the pointer once the menu shows it.
     */
    void PickFromItemMenu(const std::function<void()>& open, int command)
    {
        bool picked = false;
        const platform::TimerId watch = app().Loop().AddTimer(
            std::chrono::milliseconds(20),
            [&] {
                if (picked || realiser().TrackedMenuXWindow() == 0 || !m_editor->ContextMenuDelegate())
                    return;
                const std::shared_ptr<Menu>& menu = m_editor->ContextMenuDelegate()->ControllingMenu();
                MenuItem* entry = menu ? menu->ItemWithTag(command) : nullptr;
                const std::optional<Rect> frame = entry ? realiser().TrackedMenuItemFrame(*entry) : std::nullopt;
                if (!frame)
                    return;
                picked = true;
                Xdotool({"mousemove", "--sync", std::to_string(int(frame->MidX())), std::to_string(int(frame->MidY())),
                         "click", "1"});
            },
            std::chrono::milliseconds(20), platform::ui::CommonModes());
        open();
        EXPECT_TRUE(RunUntil("the menu's entry " + std::to_string(command) + " picked and the menu closed",
                             [&] { return picked && realiser().TrackedMenuXWindow() == 0; }));
        app().Loop().CancelTimer(watch);
        Settle();
    }
    /** The clipboard as another program reads it under a target, once it offers target at all. */
    std::string Clipboard(const std::string& target)
    {
        std::optional<std::string> text;
        RunUntil("the clipboard to offer " + target, [&] { return (text = XclipProbe(target)).has_value(); });
        return text.value_or("");
    }

    std::string m_python;
};

// The long runs are suites of their own, which CTest runs side by side.
class ItemCutAndPasteTest : public ItemClipboardTest
{
};
class ItemPasteFromAnotherProgramTest : public ItemClipboardTest
{
};

TEST_F(ItemClipboardTest, EditCopyAndTheActionsMenusCopyPutTheItemFileOnTheClipboard)
{
    OpenWindow();
    const std::string uri = "file://" + DataDir() + "/site.qvp";
    struct Case
    {
        const char* control;
        std::function<void()> choose;
        bool keyboardElsewhere; // the item menus copy the row whatever holds the keyboard
    };
    const Case cases[] = {
        {"Edit > Copy", [&] { Choose({"Edit", "Copy"}); }, false},
        {"the row's context menu > Copy",
         [&] {
             PickFromItemMenu(
                 [&] {
                     const Rect r = Outline()->FrameOfCell(0, RowNamed("site"));
                     const std::vector<std::string> at =
                         XPoint(Win(), Outline()->ConvertPointToView({r.MinX() + 30, r.MidY()}, nullptr));
                     Xdotool({"mousemove", "--sync", at[0], at[1], "click", "3"});
                 },
                 35351);
         },
         true},
        {"Actions > Copy",
         [&] {
             PickFromItemMenu([&] { Run(R"({"do": "click", "role": "push button", "name": "Actions"}, )"); }, 35351);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        XclipIn("nothing of ours", "UTF8_STRING");
        ClickRow("site");
        if (c.keyboardElsewhere)
            ASSERT_TRUE(Win().MakeFirstResponder(nullptr));
        c.choose();
        EXPECT_EQ(Clipboard("text/uri-list"), uri + "\r\n");
        // File managers read their own form: the word copy, then the URIs.
        EXPECT_EQ(Clipboard("x-special/gnome-copied-files"), "copy\n" + uri);
        EXPECT_TRUE(Exists(DataDir() + "/site.qvp")) << "a copy leaves the item where it is";
    }
}

TEST_F(ItemCutAndPasteTest, PasteOnAFolderCopiesAfterCopyAndMovesItemsAndFoldersAfterCut)
{
    MakeLogin(u"plane");
    OpenWindow();
    ClickRow("site");
    Choose({"Edit", "Copy"});
    ClickRow("Work");
    EXPECT_TRUE(PasteOffered());
    ClickRow("Work");
    Choose({"Edit", "Paste"});
    EXPECT_TRUE(RunUntil("the copy in Work", [&] { return Exists(DataDir() + "/Work/site.qvp"); }));
    EXPECT_TRUE(Exists(DataDir() + "/site.qvp")) << "Paste after Copy moved the item";

    // Cut, then Paste on another folder: the item moves, and nothing is left to paste.
    ASSERT_TRUE(RunUntil("the tree refreshed", [&] { return Nav().PendingRefreshes() == 0; }));
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(Login(u"plane")), false, -1, -1));
    Settle();
    ClickRow("plane");
    Choose({"Edit", "Cut"});
    EXPECT_EQ(Clipboard("text/uri-list"), "file://" + DataDir() + "/plane.qvp\r\n");
    EXPECT_TRUE(Exists(DataDir() + "/plane.qvp")) << "Cut alone took the item away";
    ClickRow("Zoo");
    Choose({"Edit", "Paste"});
    EXPECT_TRUE(RunUntil("the item moved into Zoo", [&] {
        return Exists(DataDir() + "/Zoo/plane.qvp") && !Exists(DataDir() + "/plane.qvp");
    }));
    EXPECT_TRUE(Exists(DataDir() + "/Work/site.qvp") && Exists(DataDir() + "/site.qvp")) << "other items went too";
    ASSERT_TRUE(RunUntil("the tree refreshed", [&] { return Nav().PendingRefreshes() == 0; }));
    ClickRow("Zoo");
    EXPECT_FALSE(PasteOffered()) << "the moved item is offered again";

    // A folder cut moves with what it holds.
    ClickRow("Zoo");
    Choose({"Edit", "Cut"});
    ClickRow("Work");
    Choose({"Edit", "Paste"});
    EXPECT_TRUE(RunUntil("the folder moved into Work", [&] {
        return Exists(DataDir() + "/Work/Zoo/tiger.qvp") && Exists(DataDir() + "/Work/Zoo/plane.qvp") &&
               !Exists(DataDir() + "/Zoo");
    }));
}

// The row of an item cut is drawn dimmed until a copy takes the clipboard:
// its text, measured on the screen, is much lighter meanwhile.
TEST_F(ItemCutAndPasteTest, ACutRowIsDrawnDimmedUntilACopyReplacesTheCut)
{
    MakeLogin(u"plane");
    OpenWindow();
    const auto darkInRow = [&](const std::string& name, const char* shotName) {
        ClickRow("site");
        const long row = RowNamed(name);
        EXPECT_GE(row, 0) << name;
        const Rect r = Outline()->ConvertRectToView(Outline()->FrameOfCell(0, row), nullptr);
        const kvtest::Screenshot shot = TakeScreenshot(Win(), shotName);
        return shot.CountDark(int(r.MinX()), shot.height - int(r.MaxY()), int(r.MaxX()), shot.height - int(r.MinY()));
    };
    const std::size_t before = darkInRow("plane", "before-cut");
    ASSERT_GT(before, 20u) << "no text in the row";
    ClickRow("plane");
    Choose({"Edit", "Cut"});
    const std::size_t cut = darkInRow("plane", "cut");
    EXPECT_LT(cut, before / 3) << "the cut row is not dimmed";
    ClickRow("site");
    Choose({"Edit", "Copy"});
    const std::size_t after = darkInRow("plane", "after-copy");
    EXPECT_GT(after, before * 2 / 3) << "the row stays dimmed after a copy";
}

TEST_F(ItemPasteFromAnotherProgramTest, PasteTakesTheItemFilesAnotherProgramPutIntoAFolderOrTheTopAndIsOfferedOnlyForThem)
{
    // An item file outside the data folder, as a file manager offers it.
    MakeLogin(u"gift");
    std::string outside = DataDir();
    outside.erase(outside.rfind('/'));
    outside += "/outside";
    ::mkdir(outside.c_str(), 0700);
    ASSERT_EQ(::rename((DataDir() + "/gift.qvp").c_str(), (outside + "/gift.qvp").c_str()), 0);
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    OpenWindow();

    // Text alone is nothing to paste into a folder.
    XclipIn("just some words", "UTF8_STRING");
    ClickRow("Work");
    EXPECT_FALSE(PasteOffered()) << "Paste is offered for text on a folder";

    XclipIn("file://" + outside + "/gift.qvp\r\n", "text/uri-list");
    ClickRow("Work");
    EXPECT_TRUE(PasteOffered());
    ClickRow("Work");
    Choose({"Edit", "Paste"});
    EXPECT_TRUE(RunUntil("the other program's item in Work", [&] { return Exists(DataDir() + "/Work/gift.qvp"); }));
    EXPECT_TRUE(Exists(outside + "/gift.qvp")) << "a paste from another program copies";

    // The category row's context menu pastes into the top level of the data folder.
    ASSERT_TRUE(RunUntil("the tree refreshed", [&] { return Nav().PendingRefreshes() == 0; }));
    ClickRow("LOGINS");
    PickFromItemMenu(
        [&] {
            const Rect r = Outline()->FrameOfCell(0, RowNamed("LOGINS"));
            const std::vector<std::string> at =
                XPoint(Win(), Outline()->ConvertPointToView({r.MinX() + 30, r.MidY()}, nullptr));
            Xdotool({"mousemove", "--sync", at[0], at[1], "click", "3"});
        },
        35352);
    EXPECT_TRUE(RunUntil("the other program's item at the top", [&] { return Exists(DataDir() + "/gift.qvp"); }));
}

} // namespace
