// A pending login through the connector's dispatcher, as the add-on calls
// it: tabs and frames reported with their page-script callbacks, page
// messages with "OnMessage". What each frame's script is handed is
// recorded: a tab of another site and a frame of another site inside the
// login's page never get the login's user name or password, whatever they
// report; the login's own page is still filled by the connector's engine,
// and its dry run carries no value.

#include "QvFirefoxPlugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVFirefoxEmbed.h"
#include "runloop/RunLoop.h"
#include "support/SettingsHub.h"
#include "zot-utf.h"

namespace {

using namespace std::chrono_literals;

const char16_t kUser[] = u"ann.fill";
const char16_t kPassword[] = u"pw-Firefox-9";
const char16_t kStrong[] = u"{\"m_frc\":7,\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":1,"
                           u"\"m_nFieldsFilled_unused\":0}";

/** What one frame's page script was handed, call by call (method, then arguments). */
struct PageScript
{
    std::vector<std::u16string> calls;
    std::u16string answer; // alive until the next call

    bool Carries() const
    {
        for (const auto& call : calls)
            if (call.find(kUser) != std::u16string::npos || call.find(kPassword) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<std::u16string> Named(const std::u16string& method) const
    {
        std::vector<std::u16string> out;
        for (const auto& call : calls)
            if (call.compare(0, method.size() + 1, method + u"\n") == 0)
                out.push_back(call);
        return out;
    }
};
PageScript g_top, g_sub, g_foreign;

/** Plays a page with one login form: it has forms, fills whatever it is
 *  asked to with a strong match, and finds its submit control. */
bool Play(PageScript& page, int count, CJSVariant* args, CJSVariant* result)
{
    std::u16string call;
    for (int i = 0; i < count; ++i)
        call += (i ? u"\n" : u"") + std::u16string(args[i].GetType() == CJSVariant::enSTR ? args[i].GetCString()
                                                                                          : u"");
    page.calls.push_back(call);
    const std::u16string method = count > 0 ? std::u16string(args[0].GetCString()) : u"";
    if (method == u"HaveForms")
        page.answer = u"true";
    else if (method == u"FillDocument")
        page.answer = u"{\"m_frc\":7,\"m_nFieldsCounted_fillable\":2,\"m_nFieldsCounted_visible_fillable\":2,"
                      u"\"m_nFieldsCounted_text\":1,\"m_nFieldsCounted_textarea\":0,\"m_nFieldsCounted_passwords\":1,"
                      u"\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":1}";
    else if (method == u"FindSubmitButton")
        page.answer = u"{\"m_nSubmitButtonsFound\":1,\"m_enResult\":0}";
    else
        return false;
    result->m_type = CJSVariant::enSTR;
    result->m_str = page.answer.data();
    return true;
}
bool TopScript(int count, CJSVariant* args, CJSVariant* result)
{
    return Play(g_top, count, args, result);
}
bool SubScript(int count, CJSVariant* args, CJSVariant* result)
{
    return Play(g_sub, count, args, result);
}
bool ForeignScript(int count, CJSVariant* args, CJSVariant* result)
{
    return Play(g_foreign, count, args, result);
}

CJSVariant Text(const char16_t* text)
{
    CJSVariant r;
    r.m_type = CJSVariant::enSTR;
    r.m_str = const_cast<char16_t*>(text);
    return r;
}
CJSVariant Flag(bool on)
{
    CJSVariant r;
    r.m_type = CJSVariant::enBOOL;
    r.m_bool = on;
    return r;
}
CJSVariant Callback(JSCallbackFunc f)
{
    CJSVariant r;
    r.m_type = CJSVariant::enCALLBACK;
    r.m_ptr = reinterpret_cast<void*>(f);
    return r;
}

class FirefoxGoFillTest : public kvtest::SettingsHubTest
{
protected:
    void SetUp() override
    {
        platform::RunLoop::Current().SetClock(m_clock);
        kvtest::SettingsHubTest::SetUp();
        if (HasFatalFailure())
            return;
        g_top = g_sub = g_foreign = PageScript();
        ASSERT_TRUE(Call(u"Initialize", {CJSVariant()}));
        const CQvObjectName login(u"Site", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewPasscard(login, m_folder, u"https://login.example/", kUser, kPassword,
                                                 CStringW(), false, false, CStringW(), err))
            << Utf8(err);
        Refresh();
        g_Settings.SetCurrentName(login);
        g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
    }
    void TearDown() override
    {
        Call(u"Uninitialize", {});
        for (JSCallbackFunc f : {&TopScript, &SubScript, &ForeignScript})
            CJSCallback::Revoke(f);
        g_Settings.ClearGoFillGlobal();
        kvtest::SettingsHubTest::TearDown();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }
    bool Call(const char16_t* name, std::vector<CJSVariant> args)
    {
        args.insert(args.begin(), Text(name));
        CJSVariant result;
        const bool answer = qv(int(args.size()), args.data(), &result);
        qv(0, nullptr, &result);
        return answer;
    }
    void Tab(const char16_t* id, const char16_t* url, JSCallbackFunc script)
    {
        const std::u16string report = u"{\"browser_id\":\"" + std::u16string(id) + u"\",\"window_id\":\"w1\"}";
        ASSERT_TRUE(Call(u"AddBrowser", {Text(report.c_str()), Callback(script)}));
        ASSERT_TRUE(Call(u"AddFrame", {Text(id), Text(id), Flag(true), Text(url), Text(u"complete"), Callback(script)}));
    }
    void Frame(const char16_t* tab, const char16_t* id, const char16_t* url, JSCallbackFunc script)
    {
        ASSERT_TRUE(Call(u"AddFrame", {Text(tab), Text(id), Flag(false), Text(url), Text(u"complete"), Callback(script)}));
    }
    void Report(const char16_t* tab, const char16_t* frame, const char16_t* message, const char16_t* data)
    {
        Call(u"OnMessage", {Text(tab), Text(frame), Text(message), Text(data), CJSVariant()});
    }
    /** Lets the run loop's clock go on and runs what came due (the pages' updates). */
    void Pass(std::chrono::milliseconds time)
    {
        for (auto step = 0ms; step < time; step += 50ms) {
            m_clock.Advance(50ms);
            platform::RunLoop::Current().RunInMode(platform::kDefaultMode, m_clock.Now());
        }
    }
    static bool Pending()
    {
        signed char fill = 0, submit = 0, multi = 0;
        CStringW url;
        g_Settings.GetGoFillGlobal(fill, submit, multi, url);
        return fill != 0;
    }
    /** The login's tab was filled: a real fill carried the password to it, and no dry run did. */
    void ExpectLoginPageFilled()
    {
        std::vector<std::u16string> fills, dryRuns;
        for (const auto& call : g_top.Named(u"FillDocument")) {
            if (call.find(u"\"bActuallyFill\":true") != std::u16string::npos)
                fills.push_back(call);
            else if (call.find(u"m_pPasscard") != std::u16string::npos)
                dryRuns.push_back(call);
        }
        ASSERT_FALSE(fills.empty());
        EXPECT_NE(fills.back().find(kPassword), std::u16string::npos);
        EXPECT_FALSE(dryRuns.empty());
        for (const auto& dry : dryRuns)
            EXPECT_TRUE(dry.find(kPassword) == std::u16string::npos && dry.find(kUser) == std::u16string::npos)
                << Utf8(CStringW(dry.c_str()));
        EXPECT_FALSE(Pending());
    }

    platform::ManualClock m_clock;
};

TEST_F(FirefoxGoFillTest, AForeignTabGetsNoLoginWhateverItReports)
{
    Tab(u"2", u"https://other.test/signin", &ForeignScript);
    Report(u"2", u"2", u"GoFill1", kStrong); // never asked
    EXPECT_FALSE(g_foreign.Carries());
    Pass(1500ms);
    Report(u"2", u"2", u"GoFill0", u"{\"tree_size\":3}"); // its own address
    Report(u"2", u"2", u"GoFill1", kStrong);
    Report(u"2", u"2", u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}");
    EXPECT_FALSE(g_foreign.Carries());
    EXPECT_TRUE(Pending());

    Tab(u"1", u"https://login.example/signin", &TopScript);
    Pass(2000ms);
    ExpectLoginPageFilled();
    EXPECT_FALSE(g_foreign.Carries());
}

TEST_F(FirefoxGoFillTest, AForeignFrameInTheLoginsPageGetsNoLogin)
{
    Tab(u"1", u"https://login.example/signin", &TopScript);
    Frame(u"1", u"f1", u"https://other.test/frame", &SubScript);
    Report(u"1", u"f1", u"GoFill1", kStrong);
    Report(u"1", u"f1", u"GoFill0", u"{\"tree_size\":3}");
    Report(u"1", u"f1", u"GoFill1", kStrong);
    EXPECT_FALSE(g_sub.Carries());
    Pass(2000ms);
    ExpectLoginPageFilled();
    EXPECT_FALSE(g_sub.Carries());
}

} // namespace
