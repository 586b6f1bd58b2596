#include "QVNotificationMessage.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

constexpr const char* kObjectKey = "o";
constexpr const char* kUserKeyPrefix = "k.";

std::string EncodeValue(const QVValue& value)
{
    struct Writer
    {
        std::string operator()(const std::string& text) const { return "s" + text; }
        std::string operator()(std::int64_t v) const { return "i" + std::to_string(v); }
        std::string operator()(std::uint64_t v) const { return "u" + std::to_string(v); }
        std::string operator()(double v) const
        {
            char buffer[64];
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
            return "d" + std::string(buffer, result.ptr);
        }
        std::string operator()(bool v) const { return v ? "b1" : "b0"; }
    };
    return std::visit(Writer{}, value);
}

template <typename T>
bool ReadWhole(const std::string& text, T& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool DecodeValue(const std::string& encoded, QVValue& value)
{
    if (encoded.empty())
        return false;
    const std::string body = encoded.substr(1);
    switch (encoded[0]) {
    case 's':
        value = body;
        return true;
    case 'i': {
        std::int64_t v = 0;
        if (!ReadWhole(body, v))
            return false;
        value = v;
        return true;
    }
    case 'u': {
        std::uint64_t v = 0;
        if (!ReadWhole(body, v))
            return false;
        value = v;
        return true;
    }
    case 'd': {
        // Hexadecimal notation, as written; from_chars takes the sign, "inf"
        // and "nan" the way to_chars wrote them.
        double v = 0;
        const char* end = body.data() + body.size();
        const auto result = std::from_chars(body.data(), end, v, std::chars_format::hex);
        if (body.empty() || result.ec != std::errc() || result.ptr != end)
            return false;
        value = v;
        return true;
    }
    case 'b':
        if (body != "0" && body != "1")
            return false;
        value = body == "1";
        return true;
    default:
        return false;
    }
}

const QVValue* Find(const QVUserInfo& info, const std::string& key)
{
    const auto it = info.find(key);
    return it == info.end() ? nullptr : &it->second;
}

} // namespace

platform::BusNotification QvEncodeNotification(const QVDistributedNotification& notification)
{
    platform::BusNotification message;
    message.name = notification.name;
    message.userInfo[kObjectKey] = notification.object;
    for (const auto& [key, value] : notification.userInfo)
        message.userInfo[kUserKeyPrefix + key] = EncodeValue(value);
    return message;
}

bool QvDecodeNotification(const platform::BusNotification& message, QVDistributedNotification& notification)
{
    notification = {};
    QVDistributedNotification result;
    result.name = message.name;
    for (const auto& [key, encoded] : message.userInfo) {
        if (key == kObjectKey) {
            result.object = encoded;
            continue;
        }
        if (key.compare(0, 2, kUserKeyPrefix) != 0)
            return false;
        QVValue value;
        if (!DecodeValue(encoded, value))
            return false;
        result.userInfo.emplace(key.substr(2), std::move(value));
    }
    notification = std::move(result);
    return true;
}

std::string QvInfoString(const QVUserInfo& info, const std::string& key)
{
    const QVValue* value = Find(info, key);
    if (value == nullptr)
        return {};
    const auto* text = std::get_if<std::string>(value);
    return text != nullptr ? *text : std::string();
}

double QvInfoDouble(const QVUserInfo& info, const std::string& key)
{
    const QVValue* value = Find(info, key);
    if (value == nullptr)
        return 0;
    struct Reader
    {
        double operator()(const std::string&) const { return 0; }
        double operator()(std::int64_t v) const { return static_cast<double>(v); }
        double operator()(std::uint64_t v) const { return static_cast<double>(v); }
        double operator()(double v) const { return v; }
        double operator()(bool v) const { return v ? 1 : 0; }
    };
    return std::visit(Reader{}, *value);
}

std::int64_t QvInfoInt(const QVUserInfo& info, const std::string& key)
{
    const QVValue* value = Find(info, key);
    if (value == nullptr)
        return 0;
    struct Reader
    {
        std::int64_t operator()(const std::string&) const { return 0; }
        std::int64_t operator()(std::int64_t v) const { return v; }
        std::int64_t operator()(std::uint64_t v) const { return static_cast<std::int64_t>(v); }
        std::int64_t operator()(double v) const
        {
            return std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<std::int64_t>(v) : 0;
        }
        std::int64_t operator()(bool v) const { return v ? 1 : 0; }
    };
    return std::visit(Reader{}, *value);
}

std::uint64_t QvInfoUnsigned(const QVUserInfo& info, const std::string& key)
{
    const QVValue* value = Find(info, key);
    if (value == nullptr)
        return 0;
    if (const auto* u = std::get_if<std::uint64_t>(value))
        return *u;
    if (const auto* d = std::get_if<double>(value))
        return std::isfinite(*d) && *d >= 0 && *d < 1.8e19 ? static_cast<std::uint64_t>(*d) : 0;
    return static_cast<std::uint64_t>(QvInfoInt(info, key));
}

bool QvInfoBool(const QVUserInfo& info, const std::string& key)
{
    const QVValue* value = Find(info, key);
    if (value == nullptr || std::holds_alternative<std::string>(*value))
        return false;
    if (const auto* b = std::get_if<bool>(value))
        return *b;
    if (const auto* d = std::get_if<double>(value))
        return *d != 0;
    return QvInfoUnsigned(info, key) != 0;
}

bool QvInfoHas(const QVUserInfo& info, const std::string& key)
{
    return info.count(key) != 0;
}
