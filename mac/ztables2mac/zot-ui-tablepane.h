#pragma once
// The table pane: a pane laid out by its own table layout and filled through
// its own builder. It carries the built-in table class, so one style rule can
// reach every table pane, keeps the layout's gaps in step with its RowGap and
// ColumnGap, and scrolls its content along the axes its HScroll and VScroll
// ask for.
//
// Main thread only.

#include "zot-ui-pane.h"
#include "zot-ui-settings.h"
#include "zot-ui-tablebuilder.h"
#include "zot-ui-tablelayout.h"

/** The style class every table pane carries. */
inline constexpr const char* kZotUIClassTable = "\x03__TABLE__";

template <class T, class TBase>
class CZotUITablePaneT : public TBase
{
public:
    explicit CZotUITablePaneT(const char16_t* title)
        : TBase(title, nullptr, &m_TableLayout), m_Builder(this, &m_TableLayout, this)
    {
        this->SetClass(kZotUIClassTable);
    }

    CZotUITableLayoutBuilder& Builder() { return m_Builder; }
    CZotUITableLayout& TableLayout() { return m_TableLayout; }

    void RemoveAll() override
    {
        m_TableLayout.RemoveAll();
        TBase::RemoveAll();
    }
    void RemoveElement(IZotUIElement* element) override
    {
        m_TableLayout.RemoveElement(element);
        TBase::RemoveElement(element);
    }

protected:
    void InitializeEffectiveStyle(const CZotUIStyleSelector& selector,
                                  const CZotUIStylePropertySet* parentStyle) override
    {
        // A table its owner never ended is ended here, before it is first laid out.
        m_Builder.EndLayout();
        TBase::InitializeEffectiveStyle(selector, parentStyle);
        m_TableLayout.Reset();
        m_TableLayout.SetGaps(ScaledGap(ZotUIStyle_ColumnGap), ScaledGap(ZotUIStyle_RowGap));
    }
    bool ApplyStyleChanges(const CZotUIStyleChanges& changes) override
    {
        const bool result = TBase::ApplyStyleChanges(changes);
        const auto changed = [&](int id) {
            const auto it = changes.find(id);
            return it != changes.end() && it->second;
        };
        if (changed(ZotUIStyle_ColumnGap) || changed(ZotUIStyle_RowGap)) {
            m_TableLayout.Reset();
            m_TableLayout.SetGaps(ScaledGap(ZotUIStyle_ColumnGap), ScaledGap(ZotUIStyle_RowGap));
        }
        return result;
    }

private:
    int ScaledGap(int id) { return this->GetScaledStyleProp(id).GetInt(); }

    // Constructed before the builder, which refers to it.
    CZotUITableLayout m_TableLayout;
    CZotUITableLayoutBuilder m_Builder;
};

class CZotUITablePane : public CZotUITablePaneT<CZotUITablePane, CZotUIPane>,
                        public CZotUIElementBaseSettingsT<CZotUITablePane>,
                        public CZotUIScrollablePaneSettingsT<CZotUITablePane>
{
public:
    explicit CZotUITablePane(const char16_t* title = nullptr) : CZotUITablePaneT(title) {}

    using CZotUIElementBaseSettingsT<CZotUITablePane>::Tooltip;
    using CZotUIElementBaseSettingsT<CZotUITablePane>::Padding;
    using CZotUIElementBaseSettingsT<CZotUITablePane>::Width;
    using CZotUIElementBaseSettingsT<CZotUITablePane>::Height;
    using CZotUIScrollablePaneSettingsT<CZotUITablePane>::Scroll;

    /**
     * Scrolls a scrolling pane as little as needed to show element, an
     * element laid out inside it; nothing for any other element or pane.
     */
    void EnsureVisible(IZotUIElement* element);

    /**
     * Shows the scrollers HScroll and VScroll ask for and sizes the content
     * view to what the children need along those axes; the allowances keep
     * room for a scroller that covers the content.
     */
    void UpdateSimpleView(const ZotRect& rect, bool visible) override;

protected:
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
};
