#include "zot-pwd-meter.h"

#include <gtest/gtest.h>

#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-trace.h"

#if KV_HAVE_ZXCVBN
#include <zxcvbn.h>
#endif

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace ZotPwdMeter;

namespace {

using kvtest::AssertCapture;

CStringW W(const char16_t* s)
{
    return CStringW(s);
}


} // namespace

// ---- classes, keyboard, sequences ---------------------------------------------

TEST(ZotPwdMeterClasses, AsciiOnly)
{
    struct Case { char16_t c; bool higher, lower, digit, symbol; };
    const Case cases[] = {
        {u'A', true, false, false, false},  {u'Z', true, false, false, false},
        {u'a', false, true, false, false},  {u'z', false, true, false, false},
        {u'0', false, false, true, false},  {u'9', false, false, true, false},
        {u'@', false, false, false, true},  {u'[', false, false, false, true},
        {u'`', false, false, false, true},  {u'{', false, false, false, true},
        {u'/', false, false, false, true},  {u':', false, false, false, true},
        {u' ', false, false, false, false}, {u'~', false, false, false, false},
        {u'\0', false, false, false, false}, {u'\t', false, false, false, false},
        {u'\u00C9', false, false, false, false}, {u'\u00E9', false, false, false, false},
        {u'\uFF21', false, false, false, false}, {u'\uFF10', false, false, false, false},
        {u'\u20AC', false, false, false, false}, {u'\u0130', false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(IsHigher(c.c), c.higher);
        EXPECT_EQ(IsLower(c.c), c.lower);
        EXPECT_EQ(IsLetter(c.c), c.higher || c.lower);
        EXPECT_EQ(IsDigit(c.c), c.digit);
        EXPECT_EQ(IsSymbol(c.c), c.symbol);
    }
    // The symbol table: every printable ASCII unit that is no letter, digit,
    // blank or tilde (31 of them).
    int symbols = 0;
    for (char16_t c = 0; c < 0x80; ++c) {
        const bool expected = c > u' ' && c < 0x7F && c != u'~' && !IsLetter(c) && !IsDigit(c);
        EXPECT_EQ(IsSymbol(c), expected) << int(c);
        symbols += IsSymbol(c);
    }
    EXPECT_EQ(symbols, 31);
}

TEST(ZotPwdMeterKeyboard, FindsFirstKeyHoldingTheUnit)
{
    struct Case { char16_t c; bool found; int row, column; };
    const Case cases[] = {
        {u'1', true, 1, 0},  {u'!', true, 1, 0},  {u'@', true, 1, 1},  {u'=', true, 1, 11},
        {u'+', true, 1, 11}, {u'q', true, 2, 0},  {u'Q', true, 2, 0},  {u'}', true, 2, 11},
        {u'a', true, 3, 0},  {u';', true, 3, 9},  {u'\'', true, 3, 10}, {u'"', true, 3, 10},
        {u'z', true, 4, 0},  {u'M', true, 4, 6},  {u'<', true, 4, 7},  {u'?', true, 4, 9},
        {u' ', false, 0, 0}, {u'`', false, 0, 0}, {u'~', false, 0, 0}, {u'\\', false, 0, 0},
        {u'|', false, 0, 0}, {u'\0', false, 0, 0}, {u'\u00E9', false, 0, 0},
        // the low byte of a unit outside ASCII must not be taken for a key
        {u'\u0161', false, 0, 0}, {u'\u0231', false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.c));
        int row = -7, column = -7;
        ASSERT_EQ(FindKbdKey(c.c, row, column), c.found);
        EXPECT_EQ(row, c.found ? c.row : -7);
        EXPECT_EQ(column, c.found ? c.column : -7);
    }
}

TEST(ZotPwdMeterSequences, StandardSequences)
{
    struct Case { const char16_t* t; bool standard; };
    const Case cases[] = {
        {u"", true},           {u"1", false},        {u"11", false},        {u"111", true},
        {u"aaa", true},        {u"aaaaaaa", true},   {u"aaaaaaaa", false},  {u"abc", false},
        {u"1111111", true},    {u"11111111", false}, {u"123", true},        {u"1234567", true},
        {u"12345678", false},  {u"7890", true},      {u"90123", true},      {u"3210", true},
        {u"1098", false},      {u"210", true},       {u"12312", true},      {u"12321", false},
        {u"1234123", true},    {u"1212121", true},   {u"1112222", false},   {u"111222", true},
        {u"1122", true},       {u"1221", false},     {u"123123", true},     {u"121212", true},
        {u"147147", true},     {u"1313", true},      {u"1357", false},      {u"12a", false},
        {u"1a1a1a", false},    {u"\u00E9\u00E9\u00E9", true}, {u"135", false}, {u"975", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.t)));
        EXPECT_EQ(isSequenceStandard(W(c.t)), c.standard);
    }
}

TEST(ZotPwdMeterSequences, RepeatAndNextDigit)
{
    struct RepeatCase { const char16_t* t; bool repeat; };
    const RepeatCase repeats[] = {{u"", true}, {u"a", true}, {u"aaaa", true}, {u"aab", false}, {u"aA", false}};
    for (const auto& c : repeats) {
        SCOPED_TRACE(kvtest::Printable(W(c.t)));
        EXPECT_EQ(isRepeat(W(c.t)), c.repeat);
    }

    struct DigitCase { char16_t c; bool up; char16_t next; };
    const DigitCase digits[] = {{u'0', true, u'1'},  {u'5', true, u'6'},  {u'9', true, u'0'},
                                {u'9', false, u'8'}, {u'1', false, u'0'}, {u'0', false, 0}};
    AssertCapture none;
    for (const auto& c : digits) {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(NextDigit(c.c, c.up), c.next);
    }
    EXPECT_EQ(none.Traced(), 0u);

    for (char16_t bad : {u'a', u' ', u'\u0660'}) {
        AssertCapture reports;
        EXPECT_EQ(NextDigit(bad, true), 0);
        EXPECT_TRUE(reports.Mentions(u"IsDigit(c)"));
    }
}

// ---- the score and the level --------------------------------------------------

TEST(ZotPwdMeterScore, HandComputedScores)
{
    // n units; base 12n below 8 units, else 2n^2. Terms in the order of the
    // computation: classes, single class, pairs, triples, keyboard walks,
    // standard sequences, list words.
    struct Case { const char16_t* p; int score; };
    const Case cases[] = {
        {u"", 0},
        {u"a", 9},                 // 12 - 3 (letters only); too short for the list
        {u"Z", 9},                 // 12 + 3x0 - 3
        {u"5", 8},                 // 12 + (3x0 + 2x1) - 6
        {u"#", 14},                // 12 + (2x0 + 2x1)
        {u"\u00E9", 12},           // no class, no single-class deduction
        // units outside ASCII: the base only
        {u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7", 84},
        {u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8", 128},
        // 128 - 24 letters - (7 lower pairs + "ss") 17 - walks "ass","ssw" 16
        // - exact list word 12x8
        {u"password", -25},
        // 128 + 3x7 + 3x1 - 24 - 15 - 16 - the list word leaves nothing: 3x8
        {u"Password", 73},
        // 72 + 9 upper + 15 digits + 2x2 middle - 4 - 8 - "abc" 12 - "123" 12
        // - walk "123" 8 - run "123" 3x3 - "abc123" not exact, nothing left 3x6
        {u"ABC123", 29},
        // 84 + 3 - 8 lower pairs - walk "qwe" 8; the scan stops at the blank
        // (or the unit outside ASCII) although "rty" is a walk
        {u"qwe rty", 71},
        {u"qwe\u00E9rty", 71},
        {u"qwe\u00E9rtyu", 113},  // 128 + 3 - 10 - 8
        // List words: 128 - 24 - 14 lower pairs - exact 12x8; with a capital
        // 128 + 3x7 + 3x1 - 24 - 12 - nothing remains 3x8
        {u"sunshine", -6},
        {u"Sunshine", 92},
        // 162 - 27 - 8 lower pairs - exact 12x9
        {u"nathaniel", 11},
        // 162 + 3x8 + 3x1 - 27 - 7 lower pairs - nothing remains 3x9
        {u"Nathaniel", 121},
        // 200 + 3 + (2x9 + 2x1) - 8 lower pairs - "#" remains 1x9
        {u"nathaniel#", 198},
        // 36 - 9 - 4 - zig-zag "aba" 12
        {u"aba", 11},
        // 36 + 6 + 2 - 18 - 8 - walk 8; "121" is no digit run
        {u"121", 10},
        // 36 - 9 - 4 - 12 - exact list word 12x3
        {u"abc", -25},
        // 36 + 6 + 3 - 9 - 2 - 12 - the list word leaves nothing: 3x3
        {u"Abc", 13},
        // 36 + 6 + 2 - 18 - (2 equal + 2 digit pairs) 14 - walk 8 - whole
        // standard sequence 12x3
        {u"111", -32},
        // 36 + 3 + 6 + 2 middle symbol
        {u"a#b", 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.p)));
        EXPECT_EQ(CalcPasswordStrength(W(c.p)), c.score);
    }
}

TEST(ZotPwdMeterLevel, ThresholdsAndNegativeScores)
{
    struct Case { int score; int level; };
    const Case cases[] = {{INT_MIN, 0}, {-1000, 0}, {-1, 0}, {0, 0},   {49, 0},  {50, 1},
                          {99, 1},      {100, 2},   {149, 2}, {150, 3}, {199, 3}, {200, 4},
                          {INT_MAX, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        EXPECT_EQ(ZotPasswordStrengthLevelForScore(c.score), c.level);
    }
    struct Password { const char16_t* p; int level; };
    const Password passwords[] = {{u"", 0}, {u"password", 0}, {u"Password", 1}, {u"a#b", 0},
                                  {u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7", 1},
                                  {u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8", 2}};
    for (const auto& c : passwords) {
        SCOPED_TRACE(kvtest::Printable(W(c.p)));
        EXPECT_EQ(ZotGetPasswordStrengthLevel(W(c.p)), c.level);
    }
}

TEST(ZotPwdMeterScore, HugeInputSaturatesInsteadOfOverflowing)
{
    // 2n^2 leaves the int range from n = 32769 on; the score must not wrap
    // to a negative number (that would rate a long paste "very weak").
    struct Case { int units; int score; };
    const Case cases[] = {{32000, 2 * 32000 * 32000 - 3 * 31999}, {40000, INT_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        CStringW p;
        char16_t* buffer = p.GetBuffer(c.units);
        for (int i = 0; i < c.units; ++i)
            buffer[i] = u'\u00E9';
        p.ReleaseBufferSetLength(c.units);
        EXPECT_EQ(CalcPasswordStrength(p), c.score);
        EXPECT_EQ(ZotGetPasswordStrengthLevel(p), 4);
    }
}

// ---- the word list ------------------------------------------------------------

TEST(ZotPwdMeterDictionary, ShapeAndOrder)
{
    const char** words = nullptr;
    int count = 0;
    ZotGetPasswordMeterDictionary(words, count);
    ASSERT_EQ(count, 29080);
    ASSERT_EQ(words, zot_password_meter_dictionary);
    int byLength[10] = {};
    std::string previous;
    for (int i = 0; i < count; ++i) {
        const std::string word = words[i];
        SCOPED_TRACE(i);
        ASSERT_GE(word.size(), 1u);
        ASSERT_LE(word.size(), 25u);
        for (unsigned char c : word)
            ASSERT_TRUE(c > 0x20 && c < 0x7F && !(c >= 'A' && c <= 'Z')) << word;
        // longest first, then descending byte order: no entry can hide a
        // longer one that contains it
        if (i > 0) {
            ASSERT_TRUE(word.size() < previous.size() || (word.size() == previous.size() && word < previous))
                << previous << " before " << word;
        }
        ++byLength[word.size() < 9 ? word.size() : 9];
        previous = word;
    }
    EXPECT_EQ(byLength[3], 7);
    EXPECT_EQ(byLength[4], 2605);
    EXPECT_EQ(byLength[5], 5101);
    EXPECT_EQ(byLength[6], 7753);
    EXPECT_EQ(byLength[7], 5749);
    EXPECT_EQ(byLength[8], 7501);
    EXPECT_EQ(byLength[9], 364);
    struct Entry { const char* word; };
    const Entry entries[] = {{"zxcvbnm"}, {"qwe1234567890"}, {"1q2w3e4r5t6y7u8i9o0p"}, {"password"},
                             {"williamsburg"}, {"iloveyou"}, {"123456"}, {"abc"}};
    for (const auto& e : entries) {
        bool found = false;
        for (int i = 0; i < count && !found; ++i)
            found = std::strcmp(words[i], e.word) == 0;
        EXPECT_TRUE(found) << e.word;
    }
}

// The build turns the readable list into the array; every entry must come
// through the C literals unchanged.
TEST(ZotPwdMeterDictionary, TheBuiltArrayIsTheReadableList)
{
    std::ifstream in(kvtest::SourceDir() + "/data/pwd-meter-words.txt", std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<std::string> listed;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            listed.push_back(line);
    const char** words = nullptr;
    int count = 0;
    ZotGetPasswordMeterDictionary(words, count);
    ASSERT_EQ(listed.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(listed[i], words[i]) << "entry " << i;
}

// ---- against a second reading of the rules ------------------------------------

namespace {

// The score rules written once more, plainly, in python; it reads the word
// list from the data file rather than from the generated source.
const char kReferenceModel[] = R"(
import sys
words = [w for w in open(sys.argv[1], encoding='ascii').read().split('\n')
         if w and not w.startswith('#')]
by_length = {}
for i, w in enumerate(words):
    by_length.setdefault(len(w), {})[w] = i
lengths = sorted(by_length, reverse=True)

SYMBOLS = set('`!@$%^&*()_+-={}[]:";\',.<>/?\\|#')
ROWS = ['1!2@3#4$5%6^7&8*9(0)-_=+', 'qQwWeErRtTyYuUiIoOpP[{]}',
        'aAsSdDfFgGhHjJkKlL;:\'"', 'zZxXcCvVbBnNmM,<.>/?']
KEYS = {}
for r, row in enumerate(ROWS):
    for k in range(len(row)):
        KEYS.setdefault(row[k], (r + 1, k // 2))

up = lambda c: 'A' <= c <= 'Z'
lo = lambda c: 'a' <= c <= 'z'
dg = lambda c: '0' <= c <= '9'
sy = lambda c: c in SYMBOLS
le = lambda c: up(c) or lo(c)

def lower(s):
    return ''.join(c.lower() if len(c.lower()) == 1 else c for c in s)

def standard(t):
    n = len(t)
    if n == 0: return True
    if n < 3 or n > 7: return False
    if len(set(t)) == 1: return True
    if not all(dg(c) for c in t): return False
    h = n // 2
    if n in (5, 7) and t[:h] == t[n - h:]: return True
    if n % 2 == 0 and len(set(t[:h])) == 1 and len(set(t[h:])) == 1: return True
    if all(int(t[i]) == (int(t[i - 1]) + 1) % 10 for i in range(1, n)): return True
    if all(int(t[i]) == int(t[i - 1]) - 1 for i in range(1, n)): return True
    return any(n % k == 0 and t == t[:k] * (n // k) for k in range(2, min(10, n - 1) + 1))

def score(p):
    n = len(p)
    if n == 0: return 0
    s = 12 * n if n < 8 else 2 * n * n
    U = sum(map(up, p)); L = sum(map(lo, p)); D = sum(map(dg, p)); Y = sum(map(sy, p))
    M = sum(1 for c in p[1:n - 1] if dg(c) or sy(c))
    if U: s += 3 * (n - U)
    if L: s += 3 * (n - L)
    if D: s += 3 * (n - D) + 2 * D
    if Y: s += 2 * (n - Y) + 2 * Y
    if M: s += 2 * M
    if U + L == n: s -= 3 * n
    if D == n: s -= 6 * n
    for a, b in zip(p, p[1:]):
        s -= 3 * (a == b) + 2 * (up(a) and up(b)) + 2 * (lo(a) and lo(b)) + 4 * (dg(a) and dg(b))
    for a, b, c in zip(p, p[1:], p[2:]):
        if le(a) and le(b) and le(c):
            x, y, z = (ord(ch.lower()) for ch in (a, b, c))
            if abs(x - y) == 1 and abs(z - y) == 1: s -= 12
        if dg(a) and dg(b) and dg(c):
            x, y, z = int(a), int(b), int(c)
            if (y == x + 1 and z == y + 1) or (y == x - 1 and z == y - 1): s -= 12
    walks = 0
    for a, b, c in zip(p, p[1:], p[2:]):
        if a not in KEYS or b not in KEYS or c not in KEYS: break
        (ra, ca), (rb, cb), (rc, cc) = KEYS[a], KEYS[b], KEYS[c]
        if abs(ra - rb) < 2 and abs(ca - cb) < 2 and abs(rc - rb) < 2 and abs(cc - cb) < 2:
            walks += 1
    s -= 8 * walks
    w = lower(p)
    if standard(w):
        s -= 12 * n
    else:
        i = 0
        while i < n:
            cls = dg if dg(p[i]) else lo if lo(p[i]) else up if up(p[i]) else None
            j = i + 1
            if cls:
                while j < n and cls(p[j]): j += 1
                if standard(p[i:j]): s -= 3 * (j - i)
            i = j
    matched, exact = 0, False
    for length in lengths:
        index, nxt = by_length[length], 0
        while len(w) > 2:
            found = sorted(index[w[k:k + length]] for k in range(len(w) - length + 1)
                           if index.get(w[k:k + length], -1) >= nxt)
            if not found: break
            word = words[found[0]]
            at = w.find(word)
            if at == 0 and p == word: exact = True
            w = w[:at] + w[at + length:]
            matched += length
            nxt = found[0] + 1
    if exact: s -= 12 * n
    elif not w: s -= 3 * matched
    else: s -= matched
    return s

for line in sys.stdin.buffer.read().decode('utf-8').split('\n')[:-1]:
    print(score(line))
)";

void AppendUtf8(std::string& out, char16_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Passwords built from the pieces the rules look for: list words in several
// cases, keyboard rows, digit patterns, repeats and random units (a few
// outside ASCII), from a fixed seed.
std::vector<std::u16string> MixedPasswords(int count)
{
    const char* const rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,./",
                                "!@#$%^&*()_+", "QWERTYUIOP{}"};
    const char16_t extra[] = {u'\u00E9', u'\u00C9', u'\u20AC', u'\u03B1', u' ', u'~'};
    unsigned state = 12345;
    auto next = [&](unsigned bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    std::vector<std::u16string> out;
    for (int i = 0; i < count; ++i) {
        std::u16string p;
        const unsigned pieces = 1 + next(4);
        for (unsigned k = 0; k < pieces; ++k) {
            switch (next(6)) {
            case 0: {
                std::string w = zot_password_meter_dictionary[next(kZotPasswordMeterWordCount)];
                const unsigned form = next(3);
                for (size_t j = 0; j < w.size(); ++j) {
                    char c = w[j];
                    if ((form == 1 && j == 0) || form == 2)
                        c = char(std::toupper(static_cast<unsigned char>(c)));
                    p += char16_t(c);
                }
                break;
            }
            case 1: {
                const std::string row = rows[next(6)];
                const unsigned len = 2 + next(5), start = next(unsigned(row.size()) - 1);
                std::string part = row.substr(start, len);
                if (next(2))
                    part.assign(part.rbegin(), part.rend());
                for (char c : part)
                    p += char16_t(c);
                break;
            }
            case 2: {
                const unsigned len = 2 + next(7), first = next(10), kind = next(4);
                for (unsigned j = 0; j < len; ++j) {
                    const unsigned d = kind == 0 ? first : kind == 1 ? (first + j) % 10
                                     : kind == 2 ? (first + 10 - j % 10) % 10 : (j % 2 ? first : 9 - first);
                    p += char16_t(u'0' + d);
                }
                break;
            }
            case 3: {
                const char16_t c = char16_t(0x21 + next(0x5E));
                for (unsigned j = 0, len = 2 + next(5); j < len; ++j)
                    p += c;
                break;
            }
            case 4:
                for (unsigned j = 0, len = 1 + next(8); j < len; ++j)
                    p += char16_t(0x20 + next(0x5F));
                break;
            default:
                p += extra[next(6)];
                break;
            }
        }
        if (next(8) == 0)
            p = p.substr(0, next(4));
        out.push_back(p);
    }
    return out;
}

} // namespace

TEST(ZotPwdMeterScore, AgreesWithReferenceModel)
{
    KV_REQUIRE_PEER(python, "python3");
    std::vector<std::u16string> passwords = MixedPasswords(1500);
    for (int i = 0; i < 300; ++i) // exact list words, short and long
        passwords.push_back(std::u16string(zot_password_meter_dictionary[i * 97] ,
                                           zot_password_meter_dictionary[i * 97] +
                                               std::strlen(zot_password_meter_dictionary[i * 97])));
    // A removed entry joins its neighbours into a new entry ("sunshine" once
    // "nathaniel" is gone); a unit outside ASCII never joins anything.
    for (const char16_t* p : {u"xsnathanielunshine", u"XSNathanielUnshine", u"sun\u00E9shine", u"sun shine",
                              u"passwordpassword", u"123456123456", u"Qwerty123!", u"\u00C9\u00E9\u00C9"})
        passwords.push_back(p);
    std::string input;
    for (const auto& p : passwords) {
        for (char16_t c : p)
            AppendUtf8(input, c);
        input += '\n';
    }
    std::string output;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", kReferenceModel, kvtest::SourceDir() + "/data/pwd-meter-words.txt"},
                              input, output),
              0);
    std::istringstream expected(output);
    int mismatches = 0;
    for (const auto& p : passwords) {
        long long want = 0;
        ASSERT_TRUE(expected >> want);
        const CStringW w(p.data(), int(p.size()));
        const int got = CalcPasswordStrength(w);
        if (got != want && ++mismatches <= 20)
            ADD_FAILURE() << kvtest::Printable(w) << ": " << got << ", model " << want;
    }
    EXPECT_EQ(mismatches, 0);
}

// ---- orderings ----------------------------------------------------------------

TEST(ZotPwdMeterOrder, ObviousPairs)
{
    // Each weaker password shares its length with the stronger one, so the
    // base is equal and only the patterns decide.
    struct Case { const char16_t* weaker; const char16_t* stronger; };
    const Case cases[] = {
        {u"qwertyui", u"qhwzrkxm"},   // keyboard walk / scattered letters
        {u"asdfghjkl", u"akdqgzjxl"}, // keyboard walk
        {u"zxcvbnm1", u"zqmvkbx1"},   // walk and list word
        {u"1q2w3e4r", u"1k9w3z7r"},   // alternating walk
        {u"aaaaaaaa", u"akqzmxwe"},   // repeat
        {u"zzzzzzzzzzzz", u"zkqmxwpvjtrz"},
        {u"12345678", u"31864207"},   // digit run
        {u"98765432", u"31864207"},
        {u"abcdefgh", u"ahcxefqb"},   // letter run
        {u"123123", u"318642"},       // repeated digit group
        {u"password", u"pqzwkrdn"},   // list word
        {u"Password", u"Pqzwkrdn"},
        {u"sunshine", u"sxnqhwke"},
        {u"iloveyou", u"ivqozyxu"},
        {u"williamsburg", u"wqlxiamzbkrg"},
        {u"xwkqpvmz", u"x7Kq#2mZ"},   // one class / four classes
        {u"k2jd8fh3", u"k2jd8fh3nc7x"}, // shorter / longer random
        {u"qwerty", u"qwerty#7Kx"},   // a walk / the same with random units added
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kvtest::Printable(W(c.weaker)) + " < " + kvtest::Printable(W(c.stronger)));
        EXPECT_LT(CalcPasswordStrength(W(c.weaker)), CalcPasswordStrength(W(c.stronger)));
        EXPECT_LE(ZotGetPasswordStrengthLevel(W(c.weaker)), ZotGetPasswordStrengthLevel(W(c.stronger)));
    }
}

#if KV_HAVE_ZXCVBN
namespace {

// zxcvbn's own levels from its entropy: fewer than 10^3, 10^6, 10^8, 10^10
// guesses give 0 to 3.
int ZxcvbnLevel(double bits)
{
    const double limits[] = {9.966, 19.932, 26.575, 33.219};
    int level = 0;
    while (level < 4 && bits >= limits[level])
        ++level;
    return level;
}

} // namespace
#endif

TEST(ZotPwdMeterOrder, ComparedWithZxcvbn)
{
#if !KV_HAVE_ZXCVBN
    GTEST_SKIP() << "the zxcvbn library (libzxcvbn-dev) is not installed on this machine";
#else
    // Pattern: a weakness the meter's rules are meant to see (walk, repeat,
    // run, list word). Variant: one they do not model (substituted letters,
    // years and digits after a word, a word typed twice, a date). Random:
    // none.
    enum Kind { Pattern, Variant, Random };
    struct Row { const char* password; Kind kind; };
    const Row rows[] = {
        {"monkey", Pattern},       {"qazwsx", Pattern},       {"123123", Pattern},
        {"aaaaaa", Pattern},       {"k9#Vq2", Random},        {"xq7mzw", Random},
        {"password", Pattern},     {"Password", Pattern},     {"12345678", Pattern},
        {"11111111", Pattern},     {"abcdefgh", Pattern},     {"qwertyui", Pattern},
        {"asdfasdf", Pattern},     {"iloveyou", Pattern},     {"sunshine", Pattern},
        {"1qaz2wsx", Pattern},     {"q1w2e3r4", Pattern},     {"zxcvbnm1", Pattern},
        {"P@ssw0rd", Variant},     {"Monkey12", Variant},     {"trustno1", Variant},
        {"4Hj8#nQ2", Random},      {"zT6$wB1@", Random},      {"xq7mzw4t", Random},
        {"Rk3vN8pw", Random},      {"9fJ#2kLq", Random},
        {"1234567890", Pattern},   {"0987654321", Pattern},   {"qwertyuiop", Pattern},
        {"aaaaaaaaaa", Pattern},   {"basketball", Pattern},   {"Basketball", Pattern},
        {"Password12", Variant},   {"Dragon2024", Variant},   {"abcabcabca", Variant},
        {"q9W#e2Rt5Z", Random},    {"Lm4@Xv8!Kp", Random},    {"hT7kQ2mZ9w", Random},
        {"111111111111", Pattern}, {"abcdefghijkl", Pattern}, {"qwertyuiop12", Variant},
        {"passwordpass", Variant}, {"Password1234", Variant}, {"yellowstone1", Variant},
        {"01/02/1999xx", Variant}, {"Jf83kd-Lq92!", Random},  {"mZ9#qT2@vX5!", Random},
        {"p8RkW2zQ7nLd", Random},
        {"aaaaaaaaaaaaaaaa", Pattern}, {"1q2w3e4r5t6y7u8i", Pattern}, {"qwertyuiopasdfgh", Pattern},
        {"passwordpassword", Variant}, {"iloveyouiloveyou", Variant}, {"Williamsburg2000", Variant},
        {"gH7&kP0(zQ3!xW5^", Random},  {"v8Hq2LmZ9pTw3RkY", Random},  {"k2jd8fh3nc7xq9wz", Random},
        {"correct horse battery staple", Random},
    };
    struct Rated { std::string password; Kind kind; int score, level; double bits; };
    std::vector<Rated> rated;
    for (const auto& r : rows) {
        const CStringW w(r.password);
        const int score = CalcPasswordStrength(w);
        rated.push_back({r.password, r.kind, score, ZotPasswordStrengthLevelForScore(score),
                         ZxcvbnMatch(r.password, nullptr, nullptr)});
    }

    std::ostringstream report;
    report << "levels two or more apart (password: score, level / zxcvbn bits, level):\n";
    for (const auto& r : rated) {
        const int other = ZxcvbnLevel(r.bits);
        if (r.level - other >= 2 || other - r.level >= 2) {
            char line[160];
            std::snprintf(line, sizeof line, "  %-28s %5d, %d / %5.1f, %d\n", r.password.c_str(), r.score,
                          r.level, r.bits, other);
            report << line;
        }
    }
    // A pair is inverted when zxcvbn finds one password at least 20 bits
    // stronger and the meter scores it lower. It is a gross inversion (and a
    // fault of the meter) when the stronger one is at least 30 bits stronger
    // and not shorter, and the weaker one's weakness is a pattern the meter's
    // rules exist to see; inversions against variants they do not model are
    // differences of method and are only reported.
    // Pairs whose stronger password is the shorter one are not listed: the
    // meter's base grows with the square of the length, which outweighs any
    // pattern of a longer password by design.
    report << "inverted pairs, zxcvbn's stronger one not shorter (score / bits):\n";
    int gross = 0;
    for (const auto& a : rated) {
        for (const auto& b : rated) {
            const double gap = a.bits - b.bits;
            if (gap < 20 || a.score >= b.score || a.password.size() < b.password.size())
                continue;
            const bool isGross = gap >= 30 && b.kind != Variant;
            gross += isGross;
            char line[200];
            std::snprintf(line, sizeof line, "  %-28s %5d / %5.1f  <  %-20s %5d / %5.1f%s\n", a.password.c_str(),
                          a.score, a.bits, b.password.c_str(), b.score, b.bits, isGross ? "  GROSS" : "");
            report << line;
        }
    }
    std::cout << report.str();
    EXPECT_EQ(gross, 0) << report.str();
#endif
}
