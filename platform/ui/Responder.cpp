/*
 * Stores message handlers by selector, runs them at once or from a run loop timer, and passes
 * input events along the chain of next responders. Handlers, the validator and the pending timers
 * share one record made on first use, so readers test for it before looking inside. DispatchInput
 * picks an entry point by event type; one that is not overridden hands the event to the next
 * responder, and at the end of the chain the event is dropped.
 */
#include "ui/Responder.h"


namespace platform::ui {

Responder::~Responder()
{
    // Each timer's callback holds a bare this, so one left running would touch a destroyed object.
    CancelPerforms();
}

Responder::Extras& Responder::MakeExtras()
{
    if (!extras_)
        extras_ = std::make_unique<Extras>();
    return *extras_;
}

void Responder::SetHandler(const Selector& sel, MessageHandler fn)
{
    if (fn)
        MakeExtras().handlers[sel] = std::move(fn);
    else if (extras_)
        extras_->handlers.erase(sel);
}

void Responder::SetAction(const Selector& sel, std::function<void(Responder*)> fn)
{
    if (!fn)
    {
        if (extras_)
            extras_->handlers.erase(sel);
        return;
    }
    // The wrapper turns the message form into a plain call: a missing first argument, or one that
    // is not exactly a Responder*, reaches the action as a null sender.
    MakeExtras().handlers[sel] = [fn = std::move(fn)](const Args& args) -> std::intptr_t {
        fn(Arg<Responder*>(args, 0, nullptr));
        return 0;
    };
}

void Responder::SetValidator(std::function<bool(MenuItem&)> fn)
{
    // Clearing a validator when there is no record changes nothing, so no record is made for it.
    if (fn || extras_)
        MakeExtras().validator = std::move(fn);
}

bool Responder::RespondsTo(const Selector& sel) const
{
    return extras_ && extras_->handlers.count(sel) != 0;
}

std::intptr_t Responder::Perform(const Selector& sel, const Args& args)
{
    if (!extras_)
        return 0;
    auto it = extras_->handlers.find(sel);
    if (it == extras_->handlers.end())
        return 0;
    // A copy: the handler may replace or remove itself.
    MessageHandler fn = it->second;
    return fn(args);
}

void Responder::PerformAfterDelay(const Selector& sel, Args args, RunLoop::Duration delay, ModeSet modes)
{
    // The main loop is used whenever there is one, whichever thread calls; the caller's own loop
    // is the fallback.
    RunLoop& loop = RunLoop::Main() ? *RunLoop::Main() : RunLoop::Current();
    Extras& extras = MakeExtras();
    // CancelPerforms reaches all timers through the single pendingLoop, so timers of two loops
    // must not mix: a change of loop drops the earlier performs.
    if (extras.pendingLoop != nullptr && extras.pendingLoop != &loop)
        CancelPerforms();
    extras.pendingLoop = &loop;
    // The callback needs its own timer id, which is known only once PostDelayed returns; the
    // shared cell is captured first and filled afterwards.
    auto id = std::make_shared<TimerId>(0);
    *id = loop.PostDelayed(
        [this, sel, args = std::move(args), id]() {
            // The record outlives every pending perform: it goes only with
            // the responder, whose destructor cancels them.
            auto& pending = extras_->pending;
            // The same selector may be pending several times, so the id tells which entry belongs
            // to this timer.
            for (auto it = pending.lower_bound(sel); it != pending.end() && it->first == sel; ++it)
                if (it->second == *id)
                {
                    // The entry goes before the handler runs, so PendingPerforms no longer counts
                    // it and a handler that calls CancelPerforms does not cancel a timer that has
                    // already fired.
                    pending.erase(it);
                    break;
                }
            Perform(sel, args);
        },
        delay, std::move(modes));
    extras.pending.emplace(sel, *id);
}

void Responder::CancelPerforms(const Selector& sel)
{
    if (!extras_ || extras_->pendingLoop == nullptr)
        return;
    auto& pending = extras_->pending;
    for (auto it = pending.begin(); it != pending.end();)
    {
        if (sel.empty() || it->first == sel)
        {
            extras_->pendingLoop->CancelTimer(it->second);
            it = pending.erase(it);
        }
        else
            ++it;
    }
}

// The call through next_ is virtual, so an override further along the chain gets the event and
// decides whether it travels on.
#define KV_PASS_ON(name)                                                                               \
    void Responder::name(const Event& e)                                                               \
    {                                                                                                  \
        if (next_ != nullptr)                                                                          \
            next_->name(e);                                                                            \
    }
KV_PASS_ON(MouseDown)
KV_PASS_ON(MouseUp)
KV_PASS_ON(MouseDragged)
KV_PASS_ON(RightMouseDown)
KV_PASS_ON(RightMouseUp)
KV_PASS_ON(RightMouseDragged)
KV_PASS_ON(OtherMouseDown)
KV_PASS_ON(OtherMouseUp)
KV_PASS_ON(OtherMouseDragged)
KV_PASS_ON(MouseMoved)
KV_PASS_ON(MouseEntered)
KV_PASS_ON(MouseExited)
KV_PASS_ON(ScrollWheel)
KV_PASS_ON(KeyDown)
KV_PASS_ON(KeyUp)
KV_PASS_ON(FlagsChanged)
KV_PASS_ON(CursorUpdate)
#undef KV_PASS_ON

std::optional<bool> Responder::ValidateMenuItem(MenuItem& item)
{
    if (extras_ && extras_->validator)
        return extras_->validator(item);
    return std::nullopt;
}

void Responder::DispatchInput(const Event& e)
{
    switch (e.type)
    {
    case EventType::LeftMouseDown: MouseDown(e); break;
    case EventType::LeftMouseUp: MouseUp(e); break;
    case EventType::LeftMouseDragged: MouseDragged(e); break;
    case EventType::RightMouseDown: RightMouseDown(e); break;
    case EventType::RightMouseUp: RightMouseUp(e); break;
    case EventType::RightMouseDragged: RightMouseDragged(e); break;
    case EventType::OtherMouseDown: OtherMouseDown(e); break;
    case EventType::OtherMouseUp: OtherMouseUp(e); break;
    case EventType::OtherMouseDragged: OtherMouseDragged(e); break;
    case EventType::MouseMoved: MouseMoved(e); break;
    case EventType::MouseEntered: MouseEntered(e); break;
    case EventType::MouseExited: MouseExited(e); break;
    case EventType::ScrollWheel: ScrollWheel(e); break;
    case EventType::KeyDown: KeyDown(e); break;
    case EventType::KeyUp: KeyUp(e); break;
    case EventType::FlagsChanged: FlagsChanged(e); break;
    case EventType::CursorUpdate: CursorUpdate(e); break;
    default: break;
    }
}

std::intptr_t Send(Responder* obj, const Selector& sel, const Args& args)
{
    // Both calls are virtual: a subclass that handles a selector in Perform must also admit it in
    // RespondsTo, or it is never sent from here.
    if (obj == nullptr || !obj->RespondsTo(sel))
        return 0;
    return obj->Perform(sel, args);
}

} // namespace platform::ui
