#include "sysevents/FileURL.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr const char kScheme[] = "file://";

bool KeptAsIs(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("-._~/!$&'()*+,;=:@", c) != nullptr && c != 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return "/" + path;
    std::string base = cwd;
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + path;
}

} // namespace

OSStatus MakeFileRef(const std::string& path, FileRef& ref)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return kStatusFileNotFound;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return kStatusFileNotFound;
    struct stat st;
    if (::stat(resolved, &st) != 0)
        return kStatusFileNotFound;
    ref.path = resolved;
    ref.isFolder = S_ISDIR(st.st_mode);
    return kStatusNoErr;
}

FileURL FileURL::FromPath(const std::string& path, bool isFolder)
{
    static const char hex[] = "0123456789ABCDEF";
    const std::string absolute = AbsolutePath(path);
    FileURL url;
    url.m_text = kScheme;
    for (const char ch : absolute) {
        const auto c = static_cast<unsigned char>(ch);
        if (KeptAsIs(c)) {
            url.m_text += ch;
        } else {
            url.m_text += '%';
            url.m_text += hex[c >> 4];
            url.m_text += hex[c & 0xF];
        }
    }
    if (isFolder && url.m_text.back() != '/')
        url.m_text += '/';
    return url;
}

FileURL FileURL::FromPathOnDisk(const std::string& path)
{
    struct stat st;
    const bool folder = !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return FromPath(path, folder);
}

FileURL FileURL::FromFileRef(const FileRef& ref)
{
    return FromPath(ref.path, ref.isFolder);
}

FileURL FileURL::FromText(const std::string& text)
{
    FileURL url;
    url.m_text = text;
    return url;
}

bool FileURL::IsFileURL() const
{
    std::string path;
    return Path(path);
}

bool FileURL::Path(std::string& path) const
{
    const std::size_t schemeLength = sizeof kScheme - 1;
    if (m_text.size() < schemeLength || m_text.compare(0, schemeLength, kScheme) != 0)
        return false;
    const std::size_t slash = m_text.find('/', schemeLength);
    if (slash == std::string::npos)
        return false;
    const std::string host = m_text.substr(schemeLength, slash - schemeLength);
    if (!host.empty() && host != "localhost")
        return false;
    std::string decoded;
    for (std::size_t i = slash; i < m_text.size(); ++i) {
        const char c = m_text[i];
        if (c == '?' || c == '#')
            break;
        if (c != '%') {
            decoded += c;
            continue;
        }
        if (i + 2 >= m_text.size())
            return false;
        const int hi = HexValue(m_text[i + 1]), lo = HexValue(m_text[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        decoded += char(hi * 16 + lo);
        i += 2;
    }
    while (decoded.size() > 1 && decoded.back() == '/')
        decoded.pop_back();
    path = decoded;
    return true;
}

OSStatus FileURL::GetFileRef(FileRef& ref) const
{
    std::string path;
    if (!Path(path))
        return kStatusFileNotFound;
    return MakeFileRef(path, ref);
}

} // namespace platform
