// The hand-drawn menu as a user of assistive technology meets it: a
// python3 AT-SPI client (tests/support/atspi_user.py) reads the menu's
// window while the menu tracks, finds every item by its name and role
// (a submenu's items under it, the search field named), and presses an
// item, a submenu's item, a command or a search result; the action the
// menu delivers is the one a click gives.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "QVMenu.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "ui/Window.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Found = kvtest::AtspiFound;

/** Hears the chosen items' actions. */
struct Target : Responder
{
    Target()
    {
        SetHandler("chosen:", [this](const Args& args) -> std::intptr_t {
            const auto& info = Arg<QVMenuActionInfo>(args, 0);
            chosen.push_back(std::any_cast<std::shared_ptr<QVMenuItem>>(info.at(QVMenu_Object))->Title());
            return 0;
        });
    }
    std::vector<std::string> chosen;
};

struct Results : QVMenuDelegate
{
    explicit Results(Responder* target) : target(target) {}
    std::shared_ptr<Menu> getMenuForSearchString(const std::string& text) override
    {
        auto menu = std::make_shared<Menu>();
        for (int i = 1; i <= 3; ++i)
            menu->AddItem(text + " match " + std::to_string(i), "chosen:")->SetTarget(target);
        return menu;
    }
    Responder* target;
};

class QVMenuAccessibilityTest : public kvtest::GtkTest
{
protected:
    void SetUp() override
    {
        GtkTest::SetUp();
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        m_menu = std::make_shared<Menu>("Logins");
        for (const char* title : {"Bank", "Mail"})
            m_menu->AddItem(title, "chosen:")->SetTarget(&m_target);
        m_menu->AddItem(MenuItem::Separator());
        auto shops = std::make_shared<Menu>("Shops");
        for (const char* title : {"Books", "Music", "Garden"})
            shops->AddItem(title, "chosen:")->SetTarget(&m_target);
        m_menu->AddItem("Shops", "")->SetSubmenu(shops);
        m_menu->AddItem("Closed", "chosen:")->SetTarget(&m_target);
        m_menu->ItemAt(4)->SetEnabled(false);
        m_menu->AddItem("News", "chosen:")->SetTarget(&m_target);
        m_commands = std::make_shared<Menu>("Commands");
        for (const char* title : {"New login", "Options"})
            m_commands->AddItem(title, "chosen:")->SetTarget(&m_target);
    }
    void TearDown() override
    {
        m_window.reset();
        GtkTest::TearDown();
    }

    /**
     * Opens the menu, lets the client read it and take its steps while the
     * menu tracks, and returns the client's report once the menu closed and
     * the chosen action (if any) had time to arrive.
     */
    std::vector<Found> TrackWithUser(const std::string& steps)
    {
        m_window = QVMenu::createWithNSMenu(m_menu.get(), m_commands.get(), true);
        m_window->setMenuDelegate(std::make_shared<Results>(&m_target));
        EXPECT_NE(m_window->createMenuWithPoint({300, 700}), Size());
        m_window->showMenu();
        std::string error;
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("window", "frame")", steps, m_user, error)) << error;
        // A client that never presses anything must not leave the menu open for ever.
        const TimerId watchdog = app().Loop().PostDelayed(
            [this] {
                ADD_FAILURE() << "the menu was still open 40 s after the AT-SPI client started; the test closes it";
                m_window->hideMenuAndParent(true);
                app().PostEvent(Event::Other(EventType::ApplicationDefined, 0));
            },
            std::chrono::seconds(40), CommonModes());
        m_window->trackMenu();
        app().Loop().CancelTimer(watchdog);
        bool ended = true;
        const std::string out = kvtest::FinishAtspiUser(m_user, [this] { RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        RunFor(2 * QVMenuSplitView::kDelay);
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }

    static const Found* Node(const std::vector<Found>& report, const std::string& name, const char* kind = "node")
    {
        auto it = std::find_if(report.begin(), report.end(),
                               [&](const Found& f) { return f.kind == kind && f.name == name; });
        return it != report.end() ? &*it : nullptr;
    }

    std::string m_python;
    Target m_target;
    std::shared_ptr<Menu> m_menu;
    std::shared_ptr<Menu> m_commands;
    std::shared_ptr<QVMenu> m_window;
    ChildProcess m_user;
};

TEST_F(QVMenuAccessibilityTest, ItemsAreReadByNameAndRole)
{
    const std::vector<Found> report = TrackWithUser(R"({"do": "click", "name": "Bank"})");
    ASSERT_FALSE(report.empty());
    ASSERT_EQ(report.front().kind, "window");

    struct Case
    {
        const char* name;
        const char* role;
        bool enabled;
    };
    const Case cases[] = {{"Bank", "menu item", true},      {"Mail", "menu item", true},
                          {"Shops", "menu", true},          {"Closed", "menu item", false},
                          {"News", "menu item", true},      {"New login", "menu item", true},
                          {"Options", "menu item", true},   {"Books", "menu item", true},
                          {"Garden", "menu item", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Found* f = Node(report, c.name);
        ASSERT_NE(f, nullptr) << "no such node";
        EXPECT_EQ(f->role, c.role);
        EXPECT_EQ(f->Has("enabled"), c.enabled);
        EXPECT_EQ(f->CanDo("click"), c.enabled) << f->actions;
    }
    // The submenu's items stand right under their item, in order.
    auto shops = std::find_if(report.begin(), report.end(), [](const Found& f) { return f.name == "Shops"; });
    ASSERT_LE(shops + 4, report.end());
    EXPECT_EQ((shops + 1)->name, "Books");
    EXPECT_EQ((shops + 2)->name, "Music");
    EXPECT_EQ((shops + 3)->name, "Garden");
    EXPECT_EQ((shops + 4)->name, "Closed");
    EXPECT_EQ(std::count_if(report.begin(), report.end(), [](const Found& f) { return f.role == "separator"; }), 1);

    // The search field is named, and an item stands where the menu draws it.
    const Found* search = Node(report, "Search");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->role, "text");
    EXPECT_TRUE(search->Has("editable"));
    const Found* mail = Node(report, "Mail");
    ASSERT_EQ(mail->extents.size(), 4u);
    EXPECT_TRUE(mail->Has("showing"));
    auto item = std::dynamic_pointer_cast<QVMenuItem>(m_window->splitView().nativeMenu().Items().at(1));
    const Rect r = m_window->ConvertRectToScreen(item->menuView()->ConvertRectToView(item->positionRect(), nullptr));
    const auto topLeft = XPoint(Point{r.MinX(), r.MaxY()});
    EXPECT_NEAR(mail->extents[0], std::stoi(topLeft[0]), 1);
    EXPECT_NEAR(mail->extents[1], std::stoi(topLeft[1]), 1);
    EXPECT_NEAR(mail->extents[2], r.Width(), 1);
    EXPECT_NEAR(mail->extents[3], r.Height(), 1);

    EXPECT_EQ(m_target.chosen, std::vector<std::string>{"Bank"});
}

TEST_F(QVMenuAccessibilityTest, PressingAnItemDeliversItsActionAsAClickDoes)
{
    struct Case
    {
        const char* what;
        std::string steps;
        std::vector<std::string> chosen;
    };
    const Case cases[] = {
        {"an item of the main menu", R"({"do": "click", "name": "Mail"})", {"Mail"}},
        {"a command", R"({"do": "click", "name": "New login"})", {"New login"}},
        {"an item of a submenu", R"({"do": "click", "name": "Garden"})", {"Garden"}},
        {"a search result",
         R"({"do": "set", "role": "text", "name": "Search", "text": "ba"}, {"do": "walk", "until": {"name": "ba match 2"}},
            {"do": "click", "name": "ba match 2"})",
         {"ba match 2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_target.chosen.clear();
        const std::vector<Found> report = TrackWithUser(c.steps);
        EXPECT_EQ(m_target.chosen, c.chosen);
        EXPECT_FALSE(m_window->isMenuVisible());
        if (std::string(c.what) == "a search result")
        {
            // The results panel is read again as a named menu of the results.
            const Found* panel = Node(report, "Search results", "again");
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->role, "menu");
            for (const char* name : {"ba match 1", "ba match 2", "ba match 3"})
                EXPECT_NE(Node(report, name, "again"), nullptr) << name;
            EXPECT_EQ(Node(report, "Mail", "again"), nullptr) << "the main menu gave way to the results";
        }
    }
}

} // namespace
