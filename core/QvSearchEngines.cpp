#include "QvSearchEngines.h"

#include <algorithm>
#include <climits>
#include <link.h>
#include <unistd.h>

#include "QvParametric.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-utf.h"

// ---- the description ----------------------------------------------------------------

CSearchEngineDescr::CSearchEngineDescr(int32_t id, int32_t titleIds, const CStringW& title, int32_t hotKey,
                                       const CStringW& query, bool enabled)
    : CSearchEngineDescr(id, titleIds, QV_IDS_QUERY_PHRASE, title, hotKey, query, enabled)
{
}

CSearchEngineDescr::CSearchEngineDescr(int32_t id, int32_t titleIds, int32_t phraseIds, const CStringW& title,
                                       int32_t hotKey, const CStringW& query, bool enabled)
    : m_nId(id), m_nTitleIds(titleIds), m_nPhraseIds(phraseIds), m_nHotKey(hotKey), m_bEnabled(enabled),
      m_sQuery(query), m_sTitle(title)
{
}

CStringW CSearchEngineDescr::GetQuery() const
{
    if (!m_sQuery.IsEmpty())
        return m_sQuery;
    if (m_nQueryIds > 0)
        return CLocalizedString(unsigned(m_nQueryIds));
    return CStringW();
}

bool CSearchEngineDescr::IsURLAutocomplete() const
{
    const CStringW query = GetQuery();
    return !query.IsEmpty() && query[0] == u'.';
}

void CSearchEngineDescr::SetDefaultIDS()
{
    if (IsURLAutocomplete()) {
        m_nTitleIds = m_sTitle.IsEmpty() ? QV_IDS_URL_COMPLETE_GOTO : 0;
        m_nPhraseIds = QV_IDS_URL_COMPLETE_PHRASE;
    } else {
        m_nTitleIds = m_sTitle.IsEmpty() ? QV_IDS_SEARCH_IN : 0;
        m_nPhraseIds = QV_IDS_QUERY_PHRASE;
    }
}

CStringW CSearchEngineDescr::GetTitle() const
{
    // A rebuilt description (text id -1) is never shown; it reads as its title.
    if (IsSearchCard()) {
        const CStringW name = XwGetFileNameOfIntFilePath(m_sFileName);
        if (m_nTitleIds > 0)
            return CLocalizedString(unsigned(m_nTitleIds), name);
        CStringW title = m_sTitle;
        title.Replace(u"%1", name.GetString());
        return title;
    }
    if (m_nTitleIds > 0)
        return CLocalizedString(unsigned(m_nTitleIds), m_sTitle);
    return m_sTitle;
}

CStringW CSearchEngineDescr::GetExpandedTitle(const CStringW& text) const
{
    CStringW title = GetTitle();
    const int count = std::max(1, QvGetMaxArgIndex(title));
    ZOT::CZotArray<CStringW> values;
    for (int i = 0; i < count; ++i)
        values.Add(text);
    QvExpandParametricValue(title, values, false);
    return title;
}

CStringW CSearchEngineDescr::GetId() const
{
    if (IsSearchCard())
        return m_sFileName;
    if (m_nId > 0) {
        CStringW id;
        id.Format(u"#%d", int(m_nId));
        return id;
    }
    return GetTitle();
}

bool CSearchEngineDescr::SubstParameter(CStringW& address, const CStringW& name, const CStringW& value)
{
    const int start = address.Find(name.GetString());
    if (name.IsEmpty() || start < 0)
        return false;
    const int end = start + name.GetLength();
    const int close = address.Find(u'%', end);
    if (close < 0)
        return false;
    CStringW encoding;
    const int dash = address.Find(u'-', end);
    if (dash >= 0 && dash < close) {
        encoding = address.Mid(dash + 1, close - dash - 1);
        if (encoding.IsEmpty())
            return false;
    } else {
        if (close != end)
            return false;
        encoding = u"utf8";
    }
    if (encoding != u"ansi" && encoding != u"utf8" && encoding != u"raw")
        return false;
    address = address.Left(start) + QvApplyParameterEncoding(value, encoding, true) + address.Mid(close + 1);
    return true;
}

void CSearchEngineDescr::CombineURL(CStringW& out, const CStringW& text) const
{
    out = m_sQuery;
    if (SubstParameter(out, u"%query", text))
        return;
    if (!out.IsEmpty() && (out[out.GetLength() - 1] == u'=' || out[out.GetLength() - 1] == u'/'))
        out += text;
}

// ---- the built-in table ----------------------------------------------------------------

const CSearchEngineDescrArray& QvGetBuiltinSearchEngineTable()
{
    static const CSearchEngineDescrArray table = [] {
        CSearchEngineDescrArray t;
        t.Add(CSearchEngineDescr(QV_SEARCH_ENGINE_NAMES, QV_IDS_SEARCH_IN_NAMES, CStringW(), 0,
                                 u"{Kelvanor-Names}", true));
        t.Add(CSearchEngineDescr(QV_SEARCH_ENGINE_YANDEX, QV_IDS_SEARCH_IN, u"Yandex", 0, kQvSearchEngineYandex,
                                 true));
        t.Add(CSearchEngineDescr(2000, QV_IDS_SEARCH_IN, u"Yahoo", 3, kQvSearchEngineYahoo, true));
        t.Add(CSearchEngineDescr(2001, QV_IDS_SEARCH_IN, u"Google", 6, kQvSearchEngineGoogle, false));
        t.Add(CSearchEngineDescr(QV_SEARCH_ENGINE_FILES, QV_IDS_SEARCH_IN_FILES, CStringW(), 7,
                                 u"{Kelvanor-Files}", true));
        t.Add(CSearchEngineDescr(2004, QV_IDS_SEARCH_IN, u"Bing", 0, kQvSearchEngineBing, false));
        t.Add(CSearchEngineDescr(2006, QV_IDS_SEARCH_IN, u"eBay", 9, kQvSearchEngineEbay, true));
        t.Add(CSearchEngineDescr(2007, QV_IDS_SEARCH_IN, u"Amazon", 0, kQvSearchEngineAmazon, false));
        return t;
    }();
    return table;
}

bool QvIsSearchEngineHotkey(int32_t hotKey)
{
    static const int32_t keys[] = {2, 3, 6, 7, 8, 9, 17, 18};
    return std::find(std::begin(keys), std::end(keys), hotKey) != std::end(keys);
}

bool QvIsLegacySearchEngineName(const CStringW& name)
{
    static const char16_t* const names[] = {
        u"yahoo",         u"google",          u"merriam webster",    u"altavista",         u"msn",
        u"ask",           u"ebay",            u"amazon",             u"google site search", u"google news",
        u"yahoo news",    u"reverse whitepages", u"hyperwhois",      u"sec filings",       u"stocks by yahoo",
        u"weather by zip", u"{kelvanor-names}", u"{kelvanor-files}",
    };
    CStringW lower = name;
    lower.MakeLower();
    for (const char16_t* n : names)
        if (lower == n)
            return true;
    return false;
}

// ---- dictionaries ----------------------------------------------------------------------

int64_t QvDictInt(const QvDictionary& dict, const char* key)
{
    const auto it = dict.find(key);
    if (it == dict.end())
        return 0;
    if (const auto* i = std::get_if<int64_t>(&it->second))
        return *i;
    if (const auto* b = std::get_if<bool>(&it->second))
        return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&it->second))
        return (*d >= -9.2e18 && *d <= 9.2e18) ? int64_t(*d) : 0;
    return 0;
}

bool QvDictBool(const QvDictionary& dict, const char* key)
{
    const auto it = dict.find(key);
    if (it == dict.end())
        return false;
    if (const auto* b = std::get_if<bool>(&it->second))
        return *b;
    if (const auto* i = std::get_if<int64_t>(&it->second))
        return *i != 0;
    if (const auto* d = std::get_if<double>(&it->second))
        return *d != 0;
    return false;
}

CStringW QvDictString(const QvDictionary& dict, const char* key)
{
    const auto it = dict.find(key);
    if (it == dict.end())
        return CStringW();
    if (const auto* s = std::get_if<CStringW>(&it->second))
        return *s;
    return CStringW();
}

QvDictionary SerializeSearchEngineDescr(const CSearchEngineDescr& descr)
{
    QvDictionary dict;
    dict["id"] = int64_t(descr.m_nId);
    dict["phrase_id"] = int64_t(descr.m_nPhraseIds);
    dict["vk"] = int64_t(descr.m_nHotKey);
    dict["enable"] = descr.m_bEnabled;
    dict["query"] = descr.GetQuery();
    dict["title"] = descr.GetTitle();
    dict["filename"] = descr.m_sFileName;
    return dict;
}

bool SerializeSearchEngineDescr(CSearchEngineDescr& descr, const QvDictionary& dict)
{
    // Out-of-range numbers wrap as the 32-bit fields of the description do.
    descr = CSearchEngineDescr(int32_t(QvDictInt(dict, "id")), -1, int32_t(QvDictInt(dict, "phrase_id")),
                               QvDictString(dict, "title"), int32_t(QvDictInt(dict, "vk")),
                               QvDictString(dict, "query"), QvDictBool(dict, "enable"));
    descr.m_sFileName = QvDictString(dict, "filename");
    return true;
}

// ---- loaded code ----------------------------------------------------------------------

CStringW QvGetLoadedPlugins()
{
    CStringA lines;
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0)
        lines.Append(exe, int(n));
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            // The main program and the virtual system object have no name.
            if (info->dlpi_name && info->dlpi_name[0]) {
                CStringA& out = *static_cast<CStringA*>(data);
                if (!out.IsEmpty())
                    out += '\n';
                out += info->dlpi_name;
            }
            return 0;
        },
        &lines);
    return QvUtf8ToUnicode(lines);
}
