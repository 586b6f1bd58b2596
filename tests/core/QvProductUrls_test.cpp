// The maker's addresses as python3's urllib splits them, for each edition
// and language; the product information carried by the post-installation
// page, unscrambled by python3; the update check's settings; the online
// account's host.

#include "QvProductUrls.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QVSettings.h"
#include "QVSettingsPolicies_fixture.h"
#include "QvAfx.h"
#include "QvSharedData.h"
#include "bus/DistributedBus.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-sysinfo.h"
#include "zot-utf.h"

namespace {

// How python3 splits an address: scheme, host, path and query; for
// "aaa" queries also the unscrambled product information.
struct Split
{
    // The members stand in the order in which the script prints its columns after the label,
    // because the result is filled by position.
    std::string scheme, netloc, path, query, unscrambled;
};

// All addresses go to one python3 process, one line each with label, tab and address. The label is
// the key of the result, so it must be unique, as a second use would overwrite the first, and
// neither part may contain a tab or a line break.
std::map<std::string, Split> SplitWithPython(const std::vector<std::pair<std::string, CStringW>>& urls)
{
    std::string input;
    for (const auto& [label, url] : urls)
        input += label + "\t" + QvUnicodeToUtf8(url).GetString() + "\n";
    // Product information is written as two letters per byte, low half first, each counted from
    // 'A', with all bits inverted. For example "KI" gives 10 and 8, together 0x8A, which inverts
    // to 0x75, the letter 'u'. Blank values are kept so that an empty parameter does not vanish
    // from the parsed query.
    static const char* const kScript =
        "import sys, urllib.parse\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    label, url = line.split('\\t', 1)\n"
        "    p = urllib.parse.urlsplit(url)\n"
        "    q = urllib.parse.parse_qs(p.query, keep_blank_values=True)\n"
        "    plain = ''\n"
        "    if 'aaa' in q:\n"
        "        s = q['aaa'][0]\n"
        "        plain = ''.join(chr(~((ord(s[i]) - 65) | ((ord(s[i + 1]) - 65) << 4)) & 0xFF)\n"
        "                        for i in range(0, len(s), 2))\n"
        "    print('\\t'.join([label, p.scheme, p.netloc, p.path, p.query, plain]))\n";
    std::string output;
    EXPECT_EQ(kvtest::RunPython(kScript, input, output), 0);
    std::map<std::string, Split> result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t'))
            fields.push_back(field);
        // getline yields no field after a final tab, so a line whose last column is empty comes
        // out short: a login address gives five fields. Filling up to six keeps the access to
        // fields[5] within bounds.
        fields.resize(6);
        result[fields[0]] = {fields[1], fields[2], fields[3], fields[4], fields[5]};
    }
    return result;
}

// g_Settings with the case's policies and the scratch folder as data folder.
class QvProductUrlsTest : public kvtest::SettingsWithPoliciesTest
{
protected:
    // The steps here change process-wide state: the runtime folder, the shared data, the data
    // folder of g_Settings. The base fixture is set up before them and torn down after them.
    void SetUp() override
    {
        SettingsWithPoliciesTest::SetUp();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        g_pSharedData->m_bUserDataMissing = 0;
        CStringW err;
        ASSERT_TRUE(g_Settings.SetRootUserDataDir(WPath(""), err));
        // The language is a global that the tests overwrite, so the value found here is kept for
        // TearDown.
        m_savedLang = g_sLangCode.Get();
    }
    // g_Settings and the language outlive the test, so whatever a test set is put back here.
    // Clearing the policies is not enough on its own: RefreshGlobal has to follow while the
    // fixture is still up, or g_Settings would keep the options of the last edition.
    void TearDown() override
    {
        g_sLangCode.Set(m_savedLang);
        g_Settings.SetAffIDAndUserID(CStringW(), CStringW());
        SetPolicies("");
        RefreshGlobal();
        platform::SetRuntimeFolderForTest("");
        SettingsWithPoliciesTest::TearDown();
    }
    // The argument is the inside of a JSON object, members without the outer braces, and an empty
    // string means no policies. Both steps are needed, because the address functions take the
    // edition from g_Settings and not from the policy text.
    void UsePolicies(const std::string& members)
    {
        SetPolicies(members);
        RefreshGlobal();
    }
    // This rebuilds the options of g_Settings from a fresh CQvDataOptions, so values from an
    // earlier case do not carry over through that object.
    static void RefreshGlobal()
    {
        CSafeRegKey policyKey;
        CStringW err;
        // A key that cannot be opened is no test failure. The update below then gets a null
        // pointer and runs without policies.
        const bool open = policyKey.Open(kSafeRegPolicyRoot, u"Software\\Tandrel Systems\\Kelvanor\\Policies", err,
                                         kSafeRegAccessRead);
        CQvDataOptions options;
        g_Settings.DoUpdateOptions(options, nullptr, nullptr, open ? &policyKey : nullptr, nullptr);
    }

    CStringW m_savedLang;
};

// Edition and language are global while an address is built, so every address is made first under
// its own settings, and then all are split in a single python3 run and compared.
TEST_F(QvProductUrlsTest, AddressesOfEveryEditionAndLanguage)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Edition
    {
        const char* label;
        std::string policy;
    };
    // "other" carries a name without a domain of its own and must end up with the main addresses.
    // "partner" has a further word after the partner's name and must still be recognised.
    const Edition editions[] = {
        {"main", ""},
        {"other", "\"WhiteLabelVersion\": \"Kelvanor Pro\""},
        {"second", std::string("\"WhiteLabelVersion\": \"") + QvUnicodeToUtf8(kQvSiteSecondDomainShortName).GetString() + "\""},
        {"partner", "\"WhiteLabelVersion\": \"Brisetta Gold\""},
    };
    // The empty code stands for a language that is not set. The main site then gets an empty lang
    // argument, the partner gets English.
    const char16_t* const codes[] = {u"de", u"en", u""};

    std::vector<std::pair<std::string, CStringW>> urls;
    for (const Edition& e : editions) {
        UsePolicies(e.policy);
        for (const char16_t* code : codes) {
            g_sLangCode.Set(code);
            // An empty code leaves nothing between the slashes, which is why the table below has
            // labels such as "main//download".
            const std::string key = std::string(e.label) + "/" + QvUnicodeToUtf8(code).GetString();
            urls.push_back({key + "/download", QvProductDownloadUrl()});
            urls.push_back({key + "/support", QvSupportUrl()});
        }
        // The login address is taken once per edition, outside the language loop, with the empty
        // code still set from its last pass.
        urls.push_back({std::string(e.label) + "/login", QvOmniaLoginUrl()});
    }
    // A custom service location goes before the edition: the partner's name is set as well, yet
    // the login must point to the custom host.
    UsePolicies("\"WhiteLabelVersion\": \"Brisetta\", \"CustomOmniaServiceLocation\": \"sync.corp.example\"");
    urls.push_back({"custom/login", QvOmniaLoginUrl()});
    const std::map<std::string, Split> split = SplitWithPython(urls);

    struct Expect
    {
        const char* label;
        const char* netloc;
        const char* path;
        const char* query;
    };
    // On the main and second sites English has no folder and no language value, so "en" and the
    // empty code give the same address, while "de" appears as a folder for the download and as an
    // argument for support.
    const Expect expects[] = {
        {"main/de/download", "www.kelvanor.example", "/de/download.html", ""},
        {"main/en/download", "www.kelvanor.example", "/download.html", ""},
        {"main//download", "www.kelvanor.example", "/download.html", ""},
        {"main/de/support", "www.kelvanor.example", "/php/rtss/main/", "lang=de"},
        {"main/en/support", "www.kelvanor.example", "/php/rtss/main/", "lang="},
        {"main//support", "www.kelvanor.example", "/php/rtss/main/", "lang="},
        {"main/login", "omnia.kelvanor.example", "/login", ""},
        {"other/de/download", "www.kelvanor.example", "/de/download.html", ""},
        {"other/login", "omnia.kelvanor.example", "/login", ""},
        {"second/de/download", "www.norva.example", "/de/download.html", ""},
        {"second//download", "www.norva.example", "/download.html", ""},
        {"second/de/support", "www.norva.example", "/php/rtss/main/", "lang=de"},
        {"second/en/support", "www.norva.example", "/php/rtss/main/", "lang="},
        {"second/login", "omnia.norva.example", "/login", ""},
        // The partner's pages carry the language as an argument after the
        // path, even where no query begins.
        {"partner/de/download", "partner.brisetta.example", "/api/download.html&p_lng=de", ""},
        {"partner/en/download", "partner.brisetta.example", "/api/download.html&p_lng=en", ""},
        {"partner//download", "partner.brisetta.example", "/api/download.html&p_lng=en", ""},
        {"partner/de/support", "partner.brisetta.example", "/api/", "action=2&p_pro=51&p_elm=20&p_lng=de"},
        {"partner//support", "partner.brisetta.example", "/api/", "action=2&p_pro=51&p_elm=20&p_lng=en"},
        {"partner/login", "www.brisetta.example", "/login", ""},
        {"custom/login", "sync.corp.example", "/login", ""},
    };
    for (const Expect& x : expects) {
        SCOPED_TRACE(x.label);
        const auto it = split.find(x.label);
        // This has to be a fatal check, because the lines below dereference the iterator.
        ASSERT_NE(it, split.end());
        EXPECT_EQ(it->second.scheme, "https");
        EXPECT_EQ(it->second.netloc, x.netloc);
        EXPECT_EQ(it->second.path, x.path);
        EXPECT_EQ(it->second.query, x.query);
    }
    // The table has 21 rows for 29 addresses. Those without a row, such as "partner/en/support",
    // are at least checked for their scheme here.
    for (const auto& [label, parts] : split)
        EXPECT_EQ(parts.scheme, "https") << label;
}

TEST_F(QvProductUrlsTest, DomainTableByKind)
{
    const CStringW second = kQvSiteSecondDomainShortName;
    // An empty name selects the main site, as does any name that is not recognised.
    EXPECT_EQ(QvDomainName(u"", QV_DOMAIN_BARE), CStringW(kQvSiteMainDomain));
    EXPECT_EQ(QvDomainName(second, QV_DOMAIN_WEB_HOST), CStringW(kQvSiteSecondWebHost));
    // The second site's short name must match as a whole: one more letter and the main host is
    // returned.
    EXPECT_EQ(QvDomainName(second + u"x", QV_DOMAIN_WEB_HOST), CStringW(kQvSiteMainWebHost));
    // The partner's name is compared with its case, so the spelling in lower case falls back to
    // the main domain.
    EXPECT_EQ(QvDomainName(u"brisetta", QV_DOMAIN_BARE), CStringW(kQvSiteMainDomain));
    EXPECT_EQ(QvDomainName(u"Brisetta", QV_DOMAIN_OMNIA_HOST), CStringW(kQvSitePartnerWebHost));
    // Kinds outside the table, above or below, give an empty string for the main site and for the
    // partner alike.
    EXPECT_TRUE(QvDomainName(u"", 3).IsEmpty());
    EXPECT_TRUE(QvDomainName(u"Brisetta", -1).IsEmpty());
    g_sLangCode.Set(u"");
    // The separator comes from the caller, who knows whether the address already has a query. With
    // no language set, the argument is still added, without a value.
    EXPECT_EQ(QvLocalizedPhpUrl(u"https://h/p", u'&'), CStringW(u"https://h/p&lang="));
}

// The post-installation page carries the user's data as one scrambled
// argument; python3 reads the same values back out of it.
TEST_F(QvProductUrlsTest, PostInstallPageCarriesTheProductInformation)
{
    KV_REQUIRE_PEER(python, "python3");
    // These three values have to come back below as the n, e and r arguments.
    WriteFile("options.qvo", "[USER REGISTRATION DATA]\r\nUserName = Ada\r\nEmailAddress = ada@example.org\r\n"
                             "Referr = friend\r\n");
    WriteFile("Mail.qvp", "");
    WriteFile("Bank.qvp", "");
    WriteFile("Note.qvn", "");
    // The files were written after SetUp, so the lists are read again before the objects are
    // counted. The two .qvp files and the one .qvn file give the 2 and the 1 in "0:2:1".
    g_Settings.UpdateObjectsLists();
    g_Settings.SetAffIDAndUserID(u"ab1_2", u"U-77");

    // Both arguments reappear in the result: true as the new-user flag, and the dashes inside the
    // p argument of the page's address.
    const ZotProductInfo info = QvGetProdInfo(true, u"-----");
    EXPECT_EQ(info.m_nCurrVerMajor, 2);
    EXPECT_EQ(info.m_nCurrVerMinor, 1);
    EXPECT_EQ(info.m_nCurrVerRev, 1);
    EXPECT_TRUE(info.m_bNewUser);
    EXPECT_EQ(info.m_sObjectCounts, CStringW(u"0:2:1"));

    const std::map<std::string, Split> split = SplitWithPython({{"post", QvPostInstallUrl(true, u"-----")}});
    // A missing label makes at() throw, which fails the test here instead of comparing blank
    // fields.
    const Split& post = split.at("post");
    EXPECT_EQ(post.scheme, "https");
    EXPECT_EQ(post.netloc, QvUnicodeToUtf8(kQvSiteMainWebHost).GetString());
    EXPECT_EQ(post.path, "/test-pass.html");
    const std::string& args = post.unscrambled;
    // The closing & is part of each pattern, so a longer value does not pass: "&n=Ada&" would not
    // be found in "&n=Adam&". The order of the arguments is left open.
    for (const char* part : {"u=U-77&", "&p=4:-----:0&", "&x=ab1_2&", "&n=Ada&", "&e=ada@example.org&", "&r=friend&",
                             "&c=0:2:1&"}) {
        EXPECT_NE(args.find(part), std::string::npos) << part << " in " << args;
    }

    // Without stored data the fields stay empty.
    ::unlink(Path("options.qvo").c_str());
    // Name and address went with the file, but the two ids are held by g_Settings and have to be
    // cleared separately.
    g_Settings.SetAffIDAndUserID(CStringW(), CStringW());
    CStringW affId, userId;
    g_Settings.GetAffIDAndUserID(affId, userId);
    // With no id stored, the getter reports a marker text in place of an empty string. The product
    // information must not pass that marker on, so m_sStorAffId is expected to be empty below.
    EXPECT_EQ(affId, CStringW(u"[s-f]"));
    const ZotProductInfo bare = QvGetProdInfo(false, u"");
    EXPECT_TRUE(bare.m_sStorAffId.IsEmpty());
    EXPECT_TRUE(bare.m_sUniqUserId.IsEmpty());
    EXPECT_TRUE(bare.m_sUserName.IsEmpty());
    EXPECT_TRUE(bare.m_sUserEmail.IsEmpty());
    EXPECT_FALSE(bare.m_bNewUser);
}

TEST_F(QvProductUrlsTest, UpdateCheckIsFilledForTheCurrentEdition)
{
    // The second site's edition and German are chosen so that the download page has to follow
    // both, while the version file stays on the company's host under one fixed path.
    UsePolicies(std::string("\"WhiteLabelVersion\": \"") +
                QvUnicodeToUtf8(kQvSiteSecondDomainShortName).GetString() + "\"");
    g_sLangCode.Set(u"de");
    CAutoUpdate update;
    QvFillupAutoUpdate(update);
    EXPECT_EQ(update.m_sProductNameA, CStringA("qvmac64"));
    EXPECT_EQ(update.m_sCheckVersionUrl,
              CStringW(u"https://") + kQvSiteCompanyWebHost + u"/kelvanor/version.txt");
    EXPECT_EQ(update.m_sDownloadUrlA,
              CStringA("https://www.") + QvUnicodeToUtf8(kQvSiteSecondDomain) + "/de/download.html");
    // Nothing is passed in for these two: QvFillupAutoUpdate supplies the dashes itself and never
    // reports a new user in this call.
    EXPECT_EQ(update.m_prod_info.m_sInstAffId, CStringW(u"-----"));
    EXPECT_FALSE(update.m_prod_info.m_bNewUser);
    // The version file is fetched from the company's host only.
    EXPECT_EQ(update.ExpectedDownloadHost(), QvUnicodeToUtf8(kQvSiteCompanyWebHost));
}

} // namespace

namespace {

// What python3's urllib makes of a branded address: how often "branded"
// appears in the query, its value, the other parameters and the fragment.
struct Branded
{
    // The count is kept as the text python3 prints, so it is compared with "1" or "0". If the
    // parameter appeared more than once, value would hold the first one.
    std::string count, value, others, fragment, path;
};

// The exchange works as in SplitWithPython, with the same demands on labels and the same filling
// up of short lines, but it breaks the query into parameters.
std::map<std::string, Branded> ParseBrandedWithPython(const std::vector<std::pair<std::string, CStringW>>& urls)
{
    std::string input;
    for (const auto& [label, url] : urls)
        input += label + "\t" + QvUnicodeToUtf8(url).GetString() + "\n";
    static const char* const kScript =
        "import sys, urllib.parse\n"
        "for line in sys.stdin.buffer.read().decode('utf-8').splitlines():\n"
        "    label, url = line.split('\\t', 1)\n"
        "    p = urllib.parse.urlsplit(url)\n"
        "    pairs = urllib.parse.parse_qsl(p.query, keep_blank_values=True)\n"
        "    values = [v for k, v in pairs if k == 'branded']\n"
        "    others = '&'.join(k + '=' + v for k, v in pairs if k != 'branded')\n"
        "    out = [label, str(len(values)), values[0] if values else '', others, p.fragment, p.path]\n"
        "    sys.stdout.buffer.write(('\\t'.join(out) + '\\n').encode('utf-8'))\n";
    std::string output;
    EXPECT_EQ(kvtest::RunPython(kScript, input, output), 0);
    std::map<std::string, Branded> result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t'))
            fields.push_back(field);
        fields.resize(6);
        result[fields[0]] = {fields[1], fields[2], fields[3], fields[4], fields[5]};
    }
    return result;
}

} // namespace

TEST(QvBrandedUrl, ParameterPlacesAndPython3ReadsItBack)
{
    KV_REQUIRE_PEER(python, "python3");
    struct Case
    {
        const char16_t* address;
        const char16_t* brand;
        const char16_t* result;
        const char* others;   // the query's other parameters
        const char* fragment;
    };
    // The parameter goes first in the query and before the first '#', since anything after that
    // belongs to the fragment. An & follows only if other parameters do, so "p?" gets no trailing
    // one. An empty brand leaves the address as it was. In the last row & becomes %26, the space
    // +, # %23, = %3D, and the accented letter its two UTF-8 bytes.
    const Case cases[] = {
        {u"https://h.example/p", u"acme", u"https://h.example/p?branded=acme", "", ""},
        {u"https://h.example/p#faq", u"acme", u"https://h.example/p?branded=acme#faq", "", "faq"},
        {u"https://h.example/p#a#b", u"acme", u"https://h.example/p?branded=acme#a#b", "", "a#b"},
        {u"https://h.example/p?", u"acme", u"https://h.example/p?branded=acme", "", ""},
        {u"https://h.example/p?x=1&y=2", u"acme", u"https://h.example/p?branded=acme&x=1&y=2", "x=1&y=2", ""},
        {u"https://h.example/p?x=1#top", u"acme", u"https://h.example/p?branded=acme&x=1#top", "x=1", "top"},
        {u"https://h.example/p?x=1", u"", u"https://h.example/p?x=1", "x=1", ""},
        // A brand with characters of the address's own syntax stays one value.
        {u"https://h.example/p?x=1#top", u"A&B #1=\u00e9", u"https://h.example/p?branded=A%26B+%231%3D%C3%A9&x=1#top",
         "x=1", "top"},
    };
    std::vector<std::pair<std::string, CStringW>> urls;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CStringW got = QvGetBrandedUrl(cases[i].address, cases[i].brand);
        // The exact text is compared first; the python3 pass below then shows that another parser
        // reads the same meaning from it.
        EXPECT_EQ(kvtest::Printable(got), kvtest::Printable(CStringW(cases[i].result))) << i;
        urls.push_back({std::to_string(i), got});
    }
    const std::map<std::string, Branded> parsed = ParseBrandedWithPython(urls);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(kvtest::Printable(CStringW(cases[i].address)));
        const auto it = parsed.find(std::to_string(i));
        ASSERT_NE(it, parsed.end());
        // An empty brand means that the parameter must be absent, not present with an empty value.
        const bool branded = cases[i].brand[0] != 0;
        EXPECT_EQ(it->second.count, branded ? "1" : "0");
        EXPECT_EQ(it->second.value, branded ? QvUnicodeToUtf8(cases[i].brand).GetString() : "");
        EXPECT_EQ(it->second.others, cases[i].others);
        EXPECT_EQ(it->second.fragment, cases[i].fragment);
    }
}

TEST_F(QvProductUrlsTest, HelpPagesCarryTheBrandOnceAndTheirAnchor)
{
    KV_REQUIRE_PEER(python, "python3");
    g_sLangCode.Set(u"en");
    std::vector<std::pair<std::string, CStringW>> urls;
    // The space in the brand makes the pages depend on escaping: it must come back from python3 as
    // "acme corp".
    UsePolicies("\"SiteBrand\": \"acme corp\"");
    urls.push_back({"manual", QvHelpUrl(QV_HELP_MANUAL, u"")});
    urls.push_back({"faq#passcards", QvHelpUrl(QV_HELP_FAQ, u"#passcards")});
    urls.push_back({"online", QvHelpUrl(QV_HELP_ONLINE_SERVICE, u"#start")});
    // Page numbers outside the three known ones give an empty address, and an anchor does not
    // change that.
    EXPECT_TRUE(QvHelpUrl(3, u"").IsEmpty());
    EXPECT_TRUE(QvHelpUrl(-1, u"#controls").IsEmpty());
    // Without the policy the same function must leave out the parameter and still keep the anchor.
    UsePolicies("");
    urls.push_back({"unbranded", QvHelpUrl(QV_HELP_FAQ, u"#x")});
    const std::map<std::string, Branded> parsed = ParseBrandedWithPython(urls);
    struct Expect
    {
        const char* label;
        const char* count;
        const char* path;
        const char* fragment;
    };
    // A fragment equal to the bare anchor shows that the brand was put in before the '#' and not
    // appended to the end.
    const Expect expects[] = {
        {"manual", "1", "/support/manual", ""},
        {"faq#passcards", "1", "/support/faq", "passcards"},
        {"online", "1", "/omnia/how-it-works", "start"},
        {"unbranded", "0", "/support/faq", "x"},
    };
    for (const Expect& x : expects) {
        SCOPED_TRACE(x.label);
        const auto it = parsed.find(x.label);
        ASSERT_NE(it, parsed.end());
        EXPECT_EQ(it->second.count, x.count);
        if (std::string(x.count) == "1") {
            EXPECT_EQ(it->second.value, "acme corp");
        }
        EXPECT_EQ(it->second.path, x.path);
        EXPECT_EQ(it->second.fragment, x.fragment);
    }

    // The partner's numbered pages: by the anchor, else by the page.
    UsePolicies("\"WhiteLabelVersion\": \"Brisetta Gold\", \"SiteBrand\": \"acme\"");
    struct Partner
    {
        int page;
        const char16_t* anchor;
        const char16_t* query; // null: empty address
    };
    // A known anchor decides alone: page 1 gives 35 without an anchor but 37 with "#taskbaricon".
    // An unknown anchor does not fall back to the page: "#other" on page 0 gives an empty query,
    // not 36. That differs from the null of page 5, where the whole address is empty.
    const Partner partner[] = {
        {0, u"#controls", u"?action=2&p_pro=51&p_elm=38"}, {1, u"#taskbaricon", u"?action=2&p_pro=51&p_elm=37"},
        {2, u"#passedit", u"?action=2&p_pro=51&p_elm=37"}, {0, u"#passcards", u"?action=2&p_pro=51&p_elm=39"},
        {0, u"#safenotes", u"?action=2&p_pro=51&p_elm=40"}, {0, u"", u"?action=2&p_pro=51&p_elm=36"},
        {1, u"", u"?action=2&p_pro=51&p_elm=35"},           {2, u"", u"?action=2&p_pro=51&p_elm=41"},
        {5, u"", nullptr},                                   {0, u"#other", u""},
    };
    for (const Partner& p : partner) {
        SCOPED_TRACE(kvtest::Printable(CStringW(p.anchor)) + " page " + std::to_string(p.page));
        // The expected address is built with QvLocalizedSiteUrl, so this loop pins down which
        // query is chosen, not how the partner's host and language are added to it.
        const CStringW expected =
            p.query ? QvLocalizedSiteUrl(p.query, u"Brisetta Gold") : CStringW();
        EXPECT_EQ(kvtest::Printable(QvHelpUrl(p.page, p.anchor)), kvtest::Printable(expected));
    }
    UsePolicies("");
}
