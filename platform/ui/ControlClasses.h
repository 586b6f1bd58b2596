#pragma once
// The control classes interface files may name, with the properties each
// reads from its description.

#include <map>
#include <string>

#include "ui/Interface.h"

namespace platform::ui {

/** Adds the makers of the control classes ("NSTextField", "NSButton", "NSTableView", ...) to makers. */
void AddControlViewClasses(std::map<std::string, ViewMaker>& makers);

} // namespace platform::ui
