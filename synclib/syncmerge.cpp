#include <cstdlib>

#include "syncjob.h"
#include "syncscan.h"
#include "zot-url.h"

namespace {

CStringW NormalName(const CFileState& st, const CStringW& name)
{
    bool changed = false;
    return XwNormalizePath(st.m_sFsName.IsEmpty() ? name : st.m_sFsName, changed);
}

bool Within2(uint32_t a, uint32_t b) { return std::llabs(int64_t(a) - int64_t(b)) <= 2; }

bool StateEqualWithoutName(const CFileState& a, const CFileState& b)
{
    if (a.KindBits() != b.KindBits() || a.Exists() != b.Exists())
        return false;
    return a.IsFolder() || !a.Exists() || (a.m_size.Get() == b.m_size.Get() && Within2(a.m_timeAccu, b.m_timeAccu));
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
                    isChanged = !StateEqualWithoutName(n, o) || NormalName(n, d.m_sName) != NormalName(o, d.m_sName);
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
