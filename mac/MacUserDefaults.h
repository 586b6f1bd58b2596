#pragma once
// Per-program user defaults: named booleans, integers, doubles, strings and
// string lists of one program, kept in memory and stored as one JSON object
// in <settings folder>/defaults/<program id>.json (MacSettingsFolder; the
// folders 0700, the file 0600). The file is read by Load and rewritten whole, atomically, by
// Synchronize; another program's file is never touched.
//
// A file that cannot be parsed is renamed aside ("<file>.damaged", then
// "<file>.damaged-2", ...) and reported, and the program goes on with empty
// defaults, so one bad file never blocks every later write. A file that
// exists but cannot be read is left alone, and Synchronize then refuses to
// overwrite it.
//
// One object is used by one thread at a time.

#include <cstdint>

#include "zot-error.h"
#include "zot-json.h"
#include "zot-list.h"
#include "zot-string.h"

/**
 * Renames a file that failed to parse to "<path>.damaged" (or the first free
 * "<path>.damaged-N"), never replacing an existing file.
 * @return false with "Cannot keep damaged file '%s' aside: %s"; asidePath
 *         receives the new name on success
 */
bool MacKeepDamagedFileAside(const CStringW& path, CStringW& asidePath, ZotTermErr& err, CStringW& errText);

/** The user's home folder: $HOME, else the password database's entry;
 *  empty when neither gives one. */
CStringW MacHomeFolder();

/**
 * The user's settings folder: "$XDG_CONFIG_HOME/kelvanor", else
 * "<home>/.config/kelvanor". An old "<home>/.kelvanor" is moved there first
 * when the new folder does not exist yet; the move (or why it failed) is
 * written to the log once. Neither created nor tested otherwise; empty
 * when the home folder is unknown.
 */
CStringW MacSettingsFolder();

/** Writes the folder moves made so far (MacSettingsFolder and the data
 *  folder's) to the log. */
void MacLogFolderMoves();

class CMacUserDefaults
{
public:
    /** The defaults of one program ("com.tandrel.kelvanor.icon"); empty
     *  until Load. */
    explicit CMacUserDefaults(const CStringW& programId);
    CMacUserDefaults(const CMacUserDefaults&) = delete;
    CMacUserDefaults& operator=(const CMacUserDefaults&) = delete;

    /** "<settings folder>/defaults/<program id>.json"; empty when the home
     *  folder is unknown or the program id is not a safe file name (empty,
     *  "." or "..", or holding "/" or a zero unit). */
    CStringW GetFilePath() const;

    /**
     * Reads the program's file. A missing file gives empty defaults. A file
     * that does not parse, or whose top level is not an object, is kept
     * aside (MacKeepDamagedFileAside) and the defaults start empty.
     * @return false with the report ("Damaged defaults file '%s' kept as
     *         '%s': %s", or the reader's text when the file cannot be read);
     *         the object is usable either way
     */
    bool Load(ZotTermErr& err, CStringW& errText);

    /** Whether key holds any value. */
    bool HasKey(const CStringW& key) const;

    // Getters answer the default when key is missing or holds another kind.

    /** true or false; an integer counts as true when not 0. */
    bool GetBool(const CStringW& key, bool defaultValue) const;
    /** An integer (64 bits); a fraction is another kind. */
    int64_t GetInteger(const CStringW& key, int64_t defaultValue) const;
    /** A number, integer or fraction. */
    double GetDouble(const CStringW& key, double defaultValue) const;
    CStringW GetString(const CStringW& key, const CStringW& defaultValue) const;
    /** An array of strings only; list is untouched and false otherwise. */
    bool GetStringList(const CStringW& key, ZOT::CZotArray<CStringW>& list) const;

    // Setters replace the value (keeping the key's place in the file) or add
    // the key at the end. Nothing is written until Synchronize.

    void SetBool(const CStringW& key, bool value);
    void SetInteger(const CStringW& key, int64_t value);
    /** false for infinities and NaN, which JSON cannot hold; nothing is set. */
    bool SetDouble(const CStringW& key, double value);
    void SetString(const CStringW& key, const CStringW& value);
    void SetStringList(const CStringW& key, const ZOT::CZotArray<CStringW>& list);
    /** Removes key; nothing happens when it is missing. */
    void Remove(const CStringW& key);

    /**
     * Writes every value to the program's file (atomically), creating the
     * folders when missing.
     * @return false with the writer's text, or "Defaults file '%s' was not
     *         read; it is not overwritten" after a Load that could not read
     *         an existing file
     */
    bool Synchronize(ZotTermErr& err, CStringW& errText);

    /** Forgets every value and removes the program's file (a missing file
     *  is no failure). @return false with "Cannot remove file '%s': %s" */
    bool RemoveDomain(ZotTermErr& err, CStringW& errText);

private:
    const CJSONDocument::CValue* Find(const CStringW& key) const;
    void Put(const CStringW& key, CJSONDocument::CValue* value);

    CStringW m_sProgramId;
    CJSONDocument m_document; // root: always an object
    bool m_bWritable = true;  // false after a file that exists could not be read
};
