#pragma once
// The library's random-access byte stream and its two implementations: a file
// over the C library's buffered files, and a stream over a byte array held in
// memory. Text decoders and encoders, the key-value tree file and the item and
// cache files read and write through the abstract CZotStream.
//
// Every operation that can fail returns true on success; on failure it
// returns false and writes a message into the CStringW passed last (on
// success that text is left as it was). The only exception: a memory stream
// whose array cannot grow raises the array's out-of-memory exception.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zot-list.h"
#include "zot-string.h"

/** Seek origins. */
enum : int {
    ZOT_SEEK_SET = 0, // from the start
    ZOT_SEEK_CUR = 1, // from the current position
    ZOT_SEEK_END = 2, // from the end
};

/** A random-access byte stream. One thread at a time. */
class CZotStream
{
public:
    virtual ~CZotStream() = default;

    /**
     * Reads up to size bytes at the current position.
     * @param bytesRead the count delivered; fewer than size only at the end of
     *        the data, after which the stream reports EndOfFile
     * @return false on a read error, and when the stream had already come to
     *         its end ("Premature end of file")
     */
    virtual bool Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error) = 0;
    /** Writes all size bytes, or fails. */
    virtual bool Write(const void* data, size_t size, CStringW& error) = 0;
    /** Moves the position; origin is ZOT_SEEK_SET, ZOT_SEEK_CUR or ZOT_SEEK_END. */
    virtual bool Seek(long offset, int origin, CStringW& error) = 0;
    /** The length in bytes, -1 on failure. */
    virtual long GetLength() = 0;
    /** The current position, -1 on failure. */
    virtual long GetPosition() = 0;
    /** True once a read came up short. */
    virtual bool EndOfFile() const = 0;
    virtual bool Close(CStringW& error) = 0;
    /** The path for messages; "<memory>" for a memory stream. */
    virtual CStringW GetFilePath() const = 0;
};

/**
 * A file over the C library's buffered files (64-bit offsets). After a read
 * has come up short, Read, Seek and Seek64 fail with "Premature end of file"
 * until the next open; Write, GetLength, GetPosition and Close still work.
 * The stored error code is the errno of the last failure (0 for none).
 */
class CZotFile : public CZotStream
{
public:
    CZotFile() noexcept = default;
    /** Closes the file, ignoring the result. */
    ~CZotFile() override;
    CZotFile(const CZotFile&) = delete;
    CZotFile& operator=(const CZotFile&) = delete;

    /**
     * Opens path with the system's open (flags, permissions, subject to the
     * process's file-creation mask) and attaches a buffered file in the stdio
     * mode. Fails when the file is already open ("Opening file on description
     * that is already open", the open file stays as it was).
     */
    bool OpenUnixFile(const char16_t* path, int openFlags, unsigned short permissions, const char* stdioMode,
                      CStringW& error);
    /** O_RDONLY, "rb". */
    bool OpenForRead(const char16_t* path, CStringW& error);
    /** O_WRONLY | O_CREAT | O_TRUNC, "wb": rewrites the file in place. */
    bool CreateOrRewrite(const char16_t* path, CStringW& error);
    /** O_WRONLY | O_CREAT | O_APPEND, "ab", positioned at the end; when that
     *  positioning fails the call fails and the file stays open. */
    bool CreateOrOpenForAppend(const char16_t* path, CStringW& error);
    /** O_RDWR | O_CREAT, "r+b". */
    bool CreateOrOpenForReadWrite(const char16_t* path, CStringW& error);

    bool Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error) override;
    bool Write(const void* data, size_t size, CStringW& error) override;
    bool Seek(long offset, int origin, CStringW& error) override;
    /** The size the system reports for the open file; bytes still waiting in
     *  the C library's buffer are not counted. */
    long GetLength() override;
    long GetPosition() override;
    bool EndOfFile() const override { return m_bEndOfFile; }
    /** The file counts as closed afterwards whatever fclose answered; true
     *  when it was not open. */
    bool Close(CStringW& error) override;
    /** The path of the last open. */
    CStringW GetFilePath() const override { return m_path; }
    virtual bool Seek64(long long offset, int origin, CStringW& error);

    /** Close with the message thrown away. */
    bool Close();
    bool IsOpen() const noexcept { return m_stream != nullptr; }

    /** "<system text> (error <n>)" for the stored error code. */
    CStringW GetErrorMessage() const;
    int GetRawErrorCode() const noexcept { return m_nErrorCode; }
    int GetStdErrorCode() const noexcept { return m_nErrorCode; }

private:
    void ResetErrorCode() noexcept { m_nErrorCode = 0; }
    void UpdateErrorCode() noexcept;
    bool VerifyFileIsOpen(CStringW& error);
    bool VerifyNotEndOfFile(CStringW& error);
    bool VerifyIsNotAlreadyOpen(CStringW& error);
    /** Repositions the file when the direction of transfer changes, as the C
     *  library requires between reads and writes on a file open for update. */
    bool SyncReadWrite(bool write, CStringW& error);
    void FormatFileOpenError(CStringW& error) const;
    void FormatReadError(CStringW& error) const;
    void FormatWriteError(CStringW& error) const;
    int do_fseek(long long offset, int origin);
    long long do_ftell();

    CStringW m_path;
    FILE* m_stream = nullptr;
    bool m_bLastWrite = false; // the last transfer was a write
    bool m_bEndOfFile = false; // a read came up short; cleared only by an open
    int m_nErrorCode = 0;
};

/**
 * A stream over bytes in memory. In read mode it reads a range it does not
 * own (which must outlive the stream); in write mode it appends to its target
 * array: its own, or a caller's array it does not own. Reading in write mode
 * and writing in read mode are caller errors (reported to the assertion
 * routine).
 */
class CZotMemoryStream : public CZotStream
{
public:
    /** No range, read mode, writes go to the stream's own array. */
    CZotMemoryStream() noexcept;
    /**
     * Over a caller's array, which receives the writes. In read mode (write
     * false) the range is the array's bytes, which nobody else may resize
     * while the stream reads them. With compare set, writes are compared
     * against the range instead of appended.
     */
    CZotMemoryStream(ZOT::CZotArray<uint8_t>& array, bool write, bool compare);
    /** Reads a caller's constant array; writes would go to the own array. */
    explicit CZotMemoryStream(const ZOT::CZotArray<uint8_t>& array);
    CZotMemoryStream(const CZotMemoryStream&) = delete;
    CZotMemoryStream& operator=(const CZotMemoryStream&) = delete;

    /** Reads [data, data + length), or with data null the bytes now in the
     *  target array (what was just written). Position 0, read mode. */
    void OpenMemToRead(const uint8_t* data, size_t length);
    /** Empties the target array, sets its grow step and switches to write mode. */
    void OpenMemToWrite(unsigned growBy);
    /** The target array's bytes in write mode, else the start of the range. */
    const uint8_t* GetData() const noexcept;

    /** A null buffer skips the bytes. */
    bool Read(void* buffer, size_t size, size_t& bytesRead, CStringW& error) override;
    bool Write(const void* data, size_t size, CStringW& error) override;
    /**
     * Moves the read position. ZOT_SEEK_END counts backwards: offset 3 from
     * the end of 10 bytes is position 7. A position outside the range is
     * clamped to it and the call fails. The end-of-data flag is not cleared.
     */
    bool Seek(long offset, int origin, CStringW& error) override;
    long GetLength() override;
    long GetPosition() override;
    bool EndOfFile() const override { return m_bEndOfData; }
    bool Close(CStringW& error) override;
    CStringW GetFilePath() const override;

private:
    bool RangeIsSet() const noexcept { return m_start && m_read && m_end; }
    /** Grows the target by size bytes (geometrically, so long runs of small
     *  writes stay linear) and returns where the new bytes go. */
    uint8_t* GrowTarget(size_t size);

    bool m_bWrite = false;
    bool m_bCompare = false;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_read = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_bEndOfData = false;
    ZOT::CZotArray<uint8_t>* m_pTarget;
    ZOT::CZotArray<uint8_t> m_own;
    unsigned m_growBy = 0;
};
