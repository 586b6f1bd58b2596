#pragma once
// The editor's items: anything the main window can show (the home of the
// data folder, a folder, an item file, a group of an identity or one named
// instance of such a group), how a row or pane shows one, the child entries
// handed to the navigator, and the text functions every item editor shares.

#include <cstdint>

#include "Encryption.h"
#include "QvObjectName.h"
#include "zot-string.h"
#include "zot-time.h"
#include "zot-traits.h"

class CZotUIImage;

class CQvEditorItem
{
public:
    // A name and a number: safe to move by its bytes.
    using ZotRelocatable = std::true_type;

    enum EnType : int32_t
    {
        enType_Unknown = 0,
        enType_Home = 1,
        /** A folder of the data folder: type QVTYPE_FOLDER, the folder's path. */
        enType_Folder = 2,
        /** An item file: its path without extension, type and mode. */
        enType_File = 3,
        /** Identity path + "/" + group name; type QVTYPE_IDENTITY. */
        enType_IdentityGroup = 4,
        /** Identity path + "/" + group + "/" + instance; type QVTYPE_IDENTITY. */
        enType_GroupInstance = 5,
    };

    /** An unknown (empty) item. */
    CQvEditorItem() = default;
    CQvEditorItem(const CQvEditorItem&) = default;
    CQvEditorItem& operator=(const CQvEditorItem&) = default;
    /** A folder item when the name's type is QVTYPE_FOLDER, else a file item. */
    explicit CQvEditorItem(const CQvObjectName& name);
    /**
     * A group (kind 4) or instance (kind 5) item of the identity at name:
     * its path is name + "/" + groupOrInstance, type QVTYPE_IDENTITY. Any
     * other kind, a mode other than 0x100 or 0x200, or an empty name is
     * reported and the item is made all the same.
     */
    CQvEditorItem(EnType type, int32_t mode, const CStringW& name, const CStringW& groupOrInstance);

    /** The one home item of the process. */
    static const CQvEditorItem& Home();
    /** A folder item of the path; the home item for an empty path. */
    static CQvEditorItem Folder(const CStringW& path);

    EnType GetType() const { return m_enType; }
    /** Setting enType_Folder also sets type QVTYPE_FOLDER and mode 0x100. */
    void SetType(EnType type);
    const CQvObjectName& GetObjectName() const { return m_ObjName; }
    /** For file items only (reported otherwise, and done all the same). */
    void SetObjectType(int32_t type, int32_t mode);
    const CStringW& GetName() const { return m_ObjName.m_sName; }
    /** Not for an unknown item (reported, and done all the same). */
    void SetName(const CStringW& name);
    /** The last path component. */
    CStringW GetItemName() const { return m_ObjName.GetItemName(); }
    bool IsEmpty() const { return m_enType == enType_Unknown; }
    /** The type of a folder or file item; 0 for the other kinds. */
    int32_t GetObjectType() const;
    /** The mode of a file item; 0x100 for the other kinds. */
    int32_t GetObjectMode() const;

    /** Same kind and same object name (type, mode, path without regard to case). */
    bool operator==(const CQvEditorItem& other) const
    {
        return m_enType == other.m_enType && m_ObjName == other.m_ObjName;
    }
    bool operator!=(const CQvEditorItem& other) const { return !(*this == other); }

    CQvObjectName m_ObjName{CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF};
    EnType m_enType = enType_Unknown;
};

/**
 * As the key of the toolkit's hash containers an item hashes by its
 * lower-cased path, and two keys are equal only when their paths are
 * identical and their object types agree: a container tells apart two rows
 * whose paths differ in case, where operator== would not.
 */
template <>
class ZOT::CElementTraits<CQvEditorItem> : public ZOT::CElementTraitsBase<CQvEditorItem>
{
public:
    static uint32_t Hash(const CQvEditorItem& item) noexcept;
    static bool CompareElements(const CQvEditorItem& a, const CQvEditorItem& b)
    {
        return a.GetName() == b.GetName() && a.GetObjectType() == b.GetObjectType();
    }
};

/** How a navigator row or a pane shows an item. */
class CQvItemDisplayInfo
{
public:
    const CStringW& GetDisplayName() const { return m_sDisplayName; }

    CStringW m_sDisplayName;
    /** The name can be edited in place (items and group instances). */
    bool m_bEditable = false;
    bool m_bHasChildren = false;
    /** Not owned. */
    CZotUIImage* m_pImage = nullptr;
    /** The selected variant; not owned. */
    CZotUIImage* m_pAltImage = nullptr;
    bool m_bProtected = false;
    /** The place in the parent's child list; -1 when not in a list. */
    int32_t m_nIndex = -1;
    /** Marked for a cut-and-paste move (drawn dimmed). */
    bool m_bCut = false;
};

/** The naming part of a child entry. */
class CQvEditorItemName
{
public:
    int32_t m_nCategory = 0;
    /** The child's name relative to its parent. */
    CStringW m_sName;
    bool m_bFlag = false;
};

/** One child entry handed to the navigator. */
class CQvEditorItemData : public CQvEditorItemName
{
public:
    CQvItemDisplayInfo m_DisplayInfo;
};

/**
 * The file item a document item lives in: a group's or an instance's
 * identity file (type QVTYPE_IDENTITY, the item's mode), any other item
 * itself. @return false when a group's identity path or an instance's group
 * name is empty (base is then left unchanged)
 */
bool QvGetDocumentBaseItem(const CQvEditorItem& item, CQvEditorItem& base);

/** The time as local date and time text. */
CStringW GetModifyTimeString(const CTime& time);

/**
 * The protection indicator: "UNprotected", or "Protected(" + the cipher's
 * name + ")", with " DP" after it for a dual-password item (key scheme 1)
 * whose cipher takes one (AES and later).
 */
CStringW GetProtectedStatusText(bool isProtected, EnCipherType cipher, EnCipherKeyScheme scheme);
