/*
 * Tests a per-program store of typed values that lives in memory, is filled by Load and is written
 * as JSON by Synchronize. The fixture points HOME into a scratch folder and takes XDG_CONFIG_HOME
 * out of play, so the paths here match the ones the store works out. Persistence is checked by
 * loading a second object with the same program id, and in two tests also by python3 as an
 * independent JSON reader. Other cases place old, damaged or unreadable items by hand, then check
 * both the result of Load and what remains on disk.
 */
#include "MacUserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "MacSettingsStore.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

const char16_t kProgram[] = u"com.tandrel.kelvanor.test";
// Relative to the scratch folder. The file name is the program id plus ".json", so it must change
// together with kProgram.
const char kFile[] = "home/.config/kelvanor/defaults/com.tandrel.kelvanor.test.json";

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

/** HOME points into the case's own folder while the case runs. */
class UserDefaultsTest : public kvtest::ScratchDirTest
{
protected:
    // The base class goes first because Path needs the scratch folder. HOME is copied before
    // setenv, which may invalidate the pointer that getenv returned.
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        const char* home = ::getenv("HOME");
        m_hadHome = home != nullptr;
        if (home)
            m_savedHome = home;
        ASSERT_EQ(::mkdir(Path("home").c_str(), 0700), 0);
        ::setenv("HOME", Path("home").c_str(), 1);
        m_config = std::make_unique<kvtest::ScopedEnv>("XDG_CONFIG_HOME", nullptr);
    }
    // Undoes SetUp in reverse: the environment is put back before the base class finishes with the
    // scratch folder.
    void TearDown() override
    {
        m_config.reset();
        if (m_hadHome)
            ::setenv("HOME", m_savedHome.c_str(), 1);
        else
            ::unsetenv("HOME");
        ScratchDirTest::TearDown();
    }
    // Returns the permission bits, or mode_t(-1) when stat fails. The mask keeps a real result at
    // 07777 or below, so the tests also use -1 to mean that nothing exists under the name.
    mode_t Mode(const std::string& name) const
    {
        struct stat st;
        return ::stat(Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    }

    // Tells an unset HOME from an empty one, which the saved string alone could not do.
    bool m_hadHome = false;
    std::string m_savedHome;
    // Held by pointer so that the override can begin in SetUp and end at a chosen point in
    // TearDown, not with the fixture object.
    std::unique_ptr<kvtest::ScopedEnv> m_config;
};

TEST_F(UserDefaultsTest, ValuesSurviveAWriteAndALoad)
{
    KV_REQUIRE_PEER(python, "python3");
    ZOT::CZotArray<CStringW> languages;
    languages.Add(u"de");
    languages.Add(u"fr-CA");
    languages.Add(u"\u65e5\u672c\u8a9e");

    CMacUserDefaults defaults(kProgram);
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(defaults.Load(err, errText)) << Utf8(errText); // no file yet: empty
    defaults.SetBool(u"ShowIcon", true);
    defaults.SetBool(u"Quiet", false);
    // 2 to the power 40 does not fit in 32 bits, so a narrowing anywhere on the way to the file
    // and back would show. The cast must come before the shift for the same reason.
    defaults.SetInteger(u"Big", int64_t(1) << 40);
    defaults.SetInteger(u"Negative", -5);
    ASSERT_TRUE(defaults.SetDouble(u"Ratio", 0.1));
    ASSERT_TRUE(defaults.SetDouble(u"Huge", -1e300));
    defaults.SetString(u"Name", u"Tandrel \"Kelvanor\" \u00e9\U0001F600");
    defaults.SetString(u"Empty", u"");
    // Text that looks like a JSON keyword must stay a quoted string and not come back as a
    // boolean.
    defaults.SetString(u"Word", u"true");
    defaults.SetStringList(u"AppleLanguages", languages);
    defaults.SetInteger(u"ShowIcon", 1); // replaced in place
    ASSERT_TRUE(defaults.Synchronize(err, errText)) << Utf8(errText);

    EXPECT_EQ(Mode("home/.config"), 0700u);
    EXPECT_EQ(Mode("home/.config/kelvanor"), 0700u);
    EXPECT_EQ(Mode("home/.config/kelvanor/defaults"), 0700u);
    EXPECT_EQ(Mode(kFile), 0600u);

    // python3 sees the kinds the program set, in the order it set them.
    std::string out;
    ASSERT_EQ(kvtest::RunPython("import json, sys\n"
                                "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                "print(json.dumps(d, ensure_ascii=True))",
                                ReadFile(kFile), out),
              0);
    // ShowIcon changed from a boolean to the integer 1 yet keeps its first place. Python's own
    // formatting gives 1e+300 and, through ensure_ascii, the escapes: U+1F600 appears as the pair
    // d83d de00. The file itself may spell these differently.
    EXPECT_EQ(out, "{\"ShowIcon\": 1, \"Quiet\": false, \"Big\": 1099511627776, \"Negative\": -5, "
                   "\"Ratio\": 0.1, \"Huge\": -1e+300, \"Name\": \"Tandrel \\\"Kelvanor\\\" \\u00e9\\ud83d\\ude00\", "
                   "\"Empty\": \"\", \"Word\": \"true\", \"AppleLanguages\": [\"de\", \"fr-CA\", "
                   "\"\\u65e5\\u672c\\u8a9e\"]}\n");

    CMacUserDefaults again(kProgram);
    ASSERT_TRUE(again.Load(err, errText)) << Utf8(errText);
    // Every default passed in this block differs from the stored value, so a getter that merely
    // fell back to its default would fail. ShowIcon also shows that a stored integer 1 reads as
    // true.
    EXPECT_TRUE(again.GetBool(u"ShowIcon", false));
    EXPECT_FALSE(again.GetBool(u"Quiet", true));
    EXPECT_EQ(again.GetInteger(u"Big", 0), int64_t(1) << 40);
    EXPECT_EQ(again.GetInteger(u"Negative", 0), -5);
    // The comparison is exact on purpose: the number must be written with enough digits to give
    // the same double again.
    EXPECT_EQ(again.GetDouble(u"Ratio", 0), 0.1);
    EXPECT_EQ(again.GetDouble(u"Huge", 0), -1e300);
    // An integer may be read as a double, and 2 to the power 40 is represented exactly.
    EXPECT_EQ(again.GetDouble(u"Big", 0), double(int64_t(1) << 40));
    EXPECT_EQ(again.GetString(u"Name", u""), CStringW(u"Tandrel \"Kelvanor\" \u00e9\U0001F600"));
    EXPECT_EQ(again.GetString(u"Empty", u"x"), CStringW(u""));
    EXPECT_EQ(again.GetString(u"Word", u""), CStringW(u"true"));
    ZOT::CZotArray<CStringW> list;
    ASSERT_TRUE(again.GetStringList(u"AppleLanguages", list));
    ASSERT_EQ(list.GetCount(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(list[i], languages[i]);
}

TEST_F(UserDefaultsTest, MissingKeysAndOtherKindsGiveTheDefault)
{
    ASSERT_TRUE(std::filesystem::create_directories(Path("home/.config/kelvanor/defaults")));
    WriteFile(kFile, "{\"s\": \"text\", \"b\": true, \"n\": null, \"f\": 2.5, \"i\": 3, \"mixed\": [\"a\", 1]}");
    CMacUserDefaults defaults(kProgram);
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(defaults.Load(err, errText)) << Utf8(errText);

    EXPECT_EQ(defaults.GetInteger(u"s", 9), 9);
    // The fraction is not cut off: 2.5 read as an integer gives the default 9, not 2. The opposite
    // direction, integer to double, is allowed.
    EXPECT_EQ(defaults.GetInteger(u"f", 9), 9);
    EXPECT_EQ(defaults.GetInteger(u"missing", 9), 9);
    EXPECT_EQ(defaults.GetDouble(u"s", 1.5), 1.5);
    EXPECT_EQ(defaults.GetDouble(u"f", 0), 2.5);
    EXPECT_EQ(defaults.GetString(u"b", u"d"), CStringW(u"d"));
    EXPECT_EQ(defaults.GetString(u"n", u"d"), CStringW(u"d"));
    EXPECT_EQ(defaults.GetString(u"i", u"d"), CStringW(u"d"));
    EXPECT_TRUE(defaults.GetBool(u"s", true));
    EXPECT_TRUE(defaults.GetBool(u"i", false));
    // A key holding null counts as present, although GetString above gives the default for it.
    EXPECT_TRUE(defaults.HasKey(u"n"));
    EXPECT_FALSE(defaults.HasKey(u"missing"));

    ZOT::CZotArray<CStringW> list;
    list.Add(u"kept");
    // The first element of "mixed" is a valid string and the second is not. The list must still
    // hold only "kept" afterwards, so elements may not be handed over before the whole array has
    // been accepted.
    EXPECT_FALSE(defaults.GetStringList(u"mixed", list));
    EXPECT_FALSE(defaults.GetStringList(u"s", list));
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list[0], CStringW(u"kept"));

    // JSON has no number for infinity or NaN. SetDouble refuses them and leaves the earlier 2.5 in
    // place.
    EXPECT_FALSE(defaults.SetDouble(u"f", std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(defaults.SetDouble(u"f", std::nan("")));
    EXPECT_EQ(defaults.GetDouble(u"f", 0), 2.5);

    defaults.Remove(u"s");
    defaults.Remove(u"missing");
    EXPECT_FALSE(defaults.HasKey(u"s"));
    // Keys are names, not paths.
    defaults.SetString(u"a.b\\c", u"v");
    EXPECT_EQ(defaults.GetString(u"a.b\\c", u""), CStringW(u"v"));
    // The dot in the key above must not create a nested group named "a".
    EXPECT_FALSE(defaults.HasKey(u"a"));
}

TEST_F(UserDefaultsTest, DamagedFileIsKeptAsideAndTheProgramStartsEmpty)
{
    ASSERT_TRUE(std::filesystem::create_directories(Path("home/.config/kelvanor/defaults")));
    struct Case
    {
        const char* content;
        const char* aside;
    };
    // In turn: JSON cut off in the middle, valid JSON whose top value is not an object, and bytes
    // that are not UTF-8. The order matters, since the files set aside pile up and each round gets
    // the next free suffix.
    const Case cases[] = {
        {"{\"Name\": \"cut", ".damaged"},
        {"\"a string\"", ".damaged-2"},
        {"\xff\xfe{}", ".damaged-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(kFile, c.content);
        CMacUserDefaults defaults(kProgram);
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(defaults.Load(err, errText));
        EXPECT_NE(errText.Find(u"Damaged defaults file '"), -1) << Utf8(errText);
        EXPECT_EQ(ReadFile(std::string(kFile) + c.aside), c.content);
        EXPECT_FALSE(defaults.HasKey(u"Name"));

        // With the damaged file moved away its name is free, so this same object may write a new
        // file even though its Load failed.
        defaults.SetString(u"Name", u"fresh");
        ASSERT_TRUE(defaults.Synchronize(err, errText)) << Utf8(errText);
        CMacUserDefaults again(kProgram);
        ASSERT_TRUE(again.Load(err, errText));
        EXPECT_EQ(again.GetString(u"Name", u""), CStringW(u"fresh"));
    }
}

TEST_F(UserDefaultsTest, AFileFarPastAnyRealSizeIsDamagedAndNotRead)
{
    // Well-formed, with one value no program's defaults come near.
    ASSERT_TRUE(std::filesystem::create_directories(Path("home/.config/kelvanor/defaults")));
    // 17 << 20 is 17825792 bytes for the value alone. Since the JSON is well formed, only its size
    // can make Load reject it.
    WriteFile(kFile, "{\"Name\": \"" + std::string(17 << 20, 'x') + "\"}");
    CMacUserDefaults defaults(kProgram);
    ZotTermErr err;
    CStringW errText;
    EXPECT_FALSE(defaults.Load(err, errText));
    EXPECT_NE(errText.Find(u"Damaged defaults file '"), -1) << Utf8(errText);
    EXPECT_NE(errText.Find(u"holds more than"), -1) << Utf8(errText);
    EXPECT_FALSE(defaults.HasKey(u"Name"));
    EXPECT_NE(Mode(std::string(kFile) + ".damaged"), mode_t(-1)) << "kept aside";
}

TEST_F(UserDefaultsTest, UnreadableFileIsNeverOverwritten)
{
    // A folder or a pipe where the file should be is neither read (nor
    // waited on), nor set aside, nor replaced.
    ASSERT_TRUE(std::filesystem::create_directories(Path("home/.config/kelvanor/defaults")));
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // store that simply opened the name would hang the test.
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        ASSERT_EQ(fifo ? ::mkfifo(Path(kFile).c_str(), 0600) : ::mkdir(Path(kFile).c_str(), 0700), 0);
        CMacUserDefaults defaults(kProgram);
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(defaults.Load(err, errText));
        defaults.SetBool(u"x", true);
        // The value set after the failed Load cannot be saved: Synchronize must refuse while
        // something unreadable holds the name.
        EXPECT_FALSE(defaults.Synchronize(err, errText));
        EXPECT_NE(errText.Find(u"is not overwritten"), -1) << Utf8(errText);
        struct stat st;
        ASSERT_EQ(::stat(Path(kFile).c_str(), &st), 0);
        EXPECT_EQ(fifo, S_ISFIFO(st.st_mode));
        EXPECT_EQ(Mode(std::string(kFile) + ".damaged"), mode_t(-1));
        // remove deletes a pipe as well as an empty folder, which frees the name for the next
        // round. It would fail if anything had been written into the folder.
        ASSERT_EQ(::remove(Path(kFile).c_str()), 0);
    }
}

TEST_F(UserDefaultsTest, RemoveDomainDeletesOnlyThisProgramsFile)
{
    CMacUserDefaults mine(kProgram);
    CMacUserDefaults other(u"com.tandrel.kelvanor.other");
    ZotTermErr err;
    CStringW errText;
    mine.SetInteger(u"n", 1);
    other.SetInteger(u"n", 2);
    // Neither object was loaded first; with no file on disk, Synchronize may still create one.
    ASSERT_TRUE(mine.Synchronize(err, errText));
    ASSERT_TRUE(other.Synchronize(err, errText));

    ASSERT_TRUE(mine.RemoveDomain(err, errText)) << Utf8(errText);
    EXPECT_EQ(Mode(kFile), mode_t(-1));
    EXPECT_FALSE(mine.HasKey(u"n"));
    EXPECT_TRUE(mine.RemoveDomain(err, errText)); // nothing left: no failure
    // A new object is needed because "other" still holds the 2 in memory and would prove nothing
    // about the file.
    CMacUserDefaults otherAgain(u"com.tandrel.kelvanor.other");
    ASSERT_TRUE(otherAgain.Load(err, errText));
    EXPECT_EQ(otherAgain.GetInteger(u"n", 0), 2);
}

TEST_F(UserDefaultsTest, ProgramIdMustBeAFileName)
{
    // The id becomes part of a file name, so an empty id, a dot name or one with a slash is
    // refused. The refusal shows as an empty path, and Load and Synchronize then fail.
    const char16_t* const bad[] = {u"", u".", u"..", u"a/b", u"../escape"};
    for (const char16_t* id : bad) {
        SCOPED_TRACE(Utf8(id));
        CMacUserDefaults defaults(id);
        EXPECT_TRUE(defaults.GetFilePath().IsEmpty());
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(defaults.Load(err, errText));
        EXPECT_FALSE(defaults.Synchronize(err, errText));
    }
    EXPECT_EQ(CMacUserDefaults(kProgram).GetFilePath(), XwPathUtf8ToUnicode(Path(kFile).c_str()));
}

TEST_F(UserDefaultsTest, OldSettingsFolderMovesOnceToTheConfigurationFolder)
{
    KV_REQUIRE_PEER(python, "python3");
    // The layout of earlier versions: everything under ~/.kelvanor.
    ASSERT_TRUE(std::filesystem::create_directories(Path("home/.kelvanor/defaults")));
    // Only the first of these three files belongs to the store under test. The other two show that
    // the move takes the whole folder and not just the defaults file.
    WriteFile("home/.kelvanor/defaults/com.tandrel.kelvanor.test.json", "{\"Kept\": \"old value\", \"n\": 7}");
    WriteFile("home/.kelvanor/registry.json", "{\"HKEY_CURRENT_USER\": {}}");
    WriteFile("home/.kelvanor/login-items", "kelvanor-login-items 1\n");

    CMacUserDefaults defaults(kProgram);
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(defaults.Load(err, errText)) << Utf8(errText);
    EXPECT_EQ(defaults.GetString(u"Kept", u""), CStringW(u"old value"));
    // Moved whole, by one rename: the old place is gone, every file is in
    // the new one, and the settings store and login items follow it.
    EXPECT_EQ(Mode("home/.kelvanor"), mode_t(-1));
    EXPECT_EQ(ReadFile("home/.config/kelvanor/login-items"), "kelvanor-login-items 1\n");
    EXPECT_EQ(MacSettingsStoreFilePath(), XwPathUtf8ToUnicode(Path("home/.config/kelvanor/registry.json").c_str()));
    EXPECT_EQ(MacSettingsFolder(), XwPathUtf8ToUnicode(Path("home/.config/kelvanor").c_str()));

    defaults.SetInteger(u"n", 8);
    ASSERT_TRUE(defaults.Synchronize(err, errText)) << Utf8(errText);
    std::string out;
    // Kept was not set in this run, so seeing it beside the new n shows that saving carries over
    // the values loaded from the moved file.
    ASSERT_EQ(kvtest::RunPython("import json, sys\n"
                                "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                "print(d['Kept'], d['n'])",
                                ReadFile(kFile), out),
              0);
    EXPECT_EQ(out, "old value 8\n");

    // A new old folder appearing later is not moved over the new one.
    ASSERT_TRUE(std::filesystem::create_directories(Path("home/.kelvanor/defaults")));
    WriteFile("home/.kelvanor/defaults/com.tandrel.kelvanor.test.json", "{\"n\": 1}");
    CMacUserDefaults again(kProgram);
    ASSERT_TRUE(again.Load(err, errText)) << Utf8(errText);
    // The 8 comes from the new folder; a 1 would mean that the reappeared old folder had won.
    EXPECT_EQ(again.GetInteger(u"n", 0), 8);

    // $XDG_CONFIG_HOME decides where the settings folder is.
    kvtest::ScopedEnv config("XDG_CONFIG_HOME", Path("xdg").c_str());
    EXPECT_EQ(CMacUserDefaults(kProgram).GetFilePath(),
              XwPathUtf8ToUnicode(Path("xdg/kelvanor/defaults/com.tandrel.kelvanor.test.json").c_str()));
}

TEST_F(UserDefaultsTest, DamagedFilesAreNeverReplacedWhenSetAside)
{
    WriteFile("f", "one");
    // The first choice of name is already taken, which forces the numbered suffix and lets the
    // test see that the older copy keeps its content.
    WriteFile("f.damaged", "older");
    CStringW aside;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(MacKeepDamagedFileAside(WPath("f"), aside, err, errText)) << Utf8(errText);
    EXPECT_EQ(aside, WPath("f.damaged-2"));
    EXPECT_EQ(ReadFile("f.damaged"), "older");
    EXPECT_EQ(ReadFile("f.damaged-2"), "one");
    // The call moves the file and does not copy it, so a second call finds no source and must
    // report failure with a message.
    EXPECT_FALSE(MacKeepDamagedFileAside(WPath("f"), aside, err, errText)); // gone already
    EXPECT_NE(errText.Find(u"Cannot keep damaged file '"), -1);
}

} // namespace
