#pragma once
// Keys for characters the test keyboard lacks, for xdotool to type.

#include <string>
#include <vector>

namespace kvtest {

/**
 * Gives the keyboard keys for the keysyms, as a user's layout has them, for
 * as long as it lives. xdotool otherwise maps a spare key for each character
 * and takes it back at once, before the reader of the event can look it up.
 */
class ExtraKeys
{
public:
    explicit ExtraKeys(const std::vector<std::string>& keysyms);
    ~ExtraKeys();
    ExtraKeys(const ExtraKeys&) = delete;
    ExtraKeys& operator=(const ExtraKeys&) = delete;

private:
    std::vector<int> codes_;
};

} // namespace kvtest
