#pragma once
// The values text of a login file and the text helpers around it. A login's
// values are records of three lines each (name line with the field-type
// suffix, order line, value line; texts written with flag lines carry a
// fourth), escaped so that no value holds a line end. The members of
// CPasscard that write and read login files (StoreValues, LoadValues,
// Load, Decrypt, StorePasscard ...) are declared in FFSettings.h and built
// in FFSettingsFile.cpp over the item envelope of BinFile.h.

#include "FFSettings.h"
#include "zot-string.h"

/**
 * Escapes a name line or a value: LF, CR and CR LF become backslash "n",
 * a backslash is doubled, any other character below U+0020 becomes
 * backslash "c" and the character plus 32. The result holds no line end.
 */
CStringW QvEscapeValue(const CStringW& text);

/**
 * Reverses QvEscapeValue: backslash "n" gives CR LF, two backslashes one,
 * backslash "c" and a character that character minus 32; a backslash before
 * anything else (or at the end) stays as it is.
 */
CStringW QvUnEscapeValue(const CStringW& text);

/** prefix + "txt", "pwd", "chk", "rck", "rad", "are" or "sel" for types 1
 *  to 7; empty for 0; "???" (without prefix) for anything else. */
CStringW QvFieldTypeToStr(int type, const CStringW& prefix);

/** The type whose text equals text (case-sensitive), else 0. */
QvFieldType QvStrToFieldType(const CStringW& text);

/** The icon bytes as text: three characters U+0040 to U+007F per byte pair. */
CStringW QvIconToText(const ZOT::CZotArray<unsigned char>& icon);
/** The bytes of an icon text; a trailing group of fewer than three
 *  characters is ignored. */
void QvIconFromText(const CStringW& text, ZOT::CZotArray<unsigned char>& icon);

/** First line of a login file: "URL3:ver3:" + the scrambled URL string
 *  (UTF-8 bytes, one unit each) + CR LF. */
CStringW QvMakeUrlLine(const CStringW& urlString);
