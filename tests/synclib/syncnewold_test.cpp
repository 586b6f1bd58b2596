// What the New-Old pass reads of real files beyond their listing: the MD5
// digest of the body, the access-control list and the extended attributes,
// changed between two runs with setfacl and setfattr and checked against
// md5sum.

#include <string>
#include <vector>

#include "ScanFixture.h"
#include "support/Peer.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
namespace fs = std::filesystem;

class NewOld : public kvsync::ScanTest
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        job.Opt().m_bCompareMD5 = true;
        job.Opt().m_bCompareACL = true;
        job.Opt().m_bCompareExtendedAttrs = true;
    }
    /** Runs a peer program from PATH; its output. */
    std::string Run(std::vector<std::string> argv)
    {
        const std::string path = kvtest::FindPeer(argv[0]);
        EXPECT_FALSE(path.empty()) << argv[0] << " is installed by scripts/setup";
        argv[0] = path;
        std::string out;
        EXPECT_EQ(kvtest::RunPeer(argv, "", out), 0) << argv[0];
        return out;
    }
    /** Compares side (both sides when -1) again from a fresh tree. */
    void Rescan(int side = 0)
    {
        job.ReleaseJob();
        job.SetProgress(&sink);
        job.ResetTree();
        sink.lines.clear();
        ASSERT_TRUE(Connect());
        CStringW text;
        for (int s = 0; s < 2; ++s)
            if (side < 0 || s == side) {
                ASSERT_TRUE(Compare(s, text)) << U8(text);
            }
    }
    const CSyncSideData& Bits(const char* path) { return Node(path)->m_data.m_SideData[0]; }
};

TEST_F(NewOld, DigestAclAndAttributeChangesBetweenRuns)
{
    const time_t when = time(nullptr) - 3600;
    for (const char* name : {"same", "body", "acl-added", "acl-changed", "xattr-added", "xattr-changed", "grown"}) {
        Put(std::string("left/") + name, "abc");
        SetTime(std::string("left/") + name, when);
    }
    Run({"setfacl", "-m", "u:4321:r", Path("left/acl-changed")});
    Run({"setfattr", "-n", "user.colour", "-v", "red", Path("left/xattr-changed")});
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());
    // The digest is the body's MD5, as md5sum computes it.
    const std::string md5 = Run({"md5sum", Path("left/same")}).substr(0, 32);
    ASSERT_NE(Node("/same")->m_data.m_pExtra, nullptr);
    EXPECT_EQ(Node("/same")->m_data.m_pExtra[0].m_md5.Str().GetString(), md5);
    EXPECT_EQ(U8(Node("/same")->m_data.m_pExtra[0].m_sAcl), "-");
    // The list in the short text form, as getfacl prints it one entry a line.
    std::string acl;
    for (char ch : Run({"getfacl", "-c", "-n", "-p", "-E", Path("left/acl-changed")}))
        if (ch == '\n') {
            if (!acl.empty() && acl.back() != ',')
                acl += ',';
        } else {
            acl += ch;
        }
    if (!acl.empty() && acl.back() == ',')
        acl.pop_back();
    EXPECT_EQ(acl, "user::rw-,user:4321:r--,group::r--,mask::r--,other::r--");
    EXPECT_EQ(U8(Node("/acl-changed")->m_data.m_pExtra[0].m_sAcl), acl);
    SaveState(0);

    // Same size and time, other body; lists and attributes added or changed.
    Put("left/body", "xyz");
    SetTime("left/body", when);
    Run({"setfacl", "-m", "u:4321:r", Path("left/acl-added")});
    Run({"setfacl", "-m", "u:4321:rw", Path("left/acl-changed")});
    SetTime("left/acl-changed", when);
    Run({"setfattr", "-n", "user.colour", "-v", "blue", Path("left/xattr-added")});
    Run({"setfattr", "-n", "user.colour", "-v", "green", Path("left/xattr-changed")});
    Put("left/grown", "abcd");
    Rescan();

    struct Case { const char* path; bool request, stateChanged, md5Changed, aclChanged, xattrChanged; };
    const Case cases[] = {
        {"/same", false, false, false, false, false},
        {"/body", false, true, true, false, false},
        {"/acl-added", false, true, false, false, false},
        {"/acl-changed", false, true, false, true, false},
        // No attributes were known: an empty digest, not the "-" of none read.
        {"/xattr-added", false, true, false, false, true},
        {"/xattr-changed", false, true, false, false, true},
        {"/grown", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CSyncSideData& b = Bits(c.path);
        EXPECT_EQ(b.Get(CSyncSideData::kRequestNewGen), c.request);
        EXPECT_EQ(b.Get(CSyncSideData::kStateChanged), c.stateChanged);
        EXPECT_EQ(b.Get(CSyncSideData::kMd5Changed), c.md5Changed);
        EXPECT_EQ(b.Get(CSyncSideData::kAclChanged), c.aclChanged);
        EXPECT_EQ(b.Get(CSyncSideData::kXAttrChanged), c.xattrChanged);
    }
    // An item without an extended list is no read error.
    EXPECT_FALSE(sink.Has("Cannot get ACL")) << sink.All();

    // What was read is kept for the next run, which then sees no change.
    SaveState(0);
    Rescan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Bits(c.path).Get(CSyncSideData::kStateChanged), false);
        EXPECT_EQ(Bits(c.path).Get(CSyncSideData::kRequestNewGen), false);
    }
}

TEST_F(NewOld, AttributesOfALinkAreTheLinksOwn)
{
    Put("left/target", "abc");
    Run({"setfattr", "-n", "user.colour", "-v", "red", Path("left/target")});
    fs::create_symlink("target", Path("left/link"));
    job.Opt().m_links = 1;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(CompareLeft());
    ASSERT_TRUE(Node("/link")->m_data.m_fstat[0].IsLink());
    ASSERT_NE(Node("/link")->m_data.m_pExtra, nullptr);
    EXPECT_EQ(Node("/link")->m_data.m_pExtra[0].m_sXAttrHash, "") << "the target's attributes are not the link's";
    EXPECT_EQ(Node("/target")->m_data.m_pExtra[0].m_sXAttrHash.GetLength(), 32);
}

TEST_F(NewOld, ADigestChangedOnOneSideIsCopiedFromThere)
{
    const time_t when = time(nullptr) - 3600;
    for (const char* side : {"left/doc", "right/doc"}) {
        Put(side, "abc");
        SetTime(side, when);
    }
    Rescan(-1);
    SaveState(0);
    SaveState(1);
    Put("left/doc", "xyz");
    SetTime("left/doc", when);
    Rescan(-1);
    XwMergeAndPostAnalyze(job, job.GetTree(), CFileFilter());
    EXPECT_EQ(Node("/doc")->m_data.m_action, EA_COPY_LEFT_TO_RIGHT);
    EXPECT_EQ(U8(Node("/doc")->m_data.m_sError), "Same per Size and Mod Time but different per MD5");
}

TEST_F(NewOld, AFailedDigestReadMarksTheItemOrLeavesItForAFullStop)
{
    struct Case { ZotErrType kind; bool itemError; bool examined; };
    for (const Case& c : {Case{ZotErrGeneral, true, true}, Case{ZotErrStorageFull, false, false}}) {
        SCOPED_TRACE(int(c.kind));
        kvtest::MemVolume::ResetAll();
        auto volume = kvtest::MemVolume::Get(u"nl");
        volume->PutFile(u"/a", "1");
        volume->PutFile(u"/b", "2");
        // The first body read is a's: the pass visits a before b.
        volume->FailOnCall(u"OpenDownload", 1, c.kind);
        CSyncJob mem;
        CStringW text;
        ASSERT_TRUE(XwCreateJobSingle(u"Mem", 0, u"mem://nl", u"mem://nr", mem, text));
        mem.SetProgress(&sink);
        mem.ResetTree();
        mem.Opt().m_bCompareMD5 = true;
        sink.lines.clear();
        ZotTermErr err;
        ASSERT_TRUE(XwConnectAndSetRoot(mem, 0, false, &sink, mem.m_fs, err, text)) << U8(text);
        ASSERT_TRUE(XwCompareCurrentAndStoredState(mem, 0, mem.GetTree(), CFileFilter(), true, false, err, text))
            << U8(text);
        CStringW ignored;
        const CSyncPairAndAction& a = mem.GetTree()->LookupByPath(u"/a", nullptr, ignored)->m_data;
        const CSyncPairAndAction& b = mem.GetTree()->LookupByPath(u"/b", nullptr, ignored)->m_data;
        EXPECT_EQ(a.m_state == ITEM_ANALYZE_ERROR, c.itemError);
        EXPECT_EQ(U8(a.m_sError).rfind("Cannot get MD5 checksum: ", 0) == 0, c.itemError) << U8(a.m_sError);
        EXPECT_EQ(sink.Has("1 New-Old: Cannot get MD5 checksum: "), c.itemError) << sink.All();
        EXPECT_EQ(a.m_SideData[0].Get(CSyncSideData::kRequestNewGen), c.examined);
        // The next item is read as usual either way.
        EXPECT_TRUE(b.m_SideData[0].Get(CSyncSideData::kRequestNewGen));
        ASSERT_NE(b.m_pExtra, nullptr);
        EXPECT_FALSE(b.m_pExtra[0].m_md5.IsZero());
        mem.ReleaseJob();
    }
}

} // namespace
