#pragma once
// The envelope every item file wraps its values in: the marker line that
// says whether and how the item is protected, a header block of non-secret
// values that any program can read (encrypted under the built-in header
// key), the secret block encrypted under the item password, and the cutting
// of blocks into text lines of at most 50 characters. Also the line inputs
// through which item files, item texts and identity descriptions are read,
// and the small text utilities shared by the values writers and readers.
//
// Everything the envelope writes is ASCII (U+0020 to U+007F) with CR LF line
// ends. The functions keep no state between calls.

#include "Encryption.h"
#include "zot-stream.h"
#include "zot-string.h"
#include "zot-textstream.h"

// ---- constants --------------------------------------------------------------

/** The password of every header block and of the oldest unprotected form;
 *  its DES key is the outer key of the triple-DES forms. Four units. */
extern const char16_t* const QV_HEADER_KEY;

/** Marker lines. */
extern const char16_t* const QV_MARKER_AES;          // "+PROTECTED-2+", cipher types 3 to 5
extern const char16_t* const QV_MARKER_3DES;         // "+PROTECTED-13+", cipher types 1 and 2
extern const char16_t* const QV_MARKER_DES;          // "+PROTECTED-11+", cipher type 0
extern const char16_t* const QV_MARKER_GARBLED;      // "@PROTECTED@", unprotected items
extern const char16_t* const QV_MARKER_OLD_3DES;     // "+PROTECTED4+", read only
extern const char16_t* const QV_MARKER_OLD_3DES_L;   // "+PROTECTED3+", read only
extern const char16_t* const QV_MARKER_OLD_DES;      // "+PROTECTED+", read only
extern const char16_t* const QV_MARKER_OLDEST_PLAIN; // "-PROTECTED-", read only
extern const char16_t* const QV_MARKER_OLDEST;       // "=PROTECTED=", read only

/** Longest line of a block as the writers cut it. */
constexpr int QV_BLOCK_LINE_CHARS = 50;

/** The marker a protected item of this cipher type is written with (null
 *  for a type outside 0 to 5). */
const char16_t* QvMarkerForCipherType(int cipherType);

/** Whether the password holds a NUL unit (the ciphers would ignore what
 *  follows it). */
bool QvPasswordHoldsNul(const CStringW& password);

/** Refuses a password holding a NUL unit, wherever one is set, typed or
 *  used to encrypt. @return false with a message saying why */
bool QvCheckItemPassword(const CStringW& password, CStringW& err);

// ---- line inputs --------------------------------------------------------------

/**
 * The line input of the item readers and parsers. A false ReadString at the
 * end of the input is the normal end: callers ask Eof() to tell it from an
 * error.
 */
class CQVParserBuffer
{
public:
    virtual ~CQVParserBuffer() = default;
    /** The next line without its line end; false at the end or on a read
     *  error (then err says why). */
    virtual bool ReadString(CStringW& line, CStringW& err) = 0;
    /** The next character; false at the end or on error. */
    virtual bool ReadChar(char16_t& ch, CStringW& err) = 0;
    /** Whether the input is exhausted. */
    virtual bool Eof() const = 0;
    /** A message that names the input and the line. */
    virtual CStringW GetErrorMessage(int line, const CStringW& message) = 0;
};

/**
 * Lines of a text held in memory. LF, CR LF and CR CR LF each end a line; a
 * CR followed by anything else stays in the line; text after the last line
 * end is a last line.
 */
class CQVParserStringBuffer : public CQVParserBuffer
{
public:
    CQVParserStringBuffer(const CStringW& text, const CStringW& sourceName);

    bool ReadString(CStringW& line, CStringW& err) override;
    bool ReadChar(char16_t& ch, CStringW& err) override;
    bool Eof() const override { return m_nPos >= m_sText.GetLength(); }
    /** "%s(line %d): %s" with the source name. */
    CStringW GetErrorMessage(int line, const CStringW& message) override;

private:
    CStringW m_sText;
    int32_t m_nPos = 0;
    CStringW m_sSourceName;
};

/**
 * Reads a stream a block at a time and hands out its bytes in reads of any
 * size: the text decoder asks for one character at a time, which through a
 * file would cost a library call each. Reads, their failures and the end of
 * the data come as the stream gives them; only reading is supported.
 */
class CQVBlockReader : public CZotStream
{
public:
    /** The stream is not owned and must outlive the reader. */
    explicit CQVBlockReader(CZotStream* stream) : m_source(stream) {}

    bool Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error) override;

    /** How AppendLine stopped. */
    enum class LineStop { kLineFeed, kDataEnd, kFailed, kTooLong };
    /**
     * Takes the bytes up to the next line feed (which is taken too, and not
     * appended) and appends them to line one unit per byte, as a reader of
     * one-byte characters does. Reaching the end marks it as a short Read
     * would (kDataEnd); a line would grow past maxUnits: kTooLong.
     * kFailed: the stream's failure, or a read after the end, in error.
     */
    LineStop AppendLine(CStringW& line, size_t maxUnits, CStringW& error);
    /** The next byte without taking it: 1, 0 at the end (not marked yet:
     *  a read still meets it), -1 on the stream's failure, in error. */
    int PeekByte(uint8_t& b, CStringW& error);

    /** Fails: the reader only reads. */
    bool Write(const void* data, size_t size, CStringW& error) override;
    /** Fails: the reader only moves forward. */
    bool Seek(long offset, int origin, CStringW& error) override;
    long GetLength() override { return m_source->GetLength(); }
    long GetPosition() override;
    bool EndOfFile() const override { return m_bEndOfData; }
    bool Close(CStringW& error) override { return m_source->Close(error); }
    CStringW GetFilePath() const override { return m_source->GetFilePath(); }

private:
    static constexpr size_t kBlock = 16384;

    /** Reads the next block when the current one is used up and the source
     *  has not ended; false on the source's failure. */
    bool Refill(CStringW& error);

    CZotStream* m_source;
    ZOT::CZotArray<uint8_t> m_block;
    size_t m_nPos = 0;
    size_t m_nFill = 0;
    bool m_bSourceEnded = false; // the stream gave a short block
    bool m_bEndOfData = false;   // a read of ours came up short
};

/**
 * An item file open for reading straight through the system's calls: no
 * buffer of its own (the block reader above keeps one) and no calls beyond
 * open, read and close. Its texts and its end are those of a CZotFile open
 * for reading: "Can not open file '<path>'\nReason: <system text>", the
 * same with "read" for a failed read, and "Premature end of file" for a read
 * after one came up short. Only, a pipe or a device in the item's place
 * ("not a regular file") and a file larger than any item fail the open at
 * once, without waiting on a writer or reading what no item holds.
 */
class CQVItemFileReader : public CZotStream
{
public:
    CQVItemFileReader() noexcept = default;
    ~CQVItemFileReader() override;
    CQVItemFileReader(const CQVItemFileReader&) = delete;
    CQVItemFileReader& operator=(const CQVItemFileReader&) = delete;

    bool Open(const CStringW& path, CStringW& error);
    bool Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error) override;
    /** Fails: the reader only reads. */
    bool Write(const void* data, size_t size, CStringW& error) override;
    bool Seek(long offset, int origin, CStringW& error) override;
    long GetLength() override;
    long GetPosition() override;
    bool EndOfFile() const override { return m_bEndOfFile; }
    bool Close(CStringW& error) override;
    CStringW GetFilePath() const override { return m_path; }

private:
    int m_fd = -1;
    bool m_bEndOfFile = false;
    CStringW m_path;
};

/**
 * Lines of an item file, decoded with automatic encoding detection (a
 * byte-order mark, else one byte per character). The stream is not owned and
 * must outlive the buffer.
 */
class CQVParserFileBuffer : public CQVParserBuffer
{
public:
    explicit CQVParserFileBuffer(CZotStream* stream);

    /** At the end: false with "Premature end of file (truncated file) " and
     *  the path; on a read error: "File read error: " and the decoder's text. */
    bool ReadString(CStringW& line, CStringW& err) override;
    bool ReadChar(char16_t& ch, CStringW& err) override;
    bool Eof() const override { return m_decoder.EndOfFile(); }
    /** "%s, line %d: %s" with the file's path. */
    CStringW GetErrorMessage(int line, const CStringW& message) override;

private:
    /** The error of a read that gave nothing: the decoder's when a read was
     *  attempted and did not simply reach the end, else the truncation. */
    bool ReadFailed(bool attempted, const CStringW& decoderError, CStringW& err);
    /** Whether lines of one byte per character can be taken straight from
     *  the blocks; decides the encoding at the first line as the decoder
     *  would (a possible byte-order mark leaves everything to it). */
    bool ReadsBytesAsUnits(bool& failed, CStringW& error);
    /** ReadString's line of one-byte characters, as the decoder reads it. */
    bool ReadByteLine(CStringW& line, CStringW& err);

    CQVBlockReader m_blocks;
    CZotStringReaderDecoder m_decoder;
    // Cleared once the decoder holds state of its own (a character read, an
    // encoding other than one byte per character).
    bool m_bDirectLines = true;
};

// ---- values output ------------------------------------------------------------

/** The output of the values writers. */
class CDataOutput
{
public:
    virtual ~CDataOutput() = default;
    virtual bool WriteString(const CStringW& text, CStringW& err) = 0;
};

/** Appends to a target string; never fails. */
class CStringOutput : public CDataOutput
{
public:
    explicit CStringOutput(CStringW& target) : m_target(target) {}
    bool WriteString(const CStringW& text, CStringW& err) override;

private:
    CStringW& m_target;
};

/**
 * Reads an unsigned decimal number: leading white space, digits, trailing
 * white space. An empty or blank text is 0.
 * @return false when anything else is in the text (a sign, a letter) or the
 *         number does not fit 32 bits
 */
bool ToNumber(const CStringW& text, unsigned int& value);

// ---- writers --------------------------------------------------------------------

/**
 * Writes one block: the first line when asked (passed with its CR LF), then
 * prefix line + CR LF + block text cut into lines of at most 50 characters.
 * The block text is the plain text itself for cipher type -1 (a block kept
 * from the file), the DES form with the password verifier for types 0 to 2,
 * and QvEncryptAndEncode for 3 to 5 (backslash separating a dual password).
 * @return false with the writer's text, "Cannot encrypt a file: 1DES: ..." /
 *         "Cannot encrypt a file: 3DES: ..." or "Cannot encrypt a file: "
 *         and the cipher's reason
 */
bool QvWriteEncryptedFile(const CStringW& prefixLine, const CStringW& password, const CStringW& plainText,
                          CZotStringWriter& writer, bool writeFirstLine, const CStringW& firstLine,
                          int cipherType, int keyScheme, CStringW& err);

/**
 * Writes an unprotected item: the first line when asked, the marker line and
 * CR LF, then the keyless scramble of the plain text cut into 50-character
 * lines.
 */
bool QvWriteGarbledFile(const CStringW& markerLine, const CStringW& plainText, CZotStringWriter& writer,
                        bool writeFirstLine, const CStringW& firstLine, CStringW& err);

// ---- readers --------------------------------------------------------------------

/** What QvReadFileFormat learnt of a file. */
struct CQvFileFormat
{
    bool bMarkerIsData = false;    // no marker: the line passed in was the first line of plain values
    int16_t bProtected = 0;
    int16_t nCipherType = 0;
    int16_t nKeyScheme = 0;
    int16_t bValuesAvailable = 0;  // the values were read without a password
    int16_t bHasVerifier = 0;      // the DES form of the secret block carries the verifier
    CStringW sSecretBlock;         // still encrypted
    CStringW sPlainValues;         // an unprotected file's values
    CStringW sNonSecretValues;     // the decrypted header without its prefixes
};

/**
 * Joins lines of the input: with concatenate they are appended as they are
 * (the output starts empty), otherwise each is appended behind CR LF to the
 * initial text. With stopAtEmptyLine an empty line ends the text (consumed).
 * @return true at the end of the input or the empty line; false with the
 *         input's text on a read error
 */
bool QvAssembleStringFromBuffer(CStringW& output, bool stopAtEmptyLine, bool concatenate, const CStringW& initialText,
                                CQVParserBuffer& in, CStringW& err);

/**
 * Reads the envelope behind the marker line (the input is positioned behind
 * it; the caller passes the line). With readBlocks clear only the marker is
 * identified: protected flag, and the cipher type of the old triple-DES
 * markers. A damaged file fails rather than reading as an empty item: a
 * scramble or header block that does not decode, a "+PROTECTED-2+" prefix
 * that names no cipher ("bad file format 1" to "4"), or a protected file
 * without a secret block ("Premature end of file (truncated file) " + path).
 */
bool QvReadFileFormat(CQVParserBuffer& in, const CStringW& path, const CStringW& markerLine, bool readBlocks,
                      CQvFileFormat& format, CStringW& err);

/**
 * Decrypts the text of one block into its values text. For the DES forms
 * with the verifier the text must begin with the password, U+0001, CR, LF;
 * the oldest forms (no verifier) must begin with the password, and the
 * values then start where the item kind's first line is found (by the path's
 * extension) or behind the password. A DES block whose length or padding
 * shows it was cut is refused.
 * @param readOnly set when a dual-password item was opened with the
 *                 employee part only
 * @return false for a wrong password or a damaged block; block and output
 *         then stay as they were. In the oldest forms the block text is
 *         emptied on success.
 */
bool QvDecryptString(const CStringW& password, CStringW& block, CStringW& output, int cipherType, int keyScheme,
                     bool hasVerifier, const CStringW& path, bool& readOnly);
