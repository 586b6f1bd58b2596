#include "zot-password-gen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zot-utf.h"

namespace {

std::string Utf8(const CStringW& s)
{
    return QvUnicodeToUtf8(s).GetString();
}

struct Counts
{
    int upper = 0, lower = 0, digits = 0, special = 0, other = 0;
};

Counts Count(const std::string& password, const std::string& specials)
{
    Counts c;
    for (char ch : password) {
        if (ch >= 'A' && ch <= 'Z')
            ++c.upper;
        else if (ch >= 'a' && ch <= 'z')
            ++c.lower;
        else if (ch >= '0' && ch <= '9')
            ++c.digits;
        else if (specials.find(ch) != std::string::npos)
            ++c.special;
        else
            ++c.other;
    }
    return c;
}

constexpr int kAll = CZotPasswordGen::kUpper | CZotPasswordGen::kLower | CZotPasswordGen::kDigits |
                     CZotPasswordGen::kSpecial;

TEST(ZotPasswordGen, PlacesTheGuaranteedClassesWhileRoomRemains)
{
    struct Case
    {
        const char* name;
        int flags, length, minDigits;
        int upper, lower, digits, special;
    };
    const Case cases[] = {
        {"length 4, all classes", kAll, 4, 0, 1, 1, 1, 1},
        {"length 2, all classes", kAll, 2, 0, 1, 0, 0, 1},
        {"length 1, all classes", kAll, 1, 0, 0, 0, 0, 1},
        {"minimum over the length", kAll, 10, 12, 0, 0, 10, 0},
        {"minimum equal to the length", CZotPasswordGen::kDigits | CZotPasswordGen::kUpper, 6, 6, 0, 0, 6, 0},
    };
    CZotPasswordGen gen;
    gen.SetSymbols(u"!#%");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.SetCharSequenceType(c.flags);
        for (int round = 0; round < 200; ++round) {
            const std::string p = Utf8(gen.GetRndString(c.length, c.minDigits));
            ASSERT_EQ(int(p.size()), c.length);
            const Counts n = Count(p, "!#%");
            ASSERT_EQ(n.upper, c.upper) << p;
            ASSERT_EQ(n.lower, c.lower) << p;
            ASSERT_EQ(n.digits, c.digits) << p;
            ASSERT_EQ(n.special, c.special) << p;
            ASSERT_EQ(n.other, 0) << p;
        }
    }
}

TEST(ZotPasswordGen, MinimumDigitsAndOneOfEachClassInLongerPasswords)
{
    CZotPasswordGen gen;
    gen.SetSymbols(u"$");
    gen.SetCharSequenceType(kAll);
    for (int round = 0; round < 300; ++round) {
        const Counts n = Count(Utf8(gen.GetRndString(12, 5)), "$");
        ASSERT_GE(n.digits, 5);
        ASSERT_GE(n.upper, 1);
        ASSERT_GE(n.lower, 1);
        ASSERT_GE(n.special, 1);
        ASSERT_EQ(n.other, 0);
    }
}

TEST(ZotPasswordGen, DrawsOnlyFromTheChosenSets)
{
    struct Case
    {
        const char* name;
        int flags;
        const char* allowed;
    };
    const Case cases[] = {
        {"hexadecimal", CZotPasswordGen::kHex, "0123456789ABCDEF"},
        {"hexadecimal without look-alikes", CZotPasswordGen::kHex | CZotPasswordGen::kNoLookAlikes, "23456789ABCDEF"},
        {"letters and digits without look-alikes", 7 | CZotPasswordGen::kNoLookAlikes,
         "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"},
        {"special characters are kept as typed", CZotPasswordGen::kSpecial | CZotPasswordGen::kNoLookAlikes, "1lO"},
    };
    CZotPasswordGen gen;
    gen.SetSymbols(u"1lO");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gen.SetCharSequenceType(c.flags);
        std::map<char, int> seen;
        for (int round = 0; round < 100; ++round)
            for (char ch : Utf8(gen.GetRndString(40, 0))) {
                ASSERT_NE(std::strchr(c.allowed, ch), nullptr) << ch;
                ++seen[ch];
            }
        EXPECT_EQ(seen.size(), std::strlen(c.allowed)) << "every character of the set turns up";
    }
}

TEST(ZotPasswordGen, LengthLimitsAndEmptySets)
{
    CZotPasswordGen gen;
    EXPECT_EQ(gen.GetRndString(0, 0).GetLength(), 0);
    EXPECT_EQ(gen.GetRndString(-5, 2).GetLength(), 0);
    EXPECT_EQ(gen.GetRndString(600, 0).GetLength(), 512);
    EXPECT_EQ(gen.GetRndString(512, 0).GetLength(), 512);

    gen.SetCharSequenceType(CZotPasswordGen::kSpecial);
    EXPECT_TRUE(gen.CombinedSet().IsEmpty());
    EXPECT_EQ(gen.GetRndString(8, 0).GetLength(), 0) << "only special characters with an empty list";
    gen.SetCharSequenceType(CZotPasswordGen::kNoLookAlikes);
    EXPECT_EQ(gen.GetRndString(8, 0).GetLength(), 0) << "no class";
}

TEST(ZotPasswordGen, LookStatusNeedsEveryBit)
{
    CZotPasswordGen gen;
    EXPECT_EQ(gen.GetCharSequenceType(), 7);
    EXPECT_TRUE(gen.LookStatus(CZotPasswordGen::kUpper | CZotPasswordGen::kDigits));
    EXPECT_FALSE(gen.LookStatus(CZotPasswordGen::kUpper | CZotPasswordGen::kSpecial));
}

// A scripted source of 32-bit values, one per draw.
std::vector<uint32_t> g_script;
std::size_t g_drawn = 0;

bool ScriptedBytes(void* buffer, std::size_t size)
{
    if (size != sizeof(uint32_t) || g_drawn >= g_script.size())
        return false;
    std::memcpy(buffer, &g_script[g_drawn++], size);
    return true;
}

class ScriptedRandom : public ::testing::Test
{
protected:
    void SetUp() override { m_before = CZotPasswordGen::SetRandomSource(&ScriptedBytes); }
    void TearDown() override { CZotPasswordGen::SetRandomSource(m_before); }
    void Script(std::vector<uint32_t> values)
    {
        g_script = std::move(values);
        g_drawn = 0;
    }

private:
    CZotPasswordGen::RandomBytes m_before = nullptr;
};

TEST_F(ScriptedRandom, GetRndIntRedrawsTheBiasedTail)
{
    // For n = 10 the last complete run of ten ends at 4294967290; the six
    // values above it would favour 0 .. 5 and are drawn again.
    struct Case
    {
        const char* name;
        unsigned n;
        std::vector<uint32_t> values;
        unsigned expected;
        std::size_t draws;
    };
    const Case cases[] = {
        {"first value inside", 10, {17}, 7, 1},
        {"last value of the full runs", 10, {4294967289u}, 9, 1},
        {"tail values redrawn", 10, {4294967290u, 4294967295u, 3}, 3, 3},
        {"power of two has no tail", 16, {4294967295u}, 15, 1},
        {"three: tail of one", 3, {4294967295u, 4294967294u}, 2, 2},
        {"n of 1 draws nothing", 1, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(c.values);
        EXPECT_EQ(CZotPasswordGen::GetRndInt(c.n), c.expected);
        EXPECT_EQ(g_drawn, c.draws);
    }
}

TEST_F(ScriptedRandom, PicksFollowTheSource)
{
    // Length 3, upper case only: the upper-case letter goes to position 2,
    // then the free positions 0 and 1 are filled in order.
    CZotPasswordGen gen;
    gen.SetCharSequenceType(CZotPasswordGen::kUpper);
    Script({2, 25, 0, 1});
    EXPECT_EQ(Utf8(gen.GetRndString(3, 0)), "ABZ");
}


// A source that gives byteBudget bytes and then fails for a long run of
// calls (so that code looping on failures ends in time and shows what it
// made of them), then gives bytes again.
std::size_t g_budget = 0;
int g_failuresLeft = 0;
int g_failedCalls = 0;

bool FailingBytes(void* buffer, std::size_t size)
{
    if (size <= g_budget) {
        g_budget -= size;
        std::memset(buffer, 0x5a, size);
        return true;
    }
    ++g_failedCalls;
    if (g_failuresLeft > 0) {
        --g_failuresLeft;
        return false;
    }
    std::memset(buffer, 0x5a, size);
    return true;
}

TEST(ZotPasswordGenFailingSource, FailsWithAnErrorWhereverTheSourceStops)
{
    const CZotPasswordGen::RandomBytes before = CZotPasswordGen::SetRandomSource(&FailingBytes);
    struct Case
    {
        const char* name;
        int flags, length, minDigits;
    };
    const Case cases[] = {
        {"one position, taken by the first class", CZotPasswordGen::kUpper | CZotPasswordGen::kLower, 1, 0},
        {"minimum digits first", CZotPasswordGen::kUpper | CZotPasswordGen::kLower | CZotPasswordGen::kDigits, 12, 5},
        {"hexadecimal filling only", CZotPasswordGen::kHex, 8, 0},
    };
    for (const Case& c : cases) {
        // Every draw takes 4 bytes; a password of length n takes fewer than 4n draws here.
        for (std::size_t budget = 0; budget <= std::size_t(16 * c.length); budget += 4) {
            SCOPED_TRACE(std::string(c.name) + ", fails after " + std::to_string(budget) + " bytes");
            CZotPasswordGen gen;
            gen.SetCharSequenceType(c.flags);
            g_budget = budget;
            g_failuresLeft = 100000;
            g_failedCalls = 0;
            CStringW password = u"old";
            ZotTermErr err;
            CStringW errText;
            const bool ok = gen.GetRndString(c.length, c.minDigits, password, err, errText);
            if (g_failedCalls == 0) {
                // The budget was enough: a whole password.
                EXPECT_TRUE(ok);
                EXPECT_EQ(password.GetLength(), c.length);
                break;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(g_failedCalls, 1) << "drew again after the source failed";
            EXPECT_TRUE(password.IsEmpty()) << Utf8(password);
            EXPECT_EQ(err, ZotErrGeneral);
            EXPECT_NE(errText.Find(u"random"), -1) << Utf8(errText);
            // The plain form gives nothing either.
            g_budget = budget;
            g_failuresLeft = 100000;
            EXPECT_TRUE(gen.GetRndString(c.length, c.minDigits).IsEmpty());
        }
    }
    CZotPasswordGen::SetRandomSource(before);
}

TEST(ZotPasswordGenFailingSource, GetRndIntAndCharacterPicksSayTheSourceFailed)
{
    const CZotPasswordGen::RandomBytes before = CZotPasswordGen::SetRandomSource(&FailingBytes);
    g_budget = 0;
    g_failuresLeft = 100000;
    EXPECT_EQ(CZotPasswordGen::GetRndInt(10), CZotPasswordGen::kNoRandom);
    CZotPasswordGen gen;
    EXPECT_EQ(gen.GetRndCharFromString(u"ABC"), char16_t(0));
    char16_t buffer[4] = {};
    int remaining = 3;
    EXPECT_FALSE(gen.AddRndSymbol(buffer, remaining, CZotPasswordGen::kUpper, u"ABC", 3));
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2], 0);
    CZotPasswordGen::SetRandomSource(before);
}

} // namespace
