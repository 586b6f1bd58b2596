// The main window's toolbar, menus and context menu as the user meets them
// on the GTK realisation: the toolbar made from the command-bar set stands
// above the content with its Quick Access segments and the search field
// (measured in a screenshot); a click on a segment opens its group in the
// navigator; the search field keeps its caret while every keystroke
// filters the tree; F10 opens the menu bar, whose Edit menu is renewed for
// the selection as it opens; a right click on a row opens the context menu
// of its item with the window's command states applied, and Shift+F10
// opens the same menu from the keyboard under the selected row.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "EditorWindowFixture.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "QvEditorMenuDelegate.h"
#include "ui/Toolbar.h"
#include "ui/gtk/GtkControls.h"
#include "zot-path.h"
#include "zot-ui-image.h"

namespace {

using namespace kvtest::editor;

std::vector<GtkWidget*> Children(GtkWidget* container)
{
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = list; l != nullptr; l = l->next)
        out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
}

class EditorCommandsGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string data = Utf8Of(g_Settings.GetFullPathWExt(CQvObjectName(u"bank", QVTYPE_PASSCARD, 0x100)));
        data.erase(data.rfind('/'));
        const CStringW folder = QvUtf8ToUnicode(data.c_str());
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(CQvObjectName(u"bank", QVTYPE_PASSCARD, 0x100), folder,
                                                 u"https://bank.example/", u"me", u"pw", CStringW(), false, false,
                                                 CStringW(), err))
            << Utf8Of(err);
        ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(u"memo", QVTYPE_SAFENOTE, 0x100), folder, u"text",
                                                 CStringW(), err))
            << Utf8Of(err);
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    GtkWidget* Bar() { return platform::ui::gtk::ToolbarWidget(realiser(), Win()); }
    /** Clicks the middle of a widget on screen. */
    void ClickWidget(GtkWidget* widget)
    {
        GtkAllocation a;
        gtk_widget_get_allocation(widget, &a);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        Xdotool({"mousemove", "--sync", std::to_string(x + a.x + a.width / 2), std::to_string(y + a.y + a.height / 2)});
        Xdotool({"click", "1"});
    }
    /** A widget's place in its X window's pixels: x, y, width, height. */
    static std::array<int, 4> PlaceOf(GtkWidget* widget)
    {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
        return {x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    }
    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    ZotOutlineView* Outline() { return Nav().TreeView()->OutlineView(); }
    /** The navigator's top-level row of that name (a category); null when none. */
    CQvDataProviderItem* Category(const std::string& name)
    {
        CQvDataProviderItem& root = Nav().DataProvider()->Root();
        for (int i = 0; i < root.GetChildCount(); ++i)
            if (Utf8Of(Nav().DataProvider()->GetValueForItem(root.GetChild(i))) == name)
                return root.GetChild(i);
        return nullptr;
    }
    /** Whether the row showing the node is expanded (false when no row shows it). */
    bool Expanded(CQvDataProviderItem* node)
    {
        for (long r = 0; r < Outline()->NumberOfRows(); ++r)
            if (Nav().TreeView()->GetItemAtRow(int(r)) == node)
                return Outline()->IsItemExpanded(Outline()->ItemAtRow(r));
        return false;
    }
    /** Expands the row showing the node. */
    void Expand(CQvDataProviderItem* node)
    {
        for (long r = 0; r < Outline()->NumberOfRows(); ++r)
            if (Nav().TreeView()->GetItemAtRow(int(r)) == node)
                Outline()->ExpandItem(Outline()->ItemAtRow(r));
    }
    /** The row whose text is name; -1 when none shows it. */
    long RowNamed(const std::string& name)
    {
        for (long r = 0; r < Outline()->NumberOfRows(); ++r) {
            auto* node = static_cast<CQvDataProviderItem*>(Nav().TreeView()->GetItemAtRow(int(r)));
            if (node && Utf8Of(Nav().DataProvider()->GetValueForItem(node)) == name)
                return r;
        }
        return -1;
    }
    /** Selects the login "bank" in the navigator, which has the keyboard. */
    void PickBank()
    {
        ASSERT_TRUE(Nav().FocusItem(CQvEditorItem(CQvObjectName(u"bank", QVTYPE_PASSCARD, 0x100)), false, -1, -1));
        m_editor->OnActivatePane(&Nav());
        Settle();
        ASSERT_EQ(Selected(), "bank");
    }
    std::string Selected()
    {
        const std::vector<CQvDataProviderItem*> nodes = Nav().SelectedNodes();
        return nodes.size() == 1 ? Utf8Of(Nav().DataProvider()->GetValueForItem(nodes[0])) : std::string();
    }
};

TEST_F(EditorCommandsGtkTest, TheToolbarStandsAboveTheContentWithItsSegmentsAndTheSearchFieldAtTheRight)
{
    // The programs' pictures, numbered through the image table, as the module's start sets them up.
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
    const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
    MacSetResourcesFolder(folder);
    resources->SetResourcesBundle(folder);
    resources->SetImageIDTranslator(&MakeMacResource);
    struct Restore
    {
        CZotUIResourceManager* resources;
        ~Restore()
        {
            resources->SetImageIDTranslator(nullptr);
            resources->SetResourcesBundle(CStringW());
            MacSetResourcesFolder(CStringW());
        }
    } restore{resources};
    CEditor& editor = Open();
    Settle();
    GtkWidget* bar = Bar();
    ASSERT_TRUE(bar != nullptr && GTK_IS_TOOLBAR(bar));
    // Quick Access, Logoff, the splitter spacer, a flexible space and the search field.
    ASSERT_EQ(gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)), 5);
    GtkWidget* group = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 0));
    const std::vector<GtkWidget*> segments = Children(gtk_bin_get_child(GTK_BIN(group)));
    ASSERT_EQ(segments.size(), 3u);
    GtkWidget* search = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 4));

    // The screenshot: ink on the segments, the search field at the right end, nothing of the bar below it.
    kvtest::Screenshot shot = TakeScreenshot(Win(), "editor-toolbar");
    const std::array<int, 4> g = PlaceOf(group);
    EXPECT_LT(g[1], 80) << "the toolbar is not at the top";
    EXPECT_GT(shot.CountDark(g[0], g[1], g[0] + g[2], g[1] + g[3]), 20u) << "no segments in " << shot.path;
    const std::array<int, 4> s = PlaceOf(search);
    EXPECT_GT(s[0] + s[2], shot.width - 40) << "the search field is not at the right end";
    EXPECT_GT(shot.Colours(), 4u);

    // Logoff shows its picture, a door and a red arrow, and the bar keeps its height with it.
    GtkWidget* logoff = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), 1));
    ASSERT_TRUE(GTK_IS_TOOL_BUTTON(logoff));
    GtkWidget* icon = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(logoff));
    // A taller picture would push the window's content below where the model
    // has it; the theme's button with a label and a 16-pixel picture is one
    // pixel over the bar's height already.
    EXPECT_LE(gtk_widget_get_allocated_height(bar), int(platform::ui::kToolbarHeight) + 1)
        << "the picture made the bar taller";
    ASSERT_TRUE(icon != nullptr) << "Logoff has no picture";
    GtkAllocation a;
    gtk_widget_get_allocation(icon, &a);
    EXPECT_GE(a.width, 16);
    EXPECT_GE(a.height, 16);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(icon), &x, &y);
    const kvtest::Screenshot picture = TakeScreenArea(x + a.x + (a.width - 16) / 2, y + a.y + (a.height - 16) / 2, 16,
                                                      16, "logoff-picture");
    const std::uint32_t ground = shot.At(g[0] + g[2] + 2, g[1] + 1);
    EXPECT_GT(picture.CountUnlike(ground, 0, 0, 16, 16, 24), 40u) << "no picture inked on Logoff in " << picture.path;
    std::size_t red = 0;
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
            const std::uint32_t c = picture.At(px, py);
            red += int((c >> 16) & 0xFF) - int((c >> 8) & 0xFF) > 40 ? 1 : 0;
        }
    EXPECT_GT(red, 8u) << "no red arrow on Logoff in " << picture.path;
    (void)editor;
}

TEST_F(EditorCommandsGtkTest, AQuickAccessSegmentOpensItsGroupInTheNavigator)
{
    Open();
    Settle();
    GtkWidget* group = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(Bar()), 0));
    const std::vector<GtkWidget*> segments = Children(gtk_bin_get_child(GTK_BIN(group)));
    ASSERT_EQ(segments.size(), 3u);
    CQvDataProviderItem* notes = Category("SAFENOTES");
    CQvDataProviderItem* logins = Category("LOGINS");
    ASSERT_TRUE(notes != nullptr && logins != nullptr);
    Expand(logins);
    ClickWidget(segments[2]);
    ASSERT_TRUE(RunUntil([&] { return Expanded(notes); }, std::chrono::seconds(5)))
        << "the Safenotes group stayed closed";
    EXPECT_FALSE(Expanded(logins)) << "the other groups close";
}

TEST_F(EditorCommandsGtkTest, TheSearchFieldKeepsItsCaretWhileEveryKeystrokeFiltersTheTree)
{
    Open();
    Settle();
    GtkWidget* search = gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(GTK_TOOLBAR(Bar()), 4)));
    ASSERT_TRUE(search != nullptr && GTK_IS_ENTRY(search));
    ClickWidget(search);
    platform::ui::SearchField& field = m_editor->ToolbarDelegate().SearchField();
    ASSERT_TRUE(RunUntil([&] { return Win().FirstResponder() == &field || field.CurrentEditor() != nullptr; }));
    Xdotool({"type", "--delay", "40", "bnk"});
    ASSERT_TRUE(RunUntil([&] { return field.StringValue() == "bnk"; })) << field.StringValue();
    // Back before the "n", then an "a": typed where the caret stood, not at the end.
    Keys({"Left", "Left"});
    Xdotool({"type", "--delay", "40", "a"});
    ASSERT_TRUE(RunUntil([&] { return field.StringValue() != "bnk"; })) << field.StringValue();
    EXPECT_EQ(field.StringValue(), "bank");
    EXPECT_TRUE(RunUntil([&] { return Utf8Of(Nav().GetFilter()) == "bank"; })) << Utf8Of(Nav().GetFilter());
    EXPECT_TRUE(gtk_widget_has_focus(search)) << "the field lost the keyboard";
}

TEST_F(EditorCommandsGtkTest, F10OpensTheMenuBarAndTheEditMenuIsRenewedForTheSelectionAsItOpens)
{
    CEditor& editor = Open();
    Settle();
    PickBank();
    Menu* bar = app().MainMenu();
    ASSERT_NE(bar, nullptr);
    long edit = -1;
    for (std::size_t i = 0; i < bar->NumberOfItems(); ++i)
        if (bar->ItemAt(i)->Title() == "Edit")
            edit = long(i);
    ASSERT_GE(edit, 1);
    // Copy is marked unusable behind the menu's back: opening the menu renews it for the selected login.
    editor.UISetState(35351, kZotUIStateShown | kZotUIStateDisabled);

    Keys({"F10"});
    const std::shared_ptr<Menu> first = bar->ItemAt(0)->Submenu();
    const auto open = [&](const Menu& m) {
        for (std::size_t i = 0; i < m.NumberOfItems(); ++i)
            if (realiser().MenuBarItemFrame(*m.ItemAt(i)).has_value())
                return true;
        return false;
    };
    ASSERT_TRUE(RunUntil([&] { return open(*first); }, std::chrono::seconds(5))) << "F10 opened no menu";
    // Down picks a row and Right moves along the bar, each menu opening in turn (File's first row opens the
    // New sub-menu to the right; its second is Save).
    for (long i = 1; i <= edit; ++i) {
        RunFor(std::chrono::milliseconds(300)); // the open menu takes the keyboard once it is up
        Keys({"Down"});
        if (i > 1)
            Keys({"Down"});
        Keys({"Right"});
        ASSERT_TRUE(RunUntil([&] { return open(*bar->ItemAt(std::size_t(i))->Submenu()); }, std::chrono::seconds(5)))
            << bar->ItemAt(std::size_t(i))->Title() << " did not open";
    }
    const std::shared_ptr<Menu> menu = bar->ItemAt(std::size_t(edit))->Submenu();
    MenuItem* copy = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] {
            copy = menu->ItemWithTag(35351);
            return copy && realiser().MenuBarItemFrame(*copy).has_value();
        },
        std::chrono::seconds(5)))
        << "the Edit menu did not open with its Copy entry";
    EXPECT_TRUE(copy->IsEnabled());
    EXPECT_EQ(editor.UIGetState(35351) & kZotUIStateDisabled, 0u);
    // Entries whose commands are not shown stay out of the open menu.
    for (std::size_t i = 0; i < menu->NumberOfItems(); ++i)
        if (menu->ItemAt(i)->IsHidden()) {
            EXPECT_FALSE(realiser().MenuBarItemFrame(*menu->ItemAt(i)).has_value()) << menu->ItemAt(i)->Title();
        }
    const std::optional<Rect> frame = realiser().MenuBarItemFrame(*copy);
    // The row is placed before the menu is painted: the picture is taken again until the text is on it.
    const auto ink = [](const kvtest::Screenshot& s) { return s.CountDark(0, 0, s.width, s.height); };
    const kvtest::Screenshot shot =
        ScreenAreaWhen(int(frame->MinX()), int(frame->MinY()), int(frame->Width()), int(frame->Height()),
                       "edit-menu-copy", [&](const kvtest::Screenshot& s) { return ink(s) > 10; });
    EXPECT_GT(ink(shot), 10u) << "no text on the Copy entry in " << shot.path;

    Keys({"Escape", "Escape", "Escape"});
    EXPECT_TRUE(RunUntil([&] { return !realiser().MenuBarItemFrame(*copy).has_value(); }, std::chrono::seconds(5)));
}

TEST_F(EditorCommandsGtkTest, ARightClickOnARowOpensTheContextMenuOfItsItemWithTheWindowsCommandStates)
{
    CEditor& editor = Open();
    Settle();
    PickBank();
    // Clone is hidden behind the menu's back: the menu takes the window's states as it opens.
    editor.UISetState(33026, kZotUIStateDisabled);
    const long row = RowNamed("bank");
    ASSERT_GE(row, 0);
    const Rect cell = Outline()->FrameOfCell(0, row);
    const std::vector<std::string> at = XPoint(Win(), Outline()->ConvertPointToView({cell.MinX() + 30, cell.MidY()}, nullptr));

    std::vector<long> shown;
    std::size_t dark = 0;
    bool seen = false;
    std::optional<std::chrono::steady_clock::time_point> paintedBy;
    const platform::TimerId watch = app().Loop().AddTimer(
        std::chrono::milliseconds(20),
        [&] {
            const std::uint64_t xid = realiser().TrackedMenuXWindow();
            if (xid == 0 || seen || !editor.ContextMenuDelegate())
                return;
            const std::shared_ptr<Menu>& menu = editor.ContextMenuDelegate()->ControllingMenu();
            shown.clear();
            for (std::size_t i = 0; i < menu->NumberOfItems(); ++i) {
                MenuItem* entry = menu->ItemAt(i);
                if (!entry->IsSeparatorItem() && realiser().TrackedMenuItemFrame(*entry).has_value())
                    shown.push_back(entry->Tag());
            }
            if (shown.empty())
                return; // not placed yet
            // A placed menu is painted a moment later, on a busy machine long after: the picture is
            // taken again (the menu turning the loop between) until the text is on it.
            if (!paintedBy)
                paintedBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            kvtest::Screenshot shot = TakeScreenshot(std::to_string(xid), "context-menu");
            dark = shot.CountDark(0, 0, shot.width, shot.height);
            if (dark <= 50 && std::chrono::steady_clock::now() < *paintedBy)
                return;
            seen = true;
            Xdotool({"key", "Escape"});
        },
        std::chrono::milliseconds(20), platform::ui::CommonModes());
    Xdotool({"mousemove", "--sync", at[0], at[1], "click", "3"});
    EXPECT_TRUE(RunUntil([&] { return seen && realiser().TrackedMenuXWindow() == 0; }, std::chrono::seconds(40)))
        << "no context menu opened";
    app().Loop().CancelTimer(watch);
    // Rename, Delete, Copy and Protected; Clone went with its state.
    EXPECT_EQ(shown, (std::vector<long>{33025, 33027, 35351, 32826}));
    EXPECT_GT(dark, 50u) << "the menu shows no text";
    EXPECT_EQ(Selected(), "bank");
}

TEST_F(EditorCommandsGtkTest, ShiftF10AndTheMenuKeyOpenTheContextMenuOfTheSelectedRowUnderItAndEscapeClosesIt)
{
    CEditor& editor = Open();
    Settle();
    PickBank();
    // The row is chosen with the keyboard: up to the one above, down again.
    Xdotool({"key", "Up"});
    ASSERT_TRUE(RunUntil([&] { return Selected() != "bank"; }, std::chrono::seconds(5)));
    Xdotool({"key", "Down"});
    ASSERT_TRUE(RunUntil([&] { return Selected() == "bank"; }, std::chrono::seconds(5)));
    editor.UISetState(33026, kZotUIStateDisabled);

    // The row's place in X root pixels.
    const long row = RowNamed("bank");
    ASSERT_GE(row, 0);
    const Rect r = Outline()->RectOfRow(row);
    const std::vector<std::string> a = XPoint(Win(), Outline()->ConvertPointToView({r.MinX(), r.MinY()}, nullptr));
    const std::vector<std::string> b = XPoint(Win(), Outline()->ConvertPointToView({r.MaxX(), r.MaxY()}, nullptr));
    const int left = std::stoi(a[0]);
    const int top = std::min(std::stoi(a[1]), std::stoi(b[1]));
    const int bottom = std::max(std::stoi(a[1]), std::stoi(b[1]));
    // What lies under the row before the menu opens, to compare with it.
    const kvtest::Screenshot before = TakeScreenArea(left, bottom, 160, 60, "under-row-before");

    // Shift+F10 and the Menu key, the desktop's two context-menu keys.
    for (const char* key : {"shift+F10", "Menu"}) {
        SCOPED_TRACE(key);
        std::vector<long> shown;
        std::optional<Rect> first;
        std::size_t changed = 0;
        std::optional<std::chrono::steady_clock::time_point> paintedBy;
        bool seen = false;
        const platform::TimerId watch = app().Loop().AddTimer(
            std::chrono::milliseconds(20),
            [&] {
                const std::uint64_t xid = realiser().TrackedMenuXWindow();
                if (xid == 0 || seen || !editor.ContextMenuDelegate())
                    return;
                const std::shared_ptr<Menu>& menu = editor.ContextMenuDelegate()->ControllingMenu();
                for (std::size_t i = 0; i < menu->NumberOfItems(); ++i) {
                    MenuItem* entry = menu->ItemAt(i);
                    if (entry->IsSeparatorItem())
                        continue;
                    if (const std::optional<Rect> frame = realiser().TrackedMenuItemFrame(*entry)) {
                        shown.push_back(entry->Tag());
                        if (!first)
                            first = frame;
                    }
                }
                if (shown.empty())
                    return; // not placed yet
                const kvtest::Screenshot during = TakeScreenArea(left, bottom, 160, 60, "under-row-menu");
                changed = 0;
                for (std::size_t i = 0; i + 3 < during.rgba.size() && i + 3 < before.rgba.size(); i += 4)
                    changed += std::abs(int(during.rgba[i]) - int(before.rgba[i])) > 40 ||
                                       std::abs(int(during.rgba[i + 1]) - int(before.rgba[i + 1])) > 40
                                   ? 1
                                   : 0;
                if (!paintedBy)
                    paintedBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                if (changed < 1000 && std::chrono::steady_clock::now() < *paintedBy) {
                    shown.clear(); // not painted yet: look again
                    first.reset();
                    return;
                }
                seen = true;
                Xdotool({"key", "Escape"});
            },
            std::chrono::milliseconds(20), platform::ui::CommonModes());
        Xdotool({"key", key});
        EXPECT_TRUE(RunUntil([&] { return seen && realiser().TrackedMenuXWindow() == 0; }, std::chrono::seconds(40)))
            << "no context menu opened, or Escape did not close it";
        app().Loop().CancelTimer(watch);
        // The entries the right click shows for the login.
        EXPECT_EQ(shown, (std::vector<long>{33025, 33027, 35351, 32826}));
        ASSERT_TRUE(first.has_value());
        // The menu hangs from the row: its first entry starts within the row's lower half or just under it.
        EXPECT_GE(first->MinY(), (top + bottom) / 2.0);
        EXPECT_LE(first->MinY(), bottom + 12.0);
        EXPECT_GE(first->MinX(), left - 4.0);
        EXPECT_GT(changed, 1000u) << "the menu is not drawn under the row";
        EXPECT_EQ(Selected(), "bank");
    }
}

} // namespace
