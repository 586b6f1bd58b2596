// The frame set's page work: following the tab's browser events into its
// frame map, collecting and re-attaching frames, the logins matching the
// tab, the login-tip bar and the multistep login in progress.
#include "FrameManager.h"

#include <vector>

#include "QVSettings.h"
#include "QvAutoSave.h"
#include "QvBrowserWindow.h"
#include "QvSaveDriver.h"
#include "QvAfx.h"
#include "QvCallJS.h"
#include "QvPageSeams.h"
#include "QvLog.h"
#include "QvPageModelLater.h"
#include "QvGoFill.h"
#include "QvPasscardMatch.h"
#include "QvStartPage.h"
#include "zot-trace.h"

std::atomic<int32_t> g_nCalledFromJS{0};

namespace {

/** Counts a handler as reached from the page script's reports while it runs. */
class CCalledFromJS
{
public:
    CCalledFromJS() { ++g_nCalledFromJS; }
    ~CCalledFromJS() { --g_nCalledFromJS; }
    CCalledFromJS(const CCalledFromJS&) = delete;
    CCalledFromJS& operator=(const CCalledFromJS&) = delete;
};

IUnknown* IdentityOfWB(IWebBrowserApp* wb)
{
    return wb ? static_cast<IUnknown*>(wb) : nullptr;
}

} // namespace

CStringW QvFrameSetUrl(IWebBrowserApp* wb)
{
    CStringW url;
    if (!wb)
        return url;
    CQvComQIPtr<IDispatch> dispatch;
    if (!QvSucceeded(wb->get_Document(&dispatch)) || !dispatch)
        return url;
    CQvComQIPtr<IHTMLDocument2> document(dispatch);
    if (!document || !QvGetUrlFromDoc(document, url))
        url.Empty();
    return url;
}

// ---- the holder's events -----------------------------------------------------------------

HRESULT XWebBrowserHolder::BeforeNavigate(IDispatch*, CComVariant* url, CComVariant*, CComVariant*, CComVariant*,
                                          CComVariant*, uint8_t* cancel)
{
    if (!m_pOwner) {
        QV_ASSERT_REPORT(u"pFrameSet!=NULL");
        return S_OK;
    }
    if (url && m_pOwner->OnBeforeNavigate(*url) && cancel)
        *cancel = 1;
    return S_OK;
}

HRESULT XWebBrowserHolder::NavigateComplete(IDispatch* frame, CComVariant* url)
{
    m_pOwner->OnNavigateComplete(frame, url ? *url : CComVariant());
    return S_OK;
}

HRESULT XWebBrowserHolder::DocumentComplete(IDispatch* frame, CComVariant* url)
{
    m_pOwner->OnDocumentComplete(frame, url ? *url : CComVariant());
    return S_OK;
}

// ---- attaching and the frame map ---------------------------------------------------------------

bool CFrameSet::SetWB(IWebBrowserApp* wb)
{
    if (m_xWebBrowserHolder.GetWBUnknown())
        QV_ASSERT_REPORT(u"!m_xWebBrowserHolder.GetWBUnknown()");
    if (!m_xWebBrowserHolder.SetWB(wb))
        return false;
    if (QvGetConnectorKind() == QV_CONNECTOR_FIREFOX && !QvGetWndFromWB(wb) && !QvIsJSBrowser(wb, QV_JSB_ANY)) {
        m_xWebBrowserHolder.Disconnect();
        return false;
    }
    return true;
}

bool CFrameSet::AddFrame(IUnknown* identity, CRefCountingPtr<CFrameData>& frame)
{
    frame.Release();
    if (!identity)
        return false;
    CQvComQIPtr<IWebBrowserApp> wb(identity);
    frame = new CFrameData(this, wb, false);
    if (!wb)
        return false;
    m_frames[identity] = frame;
    return true;
}

void CFrameSet::RemoveFrame(IUnknown* identity)
{
    auto it = m_frames.find(identity);
    if (it == m_frames.end())
        return;
    CRefCountingPtr<CFrameData> frame = it->second;
    m_frames.erase(it);
    frame->DetachAll();
    m_Dispatcher.StopFrameTimers(frame);
}

void CFrameSet::ReleaseChildren()
{
    CRefCountingPtr<IUnknown> keep(this);
    CancelPasscardTip();
    m_pInPlaceFill.reset();
    std::map<IUnknown*, CRefCountingPtr<CFrameData>> frames;
    frames.swap(m_frames);
    for (auto& [identity, frame] : frames) {
        frame->m_bDetached = true;
        frame->DetachAll();
        m_Dispatcher.StopFrameTimers(frame);
    }
    frames.clear();
}

void CFrameSet::ReattachAllFrames(bool fullCheck)
{
    m_bReattach = false;
    CRefCountingPtr<IUnknown> keep(this);
    // Removing runs over a copy of the keys, so the map may change underneath.
    std::vector<CRefCountingPtr<CFrameData>> frames;
    for (const auto& [identity, frame] : m_frames)
        frames.push_back(frame);
    for (auto& frame : frames) {
        if (frame->m_bDetached) {
            RemoveFrame(frame->Identity());
            continue;
        }
        if (!fullCheck)
            continue;
        frame->DetachAll();
        if (frame->IsGood(true)) {
            if (frame->AttachAll())
                frame->m_nLastStatus = frame->GetPageStatus();
            else
                RemoveFrame(frame->Identity());
        } else {
            RemoveFrame(frame->Identity());
        }
    }
}

void CFrameSet::UpdateFramesTree()
{
    UpdateFramesTreeRecursive(GetWB());
}

bool CFrameSet::UpdateFramesTreeRecursive(IWebBrowserApp* wb)
{
    IUnknown* identity = IdentityOfWB(wb);
    if (!identity)
        return false;
    CQvComQIPtr<IDispatch> dispatch;
    if (!QvSucceeded(wb->get_Document(&dispatch)) || !dispatch)
        return false;
    CQvComQIPtr<IHTMLDocument2> document(dispatch);
    if (!document)
        return false;
    bool added = false;
    const QvPageStatus status = QvGetPageStatus(document);
    CStringW url;
    if (status >= QV_PAGE_INTERACTIVE && QvGetUrlFromDoc(document, url)) {
        if (!FindFrame(identity)) {
            CRefCountingPtr<CFrameData> frame;
            if (AddFrame(identity, frame)) {
                frame->Initialize(url);
                frame->AttachAll();
                frame->m_bTopFrame = identity == m_xWebBrowserHolder.GetWBUnknown();
                added = true;
            }
        }
    }
    // The document interfaces of this platform give no frames collection;
    // sub-frames arrive through the connector's reports instead.
    return added;
}

// ---- browser events --------------------------------------------------------------------------

bool CFrameSet::EventFrame(IWebBrowserApp* wb, IUnknown*& identity, bool& top, const char16_t* terse,
                           const char16_t* verbose)
{
    if (!wb) {
        ZotMiniTrace(terse, verbose, static_cast<void*>(this));
        return false;
    }
    identity = IdentityOfWB(wb);
    top = identity == m_xWebBrowserHolder.GetWBUnknown();
    return true;
}

bool CFrameSet::OnBeforeNavigate(const CComVariant& url)
{
    CRefCountingPtr<IUnknown> keep(this);
    if (!url.IsText())
        return false;
    m_sTargetUrl = url.Text();
    ZotMiniTrace(u"BN:\n", u"BN: t=%p u=%s\n", static_cast<void*>(this), url.Text().GetString());
    return QvAutoSave(this);
}

void CFrameSet::OnNavigateComplete(IDispatch* dispatch, const CComVariant& url)
{
    if (!url.IsText())
        return;
    CCalledFromJS fromJS;
    CRefCountingPtr<IUnknown> keep(this);
    CQvComQIPtr<IWebBrowserApp> wb(dispatch);
    IUnknown* identity = nullptr;
    bool top = false;
    if (!EventFrame(wb, identity, top, u"NC: no pWBdisp\n", u"NC: t=%p no pWBdisp!!!\n"))
        return;
    ZotMiniTrace(u"NC:\n", u"NC: t=%p fu=%p pwb=%p u=%s m=%d\n", static_cast<void*>(this),
                 static_cast<void*>(identity), static_cast<void*>(static_cast<IWebBrowserApp*>(wb)), url.Text().GetString(), int(top));
    m_bInEventHandler = true;
    CRefCountingPtr<CFrameData> frame(FindFrame(identity));
    if (frame && frame->Identity() != identity)
        QV_ASSERT_REPORT(u"pFrame->m_pWBunk == pWBunk");
    if (!frame)
        AddFrame(identity, frame);
    if (frame && FindFrame(identity)) {
        frame->Initialize(url.Text());
        frame->m_bTopFrame = top;
        frame->DetachAll();
        if (!frame->AttachAll())
            RemoveFrame(identity);
    }
    m_bAutoSaveOffered = false;
    ReattachAllFrames(false);
    m_bReattach = true;
    if (top)
        g_QvLog.LogNavigation(url.Text());
    ScheduleMatchBarUpdate(true, false);
    m_bInEventHandler = false;
}

void CFrameSet::OnDocumentComplete(IDispatch* dispatch, const CComVariant& url)
{
    if (!url.IsText())
        return;
    CCalledFromJS fromJS;
    CRefCountingPtr<IUnknown> keep(this);
    CQvComQIPtr<IWebBrowserApp> wb(dispatch);
    IUnknown* identity = nullptr;
    bool top = false;
    if (!EventFrame(wb, identity, top, u"DC: no pWB\n", u"DC: t=%p no pWB!!!\n"))
        return;
    ZotMiniTrace(u"DC:\n", u"DC: t=%p pwbd=%p m=%d\n", static_cast<void*>(this), static_cast<void*>(static_cast<IWebBrowserApp*>(wb)),
                 int(top));
    IWebBrowserApp* tab = GetWB();
    if (!tab) {
        ZotMiniTrace(u"DC: no m_pWB\n", u"DC: t=%p no m_pWB\n", static_cast<void*>(this));
        return;
    }
    CQvComQIPtr<IDispatch> tabDocument;
    if (!QvSucceeded(tab->get_Document(&tabDocument)) || !CQvComQIPtr<IHTMLDocument2>(tabDocument)) {
        ZotMiniTrace(u"DC: not HTML\n", u"DC: t=%p not HTML\n", static_cast<void*>(this));
        return;
    }
    QvProcessStartPage(tab, url.Text());
    m_bInEventHandler = true;
    if (CRefCountingPtr<CFrameData> frame = FindFrame(identity)) {
        // A frame whose document went away since its last look (the
        // connector reported it loading again) holds a new page: it is
        // looked at again even though its status is no higher than before.
        const bool force = frame->m_NavigateUpdateTimer.IsRunning() || frame->m_bDetached;
        frame->m_NavigateUpdateTimer.Stop();
        frame->m_bDetached = false;
        frame->ScheduleNavigateUpdate(force);
    } else if (top) {
        ScheduleCollectFrames();
        ScheduleMatchBarUpdate(true, true);
    }
    m_bInEventHandler = false;
}

// ---- navigation, match bar, matching logins -----------------------------------------------------

void CFrameSet::ScheduleGoto(const CStringW& address, bool newWindow)
{
    IWebBrowserApp* wb = GetWB();
    if (!wb)
        return;
    CComVariant flags(0);
    CComVariant target(newWindow ? CStringW(u"_blank") : CStringW());
    CComVariant postData, headers;
    wb->Navigate(address, &flags, &target, &postData, &headers);
}

void CFrameSet::ScheduleMatchBarUpdate(bool logins, bool identities)
{
    if (IWebBrowserApp* wb = GetWB())
        QVMatchBarUpdate(wb, logins, identities);
}

QvBrowserWindow* CFrameSet::GetBrowserWnd() const
{
    IWebBrowserApp* wb = GetWB();
    return wb ? QvGetWndFromWB(wb) : nullptr;
}

void CFrameSet::GetMatchingPasscards(CPasscardMatchList& list, bool orderByUrlMatch)
{
    list.RemoveAll();
    const CQvObjectNameArray* candidates = m_bMultistepActive ? &m_aMultistepCandidates : nullptr;
    for (const auto& [identity, frame] : m_frames) {
        if (frame->m_bDetached)
            continue;
        g_Settings.GetMatchingPasscards(frame->m_sUrl, list, frame->m_bTopFrame, !frame->m_bTopFrame,
                                        orderByUrlMatch, false, candidates, false);
    }
}

// ---- login tip and multistep login ---------------------------------------------------------------

bool CFrameSet::ShowPasscardTip(const CQvObjectName& login)
{
    ZotMiniTrace(u"FSSPT:\n", u"FSSPT: t=%p\n", static_cast<void*>(this));
    CancelPasscardTip();
    if (!GetWB())
        return false;
    return MacShowPasscardTip(GetBrowserWnd(), login, m_sTipBarId);
}

void CFrameSet::CancelPasscardTip()
{
    if (QvGetConnectorKind() == QV_CONNECTOR_NONE)
        return;
    MacCancelPasscardTip(m_sTipBarId);
}

void CFrameSet::SetMultistepExecutionState(bool execute, const CQvObjectName& login,
                                           const CQvObjectNameArray& candidates)
{
    if (candidates.IsEmpty()) {
        CancelMultistepLogin();
        return;
    }
    m_MultistepName = login;
    m_bMultistepActive = true;
    if (execute)
        m_bMultistepFill = m_bMultistepSubmit = true;
    m_aMultistepCandidates.RemoveAll();
    m_mapMultistepCandidates.clear();
    m_aMultistepUrls1.RemoveAll();
    m_aMultistepUrls2.RemoveAll();
    AddAfterPasscards(candidates);
}

void CFrameSet::CancelMultistepLogin()
{
    m_bMultistepActive = false;
    m_bMultistepFill = m_bMultistepSubmit = false;
    m_aMultistepCandidates.RemoveAll();
    m_mapMultistepCandidates.clear();
    m_MultistepName = CQvObjectName(CStringW(), 0, QV_OBJ_MODE_DEF);
}
