#include "QvSearchList.h"

#include <algorithm>

#include "QVSettings.h"
#include "QvAfx.h"
#include "QvParametric.h"
#include "QvUrlParts.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-trace.h"

namespace {

constexpr int kDisplayNameMax = 60;

void ReportFalse(int line)
{
    ZotAssertFailedLine(__FILE__, line, 0, u"FALSE", 0);
}

bool IsListedType(int32_t type)
{
    return type == QVTYPE_IDENTITY || type == QVTYPE_PASSCARD || type == QVTYPE_SAFENOTE;
}

CQvObjectName CardName(const CSearchEngineDescr& engine)
{
    return CQvObjectName(engine.m_sFileName, QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY);
}

/** The engine image unless the display pattern reads "Yahoo". */
int32_t EngineImage(const CSearchEngineDescr& engine, int32_t other)
{
    return engine.GetTitle().CompareNoCase(u"Yahoo") == 0 ? 9 : other;
}

void RecordSearch(const CSearchListItem& item)
{
    if (g_Settings.GetSaveSearchHistory())
        g_Settings.AddItemToSearchHistory(item.GetItemId(), item.GetQueryText());
}

void TrimTrailingSlashes(CStringW& text)
{
    while (!text.IsEmpty() && text[text.GetLength() - 1] == u'/')
        text.Truncate(text.GetLength() - 1);
}

QvSearchItemNodeFactory& NodeFactory()
{
    static QvSearchItemNodeFactory factory;
    return factory;
}

} // namespace

// ---- entries ---------------------------------------------------------------------------

CQvObjectName CSearchListItem::GetObjectName() const
{
    ReportFalse(__LINE__);
    return CQvObjectName(CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF);
}

CSearchListItemObjMatch::CSearchListItemObjMatch(const CQvObjectName& name, bool match, bool fromToolbar)
    : CSearchListItem(QV_SEARCH_ITEM_OBJ_MATCH, CSearchEngineDescr(), CStringW()), m_Name(name),
      m_bFromToolbar(fromToolbar)
{
    m_bMatch = match;
    if (!IsListedType(name.m_Type))
        ZotAssertFailedLine(__FILE__, __LINE__, 0,
                            u"ObjName.m_Type == QVTYPE_IDENTITY || ObjName.m_Type == QVTYPE_PASSCARD || "
                            u"ObjName.m_Type == QVTYPE_SAFENOTE",
                            0);
}

void CSearchListItemObjMatch::GetItemText(CStringW& text, void*, IQvSearchBoxSite*)
{
    CStringW display = ZotGetPathDisplayStr(m_Name.m_sName);
    if (display.GetLength() >= kDisplayNameMax)
        display = QvGetPathShorterDisplayText(display, kDisplayNameMax);
    uint32_t ids = 0;
    switch (m_Name.m_Type) {
    case QVTYPE_IDENTITY:
        if (m_Name.m_Mode == QV_OBJ_MODE_DEF)
            ids = m_bFromToolbar ? QV_IDS_SEARCH_ACTION_IDENTITY_TOOLBAR : QV_IDS_SEARCH_ACTION_IDENTITY_BOX;
        else
            ids = QV_IDS_SEARCH_ACTION_CONTACT;
        break;
    case QVTYPE_SAFENOTE:
        ids = QV_IDS_SEARCH_ACTION_SAFENOTE;
        break;
    case QVTYPE_PASSCARD:
        ids = m_Name.m_Mode == QV_OBJ_MODE_BOOKMARK ? QV_IDS_SEARCH_ACTION_BOOKMARK : 0;
        break;
    default:
        ids = QV_IDS_SEARCH_ACTION_CONTACT;
        break;
    }
    text = ids ? CStringW(CLocalizedString(ids, display)) : display;
}

std::unique_ptr<CSearchListItem> CSearchListItemObjMatch::clone() const
{
    return std::make_unique<CSearchListItemObjMatch>(*this);
}

void CSearchListItemEngine::GetItemText(CStringW& text, void*, IQvSearchBoxSite*)
{
    text = m_Engine.GetExpandedTitle(m_sText);
}

int32_t CSearchListItemEngine::GetItemImageIx()
{
    return EngineImage(m_Engine, 6);
}

void CSearchListItemEngine::Fire(IQvSearchBoxSite*, EnQvLoginTargetWindow)
{
    RecordSearch(*this);
}

std::unique_ptr<CSearchListItem> CSearchListItemEngine::clone() const
{
    return std::make_unique<CSearchListItemEngine>(*this);
}

void CSearchListItemParametricPC::GetItemText(CStringW&, void*, IQvSearchBoxSite*) {}

int32_t CSearchListItemParametricPC::GetItemImageIx()
{
    return EngineImage(m_Engine, 10);
}

void CSearchListItemParametricPC::Fire(IQvSearchBoxSite*, EnQvLoginTargetWindow)
{
    RecordSearch(*this);
}

std::unique_ptr<CSearchListItem> CSearchListItemParametricPC::clone() const
{
    return std::make_unique<CSearchListItemParametricPC>(*this);
}

CQvObjectName CSearchListItemParametricPC::GetObjectName() const
{
    return CardName(m_Engine);
}

bool CSearchListItemURLComplete::CanComplete() const
{
    if (m_sText.GetLength() < 2)
        return false;
    for (int i = 0; i < m_sText.GetLength(); ++i)
        if (!IsCharForDomain(m_sText[i]))
            return false;
    return true;
}

bool CSearchListItemURLComplete::CompleteURL(CStringW& out) const
{
    if (!CanComplete())
        return false;
    const CStringW& text = m_sText;
    const int length = text.GetLength();
    int dots = 0;
    for (int i = 0; i < length; ++i)
        dots += text[i] == u'.';
    const int lastDot = text.ReverseFind(u'.');

    const bool typedWww = dots >= 1 && length >= 6 && text.Left(4).CompareNoCase(u"www.") == 0;
    bool typedSuffix = false;
    if (dots >= 1 && length >= 5 && lastDot >= 2) {
        // The text from its last dot begins the suffix: "bank.co" of ".com".
        CStringW tail = text.Mid(lastDot), start = m_sSuffix.Left(tail.GetLength());
        typedSuffix = tail.GetLength() <= m_sSuffix.GetLength() && tail.CompareNoCase(start.GetString()) == 0;
    }
    if (dots - (typedWww ? 1 : 0) - (typedSuffix ? 1 : 0) > 0) {
        out = text;
        return true;
    }
    out = typedWww ? CStringW() : CStringW(u"www.");
    out += typedSuffix ? text.Left(lastDot) : text;
    out += m_sSuffix;
    return true;
}

void CSearchListItemURLComplete::GetItemText(CStringW& text, void*, IQvSearchBoxSite*)
{
    CStringW address;
    if (!CompleteURL(address)) {
        ReportFalse(__LINE__);
        text = u"cannot complete: " + m_sText;
        return;
    }
    text = m_Engine.GetExpandedTitle(address);
}

void CSearchListItemURLComplete::Fire(IQvSearchBoxSite*, EnQvLoginTargetWindow)
{
    CStringW address;
    if (!CompleteURL(address))
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"CompleteURL(sURL)", 0);
}

std::unique_ptr<CSearchListItem> CSearchListItemURLComplete::clone() const
{
    return std::make_unique<CSearchListItemURLComplete>(*this);
}

CQvObjectName CSearchListItemURLComplete::GetObjectName() const
{
    if (m_Engine.IsSearchCard())
        return CardName(m_Engine);
    return CQvObjectName(CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF);
}

void CSearchListItemQVFiles::GetItemText(CStringW& text, void*, IQvSearchBoxSite*)
{
    text = m_Engine.GetExpandedTitle(m_sText);
}

std::unique_ptr<CSearchListItem> CSearchListItemQVFiles::clone() const
{
    return std::make_unique<CSearchListItemQVFiles>(*this);
}

// ---- matching and order ------------------------------------------------------------------

bool MatchObjectName(const CQvObjectName& name, const CStringW& text, bool shortText, bool& match)
{
    if (name.m_sName.IsEmpty())
        return false;
    CStringW path = name.m_sName, lower = text;
    path.MakeLower();
    lower.MakeLower();
    const int slash = path.ReverseFind(u'/');
    const bool ownNameBegins = path.Find(lower.GetString(), slash + 1) == slash + 1;
    if (shortText)
        return ownNameBegins;
    if (path.Find(lower.GetString()) < 0)
        return false;
    // Any occurrence at the start of the own name makes it a strong match,
    // even when the text also occurs earlier, in a folder's name.
    match = match && ownNameBegins;
    return true;
}

int CompareSearchMatches(const CSearchListItem* a, const CSearchListItem* b)
{
    const CQvObjectName name1 = a->GetObjectName();
    const CQvObjectName name2 = b->GetObjectName();
    if (!IsListedType(name1.m_Type))
        ZotAssertFailedLine(__FILE__, __LINE__, 0,
                            u"name1.m_Type == QVTYPE_IDENTITY || name1.m_Type == QVTYPE_PASSCARD || "
                            u"name1.m_Type == QVTYPE_SAFENOTE",
                            0);
    if (!IsListedType(name2.m_Type))
        ZotAssertFailedLine(__FILE__, __LINE__, 0,
                            u"name2.m_Type == QVTYPE_IDENTITY || name2.m_Type == QVTYPE_PASSCARD || "
                            u"name2.m_Type == QVTYPE_SAFENOTE",
                            0);
    if (name1.m_Mode != name2.m_Mode)
        return name1.m_Mode - name2.m_Mode;
    const bool top1 = name1.m_sName.Find(u'/') < 0, top2 = name2.m_sName.Find(u'/') < 0;
    if (top1 != top2)
        return top1 ? -1 : 1;
    if (a->GetMatchFlag() != b->GetMatchFlag())
        return a->GetMatchFlag() ? -1 : 1;
    return name1.m_sName.CompareNoCase(name2.m_sName.GetString());
}

// ---- the builder ---------------------------------------------------------------------------

CSearchListParent::CSearchListParent(IQvSearchBoxSite*, IWebBrowserApp*) {}

bool CSearchListParent::AddMatches(CSearchListItems& list, const CStringW& text, const CStringW& queryText,
                                   int32_t type, int32_t mode, QvSearchMatcher matcher, QvSearchComparer comparer,
                                   CSearchAddedMap& added)
{
    if (text.IsEmpty())
        return false;
    // The stamp is taken on the first call too, so that the next calls of
    // the same search do not read the lists again.
    const bool changed = !g_Settings.EnsureUptodate(&m_dwStamp);
    if (!m_bListsLoaded || changed) {
        g_Settings.LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, m_aPasscards);
        g_Settings.LoadList(QVTYPE_IDENTITY, QV_OBJ_MODE_FILTER_ALL, m_aIdentities);
        g_Settings.LoadList(QVTYPE_SAFENOTE, QV_OBJ_MODE_FILTER_ALL, m_aSafenotes);
        m_bListsLoaded = true;
    }
    const CQvObjectNameArray* names = nullptr;
    switch (type) {
    case QVTYPE_SAFENOTE:
        names = &m_aSafenotes;
        break;
    case QVTYPE_PASSCARD:
        names = &m_aPasscards;
        break;
    case QVTYPE_IDENTITY:
        names = &m_aIdentities;
        break;
    default:
        return false;
    }
    const bool shortText = text.GetLength() < 3;

    CSearchListItems found;
    const CSearchListItem* top = nullptr;
    for (size_t i = 0; i < names->GetCount(); ++i) {
        const CQvObjectName& name = (*names)[i];
        if (name.m_Type != type) {
            ReportFalse(__LINE__);
            continue;
        }
        signed char seen = 0;
        if ((mode != QV_OBJ_MODE_FILTER_ALL && mode != name.m_Mode) || added.Lookup(name, seen))
            continue;
        bool match = true;
        if (!matcher(name, text, shortText, match))
            continue;
        if (mode == QV_OBJ_MODE_QUERY) {
            CSearchEngineDescr card;
            card.m_nId = QV_SEARCH_ENGINE_CARD;
            card.m_bEnabled = true;
            card.m_sFileName = name.m_sName;
            CStringW errText;
            if (!g_Settings.UpdateSearchCardDesc(card, errText))
                continue;
            found.push_back(std::make_unique<CSearchListItemParametricPC>(card, queryText));
        } else {
            found.push_back(std::make_unique<CSearchListItemObjMatch>(name, match, m_bUsedFromToolbar));
        }
        added.SetAt(name, 1);
        // Only the first default login goes to the top, so the items after
        // it need not be loaded to learn their flag.
        if (type == QVTYPE_PASSCARD && !top) {
            CLockingPtr<CQVSettings::CQVPasscard> item("AddMatches");
            CStringW errText;
            ++m_nItemLoads;
            if (g_Settings.GetPasscard(item, errText, name, true, CStringW(), false) && !item.IsNull() &&
                item->m_nPriority > 0)
                top = found.back().get();
        }
    }
    if (found.empty())
        return false;
    std::sort(found.begin(), found.end(), [comparer](const auto& a, const auto& b) {
        return comparer(a.get(), b.get()) < 0;
    });
    if (top) {
        const auto at = std::find_if(found.begin(), found.end(), [top](const auto& e) { return e.get() == top; });
        std::rotate(found.begin(), at, at + 1);
    }
    for (auto& entry : found)
        list.push_back(std::move(entry));
    return true;
}

bool CSearchListParent::AddSearchEngine(const CStringW& text, const CSearchEngineDescr& engine,
                                        CSearchListItems& list)
{
    if (!engine.m_bEnabled)
        return false;
    if (!engine.IsSearchCard()) {
        list.push_back(std::make_unique<CSearchListItemEngine>(engine, text));
    } else if (engine.IsURLAutocomplete()) {
        auto entry = std::make_unique<CSearchListItemURLComplete>(engine, text);
        if (entry->CanComplete())
            list.push_back(std::move(entry));
    } else {
        list.push_back(std::make_unique<CSearchListItemParametricPC>(engine, text));
    }
    return true;
}

bool CSearchListParent::AddQVFileSearch(const CStringW& text, const CSearchEngineDescr& engine,
                                        CSearchListItems& list)
{
    list.push_back(std::make_unique<CSearchListItemQVFiles>(engine, text));
    return true;
}

// ---- running an engine ----------------------------------------------------------------------

namespace {

/** The value of a standard field of the most recently used identity, for
 *  its group's current instance; empty when any of these is missing. */
CStringW RecentIdentityValue(const CStringW& fieldName)
{
    CQvObjectName identity;
    if (!g_Settings.GetTopMRUObject(QVTYPE_IDENTITY, QV_OBJ_MODE_DEF, identity))
        return CStringW();
    CLockingPtr<CQVSettings::CQVIdentity> held("QvRunSearchEngineURL");
    CStringW errText;
    if (!g_Settings.GetIdentity(held, errText, identity, CStringW(), true, false, true) || held.IsNull())
        return CStringW();
    const CIdentityFieldSet& set = held->m_FieldSet;
    CIdentityField* field = nullptr;
    if (!set.LookupStandard(fieldName, field) || !field)
        return CStringW();
    CStringW instance;
    if (set.GetCurrentInstanceName(field->m_sGroupName, instance) != CIdentityFieldSet::retOK)
        return CStringW();
    return field->GetValue(set, instance);
}

/** Replaces each "%cid:Field%" and "%cid-encoding:Field%" from the start;
 *  markers that do not parse stay. */
void SubstIdentityMarkers(CStringW& address)
{
    static const char16_t kMarker[] = u"%cid";
    const int markerLength = 4;
    int from = 0;
    for (;;) {
        const int start = address.Find(kMarker, from);
        if (start < 0)
            return;
        const int after = start + markerLength;
        const int close = address.Find(u'%', after);
        if (close < 0)
            return;
        CStringW encoding, field;
        if (address[after] == u':') {
            encoding = u"utf8";
            field = address.Mid(after + 1, close - after - 1);
        } else {
            const int colon = address[after] == u'-' ? address.Find(u':', after + 1) : -1;
            if (colon < 0 || colon > close) {
                from = after;
                continue;
            }
            encoding = address.Mid(after + 1, colon - after - 1);
            field = address.Mid(colon + 1, close - colon - 1);
        }
        const CStringW value = QvApplyParameterEncoding(RecentIdentityValue(field), encoding, false);
        address = address.Left(start) + value + address.Mid(close + 1);
        from = start + value.GetLength();
    }
}

} // namespace

void QvRunSearchEngineURL(const CSearchEngineDescr& engine, const CStringW& text, bool newWindow,
                          const CStringW& pageUrl, const CStringW& selection, IWebBrowserApp* browser)
{
    CStringW address;
    engine.CombineURL(address, text);

    CStringW page = pageUrl;
    TrimTrailingSlashes(page);
    CSearchEngineDescr::SubstParameter(address, u"%url", page);
    CStringW directory = QvGetUrlDirectory(page);
    TrimTrailingSlashes(directory);
    CSearchEngineDescr::SubstParameter(address, u"%directory", directory);
    // No page (the browser-embedding protocol passes none) has no site, rather
    // than the marker of an address that does not parse.
    CStringW domain = page.IsEmpty() ? CStringW() : QvDomainFromUrl(page, true, true, true, false);
    if (domain.Left(7).CompareNoCase(u"http://") == 0)
        domain = domain.Mid(7);
    TrimTrailingSlashes(domain);
    CSearchEngineDescr::SubstParameter(address, u"%domain", domain);
    CSearchEngineDescr::SubstParameter(address, u"%selection", selection);
    SubstIdentityMarkers(address);

    if (browser) {
        QvOpenUrlForPasscard(address, newWindow ? QV_OPEN_TARGET_NEW : QV_OPEN_TARGET_SAME, browser);
        return;
    }
    // Without a browser the address waits in the shared block for the
    // program that opens it. A fill or submit still pending there belonged
    // to another page and must not apply to the search results.
    g_Settings.SetGoFillGlobal(0, 0, 0, address);
}

// ---- the objects the login menu holds ----------------------------------------------------------

QvSearchItemNodeFactory QvSetSearchItemNodeFactory(QvSearchItemNodeFactory factory)
{
    QvSearchItemNodeFactory before = std::move(NodeFactory());
    NodeFactory() = std::move(factory);
    return before;
}

CStringW QVSearchItem::name() const
{
    CStringW text;
    m_searchItem->GetItemText(text, nullptr, nullptr);
    return text;
}

std::shared_ptr<MQVObject> QVSearchItem::mrfObject() const
{
    if (m_searchItem->GetKind() == QV_SEARCH_ITEM_ENGINE || !NodeFactory())
        return nullptr;
    return NodeFactory()(m_searchItem->GetObjectName());
}

QVSearch& QVSearch::sharedInstance()
{
    static QVSearch search;
    return search;
}

std::vector<std::shared_ptr<QVSearchItem>> QVSearch::searchPasscards(const CStringW& text, bool fromToolbar)
{
    // What the programs' settings object does for a user's action: the
    // search counts as activity for the automatic log-off.
    g_Settings.ResetInactivityTimer();
    g_Settings.EnsureUptodate();

    CSearchAddedMap added;
    CSearchListItems list;
    CSearchListParent parent;
    parent.SetUsedFromToolbar(fromToolbar);

    // An emptied field starts a new search, listing everything again.
    if (text.IsEmpty())
        m_bEnteringSearchQuery = false;
    if (m_bEnteringSearchQuery) {
        parent.AddMatches(list, text, text, QVTYPE_PASSCARD, QV_OBJ_MODE_QUERY, MatchObjectName,
                          CompareSearchMatches, added);
    } else {
        CSearchEngineDescrArray engines;
        g_Settings.GetSearchEngines(engines);
        for (size_t i = 0; i < engines.GetCount(); ++i) {
            const CSearchEngineDescr& engine = engines[i];
            if (engine.GetQuery().IsEmpty())
                continue;
            const int32_t id = engine.m_nId;
            if (id <= 0 || id == QV_SEARCH_ENGINE_CARD || id >= QV_SEARCH_ENGINE_FIRST_WEB) {
                parent.AddSearchEngine(text, engine, list);
            } else if (id == QV_SEARCH_ENGINE_NAMES && engine.m_bEnabled) {
                for (int32_t type : {QVTYPE_PASSCARD, QVTYPE_SAFENOTE, QVTYPE_IDENTITY})
                    parent.AddMatches(list, text, text, type, QV_OBJ_MODE_FILTER_ALL, MatchObjectName,
                                      CompareSearchMatches, added);
            } else if (id == QV_SEARCH_ENGINE_FILES && engine.m_bEnabled) {
                parent.AddQVFileSearch(text, engine, list);
            }
        }
        for (POSITION pos = added.GetStartPosition(); pos;) {
            CQvObjectName name;
            signed char flag = 0;
            added.GetNextAssoc(pos, name, flag);
            if (name.m_Type == QVTYPE_PASSCARD && name.m_Mode == QV_OBJ_MODE_QUERY)
                m_bEnteringSearchQuery = true;
        }
    }
    m_nLastItemLoads = parent.GetItemLoads();

    std::vector<std::shared_ptr<QVSearchItem>> items;
    for (auto& entry : list)
        if (entry->GetKind() != QV_SEARCH_ITEM_FILES)
            items.push_back(std::make_shared<QVSearchItem>(std::move(entry)));
    return items;
}
