#pragma once
// The record the identity editor puts on the clipboard for one group
// instance's values, and its reader for bytes from outside.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zot-list.h"
#include "zot-string.h"

/** Field name and script form of the value, in the group's field order. */
using QvInstanceValues = std::vector<std::pair<CStringW, CStringW>>;

/** The record of an instance: tag, group, pair count, then names and values. */
bool QvWriteInstanceRecord(const CStringW& group, const QvInstanceValues& values, ZOT::CZotArray<uint8_t>& bytes);

/**
 * True when the bytes are a record of group and, with readValues, every
 * pair its count promises is there. values is emptied before the pairs and
 * keeps the complete pairs read before a damaged one.
 */
bool QvReadInstanceRecord(const uint8_t* data, size_t length, const CStringW& group, bool readValues,
                          QvInstanceValues& values);
