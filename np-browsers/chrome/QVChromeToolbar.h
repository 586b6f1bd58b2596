#pragma once
// The toolbar the Chrome connector keeps for each Chrome window, as the
// embed object needs it: the panel that carries it (the object of the
// window notifications), the browser window the page model knows it by,
// leaving (its panel is ordered out) and the end of its observing. The
// toolbar proper is installed through the factory; until one is, each
// window gets a plain panel that shows nothing.

#include <functional>
#include <memory>

#include "QvPageSeams.h"
#include "zot-string.h"

namespace platform::ui {
class Window;
}

class QVChromeToolbar
{
public:
    virtual ~QVChromeToolbar() = default;
    /** The toolbar panel; the object of "QVChromeWindowActivated" and its kin. */
    virtual platform::ui::Window* panel() = 0;
    /** The window of the toolbar's view, as the page model names browser windows. */
    virtual QvBrowserWindow* window() = 0;
    /** The toolbar stops observing notifications (its window has gone). */
    virtual void unsubscribeNotifications() = 0;
    /** The toolbar leaves: its panel is ordered out. */
    virtual void exitToolbar() = 0;
};

/** Makes the toolbar of a Chrome window. */
using QvChromeToolbarFactory = std::function<std::unique_ptr<QVChromeToolbar>(const CStringW& windowId, bool vertical)>;

/** Installs the factory (an empty one restores the plain panel). */
void QvSetChromeToolbarFactory(QvChromeToolbarFactory factory);
/** A toolbar from the installed factory. */
std::unique_ptr<QVChromeToolbar> QvMakeChromeToolbar(const CStringW& windowId, bool vertical);
