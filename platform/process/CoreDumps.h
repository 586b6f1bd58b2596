#pragma once
// A program that holds passwords keeps them out of core files: at start it
// sets its core-file limit to nothing and marks itself not dumpable, which
// also keeps other processes of the same user from reading its memory
// through ptrace or /proc/<pid>/mem. Programs it starts are dumpable again
// (the kernel resets the mark at exec) but keep the core-file limit.

#include <string>

namespace platform {

/**
 * Sets RLIMIT_CORE (soft and hard) to 0 and PR_SET_DUMPABLE to 0.
 * @return false with the failing call and its system error in error; the
 *         steps that worked stay in force.
 */
bool TurnOffCoreDumps(std::string& error);

/** TurnOffCoreDumps for a program's main: a failure is written to standard
 *  error and the program goes on. */
void TurnOffCoreDumpsAtStart();

} // namespace platform
