#include "FormFiller.h"

#include <algorithm>
#include <cstdlib>

#include "FFMatchString.h"

namespace {

// Offset chains and ancestor paths end at the top of the page; a document
// whose chain loops must not keep a walk going for ever.
constexpr int kMaxChainSteps = 4096;

bool IsEmptyBox(const QvPosition& pos)
{
    return (pos.m_nLeft == -1 && pos.m_nTop == -1) || (pos.m_nWidth < 1 && pos.m_nHeight < 1);
}

/** Adds the offsets of pos's reference element and takes over its reference. */
bool Lift(QvPosition& pos)
{
    QvPosition up;
    if (!QvGetNodePosn(pos.m_pRefElement, up))
        return false;
    pos.m_nLeft += up.m_nLeft;
    pos.m_nTop += up.m_nTop;
    pos.m_pRefElement = up.m_pRefElement;
    pos.m_nRefIndex = up.m_nRefIndex;
    return true;
}

/** Lifts deeper while its index lies above limit's, ending as soon as it
 *  turns negative (the top of its chain). */
bool LiftAbove(QvPosition& deeper, const QvPosition& limit)
{
    for (int steps = 0; deeper.m_nRefIndex >= 0 && deeper.m_nRefIndex > limit.m_nRefIndex; ++steps) {
        if (steps == kMaxChainSteps)
            return true;
        if (!Lift(deeper))
            return false;
    }
    return true;
}

CStringW Lower(CStringW text)
{
    text.MakeLower();
    return text;
}

/** Lower case; blank or empty becomes "-no-name-". */
CStringW NameOrNoName(const CStringW& name)
{
    CStringW trimmed = name;
    trimmed.Trim();
    return trimmed.IsEmpty() ? CStringW(u"-no-name-") : Lower(name);
}

} // namespace

// ---- positions --------------------------------------------------------------------------

bool QvNormalizePosns(QvPosition& a, QvPosition& b)
{
    if (a.m_nRefIndex == b.m_nRefIndex)
        return true;
    // The deeper reference is lifted first, then the other one down to it.
    QvPosition& first = a.m_nRefIndex < b.m_nRefIndex ? b : a;
    QvPosition& second = a.m_nRefIndex < b.m_nRefIndex ? a : b;
    return LiftAbove(first, second) && LiftAbove(second, first);
}

void QvCoverPosns(QvPosition& a, QvPosition& b, QvPosition& r)
{
    QvNormalizePosns(a, b);
    // r may be a or b: everything is read before it is written.
    const int64_t left = std::min(a.m_nLeft, b.m_nLeft);
    const int64_t top = std::min(a.m_nTop, b.m_nTop);
    const int64_t right = std::max(a.m_nLeft + a.m_nWidth, b.m_nLeft + b.m_nWidth);
    const int64_t bottom = std::max(a.m_nTop + a.m_nHeight, b.m_nTop + b.m_nHeight);
    r.m_nLeft = left;
    r.m_nTop = top;
    r.m_nWidth = right - left;
    r.m_nHeight = bottom - top;
}

bool QvIsOnNextLine(const QvPosition& a, const QvPosition& b)
{
    const int32_t aHeight = a.m_nHeight < 0 ? 10 : int32_t(a.m_nHeight);
    if (std::abs(int32_t(a.m_nTop) + aHeight - int32_t(b.m_nTop)) < 15)
        return true;
    const int32_t bHeight = b.m_nHeight < 0 ? 10 : int32_t(b.m_nHeight);
    return std::abs(int32_t(b.m_nTop) + bHeight - int32_t(a.m_nTop)) < 15;
}

bool QvComputeNodePosition(QvPosition& pos, IHTMLElement* element)
{
    if (!QvGetNodePosn(element, pos))
        return false;
    for (int steps = 0; pos.m_pRefElement && steps < kMaxChainSteps; ++steps) {
        QvPosition up;
        if (!QvGetNodePosn(pos.m_pRefElement, up))
            return false;
        // The outermost reference keeps its own offsets out of the sum.
        if (!up.m_pRefElement)
            break;
        pos.m_nLeft += up.m_nLeft;
        pos.m_nTop += up.m_nTop;
        pos.m_pRefElement = up.m_pRefElement;
        pos.m_nRefIndex = up.m_nRefIndex;
    }
    return true;
}

// ---- visibility --------------------------------------------------------------------------

bool QvIsElemVisibleInStyleSheets(IHTMLElement* element, int8_t& hidden)
{
    bool nearerVisible = false;
    CQvComQIPtr<IHTMLElement> current(element);
    for (int steps = 0; current && steps < kMaxChainSteps; ++steps) {
        CQvComQIPtr<IHTMLElement2> current2(static_cast<IHTMLElement*>(current));
        if (!current2) {
            QV_ASSERT_REPORT(u"pParent2");
            return true;
        }
        CQvComQIPtr<IHTMLCurrentStyle> computed;
        if (QvSucceeded(current2->get_currentStyle(&computed)) && computed) {
            CStringW visibility, display;
            computed->get_visibility(&visibility);
            visibility.MakeLower();
            if (!nearerVisible && visibility == u"hidden") {
                hidden = 1;
                return false;
            }
            if (visibility == u"visible")
                nearerVisible = true;
            computed->get_display(&display);
            if (Lower(display) == u"none") {
                hidden = 1;
                return false;
            }
        } else {
            CQvComQIPtr<IHTMLStyle> inlineStyle;
            if (QvSucceeded(current->get_style(&inlineStyle)) && inlineStyle) {
                CStringW display;
                inlineStyle->get_display(&display);
                if (Lower(display) != u"show_moz-auth") {
                    hidden = 1;
                    return false;
                }
                return true;
            }
        }
        CQvComQIPtr<IHTMLElement> parent;
        if (!QvSucceeded(current->get_parentElement(&parent)) || !parent)
            return true;
        current = parent;
    }
    return true;
}

bool QvIsElemVisible(IHTMLElement* element, CStringW& tag, CStringW& name, CStringW& type, int8_t& hidden)
{
    hidden = 0;
    if (!element)
        return false;
    try {
        if (!QvSucceeded(element->get_tagName(&tag)))
            return false;
    } catch (...) {
        ZotMiniTrace(u"!EX IsElVis\n", u"!!! QvIsElemVisible: get_tagName: COREDUMP!!!\n");
        return false;
    }
    tag.MakeLower();
    if (tag.IsEmpty())
        return false;
    try {
        int64_t sourceIndex = -1;
        if (!QvSucceeded(element->get_sourceIndex(&sourceIndex)))
            return false;
    } catch (...) {
        ZotMiniTrace(u"!EX getSrcIx\n", u"!!! QvIsElemVisible: get_sourceIndex: COREDUMP!!!\n");
        return false;
    }
    if (CQvComQIPtr<IHTMLInputHiddenElement>(element))
        return false;

    if (tag == u"input") {
        CQvComQIPtr<IHTMLInputElement> input(element);
        if (!input)
            return false;
        CStringW rawName;
        input->get_name(&rawName);
        name = NameOrNoName(rawName);
        input->get_type(&type);
        type.MakeLower();
        bool flag = false;
        if (!QvSucceeded(input->get_disabled(&flag)) || flag)
            return false;
        if (type == u"text" || type == u"password") {
            if (!QvSucceeded(input->get_readOnly(&flag)) || flag)
                return false;
        } else if (type == u"email" || type == u"number" || type == u"tel" || type == u"search") {
            type = u"text";
        } else if (type != u"radio" && type != u"checkbox" && type != u"submit" && type != u"button" &&
                   type != u"reset" && type != u"image" && type != u"file") {
            return false;
        }
    } else if (tag == u"textarea") {
        CQvComQIPtr<IHTMLTextAreaElement> textArea(element);
        bool disabled = false, readOnly = false;
        if (!textArea || !QvSucceeded(textArea->get_disabled(&disabled)) || disabled ||
            !QvSucceeded(textArea->get_readOnly(&readOnly)) || readOnly)
            return false;
        CStringW rawName;
        textArea->get_name(&rawName);
        name = NameOrNoName(rawName);
    } else if (tag == u"select") {
        CQvComQIPtr<IHTMLSelectElement> select(element);
        bool disabled = false;
        if (!select || !QvSucceeded(select->get_disabled(&disabled)) || disabled)
            return false;
        CStringW rawName;
        select->get_name(&rawName);
        name = NameOrNoName(rawName);
    } else if (tag == u"body") {
        return true;
    }

    if (!QvIsElemVisibleInStyleSheets(element, hidden))
        return false;
    QvPosition own;
    if (!QvGetNodePosn(element, own))
        return false;
    if (tag != u"iframe" && IsEmptyBox(own)) {
        hidden = 1;
        return false;
    }
    QvPosition absolute;
    if (!QvComputeNodePosition(absolute, element))
        return false;
    if (absolute.m_nTop < 0) {
        hidden = 1;
        return false;
    }
    return true;
}
