// The pasteboard record of an identity group instance: a tag, the group's
// name, a pair count, then each field's name and value in its script form,
// the strings garbled as the identity tables' are. The bytes come from the
// clipboard, where any program may put them: the reader trusts no count or
// length and stops cleanly at the first field the bytes do not hold.

#include "MacEditorIdentityRecord.h"

#include "FFBinaryStream.h"
#include "zot-stream.h"

namespace {

constexpr char kRecordTag[] = "IdentityGroupInstance";

/** Reads an 8-bit string: a length element, then that many bytes (each one character). */
bool ReadNarrowString(CQvInputBinaryStream& in, CStringW& text, CStringW& error)
{
    text.Empty();
    uint32_t length = 0;
    if (!in.ReadStringLength(length, error))
        return false;
    CZotStream& stream = in.GetStream();
    const long left = stream.GetLength() - stream.GetPosition();
    if (left < 0 || length > static_cast<unsigned long>(left)) {
        error = u"truncated data";
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = 0;
        if (!in.ReadByte(byte, error))
            return false;
        text += char16_t(byte);
    }
    return true;
}

} // namespace

bool QvWriteInstanceRecord(const CStringW& group, const QvInstanceValues& values, ZOT::CZotArray<uint8_t>& bytes)
{
    CZotMemoryStream stream(bytes, true, false);
    stream.OpenMemToWrite(128);
    CQvOutputBinaryStream out(stream);
    CStringW error;
    if (!out.WriteString(kRecordTag, int(sizeof kRecordTag - 1), error) || !out.WriteStringUTF8Garbled(group, error) ||
        !out.WriteInt32(int32_t(values.size()), error))
        return false;
    for (const auto& [field, value] : values)
        if (!out.WriteStringUTF8Garbled(field, error) || !out.WriteStringUTF8Garbled(value, error))
            return false;
    return true;
}

bool QvReadInstanceRecord(const uint8_t* data, size_t length, const CStringW& group, bool readValues,
                          QvInstanceValues& values)
{
    if (!data || !length)
        return false;
    CZotMemoryStream stream;
    stream.OpenMemToRead(data, length);
    CQvInputBinaryStream in(stream);
    CStringW error, tag, recordGroup;
    if (!ReadNarrowString(in, tag, error) || tag != u"IdentityGroupInstance")
        return false;
    if (!in.ReadStringUTF8Garbled(recordGroup, error) || recordGroup != group)
        return false;
    if (!readValues)
        return true;
    // The count is only a promise: pairs are taken while the bytes hold
    // them, and nothing is set aside for it in advance.
    int32_t count = 0;
    if (stream.GetLength() - stream.GetPosition() < 4 || !in.ReadInt32(count, error) || count < 0)
        return false;
    values.clear();
    for (int32_t i = 0; i < count; ++i) {
        CStringW field, value;
        if (!in.ReadStringUTF8Garbled(field, error) || !in.ReadStringUTF8Garbled(value, error))
            return false;
        values.emplace_back(field, value);
    }
    return true;
}

