#pragma once
// What the page model needs of the programs around it, each an abstract
// class that the connector (or a test) supplies:
//   - the connector's script object of a frame, through which the page
//     script is called by name;
//   - the browser-embedding object, which knows the browser windows;
//   - the browser-side sink, which reaches the toolbar and the bars;
//   - which connector the process is (Firefox, Chrome, Safari or none).
// The two process-wide objects are installed once at start-up and stay
// installed; a test installs its own for its duration.

#include <cstdint>
#include <vector>

#include "zot-ptr.h"
#include "zot-string.h"

// ---- the connector's script object -----------------------------------------------

/** A value passed to or answered by the page script. */
struct QvScriptValue
{
    enum EnKind : int { kNone = 0, kText = 1, kNumber = 2, kObject = 3, kBoolean = 4 };

    EnKind kind = kNone;
    CStringW text;
    double number = 0;

    static QvScriptValue Text(const CStringW& t)
    {
        QvScriptValue v;
        v.kind = kText;
        v.text = t;
        return v;
    }
    static QvScriptValue Number(double n)
    {
        QvScriptValue v;
        v.kind = kNumber;
        v.number = n;
        return v;
    }
    /** A boolean; number holds 1 or 0. */
    static QvScriptValue Boolean(bool b)
    {
        QvScriptValue v;
        v.kind = kBoolean;
        v.number = b ? 1 : 0;
        return v;
    }
    /** An object the page model does not read (an array, a placeholder). */
    static QvScriptValue Object()
    {
        QvScriptValue v;
        v.kind = kObject;
        return v;
    }
};

/** The script object of one frame: the page script's entry point. */
class IQvScriptObject : public IZotReference
{
public:
    /** Calls the script's method with the arguments; kNone when it answers nothing. */
    virtual QvScriptValue CallWebScriptMethod(const CStringW& method, const std::vector<QvScriptValue>& args) = 0;
    virtual ~IQvScriptObject() = default;
};

// ---- browser windows and the embedding object -------------------------------------------

/** A browser window as the connector keeps it; its window id is its address as "%p". */
struct QvBrowserWindow
{
    int64_t id = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    CStringW className;
    /** The window this one is a child of, or null. */
    QvBrowserWindow* parent = nullptr;
};

/** The connector's browser-embedding object, as far as the registry asks it. */
class IQvBrowserEmbed
{
public:
    virtual ~IQvBrowserEmbed() = default;
    /** The live browser windows, in the application's order. */
    virtual std::vector<QvBrowserWindow*> Windows() = 0;
    /** The first live window whose "%p" id equals windowId, or null. */
    virtual QvBrowserWindow* WindowForWindowId(const CStringW& windowId);
};

/** The installed embedding object, or null (then there are no windows). */
IQvBrowserEmbed* QvGetBrowserEmbed();
/** Installs the embedding object (null removes it); returns the one before. */
IQvBrowserEmbed* QvSetBrowserEmbed(IQvBrowserEmbed* embed);

/** The window id of a window: its address as "%p"; empty for none. */
CStringW QvWindowIdForWindow(const QvBrowserWindow* window);

// ---- the browser-side sink ---------------------------------------------------------------

/**
 * The toolbar and bars of the browser-side interface, as the page model
 * reaches them. Every operation does nothing until a connector installs its
 * own sink.
 */
class IQvBrowserUISink
{
public:
    virtual ~IQvBrowserUISink() = default;
    /** The toolbar of the window ends its tracking (finish) and closes its mini dialog. */
    virtual void ToolbarTrackShouldBeFinished(QvBrowserWindow* window, bool finish) { (void)window, (void)finish; }
    virtual void ToolbarCloseMiniDialog(QvBrowserWindow* window) { (void)window; }
    /** The matching-logins bar of a window has new matches. */
    virtual void UpdateMatchBar(QvBrowserWindow* window) { (void)window; }
    /** The window's toolbar, when it has one, shows no matching logins and refreshes its identity. */
    virtual void ToolbarShowNoMatches(QvBrowserWindow* window) { (void)window; }
};

/** The installed sink; a sink that does nothing when none was installed. */
IQvBrowserUISink& QvGetBrowserUISink();
/** Installs the sink (null restores the one that does nothing); returns the one before. */
IQvBrowserUISink* QvSetBrowserUISink(IQvBrowserUISink* sink);

// ---- the notification bars -------------------------------------------------------------

class CSavePassDlgData;
class CQvObjectName;

/**
 * The notification bars over browser tabs (save a login, login tip), as the
 * page model reaches them. The browser-side interface installs the real
 * bars; until it does, nothing is shown and nothing is offered.
 */
class IQvNotificationBars
{
public:
    virtual ~IQvNotificationBars() = default;
    /** Offers to save a captured login over the window's active tab. */
    virtual void ShowSaveBar(QvBrowserWindow* window, const CSavePassDlgData& data) { (void)window, (void)data; }
    /** Shows a login's tip over the window's active tab; on true barId holds the tab's browser id. */
    virtual bool ShowPasscardTip(QvBrowserWindow* window, const CQvObjectName& login, CStringW& barId)
    {
        (void)window, (void)login, (void)barId;
        return false;
    }
    /** Removes whatever bar the tab of barId shows; nothing for an empty or unknown id. */
    virtual void CancelPasscardTip(const CStringW& barId) { (void)barId; }
    /** The browser active overall changed: each tab's bar re-checks whether it shows. */
    virtual void OnSetActiveBrowserKey(const CStringW& browserId) { (void)browserId; }
};

/** The installed bars; bars that show nothing when none were installed. */
IQvNotificationBars& QvGetNotificationBars();
/** Installs the bars (null restores the ones that show nothing); returns the ones before. */
IQvNotificationBars* QvSetNotificationBars(IQvNotificationBars* bars);

// ---- the connector kind ---------------------------------------------------------------

/** Which connector this process is; kNone in the menu-bar and main programs. */
enum EnQvConnectorKind : int
{
    QV_CONNECTOR_NONE = 0,
    QV_CONNECTOR_FIREFOX = 1,
    QV_CONNECTOR_CHROME = 2,
    QV_CONNECTOR_SAFARI = 3,
};

EnQvConnectorKind QvGetConnectorKind();
void QvSetConnectorKind(EnQvConnectorKind kind);
