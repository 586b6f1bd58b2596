// String operations over the UTF buffer converters, and the legacy code
// pages. Every conversion measures first and then allocates its result
// once, at its exact size, so no result carries unused room.

#include "zot-utf.h"

#include "zot-string-util.h"
#include "zot-trace.h"

#include "codepages/CodePages.h"

#include <bit>
#include <climits>
#include <string>

namespace {

// The units of a counted or NUL-terminated source that a conversion sees:
// up to n or the first zero, whichever comes first.
template <typename T>
int LengthToNul(const T* s, int n)
{
    if (!s)
        return 0;
    int i = 0;
    while ((n < 0 || i < n) && s[i] != 0) {
        if (i == INT_MAX)
            ZOT::ThrowMemoryException();
        ++i;
    }
    return i;
}

// Runs a buffer converter twice: once to measure, once into a string of
// exactly that size. A source whose output would not fit a string's int
// length is refused as the out-of-memory condition it is.
template <typename Out, typename In, typename Convert>
Out ConvertLenient(const In* source, int sourceLen, Convert convert)
{
    Out out;
    if (!source || sourceLen == 0)
        return out;
    EnZotUtfConversionResult result = UtfOk;
    const int n = convert(source, sourceLen, nullptr, 0, &result, nullptr);
    if (result == UtfOutputTooSmall)
        ZOT::ThrowMemoryException();
    if (n <= 0)
        return out;
    auto* buffer = out.GetBuffer(n);
    const int written = convert(source, sourceLen, buffer, n + 1, nullptr, nullptr);
    out.ReleaseBufferSetLength(written);
    return out;
}

// Swaps every unit between native and little-endian order (nothing to do
// on a little-endian machine).
CStringW NativeToLittleEndian(CStringW text)
{
    if constexpr (std::endian::native == std::endian::big) {
        const int len = text.GetLength();
        if (len > 0) {
            char16_t* buffer = text.GetBuffer();
            for (int i = 0; i < len; ++i)
                buffer[i] = static_cast<char16_t>((buffer[i] >> 8) | (buffer[i] << 8));
            text.ReleaseBufferSetLength(len);
        }
    }
    return text;
}

// The Windows-1252 characters of bytes 80 to 9F; the five undefined
// positions keep their own value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsUtf8CodePage(int codePage)
{
    return codePage == 0 || codePage == 65001;
}

} // namespace

// ---- UTF-8 ---------------------------------------------------------------------

CStringA QvUnicodeToUtf8(const CStringW& s)
{
    return ConvertLenient<CStringA>(s.GetString(), s.GetLength(), ZotWCharToUtf8);
}

CStringA QvUnicodeToUtf8(const char16_t* s)
{
    return ConvertLenient<CStringA>(s, -1, ZotWCharToUtf8);
}

CStringW QvUtf8ToUnicode(const CStringA& s)
{
    return ConvertLenient<CStringW>(s.GetString(), s.GetLength(), ZotUtf8ToWChar);
}

CStringW QvUtf8ToUnicode(const char* s)
{
    return ConvertLenient<CStringW>(s, -1, ZotUtf8ToWChar);
}

bool QvUtf8ToUnicode(const char* bytes, int n, CStringW& out, CStringW& errText)
{
    if (!bytes || n == 0 || bytes[0] == 0) {
        out.Empty();
        return true;
    }
    EnZotUtfConversionResult result = UtfOk;
    int pos = -1;
    const int count = ZotUtf8ToWChar(bytes, n, nullptr, 0, &result, &pos);
    if (result != UtfOk) {
        ZOTASSERT(result == UtfInvalidSequence || result == UtfIncompleteSequence);
        const CStringA input(bytes, n < 0 ? LengthToNul(bytes, -1) : n);
        errText.Format(u"bad UTF-8 sequence at pos %d in string %s", pos, QvPrintableW(input).GetString());
        return false;
    }
    CStringW text;
    if (count > 0) {
        char16_t* buffer = text.GetBuffer(count);
        text.ReleaseBufferSetLength(ZotUtf8ToWChar(bytes, n, buffer, count + 1, nullptr, &pos));
    }
    out = text;
    return true;
}

bool QvUtf8ToUnicode(const CStringA& s, CStringW& out, CStringW& errText)
{
    return QvUtf8ToUnicode(s.GetString(), s.GetLength(), out, errText);
}

CStringW XwUtf8ToUnicode(const CStringA& s)
{
    CStringW text;
    CStringW ignored;
    if (QvUtf8ToUnicode(s, text, ignored))
        return text;
    return QvExpandCharToUnicode(s.GetString(), LengthToNul(s.GetString(), s.GetLength()));
}

// ---- byte per unit -------------------------------------------------------------

CStringA QvTruncateUnicodeToChar(const CStringW& s)
{
    return CStringA(s.GetString(), s.GetLength());
}

CStringW QvExpandCharToUnicode(const char* bytes, int n)
{
    if (!bytes)
        return CStringW();
    return CStringW(bytes, n < 0 ? LengthToNul(bytes, -1) : n);
}

CStringW QvExpandCharToUnicode(const CStringA& s)
{
    return CStringW(s.GetString(), s.GetLength());
}

// ---- UTF-16 of a stated byte order ---------------------------------------------

CStringW ZotUtf16ToUnicode(const char16_t* units, int n)
{
    return CStringW(units, LengthToNul(units, n));
}

CStringW ZotUtf16LEToUnicode(const char16_t* units, int n)
{
    return NativeToLittleEndian(ZotUtf16ToUnicode(units, n));
}

CStringW ZotUtf16ToUnicode(const CStringW& s)
{
    return s;
}

CStringW ZotUnicodeToUtf16(const CStringW& s)
{
    return s;
}

CStringW ZotUnicodeToUtf16LE(const CStringW& s)
{
    return NativeToLittleEndian(s);
}

CStringW ZotUtf16BEToUnicode(const unsigned char* units, int n)
{
    return ConvertLenient<CStringW>(units, n, ZotUtf16BEToWChar);
}

int ZotUnicodeToUtf16LE(const CStringW& s, char16_t* buffer, int capacity)
{
    return ZotWCharToUtf16LE(s.GetString(), s.GetLength(), buffer, capacity, nullptr, nullptr);
}

// ---- code pages ----------------------------------------------------------------

CStringA QvUnicodeToCodePage(const CStringW& s, int codePage)
{
    if (IsUtf8CodePage(codePage))
        return QvUnicodeToUtf8(s);
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"QvUnicodeToCodePage: code page not supported", codePage);
    return QvTruncateUnicodeToChar(s);
}

bool QvCodePageToUnicode(const char* bytes, int n, int codePage, CStringW& out, CStringW& errText)
{
    if (!bytes || n == 0 || bytes[0] == 0) {
        out.Empty();
        return true;
    }
    if (IsUtf8CodePage(codePage))
        return QvUtf8ToUnicode(bytes, n, out, errText);

    const int len = LengthToNul(bytes, n);
    std::u16string text;
    std::size_t errorOffset = 0;
    switch (platform::DecodeCodePage(codePage, bytes, static_cast<std::size_t>(len), text, errorOffset)) {
    case platform::CodePageStatus::Ok:
        if (text.size() > static_cast<std::size_t>(INT_MAX))
            ZOT::ThrowMemoryException();
        out = CStringW(text.data(), static_cast<int>(text.size()));
        return true;
    case platform::CodePageStatus::UnknownCodePage:
        errText.Format(u"Unknown or unsupported ANSI code page: %d", codePage);
        return false;
    case platform::CodePageStatus::UndecodableBytes:
        break;
    }
    // A text the page cannot decode is a failure, never an empty success:
    // the caller would otherwise store or show nothing without a word.
    errText.Format(u"bad sequence for code page %d at pos %d in string %s", codePage, static_cast<int>(errorOffset),
                   QvPrintableW(CStringA(bytes, len)).GetString());
    return false;
}

bool QvCodePageToUnicode(const CStringA& s, int codePage, CStringW& out, CStringW& errText)
{
    return QvCodePageToUnicode(s.GetString(), s.GetLength(), codePage, out, errText);
}

bool QvCodePageWToUnicode(const CStringW& s, int codePage, CStringW& out, CStringW& errText)
{
    return QvCodePageToUnicode(QvTruncateUnicodeToChar(s), codePage, out, errText);
}

CStringW CA2CT(const CStringA& s)
{
    const int len = s.GetLength();
    CStringW text;
    if (len == 0)
        return text;
    const char* bytes = s.GetString();
    char16_t* buffer = text.GetBuffer(len);
    for (int i = 0; i < len; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        buffer[i] = (b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : char16_t(b);
    }
    text.ReleaseBufferSetLength(len);
    return text;
}

CStringA CT2CA(const CStringW& s)
{
    const int len = s.GetLength();
    CStringA bytes;
    if (len == 0)
        return bytes;
    char* buffer = bytes.GetBuffer(len);
    for (int i = 0; i < len; ++i) {
        const char16_t c = s[i];
        unsigned char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = static_cast<unsigned char>(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kWindows1252High[k] == c) {
                    b = static_cast<unsigned char>(0x80 + k);
                    break;
                }
        }
        buffer[i] = static_cast<char>(b);
    }
    bytes.ReleaseBufferSetLength(len);
    return bytes;
}

// ---- cutting by UTF-8 length ---------------------------------------------------

int StrGetLengthForUtf8(const CStringW& s, unsigned maxBytes)
{
    // The capacity counts the terminator; a limit beyond what an int holds
    // is no limit for a string whose length is an int.
    const int capacity = maxBytes >= static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(maxBytes) + 1;
    EnZotUtfConversionResult result = UtfOk;
    int pos = -1;
    ZotWCharToUtf8(s.GetString(), s.GetLength(), nullptr, capacity, &result, &pos);
    return result != UtfOk ? pos : s.GetLength();
}

bool StrTruncateByUtf8Length(CStringW& s, unsigned maxBytes)
{
    const int keep = StrGetLengthForUtf8(s, maxBytes);
    if (keep >= s.GetLength())
        return false;
    s.Truncate(keep);
    return true;
}
