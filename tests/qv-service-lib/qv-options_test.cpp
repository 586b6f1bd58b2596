/*
 * Exercises saving and loading of option files on a real file system, in a scratch folder. A load
 * that finds something at the path but can't take all of it leaves an options object that must not
 * be saved over it; a missing file leaves one that may be. QvLoadOptionsForUpdate is a second way
 * in: it moves an oversized file aside and hands back options that can be stored.
 */
#include "qv-options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/FifoGuard.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace {

class QvOptionsFile : public kvtest::ScratchDirTest
{
};

TEST_F(QvOptionsFile, StoresAndLoadsBack)
{
    CQvDataOptions options;
    options.SetValue("OPTIONS", "StartPageUrl", "https://example.org/?a=b");
    options.SetValue("SEARCH ENGINES", "Web", "1");
    CStringW error;
    ASSERT_TRUE(QvStoreOptionsToFile(WPath("options.qvo"), options, error)) << kvtest::Printable(error);

    struct stat st;
    ASSERT_EQ(::stat(Path("options.qvo").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; 0600 lets the owner alone read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The value has an '=' of its own and is written unescaped, so the load below must split the
    // line at the first one.
    EXPECT_NE(ReadFile("options.qvo").find("[OPTIONS]\r\nStartPageUrl=https://example.org/?a=b\r\n"),
              std::string::npos);

    CQvDataOptions back;
    ASSERT_TRUE(QvLoadOptionFromFile(WPath("options.qvo"), back, error)) << kvtest::Printable(error);
    CStringA value;
    // Section and key are found whatever their case: both were stored with capitals.
    EXPECT_TRUE(back.GetValue("options", "startpageurl", value));
    EXPECT_EQ(value, CStringA("https://example.org/?a=b"));
    EXPECT_FALSE(back.IsIncomplete());
}

TEST_F(QvOptionsFile, MissingFileFailsButMayBeCreated)
{
    CQvDataOptions options;
    CStringW error;
    EXPECT_FALSE(QvLoadOptionFromFile(WPath("options.qvo"), options, error));
    EXPECT_FALSE(error.IsEmpty());
    // With no file there is nothing a later save could lose, so the failed load does not block it.
    EXPECT_FALSE(options.IsIncomplete());
    options.SetValue("OPTIONS", "a", "1");
    EXPECT_TRUE(QvStoreOptionsToFile(WPath("options.qvo"), options, error)) << kvtest::Printable(error);
    EXPECT_EQ(ReadFile("options.qvo"), "[OPTIONS]\r\na=1\r\n");
}

// A bad line in the middle must not let a later save drop every option after it.
TEST_F(QvOptionsFile, SaveAfterPartialLoadWritesNothing)
{
    const std::string original = "[OPTIONS]\r\na=1\r\nbroken line\r\nb=2\r\nc=3\r\n";
    WriteFile("options.qvo", original);
    CQvDataOptions options;
    CStringW error;
    EXPECT_FALSE(QvLoadOptionFromFile(WPath("options.qvo"), options, error));
    EXPECT_EQ(error, CStringW(u"Wrong format (line 3): there is no '=' symbol"));
    CStringA value;
    // Options read before the bad line stay in the object. It therefore looks usable, and the
    // refusal has to come from the store.
    EXPECT_TRUE(options.GetValue("OPTIONS", "a", value));

    options.SetValue("OPTIONS", "d", "4");
    EXPECT_FALSE(QvStoreOptionsToFile(WPath("options.qvo"), options, error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(ReadFile("options.qvo"), original);
}

TEST_F(QvOptionsFile, UnreadableFileIsNotOverwritten)
{
    ASSERT_EQ(::mkdir(Path("options.qvo").c_str(), 0700), 0); // a folder cannot be read as a file
    CQvDataOptions options;
    CStringW error;
    EXPECT_FALSE(QvLoadOptionFromFile(WPath("options.qvo"), options, error));
    EXPECT_TRUE(options.IsIncomplete());
    EXPECT_FALSE(QvStoreOptionsToFile(WPath("options.qvo"), options, error));
}

TEST_F(QvOptionsFile, WriteFailureIsReported)
{
    CQvDataOptions options;
    options.SetValue("OPTIONS", "a", "1");
    CStringW error;
    EXPECT_FALSE(QvStoreOptionsToFile(WPath("no-such-folder/options.qvo"), options, error));
    EXPECT_FALSE(error.IsEmpty());
    // Emptied so that the last check can't pass on the message of the first failure.
    error.Empty();
    // On Linux every write to /dev/full fails for lack of space.
    EXPECT_FALSE(QvStoreOptionsToFile(u"/dev/full", options, error));
    EXPECT_FALSE(error.IsEmpty());
}

// A pipe or a device in the file's place is refused at once and never
// replaced: whatever holds the options there is not the program's to drop.
TEST_F(QvOptionsFile, APipeOrADeviceIsNeitherWaitedOnNorReplaced)
{
    for (const char* kind : {"fifo", "/dev/zero"}) {
        SCOPED_TRACE(kind);
        // mkfifo and symlink both fail on an existing name. For a link, remove drops the link and
        // not its target.
        std::filesystem::remove(Path("options.qvo"));
        if (std::string(kind) == "fifo")
            ASSERT_EQ(::mkfifo(Path("options.qvo").c_str(), 0600), 0);
        else
            ASSERT_EQ(::symlink(kind, Path("options.qvo").c_str()), 0);
        CQvDataOptions options;
        CStringW error;
        // An ordinary open of a pipe for reading blocks until a writer comes, and /dev/zero never
        // ends, so both must be refused by type before any reading.
        EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(Path("options.qvo"), [&] {
            return QvLoadOptionFromFile(WPath("options.qvo"), options, error);
        }));
        EXPECT_NE(error.Find(u"not a regular file"), -1) << kvtest::Printable(error);
        EXPECT_TRUE(options.IsIncomplete());

        CQvDataOptions update;
        EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(Path("options.qvo"), [&] {
            return QvLoadOptionsForUpdate(WPath("options.qvo"), update, error);
        }));
        EXPECT_NE(error.Find(u"not a regular file"), -1) << kvtest::Printable(error);
        update.SetValue("OPTIONS", "a", "1");
        EXPECT_FALSE(QvStoreOptionsToFile(WPath("options.qvo"), update, error));
        struct stat st;
        // lstat looks at the name itself: the pipe or link still in place passes, a regular file
        // put over it fails.
        ASSERT_EQ(::lstat(Path("options.qvo").c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced";
    }
}

// No options file is ever that large: one that is is damaged, set aside
// before a change is written, and is never read into memory.
TEST_F(QvOptionsFile, AFileFarPastAnyRealSizeIsSetAsideAsDamaged)
{
    WriteFile("options.qvo", "[OPTIONS]\r\na=1\r\n");
    // Grows the file to 1 GiB with a hole that reads as zeros, after a start that is valid.
    ASSERT_EQ(::truncate(Path("options.qvo").c_str(), off_t(1) << 30), 0);
    CQvDataOptions options;
    CStringW error;
    EXPECT_FALSE(QvLoadOptionFromFile(WPath("options.qvo"), options, error));
    EXPECT_NE(error.Find(u"holds more than"), -1) << kvtest::Printable(error);
    EXPECT_TRUE(options.IsIncomplete());

    CQvDataOptions update;
    // Success comes with a message here: error tells of the damage while update starts empty.
    ASSERT_TRUE(QvLoadOptionsForUpdate(WPath("options.qvo"), update, error)) << kvtest::Printable(error);
    EXPECT_NE(error.Find(u"Damaged options file"), -1) << kvtest::Printable(error);
    EXPECT_NE(error.Find(u"holds more than"), -1) << kvtest::Printable(error);
    struct stat st;
    ASSERT_EQ(::stat(Path("options.qvo.damaged").c_str(), &st), 0) << "kept aside";
    EXPECT_EQ(st.st_size, off_t(1) << 30);
    update.SetValue("OPTIONS", "b", "2");
    ASSERT_TRUE(QvStoreOptionsToFile(WPath("options.qvo"), update, error)) << kvtest::Printable(error);
    // a=1 is now only in the set-aside copy.
    EXPECT_EQ(ReadFile("options.qvo"), "[OPTIONS]\r\nb=2\r\n");
}

} // namespace
