// Feeds arbitrary bytes to the state-file parser, as a synchronised folder
// could hold them. Checks: nothing crashes, overruns or recurses without
// bound (the sanitizer watches); a failure is kind 6 (or the stop kinds)
// with a message; and every name that reached the tree is one plain path
// component.
#include "syncjob.h"
#include "syncstate.h"
#include "FuzzZotStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

void CheckNames(const SyncTreeNode* node, int depth)
{
    Check(depth <= kXwStateMaxDepth + 1);
    for (const SyncTreeNode* c = node->m_pFirstChild; c; c = c->m_pNext) {
        Check(XwIsValidItemName(c->m_data.m_sName));
        CheckNames(c, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSyncJob job;
    job.ResetTree();
    kvfuzz::BytesStream in(std::string(reinterpret_cast<const char*>(data), size));
    ZotTermErr err;
    CStringW text;
    in.Open(true, err, text);
    CXwStateTail tail;
    if (!XwGetStateTic(in, job, int(size & 1), job.GetTree(), size & 2, tail, err, text))
        Check(!text.IsEmpty() && (err == ZotErrGeneral || err == ZotErrStopped));
    CheckNames(job.GetTree(), 0);
    return 0;
}
