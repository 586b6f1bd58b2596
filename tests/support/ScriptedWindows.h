#pragma once
// What tests of windows share: finding a control by its identifier in a
// window's view tree, and a scripted user that answers each modal run with
// the next step of a list.

#include "ui/Application.h"
#include "ui/View.h"
#include "ui/Window.h"

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kvtest {

/** The first view, depth first from root itself, whose identifier is id. */
inline platform::ui::View* FindView(platform::ui::View& root, const std::string& id)
{
    if (root.Identifier() == id)
        return &root;
    for (const auto& sub : root.Subviews())
        if (platform::ui::View* found = FindView(*sub, id))
            return found;
    return nullptr;
}

/** The control named id in the window, of type T; throws when there is none
    or it is of another type, so that a wrong name fails the test plainly. */
template <typename T>
T& Find(platform::ui::Window& w, const std::string& id)
{
    auto* v = dynamic_cast<T*>(FindView(*w.ContentView(), id));
    if (v == nullptr)
        throw std::runtime_error("no view " + id);
    return *v;
}

/** The scripted user: one step per window run modally, in order. A run with
    no step left is aborted, so a test that shows one window too many ends
    instead of waiting. */
struct StepUser : platform::ui::ScriptedResponder
{
    using Step = std::function<std::optional<long>(platform::ui::Window&)>;
    std::deque<Step> steps;
    std::optional<long> ModalWindow(platform::ui::Window& w) override
    {
        if (steps.empty())
            return platform::ui::kModalResponseAbort;
        Step step = std::move(steps.front());
        steps.pop_front();
        return step(w);
    }
};

/** The scripted user for a window on a display: one function sees every
    modal run (it may start the run's own checks and let the run go on by
    answering nothing). */
struct WindowHook : platform::ui::ScriptedResponder
{
    std::function<std::optional<long>(platform::ui::Window&)> fn;
    std::optional<long> ModalWindow(platform::ui::Window& w) override { return fn(w); }
};

} // namespace kvtest
