// The navigator's tree and its Add button as a keyboard and screen-reader
// user meets them, on the X server: a python3 AT-SPI client
// (tests/support/atspi_user.py) reads the rows' expandable and expanded
// states and runs a row's "expand or contract" action; keys sent with
// xdotool move the selection (arrows, Home, End, typed text) and the
// client hears a focus or active-descendant event naming each row the
// selection reaches; the Add button's menu, worked through its entries'
// actions, is enabled as File > New... is and creates each item's file;
// Delete with an identity's instance selected deletes the instance; and
// the rows, measured on screenshots, hold their text and pictures at the
// desktop's text scale and font.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../gtk/EditorWindowFixture.h"
#include "MacEditorIdentityPane.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "MacSystemImageLoader.h"
#include "QvPrompts.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Application.h"
#include "ui/gtk/GtkControls.h"
#include "ui/gtk/PangoMeasure.h"
#include "zot-path.h"
#include "zot-ui-image.h"

namespace navtree {

using namespace kvtest::editor;
using Found = kvtest::AtspiFound;
using Clock = std::chrono::steady_clock;

/** A client whose report is read while the loop turns, also inside a menu's own loop. */
struct Reader
{
    platform::ChildProcess child;
    std::string out;
    bool started = false;
    bool ended = false;

    bool Start(const std::string& python, const std::string& roles, const std::string& steps, bool whole = true)
    {
        std::string error;
        started = kvtest::StartAtspiUser(python, roles, steps, child, error, "", whole);
        EXPECT_TRUE(started) << error;
        ended = !started;
        return started;
    }
    /** Reads what is there; @return whether the client has ended (stopped past the deadline). */
    bool Pump(Clock::time_point deadline)
    {
        if (ended)
            return true;
        char buf[4096];
        ssize_t n;
        while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        platform::ExitStatus status;
        std::string error;
        if (child.WaitFor(std::chrono::milliseconds(0), Clock::now() > deadline, status, error) && status.timedOut &&
            Clock::now() <= deadline)
            return false;
        while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        kvtest::NoteAtspiUserEnd(status, Clock::now() > deadline, out);
        ended = true;
        return true;
    }
    std::vector<Found> Report() const
    {
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }
};

class NavigatorTreeTest : public EditorWindowTest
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
        for (const char* file : {"/Work/network.qvp", "/Work/wiki.qvp", "/bank.qvp", "/beach.qvp", "/news.qvb"})
            Touch(file);
        Refresh();
    }

    static std::string DataDir() { return Utf8Of(g_Settings.GetRootUserDataDir()); }
    static void Touch(const std::string& file)
    {
        FILE* f = std::fopen((DataDir() + file).c_str(), "w");
        ASSERT_NE(f, nullptr) << DataDir() << file;
        std::fclose(f);
    }
    static void Refresh()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    CQvNavigatorPane& Nav() { return m_editor->Navigator(); }
    ZotOutlineView& Outline() { return *Nav().TreeView()->OutlineView(); }
    std::string RowText(long row) { return Outline().PreparedCell(0, row).StringValue(); }
    /** Opens the window with the logins' row open and its folder closed, as the tests expect. */
    void OpenOnLogins()
    {
        Open();
        Settle();
        Outline().ExpandItem(Outline().ItemAtRow(0));
        if (const long work = RowNamed("Work"); work >= 0)
            Outline().CollapseItem(Outline().ItemAtRow(work));
        Settle();
    }
    std::string Rows()
    {
        std::string rows;
        for (long row = 0; row < Outline().NumberOfRows(); ++row)
            rows += RowText(row) + "\n";
        return rows;
    }
    long RowNamed(const std::string& name)
    {
        for (long row = 0; row < Outline().NumberOfRows(); ++row)
            if (RowText(row) == name)
                return row;
        return -1;
    }

    std::vector<Found> RunWithUser(const std::string& steps, bool whole = true)
    {
        return kvtest::RunAtspiUser(m_python, R"("frame")", steps, [this] { RunFor(std::chrono::milliseconds(20)); },
                                    {}, whole);
    }
    /**
     * The client on the main window searching for the nodes it needs, not
     * reading it whole: it first waits for the tree's row named ready (the
     * toolkit hands a window's tree to the bus a little after it shows).
     */
    std::vector<Found> SearchWithUser(const std::string& ready, const std::string& steps)
    {
        return RunWithUser(R"({"do": "walk", "settle": 30, "until": {"role": "table cell", "name": ")" + ready +
                               R"(", "state": "showing"}}, )" + steps,
                           false);
    }
    /** A step that reports the tree's row of that name. */
    static std::string FindRow(const std::string& name)
    {
        return R"({"do": "find", "role": "table cell", "name": ")" + name + R"("})";
    }
    /** The last reading's node of that role and name (the first reading when no walk read again). */
    static const Found* LastRead(const std::vector<Found>& report, const std::string& role, const std::string& name)
    {
        const Found* found = nullptr;
        bool again = false;
        for (const Found& f : report)
            again = again || f.kind == "again";
        for (const Found& f : report)
            if (f.kind == (again ? "again" : "node") && f.role == role && f.name == name)
                found = &f;
        return found;
    }

    /**
     * Runs frameSteps with a client on the main window; once a menu is
     * tracked a second client works it through menuSteps (the first
     * searches for its nodes, the second reads the menu whole), and Escape closes
     * a menu still open when that client is done. @return the menu client's report
     */
    std::vector<Found> WorkMenu(const std::string& frameSteps, const std::string& menuSteps)
    {
        Reader frame, menu;
        bool opened = false, done = false;
        const auto deadline = Clock::now() + std::chrono::seconds(kvtest::AtspiLimitSeconds() + 20);
        const platform::TimerId watch = app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                if (done)
                    return;
                if (frame.started && !frame.Pump(deadline))
                    return;
                const bool tracked = realiser().TrackedMenuXWindow() != 0;
                if (!opened) {
                    if (!tracked) {
                        if (Clock::now() > deadline)
                            done = true;
                        return;
                    }
                    opened = true;
                    menu.Start(m_python, R"("window", "menu", "popup menu")", menuSteps);
                    return;
                }
                if (!menu.Pump(deadline))
                    return;
                if (tracked)
                    Xdotool({"key", "Escape"});
                else
                    done = true;
            },
            std::chrono::milliseconds(50), platform::ui::CommonModes());
        frame.Start(m_python, R"("frame")", frameSteps, false);
        EXPECT_TRUE(RunUntil("the menu opened, worked by its client and closed", [&] { return done; },
                             std::chrono::seconds(kvtest::AtspiLimitSeconds() + 40)));
        app().Loop().CancelTimer(watch);
        if (!frame.ended)
            frame.Pump(Clock::now());
        EXPECT_TRUE(opened) << "no menu opened";
        frame.Report();
        return menu.Report();
    }

    std::string m_python;
};

TEST_F(NavigatorTreeTest, RowsSayWhetherTheyOpenAndTheirExpandActionOpensAndClosesThem)
{
    OpenOnLogins();
    ASSERT_GE(RowNamed("Work"), 0) << Rows();
    const OutlineItem work = Outline().ItemAtRow(RowNamed("Work"));
    ASSERT_FALSE(Outline().IsItemExpanded(work)) << "the folder starts closed";

    const std::vector<Found> opened = SearchWithUser(
        "Work", FindRow("Work") + ", " + FindRow("bank") + ", " + FindRow("LOGINS") + ", " +
                    R"({"do": "act", "role": "table cell", "name": "Work", "action": "expand or contract"},
                       {"do": "walk", "until": {"role": "table cell", "name": "network", "state": "showing"}}, )" +
                    FindRow("Work") + ", " + FindRow("wiki"));
    // Read first: a folder opens and is closed, an item does not open, the open category row says so.
    struct Case { const char* name; bool expandable, expanded; };
    for (const Case& c : {Case{"Work", true, false}, Case{"bank", false, false}, Case{"LOGINS", true, true}}) {
        SCOPED_TRACE(c.name);
        const Found* cell = kvtest::FindAtspiNode(opened, "node", "table cell", c.name);
        ASSERT_NE(cell, nullptr) << kvtest::DumpAtspiReport(opened);
        EXPECT_EQ(cell->Has("expandable"), c.expandable) << cell->states;
        EXPECT_EQ(cell->Has("expanded"), c.expanded) << cell->states;
        if (c.expandable)
            EXPECT_TRUE(cell->CanDo("expand or contract")) << cell->actions;
    }
    // The action opened the folder in the model, and its row says so now.
    EXPECT_TRUE(RunUntil("the folder opened by its row's action", [&] { return Outline().IsItemExpanded(work); }));
    const Found* now = LastRead(opened, "table cell", "Work");
    ASSERT_NE(now, nullptr) << kvtest::DumpAtspiReport(opened);
    EXPECT_TRUE(now->Has("expanded")) << now->states;
    ASSERT_NE(LastRead(opened, "table cell", "wiki"), nullptr) << "the folder's rows show";

    // The same action closes it again; its rows go.
    const std::vector<Found> closed =
        SearchWithUser("Work", R"({"do": "act", "role": "table cell", "name": "Work", "action": "expand or contract"},
                                  {"do": "gone", "role": "table cell", "name": "network"}, )" +
                                   FindRow("Work"));
    EXPECT_TRUE(RunUntil("the folder closed by its row's action", [&] { return !Outline().IsItemExpanded(work); }));
    Settle();
    EXPECT_EQ(RowNamed("network"), -1);
    const Found* after = LastRead(closed, "table cell", "Work");
    ASSERT_NE(after, nullptr) << kvtest::DumpAtspiReport(closed);
    EXPECT_FALSE(after->Has("expanded")) << after->states;
    const Found* gone = nullptr;
    for (const Found& f : closed)
        if (f.kind == "step")
            gone = &f;
    ASSERT_NE(gone, nullptr) << kvtest::DumpAtspiReport(closed);
    EXPECT_EQ(gone->states, "ok") << "the folder's rows did not go: " << gone->text;
}

TEST_F(NavigatorTreeTest, TheFocusFollowsEachRowTheArrowsHomeEndAndTypedTextReach)
{
    OpenOnLogins();
    Outline().SelectRowIndexes({0}, false);
    Win().MakeFirstResponder(&Outline());
    Settle();
    ASSERT_TRUE(FocusAndWait(Win()));
    const long rows = Outline().NumberOfRows();
    ASSERT_GE(rows, 5);
    // Where each key takes the selection: a row down twice, the last row, the first, then the
    // first row after it starting with "b", and the one starting with "be".
    const std::vector<std::string> keys = {"Down", "Down", "End", "Home", "b", "e"};
    const std::vector<std::string> reached = {RowText(1), RowText(2), RowText(rows - 1), RowText(0), "bank", "beach"};
    ASSERT_EQ(RowText(0), "LOGINS");
    ASSERT_EQ(RowText(2), "bank") << "the rows this test expects";

    std::string steps = R"({"do": "keys", "wait": 0.35, "events": ["object:state-changed:focused",
                                                                    "object:active-descendant-changed"], "keys": [)";
    for (std::size_t i = 0; i < keys.size(); ++i)
        steps += (i ? ", \"" : "\"") + keys[i] + "\"";
    steps += "]}";
    const std::vector<Found> report = RunWithUser(steps);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back().kind, "step");
    EXPECT_EQ(report.back().states, "ok") << "a key was not sent";

    // The selection ended where the keys took it, typed text included.
    EXPECT_TRUE(RunUntil("the row typed ahead selected", [&] {
        return Outline().SelectedRow() >= 0 && RowText(Outline().SelectedRow()) == "beach";
    })) << "selected: " << (Outline().SelectedRow() >= 0 ? RowText(Outline().SelectedRow()) : "nothing");
    // Each key brought an event naming the row it reached, as a screen reader announces it.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        bool heard = false;
        for (const Found& f : report)
            heard = heard || (f.kind == "event" && f.text == std::to_string(i + 1) && f.name == reached[i]);
        EXPECT_TRUE(heard) << "no focus event for " << reached[i] << "\n" << kvtest::DumpAtspiReport(report);
    }
}

TEST_F(NavigatorTreeTest, TheAddButtonsEntriesAreEnabledAsFileNewsAndEachCreatesItsItem)
{
    g_pSharedData->SetMasterPassword(u"Alpha-pass-1");
    Open();
    Settle();
    const char* entries[] = {"New Identity", "New Contact", "New Safenote"};

    // File > New... as the menu bar offers it.
    const std::string bar = R"("under": {"role": "menu bar"}, )";
    std::string fileSteps =
        R"({"do": "click", )" + bar + R"("role": "menu", "state": "showing", "name": "File"},
           {"do": "walk", )" + bar + R"("until": {"name": "New...", "state": "showing"}},
           {"do": "click", )" + bar + R"("role": "menu", "state": "showing", "name": "New..."},
           {"do": "walk", )" + bar + R"("until": {"name": "New Safenote", "state": "showing"}})";
    for (const char* entry : entries)
        fileSteps += R"(, {"do": "find", )" + bar + R"("role": "menu item", "name": ")" + entry + R"("})";
    const std::vector<Found> file = SearchWithUser("LOGINS", fileSteps);
    Keys({"Escape", "Escape", "Escape"});
    Settle();

    struct Case { const char* entry; const char* file; };
    const Case cases[] = {{"New Identity", "New Identity.qvt"}, {"New Contact", "New Contact.qvc"},
                          {"New Safenote", "New Safenote.qvn"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::vector<Found> menu = WorkMenu(R"({"do": "click", "role": "push button", "name": "Add"})",
                                                 std::string(R"({"do": "click", "name": ")") + c.entry + R"("})");
        if (c.entry == cases[0].entry)
            for (const char* entry : entries) {
                SCOPED_TRACE(entry);
                const Found* inMenu = nullptr;
                for (const Found& f : menu)
                    if (f.kind == "node" && f.name == entry)
                        inMenu = &f;
                const Found* inFile = LastRead(file, "menu item", entry);
                ASSERT_NE(inMenu, nullptr) << kvtest::DumpAtspiReport(menu);
                ASSERT_NE(inFile, nullptr) << kvtest::DumpAtspiReport(file);
                EXPECT_TRUE(inMenu->Has("enabled")) << "the entry has a command to run";
                EXPECT_EQ(inMenu->Has("enabled"), inFile->Has("enabled")) << "File > New... differs";
                EXPECT_TRUE(inMenu->CanDo("click")) << inMenu->actions;
            }
        // The chosen entry made the item's file in the data folder, and its row is renamed in place.
        EXPECT_TRUE(RunUntil(std::string("the data folder holding ") + c.file, [&] {
            for (const auto& e : std::filesystem::recursive_directory_iterator(DataDir()))
                if (e.path().filename() == c.file)
                    return true;
            return false;
        }));
        EXPECT_TRUE(RunUntil("the new row renamed in place", [&] { return Outline().CurrentEditor() != nullptr; }));
        Outline().AbortEditing();
        Settle();
    }
    g_pSharedData->SetMasterPassword(CStringW());
}

TEST_F(NavigatorTreeTest, TheBarsButtonsPushInWhilePressed)
{
    Open();
    Settle();
    for (CZotUIImageButton* button : {Nav().AddButton(), Nav().RemoveButton(), Nav().ActionButton()}) {
        auto* view = dynamic_cast<platform::ui::Button*>(ViewOf(button));
        ASSERT_NE(view, nullptr);
        SCOPED_TRACE(view->AccessibleName());
        EXPECT_EQ(button->GetButtonType(), 7u);
        EXPECT_EQ(view->GetButtonType(), platform::ui::ButtonType::MomentaryPushIn);
    }
    // Pressed, the button darkens where it stood plain (it has no picture for the pressed state).
    // The pointer leaves it before the release, so the press opens no menu.
    const Rect r = InWindow(Nav().AddButton());
    const kvtest::Screenshot plain = TakeScreenshot(Win(), "add-plain");
    const std::vector<std::string> at = XPoint(Win(), {r.MidX(), r.MidY()});
    Xdotool({"mousemove", at[0], at[1], "sleep", "0.2", "mousedown", "1"});
    RunFor(std::chrono::milliseconds(300));
    Settle();
    const kvtest::Screenshot pressed = TakeScreenshot(Win(), "add-pressed");
    const std::vector<std::string> away = XPoint(Win(), {r.MidX() + 200, r.MidY() + 200});
    Xdotool({"mousemove", away[0], away[1], "sleep", "0.2", "mouseup", "1"});
    Settle();
    EXPECT_EQ(realiser().TrackedMenuXWindow(), 0u) << "the press opened the menu";
    const int x0 = int(r.MinX()) + 1, x1 = int(r.MaxX()) - 1;
    const int y0 = plain.height - int(r.MaxY()) + 1, y1 = plain.height - int(r.MinY()) - 1;
    auto luminance = [&](const kvtest::Screenshot& s) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t p = s.At(x, y);
                sum += ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff);
            }
        return sum / std::max(1, (x1 - x0) * (y1 - y0));
    };
    EXPECT_LT(luminance(pressed), luminance(plain) - 10) << pressed.path << " is not darker than " << plain.path;
}

/**
 * The desktop's text settings for a while: its font (gtk-font-name) and
 * its text scale (GDK_DPI_SCALE over 96 dpi), put back when it goes.
 */
class DesktopText
{
public:
    DesktopText(const char* font, double scale)
    {
        GtkSettings* settings = gtk_settings_get_default();
        gchar* name = nullptr;
        g_object_get(settings, "gtk-font-name", &name, "gtk-xft-dpi", &m_dpi, nullptr);
        m_font = name != nullptr ? name : "";
        g_free(name);
        if (const char* env = std::getenv("GDK_DPI_SCALE"))
            m_scale = env;
        ::setenv("GDK_DPI_SCALE", std::to_string(scale).c_str(), 1);
        // GTK reads the scale again when the resolution setting changes.
        g_object_set(settings, "gtk-font-name", font, "gtk-xft-dpi", 96 * 1024, nullptr);
    }
    ~DesktopText()
    {
        if (m_scale.empty())
            ::unsetenv("GDK_DPI_SCALE");
        else
            ::setenv("GDK_DPI_SCALE", m_scale.c_str(), 1);
        g_object_set(gtk_settings_get_default(), "gtk-font-name", m_font.c_str(), "gtk-xft-dpi", m_dpi, nullptr);
    }
    DesktopText(const DesktopText&) = delete;
    DesktopText& operator=(const DesktopText&) = delete;

private:
    std::string m_font, m_scale;
    gint m_dpi = -1;
};

class NavigatorRowsTest : public NavigatorTreeTest
{
protected:
    void SetUp() override
    {
        NavigatorTreeTest::SetUp();
        // The programs' own pictures, the folder's among them.
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(folder);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(&MakeMacResource);
        // The folder's picture is the desktop theme's, at the size the program loads it (larger than a row).
        CZotUIImage::SetLoadSysImageFn(&MacLoadSystemImage);
    }
    void TearDown() override
    {
        NavigatorTreeTest::TearDown();
        CZotUIImage::SetLoadSysImageFn(nullptr);
        CZotUIResourceManager::GetResourceManager()->SetImageIDTranslator(nullptr);
        CZotUIResourceManager::GetResourceManager()->SetResourcesBundle(CStringW());
        MacSetResourcesFolder(CStringW());
    }

    /**
     * Opens the window under the desktop's font and text scale and measures
     * two folder rows on its screenshot: a name with capitals and descenders
     * shows as tall as Pango draws it in the rows' font (nothing of it cut
     * off), and a folder's picture stands inside its row with the row's
     * edges clear, the category row below it untouched.
     */
    void Measure(const char* font, double scale, const std::string& shotName)
    {
        DesktopText desktop(font, scale);
        ASSERT_NEAR(platform::ui::gtk::DesktopTextScale(), scale, 0.01) << "the desktop's text scale did not take";
        // The logins category holds two folders and no logins: the second folder is followed by a category row.
        for (const char* file : {"/bank.qvp", "/beach.qvp"})
            std::remove((DataDir() + file).c_str());
        ::mkdir((DataDir() + "/Hgjpq").c_str(), 0700);
        Refresh();
        OpenOnLogins();
        Outline().SelectRowIndexes({0}, false);
        Settle();
        const long named = RowNamed("Hgjpq"), folder = RowNamed("Work");
        ASSERT_GE(named, 0);
        ASSERT_GE(folder, 0);
        ASSERT_EQ(RowText(folder + 1), "BOOKMARKS") << "the rows this test expects";
        if (scale > 1.2)
            EXPECT_GT(Outline().RowHeight(), 17) << "the rows did not grow with the text";

        const kvtest::Screenshot shot = TakeScreenshot(Win(), shotName);
        // The rows where the tree's widget stands in the window (the toolbar above it is the desktop's height).
        GtkWidget* tree = platform::ui::gtk::ControlWidget(realiser(), Outline());
        ASSERT_NE(tree, nullptr);
        int treeX = 0, treeY = 0, topX = 0, topY = 0;
        GtkWidget* toplevel = gtk_widget_get_toplevel(tree);
        ASSERT_TRUE(gtk_widget_translate_coordinates(tree, toplevel, 0, 0, &treeX, &treeY));
        gdk_window_get_origin(gtk_widget_get_window(toplevel), &topX, &topY);
        const WinInfo shown = XWinInfo(Xid(Win()));
        // The picture holds the part of the window on the screen (it may start above the screen's top).
        treeX += topX - std::max(shown.x, 0);
        treeY += topY - std::max(shown.y, 0);
        struct Band { int x0, x1, y0, y1; };
        auto band = [&](long row) {
            const Rect r = Outline().RectOfRow(row);
            const Rect visible = Outline().VisibleRect();
            const int y = treeY + int(std::lround(r.MinY() - visible.MinY()));
            return Band{treeX + int(std::lround(r.MinX() - visible.MinX())),
                        treeX + int(std::lround(r.MaxX() - visible.MinX())), y, y + int(std::lround(r.Height()))};
        };
        // Where a row's text and picture start, by its level.
        const auto imageAt = [&](long row) {
            return int(std::lround(Outline().LevelForRow(row) * Outline().IndentationPerLevel() +
                                   platform::ui::OutlineView::kDisclosureWidth));
        };

        // The name's ink, against Pango's for the rows' own font.
        const Band text = band(named);
        const int textFrom = text.x0 + imageAt(named) + 16 + 3;
        int top = text.y1, bottom = text.y0 - 1;
        for (int y = text.y0; y < text.y1; ++y)
            if (shot.CountDark(textFrom, y, text.x1, y + 1) != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        PangoFontDescription* description =
            platform::ui::gtk::NewPangoFont(Outline().ColumnAt(0)->DataCell()->GetFont());
        PangoContext* context = gdk_pango_context_get_for_screen(gdk_screen_get_default());
        PangoLayout* layout = pango_layout_new(context);
        g_object_unref(context);
        pango_layout_set_font_description(layout, description);
        pango_font_description_free(description);
        pango_layout_set_text(layout, "Hgjpq", -1);
        PangoRectangle ink{};
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        g_object_unref(layout);
        ASSERT_GE(bottom, top) << "no text in the row, " << shot.path;
        EXPECT_NEAR(bottom - top + 1, ink.height, 2) << "the name is cut off in its row, " << shot.path;
        EXPECT_GT(top, text.y0) << "the name touches the row's top, " << shot.path;
        EXPECT_LT(bottom, text.y1 - 1) << "the name touches the row's bottom, " << shot.path;

        // The folder's picture inside its row, the row's first and last lines clear of it.
        const Band pic = band(folder);
        const int x0 = pic.x0 + imageAt(folder), x1 = x0 + 16;
        const std::uint32_t ground = shot.At(pic.x1 - 3, pic.y0 + 1);
        EXPECT_GT(shot.CountUnlike(ground, x0, pic.y0, x1, pic.y1, 24), 20u) << "no picture in the row, " << shot.path;
        EXPECT_EQ(shot.CountUnlike(ground, x0, pic.y0, x1, pic.y0 + 1, 24), 0u) << "the picture reaches the row above, "
                                                                                << shot.path;
        EXPECT_EQ(shot.CountUnlike(ground, x0, pic.y1 - 1, x1, pic.y1, 24), 0u) << "the picture reaches the row below, "
                                                                                << shot.path;
    }
};

TEST_F(NavigatorRowsTest, RowsHoldTheirTextAndPicturesAtTheDesktopsUsualText)
{
    Measure("DejaVu Sans 10", 1.0, "rows-usual");
}

TEST_F(NavigatorRowsTest, RowsGrowWithTheDesktopsTextScale)
{
    Measure("DejaVu Sans 10", 1.5, "rows-scale-1.5");
}

TEST_F(NavigatorRowsTest, RowsHoldTheirTextInALargeDesktopFont)
{
    Measure("DejaVu Sans 13", 1.0, "rows-font-13");
}

} // namespace navtree
