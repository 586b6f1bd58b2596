// Domain matching and the domain-equivalence groups.

#include "QvDomainMatch.h"

#include <string>
#include <vector>

#include "QvLock.h"
#include "QvUrlParts.h"
#include "qv-options-common.h"
#include "zot-localize.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

constexpr const char* kDomainsEquivSection = "[DOMAINS EQUIV]";

bool IsProgramAddress(const CStringW& address, CStringW& programName)
{
    return QvGetWin32UrlDomain(address, programName);
}

} // namespace

// ---- CDomainMatch ----------------------------------------------------------------------

void CDomainMatch::Init()
{
    m_map.RemoveAll();
    for (int i = 0; i < g_nQvBuiltinDomainsEquiv; ++i)
        m_map.SetAt(g_aQvBuiltinDomainsEquiv[i].domain, g_aQvBuiltinDomainsEquiv[i].group);
    m_bInitialized = true;
}

void CDomainMatch::Reset()
{
    m_map.RemoveAll();
    m_bInitialized = false;
}

bool CDomainMatch::AddDomainEquiv(uint32_t id, const CStringW& domain)
{
    if (domain.IsEmpty())
        return false;
    uint32_t present = 0;
    if (m_map.Lookup(domain, present))
        return present == id;
    m_map.SetAt(domain, id);
    return true;
}

bool CDomainMatch::IsDomainCorrect(const CStringW& text)
{
    if (text.IsEmpty())
        return false;
    for (const char16_t* c = QV_DOMAIN_FORBIDDEN_CHARS; *c; ++c) {
        if (text.Find(*c) >= 0)
            return false;
    }
    return true;
}

bool CDomainMatch::GetDomainEquivId(const CStringW& domain, uint32_t& id) const
{
    return m_map.Lookup(domain, id);
}

bool CDomainMatch::IsDomainsEqual(const CStringW& first, const CStringW& second) const
{
    const CStringW a = QvDomainFromUrl(first, true, false, false, false);
    const CStringW b = QvDomainFromUrl(second, true, false, false, false);
    if (a == b)
        return true;
    uint32_t idA = 0, idB = 0;
    return GetDomainEquivId(a, idA) && GetDomainEquivId(b, idB) && idA == idB;
}

uint32_t CDomainMatch::TextKey(const CStringW& text) noexcept
{
    uint32_t key = kEmptyTextKey ^ uint32_t(text.GetLength());
    for (const char16_t* unit = text.GetString(); *unit; ++unit)
        key = (key ^ *unit) * 16777619u;
    return key;
}

CDomainMatch::CSite::CSite(const CStringW& address) : m_sAddress(address)
{
    m_bDialog = address == u"{Win32Dlg}";
    m_bProgram = IsProgramAddress(address, m_sProgram);
    CUrlParts parts;
    signed char ip = 0;
    m_bParsed = QvParseUrl(address, parts, ip);
    m_nSchemeFamily = parts.m_nSchemeFamily;
    m_sHost = parts.m_sHost;
    m_nHostKey = TextKey(m_sHost);
    m_bIp = ip != 0;
}

bool CDomainMatch::UrlDomainMatch(const CStringW& first, const CStringW& second) const
{
    return UrlDomainMatch(CSite(first), second);
}

bool CDomainMatch::UrlDomainMatch(const CSite& first, const CStringW& second) const
{
    return UrlDomainMatch(first, CSite(second));
}

bool CDomainMatch::UrlDomainMatch(const CSite& first, const CSite& second) const
{
    if (first.m_bDialog || second.m_bDialog)
        return first.m_bDialog && second.m_bDialog;
    if (first.m_bProgram || second.m_bProgram)
        return first.m_bProgram && second.m_bProgram && first.m_sProgram.CompareNoCase(second.m_sProgram) == 0;
    if (!first.m_bParsed || !second.m_bParsed)
        return false;
    if (first.m_nSchemeFamily != second.m_nSchemeFamily)
        return false;
    if (first.m_nSchemeFamily == kUrlFamilyFile)
        return true;
    if (first.m_nHostKey == second.m_nHostKey && first.m_sHost == second.m_sHost)
        return true;
    if (first.m_bIp != second.m_bIp)
        return false;  // an IP literal and a name are never one site
    for (const CSite* site : {&first, &second}) {
        if (!site->m_bDomainKnown) {
            site->m_sDomain = QvDomainFromUrl(site->m_sAddress, true, false, false, false);
            site->m_nDomainKey = TextKey(site->m_sDomain);
            site->m_bDomainKnown = true;
        }
    }
    if (first.m_nDomainKey == second.m_nDomainKey && first.m_sDomain == second.m_sDomain)
        return true;
    uint32_t idA = 0, idB = 0;
    return GetDomainEquivId(first.m_sDomain, idA) && GetDomainEquivId(second.m_sDomain, idB) && idA == idB;
}

// ---- the settings' matcher ------------------------------------------------------------------

const CDomainMatch::CSite& CQVSettingsDomainMatch::KnownSite(const CStringW& address)
{
    // The keys compare up to a NUL: an address holding one is worked out
    // each time, so that two texts never share what only one parses to.
    if (std::char_traits<char16_t>::length(address.GetString()) != size_t(address.GetLength())) {
        ++m_nSiteParses;
        m_lastUnkept = CDomainMatch::CSite(address);
        return m_lastUnkept;
    }
    if (auto* kept = m_knownSites.Lookup(address)) {
        kept->m_value.m_nSweep = m_nSweeps;
        return kept->m_value.m_site;
    }
    if (m_knownSites.GetCount() >= m_nKnownSitesLimit)
        SweepKnownSites();
    CKnownSite& known = m_knownSites[address];
    known.m_site = CDomainMatch::CSite(address);
    known.m_nSweep = CKnownSite::kNeverMetAgain;
    ++m_nSiteParses;
    return known.m_site;
}

void CQVSettingsDomainMatch::SetKnownSitesLogins(size_t logins)
{
    m_nKnownSitesLimit = kMinKnownSitesLimit + 2 * logins;
}

void CQVSettingsDomainMatch::SweepKnownSites()
{
    // What was not met again since the last sweep goes (addresses met once,
    // addresses of logins since changed or deleted); the addresses still in
    // use stay, so that a walk over every login never works one out again.
    // When that frees too little room for the sweep to pay for itself,
    // everything goes.
    std::vector<CStringW> stale;
    for (POSITION pos = m_knownSites.GetStartPosition(); pos;) {
        const auto* pair = m_knownSites.GetNext(pos);
        if (pair->m_value.m_nSweep != m_nSweeps)
            stale.push_back(pair->m_key);
    }
    if (stale.size() < m_nKnownSitesLimit / 4) {
        m_knownSites.RemoveAll();
    } else {
        for (const CStringW& key : stale)
            m_knownSites.RemoveKey(key);
    }
    ++m_nSweeps;
}

bool CQVSettingsDomainMatch::UrlDomainMatch(const CStringW& first, const CStringW& second)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "UrlDomainMatch");
    lock.Lock();
    return m_domainsEquiv.UrlDomainMatch(first, second);
}

bool CQVSettingsDomainMatch::UrlDomainMatch(const CDomainMatch::CSite& first, const CStringW& second)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "UrlDomainMatch");
    lock.Lock();
    return m_domainsEquiv.UrlDomainMatch(first, KnownSite(second));
}

bool CQVSettingsDomainMatch::UrlDomainMatch(const CDomainMatch::CSite& first, const CStringW& second,
                                            CSiteRecord& record)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "UrlDomainMatch");
    lock.Lock();
    // The whole text counts, a NUL in it too. A login that was not read
    // again still shares its address's buffer with the record.
    const CStringW& kept = record.m_site.GetAddress();
    // One buffer is one text: its length is not read then.
    const bool same = record.m_bMade && (kept.GetString() == second.GetString() ||
                                         (kept.GetLength() == second.GetLength() &&
                                          std::char_traits<char16_t>::compare(kept.GetString(), second.GetString(),
                                                                              size_t(second.GetLength())) == 0));
    if (!same) {
        record.m_site = CDomainMatch::CSite(second);
        record.m_bMade = true;
        ++m_nSiteParses;
    }
    return m_domainsEquiv.UrlDomainMatch(first, record.m_site);
}

bool CQVSettingsDomainMatch::UrlDomainMatch(const ZOT::CZotArray<CStringW>& asURLs, const CStringW& address)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "UrlDomainMatch");
    lock.Lock();
    if (asURLs.GetCount() == 0) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"asURLs.GetCount()!=0", 0);
        return false;
    }
    for (size_t i = 0; i < asURLs.GetCount(); ++i) {
        if (m_domainsEquiv.UrlDomainMatch(asURLs[i], address))
            return true;
    }
    return false;
}

namespace {

/** Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates). */
bool IsWellFormedUtf8(const CStringA& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.GetString());
    const auto* end = p + bytes.GetLength();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
    }
    return true;
}

/**
 * A line as its value stores it: the text's characters are the line's UTF-8
 * bytes. A value whose text is not such bytes (a character above 255, or
 * bytes that are no UTF-8) was written by hand as the plain line, and is
 * taken as it reads.
 */
CStringW LineOfStoredValue(const CStringA& stored)
{
    const CStringW text = QvUtf8ToUnicode(stored);
    CStringA bytes;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] > 0xFF)
            return text;
        bytes += static_cast<char>(text[i]);
    }
    return IsWellFormedUtf8(bytes) ? QvUtf8ToUnicode(bytes) : text;
}

/** The stored form of a line: its UTF-8 bytes taken as characters, in UTF-8. */
CStringA StoredValueOfLine(const CStringW& line)
{
    const CStringA bytes = QvUnicodeToUtf8(line);
    CStringA stored;
    for (int i = 0; i < bytes.GetLength(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            stored += static_cast<char>(b);
        } else {
            stored += static_cast<char>(0xC0 | (b >> 6));
            stored += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return stored;
}

} // namespace

void CQVSettingsDomainMatch::UserDomainEquivToText(CStringW& text)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "UserDomainEquivToText");
    lock.Lock();
    text.Empty();
    for (size_t i = 0; i < m_asDomainsEquiv.GetCount(); ++i) {
        if (i != 0)
            text += u"\r\n";
        text += m_asDomainsEquiv[i];
    }
}

void CQVSettingsDomainMatch::SetUserDomainEquiv(CQvDataOptions& options, const ZOT::CZotArray<CStringW>& lines)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SetUserDomainEquiv");
    lock.Lock();
    options.RemoveSection(kDomainsEquivSection);
    options.SetValue(kDomainsEquivSection, "DomEqVer", 1);
    options.SetValue(kDomainsEquivSection, "DomEqCount", static_cast<int>(lines.GetCount()));
    for (size_t i = 0; i < lines.GetCount(); ++i) {
        CStringA name;
        name.Format("%u", static_cast<unsigned>(i));
        options.SetValue(kDomainsEquivSection, name, StoredValueOfLine(lines[i]));
    }
    // The matcher follows the new lines now; a refresh that reads the same
    // lines back then finds nothing changed.
    CQvDomainsEquiv fresh;
    bool changed = false;
    CStringW errText;
    if (CheckUserDomains(lines, changed, true, fresh, errText) && changed)
        m_domainsEquiv = fresh;
    m_asDomainsEquiv = lines;
}

bool CQVSettingsDomainMatch::LoadUserDomainEquiv(const CQvDataOptions& options, ZOT::CZotArray<CStringW>& lines)
{
    lines.RemoveAll();
    uint32_t count = 0;
    if (!options.GetValue(kDomainsEquivSection, "DomEqCount", count) || count == 0)
        return true;

    // Only as many lines as the section can fill: past its last line value
    // every line would be empty.
    ZOT::CZotArray<CStringA> names;
    options.GetSectionValuesNames(kDomainsEquivSection, names);
    uint32_t used = 0;
    for (size_t i = 0; i < names.GetCount(); ++i) {
        const CStringA& name = names[i];
        if (name.IsEmpty() || name.GetLength() > 10 || (name[0] == '0' && name.GetLength() > 1))
            continue;
        uint64_t index = 0;
        bool digits = true;
        for (int k = 0; k < name.GetLength() && digits; ++k) {
            digits = name[k] >= '0' && name[k] <= '9';
            index = index * 10 + uint64_t(name[k] - '0');
        }
        if (digits && index < count && index + 1 > used)
            used = uint32_t(index + 1);
    }

    for (uint32_t i = 0; i < used; ++i) {
        CStringA name;
        name.Format("%u", i);
        CStringA bytes;
        CStringW line;
        if (options.GetValue(kDomainsEquivSection, name, bytes))
            line = LineOfStoredValue(bytes);
        lines.Add(line);
    }
    return true;
}

bool CQVSettingsDomainMatch::CheckUserDomains(const ZOT::CZotArray<CStringW>& lines, bool& changed, bool silent,
                                              CDomainMatch& matcher, CStringW& errText)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "CheckUserDomains");
    lock.Lock();
    changed = false;
    if (lines.GetCount() == m_asDomainsEquiv.GetCount()) {
        if (lines.GetCount() == 0)
            return true;
        for (size_t i = 0; i < lines.GetCount() && !changed; ++i)
            changed = lines[i] != m_asDomainsEquiv[i];
        if (!changed)
            return true;
    } else {
        changed = true;
    }

    matcher.Init();
    CStringW wrongDomains;
    bool wrongDomain = false;
    uint32_t lastId = QV_DOMAIN_EQUIV_USER_BASE;

    for (size_t l = 0; l < lines.GetCount(); ++l) {
        const CStringW& line = lines[l];
        ZOT::CZotArray<CStringW> parts;
        int start = 0;
        for (;;) {
            const int eq = line.Find(u'=', start);
            CStringW part = eq < 0 ? line.Mid(start) : line.Mid(start, eq - start);
            part.Trim();
            parts.Add(part);
            if (eq < 0)
                break;
            start = eq + 1;
        }

        bool hasGroup = false;
        uint32_t group = 0;
        for (size_t p = 0; p < parts.GetCount(); ++p) {
            CStringW& part = parts[p];
            if (part.IsEmpty())
                continue;
            bool wrong = !CDomainMatch::IsDomainCorrect(part);
            if (!wrong) {
                const CStringW domain = QvDomainFromUrl(u"http://" + part, true, false, false, false);
                if (domain == u"(unparseable)") {
                    wrong = true;
                } else {
                    part = domain;
                    uint32_t id = 0;
                    if (matcher.GetDomainEquivId(part, id)) {
                        if (!hasGroup) {
                            hasGroup = true;
                            group = id;
                        } else if (id != group) {
                            errText = CLocalizedString(u"Domains_Equivalences_DifferentAtLine_Error",
                                                       u"There are domains from different equivalences in the "
                                                       u"string '%1'",
                                                       line);
                            return false;
                        }
                    }
                }
            }
            if (wrong) {
                if (!silent) {
                    if (!wrongDomains.IsEmpty())
                        wrongDomains += u"; ";
                    wrongDomains += part;
                }
                part.Empty();
                wrongDomain = true;
            }
        }

        if (!hasGroup)
            group = ++lastId;
        for (size_t p = 0; p < parts.GetCount(); ++p) {
            if (parts[p].IsEmpty())
                continue;
            if (!matcher.AddDomainEquiv(group, parts[p])) {
                errText = CLocalizedString(u"Domains_Equivalences_DifferentAtLine_Error",
                                           u"There are domains from different equivalences in the string '%1'", line);
                return false;
            }
        }
    }

    if (!silent && wrongDomain) {
        errText = CLocalizedString(u"Domains_Equivalences_WrongDomain_Error",
                                   u"Only domains can be defined here. Domains can not contain chars '%1'. "
                                   u"Wrong Domain(s):\n'%2'",
                                   QV_DOMAIN_FORBIDDEN_CHARS, wrongDomains);
        return false;
    }
    return true;
}

void CQVSettingsDomainMatch::UpdateDomainsEquiv(const CQvDataOptions& options)
{
    CQvDomainsEquiv fresh;
    ZOT::CZotArray<CStringW> lines;
    LoadUserDomainEquiv(options, lines);
    bool changed = false;
    CStringW errText;
    if (CheckUserDomains(lines, changed, true, fresh, errText) && changed) {
        m_asDomainsEquiv = lines;
        m_domainsEquiv = fresh;
        return;
    }
    // No change, or a set of lines that fails: the groups last applied stay.
    if (!m_domainsEquiv.IsInitialized())
        m_domainsEquiv.Init();
}
