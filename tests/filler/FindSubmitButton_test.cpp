// The submit-control search and click: caption and address rules as tables,
// the clickable test on pages written with the builder, and the search on a
// page that headless Chromium laid out, where each form is filled as the
// fill engine would and the control a user would press must come back.
#include <gtest/gtest.h>

#include "FindSubmitButton.h"
#include "FormFiller.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"
#include "support/PageSnapshot.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageBuilder;
using kvtest::PageEvent;
using kvtest::PageFault;
using kvtest::PageSnapshot;

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW IdOf(IHTMLElement* element)
{
    CStringW id;
    if (element)
        element->get_id(&id);
    return id;
}

TEST(SubmitCaptions, ActionTestDecidesOnNormalisedCaptions)
{
    struct Case
    {
        const char16_t* caption;
        const char16_t* normalised;
        int action;
    };
    const Case cases[] = {
        // English
        {u"Log In", u"login", 1},
        {u"Sign-In", u"signin", 1},
        {u"Forgot password?", u"forgotpassword?", -1},
        {u"Go!", u"go!", 1},
        {u" OK ", u"ok", 1},
        {u"Submit your name", u"submityourname", 0}, // accepted, then refused by "name"
        {u"Remember me", u"rememberme", -1},
        {u"Username", u"username", 0},
        {u"Auto login", u"autologin", -1},
        // German
        {u"Anmelden", u"anmelden", 1},
        {u"Neu anmelden", u"neuanmelden", -1},
        {u"Weiter", u"weiter", 1},
        {u"Los", u"los", 1},
        // Spanish
        {u"Enviar", u"enviar", 1},
        {u"Cancelar", u"cancelar", -1},
        {u"Aceptar", u"aceptar", 1},
        {u"¿Olvidaste tu contraseña?", u"¿olvidastetucontraseña?", -1},
        // The stem keeps its blank, so it never occurs in a normalised caption.
        {u"Recordar contraseña", u"recordarcontraseña", 0},
        // Russian stems at the start only
        {u"Войти", u"войти", 1},
        {u"ВХОД", u"вход", 1},
        {u"Далее", u"далее", 1},
        {u"Отмена", u"отмена", -1},
        {u"Выход", u"выход", -1},
        {u"Назад", u"назад", -1},
        {u"Сайт: войти", u"сайтвойти", 0},
        {u"", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.caption));
        const CStringW normalised = QvNormalizeButtonCaption(c.caption);
        EXPECT_EQ(Narrow(normalised), Narrow(c.normalised));
        EXPECT_EQ(QvIsActionButtonCaption(normalised), c.action);
    }
    // Normalising stops at 1,000 characters.
    CStringW longCaption;
    for (int i = 0; i < 1500; ++i)
        longCaption += u"a b";
    EXPECT_EQ(QvNormalizeButtonCaption(longCaption).GetLength(), 1000);
}

TEST(SubmitCaptions, ImageAddressesLoseHostAndReduceToTheirFileName)
{
    struct Case
    {
        const char16_t* url;
        const char16_t* full;
        const char16_t* last;
        int action;
    };
    const Case cases[] = {
        {u"https://a.example/img/btn-log_in.gif", u"img/btn-log_in.gif", u"btnlogin.gif", 1},
        {u"/img/btn-log_in.gif", u"img/btn-log_in.gif", u"btnlogin.gif", 1},
        {u"HTTP://CDN.example/A/Submit_Button.PNG", u"a/submit_button.png", u"submitbutton.png", 1},
        {u"https://a.example/images/spacer.gif", u"images/spacer.gif", u"spacer.gif", 0},
        {u"https://a.example/forgot-pass.gif", u"forgot-pass.gif", u"forgotpass.gif", -1},
        {u"go.png", u"go.png", u"go.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.url));
        CStringW full = c.url, last = c.url;
        QvNormalizeImgUrl(full, false);
        QvNormalizeImgUrl(last, true);
        EXPECT_EQ(Narrow(full), Narrow(c.full));
        EXPECT_EQ(Narrow(last), Narrow(c.last));
        EXPECT_EQ(QvIsActionButtonCaption(last), c.action);
    }
}

TEST(SubmitClickable, RolesHandlersAndLinksDecideWhatCanBeClicked)
{
    PageBuilder b;
    int top = 0;
    auto at = [&]() -> PageBuilder& { return b.Box(10, top += 30, 80, 20); };
    b.Open(u"div", {{u"id", u"rolebutton"}, {u"role", u"link button"}});
    at().Text(u"Sign in").Close();
    b.Open(u"div", {{u"id", u"presentation"}, {u"role", u"presentation"}});
    at().Text(u"Sign in").Close();
    b.Open(u"div", {{u"role", u"button"}}).Open(u"span", {{u"id", u"child"}});
    at().Text(u"Go").Close().Close();
    b.Open(u"div", {{u"role", u"button"}}).Open(u"div").Open(u"div").Open(u"span", {{u"id", u"deep"}});
    at().Text(u"Go").Close().Close().Close().Close();
    b.Open(u"td", {{u"id", u"handler"}});
    at().Handler(u"onclick").Text(u"Continue").Close();
    b.Open(u"a", {{u"id", u"script"}, {u"href", u"javascript:go()"}});
    at().Text(u"Members").Close();
    b.Open(u"a", {{u"id", u"navundecided"}, {u"href", u"http://a.example/members"}});
    at().Text(u"Members").Close();
    b.Open(u"a", {{u"id", u"navdecided"}, {u"href", u"https://a.example/"}});
    at().Text(u"Home").Close();
    b.Open(u"a", {{u"id", u"navhandler"}, {u"href", u"http://a.example/members"}});
    at().Handler(u"onmousedown").Text(u"Members").Close();
    b.Add(u"img", {{u"id", u"img"}, {u"src", u"/i/login.gif"}, {u"alt", u"Log in"}});
    at();
    b.Add(u"img", {{u"id", u"imghandler"}, {u"src", u"/i/login.gif"}, {u"alt", u"Log in"}});
    at().Handler(u"onclick");
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", b.Root()), 0);

    struct Case
    {
        const char16_t* id;
        bool anyLink;
        int want;
        bool navOnly;
    };
    const Case cases[] = {
        {u"rolebutton", false, 1, false},   {u"presentation", false, 0, false}, {u"child", false, 1, false},
        {u"deep", false, 0, false},         {u"handler", false, 1, false},      {u"script", false, 1, false},
        {u"navundecided", false, 0, true},  {u"navundecided", true, 1, true},   {u"navdecided", false, 1, true},
        {u"navhandler", false, 1, false},   {u"img", false, 0, false},          {u"imghandler", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.id) + (c.anyLink ? " any link" : ""));
        CSubmitFormInfo info;
        int8_t hidden = 0;
        EXPECT_EQ(QvIsElementClickable(page.ElementById(c.id), true, false, false, c.anyLink, hidden, info), c.want);
        EXPECT_EQ(info.m_bFlag != 0, c.navOnly);
        if (c.want == 1) {
            EXPECT_GT(info.m_nPos2, 0);
            EXPECT_EQ(info.m_nPos1, 10);
        }
    }
    // The image's description: its normalised alternative text and address.
    CSubmitFormInfo info;
    int8_t hidden = 0;
    ASSERT_EQ(QvIsElementClickable(page.ElementById(u"imghandler"), true, false, false, false, hidden, info), 1);
    EXPECT_EQ(Narrow(info.m_sButtonKey), "login");
    EXPECT_EQ(Narrow(info.m_sImages), "i/login.gif");
    EXPECT_FALSE(info.m_bCheck);
}

TEST(SubmitSearch, WithoutDocumentOrFormsNothingIsFound)
{
    CSubmitFormInfo stored;
    CFilledFormList forms;
    CQvClickButtonCoords coords;
    QvFindSubmitButton(nullptr, nullptr, nullptr, stored, forms, false, coords);
    EXPECT_EQ(coords.m_nSubmitButtonsFound, 0);
    EXPECT_EQ(coords.m_enResult, CQvClickButtonCoords::resultNoButton);

    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", "<html><body><form id=\"f\"><input id=\"u\"/></form></body></html>"),
              0);
    page.Fail(u"document", "get_forms", PageFault::kFail);
    CQvClickButtonCoords failed;
    QvFindSubmitButton(page.Document(), page.Browser(), nullptr, stored, forms, false, failed);
    EXPECT_EQ(failed.m_nSubmitButtonsFound, 0);
    EXPECT_EQ(failed.m_enResult, CQvClickButtonCoords::resultNoButton);
    EXPECT_TRUE(failed.m_pWB.IsEqualObject(page.Browser()));
    int32_t result = 0;
    EXPECT_FALSE(QvFindAndClickSubmitButton(page.Document(), page.Browser(), nullptr, stored, forms, result));
    EXPECT_EQ(result, CQvClickButtonCoords::resultNoButton);
    EXPECT_TRUE(page.Events().empty());
}

/** A form with a user field (named name), links controls before a "Log in"
 *  button, searched with the stored descriptor after the field got value. */
CQvClickButtonCoords SearchForm(const char16_t* name, const char16_t* value, int links, const CSubmitFormInfo& stored)
{
    PageBuilder b;
    b.Open(u"form", {{u"id", u"f"}}).Box(0, 0, 800, 2000);
    b.Add(u"input", {{u"id", u"user"}, {u"name", name}}).Box(10, 10, 100, 20);
    int top = 40;
    for (int i = 0; i < links; ++i) {
        CStringW caption = u"Item ";
        caption += char16_t(u'a' + i % 26);
        b.Open(u"a", {{u"href", u"javascript:void(0)"}}).Box(10, top, 100, 20).Text(caption).Close();
        top += 30;
    }
    b.Add(u"input", {{u"id", u"go"}, {u"type", u"submit"}, {u"value", u"Log in"}}).Box(10, top, 100, 20);
    InMemoryPage page;
    page.AddFrame(u"https://a.example/", b.Root());
    if (value)
        CQvComQIPtr<IHTMLInputElement>(page.ElementById(u"user"))->put_value(value);
    CFilledFormList filled;
    CFilledFormInfo form;
    form.m_pForm = CQvComQIPtr<IUnknown>(page.ElementById(u"f"));
    filled.AddTail(form);
    CQvClickButtonCoords coords;
    QvFindSubmitButton(page.Document(), page.Browser(), nullptr, stored, filled, false, coords);
    return coords;
}

TEST(SubmitSearch, ActionCaptionsCountOnlyAfterAChangedFieldAndAmongTheFirst25Controls)
{
    CSubmitFormInfo none;
    CSubmitFormInfo placed; // the stored control sat 2 points off the button's place
    placed.m_nPos1 = 12;
    placed.m_nPos2 = 42;
    struct Case
    {
        const char* label;
        const char16_t* name;
        const char16_t* value;
        int links;
        const CSubmitFormInfo& stored;
        int level; // 0: the form is submitted
    };
    const Case cases[] = {
        {"a typed user name", u"user", u"ann", 0, none, 2},
        {"nothing typed", u"user", nullptr, 0, none, 0},
        {"a search field typed", u"sitesearch", u"cats", 0, none, 0},
        {"nothing typed, the stored place", u"user", nullptr, 0, placed, 2},
        {"24 controls before it", u"user", u"ann", 24, none, 2},
        {"25 controls before it", u"user", u"ann", 25, none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CQvClickButtonCoords coords = SearchForm(c.name, c.value, c.links, c.stored);
        EXPECT_EQ(coords.m_nSubmitButtonsFound, 1);
        EXPECT_EQ(coords.m_enMatchLevel, c.level);
        EXPECT_EQ(Narrow(IdOf(coords.m_pElement)), c.level ? "go" : "");
        EXPECT_TRUE(coords.m_pForm);
    }
}

// ---- on the page Chromium laid out -------------------------------------------------------

const PageSnapshot* SearchSnapshot(std::string& error)
{
    static PageSnapshot snap;
    static std::string failure;
    static bool done = false;
    if (!done) {
        done = true;
        if (!kvtest::SnapshotWithChromium("filler/submit-search.html", snap, failure))
            failure = "submit-search.html: " + failure;
    }
    error = failure;
    return failure.empty() ? &snap : nullptr;
}

class SubmitSearchOnChromium : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(kvtest::FindChromium().empty()) << "chromium is not installed; scripts/setup installs it";
        std::string error;
        m_snap = SearchSnapshot(error);
        ASSERT_TRUE(m_snap) << error;
        ASSERT_EQ(m_page.AddFrame(u"https://a.example/", m_snap->root), 0);
    }

    /** Types into every text and password field of the form, as the fill
     *  engine would, and lists the form as filled. */
    void Fill(const char16_t* formId)
    {
        CQvComQIPtr<IHTMLFormElement> form(m_page.ElementById(formId));
        ASSERT_TRUE(form);
        CFilledFormInfo filled;
        filled.m_pForm = CQvComQIPtr<IUnknown>(static_cast<IHTMLFormElement*>(form));
        int64_t count = 0;
        form->get_length(&count);
        for (int64_t i = 0; i < count; ++i) {
            CQvComQIPtr<IDispatch> item;
            form->item(CComVariant(i), CComVariant(), &item);
            CQvComQIPtr<IHTMLInputElement> input(static_cast<IDispatch*>(item));
            CStringW type;
            if (!input || !QvSucceeded(input->get_type(&type)) || (type != u"text" && type != u"password"))
                continue;
            input->put_value(u"ann");
            ++filled.m_nFieldsFilled;
            filled.m_nPasswordFieldsFilled += type == u"password";
        }
        m_filled.AddTail(filled);
    }

    CQvClickButtonCoords Search(const CSubmitFormInfo& stored)
    {
        CQvClickButtonCoords coords;
        QvFindSubmitButton(m_page.Document(), m_page.Browser(), nullptr, stored, m_filled, false, coords);
        return coords;
    }

    int64_t ChromiumDefaultButton(const char16_t* formId)
    {
        int64_t index = -1;
        m_page.ElementById(formId)->get_sourceIndex(&index);
        for (const PageSnapshot::Form& f : m_snap->forms)
            if (f.index == index)
                return f.defaultButton;
        return -2;
    }

    const PageSnapshot* m_snap = nullptr;
    InMemoryPage m_page;
    CFilledFormList m_filled;
};

TEST_F(SubmitSearchOnChromium, FindsTheControlAUserWouldPress)
{
    struct Case
    {
        const char16_t* form;
        const char16_t* storedKey; // the stored control's click text
        bool navOnly;              // the stored control is a plain link
        const char16_t* want;
        int level;
        bool defaultButton; // the control is the form's only submit control
    };
    const Case cases[] = {
        {u"en", u"", false, u"en-go", 2, true},   // past "Forgot password?"
        {u"de", u"", false, u"de-go", 2, true},   // past "Neu anmelden"
        {u"es", u"", false, u"es-go", 2, true},   // past "Cancelar"
        {u"ru", u"", false, u"ru-go", 2, false},  // past "Назад"
        {u"role", u"", false, u"role-go", 2, false}, // role "link button", not "presentation"
        {u"js", u"", false, u"js-go", 2, false},  // a script link, past a plain one
        {u"ex", u"membersarea", false, u"ex-go", 3, false}, // the stored control beats an action caption
        {u"nav", u"members", true, u"nav-go", 3, false},    // link mode
        {u"img", u"", false, u"img-go", 1, true}, // known by its image's address only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.form));
        m_filled.RemoveAll();
        Fill(c.form);
        CSubmitFormInfo stored;
        stored.m_sButtonKey = c.storedKey;
        stored.m_bFlag = c.navOnly;
        const CQvClickButtonCoords coords = Search(stored);
        EXPECT_EQ(coords.m_nSubmitButtonsFound, 1);
        EXPECT_FALSE(coords.m_bToEnter);
        EXPECT_EQ(Narrow(IdOf(coords.m_pElement)), Narrow(c.want));
        EXPECT_EQ(coords.m_enMatchLevel, c.level);
        EXPECT_TRUE(coords.m_pForm.IsEqualObject(m_page.ElementById(c.form)));
        EXPECT_EQ(m_filled.GetCount(), 0u);
        if (c.defaultButton) {
            int64_t index = -1;
            coords.m_pElement->get_sourceIndex(&index);
            EXPECT_EQ(index, ChromiumDefaultButton(c.form));
        }
    }
}

TEST_F(SubmitSearchOnChromium, TwoFilledFormsWithoutAPlausibleControlAreNotChosenBetween)
{
    Fill(u"n1");
    Fill(u"n2");
    CQvClickButtonCoords coords = Search(CSubmitFormInfo());
    EXPECT_EQ(coords.m_nSubmitButtonsFound, 2);
    EXPECT_EQ(coords.m_enResult, CQvClickButtonCoords::resultFilledTwoOrMoreForms);
    EXPECT_FALSE(coords.m_pElement);
    EXPECT_FALSE(coords.m_pForm);
    m_page.ClearEvents();
    QvClickSubmitButton(coords);
    EXPECT_TRUE(m_page.Events().empty());

    // One of them alone is submitted as a form.
    m_filled.RemoveAll();
    Fill(u"n1");
    coords = Search(CSubmitFormInfo());
    EXPECT_EQ(coords.m_nSubmitButtonsFound, 1);
    EXPECT_FALSE(coords.m_pElement);
    EXPECT_TRUE(coords.m_pForm.IsEqualObject(m_page.ElementById(u"n1")));
}

TEST_F(SubmitSearchOnChromium, PressEnterModeTakesTheFieldNearestTheStoredPlace)
{
    Fill(u"ent");
    struct Case
    {
        const char16_t* key;
        const char16_t* near;
        int dx, dy;
    };
    const Case cases[] = {
        {u"-password-", u"ent-pass2", 3, -2}, // within 4 points
        {u"-password-", u"ent-pass", 30, 0},  // nearer to the first than the second
        {u"-password-", u"ent-pass2", -2, 9},
        {u"-text-", u"ent-user", 200, 100}, // the only text field, however far
    };
    const CFilledFormList filled = m_filled;
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.near));
        QvPosition at;
        ASSERT_TRUE(QvComputeNodePosition(at, m_page.ElementById(c.near)));
        CSubmitFormInfo stored;
        stored.m_sButtonKey = c.key;
        stored.m_nPos1 = int32_t(at.m_nLeft + c.dx);
        stored.m_nPos2 = int32_t(at.m_nTop + c.dy);
        m_filled = filled;
        const CQvClickButtonCoords coords = Search(stored);
        EXPECT_EQ(coords.m_nSubmitButtonsFound, 1);
        EXPECT_TRUE(coords.m_bToEnter);
        EXPECT_EQ(coords.m_enMatchLevel, 3);
        EXPECT_EQ(Narrow(IdOf(coords.m_pElement)), Narrow(c.near));
    }
}

TEST_F(SubmitSearchOnChromium, PressingEnterFocusesTwiceThenPressesEnterEvenWithoutTheFocusInterface)
{
    Fill(u"ent");
    CSubmitFormInfo stored;
    stored.m_sButtonKey = u"-password-";
    QvPosition at;
    ASSERT_TRUE(QvComputeNodePosition(at, m_page.ElementById(u"ent-pass")));
    stored.m_nPos1 = int32_t(at.m_nLeft);
    stored.m_nPos2 = int32_t(at.m_nTop);
    CQvClickButtonCoords coords = Search(stored);
    ASSERT_EQ(Narrow(IdOf(coords.m_pElement)), "ent-pass");

    auto kinds = [&]() {
        std::vector<std::string> out;
        for (const PageEvent& e : m_page.Events()) {
            static const char* const names[] = {"focus", "event", "value", "checked", "index",
                                                "selected", "click", "submit", "enter"};
            out.push_back(std::string(names[e.kind]) + " " + e.element +
                          (e.kind == PageEvent::kEvent ? " " + Narrow(e.name) + ":" + std::to_string(e.keyCode) : ""));
        }
        return out;
    };
    const std::vector<std::string> enter = {"event #ent-pass onkeydown:13", "enter #ent-pass",
                                            "event #ent-pass onkeypress:13", "event #ent-pass onkeyup:13"};
    m_page.ClearEvents();
    {
        kvtest::AssertCapture asserts;
        QvClickSubmitButton(coords);
        EXPECT_EQ(asserts.Count(), 0);
    }
    std::vector<std::string> want = {"focus #ent-pass", "focus #ent-pass"};
    want.insert(want.end(), enter.begin(), enter.end());
    EXPECT_EQ(kinds(), want);

    // Without the second element interface the field cannot be focused; the
    // lack is reported and Enter is pressed all the same.
    m_page.ClearEvents();
    m_page.Fail(u"#ent-pass", "QueryInterface", PageFault::kFail, IID_IHTMLElement2);
    {
        kvtest::AssertCapture asserts;
        QvClickSubmitButton(coords);
        EXPECT_EQ(asserts.Count(u"pElem2"), 1);
        EXPECT_EQ(asserts.Count(), 1);
    }
    EXPECT_EQ(kinds(), enter);

    // A focus that throws is traced, and Enter still pressed.
    m_page.ClearFailures();
    m_page.ClearEvents();
    m_page.Fail(u"#ent-pass", "focus", PageFault::kThrow);
    QvClickSubmitButton(coords);
    EXPECT_EQ(kinds(), enter);
}

} // namespace
