// The JSON reader and writer against nlohmann::json and RapidJSON, side by
// side in one run,
// on a 1 MB document shaped like a browser's preference file: nested
// objects of extensions and per-site settings, arrays of permissions and
// URLs, 64-bit time stamps as strings and numbers, engagement scores as
// floats, escaped text.
//
// Read: UTF-8 bytes to a tree (ours converts to UTF-16 first, as the
// programs do). Write: a tree to UTF-8 text indented by three spaces, ours
// through a text writer over memory and as a whole file.
//
// Each read also reports the heap its tree holds: the program counts every
// block taken from malloc (operator new included) while one parse runs
// outside the timed loop. held_per_byte is what the tree still holds per
// byte of the document, peak_per_byte the most held at any moment of the
// parse, allocs the blocks taken.

#include "zot-json.h"
#include "zot-path.h"
#include "zot-stream.h"
#include "zot-textstream.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// ---- counting the heap -------------------------------------------------------
// glibc's own entry points do the work; these wrappers replace malloc and its
// kin for the whole benchmark program and count only while g_counting is set.

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};
std::atomic<long long> g_allocs{0};

void Taken(void* block)
{
    if (!block || !g_counting.load(std::memory_order_relaxed))
        return;
    const auto size = static_cast<long long>(malloc_usable_size(block));
    const long long live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void Given(void* block)
{
    if (block && g_counting.load(std::memory_order_relaxed))
        g_live.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

} // namespace

extern "C" {
void* malloc(size_t size)
{
    void* block = __libc_malloc(size);
    Taken(block);
    return block;
}
void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    Taken(block);
    return block;
}
void* realloc(void* block, size_t size)
{
    Given(block);
    void* grown = __libc_realloc(block, size);
    // A failed realloc leaves the old block in place.
    Taken(grown ? grown : (size ? block : nullptr));
    return grown;
}
void free(void* block)
{
    Given(block);
    __libc_free(block);
}
void* memalign(size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    Taken(block);
    return block;
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
}

namespace {

/** Counts the heap while it lives. */
class CHeapCount
{
public:
    CHeapCount()
    {
        g_live = 0;
        g_peak = 0;
        g_allocs = 0;
        g_counting = true;
    }
    ~CHeapCount() { g_counting = false; }
    long long Live() const { return g_live.load(); }
    long long Peak() const { return g_peak.load(); }
    long long Allocs() const { return g_allocs.load(); }
};

/** Runs parse (which keeps its tree until free is called) once under the
 *  heap count and reports what the tree holds. */
template <class Parse, class Free>
void ReportHeap(benchmark::State& state, size_t documentBytes, Parse parse, Free release)
{
    long long held = 0;
    long long peak = 0;
    long long allocs = 0;
    {
        CHeapCount count;
        parse();
        held = count.Live();
        peak = count.Peak();
        allocs = count.Allocs();
    }
    release();
    const double bytes = double(documentBytes);
    state.counters["held_per_byte"] = double(held) / bytes;
    state.counters["peak_per_byte"] = double(peak) / bytes;
    state.counters["allocs"] = double(allocs);
}

/** The document as text, built once. */
const std::string& PreferencesText()
{
    static const std::string text = [] {
        nlohmann::ordered_json prefs;
        prefs["browser"]["has_seen_welcome_page"] = true;
        prefs["browser"]["window_placement"] = {{"bottom", 1040}, {"left", 10}, {"maximized", false},
                                                {"right", 1910}, {"top", 10}, {"work_area_bottom", 1050}};
        prefs["session"]["restore_on_startup"] = 1;
        prefs["session"]["startup_urls"] = {"https://start.example/", "https://mail.example/inbox?x=1&y=2"};
        prefs["profile"]["name"] = "Person 1 \u00e9\u00e8";
        prefs["profile"]["exit_type"] = "Normal";
        unsigned seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFFFF;
        };
        char id[40];
        char site[64];
        int n = 0;
        for (;;) {
            std::snprintf(id, sizeof id, "%08xabcdefghijklmnopqrstuv", next());
            auto& ext = prefs["extensions"]["settings"][id];
            ext["active_permissions"]["api"] = {"storage", "tabs", "webRequest", "contextMenus"};
            ext["active_permissions"]["explicit_host"] = {"<all_urls>", "https://*.example.com/*"};
            ext["creation_flags"] = 38;
            ext["from_webstore"] = (n % 2) == 0;
            ext["install_time"] = std::to_string(13312345678123456LL + next());
            ext["last_update_time"] = 13312345678123456LL + next();
            ext["location"] = 1;
            ext["manifest"]["name"] = "Extension \"" + std::to_string(n) + "\" / \u2603";
            ext["manifest"]["version"] = "1." + std::to_string(next() % 100) + ".0";
            ext["path"] = std::string(id) + "\\1.0_0";
            ext["state"] = 1;
            for (int k = 0; k < 6; ++k) {
                std::snprintf(site, sizeof site, "https://site%u.example,*", next());
                auto& engagement = prefs["profile"]["content_settings"]["exceptions"]["site_engagement"][site];
                engagement["last_modified"] = std::to_string(13312345678123456LL + next());
                engagement["setting"]["lastEngagementTime"] = 13312345678.123456 + next() / 7.0;
                engagement["setting"]["rawScore"] = next() / 1000.0;
                engagement["setting"]["pointsAddedToday"] = next() % 15;
            }
            ++n;
            if (n % 16 == 0 && prefs.dump(3).size() >= (1u << 20))
                break;
        }
        return prefs.dump(3);
    }();
    return text;
}

ZOT::CZotAutoPtr<CJSONDocument::CValue> OurTree()
{
    const std::string& text = PreferencesText();
    ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
    ZotTermErr err;
    CStringW message;
    if (!JSONParseUtf8(CStringA(text.data(), int(text.size())), root, err, message))
        std::abort();
    return root;
}

void ZotJsonRead(benchmark::State& state)
{
    const std::string& text = PreferencesText();
    const CStringA bytes(text.data(), int(text.size()));
    {
        ZOT::CZotAutoPtr<CJSONDocument::CValue> kept;
        ReportHeap(
            state, text.size(),
            [&] {
                ZotTermErr err;
                CStringW message;
                if (!JSONParseUtf8(bytes, kept, err, message))
                    std::abort();
            },
            [&] { kept.Free(); });
    }
    for (auto _ : state) {
        ZOT::CZotAutoPtr<CJSONDocument::CValue> root;
        ZotTermErr err;
        CStringW message;
        if (!JSONParseUtf8(bytes, root, err, message))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(static_cast<CJSONDocument::CValue*>(root));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(ZotJsonRead)->Unit(benchmark::kMillisecond);

void NlohmannJsonRead(benchmark::State& state)
{
    const std::string& text = PreferencesText();
    {
        nlohmann::ordered_json kept;
        ReportHeap(
            state, text.size(), [&] { kept = nlohmann::ordered_json::parse(text); },
            [&] { kept = nlohmann::ordered_json(); });
    }
    for (auto _ : state) {
        nlohmann::ordered_json tree = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(NlohmannJsonRead)->Unit(benchmark::kMillisecond);

// RapidJSON's tree lives in its document's pool; the text is parsed as it
// stands (not in place), with full-precision numbers as ours are.
void RapidJsonRead(benchmark::State& state)
{
    const std::string& text = PreferencesText();
    constexpr unsigned kFlags = rapidjson::kParseFullPrecisionFlag;
    {
        auto* kept = new rapidjson::Document();
        ReportHeap(
            state, text.size(),
            [&] {
                kept->Parse<kFlags>(text.data(), text.size());
                if (kept->HasParseError())
                    std::abort();
            },
            [&] { delete kept; });
    }
    for (auto _ : state) {
        rapidjson::Document tree;
        tree.Parse<kFlags>(text.data(), text.size());
        if (tree.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(tree.MemberCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(RapidJsonRead)->Unit(benchmark::kMillisecond);

void ZotJsonWrite(benchmark::State& state)
{
    const ZOT::CZotAutoPtr<CJSONDocument::CValue> root = OurTree();
    int64_t written = 0;
    for (auto _ : state) {
        CZotMemoryStream stream;
        stream.OpenMemToWrite(1 << 20);
        CZotStringWriterEncoder writer(&stream, ZotTextEncodings::enUtf8);
        writer.UseByteOrderMarker(false);
        writer.SetNewLineSequence("\r\n");
        CStringW err;
        if (!root->Write(writer, 0, err))
            state.SkipWithError("write failed");
        written = stream.GetLength();
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written);
}
BENCHMARK(ZotJsonWrite)->Unit(benchmark::kMillisecond);

// The programs' own path: the whole file, put in place by the atomic
// replace (on /dev/shm, so the disk does not set the pace).
void ZotJsonWriteToFile(benchmark::State& state)
{
    CJSONDocument document;
    document.m_pRoot = OurTree();
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(folder) + "/kv-json-bench-" + std::to_string(::getpid()) + ".json";
    const CStringW widePath = XwPathUtf8ToUnicode(path.c_str());
    for (auto _ : state) {
        CStringW err;
        if (!document.WriteToFile(widePath, err))
            state.SkipWithError("write failed");
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    ::unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(st.st_size));
}
BENCHMARK(ZotJsonWriteToFile)->Unit(benchmark::kMillisecond);

void NlohmannJsonWrite(benchmark::State& state)
{
    const nlohmann::ordered_json tree = nlohmann::ordered_json::parse(PreferencesText());
    int64_t written = 0;
    for (auto _ : state) {
        const std::string text = tree.dump(3, ' ', true);
        written = int64_t(text.size());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written);
}
BENCHMARK(NlohmannJsonWrite)->Unit(benchmark::kMillisecond);

void RapidJsonWrite(benchmark::State& state)
{
    rapidjson::Document tree;
    tree.Parse<rapidjson::kParseFullPrecisionFlag>(PreferencesText().data(), PreferencesText().size());
    int64_t written = 0;
    for (auto _ : state) {
        // ASCII output with three-space indents, as the others write.
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> writer(buffer);
        writer.SetIndent(' ', 3);
        tree.Accept(writer);
        written = int64_t(buffer.GetSize());
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * written);
}
BENCHMARK(RapidJsonWrite)->Unit(benchmark::kMillisecond);

} // namespace
