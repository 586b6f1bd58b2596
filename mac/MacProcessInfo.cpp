#include "MacProcessInfo.h"

#include <cstdio>

#include "machine/Machine.h"

platform::PlatformStringRef XWProcessInfoAdditions::systemVersion()
{
    const platform::SystemVersion version = platform::GetSystemVersion();
    char text[3 * 12 + 3];
    std::snprintf(text, sizeof text, "%i.%i.%i", version.major, version.minor, version.fix);
    return platform::PlatformString::WithUtf8String(text);
}
