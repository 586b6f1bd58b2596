#pragma once
// Text over byte streams: the abstract character reader and text writer that
// the parsers and writers of the library use, their implementations over a
// CZotStream in eight numbered encodings, and text files that are their own
// decoder or encoder.
//
// A line ends at a line feed; carriage returns just before it are dropped
// when reading. Byte-order marks FF FE, FE FF and EF BB BF select UTF-16LE,
// UTF-16BE and UTF-8 when the encoding is detected. Failing operations return
// false and write a message into the CStringW passed last.

#include <cstdint>

#include "zot-error.h"
#include "zot-list.h"
#include "zot-stream.h"
#include "zot-string.h"

/** The encoding numbers shared by the decoder and the encoder. */
struct ZotTextEncodings
{
    enum Encoding : int {
        enAscii = 0,    // one byte per character (Latin-1 on reading, '?' above U+00FF on writing)
        enMBCS = 1,     // the system code page: UTF-8 here; no mark
        enUtf16 = 2,    // 16-bit units in the machine's order; no mark
        enUtf16LE = 3,  // mark FF FE, little-endian units
        enUtf16BE = 4,  // mark FE FF, big-endian units
        enUtf8 = 5,     // mark EF BB BF, UTF-8
        enAuto = 6,     // reading only: detected from a byte-order mark, else enAscii
        enWideChar = 7, // reading only: as enUtf16
    };
};

/** Characters one at a time, with one character of push-back. */
class CZotStringReader
{
public:
    virtual ~CZotStringReader() = default;
    /** The next character; false at the end of the text or on a failure. */
    virtual bool ReadChar(char16_t& ch, CStringW& error) = 0;
    /** Steps back over the character just read. */
    virtual void UnreadChar() = 0;
    virtual CStringW GetFilePath() const = 0;
    virtual int GetLineCount() const = 0;
    virtual int GetReadPos() const = 0;
};

/** Strings and lines. */
class CZotStringWriter
{
public:
    virtual ~CZotStringWriter() = default;
    /** Writes the text as it is. */
    virtual bool WriteString(const CStringW& text, CStringW& error) = 0;
    /** Writes the text and a line end, unless the text already ends in a line feed. */
    virtual bool WriteLine(const CStringW& text, CStringW& error) = 0;
    virtual CStringW GetFilePath() const = 0;
};

/**
 * Reads text from a byte stream it does not own. With enAuto the first line
 * read detects the encoding from a byte-order mark (consumed) and keeps it;
 * without a mark the text is read as enAscii. ReadChar delivers every line
 * end of the data as one line feed.
 */
class CZotStringReaderDecoder : public CZotStringReader
{
public:
    using Encoding = ZotTextEncodings::Encoding;
    using enum ZotTextEncodings::Encoding;

    explicit CZotStringReaderDecoder(CZotStream* stream);
    CZotStringReaderDecoder(CZotStream* stream, Encoding encoding);
    CZotStringReaderDecoder(const CZotStringReaderDecoder&) = delete;
    CZotStringReaderDecoder& operator=(const CZotStringReaderDecoder&) = delete;

    /**
     * The next line without its line end. A last line without a line feed is
     * a line. False at the end of the data (then EndOfFile is true), on a read
     * failure, on bytes that do not decode, and when the data end inside a
     * character.
     */
    bool ReadLine(CStringW& line, CStringW& error);

    bool ReadChar(char16_t& ch, CStringW& error) override;
    /** One character of push-back within the current line. */
    void UnreadChar() override;
    CStringW GetFilePath() const override;
    /** Lines counted so far (a line is counted when its line feed is read). */
    int GetLineCount() const override { return m_nLineCount; }
    /** The index within the current line. */
    int GetReadPos() const override { return m_nReadCharPos; }

    /**
     * The rest of the stream as text (the prefetched line is not included).
     * With enAuto a byte-order mark selects the encoding and is skipped.
     * Line ends stay as they are in the data.
     */
    bool ReadAll(CStringW& text, CStringW& error);
    /**
     * The rest of the stream as bytes, with a zero byte kept in the storage
     * just after them. Fails with "File is too big to fit in memory" at
     * 1 GiB; a failure leaves the array empty.
     */
    bool ReadAllBytes(ZOT::CZotArray<uint8_t>& bytes, CStringW& error);

    void SetEncoding(Encoding encoding) noexcept { m_encoding = encoding; }
    Encoding GetEncoding() const noexcept { return m_encoding; }
    CZotStream* GetStream() noexcept { return m_stream; }
    bool EndOfFile() const { return m_stream->EndOfFile(); }
    /** Position and line count 0, the current line dropped; the encoding stays. */
    void Reset();
    /** The last failed line read met bad data (undecodable bytes, a partial
     *  character, an over-long line), not the end of the data. */
    bool HitBadData() const noexcept { return m_bBadData; }

    // Line readers of one encoding each; ReadLine chooses among them.
    bool ReadAsciiLine(CStringW& line, CStringW& error);
    bool ReadUtf16Line(CStringW& line, CStringW& error);
    bool ReadUtf16LELine(CStringW& line, CStringW& error);
    bool ReadUtf16BELine(CStringW& line, CStringW& error);
    bool ReadWideCharLine(CStringW& line, CStringW& error);
    /** Bytes up to a line feed, decoded in the code page (0 and 65001: UTF-8). */
    bool ReadMBCSLine(CStringW& line, int codePage, CStringW& error);
    /** Units of 1 to 4 bytes up to a unit of value 10; with neither order
     *  flag the bytes are taken in the machine's order. */
    bool DoReadLine(CStringW& line, unsigned inputCharSize, bool littleEndian, bool bigEndian, CStringW& error);

private:
    bool DetectAndReadLine(CStringW& line, CStringW& error);
    /** Reads one byte: 1 delivered, 0 at the end of the data, -1 on failure. */
    int ReadByte(uint8_t& b, CStringW& error);
    void CountLine() noexcept;

    CZotStream* m_stream;
    Encoding m_encoding;
    CStringW m_sPrefetched;
    int m_nReadCharPos = 0;
    int m_nLineCount = 0;
    ZOT::CZotArray<uint8_t> m_bytes;
    // ReadChar passes bad data on instead of taking it for the end of the text.
    bool m_bBadData = false;
};

/**
 * Writes text into a byte stream it does not own, in encodings 0 to 5. The
 * byte-order mark of 3, 4 and 5 goes before the first text or line end, once
 * (again after Reset), unless UseByteOrderMarker(false) was called.
 */
class CZotStringWriterEncoder : public CZotStringWriter
{
public:
    using Encoding = ZotTextEncodings::Encoding;
    using enum ZotTextEncodings::Encoding;

    CZotStringWriterEncoder(CZotStream* stream, Encoding encoding);
    CZotStringWriterEncoder(const CZotStringWriterEncoder&) = delete;
    CZotStringWriterEncoder& operator=(const CZotStringWriterEncoder&) = delete;

    /** Fails without a message for encodings that cannot be written (6, 7). */
    bool WriteString(const CStringW& text, CStringW& error) override;
    /** The text, then the line end (at most its first two characters) unless
     *  the text already ends in a line feed. */
    bool WriteLine(const CStringW& text, CStringW& error) override;
    CStringW GetFilePath() const override;

    void SetEncoding(Encoding encoding) noexcept { m_encoding = encoding; }
    Encoding GetEncoding() const noexcept { return m_encoding; }
    void UseByteOrderMarker(bool use) noexcept { m_bBOMDone = !use; }
    /** The mark is written again before the next text. */
    void Reset() noexcept { m_bBOMDone = false; }
    /** Null restores "\n"; only the first two characters are used. */
    void SetNewLineSequence(const char* sequence) noexcept { m_newLine = sequence ? sequence : "\n"; }
    /** The sequence WriteLine ends a line with, as it was set. */
    const char* GetNewLineSequence() const noexcept { return m_newLine; }

    bool WriteAscii(const CStringW& text, CStringW& error);
    /** Units in the machine's order. */
    bool WriteUtf16(const CStringW& text, CStringW& error);
    bool WriteUtf16LE(const CStringW& text, CStringW& error);
    bool WriteUtf16BE(const CStringW& text, CStringW& error);
    /** Code page 0 and 65001: UTF-8. */
    bool WriteMBCS(const CStringW& text, int codePage, CStringW& error);
    bool ProvideBOM(CStringW& error);
    bool WriteAsciiChar(char c, CStringW& error);
    /** Bytes that are already the encoded text (ASCII in a byte-per-unit
     *  encoding), written as they are; no byte-order mark. */
    bool WriteEncodedBytes(const char* bytes, size_t n, CStringW& error);

private:
    CZotStream* m_stream;
    Encoding m_encoding;
    bool m_bBOMDone = false;
    const char* m_newLine = "\n";
};

/** A text file read through its own decoder. */
class CZotInputTextFile : public CZotFile, public CZotStringReaderDecoder
{
public:
    CZotInputTextFile() : CZotFile(), CZotStringReaderDecoder(this, enAscii) {}

    /** Opens for reading; on success the decoder takes the encoding and starts afresh. */
    bool OpenTextFile(const CStringW& path, Encoding encoding, CStringW& error);
    bool OpenUtf8(const CStringW& path, CStringW& error) { return OpenTextFile(path, enUtf8, error); }

    CStringW GetFilePath() const override { return CZotFile::GetFilePath(); }
    using CZotFile::EndOfFile;
};

/**
 * A text file written through its own encoder. CreateTextFile rewrites the
 * file in place: a stored file that must survive a failed write is written
 * with CZotAtomicTextFile instead.
 */
class CZotOutputTextFile : public CZotFile, public CZotStringWriterEncoder
{
public:
    CZotOutputTextFile() : CZotFile(), CZotStringWriterEncoder(this, enAscii) {}

    /** Creates or empties the file; on success the encoder takes the encoding
     *  and its mark goes before the first text. */
    bool CreateTextFile(const CStringW& path, Encoding encoding, CStringW& error);
    bool CreateUtf8(const CStringW& path, CStringW& error) { return CreateTextFile(path, enUtf8, error); }

    CStringW GetFilePath() const override { return CZotFile::GetFilePath(); }
};

/**
 * The text of a stored file, collected in memory and put in place in one
 * step by Commit (through CZotAtomicFile): until then, and after any failure,
 * the file on disk stays as it was. The byte-order mark rules are the
 * encoder's.
 */
class CZotAtomicTextFile : public CZotStringWriterEncoder
{
public:
    CZotAtomicTextFile(const CStringW& path, Encoding encoding);

    /**
     * Replaces the file with the text written so far; a new file gets
     * newFileMode less the file-creation mask.
     * @return false with the kind and text of the failed step
     */
    bool Commit(uint32_t newFileMode, ZotTermErr& err, CStringW& errText);
    /** The target file's path (for messages). */
    CStringW GetFilePath() const override { return m_path; }

private:
    CStringW m_path;
    CZotMemoryStream m_memory;
};
