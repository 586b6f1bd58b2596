#include "QVNotificationMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(QVNotificationMessage, EveryValueTypeComesBackAsItself)
{
    const QVDistributedNotification sent{
        "QVCommonNotifications",
        "QVSyncComplete",
        {{"text", std::string("Grüße, \"quoted\"\nline")},
         {"empty", std::string()},
         {"looksLikeBool", std::string("b1")},
         {"int", std::int64_t{-42}},
         {"intMin", std::numeric_limits<std::int64_t>::min()},
         {"unsigned", std::numeric_limits<std::uint64_t>::max()},
         {"double", 0.1},
         {"tiny", 5e-324},
         {"negative", -1234.5678},
         {"infinite", -std::numeric_limits<double>::infinity()},
         {"true", true},
         {"false", false}}};
    const platform::BusNotification wire = QvEncodeNotification(sent);
    std::string bytes;
    int errorNumber = 0;
    ASSERT_TRUE(platform::EncodeBusMessage(wire, bytes, errorNumber));
    platform::BusNotification back;
    ASSERT_TRUE(platform::DecodeBusMessage(bytes, back));

    QVDistributedNotification received;
    ASSERT_TRUE(QvDecodeNotification(back, received));
    EXPECT_EQ(received.name, sent.name);
    EXPECT_EQ(received.object, sent.object);
    ASSERT_EQ(received.userInfo.size(), sent.userInfo.size());
    for (const auto& [key, value] : sent.userInfo) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(received.userInfo.count(key));
        EXPECT_EQ(received.userInfo.at(key).index(), value.index());
        EXPECT_TRUE(received.userInfo.at(key) == value);
    }
    // Not a number that compares equal: the same bits.
    QVDistributedNotification nan{"n", "", {{"nan", std::numeric_limits<double>::quiet_NaN()}}};
    ASSERT_TRUE(QvDecodeNotification(QvEncodeNotification(nan), received));
    EXPECT_TRUE(std::isnan(std::get<double>(received.userInfo.at("nan"))));
}

TEST(QVNotificationMessage, MalformedEntriesRefuseTheMessage)
{
    struct Case
    {
        const char* what;
        std::string key, value;
    };
    const Case cases[] = {
        {"key without the user prefix", "reason", "sx"},
        {"unknown type letter", "k.a", "x1"},
        {"empty value", "k.a", ""},
        {"integer with trailing text", "k.a", "i12abc"},
        {"integer out of range", "k.a", "i99999999999999999999"},
        {"negative unsigned", "k.a", "u-1"},
        {"unsigned with a sign", "k.a", "u+1"},
        {"double in decimal", "k.a", "d0.5x"},
        {"empty double", "k.a", "d"},
        {"boolean other than 0 or 1", "k.a", "btrue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::BusNotification message{"QV_Broadcast", {{"o", "QV_TrayIcon"}, {c.key, c.value}}};
        QVDistributedNotification out{"left", "over", {{"x", true}}};
        EXPECT_FALSE(QvDecodeNotification(message, out));
        EXPECT_TRUE(out.name.empty() && out.object.empty() && out.userInfo.empty());
    }
    // No object is an empty object, not an error.
    QVDistributedNotification out;
    ASSERT_TRUE(QvDecodeNotification({"QV_Broadcast", {}}, out));
    EXPECT_EQ(out.object, "");
}

TEST(QVNotificationMessage, ReadersGiveEmptyForAbsentAndConvertOnlyBetweenNumbers)
{
    const QVUserInfo info{{"text", std::string("1")}, {"yes", true}, {"count", std::uint64_t{7}},
                          {"minus", std::int64_t{-3}}, {"half", 0.5}};
    EXPECT_EQ(QvInfoString(info, "absent"), "");
    EXPECT_EQ(QvInfoInt(info, "absent"), 0);
    EXPECT_EQ(QvInfoUnsigned(info, "absent"), 0u);
    EXPECT_EQ(QvInfoDouble(info, "absent"), 0.0);
    EXPECT_FALSE(QvInfoBool(info, "absent"));
    EXPECT_FALSE(QvInfoHas(info, "absent"));

    EXPECT_FALSE(QvInfoBool(info, "text")) << "a text is never a boolean";
    EXPECT_EQ(QvInfoInt(info, "text"), 0) << "a text is never a number";
    EXPECT_EQ(QvInfoString(info, "count"), "") << "a number is never a text";
    EXPECT_EQ(QvInfoInt(info, "yes"), 1);
    EXPECT_TRUE(QvInfoBool(info, "count"));
    EXPECT_TRUE(QvInfoBool(info, "half"));
    EXPECT_EQ(QvInfoInt(info, "count"), 7);
    EXPECT_EQ(QvInfoInt(info, "minus"), -3);
    EXPECT_EQ(QvInfoDouble(info, "minus"), -3.0);
}

} // namespace
