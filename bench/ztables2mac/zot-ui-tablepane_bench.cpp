// An item editor is a window of nested table panes holding labels, edit
// fields and pop-ups. What a user feels: resizing the main window (a full
// relayout of the tree) and typing into a field that resizes its row (the
// invalidation up the chain and the deferred relayout of the hosting view).
// Each row reports the table calculations one operation ran.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "../CacheSweep.h"
#include "runloop/RunLoop.h"
#include "ui/Application.h"
#include "zot-ui-edit.h"
#include "zot-ui-hostview.h"
#include "zot-ui-select.h"
#include "zot-ui-tablepane.h"
#include "zot-ui-text.h"

namespace {

using platform::ui::App;

/**
 * Four levels of table panes under the hosting view's root; the innermost
 * panes hold rows of label, edit field and pop-up until n elements are
 * placed. Returns the first label.
 */
CZotUIStatic* Build(CZotUITablePane* root, int n)
{
    CZotUIStatic* first = nullptr;
    int placed = 0;
    const int perLeaf = 30;
    while (placed < n) {
        CZotUITablePane* l1 = new CZotUITablePane;
        root->Builder().Add(l1).FlexyWidth().EndRow();
        for (int b = 0; b < 2 && placed < n; ++b) {
            CZotUITablePane* l2 = new CZotUITablePane;
            l1->Builder().Add(l2).FlexyWidth().EndRow();
            CZotUITablePane* l3 = new CZotUITablePane;
            l2->Builder().Add(l3).FlexyWidth().EndRow();
            for (int i = 0; i < perLeaf && placed < n; i += 3) {
                CZotUIStatic* label = new CZotUIStatic(CStringW(u"Field name"));
                if (!first)
                    first = label;
                CZotUIEdit* edit = new CZotUIEdit;
                CZotUISelect* select = new CZotUISelect;
                l3->Builder().Add(label).AlignLeft().Add(edit).FlexyWidth().Add(select).EndRow();
                placed += 3;
            }
            l3->Builder().EndLayout();
            l2->Builder().EndLayout();
        }
        l1->Builder().EndLayout();
    }
    root->Builder().EndLayout();
    return first;
}

struct Host
{
    explicit Host(int n)
    {
        App().Loop().SetClock(clock);
        root = new CZotUITablePane;
        view->AttachElement(root, true);
        label = Build(root, n);
        view->SetFrame(platform::ui::Rect(0, 0, 900, 700));
    }
    ~Host()
    {
        view.reset();
        App().Loop().SetClock(platform::SteadyClock::Instance());
        platform::ui::Application::ResetShared();
    }
    platform::ManualClock clock;
    std::shared_ptr<CZotUIZtablesView> view = std::make_shared<CZotUIZtablesView>();
    CZotUITablePane* root = nullptr;
    CZotUIStatic* label = nullptr;
};

void BM_ResizeEditorWindow(benchmark::State& state)
{
    platform::ui::Application::ResetShared();
    Host host(int(state.range(0)));
    int width = 900;
    std::uint64_t calculations = 0;
    for (auto _ : state) {
        width = width == 900 ? 1000 : 900;
        const std::uint64_t before = CZotUITableLayout::s_nCalculations;
        host.view->SetFrame(platform::ui::Rect(0, 0, width, 700));
        calculations += CZotUITableLayout::s_nCalculations - before;
    }
    state.counters["calculations"] = benchmark::Counter(double(calculations), benchmark::Counter::kAvgIterations);
}
// 3,000 lies between a tree whose layout state stays in the processor's
// caches and one that is read from memory at every pass; from there on, 3,000
// to 30,000 shows the cost per element of a tree that no longer fits.
BENCHMARK(BM_ResizeEditorWindow)
    ->Arg(50)->Arg(200)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)
    ->Unit(benchmark::kMicrosecond);

// The same resize after other work has pushed the tree out of the processor's
// caches, as when the user comes back to the window from another program.
void BM_ResizeEditorWindowFromMemory(benchmark::State& state)
{
    platform::ui::Application::ResetShared();
    Host host(int(state.range(0)));
    CacheSweep sweep;
    int width = 900;
    for (auto _ : state) {
        state.PauseTiming();
        sweep.Run();
        state.ResumeTiming();
        width = width == 900 ? 1000 : 900;
        host.view->SetFrame(platform::ui::Rect(0, 0, width, 700));
    }
}
BENCHMARK(BM_ResizeEditorWindowFromMemory)
    ->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)
    ->Unit(benchmark::kMicrosecond);

void BM_LabelTextChange(benchmark::State& state)
{
    platform::ui::Application::ResetShared();
    Host host(int(state.range(0)));
    bool longer = false;
    std::uint64_t calculations = 0;
    for (auto _ : state) {
        longer = !longer;
        const std::uint64_t before = CZotUITableLayout::s_nCalculations;
        host.label->SetText(CStringW(longer ? u"A much longer field name" : u"Field name"));
        host.clock.Advance(CZotUIZtablesView::kLayoutDelay);
        App().Loop().RunInMode(platform::kDefaultMode, host.clock.Now());
        calculations += CZotUITableLayout::s_nCalculations - before;
    }
    state.counters["calculations"] = benchmark::Counter(double(calculations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LabelTextChange)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
