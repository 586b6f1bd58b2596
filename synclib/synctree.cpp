/*
 * Builds, searches and frees the tree of items, in which a node holds one name with its state on
 * both sides. Siblings form a singly linked list that InsertChild keeps in case-insensitive name
 * order, and lookups compare names the same way. Deleting a node frees its whole subtree but
 * leaves its parent's list alone, so RemoveNodes unlinks the node first. Paths are gathered by
 * following the parent links up to the root, which contributes no name.
 */
#include <algorithm>
#include <vector>

#include "synctypes.h"

SyncTreeNode::~SyncTreeNode()
{
    // Deep trees are freed without recursion: each child is detached before
    // it is deleted, so its own destructor finds no children.
    std::vector<SyncTreeNode*> pending;
    for (SyncTreeNode* c = m_pFirstChild; c; c = c->m_pNext)
        pending.push_back(c);
    m_pFirstChild = nullptr;
    while (!pending.empty()) {
        // The siblings of n are already on the stack, so deleting n loses no link that is still
        // needed.
        SyncTreeNode* n = pending.back();
        pending.pop_back();
        for (SyncTreeNode* c = n->m_pFirstChild; c; c = c->m_pNext)
            pending.push_back(c);
        n->m_pFirstChild = nullptr;
        delete n;
    }
}

SyncTreeNode* SyncTreeNode::NewRoot()
{
    auto* root = new SyncTreeNode();
    for (int side = 0; side < 2; ++side) {
        root->m_data.m_fstat[side].SetFolderInit(0, 0);
        root->m_data.m_SideData[side].SetOrigin(SIDE_ROOT_STATE);
    }
    return root;
}

SyncTreeNode* SyncTreeNode::LookupByName(const CStringW& name) const
{
    for (SyncTreeNode* c = m_pFirstChild; c; c = c->m_pNext)
        if (c->m_data.m_sName.CompareNoCase(name) == 0)
            return c;
    return nullptr;
}

SyncTreeNode* SyncTreeNode::LookupByPath(const CStringW& path, SyncTreeNode** parent, CStringW& errText)
{
    std::vector<CStringW> pieces;
    // Empty pieces are dropped: "/a//b/" gives "a" and "b", and "/" gives none, which is the
    // empty-name failure below.
    for (int start = 0; start <= path.GetLength();) {
        int slash = path.Find(u'/', start);
        if (slash < 0)
            slash = path.GetLength();
        if (slash > start)
            pieces.push_back(path.Mid(start, slash - start));
        start = slash + 1;
    }
    if (pieces.empty()) {
        errText = u"LookupByPath: empty name";
        return nullptr;
    }
    SyncTreeNode* node = this;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Reached only when a folder before the last piece is missing. A missing last piece
        // returns null with errText untouched and parent set, so the caller can add the item
        // there.
        if (!node) {
            errText = u"LookupByPath: no pNode";
            return nullptr;
        }
        if (i + 1 == pieces.size() && parent)
            *parent = node;
        node = node->LookupByName(pieces[i]);
    }
    return node;
}

CStringW SyncTreeNode::GetFullPath() const
{
    return XwGetFullFsPath(this, -1);
}

CStringW XwGetFullFsPath(const SyncTreeNode* node, int side)
{
    // Called for every item of a scan and a run: the names are gathered
    // first so that the path is written into one allocation.
    const CStringW* shallow[32];
    std::vector<const CStringW*> deep;
    int count = 0, length = 0;
    for (const SyncTreeNode* n = node; n && n->m_pParent; n = n->m_pParent) {
        const CStringW& fsName = side == 0 || side == 1 ? n->m_data.m_fstat[side].m_sFsName : n->m_data.m_sName;
        const CStringW* name = fsName.IsEmpty() ? &n->m_data.m_sName : &fsName;
        if (count < 32)
            shallow[count] = name;
        else
            deep.push_back(name);
        ++count;
        length += 1 + name->GetLength();
    }
    CStringW path;
    if (!count)
        return path;
    char16_t* out = path.GetBufferSetLength(length);
    // The names were gathered from the item upwards, so they are written last to first; index 32
    // and above continue in deep.
    for (int i = count; i-- > 0;) {
        const CStringW& name = i < 32 ? *shallow[i] : *deep[size_t(i - 32)];
        *out++ = u'/';
        std::copy_n(name.GetString(), name.GetLength(), out);
        out += name.GetLength();
    }
    return path;
}

void SyncTreeNode::InsertChild(SyncTreeNode* child)
{
    child->m_pParent = this;
    SyncTreeNode** link = &m_pFirstChild;
    // The strict comparison puts the new child in front of one with an equal name; duplicates are
    // not refused here.
    while (*link && (*link)->m_data.m_sName.CompareNoCase(child->m_data.m_sName) < 0)
        link = &(*link)->m_pNext;
    child->m_pNext = *link;
    *link = child;
}

SyncTreeNode* SyncTreeNode::AddChild(const CStringW& name)
{
    auto* child = new SyncTreeNode();
    // The name must be set before InsertChild, which picks the position by it.
    child->m_data.m_sName = name;
    InsertChild(child);
    return child;
}

int SyncTreeNode::GetCount(const SyncTreeNode* node)
{
    if (!node) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pNode != NULL", 0);
        return 0;
    }
    int n = 0;
    for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext)
        ++n;
    return n;
}

void SyncTreeNode::RemoveNodes(SyncTreeNode* node)
{
    if (!node) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"pNode != NULL", 0);
        return;
    }
    if (node->m_pParent) {
        // Walking the links rather than the nodes lets the first child be unlinked like any other.
        for (SyncTreeNode** link = &node->m_pParent->m_pFirstChild; *link; link = &(*link)->m_pNext)
            if (*link == node) {
                *link = node->m_pNext;
                break;
            }
    }
    delete node;
}
