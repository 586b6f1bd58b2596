// Page-script calls through a browser object: answers, host kinds, the
// forms question, the submit-control search and click, and the submit
// messages.
#include "QvCallJS.h"

#include <gtest/gtest.h>

#include "BrowserController.h"
#include "FFSettings.h"
#include "QVMacDocument.h"
#include "QvProductUrls.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "QvTimer.h"
#include "support/AssertCapture.h"
#include "support/RecordingScript.h"

namespace {

using kvtest::AssertCapture;
using kvtest::RecordingScript;

// A tab of one connector kind whose script answers through a handler.
class QvCallJSTest : public ::testing::Test
{
protected:
    void Open(EnQvConnectorKind kind)
    {
        QvSetConnectorKind(kind);
        m_frame = new BrowserFrameObject;
        m_frame->initFrame(u"t", true, QvReportedText(u"https://a.example/"), QvReportedText(u"complete"), m_js);
        m_app = QVMacWebBrowserApp::getInstance(m_frame);
        m_wb = static_cast<QVMacWebBrowserApp*>(m_app);
        CQvComQIPtr<IDispatch> doc;
        m_wb->get_Document(&doc);
        m_doc = doc;
    }
    void TearDown() override { QvSetConnectorKind(QV_CONNECTOR_NONE); }
    void Answer(QvScriptValue v)
    {
        m_js->SetHandler([v](const CStringW&, const std::vector<QvScriptValue>&) { return v; });
    }

    CRefCountingPtr<RecordingScript> m_js{new RecordingScript};
    CRefCountingPtr<BrowserFrameObject> m_frame;
    CQvComQIPtr<QVMacWebBrowserApp> m_app;
    CQvComQIPtr<IWebBrowserApp> m_wb;
    CQvComQIPtr<IHTMLDocument2> m_doc;
};

TEST_F(QvCallJSTest, OnlyTextAnswersCountAndTimersAreBlockedDuringTheCall)
{
    Open(QV_CONNECTOR_FIREFOX);
    int blockedInside = -1, executingInside = -1;
    m_js->SetHandler([&](const CStringW&, const std::vector<QvScriptValue>&) {
        blockedInside = g_nBlockTimers.load();
        executingInside = g_nExecutingJS.load();
        return QvScriptValue::Text(u"pong");
    });
    CStringW answer;
    ASSERT_TRUE(QvCallJS(m_wb, u"Ping", u"arg", answer));
    EXPECT_EQ(answer, u"pong");
    EXPECT_EQ(blockedInside, 1);
    EXPECT_EQ(executingInside, 1);
    EXPECT_EQ(g_nBlockTimers.load(), 0);
    EXPECT_EQ(g_nExecutingJS.load(), 0);
    ASSERT_EQ(m_js->Calls().back().args.size(), 1u);

    Answer(QvScriptValue::Number(3));
    answer = u"kept";
    EXPECT_FALSE(QvCallJS(m_wb, u"Ping", answer));
    EXPECT_EQ(answer, u"kept");
    EXPECT_TRUE(m_js->Calls().back().args.empty());

    // A call from inside a call is reported and still made.
    AssertCapture asserts;
    m_js->SetHandler([&](const CStringW& method, const std::vector<QvScriptValue>&) {
        CStringW inner;
        if (method == u"Outer")
            QvCallJS(m_wb, u"Inner", inner);
        return QvScriptValue::Text(u"x");
    });
    EXPECT_TRUE(QvCallJS(m_wb, u"Outer", answer));
    EXPECT_TRUE(asserts.Mentions(u"g_nExecutingJS==0"));
    EXPECT_EQ(m_js->Calls().back().method, u"Inner");
    // Without a host the call is reported and fails.
    EXPECT_FALSE(QvCallJS(nullptr, u"Ping", answer));
    EXPECT_TRUE(asserts.Mentions(u"pJSHost"));
}

TEST_F(QvCallJSTest, HostKindsFollowTheConnector)
{
    struct Case
    {
        EnQvConnectorKind kind;
        bool answers[8]; // kinds 0..7
    };
    const Case cases[] = {
        {QV_CONNECTOR_FIREFOX, {true, true, false, false, false, false, false, false}},
        {QV_CONNECTOR_CHROME, {true, false, true, false, false, false, false, false}},
        {QV_CONNECTOR_SAFARI, {true, false, true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        Open(c.kind);
        AssertCapture asserts;
        for (int type = 0; type < 8; ++type) {
            CQvComQIPtr<IKelvanorJSHost> host;
            CQvComQIPtr<IKelvanorJSHostFirefox> firefox;
            EXPECT_EQ(QvIsJSBrowser(m_wb, type, std::addressof(host), std::addressof(firefox)), c.answers[type]) << c.kind << " " << type;
            EXPECT_TRUE(host);
            EXPECT_EQ(static_cast<bool>(firefox), c.kind == QV_CONNECTOR_FIREFOX);
        }
        EXPECT_EQ(asserts.Count(), 1); // kind 7 only
        EXPECT_FALSE(QvIsJSBrowser(nullptr, QV_JSB_ANY));
    }
}

TEST_F(QvCallJSTest, HaveFormsReadsTheScriptsAnswer)
{
    Open(QV_CONNECTOR_CHROME);
    struct Case
    {
        QvScriptValue answer;
        bool forms;
        int count;
    };
    const Case cases[] = {{QvScriptValue::Text(u"0"), false, -1},   {QvScriptValue::Text(u"abc"), false, -1},
                          {QvScriptValue::Text(u"false"), false, -1}, {QvScriptValue::Text(u"3"), true, 3},
                          {QvScriptValue::Text(u"true"), true, -1},   {QvScriptValue::Number(3), false, -1},
                          {QvScriptValue(), false, -1}};
    for (const Case& c : cases) {
        Answer(c.answer);
        int count = -1;
        EXPECT_EQ(QvHaveFormsJS(m_doc, count), c.forms);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(m_js->Calls().back().method, u"HaveForms");
    }
}

TEST_F(QvCallJSTest, AsyncCallsPassTheirArgumentAndTheFillerData)
{
    Open(QV_CONNECTOR_CHROME);
    QvCallAsyncJS(m_wb, u"GoFill0");
    QvCallAsyncJS(m_wb, u"Msg", u"{\"a\":1}");
    CPasscard login;
    login.m_sGotoURL = u"https://a.example/";
    QvCallAsyncJS(m_wb, u"FillForms", nullptr, &login, true, false, true, false, false);
    ASSERT_EQ(m_js->Calls().size(), 3u);
    EXPECT_TRUE(m_js->Calls()[0].args.empty());
    EXPECT_EQ(m_js->Calls()[1].args[0].text, u"{\"a\":1}");
    const CStringW data = m_js->Calls()[2].args[0].text;
    EXPECT_EQ(data.Find(u"{\"bActuallyFill\":true,\"m_nStopAfterMatchingFields\":false,\"bSubmit\":true,"
                        u"\"bFillInvisibleFields\":true,"),
              0);
    EXPECT_NE(data.Find(u"\"m_pPasscard\":{\"m_sGotoURL\":\"https:\\/\\/a.example\\/\""), -1);
    EXPECT_EQ(g_nBlockTimers.load(), 0);
    // Without a host nothing is called; the filler-data form reports it.
    AssertCapture asserts;
    QvCallAsyncJS(static_cast<IWebBrowserApp*>(nullptr), u"GoFill0");
    QvCallAsyncJS(static_cast<IWebBrowserApp*>(nullptr), u"FillForms", nullptr, &login, true, false, true, false,
                  false);
    EXPECT_EQ(asserts.Count(), 1);
    EXPECT_EQ(m_js->Calls().size(), 3u);
}

TEST_F(QvCallJSTest, SubmitControlRunsThroughTheScriptOnlyInFirefox)
{
    CSubmitFormInfo info;
    info.m_sTagName = u"BUTTON";
    CFilledFormList forms;
    QvBrowserWindow window;

    Open(QV_CONNECTOR_FIREFOX);
    Answer(QvScriptValue::Text(u"{\"m_nSubmitButtonsFound\":1,\"m_enResult\":0,\"m_enMatchLevel\":4}"));
    CQvClickButtonCoords coords;
    _QvFindSubmitButton(m_doc, m_wb, &window, info, forms, false, coords);
    EXPECT_EQ(m_js->Calls().back().method, u"FindSubmitButton");
    EXPECT_NE(m_js->Calls().back().args[0].text.Find(u"\"m_sTagName\":\"BUTTON\""), -1);
    EXPECT_EQ(coords.m_nSubmitButtonsFound, 1);
    EXPECT_EQ(coords.m_enResult, 0);
    EXPECT_EQ(coords.m_enMatchLevel, 4);
    EXPECT_EQ(coords.m_pWindow, &window);
    EXPECT_FALSE(coords.m_pElement);
    _QvClickSubmitButton(coords);
    EXPECT_EQ(m_js->Calls().back().method, u"ClickSubmitButton");
    EXPECT_TRUE(m_js->Calls().back().args.empty());

    // An answer that does not parse leaves the coordinates as they were.
    Answer(QvScriptValue::Text(u"not json"));
    CQvClickButtonCoords untouched;
    _QvFindSubmitButton(m_doc, m_wb, &window, info, forms, false, untouched);
    EXPECT_EQ(untouched.m_nSubmitButtonsFound, -1);
    EXPECT_FALSE(untouched.m_pWB);

    // Elsewhere the form filler searches; over documents without elements it finds nothing.
    Open(QV_CONNECTOR_CHROME);
    m_js->ClearCalls();
    CQvClickButtonCoords other;
    _QvFindSubmitButton(m_doc, m_wb, &window, info, forms, false, other);
    EXPECT_EQ(other.m_nSubmitButtonsFound, 0);
    EXPECT_EQ(other.m_enResult, CQvClickButtonCoords::resultNoButton);
    _QvClickSubmitButton(other);
    EXPECT_TRUE(m_js->Calls().empty());
}

TEST(QvSubmitMessages, EachCodeHasItsTextAndOthersFallBack)
{
    QvInitStringTable();
    const CStringW address = CStringW(u" ") + kQvSupportEmailAddress;
    EXPECT_EQ(QvGetSubmitErrMsg(1), u"Kelvanor cannot find Submit/Login button on this page, report it to" + address);
    EXPECT_EQ(QvGetSubmitErrMsg(2),
              u"Kelvanor did not fill any form fields on this page, so it will not submit unfilled form");
    EXPECT_EQ(QvGetSubmitErrMsg(3).Right(address.GetLength() + 14), u"report this to" + address);
    EXPECT_NE(QvGetSubmitErrMsg(3).Find(u"form to submit.\nIf you"), -1);
    for (int code : {0, 7}) {
        AssertCapture asserts;
        EXPECT_EQ(QvGetSubmitErrMsg(code), QvGetSubmitErrMsg(2));
        EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    }

    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope(&prompts, &clock);
    QvBrowserWindow window;
    QvShowSubmitErrMsg(2, &window);
    ASSERT_EQ(prompts.m_calls.size(), 1u);
    EXPECT_EQ(prompts.m_calls[0].kind, CQvScriptedPrompts::Call::kBox);
    EXPECT_EQ(prompts.m_calls[0].level, QVB_WARNING);
    EXPECT_EQ(prompts.m_calls[0].text, QvGetSubmitErrMsg(2));
}

} // namespace
