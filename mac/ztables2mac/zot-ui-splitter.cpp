/*
 * Draws a thin bar and turns a press on it into a drag that runs until the button is released. The
 * view passes its mouse press to the element, which then pulls events from the application queue
 * itself. Each drag event is turned into a step from the bar's present centre, offered to the
 * notify listeners and, if accepted, fired as a mouse event. The view holds only a raw pointer to
 * the element, so the element clears it when destroyed.
 */
#include "zot-ui-splitter.h"

#include "ui/Application.h"

using platform::ui::Cursor;
using platform::ui::Event;
using platform::ui::EventType;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

constexpr double kThickness = 2;

const std::shared_ptr<Cursor>& ResizeCursor(bool vertical)
{
    return vertical ? Cursor::ResizeLeftRight() : Cursor::ResizeUpDown();
}

Point ScreenLocation(const Event& e)
{
    // Without a window there is nothing to convert through, and the location is used as it stands.
    return e.window ? e.window->ConvertPointToScreen(e.locationInWindow) : e.locationInWindow;
}

} // namespace

// ---- ZotSplitter ----------------------------------------------------------------------------

ZotSplitter::ZotSplitter(Rect frame) : View(frame)
{
    SetClassName("ZotSplitter");
}

ZotSplitter::ZotSplitter(Point point, int length, bool vertical)
    : View(vertical ? Rect(point.x, point.y, kThickness, length) : Rect(point.x, point.y, length, kThickness)),
      m_bVertical(vertical), m_length(length)
{
    SetClassName("ZotSplitter");
}

void ZotSplitter::SetSplitterFrame(const Rect& frame)
{
    // Changes the frame only. The stored length stays, and a later SetVertical or SetLength sizes
    // the bar from that.
    Rect r = frame;
    if (m_bVertical)
        r.size.width = kThickness;
    else
        r.size.height = kThickness;
    SetFrame(r);
}

void ZotSplitter::SetVertical(bool vertical)
{
    m_bVertical = vertical;
    SetFrameSize(vertical ? platform::ui::Size{kThickness, double(m_length)}
                          : platform::ui::Size{double(m_length), kThickness});
}

void ZotSplitter::SetLength(int length)
{
    m_length = length;
    // Applies the new length through SetVertical, with the direction unchanged.
    SetVertical(m_bVertical);
}

void ZotSplitter::DrawRect(const Rect& dirtyRect)
{
    platform::ui::GraphicsContext* ctx = platform::ui::GraphicsContext::Current();
    if (!ctx)
        return;
    // Saved and restored so the fill colour does not carry over into later drawing.
    ctx->SaveState();
    ctx->SetColor(platform::ui::Color::FromRgb(std::uint32_t(platform::ui::Color::NamedRgb("windowFrameColor"))));
    platform::ui::BezierPath::FillRect(dirtyRect);
    ctx->RestoreState();
}

void ZotSplitter::ResetCursorRects()
{
    View::ResetCursorRects();
    AddCursorRect(Bounds(), ResizeCursor(m_bVertical));
}

void ZotSplitter::MouseDown(const Event& e)
{
    View::MouseDown(e);
    if (m_pMaster)
        m_pMaster->OnLButtonDown(ZotPoint(ScreenLocation(e)));
}

// ---- CZotUISplitter ------------------------------------------------------------------------

CZotUISplitter::CZotUISplitter(bool vertical) : m_bVertical(vertical) {}

CZotUISplitter::~CZotUISplitter()
{
    // The view is shared and may outlive the element; with the master cleared, a later press does
    // nothing here.
    if (m_pSplitterView)
        m_pSplitterView->SetMaster(nullptr);
}

CZotUISplitter& CZotUISplitter::SplitterNotify(IZotUISplitterNotifyDelegate* listener)
{
    m_sinkNotify.AddListener(CRefCountingPtr<IZotUISplitterNotifyDelegate>(listener));
    return *this;
}

bool CZotUISplitter::Notify(CZotUITableLayout::EnSplitterNotifyCode code, int* step)
{
    IZotUIElement* self = this;
    return m_sinkNotify.Invoke(self, code, step);
}

bool CZotUISplitter::CreateViews(const ZotNSView& parent)
{
    if (!CZotUIElementNativeBase::CreateViews(parent))
        return false;
    if (!m_pSplitterView) {
        m_pSplitterView = std::make_shared<ZotSplitter>(Rect());
        m_pSplitterView->SetVertical(m_bVertical);
        m_pSplitterView->SetMaster(this);
    }
    m_pBackgroundView->AddSubview(m_pSplitterView);
    return true;
}

void CZotUISplitter::DoUpdateLayout(const ZotRect& rect, bool visible)
{
    const bool show = visible && GetStyleProp(ZotUIStyle_Visible).GetBool();
    if (!m_pSplitterView) {
        SetBackgroundFrame(rect, show);
        return;
    }
    // The bar sits at the origin of its background view, which carries the position. A vertical
    // splitter given a rectangle 4 wide and 300 high at x 100 gets a bar of 2 by 300 at 0, 0, and
    // a background of that size at x 100.
    m_pSplitterView->SetSplitterFrame(Rect(0, 0, rect.Native().Width(), rect.Native().Height()));
    m_pSplitterView->SetHidden(!show);
    m_pSplitterView->SetNeedsDisplay(true);
    SetBackgroundFrame(ZotRect(Rect(rect.Native().origin, m_pSplitterView->Frame().size)), show);
}

void CZotUISplitter::OnLButtonDown(const ZotPoint&)
{
    if (!m_pSplitterView || !m_pSplitterView->IsEnabled())
        return;
    // Listeners may drop the last other reference while the loop runs.
    const CRefCountingPtr<CZotUISplitter> hold(this);
    Notify(CZotUITableLayout::splitterStarted, nullptr);

    // The reply to this press decides whether the loop below runs at all.
    CZotUIEvent press(ZotUIEvent_Mouse, false, 4, 1, true);
    FireEvent(&press);
    bool tracking = press.m_bReply;

    platform::ui::Application& app = platform::ui::App();
    while (tracking && !app.IsTerminated()) {
        // Set on each pass, since the pointer can leave the bar's own cursor rectangle during a
        // drag.
        ResizeCursor(m_bVertical)->Set();
        const std::optional<Event> e = app.NextEvent(platform::ui::kAnyEventMask, platform::RunLoop::TimePoint::max(),
                                                     platform::ui::kEventTrackingRunLoopMode, true);
        // A wait that yields no event goes back to the loop condition, which notices termination.
        if (!e)
            continue;
        // While the button is held, movement arrives as a drag, so a plain move means it is
        // already up and also ends the tracking.
        if (e->type == EventType::LeftMouseUp || e->type == EventType::MouseMoved) {
            Cursor::Arrow()->Set();
            CZotUIEvent release(ZotUIEvent_Mouse, false, 4, 1, false);
            FireEvent(&release);
            Notify(CZotUITableLayout::splitterEnded, nullptr);
            tracking = false;
        } else if (e->type == EventType::LeftMouseDragged) {
            TrackDrag(*e);
        }
        // Events taken from the queue here are still dispatched, the final release included;
        // otherwise the rest of the application would miss them.
        app.SendEvent(*e);
    }
}

void CZotUISplitter::TrackDrag(const Event& e)
{
    if (!m_pSplitterView || !m_pBackgroundView)
        return;
    const Rect frame = m_pSplitterView->Frame();
    // The centre is read anew for each event, so steps do not add up. With the centre at x 200 and
    // the mouse at 215 the step is 15; once layout has moved the bar to 210, the same mouse
    // position gives 5.
    Point centre = m_pBackgroundView->ConvertPointToView(Point{frame.MidX(), frame.MidY()}, nullptr);
    if (platform::ui::Window* window = m_pBackgroundView->GetWindow())
        centre = window->ConvertPointToScreen(centre);
    const ZotPoint at(centre);
    const Point mouse = ScreenLocation(e);
    // Screen y grows upwards, so the vertical difference is reversed to make a downward drag
    // positive: centre 500 and mouse 480 give 20. The cast drops fractions toward zero.
    int step = m_bVertical ? int(mouse.x - at.X()) : int(at.Y() - mouse.y);
    if (!Notify(CZotUITableLayout::splitterMoved, &step))
        return;
    CZotUIEvent move(ZotUIEvent_Mouse, false, 2, 1, true);
    move.m_bReply = true;
    // Uses step as the listeners left it, and sets only the axis the bar moves along.
    if (m_bVertical)
        move.m_nX = step;
    else
        move.m_nY = step;
    FireEvent(&move);
}
