// The master password (checks, new-password rules, re-protecting every item,
// the keychain copy, log-off by hand and after inactivity) and the
// online-account login item, on real data folders of item files.

#include "QVSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "MacSettingsStore.h"
#include "QVNotification.h"
#include "QvHubConnection.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "keychain/Keychain.h"
#include "process/Spawn.h"
#include "runloop/RunLoop.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-fileinfo.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

const CStringW kA = u"Alpha-pass-1";
const CStringW kB = u"Bravo-pass-2";
const CStringW kC = u"Charlie-pass-3";

int64_t g_historyClock = 1700000000;
int64_t HistoryClock()
{
    return ++g_historyClock;
}

class QVSettingsMasterTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        platform::SetKeychainBackend(platform::KeychainBackend::Memory);
        m_scope = std::make_unique<CQvPromptScope>(&m_prompts, &m_clock);
        g_Settings.GetUsageInfoStorage().SetClock(&HistoryClock);
        g_pSharedData->SetMasterPassword(CStringW());
        g_pSharedData->SetCurrentPassword(CStringW());
        g_pSharedData->ClearGenPasswords();
        g_pSharedData->m_bUserDataMissing = 0;
        QvSetLastActivityTime(0);
        UseFolder("data");
    }
    void TearDown() override
    {
        g_Settings.Logoff(1, 1);
        CQVSettings::SetAutoLogoffHandler(nullptr);
        g_pSharedData->m_bUserDataMissing = 0;
        g_Settings.GetUsageInfoStorage().SetClock(nullptr);
        m_scope.reset();
        platform::SetKeychainBackend(platform::KeychainBackend::Automatic);
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }

    /** Makes m_root/name the data folder (created when missing) and reads it. */
    void UseFolder(const std::string& name)
    {
        ::mkdir(Path(name).c_str(), 0700);
        m_folder = WPath(name);
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        Refresh();
    }
    static void Refresh()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }

    CStringW ItemPath(const CStringW& name, const char16_t* ext = u".qvp") const
    {
        return ZotConcatFilePath(m_folder, name + ext);
    }
    /** A login (or safenote) file protected with password, or unprotected for "". */
    void WriteItem(const CStringW& name, const CStringW& password, bool safenote = false)
    {
        CPasscard pc;
        if (safenote) {
            pc.SetSafenote(u"note of " + name);
        } else {
            pc.m_sMatchURL = u"https://example.com/" + name;
            pc.m_sGotoURL = pc.m_sMatchURL;
            pc.AddField(u"user", u"alice", QvFieldText, 0);
            pc.AddField(u"pass", u"secret of " + name, QvFieldPassword, 0);
        }
        if (!password.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(password);
        }
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(ItemPath(name, safenote ? u".qvn" : u".qvp"), 0, err))
            << testing::PrintToString(err);
    }
    /** An identity file protected with password. */
    void WriteIdentity(const CStringW& name, const CStringW& password)
    {
        CIdentity identity;
        identity.SetCountry(u"United States");
        CStringW err;
        ASSERT_TRUE(identity.InitIdentityStruct(err)) << testing::PrintToString(err);
        CIdentityField* first = nullptr;
        ASSERT_TRUE(identity.m_FieldSet.LookupStandard(u"First Name", first));
        first->SetFieldValue(CStringW(), u"Ann", false);
        identity.SetEncrypted(true);
        identity.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
        identity.SetPassword(password);
        ASSERT_TRUE(identity.StoreIdentity(ItemPath(name, u".qvt"), false, err)) << testing::PrintToString(err);
    }
    static bool IdentityOpensWith(const CStringW& path, const CStringW& password)
    {
        CIdentity identity;
        CStringW err;
        return identity.Load(path, true, password, CStringW(), CStringW(), err) && identity.m_bDecryptedOK &&
               identity.GetPassword() == password;
    }
    /** Whether the file's secret part decrypts with exactly this password. */
    static bool OpensWith(const CStringW& path, const CStringW& password)
    {
        CPasscard pc;
        CStringW err;
        return pc.Load(path, 1, 0, password, CStringW(), CStringW(), err) && pc.m_bDecryptedOK &&
               pc.GetPassword() == password;
    }
    static CStringW Numbered(int i)
    {
        CStringW name;
        name.Format(u"Login %03d", i);
        return name;
    }

    CQvScriptedPrompts m_prompts;
    CQvManualClock m_clock;
    std::unique_ptr<CQvPromptScope> m_scope;
    CStringW m_folder;
};

// ---- checking a typed password ------------------------------------------------------------

TEST_F(QVSettingsMasterTest, CheckClassifiesPasswordsByTheItemsTheyOpen)
{
    struct Case
    {
        const char* folder;
        std::vector<CStringW> passwords; // one item each; "" unprotected
        CStringW typed;
        EnMasterPasswordCheckingResult expected;
    };
    const Case cases[] = {
        {"none", {u"", u""}, u"anything", eMasterPasswordNothingProtected},
        {"none", {u"", u""}, u"", eMasterPasswordNothingProtected},
        {"one", {u"", kA}, u"", eMasterPasswordWrong},
        {"one", {u"", kA}, kA, eMasterPasswordCorrect},
        {"one", {u"", kA}, kB, eMasterPasswordWrong},
        // Case matters: a password differing only in case opens nothing.
        {"one", {u"", kA}, u"alpha-pass-1", eMasterPasswordWrong},
        {"two", {kA, kB, kA, kB}, kA, eMasterPasswordMixed},
        {"two", {kA, kB, kA, kB}, kB, eMasterPasswordMixed},
        {"two", {kA, kB, kA, kB}, kC, eMasterPasswordWrong},
        {"six", {kA, kA, kA, kA, kA, kA}, kA, eMasterPasswordCorrect},
        {"six", {kA, kA, kA, kA, kA, kA}, kB, eMasterPasswordWrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folder << " typed=" << testing::PrintToString(c.typed));
        UseFolder(c.folder);
        for (size_t i = 0; i < c.passwords.size(); ++i)
            if (!ZotIsFile(ItemPath(Numbered(int(i)))))
                WriteItem(Numbered(int(i)), c.passwords[i]);
        Refresh();
        EXPECT_EQ(g_Settings.IsThisMasterPassword(c.typed), c.expected);
        // Asked again, the answer is the same (from the check cache).
        EXPECT_EQ(g_Settings.IsThisMasterPassword(c.typed), c.expected);
    }
}

TEST_F(QVSettingsMasterTest, CheckStopsAfterFiveItemsThatOpen)
{
    for (int i = 0; i < 6; ++i)
        WriteItem(Numbered(i), kA);
    Refresh();
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kA), eMasterPasswordCorrect);
    // Five logins were read and decrypted; the sixth never was.
    EXPECT_EQ(g_Settings.GetPasscardCache().GetCount(), 5u);
}

TEST_F(QVSettingsMasterTest, CheckNeverTriesTheOnlineAccountItem)
{
    WriteItem(u"Mail", kA);
    WriteItem(u"Shop", kA, true);
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateQVOPasscard(u"alice@example.com", kB, u"account-pw", err)) << testing::PrintToString(err);
    Refresh();
    ASSERT_TRUE(g_Settings.HaveSyncSettings());
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kA), eMasterPasswordCorrect);
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kB), eMasterPasswordWrong);
}

TEST_F(QVSettingsMasterTest, RecentlyUsedItemsAreTriedFirst)
{
    // In list order the first five logins open with A, so A alone would be
    // taken for the master password; the recently used item under B makes
    // the mixed state visible at once.
    for (int i = 0; i < 6; ++i)
        WriteItem(Numbered(i), kA);
    WriteItem(u"Zulu", kB);
    Refresh();
    g_Settings.UpdateObjectUsageInfo(CQvObjectName(u"Zulu", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), true, false);
    Refresh();
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kA), eMasterPasswordMixed);
}

TEST_F(QVSettingsMasterTest, ProtectedDataIsFoundInEveryKindButTheAccountItem)
{
    struct Case
    {
        const char* folder;
        CStringW login, identity, safenote; // "" unprotected
        bool account;                      // the online-account item, protected with kB
        bool expected;
    };
    const Case cases[] = {
        {"plain", u"", u"", u"", false, false},
        {"login", kA, u"", u"", false, true},
        {"identity", u"", kA, u"", false, true},
        {"safenote", u"", u"", kA, false, true},
        // The account item is protected on purpose and says nothing.
        {"account", u"", u"", u"", true, false},
        {"account-and-login", kA, u"", u"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        UseFolder(c.folder);
        WriteItem(u"Mail", c.login);
        WriteItem(u"Diary", c.safenote, true);
        if (c.identity.IsEmpty()) {
            CIdentity identity;
            identity.SetCountry(u"United States");
            CStringW err;
            ASSERT_TRUE(identity.InitIdentityStruct(err));
            ASSERT_TRUE(identity.StoreIdentity(ItemPath(u"Me", u".qvt"), false, err)) << testing::PrintToString(err);
        } else {
            WriteIdentity(u"Me", c.identity);
        }
        if (c.account) {
            CStringW err;
            ASSERT_TRUE(g_Settings.CreateQVOPasscard(u"alice@example.com", kB, u"account-pw", err))
                << testing::PrintToString(err);
        }
        Refresh();
        EXPECT_EQ(g_Settings.DoesProtectedDataExist(), c.expected);
        // A program started afresh answers the same from the summaries.
        QvBumpLogoffCounter();
        g_Settings.GetObjectDataCache().Clear(false);
        Refresh();
        EXPECT_EQ(g_Settings.DoesProtectedDataExist(), c.expected);
    }
}

TEST_F(QVSettingsMasterTest, ProtectedDataIsToldFromTheSummariesWithoutReadingItems)
{
    for (int i = 0; i < 300; ++i)
        WriteItem(Numbered(i), CStringW());
    Refresh();
    uint64_t reads = g_Settings.GetLoginFileReads();
    EXPECT_FALSE(g_Settings.DoesProtectedDataExist());
    EXPECT_EQ(g_Settings.GetLoginFileReads() - reads, 300u) << "the first answer summarises every login";

    // The next start of a program reads the summaries from the cache file:
    // no login file is read, neither for the answer nor for the empty-data
    // question of the start.
    QvBumpLogoffCounter();
    g_Settings.GetObjectDataCache().Clear(false);
    Refresh();
    reads = g_Settings.GetLoginFileReads();
    EXPECT_FALSE(g_Settings.DoesProtectedDataExist());
    EXPECT_EQ(g_Settings.GetLoginFileReads(), reads);
    EXPECT_EQ(g_Settings.GetPasscardCache().GetCount(), 0u) << "no login was loaded";
}

TEST_F(QVSettingsMasterTest, ProtectedDataFollowsItemsChangedUnderTheSummaries)
{
    for (int i = 0; i < 20; ++i)
        WriteItem(Numbered(i), CStringW());
    Refresh();
    ASSERT_FALSE(g_Settings.DoesProtectedDataExist());

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool expected;
    };
    const Step steps[] = {
        // Another program stores a protected login and announces it.
        {"another program adds a protected login", [&] { WriteItem(u"Bank", kA); }, true},
        {"another program deletes it", [&] { ASSERT_EQ(::unlink(XwPathUnicodeToUtf8(ItemPath(u"Bank")).GetString()), 0); }, false},
        // A synchronisation replaces an unprotected login's file by a
        // protected one: the summary still says unprotected, but belongs
        // to the file as it was.
        {"a synchronisation protects a login", [&] { WriteItem(Numbered(7), kA); }, true},
        {"a synchronisation unprotects it again", [&] { WriteItem(Numbered(7), CStringW()); }, false},
        {"another program adds a protected safenote", [&] { WriteItem(u"Diary", kB, true); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // What another program does after changing the data folder; this
        // program follows on its next refresh.
        QvBumpDataTimeStamp();
        g_Settings.EnsureUptodate();
        EXPECT_EQ(g_Settings.DoesProtectedDataExist(), step.expected);
    }
}

TEST_F(QVSettingsMasterTest, AcceptedPasswordGoesToTheMatchingSlot)
{
    WriteItem(u"Mail", kA);
    WriteItem(u"Bank", kB);
    WriteItem(u"Shop", kA);
    Refresh();
    // Mixed: kept as the current password only.
    g_Settings.AddCachedPassword(kA);
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), CStringW());
    EXPECT_EQ(g_pSharedData->GetCurrentPassword(), kA);

    UseFolder("single");
    WriteItem(u"Mail", kA);
    Refresh();
    ASSERT_TRUE(g_Settings.SetAndSaveStoreMPInSystemProtectedStorage(true));
    Refresh();
    g_Settings.AddCachedPassword(kA);
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), kA);
    CStringW copy;
    CStringW err;
    ASSERT_TRUE(CQVSettings::LoadMPFromSystemProtectedStorage(copy, err)) << testing::PrintToString(err);
    EXPECT_EQ(copy, kA);
}

TEST_F(QVSettingsMasterTest, IdentitiesAndSafenotesCountAndFollowTheChange)
{
    struct Case
    {
        const char* folder;
        CStringW login, identity, safenote;
        CStringW typed;
        EnMasterPasswordCheckingResult expected;
    };
    const Case cases[] = {
        {"id-b", kA, kB, kA, kA, eMasterPasswordMixed},
        {"id-b", kA, kB, kA, kB, eMasterPasswordMixed},
        {"note-b", kA, kA, kB, kA, eMasterPasswordMixed},
        {"all-a", kA, kA, kA, kA, eMasterPasswordCorrect},
        {"all-a", kA, kA, kA, kC, eMasterPasswordWrong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folder << " typed=" << testing::PrintToString(c.typed));
        UseFolder(c.folder);
        if (!ZotIsFile(ItemPath(u"Mail"))) {
            WriteItem(u"Mail", c.login);
            WriteIdentity(u"Me", c.identity);
            WriteItem(u"Diary", c.safenote, true);
        }
        Refresh();
        EXPECT_EQ(g_Settings.IsThisMasterPassword(c.typed), c.expected);
    }

    // Every kind moves to the new master password.
    g_pSharedData->SetMasterPassword(kA);
    ZOT::CZotArray<CStringW> errors;
    ASSERT_TRUE(QvDoSetMasterPassword(nullptr, kB, true, false, false, errors));
    EXPECT_TRUE(OpensWith(ItemPath(u"Mail"), kB));
    EXPECT_TRUE(OpensWith(ItemPath(u"Diary", u".qvn"), kB));
    EXPECT_TRUE(IdentityOpensWith(ItemPath(u"Me", u".qvt"), kB));
}

TEST_F(QVSettingsMasterTest, PasswordsHoldingNulAreRefusedEverywhere)
{
    using namespace std::string_literals;
    WriteItem(u"Mail", kA);
    Refresh();
    // The slots and the ciphers stop at the NUL: kA followed by anything
    // must never count as kA.
    const std::u16string longer = std::u16string(kA.GetString()) + u"\0tail"s;
    const CStringW withNul(longer.data(), int(longer.size()));
    g_Settings.AddCachedPassword(withNul);
    EXPECT_FALSE(g_Settings.HasCachedPasswords());
    EXPECT_EQ(g_Settings.IsThisMasterPassword(withNul), eMasterPasswordWrong);

    CStringW err;
    EXPECT_FALSE(g_Settings.IsNewMasterPasswordCorrect(nullptr, withNul, err));
    EXPECT_GE(err.Find(u"NUL"), 0) << testing::PrintToString(err);
    EXPECT_FALSE(g_Settings.CreateNewPasscard(CQvObjectName(u"New", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), CStringW(),
                                              u"https://example.com/", u"bob", u"pw", CStringW(), false, false,
                                              withNul, err));
    EXPECT_GE(err.Find(u"NUL"), 0) << testing::PrintToString(err);
    EXPECT_FALSE(ZotIsFile(ItemPath(u"New")));
}

TEST_F(QVSettingsMasterTest, LogOnStateAndGoFillRequestThroughTheSettingsObject)
{
    EXPECT_FALSE(g_Settings.HasCachedPasswords());
    g_pSharedData->SetCurrentPassword(kB);
    EXPECT_TRUE(g_Settings.HasCachedPasswords());
    g_pSharedData->SetCurrentPassword(CStringW());
    g_pSharedData->SetMasterPassword(kA);
    EXPECT_TRUE(g_Settings.HasCachedPasswords());
    g_Settings.Logoff(1, 1);
    EXPECT_FALSE(g_Settings.HasCachedPasswords());

    g_Settings.SetGoFillGlobal(1, 1, 1, u"https://example.com/login");
    signed char fill = 0, submit = 0, multiStep = 0;
    CStringW url;
    g_Settings.GetGoFillGlobal(fill, submit, multiStep, url);
    EXPECT_EQ(fill, 1);
    EXPECT_EQ(submit, 1);
    EXPECT_EQ(multiStep, 1);
    EXPECT_EQ(url, CStringW(u"https://example.com/login"));
    // Another program sees the same request through the shared block.
    QvGetGoFillGlobal(fill, submit, multiStep, url);
    EXPECT_EQ(url, CStringW(u"https://example.com/login"));
    g_Settings.ClearGoFillGlobal();
    g_Settings.GetGoFillGlobal(fill, submit, multiStep, url);
    EXPECT_EQ(fill + submit + multiStep, 0);
    EXPECT_TRUE(url.IsEmpty());
}

// ---- the rules for a new master password -----------------------------------------------------

TEST_F(QVSettingsMasterTest, NewPasswordLengthRule)
{
    struct Case
    {
        int length;
        bool ok;
    };
    const Case cases[] = {{0, false}, {5, false}, {6, true}, {49, true}, {50, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        CStringW password;
        for (int i = 0; i < c.length; ++i)
            password.AppendChar(static_cast<char16_t>(u'a' + i % 26));
        CStringW err = u"stale";
        EXPECT_EQ(g_Settings.IsNewMasterPasswordCorrect(nullptr, password, err), c.ok);
        EXPECT_EQ(err, c.ok ? CStringW() : CStringW(u"Length of Master Password must be between 6 and 49 characters"));
    }
}

TEST_F(QVSettingsMasterTest, NewPasswordCharacterRulesFromPolicies)
{
    WriteFile("policies.json",
              R"({"HKEY_LOCAL_MACHINE":{"Software":{"Tandrel Systems":{"Kelvanor":{"Policies":{)"
              R"("MasterPasswordMinLength":4,"MasterPasswordMinUpperCaseChars":1,)"
              R"("MasterPasswordMinLowerCaseChars":2,"MasterPasswordMinDigitChars":1}}}}}})");
    ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
    GetSafeRegData().SetPolicyFile(WPath("policies.json"), ::getuid());
    Refresh();
    ASSERT_EQ(g_Settings.GetMasterPasswordMinUpperCaseChars(), 1) << "the policy file was not read";

    const CStringW upper = u"Minimal number of upper-case chars in password must be 1";
    const CStringW lower = u"Minimal number of lower-case chars in password must be 2";
    const CStringW digit = u"Minimal number of digit chars in password must be 1";
    struct Case
    {
        CStringW password;
        CStringW expected;
    };
    const Case cases[] = {
        {u"abc1-+!x", upper},
        {u"Abc1-+!x", CStringW()},
        {u"\u00c9bc1", CStringW()}, // accented capitals count too
        {u"ABC1", lower},
        {u"ABCd", lower + u"\r\n" + digit},
        {u"1234", upper + u"\r\n" + lower},
        {u"A1", CStringW(u"Length of Master Password must be between 4 and 49 characters\r\n") + lower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.password));
        CStringW err;
        EXPECT_EQ(g_Settings.IsNewMasterPasswordCorrect(nullptr, c.password, err), c.expected.IsEmpty());
        EXPECT_EQ(err, c.expected);
    }
    GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile);
}

// ---- re-protecting every item ---------------------------------------------------------------

TEST_F(QVSettingsMasterTest, ChangeOverFiveHundredItems)
{
    for (int i = 0; i < 490; ++i)
        WriteItem(Numbered(i), kA);
    for (int i = 0; i < 10; ++i)
        WriteItem(u"Note " + QvIntToString(i), kA, true);
    Refresh();
    g_pSharedData->SetMasterPassword(kA);

    ZOT::CZotArray<CStringW> errors;
    ASSERT_TRUE(QvDoSetMasterPassword(nullptr, kB, true, false, false, errors));
    EXPECT_EQ(errors.GetCount(), 0u);
    g_Settings.Logoff(1, 1);
    Refresh();

    EXPECT_EQ(g_Settings.IsThisMasterPassword(kB), eMasterPasswordCorrect);
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kA), eMasterPasswordWrong);
    for (int i = 0; i < 490; i += 49) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(OpensWith(ItemPath(Numbered(i)), kB));
    }
    EXPECT_TRUE(OpensWith(ItemPath(u"Note 9", u".qvn"), kB));
}

TEST_F(QVSettingsMasterTest, ChangeNamesTheItemsItCannotOpen)
{
    WriteItem(u"Mail", kA);
    WriteItem(u"Bank", kC);
    WriteItem(u"Open", u"");
    Refresh();
    g_pSharedData->SetMasterPassword(kA);

    ZOT::CZotArray<CStringW> errors;
    // Other passwords are not asked for, unprotected items stay so.
    EXPECT_FALSE(QvDoSetMasterPassword(nullptr, kB, true, false, false, errors));
    ASSERT_EQ(errors.GetCount(), 1u);
    EXPECT_EQ(errors[0], CStringW(u"Bank"));
    EXPECT_TRUE(OpensWith(ItemPath(u"Mail"), kB));
    EXPECT_TRUE(OpensWith(ItemPath(u"Bank"), kC));
    CPasscard open;
    CStringW err;
    ASSERT_TRUE(open.Load(ItemPath(u"Open"), 1, 0, CStringW(), CStringW(), CStringW(), err));
    EXPECT_FALSE(open.m_bEncrypted);
    EXPECT_TRUE(m_prompts.m_calls.empty());
}

TEST_F(QVSettingsMasterTest, ChangeKilledHalfwayLeavesEveryItemUnderOneOfTheTwoPasswords)
{
    constexpr int kCount = 500;
    std::vector<ino_t> before(kCount);
    for (int i = 0; i < kCount; ++i) {
        WriteItem(Numbered(i), kA);
        struct stat st;
        ASSERT_EQ(::stat(XwPathUnicodeToUtf8(ItemPath(Numbered(i))).GetString(), &st), 0);
        before[i] = st.st_ino;
    }
    Refresh();
    g_pSharedData->SetMasterPassword(kA);

    auto changed = [&] {
        int n = 0;
        for (int i = 0; i < kCount; ++i) {
            struct stat st;
            if (::stat(XwPathUnicodeToUtf8(ItemPath(Numbered(i))).GetString(), &st) == 0 && st.st_ino != before[i])
                ++n;
        }
        return n;
    };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZOT::CZotArray<CStringW> errors;
        QvDoSetMasterPassword(nullptr, kB, true, false, false, errors);
        ::_exit(0);
    }
    // Every rewrite replaces the file, so a new inode marks a changed item.
    int status = 0;
    pid_t ended = 0;
    while (changed() == 0 && (ended = ::waitpid(child, &status, WNOHANG)) == 0)
        ::usleep(200);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the change ended before it could be interrupted";

    g_pSharedData->SetMasterPassword(CStringW());
    g_Settings.Logoff(1, 1);
    Refresh();

    int underA = 0;
    int underB = 0;
    CStringW changedName;
    CStringW unchangedName;
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const CStringW path = ItemPath(Numbered(i));
        const bool a = OpensWith(path, kA);
        const bool b = !a && OpensWith(path, kB);
        EXPECT_TRUE(a || b) << "each item opens with one of the two passwords";
        if (a) {
            ++underA;
            unchangedName = Numbered(i);
        }
        if (b) {
            ++underB;
            changedName = Numbered(i);
        }
    }
    EXPECT_EQ(underA + underB, kCount);
    ASSERT_GT(underA, 0);
    ASSERT_GT(underB, 0);

    // The user has since used one item of each kind: both passwords are
    // recognised as opening only part of the data.
    g_Settings.UpdateObjectUsageInfo(CQvObjectName(changedName, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), true, false);
    g_Settings.UpdateObjectUsageInfo(CQvObjectName(unchangedName, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), true, false);
    Refresh();
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kA), eMasterPasswordMixed);
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kB), eMasterPasswordMixed);
    EXPECT_EQ(g_Settings.IsThisMasterPassword(kC), eMasterPasswordWrong);
}

TEST_F(QVSettingsMasterTest, ContactInfoFollowsTheNewMasterPassword)
{
    const CStringW path = ItemPath(u"Contact Info");
    // Missing: created, protected with the new password.
    QvProtectContactInfoWithNewMasterPassword(kA);
    Refresh();
    ASSERT_TRUE(OpensWith(path, kA));
    CPasscard created;
    CStringW err;
    ASSERT_TRUE(created.Load(path, 1, 0, kA, CStringW(), CStringW(), err));
    EXPECT_EQ(created.m_sMatchURL, QvSupportUrl());
    CStringW login = u"x";
    EXPECT_TRUE(created.Filling(u"login", 0, QvFieldText, login));
    EXPECT_EQ(login, CStringW());

    // Opened with the session's password: re-protected.
    g_pSharedData->SetMasterPassword(kA);
    QvProtectContactInfoWithNewMasterPassword(kB);
    Refresh();
    EXPECT_TRUE(OpensWith(path, kB));

    // Not opened by the session: left alone.
    g_Settings.Logoff(1, 1);
    Refresh();
    g_pSharedData->SetMasterPassword(kC);
    QvProtectContactInfoWithNewMasterPassword(kA);
    EXPECT_TRUE(OpensWith(path, kB));

    // An empty password does nothing.
    ASSERT_EQ(::unlink(XwPathUnicodeToUtf8(path).GetString()), 0);
    Refresh();
    QvProtectContactInfoWithNewMasterPassword(CStringW());
    EXPECT_FALSE(ZotIsFile(path));
}

// ---- the keychain copy --------------------------------------------------------------------

TEST_F(QVSettingsMasterTest, KeychainCopyRoundTrips)
{
    CStringW password;
    CStringW err;
    EXPECT_FALSE(CQVSettings::LoadMPFromSystemProtectedStorage(password, err));
    EXPECT_EQ(err, CStringW(u"Failed to read password from keychain."));
    ASSERT_TRUE(CQVSettings::SaveMPToSystemProtectedStorage(u"p\u00e4ss", err)) << testing::PrintToString(err);
    ASSERT_TRUE(CQVSettings::SaveMPToSystemProtectedStorage(kA, err)) << testing::PrintToString(err); // replaces
    ASSERT_TRUE(CQVSettings::LoadMPFromSystemProtectedStorage(password, err)) << testing::PrintToString(err);
    EXPECT_EQ(password, kA);
    EXPECT_TRUE(CQVSettings::DeleteSystemProtectedMasterPasswordFile(err));
    EXPECT_FALSE(CQVSettings::LoadMPFromSystemProtectedStorage(password, err));
    EXPECT_TRUE(CQVSettings::DeleteSystemProtectedMasterPasswordFile(err)) << "nothing to delete is fine";
}

// ---- log-off -------------------------------------------------------------------------------------

TEST_F(QVSettingsMasterTest, LogoffByHandEndsTheSessionEverywhere)
{
    struct Case
    {
        const char* options; // options file text
        bool keepsGenerated;
        bool clearsSearchHistory;
    };
    const Case cases[] = {
        {"", false, false},
        {"[OPTIONS]\r\nClearGeneratedPasswordsOnLogoff = 0\r\nLogoffClearSearchHistory = 1\r\n", true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string folder = "logoff" + std::to_string(n++);
        ::mkdir(Path(folder).c_str(), 0700);
        WriteFile(folder + "/options.qvo", c.options);
        UseFolder(folder);
        WriteItem(u"Mail", kA);
        WriteFile(folder + "/smpenc.qvo", "old");
        Refresh();
        g_Settings.AddItemToSearchHistory(u"Web", u"kelvanor");

        g_pSharedData->SetMasterPassword(kA);
        g_pSharedData->SetCurrentPassword(kB);
        g_pSharedData->AddGenPassword(u"generated");
        CStringW err;
        ASSERT_TRUE(CQVSettings::SaveMPToSystemProtectedStorage(kA, err));
        {
            CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
            ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, CQvObjectName(u"Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                               false, CStringW(), true));
            EXPECT_TRUE(ptr->IsOpen());
        }
        const uint32_t logoffs = QvReadLogoffCounter();
        const uint32_t stamp = QvReadDataTimeStamp();

        g_Settings.Logoff(1, 1);

        EXPECT_TRUE(!QvHasCachedPasswords());
        EXPECT_EQ(g_pSharedData->GetGenPassword(0), c.keepsGenerated ? CStringW(u"generated") : CStringW());
        EXPECT_EQ(QvReadLogoffCounter(), logoffs + 1);
        EXPECT_EQ(QvReadDataTimeStamp(), stamp + 1);
        EXPECT_EQ(g_Settings.GetPasscardCache().GetCount(), 0u);
        EXPECT_FALSE(ZotIsFile(ZotConcatFilePath(m_folder, u"smpenc.qvo")));
        CStringW copy;
        EXPECT_FALSE(CQVSettings::LoadMPFromSystemProtectedStorage(copy, err));

        CQvUsageInfoRecordList records;
        CZotKeyValueTreePath path;
        CStringW loadErr;
        ASSERT_TRUE(g_Settings.LoadUsageInfo(false, loadErr));
        CQvSettingsUsageInfo::GetUsageInfoPath_SearchHistory(path, u"Web", CStringW());
        const bool hasHistory = g_Settings.GetUsageInfoStorage().GetRecordsList(path, records, false) &&
                                !records.IsEmpty();
        EXPECT_EQ(hasHistory, !c.clearsSearchHistory);

        // The item no longer opens without the password.
        Refresh();
        CLockingPtr<CQVSettings::CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, CQvObjectName(u"Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), false,
                                           CStringW(), true));
        EXPECT_FALSE(ptr->IsOpen());
        g_pSharedData->ClearGenPasswords();
    }
}

TEST_F(QVSettingsMasterTest, InactivityLogsOffAfterTheForgetTime)
{
    struct Case
    {
        int forgetMinutes;
        int64_t limitSeconds;
    };
    const Case cases[] = {{0, 15}, {1, 60}, {120, 7200}};
    int handlerCalls = 0;
    static int* s_calls = nullptr;
    s_calls = &handlerCalls;
    CQVSettings::SetAutoLogoffHandler([] { ++*s_calls; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forgetMinutes);
        ASSERT_TRUE(g_Settings.SetAndSaveAutoForgetTime(c.forgetMinutes));
        Refresh();
        g_pSharedData->SetMasterPassword(kA);
        handlerCalls = 0;

        g_Settings.ResetInactivityTimer();
        EXPECT_EQ(QvGetLastActivityTime(), static_cast<int32_t>(m_clock.m_now));
        m_clock.m_now += c.limitSeconds - 1;
        g_Settings.CheckInactivityTimer();
        EXPECT_TRUE(QvHasCachedPasswords());
        // Activity starts the count again.
        g_Settings.ResetInactivityTimer();
        m_clock.m_now += c.limitSeconds - 1;
        g_Settings.CheckInactivityTimer();
        EXPECT_TRUE(QvHasCachedPasswords());
        m_clock.m_now += 1;
        g_Settings.CheckInactivityTimer();
        EXPECT_FALSE(QvHasCachedPasswords());
        EXPECT_EQ(QvGetLastActivityTime(), 0);
        EXPECT_EQ(handlerCalls, 1);

        // Logged off: the count does not run.
        m_clock.m_now += 100000;
        g_Settings.CheckInactivityTimer();
        EXPECT_EQ(QvGetLastActivityTime(), 0);
        EXPECT_EQ(handlerCalls, 1);
    }
}

TEST_F(QVSettingsMasterTest, InactivityEdgeCases)
{
    // A clock set back counts as a very long pause.
    g_pSharedData->SetCurrentPassword(kB);
    g_Settings.ResetInactivityTimer();
    m_clock.m_now -= 10;
    g_Settings.CheckInactivityTimer();
    EXPECT_FALSE(QvHasCachedPasswords());

    // Without a handler the log-off still happens and is announced.
    g_pSharedData->SetCurrentPassword(kB);
    g_Settings.ResetInactivityTimer();
    const uint32_t stamp = QvReadDataTimeStamp();
    m_clock.m_now += 100000;
    g_Settings.CheckInactivityTimer();
    EXPECT_FALSE(QvHasCachedPasswords());
    EXPECT_GT(QvReadDataTimeStamp(), stamp);

    // A master password kept in the keychain never expires.
    ASSERT_TRUE(g_Settings.SetAndSaveStoreMPInSystemProtectedStorage(true));
    Refresh();
    g_pSharedData->SetMasterPassword(kA);
    g_Settings.ResetInactivityTimer();
    EXPECT_EQ(QvGetLastActivityTime(), 0);
    m_clock.m_now += 1000000;
    g_Settings.CheckInactivityTimer();
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), kA);
    // ... but a current password does.
    g_pSharedData->SetCurrentPassword(kB);
    g_Settings.ResetInactivityTimer();
    m_clock.m_now += 8000;
    g_Settings.CheckInactivityTimer();
    EXPECT_FALSE(QvHasCachedPasswords());
}

// ---- the online-account item -------------------------------------------------------------------

TEST_F(QVSettingsMasterTest, CheckCodeIsRandomAndHashesTheValue)
{
    KV_REQUIRE_PEER(python, "python3");
    const CStringW value = u"user\u00e9@example.com";
    const CStringW first = QvCalculateValueCheckCode(value);
    const CStringW second = QvCalculateValueCheckCode(value);
    EXPECT_NE(first, second);
    for (const CStringW& code : {first, second}) {
        ASSERT_EQ(code.GetLength(), 73);
        EXPECT_EQ(code[40], u'-');
        const std::string text(QvUnicodeToUtf8(code).GetString());
        for (size_t i = 0; i < 40; ++i)
            EXPECT_TRUE(std::strchr("0123456789ABCDEF", text[i])) << text;
        std::string out;
        ASSERT_EQ(kvtest::RunPython("import hashlib,sys\n"
                                    "code,value=sys.stdin.buffer.read().split(b'\\n')\n"
                                    "print(hashlib.md5(bytes.fromhex(code[:40].decode())+value).hexdigest())\n",
                                    text + "\n" + QvUnicodeToUtf8(value).GetString(), out),
                  0);
        EXPECT_EQ(text.substr(41), out.substr(0, 32));
    }
}

TEST_F(QVSettingsMasterTest, AccountItemLifecycle)
{
    bool found = true;
    CStringW user = u"x";
    EXPECT_FALSE(g_Settings.HaveSyncSettings());
    EXPECT_FALSE(g_Settings.GetUserIdFromQVOPasscard(user, found));
    EXPECT_FALSE(found);
    EXPECT_EQ(user, CStringW());

    // Unprotected: readable without any session password.
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateQVOPasscard(u"alice", CStringW(), u"pw", err)) << testing::PrintToString(err);
    Refresh();
    const CStringW path = ItemPath(u"Kelvanor Online Account");
    ASSERT_TRUE(ZotIsFile(path));
    EXPECT_TRUE(g_Settings.HaveSyncSettings());
    EXPECT_TRUE(g_Settings.GetUserIdFromQVOPasscard(user, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(user, CStringW(u"alice"));
    CPasscard stored;
    ASSERT_TRUE(stored.Load(path, 1, 0, CStringW(), CStringW(), CStringW(), err));
    EXPECT_EQ(stored.m_sMatchURL, QvOmniaLoginUrl());
    EXPECT_EQ(stored.GetHash().GetLength(), 73);
    CStringW password;
    EXPECT_TRUE(stored.Filling(u"password", 0, QvFieldPassword, password));
    EXPECT_EQ(password, CStringW(u"pw"));

    // Protected with a master password the session does not hold.
    ASSERT_TRUE(g_Settings.CreateQVOPasscard(u"bob", kA, u"pw2", err)) << testing::PrintToString(err);
    Refresh();
    EXPECT_TRUE(g_Settings.HaveSyncSettings()); // needs no password
    EXPECT_TRUE(g_Settings.GetUserIdFromQVOPasscard(user, found));
    EXPECT_FALSE(found);
    g_pSharedData->SetMasterPassword(kA);
    Refresh();
    EXPECT_TRUE(g_Settings.GetUserIdFromQVOPasscard(user, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(user, CStringW(u"bob"));

    // User data reported missing.
    g_pSharedData->m_bUserDataMissing = 1;
    EXPECT_FALSE(g_Settings.HaveSyncSettings());
    g_pSharedData->m_bUserDataMissing = 0;

    // Reset: the file stays, the check code goes, and the settings store
    // records it.
    WriteFile("registry.json", "{}");
    ASSERT_TRUE(QvAddRegistryFileForKey(WPath("registry.json"), u"HKEY_CURRENT_USER", err));
    ASSERT_TRUE(QvResetSyncSettings(err)) << testing::PrintToString(err);
    Refresh();
    EXPECT_TRUE(ZotIsFile(path));
    EXPECT_FALSE(g_Settings.HaveSyncSettings());
    EXPECT_TRUE(OpensWith(path, kA)) << "the secret part is kept as it was";
    CSafeRegKey key;
    uint32_t setupType = 0;
    ASSERT_TRUE(QvGetKelvanorKey(key, err)) << testing::PrintToString(err);
    ASSERT_TRUE(key.GetValue(setupType, u"_SyncSetupType", err)) << testing::PrintToString(err);
    EXPECT_EQ(setupType, 1u);
    GetSafeRegData().Clear();
}

TEST_F(QVSettingsMasterTest, AccountItemNameMustStayInTheDataFolder)
{
    const char* names[] = {"../outside", "/tmp/elsewhere", "a/../../b"};
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string folder = "unsafe" + std::to_string(n++);
        ::mkdir(Path(folder).c_str(), 0700);
        WriteFile(folder + "/options.qvo", std::string("[OPTIONS]\r\nRemoteStoragePasscardName = ") + name + "\r\n");
        UseFolder(folder);
        ASSERT_EQ(g_Settings.GetRemoteStoragePasscardName(), QvUtf8ToUnicode(name));
        CStringW err;
        EXPECT_FALSE(g_Settings.CreateQVOPasscard(u"alice", CStringW(), u"pw", err));
        EXPECT_FALSE(err.IsEmpty());
        EXPECT_FALSE(g_Settings.HaveSyncSettings());
    }
    EXPECT_FALSE(ZotIsFile(WPath("outside.qvp")));
}

TEST_F(QVSettingsMasterTest, LogOnChangesAreAnnouncedToAnotherProgram)
{
    WriteItem(u"Mail", kA);
    Refresh();
    platform::RunLoop loop;
    auto bus = std::make_shared<platform::DistributedBus>();
    int errorNumber = 0;
    ASSERT_TRUE(bus->Open(errorNumber)) << errorNumber;
    QVNotification hub(bus, loop);
    QVNotification::SetSharedInstanceForTest(&hub);
    struct Restore
    {
        ~Restore() { QVNotification::SetSharedInstanceForTest(nullptr); }
    } restore;

    // The listener: a program of its own on the same bus.
    platform::SpawnOptions options;
    options.argv = {KV_HUB_PEER};
    options.extraEnvironment = {"KV_HUB_PEER_FOLDER=" + m_root, "KV_HUB_PEER_OUT=" + Path("peer.txt"),
                                "KV_HUB_PEER_ROLE=settings", "KV_HUB_PEER_COUNT=3"};
    platform::ChildProcess peer;
    std::string error;
    ASSERT_TRUE(platform::Spawn(options, peer, error)) << error;
    for (int i = 0; i < 1000 && ReadFile("peer.txt").empty(); ++i)
        ::usleep(10000);
    ASSERT_EQ(ReadFile("peer.txt"), "ready\n");

    g_Settings.AddCachedPassword(kA); // the typed master password is accepted
    ASSERT_EQ(g_pSharedData->GetMasterPassword(), kA);
    ZOT::CZotArray<CStringW> failed;
    EXPECT_TRUE(QvDoSetMasterPassword(nullptr, kB, false, false, false, failed)); // the password changes
    g_Settings.Logoff(1, 0);

    platform::ExitStatus status;
    ASSERT_TRUE(peer.WaitFor(std::chrono::seconds(20), true, status, error)) << error;
    EXPECT_TRUE(status.Succeeded()) << "the listener did not hear three announcements";
    EXPECT_EQ(ReadFile("peer.txt"), "ready\nQVSettingsChanged_LogonStatus\nQVSettingsChanged_LogonStatus\n"
                                    "QVSettingsChanged_LogonStatus\n");
}

TEST_F(QVSettingsMasterTest, TheHubRefreshesTheModelAndShowsBoxesThroughThePrompts)
{
    QvConnectDataModelToHub();
    WriteItem(u"Mail", kA);
    g_Settings.SetKelvanorTimeStamp();
    QvHubServices().ensureUptodate();
    EXPECT_TRUE(g_Settings.EnsureUptodate()) << "already refreshed by the hub";
    EXPECT_FALSE(QvHubServices().toolbarOpensNewWindow());

    QvHubServices().errorBox(1, "Kelvanor", "Firefox extension \"Kelvanor\" is disabled.");
    ASSERT_EQ(m_prompts.m_calls.size(), 1u);
    EXPECT_EQ(m_prompts.m_calls[0].kind, CQvScriptedPrompts::Call::kBox);
    EXPECT_EQ(m_prompts.m_calls[0].level, 1);
    EXPECT_EQ(m_prompts.m_calls[0].box.title, CStringW(u"Kelvanor"));
    EXPECT_EQ(m_prompts.m_calls[0].box.text, CStringW(u"Firefox extension \"Kelvanor\" is disabled."));
    QvHubServices() = {};
}

} // namespace
