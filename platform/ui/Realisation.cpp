#include "ui/Realisation.h"

namespace platform::ui {

namespace {
ControlRealisation* g_realisation = nullptr;
}

void SetControlRealisation(ControlRealisation* r)
{
    g_realisation = r;
}

ControlRealisation* GetControlRealisation()
{
    return g_realisation;
}

void NotifyRealisation(View& view, std::string_view aspect)
{
    if (g_realisation != nullptr)
        g_realisation->ViewChanged(view, aspect);
}

} // namespace platform::ui
