#include "strings/PlatformString.h"

namespace platform {

std::shared_ptr<const PlatformString> PlatformString::WithUtf8String(const char* utf8)
{
    if (!utf8)
        return nullptr;
    return std::make_shared<const PlatformString>(utf8);
}

} // namespace platform
