#include "zot-format.h"

#include "zot-base.h"
#include "zot-utf.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Numbers go through fixed stack buffers of this size; a conversion text as
// long as the buffer (or longer) is refused rather than cut.
constexpr int kNumberBuffer = 1024;
constexpr int kLongestConversion = kNumberBuffer - 1;

// What a numeric conversion reads from the argument list.
enum class ArgKind { Int, Long, LongLong, Double, Pointer };

bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsFlag(unsigned c) { return c == '#' || c == '-' || c == '+' || c == ' ' || c == '0'; }

// Accepts exactly "%[flags][width][.precision][modifier]conversion" where the
// modifier and the conversion read precisely the value type `kind` stands
// for. snprintf only ever sees texts that pass here, so a pattern can never
// make it read an argument of another type, write through %n or run a second
// conversion.
bool IsSafeConversion(const char* text, int len, ArgKind kind)
{
    if (len < 2 || text[0] != '%')
        return false;
    int i = 1;
    while (i < len && IsFlag(static_cast<unsigned char>(text[i])))
        ++i;
    while (i < len && IsDigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < len && text[i] == '.') {
        ++i;
        while (i < len && IsDigit(static_cast<unsigned char>(text[i])))
            ++i;
    }
    const char* modifier = text + i;
    const int modifierLen = len - 1 - i;
    if (modifierLen < 0)
        return false;
    const char conv = text[len - 1];
    auto modifierIs = [&](const char* m) {
        return int(std::strlen(m)) == modifierLen && std::memcmp(modifier, m, size_t(modifierLen)) == 0;
    };
    const bool integer = conv == 'd' || conv == 'i' || conv == 'o' || conv == 'u' || conv == 'x' || conv == 'X';
    switch (kind) {
    case ArgKind::Int:
        return integer && (modifierIs("") || modifierIs("h") || modifierIs("hh"));
    case ArgKind::Long:
        return integer && modifierIs("l");
    case ArgKind::LongLong:
        return integer && modifierIs("ll");
    case ArgKind::Double:
        return (conv == 'e' || conv == 'E' || conv == 'f' || conv == 'g' || conv == 'G') &&
               (modifierIs("") || modifierIs("l"));
    case ArgKind::Pointer:
        return conv == 'p' && modifierIs("");
    }
    return false;
}

template <typename T>
ArgKind KindOf()
{
    if constexpr (std::is_same_v<T, int>)
        return ArgKind::Int;
    else if constexpr (std::is_same_v<T, long>)
        return ArgKind::Long;
    else if constexpr (std::is_same_v<T, long long>)
        return ArgKind::LongLong;
    else if constexpr (std::is_same_v<T, double>)
        return ArgKind::Double;
    else
        return ArgKind::Pointer;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

template <typename T>
int FormatNumber8(const char* conv, int convLen, T value, char* output, int room)
{
    if (!conv || convLen < 0 || convLen >= kLongestConversion || !output || room < 0)
        return -1;
    char text[kNumberBuffer];
    std::memcpy(text, conv, size_t(convLen));
    text[convLen] = 0;
    if (!IsSafeConversion(text, convLen, KindOf<T>()))
        return -1;
    return std::snprintf(output, size_t(room) + 1, text, value);
}

// Answers the units stored; *full receives how many the number has (up to
// the 1023 a single conversion may give), so a caller can tell a cut.
template <typename T>
int FormatNumber16(const char16_t* conv, int convLen, T value, char16_t* output, int room, int* full)
{
    if (!conv || convLen < 0 || convLen >= kLongestConversion || !output || room < 0)
        return -1;
    char text[kNumberBuffer];
    const int textLen = ZotWCharToUtf8(conv, convLen, text, kNumberBuffer, nullptr, nullptr);
    // A valid conversion is pure ASCII, so its UTF-8 form has one byte per unit.
    if (textLen != convLen || !IsSafeConversion(text, textLen, KindOf<T>()))
        return -1;
    char number[kNumberBuffer];
    int n = std::snprintf(number, sizeof number, text, value);
    if (n < 0)
        return -1;
    if (n > kNumberBuffer - 1)
        n = kNumberBuffer - 1;
    if (full)
        *full = n;
    const int capacity = (room < kNumberBuffer - 1 ? room : kNumberBuffer - 1) + 1;
    return ZotUtf8ToWChar(number, n, output, capacity, nullptr, nullptr);
}

#pragma GCC diagnostic pop

template <typename Ch>
size_t BoundedLength(const Ch* text, bool bounded, long long max)
{
    size_t n = 0;
    while ((!bounded || (long long)n < max) && text[n])
        ++n;
    return n;
}

// One call's walk over the pattern. The argument list is a private copy that
// is read exactly as the pattern dictates, whether measuring or formatting,
// so both passes of a caller see the same arguments for the same conversions.
template <typename Ch>
class PatternWalker
{
    static constexpr bool kWide = std::is_same_v<Ch, char16_t>;

public:
    PatternWalker(Ch* output, int size, const Ch* pattern, const Ch** errorPos)
        : m_out(output), m_size(size), m_pattern(pattern), m_errorPos(errorPos)
    {
    }

    int Run(va_list args)
    {
        va_copy(m_args, args);
        const int result = Walk();
        va_end(m_args);
        return result;
    }

private:
    enum class Step { Go, Full, Rejected };

    int Walk()
    {
        const Ch* p = m_pattern;
        for (;;) {
            const Ch c = *p;
            if (c == 0)
                return EndNormal();
            Step step;
            if (c != '%') {
                step = PutOne(c, p);
                ++p;
            }
            else if (p[1] == '%') {
                step = PutOne(Ch('%'), p);
                p += 2;
            }
            else if (p[1] == 0)
                return EndNormal(); // a lone trailing '%' produces nothing
            else
                step = Conversion(p); // moves p past the conversion
            if (step == Step::Full)
                return EndFull(m_stop);
            if (step == Step::Rejected)
                return EndRejected(m_stop);
        }
    }

    struct ConvSpecifier
    {
        bool left = false;
        bool zero = false;
        bool plus = false;
        bool space = false;
        bool alt = false;
        long long width = 0;
        bool precisionGiven = false;
        long long precision = 0;
        bool starUsed = false;
        bool longLong = false;
        bool wideArg = false;
        bool narrowArg = false;
    };

    va_list m_args;
    Ch* m_out;
    int m_size;
    const Ch* m_pattern;
    const Ch** m_errorPos;
    long long m_count = 0; // characters produced or counted
    int m_pos = 0;         // characters stored
    const Ch* m_stop = nullptr;

    Step Stop(Step step, const Ch* at)
    {
        m_stop = at;
        return step;
    }

    int Room() const { return m_size - 1 - m_pos; }

    void Terminate()
    {
        if (m_out)
            m_out[m_pos] = 0;
    }
    int EndNormal()
    {
        Terminate();
        return int(m_count);
    }
    int EndFull(const Ch* at)
    {
        if (m_errorPos)
            *m_errorPos = at;
        Terminate();
        return int(m_count);
    }
    int EndRejected(const Ch* at)
    {
        if (m_errorPos)
            *m_errorPos = at;
        Terminate();
        return -1;
    }

    // A literal or a single character: counted even when it no longer fits.
    Step PutOne(Ch c, const Ch* at)
    {
        ++m_count;
        if (!m_out)
            return m_count <= INT_MAX ? Step::Go : Stop(Step::Rejected, at);
        if (m_count > m_size - 1)
            return Stop(Step::Full, at);
        m_out[m_pos++] = c;
        return Step::Go;
    }

    // Measuring: the count must stay a valid int.
    bool AddCount(long long n)
    {
        m_count += n;
        return m_count <= INT_MAX;
    }

    // Reads a decimal number of a width or precision; false when it does not
    // fit an int (such a field could never be produced anyway).
    static bool ReadNumber(const Ch*& p, long long& value)
    {
        const Ch* q = p;
        while (*q == '0')
            ++q;
        const Ch* significant = q;
        while (IsDigit(*q))
            ++q;
        const long long digits = q - significant;
        if (digits > 10)
            return false;
        if (digits == 10) {
            static const char kMax[] = "2147483647";
            for (int i = 0; i < 10; ++i) {
                if (significant[i] != Ch(kMax[i])) {
                    if (significant[i] > Ch(kMax[i]))
                        return false;
                    break;
                }
            }
        }
        if constexpr (kWide)
            value = zot_wtoi(p);
        else
            value = std::atoi(p);
        p = q;
        return true;
    }

    Step Conversion(const Ch*& at)
    {
        ConvSpecifier parsed;
        const Ch* const start = at;
        const Ch* p = start + 1;
        bool starWidth = false;

        for (;; ++p) {
            const Ch c = *p;
            if (c == 0)
                return Stop(Step::Rejected, p);
            if (c == '-')
                parsed.left = true;
            else if (c == '0')
                parsed.zero = true;
            else if (c == '+')
                parsed.plus = true;
            else if (c == ' ')
                parsed.space = true;
            else if (c == '#')
                parsed.alt = true;
            else if (c == '*') {
                long long w = va_arg(m_args, int);
                if (w < 0) {
                    parsed.left = true;
                    w = -w;
                    if (w > INT_MAX)
                        return Stop(Step::Rejected, p);
                }
                parsed.width = w;
                parsed.starUsed = true;
                starWidth = true;
            }
            else
                break;
        }
        if (!starWidth && IsDigit(*p) && !ReadNumber(p, parsed.width))
            return Stop(Step::Rejected, p);
        if (*p == '.') {
            ++p;
            parsed.precisionGiven = true;
            if (*p == '*') {
                parsed.starUsed = true;
                parsed.precision = va_arg(m_args, int);
                if (parsed.precision < 0)
                    return Stop(Step::Rejected, p);
                ++p;
            }
            else if (IsDigit(*p) && !ReadNumber(p, parsed.precision))
                return Stop(Step::Rejected, p);
        }
        const Ch* prefixes = p;
        for (;;) {
            const Ch c = *p;
            if (c == 0)
                return Stop(Step::Rejected, p);
            if (c == 'I' && p[1] == '6' && p[2] == '4') {
                parsed.longLong = true;
                p += 3;
            }
            else if (c == 'I' && p[1] == '3' && p[2] == '2')
                p += 3;
            else if (c == 'l' && p[1] == 'l') {
                parsed.longLong = true;
                p += 2;
            }
            else if (c == 'l' || c == 'w') {
                parsed.wideArg = true;
                parsed.narrowArg = false;
                ++p;
            }
            else if (c == 'h') {
                parsed.narrowArg = true;
                parsed.wideArg = false;
                ++p;
            }
            else if (c == 'F' || c == 'L' || c == 'N')
                ++p;
            else
                break;
        }

        at = p + 1;
        switch (*p) {
        case 'c':
        case 'C':
        case 's':
        case 'S':
            return Text(parsed, p);
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'p':
            if (parsed.starUsed)
                return Stop(Step::Rejected, p);
            return Number(parsed, start, prefixes, p);
        default:
            return Stop(Step::Rejected, p);
        }
    }

    // c, C, s and S: produced here, with the field rules and the width change.
    Step Text(const ConvSpecifier& parsed, const Ch* convAt)
    {
        const Ch conv = *convAt;
        bool argWide = (conv == 'c' || conv == 's') ? kWide : !kWide;
        if (parsed.wideArg)
            argWide = true;
        else if (parsed.narrowArg)
            argWide = false;

        const bool isChar = conv == 'c' || conv == 'C';
        Ch single = 0;
        const char* text8 = nullptr;
        const char16_t* text16 = nullptr;
        long long len;
        if (isChar) {
            const int v = va_arg(m_args, int);
            // The argument keeps the bits of its own width, then changes width
            // like text does: low 8 bits into 8-bit output, widened into UTF-16.
            const unsigned unit = argWide ? (unsigned(v) & 0xFFFF) : (unsigned(v) & 0xFF);
            single = Ch(kWide ? unit : (unit & 0xFF));
            len = 1;
        }
        else {
            const bool bounded = parsed.precisionGiven;
            if (argWide) {
                text16 = va_arg(m_args, const char16_t*);
                if (!text16)
                    text16 = u"(null)";
                len = (long long)BoundedLength(text16, bounded, parsed.precision);
            }
            else {
                text8 = va_arg(m_args, const char*);
                if (!text8)
                    text8 = "(null)";
                len = (long long)BoundedLength(text8, bounded, parsed.precision);
            }
        }

        // The precision limits the whole field, padding included.
        long long field = parsed.width > len ? parsed.width : len;
        if (parsed.precisionGiven && parsed.precision < field) {
            field = parsed.precision;
            if (len > parsed.precision)
                len = parsed.precision;
        }
        const long long pad = field - len;

        if (!m_out)
            return AddCount(pad + len) ? Step::Go : Stop(Step::Rejected, convAt);

        if (!parsed.left && !Pad(pad, parsed.zero ? Ch('0') : Ch(' ')))
            return Stop(Step::Full, convAt);
        if (isChar) {
            if (len > 0 && PutOne(single, convAt) != Step::Go)
                return Step::Full;
        }
        else {
            const int n = int(len < Room() ? len : Room());
            if (n > 0) {
                Ch* dest = m_out + m_pos;
                if (text16) {
                    if constexpr (kWide)
                        std::memcpy(dest, text16, size_t(n) * sizeof(Ch));
                    else
                        ZotWCharToChar(text16, n, dest, n);
                }
                else {
                    if constexpr (kWide)
                        ZotCharToWChar(text8, n, dest, n);
                    else
                        std::memcpy(dest, text8, size_t(n));
                }
                m_pos += n;
                m_count += n;
            }
            if (n < len)
                return Stop(Step::Full, convAt);
        }
        if (parsed.left && !Pad(pad, Ch(' ')))
            return Stop(Step::Full, convAt);
        return Step::Go;
    }

    bool Pad(long long pad, Ch c)
    {
        const int n = int(pad < Room() ? pad : Room());
        for (int i = 0; i < n; ++i)
            m_out[m_pos + i] = c;
        m_pos += n;
        m_count += n;
        return n == pad;
    }

    // One number at the output position: the count stored (or, for 8-bit,
    // snprintf's full length) and in full the length the number has.
    template <typename T>
    int Put(const Ch* text, int len, T value, int room, int& full)
    {
        if constexpr (kWide)
            return FormatNumber16(text, len, value, m_out + m_pos, room, &full);
        else {
            full = format_arg(text, len, value, m_out + m_pos, room);
            return full;
        }
    }

    // The integers most patterns print are converted here rather than by a
    // call to snprintf each; the text is the same. Short fields only, and no
    // '#' or 'h', which keep the general path.
    static bool IsPlainInteger(const ConvSpecifier& parsed, Ch conv, ArgKind kind)
    {
        if (kind == ArgKind::Double || kind == ArgKind::Pointer || parsed.alt || parsed.narrowArg)
            return false;
        if (parsed.width > kShortField || parsed.precision > kShortField)
            return false;
        return conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X' || conv == 'o';
    }
    static constexpr int kShortField = 64;

    Step PutInteger(const ConvSpecifier& parsed, const Ch* start, Ch conv, long long value, size_t bytes)
    {
        const bool isSigned = conv == 'd' || conv == 'i';
        unsigned long long magnitude;
        char sign = 0;
        if (isSigned) {
            if (value < 0) {
                sign = '-';
                magnitude = 0ULL - (unsigned long long)value;
            }
            else {
                magnitude = (unsigned long long)value;
                if (parsed.plus)
                    sign = '+';
                else if (parsed.space)
                    sign = ' ';
            }
        }
        else {
            // Read as the unsigned type of the argument's own width.
            magnitude = (unsigned long long)value;
            if (bytes < sizeof(long long))
                magnitude &= (1ULL << (bytes * 8)) - 1;
        }

        char digits[24];
        char* first = digits + sizeof digits;
        const char* alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        const unsigned base = (conv == 'x' || conv == 'X') ? 16 : conv == 'o' ? 8 : 10;
        for (unsigned long long v = magnitude; v != 0; v /= base)
            *--first = alphabet[v % base];
        const int count = int(digits + sizeof digits - first);
        // The precision is the least number of digits; an explicit zero
        // precision prints no digit for zero.
        const long long minDigits = parsed.precisionGiven ? parsed.precision : 1;
        const int zeros = minDigits > count ? int(minDigits - count) : 0;
        const bool zeroPad = parsed.zero && !parsed.left && !parsed.precisionGiven;
        return PutField(parsed, start, zeroPad, sign, zeros, first, count);
    }

    // The longest digits of a short conversion: 309 before the point of %f,
    // the point and kShortField after it.
    static constexpr int kLongestDigits = 320 + kShortField;

    // Lays out a number in its field, at most kShortField wide: the sign,
    // `zeros` leading zeros and the digits, right-aligned with spaces,
    // zero-padded after the sign, or left-aligned.
    Step PutField(const ConvSpecifier& parsed, const Ch* start, bool zeroPad, char sign, int zeros,
                  const char* digits, int count)
    {
        const int body = (sign ? 1 : 0) + zeros + count;
        int pad = parsed.width > body ? int(parsed.width - body) : 0;
        char text[1 + kShortField + kLongestDigits];
        int len = 0;
        if (!parsed.left && !zeroPad)
            for (; pad > 0; --pad)
                text[len++] = ' ';
        if (sign)
            text[len++] = sign;
        if (zeroPad)
            for (; pad > 0; --pad)
                text[len++] = '0';
        for (int i = 0; i < zeros; ++i)
            text[len++] = '0';
        std::memcpy(text + len, digits, size_t(count));
        len += count;
        for (; pad > 0; --pad)
            text[len++] = ' ';
        return PutConverted(start, text, len);
    }

    // Writes text[0, len) at the output position, cut at the room left; a
    // cut is recorded at the conversion, and the walk goes on.
    Step PutConverted(const Ch* start, const char* text, int len)
    {
        const int room = Room();
        const int n = len < room ? len : room;
        for (int i = 0; i < n; ++i)
            m_out[m_pos + i] = Ch(text[i]);
        if (len > n && m_errorPos && !*m_errorPos)
            *m_errorPos = start;
        m_pos += n;
        m_count += n;
        return Step::Go;
    }

    // The doubles most patterns print (%f, %e, %g with short fields and no
    // '#') are converted here; std::to_chars rounds exactly, as snprintf
    // does, so the text is the same. Infinities and NaNs keep snprintf.
    static bool IsPlainDouble(const ConvSpecifier& parsed)
    {
        return !parsed.alt && parsed.width <= kShortField && parsed.precision <= kShortField;
    }

    Step PutDouble(const ConvSpecifier& parsed, const Ch* start, Ch conv, double value)
    {
        char digits[kLongestDigits];
        const int precision = parsed.precisionGiven ? int(parsed.precision) : 6;
        const double magnitude = std::fabs(value);
        std::to_chars_result r;
        char* const end = digits + sizeof digits;
        if (conv == 'f')
            r = std::to_chars(digits, end, magnitude, std::chars_format::fixed, precision);
        else if (conv == 'e' || conv == 'E')
            r = std::to_chars(digits, end, magnitude, std::chars_format::scientific, precision);
        else
            r = std::to_chars(digits, end, magnitude, std::chars_format::general, precision == 0 ? 1 : precision);
        if (r.ec != std::errc())
            return Stop(Step::Rejected, start); // not reached: the buffer holds every case
        const int count = int(r.ptr - digits);
        if (conv == 'E' || conv == 'G')
            for (int i = 0; i < count; ++i)
                if (digits[i] == 'e')
                    digits[i] = 'E';

        char sign = 0;
        if (std::signbit(value))
            sign = '-';
        else if (parsed.plus)
            sign = '+';
        else if (parsed.space)
            sign = ' ';
        return PutField(parsed, start, parsed.zero && !parsed.left, sign, 0, digits, count);
    }

    // d i o u x X e E f g G p: measured by an upper bound, formatted by
    // snprintf one conversion at a time.
    Step Number(const ConvSpecifier& parsed, const Ch* start, const Ch* prefixes, const Ch* convAt)
    {
        const Ch conv = *convAt;
        ArgKind kind;
        if (conv == 'p')
            kind = ArgKind::Pointer;
        else if (conv == 'e' || conv == 'E' || conv == 'f' || conv == 'g' || conv == 'G')
            kind = ArgKind::Double;
        else if (parsed.longLong)
            kind = ArgKind::LongLong;
        else if (parsed.wideArg)
            kind = ArgKind::Long;
        else
            kind = ArgKind::Int;

        // Refused in both passes alike, so a measurement never promises what
        // the output pass then rejects.
        if (convAt + 1 - start >= kLongestConversion)
            return Stop(Step::Rejected, start);

        if (!m_out) {
            long long base;
            switch (kind) {
            case ArgKind::Int:
                (void)va_arg(m_args, int);
                base = 65;
                break;
            case ArgKind::Long:
                (void)va_arg(m_args, long);
                base = 129;
                break;
            case ArgKind::LongLong:
                (void)va_arg(m_args, long long);
                base = 129;
                break;
            case ArgKind::Double:
                (void)va_arg(m_args, double);
                base = parsed.precision + 318;
                break;
            default:
                (void)va_arg(m_args, const void*);
                base = 32;
                break;
            }
            // A large precision adds a sign or a "0x" in front of its digits.
            long long estimate = parsed.width + parsed.precision;
            if (estimate < parsed.precision + 3)
                estimate = parsed.precision + 3;
            if (estimate < base)
                estimate = base;
            return AddCount(estimate) ? Step::Go : Stop(Step::Rejected, convAt);
        }

        if (IsPlainInteger(parsed, conv, kind)) {
            switch (kind) {
            case ArgKind::Int:
                return PutInteger(parsed, start, conv, (long long)va_arg(m_args, int), sizeof(int));
            case ArgKind::Long:
                return PutInteger(parsed, start, conv, (long long)va_arg(m_args, long), sizeof(long));
            default:
                return PutInteger(parsed, start, conv, va_arg(m_args, long long), sizeof(long long));
            }
        }

        double doubleValue = 0;
        if (kind == ArgKind::Double) {
            doubleValue = va_arg(m_args, double);
            if (IsPlainDouble(parsed) && std::isfinite(doubleValue))
                return PutDouble(parsed, start, conv, doubleValue);
        }
        return PutNumberText(parsed, start, prefixes, conv, kind, doubleValue);
    }

    // The general path: snprintf of the conversion. A double argument has
    // been read already and comes as `doubleValue`; the others are read here.
    Step PutNumberText(const ConvSpecifier& parsed, const Ch* start, const Ch* prefixes, Ch conv, ArgKind kind,
                       double doubleValue)
    {
        // The conversion as snprintf gets it: flags, width and precision as
        // written, then the length modifier of the argument actually read.
        // The non-standard prefixes (I64, I32, w, F, L, N) never reach it.
        Ch text[kNumberBuffer];
        int len = 0;
        for (const Ch* q = start; q < prefixes; ++q)
            text[len++] = *q;
        if (kind == ArgKind::LongLong) {
            text[len++] = 'l';
            text[len++] = 'l';
        }
        else if (kind == ArgKind::Long)
            text[len++] = 'l';
        else if (kind == ArgKind::Int && parsed.narrowArg)
            text[len++] = 'h';
        text[len++] = conv;
        text[len] = 0;

        const int room = Room();
        int full = 0;
        int n;
        switch (kind) {
        case ArgKind::Int:
            n = Put(text, len, va_arg(m_args, int), room, full);
            break;
        case ArgKind::Long:
            n = Put(text, len, va_arg(m_args, long), room, full);
            break;
        case ArgKind::LongLong:
            n = Put(text, len, va_arg(m_args, long long), room, full);
            break;
        case ArgKind::Double:
            n = Put(text, len, doubleValue, room, full);
            break;
        default:
            n = Put(text, len, va_arg(m_args, const void*), room, full);
            break;
        }
        if (n < 0)
            return Stop(Step::Rejected, start);
        if (n > room)
            n = room;
        if (full > n) {
            // The walk goes on (the next character that does not fit ends it),
            // but the caller can see that output went missing here.
            if (m_errorPos && !*m_errorPos)
                *m_errorPos = start;
        }
        m_pos += n;
        m_count += n;
        return Step::Go;
    }
};

template <typename Ch>
int FormatOrMeasure(Ch* output, int size, const Ch* pattern, const Ch** errorPos, va_list args)
{
    if (errorPos)
        *errorPos = nullptr;
    if (output && size < 1) {
        // No room even for the terminator: nothing may be written.
        if (errorPos)
            *errorPos = pattern;
        return -1;
    }
    if (!pattern) {
        if (output)
            output[0] = 0;
        return -1;
    }
    PatternWalker<Ch> walker(output, size, pattern, errorPos);
    return walker.Run(args);
}

} // namespace

int _ZotFormatStringV(void* output, int size, bool wide, const void* pattern, const void** errorPos,
                      va_list args)
{
    if (wide) {
        const char16_t* stop = nullptr;
        const int r = FormatOrMeasure(static_cast<char16_t*>(output), size, static_cast<const char16_t*>(pattern),
                           errorPos ? &stop : nullptr, args);
        if (errorPos)
            *errorPos = stop;
        return r;
    }
    const char* stop = nullptr;
    const int r = FormatOrMeasure(static_cast<char*>(output), size, static_cast<const char*>(pattern),
                       errorPos ? &stop : nullptr, args);
    if (errorPos)
        *errorPos = stop;
    return r;
}

int ZotFormatStringWV(char16_t* output, int size, const char16_t* pattern, va_list args,
                      const char16_t** errorPos)
{
    if (size < 0) {
        if (errorPos)
            *errorPos = pattern;
        return -1;
    }
    const void* stop = nullptr;
    const int r = _ZotFormatStringV(output, size, true, pattern, errorPos ? &stop : nullptr, args);
    if (errorPos)
        *errorPos = static_cast<const char16_t*>(stop);
    return r;
}

int ZotFormatStringAV(char* output, int size, const char* pattern, va_list args, const char** errorPos)
{
    if (size < 0) {
        if (errorPos)
            *errorPos = pattern;
        return -1;
    }
    const void* stop = nullptr;
    const int r = _ZotFormatStringV(output, size, false, pattern, errorPos ? &stop : nullptr, args);
    if (errorPos)
        *errorPos = static_cast<const char*>(stop);
    return r;
}

int ZotGetFormattedLengthWV(const char16_t* pattern, va_list args)
{
    return _ZotFormatStringV(nullptr, 0, true, pattern, nullptr, args);
}

int ZotGetFormattedLengthAV(const char* pattern, va_list args)
{
    return _ZotFormatStringV(nullptr, 0, false, pattern, nullptr, args);
}

int zot_swprintf(char16_t* output, int size, const char16_t* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const int r = ZotFormatStringWV(output, size, pattern, args, nullptr);
    va_end(args);
    return r;
}

int zot_sprintf(char* output, int size, const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    const int r = ZotFormatStringAV(output, size, pattern, args, nullptr);
    va_end(args);
    return r;
}

int format_arg(const char16_t* conv, int convLen, int value, char16_t* output, int room)
{
    return FormatNumber16(conv, convLen, value, output, room, nullptr);
}
int format_arg(const char16_t* conv, int convLen, long value, char16_t* output, int room)
{
    return FormatNumber16(conv, convLen, value, output, room, nullptr);
}
int format_arg(const char16_t* conv, int convLen, long long value, char16_t* output, int room)
{
    return FormatNumber16(conv, convLen, value, output, room, nullptr);
}
int format_arg(const char16_t* conv, int convLen, double value, char16_t* output, int room)
{
    return FormatNumber16(conv, convLen, value, output, room, nullptr);
}
int format_arg(const char16_t* conv, int convLen, const void* value, char16_t* output, int room)
{
    return FormatNumber16(conv, convLen, value, output, room, nullptr);
}
int format_arg(const char* conv, int convLen, int value, char* output, int room)
{
    return FormatNumber8(conv, convLen, value, output, room);
}
int format_arg(const char* conv, int convLen, long value, char* output, int room)
{
    return FormatNumber8(conv, convLen, value, output, room);
}
int format_arg(const char* conv, int convLen, long long value, char* output, int room)
{
    return FormatNumber8(conv, convLen, value, output, room);
}
int format_arg(const char* conv, int convLen, double value, char* output, int room)
{
    return FormatNumber8(conv, convLen, value, output, room);
}
int format_arg(const char* conv, int convLen, const void* value, char* output, int room)
{
    return FormatNumber8(conv, convLen, value, output, room);
}
