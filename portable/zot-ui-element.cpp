/*
 * Holds one process-wide flag, false until set, in an atomic, so callers need no lock.
 */
#include "zot-ui-element.h"

#include <atomic>

namespace {
std::atomic<bool> g_bDefaultRTLLayout{false};
} // namespace

void CZotUIElementBase::SetDefaultRTLLayout(bool rightToLeft)
{
    g_bDefaultRTLLayout.store(rightToLeft);
}

bool CZotUIElementBase::GetDefaultRTLLayout()
{
    return g_bDefaultRTLLayout.load();
}
