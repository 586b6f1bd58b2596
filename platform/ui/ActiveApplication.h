#pragma once
// Which program the desktop has made active (the one whose window holds the
// keyboard), by process id, and its changes. Windows shown over another
// program's window (a pop-up next to a browser's toolbar) watch it: another
// program coming to the front means the user has gone elsewhere.
//
// A display realisation installs the source that reads the desktop (on X11
// the root window's _NET_ACTIVE_WINDOW, then that window's _NET_WM_PID) and
// reports each change; without a display the report is what tests script.
// Main thread only, except ActiveApplicationProcessId without a source.

#include "notify/LocalNotifications.h"

namespace platform::ui {

/** Posted on the default notification centre (object null) when another
 *  program became active; the user information holds its process id. */
inline constexpr const char* kActiveApplicationDidChangeNotification =
    "NSWorkspaceDidActivateApplicationNotification";
/** The user-information key of the process id, in decimal ("0": none). */
inline constexpr const char* kApplicationProcessIdentifierKey = "NSApplicationProcessIdentifier";

/** Where a display realisation reads the active program from. */
class ActiveApplicationSource
{
public:
    virtual ~ActiveApplicationSource() = default;
    /** The active program's process id now; 0 when the desktop names none or does not say. */
    virtual int ActiveProcessId() = 0;
};

/**
 * The active program's process id: asked of the installed source, else the
 * last report. 0 when no program is known to be active (no window manager
 * keeps the record, or nothing was reported).
 */
int ActiveApplicationProcessId();

/**
 * Notes the active program and, when it differs from the last report,
 * posts kActiveApplicationDidChangeNotification. A realisation calls it
 * when the desktop tells of a change; headless tests script the desktop
 * with it.
 */
void ReportActiveApplication(int pid);

/** Installs (null: removes) the realisation's source. */
void SetActiveApplicationSource(ActiveApplicationSource* source);
ActiveApplicationSource* GetActiveApplicationSource();

} // namespace platform::ui
