/*
 * Pushes data through the gzip stream layer in both directions and checks the exact bytes, data
 * and error texts that come out. Two helpers compress a string into a memory stream and read one
 * back; the tests feed them round trips, hand-built headers and damaged files, and then exchange
 * files with the gzip, openssl and Python programs. The inner stream has to be opened before the
 * zip stream on top of it, because opening the zip stream already writes or reads the header.
 * Results are compared as "kind|text": 19 stands with the end of the data, 6 with a failure, and
 * an "open: " prefix marks a failure before any data was read.
 */
#include "gzio.h"

#include <gtest/gtest.h>

#include "zot-hash.h"
#include "zot-zstream_test.h"

using namespace kvfiletest;
using namespace kvzstream;

namespace {

// The zip stream takes over the sink, so the raw pointer kept here is good only while zip lives.
// The stored bytes are copied into the return value before zip is destroyed.
std::string CompressToMemory(const std::string& data)
{
    ZotZipFileStream zip;
    MemoryStream* sink = new MemoryStream;
    zip.SetInner(sink);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(sink->Open(false, err, text));
    EXPECT_TRUE(zip.Open(false, err, text)) << U8(text);
    EXPECT_EQ(WriteAll(zip, data), "");
    // The position counts bytes before compression, so it equals the input size whatever the
    // stored size is.
    EXPECT_EQ(zip.GetPosition(), int64_t(data.size()));
    EXPECT_TRUE(zip.Close(err, text)) << U8(text);
    // Closing the zip stream must also close the stream below it, and do so once.
    EXPECT_EQ(sink->m_closes, 1);
    return sink->m_data;
}

// Gives a failed open back as a stop text with the prefix "open: ", so one expected string in a
// table says both what failed and at which stage.
ReadResult DecompressFromMemory(const std::string& stored)
{
    ZotZipFileStream zip;
    MemoryStream* source = new MemoryStream(stored);
    zip.SetInner(source);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(source->Open(true, err, text));
    if (!zip.Open(true, err, text)) {
        EXPECT_FALSE(zip.IsOpen());
        return ReadResult{"", "open: " + Failure(err, text)};
    }
    ReadResult r = ReadToEnd(zip);
    // A clean end and IsEof must agree: a read stopped by an error must not look like the end of
    // the file.
    EXPECT_EQ(r.cleanEnd(), zip.IsEof());
    return r;
}

// Low byte first, as the gzip trailer stores its numbers: 22 becomes 16 00 00 00 in hex.
std::string Le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

uint32_t Crc(const std::string& s)
{
    return ZotCrc32(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The length is given because the header contains zero bytes; without it the string would end
// after the first three bytes.
const std::string kHeader("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);

} // namespace

TEST(ZotZipFileStream, WritesTheFixedHeaderAndTrailer)
{
    const std::string stored = CompressToMemory("abc");
    // Ten header bytes and eight trailer bytes are the least a member can have, and the two substr
    // calls below depend on them.
    ASSERT_GE(stored.size(), 18u);
    EXPECT_EQ(Hex(stored.substr(0, 10)), "1f8b0800000000000003");
    // The trailer is the CRC 0x352441c2 of "abc" and then the length 3, both low byte first.
    EXPECT_EQ(Hex(stored.substr(stored.size() - 8)), "c241243503000000");

    ZotZipFileStream zip;
    MemoryStream* source = new MemoryStream(stored);
    zip.SetInner(source);
    ZotTermErr err;
    CStringW text;
    ASSERT_TRUE(source->Open(true, err, text));
    ASSERT_TRUE(zip.Open(true, err, text)) << U8(text);
    // Peek must leave the byte in place: the full read that follows still returns "abc" and ends
    // at position 3.
    uint8_t byte = 0;
    ASSERT_TRUE(zip.Peek(byte, err, text));
    EXPECT_EQ(byte, 'a');
    const ReadResult r = ReadToEnd(zip);
    EXPECT_EQ(r.data, "abc");
    EXPECT_EQ(r.stop, "19|End of file at pos 3");
    EXPECT_TRUE(zip.IsEof());
    // Reading past the end is an error with its own text, distinct from the ordinary end that
    // ReadToEnd reported.
    EXPECT_FALSE(zip.GetChar(byte, err, text));
    EXPECT_EQ(Failure(err, text), "19|Unexpected EOF in GetChar");
    EXPECT_TRUE(zip.Close(err, text));
    EXPECT_EQ(source->m_closes, 1);
}

TEST(ZotZipFileStream, RoundTripsAcrossBufferSizes)
{
    // The sizes sit one below, on and one above 16384, with nothing, a single zero byte and a long
    // run that compresses to very little as the extremes.
    const std::string datas[] = {"", std::string(1, '\0'), Pattern(16383, 1), Pattern(16384, 2),
                                 Pattern(16385, 3), std::string(300000, 'q') + Pattern(50000, 4)};
    for (const std::string& data : datas) {
        SCOPED_TRACE(data.size());
        const ReadResult r = DecompressFromMemory(CompressToMemory(data));
        EXPECT_EQ(r.data, data);
        EXPECT_EQ(r.stop, "19|End of file at pos " + std::to_string(data.size()));
    }
}

TEST(ZotZipFileStream, ReadsOptionalHeaderFieldsAndConcatenatedMembers)
{
    const std::string one = CompressToMemory("first member\n");
    const std::string two = CompressToMemory("second member\n");
    // Dropping the ten-byte header leaves the deflate data and trailer, so another header can go
    // in front. The one built next has flags 0x1E, which is 0x02 + 0x04 + 0x08 + 0x10, and so
    // carries all four optional fields; its extra field gives its length as 3 before "xyz".
    const std::string body = two.substr(10);
    // Header flags: 0x04 extra field, 0x08 name, 0x10 comment, 0x02 header CRC.
    const std::string fancy = std::string("\x1F\x8B\x08\x1E\x12\x34\x56\x78\x02\xFF", 10) + std::string("\x03\x00xyz", 5) +
                              std::string("name.txt\0", 9) + std::string("a comment\0", 10) + "\xAB\xCD";
    struct Case {
        const char* name;
        std::string stored;
        std::string data;
    };
    // Members that follow each other read as one stream. An empty member in the middle adds no
    // data and must not be taken for the end, and the end position counts the data of all members
    // together.
    const Case cases[] = {
        {"two-members", one + two, "first member\nsecond member\n"},
        {"empty-member-between", one + CompressToMemory("") + two, "first member\nsecond member\n"},
        {"all-optional-fields", fancy + body, "second member\n"},
        {"fields-in-second-member", one + fancy + body, "first member\nsecond member\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = DecompressFromMemory(c.stored);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.stop, "19|End of file at pos " + std::to_string(c.data.size()));
    }
}

TEST(ZotZipFileStream, DamagedInputIsAnErrorNeverAShortEnd)
{
    const std::string data = "hello hello hello gzip";
    const std::string good = CompressToMemory(data);
    // 18 is the ten-byte header plus the eight-byte trailer, which leaves the bare deflate data to
    // be wrapped in damaged parts.
    const std::string deflate = good.substr(10, good.size() - 18);
    const std::string crc = Le32(Crc(data));
    const std::string len = Le32(uint32_t(data.size()));
    struct Case {
        const char* name;
        std::string stored;
        std::string stop;
    };
    // Positions in the "unexpected end" texts count stored bytes, not data: the unfinished name
    // ends at 4 + 6 + 4 = 14. The corrupt row starts with 0xFF, whose low three bits announce a
    // last block of type 3, which deflate does not define. A lone 0x1F after a good member counts
    // as the start of another one, so it is reported as cut short and not as unexpected data.
    const Case cases[] = {
        {"empty", "", "open: 6|Cannot open ZIP file: unexpected end of data: End of file at pos 0"},
        {"not-gzip", "plain text", "open: 6|Cannot open ZIP file: not ZIP file"},
        {"second-magic-byte", "\x1F\x8C\x08", "open: 6|Cannot open ZIP file: not ZIP file"},
        {"other-method", std::string("\x1F\x8B\x07\x00", 4) + good.substr(4), "open: 6|Cannot open ZIP file: bad ZIP file"},
        {"reserved-flag", std::string("\x1F\x8B\x08\x20", 4) + good.substr(4), "open: 6|Cannot open ZIP file: bad ZIP file"},
        {"name-not-ended", std::string("\x1F\x8B\x08\x08", 4) + good.substr(4, 6) + "name",
         "open: 6|Cannot open ZIP file: unexpected end of data: End of file at pos 14"},
        {"wrong-crc", kHeader + deflate + Le32(Crc(data) ^ 1) + len, "6|Cannot get from ZIP file: ZIP data CRC mismatch"},
        {"wrong-length", kHeader + deflate + crc + Le32(uint32_t(data.size() + 1)),
         "6|Cannot get from ZIP file: ZIP data length mismatch"},
        {"no-trailer", kHeader + deflate,
         "6|Cannot get from ZIP file: unexpected end of data: End of file at pos " + std::to_string(10 + deflate.size())},
        {"corrupt-deflate", kHeader + "\xFF\xFF\xFF\xFF" + crc + len,
         "6|Cannot get from ZIP file: corrupt ZIP data: invalid block type"},
        {"trailing-garbage", good + "junk", "6|Cannot get from ZIP file: unexpected data after ZIP member"},
        {"trailing-zeros", good + std::string(4, '\0'), "6|Cannot get from ZIP file: unexpected data after ZIP member"},
        {"second-member-cut", good + "\x1F",
         "6|Cannot get from ZIP file: unexpected end of data: End of file at pos " + std::to_string(good.size() + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = DecompressFromMemory(c.stored);
        // Only the stop text is compared, since a bad trailer is noticed after data has already
        // been handed out.
        EXPECT_EQ(r.stop, c.stop);
    }
}

TEST(ZotZipFileStream, EveryTruncationFails)
{
    // Cut at every length of a small file, compressed alone and compressed
    // and encrypted: the read must fail with kind 6, at the open or later,
    // never end cleanly.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string data = "line one\nline two\n" + Pattern(300, 8);
    for (const char* password : {"", "pw"}) {
        const std::string full = dir.P("full");
        ASSERT_EQ(WriteFile(full, true, password, data), "");
        const std::string stored = ReadBytes(full);
        // The uncut file must read back first; otherwise failures of the cut copies would prove
        // nothing about the cutting.
        const ReadResult whole = ReadFile(full, true, password);
        ASSERT_EQ(whole.data, data);
        // Runs from the empty file to one byte short of the whole, so a cut inside the trailer is
        // covered too.
        for (size_t cut = 0; cut < stored.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "password '" << password << "' cut at " << cut);
            WriteBytes(dir.P("cut"), stored.substr(0, cut));
            const ReadResult r = ReadFile(dir.P("cut"), true, password);
            // rfind with position 0 is a prefix test: it looks only at the start of the text.
            const bool failedAtOpen = r.stop.rfind("open: 6|", 0) == 0;
            const bool failedLater = r.stop.rfind("6|", 0) == 0;
            EXPECT_TRUE(failedAtOpen || failedLater) << r.stop;
            // Bytes decoded before the cut may come first; they are never
            // anything but the start of the data.
            EXPECT_EQ(r.data, data.substr(0, r.data.size()));
        }
    }
}

TEST(ZotZipFileStream, WrongPasswordNeverReadsAsData)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Bytes decrypted with the wrong key can resemble a gzip header by chance, so the test tries
    // twenty different contents and accepts a failure after the open as well as at it.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(WriteFile(dir.P("f"), true, "right", Pattern(2000, unsigned(i))), "");
        const ReadResult r = ReadFile(dir.P("f"), true, "wrong");
        EXPECT_TRUE(r.stop.rfind("open: 6|Cannot open ZIP file: ", 0) == 0 || r.stop.rfind("6|", 0) == 0) << r.stop;
    }
}

TEST(ZotZipFileStream, WriteFailuresFailTheClose)
{
    const std::string data = Pattern(60000, 6);
    // The limits fall before and inside the ten-byte header, right after it, in the middle of the
    // data and close to its end. Each has to stay below the full stored size, or the close would
    // succeed.
    for (long failAfter : {0L, 5L, 10L, 20000L, 60011L, 60020L}) {
        SCOPED_TRACE(failAfter);
        ZotZipFileStream zip;
        MemoryStream* sink = new MemoryStream("", failAfter);
        zip.SetInner(sink);
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(sink->Open(false, err, text));
        if (!zip.Open(false, err, text)) {
            // The open writes only the header, so a sink that takes ten bytes or more must get
            // past this point.
            EXPECT_LT(failAfter, 10);
            EXPECT_EQ(Failure(err, text), "6|Cannot open ZIP file: device failed");
            continue;
        }
        const std::string written = WriteAll(zip, data);
        // Output may wait in a buffer, so a write can succeed although the device is about to
        // fail. The close must report the failure whether or not a write already did.
        EXPECT_TRUE(written.empty() || written == "6|device failed") << written;
        EXPECT_FALSE(zip.Close(err, text));
        EXPECT_EQ(Failure(err, text), "6|device failed");
        // The sink can still be read here because a failed close leaves it in the zip stream's
        // hands until the end of the loop body.
        EXPECT_EQ(sink->m_closes, 0) << "the layer below is left to its destructor";
    }
}

TEST(ZotGzio, StateFunctionsRejectMisuse)
{
    // These functions take the stream and the gzip state separately and do not own the stream, so
    // it can live on the stack here.
    MemoryStream sink;
    ZotTermErr err;
    CStringW text;
    EXPECT_EQ(ZOT::gzopen(&sink, "x", err, text), nullptr);
    EXPECT_EQ(Failure(err, text), "6|Bad GZIP mode");
    EXPECT_EQ(ZOT::gzopen(nullptr, "wb", err, text), nullptr);
    EXPECT_EQ(Failure(err, text), "6|Dest not ZIP file");
    EXPECT_FALSE(ZOT::gzclose(&sink, nullptr, err, text));
    EXPECT_EQ(Failure(err, text), "6|GZIP stream error");

    ASSERT_TRUE(sink.Open(false, err, text));
    ZOT::gz_stream* g = ZOT::gzopen(&sink, "w9h", err, text);
    ASSERT_NE(g, nullptr);
    // The parentheses keep a function-like macro of the same name, such as the one zlib defines,
    // from expanding.
    EXPECT_EQ((ZOT::gzgetc)(&sink, g, err, text), -1);
    EXPECT_EQ(Failure(err, text), "6|GZIP stream error");
    EXPECT_FALSE(ZOT::gzeof(g));
    // The refused read must not spoil the state: five bytes and one more still go through and come
    // back below as the six of "bulk x".
    ASSERT_TRUE(ZOT::gzwrite(&sink, g, "bulk ", 5, err, text));
    ASSERT_TRUE(ZOT::gzputc(&sink, g, 'x', err, text));
    // Closing the write side completes the compressed data, so the sink's bytes can be used as a
    // source only after this.
    ASSERT_TRUE(ZOT::gzclose(&sink, g, err, text));

    MemoryStream source(sink.m_data);
    ASSERT_TRUE(source.Open(true, err, text));
    g = ZOT::gzopen(&source, "rb", err, text);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(ZOT::gzputc(&source, g, 'y', err, text));
    EXPECT_EQ(Failure(err, text), "6|GZIP stream error");
    char buffer[16];
    // Asking for 16 bytes when 6 remain is a short read, not an error; the next call returns 0 and
    // the end is then visible through gzeof.
    EXPECT_EQ(ZOT::gzread(&source, g, buffer, sizeof buffer, err, text), 6);
    EXPECT_EQ(std::string(buffer, 6), "bulk x");
    EXPECT_EQ(ZOT::gzread(&source, g, buffer, sizeof buffer, err, text), 0);
    EXPECT_TRUE(ZOT::gzeof(g));
    ZOT::gzabandon(g);
}

// ---- against the real gzip and openssl ------------------------------------------

TEST(ZotZipFileStream, OurFilesPassGzip)
{
    // The macro also declares the variable gzip, which the RunPeer calls below use as the program
    // to start.
    KV_REQUIRE_PEER(gzip, "gzip");
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string datas[] = {"", "abc", Pattern(100000, 5) + std::string(100000, 'z')};
    for (const std::string& data : datas) {
        SCOPED_TRACE(data.size());
        const std::string path = dir.P("ours.gz");
        ASSERT_EQ(WriteFile(path, true, "", data), "");
        std::string out;
        // The -t run checks the CRC and length in the trailer; the -dc run then shows that the
        // content is the same.
        EXPECT_EQ(kvtest::RunPeer({gzip, "-t", path}, "", out), 0);
        EXPECT_EQ(kvtest::RunPeer({gzip, "-dc", path}, "", out), 0);
        EXPECT_EQ(out, data);
    }
}

TEST(ZotZipFileStream, ReadsFilesMadeByGzip)
{
    KV_REQUIRE_PEER(gzip, "gzip");
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string a = "alpha " + Pattern(40000, 1);
    const std::string b = std::string(70000, 'b') + "\n";
    WriteBytes(dir.P("a.txt"), a);
    std::string gzA, gzB, named;
    // With -n neither name nor time is stored, so these two outputs have plain headers, made at
    // different compression levels.
    ASSERT_EQ(kvtest::RunPeer({gzip, "-5", "-n", "-c"}, a, gzA), 0);
    ASSERT_EQ(kvtest::RunPeer({gzip, "-9", "-n", "-c"}, b, gzB), 0);
    // With a file argument gzip stores the name (and the time) in the header.
    ASSERT_EQ(kvtest::RunPeer({gzip, "-c", dir.P("a.txt")}, "", named), 0);
    // Bit 0x08 of the fourth byte says a name follows. Without this check the named case could
    // pass without exercising the name field.
    ASSERT_TRUE(named.size() > 3 && (uint8_t(named[3]) & 0x08) != 0) << "expected a name field";
    struct Case {
        const char* name;
        std::string stored;
        std::string data;
    };
    const Case cases[] = {
        {"gzip-5-n", gzA, a},
        {"gzip-c-with-name", named, a},
        {"two-members", gzA + gzB, a + b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name, so it must be usable as one.
        WriteBytes(dir.P(c.name), c.stored);
        const ReadResult r = ReadFile(dir.P(c.name), true, "");
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.stop, "19|End of file at pos " + std::to_string(c.data.size()));
    }
}

TEST(ZotZipFileStream, EncryptedChainInteroperatesWithOpensslAndGzip)
{
    KV_REQUIRE_PEER(gzip, "gzip");
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string data = "cookie=1; path=/\n" + Pattern(30000, 12);
    const std::string password = "chain pw";

    // Ours -> openssl -d -> gzip -dc.
    ASSERT_EQ(WriteFile(dir.P("ours"), true, password.c_str(), data), "");
    const std::string stored = ReadBytes(dir.P("ours"));
    // The file begins with an eight-byte salt in the clear and the rest is the encrypted gzip
    // data. The key and IV are derived outside the code under test, so a mistake shared by its
    // reader and writer would show here.
    const std::string keyIv = DeriveKeyIvInPython(stored.substr(0, 8), password, 1024);
    ASSERT_FALSE(keyIv.empty());
    std::string gz, plain;
    // The second argument selects the direction: true decrypts, and false, used further down,
    // encrypts.
    ASSERT_EQ(OpensslAes(openssl, true, keyIv, stored.substr(8), gz), 0);
    ASSERT_EQ(kvtest::RunPeer({gzip, "-dc"}, gz, plain), 0);
    EXPECT_EQ(plain, data);

    // gzip -> openssl -e with our salt layout -> ours.
    const std::string salt = "\x10\x20\x30\x40\x50\x60\x70\x80";
    const std::string keyIv2 = DeriveKeyIvInPython(salt, password, 1024);
    std::string gz2, cipher;
    ASSERT_EQ(kvtest::RunPeer({gzip, "-5", "-n", "-c"}, data, gz2), 0);
    ASSERT_EQ(OpensslAes(openssl, false, keyIv2, gz2, cipher), 0);
    WriteBytes(dir.P("theirs"), salt + cipher);
    // The reader has to take the salt from the file itself, as it is told nothing but the
    // password.
    const ReadResult r = ReadFile(dir.P("theirs"), true, password.c_str());
    EXPECT_EQ(r.data, data);
    EXPECT_EQ(r.stop, "19|End of file at pos " + std::to_string(data.size()));
}
