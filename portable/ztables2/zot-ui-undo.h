#pragma once
// The toolkit's undo vocabulary: a snapshot handed to an undo queue, the
// object that takes snapshots of its own state and puts them back, and the
// queue itself. The back end realises the queue over its window's undo
// manager; elements keep a pointer to one (SetUndoQueue) for the
// application.

#include "zot-ui-values.h"

/**
 * One snapshot in an undo queue. The queue owns it from the moment it is
 * handed over and calls Destroy exactly once when it is done with it.
 */
class IZotUIUndoData
{
public:
    /** The queue is done with the snapshot: free it. */
    virtual void Destroy() = 0;
    virtual ~IZotUIUndoData() = default;
};

/** Whatever the snapshots of a queue are taken from and put back into (a document). */
class IZotUIUndoSource
{
public:
    /** A snapshot of the present state; null when none can be taken (nothing then goes back). */
    virtual IZotUIUndoData* TakeUndoSnapshot() = 0;
    /** Puts a snapshot back (undo true, redo false); the snapshot stays the queue's. */
    virtual void PutBackUndoSnapshot(const IZotUIUndoData* data, bool undo) = 0;

protected:
    ~IZotUIUndoSource() = default;
};

class IZotUIUndoQueue
{
public:
    /**
     * Records a change of source: before is the state before it, owned by
     * the queue from here on. A change under the same tag (a named tag's
     * name, or an element tag's element) and source as the newest step,
     * with nothing undone in between and the step not ended, joins that
     * step: its before is destroyed at once, since the step already goes
     * back to an older state. An untagged change is always a step of its
     * own. A null before records nothing.
     */
    virtual void AddChange(const CZotUIUndoTag& tag, IZotUIUndoSource* source, IZotUIUndoData* before) = 0;
    /** Ends the newest step: the next change starts another even under the same tag. */
    virtual void EndStep() = 0;
    virtual bool CanUndo() = 0;
    virtual bool CanRedo() = 0;
    virtual bool Undo() = 0;
    virtual bool Redo() = 0;
    /** Destroys every snapshot of source (it goes away or reloads). */
    virtual void RemoveChangesOf(IZotUIUndoSource* source) = 0;
    virtual void RemoveAll() = 0;

protected:
    ~IZotUIUndoQueue() = default;
};
