// The host under Debian's Chromium: headless, with its own HOME, TMPDIR and
// user-data folder, the test extension loaded, every host name but
// 127.0.0.1 unresolvable; the test pages come from the harness. Chromium starts the test build of the host from
// the per-user manifest; the python3 harness drives the extension and
// checks what comes back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/PageSnapshot.h"
#include "support/Peer.h"

namespace {

class ChromiumHostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_verdicts = new std::map<std::string, std::string>;
        s_error = new std::string;
        const std::string chromium = kvtest::FindChromium();
        if (chromium.empty()) {
            *s_error = "chromium is not installed (scripts/setup installs it)";
            return;
        }
        char pattern[] = "/tmp/kv-chrome-host-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            *s_error = "cannot make a scratch folder";
            return;
        }
        s_scratch = new std::string(pattern);
        std::string output;
        const int status = kvtest::RunPeer({KV_PYTHON3, std::string(KV_CHROME_TEST_DIR) + "/harness.py", chromium,
                                            KV_CHROME_TEST_HOST, std::string(KV_CHROME_TEST_DIR) + "/extension",
                                            *s_scratch},
                                           "", output);
        if (status != 0)
            *s_error = "the harness ended with status " + std::to_string(status) + ":\n" + output;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const size_t split = line.find(": ");
            if (split != std::string::npos)
                (*s_verdicts)[line.substr(0, split)] = line.substr(split + 2);
        }
    }
    static void TearDownTestSuite()
    {
        if (s_scratch != nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(*s_scratch, ignored);
        }
        delete s_scratch;
        delete s_verdicts;
        delete s_error;
        s_scratch = nullptr;
        s_verdicts = nullptr;
        s_error = nullptr;
    }

    void ExpectPassed(const std::initializer_list<const char*> checks)
    {
        ASSERT_TRUE(s_error->empty()) << *s_error;
        for (const char* name : checks) {
            const auto found = s_verdicts->find(name);
            ASSERT_NE(found, s_verdicts->end()) << "the harness did not run the check '" << name << "'";
            EXPECT_EQ(found->second, "ok") << name;
        }
    }

    static std::string* s_scratch;
    static std::map<std::string, std::string>* s_verdicts;
    static std::string* s_error;
};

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
    EXPECT_EQ(s_verdicts->size(), 23u) << "checks the harness reported beyond the expected ones";
    for (const auto& [name, verdict] : *s_verdicts)
        EXPECT_EQ(verdict, "ok") << name;
}

} // namespace
