#pragma once
// The page model's calls into the parts that are built on top of it: the
// automatic filling and login ranking, the capture of submitted logins and
// the save driver, the browser-window functions, the fill driver's phases
// (The start page's entry points are in
// QvStartPage.h.)
//
// Every call goes through the free functions below. Until the owning code
// lands, each forwards to the installed IQvPageModelLater, whose default
// bodies are the provisional ones (marked so) and which tests replace with a
// recording implementation. The owning code replaces the free function's
// body; nothing else in the page model has to change.

#include <memory>
#include <vector>

#include "QvComInterfaces.h"
#include "QvFillTypes.h"
#include "QvObjectName.h"
#include "QvRecentItems.h"

class CFrameData;
class CFrameSet;
class CPasscard;
struct QvBrowserWindow;

class IQvPageModelLater
{
public:
    virtual ~IQvPageModelLater() = default;

    // ---- the automatic-fill dialogue of the search list
    /** Offers the logins or the identity of the page. There is no such dialogue
     *  on this platform: the default reports the call ("FALSE") and does nothing. */
    virtual void CreateAutoFillDialogue(CFrameSet* frameSet, bool identity, bool identityFits, bool automatic,
                                        const CStringW& url);
};

/** The installed implementation (the provisional one when none was installed). */
IQvPageModelLater& QvGetPageModelLater();
/** Installs one (null restores the provisional one); returns the one before. */
IQvPageModelLater* QvSetPageModelLater(IQvPageModelLater* later);

// ---- the entry points, by their system names ----------------------------------------------

void QvCreateAutoFillDialogue(CFrameSet* frameSet, bool identity, bool identityFits, bool automatic,
                              const CStringW& url);
/**
 * Shows the login's tip in a bar over the window's active tab (the installed
 * notification bars); on true barId holds the tab's browser id, under which
 * MacCancelPasscardTip removes the bar. False when the login has no tip or
 * no bar could be made.
 */
bool MacShowPasscardTip(QvBrowserWindow* window, const CQvObjectName& login, CStringW& barId);
/** Removes the bar registered for the browser id, whatever kind it is. */
void MacCancelPasscardTip(const CStringW& barId);
