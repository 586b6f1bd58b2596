#include "sysevents/AppleEvents.h"

#include <cstring>
#include <limits>

namespace platform {

namespace {

bool IsRecordLike(const AEDesc& desc)
{
    return desc.descriptorType != typeAEList && !desc.keys.empty() && desc.keys.size() == desc.items.size();
}

bool ReadInteger(const AEDesc& desc, long long& value)
{
    if (desc.descriptorType == typeSInt16 && desc.data.size() == sizeof(std::int16_t)) {
        std::int16_t v;
        std::memcpy(&v, desc.data.data(), sizeof v);
        value = v;
        return true;
    }
    if (desc.descriptorType == typeSInt32 && desc.data.size() == sizeof(std::int32_t)) {
        std::int32_t v;
        std::memcpy(&v, desc.data.data(), sizeof v);
        value = v;
        return true;
    }
    // A position may arrive as a full 64-bit index in a "long".
    if (desc.descriptorType == typeSInt32 && desc.data.size() == sizeof(std::int64_t)) {
        std::int64_t v;
        std::memcpy(&v, desc.data.data(), sizeof v);
        value = v;
        return true;
    }
    if (desc.descriptorType == typeBoolean && desc.data.size() == 1) {
        value = desc.data[0] != 0;
        return true;
    }
    return false;
}

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at i; invalid or overlong forms give U+FFFD
// and consume one byte.
std::uint32_t NextUtf8(const std::string& s, std::size_t& i)
{
    const auto b = [&](std::size_t k) { return std::uint8_t(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len = 0;
    std::uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

} // namespace

std::string FourCharText(OSType code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = char((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

AEDesc MakeDesc(DescType type, const void* bytes, std::size_t size)
{
    AEDesc desc;
    desc.descriptorType = type;
    if (size)
        desc.data.assign(static_cast<const char*>(bytes), size);
    return desc;
}

AEDesc MakeList()
{
    AEDesc desc;
    desc.descriptorType = typeAEList;
    return desc;
}

AEDesc MakeRecord()
{
    AEDesc desc;
    desc.descriptorType = typeAERecord;
    return desc;
}

void PutListItem(AEDesc& list, const AEDesc& item)
{
    list.items.push_back(item);
}

void PutKeyDesc(AEDesc& record, AEKeyword key, const AEDesc& item)
{
    for (std::size_t i = 0; i < record.keys.size(); ++i) {
        if (record.keys[i] == key) {
            record.items[i] = item;
            return;
        }
    }
    record.keys.push_back(key);
    record.items.push_back(item);
}

OSStatus GetKeyDesc(const AEDesc& record, AEKeyword key, AEDesc& item)
{
    for (std::size_t i = 0; i < record.keys.size() && i < record.items.size(); ++i) {
        if (record.keys[i] == key) {
            item = record.items[i];
            return kStatusNoErr;
        }
    }
    return kStatusDescNotFound;
}

OSStatus GetNthDesc(const AEDesc& list, long index, AEDesc& item)
{
    if (index < 1 || std::size_t(index) > list.items.size())
        return kStatusIllegalIndex;
    item = list.items[std::size_t(index) - 1];
    return kStatusNoErr;
}

long CountItems(const AEDesc& desc)
{
    return long(desc.items.size());
}

OSStatus CoerceDesc(const AEDesc& desc, DescType wanted, AEDesc& result)
{
    if (desc.descriptorType == wanted) {
        result = desc;
        return kStatusNoErr;
    }
    const bool recordWanted = wanted == typeAERecord || wanted == typeInsertionLoc || wanted == typeObjectSpecifier;
    if (recordWanted && (IsRecordLike(desc) || desc.descriptorType == typeAERecord)) {
        result = desc;
        result.descriptorType = wanted;
        return kStatusNoErr;
    }
    if (desc.descriptorType == typeUnicodeText && wanted == typeUTF8Text) {
        const std::string utf8 = Utf16BytesToUtf8(desc.data);
        result = MakeDesc(typeUTF8Text, utf8.data(), utf8.size());
        return kStatusNoErr;
    }
    if (desc.descriptorType == typeUTF8Text && wanted == typeUnicodeText) {
        const std::string utf16 = Utf8ToUtf16Bytes(desc.data);
        result = MakeDesc(typeUnicodeText, utf16.data(), utf16.size());
        return kStatusNoErr;
    }
    long long value = 0;
    if ((wanted == typeSInt16 || wanted == typeSInt32 || wanted == typeBoolean) && ReadInteger(desc, value)) {
        if (wanted == typeSInt16) {
            if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
                return kStatusCoercionFail;
            result = MakeValueDesc(typeSInt16, std::int16_t(value));
        } else if (wanted == typeSInt32) {
            if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
                return kStatusCoercionFail;
            result = MakeValueDesc(typeSInt32, std::int32_t(value));
        } else {
            if (value != 0 && value != 1)
                return kStatusCoercionFail;
            result = MakeValueDesc(typeBoolean, std::uint8_t(value));
        }
        return kStatusNoErr;
    }
    if ((wanted == typeType || wanted == typeEnumerated) &&
        (desc.descriptorType == typeType || desc.descriptorType == typeEnumerated) && desc.data.size() == 4) {
        result = desc;
        result.descriptorType = wanted;
        return kStatusNoErr;
    }
    return kStatusCoercionFail;
}

OSStatus GetKeyPtr(const AEDesc& record, AEKeyword key, DescType wanted, void* buffer, std::size_t capacity,
                   std::size_t& actualSize)
{
    actualSize = 0;
    AEDesc item;
    OSStatus status = GetKeyDesc(record, key, item);
    if (status != kStatusNoErr)
        return status;
    AEDesc coerced;
    status = CoerceDesc(item, wanted, coerced);
    if (status != kStatusNoErr)
        return status;
    actualSize = coerced.data.size();
    const std::size_t n = actualSize < capacity ? actualSize : capacity;
    if (n)
        std::memcpy(buffer, coerced.data.data(), n);
    return kStatusNoErr;
}

AEDesc MakeObjSpecifier(DescType desiredClass, const AEDesc& container, DescType keyForm, const AEDesc& keyData)
{
    AEDesc specifier;
    specifier.descriptorType = typeObjectSpecifier;
    PutKeyDesc(specifier, keyAEDesiredClass, MakeValueDesc(typeType, desiredClass));
    PutKeyDesc(specifier, keyAEContainer, container);
    PutKeyDesc(specifier, keyAEKeyForm, MakeValueDesc(typeEnumerated, keyForm));
    PutKeyDesc(specifier, keyAEKeyData, keyData);
    return specifier;
}

std::string Utf16BytesToUtf8(const std::string& bytes)
{
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        std::uint16_t u;
        std::memcpy(&u, bytes.data() + 2 * i, 2);
        return u;
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    if (bytes.size() % 2)
        AppendUtf8(out, 0xFFFD);
    return out;
}

std::string Utf8ToUtf16Bytes(const std::string& utf8)
{
    std::string out;
    auto put = [&](std::uint16_t u) { out.append(reinterpret_cast<const char*>(&u), 2); };
    for (std::size_t i = 0; i < utf8.size();) {
        const std::uint32_t cp = NextUtf8(utf8, i);
        if (cp >= 0x10000) {
            put(std::uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            put(std::uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(std::uint16_t(cp));
        }
    }
    return out;
}

} // namespace platform
