#pragma once
// The calls the system makes to the online account service besides the
// WebDAV traffic of the account's storage: creating an account (through the
// service's JSON interface or its form interface), fetching one file of the
// account, the device identifier and description that go with the service's
// requests, the addresses of the account's storage and the reading of the
// service's error objects.
//
// Every call blocks on the caller's thread, keeps no state between calls and
// reports through its out-parameter error record. Every address built here
// is "https://" and the service's certificate is always verified; a
// configured location of the form "http://" is refused before any request,
// because the account password would travel with it in the clear.

#include <cstdint>
#include <vector>

#include "qv-options-common.h"
#include "zot-copyprogress.h"
#include "zot-json.h"
#include "zot-list.h"
#include "zot-string.h"

/** The data of a new online account. */
class CQvoAccountCreationInfo
{
public:
    CStringW m_sLogin;
    CStringW m_sPassword;
    CStringW m_sName;
    CStringW m_sEmail;
};

/** The outcome of a creation request that the service answered. */
class CQvoAccountCreationStatus
{
public:
    /** One field the service rejected. */
    class CField
    {
    public:
        /** "login", "password", "name", "email", "phone" or another key. */
        CStringW m_sName;
        bool m_bValueMissing = false;
        bool m_bExists = false;
        CStringW m_sValue;
        /** Index in the value of an invalid character; -1 none. */
        int32_t m_nAt = -1;
        /** "string" or "number": whether the limits count characters or
         *  bound a number. */
        CStringW m_sType;
        bool m_bMaxExceeded = false;
        int32_t m_nMax = 0;
        bool m_bBelowMin = false;
        int32_t m_nMin = 0;
        /** The exact length required; -1 none. */
        int32_t m_nLength = -1;
    };

    /** Not created, no text, no fields. */
    void Reset();
    /**
     * The text shown to the user: empty when the account was created; the
     * general text when no field was rejected; otherwise one message per
     * rejected field, one a line.
     */
    CStringW ToString() const;

    bool m_bOk = false;
    CStringW m_sText;
    std::vector<CField> m_fields;
};

/** The message of replies that are not what the service should send. */
CStringW QvWrongReplyText();

/**
 * Creates an online account on the service at host ("name" or "name:port").
 * @param useQvApi             the JSON interface; else the form interface
 * @param useSystemHttpLibrary not available here: the call then fails with
 *                             the HTTP client's message
 * @return true when the service answered and the answer could be read
 *         (status.m_bOk tells whether the account exists now); false with
 *         error filled when the exchange failed or the JSON reply does not
 *         parse (kind 9)
 */
bool QvCreateQvoAccount(const CQvoAccountCreationInfo& info, const CStringW& host, bool useQvApi, bool useProxy,
                        bool useSystemHttpLibrary, ICopyProgress* progress, CQvoAccountCreationStatus& status,
                        CQvErrorInfo& error);
/** The JSON interface: POST of a JSON object to "/qv-api?createaccount";
 *  the password travels only as its MD5 digest. */
bool QvCreateQvoAccountUsingQvApiServer(const CQvoAccountCreationInfo& info, const CStringW& host, bool useProxy,
                                        bool useSystemHttpLibrary, ICopyProgress* progress,
                                        CQvoAccountCreationStatus& status, CQvErrorInfo& error);
/** The form interface: POST of a form to "/signup_direct?lang=en"; the reply
 *  is "OK..." or a line of comma-separated codes after a blank. */
bool QvCreateQvoAccountUsingPhpServer(const CQvoAccountCreationInfo& info, const CStringW& host, bool useProxy,
                                      bool useSystemHttpLibrary, ICopyProgress* progress,
                                      CQvoAccountCreationStatus& status, CQvErrorInfo& error);

/** Where the online service is and how it is reached, as the settings
 *  object answers at the moment of a call. */
struct CQvAccountServiceSite
{
    /** The service's host (QvOmniaDomain). */
    CStringW m_sHost;
    /** The administrator's "WhiteLabelVersion". */
    CStringW m_sEdition;
    /** The option "RemoteStorageUseWinInet". */
    bool m_bUseSystemHttpLibrary = false;
};
/** Answers the site; installed by the settings object, which this library
 *  cannot reach itself. */
using QvAccountServiceSiteProvider = CQvAccountServiceSite (*)();
/** Installs the provider (null: none). */
void QvSetAccountServiceSiteProvider(QvAccountServiceSiteProvider provider);

/**
 * Creates an online account for the first-run screen at the given site:
 * with login, password, name (the login when null) and e-mail address;
 * through the JSON interface unless the edition begins with "Brisetta";
 * with a proxy when
 * the process-wide proxy settings (g_proxy) switch the system's or a
 * manual one on.
 * @param message empty on success; else, first match: text 2252 (no
 *                connection, naming the host) for kinds 1 and 4, text 2686
 *                for a reply "status code 503", 2687 for "status code 502",
 *                the error text for a non-zero error code or any other
 *                failed exchange, the status's own text (its refused
 *                fields) when the service refused the account
 * @return whether the account was created
 */
bool QvCreateQvoAccountAt(const CQvAccountServiceSite& site, const CStringW& password, const CStringW& login,
                          const CStringW& email, const CStringW* name, CStringW& message);
/** QvCreateQvoAccountAt at the installed provider's site; without one the
 *  call fails with the message "The Kelvanor Omnia service is not
 *  configured". */
bool createQVOAccount(const CStringW& password, const CStringW& login, const CStringW& email, const CStringW* name,
                      CStringW& message);

/**
 * Fetches one file of the account. When host is a full address
 * (QvUseOmniaDomainAsUrl) that address is the file: "file://" is read from
 * the disk, "https://" is fetched with login and password, "http://" is
 * refused (kind 6) before any request. Otherwise, with useQvApi, the JSON
 * interface's "getfile" call; without it a GET of the path under the
 * account's storage.
 * @param path the file's path in the account, beginning with "/"
 * @return true with the file's bytes; false with error filled: kind 17 when
 *         the service has no such file, kind 9 for a reply that makes no
 *         sense, the service's own error object when it sent one
 */
bool QvGetQvoFile(const CStringW& host, const CStringW& path, bool useQvApi, bool useProxy,
                  bool useSystemHttpLibrary, const CStringW& login, const CStringW& password,
                  ICopyProgress* progress, ZOT::CZotArray<uint8_t>& bytes, CQvErrorInfo& error);

/** "M" and the lower-case hex MD5 digests of the computer and the user-account
 *  identifiers: 65 characters. */
CStringA QvGetQVODeviceId();
/** The user's login name, " on " and the computer name. */
CStringW QvGetQVODeviceDescr();

/** Whether host is a full address ("file://", "http://" or "https://",
 *  case-sensitive) configured in place of a host name. */
bool QvUseOmniaDomainAsUrl(const CStringW& host);

/** "https://" + host + "/users/": the parent of every account's storage. */
CStringW QvOmniaSyncUrl(const CStringW& host);
/** The root address of the login's storage. The login is one path segment:
 *  every character but letters, digits and "-._~" is percent-escaped (as
 *  UTF-8), and so are the dots of a login that is "." or "..". */
CStringW QvOmniaSyncUrl(const CStringW& host, const CStringW& login);

/**
 * Reads an error object of the service ("code", "zotError", "description" at
 * the top of obj). result and failure may be the same record.
 * @return true with result = the code, the description and the error kind
 *         named by "zotError" (any case; empty 0, unknown 9); false with
 *         failure = code 5, "Wrong data format", kind 0 when "code" is
 *         outside 0 to 10 or "description" is missing
 */
bool ParseJSON(const CJSONDocument::CValue& obj, CQvErrorInfo& result, CQvErrorInfo& failure);
