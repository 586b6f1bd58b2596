#include "sysevents/AppleEvents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "support/Peer.h"

namespace {

using namespace platform;

TEST(AppleEvents, FourCharCodes)
{
    EXPECT_EQ(FourCharCode("sevs"), 0x73657673u);
    EXPECT_EQ(FourCharText(FourCharCode("end ")), "end ");
    EXPECT_EQ(FourCharText(FourCharCode("----")), "----");
}

// UTF-16 in this machine's order, as python writes it.
TEST(AppleEvents, UnicodeTextMatchesPython)
{
    KV_REQUIRE_PEER(python, "python3");
    const char* texts[] = {"", "/Applications/Kelvanor.app", "/home/jos\xC3\xA9/Caf\xC3\xA9 \xE2\x82\xAC",
                           "/tmp/\xF0\x9F\x94\x91 key", "\xE4\xB8\xAD\xE6\x96\x87/\xEF\xBF\xBD"};
    // One python run for every text: NUL ends each text in, and each answer
    // is a line of hexadecimal (UTF-16 holds NUL bytes).
    std::string input;
    for (const char* text : texts)
        input += std::string(text) + '\0';
    std::string output;
    ASSERT_EQ(kvtest::RunPython("import sys\n"
                                "for t in sys.stdin.buffer.read().split(b'\\0')[:-1]:\n"
                                "    s = t.decode('utf-8')\n"
                                "    print(s.encode('utf-16-le' if sys.byteorder == 'little' else 'utf-16-be').hex())\n",
                                input, output),
              0);
    std::istringstream lines(output);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string hex;
        ASSERT_TRUE(std::getline(lines, hex)) << output;
        std::string expected;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            expected += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        EXPECT_EQ(Utf8ToUtf16Bytes(text), expected);
        EXPECT_EQ(Utf16BytesToUtf8(expected), text);
    }
}

TEST(AppleEvents, BrokenTextBecomesReplacementCharacters)
{
    auto units = [](std::initializer_list<std::uint16_t> list) {
        std::string bytes;
        for (std::uint16_t u : list)
            bytes.append(reinterpret_cast<const char*>(&u), 2);
        return bytes;
    };
    struct Case
    {
        std::string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {units({0xD800, 'a'}), "\xEF\xBF\xBD" "a"},
        {units({'a', 0xDC00}), "a\xEF\xBF\xBD"},
        {units({'a'}) + "b", "a\xEF\xBF\xBD"}, // odd byte count
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16BytesToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf8ToUtf16Bytes("\xC0\xAF" "a"), units({0xFFFD, 0xFFFD, 'a'}));
    EXPECT_EQ(Utf8ToUtf16Bytes("\xED\xA0\x80"), units({0xFFFD, 0xFFFD, 0xFFFD}));
}

TEST(AppleEvents, Coercions)
{
    struct Case
    {
        const char* name;
        AEDesc from;
        DescType to;
        OSStatus status;
        std::string data;
    };
    const std::int16_t minus43 = -43;
    const Case cases[] = {
        {"short to short", MakeValueDesc(typeSInt16, minus43), typeSInt16, kStatusNoErr,
         std::string(reinterpret_cast<const char*>(&minus43), 2)},
        {"long to short", MakeValueDesc(typeSInt32, std::int32_t(-43)), typeSInt16, kStatusNoErr,
         std::string(reinterpret_cast<const char*>(&minus43), 2)},
        {"long too big for short", MakeValueDesc(typeSInt32, std::int32_t(40000)), typeSInt16, kStatusCoercionFail, ""},
        {"bool to long", MakeValueDesc(typeBoolean, std::uint8_t(1)), typeSInt32, kStatusNoErr,
         MakeValueDesc(typeSInt32, std::int32_t(1)).data},
        {"long 2 to bool", MakeValueDesc(typeSInt32, std::int32_t(2)), typeBoolean, kStatusCoercionFail, ""},
        {"64-bit long to long", MakeValueDesc(typeSInt32, std::int64_t(7)), typeSInt32, kStatusNoErr,
         MakeValueDesc(typeSInt32, std::int64_t(7)).data},
        {"utf8 to utxt", MakeDesc(typeUTF8Text, "ab", 2), typeUnicodeText, kStatusNoErr, Utf8ToUtf16Bytes("ab")},
        {"text to long", MakeDesc(typeUTF8Text, "12", 2), typeSInt32, kStatusCoercionFail, ""},
        {"type to enum", MakeValueDesc(typeType, FourCharCode("end ")), typeEnumerated, kStatusNoErr,
         MakeValueDesc(typeType, FourCharCode("end ")).data},
        {"list to record", MakeList(), typeAERecord, kStatusCoercionFail, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AEDesc result;
        EXPECT_EQ(CoerceDesc(c.from, c.to, result), c.status);
        if (c.status == kStatusNoErr) {
            EXPECT_EQ(result.descriptorType, c.to);
            EXPECT_EQ(result.data, c.data);
        }
    }
}

TEST(AppleEvents, RecordsAndLists)
{
    AEDesc record = MakeRecord();
    PutKeyDesc(record, FourCharCode("ppth"), MakeDesc(typeUTF8Text, "/a", 2));
    PutKeyDesc(record, FourCharCode("hidn"), MakeValueDesc(typeBoolean, std::uint8_t(0)));
    PutKeyDesc(record, FourCharCode("ppth"), MakeDesc(typeUTF8Text, "/b", 2));
    EXPECT_EQ(CountItems(record), 2);
    char buffer[1];
    std::size_t size = 0;
    ASSERT_EQ(GetKeyPtr(record, FourCharCode("ppth"), typeUTF8Text, buffer, sizeof buffer, size), kStatusNoErr);
    EXPECT_EQ(size, 2u); // the whole size, though only one byte was room
    EXPECT_EQ(buffer[0], '/');
    EXPECT_EQ(GetKeyPtr(record, FourCharCode("errn"), typeSInt16, buffer, sizeof buffer, size), kStatusDescNotFound);

    AEDesc insertion;
    ASSERT_EQ(CoerceDesc(record, typeInsertionLoc, insertion), kStatusNoErr);
    EXPECT_EQ(insertion.keys, record.keys);

    AEDesc list = MakeList(), item;
    PutListItem(list, record);
    EXPECT_EQ(GetNthDesc(list, 1, item), kStatusNoErr);
    EXPECT_EQ(GetNthDesc(list, 0, item), kStatusIllegalIndex);
    EXPECT_EQ(GetNthDesc(list, 2, item), kStatusIllegalIndex);
}

} // namespace
