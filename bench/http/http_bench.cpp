// Download and upload of 64 MiB over loopback, plain and TLS, by the
// system's HTTP client and by libcurl against the same nginx. The benchmark
// starts nginx itself in a scratch folder (on /dev/shm when there is one, so
// that the server's disk does not set the pace) on free 127.0.0.1 ports, with
// a test certification authority made by the openssl program; both clients
// trust that authority only.
//
// Each client keeps one connection open for all the iterations of a
// benchmark. Downloads stream the file into a 1 MiB buffer and drop it;
// uploads send the same 64 MiB buffer with PUT (nginx's WebDAV module stores
// it). Throughput is bytes_per_second; the ratio of interest is
// Zot/Curl for the same direction and transport.
//
//   build/bench/http_bench [--benchmark_filter=Download]

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/Daemon.h"
#include "support/Peer.h"
#include "zot-http.h"
#include "zot-ssl.h"

namespace {

// The served file, the upload buffer, the length checks and the throughput all rest on this size.
// Keep it a multiple of 1 MiB: the file is written in whole 1 MiB blocks, so any other size would
// make it longer than the downloads expect.
constexpr int64_t kFileBytes = 64 * 1024 * 1024;
// Passed to the system's client as a 32-bit length, so it has to fit in uint32_t. A download of 64
// MiB takes at least 64 pieces of this size.
constexpr size_t kRecvPiece = 1024 * 1024;

/** The test authority and a server certificate for 127.0.0.1; "$1" is the
 *  folder, "$2" the openssl program. */
const char kPkiScript[] = R"sh(
set -e
cd "$1"
O="$2"
exec 2>pki.log
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
"$O" req -x509 -new -key ca.key -subj "/CN=Kelvanor Bench CA" -days 30 -out ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key
printf 'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >leaf.ext
"$O" req -new -key leaf.key -subj "/CN=127.0.0.1" -out leaf.csr
"$O" x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x1234 -days 30 -extfile leaf.ext -out leaf.pem
)sh";

// Searches PATH first, then the usual system folders, since nginx often lives in an sbin folder
// that an ordinary user's PATH leaves out. Empty entries are skipped, so an unset PATH simply
// leaves the fallback folders. Returns an empty string when no folder has an executable of that
// name.
std::string FindProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// The port stays 0 from the initialiser, which makes the kernel choose a free one at bind.
// getsockname then reads the choice back, which has to happen before the socket is closed.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

/** nginx with the 64 MiB file, its certificates and a WebDAV folder, for the
 *  whole run; stopped and removed at program end. */
class Server
{
public:
    // Built on the first call, which Prepare makes ahead of the timed loop, and destroyed at
    // program exit. A failed start is not tried again: each later benchmark is skipped with the
    // same stored error.
    static Server& Get()
    {
        static Server server;
        return server;
    }
    bool Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    std::string Url(bool tls, const char* path) const
    {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(tls ? m_tlsPort : m_port) +
               path;
    }
    std::string CaFile() const { return m_root + "/ca.pem"; }

    ~Server()
    {
        m_nginx.Stop(); // before its folder goes
        if (!m_root.empty()) {
            // With an error code, remove_all reports a failed removal instead of throwing; an
            // exception leaving a destructor would end the program.
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
        }
    }

private:
    // Start runs in the body, not in the initialiser list, because it uses m_nginx and the ports,
    // which are declared after m_error and would not be constructed yet.
    Server() { m_error = Start(); }

    // Returns an empty string on success, otherwise the text the benchmarks are skipped with. The
    // steps depend on each other: the certificates, the file and the configuration must be on disk
    // before nginx starts.
    std::string Start()
    {
        const std::string nginx = FindProgram("nginx");
        const std::string openssl = FindProgram("openssl");
        if (nginx.empty() || openssl.empty())
            return "nginx and openssl are needed (scripts/setup installs them)";
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/kv-http-bench-XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards. It makes the folder accessible to its owner only.
        if (!mkdtemp(pattern.data()))
            return "cannot make a scratch folder";
        m_root = pattern;
        // nginx may read as nobody.
        chmod(m_root.c_str(), 0755);
        const std::string log = m_root + "/run.log";
        std::string output;
        // With sh -c, the first argument after the script becomes $0. The extra "sh" fills that
        // place, so that the folder arrives as $1 and the openssl program as $2.
        if (kvtest::RunPeer({"/bin/sh", "-c", kPkiScript, "sh", m_root, openssl}, "", output) != 0)
            return "cannot make the test certificates (see " + m_root + "/pki.log)";
        std::filesystem::create_directories(m_root + "/www/dav");
        // Set by chmod because the process's umask can take bits away from the mode a new folder
        // is created with.
        chmod((m_root + "/www").c_str(), 0777);
        chmod((m_root + "/www/dav").c_str(), 0777);
        {
            // The braces around this part close the stream, so the file is complete before nginx
            // serves it.
            std::ofstream out(m_root + "/www/big.bin", std::ios::binary);
            std::vector<char> block(1 << 20);
            // Gives a pattern that repeats every 251 bytes: 0, 131, 11 (262 % 251) and so on. The
            // clients compare only the length received, never these bytes.
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = char(i * 131 % 251);
            for (int64_t done = 0; done < kFileBytes; done += int64_t(block.size()))
                out.write(block.data(), std::streamsize(block.size()));
            // A failed write leaves the stream in its error state, so one check after the loop
            // covers all 64 blocks.
            if (!out)
                return "cannot write the 64 MiB file";
        }
        chmod((m_root + "/www/big.bin").c_str(), 0644);
        chmod((m_root + "/leaf.key").c_str(), 0644);

        m_port = FreePort();
        m_tlsPort = FreePort();
        const std::string r = m_root;
        // Both servers share these locations, so the plain and TLS runs differ only in transport.
        // nginx first writes an upload to a temporary file and then moves it to its final name;
        // with both in the same folder the move is a rename, not a second copy of 64 MiB.
        const std::string locations = "    root " + r + "/www;\n" +
                                      "    location /dav/ { dav_methods PUT; client_body_temp_path " + r +
                                      "/www/dav; }\n";
        // The limits keep nginx's defaults out of the measurement: keepalive_requests stops it
        // from closing the connection after its usual number of requests, and client_max_body_size
        // admits the 64 MiB body, which the default of 1 MiB would refuse. The temporary paths
        // keep nginx's working files inside the scratch folder.
        const std::string conf =
            "worker_processes 1;\nerror_log " + r + "/nginx-error.log;\npid " + r + "/nginx.pid;\n" +
            "events { worker_connections 64; }\nhttp {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n" +
            "  keepalive_requests 100000;\n  client_max_body_size 100m;\n  client_body_buffer_size 1m;\n" +
            "  client_body_temp_path " + r + "/body;\n  proxy_temp_path " + r + "/proxy;\n" +
            "  fastcgi_temp_path " + r + "/fcgi;\n  uwsgi_temp_path " + r + "/uwsgi;\n  scgi_temp_path " + r +
            "/scgi;\n" + "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + ";\n" + locations +
            "  }\n  server {\n    listen 127.0.0.1:" + std::to_string(m_tlsPort) + " ssl;\n" +
            "    ssl_certificate " + r + "/leaf.pem;\n    ssl_certificate_key " + r + "/leaf.key;\n" + locations +
            "  }\n}\n";
        {
            // Closed at the end of this block, so that the whole text is on disk when nginx reads
            // it.
            std::ofstream out(r + "/nginx.conf");
            out << conf;
        }
        // With both switches off, nginx stays in the foreground as a single process, so the
        // process started here is the very one that serves and has to be stopped.
        const ::testing::AssertionResult started = m_nginx.Start(
            {nginx, "-p", r, "-c", r + "/nginx.conf", "-g", "daemon off; master_process off;"}, {m_port, m_tlsPort},
            log);
        if (!started)
            return started.message();

        // ZotClient sets no authority of its own, so it is added once here; CurlClient gives the
        // same ca.pem to each handle.
        ZotTermErr err;
        CStringW text;
        if (!OpenSSL_AddTestRootCertificates(CStringW(CaFile().c_str()), err, text))
            return "cannot trust the test authority";
        return {};
    }

    // Empty until the scratch folder exists, which tells the destructor whether there is anything
    // to remove.
    std::string m_root;
    std::string m_error;
    kvtest::Daemon m_nginx;
    int m_port = 0;
    int m_tlsPort = 0;
};

// Made once and kept until the program ends, so both clients send identical bytes and may hold
// plain pointers into them during a transfer.
const std::vector<uint8_t>& UploadBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(static_cast<size_t>(kFileBytes));
        uint32_t x = 7;
        for (auto& b : v) {
            // A linear congruential generator with a fixed seed, so every run sends the same data.
            // The unsigned product wraps modulo 2^32 by definition. The top byte is taken because
            // the low bits of such a generator repeat quickly: the first step gives 1025555898,
            // whose top byte is 61.
            x = x * 1664525u + 1013904223u;
            b = uint8_t(x >> 24);
        }
        return v;
    }();
    return bytes;
}

// Turns the client's wide error text into the narrow text the benchmark library takes. Each unit
// outside ASCII becomes one question mark, so a surrogate pair gives two.
std::string Narrow(const CStringW& text)
{
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
        out += text[i] < 0x80 ? char(text[i]) : '?';
    return out;
}

// On false the run is already marked as skipped, and the caller must return without entering its
// loop.
bool Prepare(benchmark::State& state)
{
    Server& server = Server::Get();
    if (!server.Ready()) {
        state.SkipWithError(server.Error().c_str());
        return false;
    }
    return true;
}

// Called only after a loop without errors, so a skipped run reports no throughput. Ten iterations
// count as 640 MiB.
void Finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    state.SetLabel(state.range(0) ? "tls" : "plain");
}

// ---- the system's client ------------------------------------------------------------------------

/** One kept-alive connection to nginx for a benchmark. */
class ZotClient
{
public:
    explicit ZotClient(bool tls) : m_tls(tls) {}

    bool Download(std::vector<char>& buffer, std::string& error)
    {
        ZotHttpTxn txn;
        txn.m_sMethodA = "GET";
        txn.m_nRecvMode = 1;
        if (!Send(txn, "/big.bin", error))
            return false;
        ZotHttpRequest req;
        ZotTermErr err;
        CStringW text;
        int64_t total = 0;
        // The end of the body is told by m_bBodyDone, not by a count of zero. Each piece
        // overwrites the one before in the buffer.
        while (!txn.m_bBodyDone) {
            uint32_t got = 0;
            if (!ZotHttpRecvBodyBuf(m_conn, req, txn, buffer.data(), uint32_t(buffer.size()), got, err, text)) {
                error = Narrow(text);
                return false;
            }
            total += got;
        }
        // Finishes the exchange before the length is judged, as the next iteration sends its
        // request on this same connection.
        ZotHttpRecvBodyClose(m_conn, req, txn, err, text);
        if (total != kFileBytes) {
            error = "short download";
            return false;
        }
        return true;
    }

    bool Upload(std::string& error)
    {
        const auto& bytes = UploadBytes();
        ZotHttpTxn txn;
        txn.m_sMethodA = "PUT";
        txn.m_nBodyType = 1;
        txn.m_pBody = bytes.data();
        txn.m_nBodyLen = int64_t(bytes.size());
        if (!Send(txn, "/dav/up.bin", error))
            return false;
        // The server answers 201 when the PUT creates the file and 204 when it replaces it. Both
        // clients write the same name, so most uploads replace.
        if (txn.m_nStatus != 201 && txn.m_nStatus != 204) {
            error = "unexpected status " + std::to_string(txn.m_nStatus);
            return false;
        }
        return true;
    }

private:
    // The first call opens the connection from a full URL; later calls only set the path and reuse
    // it. Opening here, and not in the constructor, puts the connection set-up and TLS handshake
    // into the first iteration, just as libcurl connects in its first transfer.
    bool Send(ZotHttpTxn& txn, const char* path, std::string& error)
    {
        ZotTermErr err;
        CStringW text;
        bool ok;
        if (!m_open) {
            ZotHttpConnectoid record;
            record.m_sUrl = CStringW(Server::Get().Url(m_tls, path).c_str());
            record.m_bUseProxy = false;
            ok = ZotHttpOpenConn(record, m_conn, txn, nullptr, err, text) && txn.SendReceiveTxn(m_conn, err, text);
            // Set only when the open and the first exchange both succeeded.
            m_open = ok;
        } else {
            txn.m_sPathA = path;
            ok = txn.SendReceiveTxn(m_conn, err, text);
        }
        if (!ok)
            error = Narrow(text);
        return ok;
    }

    bool m_tls;
    bool m_open = false;
    ZotHttpConnection m_conn;
};

void BM_ZotDownload(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    ZotClient client(state.range(0) != 0);
    // Allocated once, outside the timed loop.
    std::vector<char> buffer(kRecvPiece);
    for (auto _ : state) {
        std::string error;
        if (!client.Download(buffer, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    Finish(state);
}

void BM_ZotUpload(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    ZotClient client(state.range(0) != 0);
    for (auto _ : state) {
        std::string error;
        if (!client.Upload(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    Finish(state);
}

// ---- libcurl ------------------------------------------------------------------------------------

size_t CurlSink(char*, size_t size, size_t count, void* total)
{
    *static_cast<int64_t*>(total) += int64_t(size * count);
    // libcurl takes any other count as a write error and aborts the transfer, so the whole piece
    // is reported as consumed.
    return size * count;
}

// Borrows the upload bytes and keeps the position between CurlSource calls; it has to outlive the
// transfer.
struct UploadCursor
{
    const uint8_t* bytes;
    size_t left;
};

size_t CurlSource(char* out, size_t size, size_t count, void* cursor)
{
    auto* c = static_cast<UploadCursor*>(cursor);
    // Never hands out more than is left. Once left is 0 the function returns 0, which libcurl
    // reads as the end of the body.
    const size_t n = std::min(size * count, c->left);
    std::copy(c->bytes, c->bytes + n, out);
    c->bytes += n;
    c->left -= n;
    return n;
}

/** One easy handle (and so one kept-alive connection) for a benchmark. */
class CurlClient
{
public:
    explicit CurlClient(bool tls) : m_tls(tls), m_curl(curl_easy_init())
    {
        // The star turns off proxies for every host, including those named in the environment, to
        // match m_bUseProxy = false in the other client.
        curl_easy_setopt(m_curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, Server::Get().CaFile().c_str());
        // libcurl reads these options as long from a variable argument list, hence the casts. Both
        // sizes are the largest it accepts.
        curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, long(CURL_MAX_READ_SIZE));
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD_BUFFERSIZE, long(2 * 1024 * 1024));
        // No "Expect: 100-continue" round trip before the upload body.
        m_headers = curl_slist_append(nullptr, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    }
    ~CurlClient()
    {
        // libcurl does not copy the header list, so the handle that refers to it goes first.
        curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_headers);
    }
    // A copy would clean up the same handle and list twice.
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    bool Download(std::string& error)
    {
        int64_t total = 0;
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(m_curl, CURLOPT_URL, Server::Get().Url(m_tls, "/big.bin").c_str());
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CurlSink);
        // Points to a local of this call, so it must be set again for each transfer; the handle
        // keeps the old address after the function returns.
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &total);
        if (!Perform(200, error))
            return false;
        if (total != kFileBytes) {
            error = "short download";
            return false;
        }
        return true;
    }

    bool Upload(std::string& error)
    {
        const auto& bytes = UploadBytes();
        UploadCursor cursor{bytes.data(), bytes.size()};
        // Receives the count of any response body. Without a write function libcurl would print
        // that body to standard output.
        int64_t ignored = 0;
        curl_easy_setopt(m_curl, CURLOPT_URL, Server::Get().Url(m_tls, "/dav/up.bin").c_str());
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(m_curl, CURLOPT_READFUNCTION, &CurlSource);
        curl_easy_setopt(m_curl, CURLOPT_READDATA, &cursor);
        // Announces the length up front; with an unknown size libcurl would send the body in
        // chunked encoding over HTTP/1.1.
        curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &CurlSink);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &ignored);
        return Perform(0, error);
    }

private:
    // A wantStatus of 0 accepts either success status of a PUT. The status needs its own check
    // because libcurl by default reports CURLE_OK for a completed exchange even when the server
    // answered with an error such as 404.
    bool Perform(long wantStatus, std::string& error)
    {
        const CURLcode rc = curl_easy_perform(m_curl);
        if (rc != CURLE_OK) {
            error = curl_easy_strerror(rc);
            return false;
        }
        long status = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        const bool ok = wantStatus ? status == wantStatus : (status == 201 || status == 204);
        if (!ok)
            error = "unexpected status " + std::to_string(status);
        return ok;
    }

    bool m_tls;
    CURL* m_curl;
    curl_slist* m_headers = nullptr;
};

// Needs no buffer of its own: CurlSink counts the pieces straight from libcurl's receive buffer.
void BM_CurlDownload(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    CurlClient client(state.range(0) != 0);
    for (auto _ : state) {
        std::string error;
        if (!client.Download(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    Finish(state);
}

void BM_CurlUpload(benchmark::State& state)
{
    if (!Prepare(state))
        return;
    CurlClient client(state.range(0) != 0);
    for (auto _ : state) {
        std::string error;
        if (!client.Upload(error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    Finish(state);
}

// Argument 0: plain http, 1: TLS. The client and the server share the
// machine, so wall-clock time is what counts.
BENCHMARK(BM_ZotDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// All four registrations use the same arguments, clock and minimum time, so that the two clients'
// figures can be compared directly.
BENCHMARK(BM_CurlDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ZotUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/** libcurl's global state for the run. */
struct CurlGlobal
{
    // Being a namespace-scope object, it runs before main and so before any curl_easy_init; its
    // destructor runs after the benchmark functions have destroyed their CurlClient objects.
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
} g_curlGlobal;

} // namespace
