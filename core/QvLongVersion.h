#pragma once
// The long version text of the diagnostic reports (support tickets, the page
// model's version text): the product's version, the interface language and
// the user's preferred language on the first line, then the caller's texts.

#include "zot-string.h"

constexpr int kQvVersionMajor = 2;
constexpr int kQvVersionMinor = 1;
constexpr int kQvVersionBuild = 1;

/** The user's preferred language: the first one the environment names in
 *  LANGUAGE (a colon-separated list), LC_ALL, LC_MESSAGES or LANG, without
 *  its encoding and modifier ("de_CH.UTF-8" gives "de_CH"); empty when none
 *  is set. */
CStringW QvGetUserLocale();

/** Gathers the system information (XwGetOsInfo) once per process; later
 *  calls, from any thread, do nothing. */
void QvGetSystemInfo();

/**
 * The version text. Long form: "Kelvanor for Mac Version 2.1.1 (<language
 * name>, <preferred language>)", a line feed, then extra and a line feed
 * when extra is not empty, the identifier line (the two ids, ending in a
 * line feed) and trailing. Short form: "V 2.1.1 (<language>, <preferred>) "
 * and the same parts. value1, value2, the adapter name and its marker do not
 * enter the text.
 */
CStringW QvGetLongVersion(const CStringW& trailing, const CStringW& extra, int value1, int value2,
                          const CStringW& firstId, const CStringW& secondId, const CStringW& adapterName,
                          const CStringW& adapterMarker, bool longForm);
