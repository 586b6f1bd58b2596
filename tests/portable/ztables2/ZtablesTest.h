/*
 * Lets tests steer and observe the layout, style and focus logic of CZotUIElementBase. TestElement
 * answers the base's size and element queries from public fields and counts the layout, font and
 * style calls that reach it. TestPane passes focus queries and style changes down to its children,
 * so nested panes work recursively, and it records the focus changes reported to it. A test builds
 * a tree with Add, may mark it initialized, and takes it apart with ReleaseChildren, which also
 * runs on destruction.
 */
#pragma once
// Elements for the toolkit's tests: a leaf with fixed content sizes and a
// container that keeps parent links and hands styles, focus and the sheet
// to its children as panes do.

#include <string>
#include <vector>

#include "support/AssertCapture.h"
#include "support/ZotPrint.h"
#include "zot-trace.h"
#include "zot-ui-element.h"
#include "zot-ui-stylesheet.h"

namespace kvtest {

/** A leaf element with a content size and a counter of layout requests. */
class TestElement : public CZotUIElementBase
{
public:
    explicit TestElement(const char* name = "") : m_sName(name) {}
    // Clears the parent link before the base destructor runs, so the base sees an element without
    // a parent even if no pane has let go of it.
    ~TestElement() override { m_pParentElement = nullptr; }

    IZotUINativeElement* GetNativeInterface() override { return nullptr; }
    void MarkInitialized() { m_bInitialized = true; }
    size_t AdjustCacheSize() const { return m_AdjustCache.size(); }
    bool IsLayoutDone() const { return m_bLayoutDone; }
    bool IsPositionValid() const { return m_bPositionValid; }

    std::string m_sName;
    int m_nLayoutChanged = 0;
    int m_nFontChanged = 0;
    int m_nUpdateStyle = 0;
    bool m_bHasContent = false;
    ZotSize m_szContentMin;
    ZotSize m_szContentPreferred;
    bool m_bPushButton = false;
    IZotUIElement* m_pAlternative = nullptr;

    bool IsPushButton() override { return m_bPushButton; }
    IZotUIElement* GetUIElement(EnUIElement which) override
    {
        if (which == uieButtonAlternative)
            return m_pAlternative;
        return CZotUIElementBase::GetUIElement(which);
    }
    void UpdateStyle(const CZotUIStyleSelector* parentSelector, const CZotUIStylePropertySet* parentStyle) override
    {
        ++m_nUpdateStyle;
        CZotUIElementBase::UpdateStyle(parentSelector, parentStyle);
    }

protected:
    // Swallows the request: the base is not called here, unlike in FontChanged and UpdateStyle, so
    // the count is the whole effect.
    void OnLayoutChanged() override { ++m_nLayoutChanged; }
    void FontChanged() override
    {
        ++m_nFontChanged;
        CZotUIElementBase::FontChanged();
    }
    ZotSize DoGetMinSize() override { return m_szContentMin; }
    bool DoGetPreferredSize(ZotSize& size) override
    {
        // Without content, size stays as the caller passed it; DoGetMinSize answers from
        // m_szContentMin either way.
        if (!m_bHasContent)
            return false;
        size = m_szContentPreferred;
        return true;
    }
};

/** A container element; children are added with their parent link set. */
class TestPane : public TestElement, public CZotUIContainer
{
public:
    explicit TestPane(const char* name = "") : TestElement(name) {}
    ~TestPane() override { ReleaseChildren(); }

    void Add(IZotUIElement* child)
    {
        AddElement(child);
        child->SetParentElement(this);
    }
    void ReleaseChildren()
    {
        // Children must hear of the removal while the list still holds them. A second call, such
        // as the destructor's after a test's own, finds the list empty.
        for (auto& child : m_aChildren)
            child->OnRemovedFromParent();
        RemoveAll();
    }
    /** Marks the pane and every descendant initialized. */
    void InitializeTree()
    {
        MarkInitialized();
        for (auto& child : m_aChildren) {
            // TestPane has to be tried first: it is a TestElement too, so the other order would
            // mark a nested pane and miss its children.
            if (auto* pane = dynamic_cast<TestPane*>(static_cast<IZotUIElement*>(child)))
                pane->InitializeTree();
            else if (auto* leaf = dynamic_cast<TestElement*>(static_cast<IZotUIElement*>(child)))
                leaf->MarkInitialized();
        }
    }

    IZotUIElement* GetFocusedChild() override { return m_pFocusedChild; }
    IZotUIElement* GetUIElement(EnUIElement which) override
    {
        // The first child with an answer wins, nested panes searching their own children in turn.
        // The pane does not offer itself here, even if it is focusable.
        if (which == uieDefaultFocus) {
            for (auto& child : m_aChildren)
                if (IZotUIElement* e = child->GetUIElement(uieDefaultFocus))
                    return e;
            return nullptr;
        }
        if (which == uieFocusable || which == uieFocusable2) {
            for (auto& child : m_aChildren)
                if (IZotUIElement* e = child->GetUIElement(which))
                    return e;
            return nullptr;
        }
        return TestElement::GetUIElement(which);
    }

    std::vector<IZotUIElement*> m_aFocusNotices;

protected:
    void SetFocusedChild(IZotUIElement* child) override { m_pFocusedChild = child; }
    void NotifyParentAboutFocusChange(IZotUIElement* focused, bool) override { m_aFocusNotices.push_back(focused); }
    void InitializeChildrenStyle(const CZotUIStyleSelector& selector) override
    {
        for (auto& child : m_aChildren)
            child->InitializeStyle(m_pStyleSheet, &selector, &m_EffectiveStyle);
    }
    void UpdateChildrenStyle(int id, const CZotUIVariant& value) override
    {
        for (auto& child : m_aChildren)
            child->UpdateStylePropFromParent(id, value);
    }
    void UpdateChildrenStyle(const CZotUIStyleSelector& selector, const CZotUIStylePropertySet& style) override
    {
        for (auto& child : m_aChildren)
            child->UpdateStyle(&selector, &style);
    }

private:
    IZotUIElement* m_pFocusedChild = nullptr;
};

} // namespace kvtest
