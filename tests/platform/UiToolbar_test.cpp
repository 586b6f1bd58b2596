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

namespace {

// A search field and a segmented control as item views, and a plain button.
class ItemViewMaker : public ToolbarDelegate
{
public:
    ItemViewMaker()
    {
        search->SetSendsWholeSearchString(true);
        search->SetTargetAction(nullptr, "find:");
        segments->SetSegmentCount(2);
        segments->SetTargetAction(nullptr, "mode:");
    }
    std::vector<std::string> AllowedItemIdentifiers(Toolbar& t) override { return DefaultItemIdentifiers(t); }
    std::vector<std::string> DefaultItemIdentifiers(Toolbar&) override
    {
        return {"mode", kToolbarFlexibleSpaceItemIdentifier, "search", "sync"};
    }
    std::shared_ptr<ToolbarItem> ItemForIdentifier(Toolbar&, const std::string& id, bool) override
    {
        auto item = std::make_shared<ToolbarItem>(id);
        if (id == "search")
            item->SetView(search);
        else if (id == "mode")
            item->SetView(segments);
        return item;
    }
    std::shared_ptr<SearchField> search = std::make_shared<SearchField>(Rect(0, 0, 160, 22));
    std::shared_ptr<SegmentedControl> segments = std::make_shared<SegmentedControl>(Rect(0, 0, 120, 24));
};

/** A click at a point in the window's base coordinates (the toolbar lies above the content). */
void ClickInWindow(Window& w, Point p)
{
    App().SendEvent(Event::Mouse(EventType::LeftMouseDown, &w, p));
    App().SendEvent(Event::Mouse(EventType::LeftMouseUp, &w, p));
}

Point Centre(const View& v)
{
    const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
    return {r.MidX(), r.MidY()};
}

} // namespace

TEST_F(UiTest, AToolbarFieldTakesClicksKeysAndTabsLikeTheContentsFields)
{
    Window w(Rect(100, 100, 600, 300), kWindowTitled);
    auto name = std::make_shared<TextField>(Rect(20, 240, 200, 22));
    w.ContentView()->AddSubview(name);
    auto toolbar = std::make_shared<Toolbar>("main");
    ItemViewMaker maker;
    toolbar->SetDelegate(&maker);
    w.SetToolbar(toolbar);
    std::vector<std::string> found;
    w.SetAction("find:", [&](Responder*) { found.push_back(maker.search->StringValue()); });
    w.MakeKeyAndOrderFront();

    // The item views belong to the window, above its content.
    SearchField& search = *maker.search;
    ASSERT_EQ(search.GetWindow(), &w);
    const Rect inWindow = search.ConvertRectToView(search.Bounds(), nullptr);
    EXPECT_GE(inWindow.MinY(), w.ContentRect().Height());
    EXPECT_DOUBLE_EQ(inWindow.MinX(), toolbar->ItemWithIdentifier("search")->Frame().MinX());

    // A click there edits it through the window's field editor; typed keys reach it.
    ClickInWindow(w, Centre(search));
    ASSERT_EQ(w.FirstResponder(), &search);
    ASSERT_TRUE(search.IsEditing());
    ASSERT_NE(search.CurrentEditor(), nullptr);
    EXPECT_EQ(search.CurrentEditor(), w.GetFieldEditor(false));
    app().TypeText("k\xC3\xA9y");
    EXPECT_EQ(search.StringValue(), "k\xC3\xA9y");
    EXPECT_EQ(search.ChangeCount(), 3);
    // Return ends the editing; the action with no target finds the window along the chain.
    app().SendKey("\r", kKeyCodeReturn);
    EXPECT_EQ(search.LastTextMovement(), TextMovement::Return);
    EXPECT_EQ(found, (std::vector<std::string>{"k\xC3\xA9y"}));

    // The key view loop runs through the content, then the toolbar, and wraps.
    ASSERT_TRUE(w.MakeFirstResponder(name.get()));
    app().SendKey("\t", kKeyCodeTab);
    EXPECT_EQ(w.FirstResponder(), &search);
    app().SendKey("\t", kKeyCodeTab);
    EXPECT_EQ(w.FirstResponder(), name.get());
    app().SendKey("\x19", kKeyCodeTab, kShiftKeyMask);
    EXPECT_EQ(w.FirstResponder(), &search);

    // A hidden toolbar gives up the keyboard and leaves the loop.
    toolbar->SetVisible(false);
    EXPECT_EQ(w.FirstResponder(), &w);
    EXPECT_FALSE(search.IsEditing());
    ASSERT_TRUE(w.MakeFirstResponder(name.get()));
    app().SendKey("\t", kKeyCodeTab);
    EXPECT_EQ(w.FirstResponder(), name.get());
    ClickInWindow(w, {inWindow.MidX(), inWindow.MidY()});
    EXPECT_EQ(w.FirstResponder(), name.get()) << "a hidden toolbar takes no click";
    toolbar->SetVisible(true);

    // An item taken out, or the toolbar taken off the window, takes its view along.
    w.MakeFirstResponder(&search);
    toolbar->RemoveItemAtIndex(2);
    EXPECT_EQ(search.GetWindow(), nullptr);
    EXPECT_EQ(w.FirstResponder(), &w);
    EXPECT_EQ(maker.segments->GetWindow(), &w);
    w.SetToolbar(nullptr);
    EXPECT_EQ(maker.segments->GetWindow(), nullptr);
}

TEST_F(UiTest, SegmentsAddedAfterTheToolbarIsBuiltTakeClicks)
{
    Window w(Rect(100, 100, 600, 300), kWindowTitled);
    auto toolbar = std::make_shared<Toolbar>("main");
    ItemViewMaker maker;
    toolbar->SetDelegate(&maker);
    w.SetToolbar(toolbar);
    long sent = -1;
    w.SetAction("mode:", [&](Responder* sender) { sent = static_cast<SegmentedControl*>(sender)->SelectedSegment(); });
    w.MakeKeyAndOrderFront();

    SegmentedControl& segments = *maker.segments;
    segments.SetSegmentCount(3);
    for (long i = 0; i < 3; ++i)
    {
        segments.SetLabel(std::string(1, static_cast<char>('A' + i)), i);
        segments.SetWidth(40, i);
    }
    // The middle of the third segment, in window base coordinates.
    const Point at = segments.ConvertPointToView({100, segments.Bounds().MidY()}, nullptr);
    ClickInWindow(w, at);
    EXPECT_EQ(segments.SelectedSegment(), 2);
    EXPECT_EQ(sent, 2);
}

TEST_F(UiTest, AFieldThatTwoToolbarsShowKeepsTheKeyboardAndItsCaretWhenTheWindowChangesToolbars)
{
    Window w(Rect(100, 100, 600, 300), kWindowTitled);
    ItemViewMaker maker;
    auto first = std::make_shared<Toolbar>("first");
    first->SetDelegate(&maker);
    w.SetToolbar(first);
    w.MakeKeyAndOrderFront();
    SearchField& search = *maker.search;
    ClickInWindow(w, Centre(search));
    app().TypeText("abc");
    ASSERT_TRUE(search.IsEditing());
    search.CurrentEditor()->SetSelectedRange(1, 0);

    // A second toolbar made and laid out off the window leaves the field where it is being typed into.
    auto second = std::make_shared<Toolbar>("second");
    second->SetDelegate(&maker);
    second->Layout();
    EXPECT_EQ(search.GetWindow(), &w);
    ASSERT_TRUE(search.IsEditing()) << "the toolbar off the window took the field away";

    // Set on the window, it takes the field along with the keyboard and the caret.
    w.SetToolbar(second);
    EXPECT_TRUE(search.IsDescendantOf(second->ItemsView()));
    ASSERT_TRUE(search.IsEditing());
    EXPECT_EQ(search.CurrentEditor()->SelectionStart(), 1u);
    app().TypeText("x");
    EXPECT_EQ(search.StringValue(), "axbc");

    // Back again; the toolbar left behind laying itself out changes nothing.
    w.SetToolbar(first);
    second->Layout();
    EXPECT_TRUE(search.IsDescendantOf(first->ItemsView()));
    ASSERT_TRUE(search.IsEditing());
    app().TypeText("y");
    EXPECT_EQ(search.StringValue(), "axybc");

    // A field that did not have the keyboard does not take it by moving.
    auto name = std::make_shared<TextField>(Rect(20, 240, 200, 22));
    w.ContentView()->AddSubview(name);
    ASSERT_TRUE(w.MakeFirstResponder(name.get()));
    w.SetToolbar(second);
    EXPECT_EQ(w.FirstResponder(), name.get());
}
