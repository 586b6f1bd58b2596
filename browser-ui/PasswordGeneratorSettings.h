#pragma once
// The password generator's settings file: a small XML property list of one
// dictionary whose values are integers and strings. The reader is bounded:
// a file that is too long, malformed or unreadable counts as missing.

#include <map>
#include <string>
#include <variant>

#include "zot-error.h"
#include "zot-string.h"

using QVGeneratorValue = std::variant<long, std::string>;
using QVGeneratorSettings = std::map<std::string, QVGeneratorValue>;

/** The largest settings file read. */
inline constexpr int kQVGeneratorSettingsMaxBytes = 64 * 1024;

/** Parses a property list; false (and nothing taken) when it is not one of the shape above. */
bool QVParseGeneratorSettings(const std::string& xml, QVGeneratorSettings& out);
/** The property list of the settings. */
std::string QVFormatGeneratorSettings(const QVGeneratorSettings& settings);

/** Reads the file; false when it is missing, unreadable or malformed. */
bool QVReadGeneratorSettings(const CStringW& path, QVGeneratorSettings& out);
/** Replaces the file atomically, mode 0600. */
bool QVWriteGeneratorSettings(const CStringW& path, const QVGeneratorSettings& settings, ZotTermErr& err,
                              CStringW& errText);
