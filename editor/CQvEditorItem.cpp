/*
 * Keeps an item's kind and its object name in step, finds the file an item lives in, and builds
 * the status texts the item editors share. Group and instance items hold their whole path as one
 * name, so the identity is recovered by cutting that path at its last slashes. Home items come
 * from one shared object.
 */
#include "CQvEditorItem.h"

#include <iterator>

#include "zot-localize.h"
#include "zot-trace.h"

// Texts of the item editors' shared indicators and prompts.
enum : unsigned
{
    IDS_Editor_Indicator_Unprotected = 1391,
    IDS_Editor_Indicator_Protected = 1392,
};

CQvEditorItem::CQvEditorItem(const CQvObjectName& name)
    : m_ObjName(name), m_enType(name.m_Type == QVTYPE_FOLDER ? enType_Folder : enType_File)
{
}

// For an instance, the joined path must end in group and instance, because QvGetDocumentBaseItem
// cuts two parts off the end to reach the identity.
CQvEditorItem::CQvEditorItem(EnType type, int32_t mode, const CStringW& name, const CStringW& groupOrInstance)
    : m_ObjName(name + u"/" + groupOrInstance, QVTYPE_IDENTITY, mode), m_enType(type)
{
    ZOTASSERT(type == enType_IdentityGroup || type == enType_GroupInstance);
    ZOTASSERT(mode == QV_OBJ_MODE_DEF || mode == QV_OBJ_MODE_CONTACT);
    ZOTASSERT(!name.IsEmpty() && !groupOrInstance.IsEmpty());
}

const CQvEditorItem& CQvEditorItem::Home()
{
    // Built on first use and never deleted, so references to it stay valid even while other static
    // objects are destroyed at exit.
    static const CQvEditorItem* const home = [] {
        auto* item = new CQvEditorItem();
        item->m_enType = enType_Home;
        return item;
    }();
    return *home;
}

CQvEditorItem CQvEditorItem::Folder(const CStringW& path)
{
    if (path.IsEmpty())
        return Home();
    return CQvEditorItem(CQvObjectName(path, QVTYPE_FOLDER, QV_OBJ_MODE_DEF));
}

// Other kinds leave the object name as it is. To turn a folder item into a file item, call this
// first and SetObjectType next: that method expects the file kind, and until it has run the name
// still carries the folder type.
void CQvEditorItem::SetType(EnType type)
{
    m_enType = type;
    if (type == enType_Folder) {
        m_ObjName.m_Type = QVTYPE_FOLDER;
        m_ObjName.m_Mode = QV_OBJ_MODE_DEF;
    }
}

void CQvEditorItem::SetObjectType(int32_t type, int32_t mode)
{
    ZOTASSERT(m_enType == enType_File);
    m_ObjName.m_Type = type;
    m_ObjName.m_Mode = mode;
}

void CQvEditorItem::SetName(const CStringW& name)
{
    ZOTASSERT(m_enType != enType_Unknown);
    m_ObjName.m_sName = name;
}

int32_t CQvEditorItem::GetObjectType() const
{
    // Only folder items carry the folder type.
    ZOTASSERT((m_enType == enType_Folder) == (m_ObjName.m_Type == QVTYPE_FOLDER));
    if (m_enType == enType_Folder || m_enType == enType_File)
        return m_ObjName.m_Type;
    // Group and instance items carry QVTYPE_IDENTITY in their object name but report no type here,
    // so they are not mistaken for the identity file itself.
    return QVTYPE_NONE;
}

int32_t CQvEditorItem::GetObjectMode() const
{
    return m_enType == enType_File ? m_ObjName.m_Mode : QV_OBJ_MODE_DEF;
}

uint32_t ZOT::CElementTraits<CQvEditorItem>::Hash(const CQvEditorItem& item) noexcept
{
    // Paths that differ only in case share a hash value; CompareElements then tells them apart.
    CStringW lower = item.GetName();
    lower.MakeLower();
    return ZOT::CElementTraits<CStringW>::Hash(lower);
}

bool QvGetDocumentBaseItem(const CQvEditorItem& item, CQvEditorItem& base)
{
    const CStringW& path = item.GetName();
    CStringW identity;
    switch (item.GetType()) {
    case CQvEditorItem::enType_IdentityGroup: {
        // "Ids/Me/Bank" is cut at its last slash and gives "Ids/Me". A path without a slash has no
        // identity and fails.
        const int slash = path.ReverseFind(u'/');
        identity = slash < 0 ? CStringW() : path.Left(slash);
        if (identity.IsEmpty())
            return false;
        break;
    }
    case CQvEditorItem::enType_GroupInstance: {
        const int slash = path.ReverseFind(u'/');
        // Two cuts: "Ids/Me/Bank/Main" first gives "Ids/Me/Bank", then group "Bank" and identity
        // "Ids/Me".
        const CStringW identityAndGroup = slash < 0 ? CStringW() : path.Left(slash);
        const int groupSlash = identityAndGroup.ReverseFind(u'/');
        const CStringW group = groupSlash < 0 ? identityAndGroup : identityAndGroup.Mid(groupSlash + 1);
        if (group.IsEmpty())
            return false;
        identity = groupSlash < 0 ? CStringW() : identityAndGroup.Left(groupSlash);
        break;
    }
    default:
        base = item;
        return true;
    }
    base = CQvEditorItem(CQvObjectName(identity, QVTYPE_IDENTITY, item.m_ObjName.m_Mode));
    return true;
}

CStringW GetModifyTimeString(const CTime& time)
{
    return time.FormatLocal(u"%x %X");
}

CStringW GetProtectedStatusText(bool isProtected, EnCipherType cipher, EnCipherKeyScheme scheme)
{
    if (!isProtected)
        return CLocalizedString(IDS_Editor_Indicator_Unprotected);
    // Indexed by the cipher's number, so the order must follow EnCipherType. A number below 0 or
    // above 5 reads "unknown".
    static const char16_t* const names[] = {u"1DES", u"3DESb", u"3DES", u"AES", u"BlowFish", u"RC6"};
    const char16_t* name = cipher >= 0 && cipher < int(std::size(names)) ? names[cipher] : u"unknown";
    CStringW text = CLocalizedString(IDS_Editor_Indicator_Protected);
    text += u"(";
    text += name;
    text += u")";
    if (scheme == enCipherKeyScheme_Dual && cipher >= enCipherType_AES)
        text += u" DP";
    return text;
}
