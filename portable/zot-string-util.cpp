#include "zot-string-util.h"

#include <cstring>
#include <strings.h>

#include "zot-base.h"
#include "zot-trace.h"

namespace {

const char16_t kNoText[1] = {0};

const char16_t* NonNull(const char16_t* text)
{
    return text ? text : kNoText;
}

int Length(const char16_t* text)
{
    return ZOT::ChTraitsSingle<char16_t>::SafeStringLen(text);
}

// pattern must already be lower-cased when case is ignored.
bool MatchAt(const char16_t* text, int pos, const char16_t* pattern, int patternLen, bool caseSensitive)
{
    const char16_t* t = text + pos;
    if (caseSensitive) {
        for (int i = 0; i < patternLen; ++i)
            if (t[i] != pattern[i])
                return false;
    } else {
        for (int i = 0; i < patternLen; ++i)
            if (WCharToLower(t[i]) != pattern[i])
                return false;
    }
    return true;
}

CStringW SearchPattern(const char16_t* pattern, bool caseSensitive)
{
    CStringW copy(NonNull(pattern));
    if (!caseSensitive)
        copy.MakeLower();
    return copy;
}

int FindPattern(const CStringW& s, const CStringW& pattern, int start, bool caseSensitive, bool backwards)
{
    const int len = s.GetLength();
    const int patternLen = pattern.GetLength();
    const int last = len - patternLen;
    if (backwards && start > last)
        start = last;
    const int step = backwards ? -1 : 1;
    for (int p = start; p >= 0 && p <= last; p += step)
        if (MatchAt(s.GetString(), p, pattern.GetString(), patternLen, caseSensitive))
            return p;
    return -1;
}

// Appends "&#<value>;" without going through the formatter: this runs once
// per unusual unit of possibly long data.
template <typename Str>
void AppendCharRef(Str& out, unsigned value)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    out += '&';
    out += '#';
    while (n > 0)
        out += digits[--n];
    out += ';';
}

template <typename Str, typename Unit>
void AppendPrintable(Str& out, Unit c)
{
    const unsigned v = unsigned(c);
    if (v == 0x0D) {
        out += '\\';
        out += 'r';
    } else if (v == 0x09) {
        out += '\\';
        out += 't';
    } else if ((v >= 0x20 && v <= 0x7F) || v == 0x0A) {
        out += char(v);
    } else {
        AppendCharRef(out, v);
    }
}

constexpr int kPrintableLimit = 4096;

template <typename Str>
Str PrintableBytes(const CStringA& s)
{
    Str out;
    out.Preallocate(kPrintableLimit);
    const int len = s.GetLength();
    const int n = len < kPrintableLimit ? len : kPrintableLimit;
    const char* p = s.GetString();
    for (int i = 0; i < n; ++i)
        AppendPrintable(out, static_cast<unsigned char>(p[i]));
    if (len > kPrintableLimit) {
        out += '.';
        out += '.';
        out += '.';
    }
    return out;
}

// Position of needle in [from, len) of text, ASCII case ignored; -1 if none.
int FindNoCaseA(const char* text, int len, int from, const char* needle)
{
    const int n = int(std::strlen(needle));
    for (int p = from; p <= len - n; ++p)
        if (strncasecmp(text + p, needle, size_t(n)) == 0)
            return p;
    return -1;
}

bool EqualsNoCaseA(const char* text, int len, const char* word)
{
    return len == int(std::strlen(word)) && strncasecmp(text, word, size_t(len)) == 0;
}

} // namespace

// ---- tests and comparison ------------------------------------------------

bool ZotIsByteStringW(const CStringW& text)
{
    const int n = text.GetLength();
    for (int i = 0; i < n; ++i) {
        if (text[i] > 0xFF)
            return false;
    }
    return true;
}

bool StrRightEq(const CStringW& s, const char16_t* tail)
{
    const int n = Length(tail);
    const int len = s.GetLength();
    if (n > len)
        return false;
    return n == 0 || zot_wcsncmp(s.GetString() + len - n, tail, size_t(n)) == 0;
}

bool StrLeftEqNoCase(const CStringW& s, const char16_t* head)
{
    const int n = Length(head);
    return n == 0 || zot_wcsnicmp(s.GetString(), head, size_t(n)) == 0;
}

bool StrLeftEqNoCase(const CStringA& s, const char* head)
{
    const size_t n = head ? std::strlen(head) : 0;
    return n == 0 || strncasecmp(s.GetString(), head, n) == 0;
}

bool StrRightEqNoCase(const CStringW& s, const char16_t* tail)
{
    const int n = Length(tail);
    const int len = s.GetLength();
    if (n > len)
        return false;
    return n == 0 || zot_wcsnicmp(s.GetString() + len - n, tail, size_t(n)) == 0;
}

bool StrEqNoCase(const CStringA& a, const char* b)
{
    return a.CompareNoCase(b) == 0;
}

bool StrLeftEqNoCaseRem(const CStringW& text, const CStringW& prefix, CStringW& rest)
{
    const int n = prefix.GetLength();
    if (text.GetLength() < n)
        return false;
    if (n > 0 && zot_wcsnicmp(text.GetString(), prefix.GetString(), size_t(n)) != 0)
        return false;
    rest = text.Mid(n);
    return true;
}

int QvCompareFunc_WordCompareNoCase(const CStringW* pstr1, const CStringW* pstr2)
{
    ZOTASSERT(pstr1);
    ZOTASSERT(pstr2);
    const char16_t* a = pstr1 ? pstr1->GetString() : kNoText;
    const char16_t* b = pstr2 ? pstr2->GetString() : kNoText;
    return zot_wcsicmp(a, b);
}

bool IsCharForDomain(char16_t ch)
{
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
           ch == u'-' || ch == u'.';
}

// ---- search and replace ----------------------------------------------------

int QvFindSubString(const CStringW& s, const char16_t* pattern, int start, bool caseSensitive, bool backwards)
{
    return FindPattern(s, SearchPattern(pattern, caseSensitive), start, caseSensitive, backwards);
}

int QvFindNoCase(const CStringW& s, const char16_t* pattern, int start, bool backwards)
{
    return QvFindSubString(s, pattern, start, false, backwards);
}

int QvFindNoCase(const CStringW& s, char16_t ch, int start, bool backwards)
{
    const int len = s.GetLength();
    const char16_t want = WCharToLower(ch);
    if (backwards && start > len - 1)
        start = len - 1;
    const int step = backwards ? -1 : 1;
    const char16_t* text = s.GetString();
    for (int p = start; p >= 0 && p < len; p += step)
        if (WCharToLower(text[p]) == want)
            return p;
    return -1;
}

int QvFindOneOf(const CStringW& s, const char16_t* set, int start, bool backwards)
{
    if (!set || !*set)
        return -1;
    const int len = s.GetLength();
    if (start < 0 || start > len)
        return -1;
    // Backwards from the terminator's position means from the last unit: the
    // terminator itself can never be in the set.
    if (backwards && start == len)
        start = len - 1;
    const int step = backwards ? -1 : 1;
    const char16_t* text = s.GetString();
    for (int p = start; p >= 0 && p < len; p += step)
        if (text[p] != 0 && zot_wcschr(set, text[p]))
            return p;
    return -1;
}

int QvReplaceStr(CStringW& s, const char16_t* find, const char16_t* with, int start, bool caseSensitive,
                 bool backwards)
{
    const CStringW pattern = SearchPattern(find, caseSensitive);
    const int findLen = pattern.GetLength();
    // An empty search text would match everywhere without ever moving on.
    if (findLen == 0)
        return 0;
    const CStringW replacement(NonNull(with));

    if (!backwards) {
        // Forwards the search resumes after the inserted text, so the matches
        // are exactly the non-overlapping ones of the original text: build the
        // result in one pass instead of shifting the tail at every match.
        int p = FindPattern(s, pattern, start, caseSensitive, false);
        if (p < 0)
            return 0;
        const char16_t* text = s.GetString();
        const int len = s.GetLength();
        CStringW out;
        out.Preallocate(len);
        int copied = 0;
        int count = 0;
        while (p >= 0) {
            out.Append(text + copied, p - copied);
            out.Append(replacement);
            copied = p + findLen;
            ++count;
            p = FindPattern(s, pattern, copied, caseSensitive, false);
        }
        out.Append(text + copied, len - copied);
        s = out;
        return count;
    }

    // Backwards the search goes on just before the match and may run into
    // the inserted text, so the string is changed as we go. Each round moves
    // the position down, so the loop ends.
    int count = 0;
    int p = FindPattern(s, pattern, start, caseSensitive, true);
    while (p >= 0) {
        s.Delete(p, findLen);
        s.Insert(p, replacement.GetString());
        ++count;
        p = FindPattern(s, pattern, p - 1, caseSensitive, true);
    }
    return count;
}

// ---- splitting and joining ---------------------------------------------------

namespace {

template <typename Container>
int SplitInto(const CStringW& s, int start, Container& out, char16_t separator, bool trim)
{
    const int len = s.GetLength();
    const char16_t* text = s.GetString();
    int count = 0;
    for (int p = start < 0 ? 0 : start; p <= len;) {
        int e = p;
        while (e < len && text[e] != separator)
            ++e;
        CStringW part(text + p, e - p);
        if (trim)
            part.Trim();
        if constexpr (requires { out.AddTail(part); })
            out.AddTail(part);
        else
            out.Add(part);
        ++count;
        p = e + 1;
    }
    return count;
}

int HexDigit(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        c = char16_t(c - 32);
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

int QvSplitString(const CStringW& s, int start, ZOT::CZotArray<CStringW>& out, char16_t separator, bool trim)
{
    return SplitInto(s, start, out, separator, trim);
}

int QvSplitString(const CStringW& s, int start, ZOT::CZotList<CStringW>& out, char16_t separator, bool trim)
{
    return SplitInto(s, start, out, separator, trim);
}

CStringW QvCombineIntoString(const ZOT::CZotList<CStringW>& list, char16_t separator)
{
    CStringW result;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CStringW& element = list.GetNext(pos);
        if (!result.IsEmpty())
            result += separator;
        result += element;
    }
    return result;
}

bool QvHexToByteArray(const CStringW& text, ZOT::CZotArray<unsigned char>& bytes)
{
    const size_t pairs = size_t(text.GetLength()) / 2;
    if (!bytes.SetCount(pairs))
        ZOT::ThrowMemoryException();
    const char16_t* p = text.GetString();
    for (size_t i = 0; i < pairs; ++i) {
        const int high = HexDigit(p[2 * i]);
        const int low = HexDigit(p[2 * i + 1]);
        if (high < 0 || low < 0) {
            // Only what was decoded stays: the undecoded tail must not pass for data.
            bytes.SetCount(i);
            return false;
        }
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// ---- quoting ---------------------------------------------------------------

CStringW XwQuoteString(const CStringW& s, char16_t quote)
{
    CStringW out;
    out.Preallocate(s.GetLength() + 2);
    out += quote;
    out += s;
    out += quote;
    return out;
}

// ---- renderings for messages -----------------------------------------------

CStringW QvPrintable(const CStringW& s)
{
    CStringW out;
    out.Preallocate(kPrintableLimit);
    const int len = s.GetLength();
    const char16_t* p = s.GetString();
    for (int i = 0; i < len; ++i)
        AppendPrintable(out, p[i]);
    return out;
}

CStringA QvPrintableA(const CStringA& s)
{
    return PrintableBytes<CStringA>(s);
}

CStringW QvPrintableW(const CStringA& s)
{
    return PrintableBytes<CStringW>(s);
}

bool IsPrintable(const unsigned char* data, int n)
{
    if (!data || n <= 0)
        return false;
    int bad = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = data[i];
        // Headers end at the first blank line; what follows may be a binary body.
        if (c == 0x0D && i + 3 < n && data[i + 1] == 0x0A && data[i + 2] == 0x0D && data[i + 3] == 0x0A)
            break;
        if (c == 0x09 || c == 0x0A || c == 0x0D)
            continue;
        if (c >= 0xC2 && c <= 0xDF) {
            ++i; // lead of a two-byte UTF-8 sequence: its follower is not counted
            continue;
        }
        if (c < 0x20 || c >= 0x80)
            ++bad;
    }
    return (long long)bad * 20 < n;
}

bool ZotHtmlToText(const CStringA& html, CStringA& text, bool lineBreaksToSpaces)
{
    const char* w = html.GetString();
    const int len = html.GetLength();
    if (!memmem(w, size_t(len), "<html>", 6))
        return false;

    // pos is where the unread rest of the page begins.
    int pos = 0;
    for (;;) {
        const char* lt = static_cast<const char*>(std::memchr(w + pos, '<', size_t(len - pos)));
        if (!lt)
            break;
        const int a = int(lt - w);
        const char* gt = static_cast<const char*>(std::memchr(w + a + 1, '>', size_t(len - a - 1)));
        const int e = gt ? int(gt - w) : len;
        const int tagLen = (e < len ? e + 1 : len) - a;

        // The run of text before any tag is kept, also before a script or
        // style block: it is readable page text.
        if (a > pos) {
            CStringA run(w + pos, a - pos);
            if (lineBreaksToSpaces)
                run.Replace('\n', ' ');
            run.Trim();
            if (!run.IsEmpty()) {
                text += ' ';
                text += run;
            }
        }

        const char* closing = nullptr;
        if (EqualsNoCaseA(w + a, tagLen, "<script>"))
            closing = "</script>";
        else if (tagLen >= 6 && strncasecmp(w + a, "<style", 6) == 0)
            closing = "</style>";

        if (closing) {
            // The closing tag is matched ignoring case like the opening one,
            // so an upper-case block does not swallow the rest of the page.
            const int end = FindNoCaseA(w, len, a, closing);
            if (end < 0)
                break;
            pos = end + int(std::strlen(closing));
        } else {
            if (e >= len)
                break;
            pos = e + 1;
        }
    }
    return true;
}

// ---- scramble ----------------------------------------------------------------

// Bytes: the bit order is reversed (bit i <-> bit 7-i). Every bit moves;
// only the 16 palindromic bytes map to themselves, and 0 stays 0, so
// scrambled text holds no NUL that was not there before.
//   01 <-> 80, 0F <-> F0, 61 <-> 86, 12 <-> 48
//
// UTF-16 units: the low ten bits are reversed (bit i <-> bit 9-i for
// i = 0..9); bits 10..15 stay. Those six bits alone decide whether a unit is
// a high surrogate, a low surrogate or neither, so valid UTF-16 stays valid
// and survives the UTF-8 conversions. 0 stays 0.
//   0061 <-> 0218, 0001 <-> 0200, D83D <-> DAF0
//
// These values are shared between programs and kept in files: never change
// either permutation.

namespace {

constexpr unsigned char ReverseByte(unsigned char b)
{
    unsigned char r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = static_cast<unsigned char>(r | (1u << (7 - i)));
    return r;
}

constexpr char16_t GarbleUnit(char16_t u)
{
    unsigned low = 0;
    for (int i = 0; i < 10; ++i)
        if (u & (1u << i))
            low |= 1u << (9 - i);
    return static_cast<char16_t>((u & 0xFC00u) | low);
}

struct ByteTable
{
    unsigned char map[256];
    constexpr ByteTable() : map()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = ReverseByte(static_cast<unsigned char>(i));
    }
};

constexpr ByteTable kGarbleBytes;

static_assert(ReverseByte(0x01) == 0x80 && ReverseByte(0x61) == 0x86, "byte scramble is fixed");
static_assert(GarbleUnit(0x0061) == 0x0218 && GarbleUnit(0xD83D) == 0xDAF0, "unit scramble is fixed");

} // namespace

void QvSimpleGarble(unsigned char* data, int n)
{
    if (!data)
        return;
    for (int i = 0; i < n; ++i)
        data[i] = kGarbleBytes.map[data[i]];
}

void QvSimpleGarbleW(CStringW& s)
{
    const int len = s.GetLength();
    if (len == 0)
        return;
    char16_t* p = s.GetBuffer();
    for (int i = 0; i < len; ++i)
        p[i] = GarbleUnit(p[i]);
    s.ReleaseBufferSetLength(len);
}
