#include "zot-string-num.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <type_traits>

#include "zot-utf.h"

namespace {

constexpr int64_t kMalformedSize = INT64_MAX;

bool IsDigit(unsigned c)
{
    return c >= '0' && c <= '9';
}

// The digit's value, or -1 for a unit that is no ASCII hexadecimal digit.
int HexDigit(unsigned c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

template <typename Ch>
bool ReadDecimal(const Ch* text, int n, unsigned& value, const Ch** end)
{
    value = 0;
    int read = 0;
    if (text) {
        // Units are compared as unsigned values, so bytes 80 to FF are no digits.
        using Unit = std::make_unsigned_t<Ch>;
        while ((n < 0 || read < n) && IsDigit(Unit(text[read]))) {
            value = value * 10u + unsigned(Unit(text[read]) - '0');
            ++read;
        }
    }
    if (end)
        *end = text ? text + read : text;
    return read > 0;
}

template <typename Str>
Str HexText(const unsigned char* bytes, int n, bool lowerCase)
{
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    const char* digits = lowerCase ? lower : upper;
    Str text;
    if (!bytes || n <= 0)
        return text;
    if (n > (INT32_MAX - 1) / 2)
        ZOT::ThrowMemoryException();
    auto* out = text.GetBuffer(2 * n);
    for (int i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    text.ReleaseBufferSetLength(2 * n);
    return text;
}

// Strict decimal parse of 8-bit text into a magnitude no larger than limit
// (the limit for a negative value may be one more than for a positive one).
// Fails on a character other than a digit, blank or LF after the digits, and
// on a value beyond the limit, with the message the callers share.
bool ParseStrict(const char* text, const char* valueName, bool allowSign, uint64_t positiveLimit,
                 uint64_t negativeLimit, const char* prefix, uint64_t& magnitude, bool& negative,
                 ZotTermErr& err, CStringW& errText)
{
    magnitude = 0;
    negative = false;
    const char* p = text ? text : "";
    if (allowSign && *p == '-') {
        negative = true;
        ++p;
    }
    bool bad = false;
    for (; IsDigit(static_cast<unsigned char>(*p)); ++p) {
        const unsigned digit = unsigned(*p - '0');
        const uint64_t limit = negative ? negativeLimit : positiveLimit;
        if (magnitude > (limit - digit) / 10) {
            bad = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!bad && *p != 0 && *p != ' ' && *p != '\n')
        bad = true;
    if (!bad)
        return true;
    magnitude = 0;
    negative = false;
    err = ZotErrGeneral;
    errText = CStringW(prefix) + CStringW(valueName ? valueName : "") + u": " + CStringW(text ? text : "");
    return false;
}

} // namespace

// ---- integers and floats to text ------------------------------------------------

CStringW QvIntToString(int value)
{
    CStringW text;
    text.Format(u"%d", value);
    return text;
}

CStringA ZotIntToStringA(int value)
{
    CStringA text;
    text.Format("%d", value);
    return text;
}

CStringW Count64ToStringThou3(int64_t value)
{
    CStringW text;
    text.Format(u"%lld", static_cast<long long>(value));
    return text;
}

CStringW Count32ToStringThou3(uint32_t value)
{
    CStringW text;
    text.Format(u"%u", static_cast<unsigned>(value));
    return text;
}

CStringW CountFloatToStringThou3(float value)
{
    CStringW text;
    text.Format(u"%.1f", static_cast<double>(value));
    return text;
}

CStringW Count64ToStringKMG(int64_t value)
{
    // Single precision throughout: the shown size has one decimal only.
    const float v = static_cast<float>(value);
    if (value < 1024)
        return CountFloatToStringThou3(v);
    if (value < 1048576)
        return CountFloatToStringThou3(v / 1024.0f) + u" KB";
    if (value < 1073741824)
        return CountFloatToStringThou3(v / 1048576.0f) + u" MB";
    return CountFloatToStringThou3(v / 1073741824.0f) + u" GB";
}

CStringW XwFormatByteSize(int64_t value)
{
    return Count64ToStringKMG(value);
}

CStringW Count32ToStringKM(uint32_t value)
{
    if (value <= 9999)
        return Count32ToStringThou3(value);
    if (value <= 9999999)
        return Count32ToStringThou3(value / 1000) + u"K";
    return Count32ToStringThou3(value / 1000000) + u"M";
}

CStringW ZotFloatToString(double value, unsigned maxFractionDigits)
{
    CStringW text;
    text.Format(u"%#.16g", value);
    const int point = text.ReverseFind(u'.');
    if (point >= 0) {
        const int first = point + 1;
        int last = first;
        while (last < text.GetLength() && text[last] != u'e' && text[last] != u'E')
            ++last;
        int keep = last - first;
        if (unsigned(keep) > maxFractionDigits)
            keep = int(maxFractionDigits);
        while (keep > 0 && text[first + keep - 1] == u'0')
            --keep;
        CStringW fraction = keep > 0 ? text.Mid(first, keep) : CStringW(u"0");
        text = text.Left(first) + fraction + text.Mid(last);
    } else if (text.Find(u'e') < 0 && text.Find(u'E') < 0) {
        text += u".0";
    }
    return text;
}

// ---- text to numbers --------------------------------------------------------------

int64_t StringKMtoCount64(const CStringW& text)
{
    const int len = text.GetLength();
    int64_t value = 0;
    for (int i = 0; i < len; ++i) {
        const char16_t c = text[i];
        const bool lastUnit = i == len - 1;
        if (IsDigit(c)) {
            const int digit = c - u'0';
            // A size that does not fit is as unusable as a malformed one.
            if (value > (INT64_MAX - digit) / 10)
                return kMalformedSize;
            value = value * 10 + digit;
        } else if (lastUnit && (c == u'K' || c == u'k')) {
            if (value > (INT64_MAX >> 10))
                return kMalformedSize;
            value <<= 10;
        } else if (lastUnit && (c == u'M' || c == u'm')) {
            if (value > (INT64_MAX >> 20))
                return kMalformedSize;
            value *= 1048576;
        } else {
            return kMalformedSize;
        }
    }
    return value;
}

bool StringToCountRange64(const CStringW& text, int64_t& low, int64_t& high, CStringW& errText)
{
    const int comma = text.Find(u',');
    if (comma < 0) {
        errText = u"no comma in size range: " + text;
        return false;
    }
    const CStringW left = text.Left(comma);
    const CStringW right = text.Mid(comma + 1);
    if (right.Find(u',') >= 0) {
        errText = u"more than one comma in size range: " + text;
        return false;
    }
    low = StringKMtoCount64(left);
    if (low == kMalformedSize) {
        errText = u"first size bad in range: " + left;
        return false;
    }
    high = StringKMtoCount64(right);
    if (high == kMalformedSize) {
        errText = u"second size bad in range: " + right;
        return false;
    }
    return true;
}

bool XwParseInt32(const char* text, const char* valueName, int& out, ZotTermErr& err, CStringW& errText)
{
    uint64_t magnitude;
    bool negative;
    out = 0;
    if (!ParseStrict(text, valueName, true, uint64_t(INT32_MAX), uint64_t(INT32_MAX) + 1, "bad Int32(A) number in ",
                     magnitude, negative, err, errText))
        return false;
    out = negative ? int(-int64_t(magnitude)) : int(magnitude);
    return true;
}

bool XwParseInt64(const char* text, const char* valueName, int64_t& out, ZotTermErr& err, CStringW& errText)
{
    uint64_t magnitude;
    bool negative;
    out = 0;
    if (!ParseStrict(text, valueName, true, uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1, "bad Int64(A) number in ",
                     magnitude, negative, err, errText))
        return false;
    // The magnitude of INT64_MIN has no positive int64 form: negate unsigned.
    out = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

bool XwParseUInt64(const char* text, const char* valueName, uint64_t& out, ZotTermErr& err, CStringW& errText)
{
    uint64_t magnitude;
    bool negative;
    out = 0;
    if (!ParseStrict(text, valueName, false, UINT64_MAX, UINT64_MAX, "bad UInt64(A) number in ", magnitude,
                     negative, err, errText))
        return false;
    out = magnitude;
    return true;
}

bool IsDecNumber(const char16_t* text, int n)
{
    for (int i = 0; i < n; ++i)
        if (!text || !IsDigit(text[i]))
            return false;
    return true;
}

bool GetDecNumber(const char16_t* text, int n, unsigned& value, const char16_t** end)
{
    return ReadDecimal(text, n, value, end);
}

bool GetDecNumberA(const char* text, int n, unsigned& value, const char** end)
{
    return ReadDecimal(text, n, value, end);
}

bool IsHexNumber(const char16_t* text, int n)
{
    for (int i = 0; i < n; ++i)
        if (!text || HexDigit(text[i]) < 0)
            return false;
    return true;
}

bool IsHexNumber(char16_t* text, int n)
{
    return IsHexNumber(static_cast<const char16_t*>(text), n);
}

bool GetHexNumber(const CStringW& text, int index, int n, unsigned& value, int* end)
{
    value = 0;
    const int len = text.GetLength();
    if (index < 0 || index > len) {
        if (end)
            *end = index;
        return false;
    }
    const char16_t* s = text.GetString() + index;
    const int available = len - index;
    int read = 0;
    while ((n < 0 || read < n) && read < available) {
        const int digit = HexDigit(s[read]);
        if (digit < 0)
            break;
        value = (value << 4) | unsigned(digit);
        ++read;
    }
    if (end)
        *end = index + read;
    return read > 0;
}

// ---- bytes and identifiers to text ----------------------------------------------

CStringW ZotByteArrayToHexStr(const unsigned char* bytes, int n, bool lowerCase)
{
    return HexText<CStringW>(bytes, n, lowerCase);
}

CStringA ZotByteArrayToHexStrA(const unsigned char* bytes, int n, bool lowerCase)
{
    return HexText<CStringA>(bytes, n, lowerCase);
}

CStringA ZotByteArrayToHexStrLowerA(const unsigned char* bytes, int n)
{
    return HexText<CStringA>(bytes, n, true);
}

CStringW XwGUIDtoString(const _GUID& guid)
{
    CStringW text;
    text.Format(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(guid.Data1), unsigned(guid.Data2),
                unsigned(guid.Data3), unsigned(guid.Data4[0]), unsigned(guid.Data4[1]), unsigned(guid.Data4[2]),
                unsigned(guid.Data4[3]), unsigned(guid.Data4[4]), unsigned(guid.Data4[5]), unsigned(guid.Data4[6]),
                unsigned(guid.Data4[7]));
    return text;
}

CStringA XwGenerateRandomString()
{
    // These tokens name temporary things and separate message parts, so they
    // come from the kernel's generator rather than a seeded sequence that
    // repeats between processes. getrandom does not fail for a request this
    // small once the pool is ready; it only waits for that at early boot.
    uint32_t values[2] = {0, 0};
    size_t got = 0;
    while (got < sizeof values) {
        const ssize_t n = getrandom(reinterpret_cast<unsigned char*>(values) + got, sizeof values - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    CStringA text;
    text.Format("%0X%0X", unsigned(values[0]), unsigned(values[1]));
    return text;
}

// ---- system errors --------------------------------------------------------------

namespace {

// The C library's text for an error number; strerror_r keeps it per call
// rather than in a buffer shared by all threads.
const char* SystemErrorText(unsigned errorNumber, char* buffer, size_t size)
{
    buffer[0] = 0;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = strerror_r(int(errorNumber), buffer, size);
    return text ? text : buffer;
#else
    if (strerror_r(int(errorNumber), buffer, size) != 0)
        buffer[0] = 0;
    return buffer;
#endif
}

ZotErrType SystemErrorKind(unsigned errorNumber)
{
    switch (errorNumber) {
    case EPERM:
    case EACCES:
        return ZotErrAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return ZotErrNotFound;
    case ENOSPC:
        return ZotErrStorageFull;
    default:
        return ZotErrGeneral;
    }
}

} // namespace

CStringW GetSysErr(unsigned errorNumber, ZotTermErr& err)
{
    char buffer[256];
    CStringW text;
    text.Format(u"%S (error %d)", SystemErrorText(errorNumber, buffer, sizeof buffer), int(errorNumber));
    err = SystemErrorKind(errorNumber);
    return text;
}

CStringW GetSystemErrorMessage(unsigned errorNumber)
{
    char buffer[256];
    CStringW text = QvUtf8ToUnicode(SystemErrorText(errorNumber, buffer, sizeof buffer));
    if (text.IsEmpty())
        text = u"Error";
    text.AppendFormat(u" (error %d)", int(errorNumber));
    return text;
}

CStringW GetLastErrorMessage()
{
    return GetSystemErrorMessage(unsigned(errno));
}

// ---- zot_wcstoul ------------------------------------------------------------------

namespace {

bool IsNumberBlank(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

} // namespace

uint64_t zot_wcstoul(const char16_t* text, char16_t** end, int base)
{
    if (end)
        *end = const_cast<char16_t*>(text);
    if (base != 0 && (base < 2 || base > 36)) {
        errno = EINVAL;
        return 0;
    }
    const char16_t* p = text;
    while (IsNumberBlank(*p))
        ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+')
        negative = *p++ == u'-';
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = *p == u'0' ? 8 : 10;
    }

    constexpr uint64_t kLimit = UINT64_MAX;
    uint64_t value = 0;
    bool overflow = false;
    bool any = false;
    for (int digit; (digit = DigitValue(*p)) < base; ++p) {
        any = true;
        if (overflow)
            continue;
        if (value > (kLimit - uint64_t(digit)) / uint64_t(base)) {
            overflow = true;
            value = kLimit;
            continue;
        }
        value = value * uint64_t(base) + uint64_t(digit);
    }
    if (!any)
        return 0;
    if (end)
        *end = const_cast<char16_t*>(p);
    if (overflow) {
        errno = ERANGE;
        return kLimit;
    }
    return negative ? uint64_t(0) - value : value;
}
