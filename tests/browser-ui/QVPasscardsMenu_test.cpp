// The login menu over a scratch data folder: the main menu's tree, the
// recent and popular sections of the left menu, the modes, a chosen entry
// run through its node or as a web search, and the status item's placement.
#include "QVPasscardsMenu.h"

#include <gtest/gtest.h>

#include "LoginMenuFixture.h"
#include "QvSearchList.h"

namespace {

using kvtest::Login;
using kvtest::LoginMenuTest;
using namespace platform::ui;

CQvObjectName Bookmark(const char16_t* name)
{
    // Login and bookmark names share the type constant, so the mode alone marks this name as a
    // bookmark.
    return CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK);
}

TEST_F(LoginMenuTest, EmptyDataFolderShowsOnlyTheNoLoginsEntry)
{
    // The folder holds two files, yet neither counts as a login, so the tree falls back to its
    // placeholder entry.
    Make({"Me.qvt", "Memo.qvn"});
    EXPECT_EQ(Titles(*QVPasscardsMenu::menuWithPasscards(nullptr)), "!No saved logins found");
    // The left menu has no placeholder of its own: without history and commands it has zero items.
    // With commands alone it shows just those, with no separator above them.
    EXPECT_EQ(QVPasscardsMenu::menuWithCommands(nullptr, nullptr, QV_OBJ_MODE_DEF)->NumberOfItems(), 0u);
    auto commands = std::make_shared<Menu>();
    commands->AddItem("Quit", "terminate:");
    EXPECT_EQ(Titles(*QVPasscardsMenu::menuWithCommands(commands, nullptr, QV_OBJ_MODE_FILTER_ALL)), "Quit");
}

TEST_F(LoginMenuTest, SectionsListRecentAndPopularAboveTheCommands)
{
    Make({"r1.qvp", "r2.qvp", "r3.qvp", "Work/w.qvp", "b.qvb"});
    Use({Login(u"r3"), Login(u"r2"), Login(u"r1")});
    // Each section lists the data model's list from last to first.
    CQvObjectNameList recent, popular;
    CQvFavoritesArray favorites;
    // The expected titles come from the same lists that the menu presents, so the test does not
    // depend on how popular logins of equal use are ranked.
    g_Settings.GetMruAndPopularListsForPresentation(recent, popular, favorites, eMenuItemsPasscards, false, 8, 8);
    const auto reversed = [](const CQvObjectNameList& list) {
        std::string out;
        // Each name is put in front of the text gathered so far, so a list of a, b, c becomes
        // "c|b|a". The bar is left out on the first pass, when the text is still empty.
        for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
            out = QvUnicodeToUtf8(list.GetNext(pos).m_sName).GetString() + std::string(out.empty() ? "" : "|") + out;
        return out;
    };
    auto commands = std::make_shared<Menu>();
    commands->AddItem("Quit", "terminate:");
    std::shared_ptr<Menu> left = QVPasscardsMenu::menuWithCommands(commands, nullptr, QV_OBJ_MODE_DEF);
    EXPECT_EQ(Titles(*left), "!(Recently Used)|" + reversed(recent) + "|(Clear List)|-|!(Most Popular)|" +
                                 reversed(popular) + "|(Clear List)|-|Quit");
    // Counting from zero, the header is item 0, the three recent logins are 1 to 3 and the clear
    // entry is 4. After a separator at 5 the popular section repeats this from 6, which puts its
    // clear entry at 10. Both entries have the same title, so only their actions tell them apart.
    EXPECT_EQ(left->ItemAt(4)->Action(), kQVClearRecentPasscardsAction);
    EXPECT_EQ(left->ItemAt(4)->Target(), &QVPasscardsMenu::classTarget());
    EXPECT_EQ(left->ItemAt(10)->Action(), kQVClearPopularAction);

    std::shared_ptr<Menu> main = QVPasscardsMenu::menuWithPasscards(nullptr, QV_OBJ_MODE_DEF);
    // The folder comes before the logins at the top level, file extensions are dropped, and b.qvb
    // does not appear in this mode.
    EXPECT_EQ(Titles(*main), "Work|r1|r2|r3");
    // This has to stop the test when there is no submenu, because the next line dereferences it.
    ASSERT_TRUE(main->ItemAt(0)->Submenu());
    EXPECT_EQ(Titles(*main->ItemAt(0)->Submenu()), "w");
    EXPECT_EQ(main->ItemAt(1)->Action(), kQVRunPasscardAction);
    EXPECT_TRUE(main->ItemAt(1)->GetImage());

    // The clear entry empties the recent list.
    Send(&QVPasscardsMenu::classTarget(), kQVClearRecentPasscardsAction, {std::any()});
    // Clearing the recent list must leave the popular one as it was, so the text built before the
    // clearing still applies. With one section and no commands there is no separator either.
    EXPECT_EQ(Titles(*QVPasscardsMenu::menuWithCommands(nullptr, nullptr, QV_OBJ_MODE_DEF)),
              "!(Most Popular)|" + reversed(popular) + "|(Clear List)");
}

TEST_F(LoginMenuTest, SectionsHoldAtMostEightAndFollowTheMode)
{
    // Ten logins are more than one section may hold, so the limit of eight takes effect.
    Make({"l1.qvp", "l2.qvp", "l3.qvp", "l4.qvp", "l5.qvp", "l6.qvp", "l7.qvp", "l8.qvp", "l9.qvp", "l10.qvp",
          "b1.qvb", "Marks/b2.qvb", "q.qvq"});
    Use({Login(u"l1"), Login(u"l2"), Login(u"l3"), Login(u"l4"), Login(u"l5"), Login(u"l6"), Login(u"l7"),
         Login(u"l8"), Login(u"l9"), Login(u"l10"), Bookmark(u"b1")});
    const auto count = [](const Menu& menu, const std::string& prefix) {
        // Calling rfind with position 0 is a "starts with" test. The section headers and clear
        // entries start with a parenthesis and are therefore not counted.
        return std::count_if(menu.Items().begin(), menu.Items().end(),
                             [&](const auto& item) { return item->Title().rfind(prefix, 0) == 0; });
    };
    std::shared_ptr<Menu> logins = QVPasscardsMenu::menuWithCommands(nullptr, nullptr, QV_OBJ_MODE_DEF);
    // One separator stands between the two sections. None follows the second, as there are no
    // commands below it.
    EXPECT_EQ(std::count_if(logins->Items().begin(), logins->Items().end(),
                            [](const auto& item) { return item->IsSeparatorItem(); }),
              1);
    // Two full sections of eight make 16, although more than eight names were used.
    EXPECT_EQ(count(*logins, "l") + count(*logins, "b"), 16) << Titles(*logins);

    std::shared_ptr<Menu> marks = QVPasscardsMenu::menuWithCommands(nullptr, nullptr, QV_OBJ_MODE_BOOKMARK);
    EXPECT_EQ(count(*marks, "l"), 0) << Titles(*marks);
    EXPECT_EQ(Titles(*QVPasscardsMenu::menuWithPasscards(nullptr, QV_OBJ_MODE_BOOKMARK)), "Marks|b1");

    // Together (the option's default): the login button's tree holds the bookmark folder too.
    EXPECT_EQ(QVPasscardsMenu::defaultMode(), QV_OBJ_MODE_FILTER_NO_QUERY);
    // No mode is passed here, so the result follows the option: one bookmark now, and none once
    // the option is turned off below.
    EXPECT_EQ(count(*QVPasscardsMenu::menuWithCommands(nullptr, nullptr), "b"), 1) << "the recent bookmark";
    // Only the first six characters are compared, the length of "Marks|", because this check
    // concerns the folder's place and not the entries after it.
    EXPECT_EQ(Titles(*QVPasscardsMenu::menuWithPasscards(nullptr, QVPasscardsMenu::defaultMode())).substr(0, 6),
              "Marks|");
    // The checks below are meaningful only if the option was really changed, so a failure ends the
    // test here.
    ASSERT_TRUE(g_Settings.SetAndSaveShowBookmarksAndLoginsTogether(false));
    EXPECT_EQ(QVPasscardsMenu::defaultMode(), QV_OBJ_MODE_DEF);
    EXPECT_EQ(count(*QVPasscardsMenu::menuWithCommands(nullptr, nullptr), "b"), 0);
    EXPECT_EQ(Titles(*QVPasscardsMenu::menuWithPasscards(nullptr, QVPasscardsMenu::defaultMode())).find("Marks"),
              std::string::npos);
    // The menu-bar application's tree: every mode, query items too.
    EXPECT_NE(Titles(*QVPasscardsMenu::menuWithPasscards(nullptr)).find("|q"), std::string::npos);
}

TEST_F(LoginMenuTest, AChosenEntryRunsThroughItsNodeOrAsAWebSearch)
{
    Make({"Bank.qvp"});
    UseEmbed();
    auto instance = QVPasscardsMenu::createInstance(m_window.get(), nullptr, nullptr);
    // With null passed for the other arguments, the instance acts as its own delegate.
    EXPECT_EQ(instance->executeDelegate(), instance.get());
    std::shared_ptr<Menu> main = QVPasscardsMenu::menuWithPasscards(instance.get(), QV_OBJ_MODE_DEF);
    std::shared_ptr<MenuItem> bank = main->Items().at(0);
    EXPECT_EQ(bank->Target(), instance.get());
    // The action is sent as a click would send it: to the item's own target, with the item and the
    // held modifier keys in the dictionary. With Command held, the login runs without submitting.
    Send(bank->Target(), bank->Action(),
         {QVMenuActionInfo{{QVMenu_Object, bank}, {QVMenu_ModifierFlags, ModifierFlags(kCommandKeyMask)}}});
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "runPasscard");
    EXPECT_FALSE(QvEmbedBool(m_embed.calls[0].request, kQvEmbedSubmit));
    EXPECT_EQ(m_toolbars.exits, 1);

    // The address contains a %query% placeholder. The request must carry the engine and the query
    // as separate entries, not as a finished address.
    const CSearchEngineDescr engine(QV_SEARCH_ENGINE_FIRST_WEB + 7, 0, u"Find", 0, u"https://find.example/s?q=%query%",
                                    true);
    QVPasscardsMenu::SearchResults results{
        std::make_shared<QVSearchItem>(std::make_unique<CSearchListItemEngine>(engine, u"cats"))};
    std::shared_ptr<Menu> found = QVPasscardsMenu::menuWithArray(results, instance.get());
    m_embed.calls.clear();
    // The same method serves both kinds of entry. The object behind the menu item decides whether
    // runPasscard or runSearch reaches the embed.
    instance->runPasscard({{QVMenu_Object, found->Items().at(0)}, {QVMenu_ModifierFlags, ModifierFlags(0)}});
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "runSearch");
    EXPECT_FALSE(m_embed.calls[0].scheduled);
    EXPECT_EQ(QvEmbedDictionary(m_embed.calls[0].request, kQvEmbedSearchEngine), SerializeSearchEngineDescr(engine));
    EXPECT_EQ(QvEmbedString(m_embed.calls[0].request, kQvEmbedSearchQuery), u"cats");
    EXPECT_EQ(QvEmbedWindow(m_embed.calls[0].request, kQvEmbedBrowserWindow), &m_toolbars.browser);
}

TEST_F(LoginMenuTest, TheStatusItemMenuKeepsTheTallerPlacement)
{
    for (int i = 0; i < 30; ++i)
        Make({("login" + std::to_string(i) + ".qvp").c_str()});
    struct Case
    {
        double x;
        unsigned align;
    };
    // At the left edge the menu opens rightwards; at the right edge leftwards.
    const Case cases[] = {{0, 0x1A}, {1420, 0x19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        unsigned align = 0;
        bool shown = false;
        // The menu is inspected from a timer because it is shown and hidden again within the
        // single call below. The timer is registered for the modal panel mode as well as the
        // default one, so that it also fires while a modal loop runs.
        const auto timer = App().Loop().AddTimer(
            std::chrono::milliseconds(1),
            [&] {
                for (Window* w : App().Windows())
                    if (auto* menu = dynamic_cast<QVMenu*>(w); menu && menu->isMenuVisible()) {
                        // The alignment is read before the menu is hidden, while the placement is
                        // still in force.
                        align = menu->menuAlign();
                        shown = true;
                        menu->hideMenuAndParent(true);
                        // The posted event wakes a loop that is waiting for its next event, so it
                        // can notice that the menu is gone.
                        App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
                    }
            },
            std::chrono::milliseconds(1), platform::ModeSet{kModalPanelRunLoopMode, platform::kDefaultMode});
        QVPasscardsMenu::showPasscardsMenuInTray(Rect(c.x, 878, 20, 22), nullptr, nullptr);
        // The timer's lambda refers to this pass's local variables, so it must be cancelled before
        // they go out of scope.
        App().Loop().CancelTimer(timer);
        // This separates a menu that never appeared, which leaves align at 0, from one that was
        // placed wrongly.
        EXPECT_TRUE(shown);
        EXPECT_EQ(align, c.align);
    }
}

} // namespace
