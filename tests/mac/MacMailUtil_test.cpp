#include "MacMailUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

std::string U8(const CStringW& text) { return kvtest::Printable(text); }
CStringW W(const std::string& utf8) { return QvUtf8ToUnicode(utf8.c_str()); }

} // namespace

TEST(MacMailUtil, ParseArgsSplitsAtBlanksAndQuotes)
{
    struct Case { const char16_t* text; std::vector<std::string> args; };
    const Case cases[] = {
        {u"one", {"one"}},
        {u"first  \"two words\" last", {"first", "two words", "last"}},
        {u"\"two words\"tail", {"two words", "tail"}},
        {u"a \"\" b", {"a", "b"}},
        {u"   ", {}},
        {u"  lead trail  ", {"lead", "trail"}},
        {u"open \"never closed here", {"open", "never closed here"}},
        {u"--name=\"a value\" next", {"--name=a value", "next"}},
        {u"tab\there", {"tab\there"}}, // only the blank separates
        {u"\"$(touch x)\" ;rm", {"$(touch x)", ";rm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.text));
        const auto args = parseArgs(c.text);
        ASSERT_TRUE(args.has_value());
        std::vector<std::string> got;
        for (const CStringW& a : *args)
            got.push_back(U8(a));
        EXPECT_EQ(got, c.args);
    }
    EXPECT_FALSE(parseArgs(u"").has_value());
}

TEST(MacMailUtil, MailProgramIsNotAvailable)
{
    CStringW text;
    EXPECT_FALSE(sendEmailMessage("a@example.org", "body", "subject", {}, text));
    EXPECT_EQ(U8(text), "There is no valid Mail.app account, please specify one, or use Haldro smtp account setting "
                        "in Preferences");
}

class MacMailUtilRun : public kvtest::ScratchDirTest
{
protected:
    void WriteScript(const std::string& name, const std::string& body)
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        WriteFile(name, "#!/bin/sh\n" + body);
        chmod(Path(name).c_str(), 0755);
    }
};

TEST_F(MacMailUtilRun, RunsProgramsWithTheirArgumentsAndCollectsOutput)
{
    // Prints each argument on a line of its own, so the split is visible.
    const std::string echoArgs = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";
    WriteScript("args.sh", echoArgs);
    WriteScript("My Tool.app/Contents/MacOS/My Tool", "echo bundle; " + echoArgs);
    WriteScript("fails.sh", "echo partial; exit 1\n");
    struct Case { const char* what; std::string path; const char16_t* args; std::string output; };
    const Case cases[] = {
        {"plain path", Path("args.sh"), u"one \"two words\" $HOME;x", "[one]\n[two words]\n[$HOME;x]\n"},
        {"quoted path", "\"" + Path("args.sh") + "\"", u"a", "[a]\n"},
        {"file address", "file://" + Path("args.sh"), u"", ""},
        {"file: address", "FILE:" + Path("args.sh"), u"x", "[x]\n"},
        {"bundle with a blank, quoted", "\"" + Path("My Tool.app") + "\"", u"-v \"a b\"", "bundle\n[-v]\n[a b]\n"},
        {"exit status 1 is success", Path("fails.sh"), u"", "partial\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStringW output, text;
        EXPECT_TRUE(runScriptOrProgram(W(c.path), c.args, output, true, text)) << U8(text);
        EXPECT_EQ(U8(output), c.output);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("x"))) << "no argument may be read as shell syntax";
}

TEST_F(MacMailUtilRun, ReportsWhatCannotRun)
{
    WriteScript("killed.sh", "echo before; kill -TERM $$\n");
    WriteScript("Broken.app/Contents/MacOS/Broken", "true\n");
    chmod(Path("Broken.app/Contents/MacOS/Broken").c_str(), 0644);
    std::filesystem::create_directories(Path("Empty.app"));
    struct Case { const char* what; std::string path; std::string error; };
    const Case cases[] = {
        {"ended by a signal", Path("killed.sh"), "failed with termination status: 15 before\n"},
        {"no bundle", Path("Missing.app"), "Specified app not found"},
        {"bundle without an executable", Path("Empty.app"),
         "Cannot execute specified app: No such file or directory (error 2)"},
        {"bundle executable not executable", Path("Broken.app"),
         "Cannot execute specified app: Permission denied (error 13)"},
        {"missing program", Path("nothing.sh"), ""},
        {"AppleScript without osascript", Path("job.scpt"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStringW output, text;
        EXPECT_FALSE(runScriptOrProgram(W(c.path), u"arg", output, true, text));
        if (c.error.empty())
            EXPECT_FALSE(text.IsEmpty());
        else
            EXPECT_EQ(U8(text), c.error);
    }
}

TEST_F(MacMailUtilRun, WithoutWaitReturnsOnceStarted)
{
    WriteScript("touch.sh", "echo ignored; touch \"$1\"\n");
    CStringW output = u"kept", text;
    ASSERT_TRUE(runScriptOrProgram(W(Path("touch.sh")), W("\"" + Path("done flag") + "\""), output, false, text))
        << U8(text);
    EXPECT_EQ(U8(output), "kept");
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = std::filesystem::exists(Path("done flag"));
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(seen);

    EXPECT_FALSE(runScriptOrProgram(W(Path("missing.sh")), u"", output, false, text));
    EXPECT_FALSE(text.IsEmpty());
}
