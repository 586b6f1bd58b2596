#include "QvStartPage.h"

#include <memory>

#include "FrameManager.h"
#include "MacResources.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvAfx.h"
#include "QvBrowserWindow.h"
#include "QvCallJS.h"
#include "QvCsvImport.h"
#include "QvGoFill.h"
#include "QvPageScriptJSON.h"
#include "QvPasscardIcon.h"
#include "QvProductUrls.h"
#include "QvTimer.h"
#include "zot-hash.h"
#include "zot-json.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-utf.h"

namespace {

using CValue = CJSONDocument::CValue;

/** The texts handed to the page: ids 2777 up to, not including, 2797. */
constexpr unsigned kStartPageTextsFirst = 2777;
constexpr unsigned kStartPageTextsEnd = 2797;
/** The generic login picture. */
constexpr unsigned kGenericLoginImage = 213;

// ---- recognising the page --------------------------------------------------------------------

/** The parts of a web address that decide which page it is. */
struct CAddressParts
{
    CStringW scheme;
    CStringW authority; // host, with port and user information when given
    CStringW path;      // up to the query or fragment
};

bool SplitAddress(const CStringW& url, CAddressParts& parts)
{
    const int colon = url.Find(u"://");
    if (colon <= 0)
        return false;
    for (int i = 0; i < colon; ++i) {
        const char16_t c = url[i];
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok)
            return false;
    }
    parts.scheme = url.Left(colon);
    const int hostStart = colon + 3;
    int hostEnd = url.FindOneOf(u"/?#", hostStart);
    if (hostEnd < 0)
        hostEnd = url.GetLength();
    parts.authority = url.Mid(hostStart, hostEnd - hostStart);
    int pathEnd = url.FindOneOf(u"?#", hostEnd);
    if (pathEnd < 0)
        pathEnd = url.GetLength();
    parts.path = url.Mid(hostEnd, pathEnd - hostEnd);
    return true;
}

/** pattern's path is a prefix of path that ends at a "/" boundary. */
bool PathPrefixAtBoundary(const CStringW& pattern, const CStringW& path)
{
    if (pattern.IsEmpty() || pattern == u"/")
        return true;
    if (path.Left(pattern.GetLength()) != pattern)
        return false;
    return path.GetLength() == pattern.GetLength() || pattern[pattern.GetLength() - 1] == u'/' ||
           path[pattern.GetLength()] == u'/';
}

/** Same scheme and host (ignoring case) and pattern's path a prefix of the address's. */
bool SamePageSite(const CStringW& pattern, const CStringW& url)
{
    CAddressParts p, a;
    if (!SplitAddress(pattern, p) || !SplitAddress(url, a))
        return false;
    return p.scheme.CompareNoCase(a.scheme) == 0 && !p.authority.IsEmpty() &&
           p.authority.CompareNoCase(a.authority) == 0 && PathPrefixAtBoundary(p.path, a.path);
}

/** The address is the program's own copy, by its path or a file address. */
bool IsLocalCopy(const CStringW& url)
{
    const CStringW copy = QvStartPageLocalCopyPath();
    if (copy.IsEmpty())
        return false;
    CStringW path = url;
    if (path.Left(7).CompareNoCase(u"file://") == 0) {
        path = path.Mid(7);
        if (path.Left(9).CompareNoCase(u"localhost") == 0)
            path = path.Mid(9);
    }
    const int end = path.FindOneOf(u"?#");
    if (end >= 0)
        path = path.Left(end);
    return XwIsAbsPath(path) && path == copy;
}

// ---- writing ------------------------------------------------------------------------------------

void WriteItem(CQvRecordWriter& w, const CStartPageItem& item)
{
    w.Raw(u"{");
    w.Str(u"m_sName", item.m_Name.m_sName);
    w.Comma();
    w.Int(u"m_Mode", item.m_Name.m_Mode);
    w.Comma();
    if (!item.m_Image.IsEmpty()) {
        w.Str(u"m_Image", item.m_Image);
        w.Comma();
    }
    w.Bool(u"m_bPinned", item.m_bPinned);
    w.Raw(u"}");
}

void WriteItems(CQvRecordWriter& w, const char16_t* key, const CStartPageItemList& items, int onlyMode = 0,
                bool notMode = false)
{
    w.Key(key);
    w.Raw(u"[");
    bool first = true;
    for (POSITION pos = items.GetHeadPosition(); pos;) {
        const CStartPageItem& item = items.GetNext(pos);
        if (onlyMode != 0 && ((item.m_Name.m_Mode == onlyMode) == notMode))
            continue;
        if (!first)
            w.Comma();
        first = false;
        WriteItem(w, item);
    }
    w.Raw(u"]");
}

CStringW PictureOf(const CQvObjectName& name)
{
    ZotNSImage icon;
    ZOT::CZotArray<unsigned char> stored;
    if (g_Settings.GetPasscardIcon(name, stored) && !stored.IsEmpty()) {
        if (auto bitmap = QvConvertPasscardIconToHICON(stored))
            icon = std::make_shared<platform::ui::Image>(bitmap->width, bitmap->height, bitmap->rgba);
    }
    if (!icon)
        icon = QvLoadIconImage(kGenericLoginImage);
    ZOT::CZotArray<unsigned char> png;
    if (!icon || !ZotGetIconBytesFromHICON(icon, png) || png.IsEmpty())
        return CStringW();
    return CStringW(u"data:image/png;base64,") +
           QvUtf8ToUnicode(ZotBase64EncodeBinary(png.GetData(), static_cast<int>(png.GetCount()), false));
}

// ---- requests ------------------------------------------------------------------------------------

/** A request of the page, its members read with their defaults. */
struct CStartPageRequest
{
    CStringW action;
    CQvObjectName name{CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL};
    bool newWindow = false;
    int indexFrom = 0;
    int indexTo = 0;
    CQvObjectNameList nameList;

    bool IsNamed() const { return !name.m_sName.IsEmpty() && (name.m_Mode & ~QV_OBJ_MODE_FILTER_ALL) != 0; }
};

bool ReadText(const CValue* root, const char16_t* key, CStringW& out)
{
    const CValue* v = root->FindValueByPath(key);
    return v && v->IsString() && v->IsQuoted() && v->GetString(out);
}

int ReadMode(const CValue* object)
{
    int mode = QV_OBJ_MODE_FILTER_ALL;
    const CValue* v = object->FindValueByPath(u"m_Mode");
    if (!v || !v->GetVal(mode))
        return QV_OBJ_MODE_FILTER_ALL;
    return mode;
}

int ReadNumber(const CValue* root, const char16_t* key)
{
    const CValue* v = root->FindValueByPath(key);
    int n = 0;
    return v && v->IsNumber() && v->GetVal(n) ? n : 0;
}

void ReadRequest(const CValue* root, CStartPageRequest& request)
{
    ReadText(root, u"action", request.action);
    if (ReadText(root, u"m_sName", request.name.m_sName))
        XwConvertToSlash(request.name.m_sName, false);
    request.name.m_Mode = ReadMode(root);
    bool newWindow = false;
    if (const CValue* v = root->FindValueByPath(u"newwindow"); v && v->GetVal(newWindow))
        request.newWindow = newWindow;
    request.indexFrom = ReadNumber(root, u"index_from");
    request.indexTo = ReadNumber(root, u"index_to");
    const ZOT::CAutoPtrList<CValue>* list = nullptr;
    if (root->GetArrayElementsList(u"name_list", list) && list) {
        for (POSITION pos = list->GetHeadPosition(); pos;) {
            const CValue* element = list->GetNext(pos);
            CQvObjectName name(CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_FILTER_ALL);
            const bool hasName = element && ReadText(element, u"m_sName", name.m_sName);
            const bool hasMode = element && element->FindValueByPath(u"m_Mode");
            if (element)
                name.m_Mode = ReadMode(element);
            if (!hasName || !hasMode)
                QV_ASSERT_REPORT(u"bHaveAll");
            XwConvertToSlash(name.m_sName, false);
            request.nameList.AddTail(name);
        }
    }
}

/** Asks another program of the user to open the item in a new window. */
void PostSelectObject(const CStartPageRequest& request, bool fill, bool submit)
{
    QVDistributedNotification n;
    n.name = kQVSelectObject;
    n.object = kQVObjectName;
    n.userInfo[kQVObjectFullNameKey] = std::string(QvUnicodeToUtf8(request.name.m_sName).GetString());
    n.userInfo[kQVObjectTypeKey] = static_cast<std::uint64_t>(static_cast<uint32_t>(request.name.m_Type));
    n.userInfo[kQVObjectModeKey] = static_cast<std::uint64_t>(static_cast<uint32_t>(request.name.m_Mode));
    n.userInfo[kQVObjectGoFillKey] = fill;
    n.userInfo[kQVObjectSubmitKey] = submit;
    n.userInfo[kQVOpenNewWindowKey] = true;
    n.userInfo[kQVBrowserPluginKey] = QvBundleIdentifier();
    QVNotification::SharedInstance().Post(n);
}

bool OpenItem(IWebBrowserApp* wb, const CStartPageRequest& request, bool fill, bool submit)
{
    if (!request.IsNamed())
        return false;
    if (request.newWindow) {
        PostSelectObject(request, fill, submit);
        return true;
    }
    CStringW temp;
    QvGoFill(wb, fill, submit, QV_LOGIN_TARGET_CURRENT, QvGetWndFromWB(wb), request.name, CStringW(), true, temp);
    return true;
}

bool SendAllPasscards(IWebBrowserApp* wb, CStartPageRequest& request)
{
    CStartPageItemList items;
    int total = 0;
    {
        CQvSingleLock lock(&g_csLocalDataAccess, "getallpasscards");
        lock.Lock();
        CQvObjectNameList names;
        g_Settings.GetPasscardsForStartPage(request.indexFrom, request.indexTo, names, total);
        request.indexTo = request.indexFrom + static_cast<int>(names.GetCount());
        QvGetStartPageItems(names, items, g_Settings.GetStartPageFavorites());
        if (total > 0 && request.indexTo >= total)
            g_Settings.ResetStartPageCache();
    }
    CQvRecordWriter w;
    w.Raw(u"{");
    w.Int(u"total_numbers", total);
    w.Comma();
    w.Int(u"index_from", request.indexFrom);
    w.Comma();
    w.Int(u"index_to", request.indexTo);
    w.Comma();
    if (g_Settings.GetShowBookmarksAndLoginsTogether()) {
        WriteItems(w, u"AllPasscards", items);
    } else {
        WriteItems(w, u"AllLogins", items, QV_OBJ_MODE_BOOKMARK, true);
        w.Comma();
        WriteItems(w, u"AllBookmarks", items, QV_OBJ_MODE_BOOKMARK, false);
    }
    w.Raw(u"}");
    CStringW result;
    return QvCallStartPageScriptFunction(wb, u"QvStartPage_FillUpAllPasscards", &w.Text(), result);
}

bool NameIn(const ZOT::CZotMap<CQvObjectName, bool>& set, const CQvObjectName& name)
{
    bool present = false;
    return set.Lookup(name, present);
}

} // namespace

// ---- recognising ---------------------------------------------------------------------------------

CStringW QvStartPageLocalCopyPath()
{
    const CStringW folder = MacGetResourcesFolder();
    return folder.IsEmpty() ? folder : ZotConcatFilePath(folder, u"start-page/start-page.html");
}

bool QvIsStartPage(const CStringW& url)
{
    const CStringW option = g_Settings.GetStartPageUrl();
    if (option.IsEmpty())
        return false;
    if (SamePageSite(option, url))
        return true;
    if (option != g_Settings.GetDefaultStartPageUrl())
        return false;
    // The built-in pages of the maker's sites, and the program's own copy.
    const CStringW builtIn[] = {
        CStringW(u"https://") + kQvSiteMainWebHost + u"/start-page/start-page.html",
        CStringW(u"https://") + kQvSiteSecondWebHost + u"/pvt/test/QvStartPage/qv-start-page.html",
    };
    for (const CStringW& pattern : builtIn)
        if (SamePageSite(pattern, url))
            return true;
    return IsLocalCopy(url);
}

// ---- filling the page ------------------------------------------------------------------------------

void QvGetStartPageItems(const CQvObjectNameList& names, CStartPageItemList& items,
                         const CQvFavoritesArray& favorites, CStartPagePictureCache& cache)
{
    for (POSITION pos = names.GetHeadPosition(); pos;) {
        const CQvObjectName& name = names.GetNext(pos);
        const bool pinned = favorites.GetIndex(name) != -1;
        CStringW picture;
        if (!cache.Lookup(name, picture)) {
            picture = PictureOf(name);
            cache.SetAt(name, picture);
        }
        items.AddTail(CStartPageItem(name, picture, pinned));
    }
}

void QvGetStartPageItems(const CQvObjectNameList& names, CStartPageItemList& items,
                         const CQvFavoritesArray& favorites)
{
    CStartPagePictureCache cache(17);
    QvGetStartPageItems(names, items, favorites, cache);
}

void QvGetMruAndPopularListsForStartPage(CStartPageItemList& popular, CStartPageItemList& recent)
{
    const bool together = g_Settings.GetShowBookmarksAndLoginsTogether();
    const int popularItems = g_Settings.GetStartPagePopularItems();
    const int popularLogins = g_Settings.GetStartPagePopularLogins();
    const int popularBookmarks = g_Settings.GetStartPagePopularBookmarks();
    CQvObjectNameList recentNames, popularNames;
    CQvFavoritesArray favorites;
    g_Settings.GetMruAndPopularListsForPresentation(recentNames, popularNames, favorites, eMenuItemsPasscards, true,
                                                    g_Settings.GetStartPageRecentlyUsed(),
                                                    together ? popularItems : 200);
    int logins = 0, bookmarks = 0;
    for (POSITION pos = popularNames.GetHeadPosition(); pos;) {
        const POSITION here = pos;
        const CQvObjectName& name = popularNames.GetNext(pos);
        const bool bookmark = name.m_Mode == QV_OBJ_MODE_BOOKMARK;
        bool keep = favorites.GetIndex(name) != -1;
        if (!keep) {
            if (together)
                keep = logins + bookmarks < popularItems;
            else
                keep = bookmark ? bookmarks < popularBookmarks : logins < popularLogins;
        }
        if (!keep) {
            popularNames.RemoveAt(here);
            continue;
        }
        ++(bookmark ? bookmarks : logins);
    }
    CStartPagePictureCache cache(17);
    QvGetStartPageItems(popularNames, popular, favorites, cache);
    QvGetStartPageItems(recentNames, recent, favorites, cache);
}

CStringW QvStartPageItemJSON(const CStartPageItem& item)
{
    CQvRecordWriter w;
    WriteItem(w, item);
    return w.Text();
}

CStringW QvMakeStartPageInitJSON(const CStartPageItemList& popular, const CStartPageItemList& recent)
{
    ZOT::CZotMap<CStringW, CStringW> texts;
    CLocalizedString::GetLocalizedStrings(kStartPageTextsFirst, kStartPageTextsEnd, texts);
    CQvRecordWriter w;
    w.Raw(u"{");
    w.Str(u"qvversion", kQvStartPageVersion);
    w.Comma();
    WriteItems(w, u"MRUItems", recent);
    w.Comma();
    w.Bool(u"ShowBookmarksAndLoginsTogether", g_Settings.GetShowBookmarksAndLoginsTogether());
    w.Comma();
    WriteItems(w, u"PopularItems", popular);
    w.Comma();
    w.Str(u"LangCode", g_sLangCode.Get());
    w.Comma();
    w.Key(u"Localization");
    w.StringMap(texts);
    w.Raw(u"}");
    return w.Text();
}

bool QvProcessStartPage(IWebBrowserApp* wb, const CStringW& url)
{
    if (!QvIsStartPage(url))
        return false;
    g_Settings.EnsureUptodate();
    CStartPageItemList popular, recent;
    QvGetMruAndPopularListsForStartPage(popular, recent);
    const CStringW init = QvMakeStartPageInitJSON(popular, recent);
    CStringW result;
    return QvCallStartPageScriptFunction(wb, u"QvStartPage_Init", &init, result);
}

bool QvCallStartPageScriptFunction(IWebBrowserApp* wb, const CStringW& function, const CStringW* data,
                                   CStringW& result)
{
    CQvComQIPtr<IKelvanorJSHost> host;
    CQvComQIPtr<IKelvanorJSHostFirefox> firefoxHost;
    const bool other = QvIsJSBrowser(wb, QV_JSB_NOTFIREFOX, std::addressof(host));
    const bool firefox = !other && QvIsJSBrowser(wb, QV_JSB_FIREFOX, nullptr, std::addressof(firefoxHost));
    if (!other && !firefox)
        return true;

    CQvRecordWriter w;
    w.Raw(u"{");
    w.Str(u"name", function);
    if (data) {
        w.Comma();
        w.Str(u"data", *data);
    }
    w.Raw(u"}");

    if (firefox)
        return QvCallJS(wb, u"CallStartPage", w.Text(), result);
    if (!host) {
        QV_ASSERT_REPORT(u"pJSHost");
        return false;
    }
    ++g_nBlockTimers;
    CComVariant argument(w.Text());
    const HRESULT hr = host->CallJS(u"CallStartPage", 0, &argument, nullptr, nullptr, nullptr, nullptr, nullptr);
    --g_nBlockTimers;
    if (hr < 0) {
        result = GetSystemErrorMessage(static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// ---- the page's requests -----------------------------------------------------------------------------

bool QvDoStartPageAction(CFrameSet* frameSet, const CStringW& argument)
{
    IWebBrowserApp* wb = frameSet ? frameSet->GetWB() : nullptr;
    if (!wb)
        return false;
    ZOT::CZotAutoPtr<CValue> root;
    ZotTermErr err;
    CStringW errText;
    if (argument.GetLength() > kQvJSMaxRecordLength || !JSONParse(argument, root, err, errText) || !root ||
        !root->IsObject()) {
        QV_ASSERT_REPORT(u"FALSE");
        return false;
    }
    CStartPageRequest request;
    ReadRequest(root, request);
    CStringW action = request.action;
    action.MakeLower();

    if (action == u"ensureuptodate") {
        if (g_Settings.EnsureUptodate())
            return true;
        CStringW result;
        return QvCallStartPageScriptFunction(wb, u"QvStartPage_Reload", nullptr, result);
    }
    if (action == u"options") {
        QvRunOptions(nullptr, wb, 0);
        return true;
    }
    if (action == u"import") {
        DoImport(nullptr);
        return true;
    }
    const char16_t* const known[] = {u"goto",       u"fillforms",      u"fillsubmit",       u"pinpopular",
                                     u"unpinpopular", u"contextmenu",  u"reorderpopular",   u"resetmostpopular",
                                     u"getallpasscards"};
    bool isKnown = false;
    for (const char16_t* k : known)
        isKnown = isKnown || action == k;
    if (!isKnown)
        return false;
    g_Settings.EnsureUptodate();

    if (action == u"goto")
        return OpenItem(wb, request, false, false);
    if (action == u"fillforms")
        return OpenItem(wb, request, true, false);
    if (action == u"fillsubmit")
        return OpenItem(wb, request, true, true);
    if (action == u"pinpopular" || action == u"unpinpopular") {
        if (!request.IsNamed())
            return false;
        QvCmdMostPopularPasscard(g_Settings, request.name, nullptr);
        return true;
    }
    if (action == u"contextmenu")
        return request.IsNamed();
    if (action == u"reorderpopular") {
        if (QvReorderMostPopular(request.nameList, request.name.m_Mode, true))
            g_Settings.EnsureUptodate();
        return true;
    }
    if (action == u"resetmostpopular") {
        g_Settings.ResetStartPageFavorites();
        g_Settings.SetKelvanorTimeStampAndSync();
        return true;
    }
    return SendAllPasscards(wb, request);
}

bool QvReorderMostPopular(const CQvObjectNameList& newOrder, int32_t mode, bool appendRest)
{
    CQvObjectNameList recent, popular;
    CQvFavoritesArray favorites;
    const int limit =
        g_Settings.GetShowBookmarksAndLoginsTogether() ? g_Settings.GetStartPagePopularItems() : 200;
    g_Settings.GetMruAndPopularListsForPresentation(recent, popular, favorites, eMenuItemsPasscards, true, 0, limit);

    CQvObjectNameList result;
    ZOT::CZotMap<CQvObjectName, bool> placed(17), deferred(17);
    auto place = [&](const CQvObjectName& name) {
        result.AddTail(name);
        placed.SetAt(name, true);
    };
    auto pinned = [&](const CQvObjectName& name) { return favorites.GetIndex(name) != -1; };

    POSITION oldPos = popular.GetHeadPosition();
    POSITION newPos = newOrder.GetHeadPosition();
    while (oldPos && newPos) {
        const CQvObjectName& old = popular.GetAt(oldPos);
        const CQvObjectName& next = newOrder.GetAt(newPos);
        if (!pinned(old)) {
            place(next);
            newOrder.GetNext(newPos);
            oldPos = nullptr;
        } else if (NameIn(deferred, next)) {
            place(next);
            deferred.RemoveKey(next);
            newOrder.GetNext(newPos);
        } else if (old == next) {
            place(next);
            deferred.RemoveKey(next);
            newOrder.GetNext(newPos);
            popular.GetNext(oldPos);
        } else if (mode == QV_OBJ_MODE_FILTER_ALL || mode == old.m_Mode) {
            place(next);
            deferred.SetAt(old, true);
            newOrder.GetNext(newPos);
        } else {
            place(old);
            popular.GetNext(oldPos);
        }
    }
    while (newPos)
        place(newOrder.GetNext(newPos));
    while (oldPos) {
        const CQvObjectName& old = popular.GetNext(oldPos);
        if (NameIn(placed, old))
            continue;
        if (!pinned(old))
            break;
        if (appendRest || (old.m_Mode != QV_OBJ_MODE_FILTER_ALL && old.m_Mode != mode)) {
            place(old);
            deferred.RemoveKey(old);
        }
    }

    CQvFavoritesArray order;
    for (POSITION pos = result.GetHeadPosition(); pos;)
        order.Add(result.GetNext(pos));
    return g_Settings.SetAndStoreStartPageFavorites(order);
}
