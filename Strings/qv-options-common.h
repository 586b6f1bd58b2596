#pragma once
// The options file of the data folder in memory: named sections, each holding
// named text values, and the text form the file is stored in.
//
// Text form (bytes, UTF-8 values): lines end with LF, carriage returns before
// the LF are dropped; blank lines and lines starting with "*" are skipped;
// "[name]" opens a section ("[ ]" is the unnamed one, which also holds the
// values before any header); every other line is "name = value", split at
// its first "=". Section and value names compare without case. The writer
// ends lines with CR LF and writes nothing quoted or escaped, which is why
// SetValue refuses texts that would not read back as the same value.

#include <cstdint>

#include "zot-error.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-ptr.h"
#include "zot-string.h"

/** The result of a failed parse: the message and the error kind (bad input). */
class CQvErrorInfo
{
public:
    int32_t m_nReserved = 0;
    CStringW m_sMessage;
    ZotErrType m_errType = ZotErrNone;
};

class CQvDataOptions : public CIUnknownSimpleImpl<CQvDataOptions>
{
public:
    enum EnOptionType : int32_t {
        enNoType = 0,
        enTypeDefault = 1, // what every writer of this system sets
    };

    class CValueInfo
    {
    public:
        CStringA m_sValue; // UTF-8 text
        EnOptionType m_type = enNoType;
        bool m_bKeep = false;
    };

    using CValueMap = ZOT::CZotMap<CStringA, CValueInfo, ZOT::CStringElementTraitsI<CStringA>>;
    using CSectionMap = ZOT::CZotMap<CStringA, CValueMap, ZOT::CStringElementTraitsI<CStringA>>;

    CQvDataOptions() : m_sections(17) {}

    /** The name without the "[" at its start and the "]" at its end. */
    static CStringA GetNormalizedSectionName(const CStringA& name);

    /**
     * Sets a value, creating section and value as needed. A stored value with
     * a type other than 0 is kept when the new type is lower (true, nothing
     * changed). Refused (false, nothing changed) for a text that the file
     * could not carry back: a line feed in any of the three texts, or a name
     * that is empty after trimming, holds "=", or starts with "[" or "*".
     */
    bool SetValue(const CStringA& section, const CStringA& name, const CStringA& value,
                  EnOptionType type = enTypeDefault, bool keep = true);
    /** The number as decimal text. */
    bool SetValue(const CStringA& section, const CStringA& name, int value, EnOptionType type = enTypeDefault,
                  bool keep = true);

    /** True when the value exists; type and keep flag are optional outputs. */
    bool GetValue(const CStringA& section, const CStringA& name, CStringA& value, EnOptionType* type = nullptr,
                  bool* keep = nullptr) const;
    /** The UTF-8 text as UTF-16. */
    bool GetValue(const CStringA& section, const CStringA& name, CStringW& value, EnOptionType* type = nullptr,
                  bool* keep = nullptr) const;
    /** The text read as an unsigned decimal number the C library's way:
     *  leading blanks and a sign accepted, no digits give 0, a negative
     *  number wraps. */
    bool GetValue(const CStringA& section, const CStringA& name, uint32_t& value) const;

    /** Removes a whole section (its name normalised first). @return whether it was there */
    bool RemoveSection(const CStringA& section);

    /** All section names (array emptied first), the unnamed section first. */
    void GetSections(ZOT::CZotArray<CStringA>& names) const;
    /** The names of a section's values (array emptied first). */
    void GetSectionValuesNames(const CStringA& section, ZOT::CZotArray<CStringA>& names) const;

    /**
     * Adds the values of an options file's bytes to options.
     * @return false at the first bad line, with its message ("Wrong format
     *         (line %d): ...") and kind 6 in error; the values of the lines
     *         before stay in options, which is then marked incomplete.
     */
    static bool ParseOptionsFile(const uint8_t* data, size_t size, CQvDataOptions& options, CQvErrorInfo& error);
    static bool ParseOptionsFile(const CStringA& data, CQvDataOptions& options, CQvErrorInfo& error);

    /** The text form of options (CR LF line ends, no byte-order mark); an
     *  empty object gives no bytes. */
    static void MakeOptionsFile(const CQvDataOptions& options, CStringA& data);

    /**
     * Set when this object holds only part of a stored file (a load stopped at
     * a bad line or could not read the file): writing it back would drop every
     * option that was not read, so the store refuses it.
     */
    bool IsIncomplete() const noexcept { return m_bIncomplete; }
    void SetIncomplete(bool incomplete) noexcept { m_bIncomplete = incomplete; }

    const CSectionMap& GetSectionMap() const noexcept { return m_sections; }

private:
    CSectionMap m_sections;
    bool m_bIncomplete = false;
};
