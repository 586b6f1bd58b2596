// Multi-step logins as the editor builds them: ordering the steps of a
// chain, making login ids, and writing a login's links into both logins
// they join.

#include "QVSettings.h"

#include <algorithm>
#include <vector>

#include "QvPrompts.h"
#include "zot-time.h"

namespace {

/** The links of name in map (empty when it is not a key). */
const CQvObjectNameArray* LinksOf(const CQvLoginLinkMap& map, const CQvObjectName& name)
{
    // The returned pointer reaches into the map itself, so it holds only while the map is left
    // unchanged. DistanceOnPath relies on this: it walks the list through the pointer and never
    // writes to the map.
    const auto* pair = map.Lookup(name);
    return pair ? &pair->m_value : nullptr;
}

// Counts the links on the longest way back to a step with nothing before it. If C has A and B
// before it and B has A, then A gives 0, B gives 1 and C gives 2, not the 1 of its direct link to
// A. In a cycle of two steps both get 2, because the step met again adds 0.
int DistanceOnPath(const CQvObjectName& name, const CQvLoginLinkMap& beforeMap, std::vector<CQvObjectName>& path)
{
    // Stored links can form a cycle (a synchronised copy, an edit in two
    // places); a step met again ends that path instead of recursing forever.
    if (std::find(path.begin(), path.end(), name) != path.end())
        return 0;
    const CQvObjectNameArray* before = LinksOf(beforeMap, name);
    if (!before || before->IsEmpty())
        return 0;
    path.push_back(name);
    int longest = 0;
    for (size_t i = 0; i < before->GetCount(); ++i)
        longest = std::max(longest, DistanceOnPath((*before)[i], beforeMap, path));
    // The path holds only the steps of the current branch. Without this removal a step shared by
    // two branches would look like a cycle on the second visit and count as 0.
    path.pop_back();
    return longest + 1;
}

/** Opens the login for a change; shows a failure, reports a cancelled prompt. */
bool OpenForChange(CQVSettings& settings, CQvLockingPtrWithSync<CQVSettings::CQVPasscard>& ptr,
                   const CQvObjectName& name, void* window, bool& cancelled)
{
    CStringW errText;
    // Three outcomes are told apart: S_OK is an opened login, a negative value a failure, and any
    // other value a cancelled prompt. The cancelled flag is only ever set here, so callers must
    // start it as false.
    const HRESULT hr = settings.UpdatePasscard(ptr, errText, window, 0, true, name, CStringW());
    if (hr == S_OK)
        return true;
    if (hr < 0)
        QvErrorBox(QVB_ERROR, window, errText.GetString());
    else
        cancelled = true;
    return false;
}

bool StoreChanged(CQvLockingPtrWithSync<CQVSettings::CQVPasscard>& ptr, void* window)
{
    CStringW errText;
    if (ptr->StorePasscard(false, errText))
        return true;
    // The login is let go before the message box opens, so that it is not held while the box waits
    // for the user.
    ptr.Release();
    QvErrorBox(QVB_ERROR, window, errText.GetString());
    return false;
}

} // namespace

// ---- the steps of a chain --------------------------------------------------------------

int CLoginStepData::Compare(const CLoginStepData& a, const CLoginStepData& b)
{
    if (a.m_nDistance != b.m_nDistance)
        return a.m_nDistance < b.m_nDistance ? -1 : 1;
    const bool weightedA = a.m_nWeight > 0;
    const bool weightedB = b.m_nWeight > 0;
    if (weightedA != weightedB)
        return weightedA ? -1 : 1;
    if (a.m_nWeight != b.m_nWeight)
        return a.m_nWeight > b.m_nWeight ? -1 : 1;
    // The second comparison decides only between names the first one finds equal, which keeps the
    // order of such steps fixed.
    const int byName = a.m_Name.CompareName(b.m_Name, false);
    return byName != 0 ? byName : a.m_Name.CompareName(b.m_Name, true);
}

bool CQVSettings::IsMultistepLoginEntryPoint(const CQvObjectName& name)
{
    // A login whose links cannot be read is not an entry point: the empty list counts only after a
    // successful read.
    CQvObjectNameArray before;
    return GetMultiStepLoginInfo(name, nullptr, nullptr, &before, nullptr) && before.IsEmpty();
}

bool CQVSettings::GetLoginSteps(const CQvObjectName& entry, CQvObjectNameArray* names, ZOT::CZotArray<int>* distances,
                                CQvLoginLinkMap* beforeMap, CQvLoginLinkMap* afterMap)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GetLoginSteps");
    lock.Lock();
    CQvLoginLinkMap ownBefore, ownAfter;
    // A caller's map is filled in place and should come in empty: a step already in the before map
    // is taken as visited, so its links are not followed.
    CQvLoginLinkMap& before = beforeMap ? *beforeMap : ownBefore;
    CQvLoginLinkMap& after = afterMap ? *afterMap : ownAfter;
    const bool found = DoGetLoginSteps(entry, before, after);
    if (!names && !distances)
        return found;

    std::vector<CLoginStepData> steps;
    // The before map has a key for each step reached, even one with nothing before it, so walking
    // its keys lists the whole chain. The map's own order means nothing, hence the sort below.
    for (POSITION pos = before.GetStartPosition(); pos;) {
        CQvObjectName step;
        CQvObjectNameArray links;
        before.GetNextAssoc(pos, step, links);
        // With the weight 0 for all steps, those at equal distance are ordered by name.
        steps.emplace_back(GetStepDistanceFromEntry(step, before), step, 0);
    }
    std::sort(steps.begin(), steps.end(),
              [](const CLoginStepData& a, const CLoginStepData& b) { return CLoginStepData::Compare(a, b) < 0; });
    for (const CLoginStepData& step : steps) {
        if (names)
            names->Add(step.m_Name);
        if (distances)
            distances->Add(step.m_nDistance);
    }
    return found;
}

// Spreads from one login over the links in both directions, so any step of a chain finds the rest.
// Neighbours that cannot be read are left out of both maps; the result tells only whether this
// login itself was read.
bool CQVSettings::DoGetLoginSteps(const CQvObjectName& name, CQvLoginLinkMap& beforeMap, CQvLoginLinkMap& afterMap)
{
    if (beforeMap.Lookup(name))
        return true;
    CQvObjectNameArray before, after;
    if (!GetMultiStepLoginInfo(name, nullptr, nullptr, &before, &after))
        return false;
    // Both entries must be stored before the recursion. From B in A-B-C the walk goes to A, whose
    // link leads back to B; finding B's key ends it there, where otherwise it would never end.
    beforeMap.SetAt(name, before);
    afterMap.SetAt(name, after);
    for (size_t i = 0; i < before.GetCount(); ++i)
        DoGetLoginSteps(before[i], beforeMap, afterMap);
    for (size_t i = 0; i < after.GetCount(); ++i)
        DoGetLoginSteps(after[i], beforeMap, afterMap);
    return true;
}

int CQVSettings::GetStepDistanceFromEntry(const CQvObjectName& name, const CQvLoginLinkMap& beforeMap)
{
    std::vector<CQvObjectName> path;
    return std::max(0, DistanceOnPath(name, beforeMap, path));
}

// ---- ids ------------------------------------------------------------------------------------

CStringW CQVSettings::GeneratePasscardUniqueID()
{
    CQvSingleLock lock(&g_csLocalDataAccess, "GeneratePasscardUniqueID");
    lock.Lock();
    UpdatePasscardUniqueIDCache();
    const CStringW now = CTime(QvClock().Now()).FormatGmt(u"%c");
    // Issued ids are remembered only for one data folder and one time text; when either changes,
    // the list starts anew.
    const CStringW key = m_pathRootUserDataDir + u"\n" + now;
    if (key != m_sIssuedPasscardIdsKey) {
        m_aIssuedPasscardIds.RemoveAll();
        m_sIssuedPasscardIdsKey = key;
    }
    const auto taken = [this](const CStringW& id) {
        if (m_mapUniqueIds.Lookup(id))
            return true;
        for (size_t i = 0; i < m_aIssuedPasscardIds.GetCount(); ++i)
            if (m_aIssuedPasscardIds[i] == id)
                return true;
        return false;
    };
    // Three calls within one second give the plain time, then the time with " #1", then with "
    // #2".
    CStringW id = now;
    for (int n = 1; taken(id); ++n)
        id.Format(u"%s #%d", now.GetString(), n);
    // Remembered at once, because the login that gets this id is stored later and until then the
    // stored ids do not show it.
    m_aIssuedPasscardIds.Add(id);
    return id;
}

void CQVSettings::GetPasscardIDList(const CQvObjectNameArray& names, ZOT::CZotArray<CStringW>& ids)
{
    for (size_t i = 0; i < names.GetCount(); ++i) {
        CStringW id;
        // An unreadable login still adds an entry, an empty one, so that the ids stay in step with
        // the names.
        if (!GetMultiStepLoginInfo(names[i], nullptr, &id, nullptr, nullptr))
            id.Empty();
        ids.Add(id);
    }
}

void CQVSettings::SetPasscardsBeforeAfter(CPasscard& login, const CQvObjectNameArray& names, bool before)
{
    ZOT::CZotArray<CStringW> ids;
    GetPasscardIDList(names, ids);
    CPasscard::CNameList list;
    for (size_t i = 0; i < ids.GetCount(); ++i)
        list.AddTail(ids[i]);
    if (before)
        login.SetPasscardsBefore(list);
    else
        login.SetPasscardsAfter(list);
}

// ---- changing chains ------------------------------------------------------------------------

bool CQVSettings::InsertPasscardIntoMultistepLogin(const CQvObjectName& name, const CQvObjectNameArray& before,
                                                   const CQvObjectNameArray& after, void* window, bool& cancelled)
{
    // The new id and the neighbours' ids are read before the login is
    // opened: reading them may load other logins and rescan the folder,
    // which must not happen to the opened login between its load and store.
    const CStringW id = GeneratePasscardUniqueID();
    // A scratch login that only carries the two id lists until the real one is open.
    CPasscard links;
    SetPasscardsBeforeAfter(links, before, true);
    SetPasscardsBeforeAfter(links, after, false);
    {
        CQvLockingPtrWithSync<CQVPasscard> ptr("InsertPasscardIntoMultistepLogin");
        if (!OpenForChange(*this, ptr, name, window, cancelled))
            return false;
        ptr->SetPasscardID(id);
        ptr->SetPasscardsBefore(links.m_lsPasscardsBefore);
        ptr->SetPasscardsAfter(links.m_lsPasscardsAfter);
        if (!StoreChanged(ptr, window))
            return false;
        // Released before the neighbours are opened: their password prompts
        // must not come up while this login's lock is held.
    }
    // The flags mirror the lists: logins before this one get its id among their after links, and
    // the other way round. Putting B between A and C writes B's id as "after" into A and as
    // "before" into C.
    if (!AddRemovePasscardBeforeAfter(id, before, true, false, window, cancelled))
        return false;
    return AddRemovePasscardBeforeAfter(id, after, true, true, window, cancelled);
}

// The before flag names the list changed inside each neighbour, not the side on which the
// neighbours stand. Each login is stored in its turn, so a false result leaves the earlier ones
// changed.
bool CQVSettings::AddRemovePasscardBeforeAfter(const CStringW& id, const CQvObjectNameArray& names, bool add,
                                               bool before, void* window, bool& cancelled)
{
    for (size_t i = 0; i < names.GetCount(); ++i) {
        // Declared inside the loop so that one neighbour is released before the next is opened and
        // may prompt.
        CQvLockingPtrWithSync<CQVPasscard> ptr("AddRemovePasscardBeforeAfter");
        if (!OpenForChange(*this, ptr, names[i], window, cancelled))
            return false;
        if (add && before)
            ptr->AddPasscardBefore(id);
        else if (add)
            ptr->AddPasscardAfter(id);
        else if (before)
            ptr->RemovePasscardBefore(id);
        else
            ptr->RemovePasscardAfter(id);
        if (!StoreChanged(ptr, window))
            return false;
    }
    return true;
}

// Only the neighbours are changed; the login keeps its own id and links.
bool CQVSettings::RemovePasscardFromMultistepLogin(const CQvObjectName& name, void* window, bool& cancelled)
{
    CStringW id;
    CQvObjectNameArray before, after;
    if (!GetMultiStepLoginInfo(name, nullptr, &id, &before, &after))
        return false;
    if (!AddRemovePasscardBeforeAfter(id, before, false, false, window, cancelled))
        return false;
    return AddRemovePasscardBeforeAfter(id, after, false, true, window, cancelled);
}

// On input skipUnlink leaves the neighbours alone; on output it turns true when the user cancels a
// prompt. A caller that passes the same variable to the next deletion thus causes no more prompts
// for neighbours.
bool CQVSettings::DeletePasscardAndRemoveFromMultistepLogin(const CQvObjectName& name, void* window,
                                                            bool& skipUnlink, CStringW& errText)
{
    const bool skip = skipUnlink;
    // The links are read while the file is still there.
    CStringW id;
    CQvObjectNameArray before, after;
    const bool linked = GetMultiStepLoginInfo(name, nullptr, &id, &before, &after);
    // Deletion comes before unlinking, so a failed deletion leaves the neighbours' links as they
    // were.
    if (!DeletePasscard(name, errText))
        return false;
    if (linked && !skip) {
        bool cancelled = false;
        if (AddRemovePasscardBeforeAfter(id, before, false, false, window, cancelled))
            AddRemovePasscardBeforeAfter(id, after, false, true, window, cancelled);
        if (cancelled)
            skipUnlink = true;
    }
    // True means the login was deleted, even if unlinking a neighbour failed or was cancelled.
    return true;
}
