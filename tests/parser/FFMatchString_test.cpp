/*
 * Runs caption texts through the normalising, marker-parsing, translating and select-value helpers
 * and compares the results with literal strings, blanks included. The tests mostly walk a table of
 * rows, and a trace names the row that failed. CTitleStringData is checked first, since
 * CMatchStringData keeps one as m_Title and QvNormalizeSelectValue appends them to an array. One
 * test takes its expected letters from Python's Unicode tables instead of from literals.
 */
#include <gtest/gtest.h>

#include <string>

#include "FFMatchString.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-utf.h"

namespace {

TEST(CTitleStringData, NormalisesCaptionsIntoWords)
{
    struct Case
    {
        const char16_t* text;
        // Punctuation turns into a blank and brackets stand apart as words of their own. A blank
        // made from a closing mark stays, so "Name:" gives "name " with the blank at the end.
        const char16_t* words;
        // Outer and inner words are the text outside and inside the brackets, trimmed, so "Name:"
        // gives "name" here while m_sWords keeps its last blank.
        const char16_t* outer;
        const char16_t* inner;
        // Goes to 0 for a stray closing bracket as well as for an opening one that is not closed.
        int balanced;
        // Set by a single unpaired bracket too, so it says nothing about balance.
        int brackets;
        // Brackets are not counted but other signs standing alone are: "phone & fax" has 3 words,
        // and "( zip ) code" has 2.
        int count;
    };
    // Traced: "First Name (as in passport):" has first, name, as, in and passport, hence 5 words,
    // with the first two outside. Square and full-width brackets become round ones. Nested
    // brackets count as balanced, and "((a))" leaves "a" inside and nothing outside.
    const Case cases[] = {
        {u"", u"", u"", u"", 1, 0, 0},
        {u"  \t ", u"", u"", u"", 1, 0, 0},
        {u"First Name (as in passport):", u"first name ( as in passport ) ", u"first name", u"as in passport", 1, 1, 5},
        {u"Name:", u"name ", u"name", u"", 1, 0, 1},
        {u"*Name", u" name", u"name", u"", 1, 0, 1},
        {u"   Name", u"name", u"name", u"", 1, 0, 1},
        {u"a ) b", u"a ) b", u"a b", u"", 0, 1, 2},
        {u"a (b", u"a ( b", u"a", u"b", 0, 1, 2},
        {u"[Zip]", u"( zip ) ", u"", u"zip", 1, 1, 1},
        {u"(Zip)Code", u"( zip ) code", u"code", u"zip", 1, 1, 2},
        {u"John's card", u"john card", u"john card", u"", 1, 0, 2},
        {u"L'Adresse", u"l adresse", u"l adresse", u"", 1, 0, 2},
        {u"Stra\u00DFe", u"strasse", u"strasse", u"", 1, 0, 1},
        {u"caf\u00E9", u"cafe", u"cafe", u"", 1, 0, 1},
        {u"no\u00EBl", u"no\u00EBl", u"no\u00EBl", u"", 1, 0, 1},
        {u"\u00C9COLE", u"ecole", u"ecole", u"", 1, 0, 1},
        {u"E-Mail #2", u"e mail #2", u"e mail #2", u"", 1, 0, 3},
        {u"Phone & Fax", u"phone & fax", u"phone & fax", u"", 1, 0, 3},
        {u"first\u2605name", u"first\u2605name", u"first\u2605name", u"", 1, 0, 1},
        {u"\uFF08Zip\uFF09", u"( zip ) ", u"", u"zip", 1, 1, 1},
        {u"\uFF21\uFF22c\uFF03", u"abc#", u"abc#", u"", 1, 0, 1},
        {u"N\u00B0", u"n\u00B0", u"n\u00B0", u"", 1, 0, 1},
        {u"((a))", u"( ( a ) ) ", u"", u"a", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(CStringW(c.text)).GetString());
        const CTitleStringData t(c.text);
        EXPECT_EQ(t.m_sWords, c.words);
        EXPECT_EQ(t.m_sOuterWords, c.outer);
        EXPECT_EQ(t.m_sInnerWords, c.inner);
        EXPECT_EQ(t.m_bBalanced, c.balanced);
        EXPECT_EQ(t.m_bHasBrackets, c.brackets);
        EXPECT_EQ(t.m_nWordsCount, c.count);
    }
}

TEST(CTitleStringData, RebuildsAndClears)
{
    // Starts unbalanced and with a bracket, so the assignment below has to reset both flags and
    // not just replace the words.
    CTitleStringData t(u"(open");
    EXPECT_EQ(t.m_bBalanced, 0);
    t = CStringW(u"Last Name");
    EXPECT_EQ(t.m_sWords, u"last name");
    EXPECT_EQ(t.m_bBalanced, 1);
    EXPECT_EQ(t.m_bHasBrackets, 0);
    // Rebuilding from its own words must not read the string being rebuilt.
    t = t.m_sWords;
    EXPECT_EQ(t.m_sWords, u"last name");
    // An empty text counts as balanced, so Clear must bring the flag back to 1 and not to 0.
    t.Clear();
    EXPECT_TRUE(t.m_sWords.IsEmpty());
    EXPECT_EQ(t.m_nWordsCount, 0);
    EXPECT_EQ(t.m_bBalanced, 1);
}

// The accent folding keeps the base letter that canonical decomposition
// gives for the letters it folds, and leaves the other accented letters as
// they are.
TEST(CTitleStringData, FoldsAccentsToTheirDecomposedBaseLetter)
{
    KV_REQUIRE_PEER(python, "python3");
    const CStringW folded = u"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u0105\u00E7\u0107\u010D\u00E8\u00E9\u00EA\u0119"
                            u"\u011B\u00ED\u00EF\u00F1\u0144\u00F3\u00F4\u00F6\u014D\u00FA\u00FC\u016F\u00FD\u011F"
                            u"\u0159\u015B\u015F\u0161\u017A\u017C\u017E";
    // These letters have a decomposition as well, yet must come through unchanged. Folding one of
    // them would change the words that rules are compared with.
    const CStringW kept = u"\u00EB\u00EC\u00EE\u00F2\u00F5\u00F9\u00FB\u00FF";
    std::string out;
    // Writes the first character of the decomposed form, which is the base letter. One character
    // goes out for each one read, so positions in the output match positions in the input.
    const std::string script = "import sys, unicodedata\n"
                               "for ch in sys.stdin.read():\n"
                               "    sys.stdout.write(unicodedata.normalize('NFD', ch)[0])\n";
    ASSERT_EQ(kvtest::RunPython(script, QvUnicodeToUtf8(folded).GetString(), out), 0);
    const CStringW bases = QvUtf8ToUnicode(out.c_str());
    // Must stop the test on a difference, because the loop below uses one index for both strings.
    ASSERT_EQ(bases.GetLength(), folded.GetLength());
    for (int i = 0; i < folded.GetLength(); ++i) {
        SCOPED_TRACE(int(folded[i]));
        const CStringW letter(folded[i], 1);
        EXPECT_EQ(CTitleStringData(letter).m_sWords, CStringW(bases[i], 1));
        // The capital letter folds the same way.
        CStringW capital = letter;
        capital.MakeUpper();
        EXPECT_EQ(CTitleStringData(capital).m_sWords, CStringW(bases[i], 1));
    }
    for (int i = 0; i < kept.GetLength(); ++i) {
        const CStringW letter(kept[i], 1);
        EXPECT_EQ(CTitleStringData(letter).m_sWords, letter);
    }
    // Letters without a decomposition that still fold.
    struct Case { const char16_t* in; const char16_t* out; };
    // Stroke letters and the dotless i become plain letters, while the last three letters stay
    // whole.
    const Case cases[] = {{u"\u00F8", u"o"}, {u"\u0142", u"l"}, {u"\u0131", u"i"}, {u"\u00E6", u"\u00E6"},
                          {u"\u00F0", u"\u00F0"}, {u"\u00FE", u"\u00FE"}};
    for (const Case& c : cases)
        EXPECT_EQ(CTitleStringData(c.in).m_sWords, c.out);
}

TEST(CMatchStringData, TakesMarkersAndBuildsCompactForm)
{
    struct Case
    {
        const char16_t* text;
        // A leading @ sets this, and an = after it or at the start sets the exact flag. A lone @
        // is kept as a word, whereas a lone = is taken as a marker and leaves no words.
        int nameOnly;
        int exact;
        const char16_t* words;
        // The words without blanks and brackets, for comparing with page field names: "first name
        // ( x ) " becomes "firstnamex".
        const char16_t* compact;
        // Put together from the markers and the normalised words, so "  @ = Zip Code " comes back
        // as "@=zip code".
        const char16_t* representation;
    };
    const Case cases[] = {
        {u"@", 0, 0, u"@", u"@", u"@"},
        {u"@=zip", 1, 1, u"zip", u"zip", u"@=zip"},
        {u"  @ = Zip Code ", 1, 1, u"zip code", u"zipcode", u"@=zip code"},
        {u"=", 0, 1, u"", u"", u"="},
        {u"= Exact", 0, 1, u"exact", u"exact", u"=exact"},
        {u"First-Name (x):", 0, 0, u"first name ( x ) ", u"firstnamex", u"first name ( x ) "},
        {u"e-mail #", 0, 0, u"e mail #", u"email#", u"e mail #"},
        {u"", 0, 0, u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(CStringW(c.text)).GetString());
        const CMatchStringData m(c.text);
        EXPECT_EQ(m.m_bNameOnly, c.nameOnly);
        EXPECT_EQ(m.m_bExact, c.exact);
        EXPECT_EQ(m.m_Title.m_sWords, c.words);
        EXPECT_EQ(m.m_sCompact, c.compact);
        EXPECT_EQ(m.GetStringRepresentation(), c.representation);
    }
}

TEST(QvTranslateWords, ReplacesWholeWordsOnly)
{
    struct Case { const char16_t* in; const char16_t* out; };
    // Articles vanish, also inside brackets, and a word may turn into two, as "Voornaam:" does.
    // Unknown words such as "carte" pass through. The extra blanks belong to the expected text.
    const Case cases[] = {
        {u"", u""},
        {u"Telefon Nr.", u"phone  number ."},
        {u"The Adresse", u" address"},
        {u"E-Mail & Tel", u"e-mail  and   phone "},
        {u"N\u00B0 de carte", u"number de carte"},
        {u"Voornaam:", u"first name :"},
        {u"Plaats", u" city"},
        {u"1\u00BA Apellido", u" 1  apellido"},
        {u"phone#", u"phone number"},
        {u"Telephones", u"phones"},
        {u"telefonnummer", u"telefonnummer"}, // not in the table as a whole word
        {u"Hausnummer/Huisnr", u" hausnr / hausnr "},
        {u"(a)", u"()"},
        {u"...", u"..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QvUnicodeToUtf8(CStringW(c.in)).GetString());
        // The translation changes its argument in place, so it works on a copy of the row's text.
        CStringW text = c.in;
        QvTranslateWords(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(QvNormalizeSelectValue, AppendsTitleAndWords)
{
    ZOT::CZotArray<CTitleStringData> titles;
    ZOT::CZotArray<CStringW> words;
    // Results are appended and either array may be null. Three calls with one null in each of the
    // last two therefore leave two titles and two words.
    QvNormalizeSelectValue(u"  New York (NY) ", &titles, &words);
    QvNormalizeSelectValue(u"\u6771\u4EAC \u90FD (\u65E5\u672C)", &titles, nullptr);
    QvNormalizeSelectValue(u"NY", nullptr, &words);
    ASSERT_EQ(titles.GetCount(), 2u);
    ASSERT_EQ(words.GetCount(), 2u);
    EXPECT_EQ(titles[0].m_sWords, u"new york ( ny ) ");
    EXPECT_EQ(titles[0].m_sOuterWords, u"new york");
    EXPECT_EQ(words[0], u"new york ( ny ) ");
    EXPECT_EQ(words[1], u"ny");
    // Scripts without blanks between words lose every blank.
    EXPECT_EQ(titles[1].m_sWords, u"\u6771\u4EAC\u90FD(\u65E5\u672C)");
    EXPECT_EQ(titles[1].m_sOuterWords, u"\u6771\u4EAC\u90FD");
    EXPECT_EQ(titles[1].m_sInnerWords, u"\u65E5\u672C");
}

TEST(QvIsCJKText, LooksForUnitsFromU3000)
{
    // One unit in the range is enough. The rows fix both edges: U+2FFF and U+E000 are outside,
    // U+3000 and U+D7FF inside.
    EXPECT_FALSE(QvIsCJKText(u"abc \u2FFF"));
    EXPECT_TRUE(QvIsCJKText(u"a\u3000"));
    EXPECT_TRUE(QvIsCJKText(u"\uD7FF"));
    EXPECT_FALSE(QvIsCJKText(u"\uE000"));
}

} // namespace
