#include "QVDataProvider.h"

#include "NavigatorStrings.h"
#include "MacResourceManager.h"
#include "QVSettings.h"
#include "QvPasscardIcon.h"
#include "zot-localize.h"
#include "zot-path.h"
#include "ui/Graphics.h"
#include "zot-ui-image.h"

namespace {

/** The resource ids of the rows' images. */
enum : unsigned
{
    kImageIdentities = 205,
    kImageContacts = 209,
    kImageLogins = 213,
    kImageBookmarks = 217,
    kImageSafenotes = 229,
    kImageFolder = 855,
};

CZotUIImage* ResourceImage(unsigned id)
{
    return MacResourceManager::sharedInstance().getImage(id);
}

/** A category row's text id and image by its content; false for a content that is no category. */
bool CategoryOf(int32_t type, int32_t mode, int& textId, unsigned& image)
{
    switch (type) {
    case QVTYPE_PASSCARD:
        textId = mode == QV_OBJ_MODE_BOOKMARK ? IDS_Editor_Cmd_Selector_Bookmarks_Flat : IDS_Editor_Cmd_Selector_Logins_Flat;
        image = mode == QV_OBJ_MODE_BOOKMARK ? kImageBookmarks : kImageLogins;
        return true;
    case QVTYPE_IDENTITY:
        textId = mode == QV_OBJ_MODE_CONTACT ? IDS_Editor_Cmd_Selector_Contacts_Flat : IDS_Editor_Cmd_Selector_Identities_Flat;
        image = mode == QV_OBJ_MODE_CONTACT ? kImageContacts : kImageIdentities;
        return true;
    case QVTYPE_SAFENOTE:
        textId = IDS_Editor_Cmd_Selector_Safenotes_Flat;
        image = kImageSafenotes;
        return true;
    default:
        return false;
    }
}

/** An owned copy of an image: a new object over the same picture. */
std::unique_ptr<CZotUIImage> CopyImage(const CZotUIImage* image)
{
    return image ? std::make_unique<CZotUIImage>(*image) : nullptr;
}

/** Login icons are made anew on each request; the rows keep the last one per node. */
thread_local std::vector<std::pair<const CQvDataProviderItem*, std::unique_ptr<CZotUIImage>>> t_LoginIcons;

CZotUIImage* LoginIcon(const CQvDataProviderItem& node)
{
    ZOT::CZotArray<unsigned char> bytes;
    if (!g_Settings.GetPasscardIcon(node.m_ObjectName, bytes) || bytes.IsEmpty())
        return nullptr;
    std::optional<platform::Bitmap> bitmap = QvConvertPasscardIconToHICON(bytes);
    if (!bitmap)
        return nullptr;
    auto image = std::make_unique<CZotUIImage>(
        std::make_shared<platform::ui::Image>(bitmap->width, bitmap->height, bitmap->rgba));
    CZotUIImage* made = image.get();
    for (auto& held : t_LoginIcons)
        if (held.first == &node) {
            held.second = std::move(image);
            return made;
        }
    if (t_LoginIcons.size() > 256)
        t_LoginIcons.erase(t_LoginIcons.begin());
    t_LoginIcons.emplace_back(&node, std::move(image));
    return made;
}

void ForgetLoginIcon(const CQvDataProviderItem* node)
{
    for (auto it = t_LoginIcons.begin(); it != t_LoginIcons.end(); ++it)
        if (it->first == node) {
            t_LoginIcons.erase(it);
            return;
        }
}

/** The path's components; a leading "/" is a component of its own. */
std::vector<CStringW> PathComponents(const CStringW& path)
{
    std::vector<CStringW> parts;
    int start = 0;
    if (path.GetLength() > 0 && path[0] == u'/') {
        parts.push_back(u"/");
        start = 1;
    }
    while (start < path.GetLength()) {
        int slash = path.Find(u'/', start);
        if (slash < 0)
            slash = path.GetLength();
        if (slash > start)
            parts.push_back(path.Mid(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

CQvDataProviderItem* Node(void* item)
{
    return static_cast<CQvDataProviderItem*>(item);
}

} // namespace

// ---- CQvDataProviderItem -------------------------------------------------------------------

CQvDataProviderItem::CQvDataProviderItem() : m_ObjectName(CStringW(), QVTYPE_NONE, QV_OBJ_MODE_DEF) {}

CQvDataProviderItem::CQvDataProviderItem(const CQvDataProviderItem& other)
    : m_ObjectName(other.m_ObjectName), m_nContentType(other.m_nContentType), m_nContentMode(other.m_nContentMode),
      m_pImage(CopyImage(other.m_pImage.get())), m_pAltImage(CopyImage(other.m_pAltImage.get())),
      m_sText(other.m_sText), m_bLoaded(other.m_bLoaded)
{
    if (other.m_bLoaded)
        CopyChildren(other);
}

CQvDataProviderItem::CQvDataProviderItem(const CQvObjectName& name, int32_t contentType, int32_t contentMode,
                                         const CZotUIImage* image, const CZotUIImage* altImage, const CStringW& text)
    : m_ObjectName(name), m_nContentType(contentType), m_nContentMode(contentMode), m_pImage(CopyImage(image)),
      m_pAltImage(CopyImage(altImage)), m_sText(text)
{
}

CQvDataProviderItem& CQvDataProviderItem::operator=(const CQvDataProviderItem& other)
{
    if (this == &other)
        return *this;
    m_ObjectName = other.m_ObjectName;
    m_nContentType = other.m_nContentType;
    m_nContentMode = other.m_nContentMode;
    m_pImage = CopyImage(other.m_pImage.get());
    m_pAltImage = CopyImage(other.m_pAltImage.get());
    m_sText = other.m_sText;
    m_bLoaded = other.m_bLoaded;
    m_nState = other.m_nState;
    m_sFilter = other.m_sFilter;
    m_FilteredIndices = other.m_FilteredIndices;
    CopyChildren(other);
    return *this;
}

CQvDataProviderItem::~CQvDataProviderItem()
{
    ForgetLoginIcon(this);
}

void CQvDataProviderItem::CopyChildren(const CQvDataProviderItem& other)
{
    m_Children.clear();
    for (const auto& child : other.m_Children) {
        m_Children.push_back(std::make_unique<CQvDataProviderItem>(*child));
        m_Children.back()->m_pParent = this;
    }
}

void CQvDataProviderItem::SetImage(const CZotUIImage* image, const CZotUIImage* altImage)
{
    m_pImage = CopyImage(image);
    m_pAltImage = CopyImage(altImage);
}

CQvDataProviderItem* CQvDataProviderItem::AddChildItem(const CQvDataProviderItem& node,
                                                      IQvDataProviderDelegate* delegate)
{
    m_Children.push_back(std::make_unique<CQvDataProviderItem>(node));
    CQvDataProviderItem* stored = m_Children.back().get();
    stored->m_pParent = this;
    if (delegate)
        delegate->OnAddChild(stored);
    return stored;
}

void CQvDataProviderItem::InitWithFakeItems(IQvDataProviderDelegate* delegate)
{
    m_Children.clear();
    m_FilteredIndices.clear();
    m_sFilter.Empty();
    const std::pair<int32_t, int32_t> rows[] = {{QVTYPE_PASSCARD, QV_OBJ_MODE_DEF},
                                                {QVTYPE_PASSCARD, QV_OBJ_MODE_BOOKMARK},
                                                {QVTYPE_IDENTITY, QV_OBJ_MODE_DEF},
                                                {QVTYPE_IDENTITY, QV_OBJ_MODE_CONTACT},
                                                {QVTYPE_SAFENOTE, QV_OBJ_MODE_DEF}};
    for (const auto& [type, mode] : rows)
        AddChildItem(CQvDataProviderItem(m_ObjectName, type, mode, nullptr, nullptr, CStringW()), delegate);
    m_bLoaded = true;
}

void CQvDataProviderItem::UnloadChildren()
{
    m_Children.clear();
    m_FilteredIndices.clear();
    m_sFilter.Empty();
    m_bLoaded = false;
}

void CQvDataProviderItem::LoadChildren(int depth, IQvDataProviderDelegate* delegate)
{
    if (!m_bLoaded) {
        CStringW path = m_ObjectName.m_sName;
        const CStringW dataFolder = g_Settings.GetRootUserDataDir();
        if (XwIsAbsPath(path) && !dataFolder.IsEmpty())
            path = ZotTryGetRelativePath(dataFolder, path);
        if (m_ObjectName.m_Type == QVTYPE_IDENTITY && (m_nContentType == 0 || m_nContentType == kContentGroup)) {
            std::vector<CQvEditorItemData> entries;
            if (!delegate)
                ZOTASSERT(!"delegate != NULL");
            else
                delegate->OnGetChildren(this, entries);
            for (const CQvEditorItemData& entry : entries) {
                int32_t content = 0;
                if (entry.m_nCategory == 9)
                    content = kContentGroup;
                else if (entry.m_nCategory == 10)
                    content = kContentInstance;
                else
                    ZOTASSERT(!"FALSE");
                AddChildItem(CQvDataProviderItem(CQvObjectName(path + u"/" + entry.m_sName, QVTYPE_IDENTITY,
                                                               m_ObjectName.m_Mode),
                                                 content, m_nContentMode, entry.m_DisplayInfo.m_pImage,
                                                 entry.m_DisplayInfo.m_pAltImage, entry.m_DisplayInfo.m_sDisplayName),
                             delegate);
            }
            if (m_nContentType == 0 && depth < 3)
                depth = 3;
        } else {
            CQvObjectNameArray folders, items, blocked;
            g_Settings.LoadFolderList(path, folders);
            g_Settings.LoadObjectList(m_nContentType, m_nContentMode, path, items);
            if (m_nContentType == QVTYPE_PASSCARD && m_nContentMode == QV_OBJ_MODE_DEF)
                g_Settings.LoadObjectList(QVTYPE_PASSCARD, QV_OBJ_MODE_BLOCKED, path, blocked);
            auto add = [&](const CQvObjectNameArray& names, bool folder) {
                for (int i = 0; i < int(names.GetCount()); ++i) {
                    const CQvObjectName& listed = names[i];
                    CQvObjectName child(path.IsEmpty() ? listed.m_sName : ZotConcatFilePath(path, listed.m_sName),
                                        listed.m_Type, listed.m_Mode);
                    AddChildItem(CQvDataProviderItem(child, folder ? m_nContentType : 0,
                                                     folder ? m_nContentMode : m_nContentMode, nullptr, nullptr,
                                                     CStringW()),
                                 delegate);
                }
            };
            add(folders, true);
            add(items, false);
            add(blocked, false);
        }
        m_bLoaded = true;
    }
    if (depth - 1 > 0)
        for (const auto& child : m_Children)
            if (child->IsFolder() || child->IsIdentityItem() || child->IsIdentityGroup() || child->IsNavigatorGroup())
                child->LoadChildren(depth - 1, delegate);
}

CZotUIImage* CQvDataProviderItem::GetItemImage() const
{
    if (m_pImage)
        return m_pImage.get();
    switch (m_ObjectName.m_Type) {
    case QVTYPE_FOLDER:
        return ResourceImage(kImageFolder);
    case QVTYPE_IDENTITY:
        if (m_nContentType == 0)
            return ResourceImage(m_ObjectName.m_Mode == QV_OBJ_MODE_CONTACT ? kImageContacts : kImageIdentities);
        return nullptr;
    case QVTYPE_PASSCARD:
        if (CZotUIImage* icon = LoginIcon(*this))
            return icon;
        return ResourceImage(m_ObjectName.m_Mode == QV_OBJ_MODE_BOOKMARK ? kImageBookmarks : kImageLogins);
    case QVTYPE_SAFENOTE:
        return ResourceImage(kImageSafenotes);
    case QVTYPE_NONE: {
        int textId = 0;
        unsigned image = 0;
        if (m_nContentType != 0 && CategoryOf(m_nContentType, m_nContentMode, textId, image))
            return ResourceImage(image);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

CStringW CQvDataProviderItem::GetDisplayText() const
{
    if (!m_sText.IsEmpty())
        return m_sText;
    int textId = 0;
    unsigned image = 0;
    if (IsNavigatorGroup() && CategoryOf(m_nContentType, m_nContentMode, textId, image)) {
        CStringW text = CLocalizedString(unsigned(textId));
        text.MakeUpper();
        return text;
    }
    return GetItemName();
}

bool CQvDataProviderItem::CanExpand() const
{
    if (IsFolder())
        return true;
    if (m_ObjectName.m_Type == QVTYPE_IDENTITY)
        return m_nContentType == 0 || m_nContentType == kContentGroup;
    return IsNavigatorGroup();
}

bool CQvDataProviderItem::IsExpandable() const
{
    if (IsFolder())
        return !m_bLoaded || !m_Children.empty();
    if (IsIdentityItem())
        return true;
    if (IsIdentityGroup())
        return !m_bLoaded || m_Children.size() > 1;
    return IsNavigatorGroup();
}

bool CQvDataProviderItem::IsEditable() const
{
    return !IsIdentityGroup() && !IsNavigatorGroup();
}

int CQvDataProviderItem::GetPassingCount() const
{
    return m_sFilter.IsEmpty() ? int(m_Children.size()) : int(m_FilteredIndices.size());
}

CQvDataProviderItem* CQvDataProviderItem::GetPassingChild(int index) const
{
    if (index < 0)
        return nullptr;
    if (!m_sFilter.IsEmpty()) {
        if (index >= int(m_FilteredIndices.size()))
            return nullptr;
        index = m_FilteredIndices[size_t(index)];
    }
    return index < int(m_Children.size()) ? m_Children[size_t(index)].get() : nullptr;
}

CQvDataProviderItem* CQvDataProviderItem::GetChildByName(const CStringW& name) const
{
    if (!m_bLoaded)
        return nullptr;
    for (int i = 0; i < GetPassingCount(); ++i)
        if (CQvDataProviderItem* child = GetPassingChild(i); child && child->GetItemName() == name)
            return child;
    return nullptr;
}

CQvDataProviderItem* CQvDataProviderItem::GetChildByIndex(int index, const CStringW& filter,
                                                         IQvDataProviderDelegate* delegate)
{
    if (ApplyFilter(filter, delegate)) {
        if (index < 0 || index >= int(m_FilteredIndices.size()))
            return nullptr;
        index = m_FilteredIndices[size_t(index)];
    }
    return index >= 0 && index < int(m_Children.size()) ? m_Children[size_t(index)].get() : nullptr;
}

bool CQvDataProviderItem::ApplyFilter(const CStringW& filter, IQvDataProviderDelegate* delegate)
{
    // An identity is matched by its own name and then shown whole: its
    // groups keep every instance (narrowing them by the identity's own text
    // left a group with a disclosure and nothing below it).
    if (!IsExpandable() || IsIdentityItem() || IsIdentityGroup() ||
        (m_ObjectName.m_Type == QVTYPE_NONE && m_nContentType == 0))
        return false;
    if (filter == m_sFilter)
        return !m_sFilter.IsEmpty();
    m_FilteredIndices.clear();
    m_sFilter = filter;
    if (!m_bLoaded)
        LoadChildren(1, delegate);
    if (m_Children.empty())
        return true;
    for (int i = 0; i < int(m_Children.size()); ++i) {
        CQvDataProviderItem& child = *m_Children[size_t(i)];
        CStringW name = child.GetItemName();
        name.MakeLower();
        bool passes = name.Find(filter) >= 0;
        if (!passes && !child.IsIdentityItem() && child.IsExpandable()) {
            const bool narrowed = child.ApplyFilter(filter, delegate);
            passes = (narrowed ? int(child.m_FilteredIndices.size()) : child.GetChildCount()) > 0;
        }
        if (passes)
            m_FilteredIndices.push_back(i);
    }
    return true;
}

void CQvDataProviderItem::SetStateWithChildren(uint32_t bit, bool on)
{
    SetState(bit, on);
    for (const auto& child : m_Children)
        child->SetStateWithChildren(bit, on);
}

void CQvDataProviderItem::ClearSelectedStateForChildren(CZotUITreeView* view)
{
    for (const auto& child : m_Children) {
        if (child->GetState(TreeItemState_Selected) && view)
            view->DeselectItem(child.get());
        child->ClearSelectedStateForChildren(view);
    }
}

CStringW CQvDataProviderItem::toString() const
{
    CStringW line;
    line.Format(u"%s:%i:%i:%i:%i:%i", m_ObjectName.m_sName.GetString(), int(m_ObjectName.m_Type),
                int(m_ObjectName.m_Mode), int(m_nContentType), int(m_nContentMode), int(m_nState));
    return line;
}

// ---- CQvDataProvider -------------------------------------------------------------------------

CQvDataProvider::CQvDataProvider(const CQvObjectName& root, bool singleTopRow, bool categoryRows,
                                 IQvDataProviderDelegate* delegate)
    : m_Root(root, 0, QV_OBJ_MODE_DEF, nullptr, nullptr, CStringW()), m_bSingleTopRow(singleTopRow),
      m_pDelegate(delegate)
{
    if (categoryRows)
        m_Root.InitWithFakeItems(delegate);
    else
        m_Root.LoadChildren(2, delegate);
}

void* CQvDataProvider::GetChildOfItem(int index, void* item)
{
    if (!item) {
        if (m_bSingleTopRow)
            return &m_Root;
        return m_Root.GetChildByIndex(index, m_sFilter, m_pDelegate);
    }
    return Node(item)->GetChildByIndex(index, m_sFilter, m_pDelegate);
}

bool CQvDataProvider::IsItemExpandable(void* item)
{
    return item && Node(item)->IsExpandable();
}

bool CQvDataProvider::ItemIsGroup(void* item)
{
    return item && Node(item)->IsNavigatorGroup();
}

bool CQvDataProvider::ItemIsEditable(void* item)
{
    return item && Node(item)->IsEditable();
}

int CQvDataProvider::GetNumberOfChildrenOfItem(void* item)
{
    if (!item && m_bSingleTopRow)
        return 1;
    CQvDataProviderItem* node = item ? Node(item) : &m_Root;
    if (!node->IsLoaded())
        node->LoadChildren(2, m_pDelegate);
    return node->ApplyFilter(m_sFilter, m_pDelegate) ? node->GetPassingCount() : node->GetChildCount();
}

CStringW CQvDataProvider::GetValueForItem(void* item)
{
    return item ? Node(item)->GetDisplayText() : CStringW();
}

CZotUIImage* CQvDataProvider::GetImageForItem(void* item)
{
    return item ? Node(item)->GetItemImage() : nullptr;
}

CZotUIImage* CQvDataProvider::GetAltImageForItem(void* item)
{
    return item ? Node(item)->GetAltImage() : nullptr;
}

bool CQvDataProvider::IsItemDimmed(void* item)
{
    return item && m_pDelegate && m_pDelegate->IsCutNode(Node(item));
}

bool CQvDataProvider::CanItemExpand(void* item)
{
    return item && Node(item)->CanExpand();
}

CQvDataProviderItem* CQvDataProvider::GetRootChild(int32_t type, int32_t mode)
{
    if (!m_Root.IsLoaded())
        m_Root.LoadChildren(2, m_pDelegate);
    int index = -1;
    switch (type) {
    case QVTYPE_PASSCARD:
        index = mode == QV_OBJ_MODE_BOOKMARK ? 1 : 0;
        break;
    case QVTYPE_IDENTITY:
        index = mode == QV_OBJ_MODE_CONTACT ? 3 : 2;
        break;
    case QVTYPE_SAFENOTE:
        index = 4;
        break;
    default:
        ZOTASSERT(!"FALSE");
        return nullptr;
    }
    return index < m_Root.GetChildCount() ? m_Root.GetChild(index) : nullptr;
}

CQvDataProviderItem* CQvDataProvider::GetItemByObjectName(const CQvObjectName& name, IQvDataProviderDelegate* delegate,
                                                          int32_t contentType, int32_t contentMode)
{
    if (m_bSingleTopRow)
        return GetItemByObjectName(name, &m_Root, delegate);
    if (name.m_Type == QVTYPE_NONE) {
        if (m_Root.GetDisplayText() == name.m_sName || m_Root.m_ObjectName.m_sName == name.m_sName) {
            if (contentType == -1)
                return &m_Root;
            return GetRootChild(contentType, contentMode);
        }
        for (int i = 0; i < m_Root.GetPassingCount(); ++i) {
            CQvDataProviderItem* child = m_Root.GetPassingChild(i);
            if ((contentType != -1 && child->m_nContentType != contentType) ||
                (contentMode != -1 && child->m_nContentMode != contentMode))
                continue;
            if (CQvDataProviderItem* found = GetItemByObjectName(name, child, delegate))
                return found;
        }
        return nullptr;
    }
    CQvDataProviderItem* start =
        GetRootChild(contentType == -1 ? name.m_Type : contentType, contentMode == -1 ? name.m_Mode : contentMode);
    return GetItemByObjectName(name, start, delegate);
}

CQvDataProviderItem* CQvDataProvider::GetItemByObjectName(const CQvObjectName& name, CQvDataProviderItem* node,
                                                          IQvDataProviderDelegate* delegate)
{
    if (!node)
        return nullptr;
    if (node->m_ObjectName == name)
        return node;
    node->LoadChildren(2, delegate);
    if (delegate)
        delegate->OnLoadChildren(node);
    const CStringW& nodePath = node->m_ObjectName.m_sName;
    CStringW rest = name.m_sName;
    if (!nodePath.IsEmpty()) {
        const int at = rest.Find(nodePath);
        if (at < 0)
            return nullptr;
        rest = rest.Mid(at + nodePath.GetLength());
    }
    if (rest == u"/")
        return nullptr;
    std::vector<CStringW> parts = PathComponents(rest);
    if (!parts.empty() && parts.front() == u"/")
        parts.erase(parts.begin());
    if (parts.empty()) {
        ZOTASSERT(!"[relPathComponents count] != 0");
        return nullptr;
    }
    return GetItemByObjectName(name, node->GetChildByName(parts.front()), delegate);
}

CQvDataProviderItem* CQvDataProvider::GetItemByItemAttributes(const CQvDataProviderItem* node,
                                                              IQvDataProviderDelegate* delegate)
{
    if (!node) {
        ZOTASSERT(!"itemWithAttr != NULL");
        return nullptr;
    }
    if (m_bSingleTopRow)
        return GetItemByObjectName(node->m_ObjectName, &m_Root, delegate);
    const int32_t type = node->m_ObjectName.m_Type;
    CQvDataProviderItem* category = (type != QVTYPE_NONE && type != QVTYPE_FOLDER)
                                        ? GetRootChild(type, node->m_ObjectName.m_Mode)
                                        : GetRootChild(node->m_nContentType, node->m_nContentMode);
    if (!category)
        return nullptr;
    if (node->IsNavigatorGroup())
        return category;
    return GetItemByObjectName(node->m_ObjectName, category, delegate);
}
