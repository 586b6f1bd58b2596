#pragma once
// The navigator's tree data: nodes that mirror the data folder (category
// rows, folders, items and, under an identity, its groups and their
// instances), listed from the data model the first time a node is asked
// about, narrowed by a search text, and found again by object name or by a
// node's attributes so that expansion and selection survive a rebuild.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "CQvEditorItem.h"
#include "QvObjectName.h"
#include "zot-string.h"
#include "zot-ui-tree.h"

class CQvDataProviderItem;
class CZotUIImage;

/** The navigator's side of the tree data. */
class IQvDataProviderDelegate
{
public:
    /** A lookup found its way through the node: the navigator expands its row. */
    virtual bool OnLoadChildren(CQvDataProviderItem* node) = 0;
    /** The child entries of an identity or an identity group. */
    virtual bool OnGetChildren(CQvDataProviderItem* node, std::vector<CQvEditorItemData>& entries) = 0;
    /** A node was added to its parent's children; the navigator registers it with the tree view. */
    virtual void OnAddChild(CQvDataProviderItem* node) = 0;
    /** Whether the node's item is cut and waits for a paste (its row is drawn dimmed). */
    virtual bool IsCutNode(const CQvDataProviderItem*) { return false; }

protected:
    ~IQvDataProviderDelegate() = default;
};

class CQvDataProviderItem
{
public:
    enum TreeItemState : uint32_t
    {
        TreeItemState_Selected = 1,
        TreeItemState_Expanded = 2,
    };
    /** The content type of an identity's group and of a group's instance. */
    static constexpr int32_t kContentGroup = 4;
    static constexpr int32_t kContentInstance = 5;

    CQvDataProviderItem();
    /** Copies name, content, text and loaded flag, own copies of the images, and the children when loaded. */
    CQvDataProviderItem(const CQvDataProviderItem& other);
    /** Images are copied (either may be null). */
    CQvDataProviderItem(const CQvObjectName& name, int32_t contentType, int32_t contentMode, const CZotUIImage* image,
                        const CZotUIImage* altImage, const CStringW& text);
    /** Copies every field, state and filter included. */
    CQvDataProviderItem& operator=(const CQvDataProviderItem& other);
    ~CQvDataProviderItem();

    /** Replaces both images with own copies; null leaves that image empty. */
    void SetImage(const CZotUIImage* image, const CZotUIImage* altImage);
    void LoadChildren(int depth, IQvDataProviderDelegate* delegate);
    void UnloadChildren();
    /** Appends a copy; the delegate, when given, hears of the stored copy. @return the stored copy */
    CQvDataProviderItem* AddChildItem(const CQvDataProviderItem& node, IQvDataProviderDelegate* delegate);
    /** The five category rows over this node's object name. */
    void InitWithFakeItems(IQvDataProviderDelegate* delegate);

    CStringW GetItemName() const { return m_ObjectName.GetItemName(); }
    /** The row's image: its own, else the kind's; null when none. */
    CZotUIImage* GetItemImage() const;
    CZotUIImage* GetAltImage() const { return m_pAltImage.get(); }
    /** The row's text: its own, else the kind's. */
    CStringW GetDisplayText() const;
    /** Among the children the stored filter passes, the first whose last path component is name exactly. */
    CQvDataProviderItem* GetChildByName(const CStringW& name) const;
    CQvDataProviderItem* GetChildByIndex(int index, const CStringW& filter, IQvDataProviderDelegate* delegate);
    /** The children the filter passes (all of them when it does not narrow this node). */
    int GetPassingCount() const;
    CQvDataProviderItem* GetPassingChild(int index) const;

    bool CanExpand() const;
    bool IsExpandable() const;
    bool IsEditable() const;
    bool IsFolder() const { return m_ObjectName.m_Type == QVTYPE_FOLDER; }
    bool IsNavigatorGroup() const { return m_ObjectName.m_Type == QVTYPE_NONE && m_nContentType != 0; }
    bool IsIdentityItem() const { return m_ObjectName.m_Type == QVTYPE_IDENTITY && m_nContentType == 0; }
    bool IsIdentityGroup() const { return m_ObjectName.m_Type == QVTYPE_IDENTITY && m_nContentType == kContentGroup; }
    bool IsIdentityGroupInstance() const
    {
        return m_ObjectName.m_Type == QVTYPE_IDENTITY && m_nContentType == kContentInstance;
    }
    bool GetState(uint32_t bit) const { return (m_nState & bit) != 0; }
    void SetState(uint32_t bit, bool on) { m_nState = on ? (m_nState | bit) : (m_nState & ~bit); }
    void SetStateWithChildren(uint32_t bit, bool on);
    /** Deselects, in the view, every descendant whose selected bit is set. */
    void ClearSelectedStateForChildren(CZotUITreeView* view);
    /** "path:type:mode:contentType:contentMode:state". */
    CStringW toString() const;
    /** @return whether the filtered indices apply to this node */
    bool ApplyFilter(const CStringW& filter, IQvDataProviderDelegate* delegate);

    bool IsLoaded() const { return m_bLoaded; }
    uint32_t State() const { return m_nState; }
    int GetChildCount() const { return int(m_Children.size()); }
    CQvDataProviderItem* GetChild(int index) const { return m_Children[size_t(index)].get(); }
    CQvDataProviderItem* Parent() const { return m_pParent; }

    CQvObjectName m_ObjectName;
    int32_t m_nContentType = 0;
    int32_t m_nContentMode = QV_OBJ_MODE_DEF;

private:
    void CopyChildren(const CQvDataProviderItem& other);

    std::unique_ptr<CZotUIImage> m_pImage;
    std::unique_ptr<CZotUIImage> m_pAltImage;
    CStringW m_sText;
    bool m_bLoaded = false;
    uint32_t m_nState = 0;
    CStringW m_sFilter;
    std::vector<int> m_FilteredIndices;
    /** Held by pointer: the tree view keeps node addresses while siblings are added. */
    std::vector<std::unique_ptr<CQvDataProviderItem>> m_Children;
    CQvDataProviderItem* m_pParent = nullptr;
};

class CQvDataProvider : public IZotUITreeViewDelegate
{
public:
    /** A single top row over the root, or the five category rows, or the root's own children. */
    CQvDataProvider(const CQvObjectName& root, bool singleTopRow, bool categoryRows, IQvDataProviderDelegate* delegate);
    CQvDataProvider(const CQvDataProvider&) = delete;
    CQvDataProvider& operator=(const CQvDataProvider&) = delete;
    virtual ~CQvDataProvider() = default;

    /** Stored (already lower-cased); nodes recompute their lists when next asked. */
    void SetFilter(const CStringW& filter) { m_sFilter = filter; }
    const CStringW& GetFilter() const { return m_sFilter; }

    // ---- IZotUITreeViewDelegate
    void* GetChildOfItem(int index, void* item) override;
    bool IsItemExpandable(void* item) override;
    bool IsItemSelectable(void*) override { return true; }
    bool ItemIsGroup(void* item) override;
    bool ItemIsEditable(void* item) override;
    int GetNumberOfChildrenOfItem(void* item) override;
    CStringW GetValueForItem(void* item) override;
    CZotUIImage* GetImageForItem(void* item) override;
    CZotUIImage* GetAltImageForItem(void* item) override;
    bool IsItemDimmed(void* item) override;

    bool CanItemExpand(void* item);
    /** The category row of a type and mode; null (reported) for a type other than 1, 2 and 3. */
    CQvDataProviderItem* GetRootChild(int32_t type, int32_t mode);
    /** -1 for any content type or mode. */
    CQvDataProviderItem* GetItemByObjectName(const CQvObjectName& name, IQvDataProviderDelegate* delegate,
                                             int32_t contentType, int32_t contentMode);
    CQvDataProviderItem* GetItemByObjectName(const CQvObjectName& name, CQvDataProviderItem* start,
                                             IQvDataProviderDelegate* delegate);
    CQvDataProviderItem* GetItemByItemAttributes(const CQvDataProviderItem* node, IQvDataProviderDelegate* delegate);

    CQvDataProviderItem& Root() { return m_Root; }
    bool IsSingleTopRow() const { return m_bSingleTopRow; }
    IQvDataProviderDelegate* Delegate() const { return m_pDelegate; }

private:
    CQvDataProviderItem m_Root;
    bool m_bSingleTopRow = false;
    CStringW m_sFilter;
    IQvDataProviderDelegate* m_pDelegate = nullptr;
};
