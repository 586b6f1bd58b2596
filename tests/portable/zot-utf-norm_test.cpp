/*
 * Checks Unicode decomposition and composition with hand-written cases, by walking the lookup
 * tables, and against python's Unicode 3.2.0 data. Strings are compared as hex text, so a failure
 * shows the code units even where a combining mark would be hard to see. The table checks fix the
 * layout of the data: sorted keys, packed values and two-level bitmaps. The python checks run a
 * script and read its lines back with FromHex. The counts 970, 12142, 401 and 12543 depend on each
 * other, so a table change has to keep them in step.
 */
#include "zot-utf-norm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Peer.h"

using namespace ZOT::norm;

namespace {

// Writes units as four-digit groups, so e followed by U+0301 becomes "0065 0301". The longest
// item, a space, four digits and the terminator, takes six of the eight bytes in buf.
std::string Hex(const std::u16string& s)
{
    std::string out;
    char buf[8];
    for (char16_t c : s) {
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", unsigned(c));
        out += buf;
    }
    return out;
}

// Reads from the stream's current position to its end, so a caller can take leading fields off
// first: once "D" and "00E9" are read from "D 00E9 0065 0301", this returns 0065 and 0301.
std::u16string FromHex(std::istringstream& in)
{
    std::u16string s;
    std::string word;
    while (in >> word)
        s += char16_t(std::stoul(word, nullptr, 16));
    return s;
}

// Both ranges are inclusive. The python script in DecompositionMatchesPythonUcd repeats them in
// skipped(), so a change here has to be made there too, or the two sides compare different
// characters.
bool NeverDecomposed(unsigned c) { return (c >= 0x2000 && c <= 0x2FFF) || (c >= 0xF900 && c <= 0xFAFF); }
bool IsSurrogate(unsigned c) { return c >= 0xD800 && c <= 0xDFFF; }

// Counts set bits in a two-level bitmap. The first 256 bytes are indexed by the high byte of the
// character: 0 means no bit is set in that block, 255 means all are, and another value is the
// 1-based number of a 32-byte page behind the index. For U+00E9 with bitmap[0] equal to 1, the bit
// is in byte 256 + 0 + 29 = 285, at position 1.
int BitmapPopulation(const uint8_t* bitmap, unsigned from)
{
    int n = 0;
    for (unsigned c = from; c < 0x10000; ++c) {
        const uint8_t page = bitmap[c >> 8];
        if (page == 255 || (page != 0 && ((bitmap[256 + (page - 1) * 32 + ((c & 0xFF) >> 3)] >> (c & 7)) & 1)))
            ++n;
    }
    return n;
}

} // namespace

TEST(ZotUtfNorm, ConvertsTheCharacteristicCases)
{
    struct Case {
        const char* what;
        std::u16string in, decomposed, composed;
    };
    // Both expected results belong to the same input; the composed one is not made from the
    // decomposed one. That is why U+1F71 stays as it is when composed, while its decomposition
    // 03B1 0301 composes to U+03AC.
    const Case cases[] = {
        {"empty", u"", u"", u""},
        {"ascii", u"Hello, World 09/~", u"Hello, World 09/~", u"Hello, World 09/~"},
        {"text without marks", u"\u00A9\u00BF\u0416\u05D0\u4E2D", u"\u00A9\u00BF\u0416\u05D0\u4E2D",
         u"\u00A9\u00BF\u0416\u05D0\u4E2D"},
        {"e acute", u"\u00E9", u"e\u0301", u"\u00E9"},
        {"e + acute", u"e\u0301", u"e\u0301", u"\u00E9"},
        {"recursive, three units", u"\u1E69", u"s\u0323\u0307", u"\u1E69"},
        {"composite composes again", u"s\u0323\u0307", u"s\u0323\u0307", u"\u1E69"},
        {"two levels of recursion", u"\u1F82", u"\u03B1\u0313\u0300\u0345", u"\u1F82"},
        {"singleton to a decomposable", u"\u1F71", u"\u03B1\u0301", u"\u1F71"},
        {"singleton composes to its target", u"\u03B1\u0301", u"\u03B1\u0301", u"\u03AC"},
        {"hangul with final", u"\uD55C", u"\u1112\u1161\u11AB", u"\uD55C"},
        {"hangul jamo", u"\u1112\u1161\u11AB", u"\u1112\u1161\u11AB", u"\uD55C"},
        {"hangul without final", u"\uAC00", u"\u1100\u1161", u"\uAC00"},
        {"hangul last syllable", u"\uD7A3", u"\u1112\u1175\u11C2", u"\uD7A3"},
        {"hangul second final stays", u"\uAC01\u11A8", u"\u1100\u1161\u11A8\u11A8", u"\uAC01\u11A8"},
        {"hangul vowel without lead", u"\u1161\u11A8", u"\u1161\u11A8", u"\u1161\u11A8"},
        {"table form above the hangul block", u"\uFB2C", u"\u05E9\u05BC\u05C1", u"\uFB2C"},
        {"excluded form not recomposed", u"\u05E9\u05BC\u05C1", u"\u05E9\u05BC\u05C1", u"\u05E9\u05BC\u05C1"},
        {"ohm sign kept", u"\u2126", u"\u2126", u"\u2126"},
        {"cjk compatibility kept", u"\uF900", u"\uF900", u"\uF900"},
        {"not-equal kept whole", u"\u2260", u"\u2260", u"\u2260"},
        {"not-equal still composed", u"=\u0338", u"=\u0338", u"\u2260"},
        {"leading mark", u"\u0301a", u"\u0301a", u"\u0301a"},
        {"dot below first", u"a\u0323\u0302", u"a\u0323\u0302", u"\u1EAD"},
        {"circumflex first: no reordering", u"a\u0302\u0323", u"a\u0302\u0323", u"\u00E2\u0323"},
        {"blocked mark stays", u"s\u0307\u0323", u"s\u0307\u0323", u"\u1E61\u0323"},
        {"composition excluded", u"\u0958", u"\u0915\u093C", u"\u0958"},
        {"excluded pair stays", u"\u0915\u093C", u"\u0915\u093C", u"\u0915\u093C"},
        {"non-starter decomposition", u"\u0344", u"\u0308\u0301", u"\u0344"},
        {"non-starter pair stays", u"\u0308\u0301", u"\u0308\u0301", u"\u0308\u0301"},
        {"surrogate pair", u"\U0001D11E", u"\U0001D11E", u"\U0001D11E"},
        {"surrogate pair then mark", u"\U0001D11E\u0301", u"\U0001D11E\u0301", u"\U0001D11E\u0301"},
        {"lone surrogate then mark", std::u16string{0xD800, 0x0301}, std::u16string{0xD800, 0x0301},
         std::u16string{0xD800, 0x0301}},
        {"embedded nul", std::u16string{u'e', 0, u'\u00E9'}, std::u16string{u'e', 0, u'e', 0x0301},
         std::u16string{u'e', 0, u'\u00E9'}},
        {"mixed text", u"Caf\u00E9 \uD55C\uAD6D\uC5B4",
         u"Cafe\u0301 \u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165", u"Caf\u00E9 \uD55C\uAD6D\uC5B4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(DecomposeUnicode(c.in)), Hex(c.decomposed));
        EXPECT_EQ(Hex(ComposeUnicode(c.in)), Hex(c.composed));

        const CStringW in(c.in.data(), int(c.in.size()));
        const CStringW decomposed = DecomposeUnicode(in);
        const CStringW composed = ComposeUnicode(in);
        EXPECT_EQ(Hex(std::u16string(decomposed.GetString(), size_t(decomposed.GetLength()))), Hex(c.decomposed));
        EXPECT_EQ(Hex(std::u16string(composed.GetString(), size_t(composed.GetLength()))), Hex(c.composed));
    }
}

TEST(ZotUtfNorm, SearchesFindOnlyPresentKeys)
{
    // Keys ascend, as in the real tables. The 32-bit table has a key and a value beyond 16 bits,
    // so a search that narrowed either would fail.
    const ZotUniCharMap16 t16[] = {{0x10, 1}, {0x20, 2}, {0x30, 3}};
    const ZotUniCharMap32 t32[] = {{0x300, 0x10001}, {0x10000, 7}};
    struct Case {
        uint32_t key, v16, v32;
    };
    const Case cases[] = {{0x0F, 0, 0}, {0x10, 1, 0}, {0x20, 2, 0}, {0x25, 0, 0}, {0x30, 3, 0},
                          {0x31, 0, 0}, {0x300, 0, 0x10001}, {0x10000, 0, 7}, {0xFFFF, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.key <= 0xFFFF) {
            EXPECT_EQ(getmappedvalue16(t16, 3, uint16_t(c.key)), c.v16);
        }
        EXPECT_EQ(getmappedvalue32(t32, 2, c.key), c.v32);
    }
    // The count decides where the table ends: with zero entries even the first stored key is a
    // miss, and a miss gives 0.
    EXPECT_EQ(getmappedvalue16(t16, 0, 0x10), 0);
    EXPECT_EQ(getmappedvalue32(t32, 0, 0x300), 0u);
}

TEST(ZotUtfNorm, TablesHaveTheirShape)
{
    EXPECT_EQ(kDecompositionTableCount, 970u);
    EXPECT_EQ(kMultipleDecompositionTableCount, 1888u);
    EXPECT_EQ(kPrecompSourceTableCount, 53u);
    EXPECT_EQ(kPrecompDestinationTableCount, 917u);
    // The 12142 bits are the 970 table entries plus the 11172 Hangul syllables U+AC00..U+D7A3.
    // Getting the same count from 0xC0 on proves that no bit is set below U+00C0.
    EXPECT_EQ(BitmapPopulation(__CFUniCharDecomposableBitmap, 0), 12142);
    EXPECT_EQ(BitmapPopulation(__CFUniCharDecomposableBitmap, 0xC0), 12142);
    EXPECT_EQ(BitmapPopulation(__CFUniCharCombiningBitmap, 0), 671);
    EXPECT_EQ(BitmapPopulation(__CFUniCharCombiningBitmap, 0x300), 671);
    EXPECT_EQ((kDecomposableBitmapSize - 256) % 32, 0u);
    EXPECT_EQ((kCombiningBitmapSize - 256) % 32, 0u);

    for (uint32_t i = 0; i < kDecompositionTableCount; ++i) {
        const ZotUniCharMap16 e = __CFUniCharDecompositionTable[i];
        SCOPED_TRACE(e.key);
        if (i > 0) {
            EXPECT_LT(__CFUniCharDecompositionTable[i - 1].key, e.key);
        }
        EXPECT_TRUE(unicode_decomposeable(e.key));
        // Bits 12 to 14 hold the number of mapped units. The low 12 bits hold the unit itself when
        // there is one, and otherwise an index into the multiple table. So 0x93AC means one unit,
        // U+03AC, with the recursion bit 0x8000 set, and 0x2005 means two units from index 5.
        const uint32_t length = (e.value >> 12) & 7;
        ASSERT_GE(length, 1u);
        const char16_t first =
            length == 1 ? char16_t(e.value & 0xFFF) : __CFUniCharMultipleDecompositionTable[e.value & 0xFFF];
        if (length > 1) {
            EXPECT_LE((e.value & 0xFFFu) + length, kMultipleDecompositionTableCount);
        }
        // The recursion bit is set exactly when the first mapped character
        // has a table decomposition of its own.
        EXPECT_EQ((e.value & 0x8000) != 0, getmappedvalue16(__CFUniCharDecompositionTable,
                                                            kDecompositionTableCount, first) != 0);
    }

    // The index at which the next run has to start, which is the sum of the counts so far. A
    // source value holds the start of its run in the low half and the length in the high half:
    // 0x00030005 means three entries from index 5.
    uint32_t next = 0;
    for (uint32_t i = 0; i < kPrecompSourceTableCount; ++i) {
        const ZotUniCharMap32 e = __CFUniCharPrecompSourceTable[i];
        SCOPED_TRACE(e.key);
        if (i > 0) {
            EXPECT_LT(__CFUniCharPrecompSourceTable[i - 1].key, e.key);
        }
        EXPECT_TRUE(unicode_combinable(char16_t(e.key)));
        EXPECT_EQ(e.value & 0xFFFF, next); // runs are back to back
        const uint32_t count = e.value >> 16;
        for (uint32_t j = 1; j < count; ++j)
            EXPECT_LT(__CFUniCharBMPPrecompDestinationTable[next + j - 1].key,
                      __CFUniCharBMPPrecompDestinationTable[next + j].key);
        next += count;
    }
    // Ending at the table's size shows that no destination entry lies outside the runs.
    EXPECT_EQ(next, kPrecompDestinationTableCount);
}

TEST(ZotUtfNorm, LeavesNeverDecomposedRangesWhole)
{
    for (unsigned c = 0; c < 0x10000; ++c) {
        if (!NeverDecomposed(c) && !IsSurrogate(c))
            continue;
        const std::u16string s(1, char16_t(c));
        ASSERT_EQ(Hex(DecomposeUnicode(s)), Hex(s));
    }
}

// Every BMP character against python's Unicode 3.2.0 data.
// Intended differences, left out of the comparison on purpose:
//  - U+2000..U+2FFF and U+F900..U+FAFF are never decomposed (covered by
//    LeavesNeverDecomposedRangesWhole); python would decompose 401 of them.
//  - surrogate units pass through unchanged.
//  - no canonical reordering: one character's mapping is already in
//    canonical order, so this only shows in text whose marks are out of
//    order (see the "no reordering" and "blocked" cases above), never in the
//    single-character inputs compared here.
TEST(ZotUtfNorm, DecompositionMatchesPythonUcd)
{
    KV_REQUIRE_PEER(python, "python3");
    // The script prints "D cp units" for a character that changes and "X cp" for one in a skipped
    // range that python would decompose. Mappings starting with '<' are compatibility mappings and
    // count as none. decompose() expands mapped characters again but stops at skipped ones, which
    // plain NFD would not do. Hangul syllables use NFD because their mapping is computed, not
    // listed in the character data.
    const std::string script = R"PY(
import unicodedata
u = unicodedata.ucd_3_2_0
def skipped(c):
    return 0x2000 <= c <= 0x2FFF or 0xF900 <= c <= 0xFAFF or 0xD800 <= c <= 0xDFFF
def canonical(c):
    d = u.decomposition(chr(c))
    if not d or d.startswith('<'):
        return None
    return [int(x, 16) for x in d.split()]
def decompose(c):
    if skipped(c):
        return [c]
    if 0xAC00 <= c <= 0xD7A3:
        return [ord(x) for x in u.normalize('NFD', chr(c))]
    m = canonical(c)
    if m is None:
        return [c]
    return [x for y in m for x in decompose(y)]
out = []
for c in range(0x10000):
    if skipped(c):
        if canonical(c) is not None and not 0xD800 <= c <= 0xDFFF:
            out.append('X %04X' % c)
        continue
    d = decompose(c)
    if d != [c]:
        out.append('D %04X ' % c + ' '.join('%04X' % x for x in d))
print('\n'.join(out))
)PY";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, "", output), 0);

    std::map<unsigned, std::u16string> expected;
    int pythonOnly = 0;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind, cp;
        in >> kind >> cp;
        if (kind == "X")
            ++pythonOnly;
        else if (kind == "D")
            expected[unsigned(std::stoul(cp, nullptr, 16))] = FromHex(in);
    }
    EXPECT_EQ(expected.size(), 12142u);
    EXPECT_EQ(pythonOnly, 401);

    int mismatches = 0;
    for (unsigned c = 0; c < 0x10000 && mismatches < 20; ++c) {
        if (NeverDecomposed(c) || IsSurrogate(c))
            continue;
        const std::u16string s(1, char16_t(c));
        const auto found = expected.find(c);
        const std::u16string want = found == expected.end() ? s : found->second;
        const std::u16string got = DecomposeUnicode(s);
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << "U+" << Hex(s) << ": got " << Hex(got) << ", python " << Hex(want);
        }
        // Outside the skipped ranges the bitmap has to agree in both directions: a missing bit and
        // a surplus bit each fail.
        EXPECT_EQ(unicode_decomposeable(char16_t(c)), found != expected.end()) << "U+" << Hex(s);
    }
}

// Composition of the canonical decomposition of every BMP character that has
// one (python's NFD, so the never-decomposed ranges are included: their
// composites still form), against python's NFC of the same units. Inputs in
// canonical order, one character each: here adjacency-only composition
// without reordering must agree with NFC everywhere, exclusions and
// singletons included, so no input is left out.
TEST(ZotUtfNorm, CompositionMatchesPythonNfc)
{
    KV_REQUIRE_PEER(python, "python3");
    // Each line reads like "0065 0301 = 00E9": the NFD units, then the NFC of those units. A
    // singleton ends at its target, so U+2126 gives "03A9 = 03A9".
    const std::string script = R"PY(
import unicodedata
u = unicodedata.ucd_3_2_0
out = []
for c in range(0x10000):
    if 0xD800 <= c <= 0xDFFF:
        continue
    d = u.normalize('NFD', chr(c))
    if d == chr(c):
        continue
    h = lambda s: ' '.join('%04X' % ord(x) for x in s)
    out.append(h(d) + ' = ' + h(u.normalize('NFC', d)))
print('\n'.join(out))
)PY";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, "", output), 0);

    int inputs = 0, mismatches = 0;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line) && mismatches < 20) {
        const size_t eq = line.find(" = ");
        ASSERT_NE(eq, std::string::npos) << line;
        std::istringstream left(line.substr(0, eq)), right(line.substr(eq + 3));
        const std::u16string in = FromHex(left), want = FromHex(right);
        const std::u16string got = ComposeUnicode(in);
        ++inputs;
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << Hex(in) << ": got " << Hex(got) << ", python " << Hex(want);
        }
    }
    // The 12142 characters that the library decomposes and the 401 that it keeps whole make 12543.
    // Leaving the loop early on mismatches can make this fail too.
    EXPECT_EQ(inputs, 12543);
}
