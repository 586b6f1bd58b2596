#pragma once
// The gzip layer of the sequential stream chain: one gzip member written, or
// any number of members read back as one stream, over the layer below, with
// zlib's raw deflate and inflate and our own framing.
//
// Written: the header 1F 8B 08 00 00 00 00 00 00 03, raw deflate at level 5
// (window 15 bits, memory level 8), then the CRC-32 of the data and its
// length modulo 2^32, both little-endian.
//
// Read: the extra field, file name, comment and header CRC of a header are
// skipped; members that follow one another read as one stream. The data ends
// cleanly only where a member's deflate data ends, its CRC-32 and length
// match, and the layer below ends right there or a further member begins.
// Anything else, a file cut short included, is a failure (kind 6), never a
// shorter end of the data.
//
// The functions below work on the state of one member sequence and use the
// layer below through its GetBytes and PutBytes only. Their names are wrapped
// in parentheses so that zlib's gzgetc macro never expands them.

#include <cstdint>
#include <memory>

#include "zot-zstream.h"

namespace ZOT {

/** The state of one gzip layer while it is open. */
struct gz_stream;

/**
 * Starts reading ("r") or writing ("w" or "a") over stream. A digit in mode
 * sets the compression level, "f", "h" and "R" the filtered, Huffman-only and
 * run-length strategies. Writing sends the header; reading checks it.
 * @return the state, or null with err and text set ("Bad GZIP mode", "Dest
 *         not ZIP file", "not ZIP file", "bad ZIP file", the zlib start-up
 *         failures, or the failure of the layer below).
 */
gz_stream*(gzopen)(ZotStream* stream, const char* mode, ZotTermErr& err, CStringW& text);

/** The next uncompressed byte, or -1: at the clean end of the data (gzeof
 *  then holds) or on a failure (err and text say which). */
int(gzgetc)(ZotStream* stream, gz_stream* state, ZotTermErr& err, CStringW& text);

/** Up to count uncompressed bytes: the count, 0 at the clean end, -1 on a
 *  failure. Bytes decoded before a failure are returned first. */
int(gzread)(ZotStream* stream, gz_stream* state, void* buffer, unsigned count, ZotTermErr& err, CStringW& text);

/** Compresses one byte. A failure is repeated by every later write. */
bool(gzputc)(ZotStream* stream, gz_stream* state, uint8_t byte, ZotTermErr& err, CStringW& text);

/** Compresses count bytes; the stored bytes are those of count gzputc calls. */
bool(gzwrite)(ZotStream* stream, gz_stream* state, const void* buffer, unsigned count, ZotTermErr& err,
              CStringW& text);

/** True once reading has met the clean end of the data. */
bool(gzeof)(const gz_stream* state);

/**
 * Writing: finishes the deflate data and sends the trailer. Frees the state
 * in every case.
 * @return false with "GZIP stream error" for a null state, or the failure of
 *         the compression or of the layer below.
 */
bool(gzclose)(ZotStream* stream, gz_stream* state, ZotTermErr& err, CStringW& text);

/** Frees the state without finishing anything: an abandoned member stays
 *  unfinished. */
void(gzabandon)(gz_stream* state);

} // namespace ZOT

/**
 * The gzip layer. The layer below is attached with SetInner before Open.
 * Closing a writer finishes the member and then closes the layer below;
 * deleting a writer that was not closed abandons the member, and with it the
 * whole chain's output.
 */
class ZotZipFileStream : public ZotStream
{
public:
    ZotZipFileStream() = default;
    ~ZotZipFileStream() override;

    /** @return false with "Cannot open ZIP file: " + the reason. */
    bool Open(bool read, ZotTermErr& err, CStringW& text) override;
    /**
     * At the clean end: "End of file at pos %d" (kind 19), then "Unexpected
     * EOF in GetChar". A damaged, cut or wrongly decrypted file: "Cannot get
     * from ZIP file: " + the reason (kind 6).
     */
    bool ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text) override;
    bool PutChar(uint8_t byte, ZotTermErr& err, CStringW& text) override;
    bool PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text) override;
    /** A failure leaves the layer below open for its destructor. */
    bool Close(ZotTermErr& err, CStringW& text) override;

private:
    ZOT::gz_stream* m_pState = nullptr;
    std::unique_ptr<uint8_t[]> m_pDecoded; // the window's storage while reading
};
