#pragma once
// The parts of the GTK realisation, shared by its source files: the loop
// integration and windows (GtkRealiser.cpp), the clipboard
// (GtkPasteboard.cpp), the drags out of the windows (GtkDrag.cpp) and the
// status items (GtkStatusItem.cpp).

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runloop/RunLoop.h"
#include "ui/DragSession.h"
#include "ui/Menu.h"
#include "ui/Pasteboard.h"
#include "ui/Window.h"
#include "ui/gtk/GtkControls.h"
#include "ui/gtk/GtkRealiser.h"
#include "ui/gtk/PangoMeasure.h"

namespace platform::ui::gtk {

class Realiser;
class ActiveApplicationWatch;
class HotKeyGrabs;

/** Keeps the general pasteboard and the CLIPBOARD selection the same. */
class ClipboardBridge final : public PasteboardBridge
{
public:
    explicit ClipboardBridge(Realiser& owner);
    ~ClipboardBridge() override;
    void WillRead(Pasteboard& board) override;
    void DidChange(Pasteboard& board) override;

private:
    static void GetData(GtkClipboard*, GtkSelectionData* data, guint info, gpointer self);
    static void Cleared(GtkClipboard*, gpointer self);
    static void OwnerChanged(GtkClipboard*, GdkEvent*, gpointer self);
    bool Serves(const Pasteboard& board) const;
    void Publish(Pasteboard& board);
    void Import(Pasteboard& board);
    unsigned long SelectionOwner() const;

    Realiser& owner_;
    GtkClipboard* clipboard_;
    GObject* token_; // identifies our ownership of the selection
    std::vector<std::string> offered_; // the model type behind each target's info number
    bool owned_ = false;
    bool importing_ = false;
    bool foreignChanged_ = true;
    unsigned long importedOwner_ = 0;
    gulong ownerChangeHandler_ = 0;
};

/**
 * Drags out of the program's windows as GTK drags: the offer's text goes
 * under the text targets, its file list under text/uri-list, any other
 * type under its own name, to whichever program takes the drop.
 */
class DragSource final : public DragRealisation
{
public:
    explicit DragSource(Realiser& owner);
    ~DragSource() override;
    bool BeginDrag(Window& window, const DragOffer& offer) override;
    bool IsDragging() const override { return context_ != nullptr; }

private:
    static void DataGet(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint info, guint, gpointer self);
    static void Ended(GtkWidget*, GdkDragContext* context, gpointer self);
    void Disconnect();

    Realiser& owner_;
    DragOffer offer_;
    GtkWidget* widget_ = nullptr;
    GdkDragContext* context_ = nullptr;
    gulong dataHandler_ = 0, endHandler_ = 0;
};

/** The status bar's items shown as StatusNotifier items. */
class StatusItems
{
public:
    explicit StatusItems(Realiser& owner);
    ~StatusItems();
    void Sync();
    std::string PathOf(const StatusItem& item) const;
    std::string IconFileOf(const StatusItem& item) const;

private:
    struct Shown;
    static GDBusMessage* BusFilter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);
    void SyncItem(StatusItem& item, Shown& shown);
    void SyncIcon(StatusItem& item, Shown& shown);
    void SyncMenu(StatusItem& item, Shown& shown);
    /** A click on the item at a point in X root coordinates. */
    void Activated(StatusItem* item, Point xPoint);

    Realiser& owner_;
    std::map<const StatusItem*, std::unique_ptr<Shown>> shown_;
    std::string iconFolder_;
    int nextId_ = 1;
    GDBusConnection* bus_ = nullptr;
    guint filter_ = 0;
};

/** A menu row for the model item: a separator, a check item when it has a state, else a plain item. */
GtkWidget* NewMenuItemWidget(const MenuItem& item);

/** The application's main menu as a menu bar in its main window. */
class MenuBars
{
public:
    explicit MenuBars(Realiser& owner);
    ~MenuBars();
    /** The bar of the window: made, brought up to date or (when the window is not the main one) destroyed. */
    GtkWidget* Sync(Window& w, GtkWidget* box, GtkWidget* shown);
    /** The height the bar takes; 0 without one. */
    static double HeightOf(GtkWidget* bar);
    std::optional<Rect> ItemFrame(const MenuItem& item) const;

private:
    void Fill(GtkMenuShell* shell, const Menu& menu, bool showAll);
    void Note(const MenuItem* item, GtkWidget* widget);
    /** Builds the item's GTK menu from the model; from the selection only while it is empty. */
    void Opening(GtkMenuItem* widget, const MenuItem* item, bool selected);
    void Chosen(std::shared_ptr<const MenuItem> item);
    bool Reachable(const MenuItem* item) const;

    Realiser& owner_;
    std::map<GtkWidget*, std::string> keys_;
    std::map<const MenuItem*, GtkWidget*> widgets_;
};

/** A model window shown as a GtkWindow (or inside another widget). */
struct ShownWindow;

/**
 * Text input through the desktop's input method, bound to the text control
 * that has the keyboard in the model: what the method composes (dead keys,
 * compose sequences, input methods) reaches the model as key events that
 * carry committed or pre-edit text.
 */
class TextInput
{
public:
    explicit TextInput(Realiser& owner);
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    /** Offers a key of a window to the input method; true when it took the key. */
    bool Filter(Window& target, GtkWidget* top, GdkEventKey* e);
    /** The keyboard went to another program's window. */
    void FocusLeft();

private:
    static void Committed(GtkIMContext*, gchar* text, gpointer self);
    static void PreeditChanged(GtkIMContext*, gpointer self);
    void Post(short kind, std::string text, long caret);

    Realiser& owner_;
    GtkIMContext* im_;
    GdkWindow* client_ = nullptr;
    int window_ = 0;                    // the number of the window typed into
    const Responder* field_ = nullptr;  // the control typed into, compared only
    bool focused_ = false;
};

/**
 * An alert shown as a GTK message dialog: run modally, or standing for
 * the panel the model attached to a window as a sheet.
 */
struct ShownAlert
{
    Realiser* owner = nullptr;
    Alert* alert = nullptr;
    int panel = 0; // the sheet's panel (a window number); 0 for a modal run
    GtkWidget* dialog = nullptr;
    std::vector<GtkWidget*> buttons;
    GtkWidget* suppression = nullptr;
    int cancelIndex = -1;
    int pressed = -1;
    bool suppressed = false;
    // The window the accessory view is realised in, inside the dialog.
    std::unique_ptr<Window> accessoryHost;
    std::shared_ptr<View> accessory;
};

class Realiser final : public GtkRealiser, public PollIntegration
{
public:
    explicit Realiser(Application& app);
    ~Realiser() override;

    std::uint64_t XWindowOf(const Window& w) const override;
    void Sync() override;
    int PaintCount(const Window& w) const override;
    std::string StatusItemPath(const StatusItem& item) const override;
    std::string StatusItemIconFile(const StatusItem& item) const override;
    MenuItem* TrackMenu(Menu& menu, Point screen, const std::function<bool()>& cancelled) override;
    std::uint64_t TrackedMenuXWindow() const override;
    /** Tracks a menu whose items are views shown in their own window: that window works until the menu ends. */
    MenuItem* TrackViewMenu(Window& shown, const std::function<bool()>& cancelled);
    std::optional<Rect> TrackedMenuItemFrame(const MenuItem& item) const override;
    /**
     * A menu row that shows the item's view: the view is realised in a
     * window of its own size inside the row while the row lives, and the
     * keys typed in the open menu go to that window while one of its views
     * takes them (Escape still closes the menu). Null when the item has no
     * view or a window shows the view already.
     */
    GtkWidget* NewMenuItemViewRow(const MenuItem& item, GtkWidget* menu);
    std::optional<Rect> MenuBarItemFrame(const MenuItem& item) const override;
    int RunAlert(Alert& alert) override;
    void ShowAlertSheet(Alert& alert, Window& panel) override;
    std::uint64_t AlertXWindow() const override;
    std::optional<Rect> AlertButtonFrame(std::size_t index) const override;
    std::optional<Rect> AlertSuppressionFrame() const override;
    const Window* AlertAccessoryWindow() const override;
    std::size_t OpenPrompts() const override { return prompts_.size(); }
    void CancelPrompts(std::size_t keep = 0) override;

    /** A prompt's loop registered while it runs, so CancelPrompts can end it: cancel answers it. */
    class PromptRun
    {
    public:
        PromptRun(Realiser& owner, std::function<void()> cancel);
        ~PromptRun();
        PromptRun(const PromptRun&) = delete;
        PromptRun& operator=(const PromptRun&) = delete;

    private:
        Realiser& owner_;
        std::uint64_t id_;
    };

    void Prepare(const std::string& mode, std::vector<pollfd>& fds, int& timeoutMs) override;
    bool Dispatch(pollfd* fds, std::size_t count) override;

    Application& App() const { return app_; }
    RunLoop& Loop() const { return loop_; }
    GdkDisplay* Display() const { return display_; }
    /** Runs fn on the model's loop in every common mode, unless the realiser is gone by then. */
    void Later(std::function<void()> fn);
    /** Model screen coordinates (y up from the main screen's bottom) from X root coordinates. */
    Point ModelPoint(double xRoot, double yRoot) const;
    /** X root coordinates of a model rectangle's top-left corner. */
    Point XTopLeft(const Rect& model) const;
    /** Whether the caller runs on the thread the realisation serves. */
    bool OnMainThread() const;
    ControlWidgets& Controls() const { return *controls_; }
    /** The GtkToolbar shown for the window's toolbar; null when none. */
    GtkWidget* ToolbarOf(const Window& w) const;
    /** The widget showing the window (its GtkWindow, or the area it is realised in); null while none. */
    GtkWidget* WidgetOf(const Window& w) const;
    /** A drag took the pointer: the press that began it is over for the realisation too. */
    void PressTakenByDrag();

    // Input, from the GtkWindows' signals.
    void ButtonEvent(ShownWindow& s, GdkEventButton* e);
    void MotionEvent(ShownWindow& s, GdkEventMotion* e);
    /** The pointer entered or left the window. */
    void CrossingEvent(ShownWindow& s, GdkEventCrossing* e);
    /** A pointer move (a drag while a button is held) to X root coordinates. */
    void PointerMoved(ShownWindow& s, double xRoot, double yRoot, guint state);
    void KeyEvent(ShownWindow& s, GdkEventKey* e);
    void ScrollEvent(ShownWindow& s, GdkEventScroll* e);
    /** The window's place or size on the server changed. */
    void ConfigureEvent(ShownWindow& s, GdkEventConfigure* e);
    /** The keyboard went to a window not ours (the held keys' releases go there). */
    void KeyboardLeft();
    /** The desktop gave the window the keyboard, or took it away: a non-activating panel follows it. */
    void DesktopFocus(ShownWindow& s, bool in);
    /** A button of a sheet's dialog was pressed: the model ends the sheet with its code. */
    void AlertSheetAnswered(ShownAlert& a);
    /** A key typed in an alert's dialog; true when it went to the accessory view. */
    bool AlertKeyEvent(ShownAlert& a, GdkEventKey* e);
    /** Queues a model event made from the realisation's input. */
    void PostInput(Event e);

private:
    void SyncModel();
    void SyncScreens();
    void SyncWindow(Window& w);
    void SyncViews(Window& w, ShownWindow& s, bool& changed);
    /** Asks the window manager for the model's least and greatest size of the window. */
    void SyncSizeLimits(Window& w, ShownWindow& s);
    /** Draws what changed in the model window into its shown picture. */
    void SyncPicture(Window& w, ShownWindow& s, bool changed);
    void SyncEmbedded(Window& w, ShownWindow& s);
    /** Gives the areas of views that draw their own parts what the views say of those parts. */
    void SyncAccessibleContent(Window& w, ShownWindow& s);
    void SyncStacking();
    void SyncCursor();
    void SyncGrab(const std::string& mode);
    void SyncAlertSheets();
    /** Builds and presents the alert's dialog, transient for parent (null: none). */
    void OpenAlert(ShownAlert& a, GtkWindow* parent, bool modal);
    void CloseAlert(ShownAlert& a);
    bool IsAlertPanel(int number) const;
    /** A window realised inside another widget follows that widget's place on the screen. */
    void FollowEmbeddedOrigin(Window& w, ShownWindow& s);
    void CreateWindow(Window& w, ShownWindow& s);
    void DestroyWindow(ShownWindow& s);
    /** Destroys what shows the window of that number, if anything does. */
    void Unshow(int number);
    /** The GtkWindow showing the model window; null while it has none. */
    GtkWindow* ToplevelOf(const Window& w) const;
    /** A mouse event of the model window at a point in X root coordinates. */
    Event MouseAt(Window& w, EventType type, int button, double xRoot, double yRoot, guint state) const;

    Application& app_;
    RunLoop& loop_;
    GdkDisplay* display_;
    GMainContext* context_;
    std::vector<GPollFD> gfds_;
    gint maxPriority_ = 0;
    bool syncing_ = false;
    // A tracked menu or an alert holds its own grab; the tracking loop's must not replace it.
    bool promptOpen_ = false;
    struct OpenPrompt
    {
        std::uint64_t id;
        std::function<void()> cancel;
    };
    std::vector<OpenPrompt> prompts_; // the prompts whose loops run, the innermost last
    std::uint64_t nextPromptId_ = 1;
    GtkWidget* trackedMenu_ = nullptr;
    // While a menu of views is tracked: the window showing them, which takes the keys (0: none).
    int keysToMenuWindow_ = 0;
    std::map<const MenuItem*, GtkWidget*> trackedItems_;
    // Menu rows showing an item's view, each in a window of its own inside the row (by the row).
    struct MenuViewHost
    {
        std::unique_ptr<Window> window;
        std::shared_ptr<View> view;
        GtkWidget* menu = nullptr;
    };
    std::map<GtkWidget*, std::unique_ptr<MenuViewHost>> menuViews_;
    void DropMenuViewRow(GtkWidget* row);
    /** A key typed in a menu with view rows; true when a row's view took it. */
    bool MenuViewKey(GtkWidget* menu, GdkEventKey* e);
    std::vector<std::unique_ptr<ShownAlert>> alerts_; // open alerts, the newest last
    std::map<int, GtkWidget*> embedIn_; // windows realised inside a widget (a box) instead of their own
    std::map<int, std::unique_ptr<ShownWindow>> shown_; // by window number
    std::vector<int> stacking_;
    int keyNumber_ = 0;
    /** The application's activation requests the display has followed. */
    unsigned activations_ = 0;
    // The non-activating panel that took the key because the desktop gave it
    // the keyboard, and the key window it hands the key back to: the desktop
    // moved the keyboard there, so neither change is pushed onto the server.
    int desktopPanel_ = 0;
    int desktopReturn_ = 0;
    const Cursor* cursor_ = nullptr;
    GdkWindow* grabbed_ = nullptr;
    GdkWindow* pressed_ = nullptr;
    unsigned long screensSerial_ = 1, screensDone_ = 0;
    double primaryX_ = 0, primaryBottom_ = 0;
    // Click counting: the last press's time, place and button.
    guint32 lastPressTime_ = 0;
    double lastPressX_ = 0, lastPressY_ = 0;
    int lastPressButton_ = -1;
    int clickCount_ = 0;
    std::set<guint16> heldKeys_; // hardware key codes pressed and not yet released
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<ClipboardBridge> clipboard_;
    std::unique_ptr<DragSource> drags_;
    std::unique_ptr<StatusItems> statusItems_;
    std::unique_ptr<ControlWidgets> controls_;
    std::unique_ptr<TextInput> textInput_;
    std::unique_ptr<MenuBars> menuBars_;
    std::unique_ptr<PangoMeasurer> measurer_;
    gulong monitorsAdded_ = 0, monitorsRemoved_ = 0;
    std::unique_ptr<ActiveApplicationWatch> activeApplication_;
    std::unique_ptr<HotKeyGrabs> hotKeys_;
};

} // namespace platform::ui::gtk
