#pragma once
// The python3 AT-SPI client (tests/support/atspi_user.py) as display tests
// drive it: started on a plan for this process, its report read while the
// test's own loop keeps turning (the client asks the program while it
// reads), and the report's lines split into findings.

#include <fcntl.h>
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
 * Starts the client on a plan: the roles of the window it waits for and
 * its steps, both as JSON list contents, and the window's title when
 * another window of the same role shows too. @return false (error says
 * why) when it could not start
 */
inline bool StartAtspiUser(const std::string& python, const std::string& roles, const std::string& steps,
                           platform::ChildProcess& child, std::string& error, const std::string& title = {})
{
    const std::string plan = "{\"pid\": " + std::to_string(::getpid()) + ", \"roles\": [" + roles + "], " +
                             (title.empty() ? std::string() : "\"name\": \"" + title + "\", ") +
                             "\"timeout\": 30, \"steps\": [" + steps + "]}";
    platform::SpawnOptions options;
    options.argv = {python, SourceDir() + "/tests/support/atspi_user.py", plan};
    options.stdoutMode = platform::StreamMode::Pipe;
    if (!platform::Spawn(options, child, error))
        return false;
    fcntl(child.StdoutFd(), F_SETFL, fcntl(child.StdoutFd(), F_GETFL) | O_NONBLOCK);
    return true;
}

/**
 * Waits up to 40 s for the client's end, calling turn (which runs the
 * test's loop a little) while it waits. @return its report; ended is false
 * when it had to be stopped
 */
inline std::string FinishAtspiUser(platform::ChildProcess& child, const std::function<void()>& turn, bool& ended)
{
    std::string out, error;
    char buf[4096];
    ssize_t n;
    platform::ExitStatus status;
    ended = true;
    // A client reading a large window through the accessibility bus, from a
    // program built with the sanitizers on a busy two-core machine, takes a
    // minute or more; the limit only catches a client that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (;;)
    {
        while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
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
    while ((n = read(child.StdoutFd(), buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

/**
 * Runs the client on a plan (as StartAtspiUser) to its end while turn keeps
 * the test's loop going. A client that cannot start, has to be stopped or
 * reports an error fails the test. @return its report
 */
inline std::vector<AtspiFound> RunAtspiUser(const std::string& python, const std::string& roles,
                                            const std::string& steps, const std::function<void()>& turn,
                                            const std::string& title = {})
{
    std::string error;
    platform::ChildProcess user;
    EXPECT_TRUE(StartAtspiUser(python, roles, steps, user, error, title)) << error;
    bool ended = true;
    const std::string out = FinishAtspiUser(user, turn, ended);
    EXPECT_TRUE(ended) << "the AT-SPI client did not end";
    std::vector<AtspiFound> report = ParseAtspiReport(out);
    for (const AtspiFound& f : report)
        EXPECT_NE(f.kind, "error") << f.text;
    return report;
}

} // namespace kvtest
