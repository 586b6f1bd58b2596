#pragma once
// The compact binary record format of the built-in identity tables (the
// identity options, the code pages with the standard field set, and the
// field-recognition rules), also read by the script in the page. All
// integers are little-endian with no alignment; strings are UTF-8 behind a
// 1-, 3- or 7-byte length prefix, scrambled byte by byte with a pad that
// starts at QVB_GARBLE_INITIAL for every string and grows by QVB_GARBLE_STEP
// after each byte. Lists are an int32 count followed by their elements.
//
// Reading fails softly: every Load returns false and says why in the error
// text. A length prefix is checked against the bytes the stream has left
// before anything is allocated for it, so a damaged table cannot make the
// reader allocate more than the table holds.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FFIdentity.h"
#include "zot-stream.h"
#include "zot-string.h"

/** The string scramble's pad: its value for the first byte of every string,
 *  and what it grows by after each byte. Shared with the page script and
 *  data/gen-identity-tables.py, which reads them from here. */
inline constexpr uint8_t QVB_GARBLE_INITIAL = 0xA5;
inline constexpr uint8_t QVB_GARBLE_STEP = 0x3D;

/** A list count at or above this is reported (and still read). */
inline constexpr int32_t MAX_STORED_CONTAINER_SIZE = 100000000;

/** Scrambles or unscrambles count bytes in place (the scramble is its own
 *  inverse). */
void QvGarbleTableBytes(uint8_t* bytes, size_t count);

/** Reads the elements of the table format from a stream it does not own. */
class CQvInputBinaryStream
{
public:
    explicit CQvInputBinaryStream(CZotStream& stream) : m_stream(stream) {}
    CQvInputBinaryStream(const CQvInputBinaryStream&) = delete;
    CQvInputBinaryStream& operator=(const CQvInputBinaryStream&) = delete;

    /** Reads a length element; the 16-bit value 65534 fails with
     *  "UNICODE string prefix". */
    bool ReadStringLength(uint32_t& length, CStringW& error);
    /**
     * Reads a scrambled string into text (emptied first). Fails with
     * "truncated data" when the table holds fewer bytes than the length
     * says, and with the UTF-8 decoder's text for malformed bytes.
     */
    bool ReadStringUTF8Garbled(CStringW& text, CStringW& error);
    bool ReadBitComb(TBitComb& bits, CStringW& error);
    /**
     * Fixed-size elements. Like the stream's own Read, an element that finds
     * fewer bytes than it needs is not rejected (the missing bytes read as
     * zero) but leaves the stream at its end, so the next read fails with
     * "Premature end of file".
     */
    bool ReadByte(uint8_t& value, CStringW& error);
    bool ReadInt16(int16_t& value, CStringW& error);
    bool ReadInt32(int32_t& value, CStringW& error);
    bool ReadUInt32(uint32_t& value, CStringW& error);

    CZotStream& GetStream() { return m_stream; }

private:
    bool ReadRaw(void* buffer, size_t size, CStringW& error);
    /** Room for n bytes: the built-in buffer up to its size, else the heap. */
    uint8_t* Scratch(size_t n);

    CZotStream& m_stream;
    uint8_t m_buffer[256];
    std::unique_ptr<uint8_t[]> m_heap;
    size_t m_heapSize = 0;
};

/** Writes the elements of the table format to a stream it does not own. */
class CQvOutputBinaryStream
{
public:
    explicit CQvOutputBinaryStream(CZotStream& stream) : m_stream(stream) {}
    CQvOutputBinaryStream(const CQvOutputBinaryStream&) = delete;
    CQvOutputBinaryStream& operator=(const CQvOutputBinaryStream&) = delete;

    /** 0..254 as one byte; up to 65533 as 255 and 16 bits; above as 255,
     *  65535 and 32 bits. */
    bool WriteStringLength(uint32_t length, CStringW& error);
    /** A length element and the bytes as they are; count < 0 means up to
     *  the first zero byte. */
    bool WriteString(const void* bytes, int count, CStringW& error);
    /** The text's UTF-8 form, scrambled, behind its length. */
    bool WriteStringUTF8Garbled(const CStringW& text, CStringW& error);
    bool WriteBitComb(const TBitComb& bits, CStringW& error);
    bool WriteByte(uint8_t value, CStringW& error);
    bool WriteInt16(int16_t value, CStringW& error);
    bool WriteInt32(int32_t value, CStringW& error);
    bool WriteUInt32(uint32_t value, CStringW& error);

    CZotStream& GetStream() { return m_stream; }

private:
    CZotStream& m_stream;
};

// ---- records ------------------------------------------------------------------------
//
// Load reads one record in place (the target is cleared first where the
// record says so); Store writes the same layout. A list is read by appending
// a default element and loading it in place; the first element that fails
// ends the list with failure and the elements before it stay.

bool Load(CQvInputBinaryStream& in, CStringW& text, CStringW& error);
bool Load(CQvInputBinaryStream& in, CIdentity::COption& option, CStringW& error);
bool Load(CQvInputBinaryStream& in, CIdentity::COptionVariant& variant, CStringW& error);
bool Load(CQvInputBinaryStream& in, CCodePageWithBitComb& codePage, CStringW& error);
bool Load(CQvInputBinaryStream& in, CIdentityFieldSet::CGroup& group, CStringW& error);
bool Load(CQvInputBinaryStream& in, CIdentityFieldSet::CStandardGroup& group, CStringW& error);
bool Load(CQvInputBinaryStream& in, CIdentityField& field, CStringW& error);
bool Load(CQvInputBinaryStream& in, CIdentityFieldSet& fieldSet, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldFormat& format, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldFormat::CSelOption& option, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldFormat::CSectionSpec& layout, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldFormat::CSection& section, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldFormat::CPart& part, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldFormat::CEntry& entry, CStringW& error);
bool Load(CQvInputBinaryStream& in, CMatchStringData& match, CStringW& error);
bool Load(CQvInputBinaryStream& in, CTitleStringData& title, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldNameRules& rules, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldNameRules::CFieldKey& key, CStringW& error);
bool Load(CQvInputBinaryStream& in, CFieldRule& rule, CStringW& error);

bool Store(CQvOutputBinaryStream& out, const CStringW& text, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CIdentity::COption& option, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CIdentity::COptionVariant& variant, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CCodePageWithBitComb& codePage, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CIdentityFieldSet::CGroup& group, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CIdentityFieldSet::CStandardGroup& group, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CIdentityField& field, CStringW& error);
/** The standard field list (not the index), standard groups, summary and
 *  custom group. */
bool Store(CQvOutputBinaryStream& out, const CIdentityFieldSet& fieldSet, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldFormat& format, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CSelOption& option, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CSectionSpec& layout, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CSection& section, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CPart& part, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CEntry& entry, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CMatchStringData& match, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CTitleStringData& title, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldNameRules& rules, CStringW& error);
bool Store(CQvOutputBinaryStream& out, const CFieldNameRules::CFieldKey& key, CStringW& error);
/** A rule is stored with its reduction when it has computed one. */
bool Store(CQvOutputBinaryStream& out, const CFieldRule& rule, CStringW& error);

/** Reports a stored count that no table can hold; reading goes on. */
void QvCheckStoredCount(int32_t count);

template <typename T, class Traits>
bool Load(CQvInputBinaryStream& in, ZOT::CZotList<T, Traits>& list, CStringW& error)
{
    int32_t count = 0;
    if (!in.ReadInt32(count, error))
        return false;
    QvCheckStoredCount(count);
    list.RemoveAll();
    for (int32_t i = 0; i < count; ++i) {
        // Loaded in place: no copy of a filled element is ever made.
        POSITION pos = list.AddTail(T());
        if (!Load(in, list.GetAt(pos), error))
            return false;
    }
    return true;
}

template <typename T, class Traits>
bool Store(CQvOutputBinaryStream& out, const ZOT::CZotList<T, Traits>& list, CStringW& error)
{
    if (!out.WriteInt32(static_cast<int32_t>(list.GetCount()), error))
        return false;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        if (!Store(out, list.GetNext(pos), error))
            return false;
    return true;
}

// ---- whole tables -----------------------------------------------------------------------

/** Reads a QVB_OPTIONS table into a list of options. */
bool QvLoadOptionsTable(const uint8_t* bytes, size_t size, CQVList<CIdentity::COption>& options,
                        CStringW& error);
/** Writes the QVB_FIELDS layout of an identity: its code pages, then its
 *  field set. */
bool QvStoreFieldsTable(CQvOutputBinaryStream& out, const CIdentity& identity, CStringW& error);
/** Writes the QVB_RULES layout of an identity's m_lsAllRules. */
bool QvStoreRulesTable(CQvOutputBinaryStream& out, const CIdentity& identity, CStringW& error);
