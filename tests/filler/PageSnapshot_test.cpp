// The page document made from pages that headless Chromium lays out: on
// every fixture the document's order, tree walks, collections, form
// elements and boxes are compared with what Chromium itself answered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "FormFillerChromium.h"
#include "QvNodePosition.h"
#include "support/InMemoryPage.h"
#include "support/PageSnapshot.h"
#include "zot-utf.h"

namespace {

using kvtest::InMemoryPage;
using kvtest::PageSnapshot;

int64_t IndexOf(IUnknown* node)
{
    int64_t index = -1;
    CQvComQIPtr<IHTMLElement> element(node);
    if (element)
        element->get_sourceIndex(&index);
    return index;
}

CQvComQIPtr<IHTMLElement> ItemOf(IHTMLElementCollection* collection, int64_t i)
{
    CQvComQIPtr<IDispatch> item;
    collection->item(CComVariant(i), CComVariant(), &item);
    return CQvComQIPtr<IHTMLElement>(item);
}

std::vector<int64_t> IndexesOf(IHTMLElementCollection* collection)
{
    std::vector<int64_t> out;
    int64_t n = 0;
    collection->get_length(&n);
    for (int64_t i = 0; i < n; ++i)
        out.push_back(IndexOf(ItemOf(collection, i)));
    return out;
}

/** A node as the snapshot names it: an element's source index, or "t" and
 *  the text for a text node. */
std::string Describe(IHTMLDOMNode* node)
{
    CQvComQIPtr<IHTMLDOMTextNode> text(node);
    if (text) {
        CStringW data;
        text->get_data(&data);
        return "t:" + std::string(QvUnicodeToUtf8(data).GetString());
    }
    return "e:" + std::to_string(IndexOf(node));
}

std::string Describe(const PageSnapshot& snap, const std::pair<bool, int64_t>& node)
{
    if (node.first)
        return "t:" + std::string(QvUnicodeToUtf8(snap.texts[size_t(node.second)].text).GetString());
    return "e:" + std::to_string(node.second);
}

/** One Chromium run per fixture and test program, shared by the checks of that fixture. */
const PageSnapshot* Snapshot(const std::string& fixture, std::string& error)
{
    static std::map<std::string, PageSnapshot> cache;
    if (auto it = cache.find(fixture); it != cache.end())
        return &it->second;
    PageSnapshot snap;
    if (!kvtest::SnapshotWithChromium("filler/" + fixture, snap, error))
        return nullptr;
    return &cache.emplace(fixture, std::move(snap)).first->second;
}

class PageSnapshotTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(kvtest::FindChromium().empty()) << "chromium is not installed; scripts/setup installs it";
        std::string error;
        const PageSnapshot* snap = Snapshot(GetParam(), error);
        ASSERT_TRUE(snap) << error;
        m_snap = *snap;
        ASSERT_EQ(m_page.AddFrame(u"https://a.example/", m_snap.root), 0);
        ASSERT_EQ(m_page.Document()->get_all(&m_all), S_OK);
    }

    CQvComQIPtr<IHTMLElement> Element(int64_t i) { return ItemOf(m_all, i); }
    void CheckTree();
    void CheckPositions();

    PageSnapshot m_snap;
    InMemoryPage m_page;
    CQvComQIPtr<IHTMLElementCollection> m_all;
};

// Each fixture's checks, the form filler's too, run in one test, so that a
// test run starts Chromium once per fixture.
TEST_P(PageSnapshotTest, DocumentAndFillerAgreeWithChromium)
{
    {
        SCOPED_TRACE("tree, collections and forms");
        CheckTree();
    }
    {
        SCOPED_TRACE("boxes");
        CheckPositions();
    }
    // The form filler reads the same page.
    {
        SCOPED_TRACE("visibility and positions");
        kvtest::CheckVisibilityOnChromium(m_snap, m_page);
    }
    {
        SCOPED_TRACE("captions");
        kvtest::CheckCaptionsOnChromium(m_snap, m_page);
    }
    {
        SCOPED_TRACE("page-field records");
        kvtest::CheckRecordsOnChromium(m_snap, m_page);
    }
    SCOPED_TRACE("input iterator");
    kvtest::CheckIteratorOnChromium(m_snap, m_page);
}

void PageSnapshotTest::CheckTree()
{
    // Source indexes follow document.all order.
    int64_t count = 0;
    m_all->get_length(&count);
    ASSERT_EQ(size_t(count), m_snap.elements.size());
    for (int64_t i = 0; i < count; ++i) {
        CQvComQIPtr<IHTMLElement> e = Element(i);
        ASSERT_TRUE(e);
        EXPECT_EQ(IndexOf(e), i);
        CStringW tag, want = m_snap.elements[size_t(i)].tag;
        e->get_tagName(&tag);
        want.MakeUpper();
        EXPECT_EQ(tag, want) << i;
    }

    // Walks by first child and next sibling, by last child and previous
    // sibling, and back up by parent visit the nodes Chromium has.
    for (int64_t i = 0; i < count; ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        std::vector<std::string> want, forward, backward;
        for (const auto& node : m_snap.elements[size_t(i)].nodes)
            want.push_back(Describe(m_snap, node));
        CQvComQIPtr<IHTMLDOMNode> parent(static_cast<IHTMLElement*>(Element(i))), node;
        parent->get_firstChild(&node);
        while (node) {
            forward.push_back(Describe(node));
            CQvComQIPtr<IHTMLDOMNode> up;
            node->get_parentNode(&up);
            EXPECT_TRUE(up.IsEqualObject(parent));
            CQvComQIPtr<IHTMLDOMNode> next;
            node->get_nextSibling(&next);
            node = next;
        }
        parent->get_lastChild(&node);
        while (node) {
            backward.insert(backward.begin(), Describe(node));
            CQvComQIPtr<IHTMLDOMNode> previous;
            node->get_previousSibling(&previous);
            node = previous;
        }
        EXPECT_EQ(forward, want);
        EXPECT_EQ(backward, want);
        CQvComQIPtr<IHTMLElement> parentElement;
        Element(i)->get_parentElement(&parentElement);
        EXPECT_EQ(parentElement ? IndexOf(parentElement) : -1, m_snap.elements[size_t(i)].parent);
    }

    // tags collections equal getElementsByTagName.
    for (const auto& [tag, want] : m_snap.tags) {
        CQvComQIPtr<IDispatch> sub;
        ASSERT_EQ(m_all->tags(CComVariant(CStringW(QvUtf8ToUnicode(tag.c_str()))), &sub), S_OK);
        EXPECT_EQ(IndexesOf(CQvComQIPtr<IHTMLElementCollection>(sub)), want) << tag;
    }

    // The forms and each form's elements in Chromium's order, and the form
    // every listed control names.
    CQvComQIPtr<IHTMLElementCollection> forms;
    ASSERT_EQ(m_page.Document()->get_forms(&forms), S_OK);
    std::vector<int64_t> wantForms;
    for (const PageSnapshot::Form& f : m_snap.forms)
        wantForms.push_back(f.index);
    EXPECT_EQ(IndexesOf(forms), wantForms);
    for (const PageSnapshot::Form& f : m_snap.forms) {
        CQvComQIPtr<IHTMLFormElement> form(static_cast<IHTMLElement*>(Element(f.index)));
        ASSERT_TRUE(form);
        int64_t n = 0;
        form->get_length(&n);
        std::vector<int64_t> got;
        for (int64_t k = 0; k < n; ++k) {
            CQvComQIPtr<IDispatch> item;
            form->item(CComVariant(k), CComVariant(), &item);
            got.push_back(IndexOf(item));
        }
        EXPECT_EQ(got, f.elements) << "form " << f.index;
    }
    for (int64_t i = 0; i < count; ++i) {
        CQvComQIPtr<IHTMLInputElement> input(static_cast<IHTMLElement*>(Element(i)));
        if (!input)
            continue;
        CQvComQIPtr<IHTMLFormElement> owner;
        input->get_form(&owner);
        EXPECT_EQ(owner ? IndexOf(owner) : -1, m_snap.elements[size_t(i)].form) << i;
    }
}

void PageSnapshotTest::CheckPositions()
{
    CNodePositionHelperSafari helper;
    for (size_t i = 0; i < m_snap.elements.size(); ++i) {
        const PageSnapshot::Element& want = m_snap.elements[i];
        if (!want.hasBox)
            continue;
        SCOPED_TRACE("element " + std::to_string(i));
        QvPosition pos;
        ASSERT_TRUE(helper.GetNodePosition(Element(int64_t(i)), pos));
        EXPECT_EQ((std::vector<int64_t>{pos.m_nLeft, pos.m_nTop, pos.m_nWidth, pos.m_nHeight, pos.m_nRefIndex}),
                  (std::vector<int64_t>{want.box.left, want.box.top, want.box.width, want.box.height,
                                        want.box.offsetParent}));
        EXPECT_EQ(pos.m_pRefElement ? IndexOf(pos.m_pRefElement) : -1, want.box.offsetParent);

        // Lifting through the offset parents up to the top of the chain
        // gives the place Chromium drew the box at (the fixtures put no
        // borders on offset parents; offsets are rounded at every step).
        // The body and the root measure from nowhere and answer 0.
        if (want.display == u"none" || want.box.width == 0 || want.box.offsetParent < 0)
            continue;
        int64_t left = pos.m_nLeft, top = pos.m_nTop, steps = 1;
        CQvComQIPtr<IHTMLElement> ref = pos.m_pRefElement;
        while (ref) {
            QvPosition up;
            ASSERT_TRUE(QvGetNodePosn(ref, up));
            left += up.m_nLeft;
            top += up.m_nTop;
            ref = up.m_pRefElement;
            ++steps;
        }
        EXPECT_LE(std::abs(double(left) - want.rect[0]), double(steps));
        EXPECT_LE(std::abs(double(top) - want.rect[1]), double(steps));
    }

    // Text nodes are measured from their parent element.
    std::vector<CQvComQIPtr<IHTMLDOMTextNode>> texts;
    for (int64_t i = 0; i < int64_t(m_snap.elements.size()); ++i) {
        CQvComQIPtr<IHTMLDOMNode> node, next;
        CQvComQIPtr<IHTMLDOMNode>(static_cast<IHTMLElement*>(Element(i)))->get_firstChild(&node);
        for (; node; node = next) {
            if (CQvComQIPtr<IHTMLDOMTextNode> text(node); text)
                texts.push_back(text);
            node->get_nextSibling(&next);
        }
    }
    // Texts were listed by the snapshot in the same element-by-element order.
    ASSERT_EQ(texts.size(), m_snap.texts.size());
    int laid = 0;
    for (size_t k = 0; k < texts.size(); ++k) {
        const PageSnapshot::Text& want = m_snap.texts[k];
        QvPosition pos;
        if (!want.hasBox) {
            EXPECT_FALSE(CQvComQIPtr<IQvElementBox>(static_cast<IHTMLDOMTextNode*>(texts[k])));
            continue;
        }
        ++laid;
        ASSERT_TRUE(helper.GetTextNodePosition(texts[k], pos)) << k;
        EXPECT_EQ((std::vector<int64_t>{pos.m_nLeft, pos.m_nTop, pos.m_nWidth, pos.m_nHeight, pos.m_nRefIndex}),
                  (std::vector<int64_t>{want.box.left, want.box.top, want.box.width, want.box.height, want.parent}))
            << k;
    }
    EXPECT_GT(laid, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PageSnapshotTest,
                         ::testing::Values("login-one-step.html", "login-two-steps.html", "password-only.html",
                                           "captions-table.html", "captions-text.html", "placeholders.html",
                                           "split-fields.html", "address.html", "hidden-fields.html",
                                           "choices.html", "submit-controls.html", "several-forms.html",
                                           "captions-sides.html", "captions-cases.html"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace

namespace {

/** The page of one fixture, with the source index of each id. */
struct LaidOutPage
{
    explicit LaidOutPage(const char* fixture)
    {
        std::string error;
        const PageSnapshot* s = Snapshot(fixture, error);
        if (!s) {
            ADD_FAILURE() << error;
            return;
        }
        snap = *s;
        page.AddFrame(u"https://a.example/", snap.root);
    }
    int64_t Index(const char16_t* id) { return IndexOf(page.ElementById(id)); }
    const PageSnapshot::Element& Of(const char16_t* id) { return snap.elements.at(size_t(Index(id))); }

    PageSnapshot snap;
    InMemoryPage page;
};

TEST(PageSnapshotAnswers, SubmitControlsKeepChromiumsDefaultButtonsAndThePagesHandlers)
{
    LaidOutPage p("submit-controls.html");
    ASSERT_EQ(p.snap.forms.size(), 7u);
    // The first submit button of a form is its default; a button input, a
    // reset button, a link and a div are not.
    const std::vector<int64_t> want = {p.Index(u"s1"), -1, p.Index(u"i3"), p.Index(u"b4"), -1, -1, -1};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(p.snap.forms[i].defaultButton, want[i]) << i;

    // A handler the page's script set is an object, as one in an attribute.
    struct Case
    {
        const char16_t* id;
        bool hasClick;
    };
    for (const Case& c : {Case{u"d7", true}, Case{u"a5", true}, Case{u"b2", true}, Case{u"d6", false}}) {
        CComVariant handler;
        ASSERT_EQ(p.page.ElementById(c.id)->get_onclick(&handler), S_OK);
        EXPECT_EQ(handler.IsObject(), c.hasClick) << QvUnicodeToUtf8(c.id).GetString();
    }
    CComVariant role;
    p.page.ElementById(u"d6")->getAttribute(u"role", &role);
    EXPECT_EQ(role.Text(), u"button");
}

TEST(PageSnapshotAnswers, HiddenFieldsCarryChromiumsStylesAndVisibility)
{
    LaidOutPage p("hidden-fields.html");
    struct Case
    {
        const char16_t* id;
        const char16_t* display;
        const char16_t* visibility;
        bool checkVisibility;
    };
    const Case cases[] = {
        {u"plain", u"inline-block", u"visible", true}, {u"none", u"inline-block", u"visible", false},
        {u"inveil", u"inline-block", u"hidden", true}, {u"shown", u"inline-block", u"visible", true},
        {u"up", u"block", u"visible", true},           {u"tok", u"none", u"visible", false},
        {u"att", u"none", u"visible", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(c.id).GetString());
        CQvComQIPtr<IHTMLCurrentStyle> style;
        ASSERT_EQ(CQvComQIPtr<IHTMLElement2>(p.page.ElementById(c.id))->get_currentStyle(&style), S_OK);
        CStringW display, visibility;
        style->get_display(&display);
        style->get_visibility(&visibility);
        EXPECT_EQ(display, c.display);
        EXPECT_EQ(visibility, c.visibility);
        EXPECT_EQ(p.Of(c.id).checkVisibility, c.checkVisibility);
    }
    // The field above the page lies above the top of the page; the one
    // inside a display:none block has no box.
    QvPosition up, none;
    ASSERT_TRUE(QvGetNodePosn(p.page.ElementById(u"up"), up));
    EXPECT_EQ(up.m_nTop, -500);
    ASSERT_TRUE(QvGetNodePosn(p.page.ElementById(u"none"), none));
    EXPECT_EQ((std::vector<int64_t>{none.m_nLeft, none.m_nTop, none.m_nWidth, none.m_nHeight, none.m_nRefIndex}),
              (std::vector<int64_t>{0, 0, 0, 0, -1}));
    bool readOnly = false, disabled = false;
    CQvComQIPtr<IHTMLInputElement>(p.page.ElementById(u"ro"))->get_readOnly(&readOnly);
    CQvComQIPtr<IHTMLInputElement>(p.page.ElementById(u"off"))->get_disabled(&disabled);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(disabled);
    EXPECT_EQ(p.page.ValueOf(u"ro"), u"fixed");
}

TEST(PageSnapshotAnswers, LabelsAreChromiumsByForAndByNesting)
{
    LaidOutPage p("choices.html");
    EXPECT_EQ(p.Of(u"ms").labels, (std::vector<int64_t>{p.Index(u"ms") + 1}));
    const std::vector<int64_t> pro = p.Of(u"pro").labels;
    ASSERT_EQ(pro.size(), 1u);
    EXPECT_EQ(p.snap.elements[size_t(pro[0])].tag, u"label");
    EXPECT_EQ(p.snap.elements[size_t(p.Index(u"pro"))].parent, pro[0]);
    // Current states come from the laid-out page, not the attributes alone.
    EXPECT_TRUE(p.page.CheckedOf(u"ms"));
    EXPECT_FALSE(p.page.CheckedOf(u"mr"));
    EXPECT_EQ(p.page.ValueOf(u"size"), u"m");
    int64_t selected = -1;
    CQvComQIPtr<IHTMLSelectElement>(p.page.ElementById(u"country"))->get_selectedIndex(&selected);
    EXPECT_EQ(selected, 0);
}

TEST(PageSnapshotRead, BadDumpsAreRefusedWithAReason)
{
    struct Case
    {
        const char* dump;
        const char* reason;
    };
    const Case cases[] = {
        {"<html><body>nothing</body></html>", "holds no snapshot"},
        {"<html><script type=\"application/json\" id=\"kv-snapshot\">{\"elements\": [</script></html>", "no JSON"},
        {"<html><script type=\"application/json\" id=\"kv-snapshot\">{\"error\": \"TypeError: x\"}</script></html>",
         "TypeError: x"},
        {"<html><script type=\"application/json\" id=\"kv-snapshot\">{\"elements\": [], \"texts\": []}</script>",
         "without elements"},
        {"<html><script type=\"application/json\" id=\"kv-snapshot\">{\"elements\": [{\"tag\": \"html\", "
         "\"parent\": -1, \"nodes\": [[\"e\", 0]]}], \"texts\": []}</script>",
         "out of order"},
        {"<html><script type=\"application/json\" id=\"kv-snapshot\">{\"elements\": [{\"tag\": \"html\", "
         "\"parent\": -1, \"nodes\": [[\"t\", 3]]}], \"texts\": []}</script>",
         "unknown text node"},
    };
    for (const Case& c : cases) {
        PageSnapshot snap;
        std::string error;
        EXPECT_FALSE(kvtest::ReadPageSnapshotFromDump(c.dump, snap, error)) << c.dump;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    // The smallest snapshot makes a page.
    PageSnapshot snap;
    std::string error;
    ASSERT_TRUE(kvtest::ReadPageSnapshotFromDump(
        "<script type=\"application/json\" id=\"kv-snapshot\">{\"elements\": [{\"tag\": \"html\", \"parent\": -1, "
        "\"box\": [0, 0, 800, 600, -1], \"nodes\": [[\"t\", 0]]}], \"texts\": [{\"parent\": 0, \"text\": \"a\\u003cb\", "
        "\"box\": null}]}</script>",
        snap, error))
        << error;
    InMemoryPage page;
    ASSERT_EQ(page.AddFrame(u"https://a.example/", snap.root), 0);
    CQvComQIPtr<IHTMLElementCollection> all;
    page.Document()->get_all(&all);
    CStringW text;
    ItemOf(all, 0)->get_innerText(&text);
    EXPECT_EQ(text, u"a<b");
}

} // namespace
