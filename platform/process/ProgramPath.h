#pragma once
// The path of the running program's executable, as the kernel names it
// (/proc/self/exe): absolute, with links resolved by the kernel.

#include <cstddef>
#include <string>

namespace platform {

/**
 * The executable's path (UTF-8 bytes as the kernel gives them). A path the
 * kernel cannot report within maxBytes counts as a failure (ENAMETOOLONG).
 * @return false with the system error number in errorNumber; path is then
 *         left empty.
 */
bool GetProgramPath(std::string& path, int& errorNumber, std::size_t maxBytes = 4096);

} // namespace platform
