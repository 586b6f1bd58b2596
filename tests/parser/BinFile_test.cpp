/*
 * Checks the code that writes and reads encrypted, garbled and plain item files, mostly by a round
 * trip in memory. Text goes through the writers into a StringWriter, and Lines, DesBlock and
 * AesFile cut or join what was written, so that ReadEnvelope or QvDecryptString can take it back.
 * The line and block inputs underneath are compared with a slower or standard reader of the same
 * bytes, which serves as the reference. Damaged inputs are made by editing good output, and those
 * tests pin which error comes back. The helpers keep no state between tests; only the item
 * reader's test needs files on disk.
 */
#include "BinFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EncryptionDes.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"

namespace {

// Collects written text in memory and can be told to refuse after a number of writes, so a test
// can see both the output and how a writer passes on a failure.
class StringWriter : public CZotStringWriter
{
public:
    bool WriteString(const CStringW& text, CStringW& error) override
    {
        // The default of -1 never fails, and calls are counted only while a limit is set. With a
        // limit of 1 the first call passes (0 >= 1 is false) and the second is refused (1 >= 1). A
        // refused write adds nothing to m_text.
        if (m_nFailAfter >= 0 && m_nCalls++ >= m_nFailAfter) {
            error = u"no space left";
            return false;
        }
        m_text += text;
        return true;
    }
    // Goes through WriteString, so a line counts as one call towards the limit.
    bool WriteLine(const CStringW& text, CStringW& error) override { return WriteString(text + u"\n", error); }
    CStringW GetFilePath() const override { return u"memory"; }

    CStringW m_text;
    // Number of writes that succeed before the refusals start; a negative value means no limit.
    int m_nFailAfter = -1;
    int m_nCalls = 0;
};

// Splits with the parser's own line reader, so a final line end gives no extra empty line, and the
// error of the read that ends the loop is dropped.
std::vector<CStringW> Lines(const CStringW& text)
{
    std::vector<CStringW> lines;
    CQVParserStringBuffer in(text, u"t");
    CStringW line, err;
    while (in.ReadString(line, err))
        lines.push_back(line);
    return lines;
}

// The text of one DES-form block with the verifier, as the writer makes it.
CStringW DesBlock(const CStringW& password, const CStringW& values, int cipherType = 0)
{
    StringWriter w;
    CStringW err;
    // The empty prefix leaves nothing but the block's lines to join. EXPECT is used because a
    // fatal assertion cannot stand in a function that returns a value.
    EXPECT_TRUE(QvWriteEncryptedFile(u"", password, values, w, false, u"", cipherType, 0, err));
    CStringW block;
    for (const CStringW& line : Lines(w.m_text))
        block += line;
    // The line breaks are gone here: QvDecryptString is given the block as one run of characters,
    // and tests that need an envelope add their own breaks.
    return block;
}

// The reader over a whole envelope text, the marker being its first line.
bool ReadEnvelope(const CStringW& text, const CStringW& path, bool readBlocks, CQvFileFormat& format,
                  CStringW& err)
{
    CQVParserStringBuffer in(text, path);
    CStringW marker;
    // An empty text already fails here, with the buffer's error, before the format reader is
    // called.
    if (!in.ReadString(marker, err))
        return false;
    // The marker line has been consumed, so the format reader gets it as an argument and the
    // buffer stands at the second line.
    return QvReadFileFormat(in, path, marker, readBlocks, format, err);
}

// ---- line inputs ----------------------------------------------------------------

TEST(CQVParserStringBuffer, SplitsLines)
{
    // A line ends at a line feed, and all carriage returns directly before it are dropped:
    // "a\r\r\nb" gives "a". A carriage return with no line feed after it is ordinary text, in the
    // middle of a line or at the end of the input. Empty text holds no lines, while two bare line
    // ends hold two empty ones.
    struct Case { const char16_t* text; std::vector<const char16_t*> lines; };
    const Case cases[] = {
        {u"a\r\r\nb\rc", {u"a", u"b\rc"}},
        {u"", {}},
        {u"x\n", {u"x"}},
        {u"\r\n\r\n", {u"", u""}},
        {u"a\nb\r\nc", {u"a", u"b", u"c"}},
        {u"a\r", {u"a\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.text)));
        CQVParserStringBuffer in(c.text, u"src");
        CStringW line, err;
        for (const char16_t* expected : c.lines) {
            ASSERT_TRUE(in.ReadString(line, err));
            EXPECT_EQ(line, expected);
        }
        // One read past the last line must fail; that is how callers such as Lines find the end.
        EXPECT_FALSE(in.ReadString(line, err));
        EXPECT_TRUE(in.Eof());
    }
    CQVParserStringBuffer in(u"ab", u"src");
    char16_t ch = 0;
    CStringW err;
    ASSERT_TRUE(in.ReadChar(ch, err));
    EXPECT_EQ(ch, u'a');
    EXPECT_EQ(in.GetErrorMessage(3, u"oops"), u"src(line 3): oops");
}

TEST(CQVParserFileBuffer, ReportsTheEndAsATruncatedFile)
{
    // The last line has no line end but is still delivered as a line; only the read after it
    // reports truncation.
    const std::string bytes = "one\r\ntwo";
    CZotMemoryStream stream;
    stream.OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CQVParserFileBuffer in(&stream);
    CStringW line, err;
    ASSERT_TRUE(in.ReadString(line, err));
    EXPECT_EQ(line, u"one");
    ASSERT_TRUE(in.ReadString(line, err));
    EXPECT_EQ(line, u"two");
    EXPECT_FALSE(in.ReadString(line, err));
    EXPECT_TRUE(in.Eof());
    EXPECT_EQ(err.Find(u"Premature end of file (truncated file) "), 0);
    // Only the tail of the message is pinned, since what stands before it depends on the stream.
    EXPECT_GE(in.GetErrorMessage(2, u"bad").Find(u", line 2: bad"), 0);
}

// What a line read gave: its result, the line, the error and the end mark.
struct LineRead
{
    bool ok;
    CStringW line;
    CStringW err;
    bool eof;
    // Compares all four fields, so a reader that gives the right line with a different error text
    // or end mark still fails the test.
    bool operator==(const LineRead&) const = default;
};

// Found by googletest through the argument's namespace, so a failed comparison of two vectors
// prints readable steps and not raw bytes.
void PrintTo(const LineRead& r, std::ostream* os)
{
    *os << (r.ok ? "ok " : "failed ") << testing::PrintToString(r.line) << " err "
        << testing::PrintToString(r.err) << (r.eof ? " at end" : "");
}

// Lines read through the text decoder one unit at a time from the blocks,
// with the buffer's own error texts: what the buffer gave before it took
// whole lines from its blocks.
std::vector<LineRead> DecoderLines(const std::string& bytes)
{
    // The block reader points to the stream and the decoder to the block reader, so they are
    // declared in this order and destroyed in the reverse one.
    CZotMemoryStream stream;
    stream.OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CQVBlockReader blocks(&stream);
    CZotStringReaderDecoder decoder(&blocks, ZotTextEncodings::enAuto);
    std::vector<LineRead> reads;
    // The bound keeps a reader that never reports its end from hanging the test; it lies far above
    // the line count of any case.
    for (int i = 0; i < 200000; ++i) {
        LineRead r{false, CStringW(), CStringW(), false};
        CStringW decoderError;
        // At the end no read is tried at all, and that counts as truncation, not as a read error.
        const bool attempted = !decoder.EndOfFile();
        r.ok = attempted && decoder.ReadLine(r.line, decoderError);
        if (!r.ok) {
            r.line.Empty();
            // A read that was tried and failed is a read error if data was left or the bytes were
            // bad. A failure at the end with no bad data becomes the truncation text with the
            // stream's path.
            r.err = attempted && (!decoder.EndOfFile() || decoder.HitBadData())
                        ? CStringW(u"File read error: ") + decoderError
                        : CStringW(u"Premature end of file (truncated file) ") + stream.GetFilePath();
        }
        r.eof = decoder.EndOfFile();
        reads.push_back(r);
        if (!r.ok)
            break;
    }
    return reads;
}

// Same steps as DecoderLines, through the buffer under test. The line is not cleared after a
// failure as it is there, so equality also requires ReadString to leave the line empty when it
// fails.
std::vector<LineRead> BufferLines(const std::string& bytes)
{
    CZotMemoryStream stream;
    stream.OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CQVParserFileBuffer in(&stream);
    std::vector<LineRead> reads;
    for (int i = 0; i < 200000; ++i) {
        LineRead r{false, CStringW(), CStringW(), false};
        r.ok = in.ReadString(r.line, r.err);
        // DecoderLines records an error only for a failed read, so whatever a good read leaves in
        // the error is not compared.
        if (r.ok)
            r.err.Empty();
        r.eof = in.Eof();
        reads.push_back(r);
        if (!r.ok)
            break;
    }
    return reads;
}

// Lines are taken from the blocks a line at a time: the same lines, ends,
// failures and texts as the decoder's, at the first line (where a
// byte-order mark may choose another encoding) as after it.
TEST(CQVParserFileBuffer, ReadsTheLinesTheDecoderReads)
{
    using namespace std::string_literals;
    // Line lengths run from 0 to 699 and every third line ends in a bare line feed, the others in
    // a pair. The total passes 40000 bytes, so line ends fall at many different offsets from the
    // block borders.
    std::string longLines;
    for (int i = 0; longLines.size() < 40000; ++i)
        longLines += std::string(size_t(i % 700), char('a' + i % 26)) + (i % 3 ? "\r\n" : "\n");
    // The "s" suffix keeps the NUL bytes, which would otherwise end the string. The split literals
    // after "\xff\xfe" stop the hex escape from swallowing the following "a". Sizes near 16384 put
    // line ends on a block border: with 16383 "x" the carriage return is byte 16384 and its line
    // feed is the first byte after it, so the pair must be recognised across the border.
    const std::string cases[] = {
        "",
        "\n",
        "\r",
        "\r\r",
        "\r\r\r",
        "\r\r\r\n",
        "a",
        "ab",
        "abc",
        "abcd",
        "a\n",
        "ab\n",
        "ab\r\n",
        "abc\r\n",
        "one\r\ntwo",
        "one\r\ntwo\r\n",
        "one\r\n\r",
        "one\r\n\r\n\r\n",
        "a\r\rb\r\n\r\r",
        "lone\rcarriage\rreturns\r\n",
        "nul\0inside\r\n\0\0\n"s,
        "\x80\x9f\xa0\xff high bytes\r\n\xef\xbb\xbf not first\r\n",
        "\xef\xbb\xbfutf-8 after its mark \xc3\xa9\r\nsecond\r\n",
        "\xef\xbb",
        "\xff\xfe" "a\0b\0\n\0c\0"s,
        "\xfe\xff" "\0a\0\n\0b"s,
        "\xff\n",
        "\xfe",
        std::string(16383, 'x') + "\r\n" + std::string(16385, 'y'),
        std::string(16384, 'x') + "\n",
        std::string(40000, 'z'),
        longLines,
    };
    for (const std::string& bytes : cases) {
        // The size is added because several long cases share their first 40 characters.
        SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)) + " of " + std::to_string(bytes.size()));
        EXPECT_EQ(BufferLines(bytes), DecoderLines(bytes));
    }
}

// Characters read first leave the rest of the line to the decoder, and the
// lines after it come out the same.
TEST(CQVParserFileBuffer, LinesAfterCharactersComeFromTheDecoder)
{
    // Reading one character leaves the position in the middle of a line. The next line must
    // therefore be "b" alone, with neither the "a" repeated nor the rest of the line lost.
    const std::string bytes = "ab\r\ncd\r\nef";
    CZotMemoryStream stream;
    stream.OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CQVParserFileBuffer in(&stream);
    char16_t ch = 0;
    CStringW line, err;
    ASSERT_TRUE(in.ReadChar(ch, err));
    EXPECT_EQ(ch, u'a');
    ASSERT_TRUE(in.ReadString(line, err));
    EXPECT_EQ(line, u"b");
    ASSERT_TRUE(in.ReadString(line, err));
    EXPECT_EQ(line, u"cd");
    ASSERT_TRUE(in.ReadString(line, err));
    EXPECT_EQ(line, u"ef");
    EXPECT_FALSE(in.ReadString(line, err));
}

// Adds nothing to the scratch directory fixture but a suite name of its own.
class CQVItemFileReaderTest : public kvtest::ScratchDirTest
{
};

// What reading a file gave, step by step: the open, then reads of the given
// sizes until one fails, with every result, size, text and end mark.
template <class File, class OpenFn>
std::vector<std::string> ReadSteps(const CStringW& path, OpenFn open, const std::vector<size_t>& sizes)
{
    File file;
    CStringW err;
    std::vector<std::string> steps;
    const bool opened = open(file, path, err);
    steps.push_back(std::string("open ") + (opened ? "ok" : "failed ") + testing::PrintToString(err));
    // A failed open ends the record after one step, so for a missing file the comparison is of the
    // error text alone.
    if (!opened)
        return steps;
    // Must be at least as large as the biggest size in the list, because Read is given the size
    // and not the buffer's room.
    std::vector<char> buffer(65536);
    for (const size_t size : sizes) {
        size_t got = 0;
        // Cleared so that each step shows the text of its own read and not one left by an earlier
        // step.
        err.Empty();
        const bool ok = file.Read(buffer.data(), size, got, err);
        // The bytes are recorded only for a good read; after a failure the buffer may still hold
        // those of the read before.
        steps.push_back("read " + std::to_string(size) + (ok ? " ok " : " failed ") + std::to_string(got) + " " +
                        std::string(buffer.data(), ok ? got : 0) + testing::PrintToString(err) +
                        (file.EndOfFile() ? " end" : ""));
        if (!ok)
            break;
    }
    // Taken after the reads, so it also shows that the length does not depend on the read
    // position.
    steps.push_back("length " + std::to_string(file.GetLength()));
    return steps;
}

// The item reader answers as a C-library file open for reading does: the
// same opening failures and texts, the same short read at the end, and the
// same refusal of a read after it.
TEST_F(CQVItemFileReaderTest, ReadsAsABufferedFileDoes)
{
    WriteFile("empty", "");
    WriteFile("short", "URL3:one\r\nsecond line\r\n");
    WriteFile("block", std::string(16384, 'b') + "tail");
    std::filesystem::create_directory(Path("folder"));
    // Chosen for the 16388 bytes of "block": the first read takes 16384, the second "tai", the
    // third asks for 16384 and finds only "l", and the fourth is refused, which ends the steps.
    // The smaller files come up short on the first read.
    const std::vector<size_t> sizes = {16384, 3, 16384, 1, 1};
    for (const char* name : {"empty", "short", "block", "folder", "missing"}) {
        SCOPED_TRACE(name);
        const CStringW path = WPath(name);
        const auto reader = ReadSteps<CQVItemFileReader>(
            path, [](CQVItemFileReader& f, const CStringW& p, CStringW& e) { return f.Open(p, e); }, sizes);
        const auto stdio = ReadSteps<CZotFile>(
            path, [](CZotFile& f, const CStringW& p, CStringW& e) { return f.OpenForRead(p, e); }, sizes);
        EXPECT_EQ(reader, stdio);
    }
}

// The block reader hands out what its stream holds, across block borders,
// in reads of any size, and ends as the stream does.
TEST(CQVBlockReader, ReadsTheStreamInAnyPieces)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 40001; ++i)
        bytes += "line " + std::to_string(i) + "\r\n";
    // 40001 is no multiple of 3 or 16384, so those pieces end in a partly filled read, while 50000
    // is short at once. Single bytes fit exactly, so there the end shows as a successful read of 0
    // bytes.
    bytes.resize(40001);
    for (const size_t piece : {size_t(1), size_t(3), size_t(16384), size_t(50000)}) {
        SCOPED_TRACE(piece);
        CZotMemoryStream source;
        source.OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        CQVBlockReader reader(&source);
        EXPECT_EQ(reader.GetFilePath(), source.GetFilePath());
        std::string got;
        std::vector<char> buffer(piece);
        CStringW err;
        // Starts equal to the piece so that the loop is entered; the first short read ends it.
        size_t n = piece;
        while (n == piece) {
            ASSERT_TRUE(reader.Read(buffer.data(), piece, n, err));
            got.append(buffer.data(), n);
            // The end is reported with the short read and not before, even when the last full read
            // has already taken the final byte.
            EXPECT_EQ(reader.EndOfFile(), n < piece);
        }
        EXPECT_EQ(got, bytes);
        EXPECT_FALSE(reader.Read(buffer.data(), 1, n, err));
        EXPECT_EQ(err, u"Premature end of file");
    }
}

TEST(CQVBlockReader, PassesOnTheStreamsFailure)
{
    // Gives 10 bytes, then fails.
    class Failing : public CZotMemoryStream
    {
    public:
        // Gives at most 10 bytes once, then fails on each later call. The flag can be set
        // beforehand to make the very first read fail.
        bool Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error) override
        {
            bytesRead = 0;
            if (m_bGave) {
                error = u"read failed";
                return false;
            }
            m_bGave = true;
            std::memset(buffer, 'x', std::min<size_t>(size, 10));
            bytesRead = std::min<size_t>(size, 10);
            return true;
        }
        // Never admits to an end, so the short block is the only sign of it the reader gets.
        bool EndOfFile() const override { return false; }
        bool m_bGave = false;
    } source;
    CQVBlockReader reader(&source);
    char buffer[8];
    size_t n = 0;
    CStringW err;
    // Takes 8 of the 10 bytes; the 2 left over are what the next read of 8 must deliver.
    ASSERT_TRUE(reader.Read(buffer, 8, n, err));
    EXPECT_EQ(n, 8u);
    // The short block was the stream's end as far as it said: the rest, then
    // a short read.
    ASSERT_TRUE(reader.Read(buffer, 8, n, err));
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(reader.EndOfFile());

    // With no data before it, the stream's failure must come through with its own text, and it
    // must not be mistaken for an end.
    Failing failingFirst;
    failingFirst.m_bGave = true;
    CQVBlockReader first(&failingFirst);
    EXPECT_FALSE(first.Read(buffer, 1, n, err));
    EXPECT_EQ(err, u"read failed");
    EXPECT_FALSE(first.EndOfFile());
}

TEST(ToNumber, ReadsUnsignedDecimals)
{
    struct Case { const char16_t* text; bool ok; unsigned value; };
    // Empty and blank texts count as 0, and blanks around a number are ignored, but signs, inner
    // blanks and trailing letters are refused. 4294967295 is the largest 32-bit value; one more
    // must fail and not wrap to 0.
    const Case cases[] = {
        {u"0", true, 0},     {u"", true, 0},          {u"  ", true, 0},         {u" 42 ", true, 42},
        {u"-1", false, 0},   {u"+1", false, 0},       {u"4 2", false, 0},       {u"12a", false, 0},
        {u"4294967295", true, 4294967295u},            {u"4294967296", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.text)));
        // Starts at 99 so that a case expecting 0 proves that the value was written. After a
        // refusal the value is not checked.
        unsigned value = 99;
        EXPECT_EQ(ToNumber(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(QvAssembleStringFromBuffer, JoinsOrRebuildsLines)
{
    CStringW out, err;
    CQVParserStringBuffer header(u"ab\ncd\n\nef\ngh", u"t");
    // Reads up to the empty line and joins without breaks; the first line passed in is not used in
    // this mode.
    ASSERT_TRUE(QvAssembleStringFromBuffer(out, true, true, u"ignored", header, err));
    EXPECT_EQ(out, u"abcd");
    // Goes on in the same buffer behind the empty line that ended the call before, and runs to the
    // end of the text, which is no failure here.
    ASSERT_TRUE(QvAssembleStringFromBuffer(out, false, true, u"", header, err));
    EXPECT_EQ(out, u"efgh");

    CQVParserStringBuffer plain(u"second\nthird", u"t");
    // In this mode the line already read is put in front and the lines are joined with a carriage
    // return and line feed, whatever they ended with. None is added after the last.
    ASSERT_TRUE(QvAssembleStringFromBuffer(out, false, false, u"first", plain, err));
    EXPECT_EQ(out, u"first\r\nsecond\r\nthird");
}

TEST(QvAssembleStringFromBuffer, RoomDoublesForLargeBlocks)
{
    // 200,000 units in lines of 50: the room goes 32768, 65536, ... and
    // never grows by a small fixed step.
    CStringW text;
    // Each line adds 50 units to the result, since its 2 units of line end are dropped: 4000 lines
    // give 200000.
    const CStringW line = CStringW(u'x', 50) + u"\r\n";
    for (int i = 0; i < 4000; ++i)
        text += line;
    CQVParserStringBuffer in(text, u"t");
    CStringW out, err;
    ASSERT_TRUE(QvAssembleStringFromBuffer(out, false, true, u"", in, err));
    EXPECT_EQ(out.GetLength(), 200000);
    // Growing by a small fixed step would end just above the length.
    EXPECT_GE(out.GetAllocLength(), 262144);
    EXPECT_LT(out.GetAllocLength(), 262144 + 64);
}

// ---- writers --------------------------------------------------------------------

TEST(QvWriteEncryptedFile, CutsBlocksBehindThePrefix)
{
    const CStringW values(u'v', 300);
    struct Case { const char16_t* prefix; int firstLine; };
    // The first block line is shortened by the prefix's length from 48: 13 characters leave 35, 14
    // leave 34, and an empty prefix leaves all 48.
    const Case cases[] = {{u"+PROTECTED-2+", 35}, {u"+PROTECTED-11+", 34}, {u"", 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.prefix)));
        StringWriter w;
        CStringW err;
        ASSERT_TRUE(QvWriteEncryptedFile(c.prefix, u"pw", values, w, true, u"URL\r\n", 0, 0, err));
        const std::vector<CStringW> lines = Lines(w.m_text);
        // The checks below need the first line, the prefix, the short block line, at least one
        // full line and the last.
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[0], u"URL");
        EXPECT_EQ(lines[1], c.prefix);
        EXPECT_EQ(lines[2].GetLength(), c.firstLine);
        // Stops before the last line, which holds the remainder and may have any length from 1 to
        // 50.
        for (size_t i = 3; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].GetLength(), 50);
        EXPECT_GE(lines.back().GetLength(), 1);
        EXPECT_LE(lines.back().GetLength(), 50);
        EXPECT_EQ(w.m_text.Right(2), u"\r\n");
    }
}

TEST(QvWriteEncryptedFile, ReportsFailures)
{
    StringWriter w;
    // The first write succeeds and the second is refused, so the failure comes in the middle of
    // the file and the sink's own text must reach the caller.
    w.m_nFailAfter = 1;
    CStringW err;
    EXPECT_FALSE(QvWriteEncryptedFile(u"+PROTECTED-11+", u"pw", u"v", w, true, u"URL\r\n", 0, 0, err));
    EXPECT_EQ(err, u"no space left");

    StringWriter ok;
    // 6 is just past the highest cipher type that the tests here use.
    EXPECT_FALSE(QvWriteEncryptedFile(u"", u"pw", u"v", ok, false, u"", 6, 0, err));
    EXPECT_EQ(err, u"Cannot encrypt a file: unknown cipher type 6");
    // A dual-password scheme needs the separator.
    EXPECT_FALSE(QvWriteEncryptedFile(u"", u"nosep", u"v", ok, false, u"", 3, 1, err));
    EXPECT_EQ(err.Find(u"Cannot encrypt a file: AES"), 0);
    // Both refusals must come before the first write, or a failed save would leave part of a file
    // behind.
    EXPECT_TRUE(ok.m_text.IsEmpty());
}

TEST(QvWriteGarbledFile, WritesMarkerAndScramble)
{
    StringWriter w;
    CStringW err;
    // Empty values still give the marker and an empty line after it.
    ASSERT_TRUE(QvWriteGarbledFile(u"@PROTECTED@", u"", w, false, u"", err));
    EXPECT_EQ(w.m_text, u"@PROTECTED@\r\n\r\n");

    StringWriter w2;
    const CStringW values(u'x', 20); // 60 scrambled characters: 50 and 10
    ASSERT_TRUE(QvWriteGarbledFile(u"@PROTECTED@", values, w2, true, u"URL\r\n", err));
    const std::vector<CStringW> lines = Lines(w2.m_text);
    ASSERT_EQ(lines.size(), 4u);
    // Unlike an encrypted block, the scramble has a full first line of 50, not one shortened for
    // the marker.
    EXPECT_EQ(lines[2].GetLength(), 50);
    EXPECT_EQ(lines[3].GetLength(), 10);
    CQvFileFormat format;
    // Skips the 5 characters of "URL" and its line end, because ReadEnvelope takes the first line
    // as the marker.
    ASSERT_TRUE(ReadEnvelope(w2.m_text.Mid(5), u"x.qvp", true, format, err));
    EXPECT_EQ(format.sPlainValues, values);
    EXPECT_EQ(format.bValuesAvailable, 1);
    EXPECT_EQ(format.bProtected, 0);
}

// ---- readers --------------------------------------------------------------------

CStringW AesFile(const CStringW& headerPlain)
{
    StringWriter w;
    CStringW err;
    // The header is DES under the fixed header key, so it can be read without the user's password.
    EXPECT_TRUE(QvWriteEncryptedFile(u"+PROTECTED-2+", QV_HEADER_KEY, headerPlain, w, false, u"", 0, 0, err));
    // Appended to the same sink. The empty prefix comes out as an empty line, which is what ends
    // the header block for the reader.
    EXPECT_TRUE(QvWriteEncryptedFile(u"", u"pw", u"secret\r\n", w, false, u"", 3, 0, err));
    return w.m_text;
}

TEST(QvReadFileFormat, ChecksTheCipherPrefix)
{
    struct Case { const char16_t* header; const char16_t* error; int cipher; int scheme; };
    // A good header starts with the cipher number, a comma, the key scheme and a U+0001. Error 1
    // is a missing U+0001, 2 a missing comma, 3 a cipher outside 3 to 5 and 4 a scheme above 2.
    const Case cases[] = {
        {u"3,0\u0001names", nullptr, 3, 0},
        {u"5,1\u0001names", nullptr, 5, 1},
        {u"3,2\u0001names", nullptr, 3, 2},
        {u"names", u"bad file format 1", 0, 0},
        {u"3;0\u0001names", u"bad file format 2", 0, 0},
        {u"6,0\u0001names", u"bad file format 3", 0, 0},
        {u"2,0\u0001names", u"bad file format 3", 0, 0},
        {u"3,3\u0001names", u"bad file format 4", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.header)));
        CQvFileFormat format;
        CStringW err;
        // The secret block is always written with cipher 3, even where the header says 5. That
        // does no harm, because the reader only stores the block and leaves its decryption to a
        // later call.
        const bool ok = ReadEnvelope(AesFile(c.header), u"a.qvp", true, format, err);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, c.error);
            continue;
        }
        ASSERT_TRUE(ok) << testing::PrintToString(err);
        EXPECT_EQ(format.bProtected, 1);
        EXPECT_EQ(format.bHasVerifier, 1);
        EXPECT_EQ(format.nCipherType, c.cipher);
        EXPECT_EQ(format.nKeyScheme, c.scheme);
        // The cipher prefix is removed from the names, its U+0001 included.
        EXPECT_EQ(format.sNonSecretValues, u"names");
        EXPECT_FALSE(format.sSecretBlock.IsEmpty());
    }
}

TEST(QvReadFileFormat, IdentifiesMarkersWithoutReading)
{
    struct Case { const char16_t* marker; int prot; int cipher; };
    // With block reading off, the marker alone decides. "+PROTECTED-2+" gives cipher 0 here
    // because its real cipher stands in the header, which is not read. Markers are case-sensitive,
    // so the lower-case one counts as unprotected.
    const Case cases[] = {
        {u"+PROTECTED-2+", 1, 0}, {u"+PROTECTED-13+", 1, 2}, {u"+PROTECTED-11+", 1, 0}, {u"@PROTECTED@", 0, 0},
        {u"+PROTECTED4+", 1, 2},  {u"+PROTECTED3+", 1, 1},   {u"+PROTECTED+", 1, 0},    {u"-PROTECTED-", 0, 0},
        {u"=PROTECTED=", 1, 0},   {u"User ID$", 0, 0},       {u"+protected-2+", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.marker)));
        CQVParserStringBuffer in(u"never read", u"t");
        CQvFileFormat format;
        CStringW err;
        ASSERT_TRUE(QvReadFileFormat(in, u"x.qvp", c.marker, false, format, err));
        EXPECT_EQ(format.bProtected, c.prot);
        EXPECT_EQ(format.nCipherType, c.cipher);
        EXPECT_FALSE(format.bMarkerIsData);
        // The buffer must still hold its text: identifying a marker may not consume input.
        EXPECT_FALSE(in.Eof());
    }
}

TEST(QvReadFileFormat, PlainFileWithoutMarker)
{
    CQvFileFormat format;
    CStringW err;
    // No marker is recognised, so the first line belongs to the values and is put back in front of
    // the rest. The mixed line ends come out uniform, and the final one is dropped.
    ASSERT_TRUE(ReadEnvelope(u"User ID$\n0\nbob\r\n", u"x.qvp", true, format, err));
    EXPECT_TRUE(format.bMarkerIsData);
    EXPECT_EQ(format.bValuesAvailable, 1);
    EXPECT_EQ(format.sPlainValues, u"User ID$\r\n0\r\nbob");
}

TEST(QvReadFileFormat, DamagedEnvelopesFail)
{
    // Two good blocks under different keys; the cases combine, cut or swap them, so each has one
    // defect.
    const CStringW header = DesBlock(QV_HEADER_KEY, u"names");
    const CStringW secret = DesBlock(u"pw", u"values");
    struct Case { const char* name; CStringW text; const char16_t* error; };
    // The scramble uses 3 characters per unit, so "ABCD" has a wrong length while "AB!" has a
    // right one with a character out of range. The last three texts end inside the marker with no
    // line end after it.
    const Case cases[] = {
        {"scramble of the wrong length", u"@PROTECTED@\r\nABCD\r\n", u"values do not decode"},
        {"scramble out of range", u"@PROTECTED@\r\nAB!\r\n", u"values do not decode"},
        {"no secret block", CStringW(u"+PROTECTED-11+\r\n") + header + u"\r\n\r\n",
         u"Premature end of file (truncated file) x.qvp"},
        {"no empty line", CStringW(u"+PROTECTED-11+\r\n") + header + u"\r\n", u"Premature end of file"},
        {"header under another key", CStringW(u"+PROTECTED-11+\r\n") + secret + u"\r\n\r\n" + secret,
         u"header block does not decrypt"},
        {"header cut", CStringW(u"+PROTECTED-11+\r\n") + header.Left(header.GetLength() - 3) + u"\r\n\r\n" + secret,
         u"header block does not decrypt"},
        {"oldest unprotected form under another key", CStringW(u"-PROTECTED-\r\n") + secret,
         u"values do not decrypt"},
        {"empty oldest file", u"=PROTECTED=\r\n", u"Premature end of file"},
        // Cut inside the marker line: never an empty unprotected item.
        {"cut in a protected marker", u"+PROTECTED-", u"bad file format 1"},
        {"cut in the unprotected marker", u"@PROT", u"bad file format 1"},
        {"one character of a marker", u"+", u"bad file format 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQvFileFormat format;
        CStringW err;
        EXPECT_FALSE(ReadEnvelope(c.text, u"x.qvp", true, format, err));
        // Looks for the text anywhere in the message, since some messages also carry the path.
        EXPECT_GE(err.Find(c.error), 0) << testing::PrintToString(err);
    }
}

TEST(QvReadFileFormat, MarkerStartFollowedByMoreIsPlainText)
{
    // Only a file that ends inside the marker is cut; a first line that
    // merely starts like a marker is the first line of plain values.
    CQvFileFormat format;
    CStringW err;
    ASSERT_TRUE(ReadEnvelope(u"+PROT\r\n0\nv\r\n", u"x.qvp", true, format, err)) << testing::PrintToString(err);
    EXPECT_TRUE(format.bMarkerIsData);
    EXPECT_EQ(format.sPlainValues, u"+PROT\r\n0\r\nv");
}

// ---- passwords holding NUL ---------------------------------------------------------

TEST(QvWriteEncryptedFile, RefusesPasswordsHoldingNul)
{
    using namespace std::string_literals;
    // The explicit length of 7 counts the NUL; without it the string would end after "pw". The
    // check on the next line makes sure the NUL survived, as the rest of the test would otherwise
    // prove nothing.
    const CStringW password(u"pw\0tail"s.data(), 7);
    ASSERT_TRUE(QvPasswordHoldsNul(password));
    for (int type = 0; type < enCipherType_Max; ++type) {
        SCOPED_TRACE(type);
        StringWriter w;
        CStringW err;
        EXPECT_FALSE(QvWriteEncryptedFile(u"", password, u"values", w, true, u"URL\r\n", type, 0, err));
        EXPECT_GE(err.Find(u"NUL"), 0) << testing::PrintToString(err);
        // Nothing written, not even the first line.
        EXPECT_TRUE(w.m_text.IsEmpty());
    }
    // A kept block is written as it is; its password is not used.
    StringWriter kept;
    CStringW err;
    // Cipher type -1 marks a block that is already encrypted, so even this password is no reason
    // to refuse.
    EXPECT_TRUE(QvWriteEncryptedFile(u"", password, u"BLOCK", kept, false, u"", -1, 0, err));
}

TEST(QvDecryptString, PasswordHoldingNulOpensNothing)
{
    using namespace std::string_literals;
    // The ciphers would stop at the NUL and take the password for "pw".
    const CStringW cut(u"pw\0tail"s.data(), 7);
    for (int type : {0, 2, 3, 4, 5}) {
        SCOPED_TRACE(type);
        StringWriter w;
        CStringW err;
        // Encrypted under the part before the NUL, so a password cut short there would open the
        // block.
        ASSERT_TRUE(QvWriteEncryptedFile(u"", u"pw", u"values", w, false, u"", type, 0, err));
        CStringW block;
        for (const CStringW& line : Lines(w.m_text))
            block += line;
        // A fresh copy for each attempt, because QvDecryptString may change its input; for the
        // oldest forms it empties it.
        CStringW in = block, out;
        bool readOnly = false;
        EXPECT_FALSE(QvDecryptString(cut, in, out, type, 0, true, u"x.qvp", readOnly));
        in = block;
        // Shows that the block itself is good, so the refusal above came from the password.
        EXPECT_TRUE(QvDecryptString(u"pw", in, out, type, 0, true, u"x.qvp", readOnly));
        EXPECT_EQ(out, u"values");
    }
}

// ---- decryption -----------------------------------------------------------------

TEST(QvDecryptString, VerifierChecksTheWholePassword)
{
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        const CStringW block = DesBlock(u"password1", u"values", type);
        struct Case { const char16_t* password; bool ok; };
        // The DES key depends on 8 characters; the verifier catches the rest.
        const Case cases[] = {{u"password1", true}, {u"password2", false}, {u"password", false},
                              {u"password12", false}, {u"wrong", false}, {u"", false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(CStringW(c.password)));
            CStringW in = block;
            // Preset so that a refusal can be seen to leave the output alone.
            CStringW out = u"untouched";
            bool readOnly = true;
            EXPECT_EQ(QvDecryptString(c.password, in, out, type, 0, true, u"x.qvp", readOnly), c.ok);
            EXPECT_EQ(out, c.ok ? u"values" : u"untouched");
            // In the form with a verifier the input stays as it was, whether the password fits or
            // not.
            EXPECT_EQ(in, block);
        }
    }
}

TEST(QvDecryptString, OldestFormsStartAtTheFirstLineOfTheKind)
{
    struct Case {
        const char16_t* password;
        const char16_t* plain; // what follows the password in the block
        // The file extension selects which text marks the start of the values.
        const char16_t* path;
        // The password given to QvDecryptString, which may be shorter than the one the block was
        // made with.
        const char16_t* tried;
        bool ok;
        const char16_t* values;
    };
    // "abcdefgh" gives the same DES key as the full password and matches the start of the
    // decrypted text. Removing its 8 characters would leave "ij" in front, so the values are taken
    // from "User ID$" on. "abcdefgX" fails because its eighth character changes the key;
    // "abcdefghiX" has the right key but does not match the stored password.
    const Case cases[] = {
        // 10-character password; its first 8 characters open the file and the values start at "User ID$".
        {u"abcdefghij", u"User ID$\r\n0\r\nbob", u"/d/x.qvp", u"abcdefgh", true, u"User ID$\r\n0\r\nbob"},
        {u"abcdefghij", u"User ID$\r\n0\r\nbob", u"/d/X.QVP", u"abcdefghij", true, u"User ID$\r\n0\r\nbob"},
        {u"abcdefghij", u"Password$\r\n0\r\nx", u"/d/x.qvp", u"abcdefghij", true, u"Password$\r\n0\r\nx"},
        {u"abcdefghij", u"=OPTION=a\r\nb", u"/d/x.qvc", u"abcdefgh", true, u"=OPTION=a\r\nb"},
        {u"abcdefghij", u"text\r\nmore", u"/d/x.qvn", u"abcdefghij", true, u"\r\nmore"},
        // No row: the password's length is removed.
        {u"abcdefghij", u"User ID$\r\n", u"/d/x.qvt", u"abcdefghij", true, u"User ID$\r\n"},
        {u"short", u"User ID$\r\n0", u"/d/x.qvp", u"short", true, u"User ID$\r\n0"},
        {u"abcdefghij", u"User ID$\r\n", u"/d/x.qvp", u"abcdefgX", false, u""},
        {u"abcdefghij", u"User ID$\r\n", u"/d/x.qvp", u"abcdefghiX", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.tried)));
        SCOPED_TRACE(testing::PrintToString(CStringW(c.path)));
        unsigned char key[kQvDesKeySize];
        QvGenerateKey(c.password, key);
        CStringW block;
        // The oldest forms hold no verifier: the password itself stands before the values, and
        // that is what a tried password is compared with.
        ASSERT_TRUE(QvEncryptAndEncode_1DES(CStringW(c.password) + c.plain, block, key));
        CStringW out;
        bool readOnly = false;
        EXPECT_EQ(QvDecryptString(c.tried, block, out, 0, 0, false, c.path, readOnly), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.values);
            // Success uses up the input here, unlike in the form with a verifier.
            EXPECT_TRUE(block.IsEmpty());
        }
    }
}

TEST(QvDecryptString, RefusesCutOrLengthenedDesBlocks)
{
    // Long enough that each cut leaves a good part of the block. Even a cut by a whole cipher
    // block must be noticed, and not give shortened values.
    const CStringW block = DesBlock(u"pw", CStringW(u'v', 100));
    struct Case { const char* name; CStringW text; };
    const Case cases[] = {
        {"one character less", block.Left(block.GetLength() - 1)},
        {"one block less", block.Left(block.GetLength() - 11)},
        {"cut at a line", block.Left(150)},
        {"one character more", block + u"A"},
        {"empty", CStringW()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStringW in = c.text;
        CStringW out;
        bool readOnly = false;
        EXPECT_FALSE(QvDecryptString(u"pw", in, out, 0, 0, true, u"x.qvp", readOnly));
    }
}

TEST(QvDecryptString, AesDualPasswordReportsExecuteOnly)
{
    CStringW block;
    ASSERT_TRUE(QvEncryptAndEncode(u"values", block, u"emp\\boss", enCipherType_AES, enCipherKeyScheme_Dual, u'\\'));
    struct Case { const char16_t* password; bool ok; bool readOnly; };
    // The full pair opens the block for editing, and the part before the separator alone opens it
    // read-only. A right first part with a wrong second one is refused outright and does not fall
    // back to read-only.
    const Case cases[] = {{u"emp\\boss", true, false}, {u"emp", true, true}, {u"emp\\other", false, false},
                          {u"other", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(CStringW(c.password)));
        CStringW in = block;
        CStringW out;
        // Reset for each case, so a refused password must leave it false.
        bool readOnly = false;
        EXPECT_EQ(QvDecryptString(c.password, in, out, 3, 1, true, u"x.qvp", readOnly), c.ok);
        EXPECT_EQ(readOnly, c.readOnly);
    }
}

} // namespace
