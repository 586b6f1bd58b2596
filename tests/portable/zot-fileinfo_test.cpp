/*
 * Checks how file items are described and changed through one 32-bit attribute word, using real
 * files, folders, links and pipes. The first tests need no disk: they set the record's fields by
 * hand and feed fixed words to the conversions. The fixture tests then read items in a private
 * folder, comparing the record with what the stat program prints, and finally write modes back and
 * read them again with lstat. The fixture rebuilds its folder for each test, so modes changed in
 * one test do not reach another. Text and error kind are checked together on failing calls.
 */
#include "zot-fileinfo.h"

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-path.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The library takes wide paths, while the fixture builds UTF-8 ones that also go straight to POSIX
// calls. Converting here lets one narrow path serve both sides.
CStringW W(const std::string& path8)
{
    return XwPathUtf8ToUnicode(path8.c_str());
}

std::string Str(const CStringW& text)
{
    return kvtest::Printable(text);
}

// Compares the front of the text, because what follows the prefix in an error message depends on
// the path and on the system's wording. A text shorter than the prefix gives a shorter Left()
// result and so does not match.
bool StartsWith(const CStringW& text, const char16_t* prefix)
{
    return text.Left(CStringW(prefix).GetLength()) == prefix;
}

// A private folder with one item of every kind, removed afterwards.
class FileInfoTest : public kvtest::ScratchDirTest
{
protected:
    // Builds the common set of items. Tests rely on the exact names and on "missing" staying
    // absent, since it serves both as the target of the dangling link and as the path of a
    // nonexistent item.
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the items would be created under a folder that may not exist.
        if (HasFatalFailure())
            return;
        WriteFile("file.txt", "twelve bytes");
        WriteFile(".hidden", "x");
        WriteFile("empty", "");
        ASSERT_EQ(::mkdir(Path("folder").c_str(), 0750), 0);
        // Link targets are relative, so they resolve against the scratch folder that holds the
        // link, wherever that folder is.
        ASSERT_EQ(::symlink("folder", Path("link-to-folder").c_str()), 0);
        ASSERT_EQ(::symlink("file.txt", Path("link-to-file").c_str()), 0);
        ASSERT_EQ(::symlink("missing", Path("dangling").c_str()), 0);
        ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
        // Set with chmod because the mode given at creation is cut by the umask. PermissionDenied
        // compares against exactly 0640 at its end.
        ASSERT_EQ(::chmod(Path("file.txt").c_str(), 0640), 0);
    }
    // Reads the item itself through lstat, so a link is not followed, and drops the file-type
    // bits: a regular file with st_mode 0100640 gives 0640. A failed lstat is reported as a
    // non-fatal failure and yields 0, because the fatal assertions cannot be used in a function
    // that returns a value.
    mode_t ModeOf(const std::string& name) const
    {
        struct stat st = {};
        EXPECT_EQ(::lstat(Path(name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    }
};

// ---- the record ---------------------------------------------------------------

TEST(CFileInfo, EmptyAndKindSetters)
{
    CFileInfo info;
    // An unused record already counts as successful, and its size of -1 means "not known", which
    // differs from the 0 of an empty file.
    EXPECT_TRUE(info.m_bRc);
    EXPECT_EQ(info.m_nSize, -1);
    EXPECT_FALSE(info.m_bFolder || info.m_bLink || info.m_bFile);
    // The OR of the four fields is 0 exactly when each one is 0, so one comparison covers them.
    EXPECT_EQ(info.m_nAttrs | info.m_nModTime | info.m_nCreTime | info.m_nAb, 0u);
    EXPECT_EQ(info.m_nId, 0u);

    info.m_sName = u"n";
    info.m_sErr = u"e";
    info.m_bRc = false;
    info.m_nSize = 5;
    info.m_nId = 9;
    info.m_nAb = 3;
    // The copy is taken before Empty(), so it shows that values travel with the copy, while the
    // checks after Empty() look at the original.
    CFileInfo copy(info);
    EXPECT_EQ(copy.m_sName, u"n");
    EXPECT_EQ(copy.m_nAb, 3u);
    info.Empty();
    EXPECT_TRUE(info.m_sName.IsEmpty() && info.m_sErr.IsEmpty());
    EXPECT_TRUE(info.m_bRc);
    EXPECT_EQ(info.m_nSize, -1);
    EXPECT_EQ(info.m_nId, 0u);

    info.m_nSize = 7;
    info.SetFile();
    EXPECT_EQ(info.m_nSize, 7); // a file keeps its size
    EXPECT_TRUE(info.IsFileOrLinkToFile() && !info.IsLink() && !info.IsFolderOrLinkToFolder());
    info.SetFolder();
    // The size of 7 set before SetFile() is wiped here: folders carry size 0 in the record, not
    // the size of their directory entry.
    EXPECT_EQ(info.m_nSize, 0);
    EXPECT_TRUE(info.IsFolderNotLink());
    // With the first argument true the link answers as a link to a folder. It still fails
    // IsFolderNotLink(), which is the test to use before treating an item as a real folder.
    info.SetLink(true, false);
    EXPECT_TRUE(info.IsLink() && info.IsFolderOrLinkToFolder() && !info.IsFolderNotLink());
}

TEST(CFileInfo, FullWindowsAttributes)
{
    // The Windows form depends on both the word and the kind of item. For example 0x20000000 on a
    // folder gives 0x4 for system plus 0x10 for directory, so 0x14. The value 0x80 for "normal"
    // appears just when no other bit is left, which is why hidden plus read-only gives 0x3 and not
    // 0x83.
    struct Case
    {
        uint32_t attrs;
        int kind; // 0 file, 1 folder, 2 link
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0x80},                        // nothing becomes normal
        {0x800001ED, 0, 0x80},               // a Unix mode has no Windows bits
        {0x800001ED, 1, 0x10},               // folder
        {0, 2, 0x400},                       // link: reparse point
        {0x50000000 | 0x800001A4, 0, 0x3},   // hidden and read-only from the library bits
        {0x20000000, 1, 0x14},               // system folder
        {0x00002020, 0, 0x2020},             // Windows archive and not-indexed kept
        {0x00004800, 0, 0x80},               // encrypted, compressed: not kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.attrs << " kind " << c.kind);
        CFileInfo info;
        if (c.kind == 0)
            info.SetFile();
        else if (c.kind == 1)
            info.SetFolder();
        else
            info.SetLink(false, false);
        // Stored after the kind setter, so the case's word is what the conversion sees whatever
        // the setter did to the field.
        info.m_nAttrs = c.attrs;
        EXPECT_EQ(info.XwAttrZotToWindowsFull(), c.expected);
    }
}

// ---- conversions -----------------------------------------------------------------

TEST(ZotFileAttr, Conversions)
{
    // One input goes through four independent conversions. From Windows, the bits in 0xA7 stay and
    // the read-only, hidden and system ones are also copied to the top: 0x23 becomes 0x23 plus
    // 0x10000000 plus 0x40000000, so 0x50000023. From Unix, the low 12 bits stay and 0x80000000 is
    // added: 0x8FFF becomes 0x80000FFF.
    struct Case
    {
        uint32_t in;
        uint32_t fromWindows;
        uint32_t fromUnix;
        // Without the Unix bit the low bits are masked with 0xA7, so 0x1ED gives 0xA5. With the
        // Unix bit the low bits are a mode and are ignored, and just the library bits count:
        // 0x90000DED gives 0x1.
        uint32_t toWindowsPartial;
        // With the Unix bit this is the low 12 bits, so 0xDED reads as octal 6755. Without it a
        // default is chosen: 0444 when the library's read-only bit 0x10000000 is set, else 0644.
        // The Windows bit 0x1 alone does not select 0444, as the row for 0x23 shows.
        uint16_t toUnix;
    };
    // Values above 28 bits are asserted and masked by the in-place conversions.
    const Case cases[] = {
        {0x00000000, 0x00000000, 0x80000000, 0x0, 0644},
        {0x00000023, 0x50000023, 0x80000023, 0x23, 0644},  // read-only, hidden, archive
        {0x00000004, 0x20000004, 0x80000004, 0x4, 0644},
        {0x00000080, 0x00000080, 0x80000080, 0x80, 0644},  // normal kept
        {0x00000010, 0x00000000, 0x80000010, 0x0, 0644},   // directory dropped
        {0x00004D40, 0x00000000, 0x80000D40, 0x0, 0644},   // encrypted, compressed, temporary, device
        {0x000001ED, 0x300000A5, 0x800001ED, 0xA5, 0644},  // 0755 read as Windows bits
        {0x00008FFF, 0x700000A7, 0x80000FFF, 0xA7, 0644},  // file-type bits of a mode are masked
        {0x10000000, 0x00000000, 0x80000000, 0x1, 0444},   // library read-only: no writes
        {0x40000000, 0x00000000, 0x80000000, 0x2, 0644},
        {0x800001ED, 0x300000A5, 0x800001ED, 0x0, 0755},
        {0x90000DED, 0x300000A5, 0x80000DED, 0x1, 06755},  // the mode wins over read-only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.in);
        // The conversion changes its argument in place, so each direction starts from a fresh copy
        // of the input.
        uint32_t fromWindows = c.in;
        XwAttrWindowsToZot(fromWindows);
        EXPECT_EQ(fromWindows, c.fromWindows);
        uint32_t fromUnix = c.in;
        XwAttrUnixToZot(fromUnix);
        EXPECT_EQ(fromUnix, c.fromUnix);
        EXPECT_EQ(XwAttrZotToWindowsPartial(c.in), c.toWindowsPartial);
        EXPECT_EQ(XwAttrZotToUnix(c.in), c.toUnix);
    }
}

TEST(ZotFileAttr, TextForm)
{
    // The short form names the three library bits and nothing else; the full form adds the Windows
    // names or the octal mode. The mode follows the last name with no comma, as in "Hidden755".
    // All bits set is a marker for an invalid word and is tested before any bit is named, so it
    // does not list every name.
    struct Case
    {
        uint32_t attrs;
        bool full;
        const char16_t* expected;
    };
    const Case cases[] = {
        {0xFFFFFFFF, false, u"-(invalid)-"},
        {0xFFFFFFFF, true, u"-(invalid)-"},
        {0, true, u""},
        {0x800001ED, true, u"755"},
        {0x800001ED, false, u""},
        {0xC00001ED, true, u"Hidden755"},
        {0xF0000FFF, true, u"ReadOnly,Hidden,System7777"},
        {0x50000020, true, u"ReadOnly,Hidden,Archive"},
        {0x50000020, false, u"ReadOnly,Hidden"},
        {0x20000000, true, u"System"},
        {0x00007B60, true, u"Archive,Dev,Temp,Sparse,Compr,Encr,NoIdx,Offline"},
        {0x00000087, true, u""}, // the Windows read-only, hidden, system and normal bits have no names
        {0x08000000, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.attrs << (c.full ? " full" : ""));
        EXPECT_EQ(ZotFileAttrToStr(c.attrs, c.full), c.expected);
    }
}

// ---- reading an item ---------------------------------------------------------

// Every kind of item against the fields `stat -c` reports for it.
TEST_F(FileInfoTest, MatchesStat)
{
    KV_REQUIRE_PEER(statProgram, "stat");
    const char* names[] = {"file.txt", "empty", ".hidden", "folder", "link-to-folder", "link-to-file", "dangling"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string out;
        // The kind goes last in the format because it can hold spaces, as in "symbolic link".
        // Without a follow option stat describes a link itself, which is also what the library is
        // expected to do.
        ASSERT_EQ(kvtest::RunPeer({statProgram, "-c", "%s %a %Y %Z %u %g %F", Path(name)}, "", out), 0);
        std::istringstream fields(out);
        long long size = 0, mtime = 0, ctime = 0;
        unsigned uid = 0, gid = 0;
        std::string modeOctal, type;
        fields >> size >> modeOctal >> mtime >> ctime >> uid >> gid;
        // Skips the blank before the kind, then takes the rest of the line, since >> would stop at
        // the first space.
        std::getline(fields >> std::ws, type);

        CFileInfo info;
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(ZotGetFileInfo(W(Path(name)), info, err, errText)) << Str(errText);
        EXPECT_TRUE(info.m_bRc);
        // stat has a separate wording for a file of size 0, and the "empty" item produces it.
        const bool isFile = type == "regular file" || type == "regular empty file";
        EXPECT_EQ(info.m_bFile, isFile);
        EXPECT_EQ(info.m_bFolder, type == "directory");
        EXPECT_EQ(info.m_bLink, type == "symbolic link");
        // Folders and links get size 0 in the record although stat prints a nonzero size for a
        // link's target text.
        EXPECT_EQ(info.m_nSize, isFile ? size : 0);
        EXPECT_EQ(info.m_nModTime, uint32_t(mtime));
        // The creation field is filled from %Z, the time of the last status change. A chmod
        // therefore moves it, and it is not a birth time.
        EXPECT_EQ(info.m_nCreTime, uint32_t(ctime));

        // Builds the expected word from stat's octal mode: 640 is 0x1A0, and with the Unix bit it
        // becomes 0x800001A0.
        uint32_t expected = uint32_t(std::stoul(modeOctal, nullptr, 8)) | ZOT_FILE_ATTR_UNIX;
        if (name[0] == '.')
            expected |= ZOT_FILE_ATTR_HIDDEN;
        // The system bit needs both the owner and the group to be 0, so the expected word differs
        // between a run as root and a run as another user.
        if (uid == 0 && gid == 0)
            expected |= ZOT_FILE_ATTR_SYSTEM;
        EXPECT_EQ(info.m_nAttrs, expected) << std::hex << info.m_nAttrs;
    }
}

TEST_F(FileInfoTest, KindTests)
{
    // The four questions are asked for one path, and a missing item answers no to each of them.
    // "file.txt/x" has a file where a folder is needed, and that too counts as not existing.
    struct Case
    {
        const char* name;
        bool exists, file, folder, link;
    };
    const Case cases[] = {
        {"file.txt", true, true, false, false},
        {"folder", true, false, true, false},
        {"folder/", true, false, true, false},
        {"link-to-folder", true, false, false, true}, // the target's kind is not examined
        {"link-to-file", true, false, false, true},
        {"dangling", true, false, false, true},
        {"fifo", true, false, false, true}, // special items count as links
        {"missing", false, false, false, false},
        {"file.txt/x", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CStringW path = W(Path(c.name));
        EXPECT_EQ(ZotDoesItemExist(path), c.exists);
        EXPECT_EQ(ZotIsFile(path), c.file);
        EXPECT_EQ(ZotIsFolder(path), c.folder);
        EXPECT_EQ(ZotIsLink(path), c.link);
    }
}

TEST_F(FileInfoTest, SpecialItems)
{
    // A pipe made by the test and a system device. Their owners differ when the test is not run as
    // root, so the system bit is masked out below.
    const std::string specials[] = {Path("fifo"), "/dev/null"};
    for (const std::string& path : specials) {
        SCOPED_TRACE(path);
        CFileInfo info;
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(ZotGetFileInfo(W(path), info, err, errText)) << Str(errText);
        EXPECT_TRUE(info.m_bLink);
        EXPECT_FALSE(info.m_bFile || info.m_bFolder);
        EXPECT_EQ(info.m_nSize, 0);
        // No mode: only the special bit, and the system bit for root's items.
        EXPECT_EQ(info.m_nAttrs & ~ZOT_FILE_ATTR_SYSTEM, ZOT_FILE_ATTR_SPECIAL);
    }
}

TEST_F(FileInfoTest, Failures)
{
    // Two different system errors, a missing name and a file used as a folder, share one kind,
    // while a name of 300 characters, above the usual limit of 255, falls into the general kind.
    struct Case
    {
        std::string path;
        ZotErrType kind;
    };
    const Case cases[] = {
        {Path("missing"), ZotErrNotFound},
        {Path("file.txt/below"), ZotErrNotFound}, // ENOTDIR
        {Path(std::string(300, 'n')), ZotErrGeneral}, // ENAMETOOLONG
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        CFileInfo info;
        // Stale values make the clearing visible: a call that failed without touching the record
        // would leave this name and the size of 99.
        info.m_sName = u"stale";
        info.m_nSize = 99;
        ZotTermErr err;
        CStringW errText;
        EXPECT_FALSE(ZotGetFileInfo(W(c.path), info, err, errText));
        EXPECT_EQ(err, c.kind);
        EXPECT_TRUE(StartsWith(errText, u"cannot get file info: ")) << Str(errText);
        // A position above 0 means that the system error number comes after the leading text.
        EXPECT_TRUE(errText.Find(u"(error ") > 0) << Str(errText);
        // The record is left cleared.
        EXPECT_TRUE(info.m_sName.IsEmpty());
        EXPECT_EQ(info.m_nSize, -1);
        // The flag in the record is true even though the call failed. Callers must go by the
        // returned value, not by m_bRc.
        EXPECT_TRUE(info.m_bRc);

        uint32_t time = 123;
        EXPECT_FALSE(XwGetFileModTime(W(c.path), time, err, errText));
        EXPECT_EQ(time, 0u);
        EXPECT_EQ(err, c.kind);
    }
}

TEST_F(FileInfoTest, HiddenAndSystemBits)
{
    // A hidden folder with a plainly named file inside separates the item's own name from the
    // names of its parents.
    ASSERT_EQ(::mkdir(Path(".dotdir").c_str(), 0700), 0);
    WriteFile(".dotdir/plain", "");
    struct Case
    {
        std::string path;
        bool hidden;
    };
    // The last name is taken after a trailing slash is ignored, so ".dotdir/" is hidden like
    // ".dotdir". "folder/." ends in a dot name that stands for a folder, not for a hidden item.
    const Case cases[] = {
        {Path(".hidden"), true},
        {Path(".dotdir"), true},
        {Path(".dotdir/"), true},
        {Path(".dotdir/plain"), false}, // only the item's own name counts
        {Path("file.txt"), false},
        {Path("folder/."), false},       // "." and ".." are not names
        {Path("folder/.."), false},
        {"", false},                     // the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFileInfo info;
        ZotTermErr err;
        CStringW errText;
        ASSERT_TRUE(ZotGetFileInfo(W(c.path), info, err, errText)) << Str(errText);
        EXPECT_EQ((info.m_nAttrs & ZOT_FILE_ATTR_HIDDEN) != 0, c.hidden);
        EXPECT_EQ(info.m_nAttrs & ZOT_FILE_ATTR_READONLY, 0u); // no lock on this platform
    }

    // The empty path is the root folder, which root owns.
    CFileInfo root;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(ZotGetFileInfo(CStringW(), root, err, errText));
    EXPECT_TRUE(root.IsFolderNotLink());
    EXPECT_NE(root.m_nAttrs & ZOT_FILE_ATTR_SYSTEM, 0u);

    // An item of another owner has no system bit.
    if (::geteuid() == 0) {
        // Changes the owner and leaves group 0, which shows that the group alone does not earn the
        // system bit. It needs root, hence the condition.
        ASSERT_EQ(::lchown(Path("empty").c_str(), 65534, 0), 0);
        CFileInfo other;
        ASSERT_TRUE(ZotGetFileInfo(W(Path("empty")), other, err, errText));
        EXPECT_EQ(other.m_nAttrs & ZOT_FILE_ATTR_SYSTEM, 0u);
    }
}

TEST_F(FileInfoTest, ModTime)
{
    // The first entry is the access time and the second the modification time. They differ, so
    // reading the wrong one would be noticed.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("file.txt").c_str(), times, 0), 0);
    uint32_t time = 0;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(XwGetFileModTime(W(Path("file.txt")), time, err, errText));
    EXPECT_EQ(time, 1234567890u);
    // The link's own time, not its target's.
    ASSERT_TRUE(XwGetFileModTime(W(Path("link-to-file")), time, err, errText));
    // The link was made moments ago by SetUp, so its own time cannot equal the old time given to
    // its target.
    EXPECT_NE(time, 1234567890u);
}

// ---- changing attributes -------------------------------------------------------

TEST_F(FileInfoTest, SetFileAttributes)
{
    // Rows run in order and file.txt keeps the mode of the row before, so each of its rows asks
    // for a different mode. A mode of 0 in a failing row means that there is no item whose mode
    // could be checked.
    struct Case
    {
        const char* name;
        uint32_t attrs;
        bool ok;
        mode_t mode;              // the mode afterwards
        const char16_t* errStart; // when !ok
        ZotErrType kind;
    };
    const Case cases[] = {
        {"file.txt", 0x800001ED, true, 0755, nullptr, ZotErrNone},
        {"file.txt", 0x80000FFF, true, 07777, nullptr, ZotErrNone},
        {"file.txt", 0xA0000180, true, 0600, nullptr, ZotErrNone}, // the system bit is not a flag
        {"file.txt", 0x00000000, true, 0644, nullptr, ZotErrNone}, // Windows set: 0644
        {"folder", 0x800001C0, true, 0700, nullptr, ZotErrNone},
        {".hidden", 0xC00001A4, true, 0644, nullptr, ZotErrNone},  // already hidden by its name
        {".hidden", 0x80000180, true, 0600, nullptr, ZotErrNone},  // its name still hides it
        // No hidden flag and no lock to set here: refused before the mode changes.
        {"empty", 0x400001FF, false, 0644, u"cannot lchflags: ", ZotErrGeneral},
        {"empty", 0x100001FF, false, 0644, u"cannot lchflags: ", ZotErrGeneral},
        {"empty", 0x10000000, false, 0644, u"cannot lchflags: ", ZotErrGeneral},
        {"missing", 0x800001A4, false, 0, u"cannot lchflags: ", ZotErrNotFound},
    };
    // Gives the refused rows a known start. Read-only without the Unix bit maps to 0444 in
    // XwAttrZotToUnix, so finding 0644 afterwards shows that the refusal came before any chmod.
    ASSERT_EQ(::chmod(Path("empty").c_str(), 0644), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << c.attrs);
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(ZotSetFileAttributes(W(Path(c.name)), c.attrs, err, errText), c.ok) << Str(errText);
        if (c.ok) {
            EXPECT_EQ(ModeOf(c.name), c.mode);
        } else {
            EXPECT_EQ(err, c.kind);
            EXPECT_TRUE(StartsWith(errText, c.errStart)) << Str(errText);
            if (c.mode) {
                EXPECT_EQ(ModeOf(c.name), c.mode);
            }
        }
    }
}

TEST_F(FileInfoTest, SetFileAttributesNeverFollowsLinks)
{
    // Both modes are recorded first, since the mask in force at mkdir may have changed the
    // folder's.
    const mode_t folderMode = ModeOf("folder");
    const mode_t fileMode = ModeOf("file.txt");
    const char* links[] = {"link-to-folder", "link-to-file", "dangling"};
    for (const char* link : links) {
        SCOPED_TRACE(link);
        ZotTermErr err;
        CStringW errText;
        // The call reports success for links, even a dangling one, and leaves their targets alone;
        // 0777 would otherwise show up in the modes below.
        EXPECT_TRUE(ZotSetFileAttributes(W(Path(link)), 0x800001FF, err, errText)) << Str(errText);
    }
    EXPECT_EQ(ModeOf("folder"), folderMode);
    EXPECT_EQ(ModeOf("file.txt"), fileMode);
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
}

TEST_F(FileInfoTest, RemoveReadonlyAndMakeWritable)
{
    // With mustExist false a missing item is a success, because nothing is there to unlock. A path
    // that runs through a file still fails, although both errors have the kind ZotErrNotFound, so
    // the kind alone cannot decide this.
    struct Case
    {
        std::string path;
        bool mustExist;
        bool ok;
        ZotErrType kind;
    };
    const Case cases[] = {
        {Path("file.txt"), true, true, ZotErrNone},
        {Path("missing"), false, true, ZotErrNone},
        {Path("missing"), true, false, ZotErrNotFound},
        {Path("file.txt/below"), false, false, ZotErrNotFound}, // ENOTDIR is not "nothing there"
    };
    const mode_t before = ModeOf("file.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(XwRemoveReadonly(W(c.path), c.mustExist, err, errText), c.ok);
        if (!c.ok) {
            EXPECT_EQ(err, c.kind);
            EXPECT_TRUE(StartsWith(errText, u"cannot get file info: ")) << Str(errText);
        }
    }
    EXPECT_EQ(ModeOf("file.txt"), before); // permissions are not touched

    struct WritableCase
    {
        std::string path;
        bool ok;
    };
    // For a missing item the check moves to its parent folder, so a file about to be created
    // passes when that folder exists. Cutting the name off a path directly under the root must
    // leave "/" and not an empty name.
    const WritableCase writable[] = {
        {Path("file.txt"), true},
        {Path("missing"), true},            // a missing item in an existing folder
        {Path("gone/missing"), false},      // its folder must exist
        {"/kv-no-such-item-at-root", true}, // directly under the root: the folder is "/"
    };
    for (const WritableCase& c : writable) {
        SCOPED_TRACE(c.path);
        ZotTermErr err;
        CStringW errText;
        EXPECT_EQ(XwMakeWritable(W(c.path), err, errText), c.ok) << Str(errText);
        if (!c.ok) {
            EXPECT_EQ(err, ZotErrNotFound);
            // The outer step puts its own words in front of the inner message instead of replacing
            // it.
            EXPECT_TRUE(StartsWith(errText, u"making file writable: cannot get file info: ")) << Str(errText);
        }
    }
}

// Lack of permission reads as kind 7, seen from an unprivileged user.
TEST_F(FileInfoTest, PermissionDenied)
{
    ASSERT_EQ(::mkdir(Path("closed").c_str(), 0700), 0);
    WriteFile("closed/inside", "x");
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    // The scratch folder must be passable for the other user. Otherwise reaching file.txt would
    // already fail, and the chmod step would not be what is refused.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);

    const CStringW inside = W(Path("closed/inside"));
    const CStringW file = W(Path("file.txt"));
    // Giving up root cannot be undone in a process, so a child does it and the test program keeps
    // its rights for the cleanup.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        CFileInfo info;
        ZotTermErr err;
        CStringW errText;
        if (ZotGetFileInfo(inside, info, err, errText) || err != ZotErrAccessDenied ||
            !StartsWith(errText, u"cannot get file info: "))
            ::_exit(11);
        // Cleared so that the kind left by the previous step cannot satisfy the next check.
        err = ZotErrNone;
        if (ZotSetFileAttributes(file, 0x800001FF, err, errText) || err != ZotErrAccessDenied ||
            !StartsWith(errText, u"cannot chmod: "))
            ::_exit(12);
        err = ZotErrNone;
        // Passing false excuses a missing item but not a denied one, so a caller does not mistake
        // an unreadable folder for an absent file.
        if (XwRemoveReadonly(inside, false, err, errText) || err != ZotErrAccessDenied)
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child leaves through _exit with a number for the step that failed, because assertions
    // made in the child would not reach the parent's report.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 get info, 12 chmod, 13 remove read-only";
    EXPECT_EQ(ModeOf("file.txt"), 0640u);
}

} // namespace
