// The JSON reader and writer against nlohmann::json, side by side in one run,
// on a 1 MB document shaped like a browser's preference file: nested
// objects of extensions and per-site settings, arrays of permissions and
// URLs, 64-bit time stamps as strings and numbers, engagement scores as
// floats, escaped text.
//
// Read: UTF-8 bytes to a tree (ours converts to UTF-16 first, as the
// programs do). Write: a tree to UTF-8 text indented by three spaces, ours
// through a text writer over memory and as a whole file.

#include "zot-json.h"
#include "zot-path.h"
#include "zot-stream.h"
#include "zot-textstream.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    for (auto _ : state) {
        nlohmann::ordered_json tree = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(NlohmannJsonRead)->Unit(benchmark::kMillisecond);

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

} // namespace
