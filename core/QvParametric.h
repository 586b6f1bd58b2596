#pragma once
// Parametric logins and search addresses: placeholders in a value or an
// address that are filled with values at the moment of use (the words typed
// in the search box, a value typed when a login runs).
//
// A placeholder is a mark ("%arg", "%qvarg" or "%query", any case), an index,
// optionally ":" and an encoding, and a closing "%": "%arg2%",
// "%qvarg1:utf8%". The index selects a value (1-based; empty and 0 both the
// first, anything above 1001 the 1001st); the encoding says how the value is
// inserted ("utf8", "ansi", anything else as it stands). A whole value that
// begins with a mark's word ("arg", "qvarg", "query") is one placeholder too
// (the bare form): "arg2", "arg1:utf8".

#include "FFSettings.h"
#include "zot-list.h"
#include "zot-string.h"

/** The marks, in this order: "%arg", "%qvarg", "%query". */
extern const char16_t* const g_aszQvArgMarks[3];

/**
 * Finds the next placeholder of mark at or after start.
 * @param bareAllowed  with start 0, a text that begins with the mark's word
 *                     is one placeholder spanning the whole text
 * @param placeStart, placeEnd  the placeholder's first unit and the unit after it
 * @param index        the index text as written (white space kept)
 * @param encoding     the encoding, cut at its first "-"
 */
bool QvParseNextQvArg(const CStringW& text, const char16_t* mark, bool bareAllowed, int start, int& placeStart,
                      int& placeEnd, CStringW& index, CStringW& encoding);
/** A placeholder of the mark occurs (bare form allowed). */
bool QvIsParametricValue(const CStringW& text, const char16_t* mark);
/** Raises highest to the largest index of the mark's placeholders; an empty
 *  or 0 index counts as 1, one above 1001 as 1001 (the value it selects); a
 *  non-numeric index is skipped. */
void QvCountIndexedQvArgs(const CStringW& text, const char16_t* mark, int& highest);
/** The highest index over the three marks; 0 without placeholders. */
int QvGetMaxArgIndex(const CStringW& text);

/** A "%qvarg" or "%query" placeholder, or (withArg) an "%arg" one, occurs. */
bool QvIsParametricURL(const CStringW& address, bool withArg);
/** The login's address to open or its match address is parametric. */
bool QvIsParametricURL(const CPasscard& login, bool withArg);
/** A field other than the note fields holds a "%qvarg" placeholder, or
 *  (withArg) an "%arg" one. */
bool QvHasParametricFields(const CPasscard& login, bool withArg);
/** Parametric fields, or (withAddress) a parametric address. */
bool QvIsParametricPasscard(const CPasscard& login, bool withAddress, bool withArg);
/** Parametric fields, or at least one field with a value besides a note. */
bool QvIsParametricWithFormFilling(const CPasscard& login, bool withArg);
/** Not empty and begins with ".". */
bool QvIsDomainAutocompleteURL(const CStringW& address);
/** A web (or scheme-less) address of a bare host "www.%...": a parametric
 *  host without path, parameters, query or fragment. */
bool QvIsDomainAutocompleteWithArg(const CStringW& address);
/** For a suffix beginning with ".": a prompt holding "www.%" (any case)
 *  and later "%" + suffix loses "www." and the suffix. */
void QvDomainAutocompletePromptAdjust(CStringW& prompt, const CStringW& suffix);

/**
 * Fills the placeholders of text: "%query" (no bare form), then "%qvarg"
 * and "%arg" (bare form allowed).
 * @param encodeByDefault  an empty encoding means "utf8"
 * @return the number of placeholders replaced; 0 and text unchanged without values
 */
int QvExpandParametricValue(CStringW& text, const ZOT::CZotArray<CStringW>& values, bool encodeByDefault);
/**
 * Fills the placeholders of one mark from the start of text. A non-numeric
 * index, or one beyond the values, ends the expansion of the mark; later
 * placeholders stay as written. Inserted values are never searched again.
 * @return the number replaced
 */
int QvExpandIndexedParameters(CStringW& text, const char16_t* mark, bool bareAllowed,
                              const ZOT::CZotArray<CStringW>& values, bool encodeByDefault);
/**
 * "utf8" (any case), or empty when encodeByDefault: the UTF-8 bytes
 * percent-encoded (every byte but ASCII letters and digits); "ansi" (any
 * case): the Windows-1252 bytes encoded the same way; anything else: value.
 */
CStringW QvApplyParameterEncoding(const CStringW& value, const CStringW& encoding, bool encodeByDefault);
/** No dialog asks for values on this platform: reported, and 1 so that the
 *  caller goes on with the login unchanged. */
int QvAskForParameters(void* window, const CStringW& itemName, const CPasscard& login);
