/*
 * Turns an interface description into live views and an optional window, then wires them to an
 * owner. BuildInterface makes the view trees through MakeTree, which looks up a maker by class
 * name, and checks the outlets and actions before it creates the window or connects anything.
 * Results gather in a local InterfaceObjects and move to the caller at the end. The class table is
 * shared between threads under a mutex; a maker's error text is kept per thread.
 */
#include "ui/Interface.h"
#include "ui/ControlClasses.h"

#include <mutex>

namespace platform::ui {

namespace {

std::mutex g_classMutex;
thread_local std::string g_makerError;

// Callers hold g_classMutex. The map is filled once, on the first call, so later registrations can
// replace or remove the starting classes.
std::map<std::string, ViewMaker>& Makers()
{
    static std::map<std::string, ViewMaker> makers = [] {
        std::map<std::string, ViewMaker> m;
        for (const char* name : {"NSView", "NSCustomView"})
            m[name] = [](const InterfaceView&) { return std::make_shared<View>(); };
        // Runs under g_classMutex on first use, so it has to write to m and not go through
        // RegisterInterfaceViewClass, which would lock the mutex again.
        AddControlViewClasses(m);
        return m;
    }();
    return makers;
}

// Builds one view and, by recursion, its subviews, parents before children. Ids go into objects as
// views are made, so a failure can leave some there; BuildInterface then drops the whole local
// set. out is set on success alone.
bool MakeTree(const InterfaceView& d, std::shared_ptr<View>& out, InterfaceObjects& objects, std::string& error)
{
    ViewMaker maker;
    {
        // The maker is copied out and the lock released before it runs, so it may itself register
        // or look up classes; the mutex is not recursive.
        std::lock_guard lock(g_classMutex);
        auto it = Makers().find(d.className);
        if (it != Makers().end())
            maker = it->second;
    }
    if (!maker)
    {
        error = "unknown view class \"" + d.className + "\"";
        return false;
    }
    g_makerError.clear();
    std::shared_ptr<View> v = maker(d);
    if (!v)
    {
        error = "view class \"" + d.className + "\" made no view";
        if (!g_makerError.empty())
            error += ": " + g_makerError;
        return false;
    }
    v->SetClassName(d.className);
    v->SetFrame(d.frame);
    v->SetAutoresizingMask(d.autoresizingMask);
    v->SetTag(d.tag);
    v->SetFlipped(d.flipped);
    v->SetHidden(d.hidden);
    v->SetIdentifier(d.id);
    if (!d.title.empty())
        v->SetTitle(d.title);
    if (!d.id.empty())
    {
        // "window" is refused even in a description without a window, since outlets use that id
        // for the window. An empty id skips this check, so several views may go without one.
        if (d.id == "window" || objects.byId.count(d.id) != 0)
        {
            error = "the id \"" + d.id + "\" is used twice";
            return false;
        }
        objects.byId[d.id] = v;
    }
    for (const InterfaceView& sub : d.subviews)
    {
        std::shared_ptr<View> child;
        if (!MakeTree(sub, child, objects, error))
            return false;
        v->AddSubviewFromInterface(child);
    }
    out = std::move(v);
    return true;
}

} // namespace

void SetInterfaceMakerError(std::string error)
{
    g_makerError = std::move(error);
}

// Replaces an earlier maker of the same name; an empty maker removes the class, and building it
// then fails as unknown.
void RegisterInterfaceViewClass(const std::string& className, ViewMaker maker)
{
    std::lock_guard lock(g_classMutex);
    if (maker)
        Makers()[className] = std::move(maker);
    else
        Makers().erase(className);
}

bool IsInterfaceViewClassRegistered(const std::string& className)
{
    std::lock_guard lock(g_classMutex);
    return Makers().count(className) != 0;
}

bool BuildInterface(const InterfaceDescription& desc, InterfaceOwner* owner, InterfaceObjects& out,
                    std::string& error)
{
    InterfaceObjects built;
    std::vector<std::shared_ptr<View>> views;
    for (const InterfaceView& d : desc.views)
    {
        std::shared_ptr<View> v;
        if (!MakeTree(d, v, built, error))
            return false;
        views.push_back(std::move(v));
    }

    auto exists = [&](const std::string& id) { return (id == "window" && desc.window) || built.byId.count(id) != 0; };
    auto viewWithId = [&](const std::string& id) -> View* {
        auto it = built.byId.find(id);
        return it == built.byId.end() ? nullptr : it->second.get();
    };
    if (desc.window && !desc.window->initialFirstResponder.empty() && viewWithId(desc.window->initialFirstResponder) == nullptr)
    {
        error = "the initial first responder is the missing view \"" + desc.window->initialFirstResponder + "\"";
        return false;
    }
    // Check every connection before the window exists and anything is connected.
    for (const InterfaceOutlet& o : desc.outlets)
    {
        if (!exists(o.object))
        {
            error = "the outlet \"" + o.name + "\" names the missing object \"" + o.object + "\"";
            return false;
        }
        // With a null owner any outlet fails here, which is why the connecting loop below uses
        // owner without a test.
        if (owner == nullptr || !owner->HasOutlet(o.name))
        {
            error = "the owner has no outlet \"" + o.name + "\"";
            return false;
        }
    }
    for (const InterfaceAction& a : desc.actions)
    {
        View* sender = viewWithId(a.object);
        if (sender == nullptr)
        {
            error = "the action \"" + a.action + "\" comes from the missing view \"" + a.object + "\"";
            return false;
        }
        if (!sender->SendsActions())
        {
            error = "the view \"" + a.object + "\" sends no actions";
            return false;
        }
        // Targets are looked up among the views, so "window" is a missing target here although
        // outlets accept it.
        if (a.target != "owner" && !a.target.empty() && viewWithId(a.target) == nullptr)
        {
            error = "the action \"" + a.action + "\" goes to the missing target \"" + a.target + "\"";
            return false;
        }
        if (a.target == "owner" && owner == nullptr)
        {
            error = "the action \"" + a.action + "\" goes to the owner, and there is none";
            return false;
        }
    }

    if (desc.window)
    {
        const InterfaceWindow& w = *desc.window;
        built.window = std::make_unique<Window>(w.contentRect, w.styleMask,
                                                 w.className == "NSPanel" || w.className == "NSLocalizedPanel");
        built.window->SetClassName(w.className);
        built.window->SetTitle(w.title);
        for (auto& v : views)
            built.window->ContentView()->AddSubview(v);
        if (!w.initialFirstResponder.empty())
            built.window->SetInitialFirstResponder(viewWithId(w.initialFirstResponder));
    }
    else
        built.topLevelViews = views;

    for (const InterfaceOutlet& o : desc.outlets)
    {
        InterfaceObject object;
        // The raw pointer stays valid after built is moved into out: moving a unique_ptr leaves
        // the window where it is.
        if (o.object == "window")
            object.window = built.window.get();
        else
            object.view = built.byId[o.object];
        owner->SetOutlet(o.name, object);
    }
    for (const InterfaceAction& a : desc.actions)
    {
        Responder* target = a.target == "owner" ? static_cast<Responder*>(owner)
                            : a.target.empty() ? nullptr : static_cast<Responder*>(built.byId[a.target].get());
        built.byId[a.object]->SetTargetAction(target, a.action);
    }
    // The saved frame is taken last, so a window's own frame never overwrites it.
    if (built.window && !desc.window->autosaveName.empty())
        built.window->SetFrameAutosaveName(desc.window->autosaveName);
    // Runs with outlets and actions set but before out is assigned, so the owner must work from
    // its outlets here and not from the caller's out.
    if (owner != nullptr)
        owner->AwakeFromInterface();
    out = std::move(built);
    return true;
}

} // namespace platform::ui
