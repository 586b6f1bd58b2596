#include "zot-utf.h"

#include "zot-trace.h"

#include <bit>
#include <climits>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// What the next sequence of the source turned out to be. `length` is the
// number of source units (or bytes) it covers; for Invalid and Incomplete it
// is what one U+FFFD replaces.
enum class Step { End, Char, Invalid, Incomplete };

struct Decoded {
    Step step;
    int length;
    char32_t cp;
};

// The source ends at its count or at its first zero unit, whichever comes
// first; a NUL-terminated source has the count INT_MAX. A sequence cut short
// by either end is incomplete, so nothing past a NUL or the count is read.
int EffectiveLength(int sourceLen)
{
    return sourceLen < 0 ? INT_MAX : sourceLen;
}

template <typename UnitAt>
Decoded NextUtf16(UnitAt unitAt, int len, int i)
{
    if (i >= len)
        return {Step::End, 0, 0};
    const char32_t c = unitAt(i);
    if (c == 0)
        return {Step::End, 0, 0};
    if (IsHighSurrogate(c)) {
        if (len - i < 2)
            return {Step::Incomplete, 1, 0};
        const char32_t d = unitAt(i + 1);
        if (d == 0)
            return {Step::Incomplete, 1, 0};
        if (!IsLowSurrogate(d))
            return {Step::Invalid, 1, 0}; // the next unit starts afresh
        return {Step::Char, 2, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00)};
    }
    if (IsLowSurrogate(c))
        return {Step::Invalid, 1, 0};
    return {Step::Char, 1, c};
}

// One UTF-8 sequence at byte j. The continuation bytes that are present are
// checked before the end of the source is considered: a sequence broken by a
// wrong byte is invalid even near the end, and only a correct prefix that runs
// into the end is incomplete. An invalid sequence covers the lead byte and the
// continuation bytes that were right; the wrong byte starts the next one.
Decoded NextUtf8(const unsigned char* s, int len, int j)
{
    if (j >= len || s[j] == 0)
        return {Step::End, 0, 0};
    const unsigned char b = s[j];
    if (b < 0x80)
        return {Step::Char, 1, b};
    if (b < 0xC2 || b > 0xF4)
        return {Step::Invalid, 1, 0};

    int trail;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0xE0) {
        trail = 1;
        cp = b & 0x1F;
    } else if (b < 0xF0) {
        trail = 2;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0; // overlong below U+0800
        else if (b == 0xED)
            hi = 0x9F; // encoded surrogates
    } else {
        trail = 3;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90; // overlong below U+10000
        else if (b == 0xF4)
            hi = 0x8F; // above U+10FFFF
    }
    for (int k = 1; k <= trail; ++k) {
        if (k >= len - j || s[j + k] == 0)
            return {Step::Incomplete, k, 0};
        const unsigned char c = s[j + k];
        if (c < lo || c > hi)
            return {Step::Invalid, k, 0};
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
    }
    return {Step::Char, trail + 1, cp};
}

// The caller's output buffer in one of the three modes: write (buffer and a
// positive capacity), measure what fits (no buffer, positive capacity) and
// measure everything (capacity <= 0, no room checks). Room is always kept for
// the terminator. When measuring everything the count is still bounded by
// INT_MAX, so an enormous source stops as "output too small" instead of
// overflowing the count.
template <typename Unit>
class Output {
public:
    Output(Unit* output, int capacity)
        : m_output(output), m_capacity(capacity), m_writing(output && capacity > 0),
          m_limit(capacity > 0 ? capacity : INT_MAX)
    {
    }

    /** True when n more units and the terminator fit. */
    bool Fits(int n) const { return n < m_limit - m_count; }

    void Put(Unit u)
    {
        if (m_writing)
            m_output[m_count] = u;
        ++m_count;
    }

    /** Writes the terminator (when writing) and returns the count. */
    int Finish()
    {
        if (m_writing) {
            const int nOutputLen = m_count;
            const int nOutputBufferLen = m_capacity;
            ZOTASSERT(nOutputLen<nOutputBufferLen);
            m_output[nOutputLen < nOutputBufferLen ? nOutputLen : nOutputBufferLen - 1] = 0;
        }
        return m_count;
    }

private:
    Unit* m_output;
    int m_capacity;
    bool m_writing;
    int m_limit;
    int m_count = 0;
};

// Result and error position. Giving the position asks for strict conversion.
class Report {
public:
    Report(EnZotUtfConversionResult* result, int* errorPos) : m_result(result), m_errorPos(errorPos)
    {
        if (m_result)
            *m_result = UtfOk;
        if (m_errorPos)
            *m_errorPos = -1;
    }

    bool Strict() const { return m_errorPos != nullptr; }

    void Stop(EnZotUtfConversionResult result, int position)
    {
        if (m_result)
            *m_result = result;
        if (m_errorPos)
            *m_errorPos = position;
    }

private:
    EnZotUtfConversionResult* m_result;
    int* m_errorPos;
};

EnZotUtfConversionResult FailureOf(Step step)
{
    return step == Step::Incomplete ? UtfIncompleteSequence : UtfInvalidSequence;
}

char16_t ToLittleEndian(char16_t u)
{
    if constexpr (std::endian::native == std::endian::big)
        return static_cast<char16_t>((u >> 8) | (u << 8));
    return u;
}

// UTF-16 to UTF-16 with the surrogate checks; `put` stores one unit in the
// output's byte order.
template <typename UnitAt, typename Put>
int CheckUtf16(UnitAt unitAt, int sourceLen, Output<char16_t>& out, Report& report, Put put)
{
    const int len = EffectiveLength(sourceLen);
    for (int i = 0;;) {
        const Decoded d = NextUtf16(unitAt, len, i);
        if (d.step == Step::End)
            break;
        if (d.step != Step::Char) {
            if (report.Strict()) {
                report.Stop(FailureOf(d.step), i);
                break;
            }
            if (!out.Fits(1)) {
                report.Stop(UtfOutputTooSmall, i);
                break;
            }
            put(static_cast<char16_t>(kReplacement));
        } else if (d.length == 2) {
            if (!out.Fits(2)) {
                report.Stop(UtfOutputTooSmall, i);
                break;
            }
            put(static_cast<char16_t>(unitAt(i)));
            put(static_cast<char16_t>(unitAt(i + 1)));
        } else {
            if (!out.Fits(1)) {
                report.Stop(UtfOutputTooSmall, i);
                break;
            }
            put(static_cast<char16_t>(d.cp));
        }
        i += d.length;
    }
    return out.Finish();
}

// One code point as one or two UTF-16 units; false when they do not fit.
bool PutUtf16(Output<char16_t>& out, char32_t cp)
{
    if (cp >= 0x10000) {
        if (!out.Fits(2))
            return false;
        out.Put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        out.Put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        return true;
    }
    if (!out.Fits(1))
        return false;
    out.Put(static_cast<char16_t>(cp));
    return true;
}

} // namespace

int ZotWCharToUtf8(const char16_t* source, int sourceLen, char* output, int outputCap,
                   EnZotUtfConversionResult* result, int* errorPos)
{
    Report report(result, errorPos);
    Output<char> out(output, outputCap);
    if (!source)
        return out.Finish();
    const int len = EffectiveLength(sourceLen);
    const auto unitAt = [source](int i) { return static_cast<char32_t>(source[i]); };
    for (int i = 0;;) {
        const Decoded d = NextUtf16(unitAt, len, i);
        if (d.step == Step::End)
            break;
        char32_t cp = d.cp;
        if (d.step != Step::Char) {
            if (report.Strict()) {
                report.Stop(FailureOf(d.step), i);
                break;
            }
            cp = kReplacement;
        }
        const int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (!out.Fits(n)) {
            report.Stop(UtfOutputTooSmall, i);
            break;
        }
        switch (n) {
        case 1:
            out.Put(static_cast<char>(cp));
            break;
        case 2:
            out.Put(static_cast<char>(0xC0 | (cp >> 6)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
            break;
        case 3:
            out.Put(static_cast<char>(0xE0 | (cp >> 12)));
            out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
            break;
        default:
            out.Put(static_cast<char>(0xF0 | (cp >> 18)));
            out.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
            break;
        }
        i += d.length;
    }
    return out.Finish();
}

int ZotUtf8ToWChar(const char* source, int sourceLen, char16_t* output, int outputCap,
                   EnZotUtfConversionResult* result, int* errorPos)
{
    Report report(result, errorPos);
    Output<char16_t> out(output, outputCap);
    if (!source)
        return out.Finish();
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    const int len = EffectiveLength(sourceLen);
    for (int j = 0;;) {
        const Decoded d = NextUtf8(bytes, len, j);
        if (d.step == Step::End)
            break;
        char32_t cp = d.cp;
        if (d.step != Step::Char) {
            if (report.Strict()) {
                report.Stop(FailureOf(d.step), j);
                break;
            }
            // One U+FFFD for the whole bad sequence. An incomplete one is a
            // correct prefix that reaches the end of the source, so decoding
            // resumes at the end.
            cp = kReplacement;
        }
        if (!PutUtf16(out, cp)) {
            report.Stop(UtfOutputTooSmall, j);
            break;
        }
        j += d.length;
    }
    return out.Finish();
}

int ZotUtf32ToWChar(const char32_t* source, int sourceLen, char16_t* output, int outputCap,
                    EnZotUtfConversionResult* result, int* errorPos)
{
    Report report(result, errorPos);
    Output<char16_t> out(output, outputCap);
    if (!source)
        return out.Finish();
    const int len = EffectiveLength(sourceLen);
    for (int i = 0; i < len && source[i] != 0; ++i) {
        char32_t cp = source[i];
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (report.Strict()) {
                report.Stop(UtfInvalidSequence, i);
                break;
            }
            cp = kReplacement;
        }
        if (!PutUtf16(out, cp)) {
            report.Stop(UtfOutputTooSmall, i);
            break;
        }
    }
    return out.Finish();
}

int ZotUtf16BEToWChar(const unsigned char* source, int sourceLen, char16_t* output, int outputCap,
                      EnZotUtfConversionResult* result, int* errorPos)
{
    Report report(result, errorPos);
    Output<char16_t> out(output, outputCap);
    if (!source)
        return out.Finish();
    const auto unitAt = [source](int i) {
        const unsigned char* p = source + 2 * static_cast<size_t>(i);
        return static_cast<char32_t>((p[0] << 8) | p[1]);
    };
    return CheckUtf16(unitAt, sourceLen, out, report, [&out](char16_t u) { out.Put(u); });
}

int ZotWCharToUtf16LE(const char16_t* source, int sourceLen, char16_t* output, int outputCap,
                      EnZotUtfConversionResult* result, int* errorPos)
{
    Report report(result, errorPos);
    Output<char16_t> out(output, outputCap);
    if (!source)
        return out.Finish();
    const auto unitAt = [source](int i) { return static_cast<char32_t>(source[i]); };
    return CheckUtf16(unitAt, sourceLen, out, report, [&out](char16_t u) { out.Put(ToLittleEndian(u)); });
}
