/*
 * Checks the file system base class, its address and path handling, its factory and its transfer
 * scopes, mostly against an in-memory file system. A test connects an object to a named volume and
 * then fills, breaks or inspects that same volume directly through MemVolume, so the volume is the
 * state both sides share. Failures are scripted on the volume by operation name and count, and the
 * tests then look at the returned flag, the error kind and the text. The factory is process-wide
 * as well, so each start of the library here is paired with a stop.
 */
#include "XwFileSys.h"
#include "zot-hash.h"

#include "support/AssertCapture.h"
#include "support/MemFileSys.h"
#include "support/Peer.h"
#include "portable/zot-fileio_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvfiletest::U8;
using kvtest::MemFileSys;
using kvtest::MemVolume;

// A web-like file system: "http://" with a secure twin, as the WebDAV file
// system declares itself.
class WebLikeFs : public MemFileSys
{
public:
    static XwFileSys* Make() { return new WebLikeFs(); }
    XwFileSys* Clone() const override { return new WebLikeFs(); }
    // Saying yes to the secure-scheme property is what makes https addresses reach this class,
    // although FSP_SCHEME names just the http prefix. Other properties keep the answers of the
    // in-memory base.
    bool GetBool(int prop) override { return prop == FSP_HAS_SECURE_SCHEME || MemFileSys::GetBool(prop); }
    CStringW GetStr(int prop) const override
    {
        if (prop == FSP_SCHEME)
            return u"http://";
        if (prop == FSP_NAME)
            return u"WebDAV";
        // Read from a field rather than fixed, so a test can switch a forced extension on after it
        // has built the object.
        if (prop == FSP_FORCED_EXT)
            return m_forced;
        return MemFileSys::GetStr(prop);
    }
    // Empty means that no extension is forced. Make and Clone build a fresh object, so a value set
    // here does not carry over to a clone.
    CStringW m_forced;
};

// Registers the test file systems with the factory for one test.
class Factory
{
public:
    // Both makers are added before the library starts, so that they are in place when it sets up
    // its prototypes. The destructor goes the other way round: it stops the library first and then
    // takes the makers out.
    Factory()
    {
        FileSysLib::AddBuiltIn(&MemFileSys::MakePrototype);
        FileSysLib::AddBuiltIn(&WebLikeFs::Make);
        QvInitXwFileSysLib();
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early. Without it
    // the start count would stay raised and later tests would still find the mem and http
    // prototypes.
    ~Factory()
    {
        QvUninitXwFileSysLib();
        FileSysLib::RemoveBuiltIn(&MemFileSys::MakePrototype);
        FileSysLib::RemoveBuiltIn(&WebLikeFs::Make);
    }
};

// Collects FsLog lines.
class LogSink : public ICopyProgress
{
public:
    bool cbCopyProgress(bool, int64_t, ZotTermErr&, CStringW&) override { return true; }
    // Level and text are joined into one string, for example "1:ListDir: ...", so a single
    // comparison covers both.
    void cbFsLog(int level, const CStringW& text) override { lines.push_back(std::to_string(level) + ":" + U8(text)); }
    std::vector<std::string> lines;
};

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. A
// failed connect is therefore reported, but the unconnected object is still handed back. A sink
// passed as progress must outlive the returned object, which logs to it later.
std::unique_ptr<MemFileSys> Connect(const char16_t* address, ICopyProgress* progress = nullptr)
{
    auto fs = std::make_unique<MemFileSys>();
    XwConnectInfo conn;
    conn.m_sUrl = address;
    ZotTermErr err;
    CStringW errText;
    EXPECT_TRUE(fs->ConnectFS(conn, progress, err, errText)) << U8(errText);
    return fs;
}

// Volumes are found by name and outlive the objects connected to them, so files and scripted
// failures from one test would show up in the next one using the same name. Hence the reset on
// both sides of each test.
class XwFileSysTest : public ::testing::Test
{
protected:
    void SetUp() override { MemVolume::ResetAll(); }
    void TearDown() override { MemVolume::ResetAll(); }
};

TEST(XwItemNames, OnlyPlainComponentsPass)
{
    // The same names as wide text and as stored bytes.
    struct Case { std::u16string wide; std::string bytes; bool ok; };
    // The row with the embedded NUL gives its length of 3. Built from the bare literal, the string
    // would end at the NUL and turn into "a", which is a valid name.
    const Case cases[] = {
        {u"a", "a", true}, {u"...", "...", true}, {u".hidden", ".hidden", true}, {u"a b", "a b", true},
        {u"K\u00e4se", "K\xc3\xa4se", true}, {u"", "", false}, {u".", ".", false}, {u"..", "..", false},
        {u"a/b", "a/b", false}, {u"/", "/", false}, {std::u16string(u"a\0b", 3), std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The length is passed along here too, so that the check itself sees the NUL and not a
        // shortened name.
        EXPECT_EQ(XwIsValidItemName(CStringW(c.wide.data(), int(c.wide.size()))), c.ok);
        EXPECT_EQ(XwIsValidItemName(CStringA(c.bytes.data(), int(c.bytes.size()))), c.ok);
    }
}

TEST_F(XwFileSysTest, FactoryPicksThePrototypeByPrefix)
{
    Factory factory;
    struct Case { const char16_t* address; const char* kind; };
    // A null kind means that no prototype may claim the address. The rows differ mainly in the
    // prefix, since that alone picks the class; the part behind it need not exist.
    const Case cases[] = {
        {u"mem://vol/a", "Memory"},
        {u"http://host/x", "WebDAV"},
        {u"https://host/x", "WebDAV"},  // through the secure twin
        {u"MEM://vol", nullptr},         // schemes are matched case-sensitively
        {u"HTTPS://host", nullptr},
        {u"encr://x", nullptr},
        {u"smb://srv/share", nullptr},
        {u"wm://box", nullptr},
        {u"file:///home", "My Mac"},     // the local disk is built in
        {u"FILE:///home", nullptr},
        {u"onefile://tree/a", "One File"},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.address));
        // CreateByPath hands over a new object, which the test owns and must free. The pointer
        // from GetFsInfo is merely compared below and is not freed.
        std::unique_ptr<XwFileSys> fs(FileSysLib::CreateByPath(c.address));
        if (!c.kind) {
            EXPECT_EQ(fs, nullptr);
            EXPECT_EQ(FileSysLib::GetFsInfo(c.address), nullptr);
            continue;
        }
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(U8(fs->GetStr(XwFileSys::FSP_NAME)), c.kind);
        EXPECT_FALSE(fs->IsConnected()); // a clone, never the prototype
        // If both calls gave the same object, connecting one user's file system would change the
        // prototype that others are cloned from.
        EXPECT_NE(fs.get(), FileSysLib::GetFsInfo(c.address));
    }
}

TEST_F(XwFileSysTest, LibraryStartAndStopAreCounted)
{
    FileSysLib::AddBuiltIn(&MemFileSys::MakePrototype);
    QvInitXwFileSysLib();
    QvInitXwFileSysLib();
    // Two starts less one stop leaves one user, so the prototypes must still be there. The second
    // stop brings the count to zero and empties the library.
    QvUninitXwFileSysLib();
    EXPECT_EQ(FileSysLib::Count(), 4); // the built-in local disk, WebDAV and single file, then the added one
    EXPECT_NE(FileSysLib::GetFsInfo(u"mem://v"), nullptr);
    QvUninitXwFileSysLib();
    EXPECT_EQ(FileSysLib::Count(), 0);
    EXPECT_EQ(FileSysLib::GetFsInfo(u"mem://v"), nullptr);
    // The list of makers is separate from the running library: stopping does not take the added
    // maker out, so the test does it by hand to leave nothing for later tests.
    FileSysLib::RemoveBuiltIn(&MemFileSys::MakePrototype);
}

TEST_F(XwFileSysTest, BreakUrlSplitsAtTheFirstSlashAfterThePrefix)
{
    WebLikeFs web;
    struct Case { const char16_t* address; bool ok; const char* server; const char* path; };
    const Case cases[] = {
        {u"http://host/a/b", true, "http://host", "/a/b"},
        {u"https://host:8443/", true, "https://host:8443", "/"},
        {u"HTTPS://Host/x", true, "HTTPS://Host", "/x"}, // ignoring case here
        {u"http://host", true, "http://host", ""},
        {u"ftp://host/a", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.address));
        CStringW server, path, errText;
        ASSERT_EQ(web.BreakURL(c.address, server, path, errText), c.ok);
        if (!c.ok) {
            EXPECT_EQ(U8(errText), "not WebDAV URL");
            continue;
        }
        EXPECT_EQ(U8(server), c.server);
        EXPECT_EQ(U8(path), c.path);
    }
    // The twin prefix depends on the secure-scheme property, so the plain in-memory class, which
    // does not claim one, yields an empty string.
    EXPECT_EQ(U8(web.GetSecurePrefix()), "https://");
    MemFileSys plain;
    EXPECT_EQ(U8(plain.GetSecurePrefix()), "");
}

TEST_F(XwFileSysTest, RootDirServerPathAndUrl)
{
    MemFileSys idle;
    // GetURL has no error parameters, so an unconnected object answers with a readable text in
    // place of an address.
    EXPECT_EQ(U8(idle.GetURL(u"/a")), "--file system not connected, report to support--");

    // The slash at the end of the address is dropped when the root is taken from it. Paths are
    // then joined to "/base" and lose their own closing slash, so "/a/b/" becomes "/base/a/b".
    auto fs = Connect(u"mem://vol/base/");
    EXPECT_EQ(U8(fs->GetRootDir()), "/base");
    EXPECT_EQ(U8(fs->GetServerPath(u"")), "/base");
    EXPECT_EQ(U8(fs->GetServerPath(u"/a/b/")), "/base/a/b");
    EXPECT_EQ(U8(fs->GetURL(u"/a/")), "mem://vol/base/a");
    {
        // A relative path raises an assertion besides returning the marker text. The capture
        // object counts it, and its block ends the capture before the next checks.
        kvtest::AssertCapture asserts;
        EXPECT_EQ(U8(fs->GetServerPath(u"rel")), "---relative-path-deprecated--");
        EXPECT_EQ(asserts.Count(), 1);
    }

    ZotTermErr err;
    CStringW errText;
    EXPECT_FALSE(fs->SetRootDir(u"nested", err, errText));
    // A root must begin with a slash. The refused value is repeated in the text, which helps to
    // find the caller.
    EXPECT_EQ(err, ZotErrGeneral);
    EXPECT_EQ(U8(errText), "Wrong path in SetRootDir: nested");
    // The address keeps naming the root.
    fs->GetConnectInfo().m_sUrl = u"mem://vol/base";
    ASSERT_TRUE(fs->SetRootDir(u"/other/", err, errText));
    EXPECT_EQ(U8(fs->GetConnectInfo().m_sUrl), "mem://vol/other");
    EXPECT_EQ(U8(fs->GetServerPath(u"/x")), "/other/x");
    ASSERT_TRUE(fs->SetRootDir(u"", err, errText));
    EXPECT_EQ(U8(fs->GetServerPath(u"/x")), "/x");
    EXPECT_EQ(U8(fs->GetURL(u"")), "mem://vol");
}

TEST_F(XwFileSysTest, IsFileAndIsFolderFollowLinks)
{
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/f", "body");
    vol->PutFolder(u"/d");
    vol->PutLink(u"/lf", u"/f");
    vol->PutLink(u"/ld", u"/d");
    vol->PutLink(u"/chain", u"/lf");
    vol->PutLink(u"/dangling", u"/gone");
    auto fs = Connect(u"mem://v");
    struct Case { const char16_t* path; bool ok; bool file; bool folder; };
    // A missing path is a successful answer of "neither", while a link whose target is gone is a
    // failure. The chain row passes through two links, /chain to /lf to /f, before it reaches the
    // file.
    const Case cases[] = {
        {u"/f", true, true, false},     {u"/d", true, false, true},      {u"/lf", true, true, false},
        {u"/ld", true, false, true},    {u"/chain", true, true, false},  {u"/missing", true, false, false},
        {u"/dangling", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.path));
        ZotTermErr err;
        CStringW errText;
        // Both start as true, so a false result proves that the call wrote to them, also when it
        // fails.
        bool file = true, folder = true;
        EXPECT_EQ(fs->IsFile(c.path, file, err, errText), c.ok);
        EXPECT_EQ(fs->IsFolder(c.path, folder, err, errText), c.ok);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(folder, c.folder);
        if (!c.ok) {
            // rfind with position 0 tests for a prefix, since it can match nowhere but at the
            // start.
            EXPECT_EQ(U8(errText).rfind("cannot drill: ", 0), 0u) << U8(errText);
        }
    }
    // Any failure but "not found" is passed on unchanged.
    vol->FailOnCall(u"GetInfo", 1, ZotErrAccessDenied);
    ZotTermErr err;
    CStringW errText;
    bool file = true;
    // The count of a scripted failure begins when the script is added, so the GetInfo calls made
    // in the loop above do not use it up. The next one, made inside IsFile, fails.
    EXPECT_FALSE(fs->IsFile(u"/f", file, err, errText));
    EXPECT_EQ(err, ZotErrAccessDenied);
    EXPECT_FALSE(file);
}

TEST_F(XwFileSysTest, ListDirNeverHandsOnAnUnusableName)
{
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/dir/good", "x");
    // PutRawEntry plants names that a well-behaved server would not send. The last one needs its
    // length of 5 to keep the part behind the NUL.
    for (const std::u16string& bad :
         {std::u16string(u""), std::u16string(u"."), std::u16string(u".."), std::u16string(u"a/b"),
          std::u16string(u"nul\0x", 5)})
        vol->PutRawEntry(u"/dir", bad);
    // Declared ahead of the file system, so it is destroyed after it; the connection keeps this
    // pointer and logs through it during ListDir.
    LogSink log;
    auto fs = Connect(u"mem://v", &log);
    ZOT::CZotList<CFileInfo> list;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(fs->ListDir(u"/dir", list, err, errText));
    // Bad names are left out one by one and the listing still succeeds. Six entries go in, one
    // comes out, and the other five leave a log line each.
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(U8(list.GetHead().m_sName), "good");
    ASSERT_EQ(log.lines.size(), 5u);
    for (const auto& line : log.lines)
        EXPECT_EQ(line.rfind("1:ListDir: ignoring an item with an unusable name in /dir", 0), 0u) << line;
}

TEST_F(XwFileSysTest, MissingOperationsFailWithTheirNames)
{
    // Stands for a file system that overrides little, so the calls below land in the base class
    // defaults.
    WebLikeFs fs; // supplies no random access, owners, ACLs or monitoring
    ZotTermErr err;
    CStringW errText, s;
    // Deliberately not zero: the GetFileIdentifier row counts a nonzero value left behind as
    // success, so the default has to clear it. The flag below plays the same part for GetLinkInfo.
    uint64_t u = 7;
    unsigned n = 0;
    unsigned char b[4];
    CStringA a;
    int mode = 0;
    bool flag = true;
    struct Case { const char* name; std::function<bool()> call; };
    // The name is the one expected in the error text, which can differ from the function called:
    // ReadBufPosn sets the position first, so its failure names SetFilePosn. The last two rows
    // call the base version by its qualified name, which goes past any override in the classes
    // between.
    const Case cases[] = {
        {"ListDirEx", [&] { ZOT::CZotList<CFileInfoEx> l; return fs.ListDirEx(u"/", 0, l, err, errText); }},
        {"GetInfoEx", [&] { CFileInfoEx i; return fs.GetInfoEx(u"/", i, err, errText); }},
        {"MoveFileFromLocal", [&] { return fs.MoveFileFromLocal(u"/tmp/x", u"/x", err, errText); }},
        {"DownloadThumb", [&] { return fs.DownloadThumb(u"/x", u"/tmp/x", n, n, err, errText); }},
        {"OpenFile", [&] { return fs.OpenFile(3, u"/x", 8, err, errText); }},
        {"GetFileModePath", [&] { return fs.GetFileModePath(3, mode, s, err, errText); }},
        {"CloseFile", [&] { return fs.CloseFile(3, err, errText); }},
        {"GetFilePosn", [&] { return fs.GetFilePosn(3, u, err, errText); }},
        {"SetFilePosn", [&] { return fs.ReadBufPosn(3, 0, b, 4, n, err, errText); }},
        {"SetFileLength", [&] { return fs.SetFileLength(3, 0, err, errText); }},
        {"ReadBuf", [&] { return fs.ReadBuf(3, b, 4, n, err, errText); }},
        {"ReadBufCrc", [&] { return fs.ReadBufCrc(3, a, 4, n, err, errText); }},
        {"WriteBuf", [&] { return fs.WriteBuf(3, b, 4, err, errText); }},
        {"GetFileOwner", [&] { return fs.GetFileOwner(u"/x", s, err, errText); }},
        {"SetFileOwner", [&] { return fs.SetFileOwner(u"/x", u"u", err, errText); }},
        {"SetFileOwnerIfYouCan", [&] { return fs.SetFileOwnerIfYouCan(u"/x", err, errText); }},
        {"GetSecurityDescr", [&] { return fs.GetSecurityDescr(u"/x", s, err, errText); }},
        {"SetSecurityDescr", [&] { return fs.SetSecurityDescr(u"/x", u"", err, errText); }},
        {"SetFileLengthByName", [&] { return fs.SetFileLengthByName(u"/x", 0, err, errText); }},
        {"StartMonitoring", [&] { return fs.StartMonitoring(u"/", err, errText); }},
        {"StopMonitoring", [&] { return fs.StopMonitoring(err, errText); }},
        {"GetFileIdentifier", [&] { return fs.GetFileIdentifier(u"/x", u, err, errText) || u != 0; }},
        {"Ping", [&] { return fs.Ping(err, errText); }},
        {"DeleteLink", [&] { return static_cast<XwFileSys&>(fs).XwFileSys::DeleteLink(u"/x", err, errText); }},
        {"GetLinkInfo", [&] { return static_cast<XwFileSys&>(fs).XwFileSys::GetLinkInfo(u"/x", s, flag, err, errText) || flag; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, or the kind left by the row before would satisfy the check.
        err = ZotErrNone;
        EXPECT_FALSE(c.call());
        EXPECT_EQ(err, ZotErrGeneral);
        EXPECT_EQ(U8(errText), std::string(c.name) + " not implemented");
    }
    int64_t x = 0;
    EXPECT_FALSE(fs.GetFreeDiskSpace(u"/", x, x, x, err, errText));
    EXPECT_EQ(U8(errText), "GetFreeDiskSpace not available");
    errText.Empty();
    EXPECT_FALSE(fs.CheckNewPath(u"/", true, errText));
    EXPECT_EQ(U8(errText), "CheckNewPath not implemented");
    // The defaults that succeed.
    EXPECT_TRUE(fs.Commit(err, errText));
    // The qualified call again picks the base default, which reports success without a file /x
    // being there.
    EXPECT_TRUE(fs.XwFileSys::SetAttributes(u"/x", 0, err, errText));
    EXPECT_TRUE(fs.PostCopyFileOperations(u"/x", s));
    EXPECT_TRUE(fs.PostCopyFolderOperations(u"/x", s));
}

TEST_F(XwFileSysTest, EngineFileExtensionsFollowTheForcedExtension)
{
    WebLikeFs fs;
    // With nothing forced, each helper has its own ending and XwGetFileExt returns its argument.
    EXPECT_EQ(U8(XwGetTempFileExt(fs)), "._xwtmp");
    EXPECT_EQ(U8(XwGetLockFileExt(fs)), ".xwl");
    EXPECT_EQ(U8(XwGetFileExt(fs, u".log")), ".log");
    fs.m_forced = u".doc";
    // A forced extension replaces all three, so temporary and lock files can then be told apart
    // only by the rest of their names.
    EXPECT_EQ(U8(XwGetTempFileExt(fs)), ".doc");
    EXPECT_EQ(U8(XwGetLockFileExt(fs)), ".doc");
    EXPECT_EQ(U8(XwGetFileExt(fs, u".log")), ".doc");
}

TEST(XwExtAttrHash, MatchesPythonMd5OverNamesAndValues)
{
    EXPECT_TRUE(XwExtAttrHashA(XwExtAttrMap()).IsEmpty()); // not the MD5 of nothing

    // The entries go in as b, a, empty, while the expected digest is taken over sorted names. The
    // zero byte in the first value checks that sizes and not terminators decide the length, and
    // the empty value still adds its name to the hash.
    XwExtAttrMap attrs;
    attrs[CStringA("user.b")] = CZotBlob{0x00, 0xFF, 0x10};
    attrs[CStringA("user.a")] = CZotBlob{'v', 'a', 'l'};
    attrs[CStringA("user.empty")] = CZotBlob{};
    KV_REQUIRE_PYTHON_MODULE(python, "hashlib");
    std::string out;
    // The peer joins each name directly with its value, with no separator, and hashes the result.
    // A new entry has to be added to both lists.
    ASSERT_EQ(kvtest::RunPeer({python, "-c",
                               "import hashlib,sys\n"
                               "items=sorted([(b'user.b',b'\\x00\\xff\\x10'),(b'user.a',b'val'),(b'user.empty',b'')])\n"
                               "print(hashlib.md5(b''.join(n+v for n,v in items)).hexdigest())\n"},
                              "", out),
              0);
    // Python's print ends its output with a newline, so one is added to our side.
    EXPECT_EQ(std::string(XwExtAttrHashA(attrs).GetString()) + "\n", out);
}

TEST(XwFileInfoText, KindsDecideEqualityAndBadInfoIsMarked)
{
    CFileInfo folder, file, none1, none2;
    folder.SetFolder();
    file.SetFile();
    file.m_nSize = 0;
    folder.m_nModTime = file.m_nModTime = 100;
    // The times are equal, so the differing kinds alone must make the two unequal.
    EXPECT_FALSE(folder.EqualSizeAndModTime(file));
    none1.m_nSize = 1;
    // Neither entry is a file or a folder. For such entries the size plays no part, so 1 against
    // the default still counts as equal.
    EXPECT_TRUE(none1.EqualSizeAndModTime(none2));
    CFileInfo file2 = file;
    EXPECT_TRUE(file.EqualSizeAndModTime(file2));
    file2.m_nModTime = 101;
    EXPECT_FALSE(file.EqualSizeAndModTime(file2));

    file.m_sName = u"a\tb";
    // The tab in the name comes out as a backslash and a t, which keeps the text on one line. Only
    // the start is compared, as the time fields follow.
    const std::string good = U8(file.Str());
    EXPECT_EQ(good.rfind("name=a\\tb folder=0 link=0 file=1 attrs=0 size=0 ", 0), 0u) << good;
    file.m_bRc = false;
    // The mark goes in front and the rest of the text stays as it was.
    EXPECT_EQ(U8(file.Str()), "BAD-rc: " + good);
    EXPECT_EQ(U8(file.StrShort()).rfind("size=0 time=", 0), 0u);
}

TEST_F(XwFileSysTest, AbandonedTransfersAreClosedWithoutCommitUnlessTheConnectionIsLost)
{
    auto vol = MemVolume::Get(u"v");
    auto fs = Connect(u"mem://v");
    ZotTermErr err;
    CStringW errText;
    const unsigned char bytes[] = {'a', 'b'};
    {
        // The inner block matters: the scope closes the upload in its destructor, and the checks
        // after the block rely on that having happened.
        CXwOpenUploadScope scope;
        ASSERT_TRUE(fs->OpenUpload(u"/abandoned", 2, scope, err, errText));
        ASSERT_TRUE(fs->UploadBuf(bytes, 2, err, errText));
    }
    EXPECT_EQ(fs->Calls(u"CloseUpload"), 1);
    EXPECT_EQ(vol->Find(u"/abandoned"), nullptr);
    {
        CXwOpenUploadScope scope;
        ASSERT_TRUE(fs->OpenUpload(u"/kept", 2, scope, err, errText));
        ASSERT_TRUE(fs->UploadBuf(bytes, 2, err, errText));
        ASSERT_TRUE(fs->CloseUpload(scope, true, err, errText));
        // An explicit close detaches the scope, so its destructor does not close a second time.
        // The count below is therefore 2: one abandoned upload and one committed.
        EXPECT_EQ(scope.m_pFS, nullptr);
    }
    EXPECT_EQ(fs->Calls(u"CloseUpload"), 2);
    EXPECT_EQ(vol->Body(u"/kept"), "ab");

    vol->LoseConnectionOnCall(u"DownloadBuf", 1);
    {
        CXwOpenDownloadScope scope;
        ASSERT_TRUE(fs->OpenDownload(u"/kept", 2, scope, err, errText));
        unsigned char buffer[8];
        unsigned n = 0;
        // The loss is scripted for the first read, so the open succeeds and the scope still holds
        // a download when its block ends.
        EXPECT_FALSE(fs->DownloadBuf(buffer, sizeof buffer, n, err, errText));
        EXPECT_EQ(err, ZotErrConnectionLost);
        EXPECT_TRUE(fs->IsConnectionLost());
    }
    EXPECT_EQ(fs->Calls(u"CloseDownload"), 0); // a lost connection is not talked to
}

TEST_F(XwFileSysTest, FileDigestIsTheMd5OfTheBody)
{
    auto vol = MemVolume::Get(u"v");
    std::string body(100000, 'x');
    // A zero byte early in the body would cut the digest short if the data were handled as a
    // terminated string.
    body[5] = 0;
    vol->PutFile(u"/big", body);
    auto fs = Connect(u"mem://v");
    unsigned char digest[16];
    int64_t size = 0;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(fs->GetFileCrc(u"/big", digest, size, err, errText)) << U8(errText);
    EXPECT_EQ(size, 100000);
    const CStringA expected = XwMd5HashAsHexStr2(reinterpret_cast<const unsigned char*>(body.data()), unsigned(body.size()));
    // This hashes the 16 digest bytes once more and checks just the length of the hex text. The
    // real comparison is made with the digits printed below.
    EXPECT_EQ(std::string(XwMd5HashAsHexStr2(digest, 16).GetString()).size(), 32u);
    // 32 digits and a terminator. Each snprintf writes two digits and a NUL that the next round
    // overwrites; the last one starts at 30 and ends exactly at 33.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(hex), expected.GetString());

    // A network failure starts the body again; another kind fails.
    vol->FailOnCall(u"DownloadBuf", 2, ZotErrNetwork);
    ASSERT_TRUE(fs->GetFileCrc(u"/big", digest, size, err, errText)) << U8(errText);
    // The first read had already been counted when the second failed, so the retry must start size
    // and hash afresh. Otherwise the size would come out above 100000.
    EXPECT_EQ(size, 100000);
    // One close from the first digest, one for the broken attempt and one for its repeat.
    EXPECT_EQ(fs->Calls(u"CloseDownload"), 3); // the scope closed the abandoned download
    vol->ClearFailures();
    vol->FailOnCall(u"DownloadBuf", 2, ZotErrGeneral);
    EXPECT_FALSE(fs->GetFileCrc(u"/big", digest, size, err, errText));
    EXPECT_EQ(err, ZotErrGeneral);
}

TEST_F(XwFileSysTest, ScriptedFailuresHitTheChosenCall)
{
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/f", "1");
    auto fs = Connect(u"mem://v");
    ZotTermErr err;
    CStringW errText;
    CFileInfo info;
    vol->FailOnCall(u"GetInfo", 3, ZotErrAccessDenied);
    EXPECT_TRUE(fs->GetInfo(u"/f", info, err, errText));
    EXPECT_TRUE(fs->GetInfo(u"/f", info, err, errText));
    // The third call fails and the fourth works again, so a script fires once.
    EXPECT_FALSE(fs->GetInfo(u"/f", info, err, errText));
    EXPECT_EQ(err, ZotErrAccessDenied);
    EXPECT_TRUE(fs->GetInfo(u"/f", info, err, errText));

    vol->FailOnStart(2, ZotErrStorageFull);
    // Starts of downloads and uploads share one counter: this download is the first and passes,
    // the upload below is the second and fails.
    ASSERT_TRUE(fs->OpenDownload(u"/f", 1, err, errText));
    ASSERT_TRUE(fs->CloseDownload(true, err, errText));
    EXPECT_FALSE(fs->OpenUpload(u"/g", 1, err, errText));
    EXPECT_EQ(err, ZotErrStorageFull);

    vol->LoseConnectionOnCall(u"ListDir", 1);
    ZOT::CZotList<CFileInfo> list;
    EXPECT_FALSE(fs->ListDir(u"", list, err, errText));
    EXPECT_FALSE(fs->GetInfo(u"/f", info, err, errText)); // stays lost
    EXPECT_EQ(err, ZotErrConnectionLost);
    fs = Connect(u"mem://v");                              // a new connect heals it
    // The file is still there because it belongs to the volume and not to the connection that was
    // lost.
    EXPECT_TRUE(fs->GetInfo(u"/f", info, err, errText));
}

} // namespace
