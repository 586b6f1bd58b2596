#include <cstdlib>

#include "XwFsTransfer.h"
#include "synctext.h"
#include "zot-http.h"
#include "zot-trace.h"

#include "syncjob.h"
#include "syncscan.h"
#include "zot-url.h"

bool XwIsWholeHourDiff(uint32_t a, uint32_t b, int& hours)
{
    const int32_t d = int32_t(a - b);
    const int64_t h = (int64_t(d) + (d >= 0 ? 1800 : -1800)) / 3600;
    if (h != 0 && std::llabs(int64_t(d) - 3600 * h) <= 2) {
        hours = int(h);
        return true;
    }
    hours = 0;
    return false;
}

bool XwStateEqualWithoutName(const CFileState& a, const CFileState& b)
{
    if (a.KindBits() != b.KindBits() || a.Exists() != b.Exists())
        return false;
    return a.IsFolder() || !a.Exists() ||
           (a.m_size.Get() == b.m_size.Get() && std::llabs(int64_t(a.m_timeAccu) - int64_t(b.m_timeAccu)) <= 2);
}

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

int CompareGenerations(const CSyncPairAndAction& pair, int& detail)
{
    const CGenerationTagList& gl = pair.m_generations[0];
    const CGenerationTagList& gr = pair.m_generations[1];
    const int nl = gl.GetSize(), nr = gr.GetSize();
    int i = 0, j = 0, lastL = -1, lastR = -1;
    bool near = false, diverged = false;
    while (i < nl && j < nr) {
        const uint32_t a = gl[i].m_tag, b = gr[j].m_tag;
        if (std::llabs(int64_t(a) - int64_t(b)) <= 2) {
            lastL = i++;
            lastR = j++;
            near = near || a != b;
        } else {
            diverged = true;
            if (a < b)
                ++i;
            else
                ++j;
        }
    }
    const int totalL = nl + (pair.m_SideData[0].Get(CSyncSideData::kRequestNewGen) ? 1 : 0);
    const int totalR = nr + (pair.m_SideData[1].Get(CSyncSideData::kRequestNewGen) ? 1 : 0);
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

bool KeepsExactTimes(XwFileSys* fs)
{
    return fs && fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) && !fs->GetBool(XwFileSys::FSP_COARSE_TIMES) &&
           !fs->GetBool(XwFileSys::FSP_FAT_LIKE);
}

bool IsStateOnly(int32_t a)
{
    return a == EA_NO_COPY || a == EA_COPY_STATE_MERGE_GENS || a == EA_COPY_STATE_RIGHT_TO_LEFT ||
           a == EA_COPY_STATE_LEFT_TO_RIGHT;
}

void ClearRequests(CSyncPairAndAction& d)
{
    d.m_SideData[0].Set(CSyncSideData::kRequestNewGen, false);
    d.m_SideData[1].Set(CSyncSideData::kRequestNewGen, false);
}

void SetError(CSyncJob& job, SyncTreeNode* node, const CStringW& text)
{
    node->m_data.m_sError = text;
    job.fwLogWG(2, node->GetFullPath() + u": " + text + u"\n");
}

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

int32_t RuleH(CSyncPairAndAction& d, int detail)
{
    if ((d.m_generations[0].GetSize() == 0 && d.m_generations[1].GetSize() == 0) || detail > 0 || StateChanged(d)) {
        d.m_SideData[0].Set(CSyncSideData::kRequestNewGen, true);
        d.m_SideData[1].Set(CSyncSideData::kRequestNewGen, true);
        return EA_COPY_STATE_MERGE_GENS;
    }
    return EA_NO_COPY;
}

bool Known(const CSyncPairAndAction& d, int side)
{
    return d.m_fstat[side].Exists() ||
           (d.m_generations[side].GetSize() > 0 && (d.m_fstat[side].IsFilled() || d.m_fstatOld[side].IsFilled()));
}

int32_t TimeByEarlier(const CSyncPairAndAction& d)
{
    return d.m_fstat[0].m_timeAccu < d.m_fstat[1].m_timeAccu ? EA_TIME_RIGHT_TO_LEFT : EA_TIME_LEFT_TO_RIGHT;
}

void Decide(SyncTreeNode* node, CSyncJob& job)
{
    CSyncPairAndAction& d = node->m_data;
    const CFileState& l = d.m_fstat[0];
    const CFileState& r = d.m_fstat[1];
    const bool twoWay = job.Opt().m_direction == 0;
    const bool kl = Known(d, 0), kr = Known(d, 1);
    if (!kl || !kr) {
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
    if (!differ && l.Exists() && r.Exists()) {
        bool c1 = false, c2 = false;
        differ = XwNormalizePath(XwGetFsItemCurName(node, 0), c1) != XwNormalizePath(XwGetFsItemCurName(node, 1), c2);
    }
    if (differ) {
        if (c == 1) {
            d.m_action = anyExists ? EA_COPY_LEFT_TO_RIGHT : EA_COPY_STATE_LEFT_TO_RIGHT;
        } else if (c == -1) {
            d.m_action = anyExists ? EA_COPY_RIGHT_TO_LEFT : EA_COPY_STATE_RIGHT_TO_LEFT;
        } else if (!anyExists) {
            d.m_action = EA_COPY_STATE_MERGE_GENS;
        } else if (c == 2) {
            d.m_action = EA_CONFLICT;
            ClearRequests(d);
            if (twoWay)
                SetError(job, node,
                         detail == 1 ? XwSyncText(u"IDS_Sync_10691", u"Conflict: New files that differ")
                                     : XwSyncText(u"IDS_Sync_10690", u"Conflict: File Modified on Both Sides"));
        } else {
            int h = 0;
            if (l.Exists() && r.Exists() && l.m_size.Get() == r.m_size.Get() &&
                XwIsWholeHourDiff(l.m_timeAccu, r.m_timeAccu, h)) {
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
        d.m_action = c != 0 ? RuleG(d) : RuleH(d, detail);
    } else if (l.Exists() && r.Exists()) {
        d.m_action = (c == 0 && detail == 0 && !StateChanged(d)) ? EA_NO_COPY : RuleG(d);
    } else {
        d.m_action = EA_ERROR;
        d.m_state = ITEM_ANALYZE_ERROR;
        d.m_sError = CStringW(u"Algorithm error, report to ") + kZotHttpSupportEmail;
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
    }
}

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
    if (files && !IsStateOnly(d.m_action) &&
        XwNormalizePath(XwGetFsItemCurName(node, 0), c1) == XwNormalizePath(XwGetFsItemCurName(node, 1), c2)) {
        if (md5L && md5R && d.m_pExtra[0].m_md5 == d.m_pExtra[1].m_md5) {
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
        if (!meta.on || !l.Exists() || !r.Exists() || !IsStateOnly(d.m_action) || !job.m_fs[0] || !job.m_fs[1] ||
            !job.m_fs[0]->GetBool(meta.prop) || !job.m_fs[1]->GetBool(meta.prop))
            continue;
        const bool differ = m == 0 ? ExtraText(d, 0, true) != ExtraText(d, 1, true) : ExtraHash(d, 0) != ExtraHash(d, 1);
        const bool bl = d.m_SideData[0].Get(meta.bit), br = d.m_SideData[1].Get(meta.bit);
        if (differ) {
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
            d.m_action = EA_COPY_STATE_MERGE_GENS;
        }
    }
}

void MergeWalk(SyncTreeNode* node, CSyncJob& job)
{
    for (; node; node = node->m_pNext) {
        CSyncPairAndAction& d = node->m_data;
        if (!d.IsExcluded()) {
            if (d.m_state == ITEM_ANALYZE_ERROR) {
                d.m_action = EA_ERROR;
            } else {
                Decide(node, job);
                Check(node, job);
            }
        }
        MergeWalk(node->m_pFirstChild, job);
    }
}

void MainPass(SyncTreeNode* node, int side, bool exactTimes, int& changed)
{
    for (; node; node = node->m_pNext) {
        CSyncPairAndAction& d = node->m_data;
        if (!d.IsExcluded()) {
            CFileState& n = d.m_fstat[side];
            const CFileState& o = d.m_fstatOld[side];
            if ((n.IsFile() && o.IsFile()) || (n.IsLink() && o.IsLink())) {
                if (!exactTimes && Within2(n.m_timeFile, o.m_timeFile))
                    n.m_timeAccu = o.m_timeAccu;
                else
                    n.m_timeAccu = n.m_timeFile;
            }
            bool isChanged = false;
            if (n.Exists() && !o.Exists()) {
                isChanged = true;
            } else if (!n.Exists() && o.Exists()) {
                const CStringW fsName = o.m_sFsName;
                n = o;
                n.m_nKind = uint8_t((n.m_nKind & ~FS_KIND_MASK) | FS_FILLED);
                n.m_size.Set(0);
                n.m_timeFile = n.m_timeAccu = 0;
                n.m_attr = 0;
                n.m_sFsName = fsName;
                isChanged = true;
            } else if (n.Exists() && o.Exists()) {
                if (n.IsFolder() != o.IsFolder()) {
                    isChanged = true;
                } else if (n.IsFolder()) {
                    if (Within2(n.m_timeFile, o.m_timeFile))
                        n.m_timeAccu = o.m_timeAccu;
                    isChanged = NormalName(n, d.m_sName) != NormalName(o, d.m_sName);
                } else {
                    isChanged = !XwStateEqualWithoutName(n, o) || NormalName(n, d.m_sName) != NormalName(o, d.m_sName);
                }
            }
            if (isChanged) {
                if (!d.m_SideData[side].Get(CSyncSideData::kRequestNewGen))
                    d.RequestNewGeneration(side);
                ++changed;
            }
            if (n.Exists() && d.m_generations[side].GetSize() == 0 &&
                !d.m_SideData[side].Get(CSyncSideData::kRequestNewGen))
                d.m_SideData[side].Set(CSyncSideData::kRequestNewGen, true);
        }
        MainPass(node->m_pFirstChild, side, exactTimes, changed);
    }
}

} // namespace

void XwDiffBetweenFolderStates(SyncTreeNode* root, CSyncJob& job, int side, int& changed)
{
    changed = 0;
    XwFileSys* fs = job.m_fs[side];
    if (!fs || !fs->IsConnected() || !root)
        return;
    const bool exactTimes = fs->GetBool(XwFileSys::FSP_SETS_FILE_TIME) && !fs->GetBool(XwFileSys::FSP_COARSE_TIMES) &&
                            !fs->GetBool(XwFileSys::FSP_FAT_LIKE);
    MainPass(root->m_pFirstChild, side, exactTimes, changed);
}

void XwMergeFolderStates(SyncTreeNode* root, CSyncJob& job)
{
    if (root)
        MergeWalk(root->m_pFirstChild, job);
}
