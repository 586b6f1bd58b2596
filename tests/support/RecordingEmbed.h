#pragma once
// The one embedding-object double of the browser-interface tests: it
// records every run and search request it is handed and, when given a
// registry, acts as a Firefox-like connector that carries the requests out
// through the protocol's common bodies over that registry. It is also the
// hub's view of the embedding object, so it can be installed as the
// process's embed proxy.

#include <string>
#include <vector>

#include "BrowserController.h"
#include "QVNotification.h"
#include "QvBrowserEmbed.h"
#include "support/RecordingScript.h"

namespace kvtest {

class RecordingEmbed : public QVBrowserEmbedProtocol, public QVBrowserEmbed
{
public:
    /** One request as the embed received it. */
    struct Call
    {
        std::string method; // "runPasscard", "runForm", "runIdentity", "runSearch", "runUrl", "fillPassword" (url: the password)
        QvEmbedRequest request;
        bool scheduled = false;
        CStringW url;
    };

    /** Records only. */
    RecordingEmbed() = default;
    /** Records and runs the common bodies over the registry. */
    explicit RecordingEmbed(BrowserController& registry) : m_registry(&registry) {}

    CStringW activeBrowserId() override { return m_registry ? m_registry->activeBrowserId() : CStringW(); }
    CStringW activeBrowserIdForWindow(QvBrowserWindow* window) override
    {
        return m_registry ? m_registry->activeBrowserIdForWindow(window) : CStringW();
    }
    void setActiveBrowserId(const CStringW& id) override
    {
        if (m_registry)
            m_registry->setActiveBrowserId(id);
    }
    void setActiveBrowserIdForWindow(const CStringW& id, QvBrowserWindow* window) override
    {
        if (m_registry)
            m_registry->setActiveBrowserIdForWindow(id, window);
    }
    QvBrowserWindow* windowForActiveBrowserId(const CStringW& id) override
    {
        return m_registry ? m_registry->windowForActiveBrowserId(id) : nullptr;
    }
    QvBrowserWindow* windowForWindowId(const CStringW& id) override
    {
        return m_registry ? m_registry->windowForWindowId(id) : nullptr;
    }
    CStringW windowIdForWindow(QvBrowserWindow* window) override
    {
        return m_registry ? m_registry->windowIdForWindow(window) : CStringW();
    }
    BrowserFrameObject* browserWithId(const CStringW& id) override
    {
        return m_registry ? m_registry->browserWithId(id) : nullptr;
    }
    IQvScriptObject* jsObject() override { return m_js; }

    bool runPasscard(const QvEmbedRequest& r, bool scheduled) override
    {
        calls.push_back({"runPasscard", r, scheduled, {}});
        return m_registry ? Basic().runPasscard(r, scheduled) : true;
    }
    void runForm(const QvEmbedRequest& r) override
    {
        calls.push_back({"runForm", r, false, {}});
        if (m_registry)
            Basic().runForm(r);
    }
    void runIdentity(const QvEmbedRequest& r) override
    {
        calls.push_back({"runIdentity", r, false, {}});
        if (m_registry)
            Basic().runIdentity(r);
    }
    void runUrl(const CStringW& url, QvBrowserWindow* w, bool newTab) override
    {
        calls.push_back({"runUrl", {{kQvEmbedBrowserWindow, w}}, newTab, url});
        if (m_registry)
            Basic().runUrl(url, w, newTab);
    }
    void runSearch(const QvEmbedRequest& r, bool scheduled) override
    {
        calls.push_back({"runSearch", r, scheduled, {}});
        if (m_registry)
            Basic().runSearch(r, scheduled);
    }
    void savePasscardInWindow(QvBrowserWindow* w) override
    {
        if (m_registry)
            Basic().savePasscardInWindow(w);
    }
    void updateToolbar(QvBrowserWindow* w) override
    {
        if (m_registry)
            Basic().updateToolbar(w);
    }
    bool getProp(const CStringW& name, CStringW& value) override
    {
        return m_registry ? Basic().getProp(name, value) : false;
    }
    void fillPassword(const CStringW& password, const CStringW& browserId) override
    {
        calls.push_back({"fillPassword", {}, false, password});
        filledBrowserIds.push_back(browserId);
    }
    bool isInitialized() override { return true; }

    // The hub's view.
    bool IsInitialized() const override { return true; }
    platform::ui::Window* LastActiveToolbarWindow() const override { return nullptr; }

    CRefCountingPtr<RecordingScript> m_js{new RecordingScript};
    std::vector<Call> calls;
    std::vector<CStringW> filledBrowserIds; // of each fillPassword call

private:
    QVBrowserEmbedBasicImpl Basic() { return QVBrowserEmbedBasicImpl(*this); }
    BrowserController* m_registry = nullptr;
};

} // namespace kvtest
