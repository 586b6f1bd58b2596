/*
 * Runs UnixFileSys against a real scratch folder and checks the outcome from outside, with plain
 * system calls or with tools such as stat, getfacl and getfattr. Most cases connect through the
 * fixture, call the class with paths relative to the connected root, then compare error kind and
 * text or the state on disk. Cases that need another user, a chroot or a mount of their own run in
 * a child process, which hands its findings back as one string for the parent to compare. The
 * fixture's error pair is reused from call to call, so a check on it belongs directly after the
 * call that failed.
 */
#include "UnixFileSys.h"

#include "portable/zot-fileio_test.h"
#include "support/Child.h"
#include "support/Peer.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "zot-time.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvfiletest::ModeOf;
using kvfiletest::ReadBytes;
using kvfiletest::U8;
using kvfiletest::W;
using kvfiletest::WriteBytes;

// Records what the file system reports: log lines as "level:text" and the latest byte count. It
// can also end an operation: with stopAt at 128, a report of 64 goes on and one of 128 or more is
// answered with false plus the "stopped" error.
class LogSink : public ICopyProgress
{
public:
    bool cbCopyProgress(bool, int64_t bytes, ZotTermErr& err, CStringW& errText) override
    {
        // Stored before the stop test, so the report that triggers the stop is recorded too.
        last = bytes;
        // A negative stopAt means never stop. Zero could not serve for that, since it would stop
        // at the first report.
        if (stopAt >= 0 && bytes >= stopAt) {
            err = ZotErrStopped;
            errText = u"stopped";
            return false;
        }
        return true;
    }
    void cbFsLog(int level, const CStringW& text) override { lines.push_back(std::to_string(level) + ":" + U8(text)); }
    std::vector<std::string> lines;
    int64_t last = 0;
    int64_t stopAt = -1;
};

// Gives tests the volume flags and the monitor, which only the kernel sets.
class TestFs : public UnixFileSys
{
public:
    using UnixFileSys::m_bNetShare;
    using UnixFileSys::m_monitor;
};

// Joins the numeric error kind and the text, so one comparison checks both: a stop set by LogSink
// reads "13 stopped". The numbers are the enum's values, so renumbering the kinds changes many
// expected strings below.
std::string Describe(ZotTermErr err, const CStringW& text) { return std::to_string(int(err.m_kind)) + " " + U8(text); }

// Gives each test a scratch folder from the base class and one error pair. Tests whose code runs
// in a child declare their own pair there, because what a child writes to its memory does not
// reach the parent.
class UnixFileSysTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        // Lets the unprivileged cases reach the scratch folder.
        ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    }

    std::unique_ptr<TestFs> Connect(const std::string& root, ICopyProgress* progress = nullptr,
                                    bool fatLike = false)
    {
        auto fs = std::make_unique<TestFs>();
        XwConnectInfo conn;
        conn.m_sUrl = W("file://" + root);
        conn.m_bFatLike = fatLike;
        ZotTermErr err;
        CStringW errText;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. After a failed connect the object is still returned and the test goes
        // on with the failure recorded.
        EXPECT_TRUE(fs->ConnectFS(conn, progress, err, errText)) << U8(errText);
        return fs;
    }

    // `stat -c format path` without its line end.
    std::string Stat(const std::string& format, const std::string& path)
    {
        const std::string stat = kvtest::FindPeer("stat");
        std::string out;
        EXPECT_EQ(kvtest::RunPeer({stat, "-c", format, path}, "", out), 0) << path;
        // The tool ends its output with a line feed, which would spoil the exact string
        // comparisons in the callers.
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    void MakeFifo(const std::string& name) { ASSERT_EQ(::mkfifo(Path(name).c_str(), 0644), 0); }
    void MakeSocket(const std::string& name)
    {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // snprintf cuts at the size of sun_path and keeps the terminating null.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", Path(name).c_str());
        // Binding is what creates the socket's entry in the folder. Closing the descriptor
        // afterwards does not remove that entry, so the tests still find a socket there.
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(s);
    }

    ZotTermErr err;
    CStringW errText;
};

void RequireRoot()
{
    // CI runs as root; these cases need a mount namespace, another user or
    // chroot, and must never pass silently without them.
    ASSERT_EQ(::geteuid(), 0u) << "this test must run as root";
}

// Enters a private mount namespace (in a forked child).
bool PrivateMounts()
{
    // A new mount namespace starts as a copy that can still share mount events with the one it
    // came from. Making the whole tree private, recursively from "/", keeps later mounts of the
    // child from showing up on the host. The order matters: without the unshare first, the second
    // call would change the host's own mounts.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// ---- connecting and properties --------------------------------------------------

TEST_F(UnixFileSysTest, ConnectsToAFolderOrTheWholeMachine)
{
    // One sink serves the loop and the folder connection below, so the later check for no lines
    // covers all of these connects.
    LogSink log;
    // Two or three slashes both mean the whole machine, and the scheme is matched without regard
    // to case.
    for (const char* address : {"file://", "file:///", "FILE:///"}) {
        SCOPED_TRACE(address);
        TestFs fs;
        XwConnectInfo conn;
        conn.m_sUrl = W(address);
        ASSERT_TRUE(fs.ConnectFS(conn, &log, err, errText)) << U8(errText);
        EXPECT_TRUE(fs.IsConnected());
        EXPECT_EQ(U8(fs.GetStr(XwFileSys::FSP_DESCRIPTION)), "This Computer");
        EXPECT_TRUE(fs.GetRootDir().IsEmpty());
        CFileInfo info;
        ASSERT_TRUE(fs.GetInfo(u"", info, err, errText));
        EXPECT_TRUE(info.m_bFolder);
        EXPECT_EQ(info.m_nSize, 0);
        EXPECT_EQ(U8(info.m_sDisplayName), "Computer");
        EXPECT_EQ(U8(fs.GetURL(u"/etc")), "file:///etc");
        EXPECT_EQ(U8(fs.GetDisplayURL(u"")), "/");
    }

    TestFs fs;
    XwConnectInfo conn;
    conn.m_sUrl = u"http://host/x";
    EXPECT_FALSE(fs.ConnectFS(conn, nullptr, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 Not Unix File System URL: http://host/x");

    auto folder = Connect(m_root, &log);
    EXPECT_EQ(U8(folder->GetStr(XwFileSys::FSP_NAME)), "My Mac");
    EXPECT_EQ(U8(folder->GetStr(XwFileSys::FSP_SCHEME)), "file://");
    const std::string description = U8(folder->GetStr(XwFileSys::FSP_DESCRIPTION));
    // The file system type and mount point depend on the machine running the test, so just the
    // shape is checked. rfind with start 0 can match at the very beginning alone, which makes it a
    // "starts with" test.
    EXPECT_EQ(description.rfind("fs=", 0), 0u) << description;
    EXPECT_NE(description.find(" mount=/"), std::string::npos) << description;
    EXPECT_EQ(U8(folder->m_sStatus[2]), "hfs=0 fat=0 netshare=0");
    EXPECT_FALSE(folder->GetBool(XwFileSys::FSP_FAT_LIKE));
    EXPECT_TRUE(folder->GetBool(XwFileSys::FSP_IS_LOCAL));
    EXPECT_TRUE(folder->GetBool(XwFileSys::FSP_HAS_EXT_ATTRS));
    EXPECT_TRUE(folder->GetBool(XwFileSys::FSP_SETS_FILE_TIME));
    EXPECT_FALSE(folder->GetBool(XwFileSys::FSP_STAMP_BY_COPY));
    EXPECT_EQ(folder->GetInt(XwFileSys::FSP_BLOCK_SIZE), 32768);
    // This option raises the block size eightfold, from 32768 to 262144. The same option switches
    // reads to going by path, which the descriptor test below uses.
    folder->m_bOption[1] = true;
    EXPECT_EQ(folder->GetInt(XwFileSys::FSP_BLOCK_SIZE), 262144);
    // GetURL keeps the scheme in front, while GetResolvedURL gives the bare path on this machine.
    EXPECT_EQ(U8(folder->GetURL(u"/a")), "file://" + m_root + "/a");
    EXPECT_EQ(U8(folder->GetResolvedURL(u"/a")), m_root + "/a");
    EXPECT_TRUE(log.lines.empty());

    // The user's FAT option is logged once.
    auto fat = Connect(m_root, &log, true);
    EXPECT_TRUE(fat->GetBool(XwFileSys::FSP_FAT_LIKE));
    EXPECT_EQ(U8(fat->m_sStatus[2]), "hfs=0 fat=1 netshare=0");
    // Comparing the whole vector proves both the text and that nothing else was logged. The
    // leading 2 is the log level.
    EXPECT_EQ(log.lines, std::vector<std::string>{"2:Treat as FAT file system, per user option"});
}

TEST_F(UnixFileSysTest, PathsThatCouldLeaveTheRootAreRefused)
{
    // The root is a subfolder, so that its parent is a real place a path could escape to.
    // "/../in/f" even leads back to the file inside the root and is still refused, which shows
    // that the path is judged by its text and not by where it ends up.
    std::filesystem::create_directory(Path("in"));
    WriteFile("in/f", "x");
    auto fs = Connect(Path("in"));
    // The forms cover parent and current-folder parts at the start, middle and end, empty parts
    // from doubled slashes, and a path with no leading slash.
    for (const char16_t* path : {u"/..", u"/../in/f", u"/./f", u"//f", u"/a//f", u"f", u"/x/..", u"/.", u"/f/../.."}) {
        SCOPED_TRACE(U8(path));
        CFileInfo info;
        EXPECT_FALSE(fs->GetInfo(path, info, err, errText));
        EXPECT_EQ(Describe(err, errText), "6 invalid item path: " + U8(path));
        EXPECT_FALSE(fs->DeleteFile(path, err, errText));
        // 0x41 opens for writing and creates or empties the file. Had "//f" been let through,
        // "in/f" would have lost its content, which the read after the loop would show.
        EXPECT_FALSE(fs->OpenFile(1, path, 0x41, err, errText));
        ZOT::CZotList<CFileInfo> list;
        EXPECT_FALSE(fs->ListDir(path, list, err, errText));
    }
    EXPECT_EQ(ReadFile("in/f"), "x");
    CFileInfo info;
    EXPECT_TRUE(fs->GetInfo(u"/f", info, err, errText)) << U8(errText);
    // One trailing slash is accepted, even after the name of a plain file.
    EXPECT_TRUE(fs->GetInfo(u"/f/", info, err, errText)) << U8(errText);
    // Three dots pass the path check, so the failure comes from the disk and has the not-found
    // kind instead of the invalid-path error.
    EXPECT_FALSE(fs->GetInfo(u"/...", info, err, errText)); // an ordinary name
    EXPECT_EQ(err.m_kind, ZotErrNotFound);
}

// ---- item information ---------------------------------------------------------------

TEST_F(UnixFileSysTest, ItemInformationMatchesStat)
{
    WriteBytes(Path("file"), "12345", 0640);
    std::filesystem::create_directory(Path("folder"));
    // Includes the set-group-ID bit, so the comparison with stat also covers the bits above the
    // ordinary nine.
    ASSERT_EQ(::chmod(Path("folder").c_str(), 02750), 0);
    ASSERT_EQ(::symlink("file", Path("link").c_str()), 0);
    WriteBytes(Path("._file"), "apple", 0600);
    WriteBytes(Path(".dot"), "", 0644);
    MakeFifo("fifo");
    MakeSocket("sock");
    ASSERT_EQ(::lchown(Path("file").c_str(), 65534, 65534), 0);

    auto fs = Connect(m_root);
    // Each item is described twice in one format, "size mtime birth mode user:group", once from
    // our answers and once by stat, and the two strings must be equal.
    for (const std::string name : {"file", "folder", "link", "._file", ".dot"}) {
        SCOPED_TRACE(name);
        CFileInfo info;
        ASSERT_TRUE(fs->GetInfo(W("/" + name), info, err, errText)) << U8(errText);
        CStringW owner;
        ASSERT_TRUE(fs->GetFileOwner(W("/" + name), owner, err, errText)) << U8(errText);
        std::ostringstream ours;
        // std::oct stays in force once it is written, so it comes after the times. Placed earlier,
        // it would print them in octal too. The mask 07777 drops the attribute flags stored next
        // to the mode bits.
        ours << (info.m_bFile ? info.m_nSize : -1) << " " << info.m_nModTime << " " << info.m_nCreTime << " " << std::oct
             << (info.m_nAttrs & 07777) << " " << U8(owner);
        const std::string peer = Stat("%s %Y %W %a %U:%G", Path(name));
        std::string expected = peer;
        // For folders and links stat prints a size where this class reports 0, so both sides put
        // -1 there. "4096 1500000000 ..." becomes "-1 1500000000 ...", cut at the first space.
        if (!info.m_bFile)
            expected = "-1" + peer.substr(peer.find(' '));
        EXPECT_EQ(ours.str(), expected);
        EXPECT_TRUE(info.m_nAttrs & ZOT_FILE_ATTR_UNIX);
        // The hidden bit follows from the leading dot alone, so "._file" counts as hidden as well.
        EXPECT_EQ(bool(info.m_nAttrs & ZOT_FILE_ATTR_HIDDEN), name[0] == '.');
        EXPECT_FALSE(info.m_nAttrs & ZOT_FILE_ATTR_READONLY);
        EXPECT_EQ(info.m_bFile, name == "file" || name == "._file" || name == ".dot");
        EXPECT_EQ(info.m_bFolder, name == "folder");
        EXPECT_EQ(info.m_bLink, name == "link");
        if (!info.m_bFile) {
            EXPECT_EQ(info.m_nSize, 0);
        }
    }
    // Owned by root and its group: the system bit.
    CFileInfo folder;
    ASSERT_TRUE(fs->GetInfo(u"/folder", folder, err, errText));
    // The folder belongs to whoever runs the test, so the expected value is taken from stat and
    // not fixed: the bit is set exactly when stat says 0:0.
    EXPECT_EQ(bool(folder.m_nAttrs & ZOT_FILE_ATTR_SYSTEM), Stat("%u:%g", Path("folder")) == "0:0");

    // Pipes and sockets are special items: a link with exactly the special bit.
    for (const char16_t* special : {u"/fifo", u"/sock"}) {
        CFileInfo info;
        ASSERT_TRUE(fs->GetInfo(special, info, err, errText));
        EXPECT_TRUE(info.m_bLink);
        EXPECT_EQ(info.m_nAttrs, ZOT_FILE_ATTR_SPECIAL);
        EXPECT_EQ(info.m_nSize, 0);
    }
    CFileInfo missing;
    EXPECT_FALSE(fs->GetInfo(u"/nothing", missing, err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot lstat file " + Path("nothing") + ": " + kvfiletest::SysText(ENOENT));
    // A path that goes through a plain file must give the same kind as a missing item, though the
    // kernel has a separate error for it.
    EXPECT_FALSE(fs->GetInfo(u"/file/below", missing, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrNotFound);

    // A file owned by a user and group no database knows.
    ASSERT_EQ(::lchown(Path("file").c_str(), 54321, 54321), 0);
    CStringW owner;
    EXPECT_FALSE(fs->GetFileOwner(u"/file", owner, err, errText));
    // Nothing follows the colon because the numeric user has no name to show.
    EXPECT_EQ(Describe(err, errText), "6 invalid user: ");
    // With a known user and an unknown group, the message changes to the group and carries the
    // user's name, the part that was resolved.
    ASSERT_EQ(::lchown(Path("file").c_str(), 0, 54321), 0);
    EXPECT_FALSE(fs->GetFileOwner(u"/file", owner, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 invalid group: root");
}

TEST_F(UnixFileSysTest, ListingSkipsSpecialItemsAndCompanionsAndMarksDotNamesHidden)
{
    WriteFile("plain", "1");
    // Despite its leading dot this is not simply a hidden file: the listing leaves it out, while
    // ".hidden" is listed and marked. GetInfo on such a name still works, as the test above shows.
    WriteFile("._plain", "companion");
    WriteFile(".hidden", "");
    std::filesystem::create_directories(Path("app/Contents"));
    std::filesystem::create_directories(Path("fake"));
    // The link points at a real folder, so a package check that followed links would wrongly
    // accept "fake".
    ASSERT_EQ(::symlink("/tmp", Path("fake/Contents").c_str()), 0);
    ASSERT_EQ(::symlink("plain", Path("link").c_str()), 0);
    MakeFifo("fifo");
    MakeSocket("sock");
    // The value holds a null byte in the middle and is set with its length of 3, so code that
    // treats attribute values as C strings would lose the "w".
    ASSERT_EQ(::setxattr(Path("plain").c_str(), "user.k", "v\0w", 3, 0), 0);

    LogSink progress;
    auto fs = Connect(m_root, &progress);
    ZOT::CZotList<CFileInfo> list;
    ASSERT_TRUE(fs->ListDir(u"", list, err, errText)) << U8(errText);
    std::map<std::string, CFileInfo> byName;
    // GetNext returns the current element and moves pos on in the same call; a null pos ends the
    // loop. Calling it twice in one round would skip an entry.
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const CFileInfo& info = list.GetNext(pos);
        byName[U8(info.m_sName)] = info;
    }
    std::vector<std::string> names;
    for (const auto& [name, info] : byName)
        names.push_back(name);
    // A std::map sorts its keys, so this check does not depend on the order in which the folder is
    // read.
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "app", "fake", "link", "plain"}));
    EXPECT_TRUE(byName[".hidden"].m_nAttrs & ZOT_FILE_ATTR_HIDDEN);
    EXPECT_FALSE(byName["plain"].m_nAttrs & ZOT_FILE_ATTR_HIDDEN);
    EXPECT_EQ(byName["plain"].m_nSize, 1);
    EXPECT_TRUE(byName["link"].m_bLink);
    // The listing reports progress as 64 for each listed entry, here 320. The pipe, the socket and
    // the companion file are not counted.
    EXPECT_EQ(progress.last, 5 * 64);

    // The extended listing: dots on request, packages, attributes.
    ZOT::CZotList<CFileInfoEx> ex;
    ASSERT_TRUE(fs->ListDirEx(u"/", 0x7, ex, err, errText)) << U8(errText);
    std::map<std::string, const CFileInfoEx*> exByName;
    // The map keeps pointers into the list, so it must not be used after the RemoveAll below.
    for (POSITION pos = ex.GetHeadPosition(); pos;) {
        const CFileInfoEx& info = ex.GetNext(pos);
        exByName[U8(info.m_sName)] = &info;
    }
    // The five entries of the plain listing plus "." and "..". With flags 0, further down, the two
    // dot entries are gone and five remain.
    EXPECT_EQ(exByName.size(), 7u);
    ASSERT_TRUE(exByName.count(".") && exByName.count(".."));
    EXPECT_TRUE(exByName["app"]->m_bPackage);
    EXPECT_FALSE(exByName["fake"]->m_bPackage); // "Contents" is a link
    EXPECT_FALSE(exByName["plain"]->m_bPackage);
    ASSERT_EQ(exByName["plain"]->m_extAttrs.size(), 1u);
    EXPECT_EQ(exByName["plain"]->m_extAttrs.begin()->second, (CZotBlob{'v', 0, 'w'}));
    ex.RemoveAll();
    ASSERT_TRUE(fs->ListDirEx(u"/", 0, ex, err, errText));
    EXPECT_EQ(ex.GetCount(), 5u);

    // A stop from the progress sink ends the listing.
    progress.stopAt = 128;
    // The limit of 128 lies below the 320 of a full listing, so the stop falls in the middle of
    // it.
    list.RemoveAll();
    EXPECT_FALSE(fs->ListDir(u"", list, err, errText));
    EXPECT_EQ(Describe(err, errText), "13 stopped");

    EXPECT_FALSE(fs->ListDir(u"/plain", list, err, errText));
    // This message shows the path relative to the root, unlike the lstat errors, which carry the
    // full path. Opening a plain file as a folder also counts as not found, kind 17.
    EXPECT_EQ(Describe(err, errText), "17 cannot open folder /plain: " + kvfiletest::SysText(ENOTDIR));
}

TEST_F(UnixFileSysTest, UnreadableEntriesAreListedAsInvalid)
{
    // Read but no search permission: the names can be listed, their
    // information cannot be read.
    std::filesystem::create_directory(Path("box"));
    // The mode 0744 set below gives others read permission without search permission on the
    // folder. Reading the names works, but lstat on "box/item" fails with EACCES.
    WriteFile("box/item", "x");
    ASSERT_EQ(::chmod(Path("box").c_str(), 0744), 0);
    const std::string root = m_root;
    // The code in the lambda reports by returning text, failures included, so that the one
    // comparison in the parent covers each step.
    const std::string out = kvtest::RunUnprivileged([&] {
        auto fs = std::make_unique<UnixFileSys>();
        XwConnectInfo conn;
        conn.m_sUrl = W("file://" + root);
        ZotTermErr e;
        CStringW t;
        if (!fs->ConnectFS(conn, nullptr, e, t))
            return "connect: " + U8(t);
        std::string result;
        ZOT::CZotList<CFileInfo> list;
        if (!fs->ListDir(u"/box", list, e, t))
            return "list: " + U8(t);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            const CFileInfo& info = list.GetNext(pos);
            result += U8(info.m_sName) + " rc=" + std::to_string(info.m_bRc) + " attrs=" +
                      std::to_string(info.m_nAttrs) + " " + U8(info.m_sErr) + "\n";
        }
        ZOT::CZotList<CFileInfoEx> ex;
        if (!fs->ListDirEx(u"/box", 0, ex, e, t))
            return "listex: " + U8(t);
        for (POSITION pos = ex.GetHeadPosition(); pos;) {
            const CFileInfoEx& info = ex.GetNext(pos);
            result += U8(info.m_sName) + " rc=" + std::to_string(info.m_bRc) + " attrs=" +
                      std::to_string(info.m_nAttrs) + "\n";
        }
        return result;
    });
    // The two listings mark the same entry differently. The plain one clears m_bRc and gives the
    // error text; the extended one leaves m_bRc at 1, so there the zero attributes are the sign.
    EXPECT_EQ(out, "item rc=0 attrs=0 cannot lstat file " + root + "/box/item: " + kvfiletest::SysText(EACCES) +
                       "\nitem rc=1 attrs=0\n");
}

TEST_F(UnixFileSysTest, MachineRootPutsUsersAndVolumesFirst)
{
    RequireRoot();
    for (const char* name : {"a", "Volumes", "b", "Users", "c", "d"})
        std::filesystem::create_directory(Path(name));
    const std::string root = m_root;
    // The listing of "/" itself, seen from inside the scratch folder.
    const std::string out = kvtest::RunInChild(
        [&] { return PrivateMounts() && ::chroot(root.c_str()) == 0 && ::chdir("/") == 0; },
        [] {
            // What the entries' order must be: readdir's, with "Users" moved to
            // the head and "Volumes" right after the entry heading the list
            // when it was read.
            std::vector<std::string> want;
            DIR* dir = ::opendir("/");
            // Replays the placement on the raw folder order. If readdir gives a, Volumes, b,
            // Users, the list grows to a; a ~Volumes; a ~Volumes b; and ends as ~Users a ~Volumes
            // b. Nothing may change the folder between this pass and ListDir, since both rely on
            // the same readdir order.
            while (const dirent* e = ::readdir(dir)) {
                const std::string n = e->d_name;
                if (n == "." || n == "..")
                    continue;
                if (n == "Users")
                    want.insert(want.begin(), "~Users");
                else if (n == "Volumes")
                    want.insert(want.empty() ? want.begin() : want.begin() + 1, "~Volumes");
                else
                    want.push_back(n);
            }
            ::closedir(dir);
            UnixFileSys fs;
            XwConnectInfo conn;
            conn.m_sUrl = u"file://";
            ZotTermErr e;
            CStringW t;
            ZOT::CZotList<CFileInfo> list;
            if (!fs.ConnectFS(conn, nullptr, e, t) || !fs.ListDir(u"", list, e, t))
                return "failed: " + U8(t);
            std::vector<std::string> got;
            for (POSITION pos = list.GetHeadPosition(); pos;) {
                const CFileInfo& info = list.GetNext(pos);
                // The two special folders are recognised by the display name with a leading "~";
                // entries without a display name are compared by their real name.
                got.push_back(info.m_sDisplayName.IsEmpty() ? U8(info.m_sName) : U8(info.m_sDisplayName));
            }
            return got == want ? std::string("same") : "different";
        });
    EXPECT_EQ(out, "same");
}

// ---- transfers --------------------------------------------------------------------

TEST_F(UnixFileSysTest, StreamedUploadAndDownload)
{
    LogSink progress;
    auto fs = Connect(m_root, &progress);
    const std::string body = kvfiletest::Pattern(100000);
    ASSERT_TRUE(fs->OpenUpload(u"/up.bin", int64_t(body.size()), err, errText)) << U8(errText);
    // 100000 bytes make three blocks of 32768 and a last one of 1696, so the short final block is
    // covered too. The progress count is the running total, not the size of the last block.
    for (size_t at = 0; at < body.size(); at += 32768) {
        const unsigned n = unsigned(std::min<size_t>(32768, body.size() - at));
        ASSERT_TRUE(fs->UploadBuf(reinterpret_cast<const unsigned char*>(body.data() + at), n, err, errText));
    }
    EXPECT_EQ(progress.last, int64_t(body.size()));
    ASSERT_TRUE(fs->CloseUpload(true, err, errText));
    EXPECT_EQ(ReadBytes(Path("up.bin")), body);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process: a file created by another thread between the two calls would get no
    // mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // New files ask for 0644 and the mask takes bits away: 022 leaves 0644, 077 leaves 0600.
    EXPECT_EQ(ModeOf(Path("up.bin")), mode_t(0644 & ~mask));

    ASSERT_TRUE(fs->OpenDownload(u"/up.bin", 0, err, errText)) << U8(errText);
    // Opening the download already fills in size and time, before any data is read.
    EXPECT_EQ(fs->m_curInfo.m_nSize, int64_t(body.size()));
    EXPECT_EQ(std::to_string(fs->m_curInfo.m_nModTime), Stat("%Y", Path("up.bin")));
    std::string got;
    unsigned char buffer[40000];
    for (;;) {
        // The end is signalled by a successful call that returns 0 bytes, not by a failure. The
        // buffer size does not divide the body evenly, and whatever count comes back is appended,
        // so short reads are fine.
        unsigned n = 0;
        ASSERT_TRUE(fs->DownloadBuf(buffer, sizeof buffer, n, err, errText));
        if (!n)
            break;
        got.append(reinterpret_cast<char*>(buffer), n);
    }
    EXPECT_EQ(got, body);
    ASSERT_TRUE(fs->CloseDownload(true, err, errText));
    EXPECT_FALSE(fs->OpenDownload(u"/none", 0, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrNotFound);
}

TEST_F(UnixFileSysTest, DescriptorOperations)
{
    XwConnectInfo conn;
    conn.m_sUrl = W("file://" + m_root);
    // The mode for new files is given with the kPermsSet bit added. Files made through OpenFile
    // and SetFileLengthByName then get 0640 less the mask.
    conn.m_nNewFilePerms = XwConnectInfo::kPermsSet | 0640;
    TestFs fs;
    ASSERT_TRUE(fs.ConnectFS(conn, nullptr, err, errText));
    const mode_t mask = ::umask(0);
    ::umask(mask);

    // The creation bits of the mode.
    WriteFile("old", "abcdef");
    struct Case { int mode; const char* name; bool ok; const char* after; };
    // The rows run in order and share "old": it keeps its content through the first and third and
    // is emptied by the 0x20 row, so moving rows changes the expected results. In the low bits 1
    // is write and 2 is read and write; 0x20 alone does not create, while 0x40 creates the missing
    // file.
    const Case cases[] = {
        {0x04 | 1, "old", false, "abcdef"},  // new file, but one exists
        {0x04 | 1, "new4", true, ""},
        {0x10 | 2, "old", true, "abcdef"},   // create when missing: the old one stays
        {0x10 | 1, "new10", true, ""},
        {0x20 | 1, "old", true, ""},         // truncate
        {0x20 | 1, "new20", false, "<missing>"},
        {0x40 | 1, "new40", true, ""},
        {0 | 1, "missing", false, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.name);
        EXPECT_EQ(fs.OpenFile(3, W(std::string("/") + c.name), c.mode, err, errText), c.ok) << U8(errText);
        // Closing succeeds even when the open just failed, so callers need not track whether a
        // slot was ever filled.
        EXPECT_TRUE(fs.CloseFile(3, err, errText));
        EXPECT_EQ(ReadBytes(Path(c.name)), c.after);
    }
    EXPECT_EQ(ModeOf(Path("new40")), mode_t(0640 & ~mask));

    // 31 is the highest valid slot; 32 is refused further down.
    ASSERT_TRUE(fs.OpenFile(31, u"/rw", 0x40 | 2, err, errText)) << U8(errText);
    const std::string data = "hello, world";
    ASSERT_TRUE(fs.WriteBuf(31, reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), err,
                            errText));
    uint64_t pos = 0;
    ASSERT_TRUE(fs.GetFilePosn(31, pos, err, errText));
    EXPECT_EQ(pos, data.size());
    int mode = -1;
    CStringW path;
    ASSERT_TRUE(fs.GetFileModePath(31, mode, path, err, errText));
    // The open mode was 0x40 | 2, and 2 comes back: the creation bits are not part of the answer.
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(U8(path), "/rw");
    // Offset 7 is the "w" in "hello, world".
    ASSERT_TRUE(fs.SetFilePosn(31, 7, err, errText));
    unsigned char buffer[16];
    unsigned got = 0;
    ASSERT_TRUE(fs.ReadBuf(31, buffer, 5, got, err, errText));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "world");
    ASSERT_TRUE(fs.SetFilePosn(31, 0, err, errText));
    CStringA digest;
    // Reads from the current position like ReadBuf, but returns the digest of the bytes as hex
    // text instead of the bytes. The position is put back to 0 first so that it covers "hello".
    ASSERT_TRUE(fs.ReadBufCrc(31, digest, 5, got, err, errText));
    EXPECT_EQ(std::string(digest.GetString()), "5d41402abc4b2a76b9719d911017c592"); // MD5 of "hello"
    ASSERT_TRUE(fs.SetFileLength(31, 5, err, errText));
    ASSERT_TRUE(fs.CloseFile(31, err, errText));
    EXPECT_TRUE(fs.CloseFile(31, err, errText)); // closed already
    EXPECT_EQ(ReadFile("rw"), "hello");

    // Unlocked reads go by the path at the recorded position, so they see
    // a file that was replaced under the open slot.
    ASSERT_TRUE(fs.OpenFile(5, u"/rw", 0, err, errText));
    fs.m_bOption[1] = true;
    WriteFile("rw", "replaced");
    // Four bytes from offset 2 of "replaced" are "plac", and the recorded position moves on to 6
    // although the slot's own descriptor is not what was read.
    ASSERT_TRUE(fs.SetFilePosn(5, 2, err, errText));
    ASSERT_TRUE(fs.ReadBuf(5, buffer, 4, got, err, errText)) << U8(errText);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "plac");
    ASSERT_TRUE(fs.GetFilePosn(5, pos, err, errText));
    EXPECT_EQ(pos, 6u);
    // A descriptor that is still open would go on reading a removed file. The failure therefore
    // proves that this mode opens the path anew for the read.
    std::filesystem::remove(Path("rw"));
    EXPECT_FALSE(fs.ReadBuf(5, buffer, 4, got, err, errText));
    EXPECT_EQ(Describe(err, errText),
              "17 uber-unlocked cannot open file " + Path("rw") + ": " + kvfiletest::SysText(ENOENT));
    fs.m_bOption[1] = false;
    ASSERT_TRUE(fs.CloseFile(5, err, errText));

    // Descriptors beyond the 32 slots.
    EXPECT_FALSE(fs.OpenFile(32, u"/x", 0x40 | 1, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 OpenFile bad descriptor index");
    EXPECT_FALSE(fs.ReadBuf(-1, buffer, 1, got, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 ReadBuf bad descriptor index");
    EXPECT_FALSE(fs.GetFileModePath(40, mode, path, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 GetFileRWmode bad descriptor index");
    EXPECT_FALSE(std::filesystem::exists(Path("x")));

    // A length set by name creates the file with the description's mode.
    ASSERT_TRUE(fs.SetFileLengthByName(u"/sized", 4096, err, errText)) << U8(errText);
    EXPECT_EQ(std::filesystem::file_size(Path("sized")), 4096u);
    EXPECT_EQ(ModeOf(Path("sized")), mode_t(0640 & ~mask));
    // The file itself is created when missing, but its parent folder is not.
    EXPECT_FALSE(fs.SetFileLengthByName(u"/no/such", 1, err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot set file length, can not open file " + Path("no/such") + ": " +
                                          kvfiletest::SysText(ENOENT));

    EXPECT_FALSE(fs.CopyFileFs(u"/a", u"/b", err, errText));
    EXPECT_EQ(Describe(err, errText), "6 CopyFileFs not implemented in MacOS/UNIX");
}

// Closing a slot closes its descriptor once: a second close would hit
// whatever another thread had opened under the same number meanwhile (the
// kernel hands out the lowest free number, so it is soon reused).
TEST_F(UnixFileSysTest, ClosingASlotNeverClosesAnotherThreadsDescriptor)
{
    XwConnectInfo conn;
    conn.m_sUrl = W("file://" + m_root);
    TestFs fs;
    ASSERT_TRUE(fs.ConnectFS(conn, nullptr, err, errText));
    // These two are the only state both threads share outside the descriptor table, and both are
    // atomic.
    std::atomic<bool> done{false};
    std::atomic<int> lost{0};
    std::thread other([&] {
        while (!done.load()) {
            // /dev/null needs no set-up and is opened over and over, so this thread keeps taking
            // the low numbers that the slot below has just given up.
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            std::this_thread::yield();
            // Asking for the flags fails when the number is no longer open, which means someone
            // else closed it. Such a number is counted and not closed again, since by now it could
            // belong to the slot.
            if (::fcntl(fd, F_GETFD) == -1)
                ++lost;
            else
                ::close(fd);
        }
    });
    int failedCloses = 0;
    for (int i = 0; i < 20000; ++i) {
        ZotTermErr e;
        CStringW t;
        if (!fs.OpenFile(3, u"/churn", 0x40 | 1, e, t) || !fs.CloseFile(3, e, t))
            ++failedCloses;
    }
    // Has to be set before the join, or the other thread would loop forever. The count is read
    // after the join, when it can no longer change.
    done = true;
    other.join();
    EXPECT_EQ(failedCloses, 0);
    EXPECT_EQ(lost.load(), 0) << "descriptors of another thread were closed under it";
}

TEST_F(UnixFileSysTest, PermissionCasesAsAnUnprivilegedUser)
{
    RequireRoot();
    std::filesystem::create_directory(Path("w"));
    // Set explicitly because the mask cuts the mode a new folder gets. The unprivileged user must
    // be able to create "made" in here.
    ASSERT_EQ(::chmod(Path("w").c_str(), 0777), 0);
    WriteBytes(Path("w/ro"), "keep", 0444);
    ASSERT_EQ(::chown(Path("w/ro").c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    WriteBytes(Path("w/mine"), "", 0644);
    ASSERT_EQ(::chown(Path("w/mine").c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    const std::string root = m_root;
    const std::string out = kvtest::RunUnprivileged([&] {
        std::string result;
        TestFs fs;
        XwConnectInfo conn;
        conn.m_sUrl = W("file://" + root + "/w");
        ZotTermErr e;
        CStringW t;
        // The operation is the argument, so it has finished and filled e and t before the body
        // reads them.
        const auto line = [&](bool ok) { return std::to_string(ok) + " " + Describe(e, t) + "\n"; };
        if (!fs.ConnectFS(conn, nullptr, e, t))
            return "connect: " + U8(t);
        // The make-writable repair has nothing to unlock here: one retry, then
        // the permission failure.
        result += line(fs.OpenUpload(u"/ro", 4, e, t));
        // Giving a file away is refused.
        result += line(fs.SetFileOwner(u"/mine", u"root", e, t));
        // From here on new items are handed to root, which an ordinary user may not do. MakeFolder
        // therefore creates the folder, fails at the owner and leaves the folder in place.
        fs.m_sEngineUser = u"root";
        result += line(fs.MakeFolder(u"/made", e, t));
        // On a network share the first refusal is logged and given up.
        LogSink log;
        fs.SetProgress(&log);
        fs.m_bNetShare = true;
        // Cleared so that leftovers of the failure before can't pass as this call's answer. The
        // expected line "1 0 " shows success with kind 0 and no text.
        e = ZotErrNone;
        t.Empty();
        result += line(fs.SetFileOwnerIfYouCan(u"/mine", e, t));
        // Giving up also empties the engine user, so later items no longer try to change owners.
        // "1 1" means emptied and one line logged.
        result += std::to_string(fs.m_sEngineUser.IsEmpty()) + " " + std::to_string(log.lines.size()) + "\n";
        for (const auto& line : log.lines)
            result += line + "\n";
        return result;
    });
    EXPECT_EQ(out, "0 7 cannot open file " + root + "/w/ro: " + kvfiletest::SysText(EACCES) + "\n" +
                       "0 7 SetFileOwner cannot lchown: " + kvfiletest::SysText(EPERM) + "\n" +
                       "0 7 UnixFileSys::SetFileOwnerIfYouCan: SetFileOwner cannot lchown: " +
                       kvfiletest::SysText(EPERM) + "\n" + "1 0 \n" + "1 1\n" +
                       "2:Give up on SetFileOwner: SMB error=UnixFileSys::SetFileOwnerIfYouCan: SetFileOwner "
                       "cannot lchown: " +
                       kvfiletest::SysText(EPERM) + "\n");
    EXPECT_EQ(ReadFile("w/ro"), "keep");
    EXPECT_EQ(ModeOf(Path("w/ro")), mode_t(0444));
    EXPECT_TRUE(std::filesystem::is_directory(Path("w/made"))); // made before the owner failed
}

TEST_F(UnixFileSysTest, OwnersByName)
{
    RequireRoot();
    WriteFile("f", "");
    auto fs = Connect(m_root);
    struct Case { const char16_t* owner; const char* result; };
    // A user without a group brings that user's own group along: the file starts as 0:0 and
    // "nobody" ends as nobody:nogroup. A name before the colon is required, so ":root" is reported
    // as an empty owner and not as a change of group alone.
    const Case cases[] = {
        {u"nobody", "1 nobody:nogroup"},
        {u"root:", "1 root:root"},
        {u"nobody:root", "1 nobody:root"},
        {u"", "0 6 empty sOwnerUserID"},
        {u":root", "0 6 empty sOwnerUserID"},
        {u"no-such-user-kv", "0 6 invalid user: no-such-user-kv"},
        {u"nobody:no-such-group-kv", "0 6 invalid group: nobody:no-such-group-kv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.owner));
        // Back to root each time, so a refused row can't be helped by the owner an earlier row
        // left behind.
        ASSERT_EQ(::lchown(Path("f").c_str(), 0, 0), 0);
        std::string result;
        if (fs->SetFileOwner(u"/f", c.owner, err, errText)) {
            CStringW owner;
            ASSERT_TRUE(fs->GetFileOwner(u"/f", owner, err, errText));
            EXPECT_EQ(Stat("%U:%G", Path("f")), U8(owner));
            result = "1 " + U8(owner);
        } else {
            result = "0 " + Describe(err, errText);
        }
        EXPECT_EQ(result, c.result);
    }

    // A link's own owner changes, never its target's.
    ASSERT_EQ(::symlink("f", Path("l").c_str()), 0);
    ASSERT_TRUE(fs->SetFileOwner(u"/l", u"nobody", err, errText));
    // stat describes the link itself unless told to follow it, so the two checks really look at
    // two different items.
    EXPECT_EQ(Stat("%U", Path("l")), "nobody");
    EXPECT_EQ(Stat("%U", Path("f")), "root");

    // Items this side makes get the engine's owner.
    fs->m_sEngineUser = u"nobody";
    ASSERT_TRUE(fs->MakeFolder(u"/d", err, errText)) << U8(errText);
    ASSERT_TRUE(fs->OpenUpload(u"/d/u", 0, err, errText));
    ASSERT_TRUE(fs->CloseUpload(true, err, errText));
    ASSERT_TRUE(fs->CreateLink(u"/d/l", u"u", err, errText));
    for (const char* name : {"d", "d/u", "d/l"})
        EXPECT_EQ(Stat("%U:%G", Path(name)), "nobody:nogroup") << name;
}

TEST_F(UnixFileSysTest, WritingToAFullDiskReportsNoSpace)
{
    RequireRoot();
    std::filesystem::create_directory(Path("small"));
    const std::string dir = Path("small");
    // The 64 KB disk is mounted in the child's private namespace, so it goes away with the child
    // and the host never sees it.
    const std::string out = kvtest::RunInChild(
        [&] { return PrivateMounts() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0; },
        [&] {
            UnixFileSys fs;
            XwConnectInfo conn;
            conn.m_sUrl = W("file://" + dir);
            ZotTermErr e;
            CStringW t;
            if (!fs.ConnectFS(conn, nullptr, e, t) || !fs.OpenFile(0, u"/big", 0x41, e, t))
                return "open: " + U8(t);
            int64_t available = 0, free = 0, total = 0;
            if (!fs.GetFreeDiskSpace(u"", available, free, total, e, t))
                return "space: " + U8(t);
            std::string result = "total=" + std::to_string(total) + " ";
            const std::string block(4096, 'x');
            // 64 blocks of 4096 bytes are 262144, four times the disk, so a write has to fail at
            // the 17th block at the latest. "all written" would mean that the error was lost.
            for (int i = 0; i < 64; ++i)
                if (!fs.WriteBuf(0, reinterpret_cast<const unsigned char*>(block.data()), unsigned(block.size()), e,
                                 t))
                    return result + Describe(e, t);
            return result + "all written";
        });
    EXPECT_EQ(out, "total=65536 10 Cannot write local file '" + dir + "/big': " + kvfiletest::SysText(ENOSPC));
}

// ---- times, modes, links ---------------------------------------------------------------

TEST_F(UnixFileSysTest, ModificationTimesOfItemsAndLinks)
{
    WriteFile("f", "");
    std::filesystem::create_directory(Path("d"));
    ASSERT_EQ(::symlink("f", Path("l").c_str()), 0);
    auto fs = Connect(m_root);
    const std::string before = Stat("%Y", Path("f"));
    // A modification time of 0 stands for "no time known" and is accepted without touching the
    // file.
    ASSERT_TRUE(fs->SetFileModTime(u"/f", 0, 0, err, errText)); // 0 changes nothing
    EXPECT_EQ(Stat("%Y", Path("f")), before);

    ASSERT_TRUE(fs->SetFileModTime(u"/f", 1500000000, 1400000000, err, errText)) << U8(errText);
    // The access time gets the modification time too, and the third argument, 1400000000, shows up
    // in neither.
    EXPECT_EQ(Stat("%X %Y", Path("f")), "1500000000 1500000000");
    ASSERT_TRUE(fs->SetFolderModTime(u"/d", 1500000001, 0, err, errText));
    EXPECT_EQ(Stat("%Y", Path("d")), "1500000001");
    ASSERT_TRUE(fs->SetFileModTime(u"/l", 1200000000, 0, err, errText));
    EXPECT_EQ(Stat("%Y", Path("l")), "1200000000");
    EXPECT_EQ(Stat("%Y", Path("f")), "1500000000"); // the target is left alone

    // The time is 1 and not 0, because 0 succeeds without any change and so could not be used to
    // provoke the error.
    EXPECT_FALSE(fs->SetFileModTime(u"/gone", 1, 0, err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot set file mod time: " + Path("gone") + ": " + kvfiletest::SysText(ENOENT));
    EXPECT_FALSE(fs->SetFolderModTime(u"/gone", 1, 0, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrNotFound);
    EXPECT_EQ(U8(errText).rfind("cannot set folder mod time: ", 0), 0u);
}

TEST_F(UnixFileSysTest, FatLikeTimesRoundTripAcrossDaylightSaving)
{
    // Declared first, so it reads the zone again after TZ is put back.
    struct ZoneReload
    {
        ~ZoneReload() { ::tzset(); }
    } reload;
    kvtest::ScopedEnv tz("TZ", "Europe/Berlin");
    ::tzset();
    WriteFile("f", "");
    auto fs = Connect(m_root, nullptr, true);
    // A day before and after each change of the clock in 2024. (The hour
    // the clock repeats in autumn cannot round-trip: such volumes keep local
    // time, which names two instants there.)
    int shifted = 0;
    // In order the four instants fall in winter, summer, summer and winter time.
    for (uint32_t t : {1711846800u - 86400, 1711846800u + 86400, 1729990800u - 86400, 1729990800u + 86400}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(fs->SetFileModTime(u"/f", t, 0, err, errText));
        CFileInfo info;
        ASSERT_TRUE(fs->GetInfo(u"/f", info, err, errText));
        EXPECT_EQ(info.m_nModTime, t);
        // On the disk the time is an hour off when its daylight-saving state
        // differs from now's: for two of the four.
        const uint32_t onDisk = uint32_t(std::stoul(Stat("%Y", Path("f"))));
        // The disk must hold exactly the adjusted value, while GetInfo above has already turned it
        // back into t. Checking both directions catches a missing adjustment on either side, which
        // a round trip alone would let pass.
        EXPECT_EQ(onDisk, UnixTimeForWriteFatAdj(t));
        if (onDisk != t) {
            EXPECT_EQ(std::abs(int64_t(onDisk) - int64_t(t)), 3600);
            ++shifted;
        }
    }
    // Two instants lie in each clock state, so two differ from the present one whether the test
    // runs in summer or in winter.
    EXPECT_EQ(shifted, 2);
}

TEST_F(UnixFileSysTest, AttributesSetTheModeAndOnlyTheFlagsThisPlatformKeeps)
{
    WriteBytes(Path("f"), "", 0644);
    WriteBytes(Path(".h"), "", 0644);
    ASSERT_EQ(::symlink("f", Path("l").c_str()), 0);
    auto fs = Connect(m_root);
    // Includes the set-user-ID bit, so a change limited to the lower nine bits would be noticed.
    ASSERT_TRUE(fs->SetAttributes(u"/f", ZOT_FILE_ATTR_UNIX | 04751, err, errText)) << U8(errText);
    EXPECT_EQ(Stat("%a", Path("f")), "4751");
    // The name already starts with a dot, so the hidden bit is met and no file flag has to be set.
    // The same bit on "/f" fails below with ENOTSUP.
    ASSERT_TRUE(fs->SetAttributes(u"/.h", ZOT_FILE_ATTR_UNIX | ZOT_FILE_ATTR_HIDDEN | 0600, err, errText));
    EXPECT_EQ(Stat("%a", Path(".h")), "600");
    ASSERT_TRUE(fs->SetAttributes(u"/l", ZOT_FILE_ATTR_UNIX | 0600, err, errText)); // links are skipped
    // A chmod that followed the link would have changed "f" to 600.
    EXPECT_EQ(Stat("%a", Path("f")), "4751");

    EXPECT_FALSE(fs->SetAttributes(u"/f", ZOT_FILE_ATTR_UNIX | ZOT_FILE_ATTR_HIDDEN | 0644, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 cannot lchflags: " + kvfiletest::SysText(ENOTSUP));
    EXPECT_FALSE(fs->SetAttributes(u"/f", ZOT_FILE_ATTR_UNIX | ZOT_FILE_ATTR_READONLY | 0644, err, errText));
    EXPECT_EQ(U8(errText), "cannot lchflags: " + kvfiletest::SysText(ENOTSUP));
    // No flag beyond the mode is asked for here, so the message comes from the chmod step and not
    // from lchflags.
    EXPECT_FALSE(fs->SetAttributes(u"/none", ZOT_FILE_ATTR_UNIX | 0644, err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot chmod: " + kvfiletest::SysText(ENOENT));
}

TEST_F(UnixFileSysTest, TimesAndAttributesInOneLookAnswerAsTheirOwnCalls)
{
    WriteBytes(Path("f"), "", 0640);
    auto fs = Connect(m_root);
    // A fixed time lets the combined call be checked against a known number, not merely against
    // the separate calls, which could share a mistake.
    ASSERT_TRUE(fs->SetFileModTime(u"/f", 1500000000, 0, err, errText)) << U8(errText);
    uint32_t mod = 0, cre = 0, attrs = 0, aloneMod = 0, aloneCre = 0, aloneAttrs = 0;
    ASSERT_TRUE(fs->GetTimesAndAttributes(u"/f", mod, cre, attrs, err, errText)) << U8(errText);
    ASSERT_TRUE(fs->GetFileModTime(u"/f", aloneMod, aloneCre, err, errText));
    ASSERT_TRUE(fs->GetAttributes(u"/f", aloneAttrs, err, errText));
    EXPECT_EQ(mod, 1500000000u);
    EXPECT_EQ(cre, aloneCre);
    EXPECT_EQ(attrs, aloneAttrs);
    EXPECT_EQ(attrs & 07777, 0640u);

    EXPECT_FALSE(fs->GetTimesAndAttributes(u"/gone", mod, cre, attrs, err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot lstat file " + Path("gone") + ": " + kvfiletest::SysText(ENOENT));
}

TEST_F(UnixFileSysTest, LinksMovesAndDeletes)
{
    WriteFile("f", "body");
    MakeFifo("fifo");
    auto fs = Connect(m_root);
    struct Case { const char16_t* target; const char* stored; };
    // The two prefixes are matched in any letter case and can follow each other:
    // "dirlink:JUNCTION:/abs" loses both and stores "/abs".
    const Case cases[] = {{u"f", "f"}, {u"DirLink:f", "f"}, {u"dirlink:JUNCTION:/abs", "/abs"}, {u"junction:x", "x"}};
    int n = 0;
    for (const auto& c : cases) {
        // The names count up with the rows. Later steps depend on it: l0 points at "f" and l3 at
        // "x", which does not exist.
        const CStringW link = W("/l" + std::to_string(n++));
        ASSERT_TRUE(fs->CreateLink(link, c.target, err, errText)) << U8(errText);
        CStringW target;
        // Starts as true so that the check below proves that the call wrote the value.
        bool isFolder = true;
        ASSERT_TRUE(fs->GetLinkInfo(link, target, isFolder, err, errText));
        EXPECT_EQ(U8(target), c.stored);
        EXPECT_FALSE(isFolder);
    }
    CFileInfo info;
    ASSERT_TRUE(fs->GetLinkTargetInfo(u"/l0", info, err, errText));
    EXPECT_TRUE(info.m_bFile);
    // Four bytes is the size of "body"; the link itself holds a single character.
    EXPECT_EQ(info.m_nSize, 4);
    ASSERT_TRUE(fs->CreateLink(u"/lfifo", u"fifo", err, errText));
    // The target exists, but a pipe is not a file, so this is kind 6. The dangling link after it
    // gives kind 17.
    EXPECT_FALSE(fs->GetLinkTargetInfo(u"/lfifo", info, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 link to non-file " + Path("lfifo"));
    EXPECT_FALSE(fs->GetLinkTargetInfo(u"/l3", info, err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot stat link " + Path("l3") + ": " + kvfiletest::SysText(ENOENT));
    CStringW target;
    bool isFolder = false;
    EXPECT_FALSE(fs->GetLinkInfo(u"/f", target, isFolder, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 cannot read link " + Path("f") + ": " + kvfiletest::SysText(EINVAL));

    ASSERT_TRUE(fs->MakeFolder(u"/d", err, errText));
    ASSERT_TRUE(fs->MoveFile(u"/f", u"/d/g", err, errText));
    EXPECT_EQ(ReadFile("d/g"), "body");
    ASSERT_TRUE(fs->MoveFolder(u"/d", u"/e", err, errText));
    WriteFile("outside", "o");
    ASSERT_TRUE(fs->MoveFileFromLocal(WPath("outside"), u"/e/o", err, errText));
    EXPECT_EQ(ReadFile("e/o"), "o");
    ASSERT_TRUE(fs->DeleteFile(u"/e/o", err, errText));
    EXPECT_FALSE(fs->DeleteFile(u"/e/o", err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot delete file " + Path("e/o") + ": " + kvfiletest::SysText(ENOENT));
    // "f" was moved away earlier, so this link points at nothing by now. Deleting it works on the
    // link and does not need the target.
    ASSERT_TRUE(fs->DeleteLink(u"/l0", err, errText));
    EXPECT_FALSE(std::filesystem::is_symlink(Path("l0")));
    EXPECT_FALSE(fs->DeleteFolder(u"/e", err, errText)); // not empty
    ASSERT_TRUE(fs->DeleteFile(u"/e/g", err, errText));
    ASSERT_TRUE(fs->DeleteFolder(u"/e", err, errText));
    EXPECT_FALSE(std::filesystem::exists(Path("e")));
}

// Items of one folder are reached through a folder held from the walk
// before; a move, delete or replacement through any side of the process
// makes the next item walk again, and a walk through a link is never held.
TEST_F(UnixFileSysTest, HeldFoldersFollowMovesDeletesAndLinkRecords)
{
    auto one = Connect(m_root);
    // A second connection to the same root in the same process. What it moves or deletes must also
    // make the first one drop the folders it holds.
    auto other = Connect(m_root);
    ASSERT_TRUE(one->MakeFolder(u"/d", err, errText)) << U8(errText);
    WriteFile("d/x", "x");
    CFileInfo info;
    // Reaching "x" makes this side hold the folder "/d".
    ASSERT_TRUE(one->GetInfo(u"/d/x", info, err, errText)) << U8(errText);

    // Moved away and made again by another side: the new folder is reached.
    ASSERT_TRUE(other->MoveFolder(u"/d", u"/e", err, errText)) << U8(errText);
    ASSERT_TRUE(other->MakeFolder(u"/d", err, errText)) << U8(errText);
    WriteFile("d/y", "y");
    // "x" went along with the moved folder, so finding it here would mean that the old folder was
    // still in use.
    EXPECT_FALSE(one->GetInfo(u"/d/x", info, err, errText));
    ASSERT_TRUE(one->GetInfo(u"/d/y", info, err, errText)) << U8(errText);

    // Moved out of the side by another program while held: the next item is
    // reached by its name again, never written into the moved folder.
    const std::string outside = Path("../outside-" + std::to_string(::getpid()));
    ASSERT_TRUE(one->GetInfo(u"/d/y", info, err, errText)) << U8(errText);
    // A plain rename goes past the class, so nothing inside the process announces this move. The
    // held folder must be checked before it is used.
    ASSERT_EQ(::rename(Path("d").c_str(), outside.c_str()), 0);
    EXPECT_FALSE(one->OpenUpload(u"/d/w", 1, err, errText));
    EXPECT_FALSE(std::filesystem::exists(outside + "/w"));
    ASSERT_EQ(::rename(outside.c_str(), Path("d").c_str()), 0);
    // One item's calls check a held folder once; the next item's check it
    // again, so a move between two items is still seen.
    {
        // The scope lasts to the end of its block and marks the calls in it as one item's.
        UnixFileSys::ItemScope item;
        ASSERT_TRUE(one->GetInfo(u"/d/y", info, err, errText)) << U8(errText);
        ASSERT_TRUE(one->GetInfo(u"/d/y", info, err, errText)) << U8(errText);
    }
    ASSERT_EQ(::rename(Path("d").c_str(), outside.c_str()), 0);
    {
        // A fresh scope makes the check happen again. Had the result of the first scope been kept,
        // the upload would have put "w" into the moved folder.
        UnixFileSys::ItemScope item;
        EXPECT_FALSE(one->OpenUpload(u"/d/w", 1, err, errText));
    }
    EXPECT_FALSE(std::filesystem::exists(outside + "/w"));
    ASSERT_EQ(::rename(outside.c_str(), Path("d").c_str()), 0);

    // Deleted and made again.
    ASSERT_TRUE(other->DeleteFile(u"/d/y", err, errText)) << U8(errText);
    ASSERT_TRUE(other->DeleteFolder(u"/d", err, errText)) << U8(errText);
    ASSERT_TRUE(other->MakeFolder(u"/d", err, errText)) << U8(errText);
    ASSERT_TRUE(one->OpenUpload(u"/d/z", 1, err, errText)) << U8(errText);
    ASSERT_TRUE(one->UploadBuf(reinterpret_cast<const unsigned char*>("z"), 1, err, errText)) << U8(errText);
    ASSERT_TRUE(one->CloseUpload(true, err, errText)) << U8(errText);
    EXPECT_EQ(ReadFile("d/z"), "z");

    // Through a link only while the scan's record of it stands.
    ASSERT_EQ(::symlink("e", Path("ln").c_str()), 0);
    ASSERT_TRUE(one->RecordFollowedLink(u"/ln", err, errText)) << U8(errText);
    // Holds because "e" is the folder that was moved above with "x" inside.
    ASSERT_TRUE(one->GetInfo(u"/ln/x", info, err, errText)) << U8(errText);
    one->m_pFollowedLinks->Clear();
    // The very same path worked one line earlier, so a folder kept from that walk would show up
    // here as a wrong success.
    EXPECT_FALSE(one->GetInfo(u"/ln/x", info, err, errText));
    EXPECT_EQ(U8(errText), Path("ln") + " is a link that the scan did not follow");
}

// ---- access lists and extended attributes, against getfacl and getfattr --------

TEST_F(UnixFileSysTest, AccessListsMatchGetfaclAndSetfacl)
{
    KV_REQUIRE_PEER(getfacl, "getfacl");
    KV_REQUIRE_PEER(setfacl, "setfacl");
    WriteBytes(Path("f"), "", 0640);
    auto fs = Connect(m_root);
    CStringW text;
    // A file with nothing but its mode has no list to return, and that is an error, not an empty
    // text. Callers have to expect it for ordinary files.
    EXPECT_FALSE(fs->GetSecurityDescr(u"/f", text, err, errText)); // only the mode
    EXPECT_EQ(U8(errText).rfind("cannot acl_get_link_np: ", 0), 0u);

    ASSERT_TRUE(fs->SetSecurityDescr(u"/f", u"user::rw-,user:65534:r-x,group::r--,mask::r-x,other::---", err,
                                     errText))
        << U8(errText);
    std::string out;
    // The options leave out the header, keep the absolute path and print numeric ids, so the
    // search does not depend on user names.
    ASSERT_EQ(kvtest::RunPeer({getfacl, "-cpn", Path("f")}, "", out), 0);
    EXPECT_NE(out.find("user:65534:r-x"), std::string::npos) << out;
    ASSERT_TRUE(fs->GetSecurityDescr(u"/f", text, err, errText)) << U8(errText);
    EXPECT_NE(U8(text).find("user:65534:r-x"), std::string::npos) << U8(text);

    ASSERT_EQ(kvtest::RunPeer({setfacl, "-m", "g:65534:rw-", Path("f")}, "", out), 0);
    ASSERT_TRUE(fs->GetSecurityDescr(u"/f", text, err, errText));
    EXPECT_NE(U8(text).find("group:65534:rw-"), std::string::npos) << U8(text);

    // The text read is accepted back as it stands.
    WriteBytes(Path("g"), "", 0600);
    // "g" starts with another mode than "f", so equal getfacl output means that the text carried
    // the owner, group and other entries as well as the named ones.
    ASSERT_TRUE(fs->SetSecurityDescr(u"/g", text, err, errText)) << U8(errText);
    std::string f, g;
    kvtest::RunPeer({getfacl, "-cpn", Path("f")}, "", f);
    kvtest::RunPeer({getfacl, "-cpn", Path("g")}, "", g);
    EXPECT_EQ(f, g);

    // An empty text removes the list, after which reading fails again just as it did at the start.
    ASSERT_TRUE(fs->SetSecurityDescr(u"/f", u"", err, errText)) << U8(errText);
    ASSERT_EQ(kvtest::RunPeer({getfacl, "-cpn", Path("f")}, "", out), 0);
    EXPECT_EQ(out.find(":65534:"), std::string::npos) << out;
    EXPECT_FALSE(fs->GetSecurityDescr(u"/f", text, err, errText));

    EXPECT_FALSE(fs->SetSecurityDescr(u"/f", u"user:bogus entry", err, errText));
    EXPECT_EQ(U8(errText).rfind("SetSecurityDescr cannot acl_from_text: ", 0), 0u) << U8(errText);
}

TEST_F(UnixFileSysTest, ExtendedAttributesMatchGetfattrAndSetfattr)
{
    KV_REQUIRE_PEER(getfattr, "getfattr");
    KV_REQUIRE_PEER(setfattr, "setfattr");
    WriteFile("f", "");
    auto fs = Connect(m_root);
    XwExtAttrMap attrs;
    // Null bytes at both ends and a 0xff check that values travel by length and are not handled as
    // text.
    attrs[CStringA("user.bin")] = CZotBlob{0x00, 0xff, 0x10, 0x00};
    attrs[CStringA("user.text")] = CZotBlob{'h', 'i'};
    attrs[CStringA("com.other.system")] = CZotBlob{'x'}; // does not travel here
    // The foreign name is left out without an error: the call succeeds and getfattr shows the two
    // user attributes alone.
    ASSERT_TRUE(fs->SetExtendedAttrs(u"/f", attrs, err, errText)) << U8(errText);
    std::string out;
    // The options dump the attributes of all names, do not follow links and print values in hex,
    // so binary values can be compared as text.
    ASSERT_EQ(kvtest::RunPeer({getfattr, "--absolute-names", "-d", "-m", "-", "-h", "-e", "hex", Path("f")}, "", out), 0);
    EXPECT_NE(out.find("user.bin=0x00ff1000"), std::string::npos) << out;
    EXPECT_NE(out.find("user.text=0x6869"), std::string::npos) << out;
    EXPECT_EQ(out.find("com.other"), std::string::npos) << out;

    ASSERT_EQ(kvtest::RunPeer({setfattr, "-h", "-n", "user.peer", "-v", "0x0102", Path("f")}, "", out), 0);
    XwExtAttrMap read;
    ASSERT_TRUE(fs->GetExtendedAttrs(u"/f", read, err, errText));
    // The two that were set plus the one added by setfattr.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[CStringA("user.peer")], (CZotBlob{1, 2}));
    EXPECT_EQ(read[CStringA("user.bin")], (CZotBlob{0x00, 0xff, 0x10, 0x00}));

    // Setting a smaller map removes what it lacks; an empty one removes all.
    XwExtAttrMap one;
    one[CStringA("user.text")] = CZotBlob{'n', 'e', 'w'};
    ASSERT_TRUE(fs->SetExtendedAttrs(u"/f", one, err, errText));
    ASSERT_EQ(kvtest::RunPeer({getfattr, "--absolute-names", "-d", "-m", "-", "-h", Path("f")}, "", out), 0);
    EXPECT_NE(out.find("user.text=\"new\""), std::string::npos) << out;
    EXPECT_EQ(out.find("user.bin"), std::string::npos) << out;
    ASSERT_TRUE(fs->SetExtendedAttrs(u"/f", XwExtAttrMap(), err, errText));
    ASSERT_EQ(kvtest::RunPeer({getfattr, "--absolute-names", "-d", "-m", "-", "-h", Path("f")}, "", out), 0);
    EXPECT_EQ(out.find("user."), std::string::npos) << out;

    // The information with the package flag and the attributes.
    std::filesystem::create_directories(Path("pkg/Contents"));
    ASSERT_EQ(::setxattr(Path("pkg").c_str(), "user.p", "1", 1, 0), 0);
    CFileInfoEx ex;
    ASSERT_TRUE(fs->GetInfoEx(u"/pkg", ex, err, errText)) << U8(errText);
    EXPECT_TRUE(ex.m_bPackage);
    EXPECT_EQ(ex.m_extAttrs.size(), 1u);
    // The same object is used again on purpose: the package flag and the attribute from "pkg" must
    // be overwritten, not left standing.
    ASSERT_TRUE(fs->GetInfoEx(u"/f", ex, err, errText));
    EXPECT_FALSE(ex.m_bPackage);
    EXPECT_TRUE(ex.m_extAttrs.empty());
    EXPECT_FALSE(fs->GetExtendedAttrs(u"/none", read, err, errText));
    EXPECT_EQ(Describe(err, errText), "17 cannot list attribute: cannot get of attributes list " + Path("none") +
                                          ": " + kvfiletest::SysText(ENOENT));
}

// ---- the folder monitor --------------------------------------------------------------

TEST_F(UnixFileSysTest, MonitoringReportsPathsBelowTheSide)
{
    std::filesystem::create_directories(Path("side/watched"));
    auto fs = Connect(Path("side"));
    // A trailing slash is allowed here, and the reported paths below still have single slashes.
    ASSERT_TRUE(fs->StartMonitoring(u"/watched/", err, errText)) << U8(errText);
    EXPECT_FALSE(fs->StartMonitoring(u"/watched", err, errText));
    EXPECT_EQ(Describe(err, errText), "6 can not start monitor, because it already been started");
    std::filesystem::create_directory(Path("side/watched/new"));
    // Written directly after its folder was made, so the monitor may not be watching that folder
    // yet. The file must be reported all the same.
    WriteFile("side/watched/new/f", "1");
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Changes arrive with a delay and in batches, so the paths are collected until the file's path
    // shows up. The steady clock keeps the ten-second limit independent of changes to the system
    // time.
    while (std::chrono::steady_clock::now() < deadline) {
        ZOT::CZotList<CFsItemChange> list;
        ASSERT_TRUE(fs->GetChangedItems(list, err, errText));
        for (POSITION pos = list.GetHeadPosition(); pos;)
            seen.push_back(U8(list.GetNext(pos).m_sRelPath));
        if (std::find(seen.begin(), seen.end(), "/watched/new/f") != seen.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), "/watched/new"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "/watched/new/f"), seen.end());
    ASSERT_TRUE(fs->StopMonitoring(err, errText));
    ASSERT_TRUE(fs->StartMonitoring(u"/watched", err, errText)); // again after a stop

    TestFs relative;
    // Sets the root directly and without a connect, which is how a relative root gets in.
    // Monitoring needs an absolute path and refuses it.
    ASSERT_TRUE(relative.SetRootDir(u"relative/root", err, errText));
    EXPECT_FALSE(relative.StartMonitoring(u"/x", err, errText));
    EXPECT_EQ(Describe(err, errText), "6 not absolute path: /x");
}

TEST_F(UnixFileSysTest, UnmountingTheMonitoredVolumeMarksTheRootGone)
{
    RequireRoot();
    std::filesystem::create_directory(Path("vol"));
    const std::string dir = Path("vol");
    // The mount and its removal stay in the child's private namespace.
    const std::string out = kvtest::RunInChild(
        [&] { return PrivateMounts() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0; },
        [&] {
            TestFs fs;
            XwConnectInfo conn;
            conn.m_sUrl = W("file://" + dir);
            ZotTermErr e;
            CStringW t;
            if (!fs.ConnectFS(conn, nullptr, e, t) || !fs.StartMonitoring(u"", e, t))
                return "start: " + U8(t);
            // A lazy unmount, which succeeds even while the volume is in use, as it may be with a
            // monitor running on it.
            if (::umount2(dir.c_str(), MNT_DETACH) != 0)
                return std::string("umount failed");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The monitor learns of the unmount on its own time, so the state is polled and the
            // loop gives up after ten seconds.
            while (!fs.m_monitor.IsRootGone() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return std::string(fs.m_monitor.IsRootGone() ? "gone" : "still there");
        });
    EXPECT_EQ(out, "gone");
}

} // namespace
