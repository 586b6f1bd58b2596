// The settings object's answer to "which logins belong to this page": the
// items of a site, kept per domain key until the stored data change, scored
// against the page and added to a match list; the browser's own sign-in page
// and widget frames of other sites are treated apart.

#include "QVSettings.h"

#include <algorithm>

#include "QvPasscardMatch.h"
#include "QvSharedData.h"
#include "QvUrlParts.h"
#include "zot-trace.h"

namespace {

constexpr char16_t kBookmarkAddress[] = u"{Bookmark}";

CStringW DomainKey(const CStringW& address, CUrlParts& parts)
{
    return QvDomainFromUrl(address, parts, true, true, true, false);
}

} // namespace

bool QvIsChromeSignInUrl(const CUrlParts& parts)
{
    return parts.m_nSchemeKind == kUrlSchemeChrome &&
           (parts.m_sHost.CompareNoCase(u"signin") == 0 || parts.m_sHost.CompareNoCase(u"chrome") == 0);
}

bool QvIsChromeSignInUrl(const CStringW& address)
{
    const CUrlParts parts(address);
    return QvIsChromeSignInUrl(parts);
}

bool CQVSettings::IsSocialPlugin(const CUrlParts& parts)
{
    if (parts.m_nSchemeFamily != kUrlFamilyWeb || parts.m_sHost.IsEmpty())
        return false;
    CStringW place = parts.m_sHost;
    if (place[place.GetLength() - 1] != u'/')
        place += u"/";
    place += parts.m_sPath;
    for (int i = 0; i < g_nQvPluginUrls; ++i)
        if (place.Find(asPluginUrls[i]) >= 0)
            return place.Find(g_szQvPluginUrlException) < 0;
    return false;
}

int CQVSettings::GetUrlMatch(const CStringW& loginUrl, const CStringW& pageUrl)
{
    const int score = QvCompareUrls(loginUrl, pageUrl);
    if (score != 1)
        return score;
    return UrlDomainMatch(loginUrl, pageUrl) ? 3 : 0;
}

void CQVSettings::FlushCache(bool notify)
{
    CQvDoubleLock lock("FlushCache", g_csLocalDataAccess, g_SharedDataMutex);
    CStringW path, errText;
    if (!GetCacheFilePath(path))
        return;
    if (m_ObjectDataCache.Save(path, false, errText) && notify)
        QvBumpDataTimeStamp();
}

bool CQVSettings::LoadForMatching(CLockingPtr<CQVPasscard>& item, const CQvObjectName& name)
{
    ++m_nMatchItemLoads;
    CStringW errText;
    return GetPasscard(item, errText, name, true, CStringW(), false);
}

void CQVSettings::GetDomainPasscards(const CStringW& key, CQvObjectNameArray& logins, CQvObjectNameArray& bookmarks)
{
    CStringW site = key;
    if (!site.IsEmpty() && site[site.GetLength() - 1] == u'/')
        site.Truncate(site.GetLength() - 1);
    EnsureUptodate();

    // Every item is matched against the same site: it is parsed once.
    const CDomainMatch::CSite domain(site);
    const auto match = [&](const CQvObjectName& name, CQVPasscard& item) {
        if (name.m_Mode == QV_OBJ_MODE_QUERY) {
            if (UrlDomainMatch(domain, item.m_sGotoURL, item.m_site))
                logins.Add(name);
        } else if (item.m_sMatchURL != kBookmarkAddress) {
            if (UrlDomainMatch(domain, item.m_sMatchURL, item.m_site))
                logins.Add(name);
        } else if (UrlDomainMatch(domain, item.m_sGotoURL, item.m_site)) {
            bookmarks.Add(name);
        }
    };

    // The names are read where the folder scan keeps them, not copied; the
    // data lock that keeps them there is taken a share of logins at a time,
    // so other threads wait no longer than one share. Lists built anew
    // between two shares move the names: the walk then starts over on a
    // copy of the names.
    constexpr size_t kShare = 256;
    const size_t loginsBefore = logins.GetCount();
    const size_t bookmarksBefore = bookmarks.GetCount();
    CQvSingleLock lock(&g_csLocalDataAccess, "GetDomainPasscards");
    lock.Lock();
    const uint64_t layout = m_ObjectLists.GetLayoutCount();
    const size_t places = m_ObjectLists.GetTypeListCount(QVTYPE_PASSCARD);
    if (m_nWalkLayout != layout || m_walkItems.size() != places) {
        m_walkItems.assign(places, nullptr);
        m_nWalkLayout = layout;
        m_nWalkRemovals = m_Passcards.GetRemovals();
    }
    // The logins' items lie scattered in memory, so the walk asks for what
    // it will read of the items some places ahead, and of their addresses'
    // texts half as far ahead, once those items' own lines have come in.
    constexpr size_t kAhead = 16;
    const auto readAhead = [this, places](size_t place) {
        if (place + kAhead < places)
            if (const CQVPasscard* ahead = m_walkItems[place + kAhead]) {
                __builtin_prefetch(&ahead->m_bLoaded);
                __builtin_prefetch(&ahead->m_uptodate);
                __builtin_prefetch(&ahead->m_attrs);
                __builtin_prefetch(&ahead->m_sMatchURL);
                __builtin_prefetch(&ahead->m_site);
            }
        if (place + kAhead / 2 < places)
            if (const CQVPasscard* ahead = m_walkItems[place + kAhead / 2])
                __builtin_prefetch(ahead->m_sMatchURL.GetString());
    };
    POSITION pos = m_ObjectLists.GetTypeListHead(QVTYPE_PASSCARD);
    // The same for the entries of the folder scan: an entry far ahead, the
    // text of its name half as far.
    POSITION entryAhead = pos, textAhead = pos;
    for (size_t i = 0; i < kAhead && entryAhead; ++i) {
        m_ObjectLists.ReadAhead(entryAhead, QVTYPE_PASSCARD, false);
        if (i < kAhead / 2)
            m_ObjectLists.ReadAhead(textAhead, QVTYPE_PASSCARD, false);
    }
    for (size_t place = 0; pos; ++place) {
        if (place % kShare == kShare - 1) {
            lock.Unlock();
            lock.Lock();
            if (m_ObjectLists.GetLayoutCount() != layout)
                break;
        }
        if (m_nWalkRemovals != m_Passcards.GetRemovals()) {
            std::fill(m_walkItems.begin(), m_walkItems.end(), nullptr);
            m_nWalkRemovals = m_Passcards.GetRemovals();
        }
        readAhead(place);
        m_ObjectLists.ReadAhead(entryAhead, QVTYPE_PASSCARD, false);
        m_ObjectLists.ReadAhead(textAhead, QVTYPE_PASSCARD, true);
        const CQvObjectName* name = m_ObjectLists.GetNextListed(pos, QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL);
        if (!name)
            continue;
        // What GetPasscard answers at once for a login loaded before whose
        // stamp still holds.
        CQVPasscard* item = m_walkItems[place];
        if (item && item->m_bLoaded && m_mapRecordedAttributes.IsEmpty() && !m_pathRootUserDataDir.IsEmpty() &&
            item->m_uptodate.Holds(m_ObjectLists.GetChangeCount(), m_ObjectDataCache.GetEntryEdits(), item->m_attrs)) {
            ++m_nMatchItemLoads;
            match(*name, *item);
            continue;
        }
        CLockingPtr<CQVPasscard> loaded("GetDomainPasscards");
        if (!LoadForMatching(loaded, *name)) {
            m_walkItems[place] = nullptr;
            continue;
        }
        m_walkItems[place] = loaded.Get() == &m_sparePasscard ? nullptr : loaded.Get();
        match(*name, *loaded);
    }
    if (!pos)
        return;
    lock.Unlock();

    logins.SetCount(loginsBefore);
    bookmarks.SetCount(bookmarksBefore);
    CQvObjectNameArray names;
    LoadList(QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL, names);
    for (size_t i = 0; i < names.GetCount(); ++i) {
        CLockingPtr<CQVPasscard> item("GetDomainPasscards");
        if (LoadForMatching(item, names[i]))
            match(names[i], *item);
    }
}

void CQVSettings::GetDomainCacheEntry(const CStringW& key, bool bookmarks, CQvObjectNameArray& entry)
{
    {
        CQvSingleLock lock(&g_csLocalDataAccess, "GetDomainCacheEntry");
        lock.Lock();
        if ((bookmarks ? m_mapMatchCache2 : m_mapMatchCache1).Lookup(key, entry))
            return;
    }
    // Items are loaded without the lock held over the whole site, so other
    // threads are not kept waiting; two threads computing one site at once
    // store the same result twice.
    CQvObjectNameArray logins, marks;
    GetDomainPasscards(key, logins, marks);
    CQvSingleLock lock(&g_csLocalDataAccess, "SetDomainCacheEntry");
    lock.Lock();
    m_mapMatchCache1.SetAt(key, logins);
    m_mapMatchCache2.SetAt(key, marks);
    entry = bookmarks ? marks : logins;
}

void CQVSettings::GetMatchingPasscards(const CStringW& pageUrl, CPasscardMatchList& list, bool topPage,
                                       bool skipWidgetFrames, bool orderByUrlMatch, bool exactOnly,
                                       const CQvObjectNameArray* candidates, bool candidatesOnly)
{
    CUrlParts parts;
    CStringW page = pageUrl;
    CStringW key = DomainKey(page, parts);
    if (QvIsChromeSignInUrl(parts)) {
        page = g_szQvBrowserSignInUrl;
        key = DomainKey(page, parts);
    }
    if (key.IsEmpty())
        return;
    if (skipWidgetFrames && IsSocialPlugin(parts))
        return;

    // A change announced by another program empties the per-site caches
    // now, so that this lookup already sees it.
    EnsureUptodate();
    CQvObjectNameArray entry;
    GetDomainCacheEntry(key, false, entry);

    CQvObjectNameSet candidateSet;
    if (candidates)
        for (size_t i = 0; i < candidates->GetCount(); ++i)
            candidateSet.SetAt((*candidates)[i], true);
    const CQvObjectName account(GetRemoteStoragePasscardName(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);

    for (size_t i = 0; i < entry.GetCount(); ++i) {
        const CQvObjectName& name = entry[i];
        if (name.m_Mode == QV_OBJ_MODE_BOOKMARK || name.m_Mode == QV_OBJ_MODE_QUERY)
            continue;
        const bool inCandidates = candidateSet.Lookup(name) != nullptr;
        if (candidatesOnly && !inCandidates)
            continue;
        CLockingPtr<CQVPasscard> item("GetMatchingPasscards");
        if (!LoadForMatching(item, name))
            continue;
        const int score = GetUrlMatch(item->m_sMatchURL, page);
        if (score <= QV_MATCH_SCORE_SAME_PAGE && (exactOnly || name == account))
            continue;
        list.AddMatch(CPasscardMatch(score, name, inCandidates, item->m_nPriority > 0, topPage, 0));
    }
    list.SetOrderByUrlMatch(orderByUrlMatch);
    // Loading may have renewed entries of the item data cache.
    FlushCache(true);
}

void CQVSettings::GetMatchingBookmarks(const CStringW& pageUrl, CPasscardMatchList& list, bool orderByUrlMatch)
{
    CUrlParts parts;
    const CStringW key = DomainKey(pageUrl, parts);
    if (key.IsEmpty())
        return;
    EnsureUptodate();
    CQvObjectNameArray entry;
    GetDomainCacheEntry(key, true, entry);
    for (size_t i = 0; i < entry.GetCount(); ++i) {
        const CQvObjectName& name = entry[i];
        CLockingPtr<CQVPasscard> item("GetMatchingBookmarks");
        bool isDefault = false;
        int score = 0;
        if (LoadForMatching(item, name)) {
            isDefault = item->m_nPriority > 0;
            score = GetUrlMatch(item->m_sGotoURL, pageUrl);
        }
        item.Release();
        list.AddMatch(CPasscardMatch(score, name, false, isDefault, false, 0));
    }
    list.SetOrderByUrlMatch(orderByUrlMatch);
}
