/*
 * Pins down the error kinds and the file handle that reports through them. Table-driven tests fix
 * the number of each named kind, its membership in the network, retry and job-stop groups, and the
 * translation of server and socket errors into kinds. The handle tests then use real descriptors
 * on scratch files and ask the system, through IsOpen, whether a descriptor was really closed.
 * Their common rule is that a handle owns at most one descriptor and gives it up on the first
 * close, successful or not.
 */
#include "zot-error.h"
#include "zot-string-num.h"

#include <gtest/gtest.h>

#include "support/ZotPrint.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

std::string Text(const CStringW& s)
{
    return kvtest::Printable(s);
}

// True while fd is an open descriptor of this process.
bool IsOpen(int fd)
{
    // F_GETFD changes nothing and fails with EBADF for a closed number. Any other error counts as
    // open, so an unrelated failure is not mistaken for a close.
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// A fresh descriptor on a scratch file that the fixture removes.
class ZotHandleTest : public ::testing::Test
{
protected:
    // Runs after a failed ASSERT as well, so scratch files do not pile up. Unlinking works whether
    // or not a test has closed its descriptors.
    void TearDown() override
    {
        for (const auto& path : m_paths)
            unlink(path.c_str());
    }
    int OpenScratch()
    {
        // mkstemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char path[] = "/tmp/kv-zot-error-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        m_paths.push_back(path);
        // Returns -1 after a failure; callers test for that with ASSERT_GE before they use the
        // descriptor. The descriptor itself belongs to the caller, as the fixture removes only the
        // file.
        return fd;
    }
    std::vector<std::string> m_paths;
};

} // namespace

TEST(ZotErrType, KeepsTheFixedNumbers)
{
    // These numbers travel between components and arrive from servers.
    struct Case { ZotErrType kind; int number; };
    // 8, 16 and 18 have no entry, so renumbering the enumeration to close the gaps would fail
    // here.
    const Case cases[] = {
        {ZotErrNone, 0},           {ZotErrProxyTunnel, 1},  {ZotErrAuth, 2},        {ZotErrSecondFactor, 3},
        {ZotErrNetwork, 4},        {ZotErrConnectionLost, 5}, {ZotErrGeneral, 6},   {ZotErrAccessDenied, 7},
        {ZotErrProtocol, 9},       {ZotErrStorageFull, 10}, {ZotErrOutOfMemory, 11}, {ZotErrTryAgain, 12},
        {ZotErrStopped, 13},       {ZotErrJobStop14, 14},   {ZotErrJobStop15, 15},  {ZotErrNotFound, 17},
        {ZotErrEndOfStream, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(int(c.kind), c.number);
    }
    static_assert(sizeof(ZotErrType) == 4);
    // With a fixed underlying type every int32_t value may be held in the enumeration, which lets
    // the tests below cast numbers without a name, such as 8 or -1.
    static_assert(std::is_same_v<std::underlying_type_t<ZotErrType>, int32_t>);
}

TEST(ZotTermErr, DefaultIsNoneAndComparesByKind)
{
    ZotTermErr err;
    EXPECT_TRUE(err == ZotErrNone);
    EXPECT_FALSE(err != ZotErrNone);
    // The range includes numbers without a name, since comparison must go by the plain value.
    for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(err == ZotErrType(k));
        EXPECT_TRUE(err != ZotErrType(k));
    }
    err = ZotErrNotFound;
    EXPECT_TRUE(err == ZotErrNotFound);
    EXPECT_TRUE(err != ZotErrGeneral);
    ZotTermErr copy = err;
    EXPECT_TRUE(copy == ZotErrNotFound);
    err = ZotErrNone;
    EXPECT_TRUE(err == ZotErrNone);
}

TEST(ZotTermErr, GroupsTheKindsTheSystemTests)
{
    struct Case { int kind; bool network; bool retry; bool jobStop; };
    // The groups differ in detail: 4 and 5 are network errors and worth a retry, 12 is worth a
    // retry without being a network error, and no row has both retry and jobStop. Unnamed numbers
    // belong to no group.
    const Case cases[] = {
        {0, false, false, false},  {1, false, false, true},   {2, false, false, true},   {3, false, false, true},
        {4, true, true, false},    {5, true, true, false},    {6, false, false, false},  {7, false, false, false},
        {8, false, false, false},  {9, false, false, false},  {10, false, false, true},  {11, false, false, true},
        {12, false, true, false},  {13, false, false, true},  {14, false, false, true},  {15, false, false, true},
        {16, false, false, false}, {17, false, false, false}, {18, false, false, false}, {19, false, false, false},
        {-1, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const ZotErrType kind = ZotErrType(c.kind);
        ZotTermErr err;
        err = kind;
        EXPECT_EQ(ZotIsNetworkErr(kind), c.network);
        EXPECT_EQ(ZotIsRetryErr(kind), c.retry);
        EXPECT_EQ(ZotIsJobStopErr(kind), c.jobStop);
        // The same questions asked of the error object must give the same answers as for the bare
        // kind.
        EXPECT_EQ(ZotIsNetworkErr(err), c.network);
        EXPECT_EQ(ZotIsRetryErr(err), c.retry);
        EXPECT_EQ(ZotIsJobStopErr(err), c.jobStop);
    }
}

TEST(ZotTermErr, ServerKindsThatReadAsLocalBecomeServerErrors)
{
    struct Case { int32_t received; int expected; };
    // 1, 4, 5, 6 and 13 turn into 9, ZotErrProtocol. A received 4, for instance, would otherwise
    // pass ZotIsRetryErr as if the local network had failed, while 9 belongs to no group. Numbers
    // without a name, like 42 and -3, pass through unchanged.
    const Case cases[] = {
        {0, 0},   {1, 9},   {2, 2},   {3, 3},   {4, 9},   {5, 9},   {6, 9},   {7, 7},   {9, 9},
        {10, 10}, {11, 11}, {12, 12}, {13, 9},  {14, 14}, {15, 15}, {17, 17}, {19, 19}, {42, 42},
        {-3, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(int(ZotErrFromServerKind(c.received)), c.expected);
    }
}

TEST(ZotTermErr, SocketErrorNumbersMapToKinds)
{
    struct Case { int error; int expected; };
    // EBADF and EINVAL give the general kind, EMFILE gives ZotErrStorageFull, and the other
    // numbers listed, 0 included, count as network errors. This decides what follows: 4 is in the
    // retry group, 10 in the job-stop group.
    const Case cases[] = {
        {EBADF, 6},     {EINVAL, 6},    {EMFILE, 10},   {ECONNRESET, 4}, {ETIMEDOUT, 4},
        {EPIPE, 4},     {ECONNREFUSED, 4}, {ENOSPC, 4}, {EACCES, 4},     {0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(int(ZotSocketErrKind(c.error)), c.expected);
    }
}

TEST_F(ZotHandleTest, EmptyHandleClosesQuietly)
{
    // A copy would make two owners of one descriptor, and the second close could hit a file opened
    // since under the same number.
    static_assert(!std::is_copy_constructible_v<CZotHandle>);
    static_assert(!std::is_copy_assignable_v<CZotHandle>);

    CZotHandle handle(-1);
    EXPECT_FALSE(handle.IsValid());
    ZotTermErr err;
    // Error and text hold earlier values on purpose: closing an empty handle succeeds and must not
    // wipe out what the caller has already recorded.
    err = ZotErrTryAgain;
    CStringW errText = u"earlier";
    EXPECT_TRUE(handle.Close(err, errText));
    EXPECT_TRUE(err == ZotErrTryAgain);
    EXPECT_EQ(Text(errText), "earlier");
    EXPECT_TRUE(handle.Close());
}

TEST_F(ZotHandleTest, ClosesARealFileOnce)
{
    const int fd = OpenScratch();
    ASSERT_GE(fd, 0);
    CZotHandle handle(fd);
    handle.SetPath(u"/some/file");
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Get(), fd);
    ASSERT_EQ(write(fd, "x", 1), 1);

    ZotTermErr err;
    CStringW errText;
    EXPECT_TRUE(handle.Close(err, errText));
    EXPECT_TRUE(err == ZotErrNone);
    EXPECT_TRUE(errText.IsEmpty());
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(handle.Get(), -1);
    EXPECT_FALSE(IsOpen(fd));
    // A second close finds nothing to close: the number may belong to
    // another file by now.
    EXPECT_TRUE(handle.Close(err, errText));
    EXPECT_TRUE(err == ZotErrNone);
}

TEST_F(ZotHandleTest, ReportsAFailedCloseAndStaysEmpty)
{
    const int fd = OpenScratch();
    ASSERT_GE(fd, 0);
    // The handle now receives a number that is no longer open, which makes its own close fail with
    // EBADF in a predictable way.
    ASSERT_EQ(close(fd), 0); // behind the handle's back
    CZotHandle handle(fd);

    ZotTermErr err;
    CStringW errText;
    EXPECT_FALSE(handle.Close(err, errText));
    EXPECT_TRUE(err == ZotErrGeneral);
    // On Linux this reads "Cannot close file: Bad file descriptor (error 9)".
    const std::string expected = std::string("Cannot close file: ") + std::strerror(EBADF) + " (error " +
                                 std::to_string(EBADF) + ")";
    EXPECT_EQ(Text(errText), expected);
    // The handle lets go of the number even though the close failed, since it may soon stand for
    // another file.
    EXPECT_FALSE(handle.IsValid());

    // The failure is reported once; the handle does not try again.
    err = ZotErrNone;
    errText.Empty();
    EXPECT_TRUE(handle.Close(err, errText));
    EXPECT_TRUE(err == ZotErrNone);
    EXPECT_TRUE(errText.IsEmpty());
}

TEST_F(ZotHandleTest, AssignAttachAndDestructorCloseTheHeldDescriptor)
{
    const int first = OpenScratch();
    ASSERT_GE(first, 0);
    // dup gives further numbers for the same open file. Each is closed on its own, so one scratch
    // file is enough to follow three descriptors.
    const int second = dup(first);
    ASSERT_GE(second, 0);
    const int third = dup(first);
    ASSERT_GE(third, 0);
    {
        // The inner block ends the handle's life before the check on the third descriptor, which
        // only the destructor can have closed.
        CZotHandle handle(first);
        handle = second;
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));
        EXPECT_EQ(handle.Get(), second);

        // Holding the same descriptor again must not close it.
        handle = second;
        EXPECT_TRUE(IsOpen(second));
        handle.Attach(second);
        EXPECT_TRUE(IsOpen(second));

        // Attaching a different descriptor closes the held one first, just as assignment does.
        handle.Attach(third);
        EXPECT_FALSE(IsOpen(second));
        EXPECT_EQ(handle.Get(), third);
    }
    EXPECT_FALSE(IsOpen(third));

    // Assigning -1 empties the handle.
    const int fourth = OpenScratch();
    ASSERT_GE(fourth, 0);
    CZotHandle handle(fourth);
    handle = -1;
    EXPECT_FALSE(handle.IsValid());
    EXPECT_FALSE(IsOpen(fourth));
}
