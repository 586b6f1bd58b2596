#pragma once
// Item commands shared by the main window, its navigator and the
// command-line item run: delete, protect, run, new folder, unique names,
// clone and list printing. Each talks to the user through message boxes and
// answers with success.

#include <cstdint>
#include <vector>

#include "QVSettings.h"
#include "zot-string.h"

class IWebBrowserApp;

/** Asks once, then deletes every item in order; the first failure is shown
 *  and ends the command (items deleted before stay deleted). */
bool QvCmdDelete(const ZOT::CZotArray<CQvObjectName>& names, void* window);

/** Protects a login or safenote with password, or unprotects it; a login
 *  with a blocking field is refused. An item that cannot be opened is
 *  skipped silently. */
void QvCmdSetProtectPasscard(const CQvObjectName& name, void* window, bool protect, const CStringW& password);
void QvCmdSetProtectIdentity(const CQvObjectName& name, void* window, bool protect, const CStringW& password);

/** Runs one login through go-fill; tempPath receives the temporary login
 *  file go-fill made for the run. */
void QvDoGoFillCommand(void* ignored, bool fill, bool submit, bool newWindow, const CQvObjectName& name,
                       void* parent, CStringW& tempPath);
/** Runs each login of the list in order; tempPaths, when given, receives
 *  the temporary login file of each run that made one, for the caller to
 *  delete. */
void QvDoGoFillCommand(bool submit, void* window, const ZOT::CZotArray<CQvObjectName>& names,
                       std::vector<CStringW>* tempPaths = nullptr);

/** The go-fill the run commands call (QvGoFill's signature). */
using QvGoFillFunction = bool (*)(IWebBrowserApp* browser, bool fill, bool submit, int target, void* parent,
                                  const CQvObjectName& name, const CStringW& url, bool recordUsage,
                                  CStringW& tempPath);
/** Replaces it (null: QvGoFill again); returns the one before. */
QvGoFillFunction QvSetGoFillFunction(QvGoFillFunction function);

/** Creates baseFolder/name, numbering the name "name (1)", "name (2)" ...
 *  when taken; name receives the name used. Owner-only (0700), like the
 *  data folder. */
bool MacQvCreateNewFolder(const CStringW& baseFolder, CStringW& name, CStringW& errText);

/** Puts the own names in use for the type and mode (and their stems
 *  without suffix or secondSuffix) into used, in lower case. */
void MacQvFillUniqueList(int32_t type, int32_t mode, CQvNameSet& used, const CStringW& suffix,
                         const CStringW* secondSuffix = nullptr);
/** A name not in use anywhere in the data folder, numbered with suffix. */
CStringW MacQvMakeGloballyUniqueName(int32_t type, int32_t mode, const CStringW& baseName, const CStringW& suffix);

/** Clones the item beside itself under a unique name; name becomes the
 *  clone's. A login of a multi-step chain puts its clone into the chain. */
bool QvCmdClone(CQvObjectName& name, void* window);

/** Writes every item of the type into an owner-only HTML page in the
 *  desktop folder and opens it with the desktop's opener. */
void CallPrintList(void* window, int32_t type, bool unused = false, int unusedNumber = 0);
