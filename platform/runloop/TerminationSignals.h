#pragma once
// SIGTERM (a stop by pid, the session ending) and SIGINT (Ctrl+C at a
// terminal) asked of a program as events of its run loop. The handler only
// records the signal and writes one byte to a pipe, which is all a signal
// handler may safely do; whatever the program does to end then runs on the
// loop's thread, inside whichever loop (modal or not) runs at the time.
//
// Programs the process starts get the default dispositions back (the
// kernel resets caught signals at exec) and an unchanged signal mask.

#include <functional>
#include <string>

#include "runloop/RunLoop.h"

namespace platform {

/**
 * Catches SIGTERM and SIGINT from now on (process-wide; calls nest, each
 * successful one paired with a ReleaseTerminationSignals). Interrupted
 * system calls restart, so other threads never see EINTR for these signals.
 * A signal ignored when the first catch begins stays ignored. A second
 * signal after the first ends the program by the signal's default action,
 * for a clean end that cannot finish.
 * @return false with the failing call and its error in error; the
 *         dispositions then stay as they were
 */
bool CatchTerminationSignals(std::string& error);

/** Ends one CatchTerminationSignals; the last one gives the signals back the
 *  dispositions they had before the first and forgets the signal received. */
void ReleaseTerminationSignals();

/** The first termination signal that arrived since the catch began; 0 while none did. Any thread. */
int TerminationSignalReceived();

/**
 * Calls onSignal(signal) on loop's thread, in every mode, once for the
 * termination signal that arrived (also for those that arrived
 * before the call). Needs CatchTerminationSignals first.
 * @return the source, to be removed with loop.RemoveFdSource; 0 when
 *         signals are not caught
 */
SourceId WatchTerminationSignals(RunLoop& loop, std::function<void(int signal)> onSignal);

} // namespace platform
