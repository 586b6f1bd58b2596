#pragma once
// The argument record as the add-on declares it on its side of the library:
// 40 bytes, written here from the record's published layout alone, so a
// layout fault of the library shows up as a disagreement.

#include <cstdint>
#include <cstring>
#include <string>

namespace addon {

struct Record
{
    uint32_t type;
    int32_t integer;
    uint8_t boolean;
    uint8_t pad1[7];
    char16_t* string;
    void* pointer;
    uint8_t owned;
    uint8_t pad2[7];
};
static_assert(sizeof(Record) == 40);

enum : uint32_t { kUndefined = 0, kInteger = 1, kBoolean = 2, kString = 3, kObject = 4, kCallback = 5 };

using Callback = bool (*)(int, Record*, Record*);
using Qv = bool (*)(int, Record*, Record*);
using Dump = void (*)();

inline Record Undefined()
{
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}
/** A string record whose text belongs to the add-on. */
inline Record String(const char16_t* text)
{
    Record r = Undefined();
    r.type = kString;
    r.string = const_cast<char16_t*>(text);
    return r;
}
inline Record Integer(int32_t n)
{
    Record r = Undefined();
    r.type = kInteger;
    r.integer = n;
    return r;
}
inline Record Boolean(uint8_t b)
{
    Record r = Undefined();
    r.type = kBoolean;
    r.boolean = b;
    return r;
}
inline Record CallbackRecord(Callback f)
{
    Record r = Undefined();
    r.type = kCallback;
    r.pointer = reinterpret_cast<void*>(f);
    return r;
}
inline std::u16string Text(const Record& r)
{
    return r.type == kString && r.string != nullptr ? std::u16string(r.string) : std::u16string();
}

} // namespace addon
