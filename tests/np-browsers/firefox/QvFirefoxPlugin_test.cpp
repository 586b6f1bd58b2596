// The exported dispatcher in process, on a data folder and hub of the
// test's own: what reaches the registry, the hub's hold, and the reports of
// calls the dispatcher refuses.

#include "QvFirefoxPlugin.h"

#include <gtest/gtest.h>

#include <vector>

#include "QVBrowserConnection.h"
#include "QVFirefoxEmbed.h"
#include "QVNotification.h"
#include "support/AssertCapture.h"
#include "support/SettingsHub.h"
#include "zot-utf.h"

namespace {

CJSVariant TextRecord(const char16_t* text)
{
    CJSVariant r;
    r.m_type = CJSVariant::enSTR;
    r.m_str = const_cast<char16_t*>(text);
    return r;
}

bool SilentAddon(int, CJSVariant*, CJSVariant*)
{
    return false;
}

CJSVariant CallbackRecord()
{
    CJSVariant r;
    r.m_type = CJSVariant::enCALLBACK;
    r.m_ptr = reinterpret_cast<void*>(&SilentAddon);
    return r;
}

class FirefoxDispatcherTest : public kvtest::SettingsHubTest
{
protected:
    void TearDown() override
    {
        releaseQvFirefoxEmbed();
        CJSCallback::Revoke(&SilentAddon);
        kvtest::SettingsHubTest::TearDown();
    }
    bool Call(const char16_t* name, std::vector<CJSVariant> args, CJSVariant* result = nullptr)
    {
        args.insert(args.begin(), TextRecord(name));
        return qv(int(args.size()), args.data(), result);
    }
};

TEST_F(FirefoxDispatcherTest, InitializeMakesTheEmbedOnceAndReleasesTheWindowHold)
{
    m_hub->LockPostScheduled(kQVLockUntilWindowCreated);
    ASSERT_TRUE(Call(u"Initialize", {CJSVariant()}));
    QVFirefoxEmbed* embed = getQvFirefoxEmbed();
    ASSERT_NE(embed, nullptr);
    EXPECT_FALSE(m_hub->IsLocked());
    EXPECT_EQ(QvGetConnectorKind(), QV_CONNECTOR_FIREFOX);
    EXPECT_TRUE(Call(u"Initialize", {CJSVariant()}));
    EXPECT_EQ(getQvFirefoxEmbed(), embed);
    EXPECT_TRUE(Call(u"Uninitialize", {}));
    EXPECT_EQ(getQvFirefoxEmbed(), nullptr);
}

TEST_F(FirefoxDispatcherTest, InitializeConnectsTheToolbarsAndBarsOnlyWhereTheProgramHasNone)
{
    ASSERT_EQ(QVBrowserConnection::toolbarDirectory(), nullptr);
    ASSERT_FALSE(QVBrowserConnection::isConnector());
    ASSERT_TRUE(Call(u"Initialize", {CJSVariant()}));
    EXPECT_NE(QVBrowserConnection::toolbarDirectory(), nullptr);
    EXPECT_TRUE(QVBrowserConnection::isConnector());
    ASSERT_TRUE(Call(u"Uninitialize", {}));
    EXPECT_EQ(QVBrowserConnection::toolbarDirectory(), nullptr);
    EXPECT_FALSE(QVBrowserConnection::isConnector());

    // A program that connected its own window side keeps it.
    QVBrowserConnection::installConnectorWindowSide();
    ASSERT_TRUE(Call(u"Initialize", {CJSVariant()}));
    ASSERT_TRUE(Call(u"Uninitialize", {}));
    EXPECT_TRUE(QVBrowserConnection::isConnector());
    QVBrowserConnection::uninstallConnectorWindowSide();
}

TEST_F(FirefoxDispatcherTest, CompletePageReleasesTheWindowHoldEvenBeforeTheRegistryKnowsIt)
{
    ASSERT_TRUE(Call(u"Initialize", {CJSVariant()}));
    m_hub->LockPostScheduled(kQVLockUntilWindowCreated);
    Call(u"UpdateFrame", {TextRecord(u"1"), TextRecord(u"1"), TextRecord(u"https://example.com/"), TextRecord(u"loading")});
    EXPECT_TRUE(m_hub->IsLocked());
    // No browser "1" is registered: the update fails, the hold goes all the same.
    EXPECT_FALSE(Call(u"UpdateFrame", {TextRecord(u"1"), TextRecord(u"1"), TextRecord(u"https://example.com/"), TextRecord(u"complete")}));
    EXPECT_FALSE(m_hub->IsLocked());
}

TEST_F(FirefoxDispatcherTest, AddBrowserRegistersTheTabInItsWindow)
{
    ASSERT_TRUE(Call(u"Initialize", {CJSVariant()}));
    EXPECT_TRUE(Call(u"AddBrowser", {TextRecord(u"{\"browser_id\":\"7\",\"window_id\":\"w1\"}"), CallbackRecord()}));
    BrowserFrameObject* browser = getQvFirefoxEmbed()->browserWithId(u"7");
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->windowName(), CStringW(u"w1"));
    ASSERT_TRUE(browser->jsObject());

    for (const char16_t* text : {u"{\"browser_id\":8,\"window_id\":\"w1\"}", u"{\"browser_id\":\"8\",\"window_id\":true}",
                                 u"{\"window_id\":\"w1\"}", u"[\"8\",\"w1\"]", u"{\"browser_id\":\"8\""}) {
        EXPECT_FALSE(Call(u"AddBrowser", {TextRecord(text), CallbackRecord()}));
    }
    EXPECT_EQ(getQvFirefoxEmbed()->browsers().size(), 1u);
}

TEST_F(FirefoxDispatcherTest, ReportsACountThatDoesNotFitAndRunsTheCallAnyway)
{
    ASSERT_TRUE(Call(u"Initialize", {CJSVariant()}));
    struct Case
    {
        const char16_t* name;
        std::vector<CJSVariant> args;
        bool withResult;
        const char16_t* report; // nullptr: none
        bool answer;
    };
    const Case cases[] = {
        // The callback record is missing: the tab is registered all the same.
        {u"AddBrowser", {TextRecord(u"{\"browser_id\":\"7\",\"window_id\":\"w1\"}")}, true, u"nArgs==3", true},
        {u"Hi", {}, true, u"nArgs>=2", false},
        {u"Hi", {CallbackRecord()}, true, nullptr, false}, // two records are enough to ask, not to shake hands
        {u"RemoveFrame", {TextRecord(u"7"), TextRecord(u"7"), CJSVariant(), CJSVariant()}, true, u"nArgs==4", false},
        {u"RemoveBrowser", {}, true, u"nArgs==2", false}, // the id the add-on did not pass reads as nothing
        {u"IsDebug", {CJSVariant()}, true, u"nArgs==1", true},
        {u"hi", {}, true, u"FALSE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(c.name).GetString());
        kvtest::AssertCapture reports;
        CJSVariant result;
        EXPECT_EQ(Call(c.name, c.args, c.withResult ? &result : nullptr), c.answer);
        if (c.report != nullptr)
            EXPECT_EQ(reports.Count(c.report), 1);
        else
            EXPECT_EQ(reports.Count(u"nArgs>=2"), 0);
        if (c.report != nullptr && std::u16string_view(c.report) == u"FALSE")
            EXPECT_TRUE(result.IsUndefined()) << "an unknown name leaves the result record undefined";
        else
            EXPECT_EQ(result.GetBool(), c.answer) << "the answer is left in the result record";
    }
    EXPECT_NE(getQvFirefoxEmbed()->browserWithId(u"7"), nullptr);

    // Without a result record the value has nowhere to go: reported, and false.
    CJSVariant stored;
    EXPECT_TRUE(Call(u"GetProp", {CJSVariant(), TextRecord(u"filler-rules")}, &stored));
    kvtest::AssertCapture missing;
    EXPECT_FALSE(Call(u"GetProp", {CJSVariant(), TextRecord(u"filler-rules")}));
    EXPECT_EQ(missing.Count(u"nArgs==3 && pResult"), 1);
    stored.Free();
}

TEST_F(FirefoxDispatcherTest, ReportsMisuseOfTheRecords)
{
    kvtest::AssertCapture reports;
    EXPECT_TRUE(Call(u"ShowOptions", {}));
    EXPECT_TRUE(Call(u"Trace", {TextRecord(u"text")}));
    EXPECT_EQ(reports.Count(u"FALSE"), 1);
    EXPECT_EQ(reports.Count(u"pResult"), 1);
    CJSVariant number;
    number.m_type = CJSVariant::enINT;
    number.m_int = 1;
    EXPECT_FALSE(qv(1, &number, nullptr));
    EXPECT_EQ(reports.Count(u"paArgs[0].GetType()==CJSVariant::enSTR"), 1);
    EXPECT_FALSE(qv(2, nullptr, nullptr));
    EXPECT_EQ(reports.Count(u"paArgs && nArgs>=1"), 1);
}

} // namespace
