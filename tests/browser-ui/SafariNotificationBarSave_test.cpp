// Saving a captured login from the save bar on a real data folder: the
// names offered, the saved item as the data model reads it back, the
// announcement a second program hears, bookmarks, new accounts, a cancelled
// prompt, a folder that cannot be written, and the after-save bar.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "NotificationBarFixture.h"
#include "QvSharedData.h"
#include "process/Spawn.h"
#include "ui/Alert.h"
#include "ui/Button.h"

namespace kvtest {
namespace {

const CStringW kMaster = u"Alpha-pass-1";

/** The user of the prompts: cancels every window run modally and records the alerts. */
struct PromptUser : platform::ui::ScriptedResponder
{
    std::optional<long> ModalWindow(platform::ui::Window& w) override
    {
        modal.push_back(w.Title());
        return platform::ui::kModalResponseAbort;
    }
    int AlertButton(const platform::ui::Alert& alert) override
    {
        alerts.push_back(alert.MessageText() + " / " + alert.InformativeText());
        return 0;
    }
    std::vector<std::string> modal, alerts;
};

class NotificationBarSaveTest : public NotificationBarTest
{
protected:
    void SetUp() override
    {
        platform::ui::Application::ResetShared();
        NotificationBarTest::SetUp();
        if (HasFatalFailure())
            return;
        platform::ui::App().SetScript(m_user);
        WriteLogin(u"Work/Bank", u"https://bank.example/login", kMaster);
        Activate(u"t1", m_toolbars.browser);
        m_data.m_Passcard.m_sGotoURL = u"https://bank.example/login";
        m_data.m_Passcard.m_sMatchURL = u"https://bank.example/";
        m_data.m_Passcard.AddField(u"user", u"alice", QvFieldText, 0);
        m_data.m_Passcard.AddField(u"pass", u"s3cret", QvFieldPassword, 0);
        m_data.m_sTitle = u"Bank of Examples - Sign in";
    }
    void TearDown() override
    {
        g_Settings.Logoff(1, 1);
        NotificationBarTest::TearDown();
    }
    void WriteLogin(const CStringW& name, const CStringW& url, const CStringW& password)
    {
        CPasscard pc;
        pc.m_sMatchURL = url;
        pc.m_sGotoURL = url;
        pc.AddField(u"user", u"bob", QvFieldText, 0);
        pc.AddField(u"pass", u"old", QvFieldPassword, 0);
        if (!password.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(password);
        }
        const CStringW file = ZotConcatFilePath(m_folder, name + u".qvp");
        std::filesystem::create_directories(std::filesystem::path(QvUnicodeToUtf8(file).GetString()).parent_path());
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(file, 0, err));
        Refresh();
    }
    void LogOn() { g_Settings.AddCachedPassword(kMaster); }
    SafariPasscardSaveWindow& SaveWindow(const std::shared_ptr<SafariNotificationBar>& bar)
    {
        return *static_cast<SafariPasscardSaveWindow*>(bar->getWindow());
    }
    /** Shows the bar, types the name, picks the folder and presses Save. */
    std::shared_ptr<SafariNotificationBar> Save(const char* name, const CStringW& folder, int kind = 1,
                                                bool asBookmark = false)
    {
        m_data.m_nKind = kind;
        SNBAutosave::showWithData(&m_data, &m_toolbars.browser);
        auto bar = SafariNotificationBar::barForBrowserId(u"t1");
        if (!bar)
            return nullptr;
        SafariPasscardSaveWindow& w = SaveWindow(bar);
        w.nameCombo->SetStringValue(name);
        w.chooseFolderView.selectItemWithPath(folder);
        if (asBookmark)
            w.saveAsBookmark->SetState(1);
        w.saveButton->PerformClick();
        return SafariNotificationBar::barForBrowserId(u"t1");
    }
    bool Load(const CStringW& name, CPasscard& pc, const CStringW& password = kMaster, const char16_t* ext = u".qvp")
    {
        CStringW err;
        return pc.Load(ZotConcatFilePath(m_folder, name + ext), 1, 0, password, CStringW(), password, err);
    }

    std::shared_ptr<PromptUser> m_user = std::make_shared<PromptUser>();
};

TEST_F(NotificationBarSaveTest, TheBarOffersTheAddressTheTitleAndTheMatchesWithTheProposalChosen)
{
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
    EXPECT_EQ(names[1].rfind("Bank of Examples", 0), 0u) << names[1];
    EXPECT_EQ(names[2], "Work/Bank");
    EXPECT_EQ(w.nameCombo->StringValue(), "Bank") << "the proposal, shown by its last component";
    EXPECT_FALSE(w.saveAsBookmark->IsHidden()) << "asked, not offered: the bookmark box shows";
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
    auto read = [&] {
        std::ifstream in(Path("peer.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    for (int i = 0; i < 1000 && read().empty(); ++i)
        ::usleep(10000);
    ASSERT_EQ(read(), "ready\n");

    platform::Bitmap icon;
    icon.width = icon.height = 16;
    icon.rgba.assign(16 * 16 * 4, 0x80);
    m_data.m_nKind = 1;
    auto delegate = SNBAutosave::initWithDlgData(&m_data);
    delegate->setFavIconImage(std::make_shared<platform::Bitmap>(icon));
    auto bar = SafariNotificationBar::createWithType(kBarSaveAsked, &m_toolbars.browser, delegate);
    ASSERT_TRUE(bar);
    SafariPasscardSaveWindow& w = SaveWindow(bar);
    w.nameCombo->SetStringValue("Savings");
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
    EXPECT_EQ(delegate->getObjectName()->m_sName, CStringW(u"Work/Savings"));

    platform::ExitStatus status;
    for (int i = 0; i < 200 && read().find('\n', 6) == std::string::npos; ++i)
        Pump(std::chrono::milliseconds(20));
    ASSERT_TRUE(peer.WaitFor(std::chrono::seconds(20), true, status, error)) << error;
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
    ASSERT_TRUE(Load(u"Work/Bank link", bookmark, CStringW(), u".qvb"));
    EXPECT_EQ(bookmark.m_bEncrypted, 0);
    after->getWindow()->close();

    // Logged off, a login asks for the password; cancelling writes nothing.
    after = Save("Cancelled", CStringW());
    EXPECT_EQ(m_user->modal.size(), 1u);
    EXPECT_FALSE(after) << "no after-save bar";
    EXPECT_FALSE(OnDisk("Cancelled.qvp"));

    // A new account updates the password of the stored login of that name.
    LogOn();
    m_data.m_bNewAccount = 1;
    m_data.m_NewAccountPasscard = m_data.m_Passcard;
    m_data.m_NewAccountPasscard.AddField(u"pass", u"n3w-pass", QvFieldPassword, 0);
    after = Save("Bank", u"Work");
    ASSERT_TRUE(after);
    CPasscard updated;
    ASSERT_TRUE(Load(u"Work/Bank", updated));
    EXPECT_EQ(updated.m_sMatchURL, CStringW(u"https://bank.example/login")) << "the stored login kept its address";
    after->getWindow()->close();
    m_data.m_bNewAccount = 0;

    // A folder that cannot be written: the store's text in the alert, no after-save bar.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(::chmod(Path("data/Work").c_str(), 0500), 0);
    after = Save("Locked", u"Work");
    ::chmod(Path("data/Work").c_str(), 0700);
    EXPECT_FALSE(after);
    ASSERT_EQ(m_user->alerts.size(), 1u);
    EXPECT_NE(m_user->alerts[0].find("Work/Locked"), std::string::npos) << m_user->alerts[0];
}

TEST_F(NotificationBarSaveTest, TheAfterSaveBarClosesAfterTenSeconds)
{
    LogOn();
    platform::ManualClock clock;
    platform::RunLoop::Current().SetClock(clock);
    auto after = Save("Timed", CStringW());
    ASSERT_TRUE(after);
    clock.Advance(std::chrono::seconds(9));
    Pump(std::chrono::milliseconds(0));
    EXPECT_FALSE(after->panel()->IsClosed());
    clock.Advance(std::chrono::seconds(2));
    Pump(std::chrono::milliseconds(0));
    EXPECT_TRUE(after->panel()->IsClosed());
    EXPECT_FALSE(SafariNotificationBar::barForBrowserId(u"t1"));
    platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
}

} // namespace
} // namespace kvtest
