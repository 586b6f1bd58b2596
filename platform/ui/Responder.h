#pragma once
// Objects that take part in messaging by selector name and in the responder
// chain. Messages carry their arguments as a list of std::any and answer an
// integer. Sending to an absent object, or one that does not implement the
// selector, does nothing and answers zero, as the calling code expects.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runloop/RunLoop.h"
#include "ui/Event.h"

namespace platform::ui {

class Menu;
class MenuItem;

using Selector = std::string;
using Args = std::vector<std::any>;
using MessageHandler = std::function<std::intptr_t(const Args&)>;

/**
 * The base of everything that receives messages: views, windows, delegates,
 * the application. Handlers are registered per selector (an action takes one
 * argument, the sender as Responder*); subclasses may also override
 * RespondsTo and Perform.
 */
class Responder
{
public:
    Responder() = default;
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    /** Registers (or with an empty handler removes) the handler of a selector. */
    void SetHandler(const Selector& sel, MessageHandler fn);
    /** An action handler: called with the sender. */
    void SetAction(const Selector& sel, std::function<void(Responder* sender)> fn);
    virtual bool RespondsTo(const Selector& sel) const;
    /** Runs the handler; zero when there is none. */
    virtual std::intptr_t Perform(const Selector& sel, const Args& args = {});

    /**
     * Runs the selector after delay on the current run loop, in the given
     * modes; CancelPerforms drops pending ones (all, or of one selector).
     * Pending performs are dropped when the object is destroyed.
     */
    void PerformAfterDelay(const Selector& sel, Args args, RunLoop::Duration delay,
                           ModeSet modes = {kDefaultMode});
    void CancelPerforms(const Selector& sel = {});
    std::size_t PendingPerforms() const { return extras_ ? extras_->pending.size() : 0; }

    // ---- The responder chain ----
    Responder* NextResponder() const { return next_; }
    void SetNextResponder(Responder* r) { next_ = r; }
    virtual bool AcceptsFirstResponder() { return false; }
    virtual bool BecomeFirstResponder() { return true; }
    virtual bool ResignFirstResponder() { return true; }

    // Input entry points: each passes the event to the next responder unless overridden.
    virtual void MouseDown(const Event& e);
    virtual void MouseUp(const Event& e);
    virtual void MouseDragged(const Event& e);
    virtual void RightMouseDown(const Event& e);
    virtual void RightMouseUp(const Event& e);
    virtual void RightMouseDragged(const Event& e);
    virtual void OtherMouseDown(const Event& e);
    virtual void OtherMouseUp(const Event& e);
    virtual void OtherMouseDragged(const Event& e);
    virtual void MouseMoved(const Event& e);
    virtual void MouseEntered(const Event& e);
    virtual void MouseExited(const Event& e);
    virtual void ScrollWheel(const Event& e);
    virtual void KeyDown(const Event& e);
    virtual void KeyUp(const Event& e);
    virtual void FlagsChanged(const Event& e);
    virtual void CursorUpdate(const Event& e);
    /** Whether the key equivalent was handled; the default asks no one. */
    virtual bool PerformKeyEquivalent(const Event&) { return false; }
    /** The context menu for a right click; the default none. */
    virtual Menu* MenuForEvent(const Event&) { return nullptr; }

    /**
     * Menu-item validation: nullopt when this object has no opinion (then the
     * item is enabled when the object implements its action).
     */
    virtual std::optional<bool> ValidateMenuItem(MenuItem& item);
    void SetValidator(std::function<bool(MenuItem&)> fn);

    /** Dispatches an input event to the matching entry point. */
    void DispatchInput(const Event& e);

private:
    // Most responders (the views of a large form) never get a handler, a
    // validator or a delayed perform. Keeping those in a record made on first
    // use leaves a view's layout fields in the first lines of the object,
    // which is what a relayout of thousands of views reads.
    struct Extras
    {
        std::map<Selector, MessageHandler> handlers;
        std::function<bool(MenuItem&)> validator;
        std::multimap<Selector, TimerId> pending;
        RunLoop* pendingLoop = nullptr;
    };
    Extras& MakeExtras();

    std::unique_ptr<Extras> extras_;
    Responder* next_ = nullptr;
};

/** Sends sel to obj; zero when obj is null or does not implement it. */
std::intptr_t Send(Responder* obj, const Selector& sel, const Args& args = {});

/** Argument i of a message as T, or fallback when absent or of another type. */
template <typename T>
T Arg(const Args& args, std::size_t i, T fallback = T())
{
    if (i >= args.size())
        return fallback;
    if (const T* v = std::any_cast<T>(&args[i]))
        return *v;
    return fallback;
}

} // namespace platform::ui
