#pragma once
// The one table of the browsers by bundle identifier: which Linux program
// each identifier means, how to start it, and where it keeps its data.
// "com.google.Chrome" is Google Chrome when `google-chrome` is installed,
// else Chromium; "org.mozilla.Firefox" is `firefox-esr` or `firefox`;
// Safari and the preview channels are never installed.

#include <string>
#include <vector>

#include "QVNotification.h"

struct QVBrowserProgram
{
    /** The command, looked up in PATH (or a path). */
    std::string command;
    /** The names the running program's executable may have. */
    std::vector<std::string> executables;
    /** Its data folder, relative to the configuration home ($XDG_CONFIG_HOME, else ~/.config). */
    std::string dataFolder;
    /** Its name for people. */
    std::string name;
};

struct QVBrowserEntry
{
    std::string bundleId;
    /** The programs that may stand for it, in order of preference. */
    std::vector<QVBrowserProgram> programs;
};

class QVBrowserTable : public QVProgramDirectory
{
public:
    /** The browsers of this system. */
    QVBrowserTable();
    /** Another table (tests). */
    explicit QVBrowserTable(std::vector<QVBrowserEntry> entries);

    /** The process's table. */
    static const QVBrowserTable& Shared();

    /** The installed program of the identifier (case-insensitive), or null. */
    const QVBrowserProgram* InstalledProgram(const std::string& bundleId) const;
    /** The program the identifier would mean: the installed one, else its first. */
    const QVBrowserProgram* PreferredProgram(const std::string& bundleId) const;
    /** Every program that may stand for the identifier, in order of preference. */
    std::vector<const QVBrowserProgram*> Programs(const std::string& bundleId) const;
    /** The identifiers whose browser is installed, in table order. */
    std::vector<std::string> InstalledBrowserIds() const;
    /** The user's own processes running the identifier's programs, oldest pid first. */
    std::vector<int> RunningProcesses(const std::string& bundleId) const;

    std::vector<std::string> BrowserCommand(const std::string& bundleId) const override;
    std::string BundleIdForExecutable(const std::string& executable) const override;
    bool IsBundleRunning(const std::string& bundleId) const override;
    std::string BrowserName(const std::string& bundleId) const override;
    std::string TrayAppPath() const override;

private:
    const QVBrowserEntry* Find(const std::string& bundleId) const;
    std::vector<QVBrowserEntry> m_entries;
};

/** The full path of a command: itself when it holds a '/', else the first
 *  executable file of that name in PATH; empty when there is none. */
std::string QvFindCommand(const std::string& command);

/** The folder the system's programs are installed in, ~/.local/lib/kelvanor. */
std::string QvProgramsFolder();
/** Where the menu-bar application is installed: "kelvanor-tray" in QvProgramsFolder(). */
std::string QvTrayAppPath();
