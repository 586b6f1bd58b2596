// Menus with the classic flag words over the UI layer's menus: item texts,
// shared wrappers, enable/check/state queries, insertion and deletion by
// position or id, tracking, and the pop-up menu map.

#include <gtest/gtest.h>

#include "support/AssertCapture.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-ui-menu.h"

using namespace platform::ui;

namespace {

class ZotUIMenuTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }

    static CZotUIMenu Made()
    {
        CZotUIMenu m;
        EXPECT_TRUE(m.CreateMenu());
        return m;
    }
};

/** Chooses the item with a tag from any menu popped up, and notes where it opened. */
class ChooseTag : public ScriptedResponder
{
public:
    explicit ChooseTag(long t) : tag(t) {}
    MenuItem* MenuChoice(Menu& m) override
    {
        opened = m.LastPopUpLocation();
        ++shown;
        return m.ItemWithTag(tag);
    }
    long tag;
    Point opened;
    int shown = 0;
};

TEST_F(ZotUIMenuTest, TextsAreCutAtTheLastTabAndItemsCarryTheirCommand)
{
    CZotUIMenu m = Made();
    EXPECT_EQ(m.GetMenu()->Title(), "CZotUIMenu");
    struct Case
    {
        const char16_t* text;
        const char* title;
    };
    const Case cases[] = {
        {u"Open", "Open"},
        {u"Open\tCtrl+O", "Open"},
        {u"Open\tthen\tCtrl+O", "Open\tthen"},
        {u"\tCtrl+O", ""},
    };
    int id = 10;
    for (const Case& c : cases) {
        ASSERT_TRUE(m.AppendMenu(0, id, c.text));
        MenuItem* item = m.GetItem(id, false);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Title(), c.title);
        EXPECT_EQ(item->Action(), "onCommand:");
        EXPECT_EQ(item->Target(), nullptr);
        EXPECT_TRUE(item->KeyEquivalent().empty());
        EXPECT_TRUE(item->IsEnabled());
        ++id;
    }
    EXPECT_EQ(m.GetMenuItemCount(), 4);
}

TEST_F(ZotUIMenuTest, WrappersShareTheirMenu)
{
    CZotUIMenu a = Made();
    const ZotNSMenu held = a.GetMenu();
    EXPECT_FALSE(a.CreateMenu());
    EXPECT_FALSE(a.CreatePopupMenu());
    EXPECT_EQ(a.GetMenu(), held);

    std::weak_ptr<Menu> watch = held;
    {
        CZotUIMenu b = a;
        CZotUIMenu c;
        c = b;
        ASSERT_TRUE(b.AppendMenu(0, 1, u"One"));
        EXPECT_EQ(a.GetMenuItemCount(), 1);
        EXPECT_EQ(c.GetMenuItemCount(), 1);
        EXPECT_TRUE(c.DestroyMenu());
    }
    // The copies are gone; the first wrapper still works on the menu.
    ASSERT_TRUE(a.AppendMenu(0, 2, u"Two"));
    EXPECT_EQ(a.GetMenuItemCount(), 2);

    ZotNSMenu taken = a.Detach();
    EXPECT_EQ(taken, held);
    EXPECT_EQ(a.GetMenu(), nullptr);
    EXPECT_FALSE(a.DestroyMenu());
    taken.reset();
    EXPECT_FALSE(watch.expired()); // the test's own reference
}

TEST_F(ZotUIMenuTest, EmptyWrapperDoesNothing)
{
    CZotUIMenu none;
    EXPECT_EQ(none.GetMenuItemCount(), 0);
    EXPECT_FALSE(none.AppendMenu(0, 1, u"One"));
    EXPECT_FALSE(none.InsertMenu(0, kZotUIMenuSeparator, 0, u""));
    EXPECT_FALSE(none.DeleteMenu(0, kZotUIMenuByPosition));
    EXPECT_EQ(none.GetItem(0, true), nullptr);
    EXPECT_EQ(none.EnableMenuItem(1, 0), -1);
    EXPECT_EQ(none.CheckMenuItem(1, kZotUIMenuChecked), -1);
    EXPECT_EQ(none.GetMenuState(1, 0), -1);
    EXPECT_FALSE(none.TrackPopupMenu(0, 0, 0, nullptr));
    EXPECT_FALSE(none.TrackPopupMenu(std::make_shared<View>(Rect(0, 0, 10, 10))));
    QvClearMenu(none);
}

TEST_F(ZotUIMenuTest, EnableCheckAndStateReportPreviousStates)
{
    CZotUIMenu m = Made();
    ASSERT_TRUE(m.AppendMenu(0, 5, u"Five"));
    ASSERT_TRUE(m.AppendMenu(kZotUIMenuChecked | kZotUIMenuGrayed, 6, u"Six"));
    ASSERT_TRUE(m.AppendMenu(kZotUIMenuSeparator | kZotUIMenuChecked, 0, u"ignored"));

    EXPECT_EQ(m.EnableMenuItem(5, kZotUIMenuGrayed), 0);
    EXPECT_EQ(m.EnableMenuItem(5, kZotUIMenuDisabled), 2);
    EXPECT_EQ(m.EnableMenuItem(5, 0), 2);
    EXPECT_EQ(m.EnableMenuItem(5, 0), 0);
    EXPECT_EQ(m.CheckMenuItem(0, kZotUIMenuByPosition | kZotUIMenuChecked), 0);
    EXPECT_EQ(m.CheckMenuItem(5, 0), 8);
    EXPECT_EQ(m.CheckMenuItem(5, 0), 0);

    EXPECT_EQ(m.GetMenuState(6, 0), 10);
    EXPECT_EQ(m.GetMenuState(1, kZotUIMenuByPosition), 10);
    EXPECT_EQ(m.GetMenuState(5, 0), 0);
    // The layer's separators are disabled items, and take no checked bit.
    EXPECT_EQ(m.GetMenuState(2, kZotUIMenuByPosition), 0x800 | 2);
    EXPECT_EQ(m.GetMenuState(99, 0), -1);
    EXPECT_EQ(m.GetMenuState(3, kZotUIMenuByPosition), -1);
    EXPECT_EQ(m.GetMenuState(-1, kZotUIMenuByPosition), -1);
    EXPECT_EQ(m.EnableMenuItem(99, 0), -1);
    EXPECT_EQ(m.CheckMenuItem(99, 0), -1);
}

TEST_F(ZotUIMenuTest, PopUpItemsNeedThePopUpBitAndOtherKindsAreRefused)
{
    CZotUIMenu m = Made();
    CZotUIMenu sub = Made();
    ASSERT_TRUE(sub.AppendMenu(0, 7, u"Inner"));

    EXPECT_FALSE(m.AppendMenu(0, sub, u"Sub"));
    EXPECT_EQ(m.GetMenuItemCount(), 0);

    ASSERT_TRUE(m.AppendMenu(kZotUIMenuPopup | kZotUIMenuGrayed, sub, u"Sub\tx"));
    MenuItem* item = m.GetItem(0, true);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Submenu(), sub.GetMenu());
    EXPECT_EQ(sub.GetMenu()->Title(), "Sub");
    EXPECT_EQ(item->Title(), "Sub");
    EXPECT_TRUE(item->Action().empty());
    EXPECT_FALSE(item->IsEnabled());
    // A sub-menu is not reported in the state, and its items are not found by id.
    EXPECT_EQ(m.GetMenuState(0, kZotUIMenuByPosition), 2);
    EXPECT_EQ(m.GetItem(7, false), nullptr);

    kvtest::AssertCapture capture;
    for (unsigned kind : {unsigned(kZotUIMenuBitmap), unsigned(kZotUIMenuOwnerDraw), kZotUIMenuPopup | kZotUIMenuBitmap}) {
        EXPECT_FALSE(m.AppendMenu(kind, 8, u"Odd")) << kind;
    }
    EXPECT_EQ(capture.Count(u"FALSE"), 3);
    EXPECT_EQ(m.GetMenuItemCount(), 1);
}

TEST_F(ZotUIMenuTest, InsertAndDeleteByPositionAndId)
{
    CZotUIMenu m = Made();
    ASSERT_TRUE(m.AppendMenu(0, 1, u"A"));
    ASSERT_TRUE(m.AppendMenu(0, 2, u"B"));
    ASSERT_TRUE(m.InsertMenu(1, 0, 3, u"C"));
    ASSERT_TRUE(m.InsertMenu(0, kZotUIMenuSeparator, 0, u""));
    auto titles = [&] {
        std::string all;
        for (const auto& item : m.GetMenu()->Items())
            all += item->IsSeparatorItem() ? "-" : item->Title();
        return all;
    };
    EXPECT_EQ(titles(), "-ACB");

    {
        // Beyond the count: reported, then appended last.
        kvtest::AssertCapture capture;
        ASSERT_TRUE(m.InsertMenu(unsigned(m.GetMenuItemCount() + 3), 0, 4, u"D"));
        EXPECT_EQ(capture.Count(u"nPosition <= [m_hMenu numberOfItems]"), 1);
    }
    EXPECT_EQ(titles(), "-ACBD");

    EXPECT_FALSE(m.DeleteMenu(m.GetMenuItemCount(), kZotUIMenuByPosition));
    EXPECT_FALSE(m.DeleteMenu(99, 0));
    EXPECT_TRUE(m.DeleteMenu(3, 0));
    EXPECT_TRUE(m.DeleteMenu(0, kZotUIMenuByPosition));
    EXPECT_EQ(titles(), "ABD");
    // By id the first item with the tag goes.
    ASSERT_TRUE(m.AppendMenu(0, 1, u"A2"));
    EXPECT_TRUE(m.DeleteMenu(1, 0));
    EXPECT_EQ(titles(), "BDA2");

    QvClearMenu(m);
    EXPECT_EQ(m.GetMenuItemCount(), 0);
}

TEST_F(ZotUIMenuTest, TrackingAtTheCurrentEventSendsTheCommandAlongTheChain)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    w.MakeKeyAndOrderFront();
    std::vector<long> received;
    // No target: the key window is reached along the chain.
    w.SetAction("onCommand:", [&](Responder* sender) { received.push_back(static_cast<MenuItem*>(sender)->Tag()); });
    auto script = std::make_shared<ChooseTag>(21);
    App().SetScript(script);

    CZotUIMenu m = Made();
    ASSERT_TRUE(m.AppendMenu(0, 20, u"Twenty"));
    ASSERT_TRUE(m.AppendMenu(0, 21, u"Twenty-one"));
    App().SendMouse(EventType::RightMouseDown, Point(150, 170));
    EXPECT_TRUE(m.TrackPopupMenu(0, 1, 2, nullptr));
    EXPECT_EQ(received, std::vector<long>{21});
    EXPECT_EQ(script->opened, Point(150, 170));

    // A disabled item that validation keeps disabled is not chosen.
    w.SetValidator([](MenuItem& item) { return item.IsEnabled(); });
    m.EnableMenuItem(21, kZotUIMenuGrayed);
    EXPECT_TRUE(m.TrackPopupMenu(0, 1, 2, nullptr));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(ZotUIMenuTest, TrackingForAKeyOpensAtTheGivenPointOfTheWindow)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    w.MakeKeyAndOrderFront();
    std::vector<long> received;
    w.SetAction("onCommand:", [&](Responder* sender) { received.push_back(static_cast<MenuItem*>(sender)->Tag()); });
    auto script = std::make_shared<ChooseTag>(20);
    App().SetScript(script);
    CZotUIMenu m = Made();
    ASSERT_TRUE(m.AppendMenu(0, 20, u"Twenty"));

    // Shift+F10 is the current event: no pointer place, so the caller's point in the window.
    App().SendKey("\xEF\x9C\x8D", 0, kShiftKeyMask);
    EXPECT_TRUE(m.TrackPopupMenu(0, 40, 60, &w));
    EXPECT_EQ(script->opened, w.ConvertPointToScreen(Point(40, 60)));
    EXPECT_EQ(received, std::vector<long>{20});
    // Without a window the point has no frame: the key's own event is used, as before.
    EXPECT_TRUE(m.TrackPopupMenu(0, 40, 60, nullptr));
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(ZotUIMenuTest, TrackingUnderAViewOpensJustBelowIt)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    w.MakeKeyAndOrderFront();
    // A flipped container, as the back end's views are; the view sits at (40, 30) in it.
    auto container = std::make_shared<View>(Rect(0, 0, 300, 200));
    container->SetFlipped(true);
    w.ContentView()->AddSubview(container);
    auto button = std::make_shared<View>(Rect(40, 30, 60, 20));
    button->SetFlipped(true);
    container->AddSubview(button);
    auto script = std::make_shared<ChooseTag>(0);
    App().SetScript(script);

    CZotUIMenu m = Made();
    ASSERT_TRUE(m.AppendMenu(0, 1, u"One"));
    EXPECT_TRUE(m.TrackPopupMenu(button));
    EXPECT_EQ(script->shown, 1);
    // The window's content is 200 high; the view's bottom edge is 50 below its
    // top, so 150 up in the window; the menu opens 5.5 lower, 1 point right.
    EXPECT_DOUBLE_EQ(script->opened.x, 100 + 40 + 1);
    EXPECT_DOUBLE_EQ(script->opened.y, 100 + 150 - 5.5);
}

TEST_F(ZotUIMenuTest, PopupMapFindsIdsByMenuAndKeepsTheBuiltSet)
{
    CZotUIPopupMenuMap map;
    CZotUIMenu a = Made(), b = Made(), unused = Made();
    map.m_mapPopupMenus[101].m_menu = a;
    map.m_mapPopupMenus[102].m_menu = b;
    EXPECT_EQ(map.m_mapPopupMenus[103].m_nPosition, -1);
    EXPECT_EQ(map.UIGetMenuID(a), 101);
    EXPECT_EQ(map.UIGetMenuID(b), 102);
    EXPECT_EQ(map.UIGetMenuID(unused), 0);
    EXPECT_EQ(map.UIGetMenuID(nullptr), 0);

    map.UISetPopupMenuCreated(101, true);
    map.UISetPopupMenuCreated(102, true);
    map.UISetPopupMenuCreated(102, false);
    map.UISetPopupMenuCreated(104, false);
    EXPECT_NE(map.m_mapPopupMenuCreated.Lookup(101), nullptr);
    EXPECT_EQ(map.m_mapPopupMenuCreated.Lookup(102), nullptr);
    EXPECT_EQ(map.m_mapPopupMenuCreated.GetCount(), 1u);
}

} // namespace
