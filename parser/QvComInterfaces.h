#pragma once
// The browser-neutral document interfaces of the page model: reference-
// counted interfaces asked for by small integer identifiers, the tagged
// value passed to and from them (CComVariant) and the smart pointer that
// holds them (CQvComQIPtr).
//
// Every interface derives virtually from IDispatch, and IDispatch virtually
// from IUnknown, so an object that implements several of them has one
// reference count and one QueryInterface. On this platform only the browser
// object, the document, the DOM node, the window and the event object are
// implemented (QVMacDocument.h); the element, form and collection interfaces
// are declared for the form filler, which reads pages through them wherever
// an implementation supplies elements (the in-memory test page does).
//
// They are declared here, below the page model that implements them, because
// the page-field records the identity rules read (FFPageField.h) hold them.

#include <cstdint>
#include <memory>
#include <utility>

#include "zot-ptr.h"
#include "zot-string.h"
#include "zot-trace.h"

// ---- result codes -----------------------------------------------------------------

constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
constexpr HRESULT E_POINTER = HRESULT(0x80004003);
constexpr HRESULT E_FAIL = HRESULT(0x80004005);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);

inline bool QvSucceeded(HRESULT hr) { return hr >= 0; }

/** Reports a consistency check with its text ("FALSE", "node") and goes on. */
#define QV_ASSERT_REPORT(text) ZotAssertFailedLine(__FILE__, __LINE__, 0, text, 0)

// ---- interface identifiers ----------------------------------------------------------

constexpr int IID_IDispatch = 0x101;
constexpr int DIID_HTMLWindowEvents = 0x200;
constexpr int DIID_HTMLInputTextElementEvents = 0x201;
constexpr int DIID_HTMLMapEvents = 0x202;
constexpr int DIID_DWebBrowserEvents2 = 0x203;
constexpr int IID_IDispEventSource = 0x204;
constexpr int DIID_HTMLDocumentEvents = 0x205;
constexpr int IID_QVMacWebBrowserApp = 0x206;
constexpr int IID_QVMacHTMLDOMNode = 0x207;
constexpr int IID_IWebBrowserApp = 0x208;
constexpr int IID_IHTMLDOMNode = 0x209;
constexpr int IID_IHTMLDocument2 = 0x210;
constexpr int IID_IServiceProvider = 0x211;
constexpr int IID_IHTMLDocument4 = 0x212;
constexpr int IID_IHTMLDocument3 = 0x213;
constexpr int IID_IHTMLElement3 = 0x214;
constexpr int IID_IHTMLElement2 = 0x215;
constexpr int IID_IHTMLElement = 0x216;
constexpr int IID_IHTMLInputElement = 0x217;
constexpr int IID_IHTMLInputHiddenElement = 0x218;
constexpr int IID_IHTMLInputTextElement = 0x219;
constexpr int IID_IHTMLFormElement = 0x221;
constexpr int IID_IHTMLOptionElement = 0x222;
constexpr int IID_IHTMLSelectElement = 0x223;
constexpr int IID_IHTMLDOMTextNode = 0x224;
constexpr int IID_IHTMLAnchorElement = 0x225;
constexpr int IID_IHTMLImgElement = 0x226;
constexpr int IID_IHTMLInputImage = 0x227;
constexpr int IID_IHTMLTextAreaElement = 0x228;
constexpr int IID_IHTMLButtonElement = 0x229;
constexpr int IID_IHTMLAreaElement = 0x230;
constexpr int IID_IHTMLBodyElement = 0x231;
constexpr int IID_IHTMLLabelElement = 0x233;
constexpr int IID_IHTMLElementCollection = 0x235;
constexpr int IID_IHTMLEventObj2 = 0x237;
constexpr int IID_IHTMLEventObj = 0x238;
constexpr int IID_IHTMLWindow2 = 0x239;
constexpr int IID_QVMacHTMLDocument2 = 0x240;
constexpr int IID_QVMacHTMLEventObj = 0x241;
constexpr int IID_QVMacHTMLWindow2 = 0x244;
constexpr int IID_IHTMLFrameBase = 0x245;
constexpr int IID_IHTMLFrameSetElement2 = 0x246;
constexpr int IID_IHTMLElement4 = 0x247;
constexpr int IID_IHTMLLocation = 0x248;
/** Our own: the laid-out box of an element or text node (QvNodePosition.h). */
constexpr int IID_IQvElementBox = 0x249;
constexpr int IID_IKelvanorJSHost = 0x300;
constexpr int IID_IKelvanorJSHostFirefox = 0x301;

/** The identifier of an interface or class type; 0 for the declared-only
 *  types, which no object answers. */
template <class T>
struct QvInterfaceId
{
    static constexpr int value = 0;
};

#define QV_INTERFACE_ID(Type, Id)                                                                                  \
    template <>                                                                                                    \
    struct QvInterfaceId<Type>                                                                                     \
    {                                                                                                              \
        static constexpr int value = Id;                                                                           \
    }

QV_INTERFACE_ID(IUnknown, IID_IUnknown);

// ---- the tagged value -----------------------------------------------------------------

/**
 * The value passed to browser events and to and from page-script calls:
 * kind 0 empty, 1 integer (64-bit), 2 text, 3 object (holds a reference).
 */
class CComVariant
{
public:
    enum EnKind : int { vtEmpty = 0, vtInt = 1, vtText = 2, vtObject = 3 };

    CComVariant() = default;
    CComVariant(int64_t n) : m_nKind(vtInt), m_nValue(n) {}
    CComVariant(int n) : m_nKind(vtInt), m_nValue(n) {}
    CComVariant(const CStringW& text) : m_nKind(vtText), m_sText(text) {}
    CComVariant(const char16_t* text) : m_nKind(vtText), m_sText(text) {}
    explicit CComVariant(IUnknown* object) : m_nKind(object ? vtObject : vtEmpty), m_pObject(object) {}

    EnKind Kind() const { return m_nKind; }
    bool IsEmpty() const { return m_nKind == vtEmpty; }
    bool IsInt() const { return m_nKind == vtInt; }
    bool IsText() const { return m_nKind == vtText; }
    bool IsObject() const { return m_nKind == vtObject; }
    int64_t Int() const { return m_nValue; }
    const CStringW& Text() const { return m_sText; }
    IUnknown* Object() const { return m_pObject; }

    /** Back to kind 0 with an empty text. */
    void Clear()
    {
        m_nKind = vtEmpty;
        m_nValue = 0;
        m_sText.Empty();
        m_pObject.Release();
    }

private:
    EnKind m_nKind = vtEmpty;
    int64_t m_nValue = 0;
    CStringW m_sText;
    CRefCountingPtr<IUnknown> m_pObject;
};

// ---- base interfaces -------------------------------------------------------------------

class IDispatch : public virtual IUnknown
{
};
QV_INTERFACE_ID(IDispatch, IID_IDispatch);

/** The base through which implementation classes take their counting
 *  (CIUnknownSimpleImpl over it), so they hold one IDispatch, shared with
 *  every interface they implement. */
class IQvDispatchBase : public virtual IDispatch
{
};

// Declared-only types: no identifier, no implementation.
class IHTMLSelectionObject;
class IHTMLFramesCollection2;
class IHTMLTxtRange : public virtual IDispatch
{
};

class IHTMLElement;
class IHTMLElementCollection;
class IHTMLWindow2;
class IHTMLEventObj;
class IHTMLFormElement;
class IHTMLStyle;
class IHTMLCurrentStyle;

// ---- browser, script host, events -----------------------------------------------------

class IWebBrowserApp : public virtual IDispatch
{
public:
    virtual HRESULT get_Busy(bool* busy) = 0;
    virtual HRESULT get_Document(IDispatch** document) = 0;
    virtual HRESULT get_LocationURL(CStringW* url) = 0;
    virtual HRESULT put_StatusText(const CStringW& text) = 0;
    /** target is the frame name ("_blank": a new tab). */
    virtual HRESULT Navigate(const CStringW& url, CComVariant* flags, CComVariant* target, CComVariant* postData,
                             CComVariant* headers) = 0;
};
QV_INTERFACE_ID(IWebBrowserApp, IID_IWebBrowserApp);

/** The page-script host of a browser object. */
class IKelvanorJSHost : public virtual IDispatch
{
public:
    /**
     * Calls a function of the page's script. The arguments are passed up to
     * the first null one; result (when given) receives the script's answer:
     * text as kind 2, a number as kind 1, anything else kind 0.
     * @param async 1 when no answer is awaited
     */
    virtual HRESULT CallJS(const CStringW& function, uint8_t async, CComVariant* a1, CComVariant* a2,
                           CComVariant* a3, CComVariant* a4, CComVariant* a5, CComVariant* result) = 0;
    virtual HRESULT SafeAsyncCall(void* p1, void* p2) = 0;
    virtual HRESULT IsToolbarShown(bool* shown) = 0;
    virtual HRESULT IsActiveTab(bool* active) = 0;
};
QV_INTERFACE_ID(IKelvanorJSHost, IID_IKelvanorJSHost);

/** Answered only in the connector whose page script can be called synchronously. */
class IKelvanorJSHostFirefox : public virtual IKelvanorJSHost
{
};
QV_INTERFACE_ID(IKelvanorJSHostFirefox, IID_IKelvanorJSHostFirefox);

/** An object that takes an event sink, and the events a sink receives. */
class IDispEventSource : public virtual IDispatch
{
public:
    virtual HRESULT DispEventAdvise(IUnknown* source) = 0;
    virtual HRESULT DispEventUnadvise(IUnknown* source) = 0;
    virtual HRESULT BeforeNavigate(IDispatch*, CComVariant*, CComVariant*, CComVariant*, CComVariant*, CComVariant*,
                                   uint8_t* cancel)
    {
        (void)cancel;
        return S_OK;
    }
    virtual HRESULT NavigateComplete(IDispatch*, CComVariant*) { return S_OK; }
    virtual HRESULT DocumentComplete(IDispatch*, CComVariant*) { return S_OK; }
    virtual HRESULT OnKeyDown() { return 1; }
    virtual HRESULT OnMouseDown() { return 1; }
    virtual HRESULT OnMouseUp() { return 1; }
};
QV_INTERFACE_ID(IDispEventSource, IID_IDispEventSource);

class IServiceProvider : public virtual IDispatch
{
public:
    /** The browser object of a document or window, with a reference for the caller. */
    virtual HRESULT QueryService(IUnknown** service) = 0;
};
QV_INTERFACE_ID(IServiceProvider, IID_IServiceProvider);

// ---- document, node, window, event --------------------------------------------------------

class IHTMLDOMNode : public virtual IDispatch
{
public:
    virtual HRESULT get_parentNode(IHTMLDOMNode** node) = 0;
    virtual HRESULT get_nextSibling(IHTMLDOMNode** node) = 0;
    virtual HRESULT get_previousSibling(IHTMLDOMNode** node) = 0;
    virtual HRESULT get_firstChild(IHTMLDOMNode** node) = 0;
    virtual HRESULT get_lastChild(IHTMLDOMNode** node) = 0;
};
QV_INTERFACE_ID(IHTMLDOMNode, IID_IHTMLDOMNode);

class IHTMLDocument2 : public virtual IDispatch
{
public:
    virtual HRESULT get_all(IHTMLElementCollection** all) = 0;
    virtual HRESULT get_body(IHTMLElement** body) = 0;
    virtual HRESULT get_forms(IHTMLElementCollection** forms) = 0;
    virtual HRESULT get_frames(IHTMLFramesCollection2** frames) = 0;
    virtual HRESULT get_parentWindow(IHTMLWindow2** window) = 0;
    virtual HRESULT get_readyState(CStringW* state) = 0;
    virtual HRESULT get_selection(IHTMLSelectionObject** selection) = 0;
    virtual HRESULT get_scripts(IHTMLElementCollection** scripts) = 0;
    virtual HRESULT get_title(CStringW* title) = 0;
    virtual HRESULT get_URL(CStringW* url) = 0;
    virtual HRESULT get_referrer(CStringW* referrer) = 0;
};
QV_INTERFACE_ID(IHTMLDocument2, IID_IHTMLDocument2);

class IHTMLDocument3 : public virtual IDispatch
{
};
QV_INTERFACE_ID(IHTMLDocument3, IID_IHTMLDocument3);

class IHTMLDocument4 : public virtual IDispatch
{
public:
    virtual HRESULT createEventObject(CComVariant* eventTemplate, IHTMLEventObj** event) = 0;
};
QV_INTERFACE_ID(IHTMLDocument4, IID_IHTMLDocument4);

class IHTMLLocation : public virtual IDispatch
{
public:
    virtual HRESULT get_href(CStringW* href) = 0;
};
QV_INTERFACE_ID(IHTMLLocation, IID_IHTMLLocation);

class IHTMLWindow2 : public virtual IDispatch
{
public:
    virtual HRESULT get_event(IHTMLEventObj** event) = 0;
    virtual HRESULT get_opener(CComVariant* opener) = 0;
    virtual HRESULT get_location(IHTMLLocation** location) = 0;
};
QV_INTERFACE_ID(IHTMLWindow2, IID_IHTMLWindow2);

class IHTMLEventObj : public virtual IDispatch
{
public:
    virtual HRESULT get_altKey(bool* alt) = 0;
    virtual HRESULT get_keyCode(int64_t* code) = 0;
    virtual HRESULT put_keyCode(int64_t code) = 0;
    virtual HRESULT get_shiftKey(bool* shift) = 0;
    virtual HRESULT get_srcElement(IHTMLElement** element) = 0;
};
QV_INTERFACE_ID(IHTMLEventObj, IID_IHTMLEventObj);

class IHTMLEventObj2 : public virtual IDispatch
{
public:
    virtual HRESULT get_shiftKey(bool* shift) = 0;
    virtual HRESULT put_shiftKey(bool shift) = 0;
};
QV_INTERFACE_ID(IHTMLEventObj2, IID_IHTMLEventObj2);

// ---- elements (the form filler's view of a page) ---------------------------------------------

class IHTMLStyle : public virtual IDispatch
{
public:
    virtual HRESULT get_display(CStringW* display) = 0;
};

class IHTMLCurrentStyle : public virtual IDispatch
{
public:
    virtual HRESULT get_display(CStringW* display) = 0;
    virtual HRESULT get_visibility(CStringW* visibility) = 0;
};

class IHTMLElement : public virtual IDispatch
{
public:
    /** Upper case, as browsers report it ("INPUT"). */
    virtual HRESULT get_tagName(CStringW* tag) = 0;
    /** The element's place in document order, from 0. */
    virtual HRESULT get_sourceIndex(int64_t* index) = 0;
    virtual HRESULT get_parentElement(IHTMLElement** parent) = 0;
    virtual HRESULT get_style(IHTMLStyle** style) = 0;
    virtual HRESULT get_document(IDispatch** document) = 0;
    /** Kind 2 with the text when the attribute is present, else kind 0. */
    virtual HRESULT getAttribute(const CStringW& name, CComVariant* value) = 0;
    /** The element's rendered text. */
    virtual HRESULT get_innerText(CStringW* text) = 0;
    /** The title attribute, read when the rendered text is empty. */
    virtual HRESULT get_title(CStringW* title) = 0;
    /** The element's id attribute. */
    virtual HRESULT get_id(CStringW* id) = 0;
    /** The handler properties: kind 3 (an object) when the page has a
     *  handler, else kind 0. */
    virtual HRESULT get_onkeydown(CComVariant* handler) = 0;
    virtual HRESULT get_onkeypress(CComVariant* handler) = 0;
    virtual HRESULT get_onkeyup(CComVariant* handler) = 0;
    virtual HRESULT get_onclick(CComVariant* handler) = 0;
    virtual HRESULT get_onmousedown(CComVariant* handler) = 0;
    virtual HRESULT get_onmouseup(CComVariant* handler) = 0;
    virtual HRESULT click() = 0;
};
QV_INTERFACE_ID(IHTMLElement, IID_IHTMLElement);

class IHTMLElement2 : public virtual IDispatch
{
public:
    virtual HRESULT get_currentStyle(IHTMLCurrentStyle** style) = 0;
    virtual HRESULT focus() = 0;
    virtual HRESULT get_onfocus(CComVariant* handler) = 0;
    virtual HRESULT get_onblur(CComVariant* handler) = 0;
};
QV_INTERFACE_ID(IHTMLElement2, IID_IHTMLElement2);

class IHTMLElement3 : public virtual IDispatch
{
public:
    /** Fires a named page event ("onchange") at the element. */
    virtual HRESULT FireEvent(const CStringW& name, CComVariant* event, bool* cancelled) = 0;
};
QV_INTERFACE_ID(IHTMLElement3, IID_IHTMLElement3);

class IHTMLElement4 : public virtual IDispatch
{
public:
    /** The attribute node's value as kind 2, kind 0 when there is none. */
    virtual HRESULT getAttributeNode(const CStringW& name, CComVariant* value) = 0;
};
QV_INTERFACE_ID(IHTMLElement4, IID_IHTMLElement4);

class IHTMLDOMTextNode : public virtual IDispatch
{
public:
    virtual HRESULT get_data(CStringW* text) = 0;
};
QV_INTERFACE_ID(IHTMLDOMTextNode, IID_IHTMLDOMTextNode);

class IHTMLLabelElement : public virtual IDispatch
{
public:
    virtual HRESULT get_htmlFor(CStringW* id) = 0;
};
QV_INTERFACE_ID(IHTMLLabelElement, IID_IHTMLLabelElement);

class IHTMLInputElement : public virtual IDispatch
{
public:
    virtual HRESULT get_type(CStringW* type) = 0;
    virtual HRESULT get_name(CStringW* name) = 0;
    virtual HRESULT get_value(CStringW* value) = 0;
    virtual HRESULT put_value(const CStringW& value) = 0;
    virtual HRESULT get_defaultValue(CStringW* value) = 0;
    virtual HRESULT get_checked(bool* checked) = 0;
    virtual HRESULT put_checked(bool checked) = 0;
    virtual HRESULT get_defaultChecked(bool* checked) = 0;
    virtual HRESULT get_disabled(bool* disabled) = 0;
    virtual HRESULT get_readOnly(bool* readOnly) = 0;
    virtual HRESULT get_maxLength(int64_t* length) = 0;
    virtual HRESULT get_size(int64_t* size) = 0;
    virtual HRESULT get_form(IHTMLFormElement** form) = 0;
    virtual HRESULT get_onchange(CComVariant* handler) = 0;
    virtual HRESULT get_placeholder(CStringW* text) = 0;
};
QV_INTERFACE_ID(IHTMLInputElement, IID_IHTMLInputElement);

class IHTMLInputTextElement : public virtual IDispatch
{
public:
    virtual HRESULT get_value(CStringW* value) = 0;
    virtual HRESULT get_defaultValue(CStringW* value) = 0;
};
QV_INTERFACE_ID(IHTMLInputTextElement, IID_IHTMLInputTextElement);

class IHTMLInputImage : public virtual IDispatch
{
public:
    virtual HRESULT get_alt(CStringW* alt) = 0;
    virtual HRESULT get_src(CStringW* src) = 0;
};
QV_INTERFACE_ID(IHTMLInputImage, IID_IHTMLInputImage);

class IHTMLInputHiddenElement : public virtual IDispatch
{
};
QV_INTERFACE_ID(IHTMLInputHiddenElement, IID_IHTMLInputHiddenElement);

class IHTMLTextAreaElement : public virtual IDispatch
{
public:
    virtual HRESULT get_name(CStringW* name) = 0;
    virtual HRESULT get_value(CStringW* value) = 0;
    virtual HRESULT put_value(const CStringW& value) = 0;
    virtual HRESULT get_defaultValue(CStringW* value) = 0;
    virtual HRESULT get_disabled(bool* disabled) = 0;
    virtual HRESULT get_readOnly(bool* readOnly) = 0;
    virtual HRESULT get_form(IHTMLFormElement** form) = 0;
    virtual HRESULT get_onchange(CComVariant* handler) = 0;
};
QV_INTERFACE_ID(IHTMLTextAreaElement, IID_IHTMLTextAreaElement);

class IHTMLSelectElement : public virtual IDispatch
{
public:
    virtual HRESULT get_name(CStringW* name) = 0;
    virtual HRESULT get_disabled(bool* disabled) = 0;
    virtual HRESULT get_multiple(bool* multiple) = 0;
    virtual HRESULT get_length(int64_t* length) = 0;
    /** The option at an integer index. */
    virtual HRESULT item(const CComVariant& index, const CComVariant& unused, IDispatch** option) = 0;
    /** -1 when no option is selected. */
    virtual HRESULT get_selectedIndex(int64_t* index) = 0;
    virtual HRESULT put_selectedIndex(int64_t index) = 0;
    virtual HRESULT get_form(IHTMLFormElement** form) = 0;
    virtual HRESULT get_onchange(CComVariant* handler) = 0;
};
QV_INTERFACE_ID(IHTMLSelectElement, IID_IHTMLSelectElement);

class IHTMLOptionElement : public virtual IDispatch
{
public:
    virtual HRESULT get_text(CStringW* text) = 0;
    virtual HRESULT get_value(CStringW* value) = 0;
    virtual HRESULT get_selected(bool* selected) = 0;
    virtual HRESULT put_selected(bool selected) = 0;
    virtual HRESULT get_defaultSelected(bool* selected) = 0;
};
QV_INTERFACE_ID(IHTMLOptionElement, IID_IHTMLOptionElement);

class IHTMLFormElement : public virtual IDispatch
{
public:
    /** The number of the form's controls. */
    virtual HRESULT get_length(int64_t* length) = 0;
    virtual HRESULT item(const CComVariant& index, const CComVariant& unused, IDispatch** element) = 0;
    virtual HRESULT get_onsubmit(CComVariant* handler) = 0;
    virtual HRESULT submit() = 0;
};
QV_INTERFACE_ID(IHTMLFormElement, IID_IHTMLFormElement);

class IHTMLAnchorElement : public virtual IDispatch
{
public:
    virtual HRESULT get_href(CStringW* href) = 0;
};
QV_INTERFACE_ID(IHTMLAnchorElement, IID_IHTMLAnchorElement);

class IHTMLImgElement : public virtual IDispatch
{
public:
    virtual HRESULT get_alt(CStringW* alt) = 0;
    virtual HRESULT get_src(CStringW* src) = 0;
    virtual HRESULT get_width(int64_t* width) = 0;
};
QV_INTERFACE_ID(IHTMLImgElement, IID_IHTMLImgElement);

class IHTMLButtonElement : public virtual IDispatch
{
};
QV_INTERFACE_ID(IHTMLButtonElement, IID_IHTMLButtonElement);

class IHTMLAreaElement : public virtual IDispatch
{
public:
    virtual HRESULT get_alt(CStringW* alt) = 0;
};
QV_INTERFACE_ID(IHTMLAreaElement, IID_IHTMLAreaElement);

class IHTMLBodyElement : public virtual IDispatch
{
};
QV_INTERFACE_ID(IHTMLBodyElement, IID_IHTMLBodyElement);

class IHTMLFrameBase : public virtual IDispatch
{
};
QV_INTERFACE_ID(IHTMLFrameBase, IID_IHTMLFrameBase);

class IHTMLFrameSetElement2 : public virtual IDispatch
{
};
QV_INTERFACE_ID(IHTMLFrameSetElement2, IID_IHTMLFrameSetElement2);

/**
 * The box a browser laid a node out in. Offered by documents that know
 * their layout; the page model's own document does not, so positions are
 * unknown there (QvGetNodePosn).
 */
class IQvElementBox : public virtual IDispatch
{
public:
    /**
     * An element's border box relative to its offset parent (null at the top
     * of the chain), as the browser's offset properties give it; a text node's
     * box relative to the border box of its parent element, which is then its
     * reference. Fails when the node has no layout box.
     */
    virtual HRESULT GetOffsetBox(IHTMLElement** reference, int64_t* left, int64_t* top, int64_t* width,
                                 int64_t* height) = 0;
};
QV_INTERFACE_ID(IQvElementBox, IID_IQvElementBox);

class IHTMLElementCollection : public virtual IDispatch
{
public:
    virtual HRESULT get_length(int64_t* length) = 0;
    /** The element at an integer index (kind 1); null past the end. */
    virtual HRESULT item(const CComVariant& index, const CComVariant& unused, IDispatch** element) = 0;
    /** The sub-collection of the elements of one tag name (any case). */
    virtual HRESULT tags(const CComVariant& tag, IDispatch** collection) = 0;
};
QV_INTERFACE_ID(IHTMLElementCollection, IID_IHTMLElementCollection);

// ---- the smart pointer -------------------------------------------------------------------

/**
 * Holds one pointer to a T with one reference on it. Built or assigned from
 * any other interface, it asks the source for T's identifier; a failed query
 * (or a type without identifier, which is also reported) leaves it empty.
 */
template <class T>
class CQvComQIPtr
{
public:
    CQvComQIPtr() = default;
    CQvComQIPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CQvComQIPtr(const CQvComQIPtr& other) : CQvComQIPtr(other.m_p) {}
    CQvComQIPtr(CQvComQIPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    CQvComQIPtr(U* source)
    {
        Query(source);
    }
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    CQvComQIPtr(const CQvComQIPtr<U>& source)
    {
        Query(static_cast<U*>(source));
    }
    ~CQvComQIPtr() { Release(); }

    CQvComQIPtr& operator=(T* p)
    {
        if (p)
            p->AddRef();
        T* old = std::exchange(m_p, p);
        if (old)
            old->Release();
        return *this;
    }
    CQvComQIPtr& operator=(const CQvComQIPtr& other) { return *this = other.m_p; }
    CQvComQIPtr& operator=(CQvComQIPtr&& other) noexcept
    {
        if (this != std::addressof(other)) {
            Release();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    CQvComQIPtr& operator=(U* source)
    {
        // The source may be kept alive only by this pointer.
        CQvComQIPtr keep(std::move(*this));
        Query(source);
        return *this;
    }
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    CQvComQIPtr& operator=(const CQvComQIPtr<U>& source)
    {
        return *this = static_cast<U*>(source);
    }

    /** Takes over a reference the caller already holds. */
    void Attach(T* p)
    {
        Release();
        m_p = p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Release()
    {
        if (T* old = std::exchange(m_p, nullptr))
            old->Release();
    }
    /** The address to receive an out reference; the pointer is emptied first. */
    T** operator&()
    {
        Release();
        return &m_p;
    }

    T* operator->() const { return m_p; }
    operator T*() const { return m_p; }
    bool operator!() const { return m_p == nullptr; }

    /** Whether other is the same object: both null, or the same IUnknown. */
    bool IsEqualObject(IUnknown* other) const
    {
        if (!m_p && !other)
            return true;
        if (!m_p || !other)
            return false;
        CQvComQIPtr<IUnknown> a(static_cast<IUnknown*>(m_p));
        CQvComQIPtr<IUnknown> b(other);
        return static_cast<IUnknown*>(a) == static_cast<IUnknown*>(b);
    }

private:
    template <class U>
    void Query(U* source)
    {
        m_p = nullptr;
        if (!source)
            return;
        constexpr int iid = QvInterfaceId<T>::value;
        if constexpr (iid == 0) {
            QV_ASSERT_REPORT(u"FALSE");
        } else {
            void* out = nullptr;
            if (QvSucceeded(static_cast<IUnknown*>(source)->QueryInterface(iid, &out)))
                m_p = static_cast<T*>(out);
        }
    }

    T* m_p = nullptr;
};

// Two IUnknown pointers of one object compare by the IUnknown each answers.
template <>
inline CQvComQIPtr<IUnknown>::CQvComQIPtr(IUnknown* p)
{
    Query(p);
}
template <>
inline CQvComQIPtr<IUnknown>& CQvComQIPtr<IUnknown>::operator=(IUnknown* p)
{
    CQvComQIPtr keep(std::move(*this));
    Query(p);
    return *this;
}
