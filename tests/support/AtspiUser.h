#pragma once
// The python3 AT-SPI client (tests/support/atspi_user.py) as display tests
// drive it: started on a plan for this process, its report read while the
// test's own loop keeps turning (the client asks the program while it
// reads), and the report's lines split into findings.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/Spawn.h"
#include "support/Peer.h"

namespace kvtest {

/** One line of the client's report: a window, a node, a step's result or an error. */
struct AtspiFound
{
    std::string kind, role, name, states, actions, text;
    std::vector<int> extents;
    /** The accessible description (a widget's tooltip, where it has one). */
    std::string description;

    bool Has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
    bool CanDo(const std::string& action) const { return ("," + actions + ",").find("," + action + ",") != std::string::npos; }
};

inline std::vector<std::string> AtspiSplit(const std::string& s, char by)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by))
        out.push_back(part);
    if (!s.empty() && s.back() == by)
        out.emplace_back();
    return out;
}

inline std::vector<AtspiFound> ParseAtspiReport(const std::string& report)
{
    std::vector<AtspiFound> out;
    for (const std::string& line : AtspiSplit(report, '\n'))
    {
        const std::vector<std::string> f = AtspiSplit(line, '\t');
        if (f.empty() || f[0].empty())
            continue;
        AtspiFound x;
        x.kind = f[0];
        if (x.kind == "step")
        {
            x.states = f.size() > 1 ? f[1] : "";
            x.text = f.size() > 2 ? f[2] : "";
        }
        else if (x.kind == "error")
            x.text = f.size() > 1 ? f[1] : "";
        else if (f.size() >= 7)
        {
            x.role = f[1], x.name = f[2], x.states = f[3], x.actions = f[4], x.text = f[5];
            for (const std::string& n : AtspiSplit(f[6], ','))
                if (!n.empty())
                    x.extents.push_back(std::stoi(n));
            x.description = f.size() > 7 ? f[7] : "";
        }
        out.push_back(x);
    }
    return out;
}

/** The report's first finding of that kind, role and name, or null. */
inline const AtspiFound* FindAtspiNode(const std::vector<AtspiFound>& report, const std::string& kind,
                                       const std::string& role, const std::string& name)
{
    for (const AtspiFound& f : report)
        if (f.kind == kind && f.role == role && f.name == name)
            return &f;
    return nullptr;
}

/** The report as lines a failed expectation can show. */
inline std::string DumpAtspiReport(const std::vector<AtspiFound>& report)
{
    std::string out;
    for (const AtspiFound& f : report)
        out += f.kind + " [" + f.role + "] \"" + f.name + "\" " + f.states + " {" + f.actions + "} '" + f.text + "'\n";
    return out;
}

/**
 * How many clients of this test program had to be cut at their limit, and
 * how many found no window. A client reading a large window through the
 * accessibility bus, from a program built with the sanitizers on a busy
 * two-core machine, takes a minute or more, and the first one waits for the
 * accessibility bus to start; but once clients hang or find nothing, the
 * later ones get short limits, so a stuck bus or a program that is not on
 * it costs the program's run a few long waits, not one per test, and the
 * run ends well inside its time-out.
 */
inline int& AtspiClientsCut()
{
    static int cut = 0;
    return cut;
}
inline int& AtspiWindowsMissed()
{
    static int missed = 0;
    return missed;
}
/** How long one client may run, in seconds. */
inline int AtspiLimitSeconds()
{
    const int cut = AtspiClientsCut();
    return cut == 0 ? 150 : cut == 1 ? 45 : 15;
}
/** How long the client may wait for its window to show (the accessibility bus starting counts in it). */
inline int AtspiWindowSeconds()
{
    return AtspiWindowsMissed() == 0 ? 30 : 10;
}

/**
 * Starts the client on a whole plan (JSON, as atspi_user.py reads it), with
 * extra "NAME=value" variables in its environment; its output is read
 * without waiting. @return false (error says why) when it could not start
 */
inline bool StartAtspiPlan(const std::string& python, const std::string& plan, platform::ChildProcess& child,
                           std::string& error, const std::vector<std::string>& environment = {})
{
    platform::SpawnOptions options;
    options.argv = {python, SourceDir() + "/tests/support/atspi_user.py", plan};
    options.stdoutMode = platform::StreamMode::Pipe;
    options.extraEnvironment = environment;
    if (!platform::Spawn(options, child, error))
        return false;
    fcntl(child.StdoutFd(), F_SETFL, fcntl(child.StdoutFd(), F_GETFL) | O_NONBLOCK);
    return true;
}

/**
 * Starts the client on a plan: the roles of the window it waits for and
 * its steps, both as JSON list contents, and the window's title when
 * another window of the same role shows too. With whole false the client
 * reads no whole window: its steps search for their nodes, and its report
 * holds no nodes. @return false (error says why) when it could not start
 */
inline bool StartAtspiUser(const std::string& python, const std::string& roles, const std::string& steps,
                           platform::ChildProcess& child, std::string& error, const std::string& title = {},
                           bool whole = true)
{
    const std::string plan = "{\"pid\": " + std::to_string(::getpid()) + ", \"roles\": [" + roles + "], " +
                             (title.empty() ? std::string() : "\"name\": \"" + title + "\", ") +
                             (whole ? std::string() : std::string("\"read\": false, ")) +
                             "\"timeout\": " + std::to_string(AtspiWindowSeconds()) +
                             ", \"limit\": " + std::to_string(AtspiLimitSeconds()) + ", \"steps\": [" + steps + "]}";
    return StartAtspiPlan(python, plan, child, error);
}

/** Whatever the client has written so far, without waiting for more. */
inline void DrainAtspiUser(platform::ChildProcess& child, std::string& out)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
}

/**
 * Adds an error line to the report of a client that ended badly without
 * saying why (a traceback on its standard error), or that had to be cut.
 */
inline void NoteAtspiUserEnd(const platform::ExitStatus& status, bool cut, std::string& out)
{
    if (cut) {
        out += "\nerror\tthe AT-SPI client did not end within " + std::to_string(AtspiLimitSeconds() + 20) +
               " s (its own limit did not cut it) and was killed\n";
        ++AtspiClientsCut();
        return;
    }
    if (status.exited && status.code == 3)
        ++AtspiClientsCut();
    if (status.exited && status.code == 2)
        ++AtspiWindowsMissed();
    if (status.Succeeded() || out.find("error\t") != std::string::npos)
        return;
    // libatspi ends the client with SIGTRAP when it finds no accessibility bus at all.
    out += "\nerror\tthe AT-SPI client ended with " +
           (status.exited ? "status " + std::to_string(status.code)
                          : "signal " + std::to_string(status.signal) +
                                (status.signal == SIGTRAP ? " (no accessibility bus to connect to)" : "")) +
           " before its report was done (its standard error says why)\n";
}

/**
 * Waits for the client's end (its own limit, and a margin past it), calling
 * turn (which runs the test's loop a little) while it waits. @return its
 * report, with an error line when it ended badly; ended is false when it
 * had to be stopped
 */
inline std::string FinishAtspiUser(platform::ChildProcess& child, const std::function<void()>& turn, bool& ended)
{
    std::string out, error;
    platform::ExitStatus status;
    ended = true;
    // The client cuts itself at its limit; the margin only catches one
    // that cannot (its interpreter stuck).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(AtspiLimitSeconds() + 20);
    for (;;)
    {
        DrainAtspiUser(child, out);
        if (!child.WaitFor(std::chrono::milliseconds(0), false, status, error) || !status.timedOut)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
        {
            child.WaitFor(std::chrono::milliseconds(0), true, status, error);
            ended = false;
            break;
        }
        turn();
    }
    DrainAtspiUser(child, out);
    NoteAtspiUserEnd(status, !ended, out);
    return out;
}

/**
 * Runs the client on a plan (as StartAtspiUser) to its end while turn keeps
 * the test's loop going. A client that cannot start, has to be stopped or
 * reports an error fails the test. @return its report
 */
inline std::vector<AtspiFound> RunAtspiUser(const std::string& python, const std::string& roles,
                                            const std::string& steps, const std::function<void()>& turn,
                                            const std::string& title = {}, bool whole = true)
{
    std::string error;
    platform::ChildProcess user;
    EXPECT_TRUE(StartAtspiUser(python, roles, steps, user, error, title, whole)) << error;
    bool ended = true;
    const std::string out = FinishAtspiUser(user, turn, ended);
    EXPECT_TRUE(ended) << "the AT-SPI client did not end";
    std::vector<AtspiFound> report = ParseAtspiReport(out);
    for (const AtspiFound& f : report)
        EXPECT_NE(f.kind, "error") << f.text;
    return report;
}

/**
 * Gives an X window the keyboard the way a test must before it sends keys:
 * waits until the window is viewable (mapped, with its parents), focuses it
 * and waits until the X server says it has the focus, turning the test's
 * loop between tries so the program can map and realise it. Each xwininfo
 * and xdotool run is bounded too. @return failure saying which state did
 * not come within limit
 */
inline ::testing::AssertionResult GiveKeyboard(const std::string& xid, const std::function<void()>& turn,
                                               std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto run = [](std::vector<std::string> argv, std::string& out) {
        platform::SpawnOptions options;
        options.argv = std::move(argv);
        platform::CaptureResult result;
        std::string error;
        const bool ran = platform::RunAndCapture(options, "", 1 << 16, std::chrono::seconds(10), result, error);
        out = result.output;
        return ran && result.status.Succeeded();
    };
    std::string out, state = "none";
    for (;;) {
        if (run({"xwininfo", "-id", xid}, out)) {
            const std::size_t at = out.find("Map State: ");
            state = at == std::string::npos ? "unknown" : out.substr(at + 11, out.find('\n', at) - at - 11);
            if (state == "IsViewable")
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure() << "window " << xid << " was not viewable within "
                                                 << limit.count() / 1000 << " s (map state " << state << ")";
        turn();
    }
    std::string focus;
    for (;;) {
        // --sync waits until the focus is there; a window unmapped meanwhile makes it fail, and the loop tries again.
        if (run({"xdotool", "windowfocus", "--sync", xid}, out) && run({"xdotool", "getwindowfocus"}, focus)) {
            while (!focus.empty() && focus.back() == '\n')
                focus.pop_back();
            if (focus == xid)
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure() << "window " << xid << " did not get the keyboard focus within "
                                                 << limit.count() / 1000 << " s (the focus is on " << focus << ")";
        turn();
    }
    // The program takes the focus-in event before any key that follows it.
    turn();
    return ::testing::AssertionSuccess();
}

} // namespace kvtest
