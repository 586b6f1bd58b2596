// The process-wide TLS client context, the compiled-in root store and its
// loading, client certificates, and the checks of a server's certificate.

#include "zot-ssl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "zot-fileio.h"
#include "zot-lock.h"
#include "zot-socket.h"
#include "zot-string-util.h"
#include "zot-trace.h"
#include "zot-utf.h"

// The root store, generated at build time from the system's CA bundle: one
// PEM line (with its line feed) per entry, null-terminated.
extern const char* const g_cacert_pem[];

// This is a marker, not a path: zot_X509_load_cert_crl_file compares its file argument with this
// text and then reads the compiled-in PEM lines instead of the disk. A real file with exactly this
// relative name can therefore not be loaded through that function.
const char16_t kZotEmbeddedCaCert[] = u"embedded_cacert";

namespace {

// Guards the two variables below. The lock is taken again by a thread that already holds it:
// OpenSSL_AddTestRootCertificates calls OpenSSL_Init_V23_global, which calls OpenSSL_Init_Global,
// and each of them locks. It must stay a lock that its owner can re-enter, or the first connect
// would hang.
XwAutoCriticalSection g_ssl_lock("zot-ssl");
bool g_bSSLinitialized = false;
// The single shared context, created on first use by OpenSSL_Init_V23_global and released by
// OpenSSL_Cleanup_Unlocked. Callers get the bare pointer and must not free it.
SSL_CTX* g_pSSL_context_v23 = nullptr;

// ---- small owners of OpenSSL objects ------------------------------------------

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct GeneralNamesFree {
    void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};
// Frees the X509_INFO entries as well as the stack itself; freeing just the stack would leak the
// certificates and CRLs in it.
struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * s) const { sk_X509_INFO_pop_free(s, X509_INFO_free); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, GeneralNamesFree>;
using InfoStackPtr = std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree>;

/** A file's bytes with the read-only BIO over them; the BIO goes first. */
struct FileBio {
    // Members are destroyed in reverse order of declaration, so the buffer has to stay above the
    // BIO, which points into these bytes without copying them.
    std::unique_ptr<uint8_t[]> buffer;
    BioPtr bio;
    bool Open(const CStringW& path, ZotTermErr& err, CStringW& errText)
    {
        BIO* raw = nullptr;
        if (!MakeBioFromFile(path, raw, buffer, err, errText))
            return false;
        bio.reset(raw);
        return true;
    }
};

/** UTF-8 form of a UTF-16 file name, for OpenSSL's error data. */
CStringA NameForError(const char16_t* file)
{
    return file ? QvUnicodeToUtf8(file) : CStringA("(null)");
}

/** Nothing ever prompts for a pass phrase: an encrypted key simply fails. */
int NoPassphrase(char*, int, int, void*)
{
    // A negative length tells OpenSSL that there is no pass phrase. With a null callback in its
    // place, OpenSSL would fall back to its default one, which prompts on the terminal and would
    // block the calling thread.
    return -1;
}

/** The one lookup method of the library; it lives as long as the process,
 *  since every context's store that uses it points to it. */
X509_LOOKUP_METHOD* ZotFileLookupMethod()
{
    // A local static is initialised once even when several threads arrive together. A failed
    // allocation is remembered too: null is then returned for the rest of the process, and
    // zot_X509_STORE_load_locations reports failure.
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("Load file into cache (zot-lib)");
        if (m)
            X509_LOOKUP_meth_set_ctrl(m, zot_by_file_ctrl);
        return m;
    }();
    return method;
}

// Folds just A to Z, independent of the locale, as host names need. Other characters must be
// identical: the Kelvin sign U+212A, which full Unicode folding would turn into "k", does not
// match "k" here.
bool AsciiEqualNoCase(const CStringW& a, const CStringW& b)
{
    if (a.GetLength() != b.GetLength())
        return false;
    for (int i = 0; i < a.GetLength(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

bool HasNul(const CStringA& s)
{
    // Searches the stored length rather than up to the first terminator, so a NUL in the middle is
    // found. An empty string gives false.
    return std::memchr(s.GetString(), 0, size_t(s.GetLength())) != nullptr;
}

/**
 * The binary address when host is an IP address: IPv4 in any form the
 * resolver takes as an address (so "0x7f.1" is an address, not a name) or
 * IPv6. @return 4, 16, or 0 for a name
 */
int ParseIpLiteral(const CStringA& host, unsigned char out[16])
{
    // inet_aton and inet_pton read C strings and would stop at a NUL, judging just the part before
    // it, so such a host is sorted out first.
    if (host.IsEmpty() || HasNul(host))
        return 0;
    in_addr v4{};
    if (inet_aton(host.GetString(), &v4) != 0) {
        // The address is in network byte order, the same order a certificate stores it in, so the
        // bytes can later be compared directly. "0x7f.1" gives 7f 00 00 01.
        std::memcpy(out, &v4, 4);
        return 4;
    }
    in6_addr v6{};
    // inet_pton takes the bare IPv6 form; a host in square brackets such as "[::1]" is not an
    // address to it and ends as a name with result 0.
    if (inet_pton(AF_INET6, host.GetString(), &v6) == 1) {
        std::memcpy(out, &v6, 16);
        return 16;
    }
    return 0;
}

/** The names of a certificate that the host check looks at. */
struct CertNames {
    CStringA commonName;                // first CN of the subject, as UTF-8
    ZOT::CZotList<CStringA> dnsNames;   // DNS subject-alternative names
    ZOT::CZotList<CStringA> ipAddresses; // IP subject-alternative names, raw bytes
    bool hasSanIds = false;             // any DNS or IP-address subject-alternative name
};

// Converts whatever string type the certificate used to UTF-8. The result is built with its
// length, so embedded NUL bytes survive and MatchHostnameToTemplate can refuse them. A failed
// conversion gives an empty string.
CStringA Asn1ToUtf8(const ASN1_STRING* text)
{
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, text);
    CStringA out;
    if (n > 0)
        out = CStringA(reinterpret_cast<const char*>(utf8), n);
    // The buffer was allocated by OpenSSL and must go back through its own free function; null, as
    // after a failed conversion, is accepted.
    OPENSSL_free(utf8);
    return out;
}

// Sorts the alternative names into DNS names and addresses. Other kinds, such as e-mail addresses
// or URIs, are passed over and leave hasSanIds alone, so a certificate with just those is still
// matched by its common name.
void CollectSanNames(X509* peer, CertNames& names)
{
    GeneralNamesPtr sans(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(peer, NID_subject_alt_name, nullptr, nullptr)));
    if (!sans)
        return;
    for (int i = 0; i < sk_GENERAL_NAME_num(sans.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans.get(), i);
        if (name->type == GEN_DNS) {
            // Set before the text is looked at: a DNS entry that converts to nothing is not
            // listed, yet it still rules out the fallback to the common name in
            // OpenSSL_CheckCertNames.
            names.hasSanIds = true;
            CStringA text = Asn1ToUtf8(name->d.dNSName);
            if (!text.IsEmpty())
                names.dnsNames.AddTail(text);
        }
        else if (name->type == GEN_IPADD) {
            names.hasSanIds = true;
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            // The length is not checked here. An entry that is neither 4 nor 16 bytes long is kept
            // but cannot match, since the comparison in OpenSSL_CheckCertNames requires equal
            // lengths.
            names.ipAddresses.AddTail(
                CStringA(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ip)), ASN1_STRING_length(ip)));
        }
    }
}

CStringA FirstCommonName(X509* peer)
{
    // The subject and its entries belong to the certificate and are not freed here; just the
    // converted copy leaves the function.
    const X509_NAME* subject = X509_get_subject_name(peer);
    if (!subject)
        return CStringA();
    // The search begins after the given index, so -1 includes the first entry. A negative result
    // means that the subject has no common name.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return CStringA();
    return Asn1ToUtf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

// Puts a failure of this file's loaders on OpenSSL's error queue, since a lookup callback can hand
// back no more than a number. The text comes out again in parentheses through
// OpenSSL_GetLastErrorStr. The temporary strings live until the end of the statement, by which
// time OpenSSL has formatted them into its own memory.
void AddLookupError(int lib, int reason, const char* function, const char16_t* file, const CStringW& detail)
{
    if (detail.IsEmpty())
        ERR_raise_data(lib, reason, "%s: %s", function, NameForError(file).GetString());
    else
        ERR_raise_data(lib, reason, "%s: %s: %s", function, NameForError(file).GetString(),
                       QvUnicodeToUtf8(detail).GetString());
}

// ---- cipher lists of the mode bits 0x20, 0x40 and 0x80 --------------------------

const char kCipherListA[] =
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:"
    "ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:SRP-DSS-AES-256-CBC-SHA:SRP-RSA-AES-256-CBC-SHA:"
    "SRP-AES-256-CBC-SHA:DHE-DSS-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-SHA256:"
    "DHE-DSS-AES256-SHA256:DHE-RSA-AES256-SHA:DHE-DSS-AES256-SHA:DHE-RSA-CAMELLIA256-SHA:DHE-DSS-CAMELLIA256-SHA:"
    "ECDH-RSA-AES256-GCM-SHA384:ECDH-ECDSA-AES256-GCM-SHA384:ECDH-RSA-AES256-SHA384:ECDH-ECDSA-AES256-SHA384:"
    "ECDH-RSA-AES256-SHA:ECDH-ECDSA-AES256-SHA:AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:CAMELLIA256-SHA:"
    "PSK-AES256-CBC-SHA:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:SRP-DSS-AES-128-CBC-SHA:"
    "SRP-RSA-AES-128-CBC-SHA:SRP-AES-128-CBC-SHA:DHE-DSS-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:"
    "DHE-RSA-AES128-SHA256:DHE-DSS-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA:DHE-RSA-SEED-SHA:"
    "DHE-DSS-SEED-SHA:DHE-RSA-CAMELLIA128-SHA:DHE-DSS-CAMELLIA128-SHA:ECDH-RSA-AES128-GCM-SHA256:"
    "ECDH-ECDSA-AES128-GCM-SHA256:ECDH-RSA-AES128-SHA256:ECDH-ECDSA-AES128-SHA256:ECDH-RSA-AES128-SHA:"
    "ECDH-ECDSA-AES128-SHA:AES128-GCM-SHA256:AES128-SHA256:AES128-SHA:SEED-SHA:CAMELLIA128-SHA:IDEA-CBC-SHA:"
    "PSK-AES128-CBC-SHA:ECDHE-RSA-RC4-SHA:ECDHE-ECDSA-RC4-SHA:ECDH-RSA-RC4-SHA:ECDH-ECDSA-RC4-SHA:RC4-SHA:RC4-MD5:"
    "PSK-RC4-SHA:SRP-DSS-3DES-EDE-CBC-SHA:SRP-RSA-3DES-EDE-CBC-SHA:SRP-3DES-EDE-CBC-SHA:PSK-3DES-EDE-CBC-SHA:"
    "EDH-RSA-DES-CBC-SHA:EDH-DSS-DES-CBC-SHA:DES-CBC-SHA:EXP-EDH-RSA-DES-CBC-SHA:EXP-EDH-DSS-DES-CBC-SHA:"
    "EXP-DES-CBC-SHA:EXP-RC2-CBC-MD5:EXP-RC4-MD5";

// List A without ECDHE-RSA-AES256-SHA, AES256-SHA, ECDHE-RSA-AES128-SHA and
// AES128-SHA.
const char kCipherListB[] =
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA384:"
    "ECDHE-ECDSA-AES256-SHA:SRP-DSS-AES-256-CBC-SHA:SRP-RSA-AES-256-CBC-SHA:"
    "SRP-AES-256-CBC-SHA:DHE-DSS-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-SHA256:"
    "DHE-DSS-AES256-SHA256:DHE-RSA-AES256-SHA:DHE-DSS-AES256-SHA:DHE-RSA-CAMELLIA256-SHA:DHE-DSS-CAMELLIA256-SHA:"
    "ECDH-RSA-AES256-GCM-SHA384:ECDH-ECDSA-AES256-GCM-SHA384:ECDH-RSA-AES256-SHA384:ECDH-ECDSA-AES256-SHA384:"
    "ECDH-RSA-AES256-SHA:ECDH-ECDSA-AES256-SHA:AES256-GCM-SHA384:AES256-SHA256:CAMELLIA256-SHA:"
    "PSK-AES256-CBC-SHA:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA:SRP-DSS-AES-128-CBC-SHA:"
    "SRP-RSA-AES-128-CBC-SHA:SRP-AES-128-CBC-SHA:DHE-DSS-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:"
    "DHE-RSA-AES128-SHA256:DHE-DSS-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA:DHE-RSA-SEED-SHA:"
    "DHE-DSS-SEED-SHA:DHE-RSA-CAMELLIA128-SHA:DHE-DSS-CAMELLIA128-SHA:ECDH-RSA-AES128-GCM-SHA256:"
    "ECDH-ECDSA-AES128-GCM-SHA256:ECDH-RSA-AES128-SHA256:ECDH-ECDSA-AES128-SHA256:ECDH-RSA-AES128-SHA:"
    "ECDH-ECDSA-AES128-SHA:AES128-GCM-SHA256:AES128-SHA256:SEED-SHA:CAMELLIA128-SHA:IDEA-CBC-SHA:"
    "PSK-AES128-CBC-SHA:ECDHE-RSA-RC4-SHA:ECDHE-ECDSA-RC4-SHA:ECDH-RSA-RC4-SHA:ECDH-ECDSA-RC4-SHA:RC4-SHA:RC4-MD5:"
    "PSK-RC4-SHA:SRP-DSS-3DES-EDE-CBC-SHA:SRP-RSA-3DES-EDE-CBC-SHA:SRP-3DES-EDE-CBC-SHA:PSK-3DES-EDE-CBC-SHA:"
    "EDH-RSA-DES-CBC-SHA:EDH-DSS-DES-CBC-SHA:DES-CBC-SHA:EXP-EDH-RSA-DES-CBC-SHA:EXP-EDH-DSS-DES-CBC-SHA:"
    "EXP-DES-CBC-SHA:EXP-RC2-CBC-MD5:EXP-RC4-MD5";

// List A without its first six suites (the ECDHE suites with AES-256).
const char kCipherListC[] =
    "SRP-DSS-AES-256-CBC-SHA:SRP-RSA-AES-256-CBC-SHA:"
    "SRP-AES-256-CBC-SHA:DHE-DSS-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-SHA256:"
    "DHE-DSS-AES256-SHA256:DHE-RSA-AES256-SHA:DHE-DSS-AES256-SHA:DHE-RSA-CAMELLIA256-SHA:DHE-DSS-CAMELLIA256-SHA:"
    "ECDH-RSA-AES256-GCM-SHA384:ECDH-ECDSA-AES256-GCM-SHA384:ECDH-RSA-AES256-SHA384:ECDH-ECDSA-AES256-SHA384:"
    "ECDH-RSA-AES256-SHA:ECDH-ECDSA-AES256-SHA:AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:CAMELLIA256-SHA:"
    "PSK-AES256-CBC-SHA:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:SRP-DSS-AES-128-CBC-SHA:"
    "SRP-RSA-AES-128-CBC-SHA:SRP-AES-128-CBC-SHA:DHE-DSS-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:"
    "DHE-RSA-AES128-SHA256:DHE-DSS-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA:DHE-RSA-SEED-SHA:"
    "DHE-DSS-SEED-SHA:DHE-RSA-CAMELLIA128-SHA:DHE-DSS-CAMELLIA128-SHA:ECDH-RSA-AES128-GCM-SHA256:"
    "ECDH-ECDSA-AES128-GCM-SHA256:ECDH-RSA-AES128-SHA256:ECDH-ECDSA-AES128-SHA256:ECDH-RSA-AES128-SHA:"
    "ECDH-ECDSA-AES128-SHA:AES128-GCM-SHA256:AES128-SHA256:AES128-SHA:SEED-SHA:CAMELLIA128-SHA:IDEA-CBC-SHA:"
    "PSK-AES128-CBC-SHA:ECDHE-RSA-RC4-SHA:ECDHE-ECDSA-RC4-SHA:ECDH-RSA-RC4-SHA:ECDH-ECDSA-RC4-SHA:RC4-SHA:RC4-MD5:"
    "PSK-RC4-SHA:SRP-DSS-3DES-EDE-CBC-SHA:SRP-RSA-3DES-EDE-CBC-SHA:SRP-3DES-EDE-CBC-SHA:PSK-3DES-EDE-CBC-SHA:"
    "EDH-RSA-DES-CBC-SHA:EDH-DSS-DES-CBC-SHA:DES-CBC-SHA:EXP-EDH-RSA-DES-CBC-SHA:EXP-EDH-DSS-DES-CBC-SHA:"
    "EXP-DES-CBC-SHA:EXP-RC2-CBC-MD5:EXP-RC4-MD5";

} // namespace

// ---- the context ------------------------------------------------------------

bool OpenSSL_Init_Global(ZotTermErr& err, CStringW& errText)
{
    // Repeated calls return at the flag check. The flag is set just after success, so a failed
    // start is tried again by the next caller.
    XwCritSecLock lock(g_ssl_lock);
    if (g_bSSLinitialized)
        return true;
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1) {
        err = ZotErrGeneral;
        errText = u"SSL: cannot initialize the library: " + OpenSSL_GetAllErrorsStr(false);
        return false;
    }
    RAND_poll();
    g_bSSLinitialized = true;
    return true;
}

// Hands out the shared context, building it on the first call. The out parameter is written on
// success and left alone on failure.
bool OpenSSL_Init_V23_global(SSL_CTX*& context, ICopyProgress* progress, ZotTermErr& err, CStringW& errText)
{
    // Held over the whole construction, so two threads making their first connection at the same
    // time cannot each create a context, and neither sees one whose roots are still being loaded.
    XwCritSecLock lock(g_ssl_lock);
    if (g_pSSL_context_v23) {
        context = g_pSSL_context_v23;
        return true;
    }
    if (!OpenSSL_Init_Global(err, errText))
        return false;

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        // The fixed text below replaces OpenSSL's own entries. Left in this thread's queue, they
        // could make a later SSL_get_error misjudge an unrelated read or write.
        ERR_clear_error();
        err = ZotErrOutOfMemory;
        errText = u"SSL: Not enough memory for context";
        return false;
    }
    // Stored before the roots are loaded, because a failed load is not a failed start: it is
    // logged and the function goes on. Later calls return this same context at the top and do not
    // try the load again.
    g_pSSL_context_v23 = ctx;
    // Versions before TLS 1.2 are never negotiated, whatever the mode bits.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);

    if (zot_X509_STORE_load_locations(SSL_CTX_get_cert_store(ctx), kZotEmbeddedCaCert, nullptr) != 1) {
        // Without a progress object the failure is not logged here. It shows later, when
        // OpenSSL_CheckCert refuses servers whose chain leads to no known root.
        CStringW text;
        text.Format(u"SSL: Cannot load trusted root certificates from '%s': %s", kZotEmbeddedCaCert,
                    OpenSSL_GetAllErrorsStr(false).GetString());
        if (progress)
            progress->cbFsLog(2, text);
    }
    // Loading can leave entries behind even when it succeeds as a whole, for example for a single
    // certificate that the store refused. The queue has to be empty before the first handshake on
    // this thread.
    ERR_clear_error();

    // The handshake itself does not stop on a bad chain: OpenSSL records the
    // verification result, and OpenSSL_CheckCert refuses the server after the
    // handshake with a message (and kind) of its own.
    SSL_CTX_set_client_cert_cb(ctx, OpenSSL_ClientCertCallback);
    context = ctx;
    return true;
}

bool OpenSSL_Cleanup_Global(CStringW& errText)
{
    XwCritSecLock lock(g_ssl_lock);
    return OpenSSL_Cleanup_Unlocked(errText);
}

// The caller must hold g_ssl_lock, as OpenSSL_Cleanup_Global does. A second call without a new
// start in between finds nothing to free and returns false with a message.
bool OpenSSL_Cleanup_Unlocked(CStringW& errText)
{
    if (g_pSSL_context_v23) {
        // Drops this file's reference. A session made from the context holds a reference of its
        // own, so the memory goes when the last such session is freed. The certificate store goes
        // with it, including roots added by OpenSSL_AddTestRootCertificates.
        SSL_CTX_free(g_pSSL_context_v23);
        g_pSSL_context_v23 = nullptr;
    }
    if (!g_bSSLinitialized) {
        errText = u"SSL Library not initialized";
        return false;
    }
    // OpenSSL 3 releases its global state by itself at exit; releasing it
    // here (OPENSSL_cleanup) could not be undone for the rest of the process.
    g_bSSLinitialized = false;
    return true;
}

// OpenSSL asks here when the server requests a client certificate and the session has none set.
// The answer 0 means to go on without one, which leaves it to the server whether to refuse.
// Certificates set by OpenSSL_Use_Certificate do not pass through here.
int OpenSSL_ClientCertCallback(SSL*, X509**, EVP_PKEY**)
{
    return 0;
}

// ---- mode bits ----------------------------------------------------------------

void OpenSSL_ApplyModeBits(SSL* ssl, unsigned modeBits)
{
    // The default mode 48 is 0x30, that is 0x10 and 0x20: it adds the padding option here and
    // selects list A in the loop below, leaving the protocol range at TLS 1.2 and up.
    uint64_t options = SSL_OP_NO_SSLv2;
    if (modeBits & 0x10)
        options |= SSL_OP_TLSEXT_PADDING;
    SSL_set_options(ssl, options);
    // With blocking sockets this lets SSL_read carry on after a record without application data,
    // such as a TLS 1.3 session ticket, instead of returning to the caller to be called again.
    SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);

    // The protocol bits 0x01 to 0x08 switch off SSL 3.0, TLS 1.0, 1.1 and 1.2.
    // Everything below TLS 1.2 is off anyway, so only 0x08 narrows the
    // range further, to TLS 1.3 alone.
    SSL_set_min_proto_version(ssl, (modeBits & 0x08) ? TLS1_3_VERSION : TLS1_2_VERSION);
    // Zero means the highest version the library supports, so just the lower end of the range
    // depends on the bits.
    SSL_set_max_proto_version(ssl, 0);

    // The order matters. Each successful SSL_set_cipher_list replaces the previous list, so with
    // several bits the last entry wins: 0x60 sets list A, then list B, and B stays. With none of
    // the three bits the session keeps the list it got from its context.
    const struct {
        unsigned bit;
        const char* list;
    } lists[] = {{0x20, kCipherListA}, {0x40, kCipherListB}, {0x80, kCipherListC}};
    for (const auto& l : lists) {
        if (!(modeBits & l.bit))
            continue;
        // Names this OpenSSL build does not know are skipped, and the call succeeds as long as one
        // suite remains. The lists govern TLS 1.2 and below; TLS 1.3 suites are configured
        // separately and are not affected.
        const int cipher_set_result = SSL_set_cipher_list(ssl, l.list);
        ZOTASSERT(cipher_set_result > 0);
        if (cipher_set_result <= 0)
            ERR_clear_error(); // the list in force stays; keep the queue for the handshake
    }
}

// ---- client certificate ------------------------------------------------------

bool MakeBioFromFile(const CStringW& path, BIO*& bio, std::unique_ptr<uint8_t[]>& buffer, ZotTermErr& err,
                     CStringW& errText)
{
    // Both results are emptied first and filled at the very end, so each failure path leaves a
    // null BIO and no buffer.
    bio = nullptr;
    buffer.reset();
    CZotHandle handle;
    if (!XwOpenLocalFileForRead(path, handle, err, errText))
        return false;
    int64_t size = 0;
    if (!XwGetFileSizeByHandle(handle, size, err, errText))
        return false;
    // Checked before the size is narrowed to uint32_t for reading and to int for the BIO; the
    // limit must therefore stay within the range of int.
    if (size < 0 || size > kZotSslMaxFileBytes) {
        err = ZotErrGeneral;
        errText = u"memory allocation failed";
        return false;
    }
    // The extra byte gives even an empty file a real array; it is not counted in the BIO's length.
    // The non-throwing form turns a lack of memory into an ordinary error return.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(size) + 1]);
    if (!bytes) {
        err = ZotErrGeneral;
        errText = u"memory allocation failed";
        return false;
    }
    uint32_t total = 0;
    // One read may deliver less than asked for, so the loop goes on from where it stopped: 5,000
    // bytes may arrive as 4,096 and then 904. Bytes appended to the file after its size was taken
    // are not read.
    while (total < uint32_t(size)) {
        uint32_t got = 0;
        if (!XwReadLocalFile(handle, bytes.get() + total, uint32_t(size) - total, got, err, errText))
            return false;
        if (got == 0)
            break; // the file shrank: use what is there
        total += got;
    }
    // The BIO refers to the array and makes no copy. It gets the number of bytes actually read,
    // not the size first reported.
    BIO* b = BIO_new_mem_buf(bytes.get(), int(total));
    if (!b) {
        ERR_clear_error();
        err = ZotErrGeneral;
        errText = u"memory allocation failed";
        return false;
    }
    // Closing releases the BIO's own bookkeeping. The bytes of a read-only memory BIO are not its
    // property and remain with the buffer.
    BIO_set_close(b, BIO_CLOSE);
    // Running out of bytes then reads as end of file. The other convention, -1 with a retry flag,
    // means that more may come, which is wrong for a complete file.
    BIO_set_mem_eof_return(b, 0);
    bio = b;
    // Moving the owner does not move the array, so the address held by the BIO stays valid. The
    // caller must keep this buffer for as long as it reads from the BIO.
    buffer = std::move(bytes);
    return true;
}

bool OpenSSL_Use_Certificate(SSL* ssl, const CStringW& path, int type, ZotTermErr& err, CStringW& errText)
{
    // Declared outside the block so that it outlives the file: the parsed certificate no longer
    // needs the bytes, and the BIO and its buffer are gone before the session is touched. Each
    // branch sets its own message, and the shared test after the block adds the error kind.
    X509Ptr cert;
    {
        FileBio file;
        if (!file.Open(path, err, errText))
            return false;
        if (type == kZotSslFileAsn1) {
            cert.reset(d2i_X509_bio(file.bio.get(), nullptr));
            if (!cert)
                errText = u"Failed to parse ASN1 certificate";
        }
        else if (type == kZotSslFilePem) {
            // Reads the first certificate in the file; intermediate certificates that follow it
            // are not sent along.
            cert.reset(PEM_read_bio_X509(file.bio.get(), nullptr, NoPassphrase, nullptr));
            if (!cert)
                errText = u"Failed to parse PEM certificate";
        }
        else {
            errText = u"Bad certificate file type";
        }
    }
    if (!cert) {
        ERR_clear_error();
        err = ZotErrGeneral;
        return false;
    }
    // The session takes its own reference, so the local owner can release the certificate on
    // return.
    if (SSL_use_certificate(ssl, cert.get()) <= 0) {
        ERR_clear_error();
        errText = u"SSL_use_certificate() failed";
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

// Works like OpenSSL_Use_Certificate, for the private key. The parsers used here take other key
// types besides RSA, and the type is not checked, whatever the names and messages say.
bool OpenSSL_Use_RSAPrivateKey(SSL* ssl, const CStringW& path, int type, ZotTermErr& err, CStringW& errText)
{
    PKeyPtr key;
    {
        FileBio file;
        if (!file.Open(path, err, errText))
            return false;
        if (type == kZotSslFileAsn1) {
            key.reset(d2i_PrivateKey_bio(file.bio.get(), nullptr));
            if (!key)
                errText = u"Failed to parse RSA ASN1 key";
        }
        else if (type == kZotSslFilePem) {
            // An encrypted key ends in the parse error below, because NoPassphrase supplies
            // nothing to decrypt it with.
            key.reset(PEM_read_bio_PrivateKey(file.bio.get(), nullptr, NoPassphrase, nullptr));
            if (!key)
                errText = u"Failed to parse RSA PEM key";
        }
        else {
            errText = u"Bad private key file type";
        }
    }
    if (!key) {
        ERR_clear_error();
        err = ZotErrGeneral;
        return false;
    }
    // OpenSSL also refuses a key that does not belong to a certificate already set on the session.
    // Loading the certificate first is what makes a mismatched pair show up here.
    if (SSL_use_PrivateKey(ssl, key.get()) <= 0) {
        ERR_clear_error();
        errText = u"SSL_use_RSAPrivateKey() failed";
        err = ZotErrGeneral;
        return false;
    }
    return true;
}

// ---- the server's certificate -------------------------------------------------

bool OpenSSL_CheckCert(SSL* ssl, const CStringA& host, CStringW& errText)
{
    // Meaningful once the handshake is over. The result is also X509_V_OK when the peer presented
    // no certificate at all, so the check for a certificate below is needed as well.
    const long verifyResult = SSL_get_verify_result(ssl);
    if (verifyResult != X509_V_OK) {
        errText.Format(u"No Certificate or it does not verify (error %d): %S", int(verifyResult),
                       X509_verify_cert_error_string(verifyResult));
        return false;
    }
    // This call adds a reference, which the owner releases on each way out.
    X509Ptr peer(SSL_get1_peer_certificate(ssl));
    if (!peer) {
        errText = u"Cannot get server certificate";
        return false;
    }
    return OpenSSL_CheckCertNames(peer.get(), host, errText);
}

bool OpenSSL_CheckCertNames(X509* peer, const CStringA& host, CStringW& errText)
{
    // Names are collected before anything is compared because the message for a mismatch lists
    // them too.
    CertNames names;
    names.commonName = FirstCommonName(peer);
    CollectSanNames(peer, names);

    // The common name is a fallback for certificates that carry no names of
    // their own kind; once they do, the subject is not a name to match.
    if (names.hasSanIds) {
        // A host given as an address can match here as well, if a DNS entry spells it exactly the
        // same way; MatchHostnameToTemplate rules out wildcards for it.
        for (POSITION pos = names.dnsNames.GetHeadPosition(); pos;) {
            if (MatchHostnameToTemplate(host, names.dnsNames.GetNext(pos)))
                return true;
        }
        // Address entries count just for a host that is itself an address; no name is resolved for
        // this. Host "0x7f.1" becomes 7f 00 00 01 and matches a 4-byte entry with those bytes. The
        // length test keeps IPv4 and IPv6 entries apart.
        unsigned char address[16];
        const int length = ParseIpLiteral(host, address);
        if (length > 0) {
            for (POSITION pos = names.ipAddresses.GetHeadPosition(); pos;) {
                const CStringA& ip = names.ipAddresses.GetNext(pos);
                if (ip.GetLength() == length && std::memcmp(ip.GetString(), address, size_t(length)) == 0)
                    return true;
            }
        }
    }
    else if (MatchHostnameToTemplate(host, names.commonName)) {
        return true;
    }

    // The message begins with the common name even where it was not considered for matching.
    // Without one, the list starts with a comma, as in ",a.test". Address entries are raw bytes
    // and are left out.
    CStringW list = XwUtf8ToUnicode(names.commonName);
    for (POSITION pos = names.dnsNames.GetHeadPosition(); pos;) {
        list += u",";
        list += XwUtf8ToUnicode(names.dnsNames.GetNext(pos));
    }
    errText.Format(u"Name(s) in certificate '%s' didn't match server name '%s'", list.GetString(),
                   QvExpandCharToUnicode(host).GetString());
    return false;
}

bool MatchHostnameToTemplate(const CStringA& host, const CStringA& certName)
{
    // A NUL byte would let "good.test\0.evil.test" pass for good.test in any
    // code that reads it as a C string.
    if (HasNul(certName) || HasNul(host))
        return false;
    // A certificate name that is not valid UTF-8 matches nothing; the decoder's own message is
    // dropped, since the caller reports the mismatch.
    CStringW name, ignored;
    if (!QvUtf8ToUnicode(certName.GetString(), certName.GetLength(), name, ignored))
        return false;
    const CStringW hostW = QvExpandCharToUnicode(host);

    unsigned char address[16];
    if (ParseIpLiteral(host, address) > 0)
        return !name.IsEmpty() && AsciiEqualNoCase(hostW, name); // never by wildcard

    ZOT::CZotArray<CStringW> hostLabels, nameLabels;
    QvSplitString(hostW, 0, hostLabels, u'.', false);
    QvSplitString(name, 0, nameLabels, u'.', false);
    const size_t count = nameLabels.GetCount();
    if (count < 2 || hostLabels.GetCount() != count)
        return false;
    // Runs from the right, so position 0 is the last label and position 1 the one before it.
    for (size_t position = 0; position < count; ++position) {
        const CStringW& h = hostLabels[count - 1 - position];
        const CStringW& n = nameLabels[count - 1 - position];
        if (h.IsEmpty() || n.IsEmpty())
            return false;
        // A label is a wildcard just when it is the asterisk alone; "w*" is compared literally.
        const bool wildcard = n == u"*";
        // The last two labels must be spelled out: "*.test" and "*.*.test" match nothing. Further
        // left the position is free, so "a.*.example.test" matches "a.b.example.test".
        if (wildcard && position < 2)
            return false;
        if (!wildcard && !AsciiEqualNoCase(h, n))
            return false;
    }
    return true;
}

// Replaces the list's contents with the DNS alternative names. The common name and address entries
// are not included, and a null certificate leaves the list empty.
void OpenSSL_ExtractAsnList(X509* peer, ZOT::CZotList<CStringA>& names)
{
    ZOTASSERT(peer);
    names.RemoveAll();
    if (!peer)
        return;
    CertNames all;
    CollectSanNames(peer, all);
    names.AddTailList(all.dnsNames);
}

// ---- OpenSSL's error queue -------------------------------------------------------

CStringW OpenSSL_GetErrorText(unsigned long code)
{
    char buffer[1024];
    // Cuts a text that is too long and terminates it in either case, so the strlen below stays
    // within the buffer.
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QvExpandCharToUnicode(buffer, int(std::strlen(buffer)));
}

// Takes the oldest entry off this thread's queue, despite its name, and formats it. An empty queue
// gives an empty string, and calling twice gives two different entries.
CStringW OpenSSL_GetLastErrorStr(bool withSource)
{
    const char* file = nullptr;
    const char* data = nullptr;
    int line = 0;
    int flags = 0;
    // The file name and data stay OpenSSL's property and are not freed here.
    const unsigned long code = ERR_get_error_all(&file, &line, nullptr, &data, &flags);
    if (code == 0)
        return CStringW();
    CStringW text;
    if (withSource)
        text.Format(u"%S(%d): ", file ? file : "", line);
    text += OpenSSL_GetErrorText(code);
    // The code is written in hex without leading zeros, so 0x0A000086 ends the text as
    // "[a000086]".
    text.AppendFormat(u"[%x]", unsigned(code));
    // The flag says that the data is printable text. This is how the function and file names from
    // AddLookupError reach the message.
    if ((flags & ERR_TXT_STRING) && data && *data)
        text += u" (" + XwUtf8ToUnicode(CStringA(data)) + u")";
    return text;
}

CStringW OpenSSL_GetAllErrorsStr(bool withSource)
{
    CStringW text;
    // Ends because each round removes one entry. Building the text thus also empties the queue,
    // oldest entry first, with a line feed after each.
    while (ERR_peek_error() != 0) {
        text += OpenSSL_GetLastErrorStr(withSource);
        text += u"\n";
    }
    return text;
}

// ---- the compiled-in root store and its loading ------------------------------------

CStringA ZotGetRootCertificates()
{
    // Two passes: the lengths are added up first so that the joined text needs a single
    // allocation. Entries of 65 and 33 bytes give a buffer of 98, the second copied to offset 65.
    // No separators are added, because each entry carries its line feed.
    size_t total = 0;
    for (const char* const* line = g_cacert_pem; *line; ++line)
        total += std::strlen(*line);
    CStringA joined;
    char* out = joined.GetBuffer(int(total));
    for (const char* const* line = g_cacert_pem; *line; ++line) {
        const size_t n = std::strlen(*line);
        std::memcpy(out, *line, n);
        out += n;
    }
    joined.ReleaseBuffer(int(total));
    return joined;
}

// Returns 1 when the file was loaded and 0 otherwise, including when neither a file nor a
// directory is named. Reasons for a failed load are left on the error queue for the caller to read
// or clear.
int zot_X509_STORE_load_locations(X509_STORE* store, const char16_t* file, const char16_t* dir)
{
    if (file) {
        X509_LOOKUP_METHOD* method = ZotFileLookupMethod();
        // The store returns the lookup it already has for this method, so loading a second file
        // does not pile up lookups. The store owns it.
        X509_LOOKUP* lookup = method ? X509_STORE_add_lookup(store, method) : nullptr;
        if (!lookup)
            return 0;
        // OpenSSL's control call carries a char pointer and passes it on untouched. The UTF-16
        // name travels through it disguised and is cast back in zot_by_file_ctrl; both casts must
        // change together, and a lookup with another method would misread the name.
        if (X509_LOOKUP_ctrl(lookup, X509_L_FILE_LOAD, reinterpret_cast<const char*>(file), X509_FILETYPE_PEM,
                             nullptr) != 1)
            return 0;
    }
    // Directories are not supported. Certificates already added from the file above remain in the
    // store although the result is 0.
    if (dir) {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return 0;
    }
    return file ? 1 : 0;
}

int zot_by_file_ctrl(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** /*ret*/)
{
    if (cmd != X509_L_FILE_LOAD)
        return 0;
    const char16_t* file = reinterpret_cast<const char16_t*>(argc);
    // The loaders return how many objects they added. The last line reduces that to OpenSSL's 1 or
    // 0, so one usable certificate is enough for success.
    int added = 0;
    if (argl == X509_FILETYPE_PEM) {
        added = zot_X509_load_cert_crl_file(lookup, file, X509_FILETYPE_PEM);
    }
    else if (argl == X509_FILETYPE_ASN1) {
        added = zot_X509_load_cert_file(lookup, file, X509_FILETYPE_ASN1);
    }
    else {
        ZotAssertFailedLine(__FILE__, __LINE__, 0, u"FALSE", 0);
        return 0;
    }
    return added > 0 ? 1 : 0;
}

int zot_X509_load_cert_crl_file(X509_LOOKUP* lookup, const char16_t* file, int type)
{
    // Just PEM can mix certificates and CRLs in one file; other types go to the loader for
    // certificates alone.
    if (type != X509_FILETYPE_PEM)
        return zot_X509_load_cert_file(lookup, file, type);

    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    BioPtr bio;
    std::unique_ptr<uint8_t[]> buffer;
    CStringA embedded;
    // Compares the characters, not the pointers, so a copy of the marker text works too.
    if (file && std::u16string_view(file) == kZotEmbeddedCaCert) {
        // The joined text must outlive the parsing, as the BIO reads directly from it; that is why
        // the variable is declared outside this block.
        embedded = ZotGetRootCertificates();
        bio.reset(BIO_new_mem_buf(embedded.GetString(), embedded.GetLength()));
        if (!bio) {
            AddLookupError(ERR_LIB_X509, ERR_R_BUF_LIB, "X509_load_cert_crl_file", file, CStringW());
            return 0;
        }
    }
    else {
        if (!file) {
            AddLookupError(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, "X509_load_cert_crl_file", file, CStringW());
            return 0;
        }
        ZotTermErr err;
        CStringW errText;
        BIO* raw = nullptr;
        if (!MakeBioFromFile(file, raw, buffer, err, errText)) {
            // The message of the failed read goes into the queue entry, since this function has no
            // error parameters of its own. The error kind is dropped.
            AddLookupError(ERR_LIB_X509, ERR_R_SYS_LIB, "X509_load_cert_crl_file", file, errText);
            return 0;
        }
        bio.reset(raw);
    }

    // Parses all PEM blocks before anything is added, so a malformed block fails the whole file
    // and leaves the store unchanged.
    InfoStackPtr infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, NoPassphrase, nullptr));
    if (!infos || sk_X509_INFO_num(infos.get()) == 0) {
        AddLookupError(ERR_LIB_X509, ERR_R_PEM_LIB, "X509_load_cert_crl_file", file, CStringW());
        return 0;
    }
    int count = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        // The store takes its own reference, so freeing the list afterwards does no harm. An
        // object it refuses is not counted and does not stop the loop.
        if (info->x509 && X509_STORE_add_cert(store, info->x509))
            ++count;
        if (info->crl && X509_STORE_add_crl(store, info->crl))
            ++count;
    }
    return count;
}

int zot_X509_load_cert_file(X509_LOOKUP* lookup, const char16_t* file, int type)
{
    // No file counts as success with nothing to do, unlike in zot_X509_load_cert_crl_file, where a
    // null name is an error.
    if (!file)
        return 1;
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    FileBio in;
    ZotTermErr err;
    CStringW errText;
    if (!in.Open(file, err, errText)) {
        AddLookupError(ERR_LIB_X509, ERR_R_SYS_LIB, "X509_load_cert_file", file, errText);
        return 0;
    }
    if (type == X509_FILETYPE_PEM) {
        int count = 0;
        // Reads one certificate per round. In a file with two, the third read finds no further
        // start line and the result is 2.
        for (;;) {
            X509Ptr cert(PEM_read_bio_X509_AUX(in.bio.get(), nullptr, NoPassphrase, nullptr));
            if (!cert) {
                const unsigned long last = ERR_peek_last_error();
                // The same error is normal after at least one certificate and a failure before the
                // first, when the file holds none. Other errors, such as a damaged later block,
                // fail the load, though certificates added until then stay in the store.
                if (count > 0 && ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
                    ERR_clear_error();
                    return count;
                }
                AddLookupError(ERR_LIB_X509, ERR_R_PEM_LIB, "X509_load_cert_file", file, CStringW());
                return 0;
            }
            if (!X509_STORE_add_cert(store, cert.get()))
                return 0;
            ++count;
        }
    }
    // The binary form holds a single certificate, so there is no loop; bytes after it are not
    // read.
    if (type == X509_FILETYPE_ASN1) {
        X509Ptr cert(d2i_X509_bio(in.bio.get(), nullptr));
        if (!cert) {
            AddLookupError(ERR_LIB_X509, ERR_R_ASN1_LIB, "X509_load_cert_file", file, CStringW());
            return 0;
        }
        return X509_STORE_add_cert(store, cert.get()) ? 1 : 0;
    }
    AddLookupError(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE, "X509_load_cert_file", file, CStringW());
    return 0;
}

// ---- for the library's own tests -------------------------------------------------

bool OpenSSL_AddTestRootCertificates(const CStringW& pemPath, ZotTermErr& err, CStringW& errText)
{
    // Keeps the context from being released by a cleanup on another thread between fetching it and
    // adding to its store.
    XwCritSecLock lock(g_ssl_lock);
    // The roots go into the store of the shared context, so they apply to the connections of the
    // whole process until OpenSSL_Cleanup_Global releases that context.
    SSL_CTX* ctx = nullptr;
    if (!OpenSSL_Init_V23_global(ctx, nullptr, err, errText))
        return false;
    // Drops older entries so that the message below lists just the errors of this load.
    ERR_clear_error();
    if (zot_X509_STORE_load_locations(SSL_CTX_get_cert_store(ctx), pemPath.GetString(), nullptr) != 1) {
        err = ZotErrGeneral;
        errText.Format(u"cannot add test certificates from '%s': ", pemPath.GetString());
        errText += OpenSSL_GetAllErrorsStr(false);
        return false;
    }
    return true;
}
