#include "process/ProgramPath.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

bool GetProgramPath(std::string& path, int& errorNumber, std::size_t maxBytes)
{
    path.clear();
    std::vector<char> buffer(maxBytes + 1);
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) {
        errorNumber = errno;
        return false;
    }
    // readlink does not say whether it cut the name: a full buffer may be cut.
    if (std::size_t(got) > maxBytes || got == 0) {
        errorNumber = got == 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    path.assign(buffer.data(), std::size_t(got));
    errorNumber = 0;
    return true;
}

} // namespace platform
