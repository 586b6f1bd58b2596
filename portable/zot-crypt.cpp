#include "zot-crypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "zot-hash.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

// The derivation is part of the stored format: changing the salt or the
// iteration count makes every stored text unreadable.
const unsigned char kSalt[8] = {'R', 'k', '8', 'w', 'H', 'n', '2', 'Z'};
constexpr int kIterations = 10;
constexpr int kCrcDigits = 8;

// A buffer that may hold the plain text; wiped before it is freed.
class CWipedBuffer
{
public:
    explicit CWipedBuffer(size_t n) : m_bytes(n ? n : 1) {}
    ~CWipedBuffer() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
    CWipedBuffer(const CWipedBuffer&) = delete;
    CWipedBuffer& operator=(const CWipedBuffer&) = delete;
    unsigned char* Get() noexcept { return m_bytes.data(); }

private:
    std::vector<unsigned char> m_bytes;
};

// Wipes the bytes of a string this code built and alone holds.
void WipeString(CStringA& s)
{
    if (s.GetLength() > 0) {
        char* p = s.GetBuffer();
        OPENSSL_cleanse(p, size_t(s.GetLength()));
        s.ReleaseBufferSetLength(0);
    }
}

int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly kCrcDigits hexadecimal digits: no sign, blank or shorter form.
bool ParseCrc(const unsigned char* p, unsigned& value)
{
    value = 0;
    for (int i = 0; i < kCrcDigits; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0)
            return false;
        value = (value << 4) | unsigned(d);
    }
    return true;
}

} // namespace

// ---- CCryptContext ----------------------------------------------------------

CCryptContext::CCryptContext() : m_ctx(EVP_CIPHER_CTX_new())
{
}

CCryptContext::~CCryptContext()
{
    EVP_CIPHER_CTX_free(m_ctx); // clears the key schedule
}

bool CCryptContext::_InitKey(const CStringW& password, unsigned char key[32], unsigned char iv[16])
{
    static const unsigned char kNothing = 0;
    CStringA utf8 = QvUnicodeToUtf8(password);
    // A null password pointer would leave key and IV unwritten.
    const unsigned char* data = utf8.GetLength() > 0 ? reinterpret_cast<const unsigned char*>(utf8.GetString()) : &kNothing;
    const int n = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), kSalt, data, utf8.GetLength(), kIterations, key, iv);
    WipeString(utf8);
    return n > 0;
}

bool CCryptContext::InitEnc(const CStringW& password)
{
    unsigned char key[32];
    unsigned char iv[16];
    const bool ok = m_ctx && _InitKey(password, key, iv) &&
                    EVP_EncryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1;
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    return ok;
}

bool CCryptContext::InitDec(const CStringW& password)
{
    unsigned char key[32];
    unsigned char iv[16];
    const bool ok = m_ctx && _InitKey(password, key, iv) &&
                    EVP_DecryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1;
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    return ok;
}

// ---- the string functions ---------------------------------------------------

bool XwEncryptString(const CStringW& plain, const CStringW& password, CStringA& out, CStringW& errText)
{
    if (plain.IsEmpty()) {
        out.Empty();
        return true;
    }
    CStringA message = QvUnicodeToUtf8(plain);
    const unsigned crc = ZotCrc32(reinterpret_cast<const unsigned char*>(message.GetString()),
                                  unsigned(message.GetLength()));
    char digits[kCrcDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", crc);
    message += digits;

    CCryptContext ctx;
    if (!ctx.InitEnc(password)) {
        WipeString(message);
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"rc", 0);
        errText = u"XwEncryptString: Failed to init context";
        return false;
    }
    const int n = message.GetLength();
    CWipedBuffer cipher(size_t(EVP_CIPHER_CTX_block_size(ctx)) + size_t(n));
    int produced = 0;
    int last = 0;
    const char16_t* failure = nullptr;
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr) != 1)
        failure = u"XwEncryptString: Failed to init encryption";
    else if (EVP_EncryptUpdate(ctx, cipher.Get(), &produced, reinterpret_cast<const unsigned char*>(message.GetString()),
                               n) != 1)
        failure = u"XwEncryptString: Failed to encrypt";
    else if (EVP_EncryptFinal_ex(ctx, cipher.Get() + produced, &last) != 1)
        failure = u"XwEncryptString: Failed to complete encryption";
    WipeString(message);
    if (failure) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"ret", 0);
        errText = failure;
        return false;
    }
    out = ZotBase64EncodeBinary(cipher.Get(), produced + last, false);
    return true;
}

bool XwDecryptString(const CStringA& in, const CStringW& password, CStringW& out, CStringW& errText)
{
    if (in.IsEmpty()) {
        out.Empty();
        return true;
    }
    int n = 0;
    Base64Decode(in.GetString(), in.GetLength(), nullptr, &n);
    if (n <= kCrcDigits) {
        if (n == 0)
            ZotAssertFailedLine(__FILE__, __LINE__, 0, u"cbDest != 0", 0);
        errText = u"XwDecryptString: input too short";
        return false;
    }
    std::vector<unsigned char> cipher(static_cast<size_t>(n));
    int decoded = n;
    if (!Base64Decode(in.GetString(), in.GetLength(), cipher.data(), &decoded) || decoded != n) {
        errText = u"XwDecryptString: cannot decode input string";
        return false;
    }

    CCryptContext ctx;
    if (!ctx.InitDec(password)) {
        errText = u"XwDecryptString: Failed to init decryption";
        return false;
    }
    CWipedBuffer plain(size_t(n) + 16);
    int produced = 0;
    int last = 0;
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr) != 1) {
        errText = u"XwDecryptString: Failed to restart decryption";
        return false;
    }
    if (EVP_DecryptUpdate(ctx, plain.Get(), &produced, cipher.data(), n) != 1) {
        errText = u"XwDecryptString: Failed to decrypt";
        return false;
    }
    if (EVP_DecryptFinal_ex(ctx, plain.Get() + produced, &last) != 1) {
        errText = u"XwDecryptString: Failed to complete decryption";
        return false;
    }
    const int total = produced + last;
    unsigned stored = 0;
    // A text shorter than its checksum cannot be right.
    if (total < kCrcDigits || !ParseCrc(plain.Get() + total - kCrcDigits, stored)) {
        errText = u"XwDecryptString: Bad CRC";
        return false;
    }
    const int textLen = total - kCrcDigits;
    if (ZotCrc32(plain.Get(), unsigned(textLen)) != stored) {
        errText = u"XwDecryptString: Bad CRC";
        return false;
    }
    CStringA utf8(reinterpret_cast<const char*>(plain.Get()), textLen);
    out = QvUtf8ToUnicode(utf8);
    WipeString(utf8);
    return true;
}
