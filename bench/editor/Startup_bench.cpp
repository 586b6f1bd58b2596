// The main program's start up to the main window's first layout, over data
// folders of 1,000, 10,000 and 100,000 unprotected logins, in the headless
// realisation: the launch (the settings read in), the main start (is there
// data, the one-time set-up, the defaults, the main window made, laid out on
// the home item and shown).
//
// Each measured start is made as a new process would make it: the settings
// object forgets every cached item and summary and reads the folder and the
// item cache file again; the item cache file and the options stay as the
// start before left them, as they do between two runs of the program. The
// first start of each folder (not measured) is the folder's very first one.
// "reads/start" counts the read system calls of a start (/proc/self/io);
// "launch_ms" and "main_ms" split a start's time between its two steps.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../core/BenchDataFolder.h"
#include "EditorFrame.h"
#include "MacKelvanorEditorAppDelegate.h"
#include "MacSharedMemory.h"
#include "QVNotification.h"
#include "QVSettings.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "bus/DistributedBus.h"
#include "keychain/Keychain.h"
#include "runloop/RunLoop.h"
#include "ui/Application.h"

namespace {

using platform::ui::App;
using platform::ui::Application;
using Delegate = MacKelvanorEditorAppDelegate;

long long ReadCalls()
{
    FILE* io = std::fopen("/proc/self/io", "r");
    if (!io)
        return -1;
    char key[64];
    long long value = 0;
    long long reads = -1;
    while (std::fscanf(io, "%63s %lld", key, &value) == 2)
        if (std::string(key) == "syscr:")
            reads = value;
    std::fclose(io);
    return reads;
}

/** A data folder of count unprotected logins over 500 sites, and a home of
 *  its own for the program's defaults. */
class StartFolder : public kvbench::DataFolder
{
public:
    explicit StartFolder(int count) : DataFolder("kv-start-bench")
    {
        for (int i = 0; i < count; ++i) {
            CPasscard pc;
            CStringW n;
            n.Format(u"Login %06d", i);
            pc.m_sMatchURL = u"https://www.site" + n.Mid(6 + 3) + u".example.com/login/" + n.Mid(6);
            pc.m_sGotoURL = pc.m_sMatchURL;
            pc.AddField(u"user", u"user" + n.Mid(6), QvFieldText, 0);
            pc.AddField(u"pass", u"secret " + n, QvFieldPassword, 0);
            Store(pc, n + u".qvp");
        }
    }
    std::string Home() const { return m_root; }
};

/** The process around the program: its home, the programs' bus in the
 *  folder's runtime folder, prompts that answer nothing. */
class Process
{
public:
    explicit Process(StartFolder& folder)
    {
        ::setenv("KELVANOR_UI", "headless", 1);
        ::setenv("HOME", folder.Home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder.Home() + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder.Home() + "/xdg").c_str(), 1);
        platform::SetKeychainBackend(platform::KeychainBackend::Memory);
        QvInitStringTable();
        int errorNumber = 0;
        m_ok = m_bus->Open(errorNumber);
        m_hub = std::make_unique<QVNotification>(m_bus, platform::RunLoop::Current());
        QVNotification::SetSharedInstanceForTest(m_hub.get());
        MacSharedMemory::sharedInstance().connectSharedData();
    }
    ~Process()
    {
        QVNotification::SetSharedInstanceForTest(nullptr);
        m_hub.reset();
        Application::ResetShared();
    }
    bool Ok() const { return m_ok; }

private:
    CQvScriptedPrompts m_prompts;
    CQvManualClock m_clock;
    CQvPromptScope m_scope{&m_prompts, &m_clock};
    std::shared_ptr<platform::DistributedBus> m_bus = std::make_shared<platform::DistributedBus>();
    std::unique_ptr<QVNotification> m_hub;
    bool m_ok = false;
};

/** As a new process: no loaded item, no summary in memory, nothing read.
 *  The items an earlier start loaded are dropped here, untimed (a new
 *  process never holds any); the start then reads the folder and the item
 *  cache file again, as the shared stamp moved. */
void ForgetAsNewProcess()
{
    QvBumpLogoffCounter();
    g_Settings.EnsureUptodate();
    g_Settings.GetObjectDataCache().Clear(false);
    QvBumpDataTimeStamp();
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/** The time a start spent in its two steps. */
struct StartSteps
{
    double launchMs = 0;
    double mainMs = 0;
};

/** One start to the main window's first layout; false when it stopped short. */
bool Start(std::unique_ptr<Delegate>& delegate, StartSteps* steps = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    delegate = std::make_unique<Delegate>(std::vector<std::string>{"kelvanor"});
    App().SetDelegate(delegate.get());
    if (!delegate->applicationWillFinishLaunching())
        return false;
    const auto launched = std::chrono::steady_clock::now();
    // The main start comes a moment after the launch; it is run at once.
    delegate->applicationMain();
    if (steps) {
        steps->mainMs += MillisecondsSince(launched);
        steps->launchMs += std::chrono::duration<double, std::milli>(launched - start).count();
    }
    return delegate->mainFinished() && delegate->mainWindow() != nullptr;
}

void End(std::unique_ptr<Delegate>& delegate)
{
    delegate.reset();
    CEditor::SetEditorStarted(false);
    Application::ResetShared();
}

void BM_StartToFirstLayout(benchmark::State& state)
{
    StartFolder& folder = kvbench::FolderOf<StartFolder>(state);
    Process process(folder);
    if (!process.Ok()) {
        state.SkipWithError("the programs' bus did not open");
        return;
    }
    std::unique_ptr<Delegate> delegate;
    // The folder's first start: it is set up, and the item cache file
    // receives what that start read.
    ForgetAsNewProcess();
    if (!Start(delegate)) {
        state.SkipWithError("the first start did not reach the main window");
        return;
    }
    End(delegate);
    long long reads = 0;
    uint64_t loads = 0;
    StartSteps steps;
    for (auto _ : state) {
        state.PauseTiming();
        ForgetAsNewProcess();
        const long long before = ReadCalls();
        const uint64_t loadsBefore = g_Settings.GetLoginFileReads();
        state.ResumeTiming();
        const bool started = Start(delegate, &steps);
        state.PauseTiming();
        reads += ReadCalls() - before;
        loads += g_Settings.GetLoginFileReads() - loadsBefore;
        End(delegate);
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("a start did not reach the main window");
            return;
        }
    }
    state.counters["reads/start"] = benchmark::Counter(double(reads), benchmark::Counter::kAvgIterations);
    // Login files read whole by a start (the item cache answers for the others).
    state.counters["loads/start"] = benchmark::Counter(double(loads), benchmark::Counter::kAvgIterations);
    // The launch (the settings and the folder read in) and the main start
    // (the main window made and laid out), each alone.
    state.counters["launch_ms"] = benchmark::Counter(steps.launchMs, benchmark::Counter::kAvgIterations);
    state.counters["main_ms"] = benchmark::Counter(steps.mainMs, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_StartToFirstLayout)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
