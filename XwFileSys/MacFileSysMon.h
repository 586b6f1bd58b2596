#pragma once
// Watches one folder tree on the local disk and keeps the changes seen in
// it until they are taken, for the monitoring operations of the local file
// system. A thread of its own reads the kernel's notices in one-second
// slices. At most 4000 changes are kept; beyond that the taker is told to
// scan the whole tree again.
//
// Notifications on the process's local notification centre:
// "FSMNoteFSChangedNotification" ("FSMItemNotificationKey": the relative
// path, "FSMItemChangeTypeKey": the kind, "FSMOpCompletedNotificationKey":
// "1"), "FSMChangesWasLostNotification" and "FSMRootChangedNotification"
// ("FSMRootPathNotificationKey": the root).

#include <atomic>
#include <mutex>
#include <vector>

#include "XwFileSys.h"
#include "zot-thread.h"

class MacFileSysMon : public ZotThreadImpl<MacFileSysMon>
{
public:
    static constexpr size_t kMaxPending = 4000;

    MacFileSysMon() = default;
    ~MacFileSysMon() override;

    /**
     * Starts watching an absolute folder path. Changes of this process
     * cannot be told apart from others', so ignoreOwn is only kept.
     * @return false with "can not start monitor, because it already been
     *         started", "not valid path: %s", or why watching failed
     */
    bool StartMonitoring(const CStringW& root, ICopyProgress* progress, bool ignoreOwn, CStringW& errText);
    /** Stops the thread and waits for it; always true. */
    bool StopMonitoring(CStringW& errText);
    /**
     * Moves the kept changes, oldest first, into list (a path already in
     * list is not added again). After an overflow list gets one change of
     * kind 9 with an empty path instead, and lost is set.
     * @return false (nothing taken) before watching started or after the
     *         root went away
     */
    bool GetChanged(ZOT::CZotList<CFsItemChange>& list, bool& lost);

    bool IsRootGone() const { return m_bRootGone.load(); }

    uint32_t Run();

protected:
    virtual void NoteFileSystemChanged(const CFsItemChange& change, bool completed);
    virtual void NoteFileMonitorOverFlowed();
    virtual void NoteMonitorRootChanged();

private:
    void AddChangedItem(CFsItemChange change, bool completed);
    void MarkLost();

    CStringW m_sRoot;
    ICopyProgress* m_pProgress = nullptr;
    std::mutex m_lock;
    std::vector<CFsItemChange> m_pending;
    bool m_bChangesLost = false;
    CStringW m_sLastError;
    bool m_bIgnoreOwn = false;
    std::atomic<bool> m_bRootGone{true};
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bStopRequested{false};
};
