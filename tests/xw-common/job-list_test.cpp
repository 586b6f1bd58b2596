#include "job-list.h"
#include "xw-url.h"

#include "portable/zot-zstream_test.h"
#include "support/AssertCapture.h"
#include "support/ZotPrint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using kvzstream::MemoryStream;

std::string Narrow(const CStringW& s)
{
    return kvfiletest::U8(s);
}

std::string WriteWith(const std::function<bool(ZotStream&, ZotTermErr&, CStringW&)>& put)
{
    MemoryStream out;
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(out.Open(false, err, text));
    EXPECT_TRUE(put(out, err, text)) << Narrow(text);
    return out.m_data;
}

std::string Tix(const XwConnectInfo& c, bool all)
{
    return WriteWith([&](ZotStream& s, ZotTermErr& e, CStringW& t) { return c.PutTix(s, all, 1, e, t); });
}

std::string Tic(const XwConnectInfo& c)
{
    return WriteWith([&](ZotStream& s, ZotTermErr& e, CStringW& t) { return c.PutTic(s, e, t); });
}

// Reads a record; "" on success, else the error text.
std::string ReadTix(const std::string& bytes, XwConnectInfo& c)
{
    MemoryStream in(bytes);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(in.Open(true, err, text));
    return c.GetTix(in, err, text) ? "" : Narrow(text);
}

std::string ReadTic(const std::string& bytes, XwConnectInfo& c)
{
    MemoryStream in(bytes);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(in.Open(true, err, text));
    return c.GetTic(in, err, text) ? "" : Narrow(text);
}

// A description with every member away from its initial value.
XwConnectInfo Full()
{
    XwConnectInfo c;
    c.m_sUrl = u"https://dav.example.net/Daten/K\u00e4se";
    c.m_sUserID = u"j\u00fcrgen";
    c.SetPwd(u"s3cr\u00eat pass");
    c.m_sDeviceID = "dev-17";
    c.m_sPrivateKey = u"/home/u/.key";
    c.m_sAccessPolicy = u"private";
    for (bool* b : {&c.m_bCompress, &c.m_bUncompress, &c.m_bFatLike, &c.m_bTimeTranslate, &c.m_bUnmountOnDisconnect,
                    &c.m_bBadCerts, &c.m_bWinInet, &c.m_bReducedRedundancy, &c.m_bServerSideEncryption,
                    &c.m_bUseAws4Auth, &c.m_bImportExportNativeFiles, &c.m_bImplicitMode, &c.m_bActiveMode,
                    &c.m_bUseMDTM, &c.m_bUseLISTla})
        *b = true;
    for (bool* b : {&c.m_bUseProxy, &c.m_bUtf8, &c.m_bHostBasedAddr, &c.m_bUseMLSD})
        *b = false;
    c.m_nNewFilePerms = 0x80000180;
    c.m_nNewFolderPerms = 0x800001C0;
    return c;
}

TEST(XwConnectInfo, NewDescriptionWritesOnlyWhatDiffersFromOff)
{
    // HostBasedAddr starts on and the permission words start set, so a new
    // description still writes them; UseProxy, Utf8 and UseMLSD start on and
    // are written only when switched off.
    EXPECT_EQ(Tix(XwConnectInfo(), false),
              "<Connect>\n"
              "  HostBasedAddr = Yes\n"
              "  NewFilePerms = 020000000644\n"
              "  NewFolderPerms = 020000000755\n"
              "</Connect>\n");
    XwConnectInfo off;
    off.m_bUseProxy = off.m_bUtf8 = off.m_bUseMLSD = false;
    const std::string text = Tix(off, false);
    for (const char* key : {"UseProxy = No", "Utf8 = No", "UseMLSD = No"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

TEST(XwConnectInfo, TixRecordsReadBackAndWriteAgainByteForByte)
{
    // Full() has HostBasedAddr off: a short record must still carry it, or
    // it would read back on.
    for (const XwConnectInfo& original : {XwConnectInfo(), Full()}) {
        for (bool all : {false, true}) {
            SCOPED_TRACE(all);
            const std::string first = Tix(original, all);
            XwConnectInfo back;
            ASSERT_EQ(ReadTix(first, back), "");
            EXPECT_EQ(Tix(back, all), first);
            EXPECT_EQ(Narrow(back.GetPwd()), Narrow(original.GetPwd()));
        }
    }
}

TEST(XwConnectInfo, TixPermissionWordsGainTheirSetBit)
{
    struct Case { const char* stored; uint32_t read; };
    const Case cases[] = {{"0644", 0x800001A4}, {"0", 0}, {"020000000600", 0x80000180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        XwConnectInfo info;
        ASSERT_EQ(ReadTix(std::string("<Connect>\n  NewFilePerms = ") + c.stored + "\n</Connect>\n", info), "");
        EXPECT_EQ(info.m_nNewFilePerms, c.read);
    }
}

TEST(XwConnectInfo, TixReaderSkipsUnknownKeysAndRefusesQuotedKeys)
{
    XwConnectInfo info;
    ASSERT_EQ(ReadTix("<Connect>\n  Future = \"x\"\n  UserID = \"ann\"\n  Nested = <Inner> a = Yes </Inner>\n"
                      "</Connect>\n",
                      info),
              "");
    EXPECT_EQ(Narrow(info.m_sUserID), "ann");

    XwConnectInfo bad;
    EXPECT_EQ(ReadTix("<Connect>\n  UserID = \"ann\"\n  \"Url\" = \"x\"\n</Connect>\n", bad),
              "string where token expected");
    EXPECT_EQ(Narrow(bad.m_sUserID), "ann"); // what came before the fault is kept
    EXPECT_NE(ReadTix("<Connect>\n  UserID = \"ann\"\n", bad), "");
}

TEST(XwConnectInfo, TicRecordsReadBackAndWriteAgainByteForByte)
{
    for (const XwConnectInfo& original : {XwConnectInfo(), Full()}) {
        const std::string first = Tic(original);
        XwConnectInfo back;
        ASSERT_EQ(ReadTic(first, back), "");
        EXPECT_EQ(Tic(back), first);
    }
}

TEST(XwConnectInfo, TicReaderIgnoresDisplayFormAndUnknownTags)
{
    XwConnectInfo info;
    // "r" (display form) is written but never read back; "4" is a switch
    // read and dropped; "Z" and "x" are unknown and skipped with their
    // values, a nested record included.
    ASSERT_EQ(ReadTic("[r:5:/else|R:12:file:///data|4=1|Z:3:abc|x[a=1|]u:3:bob|5=420|]", info), "");
    EXPECT_EQ(Narrow(info.m_sUrl), "file:///data");
    EXPECT_EQ(Narrow(info.m_sUserID), "bob");
    EXPECT_EQ(info.m_nNewFilePerms, 420u); // stored as is, no set bit added
    EXPECT_NE(ReadTic("[u:3:bob|", info), "");
}

TEST(XwConnectInfo, DebugLineNeverShowsThePassword)
{
    XwConnectInfo c;
    c.m_sUrl = u"file:///home/u/data";
    c.m_sUserID = u"u";
    c.SetPwd(u"hunter2");
    const std::string line = Narrow(c.Str(false));
    EXPECT_EQ(line, Narrow(c.Str(true)));
    EXPECT_EQ(line, "url=file:///home/u/data userid=u pass=... ssl=0 utf8=1 bc=0 proxy=1 wi=0 cook=1 LockedFiles=0 "
                    "FatLike=0 TimeTranslate=0 Compressed=0 Uncompressed=0 FilePerms=020000000644 "
                    "FolderPerms=020000000755");
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find(std::string(c.m_sPasswordEncrypted.GetString())), std::string::npos);

    struct Case { const char16_t* url; const char* tail; };
    const Case cases[] = {
        {u"ftp://h", " Implicit=0 Active=0 MDTM=0 MLSD=1"},
        {u"s3://b", " HostBased=1 AccessPolicy= ReducedRedundancy=0 ServerSideEncryption=0 UseAws4Auth=0"},
        {u"gdoc://d", " m_bImportExportNativeFiles=0"},
        {u"https://h", " cook=1"},
        {u"FILE:///x", " cook=1"}, // the scheme test is case-sensitive
    };
    for (const auto& k : cases) {
        XwConnectInfo d;
        d.m_sUrl = k.url;
        const std::string s = Narrow(d.Str(false));
        EXPECT_EQ(s.substr(s.size() - strlen(k.tail)), k.tail) << s;
    }
}

TEST(XwConnectInfo, PasswordIsStoredEncryptedAndSurvivesACopy)
{
    XwConnectInfo c;
    c.SetPwd(u"p\u00e4ss word");
    EXPECT_FALSE(c.m_sPasswordEncrypted.IsEmpty());
    EXPECT_EQ(std::string(c.m_sPasswordEncrypted.GetString()).find("ss word"), std::string::npos);
    const XwConnectInfo copy(c);
    EXPECT_EQ(Narrow(copy.GetPwd()), Narrow(CStringW(u"p\u00e4ss word")));

    XwConnectInfo damaged;
    damaged.m_sPasswordEncrypted = "bm90IGEgcmVhbCBjaXBoZXJ0ZXh0IGF0IGFsbA==";
    CStringW password, errText;
    EXPECT_FALSE(damaged.GetPassword(password, errText));
    EXPECT_EQ(Narrow(errText).rfind("XwDecryptString: ", 0), 0u) << Narrow(errText);
    kvtest::AssertCapture asserts;
    EXPECT_TRUE(damaged.GetPwd().IsEmpty());
    EXPECT_EQ(asserts.Count(), 1);
}

TEST(XwAddressForms, DisplayToOfficialAndBack)
{
    struct Case { const char16_t* display; const char16_t* official; };
    const Case cases[] = {
        {u"/home/u/data", u"file:///home/u/data"},
        {u"C:\\Data", u"file:///C:\\Data"},
        {u"=relative", u"file:///=relative"},
        {u"~/x", u"file:///~/x"},
        {u"\\\\=share", u"file:\\\\=share"},
        {u"\\\\server\\share", u"smb://server\\share"},
        {u"wm:box", u"wm://box"},
        {u"wm:/box", u"wm:/box"},
        {u"WM:box", u"wm://box"},
        {u"sd://folder", u"sds://folder"},
        {u"SD://folder", u"sds://folder"},
        {u"https://dav.example.net/x", u"https://dav.example.net/x"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.display));
        EXPECT_EQ(Narrow(XwConvertDisplayUrlToOffical(c.display)), Narrow(c.official));
    }

    struct Back { const char16_t* official; const char16_t* display; const char16_t* path; };
    const Back back[] = {
        {u"file:///home/u", u"/home/u", u"/home/u"},
        {u"FILE:///=rel", u"=rel", u"/=rel"},
        {u"File:///=rel", u"=rel", u"/=rel"},
        {u"file://=x", u"//=x", u"=x"},
        {u"smb://srv/share", u"smb://srv/share", u"//srv/share"},
        {u"https://h/p", u"https://h/p", u""},
    };
    for (const auto& b : back) {
        SCOPED_TRACE(Narrow(b.official));
        EXPECT_EQ(Narrow(XwConvertOfficalUrlToDisplay(b.official)), Narrow(b.display));
        EXPECT_EQ(Narrow(XwConvertFileUrlToFilePath(b.official)), Narrow(b.path));
    }
}

} // namespace
