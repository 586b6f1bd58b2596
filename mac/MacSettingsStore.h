#pragma once
// The settings store: a registry-like tree of keys holding named string and
// integer values, kept as one JSON document per registered file
// (MacSettingsStoreFilePath in the programs). Key paths are backslash-
// separated, the root name ("HKEY_CURRENT_USER") first; each component is
// one level of nested objects, and a "." inside a name makes two levels.
// The file is read once, at registration, and rewritten whole (atomically)
// after every change; the last program to write decides its content.
//
// The administrator's policies, the "HKEY_LOCAL_MACHINE" branch, never come
// from the user's file: they are read only from a policy file owned by root
// and writable by nobody else (/etc/kelvanor/policies.json, laid out like the
// user's file, the root name its top-level property). A policy file that
// fails these checks or does not parse is ignored and reported. Policies are
// read-only here.
//
// The store takes no lock: callers serialise their use of it.

#include <cstdint>

#include "zot-json.h"
#include "zot-map.h"
#include "zot-string.h"

/** The root name of the administrator's policies. */
inline constexpr char16_t kSafeRegPolicyRoot[] = u"HKEY_LOCAL_MACHINE";
/** Where the administrator's policies are read from. */
inline constexpr char16_t kSafeRegPolicyFile[] = u"/etc/kelvanor/policies.json";

/** Access values the callers pass; the store gives them no meaning. */
constexpr uint32_t kSafeRegAccessReadWrite = 0x2001F;
constexpr uint32_t kSafeRegAccessRead = 0x20019;

/**
 * Which root names have which file and loaded document. One object per
 * process (GetSafeRegData); every CSafeRegKey and free function uses it.
 * Paths are full paths, the root name first.
 */
class CSafeRegData
{
public:
    /** Unloaded; the policies are read from kSafeRegPolicyFile. */
    CSafeRegData();
    virtual ~CSafeRegData();
    CSafeRegData(const CSafeRegData&) = delete;
    CSafeRegData& operator=(const CSafeRegData&) = delete;

    /**
     * Reads filePath and registers it for rootName (replacing an earlier
     * registration of that name). A missing or unreadable file registers
     * nothing. A file that does not parse or whose top level is no object is
     * renamed aside (MacKeepDamagedFileAside) and the root is registered with
     * an empty document, so later changes write a new file.
     * @return true when the file was read; false with the reader's text or
     *         "Settings file '%s' is not a regular file", or
     *         with "Damaged settings file '%s' kept as '%s' and replaced by
     *         empty settings: %s" (the root then is registered), or for the
     *         policy root "The administrator's policies are read only from '%s'"
     */
    bool AddFileForKey(const CStringW& filePath, const CStringW& rootName, CStringW& err);

    /** A string value (a bare word counts as the string of its letters). */
    bool GetString(const CStringW& path, CStringW& value) const;
    /** A JSON integer that fits in 32 bits; value is written only then. */
    bool GetInt(const CStringW& path, int32_t& value) const;
    /**
     * Stores a string (always written in double quotes) or an integer,
     * creating the missing objects on the way (a value in the way becomes an
     * empty object; an existing value at the end keeps its place), then
     * writes the root's file. A failed write keeps the new value in memory.
     * @return false with the error untouched when the store is not loaded;
     *         false with "CSafeRegData: '%s' is a registry key, not a value"
     *         when a key (an object) is at path, or with "CSafeRegData: The
     *         administrator's policies are read-only '%s'" under the policy
     *         root; false with the writer's text when the file is not written
     */
    bool SetString(const CStringW& path, const CStringW& value, CStringW& err);
    bool SetInt(const CStringW& path, int32_t value, CStringW& err);
    /** Whether a key or a value is at path. */
    bool IsObjectExist(const CStringW& path) const;

    /** The first registered root name other than the empty one that begins
     *  path without regard to case; the empty name when none does. */
    CStringW GetRootKey(const CStringW& path) const;
    /** The document registered for rootName, else the one under the empty
     *  name; null when there is neither. */
    CJSONDocument* GetDocumentForKey(const CStringW& rootName);
    const CJSONDocument* GetDocumentForKey(const CStringW& rootName) const;
    /** The top-level value of that document, or null. */
    CJSONDocument::CValue* GetRootForKey(const CStringW& rootName);
    /** The JSON path: every backslash replaced by ".". */
    static CStringW NormalizeKeyPath(const CStringW& path);
    /** Writes the root's document to its file. @return false with the
     *  writer's text, or "CSafeRegData: No file for registry root '%s'" */
    bool FlushKey(const CStringW& rootName, CStringW& err);

    // ---- administrator policies ----

    /**
     * Reads the policies anew from path, which must be a regular file owned
     * by requiredOwner (root in the programs; tests pass their own uid) and
     * not writable by group or others. A missing file means no policies.
     */
    void SetPolicyFile(const CStringW& path, uint32_t requiredOwner = 0);
    /** Why the policy file was ignored (empty when it was read or missing).
     *  The text also goes to the library's log. */
    const CStringW& GetPolicyReport() const noexcept { return m_sPolicyReport; }
    /** Whether path lies under the policy root (its first component,
     *  without regard to case). */
    static bool IsPolicyPath(const CStringW& path);

    /** Drops every registration and document (tests, and a child process
     *  that starts over); the policies stay. */
    void Clear();

private:
    const CJSONDocument::CValue* Find(const CStringW& path) const;
    bool Store(const CStringW& path, CJSONDocument::CValue* value, CStringW& err);
    void LoadPolicies();

    bool m_bLoaded = false;
    ZOT::CZotMap<CStringW, CStringW> m_files;
    ZOT::CZotMap<CStringW, CJSONDocument> m_documents;

    CStringW m_sPolicyPath;
    CJSONDocument m_policies; // empty root: no policies
    CStringW m_sPolicyReport;
};

/** The process's store, made on first use and destroyed at exit. */
CSafeRegData& GetSafeRegData();

/**
 * A handle of one key: its full path, the root name first; empty while
 * closed. A handle owns nothing in the store: closing or destroying it
 * changes no data.
 */
class CSafeRegKey
{
public:
    CSafeRegKey() = default;
    virtual ~CSafeRegKey();

    /**
     * Makes root\subKey (root alone for an empty subKey) the key's path.
     * Nothing is written; the key appears in the file with its first value.
     * @return false with "CSafeRegKey: Registry key is invalid '%s'"; the key
     *         is then unchanged
     */
    bool Create(const char16_t* root, const char16_t* subKey, CStringW& err, uint32_t access);
    /** Create below an open parent (access read-write whatever is passed);
     *  false with "Create: No parent for registry key '%s'" when it is closed. */
    bool Create(const CSafeRegKey& parent, const char16_t* subKey, CStringW& err, uint32_t access);
    /** As Create, but the key must exist; false with "CSafeRegKey::Open:
     *  Registry key does not exist '%s'" otherwise. */
    bool Open(const char16_t* root, const char16_t* subKey, CStringW& err, uint32_t access);
    void Close() { m_sKeyPath.Empty(); }

    explicit operator bool() const noexcept { return !m_sKeyPath.IsEmpty(); }
    const char16_t* GetKey() const noexcept { return m_sKeyPath.GetString(); }

    /** Stores the value under the key and writes the file (CSafeRegData). */
    bool SetValue(const CStringW& value, const char16_t* name, CStringW& err);
    /** The unsigned value is stored as signed 32 bits (4294967295 as -1). */
    bool SetValue(uint32_t value, const char16_t* name, CStringW& err);
    void SetValueSilent(uint32_t value, const char16_t* name);

    /** false with "CSafeRegKey::GetValue: Registry value does not exist
     *  '%s'" when nothing is there; false without a text for a value of the
     *  other kind. The out value is written only on success. */
    bool GetValue(CStringW& value, const char16_t* name, CStringW& err) const;
    bool GetValue(uint32_t& value, const char16_t* name, CStringW& err) const;

    /** Not empty, no backslash at either end, no two in a row. */
    static bool CheckName(const CStringW& path);
    /** base, or base\sub; false with "CSafeRegKey: Registry key is invalid
     *  '%s'" when base or the result fails CheckName. */
    static bool CombinePath(const CStringW& base, const CStringW& sub, CStringW& combined, CStringW& err);
    /** A key or a value is at the full path. */
    static bool DoesKeyExist(const CStringW& path);

private:
    CStringW m_sKeyPath;
};

/** The user's settings store file: "registry.json" in the settings folder
 *  (MacSettingsFolder), after an old settings folder was moved there. */
CStringW MacSettingsStoreFilePath();
/** Registers a settings file for a root name (CSafeRegData::AddFileForKey). */
bool QvAddRegistryFileForKey(const CStringW& filePath, const char16_t* rootName, CStringW& err);
/** Sets one value of root\subKey, ignoring every failure. */
void QvSetKeyValueSilent(const CStringW& value, const char16_t* root, const char16_t* subKey,
                         const char16_t* name);
void QvSetKeyValueSilent(uint32_t value, const char16_t* root, const char16_t* subKey, const char16_t* name);
/** Reads one string value; on any failure value keeps its content. */
void QvGetKeyValueSilent(CStringW& value, const char16_t* root, const char16_t* subKey, const char16_t* name);
/** Creates the handle of "HKEY_CURRENT_USER\Software\Tandrel Systems\Kelvanor";
 *  on failure err is "Kelvanor cannot create registry keys that are
 *  necessary for its work:\n" and Create's text. */
bool QvGetKelvanorKey(CSafeRegKey& key, CStringW& err);
