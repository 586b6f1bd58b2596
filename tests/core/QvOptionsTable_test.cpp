// The option table of the settings object: its rows against the product's
// documented options, and the options as the settings object reads,
// refreshes and stores them.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "MacSharedMemory.h"
#include "QVSettings.h"
#include "QvSharedData.h"
#include "QvOptions_fixture.h"
#include "qv-options.h"
#include "support/Peer.h"
#include "zot-localize.h"

namespace {

using kvtest::OptionSourcesTest;

// Every option whose default is not 0 or empty, written out here apart from
// data/options/options.txt so that a slip in either shows (SearchBoxWidth:
// its default outside the "cn" interface language).
struct NumberDefault
{
    const char* name;
    int value;
};
const NumberDefault kNumberDefaults[] = {
    {"MaxCachedIdentities", 1000}, {"MasterPasswordMinLength", 6}, {"ShowPasswordsAsStarsInEditor", 1},
    {"EncryptNewPasscard", 1}, {"EncryptNewIdentity", 1}, {"EncryptNewSafenote", 1}, {"EncryptAlg", 4},
    {"AutoLogoffScreensaverStart2", 1}, {"AutoLogoffStandby2", 1}, {"AutoLogoffOnUserSwitch2", 1},
    {"AutoForgetTime", 120}, {"ClearGeneratedPasswordsOnLogoff", 1}, {"DisableForceNonOnlyDomains", 1},
    {"AutoFillWinDialogsEnable", 1}, {"ConfirmAutoFillEnable", 1}, {"AutoFillFromIdentityOrPasscard", 3},
    {"AutoFillOnlyIfPasswords", 1}, {"AutoFillThreshold", 4}, {"MatchingPasscardsCausesSubmit", 1},
    {"FillEmptyFieldsOnlyPasscard", 1}, {"FillEmptyFieldsOnlyIdentity", 1},
    {"FillingFromPasscardChecksDomain", 1}, {"OrderByUrlMatch", 1}, {"AutoFillEmptyOnlyID", 1},
    {"AutoFillDialogWidth", 220}, {"AutoFillDialogHeight", 250}, {"AutoFillDialogListsRatio", 50},
    {"AutoSaveEnable", 1}, {"AutoSaveWinDialogsEnable", 1}, {"AutoSaveUseNewAccountFeature", 1},
    {"AutoSaveBar", 1}, {"AutoSaveTopBar", 1}, {"SaveIconToPasscard", 1}, {"AutoSaveHeight", -1},
    {"AutoSaveWidthL", -1}, {"AutoSaveWidthR", -1}, {"AutoSaveListItems", 5}, {"SaveLoginFoldersPaneWidth", -1},
    {"ShowBookmarksAndLoginsTogether", 1}, {"ShowIconsInMenu", 1}, {"ShowObjectContextMenuByTimer", 1},
    {"MruMaxNumber", 8}, {"MpiMaxNumber", 10}, {"MiniDialogShowDelayTime", 350}, {"ShortcutAuxKey", 4},
    {"ShowWin32Toolbar", 1}, {"ToolBandVisible", 1}, {"MatchingPasscardsButtonWidth", 200},
    {"MyIdentityNumber", 2}, {"MyIdentityWidth", 100}, {"SearchBoxWidth", 150}, {"ShowSiteIconOnly", 1},
    {"SaveSearchHistory", 1}, {"SearchHistoryMaxNumber", 26}, {"EnableSelectionSearch", 1},
    {"SearchBoxAutoShow", 1}, {"SearchBoxXPos", -1}, {"SearchBoxYPos", -1}, {"StartPagePopularItems", 20},
    {"StartPagePopularLogins", 10}, {"StartPagePopularBookmarks", 5}, {"StartPageSync", 1}, {"AutoSyncEnabled", 1},
    {"FingerprintUsePerProfileMasterPasswords", 1}, {"PassGenCharNumber", 8}, {"PassGenCheckUpper", 1},
    {"PassGenCheckLower", 1}, {"PassGenCheckNumber", 1}, {"PassGenDigitNumber", 1},
    {"StartKelvanorExeOnWidowsStartup", 1}, {"ShowTrayIcon", 1},
};
struct TextDefault
{
    const char* name;
    const char16_t* value; // null: an address or file name of our choosing, not empty
};
const TextDefault kTextDefaults[] = {
    {"LoginBrowser", u"com.apple.Safari"},
    {"StartPageUrl", nullptr},
    {"SettingsUrl", nullptr},
    {"RemoteStoragePasscardName", u"Kelvanor Online Account"},
    {"PassGenCharSet", u"!@#$%^&*"},
    {"ClColumns", u"File,208;Last Name,100;First Name,82;Birth Day,30;Birth Month,30;Birth Year,48;Phone,153;"
                  u"Email,186;Sum Company Position,380;Country,162;City,122;"},
    {"ClPcColumns", u"File,208;URL,247;User Name,195;Password,101;Passcard Note,289;"},
    {"StartMenuItemName", u"Kelvanor"},
    {"ShortProductName", u"Kelvanor"},
    {"PublisherName", u"Tandrel Systems"},
    {"PublisherFullName", u"Tandrel Systems Inc."},
    {"UninstallerIconFileName", nullptr},
};

std::set<std::string> Names(std::initializer_list<const char*> names)
{
    return std::set<std::string>(names.begin(), names.end());
}

TEST(QvOptionTable, CountsBySourceAndSection)
{
    ASSERT_EQ(g_nQvOptionTable, 275);
    int policy = 0, key = 0;
    std::map<std::string, int> fileBySection;
    std::set<std::string> fileConfig, keyNames, setters, seen;
    for (int i = 0; i < g_nQvOptionTable; ++i) {
        const QvOptionInfo& o = g_aQvOptionTable[i];
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(seen.insert(CStringA(o.name).MakeLower().GetString()).second) << "duplicate";
        EXPECT_EQ(QvFindOptionInfo(o.name), &o);
        switch (o.source) {
        case EnQvOptionSource::Policy:
            ++policy;
            EXPECT_STREQ(o.section, "[CONFIG]");
            break;
        case EnQvOptionSource::File:
            ++fileBySection[o.section];
            if (std::string(o.section) == "[CONFIG]")
                fileConfig.insert(o.name);
            break;
        case EnQvOptionSource::Key:
            ++key;
            keyNames.insert(o.name);
            EXPECT_TRUE(std::string(o.section).empty() || std::string(o.section) == "[OPTIONS]");
            break;
        }
        if (o.hasSetter)
            setters.insert(o.name);
        // Exactly the getter of the option's kind.
        EXPECT_EQ(o.getBool != nullptr, o.kind == EnQvOptionKind::Bool);
        EXPECT_EQ(o.getInt != nullptr, o.kind == EnQvOptionKind::Int);
        EXPECT_EQ(o.getStr != nullptr, o.kind == EnQvOptionKind::Str);
        EXPECT_EQ(o.strDefault != nullptr, o.kind == EnQvOptionKind::Str);
    }
    EXPECT_EQ(policy, 139);
    EXPECT_EQ(key, 10);
    EXPECT_EQ(fileBySection["[OPTIONS]"], 109);
    EXPECT_EQ(fileBySection["[BAR STATES]"], 6);
    EXPECT_EQ(fileBySection["[COLUMN VIEW]"], 4);
    EXPECT_EQ(fileBySection["[CONFIG]"], 7);
    EXPECT_EQ(fileBySection.size(), 4u);
    EXPECT_EQ(fileConfig, Names({"NoToolbar", "NoContextMenu", "NoBHO", "NoStartMenu", "NoTaskbarIcon", "NoUninstall",
                                 "NoConfirmOpenPasscard"}));
    EXPECT_EQ(keyNames, Names({"StartKelvanorExeOnWidowsStartup", "ShowTrayIcon", "MaxCachedIdentities",
                               "ToolBandVisible", "UseTrueColor", "AutoFillDialogWidth", "AutoFillDialogHeight",
                               "AutoFillDialogListsRatio", "RemoteStorageProxySettings", "RemoteStorageUseWinInet"}));
    EXPECT_EQ(setters, Names({"FillEmptyFieldsOnlyPasscard", "AutoUpdateWelcome", "KelvanorTuned",
                              "HideRemoteStoragePasscard", "ToolbarOpensNewWindow", "AutoSaveEnable",
                              "ShowBookmarksAndLoginsTogether", "StoreMPInSystemProtectedStorage",
                              "AutoLogoffScreensaverStart2", "AutoLogoffOnUserSwitch2", "AutoForgetTime",
                              "EncryptionKeyScheme", "LoginBrowser"}));
    EXPECT_EQ(QvFindOptionInfo("autoforgettime"), QvFindOptionInfo("AutoForgetTime"));
    EXPECT_EQ(QvFindOptionInfo("NoSuchOption"), nullptr);
}

// The generator stops at a row that the rules of the list do not allow,
// rather than build a table that reads options from the wrong place. One
// python run loads the generator and runs its main once per case, as its
// command line would (a python start costs more than every case together).
TEST_F(OptionSourcesTest, GeneratorRefusesInconsistentRows)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case
    {
        const char* what;
        const char* rows;
        const char* error; // null: accepted; else what the refusal says
    };
    const Case cases[] = {
        {"consistent rows", "A | [OPTIONS] | bool | 1 | file | setter | x\nB | [CONFIG] | str | \"t\" | policy | | x\n"
                            "C | - | int | -1 | key | | x\n",
         nullptr},
        {"policy-only outside [CONFIG]", "A | [OPTIONS] | bool | 0 | policy | | x\n",
         ":1: a policy-only option belongs to [CONFIG]"},
        {"file option without a section", "A | - | bool | 0 | file | | x\n",
         ":1: an option stored in the file needs a section"},
        {"duplicate key", "A | [OPTIONS] | bool | 0 | file | | x\na | [OPTIONS] | int | 0 | file | | x\n",
         ":2: duplicate key a"},
        {"yes/no default 2", "A | [OPTIONS] | bool | 2 | file | | x\n", ":1: a yes/no default is 0 or 1"},
        {"text default unquoted", "A | [OPTIONS] | str | text | file | | x\n",
         ":1: a text default is written in double quotes"},
        {"unknown flag", "A | [OPTIONS] | bool | 0 | file | getter | x\n", ":1: unknown flag 'getter'"},
        {"missing column", "A | [OPTIONS] | bool | 0 | file\n", ":1: expected 7 columns separated by '|'"},
    };
    // Each input line names one case's three files; each output line is the
    // exit status main gave and what it wrote on leaving.
    const std::string script =
        "import importlib.util, sys\n"
        "gen = sys.argv[1]\n"
        "spec = importlib.util.spec_from_file_location('gen_option_table', gen)\n"
        "module = importlib.util.module_from_spec(spec)\n"
        "spec.loader.exec_module(module)\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    sys.argv = [gen] + line.split('\\t')\n"
        "    try:\n"
        "        module.main()\n"
        "        print(0)\n"
        "    except SystemExit as e:\n"
        "        code = e.code\n"
        "        print(code if isinstance(code, int) else 0 if code is None else '1 ' + str(code))\n";
    std::string input;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        WriteFile("options" + n + ".txt", cases[i].rows);
        input += Path("options" + n + ".txt") + "\t" + Path("members" + n + ".inc") + "\t" + Path("table" + n + ".cpp") +
                 "\n";
    }
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", script, kvtest::SourceDir() + "/data/gen-option-table.py"}, input, out),
              0);
    std::istringstream lines(out);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << out;
        if (!c.error) {
            EXPECT_EQ(line, "0");
            continue;
        }
        EXPECT_EQ(line, "1 " + Path("options" + std::to_string(i) + ".txt") + c.error);
    }
}

// What a getter gives for a row: the value through the table's getter.
int NumberOf(const CQVSettings& s, const QvOptionInfo& o)
{
    return o.getBool ? int((s.*o.getBool)()) : (s.*o.getInt)();
}

// With no options file and no policy, before and after a refresh, every
// option equals its default.
TEST_F(OptionSourcesTest, EveryOptionStartsAtItsDefault)
{
    ASSERT_NE(CLocalizedString::GetLangCode(), CStringW(u"cn"));
    auto settings = std::make_unique<CQVSettings>();
    std::map<std::string, int> numbers;
    for (const auto& d : kNumberDefaults)
        numbers[d.name] = d.value;
    std::map<std::string, const char16_t*> texts;
    for (const auto& d : kTextDefaults)
        texts[d.name] = d.value;

    CQvDataOptions noFile;
    CSafeRegKey userKey;
    ASSERT_TRUE(OpenUserKey(userKey));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "before a refresh" : "after a refresh without sources");
        if (pass == 1)
            settings->DoUpdateOptions(noFile, &userKey, nullptr, nullptr, nullptr);
        int textsChecked = 0, numbersChecked = 0;
        for (int i = 0; i < g_nQvOptionTable; ++i) {
            const QvOptionInfo& o = g_aQvOptionTable[i];
            SCOPED_TRACE(o.name);
            if (o.kind == EnQvOptionKind::Str) {
                const CStringW value = (settings.get()->*o.getStr)();
                EXPECT_EQ(value, CStringW(o.strDefault));
                auto it = texts.find(o.name);
                if (it == texts.end()) {
                    EXPECT_TRUE(value.IsEmpty());
                } else {
                    ++textsChecked;
                    if (it->second)
                        EXPECT_EQ(value, CStringW(it->second));
                    else
                        EXPECT_FALSE(value.IsEmpty());
                }
                continue;
            }
            auto it = numbers.find(o.name);
            const int expected = it == numbers.end() ? 0 : it->second;
            numbersChecked += it != numbers.end();
            EXPECT_EQ(o.intDefault, expected);
            if (std::string(o.name) == "EncryptAlg")
                EXPECT_EQ(settings->GetEncryptAlg(), 3); // the default 4 means AES
            else
                EXPECT_EQ(NumberOf(*settings, o), expected);
        }
        EXPECT_EQ(textsChecked, int(std::size(kTextDefaults)));
        EXPECT_EQ(numbersChecked, int(std::size(kNumberDefaults)));
    }
    EXPECT_TRUE(settings->GetDefaultStartPageUrl().Find(u"https://") == 0);
}

TEST_F(OptionSourcesTest, RefreshAppliesTheOptionsFileAndPolicies)
{
    auto settings = std::make_unique<CQVSettings>();
    // A getter before any refresh gives the default ...
    EXPECT_EQ(settings->GetAutoForgetTime(), 120);
    EXPECT_FALSE(settings->GetNoToolbar());

    // ... and a refresh still applies the file to it. A policy-only option
    // written into the file's "[CONFIG]" is not read; a file-stored one is.
    const CQvDataOptions file = Parse("[OPTIONS]\nAutoForgetTime=30\nLoginBrowser=org.example.browser\n"
                                      "FillingFromPasscardChecksDomain=0\nMaxCachedIdentities=5\n"
                                      "[CONFIG]\nNoToolbar=1\nNoMenuTools=1\nDenyQvDataAccess=1\n"
                                      "[BAR STATES]\nSearchBoxWidth=333\n");
    CSafeRegKey userKey;
    ASSERT_TRUE(OpenUserKey(userKey));
    CStringW err;
    ASSERT_TRUE(userKey.SetValue(7u, u"MaxCachedIdentities", err));
    ASSERT_TRUE(userKey.SetValue(1u, u"NoMenuTools", err));
    // The refresh hands over a per-user key it never opens.
    const CSafeRegKey refreshKey;
    CSafeRegKey policyKey;
    ASSERT_TRUE(OpenPolicyKey(policyKey));
    settings->DoUpdateOptions(file, &refreshKey, nullptr, &policyKey, nullptr);
    EXPECT_EQ(settings->GetAutoForgetTime(), 30);
    EXPECT_EQ(settings->GetLoginBrowser(), CStringW(u"org.example.browser"));
    EXPECT_TRUE(settings->GetNoToolbar());
    EXPECT_FALSE(settings->GetNoMenuTools());
    EXPECT_FALSE(settings->GetDenyQvDataAccess());
    EXPECT_EQ(settings->GetSearchBoxWidth(), 333);
    // Stored in the per-user key, which the refresh does not read, and not in the file.
    EXPECT_EQ(settings->GetMaxCachedIdentities(), 1000);
    EXPECT_FALSE(settings->GetFillingFromPasscardChecksDomain());
    EXPECT_EQ(settings->GetPolicyFillingFromPasscardChecksDomain(), QV_POLICY_NONE);

    // Policies win over the file and reach policy-only and per-user-key options.
    ResetStores("\"AutoForgetTime\": 15, \"NoMenuTools\": 1, \"MaxCachedIdentities\": 50, "
                "\"FillingFromPasscardChecksDomain\": 1, \"StartPageUrl\": \"https://intranet.example/\", "
                "\"LoginBrowser\": \"org.policy.browser\"");
    ASSERT_TRUE(OpenPolicyKey(policyKey));
    settings->DoUpdateOptions(file, &refreshKey, nullptr, &policyKey, nullptr);
    EXPECT_EQ(settings->GetAutoForgetTime(), 15);
    EXPECT_TRUE(settings->GetNoMenuTools());
    EXPECT_EQ(settings->GetMaxCachedIdentities(), 50);
    EXPECT_TRUE(settings->GetFillingFromPasscardChecksDomain());
    EXPECT_EQ(settings->GetPolicyFillingFromPasscardChecksDomain(), QV_POLICY_SET);
    EXPECT_EQ(settings->GetStartPageUrl(), CStringW(u"https://intranet.example/"));
    EXPECT_NE(settings->GetDefaultStartPageUrl(), settings->GetStartPageUrl());

    // Removed policies: back to the file's value or the default.
    ResetStores("", false);
    EXPECT_FALSE(OpenPolicyKey(policyKey));
    settings->DoUpdateOptions(file, &refreshKey, nullptr, nullptr, nullptr);
    EXPECT_EQ(settings->GetAutoForgetTime(), 30);
    EXPECT_FALSE(settings->GetNoMenuTools());
    EXPECT_EQ(settings->GetMaxCachedIdentities(), 1000);
    EXPECT_EQ(settings->GetLoginBrowser(), CStringW(u"org.example.browser"));
    EXPECT_EQ(settings->GetPolicyFillingFromPasscardChecksDomain(), QV_POLICY_NONE);
    EXPECT_EQ(settings->GetStartPageUrl(), settings->GetDefaultStartPageUrl());
}

TEST_F(OptionSourcesTest, EncryptAlgMapsToACipherType)
{
    struct Case
    {
        const char* stored;
        int cipher;
    };
    const Case cases[] = {{"-1", 0}, {"0", 0}, {"1", 0}, {"2", 0}, {"3", 2}, {"4", 3},
                          {"5", 4},  {"6", 5}, {"7", 3}, {"100", 3}, {"x", 0}};
    auto settings = std::make_unique<CQVSettings>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const CQvDataOptions file = Parse((std::string("[OPTIONS]\nEncryptAlg=") + c.stored + "\n").c_str());
        settings->DoUpdateOptions(file, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(settings->GetEncryptAlg(), c.cipher);
    }
}

TEST_F(OptionSourcesTest, SearchBoxWidthDefaultFollowsTheInterfaceLanguage)
{
    const CStringW saved = g_sLanguage;
    struct Case
    {
        const char16_t* language;
        int width;
    };
    const Case cases[] = {{u"cn-chinese", 200}, {u"CN-Chinese", 200}, {u"de-german", 150}, {u"cn", 150}};
    CQvDataOptions noFile;
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.language)));
        g_sLanguage = c.language;
        auto settings = std::make_unique<CQVSettings>();
        settings->DoUpdateOptions(noFile, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(settings->GetSearchBoxWidth(), c.width);
    }
    g_sLanguage = saved;
}

TEST_F(OptionSourcesTest, SettersStoreIntoTheDataFolder)
{
    auto settings = std::make_unique<CQVSettings>();
    CStringW err;
    ASSERT_TRUE(settings->SetRootUserDataDir(WPath(""), err));

    // With no options file a setter creates it with its one value.
    EXPECT_TRUE(settings->SetAndSaveAutoForgetTime(30));
    EXPECT_EQ(settings->GetAutoForgetTime(), 30);
    EXPECT_EQ(ReadFile("options.qvo"), "[OPTIONS]\r\nAutoForgetTime=30\r\n");

    struct Case
    {
        const char* what;
        bool (*set)(CQVSettings&);
        const char* key;
        const char* stored;
    };
    const Case cases[] = {
        {"bool", [](CQVSettings& s) { return s.SetAndSaveToolbarOpensNewWindow(true); }, "ToolbarOpensNewWindow",
         "1"},
        {"bool off", [](CQVSettings& s) { return s.SetAndSaveAutoSaveEnable(false); }, "AutoSaveEnable", "0"},
        {"int", [](CQVSettings& s) { return s.SetAndSaveEncryptionKeyScheme(1); }, "EncryptionKeyScheme", "1"},
        {"string", [](CQVSettings& s) { return s.SetAndSaveLoginBrowser(CStringW(u"org.mozilla.firefox")); },
         "LoginBrowser", "org.mozilla.firefox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.set(*settings));
        CQvDataOptions back;
        ASSERT_TRUE(QvLoadOptionFromFile(WPath("options.qvo"), back, err)) << kvtest::Printable(err);
        CStringA value;
        EXPECT_TRUE(back.GetValue("[OPTIONS]", c.key, value));
        EXPECT_EQ(value, CStringA(c.stored));
        EXPECT_TRUE(back.GetValue("[OPTIONS]", "AutoForgetTime", value)); // earlier values stay
    }
    EXPECT_TRUE(settings->GetToolbarOpensNewWindow());
    EXPECT_FALSE(settings->GetAutoSaveEnable());
    EXPECT_EQ(settings->GetEncryptionKeyScheme(), 1);
    EXPECT_EQ(settings->GetLoginBrowser(), CStringW(u"org.mozilla.firefox"));

    // An option a policy holds is not set, in memory or in the file.
    ResetStores("\"FillEmptyFieldsOnlyPasscard\": 0");
    CSafeRegKey policyKey;
    ASSERT_TRUE(OpenPolicyKey(policyKey));
    CQvDataOptions file;
    ASSERT_TRUE(QvLoadOptionFromFile(WPath("options.qvo"), file, err));
    settings->DoUpdateOptions(file, nullptr, nullptr, &policyKey, nullptr);
    const std::string before = ReadFile("options.qvo");
    EXPECT_FALSE(settings->SetAndSaveFillEmptyFieldsOnlyPasscard(true));
    EXPECT_FALSE(settings->GetFillEmptyFieldsOnlyPasscard());
    EXPECT_EQ(ReadFile("options.qvo"), before);
}

// While the shared block reports the user data missing, a setter changes the
// value in memory only, and nothing is offered for saving.
TEST_F(OptionSourcesTest, MissingUserDataKeepsChangesInMemory)
{
    ASSERT_FALSE(QvIsSharedDataAttached()); // the process's own block, not one shared with other tests
    auto settings = std::make_unique<CQVSettings>();
    CStringW err;
    ASSERT_TRUE(settings->SetRootUserDataDir(WPath(""), err));
    EXPECT_TRUE(settings->GetEffectiveAutoSave(false));

    g_pSharedData->m_bUserDataMissing = 1;
    EXPECT_TRUE(settings->SetAndSaveAutoForgetTime(9));
    EXPECT_FALSE(settings->GetEffectiveAutoSave(false));
    EXPECT_FALSE(settings->GetEffectiveAutoSave(true));
    g_pSharedData->m_bUserDataMissing = 0;

    EXPECT_EQ(settings->GetAutoForgetTime(), 9);
    EXPECT_EQ(ReadFile("options.qvo"), "");
    EXPECT_TRUE(settings->GetEffectiveAutoSave(false));
}

TEST_F(OptionSourcesTest, EffectiveValuesAndTheOptionSummary)
{
    auto settings = std::make_unique<CQVSettings>();
    CQvDataOptions noFile;
    settings->DoUpdateOptions(noFile, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(QvGetOptionVector(*settings), CStringW(u"af=101 as=1111 tis=000 fef=11 enc=111 afx=43100 fs=01 go=00"));

    struct Case
    {
        const char* file;
        bool fill, fillDialog, save, saveDialog;
    };
    const Case cases[] = {
        {"", false, true, true, true},
        {"AutoFillEnable=1\nAutoSaveWinDialogsEnable=0\n", true, true, true, false},
        {"KelvanorDisable=1\nAutoFillEnable=1\n", false, false, false, false},
        {"KelvanorDisable=2\n", false, false, false, false},
        {"AutoFillWinDialogsEnable=0\nAutoSaveEnable=0\n", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CQvDataOptions file = Parse((std::string("[OPTIONS]\n") + c.file).c_str());
        settings->DoUpdateOptions(file, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(settings->GetEffectiveAutoFill(false), c.fill);
        EXPECT_EQ(settings->GetEffectiveAutoFill(true), c.fillDialog);
        EXPECT_EQ(settings->GetEffectiveAutoSave(false), c.save);
        EXPECT_EQ(settings->GetEffectiveAutoSave(true), c.saveDialog);
    }

    const CQvDataOptions changed = Parse("[OPTIONS]\nKelvanorDisable=1\nAutoFillThreshold=-3\nTaskbarOpensBrowser=12\n"
                                         "UserDefinedWB=/usr/bin/browser --new\nEncryptNewSafenote=0\n");
    settings->DoUpdateOptions(changed, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(QvGetOptionVector(*settings),
              CStringW(u"af=101 as=0111 tis=000 fef=11 enc=110 afx=-33100 fs=01 go=012/usr/bin/browser --new"));
}

} // namespace

// The editor's options: the defaults with no policy and no stored value,
// then a policy that locks the stars flag and one that sets a protection
// value other than 1, which passes through unmapped.
TEST_F(OptionSourcesTest, EditorOptionsDefaultsAndTheStarsPolicy)
{
    auto settings = std::make_unique<CQVSettings>();
    const CSafeRegKey noUserKey;
    CSafeRegKey policyKey;
    ASSERT_TRUE(OpenPolicyKey(policyKey));
    settings->DoUpdateOptions(Parse(""), &noUserKey, nullptr, &policyKey, nullptr);
    struct Flag
    {
        const char* name;
        bool (CQVSettings::*get)() const;
        bool value;
    };
    const Flag flags[] = {
        {"ShowVirtualKbd", &CQVSettings::GetShowVirtualKbd, false},
        {"NoPrintingDataFiles", &CQVSettings::GetNoPrintingDataFiles, false},
        {"ShowPasswordsAsStarsInEditor", &CQVSettings::GetShowPasswordsAsStarsInEditor, true},
        {"PIVSmartCard_LoginByCardsOnly", &CQVSettings::GetPIVSmartCard_LoginByCardsOnly, false},
        {"DisableProtectCommand", &CQVSettings::GetDisableProtectCommand, false},
        {"DisableUnprotectCommand", &CQVSettings::GetDisableUnprotectCommand, false},
        {"RequestChangesConfirmationInEditor", &CQVSettings::GetRequestChangesConfirmationInEditor, false},
        {"EditorPwdFieldsRequireMP", &CQVSettings::GetEditorPwdFieldsRequireMP, false},
        {"DisableChangeMasterPassword", &CQVSettings::GetDisableChangeMasterPassword, false},
        {"DisableSync", &CQVSettings::GetDisableSync, false},
    };
    for (const Flag& f : flags)
        EXPECT_EQ((settings.get()->*f.get)(), f.value) << f.name;
    EXPECT_EQ(settings->GetProtectNewObject(), 0);
    EXPECT_TRUE(settings->GetSiteBrand().IsEmpty());
    EXPECT_NE(settings->GetPolicyShowPasswordsAsStarsInEditor(), QV_POLICY_SET);
    EXPECT_TRUE(settings->GetProfiles().IsEmpty());

    ResetStores("\"ShowPasswordsAsStarsInEditor\": 0, \"ProtectNewObject\": 2");
    ASSERT_TRUE(OpenPolicyKey(policyKey));
    settings->DoUpdateOptions(Parse(""), &noUserKey, nullptr, &policyKey, nullptr);
    EXPECT_EQ(settings->GetPolicyShowPasswordsAsStarsInEditor(), QV_POLICY_SET);
    EXPECT_FALSE(settings->GetShowPasswordsAsStarsInEditor());
    EXPECT_EQ(settings->GetProtectNewObject(), 2);
    EXPECT_TRUE(settings->GetProfiles().IsEmpty());
}
