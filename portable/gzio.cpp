/*
 * Compresses and expands gzip data between a caller and the layer below. Writing gathers bytes in
 * pending, deflates them block by block into buf and hands full buffers down; closing drains both
 * and adds the trailer. Reading fills buf from below, inflates straight into the caller's memory
 * and, at a member's end, checks the trailer and looks for another header in the same input.
 * Failures met on the way are stored by SetError and copied out by ReportError. ZotZipFileStream
 * holds one gz_stream from Open to Close and fits it into the ZotStream interface.
 */
#include "gzio.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#undef gzgetc // zlib's fast-path macro; ours is a function of its own

namespace ZOT {

namespace {

constexpr unsigned kBufSize = 16384;

constexpr int kGzMagic1 = 0x1F;
constexpr int kGzMagic2 = 0x8B;
constexpr int kHeadCrc = 0x02;
constexpr int kExtraField = 0x04;
constexpr int kOrigName = 0x08;
constexpr int kComment = 0x10;
// The top three flag bits. A header with one of them set is refused, since it may carry fields
// this code cannot skip, and the start of the deflate data would be unknown.
constexpr int kReserved = 0xE0;

constexpr unsigned char kHeader[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03};

// Returns false so that a caller can report and leave in one statement.
bool Failure(ZotErrType kind, const CStringW& message, ZotTermErr& err, CStringW& text)
{
    err = kind;
    text = message;
    return false;
}

} // namespace

struct gz_stream
{
    // Zeroed, so that zlib finds null allocators and uses its own.
    z_stream strm{};
    // Set once deflateInit2 or inflateInit2 has succeeded; destroy ends zlib's state only then.
    bool zlibStarted = false;
    int z_err = Z_OK;  // Z_STREAM_END: the data ended cleanly; Z_DATA_ERROR: failed
    bool z_eof = false; // the layer below has no more bytes (below* say why)
    char mode = 0;     // 'r' or 'w'
    uLong crc = 0;     // CRC-32 of the uncompressed bytes of this member
    uLong in = 0;      // uncompressed bytes written

    // Reading: compressed input. Writing: compressed output.
    std::unique_ptr<unsigned char[]> buf;
    // Reading: decoded bytes waiting for gzgetc. Writing: bytes waiting for
    // deflate, so deflate runs on blocks rather than single bytes.
    std::unique_ptr<unsigned char[]> pending;
    // Reading: the bytes from pendingNext up to pendingLen are still to be handed out. Writing:
    // pendingLen bytes wait for deflate and pendingNext stays 0.
    unsigned pendingLen = 0;
    unsigned pendingNext = 0;

    // Why the layer below stopped. It is kept apart from errKind because an end is no failure in
    // itself: check_header accepts it between members, while SetTruncated turns it into an error
    // elsewhere.
    ZotErrType belowKind = ZotErrNone;
    CStringW belowText;
    // The failure that every later call repeats.
    ZotErrType errKind = ZotErrNone;
    CStringW errText;
};

namespace {

enum class HeaderResult { Member, End, Failed };

// Z_DATA_ERROR marks failures of the layer below too, not just bad data. gzread, gzwrite, gzputc
// and gzclose test for it before they do any work.
void SetError(gz_stream* g, ZotErrType kind, const CStringW& text)
{
    g->z_err = Z_DATA_ERROR;
    g->errKind = kind;
    g->errText = text;
}

bool ReportError(const gz_stream* g, ZotTermErr& err, CStringW& text)
{
    return Failure(g->errKind, g->errText, err, text);
}

// The layer below ran out where more bytes were due: the file is cut short
// or the layer below failed. Never a clean end.
void SetTruncated(gz_stream* g)
{
    if (g->belowKind == ZotErrEndOfStream || g->belowKind == ZotErrNone)
        SetError(g, ZotErrGeneral, u"unexpected end of data: " + g->belowText);
    else
        SetError(g, g->belowKind, g->belowText);
}

// Fetches compressed bytes from the layer below when none are waiting.
bool Fill(ZotStream* s, gz_stream* g)
{
    if (g->strm.avail_in != 0)
        return true;
    if (g->z_eof)
        return false;
    size_t n = 0;
    ZotTermErr e;
    CStringW t;
    // Bytes delivered together with a failure are still used. The failure is only noted here and
    // takes effect when those bytes are gone and Fill is called again.
    if (!s->GetBytes(g->buf.get(), kBufSize, n, e, t)) {
        g->z_eof = true;
        g->belowKind = e.m_kind;
        g->belowText = t;
    }
    g->strm.next_in = g->buf.get();
    g->strm.avail_in = unsigned(n);
    return n != 0;
}

// Takes from the same strm input that inflate reads. Header, deflate data and trailer can
// therefore meet anywhere inside one buffer, or be split across two, without a byte being lost.
int GetByte(ZotStream* s, gz_stream* g)
{
    if (!Fill(s, g))
        return -1;
    g->strm.avail_in--;
    return *g->strm.next_in++;
}

// Little-endian: the bytes 78 56 34 12 give 0x12345678.
bool GetLong(ZotStream* s, gz_stream* g, uLong& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = GetByte(s, g);
        if (c < 0)
            return false;
        value |= uLong(c) << (8 * i);
    }
    return true;
}

bool SkipBytes(ZotStream* s, gz_stream* g, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        if (GetByte(s, g) < 0)
            return false;
    }
    return true;
}

bool SkipZeroTerminated(ZotStream* s, gz_stream* g)
{
    for (;;) {
        const int c = GetByte(s, g);
        if (c < 0)
            return false;
        if (c == 0)
            return true;
    }
}

// Reads a member header. Before the first member the layer below must not
// end; after a member its clean end is the end of the data, and any byte
// there must start a further member.
HeaderResult check_header(ZotStream* s, gz_stream* g, bool first)
{
    int c = GetByte(s, g);
    if (c < 0) {
        if (!first && g->belowKind == ZotErrEndOfStream)
            return HeaderResult::End;
        SetTruncated(g);
        return HeaderResult::Failed;
    }
    // The second byte is read only after a correct first one. The 0 used otherwise is not
    // negative, so a wrong first byte is reported as a wrong format and not as a cut file.
    const int c2 = c == kGzMagic1 ? GetByte(s, g) : 0;
    if (c2 < 0) {
        SetTruncated(g);
        return HeaderResult::Failed;
    }
    if (c != kGzMagic1 || c2 != kGzMagic2) {
        SetError(g, ZotErrGeneral, first ? u"not ZIP file" : u"unexpected data after ZIP member");
        return HeaderResult::Failed;
    }
    const int method = GetByte(s, g);
    const int flags = method < 0 ? -1 : GetByte(s, g);
    if (flags < 0) {
        SetTruncated(g);
        return HeaderResult::Failed;
    }
    if (method != Z_DEFLATED || (flags & kReserved) != 0) {
        SetError(g, ZotErrGeneral, u"bad ZIP file");
        return HeaderResult::Failed;
    }
    bool ok = SkipBytes(s, g, 6); // modification time, extra flags, operating system
    // The optional parts must be skipped in this order, which is the order they are stored in. The
    // extra field's length is little-endian: 02 01 skips 258 bytes.
    if (ok && (flags & kExtraField)) {
        const int lo = GetByte(s, g);
        const int hi = lo < 0 ? -1 : GetByte(s, g);
        ok = hi >= 0 && SkipBytes(s, g, unsigned(lo) | (unsigned(hi) << 8));
    }
    if (ok && (flags & kOrigName))
        ok = SkipZeroTerminated(s, g);
    if (ok && (flags & kComment))
        ok = SkipZeroTerminated(s, g);
    if (ok && (flags & kHeadCrc))
        ok = SkipBytes(s, g, 2);
    if (!ok) {
        SetTruncated(g);
        return HeaderResult::Failed;
    }
    return HeaderResult::Member;
}

// After the end of a member's deflate data: its CRC-32 and length must match.
bool check_trailer(ZotStream* s, gz_stream* g)
{
    uLong crc = 0;
    uLong len = 0;
    if (!GetLong(s, g, crc) || !GetLong(s, g, len)) {
        SetTruncated(g);
        return false;
    }
    if (crc != (g->crc & 0xFFFFFFFFul)) {
        SetError(g, ZotErrGeneral, u"ZIP data CRC mismatch");
        return false;
    }
    // total_out counts this member alone, since gzread calls inflateReset between members. uLong
    // can be wider than the 32 bits stored, hence the mask: a member of 2^32 + 5 bytes has to
    // carry the length 5.
    if (len != (g->strm.total_out & 0xFFFFFFFFul)) {
        SetError(g, ZotErrGeneral, u"ZIP data length mismatch");
        return false;
    }
    return true;
}

void destroy(gz_stream* g)
{
    if (!g)
        return;
    // zlib's own memory has to be released by the call that matches the mode, before the z_stream
    // that points to it is deleted.
    if (g->zlibStarted) {
        if (g->mode == 'w')
            deflateEnd(&g->strm);
        else
            inflateEnd(&g->strm);
    }
    delete g;
}

// Hands the compressed bytes in the output buffer to the layer below.
bool put_out(ZotStream* s, gz_stream* g, unsigned n)
{
    ZotTermErr e;
    CStringW t;
    if (!s->PutBytes(g->buf.get(), n, e, t)) {
        SetError(g, e.m_kind, t);
        return false;
    }
    // The buffer is emptied only after the layer below has taken the bytes. On failure the stored
    // error keeps later calls from deflating into it.
    g->strm.next_out = g->buf.get();
    g->strm.avail_out = kBufSize;
    return true;
}

bool deflate_some(ZotStream* s, gz_stream* g, const unsigned char* data, unsigned n)
{
    g->strm.next_in = const_cast<unsigned char*>(data);
    g->strm.avail_in = n;
    // Making room first means deflate has both input and output space on each pass, so it can move
    // forward and anything but Z_OK is a real error. Compressed bytes may remain in buf or inside
    // zlib afterwards; do_flush collects them.
    while (g->strm.avail_in != 0) {
        if (g->strm.avail_out == 0 && !put_out(s, g, kBufSize))
            return false;
        if (deflate(&g->strm, Z_NO_FLUSH) != Z_OK) {
            SetError(g, ZotErrGeneral, u"GZIP deflate error");
            return false;
        }
    }
    // The trailer describes the uncompressed data, so both values are taken from the input, once
    // the whole block has been accepted.
    g->crc = crc32(g->crc, data, n);
    g->in += n;
    return true;
}

bool flush_pending(ZotStream* s, gz_stream* g)
{
    const unsigned n = g->pendingLen;
    // Cleared before deflating, so that callers find room for new bytes as soon as this returns
    // true.
    g->pendingLen = 0;
    return n == 0 || deflate_some(s, g, g->pending.get(), n);
}

// Sends out what buf holds, then lets deflate write more, until zlib leaves output space unused or
// reports the end of the stream. One more pass then sends the last bytes before the loop is left.
// If deflate fills all 16384 bytes without ending, more may be waiting and it is called again.
bool do_flush(ZotStream* s, gz_stream* g, int flush)
{
    bool done = false;
    for (;;) {
        const unsigned len = kBufSize - g->strm.avail_out;
        if (len != 0 && !put_out(s, g, len))
            return false;
        if (done)
            break;
        int rc = deflate(&g->strm, flush);
        // A second flush that finds nothing to do is done, not failed.
        if (len == 0 && rc == Z_BUF_ERROR)
            rc = Z_OK;
        done = g->strm.avail_out != 0 || rc == Z_STREAM_END;
        if (rc != Z_OK && rc != Z_STREAM_END) {
            SetError(g, ZotErrGeneral, u"GZIP deflate error");
            return false;
        }
    }
    return true;
}

// Sends the low 32 bits, lowest byte first. A length of 2^32 + 5 is thus stored as 05 00 00 00.
bool putLong(ZotStream* s, uLong value, ZotTermErr& err, CStringW& text)
{
    for (int i = 0; i < 4; ++i) {
        if (!s->PutChar(uint8_t(value & 0xFF), err, text))
            return false;
        value >>= 8;
    }
    return true;
}

bool StreamError(ZotTermErr& err, CStringW& text)
{
    return Failure(ZotErrGeneral, u"GZIP stream error", err, text);
}

} // namespace

gz_stream*(gzopen)(ZotStream* stream, const char* mode, ZotTermErr& err, CStringW& text)
{
    int level = Z_DEFAULT_COMPRESSION;
    int strategy = Z_DEFAULT_STRATEGY;
    char rw = 0;
    // Letters not listed are ignored and a later one overrides an earlier one of its kind: "wb5"
    // means write at level 5, with the "b" having no effect.
    for (const char* p = mode ? mode : ""; *p; ++p) {
        if (*p == 'r')
            rw = 'r';
        else if (*p == 'w' || *p == 'a')
            rw = 'w';
        else if (*p >= '0' && *p <= '9')
            level = *p - '0';
        else if (*p == 'f')
            strategy = Z_FILTERED;
        else if (*p == 'h')
            strategy = Z_HUFFMAN_ONLY;
        else if (*p == 'R')
            strategy = Z_RLE;
    }
    if (!rw) {
        Failure(ZotErrGeneral, u"Bad GZIP mode", err, text);
        return nullptr;
    }

    // The early returns below free the half-built state through destroy; release hands it to the
    // caller only when everything has succeeded.
    std::unique_ptr<gz_stream, void (*)(gz_stream*)> g(new gz_stream, destroy);
    g->mode = rw;
    g->crc = crc32(0L, Z_NULL, 0);
    g->buf.reset(new unsigned char[kBufSize]);
    g->pending.reset(new unsigned char[kBufSize]);
    if (rw == 'w') {
        // Negative window bits select raw deflate, without zlib's own header and checksum, because
        // the gzip framing is written here.
        if (deflateInit2(&g->strm, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) {
            Failure(ZotErrGeneral, u"GZIP cannot start deflating", err, text);
            return nullptr;
        }
        g->zlibStarted = true;
        g->strm.next_out = g->buf.get();
        g->strm.avail_out = kBufSize;
    } else {
        g->strm.next_in = g->buf.get();
        g->strm.avail_in = 0;
        if (inflateInit2(&g->strm, -MAX_WBITS) != Z_OK) {
            Failure(ZotErrGeneral, u"GZIP cannot start inflating", err, text);
            return nullptr;
        }
        g->zlibStarted = true;
    }
    if (!stream) {
        Failure(ZotErrGeneral, u"Dest not ZIP file", err, text);
        return nullptr;
    }

    if (rw == 'w') {
        // Sent only after zlib has started, so a failed start puts no header into the layer below.
        if (!stream->PutBytes(kHeader, sizeof kHeader, err, text))
            return nullptr;
    } else if (check_header(stream, g.get(), true) != HeaderResult::Member) {
        ReportError(g.get(), err, text);
        return nullptr;
    }
    return g.release();
}

// One call can cross several members. The buffer may fill before a member's end has been seen, so
// receiving the last byte does not prove that the trailer matched; a result of 0 for a nonzero
// count does.
int(gzread)(ZotStream* stream, gz_stream* g, void* buffer, unsigned count, ZotTermErr& err, CStringW& text)
{
    if (!g || g->mode != 'r') {
        StreamError(err, text);
        return -1;
    }
    if (g->z_err == Z_DATA_ERROR) {
        ReportError(g, err, text);
        return -1;
    }
    if (g->z_err == Z_STREAM_END || count == 0)
        return 0;

    unsigned char* out = static_cast<unsigned char*>(buffer);
    // Start of the output not yet included in the CRC. It moves up at each member's end, so that
    // every member is checked against its own bytes.
    unsigned char* start = out;
    g->strm.next_out = out;
    g->strm.avail_out = count;
    while (g->strm.avail_out != 0) {
        // The deflate data has not ended here, so a lack of input is a failure even if the layer
        // below ended normally.
        if (!Fill(stream, g)) {
            SetTruncated(g);
            break;
        }
        const int rc = inflate(&g->strm, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            g->crc = crc32(g->crc, start, unsigned(g->strm.next_out - start));
            start = g->strm.next_out;
            if (!check_trailer(stream, g))
                break;
            const HeaderResult next = check_header(stream, g, false);
            if (next == HeaderResult::End) {
                g->z_err = Z_STREAM_END;
                break;
            }
            if (next == HeaderResult::Failed)
                break;
            // Resets the decoder and its totals but leaves next_in and avail_in alone: the next
            // member's data may already be in the buffer.
            inflateReset(&g->strm);
            g->crc = crc32(0L, Z_NULL, 0);
            continue;
        }
        if (rc != Z_OK) {
            CStringW message = u"corrupt ZIP data";
            if (g->strm.msg) {
                message += u": ";
                message += CStringW(g->strm.msg);
            }
            SetError(g, ZotErrGeneral, message);
            break;
        }
    }
    g->crc = crc32(g->crc, start, unsigned(g->strm.next_out - start));
    const unsigned produced = count - g->strm.avail_out;
    // When bytes were decoded before the failure, they are returned now and the stored error is
    // reported by the next call. With 100 good bytes before the damage, the results are 100 and
    // then -1.
    if (produced == 0 && g->z_err == Z_DATA_ERROR) {
        ReportError(g, err, text);
        return -1;
    }
    return int(produced);
}

// Reads ahead by up to a whole block into pending. gzread does not look there, so mixing the two
// on one state would deliver bytes out of order.
int(gzgetc)(ZotStream* stream, gz_stream* g, ZotTermErr& err, CStringW& text)
{
    if (!g || g->mode != 'r') {
        StreamError(err, text);
        return -1;
    }
    if (g->pendingNext >= g->pendingLen) {
        const int n = (gzread)(stream, g, g->pending.get(), kBufSize, err, text);
        if (n <= 0)
            return -1;
        g->pendingLen = unsigned(n);
        g->pendingNext = 0;
    }
    return g->pending[g->pendingNext++];
}

bool(gzeof)(const gz_stream* g)
{
    // gzread may have met the end while gzgetc still has bytes to hand out, so both conditions are
    // needed.
    return g && g->mode == 'r' && g->z_err == Z_STREAM_END && g->pendingNext >= g->pendingLen;
}

// Success means the bytes were accepted, not that they reached the layer below. A failure there
// can appear in a later write or only in gzclose, whose result must therefore be checked.
bool(gzwrite)(ZotStream* stream, gz_stream* g, const void* buffer, unsigned count, ZotTermErr& err, CStringW& text)
{
    if (!g || g->mode != 'w')
        return StreamError(err, text);
    if (g->z_err == Z_DATA_ERROR)
        return ReportError(g, err, text);
    // Through the same block buffer as gzputc, so that deflate sees the same
    // blocks and the stored bytes do not depend on how the data was handed in.
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    while (count != 0) {
        // A full block is flushed only when more data arrives. Writing 20000 bytes to an empty
        // buffer copies 16384, flushes them and leaves 3616 waiting.
        if (g->pendingLen == kBufSize && !flush_pending(stream, g))
            return ReportError(g, err, text);
        const unsigned n = std::min(count, kBufSize - g->pendingLen);
        std::memcpy(g->pending.get() + g->pendingLen, in, n);
        g->pendingLen += n;
        in += n;
        count -= n;
    }
    return true;
}

bool(gzputc)(ZotStream* stream, gz_stream* g, uint8_t byte, ZotTermErr& err, CStringW& text)
{
    if (!g || g->mode != 'w')
        return StreamError(err, text);
    if (g->z_err == Z_DATA_ERROR)
        return ReportError(g, err, text);
    if (g->pendingLen == kBufSize && !flush_pending(stream, g))
        return ReportError(g, err, text);
    g->pending[g->pendingLen++] = byte;
    return true;
}

bool(gzclose)(ZotStream* stream, gz_stream* g, ZotTermErr& err, CStringW& text)
{
    if (!g)
        return StreamError(err, text);
    bool ok = true;
    if (g->mode == 'w') {
        // The order is fixed: waiting bytes first, since they still change the CRC and length,
        // then the end of the deflate data, then the trailer. After an earlier failure none of it
        // is sent, so a damaged member does not get a valid ending.
        if (g->z_err == Z_DATA_ERROR || !flush_pending(stream, g) || !do_flush(stream, g, Z_FINISH))
            ok = ReportError(g, err, text);
        else
            ok = putLong(stream, g->crc, err, text) && putLong(stream, g->in, err, text);
    }
    destroy(g);
    return ok;
}

void(gzabandon)(gz_stream* g)
{
    destroy(g);
}

} // namespace ZOT

// ---- ZotZipFileStream -------------------------------------------------------

namespace {
constexpr unsigned kDecodedSize = 16384;
}

ZotZipFileStream::~ZotZipFileStream()
{
    // Not Close: a writer deleted without a successful Close must not finish
    // its member, so that the chain's file is not replaced by partial data.
    ZOT::gzabandon(m_pState);
    m_pState = nullptr;
}

bool ZotZipFileStream::Open(bool read, ZotTermErr& err, CStringW& text)
{
    if (!ZotStream::Open(read, err, text))
        return false;
    // The parentheses used elsewhere around these names matter for gzgetc, a macro in zlib; a
    // plain call works here.
    m_pState = ZOT::gzopen(m_pInner, read ? "rb" : "wb5", err, text);
    if (!m_pState) {
        text = u"Cannot open ZIP file: " + text;
        // A compressed file that ends before its first header is damaged,
        // not empty.
        if (err == ZotErrEndOfStream)
            err = ZotErrGeneral;
        return false;
    }
    m_bOpen = true;
    return true;
}

bool ZotZipFileStream::ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text)
{
    if (TakePushBack(byte))
        return true;
    // The end is remembered, so later reads are answered here without going back to the decoder.
    if (m_bEof)
        return PastEnd(err, text);
    if (!m_bOpen)
        return NotOpen(err, text);
    if (m_pWindow != m_pWindowEnd) {
        byte = *m_pWindow++;
        return true;
    }
    if (!m_pDecoded)
        m_pDecoded.reset(new uint8_t[kDecodedSize]);
    const int n = (ZOT::gzread)(m_pInner, m_pState, m_pDecoded.get(), kDecodedSize, err, text);
    if (n > 0) {
        // The first decoded byte is returned at once and the window covers the rest. With n = 1
        // the window is empty and the next call decodes again.
        SetWindow(m_pDecoded.get() + 1, m_pDecoded.get() + n);
        byte = m_pDecoded[0];
        ++m_nPos;
        return true;
    }
    // The count asked for is not 0, so no bytes means either the clean end or a failure, and gzeof
    // tells them apart. Only the clean end sets m_bEof.
    if (ZOT::gzeof(m_pState)) {
        byte = 0xFF;
        m_bEof = true;
        text.Format(u"End of file at pos %lld", (long long)GetPosition());
        err = ZotErrEndOfStream;
        return false;
    }
    text = u"Cannot get from ZIP file: " + text;
    err = ZotErrGeneral;
    return false;
}

bool ZotZipFileStream::PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text)
{
    if (size == 0)
        return true;
    if (!m_bOpen)
        return NotOpen(err, text);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (size != 0) {
        // gzwrite counts in unsigned, which may be narrower than size_t. Pieces of at most 2^30
        // bytes fit: 3 GiB goes down in three calls.
        const unsigned n = unsigned(std::min(size, size_t(1) << 30));
        if (!ZOT::gzwrite(m_pInner, m_pState, in, n, err, text))
            return false;
        // Advanced piece by piece, so after a failure the position covers the pieces accepted
        // before it.
        m_nPos += n;
        in += n;
        size -= n;
    }
    return true;
}

bool ZotZipFileStream::PutChar(uint8_t byte, ZotTermErr& err, CStringW& text)
{
    if (!m_bOpen)
        return NotOpen(err, text);
    if (!ZOT::gzputc(m_pInner, m_pState, byte, err, text))
        return false;
    ++m_nPos;
    return true;
}

bool ZotZipFileStream::Close(ZotTermErr& err, CStringW& text)
{
    if (!m_bOpen)
        return true;
    ZOT::gz_stream* state = m_pState;
    // gzclose frees the state whether it succeeds or not. Clearing the member first keeps the
    // destructor from freeing it a second time.
    m_pState = nullptr;
    if (!ZOT::gzclose(m_pInner, state, err, text)) {
        Init(); // the layer below stays open: its destructor drops its output
        return false;
    }
    // Closed only after gzclose, because the last compressed bytes and the trailer still have to
    // pass through this layer.
    const bool ok = m_pInner ? m_pInner->Close(err, text) : true;
    Init();
    return ok;
}
