#pragma once
// The splitter: a 2-point bar between two columns (vertical) or two rows
// (horizontal) of a table layout. Pressed, it runs its own tracking loop on
// the application's queue in the event-tracking mode (the realisation keeps
// the pointer meanwhile) and reports every drag step twice: to its notify
// listeners, which may shrink or refuse it, and as a mouse event of kind 2
// (moved while tracked), which the table layout's splitter handler turns
// into new column widths or row heights.
//
// Main thread only.

#include "zot-ui-native.h"
#include "zot-ui-settings.h"
#include "zot-ui-tablelayout.h"

/** A notify listener: the splitter, the code and, for a move, the step it may change. */
using IZotUISplitterNotifyDelegate =
    IZotDelegate_Ret3T<IZotReference, bool, IZotUIElement*, CZotUITableLayout::EnSplitterNotifyCode, int*>;

/** The bar's view: always 2 points thick, with the resize cursor over it. */
class ZotSplitter : public platform::ui::View
{
public:
    explicit ZotSplitter(platform::ui::Rect frame = {});
    /** At point, 2 points thick and length long. */
    ZotSplitter(platform::ui::Point point, int length, bool vertical);

    /** Sets the frame with its thickness forced to 2 points. */
    void SetSplitterFrame(const platform::ui::Rect& frame);
    void SetVertical(bool vertical);
    void SetLength(int length);
    bool IsVertical() const { return m_bVertical; }
    int GetLength() const { return m_length; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    /** The element that hears presses (not owned). */
    void SetMaster(IActionDelegate* master) { m_pMaster = master; }

    void DrawRect(const platform::ui::Rect& dirtyRect) override;
    void ResetCursorRects() override;
    /** The view's own handling, then the master's press at the mouse's screen location. */
    void MouseDown(const platform::ui::Event& e) override;

private:
    bool m_bVertical = true;
    int m_length = 2;
    bool m_bEnabled = true;
    IActionDelegate* m_pMaster = nullptr;
};

class CZotUISplitter : public CZotUIElementNativeBase,
                       public CZotUIElementBaseSettingsT<CZotUISplitter>,
                       public IActionDelegate
{
public:
    /** vertical: a bar between columns, moved left and right. */
    explicit CZotUISplitter(bool vertical);
    ~CZotUISplitter() override;

    using CZotUIElementBaseSettingsT<CZotUISplitter>::Tooltip;
    /** Adds a notify listener (one reference). */
    CZotUISplitter& SplitterNotify(IZotUISplitterNotifyDelegate* listener);
    /** Calls every notify listener in order; true when any returned true. */
    bool Notify(CZotUITableLayout::EnSplitterNotifyCode code, int* step);
    /** Starts dragging the bar as a press on it would (from a grip elsewhere). */
    void StartTracking(const ZotPoint& pt) { OnLButtonDown(pt); }
    /**
     * The tracking loop: returns on a left release or a mouse move, or when
     * the application terminates. It starts only when a listener of the
     * press event accepts it (the event's reply).
     */
    void OnLButtonDown(const ZotPoint& pt) override;
    /** None: the splitter has no view for text or colour settings. */
    ZotNSView GetView() override { return nullptr; }

    bool IsVertical() const { return m_bVertical; }
    const std::shared_ptr<ZotSplitter>& SplitterView() const { return m_pSplitterView; }

protected:
    void DoUpdateLayout(const ZotRect& rect, bool visible) override;
    bool CreateViews(const ZotNSView& parent) override;

private:
    /** One drag event: the step from the bar's centre, told and fired. */
    void TrackDrag(const platform::ui::Event& e);

    CZotEventSinkT<IZotUISplitterNotifyDelegate> m_sinkNotify;
    bool m_bVertical;
    std::shared_ptr<ZotSplitter> m_pSplitterView;
};
