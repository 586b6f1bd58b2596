/*
 * Tests folder listing, mount lookup and the program's own path against what the system's tools
 * report. ListAll walks a finder once and collects each entry's answers by name, which are then
 * compared with stat; further tests cover joined paths, restarting, and entries that vanish. The
 * mount tests compare the parsed table and single lookups with findmnt. For rules that an ordinary
 * machine may not show, a child process makes its own mounts in a private namespace and reports
 * its results through a pipe.
 */
#include "zot-filefind.h"

#include <gtest/gtest.h>

#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-fileinfo.h"
#include "zot-path.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Uses the path conversion and not the plain UTF-8 one, because file names may hold bytes that are
// not valid UTF-8 and must survive the way there and back.
CStringW W(const std::string& path8)
{
    return XwPathUtf8ToUnicode(path8.c_str());
}

std::string U8(const CStringW& path)
{
    const CStringA bytes = XwPathUnicodeToUtf8(path);
    return std::string(bytes.GetString(), size_t(bytes.GetLength()));
}

using kvtest::Lines;

class FileFindTest : public kvtest::ScratchDirTest
{
};

// ---- folder listing ------------------------------------------------------------

struct Seen
{
    // What the finder answered for one entry, copied because the finder's answers change with the
    // next FindNextFile. A length of -1 means unknown, and the two times count only when timesRead
    // is set.
    CStringW path;
    bool directory;
    bool link;
    bool hidden;
    int64_t length;
    bool timesRead;
    int64_t modTime;
    int64_t changeTime;
};

// Lists a folder and returns its entries by name. The map is empty when AllInFolder refuses the
// folder, which it also does for one without entries.
std::map<std::string, Seen> ListAll(CZotFileFindPosix& finder, const CStringW& folder)
{
    std::map<std::string, Seen> seen;
    if (!finder.AllInFolder(folder.GetString()))
        return seen;
    bool more;
    do {
        // FindNextFile makes the next entry current and tells whether another one follows. The
        // last entry therefore arrives together with false, and a plain while loop would lose it.
        more = finder.FindNextFile();
        Seen entry;
        entry.path = finder.GetFilePath();
        entry.directory = finder.IsDirectory();
        entry.link = finder.IsLink();
        entry.hidden = finder.IsHidden();
        entry.length = finder.GetLength();
        CTime mod, change;
        entry.timesRead = finder.GetLastWriteTime(mod);
        // Both times must be available or unavailable together.
        EXPECT_EQ(finder.GetCreationTime(change), entry.timesRead);
        entry.modTime = mod.GetTime();
        entry.changeTime = change.GetTime();
        EXPECT_FALSE(finder.IsDots());
        const std::string name = U8(finder.GetFileName());
        // The map would silently overwrite a repeated name, so duplicates are caught before the
        // entry is stored.
        EXPECT_EQ(seen.count(name), 0u) << "listed twice: " << name;
        seen[name] = entry;
    } while (more);
    return seen;
}

// Every kind of entry, examined through the listing and compared with what
// `stat -L` says of it.
TEST_F(FileFindTest, ListsEveryEntryWithItsInformation)
{
    KV_REQUIRE_PEER(statProgram, "stat");
    WriteFile("file.txt", "twelve bytes");
    WriteFile(".hidden", "x");
    WriteFile("caf\xC3\xA9", "composed name");
    WriteFile("bad\xFFname", "not UTF-8");
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
    // A relative target is resolved from the folder that holds the link, so these links work
    // wherever the scratch folder lies.
    ASSERT_EQ(::symlink("folder", Path("link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", Path("link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);

    struct Case
    {
        std::string name;
        bool directory, link, hidden;
    };
    // IsLink is also true for the fifo, which is no symbolic link, so it must not be read as "is a
    // symlink". The dangling link is no directory, since there is nothing behind it to examine.
    const Case cases[] = {
        {"file.txt", false, false, false},
        {".hidden", false, false, true},
        {"caf\xC3\xA9", false, false, false},
        {"bad\xFFname", false, false, false},
        {"folder", true, false, false},
        {"link-to-folder", true, true, false}, // a folder for IsDirectory, a link for IsLink
        {"link-to-file", false, true, false},
        {"dangling", false, true, false},
        {"fifo", false, true, false},
    };

    CZotFileFindPosix finder;
    const std::map<std::string, Seen> seen = ListAll(finder, W(m_root));
    EXPECT_EQ(seen.size(), std::size(cases)); // no "." or ".."
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = seen.find(c.name);
        ASSERT_NE(found, seen.end());
        const Seen& entry = found->second;
        // The path gives back exactly the bytes of the name, so it reaches the item.
        EXPECT_EQ(U8(entry.path), Path(c.name));
        EXPECT_EQ(entry.directory, c.directory);
        EXPECT_EQ(entry.link, c.link);
        EXPECT_EQ(entry.hidden, c.hidden);

        // stat -L would fail here as well, so the comparison below is left out for this entry.
        if (c.name == "dangling") { // nothing to follow to
            EXPECT_EQ(entry.length, -1);
            EXPECT_FALSE(entry.timesRead);
            continue;
        }
        std::string out;
        // Size, modification time and change time in seconds. With -L the program follows links as
        // the finder does: link-to-file has the 12 bytes of its target, not the 8 characters of
        // the stored name.
        ASSERT_EQ(kvtest::RunPeer({statProgram, "-L", "-c", "%s %Y %Z", Path(c.name)}, "", out), 0);
        std::istringstream fields(out);
        int64_t size = 0, mtime = 0, ctime = 0;
        fields >> size >> mtime >> ctime;
        if (!c.directory) { // a folder's size is the file system's business
            EXPECT_EQ(entry.length, size);
        }
        EXPECT_TRUE(entry.timesRead);
        EXPECT_EQ(entry.modTime, mtime);
        EXPECT_EQ(entry.changeTime, ctime);
    }
}

TEST_F(FileFindTest, FoldersThatGiveNoEntries)
{
    ASSERT_EQ(::mkdir(Path("empty").c_str(), 0700), 0);
    WriteFile("file", "x");
    // An empty folder, a missing one and a regular file all get the same answer, so false alone
    // does not tell a caller which it was.
    const std::string folders[] = {Path("empty"), Path("empty/"), Path("missing"), Path("file")};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        CZotFileFindPosix finder;
        EXPECT_FALSE(finder.AllInFolder(W(folder).GetString()));
    }
    CZotFileFindPosix finder;
    EXPECT_FALSE(finder.AllInFolder(nullptr));
}

TEST_F(FileFindTest, PathsJoinWithOneSeparator)
{
    WriteFile("only", "");
    struct Case
    {
        std::string folder;
        std::string path;
    };
    const Case cases[] = {
        {m_root, Path("only")},
        {m_root + "/", Path("only")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CZotFileFindPosix finder;
        ASSERT_TRUE(finder.AllInFolder(W(c.folder).GetString()));
        // False with a single entry, yet that entry is current and can be asked for its path.
        EXPECT_FALSE(finder.FindNextFile());
        EXPECT_EQ(U8(finder.GetFilePath()), c.path);
        EXPECT_EQ(finder.GetFileName(), u"only");
    }

    // The root folder: "/" and the name.
    CZotFileFindPosix finder;
    ASSERT_TRUE(finder.AllInFolder(u"/"));
    // Finding "tmp" shows that the loop really reached the entries of the root folder.
    bool sawTmp = false, more;
    do {
        more = finder.FindNextFile();
        // The root folder already ends in a separator, and a second one would give "//tmp".
        EXPECT_EQ(finder.GetFilePath(), u"/" + finder.GetFileName());
        sawTmp = sawTmp || finder.GetFileName() == u"tmp";
    } while (more);
    EXPECT_TRUE(sawTmp);
}

TEST_F(FileFindTest, ReadAheadCloseAndRestart)
{
    WriteFile("a", "1");
    WriteFile("b", "22");
    CZotFileFindPosix finder;
    ASSERT_TRUE(finder.AllInFolder(W(m_root).GetString()));
    EXPECT_TRUE(finder.FindNextFile());
    // The system promises no order for folder entries, so the test remembers which name came first
    // and relies on neither "a" nor "b".
    const CStringW first = finder.GetFileName();
    EXPECT_FALSE(finder.FindNextFile());
    // The last entry stays current after the end was reported.
    const CStringW second = finder.GetFileName();
    EXPECT_NE(first, second);
    EXPECT_EQ(finder.GetLength(), second == u"a" ? 1 : 2);

    // A new listing starts over; Close forgets everything.
    ASSERT_TRUE(finder.AllInFolder(W(m_root).GetString()));
    EXPECT_TRUE(finder.FindNextFile());
    // The folder has not changed in between, so the new listing begins with the same entry.
    EXPECT_EQ(finder.GetFileName(), first);
    finder.Close();
    EXPECT_TRUE(finder.GetFileName().IsEmpty());
    EXPECT_TRUE(finder.GetFilePath().IsEmpty());
    EXPECT_EQ(finder.GetLength(), -1);
}

// An entry removed after it was listed reads as unknown; once it is back,
// its information is read again.
TEST_F(FileFindTest, VanishedEntry)
{
    WriteFile("gone", "abc");
    CZotFileFindPosix finder;
    ASSERT_TRUE(finder.AllInFolder(W(m_root).GetString()));
    // Makes "gone" current without asking anything about it. The questions after the unlink are
    // thus the first ones, and no earlier answer can be returned for them.
    EXPECT_FALSE(finder.FindNextFile());
    ASSERT_EQ(::unlink(Path("gone").c_str()), 0);
    CTime time;
    EXPECT_FALSE(finder.IsDirectory());
    EXPECT_EQ(finder.GetLength(), -1);
    EXPECT_FALSE(finder.GetLastWriteTime(time));
    EXPECT_FALSE(finder.GetCreationTime(time));
    EXPECT_FALSE(finder.UpdateEntryStat());
    WriteFile("gone", "abcdef");
    // 6 is the size of the new file; the old one had 3 bytes. A failed read is therefore not
    // remembered for the entry.
    EXPECT_EQ(finder.GetLength(), 6);
}

// ---- mount table ---------------------------------------------------------------

// The table in the order findmnt lists it.
TEST(ZotMountTable, MatchesFindmnt)
{
    KV_REQUIRE_PEER(findmnt, "findmnt");
    std::string out;
    // -r prints raw columns with special characters escaped and -n drops the heading, so each line
    // stands for one mount.
    ASSERT_EQ(kvtest::RunPeer({findmnt, "-rn", "-o", "TARGET,FSTYPE"}, "", out), 0);
    const std::vector<std::string> lines = Lines(out);

    ZOT::CZotList<CMTabEntry> table;
    CStringW errText;
    ASSERT_TRUE(ZotGetMTab(table, errText)) << kvtest::Printable(errText);
    // Must hold before the loop, which uses the table's position as an index into the lines.
    ASSERT_EQ(table.GetCount(), lines.size());
    size_t index = 0;
    for (POSITION pos = table.GetHeadPosition(); pos; ++index) {
        const CMTabEntry& entry = table.GetNext(pos);
        SCOPED_TRACE(lines[index]);
        // findmnt writes special characters as \xNN; compare those lines by type only.
        const std::string expected = std::string(entry.m_sMountPoint.GetString()) + " " + entry.m_sType.GetString();
        if (lines[index].find("\\x") == std::string::npos) {
            EXPECT_EQ(expected, lines[index]);
        } else {
            // rfind finds the blank before the type, and the cut-off part keeps it, hence the
            // blank put in front of the expected type. A line "/mnt/a\x20b ext4" is compared by "
            // ext4".
            EXPECT_EQ(lines[index].substr(lines[index].rfind(' ')), std::string(" ") + entry.m_sType.GetString());
        }
    }
}

TEST(ZotMountTable, MountPointMatchesFindmnt)
{
    KV_REQUIRE_PEER(findmnt, "findmnt");
    const char* paths[] = {"/", "/tmp", "/usr/bin", "/proc/1", "/dev/shm", "/dev/pts", "/sys/fs/cgroup", "/etc/hostname"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        std::string out;
        // -T looks for the mount that contains the path, so the path need not be a mount point
        // itself.
        if (kvtest::RunPeer({findmnt, "-rn", "-T", path, "-o", "TARGET,FSTYPE,SOURCE"}, "", out) != 0 || out.empty())
            continue; // not on this machine
        // Of file systems stacked on one folder, the last listed is the visible one.
        std::istringstream last(Lines(out).back());
        std::string target, type, source;
        last >> target >> type >> source;

        CStringW device, mountPoint, fsType, errText;
        ASSERT_TRUE(ZotGetMountPoint(W(path), device, mountPoint, fsType, errText)) << kvtest::Printable(errText);
        EXPECT_EQ(U8(mountPoint), target);
        EXPECT_EQ(U8(fsType), type);
        // For a bind mount findmnt prints a source like "/dev/sda1[/srv]", while the lookup gives
        // the device alone.
        if (source.find('[') == std::string::npos) { // findmnt adds the bound folder
            EXPECT_EQ(U8(device), source);
        }
    }
}

TEST(ZotMountTable, BadPaths)
{
    struct Case
    {
        const char16_t* path;
        const char16_t* message;
    };
    const Case cases[] = {
        {u"", u"GetMountPoint: Path is empty"},
        {u"relative/path", u"GetMountPoint: Path is not absolute"},
        {u"~/x", u"GetMountPoint: Path is not absolute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.path)));
        // The outputs hold marker values, so the check on the mount point shows that a refused
        // path leaves it alone.
        CStringW device = u"d", mountPoint = u"m", type = u"t", errText;
        EXPECT_FALSE(ZotGetMountPoint(c.path, device, mountPoint, type, errText));
        EXPECT_EQ(errText, c.message);
        EXPECT_EQ(mountPoint, u"m");
    }
}

// Mounts made in a private mount namespace of a child process (nothing
// outside the child sees them): whole components, stacked mounts, "rootfs"
// and escaped names in the kernel's table.
TEST_F(FileFindTest, MountPointRules)
{
    for (const char* folder : {"data", "data2", "stack", "fake", "with space"})
        ASSERT_EQ(::mkdir(Path(folder).c_str(), 0700), 0);
    CStringW outerDevice, outer, outerType, errText;
    // Taken before the child mounts anything. This is the expected answer for the paths that none
    // of the new mounts covers.
    ASSERT_TRUE(ZotGetMountPoint(W(m_root), outerDevice, outer, outerType, errText));

    // The order must match the expected array below, as results are compared by index. Several
    // items, such as "data/x" and "datax", are never created, so the lookup has to work for paths
    // that do not exist.
    const std::string paths[] = {
        Path("data/x"), Path("data"), Path("data/"), Path("data2/x"), Path("datax"),
        Path("stack/y"), Path("fake/z"), Path("with space/f"),
    };
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        // A new mount namespace needs privileges that an ordinary user often lacks. Exit code 77
        // tells the parent to skip the test. The child leaves through _exit, so it runs none of
        // the parent's cleanup, such as removing the scratch folder.
        if (::unshare(CLONE_NEWNS) != 0)
            ::_exit(77);
        struct Mount
        {
            const char* source;
            const char* folder;
        };
        // The order counts: kvsecond goes on top of kvfirst in the same folder. For tmpfs the
        // source is a free label, so each mount can be recognised in the result and one can call
        // itself "rootfs".
        const Mount mounts[] = {{"kvdata", "data"}, {"kvfirst", "stack"}, {"kvsecond", "stack"},
                                {"rootfs", "fake"}, {"kv space", "with space"}};
        // A new namespace may still share mount events with the old one. Making the whole tree
        // private first keeps the mounts below from spreading outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(78);
        for (const Mount& m : mounts) {
            if (::mount(m.source, (m_root + "/" + m.folder).c_str(), "tmpfs", 0, "size=64k") != 0)
                ::_exit(79);
        }
        std::string report;
        for (const std::string& path : paths) {
            CStringW device, mountPoint, type, text;
            // A failed lookup still writes one line, so the later lines stay in step with their
            // paths.
            if (ZotGetMountPoint(W(path), device, mountPoint, type, text))
                report += U8(mountPoint) + "|" + U8(device) + "|" + U8(type) + "\n";
            else
                report += "error " + U8(text) + "\n";
        }
        const bool written = ::write(channel[1], report.data(), report.size()) == ssize_t(report.size());
        ::_exit(written ? 0 : 80);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    // Reads until end of file, which comes only when no write end is open any more; the parent
    // must have closed its own by now. Reading before waiting also keeps the child from blocking
    // on a full pipe.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(got));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    // Only missing permission for the namespace leads to a skip. A failed mount or a short write,
    // 79 or 80, fails the test.
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "no private mount namespace for this user";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "79 mount, 80 report";

    const std::string outside = U8(outer) + "|" + U8(outerDevice) + "|" + U8(outerType);
    // "datax" starts with the same letters as "data" but is no item in it, so it falls to the
    // outer mount. The kernel's table writes the blank in "with space" as \040, and both the
    // folder and the source must come back decoded.
    const std::string expected[] = {
        Path("data") + "|kvdata|tmpfs",
        Path("data") + "|kvdata|tmpfs",
        Path("data") + "|kvdata|tmpfs",
        outside, // "/data2" is not below "/data"
        outside,
        Path("stack") + "|kvsecond|tmpfs", // the later mount hides the earlier
        outside,                           // "rootfs" entries are never chosen
        Path("with space") + "|kv space|tmpfs",
    };
    const std::vector<std::string> lines = Lines(report);
    // Guards the indexing below against a report with lines missing.
    ASSERT_EQ(lines.size(), std::size(paths));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(lines[i], expected[i]);
    }
}

// ---- program path ------------------------------------------------------------

TEST(ZotExePath, NamesThisTestProgram)
{
    const CStringW path = XwGetExePathName();
    EXPECT_TRUE(XwIsAbsPath(path));
    EXPECT_TRUE(ZotIsFile(path));
    // Ties the test to the name of its program: building it as anything but "portable_tests" fails
    // here.
    EXPECT_EQ(XwGetFileNameOfIntFilePath(path), u"portable_tests");
    EXPECT_EQ(XwGetFolderOfExe() + u"/portable_tests", path);
    EXPECT_TRUE(ZotIsFolder(XwGetFolderOfExe()));

    CStringW again, errText;
    // Both ways of asking must agree, and success leaves the error text empty.
    EXPECT_TRUE(ZotGetExePath(again, errText));
    EXPECT_EQ(again, path);
    EXPECT_TRUE(errText.IsEmpty());
}

} // namespace
