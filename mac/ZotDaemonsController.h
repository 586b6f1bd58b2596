#pragma once
// The user's launch agents: property-list files in the launch-agents folder
// that the launch-agent loader starts and stops. Class operations only; no
// step reports its outcome. This system has no launch-agent loader, so
// starting and stopping only do their file work.

#include "strings/PlatformString.h"

class ZotDaemonsController
{
public:
    ZotDaemonsController() = delete;

    /** The home folder joined with "Library/LaunchAgents". */
    static platform::PlatformStringRef pathToUserLaunchAgents();
    /** An item exists at location/name. */
    static bool isDaemonInstalled(const platform::PlatformStringRef& name, const platform::PlatformStringRef& location);
    /** Makes location (with missing parents) and copies from/name into it,
     *  replacing an older file of that name. */
    static void installDaemon(const platform::PlatformStringRef& name, const platform::PlatformStringRef& location,
                              const platform::PlatformStringRef& from);
    /** Loads location/name for the session type and waits for the loader. */
    static void startDaemon(const platform::PlatformStringRef& name, const platform::PlatformStringRef& location,
                            const platform::PlatformStringRef& sessionType);
    /** Unloads location/name for the session type, waits for the loader,
     *  then deletes the file. */
    static void stopDaemon(const platform::PlatformStringRef& name, const platform::PlatformStringRef& location,
                           const platform::PlatformStringRef& sessionType);
};
