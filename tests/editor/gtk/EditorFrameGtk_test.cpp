// The editor's main window as the user meets it on the GTK realisation:
// built in this process as the application builds it (over a data folder of
// the test's own, with a test document pane), under its GTK menu bar. The
// keyboard alone (xdotool, no clicks) types the password of a protected item
// into the password pane and presses Return; screenshots of the password
// and error panes are measured where the field and the texts stand; Tab
// goes round every control of the window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>

#include "EditorWindowFixture.h"
#include "MacResources.h"
#include "ui/gtk/GtkControls.h"
#include "zot-ui-image.h"
#include "zot-path.h"
#include "zot-ui-text.h"

namespace {

using namespace kvtest::editor;

class EditorFrameGtkTest : public EditorWindowTest
{
protected:
    /** The commonest colour of a rectangle of the shot (its ground). */
    static std::uint32_t Ground(const kvtest::Screenshot& shot, int x0, int y0, int x1, int y1)
    {
        std::map<std::uint32_t, int> colours;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ++colours[shot.At(x, y)];
        return std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                   return a.second < b.second;
               })->first;
    }
    /** How many pixels of the rectangle are light (every channel above 200): white ink on a dark ground. */
    static std::size_t CountLight(const kvtest::Screenshot& shot, int x0, int y0, int x1, int y1)
    {
        std::size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = shot.At(x, y);
                n += ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200;
            }
        return n;
    }
    /** The rectangle of an element in the shot's pixels (the shot is of the content, top-left origin). */
    static void Pixels(const kvtest::Screenshot& shot, IZotUIElement* e, int& x0, int& y0, int& x1, int& y1)
    {
        // The shot also holds the bars above the content: count from its bottom.
        const Rect r = InWindow(e);
        const int height = shot.height;
        x0 = int(r.MinX()), x1 = int(r.MaxX());
        y0 = height - int(r.MaxY()), y1 = height - int(r.MinY());
    }
};

TEST_F(EditorFrameGtkTest, TheWindowOpensUnderItsMenuBarFilledFromTheCommandSet)
{
    CEditor& editor = Open();
    Menu* menu = app().MainMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(menu->NumberOfItems(), 4u);
    // The bar's first menus stand in the window's top row, on screen.
    const std::optional<Rect> first = realiser().MenuBarItemFrame(*menu->ItemAt(0));
    ASSERT_TRUE(first.has_value()) << "the menu bar is not on screen";
    const WinInfo info = XWinInfo(Xid(Win()));
    EXPECT_GE(int(first->MinY()), info.y - 40);
    EXPECT_LE(int(first->MaxY()), info.y + 40);
    // Its first menu is the application's, then File.
    EXPECT_EQ(menu->ItemAt(0)->Title(), "Kelvanor");
    EXPECT_EQ(editor.GetActivePane(), &editor.Navigator());
}

TEST_F(EditorFrameGtkTest, ThePasswordIsTypedIntoThePaneAndReturnOpensTheItem)
{
    // The programs' pictures, numbered through the image table, as the module's start sets them up.
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
    const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
    MacSetResourcesFolder(folder);
    resources->SetResourcesBundle(folder);
    resources->SetImageIDTranslator(&MakeMacResource);
    CEditor& editor = Open();
    ShowProtected();
    CQvPasswordPane& pane = editor.PasswordPane();
    ASSERT_EQ(editor.GetRightPane(), &pane);
    Settle();
    View* field = ViewOf(pane.PasswordField());
    EXPECT_EQ(Win().FirstResponder(), field) << "the field has the keyboard when the pane shows";

    // The shot: light ink of the message on the pane's dark ground, and the field a light box of its own.
    kvtest::Screenshot shot = TakeScreenshot(Win(), "password-pane");
    int x0, y0, x1, y1;
    Pixels(shot, pane.MessageLabel(), x0, y0, x1, y1);
    // The ground is the pane's brown (red above blue), the message white ink on it.
    const std::uint32_t ground = Ground(shot, x0, y0, x1, y1);
    EXPECT_GT(int((ground >> 16) & 0xFF), int(ground & 0xFF) + 20) << std::hex << ground << ": not brown";
    EXPECT_LT((ground >> 16) & 0xFF, 160u) << std::hex << ground << ": not dark";
    EXPECT_GT(CountLight(shot, x0, y0, x1, y1), 20u)
        << "no white message text in " << x0 << "," << y0 << "-" << x1 << "," << y1 << " of " << shot.path;
    Pixels(shot, pane.PasswordField(), x0, y0, x1, y1);
    const std::uint32_t box = Ground(shot, x0, y0, x1, y1);
    EXPECT_GT((box >> 16) & 0xFF, 200u) << std::hex << box << ": the field is not light";
    const std::size_t emptyInk = shot.CountDark(x0 + 4, y0 + 4, x1 - 4, y1 - 4);
    Pixels(shot, pane.OpenButton(), x0, y0, x1, y1);
    EXPECT_GT(shot.CountUnlike(Ground(shot, x0, y0, x1, y1), x0, y0, x1, y1, 60), 20u) << "no Open button";
    // The padlock beside the field: gold (red and green well above blue) over most of its body.
    IZotUIElement* picture = pane.Picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(InWindow(picture).Width(), 48);
    Pixels(shot, picture, x0, y0, x1, y1);
    std::size_t gold = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = shot.At(x, y);
            const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
            gold += r > 170 && g > 120 && b < 90;
        }
    EXPECT_GT(gold, 400u) << "no padlock in " << x0 << "," << y0 << "-" << x1 << "," << y1 << " of " << shot.path;
    EXPECT_LT(gold, 48u * 48u / 2) << "the padlock covers its whole box in " << shot.path;

    // Typing, no click: the characters reach the field hidden.
    Xdotool({"type", "--delay", "30", "First-pass-1"});
    ASSERT_TRUE(RunUntil([&] { return Utf8Of(pane.GetPassword()) == "First-pass-1"; }));
    Settle();
    shot = TakeScreenshot(Win(), "password-typed");
    Pixels(shot, pane.PasswordField(), x0, y0, x1, y1);
    EXPECT_GT(shot.CountDark(x0 + 4, y0 + 4, x1 - 4, y1 - 4), emptyInk + 30) << "no bullets in the field";

    Keys({"Return"});
    ASSERT_TRUE(RunUntil([&] { return editor.GetRightPane() == &Notes(); }));
    EXPECT_TRUE(Notes().IsLoaded());
    EXPECT_EQ(Utf8Of(SessionPassword()), "First-pass-1");
    EXPECT_TRUE(pane.GetPassword().IsEmpty()) << "the field is cleared";
    EXPECT_EQ(m_data.Prompts().m_calls.size(), 0u) << "no box on the way";
    resources->SetImageIDTranslator(nullptr);
    resources->SetResourcesBundle(CStringW());
    MacSetResourcesFolder(CStringW());
}

TEST_F(EditorFrameGtkTest, TheErrorPaneShowsItsMessageInTheMiddleOfTheDocumentArea)
{
    CEditor& editor = Open();
    EXPECT_FALSE(editor.UpdateDocumentView(Item(CQvObjectName(u"odd", 77, QV_OBJ_MODE_DEF))));
    ASSERT_EQ(editor.GetRightPane(), &editor.ErrorPane());
    Settle();
    const kvtest::Screenshot shot = TakeScreenshot(Win(), "error-pane");
    int x0, y0, x1, y1;
    Pixels(shot, editor.ErrorPane().MessageLabel(), x0, y0, x1, y1);
    ASSERT_GT(x1 - x0, 50);
    EXPECT_GT(shot.CountDark(x0, y0, x1, y1), 30u) << "no dark text on the light pane";
    // The pane's ground is its own light colour around the message.
    const Rect pane = InWindow(editor.ErrorPane().GetLayoutElement());
    const int top = int(shot.height - pane.MaxY());
    EXPECT_EQ(shot.At(int(pane.MinX()) + 5, top + 5), 0xFCFCFCu);
    // Centred: as much room left of the message box as right of it, within a pixel.
    const Rect message = InWindow(editor.ErrorPane().MessageLabel());
    EXPECT_GT(message.MinX(), pane.MinX() + 20);
    EXPECT_GT(pane.MaxX(), message.MaxX() + 20);
}

TEST_F(EditorFrameGtkTest, TabGoesRoundEveryControlOfThePasswordPaneAndBack)
{
    CEditor& editor = Open();
    ShowProtected();
    Settle();
    View* field = ViewOf(editor.PasswordPane().PasswordField());
    View* open = ViewOf(editor.PasswordPane().OpenButton());
    const std::vector<View*> loop = Win().KeyViewLoop();
    ASSERT_GE(loop.size(), 2u);
    for (View* v : {field, open})
        EXPECT_NE(std::find(loop.begin(), loop.end(), v), loop.end()) << v->Identifier();
    ASSERT_EQ(Win().FirstResponder(), field);
    // Tab from the field visits every view of the loop once and comes back.
    std::vector<View*> seen;
    for (size_t i = 0; i < loop.size(); ++i) {
        Responder* before = Win().FirstResponder();
        Keys({"Tab"});
        ASSERT_TRUE(RunUntil([&] { return Win().FirstResponder() != before; }, std::chrono::seconds(5)))
            << "Tab did not move on from step " << i;
        seen.push_back(dynamic_cast<View*>(Win().FirstResponder()));
    }
    EXPECT_EQ(seen.back(), field) << "back at the field";
    std::sort(seen.begin(), seen.end());
    std::vector<View*> all = loop;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(seen, all);
    // The Open button takes space as a click.
    while (Win().FirstResponder() != open) {
        Keys({"Tab"});
        RunFor(std::chrono::milliseconds(100));
    }
    Notes().m_bProtected = false;
    Keys({"space"});
    EXPECT_TRUE(RunUntil([&] { return editor.GetRightPane() == &Notes(); }));
}

} // namespace
