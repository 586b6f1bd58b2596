// A go-fill across two real processes sharing the block: one program runs
// the login without a browser, through the real xdg-open and a recording
// browser script; this process plays the connector whose page takes the
// request, is refused by policy, or belongs to another site.
#include "QvGoFill.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "GoFillWorld_fixture.h"
#include "MacSettingsStore.h"
#include "MacSharedMemory.h"
#include "support/Child.h"
#include "support/ScopedEnv.h"

namespace {

using namespace std::chrono_literals;
using kvtest::RecordingLater;

class GoFillPeersTest : public kvtest::GoFillWorldTest
{
protected:
    void TearDown() override
    {
        GetSafeRegData().Clear();
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
        GoFillWorldTest::TearDown();
    }

    /** After a new block is attached: the settings read everything again from it. */
    void Rebase()
    {
        for (int i = 0; i < 3; ++i)
            QvBumpLogoffCounter();
        Refresh();
    }
    /** Runs the login in another process as the menu-bar program does: no tab, a new window. */
    std::string RunElsewhere(const CQvObjectName& login)
    {
        return kvtest::RunInChild([] { return true; }, [&] {
            QvSetConnectorKind(QV_CONNECTOR_NONE);
            CStringW temp;
            const bool ok = QvGoFill(nullptr, true, true, QV_LOGIN_TARGET_NEW, nullptr, login, CStringW(), true, temp);
            std::string why;
            for (const auto& call : m_prompts.m_calls)
                why += " " + RecordingLater::U8(call.text);
            return std::string(ok ? "ok" : "failed") + why;
        });
    }
};

TEST_F(GoFillPeersTest, AnotherProgramsGoFillIsTakenByTheConnectorsPage)
{
    kvtest::ScopedEnv env;
    RecordingBrowser(env);
    // The block both processes see: a real segment, inherited by the child.
    CStringW version;
    version.Format(u"gofill-test-%d", int(::getpid()));
    MacSharedMemory block(version);
    ASSERT_TRUE(QvIsSharedDataAttached());
    Rebase();
    // An address with blanks, quotes, ";" and a command substitution arrives as one argument.
    const CStringW address = u"https://login.example/sign in?q=\"x\";$(touch pwned)&n='1'";
    const CQvObjectName login = Write(u"site", Login(address));
    Refresh();
    ASSERT_EQ(RunElsewhere(login), "ok");
    EXPECT_EQ(Opened(), (std::vector<std::string>{"1", RecordingLater::U8(address)}));
    EXPECT_NE(::access(Path("pwned").c_str(), F_OK), 0);
    EXPECT_NE(::access("pwned", F_OK), 0);
    Request r = GoFillRequest();
    EXPECT_TRUE(r.fill && r.submit);
    EXPECT_EQ(r.url, address);

    // A page of another site leaves the request in place.
    OpenTab(u"https://elsewhere.example/");
    Advance(1050ms);
    Message(u"GoFill0", u"{\"tree_size\":4}");
    EXPECT_TRUE(GoFillRequest().fill);
    m_controller.removeAllBrowsers();

    // The site's page takes it: GoFill0, GoFill1, and GoFill2 ends it.
    OpenTab(u"https://login.example/sign%20in");
    Advance(1050ms);
    Sent();
    Message(u"GoFill0", u"{\"tree_size\":4}");
    EXPECT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
    Message(u"GoFill1", u"{\"m_frc\":7,\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":1,"
                        u"\"m_nFieldsFilled_unused\":0}");
    EXPECT_EQ(Sent(), std::vector<std::string>{"GoFill2"});
    EXPECT_TRUE(GoFillRequest().fill);
    Message(u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}");
    EXPECT_FALSE(GoFillRequest().fill);
}

TEST_F(GoFillPeersTest, AFailedOpenClearsTheRequestItStored)
{
    kvtest::ScopedEnv env;
    RecordingBrowser(env);
    env.Set("PATH", "/nonexistent"); // xdg-open cannot be found
    CStringW version;
    version.Format(u"gofill-test-%d", int(::getpid()));
    MacSharedMemory block(version);
    ASSERT_TRUE(QvIsSharedDataAttached());
    Rebase();
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    EXPECT_EQ(RunElsewhere(login), "failed"); // no box: the open failed, not the login
    EXPECT_FALSE(GoFillRequest().fill);
    EXPECT_TRUE(GoFillRequest().url.IsEmpty());
    EXPECT_TRUE(Opened().empty());
}

TEST_F(GoFillPeersTest, APolicyRefusalShowsALevel3BoxAndClearsTheRequest)
{
    WriteFile("policies.json", "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                               "{\"Policies\": {\"DisableFillWithoutSubmit\": 1}}}}}}");
    ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
    GetSafeRegData().SetPolicyFile(WPath("policies.json"), uint32_t(::geteuid()));
    const CQvObjectName login = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    ASSERT_TRUE(g_Settings.GetDisableFillWithoutSubmit());
    g_Settings.SetCurrentName(login);
    g_Settings.SetGoFillGlobal(1, 0, 0, u"https://login.example/"); // fill without submit
    OpenTab(u"https://login.example/");
    Advance(1050ms);
    Sent();
    m_prompts.m_calls.clear();
    Message(u"GoFill0", u"{\"tree_size\":4}");
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(GoFillRequest().fill);
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].level, 3);
    EXPECT_EQ(m_prompts.m_calls[0].text, u"The command is prohibited by policy")
        << RecordingLater::U8(m_prompts.m_calls[0].text);
    EXPECT_EQ(m_prompts.m_calls[0].box.title, u"Fill Forms - Kelvanor");
    EXPECT_TRUE(TopFrame()->m_bFillBusy);
}

} // namespace
