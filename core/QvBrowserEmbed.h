#pragma once
// The browser-embedding protocol: how the shared browser-side interface (the
// toolbar, the login menu, the bars and pop-ups) acts in whichever browser it
// runs in. Each connector has one object that adopts the protocol; the run,
// save, toolbar and property requests that are the same in every browser
// are carried out by QVBrowserEmbedBasicImpl, which the connector wraps
// around itself for one call. The basic bodies ask the connector's object,
// never themselves, for browsers, windows and the script object.
//
// Run and search requests travel as dictionaries keyed by the texts below;
// a key's value may be the null value, which is told apart from absence.

#include <map>
#include <string>
#include <variant>

#include "QvPageSeams.h"
#include "QvSearchEngines.h"
#include "zot-string.h"

class BrowserFrameObject;
class IWebBrowserApp;

/** A value of a run or search request. */
using QvEmbedValue = std::variant<QvNull, bool, int64_t, double, CStringW, QvBrowserWindow*, QvDictionary>;
/** A run or search request. */
using QvEmbedRequest = std::map<std::string, QvEmbedValue>;

// Keys of a run request.
inline constexpr const char* kQvEmbedBrowserWindow = "browserWindow"; // window, or null: use "browserId"
inline constexpr const char* kQvEmbedBrowserId = "browserId";
inline constexpr const char* kQvEmbedObjectType = "QVObjectName_Type";
inline constexpr const char* kQvEmbedObjectFullName = "QVObjectName_FullName";
inline constexpr const char* kQvEmbedObjectMode = "QVObjectName_Mode";
inline constexpr const char* kQvEmbedGoFill = "QVObjectName_GoFill";
inline constexpr const char* kQvEmbedSubmit = "QVObjectName_Submit";
inline constexpr const char* kQvEmbedOpenNewWindow = "QVRunObject_OpenNewWindow";
inline constexpr const char* kQvEmbedFillNonEmptyFields = "QVFillNonEmptyFields";
inline constexpr const char* kQvEmbedFillingInstances = "QVFillingInstances"; // group name -> instance name
// Keys of a search request (with "browserWindow").
inline constexpr const char* kQvEmbedSearchEngine = "QVSearchEngine"; // the engine's dictionary form
inline constexpr const char* kQvEmbedSearchQuery = "QVSearchQuery";

/**
 * The protocol every connector's embedding object adopts. (The settings
 * hub's narrower view of the same object already holds the protocol's own
 * name, hence the suffix.)
 */
class QVBrowserEmbedProtocol
{
public:
    virtual ~QVBrowserEmbedProtocol() = default;

    // The registry: which browser (tab) is active, in which window.
    virtual CStringW activeBrowserId() = 0;
    virtual CStringW activeBrowserIdForWindow(QvBrowserWindow* window) = 0;
    virtual void setActiveBrowserId(const CStringW& browserId) = 0;
    virtual void setActiveBrowserIdForWindow(const CStringW& browserId, QvBrowserWindow* window) = 0;
    virtual QvBrowserWindow* windowForActiveBrowserId(const CStringW& browserId) = 0;
    virtual QvBrowserWindow* windowForWindowId(const CStringW& windowId) = 0;
    virtual CStringW windowIdForWindow(QvBrowserWindow* window) = 0;
    virtual BrowserFrameObject* browserWithId(const CStringW& browserId) = 0;
    /** The connector's script object (on which "makeWebBrowser" is called), or null. */
    virtual IQvScriptObject* jsObject() = 0;

    /** Runs a login (opens its site, optionally fills and submits it). */
    virtual bool runPasscard(const QvEmbedRequest& request, bool scheduled) = 0;
    /** Fills a login into the request's browser. */
    virtual void runForm(const QvEmbedRequest& request) = 0;
    /** Fills an identity into the request's browser. */
    virtual void runIdentity(const QvEmbedRequest& request) = 0;
    /** Opens an address in the window's active browser, or has the script make a browser for it. */
    virtual void runUrl(const CStringW& url, QvBrowserWindow* window, bool newTab) = 0;
    /** Runs a web search. */
    virtual void runSearch(const QvEmbedRequest& request, bool scheduled) = 0;
    /** Saves the forms of the window's active browser as a login. */
    virtual void savePasscardInWindow(QvBrowserWindow* window) = 0;
    /** Refreshes what the window's toolbar shows. */
    virtual void updateToolbar(QvBrowserWindow* window) = 0;
    /** Read-only data for the page script; false (value unchanged) for a name that has none. */
    virtual bool getProp(const CStringW& name, CStringW& value) = 0;
    /** Fills a password into the page of the browser as a login whose only field is "Password$". */
    virtual void fillPassword(const CStringW& password, const CStringW& browserId) = 0;
    virtual bool isInitialized() = 0;
};

/**
 * Fills a generated password into the password fields of wb's page (fill
 * on, submit off) through a login that lives only for the call; nothing
 * without the page's frame set.
 */
void QvFillPasswordIntoPage(IWebBrowserApp* wb, const CStringW& password);

/**
 * The bodies that are the same in every browser. It lives for one call, on
 * the connector's thread, and keeps nothing but the connector's object. Its
 * registry methods, jsObject, isInitialized and fillPassword do nothing and
 * answer none: the connector's object answers those itself.
 */
class QVBrowserEmbedBasicImpl final : public QVBrowserEmbedProtocol
{
public:
    explicit QVBrowserEmbedBasicImpl(QVBrowserEmbedProtocol& realEmbed) : m_realEmbed(realEmbed) {}
    QVBrowserEmbedBasicImpl(const QVBrowserEmbedBasicImpl&) = delete;
    QVBrowserEmbedBasicImpl& operator=(const QVBrowserEmbedBasicImpl&) = delete;

    QVBrowserEmbedProtocol& realEmbed() const { return m_realEmbed; }

    CStringW activeBrowserId() override { return CStringW(); }
    CStringW activeBrowserIdForWindow(QvBrowserWindow*) override { return CStringW(); }
    void setActiveBrowserId(const CStringW&) override {}
    void setActiveBrowserIdForWindow(const CStringW&, QvBrowserWindow*) override {}
    QvBrowserWindow* windowForActiveBrowserId(const CStringW&) override { return nullptr; }
    QvBrowserWindow* windowForWindowId(const CStringW&) override { return nullptr; }
    CStringW windowIdForWindow(QvBrowserWindow*) override { return CStringW(); }
    BrowserFrameObject* browserWithId(const CStringW&) override { return nullptr; }
    IQvScriptObject* jsObject() override { return nullptr; }
    void fillPassword(const CStringW&, const CStringW&) override {}
    bool isInitialized() override { return false; }

    /**
     * Opens the login's site through QvGoFill, with the go-fill request when
     * asked. A login that carries a blocking field is only opened. Scheduled
     * for a browser without a browser object or web-browser object: false,
     * nothing run.
     */
    bool runPasscard(const QvEmbedRequest& request, bool scheduled) override;
    /** Fills the login through the fill driver; nothing without a web-browser object. */
    void runForm(const QvEmbedRequest& request) override;
    /** Fills the identity (never submitted) with the request's group instances. */
    void runIdentity(const QvEmbedRequest& request) override;
    void runUrl(const CStringW& url, QvBrowserWindow* window, bool newTab) override;
    /** Opens the engine's address for the query; scheduled without a web-browser object: nothing. */
    void runSearch(const QvEmbedRequest& request, bool scheduled) override;
    void savePasscardInWindow(QvBrowserWindow* window) override;
    void updateToolbar(QvBrowserWindow* window) override;
    /** "filler-rules" and "filler-localization"; any other name has none. */
    bool getProp(const CStringW& name, CStringW& value) override;

private:
    QVBrowserEmbedProtocol& m_realEmbed;
};

// ---- reading a request ------------------------------------------------------------------

/** The integer of a number (a boolean counts as 0 or 1); 0 for anything else or absence. */
int64_t QvEmbedInt(const QvEmbedRequest& request, const char* key);
/** The boolean of a number; false for anything else or absence. */
bool QvEmbedBool(const QvEmbedRequest& request, const char* key);
/** The text; empty for anything else or absence. */
CStringW QvEmbedString(const QvEmbedRequest& request, const char* key);
/** The window; null for the null value, anything else or absence. */
QvBrowserWindow* QvEmbedWindow(const QvEmbedRequest& request, const char* key);
/** The dictionary; empty for anything else or absence. */
QvDictionary QvEmbedDictionary(const QvEmbedRequest& request, const char* key);
