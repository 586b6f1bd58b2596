// The frame's page work: attaching to its document, its page status, the
// event holders through which the document reports input, and the
// navigate update with its growing re-check schedule.
#include "FrameManager.h"

#include "QVSettings.h"
#include "QvAfx.h"
#include "QvCallJS.h"
#include "QvGoFill.h"
#include "QvPageModelLater.h"
#include "QvPageSeams.h"
#include "notify/LocalNotifications.h"

// Callers compare the result with < and >, so the order of the enum's values matters. A null
// document, a failed read or any other state word, such as "loaded", gives QV_PAGE_UNKNOWN.
QvPageStatus QvGetPageStatus(IHTMLDocument2* document)
{
    if (!document)
        return QV_PAGE_UNKNOWN;
    CStringW state;
    if (!QvSucceeded(document->get_readyState(&state)))
        return QV_PAGE_UNKNOWN;
    state.MakeLower();
    if (state == u"loading")
        return QV_PAGE_LOADING;
    if (state == u"interactive")
        return QV_PAGE_INTERACTIVE;
    if (state == u"complete")
        return QV_PAGE_COMPLETE;
    return QV_PAGE_UNKNOWN;
}

uint32_t QvPageTickCount()
{
    const auto now = platform::RunLoop::Current().GetClock().Now().time_since_epoch();
    // Cut to 32 bits, the count wraps after about 49.7 days, so spans must be taken by unsigned
    // subtraction and not by comparing two ticks.
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// ---- the event holders -----------------------------------------------------------------------

template <class T>
XFrameEventHolder<T>::XFrameEventHolder(CFrameData* owner) : m_pOwner(owner)
{
    if (!m_pOwner)
        QV_ASSERT_REPORT(u"m_pFrameData");
}

template <class T>
uint32_t XFrameEventHolder<T>::AddRef()
{
    // A holder has no count of its own. Whoever holds it holds the whole frame, so an advised
    // document keeps the frame alive until Detach().
    return m_pOwner->AddRef();
}

template <class T>
uint32_t XFrameEventHolder<T>::Release()
{
    return m_pOwner->Release();
}

template <class T>
HRESULT XFrameEventHolder<T>::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (iid == IID_IDispEventSource) {
        AddRef();
        *ppv = static_cast<IDispEventSource*>(this);
        return S_OK;
    }
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        AddRef();
        *ppv = static_cast<IUnknown*>(static_cast<IDispEventSource*>(this));
        return S_OK;
    }
    return E_NOINTERFACE;
}

template <class T>
bool XFrameEventHolder<T>::Attach(T* object)
{
    Detach();
    if (!object)
        return false;
    // The object is stored before the subscription and stays when that fails. A false result for a
    // non-null object therefore means "no events", not "empty", and Detach() then skips the
    // unadvise.
    m_p = object;
    CQvComQIPtr<IDispEventSource> source(object);
    m_bAdvised = source && QvSucceeded(source->DispEventAdvise(static_cast<IDispEventSource*>(this)));
    // A refused subscription is reported for windows and documents only; for an input element it
    // passes silently.
    if (!m_bAdvised && !std::is_same_v<T, IHTMLInputElement>)
        QV_ASSERT_REPORT(u"FALSE");
    return m_bAdvised;
}

template <class T>
void XFrameEventHolder<T>::Detach()
{
    if (!m_p)
        return;
    CQvComQIPtr<T> held;
    // Takes over the reference without counting and empties m_p first, so a nested Detach()
    // returns at once, while the object stays alive until the unadvise is done.
    held.Attach(m_p.Detach());
    if (m_bAdvised) {
        m_bAdvised = false;
        if (CQvComQIPtr<IDispEventSource> source = CQvComQIPtr<IDispEventSource>(static_cast<T*>(held)))
            source->DispEventUnadvise(static_cast<IDispEventSource*>(this));
    }
}

template <class T>
HRESULT XFrameEventHolder<T>::OnKeyDown()
{
    CFrameData* frame = m_pOwner;
    // The branch is chosen at compile time. An input element's key press collects without looking
    // at the frame's state, a document's needs an attached frame with a frame set, and a window's
    // does nothing.
    if constexpr (std::is_same_v<T, IHTMLInputElement>) {
        frame->CollectPasscard(true, false);
    } else if constexpr (std::is_same_v<T, IHTMLDocument2>) {
        if (!frame->m_bDetached && frame->m_pFrameSet) {
            g_Settings.EnsureUptodate();
            frame->CollectPasscard(true, true);
            frame->m_pFrameSet->ScheduleForcedSave();
        }
    }
    return 1;
}

template <class T>
HRESULT XFrameEventHolder<T>::OnMouseDown()
{
    CFrameData* frame = m_pOwner;
    // The press only collects; the forced save waits for OnMouseUp(). A key press in the document
    // does both at once.
    if constexpr (std::is_same_v<T, IHTMLDocument2>) {
        if (!frame->m_bDetached && frame->m_pFrameSet)
            frame->CollectPasscard(false, true);
    }
    return 1;
}

template <class T>
HRESULT XFrameEventHolder<T>::OnMouseUp()
{
    CFrameData* frame = m_pOwner;
    if constexpr (std::is_same_v<T, IHTMLDocument2>) {
        if (!frame->m_bDetached && frame->m_pFrameSet)
            frame->m_pFrameSet->ScheduleForcedSave();
    }
    return 1;
}

// The member bodies are visible only in this source, so a holder for another interface needs its
// own line here or it will not link.
template class XFrameEventHolder<IHTMLWindow2>;
template class XFrameEventHolder<IHTMLDocument2>;
template class XFrameEventHolder<IHTMLInputElement>;

// ---- the frame -------------------------------------------------------------------------------

CFrameData::CFrameData(CFrameSet* frameSet, IWebBrowserApp* wb, bool topFrame)
    : m_pWBUnknown(wb ? static_cast<IUnknown*>(wb) : nullptr), m_pWB(wb), m_bTopFrame(topFrame),
      m_pFrameSet(frameSet)
{
    // The frame counts its set while the set's map counts the frame. This cycle does not end by
    // itself; the set has to let go of its frames.
    if (m_pFrameSet)
        m_pFrameSet->AddRef();
    else
        QV_ASSERT_REPORT(u"pFrameSet!=NULL");
}

CFrameData::~CFrameData()
{
    m_NavigateUpdateTimer.Stop();
    m_DelayedFillTimer.Stop();
    DetachAll();
    m_pWB.Release();
    m_pWBUnknown.Release();
    // The member is cleared before the release, because this may be the set's last reference and
    // nothing should reach the set through the frame after that.
    if (CFrameSet* set = m_pFrameSet) {
        m_pFrameSet = nullptr;
        set->Release();
    }
}

namespace {
uint64_t NextDocumentSerial()
{
    static std::atomic<uint64_t> s_documents{0};
    // One counter serves all frames and threads. The first value is 1, so 0 is not handed out
    // before the counter wraps.
    return ++s_documents;
}
} // namespace

void CFrameData::DocumentGone()
{
    m_bDetached = true;
    // Taking a new serial here as well as in Initialize() means that a serial remembered while the
    // document was present no longer matches once it is gone.
    m_nDocumentSerial = NextDocumentSerial();
    // The in-place fill is bound to the top frame's document: its opened
    // item has nowhere left to go.
    if (m_bTopFrame && m_pFrameSet)
        m_pFrameSet->m_pInPlaceFill.reset();
}

void CFrameData::Initialize(const CStringW&)
{
    m_nDocumentSerial = NextDocumentSerial();
    // An interval of 0 restarts the back-off: the next recurrent update is scheduled after 1000
    // ms, however long the previous page's delay had grown.
    m_NavigateUpdateTimer.SetInterval(0);
    m_dwStartTick = QvPageTickCount();
    m_nIndex1 = m_nIndex2 = m_nIndex3 = -1;
    m_bFillBusy = false;
    m_bVersionPageHandled = false;
    m_nLastTreeSize = -1;
    m_dwTreeChangeTick = 0;
    // Starting from "loading" lets the first rise to interactive or complete schedule an update
    // without force.
    m_nLastStatus = QV_PAGE_LOADING;
    m_bDetached = false;
}

void CFrameData::DetachAll()
{
    // The held interfaces may hold this frame's holders; keep the frame alive.
    CRefCountingPtr<CFrameData> keep(this);
    m_xInputHolder.Detach();
    m_xWindowHolder.Detach();
    m_xDocumentHolder.Detach();
}

bool CFrameData::AttachAll()
{
    // There are three outcomes. An HTML document with a window is attached and gives true; one
    // without a window marks the frame detached and gives false; no HTML document also gives true,
    // with only the address taken. So true does not prove that the holders are connected;
    // m_bHasHTMLDocument tells the last case apart.
    m_bHasHTMLDocument = false;
    if (!m_pWB)
        return false;
    CQvComQIPtr<IDispatch> dispatch;
    m_pWB->get_Document(&dispatch);
    CQvComQIPtr<IHTMLDocument2> document(dispatch);
    if (document) {
        if (!QvGetUrlFromDoc(document, m_sUrl))
            m_sUrl.Empty();
        m_bHasHTMLDocument = true;
        CQvComQIPtr<IHTMLWindow2> window;
        document->get_parentWindow(&window);
        if (window) {
            m_xDocumentHolder.Attach(document);
            m_xWindowHolder.Attach(window);
            return true;
        }
        // With the flag set, IsGood(true) fails, so the dispatcher starts no navigate timer for
        // this frame.
        m_bDetached = true;
        DetachAll();
        return false;
    }
    m_sUrl.Empty();
    CStringW location;
    if (QvSucceeded(m_pWB->get_LocationURL(&location)))
        m_sUrl = location;
    DetachAll();
    return true;
}

bool CFrameData::IsGood(bool detachedTest) const
{
    if (detachedTest && m_bDetached)
        return false;
    if (!m_pWB)
        return false;
    // The value of busy is not used. The call only probes whether the browser object still
    // answers.
    bool busy = false;
    if (!QvSucceeded(m_pWB->get_Busy(&busy)))
        return false;
    CQvComQIPtr<IDispatch> document;
    return QvSucceeded(m_pWB->get_Document(&document)) && document;
}

QvPageStatus CFrameData::GetPageStatus() const
{
    return QvGetPageStatus(m_xDocumentHolder.Get());
}

bool CFrameData::IsFrameGoodForFormFilling(CQvComQIPtr<IHTMLDocument2>& document, bool needsInteractive) const
{
    // Emptied first, so that every false return leaves the caller with a null document. Without
    // needsInteractive a page that is still loading is accepted.
    document.Release();
    if (!m_pWB || m_bDetached)
        return false;
    if (needsInteractive && GetPageStatus() < QV_PAGE_INTERACTIVE)
        return false;
    document = m_xDocumentHolder.Get();
    return document != nullptr;
}

CStringW CFrameData::GetFrameSetUrl() const
{
    return m_pFrameSet ? QvFrameSetUrl(m_pFrameSet->GetWB()) : CStringW();
}

CStringW CFrameData::GetFrameSetReferrer() const
{
    return m_pFrameSet ? m_pFrameSet->m_sTopReferrer : CStringW();
}

// ---- the navigate update -------------------------------------------------------------------------

void CFrameData::ScheduleNavigateUpdate(bool force)
{
    if (!m_pFrameSet)
        return;
    const QvPageStatus status = GetPageStatus();
    // Only a rise counts. From "loading", a first interactive report schedules, a second one does
    // not, and complete schedules again. The delay of 0 becomes the dispatcher's default delay.
    if (force || status > m_nLastStatus)
        m_pFrameSet->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 0, Identity(), 0);
    // Stored after a fall too, so a page that goes back to loading can schedule again on its next
    // rise.
    m_nLastStatus = status;
}

void CFrameData::ScheduleRecurrentNavigateUpdate(bool backOff)
{
    if (!m_pFrameSet)
        return;
    // With each delay coming back as the next interval, backing off runs 1000, 2000, 4000, 8000,
    // 16000, 32000 ms and stays there, as 32000 is no longer below 30000. Without backOff an
    // interval of 1000 or more is repeated unchanged.
    const uint32_t interval = m_NavigateUpdateTimer.GetInterval();
    uint32_t delay = interval;
    if (interval < 1000)
        delay = 1000;
    else if (interval < 30000 && backOff)
        delay = interval * 2;
    m_pFrameSet->m_Dispatcher.ScheduleMessage(QV_MSG_NAVIGATE_UPDATE, 1, Identity(), int32_t(delay));
}

void CFrameData::InitiateNavigateUpdate(bool backOff)
{
    // The counters include the calls that are turned away below, so they count attempts and not
    // finished updates.
    ++m_nNavigateUpdates;
    if (backOff)
        ++m_nBackOffUpdates;
    CRefCountingPtr<CFrameData> keep(this);
    m_NavigateUpdateTimer.Stop();
    // An update can lead back here through the page work. The nested call is dropped, and its
    // timer is already stopped, so any further check depends on the outer update's result.
    if (m_nUpdateBusy.load() != 0)
        return;
    const QvPageStatus status = GetPageStatus();
    if (status <= QV_PAGE_LOADING || m_bDetached)
        return;
    ++m_nUpdateBusy;
    bool again = false;
    {
        // The block covers the update and both notifications and ends with this scope, before the
        // next check is scheduled.
        CQvBlockThreadTimers block(true);
        const bool firefox = QvGetConnectorKind() == QV_CONNECTOR_FIREFOX;
        if (firefox)
            platform::NotificationCenter::Default().Post("BeforeNavigateUpdate");
        again = DoNavigateUpdate(status);
        if (firefox)
            platform::NotificationCenter::Default().Post("AfterNavigateUpdate");
    }
    --m_nUpdateBusy;
    if (again)
        ScheduleRecurrentNavigateUpdate(backOff);
}

bool CFrameData::DoNavigateUpdate(QvPageStatus status)
{
    if (m_bDetached || !m_pFrameSet)
        return false;
    // The page work below may drop the frame's set, which is still used afterwards for the match
    // bar.
    CRefCountingPtr<CFrameSet> set(m_pFrameSet);
    if (m_bFillBusy)
        return false;
    g_Settings.ResetInactivityTimer();
    g_Settings.EnsureUptodate();

    if (m_bTopFrame && m_pWB) {
        CStringW location;
        if (!QvSucceeded(m_pWB->get_LocationURL(&location)))
            location.Empty();
        // Must be compared before m_sTopUrl is overwritten below; afterwards each page would match
        // itself and no change of site would be seen.
        const bool siteChanged = !g_Settings.UrlDomainMatch(location, set->m_sTopUrl);
        if (siteChanged) {
            MacCancelPasscardTip(set->m_sTipBarId);
            if (set->m_bMultistepActive) {
                // A multistep login may cross domains: it survives the move when the new address
                // matches either list, and an empty list matches nothing.
                const bool onCandidateSite =
                    (!set->m_aMultistepUrls1.IsEmpty() && g_Settings.UrlDomainMatch(set->m_aMultistepUrls1, location)) ||
                    (!set->m_aMultistepUrls2.IsEmpty() && g_Settings.UrlDomainMatch(set->m_aMultistepUrls2, location));
                if (!onCandidateSite)
                    set->CancelMultistepLogin();
            }
        }
        set->m_sTopUrl = location;
        set->m_sTopReferrer.Empty();
        CQvComQIPtr<IDispatch> dispatch;
        m_pWB->get_Document(&dispatch);
        if (CQvComQIPtr<IHTMLDocument2> document = CQvComQIPtr<IHTMLDocument2>(dispatch)) {
            CStringW referrer;
            if (QvSucceeded(document->get_referrer(&referrer)))
                set->m_sTopReferrer = referrer;
            if (set->m_sTopReferrer.IsEmpty()) {
                // Without a referrer the page was opened by script: the opener's address stands in.
                CQvComQIPtr<IHTMLWindow2> window;
                document->get_parentWindow(&window);
                CComVariant opener;
                if (window && QvSucceeded(window->get_opener(&opener)) && opener.IsObject()) {
                    CQvComQIPtr<IHTMLWindow2> openerWindow(opener.Object());
                    CQvComQIPtr<IHTMLLocation> location;
                    CStringW href;
                    if (openerWindow && QvSucceeded(openerWindow->get_location(&location)) && location &&
                        QvSucceeded(location->get_href(&href)))
                        set->m_sTopReferrer = href;
                }
            }
        }
        // Taken only when the site changes. Later pages of the same site replace m_sTopReferrer
        // but leave this value as it was.
        if (siteChanged)
            set->m_sReferrerAtSiteChange = set->m_sTopReferrer;
    }

    if (QvIsJSBrowser(m_pWB, QV_JSB_NOTFIREFOX)) {
        bool sendGoFill0 = true;
        // On Safari the script is sent only if the stored request asks for a fill; otherwise
        // control falls through to FindFillSubmit(). Once the script is sent, the update ends
        // without asking for another check.
        if (QvGetConnectorKind() == QV_CONNECTOR_SAFARI)
            sendGoFill0 = QvReadGoFillRequest().m_bFill;
        if (sendGoFill0) {
            QvCallAsyncJS(m_pWB, u"GoFill0");
            return false;
        }
    }

    // True from this function asks for another check. Result 1 asks for one in every case, and 3
    // and 7 end the checks. Other results repeat until the page is complete. For example, 5
    // refreshes the match bar, then gives true on an interactive page and false on a complete one.
    const int result = FindFillSubmit(true, true, !g_Settings.GetConfirmAutoFillEnable(), false);
    if (result > 3)
        set->ScheduleMatchBarUpdate(true, true);
    if (result == 1)
        return true;
    if (result == 3 || result == 7)
        return false;
    if (status < QV_PAGE_COMPLETE)
        return true;
    if ((result == 2 || result == 4) && !m_bAddressRestored) {
        // The flag stays set only after a success, so a failed restore may be tried in a later
        // update, while a successful one asks for one more check and is not repeated.
        m_bAddressRestored = QvCheckAndRestoreFrameURLFromPasscard(m_pWB);
        return m_bAddressRestored;
    }
    return false;
}
