#pragma once
// The two tagged texts that objects are stored in over the sequential stream
// chain (ZotStream).
//
// TIC is compact: a record is "[" fields "]", a field is one tag byte followed
// by a typed value:
//   number  "=" ["-"] digits "|"
//   string  ":" byte-length ":" bytes "|"       (any bytes, text as UTF-8)
//   record  "[" fields "]"
//   array   "{" "=" count "|" (value "|")* "}"
//   block   "<" ([LF] value)* ">"
// TIX is its readable counterpart: indented lines "name = value" inside
// "<Name>" ... "</Name>" objects; numbers in octal with a leading zero,
// booleans Yes / No, strings in double quotes with backslash escapes.
//
// Which tags or names a record holds belongs to its owner. An owner's reader
// steps over tags and names it does not know with GetTicSkip / GetTixSkip, so
// records written by newer versions still read.
//
// Every function takes the stream, then its arguments, then a ZotTermErr and
// a CStringW, and returns true on success. Format errors are kind 6 with a
// message naming the stream position ("Posn %d"). A getter expects a value,
// so the end of the data inside one is a truncated input: it is reported as
// kind 6 too, never as the end of the data (kind 19). Only XwGetTixToken
// answers kind 19, when the data ends before a token begins; an owner that
// reads a sequence of records finds its end with ZotStream::Peek (TIC) or
// XwGetTixToken (TIX) between records, and reads inside a record with
// GetTicFieldTag / GetTixFieldName. Other failures of the stream keep its
// kind and text.
// After a failure the stream stands where reading stopped and the value read
// may be partly filled; the caller discards it.

#include <cstdint>

#include "zot-error.h"
#include "zot-string.h"
#include "zot-zstream.h"

// ---- TIC: writing -----------------------------------------------------------

/** One byte (a tag, or a record's "[" and "]"). */
bool PutTicChar(ZotStream& stream, uint8_t byte, ZotTermErr& err, CStringW& text);
/** The bytes of a C string up to its terminating zero. */
bool PutTicStr(ZotStream& stream, const char* bytes, ZotTermErr& err, CStringW& text);
/** tag "=1|" or tag "=0|". */
bool PutTicBool(ZotStream& stream, char tag, bool value, ZotTermErr& err, CStringW& text);
/** tag "=" value "|"; 0xFFFF is written as -1. */
bool PutTicUInt16No(ZotStream& stream, char tag, uint16_t value, ZotTermErr& err, CStringW& text);
/** tag "=" value "|"; 0xFFFFFFFF and 0xFFFFFFFE are written as -1 and -2. */
bool PutTicUInt32No(ZotStream& stream, char tag, uint32_t value, ZotTermErr& err, CStringW& text);
bool PutTicUInt64No(ZotStream& stream, char tag, uint64_t value, ZotTermErr& err, CStringW& text);
bool PutTicInt64No(ZotStream& stream, char tag, int64_t value, ZotTermErr& err, CStringW& text);
/** ":" length ":" bytes "|"; the caller writes the tag first. */
bool PutTicCStringA(ZotStream& stream, const CStringA& value, ZotTermErr& err, CStringW& text);
/** The text as UTF-8, then as PutTicCStringA. */
bool PutTicCString(ZotStream& stream, const CStringW& value, ZotTermErr& err, CStringW& text);

// ---- TIC: reading -----------------------------------------------------------
// An owner's record reader: GetTicObjPrefix(stream, '[') then, field by
// field, GetTicFieldTag; "]" ends the record, a known tag is followed by its
// getter, any other by GetTicSkip.

/** The next field's tag inside a record; the end of the data here is a
 *  truncated record (kind 6). */
bool GetTicFieldTag(ZotStream& stream, char& tag, ZotTermErr& err, CStringW& text);

// The getters: the caller has consumed the tag and passes it for messages.

/** One byte that must be expected (the "[" of a record, say). */
bool GetTicObjPrefix(ZotStream& stream, char expected, ZotTermErr& err, CStringW& text);
/** "=" 0, 1 or 2 "|"; true only for 1. */
bool GetTicBool(ZotStream& stream, char tag, bool& value, ZotTermErr& err, CStringW& text);
/** A number; -1 is 0xFFFF, no other negative number is taken. */
bool GetTicUInt16No(ZotStream& stream, char tag, uint16_t& value, ZotTermErr& err, CStringW& text);
/** A number; -1, -2 and -3 are 0xFFFFFFFF, 0xFFFFFFFE and 0xFFFFFFFD, no
 *  other negative number is taken. */
bool GetTicUInt32No(ZotStream& stream, char tag, uint32_t& value, ZotTermErr& err, CStringW& text);
/** A number without sign. */
bool GetTicUInt64No(ZotStream& stream, char tag, uint64_t& value, ZotTermErr& err, CStringW& text);
/** A number with optional sign. */
bool GetTicInt64No(ZotStream& stream, char tag, int64_t& value, ZotTermErr& err, CStringW& text);
/**
 * prefix, optional "-", digits, terminator. Digits beyond the width wrap, as
 * for every TIC number; no digits at all read as 0.
 */
bool GetTicInt32No(ZotStream& stream, char tag, char prefix, char terminator, int32_t& value, ZotTermErr& err,
                   CStringW& text);
/**
 * A string of any bytes. A negative length, or one above the largest string,
 * is a format error; memory grows only with the bytes actually read, so a
 * length larger than the data fails at its end without a large allocation.
 */
bool GetTicCStringA(ZotStream& stream, char tag, CStringA& value, ZotTermErr& err, CStringW& text);
/** A string decoded from UTF-8; invalid UTF-8 is a format error. */
bool GetTicCString(ZotStream& stream, char tag, CStringW& value, ZotTermErr& err, CStringW& text);
/**
 * Reads and discards one value of any type (tag is the field's, for
 * messages). Strings are skipped as bytes, whatever they hold. Records,
 * arrays and blocks nested deeper than kTicMaxDepth are a format error.
 */
bool GetTicSkip(ZotStream& stream, char tag, ZotTermErr& err, CStringW& text);

/** Nesting that GetTicSkip follows; real records nest a few levels. */
constexpr int kTicMaxDepth = 128;

// ---- TIX: writing -----------------------------------------------------------
// level is the nesting depth: two spaces each.

/** With a name: indentation, name " = 0" octal, line feed ("Perms = 0644").
 *  Without one (null): "0" octal and one space, no indentation. */
bool PutTixUInt32No(ZotStream& stream, const char* name, int level, uint32_t value, ZotTermErr& err,
                    CStringW& text);
/** Indentation, name, " = Yes" or " = No"; the caller ends the line. */
bool PutTixBool(ZotStream& stream, const char* name, int level, bool value, ZotTermErr& err, CStringW& text);
/**
 * Indentation, name " = " (when a name is given), the escaped bytes in
 * double quotes, line feed. Escapes: \\ \" \n, and \<decimal>; for every
 * other byte below 0x20 and every byte from 0x80 up.
 */
bool PutTixCStringA(ZotStream& stream, const char* name, int level, const CStringA& value, ZotTermErr& err,
                    CStringW& text);
/** The text as UTF-8, then as PutTixCStringA. */
bool PutTixCString(ZotStream& stream, const char* name, int level, const CStringW& value, ZotTermErr& err,
                   CStringW& text);

// ---- TIX: reading -----------------------------------------------------------

/** Longest content of a quoted token and longest bare token, in bytes. */
constexpr int kTixMaxQuoted = 4094;
constexpr int kTixMaxBare = 128;

/**
 * The next token. Tokens are separated by spaces, carriage returns and line
 * feeds; "#" at the start of a token begins a comment up to the line's end.
 * A quoted token's content (escapes resolved) is returned with quoted true;
 * a bare token runs to the next space or line feed, or to the end of data.
 * @return false with the stream's kind 19 when the data ends before a token
 *         begins; kind 6 for a malformed or overlong token, or data ending
 *         inside quotes.
 */
bool XwGetTixToken(ZotStream& stream, CStringA& token, bool& quoted, ZotTermErr& err, CStringW& text);
/**
 * The next field name inside the object name (an owner's reader loops on it):
 * end is set at the bare token "</" name ">". A quoted name, or the end of
 * the data (a truncated object), is a format error.
 */
bool GetTixFieldName(ZotStream& stream, const char* objectName, CStringA& field, bool& end, ZotTermErr& err,
                     CStringW& text);
/** The token "<" name ">", optionally after a "=" token. */
bool GetTixObjPrefix(ZotStream& stream, const char* name, ZotTermErr& err, CStringW& text);
/** After a field name: "=" and an octal number (wrapping in 32 bits). */
bool GetTixUInt32No(ZotStream& stream, uint32_t& value, ZotTermErr& err, CStringW& text);
/** After a field name: "=" and T or Yes (true), F or No (false). */
bool GetTixBool(ZotStream& stream, const char* name, bool& value, ZotTermErr& err, CStringW& text);
/** After a field name: "=" and a quoted string. */
bool GetTixCStringA(ZotStream& stream, CStringA& value, ZotTermErr& err, CStringW& text);
/** As GetTixCStringA, decoded from UTF-8; invalid UTF-8 is a format error. */
bool GetTixCString(ZotStream& stream, CStringW& value, ZotTermErr& err, CStringW& text);
/**
 * After an unknown field name: "=" and its value. A bare value "<Name>"
 * opens an object, which is skipped up to and including the bare token
 * "</Name>" (nested objects of the same name are not counted).
 */
bool GetTixSkip(ZotStream& stream, const char* name, ZotTermErr& err, CStringW& text);
