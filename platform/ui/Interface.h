#pragma once
// Building windows and views from an interface description: the window, the
// view tree (class, frame, autoresizing, tag, title), and the connections
// to the owner (outlets by name, actions by selector). The description is
// plain data; the reader of the authored interface files lives above the
// platform layer and fills it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Window.h"

namespace platform::ui {

struct InterfaceView
{
    std::string className = "NSView";
    std::string id; // how outlets and actions name it; may be empty
    Rect frame;
    unsigned autoresizingMask = kViewNotSizable;
    long tag = -1;
    std::string title;
    bool hidden = false;
    bool flipped = false;
    /** Settings of a control class by name ("placeholder", "editable", "buttonType", ...), as texts. */
    std::map<std::string, std::string> properties;
    /** The items of a pop-up, combo box, segmented control or tab view. */
    std::vector<std::string> items;
    std::vector<InterfaceView> subviews;
};

struct InterfaceWindow
{
    std::string className = "NSWindow"; // "NSPanel" (or "NSLocalizedPanel") makes a panel
    std::string title;
    Rect contentRect;
    unsigned styleMask = kWindowTitled | kWindowClosable;
    std::string autosaveName;
    /** The id of the view that takes the keyboard when the window first becomes key (empty: its first control). */
    std::string initialFirstResponder;
};

/** The owner's property `name` gets the object with id `object` ("window": the window). */
struct InterfaceOutlet
{
    std::string name;
    std::string object;
};

/** The object `object` sends `action` to `target`: "owner", "" (the responder chain) or an id. */
struct InterfaceAction
{
    std::string object;
    std::string action;
    std::string target = "owner";
};

struct InterfaceDescription
{
    std::optional<InterfaceWindow> window;
    std::vector<InterfaceView> views; // in the window's content view, or top-level without a window
    std::vector<InterfaceOutlet> outlets;
    std::vector<InterfaceAction> actions;
};

/** What an outlet receives: a view, or the window. */
struct InterfaceObject
{
    std::shared_ptr<View> view;
    Window* window = nullptr;
};

/** The object that loads an interface: it names its outlets. */
class InterfaceOwner : public Responder
{
public:
    /** Whether the owner has an outlet of this name. */
    virtual bool HasOutlet(const std::string& name) const = 0;
    /** Takes the object for an outlet it has. */
    virtual void SetOutlet(const std::string& name, const InterfaceObject& object) = 0;
    /** Called once every connection is made. */
    virtual void AwakeFromInterface() {}
};

/** What a build produced. */
struct InterfaceObjects
{
    std::unique_ptr<Window> window;
    std::vector<std::shared_ptr<View>> topLevelViews; // the views outside a window
    std::map<std::string, std::shared_ptr<View>> byId;
};

using ViewMaker = std::function<std::shared_ptr<View>(const InterfaceView&)>;

/**
 * Registers how a view class of interface files is made (controls register
 * theirs); "NSView", "NSCustomView" and "NSBox" are known from the start.
 */
void RegisterInterfaceViewClass(const std::string& className, ViewMaker maker);
bool IsInterfaceViewClassRegistered(const std::string& className);
/** Called by a view maker that returns null: why it made no view (a property it cannot take). */
void SetInterfaceMakerError(std::string error);

/**
 * Builds the description and connects it to owner (which may be null when
 * nothing is connected). @return false with error naming the first problem:
 * an unknown view class, a repeated id, an outlet the owner lacks or whose
 * object does not exist, an action whose object or target does not exist or
 * whose object sends no actions. Nothing is connected when it fails.
 */
bool BuildInterface(const InterfaceDescription& desc, InterfaceOwner* owner, InterfaceObjects& out,
                    std::string& error);

} // namespace platform::ui
