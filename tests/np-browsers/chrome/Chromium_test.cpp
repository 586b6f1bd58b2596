// The host under Debian's Chromium: headless, with its own HOME, TMPDIR and
// user-data folder, the test extension loaded, every host name but
// 127.0.0.1 unresolvable, "localhost" sent through tinyproxy; the test pages
// come from the harness and from nginx. Chromium starts the test build of the
// host from the per-user manifest; the python3 harness drives the extension
// and checks what comes back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/DavServers.h"
#include "support/PageSnapshot.h"
#include "support/Peer.h"

namespace {

// All the work happens once, in the suite's set-up: it starts nginx and tinyproxy, runs the
// python3 harness to its end and sorts the output into a map from check name to verdict. The test
// itself only looks names up in that map. A set-up step that fails leaves its reason in s_error
// and returns, and ExpectPassed reports that text. Both servers have to be running before the
// harness starts, since it is given their addresses and logs.
class ChromiumHostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Both objects are made before the first early return, because ExpectPassed and the test
        // dereference them however far the set-up got.
        s_verdicts = new std::map<std::string, std::string>;
        s_error = new std::string;
        const std::string chromium = kvtest::FindChromium();
        if (chromium.empty()) {
            *s_error = "chromium is not installed (scripts/setup installs it)";
            return;
        }
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/kv-chrome-host-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            *s_error = "cannot make a scratch folder";
            return;
        }
        // Set only once the folder exists; a null pointer tells the tear-down that there is
        // nothing to remove.
        s_scratch = new std::string(pattern);
        // nginx's Basic-authentication area, with one page behind it.
        s_nginx = new kvtest::DavServer(kvtest::DavServerKind::Nginx, *s_scratch + "/nginx");
        ::mkdir((*s_scratch + "/nginx").c_str(), 0700);
        // Its HTTPS side wants a certificate, though the browser uses plain HTTP.
        std::string pki;
        // With sh -c the word after the script becomes $0, so the script sees the nginx folder as
        // $1 and the openssl path as $2.
        if (kvtest::RunPeer({"/bin/sh", "-c", kvtest::kDavPkiScript, "sh", *s_scratch + "/nginx",
                             kvtest::FindPeer("openssl")},
                            "", pki) != 0) {
            *s_error = "cannot make nginx's certificates";
            return;
        }
        const ::testing::AssertionResult started = s_nginx->Start();
        if (!started) {
            *s_error = std::string("nginx did not start: ") + started.message();
            return;
        }
        {
            // The enclosing block closes both streams, so the pages are complete on disk before
            // the browser asks for them.
            std::ofstream page(s_nginx->Path("www/private/page.html"));
            page << "<!DOCTYPE html><title>Private page</title><p>Behind Basic authentication</p>";
            // A public page whose paint worklet's module is behind the
            // authentication: the browser's request of the type "other".
            std::ofstream paint(s_nginx->Path("www/paint.html"));
            paint << "<!DOCTYPE html><title>Paint</title><script>CSS.paintWorklet.addModule('/private/worklet.js')"
                     "</script>";
        }
        // tinyproxy with Basic authentication of its own; the browser sends
        // "localhost" through it.
        const std::string tinyproxy = kvtest::FindPeer("tinyproxy");
        if (tinyproxy.empty()) {
            *s_error = "tinyproxy is not installed (scripts/setup installs it)";
            return;
        }
        // The same number goes into tinyproxy's configuration, the ports given to Start and the
        // harness's arguments, so it is chosen before any of them.
        const int proxyPort = kvhttp::FreePort();
        {
            // The block closes the file, and so flushes it, before tinyproxy reads it.
            std::ofstream conf(*s_scratch + "/tinyproxy.conf");
            conf << "User nobody\nGroup nogroup\nPort " << proxyPort
                 << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\nBasicAuth pxuser pxpass\n"
                    "LogLevel Connect\n";
        }
        s_proxy = new kvtest::Daemon;
        // The -d option keeps tinyproxy in the foreground, so the process started here is the
        // proxy itself and not a parent that exits at once.
        const ::testing::AssertionResult proxyStarted =
            s_proxy->Start({tinyproxy, "-d", "-c", *s_scratch + "/tinyproxy.conf"}, {proxyPort},
                           *s_scratch + "/tinyproxy.log");
        if (!proxyStarted) {
            *s_error = std::string("tinyproxy did not start: ") + proxyStarted.message();
            return;
        }
        std::string output;
        // The arguments are positional: a change in their order or number has to be made in
        // harness.py as well.
        const int status = kvtest::RunPeer({KV_PYTHON3, std::string(KV_CHROME_TEST_DIR) + "/harness.py", chromium,
                                            KV_CHROME_TEST_HOST, std::string(KV_CHROME_TEST_DIR) + "/extension",
                                            *s_scratch, s_nginx->Base(false), s_nginx->AccessLog(),
                                            s_nginx->Base(true), std::to_string(proxyPort),
                                            *s_scratch + "/tinyproxy.log"},
                                           "", output);
        // There is no return here: the verdicts printed before a failure are still collected,
        // while the error text carries the whole output.
        if (status != 0)
            *s_error = "the harness ended with status " + std::to_string(status) + ":\n" + output;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // The split is at the first ": ", so "ping: ok" gives the name "ping" and the verdict
            // "ok". A check name must not contain that pair itself. Lines without it are ignored,
            // and a name printed twice keeps its last verdict.
            const size_t split = line.find(": ");
            if (split != std::string::npos)
                (*s_verdicts)[line.substr(0, split)] = line.substr(split + 2);
        }
    }
    static void TearDownTestSuite()
    {
        // The servers go before the scratch folder that holds their configuration and logs. After
        // an early return some pointers are still null, which delete accepts.
        delete s_proxy;
        s_proxy = nullptr;
        delete s_nginx;
        s_nginx = nullptr;
        if (s_scratch != nullptr) {
            // With an error_code a folder that cannot be removed does not throw out of the
            // tear-down.
            std::error_code ignored;
            std::filesystem::remove_all(*s_scratch, ignored);
        }
        delete s_scratch;
        delete s_verdicts;
        delete s_error;
        // Should the suite run again in this process, an early return in the set-up must not leave
        // old pointers for the next tear-down to delete twice.
        s_scratch = nullptr;
        s_verdicts = nullptr;
        s_error = nullptr;
    }

    void ExpectPassed(const std::initializer_list<const char*> checks)
    {
        // ASSERT leaves only this function, not the test that called it, so after a failed set-up
        // each group reports the same reason under its own trace.
        ASSERT_TRUE(s_error->empty()) << *s_error;
        for (const char* name : checks) {
            const auto found = s_verdicts->find(name);
            // A missing name ends the group, as there is no verdict to compare; a verdict other
            // than "ok" is reported and the loop goes on.
            ASSERT_NE(found, s_verdicts->end()) << "the harness did not run the check '" << name << "'";
            EXPECT_EQ(found->second, "ok") << name;
        }
    }

    // Static because the suite's set-up runs before gtest constructs a fixture object, and each
    // test gets an object of its own.
    static kvtest::DavServer* s_nginx;
    static kvtest::Daemon* s_proxy;
    static std::string* s_scratch;
    static std::map<std::string, std::string>* s_verdicts;
    static std::string* s_error;
};

kvtest::DavServer* ChromiumHostTest::s_nginx = nullptr;
kvtest::Daemon* ChromiumHostTest::s_proxy = nullptr;
std::string* ChromiumHostTest::s_scratch = nullptr;
std::map<std::string, std::string>* ChromiumHostTest::s_verdicts = nullptr;
std::string* ChromiumHostTest::s_error = nullptr;

// One test, so that ctest (which runs each test in a process of its own)
// starts the browser once.
TEST_F(ChromiumHostTest, HostServesTheExtension)
{
    {
        SCOPED_TRACE("requests are answered by callback id");
        ExpectPassed({"ping", "Initialize", "getProp array", "getProp string", "ensureUptodate twice",
                      "no reply without callbackId"});
    }
    {
        SCOPED_TRACE("replies arrive whole or in chunks, within the browser's limit");
        // 1,048,576 is 1024 x 1024: a reply one byte shorter still travels whole, and from that
        // size on the checks expect chunks.
        ExpectPassed({"whole at 1,048,575 bytes", "chunked at 1,048,576 bytes", "chunked at 2 MiB",
                      "chunked non-ASCII", "no message over the limit"});
    }
    {
        SCOPED_TRACE("page calls reach the extension, and its answers the host");
        ExpectPassed({"page call with arguments", "page call with a boolean", "page call in chunks",
                      "ScheduleGetScreenRect reaches the extension", "GetScreenRect stores the window's rectangle",
                      "an unchanged rectangle posts nothing", "after AutoSave the same rectangle posts again",
                      "no fill for an unregistered tab", "a generated password is filled",
                      "the extension's store page is sent home"});
    }
    {
        SCOPED_TRACE("the port and the host end together");
        ExpectPassed({"closing the port ends the host", "quitting the host disconnects the port"});
    }
    {
        SCOPED_TRACE("the browser's authentication requests reach the host's window");
        ExpectPassed({"Cancel answers cancel and the browser shows the 401",
                      "without a login the pop-up shows (logins), disabled",
                      "closing the window answers the empty object", "typed credentials log in",
                      "typed credentials are offered in the save bar over the tab",
                      "the page model's offer shows a save bar over the tab",
                      "a tab that is not active gets no window", "the type other gets no window"});
    }
    {
        SCOPED_TRACE("the host logs in by itself for another program, and never to a proxy");
        ExpectPassed({"the host stores a login", "a stored login with a pending fill logs in by itself",
                      "the chosen login's unchanged credentials offer nothing",
                      "a proxy's challenge gets the empty object, no window and no login"});
    }
    // The groups above name 6 + 5 + 10 + 2 + 8 + 4 = 35 checks. A check added to the harness needs
    // its name in a group and this number raised, or the test fails.
    EXPECT_EQ(s_verdicts->size(), 35u) << "checks the harness reported beyond the expected ones";
    // This also covers names that no group lists, so an unexpected check that failed is shown by
    // name and not just by the count.
    for (const auto& [name, verdict] : *s_verdicts)
        EXPECT_EQ(verdict, "ok") << name;
}

} // namespace
