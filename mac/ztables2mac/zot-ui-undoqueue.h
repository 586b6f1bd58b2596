#pragma once
// The undo queue of a toolkit window, over its layer window's undo manager:
// each step is one action there that puts a snapshot back into its source
// and registers the snapshot it took just before as the way back. So the
// window's Undo and Redo (Edit menu, Ctrl+Z, Ctrl+Shift+Z) replay the
// steps, and the text typing of the field being edited still goes first.
//
// Main thread only.

#include <memory>
#include <set>

#include "ui/UndoManager.h"
#include "zot-ui-undo.h"

class CZotUIUndoQueue : public IZotUIUndoQueue
{
public:
    /** The manager must outlive the queue (the window's, or a test's own). */
    explicit CZotUIUndoQueue(platform::ui::UndoManager& manager);
    /** Drops its steps from the manager, destroying their snapshots. */
    virtual ~CZotUIUndoQueue();
    CZotUIUndoQueue(const CZotUIUndoQueue&) = delete;
    CZotUIUndoQueue& operator=(const CZotUIUndoQueue&) = delete;

    void AddChange(const CZotUIUndoTag& tag, IZotUIUndoSource* source, IZotUIUndoData* before) override;
    void EndStep() override { m_pLastStep.reset(); }
    bool CanUndo() override { return m_Manager.CanUndo(); }
    bool CanRedo() override { return m_Manager.CanRedo(); }
    bool Undo() override { return m_Manager.Undo(); }
    bool Redo() override { return m_Manager.Redo(); }
    void RemoveChangesOf(IZotUIUndoSource* source) override;
    void RemoveAll() override;

    platform::ui::UndoManager& Manager() { return m_Manager; }

private:
    struct CSnapshot;
    /** Registers the action that puts snapshot back into source. */
    void Register(IZotUIUndoSource* source, std::shared_ptr<CSnapshot> snapshot);

    platform::ui::UndoManager& m_Manager;
    std::set<IZotUIUndoSource*> m_Sources;
    /** The newest step while a change may still join it. */
    std::weak_ptr<CSnapshot> m_pLastStep;
    CZotUIUndoTag m_LastTag;
    IZotUIUndoSource* m_pLastSource = nullptr;
    /** The manager's step count when the newest step was recorded: anything
     *  registered there since keeps a change from joining. */
    std::size_t m_nLastCount = 0;
};
