#include "zot-textstream.h"

#include <gtest/gtest.h>

#include "support/HexText.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"
#include "support/ZotPrint.h"
#include "zot-path.h"
#include "zot-string-num.h"
#include "zot-utf.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::HexText;

using Enc = CZotStringReaderDecoder::Encoding;

std::string Str(const CStringW& text)
{
    return kvtest::Printable(text);
}

CStringW FromUtf8(const std::string& text)
{
    return QvUtf8ToUnicode(CStringA(text.data(), int(text.size())));
}

std::string ToUtf8(const CStringW& text)
{
    const CStringA bytes = QvUnicodeToUtf8(text);
    return std::string(bytes.GetString(), size_t(bytes.GetLength()));
}

/** A memory stream reading the bytes of a std::string (which must outlive it). */
class StringStream : public CZotMemoryStream
{
public:
    explicit StringStream(std::string&&) = delete;
    explicit StringStream(const std::string& bytes)
    {
        OpenMemToRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

std::string Written(CZotMemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetLength()));
}

/** Accepts limit bytes, then fails every write; reads fail after limit bytes too. */
class FailingStream : public CZotStream
{
public:
    FailingStream(size_t limit, const std::string& data = std::string()) : m_limit(limit), m_data(data) {}

    bool Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error) override
    {
        bytesRead = 0;
        if (m_pos >= m_limit) {
            error = u"read failed";
            return false;
        }
        size_t n = std::min({size, m_limit - m_pos, m_data.size() - std::min(m_pos, m_data.size())});
        if (n)
            std::memcpy(buffer, m_data.data() + m_pos, n);
        m_pos += n;
        bytesRead = n;
        if (n < size && m_pos < m_limit)
            m_end = true;
        return true;
    }
    bool Write(const void* data, size_t size, CStringW& error) override
    {
        const size_t room = m_limit - m_written.size();
        m_written.append(static_cast<const char*>(data), std::min(size, room));
        if (size > room) {
            error = u"disk full";
            return false;
        }
        return true;
    }
    bool Seek(long, int, CStringW&) override { return false; }
    long GetLength() override { return long(m_written.size()); }
    long GetPosition() override { return long(m_pos); }
    bool EndOfFile() const override { return m_end; }
    bool Close(CStringW&) override { return true; }
    CStringW GetFilePath() const override { return CStringW(u"failing"); }

    std::string m_written;
    size_t m_limit;

private:
    std::string m_data;
    size_t m_pos = 0;
    bool m_end = false;
};

// ---- reading lines --------------------------------------------------------------

TEST(ZotTextDecoder, ReadsLinesInEveryEncoding)
{
    struct Case {
        const char* name;
        Enc encoding;
        std::string bytes;
        std::vector<std::string> lines; // UTF-8
        int lineCount;
        Enc detected;
    };
    const Case cases[] = {
        {"crlf ends a line", Enc::enAscii, "a\r\nb", {"a", "b"}, 1, Enc::enAscii},
        {"lone cr stays", Enc::enAscii, "a\rb\n", {"a\rb"}, 1, Enc::enAscii},
        {"all crs before lf go", Enc::enAscii, "x\r\r\n", {"x"}, 1, Enc::enAscii},
        {"latin-1 bytes", Enc::enAscii, "\xE9t\xE9\n", {"\xC3\xA9t\xC3\xA9"}, 1, Enc::enAscii},
        {"empty lines", Enc::enAscii, "\n\n", {"", ""}, 2, Enc::enAscii},
        {"utf-8 keeps its mark when not detecting", Enc::enUtf8, "\xEF\xBB\xBF" "a\n",
         {"\xEF\xBB\xBF" "a"}, 1, Enc::enUtf8},
        {"mbcs is utf-8", Enc::enMBCS, "\xC3\xA9\r\n\xF0\x9F\x98\x80", {"\xC3\xA9", "\xF0\x9F\x98\x80"}, 1,
         Enc::enMBCS},
        {"utf-16le", Enc::enUtf16LE, std::string("A\0\r\0\n\0B\0", 8), {"A", "B"}, 1, Enc::enUtf16LE},
        {"utf-16be", Enc::enUtf16BE, std::string("\0A\0\n\xD8\x3D\xDE\x00", 8), {"A", "\xF0\x9F\x98\x80"}, 1,
         Enc::enUtf16BE},
        {"native utf-16", Enc::enUtf16, std::string("\xE9\0\n\0", 4), {"\xC3\xA9"}, 1, Enc::enUtf16},
        {"wide char", Enc::enWideChar, std::string("x\0y\0", 4), {"xy"}, 0, Enc::enWideChar},
        {"auto utf-16le", Enc::enAuto, std::string("\xFF\xFE" "A\0\n\0", 6), {"A"}, 1, Enc::enUtf16LE},
        {"auto utf-16be", Enc::enAuto, std::string("\xFE\xFF\0A\0\n\0B", 8), {"A", "B"}, 1, Enc::enUtf16BE},
        {"auto utf-8", Enc::enAuto, "\xEF\xBB\xBFhi\n", {"hi"}, 1, Enc::enUtf8},
        {"auto crlf only", Enc::enAuto, "\r\n", {""}, 1, Enc::enAscii},
        {"auto one byte", Enc::enAuto, "A", {"A"}, 0, Enc::enAscii},
        {"auto two bytes", Enc::enAuto, "AB\nC", {"AB", "C"}, 1, Enc::enAscii},
        {"auto no mark", Enc::enAuto, "abc\r\ndef", {"abc", "def"}, 1, Enc::enAscii},
        {"auto three bytes and cr", Enc::enAuto, "ab\r\n", {"ab"}, 1, Enc::enAscii},
        {"auto latin-1", Enc::enAuto, "\xEF\xBB\xBE", {"\xC3\xAF\xC2\xBB\xC2\xBE"}, 0, Enc::enAscii},
        {"auto empty", Enc::enAuto, "", {}, 0, Enc::enAscii},
        {"auto mark only", Enc::enAuto, "\xFF\xFE", {}, 0, Enc::enUtf16LE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringStream stream(c.bytes);
        CZotStringReaderDecoder decoder(&stream, c.encoding);
        CStringW line;
        CStringW error;
        std::vector<std::string> lines;
        while (decoder.ReadLine(line, error))
            lines.push_back(ToUtf8(line));
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(decoder.EndOfFile()) << Str(error);
        EXPECT_FALSE(decoder.HitBadData());
        EXPECT_EQ(decoder.GetLineCount(), c.lineCount);
        EXPECT_EQ(decoder.GetEncoding(), c.detected);
    }
}

TEST(ZotTextDecoder, BadOrTruncatedDataIsAFailureNotTheEnd)
{
    struct Case {
        const char* name;
        Enc encoding;
        std::string bytes;
        std::vector<std::string> lines; // read before the failure
        std::string error;              // UTF-8, prefix
    };
    const Case cases[] = {
        {"bad utf-8", Enc::enUtf8, "ok\n\xC3(\nmore\n", {"ok"}, "bad UTF-8 sequence at pos 0"},
        {"bad utf-8 in the last line", Enc::enUtf8, "ok\nab\xFF", {"ok"}, "bad UTF-8 sequence at pos 2"},
        {"cut utf-8", Enc::enAuto, "\xEF\xBB\xBFok\n\xE2\x82", {"ok"}, "bad UTF-8 sequence"},
        {"odd utf-16 byte", Enc::enUtf16LE, std::string("A\0\n\0B\0C", 7), {"A"},
         "incomplete character at end of data"},
        {"odd utf-16 byte after mark", Enc::enAuto, std::string("\xFE\xFF\0", 3), {},
         "incomplete character at end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            StringStream stream(c.bytes);
            CZotStringReaderDecoder decoder(&stream, c.encoding);
            CStringW line;
            CStringW error;
            std::vector<std::string> lines;
            while (decoder.ReadLine(line, error))
                lines.push_back(ToUtf8(line));
            EXPECT_EQ(lines, c.lines);
            EXPECT_TRUE(decoder.HitBadData());
            EXPECT_EQ(ToUtf8(error).substr(0, c.error.size()), c.error);
        }
        {
            // Character by character the failure must not read as the end of the text.
            StringStream stream(c.bytes);
            CZotStringReaderDecoder decoder(&stream, c.encoding);
            char16_t ch = 0;
            CStringW error;
            while (decoder.ReadChar(ch, error))
                ;
            EXPECT_EQ(ToUtf8(error).substr(0, c.error.size()), c.error);
        }
    }
}

TEST(ZotTextDecoder, ReadsCharactersWithPushBack)
{
    struct Case { const char* name; Enc encoding; std::string bytes; std::u16string chars; };
    const Case cases[] = {
        {"last line without lf", Enc::enAscii, "ab\ncd", u"ab\ncd"},
        {"crlf becomes lf", Enc::enAuto, "a\r\nb\r\n", u"a\nb\n"},
        {"utf-16 with mark", Enc::enAuto, std::string("\xFF\xFEx\0\r\0\n\0y\0", 10), u"x\ny"},
        {"empty", Enc::enAuto, "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringStream stream(c.bytes);
        CZotStringReaderDecoder decoder(&stream, c.encoding);
        std::u16string chars;
        char16_t ch = 0;
        CStringW error;
        while (decoder.ReadChar(ch, error))
            chars += ch;
        EXPECT_EQ(Str(CStringW(chars.c_str(), int(chars.size()))),
                  Str(CStringW(c.chars.c_str(), int(c.chars.size()))));
        EXPECT_FALSE(decoder.HitBadData());
        EXPECT_FALSE(decoder.ReadChar(ch, error));
    }

    const std::string bytes = "ab\ncd";
    StringStream stream(bytes);
    CZotStringReaderDecoder decoder(&stream, Enc::enAscii);
    char16_t ch = 0;
    CStringW error;
    ASSERT_TRUE(decoder.ReadChar(ch, error));
    EXPECT_EQ(ch, u'a');
    EXPECT_EQ(decoder.GetLineCount(), 1); // counted when fetched
    EXPECT_EQ(decoder.GetReadPos(), 1);
    decoder.UnreadChar();
    EXPECT_EQ(decoder.GetReadPos(), 0);
    decoder.UnreadChar(); // nothing to step over: stays
    EXPECT_EQ(decoder.GetReadPos(), 0);
    ASSERT_TRUE(decoder.ReadChar(ch, error));
    EXPECT_EQ(ch, u'a');
    // ReadLine hands out the rest of the current line, counted only once.
    CStringW line;
    ASSERT_TRUE(decoder.ReadLine(line, error));
    EXPECT_EQ(line, u"b");
    EXPECT_EQ(decoder.GetLineCount(), 1);
    ASSERT_TRUE(decoder.ReadLine(line, error));
    EXPECT_EQ(line, u"cd");
    EXPECT_FALSE(decoder.ReadLine(line, error));

    decoder.Reset();
    EXPECT_EQ(decoder.GetLineCount(), 0);
    EXPECT_EQ(decoder.GetEncoding(), Enc::enAscii);
}

TEST(ZotTextDecoder, ReadsLongLines)
{
    // Longer than the reserved line and the code-page buffer.
    std::string big;
    for (int i = 0; i < 10000; ++i)
        big += char('a' + i % 26);
    const std::string bytes = big + "\r\n" + big;
    for (Enc encoding : {Enc::enAscii, Enc::enUtf8, Enc::enAuto}) {
        SCOPED_TRACE(int(encoding));
        StringStream stream(bytes);
        CZotStringReaderDecoder decoder(&stream, encoding);
        CStringW line;
        CStringW error;
        ASSERT_TRUE(decoder.ReadLine(line, error));
        EXPECT_EQ(ToUtf8(line), big);
        ASSERT_TRUE(decoder.ReadLine(line, error));
        EXPECT_EQ(ToUtf8(line), big);
        EXPECT_FALSE(decoder.ReadLine(line, error));
    }
}

// ---- whole text ---------------------------------------------------------------------

TEST(ZotTextDecoder, ReadsAllText)
{
    struct Case { const char* name; Enc encoding; std::string bytes; bool ok; std::u16string text; Enc after; };
    const Case cases[] = {
        {"utf-16be mark", Enc::enAuto, std::string("\xFE\xFF\0A", 4), true, u"A", Enc::enUtf16BE},
        {"utf-16le mark", Enc::enAuto, std::string("\xFF\xFEx\0\r\0\n\0", 8), true, u"x\r\n", Enc::enUtf16LE},
        {"utf-8 mark", Enc::enAuto, "\xEF\xBB\xBF\xC3\xA9", true, u"\u00E9", Enc::enUtf8},
        {"no mark", Enc::enAuto, "abc", true, u"abc", Enc::enAscii},
        {"empty", Enc::enAuto, "", true, u"", Enc::enAscii},
        {"ascii keeps zeros", Enc::enAscii, std::string("a\0b", 3), true, std::u16string(u"a\0b", 3),
         Enc::enAscii},
        {"utf-8 keeps zeros", Enc::enUtf8, std::string("\xC3\xA9\0z", 4), true, std::u16string(u"\u00E9\0z", 3),
         Enc::enUtf8},
        {"utf-16 keeps zeros", Enc::enUtf16LE, std::string("a\0\0\0b\0", 6), true, std::u16string(u"a\0b", 3),
         Enc::enUtf16LE},
        {"mbcs is decoded", Enc::enMBCS, "\xE2\x82\xAC", true, u"\u20AC", Enc::enMBCS},
        {"wide char", Enc::enWideChar, std::string("\xAC\x20", 2), true, u"\u20AC", Enc::enWideChar},
        {"bad utf-8", Enc::enUtf8, "a\xC3", false, u"", Enc::enUtf8},
        {"odd utf-16", Enc::enAuto, std::string("\xFF\xFE" "a\0b", 5), false, u"", Enc::enUtf16LE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringStream stream(c.bytes);
        CZotStringReaderDecoder decoder(&stream, c.encoding);
        CStringW text(u"unchanged");
        CStringW error;
        EXPECT_EQ(decoder.ReadAll(text, error), c.ok) << Str(error);
        if (c.ok) {
            EXPECT_EQ(Str(text), Str(CStringW(c.text.c_str(), int(c.text.size()))));
        } else {
            EXPECT_FALSE(error.IsEmpty());
        }
        EXPECT_EQ(decoder.GetEncoding(), c.after);
    }
}

TEST(ZotTextDecoder, ReadsAllBytesAcrossBufferSizes)
{
    for (size_t size : {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(70000)}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + 1);
        StringStream stream(bytes);
        CZotStringReaderDecoder decoder(&stream);
        ZOT::CZotArray<uint8_t> out;
        CStringW error;
        ASSERT_TRUE(decoder.ReadAllBytes(out, error)) << Str(error);
        ASSERT_EQ(out.GetCount(), size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), size), bytes);
        if (size) {
            // A zero byte waits just after the data.
            ASSERT_GT(out.GetCapacity(), size);
            EXPECT_EQ(out.GetData()[size], 0);
        }
    }

    // A failing read leaves nothing behind.
    FailingStream failing(9000, std::string(20000, 'x'));
    CZotStringReaderDecoder decoder(&failing);
    ZOT::CZotArray<uint8_t> out;
    CStringW error;
    EXPECT_FALSE(decoder.ReadAllBytes(out, error));
    EXPECT_EQ(error, u"read failed");
    EXPECT_TRUE(out.IsEmpty());
}

// ---- writing ---------------------------------------------------------------------

TEST(ZotTextEncoder, WritesEveryEncoding)
{
    struct Case {
        const char* name;
        Enc encoding;
        const char16_t* text;
        bool mark;
        const char* newLine;
        std::string bytes;
    };
    const Case cases[] = {
        {"utf-16le", Enc::enUtf16LE, u"x", true, nullptr, std::string("\xFF\xFEx\0\n\0", 6)},
        {"utf-16le no mark", Enc::enUtf16LE, u"x", false, nullptr, std::string("x\0\n\0", 4)},
        {"utf-16le crlf", Enc::enUtf16LE, u"x", true, "\r\n", std::string("\xFF\xFEx\0\r\0\n\0", 8)},
        {"utf-16be", Enc::enUtf16BE, u"\u20AC", true, nullptr, std::string("\xFE\xFF\x20\xAC\0\n", 6)},
        {"native utf-16", Enc::enUtf16, u"\u20AC", true, nullptr, std::string("\xAC\x20\n\0", 4)},
        {"utf-8", Enc::enUtf8, u"\u00E9", true, nullptr, "\xEF\xBB\xBF\xC3\xA9\n"},
        {"mbcs", Enc::enMBCS, u"\u00E9", true, nullptr, "\xC3\xA9\n"},
        {"ascii narrows", Enc::enAscii, u"\u00E9\u0100", true, nullptr, "\xE9?\n"},
        {"line end only first two", Enc::enAscii, u"a", true, "\r\n\n", "a\r\n"},
        {"empty line", Enc::enUtf8, u"", true, nullptr, "\xEF\xBB\xBF\n"},
        {"ends in lf already", Enc::enAscii, u"a\n", true, "\r\n", "a\n"},
        {"zero inside", Enc::enUtf8, nullptr, false, nullptr, std::string("a\0b\n", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZotMemoryStream stream;
        stream.OpenMemToWrite(0);
        CZotStringWriterEncoder encoder(&stream, c.encoding);
        encoder.UseByteOrderMarker(c.mark);
        encoder.SetNewLineSequence(c.newLine);
        const CStringW text = c.text ? CStringW(c.text) : CStringW(u"a\0b", 3);
        CStringW error;
        EXPECT_TRUE(encoder.WriteLine(text, error)) << Str(error);
        EXPECT_EQ(HexText(Written(stream)), HexText(c.bytes));
    }
}

TEST(ZotTextEncoder, MarkGoesOnceUntilReset)
{
    CZotMemoryStream stream;
    stream.OpenMemToWrite(0);
    CZotStringWriterEncoder encoder(&stream, Enc::enUtf8);
    CStringW error;
    EXPECT_TRUE(encoder.WriteString(u"a", error));
    EXPECT_TRUE(encoder.WriteString(u"b", error));
    encoder.Reset();
    EXPECT_TRUE(encoder.WriteString(u"c", error));
    EXPECT_EQ(Written(stream), "\xEF\xBB\xBF" "ab\xEF\xBB\xBF" "c");
    EXPECT_EQ(encoder.GetFilePath(), u"<memory>");

    for (Enc encoding : {Enc::enAuto, Enc::enWideChar}) {
        SCOPED_TRACE(int(encoding));
        encoder.SetEncoding(encoding);
        CStringW message;
        EXPECT_FALSE(encoder.WriteString(u"x", message));
        EXPECT_TRUE(message.IsEmpty());
    }
}

TEST(ZotTextEncoder, EveryFailedWriteIsReported)
{
    // The text "ab" + line end in UTF-16LE with its mark is 8 bytes; a stream
    // that fails after each smaller count must make the line fail.
    const std::string full("\xFF\xFE" "a\0b\0\n\0", 8);
    for (size_t limit = 0; limit < full.size(); ++limit) {
        SCOPED_TRACE(limit);
        FailingStream stream(limit);
        CZotStringWriterEncoder encoder(&stream, Enc::enUtf16LE);
        CStringW error;
        EXPECT_FALSE(encoder.WriteLine(u"ab", error));
        EXPECT_EQ(error, u"disk full");
    }
    // A mark that could not be written is tried again with the next text.
    FailingStream stream(2);
    CZotStringWriterEncoder encoder(&stream, Enc::enUtf8);
    CStringW error;
    EXPECT_FALSE(encoder.WriteString(u"a", error));
    EXPECT_EQ(HexText(stream.m_written), "EF BB");
    stream.m_limit = 100;
    EXPECT_TRUE(encoder.WriteString(u"a", error));
    EXPECT_EQ(HexText(stream.m_written), "EF BB EF BB BF 61");
}

// ---- text files -------------------------------------------------------------------

class ZotTextFileTest : public kvtest::ScratchDirTest
{
};

TEST_F(ZotTextFileTest, WritesAndReadsBack)
{
    const CStringW lines[] = {FromUtf8("caf\xC3\xA9"), FromUtf8("\xF0\x9F\x98\x80 smile"), CStringW(),
                              CStringW(u"last")};
    for (Enc encoding : {Enc::enAscii, Enc::enMBCS, Enc::enUtf16, Enc::enUtf16LE, Enc::enUtf16BE, Enc::enUtf8}) {
        SCOPED_TRACE(int(encoding));
        CZotOutputTextFile out;
        CStringW error;
        ASSERT_TRUE(out.CreateTextFile(WPath("t.txt"), encoding, error)) << Str(error);
        out.SetNewLineSequence("\r\n");
        for (const CStringW& line : lines)
            ASSERT_TRUE(out.WriteLine(line, error));
        EXPECT_EQ(out.GetFilePath(), WPath("t.txt"));
        ASSERT_TRUE(out.Close(error));

        CZotInputTextFile in;
        const bool marked = encoding == Enc::enUtf16LE || encoding == Enc::enUtf16BE || encoding == Enc::enUtf8;
        ASSERT_TRUE(in.OpenTextFile(WPath("t.txt"), marked ? Enc::enAuto : encoding, error));
        EXPECT_EQ(in.GetFilePath(), WPath("t.txt"));
        CStringW line;
        for (const CStringW& expected : lines) {
            ASSERT_TRUE(in.ReadLine(line, error)) << Str(error);
            const CStringW wanted = encoding == Enc::enAscii ? CStringW(QvTruncateUnicodeToChar(expected)) : expected;
            EXPECT_EQ(Str(line), Str(wanted));
        }
        EXPECT_FALSE(in.ReadLine(line, error));
        EXPECT_TRUE(in.EndOfFile());
        EXPECT_EQ(in.GetEncoding(), encoding);
    }

    // Reopening starts afresh with the new encoding.
    CZotInputTextFile in;
    CStringW error;
    ASSERT_TRUE(in.OpenUtf8(WPath("t.txt"), error));
    CStringW line;
    ASSERT_TRUE(in.ReadLine(line, error));
    EXPECT_EQ(line.GetAt(0), char16_t(0xFEFF));
    ASSERT_TRUE(in.Close(error));
    ASSERT_TRUE(in.OpenTextFile(WPath("t.txt"), Enc::enAuto, error));
    ASSERT_TRUE(in.ReadLine(line, error));
    EXPECT_EQ(Str(line), Str(lines[0]));
    EXPECT_EQ(in.GetLineCount(), 1);

    EXPECT_FALSE(in.OpenTextFile(WPath("missing"), Enc::enAuto, error)); // already open
    CZotInputTextFile other;
    EXPECT_FALSE(other.OpenTextFile(WPath("missing"), Enc::enAuto, error));
    EXPECT_EQ(other.GetStdErrorCode(), ENOENT);
}

TEST_F(ZotTextFileTest, FullDeviceFailsTheWriteOrTheClose)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    CZotOutputTextFile out;
    CStringW error;
    ASSERT_TRUE(out.CreateUtf8(u"/dev/full", error));
    EXPECT_TRUE(out.WriteLine(u"short", error)); // buffered
    EXPECT_FALSE(out.Close(error));
    EXPECT_EQ(error, GetSystemErrorMessage(ENOSPC));

    ASSERT_TRUE(out.CreateUtf8(u"/dev/full", error));
    CStringW big;
    for (int i = 0; i < 5000; ++i)
        big += u"0123456789";
    EXPECT_FALSE(out.WriteString(big, error));
    EXPECT_EQ(error, u"Can not write file '/dev/full'\nReason: " + GetSystemErrorMessage(ENOSPC));
}

TEST_F(ZotTextFileTest, AtomicTextFileReplacesOnlyOnCommit)
{
    WriteFile("stored.txt", "old content\n");
    {
        CZotAtomicTextFile file(WPath("stored.txt"), Enc::enUtf16LE);
        CStringW error;
        ASSERT_TRUE(file.WriteLine(u"new", error));
        EXPECT_EQ(file.GetFilePath(), WPath("stored.txt"));
        EXPECT_EQ(ReadFile("stored.txt"), "old content\n"); // nothing on disk yet
        ZotTermErr err;
        ASSERT_TRUE(file.Commit(0600, err, error)) << Str(error);
    }
    EXPECT_EQ(HexText(ReadFile("stored.txt")), "FF FE 6E 00 65 00 77 00 0A 00");

    {
        // Dropped without a commit: the file stays.
        CZotAtomicTextFile file(WPath("stored.txt"), Enc::enAscii);
        CStringW error;
        ASSERT_TRUE(file.WriteLine(u"never", error));
    }
    EXPECT_EQ(HexText(ReadFile("stored.txt")), "FF FE 6E 00 65 00 77 00 0A 00");

    CZotAtomicTextFile file(WPath("missing/stored.txt"), Enc::enAscii);
    CStringW error;
    ZotTermErr err;
    ASSERT_TRUE(file.WriteLine(u"x", error));
    EXPECT_FALSE(file.Commit(0600, err, error));
    EXPECT_EQ(err, ZotErrNotFound);
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(std::filesystem::directory_iterator(m_root)->path().filename(), "stored.txt");
}

// ---- real peers ---------------------------------------------------------------------

const char kSample[] = "first line \xC3\xA9\xC3\xA8\r\n"
                       "\xE2\x82\xAC 20 \xF0\x9F\x98\x80\n"
                       "\n"
                       "\xE4\xB8\xAD\xE6\x96\x87 last";

TEST_F(ZotTextFileTest, DecodesFilesMarkedByIconv)
{
    KV_REQUIRE_PEER(iconv, "iconv");
    const CStringW expectedAll = FromUtf8(kSample);
    std::vector<std::string> expectedLines = {"first line \xC3\xA9\xC3\xA8", "\xE2\x82\xAC 20 \xF0\x9F\x98\x80", "",
                                              "\xE4\xB8\xAD\xE6\x96\x87 last"};
    struct Case { const char* target; std::string input; std::string mark; Enc encoding; };
    const Case cases[] = {
        // iconv marks UTF-16 itself (in the machine's order); for the other
        // two the mark is the converted U+FEFF at the start of the input.
        {"UTF-16", kSample, "", Enc::enUtf16LE},
        {"UTF-16BE", std::string("\xEF\xBB\xBF") + kSample, "\xFE\xFF", Enc::enUtf16BE},
        {"UTF-8", std::string("\xEF\xBB\xBF") + kSample, "\xEF\xBB\xBF", Enc::enUtf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string converted;
        ASSERT_EQ(kvtest::RunPeer({iconv, "-f", "UTF-8", "-t", c.target}, c.input, converted), 0);
        const std::string mark = c.mark.empty() ? "\xFF\xFE" : c.mark;
        EXPECT_EQ(HexText(converted.substr(0, mark.size())), HexText(mark));
        WriteFile("peer.txt", converted);

        CZotInputTextFile lines;
        CStringW error;
        ASSERT_TRUE(lines.OpenTextFile(WPath("peer.txt"), Enc::enAuto, error));
        std::vector<std::string> read;
        CStringW line;
        while (lines.ReadLine(line, error))
            read.push_back(ToUtf8(line));
        EXPECT_TRUE(lines.EndOfFile()) << Str(error);
        EXPECT_EQ(read, expectedLines);
        EXPECT_EQ(lines.GetEncoding(), c.encoding);

        CZotInputTextFile whole;
        ASSERT_TRUE(whole.OpenTextFile(WPath("peer.txt"), Enc::enAuto, error));
        CStringW text;
        ASSERT_TRUE(whole.ReadAll(text, error)) << Str(error);
        EXPECT_EQ(Str(text), Str(expectedAll));
        EXPECT_EQ(whole.GetEncoding(), c.encoding);
    }
}

TEST(ZotTextEncoderPeer, PythonDecodesWhatWeEncode)
{
    KV_REQUIRE_PEER(python, "python3");
    const CStringW full = FromUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD");
    const CStringW latin = FromUtf8("caf\xC3\xA9 \xC3\xBF\xC2\xA0~");
    struct Case { Enc encoding; const char* codec; const CStringW* text; };
    const bool big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    const Case cases[] = {
        {Enc::enAscii, "latin-1", &latin},
        {Enc::enMBCS, "utf-8", &full},
        {Enc::enUtf16, big ? "utf-16-be" : "utf-16-le", &full},
        {Enc::enUtf16LE, "utf-16", &full}, // the mark decides the order
        {Enc::enUtf16BE, "utf-16", &full},
        {Enc::enUtf8, "utf-8-sig", &full},
    };
    // Each input line: codec, then the encoded bytes in hexadecimal.
    std::string input;
    std::string expected;
    for (const Case& c : cases) {
        CZotMemoryStream stream;
        stream.OpenMemToWrite(0);
        CZotStringWriterEncoder encoder(&stream, c.encoding);
        encoder.SetNewLineSequence("\r\n");
        CStringW error;
        ASSERT_TRUE(encoder.WriteLine(*c.text, error));
        ASSERT_TRUE(encoder.WriteString(u"end", error));
        std::string hex;
        for (unsigned char b : Written(stream)) {
            char item[3];
            snprintf(item, sizeof item, "%02x", b);
            hex += item;
        }
        input += std::string(c.codec) + " " + hex + "\n";
        expected += ToUtf8(*c.text + u"\r\nend");
        expected += "|";
    }
    const std::string script = "import sys, codecs\n"
                               "out = []\n"
                               "for line in sys.stdin.read().split('\\n'):\n"
                               "    if not line: continue\n"
                               "    codec, hexed = line.split(' ')\n"
                               "    out.append(codecs.decode(bytes.fromhex(hexed), codec) + '|')\n"
                               "sys.stdout.buffer.write(''.join(out).encode('utf-8'))\n";
    std::string output;
    ASSERT_EQ(kvtest::RunPython(script, input, output), 0);
    EXPECT_EQ(output, expected);

    // Characters the 8-bit encoding cannot hold become question marks.
    CZotMemoryStream stream;
    stream.OpenMemToWrite(0);
    CZotStringWriterEncoder encoder(&stream, Enc::enAscii);
    CStringW error;
    ASSERT_TRUE(encoder.WriteString(FromUtf8("\xE2\x82\xAC"), error));
    EXPECT_EQ(Written(stream), "?");
}

} // namespace
