// Parametric logins and search addresses: finding, counting and filling
// placeholders.

#include "QvParametric.h"

#include "BinFile.h"
#include "QvUrlParts.h"
#include "zot-string-util.h"
#include "zot-trace.h"

const char16_t* const g_aszQvArgMarks[3] = {u"%arg", u"%qvarg", u"%query"};

namespace {

constexpr int kMaxValuePosition = 1000;

int MarkLength(const char16_t* mark)
{
    return CStringW(mark).GetLength();
}

bool IsNoteField(const CPasscard::CField& field)
{
    return field.m_sName == u"Note$" || field.m_sName == u"$Note$";
}

void CutEncoding(CStringW& encoding)
{
    const int dash = encoding.Find(u'-');
    if (dash >= 0)
        encoding = encoding.Left(dash);
}

/** The value position an index selects; false for a non-numeric index. */
bool IndexToPosition(const CStringW& index, int& position)
{
    unsigned int n = 0;
    if (!ToNumber(index, n))
        return false;
    position = n == 0 ? 0 : int(n - 1 > unsigned(kMaxValuePosition) ? unsigned(kMaxValuePosition) : n - 1);
    return true;
}

} // namespace

bool QvParseNextQvArg(const CStringW& text, const char16_t* mark, bool bareAllowed, int start, int& placeStart,
                      int& placeEnd, CStringW& index, CStringW& encoding)
{
    const int markLength = MarkLength(mark);
    const CStringW word(mark + 1);
    if (bareAllowed && start == 0 && text.GetLength() >= markLength - 1 &&
        text.Left(markLength - 1).CompareNoCase(word) == 0) {
        placeStart = 0;
        placeEnd = text.GetLength();
        const int colon = text.ReverseFind(u':');
        if (colon > 0) {
            index = text.Mid(markLength - 1, colon - (markLength - 1));
            encoding = text.Mid(colon + 1);
        } else {
            index = text.Mid(markLength - 1);
            encoding.Empty();
        }
        CutEncoding(encoding);
        return true;
    }

    const int at = QvFindNoCase(text, mark, start, false);
    if (at < 0)
        return false;
    const int after = at + markLength;
    const int close = text.Find(u'%', after);
    if (close < 0)
        return false;
    placeStart = at;
    placeEnd = close + 1;
    int colon = close - 1;
    while (colon >= after && text[colon] != u':')
        --colon;
    if (colon >= after) {
        index = text.Mid(after, colon - after);
        encoding = text.Mid(colon + 1, close - colon - 1);
    } else {
        index = text.Mid(after, close - after);
        encoding.Empty();
    }
    CutEncoding(encoding);
    return true;
}

bool QvIsParametricValue(const CStringW& text, const char16_t* mark)
{
    int from = 0, to = 0;
    CStringW index, encoding;
    return QvParseNextQvArg(text, mark, true, 0, from, to, index, encoding);
}

void QvCountIndexedQvArgs(const CStringW& text, const char16_t* mark, int& highest)
{
    int start = 0;
    int from = 0, to = 0;
    CStringW index, encoding;
    while (start <= text.GetLength() && QvParseNextQvArg(text, mark, true, start, from, to, index, encoding)) {
        int position = 0;
        if (IndexToPosition(index, position) && position + 1 > highest)
            highest = position + 1;
        start = to;
        if (to >= text.GetLength())
            break;
    }
}

int QvGetMaxArgIndex(const CStringW& text)
{
    int highest = 0;
    for (const char16_t* mark : g_aszQvArgMarks)
        QvCountIndexedQvArgs(text, mark, highest);
    return highest;
}

// ---- detection -----------------------------------------------------------------------------

bool QvIsParametricURL(const CStringW& address, bool withArg)
{
    return QvIsParametricValue(address, u"%qvarg") || (withArg && QvIsParametricValue(address, u"%arg")) ||
           QvIsParametricValue(address, u"%query");
}

bool QvIsParametricURL(const CPasscard& login, bool withArg)
{
    return QvIsParametricURL(login.m_sGotoURL, withArg) || QvIsParametricURL(login.m_sMatchURL, withArg);
}

bool QvHasParametricFields(const CPasscard& login, bool withArg)
{
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;) {
        const CPasscard::CField& field = login.m_lFields.GetNext(pos);
        if (IsNoteField(field))
            continue;
        if (QvIsParametricValue(field.m_sValue, u"%qvarg") || (withArg && QvIsParametricValue(field.m_sValue, u"%arg")))
            return true;
    }
    return false;
}

bool QvIsParametricPasscard(const CPasscard& login, bool withAddress, bool withArg)
{
    return QvHasParametricFields(login, withArg) || (withAddress && QvIsParametricURL(login, withArg));
}

bool QvIsParametricWithFormFilling(const CPasscard& login, bool withArg)
{
    if (QvHasParametricFields(login, withArg))
        return true;
    int withValue = 0;
    for (POSITION pos = login.m_lFields.GetHeadPosition(); pos;)
        if (!login.m_lFields.GetNext(pos).m_sValue.IsEmpty())
            ++withValue;
    if (login.FindNoteField(0))
        --withValue;
    return withValue >= 1;
}

bool QvIsDomainAutocompleteURL(const CStringW& address)
{
    return !address.IsEmpty() && address[0] == u'.';
}

bool QvIsDomainAutocompleteWithArg(const CStringW& address)
{
    // The address parser unescapes before splitting, which would turn the
    // placeholder's own "%" into characters; and it reads an address without
    // a scheme as all path. A literal "%" and a default scheme keep the host.
    CStringW literal = address;
    literal.Replace(u"%", u"%25");
    if (literal.Find(u"://") < 0)
        literal = u"http://" + literal;
    CStringW scheme, host, path, extra;
    QvGetUrlParts(literal, scheme, host, path, extra);
    if (!scheme.IsEmpty() && scheme.CompareNoCase(u"http") != 0 && scheme.CompareNoCase(u"https") != 0)
        return false;
    if (!path.IsEmpty() || !extra.IsEmpty() || !QvIsParametricURL(host, true))
        return false;
    return host.GetLength() >= 5 && host.Left(5).CompareNoCase(u"www.%") == 0;
}

void QvDomainAutocompletePromptAdjust(CStringW& prompt, const CStringW& suffix)
{
    if (suffix.IsEmpty() || suffix[0] != u'.')
        return;
    const int www = QvFindNoCase(prompt, u"www.%", 0, false);
    if (www < 0)
        return;
    const int end = QvFindSubString(prompt, (CStringW(u"%") + suffix).GetString(), www + 4, true, false);
    if (end < 0)
        return;
    prompt.Delete(end + 1, suffix.GetLength());
    prompt.Delete(www, 4);
}

// ---- expansion ------------------------------------------------------------------------------

int QvExpandParametricValue(CStringW& text, const ZOT::CZotArray<CStringW>& values, bool encodeByDefault)
{
    if (values.IsEmpty())
        return 0;
    return QvExpandIndexedParameters(text, u"%query", false, values, encodeByDefault) +
           QvExpandIndexedParameters(text, u"%qvarg", true, values, encodeByDefault) +
           QvExpandIndexedParameters(text, u"%arg", true, values, encodeByDefault);
}

int QvExpandIndexedParameters(CStringW& text, const char16_t* mark, bool bareAllowed,
                              const ZOT::CZotArray<CStringW>& values, bool encodeByDefault)
{
    int replaced = 0;
    int start = 0;
    int from = 0, to = 0;
    CStringW index, encoding;
    // The bare form is looked for only by the first search: after a
    // replacement, position 0 may hold an inserted value or literal text.
    bool first = true;
    while (start <= text.GetLength() &&
           QvParseNextQvArg(text, mark, bareAllowed && first, start, from, to, index, encoding)) {
        first = false;
        int position = 0;
        if (!IndexToPosition(index, position) || size_t(position) >= values.GetCount())
            break;
        const CStringW value = QvApplyParameterEncoding(values[size_t(position)], encoding, encodeByDefault);
        text = text.Left(from) + value + text.Mid(to);
        start = from + value.GetLength();
        ++replaced;
    }
    return replaced;
}

int QvAskForParameters(void*, const CStringW&, const CPasscard&)
{
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    return 1;
}
