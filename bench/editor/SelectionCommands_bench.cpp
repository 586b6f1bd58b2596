// The main window's command states and context menu over large selections,
// as the window computes them on every selection change: the navigator on a
// data folder holding one folder of 500 or 5,000 unprotected logins, with
// either the folder selected or every login in it selected one by one.
//
// Protect All and Unprotect All look at the protection of every selected
// login (a folder counts the logins inside it), so both measurements touch
// each login once per run. That state must come from the item data cache:
// the counter "reads/item" is the read system calls of the process per login
// and run (/proc/self/io), near 0 while the cache answers and at least 1
// when each item file is read again. "first reads/item" is the same for the
// first computation after the program started, before the cache knows the
// items, to show that the counter does see the files being read.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../core/BenchDataFolder.h"
#include "EditorFrame.h"
#include "QvPrompts.h"
#include "QvStringTable.h"
#include "keychain/Keychain.h"
#include "zot-ui-menu.h"

namespace {

/** The read system calls of this process so far. */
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

/** A data folder with the folder "many" of count unprotected logins. */
class LoginFolder : public kvbench::DataFolder
{
public:
    explicit LoginFolder(int count) : DataFolder("kv-selection-bench"), m_nCount(count)
    {
        MakeFolder("many");
        for (int i = 0; i < count; ++i) {
            CPasscard pc;
            CStringW n;
            n.Format(u"Site %05d", i);
            pc.m_sMatchURL = u"https://site" + n.Mid(5) + u".example.com/login";
            pc.m_sGotoURL = pc.m_sMatchURL;
            pc.AddField(u"user", u"user" + n.Mid(5), QvFieldText, 0);
            pc.AddField(u"pass", u"secret " + n, QvFieldPassword, 0);
            Store(pc, u"many/" + n + u".qvp");
        }
    }
    int Count() const { return m_nCount; }
    CQvEditorItem Login(int i) const
    {
        CStringW n;
        n.Format(u"many/Site %05d", i);
        return CQvEditorItem(CQvObjectName(n, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF));
    }

private:
    int m_nCount;
};

/** The window as the application makes it, over the folder, with prompts that answer nothing. */
struct Window
{
    Window() : scope(&prompts, &clock), editor(false)
    {
        editor.Init(CQvEditorItem::Home(), false, CStringW());
    }
    /** Selects the folder (whole) or each of its logins in turn; false when a row is missing. */
    bool Select(LoginFolder& folder, bool whole)
    {
        CQvNavigatorPane& navigator = editor.Navigator();
        // The window would renew its command states at every step; only the last one is measured.
        editor.LockUpdateEditorFrame();
        navigator.TreeView()->DeselectAll();
        if (whole) {
            if (!navigator.FocusItem(CQvEditorItem::Folder(u"many"), false, QVTYPE_PASSCARD, QV_OBJ_MODE_DEF)) {
                editor.UnlockUpdateEditorFrame();
                return false;
            }
        } else {
            for (int i = 0; i < folder.Count(); ++i)
                if (!navigator.FocusItem(folder.Login(i), i > 0, -1, -1)) {
                    editor.UnlockUpdateEditorFrame();
                    return false;
                }
        }
        editor.UnlockUpdateEditorFrame();
        editor.OnActivatePane(&navigator);
        return navigator.GetSelectedItemsCount() == (whole ? 1 : folder.Count());
    }

    CQvScriptedPrompts prompts;
    CQvManualClock clock;
    CQvPromptScope scope;
    CEditor editor;
};

template <class Run>
void Measure(benchmark::State& state, bool whole, Run run)
{
    platform::SetKeychainBackend(platform::KeychainBackend::Memory);
    QvInitStringTable();
    LoginFolder& folder = kvbench::FolderOf<LoginFolder>(state);
    Window window;
    if (!window.Select(folder, whole)) {
        state.SkipWithError("the navigator did not select the logins");
        return;
    }
    // Showing the rows has read the logins already: the first computation
    // is measured as after a start, with nothing cached.
    folder.MakeCold();
    const long long first = ReadCalls();
    run(window.editor);
    const long long warm = ReadCalls();
    for (auto _ : state)
        run(window.editor);
    const long long after = ReadCalls();
    const double count = folder.Count();
    state.counters["first reads/item"] = double(warm - first) / count;
    state.counters["reads/item"] = double(after - warm) / (double(state.iterations()) * count);
    state.counters["prompts"] = double(window.prompts.m_calls.size());
    state.SetItemsProcessed(state.iterations() * folder.Count());
}

void UpdateSelectionCommandsFolder(benchmark::State& state)
{
    Measure(state, true, [](CEditor& editor) { editor.UpdateSelectionCommands(); });
}

void UpdateSelectionCommandsLogins(benchmark::State& state)
{
    Measure(state, false, [](CEditor& editor) { editor.UpdateSelectionCommands(); });
}

void ContextMenuOfTheFolder(benchmark::State& state)
{
    Measure(state, true, [](CEditor& editor) {
        CZotUIMenu menu;
        menu.CreatePopupMenu();
        editor.GetContextMenuForItem(CQvEditorItem::Folder(u"many"), menu);
        benchmark::DoNotOptimize(menu.GetMenuItemCount());
    });
}

BENCHMARK(UpdateSelectionCommandsFolder)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateSelectionCommandsLogins)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ContextMenuOfTheFolder)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
