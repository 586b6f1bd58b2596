// The TLS context, the root store, client certificates and the checks of a
// server's certificate. Certificates come from the openssl CLI (a test CA,
// a second CA nobody trusts, leaves with every naming pattern); servers are
// `openssl s_server` processes on 127.0.0.1.

#include "zot-ssl.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Peer.h"
#include "support/ZotPrint.h"
#include "zot-socket.h"
#include "zot-utf.h"

// posix_spawn hands this environment to s_server, so the OPENSSL_CONF that was set before main
// reaches the servers too and they run under the tests' own configuration.
extern char** environ;

namespace {

// Deleter for X509Ptr. unique_ptr skips it for a null pointer, so an X509Ptr may be empty, as
// LoadPem returns it on failure.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
// SSL_free drops one reference. A connection from SSL_new holds its own reference to the context,
// so an SslPtr may be released before or after the context's other users are done with it.
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

std::string Narrow(const CStringW& s)
{
    // The converted string is a temporary that lives until the end of this statement, so its bytes
    // are copied into the std::string here. The copy reads up to the first NUL, which is enough
    // for the error texts and names compared in these tests.
    return std::string(QvUnicodeToUtf8(s).GetString());
}

CStringW Wide(const std::string& s)
{
    // Goes through c_str(), so the text ends at the first NUL. That suits the paths and expected
    // messages passed here; names with an embedded NUL are built as CStringA with an explicit
    // length instead.
    return QvUtf8ToUnicode(s.c_str());
}

// Reads the first PEM certificate of a file. A file that cannot be opened and a file without a
// certificate both give null, so callers assert on the result before they use it.
X509Ptr LoadPem(const std::string& path)
{
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (!bio)
        return nullptr;
    // The parsed certificate does not depend on the BIO it came from, so the BIO can be freed at
    // once, and that happens whether or not the parse succeeded.
    X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

// Makes every certificate the tests use in dir. "$1" is the folder, "$2"
// the openssl program.
const char kPkiScript[] = R"sh(
set -e
cd "$1"
O="$2"
exec 2>pki.log

ec() { "$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"; }
ca() {
    ec "$1"
    "$O" req -x509 -new -key "$1.key" -subj "/CN=$2" -days 3650 -out "$1.pem" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
# leaf NAME SUBJECT SIGNER EXTENSION-LINES...
leaf() {
    name=$1 subject=$2 signer=$3
    shift 3
    ec "$name"
    printf 'basicConstraints=CA:FALSE\n' >"$name.ext"
    for line in "$@"; do printf '%s\n' "$line" >>"$name.ext"; done
    "$O" req -new -key "$name.key" -subj "$subject" -out "$name.csr"
    "$O" x509 -req -in "$name.csr" -CA "$signer.pem" -CAkey "$signer.key" -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" \
        -days 30 -extfile "$name.ext" -out "$name.pem"
}

ca ca "Kelvanor Test CA"
ca other "Kelvanor Untrusted CA"

leaf cn-only "/CN=mail.site.test" ca
leaf san-only "/O=Kelvanor Test" ca "subjectAltName=DNS:other.test,DNS:mail.site.test"
leaf cn-and-san "/CN=mail.site.test" ca "subjectAltName=DNS:other.test"
leaf three "/CN=a.test" ca "subjectAltName=DNS:b.test,DNS:c.test"
leaf wildcard "/CN=Kelvanor Wildcard" ca "subjectAltName=DNS:*.site.test"
leaf ip "/CN=Kelvanor Address" ca "subjectAltName=IP:127.0.0.1"
leaf ip-wildcard "/CN=127.0.0.1" ca "subjectAltName=DNS:*.0.0.1"
# One DNS name "mail.site.test\0.evil.test" written as raw DER.
leaf nul "/O=Kelvanor Test" ca \
    "subjectAltName=DER:301B82196D61696C2E736974652E74657374002E6576696C2E74657374"
leaf untrusted "/CN=Kelvanor Untrusted" other "subjectAltName=DNS:mail.site.test"

# An expired leaf and a revocation list need the ca command.
touch index.txt
echo 1000 >serial
cat >ca.cnf <<EOF
[ca]
default_ca = test
[test]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
default_crl_days = 30
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = optional
organizationName = optional
EOF
ec expired
printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:mail.site.test\n' >expired.ext
"$O" req -new -key expired.key -subj "/CN=Kelvanor Expired" -out expired.csr
"$O" ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem -notext \
    -startdate 20200101000000Z -enddate 20210101000000Z -extfile expired.ext
"$O" ca -config ca.cnf -cert ca.pem -keyfile ca.key -gencrl -out ca.crl

# The client: an RSA key, the certificate and key in one file as the socket
# takes them, and DER and encrypted forms for the loaders.
"$O" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out client.key
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n' >client.ext
"$O" req -new -key client.key -subj "/CN=Kelvanor Client" -out client.csr
"$O" x509 -req -in client.csr -CA ca.pem -CAkey ca.key -set_serial 77 -days 30 -extfile client.ext -out client.pem
cat client.pem client.key >client-combined.pem
"$O" x509 -in client.pem -outform DER -out client.der
"$O" pkey -in client.key -outform DER -out client-key.der
"$O" pkey -in client.key -aes256 -passout pass:secret -out client-encrypted.key

# An RSA server, for the suites that need an RSA certificate.
"$O" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
printf 'basicConstraints=CA:FALSE\nsubjectAltName=DNS:mail.site.test\n' >rsa.ext
"$O" req -new -key rsa.key -subj "/CN=Kelvanor RSA" -out rsa.csr
"$O" x509 -req -in rsa.csr -CA ca.pem -CAkey ca.key -set_serial 78 -days 30 -extfile rsa.ext -out rsa.pem

cat ca.pem other.pem >two-cas.pem
cat ca.pem ca.crl >ca-and-crl.pem
"$O" x509 -in ca.pem -outform DER -out ca.der
printf 'not a certificate\n' >garbage.pem
)sh";

/** The certificates of the whole test program, made once. */
class TestPki
{
public:
    // The local static is built by the first test that asks, even with several threads, and
    // destroyed at program exit, which removes the folder. A failed setup is remembered as well:
    // later tests get the same error without running the script again.
    static const TestPki& Get()
    {
        static TestPki pki;
        return pki;
    }
    // True once the script has exited with 0. Until then some files may be absent, so Path may
    // name a file that does not exist.
    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    ~TestPki()
    {
        // An empty m_dir means that no folder was made, and there is nothing to remove. The
        // overload with an error_code is used so that a failed removal cannot throw out of a
        // destructor.
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }

private:
    // Does not throw and does not report through gtest: each early return leaves m_ready false and
    // the reason in m_error, which KV_REQUIRE_PKI prints in the test that asked.
    TestPki()
    {
        const std::string openssl = kvtest::FindPeer("openssl");
        if (openssl.empty()) {
            m_error = "openssl is not installed";
            return;
        }
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and the
        // string holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-ssl-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            m_error = "mkdtemp failed";
            return;
        }
        // Set after mkdtemp has succeeded, so the destructor removes a folder this object made.
        // Set before the script runs, so the folder also goes away when the script fails, and Path
        // can already find pki.log.
        m_dir = pattern;
        std::string out;
        // With "sh -c" the argument after the script becomes $0, so the extra "sh" is needed: it
        // puts the folder in $1 and the openssl program in $2. Because of "set -e" the first
        // failing command ends the script with a nonzero code.
        const int rc = kvtest::RunPeer({"/bin/sh", "-c", kPkiScript, "sh", m_dir, openssl}, "", out);
        if (rc != 0) {
            // The script sends its own stderr to pki.log, so the reason for a failure is read from
            // there and not from the captured output. If the script stops before that redirection,
            // the text stays empty.
            std::ifstream log(Path("pki.log"));
            std::stringstream text;
            text << log.rdbuf();
            m_error = "making the test certificates failed:\n" + text.str();
            return;
        }
        m_ready = true;
    }

    std::string m_dir;
    std::string m_error;
    bool m_ready = false;
};

// Declares the named reference in the scope of the test and ends without a semicolon, which the
// caller supplies. ASSERT_TRUE returns from the enclosing function, so the macro fits functions
// that return void, such as test bodies. It must stand ahead of the first use of a certificate
// path.
#define KV_REQUIRE_PKI(pki)                                                    \
    KV_REQUIRE_PEER(opensslPeer_, "openssl");                                  \
    const TestPki& pki = TestPki::Get();                                       \
    ASSERT_TRUE(pki.Ready()) << pki.Error()

/** An `openssl s_server -www` on 127.0.0.1, on a port it picks itself. */
class TlsServer
{
public:
    // Spelled out because declaring the copy constructor, even as deleted, takes away the implicit
    // default one. Copies are ruled out since two objects would signal and reap the same process
    // and close the same descriptor.
    TlsServer() = default;
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    ~TlsServer() { Stop(); }

    /** Starts the server and waits (at most 30 seconds) until it listens. */
    ::testing::AssertionResult Start(const TestPki& pki, const std::string& leaf,
                                     const std::vector<std::string>& extra)
    {
        const std::string openssl = kvtest::FindPeer("openssl");
        // Port 0 lets the kernel choose a free port, so servers of parallel test runs do not
        // collide. The number chosen is learned from the server's output further down.
        std::vector<std::string> argv = {openssl,          "s_server", "-accept", "127.0.0.1:0",
                                         "-cert",          pki.Path(leaf + ".pem"),
                                         "-key",           pki.Path(leaf + ".key"),
                                         "-www"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // These pointers lead into the strings of argv, so argv must not grow or change between
        // here and posix_spawn. The closing null pointer marks the end of the list, as posix_spawn
        // requires.
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);

        int out[2];
        // Close-on-exec keeps the pipe's own two descriptors out of the child. The copy made on
        // descriptor 1 by the dup2 action below does not inherit that flag, so the child's stdout
        // stays open.
        if (pipe2(out, O_CLOEXEC) != 0)
            return ::testing::AssertionFailure() << "pipe failed";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server gets an empty stdin and a discarded stderr, and its stdout goes to the pipe.
        // Start needs stdout alone, since the ACCEPT line arrives there.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end: while it is open, the read below would never
        // see the end of the pipe, and a server that exits early would look like a silent one
        // until the wait runs out.
        close(out[1]);
        // Stored before rc is checked, so that Stop closes the read end even when the spawn
        // failed.
        m_out = out[0];
        if (rc != 0) {
            // After a failed spawn the content of m_pid is not defined. Resetting it keeps Stop
            // from sending a signal to some unrelated process.
            m_pid = -1;
            return ::testing::AssertionFailure() << "cannot start " << openssl;
        }

        // s_server prints "ACCEPT 127.0.0.1:<port>" once it listens.
        std::string seen;
        // 300 rounds of at most 100 ms make up the 30 seconds. A round that brings data also
        // counts, so the loop can end sooner but not later.
        for (int waited = 0; waited < 300 && m_port == 0; ++waited) {
            pollfd p{m_out, POLLIN, 0};
            // Covers both a timeout and a poll interrupted by a signal; either one uses up a round
            // and the loop tries again.
            if (poll(&p, 1, 100) <= 0)
                continue;
            char chunk[256];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            // The end of the pipe means that the server exited before it listened, for example
            // because it does not know an option's value. The search for a key exchange group in
            // the last test relies on this quick failure to skip groups that the library lacks.
            if (n <= 0)
                return ::testing::AssertionFailure() << "s_server ended: " << seen;
            seen.append(chunk, size_t(n));
            // Searches everything received so far and not just the new chunk, because a read may
            // split the line at any byte.
            const size_t at = seen.find("ACCEPT 127.0.0.1:");
            const size_t end = at == std::string::npos ? at : seen.find('\n', at);
            if (end != std::string::npos)
                m_port = std::atoi(seen.c_str() + at + 17);
        }
        if (m_port == 0)
            return ::testing::AssertionFailure() << "s_server did not listen: " << seen;
        return ::testing::AssertionSuccess();
    }

    int Port() const { return m_port; }

    // May be called more than once, since both fields are reset as they are dealt with. The child
    // is not reaped before waitpid, so even if it has already exited its process number cannot
    // belong to another process when the signal is sent.
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
    }

private:
    pid_t m_pid = -1;
    // Read end of the server's stdout. It stays open after Start until Stop, so that later output
    // of the server does not hit a closed pipe.
    int m_out = -1;
    // Zero until the ACCEPT line has been read. Stop leaves it as it is and the loop in Start runs
    // while it is zero, so one object serves one Start; the tests make a new TlsServer for each
    // case.
    int m_port = 0;
};

/** The trusted store of the process's context holds the test CA. */
void TrustTestCa(const TestPki& pki)
{
    ZotTermErr err;
    CStringW errText;
    // The assertion returns from this helper, not from the test that called it. The test is marked
    // as failed but goes on, and its handshakes then fail as well; the message here is the one to
    // read first.
    ASSERT_TRUE(OpenSSL_AddTestRootCertificates(Wide(pki.Path("ca.pem")), err, errText)) << Narrow(errText);
}

/** The names of the suites, in their order. */
std::vector<std::string> CipherNames(const STACK_OF(SSL_CIPHER) * ciphers)
{
    // The order is kept because some tests compare complete lists and a changed preference should
    // show up as a difference. For a null stack the count is -1, so the result is empty.
    std::vector<std::string> names;
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
        names.push_back(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    // Compares whole names with case, so "AES128-SHA" is not found in a list that merely has
    // "ECDHE-RSA-AES128-SHA".
    return std::find(names.begin(), names.end(), name) != names.end();
}

/**
 * The first of the candidate suites that this build of the library has (a
 * fresh connection given it as its whole list keeps it), or empty. A
 * machine may ship the library rebuilt without some suites, so a test never
 * names one it has not found this way.
 */
std::string FirstKnownSuite(SSL_CTX* ctx, std::initializer_list<const char*> candidates)
{
    // Candidates are tried in the order given, so callers put the suite they prefer first. A new
    // connection per name keeps one attempt from affecting the next and leaves the shared
    // context's own list alone.
    for (const char* name : candidates) {
        SslPtr ssl(SSL_new(ctx));
        const bool set = ssl && SSL_set_cipher_list(ssl.get(), name) == 1;
        // A name that the library does not know leaves an entry on the error queue. It is dropped
        // here because tests check afterwards that the queue is empty.
        ERR_clear_error();
        // The list is searched for the exact name, since a nonempty list proves nothing: TLS 1.3
        // suites stay in it whatever the cipher string says.
        if (set && Contains(CipherNames(SSL_get_ciphers(ssl.get())), name))
            return name;
    }
    return {};
}

// Counts certificates and revocation lists together. Going through the init call means that a
// context is created when none exists, so right after a cleanup this gives the size of a freshly
// loaded store. A failed init gives -1, which matches no real count.
int StoreObjectCount()
{
    SSL_CTX* ctx = nullptr;
    ZotTermErr err;
    CStringW errText;
    if (!OpenSSL_Init_V23_global(ctx, nullptr, err, errText))
        return -1;
    // Both calls return borrowed pointers: the store belongs to the context and the object list to
    // the store, so nothing is freed here.
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx)));
}

} // namespace

// ---- name matching --------------------------------------------------------------

TEST(ZotSslMatchHostname, FollowsTheLabelRules)
{
    struct Case {
        const char* host;
        const char* name;
        bool match;
    };
    // Label positions are counted from the right, starting at 0. In "*.test" the wildcard is at
    // position 1 and is refused; in "*.site.test" and "a.*.site.test" it is at position 2 and
    // stands for exactly one label of the host.
    const Case cases[] = {
        {"mail.site.test", "mail.site.test", true},
        {"mail.site.test", "*.site.test", true},
        {"MAIL.Site.Test", "*.site.test", true},
        {"mail.site.test", "MAIL.SITE.TEST", true},
        {"mail.site.test", "site.test", false},
        {"mail.site.test", "*.test", false},        // wildcard in position 1
        {"site.test", "*.test", false},
        {"test", "*", false},                       // one label
        {"mail.site.test", "a.*.test", false},
        {"mail.site.test", "mail.site.*", false},   // wildcard in position 0
        {"a.b.site.test", "*.site.test", false},    // a wildcard never spans a dot
        {"a.b.site.test", "a.*.site.test", true},
        {"site.test", "site.test.", false},         // empty last label
        {"site.test.", "site.test.", false},
        {".site.test", "*.site.test", false},       // empty host label for the wildcard
        {"a..test", "a..test", false},
        {"site.test", "*.site.test", false},
        {"localhost", "localhost", false},
        {"w*.site.test", "w*.site.test", true},     // "*" inside a label is literal
        {"www.site.test", "w*.site.test", false},
        {"mail.site.test", "", false},
        {"", "", false},
        // Address hosts only match their own text, never a wildcard.
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "*.0.0.1", false},
        {"127.0.0.1", "127.0.0.2", false},
        {"0x7f.0.0.1", "*.0.0.1", false},
        // Case is folded for ASCII letters only.
        {"k.site.test", "\xE2\x84\xAA.site.test", false}, // KELVIN SIGN
        {"\xC3\xA9.site.test", "\xC3\x89.site.test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " vs " + c.name);
        EXPECT_EQ(MatchHostnameToTemplate(c.host, c.name), c.match);
    }
}

TEST(ZotSslMatchHostname, RefusesBadUtf8AndNulBytes)
{
    // "m\xFF" is not UTF-8; the NUL hides ".evil.test" from C-string readers.
    const CStringA badUtf8("m\xFF.site.test");
    // The length has to be given, or the string would end at the NUL: 14 bytes of
    // "mail.site.test", the NUL and 10 bytes of ".evil.test" make 25. The next line keeps just the
    // NUL at the end, 14 + 1 = 15.
    const CStringA nulInName("mail.site.test\0.evil.test", 25);
    const CStringA nulAtEnd("mail.site.test\0", 15);
    // Host and name hold the same bytes here, so a plain comparison would accept them. The refusal
    // shows that the encoding is checked even for an exact match.
    EXPECT_FALSE(MatchHostnameToTemplate("m\xFF.site.test", badUtf8));
    EXPECT_FALSE(MatchHostnameToTemplate("mail.site.test", nulInName));
    EXPECT_FALSE(MatchHostnameToTemplate("mail.site.test", nulAtEnd));
    // The same rule from the other side: the NUL is in the host, and the name is well formed.
    EXPECT_FALSE(MatchHostnameToTemplate(CStringA("mail.site.test\0x", 16), "mail.site.test"));
}

// ---- names of real certificates -----------------------------------------------------

TEST(ZotSslCheckCertNames, SubjectAltNamesDecideBeforeTheCommonName)
{
    KV_REQUIRE_PKI(pki);
    struct Case {
        const char* leaf;
        const char* host;
        bool ok;
        // Null for a refused case means that its wording is not checked, only the refusal.
        const char* message; // when refused
    };
    // The message lists the common name first and then the DNS names, joined by commas. The
    // certificate san-only has no common name, so its list starts with an empty entry:
    // ",other.test,mail.site.test". The common name appears there even when it took no part in the
    // decision, as "a.test" does for the leaf three.
    const Case cases[] = {
        {"cn-only", "mail.site.test", true, ""},
        {"cn-only", "MAIL.SITE.TEST", true, ""},
        {"cn-only", "other.site.test", false,
         "Name(s) in certificate 'mail.site.test' didn't match server name 'other.site.test'"},
        {"san-only", "mail.site.test", true, ""}, // the second DNS name
        {"san-only", "other.test", true, ""},
        {"san-only", "wrong.test", false,
         "Name(s) in certificate ',other.test,mail.site.test' didn't match server name 'wrong.test'"},
        // The common name is not a name once the certificate has DNS names.
        {"cn-and-san", "mail.site.test", false,
         "Name(s) in certificate 'mail.site.test,other.test' didn't match server name 'mail.site.test'"},
        {"cn-and-san", "other.test", true, ""},
        {"three", "d.test", false, "Name(s) in certificate 'a.test,b.test,c.test' didn't match server name 'd.test'"},
        {"three", "a.test", false, "Name(s) in certificate 'a.test,b.test,c.test' didn't match server name 'a.test'"},
        {"three", "c.test", true, ""},
        {"wildcard", "mail.site.test", true, ""},
        {"wildcard", "site.test", false, nullptr},
        {"wildcard", "a.b.site.test", false, nullptr},
        {"ip", "127.0.0.1", true, ""},
        {"ip", "127.0.0.2", false, nullptr},
        {"ip", "localhost", false, nullptr},
        {"ip-wildcard", "127.0.0.1", false, nullptr}, // neither the wildcard nor the common name
        {"nul", "mail.site.test", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " for " + c.host);
        X509Ptr cert = LoadPem(pki.Path(std::string(c.leaf) + ".pem"));
        ASSERT_TRUE(cert);
        CStringW errText;
        EXPECT_EQ(OpenSSL_CheckCertNames(cert.get(), c.host, errText), c.ok) << Narrow(errText);
        if (!c.ok && c.message) {
            EXPECT_EQ(errText, Wide(c.message));
        }
    }
}

TEST(ZotSslCheckCertNames, CommonNameWithNulNeverMatches)
{
    // The CLI cannot write a NUL into a subject, so this one is built here.
    X509Ptr cert(X509_new());
    ASSERT_TRUE(cert);
    // Points into the certificate, so the entry added below changes the certificate itself. It
    // must not be freed separately.
    X509_NAME* name = X509_get_subject_name(cert.get());
    const unsigned char cn[] = "mail.site.test\0.evil.test";
    // The length is passed as sizeof cn - 1 = 25, which drops the literal's own terminator and
    // keeps the NUL inside. A length of -1 would make OpenSSL measure the text as a C string and
    // stop after 14 bytes.
    ASSERT_EQ(X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_ASC, cn, sizeof cn - 1, -1, 0), 1);
    CStringW errText;
    // Tries the part before the NUL and then the ending after it, so that neither reading of the
    // name is accepted.
    EXPECT_FALSE(OpenSSL_CheckCertNames(cert.get(), "mail.site.test", errText));
    EXPECT_FALSE(OpenSSL_CheckCertNames(cert.get(), "evil.test", errText));
}

TEST(ZotSslCheckCertNames, ExtractsDnsNamesInOrder)
{
    KV_REQUIRE_PKI(pki);
    X509Ptr three = LoadPem(pki.Path("three.pem"));
    X509Ptr ip = LoadPem(pki.Path("ip.pem"));
    ASSERT_TRUE(three && ip);
    ZOT::CZotList<CStringA> names;
    // A leftover entry from the caller. The count of 2 below, not 3, shows that the function
    // empties the list before it fills it.
    names.AddTail("stale");
    OpenSSL_ExtractAsnList(three.get(), names);
    ASSERT_EQ(names.GetCount(), 2u);
    POSITION pos = names.GetHeadPosition();
    EXPECT_EQ(names.GetNext(pos), "b.test");
    EXPECT_EQ(names.GetNext(pos), "c.test");
    // Reuses the list with two names in it, so the count of 0 shows that it is emptied even when
    // the certificate has nothing to add.
    OpenSSL_ExtractAsnList(ip.get(), names); // IP addresses are not DNS names
    EXPECT_EQ(names.GetCount(), 0u);
}

// ---- the context and its root store -------------------------------------------------

TEST(ZotSslContext, CleanupBeforeInitialisationFails)
{
    CStringW errText;
    // The result is ignored because it depends on which tests ran before. After this call there is
    // no context, so the second cleanup has to fail whatever the test order.
    OpenSSL_Cleanup_Global(errText); // whatever earlier tests left
    EXPECT_FALSE(OpenSSL_Cleanup_Global(errText));
    EXPECT_EQ(errText, u"SSL Library not initialized");

    SSL_CTX* ctx = nullptr;
    ZotTermErr err;
    ASSERT_TRUE(OpenSSL_Init_V23_global(ctx, nullptr, err, errText)) << Narrow(errText);
    EXPECT_NE(ctx, nullptr);
    EXPECT_TRUE(OpenSSL_Cleanup_Global(errText));
}

TEST(ZotSslContext, LaterCallsGiveTheSameContextWithoutReloading)
{
    CStringW errText;
    // Starts from no context, so that the count taken below is that of a first load and does not
    // depend on certificates that other tests added.
    OpenSSL_Cleanup_Global(errText);
    SSL_CTX* first = nullptr;
    SSL_CTX* second = nullptr;
    ZotTermErr err;
    ASSERT_TRUE(OpenSSL_Init_V23_global(first, nullptr, err, errText)) << Narrow(errText);
    const int loaded = StoreObjectCount();
    ASSERT_TRUE(OpenSSL_Init_V23_global(second, nullptr, err, errText)) << Narrow(errText);
    EXPECT_EQ(first, second);
    EXPECT_EQ(StoreObjectCount(), loaded);

    // Threads racing for a fresh context all get the one context.
    OpenSSL_Cleanup_Global(errText);
    // Sized before the threads start, and each thread writes to its own element, so no lock is
    // needed. The index is captured by value because the loop variable moves on while the threads
    // run.
    std::vector<SSL_CTX*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] {
            // Each thread has its own error and text, so the context is the only thing they
            // compete for. A failed init is not reported from the thread; it shows up as a null
            // pointer in the check after the joins.
            ZotTermErr e;
            CStringW t;
            OpenSSL_Init_V23_global(got[i], nullptr, e, t);
        });
    for (auto& t : threads)
        t.join();
    for (SSL_CTX* ctx : got) {
        EXPECT_NE(ctx, nullptr);
        EXPECT_EQ(ctx, got[0]);
    }
    EXPECT_EQ(StoreObjectCount(), loaded);
}

TEST(ZotSslContext, RootStoreIsTheSystemBundle)
{
    KV_REQUIRE_PEER(openssl, "openssl");
    const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
    std::string out;
    // openssl counts the certificates of the bundle on its own, which gives a number to compare
    // with that does not come from the code under test.
    ASSERT_EQ(kvtest::RunPeer({openssl, "storeutl", "-noout", "-certs", bundle}, "", out), 0);
    const size_t at = out.find("Total found: ");
    ASSERT_NE(at, std::string::npos) << out;
    // 13 is the length of "Total found: ", so atoi starts at the first digit.
    const int inBundle = std::atoi(out.c_str() + at + 13);
    // Without a lower bound, an empty or cut-down bundle would let the comparisons below pass with
    // hardly anything loaded.
    ASSERT_GT(inBundle, 100);

    const CStringA joined = ZotGetRootCertificates();
    int blocks = 0;
    // The search resumes one character after the start of the last match, which is enough to avoid
    // finding it again. A negative result of Find ends the loop. The newline in the pattern also
    // requires that a line break follows the header.
    for (int pos = 0; (pos = joined.Find("-----BEGIN CERTIFICATE-----\n", pos)) >= 0; ++pos)
        ++blocks;
    EXPECT_EQ(blocks, inBundle);
    // 26 is the length of the END line with its newline. The last block must be complete, newline
    // included.
    EXPECT_EQ(joined.Right(26), "-----END CERTIFICATE-----\n");

    CStringW errText;
    // Discards the shared context, to which other tests may have added the test CA.
    // StoreObjectCount then builds a new one, whose store should hold the bundle and nothing more.
    OpenSSL_Cleanup_Global(errText);
    EXPECT_EQ(StoreObjectCount(), inBundle);
}

// ---- loading certificates into a store ---------------------------------------------

TEST(ZotSslLoad, AddsCertificatesAndRevocationLists)
{
    KV_REQUIRE_PKI(pki);
    struct Case {
        const char* file;
        int type; // 0: through zot_X509_STORE_load_locations
        // The two functions count differently: zot_X509_STORE_load_locations gives 1 for success,
        // while zot_X509_load_cert_file gives the number of certificates. For two-cas.pem that is
        // 1 in one case and 2 in the other, with two objects added both times.
        int result;
        int added;
        const char* error; // in the error queue when refused
    };
    const Case cases[] = {
        {"two-cas.pem", 0, 1, 2, nullptr},
        {"ca-and-crl.pem", 0, 1, 2, nullptr},
        {"garbage.pem", 0, 0, 0, "X509_load_cert_crl_file"},
        {"missing.pem", 0, 0, 0, "Cannot open file"},
        {"two-cas.pem", X509_FILETYPE_PEM, 2, 2, nullptr},
        {"ca.der", X509_FILETYPE_ASN1, 1, 1, nullptr},
        {"ca.pem", X509_FILETYPE_ASN1, 0, 0, "X509_load_cert_file"},
        {"garbage.pem", X509_FILETYPE_PEM, 0, 0, "X509_load_cert_file"},
        {"ca.pem", X509_FILETYPE_DEFAULT, 0, 0, "bad x509 filetype"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " type " + std::to_string(c.type));
        // A new store per case starts with no objects, so the object count afterwards is exactly
        // what this file added.
        X509_STORE* store = X509_STORE_new();
        ASSERT_TRUE(store);
        ERR_clear_error();
        const CStringW path = Wide(pki.Path(c.file));
        int result;
        if (c.type == 0) {
            result = zot_X509_STORE_load_locations(store, path.GetString(), nullptr);
        }
        else {
            // The lookup belongs to the store and is released with it, so there is no separate
            // free.
            X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
            result = zot_X509_load_cert_file(lookup, path.GetString(), c.type);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), c.added);
        // Reading the texts also empties the queue. For an accepted file the text must be empty:
        // success may not leave errors behind.
        const std::string errors = Narrow(OpenSSL_GetAllErrorsStr(false));
        if (c.error)
            EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        else
            EXPECT_EQ(errors, "");
        X509_STORE_free(store);
    }
}

TEST(ZotSslLoad, NoFolderAndNullName)
{
    X509_STORE* store = X509_STORE_new();
    ASSERT_TRUE(store);
    // A folder alone is not accepted as a source, even one that exists, and neither is having no
    // source at all. The null file name given to zot_X509_load_cert_file further down is
    // different: it counts as success with nothing to do.
    EXPECT_EQ(zot_X509_STORE_load_locations(store, nullptr, u"/etc/ssl/certs"), 0);
    EXPECT_EQ(zot_X509_STORE_load_locations(store, nullptr, nullptr), 0);
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    EXPECT_EQ(zot_X509_load_cert_file(lookup, nullptr, X509_FILETYPE_PEM), 1);
    // The same refusal one level lower: the command that adds a folder gives 0 from the control
    // function.
    EXPECT_EQ(zot_by_file_ctrl(lookup, X509_L_ADD_DIR, "x", X509_FILETYPE_PEM, nullptr), 0);
    X509_STORE_free(store);
}

TEST(ZotSslLoad, MakeBioFromFileGivesTheBytesThenTheEnd)
{
    KV_REQUIRE_PKI(pki);
    std::ifstream in(pki.Path("ca.der"), std::ios::binary);
    // The additional parentheses around the first argument keep this from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());

    BIO* bio = nullptr;
    // Comes back together with the BIO. It is declared in the test so that it is still there while
    // the BIO is read, and it goes away after BIO_free.
    std::unique_ptr<uint8_t[]> buffer;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(MakeBioFromFile(Wide(pki.Path("ca.der")), bio, buffer, err, errText)) << Narrow(errText);
    // Asks for ten bytes more than the file has, so a BIO that delivers more than the file's
    // content would be noticed by the returned length.
    std::string read(bytes.size() + 10, '\0');
    EXPECT_EQ(BIO_read(bio, read.data(), int(read.size())), int(bytes.size()));
    read.resize(bytes.size());
    EXPECT_EQ(read, bytes);
    // At the end the read must give 0 without asking for a retry. An ordinary memory BIO answers
    // -1 with the retry flag when it is empty, which a reader could take for data still to come.
    EXPECT_EQ(BIO_read(bio, read.data(), 1), 0);
    EXPECT_FALSE(BIO_should_retry(bio));
    BIO_free(bio);

    EXPECT_FALSE(MakeBioFromFile(Wide(pki.Path("missing")), bio, buffer, err, errText));
    // The variable still held the BIO freed above, so null here shows that the function resets it
    // on failure and leaves no dangling pointer with the caller.
    EXPECT_EQ(bio, nullptr);
    EXPECT_EQ(err, ZotErrNotFound);
}

// ---- client certificate ---------------------------------------------------------------

TEST(ZotSslClientCert, LoadsCertificatesAndKeys)
{
    KV_REQUIRE_PKI(pki);
    SSL_CTX* ctx = nullptr;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(OpenSSL_Init_V23_global(ctx, nullptr, err, errText)) << Narrow(errText);

    enum What { Cert, Key };
    struct Case {
        What what;
        const char* file;
        // The cases show the meaning: 1 is PEM and 2 is DER. Other numbers, 0 and 3 here, are
        // refused with a message about the type, although the file itself is good.
        int type;
        const char* message; // null: loads
        ZotErrType kind;
    };
    const Case cases[] = {
        {Cert, "client.pem", 1, nullptr, ZotErrNone},
        {Cert, "client-combined.pem", 1, nullptr, ZotErrNone},
        {Cert, "client.der", 2, nullptr, ZotErrNone},
        {Cert, "client.pem", 2, "Failed to parse ASN1 certificate", ZotErrGeneral},
        {Cert, "garbage.pem", 1, "Failed to parse PEM certificate", ZotErrGeneral},
        {Cert, "client.pem", 3, "Bad certificate file type", ZotErrGeneral},
        {Cert, "client.pem", 0, "Bad certificate file type", ZotErrGeneral},
        {Key, "client.key", 1, nullptr, ZotErrNone},
        {Key, "client-combined.pem", 1, nullptr, ZotErrNone},
        {Key, "client-key.der", 2, nullptr, ZotErrNone},
        {Key, "client.pem", 1, "Failed to parse RSA PEM key", ZotErrGeneral},
        {Key, "client.pem", 2, "Failed to parse RSA ASN1 key", ZotErrGeneral},
        // An encrypted key is refused, never prompted for.
        {Key, "client-encrypted.key", 1, "Failed to parse RSA PEM key", ZotErrGeneral},
        {Key, "client.key", 3, "Bad private key file type", ZotErrGeneral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what == Cert ? "certificate " : "key ") + c.file + " type " +
                     std::to_string(c.type));
        // A new connection per case, so that a certificate or key loaded earlier cannot influence
        // whether the next one is accepted.
        SslPtr ssl(SSL_new(ctx));
        ASSERT_TRUE(ssl);
        // Reset before each call, since err still holds the kind of the previous case and a
        // successful load is expected to end with ZotErrNone.
        err = ZotErrNone;
        errText.Empty();
        const CStringW path = Wide(pki.Path(c.file));
        const bool ok = c.what == Cert ? OpenSSL_Use_Certificate(ssl.get(), path, c.type, err, errText)
                                       : OpenSSL_Use_RSAPrivateKey(ssl.get(), path, c.type, err, errText);
        EXPECT_EQ(ok, c.message == nullptr) << Narrow(errText);
        if (c.message) {
            EXPECT_EQ(errText, Wide(c.message));
        }
        EXPECT_EQ(err, c.kind);
        // Holds for refused files too. SSL_get_error looks at this queue, so an old entry could
        // make a later, healthy read or write on a connection look like a failure.
        EXPECT_EQ(ERR_peek_error(), 0u) << "stale entries left on the error queue";
    }

    // Certificate and key of the combined file belong together; a key of
    // another certificate does not.
    SslPtr ssl(SSL_new(ctx));
    const CStringW combined = Wide(pki.Path("client-combined.pem"));
    ASSERT_TRUE(OpenSSL_Use_Certificate(ssl.get(), combined, 1, err, errText));
    ASSERT_TRUE(OpenSSL_Use_RSAPrivateKey(ssl.get(), combined, 1, err, errText));
    EXPECT_EQ(SSL_check_private_key(ssl.get()), 1);

    SslPtr missing(SSL_new(ctx));
    // A file that does not exist is told apart from one that cannot be parsed: the kind is
    // ZotErrNotFound and the text names the file.
    EXPECT_FALSE(OpenSSL_Use_Certificate(missing.get(), Wide(pki.Path("none.pem")), 1, err, errText));
    EXPECT_EQ(err, ZotErrNotFound);
    EXPECT_NE(Narrow(errText).find("none.pem"), std::string::npos) << Narrow(errText);
}

// ---- OpenSSL's error queue ---------------------------------------------------------

TEST(ZotSslErrors, TextsOfTheQueue)
{
    ERR_clear_error();
    EXPECT_EQ(OpenSSL_GetLastErrorStr(true), u"");
    EXPECT_EQ(OpenSSL_GetAllErrorsStr(false), u"");

    // Two different errors are queued, the first with extra data that is formatted to "first 1",
    // so that the checks below can tell which of the two was taken.
    ERR_raise_data(ERR_LIB_X509, X509_R_BAD_X509_FILETYPE, "first %d", 1);
    ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
    // Peeking leaves the entry in place, so the next line still finds the same error as the oldest
    // one.
    const unsigned long firstCode = ERR_peek_error();
    // Takes the oldest entry off the queue, not the latest. Three errors are raised in this part
    // and one is consumed here, which is why the complete text further down has two lines.
    const std::string first = Narrow(OpenSSL_GetLastErrorStr(true));
    char hex[32];
    snprintf(hex, sizeof hex, "[%lx]", firstCode);
    EXPECT_NE(first.find(__FILE__), std::string::npos) << first;
    EXPECT_NE(first.find("bad x509 filetype"), std::string::npos) << first;
    EXPECT_NE(first.find(std::string(hex) + " (first 1)"), std::string::npos) << first;
    // OpenSSL_GetErrorText gives the middle part of the longer text: from "error:" up to the
    // bracket with the code, without file name and extra data.
    EXPECT_EQ(Narrow(OpenSSL_GetErrorText(firstCode)), first.substr(first.find("error:"), first.find('[') - first.find("error:")));

    ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
    // With false the file names are left out; the true used earlier put them in. The call also
    // empties the queue, as the last check confirms.
    const std::string all = Narrow(OpenSSL_GetAllErrorsStr(false));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
    EXPECT_EQ(all.find(__FILE__), std::string::npos) << all;
    EXPECT_NE(all.find("no start line"), std::string::npos) << all;
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// ---- mode bits -----------------------------------------------------------------------

TEST(ZotSslModeBits, SetVersionsOptionsAndCipherLists)
{
    SSL_CTX* ctx = nullptr;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(OpenSSL_Init_V23_global(ctx, nullptr, err, errText)) << Narrow(errText);

    // Two suites that tell the lists apart, from those this library has:
    // list B is list A without ECDHE-RSA-AES256-SHA, AES256-SHA,
    // ECDHE-RSA-AES128-SHA and AES128-SHA; list C is list A without its six
    // ECDHE suites with AES-256.
    const std::string inAandB =
        FirstKnownSuite(ctx, {"ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-SHA384",
                              "ECDHE-ECDSA-AES256-SHA384", "ECDHE-ECDSA-AES256-SHA"});
    const std::string inAandC = FirstKnownSuite(ctx, {"AES128-SHA", "AES256-SHA", "ECDHE-RSA-AES128-SHA"});
    ASSERT_FALSE(inAandB.empty()) << "the library has none of list A's ECDHE suites with AES-256";
    ASSERT_FALSE(inAandC.empty()) << "the library has none of the SHA-1 suites that list B leaves out";
    // Without a list bit the connection keeps the context's own list (the
    // system's policy), whatever that is. A list bit replaces it: a suite
    // of every list that the context's list leaves out comes in, when the
    // library has one.
    const std::vector<std::string> contextList = CipherNames(SSL_CTX_get_ciphers(ctx));
    // Stays empty when no candidate qualifies; the loop below then skips this one check instead of
    // failing on a library without such suites.
    std::string outsideTheContext;
    for (const char* name : {"CAMELLIA256-SHA", "CAMELLIA128-SHA", "DHE-RSA-CAMELLIA256-SHA", "SEED-SHA"}) {
        // Two conditions are needed: the context's list must lack the suite, and the library must
        // have it. The first alone would also hold for a suite that the library does not know,
        // which no list could bring in.
        if (!Contains(contextList, name) && FirstKnownSuite(ctx, {name}) == name) {
            outsideTheContext = name;
            break;
        }
    }

    enum InForce { kContext, kListA, kListB, kListC };
    struct Case {
        unsigned bits;
        int minVersion;
        bool padding;
        InForce list;
    };
    // 0x08 raises the minimum to TLS 1.3, as 0x0F shows against 0x07. 0x10 turns on padding. 0x20,
    // 0x40 and 0x80 choose list A, B and C, and the highest one set wins: 0x60 has A and B and
    // gives B, 0xE0 has all three and gives C.
    const Case cases[] = {
        {0x00, TLS1_2_VERSION, false, kContext}, {0x0F, TLS1_3_VERSION, false, kContext},
        {0x07, TLS1_2_VERSION, false, kContext}, {0x10, TLS1_2_VERSION, true, kContext},
        {0x30, TLS1_2_VERSION, true, kListA},    {0x60, TLS1_2_VERSION, false, kListB}, // B wins over A
        {0xE0, TLS1_2_VERSION, false, kListC}, // C wins over both
        {0x80, TLS1_2_VERSION, false, kListC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        SslPtr ssl(SSL_new(ctx));
        ASSERT_TRUE(ssl);
        OpenSSL_ApplyModeBits(ssl.get(), c.bits);
        EXPECT_EQ(SSL_get_min_proto_version(ssl.get()), c.minVersion);
        // Zero means that no upper limit is set, so the connection may use the highest version the
        // library supports.
        EXPECT_EQ(SSL_get_max_proto_version(ssl.get()), 0);
        EXPECT_EQ((SSL_get_options(ssl.get()) & SSL_OP_TLSEXT_PADDING) != 0, c.padding);
        EXPECT_NE(SSL_get_mode(ssl.get()) & SSL_MODE_AUTO_RETRY, 0u);
        const std::vector<std::string> names = CipherNames(SSL_get_ciphers(ssl.get()));
        if (c.list == kContext) {
            EXPECT_EQ(names, contextList);
        }
        else {
            // Two suites are enough to identify the list. With A both are present, with B just the
            // first, and with C just the second.
            EXPECT_EQ(Contains(names, inAandB), c.list != kListC) << inAandB;
            EXPECT_EQ(Contains(names, inAandC), c.list != kListB) << inAandC;
            if (!outsideTheContext.empty()) {
                EXPECT_TRUE(Contains(names, outsideTheContext)) << outsideTheContext;
            }
        }
        EXPECT_FALSE(Contains(names, "RC4-SHA"));
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// ---- end to end: vSocket against openssl s_server -------------------------------------

namespace {

// What one attempt led to. connectedAfterFailure has a meaning after a refused switch, while mode,
// exchanged and reply are filled after a successful one. If even the plain connection fails, the
// flags stay false and err and errText tell why.
struct Exchange {
    bool switched = false;
    ZotTermErr err;
    CStringW errText;
    CStringA mode;
    bool connectedAfterFailure = false;
    bool exchanged = false;
    std::string reply;
};

/** Connects to the server in the clear, switches to TLS checking host, and
 *  on success asks for the server's status page. */
Exchange RunExchange(int port, const char* host, unsigned modeBits, const CStringW& clientCert = CStringW())
{
    Exchange x;
    vSocket sock;
    sock.m_nConnectTimeout = 30;
    sock.m_nRecvTimeout = 30;
    sock.m_nSendTimeout = 30;
    if (!sock.ConnectSock("127.0.0.1", port, false, false, nullptr, x.err, x.errText))
        return x;
    x.switched = sock.SwitchToSecure(host, clientCert, modeBits, x.err, x.errText);
    if (!x.switched) {
        x.connectedAfterFailure = sock.IsConnected();
        return x;
    }
    x.mode = sock.GetSSLMode();
    CStringA reply;
    // The steps stop at the first failure, so err and errText describe that step. The HTTP/1.0
    // request matters: the server closes the connection after its page, and reading until the end
    // depends on that.
    x.exchanged = sock.SendString("GET / HTTP/1.0\r\n\r\n", x.err, x.errText) && sock.Flush(x.err, x.errText) &&
                  sock.RecvBufTillTheEnd(reply, x.err, x.errText);
    x.reply = reply.GetString();
    return x;
}

} // namespace

TEST(ZotSslEndToEnd, ChecksChainAndNameOverTls12And13)
{
    KV_REQUIRE_PKI(pki);
    TrustTestCa(pki);
    struct Case {
        const char* leaf;
        const char* version;
        const char* host;
        ZotErrType kind; // ZotErrNone: accepted
        // Checked as a prefix of two different texts: the TLS mode when the case is accepted, the
        // error text when it is refused.
        const char* message;
    };
    const Case cases[] = {
        {"san-only", "-tls1_3", "mail.site.test", ZotErrNone, "TLS1.3 "},
        {"san-only", "-tls1_2", "mail.site.test", ZotErrNone, "TLS1.2 "},
        {"wildcard", "-tls1_3", "MAIL.Site.Test", ZotErrNone, "TLS1.3 "},
        {"cn-only", "-tls1_2", "mail.site.test", ZotErrNone, "TLS1.2 "},
        {"ip", "-tls1_3", "127.0.0.1", ZotErrNone, "TLS1.3 "},
        {"san-only", "-tls1_3", "wrong.site.test", ZotErrAuth,
         "Name(s) in certificate ',other.test,mail.site.test' didn't match server name 'wrong.site.test'"},
        {"cn-and-san", "-tls1_2", "mail.site.test", ZotErrAuth, "Name(s) in certificate 'mail.site.test,other.test'"},
        {"wildcard", "-tls1_2", "site.test", ZotErrAuth, "Name(s) in certificate"},
        {"expired", "-tls1_3", "mail.site.test", ZotErrAuth,
         "No Certificate or it does not verify (error 10): certificate has expired"},
        {"untrusted", "-tls1_2", "mail.site.test", ZotErrAuth,
         "No Certificate or it does not verify (error 20): unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " " + c.version + " as " + c.host);
        TlsServer server;
        ASSERT_TRUE(server.Start(pki, c.leaf, {c.version}));
        const Exchange x = RunExchange(server.Port(), c.host, kZotDefaultTlsModeBits);
        if (c.kind == ZotErrNone) {
            ASSERT_TRUE(x.switched) << Narrow(x.errText);
            // rfind with start position 0 can match at the beginning alone, so this is a test for
            // a prefix.
            EXPECT_EQ(std::string(x.mode.GetString()).rfind(c.message, 0), 0u) << x.mode.GetString();
            EXPECT_TRUE(x.exchanged) << Narrow(x.errText);
            EXPECT_NE(x.reply.find("HTTP/1.0 200 ok"), std::string::npos) << x.reply;
        }
        else {
            EXPECT_FALSE(x.switched);
            EXPECT_EQ(x.err, c.kind);
            EXPECT_EQ(Narrow(x.errText).rfind(c.message, 0), 0u) << Narrow(x.errText);
            // After a failed check the socket must be closed, so that the caller cannot go on
            // sending in the clear or to a server whose identity was refused.
            EXPECT_FALSE(x.connectedAfterFailure);
        }
    }
}

TEST(ZotSslEndToEnd, NoVerifyDoesNotSkipTheCheck)
{
    KV_REQUIRE_PKI(pki);
    TrustTestCa(pki);
    TlsServer server;
    ASSERT_TRUE(server.Start(pki, "untrusted", {}));
    vSocket sock;
    sock.m_nRecvTimeout = 30;
    ZotTermErr err;
    CStringW errText;
    // Here the connect call itself runs the TLS handshake. With both flags true the certificate
    // from the unknown CA is still refused with ZotErrAuth, and no connection is left.
    EXPECT_FALSE(sock.ConnectSock("127.0.0.1", server.Port(), true, true, nullptr, err, errText));
    EXPECT_EQ(err, ZotErrAuth);
    EXPECT_NE(Narrow(errText).find("does not verify"), std::string::npos) << Narrow(errText);
    EXPECT_FALSE(sock.IsConnected());
}

TEST(ZotSslEndToEnd, ModeBitsReachTheHandshake)
{
    KV_REQUIRE_PKI(pki);
    TrustTestCa(pki);
    SSL_CTX* ctx = nullptr;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(OpenSSL_Init_V23_global(ctx, nullptr, err, errText)) << Narrow(errText);
    // The server's only suite is in list A but not in list C (the test
    // certificates have EC keys).
    const std::string notInC =
        FirstKnownSuite(ctx, {"ECDHE-ECDSA-AES256-GCM-SHA384", "ECDHE-ECDSA-AES256-SHA384", "ECDHE-ECDSA-AES256-SHA"});
    ASSERT_FALSE(notInC.empty()) << "the library has none of list A's ECDHE-ECDSA suites with AES-256";
    struct Case {
        std::vector<std::string> server;
        unsigned bits;
        bool ok;
    };
    // In the first case the client's minimum is TLS 1.3 and the server speaks just 1.2. In the
    // last, 0xA0 is 0x80 + 0x20, so list C wins over A and the server's single suite is no longer
    // offered. Both handshakes end without common ground.
    const Case cases[] = {
        {{"-tls1_2"}, 0x08, false}, // TLS 1.2 switched off
        {{"-tls1_3"}, 0x08, true},
        {{"-tls1_2", "-cipher", notInC}, 0x20, true},
        {{"-tls1_2", "-cipher", notInC}, 0xA0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        TlsServer server;
        ASSERT_TRUE(server.Start(pki, "san-only", c.server));
        const Exchange x = RunExchange(server.Port(), "mail.site.test", c.bits);
        EXPECT_EQ(x.switched && x.exchanged, c.ok) << Narrow(x.errText);
        if (!c.ok) {
            // A handshake that finds no common version or suite counts as a network error.
            // ZotErrAuth stays reserved for certificates that were received and refused.
            EXPECT_EQ(x.err, ZotErrNetwork);
            EXPECT_EQ(Narrow(x.errText).rfind("cannot switch to SSL mode: rc=", 0), 0u) << Narrow(x.errText);
        }
    }
}

TEST(ZotSslEndToEnd, ServerThatRequiresAClientCertificate)
{
    KV_REQUIRE_PKI(pki);
    TrustTestCa(pki);
    const CStringW combined = Wide(pki.Path("client-combined.pem"));
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        TlsServer server;
        // The capital V in -Verify makes the client certificate mandatory, and -CAfile names the
        // CA that the server checks it against. The client's certificate is signed by that CA.
        ASSERT_TRUE(server.Start(pki, "san-only", {version, "-Verify", "1", "-CAfile", pki.Path("ca.pem")}));

        // Without a certificate the server ends the exchange: in the
        // handshake with TLS 1.2, at the first read with TLS 1.3.
        const Exchange without = RunExchange(server.Port(), "mail.site.test", kZotDefaultTlsModeBits);
        // Both flags are looked at together because the switch alone may succeed: in TLS 1.3 the
        // client finishes its side before the server has judged the missing certificate.
        EXPECT_FALSE(without.switched && without.exchanged);
        EXPECT_EQ(without.reply.find("200 ok"), std::string::npos);

        const Exchange with = RunExchange(server.Port(), "mail.site.test", kZotDefaultTlsModeBits, combined);
        ASSERT_TRUE(with.switched) << Narrow(with.errText);
        EXPECT_TRUE(with.exchanged) << Narrow(with.errText);
        EXPECT_NE(with.reply.find("HTTP/1.0 200 ok"), std::string::npos) << with.reply;
        // The status page shows the client's certificate, so its name in the reply proves that the
        // certificate from the combined file was really sent.
        EXPECT_NE(with.reply.find("Kelvanor Client"), std::string::npos) << with.reply;
    }
}

// ---- the system's TLS policy ------------------------------------------------------------

namespace {

// One of the tests compares this with the value that was set before main, character by character.
// DataDir() and KV_TEST_DATA_DIR therefore have to spell the folder in the same way.
std::string TestConfiguration()
{
    return kvtest::DataDir() + "/ssl/openssl-test.cnf";
}

/** A strict policy of the kind distributions ship (no finite-field DHE, no
 *  DSA, no RSA key exchange, no SHA-1 suites, elliptic-curve groups only). */
std::string StrictPolicy()
{
    return kvtest::DataDir() + "/ssl/strict-policy.cnf";
}

/** One exchange of kv_tls_client_peer, as it reported it. */
struct PeerExchange {
    // Stays false for a nonzero exit code and for output that does not parse, so a crash cannot
    // pass for a refused handshake.
    bool ran = false; // the program ended by itself and reported
    bool ok = false;
    std::string mode;
    // The number of a ZotErrType as the other process printed it; it is compared with the
    // enumerators of this program.
    int kind = 0;
    bool open = false;
    std::string text;
    std::string line; // the whole report, for the messages
};

/** Runs our client in a process of its own under the configuration file
 *  (OpenSSL reads one configuration per process): vSocket against
 *  127.0.0.1:port as mail.site.test with the mode bits, or, with http set,
 *  ZotHttp asking for https://127.0.0.1:port/ with its own mode bits. */
PeerExchange RunClientPeer(const std::string& configuration, const TestPki& pki, int port, unsigned bits,
                           bool http = false)
{
    // env replaces OPENSSL_CONF for the child alone. The environment of the test program and of
    // the servers it starts is left as it was.
    std::vector<std::string> argv = {kvtest::FindPeer("env"), "OPENSSL_CONF=" + configuration, KV_TLS_CLIENT_PEER};
    if (http)
        argv.insert(argv.end(), {"http", pki.Path("ca.pem"), "127.0.0.1", std::to_string(port)});
    else
        argv.insert(argv.end(),
                    {"socket", pki.Path("ca.pem"), "mail.site.test", std::to_string(port), std::to_string(bits)});
    PeerExchange x;
    std::string out;
    const int rc = kvtest::RunPeer(argv, "", out);
    x.line = "rc " + std::to_string(rc) + ": " + out;
    if (rc != 0)
        return x;
    // The report is either "ok" and the TLS mode, or "failed", the error kind, 0 or 1 for an open
    // socket, and the error text. The blanks before the last part are skipped first, because
    // getline would otherwise keep them.
    std::istringstream in(out);
    std::string word;
    in >> word;
    if (word == "ok") {
        x.ran = x.ok = true;
        in >> std::ws;
        std::getline(in, x.mode);
    }
    else if (word == "failed") {
        int open = 0;
        // ran becomes true when both numbers were read. A report that breaks off after "failed" is
        // not accepted as a clear failure.
        x.ran = bool(in >> x.kind >> open);
        x.open = open != 0;
        in >> std::ws;
        std::getline(in, x.text);
    }
    return x;
}

/** Failed as a refused handshake, not as success, a crash or a hang, and
 *  closed the socket. */
bool IsClearTlsFailure(const PeerExchange& x)
{
    // Checks ran first: a default PeerExchange also has ok and open set to false, and without this
    // it would look partly like an orderly refusal.
    return x.ran && !x.ok && x.kind == ZotErrNetwork && x.text.find("cannot switch to SSL mode: rc=") != std::string::npos &&
           !x.open;
}

/**
 * A TLS 1.2 suite that the client's own list (no list bit) offers under the
 * tests' configuration and the strict policy takes away, from what this
 * library has: RSA or finite-field DHE key exchange first, else a SHA-1
 * suite. Gives the leaf to serve it with, or empty.
 */
std::string SuiteTheStrictPolicyTakesAway(SSL_CTX* ctx, std::string& leaf)
{
    const std::vector<std::string> offered = CipherNames(SSL_CTX_get_ciphers(ctx));
    // Two passes over the same list: the first looks for a suite with RSA or DHE key exchange, and
    // the second accepts an ECDHE suite with SHA-1 if the first found nothing.
    for (const bool byKeyExchange : {true, false}) {
        STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(ctx);
        for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
            const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
            // TLS 1.3 suites are not chosen by the -cipher option that the server is started with,
            // so they cannot serve as its single suite.
            if (std::string(SSL_CIPHER_get_version(cipher)) == "TLSv1.3")
                continue;
            const int kx = SSL_CIPHER_get_kx_nid(cipher);
            const int auth = SSL_CIPHER_get_auth_nid(cipher);
            const bool taken = byKeyExchange ? (kx == NID_kx_rsa || kx == NID_kx_dhe)
                                             : (kx == NID_kx_ecdhe && SSL_CIPHER_get_digest_nid(cipher) == NID_sha1);
            // Suites that authenticate by other means, such as anonymous or pre-shared key ones,
            // are passed over because no test certificate could serve them.
            if (!taken || (auth != NID_auth_rsa && auth != NID_auth_ecdsa))
                continue;
            // The leaf has to fit the suite's authentication: "rsa" has an RSA key and "san-only"
            // an elliptic-curve key. With the wrong kind of key the server could not use the suite
            // under either policy.
            leaf = auth == NID_auth_rsa ? "rsa" : "san-only";
            return SSL_CIPHER_get_name(cipher);
        }
    }
    return {};
}

} // namespace

TEST(ZotSslSystemPolicy, TheTestsRunUnderTheirOwnConfiguration)
{
    // Set before main, whatever the environment gave, and passed on to the
    // peers the tests start.
    const char* configuration = getenv("OPENSSL_CONF");
    // An assertion, not an expectation, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(std::string(configuration), TestConfiguration());

    // Its cipher string is the library's own default list.
    SSL_CTX* ctx = nullptr;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(OpenSSL_Init_V23_global(ctx, nullptr, err, errText)) << Narrow(errText);
    SslPtr ssl(SSL_new(ctx));
    // The connection is set to the library's default list explicitly and then compared with what
    // the context took from the configuration. Names and order must both agree.
    ASSERT_TRUE(ssl && SSL_set_cipher_list(ssl.get(), "DEFAULT") == 1);
    EXPECT_EQ(CipherNames(SSL_get_ciphers(ssl.get())), CipherNames(SSL_CTX_get_ciphers(ctx)));
}

TEST(ZotSslSystemPolicy, AStrictPolicyStillReachesModernPeersAndRefusesWhatItTakesAway)
{
    KV_REQUIRE_PKI(pki);
    // The servers run under the tests' configuration; only the client runs
    // under the strict policy.
    struct Modern {
        std::vector<std::string> server;
        unsigned bits;
        const char* mode;
    };
    const Modern modern[] = {
        {{"-tls1_3"}, kZotDefaultTlsModeBits, "TLS1.3 "},
        {{"-tls1_2"}, kZotDefaultTlsModeBits, "TLS1.2 ECDHE-"},
        {{"-tls1_2"}, 0x10, "TLS1.2 ECDHE-"}, // no list bit: the policy's own list
    };
    for (const auto& c : modern) {
        SCOPED_TRACE(c.server[0] + " bits " + std::to_string(c.bits));
        TlsServer server;
        ASSERT_TRUE(server.Start(pki, "san-only", c.server));
        const PeerExchange x = RunClientPeer(StrictPolicy(), pki, server.Port(), c.bits);
        EXPECT_TRUE(x.ok) << x.line;
        EXPECT_EQ(x.mode.rfind(c.mode, 0), 0u) << x.line;
    }
    for (const char* version : {"-tls1_3", "-tls1_2"}) {
        SCOPED_TRACE(std::string("ZotHttp ") + version);
        TlsServer server;
        ASSERT_TRUE(server.Start(pki, "ip", {version}));
        const PeerExchange x = RunClientPeer(StrictPolicy(), pki, server.Port(), 0, true);
        EXPECT_TRUE(x.ok) << x.line;
    }

    // A server whose only suite the policy takes away: the same client
    // connects under the tests' configuration and fails clearly under the
    // policy, its socket closed.
    SSL_CTX* ctx = nullptr;
    ZotTermErr err;
    CStringW errText;
    ASSERT_TRUE(OpenSSL_Init_V23_global(ctx, nullptr, err, errText)) << Narrow(errText);
    std::string leaf;
    const std::string suite = SuiteTheStrictPolicyTakesAway(ctx, leaf);
    // If no suite were found, the comparison below would test nothing, so this is a failure and
    // not a silent skip.
    ASSERT_FALSE(suite.empty()) << "the library's default list has no RSA, DHE or SHA-1 suite of TLS 1.2";
    {
        SCOPED_TRACE("only " + suite);
        TlsServer server;
        ASSERT_TRUE(server.Start(pki, leaf, {"-tls1_2", "-cipher", suite}));
        // The control run: the same server and the same bits, with the other configuration. Its
        // success shows that server, certificate and suite work together, so the refusal that
        // follows can only come from the policy. 0x10 has no list bit, since a list bit would
        // replace the policy's own list.
        const PeerExchange kept = RunClientPeer(TestConfiguration(), pki, server.Port(), 0x10);
        EXPECT_TRUE(kept.ok) << kept.line;
        EXPECT_EQ(kept.mode, "TLS1.2 " + suite) << kept.line;
        const PeerExchange refused = RunClientPeer(StrictPolicy(), pki, server.Port(), 0x10);
        EXPECT_TRUE(IsClearTlsFailure(refused)) << refused.line;
    }

    // A TLS 1.3 server whose only group the policy takes away: the first of
    // the groups outside the policy's that this library shares with the
    // client under the tests' configuration.
    bool groupFound = false;
    for (const char* group : {"X448", "ffdhe2048", "ffdhe3072", "ffdhe4096"}) {
        SCOPED_TRACE(std::string("only group ") + group);
        TlsServer server;
        // Start also fails when the server ends because of an unknown group name. That is expected
        // on some machines, so it is no test failure here.
        if (!server.Start(pki, "ip", {"-tls1_3", "-groups", group}))
            continue; // the library does not know the group
        const PeerExchange kept = RunClientPeer(TestConfiguration(), pki, server.Port(), 0, true);
        // The server may know a group that the client does not offer by default. Such a group says
        // nothing about the policy, and the next one is tried.
        if (!kept.ok)
            continue;
        groupFound = true;
        const PeerExchange refused = RunClientPeer(StrictPolicy(), pki, server.Port(), 0, true);
        EXPECT_TRUE(IsClearTlsFailure(refused)) << refused.line;
        break;
    }
    // At least one group must have gone through both runs. Otherwise the loop could skip all four
    // and the test would pass without having checked a refusal.
    EXPECT_TRUE(groupFound) << "no group outside the policy's connects under the tests' configuration";
}
