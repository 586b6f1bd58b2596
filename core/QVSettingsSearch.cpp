// The settings object's search-engine list: the built-in engines, the
// user's engine records of the options file and the query items of the data
// folder, merged into the list the search box offers.

#include <algorithm>
#include <vector>

#include "BinFile.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "QvParametric.h"
#include "qv-options-common.h"
#include "qv-options.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

constexpr const char* kSearchSection = "SEARCH ENGINES";

/** A backslash and "n" is a line feed, a backslash and any other character
 *  that character; a backslash at the very end is dropped. */
CStringW UnEscapeString(const CStringW& text)
{
    CStringW out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i >= text.GetLength())
            break;
        out += text[i] == u'n' ? char16_t(u'\n') : text[i];
    }
    return out;
}

/**
 * The record numbers below count that the section holds, in rising order.
 * Only keys that are present are visited: a damaged or foreign file with a
 * huge "Count" must not make every refresh walk billions of missing keys.
 */
std::vector<uint32_t> PresentRecordNumbers(const CQvDataOptions& options, uint32_t count)
{
    ZOT::CZotArray<CStringA> names;
    options.GetSectionValuesNames(kSearchSection, names);
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < names.GetCount(); ++i) {
        const CStringA& name = names[i];
        // Only the canonical decimal form names a record ("07" does not).
        if (name.IsEmpty() || name.GetLength() > 10 || (name[0] == '0' && name.GetLength() > 1))
            continue;
        uint64_t number = 0;
        bool digits = true;
        for (int k = 0; k < name.GetLength() && digits; ++k) {
            digits = name[k] >= '0' && name[k] <= '9';
            number = number * 10 + uint64_t(name[k] - '0');
        }
        if (digits && number < count)
            numbers.push_back(uint32_t(number));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

/** The record's fields: its bytes, one character each, unescaped and split
 *  at line feeds. */
bool ReadRecord(const CQvDataOptions& options, uint32_t number, ZOT::CZotArray<CStringW>& fields)
{
    CStringA key;
    key.Format("%u", number);
    CStringA bytes;
    if (!options.GetValue(kSearchSection, key, bytes))
        return false;
    CStringW chars;
    for (int i = 0; i < bytes.GetLength(); ++i)
        chars += char16_t(uint8_t(bytes[i]));
    fields.RemoveAll();
    QvSplitString(UnEscapeString(chars), 0, fields, u'\n', false);
    return true;
}

/** A text field: its characters taken as bytes and decoded as UTF-8. */
bool DecodeField(const CStringW& field, CStringW& text)
{
    const CStringA bytes = QvTruncateUnicodeToChar(field);
    CStringW errText;
    text.Empty();
    return QvUtf8ToUnicode(bytes.GetString(), bytes.GetLength(), text, errText);
}

/** A decimal integer the C library's way: optional sign, digits, the rest ignored. */
int32_t DecimalInt(const CStringW& text)
{
    int i = 0;
    while (i < text.GetLength() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int FindBuiltin(const CSearchEngineDescrArray& builtins, int32_t id)
{
    for (size_t i = 0; i < builtins.GetCount(); ++i)
        if (builtins[i].m_nId == id)
            return int(i);
    return -1;
}

/** Versioned records: user engines, search cards and placed built-ins. */
void ReadVersionedRecords(const CQvDataOptions& options, uint32_t version, const CSearchEngineDescrArray& builtins,
                          std::vector<bool>& placed, CSearchEngineDescrArray& list)
{
    uint32_t count = 0;
    if (!options.GetValue(kSearchSection, "Count", count) || count == 0)
        return;
    for (uint32_t number : PresentRecordNumbers(options, count)) {
        ZOT::CZotArray<CStringW> fields;
        if (!ReadRecord(options, number, fields))
            continue;
        const size_t n = fields.GetCount();
        if (version == 1) {
            if (n != 4 && n != 6)
                continue;
        } else {
            if (n != 5 && n != 7 && n != 8)
                continue;
            fields.RemoveAt(4);
            if (fields.GetCount() == 7)
                fields.RemoveAt(6);
        }
        unsigned numbers[4] = {};
        bool numeric = true;
        for (int f = 0; f < 4 && numeric; ++f)
            numeric = ToNumber(fields[f], numbers[f]);
        if (!numeric)
            continue;
        const bool enabled = numbers[0] != 0;
        const int32_t hotKey = int32_t(numbers[1]);
        const bool ownText = numbers[2] != 0;
        const int32_t id = int32_t(numbers[3]);

        if (ownText && fields.GetCount() == 6) {
            CStringW title, query;
            if (!DecodeField(fields[4], title) || !DecodeField(fields[5], query))
                continue;
            CSearchEngineDescr descr;
            descr.m_nId = id;
            descr.m_bEnabled = enabled;
            descr.m_nHotKey = hotKey;
            if (id == QV_SEARCH_ENGINE_CARD) {
                descr.m_sFileName = query.IsEmpty() ? title : query;
            } else {
                descr.m_sTitle = title;
                descr.m_sQuery = query;
                descr.m_nPhraseIds =
                    descr.IsURLAutocomplete() ? QV_IDS_URL_COMPLETE_PHRASE : QV_IDS_QUERY_PHRASE;
            }
            list.Add(descr);
        } else if (fields.GetCount() == 4) {
            const int b = FindBuiltin(builtins, id);
            if (b < 0 || placed[size_t(b)])
                continue;
            CSearchEngineDescr descr = builtins[size_t(b)];
            descr.m_bEnabled = enabled;
            descr.m_nHotKey = id == QV_SEARCH_ENGINE_NAMES ? 0 : hotKey;
            list.Add(descr);
            placed[size_t(b)] = true;
        }
    }
}

/** Legacy records: the built-ins first, then the user's own engines. */
void ReadLegacyRecords(const CQvDataOptions& options, const CSearchEngineDescrArray& builtins,
                       std::vector<bool>& placed, CSearchEngineDescrArray& list)
{
    uint32_t count = 0;
    if (!options.GetValue(kSearchSection, "Count", count))
        return;
    std::vector<int32_t> usedKeys;
    for (size_t i = 0; i < builtins.GetCount(); ++i) {
        list.Add(builtins[i]);
        placed[i] = true;
        if (builtins[i].m_nHotKey != 0)
            usedKeys.push_back(builtins[i].m_nHotKey);
    }
    for (uint32_t number : PresentRecordNumbers(options, count)) {
        ZOT::CZotArray<CStringW> fields;
        if (!ReadRecord(options, number, fields) || fields.GetCount() != 5 || fields[1].IsEmpty() ||
            QvIsLegacySearchEngineName(fields[1]))
            continue;
        CSearchEngineDescr descr;
        if (!DecodeField(fields[1], descr.m_sTitle) || !DecodeField(fields[3] + fields[4], descr.m_sQuery))
            continue;
        descr.m_nId = 0;
        descr.m_bEnabled = DecimalInt(fields[0]) != 0;
        descr.m_nHotKey = DecimalInt(fields[2]);
        descr.SetDefaultIDS();
        if (descr.m_nHotKey != 0) {
            if (std::find(usedKeys.begin(), usedKeys.end(), descr.m_nHotKey) != usedKeys.end()) {
                for (size_t i = 0; i < list.GetCount(); ++i)
                    if (list[i].m_nHotKey == descr.m_nHotKey)
                        list[i].m_nHotKey = 0;
            } else {
                usedKeys.push_back(descr.m_nHotKey);
            }
        }
        list.Add(descr);
    }
}

/** Puts the built-ins no record placed where the table order puts them. */
void PlaceRemainingBuiltins(const CSearchEngineDescrArray& builtins, std::vector<bool>& placed,
                            CSearchEngineDescrArray& list)
{
    const size_t n = builtins.GetCount();
    for (size_t b = n; b-- > 0;) {
        if (placed[b])
            continue;
        if (b == n - 1) {
            list.Add(builtins[b]);
            placed[b] = true;
            continue;
        }
        for (size_t i = 0; i < list.GetCount(); ++i) {
            if (list[i].m_nId == builtins[b + 1].m_nId) {
                list.InsertAt(i, builtins[b]);
                placed[b] = true;
                break;
            }
        }
    }
    for (size_t b = 0; b < n; ++b)
        if (!placed[b])
            list.Add(builtins[b]);
}

} // namespace

void CQVSettings::GetBuiltinSearchEngines(CSearchEngineDescrArray& engines) const
{
    engines.RemoveAll();
    const CSearchEngineDescrArray& table = QvGetBuiltinSearchEngineTable();
    const bool russian = g_sLangCode.Get() == QV_SEARCH_YANDEX_LANG;
    const bool partner = m_sAffId == kQvSearchPartnerCode;
    for (size_t i = 0; i < table.GetCount(); ++i) {
        if (table[i].m_nId == QV_SEARCH_ENGINE_YANDEX && !russian)
            continue;
        CSearchEngineDescr descr = table[i];
        if (partner && descr.m_nId >= QV_SEARCH_ENGINE_FIRST_WEB)
            descr.m_bEnabled = false;
        engines.Add(descr);
    }
    FilterSearchEnginesHotkeys(engines);
}

void CQVSettings::FilterSearchEnginesHotkeys(CSearchEngineDescrArray& engines) const
{
    for (size_t i = 0; i < engines.GetCount(); ++i)
        if (!QvIsSearchEngineHotkey(engines[i].m_nHotKey))
            engines[i].m_nHotKey = 0;
}

void CQVSettings::UpdateSearchEngines(const CQvDataOptions& options)
{
    CSearchEngineDescrArray list;
    CSearchEngineDescrArray builtins;
    GetBuiltinSearchEngines(builtins);
    std::vector<bool> placed(builtins.GetCount(), false);

    CStringW versionText;
    unsigned version = 0;
    if (options.GetValue(kSearchSection, "Ver", versionText) && ToNumber(versionText, version)) {
        if (version <= 3)
            ReadVersionedRecords(options, version, builtins, placed, list);
    } else {
        ReadLegacyRecords(options, builtins, placed, list);
    }
    PlaceRemainingBuiltins(builtins, placed, list);

    // Search cards against the query items of the data folder.
    std::vector<CStringW> cardNames;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        if (!list[i].IsSearchCard())
            continue;
        list[i].SetDefaultIDS();
        CStringW lower = list[i].m_sFileName;
        lower.MakeLower();
        cardNames.push_back(lower);
    }
    CQvObjectNameArray queries;
    LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY, queries);
    for (size_t q = 0; q < queries.GetCount(); ++q) {
        CStringW lower = queries[q].m_sName;
        lower.MakeLower();
        if (std::find(cardNames.begin(), cardNames.end(), lower) != cardNames.end())
            continue;
        CSearchEngineDescr card;
        card.m_nId = QV_SEARCH_ENGINE_CARD;
        card.m_sFileName = queries[q].m_sName;
        list.Add(card);
        cardNames.push_back(lower);
    }
    for (size_t i = list.GetCount(); i-- > 0;) {
        if (!list[i].IsSearchCard())
            continue;
        const CQvObjectName name(list[i].m_sFileName, QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY);
        bool found = false;
        for (size_t q = 0; q < queries.GetCount() && !found; ++q) {
            // A record naming the item in another letter case takes the
            // item's own path: the file system here tells case apart, and
            // loading by the record's spelling would fail.
            if (queries[q] == name) {
                list[i].m_sFileName = queries[q].m_sName;
                found = true;
            }
        }
        if (!found)
            list.RemoveAt(i);
    }

    // Of cards naming one item only the first stays; of entries sharing a
    // hot key only the first keeps it.
    std::vector<CStringW> seenCards;
    std::vector<int32_t> seenKeys;
    for (size_t i = 0; i < list.GetCount();) {
        if (list[i].IsSearchCard()) {
            CStringW lower = list[i].m_sFileName;
            lower.MakeLower();
            if (std::find(seenCards.begin(), seenCards.end(), lower) != seenCards.end()) {
                list.RemoveAt(i);
                continue;
            }
            seenCards.push_back(lower);
        }
        ++i;
    }
    for (size_t i = 0; i < list.GetCount(); ++i) {
        if (list[i].m_nHotKey == 0)
            continue;
        if (std::find(seenKeys.begin(), seenKeys.end(), list[i].m_nHotKey) != seenKeys.end())
            list[i].m_nHotKey = 0;
        else
            seenKeys.push_back(list[i].m_nHotKey);
    }
    FilterSearchEnginesHotkeys(list);
    m_aSearchEngines = list;
}

void CQVSettings::UpdateSearchEnginesList()
{
    CQvDoubleLock lock("UpdateSearchEnginesList", g_csLocalDataAccess, g_SharedDataMutex);
    if (m_bSearchEnginesReady)
        return;
    // An options file that cannot be read counts as an empty one.
    CQvDataOptions options;
    CStringW errText;
    const CStringW root = GetWritableRootUserDataDir();
    if (!root.IsEmpty())
        QvLoadOptionFromFile(ZotConcatFilePath(root, u"options.qvo"), options, errText);
    UpdateSearchEngines(options);
    m_bSearchEnginesReady = true;
}

void CQVSettings::GetSearchEngines(CSearchEngineDescrArray& engines)
{
    CQvDoubleLock lock("GetSearchEngines", g_csLocalDataAccess, g_SharedDataMutex);
    UpdateSearchEnginesList();
    engines = m_aSearchEngines;
    UpdateFromSearchCards(engines);
}

void CQVSettings::UpdateFromSearchCards(CSearchEngineDescrArray& engines)
{
    for (size_t i = engines.GetCount(); i-- > 0;) {
        if (!engines[i].IsSearchCard())
            continue;
        CStringW errText;
        if (!UpdateSearchCardDesc(engines[i], errText))
            engines.RemoveAt(i);
    }
}

bool CQVSettings::UpdateSearchCardDesc(CSearchEngineDescr& descr, CStringW& errText)
{
    CStringW title, address;
    bool fillsForm = false;
    {
        CLockingPtr<CQVPasscard> item("UpdateSearchCardDesc");
        const CQvObjectName name(descr.m_sFileName, QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY);
        if (!GetPasscard(item, errText, name, false, CStringW(), true) || item.IsNull())
            return false;
        title = item->GetPrompt();
        address = item->m_sGotoURL.IsEmpty() ? item->m_sMatchURL : item->m_sGotoURL;
        fillsForm = QvIsParametricWithFormFilling(*item, true);
    }

    if (!address.IsEmpty() && address[0] == u'.') {
        QvDomainAutocompletePromptAdjust(title, address);
    } else if (QvIsDomainAutocompleteWithArg(address) && !fillsForm) {
        // "www.%query%.com" searches like the completion engine ".com".
        const int p = address.ReverseFind(u'%');
        CStringW lower = address;
        lower.MakeLower();
        if (p > 0 && p < address.GetLength() - 2 && address[p + 1] == u'.' &&
            (lower.Find(u"http://www.%") == 0 || lower.Find(u"www.%") == 0)) {
            address = address.Mid(p + 1);
            QvDomainAutocompletePromptAdjust(title, address);
        }
    }
    descr.m_sQuery = address;
    descr.m_sTitle = title;
    descr.m_nPhraseIds = descr.IsURLAutocomplete() ? QV_IDS_URL_COMPLETE_PHRASE : QV_IDS_QUERY_PHRASE;
    if (!title.IsEmpty())
        descr.m_nTitleIds = 0;
    descr.SetDefaultIDS();
    return true;
}
