#pragma once
// Where the programs keep a user's files, in the desktop's folder layout:
// settings (user defaults, the settings store, the login-item list) under
// "$XDG_CONFIG_HOME/kelvanor", else "~/.config/kelvanor"; the data folder
// under "$XDG_DATA_HOME/kelvanor", else "~/.local/share/kelvanor". An
// environment value counts only when it is an absolute path.
//
// Earlier versions kept the settings in "~/.kelvanor" and the data in
// "<data home>/Kelvanor". When such an old folder exists and the new one
// does not, the first lookup moves it with one rename, so the programs never
// see half of it; the move is recorded for the caller's log. When the move
// fails, the old folder stays and is used, so nothing appears lost.

#include <string>
#include <vector>

namespace platform {

/** The user's home folder: $HOME when it is an absolute path, else the
 *  password database's entry; empty when neither gives one. */
std::string UserHomeFolder();

/** The settings folder, after moving the old one there when needed; empty
 *  without a home folder or configuration home. */
std::string UserSettingsFolder();

/** Where the settings folder of the user with that home folder lies, with
 *  nothing moved or tested; empty for an empty home without an absolute
 *  $XDG_CONFIG_HOME. */
std::string UserSettingsFolderFor(const std::string& home);

/** The data folder, after moving the old one there when needed; empty
 *  without a home folder or data home. */
std::string UserDataFolder();

/**
 * The user's desktop folder: DESKTOP of "user-dirs.dirs" in the
 * configuration home ("$HOME/..." or an absolute path), else "~/Desktop";
 * empty without a home folder. Nothing is created.
 */
std::string UserDesktopFolder();

/** Makes path and every missing folder above it, each owner-only (0700).
 *  @return false with a message naming the folder that could not be made */
bool MakeFolders(const std::string& path, std::string& error);

/**
 * Moves the folder oldPath to newPath with one rename when oldPath is a
 * folder and nothing is at newPath; newPath's missing parent folders are
 * created first (0700). Nothing is moved when oldPath is missing or
 * newPath exists.
 * @return true when the folder was moved; report then says so, and it says
 *         why when a needed move failed (empty when nothing was to move)
 */
bool MoveFolderOnce(const std::string& oldPath, const std::string& newPath, std::string& report);

/** The reports of the moves and failed moves since the last call, oldest
 *  first, for the caller's log. */
std::vector<std::string> TakeFolderMoveReports();

} // namespace platform
