/*
 * Keeps entries in the desktop's favourites through the SystemEvents singleton, passing UTF-8 in
 * and turning error texts back into the program's wide strings. Adding runs the presence test
 * first, then reads the list again, resolves the path and appends. Presence needs both the name
 * and the path to match, while removal compares paths alone, so one removal can take out several
 * entries that differ in name.
 */
#include "MacPlaces.h"

#include <string>
#include <vector>

#include "MacUtil.h"
#include "sysevents/SystemEvents.h"
#include "zot-utf.h"

namespace {

std::string Utf8(const CStringW& s)
{
    return std::string(QvUnicodeToUtf8(s).GetString());
}

} // namespace

bool isMacPlacesPresent(const CStringW& path, const CStringW& displayName)
{
    std::vector<platform::FavoriteItem> items;
    std::string error;
    // An unreadable list counts as not present here; MacAddItemToPlaces reads it once more to
    // report that case.
    if (!platform::SystemEvents::Instance().ReadFavorites(items, error))
        return false;
    const std::string wantedPath = Utf8(path);
    const std::string wantedName = Utf8(displayName);
    for (const platform::FavoriteItem& item : items) {
        platform::FileRef ref;
        // Entries whose URL does not resolve to an item cannot match and are passed over, not
        // treated as an error.
        if (item.url.GetFileRef(ref) != platform::kStatusNoErr)
            continue;
        std::string itemPath;
        if (!platform::FileURL::FromFileRef(ref).Path(itemPath))
            continue;
        if (item.name == wantedName && itemPath == wantedPath)
            return true;
    }
    return false;
}

IconRef IconRefFromIconFile(const CStringW&)
{
    // The desktop's favourite places carry no icons of their own.
    return nullptr;
}

bool MacAddItemToPlaces(const CStringW& path, const CStringW& displayName, const CStringW& iconFile,
                        CStringW& errText)
{
    // errText is left as the caller passed it, so a caller that starts with an empty text can tell
    // a duplicate from a failure.
    if (isMacPlacesPresent(path, displayName))
        return false;

    platform::SystemEvents& service = platform::SystemEvents::Instance();
    std::vector<platform::FavoriteItem> items;
    std::string error;
    if (!service.ReadFavorites(items, error)) {
        errText = u"Couldn't get shared file list ref";
        return false;
    }

    platform::FileRef ref;
    const platform::OSStatus status = platform::MakeFileRef(Utf8(path), ref);
    if (status != platform::kStatusNoErr) {
        errText = u"Couldn't make path ref for path ";
        errText += path;
        errText += u",  ";
        errText += macLocalizedDescriptionForCode(status);
        errText += QvUtf8ToUnicode((" (error " + std::to_string(status) + ")").c_str());
        return false;
    }

    (void)IconRefFromIconFile(iconFile);
    platform::FavoriteItem item;
    item.name = Utf8(displayName);
    item.url = platform::FileURL::FromFileRef(ref);
    // An entry that could not be written is not reported as inserted.
    if (!service.AppendFavorite(item, error)) {
        errText = QvUtf8ToUnicode(("Couldn't insert item into shared file list: " + error).c_str());
        return false;
    }
    return true;
}

bool MacAddItemToPlaces(const CStringW& path, const CStringW& displayName, const CStringW& iconFile)
{
    CStringW ignored;
    return MacAddItemToPlaces(path, displayName, iconFile, ignored);
}

bool MacRemoveItemFromPlaces(const CStringW& path, int& removed)
{
    // Set before the first return, so a path that names no item reports 0.
    removed = 0;
    platform::FileRef target;
    if (platform::MakeFileRef(Utf8(path), target) != platform::kStatusNoErr)
        return false;
    std::size_t count = 0;
    std::string error;
    const bool ok = platform::SystemEvents::Instance().RemoveFavorites(
        [&](const platform::FavoriteItem& item) {
            platform::FileRef ref;
            return item.url.GetFileRef(ref) == platform::kStatusNoErr && ref.path == target.path;
        },
        count, error);
    // The count is handed over even when ok is false.
    removed = static_cast<int>(count);
    return ok;
}
