/*
 * Exercises the platform calls for extended attributes, ACLs, times, modes, birth times and volume
 * kind against real files. In most tests the library and a command-line tool each do one half:
 * what the tool sets the library must read, or what the library sets the tool must print. The
 * fixture gives each test a fresh temporary folder, and tool output is compared as exact text, so
 * the flags passed to a tool belong to the expectation. Links and missing names recur because
 * these calls must act on the named item itself and report failure through the returned error
 * number.
 */
#include "fileattrs/FileAttrs.h"
#include "fileflags/FileFlags.h"

#include "support/Peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::ExtAttrList;

class FileAttrs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array
        // and m_root is taken from it only afterwards.
        char pattern[] = "/tmp/kv-attrs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        // The error_code overload does not throw for a file system error, so a failed clean-up
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    void WriteFile(const std::string& name, const std::string& content) const
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so a
        // tool started on the next line sees the whole content.
        std::ofstream(Path(name), std::ios::binary) << content;
    }
    // Runs a peer program; its standard output.
    std::string Run(const std::vector<std::string>& argv)
    {
        std::string out;
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
        // After a failure the caller still gets whatever was printed and goes on.
        EXPECT_EQ(kvtest::RunPeer(argv, "", out), 0) << argv[0];
        return out;
    }

    std::string m_root;
};

TEST_F(FileAttrs, ExtendedAttributesMatchGetfattrAndSetfattr)
{
    KV_REQUIRE_PEER(getfattr, "getfattr");
    KV_REQUIRE_PEER(setfattr, "setfattr");
    WriteFile("f", "x");
    const std::string f = Path("f");
    // The 0x prefix makes setfattr decode the value, so three raw bytes are stored: 00 ff 41. The
    // leading NUL shows that values are handled by length and not as C strings.
    Run({setfattr, "-n", "user.peer", "-v", "0x00ff41", f});
    ExtAttrList attrs;
    ASSERT_EQ(platform::GetExtAttrs(f.c_str(), attrs), 0);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_EQ(attrs[0].first, "user.peer");
    // The literal is split because "\xffA" would be read as one hex escape. The length 3 is needed
    // as the first byte is NUL.
    EXPECT_EQ(attrs[0].second, std::string("\x00\xff" "A", 3));

    // Set replaces the whole "user." set: user.peer goes, two come.
    ASSERT_EQ(platform::SetExtAttrs(f.c_str(), {{"user.a", std::string("\x01\x02", 2)}, {"user.b", "text"}}), 0);
    // "-m -" lists names of every namespace, not just "user.", and -h stays on the item itself.
    // getfattr strips the leading slash from the path, hence substr(1). "text" is 74 65 78 74 in
    // hex.
    EXPECT_EQ(Run({getfattr, "-d", "-m", "-", "-h", "-e", "hex", f}),
              "# file: " + f.substr(1) + "\nuser.a=0x0102\nuser.b=0x74657874\n\n");
    // An empty list clears the "user." set. getfattr then prints nothing at all, not even the "#
    // file:" line.
    ASSERT_EQ(platform::SetExtAttrs(f.c_str(), {}), 0);
    EXPECT_EQ(Run({getfattr, "-d", "-m", "-", "-h", f}), "");
    EXPECT_EQ(platform::SetExtAttrs(f.c_str(), {{"trusted.x", "1"}}), EPERM);

    // A link has none of its own and its target is not read through it.
    ASSERT_EQ(platform::SetExtAttrs(f.c_str(), {{"user.t", "1"}}), 0);
    ASSERT_EQ(symlink(f.c_str(), Path("l").c_str()), 0);
    // attrs still holds user.peer from the first read, so an empty result also shows that the call
    // replaces the list instead of adding to it.
    ASSERT_EQ(platform::GetExtAttrs(Path("l").c_str(), attrs), 0);
    EXPECT_TRUE(attrs.empty());
    EXPECT_NE(platform::GetExtAttrs(Path("missing").c_str(), attrs), 0);
}

TEST_F(FileAttrs, AclTextMatchesGetfaclAndSetfacl)
{
    KV_REQUIRE_PEER(getfacl, "getfacl");
    KV_REQUIRE_PEER(setfacl, "setfacl");
    WriteFile("f", "x");
    const std::string f = Path("f");
    // Sets the mode explicitly so that the umask has no say: 0640 gives the user::rw-, group::r--
    // and other::--- entries expected below.
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    std::string text;
    ASSERT_EQ(platform::GetAclText(f.c_str(), text), 0);
    EXPECT_EQ(text, ""); // only the mode

    Run({setfacl, "-m", "u:4321:rw,g:99:r", f});
    ASSERT_EQ(platform::GetAclText(f.c_str(), text), 0);
    // The mask is the union of the group class, which setfacl works out itself: rw- for user 4321,
    // r-- for the owning group and r-- for group 99 make rw-.
    EXPECT_EQ(text, "user::rw-,user:4321:rw-,group::r--,group:99:r--,mask::rw-,other::---");

    ASSERT_EQ(platform::SetAclText(f.c_str(), "user::rw-,user:777:r--,group::---,mask::r--,other::---"), 0);
    // -c drops the header, -n keeps ids numeric and -E leaves out the effective-rights remarks.
    // getfacl ends each file with a blank line, hence the double newline.
    EXPECT_EQ(Run({getfacl, "-c", "-n", "-E", f}), "user::rw-\nuser:777:r--\ngroup::---\nmask::r--\nother::---\n\n");
    // An empty text drops the extra entries as setfacl -b does.
    WriteFile("g", "x");
    // g starts from the same ACL as f, so that the tool and the library strip identical entries
    // and the results can be compared.
    ASSERT_EQ(platform::SetAclText(Path("g").c_str(), "user::rw-,user:777:r--,group::---,mask::r--,other::---"), 0);
    Run({setfacl, "-b", Path("g")});
    ASSERT_EQ(platform::SetAclText(f.c_str(), ""), 0);
    // While the ACL existed, the group bits of the mode showed the r-- mask. Dropping it must
    // bring back the group entry itself, so group::--- is expected and not r--.
    EXPECT_EQ(Run({getfacl, "-c", "-n", "-E", f}), "user::rw-\ngroup::---\nother::---\n\n");
    EXPECT_EQ(Run({getfacl, "-c", "-n", "-E", f}), Run({getfacl, "-c", "-n", "-E", Path("g")}));
    EXPECT_EQ(platform::SetAclText(f.c_str(), "not an acl"), EINVAL);

    ASSERT_EQ(symlink(f.c_str(), Path("l").c_str()), 0);
    // The target gets an extra entry again before the link is read. Without it an empty text would
    // prove nothing, as f would have no ACL to leak through the link.
    Run({setfacl, "-m", "u:4321:r", f});
    ASSERT_EQ(platform::GetAclText(Path("l").c_str(), text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(FileAttrs, TimesOfALinkAreItsOwn)
{
    KV_REQUIRE_PEER(stat, "stat");
    WriteFile("f", "x");
    const std::string f = Path("f"), l = Path("l");
    ASSERT_EQ(symlink(f.c_str(), l.c_str()), 0);
    ASSERT_EQ(platform::SetTimesNoFollow(f.c_str(), 1000000000, 1100000000), 0);
    // The file is set first and the link second: a call that followed the link would replace the
    // file's 1100000000 by 1300000000 and the next check would fail. %Y is the modification time,
    // so it shows the last argument.
    ASSERT_EQ(platform::SetTimesNoFollow(l.c_str(), 1200000000, 1300000000), 0);
    EXPECT_EQ(Run({stat, "-c", "%Y", f}), "1100000000\n");
    EXPECT_EQ(Run({stat, "-c", "%Y", l}), "1300000000\n");

    uint32_t birth = 1;
    ASSERT_EQ(platform::GetBirthTime(f.c_str(), birth), 0);
    const std::string peer = Run({stat, "-c", "%W", f});
    // stat may print "-" for an unknown birth time, while GetBirthTime reports 0 for it. Since
    // birth starts at 1, the 0 must have been written by the call.
    EXPECT_EQ(std::to_string(birth) + "\n", peer == "-\n" ? "0\n" : peer);
    EXPECT_EQ(platform::GetBirthTime(Path("missing").c_str(), birth), ENOENT);
}

// The calls relative to an open folder behave as their path forms: the
// item's own times and mode, a link never followed, attributes seen.
TEST_F(FileAttrs, CallsInAnOpenFolderActOnTheItemItself)
{
    KV_REQUIRE_PEER(stat, "stat");
    KV_REQUIRE_PEER(setfattr, "setfattr");
    WriteFile("f", "x");
    const std::string f = Path("f"), l = Path("l");
    ASSERT_EQ(symlink(f.c_str(), l.c_str()), 0);
    ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    // An O_PATH descriptor only marks the place in the tree and cannot be read from, so the calls
    // below must manage with a folder handle that serves for name lookup alone.
    const int dir = ::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);

    ASSERT_EQ(platform::SetTimesNoFollowAt(dir, "f", 1000000000, 1100000000), 0);
    ASSERT_EQ(platform::SetTimesNoFollowAt(dir, "l", 1200000000, 1300000000), 0);
    EXPECT_EQ(Run({stat, "-c", "%Y", f}), "1100000000\n");
    EXPECT_EQ(Run({stat, "-c", "%Y", l}), "1300000000\n");
    EXPECT_EQ(platform::SetTimesNoFollowAt(dir, "missing", 1, 1), ENOENT);

    struct Case { const char* name; mode_t mode; platform::ModeChange result; int error; const char* after; };
    // The rows run in order and build on each other: the first sets f to 4750, and the other two
    // must leave it there. "after" is therefore always the mode of f, whichever name the row uses.
    const Case cases[] = {{"f", 04750, platform::ModeChange::Changed, 0, "4750\n"},
                          {"l", 0600, platform::ModeChange::SkippedLink, 0, "4750\n"},
                          {"missing", 0600, platform::ModeChange::Failed, ENOENT, "4750\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that the call also writes error when it succeeds or skips a link,
        // where 0 is expected.
        int error = -1;
        EXPECT_EQ(platform::ChangeModeNoFollowAt(dir, c.name, c.mode, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Run({stat, "-c", "%a", f}), c.after); // the link's target keeps its mode
    }

    // Kernels before 6.13 cannot answer this way: the question then always
    // goes to the path-based calls.
    struct utsname kernel {};
    // If the release text cannot be parsed, both numbers stay 0 and the kernel counts as an old
    // one.
    int major = 0, minor = 0;
    ASSERT_EQ(::uname(&kernel), 0);
    std::sscanf(kernel.release, "%d.%d", &major, &minor);
    // 6.13 and 7.0 pass, 6.12 does not. On older kernels false is allowed for a file without
    // attributes, so nothing is checked there.
    if (major > 6 || (major == 6 && minor >= 13)) {
        EXPECT_TRUE(platform::HasNoExtAttrsAt(dir, "f"));
    }
    Run({setfattr, "-n", "user.a", "-v", "1", f});
    EXPECT_FALSE(platform::HasNoExtAttrsAt(dir, "f"));
    // A missing item also gives false: the answer true is kept for an item known to have no
    // attributes.
    EXPECT_FALSE(platform::HasNoExtAttrsAt(dir, "missing"));
    ::close(dir);
}

// The one-call status a folder scan uses agrees with lstat and GetBirthTime,
// looked up by name in an open folder, and never goes through a link.
TEST_F(FileAttrs, StatWithBirthTimeIsLstatAndBirthInOneCall)
{
    WriteFile("f", "hello");
    const std::string f = Path("f"), l = Path("l");
    ASSERT_EQ(symlink(f.c_str(), l.c_str()), 0);
    ASSERT_EQ(platform::SetTimesNoFollow(f.c_str(), 1000000000, 1100000000), 0);
    const int dir = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // A plain file, a link and the folder itself, so that the comparison covers three file types.
    for (const char* name : {"f", "l", "."}) {
        SCOPED_TRACE(name);
        struct stat want {};
        ASSERT_EQ(::fstatat(dir, name, &want, AT_SYMLINK_NOFOLLOW), 0);
        uint32_t wantBirth = 0;
        ASSERT_EQ(platform::GetBirthTime((m_root + "/" + name).c_str(), wantBirth), 0);
        struct stat got {};
        uint32_t birth = 1;
        ASSERT_EQ(platform::StatWithBirthTime(dir, name, true, got, birth), 0);
        EXPECT_EQ(got.st_mode, want.st_mode);
        EXPECT_EQ(got.st_size, want.st_size);
        EXPECT_EQ(got.st_mtime, want.st_mtime);
        EXPECT_EQ(got.st_uid, want.st_uid);
        EXPECT_EQ(got.st_gid, want.st_gid);
        EXPECT_EQ(got.st_dev, want.st_dev);
        EXPECT_EQ(got.st_ino, want.st_ino);
        EXPECT_EQ(birth, wantBirth);
        // With the flag off, birth must be reset to 0 and not keep the value which the previous
        // call left in it.
        ASSERT_EQ(platform::StatWithBirthTime(dir, name, false, got, birth), 0);
        EXPECT_EQ(birth, 0u);
    }
    struct stat st {};
    uint32_t birth = 0;
    EXPECT_EQ(platform::StatWithBirthTime(dir, "missing", true, st, birth), ENOENT);
    // AT_FDCWD with an absolute path shows that the same call works without an open folder.
    EXPECT_EQ(platform::StatWithBirthTime(AT_FDCWD, f.c_str(), false, st, birth), 0);
    EXPECT_EQ(st.st_size, 5);
    ::close(dir);
}

TEST_F(FileAttrs, VolumeKindOfAnOrdinaryDisk)
{
    platform::VolumeKind kind;
    ASSERT_EQ(platform::GetVolumeKind(m_root.c_str(), kind), 0);
    EXPECT_NE(kind.magic, 0u);
    // m_root lies in /tmp, so the test expects /tmp to be on a file system that is none of these
    // kinds.
    EXPECT_FALSE(kind.fat || kind.network || kind.hfs);
    EXPECT_EQ(platform::GetVolumeKind(Path("missing").c_str(), kind), ENOENT);
}

} // namespace
