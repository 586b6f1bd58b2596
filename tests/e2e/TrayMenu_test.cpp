// The menu-bar program kelvanor-tray as a real process on the test's X
// server and session bus: a StatusNotifier watcher sees its item register,
// and its menu's entries are chosen as a panel chooses them, with
// com.canonical.dbusmenu Event(id, "clicked"), each with the effect it must
// have where that effect shows (a window, a process started, an address
// handed to the desktop's opener, the program's end). The main application
// is a stand-in at the installation's link: a script that notes each start
// and runs a second program of the user playing the main application; the
// desktop's opener is a stand-in on PATH that writes the address down.
// Every entry of the menu, in every state the program shows it in, is a row
// of tests/data/tray/menu-commands.tsv; synchronisation runs against the
// scripted account service with apache2's WebDAV on 127.0.0.1 behind it.

#include "MainProgramFixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>
#include <thread>

#include "MacSharedMemory.h"
#include "QVBrowserTable.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "process/Spawn.h"
#include "qv-service-lib/AccountService_fixture.h"
#include "support/Child.h"

namespace kvtest::e2e {
namespace {

class TrayMenuTest : public MainProgramTest
{
protected:
    void SetUp() override
    {
        MainProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        m_gdbus = FindPeer("gdbus");
        m_python = FindPythonWith("gi");
        ASSERT_FALSE(m_gdbus.empty()) << "gdbus (scripts/setup installs libglib2.0-bin)";
        ASSERT_FALSE(m_python.empty()) << "no python3 on this machine can import gi (scripts/setup installs python3-gi)";
        InstallEditorStandIn();
        // What the program opens with the desktop's opener is written down, no browser starts.
        ASSERT_EQ(::mkdir(Path("bin").c_str(), 0700), 0);
        WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + Path("opened") + "'\n");
        ASSERT_EQ(::chmod(Path("bin/xdg-open").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        m_env.Set("PATH", (Path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str());
    }
    void TearDown() override
    {
        StopTray();
        MainProgramTest::TearDown();
    }
    /**
     * The main application where the installation links it: a script that
     * notes each start and runs a second program of the user playing the
     * main application.
     */
    void InstallEditorStandIn()
    {
        std::error_code ec;
        std::filesystem::create_directories(Path("home/.local/lib/kelvanor"), ec);
        std::filesystem::remove(Path("home/.local/lib/kelvanor/kelvanor"), ec);
        WriteFile("home/.local/lib/kelvanor/kelvanor",
                  "#!/bin/sh\n"
                  "echo \"started $*\" >> '" + Path("editor-starts") + "'\n"
                  "KV_HUB_PEER_FOLDER='" + Path("runtime") + "/kelvanor' KV_HUB_PEER_OUT='" + Path("editor.txt") +
                      "' KV_HUB_PEER_ROLE=editor KV_HUB_PEER_SERVICE=Kelvanor_Editor exec '" KV_HUB_PEER "'\n");
        ASSERT_EQ(::chmod(Path("home/.local/lib/kelvanor/kelvanor").c_str(), 0755), 0);
    }
    void StopTray()
    {
        m_program.Stop();
        if (m_watcher.Running()) {
            m_watcher.CloseStdin();
            platform::ExitStatus status;
            std::string error;
            m_watcher.WaitFor(std::chrono::seconds(10), true, status, error);
        }
        m_watcherOut.clear();
    }

    /** What the watcher printed so far. */
    const std::string& WatcherOut()
    {
        char buf[1024];
        ssize_t n;
        while ((n = ::read(m_watcher.StdoutFd(), buf, sizeof buf)) > 0)
            m_watcherOut.append(buf, std::size_t(n));
        return m_watcherOut;
    }
    /** Starts the watcher, then the menu-bar program; waits until its item is registered and its menu known. */
    ::testing::AssertionResult StartTray(const std::string& program = KV_TRAY_PROGRAM)
    {
        platform::SpawnOptions options;
        options.argv = {m_python, DataDir() + "/platform/sni-watcher.py"};
        options.stdinMode = platform::StreamMode::Pipe;
        options.stdoutMode = platform::StreamMode::Pipe;
        std::string error;
        if (!platform::Spawn(options, m_watcher, error))
            return ::testing::AssertionFailure() << "cannot start the watcher: " << error;
        ::fcntl(m_watcher.StdoutFd(), F_SETFL, ::fcntl(m_watcher.StdoutFd(), F_GETFL) | O_NONBLOCK);
        if (!WaitFor([&] { return WatcherOut().find("ready") != std::string::npos; }, std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << "the watcher did not own its name: " << WatcherOut();
        if (!m_program.Start({program}, Path("tray.log")))
            return ::testing::AssertionFailure() << "cannot start " << program;
        std::smatch m;
        if (!WaitFor(
                [&] {
                    return !m_program.Running() ||
                           std::regex_search(WatcherOut(), m, std::regex(R"(registered (\S+) (\S+))"));
                },
                std::chrono::seconds(60)) ||
            !m_program.Running())
            return ::testing::AssertionFailure() << "no status item registered; the program "
                                                 << (m_program.Running() ? "runs" : "ended") << "; its log:\n"
                                                 << m_program.Log();
        m_sender = m[1];
        const std::string menu = Gdbus(m[2], {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
        if (!std::regex_search(menu, m, std::regex(R"(objectpath '([^']+)')")))
            return ::testing::AssertionFailure() << "the item names no menu: " << menu;
        m_menuPath = m[1];
        return ::testing::AssertionSuccess();
    }
    std::string Gdbus(const std::string& path, const std::vector<std::string>& method)
    {
        std::vector<std::string> argv{m_timeout, "20", m_gdbus, "call", "--session", "--dest", m_sender,
                                      "--object-path", path, "--method", method[0], "--"};
        argv.insert(argv.end(), method.begin() + 1, method.end());
        std::string out;
        EXPECT_EQ(RunPeer(argv, "", out), 0) << method[0] << ": " << out;
        return out;
    }
    /** An entry of the menu as a panel reads it. */
    struct Entry
    {
        std::string id;
        bool enabled = true;
        std::string type, label;
    };
    /** The menu's entries, read as a panel reads them before it opens the menu. */
    std::string Layout()
    {
        std::string out;
        EXPECT_EQ(RunPeer({m_timeout, "20", m_python, DataDir() + "/tray/dbusmenu.py", m_sender, m_menuPath, "layout"},
                          "", out),
                  0)
            << "the menu's layout: " << out;
        return out;
    }
    /**
     * The menu's entries; an entry of a list (below a disabled title, up to
     * the next separator) is named "TITLE > LABEL", for a login may stand
     * in more than one list.
     */
    std::vector<Entry> Entries()
    {
        std::vector<Entry> entries;
        std::string title;
        std::stringstream lines(Layout());
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::stringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');)
                f.push_back(field);
            if (f.size() == 4)
                f.emplace_back(); // an entry without a label
            if (f.size() != 5)
                continue;
            Entry e{f[0], f[2] == "1", f[3], f[4]};
            if (e.type == "separator")
                title.clear();
            else if (!e.enabled && title.empty())
                title = e.label;
            else if (!title.empty())
                e.label = title + " > " + e.label;
            entries.push_back(e);
        }
        return entries;
    }
    static const Entry* Find(const std::vector<Entry>& entries, const std::string& label)
    {
        for (const Entry& e : entries)
            if (e.type != "separator" && e.label == label)
                return &e;
        return nullptr;
    }
    /** Chooses the menu's entry of that label as a panel does. */
    ::testing::AssertionResult Choose(const std::string& label)
    {
        // The program may hand the panel a new menu between its reading and the click (a window that
        // closed changes an entry): the click then names an entry the menu no longer has, and is made
        // again on the new menu, as a panel does once it hears of the new layout.
        for (int attempt = 1;; ++attempt) {
            const std::vector<Entry> entries = Entries();
            const Entry* entry = Find(entries, label);
            if (entry == nullptr)
                return ::testing::AssertionFailure() << "no entry " << label << " in the menu:\n" << Layout();
            if (!entry->enabled)
                return ::testing::AssertionFailure() << "the entry " << label << " is disabled";
            std::string out;
            if (RunPeer({m_timeout, "20", m_python, DataDir() + "/tray/dbusmenu.py", m_sender, m_menuPath, "click",
                         entry->id},
                        "", out) == 0)
                return ::testing::AssertionSuccess();
            if (attempt == 5)
                return ::testing::AssertionFailure() << "choosing " << label << " failed 5 times (its standard error "
                                                     << "above says why): " << out;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    platform::ChildProcess m_watcher;
    std::string m_watcherOut;
    std::string m_gdbus, m_python, m_sender, m_menuPath;
};

TEST_F(TrayMenuTest, EditorStartsTheMainApplicationOnlyWhenItDoesNotRunAndAsksItForward)
{
    ASSERT_TRUE(StartTray());

    // Not running: started, and once it has announced itself asked forward.
    ASSERT_TRUE(Choose("Editor"));
    ASSERT_TRUE(WaitFor([&] { return Count(Read("editor.txt"), "activate") == 1; }, std::chrono::seconds(30)))
        << "the main application was not started and asked forward: " << Read("editor-starts") << " / "
        << Read("editor.txt") << "\nthe menu-bar program's log:\n"
        << m_program.Log();
    EXPECT_EQ(Read("editor-starts"), "started \n");

    // Running (started by the user): not started again, asked forward.
    Process running;
    ASSERT_TRUE(running.Start({Path("home/.local/lib/kelvanor/kelvanor")}, Path("editor.log")));
    ASSERT_TRUE(WaitFor([&] { return Count(Read("editor.txt"), "ready") == 2; }, std::chrono::seconds(30)))
        << Read("editor.txt") << running.Log();
    ASSERT_TRUE(Choose("Editor"));
    ASSERT_TRUE(WaitFor([&] { return Count(Read("editor.txt"), "activate") == 2; }, std::chrono::seconds(30)))
        << "the running main application was not asked forward: " << Read("editor.txt");
    EXPECT_EQ(Read("editor-starts"), "started \nstarted \n") << "a second main application was started";
    EXPECT_TRUE(m_program.Running()) << m_program.Log();
}

TEST_F(TrayMenuTest, EditorBringsTheWindowOfTheRunningMainApplicationAboveAnotherProgramWithTheKeyboard)
{
    // The installation's link leads to this build's main application, over demo data; the menu-bar program
    // chosen from is the test's own, and the copy the main application starts from the installation ends at once.
    std::filesystem::remove(Path("home/.local/lib/kelvanor/kelvanor"));
    ASSERT_TRUE(DemoData());
    const std::string installed = QvTrayAppPath();
    ASSERT_TRUE(std::filesystem::exists(installed)) << installed;
    std::filesystem::remove(installed);
    WriteFile(std::filesystem::relative(installed, m_root).string(), "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(installed.c_str(), 0755), 0);
    ASSERT_TRUE(StartTray());
    Process editor;
    ASSERT_TRUE(editor.Start({KV_KELVANOR}, Path("kelvanor.log")));
    const auto windowOf = [&](pid_t pid, const std::string& title) {
        std::string found;
        WaitFor(
            [&] {
                const std::string out = Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                                                 "--name", title});
                found = out.substr(0, out.find('\n'));
                return !found.empty();
            },
            std::chrono::seconds(60));
        return found;
    };
    const std::string main = windowOf(editor.Pid(), "^Kelvanor$");
    ASSERT_FALSE(main.empty()) << "no main window; its log:\n" << editor.Log();

    // Another program's window takes the keyboard and stands above it.
    Process other;
    ASSERT_TRUE(other.Start({m_python, "-c",
                             "import gi\ngi.require_version('Gtk', '3.0')\nfrom gi.repository import Gtk, GLib\n"
                             "w = Gtk.Window(title='kv-other')\nw.set_default_size(900, 700)\nw.show_all()\n"
                             "GLib.timeout_add_seconds(120, Gtk.main_quit)\nGtk.main()\n"},
                            Path("other.log")));
    const std::string otherWindow = windowOf(other.Pid(), "^kv-other$");
    ASSERT_FALSE(otherWindow.empty()) << other.Log();
    ASSERT_TRUE(FocusWindow(otherWindow));
    Xdotool({"windowraise", otherWindow});
    const auto focused = [&] {
        std::string focus = Xdotool({"getwindowfocus"});
        while (!focus.empty() && focus.back() == '\n')
            focus.pop_back();
        return focus;
    };
    std::string tree;
    const auto stackedAbove = [&](const std::string& upper, const std::string& lower) {
        // The root's children, as xwininfo lists them: topmost first.
        tree.clear();
        RunPeer({m_timeout, "20", FindPeer("xwininfo"), "-root", "-children"}, "", tree);
        const auto at = [&](const std::string& id) {
            std::stringstream hex;
            hex << "0x" << std::hex << std::stoul(id) << " ";
            return tree.find(hex.str());
        };
        return at(upper) != std::string::npos && at(lower) != std::string::npos && at(upper) < at(lower);
    };
    ASSERT_EQ(focused(), otherWindow);
    ASSERT_TRUE(stackedAbove(otherWindow, main)) << tree;

    ASSERT_TRUE(Choose("Editor"));
    std::string focus;
    EXPECT_TRUE(WaitFor(
        [&] {
            focus = focused();
            return focus == main;
        },
        std::chrono::seconds(30)))
        << "the main window did not get the keyboard within 30 s (it is on window " << focus
        << "); the main application's log:\n"
        << editor.Log();
    EXPECT_TRUE(stackedAbove(main, otherWindow)) << "the main window stays below the other program's:\n" << tree;
    EXPECT_TRUE(editor.Running()) << "the main application ended; its log:\n" << editor.Log();
    EXPECT_EQ(Count(editor.Log(), "runs already"), 0) << "a second main application was started";
}

// ---- the menu's entries, from tests/data/tray/menu-commands.tsv ---------------------------------

/** A row of the table: the context, the entry's label, whether it takes a click, what choosing it does. */
struct MenuRow
{
    std::string context, entry, enabled, expect;
    int line = 0;
};

std::vector<MenuRow> ReadMenuTable()
{
    std::ifstream in(kvtest::SourceDir() + "/tests/data/tray/menu-commands.tsv");
    std::vector<MenuRow> rows;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream fields(text);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        // A line of another shape is a row that fails, naming its line.
        if (f.size() == 4)
            rows.push_back({f[0], f[1], f[2], f[3], line});
        else
            rows.push_back({"empty", text, "enabled", "a row of four tab-separated fields", line});
    }
    return rows;
}

/** The table's contexts, in the order of their first row. */
std::vector<std::string> MenuContexts()
{
    std::vector<std::string> contexts;
    for (const MenuRow& row : ReadMenuTable())
        if (std::find(contexts.begin(), contexts.end(), row.context) == contexts.end())
            contexts.push_back(row.context);
    return contexts;
}

/** The master password of the context with a session, typed nowhere but on demo data's standard input. */
constexpr const char16_t* kSessionPassword = u"Tray-Session-4";

class TrayMenuCommandsTest : public TrayMenuTest, public ::testing::WithParamInterface<std::string>
{
protected:
    void TearDown() override
    {
        StopTray();
        if (m_dunst.Running()) {
            std::string error;
            m_dunst.Kill(SIGTERM, error);
            platform::ExitStatus status;
            m_dunst.WaitFor(std::chrono::seconds(5), true, status, error);
        }
        m_account.reset();
        TrayMenuTest::TearDown();
        m_segment.reset();
    }


    /** The account service and the WebDAV server of its storage, for the context that synchronises. */
    struct Account
    {
        std::string pki, davRoot;
        std::unique_ptr<kvtest::DavServer> dav;
        kvaccount::AccountService service;
        ~Account()
        {
            service.Stop();
            if (dav)
                dav->Stop();
            std::error_code ignored;
            for (const std::string& folder : {pki, davRoot})
                if (!folder.empty())
                    std::filesystem::remove_all(folder, ignored);
        }
    };

    static bool Protected(const std::string& context) { return context != "items" && context.rfind("used", 0) != 0; }
    static bool Synchronising(const std::string& context) { return context.rfind("sync", 0) == 0; }
    static bool WithSession(const std::string& context) { return context.find("session") != std::string::npos; }

    /** What the context holds before the menu-bar program starts. */
    ::testing::AssertionResult Prepare(const std::string& context)
    {
        if (context == "empty")
            return ::testing::AssertionSuccess();
        if (context != "items" && context != "used" && context != "session" && context != "sync" &&
            context != "sync-session" && context != "sync-session-refused" && context != "used-firefox" &&
            context != "used-default")
            return ::testing::AssertionFailure() << "no context " << context << " (see the table's header)";
        ::testing::AssertionResult made =
            Protected(context)
                ? DemoData({"--protected-login", "Vault"}, QvUnicodeToUtf8(kSessionPassword).GetString() + std::string("\n"))
                : DemoData();
        if (!made)
            return made;
        InstallEditorStandIn();
        if (context.rfind("used", 0) == 0) {
            // The user ran a login once: the login menu's lists hold it.
            std::string out;
            const int rc = RunPeer({m_timeout, "60", KV_KELVANOR, "--objectrun", Path("data/kelvanor/Personal/Mail.qvp")},
                                   "", out);
            if (rc != 0)
                return ::testing::AssertionFailure() << "kelvanor --objectrun ended with " << rc << ": " << out;
        }
        if (context == "used-firefox") {
            // Logins open in Firefox, whose connector needs no enabling; the browser is a stand-in on PATH.
            CStringW err;
            if (!g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(Path("data/kelvanor").c_str()), err) ||
                !g_Settings.SetAndSaveLoginBrowser(QvUtf8ToUnicode(kQVFirefoxBundleId)))
                return ::testing::AssertionFailure() << "the login browser not set: " << QvUnicodeToUtf8(err).GetString();
            WriteFile("bin/firefox-esr", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + Path("browser-started") + "'\n");
            ::chmod(Path("bin/firefox-esr").c_str(), 0755);
        }
        if (context == "used-default") {
            // The option stays at its default; the desktop's default browser is Chromium (named by a stand-in
            // xdg-settings), whose profile has the connector's extension (its built-in identifier) enabled.
            WriteFile("bin/xdg-settings",
                      "#!/bin/sh\n[ \"$1 $2\" = 'get default-web-browser' ] || exit 2\necho chromium.desktop\n");
            WriteFile("bin/chromium", "#!/bin/sh\nexit 0\n");
            for (const char* program : {"xdg-settings", "chromium"})
                ::chmod(Path(std::string("bin/") + program).c_str(), 0755);
            // Google Chrome, where the machine has it, stands for the identifier before Chromium.
            for (const char* folder : {"chromium", "google-chrome"}) {
                const std::string profile = Path(std::string("config/") + folder + "/Default");
                std::filesystem::create_directories(profile);
                WriteFile(std::string("config/") + folder + "/Default/Preferences",
                          R"({"extensions":{"settings":{"nkiipmjcaoamldpipafadlddkaokpama":{"state":1}}}})");
            }
        }
        if (Synchronising(context)) {
            // Synchronisation set up as the options' Sync pane sets it up: the account's login item, protected
            // by the master password.
            CStringW err;
            if (!g_Settings.SetRootUserDataDir(QvUtf8ToUnicode(Path("data/kelvanor").c_str()), err) ||
                !g_Settings.CreateQVOPasscard(u"joe", kSessionPassword, u"s3cret", err))
                return ::testing::AssertionFailure() << "no account item: " << QvUnicodeToUtf8(err).GetString();
        }
        if (context.rfind("sync-session", 0) == 0)
            return StartAccount(context == "sync-session-refused" ? "another" : "s3cret");
        return ::testing::AssertionSuccess();
    }
    /**
     * The account "joe" of the scripted service, its storage apache2 with
     * WebDAV on 127.0.0.1, and the program pointed at it as an
     * administrator points it (the service location in the policy file),
     * trusting the service's test CA.
     */
    ::testing::AssertionResult StartAccount(const std::string& password)
    {
        m_account = std::make_unique<Account>();
        Account& a = *m_account;
        char pki[] = "/tmp/kv-tray-pki-XXXXXX";
        char dav[] = "/tmp/kv-tray-dav-XXXXXX";
        if (::mkdtemp(pki) == nullptr || ::mkdtemp(dav) == nullptr)
            return ::testing::AssertionFailure() << "no scratch folders for the account";
        a.pki = pki;
        a.davRoot = dav;
        if (::testing::AssertionResult made = kvaccount::AccountService::MakePki(a.pki); !made)
            return made;
        // Apache's own folder, outside the case's: its workers may run as another user.
        for (const char* name : {"leaf.pem", "leaf.key"})
            std::filesystem::copy_file(a.pki + "/" + name, a.davRoot + "/" + name);
        a.dav = std::make_unique<kvtest::DavServer>(kvtest::DavServerKind::Apache, a.davRoot);
        if (::testing::AssertionResult started = a.dav->Start(); !started)
            return started;
        const std::string accounts = a.dav->DavDir() + "/accounts";
        ::mkdir(accounts.c_str(), 0777);
        ::chmod(accounts.c_str(), 0777);
        a.service.SetStorage(a.dav->Base(false) + "/dav/accounts", accounts);
        if (::testing::AssertionResult started = a.service.Start(Path("service"), a.pki); !started)
            return started;
        // The account item holds "s3cret": another password here and the storage refuses the program.
        a.service.Script(R"({"accounts": {"joe": ")" + password + R"("}})");
        WriteFile("policies.json", "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                                   "{\"Policies\": {\"CustomOmniaServiceLocation\": \"" +
                                       a.service.Host() + "\"}}}}}}");
        ::chmod(Path("policies.json").c_str(), 0644);
        m_env.Set("KV_TEST_POLICIES", Path("policies.json").c_str());
        m_env.Set("KV_TEST_CA", (a.pki + "/ca.pem").c_str());
        // Items of root's own count as system items, which a run leaves out: the data folder's become a user's.
        if (::geteuid() == 0)
            for (const auto& e : std::filesystem::recursive_directory_iterator(Path("data/kelvanor")))
                if (e.path().string().find("_xwdata_") == std::string::npos)
                    ::lchown(e.path().c_str(), 0, kvtest::kNobody);
        // The result of a run the user asked for shows through the desktop's notification server.
        platform::SpawnOptions server;
        server.argv = {FindPeer("dunst")};
        server.stdoutMode = server.stderrMode = platform::StreamMode::Null;
        std::string error;
        if (server.argv[0].empty() || !platform::Spawn(server, m_dunst, error))
            return ::testing::AssertionFailure() << "cannot start dunst (scripts/setup installs it): " << error;
        // Asked only once it owns the name: a call before would have the bus start a server of its own.
        std::string owner;
        const auto owned = [&] {
            owner.clear();
            RunPeer({m_timeout, "20", m_gdbus, "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                     "org.freedesktop.Notifications"},
                    "", owner);
            return owner.find("true") != std::string::npos;
        };
        if (!WaitFor(owned, std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << "dunst did not own org.freedesktop.Notifications within 30 s: "
                                                 << owner;
        return ::testing::AssertionSuccess();
    }
    /** The notifications the desktop showed, as dunst keeps them (JSON). */
    std::string Notifications()
    {
        std::string out;
        RunPeer({m_timeout, "20", FindPeer("dunstctl"), "history"}, "", out);
        return out;
    }
    /** The file of the account's storage, or "<missing>". */
    std::string Remote(const std::string& name) const
    {
        std::ifstream in(m_account->service.AccountFolder("joe") + "/" + name, std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool SyncBusy() const { return g_pSharedData != nullptr && g_pSharedData->m_bSyncBusy != 0; }

    /** What the context holds once the program runs: the session opened as the main application opens it. */
    ::testing::AssertionResult Enter(const std::string& context)
    {
        if (!WithSession(context))
            return ::testing::AssertionSuccess();
        m_segment = std::make_unique<MacSharedMemory>(kSharedMemoryVersion);
        if (m_segment->shareMemoryHandle() == 0 || g_pSharedData == nullptr)
            return ::testing::AssertionFailure() << "no shared segment: " << m_segment->lastError();
        g_pSharedData->SetMasterPassword(kSessionPassword);
        PostSettingsChanged(kQVSettingsChangedLogonStatus);
        if (!WaitFor([&] { return Find(Entries(), "Logoff") != nullptr; }, std::chrono::seconds(30)))
            return ::testing::AssertionFailure() << "the session opened, the menu did not follow:\n" << Layout();
        if (context == "sync-session-refused") {
            // The log-on starts the automatic run at once; its failure shows as the menu's first entry.
            const auto reported = [&] {
                const std::vector<Entry> entries = Entries();
                return !entries.empty() && entries.front().label.size() > 3 &&
                       entries.front().label.compare(entries.front().label.size() - 3, 3, "...") == 0 && !SyncBusy();
            };
            if (!WaitFor(reported, std::chrono::seconds(120)))
                return ::testing::AssertionFailure() << "the refused run after the log-on was not reported in the "
                                                     << "menu within 120 s:\n"
                                                     << Layout() << "\nthe menu-bar program's log:\n"
                                                     << m_program.Log();
        } else if (Synchronising(context)) {
            // The log-on starts the automatic run at once; the user's request comes after it.
            const bool done = WaitFor([&] { return Remote("Personal/Mail.qvp") != "<missing>" && !SyncBusy(); },
                                      std::chrono::seconds(120));
            if (!done)
                return ::testing::AssertionFailure()
                       << "the run after the log-on did not bring the data folder's items to the account within 120 s"
                       << "; the menu-bar program's log:\n"
                       << m_program.Log();
        }
        return ::testing::AssertionSuccess();
    }
    void PostSettingsChanged(const std::string& reason)
    {
        platform::RunLoop loop;
        auto bus = std::make_shared<platform::DistributedBus>();
        int errorNumber = 0;
        ASSERT_TRUE(bus->Open(errorNumber)) << errorNumber;
        QVNotification hub(bus, loop);
        hub.NotifySettingsChanged(reason);
        loop.RunInMode(platform::kDefaultMode, loop.GetClock().Now() + std::chrono::milliseconds(300));
    }
    bool LoggedOff() const { return g_pSharedData != nullptr && g_pSharedData->GetMasterPassword().IsEmpty(); }

    /** Chooses the row's entry and checks its effect where it shows. */
    void Run(const MenuRow& row)
    {
        const std::string& expect = row.expect;
        const auto arg = [&](const char* kind) {
            return expect.rfind(kind, 0) == 0 ? expect.substr(std::strlen(kind)) : std::string();
        };
        if (expect == "heading")
            return;
        const auto log = [&] {
            return std::string("; the menu-bar program ") + (m_program.Running() ? "runs" : "ended") + "; its log:\n" +
                   m_program.Log();
        };
        const auto chosen = [&](const std::function<bool()>& done, const std::string& what) {
            ASSERT_FALSE(done()) << "before " << row.entry << " is chosen, " << what;
            ASSERT_TRUE(Choose(row.entry));
            EXPECT_TRUE(WaitFor(done, std::chrono::seconds(30))) << "not within 30 s: " << what << log();
        };
        if (expect == "editor") {
            const int asked = Count(Read("editor.txt"), "activate");
            chosen([&] { return Count(Read("editor.txt"), "activate") > asked; },
                   "the main application is started when it does not run and asked forward");
            EXPECT_EQ(Count(Read("editor.txt"), "activate"), asked + 1) << Read("editor.txt");
        } else if (const std::string text = arg("opened:"); !text.empty()) {
            const int opened = Count(Read("opened"), text);
            chosen([&] { return Count(Read("opened"), text) > opened; }, "the desktop's opener gets " + text);
        } else if (const std::string title = arg("window:"); !title.empty()) {
            chosen([&] { return !FindWindow(title, std::chrono::milliseconds(0)).empty(); }, "a window " + title + " shows");
            const std::string id = FindWindow(title, std::chrono::seconds(5));
            if (id.empty())
                return;
            std::string name = "tray-" + row.context + "-";
            for (char c : row.entry)
                if (std::isalnum(static_cast<unsigned char>(c)))
                    name += c;
            const Picture picture = SettledShot(id, name);
            EXPECT_GT(picture.Colours({0, 0, picture.width, picture.height}), 8u) << title << " shows its content";
            // Closed as the user closes it, so that the next entry meets no modal window.
            CloseBox(id);
            EXPECT_TRUE(WaitFor([&] { return FindWindow(title, std::chrono::milliseconds(0)).empty(); },
                                std::chrono::seconds(30)))
                << title << " stays after its close box" << log();
        } else if (expect == "logged-off") {
            chosen([&] { return LoggedOff(); }, "the shared session holds no master password");
            EXPECT_TRUE(WaitFor([&] { return Find(Entries(), row.entry) == nullptr; }, std::chrono::seconds(30)))
                << row.entry << " stays in the menu after the session ended:\n"
                << Layout();
        } else if (const std::string address = arg("browser:"); !address.empty()) {
            const int started = Count(Read("browser-started"), address);
            chosen([&] { return Count(Read("browser-started"), address) > started; },
                   "the login browser is started on " + address);
        } else if (const std::string gone = arg("gone:"); !gone.empty()) {
            chosen([&] { return Find(Entries(), gone) == nullptr; }, gone + " leaves the menu");
        } else if (const std::string shown = arg("shown:"); !shown.empty()) {
            chosen([&] { return Find(Entries(), shown) != nullptr; }, shown + " comes into the menu");
        } else if (const std::string name = arg("uploaded:"); !name.empty()) {
            // An item the user made since the last run goes to the account, and the user is told of the run.
            const std::string local = Path("data/kelvanor/" + name);
            std::filesystem::copy_file(Path("data/kelvanor/Personal/Mail.qvp"), local);
            if (::geteuid() == 0)
                ::lchown(local.c_str(), 0, kvtest::kNobody);
            const std::string told = "Sync completed successfully";
            const int shown = Count(Notifications(), told);
            m_account->service.ForgetRequests();
            chosen([&] { return Remote(name) != "<missing>"; }, name + " arrives in the account's storage");
            if (Remote(name) == "<missing>") {
                std::string seen;
                for (const kvaccount::Request& r : m_account->service.Requests())
                    seen += r.method + " " + r.path + "\n";
                ADD_FAILURE() << "the account's service saw:\n" << seen;
            }
            EXPECT_TRUE(WaitFor([&] { return Count(Notifications(), told) > shown; }, std::chrono::seconds(30)))
                << "the desktop was not told of the run the user asked for: " << Notifications();
        } else if (expect == "ends") {
            chosen([&] { return !m_program.Running(); }, "the program ends");
            EXPECT_EQ(m_program.WaitExit(std::chrono::seconds(0)), 0) << "the program's exit status" << log();
        } else {
            ADD_FAILURE() << "line " << row.line << ": no effect " << expect << " (see the table's header)";
        }
    }

    /** The shared segment, as the other programs of the session attach it. */
    std::unique_ptr<MacSharedMemory> m_segment;
    std::unique_ptr<Account> m_account;
    platform::ChildProcess m_dunst;
};

TEST_P(TrayMenuCommandsTest, EveryEntryOfTheContextShowsAsItShouldAndDoesWhatItSays)
{
    const std::string context = GetParam();
    std::vector<MenuRow> rows;
    for (const MenuRow& row : ReadMenuTable())
        if (row.context == context)
            rows.push_back(row);
    ASSERT_TRUE(Prepare(context));
#ifdef KV_TRAY_PEER
    // The same program, trusting the scripted service's test CA.
    ASSERT_TRUE(StartTray(Synchronising(context) && WithSession(context) ? KV_TRAY_PEER : KV_TRAY_PROGRAM));
#else
    ASSERT_FALSE(Synchronising(context) && WithSession(context)) << "no kv_tray_peer in this build";
    ASSERT_TRUE(StartTray());
#endif
    ASSERT_TRUE(Enter(context));

    // The menu holds the context's entries, in the table's order, each enabled or not as the row says.
    std::string expected, shown;
    for (const MenuRow& row : rows)
        expected += row.entry + " (" + row.enabled + ")\n";
    for (const Entry& e : Entries())
        if (e.type != "separator")
            shown += e.label + " (" + (e.enabled ? "enabled" : "disabled") + ")\n";
    EXPECT_EQ(shown, expected) << "the menu of context " << context;

    for (const MenuRow& row : rows) {
        SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.entry);
        Run(row);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Contexts, TrayMenuCommandsTest, ::testing::ValuesIn(MenuContexts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
} // namespace
} // namespace kvtest::e2e
