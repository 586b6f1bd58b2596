#include "xw-url.h"

namespace {

bool StartsNoCase(const CStringW& text, const char16_t* prefix)
{
    const CStringW p(prefix);
    return text.GetLength() >= p.GetLength() && text.Left(p.GetLength()).CompareNoCase(p) == 0;
}

} // namespace

CStringW XwConvertDisplayUrlToOffical(const CStringW& text)
{
    const int n = text.GetLength();
    if ((n >= 2 && text[1] == u':') || (n >= 1 && (text[0] == u'=' || text[0] == u'~')))
        return CStringW(u"file:///") + text;
    if (StartsNoCase(text, u"\\\\="))
        return CStringW(u"file:") + text;
    if (StartsNoCase(text, u"\\\\"))
        return CStringW(u"smb://") + text.Mid(2);
    if (StartsNoCase(text, u"wm:") && (n < 4 || (text[3] != u'/' && text[3] != u'\\')))
        return CStringW(u"wm://") + text.Mid(3);
    if (n >= 1 && text[0] == u'/')
        return CStringW(u"file://") + text;
    // The rule for the web addresses of outside storage services stays empty:
    // this system reaches none of them.
    if (StartsNoCase(text, u"sd://"))
        return CStringW(u"sds://") + text.Mid(5);
    return text;
}

CStringW XwConvertOfficalUrlToDisplay(const CStringW& address)
{
    if (StartsNoCase(address, u"file:///="))
        return CStringW(u"=") + address.Mid(9);
    if (StartsNoCase(address, u"file://="))
        return CStringW(u"//=") + address.Mid(8);
    if (StartsNoCase(address, u"file://"))
        return address.Mid(7);
    return address;
}

CStringW XwConvertFileUrlToFilePath(const CStringW& address)
{
    if (StartsNoCase(address, u"file://"))
        return address.Mid(7);
    if (StartsNoCase(address, u"smb://"))
        return CStringW(u"//") + address.Mid(6);
    return CStringW();
}
