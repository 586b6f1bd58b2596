#pragma once
// The start of the main program: its command-line modes (the address of the
// uninstallation page, the removal, an update, running one item, erasing
// all data, installing the components), the end-user agreement before the
// components are installed, and the hand-over to the application, whose
// delegate builds the main window.
//
// Command line (the first argument after the program path is the mode;
// "--verbose" may stand anywhere):
//   --uninstall-statistic            prints the uninstallation page's address
//   --uninstall                      removes the components, then the delegate records it
//   --upgrade <image> [<version>]    installs an update unless that version is skipped
//   --forceupgrade <image> [<version>]  the same without the skip test
//   --objectrun <item file>          runs one item of the data folder, no window
//   --wipeout                        erases all data after a confirmation
//   --updatefiles                    installs the components and exits
//   --updatefilesandstart            installs the components and starts
//   --help                           prints the usage and exits 0
// Another argument beginning with "-" is refused with a message on
// standard error (status 2) before anything is read or written; anything
// else is the ordinary start, of which a session runs one at a time.
//
// Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "zot-string.h"

/**
 * Runs the program with its command line.
 * @return the exit status: 0 for every mode that ends without the
 *         application, -1 when the wait for the running programs before an
 *         installation is cancelled, otherwise the application's status
 */
int QvEditorMain(int argc, char** argv);

/** Whether this process holds the session's one editor name (claimed by
 *  QvEditorMain's ordinary start until it returns). */
bool QvEditorInstanceClaimed();

/**
 * Whether an update to version is skipped because the user chose to skip
 * ignored (or a later one): both are three dot-separated numbers and
 * version is not above ignored, compared major, minor, then build as
 * numbers. Any other form of either never skips.
 */
bool QvIsUpdateVersionSkipped(const CStringW& ignored, const CStringW& version);

/**
 * The file name of the end-user agreement text for a language code of the
 * resource loader ("de", "pt-BR", "zh-Hans" ...); "License-en.txt" for a
 * language without a text of its own.
 */
CStringW QvLicenseFileForLanguage(const CStringW& language);

/** The ".inbundle" marker of a program started from the distribution
 *  image: in the folder that holds the program's own folder. */
std::string QvInBundleMarkerPath(const std::string& programPath);

/** What runs the application with the delegate (QvRunEditorApplication
 *  unless a test sets another; empty restores it). */
using QvEditorApplicationRunner = std::function<int(const std::vector<std::string>& args)>;
void QvSetEditorApplicationRunnerForTest(QvEditorApplicationRunner runner);
