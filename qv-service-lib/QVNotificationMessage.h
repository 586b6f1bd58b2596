#pragma once
// One notification of the hub as it travels over the per-user bus: a name,
// an object (the pair that identifies it) and typed user information. The
// bus carries a map of strings only, so every value is written with its type
// and read back as the same type: a boolean never comes back as a text.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "bus/DistributedBus.h"

/** A user-information value: text, integer, unsigned, double or boolean. */
using QVValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;
/** User information: string keys to typed values. */
using QVUserInfo = std::map<std::string, QVValue>;

/** A notification exchanged between the programs. */
struct QVDistributedNotification
{
    std::string name;
    std::string object;
    QVUserInfo userInfo;
};

/**
 * Writes the notification into the bus's string map: the object under "o",
 * each user-information key k under "k." + k, its value as a type letter
 * ('s', 'i', 'u', 'd', 'b') followed by the value (a double in hexadecimal
 * notation, so it comes back bit for bit).
 */
platform::BusNotification QvEncodeNotification(const QVDistributedNotification& notification);

/**
 * Reads a bus message written by QvEncodeNotification. An entry of another
 * shape, an unknown type letter or a number that does not read whole makes
 * the message malformed.
 * @return false when malformed; notification is then empty
 */
bool QvDecodeNotification(const platform::BusNotification& message, QVDistributedNotification& notification);

// Readers of received user information. An absent key reads as empty text,
// 0 or NO; numbers convert among their kinds (a boolean reads as 0 or 1,
// a number as a boolean when it is not zero), a text is never a number.

std::string QvInfoString(const QVUserInfo& info, const std::string& key);
std::int64_t QvInfoInt(const QVUserInfo& info, const std::string& key);
std::uint64_t QvInfoUnsigned(const QVUserInfo& info, const std::string& key);
double QvInfoDouble(const QVUserInfo& info, const std::string& key);
bool QvInfoBool(const QVUserInfo& info, const std::string& key);
bool QvInfoHas(const QVUserInfo& info, const std::string& key);
