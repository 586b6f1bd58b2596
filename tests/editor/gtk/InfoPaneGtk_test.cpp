// The main window's info page on the GTK realisation, with the programs'
// own pictures: a screenshot of the home page measured where the category
// blocks and their orange Open links stand; Tab (xdotool) reaching a link
// and Return following it, and a pointer click on a link, each opening its
// category in the navigator and bringing up the category's page with its
// action link and picture.

#include <gtest/gtest.h>

#include <algorithm>

#include "EditorWindowFixture.h"
#include "MacEditorInfoPane.h"
#include "MacEditorNavigator.h"
#include "MacResources.h"
#include "QVDataProvider.h"
#include "zot-path.h"
#include "zot-ui-image.h"
#include "zot-ui-text.h"

namespace {

using namespace kvtest::editor;

class InfoPaneGtkTest : public EditorWindowTest
{
protected:
    void SetUp() override
    {
        EditorWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The programs' pictures, numbered through the image table, as the module's start sets them up.
        CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        resources->SetResourcesBundle(folder);
        resources->SetImageIDTranslator(&MakeMacResource);
    }
    void TearDown() override
    {
        EditorWindowTest::TearDown();
        CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
        resources->SetImageIDTranslator(nullptr);
        resources->SetResourcesBundle(CStringW());
        MacSetResourcesFolder(CStringW());
    }

    /** The rectangle of an element in the shot's pixels (the shot is of the content, top-left origin). */
    static void Pixels(const kvtest::Screenshot& shot, IZotUIElement* e, int& x0, int& y0, int& x1, int& y1)
    {
        const Rect r = InWindow(e);
        x0 = int(r.MinX()), x1 = int(r.MaxX());
        y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
    }
    /** Pixels of the rectangle whose colour is near the links' orange (0xCD8521). */
    static std::size_t CountOrange(const kvtest::Screenshot& shot, IZotUIElement* e)
    {
        int x0, y0, x1, y1;
        Pixels(shot, e, x0, y0, x1, y1);
        std::size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = shot.At(x, y);
                const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
                n += r > 170 && g > 100 && g < 175 && b < 110 && r - b > 90;
            }
        return n;
    }
    /** Pixels of the rectangle that are clearly green (the plus picture's disc). */
    static std::size_t CountGreen(const kvtest::Screenshot& shot, IZotUIElement* e)
    {
        int x0, y0, x1, y1;
        Pixels(shot, e, x0, y0, x1, y1);
        std::size_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = shot.At(x, y);
                const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
                n += g > r + 40 && g > b + 40;
            }
        return n;
    }
    CQvInfoPane& Info() { return m_editor->InfoPane(); }
};

TEST_F(InfoPaneGtkTest, TheHomePageShowsTheCategoriesAndALinkOpensOneOfThem)
{
    CEditor& editor = Open();
    CQvInfoPane& info = Info();
    ASSERT_EQ(editor.GetRightPane(), &info);
    ASSERT_EQ(info.GetCategory(), CQvInfoPane::enHome);
    Settle();
    const kvtest::Screenshot home = TakeScreenshot(Win(), "home");

    // Two categories a row: logins beside identities, bookmarks beside contacts, then safenotes.
    Rect link[5];
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        CZotUIStatic* open = info.HomeOpenLink(c);
        ASSERT_NE(open, nullptr);
        link[c] = InWindow(open);
        EXPECT_GT(link[c].Width(), 10);
        EXPECT_GT(CountOrange(home, open), 10u) << "no orange link text in " << home.path;
        CZotUIImage* cursor = nullptr;
        EXPECT_TRUE(open->GetCursor(cursor));
        EXPECT_EQ(cursor, CZotUIImage::CursorPointingHand());
    }
    // Tab reaches every link: each is in the window's key loop, and pressing Tab comes to the safenotes' one.
    const std::vector<View*> loop = Win().KeyViewLoop();
    for (int c = 0; c < 5; ++c)
        EXPECT_NE(std::find(loop.begin(), loop.end(), ViewOf(info.HomeOpenLink(c))), loop.end()) << c;
    View* last = ViewOf(info.HomeOpenLink(CQvInfoPane::enSafenotes));
    for (size_t i = 0; i <= loop.size() && Win().FirstResponder() != last; ++i) {
        Responder* before = Win().FirstResponder();
        Keys({"Tab"});
        ASSERT_TRUE(RunUntil([&] { return Win().FirstResponder() != before; }, std::chrono::seconds(5)))
            << "Tab did not move on from step " << i;
    }
    ASSERT_EQ(Win().FirstResponder(), last);
    // Return there follows the link.
    Keys({"Return"});
    ASSERT_TRUE(RunUntil([&] { return info.GetCategory() == CQvInfoPane::enSafenotes; }, std::chrono::seconds(5)));
    EXPECT_EQ(editor.Navigator().SelectedNodes().size(), 1u);
    // Back on the home page for the pointer.
    editor.Navigator().TreeView()->DeselectAll();
    ASSERT_TRUE(RunUntil([&] { return info.GetCategory() == CQvInfoPane::enHome; }, std::chrono::seconds(5)));
    Settle();
    const auto sameRow = [](const Rect& a, const Rect& b) { return std::abs(a.MidY() - b.MidY()) < 2; };
    EXPECT_TRUE(sameRow(link[0], link[2]));
    EXPECT_LT(link[0].MaxX(), link[2].MinX()) << "logins left of identities";
    EXPECT_TRUE(sameRow(link[1], link[3]));
    EXPECT_GT(link[0].MidY(), link[1].MidY()) << "bookmarks under logins";
    EXPECT_GT(link[1].MidY(), link[4].MidY()) << "safenotes under bookmarks";
    EXPECT_NEAR(link[0].MidX(), link[1].MidX(), 2);
    EXPECT_NEAR(link[1].MidX(), link[4].MidX(), 2);
    // The category page is not drawn under the home page.
    EXPECT_TRUE(ViewOf(info.ActionLink())->IsHiddenOrHasHiddenAncestor());

    // A pointer click on the contacts' link opens the contacts in the navigator and their page.
    const Rect r = link[3];
    std::vector<std::string> args = {"mousemove", "--sync"};
    for (const std::string& v : XPoint(Win(), Point{r.MidX(), r.MidY()}))
        args.push_back(v);
    args.insert(args.end(), {"click", "1"});
    Xdotool(args);
    ASSERT_TRUE(RunUntil([&] { return info.GetCategory() == CQvInfoPane::enContacts; }, std::chrono::seconds(5)));
    const std::vector<CQvDataProviderItem*> nodes = editor.Navigator().SelectedNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0]->IsNavigatorGroup());
    EXPECT_EQ(nodes[0]->m_nContentType, QVTYPE_IDENTITY);
    EXPECT_EQ(nodes[0]->m_nContentMode, QV_OBJ_MODE_CONTACT);
    EXPECT_EQ(editor.GetRightPane(), &info);
    Settle();
    const kvtest::Screenshot page = TakeScreenshot(Win(), "contacts");
    EXPECT_EQ(Utf8Of(info.ActionLink()->GetText()), "Create New Contact");
    EXPECT_GT(CountOrange(page, info.ActionLink()), 10u) << "no orange action link in " << page.path;
    EXPECT_GT(CountOrange(page, info.OpenLink()), 5u) << page.path;
    EXPECT_EQ(InWindow(info.HowToPicture()).Width(), 48);
    EXPECT_GT(CountGreen(page, info.HowToPicture()), 48u * 48u / 3) << "no plus picture in " << page.path;
    EXPECT_TRUE(ViewOf(info.HomeOpenLink(3))->IsHiddenOrHasHiddenAncestor()) << "the home page is hidden";
}

TEST_F(InfoPaneGtkTest, EachCategoryCardHoldsItsTextsAndItsLinkInsideItsBorder)
{
    // Descriptions that wrap onto three lines at the desktop's font make the
    // card taller instead of pushing its action link out over the border.
    CEditor& editor = Open();
    CQvInfoPane& info = Info();
    ASSERT_EQ(editor.GetRightPane(), &info);
    struct Case { int type, mode; const char* title; };
    const Case cases[] = {{QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, "How to Create a Login"},
                          {QVTYPE_PASSCARD, 0x101, "How to Create a Bookmark"},
                          {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, "How to Create an Identity"},
                          {QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT, "How to Create a Contact"},
                          {QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF, "How to Create a Safenote"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        info.SetType(c.type, c.mode);
        info.Update(nullptr, 7, nullptr);
        Settle();
        ASSERT_FALSE(ViewOf(info.ActionLink())->IsHiddenOrHasHiddenAncestor());
        EXPECT_EQ(Utf8Of(info.HowToTitle()->GetText()), c.title);
        const Rect card = InWindow(info.CategoryBlock());
        // The card's drawn border lies within its outer 8 pixels.
        const Rect inside = card.Inset(8, 8);
        for (IZotUIElement* e : std::vector<IZotUIElement*>{info.Description(), info.HowToTip(), info.ActionLink()}) {
            const Rect r = InWindow(e);
            EXPECT_GE(r.MinY(), inside.MinY()) << "a text reaches the card's bottom border";
            EXPECT_LE(r.MaxY(), inside.MaxY());
            EXPECT_GE(r.MinX(), inside.MinX());
            EXPECT_LE(r.MaxX(), inside.MaxX());
        }
    }
}

} // namespace
