#include "QVCrashReporter.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "MacSysInfo.h"
#include "MacUserDefaults.h"
#include "QVMacSettings.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "QvAgentInstall.h"
#include "QvComInterfaces.h"
#include "QvGoFill.h"
#include "QvProductUrls.h"
#include "paths/UserFolders.h"
#include "zot-fileops.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

struct CrashKind
{
    const char* prefix;
    const char* key;
    const char* relatedTo; // null: every report counts
};

const CrashKind kCrashKinds[] = {
    {"Kelvanor_", "LastSubmittedCrash_Kelvanor", nullptr},
    {"KelvanorIcon_", "LastSubmittedCrash_TrayIcon", nullptr},
    {"Safari_", "LastSubmittedCrash_Safari", "qv-safari-plugin"},
    {"firefox_", "LastSubmittedCrash_Firefox", "qv-firefox-plugin"},
};

/** Reports larger than this are read only this far. */
constexpr std::size_t kMaxReportBytes = 8 << 20;

platform::PlatformStringRef S(const std::string& text)
{
    return platform::PlatformString::WithUtf8String(text.c_str());
}

CStringW W(const std::string& text)
{
    return QvUtf8ToUnicode(text.c_str());
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

/** Writes data to a new file (never through a link); false when it cannot be made. */
bool WriteNewFile(const std::string& path, const std::string& data, bool replace)
{
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += std::size_t(n);
    }
    return ::close(fd) == 0;
}

/** The text as UTF-16 little-endian with its byte-order mark. */
std::string Utf16Text(const CStringW& text)
{
    std::string bytes = "\xFF\xFE";
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t unit = text[i];
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

/** The newest file (by modification time) in folder whose name begins with prefix. */
std::string NewestFile(const std::string& folder, const std::string& prefix)
{
    std::string best;
    struct timespec bestTime = {0, 0};
    for (const std::string& name : FolderNames(folder)) {
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        struct stat st;
        const std::string path = folder + "/" + name;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const bool newer = best.empty() || st.st_mtim.tv_sec > bestTime.tv_sec ||
                           (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec) ||
                           (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec == bestTime.tv_nsec &&
                            name > best.substr(best.rfind('/') + 1));
        if (newer) {
            best = path;
            bestTime = st.st_mtim;
        }
    }
    return best;
}

void LoadMainDefaults(CMacUserDefaults& defaults)
{
    ZotTermErr err;
    CStringW text;
    if (!defaults.Load(err, text))
        ZotTraceW(u"QMS: %s", text.GetString());
}

void SaveDefaults(CMacUserDefaults& defaults)
{
    ZotTermErr err;
    CStringW text;
    if (!defaults.Synchronize(err, text))
        ZotTraceW(u"QMS: %s", text.GetString());
}

std::string Text(const platform::PlatformStringRef& text)
{
    return text ? text->Utf8String() : std::string();
}

} // namespace

std::shared_ptr<QVCrashReporter> QVCrashReporter::sharedInstance()
{
    static std::shared_ptr<QVCrashReporter> reporter = std::make_shared<QVCrashReporter>();
    return reporter;
}

std::string QVCrashReporter::crashReportFolder()
{
    return QVMacSettings::userAppDataPath() + "/CrashReports";
}

bool QVCrashReporter::isCrash(const std::string& reportPath, const std::string& text)
{
    std::ifstream in(reportPath, std::ios::binary);
    if (!in)
        return false;
    std::string content(kMaxReportBytes, '\0');
    in.read(content.data(), std::streamsize(content.size()));
    content.resize(std::size_t(in.gcount()));
    const std::string wanted = Lower(text);
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;
        if (line.find("(MacUILogger)") != std::string::npos)
            continue;
        if (Lower(line).find(wanted) != std::string::npos)
            return true;
    }
    return false;
}

bool QVCrashReporter::checkNewCrashLogsAvailable(QVCrashLogs* logs)
{
    CMacUserDefaults defaults(kQvMainDefaultsId);
    LoadMainDefaults(defaults);
    const bool firstExamination = !defaults.GetBool(W(kAnalyzedFlagKey), false);
    if (firstExamination)
        defaults.SetBool(W(kAnalyzedFlagKey), true);

    const std::string folder = crashReportFolder();
    QVCrashLogs found;
    found[kRootDirectoryKey] = folder;
    const std::vector<std::string> names = FolderNames(folder);
    bool anything = false;
    for (const CrashKind& kind : kCrashKinds) {
        std::vector<std::string> reports;
        for (const std::string& name : names)
            if (name.compare(0, std::strlen(kind.prefix), kind.prefix) == 0)
                reports.push_back(name);
        if (reports.empty())
            continue;
        std::sort(reports.begin(), reports.end(),
                  [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
        const std::string& newest = reports.back();
        if (QvUnicodeToUtf8(defaults.GetString(W(kind.key), u"")).GetString() == newest)
            continue;
        if (firstExamination) {
            defaults.SetString(W(kind.key), W(newest));
        } else if (kind.relatedTo == nullptr || isCrash(folder + "/" + newest, kind.relatedTo)) {
            found[kind.key] = newest;
            anything = true;
        }
    }
    SaveDefaults(defaults);
    if (anything && logs != nullptr)
        *logs = found;
    return anything;
}

void QVCrashReporter::sendBugReportWithParentWindow(platform::ui::Window* parent, int ticketType,
                                                   const QVCrashLogs* userInfo)
{
    if (m_showing.exchange(true))
        return;
    m_ticketType = ticketType;
    m_hasUserInfo = userInfo != nullptr;
    m_userInfo = userInfo != nullptr ? *userInfo : QVCrashLogs();

    const std::string folder = QVMacSettings::userAppDataPath();
    const std::string archive = folder + "/" + kArchiveName;
    ::unlink(archive.c_str());
    // A fresh home may lack the configuration home too; the window would never show.
    std::string error;
    if (!platform::MakeFolders(folder, error)) {
        ZotTraceW(u"Support ticket: %s", QvUtf8ToUnicode(error.c_str()).GetString());
        m_showing = false;
        return;
    }
    std::unique_ptr<SupportTicket> ticket = SupportTicket::createTicketWithFile(S(archive));
    ticket->setParentWindow(parent);
    ticket->showWindowNotifyTarget(shared_from_this(), &QVCrashReporter::onSupportTicketWindowShow,
                                   &QVCrashReporter::onSupportTicketWindowClose);
}

void QVCrashReporter::onSupportTicketWindowShow(SupportTicket* ticket)
{
    if (m_ticketType == kCrashTicket)
        ticket->setInfoMessage(S("Kelvanor (or one of supported browsers) was crashed at previous launch.\n"
                                 "Would you like to send a diagnostic file to help us fix the problem?\n"
                                 "This file does not contain any private information from your Mac."));
    else if (m_ticketType == kPlainTicket)
        ticket->setInfoMessage(S("Would you like to send a diagnostic file to help us fix the problem?\n"
                                 "This file does not contain any private information from your Mac."));
    ticket->startAnimation();
    if (!StillShowing())
        return;

    if (m_ticketType == kCrashTicket) {
        if (!m_hasUserInfo) {
            QV_ASSERT_REPORT(u"supportTicketUserInfo != NULL");
        } else {
            const auto root = m_userInfo.find(kRootDirectoryKey);
            const std::string folder = root != m_userInfo.end() ? root->second : crashReportFolder();
            for (const CrashKind& kind : kCrashKinds) {
                const auto report = m_userInfo.find(kind.key);
                if (report == m_userInfo.end())
                    continue;
                ticket->addFileWOPaths(S(folder + "/" + report->second));
                CMacUserDefaults defaults(kQvMainDefaultsId);
                LoadMainDefaults(defaults);
                defaults.SetString(W(kind.key), W(report->second));
                SaveDefaults(defaults);
                if (!StillShowing())
                    return;
            }
        }
    }

    const std::string settings = QVMacSettings::userAppDataPath();
    ticket->setProgressMessage(S("Collecting system information..."));
    const std::string sysInfo = settings + "/SystemInfo.log";
    if (MacSysInfo::writeSysInfoToFile(S(sysInfo)))
        ticket->addFileWOPaths(S(sysInfo));
    if (!StillShowing())
        return;

    const std::string versionFile = settings + "/qvInfo.txt";
    if (WriteNewFile(versionFile, Utf16Text(g_Settings.GetVersionString(u"")), true))
        ticket->addFileWOPaths(S(versionFile));
    if (!StillShowing())
        return;

    const std::string uiLog = settings + "/KelvanorUI.log";
    if (IsFile(uiLog))
        ticket->addFileWOPaths(S(uiLog));
    const std::string syncLog = NewestFile(QVMacSettings::defaultProfilePath() + "/_xwdata_", "qvo-sync");
    if (!syncLog.empty())
        ticket->addFileWOPaths(S(syncLog));
    if (!StillShowing())
        return;

    ticket->stopAnimation();
    struct stat st;
    const long long size = ::stat(Text(ticket->zipFilePath()).c_str(), &st) == 0 ? (long long)st.st_size : 0;
    char ready[96];
    std::snprintf(ready, sizeof ready, "Ready to send diagnostic file (%lli kb)", size / 1024);
    ticket->setProgressMessage(S(ready));
    ticket->enableSendButton();

    std::function<void(SupportTicket*)> handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_readyHandler;
    }
    if (handler)
        handler(ticket);
}

void QVCrashReporter::onSupportTicketWindowClose(SupportTicket* ticket)
{
    if (ticket->result() != 1) {
        m_showing = false;
        return;
    }
    const std::string host = supportHost();
    const std::string version = QVMacSettings::qvVersion();
    ticket->startAnimation();
    ticket->setProgressMessage(S("Sending diagnostic file..."));
    const bool crash = m_ticketType == kCrashTicket;
    platform::PlatformStringRef answer =
        ticket->sendTicketFileToServer(S(host), S(crash ? kCrashPath : SupportTicketPath()), S(version));

    if (crash && answer && !Trimmed(Text(answer)).empty()) {
        const std::string archive = Text(ticket->zipFilePath());
        struct stat st;
        const long long size = ::stat(archive.c_str(), &st) == 0 ? (long long)st.st_size : 0;
        ::unlink(archive.c_str());
        // The follow-up goes into a folder of its own in the private
        // temporary folder: whatever the site answers, no file of ours is
        // replaced, and its name is the answer's only when that is plain.
        CStringW temp;
        ZotTermErr err;
        CStringW errText;
        if (XwGetTempFolderPath(u"", temp, err, errText)) {
            std::string folder = std::string(QvUnicodeToUtf8(temp).GetString()) + "/ticketXXXXXX";
            if (::mkdtemp(folder.data()) != nullptr) {
                std::string name = followUpName(Text(answer));
                if (name.empty())
                    name = "dump-file-size.txt";
                const std::string file = folder + "/" + name;
                if (WriteNewFile(file, "dump-file-size:" + std::to_string(size), false)) {
                    ticket->setZipFilePath(S(file));
                    answer = ticket->sendTicketFileToServer(S(host), S(SupportTicketPath()), S(version));
                }
                ::unlink(file.c_str());
                ::rmdir(folder.c_str());
            }
        } else {
            ZotTraceW(u"QMS: %s", errText.GetString());
        }
    }
    ticket->stopAnimation();

    if (answer) {
        std::string page = openableAnswer(Text(answer), host);
        if (!page.empty()) {
            page += "&ver=" + version;
            QvOpenUrl(W(page));
        }
    }
    m_showing = false;
}

std::string QVCrashReporter::openableAnswer(const std::string& reply, const std::string& supportHost)
{
    const std::string answer = Trimmed(reply);
    std::string rest;
    const std::string lower = Lower(answer.substr(0, 8));
    if (lower.compare(0, 7, "http://") == 0)
        rest = answer.substr(7);
    else if (lower.compare(0, 8, "https://") == 0)
        rest = answer.substr(8);
    else
        return {};
    for (unsigned char c : rest)
        if (c <= 0x20 || c == 0x7f)
            return {};
    const std::size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    if (authority.empty() || Lower(authority) != Lower(supportHost))
        return {};
    return "https://" + rest;
}

std::string QVCrashReporter::followUpName(const std::string& answer)
{
    std::string path = Trimmed(answer);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    if (name.empty() || name == "." || name == ".." || name.size() > 200)
        return {};
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7f || c == '\\')
            return {};
    return name + ".txt";
}

void QVCrashReporter::setSupportHost(const std::string& host)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_supportHost = host;
}

std::string QVCrashReporter::supportHost() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_supportHost.empty() ? std::string(QvUnicodeToUtf8(kQvSiteMainWebHost).GetString()) : m_supportHost;
}

void QVCrashReporter::setTicketReadyHandler(std::function<void(SupportTicket*)> handler)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_readyHandler = std::move(handler);
}

std::string QVCrashReporter::SupportTicketPath() const
{
    std::string lang = QvUnicodeToUtf8(g_sLangCode.Get()).GetString();
    lang = lang.size() >= 2 ? lang.substr(0, 2) : "en";
    char path[128];
    std::snprintf(path, sizeof path, kSupportTicketPath, lang.c_str());
    return path;
}
