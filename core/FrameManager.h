#pragma once
// The frame sets of a thread: one frame set (CFrameSet) per browser tab the
// page model follows, kept in a registry of the calling thread keyed by the
// identity of the tab's browser object; the frame set's dispatcher, the
// timer target that runs each frame's navigate update after a delay and the
// delayed fill; and the reference counting that lets the dispatcher's
// timers hold a frame set without keeping it alive for ever.
//
// This is the shell of the frame set and the frame that the registries
// need: ownership, the internal-reference proxy, attaching to the browser
// object's events, the frame map, the frame's two timers. The frame set's
// and frame's page work (navigate update, go-fill, capture) is filled in by
// the frame set's own code; the entry points are declared here.

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include "QvComInterfaces.h"
#include "QvTimer.h"
#include "zot-map.h"

class CFrameSet;
class CFrameData;

/** How a frame set came to its browser object. */
enum QvAttachType : int
{
    QV_ATTACH_NONE = 0,
    QV_ATTACH_EVENTS = 1,
    QV_ATTACH_CONNECTOR = 2, // a tab reported by a browser connector
};

/** The message number of one frame's navigate update. */
constexpr uint32_t QV_MSG_NAVIGATE_UPDATE = 1124;
/** The delay of a schedule given no positive delay. */
constexpr int32_t QV_DEFAULT_SCHEDULE_DELAY_MS = 50;

/** The key of a frame set: kind 0 and the IUnknown of the tab's browser object. */
struct CFrameSetKey
{
    int32_t kind = 0;
    IUnknown* identity = nullptr;
    bool operator==(const CFrameSetKey& other) const { return kind == other.kind && identity == other.identity; }
};

template <>
class ZOT::CElementTraits<CFrameSetKey> : public ZOT::CElementTraitsBase<CFrameSetKey>
{
public:
    static uint32_t Hash(const CFrameSetKey& key) noexcept
    {
        return uint32_t(key.kind) ^ uint32_t(reinterpret_cast<uintptr_t>(key.identity));
    }
    static bool CompareElements(const CFrameSetKey& a, const CFrameSetKey& b) { return a == b; }
};

/** A thread's registry: key to a counted frame set. */
using CQvFrameSetMap = ZOT::CZotMap<CFrameSetKey, CRefCountingPtr<CFrameSet>>;

// ---- the frame ---------------------------------------------------------------------------

/** One frame of a frame set, keyed by the identity of its browser object. */
class CFrameData : public CIUnknownSimpleImpl<CFrameData>
{
public:
    CFrameData(CFrameSet* frameSet, IWebBrowserApp* wb, bool topFrame);
    ~CFrameData() override;

    /** Still in its frame set, with a browser object, and (with detachedTest) not detached. */
    bool IsGood(bool detachedTest) const;
    /** Runs the navigate update; backOff asks for the growing re-check schedule. */
    virtual void InitiateNavigateUpdate(bool backOff);
    /** A page message of this frame (name, data, a second value). */
    virtual void OnJSResponce(const CStringW& message, const CComVariant& value1, const CComVariant& value2);
    /** The fill that the "FillFormsInWindow_CallDll" handler put off. */
    virtual void FillFormsInWindow_Delayed();

    IUnknown* Identity() const { return m_pWBUnknown; }

    CFrameSet* m_pFrameSet; // counted: a frame holds its frame set
    CQvComQIPtr<IWebBrowserApp> m_pWB;
    CQvComQIPtr<IUnknown> m_pWBUnknown;
    bool m_bTopFrame = false;
    bool m_bDetached = false;
    bool m_bRecurrent = false;
    CQvTimer m_NavigateUpdateTimer;
    CQvTimer m_DelayedFillTimer;

    // What reached the entry points (read by tests until the page work lands).
    int m_nNavigateUpdates = 0;
    int m_nBackOffUpdates = 0;
    int m_nDelayedFills = 0;
    CStringW m_sLastMessage;
    CStringW m_sLastMessageData;
};

// ---- the dispatcher ------------------------------------------------------------------------

/** The frame set's timer target. Its references go to the frame set's internal-reference proxy. */
class CFramesetDispatcher : public CQvTimerObject, public IUnknown
{
public:
    CFramesetDispatcher(IUnknown* outer, CFrameSet* frameSet);
    ~CFramesetDispatcher() override;

    uint32_t AddRef() override { return m_pOuter->AddRef(); }
    uint32_t Release() override { return m_pOuter->Release(); }
    HRESULT QueryInterface(const int& iid, void** ppv) override;

    /** Schedules a message; for the navigate update key is a frame's identity. A delay below 1 ms is 50 ms. */
    void ScheduleMessage(uint32_t message, uint32_t param, IUnknown* key, int32_t delayMs);
    void OnTimer(uint64_t tickId) override;
    void OnFrameTimer(uint64_t tickId, bool skipCheck);
    void DoInitiateNavigateUpdate(IUnknown* key);
    void OnInitiateCollectFrames(uint64_t, uint64_t) { DoCollectFrames(); }
    void DoCollectFrames();
    /** Stops every timer of the dispatcher and of the frames, dropping what they held. */
    void StopAll();
    /** Stops the dispatcher's own timers without touching references (the set is ending). */
    void StopTimersOnly();
    /** Stops a frame's two timers (before the frame goes). */
    void StopFrameTimers(CFrameData* frame);
    /** Starts the frame's delayed-fill timer (its id is the frame's identity plus one). */
    void StartDelayedFill(CFrameData* frame, int32_t delayMs);

    /** The number of internal references the running timers hold. */
    size_t HeldTimers() const { return m_held.size(); }

private:
    struct Message
    {
        uint32_t message = 0;
        uint32_t param = 0;
        IUnknown* key = nullptr;
        CQvTimer timer;
    };
    void Hold(CQvTimer& timer);
    /** Drops a timer's hold; may end the frame set, so it comes last. */
    void Unhold(CQvTimer& timer);

    IUnknown* m_pOuter;
    CFrameSet* m_pFrameSet;
    std::map<uint32_t, std::unique_ptr<Message>> m_pending;
    std::set<CQvTimer*> m_held;
};

// ---- the frame set -------------------------------------------------------------------------

/** The frame set's hold on its browser object and the sink advised on it. */
class XWebBrowserHolder : public CIUnknownNullImpl<XWebBrowserHolder, IQvDispatchBase>, public IDispEventSource
{
public:
    explicit XWebBrowserHolder(CFrameSet* owner) : m_pOwner(owner) {}
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT QueryInterface(const int& iid, void** ppv) override;

    /** Keeps the browser object and advises this holder on its events. */
    bool SetWB(IWebBrowserApp* wb);
    /** Unadvises and lets the browser object go. */
    void Disconnect();
    IWebBrowserApp* GetWB() const { return m_pWB; }
    IUnknown* GetWBUnknown() const { return m_pWBUnknown; }
    bool IsAdvised() const { return m_bAdvised; }

    HRESULT DispEventAdvise(IUnknown*) override { return S_OK; }
    HRESULT DispEventUnadvise(IUnknown*) override { return S_OK; }
    HRESULT NavigateComplete(IDispatch* frame, CComVariant* url) override;
    HRESULT DocumentComplete(IDispatch* frame, CComVariant* url) override;

private:
    CFrameSet* m_pOwner;
    CQvComQIPtr<IWebBrowserApp> m_pWB;
    CQvComQIPtr<IUnknown> m_pWBUnknown;
    bool m_bAdvised = false;
};

/** The page model of one tab. */
class CFrameSet : public IUnknown
{
public:
    CFrameSet(int type, QvAttachType attachType);

    uint32_t AddRef() override;
    /** Also ends the children when only internal references would remain. */
    uint32_t Release() override;
    /** Answers IUnknown only. */
    HRESULT QueryInterface(const int& iid, void** ppv) override;

    /** Attaches to the tab's browser object and its events. */
    bool SetWB(IWebBrowserApp* wb);
    /** Detaches every frame and empties the frame map (ends the frames' hold on the set). */
    void ReleaseChildren();
    /** What the registry does when it drops the set: children, timers and events all end. */
    void Shutdown();

    /** The frame of a browser-object identity, or null. */
    CFrameData* FindFrame(IUnknown* identity) const;
    /** The first frame, in the frame map's order, whose top-frame flag is set. */
    CFrameData* FirstTopFrame() const;
    /** Finds or adds the frame of a frame's browser object. */
    CFrameData* AddFrame(IWebBrowserApp* wb);
    const std::map<IUnknown*, CRefCountingPtr<CFrameData>>& Frames() const { return m_frames; }

    // Events raised by the registry through the holder.
    void OnNavigateComplete(IDispatch* frame, const CComVariant& url);
    void OnDocumentComplete(IDispatch* frame, const CComVariant& url);

    /** Opens an address in the tab (or a new window) when the page model is ready for it. */
    virtual void ScheduleGoto(const CStringW& address, bool newWindow);
    void ScheduleCollectFrames() { m_Dispatcher.OnInitiateCollectFrames(0, 0); }
    /** Refreshes the frame tree from the browser; the connectors report frames themselves. */
    virtual void UpdateFramesTree() {}
    virtual void ReattachAllFrames(bool fullCheck);

    int32_t RefCount() const { return m_nRefCount.load(); }
    int32_t InternalRefs() const { return m_nInternalRefsCount.load(); }
    static int LiveCount();

    XWebBrowserHolder m_xWebBrowserHolder;
    CFramesetDispatcher m_Dispatcher;
    int m_nType;
    QvAttachType m_eAttachType;
    bool m_bInEventHandler = false;
    bool m_bReattach = false;
    CStringW m_sPendingGoto;
    bool m_bPendingGotoNewWindow = false;

protected:
    virtual ~CFrameSet();

private:
    /** The proxy through which the dispatcher's timers hold internal references. */
    class CInternalReferenceProxy : public IUnknown
    {
    public:
        explicit CInternalReferenceProxy(CFrameSet* owner) : m_pOwner(owner) {}
        uint32_t AddRef() override;
        uint32_t Release() override;
        HRESULT QueryInterface(const int& iid, void** ppv) override;

    private:
        CFrameSet* m_pOwner;
    };

    std::atomic<int32_t> m_nRefCount{0};
    CInternalReferenceProxy m_xProxy{this};
    std::atomic<int32_t> m_nInternalRefsCount{0};
    std::atomic<int32_t> m_nReleaseNesting{0};
    std::map<IUnknown*, CRefCountingPtr<CFrameData>> m_frames;
    friend class CFramesetDispatcher;
};

// ---- the thread's registry ---------------------------------------------------------------

/** The calling thread's registry; with create it is made when missing. */
CQvFrameSetMap* QvGetThreadFrameSets(bool create);
/** Finds or makes the frame set of a tab (attach type 2); false without a browser object. */
bool QvFindCreateFrameSet(IWebBrowserApp* wb, CRefCountingPtr<CFrameSet>& frameSet);
/** Finds or makes the frame set of an identity; created tells whether it was made now. */
bool QvAddThreadFrameSet(IUnknown* identity, IWebBrowserApp* wb, QvAttachType attachType, bool& created,
                         CRefCountingPtr<CFrameSet>& frameSet);
/** Finds the frame set of a browser object; false when there is none. */
bool QvFindFrameSet(IWebBrowserApp* wb, CRefCountingPtr<CFrameSet>& frameSet);
/** Opens an address through the frame set of an identity, when it has one. */
void QvThreadScheduleGoto(IUnknown* identity, const CStringW& address, bool newWindow);
/** Destroys the calling thread's registry, releasing every frame set in it. */
void QvRemoveThreadFrameSets();
/** Drops a frame set from the registry (and the registry when it was the last). */
void QvReleaseThreadFrameSet(const CFrameSetKey& key, QvAttachType attachType);
void QvReleaseThreadFrameSet(CFrameSet* frameSet, QvAttachType attachType);
