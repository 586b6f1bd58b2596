#include "MacFileSysMon.h"

#include <sys/stat.h>

#include <cerrno>

#include "fsmonitor/FsMonitor.h"
#include "notify/LocalNotifications.h"
#include "zot-path.h"
#include "zot-time.h"
#include "zot-utf-norm.h"

namespace {

bool EndsWith(const CStringW& text, const char16_t* tail)
{
    const CStringW t(tail);
    return text.GetLength() >= t.GetLength() && text.Right(t.GetLength()) == t;
}

// Items no one wants synchronised news of: folder metadata of other systems,
// downloads in progress, and index folders.
bool Dropped(const CStringW& path)
{
    if (path.IsEmpty() || EndsWith(path, u".DS_Store"))
        return true;
    const int slash = path.ReverseFind(u'/');
    const CStringW parent = slash > 0 ? path.Left(slash) : CStringW();
    if (XwGetFileExt(path) == u".download" || XwGetFileExt(parent) == u".download")
        return true;
    const CStringW last = path.Mid(slash + 1);
    return path.GetLength() > 12 && last.GetLength() && last[0] == u'.' && EndsWith(path, u"-Spotlight");
}

} // namespace

MacFileSysMon::~MacFileSysMon()
{
    m_bStopRequested.store(true);
    StopWaitRelease();
}

bool MacFileSysMon::StartMonitoring(const CStringW& root, ICopyProgress* progress, bool ignoreOwn, CStringW& errText)
{
    if (m_bStarted.load()) {
        errText = u"can not start monitor, because it already been started";
        return false;
    }
    // A thread that ended on its own is released before a new start.
    StopWaitRelease();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.clear();
        m_bChangesLost = false;
    }
    m_pProgress = nullptr;
    m_bIgnoreOwn = ignoreOwn;
    m_bRootGone.store(true);
    m_bStopRequested.store(false);
    if (root.IsEmpty() || root[0] != u'/') {
        errText.Format(u"not valid path: %s", root.GetString());
        return false;
    }
    m_sRoot = root;
    XwRemoveTailSlash(m_sRoot);
    m_pProgress = progress;
    m_sLastError.Empty();
    if (!Start()) {
        errText = u"cannot start the folder monitor thread";
        return false;
    }
    while (!m_bStarted.load() && IsRunning())
        XwSleepMilliSec(100);
    if (m_bStarted.load())
        return true;
    StopWaitRelease();
    errText = m_sLastError;
    return false;
}

bool MacFileSysMon::StopMonitoring(CStringW&)
{
    m_bStopRequested.store(true);
    StopWaitRelease();
    m_bStarted.store(false);
    return true;
}

uint32_t MacFileSysMon::Run()
{
    platform::FsTreeWatch watch;
    if (watch.Open(XwPathUnicodeToUtf8(m_sRoot).GetString()) != 0) {
        m_sLastError.Format(u"failed to add FSEventStream for path: %s", m_sRoot.GetString());
        return 1;
    }
    m_bRootGone.store(false);
    m_bStarted.store(true);
    const auto handle = [this](const platform::FsTreeWatch::Event& ev) {
        if (ev.kind == platform::FsTreeWatch::Lost) {
            MarkLost();
            return;
        }
        CFsItemChange change;
        change.m_sRelPath = XwPathUtf8ToUnicode(ev.path.c_str());
        XwRemoveTailSlash(change.m_sRelPath);
        if (Dropped(change.m_sRelPath))
            return;
        struct stat st {};
        change.m_tChg = lstat(ev.path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : 0;
        change.m_chgType = CFsItemChange::fsChangeType(int(ev.kind));
        // Every change the kernel reports is complete: there is no
        // half-written item state to wait for here.
        AddChangedItem(change, true);
    };
    while (!m_bStopRequested.load() && !IsStopRequested()) {
        if (watch.Poll(1000, handle) != 0)
            break;
        if (watch.RootGone() && !m_bRootGone.load()) {
            m_bRootGone.store(true);
            NoteMonitorRootChanged();
        }
    }
    return 0;
}

void MacFileSysMon::AddChangedItem(CFsItemChange change, bool completed)
{
    // Relative to the root, both sides composed, letter case ignored.
    const CStringW path = ComposeUnicode(change.m_sRelPath);
    const CStringW root = ComposeUnicode(m_sRoot);
    if (path.GetLength() >= root.GetLength() && path.Left(root.GetLength()).CompareNoCase(root) == 0)
        change.m_sRelPath = path.Mid(root.GetLength());
    else
        change.m_sRelPath.Empty();
    NoteFileSystemChanged(change, completed);
    if (!completed)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.push_back(change);
    if (m_pending.size() > kMaxPending) {
        m_pending.erase(m_pending.begin());
        m_bChangesLost = true;
        NoteFileMonitorOverFlowed();
    }
}

void MacFileSysMon::MarkLost()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_bChangesLost = true;
    NoteFileMonitorOverFlowed();
}

bool MacFileSysMon::GetChanged(ZOT::CZotList<CFsItemChange>& list, bool& lost)
{
    if (m_bRootGone.load())
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bChangesLost) {
        lost = true;
        m_pending.clear();
        CFsItemChange all;
        all.m_chgType = CFsItemChange::Lost;
        all.m_tChg = CTime::GetCurrentTime().GetTime();
        list.AddTail(all);
    } else {
        for (const CFsItemChange& change : m_pending) {
            bool known = false;
            for (POSITION pos = list.GetHeadPosition(); pos && !known;)
                known = list.GetNext(pos).m_sRelPath == change.m_sRelPath;
            if (!known)
                list.AddTail(change);
        }
        m_pending.clear();
    }
    m_bChangesLost = false;
    return true;
}

void MacFileSysMon::NoteFileSystemChanged(const CFsItemChange& change, bool completed)
{
    platform::UserInfo info{{"FSMItemNotificationKey", XwPathUnicodeToUtf8(change.m_sRelPath).GetString()},
                            {"FSMItemChangeTypeKey", std::to_string(int(change.m_chgType))},
                            {"FSMOpCompletedNotificationKey", completed ? "1" : "0"}};
    platform::NotificationCenter::Default().Post("FSMNoteFSChangedNotification", nullptr, info);
    if (m_pProgress && completed)
        m_pProgress->cbSetStopBySourceFileChange(ZotConcatFilePath(m_sRoot, change.m_sRelPath));
}

void MacFileSysMon::NoteFileMonitorOverFlowed()
{
    platform::NotificationCenter::Default().Post("FSMChangesWasLostNotification");
}

void MacFileSysMon::NoteMonitorRootChanged()
{
    platform::NotificationCenter::Default().Post(
        "FSMRootChangedNotification", nullptr,
        {{"FSMRootPathNotificationKey", XwPathUnicodeToUtf8(m_sRoot).GetString()}});
}
