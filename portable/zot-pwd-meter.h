#pragma once
// Password-strength meter: rates a password with an integer score and a level
// from 0 (very weak) to 4 (very strong). The score rewards length and a mix of
// character classes and deducts points for what makes a password easy to
// guess: a single class, repeated and adjacent characters, alphabetical and
// numeric runs, walks over neighbouring keyboard keys, simple digit sequences
// and words of a built-in list. Only ASCII units belong to a class; any other
// unit counts towards the length only.
//
// Pure functions over constant tables: any thread may call them. The entry
// window calls the level on every change of the typed text.

#include "zot-string.h"

/** Entries in the meter's word list. */
constexpr int kZotPasswordMeterWordCount = 29080;

/**
 * The word list: NUL-terminated lower-case printable ASCII entries of 1 to 25
 * characters (common passwords, names, words, keyboard and digit patterns),
 * longest first and, within one length, in descending byte order, so that a
 * long entry is removed from a password before a shorter one inside it.
 */
extern const char* zot_password_meter_dictionary[kZotPasswordMeterWordCount];

/** Hands out the word list and its length. */
void ZotGetPasswordMeterDictionary(const char**& words, int& count);

/**
 * The score of a password; it may be negative. Passwords so long that the
 * score leaves the int range get INT_MAX.
 */
int CalcPasswordStrength(const CStringW& password);

/** The level of a score: the highest i from 4 down to 1 whose threshold
 *  (50, 100, 150, 200) the score reaches, otherwise 0. */
int ZotPasswordStrengthLevelForScore(int score);

/** The level (0 to 4) of a password's score. */
int ZotGetPasswordStrengthLevel(const CStringW& password);

namespace ZotPwdMeter {

/** Character classes of one UTF-16 unit; only ASCII units belong to one. */
bool IsHigher(char16_t c);
bool IsLower(char16_t c);
bool IsDigit(char16_t c);
bool IsLetter(char16_t c);
/** One of the 31 symbols `!@#$%^&*()_+-={}[]:";',.<>/?\| (neither the
 *  blank nor the tilde). */
bool IsSymbol(char16_t c);

/**
 * Finds the first key of the four-row keyboard table that holds c unshifted
 * or shifted, scanning row by row.
 * @param row    1 to 4 when found
 * @param column 0 to 11 when found
 * @return false when no key holds c (row and column are then unchanged)
 */
bool FindKbdKey(char16_t c, int& row, int& column);

/** t is empty or all its units are equal. */
bool isRepeat(const CStringW& t);

/**
 * t (lower case, or a single run of one class) is a standard sequence: empty;
 * or 3 to 7 units that are all equal, or digits that begin and end with the
 * same length / 2 units (odd lengths 5 and 7, the middle one ignored), are two
 * halves of one repeated digit each (even lengths), step up by one (9
 * followed by 0) or down by one (without wrap), or repeat their first k units
 * (2 <= k <= 10, k below the length and dividing it).
 */
bool isSequenceStandard(const CStringW& t);

/**
 * The digit after c when up ("9" is followed by "0"), otherwise the one
 * before it; 0 (no digit) below "0". A c that is no digit is reported to the
 * assertion routine and gives 0.
 */
char16_t NextDigit(char16_t c, bool up);

} // namespace ZotPwdMeter
