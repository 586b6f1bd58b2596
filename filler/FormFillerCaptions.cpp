// The captions a user sees beside a page field, found by walking the page's
// node tree outward from the field: backwards in document order for the
// caption on its left and the one above it, forwards for the one on its
// right and the one below it.
#include <algorithm>
#include <cstdlib>

#include "FFMatchString.h"
#include "FormFiller.h"

namespace {

constexpr int kStartDepth = 100;
// The backward walk descends into earlier subtrees no deeper than this.
constexpr int kMaxDescentDepth = 149;
constexpr int kMaxElementsPerWalk = 30;

bool IsOneOf(const CStringW& text, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* w : words)
        if (text == w)
            return true;
    return false;
}

bool IsSpacerTag(const CStringW& tag)
{
    return IsOneOf(tag, {u"strike", u"img", u"listing"});
}

bool IsBackwardStopTag(const CStringW& tag)
{
    return IsOneOf(tag, {u"pre", u"form", u"hr", u"h1"});
}

bool IsForwardStopTag(const CStringW& tag)
{
    return IsOneOf(tag, {u"form", u"pre", u"hr", u"h1", u"h2", u"h3", u"h4"});
}

/** A caption character that carries meaning on its own. */
bool IsMeaningful(char16_t c)
{
    return IsWCharAlphaNumeric(c) || c == u'#' || c == u'&' || c == u'@' || c == u'\u2605';
}

bool HasBox(const QvPosition& pos)
{
    return (pos.m_nLeft != -1 || pos.m_nTop != -1) && (pos.m_nWidth > 0 || pos.m_nHeight > 0);
}

bool IsUnknown(const QvPosition& pos)
{
    return !pos.m_pRefElement && pos.m_nRefIndex == -1 && pos.m_nLeft == -1 && pos.m_nTop == -1 &&
           pos.m_nWidth == -1 && pos.m_nHeight == -1;
}

int64_t WidthOr50(int64_t width)
{
    return width < 0 ? 50 : width;
}

/** Whether the two boxes overlap horizontally by at least half of the narrower. */
bool OverlapsByHalf(const QvPosition& a, const QvPosition& b)
{
    const int64_t aw = WidthOr50(a.m_nWidth), bw = WidthOr50(b.m_nWidth);
    const int64_t overlap = std::min(a.m_nLeft + aw, b.m_nLeft + bw) - std::max(a.m_nLeft, b.m_nLeft);
    return 2 * overlap >= std::min(aw, bw);
}

CStringW TagOf(IHTMLElement* element, const char16_t* failure)
{
    CStringW tag;
    if (!QvSucceeded(element->get_tagName(&tag)))
        QV_ASSERT_REPORT(failure);
    tag.MakeLower();
    return tag;
}

/** An input whose type is "hidden" (or, with image too, "image"). */
bool IsPassedOverInput(IHTMLElement* element, bool image)
{
    CQvComQIPtr<IHTMLInputElement> input(element);
    if (!input)
        return false;
    CStringW type;
    input->get_type(&type);
    type.MakeLower();
    return type == u"hidden" || (image && type == u"image");
}

/** A label with a box on the page, as far as the helper can tell. */
bool IsVisibleLabel(INodePositionHelper& helper, IHTMLElement* element, QvPosition& pos)
{
    return helper.GetNodePosition(element, pos) && pos.m_nLeft >= 0 && pos.m_nTop >= 0 &&
           !(pos.m_nWidth < 1 && pos.m_nHeight < 1);
}

} // namespace

/** The state of one walk in one direction. */
struct QvCaptionWalk
{
    CQvComQIPtr<IHTMLDOMNode> m_pCurrent;
    CQvComQIPtr<IHTMLDOMNode> m_pPrevious;
    IHTMLDocument2* m_pDocument = nullptr;
    INodePositionHelper* m_pHelper = nullptr;
    /** Source index of the last element accepted. */
    int64_t m_nSourceIndex = -1;
    /** Tree depth relative to the start: +1 descending, -1 climbing. */
    int m_nDepth = kStartDepth;
    /** Non-element nodes since the last accepted element. */
    int m_nTextCounter = 0;
    int m_nElementCounter = 0;
    /** Visits per source index, by the walker and the processing step. */
    ZOT::CZotMap<int64_t, int> m_Visits;
    /** The walker declined to enter an element: a gap in indexes is allowed. */
    int8_t m_bSkip = 0;
    /** The last move entered an element that breaks running text. */
    int8_t m_bTextBreak = 0;

    /** Counts a visit of the index and gives the count before it. */
    int Visit(int64_t index)
    {
        int& count = m_Visits[index];
        return count++;
    }
};

bool QvIsGenericCaption(const CStringW& text)
{
    return IsOneOf(text, {u"aa",   u"ay",   u"dag",     u"day",   u"dd",    u"dia",   u"dzien",  u"giorno",
                          u"jahr", u"jour", u"maand",   u"mes",   u"mese",  u"miesiac", u"month", u"monat",
                          u"mm",   u"mois", u"year",    u"yy",    u"yyyy",  u"line 1", u"line 2"});
}

bool QvIsTextAccumulationTag(const CStringW& tag)
{
    return IsOneOf(tag, {u"a", u"b", u"big", u"cite", u"em", u"font", u"i", u"kbd", u"legend", u"s", u"small",
                         u"strong", u"span", u"sub", u"sup", u"tt", u"u", u"var", u"wbr"});
}

bool QvIsTextBreakTag(const CStringW& tag)
{
    return IsOneOf(tag, {u"p", u"label", u"br", u"tr", u"td", u"tbody", u"table", u"listing"});
}

bool QvIsCaptionEmpty(const CStringW& text)
{
    CStringW words = CTitleStringData(text).m_sWords;
    words.Trim();
    if (words.IsEmpty())
        return true;
    if (words.GetLength() > 1)
        return false;
    return !IsMeaningful(words[0]);
}

void QvTrimCaption(CStringW& text)
{
    if (text.IsEmpty())
        return;
    CStringW outer = CTitleStringData(text).m_sOuterWords;
    outer.Trim();
    if ((outer.GetLength() == 1 && !IsMeaningful(outer[0])) || outer == u"###" || outer == u"####")
        outer.Empty();
    text = outer;
}

bool QvCheckCaption(QvFieldCaption& caption, const QvPosition& pos, int64_t nodeIndex, const CStringW& text,
                    bool append)
{
    caption.m_sText = append ? caption.m_sText + u" " + text : text + u" " + caption.m_sText;
    caption.m_Position = pos;
    caption.m_nNodeSI = nodeIndex;
    const CTitleStringData title(caption.m_sText);
    if (append) {
        CStringW words = title.m_sWords;
        return words.Trim().IsEmpty();
    }
    CStringW outer = title.m_sOuterWords;
    outer.MakeLower();
    outer.Trim();
    outer.TrimRight(u':');
    return QvIsGenericCaption(outer) || outer.IsEmpty();
}

/**
 * Whether the walk may enter the node's children: only an element with a
 * box that is no select or text area. An element without a box, a select and
 * a text area set skip; a text-break element sets textBreak. When the
 * element's position cannot be taken the node is released (the walk ends).
 */
bool QvGoInside(INodePositionHelper& helper, CQvComQIPtr<IHTMLDOMNode>& node, int8_t& skip, int8_t& textBreak)
{
    if (!node)
        return false;
    CQvComQIPtr<IHTMLElement> element(static_cast<IHTMLDOMNode*>(node));
    if (!element)
        return false;
    QvPosition pos;
    if (!helper.GetNodePosition(element, pos)) {
        node.Release();
        return false;
    }
    if ((pos.m_nLeft == -1 && pos.m_nTop == -1) || (pos.m_nWidth < 1 && pos.m_nHeight < 1)) {
        skip = 1;
        return false;
    }
    const CStringW tag = TagOf(element, u"((HRESULT)(pElem->get_tagName(&bsTagName)) >= 0)");
    if (tag == u"select" || tag == u"textarea") {
        skip = 1;
        return false;
    }
    if (QvIsTextBreakTag(tag))
        textBreak = 1;
    return true;
}

namespace {

int64_t SourceIndexOf(IHTMLElement* element)
{
    int64_t index = -1;
    if (!QvSucceeded(element->get_sourceIndex(&index)))
        QV_ASSERT_REPORT(u"((HRESULT)(pElement->get_sourceIndex(&nSI)) >= 0)");
    return index;
}

/** Moves to the parent, one level up; the walk ends without one. */
void Climb(QvCaptionWalk& walk)
{
    CQvComQIPtr<IHTMLDOMNode> parent;
    if (!QvSucceeded(walk.m_pCurrent->get_parentNode(&parent)))
        QV_ASSERT_REPORT(u"((HRESULT)(pCurNode->get_parentNode(&pParent)) >= 0)");
    --walk.m_nDepth;
    walk.m_pCurrent = parent;
}

void NextNodeForward(QvCaptionWalk& walk)
{
    while (walk.m_pCurrent) {
        CQvComQIPtr<IHTMLElement> element(static_cast<IHTMLDOMNode*>(walk.m_pCurrent));
        if (element) {
            const int64_t index = SourceIndexOf(element);
            if (walk.Visit(index) >= 4) {
                Climb(walk);
                continue;
            }
            if (index > walk.m_nSourceIndex)
                return;
            if (index == walk.m_nSourceIndex && walk.m_nTextCounter == 0 &&
                QvGoInside(*walk.m_pHelper, walk.m_pCurrent, walk.m_bSkip, walk.m_bTextBreak)) {
                CQvComQIPtr<IHTMLDOMNode> child;
                walk.m_pCurrent->get_firstChild(&child);
                if (child) {
                    ++walk.m_nDepth;
                    walk.m_pCurrent = child;
                    return;
                }
            }
            if (!walk.m_pCurrent)
                return;
        }
        CQvComQIPtr<IHTMLDOMNode> next;
        walk.m_pCurrent->get_nextSibling(&next);
        if (next) {
            walk.m_pCurrent = next;
            return;
        }
        Climb(walk);
    }
}

void NextNodeBackward(QvCaptionWalk& walk)
{
    if (CQvComQIPtr<IHTMLElement> element(static_cast<IHTMLDOMNode*>(walk.m_pCurrent)); element) {
        if (walk.Visit(SourceIndexOf(element)) > 3)
            QV_ASSERT_REPORT(u"nVisits<=3");
    }
    CQvComQIPtr<IHTMLDOMNode> previous;
    walk.m_pCurrent->get_previousSibling(&previous);
    if (!previous) {
        Climb(walk);
        return;
    }
    if (!QvGoInside(*walk.m_pHelper, previous, walk.m_bSkip, walk.m_bTextBreak)) {
        walk.m_pCurrent = previous; // empty when the walk must end
        return;
    }
    // Into the earlier subtree, down its last children.
    CQvComQIPtr<IHTMLDOMNode> node = previous;
    for (;;) {
        CQvComQIPtr<IHTMLDOMNode> last;
        node->get_lastChild(&last);
        if (!last) {
            walk.m_pCurrent = node;
            return;
        }
        if (walk.m_nDepth >= kMaxDescentDepth) {
            walk.m_pCurrent.Release();
            return;
        }
        ++walk.m_nDepth;
        if (!QvGoInside(*walk.m_pHelper, last, walk.m_bSkip, walk.m_bTextBreak)) {
            walk.m_pCurrent = last;
            return;
        }
        node = last;
    }
}

} // namespace

/** Moves the walk to the next node in the direction (0 backward, 1 forward);
 *  the current node ends empty when there is none or the walk must end. */
void QvGetNextNode(QvCaptionWalk& walk, int direction)
{
    walk.m_bTextBreak = 0;
    if (!walk.m_pCurrent)
        return;
    if (direction)
        NextNodeForward(walk);
    else
        NextNodeBackward(walk);
}

/**
 * One step of a walk: moves to the next node and hands out what it holds. A
 * text node comes back with no element, its text (empty when its parent is
 * hidden or lies off the page) and its box; an element that the walk accepts
 * comes back with its tag, its box and, for a wide image, its alternative
 * text. Elements without a box are passed over. The current node is empty
 * when the walk must end.
 */
void QvGetAndProcessNextNode(QvCaptionWalk& walk, int direction, CQvComQIPtr<IHTMLElement>& element,
                             CStringW& tag, CStringW& text, QvPosition& pos)
{
    element.Release();
    tag.Empty();
    text.Empty();
    pos = QvPosition();
    walk.m_pPrevious = walk.m_pCurrent;
    QvGetNextNode(walk, direction);
    while (walk.m_pCurrent) {
        CQvComQIPtr<IHTMLElement> current(static_cast<IHTMLDOMNode*>(walk.m_pCurrent));
        if (!current) {
            ++walk.m_nTextCounter;
            CQvComQIPtr<IHTMLDOMTextNode> textNode(static_cast<IHTMLDOMNode*>(walk.m_pCurrent));
            if (textNode) {
                CQvComQIPtr<IHTMLDOMNode> parentNode;
                walk.m_pCurrent->get_parentNode(&parentNode);
                CQvComQIPtr<IHTMLElement> parent(static_cast<IHTMLDOMNode*>(parentNode));
                bool counts = true;
                if (parent) {
                    int8_t hidden = 0;
                    counts = QvIsElemVisibleInStyleSheets(parent, hidden);
                    QvPosition parentPos;
                    if (counts && QvComputeNodePosition(parentPos, parent))
                        counts = parentPos.m_nLeft + parentPos.m_nWidth >= 0 &&
                                 parentPos.m_nTop + parentPos.m_nHeight >= 0;
                }
                if (counts)
                    textNode->get_data(&text);
            }
            walk.m_pHelper->GetTextNodePosition(textNode, pos);
            return;
        }

        const int64_t index = SourceIndexOf(current);
        const int64_t expected = walk.m_nSourceIndex + (direction ? 1 : -1);
        const bool beyond = direction ? index > expected : index < expected;
        if (!(walk.m_nSourceIndex < 1 || index == expected || (walk.m_bSkip && index >= 0 && beyond))) {
            // Out of step with document order: start again from the element
            // at the expected index, the options of a list passed over.
            CQvComQIPtr<IHTMLElementCollection> all;
            if (!walk.m_pDocument || !QvSucceeded(walk.m_pDocument->get_all(&all)))
                QV_ASSERT_REPORT(u"((HRESULT)(pDoc->get_all(&pAll)) >= 0)");
            if (!all) {
                // Nothing to resynchronise with: the walk in this direction ends.
                QV_ASSERT_REPORT(u"pAll");
                walk.m_pCurrent.Release();
                return;
            }
            int64_t length = 0;
            all->get_length(&length);
            for (int64_t at = expected; at >= 0 && at < length; ++at) {
                CQvComQIPtr<IDispatch> item;
                if (!QvSucceeded(all->item(CComVariant(at), CComVariant(), &item)) || !item)
                    break;
                if (CQvComQIPtr<IHTMLOptionElement>(static_cast<IDispatch*>(item)))
                    continue;
                CQvComQIPtr<IHTMLDOMNode> node(static_cast<IDispatch*>(item));
                if (node)
                    walk.m_pCurrent = node;
                break;
            }
            walk.m_nSourceIndex = -1;
            continue;
        }

        walk.m_nSourceIndex = index;
        walk.m_bSkip = 0;
        tag = TagOf(current, u"((HRESULT)(pHTMLelem->get_tagName(&bsTagName)) >= 0)");
        walk.m_nTextCounter = 0;
        if (walk.Visit(index) >= 2 || walk.m_nElementCounter++ >= kMaxElementsPerWalk ||
            !walk.m_pHelper->GetNodePosition(current, pos)) {
            walk.m_pCurrent.Release();
            return;
        }
        if (HasBox(pos)) {
            element = current;
            if (tag == u"img") {
                CQvComQIPtr<IHTMLImgElement> image(static_cast<IHTMLElement*>(current));
                int64_t width = 0;
                if (image && QvSucceeded(image->get_width(&width)) && width >= 30)
                    image->get_alt(&text);
            }
            return;
        }
        walk.m_pPrevious = walk.m_pCurrent;
        QvGetNextNode(walk, direction);
    }
}

namespace {

/** What the field and the walks share while captions are searched. */
struct CaptionSearch
{
    IHTMLElement* field;
    QvFieldType type;
    IHTMLDocument2* document;
    INodePositionHelper* helper;
    QvPosition& fieldPos;
    int64_t fieldIndex;
};

void BackwardWalk(CaptionSearch& search, QvFieldCaption& left, QvFieldCaption& upper)
{
    QvCaptionWalk walk;
    walk.m_pDocument = search.document;
    walk.m_pHelper = search.helper;
    walk.m_nSourceIndex = search.fieldIndex;
    walk.m_pCurrent = CQvComQIPtr<IHTMLDOMNode>(search.field);
    if (!walk.m_pCurrent) {
        // A field that is no node has nothing around it to walk.
        QV_ASSERT_REPORT(u"pCurNode");
        return;
    }
    QvPosition& F = search.fieldPos;
    const bool checkLike = search.type == QvFieldCheckbox || search.type == QvFieldRadio;
    bool leftAllowed = true, upperMode = false, lastWasBreak = false, textSeen = false;
    CStringW gathered;
    QvPosition gatheredPos, lastTextBox;
    int64_t captionIndex = -1;

    auto takeText = [&](const CStringW& text, const QvPosition& box) {
        if (!QvIsCaptionEmpty(text)) {
            if (gathered.IsEmpty())
                gathered = text;
            else if (text.GetLength() == 1 && !walk.m_bTextBreak)
                gathered = text + gathered;
            else
                gathered = text + u" " + gathered;
            lastTextBox = box;
            lastWasBreak = false;
            textSeen = true;
        } else if (text.GetLength() > 0) {
            gathered = u" " + gathered;
        }
    };
    auto fresh = [&] {
        gathered.Empty();
        gatheredPos = QvPosition();
    };
    enum class Outcome { kEnd, kFresh };
    // Decides what the gathered text is to the field.
    auto check = [&]() -> Outcome {
        if (!QvNormalizePosns(gatheredPos, F))
            return Outcome::kEnd;
        const QvPosition& C = gatheredPos;
        int64_t gap;
        if (C.m_nTop < F.m_nTop)
            gap = F.m_nTop - (C.m_nTop + (C.m_nHeight < 1 ? 10 : C.m_nHeight));
        else
            gap = C.m_nTop - (F.m_nTop + (F.m_nHeight < 1 ? 8 : F.m_nHeight - 2));
        bool fit = true;
        if (search.type != QvFieldRadio) {
            const int64_t cw = WidthOr50(C.m_nWidth), fw = WidthOr50(F.m_nWidth);
            const int64_t overlap = std::min(C.m_nLeft + cw, F.m_nLeft + fw) - std::max(C.m_nLeft, F.m_nLeft);
            fit = std::min(cw, fw) <= 2 * overlap;
        }
        if (gap >= 0) {
            if (fit && std::abs(C.m_nTop - F.m_nTop) < 200 && !upperMode)
                return QvCheckCaption(upper, C, captionIndex, gathered, false) ? Outcome::kFresh : Outcome::kEnd;
        } else if (C.m_nLeft <= F.m_nLeft) {
            if (!leftAllowed || !QvCheckCaption(left, C, captionIndex, gathered, false))
                upperMode = true;
            return Outcome::kFresh;
        }
        if (upperMode || (C.m_nLeft < F.m_nLeft && C.m_nTop < F.m_nTop))
            return Outcome::kEnd;
        return Outcome::kFresh;
    };

    CQvComQIPtr<IHTMLElement> element;
    CStringW tag, text;
    QvPosition pos;
    for (;;) {
        QvGetAndProcessNextNode(walk, 0, element, tag, text, pos);
        if (!walk.m_pCurrent)
            return;
        if (!element) {
            takeText(text, pos);
            continue;
        }
        if (tag == u"label" && CQvComQIPtr<IHTMLLabelElement>(static_cast<IHTMLElement*>(element))) {
            QvPosition labelPos;
            if (!IsVisibleLabel(*search.helper, element, labelPos)) {
                textSeen = true;
                continue;
            }
            if (!textSeen) {
                gatheredPos = labelPos;
                captionIndex = walk.m_nSourceIndex;
            }
        }
        if (textSeen) {
            captionIndex = walk.m_nSourceIndex;
            if (IsUnknown(gatheredPos))
                gatheredPos = lastTextBox;
            else
                QvCoverPosns(lastTextBox, gatheredPos, gatheredPos);
            textSeen = false;
        }

        const bool control = (tag == u"input" && !IsPassedOverInput(element, false)) || tag == u"select";
        if (!gathered.IsEmpty() && ((upperMode && control && !checkLike) || QvIsCaptionEmpty(gathered))) {
            // Separators alone are no caption, and have no box to check.
            fresh();
        } else if (!gathered.IsEmpty()) {
            if (tag == u"br" && !lastWasBreak) {
                gathered = u" " + gathered;
                lastWasBreak = true;
                continue;
            }
            const bool secondBreak = tag == u"br";
            lastWasBreak = false;
            if (!secondBreak && IsSpacerTag(tag)) {
                gathered = u" " + gathered;
                continue;
            }
            if (!secondBreak && QvIsTextAccumulationTag(tag)) {
                if (walk.m_bTextBreak)
                    gathered = u" " + gathered;
                continue;
            }
            if (check() == Outcome::kEnd)
                return;
            fresh();
        }

        // No text gathered: what the element says about the walk.
        if (tag == u"input" || tag == u"select") {
            if (tag == u"input" && IsPassedOverInput(element, true))
                continue;
            QvPosition other = pos;
            if (!QvNormalizePosns(other, F))
                return;
            const int64_t distance = std::abs(other.m_nTop - F.m_nTop);
            if (distance < 10) {
                // Text further left belongs to that control.
                leftAllowed = false;
                if (upperMode)
                    return;
            } else if (distance < 200 && !upperMode) {
                if (OverlapsByHalf(other, F))
                    return;
            } else {
                return;
            }
        } else if (IsBackwardStopTag(tag)) {
            return;
        } else if (!text.IsEmpty()) {
            takeText(text, pos);
        }
    }
}

void ForwardWalk(CaptionSearch& search, QvFieldCaption& right, QvFieldCaption& lower)
{
    QvCaptionWalk walk;
    walk.m_pDocument = search.document;
    walk.m_pHelper = search.helper;
    walk.m_nSourceIndex = search.fieldIndex;
    walk.m_pCurrent = CQvComQIPtr<IHTMLDOMNode>(search.field);
    if (!walk.m_pCurrent) {
        QV_ASSERT_REPORT(u"pCurNode");
        return;
    }
    QvPosition& F = search.fieldPos;
    bool rightAllowed = true;
    int firstDepth = 0;
    CStringW gathered;
    QvPosition gatheredPos;
    int64_t captionIndex = -1;

    enum class Outcome { kGoOn, kEnd };
    auto takeText = [&](const CStringW& text, QvPosition& box) -> Outcome {
        CStringW rest = text;
        rest.TrimRight();
        if (!rest.IsEmpty() && rest[rest.GetLength() - 1] == u':') {
            // The caption of the next field: this one has none on its right.
            right = QvFieldCaption();
            return Outcome::kEnd;
        }
        if (!QvIsCaptionEmpty(text)) {
            if (QvIsCaptionEmpty(gathered)) {
                gathered = text;
                firstDepth = walk.m_nDepth;
            } else if (walk.m_nDepth >= firstDepth) {
                gathered += text;
            } else {
                gathered += u" ";
            }
            if (IsUnknown(gatheredPos))
                gatheredPos = box;
            else
                QvCoverPosns(gatheredPos, box, gatheredPos);
            captionIndex = walk.m_nSourceIndex;
        } else if (text.GetLength() > 0) {
            gathered += u" ";
        }
        return Outcome::kGoOn;
    };
    auto fresh = [&] {
        gathered.Empty();
        gatheredPos = QvPosition();
        firstDepth = 0;
    };
    auto check = [&]() -> Outcome {
        if (!QvNormalizePosns(F, gatheredPos))
            return Outcome::kEnd;
        const QvPosition& C = gatheredPos;
        const int64_t fieldBottom = F.m_nTop + (F.m_nHeight < 1 ? 10 : F.m_nHeight);
        const int64_t captionBottom = C.m_nTop + (C.m_nHeight < 1 ? 10 : C.m_nHeight);
        const bool onLine = (C.m_nTop > F.m_nTop && C.m_nTop < fieldBottom) ||
                            (C.m_nTop <= F.m_nTop && captionBottom > F.m_nTop);
        if (onLine && C.m_nLeft - (F.m_nLeft + F.m_nWidth) <= 20) {
            if (rightAllowed && !QvCheckCaption(right, C, captionIndex, gathered, true))
                return Outcome::kEnd;
            return Outcome::kGoOn;
        }
        if (QvIsOnNextLine(F, C) && std::abs(C.m_nLeft - F.m_nLeft) <= 20)
            return QvCheckCaption(lower, C, captionIndex, gathered, true) ? Outcome::kGoOn : Outcome::kEnd;
        if (std::abs(C.m_nTop - F.m_nTop) < 30 && C.m_nLeft < F.m_nLeft)
            return Outcome::kGoOn;
        return Outcome::kEnd;
    };

    CQvComQIPtr<IHTMLElement> element;
    CStringW tag, text;
    QvPosition pos;
    for (;;) {
        QvGetAndProcessNextNode(walk, 1, element, tag, text, pos);
        if (!walk.m_pCurrent) {
            QvCheckCaption(right, gatheredPos, captionIndex, gathered, true);
            return;
        }
        if (!element) {
            if (takeText(text, pos) == Outcome::kEnd)
                return;
            continue;
        }
        bool label = false, visibleLabel = false;
        if (tag == u"label" && CQvComQIPtr<IHTMLLabelElement>(static_cast<IHTMLElement*>(element))) {
            QvPosition labelPos;
            label = true;
            visibleLabel = IsVisibleLabel(*search.helper, element, labelPos);
        }
        if (!gathered.IsEmpty()) {
            if (IsSpacerTag(tag) || visibleLabel) {
                gathered += u" ";
                continue;
            }
            if (QvIsTextAccumulationTag(tag))
                continue;
            if (!QvIsCaptionEmpty(gathered) && check() == Outcome::kEnd)
                return;
            fresh();
        }

        if (label && !visibleLabel)
            return;
        if ((tag == u"input" && !IsPassedOverInput(element, false)) || tag == u"select") {
            QvPosition other = pos;
            if (!QvNormalizePosns(F, other))
                return;
            const int64_t distance = std::abs(other.m_nTop - F.m_nTop);
            if (distance < 10) {
                rightAllowed = false;
            } else if (distance < 30) {
                if (other.m_nLeft >= F.m_nLeft)
                    return;
            } else {
                return;
            }
        } else if (IsForwardStopTag(tag)) {
            return;
        } else if (!text.IsEmpty()) {
            if (takeText(text, pos) == Outcome::kEnd)
                return;
        }
    }
}

} // namespace

bool QvFindElemCaptions(IHTMLElement* field, QvFieldType type, const CStringW& /*name*/, IHTMLDocument2* document,
                        QvFieldCaption& left, QvFieldCaption& upper, QvFieldCaption& right, QvFieldCaption& lower,
                        QvPosition& fieldPos, bool skipForward, bool skipBackward, CStringW& diagnostic)
{
    CNodePositionHelperSafari helper;
    if (!field || !helper.GetNodePosition(field, fieldPos)) {
        diagnostic = u"bad QvGetNodePosn";
        return false;
    }
    CaptionSearch search{field, type, document, &helper, fieldPos, SourceIndexOf(field)};
    if (!skipBackward)
        BackwardWalk(search, left, upper);
    if (!skipForward)
        ForwardWalk(search, right, lower);
    for (QvFieldCaption* caption : {&left, &upper, &right, &lower}) {
        QvTrimCaption(caption->m_sText);
        // A caption that trims to nothing is an empty caption.
        if (caption->m_sText.IsEmpty())
            *caption = QvFieldCaption();
    }
    return true;
}

void QvCountCaption(QvFieldCaption& caption, QvFieldType type, bool skipParenthesised, int /*count*/,
                    CQvCaptionNodeList& list)
{
    if (type == QvFieldCheckbox || type == QvFieldRadio || caption.m_sText.IsEmpty())
        return;
    for (size_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == caption.m_nNodeSI)
            return;
    const CStringW& text = caption.m_sText;
    const int length = text.GetLength();
    if (length > 1 && text[0] == u'(' && text[length - 1] == u')') {
        if (skipParenthesised)
            return;
        CStringW inner = text.Mid(1, length - 2);
        caption.m_sText = inner.Trim();
    }
    list.Add(caption.m_nNodeSI);
}

bool QvMakeCaptionUsed(QvFieldCaption& caption, CQvCaptionUsedMap& used)
{
    if (caption.m_sText.IsEmpty())
        return false;
    if (caption.m_nNodeSI < 0)
        QV_ASSERT_REPORT(u"caption.m_nNodeSI>=0");
    if (!used.Lookup(caption.m_nNodeSI)) {
        used.SetAt(caption.m_nNodeSI, 1);
        return true;
    }
    caption = QvFieldCaption();
    return false;
}

namespace {

CStringW Compact(CStringW text)
{
    text.MakeLower();
    text.Replace(u" ", u"");
    return text;
}

/** Whether a substring of a of the length occurs in b. */
bool ShareRun(const CStringW& a, const CStringW& b, int length)
{
    for (int i = 0; i + length <= a.GetLength(); ++i)
        if (b.Find(a.Mid(i, length).GetString()) >= 0)
            return true;
    return false;
}

} // namespace

int QvMaxIntersect(CStringW a, CStringW b)
{
    a = Compact(a);
    b = Compact(b);
    const int longer = std::max(a.GetLength(), b.GetLength());
    if (longer < 3)
        return 0;
    for (int length = 3;; ++length) {
        if (!ShareRun(a, b, length))
            return length == 3 ? 0 : length - 1;
        if (length == longer)
            return longer;
    }
}

CStringW QvLastWord(CStringW& text)
{
    int end = text.GetLength();
    while (end > 0 && IsWCharSpace(text[end - 1]))
        --end;
    int start = end;
    while (start > 0 && !IsWCharSpace(text[start - 1]))
        --start;
    const CStringW word = text.Mid(start, end - start);
    int cut = start;
    while (cut > 0 && IsWCharSpace(text[cut - 1]))
        --cut;
    text = text.Left(cut);
    return word;
}
