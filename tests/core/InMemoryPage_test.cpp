// The test page the page model and the form filler are tested on: its
// elements answer as a browser's would, and the scripted page script follows
// its exchange fixture.
#include "support/InMemoryPage.h"

#include <gtest/gtest.h>

#include "FFSettings.h"
#include "QvCallJS.h"
#include "support/ScriptedPageScript.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageScriptHost;
using kvtest::ScriptedPageScript;

std::vector<CStringW> TagsOf(IHTMLElementCollection* collection)
{
    std::vector<CStringW> tags;
    int64_t n = 0;
    collection->get_length(&n);
    for (int64_t i = 0; i < n; ++i) {
        CQvComQIPtr<IDispatch> item;
        collection->item(CComVariant(i), CComVariant(), &item);
        CQvComQIPtr<IHTMLElement> element(item);
        CStringW tag, id;
        element->get_tagName(&tag);
        element->get_id(&id);
        tags.push_back(id.IsEmpty() ? tag : tag + u"#" + id);
    }
    return tags;
}

class InMemoryPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_EQ(m_page.AddFrameFromFile(u"https://a.example/login", "page/login.xhtml", &error), 0) << error;
        m_doc = m_page.Document();
    }
    template <class I>
    CQvComQIPtr<I> Element(const char16_t* id)
    {
        return CQvComQIPtr<I>(m_page.ElementById(id));
    }

    InMemoryPage m_page;
    CQvComQIPtr<IHTMLDocument2> m_doc;
};

TEST_F(InMemoryPageTest, CollectionsListElementsInDocumentOrder)
{
    CQvComQIPtr<IHTMLElementCollection> all;
    ASSERT_EQ(m_doc->get_all(&all), S_OK);
    const std::vector<CStringW> tags = TagsOf(all);
    ASSERT_GE(tags.size(), 10u);
    EXPECT_EQ(tags[0], u"HTML");
    EXPECT_EQ(tags[1], u"HEAD");
    EXPECT_EQ(tags[2], u"TITLE");
    // Every element's source index is its place in "all".
    for (size_t i = 0; i < tags.size(); ++i) {
        CQvComQIPtr<IDispatch> item;
        all->item(CComVariant(int64_t(i)), CComVariant(), &item);
        int64_t index = -1;
        CQvComQIPtr<IHTMLElement>(item)->get_sourceIndex(&index);
        EXPECT_EQ(index, int64_t(i));
    }

    CQvComQIPtr<IHTMLElementCollection> forms;
    ASSERT_EQ(m_doc->get_forms(&forms), S_OK);
    EXPECT_EQ(TagsOf(forms), (std::vector<CStringW>{u"FORM#login", u"FORM#search"}));

    CQvComQIPtr<IDispatch> inputs;
    ASSERT_EQ(all->tags(CComVariant(u"input"), &inputs), S_OK);
    EXPECT_EQ(TagsOf(CQvComQIPtr<IHTMLElementCollection>(inputs)),
              (std::vector<CStringW>{u"INPUT#user", u"INPUT#pass", u"INPUT#token", u"INPUT#remember", u"INPUT#r1",
                                     u"INPUT#r2", u"INPUT#go", u"INPUT#q"}));
    CQvComQIPtr<IDispatch> byName;
    all->item(CComVariant(u"pass"), CComVariant(), &byName);
    EXPECT_TRUE(CQvComQIPtr<IHTMLInputTextElement>(byName));
    CQvComQIPtr<IDispatch> past;
    EXPECT_EQ(all->item(CComVariant(int64_t(999)), CComVariant(), &past), S_OK);
    EXPECT_FALSE(past);

    // A form's elements are its controls in order, without image inputs,
    // as browsers list them.
    CQvComQIPtr<IHTMLFormElement> login = Element<IHTMLFormElement>(u"login");
    int64_t n = 0;
    login->get_length(&n);
    EXPECT_EQ(n, 9);
    CQvComQIPtr<IDispatch> last;
    login->item(CComVariant(int64_t(8)), CComVariant(), &last);
    ASSERT_TRUE(last);
    CStringW id;
    CQvComQIPtr<IHTMLElement>(last)->get_id(&id);
    EXPECT_EQ(id, u"submit");
    CQvComQIPtr<IHTMLFormElement> owner;
    Element<IHTMLInputElement>(u"pass")->get_form(&owner);
    EXPECT_TRUE(owner.IsEqualObject(login));
}

TEST_F(InMemoryPageTest, ElementsAnswerTheInterfacesOfTheirKind)
{
    struct Case
    {
        const char16_t* id;
        int iid;
        bool answers;
    };
    const Case cases[] = {
        {u"user", IID_IHTMLInputElement, true},     {u"user", IID_IHTMLInputTextElement, true},
        {u"pass", IID_IHTMLInputTextElement, true}, {u"token", IID_IHTMLInputHiddenElement, true},
        {u"token", IID_IHTMLInputTextElement, false}, {u"remember", IID_IHTMLInputTextElement, false},
        {u"go", IID_IHTMLInputImage, true},         {u"note", IID_IHTMLTextAreaElement, true},
        {u"note", IID_IHTMLInputElement, false},    {u"country", IID_IHTMLSelectElement, true},
        {u"submit", IID_IHTMLButtonElement, true},  {u"help", IID_IHTMLAnchorElement, true},
        {u"logo", IID_IHTMLImgElement, true},       {u"spot", IID_IHTMLAreaElement, true},
        {u"login", IID_IHTMLFormElement, true},     {u"intro", IID_IHTMLFormElement, false},
        {u"intro", IID_IHTMLElement4, true},        {u"intro", IID_IHTMLDOMTextNode, false},
    };
    for (const Case& c : cases) {
        void* p = nullptr;
        IHTMLElement* e = m_page.ElementById(c.id);
        ASSERT_NE(e, nullptr);
        const HRESULT hr = e->QueryInterface(c.iid, &p);
        EXPECT_EQ(QvSucceeded(hr), c.answers) << std::hex << c.iid;
        if (QvSucceeded(hr))
            e->Release();
    }
    // A label names its field; a text node answers only as a node.
    CQvComQIPtr<IHTMLDOMNode> intro = Element<IHTMLDOMNode>(u"intro");
    CQvComQIPtr<IHTMLDOMNode> text;
    intro->get_firstChild(&text);
    CQvComQIPtr<IHTMLDOMTextNode> textNode(text);
    ASSERT_TRUE(textNode);
    CStringW data;
    textNode->get_data(&data);
    EXPECT_EQ(data, u"Welcome ");
    EXPECT_FALSE(CQvComQIPtr<IHTMLElement>(text));
    CQvComQIPtr<IHTMLDOMNode> bold;
    text->get_nextSibling(&bold);
    CStringW tag;
    CQvComQIPtr<IHTMLElement>(bold)->get_tagName(&tag);
    EXPECT_EQ(tag, u"B");
    CQvComQIPtr<IHTMLElement> introElement(intro);
    introElement->get_innerText(&data);
    EXPECT_EQ(data, u"Welcome back");
}

TEST_F(InMemoryPageTest, ControlsStartAsABrowserShowsThemAndKeepWhatIsFilled)
{
    CQvComQIPtr<IHTMLInputElement> user = Element<IHTMLInputElement>(u"user");
    CStringW text;
    user->get_value(&text);
    EXPECT_EQ(text, u"pre");
    user->get_placeholder(&text);
    EXPECT_EQ(text, u"you@example.com");
    int64_t n = 0;
    user->get_maxLength(&n);
    EXPECT_EQ(n, 40);
    user->put_value(u"ann");
    EXPECT_EQ(m_page.ValueOf(u"user"), u"ann");
    user->get_defaultValue(&text);
    EXPECT_EQ(text, u"pre");

    CQvComQIPtr<IHTMLTextAreaElement> note = Element<IHTMLTextAreaElement>(u"note");
    note->get_value(&text);
    EXPECT_EQ(text, u"first line");

    // The select shows its marked option; options are read by index.
    CQvComQIPtr<IHTMLSelectElement> country = Element<IHTMLSelectElement>(u"country");
    country->get_selectedIndex(&n);
    EXPECT_EQ(n, 1);
    country->get_length(&n);
    EXPECT_EQ(n, 3);
    CQvComQIPtr<IDispatch> third;
    country->item(CComVariant(int64_t(2)), CComVariant(), &third);
    CQvComQIPtr<IHTMLOptionElement> option(third);
    option->get_text(&text);
    EXPECT_EQ(text, u"Other land");
    option->get_value(&text);
    EXPECT_EQ(text, u"Other land");
    option->put_selected(true);
    EXPECT_EQ(m_page.ValueOf(u"country"), u"Other land");
    country->put_selectedIndex(0);
    EXPECT_EQ(m_page.ValueOf(u"country"), u"CA");

    // Radio buttons of one group exclude each other.
    EXPECT_TRUE(m_page.CheckedOf(u"r1"));
    Element<IHTMLInputElement>(u"r2")->put_checked(true);
    EXPECT_FALSE(m_page.CheckedOf(u"r1"));
    EXPECT_TRUE(m_page.CheckedOf(u"remember"));

    // Visibility and display as the filler reads them.
    CQvComQIPtr<IHTMLCurrentStyle> style;
    Element<IHTMLElement2>(u"q")->get_currentStyle(&style);
    style->get_display(&text);
    EXPECT_EQ(text, u"none");
    Element<IHTMLElement2>(u"token")->get_currentStyle(&style);
    style->get_display(&text);
    EXPECT_EQ(text, u"none");
    Element<IHTMLElement2>(u"help")->get_currentStyle(&style);
    style->get_visibility(&text);
    EXPECT_EQ(text, u"hidden");

    // What the page is asked to do is logged.
    Element<IHTMLElement>(u"submit")->click();
    Element<IHTMLFormElement>(u"login")->submit();
    bool cancelled = true;
    Element<IHTMLElement3>(u"user")->FireEvent(u"onchange", nullptr, &cancelled);
    EXPECT_EQ(m_page.Actions(), (std::vector<std::string>{"click #submit", "submit #login", "fire onchange #user"}));

    CStringW state;
    m_doc->get_readyState(&state);
    EXPECT_EQ(state, u"complete");
    m_page.SetReadyState(0, u"loading");
    m_doc->get_readyState(&state);
    EXPECT_EQ(state, u"loading");
    m_doc->get_title(&text);
    EXPECT_EQ(text, u"Sign in");
}

TEST_F(InMemoryPageTest, WindowEventAndBrowserObjectsAreReachable)
{
    CQvComQIPtr<IHTMLWindow2> window;
    ASSERT_EQ(m_doc->get_parentWindow(&window), S_OK);
    CQvComQIPtr<IHTMLEventObj> event;
    ASSERT_EQ(window->get_event(&event), S_OK);
    event->put_keyCode(13);
    int64_t code = 0;
    event->get_keyCode(&code);
    EXPECT_EQ(code, 13);

    CQvComQIPtr<IWebBrowserApp> browser(m_doc);
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser.IsEqualObject(m_page.Browser()));
    CStringW url;
    browser->get_LocationURL(&url);
    EXPECT_EQ(url, u"https://a.example/login");
    // Without a page script the host is not offered.
    EXPECT_FALSE(CQvComQIPtr<IKelvanorJSHost>(m_doc));

    std::string error;
    EXPECT_EQ(m_page.AddFrame(u"https://a.example/x", "<html><body><p>open", &error), -1);
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_EQ(m_page.AddFrame(u"https://b.example/frame", "<html><body/></html>"), 1);
    EXPECT_FALSE(CQvComQIPtr<IWebBrowserApp>(m_page.Browser(1)).IsEqualObject(m_page.Browser(0)));
}

TEST(InMemoryPageLifetime, ElementsHeldPastThePageStayHarmless)
{
    const int before = InMemoryPage::LiveObjects();
    CQvComQIPtr<IHTMLElement> kept;
    {
        InMemoryPage page;
        ASSERT_EQ(page.AddFrameFromFile(u"https://a.example/", "page/login.xhtml"), 0);
        kept = page.ElementById(u"user");
    }
    CQvComQIPtr<IHTMLFormElement> form;
    CQvComQIPtr<IHTMLInputElement>(kept)->get_form(&form);
    EXPECT_FALSE(form);
    CQvComQIPtr<IDispatch> doc;
    EXPECT_EQ(kept->get_document(&doc), E_FAIL);
    kept.Release();
    EXPECT_EQ(InMemoryPage::LiveObjects(), before);
}

TEST(ScriptedPageScript, FollowsTheExchangeAndReportsMismatches)
{
    QvSetConnectorKind(QV_CONNECTOR_NONE);
    CRefCountingPtr<ScriptedPageScript> script(new ScriptedPageScript);
    std::string error;
    ASSERT_TRUE(script->LoadFile("page/exchange-fill.json", &error)) << error;
    InMemoryPage page;
    ASSERT_EQ(page.AddFrameFromFile(u"https://a.example/", "page/login.xhtml"), 0);
    page.SetPageScript(script, PageScriptHost::kSynchronous);

    int count = 0;
    EXPECT_TRUE(QvHaveFormsJS(page.Document(), count));
    EXPECT_EQ(count, 2);
    CSubmitFormInfo info;
    info.m_sTagName = u"BUTTON";
    info.m_sType = u"submit";
    info.m_sButtonCaption = u"Sign in";
    CQvClickButtonCoords coords;
    const CFilledFormList noForms;
    _QvFindSubmitButton(page.Document(), page.Browser(), nullptr, info, noForms, false, coords);
    EXPECT_EQ(coords.m_nSubmitButtonsFound, 1);
    EXPECT_EQ(coords.m_enMatchLevel, 3);
    QvCallAsyncJS(page.Browser(), u"GoFill0");
    const auto messages = script->TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].name, u"GoFill0");
    EXPECT_EQ(messages[0].data, u"{\"url\":\"https:\\/\\/a.example\\/\"}");
    EXPECT_TRUE(script->TakeMessages().empty());
    _QvClickSubmitButton(coords);
    EXPECT_TRUE(script->Finished());
    EXPECT_TRUE(script->Errors().empty()) << script->Errors().front();
    EXPECT_EQ(script->Calls().size(), 4u);

    // A record that differs, a wrong function and a call past the end are reported.
    ASSERT_TRUE(script->LoadFile("page/exchange-fill.json"));
    CStringW answer;
    QvCallJS(page.Browser(), u"Other", answer);
    info.m_sButtonCaption = u"Log in";
    _QvFindSubmitButton(page.Document(), page.Browser(), nullptr, info, noForms, false, coords);
    QvCallAsyncJS(page.Browser(), u"GoFill0");
    QvCallAsyncJS(page.Browser(), u"ClickSubmitButton");
    QvCallAsyncJS(page.Browser(), u"Extra");
    ASSERT_EQ(script->Errors().size(), 3u);
    EXPECT_NE(script->Errors()[0].find("expected HaveForms"), std::string::npos);
    EXPECT_NE(script->Errors()[1].find("differs"), std::string::npos);
    EXPECT_NE(script->Errors()[2].find("no step left"), std::string::npos);

    for (const char16_t* bad : {u"[]", u"{\"steps\":[{\"answer\":1}]}", u"{\"steps\":[{\"call\":\"a\",\"message\":1}]}"})
        EXPECT_FALSE(script->Load(bad));
}

} // namespace
