#include "zot-version.h"

#include "support/ZotPrint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Parts(const ZotVerVector& v)
{
    return std::to_string(v.a) + "." + std::to_string(v.b) + "." + std::to_string(v.c) + "." +
           std::to_string(v.d);
}

} // namespace

TEST(ZotVerVector, ReadsVersionTexts)
{
    struct Case { const char* text; const char* parts; const char* rest; };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4", ""},
        {"1.2.3.4 beta", "1.2.3.4", "beta"},
        {"5.1.2.7 build 12 final", "5.1.2.7", "build 12 final"},
        {"1.2.3.4.5", "1.2.3.4", ""},
        {"255.255.255.255", "255.255.255.255", ""},
        {"\t+1.2.3.4", "1.2.3.4", ""},         // white space and a sign, as "%d" takes them
        {"-0.0.0.1", "0.0.0.1", ""},
        // Fewer parts: the missing ones are 0, so short releases compare right.
        {"2.1.1", "2.1.1.0", ""},
        {"2.1.1 rc1", "2.1.1.0", "rc1"},
        {"2.1", "2.1.0.0", ""},
        {"7", "7.0.0.0", ""},
        {"1.2.3.", "1.2.3.0", ""},
        {"1.2x.3.4", "1.2.0.0", ""},
        // Not a version.
        {"", "0.0.0.0", ""},
        {" 1.2.3.4", "0.0.0.0", "1.2.3.4"},
        {"beta", "0.0.0.0", ""},
        {"v1.2.3.4", "0.0.0.0", ""},
        {".1.2.3", "0.0.0.0", ""},
        // A part that does not fit 8 bits makes the whole text not a version
        // rather than a smaller, wrapped one (300 would otherwise read as 44).
        {"1.2.3.300", "0.0.0.0", ""},
        {"1.2.3.256 x", "0.0.0.0", "x"},
        {"1.2.3.99999999999999999999", "0.0.0.0", ""},
        {"1.-1.0.0", "0.0.0.0", ""},
        {"1.2.3.4 ", "1.2.3.4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ZotVerVector v(c.text);
        EXPECT_EQ(Parts(v), c.parts);
        EXPECT_EQ(v.m_sText, CStringA(c.rest));
    }
}

// Four-part texts with parts in range read exactly as the C library reads
// them with "%d.%d.%d.%d".
TEST(ZotVerVector, AgreesWithSscanfOnFourParts)
{
    const char* texts[] = {"1.2.3.4", "0.0.0.0", "10.9.5.3", "\t3.\n4.5.6", "+1.+2.3.4",
                           "255.0.255.0xyz", "1.2.3.4.5", "01.002.0003.4"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        int p[4] = {};
        ASSERT_EQ(sscanf(text, "%d.%d.%d.%d", &p[0], &p[1], &p[2], &p[3]), 4);
        const ZotVerVector v(text);
        EXPECT_EQ(Parts(v), Parts(ZotVerVector(p[0], p[1], p[2], p[3])));
    }
}

TEST(ZotVerVector, BuildsFromNumbers)
{
    struct Case { int a, b, c, d; const char* parts; };
    const Case cases[] = {
        {1, 2, 3, 4, "1.2.3.4"},
        {255, 255, 255, 255, "255.255.255.255"},
        {2, 1, 256, 0, "0.0.0.0"},   // would otherwise wrap to 2.1.0.0
        {2, 1, 300, 0, "0.0.0.0"},
        {-1, 0, 0, 0, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts);
        const ZotVerVector v(c.a, c.b, c.c, c.d);
        EXPECT_EQ(Parts(v), c.parts);
        EXPECT_TRUE(v.m_sText.IsEmpty());
    }
}

TEST(ZotVerVector, OrdersByPartsFirstToLast)
{
    struct Case { const char* left; const char* right; bool greaterOrEqual; };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4", true},
        {"1.2.3.5", "1.2.3.4", true},
        {"1.2.3.4", "1.2.3.5", false},
        {"2.0.0.0", "1.255.255.255", true},
        {"1.255.255.255", "2.0.0.0", false},
        {"200.0.0.0", "100.0.0.0", true},   // compared unsigned
        {"2.1.1", "2.1.0", true},           // three-part texts, as releases are named
        {"2.1.1", "2.1.1.0", true},
        {"2.1.1", "2.1.2", false},
        {"2.10.0", "2.9.9", true},
        {"1.2.3.4 zzz", "1.2.3.4 aaa", true},   // the text takes no part
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const ZotVerVector l(c.left), r(c.right);
        EXPECT_EQ(l >= r, c.greaterOrEqual);
        EXPECT_EQ(l < r, !c.greaterOrEqual);
    }
}

// The update check's range test: running >= from and running < to, with each
// version built from three numbers and a fourth part 0.
TEST(ZotVerVector, RangeTestOfTheUpdateCheck)
{
    struct Case { int run[3]; int from[3]; int to[3]; bool inside; };
    const Case cases[] = {
        {{2, 1, 1}, {2, 0, 0}, {2, 1, 2}, true},
        {{2, 1, 1}, {2, 1, 1}, {2, 1, 2}, true},    // lower bound inclusive
        {{2, 1, 2}, {2, 0, 0}, {2, 1, 2}, false},   // upper bound exclusive
        {{1, 9, 9}, {2, 0, 0}, {3, 0, 0}, false},
        {{2, 10, 0}, {2, 9, 0}, {2, 11, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.run[0] << "." << c.run[1] << "." << c.run[2]);
        const ZotVerVector run(c.run[0], c.run[1], c.run[2], 0);
        const ZotVerVector from(c.from[0], c.from[1], c.from[2], 0);
        const ZotVerVector to(c.to[0], c.to[1], c.to[2], 0);
        EXPECT_EQ(run >= from && run < to, c.inside);
        // The same versions read from text agree.
        const ZotVerVector text(CStringA((std::to_string(c.run[0]) + "." + std::to_string(c.run[1]) +
                                          "." + std::to_string(c.run[2]))
                                             .c_str()));
        EXPECT_EQ(Parts(text), Parts(run));
    }
}

TEST(ZotVerVector, EmptyClearsPartsAndKeepsText)
{
    ZotVerVector v("3.4.5.6 note");
    EXPECT_FALSE(v.IsEmpty());
    v.Empty();
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(Parts(v), "0.0.0.0");
    EXPECT_EQ(v.m_sText, CStringA("note"));
}
