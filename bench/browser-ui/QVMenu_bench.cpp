// The hand-drawn menu with many items, on the headless realisation: sizing
// a menu of 1,000 and 10,000 items for an anchor (every item measured and
// placed in columns, what opening the menu costs), and replacing the search
// results by 2,000 items (copying, sizing and re-placing the window, what
// each typed letter costs).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "QVMenu.h"
#include "ui/Application.h"

namespace {

using namespace platform::ui;

void UseHeadless()
{
    ::setenv("KELVANOR_UI", "headless", 1);
    Application::ResetShared();
    App().SetScreens({{Rect(0, 0, 1920, 1200), Rect(0, 0, 1920, 1178), 1}});
}

std::shared_ptr<Menu> MakeMenu(long n)
{
    auto menu = std::make_shared<Menu>();
    for (long i = 0; i < n; ++i)
        menu->AddItem("Login " + std::to_string(i) + " at example.com", "chosen:");
    return menu;
}

void BM_SizeMenu(benchmark::State& state)
{
    UseHeadless();
    auto menu = MakeMenu(state.range(0));
    auto window = QVMenu::createWithNSMenu(menu.get(), nullptr, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(window->calcFrameSizeAtPoint({10, 1170}, 0x1A));
    state.counters["columns"] = double(window->splitView().columnCount());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SizeMenu)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UpdateWithSearchResults(benchmark::State& state)
{
    UseHeadless();
    auto menu = MakeMenu(20);
    auto commands = MakeMenu(5);
    auto results = MakeMenu(state.range(0));
    auto window = QVMenu::createWithNSMenu(menu.get(), commands.get(), true);
    window->createMenuWithPoint({10, 1170});
    window->showMenu();
    for (auto _ : state)
        window->updateWithMenu(results.get());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateWithSearchResults)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
