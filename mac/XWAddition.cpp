/*
 * Parses and rebuilds storage addresses by plain text search, with no URL parser behind it. Most
 * of the public methods answer a null receiver first, turn the rest into a CStringW with W, work
 * on that copy through the file-local helpers and convert the result back with R. Parts are found
 * in two ways: by searching for "://" or ":/", or by counting non-empty pieces between slashes,
 * where the scheme is component 0, the server 1 and the share 2. No state is kept between calls,
 * so their order does not matter.
 */
#include "XWAddition.h"

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "MacStringUtil.h"
#include "MacUtil.h"
#include "zot-path.h"

namespace {

using Str = platform::PlatformStringRef;

CStringW W(const Str& s)
{
    return toCString(s);
}

Str R(const CStringW& s)
{
    return toNSString(s);
}

// Exact-case test on UTF-16 units. An empty prefix answers false here, while starts_with in
// HasPrefixExact would answer true for one.
bool HasPrefix(const CStringW& s, const char* prefix)
{
    const CStringW p(prefix);
    return !p.IsEmpty() && s.GetLength() >= p.GetLength() && s.Left(p.GetLength()) == p;
}

bool HasPrefixNoCase(const CStringW& s, const CStringW& prefix)
{
    if (prefix.IsEmpty() || s.GetLength() < prefix.GetLength())
        return false;
    // Lower-casing maps unit for unit, so the prefix keeps its length.
    CStringW head = s.Left(prefix.GetLength());
    // MakeLower changes the string in place, so both sides are copies and the caller's text keeps
    // its case.
    CStringW p = prefix;
    return head.MakeLower() == p.MakeLower();
}

bool HasPrefixNoCase(const CStringW& s, const char* prefix)
{
    return HasPrefixNoCase(s, CStringW(prefix));
}

// Compares UTF-8 bytes without a conversion to CStringW. The prefixes passed in are plain ASCII,
// so a byte match is also a character match.
bool HasPrefixExact(const Str& s, const char* prefix)
{
    return s && std::string_view(s->Utf8String()).starts_with(prefix);
}

bool EndsWith(const CStringW& s, char16_t c)
{
    return !s.IsEmpty() && s[s.GetLength() - 1] == c;
}

// Drops the first n units when the text has the prefix (case-insensitive).
bool DropPrefixNoCase(CStringW& s, const char* prefix)
{
    if (!HasPrefixNoCase(s, prefix))
        return false;
    s = s.Mid(CStringW(prefix).GetLength());
    return true;
}

bool DropPrefix(CStringW& s, const char* prefix)
{
    if (!HasPrefix(s, prefix))
        return false;
    s = s.Mid(CStringW(prefix).GetLength());
    return true;
}

// Takes one "/" or "\" only. Callers nest two calls to remove the "//" after a scheme; a third
// slash stays, so "///x" becomes "/x" after two calls.
CStringW RemoveSlashPrefix(const CStringW& s)
{
    if (!s.IsEmpty() && (s[0] == u'/' || s[0] == u'\\'))
        return s.Mid(1);
    return s;
}

CStringW RemoveFinalSlash(const CStringW& s)
{
    // The root is kept whole, since without its only slash it would become an empty text.
    if (s == u"/")
        return s;
    CStringW out = s;
    XwRemoveTailSlash(out);
    return out;
}

CStringW GetScheme(const CStringW& s)
{
    const int at = s.Find(u"://");
    return at < 0 ? CStringW() : s.Left(at + 3);
}

// Every piece between slashes, empty pieces kept.
std::vector<CStringW> SplitAtSlashes(const CStringW& s)
{
    std::vector<CStringW> pieces;
    int start = 0;
    for (;;) {
        const int at = s.Find(u'/', start);
        if (at < 0) {
            pieces.push_back(s.Mid(start));
            return pieces;
        }
        pieces.push_back(s.Mid(start, at - start));
        start = at + 1;
    }
}

// The path components as the platform's path walk finds them: doubled
// slashes collapse and a leading "/" is no component, so only the non-empty
// pieces remain.
std::vector<CStringW> PathComponents(const CStringW& s)
{
    std::vector<CStringW> components;
    // The temporary vector lives until the loop ends, so its pieces can be moved out instead of
    // copied.
    for (CStringW& piece : SplitAtSlashes(s))
        if (!piece.IsEmpty())
            components.push_back(std::move(piece));
    return components;
}

CStringW NetworkPathWithUsersCorrection(CStringW s)
{
    bool smb = false;
    if (!DropPrefixNoCase(s, "afp:"))
        smb = DropPrefixNoCase(s, "smb:");
    s = RemoveSlashPrefix(RemoveSlashPrefix(s));
    return CStringW(smb ? u"smb://" : u"afp://") + s;
}

CStringW NetworkServerConnectAddress(const CStringW& s)
{
    const std::vector<CStringW> components = PathComponents(s);
    CStringW joined;
    for (std::size_t i = 0; i < components.size() && i < 3; ++i) {
        if (!joined.IsEmpty() && !EndsWith(joined, u'/'))
            joined += u'/';
        joined += components[i];
    }
    return NetworkPathWithUsersCorrection(joined);
}

} // namespace

// ---- Predicates ----

bool XWAddition::isSlash(const Str& s)
{
    return s && std::string_view(s->Utf8String()) == "/";
}

bool XWAddition::hasSlashPrefix(const Str& s)
{
    // No length test is needed: the first byte of an empty text is the terminating zero.
    return s && s->Utf8String()[0] == '/';
}

bool XWAddition::hasSlashSuffix(const Str& s)
{
    // The length is tested first, because for an empty text the index would fall outside the
    // buffer.
    return s && s->Length() > 0 && s->Utf8String()[s->Length() - 1] == '/';
}

bool XWAddition::hasPrefixCaseInsensitive(const Str& s, const Str& prefix)
{
    return s && prefix && HasPrefixNoCase(W(s), W(prefix));
}

bool XWAddition::hasPrefixCaseInsensitive(const Str& s, const char* prefix)
{
    return s && prefix && HasPrefixNoCase(W(s), prefix);
}

bool XWAddition::isEmailAddress(const Str& s)
{
    // In UTF-8 the byte for "@" never occurs inside a longer sequence, so searching bytes finds
    // real "@" characters only.
    return s && std::string_view(s->Utf8String()).find('@') != std::string_view::npos;
}

bool XWAddition::isFileLocalHost(const Str& s) { return hasPrefixCaseInsensitive(s, filePrefix); }
bool XWAddition::isFinderPath(const Str& s) { return hasPrefixCaseInsensitive(s, finderPrefix); }
bool XWAddition::isFTPPath(const Str& s) { return hasPrefixCaseInsensitive(s, ftpPrefix); }
bool XWAddition::isFTPSPath(const Str& s) { return hasPrefixCaseInsensitive(s, ftpsPrefix); }
bool XWAddition::isSFTPPath(const Str& s) { return hasPrefixCaseInsensitive(s, sftpPrefix); }

bool XWAddition::isWebDavPath(const Str& s)
{
    return hasPrefixCaseInsensitive(s, webDavPrefix1) || hasPrefixCaseInsensitive(s, webDavPrefix2) ||
           hasPrefixCaseInsensitive(s, webDavPrefix3);
}

bool XWAddition::isAmazonPath(const Str& s)
{
    return hasPrefixCaseInsensitive(s, s3sPrefix) || hasPrefixCaseInsensitive(s, s3Prefix);
}

bool XWAddition::isSMBPath(const Str& s) { return hasPrefixCaseInsensitive(s, smbPrefix); }
bool XWAddition::isAFPPath(const Str& s) { return hasPrefixCaseInsensitive(s, afpPrefix); }
bool XWAddition::isSMBPathLong(const Str& s) { return hasPrefixCaseInsensitive(s, smbPrefixLong); }
bool XWAddition::isAFPPathLong(const Str& s) { return hasPrefixCaseInsensitive(s, afpPrefixLong); }
bool XWAddition::isXWTPPath(const Str& s) { return hasPrefixCaseInsensitive(s, xwtpPrefix); }
bool XWAddition::isXWTPSPath(const Str& s) { return hasPrefixCaseInsensitive(s, xwtpsPrefix); }
// Such an address begins with "http:" as well, so isWebDavPath is also true for it; a caller that
// must tell the two apart has to test this one first.
bool XWAddition::isMobileMePath(const Str& s) { return hasPrefixCaseInsensitive(s, mobileMePrefix); }

bool XWAddition::isAppleSupportedNetworkPath(const Str& s)
{
    return isSMBPath(s) || isAFPPath(s);
}

bool XWAddition::isGooglePath(const Str& s) { return HasPrefixExact(s, gdocsPrefix); }
bool XWAddition::isACDPath(const Str& s) { return HasPrefixExact(s, acdPrefix); }
bool XWAddition::isOneDrivePath(const Str& s) { return HasPrefixExact(s, oneDrivePrefix); }
bool XWAddition::isSharePointPath(const Str& s) { return HasPrefixExact(s, sharePointPrefix); }
bool XWAddition::isOffice365Path(const Str& s) { return HasPrefixExact(s, office365Prefix); }
bool XWAddition::isAdobePath(const Str& s) { return HasPrefixExact(s, adobePrefix); }
bool XWAddition::isDropBoxPath(const Str& s) { return HasPrefixExact(s, dropboxPrefixLong); }

bool XWAddition::isSkyDrivePath(const Str& s)
{
    return HasPrefixExact(s, sdPrefix) || HasPrefixExact(s, sdsPrefix);
}

bool XWAddition::isAzurePath(const Str& s)
{
    return HasPrefixExact(s, azurePrefix) || HasPrefixExact(s, azureSecPrefix);
}

bool XWAddition::isFullUrl(const Str& s)
{
    if (!s)
        return false;
    const CStringW text = W(s);
    const CStringW scheme = GetScheme(text);
    return !scheme.IsEmpty() && text.GetLength() > scheme.GetLength();
}

bool XWAddition::isLastPathComponentPrefix(const Str&)
{
    return false;
}

// ---- Constants and simple transforms ----

Str XWAddition::getSlash() { return platform::PlatformString::WithUtf8String("/"); }
Str XWAddition::getBackSlash() { return platform::PlatformString::WithUtf8String("\\"); }
Str XWAddition::getAfpPrefixLong() { return platform::PlatformString::WithUtf8String(afpPrefixLong); }

Str XWAddition::getScheme(const Str& s)
{
    return s ? R(GetScheme(W(s))) : nullptr;
}

namespace {

// The text without the first of the prefixes it has; unchanged without any.
Str WithoutPrefix(const Str& s, std::initializer_list<const char*> prefixes, bool noCase)
{
    if (!s)
        return nullptr;
    CStringW text = W(s);
    // The first hit returns at once, so at most one prefix goes, and list order decides when one
    // prefix begins another.
    for (const char* prefix : prefixes)
        if (noCase ? DropPrefixNoCase(text, prefix) : DropPrefix(text, prefix))
            return R(text);
    // Without a hit the receiver itself is returned, not a converted copy.
    return s;
}

} // namespace

Str XWAddition::removeAfpPrefix(const Str& s) { return WithoutPrefix(s, {afpPrefix}, true); }
Str XWAddition::removeSmbPrefix(const Str& s) { return WithoutPrefix(s, {smbPrefix}, true); }
Str XWAddition::removeHttpOrHttpsPrefix(const Str& s) { return WithoutPrefix(s, {webDavPrefix1, webDavPrefix2}, true); }
Str XWAddition::removeFtpOrFtpsPrefix(const Str& s) { return WithoutPrefix(s, {ftpPrefix, ftpsPrefix}, true); }
Str XWAddition::removeXwtpOrXwtpsPrefix(const Str& s) { return WithoutPrefix(s, {xwtpPrefix, xwtpsPrefix}, true); }
Str XWAddition::removeS3OrS3SPrefix(const Str& s) { return WithoutPrefix(s, {s3Prefix, s3sPrefix}, true); }
// Case counts here as it does in isSkyDrivePath and isAzurePath, so a text those predicates
// reject, such as "SD:x", is left alone too.
Str XWAddition::removeSkyDriveOrSecureSkyDrivePrefix(const Str& s) { return WithoutPrefix(s, {sdPrefix, sdsPrefix}, false); }
Str XWAddition::removeAzureOrSecureAzurePrefix(const Str& s) { return WithoutPrefix(s, {azurePrefix, azureSecPrefix}, false); }
Str XWAddition::removeFtpPrefix(const Str& s) { return WithoutPrefix(s, {ftpPrefix}, true); }
Str XWAddition::removeFtpsPrefix(const Str& s) { return WithoutPrefix(s, {ftpsPrefix}, true); }
Str XWAddition::removeFileLocalHostPrefix(const Str& s) { return WithoutPrefix(s, {fullFilePrefix, filePrefix}, true); }

Str XWAddition::removeSlashPrefix(const Str& s)
{
    return s ? R(RemoveSlashPrefix(W(s))) : nullptr;
}

Str XWAddition::addFinalSlash(const Str& s)
{
    if (!s)
        return nullptr;
    CStringW text = W(s);
    if (text != u"/")
        XwAddTailSlash(text);
    return R(text);
}

Str XWAddition::removeFinalSlash(const Str& s)
{
    return s ? R(RemoveFinalSlash(W(s))) : nullptr;
}

std::vector<Str> XWAddition::separateByLines(const Str& s)
{
    std::vector<Str> lines;
    if (!s)
        return lines;
    std::string_view text(s->Utf8String(), s->Length());
    for (;;) {
        // Without a line feed end is npos, and substr then takes the whole rest, so the last piece
        // needs no branch of its own. "a\nb\n" gives "a", "b" and an empty piece; a carriage
        // return stays in its piece.
        const std::size_t end = text.find('\n');
        lines.push_back(std::make_shared<const platform::PlatformString>(text.substr(0, end)));
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

Str XWAddition::stringByReplacingOccurrencesOfStringTigerComp(const Str& s, const Str& target, const Str& replacement)
{
    if (!s)
        return nullptr;
    CStringW text = W(s);
    const CStringW find = W(target);
    if (find.IsEmpty())
        return R(text);
    text.Replace(find, W(replacement));
    return R(text);
}

Str XWAddition::stringByAppendingPathComponentNoPrefix(const Str& s, const Str& component)
{
    if (!s)
        return nullptr;
    CStringW text = W(s);
    // Only the end of the receiver is looked at. A component with its own leading slash keeps it,
    // so "/a" and "/b" give "/a//b"; an empty receiver and "a" give "/a".
    if (!EndsWith(text, u'/'))
        text += u'/';
    text += W(component);
    return R(text);
}

Str XWAddition::lastPathComponentNoPrefix(const Str& s)
{
    if (!s)
        return nullptr;
    // XwBiteOffPathTail shortens its argument, so it gets a copy whose remainder is dropped.
    // "/a/b" gives "b"; for "/a/" the tail is empty and the receiver comes back whole.
    CStringW path = W(s);
    const CStringW tail = XwBiteOffPathTail(path);
    return tail.IsEmpty() ? s : R(tail);
}

Str XWAddition::passwordFromUrl(const Str&)
{
    return nullptr;
}

// ---- Address operations ----

Str XWAddition::urlByDeletingLastPathComponent(const Str& s)
{
    if (!s)
        return nullptr;
    const CStringW text = W(s);
    const CStringW scheme = GetScheme(text);
    if (text == scheme)
        return R(!scheme.IsEmpty() && scheme[0] == u'/' ? CStringW(u"/") : CStringW());
    if (text.Mid(scheme.GetLength()) == u"/")
        return R(scheme);
    const int last = text.ReverseFind(u'/');
    // Without any slash nothing is left once the only component goes.
    if (last < 0)
        return R(CStringW());
    const CStringW head = text.Left(last + 1);
    if (head.GetLength() >= 2 && head[head.GetLength() - 2] == u'/')
        return R(head);
    return R(RemoveFinalSlash(head));
}

Str XWAddition::lastUrlComponent(const Str& s)
{
    if (!s)
        return nullptr;
    const CStringW text = W(s);
    const CStringW scheme = GetScheme(text);
    if (text == scheme)
        return R(!scheme.IsEmpty() && scheme[0] == u'/' ? scheme.Mid(1) : CStringW());
    if (text.Mid(scheme.GetLength()) == u"/")
        return R(CStringW(u"/"));
    // Without any slash the whole text is the last component.
    return R(text.Mid(text.ReverseFind(u'/') + 1));
}

Str XWAddition::usernameFromUrl(const Str& s)
{
    if (!s)
        return nullptr;
    const CStringW text = W(s);
    const int sep = text.Find(u":/");
    if (sep < 0)
        return nullptr;
    CStringW server = RemoveSlashPrefix(text.Mid(sep + 2));
    // The path is cut off before the search for "@", so an "@" in a file name is not taken for the
    // end of a user name.
    const int slash = server.Find(u'/');
    if (slash >= 0)
        server = server.Left(slash);
    const int at = server.Find(u'@');
    if (at < 0)
        return nullptr;
    CStringW user = server.Left(at);
    int cut = user.Find(u':');
    if (cut < 0)
        cut = user.Find(u';');
    return R(cut < 0 ? user : user.Left(cut));
}

Str XWAddition::removeUserNameAndPasswordFromUrl(const Str& s)
{
    if (!s)
        return nullptr;
    const CStringW text = W(s);
    int sep = text.Find(u"://");
    int sepLength = 3;
    if (sep < 0) {
        sep = text.Find(u":/");
        sepLength = 2;
    }
    if (sep < 0)
        return nullptr;
    // Only an "@" between the separator and the next "/" ends credentials:
    // one in the path is part of a name and must not cut the server away.
    // The last one counts, so that an "@" inside the password goes too.
    const int start = sep + sepLength;
    int end = text.Find(u'/', start);
    if (end < 0)
        end = text.GetLength();
    const int at = text.Left(end).ReverseFind(u'@');
    // Covers both no "@" at all (-1) and one that stands before the separator.
    if (at < start)
        return s;
    return R(text.Left(start) + text.Mid(at + 1));
}

Str XWAddition::prepareCorrectNetworkPath(const Str& s)
{
    // This test ignores case and also stops a null receiver. The prefix tests in the loop are
    // case-sensitive, so "SMB:/x" gets past here but still ends in null.
    if (!isAppleSupportedNetworkPath(s))
        return nullptr;
    const CStringW text = W(s);
    for (const auto& [shortForm, longForm] : {std::pair{smbPrefix, smbPrefixLong}, std::pair{afpPrefix, afpPrefixLong}}) {
        // An address already in the long form is skipped as well, so null here can mean that
        // nothing needed completing.
        if (!HasPrefix(text, shortForm) || HasPrefix(text, longForm))
            continue;
        // Only the prefix and one slash after it go; a server name written
        // right after the colon keeps its first letter.
        CStringW rest = text.Mid(CStringW(shortForm).GetLength());
        if (!rest.IsEmpty() && rest[0] == u'/')
            rest = rest.Mid(1);
        return R(CStringW(longForm) + rest);
    }
    return nullptr;
}

Str XWAddition::networkPathWithUsersCorrection(const Str& s)
{
    return s ? R(NetworkPathWithUsersCorrection(W(s))) : nullptr;
}

Str XWAddition::networkServerConnectAddressFromFullUrl(const Str& s)
{
    return s ? R(NetworkServerConnectAddress(W(s))) : nullptr;
}

Str XWAddition::networkInsidePathFromUrl(const Str& s)
{
    if (!s)
        return nullptr;
    const std::vector<CStringW> components = PathComponents(W(s));
    CStringW inside(u"/");
    for (std::size_t i = 3; i < components.size(); ++i) {
        if (i > 3)
            inside += u'/';
        inside += components[i];
    }
    return R(inside);
}

Str XWAddition::localAddressFromUrl(const Str& s)
{
    if (!s)
        return nullptr;
    const CStringW text = W(s);
    const std::vector<CStringW> connect = SplitAtSlashes(NetworkServerConnectAddress(text));
    // A reference into connect, which therefore has to outlive its use below.
    const CStringW& share = connect.back();
    CStringW local = CStringW(u"/Volumes/") + share;
    // The share is the third component (scheme, server, share); what follows
    // it is the folder inside, even a folder named like the share or the
    // server.
    const std::vector<CStringW> pieces = SplitAtSlashes(text);
    int components = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        // From here on empty pieces are appended too, so a doubled slash inside the share is kept;
        // before this point they are not counted.
        if (components >= 3) {
            local += u'/';
            local += pieces[i];
        } else if (!pieces[i].IsEmpty()) {
            ++components;
        }
    }
    return R(local);
}

Str XWAddition::networkWithUserName(const Str& s, const Str& userName, const Str& password, bool comma)
{
    if (!s)
        return nullptr;
    static constexpr std::pair<const char*, const char*> schemes[] = {
        {"afp:", "afp://"}, {"smb:", "smb://"},   {"http:", "http://"}, {"https:", "https://"},
        {"ftp:", "ftp://"}, {"sftp:", "sftp://"}, {"ftps:", "ftps://"},
    };
    CStringW rest = W(s);
    const char* longPrefix = "";
    for (const auto& [shortForm, longForm] : schemes) {
        // A match already removes the prefix from rest, so the loop must stop here or a second
        // scheme could be removed as well.
        if (DropPrefixNoCase(rest, shortForm)) {
            longPrefix = longForm;
            break;
        }
    }
    rest = RemoveSlashPrefix(RemoveSlashPrefix(rest));
    // Only the remainder is escaped, before the parts are joined, so the separators and
    // credentials added below are not escaped with it.
    const CStringW escaped = toCString(MacAddPercentEscapes(R(rest), ""));
    return R(CStringW(longPrefix) + W(userName) + (comma ? u';' : u':') + W(password) + u'@' + escaped);
}

Str XWAddition::serverNameFromAFPPath(const Str& s)
{
    if (!isAFPPathLong(s))
        return nullptr;
    const CStringW rest = W(s).Mid(CStringW(afpPrefixLong).GetLength());
    if (rest.IsEmpty())
        return nullptr;
    const int slash = rest.Find(u'/');
    return R(slash < 0 ? rest : rest.Left(slash));
}

Str XWAddition::subPathOfPath(const Str& s, const Str& path)
{
    if (!hasSlashPrefix(s) || !hasSlashPrefix(path))
        return nullptr;
    const CStringW ancestor = W(s);
    const CStringW below = W(path);
    if (ancestor == below)
        return nullptr;
    // The root needs its own branch: RemoveFinalSlash keeps its slash, and the test below would
    // then look for another slash at index 1 of "/a" and fail.
    if (ancestor == u"/")
        return path;
    const CStringW base = RemoveFinalSlash(ancestor);
    // The length test must come first, as it keeps the index in the last test within the text. For
    // "/a/b" and "/a/bc" the unit at index 4 is "c", so the result is null; "/a/b/" as path gives
    // "/".
    if (below.GetLength() <= base.GetLength() || below.Left(base.GetLength()) != base || below[base.GetLength()] != u'/')
        return nullptr;
    return R(below.Mid(base.GetLength()));
}

// ---- Wide-string helpers ----

int GetSeparatorRevPos(const CStringW& path, int& flag)
{
    const int at = path.ReverseFind(u'/');
    flag = at >= 0 ? 1 : 0;
    // Position 0 alone is ambiguous, which is why flag exists: "/a" gives 0 with flag 1, "a" gives
    // 0 with flag 0.
    return at >= 0 ? at : 0;
}

CStringW XwBiteOffPathTail(CStringW& path)
{
    int found = 0;
    const int at = GetSeparatorRevPos(path, found);
    if (!found) {
        CStringW tail = path;
        path.Empty();
        return tail;
    }
    // The tail is copied before path is shortened. "/a/b" gives "b" and leaves "/a"; "/a" gives
    // "a" and leaves an empty path.
    CStringW tail = path.Mid(at + 1);
    path = path.Left(at);
    return tail;
}
