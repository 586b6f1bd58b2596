// What the hand-drawn menu gives assistive technology, read from the model:
// each panel a menu of its items where they are drawn, with their names
// and states, a submenu's items under their item, the search field named;
// and an element's press, which comes with no event, ends the menu's loop
// and delivers the action as a click does.

#include "QVMenuFixture.h"
#include "ui/Controls.h"

namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using kvtest::QVMenuTest;

// Reads the accessible elements of a shown menu, checks them against the items drawn, and calls an
// element's press to follow the action to the target. SetUp builds and shows a four-item menu with
// one submenu, so the tests start from a visible panel. Panel() returns the elements by value, and
// the tests ask for them anew after changing the menu. Pressing an item with an action closes the
// menu, and the target hears of it 250 ms later on the manual clock; pressing an item with a
// submenu opens that submenu instead.
struct PressTarget : platform::ui::Responder
{
    PressTarget()
    {
        SetHandler("chosen:", [this](const Args& args) -> std::intptr_t {
            const auto& info = Arg<QVMenuActionInfo>(args, 0);
            // The info holds the item as a shared_ptr to QVMenuItem; any_cast wants exactly that
            // type and throws std::bad_any_cast on a pointer to the base class.
            chosen.push_back(std::any_cast<std::shared_ptr<QVMenuItem>>(info.at(QVMenu_Object))->Title());
            flags.push_back(std::any_cast<ModifierFlags>(info.at(QVMenu_ModifierFlags)));
            return 0;
        });
    }
    std::vector<std::string> chosen;
    std::vector<ModifierFlags> flags;
};

class QVMenuAccessibilityTest : public QVMenuTest
{
protected:
    void SetUp() override
    {
        QVMenuTest::SetUp();
        menu = std::make_shared<Menu>("Logins");
        menu->AddItem("Bank", "chosen:")->SetTarget(&target);
        menu->AddItem(MenuItem::Separator());
        auto shops = std::make_shared<Menu>("Shops");
        shops->AddItem("Books", "chosen:")->SetTarget(&target);
        shops->AddItem(MenuItem::Separator());
        shops->AddItem("Garden", "chosen:")->SetTarget(&target);
        menu->AddItem("Shops", "")->SetSubmenu(shops);
        menu->AddItem("Closed", "chosen:")->SetTarget(&target);
        // Separators count as items, so Closed is at index 3. It is disabled before
        // createWithNSMenu copies the items, so that the copy starts out disabled.
        menu->ItemAt(3)->SetEnabled(false);
        window = QVMenu::createWithNSMenu(menu.get(), nullptr, true);
        // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs on a menu
        // that got no size.
        ASSERT_NE(window->createMenuWithPoint({600, 600}), Size());
        window->showMenu();
    }

    AccessibleElement Panel() const
    {
        std::optional<AccessibleElement> panel = window->splitView().nativeMenuView().AccessibleContent();
        // ASSERT macros cannot be used in a function that returns a value; a missing panel is
        // recorded here and an empty element goes back.
        EXPECT_TRUE(panel.has_value());
        return panel.value_or(AccessibleElement{});
    }

    // Declared first and so destroyed last: the items of menu and window point at it.
    PressTarget target;
    std::shared_ptr<Menu> menu;
    std::shared_ptr<QVMenu> window;
};

TEST_F(QVMenuAccessibilityTest, EachPanelIsAMenuOfItsItemsWhereTheyAreDrawn)
{
    QVMenuSplitView& split = window->splitView();
    split.selectMenuItem(ItemAt(split.nativeMenu(), 0), false, nullptr);
    const AccessibleElement panel = Panel();
    EXPECT_EQ(panel.role, AccessibleRole::Menu);
    EXPECT_EQ(panel.name, "");
    struct Case
    {
        AccessibleRole role;
        const char* name;
        bool enabled, selected, hasSubmenu, press;
        std::size_t children;
    };
    // A separator counts as enabled yet has no press, and a disabled item has none either. Shops
    // has three children because its own separator is one of them.
    const Case cases[] = {{AccessibleRole::MenuItem, "Bank", true, true, false, true, 0},
                          {AccessibleRole::Separator, "", true, false, false, false, 0},
                          {AccessibleRole::MenuItem, "Shops", true, false, true, true, 3},
                          {AccessibleRole::MenuItem, "Closed", false, false, false, false, 0}};
    ASSERT_EQ(panel.children.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const AccessibleElement& e = panel.children[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(e.role, c.role);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.enabled, c.enabled);
        EXPECT_EQ(e.selected, c.selected);
        EXPECT_EQ(e.hasSubmenu, c.hasSubmenu);
        EXPECT_EQ(static_cast<bool>(e.press), c.press);
        EXPECT_EQ(e.children.size(), c.children);
        EXPECT_EQ(e.frame, ItemAt(split.nativeMenu(), i)->positionRect());
    }
    const AccessibleElement& shops = panel.children[2];
    EXPECT_EQ(shops.children[0].name, "Books");
    EXPECT_EQ(shops.children[1].role, AccessibleRole::Separator);
    EXPECT_EQ(shops.children[2].name, "Garden");

    ASSERT_NE(split.searchControl(), nullptr);
    EXPECT_EQ(split.searchControl()->AccessibleName(), "Search");
    split.searchControl()->SetStringValue("typed");
    EXPECT_EQ(split.searchControl()->AccessibleName(), "Search") << "what is typed is the field's text, not its name";

    // With no menu the panel turns into search results holding one disabled row, so there is an
    // element to read but nothing to press.
    split.updateWithMenu(nullptr);
    const AccessibleElement results = Panel();
    EXPECT_EQ(results.name, "Search results");
    ASSERT_EQ(results.children.size(), 1u);
    EXPECT_EQ(results.children[0].name, "Search results empty");
    EXPECT_FALSE(results.children[0].enabled);
    EXPECT_FALSE(results.children[0].press);
}

TEST_F(QVMenuAccessibilityTest, APressEndsTheLoopAndDeliversTheActionAsAClickDoes)
{
    struct Case
    {
        const char* what;
        std::function<void(const AccessibleElement&)> press;
        const char* chosen;
    };
    const Case cases[] = {
        {"an item", [](const AccessibleElement& p) { p.children[0].press(); }, "Bank"},
        {"a submenu's item", [](const AccessibleElement& p) { p.children[2].children[2].press(); }, "Garden"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        target.chosen.clear();
        // The second pass needs the menu open again, since the first press closed the window.
        window->showMenu();
        const AccessibleElement panel = Panel();
        // No event follows the press: the loop must see the close by itself.
        app().PerformAfterDelay([&] { c.press(panel); }, 0ms, {kModalPanelRunLoopMode});
        // Blocks in the menu's loop, where the press posted above fires in the modal mode. The
        // references c and panel captured there stay valid because the loop ends within this pass.
        window->trackMenu();
        EXPECT_FALSE(window->IsVisible());
        auto shops = ItemAt(window->splitView().nativeMenu(), 2);
        EXPECT_TRUE(!shops->submenuWindow() || !shops->submenuWindow()->IsVisible()) << "the whole chain closed";
        Advance(249ms);
        EXPECT_TRUE(target.chosen.empty());
        Advance(1ms);
        EXPECT_EQ(target.chosen, std::vector<std::string>{c.chosen});
        EXPECT_EQ(target.flags, std::vector<ModifierFlags>{0});
        // Cleared here as chosen is at the top of the loop; otherwise the second pass would
        // compare two entries with one.
        target.flags.clear();
    }
}

TEST_F(QVMenuAccessibilityTest, PressingAnItemWithASubmenuShowsItAndKeepsTheMenuOpen)
{
    const AccessibleElement panel = Panel();
    panel.children[2].press();
    auto shops = ItemAt(window->splitView().nativeMenu(), 2);
    ASSERT_TRUE(shops->submenuWindow());
    EXPECT_TRUE(shops->submenuWindow()->isMenuVisible());
    EXPECT_TRUE(window->isMenuVisible());
    // Read again, because panel was taken before the submenu opened.
    EXPECT_TRUE(Panel().children[2].expanded);
    EXPECT_TRUE(target.chosen.empty());
}

} // namespace
