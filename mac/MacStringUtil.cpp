#include "MacStringUtil.h"

#include "zot-utf.h"

platform::PlatformStringRef toNSString(const CStringW& s)
{
    return platform::PlatformString::WithUtf8String(QvUnicodeToUtf8(s).GetString());
}

CStringW toCString(const platform::PlatformStringRef& s)
{
    return toCString(s.get());
}

CStringW toCString(const platform::PlatformString* s)
{
    // The object's bytes are read up to their first zero, as the platform's
    // UTF-8 accessor hands them over; anything invalid becomes U+FFFD.
    if (!s)
        return CStringW();
    return QvUtf8ToUnicode(s->Utf8String());
}
