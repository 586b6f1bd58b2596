#include "runloop/RunLoop.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

SteadyClock& SteadyClock::Instance()
{
    static SteadyClock clock;
    return clock;
}

Clock::TimePoint ManualClock::Now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::Advance(Duration by)
{
    std::vector<RunLoop*> toWake;
    {
        std::lock_guard lock(mutex_);
        if (by > Duration::zero())
            now_ += by;
        toWake.assign(loops_.begin(), loops_.end());
    }
    // Loops detach under the same lock before they are destroyed, but waking
    // must not hold it: Wake only writes to the loop's eventfd.
    for (RunLoop* loop : toWake)
        loop->Wake();
}

void ManualClock::Attach(RunLoop& loop)
{
    std::lock_guard lock(mutex_);
    loops_.insert(&loop);
}

void ManualClock::Detach(RunLoop& loop)
{
    std::lock_guard lock(mutex_);
    loops_.erase(&loop);
}

namespace {

std::atomic<RunLoop*> g_mainLoop{nullptr};
std::mutex g_mainMutex;
std::thread::id g_mainThread;

// t + d, saturating at the far end: a huge delay means "never", not a wrap into the past.
Clock::TimePoint AddSaturated(Clock::TimePoint t, Clock::Duration d)
{
    if (d > Clock::TimePoint::max() - t)
        return Clock::TimePoint::max();
    return t + d;
}

} // namespace

RunLoop::RunLoop()
    : clock_(&SteadyClock::Instance())
{
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

RunLoop::~RunLoop()
{
    RunLoop* self = this;
    g_mainLoop.compare_exchange_strong(self, nullptr);
    clock_->Detach(*this);
    close(wakeFd_);
}

RunLoop& RunLoop::Current()
{
    thread_local RunLoop loop;
    return loop;
}

RunLoop* RunLoop::Main()
{
    return g_mainLoop.load();
}

void RunLoop::SetMain(RunLoop* loop)
{
    std::lock_guard lock(g_mainMutex);
    g_mainThread = loop ? std::this_thread::get_id() : std::thread::id();
    g_mainLoop.store(loop);
}

void RunLoop::SetClock(Clock& clock)
{
    clock_->Detach(*this);
    clock_ = &clock;
    clock_->Attach(*this);
}

bool RunLoop::InMode(const ModeSet& modes, const std::string& mode)
{
    for (const std::string& m : modes)
        if (m == mode || m == kAnyMode)
            return true;
    return false;
}

TimerId RunLoop::AddTimer(Duration delay, Task fn, Duration repeat, ModeSet modes)
{
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        Timer timer{std::make_shared<Task>(std::move(fn)),
                    repeat > Duration::zero() ? repeat : Duration::zero(), std::move(modes),
                    AddSaturated(clock_->Now(), delay > Duration::zero() ? delay : Duration::zero()),
                    nextOrder_++};
        timerQueue_.emplace(timer.due, timer.order, id);
        timers_.emplace(id, std::move(timer));
    }
    Wake();
    return id;
}

bool RunLoop::CancelTimer(TimerId id)
{
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end())
        return false;
    timerQueue_.erase(TimerKey(it->second.due, it->second.order, id));
    timers_.erase(it);
    return true;
}

void RunLoop::Post(Task fn, ModeSet modes)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(PostedTask{std::move(fn), std::move(modes), nextOrder_++});
    }
    Wake();
}

TimerId RunLoop::PostDelayed(Task fn, Duration delay, ModeSet modes)
{
    return AddTimer(delay, std::move(fn), Duration::zero(), std::move(modes));
}

SourceId RunLoop::AddFdSource(int fd, std::function<void(int)> onReadable, ModeSet modes)
{
    SourceId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        sources_.emplace(id, Source{fd, std::make_shared<std::function<void(int)>>(std::move(onReadable)),
                                    std::move(modes)});
    }
    Wake();
    return id;
}

bool RunLoop::RemoveFdSource(SourceId id)
{
    std::lock_guard lock(mutex_);
    return sources_.erase(id) != 0;
}

void RunLoop::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    Wake();
}

void RunLoop::Wake()
{
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) already means "wake up"; nothing else can fail here.
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

void RunLoop::DrainWake()
{
    std::uint64_t count;
    ssize_t ignored = read(wakeFd_, &count, sizeof count);
    (void)ignored;
}

bool RunLoop::RunTasks(const std::string& mode, std::uint64_t upTo)
{
    bool ran = false;
    for (;;)
    {
        Task fn;
        {
            // One task at a time, so a nested run started by a task picks up
            // the rest of the queue in order.
            std::lock_guard lock(mutex_);
            auto it = tasks_.begin();
            while (it != tasks_.end() && (it->order > upTo || !InMode(it->modes, mode)))
                ++it;
            if (it == tasks_.end())
                return ran;
            fn = std::move(it->fn);
            tasks_.erase(it);
        }
        if (fn)
            fn();
        ran = true;
    }
}

bool RunLoop::RunTimers(const std::string& mode, TimePoint now)
{
    bool ran = false;
    for (;;)
    {
        std::shared_ptr<Task> fn;
        {
            std::lock_guard lock(mutex_);
            auto key = timerQueue_.begin();
            while (key != timerQueue_.end() && std::get<0>(*key) <= now &&
                   !InMode(timers_.at(std::get<2>(*key)).modes, mode))
                ++key;
            if (key == timerQueue_.end() || std::get<0>(*key) > now)
                return ran;
            const TimerId id = std::get<2>(*key);
            timerQueue_.erase(key);
            auto it = timers_.find(id);
            Timer& timer = it->second;
            fn = timer.fn;
            if (timer.repeat > Duration::zero())
            {
                // Next slot strictly after now: a loop that fell behind skips
                // the missed firings instead of running them back to back.
                const auto periods = (now - timer.due) / timer.repeat;
                timer.due = AddSaturated(AddSaturated(timer.due, timer.repeat * periods), timer.repeat);
                timer.order = nextOrder_++;
                timerQueue_.emplace(timer.due, timer.order, id);
            }
            else
            {
                timers_.erase(it);
            }
        }
        if (*fn)
            (*fn)();
        ran = true;
    }
}

bool RunLoop::PollAndRunSources(const std::string& mode, TimePoint until, bool noWait)
{
    std::vector<pollfd> fds;
    std::vector<SourceId> ids;
    int timeoutMs = -1;
    {
        std::lock_guard lock(mutex_);
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        ids.push_back(0);
        for (const auto& [id, source] : sources_)
            if (InMode(source.modes, mode))
            {
                fds.push_back(pollfd{source.fd, POLLIN, 0});
                ids.push_back(id);
            }

        const TimePoint now = clock_->Now();
        bool ready = noWait || stopRequested_ || now >= until;
        for (const PostedTask& task : tasks_)
            ready = ready || InMode(task.modes, mode);
        TimePoint deadline = until;
        for (const TimerKey& key : timerQueue_)
            if (InMode(timers_.at(std::get<2>(key)).modes, mode))
            {
                deadline = std::min(deadline, std::get<0>(key));
                break;
            }
        if (ready || deadline <= now)
            timeoutMs = 0;
        else if (clock_->Passes())
        {
            // Round up so the loop never wakes just before the deadline.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            timeoutMs = wait > 60'000 ? 60'000 : static_cast<int>(wait);
        }
    }

    // The other library's descriptors go after ours; its timeout may only
    // shorten the wait.
    PollIntegration* integration = integration_;
    const std::size_t own = fds.size();
    if (integration != nullptr)
        integration->Prepare(mode, fds, timeoutMs);

    int n;
    do
        n = poll(fds.data(), fds.size(), timeoutMs);
    while (n < 0 && errno == EINTR);
    bool ran = false;
    if (integration != nullptr)
    {
        if (n < 0)
            for (pollfd& p : fds)
                p.revents = 0;
        // Its own timers may be due even when no descriptor is ready.
        ran = integration->Dispatch(fds.data() + own, fds.size() - own);
    }
    if (n <= 0)
        return ran;

    if (fds[0].revents != 0)
        DrainWake();
    for (size_t i = 1; i < own; ++i)
    {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0)
            continue;
        std::shared_ptr<std::function<void(int)>> fn;
        {
            // An earlier callback in this pass may have removed this source.
            std::lock_guard lock(mutex_);
            auto it = sources_.find(ids[i]);
            if (it == sources_.end())
                continue;
            fn = it->second.fn;
        }
        if (*fn)
            (*fn)(fds[i].fd);
        ran = true;
    }
    return ran;
}

RunLoop::RunResult RunLoop::RunInMode(const std::string& mode, TimePoint until, bool returnAfterHandled)
{
    for (;;)
    {
        std::uint64_t upTo;
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
            {
                stopRequested_ = false;
                return RunResult::Stopped;
            }
            upTo = nextOrder_ - 1;
        }
        bool handled = RunTasks(mode, upTo);
        handled = RunTimers(mode, clock_->Now()) || handled;
        // Once something ran, only look for ready sources: the caller may want
        // to return, or the work may have posted more.
        handled = PollAndRunSources(mode, until, handled) || handled;

        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
            {
                stopRequested_ = false;
                return RunResult::Stopped;
            }
        }
        if (handled && returnAfterHandled)
            return RunResult::Handled;
        if (clock_->Now() >= until)
            return RunResult::TimedOut;
    }
}

void RunLoop::Run()
{
    while (RunInMode(kDefaultMode, TimePoint::max()) != RunResult::Stopped)
    {
    }
}

bool PerformOnMain(Task fn, bool wait)
{
    RunLoop* main;
    bool onMainThread;
    {
        std::lock_guard lock(g_mainMutex);
        main = g_mainLoop.load();
        onMainThread = std::this_thread::get_id() == g_mainThread;
    }
    if (main == nullptr)
        return false;
    if (!wait)
    {
        main->Post(std::move(fn), {kAnyMode});
        return true;
    }
    if (onMainThread)
    {
        fn();
        return true;
    }
    struct Done
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    main->Post(
        [fn = std::move(fn), done]() {
            // Signal even if fn throws, so the waiting thread is never stranded.
            struct Signal
            {
                Done& d;
                ~Signal()
                {
                    std::lock_guard lock(d.mutex);
                    d.done = true;
                    d.cv.notify_all();
                }
            } signal{*done};
            fn();
        },
        {kAnyMode});
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
    return true;
}

} // namespace platform
