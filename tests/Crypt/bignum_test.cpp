/*
 * Tests the big-number routines with fixed edge cases for byte conversion and a zero modulus, and
 * with random modular powers and divisions checked against Python's integers. Numbers enter as hex
 * text through FromHex and leave through ToHex, so both sides can be compared as text. Element 0
 * of a Bignum is read as its count of 16-bit digits. The tests own the numbers they are handed and
 * release them with freebn.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bignum.h"
#include "support/HexText.h"
#include "support/Peer.h"

namespace {

Bignum FromHex(const std::string& hex)
{
    const std::string bytes = kvtest::Hex(hex);
    return bignum_from_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Big-endian hexadecimal without spaces, "0" for zero.
std::string ToHex(Bignum b)
{
    // Each 16-bit digit fills two bytes, so n holds the whole number. Zero has no digits, which
    // gives an empty buffer and an empty text.
    const int n = 2 * b[0];
    std::vector<unsigned char> bytes(n);
    bignum_to_bytes(b, bytes.data(), n);
    std::string text;
    char item[3];
    for (unsigned char c : bytes) {
        std::snprintf(item, sizeof item, "%02x", c);
        text += item;
    }
    const size_t first = text.find_first_not_of('0');
    // Leading zeros go because Python's %x prints none: "0a0b" becomes "a0b". A text that is empty
    // or all zeros has no first nonzero character and becomes "0".
    return first == std::string::npos ? "0" : text.substr(first);
}

// Groups the digits into byte pairs counted from the right, padding an odd count in front: "abc"
// becomes "0a bc" and "abcd" becomes "ab cd".
std::string SpacedHex(const std::string& plain)
{
    std::string out;
    const bool odd = plain.size() % 2 != 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (i + odd) % 2 == 0)
            out.push_back(' ');
        else if (i == 0 && odd)
            out.push_back('0');
        out.push_back(plain[i]);
    }
    return out;
}

std::string RandomHex(std::mt19937& rng, int bytes)
{
    std::string text;
    char item[3];
    for (int i = 0; i < bytes; ++i) {
        std::snprintf(item, sizeof item, "%02x", static_cast<unsigned>(rng() & 0xff));
        text += item;
    }
    return text;
}

} // namespace

TEST(Bignum, BytesConversionEdges)
{
    Bignum one = FromHex("00 00 00 01");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[0], 1);
    unsigned char out[4];
    bignum_to_bytes(one, out, 4);
    EXPECT_EQ(kvtest::HexText(std::string(reinterpret_cast<char*>(out), 4)), "00 00 00 01");
    freebn(one);

    struct Case { const char* in; int digits; int outLen; const char* out; };
    const Case cases[] = {
        {"", 0, 2, "00 00"},                         // zero has no digits
        {"00 00", 0, 1, "00"},
        {"01 02 03", 2, 5, "00 00 01 02 03"},        // odd length, padded in front
        {"AB CD EF 01", 2, 2, "EF 01"},              // only the low bytes
        {"00 80 00 00 00", 2, 4, "80 00 00 00"},
        {"FF", 1, 1, "FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Bignum b = FromHex(c.in);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b[0], c.digits);
        std::vector<unsigned char> bytes(c.outLen);
        bignum_to_bytes(b, bytes.data(), c.outLen);
        EXPECT_EQ(kvtest::HexText(std::string(bytes.begin(), bytes.end())), c.out);
        freebn(b);
    }
    freebn(nullptr);
    EXPECT_EQ(newbn(-1), nullptr);
    EXPECT_EQ(bignum_from_bytes(nullptr, -1), nullptr);
}

TEST(Bignum, ZeroModulusGivesNothing)
{
    Bignum base = FromHex("05"), exp = FromHex("03"), zero = FromHex("00 00"), padded = newbn(4);
    EXPECT_EQ(modpow(base, exp, zero), nullptr);
    EXPECT_EQ(modpow(base, exp, padded), nullptr); // digits, all zero
    Bignum r = nullptr;
    EXPECT_FALSE(bigdivmod(base, zero, &r, nullptr));
    for (Bignum b : {base, exp, zero, padded})
        freebn(b);
}

TEST(Bignum, ModpowAndDivisionMatchPython)
{
    KV_REQUIRE_PEER(python, "python3");
    // Moduli of one digit, of a top digit with few bits, of exactly one
    // full digit per 16 bits, bases above the modulus, exponents 0 and 1,
    // and RSA-sized numbers.
    struct Size { int base, exp, mod; };
    const Size sizes[] = {{1, 1, 1}, {4, 2, 1},  {3, 0, 2},   {9, 1, 3},   {20, 3, 5},  {5, 8, 9},
                          {40, 4, 16}, {64, 3, 33}, {256, 3, 256}, {257, 17, 255}, {100, 64, 128}};
    std::mt19937 rng(3);
    std::string input;
    std::vector<std::string> ours;
    for (const auto& s : sizes) {
        for (int round = 0; round < 3; ++round) {
            // An exponent size of 0 means the exponent zero. It is written "00" because an empty
            // field would vanish in Python's split() and leave two values where three are
            // unpacked.
            std::string b = RandomHex(rng, s.base), e = s.exp ? RandomHex(rng, s.exp) : "00", m = RandomHex(rng, s.mod);
            if (round == 1)
                m[0] = '0', m[1] = '1'; // top byte 01: a large shift
            // A one-byte modulus can come out as zero by chance. modpow would then return null and
            // Python would raise an error, so the last digit is changed to make the modulus 7.
            if (m.find_first_not_of('0') == std::string::npos)
                m.back() = '7';
            Bignum bb = FromHex(SpacedHex(b)), eb = FromHex(SpacedHex(e)), mb = FromHex(SpacedHex(m));
            Bignum r = modpow(bb, eb, mb);
            Bignum rem = nullptr, quot = nullptr;
            ASSERT_NE(r, nullptr);
            // The remainder comes before the quotient in the arguments, the same order in which
            // the script prints them.
            ASSERT_TRUE(bigdivmod(bb, mb, &rem, &quot));
            ours.push_back(ToHex(r) + " " + ToHex(rem) + " " + ToHex(quot));
            input += b + " " + e + " " + m + "\n";
            for (Bignum x : {bb, eb, mb, r, rem, quot})
                freebn(x);
        }
    }
    const std::string script = R"(
import sys
for line in sys.stdin:
    b, e, m = (int(x, 16) for x in line.split())
    print('%x %x %x' % (pow(b, e, m), b % m, b // m))
)";
    std::string output;
    // One Python run handles all 33 cases, 11 sizes with 3 rounds each, which avoids starting a
    // process per case.
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    const auto lines = kvtest::Lines(output);
    ASSERT_EQ(lines.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(kvtest::Lines(input)[i]);
        EXPECT_EQ(ours[i], lines[i]);
    }
}
