#pragma once
// One run loop per thread: timers, posted tasks, readable-descriptor sources,
// run modes, and hand-over of work to the program's main thread. A loop sleeps
// in poll(2) and is woken through an eventfd by other threads. Time comes from
// an injectable Clock, so tests can move time forward without sleeping.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct pollfd;

namespace platform {

class RunLoop;

/** Where a run loop reads the time. */
class Clock
{
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;
    /** True when time passes by itself, so a loop may sleep until a deadline;
     *  false when time only moves on request (the loop then sleeps until woken). */
    virtual bool Passes() const = 0;
    /** A loop using this clock registers here while it uses it (see ManualClock). */
    virtual void Attach(RunLoop&) {}
    virtual void Detach(RunLoop&) {}
};

/** The real monotonic clock; the default of every loop. */
class SteadyClock final : public Clock
{
public:
    static SteadyClock& Instance();
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    bool Passes() const override { return true; }
};

/**
 * A clock for tests: it stands still until Advance(). Advancing wakes every
 * loop attached to it, so timers that became due fire on the loop's next
 * iteration without any real waiting. Must outlive the loops using it.
 */
class ManualClock final : public Clock
{
public:
    TimePoint Now() const override;
    bool Passes() const override { return false; }
    void Advance(Duration by);
    void Attach(RunLoop& loop) override;
    void Detach(RunLoop& loop) override;

private:
    mutable std::mutex mutex_;
    TimePoint now_{}; // starts at the clock's epoch
    std::set<RunLoop*> loops_;
};

/** The mode a loop runs in when none is named. */
inline constexpr const char* kDefaultMode = "default";
/** Registering for this mode name makes an item fire in every mode. */
inline constexpr const char* kAnyMode = "*";

using ModeSet = std::vector<std::string>;
using Task = std::function<void()>;
using TimerId = std::uint64_t;  // 0 is never a valid id
using SourceId = std::uint64_t; // 0 is never a valid id

/**
 * Another event library's sources joined to a loop's single poll (GLib's
 * main context for the GTK realisation). The loop calls Prepare before it
 * sleeps and Dispatch after, on the loop's own thread, in every mode: the
 * other library keeps no modes of its own.
 */
class PollIntegration
{
public:
    virtual ~PollIntegration() = default;
    /** Appends the descriptors to watch and may shorten timeoutMs (-1: none);
     *  mode is the mode the loop runs in. */
    virtual void Prepare(const std::string& mode, std::vector<pollfd>& fds, int& timeoutMs) = 0;
    /** Gets back the descriptors it appended, with the poll's results.
     *  @return whether it ran anything */
    virtual bool Dispatch(pollfd* fds, std::size_t count) = 0;
};

/**
 * A run loop. Everything that registers or removes work (timers, tasks,
 * sources, Stop, Wake) may be called from any thread; running the loop is for
 * its own thread, and a callback may run the loop again (nested, e.g. in
 * another mode). Callbacks run without the loop's lock held, so they may
 * register or cancel anything, including themselves.
 *
 * Each iteration runs, in this order: the tasks posted before it began (in
 * posting order), the timers due at its start (by due time, then by
 * registration order), then the descriptor sources found readable. Items not
 * registered for the mode being run wait until a run in a mode of theirs.
 */
class RunLoop
{
public:
    using Duration = Clock::Duration;
    using TimePoint = Clock::TimePoint;

    /** Why RunInMode returned. */
    enum class RunResult { Stopped, TimedOut, Handled };

    /** Makes a loop that is not any thread's own (mostly for tests). Prefer Current(). */
    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    /** The calling thread's loop, made on first use, destroyed when the thread ends. */
    static RunLoop& Current();
    /** The program's main loop, or nullptr until SetMain. */
    static RunLoop* Main();
    /** Called once by the program's main thread with its loop (nullptr clears it).
     *  A loop that is destroyed while it is the main loop clears it too. */
    static void SetMain(RunLoop* loop);

    /** Uses another clock (it must outlive this loop). Not while the loop runs. */
    void SetClock(Clock& clock);
    Clock& GetClock() const { return *clock_; }

    /**
     * Adds a timer that first fires `delay` from now. With a positive `repeat`
     * it fires again every `repeat` after its previous due time; when the loop
     * fell behind by more than one period, missed firings are skipped rather
     * than run in a burst. A zero or negative `repeat` means one-shot.
     */
    TimerId AddTimer(Duration delay, Task fn, Duration repeat = Duration::zero(),
                     ModeSet modes = {kDefaultMode});
    /** Cancels a pending timer or delayed task. @return false if it was not pending
     *  (unknown, already fired one-shot, or already cancelled). */
    bool CancelTimer(TimerId id);

    /** Queues fn to run on the loop's next iteration and wakes the loop. */
    void Post(Task fn, ModeSet modes = {kDefaultMode});
    /** Runs fn once, `delay` from now; cancellable with CancelTimer. */
    TimerId PostDelayed(Task fn, Duration delay, ModeSet modes = {kDefaultMode});

    /**
     * Calls onReadable(fd) whenever fd polls readable (or hung up / in error)
     * during a run in one of `modes`. Readiness is level-triggered: the callback
     * must read the data or remove the source, or it is called again at once.
     * The loop never closes fd.
     */
    SourceId AddFdSource(int fd, std::function<void(int fd)> onReadable,
                         ModeSet modes = {kDefaultMode});
    /** @return false if the source was not registered. */
    bool RemoveFdSource(SourceId id);

    /**
     * Runs the loop in `mode` until `until` (on the loop's clock) has passed,
     * Stop() is called, or — when returnAfterHandled — after the first
     * iteration that ran anything. Always runs at least one iteration, so
     * RunInMode(mode, GetClock().Now()) handles what is ready without waiting.
     */
    RunResult RunInMode(const std::string& mode, TimePoint until, bool returnAfterHandled = false);
    /** Runs in the default mode until Stop(). */
    void Run();
    /** Makes the innermost run return (or the next one, if none is running). */
    void Stop();
    /** Wakes the loop if it sleeps, so it re-examines its work. */
    void Wake();
    /** Joins another library's sources to this loop's poll (null: none).
     *  The integration must outlive its registration. Loop thread only. */
    void SetPollIntegration(PollIntegration* integration) { integration_ = integration; }
    PollIntegration* GetPollIntegration() const { return integration_; }

private:
    struct Timer
    {
        std::shared_ptr<Task> fn;
        Duration repeat;
        ModeSet modes;
        TimePoint due;
        std::uint64_t order;
    };
    struct PostedTask
    {
        Task fn;
        ModeSet modes;
        std::uint64_t order;
    };
    struct Source
    {
        int fd;
        std::shared_ptr<std::function<void(int)>> fn;
        ModeSet modes;
    };
    using TimerKey = std::tuple<TimePoint, std::uint64_t, TimerId>;

    static bool InMode(const ModeSet& modes, const std::string& mode);
    bool RunTasks(const std::string& mode, std::uint64_t upTo);
    bool RunTimers(const std::string& mode, TimePoint now);
    bool PollAndRunSources(const std::string& mode, TimePoint until, bool noWait);
    void DrainWake();

    int wakeFd_ = -1;
    Clock* clock_;
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextOrder_ = 1;
    std::map<TimerId, Timer> timers_;
    std::set<TimerKey> timerQueue_;
    std::deque<PostedTask> tasks_;
    std::map<SourceId, Source> sources_;
    bool stopRequested_ = false;
    PollIntegration* integration_ = nullptr;
};

/**
 * Runs fn on the main loop (any mode). With wait = false it is queued. With
 * wait = true on the main thread (the one that called SetMain) it runs at
 * once; from another thread with wait = true, the caller blocks until fn has
 * run, which needs the main thread to be running its loop.
 * @return false (fn not run) when no main loop is set
 */
bool PerformOnMain(Task fn, bool wait);

} // namespace platform
