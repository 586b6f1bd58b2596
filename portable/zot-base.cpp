/*
 * Supplies text primitives for 16-bit and 8-bit strings: comparison, search, bounded copying, case
 * mapping, number conversion, and time formatting and scanning. Most public functions are thin
 * wrappers around templates and helpers in the unnamed namespace, so a change there reaches
 * several of them at once. Case and character classes come from binary searches in interval tables
 * such as g_zotLetterTable. Time formatting and scanning convert to UTF-8 in a ScratchBytes buffer
 * and let the C library do the work. The functions keep no state of their own; the number parsers
 * report problems through errno.
 */
#include "zot-base.h"

#include "zot-utf.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace {

// Binary search over the half-open index range lo to hi. The rows must be sorted and must not
// overlap, or entries are missed; both ends of a row belong to it, and an empty table contains
// nothing.
bool InTable(const ZotCharIntervalTable& table, char16_t c)
{
    size_t lo = 0;
    size_t hi = table.count;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const ZotCharInterval& row = table.rows[mid];
        if (c < row.first)
            hi = mid;
        else if (c <= row.last)
            return true;
        else
            lo = mid + 1;
    }
    return false;
}

// Searches like InTable, under the same ordering rule, and shifts c by the offset of the row that
// holds it. The cast keeps the result modulo 65536, and a character outside all rows comes back
// unchanged.
char16_t MapThrough(const ZotCaseIntervalTable& table, char16_t c)
{
    size_t lo = 0;
    size_t hi = table.count;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const ZotCaseInterval& row = table.rows[mid];
        if (c < row.first)
            hi = mid;
        else if (c <= row.last)
            return static_cast<char16_t>(c + row.offset);
        else
            lo = mid + 1;
    }
    return c;
}

// The terminator ends the set and is never a member of it, so searching for 0 gives false.
template <typename Char>
bool InSet(const Char* set, Char c)
{
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

// Never reads text[max], so the text may lack a terminator if max units are readable. Null counts
// as empty.
template <typename Char>
size_t StrNLen(const Char* text, size_t max)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (n < max && text[n])
        ++n;
    return n;
}

// Returns the place in b where the match ended, so the result points at the terminator exactly
// when all of b begins a. For a "update" and b "upper" it points at "per". With a limit n it may
// stop earlier, after n equal units.
template <typename Char>
const Char* LeftCmp(const Char* a, const Char* b, size_t n)
{
    while (n && *b && *b == *a) {
        ++a;
        ++b;
        --n;
    }
    return b;
}

// Has no bound: dest must have room for the whole source and its terminator.
template <typename Char>
Char* StrCpyT(Char* dest, const Char* source)
{
    Char* d = dest;
    while ((*d++ = *source++) != 0) {
    }
    return dest;
}

// Writes exactly n units and adds no terminator.
template <typename Char>
Char* StrSet(Char* dest, Char c, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        dest[i] = c;
    return dest;
}

// Writes value in the radix into buffer (size units with the terminator).
// The digits come from the value itself, negative values included, so the
// most negative value needs no negation. A text that does not fit leaves
// the buffer empty rather than holding a cut-off number.
template <typename Char, typename Int>
Char* zot_inttostr(Int value, Char* buffer, int size, int radix)
{
    if (!buffer || size <= 0)
        return buffer;
    if (radix == 0)
        radix = 10;
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    Char temp[sizeof(Int) * CHAR_BIT + 2]; // base-2 digits, sign, terminator
    // Only as much of temp is used as the caller's buffer can hold, so reaching pos 0 means the
    // text does not fit. With size 4, -123 fills three digits and the terminator and leaves no
    // place for the sign, so the result is empty; size 5 gives "-123".
    const int room = size < int(std::size(temp)) ? size : int(std::size(temp));
    int pos = room - 1;
    temp[pos] = 0;
    const bool negative = value < 0;
    bool fits = true;
    do {
        if (pos == 0) {
            fits = false;
            break;
        }
        // Division truncates toward zero, so -7 % 10 is -7 and is turned positive digit by digit.
        int digit = int(value % radix);
        if (negative)
            digit = -digit;
        temp[--pos] = static_cast<Char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= radix;
    } while (value != 0);
    if (fits && negative) {
        if (pos == 0)
            fits = false;
        else
            temp[--pos] = '-';
    }
    if (!fits) {
        buffer[0] = 0;
        return buffer;
    }
    // The range up to room includes the terminator set at the start.
    for (int i = 0; pos + i < room; ++i)
        buffer[i] = temp[pos + i];
    return buffer;
}

// Gives 0 to 35 for ASCII digits and letters of either case, and -1 for the rest. The caller
// compares the value with its base.
int DigitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

// Shared by every signed parser. Negative numbers are accumulated downwards
// so that the most negative value of the type is reached without overflow.
long long _parse_signed_num(const char16_t* text, const char16_t** end, int base, long long minimum,
                            long long maximum)
{
    // Returns without writing *end, so a caller must not read it after EINVAL.
    if (base != 0 && (base < 2 || base > 36)) {
        errno = EINVAL;
        return 0;
    }
    if (!text) {
        if (end)
            *end = text;
        return 0;
    }
    const char16_t* p = text;
    while (IsWCharSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped, so a lone "0" still counts as a number; "017" is read in
        // base 8 and gives 15.
        base = *p == '0' ? 8 : 10;
    }

    // Tells before each step whether the next digit would overflow. For INT_MAX in base 10 the
    // cutoff is 214748364 and cutDigit is 7, so "2147483648" overflows at its last digit; for
    // INT_MIN cutDigit is 8, and "-2147483648" is accepted.
    const long long limit = negative ? minimum : maximum;
    const long long cutoff = limit / base;
    const int cutDigit = int(negative ? -(limit % base) : limit % base);
    long long value = 0;
    bool anyDigit = false;
    bool overflow = false;
    for (;; ++p) {
        const int digit = DigitValue(*p);
        if (digit < 0 || digit >= base)
            break;
        anyDigit = true;
        if (overflow)
            continue; // the rest of the number is consumed but ignored
        if (negative ? (value < cutoff || (value == cutoff && digit > cutDigit))
                     : (value > cutoff || (value == cutoff && digit > cutDigit))) {
            overflow = true;
            value = limit;
            // errno is set on overflow but not cleared on success, so a caller that wants to
            // detect overflow must set it to 0 first.
            errno = ERANGE;
            continue;
        }
        value = negative ? value * base - digit : value * base + digit;
    }
    // Without a single digit the end is the start of the text, before any skipped blanks or sign,
    // which tells "no number" from a real 0.
    if (end)
        *end = anyDigit ? p : text;
    return value;
}

// A byte buffer on the stack for the usual sizes; larger requests go to the
// heap so that a long text cannot exhaust the stack.
class ScratchBytes {
public:
    explicit ScratchBytes(size_t size)
        : m_heap(size > sizeof(m_stack) ? new (std::nothrow) char[size] : nullptr),
          m_data(size > sizeof(m_stack) ? m_heap.get() : m_stack)
    {
    }
    // A copy's m_data would still point into the stack array or heap block of the original.
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;

    /** Null when a large buffer could not be had. */
    char* data() const { return m_data; }

private:
    char m_stack[1024];
    std::unique_ptr<char[]> m_heap;
    // Must stay declared after m_heap: members are initialised in this order, and its initialiser
    // calls m_heap.get().
    char* m_data;
};

// The conversions count in int; this keeps 4 bytes per unit and the
// terminator within that range.
constexpr size_t kMaxConvertUnits = (INT_MAX - 1) / 4;

/** Converts the first units of text to UTF-8 in buf, which holds 4 bytes
 *  per unit plus 1; false when no buffer could be had. */
bool ToUtf8(const char16_t* text, size_t units, ScratchBytes& buf)
{
    if (!buf.data())
        return false;
    // The casts to int hold only while units is at most kMaxConvertUnits, which callers check
    // first.
    ZotWCharToUtf8(text, int(units), buf.data(), int(4 * units + 1), nullptr, nullptr);
    return true;
}

} // namespace

// ---- comparison, search and length ---------------------------------------

int zot_wcscmp(const char16_t* a, const char16_t* b)
{
    // Map keys are often compared with the very text they were made from.
    if (a == b)
        return 0;
    // Orders by UTF-16 unit and not by code point: a character outside the BMP starts with a
    // surrogate and so sorts before U+FF01.
    for (;; ++a, ++b) {
        if (*a != *b)
            return int(*a) - int(*b);
        if (!*a)
            return 0;
    }
}

int zot_wcsncmp(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return int(a[i]) - int(b[i]);
        if (!a[i])
            return 0;
    }
    return 0;
}

// Folds to lower case, which also fixes the order: '_' (0x5F) sorts before 'A', since that is
// compared as 0x61.
int zot_wcsicmp(const char16_t* a, const char16_t* b)
{
    if (a == b)
        return 0;
    for (;; ++a, ++b) {
        // Keys are mostly compared with themselves in the same case: equal
        // units need no folding.
        if (*a == *b) {
            if (!*a)
                return 0;
            continue;
        }
        const char16_t ca = WCharToLower(*a);
        const char16_t cb = WCharToLower(*b);
        if (ca != cb)
            return int(ca) - int(cb);
        if (!ca)
            return 0;
    }
}

int zot_wcsnicmp(const char16_t* a, const char16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const char16_t ca = WCharToLower(a[i]);
        const char16_t cb = WCharToLower(b[i]);
        if (ca != cb)
            return int(ca) - int(cb);
        if (!ca)
            return 0;
    }
    return 0;
}

int zot_strncmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return zot_cmpchr(a[i], b[i]);
        if (!a[i])
            return 0;
    }
    return 0;
}

// Tries each start in turn. The inner loop cannot run past the end of text, because its terminator
// differs from any remaining unit of part.
const char16_t* zot_wcsstr(const char16_t* text, const char16_t* part)
{
    if (!*part)
        return text;
    for (; *text; ++text) {
        size_t i = 0;
        while (part[i] && text[i] == part[i])
            ++i;
        if (!part[i])
            return text;
    }
    return nullptr;
}

// Tests for c before the end, so searching for 0 finds the terminator; zot_wcsrchr gives null for
// 0 instead.
const char16_t* zot_wcschr(const char16_t* text, char16_t c)
{
    for (;; ++text) {
        if (*text == c)
            return text;
        if (!*text)
            return nullptr;
    }
}

const char16_t* zot_wcsrchr(const char16_t* text, char16_t c)
{
    const char16_t* last = nullptr;
    if (!c)
        return nullptr;
    for (; *text; ++text)
        if (*text == c)
            last = text;
    return last;
}

const char16_t* zot_wcspbrk(const char16_t* text, const char16_t* set)
{
    for (; *text; ++text)
        if (InSet(set, *text))
            return text;
    return nullptr;
}

size_t zot_wcsspn(const char16_t* text, const char16_t* set)
{
    size_t n = 0;
    while (text[n] && InSet(set, text[n]))
        ++n;
    return n;
}

// The counterpart of zot_wcsspn: counts units up to the first one in set. With an empty set it
// gives the whole length, where zot_wcsspn gives 0.
size_t zot_wcscspn(const char16_t* text, const char16_t* set)
{
    size_t n = 0;
    while (text[n] && !InSet(set, text[n]))
        ++n;
    return n;
}

size_t zot_strnlen(const char16_t* text, size_t max) { return StrNLen(text, max); }
size_t zot_strnlen(const char* text, size_t max) { return StrNLen(text, max); }

const char16_t* zot_str_left_cmp(const char16_t* a, const char16_t* b) { return LeftCmp(a, b, SIZE_MAX); }
const char16_t* zot_str_left_cmpn(const char16_t* a, const char16_t* b, size_t n) { return LeftCmp(a, b, n); }
const char* zot_str_left_cmp(const char* a, const char* b) { return LeftCmp(a, b, SIZE_MAX); }
const char* zot_str_left_cmpn(const char* a, const char* b, size_t n) { return LeftCmp(a, b, n); }

// ---- copy and fill --------------------------------------------------------

char16_t* zot_wcsncpy_s(char16_t* dest, size_t size, const char16_t* source, size_t count)
{
    // No room even for a terminator: writing anything would overrun dest.
    if (!dest || size == 0)
        return dest;
    if (!source) {
        dest[0] = 0;
        return dest;
    }
    // One unit is kept back for the terminator, and a longer source is cut without notice: with
    // size 4 and count 10, "abcdef" becomes "abc".
    size_t n = size - 1 < count ? size - 1 : count;
    char16_t* d = dest;
    while (n) {
        const char16_t c = *source++;
        *d++ = c;
        if (!c)
            return dest;
        --n;
    }
    *d = 0;
    return dest;
}

char16_t* zot_strcpyt(char16_t* dest, const char16_t* source) { return StrCpyT(dest, source); }
char* zot_strcpyt(char* dest, const char* source) { return StrCpyT(dest, source); }
char16_t* zot_strset(char16_t* dest, char16_t c, size_t n) { return StrSet(dest, c, n); }
char* zot_strset(char* dest, char c, size_t n) { return StrSet(dest, c, n); }

// On a null source or a size that is too small it clears the whole of dest, so no old content
// passes for the copy; memmove_s leaves dest untouched in those cases. A count of 0 succeeds even
// with null pointers.
int memcpy_s(void* dest, size_t size, const void* source, size_t count)
{
    if (count == 0)
        return 0;
    if (!dest)
        return EINVAL;
    if (!source || size < count) {
        std::memset(dest, 0, size);
        return source ? ERANGE : EINVAL;
    }
    // memmove: an overlapping request is copied correctly instead of being
    // undefined.
    std::memmove(dest, source, count);
    return 0;
}

int memmove_s(void* dest, size_t size, const void* source, size_t count)
{
    if (count == 0)
        return 0;
    if (!dest || !source)
        return EINVAL;
    if (size < count)
        return ERANGE;
    std::memmove(dest, source, count);
    return 0;
}

// ---- one unit per byte ----------------------------------------------------

int ZotCharToWChar(const char* source, int n, char16_t* dest, int destSize)
{
    if (n < 0)
        n = int(zot_strnlen(source, INT_MAX));
    if (n > destSize)
        n = destSize > 0 ? destSize : 0;
    // Going through unsigned char keeps byte 0xE9 at U+00E9; a signed char would turn it into
    // 0xFFE9. No terminator is written: the caller has the returned count.
    for (int i = 0; i < n; ++i)
        dest[i] = static_cast<unsigned char>(source[i]);
    return n;
}

int ZotWCharToChar(const char16_t* source, int n, char* dest, int destSize)
{
    if (n < 0)
        n = int(zot_strnlen(source, INT_MAX));
    if (n > destSize)
        n = destSize > 0 ? destSize : 0;
    // Keeps the low byte only, so U+20AC becomes 0xAC; only units up to 0xFF survive the way there
    // and back.
    for (int i = 0; i < n; ++i)
        dest[i] = static_cast<char>(source[i] & 0xFF);
    return n;
}

// ---- case and classification ----------------------------------------------

char16_t WCharToLower(char16_t c)
{
    // ASCII is settled by arithmetic and everything else below 0xC0 stays as it is, so the table
    // search is left to the higher characters.
    if (c < 'A')
        return c;
    if (c <= 'Z')
        return static_cast<char16_t>(c + 32);
    if (c < 0xC0)
        return c;
    return MapThrough(g_zotUpperCaseTable, c);
}

char16_t WCharToUpper(char16_t c)
{
    if (c < 'a')
        return c;
    if (c <= 'z')
        return static_cast<char16_t>(c - 32);
    if (c < 0xE0)
        return c;
    return MapThrough(g_zotLowerCaseTable, c);
}

bool IsWCharAlpha(char16_t c) { return InTable(g_zotLetterTable, c); }
bool IsWCharAlphaNumeric(char16_t c) { return InTable(g_zotLetterDigitTable, c); }
bool IsWCharNumeric(char16_t c) { return InTable(g_zotDigitTable, c); }
bool IsWCharSpace(char16_t c) { return InTable(g_zotSpaceTable, c); }

char16_t WCharToNormalWidth(char16_t c)
{
    // Full-width forms lie at a fixed distance from ASCII: 0xFF21 - 0xFEE0 = 0x41, which is 'A'.
    if (c >= 0xFF01 && c <= 0xFF5E)
        return static_cast<char16_t>(c - 0xFEE0);
    switch (c) {
    case 0xFE5F:
        return u'#';
    case 0xFE60:
        return u'&';
    case 0xFE6B:
        return u'@';
    case 0x2564:
        return 0x3012; // the box-drawing look-alike of the postal mark
    default:
        return c;
    }
}

// Changes the text in place and touches ASCII letters only, so the bytes of multi-byte UTF-8
// characters stay intact.
char* _strlwr(char* text)
{
    if (!text)
        return text;
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p + 32);
    return text;
}

// ---- numbers --------------------------------------------------------------

char16_t* zot_itow(int value, char16_t* buffer, int size, int radix)
{
    return zot_inttostr(value, buffer, size, radix);
}

char16_t* zot_ltow(long long value, char16_t* buffer, int size, int radix)
{
    return zot_inttostr(value, buffer, size, radix);
}

char* zot_itoa(int value, char* buffer, int size, int radix)
{
    return zot_inttostr(value, buffer, size, radix);
}

long long zot_wcstol(const char16_t* text, const char16_t** end, int base)
{
    return _parse_signed_num(text, end, base, LLONG_MIN, LLONG_MAX);
}

// The limits passed are those of int, so the cast loses nothing: "3000000000" gives 2147483647
// with errno ERANGE.
int zot_wcstoi(const char16_t* text, const char16_t** end, int base)
{
    return int(_parse_signed_num(text, end, base, INT_MIN, INT_MAX));
}

long long zot_wcstoi64(const char16_t* text, const char16_t** end, int base)
{
    return _parse_signed_num(text, end, base, LLONG_MIN, LLONG_MAX);
}

int _wtoi(const char16_t* text) { return int(_parse_signed_num(text, nullptr, 10, INT_MIN, INT_MAX)); }
int zot_wtoi(const char16_t* text) { return int(_parse_signed_num(text, nullptr, 10, INT_MIN, INT_MAX)); }

// ---- time and scanning ----------------------------------------------------

size_t zot_wcsftime(char16_t* dest, size_t maxUnits, const char16_t* pattern, const struct tm* time)
{
    if (!dest || maxUnits == 0)
        return 0;
    dest[0] = 0;
    if (!pattern || !time)
        return 0;
    if (maxUnits > kMaxConvertUnits)
        maxUnits = kMaxConvertUnits;
    const size_t patternUnits = zot_strlen(pattern);
    if (patternUnits > kMaxConvertUnits)
        return 0;
    ScratchBytes pattern8(4 * patternUnits + 1);
    if (!ToUtf8(pattern, patternUnits, pattern8))
        return 0;
    // UTF-8 needs no more than 4 bytes per unit, so a text too long for this buffer would not fit
    // into maxUnits either.
    const size_t outBytes = 4 * maxUnits + 1;
    ScratchBytes out(outBytes);
    if (!out.data())
        return 0;
    const size_t produced = std::strftime(out.data(), outBytes, pattern8.data(), time);
    // strftime gives 0 both for a text that does not fit and for one that is empty, so callers
    // cannot tell the two apart.
    if (produced == 0)
        return 0;
    EnZotUtfConversionResult result = UtfOk;
    const int units = ZotUtf8ToWChar(out.data(), int(produced), dest, int(maxUnits), &result, nullptr);
    if (result == UtfOutputTooSmall || units < 0) {
        // A cut-off time text would read as a different time; report that
        // it did not fit, as strftime does.
        dest[0] = 0;
        return 0;
    }
    return size_t(units);
}

int zot_swscanf(const char16_t* text, const char16_t* pattern, ...)
{
    if (!text || !pattern)
        return EOF;
    const size_t textUnits = zot_strlen(text);
    const size_t patternUnits = zot_strlen(pattern);
    if (textUnits > kMaxConvertUnits || patternUnits > kMaxConvertUnits)
        return EOF;
    ScratchBytes text8(4 * textUnits + 1);
    ScratchBytes pattern8(4 * patternUnits + 1);
    if (!ToUtf8(text, textUnits, text8) || !ToUtf8(pattern, patternUnits, pattern8))
        return EOF;
    va_list args;
    va_start(args, pattern);
    // Scanning runs on UTF-8 bytes, so a plain %s stores char text, not char16_t, and field widths
    // count bytes.
    const int result = std::vsscanf(text8.data(), pattern8.data(), args);
    va_end(args);
    return result;
}
