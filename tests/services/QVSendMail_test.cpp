// Mail composition against a recording xdg-email first on PATH: the real
// program is started through the spawn helper, and what it receives is
// read back argument by argument.

#include "QVSendMail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "zot-utf.h"

namespace {

// Drives the mail sender into a recording script and compares what that script saw. SetUp creates
// an empty bin folder and hands over the record's path in KV_MAIL_OUT; InstallRecorder then puts
// the script there, and Received parses the record. A test that sends before InstallRecorder gets
// the case of a missing program.
class SendMailTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ::mkdir(Path("bin").c_str(), 0700);
        // Only the test's folder: the machine's own xdg-email must not answer.
        m_env.Set("PATH", Path("bin").c_str());
        m_env.Set("KV_MAIL_OUT", Path("args").c_str());
    }
    /** A recording xdg-email: each argument followed by a NUL; it ends with status. */
    void InstallRecorder(int status = 0, const std::string& complaint = "")
    {
        // The script keeps to shell builtins, since PATH leads nowhere but its own folder. Its >
        // truncates the record, so a second send replaces the first. The complaint is pasted
        // between single quotes and must not contain one.
        WriteFile("bin/xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$KV_MAIL_OUT\"\n" +
                                       (complaint.empty() ? std::string() : "echo '" + complaint + "' >&2\n") +
                                       "exit " + std::to_string(status) + "\n");
        ::chmod(Path("bin/xdg-email").c_str(), 0700);
    }
    std::vector<std::string> Received() const
    {
        std::vector<std::string> args;
        const std::string bytes = ReadFile("args");
        std::size_t start = 0;
        // A NUL cannot occur inside an argument, so newlines and empty arguments survive the
        // split: the bytes a, NUL, NUL give "a" and "". Anything after the last NUL is dropped.
        for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
            args.push_back(bytes.substr(start, nul - start));
        return args;
    }
    kvtest::ScopedEnv m_env;
};

CStringW W(const std::string& s)
{
    return QvUtf8ToUnicode(CStringA(s.c_str()));
}

TEST_F(SendMailTest, EveryPartArrivesAsOneArgumentAndRunsNothing)
{
    InstallRecorder();
    const std::string tricky = Path("my \"report\" $(touch " + Path("ran") + ") `id`.qvp");
    const std::string accented = Path("Cafe\xcc\x81 e\xcc\x81te\xcc\x81.qvp"); // decomposed, passed as it is
    QVSendMail mail;
    mail.setSubject(u"Items from Kelvanor");
    mail.setBody(W("Line one\nLine 'two' $(id)"));
    mail.addAttachment(W(tricky));
    mail.addAttachment(W(accented));
    CStringW errText;
    ASSERT_TRUE(mail.sendMessage(errText)) << QvUnicodeToUtf8(errText).GetString();
    // Two newlines are added after the body on the way, and --attach is repeated before each path.
    // The test creates neither attached file, so sending must work from the names alone.
    EXPECT_EQ(Received(), (std::vector<std::string>{"--utf8", "--subject", "Items from Kelvanor", "--body",
                                                    "Line one\nLine 'two' $(id)\n\n", "--attach", tricky, "--attach",
                                                    accented}))
        << "no recipient is passed when there is none";
    struct stat st;
    EXPECT_NE(::stat(Path("ran").c_str(), &st), 0) << "a command inside a name was run";

    // The recipient comes last, as a bare argument with no option before it.
    mail.setTo(u"alice@example.com");
    ASSERT_TRUE(mail.sendMessage(errText));
    EXPECT_EQ(Received().back(), "alice@example.com");
}

TEST_F(SendMailTest, AFailingOrMissingMailProgramIsReported)
{
    QVSendMail mail;
    mail.setSubject(u"s");
    CStringW errText;
    EXPECT_FALSE(mail.sendMessage(errText)) << "no xdg-email on PATH";
    const std::string missing = QvUnicodeToUtf8(errText).GetString();
    EXPECT_EQ(missing.rfind("Cannot start the mail program: ", 0), 0u) << missing;
    EXPECT_GT(missing.size(), std::string("Cannot start the mail program: ").size()) << "the spawn error is given";

    // Exit status and stderr text both end up in the message, without the newline that echo adds.
    InstallRecorder(3, "xdg-email: no method available for opening mailto:");
    errText.Empty();
    EXPECT_FALSE(mail.sendMessage(errText));
    EXPECT_EQ(std::string(QvUnicodeToUtf8(errText).GetString()),
              "The mail program failed (exit status 3): xdg-email: no method available for opening mailto:");
}

} // namespace
