// A login-menu search of the menu-bar program: its address left in the
// shared block (identity markers filled, the page markers empty, at most
// 4,095 units) and opened in the user's browser as one argument.

#include "QvTraySearch.h"

#include <gtest/gtest.h>

#include "TrayData_fixture.h"
#include "zot-utf.h"

namespace {

// Each test builds an address with QvRunSearchEngineURL_NoBrowser and reads it back with
// GoFillAddress, so what is compared is the stored text and not a return value. Search wraps this
// pair around the fixed text "tea & cake", whose spaces and ampersand show whether a marker was
// encoded. The last test goes on to open the stored address with a recording browser, which needs
// a Search before it.
class TraySearchTest : public kvtest::TrayDataTest
{
protected:
    static CStringW Search(const CStringW& query, const CStringW& page = CStringW(),
                           const CStringW& selection = CStringW())
    {
        QvRunSearchEngineURL_NoBrowser(CSearchEngineDescr(0, 0, u"Web", 0, query, true), u"tea & cake", page,
                                       selection);
        return GoFillAddress();
    }
};

CStringW W8(const char* utf8)
{
    return QvUtf8ToUnicode(utf8);
}

TEST_F(TraySearchTest, FillsIdentityMarkersFromTheRecentIdentity)
{
    const CQvObjectName id = WriteIdentity(u"Me", W8("Zo\xC3\xAB Ann"));
    Refresh();
    // Search names no identity, so the markers have to find one by its recorded use.
    g_Settings.UpdateObjectUsageInfo(id, true, false);
    struct Case
    {
        const char16_t* query;
        CStringW address;
    };
    // The first three cases differ in how the same letter arrives: as the UTF-8 bytes %C3%AB, as
    // the single byte %EB, and raw, where the space stays a space too.
    const Case cases[] = {
        {u"https://s.example/?q=%query%&n=%cid:First Name%", u"https://s.example/?q=tea%20%26%20cake&n=Zo%C3%AB%20Ann"},
        {u"https://s.example/?n=%cid-ansi:First Name%", u"https://s.example/?n=Zo%EB%20Ann"},
        {u"https://s.example/?n=%cid-raw:First Name%|", W8("https://s.example/?n=Zo\xC3\xAB Ann|")},
        // An unknown field inserts nothing and the marker goes.
        {u"https://s.example/?n=%cid:Shoe Size%&m=1", u"https://s.example/?n=&m=1"},
        // What does not parse stays, and the search goes on behind it.
        {u"https://s.example/?n=%cidX%&m=%cid-utf8:First Name%", u"https://s.example/?n=%cidX%&m=Zo%C3%AB%20Ann"},
        {u"https://s.example/?n=%cid-raw%", u"https://s.example/?n=%cid-raw%"},
        // Without a closing "%" the replacement stops there.
        {u"https://s.example/?m=%cid:First Name%&n=%cid:First Name", u"https://s.example/?m=Zo%C3%AB%20Ann&n=%cid:First Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.query)));
        EXPECT_EQ(kvtest::Printable(Search(c.query)), kvtest::Printable(c.address));
    }
}

TEST_F(TraySearchTest, PageMarkersComeFromTheGivenPageOrStayEmpty)
{
    const CStringW query = u"https://s.example/?u=%url-raw%&d=%directory-raw%&h=%domain-raw%&s=%selection-raw%";
    EXPECT_EQ(kvtest::Printable(Search(query)), "https://s.example/?u=&d=&h=&s=");
    EXPECT_EQ(kvtest::Printable(Search(query, u"http://Mail.Example.com/inbox///", u"two words")),
              "https://s.example/?u=http://Mail.Example.com/inbox&d=Mail.Example.com/inbox&h=Example.com&s=two words");
}

TEST_F(TraySearchTest, TheSharedBlockKeeps4095Units)
{
    const CStringW prefix = u"https://s.example/?q=";
    CStringW longText;
    for (int i = 0; i < 5000; ++i)
        longText += static_cast<char16_t>(u'a' + i % 26);
    // The prefix counts as well: its 21 units leave 4,074 of the long text in an address of 4,095.
    for (const int length : {4094, 4095, 4096, 5000}) {
        SCOPED_TRACE(length);
        const CStringW address = Search(prefix + longText.Left(length - prefix.GetLength()));
        EXPECT_EQ(address.GetLength(), std::min(length, 4095));
        EXPECT_EQ(address, (prefix + longText).Left(std::min(length, 4095)));
    }
}

TEST_F(TraySearchTest, TheAddressOpensInTheBrowserAsOneArgument)
{
    RecordingBrowser();
    // No search has stored an address yet, so the call fails and starts no browser.
    EXPECT_FALSE(QvOpenGoFillAddressInBrowser());
    EXPECT_TRUE(Opened().empty());

    Search(u"https://s.example/find?q=%query-raw%;$(touch pwned)");
    ASSERT_TRUE(QvOpenGoFillAddressInBrowser());
    EXPECT_EQ(Opened(), (std::vector<std::string>{"1", "https://s.example/find?q=tea & cake;$(touch pwned)"}));
    // A shell would have run the touch, so both folders it could have written to are looked at.
    EXPECT_NE(::access(Path("pwned").c_str(), F_OK), 0);
    EXPECT_NE(::access("pwned", F_OK), 0);
}

} // namespace
