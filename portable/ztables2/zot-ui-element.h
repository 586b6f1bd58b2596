#pragma once
// The toolkit's element: the interface every visible thing is reached
// through, the platform-neutral base every element is built on (sizes and
// their caches, the layout pass and its invalidation, visibility, enabling,
// direction, the focus state, texts, styles and events), and the child list
// of containers.
//
// Elements are reference counted; a container holds one reference per child
// and children point to their parent without one. Elements live on the main
// thread; only reference counts change atomically. Misuse is reported
// through the assertion routine and the operation goes on or does nothing.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "zot-ui-events.h"
#include "zot-ui-geometry.h"
#include "zot-ui-style.h"
#include "zot-ui-values.h"

class CZotUIResourceManager;
class CZotUIImage;
class IZotUIUndoQueue;
class IZotUIUndoData;
class IZotUINativeElement;
class CZotUIStyleSheetBase;

/**
 * The back end's services the toolkit reaches without depending on it. The
 * back end installs them at start-up; until then there is no resource
 * manager and a cursor image is stored without being prepared.
 */
using PFZotUIGetResourceManager = CZotUIResourceManager* (*)();
using PFZotUIInitImage = void (*)(CZotUIImage* image);
void ZotUISetResourceManagerHook(PFZotUIGetResourceManager hook);
void ZotUISetImageInitHook(PFZotUIInitImage hook);

/** The process-wide text-id translator: fills text and answers true when it knows the id. */
using PFZotUITextIdTranslator = bool (*)(unsigned id, CStringW& text);

/** A user-visible text given directly or by a text id resolved through the translator. */
class CZotUIStringOrID
{
public:
    CZotUIStringOrID() = default;
    CZotUIStringOrID(const CStringW& text) : m_sText(text) {}
    CZotUIStringOrID(const char16_t* text) : m_sText(text) {}
    explicit CZotUIStringOrID(int id) : m_nID(unsigned(id)) {}

    /**
     * The text; for an id whose text is not cached yet, asks the translator
     * first and caches a found text. Without a translator the text stays
     * empty.
     */
    const CStringW& GetString() const;
    unsigned GetID() const { return m_nID; }
    /** False when an id is set; otherwise whether the text is empty. */
    bool IsEmpty() const { return m_nID == 0 && m_sText.IsEmpty(); }
    bool IsEqualString(const CZotUIStringOrID& other) const { return GetString().Compare(other.GetString()) == 0; }
    /** Takes other's id and text; true when the shown text changed. */
    bool Assign(const CZotUIStringOrID& other);
    bool SetString(const CStringW& text) { return Assign(CZotUIStringOrID(text)); }
    bool SetID(int id) { return Assign(CZotUIStringOrID(id)); }

private:
    unsigned m_nID = 0;
    mutable CStringW m_sText;
};

/** The toolkit element. */
class IZotUIElement : public IZotReference
{
public:
    enum EnLayoutDirection : int
    {
        dirNotSet = 0,
        dirLTR = 1,
        dirRTL = 2,
    };
    /** Focus candidates: 0 and 1 a focusable element, 2 the default focus, 3 a push button's alternative. */
    enum EnUIElement : int
    {
        uieFocusable = 0,
        uieFocusable2 = 1,
        uieDefaultFocus = 2,
        uieButtonAlternative = 3,
    };

    virtual bool GetPreferredSize(ZotSize& size) = 0;
    virtual ZotSize GetMinSize() = 0;
    virtual bool AdjustSize(ZotSize& size) = 0;
    virtual ZotRect GetPosition() = 0;
    virtual void UpdateLayout(const ZotRect& rect, bool visible) = 0;
    virtual void Update(bool b) = 0;
    virtual void UpdateTextId() = 0;
    virtual void Offset(int dx, int dy) = 0;
    virtual void ResetCache(int flags) = 0;
    virtual bool IsUptodate() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual void SetFocus() = 0;
    virtual IZotUIElement* UpdateFocusState(bool fire, bool toParent, bool force) = 0;
    virtual bool IsFocused() = 0;
    virtual bool IsFocusable() = 0;
    virtual bool IsPushButton() = 0;
    virtual IZotUIElement* GetUIElement(EnUIElement which) = 0;
    virtual IZotUIElement* GetNextFocusable(IZotUIElement* from, bool a, bool b) = 0;
    virtual IZotUIElement* GetFocusedChild() = 0;
    virtual void OnChildElementFocus(IZotUIElement* focused, IZotUIElement* child, bool fire) = 0;
    virtual void ResetFocusState(bool fire) = 0;
    virtual CZotUIResourceManager* GetResourceManager() = 0;
    virtual void SetProperty(int id, const CZotUIVariant& value) = 0;
    virtual const CZotUIVariant& GetStyleProp(int id) = 0;
    virtual const CZotUIStylePropertySet* GetEffectiveStyle() = 0;
    virtual CZotUIVariant GetScaledStyleProp(int id) = 0;
    virtual void InitializeStyle(const CZotUIStyleSheetBase* sheet, const CZotUIStyleSelector* parentSelector,
                                 const CZotUIStylePropertySet* parentStyle) = 0;
    virtual void UpdateStylePropFromParent(int id, const CZotUIVariant& value) = 0;
    virtual void UpdateStyle(const CZotUIStyleSelector* parentSelector, const CZotUIStylePropertySet* parentStyle) = 0;
    virtual void SetClass(const char* name) = 0;
    virtual void ReplaceClasses(const CZotUIStyleSelector* add, const CZotUIStyleSelector* remove) = 0;
    virtual const CZotUIStyleSelector& GetStyleSelector() = 0;
    virtual void RenewFont() = 0;
    virtual int GetID() = 0;
    virtual bool GetCursor(CZotUIImage*& cursor) = 0;
    virtual void SetCursor(CZotUIImage* cursor) = 0;
    virtual void SetWindowFlags(int flags) = 0;
    virtual int GetWindowFlags() = 0;
    virtual void SetLayoutDirection(EnLayoutDirection dir) = 0;
    virtual EnLayoutDirection GetLayoutDirection() = 0;
    virtual void SetParentElement(IZotUIElement* parent) = 0;
    virtual void OnRemovedFromParent() = 0;
    virtual IZotUIElement* GetParentElement() = 0;
    virtual IZotUIElement* FindElementByPoint(int x, int y) = 0;
    virtual bool GetTooltip(const ZotPoint& pt, CStringW& text, IZotUIElement** element) = 0;
    virtual void SetTooltipText(const CStringW& text) = 0;
    virtual bool GetHelpText(CStringW& text) = 0;
    virtual unsigned GetHelpTextID() = 0;
    virtual bool FireEvent(CZotUIEvent* event) = 0;
    virtual void AddEventListener(int type, IZotUIEventDelegate* listener) = 0;
    virtual void AddSimpleEventListener(int type, IZotUISimpleEventDelegate* listener) = 0;
    virtual void DetachAllEventListeners(int type) = 0;
    virtual void DetachAllCallbacks() = 0;
    virtual CStringW GetTag() = 0;
    virtual CStringW ToString() = 0;
    virtual IZotUINativeElement* GetNativeInterface() = 0;
    /**
     * Asks the processor to fetch what placing this element reads of its
     * views, ahead of a walk that reaches it soon. Only a hint: nothing
     * changes, and an element without views has nothing to fetch.
     */
    virtual void PrefetchViewsForLayout() const {}
    /** Asks for the memory that holds this element's view pointers, which
     *  PrefetchViewsForLayout reads; to be called a little before it. */
    virtual void PrefetchViewPointers() const {}
    virtual void Uninitialize(bool b) = 0;
    virtual bool IsInitialized() = 0;
    virtual void SetUndoTag(const CZotUIUndoTag& tag) = 0;
    virtual void SetUndoQueue(IZotUIUndoQueue* queue) = 0;
    virtual void UndoRedo(bool undo, const IZotUIUndoData* data) = 0;
    virtual CZotUIVariant GetValue() = 0;
    virtual void SetValue(const CZotUIVariant& value) = 0;

protected:
    ~IZotUIElement() = default;
};

/** Appends a row "name | value" to a debugging HTML table. */
void ZotUIAppendDebugRow(CStringW& html, const char16_t* name, const CStringW& value);
/** A number in decimal, for debugging texts. */
CStringW ZotUIDebugNumber(int n);

/** The topmost ancestor of element (the element itself without a parent). */
IZotUIElement* ZotUIGetTopParentElement(IZotUIElement* element);

/** The platform-neutral base of every element. */
class CZotUIElementBase : public CZotReferenceCountingT<CZotUIElementBase, IZotUIElement>
{
public:
    using CStringOrID = CZotUIStringOrID;

    explicit CZotUIElementBase(IZotUIElement* parent = nullptr);
    ~CZotUIElementBase() override;

    // ---- process-wide settings

    /** Installs the text-id translator; a null one is reported and stored all the same. */
    static void SetTextIDTranslator(PFZotUITextIdTranslator translator);
    static PFZotUITextIdTranslator GetTextIDTranslator();
    /** Makes elements without a direction of their own lay out right to left (true). */
    static void SetDefaultRTLLayout(bool rightToLeft);
    static bool IsDefaultRTLLayout();

    static PFZotUITextIdTranslator m_pfTextIdTranslator;
    static bool m_bDefaultLayoutIsRTL;

    static const CZotUIVariant s_variantTrue;
    static const CZotUIVariant s_variantFalse;
    static const CZotUIVariant s_variant0;
    static const CZotUIVariant s_variant1;
    static const CZotUIVariant s_variantDefaultTextSelectionEnd;
    static const CZotUIVariant s_variantDefaultInvalidColor;
    static const CZotUIVariant s_variantDefaultLenghtMode;
    static const CZotUIVariant s_variantDefaultCellHorizontalAlign;
    static const CZotUIVariant s_variantDefaultCellVerticalAlign;

    /** The value of a property that nothing else gives. */
    static const CZotUIVariant& GetGlobalDefaultStyle(int id);
    /** False for the properties whose change needs no new layout. */
    static bool DoesPropertyChangingRequireUpdate(int id);

    // ---- IZotUIElement

    bool GetPreferredSize(ZotSize& size) override;
    ZotSize GetMinSize() override;
    bool AdjustSize(ZotSize& size) override;
    ZotRect GetPosition() override { return m_rcPosition; }
    void UpdateLayout(const ZotRect& rect, bool visible) override;
    void Update(bool b) override;
    void UpdateTextId() override {}
    void Offset(int dx, int dy) override { m_rcPosition.OffsetRect(dx, dy); }
    void ResetCache(int flags) override;
    bool IsUptodate() override { return m_bPositionValid && m_bLayoutDone; }
    void SetVisible(bool visible) override { SetProperty(ZotUIStyle_Visible, CZotUIVariant(visible)); }
    bool IsVisible() override { return GetStyleProp(ZotUIStyle_Visible).GetBool(); }
    void SetEnabled(bool enabled) override { SetProperty(ZotUIStyle_Enabled, CZotUIVariant(enabled)); }
    bool IsEnabled() override { return GetStyleProp(ZotUIStyle_Enabled).GetBool(); }
    void SetFocus() override { UpdateFocusState(false, false, false); }
    IZotUIElement* UpdateFocusState(bool fire, bool toParent, bool force) override;
    bool IsFocused() override { return m_bFocused; }
    bool IsFocusable() override;
    bool IsPushButton() override { return false; }
    IZotUIElement* GetUIElement(EnUIElement which) override;
    IZotUIElement* GetNextFocusable(IZotUIElement* from, bool a, bool b) override;
    IZotUIElement* GetFocusedChild() override { return nullptr; }
    void OnChildElementFocus(IZotUIElement* focused, IZotUIElement* child, bool fire) override;
    void ResetFocusState(bool fire) override;
    CZotUIResourceManager* GetResourceManager() override;
    void SetProperty(int id, const CZotUIVariant& value) override;
    const CZotUIVariant& GetStyleProp(int id) override;
    const CZotUIStylePropertySet* GetEffectiveStyle() override { return &m_EffectiveStyle; }
    CZotUIVariant GetScaledStyleProp(int id) override;
    void InitializeStyle(const CZotUIStyleSheetBase* sheet, const CZotUIStyleSelector* parentSelector,
                         const CZotUIStylePropertySet* parentStyle) override;
    void UpdateStylePropFromParent(int id, const CZotUIVariant& value) override;
    void UpdateStyle(const CZotUIStyleSelector* parentSelector, const CZotUIStylePropertySet* parentStyle) override;
    void SetClass(const char* name) override;
    void ReplaceClasses(const CZotUIStyleSelector* add, const CZotUIStyleSelector* remove) override;
    const CZotUIStyleSelector& GetStyleSelector() override { return m_StyleSelector; }
    void RenewFont() override { FontChanged(); }
    int GetID() override { return m_nID; }
    bool GetCursor(CZotUIImage*& cursor) override;
    void SetCursor(CZotUIImage* cursor) override;
    void SetWindowFlags(int flags) override { m_nWindowFlags = flags; }
    int GetWindowFlags() override { return m_nWindowFlags; }
    void SetLayoutDirection(EnLayoutDirection dir) override;
    EnLayoutDirection GetLayoutDirection() override { return m_eLayoutDirection; }
    void SetParentElement(IZotUIElement* parent) override;
    void OnRemovedFromParent() override { m_pParentElement = nullptr; }
    IZotUIElement* GetParentElement() override { return m_pParentElement; }
    IZotUIElement* FindElementByPoint(int x, int y) override;
    bool GetTooltip(const ZotPoint& pt, CStringW& text, IZotUIElement** element) override;
    void SetTooltipText(const CStringW& text) override { m_Tooltip.SetString(text); }
    bool GetHelpText(CStringW& text) override;
    unsigned GetHelpTextID() override { return m_HelpText.GetID(); }
    bool FireEvent(CZotUIEvent* event) override;
    void AddEventListener(int type, IZotUIEventDelegate* listener) override;
    void AddSimpleEventListener(int type, IZotUISimpleEventDelegate* listener) override;
    void DetachAllEventListeners(int type) override;
    void DetachAllCallbacks() override;
    CStringW GetTag() override { return m_sTag; }
    CStringW ToString() override;
    void Uninitialize(bool b) override;
    bool IsInitialized() override { return m_bInitialized; }
    void SetUndoTag(const CZotUIUndoTag& tag) override { m_UndoTag = tag; }
    void SetUndoQueue(IZotUIUndoQueue* queue) override { m_pUndoQueue = queue; }
    void UndoRedo(bool undo, const IZotUIUndoData* data) override;
    CZotUIVariant GetValue() override;
    void SetValue(const CZotUIVariant& value) override;

    // ---- element side of styles, sizes and events

    /** Builds an event of the type with every other field clear and fires it. */
    bool FireSimpleEvent(int type, bool bubble);
    /** Whether the element is shown, together with all its ancestors. */
    bool GetEffectiveVisible();
    IZotUIElement::EnLayoutDirection GetEffectiveLayoutDirection() const;

    void AddInsets(ZotSize& size);
    void RemoveInsets(ZotSize& size);
    void RemoveInsets(ZotRect& rect);
    bool ApplyMaxLimits(ZotSize& size);
    bool ApplyMinLimits(ZotSize& size);

    /** The element's selector: its parent's (or its ancestors') levels, then its own classes. */
    void ComputeEffectiveStyleSelector(const CZotUIStyleSelector* parentSelector, CZotUIStyleSelector& out);
    /** -1, 0 or 1: equal in form only, identical, or different from the value in force. */
    int CompareStyleProp(int id, const CZotUIVariant& value);
    /** Whether the element takes its parent's value for id, judged from set. */
    bool GetInherited(const CZotUIStylePropertySet& set, int id, const CZotUIVariant& value);
    void GetInherited(const CZotUIStylePropertySet& set, const CZotUIStylePropertySet& parentStyle,
                      CZotUIStylePropertySet& out);

    const CZotUIStylePropertySet& GetOwnProperties() const { return m_OwnProperties; }

    CZotUISimpleEventSink& GetClickSink() { return m_sinkClick; }
    CZotUIUndoRedoSink& GetUndoRedoSink() { return m_sinkUndoneRedone; }
    CZotUITooltipSink& GetTooltipSink() { return m_sinkTooltip; }
    CZotUICustomTooltipSink& GetCustomTooltipSink() { return m_sinkCustomTooltip; }
    CZotUIEventSink& GetAnyEventSink() { return m_sinkAnyEvent; }

    void SetID(int id) { m_nID = id; }
    void SetCommandID(int id) { m_nCommandID = id; }
    void SetTag(const CStringW& tag) { m_sTag = tag; }
    void SetHelpText(const CZotUIStringOrID& text) { m_HelpText.Assign(text); }
    void SetTooltip(const CZotUIStringOrID& text) { m_Tooltip.Assign(text); }

protected:
    virtual void FontChanged();
    virtual void InitializeEffectiveStyle(const CZotUIStyleSelector& selector,
                                          const CZotUIStylePropertySet* parentStyle);
    virtual void InitializeChildrenStyle(const CZotUIStyleSelector& selector);
    virtual void UpdateStyleProperty(int id, const CZotUIVariant& value);
    virtual void UpdateChildrenStyle(int id, const CZotUIVariant& value);
    virtual void UpdateChildrenStyle(const CZotUIStyleSelector& selector, const CZotUIStylePropertySet& style);
    virtual bool ApplyStyleChanges(const CZotUIStyleChanges& changes);
    virtual const CZotUIVariant& GetDefaultStyle(int id);
    virtual ZotSize DoGetMinSize() { return ZotSize(); }
    virtual bool DoGetPreferredSize(ZotSize&) { return false; }
    virtual bool DoAdjustSize(ZotSize& size);
    virtual void DoUpdateLayout(const ZotRect&, bool) {}
    virtual bool EnsureInitialized();
    virtual bool IsPosUptodate(const ZotRect& rect, bool visible);
    /** The top of a tree asks its host for a new layout. */
    virtual void OnLayoutChanged() = 0;
    virtual void FinishUpdate(const ZotRect& rect, bool visible);
    virtual CZotUIEventSink* GetEventSink(int type);
    virtual CZotUISimpleEventSink* GetSimpleEventSink(int type);
    virtual void NotifyParentAboutFocusChange(IZotUIElement*, bool) {}
    virtual void SetFocusedChild(IZotUIElement*) {}

    // What a layout pass reads of every element comes first, together, so
    // that a pass over a large tree touches few cache lines per element.
    bool m_bInitialized = false;
    bool m_bLayoutDone = false;
    bool m_bLaidOutVisible = false;
    bool m_bPositionValid = false;
    bool m_bPreferredSizeValid = false;
    bool m_bMinSizeValid = false;
    bool m_bAppearanceCurrent = false;
    bool m_bEffectiveStyleInitialized = false;
    ZotRect m_rcPosition;
    ZotSize m_szPreferred;
    ZotSize m_szMin;
    EnLayoutDirection m_eEffectiveDirection = dirNotSet;
    CZotUIStylePropertySet m_EffectiveStyle;
    /** Adjusted sizes by proposed size, oldest first; at most 11 entries,
     *  kept inside the element instead of in an allocation of their own. */
    class CAdjustCache
    {
    public:
        using Entry = std::pair<ZotSize, ZotSize>;
        static constexpr size_t kCapacity = 11;
        size_t size() const { return m_nCount; }
        bool empty() const { return m_nCount == 0; }
        void clear() { m_nCount = 0; }
        const Entry* begin() const { return m_entries; }
        const Entry* end() const { return m_entries + m_nCount; }
        /** Drops the n oldest entries. */
        void DropOldest(size_t n)
        {
            n = std::min(n, m_nCount);
            std::move(m_entries + n, m_entries + m_nCount, m_entries);
            m_nCount -= n;
        }
        void Add(const ZotSize& proposed, const ZotSize& result)
        {
            if (m_nCount < kCapacity)
                m_entries[m_nCount++] = Entry(proposed, result);
        }

    private:
        size_t m_nCount = 0;
        Entry m_entries[kCapacity];
    };
    CAdjustCache m_AdjustCache;

    CZotUIImage* m_pCursor = nullptr;
    int m_nID = -1;
    int m_nCommandID = -1;
    bool m_bDelayInit = false;

    CZotUISimpleEventSink m_sinkClick;
    CZotUISimpleEventSink m_sinkFocus;
    CZotUISimpleEventSink m_sinkBlur;
    CZotUIEventSink m_sinkMouse;
    CZotUIEventSink m_sinkKeyboard;
    CZotUISimpleEventSink m_sinkChange;
    CZotUIEventSink m_sinkContextMenu;
    CZotUIEventSink m_sinkCommand;
    CZotUIUndoRedoSink m_sinkUndoneRedone;
    CZotUITooltipSink m_sinkTooltip;
    CZotUICustomTooltipSink m_sinkCustomTooltip;
    CZotUIEventSink m_sinkAnyEvent;

    CZotUIStringOrID m_Tooltip;
    CZotUIStringOrID m_HelpText;
    CStringW m_sTag;
    int m_nWindowFlags = 0;
    EnLayoutDirection m_eLayoutDirection = dirNotSet;
    IZotUIElement* m_pParentElement = nullptr;

    CZotUIStylePropertySet m_OwnProperties;
    CZotUIStyleSelector m_StyleSelector;
    const CZotUIStyleSheetBase* m_pStyleSheet = nullptr;
    CZotUIUndoTag m_UndoTag;
    IZotUIUndoQueue* m_pUndoQueue = nullptr;
    bool m_bFocused = false;

    CZotUIImage* m_pNonStyleBackgroundImage = nullptr;

private:
    friend void ZotUIPrefetchLayoutState(const IZotUIElement* element);
    friend void ZotUIPrefetchAdjustCache(const IZotUIElement* element);
    bool SheetIsEmpty() const;
};

/**
 * Asks the processor to fetch what a layout calculation reads first of an
 * element (its flags and position, the style's presence mask with the
 * cached sizes, the adjust cache's count and first entry), so that the
 * misses of a pass over many children overlap instead of coming one after
 * the other. Only a hint: any element may be given, and nothing is read.
 */
inline void ZotUIPrefetchLayoutState(const IZotUIElement* element)
{
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const char* p = reinterpret_cast<const char*>(static_cast<const void*>(element));
    __builtin_prefetch(p);
    __builtin_prefetch(p + offsetof(CZotUIElementBase, m_EffectiveStyle) + sizeof(void*));
    __builtin_prefetch(p + offsetof(CZotUIElementBase, m_AdjustCache));
#pragma GCC diagnostic pop
#else
    (void)element;
#endif
}

/**
 * Asks the processor to fetch the adjust cache's entries that a lookup by
 * the sizes a layout proposes usually meets (the first five). Only a hint.
 */
inline void ZotUIPrefetchAdjustCache(const IZotUIElement* element)
{
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const char* p = reinterpret_cast<const char*>(static_cast<const void*>(element)) +
                    offsetof(CZotUIElementBase, m_AdjustCache);
    constexpr size_t kHot = sizeof(size_t) + 5 * sizeof(std::pair<ZotSize, ZotSize>);
    for (size_t at = 0; at < kHot; at += 64)
        __builtin_prefetch(p + at);
    __builtin_prefetch(p + kHot - 1);
#pragma GCC diagnostic pop
#else
    (void)element;
#endif
}

/** The children of a container, each held by one reference. */
class IZotUIContainer
{
public:
    virtual int GetCount() = 0;
    virtual IZotUIElement* GetItem(int index) = 0;
    virtual int AddElement(IZotUIElement* element) = 0;
    virtual ~IZotUIContainer() = default;
    virtual int InsertBefore(IZotUIElement* element, IZotUIElement* before) = 0;
    virtual void RemoveElement(IZotUIElement* element) = 0;
    virtual void RemoveAll() = 0;
    virtual void ExchangeElements(IZotUIElement* a, IZotUIElement* b) = 0;
    virtual void MoveElement(int from, int to) = 0;
};

class CZotUIContainer : public IZotUIContainer
{
public:
    int GetCount() override { return int(m_aChildren.size()); }
    /** The child at index, or null outside the list. */
    IZotUIElement* GetItem(int index) override;
    int AddElement(IZotUIElement* element) override;
    /** Inserts at before's index; appends when before is not a child (reported unless null). */
    int InsertBefore(IZotUIElement* element, IZotUIElement* before) override;
    void RemoveElement(IZotUIElement* element) override;
    void RemoveAll() override;
    /** Swaps two distinct children; anything else is reported and changes nothing. */
    void ExchangeElements(IZotUIElement* a, IZotUIElement* b) override;
    void MoveElement(int from, int to) override;

protected:
    int IndexOf(IZotUIElement* element) const;

    std::vector<CRefCountingPtr<IZotUIElement>> m_aChildren;
};
