#pragma once
// The hosting view: the view that holds a whole element tree in a window. It
// owns the tree's root and style sheet, gives the root its style and views on
// the first layout, lays the tree out whenever its frame changes, and shortly
// after the tree reports a changed layout (several reports in a row each ask
// once; the layout is idempotent). The dialog delegate is called once, when a
// window first becomes key.
//
// Make it with std::make_shared: the root's views hang from it, and a layout
// it has scheduled keeps it alive until it has run.
//
// Main thread only.

#include <chrono>

#include "notify/LocalNotifications.h"
#include "ui/View.h"
#include "zot-ui-stylesheet.h"

class IZotUIElement;

/** The one-time call a window's owner may ask for when the window is first key. */
class IZotUIDialogDelegate
{
public:
    virtual void OnInitDialog() = 0;

protected:
    ~IZotUIDialogDelegate() = default;
};

class CZotUIZtablesView : public platform::ui::View
{
public:
    /** How long after a reported change the tree is laid out again. */
    static constexpr std::chrono::milliseconds kLayoutDelay{10};

    explicit CZotUIZtablesView(platform::ui::Rect frame = {});
    ~CZotUIZtablesView() override;
    CZotUIZtablesView(const CZotUIZtablesView&) = delete;
    CZotUIZtablesView& operator=(const CZotUIZtablesView&) = delete;

    /** The root; an owned empty table pane when none was attached. */
    IZotUIElement* Element();
    /**
     * Makes element the root (dropping the previous one); with own the view
     * keeps a reference to it, otherwise the caller keeps it alive. The next
     * layout initialises it.
     */
    void AttachElement(IZotUIElement* element, bool own);
    /** Forgets the root, dropping the reference when it was owned. */
    void ReleaseElement();
    /** The dialog delegate (not owned). */
    void SetModalDelegate(IZotUIDialogDelegate* d) { m_pDelegate = d; }

    /** Gives the root its style from the sheet and its views under this view. */
    void InitializeElements();
    /** Lays the root out over the view's bounds, initialising it first when needed. */
    void UpdateLayout();
    /** Schedules one layout after kLayoutDelay, in the common modes. */
    void OnLayoutChanged();
    void OnResize();
    /** Calls the delegate the first time a window becomes key while one is set. */
    void OnWindowDidBecomeKey();

    bool IsFlipped() const override { return true; }
    CZotUIStyleSheet& StyleSheet() { return m_styleSheet; }
    bool IsElementInitialized() const { return m_bInitialized; }
    bool IsOwn() const { return m_bOwn; }

private:
    IZotUIElement* m_pElement = nullptr;
    bool m_bInitialized = false;
    bool m_bOwn = true;
    IZotUIDialogDelegate* m_pDelegate = nullptr;
    bool m_bOnInitCalled = false;
    CZotUIStyleSheet m_styleSheet;
    platform::ObserverToken m_frameObserver = 0;
};
