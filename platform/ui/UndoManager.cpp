#include "ui/UndoManager.h"

#include <algorithm>
#include <utility>

namespace platform::ui {

void UndoManager::RegisterUndo(const void* target, Action action)
{
    if (disabled_ > 0 || !action)
        return;
    if (level_ > 0)
    {
        open_.actions.push_back({target, std::move(action)});
        return;
    }
    Group g;
    g.actions.push_back({target, std::move(action)});
    Push(std::move(g));
}

void UndoManager::BeginUndoGrouping()
{
    if (level_++ == 0)
        open_ = Group();
}

bool UndoManager::EndUndoGrouping()
{
    if (level_ == 0)
        return false;
    if (--level_ == 0 && !open_.actions.empty())
        Push(std::exchange(open_, Group()));
    return true;
}

void UndoManager::Push(Group g)
{
    if (undoing_)
    {
        redo_.push_back(std::move(g));
        Trim(redo_);
        return;
    }
    // A fresh change makes what was undone unreachable; a redo's own inverse does not.
    if (!redoing_)
        redo_.clear();
    undo_.push_back(std::move(g));
    Trim(undo_);
}

void UndoManager::Trim(std::vector<Group>& list) const
{
    if (levels_ > 0 && list.size() > levels_)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - levels_));
}

bool UndoManager::Replay(std::vector<Group>& from, bool undoing)
{
    if (from.empty())
        return false;
    Group g = std::move(from.back());
    from.pop_back();
    bool& flag = undoing ? undoing_ : redoing_;
    flag = true;
    // The inverse actions registered while replaying form one step, named as the one replayed.
    const int savedLevel = level_;
    Group savedOpen = std::exchange(open_, Group());
    level_ = 1;
    for (auto it = g.actions.rbegin(); it != g.actions.rend(); ++it)
        it->action();
    open_.name = g.name;
    level_ = 0;
    Group inverse = std::exchange(open_, std::move(savedOpen));
    level_ = savedLevel;
    if (!inverse.actions.empty())
    {
        if (undoing)
            redo_.push_back(std::move(inverse)), Trim(redo_);
        else
            undo_.push_back(std::move(inverse)), Trim(undo_);
    }
    flag = false;
    return true;
}

bool UndoManager::Undo()
{
    // An open outermost group is the newest step: close it so that it is what goes back.
    while (level_ > 0)
        EndUndoGrouping();
    return Replay(undo_, true);
}

bool UndoManager::Redo()
{
    while (level_ > 0)
        EndUndoGrouping();
    return Replay(redo_, false);
}

void UndoManager::RemoveAllActions()
{
    // The actions may own what they put back: move them out before they are destroyed,
    // so that a destructor that reaches this manager finds it consistent.
    std::vector<Group> undo = std::move(undo_), redo = std::move(redo_);
    Group open = std::exchange(open_, Group());
    undo_.clear();
    redo_.clear();
}

void UndoManager::RemoveAllActionsWithTarget(const void* target)
{
    std::vector<Entry> dropped;
    auto strip = [&](Group& g) {
        for (auto it = g.actions.begin(); it != g.actions.end();)
            if (it->target == target)
            {
                dropped.push_back(std::move(*it));
                it = g.actions.erase(it);
            }
            else
                ++it;
    };
    for (std::vector<Group>* list : {&undo_, &redo_})
    {
        for (Group& g : *list)
            strip(g);
        list->erase(std::remove_if(list->begin(), list->end(), [](const Group& g) { return g.actions.empty(); }),
                    list->end());
    }
    strip(open_);
}

void UndoManager::SetActionName(std::string name)
{
    if (level_ > 0)
        open_.name = std::move(name);
    else if (!undo_.empty())
        undo_.back().name = std::move(name);
}

std::string UndoManager::UndoActionName() const
{
    if (level_ > 0 && !open_.actions.empty())
        return open_.name;
    return undo_.empty() ? std::string() : undo_.back().name;
}

std::string UndoManager::RedoActionName() const
{
    return redo_.empty() ? std::string() : redo_.back().name;
}

void UndoManager::SetLevelsOfUndo(std::size_t levels)
{
    levels_ = levels;
    Trim(undo_);
    Trim(redo_);
}

} // namespace platform::ui
