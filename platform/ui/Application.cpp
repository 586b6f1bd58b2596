#include "ui/Application.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "notify/LocalNotifications.h"
#include "runloop/TerminationSignals.h"
#include "ui/Menu.h"
#include "ui/Toolbar.h"
#include "ui/gtk/GtkRealiser.h"

namespace platform::ui {

namespace {

Application* g_app = nullptr;

// An application-defined event that only wakes a waiting loop; dispatching
// it does nothing.
constexpr short kWakeSubtype = -32768;

double Seconds(RunLoop::TimePoint t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

} // namespace

const ModeSet& CommonModes()
{
    static const ModeSet modes = {kDefaultMode, kModalPanelRunLoopMode, kEventTrackingRunLoopMode};
    return modes;
}

Realisation ChooseRealisation()
{
    const char* choice = std::getenv("KELVANOR_UI");
    if (choice != nullptr && std::strcmp(choice, "headless") == 0)
        return Realisation::Headless;
    if (choice != nullptr && std::strcmp(choice, "gtk") == 0)
        return Realisation::Gtk;
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0' ? Realisation::Gtk : Realisation::Headless;
}

Application& Application::Shared()
{
    if (g_app == nullptr)
        g_app = new Application(); // owned by g_app until ResetShared
    return *g_app;
}

Application* Application::SharedIfExists()
{
    return g_app;
}

void Application::ResetShared()
{
    Application* old = g_app;
    g_app = nullptr;
    delete old;
}

Application::Application()
    : loop_(RunLoop::Main() != nullptr ? RunLoop::Main() : &RunLoop::Current()), realisation_(ChooseRealisation())
{
    // One screen until the realisation reports the real ones; the top 22
    // points are the menu bar's.
    screens_.push_back(Screen{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 878), 1});
    // A display that cannot be opened leaves the application headless.
    if (realisation_ == Realisation::Gtk)
    {
        realiser_ = gtk::MakeRealiser(*this);
        if (!realiser_)
            realisation_ = Realisation::Headless;
    }
}

Application::~Application()
{
    StopTerminatingOnSignals();
    realiser_.reset();
    CancelPerforms();
    for (Window* w : windows_)
        w->firstResponder_ = w;
}

void Application::FinishLaunching()
{
    NotificationCenter::Default().Post(kApplicationDidFinishLaunchingNotification, this);
    if (delegate_ != nullptr)
        delegate_->ApplicationNotification(kApplicationDidFinishLaunchingNotification);
}

void Application::Run()
{
    if (ending_)
        return;
    FinishLaunching();
    running_ = true;
    stopRequested_ = false;
    while (!stopRequested_ && !ending_)
    {
        std::optional<Event> e = NextEvent(kAnyEventMask, RunLoop::TimePoint::max(), kDefaultMode, true);
        if (e)
            SendEvent(*e);
        UpdateWindows();
    }
    stopRequested_ = false;
    running_ = false;
}

void Application::Stop()
{
    stopRequested_ = true;
    WakeLoop();
}

void Application::Terminate()
{
    if (delegate_ != nullptr && !delegate_->ShouldTerminate())
        return;
    NotificationCenter::Default().Post(kApplicationWillTerminateNotification, this);
    if (delegate_ != nullptr)
        delegate_->ApplicationNotification(kApplicationWillTerminateNotification);
    terminated_ = true;
    Stop();
}

void Application::TerminateNow()
{
    if (ending_.exchange(true))
        return;
    {
        std::lock_guard lock(queueMutex_);
        for (auto& session : modal_)
            if (!session->stopped)
            {
                session->stopped = true;
                session->code = kModalResponseAbort;
            }
    }
    // The display's own prompts (alerts, file choosers, menus) answer Cancel.
    if (gtk::GtkRealiser* display = gtk::RealiserOf(*this))
        display->CancelPrompts();
    NotificationCenter::Default().Post(kApplicationWillTerminateNotification, this);
    if (delegate_ != nullptr)
        delegate_->ApplicationNotification(kApplicationWillTerminateNotification);
    terminated_ = true;
    Stop();
}

bool Application::TerminateOnSignals(std::string& error)
{
    if (signalSource_ != 0)
        return true;
    if (!CatchTerminationSignals(error))
        return false;
    signalSource_ = WatchTerminationSignals(*loop_, [this, alive = std::weak_ptr<int>(alive_)](int) {
        if (!alive.expired())
            TerminateNow();
    });
    return true;
}

void Application::StopTerminatingOnSignals()
{
    if (signalSource_ == 0)
        return;
    loop_->RemoveFdSource(signalSource_);
    signalSource_ = 0;
    ReleaseTerminationSignals();
}

void Application::WakeLoop()
{
    PostEvent(Event::Other(EventType::ApplicationDefined, kWakeSubtype), true);
}

void Application::SetActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    const char* name = active ? kApplicationDidBecomeActiveNotification : kApplicationDidResignActiveNotification;
    if (!active)
        for (Window* w : OrderedWindows())
            if (w->HidesOnDeactivate())
                w->OrderOut();
    NotificationCenter::Default().Post(name, this);
    if (delegate_ != nullptr)
        delegate_->ApplicationNotification(name);
    PostEvent(Event::Other(EventType::AppKitDefined,
                           active ? kAppKitApplicationActivated : kAppKitApplicationDeactivated));
}

std::vector<Window*> Application::Windows() const
{
    std::vector<Window*> out = ordered_;
    for (Window* w : windows_)
        if (std::find(out.begin(), out.end(), w) == out.end())
            out.push_back(w);
    return out;
}

std::vector<Window*> Application::OrderedWindows() const
{
    return ordered_;
}

Window* Application::WindowWithNumber(int number) const
{
    for (Window* w : windows_)
        if (w->WindowNumber() == number)
            return w;
    return nullptr;
}

Window* Application::WindowAtScreenPoint(Point screen) const
{
    for (Window* w : ordered_)
        if (!w->IgnoresMouseEvents() && w->Frame().Contains(screen))
            return w;
    return nullptr;
}

void Application::EnableScreenUpdates()
{
    if (screenUpdatesDisabled_ > 0 && --screenUpdatesDisabled_ == 0)
        UpdateWindows();
}

void Application::UpdateWindows()
{
    if (screenUpdatesDisabled_ > 0)
        return;
    for (Window* w : std::vector<Window*>(ordered_)) {
        if (const std::shared_ptr<Toolbar> toolbar = w->GetToolbar();
            toolbar && toolbar->IsVisible() && toolbar->ValidatesAfterEvents())
            toolbar->ValidateVisibleItems();
        w->DisplayIfNeeded();
    }
}

void Application::SyncDisplay()
{
    if (gtk::GtkRealiser* display = gtk::RealiserOf(*this))
        display->Sync();
}

void Application::AddWindow(Window* w)
{
    windows_.push_back(w);
}

void Application::RemoveWindow(Window* w)
{
    std::erase(windows_, w);
    std::erase(ordered_, w);
    if (keyWindow_ == w)
        keyWindow_ = nullptr;
    if (mainWindow_ == w)
        mainWindow_ = nullptr;
    if (keyFromDesktop_ == w)
        keyFromDesktop_ = nullptr;
    if (keyBeforeDesktop_ == w)
        keyBeforeDesktop_ = nullptr;
    if (pressWindow_ == w)
        pressWindow_ = nullptr;
    bool ended = false;
    {
        // A window that goes away ends its modal run.
        std::lock_guard lock(queueMutex_);
        for (auto& s : modal_)
            if (s->window == w)
            {
                s->window = nullptr;
                if (!s->stopped)
                {
                    s->stopped = true;
                    s->code = kModalResponseAbort;
                    ended = true;
                }
            }
        for (Event& e : queue_)
            if (e.window == w)
                e.window = nullptr;
    }
    if (ended)
        WakeLoop();
    if (currentEvent_ && currentEvent_->window == w)
        currentEvent_->window = nullptr;
    for (auto it = sheets_.begin(); it != sheets_.end();)
        it = (it->sheet == w || it->parent == w) ? sheets_.erase(it) : it + 1;
}

void Application::OrderWindow(Window* w, WindowOrdering place, const Window* relativeTo)
{
    std::erase(ordered_, w);
    if (place == WindowOrdering::Out)
    {
        const bool wasVisible = w->visible_;
        w->visible_ = false;
        for (Window* child : w->children_)
            if (child->visible_)
                OrderWindow(child, WindowOrdering::Out, nullptr);
        if (w->sheet_ != nullptr && w->sheet_->visible_)
            OrderWindow(w->sheet_, WindowOrdering::Out, nullptr);
        if (wasVisible && keyWindow_ == w)
            PickNewKeyWindow(w);
        if (wasVisible && mainWindow_ == w)
        {
            mainWindow_ = nullptr;
            w->PostNotification(kWindowDidResignMainNotification);
        }
        return;
    }
    w->visible_ = true;
    w->miniaturized_ = false;
    // Levels first (higher in front), then the place asked for within the level.
    auto levelBegin = std::find_if(ordered_.begin(), ordered_.end(), [&](Window* o) { return o->level_ <= w->level_; });
    auto levelEnd = std::find_if(levelBegin, ordered_.end(), [&](Window* o) { return o->level_ < w->level_; });
    auto at = place == WindowOrdering::Above ? levelBegin : levelEnd;
    if (relativeTo != nullptr)
    {
        auto rel = std::find(ordered_.begin(), ordered_.end(), relativeTo);
        if (rel != ordered_.end())
            at = place == WindowOrdering::Above ? rel : rel + 1;
    }
    ordered_.insert(at, w);
    // Children and an attached sheet stay just in front of their parent.
    std::vector<Window*> keepAbove = w->children_;
    if (w->sheet_ != nullptr)
        keepAbove.push_back(w->sheet_);
    for (Window* child : keepAbove)
        if (child->visible_ || child == w->sheet_)
        {
            std::erase(ordered_, child);
            ordered_.insert(std::find(ordered_.begin(), ordered_.end(), w), child);
            child->visible_ = true;
        }
}

void Application::SetKeyWindow(Window* w)
{
    if (keyWindow_ == w)
        return;
    Window* old = keyWindow_;
    keyWindow_ = w;
    if (keyFromDesktop_ != nullptr && keyFromDesktop_ != w)
        keyFromDesktop_ = nullptr; // the panel had the key from the desktop only until now
    if (old != nullptr)
        old->PostNotification(kWindowDidResignKeyNotification);
    if (w != nullptr)
    {
        // The window's initial first responder takes the keyboard; a window
        // that names none gives it, the first time, to its first key-view control.
        // A button named there takes it as a key view does: buttons refuse
        // the first responder only to clicks.
        if (w->firstResponder_ == w && w->initialFirstResponder_ != nullptr)
        {
            if (!w->MakeFirstResponder(w->initialFirstResponder_))
                w->SelectKeyView(w->initialFirstResponder_);
        }
        else if (w->firstResponder_ == w && !w->initialFocusGiven_)
            w->SelectKeyView(w->FirstKeyControl());
        w->initialFocusGiven_ = true;
        w->PostNotification(kWindowDidBecomeKeyNotification);
    }
}

void Application::SetMainWindow(Window* w)
{
    if (mainWindow_ == w)
        return;
    Window* old = mainWindow_;
    mainWindow_ = w;
    if (old != nullptr)
        old->PostNotification(kWindowDidResignMainNotification);
    if (w != nullptr)
        w->PostNotification(kWindowDidBecomeMainNotification);
}

void Application::DesktopGaveKeyboard(Window& w)
{
    if ((w.StyleMask() & kWindowNonactivatingPanel) == 0 || !w.visible_ || keyWindow_ == &w ||
        !w.CanBecomeKeyWindow())
        return;
    // From one such panel to another, the key still goes back to where it was before the first.
    if (keyFromDesktop_ == nullptr || keyFromDesktop_ != keyWindow_)
        keyBeforeDesktop_ = keyWindow_;
    keyFromDesktop_ = &w;
    SetKeyWindow(&w);
}

void Application::DesktopTookKeyboard(Window& w)
{
    if (keyFromDesktop_ == &w && keyWindow_ == &w)
        PickNewKeyWindow(&w);
}

void Application::PickNewKeyWindow(Window* leaving)
{
    if (leaving == keyFromDesktop_)
    {
        // The desktop put the keyboard on the panel and decides where it goes
        // next: the model's key goes back to where it was, never elsewhere.
        Window* back = keyBeforeDesktop_;
        keyBeforeDesktop_ = nullptr;
        SetKeyWindow(back != nullptr && back != leaving && back->visible_ && back->CanBecomeKeyWindow() ? back
                                                                                                       : nullptr);
        return;
    }
    Window* next = nullptr;
    // A sheet's parent takes the key back first, then the main window, then
    // the frontmost window that can take it.
    if (leaving->sheetParent_ != nullptr && leaving->sheetParent_->visible_)
        next = leaving->sheetParent_;
    if (next == nullptr && mainWindow_ != nullptr && mainWindow_ != leaving && mainWindow_->visible_)
        next = mainWindow_;
    if (next == nullptr)
        for (Window* w : ordered_)
            if (w != leaving && w->CanBecomeKeyWindow() && !w->becomesKeyOnlyIfNeeded_)
            {
                next = w;
                break;
            }
    if (next != nullptr && !next->CanBecomeKeyWindow())
        next = nullptr;
    SetKeyWindow(next);
}

void Application::NotifyClosed(Window* w)
{
    if (keyWindow_ == w)
        PickNewKeyWindow(w);
}

Application::PostEventFilter Application::SetPostEventFilter(PostEventFilter filter)
{
    std::lock_guard lock(queueMutex_);
    std::swap(postFilter_, filter);
    return filter;
}

Application::KeyWindowRule Application::SetKeyWindowRule(KeyWindowRule rule)
{
    std::swap(keyWindowRule_, rule);
    return rule;
}

void Application::PostEvent(const Event& e, bool atStart)
{
    {
        std::lock_guard lock(queueMutex_);
        if (postFilter_ && !postFilter_(e))
            return;
        if (atStart)
            queue_.push_front(e);
        else
            queue_.push_back(e);
    }
    // A task in every mode makes a waiting loop return to look at the queue.
    loop_->Post([] {}, {kAnyMode});
}

std::optional<Event> Application::NextEvent(EventMask mask, RunLoop::TimePoint until, const std::string& mode,
                                            bool dequeue)
{
    for (;;)
    {
        // The program ends: no loop waits for another event.
        if (ending_)
            return std::nullopt;
        {
            std::lock_guard lock(queueMutex_);
            // A wake-up (a stop) makes the wait end without an event, so the
            // caller looks at its own condition again; no caller sees the event.
            if (std::erase_if(queue_, [](const Event& e) {
                    return e.type == EventType::ApplicationDefined && e.subtype == kWakeSubtype;
                }) != 0)
                return std::nullopt;
            auto it = std::find_if(queue_.begin(), queue_.end(),
                                   [&](const Event& e) { return (mask & EventMaskFor(e.type)) != 0; });
            if (it != queue_.end())
            {
                Event e = *it;
                if (dequeue)
                {
                    queue_.erase(it);
                    currentEvent_ = e;
                }
                return e;
            }
        }
        const RunLoop::RunResult r = loop_->RunInMode(mode, until, true);
        // The deadline holds even while other work (timers, tasks, the
        // display's own events) keeps every pass busy: the caller gets
        // control back to look at its own state.
        if (r == RunLoop::RunResult::TimedOut || loop_->GetClock().Now() >= until)
        {
            std::lock_guard lock(queueMutex_);
            const bool any = std::any_of(queue_.begin(), queue_.end(),
                                         [&](const Event& e) { return (mask & EventMaskFor(e.type)) != 0; });
            if (!any)
                return std::nullopt;
        }
    }
}

void Application::DiscardEvents(EventMask mask)
{
    std::lock_guard lock(queueMutex_);
    std::erase_if(queue_, [&](const Event& e) { return (mask & EventMaskFor(e.type)) != 0; });
}

std::size_t Application::QueuedEvents() const
{
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

bool Application::EventAllowedDuringModal(const Event& e) const
{
    std::shared_ptr<ModalSession> top;
    {
        std::lock_guard lock(queueMutex_);
        if (modal_.empty())
            return true;
        top = modal_.back();
    }
    if (!(e.IsMouseDown() || e.IsMouseUp() || e.IsMouseDrag() || e.IsKey() || e.type == EventType::ScrollWheel))
        return true;
    const Window* target = e.window != nullptr ? e.window : keyWindow_;
    // The modal window, its children and sheets, and menus over it take input.
    for (const Window* w = target; w != nullptr; w = w->parent_ != nullptr ? w->parent_ : w->sheetParent_)
        if (w == top->window)
            return true;
    return target != nullptr && target->level_ >= kPopUpMenuWindowLevel;
}

void Application::SendEvent(const Event& e)
{
    if (e.type == EventType::ApplicationDefined && e.subtype == kWakeSubtype)
        return;
    currentEvent_ = e;
    if (e.type != EventType::AppKitDefined && e.type != EventType::ApplicationDefined &&
        e.type != EventType::Periodic)
        Event::SetCurrentModifierFlags(e.modifierFlags & kDeviceIndependentModifierFlagsMask);
    if (e.window != nullptr && (e.IsMouseDown() || e.IsMouseUp() || e.IsMouseDrag() || e.type == EventType::MouseMoved))
        Event::SetMouseLocation(e.window->ConvertPointToScreen(e.locationInWindow));
    if (e.IsMouseDown())
        Event::SetPressedMouseButtons(Event::PressedMouseButtons() | (1u << std::clamp(e.buttonNumber, 0, 2)));
    if (e.IsMouseUp())
        Event::SetPressedMouseButtons(Event::PressedMouseButtons() & ~(1u << std::clamp(e.buttonNumber, 0, 2)));

    if (e.type == EventType::AppKitDefined)
        return; // activation changes were applied when they were posted
    if (!EventAllowedDuringModal(e))
        return;
    if (e.type == EventType::KeyDown)
    {
        Window* key = e.window != nullptr ? e.window : keyWindow_;
        if ((e.modifierFlags & (kCommandKeyMask | kControlKeyMask)) && key != nullptr &&
            key->PerformKeyEquivalentInViews(e))
            return;
        if (mainMenu_ && mainMenu_->PerformKeyEquivalent(e))
            return;
    }
    Window* target = e.window;
    if (target == nullptr && (e.IsKey() || e.type == EventType::FlagsChanged))
        target = keyWindow_;
    if (target != nullptr)
        target->SendEvent(e);
}

void Application::SendMouse(EventType type, Point screen, int clickCount, ModifierFlags flags)
{
    Event probe;
    probe.type = type;
    Window* w;
    if (probe.IsMouseUp() || probe.IsMouseDrag())
        w = pressWindow_ != nullptr ? pressWindow_ : WindowAtScreenPoint(screen);
    else
        w = WindowAtScreenPoint(screen);
    if (probe.IsMouseDown())
        pressWindow_ = w;
    if (probe.IsMouseUp())
        pressWindow_ = nullptr;
    Event e = Event::Mouse(type, w, w != nullptr ? w->ConvertPointFromScreen(screen) : screen, clickCount, flags);
    e.timestamp = Seconds(loop_->GetClock().Now());
    Event::SetMouseLocation(screen);
    SendEvent(e);
}

void Application::SendClick(Point screen, int clickCount, ModifierFlags flags, int button)
{
    SendMouse(Event::MouseDownType(button), screen, clickCount, flags);
    SendMouse(Event::MouseUpType(button), screen, clickCount, flags);
}

void Application::SendKey(std::string characters, unsigned short keyCode, ModifierFlags flags)
{
    Event down = Event::Key(EventType::KeyDown, keyWindow_, characters, keyCode, flags);
    down.timestamp = Seconds(loop_->GetClock().Now());
    SendEvent(down);
    Event up = down;
    up.type = EventType::KeyUp;
    up.window = keyWindow_;
    SendEvent(up);
}

void Application::TypeText(const std::string& utf8)
{
    for (std::size_t i = 0; i < utf8.size();)
    {
        std::size_t j = i + 1;
        while (j < utf8.size() && (static_cast<unsigned char>(utf8[j]) & 0xC0) == 0x80)
            ++j;
        SendKey(utf8.substr(i, j - i));
        i = j;
    }
}

Responder* Application::TargetForAction(const Selector& action, Responder* target, Responder*) const
{
    if (target != nullptr)
        return target->RespondsTo(action) ? target : nullptr;
    auto walkWindow = [&](Window* w) -> Responder* {
        if (w == nullptr)
            return nullptr;
        for (Responder* r = w->FirstResponder(); r != nullptr; r = r->NextResponder())
            if (r->RespondsTo(action))
                return r;
        if (w->RespondsTo(action))
            return w;
        if (w->Delegate() != nullptr && w->Delegate()->RespondsTo(action))
            return w->Delegate();
        return nullptr;
    };
    if (Responder* r = walkWindow(keyWindow_))
        return r;
    if (mainWindow_ != keyWindow_)
        if (Responder* r = walkWindow(mainWindow_))
            return r;
    if (RespondsTo(action))
        return const_cast<Application*>(this);
    if (delegate_ != nullptr && delegate_->RespondsTo(action))
        return delegate_;
    return nullptr;
}

bool Application::SendAction(const Selector& action, Responder* target, Responder* sender)
{
    Responder* r = TargetForAction(action, target, sender);
    if (r == nullptr)
        return false;
    r->Perform(action, {sender});
    return true;
}

long Application::RunModalForWindow(Window& w)
{
    std::shared_ptr<ModalSession> session = BeginModalSession(w);
    for (;;)
    {
        {
            std::lock_guard lock(queueMutex_);
            if (session->stopped)
                break;
        }
        std::optional<Event> e = NextEvent(kAnyEventMask, RunLoop::TimePoint::max(), kModalPanelRunLoopMode, true);
        if (e)
            SendEvent(*e);
        UpdateWindows();
    }
    EndModalSession(session);
    return session->code;
}

void Application::StopModalWithCode(long code)
{
    {
        std::lock_guard lock(queueMutex_);
        if (modal_.empty())
            return;
        modal_.back()->stopped = true;
        modal_.back()->code = code;
    }
    WakeLoop();
}

Window* Application::ModalWindow() const
{
    std::lock_guard lock(queueMutex_);
    return modal_.empty() ? nullptr : modal_.back()->window;
}

std::shared_ptr<ModalSession> Application::BeginModalSession(Window& w)
{
    auto session = std::make_shared<ModalSession>();
    session->window = &w;
    if (ending_)
    {
        // A question asked on the way out is answered as aborted, unseen.
        session->stopped = true;
        session->code = kModalResponseAbort;
    }
    {
        std::lock_guard lock(queueMutex_);
        modal_.push_back(session);
    }
    if (session->stopped)
        return session;
    if (!w.IsVisible() && w.ParentWindow() == nullptr)
        w.Center();
    w.MakeKeyAndOrderFront();
    if (script_)
    {
        // The scripted user answers once the window is up, inside the modal run.
        std::weak_ptr<ModalSession> weak = session;
        std::shared_ptr<ScriptedResponder> script = script_;
        loop_->Post(
            [this, alive = std::weak_ptr<int>(alive_), weak, script] {
                if (alive.expired())
                    return;
                auto s = weak.lock();
                if (!s || s->window == nullptr)
                    return;
                {
                    std::lock_guard lock(queueMutex_);
                    if (s->stopped)
                        return;
                }
                if (std::optional<long> code = script->ModalWindow(*s->window))
                {
                    {
                        std::lock_guard lock(queueMutex_);
                        if (s->stopped)
                            return;
                        s->stopped = true;
                        s->code = *code;
                    }
                    WakeLoop();
                }
            },
            {kModalPanelRunLoopMode});
    }
    return session;
}

long Application::RunModalSession(const std::shared_ptr<ModalSession>& session)
{
    const RunLoop::TimePoint now = loop_->GetClock().Now();
    for (;;)
    {
        {
            std::lock_guard lock(queueMutex_);
            if (session->stopped)
                return session->code;
        }
        std::optional<Event> e = NextEvent(kAnyEventMask, now, kModalPanelRunLoopMode, true);
        if (!e)
            break;
        SendEvent(*e);
    }
    UpdateWindows();
    std::lock_guard lock(queueMutex_);
    return session->stopped ? session->code : kModalResponseContinue;
}

void Application::EndModalSession(const std::shared_ptr<ModalSession>& session)
{
    std::lock_guard lock(queueMutex_);
    std::erase(modal_, session);
}

void Application::BeginSheet(Window& sheet, Window& parent, std::function<void(long)> completion)
{
    sheets_.push_back(SheetEnd{&sheet, &parent, std::move(completion)});
    // One sheet at a time per window; a later one waits for the earlier to end.
    for (const SheetEnd& s : sheets_)
        if (s.parent == &parent && s.begun)
            return;
    StartSheet(sheets_.back());
}

void Application::BeginSheet(Window& sheet, Window& parent, Responder* modalDelegate, const Selector& didEnd,
                             void* context)
{
    BeginSheet(sheet, parent, [&sheet, modalDelegate, didEnd, context](long code) {
        Send(modalDelegate, didEnd, {&sheet, code, context});
    });
}

void Application::StartSheet(SheetEnd& entry)
{
    entry.begun = true;
    Window& sheet = *entry.sheet;
    Window& parent = *entry.parent;
    parent.sheet_ = &sheet;
    sheet.sheetParent_ = &parent;
    // Hung from the top of the parent's content, centred.
    const Rect content = parent.ContentRect();
    sheet.SetFrameOrigin({content.MidX() - sheet.Frame().Width() / 2, content.MaxY() - sheet.Frame().Height()});
    OrderWindow(&sheet, WindowOrdering::Above, &parent);
    if (sheet.CanBecomeKeyWindow())
        SetKeyWindow(&sheet);
    if (script_)
    {
        Window* s = &sheet;
        std::shared_ptr<ScriptedResponder> script = script_;
        loop_->Post(
            [this, alive = std::weak_ptr<int>(alive_), s, script] {
                if (alive.expired())
                    return;
                const bool stillUp = std::any_of(sheets_.begin(), sheets_.end(),
                                                 [&](const SheetEnd& e) { return e.sheet == s && e.begun; });
                if (!stillUp)
                    return;
                if (std::optional<long> code = script->Sheet(*s))
                    EndSheet(*s, *code);
            },
            CommonModes());
    }
}

void Application::EndSheet(Window& sheet, long code)
{
    auto it = std::find_if(sheets_.begin(), sheets_.end(), [&](const SheetEnd& e) { return e.sheet == &sheet && e.begun; });
    if (it == sheets_.end())
        return;
    SheetEnd done = std::move(*it);
    sheets_.erase(it);
    Window* parent = done.parent;
    if (parent->sheet_ == &sheet)
        parent->sheet_ = nullptr;
    sheet.sheetParent_ = nullptr;
    sheet.OrderOut();
    if (keyWindow_ == nullptr || keyWindow_ == &sheet)
        parent->MakeKeyWindow();
    // Before the handler, which may let the parent go.
    parent->PostNotification(kWindowDidEndSheetNotification);
    if (done.done)
        done.done(code);
    auto next = std::find_if(sheets_.begin(), sheets_.end(), [&](const SheetEnd& e) { return e.parent == parent; });
    if (next != sheets_.end() && parent->sheet_ == nullptr)
        StartSheet(*next);
}

TimerId Application::PerformAfterDelay(Task fn, RunLoop::Duration delay, ModeSet modes)
{
    if (modes.empty())
        modes = {kDefaultMode};
    return loop_->PostDelayed(std::move(fn), delay, std::move(modes));
}

void Application::Async(Task fn)
{
    loop_->Post(std::move(fn), CommonModes());
}

void Application::SetScreens(std::vector<Screen> screens)
{
    if (screens.empty())
        return;
    screens_ = std::move(screens);
}

const Screen& Application::ScreenForRect(const Rect& r) const
{
    const Screen* best = &screens_.front();
    double bestArea = 0;
    for (const Screen& s : screens_)
    {
        const Rect i = s.frame.Intersection(r);
        const double area = i.Width() * i.Height();
        if (area > bestArea)
        {
            bestArea = area;
            best = &s;
        }
    }
    return *best;
}

} // namespace platform::ui
