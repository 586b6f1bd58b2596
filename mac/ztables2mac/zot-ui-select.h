#pragma once
// The choice list: an element that keeps item texts and a selected text and
// shows them in a pop-up button. Its owner's delegate decides the form: a
// simple pop-up (one menu item per text), a table pull-down (one menu item
// showing the delegate's view, the button titled with the selected text), or
// with no delegate a plain pop-up. The delegate hears when the controls are
// made and, as the menu's delegate, when the menu opens and closes; it
// reports that back through NotifyDropDownOpen and NotifyDropDownClose.
//
// Main thread only.

#include "ui/Button.h"
#include "zot-ui-text.h"

class CZotUISelect;

/** A delegate of a simple pop-up (and of a table pull-down); also the delegate of the pop-up's menu. */
class ZotUISelectMenuDelegate : public platform::ui::MenuDelegate
{
public:
    /** The select's controls exist now. */
    virtual void OnControlCreate(CZotUISelect* select) = 0;
};

/** A table pull-down's delegate also gives the view its single menu item shows. */
class ZotUISelectPulldownDelegate
{
public:
    virtual ~ZotUISelectPulldownDelegate() = default;
    virtual ZotNSView GetPulldownView() = 0;
};

/** A delegate object: the protocols it adopts decide the form. */
using ZotUISelectDelegate = std::shared_ptr<platform::ui::Responder>;

class CZotUISelect : public CZotUIGenericTextElement, public CZotUIElementBaseSettingsT<CZotUISelect>
{
public:
    CZotUISelect();
    ~CZotUISelect() override;

    using CZotUIElementBaseSettingsT<CZotUISelect>::Tooltip;
    /** Keeps the delegate; set it before the views are made for its form to count. */
    CZotUISelect& SetDelegate(const ZotUISelectDelegate& delegate);
    /** Appends an item (not to a pop-up that exists already) and, when select, selects it. */
    CZotUISelect& AddString(const CStringW& text, bool select = false);
    /** Selects the text added last. */
    CZotUISelect& Selected(bool select);
    /** A listener of the drop-down opening (event 16). */
    CZotUISelect& OnDropDownHandler(IZotUISimpleEventDelegate* listener);

    bool IsSimplePopup() const;
    bool IsTablePopup() const;

    /**
     * Stores the text as the selection and, once the pop-up exists, shows it
     * (a text no item has leaves the pop-up without a selected item) and
     * fires the change event.
     */
    void Select(const CStringW& text);
    /** Selects the item's text; an index outside the items selects the current text again. */
    void SelectItem(int index);
    /** The pop-up's selected index (-1 none; a table pull-down's: the item of its text); 0 while there is no pop-up. */
    int GetSelectedItem();
    /** The first item equal to text (ignoring case unless exact); -1 when none. */
    int FindItem(const CStringW& text, bool exact) const;
    int GetItemCount() const { return int(m_aItems.size()); }
    bool GetItemText(int index, CStringW& text) const;
    void DeleteItem(int index);
    /** Replaces an item's text (not the pop-up's title) and lays the tree out again. */
    void SetItemText(int index, const CStringW& text);
    CStringW GetText() override { return m_sSelected; }
    void NotifyDropDownOpen();
    void NotifyDropDownClose();

    bool FireEvent(CZotUIEvent* event) override;
    void DetachAllCallbacks() override;
    bool IsFocusable() override { return true; }
    void SetFocus() override;
    ZotNSCell* GetControlCell() override { return m_pPopup.get(); }
    ZotNSView GetView() override { return m_pPopup; }
    ZotSize ComputeSize() override;

    const std::shared_ptr<platform::ui::PopUpButton>& PopUp() const { return m_pPopup; }
    /** The background view's state, then the pop-up's, which moves with it; only a hint. */
    void PrefetchViewPointers() const override
    {
        CZotUIGenericTextElement::PrefetchViewPointers();
        __builtin_prefetch(&m_pPopup);
    }
    void PrefetchViewsForLayout() const override
    {
        CZotUIGenericTextElement::PrefetchViewsForLayout();
        if (m_pPopup)
            m_pPopup->PrefetchFrameState();
    }
    /** The widest item in the pop-up's font plus 50; the delegate's view is widened to it (table pull-down). */
    void ComputeSizeForPulldown();

protected:
    ZotSize DoGetMinSize() override { return ComputeSize(); }
    bool DoGetPreferredSize(ZotSize& size) override;
    /** A pop-up keeps the width of its widest item whatever its shown title needs. */
    bool DoAdjustSize(ZotSize& size) override;
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
    bool CreateViews(const ZotNSView& parent) override;
    bool CreateElements(const ZotNSView& parent) override;

private:
    ZotUISelectMenuDelegate* MenuDelegate() const;
    ZotUISelectPulldownDelegate* PulldownDelegate() const;

    std::vector<CStringW> m_aItems;
    CStringW m_sSelected;
    CStringW m_sLastAdded;
    platform::ui::Size m_MeasuredSize;
    /** How many items the measured width of a plain pop-up counts (items added after it was made count too). */
    std::size_t m_nMeasuredItems = 0;
    std::shared_ptr<platform::ui::PopUpButton> m_pPopup;
    ZotUISelectDelegate m_pDelegate;
    CZotUISimpleEventSink m_sinkDropDownOpen;
    CZotUISimpleEventSink m_sinkDropDownClose;
};
