#pragma once
// A user's account of the test's own for the installer and the browser
// controllers: HOME in a scratch folder (the XDG folders inside it) and a
// PATH that holds only the browsers a test says are installed.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QVMacSettings.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace kvtest {

class InstallFixture : public ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        MakeHome("home");
        m_env.Set("XDG_CONFIG_HOME", nullptr);
        m_env.Set("XDG_DATA_HOME", nullptr);
        MakeFolder("bin");
        m_env.Set("PATH", Path("bin").c_str());
    }
    void TearDown() override
    {
        QVMacSettings::setChromeMacExtensionId("");
        ScratchDirTest::TearDown();
    }

    /** Makes name (under the scratch folder) the home folder. */
    void MakeHome(const std::string& name)
    {
        m_home = Path(name);
        std::filesystem::create_directories(m_home);
        m_env.Set("HOME", m_home.c_str());
    }
    void MakeFolder(const std::string& name) { std::filesystem::create_directories(Path(name)); }
    /** A file under the home folder, with its folders. */
    void WriteHomeFile(const std::string& name, const std::string& content)
    {
        std::filesystem::create_directories(std::filesystem::path(m_home + "/" + name).parent_path());
        WriteFile(HomeRelative(name), content);
    }
    std::string HomeRelative(const std::string& name) const { return m_home.substr(m_root.size() + 1) + "/" + name; }
    std::string HomePath(const std::string& name) const { return m_home + "/" + name; }

    /** Stand-ins for installed browsers: executable files of these names in PATH. */
    void InstallBrowsers(const std::vector<std::string>& commands)
    {
        for (const std::string& command : commands) {
            WriteFile("bin/" + command, "#!/bin/sh\nexit 0\n");
            ::chmod(Path("bin/" + command).c_str(), 0755);
        }
    }
    /** A Firefox profile "abc.default" marked as the default one. */
    void MakeFirefoxProfile()
    {
        WriteHomeFile(".mozilla/firefox/profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\n"
                                                       "Default=1\n");
        std::filesystem::create_directories(HomePath(".mozilla/firefox/abc.default"));
    }

    static unsigned Mode(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
    }

    ScopedEnv m_env;
    std::string m_home;
};

} // namespace kvtest
