#pragma once
// Crash reports and support tickets: finds new crash reports of the
// system's programs and of the browsers running its connectors, and sends
// the maker a diagnostic archive (the reports, the system report, the
// version text and the logs) through the support-ticket window, then opens
// the page the maker's site answers with.
//
// Crash reports are files in <settings folder>/CrashReports; nothing on this
// system writes them there by itself. The last report of each kind that was
// sent (or skipped at the first examination) is kept in the main program's
// defaults, so a report is offered once.
//
// What the site answers is not trusted: the follow-up file of a crash
// ticket is written in a fresh private folder (never over a file of ours),
// taking the answer's name only when it is a plain file name, and only an
// https page on the support host is opened (an http address there is
// upgraded).
//
// Threads: the ticket window runs modally on the calling thread; the
// archive is filled on the window's show thread and sent in its close
// notification. The open mark is atomic and tested after every step.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SupportTicket.h"

/** What checkNewCrashLogsAvailable found: "Crash_RootDirectory" and, per kind, its new report's file name. */
using QVCrashLogs = std::map<std::string, std::string>;

class QVCrashReporter : public std::enable_shared_from_this<QVCrashReporter>
{
public:
    enum TicketType { kPlainTicket = 0, kCrashTicket = 1 };

    static constexpr const char* kRootDirectoryKey = "Crash_RootDirectory";
    static constexpr const char* kAnalyzedFlagKey = "Crashes_Was_Analyzed_Flag";
    static constexpr const char* kSupportTicketPath = "/php/rtss/main/?lang=%s&log_attached=yes";
    static constexpr const char* kCrashPath = "/php/error-qv-mac.php";
    static constexpr const char* kArchiveName = "qvMacSupportTicket.zip";

    /** The process's reporter. */
    static std::shared_ptr<QVCrashReporter> sharedInstance();

    /** The folder the crash reports are looked for in. */
    static std::string crashReportFolder();
    /** A stack-frame line of the report (it starts with a digit, and is not
     *  the UI logger's) mentions text, letter case aside. */
    static bool isCrash(const std::string& reportPath, const std::string& text);

    /**
     * Whether a new, relevant crash report exists; logs then lists them.
     * The first examination ever only records the newest report of each
     * kind as handled and answers false.
     */
    bool checkNewCrashLogsAvailable(QVCrashLogs* logs);

    /** Opens the ticket window (modal; returns when it closed) unless one is open. */
    void sendBugReportWithParentWindow(platform::ui::Window* parent, int ticketType, const QVCrashLogs* userInfo);

    /** The window appeared: fills the archive. */
    void onSupportTicketWindowShow(SupportTicket* ticket);
    /** The window closes: sends the archive when the user chose to. */
    void onSupportTicketWindowClose(SupportTicket* ticket);

    bool showingTicketNow() const { return m_showing.load(); }

    /**
     * The address an answer of the site may open: the answer when it is an
     * https address on supportHost, with an http address there made https;
     * empty for anything else.
     */
    static std::string openableAnswer(const std::string& answer, const std::string& supportHost);
    /** The answer's last path component with the extension "txt" when that
     *  is a plain file name; empty otherwise. */
    static std::string followUpName(const std::string& answer);

    // ---- settings ----

    /** The maker's support host ("host" or "host:port"). */
    void setSupportHost(const std::string& host);
    std::string supportHost() const;
    /** Called on the show thread once the archive is ready to send (the window's own use and tests). */
    void setTicketReadyHandler(std::function<void(SupportTicket*)> handler);

private:
    bool StillShowing() const { return m_showing.load(); }
    std::string SupportTicketPath() const;

    std::atomic<bool> m_showing{false};
    int m_ticketType = kPlainTicket;
    bool m_hasUserInfo = false;
    QVCrashLogs m_userInfo;
    mutable std::mutex m_lock;
    std::string m_supportHost;
    std::function<void(SupportTicket*)> m_readyHandler;
};
