// Saving a captured login from the save bar on a real data folder: the
// names offered, the saved item as the data model reads it back, the
// announcement a second program hears, bookmarks, new accounts, a cancelled
// prompt, a folder that cannot be written, and the after-save bar.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "NotificationBarFixture.h"
#include "support/Child.h"
#include "QvSharedData.h"
#include "process/Spawn.h"
#include "ui/Alert.h"
#include "ui/Button.h"

namespace kvtest {
namespace {

TEST_F(NotificationBarSaveTest, TheBarOffersTheAddressTheTitleAndTheMatchesWithTheProposalChosen)
{
    // These three fields carry the proposal: name, type and mode. Its full path becomes the last
    // name offered, and it is also the one preselected.
    m_data.m_sChangedPasscardName = u"Work/Bank";
    m_data.m_nChangedPasscardType = QVTYPE_PASSCARD;
    m_data.m_nChangedPasscardMode = QV_OBJ_MODE_DEF;
    m_data.m_nKind = 1;
    SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
    auto bar = SafariNotificationBar::barForBrowserId(u"t1");
    ASSERT_TRUE(bar);
    SafariPasscardSaveWindow& w = SaveWindow(bar);
    std::vector<std::string> names;
    for (const CStringW& n : w.matchingNames())
        names.push_back(QvUnicodeToUtf8(n).GetString());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Bank - 1") << "from the address, unique among the stored names";
    // rfind with position 0 matches only at the start, so this tests a prefix and lets further
    // text of the title follow.
    EXPECT_EQ(names[1].rfind("Bank of Examples", 0), 0u) << names[1];
    EXPECT_EQ(names[2], "Work/Bank");
    EXPECT_EQ(w.nameCombo->StringValue(), "Bank") << "the proposal, shown by its last component";
    EXPECT_FALSE(w.saveAsBookmark->IsHidden()) << "asked, not offered: the bookmark box shows";
    EXPECT_EQ(w.saveAsBookmark->State(), 0);
    // Opening and closing the list are announced by hand. The same index 2 gives the whole path in
    // between and only the last component afterwards.
    w.comboBoxWillPopUp();
    EXPECT_EQ(w.ObjectValueAt(*w.nameCombo, 2), "Work/Bank") << "the open list shows whole paths";
    w.comboBoxWillDismiss();
    EXPECT_EQ(w.ObjectValueAt(*w.nameCombo, 2), "Bank");
}

TEST_F(NotificationBarSaveTest, ASaveWritesAnEncryptedItemWithItsIconAndAnotherProgramHearsOfIt)
{
    LogOn();
    ASSERT_TRUE(m_hub);
    platform::SpawnOptions options;
    options.argv = {KV_HUB_PEER};
    options.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + Path("peer.txt"),
                                "KV_HUB_PEER_ROLE=settings", "KV_HUB_PEER_COUNT=1"};
    platform::ChildProcess peer;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, peer, error)) << error;
    // Opens the file anew on each call, so it sees what the peer has written since. A file that
    // does not exist yet reads as empty.
    auto read = [&] {
        std::ifstream in(Path("peer.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // Waits up to 1000 times 10 ms, ten seconds. The save must not start before the peer reports
    // that it is ready, or its announcement could go unheard.
    for (int i = 0; i < 1000 && read().empty(); ++i)
        ::usleep(10000);
    ASSERT_EQ(read(), "ready\n");

    platform::Bitmap icon;
    icon.width = icon.height = 16;
    icon.rgba.assign(16 * 16 * 4, 0x80);
    m_data.m_nKind = 1;
    // The bar is put together step by step instead of through showWithData, so that the icon is in
    // the delegate before the bar exists and no download is needed.
    auto delegate = SNBAutosave::initWithDlgData(&m_data);
    delegate->setFavIconImage(std::make_shared<platform::Bitmap>(icon));
    auto bar = SafariNotificationBar::createWithType(kBarSaveAsked, &m_toolbars.browser, delegate);
    ASSERT_TRUE(bar);
    SafariPasscardSaveWindow& w = SaveWindow(bar);
    w.nameCombo->SetStringValue("Savings");
    // The folder comes from the chooser and the name from the combo box. Together they make the
    // path Work/Savings that is loaded below.
    w.chooseFolderView.selectItemWithPath(u"Work");
    w.saveButton->PerformClick();

    EXPECT_TRUE(m_user->modal.empty()) << "logged on: no prompt";
    CPasscard saved;
    ASSERT_TRUE(Load(u"Work/Savings", saved));
    EXPECT_NE(saved.m_bEncrypted, 0);
    EXPECT_FALSE(saved.GetIcon().IsEmpty());
    EXPECT_EQ(saved.m_sGotoURL, CStringW(u"https://bank.example/login"));

    // The after-save bar replaced the save bar over the tab.
    auto after = SafariNotificationBar::barForBrowserId(u"t1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->barType(), kBarSaved);
    EXPECT_TRUE(bar->panel()->IsClosed());
    // The delegate has taken over the full path of the saved item, which is no longer just the
    // name typed.
    EXPECT_EQ(delegate->getObjectName()->m_sName, CStringW(u"Work/Savings"));

    platform::ExitStatus status;
    // "ready\n" takes positions 0 to 5, so a search from 6 finds the end of the second line. This
    // wait turns the run loop instead of sleeping, so that this program's own work goes on
    // meanwhile.
    for (int i = 0; i < 200 && read().find('\n', 6) == std::string::npos; ++i)
        Pump(std::chrono::milliseconds(20));
    ASSERT_TRUE(peer.WaitFor(std::chrono::seconds(20), true, status, error)) << error;
    // The whole text is compared, so a second announcement or a different reason would fail as
    // well.
    EXPECT_EQ(read(), "ready\nQVSettingsChangedReason_FileAdded\n");
}

TEST_F(NotificationBarSaveTest, BookmarksNewAccountsCancelledPromptsAndReadOnlyFolders)
{
    // A bookmark: unencrypted, no prompt even when logged off.
    auto after = Save("Bank link", u"Work", 1, true);
    EXPECT_TRUE(m_user->modal.empty());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->barType(), kBarSaved);
    CPasscard bookmark;
    // Bookmarks are stored under .qvb, so the extension has to be given to find the item.
    ASSERT_TRUE(Load(u"Work/Bank link", bookmark, CStringW(), u".qvb"));
    EXPECT_EQ(bookmark.m_bEncrypted, 0);
    // Clears the tab, so that the missing bar in the next step cannot be confused with this one.
    after->getWindow()->close();

    // Logged off, a login asks for the password; cancelling writes nothing.
    after = Save("Cancelled", CStringW());
    // The bookmark left the list empty, so this one prompt belongs to the login.
    EXPECT_EQ(m_user->modal.size(), 1u);
    EXPECT_FALSE(after) << "no after-save bar";
    EXPECT_FALSE(OnDisk("Cancelled.qvp"));

    // A new account updates the password of the stored login of that name.
    LogOn();
    m_data.m_bNewAccount = 1;
    // The new account starts as a copy of the captured login, and only the copy gets the password
    // field. m_Passcard stays as the fixture made it.
    m_data.m_NewAccountPasscard = m_data.m_Passcard;
    m_data.m_NewAccountPasscard.AddField(u"pass", u"n3w-pass", QvFieldPassword, 0);
    after = Save("Bank", u"Work");
    ASSERT_TRUE(after);
    CPasscard updated;
    ASSERT_TRUE(Load(u"Work/Bank", updated));
    EXPECT_EQ(updated.m_sMatchURL, CStringW(u"https://bank.example/login")) << "the stored login kept its address";
    after->getWindow()->close();
    // m_data is reused below, where a flag left set would turn the next save into another password
    // update.
    m_data.m_bNewAccount = 0;

    // A folder that cannot be written: the store's text in the alert, no
    // after-save bar. Root writes anywhere, so this runs as an unprivileged
    // user then, who may pass through the data folder but not write in Work.
    // That user cannot read this session's master password (its shared
    // memory is the owner's only), so the item saved is a bookmark, which
    // needs none and fails in the same store.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path("data").c_str(), 0755), 0);
    // Mode 0555 lets the folder be listed and entered, but creating a file in it needs the write
    // bit.
    ASSERT_EQ(::chmod(Path("data/Work").c_str(), 0555), 0);
    // The findings come back as one string: the first line tells whether a bar appeared, and each
    // alert adds a line. The expected result is "no bar", a line break and the alert's text.
    const std::string result = RunUnprivileged([&] {
        // Alerts from earlier steps would be counted with the new one.
        m_user->alerts.clear();
        std::shared_ptr<SafariNotificationBar> locked = Save("Locked", u"Work", 1, true);
        Pump(); // the alert is a sheet, answered on the next turn of the loop
        std::string out = locked ? "an after-save bar" : "no bar";
        for (const std::string& alert : m_user->alerts)
            out += "\n" + alert;
        return out;
    });
    ::chmod(Path("data/Work").c_str(), 0700);
    ::chmod(Path("data").c_str(), 0700);
    EXPECT_EQ(result.substr(0, result.find('\n')), "no bar");
    EXPECT_NE(result.find("Work/Locked"), std::string::npos) << result;
    // Each alert is put after a line break, so one break means one alert, provided its text has
    // none of its own.
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 1) << "one alert: " << result;
    // "no bar" is six characters long, so the break is at 6 and the alert starts at 7. rfind at 0
    // then checks how it begins.
    EXPECT_EQ(result.substr(result.find('\n') + 1).rfind("Error occured while saving passcard / ", 0), 0u) << result;
    EXPECT_FALSE(OnDisk("Work/Locked.qvb"));
}

TEST_F(NotificationBarSaveTest, NeverForThisSiteStoresAnItemThatBlocksTheOffersToSave)
{
    const CStringW blocked = QvBlockingPasscardName(m_data.m_Passcard.m_sGotoURL);
    ASSERT_FALSE(blocked.IsEmpty());
    // Gives -1 when there is no such item, otherwise the low three bits of its blocking value, 0
    // to 7. A missing item thus differs from one that blocks nothing. Refresh comes first, so that
    // the answer does not rest on what was loaded before the click.
    auto blockingOf = [&] {
        Refresh();
        CLockingPtr<CQVSettings::CQVPasscard> item("test");
        CStringW err;
        if (!g_Settings.GetPasscard(item, err, CQvObjectName(blocked, QVTYPE_PASSCARD, 0x601), false, CStringW(), true) ||
            item.IsNull())
            return -1;
        return item->GetBlocking() & 7;
    };
    // Shows that the item found at the end was made by the button and was not there already.
    ASSERT_EQ(blockingOf(), -1);
    m_data.m_nKind = 1;
    SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
    auto bar = SafariNotificationBar::barForBrowserId(u"t1");
    ASSERT_TRUE(bar);
    SaveWindow(bar).neverSaveForSiteButton->PerformClick();
    EXPECT_TRUE(bar->panel()->IsClosed());
    EXPECT_FALSE(SafariNotificationBar::barForBrowserId(u"t1")) << "no after-save bar";
    EXPECT_EQ(blockingOf(), 4) << "saving blocked, filling not";
    EXPECT_TRUE(m_user->modal.empty()) << "no password asked: the blocking item holds no secret";
}

TEST_F(NotificationBarSaveTest, AnAddressOpensThroughTheConnectorsEmbeddingObject)
{
    RecordingEmbed recorder; // records only: no browser is asked
    // The setting is global and points to a local object, so it has to be changed again before
    // this test ends.
    QvSetBrowserEmbedProxy(&recorder);
    MacOpenUrlInWebBrowser("https://bank.example/help", m_window.get(), true);
    MacOpenUrlInWebBrowser("https://bank.example/", nullptr, false);
    QvSetBrowserEmbedProxy(nullptr);
    // Made with no embedding object set. The recorder keeps its two calls, which the count below
    // relies on.
    MacOpenUrlInWebBrowser("https://bank.example/", m_window.get(), false);
    QvSetBrowserEmbedProxy(&m_tabs);

    ASSERT_EQ(recorder.calls.size(), 2u) << "without an embedding object nothing is opened";
    EXPECT_EQ(recorder.calls[0].method, "runUrl");
    EXPECT_EQ(recorder.calls[0].url, CStringW(u"https://bank.example/help"));
    EXPECT_TRUE(recorder.calls[0].scheduled) << "a new tab";
    // The toolbar's window was passed in, but the request carries the browser window it belongs
    // to. Both at and std::get throw if the entry is missing or holds another type.
    EXPECT_EQ(std::get<QvBrowserWindow*>(recorder.calls[0].request.at(kQvEmbedBrowserWindow)), &m_toolbars.browser)
        << "the browser window behind the toolbar's window";
    EXPECT_EQ(recorder.calls[1].url, CStringW(u"https://bank.example/"));
    EXPECT_FALSE(recorder.calls[1].scheduled);
    // Without a window the entry is still there and holds a null pointer; if it were left out, at
    // would throw.
    EXPECT_EQ(std::get<QvBrowserWindow*>(recorder.calls[1].request.at(kQvEmbedBrowserWindow)), nullptr);
}

TEST_F(NotificationBarSaveTest, TheAfterSaveBarClosesAfterTenSeconds)
{
    LogOn();
    platform::ManualClock clock;
    // Set before the save, so that the bar's closing timer is measured on this clock from the
    // start.
    platform::RunLoop::Current().SetClock(clock);
    auto after = Save("Timed", CStringW());
    ASSERT_TRUE(after);
    clock.Advance(std::chrono::seconds(9));
    // Moving the clock fires nothing by itself. A turn of the loop without waiting runs the timers
    // that have come due.
    Pump(std::chrono::milliseconds(0));
    EXPECT_FALSE(after->panel()->IsClosed());
    // 9 + 2 = 11 seconds, so the two checks stand on either side of the ten second limit without
    // any real waiting.
    clock.Advance(std::chrono::seconds(2));
    Pump(std::chrono::milliseconds(0));
    EXPECT_TRUE(after->panel()->IsClosed());
    EXPECT_FALSE(SafariNotificationBar::barForBrowserId(u"t1"));
    // The manual clock is a local, so the loop gets the steady clock back before it is gone.
    platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
}

} // namespace
} // namespace kvtest

namespace kvtest {
namespace {

/** Where the programs of the system are: the main application's service under a name of this test's own. */
struct EditorDirectory : QVProgramDirectory
{
    std::vector<std::string> BrowserCommand(const std::string&) const override { return {}; }
    std::string BundleIdForExecutable(const std::string&) const override { return {}; }
    bool IsBundleRunning(const std::string&) const override { return false; }
    std::string BrowserName(const std::string&) const override { return {}; }
    std::string TrayAppPath() const override { return {}; }
    std::string ServiceNameForApp(const std::string& appName) const override
    {
        // Every application but the editor gets an empty name.
        return appName == kQVEditor ? service : std::string();
    }
    // The process id keeps two runs on one machine apart: process 4321 uses kv-test-editor-4321.
    std::string service = "kv-test-editor-" + std::to_string(::getpid());
};

TEST_F(NotificationBarSaveTest, TheAfterSaveBarsOpenButtonHasTheMainApplicationSelectTheItem)
{
    ASSERT_TRUE(m_hub);
    EditorDirectory directory;
    const QVProgramDirectory* directoryBefore = QvProgramDirectory();
    // The directory is a local behind a global pointer. The one set before is kept and put back
    // after the peer has ended.
    QvSetProgramDirectory(&directory);
    platform::SpawnOptions options;
    options.argv = {KV_HUB_PEER};
    // The peer gets the same service name that the directory gives out for the editor, which is
    // how the button's request finds it.
    options.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + Path("editor.txt"),
                                "KV_HUB_PEER_ROLE=editor", "KV_HUB_PEER_SERVICE=" + directory.service};
    platform::ChildProcess peer;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, peer, error)) << error;
    auto read = [&] {
        std::ifstream in(Path("editor.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    for (int i = 0; i < 1000 && read().empty(); ++i)
        ::usleep(10000);
    ASSERT_EQ(read(), "ready\n");

    LogOn();
    auto after = Save("Opened", u"Work");
    ASSERT_TRUE(after);
    // The cast is not checked at run time. It relies on the bar over the tab being the after-save
    // bar, whose window has this type.
    auto* w = static_cast<SafariPasscardAfterSaveWindow*>(after->getWindow());
    ASSERT_TRUE(w->openEditorButton);
    EXPECT_FALSE(w->openEditorButton->IsHidden());
    w->openEditorButton->PerformClick();
    EXPECT_TRUE(after->panel()->IsClosed());
    EXPECT_FALSE(SafariNotificationBar::barForBrowserId(u"t1"));

    // The request needs the loop to turn before it shows in the peer's file. This waits up to 200
    // times 20 ms, four seconds.
    for (int i = 0; i < 200 && read().find("select") == std::string::npos; ++i)
        Pump(std::chrono::milliseconds(20));
    platform::ExitStatus status;
    ASSERT_TRUE(peer.WaitFor(std::chrono::seconds(20), true, status, error)) << error;
    QvSetProgramDirectory(directoryBefore);
    // The request carries the full path, the type and the mode, so the editor can tell this item
    // from one of another type with the same name.
    EXPECT_EQ(read(), "ready\nselect Work/Opened " + std::to_string(QVTYPE_PASSCARD) + " " +
                          std::to_string(QV_OBJ_MODE_DEF) + "\n");
}

} // namespace
} // namespace kvtest
