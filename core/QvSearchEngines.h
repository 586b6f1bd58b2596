#pragma once
// Search engines of the search box: web search addresses with a query
// marker, the built-in names and files searches, and search cards (query
// items of the data folder acting as engines). The engine list itself is a
// member of the settings object (QVSettingsSearch.cpp); this header holds the
// description, the built-in table, the parameter substitution and the
// dictionary form that processes pass between them.

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>

#include "zot-list.h"
#include "zot-string.h"

/** Engine ids. */
constexpr int32_t QV_SEARCH_ENGINE_NAMES = 1000;
constexpr int32_t QV_SEARCH_ENGINE_FILES = 1001;
constexpr int32_t QV_SEARCH_ENGINE_CARD = 1005;
constexpr int32_t QV_SEARCH_ENGINE_FIRST_WEB = 2000;

/** Text ids of the titles and query placeholders. */
constexpr int32_t QV_IDS_SEARCH_IN = 2449;
constexpr int32_t QV_IDS_SEARCH_IN_NAMES = 2451;
constexpr int32_t QV_IDS_SEARCH_IN_FILES = 2452;
constexpr int32_t QV_IDS_URL_COMPLETE_GOTO = 2454;
constexpr int32_t QV_IDS_URL_COMPLETE_PHRASE = 2455;
constexpr int32_t QV_IDS_QUERY_PHRASE = 2456;

/** The built-in web engines' addresses and the partner code (generated
 *  from data/search/engines.txt). */
extern const char16_t kQvSearchEngineYandex[];
extern const char16_t kQvSearchEngineYahoo[];
extern const char16_t kQvSearchEngineGoogle[];
extern const char16_t kQvSearchEngineBing[];
extern const char16_t kQvSearchEngineEbay[];
extern const char16_t kQvSearchEngineAmazon[];
extern const char16_t kQvSearchPartnerCode[];

class CSearchEngineDescr
{
public:
    using ZotRelocatable = std::true_type;

    CSearchEngineDescr() = default;
    CSearchEngineDescr(int32_t id, int32_t titleIds, const CStringW& title, int32_t hotKey, const CStringW& query,
                       bool enabled);
    CSearchEngineDescr(int32_t id, int32_t titleIds, int32_t phraseIds, const CStringW& title, int32_t hotKey,
                       const CStringW& query, bool enabled);

    /** The query template, else the localised text of a nonzero query text id. */
    CStringW GetQuery() const;
    /** The query begins with "." (a top-level domain completing a host). */
    bool IsURLAutocomplete() const;
    /** Title and phrase text ids by the engine's form and whether it has a title. */
    void SetDefaultIDS();
    /** The display pattern, "%query%" still in it. */
    CStringW GetTitle() const;
    /** The display pattern with its markers replaced by text. */
    CStringW GetExpandedTitle(const CStringW& text) const;
    /** The key of this engine's searches in the search history. */
    CStringW GetId() const;
    bool IsSearchCard() const { return m_nId == QV_SEARCH_ENGINE_CARD; }

    /**
     * Replaces the first marker name ("%query") of address: name, then either
     * "%" or "-" + encoding + "%", the encoding one of "ansi", "utf8", "raw".
     * @return false (address unchanged) when there is no such marker
     */
    static bool SubstParameter(CStringW& address, const CStringW& name, const CStringW& value);
    /** The stored template with "%query" filled; without a marker, the text is
     *  appended when the template ends with "=" or "/". */
    void CombineURL(CStringW& out, const CStringW& text) const;

    int32_t m_nId = 0;
    int32_t m_nTitleIds = 0;
    int32_t m_nPhraseIds = QV_IDS_QUERY_PHRASE;
    int32_t m_nHotKey = 0;
    int32_t m_nQueryIds = 0;
    bool m_bEnabled = false;
    CStringW m_sQuery;
    CStringW m_sTitle;
    CStringW m_sFileName;
};

using CSearchEngineDescrArray = ZOT::CZotArray<CSearchEngineDescr>;

/** The built-in engines in table order, every row (the settings object
 *  drops the ones whose condition fails). */
const CSearchEngineDescrArray& QvGetBuiltinSearchEngineTable();
/** The built-in Yandex row is offered only in this interface language. */
constexpr const char16_t* QV_SEARCH_YANDEX_LANG = u"ru";
constexpr int32_t QV_SEARCH_ENGINE_YANDEX = 2018;
/** The hot keys an engine may carry. */
bool QvIsSearchEngineHotkey(int32_t hotKey);
/** The engine names of older versions, used to skip their records. */
bool QvIsLegacySearchEngineName(const CStringW& name);

// ---- dictionaries passed between processes ------------------------------------------

/** A dictionary's null value, told apart from a missing key. */
struct QvNull
{
    bool operator==(const QvNull&) const { return true; }
};
using QvValue = std::variant<QvNull, bool, int64_t, double, CStringW>;
using QvDictionary = std::map<std::string, QvValue>;

/** The integer of a number (a boolean counts as 0 or 1); 0 otherwise. */
int64_t QvDictInt(const QvDictionary& dict, const char* key);
/** The boolean of a number; false otherwise. */
bool QvDictBool(const QvDictionary& dict, const char* key);
/** The string; empty otherwise. */
CStringW QvDictString(const QvDictionary& dict, const char* key);

/** The seven-entry dictionary of a description. */
QvDictionary SerializeSearchEngineDescr(const CSearchEngineDescr& descr);
/** Rebuilds a description (title text id -1) from its dictionary; always true. */
bool SerializeSearchEngineDescr(CSearchEngineDescr& descr, const QvDictionary& dict);

/** The program's loaded code, one path a line: the executable, then every
 *  shared object loaded into the process (there are no bundles here). */
CStringW QvGetLoadedPlugins();
