#pragma once
// Text helpers the test tables share: bytes and UTF-16 units written as
// hexadecimal, and text split into lines.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

// "C3 A9" -> the bytes C3 A9.
inline std::string Hex(const std::string& text)
{
    std::string bytes;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        bytes += static_cast<char>(std::stoul(item, nullptr, 16));
    return bytes;
}

// "D83D DE00" -> the units D83D DE00.
inline std::u16string Units(const std::string& text)
{
    std::u16string units;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        units += static_cast<char16_t>(std::stoul(item, nullptr, 16));
    return units;
}

// The bytes C3 A9 -> "C3 A9": the reverse of Hex, for readable failures.
inline std::string HexText(const std::string& bytes)
{
    std::string text;
    char item[4];
    for (unsigned char b : bytes) {
        std::snprintf(item, sizeof item, "%s%02X", text.empty() ? "" : " ", b);
        text += item;
    }
    return text;
}

// The lines of text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace kvtest
