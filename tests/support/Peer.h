#pragma once
// Finding and running real peer programs (python3, openssl, gzip, ...) from
// tests. A test skips only when the peer is genuinely absent from the
// machine; scripts/setup installs every peer, so CI never skips.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvtest {

/** Absolute path of the program, or empty when it is not installed. */
std::string FindPeer(const std::string& name);

/**
 * Runs argv[0] (a path) with argv, feeding input on standard input and
 * collecting standard output. Standard error passes through.
 * @return the exit status, or -1 when the program could not be started or
 *         ended by a signal.
 */
int RunPeer(const std::vector<std::string>& argv, const std::string& input, std::string& output);

/**
 * A python3 interpreter that can import the module (the configured one,
 * else the system's), or empty when none can.
 */
std::string FindPythonWith(const std::string& module);

/**
 * A port of 127.0.0.1 on which nothing listens: bound, then released, for a
 * peer to listen on. It is drawn at random below the system's range of
 * ephemeral ports, so that no outgoing connection of another process can
 * take it before the peer binds it.
 */
int FreeLoopbackPort();

/** Runs a python3 script given as text with input on stdin. */
int RunPython(const std::string& script, const std::string& input, std::string& output);

/**
 * Each sample's bytes percent-encoded by python3, as UTF-8 and as cp1252:
 * ASCII letters and digits stay, every other byte becomes %XX.
 * @return whether python3 ran and gave one pair per sample
 */
bool PercentEncodeWithPython(const std::vector<std::string>& samples,
                             std::vector<std::pair<std::string, std::string>>& utf8AndCp1252);

/** Directory of the test fixtures (tests/data). */
std::string DataDir();

/** The top folder of the source tree (for generators and checked-in sources). */
std::string SourceDir();

} // namespace kvtest

/** Declares var as the path of the named peer, or skips the test when the
 *  peer is not installed. */
#define KV_REQUIRE_PEER(var, name)                                             \
    const std::string var = kvtest::FindPeer(name);                            \
    if (var.empty())                                                           \
    GTEST_SKIP() << "peer program '" << (name) << "' is not installed on this machine"

/** Declares var as a python3 that can import the module; the test fails
 *  when no installed interpreter can (scripts/setup installs the module). */
#define KV_REQUIRE_PYTHON_MODULE(var, module)                                  \
    const std::string var = kvtest::FindPythonWith(module);                    \
    ASSERT_FALSE(var.empty()) << "no python3 on this machine can import '" << (module) << "'"
