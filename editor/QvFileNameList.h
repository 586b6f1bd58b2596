#pragma once
// File-name list files: how the main window hands a selection of items to
// its e-mail and print commands. A list is a file "qvfnl<n>.tmp" in the
// per-user temporary folder (XwGetTempFolderPath, mode 0700); the number n
// (1 to 65535) names it between writer and reader, and the reader deletes
// it. Content: one path per line in UTF-16-LE code units without a
// byte-order mark, each line ended by a line feed (U+000A).

#include <cstdint>

#include "QvObjectName.h"
#include "zot-list.h"
#include "zot-string.h"

/**
 * Writes a new list file. The file is created exclusively (0600, never
 * through a link): a name another writer took, or anything planted there,
 * is left untouched and the next free number is used.
 * @return the file's number; 0 when the temporary folder cannot be had, no
 *         number is free, a path holds a line feed (it could not be read
 *         back as one line), or writing failed (the file is then removed)
 */
uint16_t QvCreateFileNameListFile(const ZOT::CZotList<CStringW>& paths);

/**
 * Appends the lines of list file number to list. The file must be a
 * regular file (a link there is not followed) of at most 16 MB; a last
 * line without its line feed counts, an odd last byte does not.
 * @param remove deletes the file afterwards
 * @return false when the temporary folder is unknown, the file cannot be
 *         opened or a read fails (what was read is appended all the same)
 */
bool QvGetFileNameListFromFile(int number, ZOT::CZotList<CStringW>& list, bool remove);

/**
 * Reads and deletes list file number and turns its lines into item names in
 * names (emptied first): a line beginning with "mailto" becomes a name of
 * type 0 and mode 0x100 with the line as its path; any other line an item
 * name of its file path (QvParseFilePath against the data folder), kept
 * only when that succeeds; empty lines are skipped. The settings object is
 * brought up to date first.
 * @return false for a number below 1 (at once) or a file that cannot be read
 */
bool QvGetObjectListFromFile(int number, ZOT::CZotList<CQvObjectName>& names);
