#pragma once
// A window's undo manager: what the window's Undo and Redo (the Edit menu's
// items, Ctrl+Z and Ctrl+Shift+Z) act on when the field being edited has no
// text change of its own to take back.
//
// Changes are recorded as actions that put something back; the actions of
// one user step form a group. Undoing a group runs its actions newest first,
// and whatever they register meanwhile becomes the redo group (and the
// other way round), so an action only has to register its own inverse.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class UndoManager
{
public:
    using Action = std::function<void()>;

    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    /**
     * Records an action that takes back a change of target (any object the
     * caller uses to find its actions again). Outside an open group it is a
     * group of its own. While undoing it goes to the redo list; otherwise
     * to the undo list, and a new change (not a redo) forgets what could
     * be redone. Nothing is recorded while registration is disabled.
     */
    void RegisterUndo(const void* target, Action action);

    /** Groups nest; only the outermost group becomes one step. An empty group records nothing. */
    void BeginUndoGrouping();
    /** Ends the innermost group; false (and nothing done) when none is open. */
    bool EndUndoGrouping();
    int GroupingLevel() const { return level_; }

    bool CanUndo() const { return !undo_.empty() || (level_ > 0 && !open_.actions.empty()); }
    bool CanRedo() const { return !redo_.empty(); }
    /** Ends an open group, then takes back the newest step; false when there is none. */
    bool Undo();
    /** Puts back the step undone last; false when there is none. */
    bool Redo();
    bool IsUndoing() const { return undoing_; }
    bool IsRedoing() const { return redoing_; }

    /** Forgets every step (and the open group). */
    void RemoveAllActions();
    /** Forgets the actions of target; steps left empty go. */
    void RemoveAllActionsWithTarget(const void* target);

    /** Names the step being recorded (the open group, else the newest step). */
    void SetActionName(std::string name);
    std::string UndoActionName() const;
    std::string RedoActionName() const;

    /** The most steps kept (0: no limit); older steps are forgotten first. */
    void SetLevelsOfUndo(std::size_t levels);
    std::size_t LevelsOfUndo() const { return levels_; }
    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }

    void DisableUndoRegistration() { ++disabled_; }
    void EnableUndoRegistration()
    {
        if (disabled_ > 0)
            --disabled_;
    }
    bool IsUndoRegistrationEnabled() const { return disabled_ == 0; }

private:
    struct Entry
    {
        const void* target;
        Action action;
    };
    struct Group
    {
        std::vector<Entry> actions;
        std::string name;
    };
    /** Runs the newest group of from; what it registers becomes a group of the other list. */
    bool Replay(std::vector<Group>& from, bool undoing);
    void Push(Group g);
    void Trim(std::vector<Group>& list) const;

    std::vector<Group> undo_;
    std::vector<Group> redo_;
    Group open_;
    int level_ = 0;
    int disabled_ = 0;
    bool undoing_ = false;
    bool redoing_ = false;
    std::size_t levels_ = 0;
};

} // namespace platform::ui
