#include "LoginItemsSupport.h"

namespace {

platform::FileURL UrlOfPath(const platform::PlatformStringRef& path)
{
    if (!path || path->Length() == 0)
        return platform::FileURL();
    return platform::FileURL::FromPathOnDisk(path->Utf8String());
}

} // namespace

LoginItemArrayRef LoginItemsSupport::allLoginItems()
{
    LoginItemArrayRef items;
    if (LIAECopyLoginItems(items) != platform::kStatusNoErr)
        return nullptr;
    return items;
}

bool LoginItemsSupport::addLoginItemWithURL(const platform::FileURL& url, bool hideIt)
{
    return LIAEAddURLAtEnd(url, hideIt) == platform::kStatusNoErr;
}

bool LoginItemsSupport::addLoginItemWithPath(const platform::PlatformStringRef& path, bool hideIt)
{
    return addLoginItemWithURL(UrlOfPath(path), hideIt);
}

bool LoginItemsSupport::removeLoginItemAtIndex(long itemIndex)
{
    return LIAERemove(itemIndex) == platform::kStatusNoErr;
}

long LoginItemsSupport::indexForLoginItemWithURL(const platform::FileURL& url)
{
    const LoginItemArrayRef items = allLoginItems();
    if (!items || url.Empty())
        return -1;
    for (std::size_t i = 0; i < items->size(); ++i) {
        if ((*items)[i].URL == url)
            return long(i);
    }
    return -1;
}

long LoginItemsSupport::indexForLoginItemWithPath(const platform::PlatformStringRef& path)
{
    return indexForLoginItemWithURL(UrlOfPath(path));
}

bool LoginItemsSupport::removeLoginItemWithURL(const platform::FileURL& url)
{
    const long index = indexForLoginItemWithURL(url);
    return index != -1 && removeLoginItemAtIndex(index);
}

bool LoginItemsSupport::removeLoginItemWithPath(const platform::PlatformStringRef& path)
{
    return removeLoginItemWithURL(UrlOfPath(path));
}
