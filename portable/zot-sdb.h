#pragma once
// The key-value tree: a small hierarchical store whose every node carries a
// value and whose children are ordered by typed keys (integers, byte strings,
// case-sensitive or case-insensitive texts), the operations that treat nodes
// as time-stamped records, and the binary file that stores such a tree.
//
// A node is a time-stamped record when it has a child under an agreed
// timestamp key (a CVariant chosen by the caller) that has no children of its
// own and whose value's variant is an integer: that integer is the record's
// time stamp.
//
// The file: a 16-byte header (the owner's 8-byte magic, a 32-bit version and
// four zero bytes), then checksummed chunks up to the end of the file. A
// chunk is a 24-byte header (payload length, chunk format version 0, chunk
// type 0, flags with bit 0 = payload scrambled, 8 reserved bytes), the
// payload and a CRC-32 over header and stored payload, started at 0x55AA55AA.
// The payload is the root node in a compact encoding (see WriteTree), passed
// through the library's keyless scramble. All integers are little-endian.
//
// Reading trusts nothing in the file: lengths and counts are checked against
// the bytes actually present before anything is allocated, the nesting depth
// is bounded (kMaxDepth, which the writer respects as well, so every file it
// writes reads back), and a damaged or unparsable chunk fails the load.
//
// Failures: allocation failure raises the library's out-of-memory exception;
// everything else reports false with a message. One thread at a time per
// tree and per file object; byte blocks shared between variants may be
// copied and released on different threads.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zot-fileinfo.h"
#include "zot-list.h"
#include "zot-stream.h"
#include "zot-string.h"
#include "zot-traits.h"
#include "zot-tree.h"

// ---- the tree -----------------------------------------------------------------------

class CZotKeyValueTree
{
public:
    /**
     * An immutable byte string: one pointer to a shared, reference-counted
     * block (count, length, bytes), or null when there are no bytes. Copies
     * share the block; the count changes only atomically.
     */
    class CBinaryValue
    {
    public:
        using ZotRelocatable = std::true_type;

        CBinaryValue() noexcept = default;
        /** Copies size bytes into a new block; no block for size 0. Raises
         *  the out-of-memory exception when the block cannot be had. */
        CBinaryValue(const void* data, size_t size);
        CBinaryValue(const CBinaryValue& other) noexcept;
        CBinaryValue& operator=(const CBinaryValue& other) noexcept;
        ~CBinaryValue() { Release(); }

        size_t GetSize() const noexcept { return m_pBlock ? size_t(m_pBlock->m_nLength) : 0; }
        /** The first byte; null without a block. */
        const uint8_t* GetData() const noexcept { return m_pBlock ? m_pBlock->Bytes() : nullptr; }
        /** Shorter first; a shared block is equal; else bytewise, unsigned. */
        int Compare(const CBinaryValue& other) const noexcept;

    private:
        struct CBlock
        {
            int32_t m_nRefs;
            int64_t m_nLength;
            uint8_t* Bytes() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
        };
        void Release() noexcept;

        CBlock* m_pBlock = nullptr;
    };

    /** The variant types, in their sort order. */
    enum : int32_t {
        eTypeInteger = 0,
        eTypeBinary = 1,
        eTypeText = 2,       // case-sensitive text
        eTypeTextNoCase = 3, // case-insensitive text
    };

    /**
     * A key, or the variant part of a value. Only the member matching the
     * type is meaningful; the others stay empty.
     */
    class CVariant
    {
    public:
        using ZotRelocatable = std::true_type;

        /** Integer 0. */
        CVariant() noexcept = default;
        CVariant(int32_t value) noexcept : m_nInt(value) {}
        CVariant(int64_t value) noexcept : m_nInt(value) {}
        /** A byte string (the bytes are copied into a new shared block). */
        CVariant(const uint8_t* data, size_t size) : m_nType(eTypeBinary), m_binary(data, size) {}
        /** A case-insensitive text. */
        CVariant(const CStringW& text) : m_nType(eTypeTextNoCase), m_sText(text) {}
        CVariant(const char16_t* text) : m_nType(eTypeTextNoCase), m_sText(text) {}
        /** A case-sensitive (true) or case-insensitive (false) text. */
        CVariant(const CStringW& text, bool caseSensitive)
            : m_nType(caseSensitive ? eTypeText : eTypeTextNoCase), m_sText(text)
        {
        }

        /**
         * Negative, 0 or positive. Types order first (integers, byte strings,
         * case-sensitive texts, case-insensitive texts); within a type:
         * signed integers, byte strings as CBinaryValue::Compare, texts with
         * the string's Compare or CompareNoCase.
         */
        int Compare(const CVariant& other) const;
        bool operator==(const CVariant& other) const { return Compare(other) == 0; }
        bool operator!=(const CVariant& other) const { return Compare(other) != 0; }

        /** Integer 0, no bytes, or an empty text. */
        bool IsEmpty() const noexcept;

        int32_t m_nType = eTypeInteger;
        CBinaryValue m_binary;
        int64_t m_nInt = 0;
        CStringW m_sText;
    };

    /** The value of a node: a number and a variant. */
    class CValue
    {
    public:
        using ZotRelocatable = std::true_type;

        CValue() noexcept = default;
        /** Number 0 and an integer variant holding value. */
        CValue(int64_t value) noexcept : m_variant(value) {}
        CValue(int64_t number, const CVariant& variant) : m_nNumber(number), m_variant(variant) {}

        int64_t m_nNumber = 0;
        CVariant m_variant;
    };

    /** Orders keys by CVariant::Compare. */
    class CKeyTraits : public ZOT::CElementTraitsBase<CVariant>
    {
    public:
        static int CompareElementsOrdered(const CVariant& a, const CVariant& b) { return a.Compare(b); }
        static bool CompareElements(const CVariant& a, const CVariant& b) { return a.Compare(b) == 0; }
    };

    /** A node, which is also the root of its subtree. */
    using CNode = ZOT::CZotTree<CVariant, CValue, CKeyTraits, ZOT::CElementTraits<CValue>>;
    /** Pre-order walk over every node below a start node. */
    using CDepthFirstIter = ZOT::CAllDepthFirstIterT<ZOT::CLevelIterT<CVariant, CNode>>;

    CZotKeyValueTree() = default;
    CZotKeyValueTree(const CZotKeyValueTree&) = delete;
    CZotKeyValueTree& operator=(const CZotKeyValueTree&) = delete;

    /** Removes every child of the root and resets the root's value. */
    void Clear();

    CNode& GetRoot() noexcept { return m_root; }
    const CNode& GetRoot() const noexcept { return m_root; }

    CNode m_root;
};

/** A key path: index 0 names the first level below the root. */
using CZotKeyValueTreePath = ZOT::CZotArray<CZotKeyValueTree::CVariant>;

// ---- time-stamped records -------------------------------------------------------------

class CZotKeyValueTreeOperations
{
public:
    using CNode = CZotKeyValueTree::CNode;
    using CVariant = CZotKeyValueTree::CVariant;
    using CValue = CZotKeyValueTree::CValue;
    /** Lists of records. */
    using CNodeList = ZOT::CZotList<const CNode*>;

    /** True, with the time stamp, when node is a record under key. */
    static bool GetTimestamp(const CNode& node, int64_t& timestamp, const CVariant& key);

    /**
     * Creates the missing nodes of path below tree, makes the node at its
     * end a record with the time stamp (its timestamp child is replaced) and
     * gives it value. The node's other children are kept. An empty path
     * changes nothing.
     */
    static void SetValueWithTimestamp(CNode& tree, const CZotKeyValueTreePath& path, const CValue& value,
                                      int64_t timestamp, const CVariant& key);
    /** The same with the default value. */
    static void SetValueWithTimestamp(CNode& tree, const CZotKeyValueTreePath& path, int64_t timestamp,
                                      const CVariant& key);

    /**
     * Merges source's children into destination, record by record: a child
     * destination lacks is copied whole; of two records the newer one's
     * value and time stamp win (the older's other children are kept), equal
     * time stamps merge recursively; a record never replaces a non-record nor
     * the other way round; two non-records merge recursively. Nothing of
     * destination is removed.
     * @return true when any node of destination was added or replaced
     */
    static bool MergeByTimestamp(CNode& destination, const CNode& source, const CVariant& key);
    /** The recursive step of MergeByTimestamp. */
    static bool MergeNodeByTimestamp(CNode& destination, const CNode& source, const CVariant& key);

    /** Replaces list by every record below tree, in depth-first order. */
    static void GetNodesWithTimestamp(const CNode& tree, CNodeList& list, const CVariant& key);

    /**
     * Reorders the list's nodes in place, oldest first (equal time stamps in
     * no particular order).
     * @return false, the list unchanged, when an element is not a record
     */
    static bool SortByTimestamp(CNodeList& list, const CVariant& key);

    /**
     * The newest (or oldest) record below tree; of several with that time
     * stamp, the first in depth-first order.
     * @return false, node untouched, when tree holds no record
     */
    static bool GetExtreme(const CNode& tree, const CNode*& node, bool newest, const CVariant& key);
};

// ---- the chunk sequence ---------------------------------------------------------------

/** Reads and writes the chunk sequence on a stream it does not own. */
class CZotKeyValueTreeStorage
{
public:
    using CNode = CZotKeyValueTree::CNode;
    using CVariant = CZotKeyValueTree::CVariant;

    /** Why a load failed. */
    enum EnLoadErrorCode : int {
        eLoadOk = 0,          // no error, or a damaged chunk sequence (see Load)
        eLoadCannotOpen = 1,  // the file exists but could not be opened
        eLoadBadData = 2,     // a chunk's payload could not be parsed
        eLoadBadFormat = 3,   // bad file header, format or version; unknown chunk format version
        eLoadBadChunkType = 4 // unknown chunk type
    };

    /** The 24-byte chunk header, as numbers. */
    struct ChunkHeader
    {
        static constexpr size_t kSize = 24;

        uint32_t m_nLength = 0;  // payload bytes
        uint32_t m_nVersion = 0; // chunk format version: 0
        uint32_t m_nType = 0;    // 0 = tree
        uint32_t m_nFlags = 0;   // bit 0: payload scrambled
        uint64_t m_nReserved = 0;

        void Encode(uint8_t out[kSize]) const noexcept;
        void Decode(const uint8_t in[kSize]) noexcept;
    };

    static constexpr uint32_t kFlagScrambled = 1;
    /** Deepest node level (the root is level 0) read or written. */
    static constexpr int kMaxDepth = 256;

    explicit CZotKeyValueTreeStorage(CZotStream* stream) noexcept : m_pStream(stream) {}

    /** Writes the tree as one chunk (MakeChunk, then WriteChunk). */
    bool Store(const CZotKeyValueTree& tree, CStringW& message);

    /**
     * Reads chunks into the tree until the end of the stream (or, single
     * chunk, one chunk). A chunk of an unknown format version or type fails
     * the single-chunk mode (codes 3, 4) and is skipped in the tolerant one.
     * A payload that cannot be parsed fails both modes with code 2 and "bad
     * data". A damaged or truncated chunk fails with code 0; endOfFile tells
     * whether the stream ended exactly at a chunk boundary. The tolerant mode
     * succeeds only at such a clean end after at least one chunk.
     * The tree is not cleared: chunks merge into it, and a failed load leaves
     * whatever was parsed.
     */
    bool Load(CZotKeyValueTree& tree, bool singleChunk, bool& endOfFile, EnLoadErrorCode& code,
              CStringW& message);

    // ---- steps

    /**
     * Serialises the root into payload and fills header (flags 1); the
     * payload comes back unscrambled. Fails with "tree too deep" beyond
     * kMaxDepth and "tree too large" beyond 4 GB.
     */
    static bool MakeChunk(const CZotKeyValueTree& tree, ChunkHeader& header, ZOT::CZotArray<uint8_t>& payload,
                          CStringW& message);
    /** Scrambles the payload (when the flag says so), then writes header,
     *  payload and check value. */
    bool WriteChunk(const ChunkHeader& header, ZOT::CZotArray<uint8_t>& payload, CStringW& message);
    /** One whole chunk, its check value verified; the payload as stored. */
    bool ReadChunk(ChunkHeader& header, ZOT::CZotArray<uint8_t>& payload, bool& endOfFile, CStringW& message);
    /** Exactly size bytes: "premature end of file" (endOfFile true) when the
     *  stream was already at its end, "corrupted file" when fewer came. */
    bool ReadBytes(void* buffer, size_t size, bool& endOfFile, CStringW& message);
    /** Unscrambles (when flagged) and parses a chunk's payload into the tree. */
    static bool ParseChunk(CZotKeyValueTree& tree, const ChunkHeader& header, ZOT::CZotArray<uint8_t>& payload);

    /** The check value of a chunk. */
    static uint32_t ChunkCheckValue(const uint8_t header[ChunkHeader::kSize], const uint8_t* payload,
                                    size_t length);

    // The node encoding. A node: a flags byte (bit 0 number follows as a
    // varint of its 64-bit pattern, bit 1 a non-empty variant follows, bit 2
    // a varint child count follows, then each child's key variant and node in
    // key order). A varint: unsigned LEB128. A byte string or text variant: a
    // varint of length * 4 + type, then the bytes (texts in UTF-8). An
    // integer variant: a byte with the sign in bit 2, the magnitude's low
    // four bits in bits 3-6 and bit 7 when the magnitude >> 4 follows as a
    // varint (for the most negative value, the value's own pattern shifted
    // arithmetically right by four).

    /** Parses a node at p into node (parts not present are left as they
     *  were); depth is the node's level, the root's 0. */
    static bool ParseTree(const uint8_t*& p, const uint8_t* end, CNode& node, int depth);
    static bool ParseVariant(const uint8_t*& p, const uint8_t* end, CVariant& variant);
    /** Up to 64 bits; further bits are dropped. */
    static bool ParseVarLength(const uint8_t*& p, const uint8_t* end, uint64_t& value);

    static bool WriteTree(CZotStream& out, const CNode& node, int depth, CStringW& message);
    static bool WriteVariant(CZotStream& out, const CVariant& variant, CStringW& message);
    static bool WriteInt(CZotStream& out, int64_t value, CStringW& message);
    static bool WriteVarLength(CZotStream& out, uint64_t value, CStringW& message);

private:
    CZotStream* m_pStream;
};

// ---- the file ---------------------------------------------------------------------------

/**
 * A key-value tree bound to a file with the owner's magic and version. The
 * object remembers the file it last loaded or stored, and that file's size
 * and times, so that Update reloads only a changed or replaced file. Owners
 * derive from it (the usage history: magic "qvuseinf", version 1).
 */
class CZotKeyValueTreeFile
{
public:
    using EnLoadErrorCode = CZotKeyValueTreeStorage::EnLoadErrorCode;

    /** At most the first 8 bytes of magic are kept, a shorter one is
     *  zero-padded. */
    CZotKeyValueTreeFile(const char* magic, uint32_t version);
    virtual ~CZotKeyValueTreeFile() = default;
    CZotKeyValueTreeFile(const CZotKeyValueTreeFile&) = delete;
    CZotKeyValueTreeFile& operator=(const CZotKeyValueTreeFile&) = delete;

    /**
     * Clears, then loads the file. A missing file loads as an empty tree
     * without a recorded path; a file that cannot be opened fails with code
     * 1; success records the path and the file's information.
     */
    bool Load(const CStringW& path, EnLoadErrorCode& code, CStringW& message);
    /**
     * Checks the file header ("bad file header", "unknown file format <magic>",
     * "unknown format version", all code 3) and reads the chunks into the
     * tree, which is not cleared first.
     */
    bool Load(CZotStream& stream, EnLoadErrorCode& code, CStringW& message);
    /** Loads path unless it is the recorded path and its size and times are
     *  unchanged. Fails without loading when the recorded file's information
     *  cannot be read. */
    bool Update(const CStringW& path, EnLoadErrorCode& code, CStringW& message);
    /**
     * Replaces the file's content with the file header and one chunk through
     * the atomic-replace helper (a new file gets mode 0600), then records the
     * path and the file's information. A failed store leaves the old file,
     * the tree and the recorded path as they were.
     */
    bool Store(const CStringW& path, CStringW& message);
    /** Writes the file header, then one chunk. */
    bool Store(CZotStream& stream, CStringW& message);
    /** Clears the tree, the recorded path and the recorded information. */
    void Clear();
    /** Records path and reads the file's information. */
    bool UpdateFilePathAndAttrs(const CStringW& path, CStringW& message);

    CZotKeyValueTree& GetTree() noexcept { return m_tree; }
    const CZotKeyValueTree& GetTree() const noexcept { return m_tree; }
    /** The file last loaded or stored; empty when none. */
    const CStringW& GetFilePath() const noexcept { return m_sPath; }
    const CFileInfo& GetFileInfo() const noexcept { return m_fileInfo; }

    static constexpr size_t kFileHeaderSize = 16;

protected:
    CZotKeyValueTree m_tree;
    char m_magic[8];
    uint32_t m_nVersion;
    CStringW m_sPath;
    CFileInfo m_fileInfo;
};
