#pragma once
// Where an administrator lets the system save and fill.
//
// The administrator's address policies are lists of domains or page
// addresses, one list per action bit: "only here" lists, "never here" lists
// and lists of pages where filling or saving happens without asking. They
// are turned into one table: a map from a key (an exact page address, a
// registrable domain, "*", a "."-suffix, or any of these with "@" in front
// for the page that led to the page) to the OR of the bits of the lists that
// name it. The settings object owns one table, fills it from the policy
// options on the first question and answers whether an action is allowed.
//
// The table itself takes no lock: its owner serialises every use.

#include <cstdint>

#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"

/** The bit of one policy list; lists come in only/no pairs. */
enum EnActionPermissionFlag : uint32_t
{
    enActionPermission_None = 0,
    enActionPermission_AutoSaveOnly = 0x1, // OnlyDomains, AutoSaveOnlyInDomains, AutoSaveOnlyOnURLs
    enActionPermission_NoAutoSave = 0x2,
    enActionPermission_SaveFormsOnly = 0x4,
    enActionPermission_NoSaveForms = 0x8,
    enActionPermission_AutoFillOnly = 0x10,
    enActionPermission_NoAutoFill = 0x20,
    enActionPermission_FillFromPasscardsOnly = 0x40,
    enActionPermission_NoFillFromPasscards = 0x80,
    enActionPermission_FillFromIdentitiesOnly = 0x100,
    enActionPermission_NoFillFromIdentities = 0x200,
    enActionPermission_FillWithoutAsking = 0x400,
    enActionPermission_FillSubmitWithoutAsking = 0x800,
    enActionPermission_AutoSaveWithoutAsking = 0x1000,
    enActionPermission_FillFirstPasswordFieldOnly = 0x2000,
};

/** The actions the fill-and-save driver asks about. */
enum EnActionCheckingMode : int32_t
{
    enActionChecking_AutoSave = 0,          // offer to save a submitted login
    enActionChecking_SaveForms = 1,
    enActionChecking_AutoFill = 2,
    enActionChecking_FillFromPasscard = 3,
    enActionChecking_FillFromIdentity = 4,
    enActionChecking_SaveWithoutAsking = 5,
    enActionChecking_FillFirstPasswordFieldOnly = 6,
};

/** How the action came about. */
enum EnActionCheckingFlag : int32_t
{
    enActionCheckingFlag_Normal = 0,
    enActionCheckingFlag_Forced = 1,     // the user asked for it explicitly
    enActionCheckingFlag_WithSubmit = 2, // the fill is followed by a submit
};

/** The two switches that take part in the decision besides the lists. */
struct CQvActionPolicySwitches
{
    bool m_bDisableFillWithoutSubmit = false;
    bool m_bDisableForceNonOnlyDomains = true;
};

class CQvUrlActionPermissions
{
public:
    CQvUrlActionPermissions() : m_map(17) {}

    /** Empties the map and the suffix list and clears the used bits. */
    void Clear();

    /** Adds a domain list: ";" separates entries as well as line feeds. */
    void AddDomainList(const CStringW& list, uint32_t bit);
    /**
     * Adds a list of entries, one per line (escaped as the options file
     * escapes values). Entries that name no usable address or domain are
     * dropped; the bit counts as used only when one entry was taken.
     */
    void AddUrlList(const CStringW& list, uint32_t bit);

    /** The OR of the bits that apply to the page address and the address
     *  of the page that led to it (either may be empty). */
    uint32_t GetActionPermissions(const CStringW& address, const CStringW& referrer) const;

    bool IsEmpty() const noexcept { return m_map.IsEmpty(); }
    /** The OR of the bits of every list that gave at least one key. */
    uint32_t GetUsedBits() const noexcept { return m_nUsedBits; }
    /** The bits stored for exactly this key; 0 when absent. */
    uint32_t GetKeyBits(const CStringW& key) const;
    size_t GetKeyCount() const noexcept { return m_map.GetCount(); }
    const ZOT::CZotArray<CStringW>& GetSuffixes() const noexcept { return m_suffixes; }

    /**
     * The key an entry of a list gives, lower case: "*"; an exact address
     * without one trailing "/"; or the registrable domain; each with "@" in
     * front for an entry that starts with "@".
     * @return false for an entry that names nothing usable
     */
    static bool MakeKey(const CStringW& entry, CStringW& key);

private:
    void AddKey(const CStringW& key, uint32_t bit);

    ZOT::CZotMap<CStringW, uint32_t> m_map;
    ZOT::CZotArray<CStringW> m_suffixes;
    uint32_t m_nUsedBits = 0;
};

/**
 * Whether the action may happen on the page. haveLists: whether any policy
 * list gave a key (the table is not consulted otherwise). An action above 6
 * is reported to the assertion routine and allowed.
 */
bool QvIsActionAllowed(const CQvUrlActionPermissions& table, bool haveLists, const CStringW& address,
                       const CStringW& referrer, int32_t action, int32_t checkingFlag,
                       const CQvActionPolicySwitches& switches);

/**
 * Whether the page is filled without asking the user. Without lists false,
 * and submit is not touched; otherwise submit (when given) tells whether the
 * fill is followed by a submit.
 */
bool QvMustBeFilledWithoutAsking(const CQvUrlActionPermissions& table, bool haveLists, const CStringW& address,
                                 const CStringW& referrer, bool* submit);
