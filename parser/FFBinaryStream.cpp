/*
 * Turns identity data (options, field sets, code pages and field name rules) into binary tables
 * and back. The lower layer reads and writes little-endian numbers and length-prefixed, garbled
 * UTF-8 strings. On top of it, overloaded Load and Store functions handle one record type each and
 * call each other for nested records. The records shown carry no field names or tags: a value is
 * known only by its position, so a Load and its Store must name the same members in the same order
 * and change together. Failures travel up as false with a text in error, and the && chains stop at
 * the first one.
 */
#include "FFBinaryStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zot-trace.h"
#include "zot-utf.h"

// XORs byte i with QVB_GARBLE_INITIAL + i * QVB_GARBLE_STEP modulo 256. XOR undoes itself, so the
// same call garbles on output and restores on input. The pad starts afresh with each call, so a
// string must be passed in one piece; a second call for its tail would use the wrong pad values.
void QvGarbleTableBytes(uint8_t* bytes, size_t count)
{
    uint8_t pad = QVB_GARBLE_INITIAL;
    for (size_t i = 0; i < count; ++i) {
        bytes[i] ^= pad;
        pad = static_cast<uint8_t>(pad + QVB_GARBLE_STEP);
    }
}

// Only reports a count at or above the limit. It returns nothing, so the callers carry on with the
// count as read.
void QvCheckStoredCount(int32_t count)
{
    if (count >= MAX_STORED_CONTAINER_SIZE)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nCount < MAX_STORED_CONTAINER_SIZE", count);
}

// ---- input ------------------------------------------------------------------------------

bool CQvInputBinaryStream::ReadRaw(void* buffer, size_t size, CStringW& error)
{
    // A stream that ends early is not an error here: the missing tail is filled with zero bytes
    // and the result is true. For example, a four-byte number of which only 05 01 is left reads as
    // 05 01 00 00, which is 261, and a number read wholly past the end is 0. Callers that must
    // notice a short read have to compare the count themselves, as ReadStringUTF8Garbled does.
    size_t got = 0;
    if (!m_stream.Read(buffer, size, got, error))
        return false;
    if (got < size)
        memset(static_cast<uint8_t*>(buffer) + got, 0, size - got);
    return true;
}

bool CQvInputBinaryStream::ReadByte(uint8_t& value, CStringW& error)
{
    return ReadRaw(&value, 1, error);
}

bool CQvInputBinaryStream::ReadInt16(int16_t& value, CStringW& error)
{
    uint8_t b[2];
    if (!ReadRaw(b, sizeof b, error))
        return false;
    // The bytes are joined as an int from 0 to 65535 and then narrowed, which brings negative
    // values back: FE FF gives 0xFFFE, which is -2.
    value = static_cast<int16_t>(b[0] | (b[1] << 8));
    return true;
}

bool CQvInputBinaryStream::ReadUInt32(uint32_t& value, CStringW& error)
{
    uint8_t b[4];
    if (!ReadRaw(b, sizeof b, error))
        return false;
    // Each byte is widened to uint32_t before the shift, because a plain byte would be promoted to
    // a signed int, where a top byte of 128 or more shifted by 24 does not fit. Building the value
    // from bytes also makes it independent of the machine's byte order.
    value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool CQvInputBinaryStream::ReadInt32(int32_t& value, CStringW& error)
{
    // Reading into a local leaves value untouched when the read fails.
    uint32_t u = 0;
    if (!ReadUInt32(u, error))
        return false;
    value = static_cast<int32_t>(u);
    return true;
}

bool CQvInputBinaryStream::ReadBitComb(TBitComb& bits, CStringW& error)
{
    // The words go in array order, each as four bytes. After a failure the words before the
    // failing one are already replaced.
    for (uint32_t& w : bits.m_dw)
        if (!ReadUInt32(w, error))
            return false;
    return true;
}

// Reads the variable-size prefix made by WriteStringLength. One byte below 255 is the length
// itself; 255 announces a 16-bit word, and a word of 65535 announces a 32-bit length. So 300 is
// stored as FF 2C 01, and 70000 as FF FF FF 70 11 01 00.
bool CQvInputBinaryStream::ReadStringLength(uint32_t& length, CStringW& error)
{
    uint8_t first = 0;
    if (!ReadByte(first, error))
        return false;
    if (first < 255) {
        length = first;
        return true;
    }
    uint8_t b[2];
    if (!ReadRaw(b, sizeof b, error))
        return false;
    const unsigned word = b[0] | (b[1] << 8);
    // This word value marks a wide-character string, which this format does not hold, so it is
    // refused. WriteStringLength keeps clear of it by storing a real length of 65534 in the 32-bit
    // form.
    if (word == 65534) {
        error = u"UNICODE string prefix";
        return false;
    }
    if (word == 65535)
        return ReadUInt32(length, error);
    length = word;
    return true;
}

// Returns room for n bytes: the member array for short strings, otherwise a heap block that is
// kept and replaced only by a larger one. The content is not preserved when the block grows, and
// the pointer is good only until the next call, so a caller must finish with one string before
// asking for the next.
uint8_t* CQvInputBinaryStream::Scratch(size_t n)
{
    if (n <= sizeof m_buffer)
        return m_buffer;
    if (n > m_heapSize) {
        m_heap = std::make_unique<uint8_t[]>(n);
        m_heapSize = n;
    }
    return m_heap.get();
}

// Reads prefix and bytes, removes the garbling and converts from UTF-8. Text is emptied first, so
// an early failure or a zero length leaves it empty. Unlike the number readers, it treats missing
// bytes as an error rather than filling them with zeros.
bool CQvInputBinaryStream::ReadStringUTF8Garbled(CStringW& text, CStringW& error)
{
    text.Empty();
    uint32_t n = 0;
    if (!ReadStringLength(n, error))
        return false;
    if (n == 0)
        return true;
    // The length comes from the table: it must fit in what the stream still
    // holds before a buffer of that size is made. The UTF-8 decoder also
    // takes an int count.
    const long length = m_stream.GetLength();
    const long position = m_stream.GetPosition();
    // A negative length or position means that the stream cannot tell its size, so the prefix
    // cannot be checked in advance and the chunked path below is taken.
    const bool sizeKnown = length >= 0 && position >= 0;
    if (n > 0x7FFFFFFFu || (sizeKnown && n > static_cast<unsigned long>(length - position))) {
        error = u"truncated data";
        return false;
    }
    uint8_t* bytes = nullptr;
    if (sizeKnown) {
        bytes = Scratch(n);
        size_t got = 0;
        if (!m_stream.Read(bytes, n, got, error))
            return false;
        // The size check above compares only with what the stream reports, so the bytes that
        // really arrived are counted as well.
        if (got < n) {
            error = u"truncated data";
            return false;
        }
    } else {
        // A stream that cannot tell its size: the buffer grows only with
        // bytes that actually arrive.
        std::vector<uint8_t> grown;
        while (grown.size() < n) {
            // At most 65536 bytes are added per round. If a prefix claims 1000000 bytes but only
            // 10 follow, the first round asks for 65536, gets 10 and fails, without room for the
            // full million having been reserved.
            const size_t chunk = std::min<size_t>(n - grown.size(), 65536);
            const size_t at = grown.size();
            grown.resize(at + chunk);
            size_t got = 0;
            if (!m_stream.Read(grown.data() + at, chunk, got, error))
                return false;
            if (got < chunk) {
                error = u"truncated data";
                return false;
            }
        }
        // The bytes are copied out because grown is destroyed at the end of this block, while the
        // decoding below still needs them.
        bytes = Scratch(n);
        memcpy(bytes, grown.data(), n);
    }
    QvGarbleTableBytes(bytes, n);
    return QvUtf8ToUnicode(reinterpret_cast<const char*>(bytes), static_cast<int>(n), text, error);
}

// ---- output -----------------------------------------------------------------------------

bool CQvOutputBinaryStream::WriteByte(uint8_t value, CStringW& error)
{
    return m_stream.Write(&value, 1, error);
}

bool CQvOutputBinaryStream::WriteInt16(int16_t value, CStringW& error)
{
    // Going through the unsigned type makes the shift work on the plain bit pattern: -2 becomes
    // 0xFFFE and is written as FE FF, which ReadInt16 turns back into -2.
    const uint16_t u = static_cast<uint16_t>(value);
    const uint8_t b[2] = {uint8_t(u), uint8_t(u >> 8)};
    return m_stream.Write(b, sizeof b, error);
}

bool CQvOutputBinaryStream::WriteUInt32(uint32_t value, CStringW& error)
{
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return m_stream.Write(b, sizeof b, error);
}

bool CQvOutputBinaryStream::WriteInt32(int32_t value, CStringW& error)
{
    return WriteUInt32(static_cast<uint32_t>(value), error);
}

bool CQvOutputBinaryStream::WriteBitComb(const TBitComb& bits, CStringW& error)
{
    for (uint32_t w : bits.m_dw)
        if (!WriteUInt32(w, error))
            return false;
    return true;
}

// Picks the shortest of three forms: one byte up to 254, three bytes up to 65533, seven bytes
// above that. 254 is the limit of the first form because 255 is the escape byte; a length of 255
// is therefore written as FF FF 00. The second form stops at 65533 because the reader gives the
// words 65534 and 65535 a special meaning.
bool CQvOutputBinaryStream::WriteStringLength(uint32_t length, CStringW& error)
{
    if (length <= 254)
        return WriteByte(static_cast<uint8_t>(length), error);
    if (!WriteByte(255, error))
        return false;
    if (length <= 65533) {
        const uint8_t b[2] = {uint8_t(length), uint8_t(length >> 8)};
        return m_stream.Write(b, sizeof b, error);
    }
    const uint8_t b[2] = {0xFF, 0xFF};
    return m_stream.Write(b, sizeof b, error) && WriteUInt32(length, error);
}

// Writes prefix and bytes. A negative count means that the bytes end with a zero byte and are
// measured by strlen. Garbled data must come with an explicit count, since a byte equal to its pad
// value garbles to zero and would end the string too soon.
bool CQvOutputBinaryStream::WriteString(const void* bytes, int count, CStringW& error)
{
    const size_t n = count < 0 ? strlen(static_cast<const char*>(bytes)) : static_cast<size_t>(count);
    if (!WriteStringLength(static_cast<uint32_t>(n), error))
        return false;
    return n == 0 || m_stream.Write(bytes, n, error);
}

bool CQvOutputBinaryStream::WriteStringUTF8Garbled(const CStringW& text, CStringW& error)
{
    CStringA utf8 = QvUnicodeToUtf8(text);
    const int n = utf8.GetLength();
    // The garbling runs on a copy of the converted text. The extra byte keeps the requested size
    // above zero for an empty text.
    ZOT::CTempBuffer<uint8_t, 256> buffer(static_cast<size_t>(n) + 1);
    uint8_t* bytes = buffer;
    memcpy(bytes, utf8.GetString(), static_cast<size_t>(n));
    QvGarbleTableBytes(bytes, static_cast<size_t>(n));
    return WriteString(bytes, n, error);
}

// ---- records: loading -------------------------------------------------------------------

namespace {

// Keeps the stored byte as a signed value, so FF comes back as -1 and not just as true.
bool ReadFlag(CQvInputBinaryStream& in, int8_t& flag, CStringW& error)
{
    uint8_t b = 0;
    if (!in.ReadByte(b, error))
        return false;
    flag = static_cast<int8_t>(b);
    return true;
}

// Widens one byte without sign, so the result lies between 0 and 255. The matching Store functions
// write only the low byte of a kind, so a kind outside that range would not survive the round
// trip.
bool ReadKind(CQvInputBinaryStream& in, int32_t& kind, CStringW& error)
{
    uint8_t b = 0;
    if (!in.ReadByte(b, error))
        return false;
    kind = b;
    return true;
}

} // namespace

// Gives a plain string the same call form as the records, so that code written in terms of Load
// can take either.
bool Load(CQvInputBinaryStream& in, CStringW& text, CStringW& error)
{
    return in.ReadStringUTF8Garbled(text, error);
}

// The operands of && run strictly from left to right, so the order written here is the order of
// the bytes in the table. After a failure the members already read keep their new values and the
// later ones are not touched; this holds for the other chained loaders too.
bool Load(CQvInputBinaryStream& in, CIdentity::COption& option, CStringW& error)
{
    return in.ReadStringUTF8Garbled(option.m_sName, error) && in.ReadInt32(option.m_Type, error) &&
           Load(in, option.m_lsVariants, error);
}

bool Load(CQvInputBinaryStream& in, CIdentity::COptionVariant& variant, CStringW& error)
{
    return in.ReadStringUTF8Garbled(variant.m_sName, error) && in.ReadStringUTF8Garbled(variant.m_sText, error);
}

bool Load(CQvInputBinaryStream& in, CCodePageWithBitComb& codePage, CStringW& error)
{
    return in.ReadUInt32(codePage.m_nCodePage, error) && in.ReadBitComb(codePage.m_Bits, error);
}

bool Load(CQvInputBinaryStream& in, CIdentityFieldSet::CGroup& group, CStringW& error)
{
    return in.ReadStringUTF8Garbled(group.m_sName, error) && in.ReadStringUTF8Garbled(group.m_sName2, error) &&
           in.ReadBitComb(group.m_Bits, error);
}

// The field list comes before the part shared with CGroup. The cast selects the CGroup overload;
// without it the call would pick this same function again and never end.
bool Load(CQvInputBinaryStream& in, CIdentityFieldSet::CStandardGroup& group, CStringW& error)
{
    return Load(in, group.m_lsFields, error) && Load(in, static_cast<CIdentityFieldSet::CGroup&>(group), error);
}

bool Load(CQvInputBinaryStream& in, CIdentityField& field, CStringW& error)
{
    field.Clear();
    return in.ReadBitComb(field.m_Bits, error) && in.ReadStringUTF8Garbled(field.m_sName, error) &&
           in.ReadStringUTF8Garbled(field.m_sGroupName, error) && in.ReadInt32(field.m_nFieldIndex, error) &&
           Load(in, field.m_Format, error);
}

bool Load(CQvInputBinaryStream& in, CIdentityFieldSet& fieldSet, CStringW& error)
{
    fieldSet.Clear();
    int32_t count = 0;
    if (!in.ReadInt32(count, error))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // The field is appended empty and then loaded in place, which avoids copying a filled
        // record with its nested lists.
        POSITION pos = fieldSet.m_lsStandardFields.AddTail(CIdentityField());
        if (!Load(in, fieldSet.m_lsStandardFields.GetAt(pos), error)) {
            // Takes the half-read field out again, so that after a failure the list holds only
            // fields that were read completely.
            fieldSet.m_lsStandardFields.RemoveAt(pos);
            return false;
        }
    }
    return Load(in, fieldSet.m_lsStandardGroups, error) && Load(in, fieldSet.m_SummaryGroup, error) &&
           Load(in, fieldSet.m_CustomGroup, error);
}

// The longest fixed sequence in the format: the three flags between the caption and the entries
// take one byte each, while type, line and the other numbers take four. A member added or moved
// here shifts everything behind it, so the CFieldFormat Store has to follow.
bool Load(CQvInputBinaryStream& in, CFieldFormat& format, CStringW& error)
{
    format.Clear();
    return in.ReadStringUTF8Garbled(format.m_sAltName, error) && in.ReadInt32(format.m_VType, error) &&
           Load(in, format.m_lsMatches, error) && in.ReadInt32(format.m_nLine, error) &&
           in.ReadInt32(format.m_nMultiline, error) && in.ReadInt32(format.m_nBy, error) &&
           Load(in, format.m_lsSelOptions, error) && Load(in, format.m_SectionSpec, error) &&
           Load(in, format.m_Caption, error) && ReadFlag(in, format.m_bTextOnly, error) &&
           ReadFlag(in, format.m_bSelectOnly, error) && ReadFlag(in, format.m_bNumberOnly, error) &&
           Load(in, format.m_lsEntries, error);
}

bool Load(CQvInputBinaryStream& in, CFieldFormat::CSelOption& option, CStringW& error)
{
    return in.ReadStringUTF8Garbled(option.m_sValue, error) && Load(in, option.m_lsTexts, error);
}

bool Load(CQvInputBinaryStream& in, CFieldFormat::CSectionSpec& layout, CStringW& error)
{
    return Load(in, layout.m_lsSections, error) && Load(in, layout.m_lsPartitionings, error);
}

bool Load(CQvInputBinaryStream& in, CFieldFormat::CSection& section, CStringW& error)
{
    return ReadKind(in, section.m_nKind, error) && in.ReadStringUTF8Garbled(section.m_sText, error) &&
           in.ReadInt32(section.m_nCount, error);
}

// The length stands between kind and text here, unlike in CSection and CEntry, where the text
// follows the kind directly.
bool Load(CQvInputBinaryStream& in, CFieldFormat::CPart& part, CStringW& error)
{
    return ReadKind(in, part.m_nKind, error) && in.ReadInt32(part.m_nLength, error) &&
           in.ReadStringUTF8Garbled(part.m_sText, error) && in.ReadInt32(part.m_nNumber, error);
}

bool Load(CQvInputBinaryStream& in, CFieldFormat::CEntry& entry, CStringW& error)
{
    return ReadKind(in, entry.m_nKind, error) && in.ReadStringUTF8Garbled(entry.m_sText, error) &&
           in.ReadInt32(entry.m_nSelector, error);
}

bool Load(CQvInputBinaryStream& in, CMatchStringData& match, CStringW& error)
{
    return Load(in, match.m_Title, error) && in.ReadStringUTF8Garbled(match.m_sCompact, error) &&
           ReadFlag(in, match.m_bNameOnly, error) && ReadFlag(in, match.m_bExact, error);
}

bool Load(CQvInputBinaryStream& in, CTitleStringData& title, CStringW& error)
{
    return in.ReadStringUTF8Garbled(title.m_sWords, error) && in.ReadStringUTF8Garbled(title.m_sOuterWords, error) &&
           in.ReadStringUTF8Garbled(title.m_sInnerWords, error) && ReadFlag(in, title.m_bBalanced, error) &&
           ReadFlag(in, title.m_bHasBrackets, error) && in.ReadInt16(title.m_nWordsCount, error);
}

bool Load(CQvInputBinaryStream& in, CFieldNameRules& rules, CStringW& error)
{
    return Load(in, rules.m_Key, error) && in.ReadInt32(rules.m_nRuleNumber, error) &&
           ReadFlag(in, rules.m_bByOptions, error) && Load(in, rules.m_lsRules, error);
}

bool Load(CQvInputBinaryStream& in, CFieldNameRules::CFieldKey& key, CStringW& error)
{
    return in.ReadBitComb(key.m_Bits, error) && in.ReadStringUTF8Garbled(key.m_sFieldName, error);
}

// Loads a rule together with its reduced strings, if these had been computed when it was stored.
// The list and the word count are in the table in either case, so they are read whatever the flag
// says.
bool Load(CQvInputBinaryStream& in, CFieldRule& rule, CStringW& error)
{
    int32_t precision = 0;
    int8_t computed = 0;
    int32_t words = 0;
    // Lowered before the lists change, so that the flag does not vouch for reduced strings that
    // are being replaced. If the load fails, it stays down.
    rule.m_bReductionComputed.store(false);
    if (!Load(in, rule.m_lsSubstrings, error) || !ReadKind(in, precision, error) ||
        !ReadFlag(in, computed, error) || !Load(in, rule.m_lsReduced, error) || !in.ReadInt32(words, error))
        return false;
    rule.m_Precision = precision;
    rule.m_nWordsCount = words;
    // Other threads test the flag without the lock: it goes up only once the
    // reduced strings it vouches for are in place.
    rule.m_bReductionComputed.store(computed != 0, std::memory_order_release);
    return true;
}

// ---- records: storing -------------------------------------------------------------------

bool Store(CQvOutputBinaryStream& out, const CStringW& text, CStringW& error)
{
    return out.WriteStringUTF8Garbled(text, error);
}

bool Store(CQvOutputBinaryStream& out, const CIdentity::COption& option, CStringW& error)
{
    return out.WriteStringUTF8Garbled(option.m_sName, error) && out.WriteInt32(option.m_Type, error) &&
           Store(out, option.m_lsVariants, error);
}

bool Store(CQvOutputBinaryStream& out, const CIdentity::COptionVariant& variant, CStringW& error)
{
    return out.WriteStringUTF8Garbled(variant.m_sName, error) && out.WriteStringUTF8Garbled(variant.m_sText, error);
}

bool Store(CQvOutputBinaryStream& out, const CCodePageWithBitComb& codePage, CStringW& error)
{
    return out.WriteUInt32(codePage.m_nCodePage, error) && out.WriteBitComb(codePage.m_Bits, error);
}

bool Store(CQvOutputBinaryStream& out, const CIdentityFieldSet::CGroup& group, CStringW& error)
{
    return out.WriteStringUTF8Garbled(group.m_sName, error) && out.WriteStringUTF8Garbled(group.m_sName2, error) &&
           out.WriteBitComb(group.m_Bits, error);
}

// As in the matching Load, the field list goes first and the cast leads to the CGroup overload
// instead of back into this function.
bool Store(CQvOutputBinaryStream& out, const CIdentityFieldSet::CStandardGroup& group, CStringW& error)
{
    return Store(out, group.m_lsFields, error) &&
           Store(out, static_cast<const CIdentityFieldSet::CGroup&>(group), error);
}

bool Store(CQvOutputBinaryStream& out, const CIdentityField& field, CStringW& error)
{
    return out.WriteBitComb(field.m_Bits, error) && out.WriteStringUTF8Garbled(field.m_sName, error) &&
           out.WriteStringUTF8Garbled(field.m_sGroupName, error) && out.WriteInt32(field.m_nFieldIndex, error) &&
           Store(out, field.m_Format, error);
}

// The matching Load reads the standard fields by hand as a 32-bit count followed by the records,
// so the list written first here has to have exactly that form.
bool Store(CQvOutputBinaryStream& out, const CIdentityFieldSet& fieldSet, CStringW& error)
{
    return Store(out, fieldSet.m_lsStandardFields, error) && Store(out, fieldSet.m_lsStandardGroups, error) &&
           Store(out, fieldSet.m_SummaryGroup, error) && Store(out, fieldSet.m_CustomGroup, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldFormat& format, CStringW& error)
{
    return out.WriteStringUTF8Garbled(format.m_sAltName, error) && out.WriteInt32(format.m_VType, error) &&
           Store(out, format.m_lsMatches, error) && out.WriteInt32(format.m_nLine, error) &&
           out.WriteInt32(format.m_nMultiline, error) && out.WriteInt32(format.m_nBy, error) &&
           Store(out, format.m_lsSelOptions, error) && Store(out, format.m_SectionSpec, error) &&
           Store(out, format.m_Caption, error) && out.WriteByte(uint8_t(format.m_bTextOnly), error) &&
           out.WriteByte(uint8_t(format.m_bSelectOnly), error) && out.WriteByte(uint8_t(format.m_bNumberOnly), error) &&
           Store(out, format.m_lsEntries, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CSelOption& option, CStringW& error)
{
    return out.WriteStringUTF8Garbled(option.m_sValue, error) && Store(out, option.m_lsTexts, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CSectionSpec& layout, CStringW& error)
{
    return Store(out, layout.m_lsSections, error) && Store(out, layout.m_lsPartitionings, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CSection& section, CStringW& error)
{
    return out.WriteByte(uint8_t(section.m_nKind), error) && out.WriteStringUTF8Garbled(section.m_sText, error) &&
           out.WriteInt32(section.m_nCount, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CPart& part, CStringW& error)
{
    return out.WriteByte(uint8_t(part.m_nKind), error) && out.WriteInt32(part.m_nLength, error) &&
           out.WriteStringUTF8Garbled(part.m_sText, error) && out.WriteInt32(part.m_nNumber, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldFormat::CEntry& entry, CStringW& error)
{
    return out.WriteByte(uint8_t(entry.m_nKind), error) && out.WriteStringUTF8Garbled(entry.m_sText, error) &&
           out.WriteInt32(entry.m_nSelector, error);
}

bool Store(CQvOutputBinaryStream& out, const CMatchStringData& match, CStringW& error)
{
    return Store(out, match.m_Title, error) && out.WriteStringUTF8Garbled(match.m_sCompact, error) &&
           out.WriteByte(uint8_t(match.m_bNameOnly), error) && out.WriteByte(uint8_t(match.m_bExact), error);
}

bool Store(CQvOutputBinaryStream& out, const CTitleStringData& title, CStringW& error)
{
    return out.WriteStringUTF8Garbled(title.m_sWords, error) &&
           out.WriteStringUTF8Garbled(title.m_sOuterWords, error) &&
           out.WriteStringUTF8Garbled(title.m_sInnerWords, error) && out.WriteByte(uint8_t(title.m_bBalanced), error) &&
           out.WriteByte(uint8_t(title.m_bHasBrackets), error) && out.WriteInt16(title.m_nWordsCount, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldNameRules& rules, CStringW& error)
{
    return Store(out, rules.m_Key, error) && out.WriteInt32(rules.m_nRuleNumber, error) &&
           out.WriteByte(uint8_t(rules.m_bByOptions), error) && Store(out, rules.m_lsRules, error);
}

bool Store(CQvOutputBinaryStream& out, const CFieldNameRules::CFieldKey& key, CStringW& error)
{
    return out.WriteBitComb(key.m_Bits, error) && out.WriteStringUTF8Garbled(key.m_sFieldName, error);
}

// Writes substrings, precision, flag, reduced strings and word count; the layout is the same
// whether or not the reduction has been computed.
bool Store(CQvOutputBinaryStream& out, const CFieldRule& rule, CStringW& error)
{
    // The flag is read once, so the byte written and the branch below agree even if another thread
    // raises it meanwhile. The acquire pairs with the release in Load: whoever sees true also sees
    // the reduced strings stored before it.
    const bool computed = rule.m_bReductionComputed.load(std::memory_order_acquire);
    if (!Store(out, rule.m_lsSubstrings, error) || !out.WriteByte(uint8_t(rule.m_Precision), error) ||
        !out.WriteByte(computed ? 1 : 0, error))
        return false;
    if (computed)
        return Store(out, rule.m_lsReduced, error) && out.WriteInt32(rule.m_nWordsCount, error);
    // Stands in for an empty list and a word count of 0. With the flag byte this makes nine zero
    // bytes, and Load, which reads both items regardless, stays in step.
    return out.WriteInt32(0, error) && out.WriteInt32(0, error);
}

// ---- whole tables -----------------------------------------------------------------------

bool QvLoadOptionsTable(const uint8_t* bytes, size_t size, CQVList<CIdentity::COption>& options, CStringW& error)
{
    CZotMemoryStream stream;
    stream.OpenMemToRead(bytes, size);
    CQvInputBinaryStream in(stream);
    return Load(in, options, error);
}

// Reads a table written by QvStoreFieldsTable: a count, that many code pages, then the field set.
// A count below 1 is reported, but reading goes on, because the loop then does nothing and the
// field set still follows in the stream.
bool CIdentity::LoadFields(CQvInputBinaryStream& in, CStringW& error)
{
    int32_t count = 0;
    if (!in.ReadInt32(count, error))
        return false;
    QvCheckStoredCount(count);
    if (count < 1)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nCount > 0", count);
    for (int32_t i = 0; i < count; ++i) {
        CCodePageWithBitComb codePage;
        // The leading :: names the free functions; inside a member function an unqualified Load
        // would find a class member of that name first.
        if (!::Load(in, codePage, error))
            return false;
        m_lsCodePages.AddTail(codePage);
    }
    return ::Load(in, m_FieldSet, error);
}

// Reads a table written by QvStoreRulesTable into m_lsAllRules, replacing the earlier rules.
// m_lsFormFillerRules is emptied as well but not refilled, as it is not part of the table. A count
// below 1 is reported and ends the load with true, since nothing follows the rules. When a rule
// fails to load, the rules read so far stay in the list, the last one possibly incomplete.
bool CIdentity::LoadRules(CQvInputBinaryStream& in, CStringW& error)
{
    m_lsAllRules.RemoveAll();
    m_lsFormFillerRules.RemoveAll();
    int32_t count = 0;
    if (!in.ReadInt32(count, error))
        return false;
    QvCheckStoredCount(count);
    if (count < 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"nCount > 0", count);
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        POSITION pos = m_lsAllRules.AddTail(CFieldNameRules());
        if (!::Load(in, m_lsAllRules.GetAt(pos), error))
            return false;
    }
    return true;
}

// Code pages first, then the field set, in the order in which LoadFields takes them.
bool QvStoreFieldsTable(CQvOutputBinaryStream& out, const CIdentity& identity, CStringW& error)
{
    return Store(out, identity.m_lsCodePages, error) && Store(out, identity.m_FieldSet, error);
}

// Writes only m_lsAllRules, the one list that LoadRules fills.
bool QvStoreRulesTable(CQvOutputBinaryStream& out, const CIdentity& identity, CStringW& error)
{
    return Store(out, identity.m_lsAllRules, error);
}
