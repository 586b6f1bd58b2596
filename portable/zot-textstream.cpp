#include "zot-textstream.h"

#include <cstring>

#include "zot-fileio.h"
#include "zot-utf.h"

namespace {

constexpr char16_t kLineFeed = 10;
constexpr char16_t kCarriageReturn = 13;

// No line or whole text of 1 GiB or more is taken into memory: beyond that the
// sizes would no longer fit the string's int length.
constexpr size_t kMaxTextBytes = 0x3FFFFFFF;

const char16_t kIncompleteCharacter[] = u"incomplete character at end of data";
const char16_t kLineTooLong[] = u"Line is too long to fit in memory";

void RemoveTrailingCarriageReturns(CStringW& line)
{
    int n = line.GetLength();
    while (n > 0 && line[n - 1] == kCarriageReturn)
        --n;
    if (n != line.GetLength())
        line.Truncate(n);
}

/**
 * Decodes bytes in a code page. The converters stop at a zero byte, so text
 * holding one is converted piece by piece and the zeros kept as U+0000:
 * a zero inside the data must not cut the rest away unnoticed.
 */
bool DecodeCodePage(const uint8_t* bytes, size_t n, int codePage, CStringW& out, CStringW& error)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    const void* zero = n ? std::memchr(text, 0, n) : nullptr;
    if (!zero)
        return QvCodePageToUnicode(text, int(n), codePage, out, error);
    CStringW result;
    size_t start = 0;
    while (start <= n) {
        const void* found = start < n ? std::memchr(text + start, 0, n - start) : nullptr;
        const size_t stop = found ? size_t(static_cast<const char*>(found) - text) : n;
        CStringW piece;
        if (!QvCodePageToUnicode(text + start, int(stop - start), codePage, piece, error))
            return false;
        result += piece;
        if (!found)
            break;
        result.AppendChar(0);
        start = stop + 1;
    }
    out = result;
    return true;
}

/** Units of two bytes in the given order, every unit kept as it is. */
CStringW DecodeUtf16(const uint8_t* bytes, size_t units, bool bigEndian)
{
    CStringW text;
    if (units == 0)
        return text;
    char16_t* buffer = text.GetBuffer(int(units));
    for (size_t i = 0; i < units; ++i) {
        const uint8_t a = bytes[2 * i];
        const uint8_t b = bytes[2 * i + 1];
        buffer[i] = bigEndian ? char16_t((a << 8) | b) : char16_t(a | (b << 8));
    }
    text.ReleaseBufferSetLength(int(units));
    return text;
}

bool MachineIsBigEndian()
{
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
}

} // namespace

// ---- CZotStringReaderDecoder ----------------------------------------------------

CZotStringReaderDecoder::CZotStringReaderDecoder(CZotStream* stream) : CZotStringReaderDecoder(stream, enAuto) {}

CZotStringReaderDecoder::CZotStringReaderDecoder(CZotStream* stream, Encoding encoding)
    : m_stream(stream), m_encoding(encoding)
{
    // Reserved and locked once, so that emptying it between lines keeps the
    // storage and appending the line feed does not reallocate.
    m_sPrefetched.Preallocate(100);
    m_sPrefetched.LockBuffer();
}

CStringW CZotStringReaderDecoder::GetFilePath() const
{
    return m_stream ? m_stream->GetFilePath() : CStringW();
}

void CZotStringReaderDecoder::Reset()
{
    m_nReadCharPos = 0;
    m_nLineCount = 0;
    m_sPrefetched.Empty();
    m_bBadData = false;
}

void CZotStringReaderDecoder::CountLine() noexcept
{
    if (m_nLineCount < INT32_MAX)
        ++m_nLineCount;
}

int CZotStringReaderDecoder::ReadByte(uint8_t& b, CStringW& error)
{
    size_t got = 0;
    if (!m_stream->Read(&b, 1, got, error))
        return -1;
    return got == 1 ? 1 : 0;
}

bool CZotStringReaderDecoder::ReadLine(CStringW& line, CStringW& error)
{
    m_bBadData = false;
    const int length = m_sPrefetched.GetLength();
    if (m_nReadCharPos < length) {
        int end = length;
        if (m_sPrefetched[end - 1] == kLineFeed)
            --end;
        line = m_sPrefetched.Mid(m_nReadCharPos, end - m_nReadCharPos);
        m_sPrefetched.Empty();
        m_nReadCharPos = 0;
        // The line was counted when it was fetched.
        return true;
    }
    switch (m_encoding) {
    case enAscii:
        return ReadAsciiLine(line, error);
    case enMBCS:
        return ReadMBCSLine(line, 0, error);
    case enUtf16:
        return ReadUtf16Line(line, error);
    case enUtf16LE:
        return ReadUtf16LELine(line, error);
    case enUtf16BE:
        return ReadUtf16BELine(line, error);
    case enUtf8:
        return ReadMBCSLine(line, 65001, error);
    case enAuto:
        return DetectAndReadLine(line, error);
    case enWideChar:
        return ReadWideCharLine(line, error);
    }
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"unknown text encoding", int(m_encoding));
    return false;
}

bool CZotStringReaderDecoder::ReadAsciiLine(CStringW& line, CStringW& error)
{
    return DoReadLine(line, 1, true, false, error);
}

bool CZotStringReaderDecoder::ReadUtf16Line(CStringW& line, CStringW& error)
{
    return DoReadLine(line, 2, false, false, error);
}

bool CZotStringReaderDecoder::ReadUtf16LELine(CStringW& line, CStringW& error)
{
    return DoReadLine(line, 2, true, false, error);
}

bool CZotStringReaderDecoder::ReadUtf16BELine(CStringW& line, CStringW& error)
{
    return DoReadLine(line, 2, false, true, error);
}

bool CZotStringReaderDecoder::ReadWideCharLine(CStringW& line, CStringW& error)
{
    return DoReadLine(line, 2, false, false, error);
}

bool CZotStringReaderDecoder::DoReadLine(CStringW& line, unsigned inputCharSize, bool littleEndian, bool bigEndian,
                                         CStringW& error)
{
    m_bBadData = false;
    line.Empty();
    if (inputCharSize < 1 || inputCharSize > 4) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"inputCharSize>=1 && inputCharSize<=4", int(inputCharSize));
        return false;
    }
    line.Preallocate(2048);
    enum { kFailed, kLineEnd, kDataEnd } stop;
    for (;;) {
        uint8_t unit[4] = {0, 0, 0, 0};
        size_t got = 0;
        if (!m_stream->Read(unit, inputCharSize, got, error)) {
            stop = kFailed;
            break;
        }
        if (got < inputCharSize) {
            if (got > 0) {
                // The data end inside a character: the input was cut short.
                m_bBadData = true;
                error = kIncompleteCharacter;
                return false;
            }
            stop = kDataEnd;
            break;
        }
        uint32_t value = 0;
        if (littleEndian) {
            for (unsigned i = inputCharSize; i-- > 0;)
                value = (value << 8) | unit[i];
        } else if (bigEndian) {
            for (unsigned i = 0; i < inputCharSize; ++i)
                value = (value << 8) | unit[i];
        } else {
            std::memcpy(&value, unit, inputCharSize);
            if (MachineIsBigEndian())
                value >>= 8 * (4 - inputCharSize);
        }
        if (value == 10) {
            stop = kLineEnd;
            break;
        }
        const int length = line.GetLength();
        if (size_t(length) >= kMaxTextBytes) {
            m_bBadData = true;
            error = kLineTooLong;
            return false;
        }
        if (length >= line.GetAllocLength())
            line.Preallocate(2 * length);
        line.AppendChar(char16_t(value & 0xFFFF));
    }
    RemoveTrailingCarriageReturns(line);
    switch (stop) {
    case kFailed:
        return false;
    case kLineEnd:
        CountLine();
        return true;
    case kDataEnd:
        break;
    }
    if (line.IsEmpty()) {
        error = u"premature end of file";
        return false;
    }
    return true;
}

bool CZotStringReaderDecoder::ReadMBCSLine(CStringW& line, int codePage, CStringW& error)
{
    m_bBadData = false;
    line.Empty();
    if (m_bytes.GetCount() < 2048 && !m_bytes.SetCount(2048))
        ZOT::ThrowMemoryException();
    size_t kept = 0;
    bool readOk = true;
    bool lineFeed = false;
    for (;;) {
        uint8_t b = 0;
        const int got = ReadByte(b, error);
        if (got < 0) {
            readOk = false;
            break;
        }
        if (got == 0)
            break;
        if (b == '\n') {
            lineFeed = true;
            break;
        }
        // The last four bytes of the buffer stay free.
        if (kept + 4 >= m_bytes.GetCount()) {
            if (m_bytes.GetCount() > kMaxTextBytes) {
                m_bBadData = true;
                error = kLineTooLong;
                return false;
            }
            if (!m_bytes.SetCount(2 * m_bytes.GetCount()))
                ZOT::ThrowMemoryException();
        }
        m_bytes[kept++] = b;
    }
    if (lineFeed)
        CountLine();
    if (!readOk || (!lineFeed && kept == 0))
        return false;
    while (kept > 0 && m_bytes[kept - 1] == '\r')
        --kept;
    if (!DecodeCodePage(m_bytes.GetData(), kept, codePage, line, error)) {
        m_bBadData = true;
        return false;
    }
    return true;
}

bool CZotStringReaderDecoder::DetectAndReadLine(CStringW& line, CStringW& error)
{
    m_bBadData = false;
    line.Empty();
    m_encoding = enAscii;

    uint8_t b[3] = {0, 0, 0};
    int got = ReadByte(b[0], error);
    if (got <= 0)
        return false;
    if (b[0] == '\n') {
        CountLine();
        return true;
    }
    got = ReadByte(b[1], error);
    if (got < 0)
        return false;
    if (got == 0 || b[1] == '\n') {
        line = QvExpandCharToUnicode(reinterpret_cast<const char*>(b), 1);
        if (got)
            CountLine();
        RemoveTrailingCarriageReturns(line);
        return true;
    }
    if (b[0] == 0xFF && b[1] == 0xFE) {
        m_encoding = enUtf16LE;
        return ReadUtf16LELine(line, error);
    }
    if (b[0] == 0xFE && b[1] == 0xFF) {
        m_encoding = enUtf16BE;
        return ReadUtf16BELine(line, error);
    }
    got = ReadByte(b[2], error);
    if (got < 0)
        return false;
    if (got == 0 || b[2] == '\n') {
        line = QvExpandCharToUnicode(reinterpret_cast<const char*>(b), 2);
        if (got)
            CountLine();
        RemoveTrailingCarriageReturns(line);
        return true;
    }
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        m_encoding = enUtf8;
        return ReadMBCSLine(line, 65001, error);
    }
    // Nothing after the three bytes is no failure: they are the line.
    CStringW rest;
    CStringW restError;
    if (!ReadAsciiLine(rest, restError) && !EndOfFile()) {
        error = restError;
        return false;
    }
    line = QvExpandCharToUnicode(reinterpret_cast<const char*>(b), 3);
    line += rest;
    RemoveTrailingCarriageReturns(line);
    m_bBadData = false;
    return true;
}

bool CZotStringReaderDecoder::ReadChar(char16_t& ch, CStringW& error)
{
    if (m_nReadCharPos < m_sPrefetched.GetLength()) {
        ch = m_sPrefetched[m_nReadCharPos++];
        return true;
    }
    // A failure at the end of the data is the end of the text; bad data is
    // a failure wherever it is, so a damaged last line is not taken for a
    // clean end.
    if (!ReadLine(m_sPrefetched, error) && (!EndOfFile() || m_bBadData)) {
        m_sPrefetched.Empty();
        m_nReadCharPos = 0;
        return false;
    }
    m_nReadCharPos = 0;
    if (!EndOfFile())
        m_sPrefetched.AppendChar(kLineFeed);
    if (m_sPrefetched.IsEmpty())
        return false;
    ch = m_sPrefetched[m_nReadCharPos++];
    return true;
}

void CZotStringReaderDecoder::UnreadChar()
{
    if (m_sPrefetched.IsEmpty()) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!m_sPrefetched.IsEmpty()", 0);
        return;
    }
    if (m_nReadCharPos <= 0) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"m_nReadCharPos>0", 0);
        return;
    }
    --m_nReadCharPos;
}

bool CZotStringReaderDecoder::ReadAllBytes(ZOT::CZotArray<uint8_t>& bytes, CStringW& error)
{
    size_t size = 8192;
    if (!bytes.SetCount(size))
        ZOT::ThrowMemoryException();
    size_t filled = 0;
    for (;;) {
        if (m_stream->EndOfFile())
            break;
        size_t got = 0;
        if (!m_stream->Read(bytes.GetData() + filled, size - filled, got, error)) {
            bytes.RemoveAll();
            return false;
        }
        if (got > size - filled)
            got = size - filled;
        filled += got;
        // A stream that delivers nothing without reporting its end would
        // otherwise be asked forever.
        if (got == 0)
            break;
        if (filled < size)
            continue;
        if (size >= kMaxTextBytes) {
            bytes.RemoveAll();
            error = u"File is too big to fit in memory";
            return false;
        }
        size *= 2;
        if (!bytes.SetCount(size))
            ZOT::ThrowMemoryException();
    }
    // A zero byte stays in the storage just after the data, so the bytes can
    // be handed on as a C string.
    if (!bytes.SetCount(filled + 1))
        ZOT::ThrowMemoryException();
    bytes[filled] = 0;
    bytes.SetCount(filled);
    return true;
}

bool CZotStringReaderDecoder::ReadAll(CStringW& text, CStringW& error)
{
    ZOT::CZotArray<uint8_t> bytes;
    if (!ReadAllBytes(bytes, error))
        return false;
    const uint8_t* data = bytes.GetData();
    size_t n = bytes.GetCount();

    if (m_encoding == enAuto) {
        if (n >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            m_encoding = enUtf16LE;
            data += 2;
            n -= 2;
        } else if (n >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
            m_encoding = enUtf16BE;
            data += 2;
            n -= 2;
        } else if (n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
            m_encoding = enUtf8;
            data += 3;
            n -= 3;
        } else {
            m_encoding = enAscii;
        }
    }

    switch (m_encoding) {
    case enAscii:
        text = QvExpandCharToUnicode(reinterpret_cast<const char*>(data), int(n));
        return true;
    case enMBCS:
    case enUtf8:
        return DecodeCodePage(data, n, m_encoding == enUtf8 ? 65001 : 0, text, error);
    case enUtf16:
    case enUtf16LE:
    case enUtf16BE:
    case enWideChar:
        if (n % 2) {
            // A last odd byte is half a character: the data were cut short.
            error = kIncompleteCharacter;
            return false;
        }
        {
            const bool big = m_encoding == enUtf16BE ||
                             ((m_encoding == enUtf16 || m_encoding == enWideChar) && MachineIsBigEndian());
            text = DecodeUtf16(data, n / 2, big);
        }
        return true;
    case enAuto:
        break;
    }
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"unknown text encoding", int(m_encoding));
    return false;
}

// ---- CZotStringWriterEncoder ----------------------------------------------------

CZotStringWriterEncoder::CZotStringWriterEncoder(CZotStream* stream, Encoding encoding)
    : m_stream(stream), m_encoding(encoding)
{
}

CStringW CZotStringWriterEncoder::GetFilePath() const
{
    return m_stream ? m_stream->GetFilePath() : CStringW();
}

bool CZotStringWriterEncoder::ProvideBOM(CStringW& error)
{
    if (m_bBOMDone)
        return true;
    static const uint8_t kLE[] = {0xFF, 0xFE};
    static const uint8_t kBE[] = {0xFE, 0xFF};
    static const uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF};
    bool ok;
    switch (m_encoding) {
    case enUtf16LE:
        ok = m_stream->Write(kLE, sizeof kLE, error);
        break;
    case enUtf16BE:
        ok = m_stream->Write(kBE, sizeof kBE, error);
        break;
    case enUtf8:
        ok = m_stream->Write(kUtf8, sizeof kUtf8, error);
        break;
    default:
        return true;
    }
    if (ok)
        m_bBOMDone = true;
    return ok;
}

bool CZotStringWriterEncoder::WriteAscii(const CStringW& text, CStringW& error)
{
    const CStringA bytes = QvTruncateUnicodeToChar(text);
    return m_stream->Write(bytes.GetString(), size_t(bytes.GetLength()), error);
}

bool CZotStringWriterEncoder::WriteUtf16(const CStringW& text, CStringW& error)
{
    return m_stream->Write(text.GetString(), size_t(text.GetLength()) * sizeof(char16_t), error);
}

bool CZotStringWriterEncoder::WriteUtf16LE(const CStringW& text, CStringW& error)
{
    if (!MachineIsBigEndian())
        return WriteUtf16(text, error);
    const int n = text.GetLength();
    ZOT::CTempBuffer<uint8_t, 512> buffer(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        buffer[2 * i] = uint8_t(text[i] & 0xFF);
        buffer[2 * i + 1] = uint8_t(text[i] >> 8);
    }
    return m_stream->Write(buffer, size_t(n) * 2, error);
}

bool CZotStringWriterEncoder::WriteUtf16BE(const CStringW& text, CStringW& error)
{
    const int n = text.GetLength();
    const char16_t* units = text.GetString();
    ZOT::CTempBuffer<uint8_t, 512> buffer(size_t(n) * 2);
    uint8_t* out = buffer;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = uint8_t(units[i] >> 8);
        out[2 * i + 1] = uint8_t(units[i] & 0xFF);
    }
    return m_stream->Write(out, size_t(n) * 2, error);
}

bool CZotStringWriterEncoder::WriteMBCS(const CStringW& text, int codePage, CStringW& error)
{
    // The converter stops at a zero unit; a text holding one is written piece
    // by piece with the zero bytes in between, so nothing after it is lost.
    const char16_t* units = text.GetString();
    const int n = text.GetLength();
    int start = 0;
    for (;;) {
        int stop = start;
        while (stop < n && units[stop] != 0)
            ++stop;
        const CStringA bytes =
            QvUnicodeToCodePage(start == 0 && stop == n ? text : CStringW(units + start, stop - start), codePage);
        if (!m_stream->Write(bytes.GetString(), size_t(bytes.GetLength()), error))
            return false;
        if (stop >= n)
            return true;
        static const char kZero = 0;
        if (!m_stream->Write(&kZero, 1, error))
            return false;
        start = stop + 1;
    }
}

bool CZotStringWriterEncoder::WriteString(const CStringW& text, CStringW& error)
{
    switch (m_encoding) {
    case enAscii:
        return WriteAscii(text, error);
    case enMBCS:
        return WriteMBCS(text, 0, error);
    case enUtf16:
        return ProvideBOM(error) && WriteUtf16(text, error);
    case enUtf16LE:
        return ProvideBOM(error) && WriteUtf16LE(text, error);
    case enUtf16BE:
        return ProvideBOM(error) && WriteUtf16BE(text, error);
    case enUtf8:
        return ProvideBOM(error) && WriteMBCS(text, 65001, error);
    case enAuto:
    case enWideChar:
        break;
    }
    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"encoding is not writable", int(m_encoding));
    return false;
}

bool CZotStringWriterEncoder::WriteLine(const CStringW& text, CStringW& error)
{
    if (!WriteString(text, error))
        return false;
    const int n = text.GetLength();
    if (n > 0 && text[n - 1] == kLineFeed)
        return true;
    for (int i = 0; i < 2 && m_newLine[i]; ++i) {
        if (!WriteAsciiChar(m_newLine[i], error))
            return false;
    }
    return true;
}

bool CZotStringWriterEncoder::WriteEncodedBytes(const char* bytes, size_t n, CStringW& error)
{
    return m_stream->Write(bytes, n, error);
}

bool CZotStringWriterEncoder::WriteAsciiChar(char c, CStringW& error)
{
    if (m_encoding == enUtf16LE || m_encoding == enUtf16BE || m_encoding == enUtf8) {
        if (!ProvideBOM(error))
            return false;
    }
    const uint8_t b = uint8_t(c);
    if (m_encoding == enUtf16LE) {
        const uint8_t bytes[2] = {b, 0};
        return m_stream->Write(bytes, 2, error);
    }
    if (m_encoding == enUtf16BE) {
        const uint8_t bytes[2] = {0, b};
        return m_stream->Write(bytes, 2, error);
    }
    if (m_encoding == enUtf16) {
        const char16_t unit = b;
        return m_stream->Write(&unit, sizeof unit, error);
    }
    return m_stream->Write(&b, 1, error);
}

// ---- text files -------------------------------------------------------------------

bool CZotInputTextFile::OpenTextFile(const CStringW& path, Encoding encoding, CStringW& error)
{
    if (!OpenForRead(path.GetString(), error))
        return false;
    SetEncoding(encoding);
    Reset();
    return true;
}

bool CZotOutputTextFile::CreateTextFile(const CStringW& path, Encoding encoding, CStringW& error)
{
    if (!CreateOrRewrite(path.GetString(), error))
        return false;
    SetEncoding(encoding);
    Reset();
    return true;
}

CZotAtomicTextFile::CZotAtomicTextFile(const CStringW& path, Encoding encoding)
    : CZotStringWriterEncoder(&m_memory, encoding), m_path(path)
{
    m_memory.OpenMemToWrite(4096);
}

bool CZotAtomicTextFile::Commit(uint32_t newFileMode, ZotTermErr& err, CStringW& errText)
{
    return XwWriteFileAtomic(m_path, m_memory.GetData(), size_t(m_memory.GetLength()), newFileMode, err, errText);
}
