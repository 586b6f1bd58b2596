#include "QVMacDocument.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "BrowserController.h"

namespace {

std::atomic<int> g_nLiveBrowserObjects{0};

// The two process-wide registries and their locks; made on first use and
// never destroyed, so objects ending during process exit still find them.
std::mutex& BrowserObjectsLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::map<const BrowserFrameObject*, QVMacWebBrowserApp*>& BrowserObjects()
{
    static auto* map = new std::map<const BrowserFrameObject*, QVMacWebBrowserApp*>;
    return *map;
}
std::mutex& WindowsLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::map<const BrowserFrameObject*, QVMacHTMLWindow2*>& Windows()
{
    static auto* map = new std::map<const BrowserFrameObject*, QVMacHTMLWindow2*>;
    return *map;
}

/** Stores p in *ppv as interface I with a reference added. */
template <class I, class Self>
HRESULT Answer(Self* self, void** ppv)
{
    I* p = static_cast<I*>(self);
    p->AddRef();
    *ppv = p;
    return S_OK;
}

/** Finds the entry of key, adding the caller's reference, or makes one. */
template <class T, class Make>
CQvComQIPtr<T> FindOrMake(std::mutex& lock, std::map<const BrowserFrameObject*, T*>& map,
                          const BrowserFrameObject* key, Make make)
{
    CQvComQIPtr<T> out;
    QVMacAutoLock guard(&lock);
    auto it = map.find(key);
    if (it != map.end() && it->second->TryAddRef()) {
        out.Attach(it->second);
        return out;
    }
    // Either no entry, or one whose object is ending on another thread:
    // its destructor finds this new entry and leaves it in place.
    T* made = make();
    made->AddRef();
    map[key] = made;
    out.Attach(made);
    return out;
}

/** Removes the entry of key when it names only (any entry for null). */
template <class Base, class T>
void RemoveEntry(std::mutex& lock, std::map<const BrowserFrameObject*, T*>& map, const BrowserFrameObject* key,
                 const Base* only)
{
    QVMacAutoLock guard(&lock);
    auto it = map.find(key);
    if (it != map.end() && (only == nullptr || static_cast<const Base*>(it->second) == only))
        map.erase(it);
}

HRESULT AdviseSink(IDispEventSource*& sink, IUnknown* source)
{
    if (!source)
        return E_POINTER;
    void* p = nullptr;
    const HRESULT hr = source->QueryInterface(IID_IDispEventSource, &p);
    if (QvSucceeded(hr)) {
        IDispEventSource* old = sink;
        sink = static_cast<IDispEventSource*>(p);
        if (old)
            old->Release();
    }
    return hr;
}

HRESULT UnadviseSink(IDispEventSource*& sink, IUnknown* source)
{
    if (!source)
        return E_FAIL;
    void* p = nullptr;
    if (!QvSucceeded(source->QueryInterface(IID_IDispEventSource, &p)))
        return E_FAIL;
    auto* answered = static_cast<IDispEventSource*>(p);
    const bool kept = answered == sink;
    answered->Release();
    if (!kept)
        return E_FAIL;
    IDispEventSource* old = sink;
    sink = nullptr;
    old->Release();
    return S_OK;
}

void ReleaseSink(IDispEventSource*& sink)
{
    if (IDispEventSource* old = sink) {
        sink = nullptr;
        old->Release();
    }
}

QvScriptValue ToScriptValue(const CComVariant& v)
{
    switch (v.Kind()) {
    case CComVariant::vtInt:
        return QvScriptValue::Number(double(v.Int()));
    case CComVariant::vtText:
        return QvScriptValue::Text(v.Text());
    default:
        return QvScriptValue::Object();
    }
}

/** A number answer as a 32-bit integer, truncated toward zero. */
int32_t ToInt32(double d)
{
    if (std::isnan(d))
        return 0;
    d = std::trunc(d);
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return int32_t(d);
}

} // namespace

bool QvTryAddRef(uint32_t& count)
{
    uint32_t n = __atomic_load_n(&count, __ATOMIC_ACQUIRE);
    while (n != 0 && n < 0x7fffffffu) {
        if (__atomic_compare_exchange_n(&count, &n, n + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    }
    return false;
}

// ---- QVMacAutoLock ---------------------------------------------------------------------

QVMacAutoLock::QVMacAutoLock(std::mutex* lock) : m_pLock(lock)
{
    if (!m_pLock)
        QV_ASSERT_REPORT(u"NULL != lock");
    else
        m_pLock->lock();
}

QVMacAutoLock::~QVMacAutoLock()
{
    if (!m_pLock)
        QV_ASSERT_REPORT(u"NULL != objectLock");
    else
        m_pLock->unlock();
}

// ---- QVMacWebBrowserApp ----------------------------------------------------------------

QVMacWebBrowserApp::QVMacWebBrowserApp(BrowserFrameObject* frame) : m_pFrame(frame)
{
    g_nLiveBrowserObjects.fetch_add(1, std::memory_order_relaxed);
}

QVMacWebBrowserApp::~QVMacWebBrowserApp()
{
    RemoveEntry(BrowserObjectsLock(), BrowserObjects(), m_pFrame, this);
    ReleaseSink(m_pSink);
    {
        // Every document holds a reference to this object, so none is left.
        QVMacAutoLock guard(&m_documentsLock);
        m_documents.clear();
    }
    g_nLiveBrowserObjects.fetch_sub(1, std::memory_order_relaxed);
}

CQvComQIPtr<QVMacWebBrowserApp> QVMacWebBrowserApp::getInstance(BrowserFrameObject* frame)
{
    if (!frame)
        return {};
    return FindOrMake(BrowserObjectsLock(), BrowserObjects(), frame,
                      [frame] { return new QVMacWebBrowserApp(frame); });
}

CQvComQIPtr<QVMacWebBrowserApp> QVMacWebBrowserApp::getInstanceIfExists(BrowserFrameObject* frame)
{
    CQvComQIPtr<QVMacWebBrowserApp> out;
    QVMacAutoLock guard(&BrowserObjectsLock());
    auto it = BrowserObjects().find(frame);
    if (it != BrowserObjects().end() && it->second->TryAddRef())
        out.Attach(it->second);
    return out;
}

void QVMacWebBrowserApp::removeFromMap(BrowserFrameObject* frame)
{
    RemoveEntry<QVMacWebBrowserApp>(BrowserObjectsLock(), BrowserObjects(), frame, nullptr);
}

int QVMacWebBrowserApp::LiveCount()
{
    return g_nLiveBrowserObjects.load(std::memory_order_relaxed);
}

CQvComQIPtr<QVMacHTMLDocument> QVMacWebBrowserApp::getNodeInstance(BrowserFrameObject* node)
{
    if (!node) {
        QV_ASSERT_REPORT(u"domNode");
        return {};
    }
    return FindOrMake(m_documentsLock, m_documents, node, [node, this] { return new QVMacHTMLDocument(node, this); });
}

void QVMacWebBrowserApp::removeFromNodeMap(BrowserFrameObject* node, QVMacHTMLDOMNode* document)
{
    RemoveEntry(m_documentsLock, m_documents, node, document);
}

BrowserFrameObject* QVMacWebBrowserApp::frameObject() const
{
    return m_pFrame;
}

HRESULT QVMacWebBrowserApp::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    switch (iid) {
    case IID_IUnknown:
        return Answer<IUnknown>(this, ppv);
    case IID_IDispEventSource:
        return Answer<IDispEventSource>(this, ppv);
    case IID_QVMacWebBrowserApp:
        return Answer<QVMacWebBrowserApp>(this, ppv);
    case IID_IWebBrowserApp:
        return Answer<IWebBrowserApp>(this, ppv);
    case IID_IKelvanorJSHost:
        return Answer<IKelvanorJSHost>(this, ppv);
    case IID_IKelvanorJSHostFirefox:
        if (QvGetConnectorKind() == QV_CONNECTOR_FIREFOX)
            return Answer<IKelvanorJSHostFirefox>(this, ppv);
        break;
    default:
        break;
    }
    return E_NOINTERFACE;
}

HRESULT QVMacWebBrowserApp::get_Busy(bool* busy)
{
    if (!busy)
        return E_POINTER;
    *busy = false;
    return S_OK;
}

HRESULT QVMacWebBrowserApp::get_Document(IDispatch** document)
{
    if (!document)
        return E_POINTER;
    CQvComQIPtr<QVMacHTMLDocument> doc = getNodeInstance(m_pFrame);
    if (!doc)
        return E_FAIL;
    *document = static_cast<IHTMLDocument2*>(doc.Detach());
    return S_OK;
}

HRESULT QVMacWebBrowserApp::get_LocationURL(CStringW* url)
{
    if (!url)
        return E_POINTER;
    if (!m_pFrame)
        return E_FAIL;
    if (auto u = m_pFrame->url())
        *url = *u;
    return S_OK;
}

HRESULT QVMacWebBrowserApp::put_StatusText(const CStringW&)
{
    return S_OK;
}

HRESULT QVMacWebBrowserApp::Navigate(const CStringW& url, CComVariant*, CComVariant* target, CComVariant*,
                                     CComVariant*)
{
    CRefCountingPtr<IQvScriptObject> js = m_pFrame ? m_pFrame->jsObject() : CRefCountingPtr<IQvScriptObject>();
    if (js) {
        const bool blank = target && target->IsText() && target->Text().CompareNoCase(u"_blank") == 0;
        js->CallWebScriptMethod(u"Navigate",
                                {QvScriptValue::Text(url), QvScriptValue::Text(blank ? u"new" : u"")});
    }
    return S_OK;
}

HRESULT QVMacWebBrowserApp::CallJS(const CStringW& function, uint8_t, CComVariant* a1, CComVariant* a2,
                                   CComVariant* a3, CComVariant* a4, CComVariant* a5, CComVariant* result)
{
    CRefCountingPtr<IQvScriptObject> js = m_pFrame ? m_pFrame->jsObject() : CRefCountingPtr<IQvScriptObject>();
    return QvCallScriptObject(js, function, a1, a2, a3, a4, a5, result);
}

HRESULT QvCallScriptObject(IQvScriptObject* js, const CStringW& function, CComVariant* a1, CComVariant* a2,
                           CComVariant* a3, CComVariant* a4, CComVariant* a5, CComVariant* result)
{
    if (!js)
        return E_FAIL;
    // Callers pass their arguments first and null ones after them.
    std::vector<QvScriptValue> args;
    for (CComVariant* a : {a1, a2, a3, a4, a5}) {
        if (!a)
            break;
        args.push_back(ToScriptValue(*a));
    }
    const QvScriptValue answer = js->CallWebScriptMethod(function, args);
    if (result) {
        if (answer.kind == QvScriptValue::kText)
            *result = CComVariant(answer.text);
        else if (answer.kind == QvScriptValue::kNumber)
            *result = CComVariant(ToInt32(answer.number));
        else
            result->Clear();
    }
    return S_OK;
}

HRESULT QVMacWebBrowserApp::SafeAsyncCall(void*, void*)
{
    QV_ASSERT_REPORT(u"FALSE");
    return E_NOTIMPL;
}

HRESULT QVMacWebBrowserApp::IsToolbarShown(bool*)
{
    QV_ASSERT_REPORT(u"FALSE");
    return E_NOTIMPL;
}

HRESULT QVMacWebBrowserApp::IsActiveTab(bool*)
{
    QV_ASSERT_REPORT(u"FALSE");
    return E_NOTIMPL;
}

HRESULT QVMacWebBrowserApp::DispEventAdvise(IUnknown* source)
{
    return AdviseSink(m_pSink, source);
}

HRESULT QVMacWebBrowserApp::DispEventUnadvise(IUnknown* source)
{
    return UnadviseSink(m_pSink, source);
}

// ---- QVMacHTMLDOMNode --------------------------------------------------------------------

QVMacHTMLDOMNode::QVMacHTMLDOMNode(BrowserFrameObject* node, QVMacWebBrowserApp* owner)
    : m_pNode(node), m_pOwner(owner)
{
}

QVMacHTMLDOMNode::~QVMacHTMLDOMNode()
{
    if (m_pOwner)
        m_pOwner->removeFromNodeMap(m_pNode, this);
    ReleaseSink(m_pSink);
}

BrowserFrameObject* QVMacHTMLDOMNode::nodeObject() const
{
    return m_pNode;
}

HRESULT QVMacHTMLDOMNode::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    switch (iid) {
    case IID_IUnknown:
        return Answer<IUnknown>(this, ppv);
    case IID_IDispEventSource:
        return Answer<IDispEventSource>(this, ppv);
    case IID_QVMacHTMLDOMNode:
        return Answer<QVMacHTMLDOMNode>(this, ppv);
    case IID_IHTMLDOMNode:
        return Answer<IHTMLDOMNode>(this, ppv);
    default:
        return E_NOINTERFACE;
    }
}

namespace {
HRESULT NoWalk(const CRefCountingPtr<BrowserFrameObject>& node, IHTMLDOMNode** out)
{
    if (!node)
        QV_ASSERT_REPORT(u"node");
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
} // namespace

HRESULT QVMacHTMLDOMNode::get_parentNode(IHTMLDOMNode** node)
{
    return NoWalk(m_pNode, node);
}
HRESULT QVMacHTMLDOMNode::get_nextSibling(IHTMLDOMNode** node)
{
    return NoWalk(m_pNode, node);
}
HRESULT QVMacHTMLDOMNode::get_previousSibling(IHTMLDOMNode** node)
{
    return NoWalk(m_pNode, node);
}
HRESULT QVMacHTMLDOMNode::get_firstChild(IHTMLDOMNode** node)
{
    return NoWalk(m_pNode, node);
}
HRESULT QVMacHTMLDOMNode::get_lastChild(IHTMLDOMNode** node)
{
    return NoWalk(m_pNode, node);
}

HRESULT QVMacHTMLDOMNode::DispEventAdvise(IUnknown* source)
{
    return AdviseSink(m_pSink, source);
}

HRESULT QVMacHTMLDOMNode::DispEventUnadvise(IUnknown* source)
{
    return UnadviseSink(m_pSink, source);
}

// ---- QVMacHTMLDocument2 / QVMacHTMLDocument ------------------------------------------------

HRESULT QVMacHTMLDocument2::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    switch (iid) {
    case IID_IWebBrowserApp:
    case IID_IKelvanorJSHostFirefox:
        return m_pOwner ? m_pOwner->QueryInterface(iid, ppv) : E_NOINTERFACE;
    case IID_IHTMLDocument2:
        return Answer<IHTMLDocument2>(this, ppv);
    case IID_IServiceProvider:
        return Answer<IServiceProvider>(this, ppv);
    case IID_QVMacHTMLDocument2:
        return Answer<QVMacHTMLDocument2>(this, ppv);
    default:
        return QVMacHTMLDOMNode::QueryInterface(iid, ppv);
    }
}

HRESULT QVMacHTMLDocument2::get_all(IHTMLElementCollection**)
{
    return E_FAIL;
}

HRESULT QVMacHTMLDocument2::get_body(IHTMLElement**)
{
    QV_ASSERT_REPORT(u"FALSE");
    return E_FAIL;
}

HRESULT QVMacHTMLDocument2::get_forms(IHTMLElementCollection**)
{
    QV_ASSERT_REPORT(u"FALSE");
    return E_FAIL;
}

HRESULT QVMacHTMLDocument2::get_frames(IHTMLFramesCollection2**)
{
    return E_FAIL;
}

HRESULT QVMacHTMLDocument2::get_parentWindow(IHTMLWindow2** window)
{
    if (!window)
        return E_POINTER;
    CQvComQIPtr<QVMacHTMLWindow2> w = QVMacHTMLWindow2::getInstance(m_pNode);
    if (!w)
        return E_FAIL;
    *window = static_cast<IHTMLWindow2*>(w.Detach());
    return S_OK;
}

HRESULT QVMacHTMLDocument2::get_readyState(CStringW* state)
{
    if (!state)
        return E_INVALIDARG;
    const std::optional<CStringW> status = m_pNode ? m_pNode->status() : std::nullopt;
    if (status && (status->CompareNoCase(u"complete") == 0 || status->CompareNoCase(u"loading") == 0 ||
                   status->CompareNoCase(u"interactive") == 0))
        *state = *status;
    else
        *state = u"initial";
    return S_OK;
}

HRESULT QVMacHTMLDocument2::get_selection(IHTMLSelectionObject** selection)
{
    if (selection)
        *selection = nullptr;
    return E_NOTIMPL;
}

HRESULT QVMacHTMLDocument2::get_scripts(IHTMLElementCollection** scripts)
{
    if (scripts)
        *scripts = nullptr;
    return E_NOTIMPL;
}

HRESULT QVMacHTMLDocument2::get_title(CStringW* title)
{
    if (!m_pNode)
        QV_ASSERT_REPORT(u"node");
    if (!title)
        return E_POINTER;
    // The frame object keeps no title; its address stands in.
    title->Empty();
    if (m_pNode)
        if (auto u = m_pNode->url())
            *title = *u;
    return S_OK;
}

HRESULT QVMacHTMLDocument2::get_URL(CStringW* url)
{
    if (!url)
        return E_POINTER;
    url->Empty();
    if (m_pNode)
        if (auto u = m_pNode->url())
            *url = *u;
    return S_OK;
}

HRESULT QVMacHTMLDocument2::get_referrer(CStringW* referrer)
{
    if (referrer)
        referrer->Empty();
    return E_NOTIMPL;
}

HRESULT QVMacHTMLDocument2::QueryService(IUnknown** service)
{
    if (!service)
        return E_FAIL;
    if (!m_pOwner)
        return E_FAIL;
    IUnknown* unk = static_cast<IUnknown*>(static_cast<QVMacWebBrowserApp*>(m_pOwner));
    unk->AddRef();
    *service = unk;
    return S_OK;
}

HRESULT QVMacHTMLDocument::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (iid == IID_IHTMLDocument3)
        return Answer<IHTMLDocument3>(this, ppv);
    return QVMacHTMLDocument2::QueryInterface(iid, ppv);
}

// ---- QVMacHTMLEventObj -----------------------------------------------------------------------

HRESULT QVMacHTMLEventObj::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    switch (iid) {
    case IID_IUnknown:
        return Answer<IUnknown>(this, ppv);
    case IID_IHTMLEventObj2:
        return Answer<IHTMLEventObj2>(this, ppv);
    case IID_IHTMLEventObj:
        return Answer<IHTMLEventObj>(this, ppv);
    case IID_QVMacHTMLEventObj:
        return Answer<QVMacHTMLEventObj>(this, ppv);
    default:
        return E_NOINTERFACE;
    }
}

HRESULT QVMacHTMLEventObj::get_altKey(bool* alt)
{
    if (!alt)
        return E_POINTER;
    *alt = m_bAltKey != 0;
    return S_OK;
}

HRESULT QVMacHTMLEventObj::get_keyCode(int64_t* code)
{
    if (!code)
        return E_POINTER;
    *code = m_nKeyCode;
    return S_OK;
}

HRESULT QVMacHTMLEventObj::put_keyCode(int64_t code)
{
    m_nKeyCode = uint16_t(code);
    return S_OK;
}

HRESULT QVMacHTMLEventObj::get_shiftKey(bool* shift)
{
    if (!shift)
        return E_POINTER;
    *shift = m_bShiftKey != 0;
    return S_OK;
}

HRESULT QVMacHTMLEventObj::put_shiftKey(bool shift)
{
    m_bShiftKey = shift ? 1 : 0;
    return S_OK;
}

HRESULT QVMacHTMLEventObj::get_srcElement(IHTMLElement** element)
{
    if (!element)
        return E_POINTER;
    *element = m_pSrcElement;
    if (*element)
        (*element)->AddRef();
    return S_OK;
}

// ---- QVMacHTMLWindow2 ------------------------------------------------------------------------

QVMacHTMLWindow2::QVMacHTMLWindow2(BrowserFrameObject* frame) : m_pFrame(frame)
{
    m_pEvent = static_cast<IHTMLEventObj*>(new QVMacHTMLEventObj);
}

QVMacHTMLWindow2::~QVMacHTMLWindow2()
{
    if (m_pFrame)
        removeInstance(m_pFrame, this);
}

CQvComQIPtr<QVMacHTMLWindow2> QVMacHTMLWindow2::getInstance(BrowserFrameObject* frame)
{
    if (!frame)
        return {};
    return FindOrMake(WindowsLock(), Windows(), frame, [frame] { return new QVMacHTMLWindow2(frame); });
}

void QVMacHTMLWindow2::removeInstance(BrowserFrameObject* frame, QVMacHTMLWindow2* window)
{
    RemoveEntry(WindowsLock(), Windows(), frame, window);
}

HRESULT QVMacHTMLWindow2::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    switch (iid) {
    case IID_IUnknown:
        return Answer<IUnknown>(this, ppv);
    case IID_IDispEventSource:
        return Answer<IDispEventSource>(this, ppv);
    case IID_IServiceProvider:
        return Answer<IServiceProvider>(this, ppv);
    case IID_IHTMLWindow2:
        return Answer<IHTMLWindow2>(this, ppv);
    case IID_QVMacHTMLWindow2:
        return Answer<QVMacHTMLWindow2>(this, ppv);
    default:
        return E_NOINTERFACE;
    }
}

HRESULT QVMacHTMLWindow2::get_event(IHTMLEventObj** event)
{
    if (!event)
        return E_POINTER;
    IHTMLEventObj* e = static_cast<IHTMLEventObj*>(static_cast<QVMacHTMLEventObj*>(m_pEvent));
    if (e)
        e->AddRef();
    *event = e;
    return S_OK;
}

HRESULT QVMacHTMLWindow2::get_opener(CComVariant*)
{
    return E_NOTIMPL;
}

HRESULT QVMacHTMLWindow2::get_location(IHTMLLocation**)
{
    return E_NOTIMPL;
}

HRESULT QVMacHTMLWindow2::QueryService(IUnknown** service)
{
    if (!service)
        return E_FAIL;
    *service = nullptr;
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(m_pFrame);
    if (!app)
        return E_FAIL;
    *service = static_cast<IUnknown*>(app.Detach());
    return S_OK;
}

HRESULT QVMacHTMLWindow2::DispEventAdvise(IUnknown*)
{
    return S_OK;
}

HRESULT QVMacHTMLWindow2::DispEventUnadvise(IUnknown*)
{
    return S_OK;
}
