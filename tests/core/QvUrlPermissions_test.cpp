#include "QvUrlPermissions.h"

#include <gtest/gtest.h>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

namespace {

// One policy list as the administrator writes it.
struct PolicyList
{
    const char16_t* text;
    uint32_t bit;
    bool domains; // ";" also separates entries
};

struct TableForLists
{
    CQvUrlActionPermissions table;
    explicit TableForLists(std::initializer_list<PolicyList> lists)
    {
        for (const auto& l : lists) {
            if (l.domains)
                table.AddDomainList(l.text, l.bit);
            else
                table.AddUrlList(l.text, l.bit);
        }
    }
    bool Have() const { return !table.IsEmpty(); }
};

// One question to the decision and its answer.
struct Question
{
    const char16_t* address;
    const char16_t* referrer;
    int32_t action;
    int32_t flag;
    bool allowed;
};

void ExpectAnswers(const TableForLists& t, const CQvActionPolicySwitches& sw, std::initializer_list<Question> qs)
{
    for (const auto& q : qs) {
        SCOPED_TRACE(testing::Message() << kvtest::Printable(q.address, int(std::char_traits<char16_t>::length(q.address)))
                                        << " ref=" << kvtest::Printable(q.referrer, int(std::char_traits<char16_t>::length(q.referrer)))
                                        << " action=" << q.action << " flag=" << q.flag);
        EXPECT_EQ(QvIsActionAllowed(t.table, t.Have(), q.address, q.referrer, q.action, q.flag, sw), q.allowed);
    }
}

const CQvActionPolicySwitches kDefaults{};

} // namespace

TEST(QvUrlPermissions, EntriesBecomeLowerCaseKeys)
{
    struct Case { const char16_t* entry; bool usable; const char16_t* key; };
    const Case cases[] = {
        {u"*", true, u"*"},
        {u"http://Example.com/Login/", true, u"http://example.com/login"},
        {u"HTTPS://Example.com/a//", true, u"https://example.com/a/"},
        {u"@https://Ref.example.com/x/", true, u"@https://ref.example.com/x"},
        {u"www.Bank.co.uk", true, u"bank.co.uk"},
        {u"shop.login.example.com", true, u"example.com"},
        {u"@Sub.Example.org", true, u"@example.org"},
        {u"@", false, u""},
        {u"@*", false, u""},
        {u"a/b.com", false, u""},
        {u"ftp://files.example.com", false, u""},
        {u"bad,name.com", false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(c.entry, int(std::char_traits<char16_t>::length(c.entry))));
        CStringW key;
        ASSERT_EQ(CQvUrlActionPermissions::MakeKey(c.entry, key), c.usable);
        if (c.usable) {
            EXPECT_EQ(key, CStringW(c.key));
        }
    }
}

TEST(QvUrlPermissions, ListsSplitUnescapeAndDropUnusableEntries)
{
    CQvUrlActionPermissions t;
    // Domain lists split at ";" as well; address lists only at line ends,
    // which an escaped value carries as "\n".
    t.AddDomainList(u" a.com ; www.b.org\n\n;c.net;bad/one", enActionPermission_AutoFillOnly);
    t.AddUrlList(u"https://x.com/1\\nhttps://x.com/2;https://x.com/3", enActionPermission_NoAutoFill);
    EXPECT_EQ(t.GetKeyBits(u"a.com"), 0x10u);
    EXPECT_EQ(t.GetKeyBits(u"b.org"), 0x10u);
    EXPECT_EQ(t.GetKeyBits(u"c.net"), 0x10u);
    EXPECT_EQ(t.GetKeyBits(u"https://x.com/1"), 0x20u);
    EXPECT_EQ(t.GetKeyBits(u"https://x.com/2;https://x.com/3"), 0x20u);
    EXPECT_EQ(t.GetKeyCount(), 5u);
    EXPECT_EQ(t.GetUsedBits(), 0x30u);

    // A list without one usable entry leaves its bit unused.
    t.AddDomainList(u"bad/one;also:bad", enActionPermission_SaveFormsOnly);
    EXPECT_EQ(t.GetUsedBits(), 0x30u);

    // The same key in two lists carries both bits.
    t.AddDomainList(u"A.com", enActionPermission_NoSaveForms);
    EXPECT_EQ(t.GetKeyBits(u"a.com"), 0x18u);
}

TEST(QvUrlPermissions, EntriesWithUtf8BytesAsUnitsAreDecoded)
{
    // "bücher.de" as a tool writes it: one unit per UTF-8 byte.
    CQvUrlActionPermissions legacy;
    legacy.AddDomainList(u"b\u00c3\u00bccher.de", enActionPermission_AutoFillOnly);
    CQvUrlActionPermissions unicode;
    unicode.AddDomainList(u"b\u00fccher.de", enActionPermission_AutoFillOnly);
    CQvUrlActionPermissions wide;
    wide.AddDomainList(u"\u4f8b\u3048.jp", enActionPermission_AutoFillOnly);

    EXPECT_EQ(legacy.GetKeyBits(u"b\u00fccher.de"), 0x10u);
    EXPECT_EQ(unicode.GetKeyBits(u"b\u00fccher.de"), 0x10u);
    EXPECT_EQ(wide.GetKeyBits(u"\u4f8b\u3048.jp"), 0x10u);
}

TEST(QvUrlPermissions, NoListsAllowOrdinaryActionsOnly)
{
    TableForLists t({});
    ExpectAnswers(t, kDefaults,
                  {{u"https://a.com/", u"", 0, 0, true},
                   {u"https://a.com/", u"", 1, 0, true},
                   {u"https://a.com/", u"", 2, 0, true},
                   {u"https://a.com/", u"", 3, 0, true},
                   {u"https://a.com/", u"", 4, 0, true},
                   {u"https://a.com/", u"", 5, 0, false},
                   {u"https://a.com/", u"", 6, 0, false},
                   {u"", u"", 5, 1, false}});
    bool submit = true;
    EXPECT_FALSE(QvMustBeFilledWithoutAsking(t.table, t.Have(), u"https://a.com/", u"", &submit));
    EXPECT_TRUE(submit) << "without lists the flag is not touched";
}

TEST(QvUrlPermissions, OnlyAndNoListsPerAction)
{
    TableForLists t({{u"Login.Example.com", enActionPermission_AutoFillOnly, true},
                     {u"*", enActionPermission_NoSaveForms, false},
                     {u"shop.example.com;other.org", enActionPermission_NoFillFromIdentities, true},
                     {u"other.org", enActionPermission_FillFromIdentitiesOnly, true},
                     {u"https://Site.com/Login/", enActionPermission_NoFillFromPasscards, false}});
    ExpectAnswers(t, kDefaults,
                  {
                      // The subdomain entry covers its whole registrable domain.
                      {u"https://www.example.com/a", u"", 2, 0, true},
                      {u"http://deep.login.example.com:8080/x", u"", 2, 0, true},
                      {u"https://example.net/", u"", 2, 0, false},
                      {u"https://example.net/", u"", 3, 0, true},
                      // "*" refuses saving forms, and with it offering to save.
                      {u"https://example.com/", u"", 1, 0, false},
                      {u"https://anything.net/", u"", 0, 0, false},
                      // The "no" list wins over the "only" list.
                      {u"https://other.org/", u"", 4, 0, false},
                      {u"https://example.com/", u"", 4, 0, false},
                      {u"https://third.net/", u"", 4, 0, false},
                      // An exact address, with or without its slash, in any case.
                      {u"https://site.com/login", u"", 3, 0, false},
                      {u"HTTPS://SITE.COM/LOGIN/", u"", 3, 0, false},
                      {u"https://site.com/login/more", u"", 3, 0, true},
                      {u"https://site.com/", u"", 3, 0, true},
                  });
}

TEST(QvUrlPermissions, ReferrerEntriesJudgeThePageThatLedHere)
{
    TableForLists byDomain({{u"@Mail.Referrer.com", enActionPermission_NoAutoFill, true}});
    ExpectAnswers(byDomain, kDefaults,
                  {{u"https://a.com/", u"https://x.referrer.com/inbox", 2, 0, false},
                   {u"https://a.com/", u"https://elsewhere.com/", 2, 0, true},
                   {u"https://referrer.com/", u"", 2, 0, true}});

    TableForLists byAddress({{u"@https://portal.example.com/start/", enActionPermission_AutoFillOnly, false}});
    ExpectAnswers(byAddress, kDefaults,
                  {{u"https://b.com/", u"https://Portal.Example.com/Start/", 2, 0, true},
                   {u"https://b.com/", u"https://portal.example.com/start", 2, 0, true},
                   {u"https://b.com/", u"https://portal.example.com/start/x", 2, 0, false},
                   {u"https://portal.example.com/start", u"", 2, 0, false}});
}

TEST(QvUrlPermissions, SuffixKeysMatchEveryDomainEndingWithThem)
{
    TableForLists t({{u".co.uk", enActionPermission_NoAutoFill, true}});
    ASSERT_EQ(t.table.GetSuffixes().GetCount(), 1u);
    const CStringW suffix = t.table.GetSuffixes()[0];
    EXPECT_EQ(suffix[0], u'.');
    ExpectAnswers(t, kDefaults,
                  {{u"https://shop.bank.co.uk/", u"", 2, 0, false},
                   {u"https://bank.com/", u"", 2, 0, true},
                   {u"", u"https://shop.bank.co.uk/", 2, 0, true}});
}

TEST(QvUrlPermissions, SwitchesForSubmitAndForcedSaves)
{
    CQvActionPolicySwitches noFillWithoutSubmit;
    noFillWithoutSubmit.m_bDisableFillWithoutSubmit = true;
    TableForLists none({});
    ExpectAnswers(none, noFillWithoutSubmit,
                  {{u"https://a.com/", u"", 3, 0, false},
                   {u"https://a.com/", u"", 4, 1, false},
                   {u"https://a.com/", u"", 3, 2, true},
                   {u"https://a.com/", u"", 4, 2, true},
                   {u"https://a.com/", u"", 2, 0, true}});

    TableForLists only({{u"a.com", enActionPermission_AutoSaveOnly, true},
                        {u"c.com", enActionPermission_NoSaveForms, true}});
    CQvActionPolicySwitches forceAllowed;
    forceAllowed.m_bDisableForceNonOnlyDomains = false;
    ExpectAnswers(only, kDefaults,
                  {{u"https://a.com/", u"", 0, 0, true},
                   {u"https://b.com/", u"", 0, 0, false},
                   {u"https://b.com/", u"", 0, 1, false}});
    ExpectAnswers(only, forceAllowed,
                  {{u"https://b.com/", u"", 0, 0, false},
                   {u"https://b.com/", u"", 0, 1, true},
                   {u"https://c.com/", u"", 0, 1, false}});
}

TEST(QvUrlPermissions, WithoutAskingLists)
{
    TableForLists t({{u"https://fill.com/login", enActionPermission_FillWithoutAsking, false},
                     {u"https://submit.com/login", enActionPermission_FillSubmitWithoutAsking, false},
                     {u"https://save.com/", enActionPermission_AutoSaveWithoutAsking, false},
                     {u"https://first.com/pw", enActionPermission_FillFirstPasswordFieldOnly, false}});
    struct Case { const char16_t* address; bool fill; bool submit; };
    const Case cases[] = {
        {u"https://fill.com/login/", true, false},
        {u"https://submit.com/login", true, true},
        {u"https://other.com/login", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(c.address, int(std::char_traits<char16_t>::length(c.address))));
        bool submit = true;
        EXPECT_EQ(QvMustBeFilledWithoutAsking(t.table, t.Have(), c.address, u"", &submit), c.fill);
        EXPECT_EQ(submit, c.submit);
        EXPECT_EQ(QvMustBeFilledWithoutAsking(t.table, t.Have(), c.address, u"", nullptr), c.fill);
    }
    ExpectAnswers(t, kDefaults,
                  {{u"https://save.com", u"", 5, 0, true},
                   {u"https://fill.com/login", u"", 5, 0, false},
                   {u"https://first.com/pw", u"", 6, 0, true},
                   {u"https://first.com/", u"", 6, 0, false}});
}

TEST(QvUrlPermissions, UnknownActionsAndZeroBitsAreReported)
{
    kvtest::AssertCapture capture;
    TableForLists t({{u"a.com", enActionPermission_NoAutoFill, true}});
    EXPECT_TRUE(QvIsActionAllowed(t.table, t.Have(), u"https://a.com/", u"", 7, 0, kDefaults));
    EXPECT_EQ(capture.Count(), 1);
    t.table.AddDomainList(u"b.com", enActionPermission_None);
    EXPECT_TRUE(capture.Mentions(u"mask!=enActionPermission_None"));
}
