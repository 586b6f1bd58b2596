// The page document the form filler is tested on, made with the builder:
// positions through the element position service, the log of what was done
// to the page, scripted page behaviour and scripted failures.
#include <gtest/gtest.h>

#include <functional>

#include "QvNodePosition.h"
#include "support/AssertCapture.h"
#include "support/InMemoryPage.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageBuilder;
using kvtest::PageChange;
using kvtest::PageEvent;
using kvtest::PageFault;
using kvtest::PageFaultError;

// What a check answers when the call did not fail as scripted.
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFF);

/** A login form laid out as a browser would: the form positioned, its
 *  fields measured from it, a caption text before the user field. */
PageBuilder LoginPage()
{
    PageBuilder b;
    b.Open(u"form", {{u"id", u"f"}, {u"onsubmit", u"return check()"}})
        .Box(8, 40, 400, 120)
        .Open(u"label", {{u"id", u"cap"}, {u"for", u"user"}})
        .Box(10, 12, 60, 18, u"f")
        .Text(u"User name")
        .Box(0, 1, 58, 16)
        .Close()
        .Add(u"input", {{u"id", u"user"}, {u"name", u"user"}, {u"onkeydown", u"k()"}})
        .Box(80, 10, 150, 22, u"f")
        .Add(u"input", {{u"id", u"pass"}, {u"name", u"pass"}, {u"type", u"password"}})
        .Box(80, 40, 150, 22, u"f")
        .Add(u"input", {{u"id", u"keep"}, {u"name", u"keep"}, {u"type", u"checkbox"}})
        .Box(80, 70, 13, 13, u"f")
        .Open(u"select", {{u"id", u"lang"}, {u"name", u"lang"}})
        .Add(u"option", {{u"value", u"en"}})
        .Add(u"option", {{u"value", u"fr"}})
        .Close()
        .Open(u"div", {{u"id", u"go"}, {u"role", u"button"}})
        .Handler(u"onclick")
        .Style(u"block", u"hidden")
        .Text(u"Sign in")
        .Close()
        .Close();
    return b;
}

class PageDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_page.AddFrame(u"https://a.example/", LoginPage().Root()), 0); }
    IHTMLElement* El(const char16_t* id) { return m_page.ElementById(id); }

    InMemoryPage m_page;
};

TEST_F(PageDocumentTest, BuiltTreeAnswersAsTheElementRoadExpects)
{
    CQvComQIPtr<IHTMLElementCollection> all;
    ASSERT_EQ(m_page.Document()->get_all(&all), S_OK);
    int64_t n = 0;
    all->get_length(&n);
    EXPECT_EQ(n, 11); // html body form label input*3 select option*2 div
    int64_t index = -1;
    El(u"user")->get_sourceIndex(&index);
    EXPECT_EQ(index, 4);

    // The text node is the label's only child, so both ends of the walk find it.
    CQvComQIPtr<IHTMLDOMNode> label(El(u"cap")), first, last;
    label->get_firstChild(&first);
    label->get_lastChild(&last);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.IsEqualObject(last));
    CStringW data;
    CQvComQIPtr<IHTMLDOMTextNode>(first)->get_data(&data);
    EXPECT_EQ(data, u"User name");

    // Computed style, title, handlers as objects where the page has them.
    CQvComQIPtr<IHTMLCurrentStyle> style;
    CQvComQIPtr<IHTMLElement2>(El(u"go"))->get_currentStyle(&style);
    CStringW visibility;
    style->get_visibility(&visibility);
    EXPECT_EQ(visibility, u"hidden");
    CComVariant handler;
    El(u"go")->get_onclick(&handler);
    EXPECT_TRUE(handler.IsObject());
    El(u"user")->get_onkeydown(&handler);
    EXPECT_TRUE(handler.IsObject());
    El(u"user")->get_onkeyup(&handler);
    EXPECT_TRUE(handler.IsEmpty());
    CComVariant submitHandler;
    CQvComQIPtr<IHTMLFormElement>(El(u"f"))->get_onsubmit(&submitHandler);
    EXPECT_TRUE(submitHandler.IsObject());
}

TEST_F(PageDocumentTest, PositionsComeFromTheBoxesRelativeToTheOffsetParent)
{
    QvPosition pos;
    ASSERT_TRUE(QvGetNodePosn(El(u"pass"), pos));
    EXPECT_EQ(pos.m_nRefIndex, 2); // the form
    EXPECT_TRUE(pos.m_pRefElement.IsEqualObject(El(u"f")));
    EXPECT_EQ((std::vector<int64_t>{pos.m_nLeft, pos.m_nTop, pos.m_nWidth, pos.m_nHeight}),
              (std::vector<int64_t>{80, 40, 150, 22}));

    // The top of the chain has no reference element.
    QvPosition top;
    ASSERT_TRUE(QvGetNodePosn(El(u"f"), top));
    EXPECT_FALSE(top.m_pRefElement);
    EXPECT_EQ(top.m_nRefIndex, -1);

    // A text node is measured from its parent element.
    CNodePositionHelperSafari helper;
    CQvComQIPtr<IHTMLDOMNode> label(El(u"cap")), text;
    label->get_firstChild(&text);
    QvPosition textPos;
    ASSERT_TRUE(helper.GetTextNodePosition(CQvComQIPtr<IHTMLDOMTextNode>(text), textPos));
    EXPECT_EQ(textPos.m_nRefIndex, 3);
    EXPECT_EQ(textPos.m_nWidth, 58);
    EXPECT_FALSE(helper.GetTextNodePosition(nullptr, textPos));

    // Nodes without a box, and pages read from XHTML, keep the failure of a
    // document without layout: reported, and false.
    kvtest::AssertCapture asserts;
    QvPosition none;
    EXPECT_FALSE(helper.GetNodePosition(El(u"lang"), none));
    EXPECT_EQ(none.m_nLeft, -1);
    InMemoryPage xhtml;
    ASSERT_EQ(xhtml.AddFrameFromFile(u"https://a.example/login", "page/login.xhtml"), 0);
    EXPECT_FALSE(QvGetNodePosn(xhtml.ElementById(u"user"), none));
    EXPECT_FALSE(QvGetNodePosn(nullptr, none));
    EXPECT_EQ(asserts.Count(u"FALSE"), 3);
}

TEST_F(PageDocumentTest, LogKeepsWhatWasDoneInOrder)
{
    CQvComQIPtr<IHTMLDocument4> doc4(m_page.Document());
    CQvComQIPtr<IHTMLEventObj> event;
    ASSERT_EQ(doc4->createEventObject(nullptr, &event), S_OK);
    event->put_keyCode(65);
    CQvComQIPtr<IHTMLEventObj2>(event)->put_shiftKey(true);
    CComVariant eventArg(static_cast<IUnknown*>(static_cast<IHTMLEventObj*>(event)));

    CQvComQIPtr<IHTMLElement2>(El(u"user"))->focus();
    bool cancelled = true;
    CQvComQIPtr<IHTMLElement3>(El(u"user"))->FireEvent(u"onkeydown", &eventArg, &cancelled);
    EXPECT_FALSE(cancelled);
    CQvComQIPtr<IHTMLInputElement>(El(u"user"))->put_value(u"ann");
    CQvComQIPtr<IHTMLInputElement>(El(u"keep"))->put_checked(true);
    CQvComQIPtr<IHTMLSelectElement>(El(u"lang"))->put_selectedIndex(1);
    event->put_keyCode(13);
    CQvComQIPtr<IHTMLEventObj2>(event)->put_shiftKey(false);
    CQvComQIPtr<IHTMLElement3>(El(u"pass"))->FireEvent(u"onkeydown", &eventArg, nullptr);
    El(u"go")->click();
    CQvComQIPtr<IHTMLFormElement>(El(u"f"))->submit();

    struct Want
    {
        PageEvent::Kind kind;
        const char* element;
        const char16_t* name;
        const char16_t* value;
        int64_t number, keyCode;
        bool shift;
    };
    const Want want[] = {
        {PageEvent::kFocus, "#user", u"", u"", 0, 0, false},
        {PageEvent::kEvent, "#user", u"onkeydown", u"", 0, 65, true},
        {PageEvent::kValue, "#user", u"", u"ann", 0, 0, false},
        {PageEvent::kChecked, "#keep", u"", u"", 1, 0, false},
        {PageEvent::kSelectedIndex, "#lang", u"", u"", 1, 0, false},
        {PageEvent::kEvent, "#pass", u"onkeydown", u"", 0, 13, false},
        {PageEvent::kEnter, "#pass", u"", u"", 0, 0, false},
        {PageEvent::kClick, "#go", u"", u"", 0, 0, false},
        {PageEvent::kSubmit, "#f", u"", u"", 0, 0, false},
    };
    const std::vector<PageEvent>& got = m_page.Events();
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].element, want[i].element);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].number, want[i].number);
        EXPECT_EQ(got[i].keyCode, want[i].keyCode);
        EXPECT_EQ(got[i].shift, want[i].shift);
    }
    EXPECT_EQ(m_page.ValueOf(u"user"), u"ann");
    EXPECT_EQ(m_page.ValueOf(u"lang"), u"fr");
    EXPECT_TRUE(m_page.CheckedOf(u"keep"));
}

TEST_F(PageDocumentTest, PageChangesUnderTheFillerWhenAnEventReachesAnElement)
{
    m_page.When(u"#user", u"onchange", PageChange{PageChange::kRename, u"login"});
    m_page.When(u"#pass", u"focus", PageChange{PageChange::kRetype, u"text"});
    m_page.When(u"#pass", u"onblur", PageChange{PageChange::kDisplay, u"none"});
    m_page.When(u"div", u"click", PageChange{PageChange::kFrameGone, {}});

    CQvComQIPtr<IHTMLInputElement> user(El(u"user")), pass(El(u"pass"));
    CStringW name, type, display;
    CQvComQIPtr<IHTMLElement3>(El(u"user"))->FireEvent(u"onfocus", nullptr, nullptr);
    user->get_name(&name);
    EXPECT_EQ(name, u"user"); // another event changes nothing
    CQvComQIPtr<IHTMLElement3>(El(u"user"))->FireEvent(u"onchange", nullptr, nullptr);
    user->get_name(&name);
    EXPECT_EQ(name, u"login");

    CQvComQIPtr<IHTMLElement2>(El(u"pass"))->focus();
    pass->get_type(&type);
    EXPECT_EQ(type, u"text");
    CQvComQIPtr<IHTMLElement3>(El(u"pass"))->FireEvent(u"onblur", nullptr, nullptr);
    CQvComQIPtr<IHTMLCurrentStyle> style;
    CQvComQIPtr<IHTMLElement2>(El(u"pass"))->get_currentStyle(&style);
    style->get_display(&display);
    EXPECT_EQ(display, u"none");

    EXPECT_TRUE(InMemoryPage::ProcessMessages(&m_page, u"onchange"));
    El(u"go")->click();
    EXPECT_FALSE(InMemoryPage::ProcessMessages(&m_page, u"click"));
}

TEST_F(PageDocumentTest, ScriptedFailuresReachTheCaller)
{
    enum class Want { kFails, kNothing, kThrows };
    struct Case
    {
        const char16_t* target;
        const char* operation;
        PageFault fault;
        int iid;
        Want want;
        std::function<HRESULT(InMemoryPage&)> call;
    };
    auto tagName = [](InMemoryPage& page) {
        CStringW tag = u"x";
        const HRESULT hr = page.ElementById(u"user")->get_tagName(&tag);
        return tag.IsEmpty() || !QvSucceeded(hr) ? hr : E_UNEXPECTED;
    };
    auto all = [](InMemoryPage& page) {
        CQvComQIPtr<IHTMLElementCollection> c;
        const HRESULT hr = page.Document()->get_all(&c);
        return !c ? hr : E_UNEXPECTED;
    };
    auto item = [](InMemoryPage& page) {
        CQvComQIPtr<IHTMLElementCollection> c;
        page.Document()->get_all(&c);
        CQvComQIPtr<IDispatch> e;
        const HRESULT hr = c->item(CComVariant(0), CComVariant(), &e);
        return !e ? hr : E_UNEXPECTED;
    };
    auto query = [](InMemoryPage& page) {
        void* p = nullptr;
        const HRESULT hr = page.ElementById(u"pass")->QueryInterface(IID_IHTMLInputElement, &p);
        return p ? E_UNEXPECTED : (hr == E_NOINTERFACE ? S_OK : hr);
    };
    auto parent = [](InMemoryPage& page) {
        CQvComQIPtr<IHTMLElement> p;
        const HRESULT hr = page.ElementById(u"pass")->get_parentElement(&p);
        return !p ? hr : E_UNEXPECTED;
    };
    auto box = [](InMemoryPage& page) {
        QvPosition pos;
        return QvGetNodePosn(page.ElementById(u"pass"), pos) ? E_UNEXPECTED : E_FAIL;
    };
    auto handler = [](InMemoryPage& page) {
        CComVariant h;
        const HRESULT hr = page.ElementById(u"go")->get_onclick(&h);
        return h.IsEmpty() ? hr : E_UNEXPECTED;
    };
    auto value = [](InMemoryPage& page) {
        const HRESULT hr = CQvComQIPtr<IHTMLInputElement>(page.ElementById(u"user"))->put_value(u"v");
        return page.ValueOf(u"user").IsEmpty() ? hr : E_UNEXPECTED;
    };
    const Case cases[] = {
        {u"#user", "get_tagName", PageFault::kFail, 0, Want::kFails, tagName},
        {u"input", "get_tagName", PageFault::kNothing, 0, Want::kNothing, tagName},
        {u"*", "get_tagName", PageFault::kThrow, 0, Want::kThrows, tagName},
        {u"document", "get_all", PageFault::kFail, 0, Want::kFails, all},
        {u"document", "get_all", PageFault::kNothing, 0, Want::kNothing, all},
        {u"collection", "item", PageFault::kThrow, 0, Want::kThrows, item},
        {u"collection", "item", PageFault::kNothing, 0, Want::kNothing, item},
        {u"#pass", "QueryInterface", PageFault::kFail, IID_IHTMLInputElement, Want::kNothing, query},
        {u"#pass", "QueryInterface", PageFault::kThrow, 0, Want::kThrows, query},
        {u"#pass", "get_parentElement", PageFault::kNothing, 0, Want::kNothing, parent},
        {u"#pass", "GetOffsetBox", PageFault::kFail, 0, Want::kFails, box},
        {u"#go", "get_onclick", PageFault::kNothing, 0, Want::kNothing, handler},
        {u"#user", "put_value", PageFault::kFail, 0, Want::kFails, value},
    };
    const int live = InMemoryPage::LiveObjects();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(int(c.fault)));
        InMemoryPage page;
        ASSERT_EQ(page.AddFrame(u"https://a.example/", LoginPage().Root()), 0);
        page.Fail(c.target, c.operation, c.fault, c.iid);
        switch (c.want) {
        case Want::kFails:
            EXPECT_FALSE(QvSucceeded(c.call(page)));
            break;
        case Want::kNothing:
            EXPECT_EQ(c.call(page), S_OK);
            break;
        case Want::kThrows:
            EXPECT_THROW(c.call(page), PageFaultError);
            break;
        }
        // Other objects and calls are untouched.
        CStringW id;
        EXPECT_EQ(page.ElementById(u"keep")->get_id(&id), S_OK);
        EXPECT_EQ(id, u"keep");
        page.ClearFailures();
        EXPECT_EQ(tagName(page), E_UNEXPECTED);
    }
    EXPECT_EQ(InMemoryPage::LiveObjects(), live);
}

} // namespace
