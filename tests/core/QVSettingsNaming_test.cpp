// Unique login names by numbered suffixes and the password update of a
// stored login.

#include "QVSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "MacSharedMemory.h"
#include "QvPrompts.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "support/AssertCapture.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-path.h"

namespace {

// The rows pin down how a name splits at a separator. A failed parse may still write its text
// parts: "Mail - Work" with " - %d" returns false, yet yields "Mail" and "Work". The number is
// read from the leading digits only, so "5)" gives 5 while the suffix keeps its bracket.
TEST(QVSettingsNaming, ParseNameSuffix)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* format;
        bool ok;
        const char16_t* prefix;
        const char16_t* suffix;
        int32_t number;
    };
    const Case cases[] = {
        {u"Mail - 3", u" - %d", true, u"Mail", u"3", 3},
        {u"Mail - 3", u" - ", true, u"Mail", u"3", 3},
        {u"Mail - Work", u" - ", true, u"Mail", u"Work", -1},       // separator only: -1
        {u"Mail - Work", u" - %d", false, u"Mail", u"Work", 99},    // a number is demanded
        {u"A - B - 7", u" - %d", true, u"A - B", u"7", 7},           // last occurrence
        {u"Mail X- 2", u" x- %d", true, u"Mail", u"2", 2},           // separator ignores case
        {u"Mail", u" - %d", false, u"", u"", 99},                    // no separator: nothing written
        {u"Mail 4", u"%d", true, u"Mail", u"4", 4},                  // empty separator is a blank
        {u"Mail (5)", u" (%d)", true, u"Mail", u"5)", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.name)) + " / " + testing::PrintToString(CStringW(c.format)));
        CStringW prefix, suffix;
        // No row parses to 99, so a row expecting 99 proves that the number was left unwritten.
        int32_t number = 99;
        EXPECT_EQ(QvParseNameSuffix(c.name, c.format, &prefix, &suffix, &number), c.ok);
        EXPECT_EQ(prefix, CStringW(c.prefix));
        EXPECT_EQ(suffix, CStringW(c.suffix));
        EXPECT_EQ(number, c.number);
    }
}

// A proposal is first cut back at its separators, whether or not it is free, and numbered only if
// the remaining base is taken.
TEST(QVSettingsNaming, SaveWindowNamesAgainstAUsedSet)
{
    const CStringW sep = u" - ";
    struct Case
    {
        const char* what;
        std::vector<const char16_t*> stored;
        const char16_t* proposed;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"free name stays", {u"Bank"}, u"Mail", u"Mail"},
        {"taken name is numbered", {u"Mail"}, u"Mail", u"Mail - 1"},
        {"case and folders do not matter", {u"work/MAIL"}, u"Mail", u"Mail - 1"},
        {"next free number", {u"Mail", u"Mail - 1", u"mail - 2"}, u"Mail", u"Mail - 3"},
        {"stripped stored form counts as used", {u"Mail - 2"}, u"Mail", u"Mail - 1"},
        {"numbered proposal falls back to its base", {u"Bank"}, u"Mail - 3", u"Mail"},
        {"free proposal is still cut back", {}, u"Mail - Work", u"Mail"},
        {"two cuts without a number start at -1", {u"Site"}, u"Site - Mail - Work", u"Site - -1"},
        {"two cuts with a number start there", {u"Site"}, u"Site - 5 - Work", u"Site - 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQvNameSet used(17);
        // Storing a name also marks its form without the suffix as used: "Mail - 2" alone takes
        // "Mail", so a proposed "Mail" becomes "Mail - 1". The folder part is dropped, which is
        // why "work/MAIL" collides with "Mail".
        for (const char16_t* name : c.stored)
            QvAddUniquePasscardToList(name, used, &sep, &sep);
        // The number found by the last cut is where counting starts. "Site - Mail - Work" loses
        // "Work", then "Mail"; a suffix that is no number counts as -1, and since "Site" is taken
        // the result is "Site - -1". With "Site - 5 - Work" the second cut finds 5, giving "Site -
        // 5".
        EXPECT_EQ(QvMakeGloballyUniquePasscardName(c.proposed, &sep, &sep, &sep, 1, nullptr, 1, used),
                  CStringW(c.expected));
    }
}

TEST(QVSettingsNaming, NumberingFormatB)
{
    const CStringW sepA = u" - ";
    const CStringW numB = u" (%d)";
    CQvNameSet used(17);
    QvAddUniquePasscardToList(u"Mail", used, &sepA, &numB);
    QvAddUniquePasscardToList(u"Mail (2)", used, &sepA, &numB);
    // The B form found in the name numbers on from its own number.
    EXPECT_EQ(QvMakeGloballyUniquePasscardName(u"Mail (2)", &sepA, &numB, nullptr, 1, &numB, 1, used),
              CStringW(u"Mail (3)"));
    // The plain name carries no number, so counting starts at the passed 1, and "Mail (1)" is free
    // although "Mail (2)" is taken.
    EXPECT_EQ(QvMakeGloballyUniquePasscardName(u"Mail", &sepA, &numB, nullptr, 1, &numB, 1, used),
              CStringW(u"Mail (1)"));
    kvtest::AssertCapture asserts;
    // With no format at all there is nothing to number with: the taken name comes back unchanged
    // and one assertion is raised, so the result is not unique here.
    EXPECT_EQ(QvMakeGloballyUniquePasscardName(u"Mail", nullptr, nullptr, nullptr, 1, nullptr, 1, used),
              CStringW(u"Mail"));
    EXPECT_EQ(asserts.Count(), 1);
}

TEST(QVSettingsNaming, MakeUniqueNameStopsAtTheEndOfTheNumbers)
{
    CQvNameSet used(17);
    // The keys go in directly and in lower case; the lookup for "Mail" must still hit them.
    used.SetAt(u"mail", true);
    used.SetAt(u"mail 2147483647", true);
    kvtest::AssertCapture asserts;
    // Counting starts at the largest int32_t value, which is taken as well. There is no next
    // number to try without overflowing, so the result is an empty string and one assertion.
    EXPECT_EQ(QvMakeUniqueName(u"Mail", u" %d", INT32_MAX, used), CStringW());
    EXPECT_EQ(asserts.Count(), 1);
    // A format with anything but %d is never interpreted as a pattern.
    used.RemoveAll();
    // The base name must be taken again, so that a number is needed and the format gets used.
    used.SetAt(u"mail", true);
    EXPECT_EQ(QvMakeUniqueName(u"Mail", u" %s%n %d", 1, used), CStringW(u"Mail %s%n 1"));
}

// Runs the naming and password functions against real files in a scratch folder. The settings and
// shared data are globals that outlive a test, so SetUp has to reset them before each one.
class QVSettingsNamingFolderTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        platform::SetRuntimeFolderForTest(m_root);
        m_scope = std::make_unique<CQvPromptScope>(&m_prompts, &m_clock);
        g_pSharedData->SetMasterPassword(CStringW());
        g_pSharedData->SetCurrentPassword(CStringW());
        ::mkdir(Path("data").c_str(), 0700);
        ::mkdir(Path("data/work").c_str(), 0700);
        m_folder = WPath("data");
        CStringW err;
        // A fatal failure here leaves SetUp at once, and the test body is not run; TearDown still
        // is.
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(m_folder, err));
        QvBumpLogoffCounter();
        // Objects cached by an earlier test would otherwise remain in the global settings while
        // the data folder has changed.
        g_Settings.GetObjectDataCache().Clear(false);
        Refresh();
    }
    void TearDown() override
    {
        // The scope holds pointers to the prompts and the clock of this fixture, so it ends first,
        // before the folders are given back.
        m_scope.reset();
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }
    // Call this after storing logins and before any lookup through g_Settings, as the tests below
    // do.
    static void Refresh()
    {
        g_Settings.SetKelvanorTimeStamp();
        g_Settings.EnsureUptodate();
    }
    /** A stored login with the given fields (name, type, value). */
    void Store(const CStringW& name, std::initializer_list<std::tuple<const char16_t*, QvFieldType, const char16_t*>>
                                         fields,
               bool newAccount = false)
    {
        CQVSettings::CQVPasscard pc;
        pc.SetName(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m_folder);
        pc.m_sMatchURL = u"https://example.com/";
        // The tuples hold name, type, value, while AddField takes the value before the type.
        for (const auto& [field, type, value] : fields)
            pc.AddField(field, value, type, 0);
        if (newAccount)
            pc.SetNewAccount();
        CStringW err;
        // A failed ASSERT only returns from this helper; the calling test goes on.
        ASSERT_TRUE(pc.StorePasscard(false, err)) << testing::PrintToString(err);
    }

    CStringW m_folder;
    CQvScriptedPrompts m_prompts;
    CQvManualClock m_clock;
    // Declared after the prompts and the clock, so that it is destroyed before the objects it
    // points to.
    std::unique_ptr<CQvPromptScope> m_scope;
};

TEST_F(QVSettingsNamingFolderTest, UniqueNameAgainstTheDataFolder)
{
    Store(u"work/MAIL", {{u"pass", QvFieldPassword, u"x"}});
    Store(u"Mail - 1", {{u"pass", QvFieldPassword, u"x"}});
    Refresh();
    const CStringW sep = u" - ";
    // This overload takes no set of used names and checks against the stored logins instead.
    // "work/MAIL" takes the base and "Mail - 1" the first number, which leaves 2.
    EXPECT_EQ(QvMakeGloballyUniquePasscardName(u"Mail", &sep, &sep, &sep, 1, nullptr, 1), CStringW(u"Mail - 2"));
    EXPECT_EQ(QvMakeGloballyUniquePasscardName(u"Bank", &sep, &sep, &sep, 1, nullptr, 1), CStringW(u"Bank"));
}

// An update is accepted only if the password fields agree on one old value, placeholders aside;
// "old" next to "1234" is refused, and so is a new-account login.
TEST_F(QVSettingsNamingFolderTest, UpdateLoginPassword)
{
    struct Case
    {
        const char* what;
        std::vector<std::tuple<const char16_t*, QvFieldType, const char16_t*>> fields;
        bool newAccount;
        bool ok;
    };
    const Case cases[] = {
        {"one password field", {{u"user", QvFieldText, u"alice"}, {u"pass", QvFieldPassword, u"old"}}, false, true},
        {"repeated old password",
         {{u"pass", QvFieldPassword, u"old"}, {u"Password$", QvFieldPassword, u"old"}},
         false,
         true},
        {"placeholders take no part",
         {{u"pass", QvFieldPassword, u"old"}, {u"pin", QvFieldPassword, u"$AnyValueHere$"}},
         false,
         true},
        {"another password differs", {{u"pass", QvFieldPassword, u"old"}, {u"pin", QvFieldPassword, u"1234"}}, false,
         false},
        {"new-account login", {{u"pass", QvFieldPassword, u"old"}}, true, false},
    };
    CPasscard captured;
    captured.AddField(u"pass", u"brand-new", QvFieldPassword, 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStringW name;
        // Each row stores under its own name, "Login 0", "Login 1" and so on, so that no row
        // overwrites the login of another.
        name.Format(u"Login %d", n++);
        CQVSettings::CQVPasscard pc;
        pc.SetName(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), m_folder);
        pc.m_sMatchURL = u"https://example.com/";
        for (const auto& [field, type, value] : c.fields)
            pc.AddField(field, value, type, 0);
        if (c.newAccount)
            pc.SetNewAccount();
        CStringW err;
        ASSERT_TRUE(pc.StorePasscard(false, err)) << testing::PrintToString(err);
        // The update finds the login by its name, so the settings must know the new file first.
        Refresh();
        CPasscard updated;
        EXPECT_EQ(QvUpdateLoginPassword(CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF), captured, updated),
                  c.ok);
        if (!c.ok)
            continue;
        for (POSITION pos = updated.m_lFields.GetHeadPosition(); pos;) {
            const CPasscard::CField& f = updated.m_lFields.GetNext(pos);
            // Repeated password fields must all have changed, not just the first; the placeholder
            // is left out because it is no real password.
            if (f.m_field_type == QvFieldPassword && f.m_sValue != u"$AnyValueHere$") {
                EXPECT_EQ(f.m_sValue, CStringW(u"brand-new"));
            }
        }
        CStringW note;
        updated.GetNoteText(note);
        // Only the fixed ending of the note line is searched for; the text before the colon is not
        // checked.
        EXPECT_NE(note.Find(u": password changed"), -1) << testing::PrintToString(note);
        // The old password is not written into the note.
        EXPECT_EQ(note.Find(u"old"), -1) << testing::PrintToString(note);
    }
}

TEST(QVSettingsNaming, PasswordUpdateWithoutPasswordFieldsStillAddsTheNote)
{
    CPasscard captured;
    captured.AddField(u"pass", u"brand-new", QvFieldPassword, 0);
    CPasscard copy;
    copy.AddField(u"user", u"alice", QvFieldText, 0);
    copy.SetNoteText(u"first line");
    // This overload works on a login in memory and is handed the old password. Having no password
    // field to replace is not a failure.
    ASSERT_TRUE(QvUpdateLoginPassword(captured, copy, u"old"));
    CStringW note;
    copy.GetNoteText(note);
    // Eleven characters are "first line" plus a line feed: the existing note stays in front and
    // the new entry begins on its own line.
    EXPECT_EQ(note.Left(11), CStringW(u"first line\n"));
    EXPECT_NE(note.Find(u": password changed"), -1);
}

TEST(QVSettingsNaming, ScriptedLoginAndEmptyIcon)
{
    CPasscard plain, scripted;
    scripted.AddSpecialField(u"Script$", u"run()", QvFieldUnknown, 0);
    EXPECT_FALSE(QvIsScriptedPasscard(plain));
    EXPECT_TRUE(QvIsScriptedPasscard(scripted));
    ZOT::CZotArray<unsigned char> icon;
    // The element already in the output shows that a failed conversion of empty input does not
    // clear it.
    icon.Add(7);
    EXPECT_FALSE(QvConvertImageToPasscardIcon(ZOT::CZotArray<uint8_t>(), icon));
    EXPECT_EQ(icon.GetCount(), 1u);
}

} // namespace
