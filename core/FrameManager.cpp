/*
 * Keeps each thread's map from a browser's identity to its frame set, and runs the timers and the
 * lifetime of those sets. A lookup that finds no set creates one, subscribes it to the browser and
 * only then enters it in the map. Scheduled work becomes timer ticks, whose ids lead back to a
 * message slot or to a frame, and a frame's tick ends in its navigate update. Frames, the
 * subscription and running timers all hold references to the set, so the last outside release or
 * an explicit Shutdown() has to break these cycles. Removal takes the set out of the map first and
 * shuts it down afterwards.
 */
#include "FrameManager.h"

#include <vector>

#include "QvAfx.h"
#include "QvPageModelLater.h"
#include "QvSaveDriver.h"
#include "QvPageSeams.h"
#include "zot-trace.h"

namespace {

std::atomic<int> g_nLiveFrameSets{0};

void Trace(const char16_t* terse, const char16_t* verbose)
{
    ZotMiniTrace(terse, verbose);
}

IUnknown* IdentityOf(IUnknown* object)
{
    CQvComQIPtr<IUnknown> unk(object);
    return unk; // the registry keys by the pointer; the caller keeps the object
}

} // namespace

// ---- CFramesetDispatcher ----------------------------------------------------------------------

CFramesetDispatcher::CFramesetDispatcher(IUnknown* outer, CFrameSet* frameSet)
    : m_pOuter(outer), m_pFrameSet(frameSet)
{
    if (!m_pFrameSet)
        QV_ASSERT_REPORT(u"pFrameSet");
}

CFramesetDispatcher::~CFramesetDispatcher() = default;

HRESULT CFramesetDispatcher::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv || iid != IID_IUnknown)
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
}

void CFramesetDispatcher::Hold(CQvTimer& timer)
{
    // One reference per timer, however often it is restarted: a second Hold() inserts nothing and
    // adds none. Unhold() mirrors this, so calling it for a timer that is not held does nothing.
    if (m_held.insert(&timer).second)
        AddRef();
}

void CFramesetDispatcher::Unhold(CQvTimer& timer)
{
    if (m_held.erase(&timer))
        Release();
}

void CFramesetDispatcher::ScheduleMessage(uint32_t message, uint32_t param, IUnknown* key, int32_t delayMs)
{
    if (message == 0)
        QV_ASSERT_REPORT(u"message!=0");
    if (delayMs < 1)
        delayMs = QV_DEFAULT_SCHEDULE_DELAY_MS;
    // Navigate updates run on the frame's own timer, so frames do not displace each other. Every
    // other message has one slot per number, and scheduling it again overwrites the waiting param
    // and key.
    if (message == QV_MSG_NAVIGATE_UPDATE) {
        CRefCountingPtr<CFrameData> frame(m_pFrameSet->FindFrame(key));
        if (!frame)
            return;
        // Stopped before anything else, so a new request replaces the waiting one. If the frame is
        // no longer good, its hold is dropped too and nothing stays scheduled.
        frame->m_NavigateUpdateTimer.Stop();
        if (!frame->IsGood(true)) {
            Unhold(frame->m_NavigateUpdateTimer);
            return;
        }
        frame->m_bRecurrent = param != 0;
        // The frame's identity pointer serves as the tick id, from which OnFrameTimer() finds the
        // frame again.
        if (frame->m_NavigateUpdateTimer.Start(this, reinterpret_cast<uintptr_t>(key), uint32_t(delayMs)))
            Hold(frame->m_NavigateUpdateTimer);
        return;
    }
    std::unique_ptr<Message>& slot = m_pending[message];
    if (!slot)
        slot = std::make_unique<Message>();
    slot->message = message;
    slot->param = param;
    slot->key = key;
    if (slot->timer.Start(this, message, uint32_t(delayMs)))
        Hold(slot->timer);
}

void CFramesetDispatcher::OnTimer(uint64_t tickId)
{
    // Message numbers have 32 bits while a frame's id is a pointer. Without the range test an id
    // such as 0x100000005 would be cut to 5 and taken for message 5.
    auto it = tickId <= UINT32_MAX ? m_pending.find(uint32_t(tickId)) : m_pending.end();
    if (it == m_pending.end()) {
        OnFrameTimer(tickId, false);
        return;
    }
    // Keep the set (and so this dispatcher) alive through the work.
    CRefCountingPtr<IUnknown> keep(this);
    Message& record = *it->second;
    CQvTimerRestart restart;
    bool fire = false;
    if (!record.timer.OnTimerEx(tickId, restart, fire)) {
        QV_ASSERT_REPORT(u"m_Timer.OnTimerEx");
        Unhold(record.timer);
        m_pending.erase(it);
        return;
    }
    // The tick came but the message is not due: the slot and its hold stay as they are for a later
    // tick.
    if (!fire)
        return;
    restart.ResetTimerToRestart();
    const uint32_t message = record.message;
    IUnknown* key = record.key;
    Unhold(record.timer);
    if (message == QV_MSG_NAVIGATE_UPDATE)
        DoInitiateNavigateUpdate(key);
}

void CFramesetDispatcher::OnFrameTimer(uint64_t tickId, bool skipCheck)
{
    auto* identity = reinterpret_cast<IUnknown*>(uintptr_t(tickId));
    // An id equal to a frame's identity means its navigate timer, and identity plus one its
    // delayed fill. For a frame at 0x1000 these are 0x1000 and 0x1001. Object addresses are
    // aligned, so the odd id cannot be another frame's identity.
    CRefCountingPtr<CFrameData> frame(m_pFrameSet->FindFrame(identity));
    bool delayedFill = false;
    if (!frame) {
        frame = m_pFrameSet->FindFrame(reinterpret_cast<IUnknown*>(uintptr_t(tickId - 1)));
        delayedFill = frame != nullptr;
    }
    if (!frame)
        return;
    CRefCountingPtr<IUnknown> keep(this);
    if (!frame->IsGood(true)) {
        frame->m_NavigateUpdateTimer.Stop();
        Unhold(frame->m_NavigateUpdateTimer);
        return;
    }
    CQvTimerRestart restart;
    bool fire = false;
    if (delayedFill) {
        if (!frame->m_DelayedFillTimer.OnTimerEx(tickId, restart, fire)) {
            QV_ASSERT_REPORT(u"m_DelayedFillTimer.OnTimerEx");
            return;
        }
        if (fire) {
            restart.ResetTimerToRestart();
            Unhold(frame->m_DelayedFillTimer);
            frame->FillFormsInWindow_Delayed();
        }
        return;
    }
    if (!skipCheck) {
        if (!frame->m_NavigateUpdateTimer.OnTimerEx(tickId, restart, fire) || !fire)
            return;
        restart.ResetTimerToRestart();
    }
    // Dropped before the update runs, because the update may start this timer again and take a new
    // hold, which a later Unhold() would wrongly remove.
    Unhold(frame->m_NavigateUpdateTimer);
    // A repeated check goes straight to the frame and lets the delay grow. A first check goes
    // through DoInitiateNavigateUpdate(), which handles a pending reattach before it and does not
    // back off.
    if (frame->m_bRecurrent)
        frame->InitiateNavigateUpdate(true);
    else
        DoInitiateNavigateUpdate(identity);
}

void CFramesetDispatcher::DoInitiateNavigateUpdate(IUnknown* key)
{
    CRefCountingPtr<CFrameSet> keep(m_pFrameSet);
    if (m_pFrameSet->m_bReattach)
        m_pFrameSet->ReattachAllFrames(true);
    // Looked up only after the reattach, which may have changed the frame map. If the key is no
    // longer there, nothing is updated.
    if (CRefCountingPtr<CFrameData> frame = m_pFrameSet->FindFrame(key))
        frame->InitiateNavigateUpdate(false);
}

void CFramesetDispatcher::DoCollectFrames()
{
    if (!m_pFrameSet) {
        QV_ASSERT_REPORT(u"m_pFrameSet");
        return;
    }
    CRefCountingPtr<CFrameSet> keep(m_pFrameSet);
    m_pFrameSet->UpdateFramesTree();
    // Read after the tree update, so a reattach requested during it is carried out in the same
    // pass.
    if (m_pFrameSet->m_bReattach)
        m_pFrameSet->ReattachAllFrames(true);
    // The update may change the frame map, so it runs over a copy.
    std::vector<CRefCountingPtr<CFrameData>> attached;
    for (const auto& [identity, frame] : m_pFrameSet->Frames())
        if (!frame->m_bDetached)
            attached.push_back(frame);
    // InitiateNavigateUpdate() tests m_bDetached again, so a frame that an earlier update in this
    // loop detached is passed over.
    for (auto& frame : attached)
        frame->InitiateNavigateUpdate(false);
}

void CFramesetDispatcher::StopFrameTimers(CFrameData* frame)
{
    frame->m_NavigateUpdateTimer.Stop();
    frame->m_DelayedFillTimer.Stop();
    // Dropping the holds may end the set; the caller holds a reference.
    Unhold(frame->m_NavigateUpdateTimer);
    Unhold(frame->m_DelayedFillTimer);
}

void CFramesetDispatcher::StartDelayedFill(CFrameData* frame, int32_t delayMs)
{
    if (delayMs < 1)
        delayMs = QV_DEFAULT_SCHEDULE_DELAY_MS;
    if (frame->m_DelayedFillTimer.Start(this, reinterpret_cast<uintptr_t>(frame->Identity()) + 1, uint32_t(delayMs)))
        Hold(frame->m_DelayedFillTimer);
}

void CFramesetDispatcher::StopTimersOnly()
{
    for (auto& [number, record] : m_pending)
        record->timer.Stop();
    // The holds are forgotten without a Release(), since this runs from the set's destructor, when
    // there is no count left to give back. StopAll() is the variant for a living set.
    m_held.clear();
}

void CFramesetDispatcher::StopAll()
{
    CRefCountingPtr<IUnknown> keep(this);
    for (auto& [number, record] : m_pending)
        record->timer.Stop();
    for (const auto& [identity, frame] : m_pFrameSet->Frames()) {
        frame->m_NavigateUpdateTimer.Stop();
        frame->m_DelayedFillTimer.Stop();
    }
    std::set<CQvTimer*> held;
    // Emptied in one step before the releases, so an Unhold() reached from one of them finds
    // nothing and cannot give the same reference back twice. Three held timers lead to three
    // releases.
    held.swap(m_held);
    for (size_t i = 0; i < held.size(); ++i)
        Release();
}

// ---- XWebBrowserHolder ---------------------------------------------------------------------

uint32_t XWebBrowserHolder::AddRef()
{
    return m_pOwner->AddRef();
}

uint32_t XWebBrowserHolder::Release()
{
    return m_pOwner->Release();
}

HRESULT XWebBrowserHolder::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (iid == IID_IDispEventSource) {
        AddRef();
        *ppv = static_cast<IDispEventSource*>(this);
        return S_OK;
    }
    if (iid == IID_IUnknown) {
        AddRef();
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

bool XWebBrowserHolder::SetWB(IWebBrowserApp* wb)
{
    Disconnect();
    if (!wb)
        return false;
    CQvComQIPtr<IDispEventSource> source(wb);
    if (!source)
        return false;
    if (!QvSucceeded(source->DispEventAdvise(static_cast<IDispEventSource*>(this))))
        return false;
    // The members are set only after the subscription succeeded, so a false result leaves the
    // holder empty.
    m_pWB = wb;
    m_pWBUnknown = static_cast<IUnknown*>(wb);
    m_bAdvised = true;
    return true;
}

void XWebBrowserHolder::Disconnect()
{
    if (m_bAdvised) {
        // Cleared before the unadvise, which may release the set and lead back here through
        // CFrameSet::Release(). The nested call then does not unadvise a second time.
        m_bAdvised = false;
        if (CQvComQIPtr<IDispEventSource> source = CQvComQIPtr<IDispEventSource>(m_pWB))
            source->DispEventUnadvise(static_cast<IDispEventSource*>(this));
    }
    m_pWB.Release();
    m_pWBUnknown.Release();
}

// ---- CFrameSet -------------------------------------------------------------------------------

CFrameSet::CFrameSet(int type, QvAttachType attachType)
    : m_xWebBrowserHolder(this), m_nType(type), m_eAttachType(attachType), m_Dispatcher(&m_xProxy, this)
{
    ++g_nLiveFrameSets;
}

CFrameSet::~CFrameSet()
{
    // No timer can hold the set any more (its holds are references).
    m_Dispatcher.StopTimersOnly();
    m_frames.clear();
    m_xWebBrowserHolder.Disconnect();
    --g_nLiveFrameSets;
}

int CFrameSet::LiveCount()
{
    return g_nLiveFrameSets.load();
}

uint32_t CFrameSet::AddRef()
{
    return uint32_t(++m_nRefCount);
}

uint32_t CFrameSet::Release()
{
    // The extra count keeps the set alive while its children are released, hence the two
    // decrements below. It also makes raised - 2 the number of references left after this call.
    // With 4 references, 3 of them internal, raised is 5, 5 - 2 equals 3, and the children are let
    // go.
    const int32_t raised = ++m_nRefCount;
    if (raised >= 3) {
        // Only the outermost release may start this. Letting the children go releases the set
        // again, and those nested calls find a nesting above 1 and just count down.
        if (++m_nReleaseNesting == 1 && m_nInternalRefsCount.load() != 0 &&
            raised - 2 == m_nInternalRefsCount.load()) {
            // After this release only internal references would remain: the
            // frames and the advised holder must let the set go.
            ReleaseChildren();
            m_xWebBrowserHolder.Disconnect();
        }
        --m_nReleaseNesting;
    }
    --m_nRefCount;
    const int32_t n = --m_nRefCount;
    if (n == 0) {
        // The destructor still causes releases, for instance from frames it drops. The large count
        // keeps them from reaching zero and deleting the set a second time.
        m_nRefCount = 0x7fffffff;
        delete this;
        return 0;
    }
    return uint32_t(n);
}

HRESULT CFrameSet::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv || iid != IID_IUnknown)
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
}

uint32_t CFrameSet::CInternalReferenceProxy::AddRef()
{
    // An internal reference is counted twice, here and in the total, so that Release() can tell
    // when no outside one would remain.
    ++m_pOwner->m_nInternalRefsCount;
    return m_pOwner->AddRef();
}

uint32_t CFrameSet::CInternalReferenceProxy::Release()
{
    CFrameSet* owner = m_pOwner;
    // Raised before the owner's Release(), which then sees a nesting of 2 or more. Giving back an
    // internal reference thus cannot itself start the release of the children.
    ++owner->m_nReleaseNesting;
    if (--owner->m_nInternalRefsCount < 0)
        QV_ASSERT_REPORT(u"m_nInternalRefsCount>=0");
    const uint32_t n = owner->Release();
    // At 0 the set is already deleted, so its counter may be touched only when references remain.
    // The proxy dies with the set, which is why the owner was copied to a local.
    if (n != 0)
        --owner->m_nReleaseNesting;
    return n;
}

HRESULT CFrameSet::CInternalReferenceProxy::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv || iid != IID_IUnknown)
        return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
}

void CFrameSet::Shutdown()
{
    // Each step below may drop the last other reference; this one keeps the set valid until the
    // end of the function.
    CRefCountingPtr<IUnknown> keep(this);
    ReleaseChildren();
    m_Dispatcher.StopAll();
    m_xWebBrowserHolder.Disconnect();
}

CFrameData* CFrameSet::FindFrame(IUnknown* identity) const
{
    auto it = m_frames.find(identity);
    return it == m_frames.end() ? nullptr : static_cast<CFrameData*>(it->second);
}

CFrameData* CFrameSet::FirstTopFrame() const
{
    // The first in the map's order, which need not be the page's order; null when no top frame is
    // registered.
    for (const auto& [identity, frame] : m_frames)
        if (frame->m_bTopFrame)
            return frame;
    return nullptr;
}

// ---- the thread's registry ---------------------------------------------------------------------

CQvFrameSetMap* QvGetThreadFrameSets(bool create)
{
    auto* map = reinterpret_cast<CQvFrameSetMap*>(uintptr_t(qvtls.GetValue(QVTIX_FRAMESETS)));
    if (map || !create)
        return map;
    map = new CQvFrameSetMap(17);
    qvtls.SetValue(QVTIX_FRAMESETS, reinterpret_cast<uintptr_t>(map));
    // Read back because storing in the thread slot can fail. The map would then be unreachable, so
    // it is deleted, and callers must be ready for null even with create set.
    if (reinterpret_cast<CQvFrameSetMap*>(uintptr_t(qvtls.GetValue(QVTIX_FRAMESETS))) != map) {
        QV_ASSERT_REPORT(u"qvtls.GetValue(QVTIX_FRAMESETS) == pFrameSets");
        delete map;
        return nullptr;
    }
    return map;
}

bool QvFindCreateFrameSet(IWebBrowserApp* wb, CRefCountingPtr<CFrameSet>& frameSet)
{
    frameSet.Release();
    if (QvGetConnectorKind() == QV_CONNECTOR_NONE) {
        // The menu-bar and main programs follow no tabs.
        QV_ASSERT_REPORT(u"false");
        return false;
    }
    if (!wb)
        return false;
    // By COM's identity rule, asking an object for IUnknown gives the same pointer whichever
    // interface the caller held, so one browser has one key.
    CQvComQIPtr<IUnknown> identity(static_cast<IUnknown*>(wb));
    if (!identity)
        QV_ASSERT_REPORT(u"((HRESULT)(pWB.QueryInterface(&pWBunk)) >= 0)");
    bool created = false;
    return QvAddThreadFrameSet(identity, wb, QV_ATTACH_CONNECTOR, created, frameSet);
}

bool QvAddThreadFrameSet(IUnknown* identity, IWebBrowserApp* wb, QvAttachType attachType, bool& created,
                         CRefCountingPtr<CFrameSet>& frameSet)
{
    frameSet.Release();
    created = false;
    if (!identity || !wb) {
        Trace(u"QvAddThreadFrameSet: NULL\n", u"QvAddThreadFrameSet: NULL pWB or pWBunk!!!\n");
        return false;
    }
    CQvFrameSetMap* map = QvGetThreadFrameSets(true);
    if (!map)
        return false;
    const CFrameSetKey key{0, identity};
    // A second request for a browser gets the existing set with created false. attachType is then
    // ignored; it applies only to a new set.
    if (const CQvFrameSetMap::CPair* pair = map->Lookup(key)) {
        frameSet = pair->m_value;
        return true;
    }
    frameSet = new CFrameSet(0, attachType);
    if (!frameSet->SetWB(wb)) {
        Trace(u"QvAddThreadFrameSet: not attached\n",
              u"QvAddThreadFrameSet: delete frameset because could not attach!!!\n");
        map->RemoveKey(key);
        frameSet.Release();
        return false;
    }
    // Entered only after SetWB() succeeded, so a set that could not subscribe is not found by
    // later lookups.
    map->SetAt(key, frameSet);
    created = true;
    return true;
}

bool QvFindFrameSet(IWebBrowserApp* wb, CRefCountingPtr<CFrameSet>& frameSet)
{
    frameSet.Release();
    if (!wb)
        return false;
    CQvComQIPtr<IUnknown> identity(static_cast<IUnknown*>(wb));
    if (!identity) {
        QV_ASSERT_REPORT(u"((HRESULT)(pWB.QueryInterface(&pWBunk)) >= 0)");
        return false;
    }
    // This lookup does not create a frame set, although it may create the thread's empty map.
    CQvFrameSetMap* map = QvGetThreadFrameSets(true);
    if (!map)
        return false;
    if (const CQvFrameSetMap::CPair* pair = map->Lookup(CFrameSetKey{0, identity}))
        frameSet = pair->m_value;
    return frameSet != nullptr;
}

void QvThreadScheduleGoto(IUnknown* identity, const CStringW& address, bool newWindow)
{
    if (QvGetConnectorKind() == QV_CONNECTOR_NONE) {
        QV_ASSERT_REPORT(u"false");
        return;
    }
    CQvFrameSetMap* map = QvGetThreadFrameSets(false);
    if (!map || !identity)
        return;
    CRefCountingPtr<CFrameSet> set;
    // The caller may pass any interface of the browser, so it is first reduced to the identity
    // used as key. An unknown browser is ignored without a report.
    if (const CQvFrameSetMap::CPair* pair = map->Lookup(CFrameSetKey{0, IdentityOf(identity)}))
        set = pair->m_value;
    if (set)
        set->ScheduleGoto(address, newWindow);
}

void QvRemoveThreadFrameSets()
{
    if (!qvtls.IsAllocated())
        return;
    CQvFrameSetMap* map = QvGetThreadFrameSets(false);
    if (!map)
        return;
    // The slot is cleared before the sets shut down, so code that runs during the shutdown finds
    // no map instead of a deleted one.
    qvtls.SetValue(QVTIX_FRAMESETS, 0);
    std::vector<CRefCountingPtr<CFrameSet>> sets;
    for (POSITION pos = map->GetStartPosition(); pos;)
        sets.push_back(map->GetNext(pos)->m_value);
    delete map;
    for (auto& set : sets)
        set->Shutdown();
}

void QvReleaseThreadFrameSet(const CFrameSetKey& key, QvAttachType attachType)
{
    if (!key.identity) {
        Trace(u"---QvReleaseThreadFrameSet: NULL key\n", u"---QvReleaseThreadFrameSet: NULL key\n");
        return;
    }
    CQvFrameSetMap* map = QvGetThreadFrameSets(false);
    if (!map) {
        Trace(u"---QvReleaseThreadFrameSet: no framesets\n",
              u"---QvReleaseThreadFrameSet: no framesets, get out!!!\n");
        return;
    }
    const CQvFrameSetMap::CPair* pair = map->Lookup(key);
    if (!pair) {
        ZotMiniTrace(u"---QvReleaseThreadFrameSet: not found\n", u"---QvReleaseThreadFrameSet: key %x not found!!!\n",
                     unsigned(uintptr_t(key.identity)));
        return;
    }
    // Copied before RemoveKey(), after which pair no longer points to a valid entry. attachType
    // only goes into the trace below and does not affect the removal.
    CRefCountingPtr<CFrameSet> set = pair->m_value;
    ZotMiniTrace(u"QvReleaseThreadFrameSet\n",
                 u"QvReleaseThreadFrameSet: key=%x eAttachType=%d Set->m_eAttachType=%d m_bInEventHandler=%d\n",
                 unsigned(uintptr_t(key.identity)), int(attachType), int(set->m_eAttachType),
                 int(set->m_bInEventHandler));
    map->RemoveKey(key);
    // With the last set gone the map itself is deleted and the thread slot cleared; the next
    // lookup that may create will make a new one.
    if (map->IsEmpty())
        QvRemoveThreadFrameSets();
    // The frames and the advised holder hold the set too; without this a
    // removed tab's set (and the login it captured) would never end.
    set->Shutdown();
}

void QvReleaseThreadFrameSet(CFrameSet* frameSet, QvAttachType attachType)
{
    if (!frameSet)
        return;
    // The key comes from the set's browser holder, which Disconnect() empties. After Shutdown()
    // the key is therefore null, and the call only traces and returns.
    QvReleaseThreadFrameSet(CFrameSetKey{0, frameSet->m_xWebBrowserHolder.GetWBUnknown()}, attachType);
}
