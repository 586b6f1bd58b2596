// The save bar as a real window on the X server over a test browser window:
// it opens at the top right of the web view with the name box focused,
// draws each control where the model places it, Tab walks every control,
// and a name typed with xdotool and Save pressed from the keyboard store
// the login and bring the after-save bar.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "GtkFixture.h"
#include "browser-ui/NotificationBarFixture.h"
#include "support/SettingsHub.h"
#include "ui/Button.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Makes the display fixture's helpers public, so that a fixture which derives from the data-folder
// one can call them on a member object.
struct BarGtkHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunFor;
    using GtkTest::RunUntil;
    using GtkTest::app;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::StartXdotool;
    using GtkTest::TakeScreenArea;
    // A forwarding function in place of a using-declaration; it offers just the window and name
    // form that the tests here need.
    kvtest::Screenshot TakeScreenshot(const Window& w, const std::string& name)
    {
        return GtkTest::TakeScreenshot(w, name);
    }
    using GtkTest::XWinInfo;
    using GtkTest::TearDown;
    using GtkTest::Xdotool;
    using GtkTest::XPoint;
    void TestBody() override {}
};

/** The commonest colour of a picture: its ground. */
std::uint32_t BarGround(const kvtest::Screenshot& shot)
{
    // Counts each colour and returns the one with the highest count. The picture must have at
    // least one pixel, or there is no element to return. On a tie the numerically smallest colour
    // wins, since the map is sorted and max_element keeps the first of equals.
    std::map<std::uint32_t, int> colours;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            ++colours[shot.At(x, y)];
    return std::max_element(colours.begin(), colours.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// Opens a save bar over a test window before each test. SetUp stores one login, registers the
// doubles for browser, tabs and host, and shows the bar for tab t1; the tests then work it through
// m_save and m_bar. The display fixture is a member, so its SetUp and TearDown are called by hand
// inside those of the data-folder fixture.
class SaveBarGtkTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        QvInitStringTable();
        m_gtk.SetUp();
        if (HasFatalFailure())
            return;
        // A login for the same site with the user bob, encrypted under the master password. The
        // form offered to the bar further down has the user alice, so the two are different
        // accounts.
        CPasscard login;
        login.m_sMatchURL = login.m_sGotoURL = u"https://bank.example/login";
        login.AddField(u"user", u"bob", QvFieldText, 0);
        login.SetEncrypted(1);
        login.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        login.SetPassword(kvtest::kMaster);
        // Work has to exist before the login is stored in it. Personal starts empty and is the
        // folder that the keyboard test picks in the chooser.
        std::filesystem::create_directories(Path("data/Work"));
        std::filesystem::create_directories(Path("data/Personal"));
        CStringW err;
        ASSERT_TRUE(login.StorePasscard(ZotConcatFilePath(m_folder, u"Work/Bank.qvp"), 0, err));
        Refresh();
        g_Settings.AddCachedPassword(kvtest::kMaster);

        m_window = std::make_unique<Window>(Rect(120, 200, 700, 420), kWindowTitled);
        m_window->SetTitle("Browser");
        m_window->SetContentView(std::make_shared<View>(Rect(0, 0, 700, 420)));
        m_windows.m_windows = {&m_browser};
        // The previous embedding object is kept so that TearDown can put it back instead of
        // leaving a pointer to a destroyed member.
        m_embedBefore = QvSetBrowserEmbed(&m_windows);
        QvSetBrowserEmbedProxy(&m_tabs);
        QVSetNotificationBarHost(&m_host);
        m_host.windows = {{&m_browser, m_window.get()}};
        // The bar's place is derived from this rectangle: its right edge is 120 + 700 = 820 and
        // its top 200 + 380 = 580, the numbers the tests expect. It is 40 lower than the window's
        // content is high, so aligning to the window instead would show.
        m_host.webViews = {{&m_browser, Rect(120, 200, 700, 380)}};
        m_gtk.ShowAndWait(*m_window);
        m_window->MakeKeyAndOrderFront();
        // The id t1 is made active for this browser window and also without naming a window; the
        // bar is looked up under the same id below.
        m_registry.setActiveBrowserId(u"t1", QvWindowIdForWindow(&m_browser));
        m_registry.setActiveBrowserId(u"t1");
        m_gtk.RunFor(std::chrono::milliseconds(150));

        m_data.m_Passcard.m_sGotoURL = u"https://bank.example/login";
        m_data.m_Passcard.m_sMatchURL = u"https://bank.example/";
        m_data.m_Passcard.AddField(u"user", u"alice", QvFieldText, 0);
        m_data.m_Passcard.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
        m_data.m_sTitle = u"Bank of Examples";
        m_data.m_nKind = 1;
        SNBAutosave::showWithData(&m_data, &m_browser);
        // The bar is found through the registry, as showWithData is not asked for it. The
        // assertion must come before the next line, which goes through the pointer.
        m_bar = SafariNotificationBar::barForBrowserId(u"t1");
        ASSERT_TRUE(m_bar);
        // The cast is unchecked and holds because the bar just opened is a save bar. m_save is a
        // plain pointer, so it is to be used only while m_bar keeps the bar.
        m_save = static_cast<SafariPasscardSaveWindow*>(m_bar->getWindow());
        // The tests take pictures and send keys at once, so they need the panel painted and
        // holding the keyboard before they start.
        ASSERT_TRUE(m_gtk.RunUntil([&] {
            return m_gtk.realiser().PaintCount(*m_bar->panel()) > 0 && m_bar->panel()->IsKeyWindow();
        }));
    }
    void TearDown() override
    {
        // Closes whichever bars are registered, since a test may end with the save bar or with the
        // after-save bar that took its place. This happens while the host and embedding objects
        // are still installed.
        for (auto& [key, bar] : SafariNotificationBar::Registry(SafariNotificationBar::viewsWithNotifications()))
            bar->getWindow()->close();
        m_bar.reset();
        QVSetNotificationBarHost(nullptr);
        QvSetBrowserEmbedProxy(nullptr);
        QvSetBrowserEmbed(m_embedBefore);
        m_window.reset();
        g_Settings.Logoff(1, 1);
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }
    void Keys(std::vector<std::string> keys)
    {
        // Keys({"space"}) becomes the xdotool arguments key --delay 60 space. A chord such as
        // ctrl+a is a single element.
        keys.insert(keys.begin(), {"key", "--delay", "60"});
        m_gtk.Xdotool(keys);
    }
    bool Until(const std::function<bool()>& pred) { return m_gtk.RunUntil(pred, std::chrono::seconds(20)); }
    /**
     * While the folder pop-up is open (its menu tracked in a loop of its
     * own), runs each step on the turns of a 50 ms timer until it returns
     * true, then the next; a step may start xdotool, and the next turn
     * comes only once that has ended. Past a minute the menu is cancelled.
     * @return whether every step ran
     */
    bool DriveOpenFolderPopUp(std::vector<std::function<bool()>> steps)
    {
        // Number of steps finished, and so also the index of the step to run next.
        std::size_t next = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        const auto timer = m_gtk.app().Loop().AddTimer(
            std::chrono::milliseconds(50),
            [&] {
                // A wait of zero only polls: a process that is still running comes back as timed
                // out and is kept, one that has ended is dropped. The list becomes empty once the
                // last key has been sent.
                std::erase_if(m_children, [](platform::ChildProcess& child) {
                    platform::ExitStatus status;
                    std::string error;
                    return child.WaitFor(std::chrono::milliseconds(0), false, status, error) && !status.timedOut;
                });
                // Past the deadline the menu is cancelled, which lets its loop end. Otherwise a
                // step runs only when no xdotool is left, the pop-up is open and steps remain, so
                // each step sees the effect of the key before it.
                if (std::chrono::steady_clock::now() > deadline)
                    m_save->storagePopup->GetMenu().CancelTracking();
                else if (m_children.empty() && next < steps.size() && m_save->storagePopup->IsOpen() && steps[next]())
                    ++next;
            },
            std::chrono::milliseconds(50), CommonModes());
        // The timer is already running at this point, and it has to be: the pop-up tracks its menu
        // in a nested loop, and code after the wait would not get a turn until the menu had
        // closed.
        Keys({"space"});
        // The wait outlasts the deadline above, which cancels the menu: on a
        // loaded machine the steps' key presses may take most of it.
        const bool closed = m_gtk.RunUntil([&] { return next == steps.size() && !m_save->storagePopup->IsOpen(); },
                                           std::chrono::seconds(75));
        // The callback refers to next, steps and deadline, so the timer is cancelled before this
        // function returns.
        m_gtk.app().Loop().CancelTimer(timer);
        // The last step may have closed the pop-up with a key whose xdotool process had not yet
        // been collected by a timer turn.
        for (platform::ChildProcess& child : m_children) {
            platform::ExitStatus status;
            std::string error;
            EXPECT_TRUE(child.Wait(status, error)) << error;
        }
        m_children.clear();
        EXPECT_EQ(next, steps.size()) << "the chooser closed before every step ran";
        return closed && next == steps.size();
    }
    // Starts xdotool and returns at once, because it is called from the timer inside the menu's
    // loop; waiting here would hold up the loop that has to take the key. Recording the process is
    // what makes the next step wait for it.
    void KeyLater(const std::string& key) { m_children.push_back(m_gtk.StartXdotool({"key", key})); }
    std::string Chosen() const
    {
        // Gives "(none)" when no folder is chosen, so comparisons and failure messages need no
        // null check.
        auto folder = m_save->chooseFolderView.chosenFolder();
        return folder ? std::string(QvUnicodeToUtf8(folder->title()).GetString()) : "(none)";
    }
    /** The control that has the keyboard: the first responder, or the field it edits for. */
    View* Focused()
    {
        // While the name is edited, the first responder can be the combo box's editor and not the
        // box itself; both are reported as the box so that the tests can compare pointers. The
        // result is null when the responder is not a view.
        Responder* r = m_bar->panel()->FirstResponder();
        if (m_save->nameCombo && (r == m_save->nameCombo.get() || r == m_save->nameCombo->CurrentEditor()))
            return m_save->nameCombo.get();
        return dynamic_cast<View*>(r);
    }
    /** The bar's shown controls a user can operate (not its labels). */
    std::vector<View*> Controls()
    {
        // Controls that are missing or hidden are left out, as Tab is not expected to stop there.
        // The casts give the list's elements one common type.
        std::vector<View*> out;
        for (View* v : {static_cast<View*>(m_save->nameCombo.get()), static_cast<View*>(m_save->storagePopup.get()),
                        static_cast<View*>(m_save->saveAsBookmark.get()), static_cast<View*>(m_save->saveButton.get()),
                        static_cast<View*>(m_save->neverSaveForSiteButton.get()),
                        static_cast<View*>(m_save->closeButton.get())})
            if (v != nullptr && !v->IsHidden())
                out.push_back(v);
        return out;
    }

    BarGtkHarness m_gtk;
    std::unique_ptr<Window> m_window;
    QvBrowserWindow m_browser;
    BrowserController m_registry;
    // Built from m_registry, which must therefore stay declared above it.
    kvtest::RecordingEmbed m_tabs{m_registry};
    kvtest::BrowserWindows m_windows;
    kvtest::HostDouble m_host;
    IQvBrowserEmbed* m_embedBefore = nullptr;
    CSavePassDlgData m_data;
    std::shared_ptr<SafariNotificationBar> m_bar;
    SafariPasscardSaveWindow* m_save = nullptr;
    // The xdotool processes started by KeyLater and not yet collected.
    std::vector<platform::ChildProcess> m_children;
};

TEST_F(SaveBarGtkTest, TheBarOpensOverTheWebViewWithTheNameFocusedAndDrawsEveryControl)
{
    EXPECT_EQ(Focused(), m_save->nameCombo.get()) << "the name box has the keyboard on open";
    const Rect frame = m_bar->panel()->Frame();
    // Follows from the web view rectangle in SetUp, not from the window: the same right edge, but
    // a top at 580 where the content's would be 620.
    EXPECT_EQ(frame.MaxX(), 820) << "at the right edge of the web view";
    EXPECT_EQ(frame.MaxY(), 580) << "at its top";

    // What the screen shows there: each control inked where the model puts it.
    m_gtk.realiser().Sync();
    // The vertical axis points up, so the top left corner is MinX with MaxY; XPoint converts it to
    // X's coordinates, which count down from the top.
    const auto topLeft = m_gtk.XPoint(Point{frame.MinX(), frame.MaxY()});
    const kvtest::Screenshot area = m_gtk.TakeScreenArea(std::stoi(topLeft[0]), std::stoi(topLeft[1]),
                                                         int(frame.Width()), int(frame.Height()), "save-bar");
    ASSERT_EQ(area.width, int(frame.Width())) << area.path;
    ASSERT_EQ(area.height, int(frame.Height())) << area.path;
    const std::uint32_t ground = BarGround(area);
    std::vector<View*> shown = Controls();
    // The message is a label, so Controls leaves it out, yet it has to be drawn as well.
    shown.push_back(m_save->messageText.get());
    for (View* v : shown) {
        ASSERT_NE(v, nullptr);
        SCOPED_TRACE(v->Identifier() + " " + typeid(*v).name());
        const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
        const int x0 = int(r.MinX()), x1 = int(r.MaxX());
        // The view's top becomes the smaller picture row. In a bar 100 high, a view from 20 to 44
        // covers rows 56 to 80.
        const int y0 = area.height - int(r.MaxY()), y1 = area.height - int(r.MinY());
        ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= area.width && y1 <= area.height) << "outside the bar";
        // Counts pixels that stand out from the ground, not dark ones, so a control drawn in light
        // colours passes too.
        EXPECT_GT(area.CountUnlike(ground, x0, y0, x1, y1, 60), 20u) << area.path;
    }
    EXPECT_GE(area.Colours(), 3u) << area.path;

    // The titles beside the name box are written whole in the desktop's
    // font: their ink spans the title's width, inside the bar.
    for (Button* b : {m_save->saveAsBookmark.get(), m_save->neverSaveForSiteButton.get()}) {
        SCOPED_TRACE(b->Title());
        const Rect r = b->ConvertRectToView(b->Bounds(), nullptr);
        const int x0 = int(r.MinX()), x1 = int(r.MaxX());
        const int y0 = area.height - int(r.MaxY()), y1 = area.height - int(r.MinY());
        // -1 stands for no ink found yet. The loop tests one pixel column at a time and keeps the
        // first and last columns that have dark pixels; ink from column 40 to column 99 gives a
        // span of 99 - 40 + 1 = 60.
        int first = -1, last = -1;
        for (int x = x0; x < x1; ++x)
            if (area.CountDark(x, y0, x + 1, y1) > 0) {
                first = first < 0 ? x : first;
                last = x;
            }
        ASSERT_GE(first, 0) << "no title drawn " << area.path;
        // The width Pango gives for the whole title in the button's own font. A title cut short
        // spans clearly less; the three pixels allow for blank or pale ends of the text.
        const double text = kvtest::PangoTextSize(b->Title(), b->GetFont()).width;
        EXPECT_GE(last - first + 1, text - 3) << "the title is cut short " << area.path;
        EXPECT_LE(r.MaxX(), area.width - 4) << "the button ends inside the bar";
    }
}

TEST_F(SaveBarGtkTest, TabReachesEveryControlAndComesBack)
{
    const std::vector<View*> controls = Controls();
    // Keeps the walk from passing on a bar that shows only a few of its controls.
    ASSERT_GE(controls.size(), 5u);
    // Begins with the control that has the keyboard already, since the loop records only where
    // each Tab leads. With five controls, four Tabs reach the others and the fifth returns to the
    // start.
    std::set<View*> reached{Focused()};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        View* before = Focused();
        Keys({"Tab"});
        // A key travels through the X server, so the move is waited for and not read straight
        // away. Sending one Tab per observed move also keeps the count exact.
        ASSERT_TRUE(Until([&] { return Focused() != before; })) << "Tab moved nowhere from step " << i;
        reached.insert(Focused());
    }
    for (View* v : controls)
        EXPECT_EQ(reached.count(v), 1u) << v->Identifier() << " " << typeid(*v).name() << " is never reached";
    // Together with the check above this rules out extra stops: with as many Tabs as controls, one
    // stop elsewhere would leave a control unreached or the walk short of the name box.
    EXPECT_EQ(Focused(), m_save->nameCombo.get()) << "the loop comes back to the name box";
}

TEST_F(SaveBarGtkTest, ANameTypedAndSavePressedFromTheKeyboardStoreTheLoginAndShowTheAfterSaveBar)
{
    ASSERT_EQ(Focused(), m_save->nameCombo.get());
    // Selects whatever name is in the box so that the typing replaces it. The wait below compares
    // the whole text and would fail on any remainder.
    Keys({"ctrl+a"});
    m_gtk.Xdotool({"type", "--delay", "60", "Savings"});
    ASSERT_TRUE(Until([&] { return m_save->nameCombo->StringValue() == "Savings"; }))
        << m_save->nameCombo->StringValue();
    // Tab on to the folder pop-up; the space bar opens its chooser, whose
    // folder list has the keys: down to Personal, Tab on to Select, space.
    for (int i = 0; i < 8 && Focused() != m_save->storagePopup.get(); ++i) {
        // At most eight Tabs, each waited for, so a pop-up outside the Tab loop ends in the
        // assertion below and not in an endless walk.
        View* before = Focused();
        Keys({"Tab"});
        ASSERT_TRUE(Until([&] { return Focused() != before; }));
    }
    ASSERT_EQ(Focused(), m_save->storagePopup.get());
    kvtest::Screenshot chooserShot;
    Rect chooserFrame;
    // Count the turns of the second and third steps, so that a choice that is never reached ends
    // the menu.
    int downs = 0, tabs = 0;
    // Set by the first step and used by the third, which is sound because the steps run strictly
    // in order.
    Window* chooser = nullptr;
    ASSERT_TRUE(DriveOpenFolderPopUp({
        [&] {
            // The pop-up can count as open before its window exists or is painted. Returning false
            // makes the driver try this step again on a later turn.
            chooser = m_save->storagePopup->MenuWindow();
            if (chooser == nullptr || m_gtk.realiser().PaintCount(*chooser) == 0)
                return false;
            m_gtk.realiser().Sync();
            chooserFrame = chooser->Frame();
            // The picture and frame are taken while the chooser is up; the checks on them wait
            // until it has closed.
            chooserShot = m_gtk.TakeScreenshot(*chooser, "folder-chooser");
            // Asks the X server where the window really is and compares that with the position the
            // model's frame gives.
            const auto info = m_gtk.XWinInfo(std::to_string(m_gtk.realiser().XWindowOf(*chooser)));
            const auto topLeft = m_gtk.XPoint(Point{chooserFrame.MinX(), chooserFrame.MaxY()});
            EXPECT_EQ(info.x, std::stoi(topLeft[0])) << "the chooser is where the model places it";
            EXPECT_EQ(info.y, std::stoi(topLeft[1]));
            EXPECT_EQ(info.mapState, "IsViewable");
            EXPECT_EQ(chooser->FirstResponder(), m_save->chooseFolderView.outlineView.get())
                << "the folder list has the keys on open";
            return true;
        },
        [&] {
            // Looks before pressing, so no key is sent once Personal is chosen. If it lies two
            // rows down, two turns press Down and return false, and the third returns true.
            if (Chosen() == "Personal")
                return true;
            // Six presses are allowed. On the seventh turn the menu is cancelled, the steps stop
            // because the pop-up is no longer open, and DriveOpenFolderPopUp returns false.
            if (++downs > 6)
                m_save->storagePopup->GetMenu().CancelTracking();
            KeyLater("Down");
            return false;
        },
        [&] {
            // The space bar presses whichever button has the keys, so it is sent only when Select
            // has them. The step counts as done as soon as the key is on its way; the driver then
            // waits for the pop-up to close.
            if (chooser->FirstResponder() == m_save->chooseFolderView.selectButton.get()) {
                KeyLater("space");
                return true;
            }
            if (++tabs > 8)
                m_save->storagePopup->GetMenu().CancelTracking();
            KeyLater("Tab");
            return false;
        },
    }));
    EXPECT_EQ(Chosen(), "Personal");
    EXPECT_EQ(m_save->storagePopup->DisplayedTitle(), "Personal");
    EXPECT_EQ(Focused(), m_save->storagePopup.get()) << "the keys come back to the pop-up";

    // What the screen showed of the open chooser: each of its controls inked.
    ASSERT_EQ(chooserShot.width, int(chooserFrame.Width())) << chooserShot.path;
    ASSERT_EQ(chooserShot.height, int(chooserFrame.Height())) << chooserShot.path;
    // The chooser is a window of its own, so its ground is worked out from its own picture and not
    // taken over from the bar.
    const std::uint32_t chooserGround = BarGround(chooserShot);
    for (View* v : {static_cast<View*>(m_save->chooseFolderView.outlineView.get()),
                    static_cast<View*>(m_save->chooseFolderView.selectButton.get()),
                    static_cast<View*>(m_save->chooseFolderView.cancelButton.get()),
                    static_cast<View*>(m_save->chooseFolderView.addFolderButton.get()),
                    static_cast<View*>(m_save->chooseFolderView.removeFolderButton.get())}) {
        SCOPED_TRACE(v->Identifier() + " " + typeid(*v).name());
        const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
        // Clipped to the picture, unlike the bar's controls, which must lie wholly inside: a view
        // such as the list may reach past the window's edge. A view whose top is above the window
        // gives a negative row, which becomes 0.
        const int x0 = std::max(0, int(r.MinX())), x1 = std::min(chooserShot.width, int(r.MaxX()));
        const int y0 = std::max(0, chooserShot.height - int(r.MaxY()));
        const int y1 = std::min(chooserShot.height, chooserShot.height - int(r.MinY()));
        EXPECT_GT(chooserShot.CountUnlike(chooserGround, x0, y0, x1, y1, 60), 20u) << chooserShot.path;
    }
    // The folder rows' names are written in the list: dark ink on its light ground.
    const Rect list = m_save->chooseFolderView.outlineView->ConvertRectToView(
        m_save->chooseFolderView.outlineView->Bounds(), nullptr);
    // The list must hold real writing: the earlier check is met by any colour unlike the ground,
    // such as the list's own background, while this one counts dark pixels only.
    EXPECT_GT(chooserShot.CountDark(std::max(0, int(list.MinX())), std::max(0, chooserShot.height - int(list.MaxY())),
                                    std::min(chooserShot.width, int(list.MaxX())),
                                    std::min(chooserShot.height, chooserShot.height - int(list.MinY()))),
              60u)
        << chooserShot.path;

    // Tab on to Save and press it with the space bar.
    for (int i = 0; i < 8 && Focused() != m_save->saveButton.get(); ++i) {
        // The same bounded walk as the one to the pop-up, going on from there to the Save button.
        View* before = Focused();
        Keys({"Tab"});
        ASSERT_TRUE(Until([&] { return Focused() != before; }));
    }
    ASSERT_EQ(Focused(), m_save->saveButton.get());
    Keys({"space"});
    // Looks the bar up again on every try, because saving replaces the bar registered for the tab
    // and there may be none for a moment. The type tells the new bar from the old one, and the
    // paint count makes it ready for the picture.
    ASSERT_TRUE(Until([&] {
        auto bar = SafariNotificationBar::barForBrowserId(u"t1");
        return bar && bar->barType() == kBarSaved && m_gtk.realiser().PaintCount(*bar->panel()) > 0;
    }));
    // The old bar can still be asked because m_bar holds on to it after it has left the registry.
    EXPECT_TRUE(m_bar->panel()->IsClosed());
    CPasscard saved;
    CStringW err;
    // The path joins the folder picked in the chooser with the typed name: Personal and Savings
    // give Personal/Savings.qvp. Loading it with the master password shows that the file was
    // written and can be opened again.
    ASSERT_TRUE(saved.Load(ZotConcatFilePath(m_folder, u"Personal/Savings.qvp"), 1, 0, kvtest::kMaster, CStringW(),
                           kvtest::kMaster, err));
    EXPECT_EQ(saved.m_sGotoURL, CStringW(u"https://bank.example/login"));

    // The after-save bar on the screen where the save bar was.
    auto after = SafariNotificationBar::barForBrowserId(u"t1");
    m_gtk.realiser().Sync();
    const Rect frame = after->panel()->Frame();
    // The same right edge as the save bar had, although the new bar may have another size.
    EXPECT_EQ(frame.MaxX(), 820);
    const auto topLeft = m_gtk.XPoint(Point{frame.MinX(), frame.MaxY()});
    const kvtest::Screenshot area = m_gtk.TakeScreenArea(std::stoi(topLeft[0]), std::stoi(topLeft[1]),
                                                         int(frame.Width()), int(frame.Height()), "after-save-bar");
    ASSERT_EQ(area.width, int(frame.Width())) << area.path;
    // The unchecked cast rests on the wait above, which saw this bar's type as kBarSaved.
    auto* w = static_cast<SafariPasscardAfterSaveWindow*>(after->getWindow());
    const Rect r = w->openEditorButton->ConvertRectToView(w->openEditorButton->Bounds(), nullptr);
    EXPECT_GT(area.CountUnlike(BarGround(area), int(r.MinX()), area.height - int(r.MaxY()), int(r.MaxX()),
                               area.height - int(r.MinY()), 60),
              20u)
        << area.path;
}

} // namespace
