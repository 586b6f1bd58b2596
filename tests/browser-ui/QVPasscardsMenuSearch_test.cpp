// The toolbar's search menu and the hand-drawn menu's own search box over a
// scratch data folder: the results for a typed text, an empty text, the
// search box only for the search button, the shown results replaced as the
// user types, and a chosen result run 0.25 s after the close: a login
// through its node, a search-engine entry as a web search.
#include "QVPasscardsMenu.h"

#include <gtest/gtest.h>

#include <chrono>

#include "LoginMenuFixture.h"
#include "QvSearchList.h"
#include "ui/Button.h"
#include "runloop/RunLoop.h"
#include "ui/Control.h"

namespace {

using kvtest::LoginMenuTest;
using namespace platform::ui;
using namespace std::chrono_literals;

struct SearchClosed : QVMenuTrackingDelegate
{
    void trackShouldBeFinished(QVMenu&) override { ++calls; }
    int calls = 0;
};

/** Hears the entries' runPasscard: when an instance runs them elsewhere. */
struct SearchRunner : Responder
{
    SearchRunner()
    {
        SetHandler(kQVRunPasscardAction, [this](const Args& args) -> std::intptr_t {
            infos.push_back(Arg<QVMenuActionInfo>(args, 0));
            return 0;
        });
    }
    std::vector<QVMenuActionInfo> infos;
};

class SearchMenuTest : public LoginMenuTest
{
protected:
    void SetUp() override
    {
        LoginMenuTest::SetUp();
        if (HasFatalFailure())
            return;
        QVSearch::sharedInstance().setEnteringSearchQuery(false);
        Make({"Bank.qvp", "Mail.qvp", "Shops/Bankside.qvp"});
        UseEmbed();
        m_field = std::make_shared<TextField>(Rect(10, 250, 160, 22));
        m_button = std::make_shared<Button>(Rect(180, 250, 24, 22));
        auto content = std::make_shared<View>(Rect(0, 0, 400, 300));
        content->AddSubview(m_field);
        content->AddSubview(m_button);
        m_window->SetContentView(content);
        m_window->OrderFront();
    }
    void TearDown() override
    {
        QVSearch::sharedInstance().setEnteringSearchQuery(false);
        LoginMenuTest::TearDown();
    }

    /** The entries the shown menu's right panel lists now. */
    static std::string Shown(QVMenu& menu)
    {
        Menu* shown = menu.splitView().nativeMenuView().viewMenu();
        return shown ? Titles(*shown) : "(none)";
    }
    /** Turns the loop until pred holds (the chosen entry runs on a timer); false after 5 s. */
    static bool RunUntil(const std::function<bool()>& pred)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            App().Loop().RunInMode(platform::kDefaultMode, std::chrono::steady_clock::now() + 10ms);
        }
        return true;
    }

    std::shared_ptr<TextField> m_field;
    std::shared_ptr<Button> m_button;
};

TEST_F(SearchMenuTest, ResultsForTheTextAndASearchBoxOnlyForTheButton)
{
    struct Case
    {
        const char* name;
        bool fromField;
        const char16_t* text;
        const char* entries;
    };
    const Case cases[] = {
        // Logins by name (top level first), then the enabled web engines.
        {"field", true, u"bank", "Bank|Shops/Bankside|Search 'bank' in Yahoo|Search 'bank' in eBay"},
        {"button", false, u"bank", "Bank|Shops/Bankside|Search 'bank' in Yahoo|Search 'bank' in eBay"},
        {"nothing matches", true, u"zzz", "Search 'zzz' in Yahoo|Search 'zzz' in eBay"},
        // The search button opens the menu before anything was typed.
        {"empty", false, u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto finished = std::make_shared<SearchClosed>();
        View* anchor = c.fromField ? static_cast<View*>(m_field.get()) : m_button.get();
        std::shared_ptr<QVPasscardsMenu> instance = QVPasscardsMenu::menuWithSearchResults(anchor, c.text, finished);
        ASSERT_TRUE(instance->menu());
        QVMenu& menu = *instance->menu();
        EXPECT_EQ(instance->runInWindow(), m_window.get());
        EXPECT_EQ(instance->executeDelegate(), instance.get());
        EXPECT_EQ(menu.menuDelegate().get(), instance.get());
        EXPECT_EQ(menu.trackingDelegate(), finished);
        // The field keeps the keyboard; the button's menu takes it for its own box.
        EXPECT_EQ(menu.showSearch(), !c.fromField);
        EXPECT_EQ(menu.isShouldBecomeKeyAndMainWindow(), !c.fromField);
        const Menu& entries = menu.splitView().nativeMenu();
        EXPECT_EQ(Titles(entries), c.entries);
        for (const auto& entry : entries.Items()) {
            EXPECT_EQ(entry->Action(), kQVRunPasscardAction);
            EXPECT_EQ(entry->Target(), instance.get());
        }
    }
}

TEST_F(SearchMenuTest, TypingReplacesTheShownResults)
{
    std::shared_ptr<QVPasscardsMenu> instance = QVPasscardsMenu::menuWithSearchResults(m_field.get(), u"bank", nullptr);
    QVMenu& menu = *instance->menu();
    ASSERT_NE(menu.createMenuWithPoint(m_window->ConvertPointToScreen({10, 250})), Size());
    menu.showMenu();
    EXPECT_EQ(Shown(menu), "Bank|Shops/Bankside|Search 'bank' in Yahoo|Search 'bank' in eBay");

    instance->menuWithSearchUpdateWithText(u"mail");
    EXPECT_EQ(Shown(menu), "Mail|Search 'mail' in Yahoo|Search 'mail' in eBay");
    EXPECT_TRUE(menu.IsVisible());
    instance->menuWithSearchUpdateWithText(u"zzz");
    EXPECT_EQ(Shown(menu), "Search 'zzz' in Yahoo|Search 'zzz' in eBay");

    instance->menuWithSearchClose();
    EXPECT_FALSE(menu.keepTracking());
    menu.close();
}

TEST_F(SearchMenuTest, AChosenResultRunsAfterTheClose)
{
    struct Case
    {
        const char* name;
        int downs;
        const char* method;
    };
    // The first result is selected on opening: the login; one down, the first engine.
    const Case cases[] = {{"login", 0, "runPasscard"}, {"web search", 2, "runSearch"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_embed.calls.clear();
        m_toolbars.exits = 0;
        auto finished = std::make_shared<SearchClosed>();
        std::shared_ptr<QVPasscardsMenu> instance =
            QVPasscardsMenu::menuWithSearchResults(m_field.get(), u"bank", finished);
        std::weak_ptr<QVMenu> shown = instance->menu();
        const std::shared_ptr<QVSearchItem> chosen = [&] {
            const Menu& entries = instance->menu()->splitView().nativeMenu();
            return std::any_cast<std::shared_ptr<QVSearchItem>>(entries.ItemAt(c.downs)->RepresentedObject());
        }();
        // The toolbar's field passes the arrow keys and Return on to the menu.
        const platform::TimerId driver = App().Loop().AddTimer(
            20ms,
            [&, downs = c.downs, deadline = std::chrono::steady_clock::now() + 10s]() mutable {
                QVMenu& menu = *instance->menu();
                if (!menu.isMenuVisible())
                    return;
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the menu was still tracking";
                    menu.hideMenuAndParent(true);
                } else if (downs-- > 0) {
                    menu.emulateMoveDown();
                } else {
                    menu.emulateEnter();
                }
                // The tracking loop waits for an event to look at its state again.
                App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
            },
            20ms, platform::ModeSet{kModalPanelRunLoopMode});
        instance->menuWithSearchTrack(m_field.get());
        App().Loop().CancelTimer(driver);
        EXPECT_EQ(finished->calls, 1);
        EXPECT_FALSE(instance->menu()->IsVisible());
        EXPECT_TRUE(m_embed.calls.empty()) << "the entry runs 0.25 s after the close";

        // The toolbar lets go of its instance once the field is emptied; the
        // delayed call still reaches it.
        instance->menuWithSearchClose();
        instance.reset();
        ASSERT_TRUE(RunUntil([&] { return !m_embed.calls.empty(); }));
        // Then the instance and its menu go.
        EXPECT_TRUE(RunUntil([&] { return shown.expired(); })) << "the search menu outlived its instance";
        ASSERT_EQ(m_embed.calls.size(), 1u);
        const kvtest::RecordingEmbed::Call& call = m_embed.calls[0];
        EXPECT_EQ(call.method, c.method);
        EXPECT_EQ(m_toolbars.exits, 1);
        if (call.method == "runPasscard") {
            EXPECT_EQ(QvEmbedString(call.request, kQvEmbedObjectFullName), u"Bank");
            EXPECT_TRUE(QvEmbedBool(call.request, kQvEmbedSubmit));
        } else {
            EXPECT_FALSE(call.scheduled);
            EXPECT_EQ(QvEmbedDictionary(call.request, kQvEmbedSearchEngine),
                      SerializeSearchEngineDescr(chosen->searchItem()->GetEngine()));
            EXPECT_EQ(QvEmbedString(call.request, kQvEmbedSearchQuery), u"bank");
            EXPECT_EQ(QvEmbedWindow(call.request, kQvEmbedBrowserWindow), &m_toolbars.browser);
        }
    }
}

TEST_F(SearchMenuTest, TheMenusOwnSearchBoxAsksForResultsRunByTheDelegate)
{
    SearchRunner runner;
    std::shared_ptr<QVPasscardsMenu> searcher = QVPasscardsMenu::createInstance(nullptr, &runner, nullptr);
    // The box asks without the toolbar's flag; the entries go to the delegate.
    std::shared_ptr<Menu> results = searcher->getMenuForSearchString("bank");
    EXPECT_EQ(Titles(*results), "Bank|Shops/Bankside|Search 'bank' in Yahoo|Search 'bank' in eBay");
    for (const auto& entry : results->Items()) {
        EXPECT_EQ(entry->Target(), &runner);
        EXPECT_EQ(entry->Action(), kQVRunPasscardAction);
    }
    EXPECT_TRUE(results->ItemAt(0)->GetImage()) << "a login's icon";
    EXPECT_FALSE(results->ItemAt(2)->GetImage()) << "engines have none";
    EXPECT_EQ(Titles(*searcher->getMenuForSearchString("zzz")), "Search 'zzz' in Yahoo|Search 'zzz' in eBay");

    // Through the status item's menu: typing in its box lists the results;
    // Down and Return choose the second, which the delegate gets after the close.
    const platform::TimerId driver = App().Loop().AddTimer(
        20ms,
        [step = 0, deadline = std::chrono::steady_clock::now() + 10s]() mutable {
            for (Window* w : App().Windows()) {
                auto* menu = dynamic_cast<QVMenu*>(w);
                if (menu == nullptr || !menu->isMenuVisible())
                    continue;
                if (step == 0) {
                    menu->MakeKeyWindow();
                    menu->MakeFirstResponder(menu->splitView().searchControl());
                    App().TypeText("bank");
                    ++step;
                } else if (step == 1 && menu->splitView().showingSearchResults()) {
                    menu->emulateMoveDown();
                    menu->emulateEnter();
                    ++step;
                } else if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the menu was still tracking at step " << step;
                    menu->hideMenuAndParent(true);
                }
                App().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
            }
        },
        20ms, platform::ModeSet{kModalPanelRunLoopMode});
    QVPasscardsMenu::showPasscardsMenuInTray(Rect(0, 878, 20, 22), nullptr, &runner);
    App().Loop().CancelTimer(driver);
    ASSERT_TRUE(RunUntil([&] { return !runner.infos.empty(); }));
    const auto item = std::any_cast<std::shared_ptr<QVMenuItem>>(runner.infos[0].at(QVMenu_Object));
    EXPECT_EQ(item->Title(), "Shops/Bankside");
    EXPECT_TRUE(m_embed.calls.empty()) << "the delegate runs it, not the menu";
}

} // namespace
