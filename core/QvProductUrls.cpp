/*
 * Builds web addresses from the edition, the interface language and the stored settings, and
 * gathers the product information that travels with some of them. The edition text is first sorted
 * into one of three domain sets, which selects the host from a table and also how a page and its
 * language are written. Functions without an edition parameter read the current one from the
 * settings and pass it down to the general builders. The settings object's registration and
 * affiliate accessors are here too, because QvGetProdInfo draws on them for the update check and
 * the post-installation page.
 */
#include "QvProductUrls.h"

#include "QVSettings.h"
#include "QvAfx.h"
#include "QvLock.h"
#include "QvLongVersion.h"
#include "QvOptions.h"
#include "qv-options.h"
#include "zot-path.h"
#include "zot-string-util.h"
#include "zot-sysinfo.h"
#include "zot-url.h"
#include "zot-utf.h"
#include "paths/UserFolders.h"

namespace {

// The order is also the row order of kTable in QvDomainName, so the two must change together.
enum class Edition { Main, Second, Partner };

Edition EditionOf(const CStringW& edition)
{
    // The partner is recognised by its first eight characters, so "Brisetta Plus" counts too,
    // while the second domain needs its whole short name.
    if (edition.Left(8) == u"Brisetta")
        return Edition::Partner;
    if (edition == kQvSiteSecondDomainShortName)
        return Edition::Second;
    return Edition::Main;
}

CStringW CurrentEdition()
{
    return g_Settings.GetWhiteLabelVersion();
}

/** The language code, empty for English. */
CStringW NonEnglishLangCode()
{
    const CStringW code = g_sLangCode.Get();
    return code == u"en" ? CStringW() : code;
}

} // namespace

CStringW QvDomainName(const CStringW& edition, int kind)
{
    static const char16_t* const kTable[3][3] = {
        // bare domain, web host, online-account host
        {kQvSiteMainDomain, kQvSiteMainWebHost, kQvSiteMainOmniaHost},
        {kQvSiteSecondDomain, kQvSiteSecondWebHost, kQvSiteSecondOmniaHost},
        {kQvSitePartnerApiLocation, kQvSitePartnerWebHost, kQvSitePartnerWebHost},
    };
    // Only the kind needs a range check: EditionOf gives a valid row for any text.
    if (kind < QV_DOMAIN_BARE || kind > QV_DOMAIN_OMNIA_HOST)
        return CStringW();
    return kTable[int(EditionOf(edition))][kind];
}

CStringW QvLocalizedSiteDirectUrl(const CStringW& path, const CStringW& edition)
{
    CStringW url;
    if (EditionOf(edition) == Edition::Partner) {
        // The partner's pages name English explicitly as "en", which is also used when no language
        // code is loaded. The other editions leave English out of the address.
        const CStringW code = g_sLangCode.Get();
        // With the code "de", the path "?action=2&p_pro=51&p_elm=20" ends as "p_elm=20&p_lng=de".
        url.Format(u"https://%s/%s&p_lng=%s", QvDomainName(edition, QV_DOMAIN_BARE).GetString(), path.GetString(),
                   code.IsEmpty() ? u"en" : code.GetString());
        return url;
    }
    const CStringW code = NonEnglishLangCode();
    // The slash belongs to the folder, so English leaves no empty path segment: "support/faq"
    // becomes "/fr/support/faq" in French and "/support/faq" in English.
    const CStringW folder = code.IsEmpty() ? CStringW() : code + u"/";
    url.Format(u"https://www.%s/%s%s", QvDomainName(edition, QV_DOMAIN_BARE).GetString(), folder.GetString(),
               path.GetString());
    return url;
}

CStringW QvLocalizedSiteUrl(const CStringW& path, const CStringW& edition)
{
    return QvLocalizedSiteDirectUrl(path, edition);
}

CStringW QvLocalizedPhpUrl(const CStringW& address, char16_t separator)
{
    CStringW url;
    // The caller chooses the separator because only it knows whether the address already has a
    // query: "?" starts one, "&" continues it.
    url.Format(u"%s%clang=%s", address.GetString(), separator, NonEnglishLangCode().GetString());
    return url;
}

CStringW QvImprintUrl(const CStringW& pathOrAddress, const ZotProductInfo& info, bool wholeAddress)
{
    // A plain path goes to the main web host whatever the edition is; another host needs the whole
    // address.
    const CStringW base =
        wholeAddress ? pathOrAddress : CStringW(u"https://") + kQvSiteMainWebHost + u"/" + pathOrAddress;
    CStringW args, url;
    ZotFillArgsFromProductInfo(info, args);
    ZotGarbleUrlArgs(base, args, url);
    return url;
}

CStringW QvProductDownloadUrl()
{
    return QvLocalizedSiteUrl(u"download.html", CurrentEdition());
}

CStringW QvSupportUrl()
{
    // The edition is read once and handed to each helper, so one address cannot mix the hosts and
    // page numbers of two editions.
    const CStringW edition = CurrentEdition();
    if (EditionOf(edition) == Edition::Partner)
        return QvLocalizedSiteUrl(u"?action=2&p_pro=51&p_elm=20", edition);
    CStringW base;
    base.Format(u"https://%s/php/rtss/main/", QvDomainName(edition, QV_DOMAIN_WEB_HOST).GetString());
    return QvLocalizedPhpUrl(base, u'?');
}

CStringW QvPostInstallUrl(bool flag, const CStringW& text)
{
    return QvImprintUrl(u"test-pass.html", QvGetProdInfo(flag, text), false);
}

CStringW QvOmniaDomain()
{
    const CStringW custom = g_Settings.GetCustomOmniaServiceLocation();
    return custom.IsEmpty() ? QvDomainName(CurrentEdition(), QV_DOMAIN_OMNIA_HOST) : custom;
}

CStringW QvOmniaLoginUrl()
{
    return CStringW(u"https://") + QvOmniaDomain() + u"/login";
}

CStringW QvGetKelvanorAppDataFolder()
{
    return QvUtf8ToUnicode(CStringA(platform::UserSettingsFolder().c_str()));
}

ZotProductInfo QvGetProdInfo(bool flag, const CStringW& text)
{
    ZotProductInfo info;
    info.m_nCurrVerMajor = kQvVersionMajor;
    info.m_nCurrVerMinor = kQvVersionMinor;
    info.m_nCurrVerRev = kQvVersionBuild;
    info.m_bPortable = XwIsAppPortable();
    info.m_bNewUser = flag;
    info.m_bReserved3 = false;
    CStringW affId;
    g_Settings.GetAffIDAndUserID(affId, info.m_sUniqUserId);
    // "[s-f]" is how the getter reports that no affiliate id is stored.
    if (affId != u"[s-f]")
        info.m_sStorAffId = affId;
    CQVSettings::CQvUserRegData reg;
    // The result is ignored on purpose of use: registration data is optional here, and whatever
    // could not be read stays empty in reg.
    g_Settings.GetUserRegData(reg);
    info.m_sUserName = reg.m_sUserName;
    info.m_sUserEmail = reg.m_sEmailAddress;
    info.m_sReferer = reg.m_sReferr;
    info.m_sInstAffId = text;
    // Identities, logins and safenotes in that order: 2, 40 and 3 give "2:40:3". The casts are
    // needed because "%d" takes an int.
    info.m_sObjectCounts.Format(u"%d:%d:%d", int(g_Settings.GetCount(QVTYPE_IDENTITY)),
                                int(g_Settings.GetCount(QVTYPE_PASSCARD)), int(g_Settings.GetCount(QVTYPE_SAFENOTE)));
    return info;
}

void QvFillupAutoUpdate(CAutoUpdate& update)
{
    update.m_sProductNameA = isDeprecatedMacOS() ? "qvmac" : "qvmac64";
    update.m_sCheckVersionUrl = CStringW(u"https://") + kQvSiteCompanyWebHost + u"/kelvanor/version.txt";
    update.m_sDownloadUrlA = QvUnicodeToUtf8(QvProductDownloadUrl());
    update.m_prod_info = QvGetProdInfo(false, u"-----");
}

// ---- the settings object's product data ------------------------------------------------

bool CQVSettings::GetUserRegData(CQvUserRegData& data)
{
    // Cleared before anything can fail, so a caller that ignores the result never sees values from
    // an earlier call.
    data = CQvUserRegData();
    CQvDoubleLock lock("GetUserRegData", g_csLocalDataAccess, g_SharedDataMutex);
    CQvDataOptions options;
    CStringW errText;
    if (!QvLoadOptionFromFile(ZotConcatFilePath(GetWritableRootUserDataDir(), kQvOptionsFileName), options, errText))
        return false;
    // Each value is read in its own statement. Joined directly with "&&", a missing user name
    // would keep the email address and the referrer from being read at all.
    const bool name = options.GetValue("[USER REGISTRATION DATA]", "UserName", data.m_sUserName);
    const bool email = options.GetValue("[USER REGISTRATION DATA]", "EmailAddress", data.m_sEmailAddress);
    const bool referrer = options.GetValue("[USER REGISTRATION DATA]", "Referr", data.m_sReferr);
    return name && email && referrer;
}

void CQVSettings::GetAffIDAndUserID(CStringW& affId, CStringW& userId)
{
    // Both strings are copied under one lock, so they come from the same SetAffIDAndUserID call.
    CQvSingleLock lock(&g_csLocalDataAccess, "GetAffIDAndUserID");
    lock.Lock();
    // An empty stored id is reported as "[s-f]", the marker QvGetProdInfo tests for; the two
    // places must use the same text.
    affId = m_sAffId.IsEmpty() ? CStringW(u"[s-f]") : m_sAffId;
    userId = m_sUserId;
}

void CQVSettings::SetAffIDAndUserID(const CStringW& affId, const CStringW& userId)
{
    CQvSingleLock lock(&g_csLocalDataAccess, "SetAffIDAndUserID");
    lock.Lock();
    m_sAffId = affId;
    m_sUserId = userId;
}

// ---- help pages -------------------------------------------------------------------------

CStringW QvGetBrandedUrl(const CStringW& address, const CStringW& brand)
{
    if (brand.IsEmpty())
        return address;
    const CStringW parameter =
        CStringW(u"branded=") + QvUtf8ToUnicode(XwEncodeFormValue(QvUnicodeToUtf8(brand)));
    const int question = address.Find(u'?');
    if (question < 0) {
        const int hash = address.Find(u'#');
        if (hash < 0)
            return address + u"?" + parameter;
        // The parameter has to precede the fragment, which browsers do not send to the server:
        // "manual#controls" with the brand "North" becomes "manual?branded=North#controls".
        return address.Left(hash) + u"?" + parameter + address.Mid(hash);
    }
    if (question == address.GetLength() - 1)
        return address + parameter;
    // Going in first avoids a search for the end of the query: "p?a=1#b" becomes
    // "p?branded=North&a=1#b".
    return address.Left(question + 1) + parameter + u"&" + address.Mid(question + 1);
}

CStringW QvHelpUrl(int page, const CStringW& anchor)
{
    const CStringW edition = CurrentEdition();
    if (EditionOf(edition) != Edition::Partner) {
        // Indexed by the page constants 0 to 2, as kPages is below, so the entries must keep the
        // order of EnQvHelpPage.
        static const char16_t* const kPaths[] = {u"support/manual", u"support/faq", u"omnia/how-it-works"};
        if (page < QV_HELP_MANUAL || page > QV_HELP_ONLINE_SERVICE)
            return CStringW();
        // The anchor is joined on before the brand, which lets QvGetBrandedUrl find the "#" and
        // insert the parameter in front of it.
        return QvGetBrandedUrl(QvLocalizedSiteUrl(CStringW(kPaths[page]) + anchor, edition),
                               g_Settings.GetSiteBrand());
    }
    struct AnchorPage
    {
        const char16_t* anchor;
        const char16_t* query;
    };
    static const AnchorPage kAnchors[] = {
        {u"#controls", u"?action=2&p_pro=51&p_elm=38"},  {u"#taskbaricon", u"?action=2&p_pro=51&p_elm=37"},
        {u"#passedit", u"?action=2&p_pro=51&p_elm=37"},  {u"#passcards", u"?action=2&p_pro=51&p_elm=39"},
        {u"#safenotes", u"?action=2&p_pro=51&p_elm=40"},
    };
    static const char16_t* const kPages[] = {u"?action=2&p_pro=51&p_elm=36", u"?action=2&p_pro=51&p_elm=35",
                                             u"?action=2&p_pro=51&p_elm=41"};
    CStringW query;
    if (anchor.IsEmpty()) {
        if (page < QV_HELP_MANUAL || page > QV_HELP_ONLINE_SERVICE)
            return CStringW();
        query = kPages[page];
    } else {
        for (const AnchorPage& a : kAnchors)
            if (anchor == a.anchor)
                query = a.query;
    }
    return QvLocalizedSiteUrl(query, edition);
}
