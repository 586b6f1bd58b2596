#pragma once
// The matching-logins and identities pop-ups over a real data folder: a
// browser window with a toolbar button the pop-ups hang from, the recording
// embedding object, and a toolbar double that records what the pop-ups tell
// it and can stand vertically.

#include <filesystem>
#include <string>
#include <vector>

#include "FFIdentity.h"
#include "LoginMenuFixture.h"
#include "QVSettings.h"
#include "SafariMachingIdentities.h"
#include "SafariMatchingPasscardsWindow.h"
#include "support/ZotPrint.h"
#include "zot-path.h"

namespace kvtest {

struct PopupToolbars : TestToolbars
{
    bool isVertical() const override { return vertical; }
    void updateWithPasscardName(const CQvObjectName& name) override { shown.push_back(name.m_sName); }
    void updateSelectedMatching(const CQvObjectName& name) override { closedWith.push_back(name.m_sName); }

    bool vertical = false;
    std::vector<CStringW> shown;
    std::vector<CStringW> closedWith;
};

class MiniDialogTest : public LoginMenuTest
{
protected:
    void SetUp() override
    {
        LoginMenuTest::SetUp();
        if (HasFatalFailure())
            return;
        m_popupToolbars.window = m_window.get();
        QVBrowserConnection::setToolbarDirectory(&m_popupToolbars);
        button = std::make_shared<platform::ui::View>(platform::ui::Rect(40, 260, 30, 30));
        m_window->ContentView()->AddSubview(button);
        m_window->OrderFront();
        UseEmbed();
        KelvanorIdentities::sharedInstance().resetForTest();
    }
    void TearDown() override
    {
        m_popup.reset();
        m_identities.reset();
        button.reset();
        QVBrowserConnection::setToolbarDirectory(&m_toolbars);
        KelvanorIdentities::sharedInstance().resetForTest();
        LoginMenuTest::TearDown();
    }

    /** Writes logins for the page as another program would, then refreshes the data model. */
    void WriteLogins(std::initializer_list<const char16_t*> names, const char16_t* address = u"https://example.com/")
    {
        for (const char16_t* name : names) {
            CPasscard login;
            login.m_sMatchURL = login.m_sGotoURL = address;
            login.AddField(u"user", u"alice", QvFieldText, 0);
            login.AddField(u"pass", u"secret", QvFieldPassword, 0);
            const CStringW path = ZotConcatFilePath(m_folder, CStringW(name) + u".qvp");
            std::filesystem::create_directories(Printable(path.Left(path.ReverseFind(u'/'))));
            CStringW err;
            ASSERT_TRUE(login.StorePasscard(path, 0, err)) << Printable(err);
        }
        Refresh();
    }
    /** A list of matches of the names, in that order. */
    static CPasscardMatchList Matches(std::initializer_list<const char16_t*> names)
    {
        CPasscardMatchList list;
        list.SetOrderByUrlMatch(true);
        int score = 100;
        for (const char16_t* name : names)
            list.AddMatch(CPasscardMatch(score--, Login(name), true, false, true));
        return list;
    }
    /** An identity of the United States template; with addresses, its address group gets those instances. */
    void WriteIdentity(const char16_t* name, std::initializer_list<const char16_t*> addresses = {})
    {
        CStringW err;
        ASSERT_TRUE(CIdentity::InitIntellect(err)) << Printable(err);
        CQVSettings::CQVIdentity identity;
        identity.SetName(CQvObjectName(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), m_folder);
        identity.SetCountry(u"United States");
        ASSERT_TRUE(identity.LoadIntellectFromResources(true, err)) << Printable(err);
        CIdentityField* first = nullptr;
        ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"First Name", first) && first);
        first->SetFieldValue(u"", u"Alice", false);
        CIdentityField* city = nullptr;
        ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"City", city) && city);
        addressGroup = city->m_sGroupName;
        for (const char16_t* address : addresses)
            ASSERT_EQ(identity.m_FieldSet.AddGroupInstance(addressGroup, address), CIdentityFieldSet::retOK);
        ASSERT_TRUE(identity.StoreIdentity(false, err)) << Printable(err);
        Refresh();
    }

    SafariMatchingPasscardsWindow& LoadLogins()
    {
        ZotTermErr err;
        CStringW errText;
        m_popup = SafariMatchingPasscardsWindow::load(CStringW(), err, errText);
        EXPECT_TRUE(m_popup) << Printable(errText);
        return *m_popup;
    }
    SafariMachingIdentities& LoadIdentities()
    {
        ZotTermErr err;
        CStringW errText;
        m_identities = SafariMachingIdentities::load(CStringW(), err, errText);
        EXPECT_TRUE(m_identities) << Printable(errText);
        return *m_identities;
    }
    static platform::ui::Event Key(unsigned short code, platform::ui::ModifierFlags flags = 0)
    {
        return platform::ui::Event::Key(platform::ui::EventType::KeyDown, nullptr, "", code, flags);
    }
    static platform::ui::Event Arrow(unsigned short code)
    {
        return Key(code, platform::ui::kNumericPadKeyMask);
    }

    PopupToolbars m_popupToolbars;
    std::shared_ptr<platform::ui::View> button;
    std::shared_ptr<SafariMatchingPasscardsWindow> m_popup;
    std::shared_ptr<SafariMachingIdentities> m_identities;
    CStringW addressGroup;
};

} // namespace kvtest
