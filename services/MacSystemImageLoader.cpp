#include "MacSystemImageLoader.h"

#include "MacResources.h"
#include "MacStringUtil.h"
#include "image/IconTheme.h"

std::shared_ptr<platform::ui::Image> MacLoadSystemImage(unsigned id)
{
    MacSystemImage image;
    if (!GetSystemImageName(id, image))
        return nullptr;
    std::string path;
    if (!platform::FindThemeIcon(toNSString(image.m_sName)->Utf8String(), image.m_bTemplate, kMacSystemImageSize,
                                 path))
        return nullptr;
    std::string error;
    std::shared_ptr<platform::ui::Image> picture = platform::ui::Image::FromFile(path, error);
    if (picture)
        picture->SetName(toNSString(image.m_sName)->Utf8String());
    return picture;
}
