// Running the entry picked in the status item's login menu: logins, items
// opened in the editor, logins that block filling, web searches, and the
// disabled browser extension that stops them all.

#include <gtest/gtest.h>

#include "QVTrayNotification.h"
#include "QVSettings.h"
#include "QvSearchList.h"
#include "TrayData_fixture.h"
#include "ui/Event.h"
#include "zot-utf.h"

namespace {

TEST(QVTrayNotification, LoginsFillAndOtherItemsOpenInTheEditor)
{
    struct Case
    {
        int32_t type, mode;
        std::uint64_t modifiers;
        const char* want;
    };
    const Case cases[] = {
        {QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, 0, "fill+submit"},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, platform::ui::kCommandKeyMask, "fill"},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK, 0, "fill"},
        {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, 0, "editor"},
        {QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF, 0, "editor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        std::string did;
        QVTrayNotification::Actions actions;
        actions.goFill = [&](const CQvObjectName&, bool fill, bool submit) {
            did = std::string(fill ? "fill" : "") + (submit ? "+submit" : "");
        };
        actions.openInEditor = [&](const CQvObjectName&) { did = "editor"; };
        QVTrayNotification notify(actions);
        notify.runPasscard(CQvObjectName(u"Bank", c.type, c.mode), c.modifiers);
        EXPECT_EQ(did, c.want);
    }
}

} // namespace

namespace {

class TrayRunTest : public kvtest::TrayDataTest
{
protected:
    QVTrayNotification::Actions Recording()
    {
        QVTrayNotification::Actions a;
        a.goFill = [this](const CQvObjectName& login, bool fill, bool submit) {
            did.push_back(kvtest::Printable(login.m_sName) + (fill ? " fill" : "") + (submit ? " submit" : ""));
        };
        a.openInEditor = [this](const CQvObjectName& item) { did.push_back(kvtest::Printable(item.m_sName) + " editor"); };
        a.extensionEnabled = [this] { return extensionEnabled; };
        a.loginBrowserName = [this] { return browserName; };
        a.inform = [this](const CStringW& text) { did.push_back("box: " + kvtest::Printable(text)); };
        return a;
    }
    static std::any WebSearch(const CStringW& query)
    {
        return std::make_shared<QVSearchItem>(std::make_unique<CSearchListItemEngine>(
            CSearchEngineDescr(0, 0, u"Web", 0, u"https://s.example/find?q=%query-raw%", true), query));
    }

    bool extensionEnabled = true;
    std::string browserName = "Chromium";
    std::vector<std::string> did;
};

TEST_F(TrayRunTest, ALoginThatBlocksFillingIsOnlyOpened)
{
    struct Case
    {
        int blocking;
        const char* want;
    };
    // 1: no fill from logins, 2: none from identities, 4: no save offer; any
    // blocking field counts as 16, so only a login without one is filled.
    const Case cases[] = {{0, "Bank0 fill submit"}, {1, "Bank1"}, {2, "Bank2"}, {4, "Bank4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocking);
        did.clear();
        const CQvObjectName login = WriteLogin(QvUtf8ToUnicode(("Bank" + std::to_string(c.blocking)).c_str()),
                                               u"https://bank.example/", c.blocking);
        Refresh();
        QVTrayNotification notify(Recording());
        notify.runPasscard(login, 0);
        EXPECT_EQ(did, std::vector<std::string>{c.want});
    }
}

TEST_F(TrayRunTest, AWebSearchOpensItsAddressInTheBrowser)
{
    RecordingBrowser();
    const QvSearchItemNodeFactory previous = QvSetSearchItemNodeFactory({});
    QVTrayNotification notify(Recording());
    notify.runPasscard(WebSearch(u"green tea"), 0);
    QvSetSearchItemNodeFactory(previous);
    EXPECT_TRUE(did.empty());
    EXPECT_EQ(GoFillAddress(), CStringW(u"https://s.example/find?q=green tea"));
    EXPECT_EQ(Opened(), (std::vector<std::string>{"1", "https://s.example/find?q=green tea"}));
}

TEST_F(TrayRunTest, ADisabledExtensionStopsEveryEntryWithTheBrowsersName)
{
    RecordingBrowser();
    extensionEnabled = false;
    const CQvObjectName login = WriteLogin(u"Bank", u"https://bank.example/");
    const std::string box = "box: The Kelvanor extension of Chromium is disabled. Please enable the extension "
                            "\"Kelvanor\" in the browser's extension settings.";
    QVTrayNotification notify(Recording());
    notify.runPasscard(login, 0);
    notify.runPasscard(CQvObjectName(u"Note", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF), 0);
    notify.runPasscard(WebSearch(u"green tea"), 0);
    EXPECT_EQ(did, (std::vector<std::string>{box, box, box}));
    EXPECT_TRUE(Opened().empty());
    EXPECT_TRUE(GoFillAddress().IsEmpty());

    // A browser without a name is "Browser".
    did.clear();
    browserName.clear();
    notify.runPasscard(login, 0);
    ASSERT_EQ(did.size(), 1u);
    EXPECT_NE(did[0].find("extension of Browser is disabled"), std::string::npos) << did[0];
}

} // namespace
