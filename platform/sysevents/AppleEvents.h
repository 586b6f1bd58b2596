#pragma once
// Typed descriptors and events, the vocabulary in which the programs speak
// to the session's "system events" service (see SystemEvents.h). A
// descriptor is a value: typed bytes, a list of descriptors, or a record of
// descriptors under four-character keys. Numbers are kept in this machine's
// byte order, texts as "utf8" (UTF-8) or "utxt" (UTF-16 in this machine's
// order) bytes without a terminating zero.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using DescType = OSType;
using AEKeyword = OSType;

/** The four-character code of a four-letter text, first letter highest. */
constexpr OSType FourCharCode(const char (&code)[5])
{
    return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) |
           (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

/** "abcd" text of a code, for messages and test output. */
std::string FourCharText(OSType code);

// Status values.
inline constexpr OSStatus kStatusNoErr = 0;
inline constexpr OSStatus kStatusParamErr = -50;
inline constexpr OSStatus kStatusFileNotFound = -43;
inline constexpr OSStatus kStatusProcessNotFound = -600;
inline constexpr OSStatus kStatusCoercionFail = -1700;
inline constexpr OSStatus kStatusDescNotFound = -1701;
inline constexpr OSStatus kStatusWrongDataType = -1703;
inline constexpr OSStatus kStatusEventNotHandled = -1708;
inline constexpr OSStatus kStatusIllegalIndex = -1719;
inline constexpr OSStatus kStatusCoreFoundation = -4960;

// Descriptor types.
inline constexpr DescType typeNull = FourCharCode("null");
inline constexpr DescType typeType = FourCharCode("type");
inline constexpr DescType typeAERecord = FourCharCode("reco");
inline constexpr DescType typeAEList = FourCharCode("list");
inline constexpr DescType typeUTF8Text = FourCharCode("utf8");
inline constexpr DescType typeUnicodeText = FourCharCode("utxt");
inline constexpr DescType typeBoolean = FourCharCode("bool");
inline constexpr DescType typeSInt32 = FourCharCode("long");
inline constexpr DescType typeSInt16 = FourCharCode("shor");
inline constexpr DescType typeEnumerated = FourCharCode("enum");
inline constexpr DescType typeInsertionLoc = FourCharCode("insl");
inline constexpr DescType typeAbsoluteOrdinal = FourCharCode("abso");
inline constexpr DescType typeProcessSerialNumber = FourCharCode("psn ");
inline constexpr DescType typeObjectSpecifier = FourCharCode("obj ");

// Keys of an object specifier record.
inline constexpr AEKeyword keyAEDesiredClass = FourCharCode("want");
inline constexpr AEKeyword keyAEContainer = FourCharCode("from");
inline constexpr AEKeyword keyAEKeyForm = FourCharCode("form");
inline constexpr AEKeyword keyAEKeyData = FourCharCode("seld");

/** A descriptor. A list keeps items with keys empty; a record (and types
 *  built like one, such as "obj " and "insl") one key per item. */
struct AEDesc
{
    DescType descriptorType = typeNull;
    std::string data;
    std::vector<AEKeyword> keys;
    std::vector<AEDesc> items;

    bool IsNull() const { return descriptorType == typeNull && data.empty() && items.empty(); }
};

/** A descriptor holding the bytes given. */
AEDesc MakeDesc(DescType type, const void* bytes, std::size_t size);
/** The same for one plain value (a code, a number, a bool). */
template <class T>
AEDesc MakeValueDesc(DescType type, const T& value)
{
    return MakeDesc(type, &value, sizeof value);
}
/** An empty list, or an empty record. */
AEDesc MakeList();
AEDesc MakeRecord();

/** Appends to a list. */
void PutListItem(AEDesc& list, const AEDesc& item);
/** Sets key in a record (replacing an item of that key). */
void PutKeyDesc(AEDesc& record, AEKeyword key, const AEDesc& item);

/** The item under key; kStatusDescNotFound when there is none. */
OSStatus GetKeyDesc(const AEDesc& record, AEKeyword key, AEDesc& item);
/** Item index (one-based) of a list; kStatusIllegalIndex when out of range. */
OSStatus GetNthDesc(const AEDesc& list, long index, AEDesc& item);
/** The number of items of a list or record. */
long CountItems(const AEDesc& desc);

/**
 * The descriptor as another type: the same type unchanged; a record-like
 * descriptor to another record-like type (its items kept); "utxt" and
 * "utf8" to each other; "shor", "long" and "bool" to each other (a value
 * out of range fails); anything to "type" or "enum" only from those two.
 * @return kStatusCoercionFail when no coercion applies
 */
OSStatus CoerceDesc(const AEDesc& desc, DescType wanted, AEDesc& result);

/**
 * The bytes under key, coerced to wanted, copied into buffer (at most
 * capacity bytes; actualSize says how many the value has).
 * @return kStatusDescNotFound when the key is missing, or the coercion's
 *         failure
 */
OSStatus GetKeyPtr(const AEDesc& record, AEKeyword key, DescType wanted, void* buffer, std::size_t capacity,
                   std::size_t& actualSize);

/**
 * An object specifier: the element of class desiredClass inside container
 * (a null descriptor for the application itself), selected by keyForm and
 * keyData.
 */
AEDesc MakeObjSpecifier(DescType desiredClass, const AEDesc& container, DescType keyForm, const AEDesc& keyData);

/** A process of the session (an opaque pair of numbers). */
struct ProcessSerialNumber
{
    std::uint32_t highLongOfPSN = 0;
    std::uint32_t lowLongOfPSN = 0;
};

/** An event to one process: class, id and parameters under keywords. */
struct AppleEvent
{
    OSType eventClass = 0;
    OSType eventID = 0;
    AEDesc target;           // the address ("psn " of the process)
    AEDesc parameters = MakeRecord();
};

/** Text of a "utxt" descriptor's bytes as UTF-8, and back. Invalid units
 *  become U+FFFD. */
std::string Utf16BytesToUtf8(const std::string& bytes);
std::string Utf8ToUtf16Bytes(const std::string& utf8);

} // namespace platform
