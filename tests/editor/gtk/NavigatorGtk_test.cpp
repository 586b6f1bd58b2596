// The navigator as the user meets it in the main window on the GTK
// realisation, over a small data folder of the test's own: the tree holds
// the keyboard when the window opens, the arrow keys (xdotool) walk to a
// folder, open it and pick an item in it, a search text narrows the rows,
// screen readers have names for the tree and its bar's buttons, and a
// screenshot of the pane shows text ink where the rows stand.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "EditorWindowFixture.h"
#include "MacEditorNavigator.h"
#include "ui/Control.h"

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

    // A search text narrows the tree to the names that hold it (and their folders).
    editor.OnSearchTextChanged(u"wik");
    ASSERT_TRUE(RunUntil([&] { return outline->NumberOfRows() < rows; }, std::chrono::seconds(5)));
    const long narrowed = outline->NumberOfRows();
    EXPECT_LE(narrowed, 7) << "five categories, the folder and its item at most";
    // Its matches stand open: the folder and the item in it.
    EXPECT_EQ(Utf8Of(Nav().DataProvider()->GetValueForItem(Nav().DataProvider()->Root().GetChild(0)->GetChild(0))),
              "Work");
    editor.OnSearchTextChanged(CStringW());
    EXPECT_TRUE(Nav().GetFilter().IsEmpty());
    EXPECT_GE(outline->NumberOfRows(), 5);
}

} // namespace
