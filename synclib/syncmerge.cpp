/*
 * Works out what must happen to each pair of items so that both sides agree again.
 * XwDiffBetweenFolderStates first compares one side's listing with its stored state and marks
 * changes as requests for a new generation. XwMergeFolderStates then weighs both sides' generation
 * lists and sets an action per pair. XwLeftRightTimeShift last turns copies explained by a clock
 * shift into time corrections. All three pass their results on through the pair data in the tree,
 * so the order matters: the merge reads flags and times from the first step, and the last step
 * considers only copy actions already chosen.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <map>
#include <unordered_map>
#include <vector>

#include "XwFsTransfer.h"
#include "synctext.h"
#include "zot-http.h"
#include "zot-ticket.h"
#include "zot-trace.h"

#include "syncjob.h"
#include "syncscan.h"
#include "zot-url.h"

// True when the two times differ by a non-zero number of whole hours, give or take 2 seconds.
// Equal times therefore give false with hours 0.
bool XwIsWholeHourDiff(uint32_t a, uint32_t b, int& hours)
{
    // The unsigned difference is read as signed, so an earlier a gives a negative shift. Adding or
    // subtracting half an hour rounds to the nearest hour: 7199 becomes 8999 / 3600 = 2, and 7199
    // is 1 second off 7200, so the result is 2 hours.
    const int32_t d = int32_t(a - b);
    const int64_t h = (int64_t(d) + (d >= 0 ? 1800 : -1800)) / 3600;
    if (h != 0 && std::llabs(int64_t(d) - 3600 * h) <= 2) {
        hours = int(h);
        return true;
    }
    hours = 0;
    return false;
}

// Kind and existence must agree first. Folders and absent items are then equal whatever their size
// or time; other items need the same size and accurate times at most 2 seconds apart. Names are
// left to the caller.
bool XwStateEqualWithoutName(const CFileState& a, const CFileState& b)
{
    if (a.KindBits() != b.KindBits() || a.Exists() != b.Exists())
        return false;
    return a.IsFolder() || !a.Exists() ||
           (a.m_size.Get() == b.m_size.Get() && std::llabs(int64_t(a.m_timeAccu) - int64_t(b.m_timeAccu)) <= 2);
}

// An empty m_sFsName means that the side spells the name as the pair does, so the pair's name
// stands in.
CStringW XwGetFsItemCurName(const SyncTreeNode* node, int side)
{
    const CStringW& n = node->m_data.m_fstat[side].m_sFsName;
    return n.IsEmpty() ? node->m_data.m_sName : n;
}

CStringW XwGetFsItemOldName(const SyncTreeNode* node, int side)
{
    const CStringW& n = node->m_data.m_fstatOld[side].m_sFsName;
    return n.IsEmpty() ? node->m_data.m_sName : n;
}

// Tells which side has moved on: 1 left, -1 right, 0 neither, 2 both or no common history. Both
// lists must be ascending. For result 2, detail is 1 without a common tag and 2 when both went on
// after one. For result 0, detail 1 says that the lists are not identical and should be merged.
// Left {100, 200} against right {100} gives 1; against {100, 300} it gives 2 with detail 2.
int CompareGenerations(const CSyncPairAndAction& pair, int& detail)
{
    const CGenerationTagList& gl = pair.m_generations[0];
    const CGenerationTagList& gr = pair.m_generations[1];
    const int nl = gl.GetSize(), nr = gr.GetSize();
    int i = 0, j = 0, lastL = -1, lastR = -1;
    bool near = false, diverged = false;
    while (i < nl && j < nr) {
        const uint32_t a = gl[i].m_tag, b = gr[j].m_tag;
        // Tags up to 2 seconds apart count as the same generation, but near remembers that the
        // numbers differ, so that the lists are evened out later.
        if (std::llabs(int64_t(a) - int64_t(b)) <= 2) {
            lastL = i++;
            lastR = j++;
            near = near || a != b;
        } else {
            // The smaller tag has no partner further on in the other ascending list, so only its
            // side advances. Left {100, 200, 300} and right {100, 300} still meet at 300 and end
            // as equal with detail 1.
            diverged = true;
            if (a < b)
                ++i;
            else
                ++j;
        }
    }
    // A requested generation has no tag yet but counts as one more at the end of the list. With
    // requests on both sides each has something the other lacks, and the result is 2.
    const int totalL = nl + (pair.m_SideData[0].Get(CSyncSideData::kRequestNewGen) ? 1 : 0);
    const int totalR = nr + (pair.m_SideData[1].Get(CSyncSideData::kRequestNewGen) ? 1 : 0);
    // The side with tags left over is newer only if the other side's last matched tag is also its
    // last one, pending request included. Anything beyond it means that the other side changed as
    // well.
    auto newer = [&](int lastOther, int totalOther, int result) {
        if (lastOther < 0) {
            detail = 1;
            return 2;
        }
        if (totalOther > lastOther + 1) {
            detail = 2;
            return 2;
        }
        detail = 0;
        return result;
    };
    if (totalL > i)
        return newer(lastR, totalR, 1);
    if (totalR > j)
        return newer(lastL, totalL, -1);
    detail = near || diverged ? 1 : 0;
    return 0;
}

namespace {

CStringW NormalName(const CFileState& st, const CStringW& name)
{
    bool changed = false;
    return XwNormalizePath(st.m_sFsName.IsEmpty() ? name : st.m_sFsName, changed);
}

bool Within2(uint32_t a, uint32_t b) { return std::llabs(int64_t(a) - int64_t(b)) <= 2; }

// A missing file system counts as not exact, so callers may pass null.
bool KeepsExactTimes(XwFileSys* fs)
{
    return fs && fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) && !fs->GetBool(XwFileSys::FSP_COARSE_TIMES) &&
           !fs->GetBool(XwFileSys::FSP_FAT_LIKE);
}

// Tells the actions that leave file contents and times alone from those that copy or correct;
// Check uses it to see whether a decision claims that the files match.
bool IsStateOnly(int32_t a)
{
    return a == EA_NO_COPY || a == EA_COPY_STATE_MERGE_GENS || a == EA_COPY_STATE_RIGHT_TO_LEFT ||
           a == EA_COPY_STATE_LEFT_TO_RIGHT;
}

// A conflict leaves both sides as they are, so the pending requests are dropped with it and
// neither side is marked as the newer one.
void ClearRequests(CSyncPairAndAction& d)
{
    d.m_SideData[0].Set(CSyncSideData::kRequestNewGen, false);
    d.m_SideData[1].Set(CSyncSideData::kRequestNewGen, false);
}

// Notes the text on the pair and logs it, but leaves action and state alone. Check also uses it
// for pairs that it has resolved, so a text in m_sError does not by itself mean a failed item.
void SetError(CSyncJob& job, SyncTreeNode* node, const CStringW& text)
{
    node->m_data.m_sError = text;
    job.fwLogWG(2, node->GetFullPath() + u": " + text + u"\n");
}

// Chooses the state-only action for a pair whose items already match. If only one side has
// generations, they go to the other side; if both or neither have them, the lists are merged.
int32_t RuleG(const CSyncPairAndAction& d)
{
    const bool l = d.m_generations[0].GetSize() > 0, r = d.m_generations[1].GetSize() > 0;
    if (l == r)
        return EA_COPY_STATE_MERGE_GENS;
    return r ? EA_COPY_STATE_RIGHT_TO_LEFT : EA_COPY_STATE_LEFT_TO_RIGHT;
}

bool StateChanged(const CSyncPairAndAction& d)
{
    return d.m_SideData[0].Get(CSyncSideData::kStateChanged) || d.m_SideData[1].Get(CSyncSideData::kStateChanged);
}

// For folders and absent items whose lists compare as equal. If both lists are empty, the numbers
// differ slightly, or a stored state changed, both sides ask for a new generation and the states
// are rewritten; otherwise nothing is done.
int32_t RuleH(CSyncPairAndAction& d, int detail)
{
    if ((d.m_generations[0].GetSize() == 0 && d.m_generations[1].GetSize() == 0) || detail > 0 || StateChanged(d)) {
        d.m_SideData[0].Set(CSyncSideData::kRequestNewGen, true);
        d.m_SideData[1].Set(CSyncSideData::kRequestNewGen, true);
        return EA_COPY_STATE_MERGE_GENS;
    }
    return EA_NO_COPY;
}

// A side is known if the item is there, or if it is gone but left a history: generations together
// with a filled current or stored state. This is how a deletion is told from an item the side
// never had.
bool Known(const CSyncPairAndAction& d, int side)
{
    return d.m_fstat[side].Exists() ||
           (d.m_generations[side].GetSize() > 0 && (d.m_fstat[side].IsFilled() || d.m_fstatOld[side].IsFilled()));
}

// The side with the earlier time is the one corrected: left 100 and right 3700 gives right to
// left. Equal times give left to right.
int32_t TimeByEarlier(const CSyncPairAndAction& d)
{
    return d.m_fstat[0].m_timeAccu < d.m_fstat[1].m_timeAccu ? EA_TIME_RIGHT_TO_LEFT : EA_TIME_LEFT_TO_RIGHT;
}

// Sets the action of one pair from its states and generations. A side without any knowledge of the
// item simply receives what the other has. With both known, it first settles whether the items
// differ and then lets CompareGenerations name the side to follow. Relies on the requests and
// accurate times that MainPass has set for both sides.
void Decide(SyncTreeNode* node, CSyncJob& job)
{
    CSyncPairAndAction& d = node->m_data;
    const CFileState& l = d.m_fstat[0];
    const CFileState& r = d.m_fstat[1];
    const bool twoWay = job.Opt().m_direction == 0;
    const bool kl = Known(d, 0), kr = Known(d, 1);
    if (!kl || !kr) {
        // If the only known side holds just the record of a deleted item, there is nothing to copy
        // and only that record goes across.
        if (kr)
            d.m_action = r.Exists() ? EA_COPY_RIGHT_TO_LEFT : EA_COPY_STATE_RIGHT_TO_LEFT;
        else if (kl)
            d.m_action = l.Exists() ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_STATE_LEFT_TO_RIGHT;
        else {
            if (d.m_generations[0].GetSize() || d.m_generations[1].GetSize())
                ZotAssertFailedLine(__FILE__, __LINE__, 0,
                                    u"pair.m_generations[0].IsEmpty() && pair.m_generations[1].IsEmpty()", 0);
            d.m_action = EA_NO_COPY;
        }
        return;
    }
    int detail = 0;
    const int c = CompareGenerations(d, detail);
    const bool anyExists = l.Exists() || r.Exists();
    bool differ = !XwStateEqualWithoutName(l, r);
    // One side changed while both files look alike within 2 seconds: an
    // edit that kept the size is carried, not taken for the same version.
    if (!differ && (c == 1 || c == -1) && l.IsFile() && r.IsFile() && l.m_timeAccu != r.m_timeAccu)
        differ = true;
    if (!differ && l.Exists() && r.Exists()) {
        // Items alike in size and time may still have been renamed on one side. Normalised names
        // are compared, so two encodings of one name are no difference; the flags c1 and c2 are
        // not needed here.
        bool c1 = false, c2 = false;
        differ = XwNormalizePath(XwGetFsItemCurName(node, 0), c1) != XwNormalizePath(XwGetFsItemCurName(node, 1), c2);
    }
    if (differ) {
        if (c == 1) {
            // The copy action is chosen even when the newer side is the one where the item is
            // gone, so it does not promise that a source file exists.
            d.m_action = anyExists ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_STATE_LEFT_TO_RIGHT;
        } else if (c == -1) {
            d.m_action = anyExists ? EA_COPY_RIGHT_TO_LEFT : EA_COPY_STATE_RIGHT_TO_LEFT;
        } else if (!anyExists) {
            d.m_action = EA_COPY_STATE_MERGE_GENS;
        } else if (c == 2) {
            // Both sides moved on, so neither may overwrite the other. The error text is set only
            // for a two-way job; a job with a fixed direction keeps the conflict action without
            // one.
            d.m_action = EA_CONFLICT;
            ClearRequests(d);
            if (twoWay)
                SetError(job, node,
                         detail == 1 ? XwSyncText(u"IDS_Sync_10691", u"Conflict: New files that differ")
                                     : XwSyncText(u"IDS_Sync_10690", u"Conflict: File Modified on Both Sides"));
        } else {
            // The generations say that nothing changed, yet the items differ. With equal sizes and
            // times a whole number of hours apart, as after a clock change, only the time is
            // corrected; any other difference is a conflict.
            int h = 0;
            if (l.Exists() && r.Exists() && l.m_size.Get() == r.m_size.Get() &&
                XwIsWholeHourDiff(l.m_timeAccu, r.m_timeAccu, h)) {
                // The side that keeps exact times is taken as the source of the right time. If
                // both or neither do, the later time wins through TimeByEarlier.
                const bool exactL = KeepsExactTimes(job.m_fs[0]), exactR = KeepsExactTimes(job.m_fs[1]);
                const char16_t* form;
                if (!exactL && exactR) {
                    d.m_action = EA_TIME_RIGHT_TO_LEFT;
                    form = u"Resolve mis-matched generations as time-shift[%d] RtoL: %s";
                } else if (exactL && !exactR) {
                    d.m_action = EA_TIME_LEFT_TO_RIGHT;
                    form = u"Resolve mis-matched generations as time-shift[%d] LtoR: %s";
                } else {
                    d.m_action = TimeByEarlier(d);
                    form = d.m_action == EA_TIME_RIGHT_TO_LEFT
                               ? u"Resolve mis-matched generations as time-shift(%d) RtoL: %s"
                               : u"Resolve mis-matched generations as time-shift(%d) LtoR: %s";
                }
                CStringW line;
                line.Format(form, h, node->GetFullPath().GetString());
                job.fwLogWG(2, line + u"\n");
            } else {
                d.m_action = EA_CONFLICT;
                ClearRequests(d);
                if (twoWay)
                    SetError(job, node, u"Conflict: File differs on L and R but generations are the same");
            }
        }
        return;
    }
    if ((l.IsFolder() && r.IsFolder()) || (!l.Exists() && !r.Exists())) {
        // Folders and absent items have no content to compare, so only their states can need work.
        // Equal generations still go through RuleH, since the lists may be empty or slightly
        // apart.
        d.m_action = c != 0 ? RuleG(d) : RuleH(d, detail);
    } else if (l.Exists() && r.Exists()) {
        // Nothing to do only if the lists match tag for tag and no stored state needs rewriting.
        // In all other cases RuleG brings the generations of the matching files together.
        d.m_action = (c == 0 && detail == 0 && !StateChanged(d)) ? EA_NO_COPY : RuleG(d);
    } else {
        d.m_action = EA_ERROR;
        d.m_state = ITEM_ANALYZE_ERROR;
        d.m_sError = CStringW(u"Algorithm error, report to ") + kZotHttpSupportEmail;
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    }
}

// A pair without extra data reads as "-", the value that ItemExtras starts with, so two sides that
// were never read compare as equal.
const CStringW& ExtraText(const CSyncPairAndAction& d, int side, bool acl)
{
    static const CStringW dash = u"-";
    if (!d.m_pExtra)
        return dash;
    return acl ? d.m_pExtra[side].m_sAcl : dash;
}

CStringA ExtraHash(const CSyncPairAndAction& d, int side)
{
    return d.m_pExtra ? d.m_pExtra[side].m_sXAttrHash : CStringA("-");
}

/** The checks every decided pair goes through, in order. */
void Check(SyncTreeNode* node, CSyncJob& job)
{
    CSyncPairAndAction& d = node->m_data;
    const CFileState& l = d.m_fstat[0];
    const CFileState& r = d.m_fstat[1];
    // A pair with nothing to copy but with a pending request still gets a state action, so that
    // the request is not passed over.
    if (d.m_action == EA_NO_COPY) {
        if (d.m_SideData[0].Get(CSyncSideData::kRequestNewGen))
            d.m_action = EA_COPY_STATE_LEFT_TO_RIGHT;
        else if (d.m_SideData[1].Get(CSyncSideData::kRequestNewGen))
            d.m_action = EA_COPY_STATE_RIGHT_TO_LEFT;
    }
    const bool files = l.IsFile() && r.IsFile() && l.m_size.Get() == r.m_size.Get();
    const bool md5L = d.m_pExtra && !d.m_pExtra[0].m_md5.IsZero();
    const bool md5R = d.m_pExtra && !d.m_pExtra[1].m_md5.IsZero();
    const bool changedL = d.m_SideData[0].Get(CSyncSideData::kMd5Changed);
    const bool changedR = d.m_SideData[1].Get(CSyncSideData::kMd5Changed);
    // Returns whether the comparison could be made; same means something only when this is true. A
    // failed comparison is logged and leaves the action from Decide in force.
    auto compareBodies = [&](bool& same) {
        ZotTermErr e;
        CStringW t;
        if (XwCompareFileBodies(job.m_fs[0], job.m_fs[1], XwGetFullFsPath(node, 0), XwGetFullFsPath(node, 1),
                                l.m_size.Get(), r.m_size.Get(), same, job.GetProgress(), e, t))
            return true;
        job.fwLogWG(1, CStringW(u"Cannot compare File Bodies: ") + t + u"\n");
        return false;
    };
    if (files && IsStateOnly(d.m_action)) {
        // Size and time agree but the digests do not. If the digest changed on one side only, that
        // side is copied and asks for a new generation; if on both or neither, nothing tells which
        // content is the right one and the pair becomes a conflict.
        if (md5L && md5R && !(d.m_pExtra[0].m_md5 == d.m_pExtra[1].m_md5)) {
            if (changedL && !changedR) {
                d.m_action = EA_COPY_LEFT_TO_RIGHT;
                d.m_SideData[0].Set(CSyncSideData::kRequestNewGen, true);
            } else if (changedR && !changedL) {
                d.m_action = EA_COPY_RIGHT_TO_LEFT;
                d.m_SideData[1].Set(CSyncSideData::kRequestNewGen, true);
            } else {
                d.m_action = EA_CONFLICT;
                ClearRequests(d);
            }
            SetError(job, node, u"Same per Size and Mod Time but different per MD5");
        } else if (job.m_bRunCompareBodies) {
            bool same = true;
            if (compareBodies(same) && !same) {
                d.m_action = EA_CONFLICT;
                ClearRequests(d);
                SetError(job, node, u"Same per Size and Mod Time but different per Body");
            }
        }
    }
    bool c1 = false, c2 = false;
    // The opposite case: a copy, a time correction or a conflict is planned, but the contents may
    // be the same. The names must match too, because a rename would be lost if the action became a
    // mere time correction.
    if (files && !IsStateOnly(d.m_action) &&
        XwNormalizePath(XwGetFsItemCurName(node, 0), c1) == XwNormalizePath(XwGetFsItemCurName(node, 1), c2)) {
        if (md5L && md5R && d.m_pExtra[0].m_md5 == d.m_pExtra[1].m_md5) {
            // With equal digests a time correction is enough, even for a conflict. The side whose
            // digest changed gives the time; if that does not single out a side, the later time
            // wins.
            d.m_action = changedL && !changedR   ? EA_TIME_LEFT_TO_RIGHT
                         : changedR && !changedL ? EA_TIME_RIGHT_TO_LEFT
                                                 : TimeByEarlier(d);
            SetError(job, node, u"Different per generations but the same per MD5");
        } else if (job.m_bRunCompareBodies) {
            bool same = false;
            if (compareBodies(same) && same) {
                d.m_action = TimeByEarlier(d);
                ClearRequests(d);
                SetError(job, node, u"Different per generations but the same per Body");
            }
        }
    }
    const int direction = job.Opt().m_direction;
    struct Meta {
        bool on;
        int prop;
        uint8_t bit;
        const char16_t* logLine;
        const char16_t* error;
    };
    // The order is fixed: the loop below takes index 0 as the access list and index 1 as the
    // extended attributes when it picks the values to compare.
    const Meta metas[] = {
        {job.Opt().m_bCompareACL, XwFileSys::FSP_HAS_ACL, CSyncSideData::kAclChanged,
         u"ACL differs but Files bodies are the same, a Minor Conflict: %s <-> %s",
         u"ACL differs but Files bodies are the same, a Minor Conflict"},
        {job.Opt().m_bCompareExtendedAttrs, XwFileSys::FSP_HAS_EXT_ATTRS, CSyncSideData::kXAttrChanged,
         u"Extended Attributes differ but Files bodies are the same, a Minor Conflict: %s <-> %s",
         u"Extended Attributes  differs but Files bodies are the same, a Minor Conflict"},
    };
    for (int m = 0; m < 2; ++m) {
        const Meta& meta = metas[m];
        // Compared only if the job asks for it, both items exist, both file systems offer the
        // property and no copy is planned. Once the access lists have led to a time action or a
        // conflict, the action is no longer state-only and the attributes are skipped.
        if (!meta.on || !l.Exists() || !r.Exists() || !IsStateOnly(d.m_action) || !job.m_fs[0] || !job.m_fs[1] ||
            !job.m_fs[0]->GetBool(meta.prop) || !job.m_fs[1]->GetBool(meta.prop))
            continue;
        const bool differ = m == 0 ? ExtraText(d, 0, true) != ExtraText(d, 1, true) : ExtraHash(d, 0) != ExtraHash(d, 1);
        const bool bl = d.m_SideData[0].Get(meta.bit), br = d.m_SideData[1].Get(meta.bit);
        if (differ) {
            // The side that changed since the last run wins. If both or neither did, the job's
            // direction decides, 2 for right to left and 1 for left to right; a two-way job is
            // left with a conflict.
            if (bl && !br)
                d.m_action = EA_TIME_LEFT_TO_RIGHT;
            else if (br && !bl)
                d.m_action = EA_TIME_RIGHT_TO_LEFT;
            else if (direction == 2)
                d.m_action = EA_TIME_RIGHT_TO_LEFT;
            else if (direction == 1)
                d.m_action = EA_TIME_LEFT_TO_RIGHT;
            else {
                d.m_action = EA_CONFLICT;
                ClearRequests(d);
                CStringW line;
                const CStringW path = XwGetFullFsPath(node, 0);
                line.Format(meta.logLine, job.m_fs[0]->GetResolvedURL(path).GetString(),
                            job.m_fs[1]->GetResolvedURL(XwGetFullFsPath(node, 1)).GetString());
                job.fwLogWG(2, line + u"\n");
                d.m_sError = meta.error;
            }
        } else if (bl || br) {
            // Both sides hold the same value but at least one stored state is out of date, so the
            // states are written again without touching the items.
            d.m_action = EA_COPY_STATE_MERGE_GENS;
        }
    }
}

// Siblings are walked in a loop and children by recursion, so the depth of the stack follows the
// folder depth and not the folder size. Children of excluded or failed items are still visited and
// judged on their own.
void MergeWalk(SyncTreeNode* node, CSyncJob& job)
{
    for (; node; node = node->m_pNext) {
        CSyncPairAndAction& d = node->m_data;
        if (!d.IsExcluded()) {
            if (d.m_state == ITEM_ANALYZE_ERROR) {
                // An item that could not be read has no state to trust, so it is kept out of the
                // decision and nothing is copied over it.
                d.m_action = EA_ERROR;
            } else {
                Decide(node, job);
                Check(node, job);
            }
        }
        MergeWalk(node->m_pFirstChild, job);
    }
}

using ShiftMap = std::map<int16_t, int32_t>;
using ShiftCodes = std::unordered_map<const SyncTreeNode*, std::array<int16_t, 4>>;

// One surviving code is enough: a file may fit several kinds of shift, and the others may have
// been rejected.
bool HasLiveCode(const ShiftCodes& codes, const ShiftMap& map, const SyncTreeNode* node)
{
    const auto it = codes.find(node);
    if (it == codes.end())
        return false;
    for (int16_t c : it->second)
        if (c != 0) {
            const auto m = map.find(c);
            if (m != map.end() && m->second > 0)
                return true;
        }
    return false;
}

// First pass over one side. Gives every file or link that was there before and still is its
// accurate time, and collects candidates for a clock shift. It has to finish the whole tree before
// MainPass starts, because a shift is accepted by the number of files that share it.
void CollectNewOld(SyncTreeNode* node, CSyncJob& job, int side, bool exactTimes, bool coarse, ShiftCodes& codes,
                   ShiftMap& map, int& total)
{
    for (; node; node = node->m_pNext) {
        CSyncPairAndAction& d = node->m_data;
        codes.erase(node);
        if (!d.IsExcluded()) {
            CFileState& n = d.m_fstat[side];
            const CFileState& o = d.m_fstatOld[side];
            if ((n.IsFile() && o.IsFile()) || (n.IsLink() && o.IsLink())) {
                ++total;
                bool done = false;
                if (exactTimes && !n.IsLink()) {
                    n.m_timeAccu = n.m_timeFile;
                } else if (Within2(n.m_timeFile, o.m_timeFile)) {
                    // The listed time is only a rounded form of the stored one here. Keeping the
                    // stored accurate time stops small differences from building up run after run
                    // and from looking like a change to the other side.
                    n.m_timeAccu = o.m_timeAccu;
                    done = true;
                } else {
                    n.m_timeAccu = n.m_timeFile;
                }
                // Only files of unchanged size can owe their new time to a clock shift. Those
                // within 2 seconds are already settled.
                if (!done && n.m_size.Get() == o.m_size.Get())
                    CheckForTimeShifts(node->GetFullPath(), u"New-Old", n.m_timeFile, o.m_timeFile, coarse, job,
                                       codes[node], map);
            }
        }
        CollectNewOld(node->m_pFirstChild, job, side, exactTimes, coarse, codes, map, total);
    }
}

/** What the New-Old pass reads of an item beyond its listing. */
struct ItemExtras
{
    CBinBlob16 md5;   // all zero when not read
    CStringW acl = u"-";
    CStringA xattrHash = "-";
    bool aclRead = false, xattrRead = false;
};

/**
 * Reads the digest, the access-control text and the extended-attribute
 * digest of the item that the job compares; false when a read failed with a
 * full-stop kind (the item is then left unexamined).
 */
bool ReadExtras(SyncTreeNode* node, CSyncJob& job, int side, XwFileSys* fs, ItemExtras& x)
{
    CSyncPairAndAction& d = node->m_data;
    const CFileState& n = d.m_fstat[side];
    const CJobOptions& o = job.Opt();
    const CStringW path = XwGetFullFsPath(node, side);
    ZotTermErr e;
    CStringW t;
    if (n.IsFile() && (o.m_bCompareMD5 || job.m_bRunCompareMD5)) {
        int64_t size = n.m_size.Get();
        if (!fs->GetFileCrc(path, x.md5.m_b, size, e, t)) {
            if (ZotErrFullStop(e))
                return false;
            // The digest is cleared so that a partly filled one is never compared. The item is
            // marked as failed and the merge gives it EA_ERROR, but true is returned so that its
            // siblings go on.
            x.md5 = CBinBlob16();
            d.m_state = ITEM_ANALYZE_ERROR;
            d.m_sError = CStringW(u"Cannot get MD5 checksum: ") + t;
            job.fwLogWG(1, CStringW(u"New-Old: Cannot get MD5 checksum: ") + fs->GetResolvedURL(path) + u": " + t +
                               u"\n");
        }
    }
    if (!n.Exists())
        return true;
    if (o.m_bCompareACL && fs->GetBool(XwFileSys::FSP_HAS_ACL)) {
        // Set before the read on purpose: an item without a list then counts as read with the
        // value "-", and a list that was removed since the last run shows up as a change.
        x.aclRead = true;
        CStringW text;
        if (fs->GetSecurityDescr(path, text, e, t)) {
            x.acl = text;
        } else if (ZotErrFullStop(e)) {
            return false;
        } else if (e.m_kind != ZotErrNotFound) {
            // A local item without an extended list fails the read as not
            // found; that is the common case, not an error, and leaves "-".
            CStringW line;
            line.Format(u"New-Old: Cannot get ACL: %s: %s\n", fs->GetResolvedURL(path).GetString(), t.GetString());
            job.fwLogWG(1, line);
        }
    }
    if (o.m_bCompareExtendedAttrs && fs->GetBool(XwFileSys::FSP_HAS_EXT_ATTRS)) {
        x.xattrRead = true;
        XwExtAttrMap attrs;
        if (!fs->GetExtendedAttrs(path, attrs, e, t)) {
            if (ZotErrFullStop(e))
                return false;
            CStringW line;
            line.Format(u"New-Old: Cannot get Ext Attrs: %s: %s\n", fs->GetResolvedURL(path).GetString(),
                        t.GetString());
            job.fwLogWG(1, line);
        }
        x.xattrHash = XwExtAttrHashA(attrs);
    }
    return true;
}

/** Whether the access-control text or the attribute digest changed since
 *  the stored state; sets the side's flags for the merge. */
bool MetadataChanged(CSyncPairAndAction& d, int side, const ItemExtras& x)
{
    CSyncSideData& sd = d.m_SideData[side];
    const CStringW storedAcl = d.m_pExtra ? d.m_pExtra[side].m_sAcl : CStringW(u"-");
    if (x.aclRead && storedAcl != x.acl) {
        sd.Set(CSyncSideData::kStateChanged, true);
        // The side counts as changed only if an earlier value was stored. The first run that reads
        // access lists just records them; otherwise it would appear that every item had been
        // edited.
        sd.Set(CSyncSideData::kAclChanged, storedAcl != u"-");
        return true;
    }
    const CStringA storedHash = d.m_pExtra ? d.m_pExtra[side].m_sXAttrHash : CStringA("-");
    if (x.xattrRead && storedHash != x.xattrHash) {
        sd.Set(CSyncSideData::kStateChanged, true);
        sd.Set(CSyncSideData::kXAttrChanged, storedHash != "-");
        return true;
    }
    return false;
}

// Second pass over one side: compares each item with its stored state and requests a new
// generation where it was added, deleted, renamed or edited. A change in metadata or digest alone
// sets flags for Check instead. Needs the accurate times from CollectNewOld and the map after its
// weak shifts were set to 0.
void MainPass(SyncTreeNode* node, CSyncJob& job, int side, XwFileSys* fs, bool exactTimes, const ShiftCodes& codes,
              const ShiftMap& map, int& changed)
{
    const bool exactToSecond = exactTimes && !fs->GetConnectInfo().m_bTimeTranslate;
    for (; node; node = node->m_pNext) {
        CSyncPairAndAction& d = node->m_data;
        if (!d.IsExcluded()) {
            ItemExtras x;
            if (!ReadExtras(node, job, side, fs, x))
                continue; // the job's stop handling takes over; the subtree stays as it is
            CFileState& n = d.m_fstat[side];
            const CFileState& o = d.m_fstatOld[side];
            bool isChanged = false;
            if (n.Exists() && !o.Exists()) {
                isChanged = true;
            } else if (!n.Exists() && o.Exists()) {
                const CStringW fsName = o.m_sFsName;
                // The deleted item keeps a record built from its stored state: the kind bits are
                // replaced by FS_FILLED, and size, times and attributes become 0. With that mark
                // and its generations Known still recognises the item, so the deletion can reach
                // the other side.
                n = o;
                n.m_nKind = uint8_t((n.m_nKind & ~FS_KIND_MASK) | FS_FILLED);
                n.m_size.Set(0);
                n.m_timeFile = n.m_timeAccu = 0;
                n.m_attr = 0;
                n.m_sFsName = fsName;
                isChanged = true;
            } else if (n.Exists() && o.Exists()) {
                const bool sameName = NormalName(n, d.m_sName) == NormalName(o, d.m_sName);
                if (n.IsFolder() != o.IsFolder()) {
                    isChanged = true;
                } else if (n.IsFolder()) {
                    // A folder's time is never a reason for a change here. Within 2 seconds the
                    // stored accurate time is kept, otherwise the value is left alone; only a new
                    // name asks for a new generation.
                    if (Within2(n.m_timeFile, o.m_timeFile))
                        n.m_timeAccu = o.m_timeAccu;
                    if (!sameName)
                        isChanged = true;
                    else if (MetadataChanged(d, side, x))
                        ++changed;
                } else if (!exactTimes && HasLiveCode(codes, map, node)) {
                    // The file moved in time together with many others, so it counts as not
                    // edited. It gets its stored time back, and the merge does not see the shift
                    // as a difference from the other side.
                    n.m_timeAccu = o.m_timeAccu;
                } else if (!XwStateEqualWithoutName(n, o) || !sameName) {
                    isChanged = true;
                } else if (n.m_timeFile != o.m_timeFile) {
                    // Same size, the time moved by 2 seconds or less: an edit
                    // that kept the size is never lost to the tolerance. A
                    // side without exact times says so, since its times may
                    // also move without an edit.
                    if (!exactToSecond) {
                        const int moved = int(int64_t(n.m_timeFile) - int64_t(o.m_timeFile));
                        CStringW line;
                        line.Format(u"%s: same size, time %+d s from the last synchronisation: taken as changed\n",
                                    node->GetFullPath().GetString(), moved);
                        job.fwLogWG(2, line);
                    }
                    // The first pass may have put the stored time here. The listed time must
                    // replace it, or the merge could find both sides equal and Decide would not
                    // carry the edit across.
                    n.m_timeAccu = n.m_timeFile;
                    isChanged = true;
                } else if (!x.md5.IsZero() && !(d.m_pExtra ? d.m_pExtra[side].m_md5 == x.md5 : false)) {
                    // Same size and time, other content: the stored record is
                    // rewritten and the merge decides by the digests.
                    const bool storedKnown = d.m_pExtra && !d.m_pExtra[side].m_md5.IsZero();
                    d.m_SideData[side].Set(CSyncSideData::kStateChanged, true);
                    // Without a stored digest the content cannot be said to have changed; the new
                    // digest is then only recorded.
                    d.m_SideData[side].Set(CSyncSideData::kMd5Changed, storedKnown);
                    ++changed;
                } else if (MetadataChanged(d, side, x)) {
                    ++changed;
                }
            }
            if (isChanged) {
                d.RequestNewGeneration(side);
                ++changed;
            }
            // The new values are stored only now, because the comparisons above need those from
            // the last run still in place.
            if (n.IsFile() && !x.md5.IsZero())
                d.Extra()[side].m_md5 = x.md5;
            if (n.Exists() && x.aclRead)
                d.Extra()[side].m_sAcl = x.acl;
            if (n.Exists() && x.xattrRead)
                d.Extra()[side].m_sXAttrHash = x.xattrHash;
            // An item that exists but has no generation, such as one whose stored state came
            // without tags, gets a request even if unchanged; otherwise the merge would have no
            // history for it.
            if (n.Exists() && d.m_generations[side].GetSize() == 0 &&
                !d.m_SideData[side].Get(CSyncSideData::kRequestNewGen))
                d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, true);
        }
        MainPass(node->m_pFirstChild, job, side, fs, exactTimes, codes, map, changed);
    }
}

CStringW SideLetter(int side)
{
    return side == 0 ? XwSyncText(u"IDS_Sync_10603", u"L") : XwSyncText(u"IDS_Sync_10604", u"R");
}

// Collects shift candidates between the sides among pairs of equal size that are due to be copied,
// so the actions must be set already. total counts all pairs that exist on both sides with equal
// size, excluded ones too, and is the base for the share a shift has to reach.
void PostOrderLeftRight(SyncTreeNode* node, CSyncJob& job, bool coarse, ShiftCodes& codes, ShiftMap& map, int& total)
{
    for (; node; node = node->m_pNext) {
        PostOrderLeftRight(node->m_pFirstChild, job, coarse, codes, map, total);
        CSyncPairAndAction& d = node->m_data;
        codes.erase(node);
        const CFileState& l = d.m_fstat[0];
        const CFileState& r = d.m_fstat[1];
        if (l.Exists() && r.Exists() && l.m_size.Get() == r.m_size.Get())
            ++total;
        if (d.IsExcluded())
            continue;
        if (l.IsFile() && r.IsFile() && l.m_size.Get() == r.m_size.Get() &&
            (d.m_action == EA_COPY_LEFT_TO_RIGHT || d.m_action == EA_COPY_RIGHT_TO_LEFT))
            CheckForTimeShifts(node->GetFullPath(), u"Left-Right", l.m_timeAccu, r.m_timeAccu, coarse, job,
                               codes[node], map);
    }
}

// Replaces the copy of each pair with an accepted shift by a time correction. The direction comes
// from the times alone, the later one being the source; the direction of the planned copy is not
// consulted.
void ImplementLeftRight(SyncTreeNode* node, CSyncJob& job, const ShiftCodes& codes, const ShiftMap& map)
{
    for (; node; node = node->m_pNext) {
        ImplementLeftRight(node->m_pFirstChild, job, codes, map);
        if (!HasLiveCode(codes, map, node))
            continue;
        CSyncPairAndAction& d = node->m_data;
        if (d.m_fstat[0].m_timeAccu < d.m_fstat[1].m_timeAccu) {
            d.m_action = EA_TIME_RIGHT_TO_LEFT;
            job.fwLogWG(3, CStringW(u"Change Copy File RtoL into Copy Time RtoL based on time: ") +
                               node->GetFullPath() + u"\n");
        } else {
            d.m_action = EA_TIME_LEFT_TO_RIGHT;
            job.fwLogWG(3, CStringW(u"Change Copy File LtoR into Copy Time LtoR based on time: ") +
                               node->GetFullPath() + u"\n");
        }
    }
}

} // namespace

void XwAddTimeShift(const CStringW& path, const char16_t* label, int kind, const char16_t* kindName, int hours,
                    CSyncJob& job, std::array<int16_t, 4>& codes, std::map<int16_t, int32_t>& map)
{
    if (hours > 7999 || hours < -7999)
        return;
    // Packs hours and kind into one number, which the limit of 7999 keeps within 16 bits (at most
    // 31999). Callers get them back with code & 3 and code >> 2, also for negative hours: -1 hour
    // of kind 1 is -3, which gives 1 and -1. Code 0 would be no shift at all and doubles as the
    // empty slot.
    const int16_t code = int16_t(hours * 4 + kind);
    if (code == 0)
        return;
    codes[kind] = code;
    ++map[code];
    CStringW line;
    line.Format(u"Candidate %s %s TS of %d hr: %s\n", label, kindName, hours, path.GetString());
    job.fwLogWG(3, line);
}

// Tests one pair of times for each kind of shift and counts the matches. Kind 0 is a plain
// whole-hour difference; the other kinds apply only to file systems with coarse times, where one
// of the two times was cut to a minute or a day.
void CheckForTimeShifts(const CStringW& path, const char16_t* label, uint32_t first, uint32_t second, bool coarse,
                        CSyncJob& job, std::array<int16_t, 4>& codes, std::map<int16_t, int32_t>& map)
{
    int h = 0;
    if (XwIsWholeHourDiff(first, second, h))
        XwAddTimeShift(path, label, 0, u"WholeHour", h, job, codes, map);
    if (!coarse)
        return;
    // Unlike the whole-hour test this accepts 0 hours, since a cut time differs without any clock
    // change.
    auto nearHours = [](int64_t d, int& hours) {
        const int64_t n = (d + (d >= 0 ? 1800 : -1800)) / 3600;
        hours = int(d / 3600);
        return std::llabs(d - 3600 * n) <= 2;
    };
    // The finer time is cut in the same way before the two are compared. With first 3725 and
    // second 3720, the first becomes 3720, the difference is 0 and the pair counts as kind 1 with
    // 0 hours, though 5 seconds would be too much for the plain test.
    if (second % 60 == 0 && nearHours(int64_t(first - first % 60) - int64_t(second), h))
        XwAddTimeShift(path, label, 1, u"OldMinRoundNewExact", h, job, codes, map);
    if (first % 60 == 0 && nearHours(int64_t(second - second % 60) - int64_t(first), h))
        XwAddTimeShift(path, label, 2, u"NewMinRoundOldExact", h, job, codes, map);
    if (first % 86400 == 0 && nearHours(int64_t(second - second % 86400) - int64_t(first), h))
        XwAddTimeShift(path, label, 3, u"NewDayRoundOldExact", h, job, codes, map);
}

// Runs both passes for one side and judges the shifts between them. Without a root or a connected
// file system it returns with changed at 0 and leaves the tree alone, so an unreachable side is
// not mistaken for an emptied one.
void XwDiffBetweenFolderStates(SyncTreeNode* root, CSyncJob& job, int side, int& changed)
{
    changed = 0;
    XwFileSys* fs = job.m_fs[side];
    if (!fs || !fs->IsConnected() || !root)
        return;
    const bool coarse = fs->GetBool(XwFileSys::FSP_COARSE_TIMES);
    const bool exactTimes = KeepsExactTimes(fs);
    // A connection that translates times (a server that stamps its own) is
    // compared with its stored times as a file system without exact times.
    const bool translates = fs->GetConnectInfo().m_bTimeTranslate;
    ShiftCodes codes;
    ShiftMap map;
    int total = 0;
    // Where the connection translates times, the listed time is not taken as exact, and the stored
    // accurate time is kept within the tolerance.
    CollectNewOld(root->m_pFirstChild, job, side, exactTimes && !translates, coarse, codes, map, total);
    for (auto& [code, n] : map) {
        const int kind = code & 3;
        const int hours = code >> 2;
        CStringW percent;
        percent.Format(u"%d%% (%d/%d)", total ? n * 100 / total : 0, n, total);
        // A shift needs at least 3 files that make up a tenth of all, or 10 files whatever the
        // total. Of 40 files, 4 are enough and 3 are not.
        const bool byShare = (n * 10 >= total && n > 2) || n >= 10;
        CStringW hoursText;
        hoursText.Format(u"%d", hours);
        if (kind == 0) {
            if (byShare && std::abs(hours) <= 23) {
                job.fwLogWG(2, XwSyncText(u"IDS_Sync_10739",
                                          u"%1: Old-New Time Shift of %2 hours detected for %3 of files. Decided: No "
                                          u"Change on this side",
                                          {SideLetter(side), hoursText, percent}) +
                                   u"\n");
            } else if (byShare) {
                // Setting the count to 0 rejects the code for every file that carries it. The
                // entry itself stays, so the map can be changed while it is walked.
                n = 0;
            } else {
                CStringW line;
                line.Format(u"New-Old Time Shift of %d hours at %d files: drop because not enough files\n", hours, n);
                job.fwLogWG(3, line);
                n = 0;
            }
            continue;
        }
        // Shifts of 0, 1 or 24 hours are what rounding, a summer time change or a day boundary
        // produce, so 3 files are enough for them; other values need the same share as a plain
        // shift.
        const bool small = hours == -24 || hours == -1 || hours == 0 || hours == 1 || hours == 24;
        if (coarse && (small ? n >= 3 : byShare)) {
            CStringW kindText;
            kindText.Format(u"%d", kind);
            job.fwLogWG(2, XwSyncText(u"IDS_Sync_10740",
                                      u"%1: Old-New Rounding Time Shift of %2 hours (type %3) detected for %4 files. "
                                      u"Decided: No Change on this side",
                                      {SideLetter(side), hoursText, kindText, percent}) +
                               u"\n");
        } else {
            n = 0;
        }
    }
    // Rejected codes are still in the map, so this counts the different shifts seen, not those
    // accepted.
    if (map.size() >= 5 && fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) && !translates && !coarse &&
        !fs->GetBool(XwFileSys::FSP_FAT_LIKE))
        job.fwLogWG(2, u"You have time shift on file system that should not produce them. If time shift comes back "
                       u"after Sync, consider setting FAT option on this file system.\n");
    MainPass(root->m_pFirstChild, job, side, fs, exactTimes, codes, map, changed);
}

// Needs the actions from XwMergeFolderStates. Times are treated as coarse if either side has
// coarse ones, because a cut time on one side is enough to make the pair differ.
void XwLeftRightTimeShift(SyncTreeNode* root, CSyncJob& job)
{
    if (!root)
        return;
    const bool coarse = (job.m_fs[0] && job.m_fs[0]->GetBool(XwFileSys::FSP_COARSE_TIMES)) ||
                        (job.m_fs[1] && job.m_fs[1]->GetBool(XwFileSys::FSP_COARSE_TIMES));
    ShiftCodes codes;
    ShiftMap map;
    int total = 0;
    PostOrderLeftRight(root->m_pFirstChild, job, coarse, codes, map, total);
    bool accepted = false;
    // A quarter of the equal-sized pairs, rounded up, and never fewer than 3: a total of 41 needs
    // 11 files, and a total of 5 needs 3. The bar is higher than for the comparison with the
    // stored state, since here a planned copy is given up.
    const int needed = std::max(3, (total - 1) / 4 + 1);
    for (auto& [code, n] : map) {
        const int hours = code >> 2;
        CStringW line;
        if (std::abs(hours) > 23) {
            line.Format(u"Left-Right Time Shift of %d hours at %d files: drop because too many hours\n", hours, n);
            job.fwLogWG(3, line);
            n = 0;
        } else if (n < needed) {
            line.Format(u"Left-Right Time Shift of %d hours at %d files: drop because not enough files\n", hours, n);
            job.fwLogWG(3, line);
            n = 0;
        } else {
            accepted = true;
            CStringW h, k, c;
            h.Format(u"%d", hours);
            k.Format(u"%d", code & 3);
            c.Format(u"%d", n);
            job.fwLogWG(2, XwSyncText(u"IDS_Sync_10741",
                                      u"Left-Right Time Shift of %1 hours (type %2) detected for %3 files: Decided: "
                                      u"Change Copy File operations to Copy Time",
                                      {h, k, c}) +
                               u"\n");
        }
    }
    if (accepted)
        ImplementLeftRight(root->m_pFirstChild, job, codes, map);
}

// ---- generation lists --------------------------------------------------------------------

bool MergeGenerationsInto(CGenerationTagList& dst, const CGenerationTagList& src)
{
    if (src.GetSize() == 0)
        return false;
    if (dst.GetSize() == 0) {
        dst = src;
        return false;
    }
    std::vector<uint32_t> tags;
    for (unsigned i = 0; i < dst.GetSize(); ++i)
        tags.push_back(dst[i].m_tag);
    bool added = false;
    for (unsigned i = 0; i < src.GetSize(); ++i) {
        const uint32_t t = src[i].m_tag;
        // Tags are matched exactly here, without the 2 seconds that CompareGenerations allows.
        if (std::find(tags.begin(), tags.end(), t) == tags.end()) {
            tags.insert(std::upper_bound(tags.begin(), tags.end(), t), t);
            added = true;
        }
    }
    if (added) {
        dst.RemoveAll();
        for (uint32_t t : tags)
            dst.Add(CGenerationTag{t});
    }
    return added;
}

// Gives toSide the generations of both sides; the list of the other side is not changed. fromSide
// matters only for the two special cases at the start, where -1 allows either side as the source.
bool MergeGenerations(CSyncPairAndAction& pair, int fromSide, int toSide)
{
    if (toSide != 0 && toSide != 1) {
        ZotAssertFailedLine(__FILE__, __LINE__, toSide, u"false", 0);
        return true;
    }
    CGenerationTagList& gl = pair.m_generations[0];
    CGenerationTagList& gr = pair.m_generations[1];
    // The right side has no history and was only about to get its first tag. It takes over the
    // left list instead and its request is dropped; a new tag would make it look newer than the
    // item it matches. The next block does the same for the left side.
    if (gl.GetSize() && !gr.GetSize() && pair.m_SideData[1].Get(CSyncSideData::kRequestNewGen) &&
        (fromSide == -1 || fromSide == 0)) {
        if (toSide == 1) {
            gr = gl;
            pair.m_SideData[1].Set(CSyncSideData::kRequestNewGen, false);
        }
        return true;
    }
    if (gr.GetSize() && !gl.GetSize() && pair.m_SideData[0].Get(CSyncSideData::kRequestNewGen) &&
        (fromSide == -1 || fromSide == 1)) {
        if (toSide == 0) {
            gl = gr;
            pair.m_SideData[0].Set(CSyncSideData::kRequestNewGen, false);
        }
        return true;
    }
    std::vector<uint32_t> tags;
    for (const CGenerationTagList* g : {&gl, &gr})
        for (unsigned i = 0; i < g->GetSize(); ++i)
            tags.push_back((*g)[i].m_tag);
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    CGenerationTagList& dst = pair.m_generations[toSide];
    // The target is one of the two lists just read, so it may be emptied only after all tags have
    // been collected.
    dst.RemoveAll();
    for (uint32_t t : tags)
        dst.Add(CGenerationTag{t});
    return true;
}

// Takes one stored record into the pair. Without merge the generations are replaced and the stored
// state is left untouched. With merge several state files may describe the same item: their
// generations are united, and source tells whether the pair was last set from the same state file.
void XwSetStateGenerations(SyncTreeNode* node, CSyncJob&, int side, bool merge, int64_t source,
                           const CFileState& state, const CGenerationTagList& gens)
{
    CSyncPairAndAction& d = node->m_data;
    // The state reader's mark of the state file that set the pair last; it
    // shares the pair's work figure, which only the execution uses.
    int64_t& mark = d.m_nWorkBytes;
    CFileState& stored = d.m_fstatOld[side];
    CGenerationTagList& list = d.m_generations[side];
    if (!merge) {
        mark = source;
        list = gens;
        return;
    }
    bool changed;
    // The first record from another state file replaces the stored state, so the file read last
    // decides it, while the generations of the earlier ones are kept.
    if (mark != source) {
        mark = source;
        stored = state;
        changed = MergeGenerationsInto(list, gens);
    } else if (!stored.Exists()) {
        stored = state;
        changed = MergeGenerationsInto(list, gens);
    } else if (!state.Exists()) {
        // Within one state file a record of an existing item outranks one of a deleted item, so
        // here only the generations are taken.
        changed = MergeGenerationsInto(list, gens);
    } else {
        stored = state;
        changed = MergeGenerationsInto(list, gens);
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"false", 0);
    }
    if (changed)
        d.m_SideData[side].Set(CSyncSideData::kStateChanged, true);
}

// Thins out a generation list: drops tags from the future, joins those up to 2 seconds apart and
// keeps at most 3 that are older than the window. Returns true if no remaining tag lies within the
// window, which includes an empty list. With now 1000 and window 100, {100, 200, 300, 400, 950,
// 1200} becomes {200, 300, 400, 950} and the result is false.
bool XwCleanupOldGenerations(CGenerationTagList& gens, uint32_t window, uint32_t now)
{
    if (now == 0)
        now = uint32_t(time(nullptr));
    std::vector<uint32_t> tags;
    for (unsigned i = 0; i < gens.GetSize(); ++i)
        tags.push_back(gens[i].m_tag);
    // Worked out in 64 bits, so a window larger than now gives a negative limit instead of
    // wrapping round.
    const int64_t low = int64_t(now) - window, high = int64_t(now) + window;
    bool resorted = false;
    int oldKept = 0;
    // Goes from the newest tag to the oldest, so that the 3 old tags kept are the latest of them.
    // The index is moved by hand because erasing shifts the tags behind it.
    for (int i = int(tags.size()) - 1; i >= 0;) {
        const int64_t t = tags[size_t(i)];
        if (t >= high) {
            tags.erase(tags.begin() + i);
            --i;
            continue;
        }
        if (i + 1 < int(tags.size())) {
            const int64_t newer = tags[size_t(i) + 1];
            if (newer < t) {
                if (resorted) {
                    ZotAssertFailedLine(__FILE__, __LINE__, 0, u"!bResorted", 0);
                    break;
                }
                // The list was not ascending. It is sorted once and the walk starts again from the
                // end with a fresh count; the flag rules out an endless restart.
                resorted = true;
                std::sort(tags.begin(), tags.end());
                tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
                i = int(tags.size()) - 1;
                oldKept = 0;
                continue;
            }
            if (newer - t <= 2) {
                // Of two close tags the older one stays. If the one removed had been counted as
                // old, its place is given back. The index does not move, so the same tag is tested
                // again against its next newer neighbour, and a run such as {100, 101, 102} ends
                // as {100}.
                if (newer < low && oldKept > 0)
                    --oldKept;
                tags.erase(tags.begin() + i + 1);
                continue;
            }
        }
        if (t < low) {
            if (oldKept >= 3) {
                tags.erase(tags.begin() + i);
                --i;
                continue;
            }
            ++oldKept;
        }
        --i;
    }
    gens.RemoveAll();
    bool allOld = true;
    for (uint32_t t : tags) {
        gens.Add(CGenerationTag{t});
        if (int64_t(t) >= low)
            allOld = false;
    }
    return allOld;
}

// Starts below the root, which gets no action itself. Both sides must have been through
// XwDiffBetweenFolderStates, since changes made since the last run are visible here only as
// requests and flags.
void XwMergeFolderStates(SyncTreeNode* root, CSyncJob& job)
{
    if (root)
        MergeWalk(root->m_pFirstChild, job);
}
