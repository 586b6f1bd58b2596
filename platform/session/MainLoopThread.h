#pragma once
// A GLib main loop run on a thread of its own, with its context made that
// thread's default, so that the D-Bus signals subscribed under the context
// are delivered there and never on the caller's thread.

#include <glib.h>

#include <thread>

namespace platform {

/**
 * Starts running mainLoop, whose context is context, on a new thread.
 * The caller quits the loop and joins the thread.
 */
inline std::thread StartMainLoopThread(GMainContext* context, GMainLoop* mainLoop)
{
    return std::thread([context, mainLoop] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(mainLoop);
        g_main_context_pop_thread_default(context);
    });
}

} // namespace platform
