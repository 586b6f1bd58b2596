// The key-value tree's chunk sequence and file.
#include "zot-sdb.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "zot-error.h"
#include "zot-fileio.h"
#include "zot-hash.h"
#include "zot-string-util.h"
#include "zot-utf.h"

namespace {

using CNode = CZotKeyValueTree::CNode;
using CVariant = CZotKeyValueTree::CVariant;

constexpr uint32_t kCheckValueStart = 0x55AA55AA;

// Node flags.
constexpr uint8_t kNodeHasNumber = 0x01;
constexpr uint8_t kNodeHasVariant = 0x02;
constexpr uint8_t kNodeHasChildren = 0x04;

void PutLE32(uint8_t* out, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
}

void PutLE64(uint8_t* out, uint64_t v) noexcept
{
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* in) noexcept
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(in[i]) << (8 * i);
    return v;
}

uint64_t GetLE64(const uint8_t* in) noexcept
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(in[i]) << (8 * i);
    return v;
}

// The scramble takes an int count; payloads may be longer.
void Scramble(uint8_t* data, size_t size) noexcept
{
    while (size) {
        const int n = size > size_t(INT_MAX) ? INT_MAX : int(size);
        QvSimpleGarble(data, n);
        data += n;
        size -= size_t(n);
    }
}

} // namespace

// ---- chunk header -----------------------------------------------------------------------

void CZotKeyValueTreeStorage::ChunkHeader::Encode(uint8_t out[kSize]) const noexcept
{
    PutLE32(out, m_nLength);
    PutLE32(out + 4, m_nVersion);
    PutLE32(out + 8, m_nType);
    PutLE32(out + 12, m_nFlags);
    PutLE64(out + 16, m_nReserved);
}

void CZotKeyValueTreeStorage::ChunkHeader::Decode(const uint8_t in[kSize]) noexcept
{
    m_nLength = GetLE32(in);
    m_nVersion = GetLE32(in + 4);
    m_nType = GetLE32(in + 8);
    m_nFlags = GetLE32(in + 12);
    m_nReserved = GetLE64(in + 16);
}

uint32_t CZotKeyValueTreeStorage::ChunkCheckValue(const uint8_t header[ChunkHeader::kSize], const uint8_t* payload,
                                                  size_t length)
{
    uint32_t crc = ZotCrc32(kCheckValueStart, header, ChunkHeader::kSize);
    if (length)
        crc = ZotCrc32(crc, payload, (unsigned long)length);
    return crc;
}

// ---- writing ------------------------------------------------------------------------------

bool CZotKeyValueTreeStorage::WriteVarLength(CZotStream& out, uint64_t value, CStringW& message)
{
    uint8_t bytes[10];
    size_t n = 0;
    do {
        uint8_t b = uint8_t(value & 0x7F);
        value >>= 7;
        if (value)
            b |= 0x80;
        bytes[n++] = b;
    } while (value);
    return out.Write(bytes, n, message);
}

bool CZotKeyValueTreeStorage::WriteInt(CZotStream& out, int64_t value, CStringW& message)
{
    const bool negative = value < 0;
    uint64_t magnitude, high;
    if (value == INT64_MIN) {
        // The magnitude does not fit: the value's own pattern, shifted with
        // its sign, reads back as the same value (the reader's shift drops
        // the repeated sign bits).
        magnitude = uint64_t(value);
        high = uint64_t(value >> 4);
    } else {
        magnitude = negative ? uint64_t(-value) : uint64_t(value);
        high = magnitude >> 4;
    }
    uint8_t first = uint8_t(((magnitude & 0x0F) << 3) | (negative ? 0x04 : 0x00));
    if (high)
        first |= 0x80;
    if (!out.Write(&first, 1, message))
        return false;
    return !high || WriteVarLength(out, high, message);
}

bool CZotKeyValueTreeStorage::WriteVariant(CZotStream& out, const CVariant& variant, CStringW& message)
{
    switch (variant.m_nType) {
    case CZotKeyValueTree::eTypeInteger:
        return WriteInt(out, variant.m_nInt, message);
    case CZotKeyValueTree::eTypeBinary: {
        const size_t size = variant.m_binary.GetSize();
        return WriteVarLength(out, uint64_t(size) * 4 + CZotKeyValueTree::eTypeBinary, message) &&
               out.Write(variant.m_binary.GetData(), size, message);
    }
    default: {
        const CStringA utf8 = QvUnicodeToUtf8(variant.m_sText);
        const uint64_t type = variant.m_nType == CZotKeyValueTree::eTypeText ? CZotKeyValueTree::eTypeText
                                                                            : CZotKeyValueTree::eTypeTextNoCase;
        return WriteVarLength(out, uint64_t(utf8.GetLength()) * 4 + type, message) &&
               out.Write(utf8.GetString(), size_t(utf8.GetLength()), message);
    }
    }
}

bool CZotKeyValueTreeStorage::WriteTree(CZotStream& out, const CNode& node, int depth, CStringW& message)
{
    // The reader refuses deeper nesting, so such a tree is not written at all.
    if (depth > kMaxDepth) {
        message = u"tree too deep";
        return false;
    }
    const CZotKeyValueTree::CValue& value = node.m_value;
    uint8_t flags = 0;
    if (value.m_nNumber != 0)
        flags |= kNodeHasNumber;
    if (!value.m_variant.IsEmpty())
        flags |= kNodeHasVariant;
    if (node.HaveChildren())
        flags |= kNodeHasChildren;
    if (!out.Write(&flags, 1, message))
        return false;
    if ((flags & kNodeHasNumber) && !WriteVarLength(out, uint64_t(value.m_nNumber), message))
        return false;
    if ((flags & kNodeHasVariant) && !WriteVariant(out, value.m_variant, message))
        return false;
    if (flags & kNodeHasChildren) {
        if (!WriteVarLength(out, node.GetCount(), message))
            return false;
        for (POSITION pos = node.GetHeadPosition(); pos;) {
            const CNode::CPair* child = node.m_pChildren->GetNext(pos);
            if (!WriteVariant(out, child->m_key, message) || !WriteTree(out, child->m_value, depth + 1, message))
                return false;
        }
    }
    return true;
}

bool CZotKeyValueTreeStorage::MakeChunk(const CZotKeyValueTree& tree, ChunkHeader& header,
                                        ZOT::CZotArray<uint8_t>& payload, CStringW& message)
{
    payload.RemoveAll();
    CZotMemoryStream out(payload, true, false);
    if (!WriteTree(out, tree.m_root, 0, message))
        return false;
    if (payload.GetCount() > UINT32_MAX) {
        message = u"tree too large";
        return false;
    }
    header = ChunkHeader();
    header.m_nLength = uint32_t(payload.GetCount());
    header.m_nFlags = kFlagScrambled;
    return true;
}

bool CZotKeyValueTreeStorage::WriteChunk(const ChunkHeader& header, ZOT::CZotArray<uint8_t>& payload,
                                         CStringW& message)
{
    if (header.m_nFlags & kFlagScrambled)
        Scramble(payload.GetData(), payload.GetCount());
    uint8_t head[ChunkHeader::kSize];
    header.Encode(head);
    uint8_t check[4];
    PutLE32(check, ChunkCheckValue(head, payload.GetData(), payload.GetCount()));
    return m_pStream->Write(head, sizeof head, message) &&
           m_pStream->Write(payload.GetData(), payload.GetCount(), message) &&
           m_pStream->Write(check, sizeof check, message);
}

bool CZotKeyValueTreeStorage::Store(const CZotKeyValueTree& tree, CStringW& message)
{
    ChunkHeader header;
    ZOT::CZotArray<uint8_t> payload;
    return MakeChunk(tree, header, payload, message) && WriteChunk(header, payload, message);
}

// ---- reading ------------------------------------------------------------------------------

bool CZotKeyValueTreeStorage::ReadBytes(void* buffer, size_t size, bool& endOfFile, CStringW& message)
{
    size_t got = 0;
    CStringW streamError;
    if (!m_pStream->Read(buffer, size, got, streamError)) {
        if (m_pStream->EndOfFile()) {
            endOfFile = true;
            message = u"premature end of file";
        } else {
            message = streamError;
        }
        return false;
    }
    if (got == size)
        return true;
    if (got == 0 && m_pStream->EndOfFile()) {
        endOfFile = true;
        message = u"premature end of file";
    } else {
        message = u"corrupted file";
    }
    return false;
}

bool CZotKeyValueTreeStorage::ReadChunk(ChunkHeader& header, ZOT::CZotArray<uint8_t>& payload, bool& endOfFile,
                                        CStringW& message)
{
    uint8_t head[ChunkHeader::kSize];
    if (!ReadBytes(head, sizeof head, endOfFile, message))
        return false;
    header.Decode(head);
    // From here on the chunk has begun: any end of the data is a truncation.
    const size_t length = header.m_nLength;
    const long total = m_pStream->GetLength();
    const long position = m_pStream->GetPosition();
    if (total >= 0 && position >= 0 && position <= total && length > size_t(total - position)) {
        // A length beyond the bytes present is a truncated or damaged chunk:
        // refused before anything is allocated for it.
        endOfFile = false;
        message = u"corrupted file";
        return false;
    }
    if (!payload.SetCount(0) || !payload.SetCount(length)) {
        message = u"corrupted data";
        return false;
    }
    if (length && !ReadBytes(payload.GetData(), length, endOfFile, message)) {
        endOfFile = false;
        return false;
    }
    uint8_t check[4];
    if (!ReadBytes(check, sizeof check, endOfFile, message)) {
        endOfFile = false;
        return false;
    }
    if (GetLE32(check) != ChunkCheckValue(head, payload.GetData(), length)) {
        message = u"corrupted data";
        return false;
    }
    return true;
}

bool CZotKeyValueTreeStorage::ParseVarLength(const uint8_t*& p, const uint8_t* end, uint64_t& value)
{
    uint64_t v = 0;
    unsigned shift = 0;
    for (;;) {
        if (p >= end)
            return false;
        const uint8_t b = *p++;
        if (shift < 64)
            v |= uint64_t(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80))
            break;
    }
    value = v;
    return true;
}

bool CZotKeyValueTreeStorage::ParseVariant(const uint8_t*& p, const uint8_t* end, CVariant& variant)
{
    if (p >= end)
        return false;
    const uint8_t first = *p;
    if ((first & 0x03) == CZotKeyValueTree::eTypeInteger) {
        ++p;
        uint64_t magnitude = (first >> 3) & 0x0F;
        if (first & 0x80) {
            uint64_t high = 0;
            if (!ParseVarLength(p, end, high))
                return false;
            magnitude |= high << 4;
        }
        const bool negative = (first & 0x04) != 0;
        variant = CVariant(int64_t(negative ? 0 - magnitude : magnitude));
        return true;
    }
    uint64_t head = 0;
    if (!ParseVarLength(p, end, head))
        return false;
    const int type = int(head & 0x03);
    const uint64_t length = head >> 2;
    if (length > uint64_t(end - p))
        return false;
    if (type == CZotKeyValueTree::eTypeBinary) {
        variant = CVariant(p, size_t(length));
    } else {
        // Texts longer than a string can hold cannot be stored.
        if (length > uint64_t(INT_MAX))
            return false;
        const CStringA utf8(reinterpret_cast<const char*>(p), int(length));
        variant = CVariant(QvUtf8ToUnicode(utf8), type == CZotKeyValueTree::eTypeText);
    }
    p += length;
    return true;
}

bool CZotKeyValueTreeStorage::ParseTree(const uint8_t*& p, const uint8_t* end, CNode& node, int depth)
{
    if (depth > kMaxDepth || p >= end)
        return false;
    const uint8_t flags = *p++;
    if (flags & kNodeHasNumber) {
        uint64_t number = 0;
        if (!ParseVarLength(p, end, number))
            return false;
        node.m_value.m_nNumber = int64_t(number);
    }
    if ((flags & kNodeHasVariant) && !ParseVariant(p, end, node.m_value.m_variant))
        return false;
    if (flags & kNodeHasChildren) {
        uint64_t count = 0;
        if (!ParseVarLength(p, end, count))
            return false;
        // Every child takes at least a key byte and a flags byte: a count the
        // remaining bytes cannot hold is refused before it is looped over.
        if (count > uint64_t(end - p) / 2)
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            CVariant key;
            if (!ParseVariant(p, end, key) || !ParseTree(p, end, node[key], depth + 1))
                return false;
        }
    }
    return true;
}

bool CZotKeyValueTreeStorage::ParseChunk(CZotKeyValueTree& tree, const ChunkHeader& header,
                                         ZOT::CZotArray<uint8_t>& payload)
{
    if (header.m_nFlags & kFlagScrambled)
        Scramble(payload.GetData(), payload.GetCount());
    const uint8_t* p = payload.GetData();
    return p && ParseTree(p, p + payload.GetCount(), tree.m_root, 0);
}

bool CZotKeyValueTreeStorage::Load(CZotKeyValueTree& tree, bool singleChunk, bool& endOfFile,
                                   EnLoadErrorCode& code, CStringW& message)
{
    endOfFile = false;
    code = eLoadOk;
    bool anyChunk = false;
    ZOT::CZotArray<uint8_t> payload;
    for (;;) {
        ChunkHeader header;
        if (!ReadChunk(header, payload, endOfFile, message))
            return endOfFile && !singleChunk && anyChunk;
        anyChunk = true;
        if (header.m_nVersion != 0) {
            if (singleChunk) {
                code = eLoadBadFormat;
                message.Format(u"unknown format ver %d", int(header.m_nVersion));
                return false;
            }
            continue;
        }
        if (header.m_nType != 0) {
            if (singleChunk) {
                code = eLoadBadChunkType;
                message.Format(u"unknown chunk type %d", int(header.m_nType));
                return false;
            }
            continue;
        }
        // A chunk whose check value matched but whose payload does not parse
        // fails in either mode: going on would report a partial tree as a
        // complete load.
        if (!ParseChunk(tree, header, payload)) {
            code = eLoadBadData;
            message = u"bad data";
            return false;
        }
        if (singleChunk)
            return true;
    }
}

// ---- the file -------------------------------------------------------------------------------

CZotKeyValueTreeFile::CZotKeyValueTreeFile(const char* magic, uint32_t version) : m_nVersion(version)
{
    std::memset(m_magic, 0, sizeof m_magic);
    if (magic)
        for (size_t i = 0; i < sizeof m_magic && magic[i]; ++i)
            m_magic[i] = magic[i];
}

void CZotKeyValueTreeFile::Clear()
{
    m_tree.Clear();
    m_sPath.Empty();
    m_fileInfo.Empty();
}

bool CZotKeyValueTreeFile::UpdateFilePathAndAttrs(const CStringW& path, CStringW& message)
{
    m_sPath = path;
    ZotTermErr err;
    return ZotGetFileInfo(path, m_fileInfo, err, message);
}

bool CZotKeyValueTreeFile::Load(const CStringW& path, EnLoadErrorCode& code, CStringW& message)
{
    code = CZotKeyValueTreeStorage::eLoadOk;
    Clear();
    CZotFile file;
    CStringW openError;
    if (!file.OpenForRead(path.GetString(), openError)) {
        if (file.GetStdErrorCode() == ENOENT)
            return true;
        code = CZotKeyValueTreeStorage::eLoadCannotOpen;
        message = openError;
        return false;
    }
    if (!Load(file, code, message))
        return false;
    CStringW ignored;
    file.Close(ignored);
    return UpdateFilePathAndAttrs(path, message);
}

bool CZotKeyValueTreeFile::Load(CZotStream& stream, EnLoadErrorCode& code, CStringW& message)
{
    code = CZotKeyValueTreeStorage::eLoadOk;
    uint8_t header[kFileHeaderSize];
    size_t got = 0;
    if (!stream.Read(header, sizeof header, got, message)) {
        code = CZotKeyValueTreeStorage::eLoadBadFormat;
        return false;
    }
    if (got < sizeof header) {
        code = CZotKeyValueTreeStorage::eLoadBadFormat;
        message = u"bad file header";
        return false;
    }
    if (std::memcmp(header, m_magic, sizeof m_magic) != 0) {
        code = CZotKeyValueTreeStorage::eLoadBadFormat;
        const CStringA magic(reinterpret_cast<const char*>(header), int(sizeof m_magic));
        message = u"unknown file format ";
        message += CStringW(QvPrintableA(magic));
        return false;
    }
    uint32_t version = 0;
    for (int i = 0; i < 4; ++i)
        version |= uint32_t(header[8 + i]) << (8 * i);
    if (version != m_nVersion) {
        code = CZotKeyValueTreeStorage::eLoadBadFormat;
        message = u"unknown format version";
        return false;
    }
    CZotKeyValueTreeStorage storage(&stream);
    bool endOfFile = false;
    return storage.Load(m_tree, false, endOfFile, code, message);
}

bool CZotKeyValueTreeFile::Update(const CStringW& path, EnLoadErrorCode& code, CStringW& message)
{
    code = CZotKeyValueTreeStorage::eLoadOk;
    if (path.Compare(m_sPath) == 0) {
        CFileInfo now;
        ZotTermErr err;
        if (!ZotGetFileInfo(path, now, err, message))
            return false;
        if (now.m_nSize == m_fileInfo.m_nSize && now.m_nModTime == m_fileInfo.m_nModTime &&
            now.m_nCreTime == m_fileInfo.m_nCreTime)
            return true;
    }
    return Load(path, code, message);
}

bool CZotKeyValueTreeFile::Store(CZotStream& stream, CStringW& message)
{
    uint8_t header[kFileHeaderSize] = {};
    std::memcpy(header, m_magic, sizeof m_magic);
    for (int i = 0; i < 4; ++i)
        header[8 + i] = uint8_t(m_nVersion >> (8 * i));
    if (!stream.Write(header, sizeof header, message))
        return false;
    CZotKeyValueTreeStorage storage(&stream);
    return storage.Store(m_tree, message);
}

bool CZotKeyValueTreeFile::Store(const CStringW& path, CStringW& message)
{
    // The whole file is built in memory and replaces the old one in a single
    // step, so a failure (a full disk, a crash) never leaves a half-written
    // history behind.
    ZOT::CZotArray<uint8_t> bytes;
    CZotMemoryStream out(bytes, true, false);
    if (!Store(out, message))
        return false;
    ZotTermErr err;
    if (!XwWriteFileAtomic(path, bytes.GetData(), bytes.GetCount(), ZOT_NEW_FILE_MODE, err, message))
        return false;
    return UpdateFilePathAndAttrs(path, message);
}
