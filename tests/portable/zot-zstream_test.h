#pragma once
// Scaffolding for the stream-chain tests: an in-memory bottom layer that can
// be told to fail after N bytes, readers and writers of whole chains, and the
// key derivation of the encrypted formats done by python3 for the peer tests.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Peer.h"
#include "zot-fileio_test.h"
#include "zot-zstream.h"

namespace kvzstream {

using kvfiletest::Failure;
using kvfiletest::U8;
using kvfiletest::W;

/**
 * A bottom layer over bytes in memory. Reading hands out m_data; writing
 * collects into m_data. With m_failAfter >= 0 the byte at that index (read
 * or written) fails with kind 6 "device failed", as a broken disk would.
 * Reading past the end reports kind 19 like the file layer.
 */
class MemoryStream : public ZotStream
{
public:
    explicit MemoryStream(std::string data = {}, long failAfter = -1) : m_data(std::move(data)), m_failAfter(failAfter) {}

    bool Open(bool read, ZotTermErr& err, CStringW& text) override
    {
        if (!ZotStream::Open(read, err, text))
            return false;
        if (!read)
            m_data.clear();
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
        if (m_failAfter >= 0 && long(m_next) >= m_failAfter) {
            err = ZotErrGeneral;
            text = u"device failed";
            return false;
        }
        if (m_next >= m_data.size()) {
            m_bEof = true;
            err = ZotErrEndOfStream;
            text.Format(u"End of file at pos %lld", (long long)m_nPos);
            return false;
        }
        byte = uint8_t(m_data[m_next++]);
        ++m_nPos;
        return true;
    }
    bool PutChar(uint8_t byte, ZotTermErr& err, CStringW& text) override
    {
        if (m_failAfter >= 0 && long(m_data.size()) >= m_failAfter) {
            err = ZotErrGeneral;
            text = u"device failed";
            return false;
        }
        m_data += char(byte);
        ++m_nPos;
        return true;
    }
    bool Close(ZotTermErr&, CStringW&) override
    {
        if (m_bOpen)
            ++m_closes;
        Init();
        return true;
    }

    std::string m_data;
    long m_failAfter;
    size_t m_next = 0;
    int m_closes = 0;
};

/** What reading a stream to its end gave: the bytes, and the failure that
 *  stopped it ("19|End of file at pos N" for a clean end). */
struct ReadResult
{
    std::string data;
    std::string stop;
    bool cleanEnd() const { return stop.rfind("19|", 0) == 0; }
};

inline ReadResult ReadToEnd(ZotStream& stream, size_t limit = 64 << 20)
{
    ReadResult r;
    for (;;) {
        uint8_t byte = 0;
        ZotTermErr err;
        CStringW text;
        if (!stream.GetChar(byte, err, text)) {
            r.stop = Failure(err, text);
            return r;
        }
        r.data += char(byte);
        if (r.data.size() > limit) {
            r.stop = "<runaway>";
            return r;
        }
    }
}

/** Writes data through stream byte by byte; "" or the first failure. */
inline std::string WriteAll(ZotStream& stream, const std::string& data)
{
    for (char c : data) {
        ZotTermErr err;
        CStringW text;
        if (!stream.PutChar(uint8_t(c), err, text))
            return Failure(err, text);
    }
    return "";
}

/** Builds a chain for writing path, writes data and closes it; "" or the failure. */
inline std::string WriteFile(const std::string& path, bool compressed, const char* password, const std::string& data)
{
    ZOT::CZotAutoPtr<ZotStream> stream;
    ZotTermErr err;
    CStringW text;
    if (!XwOpenFileWrite(W(path), compressed, CStringA(password), stream, err, text))
        return "open: " + Failure(err, text);
    const std::string written = WriteAll(*stream, data);
    if (!written.empty())
        return "write: " + written;
    if (!stream->Close(err, text))
        return "close: " + Failure(err, text);
    return "";
}

/** Opens path for reading and reads it to its end; a failed open is
 *  reported in stop as "open: kind|text". */
inline ReadResult ReadFile(const std::string& path, bool compressed, const char* password)
{
    ZOT::CZotAutoPtr<ZotStream> stream;
    ZotTermErr err;
    CStringW text;
    if (!XwOpenFileRead(W(path), compressed, CStringA(password), stream, err, text)) {
        EXPECT_TRUE(stream == ZOT::CZotAutoPtr<ZotStream>()) << "a failed open hands nothing out";
        return ReadResult{"", "open: " + Failure(err, text)};
    }
    return ReadToEnd(*stream);
}

inline std::string Hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

/** Keys and IVs (each as hexadecimal "KEY IV") from the textbook definition
 *  of EVP_BytesToKey with SHA-1, computed by one python3 run for every
 *  (salt, password) pair; empty on failure. */
inline std::vector<std::string> DeriveKeyIvsInPython(const std::vector<std::pair<std::string, std::string>>& saltsAndPasswords,
                                                     int iterations)
{
    const std::string script = R"PY(
import hashlib, sys
lines = sys.stdin.read().split("\n")
count = int(lines[0])
for salt_hex, pw_hex in zip(lines[1::2], lines[2::2]):
    salt, pw = bytes.fromhex(salt_hex), bytes.fromhex(pw_hex)
    out, prev = b"", b""
    while len(out) < 48:
        d = hashlib.sha1(prev + pw + salt).digest()
        for _ in range(count - 1):
            d = hashlib.sha1(d).digest()
        out += d
        prev = d
    print(out[:32].hex(), out[32:48].hex())
)PY";
    std::string input = std::to_string(iterations) + "\n";
    for (const auto& [salt, password] : saltsAndPasswords)
        input += Hex(salt) + "\n" + Hex(password) + "\n";
    std::string output;
    if (kvtest::RunPython(script, input, output) != 0)
        return {};
    std::vector<std::string> keyIvs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        keyIvs.push_back(line);
    if (keyIvs.size() != saltsAndPasswords.size())
        return {};
    return keyIvs;
}

/** Key and IV (as hexadecimal "KEY IV") for one salt and password, as
 *  DeriveKeyIvsInPython gives them; empty on failure. */
inline std::string DeriveKeyIvInPython(const std::string& salt, const std::string& password, int iterations)
{
    const std::vector<std::string> keyIvs = DeriveKeyIvsInPython({{salt, password}}, iterations);
    return keyIvs.empty() ? "" : keyIvs[0];
}

/** Runs openssl enc for AES-256-CBC with an explicit key and IV; the exit
 *  status, with the output in out. */
inline int OpensslAes(const std::string& openssl, bool decrypt, const std::string& keyIv, const std::string& input,
                      std::string& out)
{
    const size_t space = keyIv.find(' ');
    return kvtest::RunPeer({openssl, "enc", decrypt ? "-d" : "-e", "-aes-256-cbc", "-K", keyIv.substr(0, space), "-iv",
                            keyIv.substr(space + 1), "-nosalt"},
                           input, out);
}

} // namespace kvzstream
