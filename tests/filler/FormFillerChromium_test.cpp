// The form filler on pages that headless Chromium laid out (called from the
// page document's test of each fixture, which holds the one Chromium run).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "FFMatchString.h"
#include "FormFiller.h"
#include "FormFillerChromium.h"
#include "InputIterator.h"
#include "zot-utf.h"

namespace kvtest {

namespace {

std::string Narrow(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

int64_t IndexOf(IUnknown* node)
{
    int64_t index = -1;
    if (CQvComQIPtr<IHTMLElement> element(node); element)
        element->get_sourceIndex(&index);
    return index;
}

CQvComQIPtr<IHTMLElement> ElementAt(InMemoryPage& page, int64_t index)
{
    CQvComQIPtr<IHTMLElementCollection> all;
    page.Document()->get_all(&all);
    CQvComQIPtr<IDispatch> item;
    all->item(CComVariant(index), CComVariant(), &item);
    return CQvComQIPtr<IHTMLElement>(item);
}

const CStringW* Attr(const PageNode& node, const char16_t* name)
{
    for (const auto& [n, v] : node.attrs)
        if (n == name)
            return &v;
    return nullptr;
}

/** The snapshot's nodes of the elements, by source index. */
void CollectNodes(const PageNode& node, std::vector<const PageNode*>& out)
{
    if (node.tag == u"#text")
        return;
    out.push_back(&node);
    for (const PageNode& child : node.children)
        CollectNodes(child, out);
}

std::vector<const PageNode*> NodesOf(const PageSnapshot& snap)
{
    std::vector<const PageNode*> nodes;
    CollectNodes(snap.root, nodes);
    return nodes;
}

CStringW Lower(CStringW text)
{
    text.MakeLower();
    return text;
}

bool IsField(const CStringW& tag)
{
    return tag == u"input" || tag == u"textarea" || tag == u"select";
}

} // namespace

void CheckVisibilityOnChromium(const PageSnapshot& snap, InMemoryPage& page)
{
    const std::vector<const PageNode*> nodes = NodesOf(snap);
    ASSERT_EQ(nodes.size(), snap.elements.size());
    for (size_t i = 0; i < snap.elements.size(); ++i) {
        const PageSnapshot::Element& e = snap.elements[i];
        const PageNode& node = *nodes[i];
        SCOPED_TRACE("element " + std::to_string(i) + " <" + Narrow(e.tag) + ">");
        const CStringW typeAttr = Lower(Attr(node, u"type") ? *Attr(node, u"type") : CStringW());
        const CStringW type = e.tag == u"input" && typeAttr.IsEmpty() ? CStringW(u"text") : typeAttr;

        // Where the filler decides otherwise than checkVisibility(), on
        // purpose: a field a user cannot type into, a box with nothing in it,
        // a box above the page, and visibility (which checkVisibility() does
        // not consult by default).
        bool want = e.checkVisibility;
        bool hiddenByPage = !e.checkVisibility;
        const char* reason = "checkVisibility()";
        const bool disabled = Attr(node, u"disabled") != nullptr;
        const bool readOnly = Attr(node, u"readonly") != nullptr;
        if (e.tag == u"body") {
            want = true, hiddenByPage = false, reason = "the body is always visible";
        } else if (e.tag == u"input" && type == u"hidden") {
            want = false, reason = "hidden input";
        } else if (IsField(e.tag) && want && disabled) {
            want = false, hiddenByPage = false, reason = "disabled field";
        } else if (e.tag == u"input" && want &&
                   !(type == u"text" || type == u"password" || type == u"email" || type == u"number" ||
                     type == u"tel" || type == u"search" || type == u"radio" || type == u"checkbox" ||
                     type == u"submit" || type == u"button" || type == u"reset" || type == u"image" ||
                     type == u"file")) {
            want = false, hiddenByPage = false, reason = "an input type the filler does not take";
        } else if (want && readOnly && (e.tag == u"textarea" || type == u"text" || type == u"password")) {
            want = false, hiddenByPage = false, reason = "read-only text field";
        } else if (want && e.visibility == u"hidden") {
            want = false, hiddenByPage = true, reason = "visibility hidden";
        } else if (want && e.tag != u"iframe" && e.box.width < 1 && e.box.height < 1) {
            want = false, hiddenByPage = true, reason = "empty box";
        } else if (want && e.rect[1] < 0) {
            want = false, hiddenByPage = true, reason = "above the page";
        }
        SCOPED_TRACE(reason);

        CStringW tag, name, outType = u"(as passed)";
        int8_t hidden = 0;
        const bool got = QvIsElemVisible(ElementAt(page, int64_t(i)), tag, name, outType, hidden);
        EXPECT_EQ(got, want);
        EXPECT_EQ(tag, e.tag);
        // Elements hidden by the page are told apart from refused fields (a
        // hidden input is refused before its style is read).
        if (!want && !(e.tag == u"input" && type == u"hidden")) {
            EXPECT_EQ(hidden != 0, hiddenByPage);
        }
        if (got && IsField(e.tag)) {
            const CStringW rawName = Attr(node, u"name") ? *Attr(node, u"name") : CStringW();
            CStringW blank = rawName;
            EXPECT_EQ(name, blank.Trim().IsEmpty() ? CStringW(u"-no-name-") : Lower(rawName));
        }
        if (got && e.tag == u"input") {
            const bool asText = type == u"email" || type == u"number" || type == u"tel" || type == u"search";
            EXPECT_EQ(outType, asText ? CStringW(u"text") : type);
        }
        if (got && e.tag != u"input") {
            EXPECT_EQ(outType, u"(as passed)");
        }

        // The absolute position is the distance of Chromium's box from the
        // outermost offset parent's (offsets are rounded at every step; an
        // empty box, a line break's, has no place to compare).
        if (!e.hasBox || e.box.offsetParent < 0 || e.display == u"none" || (e.box.width < 1 && e.box.height < 1))
            continue;
        int64_t top = e.box.offsetParent, steps = 1;
        while (snap.elements[size_t(top)].box.offsetParent >= 0) {
            top = snap.elements[size_t(top)].box.offsetParent;
            ++steps;
        }
        QvPosition pos;
        ASSERT_TRUE(QvComputeNodePosition(pos, ElementAt(page, int64_t(i))));
        EXPECT_EQ(pos.m_nRefIndex, top);
        EXPECT_EQ(IndexOf(pos.m_pRefElement), top);
        // Offsets from the body are measured from the page's origin.
        const PageSnapshot::Element& outer = snap.elements[size_t(top)];
        const double originLeft = outer.tag == u"body" ? 0 : outer.rect[0];
        const double originTop = outer.tag == u"body" ? 0 : outer.rect[1];
        EXPECT_LE(std::abs(double(pos.m_nLeft) - (e.rect[0] - originLeft)), double(steps));
        EXPECT_LE(std::abs(double(pos.m_nTop) - (e.rect[1] - originTop)), double(steps));
        EXPECT_EQ(pos.m_nWidth, e.box.width);
        EXPECT_EQ(pos.m_nHeight, e.box.height);
    }
}

void CheckCaptionsOnChromium(const PageSnapshot& snap, InMemoryPage& page)
{
    const std::vector<const PageNode*> nodes = NodesOf(snap);
    for (size_t i = 0; i < snap.elements.size(); ++i) {
        const PageNode& node = *nodes[i];
        const CStringW* side = Attr(node, u"data-caption");
        const char16_t* exact[] = {u"data-left", u"data-upper", u"data-right", u"data-lower"};
        bool any = side != nullptr;
        for (const char16_t* a : exact)
            any = any || Attr(node, a);
        if (!any)
            continue;
        const PageSnapshot::Element& e = snap.elements[i];
        SCOPED_TRACE("field " + Narrow(Attr(node, u"id") ? *Attr(node, u"id") : CStringW()));
        const CStringW type = Lower(Attr(node, u"type") ? *Attr(node, u"type") : CStringW());
        const QvFieldType kind = type == u"checkbox" ? QvFieldCheckbox
                                 : type == u"radio"  ? QvFieldRadioCheckbox
                                 : e.tag == u"select" ? QvFieldSelect
                                 : e.tag == u"textarea" ? QvFieldTextArea
                                                        : QvFieldText;
        QvFieldCaption captions[4];
        QvPosition fieldPos;
        CStringW diagnostic;
        // The fill engine asks a check box for captions on its right and below only.
        ASSERT_TRUE(QvFindElemCaptions(ElementAt(page, int64_t(i)), kind, CStringW(), page.Document(), captions[0],
                                       captions[1], captions[2], captions[3], fieldPos, false,
                                       kind == QvFieldCheckbox, diagnostic));
        EXPECT_EQ(fieldPos.m_nWidth, e.box.width);
        const char* names[] = {"left", "upper", "right", "lower"};
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(names[k]);
            const QvFieldCaption& got = captions[k];
            EXPECT_EQ(got.m_nNodeSI >= 0, !got.m_sText.IsEmpty());
            if (const CStringW* want = Attr(node, exact[k])) {
                EXPECT_EQ(Narrow(got.m_sText), Narrow(*want));
            } else if (side && *side == QvUtf8ToUnicode(names[k])) {
                ASSERT_EQ(e.labels.size(), 1u);
                CStringW label = snap.elements[size_t(e.labels[0])].text;
                QvTrimCaption(label);
                EXPECT_FALSE(label.IsEmpty());
                EXPECT_EQ(Narrow(got.m_sText), Narrow(label));
            } else if (side) {
                EXPECT_TRUE(got.m_sText.IsEmpty() || QvIsGenericCaption(got.m_sText)) << Narrow(got.m_sText);
            }
        }
    }
}

void CheckRecordsOnChromium(const PageSnapshot& snap, InMemoryPage& page)
{
    const std::vector<const PageNode*> nodes = NodesOf(snap);
    std::map<std::string, CInputFieldInfo> groups; // radio groups by name
    std::map<std::string, std::vector<CStringW>> groupValues;
    for (size_t i = 0; i < snap.elements.size(); ++i) {
        const PageSnapshot::Element& e = snap.elements[i];
        if (!IsField(e.tag))
            continue;
        const PageNode& node = *nodes[i];
        SCOPED_TRACE("field " + std::to_string(i));
        CQvComQIPtr<IHTMLElement> element = ElementAt(page, int64_t(i));
        const CStringW rawName = Attr(node, u"name") ? *Attr(node, u"name") : CStringW();
        CStringW type = Lower(Attr(node, u"type") ? *Attr(node, u"type") : CStringW());
        if (e.tag == u"input" && type.IsEmpty())
            type = u"text";
        CInputFieldInfo field;
        QvFieldType want = QvFieldUnknown;
        if (e.tag == u"select") {
            field.InitSelect(CQvComQIPtr<IHTMLSelectElement>(static_cast<IHTMLElement*>(element)), element);
            want = QvFieldSelect;
        } else if (e.tag == u"textarea") {
            field.InitTextarea(CQvComQIPtr<IHTMLTextAreaElement>(static_cast<IHTMLElement*>(element)), element);
            want = QvFieldTextArea;
        } else if (type == u"checkbox") {
            field.InitCheckbox(CQvComQIPtr<IHTMLInputElement>(static_cast<IHTMLElement*>(element)), element);
            want = QvFieldCheckbox;
        } else if (type == u"radio") {
            CInputFieldInfo& group = groups[Narrow(rawName)];
            if (group.m_eType == QvFieldUnknown)
                group.InitRadioGroup();
            CRadioOption option;
            option.m_pElement = CQvComQIPtr<IHTMLInputElement>(static_cast<IHTMLElement*>(element));
            group.AddRadioOption(option);
            const CStringW* value = Attr(node, u"value");
            groupValues[Narrow(rawName)].push_back(value ? *value : CStringW(u"on"));
            continue;
        } else if (type == u"text" || type == u"password" || type == u"email" || type == u"tel" ||
                   type == u"number" || type == u"search") {
            const QvFieldType kind = type == u"password" ? QvFieldPassword : QvFieldText;
            field.InitText(CQvComQIPtr<IHTMLInputElement>(static_cast<IHTMLElement*>(element)), kind, element);
            want = kind;
        } else {
            continue;
        }
        EXPECT_EQ(field.m_eType, want);
        field.ComputeName();
        EXPECT_EQ(field.m_sComputedName, Lower(rawName));
        if (want == QvFieldSelect) {
            std::vector<std::string> wantOptions, gotOptions;
            for (int64_t o : e.options)
                wantOptions.push_back(Narrow(snap.elements[size_t(o)].text));
            const ZOT::CZotArray<CStringW>& options = field.GetSelectOptions();
            for (size_t k = 0; k < options.GetCount(); ++k)
                gotOptions.push_back(Narrow(options[k]));
            EXPECT_EQ(gotOptions, wantOptions);
        }
    }
    for (auto& [name, group] : groups) {
        SCOPED_TRACE("radio group " + name);
        group.ComputeName();
        EXPECT_EQ(Narrow(group.m_sComputedName), Narrow(Lower(QvUtf8ToUnicode(name.c_str()))));
        const ZOT::CZotArray<CStringW>& values = group.GetRadioValues();
        const std::vector<CStringW>& raw = groupValues[name];
        ASSERT_EQ(values.GetCount(), raw.size());
        for (size_t k = 0; k < raw.size(); ++k) {
            // Radio values are compared with identity values in the rules' normal form.
            ZOT::CZotArray<CStringW> normal;
            QvNormalizeSelectValue(raw[k], nullptr, &normal);
            EXPECT_EQ(values[k], normal[0]);
        }
    }
}

void CheckIteratorOnChromium(const PageSnapshot& snap, InMemoryPage& page)
{
    std::vector<int64_t> want, got;
    for (size_t i = 0; i < snap.elements.size(); ++i)
        if (IsField(snap.elements[i].tag))
            want.push_back(int64_t(i));
    CQvHtmlInputIterator iterator;
    EXPECT_EQ(iterator.Build(page.Document()), !want.empty());
    CQvComQIPtr<IHTMLElement> element;
    while (!want.empty() && iterator.GetNext(element)) {
        got.push_back(IndexOf(element));
        element.Release();
    }
    EXPECT_EQ(got, want);

    for (const PageSnapshot::Form& f : snap.forms) {
        SCOPED_TRACE("form " + std::to_string(f.index));
        CQvHtmlInputIterator formIterator;
        ASSERT_TRUE(formIterator.Build(
            CQvComQIPtr<IHTMLFormElement>(static_cast<IHTMLElement*>(ElementAt(page, f.index)))));
        std::vector<int64_t> elements;
        while (formIterator.GetNext(element)) {
            elements.push_back(IndexOf(element));
            element.Release();
        }
        EXPECT_EQ(elements, f.elements);
    }
}

} // namespace kvtest
