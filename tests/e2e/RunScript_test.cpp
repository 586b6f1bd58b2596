// scripts/run without a display, against the program already built: a
// scratch folder of its own, demo data, a virtual display, a screenshot of
// the main window named on its last line, and nothing written outside that
// folder.

#include "MainProgramFixture.h"

namespace kvtest::e2e {
namespace {

TEST_F(MainProgramTest, RunScriptWithoutADisplayNamesAScreenshotOfTheMainWindow)
{
    ASSERT_EQ(::mkdir(Path("tmp").c_str(), 0700), 0);
    m_env.Set("TMPDIR", Path("tmp").c_str());
    std::string out;
    const int rc = RunPeer({FindPeer("env"), "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "KELVANOR_RUN_NO_BUILD=1",
                            std::string("KELVANOR_RUN_BUILD_DIR=") + KV_BUILD_DIR, FindPeer("timeout"), "300",
                            std::string(KV_SOURCE_DIR) + "/scripts/run"},
                           "", out);
    ASSERT_EQ(rc, 0) << out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    const std::string shot = out.substr(out.rfind('\n') + 1);
    SCOPED_TRACE(shot);

    // The screenshot lies in the run's own folder, the only new entry of the temporary folder.
    const std::set<std::string> made = FilesBelow("tmp");
    ASSERT_FALSE(made.empty());
    const std::string folder = *made.begin();
    EXPECT_EQ(folder.rfind("kelvanor-run.", 0), 0u) << folder;
    EXPECT_EQ(shot.rfind(Path("tmp/" + folder) + "/", 0), 0u);
    for (const std::string& file : made)
        EXPECT_EQ(file.rfind(folder, 0), 0u) << file;
    ASSERT_TRUE(std::filesystem::is_regular_file(shot));

    // A main window: at least its least size, and drawn.
    std::string size;
    ASSERT_EQ(RunPeer({FindPeer("timeout"), "20", FindPeer("identify"), "-format", "%w %h %k", shot}, "", size), 0);
    int width = 0, height = 0, colours = 0;
    std::istringstream(size) >> width >> height >> colours;
    EXPECT_GE(width, 600) << size;
    EXPECT_GE(height, 400) << size;
    EXPECT_GT(colours, 16) << size;
    std::filesystem::create_directories(KV_SCREENSHOT_DIR);
    std::filesystem::copy_file(shot, std::string(KV_SCREENSHOT_DIR) + "/e2e-run-script.png",
                               std::filesystem::copy_options::overwrite_existing);

    // The home and XDG folders the script was started with stay as they were.
    for (const char* sub : {"home", "config", "data", "cache", "state"})
        EXPECT_TRUE(FilesBelow(sub).empty()) << sub;
    // Nothing it started is left running.
    std::string running;
    RunPeer({FindPeer("pgrep"), "-f", Path("tmp/" + folder)}, "", running);
    EXPECT_EQ(running, "");
}

} // namespace
} // namespace kvtest::e2e
