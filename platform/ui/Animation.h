#pragma once
// Timed animations over run-loop timers: a duration, a frame rate, a timing
// curve and progress marks, reported to a delegate. A view animation moves
// and fades views (or windows) between two frames.

#include <memory>
#include <optional>
#include <vector>

#include "runloop/RunLoop.h"
#include "ui/Geometry.h"

namespace platform::ui {

class Animation;
class View;
class Window;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
/** Blocking runs the loop in a private mode until the end; the others return at once. */
enum class AnimationBlockingMode { Blocking = 0, Nonblocking = 1, NonblockingThreaded = 2 };

class AnimationDelegate
{
public:
    virtual ~AnimationDelegate() = default;
    virtual bool AnimationShouldStart(Animation&) { return true; }
    virtual void AnimationDidStop(Animation&) {}
    virtual void AnimationDidEnd(Animation&) {}
    virtual void AnimationDidReachProgressMark(Animation&, double /*mark*/) {}
    /** The value for a progress; nullopt leaves it to the curve. */
    virtual std::optional<double> ValueForProgress(Animation&, double /*progress*/) { return std::nullopt; }
};

class Animation
{
public:
    Animation(double durationSeconds, AnimationCurve curve);
    virtual ~Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    double Duration() const { return duration_; }
    void SetDuration(double seconds) { duration_ = seconds < 0 ? 0 : seconds; }
    /** Frames per second; 0 or less means 60. */
    double FrameRate() const { return frameRate_; }
    void SetFrameRate(double fps) { frameRate_ = fps; }
    AnimationCurve Curve() const { return curve_; }
    void SetCurve(AnimationCurve c) { curve_ = c; }
    AnimationBlockingMode BlockingMode() const { return blocking_; }
    void SetBlockingMode(AnimationBlockingMode m) { blocking_ = m; }
    AnimationDelegate* Delegate() const { return delegate_; }
    void SetDelegate(AnimationDelegate* d) { delegate_ = d; }
    /** The modes a non-blocking animation runs in (the common modes unless set). */
    void SetRunLoopModes(ModeSet modes) { modes_ = std::move(modes); }

    /** Marks between 0 and 1, reported once per run each as progress passes them. */
    void AddProgressMark(double mark);
    void RemoveProgressMark(double mark);
    const std::vector<double>& ProgressMarks() const { return marks_; }

    void StartAnimation();
    /** Stops where it is; the delegate hears AnimationDidStop. */
    void StopAnimation();
    bool IsAnimating() const { return timer_ != 0 || blockingRun_; }
    double CurrentProgress() const { return progress_; }
    /** Sets the progress (0..1), reporting marks passed; called for each frame. */
    virtual void SetCurrentProgress(double progress);
    /** The progress through the curve (or the delegate's value). */
    double CurrentValue();

private:
    void Tick();
    void Finish();

    double duration_;
    double frameRate_ = 60;
    AnimationCurve curve_;
    AnimationBlockingMode blocking_ = AnimationBlockingMode::Blocking;
    AnimationDelegate* delegate_ = nullptr;
    ModeSet modes_;
    std::vector<double> marks_;
    std::vector<bool> reached_;
    double progress_ = 0;
    RunLoop* loop_ = nullptr;
    TimerId timer_ = 0;
    bool blockingRun_ = false;
    RunLoop::TimePoint started_{};
    double startProgress_ = 0;
};

/** Fade effects of a view animation. */
enum class ViewAnimationEffect { None, FadeIn, FadeOut };

/** Moves and fades views or windows from a start frame to an end frame. */
class ViewAnimation : public Animation
{
public:
    struct Target
    {
        std::shared_ptr<View> view;     // a view, or
        std::optional<Rect> startFrame; // the current frame when absent
        std::optional<Rect> endFrame;   // the start frame when absent
        ViewAnimationEffect effect = ViewAnimationEffect::None;
        Window* window = nullptr;       // a window when view is null
    };

    explicit ViewAnimation(std::vector<Target> targets);
    void SetCurrentProgress(double progress) override;

private:
    std::vector<Target> targets_;
    bool begun_ = false;
};

} // namespace platform::ui
