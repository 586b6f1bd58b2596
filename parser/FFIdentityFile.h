#pragma once
// The values of an identity or contact file: plain text in the identity
// description language (QVParser.h) inside the item-file envelope
// (BinFile.h). The text holds, one statement a line ending in ";" CR LF:
// the option values, the default instance name of every group, the values
// of the unnamed instances, the user-defined value names, the values of the
// named instances, then the custom fields. A protected identity is written
// twice over: a header block with the structure but no values, readable
// without the password, and the secret block with everything.
//
// The CIdentity members that write and read these files (StoreValues,
// StoreIdentity, Load, Decrypt, ParseIdentity ...) are declared with the
// identity model in FFIdentity.h and built in FFIdentityFile.cpp.
//
// An identity this code writes always reads back: names written bare
// (group, instance and field names) must be made of letters, digits, single
// blanks and the characters "#", "-" and "_", with a letter first; texts
// written in double quotes (option names and values, default instance names)
// have their double quotes doubled and must hold no line break. A name that
// breaks these rules fails the store with a message naming it; the stored
// file is then left as it was.

#include "BinFile.h"
#include "FFIdentity.h"
#include "zot-string.h"

/** Marks a value line whose field is unknown but is kept and written back. */
extern const char16_t* const QV_USERDEF_MARKER; // "_-UserDef-_"

/**
 * Whether a group instance name can be written into an identity file and
 * read back unchanged: letters, digits, "-", "_" and blanks, never two blanks
 * in a row and no "#". The empty name (the unnamed instance) is fine.
 * Editors check new instance names with it.
 */
bool QvIsStorableInstanceName(const CStringW& name);

/** A text in double quotes with its double quotes doubled. */
CStringW QvQuoteIdentityText(const CStringW& text);
