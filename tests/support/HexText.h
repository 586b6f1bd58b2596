#pragma once
// Text helpers the test tables share: bytes and UTF-16 units written as
// hexadecimal, and text split into lines.

#include <cstdint>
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

// "c3a9" (as python's bytes.hex writes it) -> the bytes C3 A9.
inline std::vector<std::uint8_t> BytesFromPackedHex(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The bytes C3 A9 -> "c3a9", as python's bytes.fromhex reads it.
inline std::string PackedHex(const std::uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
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
