#include "QvRecoveryBackup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "QvUrlParts.h"
#include "zot-path.h"
#include "zot-time.h"

namespace {

// An RSA key made by openssl: the PEM file and its public numbers.
struct TestKey
{
    std::string pem;
    std::string modulus;  // big-endian bytes, no leading zero
    std::string exponent; // big-endian bytes
};

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

uint32_t LE16(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8);
}

uint64_t LE64(const std::string& s, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

std::string LE16Bytes(size_t n)
{
    return std::string{char(n & 0xFF), char((n >> 8) & 0xFF)};
}

// The key file as the organisation's tool writes it.
std::string KeyFile(const std::string& modulus, const std::string& exponent,
                    const std::string& signature = std::string("qvpr/pub/1\0", 11))
{
    return signature + LE16Bytes(modulus.size()) + modulus + LE16Bytes(exponent.size()) + exponent;
}

std::string g_keyFolder;

const TestKey* MakeKey(int bits)
{
    static std::vector<std::pair<int, TestKey>> made;
    for (const auto& k : made)
        if (k.first == bits)
            return &k.second;
    const std::string openssl = kvtest::FindPeer("openssl");
    if (openssl.empty())
        return nullptr;
    if (g_keyFolder.empty()) {
        char pattern[] = "/tmp/kv-test-keys-XXXXXX";
        if (!::mkdtemp(pattern))
            return nullptr;
        g_keyFolder = pattern;
    }
    TestKey key;
    key.pem = g_keyFolder + "/key" + std::to_string(bits) + ".pem";
    std::string out;
    if (kvtest::RunPeer({openssl, "genrsa", "-out", key.pem, std::to_string(bits)}, "", out) != 0)
        return nullptr;
    if (kvtest::RunPeer({openssl, "rsa", "-in", key.pem, "-noout", "-modulus"}, "", out) != 0 ||
        out.rfind("Modulus=", 0) != 0)
        return nullptr;
    key.modulus = FromHex(out.substr(8, out.find_first_of("\r\n") - 8));
    if (kvtest::RunPeer({openssl, "rsa", "-in", key.pem, "-noout", "-text"}, "", out) != 0)
        return nullptr;
    const size_t at = out.find("publicExponent: ");
    if (at == std::string::npos)
        return nullptr;
    unsigned long e = std::stoul(out.substr(at + 16));
    std::string exponent;
    for (; e; e >>= 8)
        exponent.insert(exponent.begin(), char(e & 0xFF));
    key.exponent = exponent;
    made.emplace_back(bits, key);
    return &made.back().second;
}

// A clock that stands still unless the test moves it.
struct FixedClock
{
    int64_t now = 0;
    std::vector<uint32_t> ticks; // handed out in order, the last one repeated
    size_t next = 0;
    CQvRecoveryClock Get()
    {
        return CQvRecoveryClock{[this] { return now; },
                                [this] { return ticks[next < ticks.size() ? next++ : ticks.size() - 1]; }};
    }
};

class QvRecoveryBackup : public kvtest::ScratchDirTest
{
protected:
    static void TearDownTestSuite()
    {
        if (!g_keyFolder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(g_keyFolder, ignored);
            g_keyFolder.clear();
        }
    }

    std::vector<std::string> Backups() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_root))
            if (e.path().extension() == ".enp")
                names.push_back(e.path().filename().string());
        return names;
    }

    // The plain block, decrypted by openssl with the private key.
    std::string Decrypt(const TestKey& key, const std::string& record)
    {
        const std::string openssl = kvtest::FindPeer("openssl");
        WriteFile("cipher.bin", record.substr(16, 256));
        std::string plain;
        EXPECT_EQ(kvtest::RunPeer({openssl, "pkeyutl", "-decrypt", "-inkey", key.pem, "-in", Path("cipher.bin")}, "",
                                  plain),
                  0);
        return plain;
    }

    // The first 10 bytes of HMAC-SHA1 and the CRC-16/ARC from 0x55AA, by python.
    void ExpectMacAndCrc(const std::string& macKey, const std::string& plain, const std::string& record)
    {
        const char* script = R"(
import hmac, hashlib, sys
key, data, rec = [bytes.fromhex(x) for x in sys.stdin.read().split()]
crc = 0x55AA
for b in rec[12:]:
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
print(hmac.new(key, data[10:], hashlib.sha1).hexdigest()[:20], '%04x' % crc)
)";
        std::string out;
        ASSERT_EQ(kvtest::RunPython(script, ToHex(macKey) + " " + ToHex(plain) + " " + ToHex(record), out), 0);
        char crc[5];
        std::snprintf(crc, sizeof(crc), "%04x", LE16(record, 10));
        EXPECT_EQ(out, ToHex(plain.substr(0, 10)) + " " + crc + "\n");
    }
};

} // namespace

TEST_F(QvRecoveryBackup, KeyHolderReadsEveryField)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    const TestKey* key = MakeKey(2048);
    ASSERT_NE(key, nullptr);

    struct Case { const char* name; std::string modulusInFile; };
    const Case cases[] = {
        {"plain modulus", key->modulus},
        // A modulus written with a sign byte still is a 2,048-bit key; the
        // MAC is keyed with the bytes as they stand in the file.
        {"modulus with a leading zero", std::string(1, '\0') + key->modulus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& old : Backups())
            std::filesystem::remove(Path(old));
        WriteFile("pub.qvk", KeyFile(c.modulusInFile, key->exponent));
        FixedClock clock{1700000000, {0x1234abcd}};
        const CStringW password = u"p\u00e4ssw\u00f6rd \u20ac";
        CStringW err, written;
        ASSERT_TRUE(QvWriteRecoveryBackup(WPath(""), password, u"jdoe", clock.Get(), err, &written))
            << kvtest::Printable(err.GetString(), err.GetLength());
        EXPECT_EQ(written, QvRecoveryBackupPath(WPath(""), u"jdoe", 1700000000, 0x1234abcd));
        ASSERT_EQ(Backups().size(), 1u);

        const std::string record = ReadFile(Backups()[0]);
        ASSERT_EQ(record.size(), 272u);
        EXPECT_EQ(record.substr(0, 8), "qvpr/mp/");
        EXPECT_EQ(LE16(record, 8), 50u);
        EXPECT_EQ(LE16(record, 12), 2048u);
        EXPECT_EQ(LE16(record, 14), 256u);

        const std::string plain = Decrypt(*key, record);
        const std::string password8 = "p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac";
        ASSERT_EQ(plain.size(), password8.size() + 4 + 24);
        EXPECT_EQ(LE16(plain, 10), password8.size());
        EXPECT_EQ(LE16(plain, 12), 4u);
        EXPECT_EQ(LE16(plain, 14), 0u);
        EXPECT_EQ(LE64(plain, 16), (1700000000ull + 11644473600ull) * 10000000ull);
        EXPECT_EQ(plain.substr(24, password8.size()), password8);
        EXPECT_EQ(plain.substr(24 + password8.size()), "jdoe");
        ExpectMacAndCrc(c.modulusInFile, plain, record);
    }
}

TEST_F(QvRecoveryBackup, KeysOfOtherSizesAreRefused)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    for (int bits : {1024, 4096}) {
        SCOPED_TRACE(bits);
        const TestKey* key = MakeKey(bits);
        ASSERT_NE(key, nullptr);
        WriteFile("pub.qvk", KeyFile(key->modulus, key->exponent));
        FixedClock clock{1700000000, {1}};
        CStringW err;
        EXPECT_FALSE(QvWriteRecoveryBackup(WPath(""), u"secret", u"jdoe", clock.Get(), err));
        EXPECT_EQ(err, CStringW(u"Master Password Backup: the public key in pub.qvk is not a 2048-bit RSA key."));
        EXPECT_TRUE(Backups().empty());
    }
}

TEST_F(QvRecoveryBackup, UnusableFolderOrKeyFileLeavesNothing)
{
    const std::string modulus(256, '\xC5');
    const std::string sig("qvpr/pub/1\0", 11);
    struct Case { const char* name; bool writeKey; std::string keyFile; const char16_t* error; };
    const Case cases[] = {
        {"no key file", false, "", u"Master Password Backup: there is no public key file in the output folder.\n"},
        {"signature not ended by zero", true, KeyFile(modulus, "\x01\x00\x01", std::string("qvpr/pub/1X", 11)),
         u"Master Password Backup: unknown format of the pub.key file.\n"},
        {"other signature", true, KeyFile(modulus, "\x03", std::string("qvpr/pub/2\0", 11)),
         u"Master Password Backup: unknown format of the pub.key file.\n"},
        {"signature cut short", true, "qvpr/pub", u"Master Password Backup: the public key file pub.qvk is cut short."},
        {"modulus cut short", true, sig + LE16Bytes(256) + modulus.substr(0, 100),
         u"Master Password Backup: the public key file pub.qvk is cut short."},
        {"exponent missing", true, sig + LE16Bytes(256) + modulus,
         u"Master Password Backup: the public key file pub.qvk is cut short."},
        {"even exponent", true, KeyFile(modulus, "\x02"),
         u"Master Password Backup: the public key in pub.qvk is not a 2048-bit RSA key."},
        {"empty modulus", true, KeyFile("", "\x03"),
         u"Master Password Backup: the public key in pub.qvk is not a 2048-bit RSA key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path("pub.qvk"));
        if (c.writeKey)
            WriteFile("pub.qvk", c.keyFile);
        FixedClock clock{1700000000, {1}};
        CStringW err;
        EXPECT_FALSE(QvWriteRecoveryBackup(WPath(""), u"secret", u"jdoe", clock.Get(), err));
        EXPECT_TRUE(StrLeftEq(err, c.error)) << kvtest::Printable(err.GetString(), err.GetLength());
        EXPECT_TRUE(Backups().empty());
    }

    FixedClock clock{1700000000, {1}};
    CStringW err;
    EXPECT_FALSE(QvWriteRecoveryBackup(WPath("missing"), u"secret", u"jdoe", clock.Get(), err));
    EXPECT_EQ(err, CStringW(u"Master Password Backup: output folder does not exist"));
}

TEST_F(QvRecoveryBackup, PasswordAndNameMustFitTheBlock)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    const TestKey* key = MakeKey(2048);
    ASSERT_NE(key, nullptr);
    WriteFile("pub.qvk", KeyFile(key->modulus, key->exponent));
    const CStringW password(std::u16string(200, u'x').c_str());
    struct Case { int nameLength; bool fits; };
    const Case cases[] = {{21, true}, {22, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameLength);
        kvtest::AssertCapture capture;
        FixedClock clock{1700000000, {uint32_t(c.nameLength)}};
        CStringW err;
        const CStringW name(std::u16string(size_t(c.nameLength), u'n').c_str());
        EXPECT_EQ(QvWriteRecoveryBackup(WPath(""), password, name, clock.Get(), err), c.fits)
            << kvtest::Printable(err.GetString(), err.GetLength());
        EXPECT_EQ(capture.Count(), c.fits ? 0 : 1);
        if (!c.fits) {
            EXPECT_EQ(err, CStringW(u"Master Password Backup: password is too long"));
        }
    }
    EXPECT_EQ(Backups().size(), 1u);
}

TEST_F(QvRecoveryBackup, NamesFromUserTimeAndTick)
{
    const int64_t time = CTime(false, 2026, 12, 16, 9, 5, 7).GetTime();
    struct Case { const char16_t* user; uint32_t tick; const char16_t* name; };
    const Case cases[] = {
        {u"jdoe", 0x2a, u"jdoe_20261216 090507 0000002a.enp"},
        {u"CORP\\j/doe", 0xDEADBEEF, u"CORP-j-doe_20261216 090507 deadbeef.enp"},
        {u"-unknown-", 0, u"-unknown-_20261216 090507 00000000.enp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(c.user, int(std::char_traits<char16_t>::length(c.user))));
        EXPECT_EQ(QvRecoveryBackupPath(u"/srv/recovery", c.user, time, c.tick), CStringW(u"/srv/recovery/") + c.name);
    }
}

TEST_F(QvRecoveryBackup, BackupsInOneSecondGetTheirOwnNames)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    const TestKey* key = MakeKey(2048);
    ASSERT_NE(key, nullptr);
    WriteFile("pub.qvk", KeyFile(key->modulus, key->exponent));
    // The second backup meets the first one's tick once, then the clock moves.
    FixedClock clock{1700000000, {7, 7, 8}};
    CStringW err, first, second;
    ASSERT_TRUE(QvWriteRecoveryBackup(WPath(""), u"one", u"jdoe", clock.Get(), err, &first)) << kvtest::Printable(err.GetString(), err.GetLength());
    ASSERT_TRUE(QvWriteRecoveryBackup(WPath(""), u"two", u"jdoe", clock.Get(), err, &second)) << kvtest::Printable(err.GetString(), err.GetLength());
    EXPECT_NE(first, second);
    EXPECT_EQ(second, QvRecoveryBackupPath(WPath(""), u"jdoe", 1700000000, 8));
    EXPECT_EQ(Backups().size(), 2u);
}
