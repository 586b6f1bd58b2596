#pragma once
// What stands in for the Firefox browser-embed object until that object is
// built: the page model's registry of browsers and frames, and no more. The
// dispatcher reaches it, as it will reach the embed object, only through
// initQvFirefoxEmbed, getQvFirefoxEmbed and releaseQvFirefoxEmbed; the
// operations below are the ones the dispatcher calls, so the embed object
// takes its place without a change to the dispatcher.
//
// Main thread only.

#include <vector>

#include "BrowserController.h"
#include "QvPageSeams.h"

class QVFirefoxEmbedStandIn : public BrowserController, public IQvBrowserEmbed
{
public:
    BrowserFrameObject* createBrowser(const CStringW& browserId, IQvScriptObject* jsObject) override;

    /** The browser's authentication prompt opened; the prompt bar comes with the embed object. */
    void OnPromptOpened(const CStringW& browserId, IQvScriptObject* jsObject);
    /** "filler-rules" and "filler-localization"; any other name has no value. */
    bool getProp(const CStringW& name, CStringW& value);
    bool isTraceOn() const { return false; }
    /** Refreshes the toolbar of the window; there are no toolbars yet. */
    void updateToolbar(QvBrowserWindow* window) { (void)window; }

    /** No browser windows are known yet. */
    std::vector<QvBrowserWindow*> Windows() override { return {}; }
};

/**
 * Creates the process's embed once: starts the module, marks the process as
 * the Firefox connector and makes the embed the page model's embedding
 * object. Safe to call again.
 * @return true when it was created now; false when one existed already
 */
bool initQvFirefoxEmbed();
/** The process's embed; null before "Initialize" and after "Uninitialize". */
QVFirefoxEmbedStandIn* getQvFirefoxEmbed();
/** Drops the embed, its registry and the thread's frame sets. */
void releaseQvFirefoxEmbed();
