#pragma once
// The system-image loader the programs install into the toolkit's image
// class at start-up: a toolkit system-image id becomes the desktop icon
// theme's picture of the system image that the resource tables name for it.

#include <memory>

#include "ui/Graphics.h"

/** The icon size asked of the theme, in pixels. */
inline constexpr int kMacSystemImageSize = 32;

/**
 * The picture of a system-image id (GetSystemImageName), read from the icon
 * theme; a template image takes the theme's symbolic picture.
 * @return null for an id without a system image or an icon the theme lacks
 */
std::shared_ptr<platform::ui::Image> MacLoadSystemImage(unsigned id);
