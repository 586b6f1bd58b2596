// The command framework: the command list, command states on activation and
// deactivation, the walk over a pop-up's entries, building and refreshing
// menus from the list, and the update-UI's pending marks.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MacStringUtil.h"
#include "support/AssertCapture.h"
#include "ui/Application.h"
#include "zot-ui-command.h"

using namespace platform::ui;

namespace {

/** A command set over a small string table: id n reads "T<n>". */
class TestCommandSet : public CZotUICommandSet
{
public:
    CStringW UILocalizeString(int id) override
    {
        ++localized;
        return toCString(platform::PlatformString::WithUtf8String(("T" + std::to_string(id)).c_str()));
    }
    int localized = 0;
};

/** The owner of handlers: records what it is called with. */
struct Owner
{
    std::vector<std::string> calls;
    // Answers of the callbacks: an id to leave out, a text to give, items a fill adds.
    int leaveOut = -1;
    std::string itemText = "Dynamic";
    bool fillEndsWithSeparator = true;
    std::vector<CZotUICommandEvent> events;

    void Command() { calls.push_back("command"); }
    void Range(int id) { calls.push_back("range " + std::to_string(id)); }
    bool Event(CZotUICommandEvent& e)
    {
        events.push_back(e);
        switch (e.m_eEvent) {
        case CZotUICommandEvent::eventBeforeAddingMenuItem:
            return e.m_nCommandID == leaveOut;
        case CZotUICommandEvent::eventFillMenu: {
            CZotUIMenu m = e.m_menu;
            m.AppendMenu(0, 900, u"Filled");
            if (fillEndsWithSeparator)
                m.AppendMenu(kZotUIMenuSeparator, 0, u"");
            return true;
        }
        case CZotUICommandEvent::eventGetItemText:
        case CZotUICommandEvent::eventGetTipText:
            *e.m_pText = toCString(platform::PlatformString::WithUtf8String(itemText.c_str()));
            return true;
        default:
            return false;
        }
    }
};

std::string Titles(const CZotUIMenu& m)
{
    std::string all;
    for (const auto& item : m.GetMenu()->Items()) {
        if (!all.empty())
            all += "|";
        if (item->IsSeparatorItem())
            all += "-";
        else
            all += item->Title() + (item->IsEnabled() ? "" : "(off)") + (item->HasSubmenu() ? ">" : "");
    }
    return all;
}

constexpr unsigned kShow = kZotUIWordOnActivate | kZotUIStateShown;

/** A command under the current pop-up. */
CZotUICommandSet::CUICommand& Add(CZotUICommandSet& set, int id, int textId)
{
    CZotUICommandSet::CUICommand& c = set.UIAddCommand(id);
    c.m_nTextID = textId;
    c.m_nParent = set.m_nCurrentPopup;
    c.m_nActivation = kShow;
    return c;
}

class ZotUICommandTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override
    {
        CZotUICommandSet::UISetMenuTextLookup(nullptr);
        Application::ResetShared();
    }
    static CZotUIMenu Made()
    {
        CZotUIMenu m;
        m.CreatePopupMenu();
        return m;
    }
};

TEST_F(ZotUICommandTest, ActivationAndDeactivationWords)
{
    struct Case
    {
        unsigned activation, deactivation;
        int afterActivation, afterDeactivation; // -1: no state stored
    };
    constexpr unsigned A = kZotUIWordOnActivate, D = kZotUIWordOnDeactivate, K = kZotUIWordAlwaysShown;
    const Case cases[] = {
        // Shown while active; hidden and disabled when deactivated.
        {A | 2, D, 2, 1},
        // Checked too: unchecked when deactivated.
        {A | 2 | 8, D, 10, 1},
        // Already disabled: not disabled again, only hidden.
        {A | 2 | 1, D, 3, 0},
        // Always shown: shown on activation whatever the word, and stays shown.
        {A | K | 8, D, 10, 3},
        {A | K, D, 2, 3},
        // A deactivation word with its own state; other bits pass through.
        {A | 2, A | 0x10, 2, 0x10},
        // No state to apply in either direction.
        {2, 2, -1, -1},
        {A | 2, 0, 2, 2},
        {0, D, -1, 1},
    };
    TestCommandSet set;
    int id = 1;
    for (const Case& c : cases) {
        CZotUICommandSet::CUICommand& e = set.UIAddCommand(id++);
        e.m_nActivation = c.activation;
        e.m_nDeactivation = c.deactivation;
        e.m_nParent = -1;
    }
    CZotUpdateUI ui;
    set.UIActivateCommands(ui, -1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int expected = cases[i].afterActivation;
        EXPECT_EQ(ui.m_mapState.Lookup(int(i + 1)) != nullptr, expected >= 0) << i;
        if (expected >= 0) {
            EXPECT_EQ(ui.UIGetState(int(i + 1)), unsigned(expected)) << i;
        }
    }
    set.UIDeactivateCommands(ui, -1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int expected = cases[i].afterDeactivation;
        EXPECT_EQ(ui.m_mapState.Lookup(int(i + 1)) != nullptr, expected >= 0) << i;
        if (expected >= 0) {
            EXPECT_EQ(ui.UIGetState(int(i + 1)), unsigned(expected)) << i;
        }
    }
}

TEST_F(ZotUICommandTest, ActivatingAPopUpTouchesOnlyItsDirectChildrenAndPicksImages)
{
    TestCommandSet set;
    CZotUIImage normal(ZotNSImage{}), checked(ZotNSImage{});
    set.UIBeginPopupMenu(101, 1, kShow, 0);
    Add(set, 1, 1);
    CZotUICommandSet::CUICommand& pictured = Add(set, 3, 3);
    pictured.m_nActivation = kShow | kZotUIStateChecked;
    pictured.m_pImage = &normal;
    pictured.m_pCheckedImage = &checked;
    CZotUICommandSet::CUICommand& onlyOne = Add(set, 4, 4);
    onlyOne.m_pImage = &normal; // an image without a checked one is not applied
    set.UIBeginPopupMenu(102, 2, kShow, 0);
    Add(set, 2, 2);
    set.UIEndPopupMenu();
    set.UIEndPopupMenu();

    CZotUpdateUI ui;
    ui.m_mapPending[7]; // someone watches the changes
    set.UIActivateCommands(ui, 101);
    EXPECT_EQ(ui.UIGetState(1), 2u);
    EXPECT_EQ(ui.UIGetState(102), 2u);
    EXPECT_EQ(ui.UIGetState(3), 10u);
    EXPECT_EQ(ui.m_mapState.Lookup(2), nullptr);
    EXPECT_EQ(ui.m_mapState.Lookup(101), nullptr);
    EXPECT_EQ(ui.UIGetImage(3), &checked);
    EXPECT_EQ(ui.UIGetImage(4), nullptr);
    const auto& pending = ui.m_mapPending[7];
    for (int marked : {1, 3, 4, 102})
        EXPECT_NE(pending.Lookup(marked), nullptr) << marked;
    EXPECT_EQ(pending.Lookup(2), nullptr);
}

TEST_F(ZotUICommandTest, PopUpNestingAndItsMisuse)
{
    TestCommandSet set;
    set.m_nDefaultActivation = 0x123;
    set.m_nDefaultDeactivation = 0x456;
    set.UIBeginPopupMenu(101, 1, 0, 0);
    set.UIBeginPopupMenu(102, 2, 0, 0);
    set.UIAddSeparator();
    set.UIEndPopupMenu();
    set.UIAddSpace();
    set.UIEndPopupMenu();
    set.UIBeginCommandGroup(77);
    set.UIAddFlexibleSpace();
    set.UIEndCommandGroup();
    CZotUICommandSet::CUICommand& loose = set.UIAddCommand(5);

    struct Row
    {
        int id, parent;
        unsigned kind;
        int textId;
    };
    const Row rows[] = {{101, -1, 1, 1}, {102, 101, 1, 2}, {0, 102, 2, 0}, {0, 101, 4, 0},
                        {0, -1, 8, 77},  {0, -1, 16, 0},   {0, -1, 8, 0},  {5, 0, 0, 0}};
    ASSERT_EQ(set.m_arrCommands.GetCount(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& e = set.m_arrCommands[i];
        EXPECT_EQ(e.m_nID, rows[i].id) << i;
        EXPECT_EQ(e.m_nParent, rows[i].parent) << i;
        EXPECT_EQ(e.m_nKind, rows[i].kind) << i;
        EXPECT_EQ(e.m_nTextID, rows[i].textId) << i;
        if (e.m_nID == 0) {
            EXPECT_EQ(e.m_nActivation, 0x123u) << i;
            EXPECT_EQ(e.m_nDeactivation, 0x456u) << i;
        }
    }
    EXPECT_EQ(loose.m_nAltID, -1);
    EXPECT_EQ(loose.m_pCommandHandler, nullptr);

    kvtest::AssertCapture capture;
    set.UIEndPopupMenu();
    EXPECT_EQ(capture.Count(u"FALSE"), 1);
    EXPECT_EQ(set.m_nCurrentPopup, -1);
}

TEST_F(ZotUICommandTest, DoCommandTipTextAndHandlers)
{
    TestCommandSet set;
    Owner owner;
    // Added without a parent: in no menu, yet reachable.
    set.UIAddCommand(5).OnCommand(&owner, &Owner::Command).OnCommandRange(&owner, &Owner::Range);
    // A replaced handler is deleted (the sanitizer build sees a leak otherwise).
    set.UIAddCommand(6).OnCommand(&owner, &Owner::Command).OnCommand(&owner, &Owner::Command);
    set.UIAddCommand(7).m_nTipTextID = 42;
    set.UIAddCommand(8).OnEvent(&owner, &Owner::Event);
    set.UIAddCommand(9);

    EXPECT_TRUE(set.UIDoCommand(5));
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"range 5", "command"}));
    EXPECT_TRUE(set.UIDoCommand(6));
    EXPECT_FALSE(set.UIDoCommand(9));
    EXPECT_FALSE(set.UIDoCommand(10));

    CStringW tip;
    EXPECT_TRUE(set.UIGetTipString(7, tip));
    EXPECT_EQ(tip, CStringW(u"T42"));
    owner.itemText = "From the callback";
    EXPECT_TRUE(set.UIGetTipString(8, tip));
    EXPECT_EQ(tip, CStringW(u"From the callback"));
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].m_eEvent, CZotUICommandEvent::eventGetTipText);
    EXPECT_EQ(owner.events[0].m_nCommandID, 8);
    EXPECT_EQ(owner.events[0].m_nValue, 8);
    EXPECT_FALSE(set.UIGetTipString(9, tip));
    EXPECT_FALSE(set.UIGetTipString(10, tip));

    // A later entry with the same id takes the id over.
    set.UIAddCommand(5);
    EXPECT_FALSE(set.UIDoCommand(5));
}

TEST_F(ZotUICommandTest, UpdateUiMarksOnlyRealChanges)
{
    CZotUpdateUI ui;
    ui.m_mapPending[1];
    ui.m_mapPending[2];
    auto marked = [&](int id) {
        return ui.m_mapPending[1].Lookup(id) != nullptr && ui.m_mapPending[2].Lookup(id) != nullptr;
    };
    auto clear = [&] {
        ui.m_mapPending[1].RemoveAll();
        ui.m_mapPending[2].RemoveAll();
    };

    ui.UISetState(10, 0);
    EXPECT_FALSE(marked(10));
    EXPECT_EQ(ui.m_mapState.Lookup(10), nullptr);
    ui.UISetState(10, 0, true);
    EXPECT_TRUE(marked(10));
    clear();
    ui.UISetState(10, 3);
    EXPECT_TRUE(marked(10));
    clear();

    ui.UIModifyState(10, 2, true);
    EXPECT_FALSE(marked(10));
    ui.UIModifyState(10, 8, false);
    EXPECT_FALSE(marked(10));
    ui.UIModifyState(10, 8, false, true);
    EXPECT_TRUE(marked(10));
    clear();
    ui.UIModifyState(10, 1, false);
    EXPECT_EQ(ui.UIGetState(10), 2u);
    EXPECT_TRUE(marked(10));

    ui.UIShowEnableCheck(11, true, false, true);
    EXPECT_EQ(ui.UIGetState(11), 11u);
    ui.UIShowEnableCheck(11, false, true, false);
    EXPECT_EQ(ui.UIGetState(11), 0u);
}

class ZotUIBuildTest : public ZotUICommandTest
{
protected:
    // Pop-up 101 holds, in order: a separator, a hidden command, A (1),
    // two separators, a callback that adds "Filled" and a separator, a
    // separator, B (2, text from its callback), C (3, disabled), pop-up
    // D (102, holding E), a space, a group boundary, left-out L (6) and a
    // trailing separator.
    void SetUp() override
    {
        ZotUICommandTest::SetUp();
        set.UIBeginPopupMenu(101, 50, kShow, 0);
        set.UIAddSeparator();
        Add(set, 9, 9).m_nActivation = kZotUIWordOnActivate; // not shown
        Add(set, 1, 1);
        set.UIAddSeparator();
        set.UIAddSeparator();
        set.UIAddCallback(&owner, &Owner::Event);
        set.UIAddSeparator();
        Add(set, 2, 0).OnEvent(&owner, &Owner::Event);
        Add(set, 3, 3).m_nActivation = kShow | kZotUIStateDisabled;
        set.UIBeginPopupMenu(102, 4, kShow, 0);
        Add(set, 5, 5);
        set.UIEndPopupMenu();
        set.UIAddSpace();
        set.UIBeginCommandGroup(0);
        Add(set, 6, 6).OnEvent(&owner, &Owner::Event);
        set.UIAddSeparator();
        set.UIEndPopupMenu();
        owner.leaveOut = 6;
        set.UIActivateCommands(ui, -1);
    }

    TestCommandSet set;
    Owner owner;
    CZotUpdateUI ui;
    CZotUIPopupMenuMap map;
};

TEST_F(ZotUIBuildTest, BuildsDirectEntriesWithoutStrayOrDoubledSeparators)
{
    CZotUIMenu m = Made();
    ASSERT_TRUE(set.UIFillUpMenu(m, 101, &map, &ui));
    EXPECT_EQ(Titles(m), "T1|-|Filled|-|Dynamic|T3(off)|T4>");
    EXPECT_EQ(m.GetItem(1, false)->Action(), "onCommand:");
    EXPECT_EQ(m.GetItem(3, false)->Tag(), 3);

    // The callbacks, in order: B's before and after, its text, the fill, ...
    std::vector<std::string> seen;
    for (const auto& e : owner.events)
        seen.push_back(std::to_string(int(e.m_eEvent)) + ":" + std::to_string(e.m_nCommandID) + "@" +
                       std::to_string(e.m_nValue));
    EXPECT_EQ(seen, (std::vector<std::string>{"1:-1@2", "3:101@2", "1:2@4", "5:2@4", "2:2@4", "1:6@7"}));
    EXPECT_EQ(owner.events[1].m_menu.GetMenu(), m.GetMenu());
    EXPECT_EQ(owner.events[3].m_menu.GetMenu(), m.GetMenu());
    EXPECT_EQ(owner.events[0].m_menu.GetMenu(), nullptr);

    // The nested pop-up's record: a new menu, this parent and place, not built.
    const auto* info = map.m_mapPopupMenus.Lookup(102);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_value.m_menu.GetMenu(), m.GetItem(6, true)->Submenu());
    EXPECT_EQ(info->m_value.m_parentMenu.GetMenu(), m.GetMenu());
    EXPECT_EQ(info->m_value.m_nPosition, 6);
    EXPECT_EQ(map.UIGetMenuID(m.GetItem(6, true)->Submenu()), 102);
    EXPECT_EQ(map.m_mapPopupMenuCreated.Lookup(102), nullptr);
    EXPECT_NE(map.m_mapPopupMenuCreated.Lookup(101), nullptr);

    // The nested pop-up fills from its own entries.
    CZotUIMenu nested(m.GetItem(6, true)->Submenu());
    ASSERT_TRUE(set.UIFillUpMenu(nested, 102, &map, &ui));
    EXPECT_EQ(Titles(nested), "T5");
}

TEST_F(ZotUIBuildTest, CallbackWithoutTrailingSeparatorAndMissingPieces)
{
    owner.fillEndsWithSeparator = false;
    CZotUIMenu m = Made();
    ASSERT_TRUE(set.UIFillUpMenu(m, 101, nullptr, &ui));
    EXPECT_EQ(Titles(m), "T1|-|Filled|-|Dynamic|T3(off)|T4>");

    // Without an update-UI nothing is shown; an unknown pop-up fails and loses its mark.
    CZotUIMenu bare = Made();
    map.UISetPopupMenuCreated(555, true);
    EXPECT_TRUE(set.UIFillUpMenu(bare, 101, &map, nullptr));
    EXPECT_EQ(Titles(bare), "Filled");
    CZotUIMenu unknown = Made();
    EXPECT_FALSE(set.UIFillUpMenu(unknown, 555, &map, &ui));
    EXPECT_EQ(unknown.GetMenuItemCount(), 0);
    EXPECT_EQ(map.m_mapPopupMenuCreated.Lookup(555), nullptr);
}

TEST_F(ZotUIBuildTest, RebuildBitDecidesWhetherAPopUpIsFilledAtEveryOpening)
{
    // What the application does when a pop-up opens: fill it unless it is built.
    int fills = 0;
    auto open = [&](const CZotUIMenu& menu, int id) {
        if (map.m_mapPopupMenuCreated.Lookup(id) == nullptr) {
            ++fills;
            set.UIFillUpMenu(menu, id, &map, &ui);
        }
    };
    CZotUIMenu once = Made();
    open(once, 101);
    open(once, 101);
    EXPECT_EQ(fills, 1);

    set.UIBeginPopupMenu(103, 7, kShow | kZotUIWordRebuild, 0);
    Add(set, 8, 8);
    set.UIEndPopupMenu();
    set.UIActivateCommands(ui, 103);
    CZotUIMenu every = Made();
    fills = 0;
    open(every, 103);
    EXPECT_EQ(Titles(every), "T8");
    ui.UISetState(8, kZotUIStateShown | kZotUIStateDisabled);
    open(every, 103); // refreshed: same items, new states
    open(every, 103);
    EXPECT_EQ(fills, 3);
    EXPECT_EQ(Titles(every), "T8(off)");
}

TEST_F(ZotUICommandTest, RefreshingTheMainMenu)
{
    CZotUICommandSet::UISetMenuTextLookup([](unsigned id, CStringW& text) {
        if (id == 70001)
            text = u"File";
        if (id == 70003)
            text = u"";
        return id == 70001 || id == 70003;
    });
    TestCommandSet set;
    Owner owner;
    set.UIBeginPopupMenu(101, 0, 0, 0);
    Add(set, 1, 11);                                  // shown
    Add(set, 2, 12);                                  // shown, disabled
    Add(set, 3, 13);                                  // shown, checked
    Add(set, 4, 14);                                  // not shown
    Add(set, 5, 0);                                   // no text, no handler
    Add(set, 6, 0).OnEvent(&owner, &Owner::Event);    // text from its callback
    set.UIBeginPopupMenu(120, 20, 0, 0);
    Add(set, 21, 21);
    set.UIEndPopupMenu();
    set.UIEndPopupMenu();
    CZotUpdateUI ui;
    ui.UISetState(1, 2);
    ui.UISetState(2, 3);
    ui.UISetState(3, 10);
    ui.UISetState(5, 2);
    ui.UISetState(6, 2);
    ui.UISetState(120, 2);
    ui.UISetState(21, 2);

    // The main menu as an interface file makes it: two text-id items with
    // sub-menus, a command and a pop-up of the list.
    CZotUIMenu main = Made();
    CZotUIMenu titled = Made(), untitled = Made(), direct = Made();
    main.AppendMenu(kZotUIMenuPopup, titled, u"file");
    main.GetItem(0, true)->SetTag(70001);
    main.AppendMenu(kZotUIMenuPopup, untitled, u"keep");
    main.GetItem(1, true)->SetTag(70003);
    main.AppendMenu(0, 3, u"old");
    main.AppendMenu(kZotUIMenuPopup, direct, u"old sub");
    main.GetItem(3, true)->SetTag(120);
    direct.AppendMenu(0, 21, u"old");
    titled.AppendMenu(0, 1, u"old");
    App().SetMainMenu(main.GetMenu());

    CZotUIPopupMenuMap map;
    map.UISetPopupMenuCreated(120, true);
    ASSERT_TRUE(set.UIFillUpMenu(main, 101, &map, &ui));
    EXPECT_EQ(main.GetItem(0, true)->Title(), "File");
    EXPECT_EQ(titled.GetMenu()->Title(), "File");
    EXPECT_EQ(main.GetItem(1, true)->Title(), "keep");
    // Under a text-id item there is no update-UI (state 0: disabled) and no record.
    EXPECT_EQ(Titles(titled), "T11(off)");
    EXPECT_EQ(map.UIGetMenuID(titled.GetMenu()), 0);
    EXPECT_EQ(Titles(main), "File>|keep>|T13|T20>");
    EXPECT_EQ(main.GetMenuState(3, 0), 8);
    EXPECT_EQ(Titles(direct), "T21");
    EXPECT_EQ(direct.GetMenu()->Title(), "T20");
    const auto* info = map.m_mapPopupMenus.Lookup(120);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_value.m_menu.GetMenu(), direct.GetMenu());
    EXPECT_EQ(info->m_value.m_parentMenu.GetMenu(), main.GetMenu());
    EXPECT_EQ(info->m_value.m_nPosition, 3);
    EXPECT_EQ(map.m_mapPopupMenuCreated.Lookup(120), nullptr);

    // A menu that has items is refreshed from the states too.
    CZotUIMenu file = Made();
    for (int id = 1; id <= 6; ++id)
        file.AppendMenu(kZotUIMenuChecked, id, u"old");
    file.AppendMenu(0, 99, u"no entry");
    file.AppendMenu(kZotUIMenuSeparator, 0, u"");
    ASSERT_TRUE(set.UIFillUpMenu(file, 101, &map, &ui));
    // Titles() leaves the state of hidden items out of sight: 5 keeps its old title.
    EXPECT_EQ(Titles(file), "T11|T12(off)|T13|T14(off)|old|Dynamic|no entry|-");
    struct Row
    {
        int id;
        int state;
        bool hidden;
    };
    const Row rows[] = {{1, 0, false}, {2, 2, false}, {3, 8, false}, {4, 2, false}, {5, 0, true}, {6, 0, false}};
    for (const Row& r : rows) {
        EXPECT_EQ(file.GetMenuState(r.id, 0), r.state) << r.id;
        EXPECT_EQ(file.GetItem(r.id, false)->IsHidden(), r.hidden) << r.id;
    }
}

TEST_F(ZotUICommandTest, WalkingLargeListsAndLargeIds)
{
    TestCommandSet set;
    constexpr int kPopup = 70000;
    constexpr int kCount = 70000;
    set.UIBeginPopupMenu(kPopup, 1, 0, 0);
    // Command ids above the pop-up's, so that none takes its id over.
    for (int id = 1; id <= kCount; ++id)
        Add(set, 100000 + id, id);
    set.UIEndPopupMenu();
    // A second pop-up whose id shares the lower 16 bits, after the long list.
    set.UIBeginPopupMenu(kPopup + 65536, 1, 0, 0);
    Add(set, 100000 + kCount + 1, 1);
    set.UIEndPopupMenu();

    ZotUIMenuPosition pos = set.UIGetMenuStartPosition(kPopup);
    ASSERT_NE(pos, 0u);
    EXPECT_EQ(set.UIGetNextMenuItem(pos)->m_nID, kPopup);
    int walked = 0, lastId = 100000;
    while (pos != 0) {
        const auto* e = set.UIGetNextMenuItem(pos);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->m_nID, lastId + 1);
        lastId = e->m_nID;
        ++walked;
    }
    EXPECT_EQ(walked, kCount);

    pos = set.UIGetMenuStartPosition(kPopup + 65536);
    EXPECT_EQ(set.UIGetNextMenuItem(pos)->m_nID, kPopup + 65536);
    EXPECT_EQ(set.UIGetNextMenuItem(pos)->m_nID, 100000 + kCount + 1);
    EXPECT_EQ(pos, 0u);

    kvtest::AssertCapture capture;
    EXPECT_EQ(set.UIGetNextMenuItem(pos), nullptr);
    EXPECT_EQ(capture.Count(u"pos!=NULL"), 1);
    EXPECT_EQ(set.UIGetMenuStartPosition(12345678), 0u);

    // The late entries are reachable by id, and a built menu holds all of them.
    EXPECT_EQ(set.UIGetCommandByID(100000 + kCount)->m_nTextID, kCount);
    CZotUpdateUI ui;
    set.UIActivateCommands(ui, kPopup);
    CZotUIMenu m = Made();
    ASSERT_TRUE(set.UIFillUpMenu(m, kPopup, nullptr, &ui));
    EXPECT_EQ(m.GetMenuItemCount(), kCount);
}

TEST_F(ZotUICommandTest, CommandImagesByKey)
{
    CZotUICommandsImages images;
    EXPECT_EQ(images.GetImage(1, 0), nullptr);
    images.AddIcon(1, 500, 0);
    images.AddIcon(1, 501, 8);
    CZotUIImage* normal = images.GetImage(1, 0);
    ASSERT_NE(normal, nullptr);
    EXPECT_NE(images.GetImage(1, 8), nullptr);
    EXPECT_NE(images.GetImage(1, 8), normal);
    EXPECT_EQ(images.GetImage(2, 0), nullptr);
    images.AddIcon(1, 502, 0); // replaces (and deletes) the first
    EXPECT_NE(images.GetImage(1, 0), nullptr);
}

} // namespace
