// The login-tip bar over logins stored in a real data folder, reached the
// way the page model and the HTTP-authentication sheet reach the bars: the
// tip's lines and title, the values that are no tip, a cancel that removes
// whatever bar the tab shows, and the sheet's offer to save.

#include <gtest/gtest.h>

#include "NotificationBarFixture.h"
#include "QvPageModelLater.h"
#include "SNBPasscardTip.h"
#include "SafariBasicAuth.h"

namespace kvtest {
namespace {

class LoginTipTest : public NotificationBarSaveTest
{
protected:
    void SetUp() override
    {
        NotificationBarSaveTest::SetUp();
        if (HasFatalFailure())
            return;
        QVInstallNotificationBars();
    }
    void TearDown() override
    {
        QVUninstallNotificationBars();
        NotificationBarSaveTest::TearDown();
    }
    /** A login of the data folder with the fields (name, value). */
    void WriteTipLogin(const CStringW& name, std::initializer_list<std::pair<const char16_t*, const char16_t*>> fields)
    {
        CPasscard pc;
        pc.m_sMatchURL = pc.m_sGotoURL = u"https://tips.example/";
        pc.AddField(u"user", u"carol", QvFieldText, 0);
        for (const auto& [field, value] : fields)
            pc.AddField(field, value, QvFieldText, 0);
        const CStringW file = ZotConcatFilePath(m_folder, name + u".qvp");
        std::filesystem::create_directories(std::filesystem::path(QvUnicodeToUtf8(file).GetString()).parent_path());
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(file, 0, err)) << Printable(err);
        Refresh();
    }
};

TEST_F(LoginTipTest, TheBarShowsTheTipTheNoteAndTheTitle)
{
    struct Case
    {
        const char16_t* login;
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> fields;
        bool shown;
        const char* title;
        const char* tip;
    };
    const Case cases[] = {
        {u"Tips/Only", {{u"LoginTip$", u"The blue key"}}, true, "Only", "Login Tip: The blue key"},
        {u"Tips/Noted",
         {{u"LoginTip$", u"The blue key"}, {u"Note$", u"Changed in May"}},
         true,
         "Noted",
         "Login Tip: The blue key\nNote: Changed in May"},
        {u"Tips/Any", {{u"LoginTip$", u"$AnyValueHere$"}}, false, "", ""},
        {u"Tips/NoteOnly", {{u"Note$", u"Changed in May"}}, false, "", ""},
        {u"Tips/Copied",
         {{u"LoginTip$", u"Ask Dan"}, {u"Source Object Name$", u"Shared Bank"}},
         true,
         "Shared Bank",
         "Login Tip: Ask Dan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.login)));
        WriteTipLogin(c.login, c.fields);
        CStringW barId;
        const bool shown = MacShowPasscardTip(&m_toolbars.browser, Login(c.login), barId);
        ASSERT_EQ(shown, c.shown);
        auto bar = SafariNotificationBar::barForBrowserId(u"t1");
        if (!c.shown) {
            EXPECT_FALSE(bar) << "no tip, no bar";
            continue;
        }
        EXPECT_EQ(barId, CStringW(u"t1"));
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->barType(), kBarLoginTip);
        auto* w = static_cast<SafariPasscardTipWindow*>(bar->getWindow());
        EXPECT_EQ(w->messageTitle->StringValue(), c.title);
        EXPECT_EQ(w->messageTip->StringValue(), c.tip);
        EXPECT_TRUE(bar->panel()->IsVisible());
        MacCancelPasscardTip(barId);
        EXPECT_FALSE(SafariNotificationBar::barForBrowserId(u"t1"));
        EXPECT_FALSE(bar->panel()->IsVisible());
        std::weak_ptr<SafariNotificationBar> gone = bar;
        bar.reset();
        EXPECT_TRUE(gone.expired()) << "nothing keeps a cancelled bar";
    }
}

TEST_F(LoginTipTest, CancellingATabsTipRemovesTheSaveBarThatReplacedIt)
{
    WriteTipLogin(u"Tipped", {{u"LoginTip$", u"The blue key"}});
    CStringW barId;
    ASSERT_TRUE(MacShowPasscardTip(&m_toolbars.browser, Login(u"Tipped"), barId));
    auto tip = SafariNotificationBar::barForBrowserId(barId);
    ASSERT_TRUE(tip);

    // The page model offers to save a login over the same tab.
    m_data.m_nKind = 1;
    QvGetNotificationBars().ShowSaveBar(&m_toolbars.browser, m_data);
    auto save = SafariNotificationBar::barForBrowserId(barId);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->barType(), kBarSaveAsked);
    EXPECT_TRUE(tip->panel()->IsClosed());

    MacCancelPasscardTip(barId);
    EXPECT_FALSE(SafariNotificationBar::barForBrowserId(barId));
    EXPECT_FALSE(save->panel()->IsVisible());
}

TEST_F(LoginTipTest, TheAuthenticationSheetsOfferToSaveShowsTheSaveBar)
{
    m_toolbars.window = m_firstWindow.get();
    CSavePassDlgData data;
    data.m_Passcard.SetBasicAuth(u"dave", u"pw-1");
    data.m_Passcard.m_sMatchURL = data.m_Passcard.m_sGotoURL = u"https://intranet.example/";
    QvGetBasicAuthServices().ShowAutosave(data, *m_firstWindow);
    auto bar = SafariNotificationBar::barForBrowserId(u"t1");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->barType(), kBarSaveOffered);
    EXPECT_TRUE(bar->panel()->IsVisible());
    SafariPasscardSaveWindow& w = SaveWindow(bar);
    EXPECT_TRUE(w.saveAsBookmark->IsHidden()) << "an offer, not a request: no bookmark box";

    LogOn();
    w.nameCombo->SetStringValue("Intranet");
    w.saveButton->PerformClick();
    CPasscard saved;
    ASSERT_TRUE(Load(u"Intranet", saved));
    EXPECT_EQ(saved.m_sGotoURL, CStringW(u"https://intranet.example/"));
}

} // namespace
} // namespace kvtest
