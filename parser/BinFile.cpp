#include "BinFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "EncryptionDes.h"
#include "zot-base.h"
#include "zot-path.h"
#include "zot-string-num.h"

const char16_t* const QV_HEADER_KEY = u"\u4256\u4634\u3458\u5355";

const char16_t* const QV_MARKER_AES = u"+PROTECTED-2+";
const char16_t* const QV_MARKER_3DES = u"+PROTECTED-13+";
const char16_t* const QV_MARKER_DES = u"+PROTECTED-11+";
const char16_t* const QV_MARKER_GARBLED = u"@PROTECTED@";
const char16_t* const QV_MARKER_OLD_3DES = u"+PROTECTED4+";
const char16_t* const QV_MARKER_OLD_3DES_L = u"+PROTECTED3+";
const char16_t* const QV_MARKER_OLD_DES = u"+PROTECTED+";
const char16_t* const QV_MARKER_OLDEST_PLAIN = u"-PROTECTED-";
const char16_t* const QV_MARKER_OLDEST = u"=PROTECTED=";

namespace {

const char16_t kCrLf[] = u"\r\n";
const char16_t kSupportEmail[] = u"support@kelvanor.example";
const char16_t kTruncated[] = u"Premature end of file (truncated file) ";
// The text decoder's longest line and its complaint about a longer one.
constexpr size_t kMaxLineUnits = 0x3FFFFFFF;
/** No item file comes near this size; a larger one is not read. */
constexpr off_t kMaxItemFileBytes = off_t(64) << 20;
const char16_t kLineTooLongText[] = u"Line is too long to fit in memory";
// The collector's first reservation: a whole block fits without growing.
constexpr int kAssembleReserve = 32768;

const char16_t* CipherName(int cipherType)
{
    switch (cipherType) {
    case enCipherType_AES:
        return u"AES";
    case enCipherType_Blowfish:
        return u"Blowfish";
    case enCipherType_RC6:
        return u"RC6";
    default:
        return u"?";
    }
}

// Appends text cut into lines of at most 50 units, each ended by CR LF; an
// empty text still gives one line end.
void AppendCut(CStringW& out, const CStringW& text)
{
    const int n = text.GetLength();
    const char16_t* p = text.GetString();
    int pos = 0;
    while (n - pos > QV_BLOCK_LINE_CHARS) {
        out.Append(p + pos, QV_BLOCK_LINE_CHARS);
        out.Append(kCrLf, 2);
        pos += QV_BLOCK_LINE_CHARS;
    }
    out.Append(p + pos, n - pos);
    out.Append(kCrLf, 2);
}

bool StartsWith(const CStringW& text, const CStringW& prefix)
{
    const int n = prefix.GetLength();
    if (text.GetLength() < n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

// Position of the first U+0001 CR LF, or -1. Searched by hand because the
// text may hold zero units.
int FindVerifierEnd(const CStringW& text)
{
    const int n = text.GetLength();
    const char16_t* p = text.GetString();
    for (int i = 0; i + 2 < n; ++i) {
        if (p[i] == 0x0001 && p[i + 1] == u'\r' && p[i + 2] == u'\n')
            return i;
    }
    return -1;
}

// A DES block cut short (or lengthened) no longer has the exact length of a
// whole number of 8-byte blocks, or its text no longer ends in the last
// block with the zero padding behind it. Either way the block is damaged,
// and taking its text would lose the values behind the cut.
bool DesBlockIsWhole(const CStringW& block, const CStringW& text)
{
    const int t = block.GetLength();
    // The encrypted bytes that t characters carry, in whole DES blocks; the
    // encoding of that many bytes must give exactly t characters.
    const int bytes = int(int64_t(t) * 6 / 8) / 8 * 8;
    if (bytes == 0 || t != (4 * bytes + 2) / 3)
        return false;
    const int units = text.GetLength();
    // 1 to 4 zero units follow the text inside the last block.
    return 2 * units + 2 <= bytes && 2 * units + 8 >= bytes;
}

struct LegacyFirstLine
{
    const char16_t* extension;
    const char16_t* text;
};

// Where the values of an oldest-form file start: the first line of each
// item kind, by the file's extension.
const LegacyFirstLine kLegacyFirstLines[] = {
    {u".qvp", u"User ID$\r\n"},    {u".qvp", u"Password$\r\n"}, {u".qvp", u"Basic Auth$\r\n"},
    {u".qvp", u"Login Form$\r\n"}, {u".qvp", u"$Note$\r\n"},    {u".qvt", u"=OPTION="},
    {u".qvc", u"=OPTION="},        {u".qvn", u"\r\n"},
};

bool IsCutMarker(const CStringW& line)
{
    if (line.IsEmpty())
        return false;
    for (const char16_t* marker : {QV_MARKER_AES, QV_MARKER_3DES, QV_MARKER_DES, QV_MARKER_GARBLED,
                                   QV_MARKER_OLD_3DES, QV_MARKER_OLD_3DES_L, QV_MARKER_OLD_DES,
                                   QV_MARKER_OLDEST_PLAIN, QV_MARKER_OLDEST}) {
        const CStringW whole(marker);
        if (line.GetLength() < whole.GetLength() && StartsWith(whole, line))
            return true;
    }
    return false;
}

bool ReadHeaderBlock(CQVParserBuffer& in, const CStringW& path, bool hasVerifier, CQvFileFormat& format,
                     CStringW& err)
{
    CStringW header;
    if (!QvAssembleStringFromBuffer(header, true, true, CStringW(), in, err))
        return false;
    bool readOnly = false;
    if (!QvDecryptString(QV_HEADER_KEY, header, format.sNonSecretValues, 0, 0, hasVerifier, path, readOnly)) {
        // A header that does not decrypt under the built-in key is damaged;
        // reading on would give an item without its names.
        err.Format(u"Damaged item file %s: the header block does not decrypt", path.GetString());
        return false;
    }
    return true;
}

bool ReadSecretBlock(CQVParserBuffer& in, const CStringW& path, CQvFileFormat& format, CStringW& err)
{
    if (!QvAssembleStringFromBuffer(format.sSecretBlock, false, true, CStringW(), in, err))
        return false;
    // Every protected item has a secret block (even no values encrypt to
    // text); none means the file was cut at or before it.
    if (format.sSecretBlock.IsEmpty()) {
        err = kTruncated;
        err += path;
        return false;
    }
    return true;
}

}  // namespace

const char16_t* QvMarkerForCipherType(int cipherType)
{
    switch (cipherType) {
    case enCipherType_DES:
        return QV_MARKER_DES;
    case enCipherType_3DES_Old:
    case enCipherType_3DES:
        return QV_MARKER_3DES;
    case enCipherType_AES:
    case enCipherType_Blowfish:
    case enCipherType_RC6:
        return QV_MARKER_AES;
    default:
        return nullptr;
    }
}

bool QvPasswordHoldsNul(const CStringW& password)
{
    const char16_t* p = password.GetString();
    for (int i = 0; i < password.GetLength(); ++i) {
        if (p[i] == 0)
            return true;
    }
    return false;
}

bool QvCheckItemPassword(const CStringW& password, CStringW& err)
{
    if (!QvPasswordHoldsNul(password))
        return true;
    err = u"The password holds a NUL character, which no password may contain";
    return false;
}

// ---- line inputs --------------------------------------------------------------

CQVParserStringBuffer::CQVParserStringBuffer(const CStringW& text, const CStringW& sourceName)
    : m_sText(text), m_sSourceName(sourceName)
{
}

bool CQVParserStringBuffer::ReadString(CStringW& line, CStringW& /*err*/)
{
    line.Empty();
    const int n = m_sText.GetLength();
    if (m_nPos >= n)
        return false;
    const char16_t* p = m_sText.GetString();
    for (int i = m_nPos; i < n; ++i) {
        int endLength = 0;
        if (p[i] == u'\n')
            endLength = 1;
        else if (p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            endLength = 2;
        else if (p[i] == u'\r' && i + 2 < n && p[i + 1] == u'\r' && p[i + 2] == u'\n')
            endLength = 3;
        if (endLength > 0) {
            line.SetString(p + m_nPos, i - m_nPos);
            m_nPos = i + endLength;
            return true;
        }
    }
    line.SetString(p + m_nPos, n - m_nPos);
    m_nPos = n;
    return true;
}

bool CQVParserStringBuffer::ReadChar(char16_t& ch, CStringW& /*err*/)
{
    if (m_nPos >= m_sText.GetLength())
        return false;
    ch = m_sText[m_nPos++];
    return true;
}

CStringW CQVParserStringBuffer::GetErrorMessage(int line, const CStringW& message)
{
    CStringW out;
    out.Format(u"%s(line %d): %s", m_sSourceName.GetString(), line, message.GetString());
    return out;
}

// ---- block reader -----------------------------------------------------------------

bool CQVBlockReader::Refill(CStringW& error)
{
    if (m_nPos < m_nFill || m_bSourceEnded)
        return true;
    if (m_block.GetCount() < kBlock && !m_block.SetCount(kBlock))
        ZOT::ThrowMemoryException();
    size_t got = 0;
    if (!m_source->Read(m_block.GetData(), kBlock, got, error))
        return false;
    m_nPos = 0;
    m_nFill = got;
    if (got < kBlock || m_source->EndOfFile())
        m_bSourceEnded = true;
    return true;
}

bool CQVBlockReader::Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error)
{
    bytesRead = 0;
    if (m_bEndOfData) {
        error = u"Premature end of file";
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (bytesRead < size) {
        if (!Refill(error))
            return false;
        if (m_nPos == m_nFill)
            break;
        const size_t n = std::min(size - bytesRead, m_nFill - m_nPos);
        if (out)
            std::memcpy(out + bytesRead, m_block.GetData() + m_nPos, n);
        m_nPos += n;
        bytesRead += n;
    }
    if (bytesRead < size)
        m_bEndOfData = true;
    return true;
}

CQVBlockReader::LineStop CQVBlockReader::AppendLine(CStringW& line, size_t maxUnits, CStringW& error)
{
    if (m_bEndOfData) {
        error = u"Premature end of file";
        return LineStop::kFailed;
    }
    for (;;) {
        if (!Refill(error))
            return LineStop::kFailed;
        if (m_nPos == m_nFill) {
            m_bEndOfData = true;
            return LineStop::kDataEnd;
        }
        const uint8_t* from = m_block.GetData() + m_nPos;
        const size_t left = m_nFill - m_nPos;
        const auto* feed = static_cast<const uint8_t*>(std::memchr(from, '\n', left));
        const size_t n = feed ? size_t(feed - from) : left;
        const size_t have = size_t(line.GetLength());
        if (n > maxUnits - have) {
            // The unit that does not fit is taken, as a reader of one unit
            // at a time takes it before refusing it.
            m_nPos += maxUnits - have + 1;
            return LineStop::kTooLong;
        }
        if (n > 0) {
            char16_t* to = line.GetBuffer(int(have + n)) + have;
            for (size_t i = 0; i < n; ++i)
                to[i] = char16_t(from[i]);
            line.ReleaseBufferSetLength(int(have + n));
        }
        m_nPos += n;
        if (feed) {
            ++m_nPos;
            return LineStop::kLineFeed;
        }
    }
}

int CQVBlockReader::PeekByte(uint8_t& b, CStringW& error)
{
    if (m_bEndOfData)
        return 0;
    if (!Refill(error))
        return -1;
    if (m_nPos == m_nFill)
        return 0;
    b = m_block[m_nPos];
    return 1;
}

bool CQVBlockReader::Write(const void*, size_t, CStringW& error)
{
    error = u"The stream is open for reading only";
    return false;
}

bool CQVBlockReader::Seek(long, int, CStringW& error)
{
    error = u"The stream cannot be positioned";
    return false;
}

long CQVBlockReader::GetPosition()
{
    const long position = m_source->GetPosition();
    return position < 0 ? position : position - long(m_nFill - m_nPos);
}

// ---- item file reader ---------------------------------------------------------------

CQVItemFileReader::~CQVItemFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CQVItemFileReader::Open(const CStringW& path, CStringW& error)
{
    if (m_fd >= 0) {
        error = u"Opening file on description that is already open";
        return false;
    }
    m_path = path;
    m_bEndOfFile = false;
    const CStringA path8 = XwPathUnicodeToUtf8(m_path);
    // Non-blocking, so that a pipe in the item's place is refused instead of
    // waiting for a writer for ever. A pipe or a device is refused; a
    // folder fails at its first read, as a file of the C library does.
    m_fd = ::open(path8.GetString(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        error.Format(u"Can not open file '%s'\nReason: %s", m_path.GetString(),
                     GetSystemErrorMessage(unsigned(errno)).GetString());
        return false;
    }
    struct stat st;
    const char16_t* refused = nullptr;
    if (::fstat(m_fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        refused = u"not a regular file";
    else if (st.st_size > kMaxItemFileBytes)
        refused = u"the file is larger than any item";
    if (refused) {
        ::close(m_fd);
        m_fd = -1;
        error.Format(u"Can not open file '%s'\nReason: %s", m_path.GetString(), refused);
        return false;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool CQVItemFileReader::Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error)
{
    bytesRead = 0;
    if (m_fd < 0) {
        error.Format(u"Can not read file '%s'\nReason: %s", m_path.GetString(),
                     GetSystemErrorMessage(unsigned(EBADF)).GetString());
        return false;
    }
    if (m_bEndOfFile) {
        error = u"Premature end of file";
        return false;
    }
    if (size == 0)
        return true;
    if (!buffer) {
        error.Format(u"Can not read file '%s'\nReason: %s", m_path.GetString(),
                     GetSystemErrorMessage(unsigned(EINVAL)).GetString());
        return false;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    while (bytesRead < size) {
        const ssize_t got = ::read(m_fd, out + bytesRead, size - bytesRead);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error.Format(u"Can not read file '%s'\nReason: %s", m_path.GetString(),
                         GetSystemErrorMessage(unsigned(errno)).GetString());
            return false;
        }
        if (got == 0)
            break;
        bytesRead += size_t(got);
    }
    if (bytesRead < size)
        m_bEndOfFile = true;
    return true;
}

bool CQVItemFileReader::Write(const void*, size_t, CStringW& error)
{
    error = u"The stream is open for reading only";
    return false;
}

bool CQVItemFileReader::Seek(long offset, int origin, CStringW& error)
{
    const int whence = origin == ZOT_SEEK_SET ? SEEK_SET : origin == ZOT_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (m_bEndOfFile) {
        error = u"Premature end of file";
        return false;
    }
    if (m_fd < 0 || ::lseek(m_fd, off_t(offset), whence) < 0) {
        error.Format(u"Can not read file '%s'\nReason: %s", m_path.GetString(),
                     GetSystemErrorMessage(unsigned(m_fd < 0 ? EBADF : errno)).GetString());
        return false;
    }
    return true;
}

long CQVItemFileReader::GetLength()
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return long(st.st_size);
}

long CQVItemFileReader::GetPosition()
{
    return m_fd < 0 ? -1 : long(::lseek(m_fd, 0, SEEK_CUR));
}

bool CQVItemFileReader::Close(CStringW& error)
{
    if (m_fd < 0)
        return true;
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) {
        error = GetSystemErrorMessage(unsigned(errno));
        return false;
    }
    return true;
}

// ---- file lines -------------------------------------------------------------------

CQVParserFileBuffer::CQVParserFileBuffer(CZotStream* stream)
    : m_blocks(stream), m_decoder(&m_blocks, ZotTextEncodings::enAuto)
{
}

bool CQVParserFileBuffer::ReadFailed(bool attempted, const CStringW& decoderError, CStringW& err)
{
    if (attempted && (!m_decoder.EndOfFile() || m_decoder.HitBadData())) {
        err = u"File read error: ";
        err += decoderError;
    } else {
        err = kTruncated;
        err += m_decoder.GetFilePath();
    }
    return false;
}

bool CQVParserFileBuffer::ReadsBytesAsUnits(bool& failed, CStringW& error)
{
    failed = false;
    if (!m_bDirectLines)
        return false;
    switch (m_decoder.GetEncoding()) {
    case ZotTextEncodings::enAscii:
        return true;
    case ZotTextEncodings::enAuto: {
        // A byte-order mark begins with one of these; without one the
        // decoder settles on one byte per character at the first line.
        uint8_t first = 0;
        const int got = m_blocks.PeekByte(first, error);
        if (got < 0) {
            failed = true;
            return false;
        }
        if (got > 0 && (first == 0xFF || first == 0xFE || first == 0xEF)) {
            m_bDirectLines = false;
            return false;
        }
        return true;
    }
    default:
        m_bDirectLines = false;
        return false;
    }
}

bool CQVParserFileBuffer::ReadByteLine(CStringW& line, CStringW& err)
{
    // The first line of a file is taken whole even when the data end
    // without a line feed, also when only carriage returns were read.
    const bool firstLine = m_decoder.GetEncoding() == ZotTextEncodings::enAuto;
    m_decoder.SetEncoding(ZotTextEncodings::enAscii);
    CStringW error;
    const CQVBlockReader::LineStop stop = m_blocks.AppendLine(line, kMaxLineUnits, error);
    int n = line.GetLength();
    const bool tookBytes = n > 0;
    while (n > 0 && line[n - 1] == u'\r')
        --n;
    if (n != line.GetLength())
        line.Truncate(n);
    switch (stop) {
    case CQVBlockReader::LineStop::kLineFeed:
        return true;
    case CQVBlockReader::LineStop::kDataEnd:
        if (!line.IsEmpty() || (firstLine && tookBytes))
            return true;
        line.Empty();
        return ReadFailed(true, CStringW(), err);
    case CQVBlockReader::LineStop::kTooLong:
        err = u"File read error: ";
        err += kLineTooLongText;
        return false;
    case CQVBlockReader::LineStop::kFailed:
        break;
    }
    return ReadFailed(true, error, err);
}

bool CQVParserFileBuffer::ReadString(CStringW& line, CStringW& err)
{
    line.Empty();
    CStringW decoderError;
    const bool attempted = !m_decoder.EndOfFile();
    bool failed = false;
    if (attempted && ReadsBytesAsUnits(failed, decoderError))
        return ReadByteLine(line, err);
    if (failed)
        return ReadFailed(true, decoderError, err);
    if (attempted && m_decoder.ReadLine(line, decoderError))
        return true;
    return ReadFailed(attempted, decoderError, err);
}

bool CQVParserFileBuffer::ReadChar(char16_t& ch, CStringW& err)
{
    // The decoder keeps the rest of the line it reads characters from.
    m_bDirectLines = false;
    CStringW decoderError;
    const bool attempted = !m_decoder.EndOfFile();
    if (attempted && m_decoder.ReadChar(ch, decoderError))
        return true;
    return ReadFailed(attempted, decoderError, err);
}

CStringW CQVParserFileBuffer::GetErrorMessage(int line, const CStringW& message)
{
    CStringW out;
    out.Format(u"%s, line %d: %s", m_decoder.GetFilePath().GetString(), line, message.GetString());
    return out;
}

// ---- values output ------------------------------------------------------------

bool CStringOutput::WriteString(const CStringW& text, CStringW& /*err*/)
{
    m_target += text;
    return true;
}

bool ToNumber(const CStringW& text, unsigned int& value)
{
    const int n = text.GetLength();
    int i = 0;
    while (i < n && IsWCharSpace(text[i]))
        ++i;
    uint64_t v = 0;
    bool overflow = false;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        v = v * 10 + uint64_t(text[i] - u'0');
        if (v > UINT32_MAX) {
            overflow = true;
            v = UINT32_MAX;
        }
        ++i;
    }
    while (i < n && IsWCharSpace(text[i]))
        ++i;
    value = static_cast<unsigned int>(v);
    return i == n && !overflow;
}

// ---- writers --------------------------------------------------------------------

bool QvWriteEncryptedFile(const CStringW& prefixLine, const CStringW& password, const CStringW& plainText,
                          CZotStringWriter& writer, bool writeFirstLine, const CStringW& firstLine,
                          int cipherType, int keyScheme, CStringW& err)
{
    // Checked before anything is written, so that no item is ever stored
    // under a password that the ciphers would cut at its NUL.
    if (cipherType != enCipherType_None && !QvCheckItemPassword(password, err))
        return false;
    if (writeFirstLine && !writer.WriteString(firstLine, err))
        return false;

    CStringW block;
    if (cipherType == enCipherType_None) {
        block = plainText;
    } else if (cipherType >= enCipherType_DES && cipherType <= enCipherType_3DES) {
        CStringW plain = password;
        plain += u"\u0001\r\n";
        plain += plainText;
        unsigned char key[kQvDesKeySize];
        QvGenerateKey(password, key);
        bool ok;
        if (cipherType == enCipherType_DES) {
            ok = QvEncryptAndEncode_1DES(plain, block, key);
        } else {
            unsigned char headerKey[kQvDesKeySize];
            QvGenerateKey(QV_HEADER_KEY, headerKey);
            ok = QvEncryptAndEncode_3DES(plain, block, headerKey, key);
        }
        if (!ok) {
            err.Format(u"Cannot encrypt a file: %s: report to %s", cipherType == enCipherType_DES ? u"1DES" : u"3DES",
                       kSupportEmail);
            return false;
        }
    } else if (cipherType >= enCipherType_AES && cipherType < enCipherType_Max) {
        if (!QvEncryptAndEncode(plainText, block, password, static_cast<EnCipherType>(cipherType),
                                static_cast<EnCipherKeyScheme>(keyScheme), u'\\')) {
            err.Format(u"Cannot encrypt a file: %s: the password cannot be used or no random bytes are available",
                       CipherName(cipherType));
            return false;
        }
    } else {
        err.Format(u"Cannot encrypt a file: unknown cipher type %d", cipherType);
        return false;
    }

    CStringW whole = prefixLine;
    whole += kCrLf;
    whole += block;
    CStringW cut;
    cut.Preallocate(whole.GetLength() + whole.GetLength() / QV_BLOCK_LINE_CHARS * 2 + 4);
    AppendCut(cut, whole);
    return writer.WriteString(cut, err);
}

bool QvWriteGarbledFile(const CStringW& markerLine, const CStringW& plainText, CZotStringWriter& writer,
                        bool writeFirstLine, const CStringW& firstLine, CStringW& err)
{
    if (writeFirstLine && !writer.WriteString(firstLine, err))
        return false;
    CStringW marker = markerLine;
    marker += kCrLf;
    if (!writer.WriteString(marker, err))
        return false;
    const CStringW scrambled = QvSimpleProtectString(plainText);
    CStringW cut;
    cut.Preallocate(scrambled.GetLength() + scrambled.GetLength() / QV_BLOCK_LINE_CHARS * 2 + 4);
    AppendCut(cut, scrambled);
    return writer.WriteString(cut, err);
}

// ---- readers --------------------------------------------------------------------

bool QvAssembleStringFromBuffer(CStringW& output, bool stopAtEmptyLine, bool concatenate, const CStringW& initialText,
                                CQVParserBuffer& in, CStringW& err)
{
    if (concatenate)
        output.Empty();
    else
        output = initialText;
    output.Preallocate(kAssembleReserve);
    CStringW line;
    for (;;) {
        if (!in.ReadString(line, err))
            return in.Eof();
        if (stopAtEmptyLine && line.IsEmpty())
            return true;
        // The room doubles: growing by a fixed step would copy a large block
        // once per step, quadratic in its size.
        const int needed = output.GetLength() + line.GetLength() + 2;
        if (needed > output.GetAllocLength()) {
            const int room = output.GetAllocLength();
            output.Preallocate(room > INT32_MAX / 2 || 2 * room < needed ? needed : 2 * room);
        }
        if (!concatenate)
            output += kCrLf;
        output += line;
    }
}

bool QvReadFileFormat(CQVParserBuffer& in, const CStringW& path, const CStringW& markerLine, bool readBlocks,
                      CQvFileFormat& format, CStringW& err)
{
    format = CQvFileFormat();
    const bool aes = markerLine == QV_MARKER_AES;
    const bool des11 = markerLine == QV_MARKER_DES;
    const bool des13 = markerLine == QV_MARKER_3DES;
    const bool old3 = markerLine == QV_MARKER_OLD_3DES_L;
    const bool old4 = markerLine == QV_MARKER_OLD_3DES;
    const bool oldDes = markerLine == QV_MARKER_OLD_DES;
    const bool oldest = markerLine == QV_MARKER_OLDEST;

    if (!readBlocks) {
        format.bProtected = (aes || des11 || des13 || old3 || old4 || oldDes || oldest) ? 1 : 0;
        if (old3)
            format.nCipherType = enCipherType_3DES_Old;
        else if (old4 || des13)
            format.nCipherType = enCipherType_3DES;
        return true;
    }

    if (markerLine == QV_MARKER_GARBLED) {
        format.bValuesAvailable = 1;
        CStringW rest;
        if (!QvAssembleStringFromBuffer(rest, false, true, CStringW(), in, err))
            return false;
        if (!QvSimpleUnprotectString(rest, format.sPlainValues)) {
            err.Format(u"Damaged item file %s: the values do not decode", path.GetString());
            return false;
        }
        return true;
    }
    if (markerLine == QV_MARKER_OLDEST_PLAIN) {
        format.bValuesAvailable = 1;
        CStringW rest;
        if (!QvAssembleStringFromBuffer(rest, false, true, CStringW(), in, err))
            return false;
        bool readOnly = false;
        if (!QvDecryptString(QV_HEADER_KEY, rest, format.sPlainValues, 0, 0, false, path, readOnly)) {
            err.Format(u"Damaged item file %s: the values do not decrypt", path.GetString());
            return false;
        }
        return true;
    }
    if (oldest) {
        format.bProtected = 1;
        return ReadSecretBlock(in, path, format, err);
    }
    if (oldDes || des11 || old3 || old4 || des13) {
        format.bProtected = 1;
        if (old3)
            format.nCipherType = enCipherType_3DES_Old;
        else if (old4 || des13)
            format.nCipherType = enCipherType_3DES;
        format.bHasVerifier = (des11 || des13) ? 1 : 0;
        if (!ReadHeaderBlock(in, path, format.bHasVerifier != 0, format, err))
            return false;
        return ReadSecretBlock(in, path, format, err);
    }
    if (aes) {
        format.bProtected = 1;
        format.bHasVerifier = 1;
        if (!ReadHeaderBlock(in, path, true, format, err))
            return false;
        CStringW& values = format.sNonSecretValues;
        const int end = values.Find(u'\u0001');
        if (end < 0) {
            err = u"bad file format 1";
            return false;
        }
        const CStringW prefix = values.Left(end);
        const int comma = prefix.Find(u',');
        if (comma < 0) {
            err = u"bad file format 2";
            return false;
        }
        const int cipherType = _wtoi(prefix.Left(comma));
        if (cipherType < enCipherType_AES || cipherType >= enCipherType_Max) {
            err = u"bad file format 3";
            return false;
        }
        const int keyScheme = _wtoi(prefix.Mid(comma + 1));
        if (keyScheme < 0 || keyScheme > 2) {
            err = u"bad file format 4";
            return false;
        }
        format.nCipherType = static_cast<int16_t>(cipherType);
        format.nKeyScheme = static_cast<int16_t>(keyScheme);
        values.Delete(0, end + 1);
        return ReadSecretBlock(in, path, format, err);
    }

    // A file cut inside its marker line ends with the start of a marker.
    // Read as plain values it would load as an empty unprotected item, and a
    // later store would write that over the real one.
    if (in.Eof() && IsCutMarker(markerLine)) {
        err = u"bad file format 1";
        return false;
    }

    // No marker: an old unprotected file in plain text, the line being the
    // first line of its values.
    format.bValuesAvailable = 1;
    if (!QvAssembleStringFromBuffer(format.sPlainValues, false, false, markerLine, in, err))
        return false;
    format.bMarkerIsData = true;
    return true;
}

bool QvDecryptString(const CStringW& password, CStringW& block, CStringW& output, int cipherType, int keyScheme,
                     bool hasVerifier, const CStringW& path, bool& readOnly)
{
    // The ciphers stop at a NUL, so such a password would open the item of
    // its first part.
    if (QvPasswordHoldsNul(password))
        return false;
    if (cipherType >= enCipherType_AES) {
        return QvDecodeAndDecrypt(block, output, password, static_cast<EnCipherType>(cipherType),
                                  static_cast<EnCipherKeyScheme>(keyScheme), u'\\', readOnly);
    }
    if (cipherType < enCipherType_DES)
        return false;

    unsigned char key2[kQvDesKeySize];
    QvGenerateKey(password, key2);
    CStringW text;
    bool ok;
    if (cipherType == enCipherType_DES) {
        ok = QvDecodeAndDecrypt_1DES(block, text, key2);
    } else {
        unsigned char key1[kQvDesKeySize];
        QvGenerateKey(QV_HEADER_KEY, key1);
        ok = QvDecodeAndDecrypt_3DES(block, text, key1, key2, cipherType == enCipherType_3DES_Old);
    }
    if (!ok)
        return false;
    // The layered old form runs through the text form three times, so its
    // length does not tell a cut; its password check has to do.
    if (cipherType != enCipherType_3DES_Old && !DesBlockIsWhole(block, text))
        return false;

    if (hasVerifier) {
        const int end = FindVerifierEnd(text);
        if (end != password.GetLength() || !StartsWith(text, password))
            return false;
        text.Delete(0, end + 3);
        output = text;
        return true;
    }

    if (!StartsWith(text, password))
        return false;
    int start = password.GetLength();
    const int firstLineEnd = text.Find(kCrLf);
    if (password.GetLength() >= 8 && firstLineEnd >= 0) {
        CStringW extension = path.Right(4);
        extension.MakeLower();
        const CStringW firstLine = text.Left(firstLineEnd + 2);
        for (const LegacyFirstLine& row : kLegacyFirstLines) {
            if (extension != row.extension)
                continue;
            const int found = firstLine.Find(row.text);
            if (found >= 0) {
                start = found;
                break;
            }
        }
    }
    output = text.Mid(start);
    block.Empty();
    return true;
}
