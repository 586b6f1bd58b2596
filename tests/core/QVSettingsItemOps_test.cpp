// The editor's item operations on a scratch data folder (case-sensitive, as
// every Linux file system the data folder lives on): creating identities,
// identity and contact, renames with their usage records, clones, deletion,
// and the password that protects a new item.

#include "QVSettingsMatch_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "MacSettingsStore.h"
#include "support/AssertCapture.h"
#include "zot-fileinfo.h"
#include "zot-string-num.h"

namespace {

using kvtest::Printable;

// Two different passwords, so that a folder can hold items which no single one of them opens.
const CStringW kA = u"Alpha-pass-1";
const CStringW kB = u"Bravo-pass-2";

/** The new-master-password dialog as the programs' prompt service runs it:
 *  a confirmed password becomes the session's master password. */
class NewMasterPrompts : public CQvScriptedPrompts
{
public:
    // The scripted base answers first and fills typed. Only result 0 together with forSaving is
    // copied into the shared session, so a cancelled dialog, or one that is not for saving, leaves
    // the session's password as it was.
    int GetPasswordModal(const CQvObjectName& item, CStringW& typed, void* window, bool forSaving) override
    {
        const int result = CQvScriptedPrompts::GetPasswordModal(item, typed, window, forSaving);
        if (result == 0 && forSaving && m_setsSession)
            g_pSharedData->SetMasterPassword(typed);
        return result;
    }
    // Cleared by a test to act out a dialog that is confirmed while the session still ends up
    // without a master password.
    bool m_setsSession = true;
};

// Lays a second prompt scope over the one of the base fixtures, so that queued answers and
// recorded calls are those of m_dialogs. Most tests write items, call Refresh() so that g_Settings
// takes note of the change, run one operation, and then check both its result and the files on
// disk. g_Settings and the shared session outlive each test, which is why TearDown() has to reset
// them.
class QVSettingsItemOpsTest : public kvtest::QVSettingsMatchTest
{
protected:
    // The base goes first because it creates the data folder and its own prompt scope. The scope
    // opened afterwards shares the base's clock, so the waits can still be read from m_clock.
    void SetUp() override
    {
        QVSettingsMatchTest::SetUp();
        m_ownScope = std::make_unique<CQvPromptScope>(&m_dialogs, &m_clock);
    }
    void TearDown() override
    {
        // Scopes are released in the reverse order of their opening: this one before the base
        // TearDown() releases its own.
        m_ownScope.reset();
        // SetPolicies() points the policy reader at a file in the scratch folder. The standard
        // path is put back after every test, even one that set no policy, so that no policy
        // carries over into the next test.
        GetSafeRegData().SetPolicyFile(kSafeRegPolicyFile);
        g_Settings.Logoff(1, 1);
        QVSettingsMatchTest::TearDown();
    }

    // Reads a whole file as raw bytes. A file that cannot be opened gives "<missing>", so a
    // deleted file compares unequal to its earlier contents. An empty file sets the fail bit on
    // out, not on in, and so still gives an empty string.
    static std::string Bytes(const CStringW& path)
    {
        std::ifstream in(Printable(path), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return in ? out.str() : std::string("<missing>");
    }
    static bool Exists(const CStringW& path) { return ZotDoesItemExist(path); }
    // The inode tells a move from a copy: a rename in place keeps it, while a copied file gets one
    // of its own. A path that cannot be examined gives 0.
    static ino_t Inode(const CStringW& path)
    {
        struct stat st {};
        return ::lstat(Printable(path).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // The name may carry a folder, as in "Work/Bob   Smith". The extension alone separates an
    // identity from a contact of the same name, so both can exist side by side.
    CStringW IdentityPath(const CStringW& name, bool contact = false) const
    {
        return ZotConcatFilePath(m_folder, name + (contact ? u".qvc" : u".qvt"));
    }

    /** Writes a login, protected with password unless it is empty. */
    CQvObjectName WriteLogin(const CStringW& name, const CStringW& password = CStringW())
    {
        // The name becomes part of the address, so logins of different names also differ in
        // content.
        CPasscard pc = Login(u"https://example.com/" + name);
        if (!password.IsEmpty()) {
            pc.SetEncrypted(1);
            pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Single);
            pc.SetPassword(password);
        }
        return Write(name, pc);
    }
    /** Creates an identity through the data model, unprotected. */
    CQvObjectName MakeIdentity(const CStringW& name, int32_t mode = QV_OBJ_MODE_DEF)
    {
        // The name must be new, because the call below is told to fail on an existing item. EXPECT
        // is used since the ASSERT macros need a function that returns void. A failure is
        // therefore reported, but the test goes on with the name.
        const CQvObjectName nm(name, QVTYPE_IDENTITY, mode);
        CStringW err;
        EXPECT_TRUE(g_Settings.CreateNewIdentity(nm, CStringW(), CStringW(), CStringW(), false, true, nullptr, err))
            << Printable(err);
        Refresh();
        return nm;
    }
    /** A standard field's value as the parser reads the file. */
    static CStringW FieldOf(const CStringW& path, const CStringW& field, const CStringW& password = CStringW())
    {
        // A failed load or an unknown field comes back as marked text instead of failing here.
        // EXPECT_EQ then prints the cause, and EXPECT_NE can be used with a wrong password, as the
        // 48-character case does.
        CIdentity identity;
        CStringW err;
        if (!identity.InitIdentityStruct(err) ||
            !identity.Load(path, true, password, CStringW(), CStringW(), err))
            return u"<unreadable: " + err + u">";
        CIdentityField* f = nullptr;
        if (!identity.m_FieldSet.LookupStandard(field, f))
            return u"<no field>";
        return f->GetValue(identity.m_FieldSet, CStringW());
    }
    // Returns -1 when there is no record, which keeps that apart from a stored count of 0. The
    // rename test relies on it to show that the old name's record is gone.
    static int64_t UseCount(const CQvObjectName& name)
    {
        CStringW err;
        g_Settings.LoadUsageInfo(false, err);
        CZotKeyValueTreePath path;
        CQvSettingsUsageInfo::GetUsageInfoPath(path, eUsageInfoUseCounter, name);
        CQvUsageInfoRecord record;
        if (!g_Settings.GetUsageInfoStorage().GetRecord(path, record))
            return -1;
        return record.m_value.m_variant.m_nInt;
    }
    // Takes the inside of the Policies object, for example "ProtectNewObject": 1 with its quotes,
    // and wraps it in the enclosing keys. The ASSERT ends only this helper and not the calling
    // test, so a test that depends on the policy has to check for itself that it took hold.
    void SetPolicies(const std::string& members)
    {
        WriteFile("policies.json", "{\"HKEY_LOCAL_MACHINE\": {\"Software\": {\"Tandrel Systems\": {\"Kelvanor\": "
                                   "{\"Policies\": {" + members + "}}}}}}");
        // The mode is set explicitly so that the umask does not decide it. The file belongs to the
        // test's own user, whose id is passed along with the path.
        ASSERT_EQ(::chmod(Path("policies.json").c_str(), 0644), 0);
        GetSafeRegData().SetPolicyFile(WPath("policies.json"), ::getuid());
        Refresh();
    }
    // Gives the box texts in the order they were shown and skips the other recorded prompts, so
    // that boxes[0] is the first box even when a password prompt came before it.
    std::vector<CStringW> Boxes() const
    {
        std::vector<CStringW> texts;
        for (const auto& call : m_dialogs.m_calls)
            if (call.kind == CQvScriptedPrompts::Call::kBox)
                texts.push_back(call.text);
        return texts;
    }
    // The comparison counts as 1 or 0, so the sum is the number of recorded master password
    // prompts since m_calls was last cleared.
    int MasterPrompts() const
    {
        int n = 0;
        for (const auto& call : m_dialogs.m_calls)
            n += call.kind == CQvScriptedPrompts::Call::kMasterPassword;
        return n;
    }

    // A prompt that finds no queued answer counts as cancelled. Tests that queue nothing, or fewer
    // answers than there are prompts, depend on this.
    NewMasterPrompts m_dialogs;
    // Declared after m_dialogs, so it is destroyed before the object it points to, even if
    // TearDown() has not released it.
    std::unique_ptr<CQvPromptScope> m_ownScope;
};

// ---- creating identities ------------------------------------------------------------------

TEST_F(QVSettingsItemOpsTest, NewIdentitySplitsItsNameIntoPersonNames)
{
    // One name and the three person names expected from it; an empty text means that the field
    // stays empty.
    struct Case
    {
        const char16_t* name;
        const char16_t* first;
        const char16_t* middle;
        const char16_t* last;
    };
    // The first word is the first name. With two words the second is the last name; with three or
    // more it is the middle name and all the rest is the last name, so "Anne Marie Lee Park" gives
    // Anne, Marie and "Lee Park". A run of blanks separates words just once, and a folder such as
    // "Work/" is not part of the person's name.
    const Case cases[] = {
        {u"Anne", u"Anne", u"", u""},
        {u"Anne Park", u"Anne", u"", u"Park"},
        {u"Anne Marie Lee Park", u"Anne", u"Marie", u"Lee Park"},
        {u"Anne  Marie   Park", u"Anne", u"Marie", u"Park"},
        {u"Work/Bob   Smith", u"Bob", u"", u"Smith"},
    };
    ::mkdir(Path("data/Work").c_str(), 0700);
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.name)));
        const CQvObjectName name(c.name, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
        CStringW err;
        ASSERT_TRUE(g_Settings.CreateNewIdentity(name, u"anne@example.com", u"Canada", u"1", false, true, nullptr,
                                                 err))
            << Printable(err);
        const CStringW path = IdentityPath(c.name);
        EXPECT_EQ(FieldOf(path, u"First Name"), c.first);
        EXPECT_EQ(FieldOf(path, u"Middle Name"), c.middle);
        // The initial is the first character of the middle name: "Marie" gives "M". Left(1) of an
        // empty text is empty, so the same line also covers the rows without a middle name.
        EXPECT_EQ(FieldOf(path, u"Middle Initial"), CStringW(c.middle).Left(1));
        EXPECT_EQ(FieldOf(path, u"Last Name"), c.last);
        EXPECT_EQ(FieldOf(path, u"Email"), u"anne@example.com");
        // FieldOf() returns standard fields only. The country, the phone prefix mode and the flags
        // belong to the identity itself, so the file is loaded once more to read them.
        CIdentity identity;
        ASSERT_TRUE(identity.InitIdentityStruct(err));
        ASSERT_TRUE(identity.Load(path, true, CStringW(), CStringW(), CStringW(), err)) << Printable(err);
        EXPECT_EQ(identity.GetCountry(), u"Canada");
        // The mode was passed in as the text "1" and is read back from the file as the number 1.
        EXPECT_EQ(int(identity.GetPhonePrefixMode()), 1);
        EXPECT_TRUE(identity.GetForFormFilling());
        EXPECT_FALSE(identity.m_bEncrypted);
    }
}

TEST_F(QVSettingsItemOpsTest, NewIdentityOverAnExistingNameWritesNothing)
{
    const CQvObjectName name = MakeIdentity(u"Anne");
    // The bytes are taken before either attempt, so a single comparison at the end covers both.
    const std::string before = Bytes(IdentityPath(u"Anne"));
    CStringW err;
    // Without failIfExists the existing item is the answer; with it, a clash.
    EXPECT_TRUE(g_Settings.CreateNewIdentity(name, u"other@example.com", CStringW(), CStringW(), false, false,
                                             nullptr, err));
    // "anne" clashes with "Anne" although this file system could hold both files: the check for an
    // existing item ignores case. The message quotes the name that was asked for, not the one on
    // disk.
    EXPECT_FALSE(g_Settings.CreateNewIdentity(CQvObjectName(u"anne", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), CStringW(),
                                              CStringW(), CStringW(), false, true, nullptr, err));
    EXPECT_EQ(err, u"Identity, Passcard or Safenote named 'anne' already exists");
    // Comparing inside EXPECT_TRUE keeps the raw file contents out of a failure message.
    EXPECT_TRUE(Bytes(IdentityPath(u"Anne")) == before);
    EXPECT_FALSE(Exists(IdentityPath(u"anne")));
}

TEST_F(QVSettingsItemOpsTest, ProtectNewObjectPolicyRefusesAnUnprotectedIdentity)
{
    SetPolicies("\"ProtectNewObject\": 1");
    // Without the policy, the refusal below would not show what this test is about, so the test
    // stops here if it is not in force.
    ASSERT_EQ(g_Settings.GetProtectNewObject(), 1) << "the policy file was not read";
    // Nothing is protected yet: the new-master-password dialog is asked, and cancelled.
    CStringW err;
    // Protection is requested and no answer is queued. The cancelled dialog leaves no password,
    // and the caller gets the policy's text instead of an unprotected file.
    EXPECT_FALSE(g_Settings.CreateNewIdentity(CQvObjectName(u"Anne", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF), CStringW(),
                                              CStringW(), CStringW(), true, true, nullptr, err));
    EXPECT_EQ(err, u"Creation of unprotected Identity is prohibited by policy");
    EXPECT_FALSE(Exists(IdentityPath(u"Anne")));
    EXPECT_EQ(MasterPrompts(), 1);
}

// ---- identity and contact -----------------------------------------------------------------

TEST_F(QVSettingsItemOpsTest, IdentityBecomesContactAndBackWithoutOverwriting)
{
    const CQvObjectName name = MakeIdentity(u"Anne");
    CQVSettings::CQVIdentity item;
    CStringW err;
    // Fills item from the file just created. The conversions below work on this loaded object,
    // whose name and mode have to follow the file.
    ASSERT_EQ(g_Settings.UpdateIdentity(item, err, nullptr, false, name, false, false, CStringW(), false), S_OK)
        << Printable(err);

    // Becoming a contact moves the data from Anne.qvt to Anne.qvc. The old file must be gone, or
    // the same person would be listed twice, and the mode inside the item's name changes along
    // with it.
    ASSERT_TRUE(item.SetForFormFilling(false, err)) << Printable(err);
    EXPECT_FALSE(Exists(IdentityPath(u"Anne")));
    EXPECT_TRUE(Exists(IdentityPath(u"Anne", true)));
    EXPECT_EQ(item.GetName().m_Mode, QV_OBJ_MODE_CONTACT);
    EXPECT_EQ(FieldOf(IdentityPath(u"Anne", true), u"First Name"), u"Anne");

    ASSERT_TRUE(item.SetForFormFilling(true, err)) << Printable(err);
    EXPECT_TRUE(Exists(IdentityPath(u"Anne")));
    EXPECT_FALSE(Exists(IdentityPath(u"Anne", true)));

    // A contact of the same name is another item: it is never overwritten.
    WriteFile("data/Anne.qvc", "someone else's contact");
    // Capturing starts only after the two conversions that succeed, so the count of 1 at the end
    // belongs to the refused one.
    kvtest::AssertCapture asserts;
    EXPECT_FALSE(item.SetForFormFilling(false, err));
    EXPECT_EQ(ReadFile("data/Anne.qvc"), "someone else's contact");
    EXPECT_TRUE(Exists(IdentityPath(u"Anne")));
    // A refusal must also leave the object in memory as it was. With mode and flag still those of
    // an identity, later work on item goes to Anne.qvt and not to the other person's contact.
    EXPECT_EQ(item.GetName().m_Mode, QV_OBJ_MODE_DEF);
    EXPECT_TRUE(item.GetForFormFilling());
    EXPECT_EQ(asserts.Count(), 1);
}

// ---- renames ------------------------------------------------------------------------------

TEST_F(QVSettingsItemOpsTest, CaseOnlyRenameMovesInPlaceButNeverOverAnotherItem)
{
    const CQvObjectName bank = WriteLogin(u"Bank");
    const CQvObjectName lower(u"bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    Refresh();
    // Taken before the rename, while the file still has its old spelling, to be compared with the
    // inode found under the new one.
    const ino_t inode = Inode(FilePath(bank));
    CStringW err;
    ASSERT_TRUE(g_Settings.RenamePasscard(bank, lower, err)) << Printable(err);
    EXPECT_FALSE(Exists(FilePath(bank)));
    EXPECT_EQ(Inode(FilePath(lower)), inode) << "moved, not copied";

    // Now both spellings exist: two items on this file system.
    WriteLogin(u"Bank", kA);
    Refresh();
    const std::string upperBytes = Bytes(FilePath(bank));
    const std::string lowerBytes = Bytes(FilePath(lower));
    // The added password makes the two files differ. If they were equal, the byte comparisons
    // below could not reveal that one had overwritten the other.
    ASSERT_NE(upperBytes, lowerBytes);
    // Both directions are tried, since a name that differs only in case could be mistaken for the
    // item's own file and moved over the other one.
    for (const auto& [from, to] : {std::pair{bank, lower}, std::pair{lower, bank}}) {
        EXPECT_FALSE(g_Settings.RenamePasscard(from, to, err));
        EXPECT_EQ(err, u"Identity, Passcard or Safenote named '" + to.m_sName + u"' already exists");
    }
    EXPECT_TRUE(Bytes(FilePath(bank)) == upperBytes);
    EXPECT_TRUE(Bytes(FilePath(lower)) == lowerBytes);

    // Identities take the same road.
    const CQvObjectName anne = MakeIdentity(u"Anne");
    const CQvObjectName anneLower(u"anne", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    ASSERT_TRUE(g_Settings.RenameIdentity(anne, anneLower, err)) << Printable(err);
    EXPECT_TRUE(Exists(IdentityPath(u"anne")));
    // Plain text is enough here: the rename has to stop because the name is taken, whatever the
    // file contains.
    WriteFile("data/Anne.qvt", "another identity");
    Refresh();
    EXPECT_FALSE(g_Settings.RenameIdentity(anneLower, anne, err));
    EXPECT_EQ(err, u"Identity, Passcard or Safenote named 'Anne' already exists");
    EXPECT_EQ(ReadFile("data/Anne.qvt"), "another identity");
    EXPECT_TRUE(Exists(IdentityPath(u"anne")));
}

TEST_F(QVSettingsItemOpsTest, RenameOntoAnotherNameClashes)
{
    const CQvObjectName bank = WriteLogin(u"Bank");
    const CQvObjectName bank2 = WriteLogin(u"Bank2", kA);
    Refresh();
    const std::string before = Bytes(FilePath(bank2));
    CStringW err;
    EXPECT_FALSE(g_Settings.RenamePasscard(bank, bank2, err));
    EXPECT_EQ(err, u"Identity, Passcard or Safenote named 'Bank2' already exists");
    EXPECT_TRUE(Bytes(FilePath(bank2)) == before);
    EXPECT_TRUE(Exists(FilePath(bank)));

    // Folders: onto another existing folder (of either spelling) text 40, onto itself 1857.
    for (const char* folder : {"data/Work", "data/Home", "data/work"})
        ASSERT_EQ(::mkdir(Path(folder).c_str(), 0700), 0);
    WriteFile("data/Home/keep", "kept");
    // Home has a file in it, while work is empty. A plain rename on Linux replaces an empty folder
    // without complaint, so the second target shows that the refusal does not depend on the system
    // call failing.
    for (const char* target : {"data/Home", "data/work"}) {
        EXPECT_FALSE(g_Settings.RenameFolder(WPath("data/Work"), WPath(target), err));
        EXPECT_EQ(err, u"Error renaming folder: " + ZotGetPathDisplayStr(WPath("data/Work")));
    }
    EXPECT_EQ(ReadFile("data/Home/keep"), "kept");
    // The source and target are exactly the same path here, which gets the "already exists" text
    // rather than the general renaming error.
    EXPECT_FALSE(g_Settings.RenameFolder(WPath("data/Work"), WPath("data/Work"), err));
    EXPECT_EQ(err, u"Identity, Passcard or Safenote named '" + ZotGetPathDisplayStr(WPath("data/Work")) +
                       u"' already exists");
    // With the empty lower-case folder removed, nothing holds the new spelling any more and the
    // case-only rename can go through.
    ASSERT_EQ(::rmdir(Path("data/work").c_str()), 0);
    EXPECT_TRUE(g_Settings.RenameFolder(WPath("data/Work"), WPath("data/work"), err)) << Printable(err);
    EXPECT_TRUE(ZotIsFolder(WPath("data/work")));
    EXPECT_FALSE(Exists(WPath("data/Work")));
}

TEST_F(QVSettingsItemOpsTest, RenameCountsAsUseAndKeepsTheFavourite)
{
    const CQvObjectName bank = WriteLogin(u"Bank");
    Refresh();
    // Each of these two calls adds one use, whatever its last argument, which gives the count of 2
    // that the later numbers build on.
    g_Settings.UpdateObjectUsageInfo(bank, true, false);
    g_Settings.UpdateObjectUsageInfo(bank, true, true);
    ASSERT_TRUE(g_Settings.AddPasscardMostPopular(bank));
    ASSERT_EQ(UseCount(bank), 2);
    ASSERT_TRUE(g_Settings.IsPasscardMostPopular(bank));

    // A real rename (copy and delete) and then a case-only one.
    const CQvObjectName savings(u"Savings", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    const CQvObjectName lower(u"savings", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    CStringW err;
    ASSERT_TRUE(g_Settings.RenamePasscard(bank, savings, err)) << Printable(err);
    Refresh();
    // The record moves along with the item and the rename itself adds one use: 2 becomes 3 here,
    // and the case-only rename below makes it 4.
    EXPECT_EQ(UseCount(savings), 3);
    // The old name must not keep a record, or an item created later as "Bank" would start with
    // another item's history.
    EXPECT_EQ(UseCount(bank), -1);
    EXPECT_TRUE(g_Settings.IsPasscardMostPopular(savings));
    EXPECT_FALSE(g_Settings.IsPasscardMostPopular(bank));
    CQvObjectName last;
    // The rename also makes the item the last viewed one, under its new name.
    ASSERT_TRUE(g_Settings.GetLastViewedObject(QVTYPE_PASSCARD, QV_OBJ_MODE_DEF, last));
    EXPECT_EQ(last.m_sName, u"Savings");

    ASSERT_TRUE(g_Settings.RenamePasscard(savings, lower, err)) << Printable(err);
    Refresh();
    EXPECT_EQ(UseCount(lower), 4);
    EXPECT_TRUE(g_Settings.IsPasscardMostPopular(lower));
}

TEST_F(QVSettingsItemOpsTest, ClonesNeverOverwriteAndDeletionCleansUp)
{
    const CQvObjectName bank = WriteLogin(u"Bank", kA);
    const CQvObjectName copy(u"Bank Copy 0", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    Refresh();
    CStringW err;
    ASSERT_TRUE(g_Settings.ClonePasscard(bank, copy, true, err)) << Printable(err);
    EXPECT_TRUE(Bytes(FilePath(copy)) == Bytes(FilePath(bank)));
    // The target now exists. The call is refused whether its third argument is true or false; only
    // the error text for true is checked.
    EXPECT_FALSE(g_Settings.ClonePasscard(bank, copy, true, err));
    EXPECT_EQ(err, u"Identity, Passcard or Safenote named 'Bank Copy 0' already exists");
    EXPECT_FALSE(g_Settings.ClonePasscard(bank, copy, false, err)) << "the copy never replaces";

    const CQvObjectName anne = MakeIdentity(u"Anne");
    const CQvObjectName twin(u"Anne Copy 0", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    ASSERT_TRUE(g_Settings.CloneIdentity(anne, twin, true, err)) << Printable(err);
    // err may still hold the text of the refused passcard clone. It is emptied so that the check
    // below shows CloneIdentity() leaving it empty.
    err.Empty();
    EXPECT_FALSE(g_Settings.CloneIdentity(anne, twin, true, err));
    EXPECT_TRUE(err.IsEmpty()) << "callers test for the target first";

    // A file with the identity's base name and another extension; deleting the identity has to
    // take it along.
    WriteFile("data/Anne.qvl", "companion");
    ASSERT_TRUE(g_Settings.DeleteIdentity(anne, err)) << Printable(err);
    EXPECT_FALSE(Exists(IdentityPath(u"Anne")));
    EXPECT_FALSE(Exists(WPath("data/Anne.qvl")));
    EXPECT_FALSE(g_Settings.DoesObjectExist(anne));
    // A second deletion finds no file and still succeeds, so a caller need not check first whether
    // another program was faster.
    EXPECT_TRUE(g_Settings.DeleteIdentity(anne, err)) << "a file already gone counts as deleted";
}

TEST_F(QVSettingsItemOpsTest, ProtectionStateIsReadWithoutAPassword)
{
    const CQvObjectName open = WriteLogin(u"Open");
    const CQvObjectName shut = WriteLogin(u"Shut", kA);
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Refresh();
    // Starts as the opposite of the first expected answer. The expected answers alternate, so a
    // call that left the variable alone would be noticed at each step.
    bool isProtected = true;
    EXPECT_TRUE(g_Settings.GetPasscardProtected(open, isProtected));
    EXPECT_FALSE(isProtected);
    EXPECT_TRUE(g_Settings.GetPasscardProtected(shut, isProtected));
    EXPECT_TRUE(isProtected);
    EXPECT_TRUE(g_Settings.GetIdentityProtected(anne, isProtected));
    EXPECT_FALSE(isProtected);
    // The return value tells whether the item could be read at all; false here means "no such
    // item", not "unprotected".
    EXPECT_FALSE(g_Settings.GetPasscardProtected(CQvObjectName(u"None", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF),
                                                 isProtected));
    // Even the item encrypted with a password was judged without a single prompt.
    EXPECT_TRUE(m_dialogs.m_calls.empty());
}

TEST_F(QVSettingsItemOpsTest, ClonesCarryTheCachedSummaryStampedForTheCopy)
{
    const CQvObjectName bank = WriteLogin(u"Bank", kA);
    const CQvObjectName anne = MakeIdentity(u"Anne");
    Refresh();
    bool isProtected = false;
    ASSERT_TRUE(g_Settings.GetPasscardProtected(bank, isProtected)); // the summaries are cached by now
    ASSERT_TRUE(g_Settings.GetIdentityProtected(anne, isProtected));
    CQvObjectDataCache& cache = g_Settings.GetObjectDataCache();
    // The file path is part of the case because logins and identities get theirs from different
    // helpers.
    struct Case
    {
        CQvObjectName source;
        CQvObjectName copy;
        CStringW file;
    };
    const CQvObjectName bankCopy(u"Bank Copy 0", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
    const CQvObjectName anneCopy(u"Anne Copy 0", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    for (const Case& c : {Case{bank, bankCopy, FilePath(bankCopy)}, Case{anne, anneCopy, IdentityPath(u"Anne Copy 0")}}) {
        SCOPED_TRACE(Printable(c.copy.m_sName));
        CQvObjectAttributes sourceAttrs, copyAttrs, fileAttrs;
        ZOT::CZotArray<uint8_t> sourceBlock, copyBlock;
        ASSERT_TRUE(cache.LookupObjectData(c.source, sourceAttrs, sourceBlock));
        // The copy has no entry yet, so the one found after cloning must come from the clone
        // operation.
        EXPECT_FALSE(cache.LookupObjectData(c.copy, copyAttrs, copyBlock));
        CStringW err;
        const bool cloned = c.copy.m_Type == QVTYPE_IDENTITY ? g_Settings.CloneIdentity(c.source, c.copy, true, err)
                                                              : g_Settings.ClonePasscard(c.source, c.copy, true, err);
        ASSERT_TRUE(cloned) << Printable(err);
        ASSERT_TRUE(cache.LookupObjectData(c.copy, copyAttrs, copyBlock));
        // The counts are compared first; with a shorter source block, std::equal would otherwise
        // read past its end.
        EXPECT_TRUE(copyBlock.GetCount() == sourceBlock.GetCount() &&
                    std::equal(copyBlock.GetData(), copyBlock.GetData() + copyBlock.GetCount(), sourceBlock.GetData()));
        // Read from the new file after cloning. An entry stamped with the source's attributes
        // could differ from these and would then be passed over as stale, as the next test shows
        // with a changed length.
        ASSERT_TRUE(fileAttrs.GetFileAttrs(c.file));
        EXPECT_TRUE(copyAttrs == fileAttrs) << "stamped with the copy's own attributes, so current at once";
        EXPECT_TRUE(cache.LookupObjectData(c.source, sourceAttrs, sourceBlock)) << "the source keeps its entry";
    }
}

TEST_F(QVSettingsItemOpsTest, ProtectionStateComesFromACurrentCachedSummary)
{
    const CQvObjectName open = WriteLogin(u"Open");
    Refresh();
    bool isProtected = true;
    ASSERT_TRUE(g_Settings.GetPasscardProtected(open, isProtected));
    ASSERT_FALSE(isProtected);
    CQvObjectDataCache& cache = g_Settings.GetObjectDataCache();
    CQvObjectAttributes attrs;
    ZOT::CZotArray<uint8_t> block;
    // Keeps the genuine stamp and block. Every round below starts from these, so no row builds on
    // what an earlier one planted.
    ASSERT_TRUE(cache.LookupObjectData(open, attrs, block));

    // Planted flags show where the answer comes from: a current entry
    // answers by its bit 0 alone; a stale one is passed over for the file.
    struct Case
    {
        uint8_t flags;
        bool current;
        bool expected;
    };
    // Only bit 0 decides: 1 and 3 have it set and mean protected, 2 has it clear. In the last row
    // the planted 1 is stale, so the file is read and the login turns out to be unprotected.
    for (const Case& c : {Case{1, true, true}, Case{2, true, false}, Case{3, true, true}, Case{1, false, false}}) {
        // Gives every row its own trace number: flags 3 with a current stamp show as 31, flags 1
        // with a stale one as 10.
        SCOPED_TRACE(int(c.flags) * 10 + c.current);
        CQvObjectAttributes planted = attrs;
        // One byte more than the real file length is enough for the stamp not to match the file.
        if (!c.current)
            planted.m_nLength += 1;
        ZOT::CZotArray<uint8_t> bytes(block);
        // The protection flags are the first byte of the summary block; the other bytes stay as
        // they were.
        bytes[0] = c.flags;
        ASSERT_TRUE(cache.SetData(open, planted, bytes.GetData(), bytes.GetCount(), true));
        isProtected = !c.expected;
        EXPECT_TRUE(g_Settings.GetPasscardProtected(open, isProtected));
        EXPECT_EQ(isProtected, c.expected);
    }
}

TEST_F(QVSettingsItemOpsTest, FolderEmptinessByKind)
{
    for (const char* folder : {"data/Work", "data/Work/Old", "data/Empty", "data/Notes"})
        ASSERT_EQ(::mkdir(Path(folder).c_str(), 0700), 0);
    WriteLogin(u"Work/Bank");
    WriteFile("data/Notes/Memo.qvn", "");
    Refresh();
    // The four flags choose which kinds of content count, and empty is the expected answer for
    // just those kinds.
    struct Case
    {
        const char16_t* folder;
        bool folders, logins, identities, safenotes;
        bool empty;
    };
    // Work holds a login and the folder Old, so it is not empty when logins or folders count, but
    // empty when only identities and safenotes do. Notes turns empty once safenotes are left out.
    // A folder that does not exist counts as empty. The data folder, named by the empty text, is
    // not empty even with no kind chosen, because it holds items.
    const Case cases[] = {
        {u"Work", true, true, true, true, false},     {u"Work", false, true, false, false, false},
        {u"Work", true, false, false, false, false},  {u"Work", false, false, true, true, true},
        {u"Work/Old", true, true, true, true, true},  {u"Empty", true, true, true, true, true},
        {u"Notes", false, false, false, true, false}, {u"Notes", true, true, true, false, true},
        {u"", false, false, false, false, false},     {u"Missing", true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Printable(CStringW(c.folder)) + " " + std::to_string(c.folders) + std::to_string(c.logins) +
                     std::to_string(c.identities) + std::to_string(c.safenotes));
        EXPECT_EQ(g_Settings.IsEmptyFolder(c.folder, c.folders, c.logins, c.identities, c.safenotes), c.empty);
    }
}

TEST_F(QVSettingsItemOpsTest, FolderEmptinessOfTheDataFolderItself)
{
    // With no item anywhere, even the data folder itself counts as empty.
    EXPECT_TRUE(g_Settings.IsEmptyFolder(CStringW(), true, true, true, true));
    ASSERT_EQ(::mkdir(Path("data/Deep").c_str(), 0700), 0);
    WriteLogin(u"Deep/Bank");
    Refresh();
    // Nothing lies at the top, but the data folder holds an item.
    EXPECT_FALSE(g_Settings.IsEmptyFolder(CStringW(), false, true, false, false));
    // There is no identity or safenote anywhere, yet the answer is still "not empty". The chosen
    // kinds do not narrow the answer for the data folder as they do for a subfolder: Work, which
    // also holds a login, is empty for these same flags.
    EXPECT_FALSE(g_Settings.IsEmptyFolder(CStringW(), false, false, true, true));
}

TEST_F(QVSettingsItemOpsTest, ChosenInstancesAreStoredOnlyForItemsOfTheDataFolder)
{
    const CQvObjectName anne = MakeIdentity(u"Anne");
    CQVSettings::CQVIdentity item;
    CStringW err;
    ASSERT_EQ(g_Settings.UpdateIdentity(item, err, nullptr, false, anne, false, false, CStringW(), false), S_OK)
        << Printable(err);
    CIdentityField* city = nullptr;
    ASSERT_TRUE(item.m_FieldSet.LookupStandard(u"City", city));
    // The group name is taken from the field itself, so the test does not depend on what the group
    // is called.
    const CStringW group = city->m_sGroupName;
    // The group needs a second instance, made the current one, so that there is a choice to
    // remember.
    ASSERT_EQ(item.m_FieldSet.AddGroupInstance(group, u"Home"), CIdentityFieldSet::retOK);
    ASSERT_EQ(item.m_FieldSet.SetCurrentInstanceName(group, u"Home"), CIdentityFieldSet::retOK);

    // Opened from another folder, the same name is not this history's item.
    CQVSettings::CQVIdentity elsewhere = item;
    elsewhere.m_sDataDir = WPath("other");
    elsewhere.StoreCurrentInstances();
    ZOT::CZotMap<CStringW, CStringW> chosen;
    g_Settings.GetIdentityCurrentInstances(anne, chosen);
    EXPECT_EQ(chosen.GetCount(), 0u);
    // A trailing slash still names the same folder, but the text no longer equals the data
    // folder's path, so nothing is stored.
    elsewhere.m_sDataDir = m_folder + u"/";
    elsewhere.StoreCurrentInstances();
    g_Settings.GetIdentityCurrentInstances(anne, chosen);
    EXPECT_EQ(chosen.GetCount(), 0u) << "the folder must match exactly";

    // item still has the data folder it was loaded from, so this time the choice is recorded.
    item.StoreCurrentInstances();
    ASSERT_TRUE(g_Settings.GetIdentityCurrentInstances(anne, chosen));
    ASSERT_NE(chosen.Lookup(group), nullptr);
    EXPECT_EQ(chosen[group], u"Home");

    // The next load chooses the same instance again.
    ASSERT_TRUE(item.StoreIdentity(false, err)) << Printable(err);
    CQVSettings::CQVIdentity reread;
    g_Settings.Logoff(1, 1);
    Refresh();
    ASSERT_EQ(g_Settings.UpdateIdentity(reread, err, nullptr, false, anne, false, true, CStringW(), false), S_OK);
    CStringW current;
    ASSERT_EQ(reread.m_FieldSet.GetCurrentInstanceName(group, current), CIdentityFieldSet::retOK);
    EXPECT_EQ(current, u"Home");
}

// ---- the password to encrypt with ------------------------------------------------------------

TEST_F(QVSettingsItemOpsTest, SessionMasterPasswordIsUsedWithoutAsking)
{
    // The password is put straight into the session and no item is protected with it; a session
    // password is enough for the answer.
    g_pSharedData->SetMasterPassword(kA);
    CStringW password;
    EXPECT_TRUE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    EXPECT_EQ(password, kA);
    EXPECT_TRUE(m_dialogs.m_calls.empty());
}

TEST_F(QVSettingsItemOpsTest, TypedMasterPasswordByItsCheck)
{
    const CStringW wrongText = u"You entered password that is different from your current Master Password. Please "
                               u"enter your current Master Password";
    // 2: the master password; it becomes the session's.
    WriteLogin(u"Mail", kA);
    Refresh();
    // The first value is the prompt's result: 1 means that text was entered here, whereas the
    // dialog for a new master password reports a confirmed one with 0.
    m_dialogs.QueuePassword(1, kA);
    CStringW password;
    EXPECT_TRUE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    EXPECT_EQ(password, kA);
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), kA);

    // 1: wrong, asked again; 3: opens some items only, answered Yes, No or Cancel.
    WriteLogin(u"Bank", kB);
    struct Case
    {
        int answer;
        bool expected;
    };
    // Each round queues a wrong text, OK for its error box, then kA, which opens Mail but not
    // Bank, and the answer to the question that follows. Yes and No both go on with kA; Cancel
    // gives up.
    for (const Case& c : {Case{QV_IDYES, true}, Case{QV_IDNO, true}, Case{QV_IDCANCEL, false}}) {
        SCOPED_TRACE(c.answer);
        // Drops the password accepted earlier. With one in the session, AskPasswordToEncrypt()
        // would return it without asking.
        g_Settings.Logoff(1, 1);
        Refresh();
        m_dialogs.m_calls.clear();
        m_dialogs.QueuePassword(1, u"wrong");
        m_dialogs.QueueBox(QV_IDOK);
        m_dialogs.QueuePassword(1, kA);
        m_dialogs.QueueBox(c.answer);
        // A marker value: it must survive when the call returns false, so a caller's own text is
        // not lost on Cancel.
        password = u"untouched";
        EXPECT_EQ(g_Settings.AskPasswordToEncrypt(nullptr, password), c.expected);
        EXPECT_EQ(password, c.expected ? kA : CStringW(u"untouched"));
        // A password that opens only some items is looked for as the current password, while the
        // one that opened everything above was found as the master password. After Cancel nothing
        // is kept.
        EXPECT_EQ(g_pSharedData->GetCurrentPassword(), c.expected ? kA : CStringW());
        const std::vector<CStringW> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0], wrongText);
        // The first 63 characters are exactly the opening sentence; the rest of the text is left
        // unchecked.
        EXPECT_EQ(boxes[1].Left(63), u"Kelvanor detected data protected by different Master Passwords.");
        // Each round has just one wrong try, and waiting begins with the fourth.
        EXPECT_EQ(m_clock.m_slept, 0u);
    }

    // Cancelling the prompt protects nothing.
    g_Settings.Logoff(1, 1);
    m_dialogs.m_calls.clear();
    EXPECT_FALSE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    EXPECT_EQ(MasterPrompts(), 1);
}

TEST_F(QVSettingsItemOpsTest, FourthAndLaterWrongTriesWait)
{
    WriteLogin(u"Mail", kA);
    Refresh();
    struct Case
    {
        uint32_t random;
        // The drawn part starts again from 0 after 15,000: a draw of 15000 gives 5,000 + 15,000 =
        // 20,000 ms, while 15001 counts as 0 and gives 5,000 ms.
        uint64_t wait;
    };
    // The wait is 5,000 ms plus a drawn part of up to 15,000 ms.
    for (const Case& c : {Case{0, 5000}, Case{15000, 20000}, Case{15001, 5000}}) {
        SCOPED_TRACE(c.random);
        m_clock.m_random = c.random;
        // The clock adds up all waits, so it starts each round from zero.
        m_clock.m_slept = 0;
        std::vector<uint64_t> slept;
        // Five wrong tries, each followed by its error box. The sixth prompt finds the queue empty
        // and ends the call.
        for (int i = 0; i < 5; ++i) {
            m_dialogs.QueuePassword(1, u"wrong");
            m_dialogs.QueueBox(QV_IDOK);
        }
        // Then the prompt is cancelled: each wait is known from the clock.
        CStringW password;
        EXPECT_FALSE(g_Settings.AskPasswordToEncrypt(nullptr, password));
        // For a draw of 15000 this is 2 * 20,000 = 40,000 ms. The same two waits in every round
        // also show that the count of tries starts anew with each call.
        EXPECT_EQ(m_clock.m_slept, 2 * c.wait) << "tries four and five wait, the first three do not";
        EXPECT_EQ(Boxes().size(), 5u);
        m_dialogs.m_calls.clear();
    }
}

TEST_F(QVSettingsItemOpsTest, ItemThatVanishesWhileAskingLeadsToANewMasterPassword)
{
    // Protected data when the prompt opens, none when the typed text is checked.
    const CQvObjectName mail = WriteLogin(u"Mail", kA);
    Refresh();
    // Deletes the item from inside the prompt, after the program has decided to ask for an
    // existing password and before it checks what was typed.
    class VanishingPrompts : public NewMasterPrompts
    {
    public:
        int RequestMasterPassword(const CStringW& text, bool dialog, void* window, CStringW& typed) override
        {
            // Another program deletes it and announces the change.
            ::unlink(m_path.c_str());
            // Without this announcement, g_Settings could go on with what it knew before the file
            // was removed.
            Refresh();
            return NewMasterPrompts::RequestMasterPassword(text, dialog, window, typed);
        }
        std::string m_path;
    } prompts;
    prompts.m_path = Printable(FilePath(mail));
    // The innermost scope takes over from m_dialogs and ends with the test body, before TearDown()
    // releases the others.
    CQvPromptScope scope(&prompts, &m_clock);
    prompts.QueuePassword(1, u"anything");
    // Answers the dialog for a new master password, which follows because nothing protected is
    // left to check against. The result is this kB and not the text typed first.
    prompts.QueuePassword(0, kB);
    CStringW password;
    EXPECT_TRUE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    EXPECT_EQ(password, kB);
}

TEST_F(QVSettingsItemOpsTest, NewMasterPasswordIsPassedOnFromTheSession)
{
    CStringW password = u"untouched";
    // Confirmed: the session's new master password is the one to protect with.
    m_dialogs.QueuePassword(0, kA);
    EXPECT_TRUE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    EXPECT_EQ(password, kA);

    // Confirmed but the session holds none: nothing to protect with.
    g_Settings.Logoff(1, 1);
    // The dialog still reports success, but no password reaches the session. The call must then
    // fail, which shows that it reads the password from the session and not from the typed text.
    m_dialogs.m_setsSession = false;
    m_dialogs.QueuePassword(0, kB);
    password = u"untouched";
    EXPECT_FALSE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    EXPECT_EQ(password, u"untouched");

    // Policy: no new master password.
    SetPolicies("\"DisableChangeMasterPassword\": 1");
    // Cleared so that the counts below cover only the call made under the policy.
    m_dialogs.m_calls.clear();
    EXPECT_FALSE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], u"Change and creation of MasterPassword are prohibited by policy");
    // The policy is applied before any dialog, so the user is not asked for a password that would
    // then be refused.
    EXPECT_EQ(MasterPrompts(), 0);
}

TEST_F(QVSettingsItemOpsTest, PasswordsOfFortyNineCharactersProtectFiftyAreRefused)
{
    const CStringW p49(u'x', 49);
    // The fiftieth character differs from the rest, and the first 49 equal p49. Cutting the
    // password short would give one that is accepted, so the refusals below show that nothing is
    // cut.
    const CStringW p50 = p49 + u"y";
    const CQvObjectName anne(u"Anne", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    const CQvObjectName bob(u"Bob", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    CStringW err;

    m_dialogs.QueuePassword(0, p50);
    // The caller supplies err, so the refusal arrives there, and the identity must not be left
    // behind unprotected.
    EXPECT_FALSE(g_Settings.CreateNewIdentity(bob, CStringW(), CStringW(), CStringW(), true, true, nullptr, err));
    EXPECT_EQ(err, u"Please enter no more than 49 characters");
    EXPECT_FALSE(Exists(IdentityPath(u"Bob")));

    // Asked without a caller to report it, the refusal is an error box.
    m_dialogs.m_calls.clear();
    CStringW password;
    // No answer is queued for this call: the 50 characters that the dialog above put into the
    // session are used again and refused again.
    EXPECT_FALSE(g_Settings.AskPasswordToEncrypt(nullptr, password));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], u"Please enter no more than 49 characters");

    // The session still holds the refused password and would offer it once more; only after
    // logging off does the new answer get its turn.
    g_Settings.Logoff(1, 1);
    m_dialogs.QueuePassword(0, p49);
    ASSERT_TRUE(g_Settings.CreateNewIdentity(anne, CStringW(), CStringW(), CStringW(), true, true, nullptr, err))
        << Printable(err);
    EXPECT_EQ(FieldOf(IdentityPath(u"Anne"), u"First Name", p49), u"Anne");
    // With the last character left off the file does not open, so all 49 characters count.
    EXPECT_NE(FieldOf(IdentityPath(u"Anne"), u"First Name", p49.Left(48)), u"Anne");
    g_Settings.Logoff(1, 1);
    Refresh();
    bool isProtected = false;
    EXPECT_TRUE(g_Settings.GetIdentityProtected(anne, isProtected));
    EXPECT_TRUE(isProtected);
}

TEST_F(QVSettingsItemOpsTest, TypedMasterPasswordFitsTheSessionSlot)
{
    CStringW err;
    // Typing a master password allows one character more than protecting a new item does: 50 pass
    // here, although the test above refuses to protect with 50.
    EXPECT_TRUE(CQVSettings::IsTypedMasterPasswordCorrect(CStringW(u'x', 50), err));
    EXPECT_FALSE(CQVSettings::IsTypedMasterPasswordCorrect(CStringW(u'x', 51), err));
    EXPECT_EQ(err, u"Please enter no more than 50 characters");
}

// ---- paths and names ---------------------------------------------------------------------------

TEST_F(QVSettingsItemOpsTest, PathsNamesAndTexts)
{
    // A relative name is joined to the data folder, with no extension added; a name that is
    // already an absolute path is returned as it is.
    EXPECT_EQ(g_Settings.GetFullPath(CQvObjectName(u"Work/Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)),
              ZotConcatFilePath(m_folder, u"Work/Bank"));
    EXPECT_EQ(g_Settings.GetFullPath(CQvObjectName(u"/etc/x", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)), u"/etc/x");
    EXPECT_TRUE(g_Settings.IsInUserDataDir(CQvObjectName(u"Work/Bank", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    // An absolute path also counts as inside when it lies below the data folder.
    EXPECT_TRUE(g_Settings.IsInUserDataDir(
        CQvObjectName(ZotConcatFilePath(m_folder, u"Bank"), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    EXPECT_FALSE(g_Settings.IsInUserDataDir(CQvObjectName(u"/etc/x", QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)));
    CQvObjectName parsed;
    bool inside = false;
    // Goes the other way: the data folder and the extension are removed from the path, and ".qvc"
    // turns into contact mode.
    ASSERT_TRUE(g_Settings.ParseFilePath(ZotConcatFilePath(m_folder, u"Work/Anne.qvc"), parsed, inside));
    EXPECT_TRUE(inside);
    EXPECT_EQ(parsed.m_sName, u"Work/Anne");
    EXPECT_EQ(parsed.m_Mode, QV_OBJ_MODE_CONTACT);

    // These three names are the exceptions, and case matters: "Summary" is not an instance group,
    // while "summary" below is.
    for (const char16_t* group : {u"Summary", u"Custom", u"Default"})
        EXPECT_FALSE(QVIsInstanceGroup(group));
    for (const char16_t* group : {u"summary", u"Address", u"Phone"})
        EXPECT_TRUE(QVIsInstanceGroup(group));

    struct Key
    {
        int32_t type;
        const char* section;
        const char* name;
    };
    // Types 0 and 0x402 share the general editor's key; 1, 2 and 3 each have their own. The second
    // argument chooses between the bracketed section and the plain name.
    for (const Key& k : {Key{0, "[EDITOR]", "Editor"}, Key{0x402, "[EDITOR]", "Editor"},
                         Key{1, "[IDENTITY EDITOR]", "Identities Editor"},
                         Key{2, "[PASSCARD EDITOR]", "Passcards Editor"},
                         Key{3, "[SAFENOTE EDITOR]", "Safenotes Editor"}}) {
        EXPECT_EQ(QvGetEditorParamKeyName(k.type, true), k.section);
        EXPECT_EQ(QvGetEditorParamKeyName(k.type, false), k.name);
    }
    // Indexed by the error code: 0 has an empty text, and the loop below runs through all six
    // entries.
    const char16_t* errors[] = {u"",
                                u"Incorrect group name",
                                u"There is no specified instance in the group",
                                u"Instance is already exist in the group",
                                u"Could not delete single instance",
                                u"Group instance name cannot be empty"};
    for (int code = 0; code <= 5; ++code)
        EXPECT_EQ(QvGetInstanceCommandError(code), errors[code]);
    // Capturing starts after the valid values. The two unknown values of 7 raise one assertion
    // each, which makes 2.
    kvtest::AssertCapture asserts;
    EXPECT_EQ(QvGetInstanceCommandError(7), u"Internal Error:\n7");
    EXPECT_EQ(QvGetEditorParamKeyName(7, true), "");
    EXPECT_EQ(asserts.Count(), 2);

    ZOT::CZotArray<CStringW> profiles;
    // Filled beforehand to show that GetProfiles() empties the array even though it returns -1.
    profiles.Add(u"x");
    EXPECT_EQ(g_Settings.GetProfiles(profiles), -1);
    EXPECT_EQ(profiles.GetCount(), 0u);
    EXPECT_FALSE(g_Settings.ShouldAddShortcutToQuickLaunchCommnadBeVisible());
}

} // namespace
