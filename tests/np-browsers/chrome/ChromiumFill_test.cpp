// The go-fill and the in-place fill of a login under Debian's Chromium,
// checked from the pages: a login's user name and password reach neither a
// tab of another site nor a frame of another site inside the login's page,
// whatever those pages report; the login's own page is still filled
// afterwards; and the dry run and the in-place record carry no value. Headless, with its own HOME and user-data folder, the
// page-script extension loaded, and two sites on 127.0.0.1 under two host
// names; the python3 harness drives it and prints its checks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/PageSnapshot.h"
#include "support/Peer.h"

namespace {

/** Runs the harness (mode: "" or "in-place") and expects exactly the named checks, each "ok". */
void ExpectChecks(const char* mode, const std::vector<const char*>& names)
{
    const std::string chromium = kvtest::FindChromium();
    ASSERT_FALSE(chromium.empty()) << "chromium is not installed (scripts/setup installs it)";
    char pattern[] = "/tmp/kv-chrome-fill-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string scratch = pattern;
    std::vector<std::string> argv = {KV_PYTHON3, std::string(KV_CHROME_TEST_DIR) + "/fill_harness.py", chromium,
                                     KV_CHROME_TEST_HOST, std::string(KV_CHROME_TEST_DIR) + "/fill-extension",
                                     scratch};
    if (*mode)
        argv.push_back(mode);
    std::string output;
    const int status = kvtest::RunPeer(argv, "", output);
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
    for (const char* name : names) {
        const auto found = verdicts.find(name);
        ASSERT_NE(found, verdicts.end()) << "the harness did not run the check '" << name << "'\n" << output;
        EXPECT_EQ(found->second, "ok") << name;
    }
    EXPECT_EQ(verdicts.size(), names.size()) << output;
}

TEST(ChromiumFillTest, ALoginReachesOnlyTheFrameOfItsSite)
{
    ExpectChecks("", {"a foreign tab's unasked dry-run report gets no user name or password",
                      "a foreign tab's dry-run report after its own GoFill0 gets no user name or password",
                      "the login's page is still filled after the foreign tab's reports",
                      "the dry run carries no user name or password",
                      "the foreign tab never received the login",
                      "the login's page with a foreign frame is filled",
                      "a foreign frame in the login's page gets no user name or password",
                      "the foreign frame's reports after the fill change nothing"});
}

TEST(ChromiumFillTest, AnInPlaceFillReachesOnlyTheFramesOfItsSite)
{
    ExpectChecks("in-place", {"an in-place fill's record carries no user name or password",
                              "a page of another site that claims the login's address gets no user name or password",
                              "an in-place fill fills the login's page",
                              "an in-place fill fills the login's page that frames another site",
                              "a foreign frame in the login's page gets no user name or password from an in-place fill",
                              "the login's page is filled again beside the foreign frame's calls"});
}

} // namespace
