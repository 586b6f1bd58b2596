/*
 * Carries bytes between a caller and a local file through a stack of layers, each owning the one
 * below. A read travels down as GetBytes or ReadChar calls until the file buffer answers, and
 * comes back up decrypted and then unpacked; a write goes the other way and waits in the layers'
 * buffers until they fill or the stream is closed. The base class holds the position, the one-byte
 * push-back and the window of decoded bytes, and these three must change together. A layer is
 * opened after the one below it, because the encrypted layer moves its salt during Open. Write and
 * cipher failures are stored and repeated, so a broken output cannot go on to replace the target
 * file.
 */
#include "zot-zstream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "gzio.h"
#include "zot-fileinfo.h"
#include "zot-hash.h"

namespace {

// Capacity of the file layer's buffer in both directions. Open also uses it as the starting read
// position, where position equal to fill means that nothing is buffered.
constexpr uint32_t kTransferSize = 8192;
constexpr uint32_t kNewStreamFileMode = 0644;

// The constant false result lets callers report and leave in one statement. Nothing is remembered
// here: a failure that must be repeated by later calls has to be stored by the layer itself.
bool Failure(ZotErrType kind, const char16_t* message, ZotTermErr& err, CStringW& text)
{
    err = kind;
    text = message;
    return false;
}

bool Failure(ZotErrType kind, const CStringW& message, ZotTermErr& err, CStringW& text)
{
    err = kind;
    text = message;
    return false;
}

} // namespace

// ---- ZotStream --------------------------------------------------------------

bool ZotStream::Open(bool read, ZotTermErr& err, CStringW& text)
{
    if (m_bOpen)
        return Failure(ZotErrGeneral, u"Stream already open", err, text);
    m_bRead = read;
    m_bEof = false;
    m_nPushBack = -1;
    m_nPos = 0;
    m_nLines = 0;
    ClearWindow();
    return true;
}

// Leaves m_bRead alone, so IsReading still tells the last mode after a Close. Clearing m_bOpen is
// what allows another Open.
void ZotStream::Init() noexcept
{
    m_bOpen = false;
    m_bEof = false;
    m_nPushBack = -1;
    m_nPos = 0;
    m_nLines = 0;
    ClearWindow();
}

bool ZotStream::UnGetChar(uint8_t byte, ZotTermErr& err, CStringW& text)
{
    // One slot is all there is. A second push-back would also copy the already collapsed window
    // end into m_pHiddenEnd, and the unread rest of the window would be lost.
    if (m_nPushBack >= 0)
        return Failure(ZotErrGeneral, u"cannot unget char", err, text);
    m_nPushBack = byte;
    // TakePushBack adds this one back, so after reading 5 bytes the position goes 5, 4, 5 across a
    // push-back and the next read. The line count is not touched by either step, so a line feed
    // that is pushed back stays counted once.
    --m_nPos;
    // GetChar finds the window empty and goes to the layer's ReadChar,
    // whose TakePushBack shows the window again.
    m_pHiddenEnd = m_pWindowEnd;
    m_pWindowEnd = m_pWindow;
    return true;
}

// Uses the push-back slot, so it leaves no room for an UnGetChar until the byte is read. With a
// byte already pushed back it still works, because GetChar empties the slot first.
bool ZotStream::Peek(uint8_t& byte, ZotTermErr& err, CStringW& text)
{
    return GetChar(byte, err, text) && UnGetChar(byte, err, text);
}

bool ZotStream::PutStr(const CStringA& bytes, ZotTermErr& err, CStringW& text)
{
    return PutBytes(bytes.GetString(), size_t(bytes.GetLength()), err, text);
}

bool ZotStream::GetBytes(void* buffer, size_t size, size_t& got, ZotTermErr& err, CStringW& text)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    got = 0;
    while (got < size) {
        // A pushed-back byte precedes the window, so it has to go through ReadChar first. For 150
        // bytes with 100 in the window, 100 are copied, ReadChar refills the window and delivers
        // one, and the other 49 are copied if the new window holds that many.
        if (m_nPushBack < 0 && m_pWindow != m_pWindowEnd) {
            const size_t n = std::min(size - got, size_t(m_pWindowEnd - m_pWindow));
            std::memcpy(out + got, m_pWindow, n);
            m_pWindow += n;
            got += n;
            continue;
        }
        if (!ReadChar(out[got], err, text))
            return false;
        ++got;
    }
    return true;
}

bool ZotStream::ReadToCheckedEnd(ZotTermErr& err, CStringW& text)
{
    uint8_t block[4096];
    for (;;) {
        size_t got = 0;
        if (GetBytes(block, sizeof block, got, err, text))
            continue;
        // Reaching the end is the expected outcome, so its error is wiped before returning true.
        // Both tests must hold: the end kind alone does not show that this layer itself has
        // reported its end.
        if (err == ZotErrEndOfStream && IsEof()) {
            err = ZotErrNone;
            text.Empty();
            return true;
        }
        return false;
    }
}

bool ZotStream::PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // On failure the bytes before the failing one have already been accepted, and no count is
    // returned, so a caller cannot resume from the point of failure.
    for (size_t i = 0; i < size; ++i) {
        if (!PutChar(in[i], err, text))
            return false;
    }
    return true;
}

bool ZotStream::NotOpen(ZotTermErr& err, CStringW& text)
{
    return Failure(ZotErrGeneral, u"Stream not open", err, text);
}

bool ZotStream::PastEnd(ZotTermErr& err, CStringW& text)
{
    return Failure(ZotErrEndOfStream, u"Unexpected EOF in GetChar", err, text);
}

// ---- ZotFileStream ----------------------------------------------------------

ZotFileStream::ZotFileStream(const CStringW& path) : m_path(path), m_buffer(kTransferSize)
{
}

// A writer that was not closed successfully drops its temporary file when
// m_pOut goes, so the target keeps its old content.
ZotFileStream::~ZotFileStream()
{
    // A descriptor from AdoptForRead belongs to this object until Open moves it into m_handle and
    // sets m_nAdopted to -1. What is still here was not used by an Open.
    if (m_nAdopted >= 0)
        ::close(m_nAdopted);
}

bool ZotFileStream::Open(bool read, ZotTermErr& err, CStringW& text)
{
    if (!ZotStream::Open(read, err, text))
        return false;
    m_buffer.m_nSize = kTransferSize;
    m_buffer.m_nFilled = kTransferSize;
    m_buffer.m_nPushBack = -1;
    m_buffer.m_bEof = false;
    m_bWriteFailed = false;
    if (read) {
        m_buffer.m_nPos = kTransferSize; // empty: the first read fetches a block
        if (m_nAdopted >= 0) {
            m_handle.Attach(m_nAdopted);
            m_handle.SetPath(m_path);
            // Ownership has passed to m_handle; keeping the number here would make the destructor
            // close the descriptor a second time.
            m_nAdopted = -1;
        } else if (!XwOpenLocalFileForRead(m_path, m_handle, err, text)) {
            return false;
        }
    } else {
        // The result is dropped on purpose: whether the target can be written is decided by Create
        // below, whose error is the one reported.
        ZotTermErr ignoredErr;
        CStringW ignoredText;
        XwMakeWritable(m_path, ignoredErr, ignoredText);
        m_buffer.m_nPos = 0;
        m_pOut.Free();
        m_pOut.Attach(new CZotAtomicFile);
        if (!m_pOut->Create(m_path, kNewStreamFileMode, err, text)) {
            // text is both the source of the reason and the target of Format, so the reason is
            // copied out first.
            const CStringW reason = text;
            text.Format(u"Cannot open file '%s' for write: %s", m_path.GetString(), reason.GetString());
            m_pOut.Free();
            return false;
        }
    }
    m_bOpen = true;
    return true;
}

bool ZotFileStream::ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text)
{
    // The push-back comes before the end check, so a byte pushed back after the end was reported
    // can still be read.
    if (TakePushBack(byte))
        return true;
    if (!m_bOpen)
        return NotOpen(err, text);
    if (m_bEof)
        return PastEnd(err, text);
    if (!m_bRead)
        return Failure(ZotErrGeneral, u"not in read mode", err, text);
    bool eof = false;
    if (!XwReadCharFromLocalFile(m_handle, m_buffer, byte, eof, err, text))
        return false;
    // The end arrives through its own flag, apart from read failures. For a 10-byte file the
    // message names position 10; m_bEof then sends later calls to PastEnd without touching the
    // file again.
    if (eof) {
        byte = 0xFF;
        text.Format(u"End of file at pos %lld", (long long)GetPosition());
        m_bEof = true;
        err = ZotErrEndOfStream;
        return false;
    }
    ++m_nPos;
    if (byte == 10)
        ++m_nLines;
    return true;
}

// Whole runs of the read buffer are copied; everything else (the push-back,
// refilling the buffer, the end, failures) goes through ReadChar, so the two
// ways of reading cannot disagree. The file layer shows no window: it counts
// the line feeds of the bytes actually taken.
bool ZotFileStream::GetBytes(void* buffer, size_t size, size_t& got, ZotTermErr& err, CStringW& text)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    got = 0;
    while (got < size) {
        // Bulk copying is allowed only when neither this stream nor the buffer holds a pushed-back
        // byte or an end mark, and unread bytes remain. When a condition is missing, ReadChar
        // handles one byte and the test is made again.
        const bool plain = m_nPushBack < 0 && m_bOpen && m_bRead && !m_bEof && m_buffer.m_nPushBack < 0 &&
                           !m_buffer.m_bEof && m_buffer.m_nPos < m_buffer.m_nFilled;
        if (!plain) {
            if (!ReadChar(out[got], err, text))
                return false;
            ++got;
            continue;
        }
        const size_t n = std::min(size - got, size_t(m_buffer.m_nFilled - m_buffer.m_nPos));
        const uint8_t* from = m_buffer.m_pData + m_buffer.m_nPos;
        std::memcpy(out + got, from, n);
        // ReadChar counts line feeds byte by byte, so the bulk path has to count them too or
        // GetLineCount would depend on how the data was read.
        m_nLines += int(std::count(from, from + n, uint8_t(10)));
        m_buffer.m_nPos += uint32_t(n);
        m_nPos += int64_t(n);
        got += n;
    }
    return true;
}

bool ZotFileStream::PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        // PutChar takes over when the buffer is full and reports the proper error for a wrong
        // state. Writing 10000 bytes into an empty buffer copies 8192, lets PutChar flush and
        // store one byte, then copies the remaining 1807, which wait for a later flush.
        if (!(m_bOpen && !m_bRead && !m_bWriteFailed && m_buffer.m_nPos < m_buffer.m_nSize)) {
            if (!PutChar(in[done], err, text))
                return false;
            ++done;
            continue;
        }
        const size_t n = std::min(size - done, size_t(m_buffer.m_nSize - m_buffer.m_nPos));
        std::memcpy(m_buffer.m_pData + m_buffer.m_nPos, in + done, n);
        m_buffer.m_nPos += uint32_t(n);
        m_nPos += int64_t(n);
        done += n;
    }
    return true;
}

// Needs m_pOut, so it may be called only while open for writing. On failure the buffer keeps its
// bytes, but they are not tried again: PutChar and Close answer with the stored kind and text.
bool ZotFileStream::FlushWrite(ZotTermErr& err, CStringW& text)
{
    if (m_buffer.m_nPos == 0)
        return true;
    if (!m_pOut->Write(m_buffer.m_pData, m_buffer.m_nPos, err, text)) {
        m_bWriteFailed = true;
        m_failKind = err.m_kind;
        m_failText = text;
        return false;
    }
    m_buffer.m_nPos = 0;
    return true;
}

bool ZotFileStream::PutChar(uint8_t byte, ZotTermErr& err, CStringW& text)
{
    if (!m_bOpen)
        return NotOpen(err, text);
    if (m_bRead)
        return Failure(ZotErrGeneral, u"not in write mode", err, text);
    if (m_bWriteFailed)
        return Failure(m_failKind, m_failText, err, text);
    // Flushing waits until a byte finds the buffer full, so m_nPos may equal m_nSize between
    // calls, and the index used below stays within the buffer.
    if (m_buffer.m_nPos >= m_buffer.m_nSize && !FlushWrite(err, text))
        return false;
    m_buffer.m_pData[m_buffer.m_nPos++] = byte;
    ++m_nPos;
    return true;
}

bool ZotFileStream::Close(ZotTermErr& err, CStringW& text)
{
    if (!m_bOpen)
        return true;
    bool ok;
    if (m_bRead) {
        ok = m_handle.Close(err, text);
    } else {
        if (m_bWriteFailed) {
            err = m_failKind;
            text = m_failText;
            ok = false;
        } else {
            // The order matters: Commit must not run after a failed flush, or a file lacking its
            // last bytes would replace the target.
            ok = FlushWrite(err, text) && m_pOut->Commit(err, text);
        }
        m_pOut.Free(); // an uncommitted temporary file goes with it
    }
    // Once closed, a further Close returns true even if this one failed, so the first result is
    // the one that counts.
    Init();
    return ok;
}

// ---- ZotEncryptedStream -----------------------------------------------------

ZotEncryptedStream::ZotEncryptedStream(const CStringA& password)
    : m_password(reinterpret_cast<const unsigned char*>(password.GetString()),
                 reinterpret_cast<const unsigned char*>(password.GetString()) + password.GetLength())
{
}

ZotEncryptedStream::~ZotEncryptedStream()
{
    ReleaseContext();
    if (!m_password.empty())
        OPENSSL_cleanse(m_password.data(), m_password.size());
}

// Leaves no key, plaintext or context behind, so m_ctx is null whenever the stream is not open and
// Open can assign a new one without losing the old.
void ZotEncryptedStream::ReleaseContext() noexcept
{
    if (m_ctx) {
        EVP_CIPHER_CTX_free(m_ctx); // clears the key schedule
        m_ctx = nullptr;
    }
    OPENSSL_cleanse(m_in, sizeof m_in);
    // Must come before m_out is wiped: it adds the bytes already taken to the position and stops
    // GetChar from handing out erased bytes.
    SetWindow(nullptr, nullptr);
    OPENSSL_cleanse(m_out, sizeof m_out);
    m_nIn = m_nOut = 0;
}

// Unlike the free function Failure, which suits misuse such as reading a writer, this marks the
// stream as broken for the rest of its use.
bool ZotEncryptedStream::Fail(ZotErrType kind, const CStringW& message, ZotTermErr& err, CStringW& text)
{
    m_bFailed = true;
    m_failKind = kind;
    m_failText = message;
    return Failure(kind, message, err, text);
}

bool ZotEncryptedStream::DeriveKey(const unsigned char salt[8], unsigned char key[32], unsigned char iv[16],
                                   ZotTermErr& err, CStringW& text)
{
    static const unsigned char kNothing = 0;
    // A null password pointer would make the derivation return without
    // writing key or IV, so the empty password points at a real byte.
    const unsigned char* data = m_password.empty() ? &kNothing : m_password.data();
    // The file stores the salt but not the cipher, digest or iteration count, so changing one of
    // them here makes existing files undecryptable. The call returns the key length, 32 for this
    // cipher, on success and 0 on error.
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt, data, int(m_password.size()), 1024, key, iv) <= 0)
        return Failure(ZotErrGeneral, u"EVP_BytesToKey error", err, text);
    return true;
}

bool ZotEncryptedStream::Open(bool read, ZotTermErr& err, CStringW& text)
{
    if (!ZotStream::Open(read, err, text))
        return false;
    m_bFailed = false;
    m_bFinal = false;
    m_nIn = m_nOut = 0;
    if (!m_pInner)
        return Failure(ZotErrGeneral, u"no stream below the encryption", err, text);

    unsigned char salt[8];
    if (read) {
        for (unsigned char& b : salt) {
            uint8_t byte = 0;
            if (!m_pInner->GetChar(byte, err, text)) {
                // A file too short for its salt is damaged, not empty.
                if (err == ZotErrEndOfStream)
                    err = ZotErrGeneral;
                return false;
            }
            b = byte;
        }
    } else {
        ZotGenSalt8(salt);
    }

    m_ctx = EVP_CIPHER_CTX_new();
    if (!m_ctx)
        return Failure(ZotErrGeneral, u"EVP_CIPHER_CTX_new error", err, text);
    unsigned char key[32];
    unsigned char iv[16];
    bool ok = DeriveKey(salt, key, iv, err, text);
    if (ok) {
        const int rc = read ? EVP_DecryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, iv)
                            : EVP_EncryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, iv);
        if (rc != 1)
            ok = Failure(ZotErrGeneral, read ? u"EVP_DecryptInit_ex error" : u"EVP_EncryptInit_ex error", err, text);
    }
    // The context keeps its own key schedule, so these stack copies are wiped right after the
    // set-up, whether it succeeded or not.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    // The salt is sent after the cipher is ready, so a failed set-up puts nothing into the layer
    // below. It goes out unencrypted, since reading needs it before a key exists.
    if (ok && !read) {
        for (unsigned char b : salt) {
            if (!m_pInner->PutChar(b, err, text)) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        ReleaseContext();
        return false;
    }
    m_bOpen = true;
    return true;
}

// Takes up to a chunk of ciphertext from the layer below and decrypts it. The
// bytes decrypted before a failure of the layer below or of the padding check
// are handed out first; the failure follows them.
bool ZotEncryptedStream::Decrypt(ZotTermErr& err, CStringW& text)
{
    m_nOut = 0;
    SetWindow(nullptr, nullptr);
    bool innerEnd = false;
    ZotTermErr innerErr;
    CStringW innerText;
    bool innerFailed = false;
    size_t got = 0;
    // A false result can still come with got above 0, such as the short last piece of a file, so
    // those bytes are decrypted before the end or the failure is acted on.
    if (!m_pInner->GetBytes(m_in, kChunk, got, innerErr, innerText)) {
        if (innerErr == ZotErrEndOfStream && m_pInner->IsEof())
            innerEnd = true;
        else
            innerFailed = true;
    }
    const int n = int(got);
    int produced = 0;
    // With padding on, the cipher holds back the last full block, as it may be the padding. For
    // 4096 bytes of plaintext, stored as 4112, the first call takes 4096 and yields 4080, the
    // second takes 16 and yields the 16 held back, and the final step adds 0.
    if (n > 0 && EVP_DecryptUpdate(m_ctx, m_out, &produced, m_in, n) != 1)
        return Fail(ZotErrGeneral, u"EVP_DecryptUpdate error", err, text);
    m_nOut = produced;
    if (innerFailed) {
        m_bFailed = true;
        m_failKind = innerErr.m_kind;
        m_failText = innerText;
    } else if (innerEnd) {
        int last = 0;
        if (EVP_DecryptFinal_ex(m_ctx, m_out + m_nOut, &last) != 1 || last > 16) {
            m_bFailed = true;
            m_failKind = ZotErrGeneral;
            m_failText = u"EVP_DecryptFinal error on last block";
        } else {
            m_nOut += last;
            m_bFinal = true;
        }
    }
    SetWindow(m_out, m_out + m_nOut);
    return true;
}

bool ZotEncryptedStream::ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text)
{
    if (TakePushBack(byte))
        return true;
    if (!m_bOpen)
        return NotOpen(err, text);
    if (!m_bRead)
        return Failure(ZotErrGeneral, u"not in read mode", err, text);
    // The order of the tests delivers waiting bytes first, then a stored failure, then the end.
    // The loop is needed because Decrypt may succeed with an empty window: an empty plaintext is
    // stored as one 16-byte padding block, which yields no bytes.
    for (;;) {
        if (m_pWindow != m_pWindowEnd) {
            byte = *m_pWindow++;
            return true;
        }
        if (m_bFailed)
            return Failure(m_failKind, m_failText, err, text);
        if (m_bFinal || m_bEof) {
            // Set once the window is drained rather than when the last block is decrypted, so
            // IsEof stays false while bytes are still waiting.
            m_bEof = true;
            return Failure(ZotErrEndOfStream, u"EVP EndOfFile", err, text);
        }
        if (!Decrypt(err, text))
            return false;
    }
}

bool ZotEncryptedStream::PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        if (!(m_bOpen && !m_bRead && !m_bFailed && m_nIn < kChunk)) {
            if (!PutChar(in[done], err, text))
                return false;
            ++done;
            continue;
        }
        // m_nIn stays within 0 to kChunk. A chunk filled here is not encrypted yet; that happens
        // when PutChar meets the next byte, or in Close.
        const size_t n = std::min(size - done, size_t(kChunk - m_nIn));
        std::memcpy(m_in + m_nIn, in + done, n);
        m_nIn += int(n);
        m_nPos += int64_t(n);
        done += n;
    }
    return true;
}

// Sends the first n bytes of m_out. An n of 0 is normal, since fewer than 16 pending bytes give no
// complete block. A failure below is stored because the ciphertext would have a gap.
bool ZotEncryptedStream::SendOut(int n, ZotTermErr& err, CStringW& text)
{
    if (!m_pInner->PutBytes(m_out, size_t(n), err, text)) {
        m_bFailed = true;
        m_failKind = err.m_kind;
        m_failText = text;
        return false;
    }
    return true;
}

bool ZotEncryptedStream::EncryptPending(ZotTermErr& err, CStringW& text)
{
    if (m_nIn == 0)
        return true;
    int produced = 0;
    if (EVP_EncryptUpdate(m_ctx, m_out, &produced, m_in, m_nIn) != 1 || produced > m_nIn + 16)
        return Fail(ZotErrGeneral, u"UploadBuf encryption error", err, text);
    // Reset before sending, because the cipher has taken these bytes and its chaining state has
    // moved on; encrypting them again would produce different output.
    m_nIn = 0;
    return SendOut(produced, err, text);
}

bool ZotEncryptedStream::PutChar(uint8_t byte, ZotTermErr& err, CStringW& text)
{
    if (!m_bOpen)
        return NotOpen(err, text);
    if (m_bRead)
        return Failure(ZotErrGeneral, u"not in write mode", err, text);
    if (m_bFailed)
        return Failure(m_failKind, m_failText, err, text);
    if (m_nIn == kChunk && !EncryptPending(err, text))
        return false;
    m_in[m_nIn++] = byte;
    ++m_nPos;
    return true;
}

bool ZotEncryptedStream::Close(ZotTermErr& err, CStringW& text)
{
    if (!m_bOpen)
        return true;
    if (!m_bRead) {
        bool ok;
        if (m_bFailed) {
            ok = Failure(m_failKind, m_failText, err, text);
        } else if (!EncryptPending(err, text)) {
            ok = false;
        } else {
            int last = 0;
            // Padding adds 1 to 16 bytes, so one more block comes out here even when the data ends
            // on a block boundary. For 20 bytes the update yields 16 and this step 16, which with
            // the salt makes 40 stored bytes.
            if (EVP_EncryptFinal_ex(m_ctx, m_out, &last) != 1 || last > 16)
                ok = Fail(ZotErrGeneral, u"flush encryption error", err, text);
            else
                ok = SendOut(last, err, text);
        }
        // Closing the file layer at this point would commit a file with incomplete ciphertext over
        // the old one.
        if (!ok) {
            // The layer below stays open: its destructor drops what it wrote.
            ReleaseContext();
            Init();
            return false;
        }
    }
    ReleaseContext();
    // For a reader this is the whole result: a decryption failure met earlier was reported by the
    // read calls and is not repeated by Close.
    const bool ok = m_pInner ? m_pInner->Close(err, text) : true;
    Init();
    return ok;
}

// ---- chains -----------------------------------------------------------------

namespace {

// Builds from the bottom up, and whichever pointer holds the topmost layer owns everything beneath
// it, so an early return destroys the partial chain, including a temporary file already begun.
bool OpenChain(const CStringW& path, bool compressed, const CStringA& password, bool read,
               ZOT::CZotAutoPtr<ZotStream>& stream, ZotTermErr& err, CStringW& text, CZotHandle* adopt = nullptr)
{
    auto* file = new ZotFileStream(path);
    ZOT::CZotAutoPtr<ZotStream> top(file);
    if (adopt)
        file->AdoptForRead(adopt->Release());
    if (!top->Open(read, err, text))
        return false;
    if (compressed) {
        // Encryption sits below compression, so a writer compresses first and encrypts the result;
        // ciphertext hardly compresses. A password given without compression has no effect, and
        // the data is stored as it is.
        if (!password.IsEmpty()) {
            ZOT::CZotAutoPtr<ZotStream> crypt(new ZotEncryptedStream(password));
            // The file layer must be open by now, as the Open that follows reads or writes the
            // salt through it. Detach hands over ownership, so top is empty until the new layer is
            // assigned to it.
            crypt->SetInner(top.Detach());
            if (!crypt->Open(read, err, text))
                return false;
            top = crypt;
        }
        ZOT::CZotAutoPtr<ZotStream> zip(new ZotZipFileStream);
        zip->SetInner(top.Detach());
        if (!zip->Open(read, err, text))
            return false;
        top = zip;
    }
    stream = top;
    return true;
}

} // namespace

bool XwOpenFileRead(const CStringW& path, bool compressed, const CStringA& password,
                    ZOT::CZotAutoPtr<ZotStream>& stream, ZotTermErr& err, CStringW& text)
{
    return OpenChain(path, compressed, password, true, stream, err, text);
}

// The descriptor leaves handle before the first layer is opened, so the caller no longer owns it
// even when this returns false.
bool XwOpenHandleRead(CZotHandle& handle, const CStringW& path, bool compressed, const CStringA& password,
                      ZOT::CZotAutoPtr<ZotStream>& stream, ZotTermErr& err, CStringW& text)
{
    return OpenChain(path, compressed, password, true, stream, err, text, &handle);
}

// On success the temporary file already exists and, when the encrypted layer is in use, the salt
// has been passed to the file layer, even if the caller writes nothing.
bool XwOpenFileWrite(const CStringW& path, bool compressed, const CStringA& password,
                     ZOT::CZotAutoPtr<ZotStream>& stream, ZotTermErr& err, CStringW& text)
{
    return OpenChain(path, compressed, password, false, stream, err, text);
}
