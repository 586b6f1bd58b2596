// The key-value tree and its time-stamped record operations.
#include "zot-sdb.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using CNode = CZotKeyValueTree::CNode;
using CVariant = CZotKeyValueTree::CVariant;

// The walks below only read the tree; the library's iterators take mutable
// nodes, so a constant tree is walked through a cast that is never written
// through.
CZotKeyValueTree::CDepthFirstIter WalkBelow(const CNode& tree)
{
    return CZotKeyValueTree::CDepthFirstIter(const_cast<CNode*>(&tree));
}

} // namespace

// ---- CBinaryValue ------------------------------------------------------------------

CZotKeyValueTree::CBinaryValue::CBinaryValue(const void* data, size_t size)
{
    if (size == 0)
        return;
    if (size > SIZE_MAX - sizeof(CBlock))
        ZOT::ThrowMemoryException();
    void* memory = std::malloc(sizeof(CBlock) + size);
    if (!memory)
        ZOT::ThrowMemoryException();
    CBlock* block = static_cast<CBlock*>(memory);
    block->m_nRefs = 1;
    block->m_nLength = int64_t(size);
    if (data)
        std::memcpy(block->Bytes(), data, size);
    else
        std::memset(block->Bytes(), 0, size);
    m_pBlock = block;
}

CZotKeyValueTree::CBinaryValue::CBinaryValue(const CBinaryValue& other) noexcept : m_pBlock(other.m_pBlock)
{
    if (m_pBlock)
        std::atomic_ref<int32_t>(m_pBlock->m_nRefs).fetch_add(1, std::memory_order_relaxed);
}

CZotKeyValueTree::CBinaryValue& CZotKeyValueTree::CBinaryValue::operator=(const CBinaryValue& other) noexcept
{
    if (other.m_pBlock != m_pBlock) {
        if (other.m_pBlock)
            std::atomic_ref<int32_t>(other.m_pBlock->m_nRefs).fetch_add(1, std::memory_order_relaxed);
        Release();
        m_pBlock = other.m_pBlock;
    }
    return *this;
}

void CZotKeyValueTree::CBinaryValue::Release() noexcept
{
    if (m_pBlock && std::atomic_ref<int32_t>(m_pBlock->m_nRefs).fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::free(m_pBlock);
    m_pBlock = nullptr;
}

int CZotKeyValueTree::CBinaryValue::Compare(const CBinaryValue& other) const noexcept
{
    const size_t a = GetSize(), b = other.GetSize();
    if (a != b)
        return a < b ? -1 : 1;
    if (m_pBlock == other.m_pBlock || a == 0)
        return 0;
    const int cmp = std::memcmp(GetData(), other.GetData(), a);
    return cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
}

// ---- CVariant ------------------------------------------------------------------------

int CZotKeyValueTree::CVariant::Compare(const CVariant& other) const
{
    if (m_nType != other.m_nType)
        return m_nType < other.m_nType ? -1 : 1;
    switch (m_nType) {
    case eTypeInteger:
        return m_nInt < other.m_nInt ? -1 : (m_nInt > other.m_nInt ? 1 : 0);
    case eTypeBinary:
        return m_binary.Compare(other.m_binary);
    case eTypeText:
        return m_sText.Compare(other.m_sText);
    default:
        return m_sText.CompareNoCase(other.m_sText);
    }
}

bool CZotKeyValueTree::CVariant::IsEmpty() const noexcept
{
    switch (m_nType) {
    case eTypeInteger:
        return m_nInt == 0;
    case eTypeBinary:
        return m_binary.GetSize() == 0;
    default:
        return m_sText.IsEmpty();
    }
}

// ---- CZotKeyValueTree ------------------------------------------------------------------

void CZotKeyValueTree::Clear()
{
    m_root.RemoveAll();
    m_root.m_value = CValue();
}

// ---- records --------------------------------------------------------------------------

bool CZotKeyValueTreeOperations::GetTimestamp(const CNode& node, int64_t& timestamp, const CVariant& key)
{
    if (!node.HaveChildren())
        return false;
    const CNode::CPair* pair = node.Lookup(key);
    if (!pair || pair->m_value.HaveChildren())
        return false;
    const CVariant& stamp = pair->m_value.m_value.m_variant;
    if (stamp.m_nType != CZotKeyValueTree::eTypeInteger)
        return false;
    timestamp = stamp.m_nInt;
    return true;
}

void CZotKeyValueTreeOperations::SetValueWithTimestamp(CNode& tree, const CZotKeyValueTreePath& path,
                                                       const CValue& value, int64_t timestamp, const CVariant& key)
{
    if (path.IsEmpty())
        return;
    CNode::CPair* pair = tree.CreatePath(path, path.GetCount());
    if (!pair)
        return;
    CNode& node = pair->m_value;
    // Replacing the whole child (not just its value) guarantees the node is a
    // record afterwards even if something had hung children below the stamp.
    node.SetAt(key, CValue(timestamp));
    node.m_value = value;
}

void CZotKeyValueTreeOperations::SetValueWithTimestamp(CNode& tree, const CZotKeyValueTreePath& path,
                                                       int64_t timestamp, const CVariant& key)
{
    SetValueWithTimestamp(tree, path, CValue(), timestamp, key);
}

bool CZotKeyValueTreeOperations::MergeByTimestamp(CNode& destination, const CNode& source, const CVariant& key)
{
    return MergeNodeByTimestamp(destination, source, key);
}

bool CZotKeyValueTreeOperations::MergeNodeByTimestamp(CNode& destination, const CNode& source,
                                                      const CVariant& key)
{
    if (&destination == &source)
        return false;
    bool changed = false;
    for (POSITION pos = source.GetHeadPosition(); pos;) {
        const CNode::CPair* from = source.m_pChildren->GetNext(pos);
        const CNode& s = from->m_value;
        CNode::CPair* to = destination.Lookup(from->m_key);
        if (!to) {
            destination[from->m_key].Copy(s);
            changed = true;
            continue;
        }
        CNode& d = to->m_value;
        int64_t td = 0, ts = 0;
        const bool dIsRecord = GetTimestamp(d, td, key);
        const bool sIsRecord = GetTimestamp(s, ts, key);
        if (dIsRecord != sIsRecord)
            continue;
        if (dIsRecord && td != ts) {
            if (td < ts) {
                d.m_value = s.m_value;
                d.Lookup(key)->m_value.m_value.m_variant = CVariant(ts);
                changed = true;
            }
            continue;
        }
        if (MergeNodeByTimestamp(d, s, key))
            changed = true;
    }
    return changed;
}

void CZotKeyValueTreeOperations::GetNodesWithTimestamp(const CNode& tree, CNodeList& list, const CVariant& key)
{
    list.RemoveAll();
    int64_t timestamp = 0;
    for (auto it = WalkBelow(tree); it; it++)
        if (GetTimestamp(**it, timestamp, key))
            list.AddTail(*it);
}

namespace {

struct _CZotKeyValueTreeSortByTimestampData
{
    POSITION m_pos = nullptr;
    int64_t m_nTimestamp = -1;
};

int _CZotKeyValueTreeSortByTimestampCompatator(const void* a, const void* b)
{
    const int64_t ta = static_cast<const _CZotKeyValueTreeSortByTimestampData*>(a)->m_nTimestamp;
    const int64_t tb = static_cast<const _CZotKeyValueTreeSortByTimestampData*>(b)->m_nTimestamp;
    return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

template <typename E>
void ZotSortArray(ZOT::CZotArray<E>& array, int (*compare)(const void*, const void*))
{
    if (array.GetCount() > 1)
        std::qsort(array.GetData(), array.GetCount(), sizeof(E), compare);
}

} // namespace

bool CZotKeyValueTreeOperations::SortByTimestamp(CNodeList& list, const CVariant& key)
{
    ZOT::CZotArray<_CZotKeyValueTreeSortByTimestampData> entries(list.GetCount(), 0);
    size_t i = 0;
    for (POSITION pos = list.GetHeadPosition(); pos; ++i) {
        entries[i].m_pos = pos;
        const CNode* node = list.GetNext(pos);
        if (!node || !GetTimestamp(*node, entries[i].m_nTimestamp, key))
            return false;
    }
    ZotSortArray(entries, _CZotKeyValueTreeSortByTimestampCompatator);
    for (size_t n = entries.GetCount(); n-- > 0;)
        list.MoveToHead(entries[n].m_pos);
    return true;
}

bool CZotKeyValueTreeOperations::GetExtreme(const CNode& tree, const CNode*& node, bool newest,
                                            const CVariant& key)
{
    const CNode* best = nullptr;
    int64_t bestStamp = 0, timestamp = 0;
    for (auto it = WalkBelow(tree); it; it++) {
        if (!GetTimestamp(**it, timestamp, key))
            continue;
        if (!best || (newest ? timestamp > bestStamp : timestamp < bestStamp)) {
            best = *it;
            bestStamp = timestamp;
        }
    }
    if (!best)
        return false;
    node = best;
    return true;
}
