// Pop-up selects: the form the delegate chooses, items and selection before
// and after the views, the change event, the pull-down's width and the
// drop-down events.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "support/AssertCapture.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-ui-select.h"

using namespace platform::ui;
using kvtest::Seen;

namespace {

/** A simple pop-up's delegate: it becomes the pop-up's target and selects what the user chose. */
class MenuOnly : public Responder, public ZotUISelectMenuDelegate
{
public:
    // The handler reads `select`, which stays null until OnControlCreate runs, so the action may
    // fire only after the element has made its pop-up. It passes the pop-up's index back with
    // SelectItem, the step that changes the element's text and fires its change event.
    MenuOnly()
    {
        SetAction("chosen:", [this](Responder*) {
            ++chosen;
            select->SelectItem(int(select->PopUp()->IndexOfSelectedItem()));
        });
    }
    // Stores a plain pointer: the delegate does not keep the element alive and must not be used
    // once the element is gone.
    void OnControlCreate(CZotUISelect* s) override
    {
        select = s;
        s->PopUp()->SetTarget(this);
        s->PopUp()->SetAction("chosen:");
    }
    // The menu reports opening and closing to this delegate, not to the element, so both are
    // forwarded. Without the first, OnDropDownHandler listeners would miss an opening by the user.
    void MenuWillOpen(Menu&) override { select->NotifyDropDownOpen(); }
    void MenuDidClose(Menu&) override { select->NotifyDropDownClose(); }

    CZotUISelect* select = nullptr;
    int chosen = 0;
};

/** A table pull-down's delegate: it also gives the menu's view. */
class Pulldown : public MenuOnly, public ZotUISelectPulldownDelegate
{
public:
    ZotNSView GetPulldownView() override { return view; }
    // 20 points is narrower than an item's text plus 50, so ComputeSize has to widen this view,
    // while its height of 60 should survive.
    ZotNSView view = std::make_shared<View>(Rect(0, 0, 20, 60));
};

/** Neither protocol. */
class Neither : public Responder
{
};

struct Counter
{
    bool Hit()
    {
        ++hits;
        return true;
    }
    int hits = 0;
};

/** Picks the item with a title from a menu that pops up. */
class Pick : public ScriptedResponder
{
public:
    explicit Pick(std::string t) : title(std::move(t)) {}
    // Looks the item up by title when the menu opens, so a script can be set before the menu has
    // any items.
    MenuItem* MenuChoice(Menu& menu) override { return menu.ItemWithTitle(title); }
    std::string title;
};

class Select : public CZotUISelect
{
public:
    using CZotUISelect::DoGetPreferredSize;
};

class ZotUISelectTest : public ::testing::Test
{
protected:
    // The application object is shared by the tests. Resetting it on both sides keeps a script or
    // queued event of one test from reaching the next.
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }
    // Gives the element its views and a cell 200 wide and 25 high. A failed ASSERT_TRUE leaves
    // only this helper, so the calling test would carry on.
    void Place(CZotUISelect& s)
    {
        ASSERT_TRUE(s.Initialize(window.ContentViewPtr(), true));
        s.UpdateLayout(ZotRect(10, 10, 210, 35), true);
    }
    // Keeps only the order and number of the events, so a test can compare them with a plain list.
    static std::vector<int> Types(const std::vector<Seen>& seen)
    {
        std::vector<int> types;
        for (const Seen& s : seen)
            types.push_back(s.type);
        return types;
    }

    Window window{Rect(100, 100, 300, 200), kWindowTitled};
};

TEST_F(ZotUISelectTest, TheDelegateDecidesTheForm)
{
    struct Case
    {
        const char* name;
        ZotUISelectDelegate delegate;
        bool simple, table;
    };
    // Pulldown derives from MenuOnly and so offers both protocols; its row expects the table form
    // alone, which means the pull-down protocol wins. A null delegate and one with neither
    // protocol both give an ordinary pop-up.
    const Case cases[] = {
        {"none", nullptr, false, false},
        {"menu only", std::make_shared<MenuOnly>(), true, false},
        {"menu and pull-down", std::make_shared<Pulldown>(), false, true},
        {"neither", std::make_shared<Neither>(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefCountingPtr<CZotUISelect> select(new CZotUISelect);
        // The items are added before the views exist, so the pop-up must be filled from the stored
        // list when it is made. The `true` marks "two" as the selected item.
        select->SetDelegate(c.delegate).AddString(u"one").AddString(u"two", true);
        EXPECT_EQ(select->IsSimplePopup(), c.simple);
        EXPECT_EQ(select->IsTablePopup(), c.table);
        Place(*select);
        // The cast gives null for the first and last rows, which have no OnControlCreate to check.
        if (auto* menu = dynamic_cast<MenuOnly*>(c.delegate.get())) {
            EXPECT_EQ(menu->select, static_cast<CZotUISelect*>(select));
        }
        const PopUpButton& popup = *select->PopUp();
        // In the table form the items stay out of the menu: its single entry carries the
        // delegate's view, and the selection shows only as the title "two".
        if (c.table) {
            EXPECT_TRUE(popup.PullsDown());
            ASSERT_EQ(popup.NumberOfItems(), 1u);
            EXPECT_EQ(popup.ItemAtIndex(0)->GetView(), dynamic_cast<Pulldown*>(c.delegate.get())->view);
            EXPECT_EQ(popup.Title(), "two");
        } else {
            EXPECT_EQ(popup.ItemTitles(), (std::vector<std::string>{"one", "two"}));
            EXPECT_EQ(popup.IndexOfSelectedItem(), 1);
            EXPECT_EQ(popup.GetMenu().Delegate() != nullptr, c.simple);
        }
        EXPECT_EQ(select->GetText(), CStringW(u"two"));
    }
}

TEST_F(ZotUISelectTest, FindItemIgnoresCaseUnlessExact)
{
    CRefCountingPtr<CZotUISelect> select(new CZotUISelect);
    // The first and last items differ only in case. A loose search stops at index 0, while an
    // exact search for "ALPHA" must pass over it and reach 2.
    select->AddString(u"Alpha").AddString(u"beta").AddString(u"ALPHA");
    struct Case
    {
        const char16_t* text;
        bool exact;
        int index;
    };
    const Case cases[] = {{u"alpha", false, 0}, {u"alpha", true, -1}, {u"ALPHA", true, 2},
                          {u"BETA", false, 1},  {u"gamma", false, -1}, {u"", false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << c.exact);
        EXPECT_EQ(select->FindItem(c.text, c.exact), c.index);
    }
    CStringW text;
    EXPECT_TRUE(select->GetItemText(1, text));
    EXPECT_EQ(text, CStringW(u"beta"));
    // With three items, 3 is the first index past the end; it and -1 are refused through the
    // return value.
    EXPECT_FALSE(select->GetItemText(3, text));
    EXPECT_FALSE(select->GetItemText(-1, text));
}

TEST_F(ZotUISelectTest, SelectingFiresTheChangeEventOnceThePopUpExists)
{
    CRefCountingPtr<CZotUISelect> select(new CZotUISelect);
    select->SetDelegate(std::make_shared<MenuOnly>());
    std::vector<Seen> seen;
    kvtest::Record(select, &seen, "s");
    select->AddString(u"red").AddString(u"green").Selected(true);
    EXPECT_TRUE(seen.empty());
    // Until there is a pop-up the answer is 0, although "green" at index 1 is marked. The mark
    // shows only after Place, where the same call gives 1.
    EXPECT_EQ(select->GetSelectedItem(), 0);
    Place(*select);
    EXPECT_EQ(select->GetSelectedItem(), 1);

    // A text no item has: stored, nothing selected in the pop-up.
    select->Select(CStringW(u"blue"));
    EXPECT_EQ(select->GetText(), CStringW(u"blue"));
    EXPECT_EQ(select->GetSelectedItem(), -1);
    // An index outside the items selects the current text again.
    select->SelectItem(7);
    EXPECT_EQ(select->GetText(), CStringW(u"blue"));
    select->SelectItem(0);
    EXPECT_EQ(select->GetText(), CStringW(u"red"));
    EXPECT_EQ(select->GetSelectedItem(), 0);
    // Three events in all match the three selecting calls made after Place. The call with index 7
    // counts too, although the text stays "blue".
    EXPECT_EQ(Types(seen), (std::vector<int>{ZotUIEvent_Change, ZotUIEvent_Change, ZotUIEvent_Change}));
}

TEST_F(ZotUISelectTest, TheUsersChoiceReachesTheElementThroughItsDelegate)
{
    auto delegate = std::make_shared<MenuOnly>();
    CRefCountingPtr<CZotUISelect> select(new CZotUISelect);
    select->SetDelegate(delegate).AddString(u"red").AddString(u"green", true);
    Counter opened;
    select->OnDropDownHandler(new CZotSimpleEventHandlerT<Counter>(&opened, &Counter::Hit));
    std::vector<Seen> seen;
    kvtest::Record(select, &seen, "s");
    Place(*select);
    // The script must be in place before Open, because the choice is made while the menu is up and
    // the checks follow straight after.
    App().SetScript(std::make_shared<Pick>("red"));
    EXPECT_TRUE(select->PopUp()->Open());
    // Pick returns "red", the pop-up sends "chosen:", and the delegate calls SelectItem(0), which
    // sets the text and fires the one change event. The hit count stays at 1 because closing the
    // menu does not count.
    EXPECT_EQ(delegate->chosen, 1);
    EXPECT_EQ(select->GetText(), CStringW(u"red"));
    EXPECT_EQ(opened.hits, 1);
    EXPECT_EQ(Types(seen), (std::vector<int>{ZotUIEvent_Change}));
}

TEST_F(ZotUISelectTest, DropDownListenersRunOnOpenOnly)
{
    CRefCountingPtr<CZotUISelect> select(new CZotUISelect);
    Counter opened;
    select->OnDropDownHandler(new CZotSimpleEventHandlerT<Counter>(&opened, &Counter::Hit));
    // Closing comes first, so a count of 0 shows that it does not run the listeners. No views are
    // needed for either notice.
    select->NotifyDropDownClose();
    EXPECT_EQ(opened.hits, 0);
    select->NotifyDropDownOpen();
    EXPECT_EQ(opened.hits, 1);
    // Also drops the drop-down listeners, so the second opening leaves the count at 1.
    select->DetachAllCallbacks();
    select->NotifyDropDownOpen();
    EXPECT_EQ(opened.hits, 1);
}

TEST_F(ZotUISelectTest, ItemsChangeTheListAndOnlyDeletionTheMenu)
{
    CRefCountingPtr<Select> select(new Select);
    ZotSize size;
    // There is no pop-up to measure yet, so the call reports failure instead of a size.
    EXPECT_FALSE(select->DoGetPreferredSize(size));
    select->AddString(u"a").AddString(u"b").AddString(u"c");
    Place(*select);
    select->AddString(u"later");
    // A string added after Place joins the list but not the menu: four items against three. The
    // new text "A" likewise stays out of the menu, which still shows "a".
    EXPECT_EQ(select->GetItemCount(), 4);
    EXPECT_EQ(select->PopUp()->NumberOfItems(), 3u);
    select->SetItemText(0, CStringW(u"A"));
    EXPECT_EQ(select->PopUp()->ItemAtIndex(0)->Title(), "a");
    // Index 1 is "b" in both the list and the menu, so both lose the same item. "later" still does
    // not appear in the menu.
    select->DeleteItem(1);
    EXPECT_EQ(select->PopUp()->ItemTitles(), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(select->DoGetPreferredSize(size));
    EXPECT_GT(size.Width(), 0);
    // Only the width is worked out; a caller must get the height from elsewhere.
    EXPECT_EQ(size.Height(), 0);
}

TEST_F(ZotUISelectTest, APullDownIsAsWideAsItsLongestItemPlus50)
{
    auto delegate = std::make_shared<Pulldown>();
    CRefCountingPtr<CZotUISelect> select(new CZotUISelect);
    select->SetDelegate(delegate).AddString(u"ab").AddString(u"a much longer item", true);
    Place(*select);
    // Measured with the pop-up's own font, so the expected width does not depend on which font the
    // system supplies.
    const double longest = select->PopUp()->GetFont().SizeOfText("a much longer item").width;
    EXPECT_EQ(select->ComputeSize().Native().width, longest + 50);
    // Computing the size also changes the delegate's view: its width grows from 20 to the same
    // value, and its height is left alone.
    EXPECT_EQ(delegate->view->Frame().Width(), longest + 50);
    EXPECT_EQ(delegate->view->Frame().Height(), 60);
    // A wider view stays as it is.
    delegate->view->SetFrameSize({500, 60});
    select->ComputeSize();
    EXPECT_EQ(delegate->view->Frame().Width(), 500);

    // Selecting retitles the single item; the pop-up keeps it.
    select->Select(CStringW(u"ab"));
    EXPECT_EQ(select->PopUp()->ItemAtIndex(0)->Title(), "ab");
    // The list loses "ab", but the menu keeps its one entry, since that entry holds the delegate's
    // view and stands for no single item.
    select->DeleteItem(0);
    EXPECT_EQ(select->PopUp()->NumberOfItems(), 1u);

    kvtest::AssertCapture capture;
    CRefCountingPtr<CZotUISelect> plain(new CZotUISelect);
    // Without a delegate this is not a table pop-up. The call is reported once and returns, so the
    // precondition can be tested without ending the run.
    plain->ComputeSizeForPulldown();
    EXPECT_EQ(capture.Count(u"IsTablePopup()"), 1);
}

} // namespace
