// The document interfaces over a connector's frame objects: which object
// answers which interface, the registries' identity rules, the page-script
// call and the properties read from the frame.
#include "QVMacDocument.h"

#include <gtest/gtest.h>

#include "BrowserController.h"
#include "support/AssertCapture.h"
#include "support/RecordingScript.h"

namespace {

using kvtest::AssertCapture;
using kvtest::RecordingScript;

// Sets the connector kind for one test and restores "none" after it.
class ConnectorKindScope
{
public:
    explicit ConnectorKindScope(EnQvConnectorKind kind) { QvSetConnectorKind(kind); }
    // The kind set before is not saved, so scopes must not be nested: the inner one's end would
    // leave the outer test running with no connector.
    ~ConnectorKindScope() { QvSetConnectorKind(QV_CONNECTOR_NONE); }
};

// A null url or status is passed on as std::nullopt, a value the page did not report, which
// differs from reported empty text. A null js gives a frame without a script object.
CRefCountingPtr<BrowserFrameObject> MakeFrame(const char16_t* url, const char16_t* status, IQvScriptObject* js)
{
    CRefCountingPtr<BrowserFrameObject> frame(new BrowserFrameObject);
    frame->initFrame(u"f1", true, url ? QvReportedText(url) : std::nullopt,
                     status ? QvReportedText(status) : std::nullopt, js);
    return frame;
}

// Returns the query's result and gives back the reference it gained, so callers can probe
// interface after interface without changing any object's lifetime.
HRESULT Ask(IUnknown* object, int iid)
{
    void* p = nullptr;
    const HRESULT hr = object->QueryInterface(iid, &p);
    if (!QvSucceeded(hr))
        return hr;
    // A document answers the browser interfaces with its browser object's.
    switch (iid) {
    // The reference must go back to the object that gained it. A document hands out its browser
    // object's pointer here, so releasing the document instead would drop a reference it did not
    // gain and leave the browser object with one too many. The void pointer is cast to exactly the
    // interface asked for, since another type could give a wrong address.
    case IID_IWebBrowserApp:
        static_cast<IWebBrowserApp*>(p)->Release();
        break;
    case IID_IKelvanorJSHostFirefox:
        static_cast<IKelvanorJSHostFirefox*>(p)->Release();
        break;
    default:
        // The remaining interfaces are answered by the asked object itself, so its own Release
        // balances the query without the void pointer needing a type.
        object->Release();
    }
    return hr;
}

TEST(QVMacDocument, EachObjectAnswersItsInterfacesOnly)
{
    ConnectorKindScope chrome(QV_CONNECTOR_CHROME);
    CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/", u"complete", nullptr);
    {
        // The inner block ends before the live count is read, so that each smart pointer to the
        // browser object, the document, the window and the event is gone by then.
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
        CQvComQIPtr<IDispatch> docDispatch;
        ASSERT_EQ(app->get_Document(&docDispatch), S_OK);
        CQvComQIPtr<IHTMLDocument2> doc(docDispatch);
        ASSERT_TRUE(doc);
        CQvComQIPtr<IHTMLWindow2> window;
        ASSERT_EQ(doc->get_parentWindow(&window), S_OK);
        CQvComQIPtr<IHTMLEventObj> event;
        ASSERT_EQ(window->get_event(&event), S_OK);

        // One row per interface: the identifier, then whether the browser object, the document,
        // the window and the event should answer it while the Chrome kind is set.
        struct Case
        {
            int iid;
            bool app, doc, window, event;
        };
        // Two rows are easy to misread. IID_IDispatch is refused by all four objects, although
        // get_Document returns its result through an IDispatch pointer. IID_IWebBrowserApp is true
        // for the document because it passes on its browser object.
        const Case cases[] = {
            {IID_IUnknown, true, true, true, true},
            {IID_IDispatch, false, false, false, false},
            {IID_IDispEventSource, true, true, true, false},
            {IID_QVMacWebBrowserApp, true, false, false, false},
            {IID_QVMacHTMLDOMNode, false, true, false, false},
            {IID_IWebBrowserApp, true, true, false, false},
            {IID_IHTMLDOMNode, false, true, false, false},
            {IID_IHTMLDocument2, false, true, false, false},
            {IID_IServiceProvider, false, true, true, false},
            {IID_IHTMLDocument3, false, true, false, false},
            {IID_IHTMLDocument4, false, false, false, false},
            {IID_IHTMLElement, false, false, false, false},
            {IID_IHTMLInputElement, false, false, false, false},
            {IID_IHTMLFormElement, false, false, false, false},
            {IID_IHTMLElementCollection, false, false, false, false},
            {IID_IHTMLEventObj2, false, false, false, true},
            {IID_IHTMLEventObj, false, false, false, true},
            {IID_IHTMLWindow2, false, false, true, false},
            {IID_QVMacHTMLDocument2, false, true, false, false},
            {IID_QVMacHTMLEventObj, false, false, false, true},
            {IID_QVMacHTMLWindow2, false, false, true, false},
            {IID_IKelvanorJSHost, true, false, false, false},
            {IID_IKelvanorJSHostFirefox, false, false, false, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.iid);
            EXPECT_EQ(QvSucceeded(Ask(static_cast<IWebBrowserApp*>(app), c.iid)), c.app);
            EXPECT_EQ(QvSucceeded(Ask(doc, c.iid)), c.doc);
            EXPECT_EQ(QvSucceeded(Ask(window, c.iid)), c.window);
            EXPECT_EQ(QvSucceeded(Ask(event, c.iid)), c.event);
            // For the document the refusal code matters too: a refused interface must give exactly
            // E_NOINTERFACE, and an answered one must not.
            EXPECT_EQ(Ask(doc, c.iid) == E_NOINTERFACE, !c.doc);
        }
        // A missing out pointer is refused before anything else.
        EXPECT_EQ(doc->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        EXPECT_EQ(static_cast<IUnknown*>(static_cast<IWebBrowserApp*>(app))->QueryInterface(IID_IUnknown, nullptr),
                  E_POINTER);

        // The document's browser interface is its browser object's.
        CQvComQIPtr<IWebBrowserApp> viaDoc(doc);
        EXPECT_TRUE(viaDoc.IsEqualObject(static_cast<IWebBrowserApp*>(app)));
        // Unlike ordinary COM, querying the document for its browser interface leads to an object
        // with a different identity, so a pointer gained this way cannot be used to recognise the
        // document.
        EXPECT_FALSE(viaDoc.IsEqualObject(doc));
    }
    // A reference that a query gained and nobody returned would keep the browser object alive and
    // show up here as a count above zero.
    EXPECT_EQ(QVMacWebBrowserApp::LiveCount(), 0);
}

TEST(QVMacDocument, OnlyTheFirefoxConnectorOffersTheSynchronousHost)
{
    // The scope is built first in each pass and so destroyed last: the kind stays set while the
    // frame and its objects are created, queried and released.
    for (EnQvConnectorKind kind : {QV_CONNECTOR_FIREFOX, QV_CONNECTOR_CHROME, QV_CONNECTOR_SAFARI}) {
        ConnectorKindScope scope(kind);
        CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/", u"complete", nullptr);
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
        CQvComQIPtr<IDispatch> doc;
        ASSERT_EQ(app->get_Document(&doc), S_OK);
        CQvComQIPtr<IKelvanorJSHostFirefox> host(doc);
        EXPECT_EQ(static_cast<bool>(host), kind == QV_CONNECTOR_FIREFOX);
        if (host) {
            CQvComQIPtr<IKelvanorJSHost> general(static_cast<IWebBrowserApp*>(app));
            // Both pointers are brought to the common base IKelvanorJSHost before they are
            // compared, which shows that the document's host is the browser object's own and not a
            // second one.
            EXPECT_EQ(static_cast<IKelvanorJSHost*>(host), static_cast<IKelvanorJSHost*>(general));
        }
    }
}

TEST(QVMacDocument, RegistriesGiveOneObjectPerFrameUntilRemoved)
{
    CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/", u"complete", nullptr);
    {
        CQvComQIPtr<QVMacWebBrowserApp> a = QVMacWebBrowserApp::getInstance(frame);
        CQvComQIPtr<QVMacWebBrowserApp> b = QVMacWebBrowserApp::getInstance(frame);
        EXPECT_EQ(static_cast<QVMacWebBrowserApp*>(a), static_cast<QVMacWebBrowserApp*>(b));
        EXPECT_EQ(static_cast<QVMacWebBrowserApp*>(QVMacWebBrowserApp::getInstanceIfExists(frame)),
                  static_cast<QVMacWebBrowserApp*>(a));

        QVMacWebBrowserApp::removeFromMap(frame);
        // getInstanceIfExists looks up without creating, so it can show that the entry is gone.
        // Removal only forgets the entry: a and b still hold the object.
        EXPECT_FALSE(QVMacWebBrowserApp::getInstanceIfExists(frame));
        CQvComQIPtr<QVMacWebBrowserApp> c = QVMacWebBrowserApp::getInstance(frame);
        // The old object is still held by a and b at this point, so its address cannot be reused
        // and differing pointers really mean a new object.
        EXPECT_NE(static_cast<QVMacWebBrowserApp*>(c), static_cast<QVMacWebBrowserApp*>(a));
        // The live count covers objects, not registry entries: the forgotten one and its
        // replacement make two.
        EXPECT_EQ(QVMacWebBrowserApp::LiveCount(), 2);

        // The old object's end leaves the new entry in place.
        a.Release();
        // This drops the last reference to the old object. Its cleanup must check that the frame's
        // entry is its own, since erasing by frame alone would remove the entry that now belongs
        // to c.
        b.Release();
        EXPECT_EQ(static_cast<QVMacWebBrowserApp*>(QVMacWebBrowserApp::getInstanceIfExists(frame)),
                  static_cast<QVMacWebBrowserApp*>(c));

        // Documents and windows: one per node object while held.
        CQvComQIPtr<QVMacHTMLDocument> d1 = c->getNodeInstance(frame);
        CQvComQIPtr<QVMacHTMLDocument> d2 = c->getNodeInstance(frame);
        EXPECT_EQ(static_cast<QVMacHTMLDocument*>(d1), static_cast<QVMacHTMLDocument*>(d2));
        // Windows come from a static lookup by frame, while documents are asked for through a
        // particular browser object.
        CQvComQIPtr<QVMacHTMLWindow2> w1 = QVMacHTMLWindow2::getInstance(frame);
        CQvComQIPtr<QVMacHTMLWindow2> w2 = QVMacHTMLWindow2::getInstance(frame);
        EXPECT_EQ(static_cast<QVMacHTMLWindow2*>(w1), static_cast<QVMacHTMLWindow2*>(w2));

        // A document keeps its browser object alive: its end still reaches
        // that object's registry.
        CQvComQIPtr<IUnknown> service;
        ASSERT_EQ(d1->QueryService(&service), S_OK);
        EXPECT_TRUE(service.IsEqualObject(static_cast<IWebBrowserApp*>(c)));
        c.Release();
        service.Release();
        // With c and service released, the remaining references to the browser object are those
        // held through the document that d1 and d2 share.
        EXPECT_EQ(QVMacWebBrowserApp::LiveCount(), 1);
        d2.Release();
        d1.Release();
        // The last document takes the browser object with it. w1 and w2 are still in scope here,
        // so a window does not keep the browser object alive.
        EXPECT_EQ(QVMacWebBrowserApp::LiveCount(), 0);
    }
    // Captures assertions from here on, because the null arguments below are expected to raise
    // them.
    AssertCapture asserts;
    EXPECT_FALSE(QVMacWebBrowserApp::getInstance(nullptr));
    CRefCountingPtr<BrowserFrameObject> other = MakeFrame(nullptr, nullptr, nullptr);
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(other);
    EXPECT_FALSE(app->getNodeInstance(nullptr));
    EXPECT_TRUE(asserts.Mentions(u"domNode"));
}

TEST(QVMacDocument, ReleaseAtZeroDeletesNothing)
{
    auto* event = new QVMacHTMLEventObj;
    // A new object starts with a count of zero. Releasing it then must return zero and leave it
    // alive, or the calls that follow would use freed memory.
    EXPECT_EQ(event->Release(), 0u);
    EXPECT_EQ(event->AddRef(), 1u);
    // The outputs start with values the getters should not return, so a getter that reports S_OK
    // without writing would be noticed.
    bool alt = true, shift = true;
    int64_t code = -1;
    EXPECT_EQ(event->get_altKey(&alt), S_OK);
    EXPECT_EQ(event->get_shiftKey(&shift), S_OK);
    EXPECT_EQ(event->get_keyCode(&code), S_OK);
    EXPECT_FALSE(alt);
    EXPECT_FALSE(shift);
    EXPECT_EQ(code, 0);
    // The key code keeps 16 bits; the Shift flag is shared by both interfaces.
    event->put_keyCode(0x1000d);
    // 0x1000d needs 17 bits. Keeping the low 16 drops the leading 1 and leaves 0xd, which is 13.
    event->get_keyCode(&code);
    EXPECT_EQ(code, 0xd);
    static_cast<IHTMLEventObj2*>(event)->put_shiftKey(true);
    static_cast<IHTMLEventObj*>(event)->get_shiftKey(&shift);
    EXPECT_TRUE(shift);
    CQvComQIPtr<IHTMLElement> source;
    EXPECT_EQ(event->get_srcElement(&source), S_OK);
    EXPECT_FALSE(source);
    // This goes from one to zero, unlike the first Release, and ends the object, so event must not
    // be used afterwards.
    EXPECT_EQ(event->Release(), 0u);
}

TEST(QVMacDocument, DocumentPropertiesComeFromTheFrame)
{
    struct Case
    {
        const char16_t* status;
        const char16_t* state;
    };
    // The status is matched without regard to case but returned as it was spelled: "INTERACTIVE"
    // stays in capitals. An unknown word such as "done", or no status at all, reads as "initial".
    const Case cases[] = {{u"Complete", u"Complete"}, {u"loading", u"loading"}, {u"INTERACTIVE", u"INTERACTIVE"},
                          {u"initial", u"initial"},   {u"done", u"initial"},     {nullptr, u"initial"}};
    for (const Case& c : cases) {
        CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/p", c.status, nullptr);
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
        CQvComQIPtr<IDispatch> d;
        app->get_Document(&d);
        CQvComQIPtr<IHTMLDocument2> doc(d);
        CStringW state;
        EXPECT_EQ(doc->get_readyState(&state), S_OK);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(doc->get_readyState(nullptr), E_INVALIDARG);
    }

    CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/p", u"complete", nullptr);
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
    CQvComQIPtr<IDispatch> d;
    app->get_Document(&d);
    CQvComQIPtr<IHTMLDocument2> doc(d);
    CStringW text = u"x";
    EXPECT_EQ(doc->get_URL(&text), S_OK);
    EXPECT_EQ(text, u"https://a.example/p");
    EXPECT_EQ(doc->get_title(&text), S_OK);
    EXPECT_EQ(text, u"https://a.example/p");
    // The call fails and still writes its output: text held the page address before and is empty
    // afterwards.
    EXPECT_EQ(doc->get_referrer(&text), E_NOTIMPL);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(app->get_LocationURL(&text), S_OK);
    EXPECT_EQ(text, u"https://a.example/p");

    // No element can be reached: an element walk finds nothing.
    AssertCapture asserts;
    // The address 0x1 is a marker and is not dereferenced. If it is still there after the calls,
    // the failing getters left their output alone, so callers must set such pointers to null
    // themselves beforehand.
    IHTMLElementCollection* all = reinterpret_cast<IHTMLElementCollection*>(0x1);
    IHTMLElement* body = reinterpret_cast<IHTMLElement*>(0x1);
    EXPECT_EQ(doc->get_all(&all), E_FAIL);
    EXPECT_EQ(doc->get_forms(&all), E_FAIL);
    EXPECT_EQ(doc->get_body(&body), E_FAIL);
    EXPECT_EQ(all, reinterpret_cast<IHTMLElementCollection*>(0x1));
    // Three calls failed with two assertions, so at least one of them fails without raising any.
    EXPECT_EQ(asserts.Count(), 2);
    CQvComQIPtr<IHTMLDOMNode> node(doc);
    CQvComQIPtr<IHTMLDOMNode> child;
    EXPECT_EQ(node->get_firstChild(&child), E_NOTIMPL);
    EXPECT_FALSE(child);

    // The window's service is the browser object.
    CQvComQIPtr<IHTMLWindow2> window;
    doc->get_parentWindow(&window);
    CQvComQIPtr<IServiceProvider> provider(window);
    CQvComQIPtr<IUnknown> service;
    EXPECT_EQ(provider->QueryService(&service), S_OK);
    EXPECT_TRUE(service.IsEqualObject(static_cast<IWebBrowserApp*>(app)));
}

TEST(QVMacDocument, NavigateAsksTheScriptForANewTabOnlyForBlank)
{
    struct Case
    {
        bool hasTarget;
        CComVariant target;
        const char16_t* second;
    };
    // The target is compared without regard to case, and a target that is not text, such as the
    // number 1, counts as no new tab. The second script argument is still passed in those cases,
    // as empty text.
    const Case cases[] = {{true, CComVariant(u"_BLANK"), u"new"},
                          {true, CComVariant(u"_blank"), u"new"},
                          {true, CComVariant(u"_self"), u""},
                          {true, CComVariant(int64_t(1)), u""},
                          {false, CComVariant(), u""}};
    for (const Case& c : cases) {
        CRefCountingPtr<RecordingScript> js(new RecordingScript);
        CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/", u"complete", js);
        CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
        CComVariant target = c.target;
        EXPECT_EQ(app->Navigate(u"https://b.example/", nullptr, c.hasTarget ? &target : nullptr, nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(js->Calls().size(), 1u);
        EXPECT_EQ(js->Calls()[0].method, u"Navigate");
        ASSERT_EQ(js->Calls()[0].args.size(), 2u);
        EXPECT_EQ(js->Calls()[0].args[0].text, u"https://b.example/");
        EXPECT_EQ(js->Calls()[0].args[1].text, c.second);
    }
}

TEST(QVMacDocument, CallJSPassesArgumentsUpToTheFirstNullAndConvertsTheAnswer)
{
    QvScriptValue answer;
    // The script captures answer by reference, so assigning to it later in the test changes what
    // the next call returns.
    CRefCountingPtr<RecordingScript> js(
        new RecordingScript([&](const CStringW&, const std::vector<QvScriptValue>&) { return answer; }));
    CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/", u"complete", js);
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);

    CComVariant one(u"one"), three(int64_t(3)), result(u"stale");
    // The second argument is null, so the list ends there and three is dropped although it was
    // given.
    EXPECT_EQ(app->CallJS(u"Fn", 0, &one, nullptr, &three, nullptr, nullptr, &result), S_OK);
    ASSERT_EQ(js->Calls().size(), 1u);
    ASSERT_EQ(js->Calls()[0].args.size(), 1u);
    EXPECT_EQ(js->Calls()[0].args[0].text, u"one");

    // An empty variant is not a null pointer: it does not end the list, and it reaches the script
    // as an object value. The null result pointer in this call is accepted as well.
    CComVariant empty, five(int64_t(-5));
    app->CallJS(u"Fn", 0, &five, &empty, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(js->Calls()[1].args.size(), 2u);
    EXPECT_EQ(js->Calls()[1].args[0].kind, QvScriptValue::kNumber);
    EXPECT_EQ(js->Calls()[1].args[0].number, -5);
    EXPECT_EQ(js->Calls()[1].args[1].kind, QvScriptValue::kObject);

    struct Case
    {
        QvScriptValue answer;
        CComVariant::EnKind kind;
        int64_t n;
        const char16_t* text;
    };
    // Numbers lose their fraction toward zero, so 3.7 gives 3 and -3.7 gives -3, not -4. A number
    // beyond 32 bits is held at the limit: 1e12 gives 2147483647. Objects and missing answers give
    // an empty variant.
    const Case cases[] = {{QvScriptValue::Number(3.7), CComVariant::vtInt, 3, u""},
                          {QvScriptValue::Number(-3.7), CComVariant::vtInt, -3, u""},
                          {QvScriptValue::Number(1e12), CComVariant::vtInt, INT32_MAX, u""},
                          {QvScriptValue::Text(u"ok"), CComVariant::vtText, 0, u"ok"},
                          {QvScriptValue::Object(), CComVariant::vtEmpty, 0, u""},
                          {QvScriptValue(), CComVariant::vtEmpty, 0, u""}};
    for (const Case& c : cases) {
        answer = c.answer;
        // Refilled before each call, so a successful call with an empty answer must clear the old
        // text and not just skip the write.
        result = CComVariant(u"stale");
        EXPECT_EQ(app->CallJS(u"Fn", 0, nullptr, nullptr, nullptr, nullptr, nullptr, &result), S_OK);
        EXPECT_EQ(result.Kind(), c.kind);
        EXPECT_EQ(result.Int(), c.n);
        EXPECT_EQ(result.Text(), c.text);
    }

    // Without a script object the call fails and the result stays as it was.
    frame->setJsObject(nullptr);
    result = CComVariant(u"kept");
    EXPECT_EQ(app->CallJS(u"Fn", 0, nullptr, nullptr, nullptr, nullptr, nullptr, &result), E_FAIL);
    EXPECT_EQ(result.Text(), u"kept");

    AssertCapture asserts;
    bool flag = false;
    EXPECT_EQ(app->IsActiveTab(&flag), E_NOTIMPL);
    EXPECT_EQ(app->IsToolbarShown(&flag), E_NOTIMPL);
    EXPECT_EQ(app->SafeAsyncCall(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(asserts.Count(), 3);
}

// An event holder that counts its references, to follow what the browser
// object keeps.
class Holder : public CIUnknownSimpleImpl<Holder, IQvDispatchBase>, public IDispEventSource
{
public:
    // Answers the event source interface itself, with a reference added for the caller, and leaves
    // other identifiers to the base class.
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (iid == IID_IDispEventSource) {
            AddRef();
            *ppv = static_cast<IDispEventSource*>(this);
            return S_OK;
        }
        return CIUnknownSimpleImpl::QueryInterface(iid, ppv);
    }
    HRESULT DispEventAdvise(IUnknown*) override { return S_OK; }
    HRESULT DispEventUnadvise(IUnknown*) override { return S_OK; }
    uint32_t Count() const { return m_nRefCount; }
};

TEST(QVMacDocument, TheBrowserObjectKeepsOneAdvisedSink)
{
    CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/", u"complete", nullptr);
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
    Holder* first = new Holder;
    Holder* second = new Holder;
    // The test takes its own reference to each holder, so the holders outlive the browser object's
    // references and their counts can still be read.
    first->AddRef();
    second->AddRef();
    EXPECT_EQ(app->DispEventAdvise(static_cast<IDispEventSource*>(first)), S_OK);
    // One reference is the test's and one the browser object's. Advising a second sink must give
    // the latter back, which returns the count to one.
    EXPECT_EQ(first->Count(), 2u);
    EXPECT_EQ(app->DispEventAdvise(static_cast<IDispEventSource*>(second)), S_OK);
    EXPECT_EQ(first->Count(), 1u);
    EXPECT_EQ(app->eventSink(), static_cast<IDispEventSource*>(second));
    // Only the kept sink can be unadvised.
    EXPECT_EQ(app->DispEventUnadvise(static_cast<IDispEventSource*>(first)), E_FAIL);
    // A refused unadvise must not release anything: the remaining reference belongs to the test.
    EXPECT_EQ(first->Count(), 1u);
    EXPECT_EQ(app->DispEventUnadvise(static_cast<IDispEventSource*>(second)), S_OK);
    EXPECT_EQ(second->Count(), 1u);
    EXPECT_EQ(app->eventSink(), nullptr);
    // The sink is released with the browser object.
    app->DispEventAdvise(static_cast<IDispEventSource*>(first));
    // Drops the last reference to the browser object while a sink is still advised, so its
    // destruction has to release that sink.
    app.Release();
    EXPECT_EQ(first->Count(), 1u);
    first->Release();
    second->Release();
}

TEST(QvComQIPtr, QueriesAcrossInterfacesAndRefusesTypesWithoutIdentifier)
{
    CRefCountingPtr<BrowserFrameObject> frame = MakeFrame(u"https://a.example/", u"complete", nullptr);
    CQvComQIPtr<QVMacWebBrowserApp> app = QVMacWebBrowserApp::getInstance(frame);
    CQvComQIPtr<IWebBrowserApp> wb(app);
    ASSERT_TRUE(wb);
    // The browser object does not answer the document interface. The failed query leaves an empty
    // pointer and no error code, so callers must test the pointer before use.
    CQvComQIPtr<IHTMLDocument2> none(wb);
    EXPECT_FALSE(none);
    // Assigning a failing source empties a pointer that held something.
    CQvComQIPtr<IDispEventSource> source(wb);
    ASSERT_TRUE(source);
    source = none;
    EXPECT_FALSE(source);
    CQvComQIPtr<IWebBrowserApp> nothing;
    EXPECT_TRUE(nothing.IsEqualObject(nullptr));
    EXPECT_FALSE(nothing.IsEqualObject(wb));

    AssertCapture asserts;
    // IHTMLTxtRange has no interface identifier to query with, so the conversion raises an
    // assertion and leaves the pointer empty, whatever object it is given.
    CQvComQIPtr<IHTMLTxtRange> range(wb);
    EXPECT_FALSE(range);
    EXPECT_TRUE(asserts.Mentions(u"FALSE"));
}

} // namespace
