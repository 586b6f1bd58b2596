#pragma once
// The Firefox connector's own diagnostic log, "ff_plugin.log" in the user's
// application-data folder (mode 0600): UTF-8, appended to, never rewritten.
// Each write adds one entry, the local time as "%H:%M:%S.%F " (milliseconds)
// followed by the text as given. What goes into it is the dump of the
// application's windows and views that the add-on asks for through
// dumpAllWindows. A log created more than a day ago is removed when the
// connector starts in a process.
//
// Also here: a view's rectangle on the screen, and the capture of the call
// stack that the callback layer keeps while it calls into the add-on.
//
// Main thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace platform::ui {
class View;
}

using FFLogClock = std::function<std::chrono::system_clock::time_point()>;

/** Replaces the clock of the entries' times and of the log's age (null restores the system's). */
void FFPluginLogSetClock(FFLogClock clock);
/** Makes the log lie at path instead (empty restores "ff_plugin.log" in the application-data folder). */
void FFPluginLogSetPath(const std::string& path);
std::string FFPluginLogPath();

/**
 * Appends text (UTF-8) to the end of the file, keeping all that is there.
 * A file that does not exist is written anew, atomically, with mode 0600.
 * @return false when the text could not be written
 */
bool appendToFile(const std::string& path, const std::string& text);

/** Writes one entry: the time, then the text. */
bool writeLog(const std::string& text);
/** Formats with the library's formatter and writes the result as one entry. */
bool writeLogf(const char16_t* pattern, ...);

/**
 * When the file was created: its birth time where the file system records
 * one, else its change time. false when the file cannot be examined.
 */
bool FFPluginLogCreationTime(const std::string& path, std::chrono::system_clock::time_point& created);
/** Removes the log when it was created more than 86,400 s ago and answers that; otherwise true. */
bool removeOldLog();
/** Removes the log file. */
bool removeLog();

/** The view's bounds in its window's base coordinates, moved to the screen; zero for no view. */
platform::ui::Rect getViewScreenRect(const platform::ui::View* view);

/**
 * The current thread's call-stack symbols (glibc's backtrace_symbols), else
 * its return addresses; nullopt when neither can be had.
 */
std::optional<std::vector<std::string>> stackTrace();

/**
 * Writes the tree of the application's visible windows, in the
 * application's order: each window, its child windows two blanks further
 * in, then its content view behind " >", each subview two blanks further in
 * front of that marker. Hidden windows and views are marked "#".
 */
extern "C" void dumpAllWindows();
