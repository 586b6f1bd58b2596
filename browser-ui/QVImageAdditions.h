#pragma once
// A picture of a rectangle of a window as the window shows it.

#include <memory>

#include "ui/Graphics.h"
#include "ui/Window.h"

/**
 * The image of the window within rect (screen coordinates, y growing
 * upwards), at the rectangle's size: the window's picture (Window::Snapshot)
 * cropped to the rectangle. Parts of the rectangle outside the window stay
 * empty, as only this window is taken, not what lies around it.
 */
std::shared_ptr<platform::ui::Image> captureImageForWindow(platform::ui::Window& window,
                                                           const platform::ui::Rect& rect);
