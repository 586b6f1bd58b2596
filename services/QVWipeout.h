#pragma once
// The two repairs of the main program: erasing the whole system with all of
// the user's data after a confirmation, and removing and installing again
// the browser connectors. Both make the system's other programs quit (the
// force-quit notification; this program stays) and the installed browsers
// quit (SIGTERM to the user's own process), then change the installation.
//
// Everything erased is the user's own, removed with the user's rights: no
// administrator step exists, nothing outside the user's folders is touched,
// and the removal walks folders by descriptor without ever following a
// symbolic link, so data that a link in the data folder points to survives.

#include <string>
#include <vector>

class QVBrowserTable;

class QVWipeout
{
public:
    /**
     * Asks "&No" (the default) or "&Yes"; on "&Yes" erases everything, opens
     * the maker's uninstall page and terminates the program.
     * @return false, and nothing changed, when the user declines; true after the erase
     */
    static bool runWipeout();
    /** Removes the connectors and installs them for the installed browsers. @return true */
    static bool reinstallPlugins();

    /** The folders the erase removes, in order: the settings folder, the
     *  shared folder, the data folder and the programs' folder. */
    static std::vector<std::string> wipeoutPlaces();

    /**
     * Removes path and everything below it that belongs to this user,
     * never following a symbolic link (a link is removed, not its target).
     * @return true when nothing is left at path
     */
    static bool removeOwnTree(const std::string& path);

    /** The browsers to quit come from table instead of the system's (null restores it). */
    static void setBrowserTableForTest(const QVBrowserTable* table);

private:
    static void QuitEverything();
};
