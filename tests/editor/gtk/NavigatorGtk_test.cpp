// The navigator as the user meets it in the main window on the GTK
// realisation, over a small data folder of the test's own: the tree holds
// the keyboard when the window opens, the arrow keys (xdotool) walk to a
// folder, open it and pick an item in it, a search text typed into the
// toolbar's field narrows the rows,
// screen readers have names for the tree and its bar's buttons, and a
// screenshot of the pane shows text ink where the rows stand. F2 renames an
// item in place and the file follows on disk; a row dragged with the X
// pointer onto a folder moves its file there; and the X clipboard carries
// item files both ways as a URI list, read and put by xclip. The X pointer
// picks a row, opens a folder by its disclosure triangle, and a right click
// makes its row the only selection before the context menu opens; the
// bar's thumb drags the navigator wider.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "QvSharedData.h"

#include "EditorWindowFixture.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "ui/Control.h"
#include "ui/Pasteboard.h"
#include "ui/Toolbar.h"

namespace {

using namespace kvtest::editor;

class NavigatorGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The data folder is where a login of the root would be.
        std::string data = Utf8Of(g_Settings.GetFullPathWExt(CQvObjectName(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
        data.erase(data.rfind('/'));
        ::mkdir((data + "/Work").c_str(), 0700);
        ::mkdir((data + "/Zoo").c_str(), 0700);
        for (const char* file : {"/bank.qvp", "/Work/network.qvp", "/Work/wiki.qvp", "/Zoo/tiger.qvp", "/news.qvb"}) {
            FILE* f = std::fopen((data + file).c_str(), "w");
            ASSERT_NE(f, nullptr) << data << file;
            std::fclose(f);
        }
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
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
    /** A login stored through the data model, with a master password in the session (imports need one). */
    void MakeLogin(const CStringW& path)
    {
        g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(Login(path), g_Settings.GetRootUserDataDir(), u"https://shop.example/",
                                                 u"ann", u"pw-1", CStringW(), false, false, CStringW(), err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    /** Selects an item's row, with the tree holding the keyboard. */
    void Pick(const CStringW& path, const std::string& shown)
    {
        ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(Login(path)), false, -1, -1)) << Utf8Of(path);
        ASSERT_TRUE(RunUntil([&] { return Selected() == shown; }, std::chrono::seconds(5))) << Selected();
        ASSERT_TRUE(Win().MakeFirstResponder(Outline()));
        Settle();
    }
    /** The row showing a name (-1: none). */
    long RowNamed(const std::string& name)
    {
        for (long row = 0; row < Outline()->NumberOfRows(); ++row) {
            void* item = TreeDataSource::object2itemId(Outline()->ItemAtRow(row));
            if (Utf8Of(Nav().DataProvider()->GetValueForItem(static_cast<CQvDataProviderItem*>(item))) == name)
                return row;
        }
        return -1;
    }
    /** A point in a row's text (inset from its left end), as X root coordinates. */
    std::vector<std::string> RowPoint(long row, double inset = 30)
    {
        const Rect r = Outline()->FrameOfCell(0, row);
        return XPoint(Win(), Outline()->ConvertPointToView({r.MinX() + inset, r.MidY()}, nullptr));
    }

    static std::string NameOf(IZotUIElement* e)
    {
        auto* control = dynamic_cast<Control*>(ViewOf(e));
        return control ? control->AccessibleName() : "(not a control)";
    }
    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    ZotOutlineView* Outline() { return Nav().TreeView()->OutlineView(); }
    std::string Selected()
    {
        const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
        return nodes.size() == 1 ? Utf8Of(Nav().DataProvider()->GetValueForItem(nodes[0])) : std::string();
    }
    /** A row's band in the shot's pixels (window coordinates count from the bottom). */
    static void RowPixels(const kvtest::Screenshot& shot, ZotOutlineView* outline, long row, int& x0, int& y0, int& x1,
                          int& y1)
    {
        const Rect r = outline->ConvertRectToView(outline->FrameOfCell(0, row), nullptr);
        x0 = int(r.MinX()), x1 = int(r.MaxX());
        y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
    }
};

TEST_F(NavigatorGtkTest, TheArrowKeysOpenAFolderAndPickAnItemAndASearchTextNarrowsTheRows)
{
    CEditor& editor = Open();
    Settle();
    ZotOutlineView* outline = Outline();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(Win().FirstResponder(), outline) << "the tree has the keyboard when the window opens";
    // Screen readers name the tree and the bar's image buttons.
    EXPECT_EQ(outline->AccessibleName(), "Items");
    EXPECT_EQ(NameOf(Nav().AddButton()), "Add");
    EXPECT_EQ(NameOf(Nav().RemoveButton()), "Delete");
    EXPECT_EQ(NameOf(Nav().ActionButton()), "Actions");

    // Down walks the rows until the folder is selected; Right opens it.
    for (int i = 0; i < 12 && Selected() != "Work"; ++i) {
        const std::string before = Selected();
        Keys({"Down"});
        RunUntil([&] { return Selected() != before; }, std::chrono::seconds(2));
    }
    ASSERT_EQ(Selected(), "Work");
    const long closed = outline->NumberOfRows();
    const long workRow = outline->SelectedRow();
    EXPECT_FALSE(outline->IsItemExpanded(outline->ItemAtRow(workRow)));
    Keys({"Right"});
    ASSERT_TRUE(RunUntil([&] { return outline->NumberOfRows() == closed + 2; }, std::chrono::seconds(5)))
        << outline->NumberOfRows() << " rows after Right, " << closed << " before";
    EXPECT_TRUE(outline->IsItemExpanded(outline->ItemAtRow(workRow)));
    // Down steps into the folder: its first item is picked, and the main window follows.
    Keys({"Down"});
    ASSERT_TRUE(RunUntil([&] { return Selected() == "network"; }, std::chrono::seconds(5))) << Selected();
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(Utf8Of(current.GetName()), "Work/network");
    (void)editor;

    // The screenshot: text ink in the band of a row, none in the empty band under the last row.
    Settle();
    kvtest::Screenshot shot = TakeScreenshot(Win(), "navigator");
    const long rows = outline->NumberOfRows();
    int x0, y0, x1, y1;
    RowPixels(shot, outline, 0, x0, y0, x1, y1);
    ASSERT_GT(x1 - x0, 40);
    const std::size_t firstInk = shot.CountDark(x0, y0, x1, y1);
    EXPECT_GT(firstInk, 20u) << "no text in the first row " << x0 << "," << y0 << "-" << x1 << "," << y1 << " of "
                             << shot.path;
    RowPixels(shot, outline, workRow, x0, y0, x1, y1);
    EXPECT_GT(shot.CountDark(x0, y0, x1, y1), 20u) << "no text in the folder's row of " << shot.path;
    const int height = y1 - y0;
    RowPixels(shot, outline, rows - 1, x0, y0, x1, y1);
    EXPECT_LT(shot.CountDark(x0, y1 + 2 * height, x1, y1 + 3 * height), 5u) << "ink below the last row of " << shot.path;

    // A search text typed into the toolbar's field narrows the tree to the names that hold it (and their folders).
    ASSERT_NE(Win().GetToolbar(), nullptr);
    ToolbarItem* search = Win().GetToolbar()->ItemWithIdentifier("QVEditor search");
    ASSERT_NE(search, nullptr);
    auto* field = dynamic_cast<SearchField*>(search->GetView().get());
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(Win().MakeFirstResponder(field));
    Settle();
    Xdotool({"type", "--delay", "30", "wik"});
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(Nav().GetFilter()) == "wik"; }, std::chrono::seconds(5)))
        << Utf8Of(Nav().GetFilter());
    ASSERT_TRUE(RunUntil([&] { return outline->NumberOfRows() < rows; }, std::chrono::seconds(5)));
    const long narrowed = outline->NumberOfRows();
    EXPECT_LE(narrowed, 7) << "five categories, the folder and its item at most";
    // Its matches stand open: the folder and the item in it.
    EXPECT_EQ(Utf8Of(Nav().DataProvider()->GetValueForItem(Nav().DataProvider()->Root().GetChild(0)->GetChild(0))),
              "Work");
    EXPECT_EQ(Win().FirstResponder(), field) << "typing goes on in the field";
    editor.ResetFilter();
    EXPECT_TRUE(Nav().GetFilter().IsEmpty());
    EXPECT_EQ(field->StringValue(), "");
    EXPECT_GE(outline->NumberOfRows(), 5);
}

TEST_F(NavigatorGtkTest, APointerClickPicksARowTheTriangleOpensAFolderAndARightClickSelectsOnlyItsRow)
{
    Open();
    Settle();
    ZotOutlineView* outline = Outline();
    auto click = [&](const std::vector<std::string>& at, const char* button, std::vector<std::string> keys = {}) {
        std::vector<std::string> args = {"mousemove", "--sync", at[0], at[1]};
        for (const std::string& key : keys)
            args.insert(args.end(), {"keydown", key});
        args.insert(args.end(), {"click", button});
        for (const std::string& key : keys)
            args.insert(args.end(), {"keyup", key});
        Xdotool(args);
    };

    // The logins' row stands open (its folders closed).
    ASSERT_EQ(RowNamed("LOGINS"), 0);
    if (!outline->IsItemExpanded(outline->ItemAtRow(0))) {
        ASSERT_TRUE(outline->ExpandItem(outline->ItemAtRow(0)));
    }
    Settle();

    // A click on a row's text picks it, and the main window follows.
    const long bank = RowNamed("bank");
    ASSERT_GE(bank, 0);
    click(RowPoint(bank), "1");
    ASSERT_TRUE(RunUntil([&] { return Selected() == "bank"; }, std::chrono::seconds(5))) << Selected();
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(Utf8Of(current.GetName()), "bank");

    // A click on a folder's disclosure triangle opens it and leaves the selection alone.
    const long zoo = RowNamed("Zoo");
    ASSERT_GE(zoo, 0);
    ASSERT_FALSE(outline->IsItemExpanded(outline->ItemAtRow(zoo)));
    const long rows = outline->NumberOfRows();
    const Rect cell = outline->FrameOfCell(0, zoo);
    click(XPoint(Win(), outline->ConvertPointToView({cell.MinX() - OutlineView::kDisclosureWidth / 2, cell.MidY()},
                                                     nullptr)),
          "1");
    ASSERT_TRUE(RunUntil([&] { return outline->NumberOfRows() == rows + 1; }, std::chrono::seconds(5)))
        << outline->NumberOfRows() << " rows, " << rows << " before";
    EXPECT_TRUE(outline->IsItemExpanded(outline->ItemAtRow(zoo)));
    EXPECT_EQ(RowNamed("tiger"), zoo + 1);
    EXPECT_EQ(Selected(), "bank");

    // Control-click adds a row; then a right click on a third row makes it the only selection
    // before the menu shows.
    const long work = RowNamed("Work");
    ASSERT_GE(work, 0);
    click(RowPoint(work), "1", {"ctrl"});
    ASSERT_TRUE(RunUntil([&] { return Nav().SelectedNodes().size() == 2; }, std::chrono::seconds(5)))
        << Nav().SelectedNodes().size();
    // Notes the selection when a menu opens and closes it (the check runs in the menu's own loop too).
    int opened = 0;
    bool open = false;
    std::vector<std::string> selectedAtMenu;
    auto watchMenus = [&] {
        return app().Loop().AddTimer(
            std::chrono::milliseconds(20),
            [&] {
                const std::uint64_t menu = realiser().TrackedMenuXWindow();
                if (menu != 0 && !open) {
                    ++opened;
                    for (CQvDataProviderItem* node : Nav().SelectedNodes())
                        selectedAtMenu.push_back(Utf8Of(Nav().DataProvider()->GetValueForItem(node)));
                    Xdotool({"key", "Escape"});
                }
                open = menu != 0;
            },
            std::chrono::milliseconds(20), platform::ui::CommonModes());
    };
    const platform::TimerId watch = watchMenus();
    click(RowPoint(RowNamed("tiger")), "3");
    EXPECT_TRUE(RunUntil([&] { return opened == 1 && !open; }, std::chrono::seconds(5))) << "no menu opened";
    app().Loop().CancelTimer(watch);
    EXPECT_EQ(selectedAtMenu, std::vector<std::string>{"tiger"});
    EXPECT_EQ(Selected(), "tiger");
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(Utf8Of(current.GetName()), "Zoo/tiger") << "the main window was told";

    // A right click on a row that is already part of the selection keeps the selection.
    click(RowPoint(RowNamed("bank")), "1", {"ctrl"});
    ASSERT_TRUE(RunUntil([&] { return Nav().SelectedNodes().size() == 2; }, std::chrono::seconds(5)));
    selectedAtMenu.clear();
    const platform::TimerId again = watchMenus();
    // (Elsewhere in the row: a pointer that does not move would keep xdotool waiting.)
    click(RowPoint(RowNamed("bank"), 20), "3");
    EXPECT_TRUE(RunUntil([&] { return opened == 2 && !open; }, std::chrono::seconds(5))) << "no menu opened";
    app().Loop().CancelTimer(again);
    EXPECT_EQ(selectedAtMenu.size(), 2u);
}

TEST_F(NavigatorGtkTest, EachRowShowsThePictureOfItsKindBeforeItsName)
{
    // The programs' pictures, numbered through the image table, as the module's start sets them up.
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
    const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
    MacSetResourcesFolder(folder);
    resources->SetResourcesBundle(folder);
    resources->SetImageIDTranslator(&MakeMacResource);
    Open();
    Settle();
    ZotOutlineView* outline = Outline();
    // The logins and the bookmarks stand open.
    for (const char* category : {"BOOKMARKS", "LOGINS"}) {
        const long row = RowNamed(category);
        ASSERT_GE(row, 0) << category;
        if (!outline->IsItemExpanded(outline->ItemAtRow(row))) {
            ASSERT_TRUE(outline->ExpandItem(outline->ItemAtRow(row)));
        }
    }
    Settle();
    kvtest::Screenshot shot = TakeScreenshot(Win(), "navigator-pictures");
    // The picture's colour in the left end of the row's cell, where the picture stands before the name.
    struct Case { const char* row; std::uint32_t colour; };
    const Case cases[] = {{"bank", 0x2E548C}, {"news", 0xC43A30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const long row = RowNamed(c.row);
        ASSERT_GE(row, 0);
        int x0, y0, x1, y1;
        RowPixels(shot, outline, row, x0, y0, x1, y1);
        const std::size_t area = std::size_t(18 * (y1 - y0));
        EXPECT_GT(area - shot.CountUnlike(c.colour, x0, y0, x0 + 18, y1, 40), 20u)
            << "no picture of colour " << std::hex << c.colour << " in " << shot.path;
    }
    resources->SetImageIDTranslator(nullptr);
    resources->SetResourcesBundle(CStringW());
    MacSetResourcesFolder(CStringW());
}

TEST_F(NavigatorGtkTest, TheBarsThumbDragsTheNavigatorWider)
{
    Open();
    Settle();
    View* thumb = ViewOf(Nav().Thumb());
    ASSERT_NE(thumb, nullptr);
    auto thumbRect = [&] { return thumb->ConvertRectToView(thumb->Bounds(), nullptr); };
    const Rect before = thumbRect();
    ASSERT_GT(before.Width(), 0);
    const std::vector<std::string> from = XPoint(Win(), {before.MidX(), before.MidY()});
    const int x = std::stoi(from[0]), y = std::stoi(from[1]);
    // One gesture: the splitter's tracking takes the events as they come, in its own loop.
    std::vector<std::string> args = {"mousemove", "--sync", from[0], from[1], "mousedown", "1"};
    for (int step = 1; step <= 6; ++step)
        args.insert(args.end(), {"mousemove", "--sync", std::to_string(x + 10 * step), std::to_string(y)});
    args.insert(args.end(), {"mouseup", "1"});
    Xdotool(args);
    ASSERT_TRUE(RunUntil([&] { return thumbRect().MinX() > before.MinX() + 40; }, std::chrono::seconds(5)))
        << "the thumb stands at " << thumbRect().MinX() << ", it stood at " << before.MinX();
    // The thumb ends the navigator: its right edge, the splitter's line, comes to where the pointer was let go.
    EXPECT_NEAR(thumbRect().MaxX(), before.MidX() + 60, 3);
}

TEST_F(NavigatorGtkTest, F2RenamesAnItemInPlaceAndTheFileFollowsOnDisk)
{
    MakeLogin(u"card");
    Open();
    Settle();
    Pick(u"card", "card");
    ZotOutlineView* outline = Outline();

    Keys({"F2"});
    ASSERT_TRUE(RunUntil([&] { return outline->CurrentEditor() != nullptr; }, std::chrono::seconds(5)))
        << "F2 did not start the rename";
    EXPECT_EQ(outline->CurrentEditor()->Text(), "card");
    // The name is selected: what is typed replaces it.
    Xdotool({"type", "--delay", "30", "vault"});
    ASSERT_TRUE(RunUntil([&] { return outline->CurrentEditor() && outline->CurrentEditor()->Text() == "vault"; },
                         std::chrono::seconds(5)))
        << (outline->CurrentEditor() ? outline->CurrentEditor()->Text() : std::string("(no editor)"));
    Keys({"Return"});
    const std::string before = DataDir() + "/card.qvp", after = DataDir() + "/vault.qvp";
    ASSERT_TRUE(RunUntil([&] { return Exists(after); }, std::chrono::seconds(5))) << "not renamed on disk";
    EXPECT_FALSE(Exists(before));
    // The row under its new name is selected and the tree keeps the keyboard.
    EXPECT_TRUE(RunUntil([&] { return Selected() == "vault"; }, std::chrono::seconds(5))) << Selected();
    EXPECT_EQ(outline->CurrentEditor(), nullptr);
    EXPECT_EQ(Win().FirstResponder(), outline);
    CQvEditorItem current;
    ASSERT_TRUE(Nav().GetCurrentItem(current, nullptr));
    EXPECT_EQ(Utf8Of(current.GetName()), "vault");

    // Escape leaves the name as it was.
    Keys({"F2"});
    ASSERT_TRUE(RunUntil([&] { return outline->CurrentEditor() != nullptr; }, std::chrono::seconds(5)));
    Xdotool({"type", "--delay", "30", "other"});
    Keys({"Escape"});
    ASSERT_TRUE(RunUntil([&] { return outline->CurrentEditor() == nullptr; }, std::chrono::seconds(5)));
    RunFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(Exists(after));
    EXPECT_FALSE(Exists(DataDir() + "/other.qvp"));
}

TEST_F(NavigatorGtkTest, ARowDraggedOntoAFolderMovesItsFile)
{
    MakeLogin(u"card");
    Open();
    Settle();
    Pick(u"card", "card");
    const long from = RowNamed("card"), onto = RowNamed("Zoo");
    ASSERT_GE(from, 0);
    ASSERT_GE(onto, 0);
    const std::vector<std::string> start = RowPoint(from), end = RowPoint(onto);
    Xdotool({"mousemove", "--sync", start[0], start[1]});
    Xdotool({"mousedown", "1"});
    const int x0 = std::stoi(start[0]), y0 = std::stoi(start[1]), x1 = std::stoi(end[0]), y1 = std::stoi(end[1]);
    for (int step = 1; step <= 8; ++step)
        Xdotool({"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * step / 8),
                 std::to_string(y0 + (y1 - y0) * step / 8)});
    ASSERT_TRUE(RunUntil([&] { return Outline()->DragOperationNow() != kDragOperationNone; }, std::chrono::seconds(5)))
        << "the folder's row refused the drag";
    Xdotool({"mouseup", "1"});
    const std::string moved = DataDir() + "/Zoo/card.qvp";
    ASSERT_TRUE(RunUntil([&] { return Exists(moved); }, std::chrono::seconds(5))) << "nothing arrived in the folder";
    EXPECT_FALSE(Exists(DataDir() + "/card.qvp")) << "a move within the data folder removes the source";
    EXPECT_EQ(Outline()->LastDragResult(), kDragOperationMove);
    // The tree shows the item in its new folder.
    ASSERT_TRUE(RunUntil([&] { return Nav().PendingRefreshes() == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(Nav().FocusItem(CQvEditorItem(Login(u"Zoo/card")), false, -1, -1));
}

TEST_F(NavigatorGtkTest, TheXClipboardCarriesItemFilesBothWaysAsAUriList)
{
    MakeLogin(u"card");
    MakeLogin(u"gift");
    // The gift comes from outside the data folder, as a file manager would offer it.
    std::string outside = DataDir();
    outside.erase(outside.rfind('/'));
    outside += "/outside";
    ::mkdir(outside.c_str(), 0700);
    ASSERT_EQ(::rename((DataDir() + "/gift.qvp").c_str(), (outside + "/gift.qvp").c_str()), 0);
    g_Settings.SetKelvanorTimeStamp();
    g_Settings.EnsureUptodate();
    Open();
    Settle();

    // Copy: the selected item's file, as a file:// URI another program reads.
    Pick(u"card", "card");
    m_editor->OnCopy();
    const std::string uris = XclipOut("text/uri-list");
    EXPECT_NE(uris.find("file://" + DataDir() + "/card.qvp"), std::string::npos) << uris;

    // Paste: a list that xclip holds, with a space percent-encoded in the path, is imported into the selected folder.
    const std::string spaced = outside + "/my gift.qvp";
    ASSERT_EQ(::rename((outside + "/gift.qvp").c_str(), spaced.c_str()), 0);
    XclipIn("file://" + outside + "/my%20gift.qvp\r\n", "text/uri-list");
    ASSERT_TRUE(Nav().FocusItem(CQvEditorItem::Folder(u"Zoo"), false, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    ASSERT_TRUE(RunUntil([&] { return Selected() == "Zoo"; }, std::chrono::seconds(5))) << Selected();
    ASSERT_TRUE(Win().MakeFirstResponder(Outline()));
    // Once this program has heard that the clipboard is xclip's now (its own copy is gone).
    ASSERT_TRUE(RunUntil(
        [&] {
            const auto names = platform::ui::Pasteboard::General().Filenames();
            return names && *names == std::vector<std::string>{spaced};
        },
        std::chrono::seconds(5)));
    m_editor->OnPaste();
    const std::string arrived = DataDir() + "/Zoo/my gift.qvp";
    ASSERT_TRUE(RunUntil([&] { return Exists(arrived); }, std::chrono::seconds(5))) << "the paste imported nothing";
    EXPECT_TRUE(Exists(spaced)) << "a paste copies: the other program's file stays";
    EXPECT_FALSE(Exists(DataDir() + "/Zoo/card.qvp")) << "our own earlier copy was pasted";
}

} // namespace
