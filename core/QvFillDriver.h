#pragma once
// The fill driver: fills one login or identity into the frames of a tab in
// four phases over one QvFormFillSubmitArgs (addresses, the domain warning,
// the identity warnings, the submit). The synchronous (Firefox) connector
// runs the phases here; the asynchronous ones hand the record, names only,
// to the page script, which calls each phase back by name, while the opened
// item stays on this side until the checks send its values to the frames
// they approved.

#include <map>

#include "QvFillTypes.h"
#include "QvObjectName.h"
#include "zot-json.h"
#include "zot-string.h"

class CFrameData;
class CFrameSet;

/**
 * The text-selection ranges of a frame. Only the page's element objects fill
 * them, and no object implements those here, so they stay empty.
 */
struct QvSelectionInfo
{
    bool m_bHasSelection = false;
    bool m_bTextRange = false;
};

/** The per-frame function of QvEnumAllFrames. */
using QvFrameFunction = void (*)(CFrameData& frame, QvSelectionInfo& selection, void* data);

/**
 * Fills the item into the tab of wb (and submits when asked). Nothing is
 * filled without a frame set, on a policy refusal or a cancelled item
 * password; an item that cannot be opened shows its error.
 * @param instances     group name to instance name; may be null
 * @param phonePrefixMode -1 keeps the identity's mode
 */
void QvFillFormsInWindow(IWebBrowserApp* wb, const CQvObjectName& item, bool cancelPending, bool fillNonemptyFields,
                         bool sdk, CStringW* resultText, bool askPassword, const CStringW& itemPassword,
                         bool autoFillWithoutAsking, bool submit, bool useEnglishSelectValues,
                         const std::map<CStringW, CStringW>* instances, int phonePrefixMode);

/** Sends the record, names only, to the page script ("FillFormsInWindow", not waiting). */
void QvFillFormsInWindowJS(IWebBrowserApp* wb, const QvFormFillSubmitArgs& args, uint32_t generation = 0);

/**
 * Binds an in-place fill of the asynchronous connectors to the tab: the
 * opened item (copied), its arguments, a new generation, and the top frame
 * and document the names-only record is then sent to. It replaces the
 * tab's earlier in-place fill.
 */
void BindInPlaceFill(CFrameSet& set, const QvFormFillSubmitArgs& args, const CPasscard& login,
                     const CIdentity& identity);
/**
 * Runs a phase the page script called back for the tab's bound in-place
 * fill. Taken only from the bound frame and document, for the fill's
 * generation and item; the addresses are the connector's, the item and its
 * flags this side's, and only the counts of the script's test fill come
 * from the record. After phase 3 lets the fill go on, the values go with
 * "FillFormsInFrame" to the frames phase 2 approved (and, for a login, to
 * the tab's other frames of its site), once.
 * @return false when the call was ignored (traced by its reason only)
 */
bool QvRunBoundFillPhase(CFrameData& frame, const CStringW& phase, const CJSONDocument::CValue* argsValue);

void QvFillFormsInWindow_Phase1_CheckURLs(QvFormFillSubmitArgs* args);
void QvFillFormsInWindow_Phase2_CheckFillingAndShowWarning(QvFormFillSubmitArgs* args);
void QvFillFormsInWindow_Phase3_OverallTestAndWarnings(QvFormFillSubmitArgs* args);
void QvFillFormsInWindow_Phase4_Submit(QvFormFillSubmitArgs* args);
/** Runs the phase the page script names ("Phase1_CheckURLs" ...); false for an unknown name. */
bool QvRunFillPhase(const CStringW& phase, QvFormFillSubmitArgs& args);

/**
 * Runs function over the frames (the given list, or the tab's frames, top
 * first); a frame with a text selection is the only one visited.
 */
void QvEnumAllFrames(CFrameSet& frameSet, QvFrameFunction function, void* data,
                     const std::vector<CFrameData*>* frames);
/** Whether the frame has a text selection holding form fields ("HaveSelection" in Firefox). */
bool QvPrepareSelectionRanges(CFrameData& frame, QvSelectionInfo& selection);
/** The test pass and the fill pass over one frame (data: the arguments record). */
void QvFillFormsInWindow_TestFrame(CFrameData& frame, QvSelectionInfo& selection, void* data);
void QvDoFillFormsInFrame(CFrameData& frame, QvSelectionInfo& selection, void* data);

/**
 * Fills or test-fills one document for the filler: through the page script
 * where the document's browser object has a script host and the document
 * gives no elements, otherwise through the form filler's own fill.
 * @return false when the synchronous script gave no readable report
 */
bool QvFillDocument(CFormFillerData& filler, IHTMLDocument2* document, bool actuallyFill, bool fillInvisibleFields,
                    bool third);
/** The hook between filling and submitting; it does nothing. */
void QvDoAfterFillBeforeSubmit(IHTMLDocument2* document);
