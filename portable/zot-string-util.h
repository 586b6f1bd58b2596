#pragma once
// Free text functions beside the string type: prefix and suffix tests, a sort
// comparator, searches with case and direction options, replacement, quoting,
// renderings of arbitrary data for messages, a text-or-binary test, readable
// text from an HTML page, and the keyless scramble of short secrets.
//
// Indexes and lengths count code units (bytes for narrow text); -1 means not
// found. Case is ignored through the library's own case tables (wide) or
// ASCII only (narrow), never through the process locale. A null text
// argument counts as empty.

#include "zot-list.h"
#include "zot-string.h"

// ---- tests and comparison ------------------------------------------------

/** s ends with tail, unit for unit; false when tail is longer than s. */
bool StrRightEq(const CStringW& s, const char16_t* tail);
/** s starts with head, case ignored. An empty head always matches. */
bool StrLeftEqNoCase(const CStringW& s, const char16_t* head);
/** s starts with head, ASCII case ignored. */
bool StrLeftEqNoCase(const CStringA& s, const char* head);
/** s ends with tail, case ignored; false when tail is longer than s. */
bool StrRightEqNoCase(const CStringW& s, const char16_t* tail);
/** a equals b, ASCII case ignored. */
bool StrEqNoCase(const CStringA& a, const char* b);
/**
 * text starts with prefix, case ignored. On success rest receives the text
 * after the prefix; on failure rest is left as it was.
 */
bool StrLeftEqNoCaseRem(const CStringW& text, const CStringW& prefix, CStringW& rest);

/**
 * Orders two strings case-insensitively, for sorting arrays of strings with
 * qsort. A null pointer is reported to the assertion routine and then
 * compares as the empty string.
 */
int QvCompareFunc_WordCompareNoCase(const CStringW* pstr1, const CStringW* pstr2);

/** No unit of text is above 255, so it fits one byte per unit (an empty
 *  text is such a text). */
bool ZotIsByteStringW(const CStringW& text);

/** ch is an ASCII letter, a digit, '-' or '.'. */
bool IsCharForDomain(char16_t ch);

// ---- search and replace ----------------------------------------------------

/**
 * Index of the first occurrence of pattern at or after start (forwards) or at
 * or before start (backwards), or -1. Backwards, a start past the last
 * possible match position is moved down to it; a negative start finds
 * nothing. An empty pattern matches at start when 0 <= start <= length.
 */
int QvFindSubString(const CStringW& s, const char16_t* pattern, int start, bool caseSensitive, bool backwards);
/** QvFindSubString with case ignored. */
int QvFindNoCase(const CStringW& s, const char16_t* pattern, int start, bool backwards);
/** Index of the first unit equal to ch, case ignored, in the chosen
 *  direction from start (backwards a start past the end means the last unit). */
int QvFindNoCase(const CStringW& s, char16_t ch, int start, bool backwards);
/**
 * Index of the first unit from start in the chosen direction that occurs in
 * the NUL-terminated set; -1 for a null or empty set, and for a start outside
 * the string (start == length searches backwards from the last unit).
 */
int QvFindOneOf(const CStringW& s, const char16_t* set, int start, bool backwards);
/**
 * Replaces the occurrences of find by with, in place, searching from start in
 * the chosen direction. Forwards, text just inserted is never searched again.
 * The replacement is inserted as given even when case is ignored.
 * @return the number of replacements; 0 (and s unchanged) for an empty find
 */
int QvReplaceStr(CStringW& s, const char16_t* find, const char16_t* with, int start, bool caseSensitive,
                 bool backwards);

// ---- splitting and joining ---------------------------------------------------

/**
 * Appends the parts of s from start on, cut at every separator, to out (which
 * is not cleared first). A text ending in a separator gives an empty last
 * part; an empty text gives one empty part; a start beyond the length gives
 * none (a negative start counts as 0).
 * @param trim remove leading and trailing white space from each part
 * @return the number of parts appended
 */
int QvSplitString(const CStringW& s, int start, ZOT::CZotArray<CStringW>& out, char16_t separator, bool trim);
int QvSplitString(const CStringW& s, int start, ZOT::CZotList<CStringW>& out, char16_t separator, bool trim);

/**
 * The elements joined in order, with the separator before each element once
 * the result is not empty: leading empty elements add nothing, later empty
 * elements still add a separator.
 */
CStringW QvCombineIntoString(const ZOT::CZotList<CStringW>& list, char16_t separator);

/**
 * Decodes pairs of hexadecimal digits (either case, high nibble first) into
 * bytes; a trailing odd character is ignored.
 * @return true when every pair decodes; false at the first bad digit, with
 *         bytes then holding only the pairs decoded before it
 */
bool QvHexToByteArray(const CStringW& text, ZOT::CZotArray<unsigned char>& bytes);

// ---- quoting ---------------------------------------------------------------

/** quote + s + quote; nothing inside is escaped. */
CStringW XwQuoteString(const CStringW& s, char16_t quote);

// ---- renderings for messages -----------------------------------------------

/**
 * Text safe to put in a message: CR becomes "\r", TAB "\t", units 20..7F and
 * LF stay, every other unit becomes "&#<decimal>;". The wide form renders
 * every unit; the byte forms render at most 4096 bytes and then add "...".
 */
CStringW QvPrintable(const CStringW& s);
CStringA QvPrintableA(const CStringA& s);
CStringW QvPrintableW(const CStringA& s);

/**
 * Whether the bytes look like text: fewer than one in twenty of them are
 * control or high bytes (TAB, LF, CR and two-byte UTF-8 sequences are fine).
 * Only the part before the first blank line (CR LF CR LF) is examined, but
 * the ratio is taken over all n bytes. Empty data is not text.
 */
bool IsPrintable(const unsigned char* data, int n);

/**
 * Appends the readable text of an HTML page to text: each run of text that
 * stands before a tag, trimmed, after one blank. Script and style blocks are
 * skipped; text after the last tag is not taken.
 * @param lineBreaksToSpaces turn line feeds inside a run into blanks
 * @return false (text untouched) when html does not contain "<html>"
 */
bool ZotHtmlToText(const CStringA& html, CStringA& text, bool lineBreaksToSpaces);

// ---- scramble ----------------------------------------------------------------

/**
 * Obscures n bytes in place with a fixed, keyless permutation of the bits of
 * each byte; applying it again restores them. This hides, it does not
 * encrypt. The permutation is part of the data shared between the programs
 * and stored in files: it must never change.
 */
void QvSimpleGarble(unsigned char* data, int n);
/** The same for every UTF-16 unit of s. Valid UTF-16 stays valid UTF-16, so
 *  a scrambled text survives conversion to UTF-8 and back. */
void QvSimpleGarbleW(CStringW& s);
