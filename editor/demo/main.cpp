// kelvanor-demo-data: writes demonstration items into the data folder of the
// home and XDG folders it runs under, with the same data-model calls the
// editor makes when the user creates them, and prepares that home so that
// the main program's first start opens its main window: the end-user
// agreement counts as accepted and, with --program, the components a first
// start would install are in place for that program.
//
//   kelvanor-demo-data [--program PATH] [--tray PATH] [--no-items]
//                      [--protected-login NAME]
//
// --program  the main program the home is prepared for (the link to it, its
//            mark as the installed copy, the browsers' connector files)
// --tray     the menu-bar program copied where the installation keeps it
//            (with --program)
// --no-items prepares the home but writes no item, so the first-run screen
//            shows
// --protected-login NAME
//            adds one more login, protected by the password read from the
//            first line of standard input (never from the argument list)
//
// Only a data folder without items is filled; demo items never mix with a
// user's own. A command line that cannot be followed is refused before
// anything is written. Exits 0 when everything is in place, else 1 with the
// reason on standard error; SIGTERM and SIGINT end it after the step they
// come in, with 1, the shared segment detached.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "MacSharedMemory.h"
#include "MacUserDefaults.h"
#include "QVBrowserController.h"
#include "QVCommonCommands.h"
#include "QVMacSettings.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvAgentInstall.h"
#include "QvObjectName.h"
#include "process/CoreDumps.h"
#include "runloop/RunLoop.h"
#include "runloop/TerminationSignals.h"
#include "zot-utf.h"

namespace {

struct Options
{
    std::string program;
    std::string tray;
    std::string protectedLogin;
    bool items = true;
};

std::string Utf8(const CStringW& text)
{
    return QvUnicodeToUtf8(text).GetString();
}

CStringW Wide(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

int Fail(const std::string& reason)
{
    std::cerr << "kelvanor-demo-data: " << reason << "\n";
    return 1;
}

bool ParseArguments(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--program" && hasValue)
            options.program = argv[++i];
        else if (arg == "--tray" && hasValue)
            options.tray = argv[++i];
        else if (arg == "--protected-login" && hasValue)
            options.protectedLogin = argv[++i];
        else if (arg == "--no-items")
            options.items = false;
        else {
            error = "unknown or incomplete argument '" + arg +
                    "'; usage: kelvanor-demo-data [--program PATH] [--tray PATH] [--no-items] "
                    "[--protected-login NAME]";
            return false;
        }
    }
    return true;
}

/** An absolute path of an existing executable file, or empty. */
std::string ProgramPath(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::canonical(path, ec);
    if (ec || ::access(absolute.c_str(), X_OK) != 0)
        return std::string();
    return absolute.string();
}

bool MakeFolder(const CStringW& name, std::string& error)
{
    CStringW made = name, errText;
    if (!MacQvCreateNewFolder(g_Settings.GetRootUserDataDir(), made, errText)) {
        error = Utf8(errText);
        return false;
    }
    if (made != name) {
        error = "folder '" + Utf8(name) + "' exists already";
        return false;
    }
    return true;
}

bool MakeLogin(const CStringW& path, const CStringW& address, const CStringW& user, const CStringW& password,
               const CStringW& note, const CStringW& itemPassword, std::string& error)
{
    CStringW errText;
    if (!g_Settings.CreateNewPasscard(CQvObjectName(path, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                      g_Settings.GetRootUserDataDir(), address, user, password, note, false, false,
                                      itemPassword, errText)) {
        error = "login '" + Utf8(path) + "': " + Utf8(errText);
        return false;
    }
    return true;
}

/** The demonstration items, each stored as the editor's New command stores it (unprotected). */
bool WriteItems(std::string& error)
{
    if (!MakeFolder(u"Personal", error) || !MakeFolder(u"Work", error))
        return false;
    if (!MakeLogin(u"Personal/Mail", u"https://mail.example.com/", u"anne.example", u"Correct-Horse-7", CStringW(),
                   CStringW(), error) ||
        !MakeLogin(u"Personal/Bank", u"https://bank.example.com/login", u"anne1984", u"Battery-Staple-3",
                   u"Card ends in 4242", CStringW(), error) ||
        !MakeLogin(u"Work/Intranet", u"https://intranet.example.org/", u"aexample", u"Orange-Lamp-52", CStringW(),
                   CStringW(), error))
        return false;
    CStringW errText;
    if (!g_Settings.CreateNewPasscard(CQvObjectName(u"Example News", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK),
                                      g_Settings.GetRootUserDataDir(), u"https://news.example.com/", CStringW(),
                                      CStringW(), u"Morning headlines", true, false, CStringW(), errText)) {
        error = "bookmark: " + Utf8(errText);
        return false;
    }
    if (!g_Settings.CreateNewSafenote(CQvObjectName(u"Home Wi-Fi", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF),
                                      g_Settings.GetRootUserDataDir(),
                                      u"Network: example-home\r\nPassphrase: purple-otter-river", CStringW(),
                                      errText)) {
        error = "safenote: " + Utf8(errText);
        return false;
    }
    if (!g_Settings.CreateNewIdentity(CQvObjectName(u"Anne Example", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF),
                                      u"anne@example.com", u"United States", u"0", false, true, nullptr, errText)) {
        error = "identity: " + Utf8(errText);
        return false;
    }
    return true;
}

bool WriteProtectedLogin(const CStringW& path, const std::string& password, std::string& error)
{
    return MakeLogin(path, u"https://vault.example.com/", u"anne", u"Hidden-Value-9", CStringW(), Wide(password),
                     error);
}

/** Puts in place what the main program's first start installs, for the program given (checked paths). */
bool InstallComponents(const std::string& program, const std::string& tray, CMacUserDefaults& defaults,
                       std::string& error)
{
    QvAgentInstall::setRunningProgramForTest(program);
    QvAgentInstall::installLinkToMainBundle();
    if (!tray.empty()) {
        const std::filesystem::path target = QVMacSettings::trayAppPath();
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        // Linked as the installer links it: the program finds its resources
        // from where it really lies.
        std::filesystem::remove(target, ec);
        std::filesystem::create_symlink(std::filesystem::absolute(tray), target, ec);
        if (ec) {
            error = "cannot link the menu-bar program at " + target.string() + ": " + ec.message();
            return false;
        }
    } else {
        QvAgentInstall::installTrayIcon();
    }
    if (QVFirefoxController::Shared().isBrowserInstalled())
        QvAgentInstall::installFirefoxPlugin();
    const bool chrome = QVChromeController::Shared().isBrowserInstalled();
    const bool canary = QVChromeCanaryController::Shared().isBrowserInstalled();
    if (chrome || canary)
        QvAgentInstall::registerChromeNMHost();
    if (chrome)
        QvAgentInstall::installChromePluginForBrowser(kQVChromeBundleId);
    if (canary)
        QvAgentInstall::installChromePluginForBrowser(kQVChromeCanaryBundleId);
    QvAgentInstall::markMainBundle(defaults);
    const std::vector<std::string> missing = QvAgentInstall::listOfNotInstalled(defaults);
    if (!missing.empty()) {
        error = "the first start would still install:";
        for (const std::string& line : missing)
            error += "\n  " + line;
        return false;
    }
    return true;
}

int Run(const Options& options)
{
    if (const char* home = std::getenv("HOME"); home == nullptr || *home == '\0')
        return Fail("HOME is not set; the demo data goes only into a home folder named on purpose");
    // Everything that can be refused is refused before anything is written.
    std::string program, tray, password;
    if (!options.program.empty() && (program = ProgramPath(options.program)).empty())
        return Fail("no executable main program at '" + options.program + "'");
    if (!options.tray.empty() && (tray = ProgramPath(options.tray)).empty())
        return Fail("no executable menu-bar program at '" + options.tray + "'");
    if (!tray.empty() && program.empty())
        return Fail("--tray is installed only for a main program given with --program");
    if (!options.protectedLogin.empty() && (!std::getline(std::cin, password) || password.empty()))
        return Fail("--protected-login needs its password on the first line of standard input");
    // From here on the shared segment is attached: a termination signal
    // ends the run after the step it came in, so the segment is detached
    // (and removed by the last one out) as at any other end. Before, the
    // default end leaves nothing behind.
    std::string signalError;
    if (!platform::CatchTerminationSignals(signalError))
        return Fail(signalError);
    const auto stopped = [](const char* before) {
        return Fail("ended by signal " + std::to_string(platform::TerminationSignalReceived()) + " before " + before);
    };
    if (platform::RunLoop::Main() == nullptr)
        platform::RunLoop::SetMain(&platform::RunLoop::Current());
    QvInitMacModule();
    QVMacSettings& settings = QVMacSettings::sharedInstance();
    QvAgentInstall::prepareFolders();
    settings.ensureUptodate(false);
    if (!settings.isEmptyData())
        return Fail("the data folder " + Utf8(g_Settings.GetRootUserDataDir()) +
                    " holds items already; demo data goes only into a folder without items");

    std::string error;
    if (platform::TerminationSignalReceived() != 0)
        return stopped("the items were written");
    if (options.items && !WriteItems(error))
        return Fail(error);
    if (!options.protectedLogin.empty() && !WriteProtectedLogin(Wide(options.protectedLogin), password, error))
        return Fail(error);
    g_Settings.SetKelvanorTimeStamp();
    settings.settingsChanged();

    if (platform::TerminationSignalReceived() != 0)
        return stopped("the home was prepared");
    CMacUserDefaults defaults(kQvMainDefaultsId);
    ZotTermErr err;
    CStringW errText;
    if (!defaults.Load(err, errText))
        return Fail(Utf8(errText));
    // What the first start stores before it asks for the agreement, and the
    // answer of a user who accepted it.
    defaults.SetString(u"QVVersion", Wide(QVMacSettings::qvVersion()));
    defaults.SetString(u"QVConfiguration", u"Release");
    defaults.SetBool(u"LicenseAgreed", true);
    if (!defaults.Synchronize(err, errText))
        return Fail(Utf8(errText));
    if (platform::TerminationSignalReceived() != 0)
        return stopped("the components were put in place");
    if (!program.empty() && !InstallComponents(program, tray, defaults, error))
        return Fail(error);
    if (options.items)
        settings.setKelvanorTuned(true);
    std::cout << Utf8(g_Settings.GetRootUserDataDir()) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The protected login's password passes through this program's memory.
    platform::TurnOffCoreDumpsAtStart();
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, options, error))
        return Fail(error);
    const int status = Run(options);
    // The segment of the shared state goes with this program; the main
    // program makes its own.
    MacSharedMemory::sharedInstance().disconnectSharedData();
    return status;
}
