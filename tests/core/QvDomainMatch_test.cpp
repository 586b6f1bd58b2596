#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "QvDomainMatch.h"
#include "QvUrlParts.h"
#include "qv-options-common.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-string-num.h"

namespace {

ZOT::CZotArray<CStringW> Lines(std::initializer_list<const char16_t*> texts)
{
    ZOT::CZotArray<CStringW> lines;
    for (const char16_t* t : texts)
        lines.Add(t);
    return lines;
}

CQvDataOptions OptionsWithLines(const char* count, std::initializer_list<std::pair<const char*, const char*>> values)
{
    CQvDataOptions options;
    if (count)
        options.SetValue("[DOMAINS EQUIV]", "DomEqCount", CStringA(count));
    options.SetValue("[DOMAINS EQUIV]", "DomEqVer", CStringA("1"));
    for (const auto& v : values)
        options.SetValue("[DOMAINS EQUIV]", v.first, CStringA(v.second));
    return options;
}

} // namespace

TEST(CDomainMatch, BuiltinGroupsAreRegistrableDomains)
{
    ASSERT_EQ(g_nQvBuiltinDomainsEquiv, 37);
    std::map<uint32_t, int> sizes;
    for (int i = 0; i < g_nQvBuiltinDomainsEquiv; ++i) {
        const CStringW domain = g_aQvBuiltinDomainsEquiv[i].domain;
        SCOPED_TRACE(kvtest::Printable(domain));
        ++sizes[g_aQvBuiltinDomainsEquiv[i].group];
        // Each entry is exactly what the registrable-domain computation gives.
        EXPECT_EQ(QvDomainFromUrl(u"http://www." + domain + u"/", true, false, false, false), domain);
    }
    const std::map<uint32_t, int> expected = {{0, 4}, {1, 4}, {2, 7}, {3, 4}, {4, 6},
                                              {5, 3}, {6, 2}, {7, 2}, {8, 3}, {9, 2}};
    EXPECT_EQ(sizes, expected);

    CDomainMatch matcher;
    EXPECT_FALSE(matcher.IsInitialized());
    matcher.Init();
    EXPECT_TRUE(matcher.IsInitialized());
    EXPECT_EQ(matcher.GetCount(), 37u);
    matcher.Reset();
    EXPECT_FALSE(matcher.IsInitialized());
    EXPECT_EQ(matcher.GetCount(), 0u);
}

TEST(CDomainMatch, UrlDomainMatch)
{
    CDomainMatch matcher;
    matcher.Init();
    ASSERT_TRUE(matcher.AddDomainEquiv(0x100001, u"10.0.0.1"));
    ASSERT_TRUE(matcher.AddDomainEquiv(0x100001, u"intranet.example"));
    struct Case
    {
        const char16_t* first;
        const char16_t* second;
        bool match;
    };
    const Case cases[] = {
        {u"http://shop.example.com/a", u"https://shop.example.com:8443/b", true},
        {u"http://shop.example.com/", u"ftp://shop.example.com/", false},
        {u"file:///home/u/a.html", u"file:///etc/b.html", true},
        {u"{Win32Dlg}", u"{Win32Dlg}", true},
        {u"{Win32Dlg}", u"http://example.com/", false},
        {u"exe://C:\\Apps\\Tool.exe", u"http://tool.example/", false},
        {u"exe://C:\\Apps\\Tool.exe/Sign in", u"exe://\"D:\\Other\\TOOL.exe\"", true},
        {u"exe://C:\\Apps\\Tool.exe", u"exe://C:\\Apps\\Other.exe", false},
        {u"http://example.com/", u"http://www.example.com/login", true},
        {u"http://a.shop.example.co.uk/", u"https://b.example.co.uk/", true},
        {u"http://bank.co.uk/", u"http://other.co.uk/", false},
        {u"http://www.bank.com/", u"http://wwwbank.com/", false},
        {u"http://cgi.co.uk/", u"http://www.co.uk/", false},
        {u"http://www.gmail.com/", u"https://accounts.google.com/", true},
        {u"https://mail.google.com/", u"https://www.wsj.com/", false},
        {u"http://10.0.0.1/", u"http://10.0.0.1:8080/", true},
        {u"http://10.0.0.1/", u"http://intranet.example/", false},
        {u"http://10.0.0.1/", u"http://10.0.0.2/", false},
        {u"mailto:a@example.com", u"mailto:a@example.com", false},
        {u"http://127.0.0.1/", u"http://localhost/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.first) + u" | " + c.second));
        EXPECT_EQ(matcher.UrlDomainMatch(c.first, c.second), c.match);
        EXPECT_EQ(matcher.UrlDomainMatch(c.second, c.first), c.match);
    }
    // One site worked out once answers for every address as the plain call
    // does, whatever was asked before (its domain is kept after the first
    // need).
    for (const Case& site : cases) {
        const CDomainMatch::CSite prepared(site.first);
        for (const Case& c : cases) {
            SCOPED_TRACE(kvtest::Printable(CStringW(site.first) + u" | " + c.second));
            EXPECT_EQ(matcher.UrlDomainMatch(prepared, c.second), matcher.UrlDomainMatch(site.first, c.second));
        }
    }
}

// The keys that let the site test skip reading a login's host and domain
// must agree whenever the texts compare equal, or two addresses of one site
// would stop matching.
TEST(CDomainMatch, TextKeyAgreesWithTextEquality)
{
    const char16_t tailA[] = u"shop.example\0a";
    const char16_t tailB[] = u"shop.example\0b";
    struct Case
    {
        CStringW first;
        CStringW second;
    };
    const Case cases[] = {
        {u"", CStringW()},
        {u"shop.example", CStringW(u"shop.") + u"example"},
        {u"shop.example", u"shop.exampl"},
        {u"shop.example", u"Shop.example"},
        {CStringW(tailA, int(std::size(tailA)) - 1), CStringW(tailB, int(std::size(tailB)) - 1)},
        {CStringW(tailA, int(std::size(tailA)) - 1), u"shop.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(c.first + u" | " + c.second));
        if (c.first == c.second)
            EXPECT_EQ(CDomainMatch::TextKey(c.first), CDomainMatch::TextKey(c.second));
        else
            EXPECT_NE(CDomainMatch::TextKey(c.first), CDomainMatch::TextKey(c.second)) << "a poor key for these";
    }
}

TEST(CDomainMatch, EntriesAndDomainText)
{
    CDomainMatch matcher;
    EXPECT_FALSE(matcher.AddDomainEquiv(5, u""));
    EXPECT_TRUE(matcher.AddDomainEquiv(5, u"a.example"));
    EXPECT_TRUE(matcher.AddDomainEquiv(5, u"a.example"));
    EXPECT_FALSE(matcher.AddDomainEquiv(6, u"a.example"));
    uint32_t id = 0;
    ASSERT_TRUE(matcher.GetDomainEquivId(u"a.example", id));
    EXPECT_EQ(id, 5u);
    EXPECT_FALSE(matcher.GetDomainEquivId(u"A.example", id));

    struct Case
    {
        const char16_t* text;
        bool correct;
    };
    const Case cases[] = {{u"example.com", true}, {u"", false},           {u"a=b", false}, {u"a\\b", false},
                          {u"a'b", false},       {u"a/b", false},         {u"a:8", false}, {u"*.com", false},
                          {u"a?", false},        {u"\"a\"", false},       {u"<a>", false}, {u"a|b", false},
                          {u"a&b", false},       {u"a,b", false},         {u"b\u00FCcher.de", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        EXPECT_EQ(CDomainMatch::IsDomainCorrect(c.text), c.correct);
    }
}

TEST(CQVSettingsDomainMatch, CheckUserDomains)
{
    CQVSettingsDomainMatch settings;
    CDomainMatch matcher;
    bool changed = false;
    CStringW errText;

    // A line joins the built-in group of its first known domain; parts are
    // reduced to their registrable domains.
    ASSERT_TRUE(settings.CheckUserDomains(
        Lines({u" www.Shop.Example.co.uk = gmail.com ", u"", u"a.example=b.example", u"b.example = c.example"}),
        changed, false, matcher, errText));
    EXPECT_TRUE(changed);
    uint32_t id = 0;
    ASSERT_TRUE(matcher.GetDomainEquivId(u"example.co.uk", id));
    EXPECT_EQ(id, 8u);
    EXPECT_TRUE(matcher.UrlDomainMatch(u"https://login.example.co.uk/", u"https://www.blogger.com/"));
    // Every line that joins no group takes an id, the empty one too; a later
    // line naming an earlier line's domain joins it.
    ASSERT_TRUE(matcher.GetDomainEquivId(u"a.example", id));
    EXPECT_EQ(id, 0x100002u);
    ASSERT_TRUE(matcher.GetDomainEquivId(u"c.example", id));
    EXPECT_EQ(id, 0x100002u);
    EXPECT_TRUE(matcher.UrlDomainMatch(u"http://a.example/", u"http://c.example/"));

    // Two groups in one line.
    CDomainMatch other;
    EXPECT_FALSE(settings.CheckUserDomains(Lines({u"gmail.com = x.example = norton.com"}), changed, true, other,
                                           errText));
    EXPECT_EQ(errText, u"There are domains from different equivalences in the string 'gmail.com = x.example = "
                       u"norton.com'");

    // Wrong parts: reported when not silent, dropped when silent.
    errText.Empty();
    EXPECT_FALSE(settings.CheckUserDomains(Lines({u"a.example = http://b.example = c/d", u"e.example=f:8"}),
                                           changed, false, other, errText));
    EXPECT_EQ(errText, u"Only domains can be defined here. Domains can not contain chars '=\\'/:*?\"<>|&,'. Wrong "
                       u"Domain(s):\n'http://b.example; c/d; f:8'");
    errText.Empty();
    EXPECT_TRUE(settings.CheckUserDomains(Lines({u"a.example = http://b.example = c/d", u"e.example=f:8"}), changed,
                                          true, other, errText));
    EXPECT_TRUE(errText.IsEmpty());
    EXPECT_FALSE(other.GetDomainEquivId(u"b.example", id));
    EXPECT_TRUE(other.GetDomainEquivId(u"e.example", id));
    EXPECT_EQ(id, 0x100002u);
}

TEST(CQVSettingsDomainMatch, UpdateFromOptions)
{
    CQVSettingsDomainMatch settings;
    EXPECT_FALSE(settings.GetDomainsEquiv().IsInitialized());

    // An empty section gives exactly the built-in groups.
    settings.UpdateDomainsEquiv(CQvDataOptions());
    EXPECT_TRUE(settings.GetDomainsEquiv().IsInitialized());
    EXPECT_EQ(settings.GetDomainsEquiv().GetCount(), 37u);
    EXPECT_FALSE(settings.UrlDomainMatch(u"http://one.example/", u"http://two.example/"));

    // The user's lines (UTF-8 values) are applied and kept.
    const CQvDataOptions first =
        OptionsWithLines("2", {{"0", "one.example = two.example"}, {"1", "b\xC3\xBC" "cher.example = norton.com"}});
    settings.UpdateDomainsEquiv(first);
    EXPECT_TRUE(settings.UrlDomainMatch(u"http://one.example/", u"http://www.two.example/"));
    EXPECT_TRUE(settings.UrlDomainMatch(u"http://b\u00FCcher.example/", u"https://symantec.com/"));
    ASSERT_EQ(settings.GetDomainsEquivLines().GetCount(), 2u);
    EXPECT_EQ(settings.GetDomainsEquivLines()[1], u"b\u00FCcher.example = norton.com");
    EXPECT_EQ(settings.GetDomainsEquiv().GetCount(), 40u);

    // The same lines again leave everything as it is.
    bool changed = true;
    CStringW errText;
    CDomainMatch untouched;
    ZOT::CZotArray<CStringW> lines;
    ASSERT_TRUE(CQVSettingsDomainMatch::LoadUserDomainEquiv(first, lines));
    EXPECT_TRUE(settings.CheckUserDomains(lines, changed, true, untouched, errText));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(untouched.IsInitialized());

    // A failing set of lines never reaches the matcher.
    settings.UpdateDomainsEquiv(OptionsWithLines("1", {{"0", "one.example = gmail.com = norton.com"}}));
    EXPECT_TRUE(settings.UrlDomainMatch(u"http://one.example/", u"http://two.example/"));
    EXPECT_EQ(settings.GetDomainsEquivLines().GetCount(), 2u);

    // A new set of lines replaces the groups of the old one.
    settings.UpdateDomainsEquiv(OptionsWithLines("1", {{"0", "three.example = four.example"}}));
    EXPECT_FALSE(settings.UrlDomainMatch(u"http://one.example/", u"http://two.example/"));
    EXPECT_TRUE(settings.UrlDomainMatch(u"http://three.example/", u"http://four.example/"));
    EXPECT_EQ(settings.GetDomainsEquiv().GetCount(), 39u);
    settings.UpdateDomainsEquiv(first);

    // The list form, and its empty list.
    ZOT::CZotArray<CStringW> urls;
    {
        kvtest::AssertCapture capture;
        EXPECT_FALSE(settings.UrlDomainMatch(urls, u"http://one.example/"));
        EXPECT_TRUE(capture.Mentions(u"asURLs.GetCount()!=0"));
    }
    urls.Add(u"http://elsewhere.example/");
    urls.Add(u"http://two.example/login");
    EXPECT_TRUE(settings.UrlDomainMatch(urls, u"https://one.example/"));
    EXPECT_FALSE(settings.UrlDomainMatch(urls, u"https://three.example/"));
}

// The settings' matcher keeps each second address worked out: asked again,
// after other addresses, after texts that differ only in case or after a NUL,
// and after the user's groups change, it answers as a fresh matcher does.
TEST(CQVSettingsDomainMatch, KeptAddressesAnswerAsAFreshMatch)
{
    CQVSettingsDomainMatch settings;
    settings.UpdateDomainsEquiv(CQvDataOptions());
    const char16_t nulText[] = u"http://one.example/\0http://two.example/";
    const CStringW nulInside(nulText, int(std::size(nulText)) - 1);
    const CStringW addresses[] = {u"http://one.example/",      u"HTTP://ONE.EXAMPLE/",   u"http://www.two.example/a",
                                  u"https://TWO.example:8443/", u"http://10.0.0.1/",      u"http://10.0.0.1:81/x",
                                  u"ftp://one.example/",       u"file:///tmp/a.html",    u"{Win32Dlg}",
                                  u"exe://C:\\Apps\\Tool.exe", u"exe://D:\\TOOL.EXE",   u"mailto:a@one.example",
                                  u"",                         u"http://127.0.0.1/",     u"http://localhost/",
                                  u"http://www.gmail.com/",    u"https://accounts.google.com/", nulInside};
    auto checkAll = [&](const CDomainMatch& fresh) {
        for (int round = 0; round < 2; ++round) {
            for (const CStringW& site : addresses) {
                const CDomainMatch::CSite prepared(site);
                for (const CStringW& address : addresses) {
                    SCOPED_TRACE(kvtest::Printable(site + u" | " + address));
                    EXPECT_EQ(settings.UrlDomainMatch(prepared, address), fresh.UrlDomainMatch(site, address));
                }
            }
        }
    };
    checkAll(settings.GetDomainsEquiv());
    CDomainMatch builtIn = settings.GetDomainsEquiv();
    EXPECT_FALSE(builtIn.UrlDomainMatch(u"http://one.example/", u"http://www.two.example/a"));

    // New groups apply to addresses already kept.
    settings.UpdateDomainsEquiv(OptionsWithLines("1", {{"0", "one.example = two.example"}}));
    EXPECT_TRUE(settings.UrlDomainMatch(CDomainMatch::CSite(u"http://one.example/"), u"http://www.two.example/a"));
    checkAll(settings.GetDomainsEquiv());
}

// A matcher told of more logins than its first limit keeps them all: a walk
// over every login's address (what the lookup after a change does) works
// each address out once, and the next walks none. Addresses met once and
// never again make room for new ones without pushing the logins' out.
TEST(CQVSettingsDomainMatch, KeptAddressesGrowWithTheLoginsServed)
{
    CQVSettingsDomainMatch settings;
    settings.UpdateDomainsEquiv(CQvDataOptions());
    const size_t logins = CQVSettingsDomainMatch::kMinKnownSitesLimit + CQVSettingsDomainMatch::kMinKnownSitesLimit / 4;
    settings.SetKnownSitesLogins(logins);
    std::vector<CStringW> addresses;
    addresses.reserve(logins);
    for (size_t i = 0; i < logins; ++i)
        addresses.push_back(u"https://site" + QvIntToString(int(i % 5000)) + u".example/login/" + QvIntToString(int(i)));
    const CDomainMatch::CSite page(u"https://site7.example/login");
    auto walk = [&] {
        size_t matches = 0;
        for (const CStringW& address : addresses)
            matches += settings.UrlDomainMatch(page, address) ? 1 : 0;
        return matches;
    };

    const uint64_t first = settings.GetSiteParses();
    const size_t matched = walk();
    EXPECT_EQ(settings.GetSiteParses() - first, logins) << "every address is worked out once";
    EXPECT_EQ(matched, (logins + 4992) / 5000) << "the logins of site7";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const uint64_t before = settings.GetSiteParses();
        EXPECT_EQ(walk(), matched);
        EXPECT_EQ(settings.GetSiteParses(), before) << "an address was worked out again";
    }

    // Addresses met once between the walks come and go; the logins stay.
    const size_t visits = 3 * CQVSettingsDomainMatch::kMinKnownSitesLimit;
    for (size_t i = 0; i < visits; ++i) {
        settings.UrlDomainMatch(page, u"https://visited" + QvIntToString(int(i)) + u".example/");
        if (i % (CQVSettingsDomainMatch::kMinKnownSitesLimit / 2) == 0) {
            const uint64_t before = settings.GetSiteParses();
            walk();
            EXPECT_EQ(settings.GetSiteParses(), before) << "after " << i << " visits";
        }
    }
    EXPECT_LE(settings.GetKnownSiteCount(), settings.GetKnownSitesLimit());

    // A matcher not told of them keeps no more than its first limit.
    CQVSettingsDomainMatch untold;
    untold.UpdateDomainsEquiv(CQvDataOptions());
    for (const CStringW& address : addresses)
        untold.UrlDomainMatch(page, address);
    EXPECT_LE(untold.GetKnownSiteCount(), CQVSettingsDomainMatch::kMinKnownSitesLimit);
}

TEST(CQVSettingsDomainMatch, LoadUserDomainEquivReadsOnlyPresentLines)
{
    struct Case
    {
        const char* count;
        std::vector<std::pair<const char*, const char*>> values;
        std::vector<const char16_t*> lines;
    };
    const Case cases[] = {
        {nullptr, {{"0", "a.example=b.example"}}, {}},
        {"0", {{"0", "a.example=b.example"}}, {}},
        {"3", {{"0", "a.example=b.example"}, {"2", "c.example=d.example"}},
         {u"a.example=b.example", u"", u"c.example=d.example"}},
        // A count beyond the values present makes no endless empty lines.
        {"4000000000", {{"0", "a.example=b.example"}, {"1", "c.example=d.example"}},
         {u"a.example=b.example", u"c.example=d.example"}},
        // Values past the count are not lines.
        {"1", {{"0", "a.example=b.example"}, {"1", "c.example=d.example"}}, {u"a.example=b.example"}},
        {"x", {{"0", "a.example=b.example"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count ? c.count : "(no count)");
        CQvDataOptions options;
        if (c.count)
            options.SetValue("[DOMAINS EQUIV]", "DomEqCount", CStringA(c.count));
        for (const auto& v : c.values)
            options.SetValue("[DOMAINS EQUIV]", v.first, CStringA(v.second));
        ZOT::CZotArray<CStringW> lines;
        lines.Add(u"stale");
        EXPECT_TRUE(CQVSettingsDomainMatch::LoadUserDomainEquiv(options, lines));
        ASSERT_EQ(lines.GetCount(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(lines[i], c.lines[i]);
    }
}
