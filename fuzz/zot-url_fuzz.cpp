// Feeds arbitrary text to the address parser and the escaping routines.
// Checks: nothing crashes or overruns (the sanitizer watches); a parsed
// address rebuilt from its fields parses again to the same fields; a failed
// parse leaves every field empty; escaped bytes unescape back to themselves;
// the escaping routine never writes past its maximum and reports the length
// it needs.
#include "zot-url.h"

#include "zot-utf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

bool Same(const CUrl& a, const CUrl& b)
{
    return a.GetScheme() == b.GetScheme() && a.GetPortNumber() == b.GetPortNumber() &&
           CStringW(a.GetSchemeName()) == b.GetSchemeName() && CStringW(a.GetHostName()) == b.GetHostName() &&
           CStringW(a.GetUserName()) == b.GetUserName() && CStringW(a.GetPassword()) == b.GetPassword() &&
           CStringW(a.GetUrlPath()) == b.GetUrlPath() && CStringW(a.GetExtraInfo()) == b.GetExtraInfo();
}

bool IsEmpty(const CUrl& url)
{
    return url.GetScheme() == -1 && url.GetPortNumber() == 0 && !*url.GetSchemeName() && !*url.GetHostName() &&
           !*url.GetUserName() && !*url.GetPassword() && !*url.GetUrlPath() && !*url.GetExtraInfo();
}

// The address written back from its fields.
CStringW Rebuild(const CUrl& url)
{
    CStringW out = url.GetSchemeName();
    out += u':';
    const int scheme = url.GetScheme();
    CStringW user;
    if (*url.GetUserName()) {
        user = url.GetUserName();
        if (*url.GetPassword()) {
            user += u':';
            user += url.GetPassword();
        }
        user += u'@';
    }
    const char16_t* path = url.GetUrlPath();
    if (scheme == 6) {
        out += user;
        out += url.GetHostName();
        // "mailto://" is refused; an empty port keeps a path's slashes apart.
        if (user.IsEmpty() && !*url.GetHostName() && *path == '/')
            out += u':';
    } else if (scheme == 4 && !*url.GetHostName() && *path && *path != '/' && *path != '?' && *path != '#') {
        // A file address without "//" has no host; a user can only have
        // come before the scheme ("u@file:x"), and then without a password.
        out = user + out;
    } else {
        out += u"//";
        out += user;
        out += url.GetHostName();
        const bool fixedZero = scheme == 4 || scheme == 5;
        if (!fixedZero && url.GetPortNumber() != AtlGetDefaultUrlPort(scheme)) {
            CStringW port;
            port.Format(u":%d", url.GetPortNumber());
            out += port;
        }
    }
    out += path;
    out += url.GetExtraInfo();
    return out;
}

void ParseAndRebuild(const CStringW& text)
{
    CUrl url;
    if (!url.CrackUrl(text)) {
        Check(IsEmpty(url));
        return;
    }
    Check(url.GetHostNameLength() <= kUrlMaxHostLength && url.GetUrlPathLength() <= kUrlMaxPathLength &&
          url.GetPortNumber() >= 0 && url.GetPortNumber() <= kUrlMaxPort);
    const CStringW rebuilt = Rebuild(url);
    CUrl again;
    Check(again.CrackUrl(rebuilt));
    Check(Same(url, again));
    Check(url.GetUrlPathFull() == CStringW(url.GetUrlPath()) + url.GetExtraInfo());
}

void Escape(const std::string& input, uint32_t flags, int maxLength)
{
    const CStringA bytes(input.data(), int(input.size()));
    const CStringA escaped = XwEscapeURI(bytes);
    if (input.find('\0') == std::string::npos)
        Check(QvUrlUnEscape8(escaped) == bytes);
    const CStringA unescaped = QvUrlUnEscape8(bytes);
    Check(unescaped.GetLength() <= bytes.GetLength());
    if (input.find('\0') == std::string::npos)
        Check(std::memchr(unescaped.GetString(), 0, size_t(unescaped.GetLength())) == nullptr);
    XwEncodeFormValue(bytes);

    // Exactly maxLength bytes, so that the sanitizer sees any write beyond.
    std::vector<char> out(size_t(maxLength > 0 ? maxLength : 1));
    int written = 0;
    const bool fits = AtlEscapeUrl(input.data(), int(input.size()), out.data(), written, maxLength, flags);
    if (fits) {
        Check(written < maxLength && out[size_t(written)] == 0);
        CStringA whole;
        Check(XwEscapeUrl(bytes, whole, flags) && whole.GetLength() == written &&
              std::memcmp(whole.GetString(), out.data(), size_t(written)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    ParseAndRebuild(XwUtf8ToUnicode(CStringA(input.data(), int(input.size()))));

    uint32_t flags = 0;
    int maxLength = 1;
    if (size >= 3) {
        flags = (uint32_t(data[0]) | uint32_t(data[1]) << 8) & 0x3FE;
        maxLength = 1 + data[2];
    }
    Escape(input, flags, maxLength);
    return 0;
}
