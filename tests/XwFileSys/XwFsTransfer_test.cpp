/*
 * Exercises the transfer functions between real files in a scratch directory and in-memory
 * volumes: copying, resuming, whole-body reads and writes, comparing, and creating, moving and
 * deleting folders. The fixture connects a local file system to a folder below the scratch
 * directory, or an in-memory one to a named volume, and keeps the error of the latest call in two
 * shared members. Small subclasses add the faults that neither side produces by itself, such as a
 * write that stops halfway or a source that gives no length. Results are then read back past the
 * tested code, from the disk, from the volume or with cmp and md5sum.
 */
#include "XwFsTransfer.h"

#include "UnixFileSys.h"
#include "portable/zot-fileio_test.h"
#include "support/MemFileSys.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using kvfiletest::Pattern;
using kvfiletest::U8;
using kvfiletest::W;
using kvtest::MemFileSys;
using kvtest::MemVolume;

// Joins the number of the error kind and the text, as in "4 scripted network failure", so one
// comparison checks both.
std::string Describe(ZotTermErr err, const CStringW& text) { return std::to_string(int(err.m_kind)) + " " + U8(text); }

class LogSink : public ICopyProgress
{
public:
    // Ends a transfer once the reported bytes reach stopAt. A negative value lets everything
    // through, 1 stops at the first report of any data, and 0 stops at the first report even if
    // nothing has moved yet.
    bool cbCopyProgress(bool, int64_t bytes, ZotTermErr& err, CStringW& errText) override
    {
        if (stopAt >= 0 && bytes >= stopAt) {
            // The sink supplies kind and text itself, and the transfer is expected to pass both on
            // unchanged.
            err = ZotErrStopped;
            errText = u"stopped by the user";
            return false;
        }
        return true;
    }
    void cbFsLog(int level, const CStringW& text) override { lines.push_back(std::to_string(level) + ":" + U8(text)); }
    std::vector<std::string> lines;
    int64_t stopAt = -1;
};

// The local disk with failures the kernel will not make on demand.
class FlakyLocal : public UnixFileSys
{
public:
    // Writes stop with a network failure once this many bytes went through
    // descriptor writes (the bytes up to the limit are written).
    int64_t failWritesAfter = -1;
    // Runs on across calls and files. It must not be above the limit when one is set, so a test
    // that sets a lower limit later has to put this back to zero first.
    int64_t written = 0;
    std::vector<uint64_t> sourcePositions; // SetFilePosn calls
    bool loseAfterUpload = false;

    // Lets a write through up to the exact limit and then fails. With a limit of 1000000, 786432
    // bytes written and a request for 262144, the sum of 1048576 is too much, so 213568 bytes are
    // written and the call fails. From then on the part is 0 and further writes fail at once.
    bool WriteBuf(int fd, const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override
    {
        if (failWritesAfter >= 0 && written + count > failWritesAfter) {
            const unsigned part = unsigned(failWritesAfter - written);
            written += part;
            if (part)
                UnixFileSys::WriteBuf(fd, bytes, part, err, errText);
            // Set after the partial write, because that call gets the same two error variables and
            // could overwrite them.
            err = ZotErrNetwork;
            errText = u"scripted network failure";
            return false;
        }
        written += count;
        return UnixFileSys::WriteBuf(fd, bytes, count, err, errText);
    }
    bool SetFilePosn(int fd, uint64_t position, ZotTermErr& err, CStringW& errText) override
    {
        // Noted before the real call, so the list shows where a resumed copy went on reading and
        // stays empty when it began at the start.
        sourcePositions.push_back(position);
        return UnixFileSys::SetFilePosn(fd, position, err, errText);
    }
    bool UploadBuf(const unsigned char* bytes, unsigned count, ZotTermErr& err, CStringW& errText) override
    {
        // The bytes really go through and the call reports success. The loss shows up afterwards,
        // when the copy is about to close the upload.
        const bool ok = UnixFileSys::UploadBuf(bytes, count, err, errText);
        if (loseAfterUpload)
            m_bConnectionLost = true;
        return ok;
    }
};

// A source that announces no length when it opens a body.
class SilentMem : public MemFileSys
{
public:
    // Clears the current info after the base class has opened the body, so a copy has just the
    // size given by its caller to judge by. The using line below brings back the other overloads,
    // such as the one with a scope, which this override would hide.
    bool OpenDownload(const CStringW& path, int64_t expectedSize, ZotTermErr& err, CStringW& errText) override
    {
        const bool ok = MemFileSys::OpenDownload(path, expectedSize, err, errText);
        m_curInfo.Empty();
        return ok;
    }
    using MemFileSys::OpenDownload;
};

// Names that ignore letter case, a move that refuses a change of case, or
// no move of its own at all.
class CaseBlindMem : public MemFileSys
{
public:
    // When false, XwFsMoveFolder cannot use MoveFolder and has to move the contents itself.
    bool canMove = true;
    std::vector<std::string> moves;
    bool GetBool(int prop) override
    {
        if (prop == FSP_CASE_SENSITIVE)
            return false;
        if (prop == FSP_CAN_MOVE)
            return canMove;
        return MemFileSys::GetBool(prop);
    }
    bool MoveFolder(const CStringW& from, const CStringW& to, ZotTermErr& err, CStringW& errText) override
    {
        // Recorded before the refusal, so attempts that fail are in the list too.
        moves.push_back(U8(from) + ">" + U8(to));
        // Refuses names that differ only in case, as /Docs and /DOCS do. Identical names and
        // really different ones go on to the base class.
        if (from != to && from.CompareNoCase(to) == 0) {
            err = ZotErrGeneral;
            errText = u"the same name";
            return false;
        }
        return MemFileSys::MoveFolder(from, to, err, errText);
    }
};

// Gives each test an empty scratch directory with the folders src and dst, and empty volumes.
class Transfers : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        // The base goes first because src and dst are made inside its directory, and last in
        // TearDown.
        ScratchDirTest::SetUp();
        MemVolume::ResetAll();
        std::filesystem::create_directory(Path("src"));
        std::filesystem::create_directory(Path("dst"));
    }
    void TearDown() override
    {
        MemVolume::ResetAll();
        ScratchDirTest::TearDown();
    }

    // The folder becomes the root of the connection, so a test writes "/f" for the file src/f. The
    // type parameter puts a faulty subclass in the place of the plain one.
    template <class Fs = UnixFileSys>
    std::unique_ptr<Fs> Local(const std::string& folder, ICopyProgress* progress = nullptr)
    {
        auto fs = std::make_unique<Fs>();
        XwConnectInfo conn;
        conn.m_sUrl = W("file://" + Path(folder));
        EXPECT_TRUE(fs->ConnectFS(conn, progress, err, errText)) << U8(errText);
        return fs;
    }
    // Two calls with the same volume name give separate connections to the same files, which lets
    // a test use one volume as both sides.
    template <class Fs = MemFileSys>
    std::unique_ptr<Fs> Mem(const char16_t* volume = u"v", bool lockedFiles = false)
    {
        auto fs = std::make_unique<Fs>();
        XwConnectInfo conn;
        conn.m_sUrl = CStringW(u"mem://") + volume;
        // Has to be set before connecting, as it is part of the connect information.
        conn.m_bLockedFiles = lockedFiles;
        EXPECT_TRUE(fs->ConnectFS(conn, nullptr, err, errText)) << U8(errText);
        return fs;
    }

    // The two files are equal by cmp and by md5sum.
    void ExpectSameBodies(const std::string& a, const std::string& b)
    {
        KV_REQUIRE_PEER(cmp, "cmp");
        KV_REQUIRE_PEER(md5sum, "md5sum");
        std::string out;
        // cmp ends with 0 only for identical files.
        EXPECT_EQ(kvtest::RunPeer({cmp, Path(a), Path(b)}, "", out), 0) << a << " " << b;
        std::string sumA, sumB;
        kvtest::RunPeer({md5sum, Path(a)}, "", sumA);
        kvtest::RunPeer({md5sum, Path(b)}, "", sumB);
        // md5sum prints the file name behind the digest. The names differ, so just the 32 hex
        // digits are compared.
        EXPECT_EQ(sumA.substr(0, 32), sumB.substr(0, 32));
    }

    // Tests compare the complete list, so a forgotten temporary file makes them fail.
    std::vector<std::string> Names(const std::string& folder) { return kvfiletest::ListNames(Path(folder)); }

    // Overwritten from call to call, so a check has to come directly after the call it is about.
    ZotTermErr err;
    CStringW errText;
};

// ---- copies ---------------------------------------------------------------------------

TEST_F(Transfers, LocalCopiesMatchCmpAndMd5sumOnBothPaths)
{
    auto src = Local("src");
    auto dst = Local("dst");
    // Covers an empty file, a small one, both sides of 262144 and a size that is no multiple of
    // it: 4 times 262144 is 1048576, plus 7.
    for (size_t size : {size_t(0), size_t(1000), size_t(262143), size_t(262144), size_t(1048576 + 7)}) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size);
        kvfiletest::WriteBytes(Path("src/" + name), Pattern(size, unsigned(size)));
        int64_t n = -1; // unknown: read from the source
        ASSERT_TRUE(XwFsCopyFile(src.get(), W("/" + name), dst.get(), W("/" + name), CStringW(), n, err, errText))
            << U8(errText);
        // The size goes in as -1 and comes back as the real one, which is why it is set to -1
        // again before each later copy that should look it up.
        EXPECT_EQ(n, int64_t(size));
        ExpectSameBodies("src/" + name, "dst/" + name);
    }
    // The append copy's temporary files are gone.
    EXPECT_EQ(Names("dst"), (std::vector<std::string>{"f0", "f1000", "f1048583", "f262143", "f262144"}));

    // To a file system without random access and back: the simple copy.
    auto mem = Mem();
    int64_t n = -1;
    ASSERT_TRUE(XwFsCopyFile(src.get(), u"/f1048583", mem.get(), u"/m", CStringW(), n, err, errText)) << U8(errText);
    EXPECT_EQ(MemVolume::Get(u"v")->Body(u"/m"), Pattern(1048583, 1048583));
    n = -1;
    ASSERT_TRUE(XwFsCopyFile(mem.get(), u"/m", dst.get(), u"/back", CStringW(), n, err, errText)) << U8(errText);
    ExpectSameBodies("src/f1048583", "dst/back");

    struct Case { XwFileSys* s; const char16_t* sp; XwFileSys* d; const char16_t* dp; const char* text; };
    UnixFileSys unconnected;
    // Each row has one fault. The source /a does not exist, yet the row with target "b" complains
    // about the target path, so the arguments are checked before the source is looked up. The path
    // "/" is refused because it names the root and no file.
    const Case bad[] = {
        {nullptr, u"/a", dst.get(), u"/b", "Source file system not ready."},
        {&unconnected, u"/a", dst.get(), u"/b", "Source file system not ready."},
        {src.get(), u"/a", &unconnected, u"/b", "Destination file system not ready."},
        {src.get(), u"/", dst.get(), u"/b", "Invalid source path: /"},
        {src.get(), u"a", dst.get(), u"/b", "Invalid source path: a"},
        {src.get(), u"/a", dst.get(), u"b", "Invalid destination path: b"},
    };
    for (const auto& c : bad) {
        n = 1;
        EXPECT_FALSE(XwFsCopyFile(c.s, c.sp, c.d, c.dp, CStringW(), n, err, errText));
        EXPECT_EQ(U8(errText), c.text);
    }
    n = -1;
    // With valid arguments the copy gets as far as the source, and the kind for a missing file
    // reaches the caller.
    EXPECT_FALSE(XwFsCopyFile(src.get(), u"/none", dst.get(), u"/b", CStringW(), n, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrNotFound);
}

TEST_F(Transfers, AnInterruptedAppendCopyResumesFromItsTemporaryFile)
{
    const std::string body = Pattern(1500000, 3);
    kvfiletest::WriteBytes(Path("src/big"), body);
    // The time is fixed because it becomes part of the temporary file's name.
    struct utimbuf times = {1600000000, 1600000000};
    ASSERT_EQ(::utime(Path("src/big").c_str(), &times), 0);
    auto src = Local<FlakyLocal>("src");
    auto dst = Local<FlakyLocal>("dst");

    dst->failWritesAfter = 1000000;
    int64_t size = int64_t(body.size());
    // Fails after exactly 1000000 bytes. The temporary file is kept under big-1600000000._xwtmp
    // for the next attempt, and no file called big appears yet.
    EXPECT_FALSE(XwCopyFileAppend(src.get(), u"/big", dst.get(), u"/big", size, err, errText));
    EXPECT_EQ(Describe(err, errText), "4 scripted network failure");
    EXPECT_EQ(Names("dst"), std::vector<std::string>{"big-1600000000._xwtmp"});
    EXPECT_EQ(std::filesystem::file_size(Path("dst/big-1600000000._xwtmp")), 1000000u);

    // The same source time: on from the last 262144 bytes kept.
    dst->failWritesAfter = -1;
    src->sourcePositions.clear();
    size = int64_t(body.size());
    ASSERT_TRUE(XwCopyFileAppend(src.get(), u"/big", dst.get(), u"/big", size, err, errText)) << U8(errText);
    // 1000000 - 262144 = 737856. The source is positioned once, and the last 262144 bytes already
    // kept are gone through again.
    EXPECT_EQ(src->sourcePositions, std::vector<uint64_t>{737856});
    EXPECT_EQ(size, int64_t(body.size()));
    ExpectSameBodies("src/big", "dst/big");
    EXPECT_EQ(Names("dst"), std::vector<std::string>{"big"});

    // A changed source starts a temporary file of its own.
    dst->failWritesAfter = 500000;
    // The two runs before wrote far more than 500000 bytes, so the counter must restart for the
    // new limit to work.
    dst->written = 0;
    size = int64_t(body.size());
    EXPECT_FALSE(XwCopyFileAppend(src.get(), u"/big", dst.get(), u"/big2", size, err, errText));
    // A source time 100 seconds later leads to a different temporary name, so the part kept from
    // the older body is not mixed into the new copy.
    times = {1600000100, 1600000100};
    ASSERT_EQ(::utime(Path("src/big").c_str(), &times), 0);
    dst->failWritesAfter = -1;
    src->sourcePositions.clear();
    ASSERT_TRUE(XwCopyFileAppend(src.get(), u"/big", dst.get(), u"/big2", size, err, errText)) << U8(errText);
    EXPECT_TRUE(src->sourcePositions.empty()); // from the first byte
    ExpectSameBodies("src/big", "dst/big2");
    // The successful copy cleans up its own temporary file; the one made for the older time stays
    // behind.
    EXPECT_EQ(Names("dst"), (std::vector<std::string>{"big", "big2", "big2-1600000000._xwtmp"}));
}

TEST_F(Transfers, SimpleCopyRetriesAndItsLimits)
{
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/f", "body of the file");
    auto dst = Local("dst");

    // 18 failed starts, then the 19th goes through.
    auto src = Mem();
    // (Each script counts the starts the ones before it let through.)
    for (int i = 1; i <= 18; ++i)
        vol->FailOnStart(1, i % 3 == 0 ? ZotErrTryAgain : i % 2 ? ZotErrNetwork : ZotErrConnectionLost);
    // The 18 scripts hold six each of the network, try-again and connection-lost kinds, so all
    // three are retried and count towards one common limit.
    ASSERT_TRUE(XwCopyFileSimple(src.get(), u"/f", dst.get(), u"/f", 16, err, errText)) << U8(errText);
    EXPECT_EQ(ReadFile("dst/f"), "body of the file");

    // The 19th failing start ends the copy.
    vol->ClearFailures();
    // One failure more than before. The kind and text of the last failure are kept and the retry
    // note is added behind them.
    for (int i = 1; i <= 19; ++i)
        vol->FailOnStart(1, ZotErrNetwork);
    EXPECT_FALSE(XwCopyFileSimple(src.get(), u"/f", dst.get(), u"/g", 16, err, errText));
    EXPECT_EQ(Describe(err, errText), "4 OpenDownload: scripted failure; XwCopyFileSimple: too many retries");
    vol->ClearFailures();

    // Kind 8 earns one more start with the locked-files switch, not two.
    struct Case { bool lockedFiles; int failures; bool ok; };
    for (const Case c : {Case{true, 1, true}, Case{true, 2, false}, Case{false, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.lockedFiles) + " " + std::to_string(c.failures));
        // The switch belongs to the connection, so each row connects anew. The scripts are cleared
        // as well, or one left unused by a row could fire in the next.
        auto locked = Mem(u"v", c.lockedFiles);
        vol->ClearFailures();
        for (int i = 1; i <= c.failures; ++i)
            vol->FailOnStart(1, ZotErrType(8));
        EXPECT_EQ(XwCopyFileSimple(locked.get(), u"/f", dst.get(), u"/l", 16, err, errText), c.ok) << U8(errText);
        if (!c.ok) {
            // The kind stays 8, so a caller can still tell this failure from a used-up network
            // retry.
            EXPECT_EQ(err.m_kind, ZotErrType(8));
        }
    }
    vol->ClearFailures();

    // A target whose connection is lost at the end is not closed.
    auto lost = Local<FlakyLocal>("dst");
    lost->loseAfterUpload = true;
    // The body arrives whole, but it cannot be committed over a lost connection, so the copy has
    // to report failure.
    EXPECT_FALSE(XwCopyFileSimple(src.get(), u"/f", lost.get(), u"/x", 16, err, errText));
    EXPECT_EQ(U8(errText), "Skip Close on Disconnected file system");

    // A stop from the progress sink ends the copy with its kind.
    LogSink stopper;
    // The copy function takes no sink, so this one is given to the target's connection. It is
    // declared first in order to outlive that connection.
    stopper.stopAt = 1;
    auto stopping = Local("dst", &stopper);
    EXPECT_FALSE(XwCopyFileSimple(src.get(), u"/f", stopping.get(), u"/s", 16, err, errText));
    EXPECT_EQ(Describe(err, errText), "13 stopped by the user");
}

TEST_F(Transfers, ABodyCutShortIsNeverCommitted)
{
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/f", std::string(50, 'a'));
    auto target = Mem(u"t");

    // Whole by its own length but shorter than listed: the source changed.
    LogSink log;
    auto src = Mem();
    src->SetProgress(&log);
    // The source announces 50 bytes and delivers 50, so the body is complete and the caller's 100
    // is merely out of date. The copy is committed and the difference goes to the source's log at
    // level 2.
    ASSERT_TRUE(XwCopyFileSimple(src.get(), u"/f", target.get(), u"/f", 100, err, errText)) << U8(errText);
    EXPECT_EQ(MemVolume::Get(u"t")->Body(u"/f"), std::string(50, 'a'));
    EXPECT_EQ(log.lines, std::vector<std::string>{"2:mem://v/f: Downloaded 50 bytes, LESS than expected 100 bytes"});
    log.lines.clear();
    ASSERT_TRUE(XwCopyFileSimple(src.get(), u"/f", target.get(), u"/g", 20, err, errText)) << U8(errText);
    // A body longer than listed is treated the same way: logged and kept.
    EXPECT_EQ(log.lines, std::vector<std::string>{"2:mem://v/f: Downloaded 50 bytes, MORE than expected 20 bytes"});

    // No length announced and fewer bytes than listed: a broken transfer,
    // started again and finally refused.
    auto silent = Mem<SilentMem>();
    // Here the caller's 100 is the one length known, so 50 bytes cannot be told from a transfer
    // that broke off.
    EXPECT_FALSE(XwCopyFileSimple(silent.get(), u"/f", target.get(), u"/h", 100, err, errText));
    EXPECT_EQ(Describe(err, errText),
              "5 mem://v/f: body ended after 50 of 100 bytes; XwCopyFileSimple: too many retries");
    // Each attempt had uploaded 50 bytes, but without a commit none of them became a file.
    EXPECT_EQ(MemVolume::Get(u"t")->Find(u"/h"), nullptr);
    // The first start and 18 more.
    EXPECT_EQ(silent->Calls(u"OpenDownload"), 19);
    // With the right size given, the missing announcement does no harm.
    ASSERT_TRUE(XwCopyFileSimple(silent.get(), u"/f", target.get(), u"/h", 50, err, errText)) << U8(errText);
}

// ---- whole bodies -------------------------------------------------------------------------

TEST_F(Transfers, WholeBodiesThroughStringsAndLocalFiles)
{
    auto vol = MemVolume::Get(u"v");
    auto fs = Mem();
    const std::string body = Pattern(100000, 9);
    const CStringA bodyA(body.data(), int(body.size()));

    // One scripted failure each for an upload here and a download below shows that these functions
    // start again by themselves.
    vol->FailOnStart(1, ZotErrNetwork);
    ASSERT_TRUE(XwUploadFileFromString(fs.get(), u"/s", bodyA, err, errText)) << U8(errText);
    EXPECT_EQ(vol->Body(u"/s"), body);
    ASSERT_TRUE(XwUploadFileFromString(fs.get(), u"/empty", CStringA(), err, errText));
    // An empty string must still create a file and not be skipped as nothing to do.
    ASSERT_NE(vol->Find(u"/empty"), nullptr);

    CStringA read;
    vol->FailOnStart(1, ZotErrTryAgain);
    ASSERT_TRUE(XwDownloadFileToString(fs.get(), u"/s", read, 0, err, errText)) << U8(errText);
    // Built with the explicit length, so a zero byte in the body would not cut the comparison
    // short.
    EXPECT_EQ(std::string(read.GetString(), size_t(read.GetLength())), body);

    // The body makes a round trip, from the volume to a local file and from there to a second
    // name, and is compared after each leg.
    ASSERT_TRUE(XwDownloadFileToFile(fs.get(), u"/s", WPath("local"), -1, err, errText)) << U8(errText);
    EXPECT_EQ(ReadFile("local"), body);
    ASSERT_TRUE(XwUploadFileFromFile(fs.get(), u"/again", WPath("local"), err, errText)) << U8(errText);
    EXPECT_EQ(vol->Body(u"/again"), body);

    // Each gives up after its 19th failed start.
    struct Case { std::function<bool()> run; const char* text; };
    // The prefix tells which open failed and the ending names the function that gave up, so a row
    // cannot pass with another function's message.
    const Case cases[] = {
        {[&] { return XwDownloadFileToString(fs.get(), u"/s", read, 0, err, errText); },
         "OpenDownload: scripted failure; XwDownloadFileToString: too many retries"},
        {[&] { return XwDownloadFileToFile(fs.get(), u"/s", WPath("x"), 1, err, errText); },
         "OpenDownload: scripted failure; XwDownloadFileToFile: too many retries"},
        {[&] { return XwUploadFileFromString(fs.get(), u"/u", bodyA, err, errText); },
         "OpenUpload: scripted failure; XwUploadFileFromString: too many retries"},
        {[&] { return XwUploadFileFromFile(fs.get(), u"/u", WPath("local"), err, errText); },
         "OpenUpload: scripted failure; XwUploadFileFromFile: too many retries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each function needs its own 19 scripts. Leftovers would shift the count for the next
        // row.
        vol->ClearFailures();
        for (int i = 1; i <= 19; ++i)
            vol->FailOnStart(1, ZotErrNetwork);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(Describe(err, errText), std::string("4 ") + c.text);
    }
    // With no script left, the failure below can come only from the missing local file.
    vol->ClearFailures();
    EXPECT_FALSE(XwUploadFileFromFile(fs.get(), u"/u", WPath("missing"), err, errText));
    EXPECT_EQ(err.m_kind, ZotErrNotFound);
}

TEST_F(Transfers, ComparingBodies)
{
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/a", "same bytes");
    vol->PutFile(u"/b", "same bytes");
    vol->PutFile(u"/c", "same bytez");
    vol->PutFile(u"/d", "same byte");
    vol->PutFile(u"/e", "");
    vol->PutFile(u"/f", "");
    kvfiletest::WriteBytes(Path("src/a"), "same bytes");
    auto fs = Mem();
    auto other = Mem();
    auto local = Local("src");
    struct Case { XwFileSys* other; const char16_t* a; const char16_t* b; bool same; };
    // /c differs in its last byte and /d is one byte short. /a and /d are tried both ways round,
    // since either side may end first. Two empty bodies are equal, and the last row compares
    // across two kinds of file system.
    const Case cases[] = {
        {other.get(), u"/a", u"/b", true},  {other.get(), u"/a", u"/c", false}, {other.get(), u"/a", u"/d", false},
        {other.get(), u"/d", u"/a", false}, {other.get(), u"/e", u"/f", true},  {other.get(), u"/e", u"/a", false},
        {local.get(), u"/a", u"/a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.a) + " " + U8(c.b));
        // Starts with the wrong answer, so the call has to write the right one.
        bool same = !c.same;
        // Differing bodies are a successful result: the return value tells whether the comparison
        // could be made, and same holds its outcome.
        ASSERT_TRUE(XwCompareFileBodies(fs.get(), c.other, c.a, c.b, -1, -1, same, nullptr, err, errText))
            << U8(errText);
        EXPECT_EQ(same, c.same);
    }
    bool same = true;
    EXPECT_FALSE(XwCompareFileBodies(fs.get(), other.get(), u"/a", u"/none", -1, -1, same, nullptr, err, errText));
    // On failure the answer is false, so a caller who looks at it alone does not take the bodies
    // for equal.
    EXPECT_FALSE(same);
    LogSink stop;
    // Stops at the first progress report, whatever number of bytes it carries.
    stop.stopAt = 0;
    EXPECT_FALSE(XwCompareFileBodies(fs.get(), other.get(), u"/a", u"/b", -1, -1, same, &stop, err, errText));
    EXPECT_EQ(err.m_kind, ZotErrStopped);

    CZotBuffer empty(1);
    // A buffer with no room could take in no data, so reading a character through it is refused
    // with an error and not reported as the end of the body.
    empty.m_nSize = 0;
    uint8_t ch = 0;
    bool end = false;
    EXPECT_FALSE(XwReadCharFromFS(fs.get(), empty, ch, end, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 bad zero buffer size");
}

// ---- folders --------------------------------------------------------------------------------

TEST_F(Transfers, CreatingFolderPaths)
{
    struct Case { const char16_t* path; bool replace; bool ok; const char* text; const char* made; };
    // The file /a/b stands in the way of /a/b/c. With replace it gives way to a folder; without it
    // the call fails and names the address of the obstacle. A folder that already exists counts as
    // success, and a closing slash is accepted.
    const Case cases[] = {
        {u"/a/b/c", true, true, "", "/a/b/c"},
        {u"/a/b/c", false, false, "Cannot create folder because its place is taken by a file with the same name: "
                                   "mem://v/a/b: ", ""},
        {u"/a", false, true, "", "/a"},
        {u"/n1/n2/", false, true, "", "/n1/n2"},
        {u"a/b", false, false, "not absolute path specified", ""},
        {u"/", false, false, "not absolute path specified", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.path) + (c.replace ? " replace" : ""));
        // Every row begins from the same volume, as the first one turns /a/b into a folder. The
        // volume is fetched again after the reset.
        MemVolume::ResetAll();
        auto vol = MemVolume::Get(u"v");
        vol->PutFolder(u"/a");
        vol->PutFile(u"/a/b", "file in the way");
        auto fs = Mem();
        errText.Empty();
        EXPECT_EQ(XwCreateFolderPathInFS(fs.get(), c.path, c.replace, err, errText), c.ok) << U8(errText);
        // Compares as many characters as the row gives, so an empty text matches whatever is
        // there.
        EXPECT_EQ(U8(errText).substr(0, std::strlen(c.text)), c.text);
        if (*c.made) {
            auto* node = vol->Find(W(c.made).GetString());
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->kind, MemVolume::Node::Folder);
        }
        if (!c.replace) {
            // The file must survive in each row that did not ask for replacing, whether the call
            // succeeded or not.
            EXPECT_EQ(vol->Body(u"/a/b"), "file in the way");
        }
    }
}

TEST_F(Transfers, MovingFolders)
{
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/Docs/a.txt", "a", 1500000000);
    vol->PutFile(u"/Docs/sub/b.txt", "b", 1500000001);
    vol->PutLink(u"/Docs/l", u"/Docs/a.txt");

    // A change of case that the direct move refuses goes through the rare name.
    auto blind = Mem<CaseBlindMem>();
    ASSERT_TRUE(XwFsMoveFolder(blind.get(), u"/Docs", u"/DOCS", err, errText)) << U8(errText);
    // Three attempts: the direct one is refused, then the folder goes to the rare name and from
    // there to the new spelling. Neither of the last two is a mere change of case, so both are
    // accepted.
    EXPECT_EQ(blind->moves, (std::vector<std::string>{"/Docs>/DOCS", "/Docs>/_very_rare_folder_name_",
                                                      "/_very_rare_folder_name_>/DOCS"}));
    EXPECT_EQ(vol->Body(u"/DOCS/sub/b.txt"), "b");
    // The name in between must not be left over.
    EXPECT_EQ(vol->Find(u"/_very_rare_folder_name_"), nullptr);

    // A case-sensitive file system does not try it.
    auto exact = Mem();
    EXPECT_FALSE(XwFsMoveFolder(exact.get(), u"/nothing", u"/NOTHING", err, errText));

    // Without a move of its own: item by item, times kept, logged.
    LogSink log;
    auto plain = Mem<CaseBlindMem>();
    // Same class as above, but now it reports that it cannot move, so the function creates
    // folders, moves the items and deletes the emptied source.
    plain->canMove = false;
    plain->SetProgress(&log);
    ASSERT_TRUE(XwFsMoveFolder(plain.get(), u"/DOCS", u"/Moved", err, errText)) << U8(errText);
    EXPECT_EQ(vol->Find(u"/DOCS"), nullptr);
    EXPECT_EQ(vol->Body(u"/Moved/a.txt"), "a");
    EXPECT_EQ(vol->Body(u"/Moved/sub/b.txt"), "b");
    // The time was given when the file was first stored. It has to be carried over, or the moved
    // file would look newly changed.
    EXPECT_EQ(vol->Find(u"/Moved/sub/b.txt")->modTime, 1500000001u);
    ASSERT_NE(vol->Find(u"/Moved/l"), nullptr);
    // The link arrives as a link and is not replaced by a copy of what it points to.
    EXPECT_EQ(vol->Find(u"/Moved/l")->kind, MemVolume::Node::Link);
    // The lines are looked up one by one, so the test does not depend on the order in which items
    // are moved.
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "2:MoveFolder created folder mem://v/Moved"),
              log.lines.end());
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "2:MoveFolder deleted folder mem://v/DOCS"),
              log.lines.end());
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "2:MoveFolder moved File: mem://v/DOCS/a.txt -> mem://v/Moved/a.txt"),
              log.lines.end());

    // The parent /no does not exist and the move does not create it. The text begins with the step
    // that failed.
    EXPECT_FALSE(XwFsMoveFolder(plain.get(), u"/Moved", u"/no/parent", err, errText));
    EXPECT_EQ(U8(errText).rfind("MoveFolder creating folder: ", 0), 0u);
}

TEST_F(Transfers, DeletingATreeNeverFollowsLinks)
{
    std::filesystem::create_directories(Path("src/tree/sub/deeper"));
    WriteFile("src/tree/f", "x");
    WriteFile("src/tree/sub/deeper/g", "y");
    std::filesystem::create_directories(Path("outside"));
    WriteFile("outside/keep", "must survive");
    // One link lies deep inside the tree and the other is itself the path to delete. Both lead to
    // the same outside folder, so following either would destroy the file keep.
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("src/tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("src/toplink").c_str()), 0);
    LogSink log;
    auto fs = Local("src");

    ASSERT_TRUE(XwRecursiveFolderDeleteFS(fs.get(), u"/toplink", &log, err, errText)) << U8(errText);
    // is_symlink looks at the link itself. exists would follow it and could not tell a removed
    // link from a broken one.
    EXPECT_FALSE(std::filesystem::is_symlink(Path("src/toplink")));
    ASSERT_TRUE(XwRecursiveFolderDeleteFS(fs.get(), u"/tree", &log, err, errText)) << U8(errText);
    EXPECT_FALSE(std::filesystem::exists(Path("src/tree")));
    EXPECT_EQ(ReadFile("outside/keep"), "must survive");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "2:Deleted Link: file://" + Path("src/tree/sub/link")),
              log.lines.end());
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "2:Deleted Folder: file://" + Path("src/tree")),
              log.lines.end());

    // Items that cannot be deleted are only logged.
    auto vol = MemVolume::Get(u"v");
    vol->PutFile(u"/t/a", "1");
    vol->PutFile(u"/t/b", "2");
    auto mem = Mem();
    // Just the first delete fails. Which of the two files comes first is left open, so the check
    // below stops at "/t/".
    vol->FailOnCall(u"DeleteFile", 1, ZotErrAccessDenied);
    log.lines.clear();
    // Returns true although something was left, so a caller who must know that the tree is gone
    // has to look for it or read the log.
    ASSERT_TRUE(XwRecursiveFolderDeleteFS(mem.get(), u"/t", &log, err, errText));
    // One line for the file that failed, one for the file that was deleted, and one for the
    // folder, which could not go because it still held the first file.
    EXPECT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].rfind("2:Cannot delete File: mem://v/t/", 0), 0u) << log.lines[0];
    EXPECT_EQ(log.lines[2].rfind("2:Cannot delete Folder: mem://v/t", 0), 0u) << log.lines[2];
    EXPECT_NE(vol->Find(u"/t"), nullptr);

    // A null file system is answered with an error text and not dereferenced.
    EXPECT_FALSE(XwRecursiveFolderDeleteFS(nullptr, u"/t", &log, err, errText));
    EXPECT_EQ(U8(errText), "no file system");
}

TEST_F(Transfers, ConnectingByAddress)
{
    // The address is resolved through the factory, which knows the file prefix only while the
    // library is running.
    QvInitXwFileSysLib();
    ZOT::CZotAutoPtr<XwFileSys> owner;
    XwConnectInfo conn;
    conn.m_sUrl = W("file://" + Path("src"));
    // The function picks the class by prefix, connects it and leaves the object in owner, which
    // frees it later.
    ASSERT_TRUE(XwConnectAnyFS(conn, nullptr, owner, err, errText)) << U8(errText);
    ASSERT_NE(static_cast<XwFileSys*>(owner), nullptr);
    EXPECT_TRUE(owner->IsConnected());
    EXPECT_EQ(U8(owner->GetStr(XwFileSys::FSP_NAME)), "My Mac");
    conn.m_sUrl = u"nope://x";
    EXPECT_FALSE(XwConnectAnyFS(conn, nullptr, owner, err, errText));
    EXPECT_EQ(Describe(err, errText), "6 XwConnectAnyFS Cannot create FS instance for: nope://x");
    // A failed call empties owner, so the connection from before cannot be mistaken for one to the
    // new address.
    EXPECT_EQ(static_cast<XwFileSys*>(owner), nullptr);
    QvUninitXwFileSysLib();
}

} // namespace
