// The connector library as the Firefox add-on meets it: loaded with dlopen,
// its exports bound by name, and called with arrays of records and C
// callback functions. Run under ASan, every array is exactly as long as the
// count passed, so a read past the add-on's records is caught.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AddonRecords.h"

using namespace addon;

namespace {

void* g_library = nullptr;
Qv g_qv = nullptr;

/** A private home, data, configuration and runtime folder, then the library. */
class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-ff-addon-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        for (const char* sub : {"xdg", "config", "run"})
            std::filesystem::create_directories(m_root + "/" + sub);
        std::filesystem::permissions(m_root + "/run", std::filesystem::perms::owner_all);
        ::setenv("HOME", m_root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root + "/xdg").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
        ::setenv("KELVANOR_UI", "headless", 1);
        g_library = dlopen(KV_FIREFOX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(g_library, nullptr) << dlerror();
        g_qv = reinterpret_cast<Qv>(dlsym(g_library, "qv"));
        ASSERT_NE(g_qv, nullptr);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::string m_root;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

/** Calls a function by name with the arguments in an array of exactly their count. */
bool Call(const char16_t* name, std::vector<Record> args, Record* result = nullptr)
{
    const size_t count = args.size() + 1;
    std::unique_ptr<Record[]> records(new Record[count]);
    records[0] = String(name);
    for (size_t i = 0; i < args.size(); ++i)
        records[i + 1] = args[i];
    return g_qv(int(count), records.get(), result);
}

// ---- the add-on's functions ----

struct Seen
{
    int calls = 0;
    int argumentCount = -1;
    std::u16string first;
};
Seen g_seen;

bool AnswerHi(int count, Record* args, Record* result)
{
    ++g_seen.calls;
    g_seen.argumentCount = count;
    g_seen.first = count > 0 ? Text(args[0]) : u"";
    static char16_t hi[] = u"hi";
    *result = String(hi);
    return true;
}

bool Ignore(int, Record*, Record*)
{
    return false;
}

/**
 * The add-on's script of an authentication prompt: "GetUrl" answers the
 * prompt's message, "PutField" and "GetField" write and read its fields,
 * "Accept" accepts it. Every call is recorded with its arguments.
 */
struct Prompt
{
    std::u16string message;
    std::map<std::u16string, std::u16string> fields;
    std::vector<std::vector<std::u16string>> calls;
    std::u16string answer; // the text of the last answer, alive until the next call

    int Count(const std::u16string& method) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += !call.empty() && call[0] == method ? 1 : 0;
        return n;
    }
};
Prompt g_prompt;

bool PlayPrompt(int count, Record* args, Record* result)
{
    std::vector<std::u16string> call;
    for (int i = 0; i < count; ++i)
        call.push_back(Text(args[i]));
    g_prompt.calls.push_back(call);
    if (call.empty())
        return false;
    if (call[0] == u"GetUrl")
        g_prompt.answer = g_prompt.message;
    else if (call[0] == u"GetField" && call.size() == 2)
        g_prompt.answer = g_prompt.fields[call[1]];
    else {
        if (call[0] == u"PutField" && call.size() == 3)
            g_prompt.fields[call[1]] = call[2];
        return true;
    }
    *result = String(g_prompt.answer.c_str());
    return true;
}

class FirefoxAddon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_seen = Seen();
        Record result = Undefined();
        ASSERT_TRUE(Call(u"Initialize", {Undefined()}, &result));
    }
    void TearDown() override { Call(u"Uninitialize", {}); }
};

TEST_F(FirefoxAddon, ReleasesWhatItWroteWhenGivenBackAlone)
{
    Record result = Undefined();
    ASSERT_TRUE(Call(u"GetProp", {Undefined(), String(u"filler-rules")}, &result));
    ASSERT_EQ(result.type, kString);
    EXPECT_EQ(result.owned, 1);
    EXPECT_FALSE(Text(result).empty());
    EXPECT_TRUE(g_qv(0, nullptr, &result));
    EXPECT_EQ(result.type, kUndefined);
    EXPECT_EQ(result.string, nullptr);
    EXPECT_FALSE(g_qv(0, nullptr, nullptr));
}

TEST_F(FirefoxAddon, ReleasesWhatItWroteAtTheNextNamedCall)
{
    Record result = Undefined();
    ASSERT_TRUE(Call(u"GetProp", {Undefined(), String(u"filler-localization")}, &result));
    ASSERT_EQ(result.type, kString);
    EXPECT_TRUE(Call(u"free", {}, &result));
    EXPECT_EQ(result.type, kBoolean);
    EXPECT_EQ(result.boolean, 1);
}

TEST_F(FirefoxAddon, RunsEachFunctionWhateverItsCountOfRecordsAndReadsNoRecordItWasNotGiven)
{
    // A count that does not fit is reported inside the connector and the
    // call still runs; the records the add-on did not pass read as
    // undefined, so a short array is never read past its end.
    struct Case { const char16_t* name; int count; };
    const Case cases[] = {{u"Hi", 3},          {u"AddBrowser", 3}, {u"RemoveBrowser", 2}, {u"UpdateBrowserPosition", 5},
                          {u"AddFrame", 7},    {u"RemoveFrame", 4}, {u"UpdateFrame", 5},  {u"OnMessage", 6},
                          {u"OnPromptOpened", 3}, {u"GetProp", 3}, {u"IsTraceOn", 1},    {u"IsDebug", 1},
                          {u"Trace", 2},       {u"Initialize", 2}, {u"Uninitialize", 1}};
    for (const Case& c : cases) {
        for (int count : {c.count - 1, c.count, c.count + 1}) {
            if (count < 1)
                continue; // no name: the call that only releases its result
            SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name))
                                            << " with " << count);
            std::vector<Record> args(size_t(count - 1), String(u"x"));
            Record result = Undefined();
            const bool answer = Call(c.name, args, &result);
            if (result.type == kString) {
                EXPECT_TRUE(answer) << "a value was stored";
            } else {
                EXPECT_EQ(result.type, kBoolean);
                EXPECT_EQ(result.boolean != 0, answer) << "the answer is left in the result record";
            }
            g_qv(0, nullptr, &result);
        }
        Call(u"Initialize", {Undefined()});
    }

    // What the short calls do: a tab's position without its two unread
    // records is taken, a handshake without its version fails.
    Record result = Undefined();
    EXPECT_TRUE(Call(u"UpdateBrowserPosition", {String(u"7"), Boolean(true), Undefined()}, &result));
    g_qv(0, nullptr, &result);
    EXPECT_FALSE(Call(u"Hi", {Undefined()}, &result));
    g_qv(0, nullptr, &result);
}

TEST_F(FirefoxAddon, AnswersFunctionsWithoutArgumentsWhateverTheCount)
{
    for (const char16_t* name : {u"free", u"ShowOptions", u"SetShowToolbar", u"SetCurrentBrowser",
                                 u"GetToolbarItemsCount", u"GetToolbarItem", u"EnsureUptodate", u"OnUIEvent"}) {
        for (size_t count : {0, 1, 4}) {
            Record result = Undefined();
            EXPECT_TRUE(Call(name, std::vector<Record>(count, Integer(1)), &result));
            EXPECT_EQ(result.type, kBoolean);
            EXPECT_EQ(result.boolean, 1);
        }
    }
}

TEST_F(FirefoxAddon, RefusesUnknownNamesAndLeavesTheResultUndefined)
{
    for (const char16_t* name : {u"hi", u"getprop", u"Nothing", u""}) {
        Record result = Boolean(1);
        EXPECT_FALSE(Call(name, {Undefined(), Undefined()}, &result));
        EXPECT_EQ(result.type, kUndefined);
    }
    Record notText = Integer(4);
    Record result = Undefined();
    EXPECT_FALSE(g_qv(1, &notText, &result));
    EXPECT_FALSE(g_qv(3, nullptr, &result));
    EXPECT_FALSE(g_qv(-1, &notText, &result));
}

TEST_F(FirefoxAddon, ShakesHandsOnlyWithItsOwnVersion)
{
    EXPECT_FALSE(Call(u"Hi", {CallbackRecord(&AnswerHi), String(u"2.1.0")}));
    EXPECT_FALSE(Call(u"Hi", {CallbackRecord(&AnswerHi)}));
    EXPECT_EQ(g_seen.calls, 0);
    // Without a callback record there is nothing to call.
    EXPECT_FALSE(Call(u"Hi", {String(u"f"), String(u"2.1.1")}));
    EXPECT_FALSE(Call(u"Hi", {CallbackRecord(nullptr), String(u"2.1.1")}));
    EXPECT_EQ(g_seen.calls, 0);

    Record result = Undefined();
    EXPECT_TRUE(Call(u"Hi", {CallbackRecord(&AnswerHi), String(u"2.1.1")}, &result));
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.argumentCount, 1);
    EXPECT_EQ(g_seen.first, u"hi");
    EXPECT_EQ(result.type, kBoolean);
    EXPECT_EQ(result.boolean, 1);
}

TEST_F(FirefoxAddon, ShowOptionsLeavesTrue)
{
    Record result = Undefined();
    EXPECT_TRUE(Call(u"ShowOptions", {}, &result));
    EXPECT_EQ(result.type, kBoolean);
    EXPECT_EQ(result.boolean, 1);
}

TEST_F(FirefoxAddon, GetPropWithoutValueLeavesFalse)
{
    Record result = Undefined();
    EXPECT_FALSE(Call(u"GetProp", {Undefined(), String(u"toolbar")}, &result));
    EXPECT_EQ(result.type, kBoolean);
    EXPECT_EQ(result.boolean, 0);
    // The value has nowhere to go without a result record.
    EXPECT_FALSE(Call(u"GetProp", {Undefined(), String(u"filler-rules")}));
}

TEST_F(FirefoxAddon, RegistersBrowsersReportedWithStringIds)
{
    EXPECT_TRUE(Call(u"AddBrowser", {String(u"{\"browser_id\": \"7\", \"window_id\": \"w1\"}"), CallbackRecord(&Ignore)}));
    EXPECT_FALSE(Call(u"AddBrowser", {String(u"{\"browser_id\": 8, \"window_id\": \"w1\"}"), CallbackRecord(&Ignore)}));
    EXPECT_FALSE(Call(u"AddBrowser", {String(u"{\"browser_id\": \"9\"}"), CallbackRecord(&Ignore)}));
    EXPECT_FALSE(Call(u"AddBrowser", {String(u"{\"browser_id\": \"9\", "), CallbackRecord(&Ignore)}));
    EXPECT_TRUE(Call(u"AddFrame", {String(u"7"), String(u"7"), Boolean(1), String(u"https://example.com/"),
                                   String(u"loading"), CallbackRecord(&Ignore)}));
    EXPECT_TRUE(Call(u"UpdateBrowserPosition", {String(u"7"), Boolean(1), Undefined(), Undefined()}));
    EXPECT_TRUE(Call(u"RemoveBrowser", {String(u"7")}));
    EXPECT_FALSE(Call(u"RemoveBrowser", {String(u"7")}));
    EXPECT_FALSE(Call(u"RemoveBrowser", {String(u"8")}));
}

TEST_F(FirefoxAddon, ReachesNoRegistryBeforeInitializeOrAfterUninitialize)
{
    ASSERT_TRUE(Call(u"Uninitialize", {}));
    EXPECT_FALSE(Call(u"AddBrowser", {String(u"{\"browser_id\": \"7\", \"window_id\": \"w1\"}"), CallbackRecord(&Ignore)}));
    EXPECT_FALSE(Call(u"IsTraceOn", {}));
    EXPECT_TRUE(Call(u"IsDebug", {}));
    EXPECT_TRUE(Call(u"Trace", {String(u"text")}));
}

TEST_F(FirefoxAddon, PlaysTheAuthenticationPromptScriptThroughItsCallback)
{
    ASSERT_TRUE(Call(u"AddBrowser", {String(u"{\"browser_id\": \"7\", \"window_id\": \"w1\"}"), CallbackRecord(&Ignore)}));
    auto open = [](const char16_t* message) {
        g_prompt = Prompt();
        g_prompt.message = message;
        return Call(u"OnPromptOpened", {String(u"7"), CallbackRecord(&PlayPrompt)});
    };
    auto message = [](const char16_t* browser, const char16_t* text) {
        Record result = Undefined();
        const bool answer = Call(u"OnMessage", {String(browser), String(browser), String(text), Undefined(), Undefined()},
                                 &result);
        EXPECT_EQ(result.type, kBoolean);
        return answer;
    };

    // The bar reads the site from the prompt; with no login of the site it
    // leaves the fields alone, and on accept reads what the user typed.
    struct Case { const char16_t* text; bool bar; };
    const Case cases[] = {
        {u"https://intranet.example:8443 is requesting your username and password.", true},
        {u"www.example.com. is requesting your username and password.", true},
        {u"Enter your password for \u201CStaff\u201D", false},
        {u"https://evil.example is requesting. The site says: \u201Chttps://bank.example\u201D", false},
        {u"The proxy moz-proxy://proxy.example:3128 is requesting a username and password.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bar " << c.bar);
        ASSERT_TRUE(open(c.text));
        EXPECT_EQ(g_prompt.Count(u"GetUrl"), 1);
        EXPECT_EQ(g_prompt.Count(u"PutField"), 0);
        EXPECT_EQ(g_prompt.Count(u"Accept"), 0);
        g_prompt.fields = {{u"login", u"ann"}, {u"password1", u"typed"}};
        EXPECT_TRUE(message(u"7", u"dialogaccept"));
        EXPECT_EQ(g_prompt.Count(u"GetField"), c.bar ? 2 : 0);
        if (c.bar) {
            EXPECT_EQ(g_prompt.calls[1], (std::vector<std::u16string>{u"GetField", u"login"}));
            EXPECT_EQ(g_prompt.calls[2], (std::vector<std::u16string>{u"GetField", u"password1"}));
        }
        // The prompt's last word: a second accept finds no bar.
        EXPECT_TRUE(message(u"7", u"dialogaccept"));
        EXPECT_EQ(g_prompt.Count(u"GetField"), c.bar ? 2 : 0);
    }

    // Cancelled, the bar reads nothing; a newer prompt replaces the bar.
    ASSERT_TRUE(open(cases[0].text));
    EXPECT_TRUE(message(u"7", u"dialogcancel"));
    EXPECT_TRUE(message(u"7", u"dialogaccept"));
    EXPECT_EQ(g_prompt.Count(u"GetField"), 0);
    ASSERT_TRUE(open(cases[0].text));
    ASSERT_TRUE(Call(u"OnPromptOpened", {String(u"7"), CallbackRecord(&PlayPrompt)}));
    EXPECT_TRUE(message(u"7", u"dialogaccept"));
    EXPECT_EQ(g_prompt.Count(u"GetUrl"), 2);
    EXPECT_EQ(g_prompt.Count(u"GetField"), 2);

    // A prompt of a tab the connector does not know opens no bar, and its
    // messages are taken all the same.
    g_prompt = Prompt();
    g_prompt.message = cases[0].text;
    EXPECT_TRUE(Call(u"OnPromptOpened", {String(u"8"), CallbackRecord(&PlayPrompt)}));
    EXPECT_TRUE(g_prompt.calls.empty());
    EXPECT_TRUE(message(u"8", u"dialogaccept"));
    EXPECT_TRUE(g_prompt.calls.empty());
    EXPECT_TRUE(Call(u"RemoveBrowser", {String(u"7")}));
}

// Last: closing the library after "Initialize" must leave it loaded.
TEST_F(FirefoxAddon, StaysLoadedOnceInitialized)
{
    void* again = dlopen(KV_FIREFOX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(again, nullptr);
    dlclose(again);
    dlclose(g_library);
    g_library = dlopen(KV_FIREFOX_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(g_library, nullptr);
    EXPECT_EQ(reinterpret_cast<Qv>(dlsym(g_library, "qv")), g_qv);
}

} // namespace
