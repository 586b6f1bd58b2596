// The library's entry points, as the add-on binds them by their plain names.
#include <type_traits>

#include "FFPluginLog.h"
#include "QVChildController.h"
#include "QvFirefoxPlugin.h"

static_assert(std::is_same_v<decltype(&qv), bool (*)(int, CJSVariant*, CJSVariant*)>);
static_assert(std::is_same_v<decltype(&dumpAllWindows), void (*)()>);
static_assert(std::is_same_v<decltype(&getToolbarHeight), int32_t (*)(const char*)>);
static_assert(std::is_same_v<decltype(&isToolbarPlaced), bool (*)(const char*)>);
