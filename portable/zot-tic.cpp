// TIC: the compact tagged text (see zot-tic.h for the grammar).
#include "zot-tic.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "zot-format.h"
#include "zot-utf.h"

namespace {

long long Posn(const ZotStream& stream)
{
    return static_cast<long long>(stream.GetPosition());
}

// Bytes go into messages as characters of their own value.
int Ch(uint8_t byte)
{
    return byte;
}
int Ch(char byte)
{
    return static_cast<unsigned char>(byte);
}

// The message is already in place; a format error is always kind 6.
bool FormatError(ZotTermErr& err)
{
    err = ZotErrGeneral;
    return false;
}

// Every getter expects a value, so the end of the data inside one means the
// input was cut short; it must not look like the clean end of a sequence.
bool Truncated(const ZotStream& stream, char tag, ZotTermErr& err, CStringW& text)
{
    if (err != ZotErrEndOfStream)
        return false;
    const CStringW reason = text;
    text.Format(u"Posn %lld: @%c: unexpected end of data: %s", Posn(stream), Ch(tag), reason.GetString());
    return FormatError(err);
}

bool Next(ZotStream& stream, char tag, uint8_t& byte, ZotTermErr& err, CStringW& text)
{
    return stream.GetChar(byte, err, text) || Truncated(stream, tag, err, text);
}

bool PeekNext(ZotStream& stream, char tag, uint8_t& byte, ZotTermErr& err, CStringW& text)
{
    return stream.Peek(byte, err, text) || Truncated(stream, tag, err, text);
}

bool PutBytes(ZotStream& stream, const char* bytes, int n, ZotTermErr& err, CStringW& text)
{
    return n <= 0 || stream.PutBytes(bytes, size_t(n), err, text);
}

// tag "=" value "|" for a number written in decimal.
template <class Number>
bool PutDecimal(ZotStream& stream, char tag, Number value, ZotTermErr& err, CStringW& text)
{
    char field[32];
    field[0] = tag;
    field[1] = '=';
    char* end = std::to_chars(field + 2, field + sizeof field - 1, value).ptr;
    *end++ = '|';
    return PutBytes(stream, field, int(end - field), err, text);
}

// tag "=" number "|"; the number is already text.
bool PutNumber(ZotStream& stream, char tag, const char* number, ZotTermErr& err, CStringW& text)
{
    char field[32];
    const size_t digits = std::min(std::strlen(number), sizeof field - 3);
    field[0] = tag;
    field[1] = '=';
    std::memcpy(field + 2, number, digits);
    field[2 + digits] = '|';
    return PutBytes(stream, field, int(digits + 3), err, text);
}

bool IsDigit(uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}

// The digits and the byte after them, read after the prefix (and sign).
// magnitude wraps modulo 2^64, so each reader keeps its own width of it;
// huge tells that it did not fit 64 bits.
struct Digits
{
    uint64_t magnitude = 0;
    bool huge = false;
    uint8_t stop = 0;
};

bool ReadDigits(ZotStream& stream, char tag, Digits& digits, ZotTermErr& err, CStringW& text)
{
    for (;;) {
        uint8_t byte = 0;
        if (!Next(stream, tag, byte, err, text))
            return false;
        if (!IsDigit(byte)) {
            digits.stop = byte;
            return true;
        }
        const unsigned digit = byte - '0';
        if (digits.magnitude > (UINT64_MAX - digit) / 10)
            digits.huge = true;
        digits.magnitude = digits.magnitude * 10 + digit;
    }
}

// An optional "-" after the prefix.
bool ReadSign(ZotStream& stream, char tag, bool& negative, ZotTermErr& err, CStringW& text)
{
    uint8_t byte = 0;
    if (!PeekNext(stream, tag, byte, err, text))
        return false;
    negative = byte == '-';
    return !negative || Next(stream, tag, byte, err, text);
}

// "=" [sign] digits "|" of the 16 and 32-bit unsigned readers.
bool ReadUnsigned(ZotStream& stream, char tag, bool& negative, Digits& digits, ZotTermErr& err, CStringW& text)
{
    uint8_t byte = 0;
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte != '=') {
        text.Format(u"Posn %lld: @%c: UInt prefix wrong: %c", Posn(stream), Ch(tag), Ch(byte));
        return FormatError(err);
    }
    if (!ReadSign(stream, tag, negative, err, text) || !ReadDigits(stream, tag, digits, err, text))
        return false;
    if (digits.stop != '|') {
        text.Format(u"Posn %lld: @%c: bad char %c after Int number. '|' expected.", Posn(stream), Ch(tag),
                    Ch(digits.stop));
        return FormatError(err);
    }
    return true;
}

// "=" [sign] digits "|" of the 64-bit readers.
bool Read64(ZotStream& stream, char tag, bool allowSign, bool& negative, Digits& digits, ZotTermErr& err,
            CStringW& text)
{
    uint8_t byte = 0;
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte != '=') {
        text.Format(u"Posn %lld: @%c: UInt prefix wrong: %c", Posn(stream), Ch(tag), Ch(byte));
        return FormatError(err);
    }
    negative = false;
    if (allowSign && !ReadSign(stream, tag, negative, err, text))
        return false;
    if (!ReadDigits(stream, tag, digits, err, text))
        return false;
    if (digits.stop != '|') {
        text.Format(u"Posn %lld: @%c: bad char %X after UInt64 number. '|' expected", Posn(stream), Ch(tag),
                    Ch(digits.stop));
        return FormatError(err);
    }
    return true;
}

// prefix [sign] digits terminator, the shared form behind GetTicInt32No and
// the string length.
bool ReadInt32Form(ZotStream& stream, char tag, char prefix, char terminator, bool& negative, Digits& digits,
                   ZotTermErr& err, CStringW& text)
{
    uint8_t byte = 0;
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte != static_cast<uint8_t>(prefix)) {
        text.Format(u"Posn %lld: @%c: Int prefix wrong '%c', expected '%c'", Posn(stream), Ch(tag), Ch(byte),
                    Ch(prefix));
        return FormatError(err);
    }
    if (!ReadSign(stream, tag, negative, err, text) || !ReadDigits(stream, tag, digits, err, text))
        return false;
    if (digits.stop != static_cast<uint8_t>(terminator)) {
        text.Format(u"GetTicInt32No: posn %lld: bad char %X after Int number, '|' expected", Posn(stream),
                    Ch(digits.stop));
        return FormatError(err);
    }
    return true;
}

bool SkipValue(ZotStream& stream, char tag, int depth, ZotTermErr& err, CStringW& text);

bool EnterNested(const ZotStream& stream, char tag, int depth, ZotTermErr& err, CStringW& text)
{
    if (depth < kTicMaxDepth)
        return true;
    text.Format(u"Posn %lld: @%c: values nested deeper than %d", Posn(stream), Ch(tag), kTicMaxDepth);
    return FormatError(err);
}

bool SkipRecord(ZotStream& stream, char tag, int depth, ZotTermErr& err, CStringW& text)
{
    for (;;) {
        uint8_t fieldTag = 0;
        if (!Next(stream, tag, fieldTag, err, text))
            return false;
        if (fieldTag == ']')
            return true;
        if (!SkipValue(stream, static_cast<char>(fieldTag), depth + 1, err, text))
            return false;
    }
}

bool SkipArray(ZotStream& stream, char tag, int depth, ZotTermErr& err, CStringW& text)
{
    // The count is not trusted for anything but the loop: each element
    // consumes bytes, so a count larger than the data fails at its end.
    uint32_t count = 0;
    if (!GetTicUInt32No(stream, tag, count, err, text))
        return false;
    uint8_t byte = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!SkipValue(stream, '?', depth + 1, err, text) || !Next(stream, tag, byte, err, text))
            return false;
        if (byte != '|') {
            text.Format(u"Posn %lld: bad char after array element: %c", Posn(stream), Ch(byte));
            return FormatError(err);
        }
    }
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte != '}') {
        text.Format(u"Posn %lld: bad char after array: %c", Posn(stream), Ch(byte));
        return FormatError(err);
    }
    return true;
}

bool SkipBlock(ZotStream& stream, char tag, int depth, ZotTermErr& err, CStringW& text)
{
    for (;;) {
        uint8_t byte = 0;
        if (!PeekNext(stream, tag, byte, err, text))
            return false;
        if (byte == '>' || byte == '\n') {
            if (!Next(stream, tag, byte, err, text))
                return false;
            if (byte == '>')
                return true;
        }
        if (!SkipValue(stream, '?', depth + 1, err, text))
            return false;
    }
}

bool SkipValue(ZotStream& stream, char tag, int depth, ZotTermErr& err, CStringW& text)
{
    uint8_t type = 0;
    if (!PeekNext(stream, tag, type, err, text))
        return false;
    switch (type) {
    case '=': {
        int32_t ignored = 0;
        return GetTicInt32No(stream, '?', '=', '|', ignored, err, text);
    }
    case ':': {
        // Skipped as bytes: a string need not be UTF-8 to be stepped over.
        CStringA ignored;
        return GetTicCStringA(stream, '?', ignored, err, text);
    }
    case '[':
    case '{':
    case '<':
        if (!EnterNested(stream, tag, depth, err, text) || !Next(stream, tag, type, err, text))
            return false;
        if (type == '[')
            return SkipRecord(stream, tag, depth, err, text);
        if (type == '{')
            return SkipArray(stream, tag, depth, err, text);
        return SkipBlock(stream, tag, depth, err, text);
    default:
        text.Format(u"Cannot skip: Posn %lld: type='%X' name='%X'", Posn(stream), Ch(type), Ch(tag));
        return FormatError(err);
    }
}

} // namespace

// ---- writing ----------------------------------------------------------------

bool PutTicChar(ZotStream& stream, uint8_t byte, ZotTermErr& err, CStringW& text)
{
    return stream.PutChar(byte, err, text);
}

bool PutTicStr(ZotStream& stream, const char* bytes, ZotTermErr& err, CStringW& text)
{
    return !bytes || PutBytes(stream, bytes, int(std::strlen(bytes)), err, text);
}

bool PutTicBool(ZotStream& stream, char tag, bool value, ZotTermErr& err, CStringW& text)
{
    return PutNumber(stream, tag, value ? "1" : "0", err, text);
}

bool PutTicUInt16No(ZotStream& stream, char tag, uint16_t value, ZotTermErr& err, CStringW& text)
{
    if (value == 0xFFFF)
        return PutNumber(stream, tag, "-1", err, text);
    return PutDecimal(stream, tag, unsigned(value), err, text);
}

bool PutTicUInt32No(ZotStream& stream, char tag, uint32_t value, ZotTermErr& err, CStringW& text)
{
    if (value == 0xFFFFFFFFu)
        return PutNumber(stream, tag, "-1", err, text);
    if (value == 0xFFFFFFFEu)
        return PutNumber(stream, tag, "-2", err, text);
    return PutDecimal(stream, tag, value, err, text);
}

bool PutTicUInt64No(ZotStream& stream, char tag, uint64_t value, ZotTermErr& err, CStringW& text)
{
    return PutDecimal(stream, tag, static_cast<unsigned long long>(value), err, text);
}

bool PutTicInt64No(ZotStream& stream, char tag, int64_t value, ZotTermErr& err, CStringW& text)
{
    return PutDecimal(stream, tag, static_cast<long long>(value), err, text);
}

bool PutTicCStringA(ZotStream& stream, const CStringA& value, ZotTermErr& err, CStringW& text)
{
    char head[16];
    head[0] = ':';
    char* end = std::to_chars(head + 1, head + sizeof head - 1, value.GetLength()).ptr;
    *end++ = ':';
    return PutBytes(stream, head, int(end - head), err, text) &&
           PutBytes(stream, value.GetString(), value.GetLength(), err, text) && stream.PutChar('|', err, text);
}

bool PutTicCString(ZotStream& stream, const CStringW& value, ZotTermErr& err, CStringW& text)
{
    return PutTicCStringA(stream, QvUnicodeToUtf8(value), err, text);
}

// ---- reading ----------------------------------------------------------------

bool GetTicFieldTag(ZotStream& stream, char& tag, ZotTermErr& err, CStringW& text)
{
    uint8_t byte = 0;
    if (!Next(stream, '[', byte, err, text))
        return false;
    tag = static_cast<char>(byte);
    return true;
}

bool GetTicObjPrefix(ZotStream& stream, char expected, ZotTermErr& err, CStringW& text)
{
    uint8_t byte = 0;
    if (!Next(stream, expected, byte, err, text))
        return false;
    if (byte != static_cast<uint8_t>(expected)) {
        text.Format(u"GetTicPrefix: Posn %lld: bad type '%c' (%X), '%c' expected", Posn(stream), Ch(byte), Ch(byte),
                    Ch(expected));
        return FormatError(err);
    }
    return true;
}

bool GetTicBool(ZotStream& stream, char tag, bool& value, ZotTermErr& err, CStringW& text)
{
    uint8_t byte = 0;
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte != '=') {
        text.Format(u"Posn %lld: @%c: Bool prefix wrong: %c", Posn(stream), Ch(tag), Ch(byte));
        return FormatError(err);
    }
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte < '0' || byte > '2') {
        text.Format(u"Posn %lld: @%c: bad char %c, '0/1' expected", Posn(stream), Ch(tag), Ch(byte));
        return FormatError(err);
    }
    const bool read = byte == '1';
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte != '|') {
        text.Format(u"Posn %lld: @%c: bad char %c after Int number, '|' expected", Posn(stream), Ch(tag), Ch(byte));
        return FormatError(err);
    }
    value = read;
    return true;
}

bool GetTicUInt16No(ZotStream& stream, char tag, uint16_t& value, ZotTermErr& err, CStringW& text)
{
    bool negative = false;
    Digits digits;
    if (!ReadUnsigned(stream, tag, negative, digits, err, text))
        return false;
    if (!negative) {
        value = static_cast<uint16_t>(digits.magnitude);
        return true;
    }
    if (digits.magnitude == 1 && !digits.huge) {
        value = 0xFFFF;
        return true;
    }
    text.Format(u"Posn %lld: @%c: negative number %d where unsigned expected.", Posn(stream), Ch(tag),
                static_cast<int>(static_cast<uint16_t>(digits.magnitude)));
    return FormatError(err);
}

bool GetTicUInt32No(ZotStream& stream, char tag, uint32_t& value, ZotTermErr& err, CStringW& text)
{
    bool negative = false;
    Digits digits;
    if (!ReadUnsigned(stream, tag, negative, digits, err, text))
        return false;
    if (!negative) {
        value = static_cast<uint32_t>(digits.magnitude);
        return true;
    }
    if (digits.magnitude >= 1 && digits.magnitude <= 3 && !digits.huge) {
        value = static_cast<uint32_t>(0 - static_cast<uint32_t>(digits.magnitude));
        return true;
    }
    text.Format(u"Posn %lld: @%c: negative number %d where unsigned expected", Posn(stream), Ch(tag),
                static_cast<int>(static_cast<uint32_t>(digits.magnitude)));
    return FormatError(err);
}

bool GetTicUInt64No(ZotStream& stream, char tag, uint64_t& value, ZotTermErr& err, CStringW& text)
{
    bool negative = false;
    Digits digits;
    if (!Read64(stream, tag, false, negative, digits, err, text))
        return false;
    value = digits.magnitude;
    return true;
}

bool GetTicInt64No(ZotStream& stream, char tag, int64_t& value, ZotTermErr& err, CStringW& text)
{
    bool negative = false;
    Digits digits;
    if (!Read64(stream, tag, true, negative, digits, err, text))
        return false;
    value = static_cast<int64_t>(negative ? 0 - digits.magnitude : digits.magnitude);
    return true;
}

bool GetTicInt32No(ZotStream& stream, char tag, char prefix, char terminator, int32_t& value, ZotTermErr& err,
                   CStringW& text)
{
    bool negative = false;
    Digits digits;
    if (!ReadInt32Form(stream, tag, prefix, terminator, negative, digits, err, text))
        return false;
    const uint32_t magnitude = static_cast<uint32_t>(digits.magnitude);
    value = static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

bool GetTicCStringA(ZotStream& stream, char tag, CStringA& value, ZotTermErr& err, CStringW& text)
{
    bool negative = false;
    Digits digits;
    if (!ReadInt32Form(stream, tag, ':', ':', negative, digits, err, text))
        return false;
    if (digits.huge) {
        text.Format(u"Posn %lld: @%c: bad string length of more than 64 bits", Posn(stream), Ch(tag));
        return FormatError(err);
    }
    if ((negative && digits.magnitude != 0) || digits.magnitude > INT32_MAX) {
        text.Format(u"Posn %lld: @%c: bad string length %s%llu", Posn(stream), Ch(tag), negative ? u"-" : u"",
                    static_cast<unsigned long long>(digits.magnitude));
        return FormatError(err);
    }
    const int length = static_cast<int>(digits.magnitude);

    // The length comes from the input: reserve only a little ahead and let
    // the buffer grow with the bytes that really arrive.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length < 65536 ? length : 65536));
    for (int i = 0; i < length; ++i) {
        uint8_t byte = 0;
        if (!Next(stream, tag, byte, err, text))
            return false;
        bytes.push_back(static_cast<char>(byte));
    }
    uint8_t byte = 0;
    if (!Next(stream, tag, byte, err, text))
        return false;
    if (byte != '|') {
        text.Format(u"Posn %lld: @%c: string delimiter wrong: %c", Posn(stream), Ch(tag), Ch(byte));
        return FormatError(err);
    }
    value = CStringA(bytes.data(), length);
    return true;
}

bool GetTicCString(ZotStream& stream, char tag, CStringW& value, ZotTermErr& err, CStringW& text)
{
    CStringA bytes;
    if (!GetTicCStringA(stream, tag, bytes, err, text))
        return false;
    CStringW decodeError;
    if (!QvUtf8ToUnicode(bytes, value, decodeError)) {
        text = decodeError;
        return FormatError(err);
    }
    return true;
}

bool GetTicSkip(ZotStream& stream, char tag, ZotTermErr& err, CStringW& text)
{
    return SkipValue(stream, tag, 0, err, text);
}
