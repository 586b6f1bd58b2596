// The parts of a frame that need a browser object the connectors' own does
// not model: a document referrer, an opener window with its location, a
// document without a window, and a browser object without an HTML document.
#include "FrameManager.h"

#include <gtest/gtest.h>

#include "PageModelLater_fixture.h"
#include "QVSettings.h"
#include "QvPageSeams.h"

namespace {

template <class I, class T>
HRESULT Give(T* self, void** ppv)
{
    self->AddRef();
    *ppv = static_cast<I*>(self);
    return S_OK;
}

class FakeLocation : public CIUnknownSimpleImpl<FakeLocation, IQvDispatchBase>, public IHTMLLocation
{
public:
    explicit FakeLocation(const CStringW& href) : m_href(href) {}
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return Give<IUnknown>(this, ppv);
        if (iid == IID_IHTMLLocation)
            return Give<IHTMLLocation>(this, ppv);
        return E_NOINTERFACE;
    }
    HRESULT get_href(CStringW* href) override
    {
        *href = m_href;
        return S_OK;
    }
    CStringW m_href;
};

class FakeWindow : public CIUnknownSimpleImpl<FakeWindow, IQvDispatchBase>, public IHTMLWindow2, public IDispEventSource
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return Give<IUnknown>(static_cast<IHTMLWindow2*>(this), ppv);
        if (iid == IID_IHTMLWindow2)
            return Give<IHTMLWindow2>(this, ppv);
        if (iid == IID_IDispEventSource)
            return Give<IDispEventSource>(this, ppv);
        return E_NOINTERFACE;
    }
    HRESULT get_event(IHTMLEventObj**) override { return E_NOTIMPL; }
    HRESULT get_opener(CComVariant* opener) override
    {
        *opener = m_opener;
        return S_OK;
    }
    HRESULT get_location(IHTMLLocation** location) override
    {
        if (!m_location)
            return E_FAIL;
        m_location->AddRef();
        *location = m_location;
        return S_OK;
    }
    HRESULT DispEventAdvise(IUnknown*) override { return S_OK; }
    HRESULT DispEventUnadvise(IUnknown*) override { return S_OK; }

    CComVariant m_opener;
    CQvComQIPtr<FakeLocation> m_location;
};

class FakeDocument : public CIUnknownSimpleImpl<FakeDocument, IQvDispatchBase>,
                     public IHTMLDocument2,
                     public IDispEventSource
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return Give<IUnknown>(static_cast<IHTMLDocument2*>(this), ppv);
        if (iid == IID_IDispatch)
            return Give<IDispatch>(static_cast<IHTMLDocument2*>(this), ppv);
        if (iid == IID_IHTMLDocument2)
            return Give<IHTMLDocument2>(this, ppv);
        if (iid == IID_IDispEventSource)
            return Give<IDispEventSource>(this, ppv);
        return E_NOINTERFACE;
    }
    HRESULT get_all(IHTMLElementCollection**) override { return E_NOTIMPL; }
    HRESULT get_body(IHTMLElement**) override { return E_NOTIMPL; }
    HRESULT get_forms(IHTMLElementCollection**) override { return E_NOTIMPL; }
    HRESULT get_frames(IHTMLFramesCollection2**) override { return E_NOTIMPL; }
    HRESULT get_parentWindow(IHTMLWindow2** window) override
    {
        if (!m_window)
            return E_FAIL;
        m_window->AddRef();
        *window = m_window;
        return S_OK;
    }
    HRESULT get_readyState(CStringW* state) override
    {
        *state = u"complete";
        return S_OK;
    }
    HRESULT get_selection(IHTMLSelectionObject**) override { return E_NOTIMPL; }
    HRESULT get_scripts(IHTMLElementCollection**) override { return E_NOTIMPL; }
    HRESULT get_title(CStringW*) override { return E_NOTIMPL; }
    HRESULT get_URL(CStringW* url) override
    {
        *url = m_url;
        return S_OK;
    }
    HRESULT get_referrer(CStringW* referrer) override
    {
        *referrer = m_referrer;
        return S_OK;
    }
    HRESULT DispEventAdvise(IUnknown*) override { return S_OK; }
    HRESULT DispEventUnadvise(IUnknown*) override { return S_OK; }

    CStringW m_url, m_referrer;
    CQvComQIPtr<FakeWindow> m_window;
};

class FakeBrowser : public CIUnknownSimpleImpl<FakeBrowser, IQvDispatchBase>,
                    public IWebBrowserApp,
                    public IDispEventSource
{
public:
    HRESULT QueryInterface(const int& iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (iid == IID_IUnknown)
            return Give<IUnknown>(static_cast<IWebBrowserApp*>(this), ppv);
        if (iid == IID_IDispatch)
            return Give<IDispatch>(static_cast<IWebBrowserApp*>(this), ppv);
        if (iid == IID_IWebBrowserApp)
            return Give<IWebBrowserApp>(this, ppv);
        if (iid == IID_IDispEventSource)
            return Give<IDispEventSource>(this, ppv);
        return E_NOINTERFACE;
    }
    HRESULT get_Busy(bool* busy) override
    {
        *busy = false;
        return S_OK;
    }
    HRESULT get_Document(IDispatch** document) override
    {
        if (!m_document)
            return E_FAIL;
        m_document->AddRef();
        *document = static_cast<IHTMLDocument2*>(m_document);
        return S_OK;
    }
    HRESULT get_LocationURL(CStringW* url) override
    {
        *url = m_location;
        return S_OK;
    }
    HRESULT put_StatusText(const CStringW&) override { return S_OK; }
    HRESULT Navigate(const CStringW&, CComVariant*, CComVariant*, CComVariant*, CComVariant*) override { return S_OK; }
    HRESULT DispEventAdvise(IUnknown*) override { return S_OK; }
    HRESULT DispEventUnadvise(IUnknown*) override { return S_OK; }

    CStringW m_location;
    CQvComQIPtr<FakeDocument> m_document;
};

class FrameReferrerTest : public ::testing::Test
{
protected:
    FrameReferrerTest() { QvSetConnectorKind(QV_CONNECTOR_CHROME); }
    ~FrameReferrerTest() override
    {
        QvRemoveThreadFrameSets();
        QvSetConnectorKind(QV_CONNECTOR_NONE);
    }
    /** A tab showing url, with a document that has a window unless told otherwise. */
    CQvComQIPtr<FakeBrowser> Tab(const CStringW& url, bool withWindow = true)
    {
        CQvComQIPtr<FakeBrowser> browser(new FakeBrowser);
        browser->m_location = url;
        browser->m_document = new FakeDocument;
        browser->m_document->m_url = url;
        if (withWindow)
            browser->m_document->m_window = new FakeWindow;
        return browser;
    }
    CRefCountingPtr<CFrameSet> Attach(FakeBrowser* browser)
    {
        CRefCountingPtr<CFrameSet> set;
        EXPECT_TRUE(QvFindCreateFrameSet(static_cast<IWebBrowserApp*>(browser), set));
        CComVariant url(browser->m_location);
        set->OnNavigateComplete(static_cast<IWebBrowserApp*>(browser), url);
        return set;
    }

    kvtest::RecordingLater m_later;
};

TEST_F(FrameReferrerTest, TheTopReferrerFallsBackToTheOpenersAddress)
{
    struct Case
    {
        const char* what;
        const char16_t* referrer;
        const char16_t* opener; // null: no opener object
        const char16_t* topReferrer;
    };
    const Case cases[] = {
        {"document referrer", u"https://ref.example/", u"https://opener.example/", u"https://ref.example/"},
        {"opener", u"", u"https://opener.example/page", u"https://opener.example/page"},
        {"neither", u"", nullptr, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQvComQIPtr<FakeBrowser> tab = Tab(u"https://a.example/");
        tab->m_document->m_referrer = c.referrer;
        if (c.opener) {
            CQvComQIPtr<FakeWindow> opener(new FakeWindow);
            opener->m_location = new FakeLocation(c.opener);
            tab->m_document->m_window->m_opener = CComVariant(static_cast<IUnknown*>(static_cast<IHTMLWindow2*>(opener)));
        } else {
            tab->m_document->m_window->m_opener = CComVariant(u"not an object");
        }
        CRefCountingPtr<CFrameSet> set = Attach(tab);
        CRefCountingPtr<CFrameData> frame = set->FindFrame(static_cast<IWebBrowserApp*>(tab));
        ASSERT_TRUE(frame);
        frame->DoNavigateUpdate(QV_PAGE_COMPLETE);
        EXPECT_EQ(set->m_sTopReferrer, c.topReferrer);
        // The first look is a change of site, which keeps the referrer of that moment.
        EXPECT_EQ(set->m_sReferrerAtSiteChange, c.topReferrer);
        EXPECT_EQ(set->m_sTopUrl, u"https://a.example/");
        // A later page of the same site keeps the referrer at the site change.
        tab->m_location = u"https://www.a.example/next";
        tab->m_document->m_referrer = u"https://a.example/";
        frame->DoNavigateUpdate(QV_PAGE_COMPLETE);
        EXPECT_EQ(set->m_sTopReferrer, u"https://a.example/");
        EXPECT_EQ(set->m_sReferrerAtSiteChange, c.topReferrer);
        QvRemoveThreadFrameSets();
        // The frame and the window hold each other through the opener; let go.
        tab->m_document->m_window->m_opener.Clear();
    }
}

TEST_F(FrameReferrerTest, FramesWithoutAWindowAreNotKeptAndNonHtmlFramesUseTheLocation)
{
    CQvComQIPtr<FakeBrowser> noWindow = Tab(u"https://a.example/", false);
    CRefCountingPtr<CFrameSet> set = Attach(noWindow);
    EXPECT_TRUE(set->Frames().empty());

    CQvComQIPtr<FakeBrowser> plain = Tab(u"https://b.example/file.pdf");
    plain->m_document.Release();
    CRefCountingPtr<CFrameData> frame(new CFrameData(set, plain, false));
    EXPECT_TRUE(frame->AttachAll());
    EXPECT_FALSE(frame->m_bHasHTMLDocument);
    EXPECT_EQ(frame->m_sUrl, u"https://b.example/file.pdf");
    EXPECT_FALSE(frame->IsGood(false)); // no document to give
}

} // namespace
