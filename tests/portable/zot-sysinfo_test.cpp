#include "zot-sysinfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "machine/Machine.h"
#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-fileio_test.h"
#include "zot-log.h"

namespace {

using kvfiletest::ScratchDir;
using kvfiletest::U8;
using kvfiletest::W;

// A scratch folder that stands in for the machine's /etc while a test runs.
class ZotSysInfo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.Ok());
        ASSERT_EQ(::mkdir(m_root.P("etc").c_str(), 0755), 0);
        platform::SetMachineRootForTest(m_root.Path());
    }
    void TearDown() override { platform::SetMachineRootForTest(""); }

    void WriteEtc(const std::string& name, const std::string& text) { kvfiletest::WriteBytes(m_root.P("etc/" + name), text); }

    ScratchDir m_root;
};

TEST(ZotSysInfoVersion, VersionTextGivesTheNumbers)
{
    struct Case
    {
        const char16_t* text;
        int32_t before[3];
        int32_t after[3];
    };
    const Case cases[] = {
        {u"10.9.5", {0, 0, 0}, {10, 9, 5}},
        {u"10.9", {7, 7, 7}, {10, 9, 7}}, // a missing piece leaves its number
        {u"12", {7, 7, 7}, {12, 7, 7}},
        {u" 11. 2x.\t3.4.5", {0, 0, 0}, {11, 2, 3}}, // white space, then digits up to another character
        {u"a.-1.", {7, 7, 7}, {0, 0, 0}},
        {u"99999999999.1.1", {0, 0, 0}, {INT32_MAX, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        std::memcpy(g_osver, c.before, sizeof c.before);
        g_osver[3] = 0;
        XwSetOsVersion(u"MacOS", c.text);
        EXPECT_EQ(g_sOSversion, CStringW(u"MacOS ") + c.text);
        EXPECT_EQ(g_osver[0], c.after[0]);
        EXPECT_EQ(g_osver[1], c.after[1]);
        EXPECT_EQ(g_osver[2], c.after[2]);
        EXPECT_EQ(g_osver[3], 3);
    }
}

TEST_F(ZotSysInfo, OsInfoFromTheSystemFiles)
{
    WriteEtc("os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    CStringW errText;
    EXPECT_TRUE(XwGetOsInfo(errText)) << U8(errText);
    EXPECT_EQ(g_sOSversion, CStringW(u"Debian GNU/Linux 12.0.0"));
    EXPECT_EQ(g_osver[0], 12);
    EXPECT_EQ(g_osver[1], 0);
    EXPECT_EQ(g_osver[2], 0);
    EXPECT_EQ(g_osver[3], 3);
    EXPECT_TRUE(g_bInteractiveDesktop);
    EXPECT_EQ(g_IE_VerMajor, 0); // no Safari here
    EXPECT_EQ(g_IE_BuildMinor, 0);
    EXPECT_FALSE(isDeprecatedMacOS());

    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(U8(g_sExePath), exe);
    EXPECT_EQ(g_sModulePath, g_sExePath);
    EXPECT_EQ(g_sExeName, CStringW(u"portable_tests"));
    EXPECT_EQ(U8(g_sModuleDir), U8(g_sExeDir) + "/");

    WriteEtc("os-release", "NAME=Ubuntu\nVERSION_ID=22.04\n");
    EXPECT_TRUE(XwGetOsInfo(errText));
    EXPECT_EQ(g_sOSversion, CStringW(u"Ubuntu 22.4.0"));
    EXPECT_EQ(g_osver[1], 4);
}

TEST(ZotSysInfoExePath, SplitsThePath)
{
    struct Case
    {
        const char16_t* path;
        const char16_t* name;
        const char16_t* dir;
        const char16_t* moduleDir;
    };
    const Case cases[] = {
        {u"/Applications/X.app/Contents/MacOS/Prog", u"prog", u"/Applications/X.app/Contents/MacOS",
         u"/Applications/X.app/Contents/MacOS/"},
        {u"/usr/bin/Kelvanor-\u00c9dit", u"kelvanor-\u00e9dit", u"/usr/bin", u"/usr/bin/"},
        {u"/prog", u"prog", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.path)));
        XwSetExePath(c.path);
        EXPECT_EQ(g_sExePath, CStringW(c.path));
        EXPECT_EQ(g_sModulePath, CStringW(c.path));
        EXPECT_EQ(g_sExeName, CStringW(c.name));
        EXPECT_EQ(g_sExeDir, CStringW(c.dir));
        EXPECT_EQ(g_sModuleDir, CStringW(c.moduleDir));
    }
}

// The identifiers are the MD5 of the machine identifier; the text form is
// what a GUID of those 16 bytes reads as (first three fields little-endian).
TEST_F(ZotSysInfo, MachineIdentifiers)
{
    KV_REQUIRE_PEER(python, "python3");
    const std::string id = "0123456789abcdef0123456789abcdef";
    WriteEtc("machine-id", id + "\n");
    std::string expected;
    ASSERT_EQ(kvtest::RunPython("import hashlib, sys, uuid\n"
                                "d = hashlib.md5(sys.stdin.read().encode()).digest()\n"
                                "print(d.hex())\n"
                                "print('{' + str(uuid.UUID(bytes_le=d)).upper() + '}')\n",
                                id, expected),
              0);

    CStringA serial;
    ASSERT_TRUE(GetMacSerialNumber(serial));
    EXPECT_EQ(serial, CStringA(id.c_str()));

    _GUID computer;
    _GUID account;
    CStringW errText;
    ASSERT_TRUE(XwGetComputerGUID(computer, errText));
    ASSERT_TRUE(XwGetUserAccountID(account, errText));
    EXPECT_EQ(std::memcmp(&computer, &account, sizeof computer), 0);
    std::string hex;
    for (size_t i = 0; i < sizeof computer; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", reinterpret_cast<const unsigned char*>(&computer)[i]);
        hex += digits;
    }
    const std::string text = U8(XwGetUserAccountID());
    EXPECT_EQ(hex + "\n" + text + "\n", expected);
    EXPECT_EQ(text.size(), 38u);
}

TEST_F(ZotSysInfo, NoMachineIdentifier)
{
    const char* contents[] = {nullptr, "", "uninitialized\n", "0123456789ABCDEF0123456789ABCDEF\n"};
    for (const char* content : contents) {
        SCOPED_TRACE(content ? content : "<missing>");
        if (content)
            WriteEtc("machine-id", content);
        CStringA serial("old");
        EXPECT_FALSE(GetMacSerialNumber(serial));
        EXPECT_EQ(serial, CStringA());
        _GUID guid;
        std::memset(&guid, 0xAA, sizeof guid);
        CStringW errText;
        EXPECT_FALSE(XwGetComputerGUID(guid, errText));
        EXPECT_EQ(errText, CStringW(u"cannot get serial number"));
        const _GUID zero = {};
        EXPECT_EQ(std::memcmp(&guid, &zero, sizeof guid), 0);
        EXPECT_EQ(XwGetUserAccountID(), CStringW());
    }
}

TEST(ZotSysInfoAffID, ValidIds)
{
    struct Case
    {
        const char16_t* id;
        bool valid;
    };
    const Case cases[] = {{u"a1_B2", true}, {u"ZZZZZ", true}, {u"_____", true}, {u"a1-b2", false},
                          {u"a1b2", false}, {u"a1b2c3", false}, {u"", false}, {u"a1b\u00e92", false},
                          {u"a1 b2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.id)));
        EXPECT_EQ(IsAffIDValid(c.id), c.valid);
    }
}

TEST(ZotSysInfoAffID, SplittingAtTheLastCharacter)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* right;
        const char16_t* left;
    };
    const Case cases[] = {{u"a.b.c", u"c", u"a.b"}, {u"abc", u"abc", u"abc"}, {u"abc.", u"", u"abc"},
                          {u".abc", u"abc", u""}, {u"", u"", u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.text)));
        EXPECT_EQ(StrRightToChar(c.text, u'.'), CStringW(c.right));
        EXPECT_EQ(StrSepToRight(c.text, u'.'), CStringW(c.left));
    }
}

TEST(ZotSysInfoAffID, FromFileName)
{
    struct Case
    {
        const char16_t* name;
        bool accepted;
        const char16_t* id;
    };
    const Case cases[] = {
        {u"kelvanor-mac-ab1_2.dmg", true, u"ab1_2"},
        {u"KELVANOR-MAC-ab1_2 (1).DMG", true, u"ab1_2"},
        {u"kelvanor-mac-ab1_2-1.dmg", true, u"ab1_2"},
        {u"kelvanor-mac-ab1_2(2).dmg", true, u"ab1_2"},
        {u"kelvanor-mac.dmg", true, u""},
        {u"kelvanor-mac-abc.dmg", true, u""},
        {u"kelvanor-mac-ab1_23.dmg", true, u""},
        {u"kelvanor-mac-.dmg", true, u""},
        {u"kelvanor-mac-ab1_2.zip", false, u"old"},
        {u"other-ab1_2.dmg", false, u"old"},
        {u"kelvanor-ma.dmg", false, u"old"},
        {u"kelvanor-mac-ab1_2", false, u"old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.name)));
        CStringW id(u"old");
        EXPECT_EQ(AffIDFromFileName(c.name, u"kelvanor-mac", u"dmg", id), c.accepted);
        EXPECT_EQ(id, CStringW(c.id));
    }
}

class ZotSysInfoDownloads : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }

    // A download modified at the given time.
    void Download(const std::string& rel, time_t modTime)
    {
        kvfiletest::WriteBytes(m_dir.P(rel), "installer");
        const struct timespec times[2] = {{modTime, 0}, {modTime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, m_dir.P(rel).c_str(), times, 0), 0);
    }

    ScratchDir m_dir;
};

TEST_F(ZotSysInfoDownloads, NewestDownloadDecides)
{
    ASSERT_EQ(::mkdir(m_dir.P("a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(m_dir.P("b").c_str(), 0700), 0);
    Download("a/kelvanor-mac-old01.dmg", 1000);
    Download("a/unrelated.dmg", 5000);
    Download("a/kelvanor-mac-new02 (1).dmg", 3000);
    Download("b/Kelvanor-Mac-mid03.DMG", 2000);

    ZOT::CZotList<CStringW> folders;
    folders.AddTail(W(m_dir.P("a")));
    folders.AddTail(W(m_dir.P("b")));
    CStringW affId;
    CStringW errText;
    EXPECT_TRUE(AffIDFromBrowsersDownload(u"kelvanor-mac.dmg", folders, affId, errText)) << U8(errText);
    EXPECT_EQ(affId, CStringW(u"new02"));
    EXPECT_EQ(errText, CStringW());

    // The newest download without a valid id fails the search, even though
    // older ones carry one.
    Download("b/kelvanor-mac.dmg", 4000);
    EXPECT_FALSE(AffIDFromBrowsersDownload(u"kelvanor-mac.dmg", folders, affId, errText));
    EXPECT_EQ(affId, CStringW());
    EXPECT_EQ(errText, CStringW(u"cannot find affid in browser download dirs: "));
}

TEST_F(ZotSysInfoDownloads, UnlistableFoldersAreReported)
{
    ASSERT_EQ(::mkdir(m_dir.P("good").c_str(), 0700), 0);
    Download("good/kelvanor-mac-ab1_2.dmg", 1000);
    ZOT::CZotList<CStringW> folders;
    folders.AddTail(W(m_dir.P("missing")));
    folders.AddTail(W(m_dir.P("good")));

    // The library's log records each folder searched.
    g_lf.SetLogFolder(W(m_dir.Path()));
    g_lf.SetLogName(u"library.log");
    CStringW affId;
    CStringW errText;
    const bool found = AffIDFromBrowsersDownload(u"kelvanor-mac.dmg", folders, affId, errText);
    g_lf.SetLogName(u"");
    EXPECT_TRUE(found);
    EXPECT_EQ(affId, CStringW(u"ab1_2"));
    EXPECT_NE(U8(errText).find(m_dir.P("missing")), std::string::npos) << U8(errText);
    const std::string log = kvfiletest::ReadBytes(m_dir.P("library.log"));
    EXPECT_NE(log.find("AffIDFromBrowsersDownload: productExt=dmg productFileName=kelvanor-mac folder=" +
                       m_dir.P("good") + "\n"),
              std::string::npos)
        << log;

    // Nothing usable anywhere: the listing errors follow the message.
    folders.RemoveTail();
    errText = u"";
    EXPECT_FALSE(AffIDFromBrowsersDownload(u"kelvanor-mac.dmg", folders, affId, errText));
    EXPECT_EQ(U8(errText).rfind("cannot find affid in browser download dirs: cannot list folder " + m_dir.P("missing"),
                                0),
              0u)
        << U8(errText);
}

TEST(ZotSysInfoDownloadFolders, IsTheUsersDownloads)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        GTEST_SKIP() << "HOME is not set";
    ZOT::CZotList<CStringW> folders;
    XwGetBrowserDownloadFolders(folders);
    ASSERT_EQ(folders.GetCount(), 1u);
    EXPECT_EQ(U8(folders.GetHead()), std::string(home) + "/Downloads");
}

} // namespace
