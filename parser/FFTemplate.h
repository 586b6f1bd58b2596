#pragma once
// The built-in identity knowledge: the three tables compiled into the
// program (identity options; code pages and the standard field set; the
// field-recognition rules), the process-wide template identity filled from
// them on first need, and the option bits that decide which of the
// template's fields, groups, code pages and rule sets an identity takes.
//
// The CIdentity and CIdentityFieldSet members that belong here
// (InitIntellect, GetRequiredBits, LoadFromTemplate ...) are declared with
// the identity model in FFIdentity.h.
//
// The tables are generated at build time from data/identity/ by
// data/gen-identity-tables.py in the record format of FFBinaryStream.h.

#include <cstddef>
#include <cstdint>

#include "FFIdentity.h"
#include "zot-string.h"

/** The built-in tables (generated). */
extern const uint8_t QVB_OPTIONS[];
extern const size_t QVB_OPTIONS_SIZE;
extern const uint8_t QVB_FIELDS[];
extern const size_t QVB_FIELDS_SIZE;
extern const uint8_t QVB_RULES[];
extern const size_t QVB_RULES_SIZE;

/**
 * Fills CIdentity::m_lStaticOptions from QVB_OPTIONS (replacing what it
 * held). Module start-up runs it once, before any identity is loaded.
 * @return false with the reader's text when the table does not load
 */
bool QvLoadStaticOptions(CStringW& error);

/**
 * Whether an element marked with bits applies to an identity whose required
 * bits are required: they share a selection bit, and every yes/no bit of the
 * element is required.
 */
bool QvBitsApply(const TBitComb& element, const TBitComb& required);

/**
 * The string-id callback of the application: looks up "RI_" + category +
 * "_" (when there is a category) + the default text, spaces made "_", in the
 * localised string table. Unknown keys give the default text with *found
 * false. The identifier is not used.
 */
CStringW QvStringIdToLocalizedCallback(const CStringW& id, const CStringW& category, const CStringW& defaultText,
                                       bool* found);
