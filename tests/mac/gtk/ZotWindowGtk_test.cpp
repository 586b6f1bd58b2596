// A toolkit window laid out like the editor's main window (a tree, a
// splitter and a document pane of labels, edits and a button) on the GTK
// realisation: the window manager hears its limits, a resize from the X
// server lays the panes out again in the model, and the screen shows them.

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"
#include "zot-ui-button.h"
#include "zot-ui-edit.h"
#include "zot-ui-splitter.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-text.h"
#include "zot-ui-tree.h"
#include "zot-ui-window.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

/** Two groups of two items. */
class Folders : public IZotUITreeViewDelegate
{
public:
    static void* H(std::intptr_t id) { return reinterpret_cast<void*>(id); }
    static std::intptr_t Id(void* item) { return reinterpret_cast<std::intptr_t>(item); }
    void* GetChildOfItem(int index, void* parent) override { return H(Id(parent) * 10 + index + 1); }
    bool IsItemExpandable(void* item) override { return Id(item) < 10; }
    bool IsItemSelectable(void*) override { return true; }
    bool ItemIsGroup(void* item) override { return Id(item) < 10; }
    bool ItemIsEditable(void*) override { return false; }
    int GetNumberOfChildrenOfItem(void* item) override { return Id(item) < 10 ? 2 : 0; }
    CStringW GetValueForItem(void* item) override
    {
        return QvUtf8ToUnicode(("Item " + std::to_string(Id(item))).c_str());
    }
    CZotUIImage* GetImageForItem(void*) override { return nullptr; }
    CZotUIImage* GetAltImageForItem(void*) override { return nullptr; }
};

/** The editor's main window in small: its limits and its layout. */
class EditorWindow : public CZotUIWindowT<EditorWindow>
{
public:
    EditorWindow()
    {
        SetInitialSizeMin(850, 500);
        SetInitialSizeMax(1024, 500);
        SetHasMinSize(true);
        doc->Builder()
            .Add(new CZotUIStatic(CStringW(u"Title")))
            .Add(title).FlexyWidth().EndRow()
            .Add(new CZotUIStatic(CStringW(u"Password")))
            .Add(password).FlexyWidth().EndRow()
            .SkipColumns(1).Add(save).FlexyWidth().AlignRight().EndRow()
            .EndLayout();
        password->Protected(true);
        auto* root = dynamic_cast<CZotUITablePane*>(element());
        root->Builder().Add(tree).Width(220).FlexyHeight().AddVertSplitter(&splitter).Add(doc).Flexy().EndLayout();
    }
    ~EditorWindow() override { tree->UpdateContent(nullptr); }

    CRefCountingPtr<CZotUITreeView> tree{new CZotUITreeView};
    CRefCountingPtr<CZotUITablePane> doc{new CZotUITablePane};
    CRefCountingPtr<CZotUIEdit> title{new CZotUIEdit};
    CRefCountingPtr<CZotUIEdit> password{new CZotUIEdit};
    CRefCountingPtr<CZotUIButton> save{new CZotUIButton(CStringW(u"Save"))};
    CZotUISplitter* splitter = nullptr;
    Folders folders;
};

/** Where an element's views stand in the window's base coordinates. */
Rect InWindow(IZotUIElement* e)
{
    const ZotNSView view = e->GetNativeInterface()->BackgroundView();
    return view->ConvertRectToView(view->Bounds(), nullptr);
}

class ZotWindowGtkTest : public kvtest::GtkTest
{
};

TEST_F(ZotWindowGtkTest, EditorLikeWindowTellsItsLimitsAndFollowsAResize)
{
    EditorWindow editor;
    ASSERT_TRUE(editor.Create(nullptr));
    Window& w = *editor.GetWindow();
    editor.tree->UpdateContent(&editor.folders);
    // Near the top of the screen, so the grown window is still wholly on it for the screenshot.
    const Rect screen = app().Screens().front().visibleFrame;
    w.SetFrameTopLeftPoint({screen.MinX() + 40, screen.MaxY() - 40});
    editor.ShowWindow();
    ShowAndWait(w);
    ASSERT_NE(editor.splitter, nullptr);

    // The window asks for the tree's least size; the frame started within the initial limits.
    const ZotSize least = editor.GetMinSize();
    ASSERT_GT(least.Width(), 220);
    EXPECT_EQ(w.MinSize(), Window::FrameRectForContentRect(Rect(0, 0, least.Width(), least.Height()), w.StyleMask()).size);
    EXPECT_GE(w.Frame().Width(), 850);
    EXPECT_LE(w.Frame().Width(), 1024);
    EXPECT_EQ(w.Frame().Height(), 500);
    const std::string id = Xid(w);
    // The window manager reads the hints whenever GTK next sets them.
    auto hintsSay = [&](const std::string& line) {
        return RunUntil([&] { return XProp(id, "WM_NORMAL_HINTS").find(line) != std::string::npos; },
                        std::chrono::seconds(5));
    };
    EXPECT_TRUE(hintsSay("program specified minimum size: " + std::to_string(least.Width()) + " by " +
                         std::to_string(least.Height())))
        << XProp(id, "WM_NORMAL_HINTS");
    EXPECT_EQ(XProp(id, "WM_NORMAL_HINTS").find("maximum size"), std::string::npos);
    // A limit set later reaches the window manager too, and goes again.
    w.SetMaxSize(Size{1024, 500});
    EXPECT_TRUE(hintsSay("program specified maximum size: 1024 by " + std::to_string(500 - int(kTitleBarHeight))))
        << XProp(id, "WM_NORMAL_HINTS");
    w.SetMaxSize(Size{1e7, 1e7});
    EXPECT_TRUE(RunUntil([&] { return XProp(id, "WM_NORMAL_HINTS").find("maximum size") == std::string::npos; },
                         std::chrono::seconds(5)));

    struct Placed
    {
        Rect tree, splitter, doc, title, save;
    };
    auto placed = [&] {
        return Placed{InWindow(editor.tree), InWindow(editor.splitter), InWindow(editor.doc), InWindow(editor.title),
                      InWindow(editor.save)};
    };
    const Placed before = placed();
    const Size was = w.ContentRect().size;
    EXPECT_DOUBLE_EQ(before.tree.Width(), 220);
    EXPECT_DOUBLE_EQ(before.doc.MaxX(), was.width);

    // The X server resizes the window; the model's panes follow.
    const int width = 980, height = 600;
    Xdotool({"windowsize", "--sync", id, std::to_string(width), std::to_string(height)});
    ASSERT_TRUE(RunUntil([&] { return w.ContentRect().size == Size{double(width), double(height)}; }))
        << w.ContentRect().Width() << " x " << w.ContentRect().Height();
    RunFor(std::chrono::milliseconds(100)); // the deferred layouts run
    const Placed after = placed();
    const double dw = width - was.width, dh = height - was.height;
    EXPECT_EQ(after.tree, Rect(before.tree.origin, Size{220, before.tree.Height() + dh}));
    EXPECT_EQ(after.splitter, Rect(before.splitter.origin, Size{before.splitter.Width(), before.splitter.Height() + dh}));
    EXPECT_DOUBLE_EQ(after.doc.Width(), before.doc.Width() + dw);
    EXPECT_DOUBLE_EQ(after.doc.MaxX(), width);
    EXPECT_DOUBLE_EQ(after.title.Width(), before.title.Width() + dw);
    EXPECT_DOUBLE_EQ(after.save.MaxX(), before.save.MaxX() + dw);
    EXPECT_DOUBLE_EQ(after.save.Width(), before.save.Width());

    // The widgets stand where the model put them.
    realiser().Sync();
    GtkWidget* entry = gtk::ControlWidget(realiser(), *editor.title->GetNativeInterface()->GetView());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(entry) == int(after.title.Width()); }))
        << gtk_widget_get_allocated_width(entry) << " for " << after.title.Width();

    const kvtest::Screenshot shot = TakeScreenshot(w, "editor-resized");
    ASSERT_EQ(shot.width, width);
    ASSERT_EQ(shot.height, height);
    // The window's background at a bare corner of the document pane, and something else on the
    // edit and the button, drawn at their new places (y from the top of the content).
    const std::uint32_t bare = shot.At(int(after.doc.MaxX()) - 3, height - 3);
    auto differs = [&](const Rect& r) {
        int n = 0;
        for (int x = int(r.MinX()) + 2; x < int(r.MaxX()) - 2; ++x)
            n += shot.At(x, height - int(r.MidY())) != bare;
        return n;
    };
    EXPECT_GT(differs(after.title), 0);
    EXPECT_GT(differs(after.save), 0);
    EXPECT_GT(shot.CountDark(int(after.save.MinX()), height - int(after.save.MaxY()), int(after.save.MaxX()),
                             height - int(after.save.MinY())),
              0u)
        << "the button's title";
    // The tree's list, below its rows, keeps its own ground down to the new bottom edge.
    const int treeTop = height - int(after.tree.MaxY()), treeBottom = height - int(after.tree.MinY());
    const std::uint32_t ground = shot.At(int(after.tree.MidX()), treeBottom - 2);
    EXPECT_NE(ground, bare);
    EXPECT_EQ(shot.CountUnlike(ground, int(after.tree.MinX()) + 2, treeTop + 60, int(after.tree.MaxX()) - 3, treeBottom), 0u);
}

} // namespace
