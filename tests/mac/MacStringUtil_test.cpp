/*
 * Checks the conversions between CStringW and the platform string object in both directions, with
 * text written as hexadecimal so that a mismatch shows the exact units or bytes. Units builds the
 * UTF-16 input from such a listing, HexOf lists the UTF-8 bytes of the resulting object, and
 * UnitsOf lists the units that come back. The table test sends ordinary text there and back; the
 * second test covers input that cannot survive unchanged.
 */
#include "MacStringUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// "D83D DE00" -> the units D83D DE00.
CStringW Units(const std::string& text)
{
    std::u16string units;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        units += static_cast<char16_t>(std::stoul(item, nullptr, 16));
    // The length is passed explicitly, so a 0000 unit in the middle is not mistaken for the end.
    return CStringW(units.data(), static_cast<int>(units.size()));
}

std::string HexOf(const char* bytes)
{
    std::string text;
    char item[4];
    for (const char* p = bytes; *p; ++p) {
        // Without the cast a signed char such as C3 would widen to FFFFFFC3 and overflow the two
        // digits.
        snprintf(item, sizeof item, "%s%02X", text.empty() ? "" : " ", static_cast<unsigned char>(*p));
        text += item;
    }
    return text;
}

std::string UnitsOf(const CStringW& s)
{
    std::string text;
    char item[8];
    for (int i = 0; i < s.GetLength(); ++i) {
        snprintf(item, sizeof item, "%s%04X", text.empty() ? "" : " ", static_cast<unsigned>(s.GetString()[i]));
        text += item;
    }
    return text;
}

} // namespace

TEST(MacStringUtil, TextCrossesAsUtf8AndBack)
{
    struct Case {
        const char* units;
        const char* utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"0041 0062", "41 62"},
        {"00E9 20AC", "C3 A9 E2 82 AC"},
        {"D83D DE00 0020 4E2D", "F0 9F 98 80 20 E4 B8 AD"},
        {"000D 000A 0009", "0D 0A 09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const CStringW text = Units(c.units);
        const platform::PlatformStringRef object = toNSString(text);
        ASSERT_NE(object, nullptr) << "an empty text must give an empty object, not null";
        EXPECT_EQ(HexOf(object->Utf8String()), c.utf8);
        EXPECT_EQ(UnitsOf(toCString(object)), c.units);
        EXPECT_EQ(UnitsOf(toCString(object.get())), c.units);
    }
}

TEST(MacStringUtil, OddInputs)
{
    // lone surrogates arrive as U+FFFD; a zero unit ends the object's text
    EXPECT_EQ(HexOf(toNSString(Units("0041 DC00"))->Utf8String()), "41 EF BF BD");
    EXPECT_EQ(HexOf(toNSString(Units("0041 0000 0042"))->Utf8String()), "41");
    EXPECT_EQ(toNSString(Units("0041 0000 0042"))->Length(), 1u);

    EXPECT_TRUE(toCString(platform::PlatformStringRef()).IsEmpty());
    EXPECT_TRUE(toCString(static_cast<const platform::PlatformString*>(nullptr)).IsEmpty());

    // an object holding bytes that are not UTF-8 still reads without harm
    const auto odd = std::make_shared<const platform::PlatformString>(std::string("A\xFF" "B"));
    // FF cannot occur in UTF-8, so it alone becomes FFFD and the B survives. The literal is split
    // because B would otherwise count as another hex digit of the escape.
    EXPECT_EQ(UnitsOf(toCString(odd)), "0041 FFFD 0042");
}
