#pragma once
// Panes: the toolkit's container element. A pane holds its children (one
// reference each), hands them to its layout manager and gives their views a
// home: in the simple form a content view inside a scroll view without
// scrollers, in the group-box form a titled box. Wheel input over a pane
// whose content cannot scroll goes on to the pane around it.
//
// Main thread only.

#include "ui/Controls.h"
#include "ui/ScrollView.h"
#include "zot-ui-native.h"

/** The flipped scroll view of a pane. */
class ZotScrollView : public platform::ui::ScrollView
{
public:
    explicit ZotScrollView(platform::ui::Rect frame = {});
    bool IsFlipped() const override { return true; }
    /**
     * Scrolls along the scroller of the wheel's direction (vertical first)
     * when it is shown and its content does not fit; otherwise passes the
     * wheel to the next responder.
     */
    void ScrollWheel(const platform::ui::Event& e) override;
};

/** The titled box of a group-box pane. */
class ZotBox : public platform::ui::Box
{
public:
    explicit ZotBox(platform::ui::Rect frame = {});
    bool IsFlipped() const override { return false; }
};

class CZotUIPane : public CZotUIElementNativeBase, public CZotUIContainer
{
public:
    /**
     * A pane laid out by layoutManager (not owned). A title, even an empty
     * one, chooses the group-box form; null the simple form. The parent is
     * not used: a child gets its parent when it is added.
     */
    CZotUIPane(const char16_t* title, IZotUIElement* parent, IZotUILayoutManager* layoutManager);
    ~CZotUIPane() override;

    using CZotUIElementBase::ResetCache;
    void ResetCache() { CZotUIElementBase::ResetCache(0); }
    /** The view children's views go into: the box, or the content view. */
    ZotNSView GetView() override;
    /** Appends the child; a pane that has its views initialises it at once. @return its index */
    int AddElement(IZotUIElement* child) override;
    /** Takes the child's views out of the pane and drops the child. */
    void RemoveElement(IZotUIElement* child) override;
    void RemoveAll() override;
    /** Tells every child it has no parent any more. */
    virtual void DisconnectChildren();
    virtual void UpdateSimpleView(const ZotRect& rect, bool visible);

    bool AdjustSize(ZotSize& size) override;
    void UpdateLayout(const ZotRect& rect, bool visible) override;
    void UpdateTextId() override;
    void Offset(int dx, int dy) override;
    void SetEnabled(bool enabled) override;
    /** Focuses the first child that has a focusable element. */
    void SetFocus() override;
    bool IsFocusable() override;
    /** The deepest visible child at the point, else the pane; null outside it. */
    IZotUIElement* FindElementByPoint(int x, int y) override;
    CStringW ToString() override;

    bool IsGroupBox() const { return m_bGroupBox; }
    const std::shared_ptr<ZotScrollView>& ScrollView() const { return m_pScrollView; }
    const std::shared_ptr<ZotView>& ContentView() const { return m_pContentView; }
    const std::shared_ptr<ZotBox>& GroupBox() const { return m_pGroupBox; }
    IZotUILayoutManager* LayoutManager() const { return m_pLayoutManager; }

protected:
    void InitializeChildrenStyle(const CZotUIStyleSelector& selector) override;
    void UpdateChildrenStyle(int id, const CZotUIVariant& value) override;
    void UpdateChildrenStyle(const CZotUIStyleSelector& selector, const CZotUIStylePropertySet& style) override;
    ZotSize DoGetMinSize() override;
    bool DoGetPreferredSize(ZotSize& size) override;
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
    bool CreateViews(const ZotNSView& parent) override;
    bool CreateElements(const ZotNSView& parent) override;

    bool m_bGroupBox;
    CStringW m_sTitle;
    std::shared_ptr<ZotBox> m_pGroupBox;
    std::shared_ptr<ZotScrollView> m_pScrollView;
    std::shared_ptr<ZotView> m_pContentView;
    int m_nLeftAllowance = 0;
    int m_nTopAllowance = 0;
    int m_nRightAllowance = 0;
    int m_nBottomAllowance = 0;
    IZotUILayoutManager* m_pLayoutManager;

    bool IsShown(bool visible) { return visible && GetStyleProp(ZotUIStyle_Visible).GetBool(); }
    /** The children's area of a pane rectangle. */
    ZotRect ChildArea(const ZotRect& rect);
};
