#pragma once
// What a display realisation hears of the controls. The model is the truth:
// each control changes its own state and then names the aspect that
// changed ("value", "selection", "enabled", "items", "rows", "scroll",
// "editing", "open", "toolbar", ...) so that a realisation mirrors it on its
// widget. Headless processes install nothing and nothing is told.

#include <string_view>

namespace platform::ui {

class View;

class ControlRealisation
{
public:
    virtual ~ControlRealisation() = default;
    virtual void ViewChanged(View& view, std::string_view aspect) = 0;
};

/** Installs (null: removes) the realisation told of control changes; main thread only. */
void SetControlRealisation(ControlRealisation* r);
ControlRealisation* GetControlRealisation();
/** Tells the installed realisation, if any, that an aspect of view changed. */
void NotifyRealisation(View& view, std::string_view aspect);

} // namespace platform::ui
