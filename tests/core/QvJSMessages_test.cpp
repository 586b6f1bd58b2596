// The page script's messages over a data folder with logins: the go-fill
// exchange from "GoFill0" to "GoFill2" with its waits, the message table
// with good, missing and malformed arguments, the page icon, the capture's
// "cancel" reply, the version report and the delayed fill phases.
#include "FrameManager.h"

#include <gtest/gtest.h>

#include "GoFillWorld_fixture.h"
#include "QvPageScriptJSON.h"
#include "QvSaveDriver.h"
#include "QvAccountService.h"
#include "qv-options.h"
#include "zot-path.h"
#include "support/AssertCapture.h"
#include "zot-json.h"

namespace {

using namespace std::chrono_literals;
using kvtest::AssertCapture;
using kvtest::RecordingLater;

/** A boolean member of a JSON text (numbers count as booleans). */
bool Flag(const CStringW& json, const char16_t* key)
{
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err{};
    CStringW errText;
    bool value = false;
    EXPECT_TRUE(JSONParse(json, root, err, errText) && root && root->GetValue(key, value)) << RecordingLater::U8(json);
    return value;
}

class PageScriptMessagesTest : public kvtest::GoFillWorldTest
{
protected:
    /** A login for the site, made the current login of a go-fill request with submit. */
    CQvObjectName ArmGoFill(const CPasscard& login, bool submit = true)
    {
        const CQvObjectName name = Write(u"site", login);
        Refresh();
        g_Settings.SetCurrentName(name);
        g_Settings.SetGoFillGlobal(1, submit ? 1 : 0, 0, login.m_sMatchURL);
        return name;
    }
    /** Lets the frame's first second pass, so that "GoFill0" is acted on. */
    void PastStartWindow()
    {
        Advance(1000ms);
        Sent();
    }
};

TEST_F(PageScriptMessagesTest, GoFillRunsFromGoFill0ToGoFill2AndEndsTheRequest)
{
    ArmGoFill(Login(u"https://login.example/"));
    OpenTab(u"https://login.example/signin");
    Advance(50ms);
    EXPECT_EQ(Sent(), std::vector<std::string>{"GoFill0"});

    // Within the frame's first second the page is only looked at again.
    Message(u"GoFill0", u"{\"tree_size\":3}");
    EXPECT_TRUE(Sent().empty());
    Advance(1000ms);
    EXPECT_EQ(Sent(), std::vector<std::string>{"GoFill0"});

    Message(u"GoFill0", u"{\"tree_size\":3}");
    ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
    const CStringW dryRun = LastArgument(u"GoFill1");
    EXPECT_FALSE(Flag(dryRun, u"bActuallyFill"));
    EXPECT_TRUE(Flag(dryRun, u"bSubmit"));
    EXPECT_EQ(dryRun.Find(u"alice"), -1); // names and kinds only
    EXPECT_NE(dryRun.Find(u"\"m_sName\":\"user\""), -1);

    // A weak dry run keeps the request for a better page.
    Message(u"GoFill1", u"{\"m_frc\":4,\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":0,"
                        u"\"m_nFieldsFilled_unused\":0}");
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(GoFillRequest().fill);

    Message(u"GoFill1", u"{\"m_frc\":5,\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":1,"
                        u"\"m_nFieldsFilled_unused\":0}");
    ASSERT_EQ(Sent(), std::vector<std::string>{"GoFill2"});
    const CStringW fill = LastArgument(u"GoFill2");
    EXPECT_TRUE(Flag(fill, u"bActuallyFill"));
    EXPECT_TRUE(Flag(fill, u"bSubmit"));
    EXPECT_NE(fill.Find(u"secret"), -1);
    EXPECT_TRUE(GoFillRequest().fill);

    Message(u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}");
    EXPECT_FALSE(GoFillRequest().fill);
    EXPECT_TRUE(GoFillRequest().url.IsEmpty());
}

TEST_F(PageScriptMessagesTest, APageOfAnotherSiteLeavesTheRequestForTheNextPage)
{
    ArmGoFill(Login(u"https://login.example/"));
    OpenTab(u"https://elsewhere.example/");
    PastStartWindow();
    Message(u"GoFill0", u"{\"tree_size\":3}");
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(GoFillRequest().fill);
    EXPECT_EQ(GoFillRequest().url, u"https://login.example/");

    // The matching page that loads next is still filled.
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://www.login.example/"), CStringW(u"loading"));
    m_controller.updateFrame(u"b1", u"b1", CStringW(u"https://www.login.example/"), CStringW(u"complete"));
    PastStartWindow();
    Message(u"GoFill0", u"{\"tree_size\":3}");
    EXPECT_EQ(Sent(), std::vector<std::string>{"GoFill1"});
}

TEST_F(PageScriptMessagesTest, AnInteractivePageWaitsTwelveSecondsOfAStableTree)
{
    ArmGoFill(Login(u"https://login.example/"));
    OpenTab(u"https://login.example/");
    PastStartWindow();
    m_tab->setStatus(u"interactive");
    struct Step
    {
        int afterMs;
        int treeSize;
        bool fills;
    };
    const Step steps[] = {{0, 10, false},    {5000, 10, false}, {5000, 11, false},
                          {11999, 11, false}, {1, 11, true}};
    for (const Step& s : steps) {
        Advance(std::chrono::milliseconds(s.afterMs));
        Sent();
        CStringW data;
        data.Format(u"{\"tree_size\":%d}", s.treeSize);
        Message(u"GoFill0", data);
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(!sent.empty() && sent.back() == "GoFill1", s.fills) << s.afterMs << " " << s.treeSize;
    }
    // The same page reported complete is filled at once.
    Message(u"GoFill1", u"{\"m_frc\":7,\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":1,"
                        u"\"m_nFieldsFilled_unused\":0}");
    Message(u"GoFill2", u"{\"m_frc\":7,\"submitted\":true}");
    ArmGoFill(Login(u"https://login.example/"));
    m_tab->setStatus(u"complete");
    Message(u"GoFill0", u"{\"tree_size\":99}");
    EXPECT_EQ(Sent().back(), "GoFill1");
    // A parsed argument without the tree size on an interactive page ends the request.
    m_tab->setStatus(u"interactive");
    Message(u"GoFill0", u"{}");
    EXPECT_FALSE(GoFillRequest().fill);
}

TEST_F(PageScriptMessagesTest, LoginTipAndAnyValueLoginsAreFilledWithoutSubmitting)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* value;
        bool tip;
    };
    const Case cases[] = {{u"LoginTip$", u"Use the blue button", true}, {u"code", u"$AnyValueHere$", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.name));
        m_controller.removeAllBrowsers();
        m_later.m_log.clear();
        CPasscard login = Login(u"https://login.example/");
        login.AddField(c.name, c.value, QvFieldText, 0);
        ArmGoFill(login);
        OpenTab(u"https://login.example/");
        PastStartWindow();
        Message(u"GoFill0", u"{\"tree_size\":3}");
        EXPECT_FALSE(Flag(LastArgument(u"GoFill1"), u"bSubmit"));
        EXPECT_TRUE(m_later.Lines("tip").empty()); // the tip comes after the dry run
        Message(u"GoFill1", u"{\"m_frc\":7,\"m_nFieldsFilled_namenotvalue\":0,\"m_nFieldsFilled_passwords\":1,"
                            u"\"m_nFieldsFilled_unused\":0}");
        EXPECT_FALSE(Flag(LastArgument(u"GoFill2"), u"bSubmit"));
        EXPECT_EQ(m_later.Lines("tip"), c.tip ? std::vector<std::string>{"tip site"} : std::vector<std::string>{});
    }
}

TEST_F(PageScriptMessagesTest, MessageTableEndsTheRequestWhereItShould)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* data; // null: no argument
        bool endsOwn;             // from a page of the request's site, before any dry run
        bool endsForeign;         // from a page of another site
        const char16_t* reported; // the consistency check expected, or null
    };
    // A page of another site cannot take the request away: its clicks, key
    // presses and errors leave it pending.
    const Case cases[] = {
        {u"Clicked", nullptr, true, false, nullptr},
        {u"Pressed", u"{}", true, false, nullptr},
        {u"PickupObject", nullptr, true, false, nullptr},
        {u"GetValueByID", u"{\"parameters\":{\"qvfile$\":\"a\",\"qvaction$\":\"b\"},\"value\":\"c\"}", true, false,
         nullptr},
        {u"GetValueByID", u"{\"value\":", true, false, u"FALSE"},
        // No fill was sent to either page: its go-fill reports are ignored;
        // the fill driver's report ends the request from a page of its site.
        {u"GoFill2", nullptr, false, false, nullptr},
        {u"GoFill2", u"{\"m_frc\":5}", false, false, nullptr},
        {u"FillFormsInFrame", u"{\"m_frc\":3}", true, false, nullptr},
        {u"GoFill1", u"{\"m_frc\":", false, false, nullptr},
        {u"GoFill1", u"{\"m_frc\":5}", false, false, nullptr},
        {u"GoFill0", u"[1,", true, false, u"FALSE"},
        {u"AutoSave", u"{", true, false, u"FALSE"},
        {u"EndFillSubmit", u"{\"bAutoFill\":true,\"bSubmit\":false}", false, false, u"bHaveAll"},
        {u"EndFillSubmit", u"{\"bAutoFill\":true,\"bFillWithoutAsking\":true,\"bSubmit\":false}", false, false, nullptr},
        {u"FillSubmit", nullptr, false, false, nullptr},
        {u"GetRealUrlFromTab", u"https://x.example/", false, false, nullptr},
        {u"AutoFill", u"{\"fields\":[]}", false, false, nullptr},
        {u"AutoFill", u"{\"fields\":[{\"sType\":\"text\"},{}]}", false, false, u"bHaveAll"},
        {u"SaveForms", u"{", false, false, u"FALSE"},
        {u"EndSaveForms", nullptr, false, false, nullptr},
        {u"FillFormsInWindow_CallDll", nullptr, false, false, u"FALSE"},
        {u"NoSuchMessage", nullptr, false, false, u"FALSE"},
        {u"clicked", nullptr, false, false, u"FALSE"}, // names are compared with case
    };
    for (const bool own : {true, false}) {
        m_controller.removeAllBrowsers();
        OpenTab(own ? u"https://login.example/" : u"https://other.example/");
        PastStartWindow();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(own ? "own site: " : "other site: ") + RecordingLater::U8(c.name) + " " +
                         (c.data ? RecordingLater::U8(c.data) : "-"));
            g_Settings.SetGoFillGlobal(1, 0, 0, u"https://login.example/");
            AssertCapture asserts;
            Message(c.name, c.data);
            EXPECT_EQ(!GoFillRequest().fill, own ? c.endsOwn : c.endsForeign);
            if (c.reported)
                EXPECT_TRUE(asserts.Mentions(c.reported));
            else
                EXPECT_EQ(asserts.Count(), 0);
            if (!own && c.endsOwn && std::u16string(c.name) != u"FillFormsInFrame")
                EXPECT_NE(asserts.Seen().find(u"does not end the request (a frame of another site)"),
                          std::u16string::npos);
        }
    }
    // An empty field list runs no automatic filling; a list with fields
    // does: with automatic filling on, the page's login is dry-run through
    // the script, which in this connector answers later (so nothing fills).
    Write(u"other", Login(u"https://other.example/"));
    CQvDataOptions options;
    options.SetValue("[OPTIONS]", "AutoFillEnable", 1);
    CStringW err;
    ASSERT_TRUE(QvStoreOptionsToFile(ZotConcatFilePath(m_folder, u"options.qvo"), options, err));
    Refresh();
    Sent();
    Message(u"AutoFill", u"{\"fields\":[]}");
    EXPECT_TRUE(Sent().empty());
    Message(u"AutoFill", u"{\"fields\":[{\"sType\":\"text\"},{\"sType\":\"password\"},{\"sType\":\"textarea\"}]}");
    EXPECT_EQ(Sent(), std::vector<std::string>{"FillFormsInFrame"});
    // That dry run counts the login's fields by name and kind only.
    EXPECT_EQ(LastArgument(u"FillFormsInFrame").Find(u"secret"), -1);
    EXPECT_EQ(LastArgument(u"FillFormsInFrame").Find(u"alice"), -1);
    EXPECT_NE(LastArgument(u"FillFormsInFrame").Find(u"\"m_sName\":\"pass\""), -1);
    EXPECT_TRUE(m_later.Lines("autofill").empty());
    // Every save-forms step asks for the next frame.
    Sent();
    Message(u"SaveForms", u"{");
    EXPECT_EQ(Sent(), std::vector<std::string>{"SaveNextUnsavedFrame"});
}

TEST_F(PageScriptMessagesTest, PageIconBytesMustEachBeAByte)
{
    OpenTab(u"https://other.example/");
    CRefCountingPtr<CFrameSet> set = FrameSet();
    struct Case
    {
        const char16_t* data;
        const char16_t* icon;
    };
    const Case cases[] = {
        {u"{\"favIconData\":[0,255,16],\"favIconMimeType\":\"png\"}", u"data:image/png;base64,AP8Q"},
        {u"{\"favIconData\":[0,256],\"favIconMimeType\":\"png\"}", u""},
        {u"{\"favIconData\":[-1],\"favIconMimeType\":\"png\"}", u""},
        {u"{\"favIconData\":[1.5],\"favIconMimeType\":\"png\"}", u""},
        {u"{\"favIconData\":[\"1\"],\"favIconMimeType\":\"png\"}", u""},
        {u"{\"favIconData\":[1],\"favIconMimeType\":\"\"}", u""},
        {u"{\"favIconMimeType\":\"png\"}", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.data));
        set->m_sPageIconUrl = u"before";
        Sent();
        Message(u"SavePasscard", c.data);
        EXPECT_EQ(set->m_sPageIconUrl, c.icon);
        EXPECT_EQ(Sent(), std::vector<std::string>{"SaveFormsInWindow"});
    }
    // Without an argument the icon stays; a bookmark is saved as one.
    set->m_sPageIconUrl = u"before";
    Message(u"SaveBookmark");
    EXPECT_EQ(set->m_sPageIconUrl, u"before");
    EXPECT_EQ(Sent(), std::vector<std::string>{"SaveFormsInWindow"});
}

TEST_F(PageScriptMessagesTest, AutoSaveRecordsTheCaptureAndOffersIt)
{
    OpenTab(u"https://login.example/");
    CRefCountingPtr<CFrameSet> set = FrameSet();
    CFrameData* top = TopFrame();
    ASSERT_TRUE(top);
    const CStringW captured = u"{\"m_sGotoURL\":\"https://login.example/\",\"m_sMatchURL\":\"https://login.example/\","
                              u"\"title\":\"Sign in\",\"navigatedUrl\":\"https://login.example/next\","
                              u"\"favIconUrl\":\"https://login.example/i.png\",\"m_bForcedSave\":0,"
                              u"\"m_bPressKey\":0,\"m_lFields\":[]}";
    g_Settings.SetGoFillGlobal(1, 0, 0, u"https://login.example/");
    CComVariant reply;
    top->OnJSResponce(u"AutoSave", CComVariant(captured), &reply);
    EXPECT_EQ(set->m_sCapturedTitle, u"Sign in");
    EXPECT_EQ(set->m_sCapturedNavigatedUrl, u"https://login.example/next");
    // Auto-save is on by default: the capture was handled at once (a form
    // without fields is not offered) and the page's submit goes on.
    ASSERT_TRUE(g_Settings.GetEffectiveAutoSave(false));
    EXPECT_FALSE(set->m_bCapturePending);
    EXPECT_TRUE(reply.IsEmpty());
    EXPECT_EQ(set->m_sPageIconUrl, u"https://login.example/i.png");
    EXPECT_FALSE(GoFillRequest().fill);
}

TEST_F(PageScriptMessagesTest, AFrameCannotOfferOrCollectALoginOfAnotherSite)
{
    // The login.example page's script names another site in its captured
    // form: nothing is recorded or offered, and the request stays.
    OpenTab(u"https://login.example/");
    CRefCountingPtr<CFrameSet> set = FrameSet();
    CFrameData* top = TopFrame();
    ASSERT_TRUE(top);
    const CStringW fields = u"\"m_lFields\":[{\"m_sName\":\"user\",\"m_sValue\":\"bob\",\"m_field_type\":1},"
                            u"{\"m_sName\":\"pass\",\"m_sValue\":\"pw\",\"m_field_type\":2}]}";
    struct Case
    {
        const char* what;
        const char16_t* match;
        const char16_t* go;
        bool taken;
    };
    const Case cases[] = {
        {"another site", u"https://bank.test/", u"https://bank.test/", false},
        {"another site to go to", u"https://login.example/", u"https://bank.test/signin", false},
        {"its own site", u"https://www.login.example/", u"https://login.example/signin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CStringW captured = u"{\"m_sGotoURL\":\"" + CStringW(c.go) + u"\",\"m_sMatchURL\":\"" + c.match +
                                  u"\",\"title\":\"Sign in\",\"favIconUrl\":\"https://icons.test/i.png\","
                                  u"\"m_bForcedSave\":0,\"m_bPressKey\":0," + fields;
        g_Settings.SetGoFillGlobal(1, 0, 0, u"https://login.example/");
        set->m_sCapturedTitle.Empty();
        set->m_pSaveArgs.reset();
        AssertCapture traces;
        CComVariant reply;
        top->OnJSResponce(u"AutoSave", CComVariant(captured), &reply);
        EXPECT_EQ(set->m_sCapturedTitle == u"Sign in", c.taken);
        EXPECT_EQ(GoFillRequest().fill, !c.taken);
        Sent();
        // The icon the saved logins show is the taken form's, never a refused one's.
        set->m_sPageIconUrl = u"https://login.example/own.png";
        top->OnJSResponce(u"SaveForms", CComVariant(captured), nullptr);
        EXPECT_EQ(Sent(), std::vector<std::string>{"SaveNextUnsavedFrame"});
        ASSERT_TRUE(set->m_pSaveArgs);
        EXPECT_EQ(set->m_pSaveArgs->m_saved.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(set->m_sPageIconUrl, c.taken ? u"https://icons.test/i.png" : u"https://login.example/own.png");
        if (!c.taken) {
            EXPECT_NE(traces.Seen().find(u"AutoSave: a form naming another site than its frame's ignored"),
                      std::u16string::npos);
            EXPECT_NE(traces.Seen().find(u"SaveForms: a form naming another site"), std::u16string::npos);
            EXPECT_EQ(traces.Seen().find(u"bank.test"), std::u16string::npos);
        }
    }
    set->m_pSaveArgs.reset();
}

TEST_F(PageScriptMessagesTest, VersionPagesAreFilledOncePerLoadAndOnlyOverTls)
{
    struct Case
    {
        const char16_t* url;
        bool filled;
    };
    const Case cases[] = {{u"https://www.kelvanor.example/version/check", true},
                          {u"https://omnia.kelvanor.example/account", true},
                          {u"http://www.kelvanor.example/version/check", false},
                          {u"https://www.kelvanor.example.evil.example/version/", false}, // a longer host is another site
                          {u"https://other.example/version/", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingLater::U8(c.url));
        m_controller.removeAllBrowsers();
        OpenTab(c.url);
        PastStartWindow();
        const char16_t* report = u"{\"tree_size\":1,\"_qv_ver_\":true,\"_qv_computerdescr_\":true}";
        Message(u"GoFill0", report);
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(sent == std::vector<std::string>{"FillQvVer"}, c.filled);
        if (!c.filled)
            continue;
        const CStringW record = LastArgument(u"FillQvVer");
        EXPECT_NE(record.Find(u"_qv_computerdescr_"), -1);
        EXPECT_NE(record.Find(QvGetQVODeviceDescr()), -1);
        EXPECT_NE(record.Find(u"Loaded plugins"), -1);
        EXPECT_EQ(record.Find(u"_qv_type_"), -1);
        // Once per load.
        Message(u"GoFill0", report);
        EXPECT_TRUE(Sent().empty());
    }
    // A page asking for no field gets nothing.
    m_controller.removeAllBrowsers();
    OpenTab(u"https://www.kelvanor.example/version/");
    PastStartWindow();
    Message(u"GoFill0", u"{\"tree_size\":1,\"_qv_ver_\":false}");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PageScriptMessagesTest, APhaseCallWithoutAnInPlaceFillIsIgnored)
{
    // A page script that calls a phase on its own, with a record it made:
    // no fill was sent to the tab, so nothing runs and nothing answers.
    OpenTab(u"https://login.example/");
    PastStartWindow();
    CPasscard login = Login(u"https://login.example/");
    QvFormFillSubmitArgs args;
    args.m_pPasscard = &login;
    args.m_bSubmit = true;
    args.m_enResult = 0;
    for (const char* phase : {"Phase1_CheckURLs", "Phase2_CheckFillingAndShowWarning",
                              "Phase3_OverallTestAndWarnings", "Phase4_Submit", "Phase9"}) {
        SCOPED_TRACE(phase);
        AssertCapture traces;
        const CStringW request = u"{\"phase\":\"" + CStringW(QvUtf8ToUnicode(phase)) + u"\",\"args\":" +
                                 QvMakeFormFillSubmitArgsJSON(args) + u"}";
        Message(u"FillFormsInWindow_CallDll", request);
        Advance(1ms);
        EXPECT_TRUE(Sent().empty());
        EXPECT_NE(traces.Seen().find(u"FillFormsInWindow_CallDll ignored (no fill was sent)"), std::u16string::npos);
        EXPECT_FALSE(traces.Mentions(u"secret"));
    }
}

} // namespace
