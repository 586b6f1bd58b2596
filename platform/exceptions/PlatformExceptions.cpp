/*
 * Throws the matching exception object by value, so neither function returns normally.
 */
#include "exceptions/PlatformExceptions.h"

namespace platform {

void RaiseMallocException(const char* reason)
{
    throw MallocException(reason);
}

void RaiseInvalidArgumentException(const char* reason)
{
    throw InvalidArgumentException(reason);
}

} // namespace platform
