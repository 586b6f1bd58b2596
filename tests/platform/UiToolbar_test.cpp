#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UiFixture.h"

using namespace platform::ui;

namespace {

// Makes buttons, a group of three segments and a menu item; counts what it was asked.
class Maker : public ToolbarDelegate, public Responder
{
public:
    Maker()
    {
        SetAction("onToolbarItem:", [this](Responder* sender) {
            // The menu's item sends it too: it counts as tag 0.
            auto* item = dynamic_cast<ToolbarItem*>(sender);
            pressed.push_back(item != nullptr ? item->Tag() : 0);
        });
        SetHandler("validateToolbarItem:", [this](const Args& a) -> std::intptr_t {
            return Arg<Responder*>(a, 0) != disabled ? 1 : 0;
        });
    }
    std::vector<std::string> AllowedItemIdentifiers(Toolbar&) override
    {
        return {"new", "delete", "Group1", "Menu5", kToolbarFlexibleSpaceItemIdentifier, kToolbarSpaceItemIdentifier};
    }
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override
    {
        return {"new", kToolbarSpaceItemIdentifier, "Group1", kToolbarFlexibleSpaceItemIdentifier, "Menu5", "unknown"};
    }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string& id, bool) override
    {
        ++asked[id];
        if (id == "Group1")
        {
            auto group = std::make_shared<ToolbarItemGroup>(id);
            auto seg = std::make_shared<SegmentedControl>(Rect(0, 0, 32 * 3 + 8, 30));
            seg->SetSegmentCount(3);
            std::vector<std::shared_ptr<ToolbarItem>> subs;
            for (long i = 0; i < 3; ++i)
            {
                auto sub = Button(id + "." + std::to_string(i), 10 + i);
                seg->SetTag(10 + i, i);
                subs.push_back(sub);
            }
            group->SetView(seg);
            group->SetSubitems(subs);
            group->SetLabel("Views");
            return group;
        }
        if (id == "Menu5")
        {
            auto item = Button(id, 5);
            auto menu = std::make_shared<Menu>();
            menu->AddItem("Export", "onToolbarItem:")->SetTarget(this);
            item->SetMenu(menu, true);
            return item;
        }
        if (id == "unknown")
            return nullptr;
        return Button(id, id == "new" ? 1 : 2);
    }
    std::shared_ptr<ToolbarItem> Button(const std::string& id, long tag)
    {
        auto item = std::make_shared<ToolbarItem>(id);
        item->SetLabel(id);
        item->SetTag(tag);
        item->SetTarget(this);
        item->SetAction("onToolbarItem:");
        item->SetImage(std::make_shared<Image>(Size{32, 32}));
        return item;
    }
    std::map<std::string, int> asked;
    std::vector<long> pressed;
    Responder* disabled = nullptr;
};

} // namespace

TEST_F(UiTest, ToolbarMakesItsItemsAndGroupsThroughTheDelegate)
{
    Window w(Rect(0, 0, 600, 300), kWindowTitled);
    auto toolbar = std::make_shared<Toolbar>("QVEditor toolbar 2");
    Maker maker;
    toolbar->SetDelegate(&maker);
    w.SetToolbar(toolbar);
    EXPECT_EQ(toolbar->GetWindow(), &w);

    std::vector<std::string> ids;
    for (const auto& i : toolbar->Items())
        ids.push_back(i->Identifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"new", kToolbarSpaceItemIdentifier, "Group1",
                                             kToolbarFlexibleSpaceItemIdentifier, "Menu5"}));
    // "unknown" is not allowed, so the delegate is not even asked for it.
    EXPECT_EQ(maker.asked, (std::map<std::string, int>{{"new", 1}, {"Group1", 1}, {"Menu5", 1}}));
    EXPECT_FALSE(toolbar->InsertItemWithItemIdentifier("not allowed", 0));

    // Laid out from the left; the flexible space takes what is left, so the last item ends at the right.
    const auto& items = toolbar->Items();
    EXPECT_DOUBLE_EQ(items[1]->Frame().Width(), kToolbarSpaceWidth);
    EXPECT_DOUBLE_EQ(items[2]->Frame().Width(), 32 * 3 + 8);
    EXPECT_DOUBLE_EQ(items[4]->Frame().MaxX(), 600 - 4);
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_GT(items[i]->Frame().MinX(), items[i - 1]->Frame().MaxX());
    w.SetFrame(Rect(0, 0, 700, 300));
    toolbar->Layout();
    EXPECT_DOUBLE_EQ(items[4]->Frame().MaxX(), 700 - 4);

    // The group's sub-items are validated through their target; the group is enabled while any is.
    auto* group = dynamic_cast<ToolbarItemGroup*>(items[2].get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Subitems().size(), 3u);
    maker.disabled = group->Subitems()[1].get();
    toolbar->ValidateVisibleItems();
    EXPECT_TRUE(group->Subitems()[0]->IsEnabled());
    EXPECT_FALSE(group->Subitems()[1]->IsEnabled());
    EXPECT_TRUE(group->IsEnabled());
    maker.disabled = items[0].get();
    toolbar->ValidateVisibleItems();
    EXPECT_FALSE(items[0]->IsEnabled());
    EXPECT_FALSE(items[0]->Press());

    // A click does the action; a delayed menu opens only when held.
    EXPECT_TRUE(group->Subitems()[2]->Press());
    EXPECT_TRUE(items[4]->Press());
    EXPECT_EQ(maker.pressed, (std::vector<long>{12, 5}));
    class Pick : public ScriptedResponder
    {
    public:
        MenuItem* MenuChoice(Menu& m) override { return m.ItemAt(0); }
    };
    app().SetScript(std::make_shared<Pick>());
    EXPECT_TRUE(items[4]->Press(true));
    EXPECT_EQ(maker.pressed, (std::vector<long>{12, 5, 0}));

    // Hidden, it shows no items; the window forgets it when closed.
    toolbar->SetVisible(false);
    EXPECT_TRUE(toolbar->VisibleItems().empty());
    toolbar->SetVisible(true);
    EXPECT_EQ(toolbar->VisibleItems().size(), 5u);
    toolbar->RemoveItemAtIndex(1);
    EXPECT_EQ(toolbar->Items().size(), 4u);
    EXPECT_EQ(toolbar->ItemWithIdentifier("Group1"), group);
    w.SetToolbar(nullptr);
    EXPECT_EQ(toolbar->GetWindow(), nullptr);
}
