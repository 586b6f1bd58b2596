#pragma once
// Windows and panels: a frame on the screens (y grows upwards), a content
// view, a level and place in the front-to-back order, key and main state,
// a first responder, child windows, sheets, frame autosave and a field
// editor. A window posts its changes by name through the local
// notification centre, with itself as the object; its delegate hears them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "notify/LocalNotifications.h"
#include "ui/UndoManager.h"
#include "ui/View.h"

namespace platform::ui {

class Window;
class Toolbar;

/** Style-mask bits. */
enum : unsigned
{
    kWindowBorderless = 0,
    kWindowTitled = 1u << 0,
    kWindowClosable = 1u << 1,
    kWindowMiniaturizable = 1u << 2,
    kWindowResizable = 1u << 3,
    kWindowUtility = 1u << 4,
    kWindowDocModal = 1u << 6,
    kWindowNonactivatingPanel = 1u << 7,
    kWindowHUD = 1u << 13,
    kWindowFullSizeContentView = 1u << 15,
};

/** Window levels, lower levels behind higher ones. */
enum : int
{
    kNormalWindowLevel = 0,
    kFloatingWindowLevel = 3,
    kTornOffMenuWindowLevel = 3,
    kModalPanelWindowLevel = 8,
    kMainMenuWindowLevel = 24,
    kStatusWindowLevel = 25,
    kPopUpMenuWindowLevel = 101,
    kScreenSaverWindowLevel = 1000,
};

/** Ordering requests. */
enum class WindowOrdering { Below = -1, Out = 0, Above = 1 };

/** The height of a titled window's title bar, in points. */
inline constexpr double kTitleBarHeight = 22;

inline constexpr const char* kWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* kWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* kWindowDidBecomeMainNotification = "NSWindowDidBecomeMainNotification";
inline constexpr const char* kWindowDidResignMainNotification = "NSWindowDidResignMainNotification";
inline constexpr const char* kWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* kWindowDidMoveNotification = "NSWindowDidMoveNotification";
inline constexpr const char* kWindowDidResizeNotification = "NSWindowDidResizeNotification";
inline constexpr const char* kWindowDidMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
inline constexpr const char* kWindowDidDeminiaturizeNotification = "NSWindowDidDeminiaturizeNotification";
inline constexpr const char* kWindowDidUpdateNotification = "NSWindowDidUpdateNotification";
/** Posted by a window whose sheet has just ended (the sheet is ordered out by then). */
inline constexpr const char* kWindowDidEndSheetNotification = "NSWindowDidEndSheetNotification";

/**
 * What a window's delegate may answer. Notifications reach it through
 * WindowNotification (the same names the window posts); the delegate also
 * takes part in the action chain after its window.
 */
class WindowDelegate : public Responder
{
public:
    virtual bool WindowShouldClose(Window&) { return true; }
    virtual void WindowNotification(const std::string&, Window&) {}
};

/** Where windows keep their autosaved frames (mac/ fills it from the user defaults). */
class FrameStore
{
public:
    virtual ~FrameStore() = default;
    /** The saved frame string for the name; nullopt when none. */
    virtual std::optional<std::string> LoadFrame(const std::string& name) = 0;
    virtual void SaveFrame(const std::string& name, const std::string& frame) = 0;
};

/** A frame store in memory (tests, programs without defaults). */
class MemoryFrameStore final : public FrameStore
{
public:
    std::optional<std::string> LoadFrame(const std::string& name) override;
    void SaveFrame(const std::string& name, const std::string& frame) override;
    std::map<std::string, std::string> frames;
};

/**
 * The window's shared text editor for its text fields; a text view is one
 * too, with lines. It keeps the text, the selection and an undo history,
 * and tells its client ("textDidChange:", "textViewDidChangeSelection:").
 * In a secure field it holds a secret: copy and cut are refused.
 */
class FieldEditor : public View
{
public:
    FieldEditor() { SetClassName("NSTextView"); }
    bool AcceptsFirstResponder() override { return true; }
    void KeyDown(const Event& e) override;
    const std::string& Text() const { return text_; }
    /** Replaces the whole text (no change notice, the history is dropped); the caret goes to the end. */
    void SetText(std::string t);
    /** Selection as [location, location + length) in characters. */
    std::size_t SelectionStart() const { return selStart_; }
    std::size_t SelectionLength() const { return selLength_; }
    void SetSelectedRange(std::size_t start, std::size_t length);
    void SelectAll() { SetSelectedRange(0, CountCharacters(text_)); }
    /** Replaces the selection with text and puts the caret after it (one edit). */
    void InsertText(const std::string& text);
    /** Replaces a range (clamped to the text) and selects the inserted text. */
    void ReplaceCharactersInRange(std::size_t start, std::size_t length, const std::string& text);
    /** The object editing through it (a text field), told of each change. */
    Responder* Client() const { return client_; }
    void SetClient(Responder* c) { client_ = c; }

    bool IsSecure() const { return secure_; }
    void SetSecure(bool s) { secure_ = s; }
    bool IsEditable() const { return editable_; }
    void SetEditable(bool e) { editable_ = e; }
    /** Whether Return and Tab end editing (a field) or are typed (a text view). */
    bool IsFieldEditor() const { return fieldEditor_; }
    void SetFieldEditor(bool f) { fieldEditor_ = f; }
    /**
     * Whether a plain Tab in a text view moves the focus on instead of being
     * typed (Return still types a line end; Control+Tab always moves on).
     */
    bool TabMovesFocus() const { return tabMovesFocus_; }
    void SetTabMovesFocus(bool t) { tabMovesFocus_ = t; }

    /** The selection to the general pasteboard; false when empty or secure. */
    bool Copy();
    bool Cut();
    /** Replaces the selection with the general pasteboard's string; false when there is none. */
    bool Paste();
    /**
     * Begins a drag of the selected text out of the window, from trigger (a
     * mouse-dragged event), as a drag of text that other programs take.
     * @return false when the selection is empty, the editor is secure or
     *         the display could not begin the drag
     */
    bool DragSelection(const Event& trigger);
    bool Undo();
    bool Redo();
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    /** Forgets the history (a text view that lost the focus keeps no undo of its own). */
    void RemoveAllUndoActions()
    {
        undo_.clear();
        redo_.clear();
        typing_ = false;
    }
    bool AllowsUndo() const { return allowsUndo_; }
    void SetAllowsUndo(bool a) { allowsUndo_ = a; }
    bool RespondsTo(const Selector& sel) const override;
    std::intptr_t Perform(const Selector& sel, const Args& args = {}) override;

    /**
     * The editing action a key is bound to, as a text entry binds it:
     * arrows, Home and End move (with Shift they extend the selection, with
     * Command by words or to the ends), BackSpace and Delete delete (with
     * Command a word), Command+A/C/X/V/Z select, copy, cut, paste and undo.
     * Null when the key has no action; a key that types nothing then
     * inserts nothing either.
     */
    static const char* ActionForKey(const Event& e);
    /** Runs an editing action ("moveWordLeft:", "deleteBackward:", ...); false when it is not one or is refused. */
    bool DoCommandBySelector(const Selector& sel);

    // ---- Input methods ----
    /** The pre-edit text of an input method: shown at the caret, not yet part of the text. */
    const std::string& MarkedText() const { return marked_; }
    bool HasMarkedText() const { return !marked_.empty(); }
    /** The caret inside the pre-edit text, in characters. */
    std::size_t MarkedCaret() const { return markedCaret_; }
    void SetMarkedText(std::string text, std::size_t caret);
    void UnmarkText() { SetMarkedText({}, 0); }

protected:
    /** Called after each change of the text (before the client hears of it). */
    virtual void TextChanged() {}

private:
    struct Snapshot
    {
        std::string text;
        std::size_t selStart = 0;
        std::size_t selLength = 0;
    };
    void Replace(std::size_t start, std::size_t length, const std::string& text, bool selectInserted, bool typing);
    void NotifySelection();
    /** Takes the last state of from back, keeping the present one in to (undo and redo). */
    bool Restore(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    /** Where a movement takes the caret (or, extending, the moving end). */
    std::size_t Destination(const Selector& move, std::size_t from) const;
    /** The selection's fixed end while it is extended from the keyboard. */
    std::size_t Anchor() const;
    std::size_t Head() const;

    std::string text_;
    std::size_t selStart_ = 0;
    std::size_t selLength_ = 0;
    Responder* client_ = nullptr;
    bool secure_ = false;
    bool editable_ = true;
    bool fieldEditor_ = true;
    bool tabMovesFocus_ = false;
    bool allowsUndo_ = true;
    bool typing_ = false; // the last edit was typing that the next may join
    std::vector<Snapshot> undo_;
    std::vector<Snapshot> redo_;
    std::size_t anchor_ = 0, head_ = 0; // the last selection extended from the keyboard
    std::string marked_;
    std::size_t markedCaret_ = 0;
};

class Window : public Responder
{
public:
    Window(Rect contentRect, unsigned styleMask, bool isPanel = false);
    ~Window() override;

    static Rect FrameRectForContentRect(const Rect& content, unsigned styleMask);
    static Rect ContentRectForFrameRect(const Rect& frame, unsigned styleMask);

    unsigned StyleMask() const { return styleMask_; }
    void SetStyleMask(unsigned m);
    bool IsPanel() const { return isPanel_; }
    /** A number unique among the process's windows, never 0. */
    int WindowNumber() const { return number_; }
    const std::string& Title() const { return title_; }
    void SetTitle(std::string t) { title_ = std::move(t); }
    /** The class name for window walks ("NSWindow", "NSPanel" or a subclass's). */
    virtual std::string ClassName() const { return className_; }
    void SetClassName(std::string n) { className_ = std::move(n); }

    // ---- Frame ----
    Rect Frame() const { return frame_; }
    void SetFrame(const Rect& frame, bool display = true);
    void SetFrameOrigin(Point p);
    void SetFrameTopLeftPoint(Point p);
    Rect ContentRect() const { return ContentRectForFrameRect(frame_, styleMask_); }
    void SetContentSize(Size s);
    Size MinSize() const { return minSize_; }
    Size MaxSize() const { return maxSize_; }
    void SetMinSize(Size s) { minSize_ = s; }
    void SetMaxSize(Size s) { maxSize_ = s; }
    /** Centres the window on its screen, a little above the middle. */
    void Center();
    Point ConvertPointToScreen(Point p) const { return {p.x + frame_.origin.x, p.y + frame_.origin.y}; }
    Point ConvertPointFromScreen(Point p) const { return {p.x - frame_.origin.x, p.y - frame_.origin.y}; }
    Rect ConvertRectToScreen(const Rect& r) const { return r.Offset(frame_.origin.x, frame_.origin.y); }
    Rect ConvertRectFromScreen(const Rect& r) const { return r.Offset(-frame_.origin.x, -frame_.origin.y); }
    /** The mouse location in base coordinates. */
    Point MouseLocationOutsideOfEventStream() const;

    // ---- Appearance ----
    int Level() const { return level_; }
    void SetLevel(int level);
    double AlphaValue() const { return alpha_; }
    void SetAlphaValue(double a) { alpha_ = a; }
    bool HasShadow() const { return shadow_; }
    void SetHasShadow(bool s) { shadow_ = s; }
    bool IsOpaque() const { return opaque_; }
    void SetOpaque(bool o) { opaque_ = o; }
    Color BackgroundColor() const { return background_; }
    void SetBackgroundColor(const Color& c) { background_ = c; }
    bool IgnoresMouseEvents() const { return ignoresMouse_; }
    void SetIgnoresMouseEvents(bool i) { ignoresMouse_ = i; }
    bool AcceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
    void SetAcceptsMouseMovedEvents(bool a) { acceptsMouseMoved_ = a; }
    bool HidesOnDeactivate() const { return hidesOnDeactivate_; }
    void SetHidesOnDeactivate(bool h) { hidesOnDeactivate_ = h; }
    bool IsReleasedWhenClosed() const { return releasedWhenClosed_; }
    void SetReleasedWhenClosed(bool r) { releasedWhenClosed_ = r; }

    // ---- Content ----
    View* ContentView() const { return content_.get(); }
    std::shared_ptr<View> ContentViewPtr() const { return content_; }
    /** Replaces the content view; it is sized to the content rectangle. */
    void SetContentView(std::shared_ptr<View> v);

    // ---- Ordering, key and main ----
    bool IsVisible() const { return visible_; }
    bool IsMiniaturized() const { return miniaturized_; }
    void Miniaturize();
    void Deminiaturize();
    void OrderFront();
    void OrderBack();
    void OrderOut();
    /** Orders the window above or below another (null: all of its level), or out. */
    void OrderWindow(WindowOrdering place, const Window* relativeTo);
    void MakeKeyAndOrderFront();
    void MakeKeyWindow();
    void MakeMainWindow();
    bool IsKeyWindow() const;
    bool IsMainWindow() const;
    virtual bool CanBecomeKeyWindow() const;
    virtual bool CanBecomeMainWindow() const;
    void SetCanBecomeKey(std::optional<bool> v) { canBecomeKey_ = v; }
    void SetCanBecomeMain(std::optional<bool> v) { canBecomeMain_ = v; }
    /** A panel that only becomes key when a view needs it. */
    bool BecomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
    void SetBecomesKeyOnlyIfNeeded(bool b) { becomesKeyOnlyIfNeeded_ = b; }
    bool IsFloatingPanel() const { return level_ >= kFloatingWindowLevel && isPanel_; }

    /** Closes: asks nothing, posts the will-close notification, orders out. */
    void Close();
    /** Asks the delegate first (the close button); closes when it agrees. */
    void PerformClose();
    bool IsClosed() const { return closed_; }

    // ---- Child and parent windows ----
    void AddChildWindow(Window* child, WindowOrdering place);
    void RemoveChildWindow(Window* child);
    Window* ParentWindow() const { return parent_; }
    const std::vector<Window*>& ChildWindows() const { return children_; }
    /** A window of another program this one is kept above (0: none). */
    std::uint64_t ForeignParent() const { return foreignParent_; }
    void SetForeignParent(std::uint64_t id) { foreignParent_ = id; }

    // ---- Sheets ----
    Window* AttachedSheet() const { return sheet_; }
    Window* SheetParent() const { return sheetParent_; }
    bool IsSheet() const { return sheetParent_ != nullptr; }

    // ---- Delegate ----
    WindowDelegate* Delegate() const { return delegate_; }
    void SetDelegate(WindowDelegate* d);
    /** Posts a notification named `name` with this window as object. */
    void PostNotification(const std::string& name);

    // ---- Responders and input ----
    Responder* FirstResponder() const { return firstResponder_; }
    /**
     * Makes r (null: the window) the first responder: the current one must
     * resign, then r must accept and become. When r refuses, the window
     * becomes first responder. @return whether r is first responder now
     */
    bool MakeFirstResponder(Responder* r);
    View* InitialFirstResponder() const { return initialFirstResponder_; }
    void SetInitialFirstResponder(View* v) { initialFirstResponder_ = v; }

    // ---- The key-view loop ----
    /**
     * The views Tab goes through, in order: every shown view that can
     * become a key view (text fields, buttons, check boxes, lists ...),
     * the content's first, then the shown toolbar's.
     */
    std::vector<View*> KeyViewLoop() const;
    /** Gives the keyboard to the view after (or before) from in the loop, wrapping around;
     *  from the window itself (or a view outside the loop), to the first (or last). */
    bool SelectKeyViewFollowing(View* from, bool backwards);
    /** Tab and Shift+Tab from the first responder. */
    bool SelectNextKeyView();
    bool SelectPreviousKeyView();
    /** Gives the keyboard to a key view; false when it cannot be one. */
    bool SelectKeyView(View* v);
    /** The first control (or text view) in the loop that takes input (a text only shown is passed
     *  over): what takes the keyboard when the window first becomes key without an initial first
     *  responder. Null when there is none. */
    View* FirstKeyControl() const;
    /** Routes an event to the views: presses to the deepest view under the point,
     *  releases and drags to the view that took the press, keys to the first responder. */
    virtual void SendEvent(const Event& e);
    /** A drag session took over the press of that button: its drags and release no longer reach the
     *  view that took it, so no click follows. */
    void ReleasePressToDrag(int button);
    /** Return, Enter and Escape that no view took go to the view with that key equivalent
     *  (the default and the cancel button); an Escape still left goes to the delegate as
     *  "cancelOperation:" when it responds to it; Tab and Shift+Tab move along the key-view loop. */
    void KeyDown(const Event& e) override;
    /** Key-equivalent pass over the view tree. */
    bool PerformKeyEquivalentInViews(const Event& e);
    /** The window's field editor, made on first use when create. */
    FieldEditor* GetFieldEditor(bool create);
    /** The window's undo manager, made on first use. */
    UndoManager& GetUndoManager();
    /** "undo:" and "redo:" when the undo manager has a step to take back or put back. */
    bool RespondsTo(const Selector& sel) const override;
    std::intptr_t Perform(const Selector& sel, const Args& args = {}) override;
    void InvalidateCursorRects() { cursorRectsValid_ = false; }
    /** The tracking areas the mouse is inside now, in the order it entered them. */
    std::vector<TrackingArea*> AreasInside() const;

    // ---- Toolbar ----
    std::shared_ptr<Toolbar> GetToolbar() const { return toolbar_; }
    /** Sets (null: removes) the window's toolbar; it is laid out across the window's width. */
    void SetToolbar(std::shared_ptr<Toolbar> t);

    // ---- Drawing ----
    /** Draws every view into a fresh display list (window base coordinates). */
    void Display();
    /** Draws only what is marked dirty; the list holds just those operations. */
    void DisplayIfNeeded();
    const DisplayList& LastDisplay() const { return lastDisplay_; }
    /** The number of display passes that drew something. */
    int DisplayCount() const { return displayCount_; }
    /** A picture of the whole window (frame included). */
    std::shared_ptr<Image> Snapshot();

    // ---- Frame autosave ----
    /** Sets the name and, when the store holds a frame for it, takes that frame. */
    bool SetFrameAutosaveName(const std::string& name);
    const std::string& FrameAutosaveName() const { return autosaveName_; }
    /** "x y w h sx sy sw sh": the frame, then the visible frame of its screen. */
    std::string FrameDescriptor() const;
    /** Takes a frame from a descriptor; false when it is malformed. */
    bool SetFrameFromDescriptor(const std::string& descriptor);
    void SaveFrameUsingName(const std::string& name) const;

private:
    friend class Application;
    friend class View;
    bool ChangeFirstResponder(Responder* r, bool askAccepts);
    void RouteMouseMoved(const Event& e);
    /** Draws the whole view tree in base coordinates; a picture leaves the dirty marks. */
    void DrawContent(GraphicsContext& ctx, bool clearDirty);
    void UpdateCursor(Point inWindow);
    void FrameDidChange(Rect old);
    void DetachFromParents();
    void DetachToolbar();
    /** The views that take part in responding: the content view, then the shown toolbar's items view. */
    std::vector<View*> RootViews() const;
    /** The deepest view under a point in base coordinates (content or toolbar), or null. */
    View* ViewAtPoint(Point inWindow) const;

    int number_;
    unsigned styleMask_;
    bool isPanel_;
    std::string className_;
    std::string title_;
    Rect frame_;
    Size minSize_{0, 0};
    Size maxSize_{1e7, 1e7};
    int level_ = kNormalWindowLevel;
    double alpha_ = 1;
    bool shadow_ = true;
    bool opaque_ = true;
    Color background_;
    bool ignoresMouse_ = false;
    bool acceptsMouseMoved_ = false;
    bool hidesOnDeactivate_ = false;
    bool releasedWhenClosed_ = true;
    std::shared_ptr<View> content_;
    bool visible_ = false;
    bool miniaturized_ = false;
    bool closed_ = false;
    std::optional<bool> canBecomeKey_;
    std::optional<bool> canBecomeMain_;
    bool becomesKeyOnlyIfNeeded_ = false;
    Window* parent_ = nullptr;
    std::vector<Window*> children_;
    std::uint64_t foreignParent_ = 0;
    Window* sheet_ = nullptr;
    Window* sheetParent_ = nullptr;
    WindowDelegate* delegate_ = nullptr;
    std::vector<ObserverToken> delegateTokens_;
    Responder* firstResponder_;
    View* initialFirstResponder_ = nullptr;
    bool initialFocusGiven_ = false; // the first key view took the keyboard when the window first became key
    std::weak_ptr<View> pressedView_[3];
    std::vector<std::weak_ptr<TrackingArea>> inside_;
    bool cursorRectsValid_ = false;
    std::shared_ptr<FieldEditor> fieldEditor_;
    std::unique_ptr<UndoManager> undoManager_;
    std::shared_ptr<Toolbar> toolbar_;
    DisplayList lastDisplay_;
    int displayCount_ = 0;
    std::string autosaveName_;
};

} // namespace platform::ui
