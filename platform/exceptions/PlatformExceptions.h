#pragma once
// The two exception objects the string and container templates raise. They
// stand in for the platform's exception object: each carries a name (which
// kind) and the reason text the library gives it.

#include <exception>
#include <string>

namespace platform {

class PlatformException : public std::exception
{
public:
    PlatformException(const char* name, const char* reason) : m_name(name), m_reason(reason) {}
    const char* Name() const noexcept { return m_name; }
    const char* Reason() const noexcept { return m_reason.c_str(); }
    const char* what() const noexcept override { return m_reason.c_str(); }

private:
    const char* m_name;
    std::string m_reason;
};

/** Raised when memory for a string or container cannot be had. */
class MallocException : public PlatformException
{
public:
    explicit MallocException(const char* reason) : PlatformException("NSMallocException", reason) {}
};

/** Raised on a bad index or argument to a string or container. */
class InvalidArgumentException : public PlatformException
{
public:
    explicit InvalidArgumentException(const char* reason)
        : PlatformException("NSInvalidArgumentException", reason)
    {
    }
};

[[noreturn]] void RaiseMallocException(const char* reason);
[[noreturn]] void RaiseInvalidArgumentException(const char* reason);

} // namespace platform
