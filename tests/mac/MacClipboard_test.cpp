// The general pasteboard through the portable code's three functions.

#include <gtest/gtest.h>

#include "MacClipboard.h"
#include "ui/Pasteboard.h"

using platform::ui::Pasteboard;

namespace {

std::vector<std::uint8_t> Bytes(const ZOT::CZotArray<std::uint8_t>& a)
{
    return std::vector<std::uint8_t>(a.GetData(), a.GetData() + a.GetSize());
}

TEST(MacClipboard, CopyingATextLeavesOnlyThePlainStringType)
{
    Pasteboard& board = Pasteboard::General();
    board.DeclareTypes({"com.kelvanor.a", platform::ui::kFilenamesPboardType});
    board.SetData({1, 2}, "com.kelvanor.a");
    QvCopyTextToClipboard(nullptr, u"h\u00e9llo \U0001F511", 0, 0);
    EXPECT_EQ(board.Types(), std::vector<std::string>{platform::ui::kStringPboardType});
    EXPECT_EQ(board.StringForType(), "h\xC3\xA9llo \xF0\x9F\x94\x91");
}

TEST(MacClipboard, PrivateTypesAddUpAndGiveBackTheirExactBytes)
{
    Pasteboard& board = Pasteboard::General();
    QvCopyTextToClipboard(nullptr, u"text", 0, 0);
    const std::uint8_t first[] = {0, 1, 0xFF, 0, 'x'};
    const std::uint8_t second[] = {'{', '}'};
    EXPECT_TRUE(QvSetDataToClipboard(nullptr, u"com.kelvanor.identity-groups", first, sizeof first));
    EXPECT_TRUE(QvSetDataToClipboard(nullptr, u"com.kelvanor.other", second, sizeof second));
    const std::vector<std::string> types = board.Types();
    EXPECT_EQ(types.size(), 3u);
    EXPECT_EQ(board.StringForType(), "text");

    ZOT::CZotArray<std::uint8_t> out;
    ASSERT_TRUE(QvGetDataFromClipboard(nullptr, u"com.kelvanor.identity-groups", out));
    EXPECT_EQ(Bytes(out), std::vector<std::uint8_t>(first, first + sizeof first));
    ASSERT_TRUE(QvGetDataFromClipboard(nullptr, u"com.kelvanor.other", out));
    EXPECT_EQ(Bytes(out), std::vector<std::uint8_t>(second, second + sizeof second));
    // Setting a type again replaces its bytes.
    EXPECT_TRUE(QvSetDataToClipboard(nullptr, u"com.kelvanor.other", first, 2));
    ASSERT_TRUE(QvGetDataFromClipboard(nullptr, u"com.kelvanor.other", out));
    EXPECT_EQ(Bytes(out), std::vector<std::uint8_t>(first, first + 2));
}

TEST(MacClipboard, AbsentOrEmptyDataGivesFalseAndAnEmptyArray)
{
    QvCopyTextToClipboard(nullptr, u"text", 0, 0);
    ZOT::CZotArray<std::uint8_t> out;
    out.Add(7);
    EXPECT_FALSE(QvGetDataFromClipboard(nullptr, u"com.kelvanor.absent", out));
    EXPECT_EQ(out.GetSize(), 0u);

    EXPECT_TRUE(QvSetDataToClipboard(nullptr, u"com.kelvanor.empty", nullptr, 0));
    out.Add(7);
    EXPECT_FALSE(QvGetDataFromClipboard(nullptr, u"com.kelvanor.empty", out));
    EXPECT_EQ(out.GetSize(), 0u);

    EXPECT_FALSE(QvSetDataToClipboard(nullptr, u"", reinterpret_cast<const std::uint8_t*>("x"), 1));
    EXPECT_FALSE(QvSetDataToClipboard(nullptr, u"com.kelvanor.bad", nullptr, 3));
}

} // namespace
