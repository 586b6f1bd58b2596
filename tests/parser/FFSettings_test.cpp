#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FFSettings.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

namespace {

// A login whose names and values count as read from its file.
CPasscard LoadedLogin()
{
    CPasscard pc;
    pc.m_bLoaded = 1;
    pc.m_bNamesLoaded = 1;
    pc.m_bValuesLoaded = 1;
    return pc;
}

struct FieldSpec
{
    const char16_t* name;
    const char16_t* value;
    QvFieldType type;
};

CPasscard LoginWith(std::initializer_list<FieldSpec> fields)
{
    CPasscard pc = LoadedLogin();
    for (const FieldSpec& f : fields)
        pc.AddField(f.name, f.value, f.type, 0);
    return pc;
}

std::vector<const CPasscard::CField*> Fields(const CPasscard& pc)
{
    std::vector<const CPasscard::CField*> out;
    for (POSITION pos = pc.m_lFields.GetHeadPosition(); pos;)
        out.push_back(&pc.m_lFields.GetNext(pos));
    return out;
}

std::vector<CStringW> Names(const CPasscard::CNameList& list)
{
    std::vector<CStringW> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos));
    return out;
}

} // namespace

TEST(CPasscardModel, NewLoginIsEmpty)
{
    CPasscard pc;
    EXPECT_EQ(pc.m_nScriptsCount, -1);
    EXPECT_EQ(pc.m_nPriority, 0);
    EXPECT_TRUE(pc.m_lFields.IsEmpty());
    EXPECT_FALSE(pc.m_bLoaded);
    EXPECT_FALSE(pc.HasFieldNames());
    EXPECT_TRUE(pc.IsSafenote());
}

TEST(CPasscardModel, OrderIndexesCountPerNameAndSpecialFieldsStayAtZero)
{
    CPasscard pc;
    pc.AddField(u"q", u"1", QvFieldText, 0);
    pc.AddField(u"other", u"x", QvFieldText, 0);
    pc.AddField(u"q", u"2", QvFieldText, 0);
    pc.AddSpecialField(u"q", u"s", QvFieldText, 0);
    pc.AddField(u"q", u"3", QvFieldText, 1);
    const auto f = Fields(pc);
    ASSERT_EQ(f.size(), 5u);
    const int expected[] = {0, 0, 1, 0, 2};
    for (size_t i = 0; i < f.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f[i]->m_nOrderIndex, expected[i]);
    }
    EXPECT_EQ(f[4]->m_bDefaultValue, 1);
    EXPECT_EQ(pc.GetNextOrderIndex(u"q"), 3);
    EXPECT_EQ(pc.GetNextOrderIndex(u"new"), 0);
}

TEST(CPasscardModel, FillingMatchesNameAndOrderAndTypeOnlyForNamelessFields)
{
    CPasscard pc = LoadedLogin();
    pc.SetTwoField(u"alice", u"pw1");
    pc.SetTwoField(u"bob", u"pw2");
    pc.AddField(u"-no-name-", u"", u"", 0, u"checked", QvFieldCheckbox, 0);
    pc.AddField(u"-no-name-", u"", u"", 0, u"typed", QvFieldText, 0);
    pc.AddField(u"", u"", u"", 0, u"blank", QvFieldPassword, 0);
    pc.AddField(u"email", u"", u"", 1, u"second", QvFieldText, 0);

    struct Case
    {
        const char16_t* name;
        int order;
        QvFieldType type;
        bool found;
        const char16_t* value;
    };
    const Case cases[] = {
        {u"User ID$", 0, QvFieldUnknown, true, u"alice"},  // first of two, type not compared
        {u"Password$", 0, QvFieldSelect, true, u"pw1"},
        {u"-no-name-", 0, QvFieldText, true, u"typed"},
        {u"-no-name-", 0, QvFieldCheckbox, true, u"checked"},
        {u"-no-name-", 0, QvFieldRadio, false, u""},
        {u"", 0, QvFieldPassword, true, u"blank"},
        {u"", 0, QvFieldText, false, u""},
        {u"email", 0, QvFieldText, false, u""},
        {u"email", 1, QvFieldText, true, u"second"},
        {u"user id$", 0, QvFieldText, false, u""},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kvtest::Printable(CStringW(c.name)) << " " << c.order << " " << c.type);
        CStringW value;
        EXPECT_EQ(pc.Filling(c.name, c.order, c.type, value), c.found);
        EXPECT_EQ(value, c.found ? c.value : u"");
    }
}

TEST(CPasscardModel, FillingSetUsedMarksOnlyTheFieldFound)
{
    CPasscard pc = LoadedLogin();
    pc.SetTwoField(u"alice", u"pw");
    CStringW value;
    ASSERT_TRUE(pc.FillingSetUsed(u"Password$", 0, QvFieldUnknown, value));
    const auto f = Fields(pc);
    EXPECT_EQ(f[0]->m_bUsed, 0);
    EXPECT_EQ(f[1]->m_bUsed, 1);
}

TEST(CPasscardModel, LoadStateChecksAreReportedAndTheCallProceeds)
{
    CPasscard pc;
    pc.SetTwoField(u"alice", u"pw");
    kvtest::AssertCapture capture;
    CStringW value;
    EXPECT_TRUE(pc.Filling(u"User ID$", 0, QvFieldText, value));
    EXPECT_TRUE(capture.Mentions(u"HasFieldNames() || GetExecuteOnly()"));
    EXPECT_EQ(pc.GetBlocking(), 0);
    EXPECT_TRUE(capture.Mentions(u"HasFieldValues() || GetExecuteOnly()"));
}

TEST(CPasscardModel, FieldNamesAndValuesFollowTheLoadState)
{
    struct Case
    {
        int loaded, names, values, encrypted, decrypted, execOnly;
        bool hasNames, hasValues;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 0, 0, false, false}, {1, 1, 0, 0, 0, 0, true, false}, {1, 0, 1, 0, 0, 0, true, true},
        {1, 0, 1, 1, 0, 0, false, false}, {1, 0, 1, 1, 1, 0, true, true},  {1, 0, 1, 1, 1, 1, false, false},
        {1, 1, 1, 1, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loaded << c.names << c.values << c.encrypted << c.decrypted << c.execOnly);
        CPasscard pc;
        pc.m_bLoaded = c.loaded;
        pc.m_bNamesLoaded = c.names;
        pc.m_bValuesLoaded = c.values;
        pc.m_bEncrypted = c.encrypted;
        pc.m_bDecryptedOK = c.decrypted;
        pc.m_bExecuteOnly = c.execOnly;
        EXPECT_EQ(pc.HasFieldNames(), c.hasNames);
        EXPECT_EQ(pc.HasFieldValues(), c.hasValues);
    }
}

TEST(CPasscardModel, GetTwoFieldFindsThePasswordAndTheTextFieldBeforeIt)
{
    struct Case
    {
        const char* what;
        std::vector<FieldSpec> fields;
        bool realOnly;
        bool result;
        bool hasUser;
        const char16_t* user;
        bool hasPassword;
        const char16_t* password;
        std::vector<int> used;  // field indexes marked used
    };
    const Case cases[] = {
        {"text then password", {{u"u", u"ann", QvFieldText}, {u"p", u"pw", QvFieldPassword}}, false, true, true,
         u"ann", true, u"pw", {0, 1}},
        {"password then text", {{u"p", u"pw", QvFieldPassword}, {u"u", u"ann", QvFieldText}}, false, true, false,
         u"", true, u"pw", {0}},
        {"placeholder password skipped with realOnly",
         {{u"u", u"ann", QvFieldText}, {u"p", u"$AnyValueHere$", QvFieldPassword}, {u"p2", u"pw", QvFieldPassword}},
         true, true, true, u"ann", true, u"pw", {0, 2}},
        {"placeholder password taken without realOnly",
         {{u"u", u"ann", QvFieldText}, {u"p", u"$AnyValueHere$", QvFieldPassword}}, false, true, true, u"ann", true,
         u"$AnyValueHere$", {0, 1}},
        {"nearest text field empty ends the search",
         {{u"u", u"ann", QvFieldText}, {u"u2", u"", QvFieldText}, {u"p", u"pw", QvFieldPassword}}, false, true,
         false, u"", true, u"pw", {2}},
        {"other kinds between are passed over",
         {{u"u", u"ann", QvFieldText}, {u"c", u"on", QvFieldCheckbox}, {u"p", u"pw", QvFieldPassword}}, false,
         true, true, u"ann", true, u"pw", {0, 2}},
        {"older untyped two-field login",
         {{u"User ID$", u"old", QvFieldUnknown}, {u"x", u"y", QvFieldText}, {u"Password$", u"opw", QvFieldUnknown}},
         false, true, true, u"old", true, u"opw", {0, 2}},
        {"no password field", {{u"u", u"ann", QvFieldText}}, false, false, false, u"", false, u"", {}},
        {"only empty password with realOnly", {{u"u", u"ann", QvFieldText}, {u"p", u"", QvFieldPassword}}, true,
         false, false, u"", false, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPasscard pc = LoadedLogin();
        for (const FieldSpec& f : c.fields)
            pc.AddField(f.name, f.value, f.type, 0);
        signed char hasUser = 7, hasPassword = 7;
        CStringW user, password;
        EXPECT_EQ(pc.GetTwoField(hasUser, user, hasPassword, password, c.realOnly), c.result);
        EXPECT_EQ(hasUser != 0, c.hasUser);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(hasPassword != 0, c.hasPassword);
        EXPECT_EQ(password, c.password);
        const auto f = Fields(pc);
        for (size_t i = 0; i < f.size(); ++i) {
            const bool expectUsed = std::find(c.used.begin(), c.used.end(), int(i)) != c.used.end();
            EXPECT_EQ(f[i]->m_bUsed != 0, expectUsed) << "field " << i;
        }
    }
}

TEST(CPasscardModel, CountersAndPasswordQueries)
{
    CPasscard pc = LoginWith({{u"u", u"ann", QvFieldText},
                              {u"area", u"", QvFieldTextArea},
                              {u"p", u"pw", QvFieldPassword},
                              {u"p2", u"", QvFieldPassword},
                              {u"p3", u"$DefaultValue$", QvFieldPassword},
                              {u"t", u"$AnyValueHere$", QvFieldText},
                              {u"sel", u"x", QvFieldSelect},
                              {u"Password$", u"legacy", QvFieldUnknown}});
    pc.UpdateFieldCounters();
    EXPECT_EQ(pc.m_nNonemptyTextFields, 4);  // ann, pw, $DefaultValue$, $AnyValueHere$
    EXPECT_EQ(pc.m_nChangedTextFields, 4);   // ann, empty area, pw, empty p2
    EXPECT_EQ(pc.m_nPasswordFields, 3);
    EXPECT_EQ(pc.m_nNonemptyPasswordFields, 2);
    EXPECT_EQ(pc.NoPasswords(0), 4);
    EXPECT_EQ(pc.NoPasswords(1), 2);
}

TEST(CPasscardModel, HasDuplicatePasswordComparesRealPasswordsInOrder)
{
    struct Case
    {
        const char* what;
        std::vector<FieldSpec> fields;
        std::vector<bool> defaults;
        const char16_t* previous;
        bool result;
        int unmarked;
        const char16_t* previousAfter;
    };
    const Case cases[] = {
        {"new password typed twice",
         {{u"a", u"old", QvFieldPassword}, {u"b", u"new", QvFieldPassword}, {u"c", u"new", QvFieldPassword}},
         {false, false, false}, u"", true, 1, u"new"},
        {"all different", {{u"a", u"x", QvFieldPassword}, {u"b", u"y", QvFieldPassword}}, {true, false}, u"", false, 1,
         u"y"},
        {"placeholders and empties between do not count",
         {{u"a", u"x", QvFieldPassword}, {u"b", u"", QvFieldPassword}, {u"c", u"$DefaultValue$", QvFieldPassword},
          {u"d", u"x", QvFieldPassword}},
         {true, false, false, true}, u"", true, 0, u"x"},
        {"given previous matches the first", {{u"a", u"x", QvFieldPassword}}, {false}, u"x", true, 1, u"x"},
        {"text fields are ignored", {{u"a", u"x", QvFieldText}, {u"b", u"x", QvFieldPassword}}, {false, false}, u"",
         false, 1, u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPasscard pc = LoadedLogin();
        for (size_t i = 0; i < c.fields.size(); ++i)
            pc.AddField(c.fields[i].name, c.fields[i].value, c.fields[i].type, c.defaults[i] ? 1 : 0);
        CStringW previous = c.previous;
        signed char unmarked = 9;
        EXPECT_EQ(pc.HasDuplicatePassword(previous, unmarked), c.result);
        EXPECT_EQ(unmarked, c.unmarked);
        EXPECT_EQ(previous, c.previousAfter);
    }
}

TEST(CPasscardModel, SpecialFieldsHaveTheirNamesTypesAndOrder)
{
    CPasscard pc = LoadedLogin();
    pc.SetNewAccount();
    pc.SetLoginTip(u"tip one");
    pc.SetLoginTip(u"tip two");
    pc.SetPasswordOnly(u"pw");
    pc.AddSpecialField(u"Basic Auth$", u"*", QvFieldUnknown, 0);
    struct Expect
    {
        const char16_t* name;
        const char16_t* value;
        int type;
        int order;
    };
    const Expect expected[] = {{u"New Account$", u"*", 0, 0},
                               {u"LoginTip$", u"tip one", 1, 0},
                               {u"LoginTip$", u"tip two", 1, 1},
                               {u"Password$", u"pw", 2, 0},
                               {u"Basic Auth$", u"*", 0, 0}};
    const auto f = Fields(pc);
    ASSERT_EQ(f.size(), std::size(expected));
    for (size_t i = 0; i < f.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f[i]->m_sName, expected[i].name);
        EXPECT_EQ(f[i]->m_sValue, expected[i].value);
        EXPECT_EQ(f[i]->m_field_type, expected[i].type);
        EXPECT_EQ(f[i]->m_nOrderIndex, expected[i].order);
    }
    EXPECT_TRUE(pc.IsNewAccount());
    EXPECT_TRUE(pc.IsBasicAuth());
    EXPECT_FALSE(LoadedLogin().IsNewAccount());
}

TEST(CPasscardModel, NoteFieldIsPutFirstOrUpdatedInPlace)
{
    CPasscard plain = LoginWith({{u"u", u"ann", QvFieldText}});
    CStringW text;
    EXPECT_FALSE(plain.GetNoteText(text));
    plain.SetNoteText(u"remember me");
    auto f = Fields(plain);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0]->m_sName, u"Note$");
    EXPECT_EQ(f[0]->m_field_type, 0);
    EXPECT_TRUE(plain.GetNoteText(text));
    EXPECT_EQ(text, u"remember me");

    CPasscard old = LoginWith({{u"u", u"ann", QvFieldText}, {u"$Note$", u"", QvFieldUnknown}});
    EXPECT_FALSE(old.GetNoteText(text));  // an empty note is no note text
    old.SetNoteText(u"updated");
    f = Fields(old);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1]->m_sName, u"$Note$");
    EXPECT_EQ(f[1]->m_sValue, u"updated");

    CPasscard two = LoginWith({{u"Note$", u"a", QvFieldUnknown}, {u"x", u"", QvFieldText}, {u"$Note$", u"b", QvFieldUnknown}});
    ASSERT_NE(two.FindNoteField(1), nullptr);
    EXPECT_EQ(two.FindNoteField(1)->m_sValue, u"b");
    EXPECT_EQ(two.FindNoteField(2), nullptr);
}

TEST(CPasscardModel, BookmarkAndSafenoteStartOver)
{
    CPasscard bm = LoginWith({{u"u", u"ann", QvFieldText}});
    bm.m_sGotoURL = u"http://keep.example/";
    bm.SetBookmark(u"http://marked.example/page");
    EXPECT_EQ(bm.m_sMatchURL, u"{Bookmark}");
    EXPECT_EQ(bm.m_sGotoURL, u"http://keep.example/");
    auto f = Fields(bm);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->m_sName, u"Note$");
    EXPECT_EQ(f[0]->m_sValue, u"http://marked.example/page");

    CPasscard sn = LoginWith({{u"u", u"ann", QvFieldText}, {u"p", u"pw", QvFieldPassword}});
    sn.SetSafenote(u"secret text");
    EXPECT_EQ(sn.m_sMatchURL, u"{Offline}");
    EXPECT_EQ(sn.m_sGotoURL, u"{Offline}");
    f = Fields(sn);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->m_sName, u"");
    EXPECT_EQ(f[0]->m_sValue, u"secret text");
    EXPECT_EQ(f[0]->m_field_type, 1);
    EXPECT_TRUE(sn.IsSafenote());
}

TEST(CPasscardModel, KindsAreToldFromTheAddressAndFieldCount)
{
    struct Case
    {
        const char16_t* match;
        int fields;
        bool safenote;
        bool program;
    };
    const Case cases[] = {
        {u"", 0, true, false},
        {u"{Offline}", 2, true, false},
        {u"{Offline}", 3, false, false},
        {u"{offline}", 0, false, false},
        {u"http://a.example/", 0, false, false},
        {u"exe://C:/mail.exe/Inbox", 0, false, true},
        {u"EXE://C:/mail.exe", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kvtest::Printable(CStringW(c.match)) << " " << c.fields);
        CPasscard pc;
        pc.m_sMatchURL = c.match;
        for (int i = 0; i < c.fields; ++i)
            pc.AddField(u"f", u"v", QvFieldText, 0);
        EXPECT_EQ(pc.IsSafenote(), c.safenote);
        EXPECT_EQ(pc.IsNewWin32(), c.program);
    }
}

TEST(CPasscardModel, OnlyALoginOfAWebPageThatBlocksNothingIsHtml)
{
    struct Case
    {
        const char* what;
        const char16_t* match;
        bool blocking;
        bool html;
    };
    const Case cases[] = {
        {"a web page's login", u"http://a.example/", false, true},
        {"a bookmark", u"{Bookmark}", false, false},
        {"a dialog login", u"{Win32Dlg}", false, false},
        {"a program login", u"exe://C:/mail.exe/Inbox", false, false},
        {"a blocked site", u"http://b.example/", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPasscard pc = LoginWith({{u"User ID$", u"ann", QvFieldText}, {u"Password$", u"pw", QvFieldPassword},
                                  {u"x", u"y", QvFieldText}});
        pc.m_sMatchURL = c.match;
        if (c.blocking) {
            pc = LoadedLogin();
            pc.m_sMatchURL = c.match;
            pc.SetBlocking(1);
        }
        EXPECT_EQ(pc.IsHtml(), c.html);
    }
    CPasscard note = LoginWith({{u"u", u"ann", QvFieldText}});
    note.SetSafenote(u"text");
    EXPECT_FALSE(note.IsHtml()) << "a safenote";
}

TEST(CPasscardModel, BlockingFlagsFromBlockingFields)
{
    struct Case
    {
        const char* what;
        std::vector<FieldSpec> fields;
        int flags;
    };
    const Case cases[] = {
        {"no fields", {}, 0},
        {"NoAutoFill set", {{u"-NoAutoFill-", u"*", QvFieldUnknown}}, 19},
        {"NoAutoFill empty", {{u"-NoAutoFill-", u"", QvFieldUnknown}}, 16},
        {"identity", {{u"-NoAutoFillFromIdentity-", u"*", QvFieldUnknown}}, 18},
        {"passcard", {{u"-NoAutoFillFromPasscard-", u"*", QvFieldUnknown}}, 17},
        {"save", {{u"-NoAutoSave-", u"*", QvFieldUnknown}}, 20},
        {"names are case-sensitive", {{u"-noautosave-", u"*", QvFieldUnknown}}, 0},
        {"ordinary fields", {{u"u", u"*", QvFieldText}}, 0},
        {"five fields hold no blocking",
         {{u"-NoAutoFill-", u"*", QvFieldUnknown},
          {u"a", u"", QvFieldText},
          {u"b", u"", QvFieldText},
          {u"c", u"", QvFieldText},
          {u"d", u"", QvFieldText}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPasscard pc = LoadedLogin();
        for (const FieldSpec& f : c.fields)
            pc.AddSpecialField(f.name, f.value, f.type, 0);
        EXPECT_EQ(pc.GetBlocking(), c.flags);
    }
}

TEST(CPasscardModel, SetBlockingWritesTheThreeFieldsAndReadsBack)
{
    for (int flags = 0; flags < 8; ++flags) {
        SCOPED_TRACE(flags);
        CPasscard pc = LoadedLogin();
        pc.SetBlocking(flags);
        const auto f = Fields(pc);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0]->m_sName, u"-NoAutoFillFromIdentity-");
        EXPECT_EQ(f[1]->m_sName, u"-NoAutoFillFromPasscard-");
        EXPECT_EQ(f[2]->m_sName, u"-NoAutoSave-");
        EXPECT_EQ(f[0]->m_sValue, (flags & 2) ? u"*" : u"");
        EXPECT_EQ(pc.GetBlocking(), 16 | flags);
    }
}

TEST(CPasscardModel, LinksKeepEachNameOnceAndCopiesOwnTheirLookups)
{
    CPasscard pc;
    CPasscard::CNameList names;
    for (const char16_t* n : {u"first", u"second", u"first", u"third"})
        names.AddTail(n);
    pc.SetPasscardsAfter(names);
    EXPECT_EQ(Names(pc.m_lsPasscardsAfter), (std::vector<CStringW>{u"first", u"second", u"third"}));
    pc.AddPasscardBefore(u"pre");
    pc.AddPasscardBefore(u"pre");
    EXPECT_EQ(Names(pc.m_lsPasscardsBefore), (std::vector<CStringW>{u"pre"}));

    // The copy's lookups must refer to its own lists: the original is gone
    // before the copy is used (a dangling position would be caught here).
    auto original = std::make_unique<CPasscard>(pc);
    CPasscard copy;
    copy = *original;
    original.reset();
    copy.AddPasscardAfter(u"second");
    copy.AddPasscardAfter(u"fourth");
    EXPECT_EQ(Names(copy.m_lsPasscardsAfter), (std::vector<CStringW>{u"first", u"second", u"third", u"fourth"}));
    EXPECT_EQ(copy.m_mapPasscardsAfter.GetCount(), 4u);
    for (POSITION pos = copy.m_mapPasscardsAfter.GetStartPosition(); pos;) {
        const auto* pair = copy.m_mapPasscardsAfter.GetNext(pos);
        EXPECT_EQ(copy.m_lsPasscardsAfter.GetAt(pair->m_value), pair->m_key);
    }

    copy.m_sPasscardID = u"id-1";
    copy.ClearPasscardLinks();
    EXPECT_TRUE(copy.m_sPasscardID.IsEmpty());
    EXPECT_TRUE(copy.m_lsPasscardsAfter.IsEmpty());
    EXPECT_TRUE(copy.m_lsPasscardsBefore.IsEmpty());
    copy.AddPasscardBefore(u"pre");
    EXPECT_EQ(copy.m_lsPasscardsBefore.GetCount(), 1u);
}

TEST(CPasscardModel, RemovingALinkSaysWhetherItWasThere)
{
    CPasscard pc;
    for (const char16_t* n : {u"a", u"b", u"c"})
        pc.AddPasscardAfter(n);
    pc.AddPasscardBefore(u"b");
    EXPECT_TRUE(pc.RemovePasscardAfter(u"b"));
    EXPECT_FALSE(pc.RemovePasscardAfter(u"b"));
    EXPECT_FALSE(pc.RemovePasscardAfter(u"missing"));
    EXPECT_EQ(Names(pc.m_lsPasscardsAfter), (std::vector<CStringW>{u"a", u"c"}));
    EXPECT_EQ(Names(pc.m_lsPasscardsBefore), (std::vector<CStringW>{u"b"}));
    // The removed id can be added again, at the end.
    pc.AddPasscardAfter(u"b");
    EXPECT_EQ(Names(pc.m_lsPasscardsAfter), (std::vector<CStringW>{u"a", u"c", u"b"}));
    EXPECT_TRUE(pc.RemovePasscardBefore(u"b"));
    EXPECT_TRUE(pc.m_lsPasscardsBefore.IsEmpty());
    EXPECT_TRUE(pc.m_mapPasscardsBefore.IsEmpty());
}

TEST(CPasscardModel, CopyCarriesTheWholeState)
{
    CPasscard pc = LoginWith({{u"u", u"ann", QvFieldText}});
    pc.m_sMatchURL = u"http://a.example/";
    pc.m_bEncrypted = 1;
    pc.m_bDecryptedOK = 1;
    pc.SetPassword(u"item pw");
    pc.m_sSecretBlock = u"block";
    pc.m_bInMemory = 1;
    pc.AddFrameURL(u"0.1", u"main", u"http://a.example/f");
    CPasscard copy(pc);
    EXPECT_EQ(copy.m_sMatchURL, pc.m_sMatchURL);
    EXPECT_EQ(copy.GetPassword(), u"item pw");
    EXPECT_EQ(copy.m_sSecretBlock, u"block");
    EXPECT_EQ(copy.m_bInMemory, 1);
    EXPECT_EQ(copy.m_lFields.GetCount(), 1u);
    EXPECT_EQ(copy.GetNextOrderIndex(u"u"), 1);
    CStringW v;
    EXPECT_TRUE(copy.m_mapFrameUrlByIndex.Lookup(u"0.1", v));
    EXPECT_EQ(v, u"http://a.example/f");
    // Deep: changing the copy leaves the original alone.
    copy.m_lFields.GetHead().m_sValue = u"changed";
    EXPECT_EQ(pc.m_lFields.GetHead().m_sValue, u"ann");
}

TEST(CPasscardModel, FrameAddressesNeedAnIndexPath)
{
    CPasscard pc;
    pc.AddFrameURL(u"", u"name", u"http://x/");
    pc.AddFrameURL(u"1", u"", u"http://y/");
    pc.AddFrameURL(u"2", u"login", u"http://z/");
    EXPECT_EQ(pc.m_mapFrameUrlByIndex.GetCount(), 2u);
    EXPECT_EQ(pc.m_mapFrameIndexByName.GetCount(), 1u);
    CStringW v;
    EXPECT_TRUE(pc.m_mapFrameIndexByName.Lookup(u"login", v));
    EXPECT_EQ(v, u"2");
}

TEST(CPasscardModel, ClearLevels)
{
    auto filled = [] {
        CPasscard pc = LoginWith({{u"u", u"ann", QvFieldText}});
        pc.m_sMatchURL = u"http://a.example/";
        pc.m_nScriptsCount = 3;
        pc.m_nPriority = 2;
        pc.m_sPasscardID = u"id";
        pc.AddPasscardAfter(u"next");
        pc.m_bEncrypted = 1;
        pc.m_bPasswordFirst = 1;
        pc.m_sPrompt = u"prompt";
        pc.UpdateFieldCounters();
        return pc;
    };
    CPasscard none = filled();
    none.ClearPC(-1);
    EXPECT_EQ(none.m_lFields.GetCount(), 1u);
    EXPECT_EQ(none.m_sMatchURL, u"http://a.example/");

    CPasscard fields = filled();
    fields.ClearPC(0);
    EXPECT_TRUE(fields.m_lFields.IsEmpty());
    EXPECT_EQ(fields.GetNextOrderIndex(u"u"), 0);
    EXPECT_EQ(fields.m_bPasswordFirst, 0);
    EXPECT_EQ(fields.m_nNonemptyTextFields, 0);
    EXPECT_EQ(fields.m_sMatchURL, u"http://a.example/");
    EXPECT_EQ(fields.m_bEncrypted, 1);

    CPasscard all = filled();
    all.ClearPC(1);
    EXPECT_TRUE(all.m_lFields.IsEmpty());
    EXPECT_TRUE(all.m_sMatchURL.IsEmpty());
    EXPECT_EQ(all.m_nPriority, 0);
    EXPECT_EQ(all.m_bEncrypted, 0);
    EXPECT_EQ(all.m_bLoaded, 0);
    EXPECT_TRUE(all.m_sPrompt.IsEmpty());
    EXPECT_TRUE(all.m_sPasscardID.IsEmpty());
    EXPECT_EQ(all.m_nScriptsCount, 3);
    EXPECT_EQ(Names(all.m_lsPasscardsAfter), (std::vector<CStringW>{u"next"}));
}

TEST(CPasscardModel, ProtectionSettersReportMisuseAndProceed)
{
    {
        kvtest::AssertCapture capture;
        CPasscard pc;
        pc.SetEncrypted(1);
        EXPECT_EQ(capture.Count(), 0);
        EXPECT_EQ(pc.m_bEncrypted, 1);
        EXPECT_EQ(pc.m_bDecryptedOK, 1);
        pc.SetPassword(u"s3cret");
        EXPECT_EQ(capture.Count(), 0);
        EXPECT_NE(pc.m_sPassword, u"s3cret");  // kept scrambled
        EXPECT_EQ(pc.m_sPassword.GetLength(), 6);
        EXPECT_EQ(pc.GetPassword(), u"s3cret");
        pc.SetCipherType(enCipherType_AES, enCipherKeyScheme_Dual);
        EXPECT_EQ(capture.Count(), 0);
        EXPECT_EQ(pc.m_nCipherType, 3);
        EXPECT_EQ(pc.m_nKeyScheme, 1);
        EXPECT_EQ(pc.m_bCipherTypeSet, 1);
    }
    struct Case
    {
        const char* what;
        void (*call)(CPasscard&);
        const char16_t* report;
    };
    const Case cases[] = {
        {"password on an unprotected login", [](CPasscard& pc) { pc.SetPassword(u"x"); }, u"m_bEncrypted"},
        {"password of 50 units",
         [](CPasscard& pc) {
             pc.m_bEncrypted = 1;
             pc.SetPassword(CStringW(u'x', 50));
         },
         u"m_sPassword.GetLength()<QV_PASSWORD_CHARS"},
        {"protect an undecrypted login",
         [](CPasscard& pc) {
             pc.m_bEncrypted = 1;
             pc.SetEncrypted(0);
         },
         u"m_bDecryptedOK || !m_bEncrypted"},
        {"cipher type out of range",
         [](CPasscard& pc) { pc.SetCipherType(EnCipherType(6), enCipherKeyScheme_Single); },
         u"m_nCipherType>=0 && m_nCipherType<enCipherType_Max"},
        {"key scheme out of range",
         [](CPasscard& pc) { pc.SetCipherType(enCipherType_AES, EnCipherKeyScheme(2)); },
         u"m_nKeyScheme>=0 && m_nKeyScheme<enCipherKeyScheme_Max"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::AssertCapture capture;
        CPasscard pc;
        c.call(pc);
        EXPECT_TRUE(capture.Mentions(c.report));
    }
    CPasscard pc;
    pc.m_bEncrypted = 1;
    kvtest::AssertCapture capture;
    pc.SetPassword(CStringW(u'y', 50));
    EXPECT_EQ(pc.GetPassword(), CStringW(u'y', 50));  // reported and kept
}

// ---- submit control ----------------------------------------------------------------

TEST(CSubmitFormInfo, StringFormAndReadBack)
{
    struct Case
    {
        const char* what;
        int pos1, pos2;
        const char16_t* key;
        const char16_t* images;
        int flag;
        const char16_t* caption;
        const char16_t* text;
    };
    const Case cases[] = {
        {"default record", -1, -1, u"", u"", 0, u"", u"-1:-1:::0:"},
        {"ordinary button", 12, 40, u"login", u"site.example/img/go.png", 1, u"Log in",
         u"12:40:login:site.example/img/go.png:1:Log in"},
        {"caption with colon and percent", 3, 4, u"go", u"", 0, u"50% off: now",
         u"3:4:go::0:50%25 off%3A now"},
        {"enter key in a password field", 7, -1, u"-password-", u"a/b|c/d", 255, u"", u"7:-1:-password-:a/b|c/d:255:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSubmitFormInfo info;
        info.m_nPos1 = c.pos1;
        info.m_nPos2 = c.pos2;
        info.m_sButtonKey = c.key;
        info.m_sImages = c.images;
        info.m_bFlag = static_cast<uint8_t>(c.flag);
        info.m_sButtonCaption = c.caption;
        info.m_sTagName = u"input";  // not part of the string form
        info.m_bCheck = 1;
        CStringW text = u"stale";
        EXPECT_TRUE(info.ToString(text));
        EXPECT_EQ(text, c.text);

        const CSubmitFormInfo back(text);
        EXPECT_EQ(back.m_nPos1, c.pos1);
        EXPECT_EQ(back.m_nPos2, c.pos2);
        EXPECT_EQ(back.m_sButtonKey, c.key);
        EXPECT_EQ(back.m_sImages, c.images);
        EXPECT_EQ(back.m_bFlag, c.flag);
        EXPECT_EQ(back.m_sButtonCaption, c.caption);
        EXPECT_TRUE(back.m_sTagName.IsEmpty());
        EXPECT_EQ(back.m_bCheck, 0);
    }
}

TEST(CSubmitFormInfo, ReadsShortAndOddTexts)
{
    struct Case
    {
        const char16_t* text;
        int pos1, pos2;
        const char16_t* key;
        const char16_t* images;
        int flag;
        const char16_t* caption;
    };
    const Case cases[] = {
        {u"", 0, -1, u"", u"", 0, u""},  // the first number meets the end at once
        {u"5:6", 5, 6, u"", u"", 0, u""},
        {u"x:y:key:img:1:cap", -1, -1, u"x", u"y", 0, u"key"},
        {u"1:2:a:b:c:d:e", 1, 2, u"a", u"b", 0, u"c"},
        {u"1:2:k:i:300:%253A", 1, 2, u"k", u"i", 44, u"%3A"},
        {u"1:2:k:i:0:%3A", 1, 2, u"k", u"i", 0, u":"},
        {u"1:2:k:i:0:a:b", 1, 2, u"k", u"i", 0, u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        const CSubmitFormInfo info{CStringW(c.text)};
        EXPECT_EQ(info.m_nPos1, c.pos1);
        EXPECT_EQ(info.m_nPos2, c.pos2);
        EXPECT_EQ(info.m_sButtonKey, c.key);
        EXPECT_EQ(info.m_sImages, c.images);
        EXPECT_EQ(info.m_bFlag, c.flag);
        EXPECT_EQ(info.m_sButtonCaption, c.caption);
    }
}

TEST(CSubmitFormInfo, FieldReaders)
{
    struct IntCase
    {
        const char16_t* text;
        int start;
        int result;
        int end;
    };
    const IntCase ints[] = {
        {u"12:3", 0, 12, 3}, {u"12", 0, 12, 3},  {u"", 0, 0, 1},    {u"12x", 0, -9, 0},
        {u"7", 1, 0, 2},     {u"7", 2, -9, 2},   {u":", 0, 0, 1},   {u"-4:", 0, -4, 3},
        {u"-:", 0, -9, 0},   {u" 1:", 0, -9, 0}, {u"+1:", 0, -9, 0},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(testing::Message() << kvtest::Printable(CStringW(c.text)) << " at " << c.start);
        int pos = c.start;
        EXPECT_EQ(QvReadIntFromString(c.text, pos, u':', -9), c.result);
        EXPECT_EQ(pos, c.end);
    }
    struct StrCase
    {
        const char16_t* text;
        int start;
        const char16_t* result;
        int end;
    };
    const StrCase strs[] = {
        {u"ab:cd", 0, u"ab", 3}, {u"ab:cd", 3, u"cd", 5}, {u"ab:cd", 5, u"", 5},
        {u"ab:cd", 6, u"", 6},   {u":", 0, u"", 1},       {u"abc", 1, u"bc", 3},
    };
    for (const StrCase& c : strs) {
        SCOPED_TRACE(testing::Message() << kvtest::Printable(CStringW(c.text)) << " at " << c.start);
        int pos = c.start;
        EXPECT_EQ(QvReadStringFromString(c.text, pos, u':'), c.result);
        EXPECT_EQ(pos, c.end);
    }
}

TEST(CSubmitFormInfo, LoginKeepsTheFirstSubmitField)
{
    CPasscard pc = LoadedLogin();
    CSubmitFormInfo out;
    out.m_nPos1 = 99;
    EXPECT_FALSE(pc.GetButtonToClick(out));
    EXPECT_EQ(out.m_nPos1, -1);
    EXPECT_TRUE(out.m_sButtonKey.IsEmpty());

    CSubmitFormInfo first;
    first.m_nPos1 = 1;
    first.m_sButtonKey = u"signin";
    first.m_sButtonCaption = u"Sign: in";
    CSubmitFormInfo second;
    second.m_nPos1 = 2;
    EXPECT_TRUE(pc.SetButtonToClick(first));
    EXPECT_TRUE(pc.SetButtonToClick(second));
    ASSERT_EQ(pc.m_lFields.GetCount(), 2u);
    EXPECT_EQ(pc.m_lFields.GetHead().m_sName, u"Submit$");
    EXPECT_EQ(pc.m_lFields.GetHead().m_nOrderIndex, 0);
    EXPECT_EQ(pc.m_lFields.GetHead().m_field_type, 0);
    ASSERT_TRUE(pc.GetButtonToClick(out));
    EXPECT_EQ(out.m_nPos1, 1);
    EXPECT_EQ(out.m_sButtonKey, u"signin");
    EXPECT_EQ(out.m_sButtonCaption, u"Sign: in");
}
