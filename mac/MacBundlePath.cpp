#include "MacBundlePath.h"

#include <climits>
#include <cstring>
#include <unistd.h>

#include "zot-utf.h"

namespace {

// The kernel's host name; empty when it cannot be read.
CStringA KernelHostName()
{
    // HOST_NAME_MAX is the kernel's own limit; one more byte keeps the text
    // terminated even where gethostname cuts a longer name without one.
    char name[HOST_NAME_MAX + 2] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return CStringA();
    return CStringA(name);
}

} // namespace

CStringW MacComputerName()
{
    return QvUtf8ToUnicode(KernelHostName());
}

CStringW MacHostName()
{
    CStringA name = KernelHostName();
    const char* dot = std::strchr(name.GetString(), '.');
    if (dot)
        name = CStringA(name.GetString(), int(dot - name.GetString()));
    return QvUtf8ToUnicode(name);
}
