/*
 * Exercises a file system whose whole tree of folders and files is kept in one backing file,
 * gzipped or, with a password, encrypted. ConnectFS loads the tree, calls change it in memory, and
 * Commit or destruction writes a changed tree back. That is why many tests close a scope before
 * they look at the file or connect again. Errors are mostly compared through Describe, as the
 * number of the kind followed by the text. The external gzip and cmp programs check results
 * independently of the code under test.
 */
#include "OneFileFileSys.h"

#include "UnixFileSys.h"
#include "XwFsTransfer.h"
#include "portable/zot-fileio_test.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvfiletest::Pattern;
using kvfiletest::U8;
using kvfiletest::W;

// Joins kind and text so that one comparison covers both, as in "17 RemoveByPath: not found".
std::string Describe(ZotTermErr err, const CStringW& text) { return std::to_string(int(err.m_kind)) + " " + U8(text); }

class OneFile : public kvtest::ScratchDirTest
{
protected:
    // Loads the named file afresh on every call, so connecting twice to one name shows what
    // reached the disk. A failed connection is recorded as a test failure, but the object is still
    // returned.
    std::unique_ptr<OneFile_FileSys> Connect(const std::string& file, const char* password = "",
                                             const char16_t* address = u"onefile://tree")
    {
        auto fs = std::make_unique<OneFile_FileSys>();
        XwConnectInfo conn;
        conn.m_sUrl = address;
        // The path of the backing file travels in the private key field; the address supplies just
        // the server and root names.
        conn.m_sPrivateKey = WPath(file);
        conn.m_sPasswordEncrypted = password;
        EXPECT_TRUE(fs->ConnectFS(conn, nullptr, err, errText)) << U8(errText);
        return fs;
    }

    // The names under a folder, in the tree's order.
    std::vector<std::string> Names(XwFileSys& fs, const char16_t* folder)
    {
        ZOT::CZotList<CFileInfo> list;
        EXPECT_TRUE(fs.ListDir(folder, list, err, errText)) << U8(errText);
        std::vector<std::string> names;
        for (POSITION pos = list.GetHeadPosition(); pos;)
            names.push_back(U8(list.GetNext(pos).m_sName));
        return names;
    }

    // The length is passed on explicitly so that zero bytes inside the contents survive the
    // conversion.
    std::string Body(OneFile_FileSys& fs, const char16_t* path)
    {
        CStringA data;
        EXPECT_TRUE(XwDownloadFileToString(&fs, path, data, 0, err, errText)) << U8(errText);
        return std::string(data.GetString(), size_t(data.GetLength()));
    }

    // Creates the file or replaces its contents; the parent folder must exist. A failed ASSERT
    // here leaves Put but not the calling test, which carries on.
    void Put(OneFile_FileSys& fs, const char16_t* path, const std::string& body)
    {
        ASSERT_TRUE(XwUploadFileFromString(&fs, path, CStringA(body.data(), int(body.size())), err, errText))
            << U8(errText);
    }

    // Gzips text into the file with the peer.
    void WriteGzip(const std::string& name, const std::string& text)
    {
        KV_REQUIRE_PEER(gzip, "gzip");
        std::string out;
        ASSERT_EQ(kvtest::RunPeer({gzip, "-c"}, text, out), 0);
        WriteFile(name, out);
    }

    ZotTermErr err;
    CStringW errText;
};

TEST_F(OneFile, AddressesAndAMissingBackingFile)
{
    struct Case { const char16_t* address; const char* server; const char* root; };
    // The scheme is accepted in either case and given back in lower case, and a lone slash after
    // the name counts as no root folder.
    const Case cases[] = {
        {u"onefile://name/folder", "onefile://name", "/folder"},
        {u"onefile://name/a/b", "onefile://name", "/a/b"},
        {u"onefile://name", "onefile://name", ""},
        {u"ONEFILE://name/", "onefile://name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.address));
        // The file does not exist, yet connecting succeeds and gives an empty tree.
        auto fs = Connect("none.xw1", "", c.address);
        EXPECT_TRUE(fs->IsConnected());
        EXPECT_EQ(U8(fs->GetServer()), c.server);
        EXPECT_EQ(U8(fs->GetRootDir()), c.root);
        EXPECT_EQ(U8(fs->GetStr(XwFileSys::FSP_DESCRIPTION)), "One File from: " + Path("none.xw1"));
    }
    OneFile_FileSys fs;
    XwConnectInfo conn;
    conn.m_sUrl = u"file:///x";
    EXPECT_FALSE(fs.ConnectFS(conn, nullptr, err, errText));
    EXPECT_EQ(Describe(err, errText), "9 Wrong OneFile URL: file:///x");

    // Nothing is written until something changes; the first commit makes it.
    {
        auto empty = Connect("tree.xw1");
        EXPECT_TRUE(Names(*empty, u"").empty());
        // Committing an unchanged tree succeeds without creating the file; MakeFolder is what
        // makes the next commit write.
        ASSERT_TRUE(empty->Commit(err, errText));
        EXPECT_FALSE(std::filesystem::exists(Path("tree.xw1")));
        ASSERT_TRUE(empty->MakeFolder(u"/docs", err, errText));
        ASSERT_TRUE(empty->Commit(err, errText)) << U8(errText);
        EXPECT_TRUE(std::filesystem::exists(Path("tree.xw1")));
    }
    auto again = Connect("tree.xw1");
    EXPECT_EQ(Names(*again, u""), std::vector<std::string>{"docs"});
}

TEST_F(OneFile, TheBackingFileIsGzipOrEncrypted)
{
    KV_REQUIRE_PEER(gzip, "gzip");
    {
        auto fs = Connect("plain.xw1");
        ASSERT_TRUE(fs->MakeFolder(u"/Folder", err, errText));
        Put(*fs, u"/Folder/file.txt", "hello, tree");
        ASSERT_TRUE(fs->SetFileModTime(u"/Folder/file.txt", 1600000000, 1500000000, err, errText));
        ASSERT_TRUE(fs->CreateLink(u"/link", u"ignored", err, errText));
    } // written back on destruction
    std::string out;
    // The -t option makes gzip check the whole stream, so this fails on a truncated or wrongly
    // summed file as well as on another format.
    EXPECT_EQ(kvtest::RunPeer({gzip, "-t", Path("plain.xw1")}, "", out), 0);
    ASSERT_EQ(kvtest::RunPeer({gzip, "-dc", Path("plain.xw1")}, "", out), 0);
    ASSERT_FALSE(out.empty());
    // The first byte tells the two plain forms apart: "=" is followed by a tree, while "-" stands
    // alone for no tree.
    EXPECT_EQ(out[0], '=');
    EXPECT_NE(out.find("hello, tree"), std::string::npos);

    // No tree at all is written as "-" and reads back as an empty one.
    OneFile_FileSys none;
    // This object was never connected, so it has no tree to save.
    ASSERT_TRUE(none.SaveToFile(WPath("none.xw1"), err, errText)) << U8(errText);
    ASSERT_EQ(kvtest::RunPeer({gzip, "-dc", Path("none.xw1")}, "", out), 0);
    EXPECT_EQ(out, "-");
    EXPECT_TRUE(Names(*Connect("none.xw1"), u"").empty());

    // With a password: not gzip, and everything reads back.
    const std::string big = Pattern(200000, 4);
    {
        auto fs = Connect("secret.xw1", "stored password text");
        ASSERT_TRUE(fs->MakeFolder(u"/a", err, errText));
        Put(*fs, u"/a/big", big);
        // An empty file next to a large one checks that a body of length zero is kept as an item.
        Put(*fs, u"/z", "");
        ASSERT_TRUE(fs->SetFileModTime(u"/a/big", 1600000000, 1500000000, err, errText));
        ASSERT_TRUE(fs->Commit(err, errText)) << U8(errText);
    }
    // A non-zero exit means gzip does not recognise the encrypted file as its own format.
    EXPECT_NE(kvtest::RunPeer({gzip, "-t", Path("secret.xw1")}, "", out), 0);
    EXPECT_EQ(ReadFile("secret.xw1").find("hello"), std::string::npos);
    auto back = Connect("secret.xw1", "stored password text");
    EXPECT_EQ(Names(*back, u""), (std::vector<std::string>{"a", "z"}));
    EXPECT_EQ(Body(*back, u"/a/big"), big);
    CFileInfo info;
    ASSERT_TRUE(back->GetInfo(u"/a/big", info, err, errText));
    EXPECT_TRUE(info.m_bFile);
    EXPECT_EQ(info.m_nSize, int64_t(big.size()));
    // SetFileModTime takes the modification time first and the creation time second; both must
    // come back from the file unswapped.
    EXPECT_EQ(info.m_nModTime, 1600000000u);
    EXPECT_EQ(info.m_nCreTime, 1500000000u);

    OneFile_FileSys wrong;
    XwConnectInfo conn;
    conn.m_sUrl = u"onefile://t";
    conn.m_sPrivateKey = WPath("secret.xw1");
    conn.m_sPasswordEncrypted = "another password";
    // A wrong password must fail the connection. Were it taken for an empty tree, a later save
    // could replace the stored one.
    EXPECT_FALSE(wrong.ConnectFS(conn, nullptr, err, errText));
    EXPECT_FALSE(wrong.IsConnected());
}

TEST_F(OneFile, DamagedOrHostileFilesAreRefused)
{
    // Node records as the file holds them, after the first byte.
    const auto node = [](const std::string& name, const std::string& children) {
        // The name carries its length in front and the children are nested in the angle brackets:
        // node("Doc", "") gives "[i[n:3:Doc|F=1|]b:0:|c<>]". The length is computed, so the bad
        // names below are refused for what they are and not for a broken record.
        return "[i[n:" + std::to_string(name.size()) + ":" + name + "|F=1|]b:0:|c<" + children + ">]";
    };
    struct Case { const char* what; std::string text; const char* error; };
    // Starts as one folder and is wrapped 70 times, which puts 71 nested levels below the root.
    std::string deep = node("x", "");
    for (int i = 0; i < 70; ++i)
        deep = node("x", deep);
    // The error column is the full expected text, with %s where the path of the backing file
    // belongs. Where two names collide, the second one read is named in the error.
    const Case cases[] = {
        {"bad start", "X" + node("", ""), "6 bad start of OneFile"},
        {"same name in two cases", "=" + node("", node("Doc", "") + node("doc", "")),
         "6 Cannot read one file: %s: duplicate item name: doc"},
        {"dot-dot", "=" + node("", node("..", "")), "6 Cannot read one file: %s: invalid item name: .."},
        {"slash", "=" + node("", node("a/b", "")), "6 Cannot read one file: %s: invalid item name: a/b"},
        {"empty name", "=" + node("", node("", "")), "6 Cannot read one file: %s: invalid item name: "},
        {"too deep", "=" + node("", deep), "6 Cannot read one file: %s: folders nested too deep"},
        {"trailing data", "=" + node("", "") + "more", "6 Cannot read one file: %s: data after the tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteGzip("bad.xw1", c.text);
        OneFile_FileSys fs;
        XwConnectInfo conn;
        conn.m_sUrl = u"onefile://t";
        conn.m_sPrivateKey = WPath("bad.xw1");
        EXPECT_FALSE(fs.ConnectFS(conn, nullptr, err, errText));
        // The scratch path is known only at run time, so it is filled in here; the "bad start"
        // text holds no path and stays as it is.
        std::string want = c.error;
        if (want.find("%s") != std::string::npos)
            want.replace(want.find("%s"), 2, Path("bad.xw1"));
        EXPECT_EQ(Describe(err, errText), want);
        EXPECT_FALSE(fs.IsConnected());
    }
    // A well-formed file of the same shape loads.
    WriteGzip("good.xw1", "=" + node("", node("Doc", "") + node("e", node("f", ""))));
    auto good = Connect("good.xw1");
    EXPECT_EQ(Names(*good, u""), (std::vector<std::string>{"Doc", "e"}));

    // A file cut short.
    {
        auto fs = Connect("cut.xw1");
        Put(*fs, u"/f", Pattern(100000, 2));
    }
    const std::string whole = ReadFile("cut.xw1");
    // Half of the compressed bytes are kept, so the stream starts properly and then ends in the
    // middle. Just the kind of error is checked.
    WriteFile("cut.xw1", whole.substr(0, whole.size() / 2));
    OneFile_FileSys cut;
    XwConnectInfo conn;
    conn.m_sUrl = u"onefile://t";
    conn.m_sPrivateKey = WPath("cut.xw1");
    EXPECT_FALSE(cut.ConnectFS(conn, nullptr, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
}

TEST_F(OneFile, APipeADeviceOrAFilePastTheCapIsRefusedAtOnce)
{
    namespace fs = std::filesystem;
    // Opening a pipe for reading normally blocks until a writer appears, so a load that did not
    // look at the file type first would hang here.
    ASSERT_EQ(::mkfifo(Path("pipe.xw1").c_str(), 0600), 0);
    // The link is followed, so the type of its target decides. Reading the device to its end would
    // go on for ever.
    fs::create_symlink("/dev/zero", Path("zero.xw1"));
    {
        std::ofstream(Path("huge.xw1")).put('x');
        // Growing the file by its length needs no data to be written, and where the file system
        // supports holes it takes hardly any disk space. One byte past the cap is the smallest
        // size that must be refused.
        fs::resize_file(Path("huge.xw1"), uint64_t(OneFile_FileSys::kMaxTreeFileBytes) + 1);
    }
    struct Case { const char* file; const char* error; };
    const Case cases[] = {
        {"pipe.xw1", "6 Cannot open one file: %s: Cannot open file '%s' for read: not a regular file"},
        {"zero.xw1", "6 Cannot open one file: %s: Cannot open file '%s' for read: not a regular file"},
        {"huge.xw1", "6 Cannot open one file: %s: file %s holds more than 4294967296 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OneFile_FileSys tree;
        XwConnectInfo conn;
        conn.m_sUrl = u"onefile://t";
        conn.m_sPrivateKey = WPath(c.file);
        EXPECT_FALSE(tree.ConnectFS(conn, nullptr, err, errText));
        std::string want = c.error;
        // The open errors name the path twice, so every %s is replaced, until none is found.
        for (size_t at; (at = want.find("%s")) != std::string::npos;)
            want.replace(at, 2, Path(c.file));
        EXPECT_EQ(Describe(err, errText), want);
    }
}

TEST_F(OneFile, TreeOperations)
{
    // One tree is carried through the whole test, and later expectations rely on the names that
    // earlier steps left behind.
    auto fs = Connect("ops.xw1");
    ASSERT_TRUE(fs->MakeFolder(u"/Docs", err, errText));
    Put(*fs, u"/Docs/a.txt", "aaa");
    ASSERT_TRUE(fs->SetFileModTime(u"/Docs/a.txt", 1234, 1000, err, errText));

    // Names differ ignoring case; either form finds the item.
    EXPECT_FALSE(fs->MakeFolder(u"/docs/A.TXT/x", err, errText)); // nothing goes below a file
    EXPECT_EQ(Describe(err, errText), "17 AddByPath: parent folder not found");
    EXPECT_TRUE(fs->MakeFolder(u"/DOCS", err, errText)); // exists: nothing changes
    EXPECT_EQ(Names(*fs, u""), std::vector<std::string>{"Docs"});
    EXPECT_EQ(Body(*fs, u"/docs/A.TXT"), "aaa");
    // A refused add returns null and leaves the node with the caller, so the same node can be
    // offered three times and is deleted here at the end.
    auto* extra = new FileFolderTreeNode;
    EXPECT_EQ(fs->GetTree()->LookupByPath(u"/Docs", err, errText)->AddByName(u"A.txt", extra, err, errText), nullptr);
    EXPECT_EQ(Describe(err, errText), "6 AddItemByName: child already present");
    EXPECT_EQ(fs->GetTree()->AddByName(u"x/y", extra, err, errText), nullptr);
    EXPECT_EQ(Describe(err, errText), "6 AddItemByName: name contains '/': x/y");
    EXPECT_EQ(fs->GetTree()->AddByPath(u"/no/such", extra, err, errText), nullptr);
    EXPECT_EQ(Describe(err, errText), "17 AddByPath: parent folder not found");
    delete extra;
    // A doubled slash is an empty name and is refused; it is not collapsed into one.
    EXPECT_EQ(fs->GetTree()->LookupByPath(u"/Docs//a.txt", err, errText), nullptr);
    EXPECT_EQ(Describe(err, errText), "6 LookupByPath: empty name");

    // Children stay in order ignoring case.
    for (const char16_t* name : {u"/Docs/b", u"/Docs/C", u"/Docs/_", u"/Docs/B2"})
        Put(*fs, name, "x");
    // "_" comes before "a.txt", which fixes how case is ignored: its code 0x5F lies below the
    // lower-case letters but above the upper-case ones, so comparing in upper case would put it
    // last. "b" precedes "B2" as the shorter of two names with the same start.
    EXPECT_EQ(Names(*fs, u"/Docs"), (std::vector<std::string>{"_", "a.txt", "b", "B2", "C"}));

    // Copy and move onto existing files replace them.
    Put(*fs, u"/other", "other body");
    // The target differs in contents from the source, so reading "aaa" back proves that it was
    // replaced.
    ASSERT_TRUE(fs->CopyFileFs(u"/Docs/a.txt", u"/other", err, errText));
    EXPECT_EQ(Body(*fs, u"/other"), "aaa");
    Put(*fs, u"/moved", "old");
    ASSERT_TRUE(fs->MoveFile(u"/Docs/b", u"/moved", err, errText));
    EXPECT_EQ(Body(*fs, u"/moved"), "x");
    CFileInfo info;
    EXPECT_FALSE(fs->GetInfo(u"/Docs/b", info, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrNotFound);

    // A move that cannot be done leaves the item where it was.
    EXPECT_FALSE(fs->MoveFile(u"/moved", u"/no/parent/x", err, errText));
    EXPECT_EQ(Body(*fs, u"/moved"), "x");
    // A folder moved below itself would be cut off from the root together with its contents. The
    // four names left are "_", "a.txt", "B2" and "C", since "b" was moved away earlier.
    EXPECT_FALSE(fs->MoveFolder(u"/Docs", u"/Docs/inside", err, errText));
    EXPECT_EQ(Names(*fs, u"/Docs").size(), 4u);
    // A folder onto a folder that holds items fails; onto an empty one it
    // takes its place, with all its children.
    ASSERT_TRUE(fs->MakeFolder(u"/full", err, errText));
    Put(*fs, u"/full/keep", "k");
    EXPECT_FALSE(fs->MoveFolder(u"/Docs", u"/full", err, errText));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    EXPECT_EQ(Body(*fs, u"/full/keep"), "k");
    ASSERT_TRUE(fs->MakeFolder(u"/empty", err, errText));
    ASSERT_TRUE(fs->MoveFolder(u"/Docs", u"/empty", err, errText)) << U8(errText);
    EXPECT_EQ(Names(*fs, u"/empty"), (std::vector<std::string>{"_", "a.txt", "B2", "C"}));
    uint32_t mod = 0, cre = 0;
    // The times set on a.txt at the start travel with it when its folder is moved.
    ASSERT_TRUE(fs->GetFileModTime(u"/empty/a.txt", mod, cre, err, errText));
    EXPECT_EQ(mod, 1234u);
    EXPECT_EQ(cre, 1000u);
    // A change of letter case only.
    ASSERT_TRUE(fs->MoveFolder(u"/empty", u"/Empty", err, errText));
    EXPECT_EQ(Names(*fs, u""), (std::vector<std::string>{"Empty", "full", "moved", "other"}));

    // The root cannot be removed; a folder goes with everything in it.
    EXPECT_FALSE(fs->DeleteFolder(u"", err, errText));
    EXPECT_EQ(err.m_kind, ZotErrGeneral);
    ASSERT_TRUE(fs->DeleteFolder(u"/full", err, errText));
    EXPECT_FALSE(fs->DeleteFile(u"/full/keep", err, errText));
    EXPECT_EQ(Describe(err, errText), "17 RemoveByPath: not found");

    int64_t available = 0, free = 0, total = 0;
    ASSERT_TRUE(fs->GetFreeDiskSpace(u"", available, free, total, err, errText));
    // The total is a fixed figure, whatever disk the test runs on.
    EXPECT_EQ(total, 10000000);
    // Nothing has been committed until now, so the tree still counts as changed; a successful
    // commit resets that.
    EXPECT_TRUE(fs->IsModified());
    ASSERT_TRUE(fs->Commit(err, errText));
    EXPECT_FALSE(fs->IsModified());
}

// The caller chooses the descriptor number. Those from 3 to 6 used here are accepted, while -1, 32
// and 40 are refused as out of range.
TEST_F(OneFile, Descriptors)
{
    auto fs = Connect("d.xw1");
    Put(*fs, u"/f", "0123456789");
    unsigned char buffer[16];
    unsigned got = 0;

    ASSERT_TRUE(fs->OpenFile(3, u"/f", 17, err, errText)); // open or create: contents kept
    // Reading three bytes from position 4 gives "456".
    ASSERT_TRUE(fs->SetFilePosn(3, 4, err, errText));
    ASSERT_TRUE(fs->ReadBuf(3, buffer, 3, got, err, errText));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "456");
    CStringA digest;
    ASSERT_TRUE(fs->SetFilePosn(3, 0, err, errText));
    // Reads from the current position, which is why it is set back to 0 first. Sixteen bytes are
    // asked for and ten exist: the short read succeeds, got tells how many there were, and the
    // digest covers just those.
    ASSERT_TRUE(fs->ReadBufCrc(3, digest, 16, got, err, errText));
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(digest.GetString()), "781e5e245d69b566979b86e28d23f2c7"); // MD5 of "0123456789"
    // Position 12 lies two bytes past the end of the ten-byte file. The write fills the gap with
    // zeros, so the length becomes 12 + 2 = 14; the expected string needs its explicit length
    // because of those zeros.
    ASSERT_TRUE(fs->SetFilePosn(3, 12, err, errText));
    ASSERT_TRUE(fs->WriteBuf(3, reinterpret_cast<const unsigned char*>("ab"), 2, err, errText));
    EXPECT_EQ(Body(*fs, u"/f"), std::string("0123456789\0\0ab", 14));
    // Shortening drops the tail, so only the first five bytes remain.
    ASSERT_TRUE(fs->SetFileLength(3, 5, err, errText));
    ASSERT_TRUE(fs->CloseFile(3, err, errText));
    EXPECT_EQ(Body(*fs, u"/f"), "01234");
    ASSERT_TRUE(fs->OpenFile(3, u"/f", 65, err, errText)); // create or truncate
    EXPECT_EQ(Body(*fs, u"/f"), "");
    ASSERT_TRUE(fs->CloseFile(3, err, errText));
    // Mode 1 does not create, unlike 17 and 65, so a missing file is an error.
    EXPECT_FALSE(fs->OpenFile(3, u"/missing", 1, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrNotFound);
    ASSERT_TRUE(fs->MakeFolder(u"/dir", err, errText));
    // The creating mode does not help when the name belongs to a folder: the open fails.
    EXPECT_FALSE(fs->OpenFile(3, u"/dir", 0x41, err, errText));

    // Closed, out of range, or deleted under the descriptor.
    uint64_t position = 0;
    // The calls are wrapped so that they run one by one in the loop, where the error of each is
    // compared before the next call overwrites it.
    struct Case { std::function<bool()> run; const char* text; };
    const Case cases[] = {
        {[&] { return fs->ReadBuf(4, buffer, 1, got, err, errText); }, "6 ReadBuf no open file"},
        {[&] { return fs->WriteBuf(4, buffer, 1, err, errText); }, "6 WriteBuf no open file"},
        {[&] { return fs->OpenFile(32, u"/f", 0, err, errText); }, "6 OpenFile bad descriptor index"},
        {[&] { return fs->CloseFile(32, err, errText); }, "6 CloseFile bad descriptor index"},
        {[&] { return fs->GetFilePosn(-1, position, err, errText); }, "6 GetFilePosn bad descriptor index"},
        {[&] { return fs->ReadBufCrc(40, digest, 1, got, err, errText); }, "6 bad descriptor index"},
        {[&] { return fs->SetFileLength(32, 1, err, errText); }, "6 SetFileLength bad descriptor index"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.run());
        EXPECT_EQ(Describe(err, errText), c.text);
    }
    // Deleting an open file ends its descriptor: the read then reports the same error as for a
    // number that was never opened, and does not reach the removed item.
    ASSERT_TRUE(fs->OpenFile(5, u"/f", 0, err, errText));
    ASSERT_TRUE(fs->DeleteFile(u"/f", err, errText));
    EXPECT_FALSE(fs->ReadBuf(5, buffer, 1, got, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 ReadBuf no open file");

    // Files stay below 36 MiB.
    ASSERT_TRUE(fs->OpenFile(6, u"/big", 0x41, err, errText));
    const uint64_t limit = 36u << 20;
    // A write of 10 bytes from limit - 10 would end exactly at the limit, 37748736, and is refused
    // whole. It must also leave the position alone, because the 9 bytes written next have to end
    // at limit - 1, the largest size allowed.
    ASSERT_TRUE(fs->SetFilePosn(6, limit - 10, err, errText));
    EXPECT_FALSE(fs->WriteBuf(6, reinterpret_cast<const unsigned char*>("0123456789"), 10, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 File too long for One File FS");
    ASSERT_TRUE(fs->WriteBuf(6, reinterpret_cast<const unsigned char*>("012345678"), 9, err, errText));
    CFileInfo info;
    ASSERT_TRUE(fs->GetInfo(u"/big", info, err, errText));
    EXPECT_EQ(info.m_nSize, int64_t(limit - 1));
}

TEST_F(OneFile, CopiesBetweenTheLocalDiskAndTheTree)
{
    // The three sizes cover a long file whose length is not a round number, a short one, and one
    // with no contents at all.
    kvfiletest::WriteBytes(Path("src.bin"), Pattern(1000003, 5));
    kvfiletest::WriteBytes(Path("small.bin"), Pattern(1000, 6));
    kvfiletest::WriteBytes(Path("zero.bin"), "");
    UnixFileSys local;
    XwConnectInfo conn;
    // The local file system is rooted in the scratch folder, so "/src.bin" is the file written
    // above.
    conn.m_sUrl = W("file://" + m_root);
    ASSERT_TRUE(local.ConnectFS(conn, nullptr, err, errText));
    auto tree = Connect("copy.xw1");
    for (const char* name : {"src.bin", "small.bin", "zero.bin"}) {
        SCOPED_TRACE(name);
        const CStringW from = W(std::string("/") + name);
        const CStringW back = W(std::string("/back-") + name);
        int64_t size = -1;
        // Each round copies onto the same "/copy", so from the second round on an existing file is
        // replaced, by a shorter one each time.
        ASSERT_TRUE(XwFsCopyFile(&local, from, tree.get(), u"/copy", CStringW(), size, err, errText)) << U8(errText);
        size = -1;
        ASSERT_TRUE(XwFsCopyFile(tree.get(), u"/copy", &local, back, CStringW(), size, err, errText)) << U8(errText);
        KV_REQUIRE_PEER(cmp, "cmp");
        std::string out;
        // cmp exits with 0 only when both files are identical byte for byte.
        EXPECT_EQ(kvtest::RunPeer({cmp, Path(name), Path(std::string("back-") + name)}, "", out), 0);
    }
    // Only the copy itself is left in the tree.
    EXPECT_EQ(Names(*tree, u""), std::vector<std::string>{"copy"});
}

TEST_F(OneFile, AKilledSaveLeavesThePreviousFile)
{
    {
        // The first version reaches the disk when this scope ends, before the child process
        // starts.
        auto fs = Connect("kill.xw1");
        Put(*fs, u"/v1", "first version");
    }
    const std::string file = Path("kill.xw1");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so that it does not run the fixture's teardown or the test
    // program's exit handlers, which belong to the parent.
    if (pid == 0) {
        // Saves a large tree over and over until killed.
        OneFile_FileSys fs;
        XwConnectInfo conn;
        conn.m_sUrl = u"onefile://t";
        conn.m_sPrivateKey = W(file);
        ZotTermErr e;
        CStringW t;
        if (!fs.ConnectFS(conn, nullptr, e, t))
            _exit(1);
        // 20 MiB stays below the limit for one file and makes each save long enough for the kill
        // to be likely to land inside one.
        const std::string big = Pattern(20 << 20, 8);
        if (!XwUploadFileFromString(&fs, u"/big", CStringA(big.data(), int(big.size())), e, t))
            _exit(1);
        for (;;)
            if (!fs.SaveToFile(W(file), e, t))
                _exit(1);
    }
    // Gives the child time to load the tree, add the large file and begin its round of saves.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // kill also succeeds on a child that has ended but was not yet waited for, so the status is
    // what proves that the child was still saving when the signal came.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own";

    auto fs = Connect("kill.xw1");
    // The child loaded the first version before adding to it, so /v1 is in the old file and in
    // every complete save. The check passes whichever of them is on disk, and a half-written file
    // would fail to load.
    EXPECT_EQ(Body(*fs, u"/v1"), "first version");
}

} // namespace
