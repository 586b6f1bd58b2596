#pragma once
// Whether two addresses belong to one site: the same host, the same
// registrable domain, or two domains that a domain-equivalence group declares
// equal. The groups come from a built-in table (data/domains/equiv.txt) and
// from the user's lines in the options file ("[DOMAINS EQUIV]", one line per
// value "0", "1", ... up to "DomEqCount" - 1, each a list of domains joined by
// "=").
//
// CDomainMatch itself has no lock. The settings object holds one matcher with
// the user's lines last applied (CQVSettingsDomainMatch) and serialises every
// use of them with the process-wide data lock.

#include <cstdint>

#include "zot-list.h"
#include "zot-map.h"
#include "zot-string.h"

class CQvDataOptions;

/** One entry of the built-in groups: a registrable domain and its group (0 to 9). */
struct QvBuiltinDomainEquiv
{
    const char16_t* domain;
    uint32_t group;
};
/** The built-in groups (generated from data/domains/equiv.txt). */
extern const QvBuiltinDomainEquiv g_aQvBuiltinDomainsEquiv[];
extern const int g_nQvBuiltinDomainsEquiv;

/** Group ids of the user's lines count up from after this one. */
constexpr uint32_t QV_DOMAIN_EQUIV_USER_BASE = 0x100000;

/** The characters a domain of a user line must not hold. */
constexpr const char16_t* QV_DOMAIN_FORBIDDEN_CHARS = u"=\\'/:*?\"<>|&,";

class CDomainMatch
{
public:
    CDomainMatch() = default;
    virtual ~CDomainMatch() { Reset(); }
    CDomainMatch(const CDomainMatch&) = default;
    CDomainMatch& operator=(const CDomainMatch&) = default;

    /** Removes all entries, adds the built-in groups and marks the matcher initialised. */
    void Init();
    /** Removes all entries and clears the initialised flag. */
    void Reset();
    bool IsInitialized() const { return m_bInitialized; }

    /**
     * Puts domain (a registrable domain, lower case) into group id.
     * @return false for an empty domain or one already in another group (it
     *         is never moved); true when added or already in this group
     */
    bool AddDomainEquiv(uint32_t id, const CStringW& domain);
    /** Not empty and none of QV_DOMAIN_FORBIDDEN_CHARS. */
    static bool IsDomainCorrect(const CStringW& text);
    /** The group of exactly this domain. */
    bool GetDomainEquivId(const CStringW& domain, uint32_t& id) const;
    /** The registrable domains of the two addresses are equal or in one group. */
    bool IsDomainsEqual(const CStringW& first, const CStringW& second) const;
    /**
     * Whether two addresses belong to one site: "{Win32Dlg}" only to itself;
     * program addresses by program name ignoring case, never to a web
     * address; both must parse, in one scheme family (any two local files
     * match); then the same host, or (both IP literals or both names) equal
     * domains. Schemes of one family and ports are not compared.
     */
    bool UrlDomainMatch(const CStringW& first, const CStringW& second) const;

    /** A key of text, the same for texts that compare equal (one length,
     *  the same units up to a NUL), and mostly different otherwise. */
    static uint32_t TextKey(const CStringW& text) noexcept;
    static constexpr uint32_t kEmptyTextKey = 2166136261u;

    /** A first address of UrlDomainMatch worked out once, for matching many
     *  addresses against one site. One thread at a time. */
    class CSite
    {
    public:
        /** No address: it matches nothing, as the empty address does. */
        CSite() = default;
        explicit CSite(const CStringW& address);
        /** The address it was worked out from. */
        const CStringW& GetAddress() const { return m_sAddress; }

    private:
        friend class CDomainMatch;
        CStringW m_sAddress;
        bool m_bDialog = false;
        bool m_bProgram = false;
        CStringW m_sProgram;
        bool m_bParsed = false;
        int m_nSchemeFamily = 0;
        CStringW m_sHost;
        bool m_bIp = false;
        // Its registrable domain, worked out when first needed.
        mutable bool m_bDomainKnown = false;
        mutable CStringW m_sDomain;
        // Keys of the host and the domain kept beside the flags: two sites
        // of other hosts and domains, as most logins are to a page, are told
        // apart without reading either text.
        uint32_t m_nHostKey = kEmptyTextKey;
        mutable uint32_t m_nDomainKey = kEmptyTextKey;
    };
    /** UrlDomainMatch(site's address, second). */
    bool UrlDomainMatch(const CSite& first, const CStringW& second) const;
    /** UrlDomainMatch(first's address, second's address). */
    bool UrlDomainMatch(const CSite& first, const CSite& second) const;

    size_t GetCount() const { return m_map.GetCount(); }

private:
    ZOT::CZotMap<CStringW, uint32_t> m_map;
    bool m_bInitialized = false;
};

/**
 * The settings object's share of domain matching: the matcher and the user's
 * lines as last applied. The settings object (CQVSettings) takes these
 * members over by deriving from this class; UrlDomainMatch and
 * CheckUserDomains take the process-wide data lock (g_csLocalDataAccess) for
 * their whole run, UpdateDomainsEquiv runs inside the settings refresh that
 * holds it already.
 */
class CQVSettingsDomainMatch
{
public:
    /** The settings object's matcher. */
    class CQvDomainsEquiv : public CDomainMatch
    {
    public:
        ~CQvDomainsEquiv() override = default;
    };

    virtual ~CQVSettingsDomainMatch() = default;

    /** What one address of a login parses to, kept with the login, so that
     *  the site test that follows every announced change never works it
     *  out again however many logins there are. Guarded by the data lock. */
    class CSiteRecord
    {
    private:
        friend class CQVSettingsDomainMatch;
        bool m_bMade = false;
        CDomainMatch::CSite m_site;
    };

    /** CDomainMatch::UrlDomainMatch on the settings' matcher. */
    bool UrlDomainMatch(const CStringW& first, const CStringW& second);
    bool UrlDomainMatch(const CDomainMatch::CSite& first, const CStringW& second);
    /** The same, taking second as record holds it worked out; second is
     *  worked out into record when record holds another address. */
    bool UrlDomainMatch(const CDomainMatch::CSite& first, const CStringW& second, CSiteRecord& record);
    /** True when any address of the list matches; an empty list is reported
     *  to the assertion routine and gives false. */
    bool UrlDomainMatch(const ZOT::CZotArray<CStringW>& asURLs, const CStringW& address);

    /**
     * Reads the user's lines from the options ("[DOMAINS EQUIV]"): each
     * value is read as text whose characters are the UTF-8 bytes of the
     * line, narrowed to those bytes and decoded. Lines past
     * the last value the section holds would all be empty; they are not
     * made, so a damaged count cannot demand endless empty lines.
     * @return true
     */
    static bool LoadUserDomainEquiv(const CQvDataOptions& options, ZOT::CZotArray<CStringW>& lines);
    /**
     * Builds matcher from the built-in groups and lines, unless lines equal the
     * stored lines (then changed stays false and matcher untouched). Each part
     * of a line is reduced to its registrable domain; a line joins the group of
     * its first known domain, else gets a new id.
     * @param silent  drop wrong domains instead of reporting them
     * @return false with the error text for a line that names domains of two
     *         groups, and (not silent) for wrong domains
     */
    bool CheckUserDomains(const ZOT::CZotArray<CStringW>& lines, bool& changed, bool silent, CDomainMatch& matcher,
                          CStringW& errText);
    /**
     * Rebuilds the matcher from the built-in groups and the options' lines
     * when they changed and check; otherwise keeps the groups last applied
     * (the built-in groups alone at the first load).
     */
    void UpdateDomainsEquiv(const CQvDataOptions& options);

    /** The user's lines joined by CR LF (nothing after the last; empty
     *  without lines), under the process-wide data lock. */
    void UserDomainEquivToText(CStringW& text);
    /**
     * Replaces the section of options with lines: "DomEqVer" 1,
     * "DomEqCount" and one value per line, each the UTF-8 bytes of the line
     * taken as characters (the form LoadUserDomainEquiv reads). The lines
     * become the current user lines and the matcher is rebuilt from them,
     * so matching follows at once. Under the process-wide data lock.
     */
    void SetUserDomainEquiv(CQvDataOptions& options, const ZOT::CZotArray<CStringW>& lines);

    const CQvDomainsEquiv& GetDomainsEquiv() const { return m_domainsEquiv; }
    /** Addresses worked out as the second of a match so far (the kept
     *  sites spare the others), for tests and measurements. */
    uint64_t GetSiteParses() const { return m_nSiteParses; }
    /** The sites kept by their address now. */
    size_t GetKnownSiteCount() const { return m_knownSites.GetCount(); }
    /** The kept sites beside the logins' own. */
    static constexpr size_t kMinKnownSitesLimit = size_t(1) << 16;
    /** Keeps room for the addresses of this many logins (two each: the
     *  address a login opens and the one it matches) beside the first
     *  limit; the settings object tells it after every folder scan. */
    void SetKnownSitesLogins(size_t logins);
    size_t GetKnownSitesLimit() const { return m_nKnownSitesLimit; }
    const ZOT::CZotArray<CStringW>& GetDomainsEquivLines() const { return m_asDomainsEquiv; }

private:
    /** The address worked out as the second of a match, kept by its exact
     *  text: what an address parses to never changes, and the site test
     *  that follows an announced change meets every login's address again. */
    const CDomainMatch::CSite& KnownSite(const CStringW& address);
    /** Makes room among the kept sites: drops those not met again since the
     *  last sweep, or all of them when that would free less than a quarter. */
    void SweepKnownSites();

    struct CKnownSite
    {
        CDomainMatch::CSite m_site;
        static constexpr uint64_t kNeverMetAgain = UINT64_MAX;
        // The sweep count when it was last met again after it was worked out.
        uint64_t m_nSweep = kNeverMetAgain;
    };

    CQvDomainsEquiv m_domainsEquiv;
    ZOT::CZotArray<CStringW> m_asDomainsEquiv;
    ZOT::CZotMap<CStringW, CKnownSite> m_knownSites;
    /** Kept sites at which the next insertion sweeps first. */
    size_t m_nKnownSitesLimit = kMinKnownSitesLimit;
    uint64_t m_nSweeps = 0;
    uint64_t m_nSiteParses = 0;
    CDomainMatch::CSite m_lastUnkept;
};
