#include "MacUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ZotPrint.h"
#include "MacUserDefaults.h"
#include "ui/Application.h"
#include "zot-utf.h"

namespace {

using Str = platform::PlatformStringRef;

Str S(const char* text)
{
    return platform::PlatformString::WithUtf8String(text);
}

std::string T(const Str& s)
{
    return s ? s->Utf8String() : "<nil>";
}

// The texts of error numbers as the C library gives them, read by python.
TEST(MacUtil, DescriptionOfStatusCodes)
{
    KV_REQUIRE_PEER(python, "python3");
    std::string expected;
    ASSERT_EQ(kvtest::RunPython("import os\n"
                                "for n in (2, 13, 28): print(os.strerror(n))\n",
                                "", expected),
              0);
    std::string got;
    for (const int code : {ENOENT, -EACCES, ENOSPC})
        got += std::string(macLocalizedDescriptionForCodeA(code).GetString()) + "\n";
    EXPECT_EQ(got, expected);

    // codes without a text pass on the library's wording, never nothing
    EXPECT_EQ(macLocalizedDescriptionForCodeA(0), "Unknown error 0");
    EXPECT_EQ(macLocalizedDescriptionForCodeA(-43), macLocalizedDescriptionForCodeA(43));
    EXPECT_EQ(macLocalizedDescriptionForCodeA(INT32_MIN), "Unknown error -2147483648");
    EXPECT_EQ(macLocalizedDescriptionForCode(ENOENT), CStringW(u"No such file or directory"));
}

TEST(MacUtil, ApplicationSupportFolder)
{
    struct Case
    {
        unsigned uid;
        const char16_t* home;
        bool sync;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0, u"/root", false, u"/var/lib/kelvanor"},
        {0, u"/root", true, u"/var/lib/kelvanor/Haldro"},
        {1000, u"/home/ann", false, u"/home/ann/.config/kelvanor"},
        {1000, u"/home/ann", true, u"/home/ann/.config/kelvanor/Haldro"},
    };
    kvtest::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.expected)));
        EXPECT_EQ(MacUserApplicationSupportFolderFor(c.uid, c.home, c.sync), CStringW(c.expected));
    }
    {
        kvtest::ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
        EXPECT_EQ(MacUserApplicationSupportFolderFor(1000, u"/home/ann", false), CStringW(u"/xdg/config/kelvanor"));
        // Only an absolute value counts.
        kvtest::ScopedEnv relative("XDG_CONFIG_HOME", "config");
        EXPECT_EQ(MacUserApplicationSupportFolderFor(1000, u"/home/ann", false),
                  CStringW(u"/home/ann/.config/kelvanor"));
    }
    // A home without an old settings folder: nothing of the real user's moves.
    kvtest::ScopedEnv home("HOME", "/nonexistent/kv-test-home");
    const CStringW folder = MacUserApplicationSupportFolder(true);
    EXPECT_TRUE(folder.GetLength() > 7 && folder.Right(7) == u"/Haldro") << testing::PrintToString(folder);
}

TEST(MacUtil, SystemColours)
{
    struct Case
    {
        int index;
        SysColor expected;
    };
    const Case cases[] = {
        {0, SysColor::scrollBarColor},
        {1, SysColor::controlBackgroundColor},
        {2, SysColor::windowFrameColor},
        {7, SysColor::selectedMenuItemTextColor},
        {9, SysColor::windowFrameTextColor},
        {13, SysColor::selectedTextBackgroundColor},
        {17, SysColor::disabledControlTextColor},
        {20, SysColor::controlHighlightColor},
        {22, SysColor::controlLightHighlightColor},
        {24, SysColor::textBackgroundColor},
        {25, SysColor::blackColor},
        {26, SysColor::highlightColor},
        {28, SysColor::windowFrameColor},
        {29, SysColor::selectedMenuItemColor},
        {30, SysColor::controlColor},
        {31, SysColor::blackColor},
        {-1, SysColor::blackColor},
        {INT32_MIN, SysColor::blackColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const ZotSysColor color = GetSysColor(c.index);
        EXPECT_EQ(color.name, c.expected) << SysColorName(color.name);
    }
    EXPECT_EQ(GetSysColor(25).rgb, 0x000000u);
    EXPECT_EQ(GetSysColor(5).rgb, GetSysColor(12).rgb);
    EXPECT_STREQ(SysColorName(GetSysColor(20).name), "controlHighlightColor");
}

// Escaping for an address component keeps only letters, digits and - _ . ~,
// as python's quote with nothing safe does.
TEST(MacUtil, PercentEscapeAgainstPython)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::vector<std::string> inputs = {
        "a b", "a/b", "k=v&x", "=,!$&'()*+;@?\n\"<>#\t :/", "%[]{}|\\^`", "-_.~AZaz09", "ä€😀", "",
    };
    std::string input;
    for (const std::string& text : inputs)
        input += text + '\0';
    std::string expected;
    ASSERT_EQ(kvtest::RunPython("import sys, urllib.parse\n"
                                "data = sys.stdin.buffer.read().split(b'\\0')[:-1]\n"
                                "sys.stdout.write(''.join(urllib.parse.quote(d, safe='') + '\\n' for d in data))\n",
                                input, expected),
              0);
    std::string got;
    for (const std::string& text : inputs)
        got += T(Escaping::stringByAddingPercentEscape(S(text.c_str()))) + "\n";
    EXPECT_EQ(got, expected);

    EXPECT_EQ(T(Escaping::stringByAddingPercentEscape(S(" /=&"))), "%20%2F%3D%26");
    EXPECT_EQ(Escaping::stringByAddingPercentEscape(nullptr), nullptr);
    // the never-legal set alone leaves the parts of an address in place
    EXPECT_EQ(T(MacAddPercentEscapes(S("a:b@c/d?e=f#g h%"), "")), "a:b@c/d?e=f#g%20h%25");
}

TEST(MacUtil, PercentUnescape)
{
    struct Case
    {
        const char* in;
        const char* expected;
    };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%2f%2F", "//"},
        {"%C3%A4", "ä"},
        {"plain", "plain"},
        {"", ""},
        {"%", "<nil>"},      // cut short
        {"%4", "<nil>"},     // cut short
        {"%zz", "<nil>"},    // not hex
        {"%C3", "<nil>"},    // not UTF-8
        {"a%00b", "<nil>"},  // would end the text early
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(T(Escaping::stringByReplacingPercentEscape(S(c.in))), c.expected);
    }
    // escaping and unescaping give the text back
    const Str text = S("ä b/c=d&e%f");
    EXPECT_EQ(T(Escaping::stringByReplacingPercentEscape(Escaping::stringByAddingPercentEscape(text))), T(text));
}

TEST(MacUtil, Base64Test)
{
    struct Case
    {
        const char* in;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"QUJD", true},
        {"a+/-_=09Z", true},
        {"QU JD", false},
        {"QUJD\n", false},
        {"QUJD.", false},
        {"Ä", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Escaping::isBase64Data(S(c.in)), c.expected);
    }
    EXPECT_FALSE(Escaping::isBase64Data(nullptr));

    // the first use from several threads at once builds the set once
    std::vector<std::thread> threads;
    std::vector<int> answers(8);
    for (int& answer : answers)
        threads.emplace_back([&answer] { answer = Escaping::isBase64Data(S("QUJD")) ? 1 : 0; });
    for (std::thread& thread : threads)
        thread.join();
    for (const int answer : answers)
        EXPECT_EQ(answer, 1);
}

TEST(MacUtil, Formatters)
{
    const ZotLoginFormatter formatter;
    struct Case
    {
        const char* proposed;
        bool expected;
    };
    const Case cases[] = {
        {"", true}, {"user_01", true}, {"ABCxyz", true}, {"first.last", false}, {"josé", false}, {"a b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        Str proposed = S(c.proposed);
        const Str before = proposed;
        ZotRange range{1, 2};
        Str error;
        EXPECT_EQ(formatter.isPartialStringValid(&proposed, &range, S("x"), ZotRange{}, &error), c.expected);
        EXPECT_EQ(T(error), c.expected ? "<nil>" : "Invalid character");
        EXPECT_EQ(proposed, before);
        EXPECT_EQ(range.location, 1u);
        EXPECT_EQ(range.length, 2u);
        // without a place for the error text the answer is the same
        EXPECT_EQ(formatter.isPartialStringValid(&proposed, nullptr, nullptr, ZotRange{}, nullptr), c.expected);
    }
    Str none;
    EXPECT_FALSE(formatter.isPartialStringValid(&none, nullptr, nullptr, ZotRange{}, nullptr));
    EXPECT_FALSE(formatter.isPartialStringValid(nullptr, nullptr, nullptr, ZotRange{}, nullptr));

    const ZotFormatterBase& base = formatter;
    const Str text = S("name");
    EXPECT_EQ(base.stringForObjectValue(std::any(text)), text);
    EXPECT_EQ(base.stringForObjectValue(std::any(42)), nullptr);
    EXPECT_EQ(base.stringForObjectValue(std::any()), nullptr);
    std::any object;
    Str error;
    EXPECT_TRUE(base.getObjectValue(&object, text, &error));
    EXPECT_EQ(std::any_cast<Str>(object), text);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(base.getObjectValue(nullptr, text, nullptr));
}

TEST(MacUtil, TopWindowOfClasses)
{
    const std::vector<ZotWindowFacts> windows = {
        {"Panel", true, false},   // 0
        {"Editor", false, true},  // 1 miniaturised
        {"Editor", true, false},  // 2
        {"Editor", false, false}, // 3 hidden
        {"Browser", true, false}, // 4
        {"Editor", true, false},  // 5
    };
    const std::vector<std::string> classes = {"Editor", "Browser"};
    struct Case
    {
        unsigned index;
        bool allowMiniaturized;
        int expected;
    };
    const Case cases[] = {
        {0, false, 2}, {1, false, 4}, {2, false, 5}, {3, false, -1},
        {0, true, 1},  {1, true, 2},  {3, true, 5},  {4, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + (c.allowMiniaturized ? " with miniaturised" : ""));
        EXPECT_EQ(ZotTopWindowWithClassNameIn(windows, classes, c.index, c.allowMiniaturized), c.expected);
    }
    EXPECT_EQ(ZotTopWindowWithClassNameIn(windows, {}, 0), -1);
    EXPECT_EQ(ZotTopWindowWithClassNameIn({}, classes, 0), -1);
}

TEST(MacUtil, WindowMalsized)
{
    struct Case
    {
        const char* name;
        std::vector<ZotWindowServerEntry> entries;
        bool expected;
    };
    const Case cases[] = {
        {"same size", {{7, true, 400, 300}}, false},
        {"other width", {{7, true, 401, 300}}, true},
        {"other height", {{7, true, 400, 299.5}}, true},
        {"another window", {{8, true, 10, 10}}, false},
        {"no bounds", {{7, false, 0, 0}}, false},
        {"no entry", {}, false},
        {"second entry differs", {{8, true, 1, 1}, {7, true, 400, 300}, {7, true, 1, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZotIsWindowMalsized(400, 300, 7, c.entries), c.expected);
    }
}

} // namespace

TEST(MacUtilWindows, WindowFactsComeFromTheUiLayerFrontToBack)
{
    using namespace platform::ui;
    Application::ResetShared();
    {
        Window back(Rect(0, 0, 100, 100), kWindowTitled);
        Window front(Rect(0, 0, 100, 100), kWindowTitled);
        Window hidden(Rect(0, 0, 100, 100), kWindowTitled);
        Window mini(Rect(0, 0, 100, 100), kWindowTitled);
        back.SetClassName("QVBrowserWindow");
        front.SetClassName("QVBrowserWindow");
        hidden.SetClassName("QVBrowserWindow");
        mini.SetClassName("QVBrowserWindow");
        mini.OrderFront();
        back.OrderFront();
        front.OrderFront();
        mini.Miniaturize();
        const std::vector<ZotWindowFacts> facts = MacOrderedWindowFacts();
        ASSERT_EQ(facts.size(), 4u);
        EXPECT_TRUE(facts[0].visible && facts[1].visible);
        EXPECT_EQ(MacTopWindowWithClassName({"QVBrowserWindow"}, 0), &front);
        EXPECT_EQ(MacTopWindowWithClassName({"QVBrowserWindow"}, 1), &back);
        EXPECT_EQ(MacTopWindowWithClassName({"QVBrowserWindow"}, 2), nullptr);
        EXPECT_EQ(MacTopWindowWithClassName({"QVBrowserWindow"}, 2, true), &mini);
        EXPECT_EQ(MacTopWindowWithClassName({"NSPanel"}, 0), nullptr);
        const std::vector<ZotWindowServerEntry> entries = MacWindowServerEntries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].windowNumber, static_cast<uint32_t>(front.WindowNumber()));
        EXPECT_FALSE(ZotIsWindowMalsized(100, 122, entries[0].windowNumber, entries));
    }
    Application::ResetShared();
}

TEST(MacUtilWindows, FramesAutosaveInTheUserDefaults)
{
    using namespace platform::ui;
    Application::ResetShared();
    CMacUserDefaults defaults(u"com.tandrel.kelvanor.test-frames");
    App().SetFrameStore(std::make_shared<CMacDefaultsFrameStore>(defaults));
    {
        Window w(Rect(10, 20, 300, 200), kWindowTitled);
        w.SetFrameAutosaveName("Editor");
        w.SetFrameOrigin({30, 40});
    }
    EXPECT_EQ(QvUnicodeToUtf8(defaults.GetString(u"NSWindow Frame Editor", CStringW())),
              CStringA("30 40 300 222 0 0 1440 878 "));
    Window again(Rect(0, 0, 50, 50), kWindowTitled);
    again.SetFrameAutosaveName("Editor");
    EXPECT_EQ(again.Frame(), Rect(30, 40, 300, 222));
    App().SetFrameStore(nullptr);
    Application::ResetShared();
}
