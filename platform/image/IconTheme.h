#pragma once
// The desktop icon theme: where an icon of a given name lives as a PNG file.
// Themes are searched as the freedesktop layout has them
// (<data dir>/icons/<theme>/<N>x<N>/<context>/<name>.png), in
// $XDG_DATA_HOME, then every folder of $XDG_DATA_DIRS; the default theme
// first, then "hicolor".

#include <string>

namespace platform {

/** The theme searched first. */
inline constexpr const char* kIconThemeDefault = "Adwaita";

/**
 * The PNG file of an icon: the size folder nearest to size (a larger one
 * before a smaller one at the same distance). A symbolic icon (a monochrome
 * shape) prefers the theme's "<name>-symbolic" picture, any other the plain
 * one; each falls back on the other.
 * @return false when no theme has the icon as PNG; path is then unchanged
 */
bool FindThemeIcon(const std::string& name, bool symbolic, int size, std::string& path);

} // namespace platform
