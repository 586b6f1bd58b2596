// The toolbars as the window side and the page model reach them: the
// directory of the window side (toolbar of a window, of a browser window,
// browser window of a window) and the page model's sink.

#include "BrowserController.h"
#include "FrameManager.h"
#include "MQVObject.h"
#include "QVBrowserToolbar.h"
#include "QVPasscardsMenu.h"
#include "QVMacDocument.h"
#include "QVSettings.h"

using namespace platform::ui;

namespace {

// Finds a toolbar by the page model's window pointer, walking the registry, which is keyed by
// window number and so offers no direct lookup. Null is turned away first because a toolbar whose
// browser window was not set yet holds null too and would otherwise match. The pointer returned is
// borrowed: the registry's shared pointer owns the toolbar.
QVBrowserToolbar* ToolbarOfBrowserWindow(QvBrowserWindow* window)
{
    if (window == nullptr)
        return nullptr;
    for (const auto& [number, toolbar] : QVBrowserToolbar::sharedToolbarsForWindows())
        if (toolbar->browserWindow() == window)
            return toolbar.get();
    return nullptr;
}

class ToolbarDirectory final : public QVBrowserToolbarDirectory
{
public:
    QVBrowserToolbarRef* toolbarWithWindow(Window* window) override
    {
        return QVBrowserToolbar::toolbarWithWindow(window);
    }
    QVBrowserToolbarRef* toolbarWithBrowserWindow(QvBrowserWindow* window) override
    {
        return ToolbarOfBrowserWindow(window);
    }
    QvBrowserWindow* browserWindowForWindow(Window* window) override
    {
        QVBrowserToolbar* toolbar = QVBrowserToolbar::toolbarWithWindow(window);
        return toolbar ? toolbar->browserWindow() : nullptr;
    }
};

class ToolbarSink final : public IQvBrowserUISink
{
public:
    // Goes through the search menu rather than the toolbar, so nothing happens when no search menu
    // is open. The flag of the call is not used.
    void ToolbarTrackShouldBeFinished(QvBrowserWindow* window, bool) override
    {
        if (QVBrowserToolbar* toolbar = ToolbarOfBrowserWindow(window))
            if (toolbar->searchMenu())
                toolbar->searchMenu()->menuWithSearchClose();
    }
    void ToolbarCloseMiniDialog(QvBrowserWindow* window) override
    {
        if (QVBrowserToolbar* toolbar = ToolbarOfBrowserWindow(window))
            toolbar->closeMiniDialog();
    }
    void UpdateMatchBar(QvBrowserWindow* window) override
    {
        QVBrowserToolbar* toolbar = ToolbarOfBrowserWindow(window);
        if (toolbar == nullptr)
            return;
        // The logins of the window's active tab, as its page model matched them.
        CPasscardMatchList list;
        // The list stays empty when there is no embedding, no page model for the active tab or no
        // frame set. It is still handed on below, so the toolbar is told of no matches instead of
        // being left with those of an earlier page.
        if (QVBrowserEmbedProtocol* embed = QVBrowserConnection::browserEmbedProxy()) {
            BrowserFrameObject* browser = embed->browserWithId(embed->activeBrowserIdForWindow(window));
            CQvComQIPtr<QVMacWebBrowserApp> app = browser ? QVMacWebBrowserApp::getInstanceIfExists(browser)
                                                          : CQvComQIPtr<QVMacWebBrowserApp>();
            CQvComQIPtr<IWebBrowserApp> wb(app);
            CRefCountingPtr<CFrameSet> frameSet;
            if (wb && QvFindCreateFrameSet(wb, frameSet) && frameSet)
                frameSet->GetMatchingPasscards(list, g_Settings.GetOrderByUrlMatch() != 0);
        }
        toolbar->updateWithMatchPasscards(list);
        toolbar->updateMatchingIdentity();
    }
    void ToolbarShowNoMatches(QvBrowserWindow* window) override
    {
        if (QVBrowserToolbar* toolbar = ToolbarOfBrowserWindow(window)) {
            // The same two calls in the same order as in UpdateMatchBar, with an empty list and
            // without asking the page model.
            toolbar->updateWithMatchPasscards(CPasscardMatchList());
            toolbar->updateMatchingIdentity();
        }
    }

    IQvBrowserUISink* before = nullptr;
};

ToolbarDirectory g_directory;
ToolbarSink g_sink;
QVBrowserToolbarDirectory* g_directoryBefore = nullptr;

} // namespace

// Pair each call with one uninstall. A second install in a row would remember these very objects
// as the previous ones, and uninstalling would then put them back.
void QVInstallBrowserToolbars()
{
    g_directoryBefore = QVBrowserConnection::toolbarDirectory();
    QVBrowserConnection::setToolbarDirectory(&g_directory);
    g_sink.before = QvSetBrowserUISink(&g_sink);
}

void QVUninstallBrowserToolbars()
{
    QVBrowserConnection::setToolbarDirectory(g_directoryBefore);
    QvSetBrowserUISink(g_sink.before);
    g_directoryBefore = nullptr;
    g_sink.before = nullptr;
}
