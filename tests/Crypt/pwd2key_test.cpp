/*
 * Checks PBKDF2 with HMAC-SHA1 against the RFC 6070 keys and against Python's hashlib. Derive
 * wraps the tested function for both tests. The Python comparison collects its own results first,
 * sends all cases to one script and then compares line by line.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pwd2key.h"
#include "support/HexText.h"
#include "support/Peer.h"

namespace {

// The string is sized beforehand because derive_key writes into its buffer. Lengths are passed
// explicitly, so zero bytes inside the password or salt count as data.
std::string Derive(const std::string& pwd, const std::string& salt, unsigned iter, unsigned len)
{
    std::string key(len, '\0');
    derive_key(reinterpret_cast<const unsigned char*>(pwd.data()), static_cast<unsigned>(pwd.size()),
               reinterpret_cast<const unsigned char*>(salt.data()), static_cast<unsigned>(salt.size()), iter,
               reinterpret_cast<unsigned char*>(key.data()), len);
    return key;
}

} // namespace

TEST(Pbkdf2, GivesRfc6070Keys)
{
    using std::string_literals::operator""s;
    // The s suffix on the last case keeps the zero bytes; a plain literal would end at "pass". The
    // 25-byte key needs a second 20-byte block, of which 5 bytes are used.
    struct Case { std::string pwd, salt; unsigned iter, len; const char* key; };
    const Case cases[] = {
        {"password", "salt", 1, 20, "0C 60 C8 0F 96 1F 0E 71 F3 A9 B5 24 AF 60 12 06 2F E0 37 A6"},
        {"password", "salt", 2, 20, "EA 6C 01 4D C7 2D 6F 8C CD 1E D9 2A CE 1D 41 F0 D8 DE 89 57"},
        {"password", "salt", 4096, 20, "4B 00 79 01 B7 65 48 9A BE AD 49 D9 26 F7 21 D0 65 A4 29 C1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3D 2E EC 4F E4 1C 84 9B 80 C8 D8 36 62 C0 E4 4A 8B 29 1A 96 4C F2 F0 70 38"},
        {"pass\0word"s, "sa\0lt"s, 4096, 16, "56 FA 6A A7 55 48 09 9D CC 37 D7 F0 34 25 E0 C3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pwd + " " + std::to_string(c.iter));
        EXPECT_EQ(kvtest::HexText(Derive(c.pwd, c.salt, c.iter, c.len)), c.key);
    }
}

TEST(Pbkdf2, MatchesPythonForOddLengths)
{
    KV_REQUIRE_PEER(python, "python3");
    // Output lengths across block edges, long passwords (hashed keys) and
    // empty inputs, at the envelope's 1000 rounds among others.
    struct Case { unsigned pwdLen, saltLen, iter, len; };
    // 40 bytes end exactly on a block edge, 41 need one byte of a third block. Passwords of 64 and
    // 65 bytes lie on either side of the length at which HMAC hashes its key.
    const Case cases[] = {{0, 0, 1, 1},     {1, 8, 1000, 34},  {31, 8, 1000, 34},  {32, 12, 1000, 50},
                          {64, 16, 1000, 66}, {65, 16, 3, 41}, {129, 7, 2, 40},    {200, 100, 5, 61}};
    std::mt19937 rng(11);
    std::string input;
    std::vector<std::string> ours;
    for (const auto& c : cases) {
        std::string pwd(c.pwdLen, '\0'), salt(c.saltLen, '\0');
        for (auto& ch : pwd)
            ch = static_cast<char>(rng());
        for (auto& ch : salt)
            ch = static_cast<char>(rng());
        // Fields are split by a bar because the hex text itself contains spaces. An empty password
        // or salt stays an empty field, as in "||1|1".
        input += kvtest::HexText(pwd) + "|" + kvtest::HexText(salt) + "|" + std::to_string(c.iter) + "|" +
                 std::to_string(c.len) + "\n";
        ours.push_back(kvtest::HexText(Derive(pwd, salt, c.iter, c.len)));
    }
    const std::string script = R"(
import hashlib, sys
for line in sys.stdin:
    p, s, i, n = line.rstrip('\n').split('|')
    k = hashlib.pbkdf2_hmac('sha1', bytes.fromhex(p), bytes.fromhex(s), int(i), int(n))
    print(' '.join('%02X' % b for b in k))
)";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    const auto lines = kvtest::Lines(output);
    // Stops on a missing line, so lines[i] stays in range in the loop.
    ASSERT_EQ(lines.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i], lines[i]);
    }
}
