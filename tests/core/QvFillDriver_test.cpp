// The fill driver: the synchronous road over a recorded Firefox page script
// (test pass, warnings, fill pass, submit), the phases as the asynchronous
// script calls them, and the records it hands to the script.
#include "QvFillDriver.h"

#include <gtest/gtest.h>

#include "GoFillWorld_fixture.h"
#include "QvCallJS.h"
#include "qv-options.h"
#include "QvPageScriptJSON.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "support/Peer.h"
#include "zot-path.h"

namespace {

using namespace std::chrono_literals;
using kvtest::RecordingLater;

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

class FillDriverTest : public kvtest::GoFillWorldTest
{
protected:
    void SetUp() override
    {
        GoFillWorldTest::SetUp();
        QvSetConnectorKind(QV_CONNECTOR_FIREFOX);
        m_js->SetHandler([this](const CStringW& method, const std::vector<QvScriptValue>& args) {
            return Answer(m_frc, method, args.empty() ? CStringW() : args[0].text);
        });
    }

    QvScriptValue Answer(int frc, const CStringW& method, const CStringW& arg)
    {
        if (method == u"HaveForms")
            return QvScriptValue::Text(u"true");
        if (method == u"HaveSelection")
            return QvScriptValue::Text(u"false");
        if (method == u"FindSubmitButton")
            return QvScriptValue::Text(u"{\"m_nSubmitButtonsFound\":1,\"m_enResult\":0,\"m_enMatchLevel\":3}");
        if (method != u"FillDocument")
            return QvScriptValue();
        const bool actual = arg.Find(u"\"bActuallyFill\":true") != -1;
        m_fills.push_back(actual ? "fill" : "test");
        CStringW report;
        report.Format(u"{\"m_frc\":%d,\"m_nFieldsCounted_fillable\":2,\"m_nFieldsFilled_name\":2,"
                      u"\"m_nFieldsFilled_namenotvalue\":%d}",
                      frc, m_nNameNotValue);
        return QvScriptValue::Text(report);
    }

    void SetOptions(std::initializer_list<std::pair<const char*, int>> values)
    {
        CQvDataOptions options;
        for (const auto& [key, value] : values)
            options.SetValue("[OPTIONS]", key, value);
        CStringW err;
        ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
        Refresh();
    }
    CQvComQIPtr<IWebBrowserApp> WB()
    {
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(m_tab);
        return CQvComQIPtr<IWebBrowserApp>(app);
    }
    void Fill(const CQvObjectName& item, bool submit, bool withoutAsking = false)
    {
        m_fills.clear();
        Sent();
        QvFillFormsInWindow(WB(), item, false, true, false, nullptr, false, CStringW(), withoutAsking, submit, true,
                            nullptr, -1);
    }
    bool Clicked()
    {
        const std::vector<std::string> sent = Sent();
        return std::find(sent.begin(), sent.end(), "ClickSubmitButton") != sent.end();
    }
    /** The texts of the boxes shown so far. */
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (const auto& call : m_prompts.m_calls)
            if (call.kind == CQvScriptedPrompts::Call::kBox)
                out.push_back(Utf8(call.box.text.Left(40)));
        return out;
    }

    int m_frc = 7;
    int m_nNameNotValue = 2;
    std::vector<std::string> m_fills;
};

TEST_F(FillDriverTest, ALoginIsTestFilledFilledAndSubmitted)
{
    CPasscard plain = Login(u"https://login.example/");
    CPasscard tip = plain;
    tip.AddSpecialField(u"LoginTip$", u"use the card", QvFieldText, 0);
    CPasscard any = plain;
    any.AddField(u"pin", u"$AnyValueHere$", QvFieldText, 0);
    const CQvObjectName site = Write(u"site", plain), withTip = Write(u"tip", tip), withAny = Write(u"any", any);
    Refresh();
    OpenTab(u"https://login.example/signin");
    TopFrame()->m_NavigateUpdateTimer.Stop();

    struct Case
    {
        const char* what;
        CQvObjectName item;
        bool submit, withoutAsking;
        int frc;
        std::vector<std::string> fills;
        bool clicked, tip;
    };
    const Case cases[] = {
        {"filled and submitted", site, true, false, 7, {"test", "fill"}, true, false},
        {"no submit asked", site, false, false, 7, {"test", "fill"}, false, false},
        {"a login tip is shown, never submitted", withTip, true, false, 7, {"test", "fill"}, false, true},
        {"$AnyValueHere$ is filled, not submitted", withAny, true, false, 7, {"test", "fill"}, false, false},
        {"an automatic fill that never reaches 7 fills nothing", site, true, true, 5, {"test"}, false, false},
        {"a partial fill on request is filled", site, false, false, 5, {"test", "fill"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_frc = c.frc;
        m_later.m_log.clear();
        Fill(c.item, c.submit, c.withoutAsking);
        EXPECT_EQ(m_fills, c.fills);
        EXPECT_EQ(Clicked(), c.clicked);
        EXPECT_EQ(!m_later.Lines("tip").empty(), c.tip);
        EXPECT_TRUE(Boxes().empty());
    }
    // The item's use is logged and any go-fill request is over.
    g_Settings.SetGoFillGlobal(1, 1, 0, u"https://login.example/");
    Fill(site, false);
    EXPECT_FALSE(GoFillRequest().fill);
}

TEST_F(FillDriverTest, AForeignDomainAsksFirstAndOnlyYesFills)
{
    const CQvObjectName site = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    OpenTab(u"https://other.example/");
    TopFrame()->m_NavigateUpdateTimer.Stop();

    struct Case
    {
        const char* what;
        int press; // button index, or kQvBoxDismissed
        int nameNotValue;
        std::vector<std::string> fills;
        size_t boxes;
    };
    const Case cases[] = {
        {"Yes fills", 0, 2, {"test", "fill"}, 1},
        {"No leaves the frame", 1, 2, {"test"}, 1},
        {"a dismissed box leaves the frame", kQvBoxDismissed, 2, {"test"}, 1},
        {"nothing of the login would land there: no question", 0, 0, {"test"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompts.m_calls.clear();
        m_prompts.QueueBoxPress(c.press);
        m_nNameNotValue = c.nameNotValue;
        Fill(site, true);
        EXPECT_EQ(m_fills, c.fills);
        ASSERT_EQ(Boxes().size(), c.boxes);
        if (c.boxes) {
            const CQvBox& box = m_prompts.m_calls.back().box;
            EXPECT_EQ(Utf8(box.text), "The site domain does not match with Match URL of the passcard.\n\n"
                                      "Match URL: login.example\nSite URL: other.example\n\n"
                                      "Do you still want QV to fill the form?");
            EXPECT_EQ(box.buttonCount, 2);
        }
        m_prompts.m_calls.clear();
    }
}

TEST_F(FillDriverTest, PhaseOneTellsAForeignFrameFromAForeignSite)
{
    struct Case
    {
        const char* what;
        bool checkDomain;
        const char16_t *main, *frame;
        int result;
        bool notInLogin, phishing;
    };
    const Case cases[] = {
        {"own site", true, u"https://login.example/", u"https://login.example/f", 0, false, false},
        {"foreign site", true, u"https://other.example/", u"https://other.example/", 2, true, false},
        {"foreign frame in the login's site", false, u"https://login.example/", u"https://evil.example/", 2, false,
         true},
        {"unchecked foreign site", false, u"https://other.example/", u"https://other.example/", 0, false, false},
        {"not a web frame", false, u"https://login.example/", u"about:blank", 0, false, false},
    };
    CPasscard login = Login(u"https://Login.example/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetOptions({{"FillingFromPasscardChecksDomain", c.checkDomain ? 1 : 0}});
        QvFormFillSubmitArgs args;
        args.m_pPasscard = &login;
        args.m_TestPhase1.m_sMainFrameURL = c.main;
        args.m_TestPhase1.m_sCurrentFrameURL = c.frame;
        args.m_TestPhase1.m_sMatchURL = login.m_sMatchURL;
        QvFillFormsInWindow_Phase1_CheckURLs(&args);
        EXPECT_EQ(args.m_enResult, c.result);
        EXPECT_EQ(args.m_TestPhase1.m_bFillingIntoDomainNotInPasscard, c.notInLogin);
        EXPECT_EQ(args.m_TestPhase1.m_bPhishing, c.phishing);
        EXPECT_EQ(args.m_TestPhase1.m_sMatchURL, u"https://login.example/");
    }
    QvFormFillSubmitArgs identity;
    QvFillFormsInWindow_Phase1_CheckURLs(&identity);
    EXPECT_EQ(identity.m_enResult, 1);
}

TEST_F(FillDriverTest, PhaseTwoWarningsHaveTheirTextsAndButtons)
{
    struct Case
    {
        const char* what;
        bool phishing;
        int press;
        int result;
        const char* text;
        int buttons;
    };
    const Case cases[] = {
        {"phishing, Yes", true, 0, 0,
         "Phishing warning: the domain of the frame does not match with Match URL of the passcard.\n\n"
         "Match URL: login.example\nFrame URL: evil.example\nMain URL:  login.example\n\n"
         "Do you still want QV to fill the form?",
         2},
        {"phishing, dismissed", true, kQvBoxDismissed, 1, nullptr, 2},
        {"domain, No", false, 1, 1, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompts.m_calls.clear();
        m_prompts.QueueBoxPress(c.press);
        QvFormFillSubmitArgs args;
        args.m_enResult = 2;
        args.m_TestPhase2.m_nFieldsFilled_namenotvalue = 1;
        args.m_TestPhase1.m_bFillingIntoDomainNotInPasscard = !c.phishing;
        args.m_TestPhase1.m_bPhishing = c.phishing;
        args.m_TestPhase1.m_sMatchURL = u"https://www.login.example/";
        args.m_TestPhase1.m_sMainFrameURL = u"https://login.example/";
        args.m_TestPhase1.m_sCurrentFrameURL = u"https://evil.example/";
        QvFillFormsInWindow_Phase2_CheckFillingAndShowWarning(&args);
        EXPECT_EQ(args.m_enResult, c.result);
        ASSERT_EQ(m_prompts.m_calls.size(), 1u);
        EXPECT_EQ(m_prompts.m_calls[0].level, 3);
        EXPECT_EQ(m_prompts.m_calls[0].box.buttonCount, c.buttons);
        if (c.text) {
            EXPECT_EQ(Utf8(m_prompts.m_calls[0].box.text), c.text);
        }
    }
    // Results 0 and 1 ask nothing.
    for (int start : {0, 1}) {
        m_prompts.m_calls.clear();
        QvFormFillSubmitArgs args;
        args.m_enResult = start;
        args.m_TestPhase2.m_nFieldsFilled_namenotvalue = 3;
        QvFillFormsInWindow_Phase2_CheckFillingAndShowWarning(&args);
        EXPECT_EQ(args.m_enResult, start);
        EXPECT_TRUE(m_prompts.m_calls.empty());
    }
}

TEST_F(FillDriverTest, PhaseThreeWarnsOfSensitiveAndDuplicateIdentityFields)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char16_t*, int>> filled;
        bool withoutAsking;
        int buttonsFound;
        std::vector<int> presses;
        int result;
        std::vector<std::string> boxes; // first lines of the boxes
    };
    const char* sensitive = "Kelvanor has found sensitive Fields. Ple";
    const char* duplicate = "Kelvanor has found fields that appear mo";
    const Case cases[] = {
        {"nothing special", {{u"First Name", 1}, {u"Email", 1}}, false, -1, {}, 0, {}},
        {"Email and Password twice raise nothing",
         {{u"Email", 2}, {u"Password", 2}, {u"State Or Province", 3}, {u"Password Answer", 2}},
         false,
         -1,
         {},
         0,
         {}},
        {"a card number, OK", {{u"Card Number:x", 1}}, false, -1, {0}, 0, {sensitive}},
        {"a card number, Cancel", {{u"Card Number:x", 1}}, false, -1, {1}, 1, {sensitive}},
        {"a card number, dismissed", {{u"Card Number", 1}}, false, -1, {kQvBoxDismissed}, 1, {sensitive}},
        {"two duplicates are tolerated", {{u"Phone", 2}, {u"City", 2}}, false, -1, {}, 0, {}},
        {"three duplicates, OK", {{u"Phone", 2}, {u"City", 2}, {u"Company:a", 2}}, false, -1, {0}, 0, {duplicate}},
        {"three duplicates, Cancel", {{u"Phone", 2}, {u"City", 2}, {u"Zip", 3}}, false, -1, {1}, 1, {duplicate}},
        {"three duplicates, automatic", {{u"Phone", 2}, {u"City", 2}, {u"Zip", 3}}, true, -1, {}, 0, {}},
        {"three duplicates, one submit control", {{u"Phone", 2}, {u"City", 2}, {u"Zip", 3}}, false, 1, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompts.m_calls.clear();
        for (int press : c.presses)
            m_prompts.QueueBoxPress(press);
        QvFormFillSubmitArgs args;
        args.m_bFromIdentity = true;
        args.m_max_frc = 7;
        args.m_bAutoFillWithoutAsking = c.withoutAsking;
        args.m_Coords.m_nSubmitButtonsFound = c.buttonsFound;
        for (const auto& [name, count] : c.filled)
            args.m_FieldsFilled[name] = count;
        QvFillFormsInWindow_Phase3_OverallTestAndWarnings(&args);
        EXPECT_EQ(args.m_enResult, c.result);
        EXPECT_EQ(Boxes(), c.boxes);
    }
    // The sensitive list names each field once, after "\n- ".
    m_prompts.m_calls.clear();
    m_prompts.QueueBoxPress(0);
    QvFormFillSubmitArgs args;
    args.m_bFromIdentity = true;
    args.m_max_frc = 7;
    args.m_FieldsFilled[u"Card Number:1"] = 1;
    args.m_FieldsFilled[u"Card Number:2"] = 1;
    args.m_FieldsFilled[u"Bank Account Number"] = 1;
    QvFillFormsInWindow_Phase3_OverallTestAndWarnings(&args);
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(Utf8(m_prompts.m_calls[0].box.text),
              "Kelvanor has found sensitive Fields. Please confirm that you allow these Fields to be filled:"
              "\n- Bank Account Number\n- Card Number");
    EXPECT_EQ(Utf8(m_prompts.m_calls[0].box.title), "Sensitive Fields Filled - Kelvanor");
    // A login, or a fill through the program interface, is never asked about.
    for (bool sdk : {false, true}) {
        QvFormFillSubmitArgs other;
        other.m_bFromIdentity = sdk;
        other.m_bSDK = sdk;
        other.m_max_frc = 7;
        other.m_FieldsFilled[u"Card Number"] = 1;
        m_prompts.m_calls.clear();
        QvFillFormsInWindow_Phase3_OverallTestAndWarnings(&other);
        EXPECT_EQ(other.m_enResult, 0);
        EXPECT_TRUE(m_prompts.m_calls.empty());
    }
}

// The form filler's own fill, as documents with elements get it.
class RecordingFiller : public IQvFormFillerService
{
public:
    void FindSubmitButton(IHTMLDocument2*, IWebBrowserApp*, QvBrowserWindow*, const CSubmitFormInfo&,
                          const CFilledFormList&, bool, CQvClickButtonCoords&) override
    {
    }
    void ClickSubmitButton(CQvClickButtonCoords&) override {}
    void FillDocument(CFormFillerData& filler, IHTMLDocument2*, bool actuallyFill, bool, bool) override
    {
        m_fills.push_back(actuallyFill ? "fill" : "test");
        filler.m_frc = 7;
    }
    int CanFillAllIn(const CPasscard&, const CPasscard&, int&, int&, int&, int&, int&) override { return 0; }

    std::vector<std::string> m_fills;
};

TEST_F(FillDriverTest, ADocumentWithElementsIsFilledByTheFormFiller)
{
    RecordingFiller filler;
    IQvFormFillerService* before = QvSetFormFillerService(&filler);
    for (kvtest::PageScriptHost host : {kvtest::PageScriptHost::kNone, kvtest::PageScriptHost::kSynchronous}) {
        filler.m_fills.clear();
        kvtest::InMemoryPage page;
        ASSERT_EQ(page.AddFrame(u"https://login.example/", "<html><body><form><input name='u'/></form></body></html>"),
                  0);
        page.SetPageScript(m_js, host);
        CPasscard login = Login(u"https://login.example/");
        CFormFillerData data;
        data.m_pPasscard = &login;
        m_js->ClearCalls();
        EXPECT_TRUE(QvFillDocument(data, page.Document(), true, true, false));
        EXPECT_EQ(filler.m_fills, std::vector<std::string>{"fill"});
        EXPECT_EQ(data.m_frc, 7);
        EXPECT_TRUE(m_js->Calls().empty());
    }
    QvSetFormFillerService(before);
}

TEST_F(FillDriverTest, ASecondFilledFrameWithAKeptControlIsAnAmbiguousSubmit)
{
    const CQvObjectName site = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    OpenTab(u"https://login.example/");
    CFrameData* top = TopFrame();
    top->m_NavigateUpdateTimer.Stop();
    CQvComQIPtr<IHTMLDocument2> document;
    ASSERT_TRUE(top->IsFrameGoodForFormFilling(document, true));
    // A control kept from an earlier frame; without a stored position, click
    // text or image the frame gives the submit result 3 and its message
    // instead of a click. With a stored position the frame is searched again.
    for (bool position : {false, true}) {
        SCOPED_TRACE(position ? "stored position" : "no stored position");
        m_prompts.m_calls.clear();
        CPasscard login = Login(u"https://login.example/");
        if (position) {
            CSubmitFormInfo info;
            info.m_nPos1 = 10;
            login.SetButtonToClick(info);
        }
        QvFormFillSubmitArgs args;
        args.m_pPasscard = &login;
        args.m_bSubmit = true;
        args.m_bSubmitDone = true;
        args.m_Coords.m_nSubmitButtonsFound = 1;
        args.m_Coords.m_enMatchLevel = 1;
        IDispatch* form = static_cast<IHTMLDocument2*>(document);
        args.m_Coords.m_pForm = form;
        CRefCountingPtr<CFrameSet> set = FrameSet();
        args.m_pFrameSet = set;
        QvSelectionInfo selection;
        Sent();
        QvDoFillFormsInFrame(*top, selection, &args);
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "FindSubmitButton"), position ? 1 : 0);
        EXPECT_EQ(args.m_Coords.m_enResult, position ? 0 : 3);
        EXPECT_EQ(top->m_nFillValue, 7);
        QvFillFormsInWindow_Phase4_Submit(&args);
        EXPECT_EQ(Clicked(), position);
        ASSERT_EQ(m_prompts.m_calls.size(), position ? 0u : 1u);
        if (!position) {
            EXPECT_EQ(m_prompts.m_calls[0].box.text, QvGetSubmitErrMsg(3));
        }
    }
}

TEST_F(FillDriverTest, TheAsynchronousRoadSendsTheRecordAndEachPhaseRebuildsIt)
{
    QvSetConnectorKind(QV_CONNECTOR_CHROME);
    const CQvObjectName site = Write(u"site", Login(u"https://login.example/"));
    Refresh();
    OpenTab(u"https://login.example/");
    TopFrame()->m_NavigateUpdateTimer.Stop();
    Fill(site, true);
    ASSERT_EQ(Sent(), std::vector<std::string>{"FillFormsInWindow"});
    const CStringW record = LastArgument(u"FillFormsInWindow");
    // One python run reads the record and fills in what the script found:
    // the addresses and the test fill's count.
    std::string out;
    ASSERT_EQ(kvtest::RunPython(R"(
import json, sys
d = json.loads(sys.stdin.read())
print(d['m_bSubmit'], d['m_bFromIdentity'], d['m_IdentityOrPasscardName']['m_sName'], d['m_pPasscard']['m_sMatchURL'])
d['m_TestPhase1'].update(m_sMainFrameURL='https://login.example/', m_sCurrentFrameURL='https://login.example/',
                         m_sMatchURL='https://login.example/')
d['m_TestPhase2']['m_nFieldsFilled_namenotvalue'] = 2
d['m_max_frc'] = 7
print(json.dumps(d), end='')
)",
                                Utf8(record), out),
              0);
    const size_t firstLine = out.find('\n');
    ASSERT_NE(firstLine, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, firstLine + 1), "1 False site https://login.example/\n");

    // The script calls each phase back; each answer is the rebuilt record,
    // read by one python run after the last phase.
    const char* phases[] = {"Phase1_CheckURLs", "Phase2_CheckFillingAndShowWarning", "Phase3_OverallTestAndWarnings",
                            "Phase4_Submit"};
    CStringW args = QvUtf8ToUnicode(out.substr(firstLine + 1).c_str());
    std::string answers;
    for (const char* phase : phases) {
        SCOPED_TRACE(phase);
        Message(u"FillFormsInWindow_CallDll",
                u"{\"phase\":\"" + CStringW(QvUtf8ToUnicode(phase)) + u"\",\"args\":" + args + u"}");
        Advance(1ms);
        ASSERT_EQ(Sent(), std::vector<std::string>{"FillFormsInWindow_CallDll"});
        args = LastArgument(u"FillFormsInWindow_CallDll");
        answers += Utf8(args) + '\0';
    }
    ASSERT_EQ(kvtest::RunPython("import json, sys\n"
                                "for a in sys.stdin.read().split('\\0')[:-1]:\n"
                                "    print(json.loads(a)['m_enResult'])\n",
                                answers, out),
              0);
    EXPECT_EQ(out, "0\n0\n0\n0\n");
}

} // namespace
