#include "zot-zstream.h"

#include <gtest/gtest.h>

#include "gzio.h"
#include "zot-zstream_test.h"

using namespace kvfiletest;
using namespace kvzstream;

namespace {

ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// ---- the base stream and the file layer -------------------------------------

TEST(ZotFileStream, ReadsBytesCountsLinesAndReportsTheEnd)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char* name;
        std::string content;
        int lines;
    };
    const Case cases[] = {
        {"empty", "", 0},
        {"a-lf-b", "a\nb", 1},
        {"binary", std::string("\0\xFF\n\n\r", 5), 2},
        {"beyond-one-buffer", Pattern(20000, 7), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.P(c.name), c.content);
        ZotFileStream stream(dir.WP(c.name));
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(stream.Open(true, err, text)) << U8(text);
        const ReadResult r = ReadToEnd(stream);
        EXPECT_EQ(r.data, c.content);
        EXPECT_EQ(r.stop, "19|End of file at pos " + std::to_string(c.content.size()));
        EXPECT_TRUE(stream.IsEof());
        EXPECT_EQ(stream.GetPosition(), int64_t(c.content.size()));
        if (c.lines >= 0) {
            EXPECT_EQ(stream.GetLineCount(), c.lines);
        }
        uint8_t byte = 0;
        EXPECT_FALSE(stream.GetChar(byte, err, text));
        EXPECT_EQ(Failure(err, text), "19|Unexpected EOF in GetChar");
        EXPECT_TRUE(stream.Close(err, text)) << U8(text);
        EXPECT_FALSE(stream.IsOpen());
    }
}

TEST(ZotStream, PushBackPeekAndMisuse)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteBytes(dir.P("f"), "xyz");
    ZotFileStream stream(dir.WP("f"));
    ZotTermErr err;
    CStringW text;
    uint8_t byte = 0;

    EXPECT_FALSE(stream.GetChar(byte, err, text));
    EXPECT_EQ(Failure(err, text), "6|Stream not open");
    ASSERT_TRUE(stream.Open(true, err, text)) << U8(text);
    EXPECT_FALSE(stream.Open(true, err, text));
    EXPECT_EQ(Failure(err, text), "6|Stream already open");

    ASSERT_TRUE(stream.Peek(byte, err, text));
    EXPECT_EQ(byte, 'x');
    ASSERT_TRUE(stream.Peek(byte, err, text));
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(stream.GetPosition(), 0);
    ASSERT_TRUE(stream.GetChar(byte, err, text));
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(stream.GetPosition(), 1);

    EXPECT_TRUE(stream.UnGetChar('q', err, text));
    EXPECT_FALSE(stream.UnGetChar('r', err, text));
    EXPECT_EQ(Failure(err, text), "6|cannot unget char");
    EXPECT_EQ(stream.GetPosition(), 0);

    EXPECT_FALSE(stream.PutChar('!', err, text));
    EXPECT_EQ(Failure(err, text), "6|not in write mode");

    const ReadResult r = ReadToEnd(stream);
    EXPECT_EQ(r.data, "qyz");
    EXPECT_EQ(r.stop, "19|End of file at pos 3");
}

TEST(ZotFileStream, WritingReplacesTheFileOnlyOnASuccessfulClose)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.P("state");
    const std::string data = Pattern(30000, 2) + "tail";

    // Closed: the new content replaces the old file (a new inode), no
    // temporary file stays behind, PutStr and PutChar both count.
    WriteBytes(path, "old content");
    const ino_t oldInode = InodeOf(path);
    {
        ZotFileStream stream(W(path));
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(stream.Open(false, err, text)) << U8(text);
        EXPECT_EQ(WriteAll(stream, data.substr(0, 100)), "");
        ASSERT_TRUE(stream.PutStr(CStringA(data.c_str() + 100, int(data.size() - 100)), err, text)) << U8(text);
        EXPECT_EQ(stream.GetPosition(), int64_t(data.size()));
        uint8_t byte = 0;
        EXPECT_FALSE(stream.GetChar(byte, err, text));
        EXPECT_EQ(Failure(err, text), "6|not in read mode");
        EXPECT_EQ(ReadBytes(path), "old content") << "nothing reaches the target before Close";
        ASSERT_TRUE(stream.Close(err, text)) << U8(text);
    }
    EXPECT_EQ(ReadBytes(path), data);
    EXPECT_NE(InodeOf(path), oldInode);
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"state"});

    // Abandoned: deleted without Close, the old file stays as it was.
    {
        ZotFileStream stream(W(path));
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(stream.Open(false, err, text)) << U8(text);
        EXPECT_EQ(WriteAll(stream, Pattern(50000, 9)), "");
    }
    EXPECT_EQ(ReadBytes(path), data);
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"state"});
}

TEST(ZotFileStream, AFailedWriteNeverReplacesTheFile)
{
    // The process may not grow a file past the limit: the write fails part
    // way, as on a full disk. Close must fail and keep the old file, even
    // when the caller goes on writing after the failure.
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.P("target");
    WriteBytes(path, "the old content");
    const std::string outcome = RunWithFileSizeLimit(10000, [&] {
        ZotFileStream stream(W(path));
        ZotTermErr err;
        CStringW text;
        if (!stream.Open(false, err, text))
            return "open: " + U8(text);
        std::string firstFailure;
        for (char c : Pattern(40000, 4)) {
            if (!stream.PutChar(uint8_t(c), err, text) && firstFailure.empty())
                firstFailure = std::to_string(int(err.m_kind));
        }
        const bool closed = stream.Close(err, text);
        return "write failed: " + firstFailure + ", close " + (closed ? "succeeded" : "failed");
    });
    EXPECT_EQ(outcome, "write failed: 6, close failed");
    EXPECT_EQ(ReadBytes(path), "the old content");
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"target"});
}

TEST(ZotFileStream, OpenFailuresCarryTheSystemKind)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char* name;
        bool read;
        std::string path;
        std::string expect;
    };
    const Case cases[] = {
        {"missing-file", true, dir.P("nothing"),
         "17|Cannot open file '" + dir.P("nothing") + "' for read: " + SysText(ENOENT)},
        {"missing-folder", false, dir.P("no/such"),
         "17|Cannot open file '" + dir.P("no/such") + "' for write: " + SysText(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZotFileStream stream(W(c.path));
        ZotTermErr err;
        CStringW text;
        EXPECT_FALSE(stream.Open(c.read, err, text));
        EXPECT_EQ(Failure(err, text), c.expect);
        EXPECT_FALSE(stream.IsOpen());
    }
}

// ---- the encrypted layer -------------------------------------------------------

namespace {

std::string EncryptToMemory(const std::string& password, const std::string& data)
{
    ZotEncryptedStream crypt(CStringA(password.data(), int(password.size())));
    MemoryStream* sink = new MemoryStream;
    crypt.SetInner(sink);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(sink->Open(false, err, text));
    EXPECT_TRUE(crypt.Open(false, err, text)) << U8(text);
    EXPECT_EQ(WriteAll(crypt, data), "");
    EXPECT_TRUE(crypt.Close(err, text)) << U8(text);
    EXPECT_EQ(sink->m_closes, 1) << "closing a layer closes the one below";
    return sink->m_data;
}

ReadResult DecryptFromMemory(const std::string& password, const std::string& stored, std::string* openFailure = nullptr)
{
    ZotEncryptedStream crypt(CStringA(password.data(), int(password.size())));
    MemoryStream* source = new MemoryStream(stored);
    crypt.SetInner(source);
    ZotTermErr err;
    CStringW text;
    EXPECT_TRUE(source->Open(true, err, text));
    if (!crypt.Open(true, err, text)) {
        if (openFailure)
            *openFailure = Failure(err, text);
        return ReadResult{"", "open: " + Failure(err, text)};
    }
    ReadResult r = ReadToEnd(crypt);
    EXPECT_EQ(r.stop.rfind("19|", 0) == 0, crypt.IsEof());
    return r;
}

} // namespace

TEST(ZotEncryptedStream, SizesSaltsAndRoundTrips)
{
    struct Case {
        size_t size;
        size_t stored;
    };
    // Salt, then whole blocks with PKCS#7 padding (a full block of it when
    // the data fill their blocks exactly); the cipher works on chunks, so
    // sizes around the chunk matter too.
    const size_t chunk = ZotEncryptedStream::kChunk;
    const Case cases[] = {{0, 8 + 16},           {1, 8 + 16},           {15, 8 + 16},
                          {16, 8 + 32},          {17, 8 + 32},          {chunk - 1, 8 + chunk},
                          {chunk, 8 + chunk + 16}, {3 * chunk + 5, 8 + 3 * chunk + 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = Pattern(c.size, unsigned(c.size));
        const std::string first = EncryptToMemory("secret", data);
        const std::string second = EncryptToMemory("secret", data);
        EXPECT_EQ(first.size(), c.stored);
        EXPECT_NE(first.substr(0, 8), second.substr(0, 8)) << "every file gets a fresh salt";
        EXPECT_NE(first, second);
        const ReadResult r = DecryptFromMemory("secret", first);
        EXPECT_EQ(r.data, data);
        EXPECT_EQ(r.stop, "19|EVP EndOfFile");
    }
}

TEST(ZotEncryptedStream, EndOfDataAndDamagedInput)
{
    const std::string stored = EncryptToMemory("pw", "hello");
    {
        ZotEncryptedStream crypt("pw");
        MemoryStream* source = new MemoryStream(stored);
        crypt.SetInner(source);
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(source->Open(true, err, text));
        ASSERT_TRUE(crypt.Open(true, err, text));
        EXPECT_EQ(ReadToEnd(crypt).data, "hello");
        uint8_t byte = 0;
        EXPECT_FALSE(crypt.GetChar(byte, err, text));
        EXPECT_EQ(Failure(err, text), "19|EVP EndOfFile") << "the end is reported again";
        EXPECT_FALSE(crypt.PutChar('x', err, text));
        EXPECT_EQ(Failure(err, text), "6|not in write mode");
    }

    struct Case {
        const char* name;
        std::string stored;
        std::string stop;
    };
    const Case cases[] = {
        {"empty", "", "open: 6|End of file at pos 0"},
        {"inside-the-salt", stored.substr(0, 5), "open: 6|End of file at pos 5"},
        {"salt-only", stored.substr(0, 8), "6|EVP_DecryptFinal error on last block"},
        {"partial-block", stored.substr(0, 20), "6|EVP_DecryptFinal error on last block"},
        {"layer-below-fails", stored, "6|device failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZotEncryptedStream crypt("pw");
        MemoryStream* source = new MemoryStream(c.stored, std::string(c.name) == "layer-below-fails" ? 12 : -1);
        crypt.SetInner(source);
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(source->Open(true, err, text));
        ReadResult r;
        if (!crypt.Open(true, err, text)) {
            r.stop = "open: " + Failure(err, text);
            EXPECT_FALSE(crypt.IsOpen());
        } else {
            r = ReadToEnd(crypt);
        }
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_FALSE(crypt.IsEof());
    }
}

TEST(ZotEncryptedStream, WriteFailuresOfTheLayerBelowAreKept)
{
    // A sink that fails after N bytes: in the salt, in the data, in the last
    // block. The failure shows at the latest at Close, which then fails and
    // leaves the layer below unclosed.
    const std::string data = Pattern(10000, 5);
    for (long failAfter : {0L, 7L, 8L, 4000L, 10008L, 10020L}) {
        SCOPED_TRACE(failAfter);
        ZotEncryptedStream crypt("pw");
        MemoryStream* sink = new MemoryStream("", failAfter);
        crypt.SetInner(sink);
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(sink->Open(false, err, text));
        if (!crypt.Open(false, err, text)) {
            EXPECT_LT(failAfter, 8);
            EXPECT_EQ(Failure(err, text), "6|device failed");
            continue;
        }
        const std::string written = WriteAll(crypt, data);
        EXPECT_TRUE(written.empty() || written == "6|device failed") << written;
        EXPECT_FALSE(crypt.Close(err, text));
        EXPECT_EQ(Failure(err, text), "6|device failed");
        EXPECT_EQ(sink->m_closes, 0);
        EXPECT_FALSE(crypt.IsOpen());
    }
}

TEST(ZotEncryptedStream, InteroperatesWithOpenssl)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    struct Case {
        std::string password;
        std::string data;
    };
    const Case cases[] = {
        {"secret", "The quick brown fox"},
        {"p\xC3\xA4ss w\xC3\xB6rd", Pattern(5000, 3)},
        {"x", std::string(32, 'z')},
    };
    // Ours -> openssl: the salt leads, key and IV follow from it. openssl ->
    // ours, with a salt of our choosing. Every key and IV comes from one
    // python run.
    const std::string salt = "\x01\x02\x03\x04\xA5\xB6\xC7\xD8";
    std::vector<std::string> stored;
    std::vector<std::pair<std::string, std::string>> saltsAndPasswords;
    for (const Case& c : cases) {
        stored.push_back(EncryptToMemory(c.password, c.data));
        saltsAndPasswords.emplace_back(stored.back().substr(0, 8), c.password);
        saltsAndPasswords.emplace_back(salt, c.password);
    }
    const std::vector<std::string> keyIvs = DeriveKeyIvsInPython(saltsAndPasswords, 1024);
    ASSERT_EQ(keyIvs.size(), saltsAndPasswords.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.password);
        std::string plain;
        ASSERT_EQ(OpensslAes(openssl, true, keyIvs[2 * i], stored[i].substr(8), plain), 0);
        EXPECT_EQ(plain, c.data);

        std::string cipher;
        ASSERT_EQ(OpensslAes(openssl, false, keyIvs[2 * i + 1], c.data, cipher), 0);
        const ReadResult r = DecryptFromMemory(c.password, salt + cipher);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.stop, "19|EVP EndOfFile");
    }
}

TEST(ZotEncryptedStream, WrongPasswordFailsAtThePadding)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    KV_REQUIRE_PEER(python, "python3");
    // A fixed salt makes the outcome of the wrong key fixed as well.
    const std::string salt = "saltsalt";
    const std::string keyIv = DeriveKeyIvInPython(salt, "right", 1024);
    std::string cipher;
    ASSERT_EQ(OpensslAes(openssl, false, keyIv, "some private data", cipher), 0);
    const ReadResult r = DecryptFromMemory("wrong", salt + cipher);
    EXPECT_EQ(r.stop, "6|EVP_DecryptFinal error on last block");
    EXPECT_EQ(DecryptFromMemory("right", salt + cipher).data, "some private data");
}

// ---- chains for a path -------------------------------------------------------------

TEST(XwOpenFile, ChainsRoundTrip)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char* name;
        bool compressed;
        const char* password;
    };
    const Case cases[] = {
        {"plain", false, ""},
        {"plain-password-unused", false, "ignored"},
        {"compressed", true, ""},
        {"compressed-encrypted", true, "pass"},
    };
    const std::string datas[] = {"", "x", Pattern(70000, 11) + std::string(70000, 'a')};
    for (const Case& c : cases) {
        for (const std::string& data : datas) {
            SCOPED_TRACE(testing::Message() << c.name << " size " << data.size());
            const std::string path = dir.P(c.name);
            ASSERT_EQ(WriteFile(path, c.compressed, c.password, data), "");
            const std::string onDisk = ReadBytes(path);
            if (!c.compressed) {
                EXPECT_EQ(onDisk, data);
            } else if (*c.password == 0) {
                EXPECT_EQ(onDisk.substr(0, 2), "\x1F\x8B");
            } else {
                EXPECT_EQ(onDisk.size() % 16, 8u) << "salt and whole blocks";
            }
            const ReadResult r = ReadFile(path, c.compressed, c.password);
            EXPECT_EQ(r.data, data);
            EXPECT_EQ(r.stop, "19|End of file at pos " + std::to_string(data.size()));
        }
    }
    // Every file in place, no temporary file left.
    EXPECT_EQ(ListNames(dir.Path()).size(), std::size(cases));
}

TEST(XwOpenFile, AbandonedOrFailedChainsKeepTheOldFile)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.P("cookies");
    for (const char* password : {"", "pw"}) {
        SCOPED_TRACE(password);
        ASSERT_EQ(WriteFile(path, true, password, "old records"), "");
        const std::string before = ReadBytes(path);
        {
            ZOT::CZotAutoPtr<ZotStream> stream;
            ZotTermErr err;
            CStringW text;
            ASSERT_TRUE(XwOpenFileWrite(W(path), true, CStringA(password), stream, err, text)) << U8(text);
            EXPECT_EQ(WriteAll(*stream, Pattern(100000, 1)), "");
            // deleted without Close
        }
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(ReadFile(path, true, password).data, "old records");

        const std::string outcome = RunWithFileSizeLimit(4000, [&] { return WriteFile(path, true, password, Pattern(100000, 2)); });
        EXPECT_NE(outcome, "");
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"cookies"});
    }
}

// ---- block transfers --------------------------------------------------------

namespace {

struct Outcome
{
    ReadResult read;
    int64_t position = 0;
    int lines = 0;
};

// Reads to the end by GetChar alone, or by GetBytes in blocks that cycle
// through blockSizes, with one byte pushed back after the first block.
Outcome ReadChainBack(ZotStream& stream, const std::vector<size_t>& blockSizes)
{
    Outcome o;
    if (blockSizes.empty()) {
        o.read = ReadToEnd(stream);
    } else {
        std::vector<char> block;
        for (size_t i = 0;; ++i) {
            block.resize(blockSizes[i % blockSizes.size()]);
            size_t got = 0;
            ZotTermErr err;
            CStringW text;
            const bool ok = stream.GetBytes(block.data(), block.size(), got, err, text);
            o.read.data.append(block.data(), got);
            if (!ok) {
                o.read.stop = Failure(err, text);
                break;
            }
            EXPECT_EQ(got, block.size()) << "a block comes up short only with a failure";
            if (i == 0 && got > 0) {
                EXPECT_TRUE(stream.UnGetChar(uint8_t(o.read.data.back()), err, text));
                o.read.data.pop_back();
            }
        }
    }
    o.position = stream.GetPosition();
    o.lines = stream.GetLineCount();
    return o;
}

Outcome ReadPathBack(const std::string& path, bool compressed, const char* password,
                     const std::vector<size_t>& blockSizes)
{
    ZOT::CZotAutoPtr<ZotStream> stream;
    ZotTermErr err;
    CStringW text;
    if (!XwOpenFileRead(W(path), compressed, CStringA(password), stream, err, text))
        return Outcome{ReadResult{"", "open: " + Failure(err, text)}};
    return ReadChainBack(*stream, blockSizes);
}

std::string Lines(size_t n)
{
    std::string s;
    for (unsigned i = 0; s.size() < n; ++i)
        s += "record " + std::to_string(i * 7919u) + (i % 3 ? "\n" : "\r\n");
    s.resize(n);
    return s;
}

} // namespace

TEST(ZotStream, BlockReadsGiveWhatByteReadsGive)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char* name;
        bool compressed;
        const char* password;
        std::string data;
        size_t cutTo; // 0: whole file
        const char* readPassword;
    };
    const std::string big = Lines(300000) + Pattern(70000, 5);
    const Case cases[] = {
        {"plain-empty", false, "", "", 0, ""},
        {"plain", false, "", big, 0, ""},
        {"gzip-empty", true, "", "", 0, ""},
        {"gzip", true, "", big, 0, ""},
        {"gzip-aes", true, "pw", big, 0, "pw"},
        {"gzip-cut", true, "", big, 20000, ""},
        {"gzip-aes-cut", true, "pw", big, 20008, "pw"},
        {"gzip-aes-wrong-password", true, "pw", big, 0, "other"},
    };
    const std::vector<std::vector<size_t>> blockings = {{1}, {7, 4099}, {16384}, {1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.P(c.name);
        ASSERT_EQ(WriteFile(path, c.compressed, c.password, c.data), "");
        if (c.cutTo)
            WriteBytes(path, ReadBytes(path).substr(0, c.cutTo));
        const Outcome byChar = ReadPathBack(path, c.compressed, c.readPassword, {});
        if (!c.cutTo && !strcmp(c.password, c.readPassword)) {
            EXPECT_EQ(byChar.read.data, c.data);
            EXPECT_TRUE(byChar.read.cleanEnd()) << byChar.read.stop;
        } else {
            EXPECT_FALSE(byChar.read.cleanEnd()) << byChar.read.stop;
        }
        for (const auto& sizes : blockings) {
            SCOPED_TRACE(sizes[0]);
            const Outcome byBlock = ReadPathBack(path, c.compressed, c.readPassword, sizes);
            EXPECT_TRUE(byBlock.read.data == byChar.read.data);
            EXPECT_EQ(byBlock.read.stop, byChar.read.stop);
            EXPECT_EQ(byBlock.position, byChar.position);
            EXPECT_EQ(byBlock.lines, byChar.lines);
        }
    }
}

// Pushing a byte back hides the decoded window and the position counts the
// window's bytes only when asked: mixed reads must still hand out every byte
// once, in order, with the position right after each step, also where a
// push-back meets the end of a window.
TEST(ZotStream, PushBackAndPositionAcrossWindows)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string data = Lines(150000) + Pattern(40000, 9);
    for (const char* password : {"", "pw"}) {
        SCOPED_TRACE(password);
        const std::string path = dir.P("mixed");
        ASSERT_EQ(WriteFile(path, true, password, data), "");
        ZOT::CZotAutoPtr<ZotStream> stream;
        ZotTermErr err;
        CStringW text;
        ASSERT_TRUE(XwOpenFileRead(W(path), true, CStringA(password), stream, err, text)) << U8(text);
        std::string got;
        uint8_t byte = 0;
        // The first window ends after 16384 bytes: a push-back right there.
        while (got.size() < 16384 && stream->GetChar(byte, err, text))
            got += char(byte);
        ASSERT_TRUE(stream->UnGetChar(byte, err, text));
        got.pop_back();
        EXPECT_EQ(stream->GetPosition(), 16383);
        for (size_t step = 0; got.size() < data.size(); ++step) {
            const size_t left = data.size() - got.size();
            switch (step % 4) {
            case 0:
                ASSERT_TRUE(stream->Peek(byte, err, text)) << U8(text);
                ASSERT_EQ(char(byte), data[got.size()]);
                break;
            case 1: {
                std::string block(std::min(left, 1 + step * 131 % 9000), '\0');
                size_t n = 0;
                ASSERT_TRUE(stream->GetBytes(block.data(), block.size(), n, err, text)) << U8(text);
                got += block;
                break;
            }
            case 2:
                for (size_t i = 0; i < std::min(left, step * 37 % 700) && stream->GetChar(byte, err, text); ++i)
                    got += char(byte);
                break;
            default:
                ASSERT_TRUE(stream->GetChar(byte, err, text)) << U8(text);
                ASSERT_TRUE(stream->UnGetChar(byte, err, text));
                EXPECT_FALSE(stream->UnGetChar(byte, err, text));
                break;
            }
            ASSERT_EQ(stream->GetPosition(), int64_t(got.size()));
            ASSERT_TRUE(got == data.substr(0, got.size())) << "diverges before " << got.size();
        }
        EXPECT_FALSE(stream->GetChar(byte, err, text));
        EXPECT_EQ(err, ZotErrEndOfStream);
        EXPECT_EQ(stream->GetPosition(), int64_t(data.size()));
        EXPECT_EQ(U8(text), "End of file at pos " + std::to_string(data.size()));
    }
}

TEST(ZotStream, BlockReadsOverALayerWithoutBlocksStopAtItsFailure)
{
    // The bottom layer knows only GetChar and fails part way, as a broken
    // disk would: the layers above hand out what came before, then the
    // failure, whichever way they are read.
    const std::string data = Lines(100000);
    MemoryStream sink; // receives the compressed bytes
    ZotTermErr err;
    CStringW text;
    {
        ZotZipFileStream zip;
        zip.SetInner(new MemoryStream);
        ASSERT_TRUE(zip.GetInner()->Open(false, err, text));
        ASSERT_TRUE(zip.Open(false, err, text)) << U8(text);
        ASSERT_TRUE(zip.PutBytes(data.data(), data.size(), err, text)) << U8(text);
        ASSERT_TRUE(zip.Close(err, text)) << U8(text);
        sink.m_data = static_cast<MemoryStream*>(zip.GetInner())->m_data;
    }
    for (const std::vector<size_t>& sizes : std::vector<std::vector<size_t>>{{}, {1}, {5000}, {1 << 20}}) {
        SCOPED_TRACE(sizes.empty() ? 0 : sizes[0]);
        ZotZipFileStream zip;
        zip.SetInner(new MemoryStream(sink.m_data, long(sink.m_data.size() / 2)));
        ASSERT_TRUE(zip.GetInner()->Open(true, err, text));
        ASSERT_TRUE(zip.Open(true, err, text)) << U8(text);
        const Outcome o = ReadChainBack(zip, sizes);
        EXPECT_EQ(o.read.stop, "6|Cannot get from ZIP file: device failed");
        EXPECT_GT(o.read.data.size(), 0u);
        EXPECT_EQ(o.read.data, data.substr(0, o.read.data.size()));
        EXPECT_EQ(o.position, int64_t(o.read.data.size()));
    }
}

TEST(ZotStream, BlockWritesStoreWhatByteWritesStore)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string data = Lines(200000) + Pattern(50000, 3);
    for (const bool compressed : {false, true}) {
        for (const char* password : {"", "pw"}) {
            SCOPED_TRACE(std::string(compressed ? "gzip " : "plain ") + password);
            const std::string byChar = dir.P("char"), byBlock = dir.P("block");
            ASSERT_EQ(WriteFile(byChar, compressed, password, data), "");
            ZOT::CZotAutoPtr<ZotStream> stream;
            ZotTermErr err;
            CStringW text;
            ASSERT_TRUE(XwOpenFileWrite(W(byBlock), compressed, CStringA(password), stream, err, text)) << U8(text);
            size_t done = 0;
            for (size_t i = 0; done < data.size(); ++i) {
                const size_t n = std::min(data.size() - done, size_t(i % 2 ? 1 : 3 + i * 977 % 40000));
                ASSERT_TRUE(n == 1 ? stream->PutChar(uint8_t(data[done]), err, text)
                                   : stream->PutBytes(data.data() + done, n, err, text))
                    << U8(text);
                done += n;
            }
            EXPECT_EQ(stream->GetPosition(), int64_t(data.size()));
            ASSERT_TRUE(stream->Close(err, text)) << U8(text);
            if (*password == 0 || !compressed) {
                EXPECT_TRUE(ReadBytes(byBlock) == ReadBytes(byChar)) << "the stored bytes do not depend on the blocking";
            }
            const ReadResult back = ReadFile(byBlock, compressed, password);
            EXPECT_TRUE(back.data == data);
            EXPECT_TRUE(back.cleanEnd()) << back.stop;
        }
    }
}
