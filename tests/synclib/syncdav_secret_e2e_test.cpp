// A side whose address carries a user and password ("https://joe:S3cret@…")
// that fails to connect or to find its root: the job's log file, the
// library's log, the run's output and result, and every file the run wrote
// name the address without the password. Each run is the job program's own
// process against real servers on 127.0.0.1 (nginx and apache2) with
// certificates made by openssl.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "JobRunnerProcess.h"
#include "support/DavServers.h"
#include "support/Peer.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "S3cret";

/** Beside the test PKI: a self-signed leaf and an expired leaf of the test
 *  CA, both for 127.0.0.1. "$1" is the folder, "$2" the openssl program. */
constexpr char kMorePkiScript[] = R"sh(
set -e
cd "$1"
O="$2"
exec 2>>pki.log
"$O" req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout selfsigned.key \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -days 30 -out selfsigned.pem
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
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = optional
EOF
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out expired.key
printf 'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >expired.ext
"$O" req -new -key expired.key -subj /CN=127.0.0.1 -out expired.csr
"$O" ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem -notext \
    -startdate 20200101000000Z -enddate 20210101000000Z -extfile expired.ext
)sh";

class DavSecrets : public kvtest::ScratchDirTest
{
public:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        chmod(m_root.c_str(), 0755);
        const std::string openssl = kvtest::FindPeer("openssl");
        ASSERT_FALSE(openssl.empty()) << "openssl is not installed";
        std::string out;
        for (const char* script : {kvtest::kDavPkiScript, kMorePkiScript})
            ASSERT_EQ(kvtest::RunPeer({"/bin/sh", "-c", script, "sh", m_root, openssl}, "", out), 0)
                << ReadFile("pki.log");
    }

    /** Every place the run may have put the password: its output, then the
     *  name and content of each file below the run's own folders. */
    std::vector<std::string> PlacesWithPassword(const std::string& output) const
    {
        std::vector<std::string> found;
        if (output.find(kPassword) != std::string::npos)
            found.push_back("the run's output");
        for (const char* folder : {"l", "d", "logs"}) {
            for (const auto& e : fs::recursive_directory_iterator(Path(folder))) {
                if (e.path().string().find(kPassword) != std::string::npos)
                    found.push_back("the name " + e.path().string());
                if (!e.is_regular_file())
                    continue;
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream body;
                body << in.rdbuf();
                if (body.str().find(kPassword) != std::string::npos)
                    found.push_back(e.path().string() + ":\n" + body.str());
            }
        }
        return found;
    }
    /** The text of the job's log files (all but the library's log). */
    std::string JobLogs() const
    {
        std::string text;
        for (const auto& e : fs::directory_iterator(Path("logs")))
            if (e.path().extension() == ".log" && e.path().filename() != "library.log") {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream body;
                body << in.rdbuf();
                text += body.str();
            }
        return text;
    }
};

TEST_F(DavSecrets, NoFailureToConnectOrToFindTheRootNamesThePassword)
{
    struct Case
    {
        const char* name;
        bool serve;                      // else nothing listens at the port
        kvtest::DavServerKind kind;
        const char* cert;                // the server's certificate pair
        const char* path;
        bool createRoot;
        const char* expected;            // in the run's result, with the address shown as joe@…
    };
    const Case cases[] = {
        {"refused", false, kvtest::DavServerKind::Nginx, "leaf", "/dav/", false, "Cannot connect to https://joe@"},
        {"wrong name", true, kvtest::DavServerKind::Nginx, "wrongname", "/dav/", false,
         "Cannot connect to https://joe@"},
        {"self-signed", true, kvtest::DavServerKind::Nginx, "selfsigned", "/dav/", false,
         "Cannot connect to https://joe@"},
        {"expired", true, kvtest::DavServerKind::Nginx, "expired", "/dav/", false, "Cannot connect to https://joe@"},
        {"unknown CA", true, kvtest::DavServerKind::Apache, "unknown", "/dav/", false,
         "Cannot connect to https://joe@"},
        {"404 root", true, kvtest::DavServerKind::Nginx, "leaf", "/dav/missing/", false,
         "Root folder does not exist: https://joe@"},
        // Below a file on the server: missing, and no folder can be made there.
        {"root that cannot be made", true, kvtest::DavServerKind::Nginx, "leaf", "/dav/a-file/root/", true,
         "Cannot create root folder: https://joe@"},
        {"no WebDAV at the root", true, kvtest::DavServerKind::Nginx, "leaf", "/plain/missing/", true, "joe@"},
        {"wrong password", true, kvtest::DavServerKind::Apache, "leaf", "/private/", false, "joe@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"l", "d", "logs"}) {
            fs::remove_all(Path(folder));
            fs::create_directories(Path(folder));
        }
        std::unique_ptr<kvtest::DavServer> server;
        int port = kvhttp::FreePort();
        if (c.serve) {
            server = std::make_unique<kvtest::DavServer>(c.kind, m_root);
            ASSERT_TRUE(server->Start(c.cert));
            std::ofstream(server->DavDir() + "/a-file") << "a file\n";
            port = server->TlsPort();
        }
        const std::string right = "https://joe:" + std::string(kPassword) + "@127.0.0.1:" + std::to_string(port) + c.path;
        std::vector<std::string> args = {"--left", "file://" + Path("l"), "--right", right, "--data", Path("d"),
                                         "--name", "Secrets", "--test-ca", Path("ca.pem"), "--engine",
                                         "--include-system", "--log-folder", Path("logs")};
        if (c.createRoot)
            args.push_back("--create-root");
        kvsync::Runner run(args);
        EXPECT_EQ(run.Wait(), 1) << run.Output();
        const std::string out = run.Output();
        if (server)
            server->Stop();
        const size_t result = out.rfind("ERROR ");
        ASSERT_NE(result, std::string::npos) << out;
        EXPECT_NE(out.find(c.expected, result), std::string::npos) << out;
        // The job's log file has the failure too, so the search below looks where it matters.
        EXPECT_NE(JobLogs().find("joe@127.0.0.1"), std::string::npos) << JobLogs();
        for (const std::string& place : PlacesWithPassword(out))
            ADD_FAILURE() << "the password is in " << place;
    }
}

} // namespace
