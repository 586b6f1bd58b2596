#include "zot-path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fnmatch.h>
#include <locale.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "zot-hash.h"
#include "zot-map.h"
#include "zot-string-util.h"
#include "zot-time.h"
#include "zot-trace.h"
#include "zot-utf.h"

// ---- the gate to the kernel ---------------------------------------------------
//
// The system keeps text composed and hands file systems that want it the
// decomposed form. Linux file systems store a name's bytes as given and do
// not normalise, so here the gate only converts between UTF-16 and the
// kernel's bytes; it stays a single pair of functions so that every path
// still crosses at one place. Because a Linux name may be any bytes, the
// conversion is lossless: a byte that is not part of valid UTF-8 travels as
// the unit U+DC00 + byte and comes back as that byte. Replacing it with
// U+FFFD instead would make such a file unreachable, and two such names
// would collide on a third one.

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at p (of at most n bytes), 0 when the
// bytes there are not one. Overlong forms, surrogates and values beyond
// U+10FFFF are not valid.
int ValidSequenceLength(const unsigned char* p, size_t n, char32_t& cp)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        if (n < 2 || !IsContinuation(p[1]))
            return 0;
        cp = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (n < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2]))
            return 0;
        if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F))
            return 0;
        cp = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (n < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3]))
            return 0;
        if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F))
            return 0;
        cp = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

CStringW PathBytesToUnicode(const char* bytes, size_t n)
{
    if (!bytes || n == 0)
        return CStringW();
    // Written straight into the result: a folder scan converts every file's
    // name. No byte gives more than one unit, a four-byte sequence two.
    CStringW result;
    char16_t* const start = result.GetBuffer(int(n));
    char16_t* out = start;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < n) {
        char32_t cp = 0;
        const int len = ValidSequenceLength(p + i, n - i, cp);
        if (len == 0) {
            *out++ = char16_t(kEscapeBase + p[i]);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = char16_t(0xD800 + (cp >> 10));
            *out++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = char16_t(cp);
        }
        i += size_t(len);
    }
    result.ReleaseBufferSetLength(int(out - start));
    return result;
}

} // namespace

CStringW XwPathUtf8ToUnicode(const char* path8)
{
    return PathBytesToUnicode(path8, path8 ? std::char_traits<char>::length(path8) : 0);
}

CStringW XwPathUtf8ToUnicode(const CStringA& path8)
{
    return PathBytesToUnicode(path8.GetString(), size_t(path8.GetLength()));
}

CStringA XwPathUnicodeToUtf8(const CStringW& path)
{
    // Written straight into the result: every call on a local item converts
    // its path, so the bytes do not go through a second buffer. A unit
    // gives at most three bytes (a surrogate pair four for its two).
    const int n = path.GetLength();
    if (n == 0)
        return CStringA();
    const char16_t* p = path.GetString();
    CStringA result;
    char* const start = result.GetBuffer(n * 3);
    char* o = start;
    const auto put = [&o](char32_t cp) {
        if (cp < 0x80) {
            *o++ = char(cp);
        } else if (cp < 0x800) {
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    };
    for (int i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (u < 0x80) {
            *o++ = char(u);
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (p[i + 1] - 0xDC00));
            ++i;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            *o++ = char(u - kEscapeBase);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            put(0xFFFD); // a lone surrogate no name can have produced
        } else {
            put(u);
        }
    }
    result.ReleaseBufferSetLength(int(o - start));
    return result;
}

platform::PlatformStringRef PathWithCString(const CStringW& path)
{
    return platform::PlatformString::WithUtf8String(XwPathUnicodeToUtf8(path).GetString());
}

CStringW CStringWithPath(const platform::PlatformString* path)
{
    if (!path || path->Length() == 0)
        return CStringW();
    return XwPathUtf8ToUnicode(path->Utf8String());
}

CStringW CStringWithPath(const platform::PlatformStringRef& path)
{
    return CStringWithPath(path.get());
}

// ---- separators ---------------------------------------------------------------

void XwConvertToSlash(CStringW& path, bool verify)
{
    const int nRepl = path.Replace(u'\\', u'/');
    if (verify && nRepl != 0)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!bVerifyBackslash || nRepl==0", nRepl);
}

void XwConvertToBackslash(CStringW& path)
{
    if (path.Find(u'\\') >= 0)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"sPath.Find('\\\\') < 0", 0);
    path.Replace(u'/', u'\\');
}

void XwConvertToSlashWinOnly(CStringW&) {}
void XwConvertToBackslashWinOnly(CStringW&) {}

CStringW ZotGetPathDisplayStr(const CStringW& path)
{
    return path;
}

void XwRemoveTailSep(CStringW& path)
{
    const int n = path.GetLength();
    if (n > 0 && path.GetString()[n - 1] == u'/')
        path.Truncate(n - 1);
}

void XwRemoveTailSlash(CStringW& path)
{
    XwRemoveTailSep(path);
}

void XwRemoveTailOfficalUrlSep(CStringW& path)
{
    if (StrRightEq(path, u"://") || StrRightEq(path, u":///"))
        return;
    XwRemoveTailSep(path);
}

void XwAddTailSlash(CStringW& path)
{
    const int n = path.GetLength();
    if (n == 0 || path.GetString()[n - 1] != u'/')
        path += u'/';
}

void ZotAddTailDirSeparator(CStringW& path)
{
    const int n = path.GetLength();
    if (n > 0 && path.GetString()[n - 1] != u'/')
        path += u'/';
}

void QvAddTailForwSlash(CStringW& path)
{
    ZotAddTailDirSeparator(path);
}

// ---- joining and tests --------------------------------------------------------

CStringW ZotConcatFilePath(const CStringW& folder, const CStringW& relative)
{
    CStringW path(folder);
    if (!relative.IsEmpty() && relative.GetString()[0] == u'/')
        XwRemoveTailSep(path);
    else
        ZotAddTailDirSeparator(path);
    path += relative;
    XwRemoveTailSep(path);
    return path;
}

bool ZotIsSafePathName(const CStringW& name)
{
    const int n = name.GetLength();
    if (n == 0 || name == u"." || name == u"..")
        return false;
    const char16_t* p = name.GetString();
    for (int i = 0; i < n; ++i)
        if (p[i] == u'/' || p[i] == 0)
            return false;
    return true;
}

bool ZotIsSafeRelativePath(const CStringW& relative)
{
    const int n = relative.GetLength();
    if (n == 0)
        return false;
    const char16_t* p = relative.GetString();
    int start = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && p[i] != u'/')
            continue;
        if (!ZotIsSafePathName(CStringW(p + start, i - start)))
            return false;
        start = i + 1;
    }
    return true;
}

namespace {

/**
 * Whether no item on the way from root down to root + "/" + relative is a
 * symbolic link: a link below the root would take the path, and whatever is
 * written through it, outside the root although its text stays inside.
 * Each component is examined without following it; the walk ends where
 * nothing exists any more (what is made later is made by the caller, as a
 * real item). A component that cannot be examined counts as unsafe.
 */
bool NoLinkBelowRoot(const CStringW& root, const CStringW& relative)
{
    CStringW walked = root;
    const int n = relative.GetLength();
    int start = 0;
    while (start < n) {
        int end = relative.Find(u'/', start);
        if (end < 0)
            end = n;
        walked = ZotConcatFilePath(walked, relative.Mid(start, end - start));
        struct stat st;
        if (lstat(XwPathUnicodeToUtf8(walked), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR;
        if (S_ISLNK(st.st_mode))
            return false;
        if (!S_ISDIR(st.st_mode))
            return true; // nothing lies below a file
        start = end + 1;
    }
    return true;
}

} // namespace

bool ZotConcatFilePathChecked(const CStringW& root, const CStringW& relative, CStringW& out, ZotTermErr& err,
                              CStringW& errText)
{
    if (ZotIsSafeRelativePath(relative)) {
        CStringW joined = ZotConcatFilePath(root, relative);
        if (ZotIsSubPath(root, joined) && NoLinkBelowRoot(root, relative)) {
            out = joined;
            return true;
        }
    }
    err = ZotErrGeneral;
    errText = u"unsafe path name: ";
    errText += QvPrintable(relative);
    return false;
}

bool XwIsAbsPath(const CStringW& path)
{
    return !path.IsEmpty() && path.GetString()[0] == u'/';
}

namespace {

// A path reduced to its components: empty and "." ones dropped, ".." taking
// away the one before it. Above the root ".." stays at the root; at the
// start of a relative path it is kept.
struct PathComponents
{
    bool absolute = false;
    std::vector<std::u16string> parts;
    size_t leadingUp = 0; // ".." kept at the start of a relative path
};

PathComponents SplitPath(const CStringW& path)
{
    PathComponents result;
    const std::u16string_view text(path.GetString(), size_t(path.GetLength()));
    result.absolute = !text.empty() && text[0] == u'/';
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'/', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        const std::u16string_view part = text.substr(start, end - start);
        if (part == u"..") {
            if (result.parts.size() > result.leadingUp)
                result.parts.pop_back();
            else if (!result.absolute) {
                result.parts.emplace_back(part);
                ++result.leadingUp;
            }
        } else if (!part.empty() && part != u".") {
            result.parts.emplace_back(part);
        }
        start = end + 1;
    }
    return result;
}

} // namespace

bool ZotIsSubPath(const CStringW& folder, const CStringW& path)
{
    if (folder.IsEmpty())
        return true;
    const PathComponents f = SplitPath(folder);
    const PathComponents p = SplitPath(path);
    if (f.absolute != p.absolute || p.parts.size() < f.parts.size())
        return false;
    // "../x" is not inside ".": a path that climbs further than the folder
    // leaves it, whatever the names after.
    if (p.leadingUp > f.leadingUp)
        return false;
    for (size_t i = 0; i < f.parts.size(); ++i)
        if (f.parts[i] != p.parts[i])
            return false;
    return true;
}

bool ZotGetRelativePath(const CStringW& base, const CStringW& path, CStringW& relative)
{
    if (!ZotIsSubPath(base, path))
        return false;
    if (base.IsEmpty()) {
        relative = path;
        return true;
    }
    // Built from the components, not cut at base's length: "/a/./b" and
    // "/a/b/" lie in "/a/b" as well, and a slice by length would be wrong.
    const PathComponents b = SplitPath(base);
    const PathComponents p = SplitPath(path);
    CStringW out;
    for (size_t i = b.parts.size(); i < p.parts.size(); ++i) {
        if (!out.IsEmpty())
            out += u'/';
        out.Append(p.parts[i].data(), int(p.parts[i].size()));
    }
    relative = out;
    return true;
}

CStringW ZotTryGetRelativePath(const CStringW& base, const CStringW& path)
{
    CStringW relative;
    return ZotGetRelativePath(base, path, relative) ? relative : path;
}

int ZotCompareFilePaths(const CStringW& a, const CStringW& b)
{
    const int noCase = a.CompareNoCase(b.GetString());
    return noCase != 0 ? noCase : a.Compare(b.GetString());
}

// ---- parts of a path ----------------------------------------------------------

namespace {

// Index of the extension's dot in the last component, or -1.
int FindExtDot(const CStringW& path)
{
    const char16_t* p = path.GetString();
    for (int i = path.GetLength() - 1; i >= 0; --i) {
        if (p[i] == u'.')
            return i;
        if (p[i] == u'/')
            break;
    }
    return -1;
}

} // namespace

CStringW XwGetFileExt(const CStringW& path)
{
    const int dot = FindExtDot(path);
    return dot < 0 ? CStringW() : path.Mid(dot);
}

CStringW XwRemoveFileExt(const CStringW& path)
{
    const int dot = FindExtDot(path);
    return dot < 0 ? path : path.Left(dot);
}

void ZotSplitFilePathExt(const CStringW& path, CStringW& base, CStringW& ext)
{
    const CStringW source(path); // base or ext may be path itself
    const int dot = FindExtDot(source);
    base = dot < 0 ? source : source.Left(dot);
    ext = dot < 0 ? CStringW() : source.Mid(dot);
}

CStringW XwFileChangeSuffix(const CStringW& path, const CStringW& suffix)
{
    CStringW result = XwRemoveFileExt(path);
    result += suffix;
    return result;
}

CStringW XwGetFileNameOfIntFilePath(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

CStringA XwGetFileNameOfIntFilePathA(const CStringA& path)
{
    const int slash = path.ReverseFind('/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

CStringW XwGetFolderPathOfIntFilePath(const CStringW& path)
{
    const int slash = path.ReverseFind(u'/');
    return slash < 0 ? CStringW() : path.Left(slash);
}

// ---- normalisation ------------------------------------------------------------

namespace {

// The home folder of the current user (name empty) or of the named user;
// empty when unknown.
CStringW HomeFolder(const CStringW& user)
{
    if (user.IsEmpty()) {
        if (const char* home = std::getenv("HOME"); home && *home)
            return XwPathUtf8ToUnicode(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd entry;
    struct passwd* found = nullptr;
    const int rc = user.IsEmpty()
                       ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                       : getpwnam_r(XwPathUnicodeToUtf8(user).GetString(), &entry, buffer.data(), buffer.size(),
                                    &found);
    if (rc != 0 || !found || !found->pw_dir)
        return CStringW();
    return XwPathUtf8ToUnicode(found->pw_dir);
}

} // namespace

CStringW ZotGetRealFilePath(const CStringW& path)
{
    if (path.IsEmpty())
        return path;
    CStringW expanded(path);
    if (path.GetString()[0] == u'~') {
        int end = path.Find(u'/');
        if (end < 0)
            end = path.GetLength();
        const CStringW home = HomeFolder(path.Mid(1, end - 1));
        if (!home.IsEmpty())
            expanded = home + path.Mid(end);
    }
    const PathComponents c = SplitPath(expanded);
    CStringW result;
    for (const auto& part : c.parts) {
        if (c.absolute || !result.IsEmpty())
            result += u'/';
        result.Append(part.data(), int(part.size()));
    }
    if (result.IsEmpty())
        result = c.absolute ? u"/" : u".";
    return result;
}

CStringW ZotGetNormalizedPath(const CStringW& path)
{
    CStringW copy(path);
    ZotNormalizeDirSeps(copy);
    return ZotNormalizePath(copy, u'/', 1);
}

void ZotNormalizeDirSeps(CStringW& path)
{
    XwConvertToSlashWinOnly(path);
    if (path.Find(u'\\') >= 0)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"sPath.Find('\\\\')<0", 0);
    if (path.GetLength() > 2)
        while (path.Replace(u"//", u"/") > 0) {
        }
}

CStringW ZotNormalizePath(const CStringW& path, char16_t sep, int start)
{
    CStringW s(path);
    int pos = start < 0 ? 0 : start;
    for (;;) {
        const int len = s.GetLength();
        if (pos >= len)
            break;
        int next = s.Find(sep, pos);
        if (next < 0)
            next = len;
        if (pos == next)
            break;
        const CStringW segment = s.Mid(pos, next - pos);
        if (segment == u".") {
            // Remove the separator in front of the dot with it; at the very
            // start there is none, so the one after it goes instead.
            if (pos > 0)
                s.Delete(pos - 1, 2);
            else
                s.Delete(0, next < len ? 2 : 1);
        } else if (segment == u"..") {
            int d = pos - 2;
            while (d >= 0 && s.GetString()[d] != sep)
                --d;
            if (d < 0)
                break;
            s.Delete(d, next - d);
            pos = d + 1;
        } else {
            pos = next + 1;
        }
    }
    const int n = s.GetLength();
    if (n > 0 && s.GetString()[n - 1] == sep)
        s.Truncate(n - 1);
    return s;
}

// ---- file names ---------------------------------------------------------------

namespace {

// Units that may not stand in a file name, replaced by "_".
const char16_t symb[13] = {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|', u'\r', u'\n', u'\t', 0};

} // namespace

void ZotReplaceInvalidFileNameChars(CStringW& name, bool collapse)
{
    const int n = name.GetLength();
    if (n > 0) {
        char16_t* p = name.GetBuffer();
        for (int i = 0; i < n; ++i)
            for (char16_t bad : symb)
                if (p[i] == bad) {
                    p[i] = u'_';
                    break;
                }
        name.ReleaseBufferSetLength(n);
    }
    if (collapse)
        for (int pass = 0; pass < 3; ++pass)
            name.Replace(u"__", u"_");
}

bool ZotNormalizeFileName(CStringW& name, int maxUtf8, bool keepExt)
{
    name.TrimLeft();
    name.TrimRight(u". ");
    if (name.IsEmpty() || name.GetString()[0] == u'.')
        return false;
    // symb without its NUL
    const char16_t* p = name.GetString();
    for (int i = 0; i < name.GetLength(); ++i)
        for (int k = 0; k < 12; ++k)
            if (p[i] == symb[k])
                return false;
    if (maxUtf8 > 0)
        ZotShorterFileNameByUtf8Length(name, maxUtf8, 0, keepExt, false);
    return true;
}

bool ZotMakeValidFileName(CStringW& name, int maxUtf8)
{
    ZotReplaceInvalidFileNameChars(name, true);
    return ZotNormalizeFileName(name, maxUtf8, false);
}

namespace {

int Utf8Length(const CStringW& s)
{
    if (s.IsEmpty())
        return 0;
    EnZotUtfConversionResult res = UtfOk;
    return ZotWCharToUtf8(s.GetString(), s.GetLength(), nullptr, 0, &res, nullptr);
}

} // namespace

bool ZotShorterFileNameByUtf8Length(CStringW& name, int maxUtf8, int reserve, bool keepExt, bool addHash)
{
    if (maxUtf8 < 1)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nMaxUtf8Length>0", maxUtf8);
    if (Utf8Length(name) <= maxUtf8)
        return false;

    const CStringA tag = addHash ? XwMd5HashAsHexStr(QvUnicodeToUtf8(name)) : CStringA();
    const int room = maxUtf8 - reserve - tag.GetLength();

    if (keepExt) {
        CStringW base, ext;
        ZotSplitFilePathExt(name, base, ext);
        const int baseRoom = room - Utf8Length(ext);
        // An extension that leaves no room for the base would let the name
        // stay too long; then the whole name is cut instead.
        if (baseRoom >= 0) {
            if (!StrTruncateByUtf8Length(base, unsigned(baseRoom)))
                return false;
            name = base + CStringW(tag) + ext;
            return true;
        }
    }
    CStringW cut(name);
    if (!StrTruncateByUtf8Length(cut, unsigned(room > 0 ? room : 0)))
        return false;
    name = cut + CStringW(tag);
    return true;
}

// ---- variables and wildcards --------------------------------------------------

CStringW XwGetComputerName()
{
    // HOST_NAME_MAX is the kernel's limit; the spare byte keeps the text
    // terminated where gethostname cuts a longer name without one.
    char name[HOST_NAME_MAX + 2] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return CStringW();
    return QvUtf8ToUnicode(name);
}

namespace {

// The fixed path variables, keyed by the upper-case token with its percent
// signs. Built once, the first time a path is expanded.
const ZOT::CZotMap<CStringW, CStringW>& PathVariables()
{
    static ZOT::CZotMap<CStringW, CStringW> mapConvert(17);
    static std::once_flag once;
    std::call_once(once, [] {
        mapConvert.SetAt(CStringW(u"%COMPUTERNAME%"), XwGetComputerName());
        mapConvert.SetAt(CStringW(u"%USERNAME%"), CStringW(u"%USER%"));
    });
    return mapConvert;
}

bool LookupVariable(const CStringW& token, CStringW& value)
{
    CStringW key(token);
    key.MakeUpper();
    return PathVariables().Lookup(key, value) && !value.IsEmpty();
}

void ReplaceNumber(CStringW& path, const char16_t* token, const char16_t* pattern, int value)
{
    if (path.Find(token) < 0)
        return;
    CStringW text;
    text.Format(pattern, value);
    path.Replace(token, text);
}

} // namespace

bool XwExpandPath(CStringW& path)
{
    // A single known token first (it may stand more than once).
    const int first = path.Find(u'%');
    const int firstEnd = first < 0 ? -1 : path.Find(u'%', first + 1);
    if (firstEnd >= 0) {
        const CStringW token = path.Mid(first, firstEnd - first + 1);
        CStringW value;
        if (LookupVariable(token, value))
            path.Replace(token, value);
    }

    // Every token, looked up in the table and then in the environment. The
    // replacements go into a copy, so a value is never scanned for tokens.
    CStringW copy(path);
    int pos = 0;
    for (;;) {
        const int open = path.Find(u'%', pos);
        if (open < 0)
            break;
        const int close = path.Find(u'%', open + 1);
        if (close < 0)
            break;
        const CStringW token = path.Mid(open, close - open + 1);
        CStringW value;
        if (!LookupVariable(token, value))
            value = token;
        CStringW replacement = value;
        if (value.GetString()[0] == u'%') {
            const CStringA name = QvUnicodeToUtf8(value.Mid(1, value.GetLength() - 2));
            if (const char* env = std::getenv(name.GetString()))
                replacement = XwPathUtf8ToUnicode(env);
        }
        if (!replacement.IsEmpty())
            copy.Replace(token, replacement);
        pos = close + 1;
    }
    path = copy;

    if (path.Find(u'%') >= 0) {
        const CTime now = CTime::GetCurrentTime();
        const int day = now.GetLocalDay();
        ReplaceNumber(path, u"%YYYY%", u"%04d", now.GetLocalYear());
        ReplaceNumber(path, u"%MM%", u"%02d", now.GetLocalMonth());
        ReplaceNumber(path, u"%DD%", u"%02d", day);
        ReplaceNumber(path, u"%DOW%", u"%d", now.GetLocalDayOfWeek());
        ReplaceNumber(path, u"%WOM%", u"%d", (day - 1) / 7 + 1);
        ReplaceNumber(path, u"%HH%", u"%02d", now.GetLocalHour());
        ReplaceNumber(path, u"%II%", u"%02d", now.GetLocalMinute());
    }
    return true;
}

bool XwPathMatchSpec(const CStringW& name, const CStringW& pattern)
{
    const CStringA name8 = XwPathUnicodeToUtf8(name);
    const CStringA pattern8 = XwPathUnicodeToUtf8(pattern);
    // "?" and bracket sets stand for one character, not one byte, so the
    // match runs with a UTF-8 character type on this thread whatever locale
    // the process has.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(0);
    const int rc = fnmatch(pattern8.GetString(), name8.GetString(), FNM_NOESCAPE | FNM_PATHNAME | FNM_PERIOD);
    if (utf8)
        uselocale(previous);
    return rc == 0;
}
