// The argument records and the add-on's callbacks: the conversions of every
// record type, who releases which string, and when a callback may still be
// called (live, on its own thread, nested).

#include "JSVariant.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "QVWebScriptObject.h"
#include "support/AssertCapture.h"

namespace {

// Exercises the tagged argument records and the script object that carries a call into an add-on
// function. The record tests set the type tag and the value fields by hand, then read them back
// through the conversions. The callback tests hand a plain function to QVWebScriptObject; a
// function pointer carries no state, so what it saw, what it answers and whom it calls in turn
// pass through the global g_addon. SetUp clears that log and TearDown revokes both functions,
// because liveness is kept per function and outlasts a test.
CJSVariant Record(uint32_t type)
{
    CJSVariant r;
    r.m_type = type;
    return r;
}

TEST(JSVariant, ConvertsEachTypeToTextAndBoolean)
{
    // The records borrow these arrays through a non-const m_str, so they are writable locals
    // declared before the cases that point at them.
    char16_t empty[] = u"", zero[] = u"0", text[] = u"abc";
    // In text, nullopt means the record has no text at all, which differs from an empty string.
    // GetCString gives an empty string for both, hence the value_or in the loop.
    struct Case { CJSVariant record; std::optional<CStringW> text; bool boolean; };
    auto integer = [](int32_t n) { CJSVariant r = Record(CJSVariant::enINT); r.m_int = n; return r; };
    auto boolean = [](uint8_t b) { CJSVariant r = Record(CJSVariant::enBOOL); r.m_bool = b; return r; };
    auto string = [](char16_t* s) { CJSVariant r = Record(CJSVariant::enSTR); r.m_str = s; return r; };
    // A string is true when it has characters, whatever they spell: u"0" is true while the integer
    // 0 is false. A null m_str reads as empty text, not as nullopt, and a boolean byte other than
    // 0, here 7, reads as true.
    const Case cases[] = {
        {CJSVariant(), std::nullopt, false},
        {integer(-5), CStringW(u"-5"), true},
        {integer(0), CStringW(u"0"), false},
        {boolean(7), CStringW(u"true"), true},
        {boolean(0), CStringW(u"false"), false},
        {string(nullptr), CStringW(), false},
        {string(empty), CStringW(), false},
        {string(zero), CStringW(u"0"), true},
        {string(text), CStringW(u"abc"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.record.m_type << " int " << c.record.m_int);
        EXPECT_EQ(c.record.GetNSString(), c.text);
        EXPECT_EQ(c.record.GetCString(), c.text.value_or(CStringW()));
        EXPECT_EQ(c.record.GetBool(), c.boolean);
    }
}

TEST(JSVariant, ShowsPointersAndReportsWhatHasNoValue)
{
    int object = 0;
    CJSVariant r = Record(CJSVariant::enOBJ);
    r.m_ptr = &object;
    char expected[40];
    // The spelling of %p differs between C libraries, so the expected text is formatted at run
    // time.
    std::snprintf(expected, sizeof expected, "[%p]", static_cast<void*>(&object));
    EXPECT_EQ(r.GetCString(), CStringW(expected));
    EXPECT_TRUE(r.GetBool());

    // The capture starts after the object record's valid reads. The four reports are GetBool on
    // the callback, GetCallback on the object record, and both reads of type 9.
    kvtest::AssertCapture reports;
    CJSVariant callback = Record(CJSVariant::enCALLBACK);
    EXPECT_FALSE(callback.GetBool());
    EXPECT_EQ(r.GetCallback(), nullptr);
    CJSVariant unknown = Record(9);
    EXPECT_EQ(unknown.GetNSString(), std::nullopt);
    EXPECT_FALSE(unknown.GetBool());
    EXPECT_EQ(reports.Count(u"FALSE"), 4);
}

TEST(JSVariant, FreesOnlyTheStringsItOwns)
{
    // The add-on's string stays as it was (under ASan a delete of it would fail).
    char16_t canary[] = u"canary";
    CJSVariant theirs = Record(CJSVariant::enSTR);
    theirs.m_str = canary;
    theirs.Free();
    EXPECT_EQ(CStringW(canary), CStringW(u"canary"));
    const CJSVariant zero;
    // Comparing raw bytes demands that Free clear the whole record, the type and ownership flag
    // included, and not just m_str.
    EXPECT_EQ(std::memcmp(&theirs, &zero, sizeof zero), 0);

    CJSVariant ours;
    ours.SetStrCopy(u"copy");
    EXPECT_EQ(ours.GetType(), CJSVariant::enSTR);
    EXPECT_EQ(ours.m_owned, 1);
    EXPECT_EQ(ours.m_str[4], 0);
    ours.SetBool(true); // frees the copy first
    EXPECT_EQ(ours.GetType(), CJSVariant::enBOOL);
    // nullopt makes the record undefined, while the empty string below makes a string record, so
    // the two survive a round trip as different values.
    ours.SetNSString(std::nullopt);
    EXPECT_TRUE(ours.IsUndefined());
    ours.SetNSString(CStringW());
    EXPECT_EQ(ours.GetType(), CJSVariant::enSTR);
    EXPECT_EQ(ours.GetNSString(), CStringW());
    ours.Free();
}

// ---- callbacks ----

struct AddonLog
{
    int calls = 0;
    std::vector<std::pair<uint32_t, CStringW>> args;
    const char16_t* answer = u"answer";
    QVWebScriptObject* nested = nullptr;
};
AddonLog g_addon;

bool Addon(int count, CJSVariant* args, CJSVariant* result)
{
    ++g_addon.calls;
    // After a nested call the log holds the inner call's arguments, while calls has counted both.
    g_addon.args.clear();
    for (int i = 0; i < count; ++i)
        g_addon.args.push_back({args[i].GetType(), args[i].GetCString()});
    if (g_addon.nested != nullptr) {
        QVWebScriptObject* inner = g_addon.nested;
        // Cleared before the inner call, which ends up in this same function and would otherwise
        // nest without end.
        g_addon.nested = nullptr;
        inner->CallWebScriptMethod(u"inner", {});
    }
    // The answer belongs to the add-on, as a real add-on's would.
    result->m_type = CJSVariant::enSTR;
    result->m_str = const_cast<char16_t*>(g_addon.answer);
    return true;
}

// A second address with the same behaviour, to show that revoking one function leaves another
// live.
bool OtherAddon(int count, CJSVariant* args, CJSVariant* result)
{
    return Addon(count, args, result);
}

class JSCallbackTest : public ::testing::Test
{
protected:
    void SetUp() override { g_addon = AddonLog(); }
    void TearDown() override
    {
        // The registry lives for the process: revoke what the case made live.
        CJSCallback::Revoke(&Addon);
        CJSCallback::Revoke(&OtherAddon);
    }
};

TEST_F(JSCallbackTest, PassesTheMethodAndTextsAndAnswersTheAddonsText)
{
    CRefCountingPtr<QVWebScriptObject> js(new QVWebScriptObject(&Addon));
    const QvScriptValue answer =
        js->CallWebScriptMethod(u"fill", {QvScriptValue::Text(u"a"), QvScriptValue::Number(3), QvScriptValue::Text(u"b")});
    EXPECT_EQ(answer.kind, QvScriptValue::kText);
    EXPECT_EQ(answer.text, CStringW(u"answer"));
    // The method name travels as the first record. The number 3 arrives as undefined but keeps its
    // place, so "b" is still the fourth record.
    const std::vector<std::pair<uint32_t, CStringW>> expected = {
        {CJSVariant::enSTR, u"fill"}, {CJSVariant::enSTR, u"a"}, {CJSVariant::enUNDEF, u""}, {CJSVariant::enSTR, u"b"}};
    EXPECT_EQ(g_addon.args, expected);
    EXPECT_EQ(CJSCallback::BusyDepth(), 0);
    EXPECT_TRUE(CJSCallback::LastCallStack().empty());
}

TEST_F(JSCallbackTest, RevokedFunctionIsNeverEnteredAgain)
{
    CRefCountingPtr<QVWebScriptObject> first(new QVWebScriptObject(&Addon));
    CRefCountingPtr<QVWebScriptObject> second(new QVWebScriptObject(&Addon));
    CRefCountingPtr<QVWebScriptObject> other(new QVWebScriptObject(&OtherAddon));
    // The add-on frees a callback record carrying the function.
    CJSVariant record = Record(CJSVariant::enCALLBACK);
    record.m_ptr = reinterpret_cast<void*>(&Addon);
    record.Free();
    EXPECT_TRUE(record.IsUndefined());
    // Both objects were built on the same function, so freeing one record silences both.
    EXPECT_EQ(first->CallWebScriptMethod(u"m", {}).kind, QvScriptValue::kNone);
    EXPECT_EQ(second->CallWebScriptMethod(u"m", {}).kind, QvScriptValue::kNone);
    EXPECT_EQ(g_addon.calls, 0);
    EXPECT_EQ(other->CallWebScriptMethod(u"m", {}).kind, QvScriptValue::kText);
    EXPECT_EQ(g_addon.calls, 1);
    // Ending a script object does not revoke its function.
    other.Release();
    CRefCountingPtr<QVWebScriptObject> later(new QVWebScriptObject(&OtherAddon));
    EXPECT_TRUE(CJSCallback::IsLive(&OtherAddon));
}

TEST_F(JSCallbackTest, AnswersNothingOnAnotherThreadOrWithoutFunction)
{
    CRefCountingPtr<QVWebScriptObject> js(new QVWebScriptObject(&Addon));
    // Starts as text, so kNone below shows that the call really wrote an empty answer.
    QvScriptValue answer = QvScriptValue::Text(u"unset");
    std::thread([&] { answer = js->CallWebScriptMethod(u"m", {}); }).join();
    EXPECT_EQ(answer.kind, QvScriptValue::kNone);
    EXPECT_EQ(g_addon.calls, 0);

    CRefCountingPtr<QVWebScriptObject> none(new QVWebScriptObject(nullptr));
    EXPECT_EQ(none->CallWebScriptMethod(u"m", {}).kind, QvScriptValue::kNone);
}

TEST_F(JSCallbackTest, NestedCallIsReportedAndStillRuns)
{
    CRefCountingPtr<QVWebScriptObject> outer(new QVWebScriptObject(&Addon));
    CRefCountingPtr<QVWebScriptObject> inner(new QVWebScriptObject(&OtherAddon));
    g_addon.nested = inner;
    kvtest::AssertCapture reports;
    EXPECT_EQ(outer->CallWebScriptMethod(u"outer", {}).kind, QvScriptValue::kText);
    EXPECT_EQ(g_addon.calls, 2);
    // Nesting is reported once, for the inner entry, and not refused: calls reaches 2 and the
    // depth returns to 0.
    EXPECT_EQ(reports.Count(u"CJSCallback::s_nBusy==0"), 1);
    EXPECT_EQ(CJSCallback::BusyDepth(), 0);
}

TEST_F(JSCallbackTest, KeepsTheCallStackOnlyWhileTheAddonRuns)
{
    // Static because a member function of a local struct cannot use the enclosing function's
    // automatic variables.
    static std::vector<std::string> during;
    struct Probe
    {
        static bool Run(int, CJSVariant*, CJSVariant*)
        {
            during = CJSCallback::LastCallStack();
            return false;
        }
    };
    CRefCountingPtr<QVWebScriptObject> js(new QVWebScriptObject(&Probe::Run));
    EXPECT_EQ(js->CallWebScriptMethod(u"m", {}).kind, QvScriptValue::kNone);
    EXPECT_FALSE(during.empty());
    EXPECT_TRUE(CJSCallback::LastCallStack().empty());
    // TearDown revokes just Addon and OtherAddon, so this function has to be revoked here.
    CJSCallback::Revoke(&Probe::Run);
}

} // namespace
