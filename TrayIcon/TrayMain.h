#pragma once
// The start of the menu-bar program, shared by kelvanor-tray and the test
// program that runs it against test servers.

#include <functional>

/**
 * Runs the program with its command line. afterStart (may be empty) runs
 * once the module and the synchronisation controller exist, before launch.
 * @return the exit status: 0 for a normal end; in batch mode 0 only after a
 *         successful run
 */
int QvTrayMain(int argc, char** argv, const std::function<void()>& afterStart = {});
