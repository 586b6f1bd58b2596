#include "zot-ui-undoqueue.h"

#include <utility>

/** A snapshot owned by one action; destroyed once, when the action goes. */
struct CZotUIUndoQueue::CSnapshot
{
    explicit CSnapshot(IZotUIUndoData* data) : m_pData(data) {}
    ~CSnapshot()
    {
        if (m_pData)
            m_pData->Destroy();
    }
    CSnapshot(const CSnapshot&) = delete;
    CSnapshot& operator=(const CSnapshot&) = delete;

    IZotUIUndoData* m_pData;
};

namespace {

bool SameTag(const CZotUIUndoTag& a, const CZotUIUndoTag& b)
{
    if (a.m_eType == CZotUIUndoTag::typeNone || a.m_eType != b.m_eType)
        return false;
    if (a.m_eType == CZotUIUndoTag::typeName)
        return a.m_sName == b.m_sName;
    // Another kind of tag is one element's.
    return a.m_pElement && a.m_pElement == b.m_pElement && a.m_nNumber == b.m_nNumber;
}

} // namespace

CZotUIUndoQueue::CZotUIUndoQueue(platform::ui::UndoManager& manager) : m_Manager(manager) {}

CZotUIUndoQueue::~CZotUIUndoQueue()
{
    RemoveAll();
}

void CZotUIUndoQueue::AddChange(const CZotUIUndoTag& tag, IZotUIUndoSource* source, IZotUIUndoData* before)
{
    if (!before)
        return;
    if (!source) {
        before->Destroy();
        return;
    }
    const std::shared_ptr<CSnapshot> last = m_pLastStep.lock();
    if (last && source == m_pLastSource && SameTag(tag, m_LastTag) && !m_Manager.CanRedo() &&
        m_Manager.UndoCount() == m_nLastCount && m_Manager.GroupingLevel() == 0) {
        // The step already goes back to the state before its first change.
        before->Destroy();
        return;
    }
    auto snapshot = std::make_shared<CSnapshot>(before);
    Register(source, snapshot);
    m_pLastStep = snapshot;
    m_LastTag = tag;
    m_pLastSource = source;
    m_nLastCount = m_Manager.UndoCount();
}

void CZotUIUndoQueue::Register(IZotUIUndoSource* source, std::shared_ptr<CSnapshot> snapshot)
{
    m_Sources.insert(source);
    m_Manager.RegisterUndo(source, [this, source, snapshot] {
        // Take the present state first: it is the way back from what is put back now.
        if (IZotUIUndoData* now = source->TakeUndoSnapshot())
            Register(source, std::make_shared<CSnapshot>(now));
        source->PutBackUndoSnapshot(snapshot->m_pData, m_Manager.IsUndoing());
        m_pLastStep.reset();
    });
}

void CZotUIUndoQueue::RemoveChangesOf(IZotUIUndoSource* source)
{
    m_Manager.RemoveAllActionsWithTarget(source);
    m_Sources.erase(source);
    if (m_pLastSource == source)
        m_pLastStep.reset();
}

void CZotUIUndoQueue::RemoveAll()
{
    const std::set<IZotUIUndoSource*> sources = std::move(m_Sources);
    for (IZotUIUndoSource* source : sources)
        m_Manager.RemoveAllActionsWithTarget(source);
    m_Sources.clear();
    m_pLastStep.reset();
}
