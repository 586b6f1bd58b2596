#include "ui/ActiveApplication.h"

#include <atomic>
#include <string>

namespace platform::ui {

namespace {

std::atomic<int> g_reported{0};
ActiveApplicationSource* g_source = nullptr;

} // namespace

int ActiveApplicationProcessId()
{
    if (g_source != nullptr)
        return g_source->ActiveProcessId();
    return g_reported.load();
}

void ReportActiveApplication(int pid)
{
    if (g_reported.exchange(pid) == pid)
        return;
    NotificationCenter::Default().Post(kActiveApplicationDidChangeNotification, nullptr,
                                       {{kApplicationProcessIdentifierKey, std::to_string(pid)}});
}

void SetActiveApplicationSource(ActiveApplicationSource* source)
{
    g_source = source;
}

ActiveApplicationSource* GetActiveApplicationSource()
{
    return g_source;
}

} // namespace platform::ui
