#pragma once
// The system's side of the start page, the web page a browser shows as its
// home page: recognising it when a tab has loaded it, filling it with the
// user's favourite and recent logins and bookmarks and the page's texts, and
// carrying out the page's requests (open, fill, pin, unpin, reorder, list all
// items page by page, options, import).
//
// The start page gets every item name and can run fills, so recognising it
// compares scheme and host exactly (ignoring case) and the path as a prefix
// at a "/" boundary; a local copy counts only as the program's own copy in
// its resources folder.
//
// Every call into the page goes through the page function "CallStartPage"
// with an envelope {"name":function,"data":text}.

#include <cstdint>

#include "QvComInterfaces.h"
#include "QvObjectName.h"
#include "QvRecentItems.h"
#include "zot-list.h"
#include "zot-map.h"

class CFrameSet;

/** One item shown on the page. */
class CStartPageItem
{
public:
    CStartPageItem() = default;
    CStartPageItem(const CQvObjectName& name, const CStringW& image, bool pinned)
        : m_Name(name), m_Image(image), m_bPinned(pinned)
    {
    }

    CQvObjectName m_Name;
    /** "data:image/png;base64,..." or empty when no picture could be made. */
    CStringW m_Image;
    bool m_bPinned = false;
};

using CStartPageItemList = ZOT::CZotList<CStartPageItem>;
/** Pictures by item name, shared by the calls of one fill. */
using CStartPagePictureCache = ZOT::CZotMap<CQvObjectName, CStringW>;

/** The version text the page is given. */
inline constexpr const char16_t* kQvStartPageVersion = u"2.1.1";

/** Whether a loaded address is the start page. */
bool QvIsStartPage(const CStringW& url);
/** The program's own copy of the page: resources/start-page/start-page.html. */
CStringW QvStartPageLocalCopyPath();

/** When url is the start page, fills it ("QvStartPage_Init"); false otherwise. */
bool QvProcessStartPage(IWebBrowserApp* wb, const CStringW& url);

/** The favourite (popular) and recent items for the page. */
void QvGetMruAndPopularListsForStartPage(CStartPageItemList& popular, CStartPageItemList& recent);

/** Appends one item per name, in order, with its pinned flag and picture. */
void QvGetStartPageItems(const CQvObjectNameList& names, CStartPageItemList& items,
                         const CQvFavoritesArray& favorites, CStartPagePictureCache& cache);
void QvGetStartPageItems(const CQvObjectNameList& names, CStartPageItemList& items,
                         const CQvFavoritesArray& favorites);

/** The JSON object of one item: "m_sName", "m_Mode", "m_Image" (only when set), "m_bPinned". */
CStringW QvStartPageItemJSON(const CStartPageItem& item);
/** The Init object the page is filled with. */
CStringW QvMakeStartPageInitJSON(const CStartPageItemList& popular, const CStartPageItemList& recent);

/**
 * Calls a page function through "CallStartPage".
 * @param data the function's data (a JSON text), or null for none
 * @return true when called, or when the browser offers no page-script host;
 *         false with the system's text in result when the call failed
 */
bool QvCallStartPageScriptFunction(IWebBrowserApp* wb, const CStringW& function, const CStringW* data,
                                   CStringW& result);

/** Carries out one request of the page (its JSON text). @return false for a
 *  bad or unknown request and for one that names no item where it needs one */
bool QvDoStartPageAction(CFrameSet* frameSet, const CStringW& argument);

/**
 * Stores a new order of the favourites: newOrder holds the favourites the
 * page shows, all of them (mode 0x8000) or those of one mode; the
 * favourites of other modes keep their places.
 * @return the result of storing (true when storing FAILED)
 */
bool QvReorderMostPopular(const CQvObjectNameList& newOrder, int32_t mode, bool appendRest);
