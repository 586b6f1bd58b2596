// The registrable domain of 100,000 real-looking addresses: a mix of
// schemes, subdomains, country zones with and without tables, ports, paths,
// queries and the occasional IP, program or file address. Beside it, libpsl
// over the same addresses (UTF-8, the host cut out and lower-cased by the
// benchmark itself, which libpsl leaves to its caller); the "ratio" counter
// is our time over libpsl's. libpsl is linked into the benchmark only.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <libpsl.h>

#include "QvDomainMatch.h"
#include "QvUrlParts.h"
#include "zot-utf.h"

namespace {

// Returns the same list on every call, since the generator starts from a fixed state. Of 100
// kinds, 0 is a program, 1 a file, 2 and 3 an IP address, 4 to 59 https and 60 to 99 http.
std::vector<CStringW> MakeAddresses(size_t count)
{
    static const char16_t* const names[] = {u"bank",   u"mail",    u"shop",   u"news",    u"travel", u"portal",
                                            u"cloud",  u"example", u"market", u"stream",  u"social", u"forum",
                                            u"office", u"games",   u"photos", u"weather", u"music",  u"maps"};
    static const char16_t* const zones[] = {u"com",    u"net",    u"org",    u"co.uk",  u"com.au", u"de",
                                            u"fr",     u"ltd.uk", u"spb.ru", u"msk.ru", u"ru",     u"co.jp",
                                            u"gov.br", u"ca",     u"on.ca",  u"us",     u"ny.us",  u"eu.com",
                                            u"io",     u"in",     u"gen.in", u"kr",     u"seoul.kr"};
    // Each entry but the empty one ends in its dot, so the name can follow directly.
    static const char16_t* const subdomains[] = {u"",         u"www.",   u"login.",    u"secure.www.", u"m.",
                                                 u"accounts.", u"cgi.", u"app.eu-1.", u"wwwshop."};
    static const char16_t* const paths[] = {u"/",
                                            u"/login",
                                            u"/account/signin?next=%2Fhome",
                                            u"/a/b/c/index.html#top",
                                            u"/search?q=password+manager&lang=en"};
    uint32_t state = 12345;
    // A linear congruential generator that relies on unsigned wrap-around. The low 8 bits are
    // dropped because they repeat after short periods. The first state is 3554416254; shifted it
    // is 13884438, and next(100) gives 38, an https address. The bound must not be 0.
    auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    std::vector<CStringW> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t kind = next(100);
        if (kind == 0) {
            out.push_back(u"exe://\"C:\\Program Files\\Tool\\tool.exe/Sign in\"");
            continue;
        }
        if (kind == 1) {
            out.push_back(u"file:///home/user/Documents/page.html");
            continue;
        }
        if (kind < 4) {
            CStringW ip;
            ip.Format(u"http://10.%u.%u.%u:8080/admin", next(256), next(256), next(256));
            out.push_back(ip);
            continue;
        }
        CStringW address = kind < 60 ? u"https://" : u"http://";
        address += subdomains[next(std::size(subdomains))];
        address += names[next(std::size(names))];
        CStringW number;
        number.Format(u"%u", next(500));
        // The number joins the name without a dot: "bank", 17 and "co.uk" make "bank17.co.uk", so
        // the registrable part varies as well as the subdomain.
        address += number + u"." + zones[next(std::size(zones))];
        // Kinds 96 to 99 all lie in the http range, so https addresses here carry no port.
        if (kind > 95)
            address += u":8443";
        address += paths[next(std::size(paths))];
        out.push_back(address);
    }
    return out;
}

void BM_QvDomainFromUrl(benchmark::State& state)
{
    const std::vector<CStringW> addresses = MakeAddresses(100000);
    for (auto _ : state) {
        size_t total = 0;
        for (const CStringW& address : addresses)
            total += QvDomainFromUrl(address, true, false, false, false).GetLength();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(addresses.size()));
}
BENCHMARK(BM_QvDomainFromUrl)->Unit(benchmark::kMillisecond);

const psl_ctx_t* Psl()
{
    // Loaded once and kept until exit. psl_builtin gives null when libpsl was built without a
    // list, and the fallback may give null too, which SideBySide checks before it measures.
    static const psl_ctx_t* const psl = [] {
        const psl_ctx_t* builtin = psl_builtin();
        return builtin ? builtin : psl_latest(nullptr);
    }();
    return psl;
}

// What a libpsl caller does with an address: cut out the host (after the
// scheme and any user information, up to the port or path) and lower-case it.
const char* PslDomain(const std::string& address, std::string& host)
{
    size_t start = address.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = address.find_first_of("/?#;", start);
    if (end == std::string::npos)
        end = address.size();
    const size_t at = address.find_first_of("@/?#;", start);
    // If a delimiter comes first, at equals end; if nothing is found, it is npos. Neither is below
    // end, so start moves only past a real user part.
    if (at < end)
        start = at + 1;
    // Searched after the user part is skipped, since "user:password@" has a colon of its own.
    const size_t colon = address.find(':', start);
    if (colon != std::string::npos && colon < end)
        end = colon;
    // The caller's string is reused to save an allocation per address. The returned pointer points
    // into it and holds only until host changes; it is null when the host has no registrable
    // domain.
    host.assign(address, start, end - start);
    for (char& c : host) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return psl_registrable_domain(Psl(), host.c_str());
}

// Run before the timing, so libpsl is not charged for the conversion from UTF-16.
std::vector<std::string> ToUtf8(const std::vector<CStringW>& addresses)
{
    std::vector<std::string> out;
    out.reserve(addresses.size());
    for (const CStringW& a : addresses) {
        const CStringA u = QvUnicodeToUtf8(a);
        out.emplace_back(u.GetString(), size_t(u.GetLength()));
    }
    return out;
}

using Clock = std::chrono::steady_clock;

// Both sides over the same addresses in each iteration.
void SideBySide(benchmark::State& state, const std::vector<CStringW>& ours, int rounds)
{
    // This call also loads the list, which would otherwise fall into the first timed libpsl round.
    if (!Psl()) {
        state.SkipWithError("libpsl has no list");
        return;
    }
    const std::vector<std::string> theirs = ToUtf8(ours);
    double oursNs = 0, theirsNs = 0;
    std::string host;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        size_t total = 0;
        for (int r = 0; r < rounds; ++r) {
            for (const CStringW& address : ours)
                total += QvDomainFromUrl(address, true, false, false, false).GetLength();
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < rounds; ++r) {
            for (const std::string& address : theirs) {
                const char* domain = PslDomain(address, host);
                // The sum mixes lengths and counts and means nothing; it only keeps the compiler
                // from dropping the calls.
                total += domain ? 1 : 0;
            }
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(total);
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        theirsNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        // The reported time is our half alone, which needs UseManualTime on the registration. The
        // libpsl half shows only in the counters.
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double calls = double(state.iterations()) * double(rounds) * double(ours.size());
    state.counters["ours_ns"] = oursNs / calls;
    state.counters["libpsl_ns"] = theirsNs / calls;
    // Below 1 we are faster: 50 ns against 100 ns gives 0.5.
    state.counters["ratio"] = theirsNs > 0 ? oursNs / theirsNs : 0;
}

void DomainBesideLibpsl(benchmark::State& state)
{
    SideBySide(state, MakeAddresses(100000), 1);
}
BENCHMARK(DomainBesideLibpsl)->UseManualTime()->Unit(benchmark::kMillisecond);

// One address whose path is argument bytes long: the time must not grow
// with the path.
void DomainOfLongPathBesideLibpsl(benchmark::State& state)
{
    CStringW address = u"https://accounts.shop.example.co.uk/";
    // The argument is a minimum length for the address before its query. The start is already 36
    // characters, so 16 adds nothing, while 4096 adds 508 segments and reaches 4100.
    while (address.GetLength() < state.range(0))
        address += u"segment/";
    address += u"?next=%2Fhome#top";
    // A single address is too quick to time by itself, so each iteration repeats it 10,000 times.
    SideBySide(state, {address}, 10000);
}
BENCHMARK(DomainOfLongPathBesideLibpsl)->Arg(16)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond);

// The matching question asked per stored login: two addresses of one site
// or of two sites, through the built-in groups.
void BM_UrlDomainMatch(benchmark::State& state)
{
    const std::vector<CStringW> addresses = MakeAddresses(100000);
    CDomainMatch matcher;
    matcher.Init();
    for (auto _ : state) {
        size_t matches = 0;
        // Compares neighbours in the list, so it starts at 1 and 100,000 addresses give 99,999
        // questions, the number counted as items below.
        for (size_t i = 1; i < addresses.size(); ++i)
            matches += matcher.UrlDomainMatch(addresses[i - 1], addresses[i]) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(addresses.size() - 1));
}
BENCHMARK(BM_UrlDomainMatch)->Unit(benchmark::kMillisecond);

} // namespace
