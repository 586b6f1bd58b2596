#include "process/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

bool TurnOffCoreDumps(std::string& error)
{
    bool ok = true;
    const struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        error = std::string("setrlimit(RLIMIT_CORE): ") + std::strerror(errno);
        ok = false;
    }
    // The limit alone does not stop a core handed to a pipe (a core
    // collector), nor a later raise of the limit: the mark does.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        error += std::string(error.empty() ? "" : "; ") + "prctl(PR_SET_DUMPABLE): " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

void TurnOffCoreDumpsAtStart()
{
    std::string error;
    if (!TurnOffCoreDumps(error))
        std::fprintf(stderr, "Cannot turn core dumps off: %s\n", error.c_str());
}

} // namespace platform
