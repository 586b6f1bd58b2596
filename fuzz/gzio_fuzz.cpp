// Feeds arbitrary bytes to the gzip layer, as a compressed file and as a
// compressed and encrypted file under a fixed password. Checks: nothing
// crashes or overruns (the sanitizer watches), every read stops with the end
// of the data (kind 19) or a failure (kind 6) and never with any other kind;
// data that reads to a clean end equals what zlib's own gzip decoder makes of
// the same bytes (when zlib accepts them too), and compresses back to a file
// that reads to the same data.
#include "gzio.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

const char kPassword[] = "fuzz password";
constexpr size_t kMaxOutput = 1 << 20;

// The bottom layer over bytes in memory.
class MemoryStream : public ZotStream
{
public:
    MemoryStream() = default;
    MemoryStream(const uint8_t* data, size_t size) : m_in(reinterpret_cast<const char*>(data), size) {}

    bool Open(bool read, ZotTermErr& err, CStringW& text) override
    {
        if (!ZotStream::Open(read, err, text))
            return false;
        m_next = 0;
        m_bOpen = true;
        return true;
    }
    bool ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text) override
    {
        if (TakePushBack(byte))
            return true;
        if (m_bEof)
            return PastEnd(err, text);
        if (m_next >= m_in.size()) {
            m_bEof = true;
            err = ZotErrEndOfStream;
            text = u"End of file";
            return false;
        }
        byte = uint8_t(m_in[m_next++]);
        ++m_nPos;
        return true;
    }
    bool PutChar(uint8_t byte, ZotTermErr&, CStringW&) override
    {
        m_out += char(byte);
        return true;
    }
    bool Close(ZotTermErr&, CStringW&) override
    {
        Init();
        return true;
    }

    std::string m_in;
    std::string m_out;
    size_t m_next = 0;
};

// Reads the chain over data to its end: true for a clean end, false for a
// failure or output beyond the cap.
bool ReadChain(const uint8_t* data, size_t size, bool encrypted, std::string& out)
{
    out.clear();
    ZotZipFileStream zip;
    MemoryStream* bottom = new MemoryStream(data, size);
    ZotTermErr err;
    CStringW text;
    Check(bottom->Open(true, err, text));
    if (encrypted) {
        ZotEncryptedStream* crypt = new ZotEncryptedStream(kPassword);
        crypt->SetInner(bottom);
        zip.SetInner(crypt);
        if (!crypt->Open(true, err, text)) {
            Check(err == ZotErrGeneral);
            return false;
        }
    } else {
        zip.SetInner(bottom);
    }
    if (!zip.Open(true, err, text)) {
        Check(err == ZotErrGeneral);
        return false;
    }
    uint8_t byte = 0;
    while (zip.GetChar(byte, err, text)) {
        out += char(byte);
        if (out.size() > kMaxOutput)
            return false;
    }
    Check(err == ZotErrEndOfStream || err == ZotErrGeneral);
    Check((err == ZotErrEndOfStream) == zip.IsEof());
    return err == ZotErrEndOfStream;
}

std::string Compress(const std::string& data)
{
    ZotZipFileStream zip;
    MemoryStream* sink = new MemoryStream;
    zip.SetInner(sink);
    ZotTermErr err;
    CStringW text;
    Check(sink->Open(false, err, text));
    Check(zip.Open(false, err, text));
    for (char c : data)
        Check(zip.PutChar(uint8_t(c), err, text));
    Check(zip.Close(err, text)); // the sink lives on with zip
    return sink->m_out;
}

// zlib's own gzip decoder over every member; false when it rejects the data.
bool ZlibGunzip(const uint8_t* data, size_t size, std::string& out)
{
    out.clear();
    z_stream strm{};
    if (inflateInit2(&strm, 16 + MAX_WBITS) != Z_OK)
        return false;
    strm.next_in = const_cast<Bytef*>(data);
    strm.avail_in = uInt(size);
    unsigned char buffer[16384];
    bool ok = size > 0;
    while (ok) {
        strm.next_out = buffer;
        strm.avail_out = sizeof buffer;
        const int rc = inflate(&strm, Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - strm.avail_out);
        if (out.size() > kMaxOutput) {
            ok = false;
        } else if (rc == Z_STREAM_END) {
            if (strm.avail_in == 0)
                break;
            inflateReset(&strm);
        } else if (rc != Z_OK) {
            ok = false;
        }
    }
    inflateEnd(&strm);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string plain;
    if (ReadChain(data, size, false, plain)) {
        std::string reference;
        if (ZlibGunzip(data, size, reference))
            Check(reference == plain);
        const std::string again = Compress(plain);
        std::string back;
        Check(ReadChain(reinterpret_cast<const uint8_t*>(again.data()), again.size(), false, back) && back == plain);
    }
    // The key derivation dominates the encrypted run; its round trip is the
    // unit tests' business, here only the reading of damaged input counts.
    std::string decrypted;
    ReadChain(data, size, true, decrypted);
    return 0;
}
