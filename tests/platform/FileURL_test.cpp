/*
 * Checks the conversion between paths and file addresses in both directions, and the lookup of the
 * item behind an address. Escaping is compared with Python's urllib, and each address is then
 * turned back into its path, so an error in either direction shows. The other tests use fixed
 * tables or a temporary tree, covering the folder slash, the addresses that have no local path,
 * and the status for items that do not exist.
 */
#include "sysevents/FileURL.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/Peer.h"

namespace {

using namespace platform;

TEST(FileURL, EscapesLikePythonAndReadsBack)
{
    KV_REQUIRE_PEER(python, "python3");
    const char* paths[] = {"/", "/Applications/Kelvanor.app", "/home/a b/c%d#e?f", "/tmp/caf\xC3\xA9/\xE2\x82\xAC",
                           "/x/!$&'()*+,;=:@~_-.", "/tab\there/\"quote\"<>|\\^`{}", "/line\nbreak"};
    // One python run escapes every path: NUL ends each path in and each
    // address out (neither can hold one).
    std::string input;
    // The NUL is added as a separate character, because building a std::string from a C string
    // stops before it.
    for (const char* path : paths)
        input += std::string(path) + '\0';
    std::string output;
    // The input ends with a NUL, so split leaves an empty last piece, which [:-1] drops. Reading
    // bytes makes quote escape each UTF-8 byte by itself: C3 A9 becomes %C3%A9.
    ASSERT_EQ(kvtest::RunPython("import sys, urllib.parse\n"
                                "for p in sys.stdin.buffer.read().split(b'\\0')[:-1]:\n"
                                "    print('file://' + urllib.parse.quote(p, safe=\"/!$&'()*+,;=:@\"), end='\\0')\n",
                                input, output),
              0);
    size_t at = 0;
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const size_t end = output.find('\0', at);
        ASSERT_NE(end, std::string::npos) << output;
        const std::string expected = output.substr(at, end - at);
        at = end + 1;
        const FileURL url = FileURL::FromPath(path, false);
        EXPECT_EQ(url.Text(), expected);
        std::string back;
        ASSERT_TRUE(url.Path(back));
        EXPECT_EQ(back, path);
    }
    // Every byte of the output has been used up, so Python printed exactly one address per path.
    EXPECT_EQ(at, output.size());
}

TEST(FileURL, FolderUrlsEndWithSlash)
{
    EXPECT_EQ(FileURL::FromPath("/a/b", true).Text(), "file:///a/b/");
    EXPECT_EQ(FileURL::FromPath("/a/b/", true).Text(), "file:///a/b/");
    EXPECT_EQ(FileURL::FromPath("/", true).Text(), "file:///");
    // No folder flag is passed here: the slash comes from /tmp being a folder on disk.
    EXPECT_EQ(FileURL::FromPathOnDisk("/tmp").Text(), "file:///tmp/");
    EXPECT_NE(FileURL::FromPath("/a/b", true), FileURL::FromPath("/a/b", false));
    std::string path;
    // The slash belongs to the address only; Path takes it off again.
    ASSERT_TRUE(FileURL::FromPath("/a/b", true).Path(path));
    EXPECT_EQ(path, "/a/b");
    const std::string cwd = std::filesystem::current_path().string();
    // A relative path is completed with the current folder before it becomes an address.
    EXPECT_EQ(FileURL::FromPath("rel", false), FileURL::FromPath(cwd + "/rel", false));
}

TEST(FileURL, OnlyLocalFileUrlsHavePaths)
{
    struct Case
    {
        const char* text;
        const char* path; // null: not a path
    };
    // An empty host and "localhost" both mean this machine. Refused are other hosts and schemes,
    // an address without a path, a cut escape (%2), one with no hex digits (%zz) and %00, since a
    // path cannot hold NUL. The scheme is matched in lower case only.
    const Case cases[] = {
        {"file:///a", "/a"},
        {"file://localhost/a%20b", "/a b"},
        {"file://server/a", nullptr},
        {"sftp://host/a", nullptr},
        {"file:", nullptr},
        {"file://", nullptr},
        {"file:///a%2", nullptr},
        {"file:///a%zz", nullptr},
        {"file:///a%00b", nullptr},
        {"FILE:///a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path;
        EXPECT_EQ(FileURL::FromText(c.text).Path(path), c.path != nullptr);
        if (c.path) {
            EXPECT_EQ(path, c.path);
        }
        // IsFileURL follows the same rule as Path: a "file:" address with a broken escape does not
        // count as one.
        EXPECT_EQ(FileURL::FromText(c.text).IsFileURL(), c.path != nullptr);
    }
}

TEST(FileURL, FileReferencesNameExistingItems)
{
    char pattern[] = "/tmp/kv-fileurl-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Resolves links in the temporary path itself, as the expected values below are compared with
    // resolved paths.
    const std::string root = std::filesystem::canonical(pattern).string();
    std::filesystem::create_directories(root + "/folder");
    std::filesystem::create_symlink(root + "/folder", root + "/link");

    FileRef ref;
    EXPECT_EQ(MakeFileRef(root + "/missing", ref), kStatusFileNotFound);
    EXPECT_EQ(MakeFileRef("", ref), kStatusFileNotFound);
    // The link is followed, and the "." and the trailing slash disappear, so the reference names
    // the real folder.
    ASSERT_EQ(MakeFileRef(root + "/link/./", ref), kStatusNoErr);
    EXPECT_EQ(ref.path, root + "/folder");
    EXPECT_TRUE(ref.isFolder);
    EXPECT_EQ(FileURL::FromFileRef(ref).Text(), "file://" + root + "/folder/");
    EXPECT_EQ(FileURL::FromPath(root + "/link", true).GetFileRef(ref), kStatusNoErr);
    EXPECT_EQ(FileURL::FromPath(root + "/gone", false).GetFileRef(ref), kStatusFileNotFound);
    // An address that is no file address gives the same status as a missing file.
    EXPECT_EQ(FileURL::FromText("http://example.com/").GetFileRef(ref), kStatusFileNotFound);

    std::filesystem::remove_all(root);
}

} // namespace
