#include "QvUrlPermissions.h"

#include "FFSettingsFile.h"
#include "QvDomainMatch.h"
#include "QvUrlParts.h"
#include "zot-base.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-utf.h"

namespace {

constexpr uint32_t kAllListBits = 0x3FFF;

bool StartsWithWebScheme(const CStringW& lowerText)
{
    return StrLeftEq(lowerText, u"http://") || StrLeftEq(lowerText, u"https://");
}

// The address as a key: lower case, one trailing "/" removed.
CStringW AddressKey(const CStringW& text)
{
    CStringW key = text;
    int len = key.GetLength();
    if (len > 0 && key[len - 1] == u'/')
        key.Truncate(len - 1);
    key.MakeLower();
    return key;
}

CStringW PageDomain(const CStringW& address)
{
    CStringW lower = address;
    lower.MakeLower();
    return QvDomainFromUrl(lower, true, false, false, false);
}

// Policy texts written by older tools carry UTF-8 bytes one per unit; those
// are decoded. A text that already holds real Unicode, or whose bytes are no
// UTF-8, is taken as it stands rather than turned into replacement marks
// that could never match a page.
CStringW DecodeEntry(const CStringW& part)
{
    for (int i = 0; i < part.GetLength(); ++i) {
        if (part[i] > 0xFF)
            return part;
    }
    return XwUtf8ToUnicode(QvTruncateUnicodeToChar(part));
}

} // namespace

void CQvUrlActionPermissions::Clear()
{
    m_map.RemoveAll();
    m_suffixes.RemoveAll();
    m_nUsedBits = 0;
}

void CQvUrlActionPermissions::AddDomainList(const CStringW& list, uint32_t bit)
{
    CStringW lines = list;
    lines.Replace(u";", u"\n");
    AddUrlList(lines, bit);
}

bool CQvUrlActionPermissions::MakeKey(const CStringW& entry, CStringW& key)
{
    bool referrer = entry.GetLength() > 0 && entry[0] == u'@';
    CStringW body = referrer ? entry.Mid(1) : entry;
    if (body.IsEmpty())
        return false;
    body.MakeLower();

    if (StartsWithWebScheme(body)) {
        key = AddressKey(entry);
        return true;
    }
    if (entry == u"*") {
        key = u"*";
        return true;
    }
    if (!CDomainMatch::IsDomainCorrect(body))
        return false;
    CStringW domain = QvDomainFromUrl(CStringW(u"http://") + body, true, false, false, false);
    // An entry that reduces to nothing could only ever match pages without
    // a domain, which no administrator means.
    if (domain.IsEmpty() || domain == u"(unparseable)")
        return false;
    key = referrer ? CStringW(u"@") + domain : domain;
    return true;
}

void CQvUrlActionPermissions::AddUrlList(const CStringW& list, uint32_t bit)
{
    if (bit == enActionPermission_None)
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"mask!=enActionPermission_None", 0);

    ZOT::CZotArray<CStringW> parts;
    QvSplitString(QvUnEscapeValue(list), 0, parts, u'\n', true);
    for (size_t i = 0; i < parts.GetCount(); ++i) {
        if (parts[i].IsEmpty())
            continue;
        CStringW entry = DecodeEntry(parts[i]);
        entry.Trim();
        if (entry.IsEmpty())
            continue;
        CStringW key;
        if (!MakeKey(entry, key))
            continue;
        AddKey(key, bit);
    }
}

void CQvUrlActionPermissions::AddKey(const CStringW& key, uint32_t bit)
{
    if (key.GetLength() >= 2 && key[0] == u'.') {
        bool known = false;
        for (size_t i = 0; i < m_suffixes.GetCount() && !known; ++i)
            known = m_suffixes[i] == key;
        if (!known)
            m_suffixes.Add(key);
    }
    m_nUsedBits |= bit;
    m_map[key] |= bit;
}

uint32_t CQvUrlActionPermissions::GetKeyBits(const CStringW& key) const
{
    uint32_t bits = 0;
    return m_map.Lookup(key, bits) ? bits : 0;
}

uint32_t CQvUrlActionPermissions::GetActionPermissions(const CStringW& address, const CStringW& referrer) const
{
    uint32_t bits = 0;
    CStringW pageDomain;
    if (!address.IsEmpty()) {
        bits |= GetKeyBits(AddressKey(address));
        pageDomain = PageDomain(address);
        bits |= GetKeyBits(pageDomain);
    }
    if (!referrer.IsEmpty()) {
        bits |= GetKeyBits(AddressKey(CStringW(u"@") + referrer));
        bits |= GetKeyBits(CStringW(u"@") + PageDomain(referrer));
    }
    bits |= GetKeyBits(u"*");

    int domainLen = pageDomain.GetLength();
    for (size_t i = 0; i < m_suffixes.GetCount() && domainLen > 0; ++i) {
        const CStringW& suffix = m_suffixes[i];
        int len = suffix.GetLength();
        if (domainLen >= len && zot_wcsnicmp(pageDomain.GetString() + (domainLen - len), suffix.GetString(), len) == 0)
            bits |= GetKeyBits(suffix);
    }
    return bits;
}

bool QvIsActionAllowed(const CQvUrlActionPermissions& table, bool haveLists, const CStringW& address,
                       const CStringW& referrer, int32_t action, int32_t checkingFlag,
                       const CQvActionPolicySwitches& switches)
{
    if (action < enActionChecking_AutoSave || action > enActionChecking_FillFirstPasswordFieldOnly) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"mode<=enActionChecking_FillFirstPasswordFieldOnly", action);
        return true;
    }
    bool allowed = action <= enActionChecking_FillFromIdentity;
    if ((action == enActionChecking_FillFromPasscard || action == enActionChecking_FillFromIdentity) &&
        checkingFlag != enActionCheckingFlag_WithSubmit && switches.m_bDisableFillWithoutSubmit)
        return false;
    if (!haveLists)
        return allowed;

    const uint32_t have = table.GetActionPermissions(address, referrer);
    const uint32_t used = table.GetUsedBits() & kAllListBits;
    auto onlyPasses = [&](uint32_t bit) { return !(used & bit) || (have & bit); };
    auto noPasses = [&](uint32_t bit) { return !((used & bit) && (have & bit)); };
    auto pairPasses = [&](uint32_t only, uint32_t no) { return onlyPasses(only) && noPasses(no); };

    switch (action) {
    case enActionChecking_AutoSave:
        if (!pairPasses(enActionPermission_AutoSaveOnly, enActionPermission_NoAutoSave) &&
            !(checkingFlag == enActionCheckingFlag_Forced && !switches.m_bDisableForceNonOnlyDomains))
            return false;
        return pairPasses(enActionPermission_SaveFormsOnly, enActionPermission_NoSaveForms);
    case enActionChecking_SaveForms:
        return pairPasses(enActionPermission_SaveFormsOnly, enActionPermission_NoSaveForms);
    case enActionChecking_AutoFill:
        return pairPasses(enActionPermission_AutoFillOnly, enActionPermission_NoAutoFill);
    case enActionChecking_FillFromPasscard:
        return pairPasses(enActionPermission_FillFromPasscardsOnly, enActionPermission_NoFillFromPasscards);
    case enActionChecking_FillFromIdentity:
        return pairPasses(enActionPermission_FillFromIdentitiesOnly, enActionPermission_NoFillFromIdentities);
    case enActionChecking_SaveWithoutAsking:
        return (have & enActionPermission_AutoSaveWithoutAsking) != 0;
    default:
        return (have & enActionPermission_FillFirstPasswordFieldOnly) != 0;
    }
}

bool QvMustBeFilledWithoutAsking(const CQvUrlActionPermissions& table, bool haveLists, const CStringW& address,
                                 const CStringW& referrer, bool* submit)
{
    if (!haveLists)
        return false;
    if (submit)
        *submit = false;
    const uint32_t have = table.GetActionPermissions(address, referrer);
    if (!(have & (enActionPermission_FillWithoutAsking | enActionPermission_FillSubmitWithoutAsking)))
        return false;
    if (submit)
        *submit = (have & enActionPermission_FillSubmitWithoutAsking) != 0;
    return true;
}
