/*
 * Drives the settings store from its key handles down to the bytes on disk.
 * QvAddRegistryFileForKey ties registry.json to the store, QvGetKelvanorKey gives a handle on one
 * branch, and SetValue saves the file before it returns. The store is one per process, reached
 * through GetSafeRegData, while a handle is a path that stays usable after the store is cleared
 * and registered again. HKEY_LOCAL_MACHINE is answered from a policy file with checks of its own.
 * Several cases fork, or read the file with python3, to see what another process would find.
 */
#include "MacSettingsStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

// Paths leave out the root name, which many calls take as a separate argument. In the JSON file
// each part between backslashes is one nested object.
const char16_t kProductKey[] = u"Software\\Tandrel Systems\\Kelvanor";
const char16_t kPolicyKey[] = u"Software\\Tandrel Systems\\Kelvanor\\Policies";

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

/** Every case starts with an empty store and no policies, and leaves the
 *  process's store as the programs find it. */
class SettingsStoreTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        // Must come first, because WPath below needs the scratch folder.
        ScratchDirTest::SetUp();
        GetSafeRegData().Clear();
        // Names a file that does not exist, so policies installed on the machine cannot reach the
        // cases. The owner is the current user because the files the cases write later belong to
        // that user.
        GetSafeRegData().SetPolicyFile(WPath("no-policies.json"), uint32_t(::geteuid()));
    }
    void TearDown() override
    {
        // The store is cleared before the scratch folder goes, so it does not stay tied to a file
        // that is about to be deleted.
        GetSafeRegData().Clear();
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile, 0);
        ScratchDirTest::TearDown();
    }

    /** Registers registry.json as the programs do (the empty root name). */
    bool Register(CStringW& err) { return QvAddRegistryFileForKey(WPath("registry.json"), u"", err); }
    bool Register()
    {
        CStringW err;
        return Register(err);
    }
    /** What a program sees when it starts again. */
    bool Restart()
    {
        // Drops what is in memory, so values read afterwards have come from the file.
        GetSafeRegData().Clear();
        return Register();
    }
    bool Exists(const std::string& name) const
    {
        struct stat st;
        // lstat neither follows links nor opens anything, so it answers for a pipe without waiting
        // for a writer.
        return ::lstat(Path(name).c_str(), &st) == 0;
    }

    /** Runs a python3 script on the settings file; its output, trimmed. */
    std::string Python(const std::string& script)
    {
        std::string out;
        // The script finds the parsed file in d. Decoding and parsing are strict: bytes that are
        // not UTF-8 or text that is not JSON end python3 with an error, and the expected exit
        // status 0 fails.
        EXPECT_EQ(kvtest::RunPython("import json, sys\nd = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n" +
                                        script,
                                    ReadFile("registry.json"), out),
                  0);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
};

// A missing file is not created by the first write. Registering fails, and from then on SetValue
// returns false without touching the error text, so a program runs on with its defaults. A handle
// can still be had, since it is only a path.
TEST_F(SettingsStoreTest, WithoutTheFileNothingIsReadOrWritten)
{
    CStringW err;
    EXPECT_FALSE(Register(err));
    EXPECT_FALSE(err.IsEmpty());

    CSafeRegKey key;
    ASSERT_TRUE(QvGetKelvanorKey(key, err));
    EXPECT_EQ(CStringW(key.GetKey()), CStringW(u"HKEY_CURRENT_USER\\Software\\Tandrel Systems\\Kelvanor"));

    CStringW value = u"before";
    // The silent read leaves the caller's value alone when nothing is found, so callers put their
    // default there beforehand.
    QvGetKeyValueSilent(value, u"HKEY_CURRENT_USER", kProductKey, u"Name");
    EXPECT_EQ(value, CStringW(u"before"));

    err = u"untouched";
    EXPECT_FALSE(key.SetValue(CStringW(u"x"), u"Name", err));
    EXPECT_FALSE(key.SetValue(7u, u"Count", err));
    EXPECT_EQ(err, CStringW(u"untouched"));

    CSafeRegKey opened;
    // Open wants the key to exist, whereas Create accepts a path nothing has been stored under
    // yet.
    EXPECT_FALSE(opened.Open(u"HKEY_CURRENT_USER", kProductKey, err, kSafeRegAccessRead));
    EXPECT_EQ(err, CStringW(u"CSafeRegKey::Open: Registry key does not exist "
                            u"'HKEY_CURRENT_USER\\Software\\Tandrel Systems\\Kelvanor'"));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(Exists("registry.json"));
}

// A path is valid when it has at least one part and each backslash stands between two parts that
// are not empty. A\B passes; a leading, trailing or doubled backslash fails. Blanks within a part
// are allowed.
TEST_F(SettingsStoreTest, PathRule)
{
    struct Case
    {
        const char16_t* path;
        bool valid;
    };
    const Case cases[] = {
        {u"", false},       {u"\\", false},         {u"\\A", false},     {u"A\\", false},
        {u"A\\\\B", false}, {u"A\\B\\\\C", false},  {u"A", true},        {u"A\\B", true},
        {u"A\\B C\\D", true}, {u"HKEY_CURRENT_USER\\Software", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        EXPECT_EQ(CSafeRegKey::CheckName(c.path), c.valid);
        CSafeRegKey key;
        CStringW err;
        // Create has to agree with CheckName on every row, so the rule cannot drift apart between
        // the two.
        EXPECT_EQ(key.Create(c.path, u"", err, kSafeRegAccessReadWrite), c.valid);
        if (!c.valid) {
            EXPECT_EQ(err, CStringW(u"CSafeRegKey: Registry key is invalid '") + c.path + u"'");
        }
    }

    // A bad subkey is reported with the combined path, and the key stays
    // as it was; an empty subkey gives the root alone.
    CSafeRegKey key;
    CStringW err;
    ASSERT_TRUE(key.Create(u"HKEY_CURRENT_USER", u"", err, kSafeRegAccessReadWrite));
    EXPECT_EQ(CStringW(key.GetKey()), CStringW(u"HKEY_CURRENT_USER"));
    EXPECT_FALSE(key.Create(u"HKEY_CURRENT_USER", u"A\\", err, kSafeRegAccessReadWrite));
    EXPECT_EQ(err, CStringW(u"CSafeRegKey: Registry key is invalid 'HKEY_CURRENT_USER\\A\\'"));
    EXPECT_EQ(CStringW(key.GetKey()), CStringW(u"HKEY_CURRENT_USER"));

    // A closed key fails every value operation with an empty path.
    CSafeRegKey closed;
    CStringW value;
    EXPECT_FALSE(closed.GetValue(value, u"Name", err));
    EXPECT_EQ(err, CStringW(u"CSafeRegKey: Registry key is invalid ''"));
    // A closed parent has no path to combine with, so the message names the subkey alone.
    EXPECT_FALSE(CSafeRegKey().Create(closed, u"Sub", err, kSafeRegAccessReadWrite));
    EXPECT_EQ(err, CStringW(u"Create: No parent for registry key 'Sub'"));
}

// Fixes the file byte for byte: three spaces for each level, CR LF after every line including the
// last, and names in the order they were first written. A change in the writer that still gives
// valid JSON fails here all the same.
TEST_F(SettingsStoreTest, FileLayoutIsPlainJsonWithCrLfAndThreeSpaces)
{
    KV_REQUIRE_PEER(python, "python3");
    WriteFile("registry.json", "{}");
    ASSERT_TRUE(Register());
    CSafeRegKey key;
    CStringW err;
    ASSERT_TRUE(QvGetKelvanorKey(key, err));
    ASSERT_TRUE(key.SetValue(2u, u"_SyncSetupType", err)) << Utf8(err);
    ASSERT_TRUE(key.SetValue(CStringW(u"plain"), u"Word", err));
    // The largest 32-bit value is stored as the signed number with the same bits, -1. Read back as
    // unsigned it is 4294967295 again, which the last lines check after a restart.
    ASSERT_TRUE(key.SetValue(4294967295u, u"Max", err));
    ASSERT_TRUE(key.SetValue(3u, u"_SyncSetupType", err)); // keeps its place

    EXPECT_EQ(ReadFile("registry.json"), "{\r\n"
                                         "   \"HKEY_CURRENT_USER\": {\r\n"
                                         "      \"Software\": {\r\n"
                                         "         \"Tandrel Systems\": {\r\n"
                                         "            \"Kelvanor\": {\r\n"
                                         "               \"_SyncSetupType\": 3,\r\n"
                                         "               \"Word\": \"plain\",\r\n"
                                         "               \"Max\": -1\r\n"
                                         "            }\r\n"
                                         "         }\r\n"
                                         "      }\r\n"
                                         "   }\r\n"
                                         "}\r\n");
    EXPECT_EQ(Python("print(json.dumps(d['HKEY_CURRENT_USER']['Software']['Tandrel Systems']['Kelvanor']))"),
              "{\"_SyncSetupType\": 3, \"Word\": \"plain\", \"Max\": -1}");

    uint32_t n = 0;
    ASSERT_TRUE(Restart());
    // The handle was made before the restart and is used again without being reopened.
    EXPECT_TRUE(key.GetValue(n, u"Max", err));
    EXPECT_EQ(n, 4294967295u);
}

// The values are picked for what could go wrong in writing: quotes, backslashes and control
// characters need escapes, the last character of the umlaut text takes two UTF-16 units, and
// "true", "null" and "123" must stay strings and not turn into JSON literals or numbers.
TEST_F(SettingsStoreTest, StringsReadBackUnchangedAfterRestart)
{
    KV_REQUIRE_PEER(python, "python3");
    const char16_t* const values[] = {
        u"with blanks", u"a.b", u"-", u"c:\\path\\", u"http://host/x", u"", u"ends with quote\"",
        u"ends with backslash\\", u"line\r\nend\t", u"<tag>", u"\u00dcml\u00e4ut \u20ac \U0001F600",
        u"true", u"null", u"123", u"plain",
    };
    WriteFile("registry.json", "{}");
    ASSERT_TRUE(Register());
    CSafeRegKey key;
    CStringW err;
    ASSERT_TRUE(QvGetKelvanorKey(key, err));
    for (size_t i = 0; i < std::size(values); ++i) {
        CStringW name;
        name.Format(u"v%d", int(i));
        ASSERT_TRUE(key.SetValue(CStringW(values[i]), name.GetString(), err)) << Utf8(err);
    }
    ASSERT_TRUE(Restart());
    // python3 reads every value back as the same text (hex of UTF-16LE).
    const std::string peer = Python(
        "k = d['HKEY_CURRENT_USER']['Software']['Tandrel Systems']['Kelvanor']\n"
        "print(' '.join(v.encode('utf-16-le').hex() or '-' for v in k.values()))");
    // Lists the values in the order they were written, while python3 lists them in file order, so
    // the comparison also relies on the store keeping that order.
    std::string expected;
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(Utf8(values[i]));
        CStringW name;
        name.Format(u"v%d", int(i));
        CStringW value;
        EXPECT_TRUE(key.GetValue(value, name.GetString(), err));
        EXPECT_EQ(value, CStringW(values[i]));
        std::string hex;
        // Writes each unit low byte first, as UTF-16LE has it: "a" (0x0061) gives 6100 and the
        // euro sign (0x20AC) gives ac20.
        for (const char16_t* p = values[i]; *p; ++p) {
            char item[8];
            std::snprintf(item, sizeof item, "%02x%02x", unsigned(*p & 0xFF), unsigned(*p >> 8));
            hex += item;
        }
        // An empty string becomes "-" on both sides, so it still shows up between the separating
        // blanks.
        expected += (i ? " " : "") + (hex.empty() ? std::string("-") : hex);
    }
    EXPECT_EQ(peer, expected);
}

TEST_F(SettingsStoreTest, KeysAndValueKinds)
{
    WriteFile("registry.json", "{}");
    ASSERT_TRUE(Register());
    CSafeRegKey key;
    CStringW err;
    ASSERT_TRUE(QvGetKelvanorKey(key, err));

    // A key that nothing was written to does not exist yet.
    CStringW text = u"keep";
    // Together with the text "keep" this shows later on that a failed read does not change the
    // variable it was given.
    uint32_t n = 77;
    EXPECT_FALSE(key.GetValue(text, u"Name", err));
    EXPECT_EQ(err, CStringW(u"CSafeRegKey::GetValue: Registry value does not exist "
                            u"'HKEY_CURRENT_USER\\Software\\Tandrel Systems\\Kelvanor\\Name'"));
    EXPECT_FALSE(CSafeRegKey::DoesKeyExist(key.GetKey()));

    // An integer is no string and a string of digits no integer; neither
    // read gives an error text.
    ASSERT_TRUE(key.SetValue(5u, u"Number", err));
    ASSERT_TRUE(key.SetValue(CStringW(u"42"), u"Digits", err));
    EXPECT_TRUE(CSafeRegKey::DoesKeyExist(key.GetKey()));
    err = u"untouched";
    // A value of the wrong kind fails without a message, while a missing one above gave an error
    // text. A caller that looks at err alone would miss this case.
    EXPECT_FALSE(key.GetValue(text, u"Number", err));
    EXPECT_FALSE(key.GetValue(n, u"Digits", err));
    EXPECT_EQ(err, CStringW(u"untouched"));
    EXPECT_EQ(text, CStringW(u"keep"));
    EXPECT_EQ(n, 77u);

    // Names differ by case; a subkey through a parent handle.
    CSafeRegKey lower;
    // Creating the handle succeeds for the lower-case path, but it names a different key, so
    // Number is not found there.
    ASSERT_TRUE(lower.Create(u"HKEY_CURRENT_USER", u"software\\tandrel systems\\kelvanor", err,
                             kSafeRegAccessReadWrite));
    EXPECT_FALSE(lower.GetValue(n, u"Number", err));
    CSafeRegKey editor;
    // The access argument is 0 here, and the write and the read through this handle work
    // nevertheless.
    ASSERT_TRUE(editor.Create(key, u"Editor", err, 0));
    editor.SetValueSilent(1u, u"Flag");
    EXPECT_TRUE(editor.GetValue(n, u"Flag", err));
    EXPECT_EQ(n, 1u);

    // A value in the way of a new key becomes a key.
    ASSERT_TRUE(key.SetValue(CStringW(u"was a value"), u"Path", err));
    CSafeRegKey below;
    // Making the handle goes through although Path still holds a string; the subkey may also have
    // more than one part.
    ASSERT_TRUE(below.Create(key, u"Path\\Deeper", err, 0));
    ASSERT_TRUE(below.SetValue(9u, u"N", err));
    EXPECT_FALSE(key.GetValue(text, u"Path", err));
    EXPECT_TRUE(below.GetValue(n, u"N", err));
    EXPECT_EQ(n, 9u);

    // A key is never overwritten by a value, nor by an empty value name:
    // the values below it would go with it.
    EXPECT_FALSE(key.SetValue(CStringW(u"x"), u"Editor", err));
    EXPECT_EQ(err, CStringW(u"CSafeRegData: 'HKEY_CURRENT_USER\\Software\\Tandrel Systems\\Kelvanor\\Editor' "
                            u"is a registry key, not a value"));
    EXPECT_FALSE(editor.SetValue(3u, u"", err));
    // Flag is still there, so the refused write with an empty name did not reach the key that
    // holds it.
    EXPECT_TRUE(editor.GetValue(n, u"Flag", err));

    // Names with ".", "/", "[" and "]": nothing stored is lost, and python3
    // reads the file.
    ASSERT_TRUE(key.SetValue(CStringW(u"odd"), u"a/b[0]", err));
    EXPECT_TRUE(key.GetValue(text, u"a/b[0]", err));
    EXPECT_EQ(text, CStringW(u"odd"));
    // The dot acts as a separator: "x.y" is stored as the value y below a key x, which is why the
    // path ending in x\y finds it. Two such names can therefore meet in one place.
    ASSERT_TRUE(key.SetValue(CStringW(u"two levels"), u"x.y", err));
    EXPECT_TRUE(GetSafeRegData().GetString(
        u"HKEY_CURRENT_USER\\Software\\Tandrel Systems\\Kelvanor\\x\\y", text));
    EXPECT_EQ(text, CStringW(u"two levels"));
    ASSERT_TRUE(Restart());
    EXPECT_TRUE(key.GetValue(n, u"Number", err));
    EXPECT_EQ(n, 5u);
    EXPECT_TRUE(editor.GetValue(n, u"Flag", err));
}

// A damaged file is handled differently from a missing one. Register returns false for both, but
// here the file is moved aside and its path stays registered, so the next write starts a new
// registry.json. The rows cover broken JSON, valid JSON that is not an object, and an empty file.
TEST_F(SettingsStoreTest, DamagedFileIsKeptAsideAndWritesGoOn)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case
    {
        const char* content;
        const char* aside;
    };
    // The second damaged file never replaces the first one set aside.
    const Case cases[] = {
        {"{ \"HKEY_CURRENT_USER\": { broken", "registry.json.damaged"},
        {"[1, 2]", "registry.json.damaged-2"},
        {"", "registry.json.damaged-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // Each round acts as a newly started program; otherwise the value saved in the round
        // before would still be in memory.
        GetSafeRegData().Clear();
        WriteFile("registry.json", c.content);
        CStringW err;
        EXPECT_FALSE(Register(err));
        EXPECT_NE(err.Find(u"Damaged settings file '"), -1) << Utf8(err);
        // The message names the place the file was moved to, so a user can find the old settings.
        EXPECT_NE(err.Find(XwPathUtf8ToUnicode(c.aside)), -1) << Utf8(err);
        EXPECT_EQ(ReadFile(c.aside), c.content);
        EXPECT_FALSE(Exists("registry.json"));

        CSafeRegKey key;
        ASSERT_TRUE(QvGetKelvanorKey(key, err));
        ASSERT_TRUE(key.SetValue(1u, u"After", err)) << Utf8(err);
        EXPECT_EQ(Python("print(d['HKEY_CURRENT_USER']['Software']['Tandrel Systems']['Kelvanor']['After'])"), "1");
        struct stat st;
        ASSERT_EQ(::stat(Path("registry.json").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u); // the new file is the user's alone
    }
    // Still the first content after two more damaged files.
    EXPECT_EQ(ReadFile("registry.json.damaged"), cases[0].content);
}

TEST_F(SettingsStoreTest, AFileFarPastAnyRealSizeIsDamagedAndNotRead)
{
    // Well-formed, with one value no settings store comes near.
    WriteFile("registry.json", "{\"HKEY_CURRENT_USER\": {\"Big\": \"" + std::string(65 << 20, 'x') + "\"}}");
    CStringW err;
    EXPECT_FALSE(Register(err));
    EXPECT_NE(err.Find(u"Damaged settings file '"), -1) << Utf8(err);
    // This wording tells the size limit from a parse error, which gives the same opening words.
    EXPECT_NE(err.Find(u"holds more than"), -1) << Utf8(err);
    EXPECT_TRUE(Exists("registry.json.damaged"));
    EXPECT_FALSE(Exists("registry.json"));
}

TEST_F(SettingsStoreTest, UnreadableOrUnwritableFile)
{
    // Something that is no regular file registers nothing, is left where it
    // is, and is not waited on (a pipe with no writer).
    CStringW err;
    // Both kinds would give no usable settings, but they are not damaged files: they must not be
    // moved aside. Opening a pipe for reading normally blocks until a writer comes, so a store
    // that simply opened it would hang the program at this point.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        ASSERT_EQ(fifo ? ::mkfifo(Path("registry.json").c_str(), 0600) : ::mkdir(Path("registry.json").c_str(), 0700),
                  0);
        EXPECT_FALSE(Register(err));
        EXPECT_FALSE(err.IsEmpty());
        EXPECT_TRUE(Exists("registry.json"));
        EXPECT_FALSE(Exists("registry.json.damaged"));
        // remove takes an empty folder as well as a pipe, and the name must be free for the next
        // round.
        ASSERT_EQ(::remove(Path("registry.json").c_str()), 0);
    }

    // A write that fails is reported; the value stays in memory and reaches
    // the file with the next write that succeeds.
    ASSERT_EQ(::mkdir(Path("home").c_str(), 0700), 0);
    WriteFile("home/registry.json", "{}");
    // The file sits in a folder of its own, so that the folder can be renamed away to make saving
    // fail. Taking away write permission would not stop a process running as root.
    ASSERT_TRUE(QvAddRegistryFileForKey(WPath("home/registry.json"), u"", err));
    ASSERT_EQ(::rename(Path("home").c_str(), Path("moved").c_str()), 0);
    CSafeRegKey key;
    ASSERT_TRUE(QvGetKelvanorKey(key, err));
    // Emptied so that a text found afterwards must come from the failed write.
    err.Empty();
    EXPECT_FALSE(key.SetValue(CStringW(u"kept"), u"Pending", err));
    EXPECT_FALSE(err.IsEmpty());
    CStringW value;
    EXPECT_TRUE(key.GetValue(value, u"Pending", err));
    EXPECT_EQ(value, CStringW(u"kept"));
    ASSERT_EQ(::rename(Path("moved").c_str(), Path("home").c_str()), 0);
    // Saving writes the whole store and not just the changed value, so Pending goes out together
    // with Next.
    ASSERT_TRUE(key.SetValue(2u, u"Next", err)) << Utf8(err);
    EXPECT_NE(ReadFile("home/registry.json").find("\"Pending\": \"kept\""), std::string::npos);
}

// A policy counts only if it comes from the policy file. The user's file holds the same key with
// another value, and it must stay invisible to reads although the file itself is registered.
TEST_F(SettingsStoreTest, PoliciesComeOnlyFromTheCheckedPolicyFile)
{
    const std::string policy =
        "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": {\"Policies\": "
        "{\"CustomOmniaServiceLocation\": \"omnia.example.org\", \"DenyQvDataAccess\": 1}}}}}}";
    // The user's own file claims a policy of its own.
    WriteFile("registry.json", "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                               "{\"Policies\": {\"CustomOmniaServiceLocation\": \"evil.example\"}}}}}}");
    ASSERT_TRUE(Register());

    CSafeRegKey key;
    CStringW err;
    CStringW location = u"none";
    EXPECT_FALSE(key.Open(u"HKEY_LOCAL_MACHINE", kPolicyKey, err, kSafeRegAccessRead));
    QvGetKeyValueSilent(location, u"HKEY_LOCAL_MACHINE", kPolicyKey, u"CustomOmniaServiceLocation");
    EXPECT_EQ(location, CStringW(u"none"));
    EXPECT_TRUE(GetSafeRegData().GetPolicyReport().IsEmpty()); // a missing policy file is no fault

    struct Case
    {
        const char* name;
        const std::string content;
        mode_t mode;
        // Part of the expected report, since the full text also depends on the path and the
        // parser.
        const char16_t* report; // empty: accepted
    };
    const Case cases[] = {
        {"good", policy, 0644, u""},
        {"group-writable", policy, 0664, u"writable by group or others"},
        {"other-writable", policy, 0646, u"writable by group or others"},
        {"damaged", "{\"HKEY_LOCAL_MACHINE\": ", 0644, u"ignored: "},
        {"array", "[]", 0644, u"the top-level value is not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.name, c.content);
        // Set after writing, because the mode a new file gets depends on the process's umask.
        ASSERT_EQ(::chmod(Path(c.name).c_str(), c.mode), 0);
        // Reads and checks the file at once and replaces both the policies and the report. As the
        // accepted file comes first, the later rows also show that a refused file does not leave
        // the earlier policies in force.
        GetSafeRegData().SetPolicyFile(WPath(c.name), uint32_t(::geteuid()));
        const CStringW& report = GetSafeRegData().GetPolicyReport();
        location = u"none";
        QvGetKeyValueSilent(location, u"HKEY_LOCAL_MACHINE", kPolicyKey, u"CustomOmniaServiceLocation");
        if (*c.report == 0) {
            EXPECT_TRUE(report.IsEmpty()) << Utf8(report);
            EXPECT_EQ(location, CStringW(u"omnia.example.org"));
        } else {
            EXPECT_NE(report.Find(c.report), -1) << Utf8(report);
            EXPECT_EQ(location, CStringW(u"none"));
        }
    }

    // Read from the policy file whatever case the root name is written in,
    // never written, and the user's own branch is not touched.
    GetSafeRegData().SetPolicyFile(WPath("good"), uint32_t(::geteuid()));
    uint32_t deny = 0;
    // The root name is matched without regard to case here, unlike the key names in the user's
    // branch.
    ASSERT_TRUE(key.Open(u"hkey_local_machine", kPolicyKey, err, kSafeRegAccessRead));
    EXPECT_TRUE(key.GetValue(deny, u"DenyQvDataAccess", err));
    EXPECT_EQ(deny, 1u);
    EXPECT_FALSE(key.SetValue(0u, u"DenyQvDataAccess", err));
    EXPECT_NE(err.Find(u"read-only"), -1) << Utf8(err);
    // The silent write has no way to report its refusal, so the lines after it look at the value
    // and at both files instead.
    QvSetKeyValueSilent(CStringW(u"user.example"), u"HKEY_LOCAL_MACHINE", kPolicyKey, u"CustomOmniaServiceLocation");
    QvGetKeyValueSilent(location, u"HKEY_LOCAL_MACHINE", kPolicyKey, u"CustomOmniaServiceLocation");
    EXPECT_EQ(location, CStringW(u"omnia.example.org"));
    EXPECT_EQ(ReadFile("good"), policy);
    EXPECT_NE(ReadFile("registry.json").find("evil.example"), std::string::npos);
    // No user file can be registered for this root, which closes the other way by which a user's
    // values could pass for policies.
    EXPECT_FALSE(QvAddRegistryFileForKey(WPath("registry.json"), u"HKEY_LOCAL_MACHINE", err));
}

// The owner is compared with the id given to SetPolicyFile; 0 is what TearDown restores for the
// programs. The mode is set to 0644 so that the owner is the only thing left to object to.
TEST_F(SettingsStoreTest, PolicyFileMustBeOwnedByRoot)
{
    const std::string policy = "{\"HKEY_LOCAL_MACHINE\": {\"P\": {\"V\": \"set\"}}}";
    WriteFile("policies.json", policy);
    ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
    CStringW value = u"none";
    // Only root can give files away, so both the refusal and the acceptance are tested there.
    // 65534 serves merely as an id other than 0.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(Path("policies.json").c_str(), 65534, 65534), 0);
        GetSafeRegData().SetPolicyFile(WPath("policies.json"), 0);
        EXPECT_NE(GetSafeRegData().GetPolicyReport().Find(u"owned by user 65534, not by 0"), -1)
            << Utf8(GetSafeRegData().GetPolicyReport());
        QvGetKeyValueSilent(value, u"HKEY_LOCAL_MACHINE", u"P", u"V");
        EXPECT_EQ(value, CStringW(u"none"));

        ASSERT_EQ(::chown(Path("policies.json").c_str(), 0, 0), 0);
        // The change of owner is not noticed by itself; the file has to be handed in again to be
        // checked anew.
        GetSafeRegData().SetPolicyFile(WPath("policies.json"), 0);
        QvGetKeyValueSilent(value, u"HKEY_LOCAL_MACHINE", u"P", u"V");
        EXPECT_EQ(value, CStringW(u"set"));
    } else {
        // Not root: this file is the user's own, which root's check refuses.
        GetSafeRegData().SetPolicyFile(WPath("policies.json"), 0);
        EXPECT_NE(GetSafeRegData().GetPolicyReport().Find(u"not by 0"), -1);
        QvGetKeyValueSilent(value, u"HKEY_LOCAL_MACHINE", u"P", u"V");
        EXPECT_EQ(value, CStringW(u"none"));
    }
}

// Runs body in a child process that starts with a fresh store; the child's
// exit status is body's result.
template <typename Body>
int InChild(Body body)
{
    // The child leaves with _exit, so neither the test framework's cleanup nor the removal of the
    // scratch folder runs in it.
    const pid_t child = ::fork();
    if (child == 0) {
        // fork copies the parent's store, which would otherwise let the child see values that
        // never went through the file.
        GetSafeRegData().Clear();
        ::_exit(body());
    }
    int status = 0;
    // A failed fork or wait and a child killed by a signal give -1, which no exit status (0 to
    // 255) can equal.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The two children run one after the other, so what passes between them can only have gone through
// the file. This says nothing about writes at the same moment. The exit codes tell the failures
// apart: 1 for opening, 2 for writing, 3 for not finding the first value.
TEST_F(SettingsStoreTest, TwoProcessesWritingInTurnSeeEachOthersValues)
{
    WriteFile("registry.json", "{}");
    const CStringW file = WPath("registry.json");
    auto first = [&] {
        CStringW err;
        CSafeRegKey key;
        if (!QvAddRegistryFileForKey(file, u"", err) || !QvGetKelvanorKey(key, err))
            return 1;
        return key.SetValue(CStringW(u"from first"), u"First", err) ? 0 : 2;
    };
    auto second = [&] {
        CStringW err;
        CSafeRegKey key;
        CStringW seen;
        if (!QvAddRegistryFileForKey(file, u"", err) || !QvGetKelvanorKey(key, err))
            return 1;
        if (!key.GetValue(seen, u"First", err) || seen != CStringW(u"from first"))
            return 3;
        // Saves the store as it was loaded plus Second; if loading had skipped First, it would be
        // lost here.
        return key.SetValue(2u, u"Second", err) ? 0 : 2;
    };
    ASSERT_EQ(InChild(first), 0);
    ASSERT_EQ(InChild(second), 0);

    // The parent registers the file only now, so it too reads both values from disk.
    ASSERT_TRUE(Register());
    CSafeRegKey key;
    CStringW err;
    CStringW text;
    uint32_t n = 0;
    ASSERT_TRUE(QvGetKelvanorKey(key, err));
    EXPECT_TRUE(key.GetValue(text, u"First", err));
    EXPECT_EQ(text, CStringW(u"from first"));
    EXPECT_TRUE(key.GetValue(n, u"Second", err));
    EXPECT_EQ(n, 2u);
}

// A child rewrites the file without pause and is killed at an arbitrary moment. Afterwards the
// file must hold one complete state, the last or the one being written, whichever was in place.
// The rounds share registry.json, so each new writer also has to be able to start from what the
// killed one left.
TEST_F(SettingsStoreTest, KillDuringAWriteLeavesAWholeFile)
{
    KV_REQUIRE_PEER(python, "python3");
    constexpr int kPadding = 300000; // long writes, so a kill often lands inside one
    WriteFile("registry.json", "{}");
    const CStringW file = WPath("registry.json");
    // Each round lets the writer finish a different number of writes.
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        // Carries one byte for each finished write, so the parent knows how far the child has come
        // without touching the file.
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            GetSafeRegData().Clear();
            CStringW err;
            CSafeRegKey key;
            if (!QvAddRegistryFileForKey(file, u"", err) || !QvGetKelvanorKey(key, err))
                ::_exit(1);
            CStringW padding(u'x', kPadding);
            // Has no end of its own: the child stops only when it is killed or when a step fails.
            for (int i = 0;; ++i) {
                CStringW value;
                value.Format(u"%d-", i);
                if (!key.SetValue(value + padding, u"State", err))
                    ::_exit(2);
                const char done = 'w';
                if (::write(fds[1], &done, 1) != 1)
                    ::_exit(3);
            }
        }
        ::close(fds[1]);
        // Waits for 3, 6, 9 and 12 finished writes in the four rounds. The parent has closed its
        // writing end, so a child that dies early gives an end of file, a read of 0, and not an
        // endless wait.
        for (int seen = 0; seen < round * 3;) {
            char c = 0;
            const ssize_t got = ::read(fds[0], &c, 1);
            // A signal may interrupt the read before a byte arrives; that is no sign of a stopped
            // writer.
            if (got < 0 && errno == EINTR)
                continue;
            ASSERT_EQ(got, 1) << "writer stopped early";
            ++seen;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read, or it could still be changing it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(fds[0]);
        // An exit with one of the codes above would mean that the writer failed by itself and the
        // kill hit nothing.
        EXPECT_TRUE(WIFSIGNALED(status));

        // Python already fails on cut-off JSON. The pattern goes further and wants a number, a
        // hyphen and exactly kPadding x characters, so a value that is short or mixed from two
        // writes counts as torn. Which number it is does not matter, since the kill may come
        // before or after a write takes effect.
        const std::string verdict = Python(
            "import re\n"
            "v = d['HKEY_CURRENT_USER']['Software']['Tandrel Systems']['Kelvanor']['State']\n"
            "m = re.fullmatch(r'(\\d+)-(x*)', v)\n"
            "print('whole' if m and len(m.group(2)) == " +
            std::to_string(kPadding) + " else 'torn')");
        EXPECT_EQ(verdict, "whole");
    }
}

} // namespace
