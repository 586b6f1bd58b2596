#include "XWAddition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ZotPrint.h"

namespace {

using Str = platform::PlatformStringRef;

Str S(const char* text)
{
    return platform::PlatformString::WithUtf8String(text);
}

// The text of a result, "<nil>" for a null one.
std::string T(const Str& s)
{
    return s ? s->Utf8String() : "<nil>";
}

// One transform of one string; "<nil>" stands for a null result.
struct TransformCase
{
    const char* name;
    Str (*fn)(const Str&);
    const char* in;
    const char* expected;
};

void CheckTransforms(const std::vector<TransformCase>& cases)
{
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + c.in + ")");
        EXPECT_EQ(T(c.fn(S(c.in))), c.expected);
        // a null receiver answers null
        EXPECT_EQ(c.fn(nullptr), nullptr);
    }
}

TEST(XWAddition, Predicates)
{
    using Pred = bool (*)(const Str&);
    struct Case
    {
        const char* name;
        Pred pred;
        const char* in;
        bool expected;
    };
    const Case cases[] = {
        {"isSlash", XWAddition::isSlash, "/", true},
        {"isSlash", XWAddition::isSlash, "//", false},
        {"isSlash", XWAddition::isSlash, "", false},
        {"hasSlashPrefix", XWAddition::hasSlashPrefix, "/a", true},
        {"hasSlashPrefix", XWAddition::hasSlashPrefix, "a/", false},
        {"hasSlashPrefix", XWAddition::hasSlashPrefix, "", false},
        {"hasSlashSuffix", XWAddition::hasSlashSuffix, "a/", true},
        {"hasSlashSuffix", XWAddition::hasSlashSuffix, "/a", false},
        {"isEmailAddress", XWAddition::isEmailAddress, "a@b", true},
        {"isEmailAddress", XWAddition::isEmailAddress, "ab", false},
        {"isFileLocalHost", XWAddition::isFileLocalHost, "FILE:/x", true},
        {"isFinderPath", XWAddition::isFinderPath, "file:/x", false},
        {"isFinderPath", XWAddition::isFinderPath, "File:///x", true},
        {"isFTPPath", XWAddition::isFTPPath, "Ftp://h", true},
        {"isFTPPath", XWAddition::isFTPPath, "ftps://h", false},
        {"isFTPSPath", XWAddition::isFTPSPath, "FTPS://h", true},
        {"isSFTPPath", XWAddition::isSFTPPath, "sftp://h", true},
        {"isSFTPPath", XWAddition::isSFTPPath, "ftp://h", false},
        // the scheme in capitals still counts where the test ignores case
        {"isWebDavPath", XWAddition::isWebDavPath, "HTTP://h", true},
        {"isWebDavPath", XWAddition::isWebDavPath, "https://h", true},
        {"isWebDavPath", XWAddition::isWebDavPath, "WebDav://h", true},
        {"isWebDavPath", XWAddition::isWebDavPath, "htt://h", false},
        {"isAmazonPath", XWAddition::isAmazonPath, "S3://b", true},
        {"isAmazonPath", XWAddition::isAmazonPath, "s3s://b", true},
        {"isSMBPath", XWAddition::isSMBPath, "SMB:/s", true},
        {"isAFPPath", XWAddition::isAFPPath, "afp:x", true},
        {"isSMBPathLong", XWAddition::isSMBPathLong, "smb:/s", false},
        {"isAFPPathLong", XWAddition::isAFPPathLong, "AFP://s", true},
        {"isXWTPPath", XWAddition::isXWTPPath, "xwtp://h", true},
        {"isXWTPSPath", XWAddition::isXWTPSPath, "XWTPS://h", true},
        {"isXWTPPath", XWAddition::isXWTPPath, "xwtps://h", false},
        {"isMobileMePath", XWAddition::isMobileMePath, "HTTP://iDisk.me.com/user", true},
        {"isMobileMePath", XWAddition::isMobileMePath, "http://idisk.me.com.example.org/", false},
        {"isAppleSupportedNetworkPath", XWAddition::isAppleSupportedNetworkPath, "smb://s", true},
        {"isAppleSupportedNetworkPath", XWAddition::isAppleSupportedNetworkPath, "Afp://s", true},
        {"isAppleSupportedNetworkPath", XWAddition::isAppleSupportedNetworkPath, "ftp://s", false},
        // these prefixes must match in case
        {"isDropBoxPath", XWAddition::isDropBoxPath, "dropbox://x", true},
        {"isDropBoxPath", XWAddition::isDropBoxPath, "DROPBOX://x", false},
        {"isGooglePath", XWAddition::isGooglePath, "gdocs:x", true},
        {"isGooglePath", XWAddition::isGooglePath, "GDocs:x", false},
        {"isACDPath", XWAddition::isACDPath, "acds:x", true},
        {"isOneDrivePath", XWAddition::isOneDrivePath, "onedrive:x", true},
        {"isSharePointPath", XWAddition::isSharePointPath, "spfile:x", true},
        {"isOffice365Path", XWAddition::isOffice365Path, "office365:x", true},
        {"isAdobePath", XWAddition::isAdobePath, "accs:x", true},
        {"isSkyDrivePath", XWAddition::isSkyDrivePath, "sds:x", true},
        {"isSkyDrivePath", XWAddition::isSkyDrivePath, "SD:x", false},
        {"isAzurePath", XWAddition::isAzurePath, "azures:x", true},
        {"isAzurePath", XWAddition::isAzurePath, "Azure:x", false},
        {"isFullUrl", XWAddition::isFullUrl, "ftp://x", true},
        {"isFullUrl", XWAddition::isFullUrl, "ftp://", false},
        {"isFullUrl", XWAddition::isFullUrl, "/a/b", false},
        {"isLastPathComponentPrefix", XWAddition::isLastPathComponentPrefix, "smb:", false},
        {"isSlash (mutable)", XWMutableAddition::isSlash, "/", true},
        {"hasSlashPrefix (mutable)", XWMutableAddition::hasSlashPrefix, "x", false},
        {"hasSlashSuffix (mutable)", XWMutableAddition::hasSlashSuffix, "x/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "(" + c.in + ")");
        EXPECT_EQ(c.pred(S(c.in)), c.expected);
        EXPECT_FALSE(c.pred(nullptr));
    }

    // a general prefix is compared lower-cased on both sides
    EXPECT_TRUE(XWAddition::hasPrefixCaseInsensitive(S("ÄBC/x"), S("äbc")));
    EXPECT_FALSE(XWAddition::hasPrefixCaseInsensitive(S("ab"), S("abc")));
    EXPECT_FALSE(XWAddition::hasPrefixCaseInsensitive(S("ab"), Str()));
}

TEST(XWAddition, Transforms)
{
    CheckTransforms({
        {"getScheme", XWAddition::getScheme, "ftp://x", "ftp://"},
        {"getScheme", XWAddition::getScheme, "ftp:x", ""},
        {"getScheme", XWAddition::getScheme, "a://b://c", "a://"},
        // the slashes after the scheme stay
        {"removeAfpPrefix", XWAddition::removeAfpPrefix, "afp://x", "//x"},
        {"removeAfpPrefix", XWAddition::removeAfpPrefix, "AFP:x", "x"},
        {"removeAfpPrefix", XWAddition::removeAfpPrefix, "smb://x", "smb://x"},
        {"removeSmbPrefix", XWAddition::removeSmbPrefix, "Smb://x", "//x"},
        {"removeHttpOrHttpsPrefix", XWAddition::removeHttpOrHttpsPrefix, "HTTP://x", "//x"},
        {"removeHttpOrHttpsPrefix", XWAddition::removeHttpOrHttpsPrefix, "https://x", "//x"},
        {"removeHttpOrHttpsPrefix", XWAddition::removeHttpOrHttpsPrefix, "ftp://x", "ftp://x"},
        {"removeFtpOrFtpsPrefix", XWAddition::removeFtpOrFtpsPrefix, "ftps://x", "//x"},
        {"removeXwtpOrXwtpsPrefix", XWAddition::removeXwtpOrXwtpsPrefix, "XWTPS://x", "//x"},
        {"removeS3OrS3SPrefix", XWAddition::removeS3OrS3SPrefix, "s3s:b", "b"},
        {"removeS3OrS3SPrefix", XWAddition::removeS3OrS3SPrefix, "S3:b", "b"},
        {"removeSkyDriveOrSecureSkyDrivePrefix", XWAddition::removeSkyDriveOrSecureSkyDrivePrefix, "sds:x", "x"},
        {"removeSkyDriveOrSecureSkyDrivePrefix", XWAddition::removeSkyDriveOrSecureSkyDrivePrefix, "SD:x", "SD:x"},
        {"removeAzureOrSecureAzurePrefix", XWAddition::removeAzureOrSecureAzurePrefix, "azures:x", "x"},
        {"removeAzureOrSecureAzurePrefix", XWAddition::removeAzureOrSecureAzurePrefix, "azure:x", "x"},
        {"removeFtpPrefix", XWAddition::removeFtpPrefix, "FTP:x", "x"},
        {"removeFtpPrefix", XWAddition::removeFtpPrefix, "ftps:x", "ftps:x"},
        {"removeFtpsPrefix", XWAddition::removeFtpsPrefix, "ftps:x", "x"},
        {"removeFileLocalHostPrefix", XWAddition::removeFileLocalHostPrefix, "FILE:///Users/a", "/Users/a"},
        {"removeFileLocalHostPrefix", XWAddition::removeFileLocalHostPrefix, "file:/Users/a", "/Users/a"},
        {"removeFileLocalHostPrefix", XWAddition::removeFileLocalHostPrefix, "/Users/a", "/Users/a"},
        // one character only
        {"removeSlashPrefix", XWAddition::removeSlashPrefix, "//server", "/server"},
        {"removeSlashPrefix", XWAddition::removeSlashPrefix, "\\\\server", "\\server"},
        {"removeSlashPrefix", XWAddition::removeSlashPrefix, "", ""},
        {"addFinalSlash", XWAddition::addFinalSlash, "/", "/"},
        {"addFinalSlash", XWAddition::addFinalSlash, "", "/"},
        {"addFinalSlash", XWAddition::addFinalSlash, "/a", "/a/"},
        {"addFinalSlash", XWAddition::addFinalSlash, "/a/", "/a/"},
        {"removeFinalSlash", XWAddition::removeFinalSlash, "/", "/"},
        {"removeFinalSlash", XWAddition::removeFinalSlash, "/a//", "/a/"},
        {"removeFinalSlash", XWAddition::removeFinalSlash, "/a", "/a"},
        {"lastPathComponentNoPrefix", XWAddition::lastPathComponentNoPrefix, "smb://s/a/b", "b"},
        {"lastPathComponentNoPrefix", XWAddition::lastPathComponentNoPrefix, "smb://s/a/", "smb://s/a/"},
        {"lastPathComponentNoPrefix", XWAddition::lastPathComponentNoPrefix, "name", "name"},
        {"passwordFromUrl", XWAddition::passwordFromUrl, "ftp://u:p@h/", "<nil>"},
    });
    EXPECT_EQ(T(XWAddition::getSlash()), "/");
    EXPECT_EQ(T(XWAddition::getBackSlash()), "\\");
    EXPECT_EQ(T(XWAddition::getAfpPrefixLong()), "afp://");
}

TEST(XWAddition, AddressOperations)
{
    CheckTransforms({
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "smb://s/a/b", "smb://s/a"},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "smb://s", "smb://"},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "smb:///", "smb://"},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "smb://", ""},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "/://", "/"},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "/a", "/"},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "/a/b/", "/a/b"},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "name", ""},
        {"urlByDeletingLastPathComponent", XWAddition::urlByDeletingLastPathComponent, "", ""},
        {"lastUrlComponent", XWAddition::lastUrlComponent, "smb://s/a/b", "b"},
        {"lastUrlComponent", XWAddition::lastUrlComponent, "smb://s", "s"},
        {"lastUrlComponent", XWAddition::lastUrlComponent, "smb:///", "/"},
        {"lastUrlComponent", XWAddition::lastUrlComponent, "smb://", ""},
        {"lastUrlComponent", XWAddition::lastUrlComponent, "/://", "://"},
        {"lastUrlComponent", XWAddition::lastUrlComponent, "/a/b/", ""},
        {"lastUrlComponent", XWAddition::lastUrlComponent, "name", "name"},
        {"usernameFromUrl", XWAddition::usernameFromUrl, "smb://dom;user:pw@server/share", "dom;user"},
        {"usernameFromUrl", XWAddition::usernameFromUrl, "smb://dom;user@server/share", "dom"},
        {"usernameFromUrl", XWAddition::usernameFromUrl, "ftp://user@server", "user"},
        {"usernameFromUrl", XWAddition::usernameFromUrl, "afp:/user:pw@server/share", "user"},
        {"usernameFromUrl", XWAddition::usernameFromUrl, "smb://server/share/a@b", "<nil>"},
        {"usernameFromUrl", XWAddition::usernameFromUrl, "user@server", "<nil>"},
        {"removeUserNameAndPasswordFromUrl", XWAddition::removeUserNameAndPasswordFromUrl,
         "smb://u:p@server/share", "smb://server/share"},
        {"removeUserNameAndPasswordFromUrl", XWAddition::removeUserNameAndPasswordFromUrl, "smb:/u@server", "smb:/server"},
        {"removeUserNameAndPasswordFromUrl", XWAddition::removeUserNameAndPasswordFromUrl, "smb://server/share",
         "smb://server/share"},
        {"removeUserNameAndPasswordFromUrl", XWAddition::removeUserNameAndPasswordFromUrl, "u@server", "<nil>"},
        // an "@" inside the password goes with it
        {"removeUserNameAndPasswordFromUrl", XWAddition::removeUserNameAndPasswordFromUrl,
         "ftp://u:p@ss@host/dir", "ftp://host/dir"},
        // an "@" in the path is part of a name, not of the credentials
        {"removeUserNameAndPasswordFromUrl", XWAddition::removeUserNameAndPasswordFromUrl,
         "smb://server/share/me@example.org", "smb://server/share/me@example.org"},
        {"prepareCorrectNetworkPath", XWAddition::prepareCorrectNetworkPath, "smb:/server/share", "smb://server/share"},
        {"prepareCorrectNetworkPath", XWAddition::prepareCorrectNetworkPath, "afp:/server", "afp://server"},
        {"prepareCorrectNetworkPath", XWAddition::prepareCorrectNetworkPath, "smb://server", "<nil>"},
        {"prepareCorrectNetworkPath", XWAddition::prepareCorrectNetworkPath, "SMB:/server", "<nil>"},
        {"prepareCorrectNetworkPath", XWAddition::prepareCorrectNetworkPath, "ftp:/server", "<nil>"},
        // the server's first letter is not taken for a slash
        {"prepareCorrectNetworkPath", XWAddition::prepareCorrectNetworkPath, "smb:server/share", "smb://server/share"},
        {"prepareCorrectNetworkPath", XWAddition::prepareCorrectNetworkPath, "afp:", "afp://"},
        {"networkPathWithUsersCorrection", XWAddition::networkPathWithUsersCorrection, "smb://server", "smb://server"},
        {"networkPathWithUsersCorrection", XWAddition::networkPathWithUsersCorrection, "SMB:\\\\server", "smb://server"},
        {"networkPathWithUsersCorrection", XWAddition::networkPathWithUsersCorrection, "afp:///server", "afp:///server"},
        {"networkPathWithUsersCorrection", XWAddition::networkPathWithUsersCorrection, "//server", "afp://server"},
        {"networkServerConnectAddressFromFullUrl", XWAddition::networkServerConnectAddressFromFullUrl,
         "smb://server/share/dir/file", "smb://server/share"},
        {"networkServerConnectAddressFromFullUrl", XWAddition::networkServerConnectAddressFromFullUrl,
         "afp://server//share/", "afp://server/share"},
        {"networkServerConnectAddressFromFullUrl", XWAddition::networkServerConnectAddressFromFullUrl,
         "smb://server", "smb://server"},
        {"networkServerConnectAddressFromFullUrl", XWAddition::networkServerConnectAddressFromFullUrl, "", "afp://"},
        {"networkInsidePathFromUrl", XWAddition::networkInsidePathFromUrl, "smb://server/share", "/"},
        {"networkInsidePathFromUrl", XWAddition::networkInsidePathFromUrl, "smb://server/share/", "/"},
        {"networkInsidePathFromUrl", XWAddition::networkInsidePathFromUrl, "smb://server/share/a//b/", "/a/b"},
        {"localAddressFromUrl", XWAddition::localAddressFromUrl, "afp://server/share/dir/sub/file",
         "/Volumes/share/dir/sub"},
        {"localAddressFromUrl", XWAddition::localAddressFromUrl, "afp://server/share/dir/", "/Volumes/share/dir"},
        {"localAddressFromUrl", XWAddition::localAddressFromUrl, "smb://server/share", "/Volumes/share"},
        {"localAddressFromUrl", XWAddition::localAddressFromUrl, "smb://server", "/Volumes/server"},
        // a folder named like the share, or a share named like the server
        {"localAddressFromUrl", XWAddition::localAddressFromUrl, "afp://server/docs/a/docs/b/f",
         "/Volumes/docs/a/docs/b"},
        {"localAddressFromUrl", XWAddition::localAddressFromUrl, "afp://data/data/x/f", "/Volumes/data/x"},
        {"serverNameFromAFPPath", XWAddition::serverNameFromAFPPath, "afp://server/share", "server"},
        {"serverNameFromAFPPath", XWAddition::serverNameFromAFPPath, "AFP://server", "server"},
        {"serverNameFromAFPPath", XWAddition::serverNameFromAFPPath, "afp://", "<nil>"},
        {"serverNameFromAFPPath", XWAddition::serverNameFromAFPPath, "afp:/server", "<nil>"},
    });
}

TEST(XWAddition, NetworkWithUserName)
{
    struct Case
    {
        const char* in;
        bool comma;
        const char* expected;
    };
    const Case cases[] = {
        {"afp://server/share", false, "afp://u:p@server/share"},
        {"SMB:\\\\server/share", true, "smb://u;p@server/share"},
        {"https://h/a b", false, "https://u:p@h/a%20b"},
        {"sftp://h/ä", false, "sftp://u:p@h/%C3%A4"},
        {"ftps://h/100%", false, "ftps://u:p@h/100%25"},
        {"server/share", false, "u:p@server/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(T(XWAddition::networkWithUserName(S(c.in), S("u"), S("p"), c.comma)), c.expected);
    }
    // credentials go in as they are
    EXPECT_EQ(T(XWAddition::networkWithUserName(S("smb://s"), S("a b"), S("x/y"), false)), "smb://a b:x/y@s");
    EXPECT_EQ(XWAddition::networkWithUserName(nullptr, S("u"), S("p"), false), nullptr);
}

TEST(XWAddition, SubPathOfPath)
{
    struct Case
    {
        const char* ancestor;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/b", "/a/b/c/d", "/c/d"},
        {"/a/b/", "/a/b/c", "/c"},
        {"/", "/a/b", "/a/b"},
        {"/a/b", "/a/b", "<nil>"},
        {"/a/b", "/a/bc/d", "<nil>"},
        {"/a/b/", "/a/b", "<nil>"},
        {"/a/b", "/x/a/b/c", "<nil>"},
        {"a/b", "a/b/c", "<nil>"},
        {"/a", "a/b", "<nil>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ancestor) + " " + c.path);
        EXPECT_EQ(T(XWAddition::subPathOfPath(S(c.ancestor), S(c.path))), c.expected);
    }
    EXPECT_EQ(XWAddition::subPathOfPath(S("/a"), nullptr), nullptr);
}

TEST(XWAddition, LinesReplaceAndAppend)
{
    struct Case
    {
        const char* in;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\nb\n", {"a", "b", ""}},
        {"\n\na\r", {"", "", "a\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<std::string> lines;
        for (const Str& line : XWAddition::separateByLines(S(c.in)))
            lines.push_back(T(line));
        EXPECT_EQ(lines, c.lines);
    }
    EXPECT_TRUE(XWAddition::separateByLines(nullptr).empty());

    EXPECT_EQ(T(XWAddition::stringByReplacingOccurrencesOfStringTigerComp(S("aaa/ä/aa"), S("aa"), S("b"))), "ba/ä/b");
    EXPECT_EQ(T(XWAddition::stringByReplacingOccurrencesOfStringTigerComp(S("AbA"), S("a"), S(""))), "AbA");
    EXPECT_EQ(T(XWAddition::stringByReplacingOccurrencesOfStringTigerComp(S("abc"), S(""), S("x"))), "abc");

    EXPECT_EQ(T(XWAddition::stringByAppendingPathComponentNoPrefix(S("smb://"), S("server"))), "smb://server");
    EXPECT_EQ(T(XWAddition::stringByAppendingPathComponentNoPrefix(S("smb://s"), S("a//b"))), "smb://s/a//b");
    EXPECT_EQ(T(XWAddition::stringByAppendingPathComponentNoPrefix(S(""), S("a"))), "/a");
}

TEST(XWAddition, PathTail)
{
    struct Case
    {
        const char16_t* path;
        int position, flag;
        const char16_t* tail;
        const char16_t* rest;
    };
    const Case cases[] = {
        {u"/a/b", 2, 1, u"b", u"/a"},
        {u"/a/", 2, 1, u"", u"/a"},
        {u"/", 0, 1, u"", u""},
        {u"name", 0, 0, u"name", u""},
        {u"", 0, 0, u"", u""},
    };
    for (const Case& c : cases) {
        const CStringW original(c.path);
        SCOPED_TRACE(testing::PrintToString(original));
        int flag = -1;
        EXPECT_EQ(GetSeparatorRevPos(original, flag), c.position);
        EXPECT_EQ(flag, c.flag);
        CStringW path = original;
        EXPECT_EQ(XwBiteOffPathTail(path), CStringW(c.tail));
        EXPECT_EQ(path, CStringW(c.rest));
    }
}

} // namespace
