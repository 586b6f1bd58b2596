/*
 * Asks the platform layer anew on each call and wraps the answer as a platform string, with a
 * fixed text when the processor or model lookup fails.
 */
#include "MacProcessInfo.h"

#include <cstdio>

#include "machine/Machine.h"

platform::PlatformStringRef XWProcessInfoAdditions::systemVersion()
{
    const platform::SystemVersion version = platform::GetSystemVersion();
    // Three 32-bit numbers take at most 11 characters each, so 33 plus two dots and the closing
    // zero make 36 of these 39 bytes.
    char text[3 * 12 + 3];
    std::snprintf(text, sizeof text, "%i.%i.%i", version.major, version.minor, version.fix);
    return platform::PlatformString::WithUtf8String(text);
}

platform::PlatformStringRef XWProcessInfoAdditions::cpuType()
{
    platform::KernelInfo kernel;
    int errorNumber = 0;
    if (!platform::GetKernelInfo(kernel, errorNumber) || kernel.machine.empty())
        return platform::PlatformString::WithUtf8String("Unknown");
    return platform::PlatformString::WithUtf8String(kernel.machine.c_str());
}

platform::PlatformStringRef XWProcessInfoAdditions::machineModel()
{
    std::string model;
    int errorNumber = 0;
    if (!platform::GetHardwareModel(model, errorNumber))
        return platform::PlatformString::WithUtf8String("");
    return platform::PlatformString::WithUtf8String(model.c_str());
}
