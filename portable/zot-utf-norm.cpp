#include "zot-utf-norm.h"

#include <climits>

namespace ZOT::norm {

namespace {

constexpr char16_t kHangulFirst = 0xAC00;
constexpr char16_t kHangulLast = 0xD7A3;
constexpr char16_t kLeadFirst = 0x1100;
constexpr char16_t kLeadLast = 0x1112;
constexpr char16_t kVowelFirst = 0x1161;
constexpr char16_t kVowelLast = 0x1175;
constexpr char16_t kTrailBase = 0x11A7; // "no trailing consonant"
constexpr char16_t kTrailLast = 0x11C2;
constexpr int kVowelCount = 21;
constexpr int kTrailCount = 28;
constexpr int kSyllablesPerLead = kVowelCount * kTrailCount; // 588

constexpr char16_t kFirstDecomposable = 0xC0;
constexpr char16_t kFirstCombining = 0x300;

bool InBitmap(const uint8_t* bitmap, char16_t c)
{
    const uint8_t page = bitmap[c >> 8];
    if (page == 0)
        return false;
    if (page == 255)
        return true;
    const uint8_t bits = bitmap[256 + (page - 1) * 32 + ((c & 0xFF) >> 3)];
    return (bits >> (c & 7)) & 1;
}

bool IsHangulSyllable(char16_t c) { return c >= kHangulFirst && c <= kHangulLast; }

} // namespace

uint16_t getmappedvalue16(const ZotUniCharMap16* table, uint32_t count, uint16_t key)
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].key < key)
            lo = mid + 1;
        else if (table[mid].key > key)
            hi = mid;
        else
            return table[mid].value;
    }
    return 0;
}

uint32_t getmappedvalue32(const ZotUniCharMap32* table, uint32_t count, uint32_t key)
{
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].key < key)
            lo = mid + 1;
        else if (table[mid].key > key)
            hi = mid;
        else
            return table[mid].value;
    }
    return 0;
}

bool unicode_decomposeable(char16_t c)
{
    return c >= kFirstDecomposable && InBitmap(__CFUniCharDecomposableBitmap, c);
}

int unicode_recursive_decompose(char16_t c, char16_t* out)
{
    const uint16_t value = getmappedvalue16(__CFUniCharDecompositionTable, kDecompositionTableCount, c);
    if (value == 0)
        return 0;
    const int length = (value >> 12) & 7;
    const bool recursive = (value & 0x8000) != 0;
    const char16_t single = char16_t(value & 0x0FFF);
    const char16_t* mapping =
        length == 1 ? &single : __CFUniCharMultipleDecompositionTable + (value & 0x0FFF);

    int written = 0;
    if (recursive) {
        written = unicode_recursive_decompose(mapping[0], out);
        if (written == 0)
            return 0;
    } else {
        out[0] = mapping[0];
        written = 1;
    }
    for (int i = 1; i < length; ++i)
        out[written++] = mapping[i];
    return written;
}

int unicode_decompose(char16_t c, char16_t* out)
{
    // Only the syllable block itself is arithmetic: characters above it
    // (Hebrew presentation forms and others) have table mappings.
    if (IsHangulSyllable(c)) {
        const int s = c - kHangulFirst;
        out[0] = char16_t(kLeadFirst + s / kSyllablesPerLead);
        out[1] = char16_t(kVowelFirst + (s % kSyllablesPerLead) / kTrailCount);
        const int t = s % kTrailCount;
        if (t == 0)
            return 2;
        out[2] = char16_t(kTrailBase + t);
        return 3;
    }
    return unicode_recursive_decompose(c, out);
}

bool unicode_combinable(char16_t c)
{
    return c >= kFirstCombining && InBitmap(__CFUniCharCombiningBitmap, c);
}

char16_t unicode_combine(char16_t base, char16_t mark)
{
    if (mark >= kVowelFirst && mark <= kVowelLast) {
        if (base >= kLeadFirst && base <= kLeadLast)
            return char16_t(kHangulFirst +
                            ((base - kLeadFirst) * kVowelCount + (mark - kVowelFirst)) * kTrailCount);
    } else if (mark > kTrailBase && mark <= kTrailLast) {
        if (IsHangulSyllable(base))
            return (base - kHangulFirst) % kTrailCount == 0 ? char16_t(base + (mark - kTrailBase)) : 0;
    }

    const uint32_t run = getmappedvalue32(__CFUniCharPrecompSourceTable, kPrecompSourceTableCount, mark);
    if (run == 0)
        return 0;
    return getmappedvalue16(__CFUniCharBMPPrecompDestinationTable + (run & 0xFFFF), run >> 16, base);
}

int DecomposeUnicode(const char16_t* text, int length, char16_t* out)
{
    int written = 0;
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        int n = 0;
        if (unicode_decomposeable(c))
            n = unicode_decompose(c, out + written);
        if (n == 0)
            out[written++] = c;
        else
            written += n;
    }
    return written;
}

int ComposeUnicode(const char16_t* text, int length, char16_t* out)
{
    if (length <= 0)
        return 0;
    int written = 0;
    out[written++] = text[0];
    for (int i = 1; i < length; ++i) {
        const char16_t c = text[i];
        if (unicode_combinable(c)) {
            const char16_t composite = unicode_combine(out[written - 1], c);
            if (composite != 0) {
                out[written - 1] = composite;
                continue;
            }
        }
        out[written++] = c;
    }
    return written;
}

std::u16string DecomposeUnicode(std::u16string_view text)
{
    std::u16string result(text.size() * kMaxDecomposedLength, u'\0');
    result.resize(size_t(DecomposeUnicode(text.data(), int(text.size()), result.data())));
    return result;
}

std::u16string ComposeUnicode(std::u16string_view text)
{
    std::u16string result(text.size(), u'\0');
    result.resize(size_t(ComposeUnicode(text.data(), int(text.size()), result.data())));
    return result;
}

} // namespace ZOT::norm

CStringW DecomposeUnicode(const CStringW& text)
{
    const int length = text.GetLength();
    CStringW result;
    if (length == 0)
        return result;
    // The reservation itself must fit the string's int length.
    if (length > (INT_MAX - 1) / ZOT::norm::kMaxDecomposedLength)
        ZOT::ThrowMemoryException();
    char16_t* out = result.GetBuffer(length * ZOT::norm::kMaxDecomposedLength);
    result.ReleaseBufferSetLength(ZOT::norm::DecomposeUnicode(text.GetString(), length, out));
    return result;
}

CStringW ComposeUnicode(const CStringW& text)
{
    const int length = text.GetLength();
    CStringW result;
    if (length == 0)
        return result;
    char16_t* out = result.GetBuffer(length);
    result.ReleaseBufferSetLength(ZOT::norm::ComposeUnicode(text.GetString(), length, out));
    return result;
}
