#include "QvSharedData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "QvLock.h"
#include "bus/DistributedBus.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

// A segment of the case's own (its own runtime folder), attached while the
// case runs.
class QvSharedDataTest : public kvtest::ScratchDirTest
{
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        ASSERT_EQ(::chmod(m_root.c_str(), 0700), 0);
        platform::SetRuntimeFolderForTest(m_root);
        m_memory = std::make_unique<MacSharedMemory>(u"test");
        ASSERT_NE(m_memory->shareMemoryHandle(), 0);
    }
    void TearDown() override
    {
        m_memory.reset();
        platform::SetRuntimeFolderForTest("");
        ScratchDirTest::TearDown();
    }

    static const unsigned char* Raw() { return reinterpret_cast<const unsigned char*>(g_pSharedData); }
    static char16_t UnitAt(size_t offset)
    {
        char16_t unit;
        std::memcpy(&unit, Raw() + offset, 2);
        return unit;
    }

    std::unique_ptr<MacSharedMemory> m_memory;
};

CStringW Units(int count, char16_t first = u'a')
{
    CStringW text;
    for (int i = 0; i < count; ++i)
        text.AppendChar(static_cast<char16_t>(first + i % 26));
    return text;
}

TEST_F(QvSharedDataTest, PasswordSlotsCutClearAndReportEmptiness)
{
    struct Case
    {
        int length;
        int kept;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {49, 49}, {50, 50}, {51, 50}, {300, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const CStringW password = Units(c.length);
        g_pSharedData->SetMasterPassword(password);
        g_pSharedData->SetCurrentPassword(password);
        EXPECT_EQ(g_pSharedData->GetMasterPassword(), password.Left(c.kept));
        EXPECT_EQ(g_pSharedData->GetCurrentPassword(), password.Left(c.kept));
        EXPECT_EQ(UnitAt(8 + 2 * 50), 0);
        EXPECT_EQ(UnitAt(110 + 2 * 50), 0);
        signed char masterEmpty = -1;
        signed char currentEmpty = -1;
        g_pSharedData->ArePasswordsEmpty(masterEmpty, currentEmpty);
        EXPECT_EQ(masterEmpty, c.kept == 0 ? 1 : 0);
        EXPECT_EQ(currentEmpty, c.kept == 0 ? 1 : 0);
        EXPECT_EQ(QvHasCachedPasswords(), c.kept != 0);
    }
    // The slot holds the scrambled text, not the clear one.
    g_pSharedData->SetMasterPassword(u"open sesame");
    CStringW scrambled(u"open sesame");
    QvSimpleGarbleW(scrambled);
    for (int i = 0; i < scrambled.GetLength(); ++i)
        EXPECT_EQ(UnitAt(8 + 2 * i), scrambled[i]);
    EXPECT_EQ(UnitAt(8 + 2 * scrambled.GetLength()), 0);
    // A shorter password leaves nothing of the longer one behind it.
    g_pSharedData->SetMasterPassword(u"ab");
    for (int i = 3; i <= 50; ++i)
        EXPECT_EQ(UnitAt(8 + 2 * i), 0) << i;
}

TEST_F(QvSharedDataTest, ScrambledPasswordsNeverHoldAZeroUnitBeforeTheirEnd)
{
    // Every non-zero UTF-16 unit, fifty at a time.
    for (int first = 1; first <= 0xFFFF; first += 50) {
        CStringW password;
        for (int u = first; u < first + 50 && u <= 0xFFFF; ++u)
            password.AppendChar(static_cast<char16_t>(u));
        g_pSharedData->SetMasterPassword(password);
        for (int i = 0; i < password.GetLength(); ++i)
            ASSERT_NE(UnitAt(8 + 2 * i), 0) << "unit " << (first + i);
        ASSERT_EQ(g_pSharedData->GetMasterPassword(), password);
    }
}

TEST_F(QvSharedDataTest, GeneratedPasswordHistoryKeepsTheNewestEight)
{
    for (int i = 1; i <= 9; ++i)
        g_pSharedData->AddGenPassword(CStringW(u"gen-") + static_cast<char16_t>(u'0' + i));
    EXPECT_EQ(g_pSharedData->GetGenPassword(0), u"gen-9");
    EXPECT_EQ(g_pSharedData->GetGenPassword(7), u"gen-2");
    for (int i = 0; i < MAX_GEN_PASSWORD_NUM; ++i)
        EXPECT_NE(g_pSharedData->GetGenPassword(i), u"gen-1");

    const CStringW longOne = Units(600);
    g_pSharedData->AddGenPassword(longOne);
    EXPECT_EQ(g_pSharedData->GetGenPassword(0), longOne.Left(511));
    EXPECT_EQ(UnitAt(1815 + 2 * 511), 0);
    EXPECT_EQ(g_pSharedData->GetGenPassword(1), u"gen-9");

    struct Case
    {
        int index;
        const char16_t* expression;
    };
    const Case bad[] = {{8, u"nIx < MAX_GEN_PASSWORD_NUM"}, {-1, u"nIx >= 0"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.index);
        kvtest::AssertCapture asserts;
        EXPECT_EQ(g_pSharedData->GetGenPassword(c.index), u"");
        EXPECT_TRUE(asserts.Mentions(c.expression));
    }

    g_pSharedData->ClearGenPasswords();
    EXPECT_EQ(g_pSharedData->GetGenPassword(0), u"");
}

TEST_F(QvSharedDataTest, AcceptingTypedPasswords)
{
    int asked = 0;
    int answer = 2;
    const auto classify = [&](const CStringW&) {
        ++asked;
        return answer;
    };
    bool asMaster = false;
    EXPECT_FALSE(QvAddCachedPassword(u"", classify, asMaster));
    EXPECT_EQ(asked, 0);

    EXPECT_TRUE(QvAddCachedPassword(u"master", classify, asMaster));
    EXPECT_TRUE(asMaster);
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), u"master");

    // The master password again: nothing asked, nothing changed.
    EXPECT_FALSE(QvAddCachedPassword(u"master", classify, asMaster));
    EXPECT_EQ(asked, 1);

    // Opens some items but not others: the current slot, master kept.
    answer = 3;
    EXPECT_TRUE(QvAddCachedPassword(u"other", classify, asMaster));
    EXPECT_FALSE(asMaster);
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), u"master");
    EXPECT_EQ(g_pSharedData->GetCurrentPassword(), u"other");
    // The comparison keeps case.
    answer = 1;
    EXPECT_TRUE(QvAddCachedPassword(u"MASTER", classify, asMaster));
    EXPECT_EQ(g_pSharedData->GetCurrentPassword(), u"MASTER");
    EXPECT_EQ(QvGetLockLevel(), QV_LOCK_LEVEL__NULL);
}

TEST_F(QvSharedDataTest, ANewGoFillRequestMovesTheSharedGenerationOn)
{
    const uint32_t start = QvGetGoFillGeneration();
    QvSetGoFillGlobal(1, 1, 0, u"https://bank.example/", true);
    EXPECT_EQ(QvGetGoFillGeneration(), start + 1 == 0 ? 1u : start + 1);
    const uint32_t made = QvGetGoFillGeneration();
    // An update in place and a clear keep it; the same request made again does not.
    QvSetGoFillGlobal(1, 0, 0, u"https://bank.example/");
    QvClearGoFillGlobal();
    EXPECT_EQ(QvGetGoFillGeneration(), made);
    QvSetGoFillGlobal(1, 1, 0, u"https://bank.example/", true);
    EXPECT_NE(QvGetGoFillGeneration(), made);
    // It lives in the extension block's first word, which was reserved, and wraps past 0.
    uint32_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<const uint8_t*>(g_pSharedDataExt), sizeof stored);
    EXPECT_EQ(stored, QvGetGoFillGeneration());
    g_pSharedDataExt->m_dwGoFillGeneration = 0xffffffffu;
    QvSetGoFillGlobal(1, 1, 0, u"https://bank.example/", true);
    EXPECT_EQ(QvGetGoFillGeneration(), 1u);
    QvClearGoFillGlobal();
}

TEST_F(QvSharedDataTest, GoFillCurrentItemCountersAndBytes)
{
    {
        kvtest::AssertCapture traces;
        QvSetGoFillGlobal(1, 1, 1, u"https://bank.example/login");
        EXPECT_NE(traces.Seen().find(u"SGF: gf=1 sb=1 u=https://bank.example/login"), std::u16string::npos);
    }
    signed char fill = 0, submit = 0, multi = 0;
    CStringW url;
    QvGetGoFillGlobal(fill, submit, multi, url);
    EXPECT_EQ(fill, 1);
    EXPECT_EQ(submit, 1);
    EXPECT_EQ(multi, 1);
    EXPECT_EQ(url, u"https://bank.example/login");
    QvClearGoFillGlobal();
    QvGetGoFillGlobal(fill, submit, multi, url);
    EXPECT_EQ(fill, 0);
    EXPECT_EQ(submit, 0);
    EXPECT_EQ(multi, 0);
    EXPECT_EQ(url, u"");

    const CStringW longUrl = Units(5000);
    QvSetGoFillGlobal(0, 0, 0, longUrl);
    QvGetGoFillGlobal(fill, submit, multi, url);
    EXPECT_EQ(url, longUrl.Left(4095));

    QvSetCurrentName(2, 0x100, Units(5000));
    int32_t type = 0, mode = 0;
    CStringW name;
    QvGetCurrentName(type, mode, name, false);
    EXPECT_EQ(name.GetLength(), 4095);
    QvSetCurrentName(2, 0x101, u"Banks/My Bank");
    QvGetCurrentName(type, mode, name, true);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(mode, 0x101);
    EXPECT_EQ(name, u"Banks/My Bank");
    QvGetCurrentName(type, mode, name, false);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(name, u"");

    // A fresh segment: both counters read as 1 after their first reader.
    EXPECT_EQ(QvReadDataTimeStamp(), 1u);
    EXPECT_EQ(QvReadLogoffCounter(), 1u);
    EXPECT_EQ(QvBumpDataTimeStamp(), 2u);
    EXPECT_EQ(QvReadDataTimeStamp(), 2u);
    EXPECT_EQ(QvBumpLogoffCounter(), 2u);

    QvSetLastActivityTime(1700000000);
    EXPECT_EQ(QvGetLastActivityTime(), 1700000000);
    QvSetSyncBusy(1);
    EXPECT_EQ(QvGetSyncBusy(), 1);
}

TEST_F(QvSharedDataTest, OffsetsAsASeparatePython3ProcessReadsThem)
{
    KV_REQUIRE_PEER(python, "python3");
    g_pSharedData->SetMasterPassword(u"pw\u00e9");
    g_pSharedData->AddGenPassword(u"gen");
    EXPECT_EQ(QvReadDataTimeStamp(), 1u);
    QvBumpDataTimeStamp();
    QvBumpDataTimeStamp(); // 3
    QvReadLogoffCounter();  // 1
    QvSetLastActivityTime(-5);
    QvSetGoFillGlobal(1, 0, 1, u"https://x.example/\u00fc");
    QvSetCurrentName(2, 0x601, u"Sites/ads");
    QvSetSyncBusy(1);

    const std::string script = R"PY(
import ctypes, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmdt.argtypes = [ctypes.c_void_p]
shmid = int(sys.stdin.readline())
addr = libc.shmat(shmid, None, 0o10000)
if addr is None or addr == ctypes.c_void_p(-1).value:
    print("attach failed"); sys.exit(1)
b = ctypes.string_at(addr, 297056)
libc.shmdt(addr)
def text(o):
    n = 0
    while b[o + 2 * n:o + 2 * n + 2] != b"\0\0":
        n += 1
    return b[o:o + 2 * n].decode("utf-16-le")
E = 10008
print("ts", struct.unpack_from("<I", b, 0)[0])
print("tszero", struct.unpack_from("<I", b, 4)[0])
print("logoff", struct.unpack_from("<I", b, 212)[0])
print("activity", struct.unpack_from("<i", b, 220)[0])
print("fill", b[494], "submit", b[495], "busy", b[10007], "multi", b[E + 16400])
print("master", b[8:8 + 8].hex())
print("gen0", b[1815:1815 + 8].hex())
print("mode", struct.unpack_from("<i", b, E + 8)[0], "type", struct.unpack_from("<i", b, E + 12)[0])
print("name", text(E + 16).encode("utf-8").hex())
print("url", text(E + 8208).encode("utf-8").hex())
)PY";
    std::string out;
    ASSERT_EQ(kvtest::RunPeer({python, "-c", script}, std::to_string(m_memory->segmentId()) + "\n", out), 0)
        << out;

    auto hexOf = [](const CStringW& scrambledSource) {
        CStringW s = scrambledSource;
        QvSimpleGarbleW(s);
        std::string hex;
        char buf[8];
        for (int i = 0; i < s.GetLength(); ++i) {
            std::snprintf(buf, sizeof buf, "%02x%02x", s[i] & 0xFF, s[i] >> 8);
            hex += buf;
        }
        return hex + "0000";
    };
    auto utf8Hex = [](const CStringW& text) {
        const CStringA utf8 = QvUnicodeToUtf8(text);
        std::string hex;
        char buf[4];
        for (int i = 0; i < utf8.GetLength(); ++i) {
            std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(utf8[i]));
            hex += buf;
        }
        return hex;
    };
    const std::string expected = "ts 3\n"
                                 "tszero 0\n"
                                 "logoff 1\n"
                                 "activity -5\n"
                                 "fill 1 submit 0 busy 1 multi 1\n"
                                 "master " + hexOf(u"pw\u00e9") + "\n"
                                 "gen0 " + hexOf(u"gen") + "\n"
                                 "mode 1537 type 2\n"
                                 "name " + utf8Hex(u"Sites/ads") + "\n"
                                 "url " + utf8Hex(u"https://x.example/\u00fc") + "\n";
    EXPECT_EQ(out, expected);
}

// ---- several real processes ------------------------------------------------------------

// A forked child that runs body, which hands lines back through report.
// A child that gets stuck is ended by an alarm, so the parent never hangs.
struct Child
{
    pid_t pid = -1;
    int out = -1;

    using Report = std::function<void(const std::string&)>;

    static Child Run(const std::function<void(const Report&)>& body)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        Child child;
        child.pid = ::fork();
        if (child.pid == 0) {
            ::close(fds[0]);
            ::alarm(30);
            body([&](const std::string& line) {
                const std::string text = line + "\n";
                (void)!::write(fds[1], text.data(), text.size());
            });
            ::_exit(0);
        }
        ::close(fds[1]);
        child.out = fds[0];
        return child;
    }
    // The next line the child wrote, without its line end.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Everything else the child wrote; waits for it to end.
    std::string Finish()
    {
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = ::read(out, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<size_t>(n));
        ::close(out);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            text += "<child failed>";
        return text;
    }
};

// A pipe a child waits on until the parent opens it.
struct Gate
{
    int fds[2] = {-1, -1};
    Gate() { EXPECT_EQ(::pipe(fds), 0); }
    ~Gate()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void Open() { (void)!::write(fds[1], "x", 1); }
    void Wait()
    {
        char c;
        (void)!::read(fds[0], &c, 1);
    }
};

// What a program sees of the session, as one line.
std::string Snapshot()
{
    signed char fill = 0, submit = 0, multi = 0;
    CStringW url;
    QvGetGoFillGlobal(fill, submit, multi, url);
    int32_t type = 0, mode = 0;
    CStringW name;
    QvGetCurrentName(type, mode, name, false);
    std::ostringstream s;
    s << QvUnicodeToUtf8(g_pSharedData->GetMasterPassword()).GetString() << "|"
      << QvUnicodeToUtf8(g_pSharedData->GetCurrentPassword()).GetString() << "|" << QvReadDataTimeStamp() << "|"
      << QvReadLogoffCounter() << "|" << int(fill) << int(submit) << int(multi) << "|"
      << QvUnicodeToUtf8(url).GetString() << "|" << type << "/" << mode << " "
      << QvUnicodeToUtf8(name).GetString();
    return s.str();
}

TEST_F(QvSharedDataTest, ThreeProcessesShareOneSession)
{
    KV_REQUIRE_PEER(ipcs, "ipcs");
    const int id = m_memory->segmentId();
    g_pSharedData->SetMasterPassword(u"Secret-1");
    QvBumpDataTimeStamp();
    QvBumpLogoffCounter();
    QvSetGoFillGlobal(1, 1, 0, u"https://bank.example/");
    QvSetCurrentName(2, 0x100, u"Banks/My Bank");

    // Each child is a program of its own: it drops what fork handed down,
    // attaches by itself, reports what it sees, makes its change and stays
    // attached until the parent lets it go.
    Gate releaseB;
    Gate releaseC;
    auto program = [&](Gate& release, const std::function<void()>& change) {
        return [&, change](const Child::Report& report) {
            m_memory->disconnectSharedData();
            MacSharedMemory own(u"test");
            if (own.shareMemoryHandle() == 0)
                return report("not attached");
            report(Snapshot());
            change();
            report("changed");
            release.Wait();
            own.disconnectSharedData();
        };
    };
    Child b = Child::Run(program(releaseB, [] {
        g_pSharedData->SetCurrentPassword(u"from-B");
        QvBumpDataTimeStamp();
        QvClearGoFillGlobal();
    }));
    EXPECT_EQ(b.ReadLine(), "Secret-1||1|1|110|https://bank.example/|2/256 Banks/My Bank");
    EXPECT_EQ(b.ReadLine(), "changed");

    Child c = Child::Run(program(releaseC, [] { QvSetCurrentName(1, 0x200, u"Contacts/Ann"); }));
    EXPECT_EQ(c.ReadLine(), "Secret-1|from-B|2|1|000||2/256 Banks/My Bank");
    EXPECT_EQ(c.ReadLine(), "changed");
    EXPECT_EQ(Snapshot(), "Secret-1|from-B|2|1|000||1/512 Contacts/Ann");
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), 3);

    // Programs leaving do not take the segment with them while one stays.
    releaseB.Open();
    EXPECT_EQ(b.Finish(), "");
    releaseC.Open();
    EXPECT_EQ(c.Finish(), "");
    EXPECT_EQ(platform::SharedSegment::AttachCount(id), 1);
    EXPECT_EQ(g_pSharedData->GetCurrentPassword(), u"from-B");

    // The last program to detach removes the segment.
    m_memory->disconnectSharedData();
    std::string listing;
    ASSERT_EQ(kvtest::RunPeer({ipcs, "-m"}, "", listing), 0);
    EXPECT_EQ(listing.find(" " + std::to_string(id) + " "), std::string::npos) << listing;

    // And the next start finds a clean block.
    m_memory->connectSharedData();
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), u"");
    EXPECT_EQ(QvReadDataTimeStamp(), 1u);
}

TEST_F(QvSharedDataTest, AProgramKilledWhileHoldingTheLockDoesNotBlockTheOthers)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        m_memory->disconnectSharedData();
        MacSharedMemory own(u"test");
        CQvDoubleLock both("holder", g_csLocalDataAccess, g_SharedDataMutex);
        g_pSharedData->SetMasterPassword(u"set-by-the-dead");
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(g_pSharedData->GetMasterPassword(), u"set-by-the-dead");
    EXPECT_TRUE(QvHasCachedPasswords());
}

TEST(QvSharedDataPrivate, BeforeAttachingEveryOperationWorksOnTheProcesssOwnBlock)
{
    ASSERT_FALSE(QvIsSharedDataAttached());
    g_pSharedData->SetCurrentPassword(u"private");
    EXPECT_EQ(g_pSharedData->GetCurrentPassword(), u"private");
    EXPECT_TRUE(QvHasCachedPasswords());
    g_pSharedData->SetCurrentPassword(u"");
    EXPECT_FALSE(QvHasCachedPasswords());
}

} // namespace
