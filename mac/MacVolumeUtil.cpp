#include "MacVolumeUtil.h"

#include "mounts/Mounts.h"

bool getMountPointFromPath(const CStringA& path, CStringA& device, CStringA& mountPoint)
{
    platform::MountEntry mount;
    int errorNumber = 0;
    if (!platform::FindMountForPath(path.GetString(), mount, errorNumber))
        return false;
    device = mount.device.c_str();
    mountPoint = mount.mountPoint.c_str();
    return true;
}

bool isRemovable(const CStringA& path)
{
    platform::MountEntry mount;
    int errorNumber = 0;
    if (!platform::FindMountForPath(path.GetString(), mount, errorNumber))
        return false;
    // The start-up volume is fixed by definition; no device is asked.
    if (mount.mountPoint == "/")
        return false;
    return platform::IsRemovableMount(mount, path.GetString()) == platform::Removable::Yes;
}

bool isCaseSensitiveHFS(const CStringA& path)
{
    platform::MountEntry mount;
    int errorNumber = 0;
    if (!platform::FindMountForPath(path.GetString(), mount, errorNumber))
        return false;
    return platform::IsCaseSensitiveFileSystemType(mount.type);
}
