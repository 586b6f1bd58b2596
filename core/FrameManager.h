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
#include <memory>
#include <set>

#include "QvComInterfaces.h"
#include "FFSettings.h"
#include "QvObjectName.h"
#include "QvRecentItems.h"
#include "QvTimer.h"
#include "zot-json.h"
#include "zot-map.h"

class CFrameSet;
class CFrameData;
class CFormFillerData;
struct QvGoFillRequest;
struct QvInPlaceFill;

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

/** A frame's page status from its document's ready state. */
enum QvPageStatus : int32_t
{
    QV_PAGE_UNKNOWN = 0,
    QV_PAGE_LOADING = 1,
    QV_PAGE_INTERACTIVE = 2,
    QV_PAGE_COMPLETE = 3,
};

/** The ready state of a document, lower-cased: loading 1, interactive 2, complete 3, else (or none) 0. */
QvPageStatus QvGetPageStatus(IHTMLDocument2* document);

/** Milliseconds of the calling thread's run-loop clock (the page model's tick count). */
uint32_t QvPageTickCount();

/** Process-wide: a handler that the page script's reports reached is running. */
extern std::atomic<int32_t> g_nCalledFromJS;

class CFrameData;

/**
 * One event holder of a frame: keeps one interface of the frame's document
 * (the window, the document, a watched text input) and is advised on it.
 * Its references go to the frame.
 */
template <class T>
class XFrameEventHolder : public CIUnknownNullImpl<XFrameEventHolder<T>, IQvDispatchBase>, public IDispEventSource
{
public:
    explicit XFrameEventHolder(CFrameData* owner);
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT QueryInterface(const int& iid, void** ppv) override;
    HRESULT DispEventAdvise(IUnknown*) override { return S_OK; }
    HRESULT DispEventUnadvise(IUnknown*) override { return S_OK; }
    HRESULT OnKeyDown() override;
    HRESULT OnMouseDown() override;
    HRESULT OnMouseUp() override;

    /** Detaches, keeps the interface and advises on it; false when advising failed. */
    bool Attach(T* object);
    /** Unadvises and lets the interface go; nothing when none is held. */
    void Detach();
    T* Get() const { return m_p; }

private:
    CFrameData* m_pOwner;
    CQvComQIPtr<T> m_p;
    bool m_bAdvised = false;
};

/** One frame of a frame set, keyed by the identity of its browser object. */
class CFrameData : public CIUnknownSimpleImpl<CFrameData>
{
public:
    CFrameData(CFrameSet* frameSet, IWebBrowserApp* wb, bool topFrame);
    ~CFrameData() override;

    /** Prepares the frame for a new document (counters, flags and ticks back to their start). */
    void Initialize(const CStringW& unusedAddress = CStringW());
    /** The frame's document has gone (removed, or a new page loads): the
     *  frame is detached and whatever was sent to that document stays its. */
    void DocumentGone();
    /** Attaches to the document and its window; false when the HTML document has no window. */
    bool AttachAll();
    /** Detaches the input, window and document holders. */
    void DetachAll();
    /** False when detachedTest is set and the frame is detached; else whether the
     *  browser object answers its busy query and gives a document. */
    bool IsGood(bool detachedTest) const;
    QvPageStatus GetPageStatus() const;
    /** The document when the frame can be filled (with needsInteractive: interactive or complete). */
    bool IsFrameGoodForFormFilling(CQvComQIPtr<IHTMLDocument2>& document, bool needsInteractive) const;

    /** Schedules a navigate update when forced or the page status advanced. */
    void ScheduleNavigateUpdate(bool force);
    /** Runs the navigate update; backOff asks for the growing re-check schedule. */
    virtual void InitiateNavigateUpdate(bool backOff);
    /** The body of the navigate update; true when the frame is to be looked at again. */
    bool DoNavigateUpdate(QvPageStatus status);
    /** Schedules the next look: 1 s, then doubling with backOff up to 32 s. */
    void ScheduleRecurrentNavigateUpdate(bool backOff);

    /** A page message of this frame (name, its argument, a reply that "AutoSave" may fill). */
    virtual void OnJSResponce(const CStringW& message, const CComVariant& value, CComVariant* reply);
    /** The fill that the "FillFormsInWindow_CallDll" handler put off. */
    virtual void FillFormsInWindow_Delayed();

    /** The engine of the synchronous road; one of the go-fill result codes. */
    int FindFillSubmit(bool bAutoFill, bool bTimed, bool bFillWithoutAsking, bool bSubmit);
    /** Counts the document's fields with the form filler (five counters, 0 first). */
    void CountFields(IHTMLDocument2* document, int& fillable, int& visibleFillable, int& text, int& textarea,
                     int& passwords);
    /** Writes the version report into a version page (engine road); true when a field was filled. */
    bool ProcessQvVerURL(IHTMLDocument2* document, const CStringW& lowerUrl, int fillable, int textarea);
    /** Sends the version report of a version page ("GoFill0" road). */
    void ProcessJSQvVerURL(const CStringW& lowerUrl, const CJSONDocument::CValue* request);

    // Entry points of the automatic filling and the capture (QvPageModelLater.cpp).
    int AutoFill(bool bAutoFill, bool bTimed, bool bFillWithoutAsking, bool bSubmit, bool bMultistep,
                 IHTMLDocument2* document, bool interactive, int fields, int unused, int passwords,
                 const CStringW& url);
    bool AreAutoFunctionsDisabled();
    void CollectPasscard(bool bPresskey, bool bInstallHandler);

    /** The address of the tab's top document; empty without a frame set. */
    CStringW GetFrameSetUrl() const;
    CStringW GetFrameSetReferrer() const;

    IUnknown* Identity() const { return m_pWBUnknown; }

    CQvComQIPtr<IUnknown> m_pWBUnknown;
    CQvComQIPtr<IWebBrowserApp> m_pWB;
    bool m_bHasHTMLDocument = false;
    bool m_bTopFrame = false;
    bool m_bDetached = false;
    bool m_bAddressRestored = false;
    CFrameSet* m_pFrameSet; // counted: a frame holds its frame set
    CStringW m_sUrl;
    XFrameEventHolder<IHTMLWindow2> m_xWindowHolder{this};
    XFrameEventHolder<IHTMLDocument2> m_xDocumentHolder{this};
    XFrameEventHolder<IHTMLInputElement> m_xInputHolder{this};
    CQvTimer m_NavigateUpdateTimer;
    bool m_bRecurrent = false;
    uint32_t m_dwStartTick = 0;
    QvPageStatus m_nLastStatus = QV_PAGE_UNKNOWN;
    std::atomic<int32_t> m_nUpdateBusy{0};
    /** The last field counts (visible fillable, text, passwords); -1 forces a new look. */
    int32_t m_nIndex1 = -1, m_nIndex2 = -1, m_nIndex3 = -1;
    int32_t m_nFillValue = 0;
    bool m_bFillBusy = false;
    bool m_bVersionPageHandled = false;
    int64_t m_nLastTreeSize = -1;
    uint32_t m_dwTreeChangeTick = 0;
    CQvTimer m_DelayedFillTimer;
    CStringW m_sPendingFillRequest;
    /** Tells this frame's documents apart from every other document of the
     *  process: a new one is drawn by each Initialize, never reused. */
    uint64_t m_nDocumentSerial = 0;

    // How often the entry points ran (diagnostics read by tests).
    int m_nNavigateUpdates = 0;
    int m_nBackOffUpdates = 0;
    int m_nDelayedFills = 0;
    CStringW m_sLastMessage;
    CStringW m_sLastMessageData;

private:
    void OnGoFill0(const CComVariant& value);
    void OnGoFill1(const CComVariant& value);
    void OnAutoFillMessage(const CComVariant& value);
    void OnAutoSaveMessage(const CComVariant& value, CComVariant* reply);
    void OnSaveForms(const CComVariant& value);
    void OnEndSaveForms();
    void OnSavePasscard(const CComVariant& value, bool bookmark);
    /** Whether an answer of the go-fill exchange comes from the frame and
     *  document the pending fill was sent to, while that document's address
     *  is still of the request's site; any other answer is traced by its
     *  message name and false. */
    bool AnswersBoundGoFill(const QvGoFillRequest& request, const char16_t* message);
    /** Whether this frame may end the pending go-fill early (a click, a key
     *  press, a save offer, an error of its own): only the frame and document
     *  the dry run went to, or before any dry run a frame showing the
     *  request's site. Any other frame's message is traced by its name. */
    bool MayEndGoFill(const char16_t* message);
    /** Whether a form this frame captured names the frame's own site, by the
     *  address the connector registered for the frame; a form naming
     *  another site is traced by the message name only. */
    bool CapturedOnOwnSite(const CPasscard& login, const char16_t* message) const;

    // The steps of FindFillSubmit.
    struct GoFillIntent;
    /** Reads the go-fill request and, unless it starts a multistep login, the
     *  multistep login in progress; a starting one clears the set's fill flags. */
    static GoFillIntent ReadGoFillIntent(CFrameSet& set, const CStringW& url);
    /** Complete, or interactive with a tree size unchanged for twelve seconds
     *  (a change restarts the wait). */
    bool IsTreeStable(QvPageStatus status, int64_t treeSize, uint32_t now);
    /** The go-fill path: true when it ends the run with result; false hands
     *  the page on to the automatic filling. */
    bool GoFill(IHTMLDocument2* document, CFrameSet& set, const CStringW& url, QvPageStatus status,
                int64_t treeSize, uint32_t now, const GoFillIntent& intent, bool bAutoFill, int& result);
    /** Fills the page from the chosen login (read again in full) and submits
     *  it; false when nothing was filled. */
    bool FillChosenLogin(IHTMLDocument2* document, CFrameSet& set, const CPasscard& login,
                         const CQvObjectName& chosen, const GoFillIntent& intent, int& result);
    /** Presses the submit control of the filled forms and moves a multistep
     *  login on: 7, or 1 when doSubmit finds no control to press. */
    int SubmitFilledLogin(IHTMLDocument2* document, CFrameSet& set, const CPasscard& login,
                          const CFormFillerData& filled, const CQvObjectName& chosen, bool doSubmit,
                          const GoFillIntent& intent);
    /** Makes the next look count the page's fields anew. */
    void ForgetFieldCounts() { m_nIndex1 = m_nIndex2 = m_nIndex3 = -1; }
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
    HRESULT BeforeNavigate(IDispatch* frame, CComVariant* url, CComVariant* flags, CComVariant* target,
                           CComVariant* postData, CComVariant* headers, uint8_t* cancel) override;
    HRESULT NavigateComplete(IDispatch* frame, CComVariant* url) override;
    HRESULT DocumentComplete(IDispatch* frame, CComVariant* url) override;

private:
    CFrameSet* m_pOwner;
    CQvComQIPtr<IWebBrowserApp> m_pWB;
    CQvComQIPtr<IUnknown> m_pWBUnknown;
    bool m_bAdvised = false;
};

class CPasscardMatchList;
struct QvSavePassArgs;
struct QvBrowserWindow;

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

    /** Attaches to the tab's browser object and its events; a second attach is reported. */
    bool SetWB(IWebBrowserApp* wb);
    /** Closes the tip, detaches every frame and empties the frame map (ends the frames' hold on the set). */
    void ReleaseChildren();
    /** What the registry does when it drops the set: children, timers and events all end. */
    void Shutdown();

    /** The frame of a browser-object identity, or null. */
    CFrameData* FindFrame(IUnknown* identity) const;
    /** The first frame, in the frame map's order, whose top-frame flag is set. */
    CFrameData* FirstTopFrame() const;
    /** Creates a frame for an identity and enters it in the map; false (frame
     *  possibly made but not entered) without a browser object. */
    bool AddFrame(IUnknown* identity, CRefCountingPtr<CFrameData>& frame);
    /** Drops a frame from the map, detaching its holders. */
    void RemoveFrame(IUnknown* identity);
    const std::map<IUnknown*, CRefCountingPtr<CFrameData>>& Frames() const { return m_frames; }

    // Events raised by the registry through the holder.
    void OnNavigateComplete(IDispatch* frame, const CComVariant& url);
    void OnDocumentComplete(IDispatch* frame, const CComVariant& url);
    /** true asks to cancel the navigation. */
    bool OnBeforeNavigate(const CComVariant& url);
    /** The identity of an event's frame and whether it is the tab's; traces and answers false without one. */
    bool EventFrame(IWebBrowserApp* wb, IUnknown*& identity, bool& top, const char16_t* terse,
                    const char16_t* verbose);

    /** Navigates the tab now ("_blank" with newWindow). */
    virtual void ScheduleGoto(const CStringW& address, bool newWindow);
    void ScheduleCollectFrames() { m_Dispatcher.OnInitiateCollectFrames(0, 0); }
    void UpdateFramesTree();
    /** Adds the frames of a browser object and its sub-frames; true when one was added. */
    bool UpdateFramesTreeRecursive(IWebBrowserApp* wb);
    virtual void ReattachAllFrames(bool fullCheck);
    void ScheduleMatchBarUpdate(bool logins, bool identities);
    /** The logins matching the tab's attached frames. */
    void GetMatchingPasscards(CPasscardMatchList& list, bool orderByUrlMatch);
    QvBrowserWindow* GetBrowserWnd() const;
    IWebBrowserApp* GetWB() const { return m_xWebBrowserHolder.GetWB(); }

    bool ShowPasscardTip(const CQvObjectName& login);
    void CancelPasscardTip();
    void SetMultistepExecutionState(bool execute, const CQvObjectName& login, const CQvObjectNameArray& candidates);
    void CancelMultistepLogin();
    /** Offers the forced save of the captured login at once. */
    void ScheduleForcedSave();
    /** Queues the logins to run after the current one (names not yet queued), with their addresses. */
    void AddAfterPasscards(const CQvObjectNameArray& names);
    /** Cancels a pending find-and-fill: there is none to cancel. */
    void CancelFindFill(bool) {}

    int32_t RefCount() const { return m_nRefCount.load(); }
    int32_t InternalRefs() const { return m_nInternalRefsCount.load(); }
    static int LiveCount();

    XWebBrowserHolder m_xWebBrowserHolder;
    bool m_bInEventHandler = false;
    std::atomic<int32_t> m_nForcedSaveBusy{0};
    /** Raised while a save request is being started. */
    std::atomic<int32_t> m_nSaveInProgress{0};
    int m_nType;
    QvAttachType m_eAttachType;
    CFramesetDispatcher m_Dispatcher;

    // Capture and save state (read and written by the capture and save drivers).
    CPasscard m_CapturedPasscard;
    bool m_bCapturePending = false;
    bool m_bForcedSave = false;
    bool m_bAutoSaveSuppressed = false;
    bool m_bAutoSaveOffered = false;
    CStringW m_sCapturedTitle;
    CStringW m_sCapturedNavigatedUrl;
    CStringW m_sPageIconUrl;
    std::unique_ptr<QvSavePassArgs> m_pSaveArgs;
    /** The in-place fill the page script is driving (asynchronous connectors). */
    std::shared_ptr<QvInPlaceFill> m_pInPlaceFill;

    CStringW m_sTargetUrl;
    CStringW m_sTopUrl;
    CStringW m_sTopReferrer;
    CStringW m_sReferrerAtSiteChange;
    bool m_bReattach = false;
    CStringW m_sTipBarId;

    // The multistep login in progress.
    CQvObjectName m_MultistepName{CStringW(), 0, QV_OBJ_MODE_DEF};
    bool m_bMultistepActive = false;
    CQvObjectNameArray m_aMultistepCandidates;
    std::map<CStringW, int> m_mapMultistepCandidates; // lower-cased names
    ZOT::CZotArray<CStringW> m_aMultistepUrls1;
    ZOT::CZotArray<CStringW> m_aMultistepUrls2;
    bool m_bMultistepFill = false;
    bool m_bMultistepSubmit = false;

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

/** A field of the login has that name ("LoginTip$"). */
bool QvHasFieldNamed(const CPasscard& login, const char16_t* name);
/** A field of the login holds that value ("$AnyValueHere$"). */
bool QvHasFieldValued(const CPasscard& login, const char16_t* value);

/** The address of a browser object's document; empty without one. */
CStringW QvFrameSetUrl(IWebBrowserApp* wb);
