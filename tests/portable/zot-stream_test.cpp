/*
 * Exercises two implementations of the CZotStream interface, the file-backed CZotFile and the
 * array-backed CZotMemoryStream. File tests mostly write a scratch file, drive the stream, close
 * it and compare the bytes on disk; memory tests turn text into byte arrays and compare the
 * results as text. Calls return false on failure and may fill a CStringW, so a test that reuses
 * one error variable empties it where a stale message could hide a missing one. In both streams a
 * short read succeeds and sets an end state that lasts until the next open.
 */
#include "zot-stream.h"

#include <gtest/gtest.h>

#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-path.h"
#include "zot-string-num.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A private folder for the file tests, removed afterwards.
class ZotFileTest : public kvtest::ScratchDirTest
{
};

// Reads up to size bytes and trims the buffer to the count reported. The separate ok flag lets a
// test tell a short read, which is true with fewer bytes, from a failure, which could also yield
// an empty string.
std::string ReadSome(CZotStream& stream, size_t size, bool& ok, CStringW& error)
{
    std::string buffer(size, '\0');
    size_t got = 0;
    ok = stream.Read(buffer.data(), size, got, error);
    buffer.resize(got);
    return buffer;
}

// Asking for 16 bytes of a 10-byte file returns 10 and marks the end. After that even a zero-byte
// read and a seek to offset 0 are refused, so a caller cannot rewind without reopening.
TEST_F(ZotFileTest, ShortReadEndsTheFileForReadsAndSeeks)
{
    WriteFile("ten", "0123456789");
    CZotFile file;
    CStringW error;
    ASSERT_TRUE(file.OpenForRead(WPath("ten"), error)) << kvtest::Printable(error);
    EXPECT_FALSE(file.EndOfFile());

    bool ok = false;
    EXPECT_EQ(ReadSome(file, 16, ok, error), "0123456789");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(file.EndOfFile());

    // Starts at a wrong value so that the check for 0 proves the failed read sets the count.
    size_t got = 99;
    char byte;
    EXPECT_FALSE(file.Read(&byte, 0, got, error));
    EXPECT_EQ(error, u"Premature end of file");
    EXPECT_EQ(got, 0u);
    // Emptied so that the next message must come from Seek.
    error.Empty();
    EXPECT_FALSE(file.Seek(0, ZOT_SEEK_SET, error));
    EXPECT_EQ(error, u"Premature end of file");
    EXPECT_FALSE(file.Seek64(0, ZOT_SEEK_SET, error));
    // What still works after the end: length, position and close.
    EXPECT_EQ(file.GetLength(), 10);
    EXPECT_EQ(file.GetPosition(), 10);
    EXPECT_TRUE(file.Close(error));

    // Reopening clears the end.
    ASSERT_TRUE(file.OpenForRead(WPath("ten"), error));
    EXPECT_EQ(ReadSome(file, 4, ok, error), "0123");
    EXPECT_TRUE(ok);
    EXPECT_FALSE(file.EndOfFile());
    EXPECT_EQ(file.GetFilePath(), WPath("ten"));
}

// C stdio requires a reposition when an update stream switches between reading and writing. The
// test makes none, so the stream has to handle each switch itself.
TEST_F(ZotFileTest, ReadAndWriteAlternateWithoutExplicitSeek)
{
    WriteFile("rw", "abcdef");
    CZotFile file;
    CStringW error;
    ASSERT_TRUE(file.CreateOrOpenForReadWrite(WPath("rw"), error));
    bool ok = false;
    EXPECT_EQ(ReadSome(file, 2, ok, error), "ab");
    // The write lands where the read stopped: "ab" leaves position 2, "XY" replaces "cd", the next
    // read gives "e" from position 4, and "Z" replaces "f", ending at 6.
    EXPECT_TRUE(file.Write("XY", 2, error)) << kvtest::Printable(error);
    EXPECT_EQ(ReadSome(file, 1, ok, error), "e");
    EXPECT_TRUE(file.Write("Z", 1, error));
    EXPECT_EQ(file.GetPosition(), 6);
    EXPECT_TRUE(file.Seek(1, ZOT_SEEK_SET, error));
    EXPECT_EQ(ReadSome(file, 3, ok, error), "bXY");
    EXPECT_TRUE(file.Close(error));
    EXPECT_EQ(ReadFile("rw"), "abXYeZ");

    // A file created by the read-write open starts empty.
    ASSERT_TRUE(file.CreateOrOpenForReadWrite(WPath("new"), error));
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_TRUE(file.Write("hello", 5, error));
    // For files an end-relative offset is added to the length, so 5 - 2 = 3 and "lo" remains. The
    // memory stream uses the opposite sign.
    EXPECT_TRUE(file.Seek(-2, ZOT_SEEK_END, error));
    EXPECT_EQ(ReadSome(file, 10, ok, error), "lo");
    EXPECT_TRUE(file.Close(error));
}

TEST_F(ZotFileTest, OpensForAppendAtTheEndAndRewriteEmpties)
{
    WriteFile("log", "first\n");
    CZotFile file;
    CStringW error;
    ASSERT_TRUE(file.CreateOrOpenForAppend(WPath("log"), error));
    // The position is already at the end before the first write: 6 is the length of "first\n".
    EXPECT_EQ(file.GetPosition(), 6);
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    EXPECT_TRUE(file.Write("second\n", 7, error));
    EXPECT_TRUE(file.Close(error));
    EXPECT_EQ(ReadFile("log"), "first\nsecond\n");

    ASSERT_TRUE(file.CreateOrRewrite(WPath("log"), error));
    EXPECT_EQ(file.GetLength(), 0);
    EXPECT_TRUE(file.Write("0123456789", 10, error));
    // Still in the C library's buffer: the system does not count it yet.
    EXPECT_EQ(file.GetLength(), 0);
    // The position counts buffered bytes, so it can run ahead of the length until the data is
    // flushed.
    EXPECT_EQ(file.GetPosition(), 10);
    EXPECT_TRUE(file.Close(error));
    EXPECT_EQ(ReadFile("log"), "0123456789");
}

TEST_F(ZotFileTest, ClosedAndAlreadyOpenFilesFail)
{
    CZotFile file;
    CStringW error;
    // Closing a file that was not opened counts as success and leaves the message empty.
    EXPECT_TRUE(file.Close(error));
    EXPECT_TRUE(error.IsEmpty());

    char buffer[4];
    size_t got = 7;
    EXPECT_FALSE(file.Read(buffer, 4, got, error));
    EXPECT_EQ(error, u"File is not open");
    EXPECT_EQ(file.GetStdErrorCode(), EBADF);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(file.Write("x", 1, error));
    EXPECT_FALSE(file.Seek(0, ZOT_SEEK_SET, error));
    // Failure is -1 because 0 is a valid length and position for an empty file.
    EXPECT_EQ(file.GetLength(), -1);
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(file.GetRawErrorCode(), EBADF);

    WriteFile("a", "abc");
    ASSERT_TRUE(file.OpenForRead(WPath("a"), error));
    // A second open is refused instead of replacing the first; the caller must close before
    // reopening.
    EXPECT_FALSE(file.OpenForRead(WPath("a"), error));
    EXPECT_EQ(error, u"Opening file on description that is already open");
    // The first open is untouched.
    bool ok = false;
    EXPECT_EQ(ReadSome(file, 3, ok, error), "abc");
}

TEST_F(ZotFileTest, SystemFailuresCarryPathAndSystemText)
{
    CZotFile file;
    CStringW error;
    EXPECT_FALSE(file.OpenForRead(WPath("missing"), error));
    EXPECT_EQ(file.GetStdErrorCode(), ENOENT);
    // The expected reason comes from the same system lookup, so the check does not depend on the
    // platform's wording.
    EXPECT_EQ(error, u"Can not open file '" + WPath("missing") + u"'\nReason: " + GetSystemErrorMessage(ENOENT));
    EXPECT_FALSE(file.IsOpen());

    // Reading a file opened for writing only fails with the read message.
    ASSERT_TRUE(file.CreateOrRewrite(WPath("w"), error));
    char buffer[4];
    size_t got = 0;
    EXPECT_FALSE(file.Read(buffer, 4, got, error));
    EXPECT_EQ(error, u"Can not read file '" + WPath("w") + u"'\nReason: " + GetSystemErrorMessage(EBADF));
    // A failed read also delivers no bytes, but it must not be mistaken for the end of the file.
    EXPECT_FALSE(file.EndOfFile());

    // A seek before the start is refused by the system.
    EXPECT_FALSE(file.Seek(-5, ZOT_SEEK_SET, error));
    EXPECT_EQ(file.GetStdErrorCode(), EINVAL);
    EXPECT_FALSE(file.Seek(0, 7, error));
    EXPECT_TRUE(file.Close(error));
}

// On Linux, /dev/full accepts an open but answers writes with ENOSPC, which gives a repeatable
// disk-full error.
TEST(ZotFileDevFull, WriteFailuresReachTheCaller)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    const std::string noSpace = kvtest::Printable(GetSystemErrorMessage(ENOSPC));

    // A small write waits in the buffer; the failure comes with the close.
    CZotFile file;
    CStringW error;
    ASSERT_TRUE(file.CreateOrRewrite(u"/dev/full", error));
    EXPECT_TRUE(file.Write("0123456789", 10, error));
    EXPECT_FALSE(file.Close(error));
    // The close failure carries the bare system text, while the write failure below adds the path.
    EXPECT_EQ(kvtest::Printable(error), noSpace);
    EXPECT_EQ(file.GetStdErrorCode(), ENOSPC);
    // A failed close still releases the file, which the reopen below relies on.
    EXPECT_FALSE(file.IsOpen());

    // A write larger than the buffer fails at once.
    ASSERT_TRUE(file.CreateOrRewrite(u"/dev/full", error));
    const std::string big(1 << 16, 'x');
    EXPECT_FALSE(file.Write(big.data(), big.size(), error));
    EXPECT_EQ(kvtest::Printable(error), "Can not write file '/dev/full'\nReason: " + noSpace);
    file.Close();
}

// ---- memory -------------------------------------------------------------------

ZOT::CZotArray<uint8_t> Bytes(const std::string& text)
{
    ZOT::CZotArray<uint8_t> bytes;
    for (char c : text)
        bytes.Add(uint8_t(c));
    return bytes;
}

// A count of zero or less gives an empty string without touching the pointer, so null data is
// acceptable then.
std::string Text(const uint8_t* data, long n)
{
    return n > 0 ? std::string(reinterpret_cast<const char*>(data), size_t(n)) : std::string();
}

// A seek outside 0 to 10 returns false yet still moves to the nearer bound. From the end the
// target is 10 - offset: 3 gives 7, while -1 gives 11 and is clamped to 10.
TEST(ZotMemoryStream, SeeksClampToTheRange)
{
    struct Case { long start; long offset; int origin; bool ok; long position; };
    // The LONG_MAX and LONG_MIN rows would overflow a plain sum or difference, such as 4 +
    // LONG_MAX, so the range has to be checked without computing it.
    const Case cases[] = {
        {0, 3, ZOT_SEEK_END, true, 7},    // the end origin counts backwards
        {0, 0, ZOT_SEEK_END, true, 10},
        {0, 20, ZOT_SEEK_SET, false, 10},
        {0, -1, ZOT_SEEK_SET, false, 0},
        {4, 3, ZOT_SEEK_CUR, true, 7},
        {4, -4, ZOT_SEEK_CUR, true, 0},
        {4, -5, ZOT_SEEK_CUR, false, 0},
        {4, 7, ZOT_SEEK_CUR, false, 10},
        {0, -1, ZOT_SEEK_END, false, 10},
        {0, 11, ZOT_SEEK_END, false, 0},
        {4, LONG_MAX, ZOT_SEEK_CUR, false, 10},
        {4, LONG_MIN, ZOT_SEEK_CUR, false, 0},
        {4, LONG_MIN, ZOT_SEEK_END, false, 10},
        {4, LONG_MAX, ZOT_SEEK_END, false, 0},
        {4, 1, 3, false, 4},               // unknown origin: nothing moves
    };
    const ZOT::CZotArray<uint8_t> bytes = Bytes("0123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
        CZotMemoryStream stream(bytes);
        CStringW error;
        ASSERT_TRUE(stream.Seek(c.start, ZOT_SEEK_SET, error));
        EXPECT_EQ(stream.Seek(c.offset, c.origin, error), c.ok);
        EXPECT_EQ(stream.GetPosition(), c.position);
        // A clamped seek reports false without any message.
        EXPECT_TRUE(error.IsEmpty());
    }
}

TEST(ZotMemoryStream, ReadsSkipsAndEnds)
{
    const ZOT::CZotArray<uint8_t> bytes = Bytes("0123456789");
    CZotMemoryStream stream(bytes);
    CStringW error;
    EXPECT_EQ(stream.GetLength(), 10);
    EXPECT_EQ(Text(stream.GetData(), 3), "012");

    size_t got = 0;
    EXPECT_TRUE(stream.Read(nullptr, 4, got, error)); // skipped
    EXPECT_EQ(got, 4u);
    bool ok = false;
    EXPECT_EQ(ReadSome(stream, 3, ok, error), "456");
    // Three bytes are left of the eight requested, so the read succeeds short and sets the end.
    EXPECT_EQ(ReadSome(stream, 8, ok, error), "789");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(stream.EndOfFile());

    // A seek back works, but the end stays until the stream is opened again.
    EXPECT_TRUE(stream.Seek(0, ZOT_SEEK_SET, error));
    EXPECT_FALSE(stream.Read(nullptr, 1, got, error));
    EXPECT_EQ(error, u"Premature end of file");
    // Limits the range to two bytes. Reading exactly two does not set the end; that takes a
    // request for more.
    stream.OpenMemToRead(bytes.GetData(), 2);
    EXPECT_EQ(ReadSome(stream, 2, ok, error), "01");
    EXPECT_FALSE(stream.EndOfFile());
    EXPECT_EQ(stream.GetFilePath(), u"<memory>");
    EXPECT_TRUE(stream.Close(error));
}

// An empty range is at its end at once, whereas a stream given no range reports that reading is
// not initialized.
TEST(ZotMemoryStream, EmptyAndUnsetRanges)
{
    CStringW error;
    size_t got = 0;
    const ZOT::CZotArray<uint8_t> empty;
    CZotMemoryStream overEmpty(empty);
    EXPECT_TRUE(overEmpty.EndOfFile());
    EXPECT_FALSE(overEmpty.Read(nullptr, 1, got, error));
    EXPECT_EQ(error, u"Premature end of file");

    CZotMemoryStream unset;
    EXPECT_FALSE(unset.Read(nullptr, 1, got, error));
    EXPECT_EQ(error, u"reading not initialized");
    error.Empty();
    EXPECT_FALSE(unset.Seek(0, ZOT_SEEK_SET, error));
    EXPECT_EQ(error, u"reading not initialized");
    EXPECT_EQ(unset.GetLength(), 0);

    // Nothing written: reading back is at its end at once.
    CZotMemoryStream stream;
    stream.OpenMemToWrite(16);
    stream.OpenMemToRead(nullptr, 0);
    EXPECT_TRUE(stream.EndOfFile());
}

TEST(ZotMemoryStream, WritesAppendAndReadBack)
{
    CZotMemoryStream stream;
    CStringW error;
    stream.OpenMemToWrite(0);
    // Many small writes: the array must keep every byte in order.
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        ASSERT_TRUE(stream.Write(piece.data(), piece.size(), error));
        expected += piece;
    }
    EXPECT_EQ(stream.GetLength(), long(expected.size()));
    EXPECT_EQ(stream.GetPosition(), long(expected.size()));
    EXPECT_EQ(Text(stream.GetData(), stream.GetLength()), expected);

    // After writing, null and 0 select the bytes the stream has collected itself.
    stream.OpenMemToRead(nullptr, 0);
    bool ok = false;
    // Asks for one byte too many so that the short read sets the end.
    EXPECT_EQ(ReadSome(stream, expected.size() + 1, ok, error), expected);
    EXPECT_TRUE(stream.EndOfFile());

    // A caller's array receives the writes.
    ZOT::CZotArray<uint8_t> target = Bytes("ab");
    CZotMemoryStream into(target, true, false);
    EXPECT_TRUE(into.Write("cd", 2, error));
    EXPECT_EQ(Text(target.GetData(), long(target.GetCount())), "abcd");
    // Opening for writing again empties the caller's own array, not a private copy.
    into.OpenMemToWrite(4);
    EXPECT_TRUE(target.IsEmpty());
    size_t got = 0;
    EXPECT_FALSE(into.Read(nullptr, 1, got, error)); // no range in write mode
}

TEST(ZotMemoryStream, ReadingFollowsItsOwnArrayWhenWritesMoveIt)
{
    // Writing while reading one's own array is a caller error, but must not
    // leave the stream reading freed storage.
    ZOT::CZotArray<uint8_t> target = Bytes("0123");
    CZotMemoryStream stream(target, false, false);
    CStringW error;
    bool ok = false;
    EXPECT_EQ(ReadSome(stream, 2, ok, error), "01");
    const std::string more(5000, 'x');
    // Growing from 4 to 5004 bytes is meant to move the storage. The next read must continue at
    // offset 2 in the array's current data.
    EXPECT_TRUE(stream.Write(more.data(), more.size(), error));
    EXPECT_EQ(ReadSome(stream, 2, ok, error), "23");
    EXPECT_EQ(target.GetCount(), 5004u);
}

// In this mode Write checks its bytes against the array at the current position. A match advances;
// a mismatch or overrun returns false, with no message and no movement, so "dX" leaves position 3
// although "d" matched, and "def" can follow.
TEST(ZotMemoryStream, CompareModeMatchesInsteadOfAppending)
{
    ZOT::CZotArray<uint8_t> existing = Bytes("abcdef");
    CZotMemoryStream stream(existing, false, true);
    CStringW error;
    EXPECT_TRUE(stream.Write("abc", 3, error));
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_FALSE(stream.Write("dX", 2, error)); // differs
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_FALSE(stream.Write("defg", 4, error)); // runs past the end
    EXPECT_TRUE(stream.Write("def", 3, error));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(existing.GetCount(), 6u);
}

} // namespace
