/*
 * Tests how a tree of file states is written as text, read back and kept as a gzip state file
 * beside the synced folder. The plain tests stay in memory: one helper turns a job's tree into a
 * string, another parses a string into it, and hand-written records stand in for older writers.
 * The fixture-based tests go through connected sides, so they also cover the local mirror copy,
 * log lines and error texts. Parsing depends on global settings such as the age limit and the
 * local data folder, so tests set these before the call that reads them.
 */
#include "syncstate.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "SyncFixture.h"
#include "portable/zot-zstream_test.h"
#include "support/AssertCapture.h"
#include "support/Peer.h"
#include "syncjob.h"
#include "syncrun.h"

namespace {

using kvfiletest::U8;
using kvfiletest::W;
using kvsync::SyncTest;
using kvzstream::MemoryStream;

/** The content a side's state of the tree writes. */
std::string WriteTree(CSyncJob& job, int side)
{
    MemoryStream out;
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(out.Open(false, err, text));
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_TRUE(XwPutStateTic(job, side, job.GetTree(), CStringW(), out, err, text)) << U8(text);
    return out.m_data;
}

/** Parses content into the job's tree on side. */
bool ReadTree(CSyncJob& job, int side, const std::string& data, CStringW& text, bool keepAccu = true)
{
    // The error kind stays local to this helper. A test that has to check it opens its own
    // MemoryStream and calls XwGetStateTic directly.
    MemoryStream in(data);
    ZotTermErr err;
    in.Open(true, err, text);
    CXwStateTail tail;
    return XwGetStateTic(in, job, side, job.GetTree(), keepAccu, tail, err, text);
}

// Fills the stored state, not the current listing, and gives the accurate time the same value as
// the file time, so the two agree unless a test changes one. The returned node can serve as the
// parent of another call.
SyncTreeNode* AddFile(SyncTreeNode* parent, const char16_t* name, int64_t size, uint32_t time, int side = 0)
{
    SyncTreeNode* n = parent->AddChild(name);
    n->m_data.m_fstatOld[side].SetFileInit(time, size, 0);
    n->m_data.m_fstatOld[side].m_timeAccu = time;
    return n;
}

// Ends just after the "<" that opens the top record's children, so whoever appends records must
// also close it. One childless record x gives kTop + "\n[N:1:x|...]<>>": "<>" is the empty child
// list of x and the last ">" ends the top.
const std::string kTop = "^[a=9|b=9|c=16|1=4|2=1|w:0:|]\n[f=1|]<";

TEST(StateFileWrite, LayoutOfTheTreeAndItsRecords)
{
    CSyncJob job;
    job.ResetTree();
    // An empty tree: "^", the tail, a line break, the top record, "<" and ">".
    std::string empty = WriteTree(job, 0);
    // rfind with position 0 can match at the start alone, so this is a prefix test. It stops at
    // the "[" of the top record, whose fields are not compared here.
    EXPECT_EQ(empty.rfind("^[a=9|b=9|c=16|1=4|2=1|w:0:|]\n[", 0), 0u) << empty;
    EXPECT_EQ(empty.substr(empty.size() - 3), "]<>");
    EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 1);

    SyncTreeNode* root = job.GetTree();
    // The size needs more than 32 bits on purpose: 0x123456789 is split into a high half of 1 and
    // a low half of 0x23456789, which is 591751049. Both the l and the S field below must show
    // these halves.
    SyncTreeNode* a = AddFile(root, u"a", 0x123456789LL, 1000);
    a->m_data.m_generations[0].Add(CGenerationTag{77});
    a->m_data.m_generations[0].Add(CGenerationTag{88});
    SyncTreeNode* gone = root->AddChild(u"gone"); // not filled: left out with its child
    AddFile(gone, u"inner", 5, 5);
    SyncTreeNode* f = root->AddChild(u"folder");
    f->m_data.m_fstatOld[0].SetFolderInit(0, 0);
    SyncTreeNode* deleted = f->AddChild(u"deleted");
    // A deleted item counts as filled but has no kind. The state is cleared first and the filled
    // bit then set by itself, which the writer shows as l with -1 in both halves and as a=-1.
    deleted->m_data.m_fstatOld[0].SetUnFilled();
    deleted->m_data.m_fstatOld[0].m_nKind |= FS_FILLED;
    // One byte is enough to check digit order and case: the 16-byte digest becomes 32 digits
    // beginning with "AB", followed by zeros.
    a->m_data.Extra()[0].m_md5.m_b[0] = 0xAB;

    const std::string s = WriteTree(job, 0);
    EXPECT_EQ(s.find("gone"), std::string::npos);
    EXPECT_EQ(s.find("inner"), std::string::npos);
    struct Part { const char* what; const char* text; };
    // Each text has to occur somewhere in the whole output, not in a given record, so a new entry
    // should be specific enough not to match another item. The folder mark 4294967293 is 2^32 - 3,
    // that is -3 written unsigned, whereas a deleted item keeps the signed -1.
    const Part parts[] = {
        {"file kind bits", "[f=0|L=0|M=1|N:1:a|"},
        {"legacy size of a file", "l[h=1|l=591751049|]S[h=1|l=591751049|]"},
        {"legacy attribute word 0x80", "a=128|A=0|"},
        {"times", "C[t=1000|]t[t=1000|]i:0:|"},
        {"generation list", "g[a{=2|[y=77|]|[y=88|]|}]z=1|"},
        {"digest upper-case", "5[s:32:AB000000000000000000000000000000|]"},
        {"defaults of the extra values", "4:1:-|"},
        {"folder mark, unsigned", "l[h=-1|l=4294967293|]"},
        {"folder attribute word", "a=16|"},
        {"deleted: filled without kind", "N:7:deleted|l[h=-1|l=-1|]"},
        {"deleted has no attribute word", "a=-1|"},
        {"no digest", "5[s:2:()|]"},
    };
    for (const Part& p : parts)
        EXPECT_NE(s.find(p.text), std::string::npos) << p.what << "\n" << s;
    // Children follow the tree's order, each on its own line, nested by "<" ">".
    EXPECT_LT(s.find("N:1:a|"), s.find("N:6:folder|"));
    // "a" has no children, so its empty list "<>" closes on the same line and the folder's record
    // starts the next one.
    EXPECT_NE(s.find("]<>\n[f=1|"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 5), "]<>>>") << s; // deleted, folder, top
}

TEST(StateFileRead, RecordsOldAndNew)
{
    // One record and the stored state expected from it. The numbers are the values after parsing,
    // which can differ from those in the record: with z=0 a size of 5 must come out as 0.
    struct Case {
        const char* name;
        const char* record;
        bool filled;
        uint8_t kind;
        int64_t size;
        uint32_t attr;
        uint32_t time;
    };
    // Two values worth tracing: a=4026531873 is 0xF0000021, and dropping the top four bits leaves
    // 0x21. The time halves form 29440209 * 2^32 + 1157595136 = 126444736000000000 units of 100
    // ns, or 12644473600 s since 1601; taking off the 11644473600 s up to 1970 leaves 1000000000.
    const Case cases[] = {
        {"no z reads as filled", "[N:1:x|M=1|S[l=5|]C[t=9|]]", true, FS_FILE, 5, 0, 9},
        {"z=0 has no kind", "[N:1:x|M=1|z=0|S[l=5|]]", false, 0, 0, 0, 0},
        {"legacy folder mark without f", "[N:1:x|l[h=-1|l=4294967293|]]", true, FS_FOLDER, 0, 0, 0},
        {"legacy deleted zeroes everything", "[N:1:x|l[h=-1|l=-1|]A=7|C[t=9|]]", true, 0, 0, 0, 0},
        {"legacy link bit of a", "[N:1:x|a=1024|]", true, FS_LINK, 0, 0x400, 0},
        {"top bits of a cleared when A is 0", "[N:1:x|M=1|A=0|a=4026531873|]", true, FS_FILE, 0, 0x21, 0},
        {"A wins over a", "[N:1:x|M=1|A=2|a=33|]", true, FS_FILE, 0, 2, 0},
        {"size from l when S is missing", "[N:1:x|M=1|l[l=12|h=0|]]", true, FS_FILE, 12, 0, 0},
        {"older name field n", "[N:0:|n:1:x|M=1|]", true, FS_FILE, 0, 0, 0},
        {"time as 100ns since 1601", "[N:1:x|M=1|C[h=29440209|l=1157595136|]]", true, FS_FILE, 0, 0, 1000000000},
        {"unknown fields are skipped", "[N:1:x|Q[r{=1|=3||}]W:3:abc|M=1|]", true, FS_FILE, 0, 0, 0},
    };
    // No ageing here: a deleted item without tags would age out.
    const int savedAge = g_SynJobGlobalSettings.m_nStateMaxAgeMonths;
    // Must be set before the reads below, because ageing is applied while the tree is parsed.
    g_SynJobGlobalSettings.m_nStateMaxAgeMonths = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSyncJob job;
        job.ResetTree();
        CStringW text;
        // Reads into side 1, so the last check of the loop can show that side 0 got nothing.
        ASSERT_TRUE(ReadTree(job, 1, kTop + "\n" + c.record + "<>>", text)) << U8(text);
        SyncTreeNode* x = job.GetTree()->LookupByName(u"x");
        ASSERT_NE(x, nullptr);
        const CFileState& st = x->m_data.m_fstatOld[1];
        EXPECT_EQ(st.IsFilled(), c.filled);
        EXPECT_EQ(st.KindBits(), c.kind);
        EXPECT_EQ(st.m_size.Get(), c.size);
        EXPECT_EQ(st.m_attr, c.attr);
        EXPECT_EQ(st.m_timeFile, c.time);
        EXPECT_FALSE(x->m_data.m_fstatOld[0].IsFilled()); // the other side is untouched
    }
    // The settings object is shared by the whole process, so the old limit is put back for the
    // tests that follow.
    g_SynJobGlobalSettings.m_nStateMaxAgeMonths = savedAge;
}

TEST(StateFileRead, GenerationListsAndDigests)
{
    CSyncJob job;
    job.ResetTree();
    job.Opt().m_bCompareMD5 = true;
    CStringW text;
    // Holds both forms of a generation list. "a" uses the array, which states its count first
    // ("a{=2|"), and "b" the older "l<...>" list, which has no count and runs to its ">". The
    // digest of "a" is in lower case here and is expected in upper case once printed.
    const std::string body = kTop +
                             "\n[N:1:a|M=1|g[a{=2|[y=5|]|[t[t=9|]y=1|]|}]5[s:32:00112233445566778899aabbccddeeff|]]<>"
                             "\n[N:1:b|M=1|g[l<[y=0|]\n[y=4|]>]5[s:2:()|]]<>>";
    ASSERT_TRUE(ReadTree(job, 0, body, text)) << U8(text);
    SyncTreeNode* a = job.GetTree()->LookupByName(u"a");
    SyncTreeNode* b = job.GetTree()->LookupByName(u"b");
    ASSERT_TRUE(a && b);
    CGenerationTagList& ga = a->m_data.m_generations[0];
    ASSERT_EQ(ga.GetSize(), 2);
    EXPECT_EQ(ga[0].m_tag, 5u);
    EXPECT_EQ(ga[1].m_tag, 9u); // the older time form is preferred when not zero
    CGenerationTagList& gb = b->m_data.m_generations[0];
    ASSERT_EQ(gb.GetSize(), 1); // zero tags of the older list are dropped
    EXPECT_EQ(gb[0].m_tag, 4u);
    // Has to be an ASSERT, because the next line indexes through this pointer.
    ASSERT_NE(a->m_data.m_pExtra, nullptr);
    EXPECT_EQ(XwDigestStrA(a->m_data.m_pExtra[0].m_md5), "00112233445566778899AABBCCDDEEFF");
    EXPECT_TRUE(b->m_data.m_pExtra[0].m_md5.IsZero());
    // The digest text round-trips, and "()" stands for zero.
    CBinBlob16 d;
    EXPECT_TRUE(XwDigestFromStr("()", d, text));
    EXPECT_TRUE(d.IsZero());
    // A digit outside the hex range makes the whole text fail, and the message repeats the input
    // in full.
    EXPECT_FALSE(XwDigestFromStr("0011zz", d, text));
    EXPECT_EQ(U8(text), "cannot scan hex str: 0011zz");
}

TEST(StateFileRead, RefusesBadInputWithKindSix)
{
    struct Case { const char* name; std::string data; const char* message; };
    // Opens 33 folders inside each other, which is past the limit of 31 whether or not the top
    // counts as a level. None is closed: the reader has to stop at the depth, before it could miss
    // a ">".
    std::string deep = kTop;
    for (int i = 0; i < 33; ++i)
        deep += "\n[N:1:d|f=1|]<";
    // The two large counts fail for different reasons: 60000 fits in 16 bits but one element
    // follows it, while 70000 is above 65535. The names cover ways to step out of a folder, "..",
    // a slash and an empty name, and the i field is held to the same rule as N.
    const Case cases[] = {
        {"old format", "<anything", "cannot read old V3 state file format"},
        {"bad first byte", "Xabc", "bad 1st char of state file: X"},
        {"parent name", kTop + "\n[N:2:..|M=1|]<>>", "bad item name"},
        {"slash in name", kTop + "\n[N:3:a/b|M=1|]<>>", "bad item name"},
        {"empty name", kTop + "\n[N:0:|M=1|]<>>", "bad item name"},
        {"slash in file-system spelling", kTop + "\n[N:1:a|i:4:../x|M=1|]<>>", "bad item name"},
        {"too deep", deep, "nested deeper than 31"},
        {"count beyond the data", kTop + "\n[N:1:a|g[a{=60000|[y=1|]|", ""},
        {"count above 16 bits", kTop + "\n[N:1:a|g[a{=70000|", ""},
        {"bad element separator", kTop + "\n[N:1:a|g[a{=1|[y=1|]x", "bad char after array element: x"},
        {"bad array end", kTop + "\n[N:1:a|g[a{=1|[y=1|]|x", "bad char after array: x"},
        {"cut inside the list", kTop + "\n[N:1:a|M=1|]<", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::AssertCapture asserts;
        CSyncJob job;
        job.ResetTree();
        MemoryStream in(c.data);
        ZotTermErr err;
        CStringW text;
        in.Open(true, err, text);
        CXwStateTail tail;
        EXPECT_FALSE(XwGetStateTic(in, job, 0, job.GetTree(), true, tail, err, text));
        EXPECT_EQ(err, ZotErrGeneral) << U8(text);
        EXPECT_NE(U8(text).find(c.message), std::string::npos) << U8(text);
    }
}

TEST(StateFileRead, AccurateTimesAndAgeing)
{
    const uint32_t now = uint32_t(time(nullptr));
    CSyncJob job;
    job.ResetTree();
    const int saved = g_SynJobGlobalSettings.m_nStateMaxAgeMonths;
    // With a limit of one month, the tag 40 days back lies beyond it and the tag one day back
    // within it. The tags are built from the current time so that this holds whenever the test
    // runs.
    g_SynJobGlobalSettings.m_nStateMaxAgeMonths = 1;
    std::string data = kTop;
    char rec[512];
    // A file whose accurate time differs by 3 s; a deleted item with an old
    // tag (aged out); a deleted item with a recent tag (kept).
    snprintf(rec, sizeof rec, "\n[N:1:f|M=1|C[t=100|]t[t=103|]]<>");
    data += rec;
    snprintf(rec, sizeof rec, "\n[N:3:old|l[h=-1|l=-1|]g[a{=1|[y=%u|]|}]]<>", now - 40 * 86400);
    data += rec;
    snprintf(rec, sizeof rec, "\n[N:3:new|l[h=-1|l=-1|]g[a{=1|[y=%u|]|}]]<>>", now - 86400);
    data += rec;
    CStringW text;
    // With keepAccu false the accurate time of "f", 103, gives way to its file time, 100, and the
    // side is marked as changed. The age limit is restored after this call, since the call is what
    // uses it.
    ASSERT_TRUE(ReadTree(job, 0, data, text, false)) << U8(text);
    g_SynJobGlobalSettings.m_nStateMaxAgeMonths = saved;
    SyncTreeNode* f = job.GetTree()->LookupByName(u"f");
    EXPECT_EQ(f->m_data.m_fstatOld[0].m_timeAccu, 100u);
    EXPECT_TRUE(f->m_data.m_SideData[0].Get(CSyncSideData::kStateChanged));
    // Ageing out clears the stored state but leaves the node in the tree, so the lookup still
    // finds it.
    EXPECT_FALSE(job.GetTree()->LookupByName(u"old")->m_data.m_fstatOld[0].IsFilled());
    EXPECT_TRUE(job.GetTree()->LookupByName(u"new")->m_data.m_fstatOld[0].IsFilled());
    EXPECT_EQ(job.GetTree()->m_data.m_SideData[0].GetOrigin(), SIDE_ROOT_STATE);
}

TEST(StateFileNames, MirrorFoldersAndTemporaryNames)
{
    g_SynJobGlobalSettings.m_sLocalDataFolder = u"/d";
    struct Case { std::u16string address; std::string folder; };
    const std::u16string long250 = u"file:///" + std::u16string(250, u'x');
    // A long name is cut to 200 characters and ends in the sum of its character codes. The sum
    // runs over all 250, not just those kept: 250 * 120 = 30000, so the folder ends in "-30000".
    uint64_t sum = 0;
    for (char16_t c : std::u16string(250, u'x'))
        sum += c;
    const Case cases[] = {
        {u"file:///home/a/Sync", "/d/_mirrors_/home-a-Sync"},
        {u"https://h:8443/dav/x?y", "/d/_mirrors_/https-h-8443-dav-x-y"},
        {u"a|b*c<d>e\\f", "/d/_mirrors_/a-b-c-d-e-f"},
        {u"a///b", "/d/_mirrors_/a--b"},
        {u"file:///", "/d/_mirrors_/_"},
        {long250, "/d/_mirrors_/" + std::string(200, 'x') + "-" + std::to_string(sum)},
    };
    for (const Case& c : cases) {
        CStringW folder;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwGetMirrorStateFolderPath(c.address.c_str(), folder, err, text));
        EXPECT_EQ(U8(folder), c.folder);
    }
    EXPECT_EQ(U8(XwGetMirrorRootStateFolderPath()), "/d/_mirrors_");
    // Without a local data folder there is no place for mirrors: the path function must fail with
    // a message, while the root function, which has no error to return, gives an empty path.
    g_SynJobGlobalSettings.m_sLocalDataFolder.Empty();
    CStringW folder, text;
    ZotTermErr err;
    EXPECT_FALSE(XwGetMirrorStateFolderPath(u"file:///a", folder, err, text));
    EXPECT_EQ(U8(text), "haldro mirror folder root not defined");
    EXPECT_EQ(U8(XwGetMirrorRootStateFolderPath()), "");

    struct Tmp { const char16_t* name; bool ok; const char* text; };
    // Two shapes are accepted: 32 lower-case hex digits with ".tmp", or a name ending in
    // "._XWTMP". A single capital F is enough for a refusal, and so is one letter after ".tmp".
    const Tmp names[] = {
        {u"0123456789abcdef0123456789abcdef.tmp", true, ""},
        {u"report.pdf._XWTMP", true, ""},
        {u"0123456789abcdeF0123456789abcdef.tmp", false, "bad name"},
        {u"0123456789abcdef0123456789abcdef.tmpx", false, "bad suffix"},
        {u"short.tmp", false, "bad name"},
    };
    for (const Tmp& t : names) {
        CStringW why;
        EXPECT_EQ(XwIsOurMd5TmpFileName(t.name, why), t.ok) << U8(t.name);
        EXPECT_EQ(U8(why), t.text) << U8(t.name);
    }
}

// Fixture for tests that save and load through a job's connections instead of a string in memory.
// The job must be connected before XwSaveStateFileInFolder or XwReadStateFile is called.
class StateFileStore : public SyncTest
{
protected:
    /** Connects both sides of job. */
    void Connect(CSyncJob& job)
    {
        ZotTermErr err;
        CStringW text;
        for (int side = 0; side < 2; ++side)
            ASSERT_TRUE(XwConnectAndSetRoot(job, side, false, &sink, job.m_fs, err, text)) << U8(text);
    }
};

TEST_F(StateFileStore, WrittenFileIsGzipThatAnIndependentReaderReads)
{
    KV_REQUIRE_PEER(gzip, "gzip");
    CSyncJob job;
    MakeLocalJob(job);
    Connect(job);
    std::filesystem::create_directories(Path("left/_xwdata_"));
    // This text travels through the whole test: it is saved in the w field of the tail, found
    // there by the Python reader, and logged after "created" when the file is read again.
    job.m_sWriterStamp = "By: Job.me@host at: 2026.01.02 03:04:05 +0000";
    SyncTreeNode* a = AddFile(job.GetTree(), u"a b", 42, 1700000000);
    a->m_data.m_generations[0].Add(CGenerationTag{1700000000});
    SyncTreeNode* d = job.GetTree()->AddChild(u"dir");
    d->m_data.m_fstatOld[0].SetFolderInit(0, 0);
    AddFile(d, u"\u00e9t\u00e9.txt", 7, 1700000001);
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(XwSaveStateFileInFolder(job, 0, job.GetTree(), CStringW(), err, text)) << U8(text);
    EXPECT_TRUE(sink.Has("3 Save State File " + Path("left/_xwdata_/_file_state_v4._xw"))) << sink.All();
    // The mirror files are gone once the file is in place.
    CStringW mirror;
    ASSERT_TRUE(XwGetMirrorStateFolderPath(W("file://" + Path("left")), mirror, err, text));
    EXPECT_TRUE(kvfiletest::ListNames(U8(mirror)).empty());

    std::string plain, json;
    // gzip unpacks the file and a separate Python script parses the result, so an error made alike
    // in our writer and our reader would still show up.
    ASSERT_EQ(kvtest::RunPeer({gzip, "-dc", Path("left/_xwdata_/_file_state_v4._xw")}, "", plain), 0);
    ASSERT_EQ(kvtest::RunPeer({KV_PYTHON3, kvtest::SourceDir() + "/tests/support/state_tic.py"}, plain, json), 0)
        << plain;
    const char* expected[] = {
        "\"w\": \"By: Job.me@host at: 2026.01.02 03:04:05 +0000\"",
        "\"N\": \"a b\"",
        "\"S\": {\"h\": 0, \"l\": 42}",
        "\"g\": {\"a\": [{\"y\": 1700000000}]}",
        "\"N\": \"\\u00e9t\\u00e9.txt\"",
        "\"N\": \"dir\"",
        "\"a\": 9, \"b\": 9, \"c\": 16",
    };
    for (const char* e : expected)
        EXPECT_NE(json.find(e), std::string::npos) << e << "\n" << json;

    // Our reader gets the same tree back, on the other side of a new job.
    CSyncJob again;
    MakeLocalJob(again);
    Connect(again);
    int read = 0;
    // The return value and read say different things: true means no failure, and read is 1 if a
    // state was loaded. A mirror that is too old, tested further down, gives true with 0.
    ASSERT_TRUE(XwReadStateFile(again, 0, CStringW(), read, err, text)) << U8(text);
    EXPECT_EQ(read, 1);
    SyncTreeNode* back = again.GetTree()->LookupByName(u"dir");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->LookupByName(u"\u00e9t\u00e9.txt"), nullptr);
    EXPECT_EQ(again.GetTree()->LookupByName(u"a b")->m_data.m_fstatOld[0].m_size.Get(), 42);
    EXPECT_TRUE(sink.Has("created By: Job.me@host"));
}

TEST_F(StateFileStore, ReadRefusesACorruptFileWithItsAddress)
{
    CSyncJob job;
    MakeLocalJob(job);
    Connect(job);
    std::filesystem::create_directories(Path("left/_xwdata_"));
    {
        // Good gzip around a bad first byte.
        ZOT::CZotAutoPtr<ZotStream> out;
        // The block ends the stream's life before the job reads the same path, so the reader meets
        // a finished file.
        ZotTermErr e;
        CStringW t;
        ASSERT_TRUE(XwOpenFileWrite(WPath("left/_xwdata_/_file_state_v4._xw"), true, CStringA(), out, e, t));
        ASSERT_TRUE(out->PutBytes("<v3", 3, e, t) && out->Close(e, t));
    }
    int read = 0;
    ZotTermErr err;
    CStringW text;
    EXPECT_FALSE(XwReadStateFile(job, 0, CStringW(), read, err, text));
    // The message has two layers: the outer one names the file and advises deleting it, the inner
    // one is the parser's own text for content starting with "<".
    EXPECT_NE(U8(text).find("Cannot parse state file, delete it if it became corrupted: " +
                            Path("left/_xwdata_/_file_state_v4._xw") +
                            ": cannot read old V3 state file format"),
              std::string::npos)
        << U8(text);
    // A missing file is no failure.
    CSyncJob other;
    // Uses other folders than the first job, since "left" now holds the corrupt file.
    MakeLocalJob(other, "Job", "l2", "r2");
    Connect(other);
    EXPECT_TRUE(XwReadStateFile(other, 0, CStringW(), read, err, text)) << U8(text);
    EXPECT_TRUE(sink.Has("2 L: State file does not exist: " + Path("l2/_xwdata_/_file_state_v4._xw")));
}

TEST_F(StateFileStore, MirrorOfAFailedUploadContinuesForThreeHours)
{
    struct Case { uint32_t age; bool used; };
    // Three hours are 10800 s and the limit is exclusive: a mirror of 10799 s is still used, one
    // of exactly 10800 s is not.
    const Case cases[] = {{10799, true}, {10800, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        // Volumes are looked up by name and outlive a job, so the second case would otherwise
        // start with what the first one left.
        kvtest::MemVolume::ResetAll();
        auto vol = kvtest::MemVolume::Get(u"v");
        vol->PutFolder(u"/root/_xwdata_");
        CSyncJob job;
        CStringW err8;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", 0, u"mem://v/root", u"mem://v/other", job, err8));
        vol->PutFolder(u"/other");
        job.SetProgress(&sink);
        job.ResetTree();
        Connect(job);
        AddFile(job.GetTree(), u"kept", 3, 1000);
        vol->FailOnStart(1, ZotErrGeneral); // the upload fails: the mirror stays
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(XwSaveStateFileInFolder(job, 0, job.GetTree(), CStringW(), err, text));
        // The failure has to be lifted before the next job connects and reads from the same
        // volume.
        vol->ClearFailures();
        CStringW mirror;
        ASSERT_TRUE(XwGetMirrorStateFolderPath(u"mem://v/root", mirror, err, text));
        const std::string mirrorFile = U8(mirror) + "/_file_state_v4._xw";
        ASSERT_TRUE(std::filesystem::exists(mirrorFile));
        EXPECT_TRUE(std::filesystem::exists(U8(mirror) + "/_file_state_v4.xwi"));
        EXPECT_EQ(kvfiletest::ModeOf(U8(mirror)) & 0777, 0700u);
        // The age is taken from the mirror file's own modification time, so setting that back
        // stands in for waiting.
        const time_t then = time(nullptr) - c.age;
        utimbuf times{then, then};
        ASSERT_EQ(utime(mirrorFile.c_str(), &times), 0);

        CSyncJob next;
        ASSERT_TRUE(XwCreateJobSingle(u"Job", 0, u"mem://v/root", u"mem://v/other", next, err8));
        next.SetProgress(&sink);
        next.ResetTree();
        Connect(next);
        int read = 0;
        ASSERT_TRUE(XwReadStateFile(next, 0, CStringW(), read, err, text)) << U8(text);
        // The upload never reached the volume, so the mirror is the one source of this state. If
        // it is too old, the read still succeeds but loads nothing, and the mirror file is
        // removed.
        EXPECT_EQ(read, c.used ? 1 : 0);
        EXPECT_EQ(next.GetTree()->LookupByName(u"kept") != nullptr, c.used);
        EXPECT_EQ(std::filesystem::exists(mirrorFile), c.used);
    }
}

} // namespace

namespace {

/** Names, kinds and sizes of the stored state of side 0, one line each. */
std::string StoredSummary(SyncTreeNode* node)
{
    // Walks depth first, each item's line before those of its children, and leaves out the node
    // passed in. Stored times are part of the line too, so two equal summaries mean the same
    // names, kinds, sizes, times and order.
    std::string s;
    for (SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext) {
        const CFileState& st = c->m_data.m_fstatOld[0];
        s += U8(c->m_data.m_sName) + " " + std::to_string(st.m_nKind) + " " + std::to_string(st.m_size.Get()) + " " +
             std::to_string(st.m_timeFile) + "\n" + StoredSummary(c);
    }
    return s;
}

} // namespace

TEST_F(StateFileStore, ADamagedGzipTrailerOrBodyIsADamagedStateFile)
{
    KV_REQUIRE_PEER(gzip, "gzip");
    CSyncJob job;
    MakeLocalJob(job);
    for (int i = 0; i < 40; ++i)
        AddFile(job.GetTree(), W("file-" + std::to_string(i) + ".txt").GetString(), 1000 + i, 1700000000 + i);
    const std::string original = StoredSummary(job.GetTree());
    ASSERT_TRUE(std::filesystem::create_directories(Path("damaged")));
    std::string out;
    // The tree is packed by gzip itself rather than by our writer. The -n option leaves name and
    // time out of the header.
    ASSERT_EQ(kvtest::RunPeer({gzip, "-c", "-n"}, WriteTree(job, 0), out), 0);
    WriteFile("damaged/good", out);
    // Each damage in its own file, all made in one python run: the check
    // value and the length flipped, the trailer cut, bytes appended, and
    // single bits flipped through the whole file.
    const char* script = R"(
import os, sys
d = sys.argv[1]
good = open(os.path.join(d, "good"), "rb").read()
def put(name, data):
    open(os.path.join(d, name), "wb").write(data)
def flip(data, bit):
    b = bytearray(data)
    b[bit // 8] ^= 1 << (bit % 8)
    return bytes(b)
n = len(good)
put("crc", flip(good, (n - 8) * 8 + 3))
put("length", flip(good, (n - 4) * 8))
put("cut-trailer", good[:-8])
put("cut-length", good[:-2])
put("appended-text", good + b"more")
put("appended-zeros", good + bytes(16))
step = max(1, (n * 8) // 600)
for bit in range(0, n * 8, step):
    put("flip-%06d" % bit, flip(good, bit))
)";
    // A gzip file ends in 8 bytes, a CRC-32 and then the unpacked length, 4 bytes each. So n - 8
    // and n - 4 in the script are where these start, and "cut-length" loses half of the length
    // field.
    ASSERT_EQ(kvtest::RunPeer({KV_PYTHON3, "-c", script, Path("damaged")}, "", out), 0) << out;

    const std::string state = Path("left/_xwdata_/_file_state_v4._xw");
    std::filesystem::create_directories(Path("left/_xwdata_"));
    int flips = 0, refused = 0;
    for (const std::string& name : kvfiletest::ListNames(Path("damaged"))) {
        SCOPED_TRACE(name);
        // Each variant is copied over the previous one, as the reader looks under one fixed name.
        // The fresh job below keeps a tree from an earlier round out of the comparison.
        std::filesystem::copy_file(Path("damaged/" + name), state, std::filesystem::copy_options::overwrite_existing);
        CSyncJob again;
        MakeLocalJob(again);
        Connect(again);
        int read = 0;
        ZotTermErr err;
        CStringW text;
        const bool ok = XwReadStateFile(again, 0, CStringW(), read, err, text);
        // The undamaged copy is the control: if it failed too, the refusals of the others would
        // prove nothing.
        if (name == "good") {
            EXPECT_TRUE(ok) << U8(text);
            EXPECT_EQ(StoredSummary(again.GetTree()), original);
            continue;
        }
        if (name.rfind("flip-", 0) == 0) {
            ++flips;
            // A flip that still reads (a header field no reader uses) must
            // give back exactly what was stored.
            if (ok)
                EXPECT_EQ(StoredSummary(again.GetTree()), original);
            else
                ++refused;
        } else {
            // Covers the damaged trailers and the appended bytes, zeros included: data after the
            // end of the gzip member is refused, not ignored.
            EXPECT_FALSE(ok);
        }
        if (!ok) {
            // A damaged header is found when the file is opened, the rest while it is read.
            EXPECT_EQ(err, ZotErrGeneral);
            const std::string t = U8(text);
            EXPECT_TRUE(t.rfind("Cannot parse state file, delete it if it became corrupted: " + state + ": ", 0) == 0 ||
                        t.rfind("Cannot open state file: " + state + ": ", 0) == 0)
                << t;
        }
    }
    // Guards against a loop that tested next to nothing. For a file of 1000 bytes the step is 8000
    // / 600 = 13, which makes 616 flips.
    EXPECT_GE(flips, 500);
    // Some header bits may be ignored, so not every flip has to be refused. With 616 flips the
    // bound is 554 in whole numbers, so at least 555 must fail.
    EXPECT_GT(refused, flips * 9 / 10);
}
