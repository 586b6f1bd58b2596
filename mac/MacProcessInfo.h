#pragma once
// Additions to the process information: the version of the running system,
// the processor type and the hardware model.

#include "strings/PlatformString.h"

/** Class methods only; there is nothing to construct. */
class XWProcessInfoAdditions
{
public:
    XWProcessInfoAdditions() = delete;

    /**
     * The system version as "%i.%i.%i": the distribution's version numbers
     * (VERSION_ID of os-release, "12" giving "12.0.0"), else the kernel
     * release's ("6.1.0"). Never fails: a number that cannot be had is 0.
     */
    static platform::PlatformStringRef systemVersion();

    /** The kernel's name of the machine's architecture ("x86_64",
     *  "aarch64"), or "Unknown" when it gives none. */
    static platform::PlatformStringRef cpuType();

    /** The hardware model (firmware product name or device-tree model);
     *  empty when the machine names none. */
    static platform::PlatformStringRef machineModel();
};
