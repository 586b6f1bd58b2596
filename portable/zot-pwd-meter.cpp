#include "zot-pwd-meter.h"

#include "zot-trace.h"

#include <climits>
#include <cstring>
#include <string.h> // memmem

namespace ZotPwdMeter {

namespace {

const char symbols[] = "`!@$%^&*()_+-={}[]:\";',.<>/?\\|#";
static_assert(sizeof(symbols) - 1 == 31);

// Four rows of twelve keys, each an unshifted and a shifted character; an
// empty key is two NULs and matches nothing.
const char kbd_chars[4][12][2] = {
    {{'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},
     {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}},
    {{'q', 'Q'}, {'w', 'W'}, {'e', 'E'}, {'r', 'R'}, {'t', 'T'}, {'y', 'Y'},
     {'u', 'U'}, {'i', 'I'}, {'o', 'O'}, {'p', 'P'}, {'[', '{'}, {']', '}'}},
    {{'a', 'A'}, {'s', 'S'}, {'d', 'D'}, {'f', 'F'}, {'g', 'G'}, {'h', 'H'},
     {'j', 'J'}, {'k', 'K'}, {'l', 'L'}, {';', ':'}, {'\'', '"'}, {0, 0}},
    {{'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'}, {'b', 'B'}, {'n', 'N'},
     {'m', 'M'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {0, 0}, {0, 0}},
};

const int levels[5] = {0, 50, 100, 150, 200};

char16_t Lower(char16_t c)
{
    return IsHigher(c) ? char16_t(c - u'A' + u'a') : c;
}

// The standard-sequence test over a span, so that the runs of a password
// need no copies.
bool IsSequenceStandard(const char16_t* t, int len)
{
    if (len == 0)
        return true;
    if (len < 3 || len > 7)
        return false;
    bool allEqual = true;
    for (int i = 1; i < len; ++i)
        allEqual = allEqual && t[i] == t[0];
    if (allEqual)
        return true;
    for (int i = 0; i < len; ++i) {
        if (!IsDigit(t[i]))
            return false;
    }
    const int half = len / 2;
    if (len == 5 || len == 7) {
        if (std::memcmp(t, t + len - half, sizeof(char16_t) * size_t(half)) == 0)
            return true;
    }
    if (len % 2 == 0) {
        bool halvesRepeat = true;
        for (int i = 1; i < half; ++i)
            halvesRepeat = halvesRepeat && t[i] == t[0] && t[half + i] == t[half];
        if (halvesRepeat)
            return true;
    }
    for (bool up : {true, false}) {
        bool steps = true;
        for (int i = 1; i < len && steps; ++i)
            steps = t[i] == NextDigit(t[i - 1], up);
        if (steps)
            return true;
    }
    for (int k = 2; k <= 10 && k < len; ++k) {
        if (len % k != 0)
            continue;
        bool repeats = true;
        for (int i = k; i < len && repeats; ++i)
            repeats = t[i] == t[i - k];
        if (repeats)
            return true;
    }
    return false;
}

// Both neighbours of the middle key lie within one row and one column of it.
bool IsKeyboardWalk(const char16_t* w, bool& onKeyboard)
{
    int r[3], c[3];
    for (int i = 0; i < 3; ++i) {
        if (!FindKbdKey(w[i], r[i], c[i])) {
            onKeyboard = false;
            return false;
        }
    }
    onKeyboard = true;
    auto near = [&](int i) {
        const int dr = r[i] - r[1], dc = c[i] - c[1];
        return dr > -2 && dr < 2 && dc > -2 && dc < 2;
    };
    return near(0) && near(2);
}

// Each list entry's length and first two bytes, gathered once so that the
// dictionary step can pass over most entries without searching.
struct WordInfo {
    unsigned short length;
    unsigned char first, second;
};

const WordInfo* WordInfos()
{
    static WordInfo infos[kZotPasswordMeterWordCount];
    static const bool ready = [] {
        for (int i = 0; i < kZotPasswordMeterWordCount; ++i) {
            const char* word = zot_password_meter_dictionary[i];
            const size_t length = std::strlen(word);
            infos[i].length = length > 0xFFFF ? 0xFFFF : (unsigned short)length;
            infos[i].first = static_cast<unsigned char>(word[0]);
            infos[i].second = length > 1 ? static_cast<unsigned char>(word[1]) : 0;
        }
        return true;
    }();
    (void)ready;
    return infos;
}

// The bytes and the pairs of adjacent bytes of a text: an entry whose first
// byte, or first two bytes, are not among them cannot occur in the text.
class ByteSets
{
public:
    void Build(const unsigned char* text, size_t length)
    {
        std::memset(m_singles, 0, sizeof m_singles);
        std::memset(m_pairs, 0, sizeof m_pairs);
        for (size_t i = 0; i < length; ++i) {
            Set(m_singles, text[i]);
            if (i + 1 < length)
                Set(m_pairs, size_t(text[i]) << 8 | text[i + 1]);
        }
    }
    bool MayContain(const WordInfo& word) const
    {
        return word.length == 1 ? Test(m_singles, word.first)
                                : Test(m_pairs, size_t(word.first) << 8 | word.second);
    }

private:
    static void Set(unsigned long long* bits, size_t i) { bits[i / 64] |= 1ULL << (i % 64); }
    static bool Test(const unsigned long long* bits, size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }

    unsigned long long m_singles[256 / 64];
    unsigned long long m_pairs[65536 / 64];
};

// The dictionary step: removes list entries from the lower-cased password,
// longest first, and answers the deduction. The search runs over 8-bit text:
// every unit that no entry can contain (outside printable ASCII) becomes a
// byte that no entry holds either, so the matches are those of the wide text.
long long DictionaryDeduction(const CStringW& p, const char16_t* lower, int n)
{
    if (n <= 2)
        return 0;
    ZOT::CTempBuffer<unsigned char, 128> buffer;
    unsigned char* w = buffer.Allocate(size_t(n));
    for (int i = 0; i < n; ++i)
        w[i] = (lower[i] >= 0x21 && lower[i] <= 0x7E) ? static_cast<unsigned char>(lower[i]) : 0x80;
    size_t length = size_t(n);
    ByteSets present;
    present.Build(w, length);
    const WordInfo* infos = WordInfos();
    long long matched = 0;
    bool exact = false;
    for (int i = 0; i < kZotPasswordMeterWordCount && length > 2; ++i) {
        const WordInfo& info = infos[i];
        if (info.length > length || info.length == 0 || !present.MayContain(info))
            continue;
        const char* word = zot_password_meter_dictionary[i];
        unsigned char* hit = static_cast<unsigned char*>(memmem(w, length, word, info.length));
        if (!hit)
            continue;
        if (hit == w && info.length == size_t(n)) {
            bool same = true;
            for (int k = 0; k < n && same; ++k)
                same = p.GetString()[k] == char16_t(static_cast<unsigned char>(word[k]));
            exact = exact || same;
        }
        std::memmove(hit, hit + info.length, length - size_t(hit - w) - info.length);
        length -= info.length;
        matched += info.length;
        present.Build(w, length);
    }
    if (exact)
        return 12LL * n;
    return length == 0 ? 3 * matched : matched;
}

} // namespace

bool IsHigher(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return IsHigher(c) || IsLower(c); }

bool IsSymbol(char16_t c)
{
    return c != 0 && c < 0x80 && std::strchr(symbols, char(c)) != nullptr;
}

bool FindKbdKey(char16_t c, int& row, int& column)
{
    if (c == 0 || c >= 0x80)
        return false;
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 12; ++k) {
            if (kbd_chars[r][k][0] == char(c) || kbd_chars[r][k][1] == char(c)) {
                row = r + 1;
                column = k;
                return true;
            }
        }
    }
    return false;
}

bool isRepeat(const CStringW& t)
{
    const char16_t* s = t.GetString();
    for (int i = 1; i < t.GetLength(); ++i) {
        if (s[i] != s[0])
            return false;
    }
    return true;
}

bool isSequenceStandard(const CStringW& t)
{
    return IsSequenceStandard(t.GetString(), t.GetLength());
}

char16_t NextDigit(char16_t c, bool up)
{
    if (!IsDigit(c)) {
        ZOTASSERT(IsDigit(c));
        return 0;
    }
    if (up)
        return c == u'9' ? u'0' : char16_t(c + 1);
    return c == u'0' ? char16_t(0) : char16_t(c - 1);
}

} // namespace ZotPwdMeter

using namespace ZotPwdMeter;

void ZotGetPasswordMeterDictionary(const char**& words, int& count)
{
    words = zot_password_meter_dictionary;
    count = kZotPasswordMeterWordCount;
}

int CalcPasswordStrength(const CStringW& password)
{
    const char16_t* p = password.GetString();
    const int n = password.GetLength();
    if (n == 0)
        return 0;

    // Scores are summed in 64 bits: the base grows with the square of the
    // length and a pasted text of a few ten thousand units would overflow
    // an int. Beyond 2^20 units the result is INT_MAX whatever the base.
    const long long ln = n;
    long long score;
    if (n < 8)
        score = 12 * ln;
    else if (n <= (1 << 20))
        score = 2 * ln * ln;
    else
        score = 2LL << 40;

    // Class bonuses.
    long long upper = 0, lower = 0, digits = 0, syms = 0, middle = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = p[i];
        upper += IsHigher(c);
        lower += IsLower(c);
        digits += IsDigit(c);
        syms += IsSymbol(c);
        if (i > 0 && i < n - 1 && (IsDigit(c) || IsSymbol(c)))
            ++middle;
    }
    if (upper > 0)
        score += 3 * (ln - upper);
    if (lower > 0)
        score += 3 * (ln - lower);
    if (digits > 0)
        score += 3 * (ln - digits) + 2 * digits;
    if (syms > 0)
        score += 2 * (ln - syms) + 2 * syms;
    if (middle > 0)
        score += 2 * middle;

    // A single class.
    if (upper + lower == ln)
        score -= 3 * ln;
    if (digits == ln)
        score -= 6 * ln;

    // Adjacent pairs.
    for (int i = 1; i < n; ++i) {
        const char16_t a = p[i - 1], b = p[i];
        if (a == b)
            score -= 3;
        if (IsHigher(a) && IsHigher(b))
            score -= 2;
        if (IsLower(a) && IsLower(b))
            score -= 2;
        if (IsDigit(a) && IsDigit(b))
            score -= 4;
    }

    // Runs of three: letters one apart from the middle one on both sides
    // (zig-zags included), digits rising or falling by one.
    for (int i = 2; i < n; ++i) {
        const char16_t a = p[i - 2], b = p[i - 1], c = p[i];
        if (IsLetter(a) && IsLetter(b) && IsLetter(c)) {
            const int da = int(Lower(a)) - int(Lower(b)), dc = int(Lower(c)) - int(Lower(b));
            if ((da == 1 || da == -1) && (dc == 1 || dc == -1))
                score -= 12;
        } else if (IsDigit(a) && IsDigit(b) && IsDigit(c)) {
            if ((b == a + 1 && c == b + 1) || (b + 1 == a && c + 1 == b))
                score -= 12;
        }
    }

    // Keyboard walks, from the start up to the first unit off the keyboard.
    long long walks = 0;
    for (int i = 2; i < n; ++i) {
        bool onKeyboard = true;
        const bool walk = IsKeyboardWalk(p + i - 2, onKeyboard);
        if (!onKeyboard)
            break;
        walks += walk;
    }
    score -= 8 * walks;

    // Standard sequences. A password that is one as a whole loses 12 points
    // per unit, as much as one that is a list word; the runs inside a longer
    // password lose 3 points per unit.
    CStringW folded(password);
    folded.MakeLower();
    if (IsSequenceStandard(folded.GetString(), n)) {
        score -= 12 * ln;
    } else {
        long long inRuns = 0;
        int start = 0;
        while (start < n) {
            const char16_t c = p[start];
            bool (*cls)(char16_t) = IsDigit(c) ? IsDigit : IsLower(c) ? IsLower : IsHigher(c) ? IsHigher : nullptr;
            int end = start + 1;
            if (cls) {
                while (end < n && cls(p[end]))
                    ++end;
                if (IsSequenceStandard(p + start, end - start))
                    inRuns += end - start;
            }
            start = end;
        }
        score -= 3 * inRuns;
    }

    score -= DictionaryDeduction(password, folded.GetString(), n);

    if (score > INT_MAX)
        return INT_MAX;
    if (score < INT_MIN)
        return INT_MIN;
    return int(score);
}

int ZotPasswordStrengthLevelForScore(int score)
{
    for (int i = 4; i >= 1; --i) {
        if (score >= levels[i])
            return i;
    }
    return 0;
}

int ZotGetPasswordStrengthLevel(const CStringW& password)
{
    return ZotPasswordStrengthLevelForScore(CalcPasswordStrength(password));
}
