#pragma once
// INI files: named sections of key=value pairs, looked up by section and key
// ignoring case. The file is read lazily on the first lookup, decoded in a
// settable encoding, and written back by Store (and the destructor) when a
// value was changed.
//
// Reading: leading white space is dropped; empty lines and lines starting
// with ";" are skipped; "[name]" opens a section (a repeated name continues
// the earlier one); other lines are split at their first "=" (lines without
// one are ignored), the key trimmed at both ends, the value at its start
// only. Keys before any header belong to the section with the empty name.

#include "zot-list.h"
#include "zot-string.h"
#include "zot-textstream.h"

class CZotIniFile
{
public:
    class CSection
    {
    public:
        class CPair
        {
        public:
            CStringW m_key;
            CStringW m_value;
        };

        /** The first pair whose key matches ignoring case, or null. */
        POSITION FindKey(const CStringW& key) const;
        /** The existing pair, or a new one appended with an empty value. */
        CPair* GetPair(const CStringW& key);

        CStringW m_name;
        ZOT::CZotList<CPair> m_pairs{10};
    };

    /** Nothing is read yet. */
    explicit CZotIniFile(const CStringW& path);
    /** Stores a changed file (failures are dropped; call Store first to see them). */
    ~CZotIniFile();
    CZotIniFile(const CZotIniFile&) = delete;
    CZotIniFile& operator=(const CZotIniFile&) = delete;

    /** The encoding for the next load and store (default enMBCS, UTF-8 here).
     *  A load with enAuto keeps the encoding it detected for the store. */
    void SetEncoding(CZotStringReaderDecoder::Encoding encoding) noexcept { m_encoding = encoding; }
    CZotStringReaderDecoder::Encoding GetEncoding() const noexcept { return m_encoding; }
    /** True: Store writes no byte-order mark. */
    void SetNoByteOrderMark(bool noMark) noexcept { m_bNoBOM = noMark; }

    /** Reads the file once; a missing or unreadable file reads as empty and
     *  later calls do nothing. */
    void Load();
    bool HaveSection(const CStringW& section);
    /** False (value untouched) when the section or the key is missing. */
    bool GetValue(const CStringW& section, const CStringW& key, CStringW& value);

    /**
     * Sets a value (section and pair made when missing) and marks the file
     * changed. Refused (false) for texts that would not read back as the
     * same pair: a line break anywhere, a key with "=", a key that starts
     * with "[" or ";" or is not trimmed, a section name that is not trimmed,
     * a value that starts with white space.
     */
    bool SetValue(const CStringW& section, const CStringW& key, const CStringW& value);

    /** The first section whose name matches ignoring case, or null. */
    POSITION FindSection(const CStringW& name) const;
    /** The existing section, or a new empty one appended. */
    CSection* GetSection(const CStringW& name);
    const ZOT::CZotList<CSection>& GetSections() const noexcept { return m_sections; }

    /**
     * Writes the file when it was changed: every section as "[name]" and its
     * pairs as "key=value" (comments and blank lines of the loaded file are
     * not kept). The file is replaced atomically, so a failure leaves it as it
     * was; it also refuses to replace a file that could not be read whole.
     * @return false with the reason; the file stays marked changed
     */
    bool Store(CStringW& error);
    void Store();

private:
    CStringW m_path;
    CZotStringReaderDecoder::Encoding m_encoding = CZotStringReaderDecoder::enMBCS;
    bool m_bNoBOM = false;
    bool m_bLoaded = false;
    bool m_bModified = false;
    // The file exists but was not read to its end (unreadable, undecodable):
    // storing would drop what was not read.
    bool m_bReadIncomplete = false;
    ZOT::CZotList<CSection> m_sections{10};
};
