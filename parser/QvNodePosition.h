#pragma once
// Where a page element lies: the position record the form filler compares
// fields and captions with, the element position service and the platform's
// source of element and text-node positions.
//
// Positions come from the document's IQvElementBox. The page model's own
// document offers none (pages are read through the page script), so there
// both services report the failure and answer false; documents that know
// their layout answer with the browser's boxes.

#include <cstdint>

#include "QvComInterfaces.h"

/** The box of an element or text node relative to a reference element, in
 *  page pixels; -1 = unknown. */
struct QvPosition
{
    /** The element the offsets are measured from (the offset parent); empty at the top. */
    CQvComQIPtr<IHTMLElement> m_pRefElement;
    /** Source index of the reference element; -1 when there is none or it is unknown. */
    int64_t m_nRefIndex = -1;
    int64_t m_nLeft = -1;
    int64_t m_nTop = -1;
    int64_t m_nWidth = -1;
    int64_t m_nHeight = -1;
};

/**
 * The element's box relative to its offset parent. Without a box to report
 * (no layout known, no element) the failure is reported through the
 * assertion routine ("FALSE") and the answer is false; pos is then unchanged.
 */
bool QvGetNodePosn(IHTMLElement* element, QvPosition& pos);

/** The source of element and text-node positions for the caption walk. */
class INodePositionHelper
{
public:
    /** true with pos filled on success. */
    virtual bool GetNodePosition(IHTMLElement* element, QvPosition& pos) = 0;
    /** true with pos filled on success; the text node may be absent. */
    virtual bool GetTextNodePosition(IHTMLDOMTextNode* textNode, QvPosition& pos) = 0;
    virtual ~INodePositionHelper() = default;
};

/** The platform's position source: the document's boxes, where it has them. */
class CNodePositionHelperSafari : public INodePositionHelper
{
public:
    bool GetNodePosition(IHTMLElement* element, QvPosition& pos) override;
    bool GetTextNodePosition(IHTMLDOMTextNode* textNode, QvPosition& pos) override;
};
