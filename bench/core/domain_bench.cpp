// The registrable domain of 100,000 real-looking addresses: a mix of
// schemes, subdomains, country zones with and without tables, ports, paths,
// queries and the occasional IP, program or file address.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QvDomainMatch.h"
#include "QvUrlParts.h"

namespace {

std::vector<CStringW> MakeAddresses(size_t count)
{
    static const char16_t* const names[] = {u"bank",   u"mail",    u"shop",   u"news",    u"travel", u"portal",
                                            u"cloud",  u"example", u"market", u"stream",  u"social", u"forum",
                                            u"office", u"games",   u"photos", u"weather", u"music",  u"maps"};
    static const char16_t* const zones[] = {u"com",    u"net",    u"org",    u"co.uk",  u"com.au", u"de",
                                            u"fr",     u"ltd.uk", u"spb.ru", u"msk.ru", u"ru",     u"co.jp",
                                            u"gov.br", u"ca",     u"on.ca",  u"us",     u"ny.us",  u"eu.com",
                                            u"io",     u"in",     u"gen.in", u"kr",     u"seoul.kr"};
    static const char16_t* const subdomains[] = {u"",         u"www.",   u"login.",    u"secure.www.", u"m.",
                                                 u"accounts.", u"cgi.", u"app.eu-1.", u"wwwshop."};
    static const char16_t* const paths[] = {u"/",
                                            u"/login",
                                            u"/account/signin?next=%2Fhome",
                                            u"/a/b/c/index.html#top",
                                            u"/search?q=password+manager&lang=en"};
    uint32_t state = 12345;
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
        address += number + u"." + zones[next(std::size(zones))];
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

// The matching question asked per stored login: two addresses of one site
// or of two sites, through the built-in groups.
void BM_UrlDomainMatch(benchmark::State& state)
{
    const std::vector<CStringW> addresses = MakeAddresses(100000);
    CDomainMatch matcher;
    matcher.Init();
    for (auto _ : state) {
        size_t matches = 0;
        for (size_t i = 1; i < addresses.size(); ++i)
            matches += matcher.UrlDomainMatch(addresses[i - 1], addresses[i]) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(addresses.size() - 1));
}
BENCHMARK(BM_UrlDomainMatch)->Unit(benchmark::kMillisecond);

} // namespace
