#pragma once
// The maker's web addresses: the download and support pages, the pages shown
// after installation and removal, the update check's version file and the
// online-account service's login page. Each edition (the administrator's
// "WhiteLabelVersion") has its own domain set; the loaded interface language
// (g_sLangCode) chooses a localised page. Every address is https and is
// computed afresh at each call, so a change of edition, language or service
// location takes effect at once. The hosts are settings generated from
// data/product/sites.txt.

#include "zot-autoupdate.h"
#include "zot-string.h"

// ---- the host settings ------------------------------------------------------------

extern const char16_t kQvSiteMainDomain[];
extern const char16_t kQvSiteMainWebHost[];
extern const char16_t kQvSiteMainOmniaHost[];
/** The edition text that selects the second domain (five characters). */
extern const char16_t kQvSiteSecondDomainShortName[];
extern const char16_t kQvSiteSecondDomain[];
extern const char16_t kQvSiteSecondWebHost[];
extern const char16_t kQvSiteSecondOmniaHost[];
/** The partner edition's programme interface location: a host and "/api". */
extern const char16_t kQvSitePartnerApiLocation[];
extern const char16_t kQvSitePartnerWebHost[];
/** The maker's company web site, which serves the version file. */
extern const char16_t kQvSiteCompanyWebHost[];
/** The address the system-error box asks the user to write to. */
extern const char16_t kQvSupportEmailAddress[];

// ---- addresses ------------------------------------------------------------------------

/** The kinds of location of an edition's domain set. */
enum EnSpecifiedDomainName : int
{
    QV_DOMAIN_BARE = 0,
    QV_DOMAIN_WEB_HOST = 1,
    QV_DOMAIN_OMNIA_HOST = 2,
};

/**
 * A location of the edition's domain set: editions beginning "Brisetta" are
 * the partner's, the second domain's short name selects the second domain,
 * any other text (the empty one too) the main domain.
 * @return empty for an unknown kind
 */
CStringW QvDomainName(const CStringW& edition, int kind);

/** A localised page of the edition's site: the language's folder on the
 *  main and second domains, a "&p_lng=" argument on the partner's. */
CStringW QvLocalizedSiteDirectUrl(const CStringW& path, const CStringW& edition);
CStringW QvLocalizedSiteUrl(const CStringW& path, const CStringW& edition);
/** address, separator and "lang=" with the language code (no value for
 *  English). */
CStringW QvLocalizedPhpUrl(const CStringW& address, char16_t separator);
/** The page at path on the main web site (or the whole address given),
 *  carrying the product information as one scrambled parameter. */
CStringW QvImprintUrl(const CStringW& pathOrAddress, const ZotProductInfo& info, bool wholeAddress);

/**
 * address with the query parameter "branded" set to brand (as a form value:
 * UTF-8, unsafe bytes "%"-escaped, so the brand never ends the parameter or
 * the query): unchanged for an empty brand; without "?" the parameter is
 * put as "?branded=..." before the first "#" (or at the end); after a "?"
 * that ends the address it is appended; before an existing query it comes
 * first, followed by "&".
 */
CStringW QvGetBrandedUrl(const CStringW& address, const CStringW& brand);

/** The help pages of QvHelpUrl. */
enum EnQvHelpPage : int
{
    QV_HELP_MANUAL = 0,
    QV_HELP_FAQ = 1,
    QV_HELP_ONLINE_SERVICE = 2,
};

/**
 * The address of a help page of the current edition, with anchor ("#...",
 * may be empty) appended to its path and the administrator's "SiteBrand"
 * added (QvGetBrandedUrl). The partner edition ("Brisetta...") has
 * numbered pages chosen by the anchor, or by the page for an empty anchor.
 * @return empty for an unknown page
 */
CStringW QvHelpUrl(int page, const CStringW& anchor);

/** The pages of the current edition. */
CStringW QvProductDownloadUrl();
CStringW QvSupportUrl();
CStringW QvPostInstallUrl(bool flag, const CStringW& text);
/** "CustomOmniaServiceLocation" when set, else the edition's online-account host. */
CStringW QvOmniaDomain();
/** "https://", QvOmniaDomain() and "/login". */
CStringW QvOmniaLoginUrl();
/** The per-user application data folder (the settings folder of the
 *  programs); the synchronisation engine keeps its mirror folders there. */
CStringW QvGetKelvanorAppDataFolder();

/** The product information that travels with the update check and the
 *  post-installation page; flag and text are the caller's flag and extra text. */
ZotProductInfo QvGetProdInfo(bool flag, const CStringW& text);
/** Fills the product name, version-file address, download page and product
 *  information of an update check before it runs. */
void QvFillupAutoUpdate(CAutoUpdate& update);
