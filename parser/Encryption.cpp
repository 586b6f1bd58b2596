/*
 * Turns an item's values text into a password-encrypted block of printable text and back. Writing
 * lays out salt, verifier, MAC and an encrypted area in one buffer, then encodes that buffer at
 * six bits per character. Reading decodes it, checks the verifier, then the MAC, and finds the
 * values by the zero bytes in the area. Both directions run one of three ciphers through an
 * encryption context, which derives its keys from password and salt and must be initialised before
 * data passes through. Salt length, key length and cipher type are not stored in the block, so
 * both directions must arrive at the same ones.
 */
#include "Encryption.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pwd2key.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

// Not recorded in the block: with another count the derived verifier no longer matches and
// existing blocks stop opening.
constexpr int kKeyRounds = 1000;
// Limits the key part only, in UTF-8 bytes; the supervisor part can run to the 256 bytes its
// buffer holds.
constexpr int kMaxPasswordBytes = 128;
constexpr int kUtf8Capacity = 257; // a password's UTF-8 form is cut to 256 bytes
constexpr int kVerifierLength = 2;
constexpr int kMacLength = 10;
constexpr int kHeaderLength = kVerifierLength + kMacLength; // behind the salt
constexpr int kAreaStep = 1024;
// Anything larger than this is not an item's values; it also keeps every
// size below in int range.
constexpr int64_t kMaxBlockBytes = 256 * 1024 * 1024;

// Shared by the whole process; null selects the system source, entropy_fun.
std::atomic<prng_entropy_fn> g_entropyForTest{nullptr};

void ReportFailed(int line)
{
    ZotAssertFailedLine(__FILE__, line, 0, u"FALSE", 0);
}

// A wiped-on-exit byte buffer for keys, passwords and plaintext.
struct SecretBytes
{
    explicit SecretBytes(size_t n) : v(n, 0) {}
    ~SecretBytes() { explicit_bzero(v.data(), v.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return v.data(); }
    // Must keep its initial size: growing the vector would move the bytes and release the old
    // storage without wiping it.
    std::vector<unsigned char> v;
};

// The UTF-8 form of a part of a password in a zeroed 257-byte buffer; its
// length runs to the first zero byte.
struct Utf8Part
{
    Utf8Part() : bytes(kUtf8Capacity), length(0) {}
    void Set(const char16_t* text, int units)
    {
        // Clears what a longer earlier text left behind, since the length is found by looking for
        // the first zero byte.
        std::memset(bytes.data(), 0, kUtf8Capacity);
        if (units > 0) {
            EnZotUtfConversionResult result;
            ZotWCharToUtf8(text, units, reinterpret_cast<char*>(bytes.data()), kUtf8Capacity, &result, nullptr);
        }
        length = static_cast<int>(strnlen(reinterpret_cast<const char*>(bytes.data()), kUtf8Capacity));
    }
    SecretBytes bytes;
    int length;
};

// Key password and supervisor part of a password under the key scheme.
// False when the dual scheme is asked for and the separator is missing.
bool SplitPassword(const CStringW& password, EnCipherKeyScheme keyScheme, char16_t separator, Utf8Part& key,
                   Utf8Part& supervisor, bool& hasSupervisor)
{
    const char16_t* text = password.GetString();
    const int length = password.GetLength();
    hasSupervisor = false;
    if (keyScheme == enCipherKeyScheme_Dual) {
        // The first separator splits, later ones belong to the supervisor part: with a backslash,
        // ab\cd\e gives key "ab" and supervisor "cd\e". An empty supervisor part still counts as
        // present.
        const int at = password.Find(separator);
        if (at >= 0) {
            key.Set(text, at);
            supervisor.Set(text + at + 1, length - at - 1);
            hasSupervisor = true;
            return true;
        }
        // The key is set even on this failure: the writer refuses such a password, while the
        // reader ignores the result and opens the block read-only with the key part alone.
        key.Set(text, length);
        return false;
    }
    key.Set(text, length);
    return true;
}

// Half the AES key length that CBlockCipher_AES::Init picks at the same limits: 8, 12 or 16 bytes.
// As the length follows from the key password, a wrong password of another size class also looks
// for the verifier at another offset.
int SaltLength(int passwordBytes)
{
    return passwordBytes < 32 ? 8 : passwordBytes < 48 ? 12 : 16;
}

// Rounds down to a multiple of h, for example 26 with h 16 gives 16. Expects x not negative and h
// at least 1.
int64_t FloorTo(int64_t x, int64_t h)
{
    return x - x % h;
}

// Looks at all n bytes whatever it finds, so the time taken does not tell where the first
// difference is.
bool EqualConstantTime(const unsigned char* a, const unsigned char* b, int n)
{
    unsigned char diff = 0;
    for (int i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// ---- six-bit text encoding ----------------------------------------------------

void QvEncodeString(const unsigned char* bytes, int length, CStringW& out)
{
    out.Empty();
    if (length <= 0)
        return;
    const int nBufLen = static_cast<int>((int64_t(length) * 8 + 5) / 6);
    char16_t* dest = out.GetBufferSetLength(nBufLen);
    int nEncryptedPos = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < length; ++i) {
        acc |= uint32_t(bytes[i]) << bits;
        bits += 8;
        while (bits >= 6) {
            const unsigned cOut = acc & 0x3f;
            ZOTASSERT(cOut<64);
            ZOTASSERT(nEncryptedPos<nBufLen);
            dest[nEncryptedPos++] = static_cast<char16_t>(0x20 + cOut);
            acc >>= 6;
            bits -= 6;
        }
    }
    if (bits > 0)
        dest[nEncryptedPos++] = static_cast<char16_t>(0x20 + (acc & 0x3f));
    out.ReleaseBufferSetLength(nEncryptedPos);
}

// Reverses QvEncodeString and zeroes the rest of dest. Every unit counts as data, a CR or LF too,
// so lines must be joined without their ends first. The result can exceed the encoded length: "!!"
// holds 12 bits and gives 0x41 plus, if there is room, a zero byte from the four spare bits.
int QvDecodeString(const CStringW& text, unsigned char* dest, int nDestLen)
{
    const char16_t* chars = text.GetString();
    const int t = text.GetLength();
    int j = 0;
    uint32_t acc = 0;
    int bits = 0;
    bool full = false;
    for (int i = 0; i < t && !full; ++i) {
        acc |= uint32_t((chars[i] - 0x20) & 0x3f) << bits;
        bits += 6;
        if (bits >= 8) {
            if (j >= nDestLen) {
                ZOTASSERT(j<nDestLen);
                full = true;
                break;
            }
            dest[j++] = static_cast<unsigned char>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    // The bits of a short last group, with zero bits behind them.
    if (!full && bits > 0 && j < nDestLen)
        dest[j++] = static_cast<unsigned char>(acc);
    if (j < nDestLen)
        std::memset(dest + j, 0, nDestLen - j);
    return j;
}

// ---- entropy --------------------------------------------------------------------

int entropy_fun(unsigned char buf[], unsigned int len)
{
    for (;;) {
        const ssize_t r = getrandom(buf, len, 0);
        if (r >= 0)
            return static_cast<int>(r);
        if (errno != EINTR)
            return 0;
    }
}

void QvSetEncryptionEntropyForTest(prng_entropy_fn fun)
{
    g_entropyForTest.store(fun);
}

// ---- block ciphers --------------------------------------------------------------

CBlockCipher_AES::CBlockCipher_AES()
{
    Init(0);
}

CBlockCipher_AES::~CBlockCipher_AES()
{
    explicit_bzero(&m_ctx, sizeof m_ctx);
    explicit_bzero(m_counter, sizeof m_counter);
    explicit_bzero(m_stream, sizeof m_stream);
}

void CBlockCipher_AES::Init(int passwordLength)
{
    // The key grows with the password: 16 bytes below 32, 24 below 48, else 32. GetKeyLength is
    // therefore right only after Init.
    m_keyLength = passwordLength < 32 ? 16 : passwordLength < 48 ? 24 : 32;
    std::memset(&m_ctx, 0, sizeof m_ctx);
    std::memset(m_counter, 0, sizeof m_counter);
    std::memset(m_stream, 0, sizeof m_stream);
    // A position at the block size means no key stream is left over, so the next Encrypt starts
    // with a fresh counter block.
    m_streamPos = kAesBlockSize;
}

void CBlockCipher_AES::SetIV(const unsigned char* iv, int length)
{
    std::memset(m_counter, 0, sizeof m_counter);
    if (iv && length > 0)
        std::memcpy(m_counter, iv, length < kAesBlockSize ? length : kAesBlockSize);
    m_streamPos = kAesBlockSize;
}

void CBlockCipher_AES::SetKey(const unsigned char* key)
{
    aes_set_encrypt_key(key, m_keyLength, &m_ctx);
}

// Counter mode over data of any length, continuing where the last call stopped. A first call with
// 20 bytes takes one whole block, then 4 bytes of a new key stream block; the next call uses its
// remaining 12 bytes first.
void CBlockCipher_AES::Encrypt(unsigned char* data, int length)
{
    int i = 0;
    while (i < length && m_streamPos < kAesBlockSize)
        data[i++] ^= m_stream[m_streamPos++];
    if (i >= length)
        return;
    // Whole blocks go through the counter mode at once; a last part block
    // keeps the rest of its key stream for the next call.
    const size_t blocks = static_cast<size_t>(length - i) / kAesBlockSize;
    aes_ctr_le64_blocks(data + i, blocks, m_counter, &m_ctx);
    i += static_cast<int>(blocks) * kAesBlockSize;
    if (i < length) {
        // The counter mode XORs into its input, so only a zeroed block comes out as the bare key
        // stream.
        std::memset(m_stream, 0, sizeof m_stream);
        aes_ctr_le64_blocks(m_stream, 1, m_counter, &m_ctx);
        m_streamPos = 0;
        while (i < length)
            data[i++] ^= m_stream[m_streamPos++];
    }
}

CBlockCipher_Blowfish::CBlockCipher_Blowfish()
{
    Init(0);
}

CBlockCipher_Blowfish::~CBlockCipher_Blowfish()
{
    explicit_bzero(&m_ctx, sizeof m_ctx);
}

void CBlockCipher_Blowfish::Init(int)
{
    std::memset(&m_ctx, 0, sizeof m_ctx);
}

// Takes the first 8 bytes as two little-endian words, the high one first: 01 02 03 04 at the start
// makes ctrHigh 0x04030201. A shorter input is filled up with zeros, a longer one cut.
void CBlockCipher_Blowfish::SetIV(const unsigned char* iv, int length)
{
    unsigned char seed[8] = {};
    if (iv && length > 0)
        std::memcpy(seed, iv, length < 8 ? length : 8);
    m_ctx.ctrHigh = uint32_t(seed[0]) | (uint32_t(seed[1]) << 8) | (uint32_t(seed[2]) << 16) | (uint32_t(seed[3]) << 24);
    m_ctx.ctrLow = uint32_t(seed[4]) | (uint32_t(seed[5]) << 8) | (uint32_t(seed[6]) << 16) | (uint32_t(seed[7]) << 24);
}

void CBlockCipher_Blowfish::SetKey(const unsigned char* key)
{
    blowfish_setkey(&m_ctx, key, GetKeyLength());
}

void CBlockCipher_Blowfish::Encrypt(unsigned char* data, int length)
{
    // Only whole 8-byte blocks are processed: of 20 bytes the last 4 stay as they were, so callers
    // must pass whole blocks.
    if (length > 0)
        blowfish_msb_sdctr(data, length - length % 8, &m_ctx);
}

CBlockCipher_RC6::CBlockCipher_RC6()
{
    Init(0);
}

CBlockCipher_RC6::~CBlockCipher_RC6()
{
    explicit_bzero(m_roundKeys, sizeof m_roundKeys);
}

void CBlockCipher_RC6::Init(int)
{
    std::memset(m_roundKeys, 0, sizeof m_roundKeys);
}

void CBlockCipher_RC6::SetKey(const unsigned char* key)
{
    // The key length is passed in 32-bit words, not bytes.
    rc6_set_key(key, GetKeyLength() / 4, m_roundKeys);
}

// Works in place on each whole block by itself; a shorter tail is left untouched.
void CBlockCipher_RC6::Encrypt(unsigned char* data, int length)
{
    for (int i = 0; i + kRc6BlockSize <= length; i += kRc6BlockSize)
        rc6_encrypt(data + i, data + i, m_roundKeys);
}

void CBlockCipher_RC6::Decrypt(unsigned char* data, int length)
{
    for (int i = 0; i + kRc6BlockSize <= length; i += kRc6BlockSize)
        rc6_decrypt(data + i, data + i, m_roundKeys);
}

// The cipher returned is a member of the factory: the caller must not delete it and must keep the
// factory alive while using it. Null for an unknown type.
CBlockCipher* CCipherFactory::Get(EnCipherType cipherType)
{
    switch (cipherType) {
    case enCipherType_AES:
        return &m_aes;
    case enCipherType_Blowfish:
        return &m_blowfish;
    case enCipherType_RC6:
        return &m_rc6;
    default:
        return nullptr;
    }
}

// ---- encryption context ---------------------------------------------------------

CEncryptionContext::CEncryptionContext() : m_passwordLength(0), m_cipher(nullptr)
{
    hmac_sha1_begin(&m_hmac);
}

CEncryptionContext::~CEncryptionContext()
{
    explicit_bzero(&m_hmac, sizeof m_hmac);
}

// Derives one run of bytes and cuts it into cipher key, HMAC key and verifier. With AES and a
// 10-byte password k is 16, so bytes 0 to 15 key the cipher, 16 to 31 the HMAC, and 32 and 33 are
// the verifier. The cipher is kept by pointer and must outlive the context's use.
bool CEncryptionContext::Init(CBlockCipher* cipher, const unsigned char* password, int passwordLength,
                              const unsigned char* salt, int saltLength, unsigned char* verifier,
                              int verifierLength)
{
    if (!cipher || passwordLength < 0 || passwordLength > kMaxPasswordBytes || saltLength < 0 ||
        verifierLength < 0)
        return false;
    m_cipher = cipher;
    m_passwordLength = passwordLength;
    // Comes before everything else on the cipher: it settles the key length read next and clears
    // any earlier key and counter.
    cipher->Init(passwordLength);
    const int k = cipher->GetKeyLength();

    SecretBytes material(2 * k + verifierLength);
    derive_key(password, passwordLength, salt, saltLength, kKeyRounds, material.data(),
               static_cast<unsigned>(material.v.size()));
    cipher->SetIV(salt, saltLength);
    cipher->SetKey(material.data());
    hmac_sha1_begin(&m_hmac);
    hmac_sha1_key(material.data() + k, k, &m_hmac);
    if (verifierLength > 0)
        std::memcpy(verifier, material.data() + 2 * k, verifierLength);
    return true;
}

void CEncryptionContext::Encrypt(unsigned char* data, int length)
{
    // The MAC covers the plaintext, so it is fed before encryption here and after decryption in
    // Decrypt. Changing either order alone would make the MACs disagree.
    hmac_sha1_data(data, length, &m_hmac);
    m_cipher->Encrypt(data, length);
}

void CEncryptionContext::Decrypt(unsigned char* data, int length)
{
    m_cipher->Decrypt(data, length);
    hmac_sha1_data(data, length, &m_hmac);
}

void CEncryptionContext::Done(unsigned char* out, int length)
{
    hmac_sha1_end(out, length, &m_hmac);
}

// ---- entry points ---------------------------------------------------------------

bool QvEncryptAndEncode(const CStringW& values, CStringW& out, const CStringW& password,
                        EnCipherType cipherType, EnCipherKeyScheme keyScheme, char16_t separator)
{
    const CStringA values8 = QvUnicodeToUtf8(values);
    const int64_t n = values8.GetLength();

    Utf8Part key, supervisor;
    bool hasSupervisor = false;
    if (!SplitPassword(password, keyScheme, separator, key, supervisor, hasSupervisor))
        return false;
    const int64_t c = hasSupervisor ? supervisor.length + 1 : 0;

    CCipherFactory factory;
    CBlockCipher* cipher = factory.Get(cipherType);
    if (!cipher) {
        ReportFailed(__LINE__);
        return false;
    }
    if (key.length > kMaxPasswordBytes)
        return false;

    const int64_t h = cipher->GetMinBlockSize();
    const int64_t l = SaltLength(key.length);
    const int64_t m = n + c + h;
    // Sizes the area in steps of 1024. With h 16, l 8, n 10 and c 0: m is 26, o 1024, t 1046, s
    // 1044, u 1024 and g 1008. So 1007 filler bytes and a zero precede the values, whose own zero
    // lands at offset 1018, inside the last cipher block.
    const int64_t o = (FloorTo(m, h) + h) / kAreaStep * kAreaStep + kAreaStep;
    const int64_t t = l + 14 + o;
    // A multiple of three encodes to whole groups of four characters, from which the reader
    // recomputes the same size. The 14 in t is the 12-byte header plus 2 bytes that this rounding
    // may take away.
    const int64_t s = t - t % 3;
    const int64_t u = FloorTo(o + 2 - t % 3, h);
    const int64_t g = u - FloorTo(m, h);
    if (s > kMaxBlockBytes)
        return false;
    const int nGarbageAreaLength = static_cast<int>(g);
    const int nBlockLen = static_cast<int>(h);
    ZOTASSERT(nGarbageAreaLength>=1 && nGarbageAreaLength<=1024+nBlockLen+2);

    SecretBytes block(static_cast<size_t>(s));
    unsigned char* buf = block.data();
    unsigned char* area = buf + l + kHeaderLength;

    // Salt and filler are the only random parts; without entropy there is
    // no encryption rather than a predictable one.
    prng_ctx rng;
    const prng_entropy_fn source = g_entropyForTest.load() ? g_entropyForTest.load() : entropy_fun;
    const bool haveRandom = prng_init(source, &rng) && prng_rand(buf, static_cast<unsigned>(l), &rng) &&
                            prng_rand(area, static_cast<unsigned>(g - 1), &rng);
    // Runs before the result is tested, so the generator is closed on failure too.
    prng_end(&rng);
    if (!haveRandom)
        return false;
    // The filler must not contain the zero byte that ends it.
    for (int64_t k = 0; k < g - 1; ++k) {
        // The replacement comes from the position: 1 at k 0, 2 at k 1, and 1 again at k 255, where
        // the remainder would itself be zero.
        if (area[k] == 0)
            area[k] = static_cast<unsigned char>((k + 1) % 256 ? (k + 1) % 256 : 1);
    }
    area[g - 1] = 0;

    CEncryptionContext context;
    // Needs the salt already in place at the start of buf and writes the verifier directly behind
    // it.
    if (!context.Init(cipher, key.bytes.data(), key.length, buf, static_cast<int>(l), buf + l, kVerifierLength))
        return false;

    unsigned char* p = area + g;
    if (hasSupervisor) {
        std::memcpy(p, supervisor.bytes.data(), supervisor.length);
        p += supervisor.length;
        *p++ = 0;
    }
    if (n > 0)
        std::memcpy(p, values8.GetString(), static_cast<size_t>(n));
    p[n] = 0;

    // Covers the u bytes of whole cipher blocks; bytes left between them and s stay zero, outside
    // both cipher and MAC. The MAC can be taken only after this call has fed it the area.
    context.Encrypt(area, static_cast<int>(u));
    context.Done(buf + l + kVerifierLength, kMacLength);
    QvEncodeString(buf, static_cast<int>(s), out);
    return true;
}

bool QvDecodeAndDecrypt(const CStringW& blockText, CStringW& out, const CStringW& password,
                        EnCipherType cipherType, EnCipherKeyScheme keyScheme, char16_t separator,
                        bool& readOnly)
{
    readOnly = false;
    const int64_t chars = blockText.GetLength();
    const int64_t nBytes = 3 * ((chars + 3) / 4);
    if (nBytes > kMaxBlockBytes)
        return false;
    // Two bytes more than the text can decode to, which leaves room for the zero written behind
    // the area below.
    SecretBytes block(static_cast<size_t>(nBytes + 2));
    unsigned char* buf = block.data();
    QvDecodeString(blockText, buf, static_cast<int>(nBytes + 2));

    Utf8Part key, supervisor;
    bool hasSupervisor = false;
    // The result is ignored on purpose: without a separator the whole password is the key part,
    // and hasSupervisor stays false.
    SplitPassword(password, keyScheme, separator, key, supervisor, hasSupervisor);

    CCipherFactory factory;
    CBlockCipher* cipher = factory.Get(cipherType);
    if (!cipher) {
        ReportFailed(__LINE__);
        return false;
    }
    const int nBlockLen = cipher->GetMinBlockSize();
    const int64_t l = SaltLength(key.length);
    if (nBytes <= l + kHeaderLength)
        return false;
    if (nBlockLen < 1) {
        ZOTASSERT(nBlockLen>0);
        return false;
    }

    CEncryptionContext context;
    unsigned char verifier[kVerifierLength];
    if (!context.Init(cipher, key.bytes.data(), key.length, buf, static_cast<int>(l), verifier, kVerifierLength))
        return false;
    // Turns away most wrong passwords before the area is decrypted. Two bytes match by chance
    // about once in 65536, so the MAC below still has to decide.
    if (!EqualConstantTime(verifier, buf + l, kVerifierLength))
        return false;

    // Matches the writer's u, because s and the block size are the same on both sides.
    const int64_t r = FloorTo(nBytes - l - kHeaderLength, nBlockLen);
    unsigned char* area = buf + l + kHeaderLength;
    context.Decrypt(area, static_cast<int>(r));
    unsigned char mac[kMacLength];
    context.Done(mac, kMacLength);
    if (!EqualConstantTime(mac, buf + l + kVerifierLength, kMacLength))
        return false;

    unsigned char* const end = area + r;
    // The first zero ends the filler, which holds none itself; what follows is the supervisor part
    // or the values.
    unsigned char* p = static_cast<unsigned char*>(std::memchr(area, 0, static_cast<size_t>(r)));
    if (!p) {
        ReportFailed(__LINE__);
        return false;
    }
    ++p;
    *end = 0;

    if (keyScheme == enCipherKeyScheme_Dual) {
        unsigned char* z = static_cast<unsigned char*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!z)
            return false;
        // A supervisor part that was given must match the stored one in full, else the block is
        // refused, not opened read-only. Read-only is for a password without a separator.
        if (hasSupervisor) {
            if (z - p != supervisor.length || std::memcmp(p, supervisor.bytes.data(), supervisor.length) != 0)
                return false;
        } else {
            readOnly = true;
        }
        p = z + 1;
    }

    const size_t valuesLength = strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
    CStringW errText;
    return QvUtf8ToUnicode(reinterpret_cast<const char*>(p), static_cast<int>(valuesLength), out, errText);
}
