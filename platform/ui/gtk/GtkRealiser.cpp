#include "ui/gtk/GtkRealiser.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "ui/gtk/CairoReplay.h"
#include "ui/gtk/GtkAccessibleElements.h"
#include "ui/gtk/GtkActiveApplication.h"
#include "ui/gtk/GtkHotKey.h"
#include "ui/gtk/GtkRealiserImpl.h"

// Xlib last: its macros (Above, Below, None, ...) clash with the model's names.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

namespace platform::ui::gtk {

struct ShownWindow
{
    struct ViewArea
    {
        const View* view; // compared only, never followed: the view may be gone
        GtkWidget* area;  // a drawing area, or the control's own widget
        int x, y, width, height; // in the content's pixels, y downwards
    };

    Realiser* owner = nullptr;
    int number = 0;
    GtkWidget* top = nullptr;
    GtkWidget* layout = nullptr;
    GtkWidget* box = nullptr;     // the toolbar (when shown) above the layout
    GtkWidget* toolbar = nullptr;
    GtkWidget* menuBar = nullptr; // the main menu, in the main window
    double toolbarHeight = 0;     // of the bars above the content: menu bar and toolbar
    std::vector<ViewArea> areas;
    std::shared_ptr<const DisplayList> picture;
    double contentHeight = 0;
    int displayCount = -1;
    // What was last applied, so each pass only touches what changed.
    int x = 0, y = 0, width = -1, height = -1;
    bool mapped = false;
    int level = 0;
    unsigned style = 0;
    bool canBecomeKey = true;
    const Window* transientFor = nullptr;
    std::uint64_t foreign = 0;
    bool modal = false;
    bool ignoresMouse = false;
    std::string title;
    double alpha = 1;
    int paints = 0;
    // Telling the user's moves from the echoes of our own: the X request
    // serial of the last move or resize asked for, and the serial of the
    // configure notice being handled.
    unsigned long requestSerial = 0;
    unsigned long configureSerial = 0;
    // A geometry the user gave that the model has not taken in yet.
    bool userGeometryPending = false;
    // The content's least and greatest size last asked of the window manager (-1: none yet).
    int minWidth = -1, minHeight = -1, maxWidth = -1, maxHeight = -1;
    // Realised inside another widget (an alert's accessory), not as a toplevel.
    bool embedded = false;
};

namespace {

std::thread::id g_mainThread;

GdkWindowTypeHint HintFor(int level, bool sheet)
{
    if (sheet)
        return GDK_WINDOW_TYPE_HINT_DIALOG;
    if (level >= kPopUpMenuWindowLevel)
        return GDK_WINDOW_TYPE_HINT_POPUP_MENU;
    if (level >= kStatusWindowLevel)
        return GDK_WINDOW_TYPE_HINT_DOCK;
    if (level >= kFloatingWindowLevel)
        return GDK_WINDOW_TYPE_HINT_UTILITY;
    return GDK_WINDOW_TYPE_HINT_NORMAL;
}

ModifierFlags FlagsFor(guint state)
{
    // Control plays the part of the command key, as shortcuts do on Linux
    // desktops; the Super key stands for the control key.
    ModifierFlags f = 0;
    if (state & GDK_SHIFT_MASK)
        f |= kShiftKeyMask;
    if (state & GDK_LOCK_MASK)
        f |= kCapsLockKeyMask;
    if (state & GDK_CONTROL_MASK)
        f |= kCommandKeyMask;
    if (state & GDK_MOD1_MASK)
        f |= kAlternateKeyMask;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK))
        f |= kControlKeyMask;
    return f;
}

ModifierFlags FlagOfModifierKey(guint keyval)
{
    switch (keyval)
    {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return kShiftKeyMask;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return kCommandKeyMask;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R: return kAlternateKeyMask;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R: return kControlKeyMask;
    case GDK_KEY_Caps_Lock: return kCapsLockKeyMask;
    default: return 0;
    }
}

std::string Utf8Of(gunichar c)
{
    char buf[8];
    const int n = g_unichar_to_utf8(c, buf);
    return std::string(buf, static_cast<std::size_t>(n));
}

/** The characters a key gives, with the function-key characters for keys that type none. */
std::string CharactersFor(guint keyval, unsigned short& keyCode)
{
    keyCode = 0;
    switch (keyval)
    {
    case GDK_KEY_Return: keyCode = kKeyCodeReturn; return "\r";
    case GDK_KEY_KP_Enter: keyCode = kKeyCodeEnter; return "\x03";
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: keyCode = kKeyCodeTab; return "\t";
    case GDK_KEY_space: keyCode = kKeyCodeSpace; return " ";
    case GDK_KEY_BackSpace: keyCode = kKeyCodeDelete; return "\x7f";
    case GDK_KEY_Escape: keyCode = kKeyCodeEscape; return "\x1b";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: keyCode = kKeyCodeUpArrow; return Utf8Of(kUpArrowFunctionKey);
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: keyCode = kKeyCodeDownArrow; return Utf8Of(kDownArrowFunctionKey);
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: keyCode = kKeyCodeLeftArrow; return Utf8Of(kLeftArrowFunctionKey);
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: keyCode = kKeyCodeRightArrow; return Utf8Of(kRightArrowFunctionKey);
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: keyCode = kKeyCodeForwardDelete; return Utf8Of(kDeleteFunctionKey);
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return Utf8Of(kInsertFunctionKey);
    // The desktop's context-menu key, which trees answer as a right click on the selected row.
    case GDK_KEY_Menu: return Utf8Of(kMenuFunctionKey);
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: keyCode = kKeyCodeHome; return Utf8Of(kHomeFunctionKey);
    case GDK_KEY_End:
    case GDK_KEY_KP_End: keyCode = kKeyCodeEnd; return Utf8Of(kEndFunctionKey);
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: keyCode = kKeyCodePageUp; return Utf8Of(kPageUpFunctionKey);
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: keyCode = kKeyCodePageDown; return Utf8Of(kPageDownFunctionKey);
    default: break;
    }
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35)
        return Utf8Of(kF1FunctionKey + (keyval - GDK_KEY_F1));
    const gunichar c = gdk_keyval_to_unicode(keyval);
    return c != 0 ? Utf8Of(c) : std::string();
}

const char* CursorName(Cursor::Kind kind)
{
    switch (kind)
    {
    case Cursor::Kind::Arrow: return "default";
    case Cursor::Kind::IBeam: return "text";
    case Cursor::Kind::PointingHand: return "pointer";
    case Cursor::Kind::OpenHand: return "grab";
    case Cursor::Kind::ClosedHand: return "grabbing";
    case Cursor::Kind::ResizeLeftRight: return "ew-resize";
    case Cursor::Kind::ResizeUpDown: return "ns-resize";
    case Cursor::Kind::ResizeLeft: return "w-resize";
    case Cursor::Kind::ResizeRight: return "e-resize";
    case Cursor::Kind::ResizeUp: return "n-resize";
    case Cursor::Kind::ResizeDown: return "s-resize";
    case Cursor::Kind::Crosshair: return "crosshair";
    case Cursor::Kind::Custom: return "default";
    }
    return "default";
}

// Hands a GTK input signal to the realiser, which queues the model's event.
template <typename GdkEventT, void (Realiser::*Handle)(ShownWindow&, GdkEventT*)>
gboolean ForwardInput(GtkWidget*, GdkEventT* e, gpointer data)
{
    auto* s = static_cast<ShownWindow*>(data);
    (s->owner->*Handle)(*s, e);
    return TRUE;
}

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer data)
{
    // A window shown again under a pointer that waited there gets no crossing
    // from the server; where the pointer rests inside it, that is a move there.
    auto* s = static_cast<ShownWindow*>(data);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    if (window == nullptr || pointer == nullptr)
        return FALSE;
    int x = 0, y = 0;
    GdkModifierType state{};
    gdk_window_get_device_position(window, pointer, &x, &y, &state);
    if (x < 0 || y < 0 || x >= gdk_window_get_width(window) || y >= gdk_window_get_height(window))
        return FALSE;
    int rootX = 0, rootY = 0;
    gdk_window_get_root_coords(window, x, y, &rootX, &rootY);
    s->owner->PointerMoved(*s, rootX, rootY, state);
    return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    // The close box asks the model, which closes (or not) on its own loop.
    // A sheet is not closed beside the model's end-sheet path: the close box
    // is its Escape, which its cancel button (if any) answers.
    auto* s = static_cast<ShownWindow*>(data);
    Realiser* owner = s->owner;
    const int number = s->number;
    owner->Later([owner, number] {
        Window* w = owner->App().WindowWithNumber(number);
        if (w == nullptr)
            return;
        if (w->IsSheet())
            owner->App().PostEvent(Event::Key(EventType::KeyDown, w, "\x1b", kKeyCodeEscape, 0));
        else
            w->PerformClose();
    });
    return TRUE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data)
{
    auto* s = static_cast<ShownWindow*>(data);
    s->owner->ConfigureEvent(*s, e);
    return FALSE; // GTK lays the window out from the same notice
}

GdkFilterReturn NoteConfigureSerial(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    const auto* xe = static_cast<const XEvent*>(xevent);
    if (xe->type == ConfigureNotify)
        static_cast<ShownWindow*>(data)->configureSerial = xe->xconfigure.serial;
    return GDK_FILTER_CONTINUE;
}

gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data)
{
    auto* s = static_cast<ShownWindow*>(data);
    s->owner->KeyboardLeft();
    s->owner->DesktopFocus(*s, false);
    return FALSE;
}

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data)
{
    auto* s = static_cast<ShownWindow*>(data);
    s->owner->DesktopFocus(*s, true);
    return FALSE;
}

// The window's own drawing (its background, and what no view drew) under the
// views, then the views' areas and widgets in the order they were put, which
// is the order the model draws them in. The layout's own draw would sort its
// children by the stacking of their windows and paint the windowless ones
// together with the topmost windowed one: a view's area put before a widget
// with a window of its own (a text view's scrolled window) that is not the
// topmost then painted its ground over that widget.
gboolean OnLayoutDraw(GtkWidget* layout, cairo_t* cr, gpointer data)
{
    auto* s = static_cast<ShownWindow*>(data);
    if (!gtk_cairo_should_draw_window(cr, gtk_layout_get_bin_window(GTK_LAYOUT(layout))))
        return FALSE;
    if (s->picture)
    {
        ReplayDisplayList(cr, *s->picture, AffineTransform{1, 0, 0, -1, 0, s->contentHeight},
                          ReplayFilter{false, nullptr});
        ++s->paints;
    }
    // The layout lists its children in the order they were put.
    gtk_container_forall(
        GTK_CONTAINER(layout),
        [](GtkWidget* child, gpointer c) {
            gtk_container_propagate_draw(GTK_CONTAINER(gtk_widget_get_parent(child)), child, static_cast<cairo_t*>(c));
        },
        cr);
    return TRUE;
}

gboolean OnAreaDraw(GtkWidget* area, cairo_t* cr, gpointer data)
{
    auto* s = static_cast<ShownWindow*>(data);
    if (!s->picture)
        return FALSE;
    for (const ShownWindow::ViewArea& a : s->areas)
        if (a.area == area)
        {
            ReplayDisplayList(cr, *s->picture, AffineTransform{1, 0, 0, -1, -double(a.x), s->contentHeight - a.y},
                              ReplayFilter{false, a.view});
            break;
        }
    return FALSE;
}

gboolean OnEmbeddedDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* s = static_cast<ShownWindow*>(data);
    if (!s->picture)
        return FALSE;
    ReplayDisplayList(cr, *s->picture, AffineTransform{1, 0, 0, -1, 0, s->contentHeight});
    ++s->paints;
    return FALSE;
}

void MonitorsChanged(GdkDisplay*, GdkMonitor*, gpointer data)
{
    *static_cast<unsigned long*>(data) += 1;
}

double Seconds(RunLoop::TimePoint t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

} // namespace

std::unique_ptr<DisplayRealiser> MakeRealiser(Application& app)
{
    static int opened = -1; // GTK opens its display once per process
    if (opened < 0)
    {
        const char* display = std::getenv("DISPLAY");
        opened = display != nullptr && *display != '\0' && gtk_init_check(nullptr, nullptr) ? 1 : 0;
        if (opened)
        {
            g_mainThread = std::this_thread::get_id();
            GuardGoneWidgetsAccessibles();
        }
    }
    if (opened == 0 || std::this_thread::get_id() != g_mainThread)
        return nullptr;
    return std::make_unique<Realiser>(app);
}

GtkRealiser* RealiserOf(Application& app)
{
    return dynamic_cast<GtkRealiser*>(app.Realiser());
}

Realiser::Realiser(Application& app)
    : app_(app), loop_(app.Loop()), display_(gdk_display_get_default()), context_(g_main_context_default())
{
    g_main_context_acquire(context_);
    monitorsAdded_ = g_signal_connect(display_, "monitor-added", G_CALLBACK(MonitorsChanged), &screensSerial_);
    monitorsRemoved_ = g_signal_connect(display_, "monitor-removed", G_CALLBACK(MonitorsChanged), &screensSerial_);
    SyncScreens();
    // A key held while the program starts (Ctrl at launch asks for the
    // erasure of all data) counts before the first key event arrives.
    if (GdkKeymap* keymap = gdk_keymap_get_for_display(display_))
        Event::SetCurrentModifierFlags(FlagsFor(gdk_keymap_get_modifier_state(keymap)));
    clipboard_ = std::make_unique<ClipboardBridge>(*this);
    Pasteboard::General().SetBridge(clipboard_.get());
    drags_ = std::make_unique<DragSource>(*this);
    SetDragRealisation(drags_.get());
    statusItems_ = std::make_unique<StatusItems>(*this);
    controls_ = std::make_unique<ControlWidgets>([this](std::function<void()> fn) { Later(std::move(fn)); });
    textInput_ = std::make_unique<TextInput>(*this);
    menuBars_ = std::make_unique<MenuBars>(*this);
    measurer_ = std::make_unique<PangoMeasurer>();
    SetTextMeasurer(measurer_.get());
    activeApplication_ = std::make_unique<ActiveApplicationWatch>(*this);
    hotKeys_ = std::make_unique<HotKeyGrabs>(display_, [this](std::function<void()> fn) { Later(std::move(fn)); });
    loop_.SetPollIntegration(this);
}

Realiser::~Realiser()
{
    if (loop_.GetPollIntegration() == this)
        loop_.SetPollIntegration(nullptr);
    if (Pasteboard::General().Bridge() == clipboard_.get())
        Pasteboard::General().SetBridge(nullptr);
    hotKeys_.reset();
    activeApplication_.reset();
    statusItems_.reset();
    clipboard_.reset();
    if (GetDragRealisation() == drags_.get())
        SetDragRealisation(nullptr);
    drags_.reset();
    for (auto& a : alerts_)
        CloseAlert(*a);
    alerts_.clear();
    if (grabbed_ != nullptr)
        gdk_seat_ungrab(gdk_display_get_default_seat(display_));
    for (auto& [number, s] : shown_)
        DestroyWindow(*s);
    shown_.clear();
    menuBars_.reset();
    textInput_.reset();
    controls_.reset();
    if (&GetTextMeasurer() == measurer_.get())
        SetTextMeasurer(nullptr);
    measurer_.reset();
    g_signal_handler_disconnect(display_, monitorsAdded_);
    g_signal_handler_disconnect(display_, monitorsRemoved_);
    // What the windows left queued (unmaps, frees) reaches the server now.
    gdk_display_flush(display_);
    for (int i = 0; i < 100 && g_main_context_pending(context_); ++i)
        g_main_context_iteration(context_, FALSE);
    g_main_context_release(context_);
}

bool Realiser::OnMainThread() const
{
    return std::this_thread::get_id() == g_mainThread;
}

void Realiser::Later(std::function<void()> fn)
{
    std::weak_ptr<int> alive = alive_;
    loop_.Post(
        [alive, fn = std::move(fn)] {
            if (alive.lock())
                fn();
        },
        CommonModes());
}

Point Realiser::ModelPoint(double xRoot, double yRoot) const
{
    return {xRoot - primaryX_, primaryBottom_ - yRoot};
}

Point Realiser::XTopLeft(const Rect& model) const
{
    return {model.MinX() + primaryX_, primaryBottom_ - model.MaxY()};
}

std::uint64_t Realiser::XWindowOf(const Window& w) const
{
    auto it = shown_.find(w.WindowNumber());
    if (it == shown_.end() || it->second->top == nullptr)
        return 0;
    GdkWindow* gw = gtk_widget_get_window(it->second->top);
    return gw != nullptr ? GDK_WINDOW_XID(gw) : 0;
}

std::string Realiser::StatusItemPath(const StatusItem& item) const
{
    return statusItems_->PathOf(item);
}

std::string Realiser::StatusItemIconFile(const StatusItem& item) const
{
    return statusItems_->IconFileOf(item);
}

// ---- The one loop ----

void Realiser::Prepare(const std::string& mode, std::vector<pollfd>& fds, int& timeoutMs)
{
    SyncModel();
    SyncGrab(mode);
    g_main_context_prepare(context_, &maxPriority_);
    gint timeout = -1;
    for (;;)
    {
        const gint n = g_main_context_query(context_, maxPriority_, &timeout, gfds_.data(),
                                            static_cast<gint>(gfds_.size()));
        if (static_cast<std::size_t>(n) <= gfds_.size())
        {
            gfds_.resize(static_cast<std::size_t>(n));
            break;
        }
        gfds_.resize(static_cast<std::size_t>(n));
    }
    for (const GPollFD& g : gfds_)
        fds.push_back(pollfd{g.fd, static_cast<short>(g.events), 0});
    if (timeout >= 0 && (timeoutMs < 0 || timeout < timeoutMs))
        timeoutMs = timeout;
}

bool Realiser::Dispatch(pollfd* fds, std::size_t count)
{
    for (std::size_t i = 0; i < gfds_.size(); ++i)
        gfds_[i].revents = i < count ? static_cast<gushort>(fds[i].revents) : 0;
    const bool ready = g_main_context_check(context_, maxPriority_, gfds_.data(), static_cast<gint>(gfds_.size()));
    if (ready)
        g_main_context_dispatch(context_);
    return ready;
}

// ---- Model to display ----

void Realiser::Sync()
{
    SyncModel();
    gdk_display_sync(display_);
}

GtkWidget* Realiser::ToolbarOf(const Window& w) const
{
    auto it = shown_.find(w.WindowNumber());
    return it != shown_.end() ? it->second->toolbar : nullptr;
}

std::optional<Rect> Realiser::MenuBarItemFrame(const MenuItem& item) const
{
    return menuBars_->ItemFrame(item);
}

int Realiser::PaintCount(const Window& w) const
{
    auto it = shown_.find(w.WindowNumber());
    return it != shown_.end() ? it->second->paints : 0;
}

void Realiser::SyncModel()
{
    if (syncing_)
        return;
    syncing_ = true;
    if (screensDone_ != screensSerial_)
        SyncScreens();
    const std::vector<Window*> windows = app_.Windows();
    for (Window* w : windows)
        if (!IsAlertPanel(w->WindowNumber())) // those are shown as their alert's dialog
            SyncWindow(*w);
    // Windows the model no longer has.
    for (auto it = shown_.begin(); it != shown_.end();)
        if (app_.WindowWithNumber(it->first) == nullptr)
        {
            DestroyWindow(*it->second);
            it = shown_.erase(it);
        }
        else
            ++it;
    SyncAlertSheets();
    SyncStacking();
    SyncCursor();
    statusItems_->Sync();
    gdk_display_flush(display_);
    syncing_ = false;
}

void Realiser::SyncScreens()
{
    screensDone_ = screensSerial_;
    const int n = gdk_display_get_n_monitors(display_);
    if (n <= 0)
        return;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display_);
    if (primary == nullptr)
        primary = gdk_display_get_monitor(display_, 0);
    GdkRectangle pg;
    gdk_monitor_get_geometry(primary, &pg);
    primaryX_ = pg.x;
    primaryBottom_ = pg.y + pg.height;
    auto toModel = [&](const GdkRectangle& r) {
        return Rect(r.x - primaryX_, primaryBottom_ - (r.y + r.height), r.width, r.height);
    };
    std::vector<Screen> screens;
    auto add = [&](GdkMonitor* m) {
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(m, &geometry);
        gdk_monitor_get_workarea(m, &work);
        screens.push_back(Screen{toModel(geometry), toModel(work), double(gdk_monitor_get_scale_factor(m))});
    };
    add(primary);
    for (int i = 0; i < n; ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(display_, i); m != primary)
            add(m);
    app_.SetScreens(std::move(screens));
}

void Realiser::CreateWindow(Window& w, ShownWindow& s)
{
    auto holder = embedIn_.find(s.number);
    s.embedded = holder != embedIn_.end();
    if (s.embedded)
    {
        // Inside another widget: one drawing area shows the whole picture
        // and takes the input on its own window.
        s.top = s.layout = gtk_drawing_area_new();
        g_signal_connect(s.layout, "draw", G_CALLBACK(OnEmbeddedDraw), &s);
    }
    else
    {
        s.top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        s.layout = gtk_layout_new(nullptr, nullptr);
        g_signal_connect(s.layout, "draw", G_CALLBACK(OnLayoutDraw), &s);
        // An input-only window above the views takes the pointer, so it comes
        // to the model before any control's widget can handle it.
        GtkWidget* shield = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(shield), FALSE);
        gtk_event_box_set_above_child(GTK_EVENT_BOX(shield), TRUE);
        gtk_widget_add_events(shield, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                          GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        gtk_container_add(GTK_CONTAINER(shield), s.layout);
        s.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_end(GTK_BOX(s.box), shield, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(s.top), s.box);
    }
    gtk_widget_add_events(s.top, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                     GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    auto* onButton = ForwardInput<GdkEventButton, &Realiser::ButtonEvent>;
    auto* onKey = ForwardInput<GdkEventKey, &Realiser::KeyEvent>;
    g_signal_connect(s.top, "button-press-event", G_CALLBACK(onButton), &s);
    g_signal_connect(s.top, "button-release-event", G_CALLBACK(onButton), &s);
    g_signal_connect(s.top, "motion-notify-event", G_CALLBACK((ForwardInput<GdkEventMotion, &Realiser::MotionEvent>)), &s);
    auto* onCrossing = ForwardInput<GdkEventCrossing, &Realiser::CrossingEvent>;
    g_signal_connect(s.top, "enter-notify-event", G_CALLBACK(onCrossing), &s);
    g_signal_connect(s.top, "leave-notify-event", G_CALLBACK(onCrossing), &s);
    g_signal_connect(s.top, "map-event", G_CALLBACK(OnMapped), &s);
    g_signal_connect(s.top, "scroll-event", G_CALLBACK((ForwardInput<GdkEventScroll, &Realiser::ScrollEvent>)), &s);
    s.style = w.StyleMask();
    s.level = w.Level();
    s.canBecomeKey = w.CanBecomeKeyWindow();
    if (s.embedded)
    {
        gtk_box_pack_start(GTK_BOX(holder->second), s.top, FALSE, FALSE, 0);
        return;
    }

    GtkWindow* top = GTK_WINDOW(s.top);
    // The position given is the client area's, whatever frame a window
    // manager adds: the model's content rectangle is what must match.
    gtk_window_set_gravity(top, GDK_GRAVITY_STATIC);
    g_signal_connect(s.top, "key-press-event", G_CALLBACK(onKey), &s);
    g_signal_connect(s.top, "key-release-event", G_CALLBACK(onKey), &s);
    g_signal_connect(s.top, "delete-event", G_CALLBACK(OnDelete), &s);
    g_signal_connect(s.top, "configure-event", G_CALLBACK(OnConfigure), &s);
    g_signal_connect(s.top, "focus-out-event", G_CALLBACK(OnFocusOut), &s);
    g_signal_connect(s.top, "focus-in-event", G_CALLBACK(OnFocusIn), &s);

    // What a window manager reads only when the window is mapped.
    gtk_window_set_decorated(top, (s.style & kWindowTitled) != 0);
    gtk_window_set_type_hint(top, HintFor(s.level, w.IsSheet()));
    gtk_window_set_keep_above(top, s.level >= kFloatingWindowLevel);
    gtk_window_set_skip_taskbar_hint(top, s.level >= kFloatingWindowLevel || w.IsPanel());
    gtk_window_set_skip_pager_hint(top, s.level >= kFloatingWindowLevel || w.IsPanel());
    gtk_window_set_accept_focus(top, s.canBecomeKey);
    // A non-activating panel appears without taking the keyboard from the
    // window that has it; it takes it only when the user switches to it.
    gtk_window_set_focus_on_map(top, (s.style & kWindowNonactivatingPanel) == 0);
    gtk_widget_realize(s.top);
    gdk_window_add_filter(gtk_widget_get_window(s.top), NoteConfigureSerial, &s);
}

void Realiser::DestroyWindow(ShownWindow& s)
{
    if (s.top == nullptr)
        return;
    GdkWindow* gw = gtk_widget_get_window(s.top);
    if (gw != nullptr)
        gdk_window_remove_filter(gw, NoteConfigureSerial, &s);
    if (gw != nullptr && (gw == grabbed_ || gw == pressed_))
    {
        if (gw == grabbed_)
            gdk_seat_ungrab(gdk_display_get_default_seat(display_));
        grabbed_ = nullptr;
        pressed_ = nullptr;
    }
    GuardGoneWidgetsAccessibles();
    gtk_widget_destroy(s.top);
    s.top = nullptr;
    s.layout = nullptr;
    s.box = nullptr;
    s.toolbar = nullptr;
    s.menuBar = nullptr;
    s.areas.clear();
}

void Realiser::Unshow(int number)
{
    if (auto it = shown_.find(number); it != shown_.end())
    {
        DestroyWindow(*it->second);
        shown_.erase(it);
    }
}

GtkWindow* Realiser::ToplevelOf(const Window& w) const
{
    auto it = shown_.find(w.WindowNumber());
    return it != shown_.end() && it->second->top != nullptr && !it->second->embedded ? GTK_WINDOW(it->second->top)
                                                                                      : nullptr;
}

GtkWidget* Realiser::WidgetOf(const Window& w) const
{
    auto it = shown_.find(w.WindowNumber());
    return it != shown_.end() ? it->second->top : nullptr;
}

void Realiser::PressTakenByDrag()
{
    if (grabbed_ != nullptr)
        gdk_seat_ungrab(gdk_display_get_default_seat(display_));
    grabbed_ = nullptr;
    pressed_ = nullptr;
}

void Realiser::SyncWindow(Window& w)
{
    auto it = shown_.find(w.WindowNumber());
    if (it == shown_.end())
    {
        if (!w.IsVisible())
            return; // made on first showing
        auto s = std::make_unique<ShownWindow>();
        s->owner = this;
        s->number = w.WindowNumber();
        it = shown_.emplace(s->number, std::move(s)).first;
    }
    ShownWindow& s = *it->second;
    // A change of level or style needs the window unmapped: window managers
    // read the type and decoration when it is mapped.
    const bool remap = s.top != nullptr && (s.level != w.Level() || s.style != w.StyleMask() ||
                                            s.canBecomeKey != w.CanBecomeKeyWindow());
    if (remap)
    {
        DestroyWindow(s);
        const int number = s.number;
        s = ShownWindow();
        s.owner = this;
        s.number = number;
    }
    if (s.top == nullptr)
        CreateWindow(w, s);
    if (s.embedded)
    {
        SyncEmbedded(w, s);
        return;
    }
    GtkWindow* top = GTK_WINDOW(s.top);

    if (s.title != w.Title())
    {
        s.title = w.Title();
        gtk_window_set_title(top, s.title.c_str());
    }
    if (s.alpha != w.AlphaValue())
    {
        // Without a compositor (Xvfb) this has no effect on screen; the model keeps the value.
        s.alpha = w.AlphaValue();
        gtk_widget_set_opacity(s.top, std::clamp(s.alpha, 0.0, 1.0));
    }

    const Window* parent = w.SheetParent() != nullptr ? w.SheetParent() : w.ParentWindow();
    if (parent != s.transientFor)
    {
        auto p = parent != nullptr ? shown_.find(parent->WindowNumber()) : shown_.end();
        if (parent == nullptr || (p != shown_.end() && p->second->top != nullptr))
        {
            gtk_window_set_transient_for(top, parent != nullptr ? GTK_WINDOW(p->second->top) : nullptr);
            s.transientFor = parent;
        }
    }
    if (w.ForeignParent() != s.foreign)
    {
        // A window of another program (a browser window) this one stays above.
        s.foreign = w.ForeignParent();
        ::Display* xd = GDK_DISPLAY_XDISPLAY(display_);
        const ::Window xid = GDK_WINDOW_XID(gtk_widget_get_window(s.top));
        gdk_x11_display_error_trap_push(display_);
        if (s.foreign != 0)
            XSetTransientForHint(xd, xid, static_cast<::Window>(s.foreign));
        else
            XDeleteProperty(xd, xid, XInternAtom(xd, "WM_TRANSIENT_FOR", False));
        gdk_x11_display_error_trap_pop_ignored(display_);
    }
    // Only the window manager is told: the model keeps input from the
    // windows a modal window or sheet blocks (a GTK grab would block every
    // window, where a sheet blocks only its parent).
    const bool modal = w.IsSheet() || app_.ModalWindow() == &w;
    if (modal != s.modal)
    {
        s.modal = modal;
        gdk_window_set_modal_hint(gtk_widget_get_window(s.top), modal);
    }
    if (w.IgnoresMouseEvents() != s.ignoresMouse)
    {
        // Clicks go through to whatever lies below.
        s.ignoresMouse = w.IgnoresMouseEvents();
        cairo_region_t* none = cairo_region_create();
        gdk_window_input_shape_combine_region(gtk_widget_get_window(s.top), s.ignoresMouse ? none : nullptr, 0, 0);
        cairo_region_destroy(none);
    }

    // A shown toolbar sits above the content, inside the X window, and the
    // main window's menu bar above that.
    s.toolbar = controls_->SyncToolbar(w, s.box, s.toolbar);
    s.menuBar = menuBars_->Sync(w, s.box, s.menuBar);
    const double bar = ControlWidgets::ToolbarHeight(w) + MenuBars::HeightOf(s.menuBar);
    const Rect content = w.ContentRect();
    const Point at = XTopLeft(content);
    const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y - bar));
    const int width = std::max(1, static_cast<int>(std::lround(content.Width())));
    const int height = std::max(1, static_cast<int>(std::lround(content.Height())));
    bool changed = false;
    if (bar != s.toolbarHeight)
    {
        s.toolbarHeight = bar;
        s.width = -1; // resized below
        s.minWidth = -1;
    }
    SyncSizeLimits(w, s);
    // While a geometry the user gave is on its way into the model, the
    // model's older frame must not move the window back.
    const bool follow = !s.userGeometryPending;
    if (follow && (x != s.x || y != s.y || !s.mapped))
    {
        s.x = x;
        s.y = y;
        s.requestSerial = NextRequest(GDK_DISPLAY_XDISPLAY(display_));
        gtk_window_move(top, x, y);
    }
    if (follow && (width != s.width || height != s.height))
    {
        s.width = width;
        s.height = height;
        s.requestSerial = NextRequest(GDK_DISPLAY_XDISPLAY(display_));
        gtk_layout_set_size(GTK_LAYOUT(s.layout), static_cast<guint>(width), static_cast<guint>(height));
        gtk_window_resize(top, width, height + static_cast<int>(std::lround(bar)));
        changed = true;
    }
    s.contentHeight = content.Height();

    const bool visible = w.IsVisible() && !w.IsMiniaturized();
    if (visible && !s.mapped)
    {
        gtk_widget_show_all(s.top);
        s.mapped = true;
        changed = true;
    }
    else if (!visible && s.mapped)
    {
        gtk_widget_hide(s.top);
        s.mapped = false;
    }
    if (s.mapped)
        SyncPicture(w, s, changed);
}

void Realiser::SyncSizeLimits(Window& w, ShownWindow& s)
{
    // The layout asks only for the content's least size, so the window can
    // be made as small as the model allows; the window manager hears the
    // limits of the content with the bars above it.
    const unsigned style = w.StyleMask();
    const Size least = Window::ContentRectForFrameRect(Rect(Point{}, w.MinSize()), style).size;
    const Size most = Window::ContentRectForFrameRect(Rect(Point{}, w.MaxSize()), style).size;
    const int bar = static_cast<int>(std::lround(s.toolbarHeight));
    auto pixels = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 1, 32767); };
    const int minWidth = pixels(least.width), minHeight = pixels(least.height);
    const int maxWidth = w.MaxSize().width >= 1e6 ? 32767 : pixels(most.width);
    const int maxHeight = w.MaxSize().height >= 1e6 ? 32767 : pixels(most.height);
    if (minWidth == s.minWidth && minHeight == s.minHeight && maxWidth == s.maxWidth && maxHeight == s.maxHeight)
        return;
    s.minWidth = minWidth;
    s.minHeight = minHeight;
    s.maxWidth = maxWidth;
    s.maxHeight = maxHeight;
    gtk_widget_set_size_request(s.layout, minWidth, minHeight);
    GdkGeometry hints{};
    hints.min_width = minWidth;
    hints.min_height = minHeight + bar;
    hints.max_width = std::max(minWidth, maxWidth);
    hints.max_height = std::min(32767, std::max(minHeight, maxHeight) + bar);
    const bool limited = maxWidth < 32767 || maxHeight < 32767;
    gtk_window_set_geometry_hints(GTK_WINDOW(s.top), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | (limited ? GDK_HINT_MAX_SIZE : 0)));
}

void Realiser::SyncPicture(Window& w, ShownWindow& s, bool changed)
{
    if (!app_.ScreenUpdatesDisabled() && w.ContentView() != nullptr && w.ContentView()->NeedsDisplayDeep())
        w.DisplayIfNeeded();
    if (!s.embedded)
        SyncViews(w, s, changed);
    if ((changed || w.DisplayCount() != s.displayCount || !s.picture) && !app_.ScreenUpdatesDisabled())
    {
        s.displayCount = w.DisplayCount();
        s.picture = w.Snapshot()->Picture();
        gtk_widget_queue_draw(s.layout);
        // What a view draws of its own parts changes with its drawing.
        if (!s.embedded)
            SyncAccessibleContent(w, s);
    }
}

namespace {

/** The element's frames (and its parts') from the view's coordinates to the area's pixels. */
void ToAreaPixels(AccessibleElement& e, const View& v, const ShownWindow::ViewArea& a, double contentHeight)
{
    if (!e.frame.IsEmpty())
    {
        const Rect base = v.ConvertRectToView(e.frame, nullptr);
        e.frame = Rect(base.MinX() - a.x, contentHeight - base.MaxY() - a.y, base.Width(), base.Height());
    }
    for (AccessibleElement& c : e.children)
        ToAreaPixels(c, v, a, contentHeight);
}

} // namespace

void Realiser::SyncAccessibleContent(Window& w, ShownWindow& s)
{
    // The same walk that made the areas, so the n-th shown view has the n-th area.
    std::size_t i = 0;
    auto walk = [&](auto& self, View* v) -> void {
        if (v->IsHidden() || i >= s.areas.size())
            return;
        const ShownWindow::ViewArea& a = s.areas[i++];
        if (a.view == v && !ControlWidgets::ShowsAsWidget(*v))
        {
            std::optional<AccessibleElement> content = v->AccessibleContent();
            if (content)
                ToAreaPixels(*content, *v, a, s.contentHeight);
            SetViewAreaContent(a.area, std::move(content), [this](std::function<void()> fn) { Later(std::move(fn)); });
        }
        for (const auto& sub : v->Subviews())
            self(self, sub.get());
    };
    if (w.ContentView() != nullptr)
        walk(walk, w.ContentView());
}

void Realiser::SyncEmbedded(Window& w, ShownWindow& s)
{
    // Only the size is the model's: the place is where the holding widget
    // puts it, and the model's frame follows that.
    const Rect content = w.ContentRect();
    const int width = std::max(1, static_cast<int>(std::lround(content.Width())));
    const int height = std::max(1, static_cast<int>(std::lround(content.Height())));
    bool changed = false;
    if (width != s.width || height != s.height)
    {
        s.width = width;
        s.height = height;
        gtk_widget_set_size_request(s.layout, width, height);
        changed = true;
    }
    s.contentHeight = content.Height();
    const bool visible = w.IsVisible() && !w.IsMiniaturized();
    if (visible != s.mapped)
    {
        s.mapped = visible;
        changed = true;
        if (visible)
            gtk_widget_show_all(s.top);
        else
            gtk_widget_hide(s.top);
    }
    if (!s.mapped)
        return;
    FollowEmbeddedOrigin(w, s);
    SyncPicture(w, s, changed);
}

void Realiser::FollowEmbeddedOrigin(Window& w, ShownWindow& s)
{
    GdkWindow* gw = gtk_widget_get_window(s.top);
    if (gw == nullptr || !gtk_widget_get_mapped(s.top))
        return;
    gint x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    const Point origin = ModelPoint(x, y + w.ContentRect().Height());
    if (w.Frame().origin != origin)
        w.SetFrameOrigin(origin);
}

void Realiser::SyncViews(Window& w, ShownWindow& s, bool& changed)
{
    std::vector<ShownWindow::ViewArea> want;
    std::vector<View*> controls; // the live views shown by widgets, refreshed below
    auto walk = [&](auto& self, View* v) -> void {
        if (v->IsHidden())
            return;
        const bool widget = ControlWidgets::ShowsAsWidget(*v);
        const Rect base = widget ? ControlWidgets::Placement(*v) : v->ConvertRectToView(v->Bounds(), nullptr);
        if (widget)
            controls.push_back(v);
        want.push_back(ShownWindow::ViewArea{
            v, nullptr, static_cast<int>(std::lround(base.MinX())),
            static_cast<int>(std::lround(s.contentHeight - base.MaxY())),
            std::max(0, static_cast<int>(std::lround(base.Width()))),
            std::max(0, static_cast<int>(std::lround(base.Height())))});
        for (const auto& sub : v->Subviews())
            self(self, sub.get());
    };
    if (w.ContentView() != nullptr)
        walk(walk, w.ContentView());

    const bool sameViews =
        want.size() == s.areas.size() &&
        std::equal(want.begin(), want.end(), s.areas.begin(), [](const auto& a, const auto& b) { return a.view == b.view; });
    if (!sameViews)
    {
        // Rebuilt in drawing order: later children of the layout draw on
        // top. The widgets of controls still shown keep their state; the
        // accessible objects of those that go stay answerable.
        GuardGoneWidgetsAccessibles();
        std::map<const View*, GtkWidget*> kept;
        for (const auto& a : s.areas)
            if (controls_->WidgetOf(a.view) == a.area && std::find(controls.begin(), controls.end(), a.view) != controls.end())
            {
                g_object_ref(a.area);
                gtk_container_remove(GTK_CONTAINER(s.layout), a.area);
                kept.emplace(a.view, a.area);
            }
            else
                gtk_widget_destroy(a.area);
        s.areas = std::move(want);
        std::size_t c = 0;
        for (auto& a : s.areas)
        {
            a.area = nullptr;
            if (c < controls.size() && controls[c] == a.view)
            {
                auto k = kept.find(a.view);
                a.area = controls_->Make(*controls[c++], k != kept.end() ? k->second : nullptr);
            }
            if (a.area == nullptr)
            {
                a.area = NewViewArea();
                gtk_widget_set_has_window(a.area, FALSE);
                g_signal_connect(a.area, "draw", G_CALLBACK(OnAreaDraw), &s);
            }
            gtk_widget_set_size_request(a.area, a.width, a.height);
            gtk_layout_put(GTK_LAYOUT(s.layout), a.area, a.x, a.y);
            gtk_widget_show(a.area);
        }
        for (auto& [view, widget] : kept)
            g_object_unref(widget);
        for (View* v : controls)
            controls_->Refresh(*v);
        changed = true;
        return;
    }
    for (View* v : controls)
        controls_->Refresh(*v);
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        auto& have = s.areas[i];
        const auto& now = want[i];
        if (have.x != now.x || have.y != now.y)
        {
            gtk_layout_move(GTK_LAYOUT(s.layout), have.area, now.x, now.y);
            changed = true;
        }
        if (have.width != now.width || have.height != now.height)
        {
            gtk_widget_set_size_request(have.area, now.width, now.height);
            changed = true;
        }
        have.x = now.x;
        have.y = now.y;
        have.width = now.width;
        have.height = now.height;
    }
}

void Realiser::SyncStacking()
{
    std::vector<int> order;
    for (Window* w : app_.OrderedWindows())
        order.push_back(w->WindowNumber());
    Window* key = app_.KeyWindow();
    const int keyNumber = key != nullptr ? key->WindowNumber() : 0;
    // An activation asked for brings the windows before another program's even when the model's order and key
    // window stayed as they were: the desktop moved the keyboard away meanwhile.
    const bool activated = app_.ActivationRequests() != activations_;
    activations_ = app_.ActivationRequests();
    if (order == stacking_ && keyNumber == keyNumber_ && !activated)
        return;
    stacking_ = order;
    // Back to front, so the front window ends on top.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (auto s = shown_.find(*it); s != shown_.end() && s->second->mapped && !s->second->embedded)
            gdk_window_raise(gtk_widget_get_window(s->second->top));
    // The alerts' dialogs stand for model windows too, above the windows they answer for.
    for (const auto& a : alerts_)
        if (a->dialog != nullptr && gtk_widget_get_realized(a->dialog))
            gdk_window_raise(gtk_widget_get_window(a->dialog));
    if (keyNumber != keyNumber_)
    {
        // A panel keyed by the desktop, and its handing the key back, follow where
        // the desktop put the keyboard: pushing it would take it from another program.
        bool followsDesktop = false;
        if (key != nullptr && key == app_.KeyFromDesktop())
        {
            desktopPanel_ = keyNumber;
            desktopReturn_ = keyNumber_;
            followsDesktop = true;
        }
        else if (keyNumber_ != 0 && keyNumber_ == desktopPanel_)
        {
            followsDesktop = keyNumber == desktopReturn_;
            desktopPanel_ = desktopReturn_ = 0;
        }
        keyNumber_ = keyNumber;
        // The key window takes the keyboard, so typed keys reach its first responder.
        if (auto s = shown_.find(keyNumber);
            !followsDesktop && s != shown_.end() && s->second->mapped && !s->second->embedded)
            gdk_window_focus(gtk_widget_get_window(s->second->top), GDK_CURRENT_TIME);
    }
    else if (activated)
    {
        // A panel over another program's window keeps following where the desktop puts the keyboard.
        if (auto s = shown_.find(keyNumber); s != shown_.end() && s->second->mapped && !s->second->embedded &&
                                             (s->second->style & kWindowNonactivatingPanel) == 0)
            gdk_window_focus(gtk_widget_get_window(s->second->top), GDK_CURRENT_TIME);
    }
    // An open combo box's list stands above its window, whichever came to the
    // front (focusing raises the key window where no window manager does it).
    controls_->RaiseOpenLists();
}

void Realiser::SyncCursor()
{
    std::shared_ptr<Cursor> current = Cursor::Current();
    if (!current || current.get() == cursor_)
        return;
    cursor_ = current.get();
    GdkCursor* cursor = nullptr;
    if (current->GetKind() == Cursor::Kind::Custom && current->GetImage())
        if (cairo_surface_t* surface = RenderImage(*current->GetImage()))
        {
            cursor = gdk_cursor_new_from_surface(display_, surface, current->HotSpot().x, current->HotSpot().y);
            cairo_surface_destroy(surface);
        }
    if (cursor == nullptr)
        cursor = gdk_cursor_new_from_name(display_, CursorName(current->GetKind()));
    for (auto& [number, s] : shown_)
        if (s->top != nullptr && gtk_widget_get_window(s->top) != nullptr)
            gdk_window_set_cursor(gtk_widget_get_window(s->top), cursor);
    if (cursor != nullptr)
        g_object_unref(cursor);
}

void Realiser::SyncGrab(const std::string& mode)
{
    // A tracking loop must see the release wherever the pointer goes, so
    // the pointer stays with the pressed window while one runs.
    if (promptOpen_)
        return;
    if (mode == kEventTrackingRunLoopMode)
    {
        if (grabbed_ == nullptr && pressed_ != nullptr &&
            gdk_seat_grab(gdk_display_get_default_seat(display_), pressed_, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE,
                          nullptr, nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS)
            grabbed_ = pressed_;
    }
    else if (grabbed_ != nullptr)
    {
        gdk_seat_ungrab(gdk_display_get_default_seat(display_));
        grabbed_ = nullptr;
    }
}

// ---- Display input to model events ----

void Realiser::ConfigureEvent(ShownWindow& s, GdkEventConfigure* e)
{
    // A notice the server made before it took our last request is stale:
    // that request moves the window anyway. One made after it that differs
    // from what we asked is a move or resize by the user (or the window
    // manager), written back into the model's frame.
    if (!s.mapped || static_cast<long>(s.configureSerial - s.requestSerial) < 0)
        return;
    // A shown toolbar takes the top of the X window; the rest is the content.
    const int height = std::max(1, e->height - static_cast<int>(std::lround(s.toolbarHeight)));
    if (e->x == s.x && e->y == s.y && e->width == s.width && height == s.height)
        return;
    s.x = e->x;
    s.y = e->y;
    if (e->width != s.width || height != s.height)
    {
        s.width = e->width;
        s.height = height;
        gtk_layout_set_size(GTK_LAYOUT(s.layout), static_cast<guint>(s.width), static_cast<guint>(s.height));
    }
    s.userGeometryPending = true;
    const Rect content(ModelPoint(e->x, e->y + e->height), Size{double(e->width), double(height)});
    const int number = s.number;
    Later([this, number, content] {
        auto it = shown_.find(number);
        if (it != shown_.end())
            it->second->userGeometryPending = false;
        // The model's own frame change: the delegate hears the move and the resize as for any other.
        if (Window* w = app_.WindowWithNumber(number))
            w->SetFrame(Window::FrameRectForContentRect(content, w->StyleMask()));
    });
}

void Realiser::KeyboardLeft()
{
    // Releases now go to another window: a key pressed again is not a repeat.
    heldKeys_.clear();
    textInput_->FocusLeft();
}

void Realiser::DesktopFocus(ShownWindow& s, bool in)
{
    // Other windows keep the key window the model chose: the model moves the keyboard to them.
    if ((s.style & kWindowNonactivatingPanel) == 0 || s.embedded)
        return;
    const int number = s.number;
    Later([this, number, in] {
        Window* w = app_.WindowWithNumber(number);
        if (w == nullptr)
            return;
        if (in)
            app_.DesktopGaveKeyboard(*w);
        else
            app_.DesktopTookKeyboard(*w);
    });
}

void Realiser::PostInput(Event e)
{
    e.timestamp = Seconds(loop_.GetClock().Now());
    app_.PostEvent(e);
}

Event Realiser::MouseAt(Window& w, EventType type, int button, double xRoot, double yRoot, guint state) const
{
    Event e = Event::Mouse(type, &w, w.ConvertPointFromScreen(ModelPoint(xRoot, yRoot)), 1, FlagsFor(state));
    e.buttonNumber = button;
    return e;
}

void Realiser::ButtonEvent(ShownWindow& s, GdkEventButton* e)
{
    // GTK adds its own double- and triple-click events; the model counts clicks from the presses.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE)
        return;
    Window* w = app_.WindowWithNumber(s.number);
    if (w == nullptr || e->button > 3)
        return;
    if (s.embedded)
        FollowEmbeddedOrigin(*w, s);
    const int button = e->button == 1 ? 0 : e->button == 3 ? 1 : 2;
    const bool down = e->type == GDK_BUTTON_PRESS;
    if (down)
    {
        gint interval = 400, distance = 5;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval, "gtk-double-click-distance",
                     &distance, nullptr);
        const bool again = button == lastPressButton_ && e->time - lastPressTime_ <= static_cast<guint32>(interval) &&
                           std::fabs(e->x_root - lastPressX_) <= distance &&
                           std::fabs(e->y_root - lastPressY_) <= distance;
        clickCount_ = again ? clickCount_ + 1 : 1;
        lastPressButton_ = button;
        lastPressTime_ = e->time;
        lastPressX_ = e->x_root;
        lastPressY_ = e->y_root;
        pressed_ = gtk_widget_get_window(s.top);
    }
    Event ev = MouseAt(*w, down ? Event::MouseDownType(button) : Event::MouseUpType(button), button, e->x_root,
                       e->y_root, e->state);
    ev.clickCount = std::max(1, clickCount_);
    if (!down)
    {
        const guint held = (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK) & ~(GDK_BUTTON1_MASK << (e->button - 1));
        if ((e->state & held) == 0)
            pressed_ = nullptr;
    }
    PostInput(ev);
}

void Realiser::MotionEvent(ShownWindow& s, GdkEventMotion* e)
{
    PointerMoved(s, e->x_root, e->y_root, e->state);
}

void Realiser::CrossingEvent(ShownWindow& s, GdkEventCrossing* e)
{
    // The model derives its tracking areas' entries and exits from where the
    // pointer is, so a crossing is a move to the point where it happened: a
    // window that appears under a still pointer is entered, and one the
    // pointer leaves hears it as a move outside (no motion follows there).
    // Moving between the window and its own child windows changes nothing,
    // and neither does a grab's start or end (a menu taking the pointer).
    if (e->detail == GDK_NOTIFY_INFERIOR || e->mode != GDK_CROSSING_NORMAL)
        return;
    PointerMoved(s, e->x_root, e->y_root, e->state);
}

void Realiser::PointerMoved(ShownWindow& s, double xRoot, double yRoot, guint state)
{
    Window* w = app_.WindowWithNumber(s.number);
    if (w == nullptr)
        return;
    EventType type = EventType::MouseMoved;
    int button = 0;
    if (state & GDK_BUTTON1_MASK)
        type = EventType::LeftMouseDragged;
    else if (state & GDK_BUTTON3_MASK)
        type = EventType::RightMouseDragged, button = 1;
    else if (state & GDK_BUTTON2_MASK)
        type = EventType::OtherMouseDragged, button = 2;
    Event ev = MouseAt(*w, type, button, xRoot, yRoot, state);
    ev.clickCount = 0;
    PostInput(ev);
}

void Realiser::KeyEvent(ShownWindow& s, GdkEventKey* e)
{
    Window* own = app_.WindowWithNumber(s.number);
    if (own == nullptr)
        return;
    // An embedded window's keys come from its holder, meant for it alone.
    Window* target = !s.embedded && app_.KeyWindow() != nullptr ? app_.KeyWindow() : own;
    if (Window* menu = keysToMenuWindow_ != 0 && !s.embedded ? app_.WindowWithNumber(keysToMenuWindow_) : nullptr)
        target = menu;
    const bool down = e->type == GDK_KEY_PRESS;
    // F10 opens the main window's menu bar, as GTK binds it: every key goes
    // to the model, so GTK's own binding never sees it.
    constexpr guint kOtherModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
    if (down && e->keyval == GDK_KEY_F10 && (e->state & kOtherModifiers) == 0 && s.menuBar != nullptr &&
        keysToMenuWindow_ == 0)
    {
        GList* items = gtk_container_get_children(GTK_CONTAINER(s.menuBar));
        GtkWidget* first = items != nullptr ? GTK_WIDGET(items->data) : nullptr;
        g_list_free(items);
        if (first != nullptr)
        {
            // Opened as its mnemonic opens it, so that the arrows move
            // through the bar; none of its rows is chosen yet.
            gtk_widget_mnemonic_activate(first, FALSE);
            if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(first)))
                gtk_menu_shell_deselect(GTK_MENU_SHELL(menu));
            return;
        }
    }
    // A held key repeats as further presses. With the server's detectable
    // auto-repeat no release comes between them; without it each repeat is
    // a release and a press of the same key at the same time, and the
    // release is dropped when its press already waits behind it.
    bool repeat = false;
    if (down)
        repeat = !heldKeys_.insert(e->hardware_keycode).second;
    else
    {
        if (GdkEvent* next = gdk_display_peek_event(display_))
        {
            const bool pair = next->type == GDK_KEY_PRESS && next->key.hardware_keycode == e->hardware_keycode &&
                              next->key.time == e->time;
            gdk_event_free(next);
            if (pair)
                return;
        }
        heldKeys_.erase(e->hardware_keycode);
    }
    ModifierFlags flags = FlagsFor(e->state);
    // Typed text goes through the input method, which composes it (dead
    // keys, input methods) and hands it to the model as committed text.
    if (textInput_->Filter(*target, gtk_widget_get_toplevel(s.top), e))
        return;
    if (const ModifierFlags bit = FlagOfModifierKey(e->keyval); bit != 0 || e->is_modifier)
    {
        if (repeat)
            return; // the flags have not changed
        // The state is the one before this key: the change is applied here.
        flags = down ? flags | bit : flags & ~bit;
        Event ev = Event::Key(EventType::FlagsChanged, target, "", 0, flags);
        PostInput(ev);
        return;
    }
    unsigned short keyCode = 0;
    std::string characters = CharactersFor(e->keyval, keyCode);
    std::string plain = characters;
    guint plainKeyval = 0;
    if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(display_), e->hardware_keycode,
                                            static_cast<GdkModifierType>(0), e->group, &plainKeyval, nullptr, nullptr,
                                            nullptr))
    {
        unsigned short ignored = 0;
        plain = CharactersFor(plainKeyval, ignored);
    }
    // Keys that type none (arrows, function and page keys) carry the function-key flag, as menus test for it.
    if (const char32_t c = FirstCodePoint(characters); c >= kUpArrowFunctionKey && c <= kLastFunctionKey)
        flags |= kFunctionKeyMask;
    Event ev = Event::Key(down ? EventType::KeyDown : EventType::KeyUp, target, characters, keyCode, flags);
    ev.charactersIgnoringModifiers = plain;
    ev.isARepeat = repeat;
    PostInput(ev);
}

void Realiser::ScrollEvent(ShownWindow& s, GdkEventScroll* e)
{
    Window* w = app_.WindowWithNumber(s.number);
    if (w == nullptr)
        return;
    // Positive deltas scroll towards the top and the left, as the model expects.
    double dx = 0, dy = 0;
    switch (e->direction)
    {
    case GDK_SCROLL_UP: dy = 1; break;
    case GDK_SCROLL_DOWN: dy = -1; break;
    case GDK_SCROLL_LEFT: dx = 1; break;
    case GDK_SCROLL_RIGHT: dx = -1; break;
    case GDK_SCROLL_SMOOTH:
        dx = -e->delta_x;
        dy = -e->delta_y;
        break;
    }
    if (dx == 0 && dy == 0)
        return;
    const Point screen = ModelPoint(e->x_root, e->y_root);
    PostInput(Event::Scroll(w, w->ConvertPointFromScreen(screen), dx, dy, FlagsFor(e->state)));
}

} // namespace platform::ui::gtk
