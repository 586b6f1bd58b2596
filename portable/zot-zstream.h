#pragma once
// The sequential byte stream and its layers. A stream is opened once for
// reading or for writing and moves one byte at a time, with one byte of
// push-back. Streams stack into a chain in which each layer owns the layer
// below it: the file layer at the bottom, optionally the encrypted layer
// (AES-256-CBC after an 8-byte salt) and the gzip layer (gzio.h) above.
// XwOpenFileRead and XwOpenFileWrite build and open a whole chain for a path.
//
// Every fallible operation returns a bool and takes a ZotTermErr and a
// CStringW last: kind 6 for a failure, kind 19 for the end of the data.
//
// A chain written to a file replaces the file only when its top layer is
// closed successfully: the file layer writes into a temporary file beside the
// target and renames it over the target on Close. A chain that is deleted
// without Close, or whose Close fails, leaves the old file untouched.
//
// A chain is used by one thread at a time.

#include <cstdint>
#include <vector>

#include "zot-error.h"
#include "zot-fileio.h"
#include "zot-ptr.h"
#include "zot-string.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

/**
 * The sequential stream: the state every layer shares and the push-back.
 * Each layer implements ReadChar, PutChar and Close and calls the base Open
 * first in its own Open. A layer that decodes into a buffer of its own shows
 * the bytes not yet taken as its window, from which GetChar and GetBytes
 * hand them out without calling the layer.
 */
class ZotStream
{
public:
    ZotStream() = default;
    virtual ~ZotStream() = default;
    ZotStream(const ZotStream&) = delete;
    ZotStream& operator=(const ZotStream&) = delete;

    /**
     * Starts a use of the stream: sets the mode, clears the end flag, the
     * push-back, the position and the line count. Layers call it first and
     * set the open flag once their own opening succeeded.
     * @return false with "Stream already open" (kind 6) when open.
     */
    virtual bool Open(bool read, ZotTermErr& err, CStringW& text);

    /** The next byte (a pushed-back byte first).
     *  @return false with kind 19 at the end of the data, kind 6 on failure. */
    bool GetChar(uint8_t& byte, ZotTermErr& err, CStringW& text)
    {
        // Decoded bytes come straight from the layer's window; the layer's
        // own ReadChar runs only to refill it, at the end, on failures and
        // for a pushed-back byte (which hides the window until it is taken).
        // The position counts the window's bytes when asked, not per byte.
        if (m_pWindow != m_pWindowEnd) {
            byte = *m_pWindow++;
            return true;
        }
        return ReadChar(byte, err, text);
    }

    /** True once the end of the data has been reported. */
    virtual bool IsEof() const { return m_bEof; }

    /** Adds one byte. */
    virtual bool PutChar(uint8_t byte, ZotTermErr& err, CStringW& text) = 0;

    /**
     * Up to size bytes, exactly as that many GetChar calls would hand them
     * out: got is the count delivered, and a false result carries the
     * failure of the GetChar that stopped the run (kind 19 at the end of the
     * data). Layers with a buffer override it to move whole blocks.
     */
    virtual bool GetBytes(void* buffer, size_t size, size_t& got, ZotTermErr& err, CStringW& text);

    /** PutChar of each of the size bytes in order; the first failure ends it.
     *  Layers with a buffer override it to move whole blocks. */
    virtual bool PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text);

    /**
     * Finishes this layer's output, then closes the layer below; true when
     * not open. Ends with Init in every case.
     */
    virtual bool Close(ZotTermErr& err, CStringW& text) = 0;

    bool IsOpen() const noexcept { return m_bOpen; }
    bool IsReading() const noexcept { return m_bRead; }
    /** Bytes taken or given since Open, less the pushed-back byte. */
    int64_t GetPosition() const noexcept { return m_nPos + (m_pWindow - m_pWindowBase); }
    /** Line feeds taken (counted by the file layer only). */
    int GetLineCount() const noexcept { return m_nLines; }

    /** Clears the open and end flags, the push-back, position and line count. */
    void Init() noexcept;

    /** Keeps byte for the next GetChar.
     *  @return false with "cannot unget char" (kind 6) when one is kept already. */
    bool UnGetChar(uint8_t byte, ZotTermErr& err, CStringW& text);

    /** The next byte, left to be read again. */
    bool Peek(uint8_t& byte, ZotTermErr& err, CStringW& text);

    /** PutChar of each byte in order; the first failure ends it. */
    bool PutStr(const CStringA& bytes, ZotTermErr& err, CStringW& text);

    /**
     * Reads and drops the rest of the data up to its clean end. A gzip layer
     * compares its check value and length only there, so a reader that stops
     * after its last record calls this before it trusts what it read.
     * @return true at the clean end; false with the failure that came first
     *         (a damaged, cut or extended file)
     */
    bool ReadToCheckedEnd(ZotTermErr& err, CStringW& text);

    /** Attaches the layer below (before Open); this layer owns it from now on. */
    void SetInner(ZotStream* inner) noexcept
    {
        m_pInner.Free();
        m_pInner.Attach(inner);
    }
    ZotStream* GetInner() const noexcept { return m_pInner; }

protected:
    /** What GetChar does when the window is empty or a byte is pushed back:
     *  the layer's own reading of the next byte. */
    virtual bool ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text) = 0;

    /** Shows [begin, end) as the bytes GetChar hands out next; the bytes
     *  taken from the old window join the position. Cleared by Open and
     *  Init; a layer clears it itself before its buffer changes. */
    void SetWindow(const uint8_t* begin, const uint8_t* end) noexcept
    {
        m_nPos += m_pWindow - m_pWindowBase;
        m_pWindowBase = m_pWindow = begin;
        m_pWindowEnd = end;
        m_pHiddenEnd = end;
    }

    /** Hands out the pushed-back byte when there is one, and shows the
     *  window again. */
    bool TakePushBack(uint8_t& byte) noexcept
    {
        if (m_nPushBack < 0)
            return false;
        byte = uint8_t(m_nPushBack);
        m_nPushBack = -1;
        ++m_nPos;
        m_pWindowEnd = m_pHiddenEnd;
        return true;
    }
    /** The failure of GetChar and PutChar on a layer that is not open. */
    static bool NotOpen(ZotTermErr& err, CStringW& text);
    /** The failure of GetChar after the end was reported. */
    static bool PastEnd(ZotTermErr& err, CStringW& text);

    bool m_bOpen = false;
    bool m_bRead = false;
    bool m_bEof = false;
    int m_nPushBack = -1;
    int64_t m_nPos = 0; // taken before the window began (see GetPosition)
    int m_nLines = 0;
    const uint8_t* m_pWindowBase = nullptr; // where the window began
    const uint8_t* m_pWindow = nullptr;
    const uint8_t* m_pWindowEnd = nullptr;  // equals m_pWindow while a byte is pushed back
    const uint8_t* m_pHiddenEnd = nullptr;  // the window's real end
    ZOT::CZotAutoPtr<ZotStream> m_pInner;

private:
    void ClearWindow() noexcept { m_pWindowBase = m_pWindow = m_pWindowEnd = m_pHiddenEnd = nullptr; }
};

/**
 * The bottom layer: a local file. Reading goes through an 8,192-byte buffer.
 * Writing goes into a temporary file beside the target (new files get mode
 * 0644 less the file-creation mask, an existing file keeps its mode) that a
 * successful Close renames over the target; destroying the layer without a
 * successful Close drops the temporary file.
 */
class ZotFileStream : public ZotStream
{
public:
    explicit ZotFileStream(const CStringW& path);
    ~ZotFileStream() override;

    bool Open(bool read, ZotTermErr& err, CStringW& text) override;
    /** At the end of the file: "End of file at pos %d" (kind 19) once, then
     *  "Unexpected EOF in GetChar". */
    bool ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text) override;
    /** "not in write mode" (kind 6) on a file opened for reading. */
    bool PutChar(uint8_t byte, ZotTermErr& err, CStringW& text) override;
    bool GetBytes(void* buffer, size_t size, size_t& got, ZotTermErr& err, CStringW& text) override;
    bool PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text) override;
    /** Reading: closes the file. Writing: writes the waiting bytes and
     *  replaces the target; on failure the target keeps its old content. */
    bool Close(ZotTermErr& err, CStringW& text) override;

    const CStringW& GetPath() const noexcept { return m_path; }
    /** The next Open for reading uses descriptor (taken over) instead of
     *  opening the path. */
    void AdoptForRead(int descriptor) { m_nAdopted = descriptor; }

private:
    bool FlushWrite(ZotTermErr& err, CStringW& text);

    int m_nAdopted = -1;

    CStringW m_path;
    CZotHandle m_handle;                     // reading
    ZOT::CZotAutoPtr<CZotAtomicFile> m_pOut; // writing
    CZotBuffer m_buffer;
    // A failed write makes every later write and the Close fail, so a file
    // with a hole in it never replaces the old one.
    bool m_bWriteFailed = false;
    ZotErrType m_failKind = ZotErrNone;
    CStringW m_failText;
};

/**
 * AES-256-CBC over the layer below. The stored form is an 8-byte random salt
 * followed by the ciphertext with PKCS#7 padding; key and IV come from
 * EVP_BytesToKey (SHA-1, the salt, the password's bytes as given, 1024
 * iterations). A wrong password is not detected here: it decrypts to other
 * bytes and usually fails the padding check at the end ("EVP_DecryptFinal
 * error on last block", kind 6). After the end of the data every GetChar
 * answers "EVP EndOfFile" (kind 19).
 */
class ZotEncryptedStream : public ZotStream
{
public:
    explicit ZotEncryptedStream(const CStringA& password);
    ~ZotEncryptedStream() override;

    /** Reading takes the salt from the layer below, writing sends a fresh
     *  one to it. A layer below that ends inside the salt fails with kind 6. */
    bool Open(bool read, ZotTermErr& err, CStringW& text) override;
    bool ReadChar(uint8_t& byte, ZotTermErr& err, CStringW& text) override;
    bool PutChar(uint8_t byte, ZotTermErr& err, CStringW& text) override;
    bool PutBytes(const void* data, size_t size, ZotTermErr& err, CStringW& text) override;
    /** Writing: encrypts what waits, writes the last block, closes the layer
     *  below. A failure leaves the layer below open for its destructor. */
    bool Close(ZotTermErr& err, CStringW& text) override;

    /** Bytes collected before one cipher call; the stored bytes do not
     *  depend on it. */
    static constexpr int kChunk = 4096;

private:
    bool DeriveKey(const unsigned char salt[8], unsigned char key[32], unsigned char iv[16], ZotTermErr& err,
                   CStringW& text);
    bool Fail(ZotErrType kind, const CStringW& message, ZotTermErr& err, CStringW& text);
    bool Decrypt(ZotTermErr& err, CStringW& text);
    bool EncryptPending(ZotTermErr& err, CStringW& text);
    bool SendOut(int n, ZotTermErr& err, CStringW& text);
    void ReleaseContext() noexcept;

    std::vector<unsigned char> m_password; // wiped when the layer ends
    EVP_CIPHER_CTX* m_ctx = nullptr;
    unsigned char m_in[kChunk];       // ciphertext read or plaintext waiting to be encrypted
    unsigned char m_out[kChunk + 32]; // plaintext waiting to be handed out or ciphertext to send
    int m_nIn = 0;
    int m_nOut = 0; // bytes in m_out: handed out through the window when reading
    bool m_bFinal = false;  // the last block has been decrypted
    bool m_bFailed = false; // a failure is repeated by every later call
    ZotErrType m_failKind = ZotErrNone;
    CStringW m_failText;
};

/**
 * Builds and opens the chain for reading path: the file alone, or with the
 * gzip layer on top when compressed, with the encrypted layer between them
 * when password is not empty (the password is used only with compression).
 * A compressed file reads cleanly to its end only when every member ends
 * with a matching CRC-32 and length; a short, damaged or wrongly decrypted
 * file fails with kind 6.
 * @param stream must be empty; receives the top layer on success only.
 * @return false with the failing layer's err and text; nothing built is kept.
 */
bool XwOpenFileRead(const CStringW& path, bool compressed, const CStringA& password,
                    ZOT::CZotAutoPtr<ZotStream>& stream, ZotTermErr& err, CStringW& text);

/**
 * XwOpenFileRead for a file already open for reading as handle, which the
 * chain takes over (it is closed with the chain, or at once on failure);
 * path only names the file in messages.
 */
bool XwOpenHandleRead(CZotHandle& handle, const CStringW& path, bool compressed, const CStringA& password,
                      ZOT::CZotAutoPtr<ZotStream>& stream, ZotTermErr& err, CStringW& text);

/** The same for writing. The file is replaced when the top layer's Close
 *  succeeds; until then, and if it fails, the old file stays as it was. */
bool XwOpenFileWrite(const CStringW& path, bool compressed, const CStringA& password,
                     ZOT::CZotAutoPtr<ZotStream>& stream, ZotTermErr& err, CStringW& text);
