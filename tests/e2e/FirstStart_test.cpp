// The main program's first starts: a fresh home asks for the end-user
// agreement, which Accept stores and Decline answers by ending without
// installing anything; a login file from outside the data folder given on
// the command line is imported and selected; with no data the first-run
// screen shows, and closing it ends the program.

#include "MainProgramFixture.h"

namespace kvtest::e2e {
namespace {

class FirstStartTest : public MainProgramTest
{
protected:
    std::string AgreementWindow()
    {
        const std::string window = FindWindow("^Licence Agreement$");
        EXPECT_FALSE(window.empty()) << "no agreement window; the program "
                                     << (m_program.Running() ? "runs" : "ended") << "; its log:\n"
                                     << m_program.Log();
        return window;
    }
    bool Agreed() { return StoredDefaults()->GetBool(u"LicenseAgreed", false); }
    /** What an installation leaves in the home: the links to the program and to the menu-bar program. */
    bool AnythingInstalled() const
    {
        for (const std::string& file : FilesBelow("home"))
            if (file.find("kelvanor/kelvanor") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(FirstStartTest, AFreshHomeShowsTheAgreementAndAcceptStoresIt)
{
    ASSERT_TRUE(Launch());
    const std::string window = AgreementWindow();
    ASSERT_FALSE(window.empty());
    const Picture agreement = SettledShot(window, "agreement");
    // The agreement's text fills the window's upper part.
    EXPECT_GT(agreement.Colours({10, 10, agreement.width - 20, agreement.height / 2}), 8u);
    EXPECT_FALSE(Agreed());

    ASSERT_TRUE(FocusWindow(window));
    Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return Agreed(); }, std::chrono::seconds(20)))
        << "LicenseAgreed not stored; the log:\n"
        << m_program.Log();
}

TEST_F(FirstStartTest, DeclineEndsWithZeroAndInstallsNothing)
{
    ASSERT_TRUE(Launch());
    const std::string window = AgreementWindow();
    ASSERT_FALSE(window.empty());
    SettledShot(window, "agreement-before-decline");
    ASSERT_TRUE(FocusWindow(window));
    Xdotool({"key", "Escape"});
    EXPECT_EQ(m_program.WaitExit(std::chrono::seconds(30)), 0) << m_program.Log();
    EXPECT_FALSE(Agreed());
    EXPECT_FALSE(AnythingInstalled());
}

TEST_F(FirstStartTest, InstallingTheComponentsLeavesTheUsersBrowsersRunning)
{
    // A browser of the user's, known by its program's name, runs all along.
    ASSERT_EQ(::mkdir(Path("browser").c_str(), 0700), 0);
    std::filesystem::copy_file("/bin/sleep", Path("browser/chromium"));
    ASSERT_EQ(::chmod(Path("browser/chromium").c_str(), 0755), 0);
    Process browser;
    ASSERT_TRUE(browser.Start({Path("browser/chromium"), "300"}, Path("browser.log")));

    ASSERT_TRUE(m_program.Start({KV_KELVANOR, "--updatefiles"}, Path("kelvanor.log")));
    const std::string window = AgreementWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(FocusWindow(window));
    Xdotool({"key", "Return"});
    // No window asks to close the browser: the components are in place and the program ends by itself.
    const int status = m_program.WaitExit(std::chrono::seconds(60));
    EXPECT_EQ(status, 0) << (status < 0 ? "still running after 60 s; the update window "
                                          + std::string(FindWindow("^Kelvanor Update$", std::chrono::seconds(0)).empty()
                                                            ? "is not shown"
                                                            : "asks to close the browsers")
                                        : std::string())
                         << "; its log:\n"
                         << m_program.Log();
    EXPECT_TRUE(AnythingInstalled());
    EXPECT_TRUE(browser.Running()) << "the user's browser was ended";
}

TEST_F(FirstStartTest, ALoginFileFromOutsideTheDataFolderIsImportedAndSelected)
{
    // The outside file: a login of another home's demo data.
    for (const char* sub : {"other", "other/home", "other/config", "other/data", "other/runtime", "outside"})
        ASSERT_EQ(::mkdir(Path(sub).c_str(), 0700), 0) << sub;
    {
        ScopedEnv other;
        other.Set("HOME", Path("other/home").c_str());
        other.Set("XDG_CONFIG_HOME", Path("other/config").c_str());
        other.Set("XDG_DATA_HOME", Path("other/data").c_str());
        other.Set("XDG_RUNTIME_DIR", Path("other/runtime").c_str());
        std::string out;
        ASSERT_EQ(RunPeer({FindPeer("timeout"), "60", KV_DEMO_DATA}, "", out), 0) << out;
    }
    std::string source;
    for (const auto& entry : std::filesystem::directory_iterator(Path("other/data/kelvanor/Personal")))
        if (entry.path().stem() == "Bank")
            source = entry.path();
    ASSERT_FALSE(source.empty()) << "the other home's login file";
    const std::string outside = Path("outside/Savings") + std::filesystem::path(source).extension().string();
    std::filesystem::copy_file(source, outside);

    ASSERT_TRUE(DemoData());
    ASSERT_TRUE(Launch({outside}));
    // An imported item is stored under the master password: the demo data
    // has none yet, so the import asks for it first.
    const std::string prompt = FindWindow("^Kelvanor Master Password$");
    ASSERT_FALSE(prompt.empty()) << "no master-password prompt; the log:\n" << m_program.Log();
    SettledShot(prompt, "import-master-password");
    ASSERT_TRUE(FocusWindow(prompt));
    Xdotool({"type", "--delay", "30", "Import-Pass-7"});
    Xdotool({"key", "Return"});
    // The prompt stands over the main window until the import is done; a
    // picture taken before would show the prompt, not the login.
    const auto promptGone = [&] {
        return FindWindow("^Kelvanor Master Password$", std::chrono::milliseconds(100)).empty();
    };
    EXPECT_TRUE(WaitFor(promptGone, std::chrono::seconds(30))) << "the master-password prompt stays";
    const std::string window = MainWindow();
    ASSERT_FALSE(window.empty());
    // Where the prompt stood, the X server keeps its picture until the main
    // window draws itself again: wait for the navigator.
    EXPECT_TRUE(WaitFor(
        [&] {
            const Picture drawn = Shot(window, "imported-login");
            return !m_program.Running() || drawn.Colours(drawn.Left(0.2)) > 8u;
        },
        std::chrono::seconds(30)))
        << "the navigator was not drawn again within 30 s after the prompt went";
    const Picture imported = SettledShot(window, "imported-login");

    // The file is moved into the data folder, as a file manager's open request moves it.
    bool copied = false;
    for (const std::string& file : FilesBelow("data/kelvanor"))
        copied = copied || std::filesystem::path(file).stem() == "Savings";
    EXPECT_TRUE(copied) << "no Savings item in the data folder";
    EXPECT_FALSE(std::filesystem::exists(outside));

    // What shows is that login: another item in between, then the imported
    // one again by its name, look the same.
    PostSelectObject("Home Wi-Fi", 3, 0x100);
    Picture other;
    WaitFor(
        [&] {
            other = Shot(window, "imported-then-safenote");
            return !m_program.Running() || other.Differs(imported, other.Right(0.45)) > 0.1;
        },
        std::chrono::seconds(15));
    EXPECT_GT(other.Differs(imported, other.Right(0.45)), 0.1);
    PostSelectObject("Savings", 2, 0x100);
    Picture again;
    WaitFor(
        [&] {
            again = Shot(window, "imported-again");
            return !m_program.Running() || again.Differs(imported, again.Right(0.45)) < 0.02;
        },
        std::chrono::seconds(15));
    EXPECT_LT(again.Differs(imported, again.Right(0.45)), 0.02);
}

TEST_F(FirstStartTest, WithNoDataTheFirstRunScreenShowsAndClosingItEndsTheProgram)
{
    ASSERT_TRUE(DemoData({"--no-items"}));
    ASSERT_TRUE(Launch());
    const std::string window = FindWindow("^Welcome to Kelvanor$");
    ASSERT_FALSE(window.empty()) << "no first-run screen; the log:\n" << m_program.Log();
    const Picture welcome = SettledShot(window, "first-run");
    EXPECT_GT(welcome.Colours({0, 0, welcome.width, welcome.height}), 8u);
    // Not the main window behind it.
    EXPECT_TRUE(FindWindow("^Kelvanor$", std::chrono::seconds(1)).empty());
    // The program's own folders lie outside the data folder, which the
    // navigator shows as the user's items.
    EXPECT_FALSE(std::filesystem::exists(Path("data/kelvanor/shared")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("config/kelvanor/shared")));

    CloseBox(window);
    EXPECT_EQ(m_program.WaitExit(std::chrono::seconds(30)), 0) << m_program.Log();
}

} // namespace
} // namespace kvtest::e2e
