#include "zot-hash.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/random.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include "zot-string-num.h"
#include "zot-trace.h"

// ---- MD5 ----------------------------------------------------------------------

namespace {

/** The algorithm, looked up once: asking the library for it by name at
 *  every hash costs as much as hashing a short text. */
const EVP_MD* HashMd5()
{
    static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched ? fetched : EVP_md5();
}

/** One digest context per thread, reset for each hash instead of made and
 *  freed around it. */
struct DigestContext
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

} // namespace

bool XwMd5HashAsBin(const unsigned char* data, unsigned n, unsigned char digest[kZotMd5Size], CStringW& errText)
{
    static const unsigned char kNothing = 0;
    if (!data)
        n = 0;
    unsigned int size = 0;
    thread_local DigestContext context;
    EVP_MD_CTX* ctx = context.ctx;
    if (!digest || !ctx || EVP_DigestInit_ex(ctx, HashMd5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx, data ? data : &kNothing, n) != 1 || EVP_DigestFinal_ex(ctx, digest, &size) != 1 ||
        size != unsigned(kZotMd5Size)) {
        errText = u"cannot compute hash";
        return false;
    }
    return true;
}

CStringA XwMd5HashAsHexStr2(const unsigned char* data, unsigned n)
{
    unsigned char digest[kZotMd5Size];
    CStringW errText;
    if (!XwMd5HashAsBin(data, n, digest, errText))
        return CStringA();
    return ZotByteArrayToHexStrLowerA(digest, kZotMd5Size);
}

CStringA XwMd5HashAsHexStr(const CStringA& bytes)
{
    return XwMd5HashAsHexStr2(reinterpret_cast<const unsigned char*>(bytes.GetString()), unsigned(bytes.GetLength()));
}

CStringW QvGetMD5Hash(const unsigned char* data, int n)
{
    if (n < 0)
        return CStringW();
    return CStringW(XwMd5HashAsHexStr2(data, unsigned(n)));
}

// ---- base64 -------------------------------------------------------------------

namespace {

// The standard alphabet, then the URL- and file-name-safe one.
const char kBase64Table[129] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr int kBase64LineChars = 76;
constexpr int kBase64GroupsPerLine = kBase64LineChars / 4;

} // namespace

const char* GetBase64EncodingTable(unsigned flags)
{
    return (flags & kZotBase64UrlSafe) ? kBase64Table + 64 : kBase64Table;
}

int DecodeBase64Char(unsigned ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return int(ch - 'A');
    if (ch >= 'a' && ch <= 'z')
        return int(ch - 'a') + 26;
    if (ch >= '0' && ch <= '9')
        return int(ch - '0') + 52;
    if (ch == '+' || ch == '-')
        return 62;
    if (ch == '/' || ch == '_')
        return 63;
    return -1;
}

int Base64EncodeGetRequiredLength(int n, unsigned flags)
{
    if (n <= 0)
        return 0;
    // Worked in 64 bits: for inputs near 2 GB the length no longer fits an
    // int, and the encoder must then refuse rather than overrun.
    long long r = (long long)n * 4 / 3;
    if (!(flags & kZotBase64NoPad))
        r += n % 3;
    const long long inLine = r % kBase64LineChars;
    if (inLine % 4)
        r += 4 - inLine % 4;
    if (!(flags & kZotBase64NoCrLf))
        r += (r / kBase64LineChars + 1) * 2;
    return r > INT_MAX ? INT_MAX : int(r);
}

bool Base64Encode(const unsigned char* data, int n, char* out, int* outLen, unsigned flags)
{
    if (!data || !out || !outLen || n < 0)
        return false;
    const int required = Base64EncodeGetRequiredLength(n, flags);
    if (*outLen < required || required == INT_MAX) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
        return false;
    }
    const char* table = GetBase64EncodingTable(flags);
    const bool lineBreaks = !(flags & kZotBase64NoCrLf);
    char* p = out;
    const int groups = n / 3;
    for (int g = 0; g < groups; ++g) {
        const unsigned v = unsigned(data[0]) << 16 | unsigned(data[1]) << 8 | data[2];
        data += 3;
        *p++ = table[(v >> 18) & 63];
        *p++ = table[(v >> 12) & 63];
        *p++ = table[(v >> 6) & 63];
        *p++ = table[v & 63];
        // No CR LF after the last line, which ends either here or with the
        // remainder below.
        if (lineBreaks && (g + 1) % kBase64GroupsPerLine == 0 && (g + 1 < groups || n % 3)) {
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    const int rest = n % 3;
    if (rest) {
        unsigned v = unsigned(data[0]) << 16;
        if (rest == 2)
            v |= unsigned(data[1]) << 8;
        for (int i = 0; i <= rest; ++i)
            *p++ = table[(v >> (18 - 6 * i)) & 63];
        if (!(flags & kZotBase64NoPad))
            for (int i = rest + 1; i < 4; ++i)
                *p++ = '=';
    }
    *outLen = int(p - out);
    return true;
}

bool Base64Decode(const char* text, int n, unsigned char* out, int* outLen)
{
    if (!text || !outLen)
        return false;
    const long long capacity = out ? *outLen : 0;
    long long written = 0; // bytes produced, whether stored or only counted
    bool complete = out != nullptr;
    int i = 0;
    while (i < n && text[i]) {
        unsigned v = 0;
        int k = 0;
        while (k < 4 && i < n && text[i]) {
            const char ch = text[i++];
            // Padding ends the group in progress: "QQ==QQ==" is two pieces,
            // not one group of four spanning them.
            if (ch == '=') {
                if (k)
                    break;
                continue;
            }
            const int bits = DecodeBase64Char(static_cast<unsigned char>(ch));
            if (bits < 0)
                continue;
            v = v << 6 | unsigned(bits);
            ++k;
        }
        const int bytes = 6 * k / 8;
        v <<= 6 * (4 - k); // align the group's bits to the top of 24
        for (int b = 0; b < bytes; ++b, ++written) {
            if (written < capacity)
                out[written] = static_cast<unsigned char>(v >> (16 - 8 * b));
            else
                complete = false;
        }
    }
    *outLen = written > INT_MAX ? INT_MAX : int(written);
    if (out && !complete)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
    return complete;
}

CStringA ZotBase64EncodeBinary(const unsigned char* data, int n, bool urlSafe)
{
    static const unsigned char kNothing = 0;
    const unsigned flags = urlSafe ? (kZotBase64NoPad | kZotBase64NoCrLf | kZotBase64UrlSafe) : kZotBase64NoCrLf;
    if (n <= 0)
        return CStringA();
    int length = Base64EncodeGetRequiredLength(n, flags);
    CStringA result;
    char* buffer = result.GetBuffer(length);
    const bool bc = Base64Encode(data ? data : &kNothing, data ? n : 0, buffer, &length, flags);
    if (!bc) {
        result.ReleaseBufferSetLength(0);
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"bc", 0);
        return CStringA("--cannot encode base64--");
    }
    result.ReleaseBufferSetLength(length);
    return result;
}

CStringA ZotBase64Encode(const CStringA& bytes, bool urlSafe)
{
    return ZotBase64EncodeBinary(reinterpret_cast<const unsigned char*>(bytes.GetString()), bytes.GetLength(),
                                 urlSafe);
}

bool ZotBase64DecodeBinary(const CStringA& text, ZOT::CZotArray<unsigned char>& out)
{
    int length = 0;
    Base64Decode(text.GetString(), text.GetLength(), nullptr, &length);
    if (!out.SetSize(size_t(length)))
        return false;
    // Nothing to decode is a success, not a call with no buffer.
    if (length == 0)
        return true;
    int cbDest = length;
    const bool rc = Base64Decode(text.GetString(), text.GetLength(), out.GetData(), &cbDest);
    if (!rc)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"rc", 0);
    if (size_t(cbDest) != out.GetSize())
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"cbDest==data.GetSize()", 0);
    return rc && size_t(cbDest) == out.GetSize();
}

CStringA ZotBase64Decode8(const CStringA& text)
{
    int length = 0;
    Base64Decode(text.GetString(), text.GetLength(), nullptr, &length);
    if (length == 0)
        return CStringA();
    int capacity = length + 2;
    CStringA result;
    unsigned char* buffer = reinterpret_cast<unsigned char*>(result.GetBuffer(capacity));
    if (!Base64Decode(text.GetString(), text.GetLength(), buffer, &capacity)) {
        result.ReleaseBufferSetLength(0);
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return CStringA();
    }
    result.ReleaseBufferSetLength(capacity);
    return result;
}

// ---- checksums ------------------------------------------------------------------

unsigned ZotCrc32(unsigned initial, const unsigned char* data, unsigned long n)
{
    uLong crc = initial;
    if (!data)
        return initial;
    // zlib takes a 32-bit length; longer inputs go through in slices.
    while (n > 0) {
        const uInt slice = n > 0x40000000UL ? 0x40000000U : uInt(n);
        crc = crc32(crc, data, slice);
        data += slice;
        n -= slice;
    }
    return unsigned(crc);
}

unsigned ZotCrc32(const unsigned char* data, unsigned long n)
{
    return ZotCrc32(0, data, n);
}

namespace {

struct Crc16Table
{
    unsigned short t[256];
    constexpr Crc16Table() : t()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int b = 0; b < 8; ++b)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[i] = static_cast<unsigned short>(c);
        }
    }
};
constexpr Crc16Table kCrc16;

} // namespace

unsigned short crc16_update_block(const void* data, int n, unsigned short crc)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (!p)
        return crc;
    for (int i = 0; i < n; ++i)
        crc = static_cast<unsigned short>((crc >> 8) ^ kCrc16.t[(crc ^ p[i]) & 0xFF]);
    return crc;
}

// ---- salt -----------------------------------------------------------------------

void ZotGenSalt8(unsigned char salt[8])
{
    // A salt must not be guessable from the process's clock, so it comes
    // from the system's random source rather than the C library generator.
    if (RAND_bytes(salt, 8) == 1)
        return;
    size_t got = 0;
    while (got < 8) {
        const ssize_t r = getrandom(salt + got, 8 - got, 0);
        if (r > 0) {
            got += size_t(r);
        } else if (errno != EINTR) {
            ZotAssertFailedLine(__FILE__, __LINE__, errno, u"getrandom", 0);
            return;
        }
    }
}
