#include "ui/Animation.h"

#include <algorithm>
#include <cmath>

#include "ui/Application.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace platform::ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kAnimationBlockingMode = "animation-blocking";

double Ease(AnimationCurve curve, double t)
{
    switch (curve)
    {
    case AnimationCurve::EaseInOut: return (1 - std::cos(kPi * t)) / 2;
    case AnimationCurve::EaseIn: return 1 - std::cos(t * kPi / 2);
    case AnimationCurve::EaseOut: return std::sin(t * kPi / 2);
    case AnimationCurve::Linear: break;
    }
    return t;
}

} // namespace

Animation::Animation(double durationSeconds, AnimationCurve curve)
    : duration_(durationSeconds < 0 ? 0 : durationSeconds), curve_(curve)
{
}

Animation::~Animation()
{
    if (timer_ != 0 && loop_ != nullptr)
        loop_->CancelTimer(timer_);
}

void Animation::AddProgressMark(double mark)
{
    mark = std::clamp(mark, 0.0, 1.0);
    if (std::find(marks_.begin(), marks_.end(), mark) != marks_.end())
        return;
    marks_.insert(std::upper_bound(marks_.begin(), marks_.end(), mark), mark);
    reached_.assign(marks_.size(), false);
    for (std::size_t i = 0; i < marks_.size(); ++i)
        reached_[i] = marks_[i] <= progress_ && progress_ > 0;
}

void Animation::RemoveProgressMark(double mark)
{
    auto it = std::find(marks_.begin(), marks_.end(), mark);
    if (it == marks_.end())
        return;
    reached_.erase(reached_.begin() + (it - marks_.begin()));
    marks_.erase(it);
}

void Animation::StartAnimation()
{
    if (IsAnimating())
        return;
    if (delegate_ != nullptr && !delegate_->AnimationShouldStart(*this))
        return;
    // A finished animation starts over; a stopped one goes on from where it stopped.
    if (progress_ >= 1)
        progress_ = 0;
    if (progress_ == 0)
        reached_.assign(marks_.size(), false);
    loop_ = &App().Loop();
    started_ = loop_->GetClock().Now();
    startProgress_ = progress_;
    const double fps = frameRate_ > 0 ? frameRate_ : 60;
    const auto interval = std::chrono::duration_cast<RunLoop::Duration>(std::chrono::duration<double>(1 / fps));
    const bool blocking = blocking_ == AnimationBlockingMode::Blocking;
    ModeSet modes = blocking ? ModeSet{kAnimationBlockingMode} : (modes_.empty() ? CommonModes() : modes_);
    timer_ = loop_->AddTimer(interval, [this] { Tick(); }, interval, std::move(modes));
    if (!blocking)
        return;
    blockingRun_ = true;
    while (timer_ != 0)
        loop_->RunInMode(kAnimationBlockingMode, RunLoop::TimePoint::max(), true);
    blockingRun_ = false;
}

void Animation::StopAnimation()
{
    if (timer_ == 0)
        return;
    loop_->CancelTimer(timer_);
    timer_ = 0;
    if (delegate_ != nullptr)
        delegate_->AnimationDidStop(*this);
}

void Animation::Tick()
{
    const double elapsed = std::chrono::duration<double>(loop_->GetClock().Now() - started_).count();
    const double p = duration_ > 0 ? std::min(1.0, startProgress_ + elapsed / duration_) : 1.0;
    SetCurrentProgress(p);
    if (p >= 1 && timer_ != 0)
        Finish();
}

void Animation::Finish()
{
    loop_->CancelTimer(timer_);
    timer_ = 0;
    // The delegate may start the animation again from here.
    if (delegate_ != nullptr)
        delegate_->AnimationDidEnd(*this);
}

void Animation::SetCurrentProgress(double progress)
{
    progress_ = std::clamp(progress, 0.0, 1.0);
    for (std::size_t i = 0; i < marks_.size(); ++i)
        if (!reached_[i] && marks_[i] <= progress_)
        {
            reached_[i] = true;
            if (delegate_ != nullptr)
                delegate_->AnimationDidReachProgressMark(*this, marks_[i]);
        }
}

double Animation::CurrentValue()
{
    if (delegate_ != nullptr)
        if (std::optional<double> v = delegate_->ValueForProgress(*this, progress_))
            return *v;
    return Ease(curve_, progress_);
}

ViewAnimation::ViewAnimation(std::vector<Target> targets)
    : Animation(0.5, AnimationCurve::EaseInOut), targets_(std::move(targets))
{
    SetBlockingMode(AnimationBlockingMode::Nonblocking);
}

void ViewAnimation::SetCurrentProgress(double progress)
{
    Animation::SetCurrentProgress(progress);
    if (!begun_)
    {
        begun_ = true;
        for (Target& t : targets_)
        {
            const Rect current = t.view ? t.view->Frame() : t.window != nullptr ? t.window->Frame() : Rect();
            if (!t.startFrame)
                t.startFrame = current;
            if (!t.endFrame)
                t.endFrame = t.startFrame;
        }
    }
    const double v = CurrentValue();
    auto lerp = [v](double a, double b) { return a + (b - a) * v; };
    for (const Target& t : targets_)
    {
        const Rect f(lerp(t.startFrame->MinX(), t.endFrame->MinX()), lerp(t.startFrame->MinY(), t.endFrame->MinY()),
                     lerp(t.startFrame->Width(), t.endFrame->Width()), lerp(t.startFrame->Height(), t.endFrame->Height()));
        const double alpha = t.effect == ViewAnimationEffect::FadeIn ? v : t.effect == ViewAnimationEffect::FadeOut ? 1 - v : 1;
        if (t.view)
        {
            t.view->SetFrame(f);
            if (t.effect != ViewAnimationEffect::None)
            {
                t.view->SetAlphaValue(alpha);
                t.view->SetHidden(t.effect == ViewAnimationEffect::FadeOut && progress >= 1);
            }
        }
        else if (t.window != nullptr)
        {
            t.window->SetFrame(f);
            if (t.effect != ViewAnimationEffect::None)
            {
                t.window->SetAlphaValue(alpha);
                if (t.effect == ViewAnimationEffect::FadeIn && !t.window->IsVisible())
                    t.window->OrderFront();
                if (t.effect == ViewAnimationEffect::FadeOut && progress >= 1)
                    t.window->OrderOut();
            }
        }
    }
}

} // namespace platform::ui
