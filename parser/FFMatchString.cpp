#include "FFMatchString.h"

#include "zot-base.h"
#include "zot-map.h"

namespace {

constexpr char16_t kBlackStar = 0x2605;

/** The plain letter that an accented letter is compared as, or 0 when the
 *  letter keeps its accent (ë, ì, î, ò, õ, ù, û, ÿ and the rest stay). */
char16_t FoldAccent(char16_t c)
{
    switch (c) {
    case 0x00E0: case 0x00E1: case 0x00E2: case 0x00E3: case 0x00E4: case 0x00E5: case 0x0105:
        return u'a';
    case 0x00E7: case 0x0107: case 0x010D:
        return u'c';
    case 0x00E8: case 0x00E9: case 0x00EA: case 0x0119: case 0x011B:
        return u'e';
    case 0x00ED: case 0x00EF: case 0x0130: case 0x0131:
        return u'i';
    case 0x00F1: case 0x0144:
        return u'n';
    case 0x00F3: case 0x00F4: case 0x00F6: case 0x00F8: case 0x014D:
        return u'o';
    case 0x00FA: case 0x00FC: case 0x016F:
        return u'u';
    case 0x00FD:
        return u'y';
    case 0x011F:
        return u'g';
    case 0x0142:
        return u'l';
    case 0x0159:
        return u'r';
    case 0x015B: case 0x015F: case 0x0161:
        return u's';
    case 0x017A: case 0x017C: case 0x017E:
        return u'z';
    default:
        return 0;
    }
}

bool IsAllSpace(const CStringW& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (!IsWCharSpace(text[i]))
            return false;
    return true;
}

void RemoveSpaces(CStringW& text)
{
    CStringW out;
    for (int i = 0; i < text.GetLength(); ++i)
        if (!IsWCharSpace(text[i]))
            out.AppendChar(text[i]);
    text = out;
}

struct WordPair
{
    const char16_t* word;
    const char16_t* replacement;
};

// Foreign and abbreviated words of captions, and what the rules call them.
// Blanks inside a replacement are part of it.
const WordPair kLookupTable[] = {
    {u"a", u""},
    {u"the", u""},
    {u"la", u""},
    {u"adres", u"address"},
    {u"adress", u"address"},
    {u"adresse", u"address"},
    {u"addresse", u"address"},
    {u"osoite", u"address"},
    {u"ausst", u"issue"},
    {u"ausstellung", u"issue"},
    {u"datum", u"date"},
    {u"und", u" and "},
    {u"&", u" and "},
    {u"et", u" and "},
    {u"nom", u"name"},
    {u"nome", u"name"},
    {u"nimi", u"name"},
    {u"#", u"number"},
    {u"nummer", u"number"},
    {u"numer", u"number"},
    {u"numero", u"number"},
    {u"n\u00B0", u"number"},
    {u"n\u00BA", u"number"},
    {u"nr", u" number "},
    {u"num", u" number "},
    {u"1\u00BA", u" 1 "},
    {u"one", u" 1 "},
    {u"2\u00BA", u" 2 "},
    {u"two", u" 2 "},
    {u"three", u" 3 "},
    {u"four", u" 4 "},
    {u"five", u" 5 "},
    {u"dag", u"day"},
    {u"hausnummer", u" hausnr "},
    {u"huisnummer", u" hausnr "},
    {u"huisnr", u" hausnr "},
    {u"straat", u" strasse "},
    {u"postleitzahl", u" plz "},
    {u"through", u" thru "},
    {u"kaart", u"card"},
    {u"kartyaszam", u"card number"},
    {u"licence", u"license"},
    {u"maned", u"month"},
    {u"mobil", u" mobile "},
    {u"mobiel", u"mobile"},
    {u"mobiele", u"mobile"},
    {u"movil", u"mobile"},
    {u"mobielnummer", u"mobile number"},
    {u"ocupacion", u"occupation"},
    {u"organisation", u"organization"},
    {u"tel", u" phone "},
    {u"phn", u"phone"},
    {u"telephone", u"phone"},
    {u"telephon", u"phone"},
    {u"telefon", u"phone"},
    {u"telefone", u"phone"},
    {u"telefonico", u"phone"},
    {u"telefono", u"phone"},
    {u"telefoon", u"phone"},
    {u"telefoonnummer", u"phone"},
    {u"telefonunuz", u"phone"},
    {u"tlf", u"phone"},
    {u"puhelin", u"phone"},
    {u"phone#", u"phone number"},
    {u"telefoonummer", u"phone number"},
    {u"telephones", u"phones"},
    {u"secundario", u" second "},
    {u"secondary", u" second "},
    {u"plaats", u" city"},
    {u"geslacht", u"sex"},
    {u"geschlecht", u"sex"},
    {u"voornaam", u"first name "},
    {u"achternaam", u"last name"},
    {u"emailadres", u"email"},
    {u"areacode", u"area code"},
    {u"mastercard", u"master card"},
    {u"dept", u"department"},
    {u"koti", u"home"},
    {u"kotiin", u"home"},
    {u"privado", u"home"},
    {u"oficina", u"work"},
    {u"tyo", u"work"},
    {u"tyohon", u"work"},
    {u"utlopsdato", u"expiration date"},
    {u"kortholder", u"cardholder"},
    {u"cellphone", u"cell phone"},
};
static_assert(sizeof(kLookupTable) / sizeof(kLookupTable[0]) == 86, "the word table has 86 pairs");

const char16_t* LookupWord(const CStringW& word)
{
    // Built once; the table never changes afterwards.
    static const ZOT::CZotMap<CStringW, const char16_t*> map = [] {
        ZOT::CZotMap<CStringW, const char16_t*> m(131);
        for (const WordPair& p : kLookupTable)
            m.SetAt(CStringW(p.word), p.replacement);
        return m;
    }();
    const auto* pair = map.Lookup(word);
    return pair ? pair->m_value : nullptr;
}

} // namespace

bool QvIsWordChar(char16_t c)
{
    return IsWCharAlphaNumeric(c) || c == u'#' || c == u'&' || c == u'@' || c == kBlackStar;
}

bool QvIsCJKText(const CStringW& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= 0x3000 && text[i] <= 0xDFFF)
            return true;
    return false;
}

// ---- CTitleStringData ----------------------------------------------------------------

void CTitleStringData::Clear()
{
    m_sWords.Empty();
    m_sOuterWords.Empty();
    m_sInnerWords.Empty();
    m_bBalanced = 1;
    m_bHasBrackets = 0;
    m_nWordsCount = 0;
}

void CTitleStringData::Build(const CStringW& source)
{
    // The source may be one of our own strings; work on a copy.
    const CStringW text = source;
    Clear();
    const int n = text.GetLength();
    if (n == 0 || IsAllSpace(text))
        return;
    m_sWords.Preallocate(n);
    m_sOuterWords.Preallocate(n);

    int i = 0;
    while (i < n && IsWCharSpace(text[i]))
        ++i;
    int depth = 0;
    bool atStart = true;
    bool separatorPending = false;
    char16_t pending = 0;

    while (pending || i < n) {
        char16_t c;
        if (pending) {
            c = pending;
            pending = 0;
        } else {
            c = WCharToLower(text[i++]);
            if (c >= 0xFE5F)
                c = WCharToNormalWidth(c);
        }

        if (c == u'\'') {
            if (i < n && (text[i] == u's' || text[i] == u'S')) {
                ++i; // a possessive "'s" vanishes with its letter
                continue;
            }
            c = u' ';
        } else if (c == 0x00DF) {
            c = u's';
            pending = u's';
        } else if (char16_t plain = FoldAccent(c)) {
            c = plain;
        }

        CStringW& depthWords = depth > 0 ? m_sInnerWords : m_sOuterWords;
        if (QvIsWordChar(c)) {
            if (atStart || separatorPending)
                ++m_nWordsCount;
            if (separatorPending) {
                if (!depthWords.IsEmpty())
                    depthWords.AppendChar(u' ');
                m_sWords.AppendChar(u' ');
            }
            m_sWords.AppendChar(c);
            depthWords.AppendChar(c);
            atStart = false;
            separatorPending = false;
            continue;
        }

        separatorPending = true;
        if (c == u'(' || c == u'[') {
            if (!m_sWords.IsEmpty())
                m_sWords.AppendChar(u' ');
            m_sWords.AppendChar(u'(');
            ++depth;
            m_bHasBrackets = 1;
        } else if (c == u')' || c == u']') {
            if (!m_sWords.IsEmpty())
                m_sWords.AppendChar(u' ');
            m_sWords.AppendChar(u')');
            if (depth <= 0)
                m_bBalanced = 0;
            --depth;
            m_bHasBrackets = 1;
        }
    }
    if (separatorPending)
        m_sWords.AppendChar(u' ');
    if (depth != 0)
        m_bBalanced = 0;
}

// ---- CMatchStringData ----------------------------------------------------------------

CMatchStringData::CMatchStringData(CStringW text)
{
    text.Trim();
    if (text.GetLength() > 1 && text[0] == u'@') {
        m_bNameOnly = 1;
        text.Delete(0, 1);
    }
    text.TrimLeft();
    if (!text.IsEmpty() && text[0] == u'=') {
        m_bExact = 1;
        text.Delete(0, 1);
    }
    text.TrimLeft();
    m_Title = text;
    const CStringW& words = m_Title.m_sWords;
    m_sCompact.Preallocate(words.GetLength());
    for (int i = 0; i < words.GetLength(); ++i)
        if (QvIsWordChar(words[i]))
            m_sCompact.AppendChar(words[i]);
}

CStringW CMatchStringData::GetStringRepresentation() const
{
    CStringW out;
    if (m_bNameOnly)
        out.AppendChar(u'@');
    if (m_bExact)
        out.AppendChar(u'=');
    out += m_Title.m_sWords;
    return out;
}

// ---- word translation and option texts -------------------------------------------------

void QvTranslateWords(CStringW& text)
{
    if (text.IsEmpty())
        return;
    text.MakeLower();
    const int n = text.GetLength();
    CStringW out;
    out.Preallocate(n);
    int i = 0;
    while (i < n) {
        while (i < n && !QvIsWordChar(text[i]))
            out.AppendChar(text[i++]);
        const int start = i;
        while (i < n && QvIsWordChar(text[i]))
            ++i;
        if (i == start)
            break;
        const CStringW word = text.Mid(start, i - start);
        if (const char16_t* replacement = LookupWord(word))
            out += replacement;
        else
            out += word;
    }
    text = out;
}

void QvNormalizeSelectValue(const CStringW& value, ZOT::CZotArray<CTitleStringData>* titles,
                            ZOT::CZotArray<CStringW>* words)
{
    CStringW trimmed = value;
    trimmed.Trim();
    CTitleStringData title(trimmed);
    if (QvIsCJKText(trimmed)) {
        RemoveSpaces(title.m_sWords);
        RemoveSpaces(title.m_sOuterWords);
        RemoveSpaces(title.m_sInnerWords);
    }
    if (titles)
        titles->Add(title);
    if (words)
        words->Add(title.m_sWords);
}
