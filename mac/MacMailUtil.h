#pragma once
// Reporting a job's run outside the SMTP sender: mail through the system's
// mail program, and starting a program or script chosen by the user.
//
// This platform has no mail program to drive, so sendEmailMessage always
// reports that no mail account exists; mail goes through the SMTP sender.
// Programs and scripts start from an argument vector, never through a
// shell: the arguments text is split by parseArgs and each piece reaches the
// program exactly as written.

#include <optional>
#include <vector>

#include "zot-list.h"
#include "zot-string.h"

/**
 * Would send one mail through the system's mail program.
 * @return always false here, with "There is no valid Mail.app account, ..."
 */
bool sendEmailMessage(const CStringA& recipients, const CStringA& body, const CStringA& subject,
                      const ZOT::CZotArray<CStringW>& attachments, CStringW& errText);

/**
 * Starts a program: path may be wrapped in double quotes and may carry a
 * "file:" or "file://" prefix. A path ending in ".app" is a bundle folder
 * whose executable is "Contents/MacOS/<name without .app>"; a ".scpt" or
 * ".scptd" path runs through "osascript"; any other path is run itself.
 * Standard error is inherited, standard input is /dev/null.
 * @param output with wait: the program's standard output (UTF-8 decoded)
 * @param wait   true: read the output to its end, then wait for the exit;
 *               false: return once started (output goes to /dev/null and the
 *               child is reaped in the background)
 * @return false with errText when the program cannot be started, and with
 *         wait when it was ended by a signal ("failed with termination
 *         status: <signal>" and the output); any exit status is success
 */
bool runScriptOrProgram(const CStringW& path, const CStringW& arguments, CStringW& output, bool wait,
                        CStringW& errText);

/**
 * Splits an argument text at blanks. An argument that begins with a double
 * quote runs to the next one (blanks included, quotes dropped; an unclosed
 * quote takes the rest of the text); text right after a closing quote is an
 * argument of its own; text right before an opening quote is joined with the
 * quoted text (name="a value" gives name=a value). Empty arguments are
 * dropped.
 * @return no value for an empty text, else the arguments (possibly none)
 */
std::optional<std::vector<CStringW>> parseArgs(const CStringW& text);

/** runScriptOrProgram with the arguments already split: each one reaches the
 *  program exactly as given, whatever characters it holds. */
bool runScriptOrProgram(const CStringW& path, const std::vector<CStringW>& arguments, CStringW& output, bool wait,
                        CStringW& errText);
