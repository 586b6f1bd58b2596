#pragma once
// The texts a diagnostic dump writes for the layer's objects: an object's
// description ("<ClassName: 0x…>") and a rectangle as "{{x, y}, {w, h}}".

#include <cstdio>
#include <string>

#include "ui/Geometry.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace platform::ui {

/** "{{x, y}, {w, h}}", each number in its shortest form ("%g"). */
inline std::string StringFromRect(const Rect& r)
{
    char text[160];
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

/** "<ClassName: address>", the address by the C library's "%p". */
inline std::string DescriptionOf(const std::string& className, const void* object)
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return "<" + className + ": " + address + ">";
}

inline std::string Description(const Window& window)
{
    return DescriptionOf(window.ClassName(), &window);
}

inline std::string Description(const View& view)
{
    return DescriptionOf(view.ClassName(), &view);
}

} // namespace platform::ui
