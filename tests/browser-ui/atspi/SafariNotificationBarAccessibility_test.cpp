// The save bar as a user of assistive technology meets it over a browser
// window: a python3 AT-SPI client reads the bar while it shows, finds each
// control by a name that says what it is and in the role it plays, types
// the login's name and runs Save's action, which stores the login as a
// click on Save does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "GtkFixture.h"
#include "browser-ui/NotificationBarFixture.h"
#include "support/AtspiUser.h"
#include "support/Peer.h"
#include "support/SettingsHub.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Found = kvtest::AtspiFound;

// GtkTest is a gtest fixture itself, and the test class below already derives from
// SettingsHubTest, so this struct lets it hold the GTK side as a member. The using declarations
// make the listed members callable from that class.
struct SaveBarAtspiHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunFor;
    using GtkTest::RunUntil;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::TearDown;
    // gtest declares TestBody pure virtual, so without this empty body the struct could not be
    // instantiated.
    void TestBody() override {}
};

class SaveBarAccessibilityTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        // A failed ASSERT inside a called SetUp returns only from that function, so each nested
        // set-up is followed by this check. gtest still runs TearDown after an early return, when
        // m_window and m_bar are null.
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_gtk.SetUp();
        if (HasFatalFailure())
            return;
        m_python = kvtest::FindPythonWith("gi");
        ASSERT_FALSE(m_python.empty()) << "python3-gi is not installed (scripts/setup installs it)";
        // A login already stored under the master password: the folder is logged on to.
        CPasscard login;
        login.m_sMatchURL = login.m_sGotoURL = u"https://bank.example/login";
        login.AddField(u"user", u"bob", QvFieldText, 0);
        login.SetEncrypted(1);
        login.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        login.SetPassword(kvtest::kMaster);
        // The Work folder must exist before the login is stored in it, and Refresh comes after the
        // store so that there is something new to find.
        std::filesystem::create_directories(Path("data/Work"));
        CStringW err;
        ASSERT_TRUE(login.StorePasscard(ZotConcatFilePath(m_folder, u"Work/Bank.qvp"), 0, err));
        Refresh();
        // This is the password the login above was encrypted with. g_Settings is global, so
        // TearDown logs off again to keep the log-on out of later tests.
        g_Settings.AddCachedPassword(kvtest::kMaster);

        m_window = std::make_unique<Window>(Rect(120, 200, 700, 420), kWindowTitled);
        m_window->SetTitle("Browser");
        m_window->SetContentView(std::make_shared<View>(Rect(0, 0, 700, 420)));
        m_windows.m_windows = {&m_browser};
        // The embed that was set before is kept because TearDown puts it back, while the proxy and
        // the bar host go back to null.
        m_embedBefore = QvSetBrowserEmbed(&m_windows);
        QvSetBrowserEmbedProxy(&m_tabs);
        QVSetNotificationBarHost(&m_host);
        m_host.windows = {{&m_browser, m_window.get()}};
        // The page area shares the window's origin but is 380 high against the window's 420, which
        // leaves a strip of 40 above the page.
        m_host.webViews = {{&m_browser, Rect(120, 200, 700, 380)}};
        m_gtk.ShowAndWait(*m_window);
        m_registry.setActiveBrowserId(u"t1", QvWindowIdForWindow(&m_browser));
        m_registry.setActiveBrowserId(u"t1");
        m_gtk.RunFor(std::chrono::milliseconds(150));

        m_data.m_Passcard.m_sGotoURL = u"https://shop.example/login";
        m_data.m_Passcard.m_sMatchURL = u"https://shop.example/";
        m_data.m_Passcard.AddField(u"user", u"carol", QvFieldText, 0);
        m_data.m_Passcard.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
        m_data.m_sTitle = u"Shop";
        m_data.m_nKind = 1;
        SNBAutosave::showWithData(&m_data, &m_browser);
        m_bar = SafariNotificationBar::barForBrowserId(u"t1");
        ASSERT_TRUE(m_bar);
        // Painting happens while the loop runs, so the wait turns the loop until the paint count
        // leaves zero. The client starts only after that, with the bar on the screen.
        ASSERT_TRUE(m_gtk.RunUntil([&] { return m_gtk.realiser().PaintCount(*m_bar->panel()) > 0; }))
            << "the autosave bar was not painted";
    }
    void TearDown() override
    {
        // The loop walks a copy of the registry, so closing a window may remove its entry from the
        // real one without invalidating the iteration.
        for (auto& [key, bar] : SafariNotificationBar::Registry(SafariNotificationBar::viewsWithNotifications()))
            bar->getWindow()->close();
        m_bar.reset();
        // These globals point at members of the fixture, which die after TearDown, so they are
        // cleared or restored here before anything else can call through them.
        QVSetNotificationBarHost(nullptr);
        QvSetBrowserEmbedProxy(nullptr);
        QvSetBrowserEmbed(m_embedBefore);
        m_window.reset();
        g_Settings.Logoff(1, 1);
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    /** Lets the client read the bar and take its steps; its report. */
    std::vector<Found> ReadWithUser(const std::string& steps)
    {
        ChildProcess user;
        std::string error;
        // gtest's ASSERT macros need a function returning void, so failures here are recorded with
        // EXPECT and the report is returned regardless.
        EXPECT_TRUE(kvtest::StartAtspiUser(m_python, R"("window", "frame", "dialog")", steps, user, error,
                                           m_bar->panel()->Title()))
            << error;
        bool ended = true;
        // The bar lives in this process, so its loop has to keep turning while the client asks
        // about it. The callback gives it 20 ms at a time until the client is done.
        const std::string out =
            kvtest::FinishAtspiUser(user, [this] { m_gtk.RunFor(std::chrono::milliseconds(20)); }, ended);
        EXPECT_TRUE(ended) << "the AT-SPI client did not end";
        std::vector<Found> report = kvtest::ParseAtspiReport(out);
        for (const Found& f : report)
            EXPECT_NE(f.kind, "error") << f.text;
        return report;
    }
    // Returns the first node with exactly that name, or null. The pointer leads into the report,
    // so it holds only while that vector lives unchanged.
    static const Found* Node(const std::vector<Found>& report, const std::string& name)
    {
        auto it = std::find_if(report.begin(), report.end(),
                               [&](const Found& f) { return f.kind == "node" && f.name == name; });
        return it != report.end() ? &*it : nullptr;
    }
    /** The saved items under the data folder with that file name. */
    std::vector<std::filesystem::path> Stored(const std::string& file)
    {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Path("data")))
            if (e.path().filename() == file)
                out.push_back(e.path());
        return out;
    }

    SaveBarAtspiHarness m_gtk;
    std::string m_python;
    std::unique_ptr<Window> m_window;
    QvBrowserWindow m_browser;
    BrowserController m_registry;
    // Takes a reference to m_registry, which must therefore stay declared above it.
    kvtest::RecordingEmbed m_tabs{m_registry};
    kvtest::BrowserWindows m_windows;
    kvtest::HostDouble m_host;
    IQvBrowserEmbed* m_embedBefore = nullptr;
    CSavePassDlgData m_data;
    std::shared_ptr<SafariNotificationBar> m_bar;
};

TEST_F(SaveBarAccessibilityTest, EveryControlIsNamedInItsRoleAndSavesActionStoresTheLogin)
{
    // The name is typed before Save is clicked, because the stored item is later looked up under
    // it.
    const std::vector<Found> report = ReadWithUser(
        R"({"do": "set", "role": "text", "name": "Login name", "text": "Reader"}, {"do": "click", "name": "Save"})");

    struct Case
    {
        const char* name;
        const char* role;
    };
    const Case cases[] = {{"Login name", "text"},
                          {"Folder", "combo box"},
                          {"Save As Bookmark", "check box"},
                          {"Save", "push button"},
                          {"Never for this site", "push button"},
                          {"Close", "push button"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found* f = Node(report, c.name);
        ASSERT_NE(f, nullptr) << "no control of that name";
        EXPECT_EQ(f->role, c.role);
        EXPECT_TRUE(f->Has("showing"));
        EXPECT_TRUE(f->Has("enabled"));
    }
    EXPECT_TRUE(Node(report, "Login name")->Has("editable"));
    EXPECT_TRUE(Node(report, "Save")->CanDo("click"));
    // No control the user can reach is left without a name (a combo box
    // with an entry is named by the entry, where the name is typed).
    for (const Found& f : report) {
        // Hidden nodes are exempt, since a user cannot reach them.
        if (f.kind == "node" && f.Has("showing") &&
            (f.role == "push button" || f.role == "check box" || f.role == "text")) {
            EXPECT_FALSE(f.name.empty()) << "a " << f.role << " without a name";
        }
    }
    std::vector<Found> steps;
    std::copy_if(report.begin(), report.end(), std::back_inserter(steps), [](const Found& f) { return f.kind == "step"; });
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].states, "ok") << "the name set through AT-SPI";
    EXPECT_EQ(steps[0].text, "Reader") << "the name box read back";
    EXPECT_EQ(steps[1].states, "ok") << "Save's action run";

    // Save's action saved the login under the typed name and brought the after-save bar.
    ASSERT_TRUE(m_gtk.RunUntil([&] {
        // The bar is looked up afresh on each pass, because m_bar still holds the one from SetUp.
        // The lookup may give null in between, hence the test before barType.
        auto bar = SafariNotificationBar::barForBrowserId(u"t1");
        return bar && bar->barType() == kBarSaved;
    })) << "no after-save bar came after Save's action";
    const std::vector<std::filesystem::path> stored = Stored("Reader.qvp");
    ASSERT_EQ(stored.size(), 1u) << "one item named Reader";
    CPasscard saved;
    CStringW err;
    // Loading with the master password shows that the new item was encrypted under the cached one,
    // without a prompt for another.
    ASSERT_TRUE(saved.Load(QvUtf8ToUnicode(stored[0].c_str()), 1, 0, kvtest::kMaster, CStringW(), kvtest::kMaster,
                           err))
        << kvtest::Printable(err);
    EXPECT_EQ(saved.m_sGotoURL, CStringW(u"https://shop.example/login"));
    EXPECT_NE(saved.m_bEncrypted, 0) << "stored encrypted";
}

} // namespace
