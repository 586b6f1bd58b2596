#include "EncryptionDes.h"

#include <cstring>
#include <string.h>
#include <vector>

#include "Encryption.h"
#include "des_crypt.h"
#include "zot-utf.h"

namespace {

// The scramble mask of QvSimpleProtectString. Login files hold scrambled
// address lines, so the value can never change.
constexpr char16_t kScrambleMask = 0x5A3C;

// The units of a byte form: little-endian UTF-16 read back as native units
// through the library's converters, so the buffer is kept as units and
// handed to DES as bytes.
using UnitBuffer = std::vector<char16_t>;

void Wipe(UnitBuffer& buf)
{
    if (!buf.empty())
        explicit_bzero(buf.data(), buf.size() * sizeof(char16_t));
}

unsigned char* AsBytes(UnitBuffer& buf)
{
    return reinterpret_cast<unsigned char*>(buf.data());
}

bool RunDes(unsigned char* buf, int len, const unsigned char* key, unsigned mode)
{
    if (key == nullptr || len < 0 || (len > 0 && buf == nullptr) || len % 8 != 0)
        return false;
    for (int pos = 0; pos < len; pos += static_cast<int>(kDesMaxData)) {
        const int slice = len - pos < static_cast<int>(kDesMaxData) ? len - pos : static_cast<int>(kDesMaxData);
        if (ecb_crypt(reinterpret_cast<const char*>(key), reinterpret_cast<char*>(buf + pos),
                      static_cast<unsigned>(slice), mode) != kDesErrNone)
            return false;
    }
    return true;
}

// The byte form: the text's units, then 1 to 4 zero units so that the byte
// length is a multiple of 8.
UnitBuffer MakeByteForm(const CStringW& text)
{
    const CStringW le = ZotUnicodeToUtf16LE(text);
    const int n = le.GetLength();
    const int z = 4 - n % 4;
    UnitBuffer units(static_cast<size_t>(n) + z, 0);
    if (n > 0)
        std::memcpy(units.data(), le.GetString(), sizeof(char16_t) * n);
    return units;
}

// Decodes a block text into a buffer of N + 2 bytes, N being the decoded
// length rounded up to whole DES blocks; returns N.
int DecodeBlock(const CStringW& block, UnitBuffer& units)
{
    const int t = block.GetLength();
    int n = 3 * ((t + 3) / 4);
    n = (n + 7) / 8 * 8;
    units.assign(static_cast<size_t>(n) / 2 + 1, 0);
    QvDecodeString(block, AsBytes(units), n + 2);
    return n;
}

// The text of a decrypted byte form: the units up to the first zero unit.
CStringW TakeText(const UnitBuffer& units, int n)
{
    return ZotUtf16LEToUnicode(units.data(), n / 2);
}

bool EncodeEncrypted(const CStringW& plain, CStringW& out, const unsigned char* key1,
                     const unsigned char* key2)
{
    UnitBuffer units = MakeByteForm(plain);
    const int len = static_cast<int>(units.size() * sizeof(char16_t));
    bool ok = QvEncryptBin(AsBytes(units), len, key1);
    if (ok && key2 != nullptr)
        ok = QvDecryptBin(AsBytes(units), len, key2) && QvEncryptBin(AsBytes(units), len, key1);
    if (ok)
        QvEncodeString(AsBytes(units), len, out);
    Wipe(units);
    return ok;
}

bool DecodeDecrypted(const CStringW& block, CStringW& out, const unsigned char* key1,
                     const unsigned char* key2)
{
    if (key1 == nullptr)
        return false;
    UnitBuffer units;
    const int n = DecodeBlock(block, units);
    bool ok = QvDecryptBin(AsBytes(units), n, key1);
    if (ok && key2 != nullptr)
        ok = QvEncryptBin(AsBytes(units), n, key2) && QvDecryptBin(AsBytes(units), n, key1);
    if (ok)
        out = TakeText(units, n);
    Wipe(units);
    return ok;
}

}  // namespace

void QvGenerateKey(const CStringW& text, unsigned char key[kQvDesKeySize])
{
    const int n = text.GetLength();
    for (int j = 0; j < kQvDesKeySize; ++j) {
        const unsigned u = j < n ? static_cast<unsigned>(text[j]) : 0u;
        key[j] = static_cast<unsigned char>((u >> 8) + (u & 0xFF));
    }
    des_setparity(reinterpret_cast<char*>(key));
}

bool QvEncryptBin(unsigned char* buf, int len, const unsigned char* key)
{
    return RunDes(buf, len, key, kDesSwEncrypt);
}

bool QvDecryptBin(unsigned char* buf, int len, const unsigned char* key)
{
    return RunDes(buf, len, key, kDesSwDecrypt);
}

bool QvEncryptAndEncode_1DES(const CStringW& plain, CStringW& out, const unsigned char* key)
{
    return EncodeEncrypted(plain, out, key, nullptr);
}

bool QvEncryptAndEncode_3DES(const CStringW& plain, CStringW& out, const unsigned char* key1,
                             const unsigned char* key2)
{
    if (key2 == nullptr)
        return false;
    return EncodeEncrypted(plain, out, key1, key2);
}

bool QvDecodeAndDecrypt_1DES(const CStringW& block, CStringW& out, const unsigned char* key)
{
    return DecodeDecrypted(block, out, key, nullptr);
}

bool QvDecodeAndDecrypt_3DES(const CStringW& block, CStringW& out, const unsigned char* key1,
                             const unsigned char* key2, bool layered)
{
    if (key1 == nullptr || key2 == nullptr)
        return false;
    if (!layered)
        return DecodeDecrypted(block, out, key1, key2);

    // Each layer is a complete single-DES round through the text form.
    CStringW inner;
    CStringW middle;
    CStringW result;
    const bool ok = QvDecodeAndDecrypt_1DES(block, inner, key1) &&
                    QvEncryptAndEncode_1DES(inner, middle, key2) &&
                    QvDecodeAndDecrypt_1DES(middle, result, key1);
    if (ok)
        out = result;
    return ok;
}

CStringW QvSimpleProtectString(const CStringW& text)
{
    const int n = text.GetLength();
    CStringW out;
    char16_t* p = out.GetBuffer(3 * n);
    for (int i = 0; i < n; ++i) {
        const unsigned x = static_cast<unsigned>(text[i] ^ kScrambleMask);
        p[3 * i] = static_cast<char16_t>(0x40 + ((x >> 12) & 0x0F));
        p[3 * i + 1] = static_cast<char16_t>(0x40 + ((x >> 6) & 0x3F));
        p[3 * i + 2] = static_cast<char16_t>(0x40 + (x & 0x3F));
    }
    out.ReleaseBuffer(3 * n);
    return out;
}

bool QvSimpleUnprotectString(const CStringW& scrambled, CStringW& out)
{
    const int len = scrambled.GetLength();
    if (len % 3 != 0)
        return false;
    for (int i = 0; i < len; ++i) {
        if (scrambled[i] < 0x40 || scrambled[i] > 0x7F)
            return false;
    }
    CStringW text;
    char16_t* p = text.GetBuffer(len / 3);
    for (int i = 0; i < len; i += 3) {
        const unsigned x = ((scrambled[i] & 0x0Fu) << 12) | (unsigned(scrambled[i + 1] - 0x40) << 6) |
                           unsigned(scrambled[i + 2] - 0x40);
        p[i / 3] = static_cast<char16_t>(x ^ kScrambleMask);
    }
    text.ReleaseBuffer(len / 3);
    out = text;
    return true;
}
