#pragma once
// The toolkit's tree element: a hierarchy that a content source supplies
// item by item, shown as a one-column outline view in a scroll view. The
// user selects, expands, collapses and renames items in place, drags items
// out and drops things onto the tree; every such action reaches the owner
// through the tree's event sinks.
//
// Items are opaque pointer-sized handles that the content source chooses;
// the null handle is the invisible root. Inside the outline view each item
// is a ZotTreeHandle object, kept in the data source's cache so that one
// handle is always one and the same object; an item the outline view has
// not asked for since the last ClearCache is unknown to the item operations.
//
// The end of an in-place rename reaches the owner on the main queue, after
// the current event. The tree may be gone by then (the owner rebuilt its
// view while the edit ended): its destruction cuts the data source loose,
// and the queued end does nothing.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "ui/Menu.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "zot-ui-native.h"
#include "zot-ui-settings.h"
#include "zot-ui-treecell.h"

class CZotUITreeView;

/** The content source of a tree: every operation takes an item handle, null for the root. */
class IZotUITreeViewDelegate
{
public:
    virtual void* GetChildOfItem(int index, void* parent) = 0;
    virtual bool IsItemExpandable(void* item) = 0;
    virtual bool IsItemSelectable(void* item) = 0;
    /** A group row is drawn as a group and expanded when selected. */
    virtual bool ItemIsGroup(void* item) = 0;
    virtual bool ItemIsEditable(void* item) = 0;
    virtual int GetNumberOfChildrenOfItem(void* item) = 0;
    virtual CStringW GetValueForItem(void* item) = 0;
    /** The row's image, or null. */
    virtual CZotUIImage* GetImageForItem(void* item) = 0;
    /** The image shown instead while the row is selected, or null. */
    virtual CZotUIImage* GetAltImageForItem(void* item) = 0;
    /** A row drawn dimmed, as an item that waits to be moved. */
    virtual bool IsItemDimmed(void*) { return false; }

protected:
    ~IZotUITreeViewDelegate() = default;
};

/** The object that stands for one item inside the outline view. */
class ZotTreeHandle
{
public:
    explicit ZotTreeHandle(std::int64_t value) : longValue(value) {}
    static std::shared_ptr<ZotTreeHandle> createWithLong(std::int64_t value)
    {
        return std::make_shared<ZotTreeHandle>(value);
    }
    /** True only for another handle object with the same value. */
    bool isEqual(const ZotTreeHandle* other) const { return other != nullptr && other->longValue == longValue; }
    /** A 64-bit integer mix of the value; the low 32 bits, sign-extended. */
    std::int64_t hash() const;

    const std::int64_t longValue;
};

/** The rows of a selection (index sets of the outline view). */
using ZotIndexSet = std::set<long>;
/** The items of a drag, as handles. */
using ZotTreeItemArray = std::vector<void*>;
/** A list of pasteboard type names. */
using ZotTypeArray = std::vector<std::string>;
/**
 * What a write-item listener adds for one type: the file names for the
 * file-names type, otherwise strings kept on the pasteboard as a JSON array.
 */
using ZotPropertyList = std::vector<std::string>;

/** Counted listeners with four arguments returning bool. */
template <class T, class A1, class A2, class A3, class A4, class TPtr = T*>
class CZot4ArgsEventHandlerT
    : public CZotReferenceCountingT<CZot4ArgsEventHandlerT<T, A1, A2, A3, A4, TPtr>,
                                    CZotDelegateImpl_Ret4T<IZotReference, T, bool, A1, A2, A3, A4, TPtr>>
{
public:
    typedef bool (T::*Handler)(A1, A2, A3, A4);
    CZot4ArgsEventHandlerT(TPtr target, Handler handler) { this->SetHandler(target, handler); }
    ~CZot4ArgsEventHandlerT() override = default;
};

template <class T>
using CZotUITreeViewHandler2T = CZot2ArgsEventHandlerT<T, const ZotIndexSet&, const ZotIndexSet&>;
template <class T>
using CZotUITreeViewHandler1T = CZot1ArgEventHandlerT<T, void*>;
template <class T>
using CZotUITreeViewMenuValidationHandlerT = CZot1ArgEventHandlerT<T, platform::ui::MenuItem*>;
template <class T>
using CZotUITreeViewCommandHandlerT = CZot1ArgEventHandlerT<T, int>;

using IZotUITreeViewSelectionDelegate = IZotDelegate_Ret2T<IZotReference, bool, const ZotIndexSet&, const ZotIndexSet&>;
using IZotUITreeViewItemDelegate = IZotDelegate_Ret1T<IZotReference, bool, void*>;
using IZotUITreeViewTextDelegate = IZotDelegate_Ret2T<IZotReference, bool, void*, void*>;
using IZotUITreeViewDeclareDelegate =
    IZotDelegate_Ret3T<IZotReference, bool, void*, const ZotTreeItemArray&, ZotTypeArray&>;
using IZotUITreeViewWriteDelegate = IZotDelegate_Ret3T<IZotReference, bool, void*, ZotPropertyList&, const std::string&>;
using IZotUITreeViewValidateDropDelegate =
    IZotDelegate_Ret4T<IZotReference, bool, void*, long, const platform::ui::DraggingInfo*, unsigned*>;
using IZotUITreeViewAcceptDropDelegate =
    IZotDelegate_Ret3T<IZotReference, bool, void*, long, const platform::ui::DraggingInfo*>;
using IZotUITreeViewMenuDelegate = IZotDelegate_Ret1T<IZotReference, bool, platform::ui::MenuItem*>;
using IZotUITreeViewCommandDelegate = IZotDelegate_Ret1T<IZotReference, bool, int>;

/**
 * The outline view's data source and delegate: turns its questions into
 * questions to the content source, keeps the handle cache and passes the
 * outline view's notices to the tree.
 */
class TreeDataSource : public platform::ui::OutlineDataSource, public platform::ui::OutlineDelegate,
                       public std::enable_shared_from_this<TreeDataSource>
{
public:
    /** A new handle object for a handle. */
    static std::shared_ptr<ZotTreeHandle> itemId2object(void* item);
    /** The handle of an object; null for none. */
    static void* object2itemId(const platform::ui::OutlineItem& object);

    /** The cached object for the handle, made and cached on first use. */
    std::shared_ptr<ZotTreeHandle> addCacheItem(void* item);
    /** The cached object for a handle, or null. */
    std::shared_ptr<ZotTreeHandle> getCacheItem(void* item) const;
    void removeAllItems() { arrItems.clear(); }
    std::size_t cacheSize() const { return arrItems.size(); }
    void setDelegate(IZotUITreeViewDelegate* d) { m_pDelegate = d; }
    void setParentTree(CZotUITreeView* t) { m_pTree = t; }
    IZotUITreeViewDelegate* delegate() const { return m_pDelegate; }
    CZotUITreeView* parentTree() const { return m_pTree; }

    // OutlineDataSource
    long NumberOfChildren(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    platform::ui::OutlineItem Child(platform::ui::OutlineView&, long index, const platform::ui::OutlineItem& item) override;
    bool IsItemExpandable(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    std::any ObjectValue(platform::ui::OutlineView&, platform::ui::TableColumn*, const platform::ui::OutlineItem& item) override;
    bool WriteItems(platform::ui::OutlineView&, const std::vector<platform::ui::OutlineItem>& items,
                    platform::ui::Pasteboard& pb) override;
    unsigned ValidateDrop(platform::ui::OutlineView&, const platform::ui::DraggingInfo& info,
                          const platform::ui::OutlineItem& item, long index) override;
    bool AcceptDrop(platform::ui::OutlineView&, const platform::ui::DraggingInfo& info,
                    const platform::ui::OutlineItem& item, long index) override;

    // OutlineDelegate
    bool ShouldSelectItem(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    std::set<long> SelectionForProposedSelection(platform::ui::OutlineView&, const std::set<long>& current,
                                                 const std::set<long>& proposed) override;
    void SelectionDidChange(platform::ui::OutlineView&) override;
    bool ShouldEditTableColumn(platform::ui::OutlineView&, platform::ui::TableColumn*,
                               const platform::ui::OutlineItem& item) override;
    void WillDisplayCell(platform::ui::OutlineView&, platform::ui::TextFieldCell& cell, platform::ui::TableColumn*,
                         const platform::ui::OutlineItem& item) override;
    bool IsGroupItem(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    void ItemDidExpand(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    void ItemWillCollapse(platform::ui::OutlineView&, const platform::ui::OutlineItem& item) override;
    bool TextShouldEndEditing(platform::ui::OutlineView&, const std::string& text) override;
    bool DoCommandBySelector(platform::ui::OutlineView&, const platform::ui::Selector& sel) override;
    void TextDidEndEditing(platform::ui::OutlineView&, platform::ui::TableColumn*, const platform::ui::OutlineItem&,
                           platform::ui::TextMovement movement, const std::string& text) override;

private:
    struct HandleHash
    {
        std::size_t operator()(const std::shared_ptr<ZotTreeHandle>& h) const
        {
            return static_cast<std::size_t>(h->hash());
        }
    };
    struct HandleEqual
    {
        bool operator()(const std::shared_ptr<ZotTreeHandle>& a, const std::shared_ptr<ZotTreeHandle>& b) const
        {
            return a->isEqual(b.get());
        }
    };

    IZotUITreeViewDelegate* m_pDelegate = nullptr; // not owned
    CZotUITreeView* m_pTree = nullptr;             // not owned; cleared when the tree goes
    std::unordered_set<std::shared_ptr<ZotTreeHandle>, HandleHash, HandleEqual> arrItems;
};

/** The tree's outline view: context menu, focus and the copy and paste commands. */
class ZotOutlineView : public platform::ui::OutlineView
{
public:
    ZotOutlineView();
    void setOwner(IZotUIElement* owner) { m_pHandler.SetOwner(owner); }
    void setTree(CZotUITreeView* tree) { m_pTree = tree; }
    CZotUITreeView* tree() const { return m_pTree; }
    ZotEventHandler& Handler() { return m_pHandler; }

    /** Ends editing; a right press raises the element's context-menu event and shows no menu. */
    platform::ui::Menu* MenuForEvent(const platform::ui::Event& e) override;
    /** A control-click shows the view's own menu (none unless set) and raises no toolkit event. */
    void MouseDown(const platform::ui::Event& e) override;
    /** F2, the desktop's rename key, renames the selected row in place when its item may be renamed;
     *  Shift+F10 and the Menu key open the selected row's context menu as a right press on it does. */
    void KeyDown(const platform::ui::Event& e) override;
    /** Raises the context-menu event of a right press on the selected row, at its lower edge; nothing
     *  without a selected row. */
    void ShowContextMenuAtSelectedRow();
    bool BecomeFirstResponder() override;
    std::optional<bool> ValidateMenuItem(platform::ui::MenuItem& item) override;

private:
    ZotEventHandler m_pHandler;
    CZotUITreeView* m_pTree = nullptr; // not owned
};

class CZotUITreeView : public CZotUIElementNativeBase, public CZotUIElementBaseSettingsT<CZotUITreeView>
{
public:
    CZotUITreeView();
    ~CZotUITreeView() override;

    /** The outline view (not its scroll view); null until the views exist. */
    ZotNSView GetView() override { return m_pOutlineView; }
    operator ZotOutlineView*() const { return m_pOutlineView.get(); }
    ZotOutlineView* OutlineView() const { return m_pOutlineView.get(); }
    platform::ui::ScrollView* ScrollView() const { return m_pScrollView.get(); }
    TreeDataSource& DataSource() const { return *m_pDataSource; }

    // ---- Content and items (false: an item unknown to the cache, nothing done) ----
    /** Sets the content source and reloads every row; the cache is kept. */
    void UpdateContent(IZotUITreeViewDelegate* source);
    /** Aborts in-place editing, then forgets every handle object. */
    void ClearCache();
    bool SelectItem(void* item, bool extend);
    bool DeselectItem(void* item);
    bool RefreshItem(void* item, bool children);
    bool ExpandItem(void* item);
    bool CollapseItem(void* item);
    /** Selects the item's row alone and renames it in place with its whole text selected. */
    bool EditItem(void* item);
    bool EnsureVisibleItem(void* item);
    /** The item of the selected row (the one selected last); null for none. */
    void* GetSelection() const;
    void* GetItemAtRow(int row) const;
    void DeselectAll();
    /** The operations offered to drags inside the program (local) or out of it. */
    CZotUITreeView& SetDragSourceMask(unsigned long mask, bool local);
    /** The pasteboard types the tree takes drops of. */
    CZotUITreeView& RegisterForDraggingTypes(const ZotTypeArray& types);
    unsigned long DragSourceMask(bool local) const { return local ? m_nLocalDragMask : m_nNonLocalDragMask; }
    const ZotTypeArray& DraggedTypes() const { return m_aDraggedTypes; }

    // ---- Event binders: each appends a listener calling fn on owner ----
    template <class T>
    CZotUITreeView& OnSelChanged(T* owner, bool (T::*fn)(const ZotIndexSet&, const ZotIndexSet&))
    {
        return Bind(m_sinkSelChanged, new CZotUITreeViewHandler2T<T>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnModifySelection(T* owner, bool (T::*fn)(const ZotIndexSet&, const ZotIndexSet&))
    {
        return Bind(m_sinkModifySelection, new CZotUITreeViewHandler2T<T>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnItemExpanding(T* owner, bool (T::*fn)(void*))
    {
        return Bind(m_sinkItemExpanding, new CZotUITreeViewHandler1T<T>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnItemCollapsing(T* owner, bool (T::*fn)(void*))
    {
        return Bind(m_sinkItemCollapsing, new CZotUITreeViewHandler1T<T>(owner, fn));
    }
    /** The text is a CStringW* that lives for the call. */
    template <class T>
    CZotUITreeView& OnTextShouldEndEditing(T* owner, bool (T::*fn)(void*, void*))
    {
        return Bind(m_sinkTextShouldEndEditing, new CZot2ArgsEventHandlerT<T, void*, void*>(owner, fn));
    }
    /** The text is a CStringW* that lives for the call, null when the edit was cancelled. */
    template <class T>
    CZotUITreeView& OnTextDidEndEditing(T* owner, bool (T::*fn)(void*, void*))
    {
        return Bind(m_sinkTextDidEndEditing, new CZot2ArgsEventHandlerT<T, void*, void*>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnDeclarePasteboardTypes(T* owner, bool (T::*fn)(void*, const ZotTreeItemArray&, ZotTypeArray&))
    {
        return Bind(m_sinkDeclareTypes,
                    new CZot3ArgsEventHandlerT<T, void*, const ZotTreeItemArray&, ZotTypeArray&>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnWriteItemToPropListForType(T* owner, bool (T::*fn)(void*, ZotPropertyList&, const std::string&))
    {
        return Bind(m_sinkWriteItem,
                    new CZot3ArgsEventHandlerT<T, void*, ZotPropertyList&, const std::string&>(owner, fn));
    }
    /** A listener that returns true must write the operation. */
    template <class T>
    CZotUITreeView& OnValidateDrop(T* owner, bool (T::*fn)(void*, long, const platform::ui::DraggingInfo*, unsigned*))
    {
        return Bind(m_sinkValidateDrop,
                    new CZot4ArgsEventHandlerT<T, void*, long, const platform::ui::DraggingInfo*, unsigned*>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnAcceptDrop(T* owner, bool (T::*fn)(void*, long, const platform::ui::DraggingInfo*))
    {
        return Bind(m_sinkAcceptDrop,
                    new CZot3ArgsEventHandlerT<T, void*, long, const platform::ui::DraggingInfo*>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnValidateMenuItem(T* owner, bool (T::*fn)(platform::ui::MenuItem*))
    {
        return Bind(m_sinkValidateMenuItem, new CZotUITreeViewMenuValidationHandlerT<T>(owner, fn));
    }
    template <class T>
    CZotUITreeView& OnCommand(T* owner, bool (T::*fn)(int))
    {
        return Bind(m_sinkCommand, new CZotUITreeViewCommandHandlerT<T>(owner, fn));
    }

    // ---- Entry points of the data source and the outline view: they raise the events ----
    void OnSelChanged();
    bool OnModifySelection(const ZotIndexSet& current, const ZotIndexSet& proposed);
    void OnItemExpanding(void* item);
    void OnItemCollapsing(void* item);
    bool OnTextShouldEndEditing(void* item, const CStringW& text);
    void OnTextDidEndEditing(void* item, const CStringW* text);
    bool OnDeclarePasteboardTypes(const ZotTreeItemArray& items, ZotTypeArray& types);
    bool OnWriteItemsToPasteboard(const ZotTreeItemArray& items, platform::ui::Pasteboard& pb);
    unsigned OnValidateDrop(void* item, long index, const platform::ui::DraggingInfo& info);
    bool OnAcceptDrop(void* item, long index, const platform::ui::DraggingInfo& info);
    bool ValidateMenuItem(platform::ui::MenuItem* item);
    void OnCommand(int command);

protected:
    bool CreateViews(const ZotNSView& parent) override;
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;

private:
    template <class S, class L>
    CZotUITreeView& Bind(S& sink, L* listener)
    {
        sink.AddListener(listener);
        return *this;
    }

    std::shared_ptr<TreeDataSource> m_pDataSource;
    std::shared_ptr<ZotOutlineView> m_pOutlineView;
    std::shared_ptr<platform::ui::ScrollView> m_pScrollView;
    long m_nLastReportedRow = -1;
    ZotIndexSet m_lastReportedSelection;
    CZotEventSinkT<IZotUITreeViewItemDelegate> m_sinkItemExpanding;
    CZotEventSinkT<IZotUITreeViewItemDelegate> m_sinkItemCollapsing;
    CZotEventSinkT<IZotUITreeViewSelectionDelegate> m_sinkSelChanged;
    CZotEventSinkT<IZotUITreeViewSelectionDelegate> m_sinkModifySelection;
    CZotEventSinkT<IZotUITreeViewTextDelegate> m_sinkTextDidEndEditing;
    CZotEventSinkT<IZotUITreeViewTextDelegate> m_sinkTextShouldEndEditing;
    CZotEventSinkT<IZotUITreeViewDeclareDelegate> m_sinkDeclareTypes;
    CZotEventSinkT<IZotUITreeViewWriteDelegate> m_sinkWriteItem;
    CZotEventSinkT<IZotUITreeViewValidateDropDelegate> m_sinkValidateDrop;
    CZotEventSinkT<IZotUITreeViewAcceptDropDelegate> m_sinkAcceptDrop;
    CZotEventSinkT<IZotUITreeViewMenuDelegate> m_sinkValidateMenuItem;
    CZotEventSinkT<IZotUITreeViewCommandDelegate> m_sinkCommand;
    ZotTypeArray m_aDraggedTypes;
    unsigned long m_nNonLocalDragMask = 0;
    unsigned long m_nLocalDragMask = 0;
};
