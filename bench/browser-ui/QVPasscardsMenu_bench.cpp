// The login menu over data folders of 1,000, 5,000 and 10,000 logins in
// 500 folders, on the headless realisation, as a connector's toolbar button
// opens it: the node tree of the data folder, the main and left menus built
// from it, the hand-drawn menu made of them and sized at the button. "cold"
// is the first opening after the program started (no cached items, no item
// data cache); "warm" every opening after that. Beside it, the results menu
// of the menu's own search box for one keystroke over 10,000 logins.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../core/BenchDataFolder.h"
#include "QVBrowserConnection.h"
#include "QVPasscardsMenu.h"
#include "QvSearchList.h"
#include "QvStringTable.h"
#include "ui/Application.h"
#include "zot-string-num.h"

namespace {

using namespace platform::ui;

const char16_t* const kWords[] = {u"Bank",  u"Banner", u"Balloon", u"Bakery", u"Beach",
                                  u"Books", u"Car",    u"Mail",    u"News",   u"Travel"};
constexpr int kFolders = 500;

class LoginFolder : public kvbench::DataFolder
{
public:
    explicit LoginFolder(int logins) : DataFolder("kv-login-menu-bench")
    {
        for (int g = 0; g < kFolders; ++g)
            MakeFolder("Folder " + std::to_string(g));
        for (int i = 0; i < logins; ++i) {
            CPasscard pc;
            pc.m_sMatchURL = u"https://www.site" + QvIntToString(i) + u".com/login";
            pc.m_sGotoURL = pc.m_sMatchURL;
            pc.AddField(u"user", u"alice", QvFieldText, 0);
            pc.AddField(u"pass", u"secret", QvFieldPassword, 0);
            Store(pc, u"Folder " + QvIntToString(i % kFolders) + u"/" + kWords[i % 10] + u" " + QvIntToString(i) +
                          u".qvp");
        }
    }
};

/** A connector's window side on a fresh headless application. */
void UseConnector()
{
    ::setenv("KELVANOR_UI", "headless", 1);
    Application::ResetShared();
    App().SetScreens({{Rect(0, 0, 1920, 1200), Rect(0, 0, 1920, 1178), 1}});
    static const bool once = [] {
        QvInitStringTable();
        QVBrowserConnection::installConnectorWindowSide();
        return true;
    }();
    (void)once;
}

/** What the login button does up to showing: the tree, both menus, the window sized at the button. */
std::size_t OpenLoginMenu(QVPasscardsMenu& instance)
{
    std::shared_ptr<Menu> main = QVPasscardsMenu::menuWithPasscards(&instance, QV_OBJ_MODE_DEF);
    std::shared_ptr<Menu> left = QVPasscardsMenu::menuWithCommands(nullptr, &instance, QV_OBJ_MODE_DEF);
    std::shared_ptr<QVMenu> menu = QVMenu::createWithNSMenu(main.get(), left.get(), false);
    const Size size = menu->createMenuWithPoint({40, 1100});
    menu->close();
    return main->NumberOfItems() + std::size_t(size.height > 0);
}

/** range(0): logins; range(1): 1 for warm openings, 0 for cold ones. */
void BM_OpenLoginMenu(benchmark::State& state)
{
    UseConnector();
    LoginFolder& folder = kvbench::FolderOf<LoginFolder>(state);
    const bool warm = state.range(1) != 0;
    auto instance = QVPasscardsMenu::createInstance(nullptr, nullptr, nullptr);
    if (warm)
        OpenLoginMenu(*instance);
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            folder.MakeCold();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(OpenLoginMenu(*instance));
    }
    state.SetLabel(warm ? "warm" : "cold");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenLoginMenu)
    ->ArgsProduct({{1000, 5000, 10000}, {0, 1}})
    ->ArgNames({"logins", "warm"})
    ->Unit(benchmark::kMillisecond);

/** The search box's results menu for the first keystroke, "b", as the menu asks for it. */
void BM_SearchMenuKeystroke(benchmark::State& state)
{
    UseConnector();
    kvbench::FolderOf<LoginFolder>(state);
    auto instance = QVPasscardsMenu::createInstance(nullptr, nullptr, nullptr);
    instance->getMenuForSearchString("b");
    std::size_t entries = 0;
    for (auto _ : state) {
        QVSearch::sharedInstance().setEnteringSearchQuery(false);
        entries = instance->getMenuForSearchString("b")->NumberOfItems();
    }
    state.counters["entries"] = double(entries);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchMenuKeystroke)->Arg(10000)->ArgName("logins")->Unit(benchmark::kMillisecond);

} // namespace
