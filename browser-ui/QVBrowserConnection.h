#pragma once
// How the window-side code (item nodes, login menu, bars, pop-ups) reaches
// the connector it runs in: the connector's embedding object, the toolbar of
// a window, the browser window behind a window of the UI layer, and the main
// application for items that open there. The toolbar is made by the
// connectors; until it exists a connector installs what it has through
// QVBrowserToolbarDirectory.
//
// The two applications install nothing: there the embedding object is
// absent, windows have no toolbar, and the run methods that need a browser
// do nothing.

#include <functional>
#include <string>
#include <vector>

#include "QvBrowserEmbed.h"
#include "QvObjectName.h"

namespace platform::ui {
class Window;
}
class CPasscardMatchList;

/** What the window side asks of one window's toolbar. */
class QVBrowserToolbarRef
{
public:
    virtual ~QVBrowserToolbarRef() = default;
    /** The toolbar leaves any pop-up or tracking it has open. */
    virtual void exitToolbar() {}
    /** Whether the toolbar stands vertically (menus open beside its buttons). */
    virtual bool isVertical() const { return false; }
    virtual void updateWithMatchPasscards(const CPasscardMatchList& list) { (void)list; }
    virtual void updateMatchingIdentity() {}
    /** The current identity changed; null for none. */
    virtual void updateSelectedIdentity(const CQvObjectName* identity) { (void)identity; }
    /** The matching-logins pop-up selected a login. */
    virtual void updateWithPasscardName(const CQvObjectName& name) { (void)name; }
    /** The matching-logins pop-up closed with a login selected. */
    virtual void updateSelectedMatching(const CQvObjectName& name) { (void)name; }
};

/** The connector's toolbars and browser windows, as the window side finds them. */
class QVBrowserToolbarDirectory
{
public:
    virtual ~QVBrowserToolbarDirectory() = default;
    /** The toolbar shown with a window of the UI layer, or null. */
    virtual QVBrowserToolbarRef* toolbarWithWindow(platform::ui::Window* window) = 0;
    /** The toolbar of a browser window, or null. */
    virtual QVBrowserToolbarRef* toolbarWithBrowserWindow(QvBrowserWindow* window) = 0;
    /** The browser window a window of the UI layer belongs to (the window
     *  itself, or the one its toolbar sits on), or null. */
    virtual QvBrowserWindow* browserWindowForWindow(platform::ui::Window* window) = 0;
};

namespace QVBrowserConnection {

/** The connector's embedding object; null in the two applications. */
QVBrowserEmbedProtocol* browserEmbedProxy();

/** Installs the directory (not owned; null: no toolbars). */
void setToolbarDirectory(QVBrowserToolbarDirectory* directory);
QVBrowserToolbarDirectory* toolbarDirectory();
/** The toolbar of the window through the directory, or null. */
QVBrowserToolbarRef* toolbarWithWindow(platform::ui::Window* window);
/** The value of a request's "browserWindow": the browser window, or the null value. */
QvEmbedValue browserWindowValue(platform::ui::Window* window);

/** Starts a program with an argv; the default spawns it detached. */
using Opener = std::function<void(const std::vector<std::string>& argv)>;
/** Installs the opener (empty: the default); returns the one before. */
Opener setOpener(Opener opener);
/** Opens an item file with the main application: its program with the file as the one argument. */
void openWithMainApplication(const CStringW& path);
/** Starts a program of the system (argv[0] its path) through the opener. */
void startProgram(const std::vector<std::string>& argv);

/**
 * Called once by a connector at start: installs the hub's window side (item
 * nodes that run their items, addresses opened through the embedding
 * object) and the search list's node factory, and marks the process as a
 * connector. Uninstall undoes both (tests).
 */
void installConnectorWindowSide();
void uninstallConnectorWindowSide();
/** Whether this process is a connector (the window side is installed). */
bool isConnector();

} // namespace QVBrowserConnection

/** Opens an address in the window's browser through the embedding object; nothing without one. */
void MacOpenUrlInWebBrowser(const std::string& url, platform::ui::Window* window, bool newTab);
