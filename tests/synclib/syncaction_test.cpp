/*
 * Runs job actions for real and judges them mostly by what the child processes leave behind: a
 * script records its arguments in a JSON file, and a local SMTP peer stores the mails it gets.
 * Act() sends the fixture's job through XwSendEmailOrRunProgram and hands back success, exit code
 * and text. One test goes through XwRunWorker_Regular instead, to see that a failing pre-analyze
 * action stops the run. Job fields have to be set before the call, and the SMTP test also works
 * through global settings, which it switches off at its end.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "SyncFixture.h"
#include "process/Spawn.h"
#include "support/Peer.h"
#include "syncjob.h"
#include "syncrun.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;

using kvsync::WaitForFile;

class Actions : public kvsync::SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        // The recording script in a folder whose name has a blank.
        std::filesystem::create_directories(Path("my scripts"));
        std::filesystem::copy_file(kvtest::DataDir() + "/synclib/record_argv.py", Path("my scripts/rec.py"));
        // The job name holds an apostrophe, a blank and double quotes, so a careless expansion of
        // %JOBNAME% would split it or lose characters.
        MakeLocalJob(job, "it's \"a b\"");
    }
    // ok is the outcome of the run the action follows, and result the text for %RESULT%. Callers
    // preset code to a value they don't expect, which shows that the call wrote it.
    bool Act(const std::string& action, bool ok, const std::string& result, int& code, CStringW& text)
    {
        ZotTermErr err;
        return XwSendEmailOrRunProgram(job, W(action), false, ok, W(result), WPath("job.log"), &sink, code, err, text);
    }
    // The quotes belong to the action: without them the program's name would end at the blank in
    // "my scripts".
    std::string Script() { return "\"" + Path("my scripts/rec.py") + "\""; }
    CSyncJob job;
};

TEST_F(Actions, ProgramGetsEachJobVariableAsOneExactArgument)
{
    job.m_nErrors = 2;
    int code = 5;
    CStringW text;
    ASSERT_TRUE(Act(Script() + " " + Path("argv.json") + " %JOBNAME% -x %ERRORS% \"%RESULT%\" name=%JOBNAME%", false,
                    "server said \"no\"; rm -rf x", code, text))
        << U8(text);
    EXPECT_EQ(code, 0);
    // The variables arrive whole whether they stand bare, inside quotes or after name=. The quotes
    // around %RESULT% are gone, those within its value are kept, and the semicolon starts no
    // second command.
    EXPECT_EQ(ReadFile("argv.json"), "[\"it's \\\"a b\\\"\", \"-x\", \"2\", \"server said \\\"no\\\"; rm -rf x\", "
                                     "\"name=it's \\\"a b\\\"\"]");
    EXPECT_TRUE(sink.Has("2 Analyze: Running: " + Script()));
}

TEST_F(Actions, PrefixesAreTakenInTheirOrderOnly)
{
    // ok and errors are the state before the action, while result, code and runs are what is
    // expected. runs is separate because a skipped action also succeeds.
    struct Case {
        const char* name;
        std::string action;
        bool ok;
        int errors;
        bool result;
        int code;
        bool runs;
    };
    const std::string run = Script() + " " + Path("out.json") + " %CONFLICTS%";
    // Either a nonzero error count or ok == false satisfies errors:. Code -1 comes with true when
    // the action was skipped and with false when no program could be started. In "errors: nowait:
    // ..." only the first prefix is taken off, so the program looked for is "nowait:", and that
    // fails.
    const Case cases[] = {
        {"plain, waits", run, true, 0, true, 0, true},
        {"errors: after a clean run does nothing", "errors: " + run, true, 0, true, -1, false},
        {"errors: after a run with errors", "errors: " + run, true, 1, true, 0, true},
        {"errors: after a failed run", "errors: " + run, false, 0, true, 0, true},
        {"nowait: does not wait", "nowait: " + run, true, 0, true, 0, true},
        {"nowait: after errors: is the program's name", "errors: nowait: " + run, false, 0, false, -1, false},
        {"unclosed quote", "\"" + Path("my scripts/rec.py") + " x", true, 0, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would satisfy WaitForFile at once and break the check
        // that nothing ran.
        std::filesystem::remove(Path("out.json"));
        job.m_nErrors = c.errors;
        int code = 7;
        CStringW text;
        EXPECT_EQ(Act(c.action, c.ok, "failed", code, text), c.result) << U8(text);
        EXPECT_EQ(code, c.code);
        if (c.runs) {
            // With nowait: the call may return before the script has written its file, hence a
            // wait and not a plain check.
            EXPECT_TRUE(WaitForFile(Path("out.json")));
        } else {
            EXPECT_FALSE(std::filesystem::exists(Path("out.json")));
        }
        if (std::string(c.name) == "unclosed quote") {
            EXPECT_EQ(U8(text), "Unclosed quote: " + c.action);
        }
    }
}

TEST_F(Actions, FailingPreAnalyzeActionEndsTheRunBeforeAnyConnection)
{
    struct Case { std::string action; const char* text; };
    // The first action is skipped because nothing has failed yet, which gives code -1, and the
    // worker treats that as a failed script. The second one cannot be started at all and gets a
    // different text.
    const Case cases[] = {
        {"errors: " + Script() + " " + Path("x.json"), "Pre-Analyze script returned error code -1, so do not Analyze"},
        {"/nonexistent/program", "Cannot run Pre-Analyze Script: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Both cases share the sink, so lines of the first would otherwise count in the second.
        sink.lines.clear();
        job.Opt().m_sPreAnalyzeAction = W(c.action);
        job.m_bDoAnalyze = job.m_bDoSync = true;
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(XwRunWorker_Regular(job, nullptr, err, text));
        // rfind with position 0 can match only at the start, so this is a prefix test that leaves
        // the rest of the message open.
        EXPECT_EQ(U8(text).rfind(c.text, 0), 0u) << U8(text);
        EXPECT_FALSE(sink.Has("Connecting")) << sink.All();
        EXPECT_EQ(job.m_fs[0], nullptr);
    }
}

TEST_F(Actions, EmailWithoutSmtpFailsWithTheMailProgramsText)
{
    int code = 3;
    CStringW text;
    EXPECT_FALSE(Act("someone@example.org", true, "", code, text));
    EXPECT_EQ(U8(text).rfind("Cannot email log file via Mail.app: ", 0), 0u) << U8(text);
    // The prefix alone has 36 characters, so more than 40 means that at least five characters of
    // the mail program's own text follow it.
    EXPECT_GT(text.GetLength(), 40);
    EXPECT_EQ(code, -1);
}

int FreePort()
{
    return kvtest::FreeLoopbackPort();
}

TEST_F(Actions, EmailThroughARealSmtpServer)
{
    KV_REQUIRE_PYTHON_MODULE(python, "aiosmtpd");
    const int port = FreePort();
    std::filesystem::create_directories(Path("mail"));
    platform::SpawnOptions options;
    options.argv = {python, kvtest::DataDir() + "/smtp/smtp_peer.py", "--port", std::to_string(port), "--mode",
                    "plain", "--out", Path("mail"), "--log", Path("server.log")};
    options.stdoutMode = platform::StreamMode::Null;
    platform::ChildProcess server;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, server, error)) << error;
    // Polls for up to 600 * 50 ms, or 30 seconds, until the server's log says it is listening.
    // Mail sent earlier could meet a closed port.
    for (int i = 0; i < 600 && ReadFile("server.log").find("listening") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(ReadFile("server.log").find("listening"), std::string::npos) << ReadFile("server.log");

    g_SynJobGlobalSettings.m_bEmailViaSmtp = true;
    g_SynJobGlobalSettings.m_smtp = CZotSmtpServer();
    g_SynJobGlobalSettings.m_smtp.m_sHost = u"127.0.0.1";
    g_SynJobGlobalSettings.m_smtp.m_nPort = port;
    g_SynJobGlobalSettings.m_smtp.m_sSender = u"runner@example.org";
    // The line break must not end the Subject header, or the rest would become a Bcc header of its
    // own. The subject expected below has the two parts joined as "NightlyBcc:".
    job.Opt().m_sJobName = u"Nightly\r\nBcc: evil@example.org";
    job.m_bDoSync = true;
    std::string log;
    // Whole lines are added until the size reaches 8192 or more, then the excess is cut off.
    for (int i = 0; log.size() < 8192; ++i)
        log += "line " + std::to_string(i) + " of the job log\n";
    log.resize(8192); // exactly 8,192 bytes: the note is added
    WriteFile("job.log", log);

    struct Case { const char* action; bool attached; const char* note; };
    const Case cases[] = {
        {"ops@example.org", true, "\n\n...(truncated to 8Kb, for details see attachment)..."},
        {"noattach: ops@example.org", false, "\n\n...(truncated to 8Kb, for details see complete job log)..."},
    };
    // The peer's files are numbered from 1 in order of arrival, so n has to go up once per mail
    // sent.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ++n;
        int code = -5;
        CStringW text;
        ASSERT_TRUE(Act(c.action, false, "server said\r\nX-Injected: 1", code, text)) << U8(text);
        EXPECT_EQ(code, 0);
        const std::string eml = Path("mail/msg" + std::to_string(n) + ".eml");
        ASSERT_TRUE(WaitForFile(Path("mail/msg" + std::to_string(n) + ".json")));
        std::string out;
        // The script gets the mail, the job log and the expected note as its arguments 1 to 3. It
        // turns CR LF into LF and ignores newlines at the end of the body, since mail transport
        // may change both. The first part that is not multipart is the body, and later parts count
        // as attachments only if they have a file name.
        const std::string script =
            "import email, email.policy, sys\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
            "print('subject=' + m['Subject'])\n"
            "print('injected' if m['X-Injected'] or m['Bcc'] else 'clean')\n"
            "parts = [p for p in m.walk() if not p.is_multipart()]\n"
            "body = parts[0].get_content()\n"
            "log = open(sys.argv[2]).read()\n"
            "b = body.replace('\\r\\n', '\\n')\nprint('body ok' if b.rstrip('\\n') == (log + sys.argv[3]).rstrip('\\n') else 'body differs' + repr(b[-200:]))\n"
            "att = [p for p in parts[1:] if p.get_filename()]\n"
            "print('attached' if att and att[0].get_content().replace('\\r\\n', '\\n') == log else 'no attachment')\n";
        ASSERT_EQ(kvtest::RunPeer({python, "-c", script, eml, Path("job.log"), c.note}, "", out), 0) << out;
        EXPECT_NE(out.find("subject=Haldro Job 'NightlyBcc: evil@example.org' Sync Failed error=server saidX-Injected: 1\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("clean"), std::string::npos) << out;
        EXPECT_NE(out.find("body ok"), std::string::npos) << out;
        // "attached" is not contained in "no attachment", so neither answer can pass for the
        // other.
        EXPECT_NE(out.find(c.attached ? "attached" : "no attachment"), std::string::npos) << out;
    }
    g_SynJobGlobalSettings.m_bEmailViaSmtp = false;
    // The server runs until it is killed, and Wait then collects the ended process.
    server.Kill(SIGKILL, error);
    platform::ExitStatus status;
    server.Wait(status, error);
}

} // namespace
