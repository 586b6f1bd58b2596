// The go-fill of a login under Debian's Chromium, checked from the pages: a
// login's user name and password reach neither a tab of another site nor a
// frame of another site inside the login's page, whatever those pages
// report; the login's own page is still filled afterwards; and the dry run
// carries no value. Headless, with its own HOME and user-data folder, the
// page-script extension loaded, and two sites on 127.0.0.1 under two host
// names; the python3 harness drives it and prints its checks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/PageSnapshot.h"
#include "support/Peer.h"

namespace {

TEST(ChromiumFillTest, ALoginReachesOnlyTheFrameOfItsSite)
{
    const std::string chromium = kvtest::FindChromium();
    ASSERT_FALSE(chromium.empty()) << "chromium is not installed (scripts/setup installs it)";
    char pattern[] = "/tmp/kv-chrome-fill-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    std::string output;
    const int status = kvtest::RunPeer({KV_PYTHON3, std::string(KV_CHROME_TEST_DIR) + "/fill_harness.py", chromium,
                                        KV_CHROME_TEST_HOST, std::string(KV_CHROME_TEST_DIR) + "/fill-extension",
                                        scratch},
                                       "", output);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    ASSERT_EQ(status, 0) << output;
    std::map<std::string, std::string> verdicts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t split = line.find(": ");
        if (split != std::string::npos)
            verdicts[line.substr(0, split)] = line.substr(split + 2);
    }
    for (const char* name : {"a foreign tab's unasked dry-run report gets no user name or password",
                             "a foreign tab's dry-run report after its own GoFill0 gets no user name or password",
                             "the login's page is still filled after the foreign tab's reports",
                             "the dry run carries no user name or password",
                             "the foreign tab never received the login",
                             "the login's page with a foreign frame is filled",
                             "a foreign frame in the login's page gets no user name or password",
                             "the foreign frame's reports after the fill change nothing"}) {
        const auto found = verdicts.find(name);
        ASSERT_NE(found, verdicts.end()) << "the harness did not run the check '" << name << "'\n" << output;
        EXPECT_EQ(found->second, "ok") << name;
    }
    EXPECT_EQ(verdicts.size(), 8u) << output;
}

} // namespace
