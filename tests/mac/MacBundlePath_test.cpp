#include "MacBundlePath.h"

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::u16string U(const CStringW& s)
{
    return std::u16string(s.GetString(), size_t(s.GetLength()));
}

// Runs the two name functions in a child process that has its own host name
// (a private UTS namespace), so the machine's name is never changed.
// Returns false when the kernel or the sandbox refuses the namespace.
bool NamesUnderHostName(const std::string& hostName, std::u16string& computer, std::u16string& host,
                        std::string& why)
{
    int fds[2];
    if (pipe(fds) != 0) {
        why = "pipe failed";
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        char status = 'x';
        if (unshare(CLONE_NEWUTS) != 0)
            status = 'n';
        else if (sethostname(hostName.data(), hostName.size()) != 0)
            status = 'h';
        else
            status = 'o';
        std::u16string out(1, char16_t(status));
        if (status == 'o') {
            out += U(MacComputerName());
            out += u'\n';
            out += U(MacHostName());
        }
        const char* p = reinterpret_cast<const char*>(out.data());
        size_t left = out.size() * sizeof(char16_t);
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string bytes;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        bytes.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::u16string out(bytes.size() / 2, u'\0');
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    if (out.empty() || out[0] != u'o') {
        why = out.empty() ? "child failed" : out[0] == u'n' ? "no private UTS namespace here" : "sethostname refused";
        return false;
    }
    const size_t lf = out.find(u'\n');
    computer = out.substr(1, lf - 1);
    host = out.substr(lf + 1);
    return true;
}

} // namespace

TEST(MacBundlePath, NamesOfThisMachineMatchPython)
{
    std::string out;
    ASSERT_EQ(kvtest::RunPython("import socket,sys; sys.stdout.write(socket.gethostname())", "", out), 0);
    const CStringW expected = QvUtf8ToUnicode(out.c_str());
    EXPECT_EQ(MacComputerName(), expected);
    const int dot = expected.Find(u'.');
    EXPECT_EQ(MacHostName(), dot < 0 ? expected : expected.Left(dot));
}

TEST(MacBundlePath, ComputerAndLocalHostNames)
{
    struct Case
    {
        const char* hostName; // UTF-8, as the kernel keeps it
        const char16_t* computer;
        const char16_t* host;
    };
    const Case cases[] = {
        {"desk", u"desk", u"desk"},
        {"desk.example.org", u"desk.example.org", u"desk"},
        {"M\xC3\xBCller-PC.local", u"M\u00FCller-PC.local", u"M\u00FCller-PC"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", u"\u6771\u4EAC", u"\u6771\u4EAC"},
        {".hidden", u".hidden", u""},
        {"bad\xFFname", u"bad\uFFFDname", u"bad\uFFFDname"},
        {"a23456789012345678901234567890123456789012345678901234567890.x",
         u"a23456789012345678901234567890123456789012345678901234567890.x",
         u"a23456789012345678901234567890123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostName);
        std::u16string computer, host;
        std::string reason;
        if (!NamesUnderHostName(c.hostName, computer, host, reason))
            GTEST_SKIP() << reason;
        EXPECT_EQ(computer, std::u16string(c.computer));
        EXPECT_EQ(host, std::u16string(c.host));
    }
}
