#pragma once
// The objects behind the document interfaces on this platform: the browser
// object of a tab or frame (QVMacWebBrowserApp), its document
// (QVMacHTMLDocument), the document's window (QVMacHTMLWindow2) and the
// window's event object. They stand over the frame objects the connector
// reports (BrowserFrameObject); the page is read and filled through the page
// script, so no element is offered.
//
// Each kind is found or made through a registry keyed by the identity of its
// frame object. The registries hold no reference; a lookup adds the
// caller's reference under the registry's lock and passes over an object
// whose count already reached 0 (it is being destroyed on another thread),
// making a new one in its place.

#include <cstdint>
#include <map>
#include <mutex>

#include "QvComInterfaces.h"
#include "QvPageSeams.h"

class BrowserFrameObject;
class QVMacHTMLDocument;
class QVMacHTMLDOMNode;
class QVMacHTMLEventObj;

/**
 * Calls a script object's method with the arguments up to the first null
 * one (a number for kind 1, a text for kind 2, a placeholder otherwise) and
 * converts its answer into result: text as kind 2, a number as a 32-bit
 * integer of kind 1, anything else kind 0. E_FAIL without a script object.
 */
HRESULT QvCallScriptObject(IQvScriptObject* js, const CStringW& function, CComVariant* a1, CComVariant* a2,
                           CComVariant* a3, CComVariant* a4, CComVariant* a5, CComVariant* result);

/** Adds a reference unless the count is 0 or the dying marker; true when added. */
bool QvTryAddRef(uint32_t& count);

/** Locks a lock object for its lifetime; a missing lock is reported. */
class QVMacAutoLock
{
public:
    explicit QVMacAutoLock(std::mutex* lock);
    ~QVMacAutoLock();
    QVMacAutoLock(const QVMacAutoLock&) = delete;
    QVMacAutoLock& operator=(const QVMacAutoLock&) = delete;

private:
    std::mutex* m_pLock;
};

/** The browser object of a tab or frame. */
class QVMacWebBrowserApp : public CIUnknownSimpleImpl<QVMacWebBrowserApp, IQvDispatchBase>,
                           public IWebBrowserApp,
                           public IDispEventSource,
                           public IKelvanorJSHostFirefox
{
public:
    /** The frame object's browser object, made when it has none; with the caller's reference. */
    static CQvComQIPtr<QVMacWebBrowserApp> getInstance(BrowserFrameObject* frame);
    /** The registered browser object or null; never makes one. */
    static CQvComQIPtr<QVMacWebBrowserApp> getInstanceIfExists(BrowserFrameObject* frame);
    /** Forgets the frame object's entry; the object lives on while referenced. */
    static void removeFromMap(BrowserFrameObject* frame);
    /** The number of live browser objects (for leak checks). */
    static int LiveCount();

    /** The document over a node object, made when it has none; with the caller's reference. */
    CQvComQIPtr<QVMacHTMLDocument> getNodeInstance(BrowserFrameObject* node);
    void removeFromNodeMap(BrowserFrameObject* node, QVMacHTMLDOMNode* document);

    BrowserFrameObject* frameObject() const;
    /** The kept event sink (no reference added). */
    IDispEventSource* eventSink() const { return m_pSink; }
    bool TryAddRef() { return QvTryAddRef(m_nRefCount); }

    HRESULT QueryInterface(const int& iid, void** ppv) override;

    // IWebBrowserApp
    HRESULT get_Busy(bool* busy) override;
    HRESULT get_Document(IDispatch** document) override;
    HRESULT get_LocationURL(CStringW* url) override;
    HRESULT put_StatusText(const CStringW& text) override;
    HRESULT Navigate(const CStringW& url, CComVariant* flags, CComVariant* target, CComVariant* postData,
                     CComVariant* headers) override;
    // IKelvanorJSHost
    HRESULT CallJS(const CStringW& function, uint8_t async, CComVariant* a1, CComVariant* a2, CComVariant* a3,
                   CComVariant* a4, CComVariant* a5, CComVariant* result) override;
    HRESULT SafeAsyncCall(void* p1, void* p2) override;
    HRESULT IsToolbarShown(bool* shown) override;
    HRESULT IsActiveTab(bool* active) override;
    // IDispEventSource
    HRESULT DispEventAdvise(IUnknown* source) override;
    HRESULT DispEventUnadvise(IUnknown* source) override;

private:
    explicit QVMacWebBrowserApp(BrowserFrameObject* frame);
    ~QVMacWebBrowserApp() override;
    friend class CIUnknownSimpleImpl<QVMacWebBrowserApp, IQvDispatchBase>;

    IDispEventSource* m_pSink = nullptr; // one reference
    CRefCountingPtr<BrowserFrameObject> m_pFrame;
    std::mutex m_documentsLock;
    std::map<const BrowserFrameObject*, QVMacHTMLDocument*> m_documents;
};
QV_INTERFACE_ID(QVMacWebBrowserApp, IID_QVMacWebBrowserApp);

/** A DOM node; the tree cannot be walked on this platform. */
class QVMacHTMLDOMNode : public CIUnknownSimpleImpl<QVMacHTMLDOMNode, IQvDispatchBase>,
                         public IHTMLDOMNode,
                         public IDispEventSource
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override;

    HRESULT get_parentNode(IHTMLDOMNode** node) override;
    HRESULT get_nextSibling(IHTMLDOMNode** node) override;
    HRESULT get_previousSibling(IHTMLDOMNode** node) override;
    HRESULT get_firstChild(IHTMLDOMNode** node) override;
    HRESULT get_lastChild(IHTMLDOMNode** node) override;
    HRESULT DispEventAdvise(IUnknown* source) override;
    HRESULT DispEventUnadvise(IUnknown* source) override;

    BrowserFrameObject* nodeObject() const;
    bool TryAddRef() { return QvTryAddRef(m_nRefCount); }

protected:
    QVMacHTMLDOMNode(BrowserFrameObject* node, QVMacWebBrowserApp* owner);
    ~QVMacHTMLDOMNode() override;
    friend class CIUnknownSimpleImpl<QVMacHTMLDOMNode, IQvDispatchBase>;

    CRefCountingPtr<BrowserFrameObject> m_pNode;
    IDispEventSource* m_pSink = nullptr; // one reference
    // Counted: a document may outlive every other holder of its browser
    // object, and its end must still reach that object's registry.
    CQvComQIPtr<QVMacWebBrowserApp> m_pOwner;
};
QV_INTERFACE_ID(QVMacHTMLDOMNode, IID_QVMacHTMLDOMNode);

class QVMacHTMLDocument2 : public QVMacHTMLDOMNode, public IHTMLDocument2, public IServiceProvider
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override;

    HRESULT get_all(IHTMLElementCollection** all) override;
    HRESULT get_body(IHTMLElement** body) override;
    HRESULT get_forms(IHTMLElementCollection** forms) override;
    HRESULT get_frames(IHTMLFramesCollection2** frames) override;
    HRESULT get_parentWindow(IHTMLWindow2** window) override;
    HRESULT get_readyState(CStringW* state) override;
    HRESULT get_selection(IHTMLSelectionObject** selection) override;
    HRESULT get_scripts(IHTMLElementCollection** scripts) override;
    HRESULT get_title(CStringW* title) override;
    HRESULT get_URL(CStringW* url) override;
    HRESULT get_referrer(CStringW* referrer) override;
    HRESULT QueryService(IUnknown** service) override;

protected:
    using QVMacHTMLDOMNode::QVMacHTMLDOMNode;
};
QV_INTERFACE_ID(QVMacHTMLDocument2, IID_QVMacHTMLDocument2);

/** The document class that is made. */
class QVMacHTMLDocument final : public QVMacHTMLDocument2, public IHTMLDocument3
{
public:
    QVMacHTMLDocument(BrowserFrameObject* node, QVMacWebBrowserApp* owner) : QVMacHTMLDocument2(node, owner) {}
    HRESULT QueryInterface(const int& iid, void** ppv) override;
};

/** The event object of a window: key code and Alt and Shift flags. */
class QVMacHTMLEventObj final : public CIUnknownSimpleImpl<QVMacHTMLEventObj, IQvDispatchBase>,
                                public IHTMLEventObj,
                                public IHTMLEventObj2
{
public:
    QVMacHTMLEventObj() = default;
    HRESULT QueryInterface(const int& iid, void** ppv) override;

    HRESULT get_altKey(bool* alt) override;
    HRESULT get_keyCode(int64_t* code) override;
    HRESULT put_keyCode(int64_t code) override;
    HRESULT get_shiftKey(bool* shift) override;
    HRESULT put_shiftKey(bool shift) override;
    HRESULT get_srcElement(IHTMLElement** element) override;

private:
    CQvComQIPtr<IHTMLElement> m_pSrcElement; // empty on this platform
    uint16_t m_nKeyCode = 0;
    uint8_t m_bAltKey = 0;
    uint8_t m_bShiftKey = 0;
};
QV_INTERFACE_ID(QVMacHTMLEventObj, IID_QVMacHTMLEventObj);

/** The window of a frame. */
class QVMacHTMLWindow2 final : public CIUnknownSimpleImpl<QVMacHTMLWindow2, IQvDispatchBase>,
                               public IHTMLWindow2,
                               public IServiceProvider,
                               public IDispEventSource
{
public:
    /** The frame object's window, made when it has none; with the caller's reference. */
    static CQvComQIPtr<QVMacHTMLWindow2> getInstance(BrowserFrameObject* frame);
    static void removeInstance(BrowserFrameObject* frame, QVMacHTMLWindow2* window);
    bool TryAddRef() { return QvTryAddRef(m_nRefCount); }

    HRESULT QueryInterface(const int& iid, void** ppv) override;
    HRESULT get_event(IHTMLEventObj** event) override;
    HRESULT get_opener(CComVariant* opener) override;
    HRESULT get_location(IHTMLLocation** location) override;
    HRESULT QueryService(IUnknown** service) override;
    HRESULT DispEventAdvise(IUnknown* source) override;
    HRESULT DispEventUnadvise(IUnknown* source) override;

private:
    explicit QVMacHTMLWindow2(BrowserFrameObject* frame);
    ~QVMacHTMLWindow2() override;
    friend class CIUnknownSimpleImpl<QVMacHTMLWindow2, IQvDispatchBase>;

    CQvComQIPtr<QVMacHTMLEventObj> m_pEvent;
    CRefCountingPtr<BrowserFrameObject> m_pFrame;
};
QV_INTERFACE_ID(QVMacHTMLWindow2, IID_QVMacHTMLWindow2);
