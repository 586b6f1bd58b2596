#pragma once
// The platform's string object: an owning, immutable UTF-8 text. The macOS
// programs hand text to windows, menus and settings as such objects; here
// they are plain values that the UI layer and the settings store take.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class PlatformString
{
public:
    /** Makes a string from NUL-terminated UTF-8 bytes; null gives nullptr. */
    static std::shared_ptr<const PlatformString> WithUtf8String(const char* utf8);

    explicit PlatformString(std::string_view utf8) : m_utf8(utf8) {}

    /** The NUL-terminated UTF-8 form, valid as long as the object lives. */
    const char* Utf8String() const noexcept { return m_utf8.c_str(); }
    std::size_t Length() const noexcept { return m_utf8.size(); }

private:
    std::string m_utf8;
};

using PlatformStringRef = std::shared_ptr<const PlatformString>;

} // namespace platform
