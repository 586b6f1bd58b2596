// The pop-ups under a toolbar's buttons as real windows on the X server,
// over a scratch data folder: xdotool rests the pointer on a test window's
// match button, whose 0.3 s hover timer opens the matching-logins pop-up
// under it; moving away closes it 0.75 s later. The keys reach the pop-up
// while the browser window keeps the keyboard. The identities pop-up grows
// for an identity with two addresses, and the password generator copies
// its password to the X clipboard. Pictures of the screen where each
// pop-up should stand are checked for its size and its ink.

#include <gtest/gtest.h>

#include <filesystem>

#include "FFIdentity.h"
#include "GtkFixture.h"
#include "PasswordGenerator.h"
#include "QVSettings.h"
#include "SafariMachingIdentities.h"
#include "SafariMatchingPasscardsWindow.h"
#include "browser-ui/LoginMenuFixture.h"
#include "support/ZotPrint.h"
#include "ui/Button.h"
#include "zot-path.h"

using namespace platform;
using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;
using kvtest::Printable;

// Holds the GTK fixture as a member, as the save bar's test does, and also opens up the helpers
// for xdotool, screen pictures and the clipboard that these tests drive.
struct PopupGtkHarness : kvtest::GtkTest
{
    using GtkTest::realiser;
    using GtkTest::RunUntil;
    using GtkTest::SetUp;
    using GtkTest::ShowAndWait;
    using GtkTest::StartXdotool;
    using GtkTest::TakeScreenArea;
    using GtkTest::TearDown;
    using GtkTest::XclipOut;
    using GtkTest::XPoint;
    using GtkTest::Xid;
    void TestBody() override {}
};

/** A toolbar button that opens its pop-up when the pointer rests on it for 0.3 s, as the toolbar's do. */
class HoverButton : public Button
{
public:
    // The hover timer calls this without checking it, and calling an empty std::function throws,
    // so a test sets it before the pointer can come to rest on the button.
    std::function<void()> open;
    Clock::time_point enteredAt;

    void UpdateTrackingAreas() override
    {
        // The old area is removed before a new one is made from the current bounds, so one area at
        // a time reports the pointer and a resized button does not answer at its former place.
        if (m_area)
            RemoveTrackingArea(m_area.get());
        m_area = std::make_shared<TrackingArea>(Bounds(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways, this);
        AddTrackingArea(m_area);
        Button::UpdateTrackingAreas();
    }
    void MouseEntered(const Event& e) override
    {
        Button::MouseEntered(e);
        enteredAt = Clock::now();
        // Drops a timer still pending from an earlier entry, so that two entries in quick
        // succession cannot open the pop-up twice.
        Cancel();
        m_timer = App().Loop().AddTimer(std::chrono::milliseconds(300), [this] {
            // Cleared before open runs, because open may not return until the pop-up has closed.
            // If the pointer leaves meanwhile, Cancel then finds 0 and does not cancel a timer
            // that has already fired.
            m_timer = 0;
            open();
        });
    }
    void MouseExited(const Event& e) override
    {
        Button::MouseExited(e);
        // Leaving within the 300 ms stops the pop-up from opening. Later than that no timer is
        // pending and this does nothing; closing is the pop-up's own work.
        Cancel();
    }
    void Cancel()
    {
        if (m_timer != 0)
            App().Loop().CancelTimer(m_timer);
        m_timer = 0;
    }

private:
    std::shared_ptr<TrackingArea> m_area;
    TimerId m_timer = 0;
};

class MiniDialogsGtkTest : public kvtest::SettingsHubTest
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
        m_window = std::make_unique<Window>(Rect(150, 250, 500, 360), kWindowTitled);
        m_window->SetTitle("Browser");
        auto content = std::make_shared<View>(Rect(0, 0, 500, 360));
        m_button = std::make_shared<HoverButton>();
        m_button->SetTitle("Logins");
        // With y running upwards, the button spans 320 to 350 in a content view 360 high, so it
        // sits near the top with room beneath it for a pop-up.
        m_button->SetFrame(Rect(20, 320, 90, 30));
        content->AddSubview(m_button);
        m_window->SetContentView(content);
        m_toolbars.window = m_window.get();
        // The test doubles go in here and come out in the reverse order in TearDown, while the
        // members they point to still exist.
        QVBrowserConnection::setToolbarDirectory(&m_toolbars);
        QVBrowserConnection::installConnectorWindowSide();
        QvSetBrowserEmbedProxy(&m_embed);
        // The shared instance outlives a single test, so it is reset at both ends to keep one
        // test's identities out of the next.
        KelvanorIdentities::sharedInstance().resetForTest();
        m_gtk.ShowAndWait(*m_window);
        m_window->MakeKeyAndOrderFront();
    }
    void TearDown() override
    {
        // Each xdotool process is waited for, so that none is left moving the pointer or pressing
        // keys when the next test starts. How it ended does not matter here.
        for (ChildProcess& child : m_children) {
            ExitStatus status;
            std::string error;
            child.Wait(status, error);
        }
        m_children.clear();
        KelvanorIdentities::sharedInstance().resetForTest();
        QvSetBrowserEmbedProxy(nullptr);
        QVBrowserConnection::uninstallConnectorWindowSide();
        QVBrowserConnection::setToolbarDirectory(nullptr);
        m_button.reset();
        m_window.reset();
        m_gtk.TearDown();
        SettingsHubTest::TearDown();
    }

    void WriteLogins(std::initializer_list<const char16_t*> names)
    {
        // The logins differ only in name, and Refresh runs once after the last is stored. A failed
        // ASSERT leaves this helper but not the test that called it.
        for (const char16_t* name : names) {
            CPasscard login;
            login.m_sMatchURL = login.m_sGotoURL = u"https://example.com/";
            login.AddField(u"user", u"alice", QvFieldText, 0);
            CStringW err;
            ASSERT_TRUE(login.StorePasscard(ZotConcatFilePath(m_folder, CStringW(name) + u".qvp"), 0, err))
                << Printable(err);
        }
        Refresh();
    }
    static CPasscardMatchList Matches(std::initializer_list<const char16_t*> names)
    {
        CPasscardMatchList list;
        // Falling scores keep the matches in the order given: Bank, Mail and Shop get 100, 99 and
        // 98. The keyboard test depends on that order of rows.
        int score = 100;
        for (const char16_t* name : names)
            list.AddMatch(CPasscardMatch(score--, kvtest::Login(name), true, false, true));
        return list;
    }

    /** The pop-up window shown now (not the browser window), or null. */
    Window* ShownPopup() const
    {
        // Takes the first window that fits, which is enough as long as a test shows one pop-up at
        // a time.
        for (Window* w : App().Windows())
            if (w != m_window.get() && w->IsVisible() && !w->IsClosed())
                return w;
        return nullptr;
    }
    /** Whether the pop-up is painted, so a picture of the screen shows it. */
    bool Painted(Window* w) { return w != nullptr && m_gtk.realiser().PaintCount(*w) > 0; }
    /** A picture of the screen where the window stands. */
    kvtest::Screenshot Picture(const Window& w, const std::string& name)
    {
        m_gtk.realiser().Sync();
        const Rect f = w.Frame();
        // Window coordinates run upwards, so the top left corner is MinX with MaxY. XPoint gives X
        // coordinates as strings, ready for xdotool, which is why they are parsed back to numbers
        // here.
        const auto topLeft = m_gtk.XPoint(Point{f.MinX(), f.MaxY()});
        return m_gtk.TakeScreenArea(std::stoi(topLeft[0]), std::stoi(topLeft[1]), int(f.Width()), int(f.Height()), name);
    }
    /** Rests the pointer on the button. */
    void Hover()
    {
        // The button is a direct child of a content view at the origin, so its frame can serve as
        // window coordinates. Its centre is at 65, 335.
        const auto xy = m_gtk.XPoint(*m_window, Point{m_button->Frame().MidX(), m_button->Frame().MidY()});
        // xdotool runs on its own, so the button hears of the pointer only once the caller turns
        // the loop.
        m_children.push_back(m_gtk.StartXdotool({"mousemove", xy[0], xy[1]}));
    }
    /** Runs a driver every 50 ms in every mode (the pop-ups' loops too) until the test cancels it. */
    TimerId Drive(std::function<void()> step)
    {
        return App().Loop().AddTimer(std::chrono::milliseconds(50), std::move(step), std::chrono::milliseconds(50),
                                     CommonModes());
    }

    PopupGtkHarness m_gtk;
    kvtest::RecordingEmbed m_embed;
    kvtest::TestToolbars m_toolbars;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<HoverButton> m_button;
    std::vector<ChildProcess> m_children;
};

TEST_F(MiniDialogsGtkTest, MatchPopUpOpensOnRestingAndClosesAfterLeaving)
{
    WriteLogins({u"Bank", u"Mail"});
    const CPasscardMatchList list = Matches({u"Bank", u"Mail"});
    const CQvObjectName none(CStringW(), 0, QV_OBJ_MODE_DEF);
    Clock::time_point openedAt, leftAt, closedAt;
    m_button->open = [&] {
        openedAt = Clock::now();
        SafariMatchingPasscardsWindow::showPasscardsMiniDialog(m_button.get(), &list, &none, &none);
        // The show call returns only when the pop-up has closed, so this moment marks the closing.
        // Whatever must happen while it is open is left to the driver.
        closedAt = Clock::now();
    };
    kvtest::Screenshot picture;
    Rect frame;
    int step = 0;
    const TimerId driver = Drive([&] {
        Window* popup = ShownPopup();
        // Painted is false for null, so the pop-up can be used inside. The step counter makes this
        // happen once, although the driver fires every 50 ms.
        if (step == 0 && Painted(popup)) {
            frame = popup->Frame();
            picture = Picture(*popup, "match-popup");
            // Away from the browser window, over the bare screen.
            m_children.push_back(m_gtk.StartXdotool({"mousemove", "5", "5"}));
            // Taken when xdotool is started, slightly before the pointer really leaves, so the
            // measured gap comes out longer than the pop-up's own delay rather than shorter.
            leftAt = Clock::now();
            ++step;
        }
    });
    Hover();
    // A default time_point means that the pop-up has not closed yet.
    ASSERT_TRUE(m_gtk.RunUntil([&] { return closedAt != Clock::time_point(); }, std::chrono::seconds(30)));
    App().Loop().CancelTimer(driver);

    // The limits leave slack for timers: 290 ms stands against a delay of 300, and 700 ms below
    // against 750.
    EXPECT_GE(openedAt - m_button->enteredAt, std::chrono::milliseconds(290)) << "opens after resting 0.3 s";
    EXPECT_GE(closedAt - leftAt, std::chrono::milliseconds(700)) << "closes 0.75 s after leaving";
    EXPECT_LT(closedAt - leftAt, std::chrono::seconds(5));
    EXPECT_EQ(ShownPopup(), nullptr);

    // It stood under the button, with its two logins inked in the list.
    const Rect button = m_window->ConvertRectToScreen(m_button->Frame());
    // The pop-up's top edge meets the button's bottom edge and their left edges line up, within 2
    // units.
    EXPECT_NEAR(frame.MaxY(), button.MinY(), 2);
    EXPECT_NEAR(frame.MinX(), button.MinX(), 2);
    // The sizes are asserted first, because the pixel checks below use positions worked out from
    // the frame.
    ASSERT_EQ(picture.width, int(frame.Width())) << picture.path;
    ASSERT_EQ(picture.height, int(frame.Height())) << picture.path;
    EXPECT_GT(picture.CountDark(15, 12, 200, 50), 30u) << "the rows' text: " << picture.path;
    // The buttons stand at the bottom, drawn (disabled while no login is selected) over the panel's ground.
    const std::uint32_t ground = picture.At(2, int(frame.Height()) - 2);
    // Picture rows count downwards, so this strip covers the 26 rows from 34 to 8 above the bottom
    // edge. The ground colour comes from the bottom left corner, clear of the strip.
    EXPECT_GT(picture.CountUnlike(ground, 10, int(frame.Height()) - 34, 300, int(frame.Height()) - 8, 24), 300u)
        << "the buttons: " << picture.path;
    EXPECT_GE(picture.Colours(), 3u) << picture.path;
}

TEST_F(MiniDialogsGtkTest, KeysReachThePopUpWhileTheBrowserKeepsTheKeyboard)
{
    WriteLogins({u"Bank", u"Mail", u"Shop"});
    const CPasscardMatchList list = Matches({u"Bank", u"Mail", u"Shop"});
    const CQvObjectName none(CStringW(), 0, QV_OBJ_MODE_DEF);
    bool closed = false;
    m_button->open = [&] {
        SafariMatchingPasscardsWindow::showPasscardsMiniDialog(m_button.get(), &list, &none, &none);
        closed = true;
    };
    int step = 0;
    bool browserWasKey = false;
    const TimerId driver = Drive([&] {
        if (step == 0 && Painted(ShownPopup())) {
            // Read while the pop-up is on the screen and before a key is sent, so it shows who
            // holds the keyboard at that point.
            browserWasKey = m_window->IsKeyWindow();
            // Down three times wraps to the first row; Up goes back to the last; Tab walks to the check box,
            // Space turns it off, and Return fills and submits the selected login.
            m_children.push_back(m_gtk.StartXdotool(
                {"key", "--delay", "120", "Down", "Down", "Down", "Down", "Up", "Tab", "space", "Return"}));
            ++step;
        }
    });
    Hover();
    ASSERT_TRUE(m_gtk.RunUntil([&] { return closed; }, std::chrono::seconds(30)));
    App().Loop().CancelTimer(driver);
    EXPECT_TRUE(browserWasKey);
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "runForm");
    // No row is selected at first, so the four Downs go to Bank, Mail, Shop and round to Bank, and
    // Up wraps back to Shop.
    EXPECT_EQ(QvEmbedString(m_embed.calls[0].request, kQvEmbedObjectFullName), u"Shop");
    EXPECT_TRUE(QvEmbedBool(m_embed.calls[0].request, kQvEmbedSubmit));
    EXPECT_TRUE(QvEmbedBool(m_embed.calls[0].request, kQvEmbedFillNonEmptyFields)) << "the check box went off";
    // Turning the box off shows in two places with opposite sense: the request asks to fill
    // non-empty fields too, and the setting for empty fields only is now false.
    EXPECT_FALSE(g_Settings.GetFillEmptyFieldsOnlyPasscard());
}

TEST_F(MiniDialogsGtkTest, IdentitiesPopUpShowsTheAddressesToChooseFrom)
{
    CStringW err;
    ASSERT_TRUE(CIdentity::InitIntellect(err)) << Printable(err);
    CQVSettings::CQVIdentity identity;
    identity.SetName(CQvObjectName(u"Traveller", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), m_folder);
    identity.SetCountry(u"United States");
    ASSERT_TRUE(identity.LoadIntellectFromResources(true, err)) << Printable(err);
    CIdentityField* city = nullptr;
    ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"City", city) && city);
    // The group name is copied out, so nothing below depends on the city pointer once the field
    // set has been changed.
    const CStringW group = city->m_sGroupName;
    // A second instance of the group that holds City gives the pop-up something to choose between.
    ASSERT_EQ(identity.m_FieldSet.AddGroupInstance(group, u"Work"), CIdentityFieldSet::retOK);
    ASSERT_TRUE(identity.StoreIdentity(false, err)) << Printable(err);
    Refresh();

    const CQvObjectName current(u"Traveller", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    bool closed = false;
    // Kept outside the lambda so that the driver can look into the pop-up while the show call is
    // still running. If loading fails, closed stays false and the wait below reports it.
    std::shared_ptr<SafariMachingIdentities> shown;
    m_button->open = [&] {
        ZotTermErr e;
        CStringW text;
        shown = SafariMachingIdentities::load(CStringW(), e, text);
        ASSERT_TRUE(shown) << Printable(text);
        SafariMachingIdentities::showIdentitiesMiniDialog(*shown, m_button.get(), &current);
        closed = true;
    };
    kvtest::Screenshot picture;
    Rect frame, radio;
    int step = 0;
    const TimerId driver = Drive([&] {
        Window* popup = ShownPopup();
        // The pop-up may be painted before it has grown, so the driver also waits for the full
        // width of 612, when the radio buttons have their place.
        if (step == 0 && Painted(popup) && popup->Frame().Width() == 612) {
            frame = popup->Frame();
            picture = Picture(*popup, "identities-popup");
            for (const auto& v : shown->treeDetails->Subviews())
                if (v->Title() == "Work")
                    radio = v->ConvertRectToView(v->Bounds(), nullptr);
            // Eight units in from the left edge aims at the radio button's mark rather than its
            // title. The rectangle is in window coordinates, which XPoint turns into screen ones.
            const auto xy = m_gtk.XPoint(*popup, Point{radio.MinX() + 8, radio.MidY()});
            m_children.push_back(m_gtk.StartXdotool({"mousemove", xy[0], xy[1], "sleep", "0.2", "click", "1"}));
            // Return waits until the click has changed the chosen instance. Sent together with the
            // click, it could close the pop-up on the old choice.
            ++step;
        } else if (step == 1 && shown->mFillingInstances[group] == u"Work") {
            m_children.push_back(m_gtk.StartXdotool({"key", "Return"}));
            ++step;
        }
    });
    Hover();
    ASSERT_TRUE(m_gtk.RunUntil([&] { return closed; }, std::chrono::seconds(30)));
    App().Loop().CancelTimer(driver);
    EXPECT_EQ(step, 2) << "the radio button was clicked";
    ASSERT_EQ(picture.width, 612) << picture.path;
    ASSERT_EQ(picture.height, int(frame.Height())) << picture.path;
    // The identity's title in the list, and the instances' radio buttons on the right.
    EXPECT_GT(picture.CountUnlike(0xFFFFFF, 15, 12, 200, 26, 24), 200u) << "the selected title: " << picture.path;
    EXPECT_GT(picture.CountDark(320, 10, 600, 120), 40u) << picture.path;
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "runIdentity");
    ZOT::CZotMap<CStringW, CStringW> stored;
    // The choice is also remembered for this identity, keyed by group name, and not only used for
    // the one fill.
    ASSERT_TRUE(g_Settings.GetIdentityCurrentInstances(current, stored));
    ASSERT_NE(stored.Lookup(group), nullptr);
    EXPECT_EQ(stored[group], u"Work");
}

TEST_F(MiniDialogsGtkTest, GeneratorCopiesItsPasswordAndTabReachesEveryControl)
{
    std::shared_ptr<PasswordGenerator> generator;
    bool closed = false;
    // The pointer has to cross the button before it can click, which starts the hover timer, so
    // open gets a body that does nothing. Here the click's action opens the panel.
    m_button->open = [] {};
    Responder opener;
    opener.SetAction("generate:", [&](Responder*) {
        ZotTermErr e;
        CStringW text;
        generator = PasswordGenerator::load(CStringW(), e, text);
        ASSERT_TRUE(generator) << Printable(text);
        generator->showAt(m_button.get());
        // Does not return until the panel is dismissed, which the driver does with Escape. The
        // generator object outlives the panel, so its fields can still be read after the wait.
        generator->track();
        generator->closeNow();
        closed = true;
    });
    m_button->SetTargetAction(&opener, "generate:");

    kvtest::Screenshot picture;
    std::vector<Responder*> reached;
    std::size_t loopSize = 0;
    std::string copied;
    int step = 0;
    const TimerId driver = Drive([&] {
        Window* panel = generator ? generator->window() : nullptr;
        // Waits for the keyboard focus as well as the paint, since a Tab sent earlier would go to
        // another window.
        if (step == 0 && Painted(panel) && panel->IsKeyWindow()) {
            picture = Picture(*panel, "generator");
            loopSize = panel->KeyViewLoop().size();
            // The control focused at the start counts as the first one reached, so the list is one
            // entry ahead of the Tabs sent.
            reached.push_back(panel->FirstResponder());
            ++step;
        } else if (step >= 1 && step <= int(loopSize)) {
            // One Tab at a time, each seen before the next.
            if (reached.size() == std::size_t(step)) {
                m_children.push_back(m_gtk.StartXdotool({"key", "Tab"}));
                ++step;
            }
        } else if (step == int(loopSize) + 1) {
            const Rect copy = generator->copyButton->ConvertRectToView(generator->copyButton->Bounds(), nullptr);
            const auto xy = m_gtk.XPoint(*panel, Point{copy.MidX(), copy.MidY()});
            // One xdotool call does it all in order, and the pause of 0.3 s lets the Copy click be
            // handled before Escape closes the panel.
            m_children.push_back(m_gtk.StartXdotool({"mousemove", xy[0], xy[1], "click", "1", "sleep", "0.3",
                                                     "key", "Escape"}));
            ++step;
        }
    });
    // Each Tab's new focus, as it arrives.
    const TimerId watcher = Drive([&] {
        Window* panel = generator ? generator->window() : nullptr;
        // Being shorter than the step means that a Tab is still unanswered, and a focus other than
        // the last one recorded is its answer. Each Tab therefore adds at most one entry.
        if (panel != nullptr && step >= 2 && step <= int(loopSize) + 1 && reached.size() < std::size_t(step) &&
            panel->FirstResponder() != reached.back())
            reached.push_back(panel->FirstResponder());
    });
    const auto xy = m_gtk.XPoint(*m_window, Point{m_button->Frame().MidX(), m_button->Frame().MidY()});
    m_children.push_back(m_gtk.StartXdotool({"mousemove", xy[0], xy[1], "sleep", "0.2", "click", "1"}));
    // Allowed longer than the other tests, because every Tab is a process of its own and waits for
    // the one before.
    ASSERT_TRUE(m_gtk.RunUntil([&] { return closed; }, std::chrono::seconds(40)));
    App().Loop().CancelTimer(driver);
    App().Loop().CancelTimer(watcher);

    const std::string password = generator->passwordsList->StringValue();
    EXPECT_EQ(password.size(), 12u);
    // Read after the panel has closed, so the copied text must outlast it.
    EXPECT_EQ(m_gtk.XclipOut("UTF8_STRING"), password) << "Copy put the password on the clipboard";

    // Tab went through every control of the panel and came back to the first.
    ASSERT_GT(loopSize, 10u);
    // A set, because the last Tab brings the first control round again and that must not count
    // twice.
    std::set<Responder*> distinct(reached.begin(), reached.end());
    EXPECT_EQ(distinct.size(), loopSize);
    EXPECT_EQ(reached.front(), static_cast<Responder*>(generator->passwordsList.get()));

    ASSERT_GT(picture.width, 0) << picture.path;
    EXPECT_EQ(picture.width, int(generator->window()->Frame().Width())) << picture.path;
    EXPECT_GT(picture.CountDark(10, 60, 320, 200), 100u) << "the captions and check boxes: " << picture.path;
    EXPECT_GE(picture.Colours(), 4u) << picture.path;
}

} // namespace
