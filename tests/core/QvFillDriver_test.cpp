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
#include "support/RecordingScript.h"
#include "support/InMemoryPage.h"
#include "support/Peer.h"
#include "zot-path.h"

namespace {

using namespace std::chrono_literals;
using kvtest::AssertCapture;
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

/** The asynchronous road: the tab's script gets names only, drives the
 *  phases, and the values go to the frames the checks approved. */
class InPlaceFillTest : public FillDriverTest
{
protected:
    void SetUp() override
    {
        FillDriverTest::SetUp();
        QvSetConnectorKind(QV_CONNECTOR_CHROME);
        m_site = Write(u"site", Login(u"https://login.example/"));
        Refresh();
    }
    void AddFrame(const char16_t* id, const char16_t* url, const CRefCountingPtr<kvtest::RecordingScript>& script)
    {
        ASSERT_TRUE(m_controller.addFrame(u"b1", id, false, CStringW(url), CStringW(u"complete"), script));
    }
    /** Fills in place and returns the names-only record the top frame got. */
    CStringW Start(bool submit = true)
    {
        Fill(m_site, submit);
        EXPECT_EQ(Sent(), std::vector<std::string>{"FillFormsInWindow"});
        return LastArgument(u"FillFormsInWindow");
    }
    /** A phase call of the page script of a frame of "b1"; the answer, or empty when none came. */
    CStringW Phase(const char16_t* frame, const char* phase, const CStringW& args)
    {
        const CStringW n(u"FillFormsInWindow_CallDll");
        const CStringW d = u"{\"phase\":\"" + CStringW(QvUtf8ToUnicode(phase)) + u"\",\"args\":" + args + u"}";
        Sent();
        m_controller.onMessage(u"b1", frame, &n, &d);
        Advance(1ms);
        for (const auto& call : m_js->Calls())
            if (call.method == u"FillFormsInWindow_CallDll" && !call.args.empty())
                return call.args[0].text;
        return {};
    }
    /** The arguments of every "FillFormsInFrame" the script got since it was last cleared. */
    static std::vector<CStringW> Fills(const kvtest::RecordingScript& script)
    {
        std::vector<CStringW> out;
        for (const auto& call : script.Calls())
            if (call.method == u"FillFormsInFrame" && !call.args.empty())
                out.push_back(call.args[0].text);
        return out;
    }
    static bool Carries(const CStringW& text) { return text.Find(u"alice") != -1 || text.Find(u"secret") != -1; }
    /** A record as a script that lies would send it: the addresses and the phase result its own. */
    static CStringW Lying(CStringW record, const char16_t* address)
    {
        for (const char16_t* key : {u"m_sMainFrameURL", u"m_sCurrentFrameURL", u"m_sMatchURL"})
            record.Replace(CStringW(u"\"") + key + u"\":\"\"", CStringW(u"\"") + key + u"\":\"" + address + u"\"");
        record.Replace(u"\"m_enResult\":1", u"\"m_enResult\":0");
        record.Replace(u"\"m_enResult\":2", u"\"m_enResult\":0");
        return record;
    }
    static CStringW WithCount(CStringW record)
    {
        record.Replace(u"\"m_nFieldsFilled_namenotvalue\":0", u"\"m_nFieldsFilled_namenotvalue\":2");
        record.Replace(u"\"m_max_frc\":2", u"\"m_max_frc\":7");
        return record;
    }

    CQvObjectName m_site{CStringW(), 0, QV_OBJ_MODE_DEF};
    CRefCountingPtr<kvtest::RecordingScript> m_foreign{new kvtest::RecordingScript};
    CRefCountingPtr<kvtest::RecordingScript> m_same{new kvtest::RecordingScript};
};

TEST_F(InPlaceFillTest, TheValuesGoOnlyToTheFramesOfTheLoginsSiteAfterTheChecks)
{
    OpenTab(u"https://login.example/signin");
    AddFrame(u"f1", u"https://other.test/frame", m_foreign);
    AddFrame(u"f2", u"https://www.login.example/inner", m_same);
    TopFrame()->m_NavigateUpdateTimer.Stop();
    Advance(1000ms);
    Sent();
    m_foreign->ClearCalls();
    m_same->ClearCalls();

    const CStringW record = Start();
    EXPECT_FALSE(Carries(record)) << Utf8(record);
    for (const char16_t* kept : {u"\"m_sName\":\"user\"", u"\"m_sName\":\"pass\"", u"\"m_nGeneration\":",
                                 u"\"m_bSubmit\":1", u"\"m_sMatchURL\":\"https:\\/\\/login.example\\/\""})
        EXPECT_NE(record.Find(kept), -1) << Utf8(kept);
    EXPECT_TRUE(m_foreign->Calls().empty());
    EXPECT_TRUE(m_same->Calls().empty());

    // The script names a frame of another site: phase 1 checks the top
    // frame's address as the connector registered it.
    CStringW answer = Phase(u"b1", "Phase1_CheckURLs", Lying(record, u"https://other.test/frame"));
    EXPECT_NE(answer.Find(u"\"m_sCurrentFrameURL\":\"https:\\/\\/login.example\\/signin\""), -1) << Utf8(answer);
    EXPECT_NE(answer.Find(u"\"m_enResult\":0"), -1);
    EXPECT_FALSE(Carries(answer));
    answer = Phase(u"b1", "Phase2_CheckFillingAndShowWarning", WithCount(answer));
    EXPECT_NE(answer.Find(u"\"m_enResult\":0"), -1);
    EXPECT_TRUE(Fills(*m_js).empty()) << "values before phase 3";
    answer = Phase(u"b1", "Phase3_OverallTestAndWarnings", answer);
    EXPECT_NE(answer.Find(u"\"m_enResult\":0"), -1);
    EXPECT_FALSE(Carries(answer));

    // The values: once to the top frame and the frame of the login's site,
    // never to the foreign frame.
    const std::vector<CStringW> top = Fills(*m_js), same = Fills(*m_same);
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(same.size(), 1u);
    for (const CStringW& fill : {top[0], same[0]}) {
        EXPECT_NE(fill.Find(u"secret"), -1);
        EXPECT_NE(fill.Find(u"\"bActuallyFill\":true"), -1);
    }
    EXPECT_TRUE(m_foreign->Calls().empty());
    Sent();
    answer = Phase(u"b1", "Phase4_Submit", answer);
    EXPECT_FALSE(answer.IsEmpty());
    EXPECT_TRUE(Fills(*m_js).empty());
    // The fill is over: a repeated phase 3 sends nothing again.
    Sent();
    EXPECT_TRUE(Phase(u"b1", "Phase3_OverallTestAndWarnings", record).IsEmpty());
    EXPECT_TRUE(Fills(*m_js).empty());
    EXPECT_TRUE(Fills(*m_same).size() == 1u && m_foreign->Calls().empty());
}

TEST_F(InPlaceFillTest, PhaseCallsOfAnotherFrameDocumentFillOrOrderAreIgnored)
{
    OpenTab(u"https://login.example/signin");
    AddFrame(u"f1", u"https://other.test/frame", m_foreign);
    TopFrame()->m_NavigateUpdateTimer.Stop();
    Advance(1000ms);
    Sent();
    const CStringW record = Start();
    CStringW otherGeneration = record, otherItem = record;
    const int at = record.Find(u"\"m_nGeneration\":");
    ASSERT_NE(at, -1);
    otherGeneration = record.Left(at) + u"\"m_nGeneration\":999999}";
    otherItem.Replace(u"\"m_sName\":\"site\"", u"\"m_sName\":\"Site2\"");
    ASSERT_NE(otherItem, record);

    struct Case
    {
        const char* what;
        const char16_t* frame;
        const char* phase;
        CStringW args;
        const char16_t* why;
    };
    const Case cases[] = {
        {"a foreign frame", u"f1", "Phase1_CheckURLs", record, u"another frame or document"},
        {"a foreign frame's phase 3", u"f1", "Phase3_OverallTestAndWarnings", record, u"another frame or document"},
        {"another generation", u"b1", "Phase1_CheckURLs", otherGeneration, u"another fill"},
        {"another item", u"b1", "Phase1_CheckURLs", otherItem, u"another fill"},
        {"a submit before the checks", u"b1", "Phase4_Submit", record, u"a submit before the checks"},
        {"an unreadable record", u"b1", "Phase1_CheckURLs", u"[]", u"an unreadable record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_foreign->ClearCalls();
        AssertCapture traces;
        EXPECT_TRUE(Phase(c.frame, c.phase, c.args).IsEmpty());
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(m_foreign->Calls().empty());
        EXPECT_NE(traces.Seen().find(u"FillFormsInWindow_CallDll ignored (" + std::u16string(c.why) + u")"),
                  std::u16string::npos);
        EXPECT_EQ(traces.Seen().find(u"other.test"), std::u16string::npos);
    }
    // The bound fill is still whole: its own phases go on to the fill.
    CStringW answer = Phase(u"b1", "Phase1_CheckURLs", record);
    answer = Phase(u"b1", "Phase2_CheckFillingAndShowWarning", WithCount(answer));
    Sent();
    answer = Phase(u"b1", "Phase3_OverallTestAndWarnings", answer);
    ASSERT_EQ(Fills(*m_js).size(), 1u);
    EXPECT_TRUE(m_foreign->Calls().empty());

    // An unknown phase of the bound fill is reported; the record still goes back.
    {
        AssertCapture asserts;
        EXPECT_FALSE(Phase(u"b1", "Phase9", record).IsEmpty());
        EXPECT_TRUE(asserts.Mentions(u"FALSE"));
    }

    // A new page in the top frame ends the fill: nothing more is taken.
    Start();
    ASSERT_TRUE(m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://login.example/next"),
                                         CStringW(u"loading")));
    ASSERT_TRUE(m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://login.example/next"),
                                         CStringW(u"complete")));
    Advance(1000ms);
    Sent();
    AssertCapture traces;
    EXPECT_TRUE(Phase(u"b1", "Phase1_CheckURLs", LastArgument(u"FillFormsInWindow")).IsEmpty());
    EXPECT_NE(traces.Seen().find(u"FillFormsInWindow_CallDll ignored"), std::u16string::npos);
}

TEST_F(InPlaceFillTest, WithoutTheDomainCheckAForeignFrameStillGetsNothingOfItsOwn)
{
    // The option lets the login go to the page the user chose, of another
    // site; a frame of a third site inside it ran no phase and gets nothing.
    SetOptions({{"FillingFromPasscardChecksDomain", 0}});
    OpenTab(u"https://other.test/signin");
    AddFrame(u"f1", u"https://third.test/frame", m_foreign);
    TopFrame()->m_NavigateUpdateTimer.Stop();
    Advance(1000ms);
    Sent();
    m_foreign->ClearCalls();
    const CStringW record = Start();
    CStringW answer = Phase(u"b1", "Phase1_CheckURLs", record);
    EXPECT_NE(answer.Find(u"\"m_enResult\":0"), -1) << Utf8(answer);
    answer = Phase(u"b1", "Phase2_CheckFillingAndShowWarning", WithCount(answer));
    answer = Phase(u"b1", "Phase3_OverallTestAndWarnings", answer);
    EXPECT_EQ(Fills(*m_js).size(), 1u);
    EXPECT_TRUE(m_foreign->Calls().empty());
}

TEST_F(InPlaceFillTest, APageOfAnotherSiteGetsNoValueWhateverItsScriptReports)
{
    // The tab shows another site; its script claims the login's address
    // and a clean phase 1. The connector's address decides: the user is
    // warned, and saying No sends nothing.
    OpenTab(u"https://other.test/signin");
    TopFrame()->m_NavigateUpdateTimer.Stop();
    Advance(1000ms);
    Sent();
    const CStringW record = Start();
    CStringW answer = Phase(u"b1", "Phase1_CheckURLs", Lying(record, u"https://login.example/"));
    EXPECT_NE(answer.Find(u"\"m_enResult\":2"), -1) << Utf8(answer);
    m_prompts.m_calls.clear();
    m_prompts.QueueBoxPress(1);
    answer = Phase(u"b1", "Phase2_CheckFillingAndShowWarning", WithCount(Lying(answer, u"https://login.example/")));
    EXPECT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_NE(answer.Find(u"\"m_enResult\":1"), -1);
    Sent();
    answer = Phase(u"b1", "Phase3_OverallTestAndWarnings", Lying(answer, u"https://login.example/"));
    EXPECT_TRUE(Fills(*m_js).empty());
    std::u16string all;
    for (const auto& call : m_history)
        for (const auto& arg : call.args)
            all += arg.text.GetString();
    EXPECT_EQ(all.find(u"secret"), std::u16string::npos);
    EXPECT_EQ(all.find(u"alice"), std::u16string::npos);
}

} // namespace
