#include "QVSendMail.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "process/Spawn.h"
#include "zot-utf.h"

namespace {

std::string MailUtf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
}

// How long xdg-email is given to report a failure. It hands the message to
// the mail program and usually ends at once; when it starts the mail
// program itself it lasts as long as that program does.
constexpr std::chrono::seconds kMailProgramGrace{5};

/** Reads what the child wrote on its standard error, until it closes it or time runs out. */
std::string ReadErrors(int fd, std::chrono::steady_clock::time_point until)
{
    std::string text;
    char buffer[4096];
    while (text.size() < 64 * 1024) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace

std::vector<std::string> QVSendMail::commandLine() const
{
    std::vector<std::string> argv{"xdg-email", "--utf8", "--subject", MailUtf8(m_subject), "--body",
                                  MailUtf8(m_body) + "\n\n"};
    for (const CStringW& path : m_attachments) {
        argv.push_back("--attach");
        argv.push_back(MailUtf8(path));
    }
    if (!m_to.IsEmpty())
        argv.push_back(MailUtf8(m_to));
    return argv;
}

bool QVSendMail::sendMessage(CStringW& errText)
{
    platform::SpawnOptions options;
    options.argv = commandLine();
    options.stdoutMode = platform::StreamMode::Null;
    options.stderrMode = platform::StreamMode::Pipe;
    platform::ChildProcess child;
    std::string error;
    if (!platform::Spawn(options, child, error)) {
        errText = u"Cannot start the mail program: " + QvUtf8ToUnicode(CStringA(error.c_str()));
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + kMailProgramGrace;
    std::string errors = ReadErrors(child.StderrFd(), until);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    platform::ExitStatus status;
    if (!child.WaitFor(std::max(left, std::chrono::milliseconds(0)), false, status, error)) {
        errText = u"Cannot start the mail program: " + QvUtf8ToUnicode(CStringA(error.c_str()));
        return false;
    }
    if (status.timedOut) {
        child.Detach();
        return true;
    }
    if (status.Succeeded())
        return true;
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r'))
        errors.pop_back();
    errText = u"The mail program failed";
    if (status.exited)
        errText += QvUtf8ToUnicode(CStringA((" (exit status " + std::to_string(status.code) + ")").c_str()));
    if (!errors.empty())
        errText += u": " + QvUtf8ToUnicode(CStringA(errors.c_str()));
    return false;
}
