#pragma once
// The process-wide TLS client context and the checks of a server's
// certificate.
//
// Every TLS connection of the system (HTTPS, SMTP with implicit TLS or
// STARTTLS) is made by vSocket (zot-socket.h) over one OpenSSL client
// context that this file creates on first use, with a store of trusted root
// certificates compiled into the program (the system's public CA bundle at
// build time). After the handshake the socket calls OpenSSL_CheckCert: the
// chain must have verified against that store and one of the certificate's
// names must cover the host the socket connected to.
//
// OpenSSL 3 is thread-safe by itself: any thread may open TLS connections
// over the shared context; its creation and release are serialised here.
// The TLS mode bits of a connection are applied by OpenSSL_ApplyModeBits
// (declared in zot-socket.h, implemented beside the cipher lists here).
//
// Every fallible operation returns success as bool and takes a ZotTermErr&
// and a CStringW& last, unless its comment says otherwise.

#include <openssl/types.h>

#include <cstdint>
#include <memory>

#include "zot-copyprogress.h"
#include "zot-error.h"
#include "zot-list.h"
#include "zot-string.h"

/** File types of OpenSSL_Use_Certificate and OpenSSL_Use_RSAPrivateKey. */
constexpr int kZotSslFilePem = 1;
constexpr int kZotSslFileAsn1 = 2;

/** The pseudo file name that stands for the compiled-in root store wherever a
 *  certificate file name is expected. */
extern const char16_t kZotEmbeddedCaCert[]; // u"embedded_cacert"

// ---- the context ------------------------------------------------------------

/**
 * The process's one TLS client context, created on first use with the
 * compiled-in root store. Later calls give the very same context.
 * When the root store cannot be loaded the context is still given (every
 * certificate check then fails its chain verification) and the reason is
 * logged at level 2 through progress (which may be null).
 * @return false with "SSL: Not enough memory for context", kind 11
 */
bool OpenSSL_Init_V23_global(SSL_CTX*& context, ICopyProgress* progress, ZotTermErr& err, CStringW& errText);

/** OpenSSL's one-time library initialisation. */
bool OpenSSL_Init_Global(ZotTermErr& err, CStringW& errText);

/** Takes the context lock and runs OpenSSL_Cleanup_Unlocked. */
bool OpenSSL_Cleanup_Global(CStringW& errText);
/**
 * Frees the context. OpenSSL's own global state stays: it is released by
 * the library itself at exit and could not be set up again in this process.
 * No socket may use its copy of the context afterwards; the next
 * OpenSSL_Init_V23_global makes a new one.
 * @return false with "SSL Library not initialized" when the library was
 *         never initialised (or already released)
 */
bool OpenSSL_Cleanup_Unlocked(CStringW& errText);

// ---- client certificate ------------------------------------------------------

/**
 * Reads a certificate from path (type kZotSslFilePem or kZotSslFileAsn1)
 * and makes it the connection's client certificate.
 * @return false with the file layer's message and kind, or kind 6 with
 *         "Failed to parse PEM certificate", "Failed to parse ASN1
 *         certificate", "Bad certificate file type" or
 *         "SSL_use_certificate() failed"
 */
bool OpenSSL_Use_Certificate(SSL* ssl, const CStringW& path, int type, ZotTermErr& err, CStringW& errText);
/**
 * Reads the private key from path and makes it the connection's client key.
 * An encrypted key is refused (nothing ever prompts for a pass phrase).
 * @return false as OpenSSL_Use_Certificate, with "Failed to parse RSA PEM
 *         key", "Failed to parse RSA ASN1 key", "Bad private key file type"
 *         or "SSL_use_RSAPrivateKey() failed"
 */
bool OpenSSL_Use_RSAPrivateKey(SSL* ssl, const CStringW& path, int type, ZotTermErr& err, CStringW& errText);

/** The context's client-certificate callback: never offers a certificate
 *  (0), so a server that merely asks for one gets none. */
int OpenSSL_ClientCertCallback(SSL* ssl, X509** cert, EVP_PKEY** key);

// ---- the server's certificate -------------------------------------------------

/**
 * Checks the server after a completed handshake: the chain verified against
 * the root store, and a name of its certificate covers host
 * (OpenSSL_CheckCertNames).
 * @return false with "No Certificate or it does not verify (error %d): %s",
 *         "Cannot get server certificate" or the names' message; the kind is
 *         the caller's to set (2)
 */
bool OpenSSL_CheckCert(SSL* ssl, const CStringA& host, CStringW& errText);

/**
 * Whether a certificate's names cover host. The subject-alternative names
 * decide when the certificate has any of DNS or IP-address type: host must
 * match one of its DNS names (MatchHostnameToTemplate) or, when host is an
 * IPv4 or IPv6 address, equal one of its IP addresses. Only a certificate
 * without such names is matched on its subject's common name. A name that
 * holds a NUL byte never matches.
 * @return false with "Name(s) in certificate '%S' didn't match server name
 *         '%S'", the list being the common name and then each DNS name,
 *         joined by ","
 */
bool OpenSSL_CheckCertNames(X509* peer, const CStringA& host, CStringW& errText);

/**
 * Whether the certificate name certName (UTF-8) covers host. Both are cut
 * into labels at "."; they need the same number of labels, at least two.
 * Labels are compared right to left, ignoring ASCII case; none may be
 * empty. A certificate label that is exactly "*" stands for any one
 * non-empty host label, but not in the two right-most positions; a "*"
 * inside a longer label is literal. A name that is not valid UTF-8 or holds
 * a NUL byte never matches; an IP-address host only matches its own text.
 */
bool MatchHostnameToTemplate(const CStringA& host, const CStringA& certName);

/** Replaces names with the certificate's DNS subject-alternative names in
 *  certificate order (as UTF-8, NUL bytes kept so they can be refused). */
void OpenSSL_ExtractAsnList(X509* peer, ZOT::CZotList<CStringA>& names);

// ---- OpenSSL's error queue -------------------------------------------------------

/** OpenSSL's text for an error code. */
CStringW OpenSSL_GetErrorText(unsigned long code);
/**
 * Takes the oldest entry off this thread's OpenSSL error queue: its text,
 * "[%x]" with the code, and " (%S)" with the entry's own data when it has
 * some; withSource puts "<file>(<line>): " in front. Empty when the queue
 * is empty.
 */
CStringW OpenSSL_GetLastErrorStr(bool withSource);
/** Empties the queue into one text, each entry followed by "\n". */
CStringW OpenSSL_GetAllErrorsStr(bool withSource);

// ---- the compiled-in root store and its loading ------------------------------------

/** The compiled-in root store as one PEM text. */
CStringA ZotGetRootCertificates();

/**
 * Adds the certificates of a file (a UTF-16 path, or kZotEmbeddedCaCert)
 * to store through the library's own file lookup. A folder is not
 * supported.
 * @return 1 on success, 0 on failure (the reason on OpenSSL's error queue)
 */
int zot_X509_STORE_load_locations(X509_STORE* store, const char16_t* file, const char16_t* dir);
/** The control function of that lookup: answers X509_L_FILE_LOAD only, with
 *  argc a UTF-16 file name; 1 when at least one object was added. */
int zot_by_file_ctrl(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** ret);
/** Adds every certificate and revocation list of a PEM file (or of the
 *  compiled-in store) to the lookup's store; other types go to
 *  zot_X509_load_cert_file. @return the count added, 0 on failure */
int zot_X509_load_cert_crl_file(X509_LOOKUP* lookup, const char16_t* file, int type);
/** Adds the certificates of a PEM file, or the one certificate of a DER
 *  file. @return the count added (1 for a null name), 0 on failure */
int zot_X509_load_cert_file(X509_LOOKUP* lookup, const char16_t* file, int type);

/** The largest file MakeBioFromFile reads. */
constexpr int64_t kZotSslMaxFileBytes = 16 * 1024 * 1024;

/**
 * Reads a whole local file (at most kZotSslMaxFileBytes) and opens a
 * read-only memory BIO over its bytes, which reports the end of data when
 * drained. bio and buffer are owned by the caller; bio must be freed before
 * the buffer.
 * @return false with the file layer's message, or "memory allocation
 *         failed" with kind 6 (also for a larger file)
 */
bool MakeBioFromFile(const CStringW& path, BIO*& bio, std::unique_ptr<uint8_t[]>& buffer, ZotTermErr& err,
                     CStringW& errText);

// ---- for the library's own tests -------------------------------------------------

/**
 * Adds the certificates of a PEM file to the trusted store of the process's
 * context (created when needed), for tests that run their own certification
 * authority. OpenSSL_Cleanup_Global drops them with the context.
 * @return false with the context's error, or kind 6 and "cannot add test
 *         certificates from '%s': " + OpenSSL's errors
 */
bool OpenSSL_AddTestRootCertificates(const CStringW& pemPath, ZotTermErr& err, CStringW& errText);
