/*
 * Keeps two process-wide raw pointers, the realisation told of control changes and the text
 * measurer; neither is owned here, so whoever installs one must keep it alive until it is replaced
 * or removed.
 */
#include "ui/Realisation.h"

namespace platform::ui {

namespace {
ControlRealisation* g_realisation = nullptr;
const TextMeasurer* g_measurer = nullptr;
} // namespace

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

void SetTextMeasurer(const TextMeasurer* m)
{
    g_measurer = m;
}

const TextMeasurer& GetTextMeasurer()
{
    return g_measurer != nullptr ? *g_measurer : FixedTextMeasurer();
}

} // namespace platform::ui
