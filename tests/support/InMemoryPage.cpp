/*
 * Turns XHTML text, or a ready PageNode tree, into counted objects that answer the browser's IHTML
 * interfaces, so that code written for a browser's document can run against it in a test. A frame
 * joins a document, a window and a browser object; the document holds one reference to each of its
 * nodes, while nodes, document and browser point back with plain pointers that are cleared when
 * the page goes. An action such as a click first looks for a scripted fault, then is logged and
 * recorded as an event, and last runs the page's rules, which may change elements. An object that
 * outlives its page stays usable, but finds no document, events or faults any more.
 */
#include "support/InMemoryPage.h"

#include <expat.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "QVMacDocument.h"
#include "support/Peer.h"
#include "zot-utf.h"

namespace kvtest {

namespace {

// One count for the whole process, not for one page: while two pages are alive, the objects of
// both are in it. Atomic, so that objects made or released on different threads are still counted
// right.
std::atomic<int> g_nLive{0};

template <class I, class Self>
HRESULT Answer(Self* self, void** ppv)
{
    I* p = static_cast<I*>(self);
    p->AddRef();
    *ppv = p;
    return S_OK;
}

/** A counted object of the page; counts the live ones for leak checks. */
template <class T>
class MemObject : public CIUnknownSimpleImpl<T, IQvDispatchBase>
{
public:
    MemObject() { ++g_nLive; }
    ~MemObject() override { --g_nLive; }
};

std::string Narrow(const CStringW& text)
{
    // The std::string copies the text before the temporary that GetString points into is destroyed
    // at the end of the statement.
    return QvUnicodeToUtf8(text).GetString();
}

// Knows these four characters and no others: a no-break space (U+00A0) is text here, so Collapse
// keeps it and FlushText does not take a node made of it for blank.
bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Turns each run of white space into one space and drops it at both ends: "  a \n b " becomes "a
// b". A space is only noted when met, and written when a further character follows, so that
// trailing white space leaves nothing behind.
CStringW Collapse(const CStringW& text)
{
    CStringW out;
    bool space = false;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (IsSpace(text[i])) {
            // False while nothing has been written yet, which is what drops leading white space.
            space = !out.IsEmpty();
            continue;
        }
        if (space)
            out += u' ';
        space = false;
        out += text[i];
    }
    return out;
}

/** What a call scripted to give nothing leaves in its output. */
void Nothing(std::nullptr_t) {}
// The type of the output pointer picks the overload, so ApplyFault needs no knowledge of the call
// it ends. A null output is accepted and left alone.
void Nothing(CStringW* p)
{
    if (p)
        p->Empty();
}
void Nothing(bool* p)
{
    if (p)
        *p = false;
}
void Nothing(int64_t* p)
{
    if (p)
        *p = 0;
}
void Nothing(CComVariant* p)
{
    if (p)
        p->Clear();
}
// Takes interface outputs, and with I = void also the void** of QueryInterface, so that ApplyFault
// compiles for it. The old pointer is overwritten without a Release, as an output holds no
// reference on entry.
template <class I>
void Nothing(I** p)
{
    if (p)
        *p = nullptr;
}

// Carries out a scripted fault in place of the call. kFail leaves the output untouched, kNothing
// reports success with an empty output, and kThrow leaves the switch to reach the throw, whose
// text names the operation: "scripted failure of get_value".
template <class Out>
HRESULT ApplyFault(PageFault fault, const char* operation, Out out)
{
    switch (fault) {
    case PageFault::kFail:
        return E_FAIL;
    case PageFault::kNothing:
        Nothing(out);
        return S_OK;
    case PageFault::kThrow:
        break;
    }
    throw PageFaultError(std::string("scripted failure of ") + operation);
}

} // namespace

// The first statement of every scripted call: a failure the test scripted
// for this object and call ends it (FaultOf is the object's own lookup).
#define KV_FAULT(out)                                                                                              \
    do {                                                                                                           \
        if (const PageFault* fault_ = FaultOf(__func__))                                                           \
            return ApplyFault(*fault_, __func__, out);                                                             \
    } while (0)

class MemElement;

/** What a handler property answers where the page has a handler. */
class MemHandler : public MemObject<MemHandler>
{
public:
    // Answers for IUnknown alone: a caller can see that a handler is there, but gets no interface
    // through which to run it.
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return Answer<IUnknown>(this, ppv);
        return E_NOINTERFACE;
    }
};

// The key and source state of one event. Both event interfaces work on the same fields, so a key
// code set through one and a shift state set through the other reach FireEvent together.
class MemEventObj : public MemObject<MemEventObj>, public IHTMLEventObj, public IHTMLEventObj2
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        switch (iid) {
        case IID_IUnknown:
            return Answer<IUnknown>(this, ppv);
        case IID_IHTMLEventObj:
            return Answer<IHTMLEventObj>(this, ppv);
        case IID_IHTMLEventObj2:
            return Answer<IHTMLEventObj2>(this, ppv);
        default:
            return E_NOINTERFACE;
        }
    }
    HRESULT get_altKey(bool* alt) override { return Out(alt, m_bAlt); }
    HRESULT get_keyCode(int64_t* code) override
    {
        if (!code)
            return E_POINTER;
        *code = m_nKeyCode;
        return S_OK;
    }
    HRESULT put_keyCode(int64_t code) override
    {
        // Keeps the low 16 bits, the size of a UTF-16 unit: 65549 (0x1000D) is stored as 13.
        m_nKeyCode = uint16_t(code);
        return S_OK;
    }
    HRESULT get_shiftKey(bool* shift) override { return Out(shift, m_bShift); }
    HRESULT put_shiftKey(bool shift) override
    {
        m_bShift = shift;
        return S_OK;
    }
    // An event without a source is no error: the answer is S_OK with a null element.
    HRESULT get_srcElement(IHTMLElement** element) override
    {
        if (!element)
            return E_POINTER;
        *element = m_pSource;
        if (*element)
            (*element)->AddRef();
        return S_OK;
    }

    CQvComQIPtr<IHTMLElement> m_pSource;
    uint16_t m_nKeyCode = 0;
    bool m_bAlt = false;
    bool m_bShift = false;

private:
    static HRESULT Out(bool* p, bool v)
    {
        if (!p)
            return E_POINTER;
        *p = v;
        return S_OK;
    }
};

// The window of a frame. It holds its event and its browser by counted pointers, and so does the
// document with window and browser; the browser points back to the document with a plain pointer,
// so these references form no circle that would keep the objects alive.
class MemWindow : public MemObject<MemWindow>, public IHTMLWindow2, public IServiceProvider
{
public:
    // One event object is made for the life of the window. Each get_event hands out this same
    // object, so a key code put into it is seen by the next caller, unlike with createEventObject
    // of the document, which makes a new one per call.
    MemWindow() { m_pEvent = static_cast<IHTMLEventObj*>(new MemEventObj); }
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        switch (iid) {
        case IID_IUnknown:
            return Answer<IUnknown>(this, ppv);
        case IID_IHTMLWindow2:
            return Answer<IHTMLWindow2>(this, ppv);
        case IID_IServiceProvider:
            return Answer<IServiceProvider>(this, ppv);
        default:
            return E_NOINTERFACE;
        }
    }
    HRESULT get_event(IHTMLEventObj** event) override
    {
        if (!event)
            return E_POINTER;
        *event = m_pEvent;
        if (*event)
            (*event)->AddRef();
        return S_OK;
    }
    HRESULT get_opener(CComVariant*) override { return E_NOTIMPL; }
    HRESULT get_location(IHTMLLocation**) override { return E_NOTIMPL; }
    // Gives the browser whatever the caller is after, as no service name is passed. Without a
    // browser it fails instead of answering null.
    HRESULT QueryService(IUnknown** service) override
    {
        if (!service)
            return E_FAIL;
        *service = m_pBrowser;
        if (!*service)
            return E_FAIL;
        (*service)->AddRef();
        return S_OK;
    }

    CQvComQIPtr<IHTMLEventObj> m_pEvent;
    CQvComQIPtr<IWebBrowserApp> m_pBrowser;
};

// A fixed list of elements, copied when the collection is made: elements later added to or dropped
// from the page do not change its length or its indexes. It holds a reference to each item, so the
// items outlive the page if the collection does.
class MemCollection : public MemObject<MemCollection>, public IHTMLElementCollection
{
public:
    MemCollection(std::vector<MemElement*> items, MemDocument* doc);
    ~MemCollection() override;
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // A scripted refusal comes before the real answer. kFail and kNothing both end as
        // E_NOINTERFACE here, since success with a null pointer would break the QueryInterface
        // contract; kThrow alone goes through ApplyFault. The iid lets a test refuse a single
        // interface.
        if (const PageFault* fault = FaultOf("QueryInterface", iid))
            return *fault == PageFault::kThrow ? ApplyFault(*fault, "QueryInterface", ppv) : E_NOINTERFACE;
        if (iid == IID_IUnknown)
            return Answer<IUnknown>(this, ppv);
        if (iid == IID_IHTMLElementCollection)
            return Answer<IHTMLElementCollection>(this, ppv);
        return E_NOINTERFACE;
    }
    HRESULT get_length(int64_t* length) override
    {
        // The lookup uses the name of the C++ method, here "get_length", which is the operation
        // name a test gives to Fail. It comes before the null check, so a scripted fault also ends
        // a call that has no output pointer.
        KV_FAULT(length);
        if (!length)
            return E_POINTER;
        *length = int64_t(m_items.size());
        return S_OK;
    }
    HRESULT item(const CComVariant& index, const CComVariant& unused, IDispatch** element) override;
    HRESULT tags(const CComVariant& tag, IDispatch** collection) override;

private:
    // Calls other than QueryInterface leave iid at 0; a fault scripted for one particular
    // interface therefore does not match them.
    const PageFault* FaultOf(const char* operation, int iid = 0) const;
    std::vector<MemElement*> m_items; // one reference each
    CQvComQIPtr<IHTMLDocument2> m_pDocument; // keeps the page's document for the fault lookup
    MemDocument* m_pDoc = nullptr;
};

// Serves as inline style and as computed style; the element that makes it decides which of the two
// values go in. They are copies, so a style already handed out does not follow later changes of
// its element.
class MemStyle : public MemObject<MemStyle>, public IHTMLStyle, public IHTMLCurrentStyle
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return Answer<IUnknown>(this, ppv);
        return E_NOINTERFACE;
    }
    HRESULT get_display(CStringW* display) override
    {
        if (!display)
            return E_POINTER;
        *display = m_sDisplay;
        return S_OK;
    }
    HRESULT get_visibility(CStringW* visibility) override
    {
        if (!visibility)
            return E_POINTER;
        *visibility = m_sVisibility;
        return S_OK;
    }
    CStringW m_sDisplay;
    CStringW m_sVisibility;
};

class MemDocument;

/** One element or text node of a document. */
class MemElement : public MemObject<MemElement>,
                   public IHTMLElement,
                   public IHTMLElement2,
                   public IHTMLElement3,
                   public IHTMLElement4,
                   public IHTMLDOMNode,
                   public IHTMLDOMTextNode,
                   public IHTMLInputElement,
                   public IHTMLInputTextElement,
                   public IHTMLInputImage,
                   public IHTMLInputHiddenElement,
                   public IHTMLTextAreaElement,
                   public IHTMLSelectElement,
                   public IHTMLOptionElement,
                   public IHTMLFormElement,
                   public IHTMLAnchorElement,
                   public IHTMLImgElement,
                   public IHTMLButtonElement,
                   public IHTMLAreaElement,
                   public IHTMLLabelElement,
                   public IHTMLBodyElement,
                   public IHTMLFrameBase,
                   public IHTMLFrameSetElement2,
                   public IQvElementBox
{
public:
    // One object carries the interfaces of every kind of element, and a method that several of
    // them declare has a single override here for them all. What a caller can reach is decided in
    // QueryInterface, by tag, input type and box.
    HRESULT QueryInterface(const int& iid, void** ppv) override;

    // ---- IHTMLElement
    HRESULT get_tagName(CStringW* tag) override { return Give(__func__, tag, IsText() ? CStringW() : Upper(m_sTag)); }
    HRESULT get_sourceIndex(int64_t* index) override;
    HRESULT get_parentElement(IHTMLElement** parent) override
    {
        return GiveNode<IHTMLElement>(__func__, parent, m_pParent);
    }
    HRESULT get_style(IHTMLStyle** style) override;
    HRESULT get_document(IDispatch** document) override;
    HRESULT getAttribute(const CStringW& name, CComVariant* value) override;
    // Leaves out scripts, styles and children that are not displayed, and then collapses white
    // space. get_text below keeps hidden text, as an option's text counts even where it is not
    // shown.
    HRESULT get_innerText(CStringW* text) override { return Give(__func__, text, Collapse(TextContent(true))); }
    HRESULT get_title(CStringW* title) override { return Give(__func__, title, Attr(u"title")); }
    HRESULT get_id(CStringW* id) override { return Give(__func__, id, Attr(u"id")); }
    HRESULT get_onkeydown(CComVariant* h) override { return Handler(__func__, u"onkeydown", h); }
    HRESULT get_onkeypress(CComVariant* h) override { return Handler(__func__, u"onkeypress", h); }
    HRESULT get_onkeyup(CComVariant* h) override { return Handler(__func__, u"onkeyup", h); }
    HRESULT get_onclick(CComVariant* h) override { return Handler(__func__, u"onclick", h); }
    HRESULT get_onmousedown(CComVariant* h) override { return Handler(__func__, u"onmousedown", h); }
    HRESULT get_onmouseup(CComVariant* h) override { return Handler(__func__, u"onmouseup", h); }
    HRESULT click() override;
    // ---- IHTMLElement2, 3, 4
    HRESULT get_currentStyle(IHTMLCurrentStyle** style) override;
    HRESULT focus() override;
    HRESULT get_onfocus(CComVariant* h) override { return Handler(__func__, u"onfocus", h); }
    HRESULT get_onblur(CComVariant* h) override { return Handler(__func__, u"onblur", h); }
    HRESULT FireEvent(const CStringW& name, CComVariant* event, bool* cancelled) override;
    HRESULT getAttributeNode(const CStringW& name, CComVariant* value) override
    {
        // Two lookups happen on this path: one under "getAttributeNode" here, and one under
        // "getAttribute" in the call below. A fault scripted for either name ends the call.
        KV_FAULT(value);
        return getAttribute(name, value);
    }
    // ---- IHTMLDOMNode, IHTMLDOMTextNode
    HRESULT get_parentNode(IHTMLDOMNode** node) override { return GiveNode<IHTMLDOMNode>(__func__, node, m_pParent); }
    HRESULT get_nextSibling(IHTMLDOMNode** node) override
    {
        // Steps through the parent's list of children, which holds text nodes as well as elements.
        // In a page read from XHTML, white space between tags makes no node, so the next element
        // is usually the direct neighbour.
        return GiveNode<IHTMLDOMNode>(__func__, node, Sibling(+1));
    }
    HRESULT get_previousSibling(IHTMLDOMNode** node) override
    {
        return GiveNode<IHTMLDOMNode>(__func__, node, Sibling(-1));
    }
    HRESULT get_firstChild(IHTMLDOMNode** node) override
    {
        return GiveNode<IHTMLDOMNode>(__func__, node, m_children.empty() ? nullptr : m_children.front());
    }
    HRESULT get_lastChild(IHTMLDOMNode** node) override
    {
        return GiveNode<IHTMLDOMNode>(__func__, node, m_children.empty() ? nullptr : m_children.back());
    }
    HRESULT get_data(CStringW* text) override { return Give(__func__, text, m_sText); }
    // ---- controls
    HRESULT get_type(CStringW* type) override { return Give(__func__, type, InputType()); }
    HRESULT get_name(CStringW* name) override { return Give(__func__, name, Attr(u"name")); }
    HRESULT get_value(CStringW* value) override;
    HRESULT put_value(const CStringW& value) override;
    HRESULT get_defaultValue(CStringW* value) override;
    HRESULT get_checked(bool* checked) override { return Give(__func__, checked, m_bChecked); }
    HRESULT put_checked(bool checked) override;
    // Reads the attribute and not the state: after put_checked(false) on a box marked checked in
    // the page, get_checked gives false and this still gives true. get_defaultSelected differs
    // from get_selected in the same way.
    HRESULT get_defaultChecked(bool* checked) override { return Give(__func__, checked, HasAttr(u"checked")); }
    // The presence of the attribute counts, not its text: disabled="false" is disabled too.
    HRESULT get_disabled(bool* disabled) override { return Give(__func__, disabled, HasAttr(u"disabled")); }
    HRESULT get_readOnly(bool* readOnly) override { return Give(__func__, readOnly, HasAttr(u"readonly")); }
    HRESULT get_maxLength(int64_t* length) override
    {
        // A missing or empty attribute gives the largest signed 32-bit number, that is, no limit
        // in practice. put_value does not cut its text to this length.
        return Give(__func__, length, NumAttr(u"maxlength", 2147483647));
    }
    HRESULT get_size(int64_t* size) override { return Give(__func__, size, NumAttr(u"size", 20)); }
    HRESULT get_form(IHTMLFormElement** form) override { return GiveNode<IHTMLFormElement>(__func__, form, Form()); }
    HRESULT get_onchange(CComVariant* h) override { return Handler(__func__, u"onchange", h); }
    HRESULT get_placeholder(CStringW* text) override { return Give(__func__, text, Attr(u"placeholder")); }
    HRESULT get_alt(CStringW* alt) override { return Give(__func__, alt, Attr(u"alt")); }
    HRESULT get_src(CStringW* src) override { return Give(__func__, src, Attr(u"src")); }
    HRESULT get_multiple(bool* multiple) override { return Give(__func__, multiple, HasAttr(u"multiple")); }
    HRESULT get_length(int64_t* length) override;
    HRESULT item(const CComVariant& index, const CComVariant& unused, IDispatch** element) override;
    HRESULT get_selectedIndex(int64_t* index) override;
    HRESULT put_selectedIndex(int64_t index) override;
    HRESULT get_text(CStringW* text) override { return Give(__func__, text, Collapse(TextContent(false))); }
    HRESULT get_selected(bool* selected) override { return Give(__func__, selected, m_bSelected); }
    HRESULT put_selected(bool selected) override;
    HRESULT get_defaultSelected(bool* selected) override { return Give(__func__, selected, HasAttr(u"selected")); }
    HRESULT get_onsubmit(CComVariant* h) override { return Handler(__func__, u"onsubmit", h); }
    HRESULT submit() override;
    // The attribute as written in the page; a relative address is not joined with the URL of the
    // document.
    HRESULT get_href(CStringW* href) override { return Give(__func__, href, Attr(u"href")); }
    HRESULT get_width(int64_t* width) override
    {
        // A laid-out width goes before the attribute, which is only used for elements that came
        // without a box.
        return Give(__func__, width, m_bHasBox ? m_box.width : NumAttr(u"width", 0));
    }
    HRESULT get_htmlFor(CStringW* id) override { return Give(__func__, id, Attr(u"for")); }
    // ---- IQvElementBox
    HRESULT GetOffsetBox(IHTMLElement** reference, int64_t* left, int64_t* top, int64_t* width,
                         int64_t* height) override;

    // ---- the page's side
    bool IsText() const { return m_sTag == u"#text"; }
    CStringW Attr(const char16_t* name) const;
    bool HasAttr(const char16_t* name) const;
    void SetAttr(const CStringW& name, const CStringW& value);
    CStringW InputType() const;
    CStringW Label() const; // "#id", or the tag name
    MemElement* Form() const;
    std::vector<MemElement*> Options() const;
    std::vector<MemElement*> Controls() const;
    CStringW TextContent(bool skipScripts) const;
    CStringW ComputedDisplay() const;
    CStringW ComputedVisibility() const;
    InMemoryPage* Page() const;

    // Expected in lower case, since the code compares it with lower-case names. OnStart lowers the
    // tags it reads, whereas a PageNode's tag is taken over as it is.
    CStringW m_sTag;
    std::vector<std::pair<CStringW, CStringW>> m_attrs;
    CStringW m_sText;
    // The current value, which put_value and rules change. The value attribute in m_attrs stays as
    // it was and remains what get_defaultValue and getAttribute report.
    CStringW m_sValue;
    bool m_bChecked = false;
    bool m_bSelected = false;
    // Plain pointers, as are the children: the document's m_all holds the references. Counted
    // pointers in both directions would keep parent and child alive for ever. ClearNodes resets
    // them before any node is released.
    MemElement* m_pParent = nullptr;
    std::vector<MemElement*> m_children;
    MemDocument* m_pDoc = nullptr; // null once the page is gone
    // What only a laid-out page tells (PageNode).
    bool m_bHasBox = false;
    PageBox m_box;
    MemElement* m_pOffsetParent = nullptr;
    CStringW m_sDisplay;    // computed display; empty: derived
    CStringW m_sVisibility; // computed visibility; empty: derived
    int64_t m_nForm = -2;   // the form's source index; -1 none, -2 the enclosing form
    // Names with their "on", such as "onclick", for handlers that do not show as attributes.
    // Handler looks in both places.
    std::vector<CStringW> m_handlers;

private:
    static CStringW Upper(CStringW s)
    {
        s.MakeUpper();
        return s;
    }
    template <class I>
    static HRESULT OutNode(I** p, MemElement* e)
    {
        // "No such node" is an answer, not an error: the caller gets S_OK with a null pointer, as
        // for the parent of the root element.
        if (!p)
            return E_POINTER;
        *p = e ? static_cast<I*>(e) : nullptr;
        if (*p)
            (*p)->AddRef();
        return S_OK;
    }
    int64_t NumAttr(const char16_t* name, int64_t def) const
    {
        const CStringW v = Attr(name);
        if (v.IsEmpty())
            return def;
        // Reads the leading digits: "50%" gives 50, and text that does not begin with a number
        // gives 0 instead of the default.
        return std::atoll(Narrow(v).c_str());
    }
    /** Answers value in out, unless the test scripted this call to fail. */
    template <class T, class V>
    HRESULT Give(const char* operation, T* out, const V& value) const
    {
        // The fault goes first, so a kNothing fault replaces the real value with an empty one and
        // a kFail fault leaves the output as it was.
        if (const PageFault* fault = FaultOf(operation))
            return ApplyFault(*fault, operation, out);
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    template <class I>
    HRESULT GiveNode(const char* operation, I** out, MemElement* e) const
    {
        if (const PageFault* fault = FaultOf(operation))
            return ApplyFault(*fault, operation, out);
        return OutNode<I>(out, e);
    }
    HRESULT Handler(const char* operation, const char16_t* name, CComVariant* handler);
    const PageFault* FaultOf(const char* operation, int iid = 0) const;
    MemElement* Sibling(int step) const;
    void Log(const char* what) const;
    void Record(PageEvent::Kind kind, const CStringW& name = {}, const CStringW& value = {}, int64_t number = 0,
                int64_t keyCode = 0, bool shift = false) const;
    void React(const CStringW& event);
    void SetChecked(bool checked);
    void SetSelected(bool selected);
};

class MemDocument : public MemObject<MemDocument>,
                    public IHTMLDocument2,
                    public IHTMLDocument3,
                    public IHTMLDocument4,
                    public IServiceProvider
{
public:
    // Usually finds nothing left to do, because the page has detached the document already; a
    // second Detach works on empty lists and null pointers.
    ~MemDocument() override { Detach(); }
    HRESULT QueryInterface(const int& iid, void** ppv) override;
    HRESULT get_all(IHTMLElementCollection** all) override
    {
        KV_FAULT(all);
        // Elements only: text nodes are in m_all but not in m_elements, so an index into this
        // collection equals the element's source index.
        return OutCollection(all, m_elements);
    }
    HRESULT get_body(IHTMLElement** body) override;
    HRESULT get_forms(IHTMLElementCollection** forms) override;
    HRESULT get_frames(IHTMLFramesCollection2**) override { return E_NOTIMPL; }
    HRESULT get_parentWindow(IHTMLWindow2** window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_pWindow;
        if (*window)
            (*window)->AddRef();
        // Once the document is detached there is no window: the output is null and the call fails.
        return *window ? S_OK : E_FAIL;
    }
    HRESULT get_readyState(CStringW* state) override
    {
        if (!state)
            return E_INVALIDARG;
        *state = m_sReadyState;
        return S_OK;
    }
    HRESULT get_selection(IHTMLSelectionObject** selection) override
    {
        if (selection)
            *selection = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_scripts(IHTMLElementCollection** scripts) override
    {
        std::vector<MemElement*> list;
        for (MemElement* e : m_elements)
            if (e->m_sTag == u"script")
                list.push_back(e);
        return OutCollection(scripts, list);
    }
    HRESULT get_title(CStringW* title) override;
    HRESULT get_URL(CStringW* url) override
    {
        if (!url)
            return E_POINTER;
        *url = m_sUrl;
        return S_OK;
    }
    HRESULT get_referrer(CStringW* referrer) override
    {
        if (referrer)
            referrer->Empty();
        return E_NOTIMPL;
    }
    HRESULT createEventObject(CComVariant*, IHTMLEventObj** event) override
    {
        KV_FAULT(event);
        if (!event)
            return E_POINTER;
        *event = new MemEventObj;
        (*event)->AddRef();
        return S_OK;
    }
    HRESULT QueryService(IUnknown** service) override
    {
        if (!service || !m_pBrowser)
            return E_FAIL;
        *service = m_pBrowser;
        (*service)->AddRef();
        return S_OK;
    }

    HRESULT OutCollection(IHTMLElementCollection** out, const std::vector<MemElement*>& items)
    {
        // The items are copied into the new collection, so callers may pass a local list.
        if (!out)
            return E_POINTER;
        *out = new MemCollection(items, this);
        (*out)->AddRef();
        return S_OK;
    }
    /** Cuts every element loose from the page and drops the page's references. */
    void Detach()
    {
        // Nodes first, then window and browser. ClearNodes is separate because a frame built from
        // a PageNode tree empties its document but must keep its window and browser.
        ClearNodes();
        m_pWindow.Release();
        m_pBrowser.Release();
    }
    /** Cuts every node loose and drops the page's references to them. */
    void ClearNodes()
    {
        // Pointers are cut on all nodes before any node is released. A node that the code under
        // test still holds then finds null pointers instead of a parent, child or document that is
        // already destroyed.
        for (MemElement* e : m_all) {
            e->m_pDoc = nullptr;
            e->m_pParent = nullptr;
            e->m_pOffsetParent = nullptr;
            e->m_children.clear();
        }
        std::vector<MemElement*> all;
        // The lists are emptied before the releases, which may destroy nodes: whatever runs during
        // them sees a document without elements and not a half-released list.
        all.swap(m_all);
        m_elements.clear();
        for (MemElement* e : all)
            static_cast<IHTMLElement*>(e)->Release();
    }

    const PageFault* FaultOf(const char* operation, int iid = 0) const
    {
        // A document has no id or tag, so it is matched by its kind: faults scripted for
        // "document" or "*" apply. Without a page there are no faults.
        return m_pPage ? m_pPage->FaultFor({}, {}, u"document", operation, iid) : nullptr;
    }

    CStringW m_sUrl;
    CStringW m_sReadyState = u"complete";
    std::vector<MemElement*> m_all;      // every node, one reference each
    std::vector<MemElement*> m_elements; // the elements in document order
    CQvComQIPtr<IHTMLWindow2> m_pWindow;
    CQvComQIPtr<IWebBrowserApp> m_pBrowser;
    InMemoryPage* m_pPage = nullptr;
};

// The browser of one frame. Its document and page are plain pointers that the page clears in its
// destructor, so each method that needs one checks it first and fails once the page is gone.
class MemBrowser : public MemObject<MemBrowser>, public IWebBrowserApp, public IKelvanorJSHostFirefox,
                   public IDispEventSource
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Read anew on each call, so SetPageScript also takes effect on browsers that exist
        // already. A synchronous host answers both script interfaces, another host the first of
        // them, and kNone neither.
        const PageScriptHost host = m_pPage ? m_pPage->m_host : PageScriptHost::kNone;
        switch (iid) {
        case IID_IUnknown:
            return Answer<IUnknown>(this, ppv);
        case IID_IWebBrowserApp:
            return Answer<IWebBrowserApp>(this, ppv);
        case IID_IDispEventSource: // a frame set can attach to the page as to a tab
            return Answer<IDispEventSource>(this, ppv);
        case IID_IKelvanorJSHost:
            if (host != PageScriptHost::kNone)
                return Answer<IKelvanorJSHost>(this, ppv);
            break;
        case IID_IKelvanorJSHostFirefox:
            if (host == PageScriptHost::kSynchronous)
                return Answer<IKelvanorJSHostFirefox>(this, ppv);
            break;
        default:
            break;
        }
        return E_NOINTERFACE;
    }
    HRESULT get_Busy(bool* busy) override
    {
        if (!busy)
            return E_POINTER;
        *busy = false;
        return S_OK;
    }
    HRESULT get_Document(IDispatch** document) override
    {
        if (!document)
            return E_POINTER;
        if (!m_pDoc)
            return E_FAIL;
        *document = static_cast<IHTMLDocument2*>(m_pDoc);
        (*document)->AddRef();
        return S_OK;
    }
    HRESULT get_LocationURL(CStringW* url) override
    {
        if (!url)
            return E_POINTER;
        if (!m_pDoc)
            return E_FAIL;
        *url = m_pDoc->m_sUrl;
        return S_OK;
    }
    HRESULT put_StatusText(const CStringW&) override { return S_OK; }
    HRESULT Navigate(const CStringW& url, CComVariant*, CComVariant* target, CComVariant*, CComVariant*) override
    {
        // Nothing is loaded: the request goes to the page's log for the test to check, and the
        // document stays as it is. A target that is missing or not text leaves the entry ending in
        // a space.
        if (m_pPage)
            m_pPage->Log("navigate " + Narrow(url) + " " + (target && target->IsText() ? Narrow(target->Text()) : ""));
        return S_OK;
    }
    HRESULT CallJS(const CStringW& function, uint8_t, CComVariant* a1, CComVariant* a2, CComVariant* a3,
                   CComVariant* a4, CComVariant* a5, CComVariant* result) override
    {
        if (!m_pPage)
            return E_FAIL;
        return QvCallScriptObject(m_pPage->m_pScript, function, a1, a2, a3, a4, a5, result);
    }
    HRESULT SafeAsyncCall(void*, void*) override { return E_NOTIMPL; }
    HRESULT IsToolbarShown(bool*) override { return E_NOTIMPL; }
    HRESULT DispEventAdvise(IUnknown*) override { return S_OK; }
    HRESULT DispEventUnadvise(IUnknown*) override { return S_OK; }
    HRESULT IsActiveTab(bool* active) override
    {
        // Three states in one number: negative means that this browser cannot tell (E_NOTIMPL), 1
        // means active, and another number means not active.
        if (!m_pPage || m_pPage->m_nActiveTab < 0)
            return E_NOTIMPL;
        if (!active)
            return E_POINTER;
        *active = m_pPage->m_nActiveTab == 1;
        return S_OK;
    }

    MemDocument* m_pDoc = nullptr; // counted by the frame
    InMemoryPage* m_pPage = nullptr;
};

// ---- MemCollection ---------------------------------------------------------------------

MemCollection::MemCollection(std::vector<MemElement*> items, MemDocument* doc)
    : m_items(std::move(items)), m_pDocument(static_cast<IHTMLDocument2*>(doc)), m_pDoc(doc)
{
    // One reference per entry, given back in the destructor. An element listed twice is counted
    // twice.
    for (MemElement* e : m_items)
        static_cast<IHTMLElement*>(e)->AddRef();
}

MemCollection::~MemCollection()
{
    for (MemElement* e : m_items)
        static_cast<IHTMLElement*>(e)->Release();
}

const PageFault* MemCollection::FaultOf(const char* operation, int iid) const
{
    return m_pDoc && m_pDoc->m_pPage ? m_pDoc->m_pPage->FaultFor({}, {}, u"collection", operation, iid) : nullptr;
}

HRESULT MemCollection::item(const CComVariant& index, const CComVariant&, IDispatch** element)
{
    KV_FAULT(element);
    if (!element)
        return E_POINTER;
    *element = nullptr;
    // A number picks by position, a text picks the first item whose id or name equals it. A miss
    // is not an error: with 3 items, index 3 gives S_OK and a null element. An index that is
    // neither number nor text gives E_INVALIDARG.
    MemElement* found = nullptr;
    if (index.IsInt()) {
        if (index.Int() >= 0 && size_t(index.Int()) < m_items.size())
            found = m_items[size_t(index.Int())];
    } else if (index.IsText()) {
        for (MemElement* e : m_items)
            if (e->Attr(u"id") == index.Text() || e->Attr(u"name") == index.Text()) {
                found = e;
                break;
            }
    } else {
        return E_INVALIDARG;
    }
    if (found) {
        *element = static_cast<IHTMLElement*>(found);
        (*element)->AddRef();
    }
    return S_OK;
}

HRESULT MemCollection::tags(const CComVariant& tag, IDispatch** collection)
{
    KV_FAULT(collection);
    if (!collection)
        return E_POINTER;
    if (!tag.IsText())
        return E_INVALIDARG;
    // The tag is compared without regard to case, so "INPUT" finds elements stored as "input". The
    // result is a collection of its own with its own references, and an empty one when nothing
    // matches.
    std::vector<MemElement*> list;
    for (MemElement* e : m_items)
        if (!e->IsText() && e->m_sTag.CompareNoCase(tag.Text()) == 0)
            list.push_back(e);
    *collection = static_cast<IHTMLElementCollection*>(new MemCollection(std::move(list), m_pDoc));
    (*collection)->AddRef();
    return S_OK;
}

// ---- MemElement ------------------------------------------------------------------------

HRESULT MemElement::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (const PageFault* fault = FaultOf("QueryInterface", iid))
        return *fault == PageFault::kThrow ? ApplyFault(*fault, "QueryInterface", ppv) : E_NOINTERFACE;
    if (iid == IID_IUnknown)
        return Answer<IUnknown>(this, ppv);
    // Asked before the text check, as elements and text nodes are both nodes of the tree.
    if (iid == IID_IHTMLDOMNode)
        return Answer<IHTMLDOMNode>(this, ppv);
    // Also before the text check, because a text node of a laid-out page may have a box too. A
    // page read from XHTML has no boxes and so refuses this interface.
    if (iid == IID_IQvElementBox)
        return m_bHasBox ? Answer<IQvElementBox>(this, ppv) : E_NOINTERFACE;
    if (IsText())
        return iid == IID_IHTMLDOMTextNode ? Answer<IHTMLDOMTextNode>(this, ppv) : E_NOINTERFACE;
    const CStringW& t = m_sTag;
    const CStringW type = InputType();
    // The input types that offer the text interface. An input without a type counts, as InputType
    // gives "text" for it; one of type "date" is reached through IHTMLInputElement only. The type
    // is read on each call, so a kRetype rule changes the answers from then on.
    const bool textLike = t == u"input" && (type == u"text" || type == u"password" || type == u"email" ||
                                            type == u"search" || type == u"tel" || type == u"url" ||
                                            type == u"number");
    // The first four interfaces are open to every element; the others depend on the tag, so that
    // code probing by QueryInterface learns what kind of element it has.
    switch (iid) {
    case IID_IHTMLElement:
        return Answer<IHTMLElement>(this, ppv);
    case IID_IHTMLElement2:
        return Answer<IHTMLElement2>(this, ppv);
    case IID_IHTMLElement3:
        return Answer<IHTMLElement3>(this, ppv);
    case IID_IHTMLElement4:
        return Answer<IHTMLElement4>(this, ppv);
    case IID_IHTMLInputElement:
        return t == u"input" ? Answer<IHTMLInputElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLInputTextElement:
        return textLike ? Answer<IHTMLInputTextElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLInputHiddenElement:
        return t == u"input" && type == u"hidden" ? Answer<IHTMLInputHiddenElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLInputImage:
        return t == u"input" && type == u"image" ? Answer<IHTMLInputImage>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLTextAreaElement:
        return t == u"textarea" ? Answer<IHTMLTextAreaElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLSelectElement:
        return t == u"select" ? Answer<IHTMLSelectElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLOptionElement:
        return t == u"option" ? Answer<IHTMLOptionElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLFormElement:
        return t == u"form" ? Answer<IHTMLFormElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLAnchorElement:
        return t == u"a" ? Answer<IHTMLAnchorElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLImgElement:
        return t == u"img" ? Answer<IHTMLImgElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLButtonElement:
        return t == u"button" ? Answer<IHTMLButtonElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLAreaElement:
        return t == u"area" ? Answer<IHTMLAreaElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLLabelElement:
        return t == u"label" ? Answer<IHTMLLabelElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLBodyElement:
        return t == u"body" ? Answer<IHTMLBodyElement>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLFrameBase:
        return t == u"frame" || t == u"iframe" ? Answer<IHTMLFrameBase>(this, ppv) : E_NOINTERFACE;
    case IID_IHTMLFrameSetElement2:
        return t == u"frameset" ? Answer<IHTMLFrameSetElement2>(this, ppv) : E_NOINTERFACE;
    default:
        return E_NOINTERFACE;
    }
}

// A missing attribute and an empty one both give empty text; HasAttr tells them apart. Names are
// compared without regard to case.
CStringW MemElement::Attr(const char16_t* name) const
{
    for (const auto& [n, v] : m_attrs)
        if (n.CompareNoCase(name) == 0)
            return v;
    return CStringW();
}

bool MemElement::HasAttr(const char16_t* name) const
{
    for (const auto& a : m_attrs)
        if (a.first.CompareNoCase(name) == 0)
            return true;
    return false;
}

// Changes the attribute in place, or appends it when there is none of that name. Current state is
// left alone: a new value attribute would not reach m_sValue.
void MemElement::SetAttr(const CStringW& name, const CStringW& value)
{
    for (auto& [n, v] : m_attrs)
        if (n.CompareNoCase(name) == 0) {
            v = value;
            return;
        }
    m_attrs.emplace_back(name, value);
}

InMemoryPage* MemElement::Page() const
{
    return m_pDoc ? m_pDoc->m_pPage : nullptr;
}

const PageFault* MemElement::FaultOf(const char* operation, int iid) const
{
    const InMemoryPage* page = Page();
    return page ? page->FaultFor(Attr(u"id"), m_sTag, CStringW(), operation, iid) : nullptr;
}

HRESULT MemElement::Handler(const char* operation, const char16_t* name, CComVariant* handler)
{
    if (const PageFault* fault = FaultOf(operation))
        return ApplyFault(*fault, operation, handler);
    if (!handler)
        return E_POINTER;
    // No handler is answered by S_OK with an empty variant. A handler counts whether it is an
    // attribute or listed in m_handlers, and each call answers with a new object, so two answers
    // for one property are not the same object.
    handler->Clear();
    bool has = HasAttr(name);
    for (const CStringW& h : m_handlers)
        has = has || h.CompareNoCase(name) == 0;
    if (has)
        *handler = CComVariant(static_cast<IUnknown*>(new MemHandler));
    return S_OK;
}

void MemElement::Record(PageEvent::Kind kind, const CStringW& name, const CStringW& value, int64_t number,
                        int64_t keyCode, bool shift) const
{
    // The element's label is written down at the time of the event. Without a page the event is
    // dropped.
    if (InMemoryPage* page = Page())
        page->Record(PageEvent{kind, Narrow(Label()), name, value, number, keyCode, shift});
}

// Applies the page's rules for this element and event, in the order they were added, so of two
// rules that set the same thing the later one wins. Event names must be those the caller uses:
// click() reports "click", whereas FireEvent passes on its own name, such as "onclick".
void MemElement::React(const CStringW& event)
{
    InMemoryPage* page = Page();
    if (!page)
        return;
    const CStringW id = Attr(u"id");
    for (const InMemoryPage::Rule& rule : page->m_rules) {
        // "#user" means the element with the id "user"; other text is compared with the tag
        // without regard to case, so a rule for "input" holds for each input element.
        const bool here = rule.element.GetLength() > 1 && rule.element[0] == u'#'
                              ? rule.element.Mid(1) == id
                              : rule.element.CompareNoCase(m_sTag) == 0;
        if (!here || rule.event.CompareNoCase(event) != 0)
            continue;
        MemElement* target = this;
        // A change without a target applies to the element that got the event. With a target such
        // as "#pass", the first element with that id is changed; when there is none, this rule is
        // passed over and the next ones still run.
        if (rule.change.target.GetLength() > 1 && m_pDoc) {
            target = nullptr;
            for (MemElement* e : m_pDoc->m_elements)
                if (e->Attr(u"id") == rule.change.target.Mid(1)) {
                    target = e;
                    break;
                }
            if (!target)
                continue;
        }
        // The changes are written straight into the fields: they record no event and start no
        // further rules. kDisplay and kVisibility set the computed value, which goes before the
        // style attribute.
        switch (rule.change.kind) {
        case PageChange::kRename:
            target->SetAttr(u"name", rule.change.value);
            break;
        case PageChange::kRetype:
            target->SetAttr(u"type", rule.change.value);
            break;
        case PageChange::kDisplay:
            target->m_sDisplay = rule.change.value;
            break;
        case PageChange::kVisibility:
            target->m_sVisibility = rule.change.value;
            break;
        case PageChange::kFrameGone:
            // Concerns the whole page and not the target: ProcessMessages gives false from here
            // on.
            page->m_bFrameGone = true;
            break;
        case PageChange::kValue:
            target->m_sValue = rule.change.value;
            break;
        }
    }
}

HRESULT MemElement::GetOffsetBox(IHTMLElement** reference, int64_t* left, int64_t* top, int64_t* width,
                                 int64_t* height)
{
    // A kNothing fault empties the reference and leaves the four numbers as the caller had them.
    KV_FAULT(reference);
    // All five outputs are checked before the first is written, so a refused call changes none of
    // them.
    if (!reference || !left || !top || !width || !height)
        return E_POINTER;
    if (!m_bHasBox)
        return E_FAIL;
    // A text node's box is measured from its parent element.
    MemElement* ref = IsText() ? m_pParent : m_pOffsetParent;
    *reference = ref ? static_cast<IHTMLElement*>(ref) : nullptr;
    if (*reference)
        (*reference)->AddRef();
    *left = m_box.left;
    *top = m_box.top;
    *width = m_box.width;
    *height = m_box.height;
    return S_OK;
}

// The defaults follow HTML: a button without a type is "submit", an input without one is "text".
// Other tags have no type, and their empty text matches none of the comparisons made with it.
CStringW MemElement::InputType() const
{
    if (m_sTag == u"button")
        return HasAttr(u"type") ? Attr(u"type") : CStringW(u"submit");
    if (m_sTag != u"input")
        return CStringW();
    CStringW type = Attr(u"type");
    type.MakeLower();
    return type.IsEmpty() ? CStringW(u"text") : type;
}

// The name of an element in log and events: "#user" for an input with that id, "input" for one
// without.
CStringW MemElement::Label() const
{
    const CStringW id = Attr(u"id");
    return id.IsEmpty() ? m_sTag : u"#" + id;
}

void MemElement::Log(const char* what) const
{
    if (m_pDoc && m_pDoc->m_pPage)
        m_pDoc->m_pPage->Log(std::string(what) + " " + Narrow(Label()));
}

// The source index counts elements only, so it is looked up in m_elements and not in m_all. An
// index of -1, or one past the end, means that no form owns the control.
MemElement* MemElement::Form() const
{
    // A laid-out page says which form owns a control (the form attribute
    // may name one it does not lie in).
    if (m_nForm != -2)
        return m_pDoc && m_nForm >= 0 && size_t(m_nForm) < m_pDoc->m_elements.size()
                   ? m_pDoc->m_elements[size_t(m_nForm)]
                   : nullptr;
    // Without a stated owner, as in a page read from XHTML, the nearest enclosing form is taken.
    for (MemElement* p = m_pParent; p; p = p->m_pParent)
        if (p->m_sTag == u"form")
            return p;
    return nullptr;
}

// Finds options at any depth below the element, so those inside an optgroup count too, in document
// order. Indexes of the select refer to this list.
std::vector<MemElement*> MemElement::Options() const
{
    std::vector<MemElement*> out;
    if (!m_pDoc)
        return out;
    for (MemElement* e : m_pDoc->m_elements)
        if (e->m_sTag == u"option")
            for (MemElement* p = e->m_pParent; p; p = p->m_pParent)
                if (p == this) {
                    out.push_back(e);
                    break;
                }
    return out;
}

// Membership is decided by Form() and not by nesting, so a control that lies outside the form but
// is owned by it is included. Comes out in document order.
std::vector<MemElement*> MemElement::Controls() const
{
    std::vector<MemElement*> out;
    if (!m_pDoc)
        return out;
    // The form's listed elements, as browsers give them: image inputs are
    // left out.
    for (MemElement* e : m_pDoc->m_elements) {
        const CStringW& t = e->m_sTag;
        const bool listed = (t == u"input" && e->InputType() != u"image") || t == u"select" || t == u"textarea" ||
                            t == u"button" || t == u"fieldset" || t == u"object" || t == u"output";
        if (listed && e->Form() == this)
            out.push_back(e);
    }
    return out;
}

// Joins the text of the subtree, with a space after each child element: <p>a<b>b</b>c</p> gives
// "ab c". Doubled spaces are left for Collapse in the callers.
CStringW MemElement::TextContent(bool skipScripts) const
{
    if (IsText())
        return m_sText;
    if (skipScripts && (m_sTag == u"script" || m_sTag == u"style"))
        return CStringW();
    CStringW out;
    for (const MemElement* c : m_children) {
        // The display check is made on children, not on the element asked: the innerText of a
        // hidden div itself still gives its text, but the same div adds nothing to its parent's.
        if (skipScripts && !c->IsText() && c->ComputedDisplay() == u"none")
            continue;
        out += c->TextContent(skipScripts);
        if (!c->IsText())
            out += u" ";
    }
    return out;
}

namespace {
// Picks one property out of a style attribute. For "color: red; display : none" and display, the
// first part has another name, and the second gives "none" once both sides are trimmed. The first
// match wins, and a property that is not there gives empty text.
CStringW StyleValue(const CStringW& style, const char16_t* property)
{
    const std::string s = Narrow(style), p = Narrow(property);
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(';', start);
        if (end == std::string::npos)
            end = s.size();
        const std::string decl = s.substr(start, end - start);
        const size_t colon = decl.find(':');
        if (colon != std::string::npos) {
            std::string name = decl.substr(0, colon), value = decl.substr(colon + 1);
            // Works for blank text too: the first erase empties it, and then find_last_not_of
            // gives npos, which plus 1 is 0, a valid position to erase from.
            auto trim = [](std::string& x) {
                x.erase(0, x.find_first_not_of(" \t"));
                x.erase(x.find_last_not_of(" \t") + 1);
            };
            trim(name);
            trim(value);
            if (name == p)
                return QvUtf8ToUnicode(value.c_str());
        }
        // After the last part, end is the size of the text, so start passes it and the loop ends.
        start = end + 1;
    }
    return CStringW();
}
} // namespace

// The first source that has a value decides: the page's own or a rule's, then the style attribute,
// then a short table of tag defaults. It speaks for this element alone: inside a div with display
// none, a span still answers "inline", so callers must look at the ancestors themselves.
CStringW MemElement::ComputedDisplay() const
{
    if (!m_sDisplay.IsEmpty())
        return m_sDisplay;
    const CStringW inlineDisplay = StyleValue(Attr(u"style"), u"display");
    if (!inlineDisplay.IsEmpty())
        return inlineDisplay;
    const CStringW& t = m_sTag;
    // Comes after the style attribute, so an inline display goes before the hidden attribute.
    if (HasAttr(u"hidden") || (t == u"input" && InputType() == u"hidden") || t == u"head" || t == u"script" ||
        t == u"style" || t == u"title")
        return u"none";
    for (const char16_t* block : {u"html", u"body", u"div", u"form", u"p", u"table", u"ul", u"li", u"fieldset"})
        if (t == block)
            return u"block";
    return u"inline";
}

CStringW MemElement::ComputedVisibility() const
{
    if (!m_sVisibility.IsEmpty())
        return m_sVisibility;
    const CStringW v = StyleValue(Attr(u"style"), u"visibility");
    if (!v.IsEmpty())
        return v;
    // Visibility is inherited, unlike display: an element without a value of its own asks its
    // parent, up to the root, which is visible. A child that says visible stays so inside a hidden
    // parent.
    return m_pParent ? m_pParent->ComputedVisibility() : CStringW(u"visible");
}

MemElement* MemElement::Sibling(int step) const
{
    if (!m_pParent)
        return nullptr;
    const auto& kids = m_pParent->m_children;
    for (size_t i = 0; i < kids.size(); ++i)
        if (kids[i] == this) {
            // Signed on purpose: for the first child with step -1 this is -1, which the test below
            // catches, where an unsigned index would wrap round to a huge one.
            const long long j = (long long)i + step;
            return j >= 0 && size_t(j) < kids.size() ? kids[size_t(j)] : nullptr;
        }
    return nullptr;
}

HRESULT MemElement::get_sourceIndex(int64_t* index)
{
    KV_FAULT(index);
    if (!index)
        return E_POINTER;
    *index = -1;
    // The position among the document's elements. Text nodes are not in that list and keep -1, as
    // does an element whose page is gone.
    if (m_pDoc)
        for (size_t i = 0; i < m_pDoc->m_elements.size(); ++i)
            if (m_pDoc->m_elements[i] == this)
                *index = int64_t(i);
    return S_OK;
}

HRESULT MemElement::get_style(IHTMLStyle** style)
{
    KV_FAULT(style);
    if (!style)
        return E_POINTER;
    auto* s = new MemStyle;
    // Only what the style attribute says. For an element hidden by its hidden attribute the
    // display is empty here, while get_currentStyle gives "none".
    s->m_sDisplay = StyleValue(Attr(u"style"), u"display");
    s->m_sVisibility = StyleValue(Attr(u"style"), u"visibility");
    *style = s;
    s->AddRef();
    return S_OK;
}

HRESULT MemElement::get_currentStyle(IHTMLCurrentStyle** style)
{
    KV_FAULT(style);
    if (!style)
        return E_POINTER;
    auto* s = new MemStyle;
    s->m_sDisplay = ComputedDisplay();
    s->m_sVisibility = ComputedVisibility();
    *style = s;
    s->AddRef();
    return S_OK;
}

HRESULT MemElement::get_document(IDispatch** document)
{
    KV_FAULT(document);
    if (!document)
        return E_POINTER;
    if (!m_pDoc)
        return E_FAIL;
    *document = static_cast<IHTMLDocument2*>(m_pDoc);
    (*document)->AddRef();
    return S_OK;
}

HRESULT MemElement::getAttribute(const CStringW& name, CComVariant* value)
{
    KV_FAULT(value);
    if (!value)
        return E_POINTER;
    // Cleared first, so a missing attribute is S_OK with an empty variant, which differs from an
    // attribute with empty text. The attribute is what the page was written with, not the current
    // state: after put_value, "value" still gives the old text.
    value->Clear();
    for (const auto& [n, v] : m_attrs)
        if (n.CompareNoCase(name) == 0) {
            *value = CComVariant(v);
            break;
        }
    return S_OK;
}

HRESULT MemElement::click()
{
    // There is no output to empty, so a kNothing fault is a click that reports success and does
    // nothing: no log entry, no event, no change.
    KV_FAULT(nullptr);
    Log("click");
    Record(PageEvent::kClick);
    const CStringW type = InputType();
    // A click turns a checkbox over, but a radio button only ever on. This happens before the
    // rules run and records no kChecked event, which put_checked does. Clicking a submit button
    // submits nothing by itself.
    if (m_sTag == u"input" && (type == u"checkbox" || type == u"radio"))
        SetChecked(type == u"radio" ? true : !m_bChecked);
    React(u"click");
    return S_OK;
}

HRESULT MemElement::focus()
{
    KV_FAULT(nullptr);
    Log("focus");
    Record(PageEvent::kFocus);
    React(u"focus");
    return S_OK;
}

// Reports an event to the page without running a handler. Key code and shift come from the event
// object when there is one, otherwise they are 0 and false.
HRESULT MemElement::FireEvent(const CStringW& name, CComVariant* event, bool* cancelled)
{
    KV_FAULT(cancelled);
    Log(("fire " + Narrow(name)).c_str());
    int64_t keyCode = 0;
    bool shift = false;
    if (event && event->IsObject()) {
        if (CQvComQIPtr<IHTMLEventObj> e(event->Object()); e)
            e->get_keyCode(&keyCode);
        if (CQvComQIPtr<IHTMLEventObj2> e(event->Object()); e)
            e->get_shiftKey(&shift);
    }
    Record(PageEvent::kEvent, name, {}, 0, keyCode, shift);
    // Enter (13) is noted on key down alone, so a key down, press and up with the same code give
    // one kEnter.
    if (keyCode == 13 && name.CompareNoCase(u"onkeydown") == 0)
        Record(PageEvent::kEnter);
    // Nothing here can cancel an event, so the caller is told to go on.
    if (cancelled)
        *cancelled = false;
    React(name);
    return S_OK;
}

HRESULT MemElement::get_value(CStringW* value)
{
    KV_FAULT(value);
    if (!value)
        return E_POINTER;
    // As in HTML, an option without a value attribute has its text as value: " Two  words " gives
    // "Two words". A value attribute that is there but empty gives empty text.
    if (m_sTag == u"option") {
        *value = HasAttr(u"value") ? Attr(u"value") : Collapse(TextContent(false));
        return S_OK;
    }
    *value = m_sValue;
    return S_OK;
}

HRESULT MemElement::put_value(const CStringW& value)
{
    KV_FAULT(nullptr);
    // Other elements refuse, and no event is recorded for them; a select is set through its index
    // or its options. Setting a value runs no rules: a script that reacts to a change needs its
    // event fired as well.
    if (m_sTag == u"input" || m_sTag == u"textarea") {
        m_sValue = value;
        Record(PageEvent::kValue, {}, value);
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT MemElement::get_defaultValue(CStringW* value)
{
    KV_FAULT(value);
    if (!value)
        return E_POINTER;
    *value = m_sTag == u"textarea" ? TextContent(false) : Attr(u"value");
    return S_OK;
}

HRESULT MemElement::put_checked(bool checked)
{
    KV_FAULT(nullptr);
    SetChecked(checked);
    Record(PageEvent::kChecked, {}, {}, checked ? 1 : 0);
    return S_OK;
}

void MemElement::SetChecked(bool checked)
{
    // Unchecking touches this button alone, so a radio group can end up with none checked. The
    // group is worked out on each call from type, name and form, so a rule that renames a button
    // moves it to another group.
    m_bChecked = checked;
    // Checking a radio button clears the others of its group in its form.
    if (checked && InputType() == u"radio" && m_pDoc)
        for (MemElement* e : m_pDoc->m_elements)
            if (e != this && e->InputType() == u"radio" && e->Attr(u"name") == Attr(u"name") && e->Form() == Form())
                e->m_bChecked = false;
}

HRESULT MemElement::get_length(int64_t* length)
{
    KV_FAULT(length);
    if (!length)
        return E_POINTER;
    *length = int64_t(m_sTag == u"select" ? Options().size() : Controls().size());
    return S_OK;
}

HRESULT MemElement::item(const CComVariant& index, const CComVariant&, IDispatch** element)
{
    KV_FAULT(element);
    if (!element)
        return E_POINTER;
    *element = nullptr;
    if (!index.IsInt())
        return E_INVALIDARG;
    // The same lists as in get_length, so indexes from 0 to length - 1 find an element. An index
    // outside gives S_OK with null; unlike in a collection, a text index is refused.
    const std::vector<MemElement*> list = m_sTag == u"select" ? Options() : Controls();
    if (index.Int() >= 0 && size_t(index.Int()) < list.size()) {
        *element = static_cast<IHTMLElement*>(list[size_t(index.Int())]);
        (*element)->AddRef();
    }
    return S_OK;
}

HRESULT MemElement::get_selectedIndex(int64_t* index)
{
    KV_FAULT(index);
    if (!index)
        return E_POINTER;
    *index = -1;
    // In a select with several chosen options, the first of them in document order is reported.
    const std::vector<MemElement*> options = Options();
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i]->m_bSelected) {
            *index = int64_t(i);
            break;
        }
    return S_OK;
}

HRESULT MemElement::put_selectedIndex(int64_t index)
{
    KV_FAULT(nullptr);
    // The index is compared with each option, so one outside the list, such as -1, clears the
    // whole selection. The event keeps the number as it was given.
    const std::vector<MemElement*> options = Options();
    for (size_t i = 0; i < options.size(); ++i)
        options[i]->m_bSelected = int64_t(i) == index;
    Record(PageEvent::kSelectedIndex, {}, {}, index);
    return S_OK;
}

HRESULT MemElement::put_selected(bool selected)
{
    KV_FAULT(nullptr);
    SetSelected(selected);
    Record(PageEvent::kSelected, {}, {}, selected ? 1 : 0);
    return S_OK;
}

void MemElement::SetSelected(bool selected)
{
    // Climbs to the select, past an optgroup if there is one. In a single select all options are
    // cleared first and this one is set last, as the loop clears it too. Deselecting the chosen
    // option leaves none, and the select's index is then -1.
    MemElement* select = m_pParent;
    while (select && select->m_sTag != u"select")
        select = select->m_pParent;
    if (selected && select && !select->HasAttr(u"multiple"))
        for (MemElement* o : select->Options())
            o->m_bSelected = false;
    m_bSelected = selected;
}

HRESULT MemElement::submit()
{
    // A submission is only noted: no request is made, and neither an onsubmit handler nor a rule
    // runs.
    KV_FAULT(nullptr);
    Log("submit");
    Record(PageEvent::kSubmit);
    return S_OK;
}

// ---- MemDocument ---------------------------------------------------------------------

HRESULT MemDocument::QueryInterface(const int& iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // As with elements, a scripted refusal turns into E_NOINTERFACE unless it is meant to throw.
    if (const PageFault* fault = FaultOf("QueryInterface", iid))
        return *fault == PageFault::kThrow ? ApplyFault(*fault, "QueryInterface", ppv) : E_NOINTERFACE;
    switch (iid) {
    case IID_IUnknown:
        return Answer<IUnknown>(this, ppv);
    case IID_IHTMLDocument2:
        return Answer<IHTMLDocument2>(this, ppv);
    case IID_IHTMLDocument3:
        return Answer<IHTMLDocument3>(this, ppv);
    case IID_IHTMLDocument4:
        return Answer<IHTMLDocument4>(this, ppv);
    case IID_IServiceProvider:
        return Answer<IServiceProvider>(this, ppv);
    // The document passes these on to its browser object, so a caller that holds only the document
    // reaches the script host too, under the same conditions that the browser sets. After Detach
    // there is no browser, and they are refused.
    case IID_IWebBrowserApp:
    case IID_IKelvanorJSHost:
    case IID_IKelvanorJSHostFirefox:
        return m_pBrowser ? static_cast<IUnknown*>(static_cast<IWebBrowserApp*>(m_pBrowser))->QueryInterface(iid, ppv)
                          : E_NOINTERFACE;
    default:
        return E_NOINTERFACE;
    }
}

HRESULT MemDocument::get_body(IHTMLElement** body)
{
    KV_FAULT(body);
    if (!body)
        return E_POINTER;
    *body = nullptr;
    // A document without a body, such as a frame set, fails here with a null output.
    for (MemElement* e : m_elements)
        if (e->m_sTag == u"body") {
            *body = e;
            e->AddRef();
            return S_OK;
        }
    return E_FAIL;
}

HRESULT MemDocument::get_forms(IHTMLElementCollection** forms)
{
    KV_FAULT(forms);
    std::vector<MemElement*> list;
    for (MemElement* e : m_elements)
        if (e->m_sTag == u"form")
            list.push_back(e);
    return OutCollection(forms, list);
}

HRESULT MemDocument::get_title(CStringW* title)
{
    if (!title)
        return E_POINTER;
    // A document without a title element gives empty text and S_OK; of several, the first counts.
    title->Empty();
    for (MemElement* e : m_elements)
        if (e->m_sTag == u"title") {
            *title = Collapse(e->TextContent(false));
            break;
        }
    return S_OK;
}

// ---- reading XHTML -------------------------------------------------------------------

namespace {

// What building a tree needs between two steps: the chain of open elements, innermost last, and
// text not yet made into a node. The document owns the nodes as soon as they are made, so giving
// up halfway loses none.
struct ParseState
{
    MemDocument* doc;
    std::vector<MemElement*> open;
    CStringW pendingText;
};

// Gives null when no element is open, as a text node needs a parent. The node goes into m_all
// only, so it takes no source index.
MemElement* AddText(ParseState& st, const CStringW& text)
{
    if (st.open.empty())
        return nullptr;
    auto* node = new MemElement;
    node->AddRef();
    node->m_sTag = u"#text";
    node->m_sText = text;
    node->m_pDoc = st.doc;
    node->m_pParent = st.open.back();
    st.open.back()->m_children.push_back(node);
    st.doc->m_all.push_back(node);
    return node;
}

// Expat may deliver one run of text in several calls, for instance around an entity such as &amp;,
// so OnText gathers it and a node is made at the next tag. Text of white space alone is dropped;
// other text keeps its white space as it was.
void FlushText(ParseState& st)
{
    CStringW text = st.pendingText;
    st.pendingText.Empty();
    bool blank = true;
    for (int i = 0; i < text.GetLength(); ++i)
        blank = blank && IsSpace(text[i]);
    if (!blank)
        AddText(st, text);
}

/** Opens an element (tag lower case) in the innermost open one. */
MemElement* StartElement(ParseState& st, const CStringW& tag, std::vector<std::pair<CStringW, CStringW>> attrs)
{
    auto* e = new MemElement;
    // This reference is the one that m_all stands for and that ClearNodes gives back. The entries
    // in m_elements and in the parent's list of children are not counted.
    static_cast<IHTMLElement*>(e)->AddRef();
    e->m_sTag = tag;
    e->m_attrs = std::move(attrs);
    e->m_pDoc = st.doc;
    e->m_pParent = st.open.empty() ? nullptr : st.open.back();
    if (e->m_pParent)
        e->m_pParent->m_children.push_back(e);
    st.doc->m_all.push_back(e);
    st.doc->m_elements.push_back(e);
    // The state a browser starts from.
    e->m_sValue = e->Attr(u"value");
    e->m_bChecked = e->HasAttr(u"checked");
    e->m_bSelected = e->HasAttr(u"selected");
    // Stays open until EndElement takes it off, so each call needs its EndElement after the
    // children were added.
    st.open.push_back(e);
    return e;
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs)
{
    auto& st = *static_cast<ParseState*>(data);
    // Text before this tag belongs to the element still open, and must become its child before the
    // new element does.
    FlushText(st);
    CStringW tag = QvUtf8ToUnicode(name);
    tag.MakeLower();
    std::vector<std::pair<CStringW, CStringW>> list;
    // Expat passes names and values in turn, ended by a null: i is the name and i + 1 its value.
    for (int i = 0; attrs[i]; i += 2) {
        CStringW n = QvUtf8ToUnicode(attrs[i]);
        n.MakeLower();
        list.emplace_back(n, QvUtf8ToUnicode(attrs[i + 1]));
    }
    StartElement(st, tag, std::move(list));
}

// Sets the state that depends on content, which is why it cannot be done in StartElement: a
// textarea's value is its text, and a select needs its options to be there.
void EndElement(ParseState& st)
{
    MemElement* e = st.open.back();
    st.open.pop_back();
    if (e->m_sTag == u"textarea")
        e->m_sValue = e->TextContent(false);
    if (e->m_sTag == u"select" && !e->HasAttr(u"multiple")) {
        // A single select shows its first option when none is marked.
        const std::vector<MemElement*> options = e->Options();
        bool any = false;
        for (MemElement* o : options)
            any = any || o->m_bSelected;
        if (!any && !options.empty())
            options.front()->m_bSelected = true;
    }
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    auto& st = *static_cast<ParseState*>(data);
    // Must come before EndElement: the text belongs to the element now closing, and a textarea
    // takes its value from it there.
    FlushText(st);
    EndElement(st);
}

/** Adds node and what it holds; a laid-out page's state goes over the
 *  attributes' defaults once the element is complete. */
void AddNode(ParseState& st, const PageNode& node)
{
    MemElement* e = node.tag == u"#text" ? AddText(st, node.text) : StartElement(st, node.tag, node.attrs);
    // Happens only for a text node at the root of the tree, which has no parent to go to.
    if (!e)
        return;
    e->m_bHasBox = node.hasBox;
    e->m_box = node.box;
    e->m_sDisplay = node.display;
    e->m_sVisibility = node.visibility;
    e->m_nForm = node.form;
    e->m_handlers = node.handlers;
    if (e->IsText())
        return;
    for (const PageNode& child : node.children)
        AddNode(st, child);
    EndElement(st);
    // Comes after EndElement, which sets a textarea's value and would undo this one. An option is
    // complete, with its own selected state, before its select closes, so the select sees it when
    // it looks for a chosen option. Negative numbers mean "not told" and keep the attribute's
    // state.
    if (node.hasValue)
        e->m_sValue = node.value;
    if (node.checked >= 0)
        e->m_bChecked = node.checked != 0;
    if (node.selected >= 0)
        e->m_bSelected = node.selected != 0;
}

void XMLCALL OnText(void* data, const XML_Char* text, int len)
{
    auto& st = *static_cast<ParseState*>(data);
    // Expat's text has a length and no terminating null, so it is copied into a string before the
    // conversion.
    st.pendingText += QvUtf8ToUnicode(std::string(text, size_t(len)).c_str());
}

} // namespace

// ---- InMemoryPage --------------------------------------------------------------------

struct InMemoryPage::Frame
{
    // Each object is held twice: by a counted interface pointer that keeps it alive, and by a
    // plain pointer of its real type that gives this code its fields. The plain one is valid as
    // long as the counted one is.
    CQvComQIPtr<IWebBrowserApp> browser;
    MemBrowser* browserObject = nullptr;
    CQvComQIPtr<IHTMLDocument2> document;
    MemDocument* documentObject = nullptr;
};

InMemoryPage::InMemoryPage() = default;

InMemoryPage::~InMemoryPage()
{
    // Code under test may still hold browsers, documents or elements. Their way back to the page
    // and its documents is cut here, so that later calls on them fail or answer empty instead of
    // using a destroyed page.
    for (auto& f : m_frames) {
        f->browserObject->m_pPage = nullptr;
        f->browserObject->m_pDoc = nullptr;
        f->documentObject->m_pPage = nullptr;
        f->documentObject->Detach();
    }
}

// Returns the new frame's index, or -1 for text that is not well-formed, in which case no frame is
// added and earlier indexes stay as they are.
int InMemoryPage::AddFrame(const CStringW& url, const std::string& xhtml, std::string* error)
{
    auto frame = std::make_unique<Frame>();
    auto* doc = new MemDocument;
    frame->document = static_cast<IHTMLDocument2*>(doc);
    frame->documentObject = doc;
    doc->m_sUrl = url;
    doc->m_pPage = this;

    ParseState st{doc, {}, {}};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &st);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    // The 1 says that this is the whole document, so an element left open is reported as an error.
    const bool ok = XML_Parse(parser, xhtml.data(), int(xhtml.size()), 1) == XML_STATUS_OK;
    // Read before the parser is freed, which holds the line number and the error code.
    if (!ok && error) {
        std::ostringstream why;
        why << "line " << XML_GetCurrentLineNumber(parser) << ": " << XML_ErrorString(XML_GetErrorCode(parser));
        *error = why.str();
    }
    XML_ParserFree(parser);
    if (!ok) {
        // Drops the nodes made before the error; the document itself goes with the local frame.
        doc->Detach();
        return -1;
    }

    auto* browser = new MemBrowser;
    frame->browser = static_cast<IWebBrowserApp*>(browser);
    frame->browserObject = browser;
    browser->m_pPage = this;
    // Not counted, because the document holds the browser: a counted pointer here would close a
    // circle.
    browser->m_pDoc = doc;
    auto* window = new MemWindow;
    window->m_pBrowser = static_cast<IWebBrowserApp*>(browser);
    doc->m_pWindow = static_cast<IHTMLWindow2*>(window);
    doc->m_pBrowser = static_cast<IWebBrowserApp*>(browser);
    m_frames.push_back(std::move(frame));
    return int(m_frames.size()) - 1;
}

int InMemoryPage::AddFrame(const CStringW& url, const PageNode& root)
{
    // An empty page in the usual frame, then the tree.
    const int frame = AddFrame(url, std::string("<html/>"));
    MemDocument* doc = m_frames.back()->documentObject;
    // Removes the html element of the placeholder text but, unlike Detach, keeps the window and
    // browser that the first call connected.
    doc->ClearNodes();
    ParseState st{doc, {}, {}};
    AddNode(st, root);
    // Offset parents are named by source index (a snapshot) or by id (a builder).
    for (MemElement* e : doc->m_all) {
        // Runs once the tree is complete, since an offset parent may be any element of it. A valid
        // index goes before an id; a node without a box needs neither.
        if (!e->m_bHasBox)
            continue;
        if (e->m_box.offsetParent >= 0 && size_t(e->m_box.offsetParent) < doc->m_elements.size())
            e->m_pOffsetParent = doc->m_elements[size_t(e->m_box.offsetParent)];
        else if (!e->m_box.offsetParentId.IsEmpty())
            for (MemElement* p : doc->m_elements)
                if (p->Attr(u"id") == e->m_box.offsetParentId)
                    e->m_pOffsetParent = p;
    }
    return frame;
}

int InMemoryPage::AddFrameFromFile(const CStringW& url, const std::string& fixture, std::string* error)
{
    std::ifstream in(DataDir() + "/" + fixture, std::ios::binary);
    // A file that cannot be opened and one that cannot be parsed both give -1; the error text
    // tells which it was.
    if (!in) {
        if (error)
            *error = "cannot open " + fixture;
        return -1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return AddFrame(url, text, error);
}

int InMemoryPage::FrameCount() const
{
    return int(m_frames.size());
}

IWebBrowserApp* InMemoryPage::Browser(int frame) const
{
    // The pointer is lent, without a reference for the caller. at() throws for an index out of
    // range, which includes the -1 of a failed AddFrame, as it becomes a huge size_t.
    return m_frames.at(size_t(frame))->browser;
}

IHTMLDocument2* InMemoryPage::Document(int frame) const
{
    return m_frames.at(size_t(frame))->document;
}

IHTMLWindow2* InMemoryPage::Window(int frame) const
{
    return m_frames.at(size_t(frame))->documentObject->m_pWindow;
}

void InMemoryPage::SetReadyState(int frame, const CStringW& state)
{
    m_frames.at(size_t(frame))->documentObject->m_sReadyState = state;
}

void InMemoryPage::SetPageScript(IQvScriptObject* script, PageScriptHost host)
{
    m_pScript = script;
    // Without a script there is no host, whatever the caller passed, so the browser does not offer
    // the script interfaces with nothing behind them.
    m_host = script ? host : PageScriptHost::kNone;
}

IHTMLElement* InMemoryPage::ElementById(const CStringW& id, int frame) const
{
    // The first match in document order, compared with regard to case. The pointer is lent, like
    // that of Browser.
    for (MemElement* e : m_frames.at(size_t(frame))->documentObject->m_elements)
        if (e->Attr(u"id") == id)
            return e;
    return nullptr;
}

CStringW InMemoryPage::ValueOf(const CStringW& id, int frame) const
{
    // The cast down is valid because ElementById gives nothing but MemElement objects, or null.
    auto* e = static_cast<MemElement*>(ElementById(id, frame));
    if (!e)
        return CStringW();
    CStringW value;
    // A select keeps no value of its own: it is that of its first chosen option, or empty when
    // none is chosen. get_value looks for faults as it does for other callers, so one scripted for
    // it shows here too.
    if (e->m_sTag == u"select") {
        for (MemElement* o : e->Options())
            if (o->m_bSelected) {
                o->get_value(&value);
                break;
            }
        return value;
    }
    e->get_value(&value);
    return value;
}

bool InMemoryPage::CheckedOf(const CStringW& id, int frame) const
{
    auto* e = static_cast<MemElement*>(ElementById(id, frame));
    // An id that is not in the frame gives false, the same as a box that is not checked.
    return e && e->m_bChecked;
}

void InMemoryPage::Record(PageEvent event)
{
    m_events.push_back(std::move(event));
}

void InMemoryPage::When(const CStringW& element, const CStringW& event, PageChange change)
{
    m_rules.push_back(Rule{element, event, std::move(change)});
}

bool InMemoryPage::ProcessMessages(void* context, const char16_t*)
{
    // Static, so that it can serve as a callback: the context must be the page itself. False tells
    // the caller that the frame is gone, which a kFrameGone rule brings about.
    return !static_cast<InMemoryPage*>(context)->m_bFrameGone;
}

void InMemoryPage::Fail(const CStringW& target, const std::string& operation, PageFault fault, int iid)
{
    // Faults add up and are not used up: each matching call fails, as long as the fault is in the
    // list.
    m_faults.push_back(Fault{target, operation, iid, fault});
}

// The first match in the order of scripting wins, so a fault for "#pw" must be scripted before one
// for "*" on the same operation to have its effect. The pointer leads into the list and must be
// used before another Fail, which may move it.
const PageFault* InMemoryPage::FaultFor(const CStringW& id, const CStringW& tag, const CStringW& kind,
                                        const std::string& operation, int iid) const
{
    for (const Fault& f : m_faults) {
        // An iid of 0 in the fault stands for every interface; another number must equal the one
        // asked for.
        if (f.operation != operation || (f.iid != 0 && f.iid != iid))
            continue;
        bool match = f.target == u"*";
        // Documents and collections are matched by kind alone. For nodes, "#pw" is compared with
        // the id "pw", while "#text" is the tag of text nodes in spite of its "#" and goes to the
        // tag comparison.
        if (!kind.IsEmpty())
            match = match || f.target == kind;
        else if (f.target.GetLength() > 1 && f.target[0] == u'#' && f.target != u"#text")
            match = match || f.target.Mid(1) == id;
        else
            match = match || f.target.CompareNoCase(tag) == 0;
        if (match)
            return &f.fault;
    }
    return nullptr;
}

int InMemoryPage::LiveObjects()
{
    // Counts browsers, windows, events, styles and collections as well as nodes. Once the pages
    // and the references to their objects are gone, a number above that at the start points to a
    // reference not given back.
    return g_nLive.load();
}

} // namespace kvtest
