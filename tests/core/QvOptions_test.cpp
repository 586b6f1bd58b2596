/*
 * Drives integer, flag and text options through Init, Update and SetAndSave, and checks the value
 * in memory, the policy state and what ends up on disk. Update takes its sources as pointers and
 * reads the winning one into memory; SetAndSave changes memory and then stores the value in
 * options.qvo or in the per-user key, as the last argument of Init chose. The per-user store and
 * the policy file are process-wide state behind GetSafeRegData, so a case has to call ResetStores
 * before it opens its keys. SetAndSave is given no policy key and relies on what the last Update
 * found.
 */
#include "QvOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "MacSettingsStore.h"
#include "qv-options.h"
#include "QvOptions_fixture.h"
#include "support/AssertCapture.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace {

using kvtest::OptionSourcesTest;

// The order in which an update takes an option's value from its sources.
TEST_F(OptionSourcesTest, UpdateTakesTheFirstSourceThatHoldsAValue)
{
    // One row of the precedence table: the sources that are present, then the expected value,
    // policy state and result of the update.
    struct Case
    {
        const char* what;
        bool storedInFile;
        const char* policy;        // JSON member of the policy key, "" none
        bool policyKey;            // the policy key is handed to the update
        const char16_t* overrideValue; // entry of the override map, null none
        const char* policyOptions; // text of the policy options, null none
        const char* file;          // text of the options file, null none
        int userValue;             // in the per-user key, -999 none
        int value;
        EnKelvanorPolicy policyState;
        bool found;
    };
    // The rows fix this order: override, policy key, then the place chosen by storedInFile, then
    // the default. The override counts only beside a policy key, and the policy options count only
    // without one, even when that key lacks the value. An override reports QV_POLICY_SET although
    // the policy key itself may be empty.
    const Case cases[] = {
        {"no source: the default", true, "", true, nullptr, nullptr, nullptr, -999, 120, QV_POLICY_NONE, false},
        {"options file", true, "", true, nullptr, nullptr, "[OPTIONS]\nAutoForgetTime=30\n", -999, 30,
         QV_POLICY_NONE, true},
        {"section names compare without case", true, "", true, nullptr, nullptr, "[options]\nautoforgettime=31\n",
         -999, 31, QV_POLICY_NONE, true},
        {"another section is not read", true, "", true, nullptr, nullptr, "[CONFIG]\nAutoForgetTime=30\n", -999,
         120, QV_POLICY_NONE, false},
        {"per-user key for an option stored there", false, "", true, nullptr, nullptr, nullptr, 45, 45,
         QV_POLICY_NONE, true},
        {"per-user key ignored for a file option", true, "", true, nullptr, nullptr, nullptr, 45, 120,
         QV_POLICY_NONE, false},
        {"options file ignored for a per-user-key option", false, "", true, nullptr, nullptr,
         "[OPTIONS]\nAutoForgetTime=30\n", -999, 120, QV_POLICY_NONE, false},
        {"policy key over the options file", true, "\"AutoForgetTime\": 10", true, nullptr, nullptr,
         "[OPTIONS]\nAutoForgetTime=30\n", -999, 10, QV_POLICY_SET, true},
        {"policy key over the per-user key", false, "\"AutoForgetTime\": 10", true, nullptr, nullptr, nullptr, 45,
         10, QV_POLICY_SET, true},
        {"override over the policy key", true, "\"AutoForgetTime\": 10", true, u"7", nullptr,
         "[OPTIONS]\nAutoForgetTime=30\n", -999, 7, QV_POLICY_SET, true},
        {"empty override reads as 0", true, "", true, u"", nullptr, nullptr, -999, 0, QV_POLICY_SET, true},
        {"override needs a policy key", true, "\"AutoForgetTime\": 10", false, u"7", nullptr,
         "[OPTIONS]\nAutoForgetTime=30\n", -999, 30, QV_POLICY_NONE, true},
        {"policy options without a policy key", true, "", false, nullptr, "[OPTIONS]\nAutoForgetTime=11\n",
         "[OPTIONS]\nAutoForgetTime=30\n", -999, 11, QV_POLICY_SET, true},
        {"policy options unused beside a policy key", true, "", true, nullptr, "[OPTIONS]\nAutoForgetTime=11\n",
         "[OPTIONS]\nAutoForgetTime=30\n", -999, 30, QV_POLICY_NONE, true},
        {"a text policy is no number", true, "\"AutoForgetTime\": \"10\"", true, nullptr, nullptr,
         "[OPTIONS]\nAutoForgetTime=30\n", -999, 30, QV_POLICY_NONE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the previous row stored. It has to come before the keys are opened, since it
        // clears and re-registers the per-user store.
        ResetStores(c.policy);
        if (c.userValue != -999) {
            CSafeRegKey user;
            CStringW err;
            ASSERT_TRUE(OpenUserKey(user));
            ASSERT_TRUE(user.SetValue(uint32_t(c.userValue), u"AutoForgetTime", err)) << kvtest::Printable(err);
        }
        // Opened in rows without a user value too. The update gets this key in every row, so
        // leaving it unread for a file option is the work of the Init flag, not of a missing key.
        CSafeRegKey userKey;
        ASSERT_TRUE(OpenUserKey(userKey));
        CSafeRegKey policyKey;
        if (c.policyKey) {
            ASSERT_TRUE(OpenPolicyKey(policyKey));
        }
        CQvOptionOverrideMap overrides;
        // Null means no entry, while an empty text is an entry that reads as 0. The name is
        // entered in lower case although the option is called AutoForgetTime, so the row expecting
        // 7 also needs the lookup to find it in spite of case.
        if (c.overrideValue)
            overrides.SetAt(CStringW(u"autoforgettime"), CStringW(c.overrideValue));
        // These objects stand in every row, but the update gets a null pointer where the row has
        // no text, so a source that is absent differs from one that is present and lacks the
        // value.
        const CQvDataOptions file = c.file ? Parse(c.file) : CQvDataOptions();
        const CQvDataOptions policyOptions = c.policyOptions ? Parse(c.policyOptions) : CQvDataOptions();

        CIntOption option;
        option.Init("AutoForgetTime", "[OPTIONS]", 120, c.storedInFile);
        // The last argument is the default for this update. With no source holding a value the
        // result is false and the option takes that 120.
        const bool found = option.Update(c.file ? &file : nullptr, &userKey, &overrides,
                                         c.policyKey ? &policyKey : nullptr,
                                         c.policyOptions ? &policyOptions : nullptr, 120);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(option.Get(), c.value);
        EXPECT_EQ(option.GetPolicy(), c.policyState);
    }
}

// Stored forms become values by the option's kind; a text that is no number
// counts as found and reads as 0.
TEST_F(OptionSourcesTest, StoredFormsBecomeValuesByKind)
{
    // The line for S has two equals signs: the first one ends the name, and the rest, " = 1"
    // included, belongs to the value. The two escaped bytes are the UTF-8 form of U+00FC.
    const CQvDataOptions file = Parse("[OPTIONS]\n"
                                      "B2=2\nB0=0\nBx=yes\n"
                                      "IAllOnes=4294967295\nIMinus=-5\nIx=abc\nIBig=99999999999\n"
                                      "S=Z\xC3\xBCrich = 1\nSEmpty=\n");
    struct BoolCase { const char* name; signed char value; };
    // Nonzero numbers collapse to 1, so 2 becomes 1. The default is 1, so the 0 of "Bx" can't come
    // from it.
    const BoolCase bools[] = {{"B2", 1}, {"B0", 0}, {"Bx", 0}};
    for (const auto& c : bools) {
        SCOPED_TRACE(c.name);
        // A fresh option for each name, since a second Init on the same object would be ignored.
        CBoolOption option;
        option.Init(c.name, "[OPTIONS]", 1, true);
        EXPECT_TRUE(option.Update(&file, nullptr, nullptr, nullptr, nullptr, 1));
        EXPECT_EQ(option.Get(), c.value);
    }
    struct IntCase { const char* name; int value; };
    // 4294967295 is 0xFFFFFFFF, which is -1 as a 32-bit int. 99999999999 is 0x174876E7FF; its low
    // 32 bits, 0x4876E7FF, give 1215752191. The default 7 matches none of the expected values.
    const IntCase ints[] = {{"IAllOnes", -1}, {"IMinus", -5}, {"Ix", 0}, {"IBig", int(99999999999ULL & 0xFFFFFFFFu)}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.name);
        CIntOption option;
        option.Init(c.name, "[OPTIONS]", 7, true);
        EXPECT_TRUE(option.Update(&file, nullptr, nullptr, nullptr, nullptr, 7));
        EXPECT_EQ(option.Get(), c.value);
    }
    struct StrCase { const char* name; const char16_t* value; };
    // A name with nothing after the equals sign is a stored value: it gives an empty text and
    // keeps the default "dflt" out.
    const StrCase strs[] = {{"S", u"Z\u00FCrich = 1"}, {"SEmpty", u""}};
    for (const auto& c : strs) {
        SCOPED_TRACE(c.name);
        CStrOption option;
        option.Init(c.name, "[OPTIONS]", CStringW(u"dflt"), true);
        EXPECT_TRUE(option.Update(&file, nullptr, nullptr, nullptr, nullptr, CStringW(u"dflt")));
        EXPECT_EQ(option.Get(), CStringW(c.value));
    }
}

// Each update starts afresh: a removed policy or stored value gives way to
// the next source or to the default passed now, never to the old value.
TEST_F(OptionSourcesTest, UpdateNeverKeepsAnEarlierValue)
{
    CBoolOption option;
    option.Init("AutoFillEnable", "[OPTIONS]", 0, true);
    const CQvDataOptions file = Parse("[OPTIONS]\nAutoFillEnable=1\n");
    const CQvDataOptions empty;

    // The policy says 0 and the file says 1, so a result of 0 with QV_POLICY_SET can't come from
    // the file. The default is 0 as well, which is why the policy state is checked too.
    ResetStores("\"AutoFillEnable\": 0");
    CSafeRegKey policyKey;
    ASSERT_TRUE(OpenPolicyKey(policyKey));
    option.Update(&file, nullptr, nullptr, &policyKey, nullptr, 0);
    EXPECT_EQ(option.Get(), 0);
    EXPECT_EQ(option.GetPolicy(), QV_POLICY_SET);

    // Swaps the policy file while policyKey stays open. The next update goes through the same key
    // object and must no longer find the value, so a key may not go on serving what it saw when it
    // was opened.
    ResetStores("");
    option.Update(&file, nullptr, nullptr, &policyKey, nullptr, 0);
    EXPECT_EQ(option.Get(), 1);
    EXPECT_EQ(option.GetPolicy(), QV_POLICY_NONE);

    // An options object is passed but holds nothing. The option was 1 after the previous update,
    // so 0 shows that the default replaced it.
    option.Update(&empty, nullptr, nullptr, &policyKey, nullptr, 0);
    EXPECT_EQ(option.Get(), 0);

    // The default of this update, not the one given at initialisation.
    option.Update(&empty, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(option.Get(), 1);
    // The 1 passed to the last update applied to that update alone; GetDefault still answers with
    // the value from Init.
    EXPECT_EQ(option.GetDefault(), 0);
}

TEST(QvOptionValue, FirstInitialisationWinsAndUseBeforeItIsReported)
{
    CStrOption option;
    {
        // Catches the assertion that Get raises before Init. The inner block ends the capture, so
        // later assertions aren't swallowed.
        kvtest::AssertCapture capture;
        EXPECT_TRUE(option.Get().IsEmpty());
        EXPECT_TRUE(capture.Mentions(u"m_bInit"));
    }
    option.Init("StartPageUrl", "[CONFIG]", CStringW(u"first"), false);
    // Differs from the first Init in name, section, default and storage place, so the checks below
    // would notice if one of them were taken over.
    option.Init("Other", "[OPTIONS]", CStringW(u"second"), true);
    EXPECT_EQ(option.GetName(), CStringA("StartPageUrl"));
    EXPECT_EQ(option.GetSection(), CStringA("[CONFIG]"));
    EXPECT_FALSE(option.IsStoredInFile());
    EXPECT_EQ(option.Get(), CStringW(u"first"));
    EXPECT_EQ(option.GetDefault(), CStringW(u"first"));
    EXPECT_EQ(option.GetPolicy(), QV_POLICY_NONE);
}

// ---- setting and storing -----------------------------------------------------------------

TEST_F(OptionSourcesTest, SetAndSaveWritesTheOptionsFile)
{
    // The scratch folder itself; SetAndSave adds the file name options.qvo.
    const CStringW folder = WPath("");
    CIntOption option;
    option.Init("AutoForgetTime", "[OPTIONS]", 120, true);

    // No file yet: it is created with this one value.
    EXPECT_TRUE(option.SetAndSave(30, folder, true));
    EXPECT_EQ(option.Get(), 30);
    EXPECT_EQ(ReadFile("options.qvo"), "[OPTIONS]\r\nAutoForgetTime=30\r\n");
    struct stat st;
    ASSERT_EQ(::stat(Path("options.qvo").c_str(), &st), 0);
    // The new file is readable and writable by its owner alone, whatever the test's umask adds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The other values of an existing file stay.
    WriteFile("options.qvo", "[OPTIONS]\r\nAutoFillEnable=1\r\nAutoForgetTime=30\r\n[CONFIG]\r\nNoToolbar=1\r\n");
    EXPECT_TRUE(option.SetAndSave(-1, folder, true));
    CQvDataOptions back;
    CStringW err;
    ASSERT_TRUE(QvLoadOptionFromFile(WPath("options.qvo"), back, err)) << kvtest::Printable(err);
    uint32_t value = 0;
    EXPECT_TRUE(back.GetValue("[OPTIONS]", "AutoForgetTime", value));
    // A negative number is stored in unsigned 32-bit form, so -1 comes back as 4294967295. Reading
    // that into an integer option yields -1 again.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_TRUE(back.GetValue("[OPTIONS]", "AutoFillEnable", value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(back.GetValue("[CONFIG]", "NoToolbar", value));

    // While the file may not be written the value changes in memory only.
    const std::string before = ReadFile("options.qvo");
    // The last argument forbids writing the file. That is no failure: the result is still true,
    // and memory and file differ from here on.
    EXPECT_TRUE(option.SetAndSave(5, folder, false));
    EXPECT_EQ(option.Get(), 5);
    EXPECT_EQ(ReadFile("options.qvo"), before);

    // A second option goes into the same file. Its non-ASCII letter has to survive the conversion
    // to the file's encoding and back.
    CStrOption text;
    text.Init("LoginBrowser", "[OPTIONS]", CStringW(u"com.apple.Safari"), true);
    EXPECT_TRUE(text.SetAndSave(CStringW(u"org.mozilla.firefox \u00E9"), folder, true));
    CStringW browser;
    CQvDataOptions again;
    ASSERT_TRUE(QvLoadOptionFromFile(WPath("options.qvo"), again, err));
    EXPECT_TRUE(again.GetValue("[OPTIONS]", "LoginBrowser", browser));
    EXPECT_EQ(browser, CStringW(u"org.mozilla.firefox \u00E9"));
}

TEST_F(OptionSourcesTest, SetAndSaveRefusals)
{
    const CStringW folder = WPath("");
    // The refusals differ in what they leave in memory: a policy keeps its value there, while a
    // failed write leaves the new one.
    struct Case
    {
        const char* what;
        const char* file; // content of options.qvo before, null none
        bool folderExists;
        bool viaPolicy;
        const char16_t* value;
        bool result;
        const char16_t* memory; // value in memory afterwards
    };
    // In the second row the line feed would start a line of its own in the file and add an entry
    // named Injected. The text is refused as a whole and the file keeps its old bytes.
    const Case cases[] = {
        {"a policy holds the option", "[OPTIONS]\r\nLoginBrowser=a\r\n", true, true, u"b", false, u"policy"},
        {"a text the file cannot carry", "[OPTIONS]\r\nLoginBrowser=a\r\n", true, false, u"b\nInjected=1", false,
         u"b\nInjected=1"},
        {"the folder is missing", nullptr, false, false, u"b", false, u"b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(Path("options.qvo").c_str());
        if (c.file)
            WriteFile("options.qvo", c.file);
        ResetStores(c.viaPolicy ? "\"LoginBrowser\": \"policy\"" : "");
        CSafeRegKey policyKey;
        ASSERT_TRUE(OpenPolicyKey(policyKey));

        CStrOption option;
        option.Init("LoginBrowser", "[OPTIONS]", CStringW(u"dflt"), true);
        // Needed before SetAndSave, which learns of the policy only through this update. Without
        // it the first row would hold "dflt" and be written like the others.
        option.Update(nullptr, nullptr, nullptr, &policyKey, nullptr, CStringW(u"dflt"));
        const CStringW where = c.folderExists ? folder : WPath("missing");
        EXPECT_EQ(option.SetAndSave(CStringW(c.value), where, true), c.result);
        EXPECT_EQ(option.Get(), CStringW(c.memory));
        // ReadFile gives an empty text for a file that isn't there, so the null row is compared
        // with "".
        EXPECT_EQ(ReadFile("options.qvo"), c.file ? c.file : "");
    }
}

TEST_F(OptionSourcesTest, SetAndSaveSetsADamagedFileAsideOnce)
{
    const CStringW folder = WPath("");
    // The third line has no equals sign. Reading stops there, so AutoFillEnable is recovered and
    // NoToolbar, which follows the damage, is lost.
    const std::string damaged = "[OPTIONS]\r\nAutoFillEnable=1\r\nno equals sign\r\nNoToolbar=1\r\n";
    WriteFile("options.qvo", damaged);
    CStrOption option;
    option.Init("LoginBrowser", "[OPTIONS]", CStringW(u"dflt"), true);
    ASSERT_TRUE(option.SetAndSave(CStringW(u"b"), folder, true));

    // The damaged file is kept whole under a new name; the new file holds
    // what was read before the damage and the new value.
    EXPECT_EQ(ReadFile("options.qvo.damaged"), damaged);
    CQvDataOptions back;
    CStringW err;
    ASSERT_TRUE(QvLoadOptionFromFile(WPath("options.qvo"), back, err)) << kvtest::Printable(err);
    CStringW text;
    EXPECT_TRUE(back.GetValue("[OPTIONS]", "LoginBrowser", text));
    EXPECT_EQ(text, CStringW(u"b"));
    uint32_t value = 0;
    EXPECT_TRUE(back.GetValue("[OPTIONS]", "AutoFillEnable", value));
    EXPECT_FALSE(back.GetValue("[OPTIONS]", "NoToolbar", value));

    // Later changes write the file as usual; nothing more is set aside.
    ASSERT_TRUE(option.SetAndSave(CStringW(u"c"), folder, true));
    EXPECT_EQ(ReadFile("options.qvo.damaged"), damaged);
    struct stat st;
    // The stat has to fail: the second name must still be free after an ordinary write.
    EXPECT_NE(::stat(Path("options.qvo.damaged-2").c_str(), &st), 0);

    // A second damage keeps the first copy and takes the next name.
    WriteFile("options.qvo", "[OPTIONS\r\n");
    // The section header lacks its closing bracket, which counts as damage too.
    // "options.qvo.damaged" is taken by now, so this copy gets "-2".
    ASSERT_TRUE(option.SetAndSave(CStringW(u"d"), folder, true));
    EXPECT_EQ(ReadFile("options.qvo.damaged"), damaged);
    EXPECT_EQ(ReadFile("options.qvo.damaged-2"), "[OPTIONS\r\n");

    // A file that is there but cannot be read is never replaced.
    ::unlink(Path("options.qvo").c_str());
    // A directory in the file's place exists but can't be read as a file. Unlike a permission bit,
    // this also holds when the test runs as root.
    ASSERT_EQ(::mkdir(Path("options.qvo").c_str(), 0700), 0);
    EXPECT_FALSE(option.SetAndSave(CStringW(u"e"), folder, true));
    ASSERT_EQ(::stat(Path("options.qvo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ::rmdir(Path("options.qvo").c_str());
}

TEST_F(OptionSourcesTest, SetAndSaveOfAPerUserKeyOptionWritesTheKey)
{
    CIntOption width;
    // The false sends the value to the per-user key; the section name plays no part there and
    // stays empty.
    width.Init("AutoFillDialogWidth", "", 220, false);
    EXPECT_TRUE(width.SetAndSave(-3, WPath(""), true));
    CBoolOption visible;
    visible.Init("ToolBandVisible", "", 1, false);
    EXPECT_TRUE(visible.SetAndSave(0, WPath(""), true));
    CStrOption proxy;
    proxy.Init("RemoteStorageProxySettings", "", CStringW(), false);
    // The last argument is false here, yet the key is written: that flag guards the options file
    // alone.
    EXPECT_TRUE(proxy.SetAndSave(CStringW(u"proxy:8080"), WPath(""), false));
    EXPECT_EQ(ReadFile("options.qvo"), ""); // the options file is not touched

    CSafeRegKey key;
    ASSERT_TRUE(OpenUserKey(key));
    CStringW err;
    uint32_t number = 0;
    EXPECT_TRUE(key.GetValue(number, u"AutoFillDialogWidth", err));
    // -3 is kept as a 32-bit unsigned number, 4294967293.
    EXPECT_EQ(number, uint32_t(-3));
    EXPECT_TRUE(key.GetValue(number, u"ToolBandVisible", err));
    EXPECT_EQ(number, 0u);
    CStringW text;
    EXPECT_TRUE(key.GetValue(text, u"RemoteStorageProxySettings", err));
    EXPECT_EQ(text, CStringW(u"proxy:8080"));
    // The value is already in registry.json once SetAndSave has returned; no separate save is
    // called for.
    EXPECT_NE(ReadFile("registry.json").find("proxy:8080"), std::string::npos);

    // With no per-user store the write fails; the value stays in memory.
    GetSafeRegData().Clear();
    // Clear has dropped the registered store, so there is no key left to write to.
    EXPECT_FALSE(width.SetAndSave(17, WPath(""), true));
    EXPECT_EQ(width.Get(), 17);
}

} // namespace
