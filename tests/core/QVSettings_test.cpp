// The settings object's life cycle and item side on real data folders:
// refresh by the shared counters, storing, reloading a file another program
// changed, deleting, opening protected items with scripted prompts, names
// refused at the boundary, unique names and the password update.

#include "QVSettingsFolder_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "MacSharedMemory.h"
#include "QvLog.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "keychain/Keychain.h"
#include "support/AssertCapture.h"
#include "support/Child.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-fileinfo.h"
#include "FFTemplate.h"
#include "zot-path.h"
#include "zot-ui-element.h"

namespace {

using CQVPasscard = CQVSettings::CQVPasscard;
using CQVIdentity = CQVSettings::CQVIdentity;

class QVSettingsTest : public kvtest::QVSettingsFolderTest
{
protected:
    CStringW ItemPath(const CStringW& name, const char16_t* ext = u".qvp") const
    {
        return ZotConcatFilePath(m_folder, name + ext);
    }
    /** Writes a login file as another program would (not through g_Settings). */
    void WriteLogin(const CStringW& name, const CStringW& secret, const CStringW& itemPassword = CStringW())
    {
        CPasscard pc;
        pc.m_sMatchURL = u"https://example.com/";
        pc.m_sGotoURL = pc.m_sMatchURL;
        pc.AddField(u"user", u"alice", QvFieldText, 0);
        pc.AddField(u"pass", secret, QvFieldPassword, 0);
        if (!itemPassword.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(itemPassword);
        }
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(ItemPath(name), 0, err)) << testing::PrintToString(err);
    }
    static CStringW SecretOf(CQVPasscard& pc)
    {
        CStringW value;
        pc.Filling(u"pass", 0, QvFieldPassword, value);
        return value;
    }
    static CQvObjectName Login(const CStringW& name) { return CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF); }

};

// ---- refresh ------------------------------------------------------------------------------------

TEST_F(QVSettingsTest, EnsureUptodateFollowsTheSharedCounters)
{
    EXPECT_TRUE(g_Settings.EnsureUptodate());
    EXPECT_EQ(g_Settings.GetLastDataTimeStamp(), QvReadDataTimeStamp());

    // A caller's own stamp: equal gives true, older gives false and is updated
    // without re-reading anything.
    uint32_t stamp = QvReadDataTimeStamp();
    EXPECT_TRUE(g_Settings.EnsureUptodate(&stamp));
    uint32_t old = stamp - 1;
    EXPECT_FALSE(g_Settings.EnsureUptodate(&old));
    EXPECT_EQ(old, QvReadDataTimeStamp());

    // The announcing program re-reads its own change on its next check.
    g_Settings.SetKelvanorTimeStamp();
    EXPECT_FALSE(g_Settings.EnsureUptodate());
    EXPECT_TRUE(g_Settings.EnsureUptodate());
}

TEST_F(QVSettingsTest, InitInstanceRunsOnce)
{
    CStringW err;
    g_Settings.SetKelvanorTimeStamp();
    EXPECT_TRUE(QvInitInstance(false, err, u"test")) << testing::PrintToString(err);
    EXPECT_TRUE(g_bQvInitDone);
    EXPECT_TRUE(g_bQvPostInitCheckDone);
    // The toolkit's texts given by id now come from the string table.
    EXPECT_EQ(CZotUIElementBase::GetTextIDTranslator(), &QvGetTextByIDS);
    // It brought the object up to date and reads nothing the second time.
    EXPECT_TRUE(g_Settings.EnsureUptodate());
    EXPECT_TRUE(QvInitInstance(false, err, u"again"));
    EXPECT_TRUE(err.IsEmpty());
}

TEST_F(QVSettingsTest, LogoffCounterAloneDropsCachedItemsAndRescans)
{
    WriteLogin(u"Mail", u"s1");
    Refresh();
    CStringW err;
    {
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true)) << testing::PrintToString(err);
    }
    EXPECT_EQ(g_Settings.GetPasscardCache().GetCount(), 1u);
    WriteLogin(u"Other", u"s2"); // no data stamp raised: only the log-off moves
    QvBumpLogoffCounter();
    EXPECT_FALSE(g_Settings.EnsureUptodate());
    EXPECT_EQ(g_Settings.GetPasscardCache().GetCount(), 0u);
    EXPECT_EQ(g_Settings.GetCount(QVTYPE_PASSCARD), 2u);
}

TEST_F(QVSettingsTest, UserDataMissingHidesEveryItem)
{
    WriteLogin(u"Mail", u"s1");
    g_pSharedData->m_bUserDataMissing = 1;
    Refresh();
    EXPECT_EQ(g_Settings.GetCount(QVTYPE_PASSCARD), 0u);
    g_pSharedData->m_bUserDataMissing = 0;
    Refresh();
    EXPECT_EQ(g_Settings.GetCount(QVTYPE_PASSCARD), 1u);
}

TEST_F(QVSettingsTest, CountsFoldersAndRefusesUnknownTypes)
{
    ::mkdir(Path("data/work").c_str(), 0700);
    ::mkdir(Path("data/home").c_str(), 0700);
    WriteLogin(u"work/Mail", u"s1");
    Refresh();
    EXPECT_EQ(g_Settings.GetCount(QVTYPE_FOLDER), 2u);
    EXPECT_EQ(g_Settings.GetCount(QVTYPE_PASSCARD), 1u);
    kvtest::AssertCapture asserts;
    EXPECT_EQ(g_Settings.GetCount(7), 0u);
    EXPECT_EQ(asserts.Count(), 1);
}

TEST_F(QVSettingsTest, SetRootUserDataDirNeedsAnExistingFolder)
{
    CStringW err = u"untouched";
    EXPECT_FALSE(g_Settings.SetRootUserDataDir(WPath("missing"), err));
    EXPECT_EQ(err, CStringW(u"untouched"));
    EXPECT_EQ(g_Settings.GetRootUserDataDir(), m_folder);
    CStringW cache;
    ASSERT_TRUE(g_Settings.GetCacheFilePath(cache));
    EXPECT_EQ(cache, m_folder + u"/cache.qvo");
}

// ---- tables -------------------------------------------------------------------------------------

TEST(QVSettingsTables, FileExtensionsAndTypeNames)
{
    struct Case
    {
        int32_t type;
        int32_t mode;
        const char16_t* ext;
        uint32_t singular; // with mode
        bool asserts;
    };
    const Case cases[] = {
        {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, u".qvt", 3, false},
        {QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT, u".qvc", 5, false},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, u".qvp", 17, false},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK, u".qvb", 19, false},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY, u".qvq", 21, false},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_BLOCKED, u".qvx", 17, false},
        {QVTYPE_PASSCARD, QV_OBJ_MODE_BLOCKED_OLD, u".qvp", 17, false},
        {QVTYPE_PASSCARD, 0x300, u".qvp", 17, true},
        {QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF, u".qvn", 9, false},
        {QVTYPE_FOLDER, QV_OBJ_MODE_DEF, u"", 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        kvtest::AssertCapture asserts;
        const CQvObjectName name(u"a/b", c.type, c.mode);
        EXPECT_EQ(CQVSettings::GetFileExt(name), CStringW(c.ext));
        EXPECT_EQ(asserts.Count(), c.asserts ? 1 : 0);
        EXPECT_EQ(CQVSettings::GetQvTypeObjectIds(c.type, false, c.mode), c.singular);
        EXPECT_EQ(CQVSettings::GetQvTypeObjectIds(c.type, true, c.mode), c.singular + 1);
    }
    // A folder's name with its (empty) extension is its name.
    EXPECT_EQ(CQVSettings::GetNameWExt(CQvObjectName(u"work", QVTYPE_FOLDER, QV_OBJ_MODE_DEF)), CStringW(u"work"));
    // Without a mode, contacts count as identities.
    EXPECT_EQ(CQVSettings::GetQvTypeObjectIds(QVTYPE_IDENTITY, false), 3u);
    kvtest::AssertCapture asserts;
    EXPECT_EQ(CQVSettings::GetQvTypeObjectIds(9, false, 0), 0xFFFFFFFFu);
    EXPECT_EQ(asserts.Count(), 1);
}

TEST(QVSettingsTables, DefaultInstanceName)
{
    EXPECT_EQ(QvFormatDefaultInstanceName(u"Main"), CStringW(u"[Main]"));
    EXPECT_EQ(QvFormatDefaultInstanceName(u"main"), CStringW(u"main"));
    EXPECT_EQ(QvFormatDefaultInstanceName(u"Home"), CStringW(u"Home"));
}

// ---- storing and reloading --------------------------------------------------------------------------

TEST_F(QVSettingsTest, StoreCreatesFileAndServesItFromTheCache)
{
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewPasscard(Login(u"Mail"), m_folder, u"https://mail.example/", u"alice", u"pw-1",
                                             u"a note", false, false, CStringW(), err))
        << testing::PrintToString(err);
    EXPECT_TRUE(ZotIsFile(ItemPath(u"Mail")));
    Refresh();
    ASSERT_EQ(g_Settings.GetCount(QVTYPE_PASSCARD), 1u);
    CLockingPtr<CQVPasscard> ptr("test");
    ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true)) << testing::PrintToString(err);
    CStringW user, password, note;
    EXPECT_TRUE(ptr->Filling(u"User ID$", 0, QvFieldText, user));
    EXPECT_TRUE(ptr->Filling(u"Password$", 0, QvFieldPassword, password));
    EXPECT_TRUE(ptr->GetNoteText(note));
    EXPECT_EQ(user, CStringW(u"alice"));
    EXPECT_EQ(password, CStringW(u"pw-1"));
    EXPECT_EQ(note, CStringW(u"a note"));
    EXPECT_EQ(ptr->m_sMatchURL, CStringW(u"https://mail.example/"));
    EXPECT_TRUE(ptr.IsLocked());
    EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL_LOCAL_DATA);
}

TEST_F(QVSettingsTest, StoringALoginNotInMemoryDropsTheCachedCopy)
{
    WriteLogin(u"Mail", u"old");
    Refresh();
    CStringW err;
    {
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true)) << testing::PrintToString(err);
    }
    ASSERT_NE(g_Settings.GetPasscardCache().Lookup(Login(u"Mail")), nullptr);
    // A fresh item of the same name, never loaded from its file.
    CQVPasscard fresh;
    fresh.SetName(Login(u"Mail"), m_folder);
    fresh.m_sMatchURL = u"https://example.com/";
    fresh.AddField(u"pass", u"new", QvFieldPassword, 0);
    ASSERT_TRUE(fresh.StorePasscard(false, err)) << testing::PrintToString(err);
    EXPECT_EQ(g_Settings.GetPasscardCache().Lookup(Login(u"Mail")), nullptr);
    CLockingPtr<CQVPasscard> ptr("test");
    ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true)) << testing::PrintToString(err);
    EXPECT_EQ(SecretOf(*ptr), CStringW(u"new"));
}

TEST_F(QVSettingsTest, ReloadsWhenAnotherProgramChangedTheFile)
{
    struct Case
    {
        const char* what;
        const char16_t* newSecret; // null: the file stays as it is
        bool sameSize;
        bool raiseStamp;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"size changed, stamp raised", u"a-longer-secret", false, true, u"a-longer-secret"},
        {"same size, time changed, stamp raised", u"s2", true, true, u"s2"},
        {"stamp raised, file unchanged", nullptr, false, true, u"s1"},
        {"file changed, no stamp: the check touches no file", u"a-longer-secret", false, false, u"s1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteLogin(u"Mail", u"s1");
        Refresh();
        CStringW err;
        CQVPasscard* first = nullptr;
        {
            CLockingPtr<CQVPasscard> ptr("test");
            ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true)) << testing::PrintToString(err);
            ASSERT_EQ(SecretOf(*ptr), CStringW(u"s1"));
            first = ptr.Get();
            first->m_nPriority = 77; // marks the held copy
        }
        if (c.newSecret) {
            CQvObjectAttributes before;
            before.GetFileAttrs(ItemPath(u"Mail"));
            WriteLogin(u"Mail", c.newSecret);
            if (c.sameSize) {
                // Same length, so only the times tell the change.
                struct timespec times[2] = {{before.m_nLastWriteTime + 5, 0}, {before.m_nLastWriteTime + 5, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, Path("data/Mail.qvp").c_str(), times, 0), 0);
                CQvObjectAttributes after;
                after.GetFileAttrs(ItemPath(u"Mail"));
                ASSERT_EQ(after.m_nLength, before.m_nLength);
            }
        }
        if (c.raiseStamp)
            QvBumpDataTimeStamp();
        g_Settings.EnsureUptodate();
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true)) << testing::PrintToString(err);
        EXPECT_EQ(SecretOf(*ptr), CStringW(c.expected));
        EXPECT_EQ(ptr->m_nPriority == 77, CStringW(c.expected) == u"s1");
    }
}

TEST_F(QVSettingsTest, ListedLoginIsServedFromTheSummaryWithoutItsFile)
{
    WriteLogin(u"Mail", u"s1");
    Refresh();
    CStringW err;
    {
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), false)) << testing::PrintToString(err);
    }
    // Drop the held copy but keep the summary: the login comes back without
    // the file, which is now unreadable.
    g_Settings.GetPasscardCache().RemoveAll();
    ASSERT_EQ(::chmod(Path("data/Mail.qvp").c_str(), 0), 0);
    // Root reads any file, so the lookup runs as an unprivileged user that
    // may reach the folder but not the file.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path("data").c_str(), 0755), 0);
    const std::string result = kvtest::RunUnprivileged([&] {
        if (::access(Path("data/Mail.qvp").c_str(), R_OK) == 0)
            return std::string("the file is readable");
        CLockingPtr<CQVPasscard> ptr("test");
        CStringW lookupErr;
        if (!g_Settings.GetPasscard(ptr, lookupErr, Login(u"Mail"), true, CStringW(), false) || ptr.IsNull())
            return "lookup failed: " + kvtest::Printable(lookupErr);
        return kvtest::Printable(ptr->m_sMatchURL);
    });
    EXPECT_EQ(result, "https://example.com/");
    ::chmod(Path("data/Mail.qvp").c_str(), 0600);
}

TEST_F(QVSettingsTest, GetPasscardErrors)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* error; // the start of the error text
    };
    const Case cases[] = {
        {u"", u"Passcard name is empty"},
        {u"Nobody", u"passcard does not exist"},
        {u"../data/Mail", u"Item name is not a plain path"},
        {u"work/../../Mail", u"Item name is not a plain path"},
        {u"Ma\nil", u"Item name holds a control character"},
    };
    WriteLogin(u"Mail", u"s1");
    Refresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.name)));
        CLockingPtr<CQVPasscard> ptr("test");
        CStringW err;
        EXPECT_FALSE(g_Settings.GetPasscard(ptr, err, Login(c.name), true, CStringW(), true));
        EXPECT_EQ(err.Left(static_cast<int>(std::char_traits<char16_t>::length(c.error))), CStringW(c.error)) << testing::PrintToString(err);
    }
}

TEST_F(QVSettingsTest, AbsoluteNamesInsideAndOutsideTheDataFolder)
{
    WriteLogin(u"Mail", u"inside");
    Refresh();
    CStringW err;
    {
        // Inside: the relative item, cached.
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(m_folder + u"/Mail"), true, CStringW(), true)) << testing::PrintToString(err);
        EXPECT_EQ(SecretOf(*ptr), CStringW(u"inside"));
        EXPECT_EQ(ptr.Get(), g_Settings.GetPasscardCache().Lookup(Login(u"Mail")));
    }
    // Outside: read into the spare item every time, never cached.
    CPasscard outside;
    outside.m_sMatchURL = u"https://example.com/";
    outside.AddField(u"pass", u"outside", QvFieldPassword, 0);
    ASSERT_TRUE(outside.StorePasscard(WPath("Elsewhere.qvp"), 0, err)) << testing::PrintToString(err);
    CLockingPtr<CQVPasscard> ptr("test");
    ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(WPath("Elsewhere")), true, CStringW(), true)) << testing::PrintToString(err);
    EXPECT_EQ(SecretOf(*ptr), CStringW(u"outside"));
    EXPECT_EQ(g_Settings.GetPasscardCache().GetCount(), 1u);
}

// ---- deleting ---------------------------------------------------------------------------------------

TEST_F(QVSettingsTest, DeleteRemovesFileCachesAndListEntry)
{
    WriteLogin(u"Mail", u"s1");
    WriteLogin(u"Bank", u"s2");
    Refresh();
    CStringW err;
    {
        CLockingPtr<CQVPasscard> ptr("test");
        ASSERT_TRUE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true)) << testing::PrintToString(err);
    }
    ASSERT_TRUE(g_Settings.DeletePasscard(Login(u"Mail"), err)) << testing::PrintToString(err);
    EXPECT_FALSE(ZotIsFile(ItemPath(u"Mail")));
    EXPECT_EQ(g_Settings.GetPasscardCache().Lookup(Login(u"Mail")), nullptr);
    EXPECT_EQ(g_Settings.GetCount(QVTYPE_PASSCARD), 1u);
    CQvObjectAttributes attrs;
    ZOT::CZotArray<uint8_t> data;
    EXPECT_FALSE(g_Settings.GetObjectDataCache().LookupObjectData(Login(u"Mail"), attrs, data));
    CLockingPtr<CQVPasscard> ptr("test");
    EXPECT_FALSE(g_Settings.GetPasscard(ptr, err, Login(u"Mail"), true, CStringW(), true));
    EXPECT_EQ(err, CStringW(u"passcard does not exist"));
    // A file that is already gone counts as deleted.
    EXPECT_TRUE(g_Settings.DeletePasscard(Login(u"Never"), err)) << testing::PrintToString(err);
}

TEST_F(QVSettingsTest, NamesFromOutsideStayInTheDataFolder)
{
    // A victim file beside the data folder that a crafted name would reach.
    WriteFile("victim.qvp", "keep me");
    ::mkdir(Path("data/work").c_str(), 0700);
    const CStringW cases[] = {
        u"../victim",
        u"work/../../victim",
        WPath("victim"),
        u"/etc/passwd",
        u"work//Mail",
        u"Ma\x01il",
        CStringW(u"Ma\0il", 5),
        u"",
    };
    for (const CStringW& name : cases) {
        SCOPED_TRACE(testing::PrintToString(name));
        CStringW err;
        EXPECT_FALSE(g_Settings.DeletePasscard(Login(name), err));
        EXPECT_FALSE(err.IsEmpty());
        err.Empty();
        EXPECT_FALSE(g_Settings.CreateNewPasscard(Login(name), m_folder, u"https://x/", u"u", u"p", CStringW(), false,
                                                  false, CStringW(), err));
        EXPECT_FALSE(err.IsEmpty());
        err.Empty();
        EXPECT_FALSE(g_Settings.CreateNewSafenote(Login(name), m_folder, u"text", CStringW(), err));
        EXPECT_FALSE(err.IsEmpty());
    }
    EXPECT_EQ(ReadFile("victim.qvp"), "keep me");
    // An absolute name inside the data folder is its relative name.
    CStringW err;
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(m_folder + u"/work/Note", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF),
                                             m_folder, u"text", CStringW(), err))
        << testing::PrintToString(err);
    EXPECT_TRUE(ZotIsFile(ZotConcatFilePath(m_folder, u"work/Note.qvn")));
}

// ---- opening protected items ----------------------------------------------------------------------

TEST_F(QVSettingsTest, UpdatePasscardAsksUntilTheItemOpens)
{
    WriteLogin(u"Bank", u"secret", u"item-pw");
    Refresh();
    CStringW err;
    {
        CQvLockingPtrWithSync<CQVPasscard> ptr("test");
        EXPECT_EQ(g_Settings.UpdatePasscard(ptr, err, nullptr, 0, false, false, Login(u"Bank"), CStringW(), false),
                  QV_E_ABORT);
        EXPECT_TRUE(m_prompts.m_calls.empty());
    }
    m_prompts.QueuePassword(0, u"wrong");
    m_prompts.QueuePassword(0, u"item-pw");
    {
        CQvLockingPtrWithSync<CQVPasscard> ptr("test");
        EXPECT_EQ(g_Settings.UpdatePasscard(ptr, err, nullptr, 0, true, false, Login(u"Bank"), CStringW(), false),
                  S_OK)
            << testing::PrintToString(err);
        EXPECT_EQ(m_prompts.m_calls.size(), 2u);
        EXPECT_TRUE(ptr->IsOpen());
        EXPECT_EQ(SecretOf(*ptr), CStringW(u"secret"));
        // No lock was held while the prompts were up.
    }
    // The typed password is now kept for the whole system.
    EXPECT_TRUE(QvHasCachedPasswords());
}

// The prompt names a protected item by the type it was loaded as: a
// safenote is not announced as a login.
TEST_F(QVSettingsTest, UpdatePasscardAsksForAnItemByItsOwnType)
{
    WriteLogin(u"Bank", u"secret", u"item-pw");
    CStringW err;
    const CQvObjectName note(u"Note", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF);
    ASSERT_TRUE(g_Settings.CreateNewSafenote(CQvObjectName(m_folder + u"/Note", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF),
                                             m_folder, u"text", u"note-pw", err))
        << testing::PrintToString(err);
    Refresh();
    struct Case
    {
        CQvObjectName name;
        int32_t type;
    };
    const Case cases[] = {{Login(u"Bank"), QVTYPE_PASSCARD}, {note, QVTYPE_SAFENOTE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name.m_sName));
        m_prompts.m_calls.clear();
        CQvLockingPtrWithSync<CQVPasscard> ptr("test");
        g_Settings.UpdatePasscard(ptr, err, nullptr, 0, true, false, c.name, CStringW(), false);
        ASSERT_EQ(m_prompts.m_calls.size(), 1u);
        EXPECT_EQ(m_prompts.m_calls[0].text, c.name.m_sName);
        EXPECT_EQ(m_prompts.m_calls[0].itemType, c.type);
    }
}

TEST_F(QVSettingsTest, UpdatePasscardCancelAnswers)
{
    WriteLogin(u"Bank", u"secret", u"item-pw");
    Refresh();
    struct Case
    {
        bool shortForm;
        int answer;
        HRESULT expected;
    };
    const Case cases[] = {{false, 2, 2}, {true, 2, 1}, {false, 3, 3}, {true, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "short " << c.shortForm << " answer " << c.answer);
        m_prompts.QueuePassword(c.answer, CStringW());
        CQvLockingPtrWithSync<CQVPasscard> ptr("test");
        CStringW err;
        const HRESULT hr =
            c.shortForm ? g_Settings.UpdatePasscard(ptr, err, nullptr, 0, true, Login(u"Bank"), CStringW())
                        : g_Settings.UpdatePasscard(ptr, err, nullptr, 0, true, false, Login(u"Bank"), CStringW(), false);
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(err, CStringW(u"User did not enter password for this Login"));
        EXPECT_FALSE(ptr.IsLocked());
    }
    CQvLockingPtrWithSync<CQVPasscard> ptr("test");
    CStringW err;
    EXPECT_EQ(g_Settings.UpdatePasscard(ptr, err, nullptr, 0, true, false, Login(u""), CStringW(), false), QV_E_FAIL);
    EXPECT_EQ(err, CStringW(u"Passcard name is empty"));
}

TEST_F(QVSettingsTest, QvUpdateObjectLeavesUnprotectedItemsUnlessAsked)
{
    WriteLogin(u"Plain", u"secret");
    Refresh();
    CQvObjectAttributes before;
    before.GetFileAttrs(ItemPath(u"Plain"));
    CStringW err;
    EXPECT_TRUE(QvUpdateObject<CQVPasscard>(nullptr, Login(u"Plain"), u"new-master", true, false, false, err)) << testing::PrintToString(err);
    CPasscard check;
    ASSERT_TRUE(check.Load(ItemPath(u"Plain"), 1, 0, CStringW(), CStringW(), CStringW(), err)) << testing::PrintToString(err);
    EXPECT_FALSE(check.m_bEncrypted);

    EXPECT_TRUE(QvUpdateObject<CQVPasscard>(nullptr, Login(u"Plain"), u"new-master", true, false, true, err)) << testing::PrintToString(err);
    CPasscard protectedNow;
    ASSERT_TRUE(protectedNow.Load(ItemPath(u"Plain"), 1, 0, u"new-master", CStringW(), CStringW(), err)) << testing::PrintToString(err);
    EXPECT_TRUE(protectedNow.m_bEncrypted);
    EXPECT_TRUE(protectedNow.m_bDecryptedOK);
}

TEST_F(QVSettingsTest, UpdateIdentityRetriesWithGrowingDelays)
{
    CStringW err;
    ASSERT_TRUE(QvLoadStaticOptions(err)) << testing::PrintToString(err);
    ASSERT_TRUE(CIdentity::InitIntellect(err)) << testing::PrintToString(err);
    const CQvObjectName name(u"Me", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    {
        CQVIdentity id;
        id.SetName(name, m_folder);
        id.SetCountry(u"United States");
        ASSERT_TRUE(id.LoadIntellectFromResources(true, err)) << testing::PrintToString(err);
        id.SetEncrypted(true);
        id.SetPassword(u"id-pw");
        ASSERT_TRUE(id.StoreIdentity(false, err)) << testing::PrintToString(err);
    }
    EXPECT_TRUE(ZotIsFile(ItemPath(u"Me", u".qvt")));
    Refresh();
    {
        CQvLockingPtrWithSync<CQVIdentity> ptr("test");
        EXPECT_EQ(g_Settings.UpdateIdentity(ptr, err, nullptr, false, 0, name, true, false, CStringW(), false),
                  QV_E_ABORT);
        EXPECT_EQ(err, CStringW(u"User did not enter password for this Identity"));
    }
    // Four wrong passwords, each followed by the retry box, then the right one:
    // the attempts after the third wait 5 s plus a random share first.
    for (const char16_t* typed : {u"w1", u"w2", u"w3", u"w4", u"id-pw"})
        m_prompts.QueuePassword(1, typed);
    for (int i = 0; i < 4; ++i)
        m_prompts.QueueBox(QV_IDRETRY);
    m_clock.m_random = 1000;
    {
        CQvLockingPtrWithSync<CQVIdentity> ptr("test");
        EXPECT_EQ(g_Settings.UpdateIdentity(ptr, err, nullptr, true, 0, name, true, false, CStringW(), false), S_OK)
            << testing::PrintToString(err);
        EXPECT_TRUE(ptr->IsOpen());
        EXPECT_EQ(ptr.Get(), g_Settings.GetIdentityCache().Lookup(name));
    }
    size_t prompts = 0, boxes = 0;
    for (const auto& call : m_prompts.m_calls) {
        prompts += call.kind == CQvScriptedPrompts::Call::kMasterPassword;
        if (call.kind == CQvScriptedPrompts::Call::kBox) {
            ++boxes;
            EXPECT_EQ(call.text, CStringW(u"This password cannot open Identity 'Me'"));
        }
    }
    EXPECT_EQ(prompts, 5u);
    EXPECT_EQ(boxes, 4u);
    EXPECT_EQ(m_clock.m_slept, 2u * 6000u);

    // Cancel in the wrong-password box ends with 1.
    g_pSharedData->SetMasterPassword(CStringW());
    g_pSharedData->SetCurrentPassword(CStringW());
    QvBumpLogoffCounter();
    g_Settings.EnsureUptodate();
    m_prompts.m_calls.clear();
    m_prompts.QueuePassword(1, u"wrong");
    m_prompts.QueueBox(QV_IDCANCEL);
    CQvLockingPtrWithSync<CQVIdentity> ptr("test");
    EXPECT_EQ(g_Settings.UpdateIdentity(ptr, err, nullptr, true, 0, name, true, false, CStringW(), false), 1);
}

TEST_F(QVSettingsTest, StoreIntoAMissingFolderReportsTheItemKind)
{
    CStringW err;
    EXPECT_FALSE(g_Settings.CreateNewPasscard(Login(u"nofolder/Mail"), m_folder, u"https://x/", u"u", u"p", CStringW(),
                                              false, false, CStringW(), err));
    EXPECT_EQ(err.Left(17), CStringW(u"Cannot store Pass")) << testing::PrintToString(err);
    EXPECT_NE(err.Find(m_folder + u"/nofolder/Mail.qvp"), -1) << testing::PrintToString(err);
    EXPECT_FALSE(g_Settings.CreateNewSafenote(CQvObjectName(u"nofolder/Note", QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF),
                                              m_folder, u"text", CStringW(), err));
    EXPECT_EQ(err.Left(22), CStringW(u"Cannot store Safenote ")) << testing::PrintToString(err);
}

// ---- the current item ----------------------------------------------------------------------------------

TEST_F(QVSettingsTest, CurrentNameIsReadOnceWithClear)
{
    g_Settings.SetCurrentName(CQvObjectName(u"work/Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK));
    struct Case
    {
        int32_t type;
        bool clear;
        const char16_t* name;
        int32_t resultType;
        int32_t mode;
    };
    const Case cases[] = {
        {0, false, u"", 0, QV_OBJ_MODE_DEF},
        {4, false, u"", 0, QV_OBJ_MODE_DEF},
        {QVTYPE_IDENTITY, false, u"", 0, QV_OBJ_MODE_DEF},
        {QVTYPE_PASSCARD, false, u"work/Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK},
        {QVTYPE_PASSCARD, true, u"work/Mail", QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK},
        {QVTYPE_PASSCARD, false, u"", 0, QV_OBJ_MODE_DEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " clear " << c.clear);
        const CQvObjectName got = g_Settings.GetCurrentName(c.type, c.clear);
        EXPECT_EQ(got.m_sName, CStringW(c.name));
        EXPECT_EQ(got.m_Type, c.resultType);
        EXPECT_EQ(got.m_Mode, c.mode);
    }
    CStringW longName;
    for (int i = 0; i < 5000; ++i)
        longName += u'x';
    g_Settings.SetCurrentName(CQvObjectName(longName, QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF));
    EXPECT_EQ(g_Settings.GetCurrentName(QVTYPE_SAFENOTE, true).m_sName.GetLength(), 4095);
}

// ---- the identity cache bound ------------------------------------------------------------------------

TEST(QVSettingsIdentityCache, RemoveLeastUsedEvictsOneEntry)
{
    struct Case
    {
        const char* what;
        uint32_t uses[4];
        int evicted; // index
    };
    const Case cases[] = {
        {"oldest goes", {500, 100, 300, 400}, 1},
        {"a use in the future goes first", {500, 100, 9000, 400}, 2},
        {"equal uses: one of them goes", {100, 100, 300, 400}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQVSettings::CQVIdentities cache;
        for (int i = 0; i < 4; ++i) {
            CStringW name;
            name.Format(u"Id %d", i);
            auto* id = new CQVIdentity();
            id->m_dwLastUse = c.uses[i];
            cache.Insert(CQvObjectName(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), id);
        }
        cache.RemoveLeastUsed(4, 1000); // not over the bound: nothing goes
        EXPECT_EQ(cache.GetCount(), 4u);
        cache.RemoveLeastUsed(3, 1000);
        EXPECT_EQ(cache.GetCount(), 3u);
        if (c.evicted >= 0) {
            CStringW name;
            name.Format(u"Id %d", c.evicted);
            EXPECT_EQ(cache.Lookup(CQvObjectName(name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)), nullptr);
        } else {
            EXPECT_NE(cache.Lookup(CQvObjectName(u"Id 2", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)), nullptr);
            EXPECT_NE(cache.Lookup(CQvObjectName(u"Id 3", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF)), nullptr);
        }
    }
}

} // namespace

namespace {

class DataFolderPlaceTest : public kvtest::ScratchDirTest
{
};

TEST_F(DataFolderPlaceTest, DataFolderIsLowerCaseAndAnOldOneMovesThere)
{
    kvtest::ScopedEnv data("XDG_DATA_HOME", m_root.c_str());
    ASSERT_EQ(::mkdir(Path("Kelvanor").c_str(), 0700), 0);
    WriteFile("Kelvanor/Mail.qvp", "item");
    EXPECT_EQ(QvGetRootUserDataDirectory(), WPath("kelvanor"));
    EXPECT_EQ(ReadFile("kelvanor/Mail.qvp"), "item");
    struct stat st;
    EXPECT_NE(::lstat(Path("Kelvanor").c_str(), &st), 0);
    // Without an old folder the place is just named.
    EXPECT_EQ(QvGetRootUserDataDirectory(), WPath("kelvanor"));
}

} // namespace
