#pragma once
// The toolbar of a Chrome window: the browser toolbar in a floating panel of
// the host, one per Chrome window. The extension says when and where it is
// shown ("updateNativeToolbar"); while the panel is key it asks the window's
// active tab for the browser window's rectangle twice a second; it hides
// 0.1 s after it loses key status, after a sheet on it ends, or after the
// user goes to the browser or to any other program, unless the host is in
// front again by then.
//
// Which program is in front comes from the UI layer's active-application
// report: this process, the browser that started the host (its executable
// as the browser table knows it), or anything else.
//
// Main thread only; every delayed step runs in the common run-loop modes,
// so it also fires inside modal loops.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVChromeToolbar.h"
#include "notify/LocalNotifications.h"
#include "runloop/RunLoop.h"
#include "ui/Window.h"

class QVBrowserToolbar;

/** The kinds of front program the panel tells apart. */
enum QvChromeFrontApp : int
{
    kQvFrontAppBrowser = 0,
    kQvFrontAppThisProgram = 1,
    kQvFrontAppOther = 2,
};

/** Brings the browser back to the front; by default starts its command from the browser table. */
using QvChromeBrowserLauncher = std::function<void()>;
/** Replaces the launcher (empty: the default); tests record the launch instead. */
void QvSetChromeBrowserLauncher(QvChromeBrowserLauncher launcher);

class QVChromeToolbarPanel : public platform::ui::Window
{
public:
    /** The hide delay after a change of key window or of front program. */
    static constexpr std::chrono::milliseconds kHideDelay{100};
    /** The interval of the rectangle requests while the panel is key. */
    static constexpr std::chrono::milliseconds kPositionInterval{500};

    /**
     * A non-activating, borderless panel with a shadow, watching key changes
     * of every window and the front program. browserWindow is the window the
     * page model knows the panel's Chrome window by.
     */
    QVChromeToolbarPanel(const platform::ui::Rect& contentRect, QvBrowserWindow* browserWindow);
    ~QVChromeToolbarPanel() override;

    bool CanBecomeKeyWindow() const override { return true; }

    /** The kind of program in front now (any program is "other" while the desktop names none). */
    static int activeAppType();
    int lastActiveAppType() const { return m_lastActiveAppType; }
    /** The front program changed (or may have): hides, keeps or clears as the new kind asks. */
    void appChanged();
    /** Hides the panel after the delay unless cancelled meanwhile. */
    void scheduleOrderOut();
    void cancelScheduleOrderOut();
    bool hasScheduledOrderOut() const { return !m_pendingHides.empty(); }
    /** The delayed hide: what the kind of front program asks. */
    void hideIfNoKeyWindow();
    /** Ends the application's modal loop and closes its window, if there is one. */
    static void abortModal();
    /** Asks the active tab of the panel's window for its rectangle. */
    void periodicUpdatePosition();
    /**
     * Hides the panel: the position timer stops, a modal window of the
     * application comes back to the front as key, and when this program is
     * left in front without a key window the browser is brought back.
     */
    void orderOutPanel();
    bool hasPositionTimer() const { return m_timerGetRect != 0; }

private:
    void becomeKeyWindow();

    QvBrowserWindow* m_browserWindow;
    int m_lastActiveAppType = kQvFrontAppOther;
    platform::TimerId m_timerGetRect = 0;
    std::vector<platform::TimerId> m_pendingHides;
    std::vector<platform::ObserverToken> m_observers;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

/** The toolbar of one Chrome window: its panel, the browser toolbar in it, and the page model's window. */
class QVChromeNativeToolbar final : public QVChromeToolbar
{
public:
    /** The panel's content size for a vertical or a horizontal toolbar, before the toolbar sizes it. */
    static platform::ui::Size initialContentSize(bool vertical);

    explicit QVChromeNativeToolbar(bool vertical);
    ~QVChromeNativeToolbar() override;

    platform::ui::Window* panel() override { return m_panel.get(); }
    QvBrowserWindow* window() override { return &m_window; }
    void unsubscribeNotifications() override;
    void exitToolbar() override;

    QVChromeToolbarPanel& chromePanel() { return *m_panel; }
    /** The browser toolbar; null when its interface file could not be read. */
    QVBrowserToolbar* toolbar() const { return m_toolbar.get(); }

private:
    QvBrowserWindow m_window;
    std::unique_ptr<QVChromeToolbarPanel> m_panel;
    std::shared_ptr<QVBrowserToolbar> m_toolbar;
};

/**
 * Installs the browser toolbars as this connector's toolbars: every Chrome
 * window gets a QVChromeNativeToolbar. Uninstall restores the plain panels.
 */
void QvInstallChromeToolbars();
void QvUninstallChromeToolbars();

/**
 * Shows the last active window's toolbar where the extension says: the
 * panel's content keeps its size, its left edge at x = a2 - a0 and its top
 * edge a3 - a1 below the top of the first screen; the active tab is asked
 * for its rectangle; the panel floats, comes to the front and becomes key.
 * Nothing happens before any window was active.
 * @return whether a panel was shown
 */
bool QvChromeUpdateNativeToolbar(int a0, int a1, int a2, int a3);
