#include "QvNodePosition.h"

namespace {

/** Reads node's box into pos; false (pos unchanged) when it has none. */
bool ReadBox(IUnknown* node, QvPosition& pos)
{
    CQvComQIPtr<IQvElementBox> box(node);
    if (!box) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    CQvComQIPtr<IHTMLElement> reference;
    int64_t left = -1, top = -1, width = -1, height = -1;
    if (!QvSucceeded(box->GetOffsetBox(&reference, &left, &top, &width, &height)))
        return false;
    int64_t index = -1;
    if (reference && !QvSucceeded(reference->get_sourceIndex(&index)))
        index = -1;
    pos.m_pRefElement = reference;
    pos.m_nRefIndex = index;
    pos.m_nLeft = left;
    pos.m_nTop = top;
    pos.m_nWidth = width;
    pos.m_nHeight = height;
    return true;
}

} // namespace

bool QvGetNodePosn(IHTMLElement* element, QvPosition& pos)
{
    return ReadBox(element, pos);
}

bool CNodePositionHelperSafari::GetNodePosition(IHTMLElement* element, QvPosition& pos)
{
    return ReadBox(element, pos);
}

bool CNodePositionHelperSafari::GetTextNodePosition(IHTMLDOMTextNode* textNode, QvPosition& pos)
{
    if (!textNode)
        return false;
    return ReadBox(textNode, pos);
}
