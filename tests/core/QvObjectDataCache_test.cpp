/*
 * Exercises the object data cache through its file: blocks are set in memory, Save appends them as
 * records or rewrites the file, and Load or Update in another cache object replays the records.
 * The helpers build names, attributes and byte blocks, and the fixture keeps the file in a scratch
 * folder so that tests can measure, damage, cut or replace it between two calls. Sizes are written
 * as sums of the record parts, so a change of the file layout shows up here first. The tests
 * without the fixture look into the blocks themselves and need no file.
 */
#include "QvObjectDataCache.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "support/AssertCapture.h"
#include "support/Child.h"
#include "support/FifoGuard.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-string-util.h"

namespace {

// Type and mode are part of the key along with the name: the same name under QVTYPE_IDENTITY is a
// different entry, so a lookup through this helper misses it.
CQvObjectName Login(const char16_t* name)
{
    return CQvObjectName(name, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF);
}

// Times are given in whole seconds since 1970. The file holds them in another unit, which the
// Python reader further down converts back.
CQvObjectAttributes Attrs(int64_t ctime, int64_t mtime, int64_t length)
{
    CQvObjectAttributes a;
    a.m_nCreationTime = ctime;
    a.m_nLastWriteTime = mtime;
    a.m_nLength = length;
    return a;
}

ZOT::CZotArray<uint8_t> Bytes(const std::string& s)
{
    ZOT::CZotArray<uint8_t> out;
    for (char c : s)
        out.Add(uint8_t(c));
    return out;
}

std::string Text(const ZOT::CZotArray<uint8_t>& bytes)
{
    // The count is passed along because blocks may hold zero bytes, which would end a plain C
    // string early.
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetCount());
}

// The block of the name, or "<none>" when it is not cached.
std::string Block(const CQvObjectDataCache& cache, const char16_t* name)
{
    CQvObjectAttributes attrs;
    ZOT::CZotArray<uint8_t> data;
    if (!cache.LookupObjectData(Login(name), attrs, data))
        return "<none>";
    return Text(data);
}

class QvObjectDataCacheTest : public kvtest::ScratchDirTest
{
protected:
    CStringW CachePath() const { return WPath("cache.qvo"); }
    std::string Raw() const { return ReadFile("cache.qvo"); }

    // Sets one login per (name, data) pair and saves.
    void Store(CQvObjectDataCache& cache, const std::vector<std::pair<std::u16string, std::string>>& items,
               bool force = false)
    {
        // The times are constant and the length follows from the data, so storing a name again
        // differs from the last time by its data alone. The pairs go into one Save, which matters
        // to the tests that count records or wait for a rewrite. A failed ASSERT in this helper
        // leaves the helper, not the calling test.
        for (const auto& [name, data] : items)
            cache.SetObjectData(Login(name.c_str()), Attrs(1700000000, 1700000001, int64_t(data.size())),
                                Bytes(data));
        CStringW error;
        ASSERT_TRUE(cache.Save(CachePath(), force, error)) << kvtest::Printable(error);
    }
};

TEST_F(QvObjectDataCacheTest, NewFileHasTheHeaderAndOneRecordPerEntry)
{
    CQvObjectDataCache cache;
    CStringW error;
    // A file that does not exist yet counts as an empty cache, not as an error.
    EXPECT_TRUE(cache.Load(CachePath(), false, error));
    EXPECT_EQ(cache.GetEntryCount(), 0u);

    Store(cache, {{u"Bank", "\x01\x02\x03\x04"}, {u"Work/Mail", "abcd"}});
    const std::string raw = Raw();
    ASSERT_GE(raw.size(), 14u);
    // The length of 14 is passed because the header contains zero bytes. It consists of the eight
    // signature characters, four more bytes and the CRC of those twelve, low byte first: FE 34 is
    // 0x34FE.
    EXPECT_EQ(raw.substr(0, 14), std::string("qvcache5\x01\x00\x00\x00\xFE\x34", 14));
    // A record is a head of 40 bytes, the name, the data and a CRC of 2 bytes. "Bank" takes 40 + 4
    // + 4 + 2 = 50 bytes and "Work/Mail" 55, so the file has 14 + 50 + 55 = 119.
    EXPECT_EQ(raw.size(), 14u + (40 + 4 + 4 + 2) + (40 + 9 + 4 + 2));
    EXPECT_EQ(cache.GetRecordCount(), 2u);

    struct stat st;
    ASSERT_EQ(::stat(Path("cache.qvo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An independent reader checks the record layout, the CRCs, the scramble and
// the file times of what was written.
TEST_F(QvObjectDataCacheTest, RecordsReadByAnIndependentReader)
{
    KV_REQUIRE_PEER(python, "python3");
    CQvObjectDataCache cache;
    // Type and mode differ from those of Login, and the accented letter takes two bytes in UTF-8,
    // so the reader has to find the name by its stored byte length rather than by its characters.
    CQvObjectName contact(u"Friends/\u00c9mile", QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT);
    cache.SetObjectData(contact, Attrs(1700000000, 1700000005, 1234), Bytes("\x10\x20\x30\x40"));
    CStringW error;
    ASSERT_TRUE(cache.Save(CachePath(), false, error)) << kvtest::Printable(error);
    // The block has to be saved before it is removed: the file then holds a data record of kind 0
    // followed by a removal of kind 1, and the script sees both.
    ASSERT_TRUE(cache.RemoveData(contact));
    ASSERT_TRUE(cache.Save(CachePath(), false, error)) << kvtest::Printable(error);

    // The script shares no code with the cache, so an error made alike in reading and writing
    // cannot cancel out. Unscrambling reverses the bits of each byte: 0x10 is stored as 0x08.
    // Times are 100 ns steps since 1601, so 1700000000 is stored as (1700000000 + 11644473600) *
    // 10^7, while a zero time stays zero. A removal has no data bytes after its name, and its
    // times and length are zero.
    const char* script = R"PY(
import sys, struct
def crc16(data, crc=0x55AA):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc
def unscramble(data):
    return bytes(int('{:08b}'.format(b)[::-1], 2) for b in data)
raw = open(sys.argv[1], 'rb').read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
assert raw[:12] == b'qvcache5\x01\x00\x00\x00'
assert struct.unpack('<H', raw[12:14])[0] == crc16(raw[:12])
pos = 14
while pos < len(raw):
    kind, typ, mode, _, ct, mt, _, length, nlen, _, dlen = struct.unpack('<HHHHQQIIHHI', raw[pos:pos+40])
    end = pos + 40 + nlen + (dlen if kind == 0 else 0)
    assert struct.unpack('<H', raw[end:end+2])[0] == crc16(raw[pos:end])
    name = unscramble(raw[pos+40:pos+40+nlen]).decode('utf-8')
    data = unscramble(raw[pos+40+nlen:end])
    secs = lambda ft: ft // 10**7 - 11644473600 if ft else 0
    print(kind, hex(typ), hex(mode), secs(ct), secs(mt), length, name, data.hex())
    pos = end + 2
)PY";
    std::string out;
    ASSERT_EQ(kvtest::RunPython(script, Raw(), out), 0);
    EXPECT_EQ(out, "0 0x1 0x200 1700000000 1700000005 1234 Friends/\xC3\x89mile 10203040\n"
                   "1 0x1 0x200 0 0 0 Friends/\xC3\x89mile \n");
}

TEST_F(QvObjectDataCacheTest, DamagedFilesReportAndAreRewritten)
{
    // The first record covers bytes 14 to 60 and the second 61 to 107, so the damage in the later
    // cases lies in B and must leave A readable. Within a record, the kind is at 0, the name at
    // 40, the data at 41 to 44 and the CRC at 45 and 46. A cut at 20 therefore ends inside the
    // head, and a cut at 46 leaves one CRC byte.
    struct Case {
        const char* what;
        size_t cut;     // keep this many bytes (0: all)
        size_t flipAt;  // flip a bit of this byte (0: none)
        const char16_t* message;
        const char* survivor; // the entry still loaded after the failure
    };
    // Two records of 40 + 1 + 4 + 2 = 47 bytes each follow the header.
    const Case cases[] = {
        {"ten bytes", 10, 0, u"Unexpected end of header", "<none>"},
        {"header crc", 0, 13, u"Bad file: header CRC error", "<none>"},
        {"signature", 0, 1, u"Bad file: header CRC error", "<none>"},
        {"second record crc", 0, 14 + 47 + 46, u"Cache file data error", "aaaa"},
        {"second record data", 0, 14 + 47 + 42, u"Cache file data error", "aaaa"},
        {"second record cut", 14 + 47 + 20, 0, u"Unexpected end of block", "aaaa"},
        {"second record crc cut", 14 + 47 + 46, 0, u"Unexpected end of record", "aaaa"},
        {"bad kind", 0, 14 + 47 + 1, u"Invalid cache file format", "aaaa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CQvObjectDataCache writer;
            // Two saves fix the order of the records, A before B, on which the offsets in the
            // table depend.
            writer.SetObjectData(Login(u"A"), Attrs(1, 2, 4), Bytes("aaaa"));
            CStringW error;
            ASSERT_TRUE(writer.Save(CachePath(), false, error));
            writer.SetObjectData(Login(u"B"), Attrs(1, 2, 4), Bytes("bbbb"));
            ASSERT_TRUE(writer.Save(CachePath(), false, error));
        }
        std::string raw = Raw();
        ASSERT_EQ(raw.size(), 14u + 47 + 47);
        if (c.cut)
            raw.resize(c.cut);
        // For the bad kind, byte 62 is the high byte of B's kind, and 0x02 turns the kind from 0
        // into 0x0200. The CRC no longer fits either, yet the expected message is the one about
        // the format.
        if (c.flipAt)
            raw[c.flipAt] = char(raw[c.flipAt] ^ (c.flipAt == 14 + 47 + 1 ? 0x02 : 0x01));
        WriteFile("cache.qvo", raw);

        // The object whose Load fails is also the one that saves below. What it read before the
        // damage stays in memory and is written again: A and C after a damaged second record, C
        // alone after a damaged header.
        CQvObjectDataCache cache;
        CStringW error;
        EXPECT_FALSE(cache.Load(CachePath(), false, error));
        EXPECT_EQ(error, CStringW(c.message));
        EXPECT_EQ(Block(cache, u"A"), c.survivor);
        EXPECT_EQ(Block(cache, u"B"), "<none>");

        // The next save writes a sound file holding what this program knows.
        cache.SetObjectData(Login(u"C"), Attrs(1, 2, 4), Bytes("cccc"));
        ASSERT_TRUE(cache.Save(CachePath(), false, error)) << kvtest::Printable(error);
        CQvObjectDataCache reader;
        ASSERT_TRUE(reader.Load(CachePath(), false, error)) << kvtest::Printable(error);
        EXPECT_EQ(Block(reader, u"A"), c.survivor);
        EXPECT_EQ(Block(reader, u"B"), "<none>");
        EXPECT_EQ(Block(reader, u"C"), "cccc");
        ::unlink(Path("cache.qvo").c_str());
    }
}

// A pipe or a device in the file's place is neither waited on nor
// replaced; a file past any real cache's size is damaged and rewritten.
TEST_F(QvObjectDataCacheTest, APipeOrADeviceIsRefusedAndAHugeFileIsRewritten)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "/dev/zero");
        ::unlink(Path("cache.qvo").c_str());
        // The link to /dev/zero stands for a device whose reading would never come to an end, and
        // the FIFO for one where opening or reading can block for want of a writer.
        ASSERT_EQ(fifo ? ::mkfifo(Path("cache.qvo").c_str(), 0600) : ::symlink("/dev/zero", Path("cache.qvo").c_str()),
                  0);
        CQvObjectDataCache cache;
        CStringW error;
        EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(Path("cache.qvo"),
                                                      [&] { return cache.Load(CachePath(), false, error); }));
        EXPECT_NE(error.Find(u"not a regular file"), -1) << kvtest::Printable(error);
        if (!fifo)
            continue; // a link in the file's place is replaced, never written through
        cache.SetObjectData(Login(u"A"), Attrs(1, 2, 4), Bytes("aaaa"));
        EXPECT_FALSE(kvtest::ReadWithoutWaitingOnFifo(Path("cache.qvo"),
                                                      [&] { return cache.Save(CachePath(), false, error); }));
        EXPECT_NE(error.Find(u"not a regular file"), -1) << kvtest::Printable(error);
        struct stat st;
        // lstat looks at the directory entry itself: the FIFO must still be there after the
        // refused Save, with no regular file renamed over it.
        ASSERT_EQ(::lstat(Path("cache.qvo").c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced";
    }

    ::unlink(Path("cache.qvo").c_str());
    {
        CQvObjectDataCache writer;
        Store(writer, {{u"A", "aaaa"}});
    }
    // Extending the file leaves a hole, so it takes hardly any disk space. The size is 1073741824
    // + 1, a single byte above the limit named in the message.
    ASSERT_EQ(::truncate(Path("cache.qvo").c_str(), (off_t(1) << 30) + 1), 0);
    CQvObjectDataCache cache;
    CStringW error;
    EXPECT_FALSE(cache.Load(CachePath(), false, error));
    EXPECT_EQ(error, CStringW(u"Cache file holds more than 1073741824 bytes"));
    // The sound record of A still stands at the start of the file, but the size is refused before
    // any record is applied.
    EXPECT_EQ(Block(cache, u"A"), "<none>");
    cache.SetObjectData(Login(u"B"), Attrs(1, 2, 4), Bytes("bbbb"));
    ASSERT_TRUE(cache.Save(CachePath(), false, error)) << kvtest::Printable(error);
    struct stat st;
    ASSERT_EQ(::stat(Path("cache.qvo").c_str(), &st), 0);
    // The rewritten file holds the header and B alone, 14 + 47 = 61 bytes. Appending would have
    // left it above 1 GB.
    EXPECT_LT(st.st_size, 1000);
    CQvObjectDataCache reader;
    ASSERT_TRUE(reader.Load(CachePath(), false, error)) << kvtest::Printable(error);
    EXPECT_EQ(Block(reader, u"B"), "bbbb");
}

TEST_F(QvObjectDataCacheTest, OtherSignatureIsAnUnknownFormat)
{
    CQvObjectDataCache cache;
    Store(cache, {{u"A", "aaaa"}});
    CQvObjectDataCacheFile other("qvcache4");
    CStringW error;
    // The file is intact and its header CRC fits, so this reaches the signature comparison. A
    // flipped signature byte, as in the table of damaged files, is reported as a CRC error instead
    // because that check comes first.
    EXPECT_FALSE(other.Load(CachePath(), false, error));
    EXPECT_EQ(error, CStringW(u"Unknown file format"));
    EXPECT_EQ(other.GetEntryCount(), 0u);
}

TEST_F(QvObjectDataCacheTest, SettingBackToTheFileStateLeavesNothingToWrite)
{
    CQvObjectDataCache cache;
    Store(cache, {{u"Bank", "1111"}});
    const std::string before = Raw();

    // The result tells whether the entry now differs from what the file holds, not whether the
    // call changed memory: going to "2222" gives true, and going back to "1111" gives false
    // although the block in memory changes again.
    EXPECT_TRUE(cache.SetObjectData(Login(u"Bank"), Attrs(1700000000, 1700000001, 4), Bytes("2222")));
    EXPECT_EQ(Block(cache, u"Bank"), "2222");
    EXPECT_FALSE(cache.SetObjectData(Login(u"Bank"), Attrs(1700000000, 1700000001, 4), Bytes("1111")));
    EXPECT_EQ(Block(cache, u"Bank"), "1111");
    EXPECT_TRUE(cache.NeedsRecheck());

    CStringW error;
    // Save also returns false when there is nothing to write, so a caller has to look at the
    // message to tell this from a failure.
    EXPECT_FALSE(cache.Save(CachePath(), false, error));
    EXPECT_EQ(error, CStringW(u"Nothing to write"));
    EXPECT_EQ(Raw(), before);
}

// A reload replays the file's older records of a name whose change is not
// saved yet: the change stays and is what the next save writes.
TEST_F(QvObjectDataCacheTest, UnsavedChangeSurvivesAReload)
{
    CQvObjectDataCache cache;
    Store(cache, {{u"Bank", "1111"}});
    EXPECT_TRUE(cache.SetObjectData(Login(u"Bank"), Attrs(1700000000, 1700000001, 4), Bytes("2222")));
    CStringW error;
    // The file still says "1111" here. Replaying that record must not overwrite the pending
    // "2222", nor mark it as saved, or the Save below would have nothing to write.
    ASSERT_TRUE(cache.Load(CachePath(), false, error));
    EXPECT_EQ(Block(cache, u"Bank"), "2222");
    ASSERT_TRUE(cache.Save(CachePath(), false, error)) << kvtest::Printable(error);

    CQvObjectDataCache reader;
    ASSERT_TRUE(reader.Load(CachePath(), false, error));
    EXPECT_EQ(Block(reader, u"Bank"), "2222");
}

TEST_F(QvObjectDataCacheTest, RemovalAppendsOneRecordAndReadsBackAsGone)
{
    CQvObjectDataCache cache;
    Store(cache, {{u"Bank", "1111"}, {u"Mail", "2222"}});
    const size_t before = Raw().size();

    cache.RemoveData(Login(u"Bank"));
    EXPECT_EQ(Block(cache, u"Bank"), "<none>");
    CStringW error;
    ASSERT_TRUE(cache.Save(CachePath(), false, error)) << kvtest::Printable(error);
    // The file is only appended to. A removal consists of head, name and CRC, here 40 + 4 + 2 = 46
    // bytes, so it grows from 114 to 160 bytes while the old data of Bank remains in it.
    EXPECT_EQ(Raw().size(), before + 40 + 4 + 2);

    CQvObjectDataCache reader;
    ASSERT_TRUE(reader.Load(CachePath(), false, error));
    EXPECT_EQ(Block(reader, u"Bank"), "<none>");
    EXPECT_EQ(Block(reader, u"Mail"), "2222");
    // Records are counted as they stand in the file, the removal included, so there are 3 although
    // just one entry is left.
    EXPECT_EQ(reader.GetRecordCount(), 3u);
    EXPECT_EQ(reader.GetRecordCount(QVTYPE_PASSCARD), 3u);
}

TEST_F(QvObjectDataCacheTest, RewritesWhenRecordsOutnumberTwiceTheEntries)
{
    CQvObjectDataCache cache;
    std::vector<std::pair<std::u16string, std::string>> items;
    // One digit per name keeps the names at 6 characters and the records at 52 bytes, which makes
    // the file sizes below plain multiples.
    for (int i = 0; i < 10; ++i)
        items.push_back({u"Item " + std::u16string(1, char16_t('0' + i)), "v0v0"});
    Store(cache, items); // 10 records
    for (auto& item : items)
        item.second = "v1v1";
    Store(cache, items); // 20 records: not yet more than twice the entries
    EXPECT_EQ(cache.GetRecordCount(), 20u);
    const size_t appended = Raw().size();
    EXPECT_EQ(appended, 14u + 20 * (40 + 6 + 4 + 2));

    // The limit is tested against the records already in the file, before the new ones are added.
    // With 20 records for 10 entries, 20 > 20 is false and this save appends. The next one finds
    // 21 > 20 and rewrites, which leaves one record per entry: 14 + 10 * 52 = 534 bytes.
    Store(cache, {{u"Item 0", "v2v2"}}); // 21 records after this append
    EXPECT_EQ(cache.GetRecordCount(), 21u);
    Store(cache, {{u"Item 1", "v3v3"}}); // the file is rewritten
    EXPECT_EQ(cache.GetRecordCount(), 10u);
    EXPECT_EQ(Raw().size(), 14u + 10 * (40 + 6 + 4 + 2));

    CQvObjectDataCache reader;
    CStringW error;
    ASSERT_TRUE(reader.Load(CachePath(), false, error));
    EXPECT_EQ(Block(reader, u"Item 0"), "v2v2");
    EXPECT_EQ(Block(reader, u"Item 1"), "v3v3");
    EXPECT_EQ(Block(reader, u"Item 9"), "v1v1");
}

TEST_F(QvObjectDataCacheTest, UpdateReadsOnlyWhatAnotherProgramAppended)
{
    CQvObjectDataCache mine, other;
    Store(mine, {{u"A", "aaaa"}});
    other.Update(CachePath());
    EXPECT_EQ(Block(other, u"A"), "aaaa");

    Store(other, {{u"B", "bbbb"}, {u"C", "cccc"}});
    const uint32_t before = mine.GetRecordCount();
    mine.Update(CachePath());
    // The count goes from 1 to 3 with B and C. Counting A a second time would give 4.
    EXPECT_EQ(mine.GetRecordCount(), before + 2);
    EXPECT_EQ(Block(mine, u"B"), "bbbb");
    EXPECT_EQ(Block(mine, u"C"), "cccc");

    // Nothing new: nothing read.
    mine.Update(CachePath());
    EXPECT_EQ(mine.GetRecordCount(), before + 2);
}

// A reader that looks while a record is only partly in the file applies the
// complete records, never the partial one, and picks it up once it is whole.
TEST_F(QvObjectDataCacheTest, TruncatedTailDuringIncrementalLoad)
{
    CQvObjectDataCache writer, reader;
    Store(writer, {{u"A", "aaaa"}});
    // The reader has to know the file up to A before B and C are appended; otherwise the updates
    // below would start with a full read instead of continuing from a known position.
    reader.Update(CachePath());
    Store(writer, {{u"B", "bbbb"}});
    Store(writer, {{u"C", "cccc"}});
    const std::string whole = Raw();

    // The record of C is 47 bytes long, so each cut stays within it: 1 leaves half of the CRC, 3
    // takes the last data byte as well, 10 ends inside the head and 46 leaves a single byte.
    for (size_t cut : {size_t(1), size_t(3), size_t(10), size_t(46)}) {
        SCOPED_TRACE(cut);
        WriteFile("cache.qvo", whole.substr(0, whole.size() - cut));
        reader.Update(CachePath());
        EXPECT_EQ(Block(reader, u"A"), "aaaa");
        EXPECT_EQ(Block(reader, u"B"), "bbbb");
        EXPECT_EQ(Block(reader, u"C"), "<none>");
    }
    WriteFile("cache.qvo", whole);
    reader.Update(CachePath());
    EXPECT_EQ(Block(reader, u"C"), "cccc");
}

// Another program rewrote the file (a new file in its place), longer than the
// one this program last read: it is read again from the start, not from the
// old length, and entries the new file dropped are gone.
TEST_F(QvObjectDataCacheTest, ReplacedFileIsReadInFull)
{
    CQvObjectDataCache reader, writer;
    Store(writer, {{u"Gone", "gggg"}});
    reader.Update(CachePath());
    EXPECT_EQ(Block(reader, u"Gone"), "gggg");

    // The old file is 64 bytes long and the new one 14 + 3 * 51 = 167. Byte 64 of the new file is
    // the last CRC byte of its first record, so continuing from the old length would start in the
    // middle of a record.
    CQvObjectDataCache rewriter;
    for (const char16_t* name : {u"New 1", u"New 2", u"New 3"})
        rewriter.SetObjectData(Login(name), Attrs(1, 2, 4), Bytes(std::string(4, char(name[4]))));
    CStringW error;
    ASSERT_TRUE(rewriter.Save(WPath("other.qvo"), true, error));
    ASSERT_EQ(::rename(Path("other.qvo").c_str(), Path("cache.qvo").c_str()), 0);
    reader.Update(CachePath());
    EXPECT_EQ(Block(reader, u"Gone"), "<none>");
    EXPECT_EQ(Block(reader, u"New 1"), "1111");
    EXPECT_EQ(Block(reader, u"New 3"), "3333");
}

// Two processes append (and now and then rewrite) at the same time; every
// record must come out whole and the last value each one wrote must win.
TEST_F(QvObjectDataCacheTest, InterleavedAppendersInTwoProcesses)
{
    {
        CQvObjectDataCache seed;
        Store(seed, {{u"seed", "seed"}});
    }
    // The child number is part of the name, so the two processes never write the same entry and
    // the final value of each is known whatever the order of their saves.
    auto name = [](int child, int item) {
        return CStringW(u"p") + char16_t('0' + child) + u" item " + char16_t('0' + item);
    };
    // Items of different sizes, so records of both processes differ in length.
    auto data = [](int child, int item, int round) {
        return "child " + std::to_string(child) + " round " + std::to_string(round) +
               std::string(size_t(item * 300), char('a' + item));
    };
    // Together the children produce 2 * 60 * 5 = 600 records for 11 entries, far beyond the 22 at
    // which a save rewrites, so appends in one process also meet rewrites by the other.
    const int rounds = 60;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CQvObjectDataCache cache;
            cache.Update(CachePath());
            // A gtest failure recorded in the forked child would be lost to the parent, so failed
            // saves are counted and reported through the exit status.
            int failures = 0;
            for (int round = 0; round < rounds; ++round) {
                for (int item = 0; item < 5; ++item) {
                    const std::string bytes = data(child, item, round);
                    cache.SetObjectData(Login(name(child, item)), Attrs(1, round + 1, int64_t(bytes.size())),
                                        Bytes(bytes));
                }
                CStringW error;
                if (!cache.Save(CachePath(), false, error))
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children[child] = pid;
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    CQvObjectDataCache reader;
    CStringW error;
    ASSERT_TRUE(reader.Load(CachePath(), false, error)) << kvtest::Printable(error);
    EXPECT_EQ(Block(reader, u"seed"), "seed");
    for (int child = 0; child < 2; ++child)
        for (int item = 0; item < 5; ++item) {
            SCOPED_TRACE(kvtest::Printable(name(child, item)));
            EXPECT_EQ(Block(reader, name(child, item)), data(child, item, rounds - 1));
        }
}

// A save that cannot reach the file says which file and why, and keeps the
// changes for the next save.
TEST_F(QvObjectDataCacheTest, FailedSavesNameTheFileAndKeepTheChanges)
{
    {
        CQvObjectDataCache cache;
        Store(cache, {{u"A", "aaaa"}});
    }
    // Others may pass the folder but not open the file for writing.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    // Mode 0444 does not stop root from opening the file for writing, so this case has to run
    // without privileges to see EACCES.
    ASSERT_EQ(::chmod(Path("cache.qvo").c_str(), 0444), 0);
    struct Case
    {
        const char* what;
        CStringW path;
        bool unprivileged;
        std::string error;
    };
    const Case cases[] = {
        {"no folder for the new file", WPath("missing/cache.qvo"), false,
         "failed to create new file '" + Path("missing/cache.qvo") + "': "},
        {"the file may not be written", CachePath(), true,
         "failed to open existing file '" + Path("cache.qvo") + "': " + std::strerror(EACCES) + " (error " +
             std::to_string(EACCES) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Result, message and modified flag go into one string, so that both ways of running the
        // lambda can hand back everything in a single value.
        auto save = [&c] {
            CQvObjectDataCache cache;
            cache.SetObjectData(Login(u"B"), Attrs(1, 2, 4), Bytes("bbbb"));
            CStringW error;
            const bool saved = cache.Save(c.path, false, error);
            return std::string(saved ? "saved" : "failed") + "|" + kvtest::Printable(error) + "|" +
                   (cache.IsModified() ? "modified" : "clean");
        };
        const std::string out = c.unprivileged ? kvtest::RunUnprivileged(save) : save();
        // 7 is the length of "failed|". Comparing a prefix lets the first case leave the system's
        // reason open, since its expected text stops after the colon.
        EXPECT_EQ(out.substr(0, 7 + c.error.size()), "failed|" + c.error);
        EXPECT_EQ(out.substr(out.rfind('|')), "|modified");
    }
}

// An append cut short by the file system leaves the file ending in part of a
// record; the next save writes the whole file anew, without the broken part.
TEST_F(QvObjectDataCacheTest, AFailedAppendIsRepairedByTheNextSave)
{
    CQvObjectDataCache first;
    Store(first, {{u"A", "aaaa"}});
    // The file has 61 bytes and the record of Big needs 40 + 3 + 200 + 2 = 245, so the append
    // stops after 20 bytes, in the middle of the head.
    const rlim_t limit = rlim_t(Raw().size() + 20);
    const std::string out = kvtest::RunInChild(
        [limit] {
            // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets
            // the write return to the caller, so Save can report it.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl {};
            if (::getrlimit(RLIMIT_FSIZE, &rl) != 0)
                return false;
            // Lowering the soft limit alone allows it to be raised again up to rlim_max before the
            // second save.
            rl.rlim_cur = limit;
            return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
        },
        [this] {
            CQvObjectDataCache cache;
            // The cache has to know the existing file, so that the first save appends to it and
            // the second still has A to write.
            cache.Update(CachePath());
            cache.SetObjectData(Login(u"Big"), Attrs(1, 2, 200), Bytes(std::string(200, 'x')));
            CStringW error;
            std::string result = cache.Save(CachePath(), false, error) ? "saved" : kvtest::Printable(error);
            struct rlimit rl {};
            ::getrlimit(RLIMIT_FSIZE, &rl);
            rl.rlim_cur = rl.rlim_max;
            ::setrlimit(RLIMIT_FSIZE, &rl);
            error.Empty();
            result += cache.Save(CachePath(), false, error) ? " | saved" : " | " + kvtest::Printable(error);
            return result;
        });
    EXPECT_EQ(out, "cannot write cache file: short write | saved");
    // 14 + 47 + 245 = 306 bytes: the 20 bytes of the broken append are gone, not left between the
    // two records.
    EXPECT_EQ(Raw().size(), 14u + (40 + 1 + 4 + 2) + (40 + 3 + 200 + 2));
    CQvObjectDataCache reader;
    CStringW error;
    ASSERT_TRUE(reader.Load(CachePath(), false, error)) << kvtest::Printable(error);
    EXPECT_EQ(Block(reader, u"A"), "aaaa");
    EXPECT_EQ(Block(reader, u"Big"), std::string(200, 'x'));
}

TEST_F(QvObjectDataCacheTest, CheckListDropsEntriesWithoutTouchingTheFile)
{
    CQvObjectDataCache cache;
    Store(cache, {{u"Kept", "kkkk"}, {u"Changed", "cccc"}, {u"Deleted", "dddd"}});
    const std::string before = Raw();

    // The map stands for the objects that exist now. Deleted is missing from it, and Changed has
    // another write time, so the cached blocks of both are out of date. Dropping them is a matter
    // of memory alone and writes no removal records.
    CQvObjectDataCacheFile::CAttributesMap current;
    current[Login(u"Kept")] = Attrs(1700000000, 1700000001, 4);
    current[Login(u"Changed")] = Attrs(1700000000, 1700000099, 4);
    cache.CheckList(QVTYPE_PASSCARD, current, true);
    EXPECT_EQ(Block(cache, u"Kept"), "kkkk");
    EXPECT_EQ(Block(cache, u"Changed"), "<none>");
    EXPECT_EQ(Block(cache, u"Deleted"), "<none>");
    EXPECT_EQ(Raw(), before);

    cache.CheckList(QVTYPE_PASSCARD, current, false);
    EXPECT_EQ(Block(cache, u"Kept"), "kkkk");
    // An empty map would drop everything of the type it is given for, so this shows that the type
    // limits what is compared.
    cache.CheckList(QVTYPE_IDENTITY, CQvObjectDataCacheFile::CAttributesMap(), false); // other types stay
    EXPECT_EQ(Block(cache, u"Kept"), "kkkk");
}

TEST_F(QvObjectDataCacheTest, EmptyPathDropsEverything)
{
    CQvObjectDataCache cache;
    Store(cache, {{u"A", "aaaa"}});
    CStringW error;
    EXPECT_FALSE(cache.Load(CStringW(), false, error));
    EXPECT_EQ(error, CStringW(u"Missing the User Data folder"));
    // Update has no result to report the missing path with, but it empties the cache and forgets
    // the old file, so entries of the former folder are not served any longer.
    cache.Update(CStringW());
    EXPECT_EQ(cache.GetEntryCount(), 0u);
    EXPECT_TRUE(cache.GetFilePath().IsEmpty());
}

TEST(QvObjectDataCacheFields, FindFieldWalksTheBlock)
{
    // owner bytes, then (id 7, "abc"), (id 9, ""), (id 7, "second")
    const std::string block = std::string("OWNR") + std::string("\x07\x00\x03\x00\x00\x00" "abc", 9) +
                              std::string("\x09\x00\x00\x00\x00\x00", 6) +
                              std::string("\x07\x00\x06\x00\x00\x00" "second", 12);
    // After the four owner bytes, a field is a 2-byte id, a 4-byte length, both low byte first,
    // and its bytes. A missing id is a normal outcome: true with a null pointer. A field running
    // past the end gives false and one assertion. The empty field 9 has a pointer and length 0,
    // which tells it from a missing one, and of two fields with id 7 the first is found. The
    // length 0xFFFFFFFF must not wrap around when compared with the remaining bytes.
    struct Case {
        std::string block;
        uint16_t id;
        bool ok;
        const char* found; // nullptr: not found
    };
    const Case cases[] = {
        {block, 7, true, "abc"},
        {block, 9, true, ""},
        {block, 8, true, nullptr},
        {"OWNR", 7, true, nullptr},
        {block.substr(0, 4 + 5), 7, false, nullptr},   // head cut
        {block.substr(0, 4 + 8), 7, false, nullptr},   // bytes cut
        {std::string("OWNR\x07\x00\xFF\xFF\xFF\xFF", 10), 7, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block.size());
        kvtest::AssertCapture asserts;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(CQvObjectDataCache::FindField(reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size(),
                                                c.id, data, length),
                  c.ok);
        if (c.found) {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), c.found);
        } else {
            EXPECT_EQ(data, nullptr);
        }
        EXPECT_EQ(asserts.Count(), c.ok ? 0 : 1);
    }
}

TEST(QvObjectDataCacheFields, LookupObjectFieldGivesOwnerBytesAndText)
{
    CQvObjectDataCache cache;
    const std::string block = std::string("OWNR") + std::string("\x02\x00\x06\x00\x00\x00" "h\xC3\xA9llo", 12);
    // The length in the attributes describes the object, not the block: it is 3 here while the
    // block has 4 + 12 = 16 bytes.
    cache.SetObjectData(Login(u"Bank"), Attrs(1, 2, 3), Bytes(block));
    CQvObjectAttributes attrs;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Field 0 stands for the four owner bytes at the start, which have no id or length of their
    // own.
    ASSERT_TRUE(cache.LookupObjectField(Login(u"Bank"), 0, attrs, data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "OWNR");
    EXPECT_EQ(attrs.m_nLastWriteTime, 2);
    CStringW text;
    // The overload for text decodes UTF-8: the 6 stored bytes become 5 characters.
    ASSERT_TRUE(cache.LookupObjectField(Login(u"Bank"), 2, attrs, text));
    EXPECT_EQ(text, CStringW(u"h\u00e9llo"));
    EXPECT_FALSE(cache.LookupObjectField(Login(u"Bank"), 3, attrs, text));
    EXPECT_FALSE(cache.LookupObjectField(Login(u"Other"), 0, attrs, data, size));

    // Two bytes cannot hold the four owner bytes. Such a block is malformed rather than missing,
    // hence the assertion besides the false result.
    cache.SetObjectData(Login(u"Short"), Attrs(1, 2, 3), Bytes("ab"));
    kvtest::AssertCapture asserts;
    EXPECT_FALSE(cache.LookupObjectField(Login(u"Short"), 0, attrs, data, size));
    EXPECT_EQ(asserts.Count(), 1);
}

} // namespace

// A rename moves the cached block to the new name; the old entry goes with a
// removal record, so another program reading the file sees the same.
TEST_F(QvObjectDataCacheTest, CopyDataMovesOrCopiesABlockUnderNewAttributes)
{
    struct Case
    {
        const char16_t* destination;
        bool remove;
        bool ownAttrs;
        const char* source;    // block of Bank afterwards
        const char* copied;    // block of the destination afterwards
        int64_t copiedLength;  // its attribute length
        bool modified;
    };
    const Case cases[] = {
        {u"Bank 2", false, false, "summary", "summary", 7, true},
        {u"Bank 2", true, false, "<none>", "summary", 7, true},
        {u"Bank 2", true, true, "<none>", "summary", 99, true},
        // Onto itself: the same attributes change nothing; new ones are kept,
        // and removing would lose the block just written.
        {u"Bank", true, false, "summary", "summary", 7, false},
        {u"Bank", true, true, "summary", "summary", 99, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kvtest::Printable(CStringW(c.destination)) + (c.remove ? " remove" : "") +
                     (c.ownAttrs ? " attrs" : ""));
        std::filesystem::remove(Path("cache.qvo"));
        CQvObjectDataCache cache;
        Store(cache, {{u"Bank", "summary"}});
        // The block is saved first, so that a modified flag seen later can come from CopyData
        // alone.
        ASSERT_FALSE(cache.IsModified());
        const CQvObjectAttributes own = Attrs(5, 6, 99);
        // The call succeeds in every case of the table, even where Bank is copied onto itself and
        // nothing changes. A null pointer takes over the attributes of the source, whose length is
        // the 7 of "summary".
        EXPECT_TRUE(cache.CopyData(Login(u"Bank"), c.remove, Login(c.destination), c.ownAttrs ? &own : nullptr));
        EXPECT_EQ(Block(cache, u"Bank"), c.source);
        EXPECT_EQ(Block(cache, c.destination), c.copied);
        CQvObjectAttributes attrs;
        ASSERT_TRUE(cache.GetCachedAttributes(Login(c.destination), attrs));
        EXPECT_EQ(attrs.m_nLength, c.copiedLength);
        EXPECT_EQ(cache.IsModified(), c.modified);

        CStringW error;
        // The result is not checked because the case that changes nothing makes Save return false
        // with nothing to write. The reader below shows that the file is right either way.
        cache.Save(CachePath(), false, error);
        CQvObjectDataCache reader;
        ASSERT_TRUE(reader.Load(CachePath(), false, error)) << kvtest::Printable(error);
        EXPECT_EQ(Block(reader, u"Bank"), c.source);
        EXPECT_EQ(Block(reader, c.destination), c.copied);
    }

    std::filesystem::remove(Path("cache.qvo"));
    CQvObjectDataCache cache;
    Store(cache, {{u"Bank", "summary"}});
    // The removal is not saved, so the file still holds the block; a removed entry must not serve
    // as a source all the same.
    cache.RemoveData(Login(u"Bank"));
    EXPECT_FALSE(cache.CopyData(Login(u"Bank"), false, Login(u"Other"), nullptr));
    EXPECT_FALSE(cache.CopyData(Login(u"Nowhere"), true, Login(u"Other"), nullptr));
    EXPECT_EQ(Block(cache, u"Other"), "<none>");
}

TEST(QvObjectDataCacheFields, LookupObjectFlagsReadsTheFirstWord)
{
    CQvObjectDataCache cache;
    const CQvObjectName id(u"Me", QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
    // The first four bytes are read low byte first: 01 00 00 80 gives 0x80000001. The length 8 is
    // needed because of the zero bytes within.
    cache.SetObjectData(id, Attrs(1, 2, 3), Bytes(std::string("\x01\x00\x00\x80tail", 8)));
    CQvObjectAttributes attrs;
    uint32_t flags = 0;
    ASSERT_TRUE(cache.LookupObjectFlags(id, attrs, flags));
    EXPECT_EQ(flags, 0x80000001u);
    EXPECT_EQ(attrs.m_nLength, 3);

    // 7 is a marker: a failed lookup must leave the caller's value as it was, both for a missing
    // entry and for a block too short to hold the flags.
    flags = 7;
    EXPECT_FALSE(cache.LookupObjectFlags(Login(u"Me"), attrs, flags)); // another type
    EXPECT_EQ(flags, 7u);

    kvtest::AssertCapture capture;
    cache.SetObjectData(id, Attrs(1, 2, 3), Bytes("ab"));
    EXPECT_FALSE(cache.LookupObjectFlags(id, attrs, flags));
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(capture.Count(u"pFieldData!=NULL"), 1);
}
