#pragma once
// The settings object of the data model: one per program (g_Settings). It
// names, scans, caches, loads, decrypts, stores and deletes the items of the
// data folder, resolves the options and policies, and keeps itself current
// with the other programs through two counters of the shared block (the
// data time stamp and the log-off counter).
//
// The class is split over several source files by concern:
//   QVSettings.cpp         life cycle, refresh, data folder, item lists
//   QVSettingsItems.cpp    item classes, item caches, locking pointers
//   QVSettingsStore.cpp    opening with prompts, storing, creating, deleting
//   QVSettingsNaming.cpp   unique names, password update, small predicates
//   QVSettingsOptions.cpp  option machinery and the generated option members
//   QVSettingsMaster.cpp, QVSettingsOnline.cpp   master password, account item
//   and the URL permission, recovery backup and version report files.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "FFIdentity.h"
#include "FFSettings.h"
#include "QvDomainMatch.h"
#include "QvLock.h"
#include "QvObjectDataCache.h"
#include "QvObjectLists.h"
#include "QvObjectName.h"
#include "QvOptions.h"
#include "QvProductUrls.h"
#include "QvRecentItems.h"
#include "QvSearchEngines.h"
#include "QvUrlPermissions.h"
#include "zot-list.h"
#include "zot-map.h"
#include "zot-ptr.h"
#include "zot-string.h"

class CQvDataOptions;
class CSafeRegKey;

/** Results of the operations that open an item for use. */
constexpr HRESULT QV_E_ABORT = HRESULT(0x80004004); // locked, asking not allowed
constexpr HRESULT QV_E_FAIL = HRESULT(0x80004005);  // cannot be loaded (error text says why)

/** What a typed password is for the protected items. */
enum EnMasterPasswordCheckingResult : int32_t
{
    eMasterPasswordNothingProtected = 0,
    eMasterPasswordWrong = 1,
    eMasterPasswordCorrect = 2,
    eMasterPasswordMixed = 3,
};

/** Process-wide: the initialisation ran; the one-time checks after it ran. */
extern bool g_bQvInitDone;
extern bool g_bQvPostInitCheckDone;

/**
 * The caller's handle on a held item: holds the process-wide lock from the
 * first get call until it ends (or Release drops it early, before a prompt).
 * The item is not owned: it lives in a cache of the settings object or is a
 * spare item.
 */
template <class T>
class CLockingPtr
{
public:
    explicit CLockingPtr(const char* name = "");
    virtual ~CLockingPtr() { Release(); }
    CLockingPtr(const CLockingPtr&) = delete;
    CLockingPtr& operator=(const CLockingPtr&) = delete;

    /** Creates the scoped lock on lockObject (named pointer name + "." +
     *  caller) and takes it. A second lock is reported ("m_pQvLock == NULL"). */
    void Lock(const char* caller, CQvSyncObjectBase& lockObject);
    /** Clears the item and frees the lock. */
    void Release();

    void Set(T* p) { m_p = p; }
    /** The item; reported when unlocked ("m_pQvLock") or null ("p!=NULL"). */
    T* Get() const;
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    bool IsNull() const { return m_p == nullptr; }
    bool IsLocked() const { return m_pQvLock.has_value(); }
    const char* GetName() const { return m_szName; }

protected:
    // Held in place: a lookup walks thousands of items, each through its own
    // pointer, and a lock on the heap was an allocation of a kilobyte each.
    std::optional<CQvSingleLock> m_pQvLock;
    char m_szName[QV_LOCK_DEBUG_NAME_MAX + 1];
    T* m_p = nullptr;
};

/** A locking pointer that also holds a change scope at sync level 2 for its
 *  lifetime; for callers that mean to change the item. */
template <class T>
class CQvLockingPtrWithSync : public CLockingPtr<T>
{
public:
    explicit CQvLockingPtrWithSync(const char* name = "");
    /** Clears the item, frees the lock, then ends the change scope. */
    ~CQvLockingPtrWithSync() override { this->Release(); }

private:
    CQvAutoSyncRemoteStorage m_sync;
};

/** Each step of a multi-step login to the logins directly before (or after) it. */
using CQvLoginLinkMap = ZOT::CZotMap<CQvObjectName, CQvObjectNameArray>;

/** One step of a multi-step login, as the steps are ordered for display. */
class CLoginStepData
{
public:
    CLoginStepData() = default;
    CLoginStepData(int distance, const CQvObjectName& name, int weight)
        : m_nDistance(distance), m_Name(name), m_nWeight(weight)
    {
    }

    /**
     * Nearer the entry point first; then a positive weight before none, the
     * larger first; then by name ignoring case, and with case on a tie.
     * @return negative, zero or positive
     */
    static int Compare(const CLoginStepData& a, const CLoginStepData& b);

    int m_nDistance = 0;
    CQvObjectName m_Name{CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF};
    int m_nWeight = 0;
};

class CQVSettings : public CQvSettingsRecentItems, public CQVSettingsDomainMatch
{
public:
    // ---- item classes ----------------------------------------------------------

    /** A login-kind item or safenote as the settings object holds it. */
    class CQVPasscard : public CPasscard
    {
    public:
        CQVPasscard();
        /** A copy of item with an empty name (type 2, mode 0x100), zero attributes. */
        explicit CQVPasscard(const CPasscard& item);
        CQVPasscard(const CQVPasscard&) = default;
        CQVPasscard& operator=(const CQVPasscard&) = default;
        ~CQVPasscard() override = default;

        /** Stores the name, zeroes the attributes; the folder is kept only
         *  for a name that is not absolute. */
        void SetName(const CQvObjectName& name, const CStringW& folder);
        const CQvObjectName& GetName() const { return m_PasscardName; }
        /** Folder joined with name and extension; the name and extension alone
         *  for an absolute name. */
        CStringW GetFileName(bool privateCopy = false) const;
        /** Reads the file's attributes (zero on failure), stores them in the
         *  item and records them in the folder scan. */
        void UpdateAttributesFromFile();
        /** Cipher and key scheme from the options EncryptAlg and EncryptionKeyScheme. */
        void SetDefaultCipherType();
        /** Protects; switching on with no cipher chosen applies the default. */
        void SetEncrypted(bool on);
        /** Loaded, not protected or decrypted, values loaded, not execute-only. */
        bool IsOpen() const;
        /** Clears the item for a fresh load (the name is set again by the caller). */
        void ClearForLoad();
        bool LoadPc(bool decrypt, CQvObjectDataCache* cache, bool tryEmpty, const CStringW& password,
                    CStringW& errText);
        /** Writes the item file (atomic replace) and updates the caches. */
        bool StorePasscard(bool keepSecretBlock, CStringW& errText);

        /** When the item was last found up to date: the change counts of the
         *  folder scan and of the item data cache then, and its attributes.
         *  While all three stand, it is up to date still. A copy starts
         *  without one, as it may be stored under another name. */
        class CUptodateStamp
        {
        public:
            CUptodateStamp() = default;
            CUptodateStamp(const CUptodateStamp&) {}
            CUptodateStamp& operator=(const CUptodateStamp&) { return Reset(); }
            CUptodateStamp& Reset()
            {
                m_bValid = false;
                return *this;
            }
            void Set(uint64_t lists, uint64_t cache, const CQvObjectAttributes& attrs)
            {
                m_nLists = lists;
                m_nCache = cache;
                m_attrs = attrs;
                m_bValid = true;
            }
            bool Holds(uint64_t lists, uint64_t cache, const CQvObjectAttributes& attrs) const
            {
                return m_bValid && m_nLists == lists && m_nCache == cache && m_attrs == attrs;
            }

        private:
            bool m_bValid = false;
            uint64_t m_nLists = 0;
            uint64_t m_nCache = 0;
            CQvObjectAttributes m_attrs;
        };

        CStringW m_sDataDir;
        CQvObjectName m_PasscardName{CStringW(), QVTYPE_PASSCARD, QV_OBJ_MODE_DEF};
        CQvObjectAttributes m_attrs;
        CUptodateStamp m_uptodate;
        /** The address the site test matches it by, worked out. */
        CQVSettingsDomainMatch::CSiteRecord m_site;
    };

    /** An identity or contact as the settings object holds it. */
    class CQVIdentity : public CIdentity
    {
    public:
        CQVIdentity();
        CQVIdentity(const CQVIdentity&) = default;
        CQVIdentity& operator=(const CQVIdentity&) = default;
        ~CQVIdentity() override = default;

        /** CIdentity::ClearID; from 1 on also the folder, name text, mode,
         *  attributes and last use. */
        void ClearID(int n) override;
        /** The name; a mode that disagrees with "Use for Form Filling" is reported. */
        const CQvObjectName& GetName() const;
        /** As the login's, and "Use for Form Filling" on unless a contact. */
        void SetName(const CQvObjectName& name, const CStringW& folder);
        CStringW GetFileName(bool privateCopy = false) const;
        /** Records the file's attributes in the folder scan only. */
        void UpdateAttributesFromFile();
        void SetEncrypted(bool on);
        bool IsOpen() const;
        bool LoadId(bool decrypt, CQvObjectDataCache* cache, const CStringW& password, bool withoutRules,
                    CStringW& errText);
        bool StoreIdentity(bool keepSecretBlock, CStringW& errText);
        bool LoadIntellectFromResources(bool withoutRules, CStringW& errText);
        void RestoreCurrentInstances();
        using CIdentity::SetForFormFilling;
        /**
         * Turns the identity into one used for form filling (on, file
         * ".qvt") or a contact (".qvc"): stores it under the other name and
         * deletes the old file. A file of the other kind is never
         * overwritten. On failure the name and flag are restored.
         */
        bool SetForFormFilling(bool on, CStringW& errText);
        /** Records the chosen instance of each instance group in the usage
         *  history; only for an identity of the data folder. */
        void StoreCurrentInstances();

        CStringW m_sDataDir;
        CQvObjectName m_IdentityName{CStringW(), QVTYPE_IDENTITY, QV_OBJ_MODE_DEF};
        CQvObjectAttributes m_attrs;
        uint32_t m_dwLastUse = 0;
    };

    /** A map from item name to an owned item. */
    template <class T>
    class CQvItemCache
    {
    public:
        // Grown at one entry a bin rather than the maps' usual 2.25: every
        // login of a site's first lookup is found here, and a longer chain is
        // one more node to reach at each.
        explicit CQvItemCache(uint32_t bins) : m_map(bins, 0.75f, 0.25f, 1.0f) {}
        ~CQvItemCache() { RemoveAll(); }
        CQvItemCache(const CQvItemCache&) = delete;
        CQvItemCache& operator=(const CQvItemCache&) = delete;

        T* Lookup(const CQvObjectName& name) const
        {
            T* p = nullptr;
            return m_map.Lookup(name, p) ? p : nullptr;
        }
        /** Takes ownership; an entry of that name is destroyed first. */
        T* Insert(const CQvObjectName& name, T* item)
        {
            Remove(name);
            m_map.SetAt(name, item);
            return item;
        }
        bool Remove(const CQvObjectName& name)
        {
            T* p = nullptr;
            if (!m_map.Lookup(name, p))
                return false;
            m_map.RemoveKey(name);
            delete p;
            ++m_nRemovals;
            return true;
        }
        void RemoveAll()
        {
            for (POSITION pos = m_map.GetStartPosition(); pos;) {
                CQvObjectName key;
                T* p = nullptr;
                m_map.GetNextAssoc(pos, key, p);
                delete p;
            }
            m_map.RemoveAll();
            ++m_nRemovals;
        }
        size_t GetCount() const { return m_map.GetCount(); }
        /** Grows whenever an item leaves the cache: an item pointer kept
         *  from it stays valid while this stands still. */
        uint64_t GetRemovals() const { return m_nRemovals; }

    protected:
        ZOT::CZotMap<CQvObjectName, T*> m_map;
        uint64_t m_nRemovals = 0;
    };

    using CQVPasscards = CQvItemCache<CQVPasscard>;
    /** The identity cache, bounded by MaxCachedIdentities. */
    class CQVIdentities : public CQvItemCache<CQVIdentity>
    {
    public:
        CQVIdentities() : CQvItemCache<CQVIdentity>(521) {}
        /** With more than maxCount entries, removes one: an entry used "in
         *  the future" (clock wrapped) at once, else the least recently used. */
        void RemoveLeastUsed(uint32_t maxCount, uint32_t now);
    };

    CQVSettings();
    ~CQVSettings() override;
    CQVSettings(const CQVSettings&) = delete;
    CQVSettings& operator=(const CQVSettings&) = delete;

    // ---- life cycle and refresh (QVSettings.cpp) ---------------------------------

    /** True when already current; otherwise brings the object up to date. A
     *  caller's own stamp also counts, and receives the shared stamp. */
    bool EnsureUptodate(uint32_t* stamp = nullptr);
    bool CheckUptodate(const uint32_t* stamp = nullptr);
    void MakeUptodate(uint32_t* stamp = nullptr);
    void UpdateObjectsLists();
    void SetKelvanorTimeStamp();
    void SetKelvanorTimeStampAndSync() override;
    void DoSetKelvanorTimeStamp();

    // ---- data folder and files ----------------------------------------------------

    /** False, nothing changed, when folder is not an existing folder. */
    bool SetRootUserDataDir(const CStringW& folder, CStringW& errText);
    CStringW GetRootUserDataDir();
    CStringW GetWritableRootUserDataDir() override;
    bool GetCacheFilePath(CStringW& path);
    static CStringW GetNameWExt(const CQvObjectName& name);
    CStringW GetFullPathWExt(const CQvObjectName& name);
    static CStringW GetFileExt(const CQvObjectName& name);
    static CStringW GetPasscardFileExt(const CQvObjectName& name) { return GetFileExt(name); }
    bool DoesFileExist(const CStringW& folder, const CQvObjectName& name);
    bool DoesFileExist(const CQvObjectName& name);
    /**
     * Whether a name from outside may address an item: not empty, no ".."
     * part, no NUL or control character, and relative unless absolute
     * names are allowed. errText says why not.
     */
    static bool IsSafeObjectName(const CQvObjectName& name, bool allowAbsolute, CStringW& errText);

    // ---- item lists -------------------------------------------------------------------

    void LoadFolderList(const CStringW& folder, CQvObjectNameArray& names);
    void LoadObjectList(int32_t type, int32_t mode, const CStringW& folder, CQvObjectNameArray& names);
    /** Every item of the type and mode (0x8000: every mode) from the scan. */
    void LoadObjectList(int32_t type, int32_t mode, CQvObjectNameArray& names) override;
    uint32_t GetCount(int32_t type);
    bool LookupObject(const CQvObjectName& name, CQvObjectName& stored) override;
    bool IsObjectTypeEnabled(int32_t type);

    // ---- names and small operations -------------------------------------------------

    static uint32_t GetQvTypeObjectIds(int32_t type, bool plural);
    static uint32_t GetQvTypeObjectIds(int32_t type, bool plural, int32_t mode);

    // ---- item access (QVSettingsItems.cpp) ----------------------------------------------

    bool GetPasscard(CLockingPtr<CQVPasscard>& ptr, CStringW& errText, const CQvObjectName& name, bool tryEmpty,
                     const CStringW& password, bool decrypt);
    bool GetIdentity(CLockingPtr<CQVIdentity>& ptr, CStringW& errText, const CQvObjectName& name,
                     const CStringW& password, bool decrypt, bool withoutRules, bool restoreInstances);
    bool IsPasscardUptodate(const CQvObjectName& name, const CQVPasscard* item, CQvObjectAttributes& attrs);
    bool IsIdentityUptodate(const CQvObjectName& name, const CQVIdentity* item, CQvObjectAttributes& attrs);
    bool GetObjectAttributes(const CQvObjectName& name, CQvObjectAttributes& attrs);
    void SetObjectAttributes(const CQvObjectName& name, const CQvObjectAttributes& attrs);
    bool GetIdentityCurrentInstances(const CQvObjectName& name, ZOT::CZotMap<CStringW, CStringW>& instances);
    void SetIdentityCurrentInstances(const CQvObjectName& name, const ZOT::CZotMap<CStringW, CStringW>& instances);
    bool GetPasscardMostPopularMark(const CQvObjectName& name, int& mark) override;

    // ---- opening, storing, deleting (QVSettingsStore.cpp) -------------------------------

    HRESULT UpdatePasscard(CQvLockingPtrWithSync<CQVPasscard>& ptr, CStringW& errText, void* window, int unused,
                           bool ask, bool unused2, const CQvObjectName& name, const CStringW& password,
                           bool fullAccess);
    /** Full access not demanded; the prompt's 2 and 3 reported as 1. */
    HRESULT UpdatePasscard(CQvLockingPtrWithSync<CQVPasscard>& ptr, CStringW& errText, void* window, int unused,
                           bool ask, const CQvObjectName& name, const CStringW& password);
    HRESULT UpdatePasscard(CQVPasscard& item, CStringW& errText, void* window, int unused, bool ask, bool unused2,
                           const CQvObjectName& name, const CStringW& password, bool fullAccess);
    HRESULT UpdateIdentity(CQvLockingPtrWithSync<CQVIdentity>& ptr, CStringW& errText, void* window, bool ask,
                           int promptFlag, const CQvObjectName& name, bool withoutRules, bool restoreInstances,
                           const CStringW& password, bool fullAccess);
    HRESULT UpdateIdentity(CQVIdentity& item, CStringW& errText, void* window, bool ask, int promptFlag,
                           const CQvObjectName& name, bool withoutRules, bool restoreInstances,
                           const CStringW& password, bool fullAccess);
    HRESULT UpdateIdentity(CQVIdentity& item, CStringW& errText, void* window, bool ask, const CQvObjectName& name,
                           bool withoutRules, bool restoreInstances, const CStringW& password, bool fullAccess);
    HRESULT UpdateQVObject(CQVPasscard& item, CStringW& errText, void* window, bool ask, const CStringW& password,
                           const CQvObjectName& name);
    HRESULT UpdateQVObject(CQVIdentity& item, CStringW& errText, void* window, bool ask, const CStringW& password,
                           const CQvObjectName& name);
    bool StoreQVObject(CQVPasscard& item, CStringW& errText) { return item.StorePasscard(false, errText); }
    bool StoreQVObject(CQVIdentity& item, CStringW& errText) { return item.StoreIdentity(false, errText); }
    bool CreateNewPasscard(const CQvObjectName& name, const CStringW& folder, const CStringW& address,
                           const CStringW& userId, const CStringW& password, const CStringW& note, bool bookmark,
                           bool basicAuth, const CStringW& itemPassword, CStringW& errText);
    bool CreateNewSafenote(const CQvObjectName& name, const CStringW& folder, const CStringW& text,
                           const CStringW& itemPassword, CStringW& errText);
    bool DeletePasscard(const CQvObjectName& name, CStringW& errText);
    void SetCurrentName(const CQvObjectName& name);
    CQvObjectName GetCurrentName(int32_t type, bool clear);
    CQvObjectName GetFirstIdentityForFilling();

    // ---- naming and predicates (QVSettingsNaming.cpp) -----------------------------------

    bool IsFolderRecursiveEmpty(const CStringW& folder, int32_t type, int32_t mode);
    bool IsObjectNameEnabled(const CQvObjectName& name);
    bool DoesProtectedDataExist();

    // ---- item operations of the editor (QVSettingsItemOps.cpp) ---------------------------
    // Each returns false with errText saying why unless stated otherwise.
    // Operations that change items take the double lock under their own
    // name; the read-only queries the process-wide lock.

    /**
     * Creates the identity (mode 0x100) or contact (0x200) with its person
     * names taken from the item's own name and the given e-mail address,
     * country and phone-prefix mode ("0", "1" or "2"; anything else keeps
     * the default). With encrypt the password comes from
     * AskPasswordToEncrypt; without one the item is stored unprotected
     * unless the ProtectNewObject policy is 1.
     * @return true also when the name exists and failIfExists is clear
     *         (nothing is written then)
     */
    bool CreateNewIdentity(const CQvObjectName& name, const CStringW& email, const CStringW& country,
                           const CStringW& phonePrefixMode, bool encrypt, bool failIfExists, void* window,
                           CStringW& errText);
    /** Whether the folder scan knows an item of this name (case ignored). */
    bool DoesObjectExist(const CQvObjectName& name) const;

    /**
     * Renames a folder of the data folder (full paths). Never replaces:
     * an existing destination fails with text 40, the same path with 1857.
     */
    bool RenameFolder(const CStringW& oldPath, const CStringW& newPath, CStringW& errText);
    /**
     * Renames an identity (or login, safenote) and moves its usage records,
     * counting the rename as a use. A rename that changes only the case
     * moves the file in place, but only when no file of exactly the new
     * name exists: on a case-sensitive file system that is another item,
     * and the rename fails with text 1857 instead of replacing it.
     */
    bool RenameIdentity(const CQvObjectName& oldName, const CQvObjectName& newName, CStringW& errText);
    bool RenamePasscard(const CQvObjectName& oldName, const CQvObjectName& newName, CStringW& errText);
    /** Copies the item's file to target, never over an existing file.
     *  CloneIdentity with failIfExists and an existing target gives false
     *  without a text (its callers test for the target first). */
    bool CloneIdentity(const CQvObjectName& source, const CQvObjectName& target, bool failIfExists,
                       CStringW& errText);
    bool ClonePasscard(const CQvObjectName& source, const CQvObjectName& target, bool failIfExists,
                       CStringW& errText);
    /** Deletes the identity's file and its companion file; a file already
     *  gone counts as deleted. */
    bool DeleteIdentity(const CQvObjectName& name, CStringW& errText);
    /** Copies the chosen group instances of source to target in the usage
     *  history and stores it. */
    bool CloneIdentityCurrentInstances(const CQvObjectName& source, const CQvObjectName& target);
    /** The same on a loaded history, not stored. */
    static bool CloneIdentityCurrentInstances(CQvUsageInfoStorage& storage, const CQvObjectName& source,
                                              const CQvObjectName& target);
    /** Moves the usage records (recent, viewed, use count, chosen
     *  instances, favourite) from oldName to newName; countAsUse adds one
     *  to the use count. */
    void UpdateObjectUsageInfoAfterRename(const CQvObjectName& oldName, const CQvObjectName& newName,
                                          bool countAsUse);
    /** Removes every usage record of the item, its favourite included. */
    void ClearObjectUsageInfo(const CQvObjectName& name);

    /** Whether the item is protected, without asking for any password.
     *  @return false when the state could not be read */
    bool GetIdentityProtected(const CQvObjectName& name, bool& isProtected);
    bool GetPasscardProtected(const CQvObjectName& name, bool& isProtected);
    /** What the stored items' states are read from: the folder scan's
     *  change count and the item data cache's edit count. While a stamp
     *  equals an earlier one, every item keeps its name, attributes and
     *  cached summary, so what was worked out from them (whether items are
     *  protected) still holds. */
    struct CItemStateStamp
    {
        uint64_t m_nListChanges = 0;
        uint64_t m_nCacheEdits = 0;
        bool operator==(const CItemStateStamp& other) const
        {
            return m_nListChanges == other.m_nListChanges && m_nCacheEdits == other.m_nCacheEdits;
        }
    };
    /** False while attributes are recorded apart from the scan (no stamp
     *  holds then). */
    bool GetItemStateStamp(CItemStateStamp& stamp);
    /**
     * Whether a folder of the data folder (relative path) directly holds no
     * item of the chosen kinds; the data folder itself (empty path) only
     * when it holds no item at all.
     */
    bool IsEmptyFolder(const CStringW& path, bool folders, bool logins, bool identities, bool safenotes);
    /** Whether the login is a start-page favourite. */
    bool IsPasscardMostPopular(const CQvObjectName& name);
    /** The item of the type and mode last used (logins) or viewed (others). */
    bool GetLastViewedObject(int32_t type, int32_t mode, CQvObjectName& name);

    /**
     * The password to protect a new or changed item with: the session's
     * master password; else the typed current master password (checked,
     * with a growing wait from the fourth wrong try); else, when nothing is
     * protected yet, a new master password set up through its dialog. A
     * password that could not pass whole through the session slots (50
     * characters or more) is refused with text 735 before anything uses it.
     * @param refusal with a refused password, receives the text instead of
     *        an error box showing it (may be null)
     * @return true when password holds the password to encrypt with; never
     *         true with an empty password
     */
    bool AskPasswordToEncrypt(void* window, CStringW& password, CStringW* refusal = nullptr);
    /** A typed current master password fits the session slot (at most 50
     *  characters); longer gives text 735. */
    static bool IsTypedMasterPasswordCorrect(const CStringW& typed, CStringW& errText);

    /** The item's full path without extension. */
    CStringW GetFullPath(const CQvObjectName& name) const;
    /** An item file's path to its name, relative to the data folder. */
    bool ParseFilePath(const CStringW& path, CQvObjectName& name) const;
    /** The same; inDataFolder says whether the path lies in the data folder. */
    bool ParseFilePath(const CStringW& path, CQvObjectName& name, bool& inDataFolder) const;
    /** A relative name, or an absolute one inside the (writable) data folder. */
    bool IsInUserDataDir(const CQvObjectName& name);
    /** Empties list: there are no profiles here. @return -1 */
    int GetProfiles(ZOT::CZotArray<CStringW>& list);
    bool ShouldAddShortcutToQuickLaunchCommnadBeVisible() const { return false; }

    // ---- master password and log-off (QVSettingsMaster.cpp) -----------------------------

    /** Keeps a typed password for the whole system (master or current password). */
    void AddCachedPassword(const CStringW& password);
    /** Whether the master or the current password is held: the system's test
     *  for being logged on. */
    bool HasCachedPasswords() const;
    /** Records the go-fill request (fill, submit, multi-step, address) that
     *  the next loaded page of that address acts on. Each call makes a new
     *  request, with a new generation, even when its values are the same. */
    void SetGoFillGlobal(signed char fill, signed char submit, signed char multiStep, const CStringW& url);
    /** Rewrites the values of the request that is pending, keeping its generation. */
    void UpdateGoFillGlobal(signed char fill, signed char submit, signed char multiStep, const CStringW& url);
    /** The generation of the last request any program of the user made
     *  (kept in shared memory): a frame that answered an earlier one cannot
     *  answer it. */
    uint32_t GetGoFillGeneration() const;
    void ClearGoFillGlobal();
    void GetGoFillGlobal(signed char& fill, signed char& submit, signed char& multiStep, CStringW& url) const;
    EnMasterPasswordCheckingResult IsThisMasterPassword(const CStringW& password);
    bool TryPassword(const CQvObjectName& name, const CStringW& password, int& protectedCount, int& matchCount,
                     int& failureCount, EnMasterPasswordCheckingResult& result);
    bool IsNewMasterPasswordCorrect(void* window, const CStringW& password, CStringW& errText);
    void Logoff(signed char forgetPasswords, signed char purgeCache);
    void ResetInactivityTimer();
    void CheckInactivityTimer();
    void InactivityTimer(signed char reset);
    static bool SaveMPToSystemProtectedStorage(const CStringW& password, CStringW& errText);
    static bool LoadMPFromSystemProtectedStorage(CStringW& password, CStringW& errText);
    static bool DeleteSystemProtectedMasterPasswordFile(CStringW& errText);
    void DeleteOldMasterPasswordFile();
    /** Run after an automatic log-off (the programs' full log-off); null: Logoff(1, 1) and a time stamp. */
    static void SetAutoLogoffHandler(void (*handler)());

    // ---- online-account item (QVSettingsOnline.cpp) --------------------------------------

    bool CreateQVOPasscard(const CStringW& user, const CStringW& masterPassword, const CStringW& accountPassword,
                           CStringW& errText);
    bool HaveSyncSettings();
    bool GetUserIdFromQVOPasscard(CStringW& userId, bool& found);

    // ---- URL action permissions -------------------------------------------------------

    void AddDomainActionPermissionsToMap(const CStringW& list, uint32_t bit);
    void AddUrlActionPermissionsToMap(const CStringW& list, uint32_t bit);
    bool HaveUrlActionPermissionsLists();
    uint32_t GetActionPermissions(const CStringW& pageUrl, const CStringW& referrer) const;
    bool IsActionAllowedByPolicies(const CStringW& pageUrl, const CStringW& referrer, uint32_t action,
                                   int32_t checkingFlag);
    bool MustBeFilledWithoutAsking(const CStringW& pageUrl, const CStringW& referrer, bool* submit);

    // ---- recovery backup, version report, direct option reads ------------------------------

    bool StoreMasterPasswordInPasswordRecoveryStorage(const CStringW& password, CStringW& errText);
    CStringW GetVersionString(const CStringW& extra);
    bool GetOptionsValue(uint32_t& value, const char* section, const char* key, CStringW& errText);
    /**
     * After a SetAndSave<option> of this thread that returned false: true
     * with the writer's text when the value could not be stored; false when
     * an administrator policy holds the option (nothing was to be written).
     */
    static bool GetLastOptionStoreError(CStringW& errText);

    // ---- product information (QvProductUrls.cpp) ----------------------------------------

    /** The user's registration data of the options file. */
    struct CQvUserRegData
    {
        CStringW m_sUserName;
        CStringW m_sEmailAddress;
        CStringW m_sReferr;
    };
    /** "UserName", "EmailAddress" and "Referr" of "[USER REGISTRATION DATA]";
     *  true when all three are there (missing ones stay empty). */
    bool GetUserRegData(CQvUserRegData& data);
    /** The stored affiliate id ("[s-f]" when none is stored) and user id. */
    void GetAffIDAndUserID(CStringW& affId, CStringW& userId);
    void SetAffIDAndUserID(const CStringW& affId, const CStringW& userId);

    // ---- seams of the matching, history and search side -----------------------------------

    // ---- search engines (QVSettingsSearch.cpp) ------------------------------------------

    /** Rebuilds the search-engine list (built-in, options file, query items);
     *  the caller holds the double lock. */
    void UpdateSearchEngines(const CQvDataOptions& options);
    bool IsSearchEnginesReady() const { return m_bSearchEnginesReady; }
    /** A copy of the current list, its search cards filled in from their
     *  query items (the cards that cannot be loaded left out). */
    void GetSearchEngines(CSearchEngineDescrArray& engines);
    /** Re-reads "options.qvo" and rebuilds the list when it is not current. */
    void UpdateSearchEnginesList();
    /** The built-in engines this installation offers, hot keys filtered. */
    void GetBuiltinSearchEngines(CSearchEngineDescrArray& engines) const;
    /** Clears every hot key that is not one of the engine hot keys. */
    void FilterSearchEnginesHotkeys(CSearchEngineDescrArray& engines) const;
    /** Fills in every search card; removes those whose item cannot be loaded. */
    void UpdateFromSearchCards(CSearchEngineDescrArray& engines);
    /** Title and query of a search card from its query item. */
    bool UpdateSearchCardDesc(CSearchEngineDescr& descr, CStringW& errText);
    /** Empties the matching, multi-step link and unique-id caches. */
    void ClearMatchCaches();
    void ClearPasscardLinkCaches();

    // ---- logins of a page, login links, unique ids and icons (QVSettingsMatch.cpp,
    //      QVSettingsLinks.cpp; the list types in QvPasscardMatch.h) -----------------------

    /**
     * Adds to list the logins (and blocked-site items) of the page's site,
     * one match per item; the list is not emptied. Bookmarks and query items
     * are never added; the online-account login only on an exact match.
     * @param topPage           the page is a tab's top-level page
     * @param skipWidgetFrames  a widget frame of another site adds nothing
     * @param exactOnly         add only scores above 20
     * @param candidates        logins the caller names (may be null); they
     *                          rank first, and with candidatesOnly only they count
     */
    void GetMatchingPasscards(const CStringW& pageUrl, class CPasscardMatchList& list, bool topPage,
                              bool skipWidgetFrames, bool orderByUrlMatch, bool exactOnly,
                              const CQvObjectNameArray* candidates, bool candidatesOnly);
    /** Adds every bookmark of the page's site, whatever its score. */
    void GetMatchingBookmarks(const CStringW& pageUrl, class CPasscardMatchList& list, bool orderByUrlMatch);
    /** Loads every item of type 2 and sorts those of the site of key (a
     *  domain key) into logins (with query and blocked-site items) and bookmarks. */
    void GetDomainPasscards(const CStringW& key, CQvObjectNameArray& logins, CQvObjectNameArray& bookmarks);
    /** QvCompareUrls, with "other host" (1) made 3 for one site, else 0. */
    int GetUrlMatch(const CStringW& loginUrl, const CStringW& pageUrl);
    /** Writes the item data cache when it holds changes; then, with notify,
     *  announces the change to the other programs. */
    void FlushCache(bool notify);
    /** Empties the item data cache in memory, deletes the cache file and
     *  writes the empty cache as a new file (QVSettingsCache.cpp). */
    void ClearObjectDataCache();
    /** Deletes the cache file when the data folder is set; a failure is ignored. */
    void DeleteCacheFile();
    /** Writes the whole item data cache into a new cache file. */
    void RewriteCache();
    /** A web frame whose host and path hold a widget text of another site
     *  (and not the exception login page). */
    bool IsSocialPlugin(const class CUrlParts& parts);

    /** Unique id, and the logins before and after the login in its
     *  multistep chain (outputs may be null); false without a unique id. */
    bool GetMultiStepLoginInfo(const CQvObjectName& name, bool* isFirstStep, CStringW* uniqueId,
                               CQvObjectNameArray* before, CQvObjectNameArray* after);
    /** The linked logins of data id 6 (before) or 7 (after) through the
     *  link cache; ids of no stored item are dropped. Lock held by the caller. */
    void GetCachedPasscardLinks(const CQvObjectName& name, uint16_t dataId,
                                ZOT::CZotMap<CQvObjectName, CQvObjectNameArray>& linkCache,
                                CQvObjectNameArray& names);
    bool GetPasscardNameByUniqueID(const CStringW& uniqueId, CQvObjectName& name);
    /** Builds the unique-id cache when empty. Lock held by the caller. */
    void UpdatePasscardUniqueIDCache();
    // ---- multi-step logins of the editor (QVSettingsMultistep.cpp) ---------------------------
    // The operations that change logins ask for an item password through the
    // prompt service (window is the prompt's parent); a cancelled prompt sets
    // cancelled and ends the operation without an error box, a load or store
    // failure shows its text in an error box. Links written before a failure
    // stay written.

    /** The login has an id and no login before it. */
    bool IsMultistepLoginEntryPoint(const CQvObjectName& name);
    /**
     * Collects every login connected to entry through its links. names and
     * distances (may be null) receive the steps ordered by CLoginStepData;
     * the maps (may be null) receive each step's before and after logins.
     * @return false when entry has no id (the outputs stay empty)
     */
    bool GetLoginSteps(const CQvObjectName& entry, CQvObjectNameArray* names, ZOT::CZotArray<int>* distances,
                       CQvLoginLinkMap* beforeMap, CQvLoginLinkMap* afterMap);
    /** Adds name and every login reachable from it that is not yet a key of beforeMap. */
    bool DoGetLoginSteps(const CQvObjectName& name, CQvLoginLinkMap& beforeMap, CQvLoginLinkMap& afterMap);
    /** The longest path of before links from an entry point to name; a step
     *  met again on the path (a cycle in stored links) counts 0. */
    int GetStepDistanceFromEntry(const CQvObjectName& name, const CQvLoginLinkMap& beforeMap);
    /**
     * A new login id: the current time in UTC as "%c". When a login of the
     * folder or an id this process made already holds that text, " #" and
     * the smallest free number are appended, so that two ids made within
     * one second differ.
     */
    CStringW GeneratePasscardUniqueID();
    /** Gives the login a new id and links it after every login of before and
     *  before every login of after, in both directions. */
    bool InsertPasscardIntoMultistepLogin(const CQvObjectName& name, const CQvObjectNameArray& before,
                                          const CQvObjectNameArray& after, void* window, bool& cancelled);
    /** The ids of the named logins replace the login's before list (before
     *  true) or after list. */
    void SetPasscardsBeforeAfter(CPasscard& login, const CQvObjectNameArray& names, bool before);
    /** Adds id to, or removes it from, the before list (before true) or the
     *  after list of every named login, storing each. */
    bool AddRemovePasscardBeforeAfter(const CStringW& id, const CQvObjectNameArray& names, bool add, bool before,
                                      void* window, bool& cancelled);
    /** Removes the login's id from its neighbours; its own lists stay. */
    bool RemovePasscardFromMultistepLogin(const CQvObjectName& name, void* window, bool& cancelled);
    /**
     * Deletes the login, then removes its id from its neighbours unless
     * skipUnlink comes in set. A cancelled prompt while unlinking sets
     * skipUnlink, so that a batch asks only once.
     * @return true once the file is deleted, whatever the unlinking gave
     */
    bool DeletePasscardAndRemoveFromMultistepLogin(const CQvObjectName& name, void* window, bool& skipUnlink,
                                                   CStringW& errText);
    /** The id of each named login, an empty text for one without. */
    void GetPasscardIDList(const CQvObjectNameArray& names, ZOT::CZotArray<CStringW>& ids);

    /** The login's icon bytes: from the item data cache when it is current,
     *  else from the loaded login. False when it has none. */
    bool GetPasscardIcon(const CQvObjectName& name, ZOT::CZotArray<unsigned char>& icon);
    /** Item loads by the matching and link members, for measurements. */
    uint64_t GetMatchItemLoads() const { return m_nMatchItemLoads; }
    /** Login files read by the settings object's loads (the item data cache
     *  and the login cache spare the others), for measurements. */
    uint64_t GetLoginFileReads() const { return m_nLoginFileReads; }
    /** How often a rescan checked the item data cache against the lists
     *  (tests, statistics). */
    uint64_t GetDataCacheChecks() const { return m_nDataCacheChecks; }
    const ZOT::CZotMap<CStringW, CQvObjectName>& GetUniqueIdCache() const { return m_mapUniqueIds; }

private:
    /** The rename of RenameIdentity and RenamePasscard; the caller holds the double lock. */
    bool RenameItem(const CQvObjectName& oldName, const CQvObjectName& newName, bool identity, CStringW& errText);
    /** Gives the clone the source's cached block, stamped with the clone
     *  file's attributes. */
    void CopyCachedEntry(const CQvObjectName& source, const CQvObjectName& target, const CStringW& targetFile);
    /** The protected bit of the cached summary when it is current. */
    bool ProtectedFromCache(const CQvObjectName& name, bool identity, bool& isProtected);
    /** Copies the cache entries of key; computes and stores both when missing. */
    void GetDomainCacheEntry(const CStringW& key, bool bookmarks, CQvObjectNameArray& entry);
    /** GetPasscard for the non-secret values only, counted. */
    bool LoadForMatching(CLockingPtr<CQVPasscard>& item, const CQvObjectName& name);
    /** The login cache's item of each place of the walk over every login
     *  (null where the walk has none yet), while the lists' layout and the
     *  cache's removals stand still: the walk that follows a change
     *  elsewhere then reaches a login that is up to date without looking
     *  its name up. Guarded by the data lock. */
    std::vector<CQVPasscard*> m_walkItems;
    uint64_t m_nWalkLayout = UINT64_MAX;
    uint64_t m_nWalkRemovals = 0;
    uint64_t m_nMatchItemLoads = 0;
    uint64_t m_nLoginFileReads = 0;

public:
    // ---- direct access for tests and the other source files -------------------------------

    CQvObjectLists& GetObjectLists() { return m_ObjectLists; }
    CQvObjectDataCache& GetObjectDataCache() { return m_ObjectDataCache; }
    CQVPasscards& GetPasscardCache() { return m_Passcards; }
    CQVIdentities& GetIdentityCache() { return m_Identities; }
    uint32_t GetLastDataTimeStamp() const { return m_dwDataTimeStamp; }
    uint32_t GetLastLogoffCounter() const { return m_dwLogoffCounter; }

    // ---- option members (QVSettingsOptions.cpp and the generated option table) --------------
#include "QvOptionMembers.inc"

    // ---- option reads of the item side (through the option getters) ----------------------

    bool OptNoIdentities();
    bool OptNoPasscards();
    bool OptNoSafenotes();
    bool OptHideRemoteStoragePasscard();
    bool OptDenyQvDataAccess();
    CStringW OptRemoteStoragePasscardName();
    uint32_t OptMaxCachedIdentities();
    int32_t OptEncryptAlg();
    int32_t OptEncryptionKeyScheme();

private:
    friend class CQVPasscard;
    friend class CQVIdentity;

    /** Re-reads every option from the options file, the per-user key and
     *  the policies (steps of the refresh that belong to the options). */
    void RefreshOptions(const CQvDataOptions& options);

    uint32_t m_dwDataTimeStamp = 0;
    uint32_t m_dwLogoffCounter = 0;
    CStringW m_pathRootUserDataDir;
    CQvObjectLists m_ObjectLists;
    bool m_bSearchEnginesReady = false;
    CSearchEngineDescrArray m_aSearchEngines;
    /** Master-password check results by the scrambled password. */
    ZOT::CZotMap<CStringW, int32_t> m_mapMasterPasswordCheck{17};
    CQVIdentities m_Identities;
    CQVIdentity m_spareIdentity;
    CQVPasscards m_Passcards{1627};
    CQVPasscard m_sparePasscard;
    /** Attributes recorded for names since the last scan (stores, updates). */
    ZOT::CZotMap<CQvObjectName, CQvObjectAttributes> m_mapRecordedAttributes{1627};
    /** Matching results by address (two kinds). */
    ZOT::CZotMap<CStringW, CQvObjectNameArray> m_mapMatchCache1{521};
    ZOT::CZotMap<CStringW, CQvObjectNameArray> m_mapMatchCache2{521};
    /** Unique ids to item names. */
    ZOT::CZotMap<CStringW, CQvObjectName> m_mapUniqueIds{1627};
    /** The ids this process made for the data folder within the second of
     *  the last one, and that folder and second. */
    ZOT::CZotArray<CStringW> m_aIssuedPasscardIds;
    CStringW m_sIssuedPasscardIdsKey;
    /** Multi-step login links: logins run before, logins run after. */
    ZOT::CZotMap<CQvObjectName, CQvObjectNameArray> m_mapPasscardsBefore{521};
    ZOT::CZotMap<CQvObjectName, CQvObjectNameArray> m_mapPasscardsAfter{521};
    CQvObjectDataCache m_ObjectDataCache;
    // What the item data cache was last checked against: the lists' and the
    // cache's change counts then.
    bool m_bDataCacheChecked = false;
    uint64_t m_nCheckedListChanges = 0;
    uint64_t m_nCheckedCacheChanges = 0;
    uint64_t m_nDataCacheChecks = 0;
    CQvUrlActionPermissions m_UrlActionPermissions; // built once, on the first question
    bool m_bUrlActionPermissionsBuilt = false;
    CStringW m_sAffId;
    CStringW m_sUserId;
};

/** The settings object of the process. */
extern CQVSettings g_Settings;

/**
 * The once-per-process initialisation: brings g_Settings up to date and
 * reads the built-in identity options once.
 * @return false with "E06: Kelvanor cannot load QVB options" when those
 *         cannot be read (a second call returns true)
 */
bool QvInitInstance(bool unused, CStringW& errText, const CStringW& warning);

/** The default data folder of the user. */
CStringW QvGetRootUserDataDirectory();
/** True when the user data are reported missing (shared block). */
bool QvGetUserDataMissing();
/** "Main" exactly becomes "[" + the localised "Main" + "]"; other names stay. */
CStringW QvFormatDefaultInstanceName(const CStringW& instance);
/** A temporary login built from an address: none on this platform (reported,
 *  false). */
bool QvMakeTempPasscard(const CStringW& address, CStringW& errText, CPasscard& item, CQvObjectName& name,
                        bool& flag, CStringW& text);

/**
 * Re-protects one item under a new item password.
 * @return true when nothing had to be written or the item was stored
 */
template <class T>
bool QvUpdateObject(void* window, const CQvObjectName& name, const CStringW& newPassword, bool reprotect, bool ask,
                    bool protectUnprotected, CStringW& errText);
template <>
bool QvUpdateObject<CQVSettings::CQVPasscard>(void* window, const CQvObjectName& name, const CStringW& newPassword,
                                              bool reprotect, bool ask, bool protectUnprotected, CStringW& errText);
template <>
bool QvUpdateObject<CQVSettings::CQVIdentity>(void* window, const CQvObjectName& name, const CStringW& newPassword,
                                              bool reprotect, bool ask, bool protectUnprotected, CStringW& errText);

// ---- naming (QVSettingsNaming.cpp) ----------------------------------------------------------

/** A set of lower-case names. */
using CQvNameSet = ZOT::CZotMap<CStringW, bool>;

bool QvParseNameSuffix(const CStringW& name, const CStringW& format, CStringW* prefix, CStringW* suffix,
                       int32_t* number);
void QvTrimNameSuffixes(const CStringW& name, const CStringW* formatA, CStringW* withoutA, int32_t* numberA,
                        const CStringW* formatB, CStringW* withoutB, int32_t* numberB);
void QvAddUniquePasscardToList(const CStringW& itemName, CQvNameSet& used, const CStringW* formatA,
                               const CStringW* formatB);
void QvFillUniquePasscardsList(CQvNameSet& used, const CStringW* formatA, const CStringW* formatB, int32_t type,
                               int32_t mode);
CStringW QvMakeUniqueName(const CStringW& base, const CStringW& format, int32_t first, const CQvNameSet& used);
CStringW QvMakeGloballyUniquePasscardName(const CStringW& name, const CStringW* formatA, const CStringW* formatB,
                                          const CStringW* numberingA, int32_t firstA, const CStringW* numberingB,
                                          int32_t firstB, const CQvNameSet& used);
CStringW QvMakeGloballyUniquePasscardName(const CStringW& name, const CStringW* formatA, const CStringW* formatB,
                                          const CStringW* numberingA, int32_t firstA, const CStringW* numberingB,
                                          int32_t firstB);
bool QvUpdateLoginPassword(const CQvObjectName& stored, const CPasscard& captured, CPasscard& updated);
bool QvUpdateLoginPassword(const CPasscard& captured, CPasscard& copy, const CStringW& oldPassword);
bool QvIsScriptedPasscard(const CPasscard& login);
bool QvConvertImageToPasscardIcon(const ZOT::CZotArray<uint8_t>& image, ZOT::CZotArray<unsigned char>& icon);

// ---- editor helpers (QVSettingsItemOps.cpp) --------------------------------------------------

/** The longest password that may protect an item: it must pass whole
 *  through the session's password slots. */
constexpr int kQvMaxItemPasswordLength = 49;
/** The path as written to: every path of the data folder is writable. */
CStringW QvGetWritablePath(const CStringW& path);
/** The options-file section ("[PASSCARD EDITOR]") or name ("Passcards
 *  Editor") of a type's editor; empty (reported) for another type. */
CStringA QvGetEditorParamKeyName(int32_t type, bool section);
/** Whether a group of the identity holds named instances: all but
 *  "Summary", "Custom" and "Default" (case-sensitive). */
bool QVIsInstanceGroup(const CStringW& group);
/** The text of an instance operation's result code; empty for success. */
CStringW QvGetInstanceCommandError(int code);

// ---- master password, online account (other source files) --------------------------------

bool QvDoSetMasterPassword(void* window, const CStringW& newPassword, bool reprotectMaster, bool reprotectOther,
                           bool protectUnprotected, ZOT::CZotArray<CStringW>& errors);
void QvProtectContactInfoWithNewMasterPassword(const CStringW& newPassword);
CStringW QvCalculateValueCheckCode(const CStringW& value);
bool QvResetSyncSettings(CStringW& errText);

namespace platform {
struct GenericPasswordKey;
}
/** The keychain item of the master password's copy. */
platform::GenericPasswordKey QvMasterPasswordKeychainKey();

// ---- template definitions --------------------------------------------------------------------

#include "QVSettingsPtr.inl"
