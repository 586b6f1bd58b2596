#pragma once
// The name by which the system knows every data item and folder of the data
// folder (CQvObjectName: relative path without extension, item type, item
// mode), the numbering of types and modes, the item kinds' file extensions
// in both directions, and the three file attributes by which the folder scan
// and the item data cache tell that an item file changed
// (CQvObjectAttributes).

#include <cstdint>

#include "zot-string.h"
#include "zot-traits.h"

/** Item types. 0 is no type (in counts: every type). */
enum QvObjectType : int32_t
{
    QVTYPE_NONE = 0,
    QVTYPE_IDENTITY = 1, // identity or contact
    QVTYPE_PASSCARD = 2, // login, bookmark, query item or blocked-site item
    QVTYPE_SAFENOTE = 3,
    QVTYPE_FOLDER = 0x402, // a folder of the data folder; no extension
    // A key type of the item data cache only: its records are kept while an
    // identity of the same name exists. No name of a file carries it.
    QVTYPE_IDENTITY_CACHE_KEY = 0x403,
};

/** Item modes within a type. */
enum QvObjectMode : int32_t
{
    QV_OBJ_MODE_DEF = 0x100,      // identity for filling, login, safenote, folder
    QV_OBJ_MODE_BOOKMARK = 0x101, // type 2
    QV_OBJ_MODE_QUERY = 0x110,    // type 2
    QV_OBJ_MODE_CONTACT = 0x200,  // type 1: an identity not used for filling
    QV_OBJ_MODE_BLOCKED_OLD = 0x600, // blocked-site item kept in a login file
    QV_OBJ_MODE_BLOCKED = 0x601,     // blocked-site item in a file of its own
};

// Filters of the item-list queries; never the mode of a name.
/** Every mode. */
constexpr int32_t QV_OBJ_MODE_FILTER_ALL = 0x8000;
/** Every mode but QV_OBJ_MODE_QUERY. */
constexpr int32_t QV_OBJ_MODE_FILTER_NO_QUERY = 0x9000;
/** Every mode below 0x5FF: all but the two blocked-site modes. */
constexpr int32_t QV_OBJ_MODE_FILTER_NO_BLOCKED = 0x5FF;

class CQvObjectName
{
public:
    // An owning string and two integers: safe to move by its bytes.
    using ZotRelocatable = std::true_type;

    CQvObjectName() = default;
    CQvObjectName(const CStringW& name, int32_t type, int32_t mode) : m_sName(name), m_Type(type), m_Mode(mode) {}

    /** The path relative to the data folder, "/"-separated, without the
     *  file extension; absolute for an item outside the data folder; empty
     *  for no item. */
    CStringW m_sName;
    int32_t m_Type = QVTYPE_NONE;
    int32_t m_Mode = QV_OBJ_MODE_DEF;

    /** The part after the last "/" (all of it without one; empty when "/"
     *  ends it). */
    CStringW GetItemName() const;
    void GetItemName(CStringW& name) const;
    /** The part before the last "/"; empty without one. */
    void GetItemDir(CStringW& dir) const;

    /**
     * The order of names of one type in a folder: the mode's class (bits 8
     * to 15) first, then the names unit by unit (ignoring case unless
     * caseSensitive), then the mode's low byte.
     * @return negative, zero or positive
     */
    int CompareName(const CQvObjectName& other, bool caseSensitive) const;

    /** 0x600 and 0x601. */
    static bool IsBlockPCMode(int32_t mode) { return mode == QV_OBJ_MODE_BLOCKED_OLD || mode == QV_OBJ_MODE_BLOCKED; }

    /** Same type, same mode, names equal ignoring case. */
    bool operator==(const CQvObjectName& other) const
    {
        return m_Type == other.m_Type && m_Mode == other.m_Mode && m_sName.CompareNoCase(other.m_sName) == 0;
    }
    bool operator!=(const CQvObjectName& other) const { return !(*this == other); }
};

/** The case-insensitive hash of the name XOR the type XOR the mode. */
template <>
class ZOT::CElementTraits<CQvObjectName> : public ZOT::CElementTraitsBase<CQvObjectName>
{
public:
    static uint32_t Hash(const CQvObjectName& name) noexcept
    {
        return ZOT::CStringElementTraitsI<CStringW>::Hash(name.m_sName) ^ static_cast<uint32_t>(name.m_Type) ^
               static_cast<uint32_t>(name.m_Mode);
    }
    static bool CompareElements(const CQvObjectName& a, const CQvObjectName& b) { return a == b; }
};

/** An item file's attributes; all zero: not known. */
class CQvObjectAttributes
{
public:
    /** The status-change time in whole seconds (the library's creation time). */
    int64_t m_nCreationTime = 0;
    /** The modification time in whole seconds. */
    int64_t m_nLastWriteTime = 0;
    /** The size in bytes. */
    int64_t m_nLength = 0;

    bool IsEmpty() const { return m_nCreationTime == 0 && m_nLastWriteTime == 0 && m_nLength == 0; }
    bool operator==(const CQvObjectAttributes& other) const
    {
        return m_nCreationTime == other.m_nCreationTime && m_nLastWriteTime == other.m_nLastWriteTime &&
               m_nLength == other.m_nLength;
    }
    bool operator!=(const CQvObjectAttributes& other) const { return !(*this == other); }

    /**
     * Reads the attributes of the file at the absolute path (a final link is
     * not followed). A relative path is reported to the assertion routine.
     * @return false (attributes zero) when the path is relative or the file
     *         cannot be read
     */
    bool GetFileAttrs(const CStringW& path);
};

// ---- file names to names (the folder scan's item lists wrap these) ----------------

/**
 * Sets name's type and mode from a file extension (compared without case;
 * three characters without the dot are accepted): ".qvt", ".qvc", ".qvp"
 * (mode 0x600 when baseName ends in "-Blocked-" or "-Blkd-", compared with
 * case), ".qvx", ".qvb", ".qvn". m_sName is never touched.
 * @return false, name unchanged, for any other extension
 */
bool QvDetectTypeAndMode(const CStringW& baseName, const CStringW& extension, CQvObjectName& name);

/**
 * Turns an item file's path into its name. An absolute path inside dataFolder
 * loses the data folder and its separator; one outside keeps its absolute
 * form and clears *inDataFolder.
 * @return true when the file is an item file (name filled); false otherwise,
 *         also for a file whose name is only an extension (".qvp")
 */
bool QvParseFilePath(const CStringW& path, const CStringW& dataFolder, CQvObjectName& name,
                     bool* inDataFolder = nullptr);

/**
 * The extension written for a name's file: ".qvt"/".qvc" for identities and
 * contacts, ".qvp", ".qvb", ".qvq", ".qvx" for the login kinds (".qvp" also
 * for 0x600), ".qvn" for safenotes, "" for folders and cache keys. An
 * unexpected mode, or any other type (which gives ""), is reported to the
 * assertion routine.
 */
CStringW QvGetFileExt(const CQvObjectName& name);
