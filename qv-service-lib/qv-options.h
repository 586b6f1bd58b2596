#pragma once
// Loading and storing the options file of the data folder ("options.qvo").

#include "qv-options-common.h"
#include "zot-string.h"

/**
 * Reads the whole file at path and adds its values to options.
 * @return false with the read's error text, or with the parse message
 *         ("Wrong format (line %d): ..."); the values parsed before the bad
 *         line stay in options. A file that exists but was not read whole
 *         marks options incomplete, so QvStoreOptionsToFile will not write
 *         it back; a missing file does not.
 */
bool QvLoadOptionFromFile(const CStringW& path, CQvDataOptions& options, CStringW& errText);

/**
 * Writes the text form of options as the whole new content of path (atomic
 * replace; a new file is 0600) and then asks for the hidden flag, whose
 * failure is ignored.
 * @return false with the write's error text; also false, writing nothing,
 *         for options marked incomplete.
 */
bool QvStoreOptionsToFile(const CStringW& path, const CQvDataOptions& options, CStringW& errText);

/**
 * Reads the options file before a change is written back. A file whose
 * content does not parse is renamed aside (to "<path>.damaged", or the
 * first free "<path>.damaged-N"), which is reported once in the log; the
 * values read before the damage stay in options and the file is written
 * anew from then on.
 * @return true when options may be stored (the file was read, is missing,
 *         or was set aside); false with the read's error text when a file
 *         that is there cannot be read, or when the damaged file cannot be
 *         set aside: writing then would lose the options it holds
 */
bool QvLoadOptionsForUpdate(const CStringW& path, CQvDataOptions& options, CStringW& errText);
