// What a user feels as a window resizes or a splitter moves: every size
// question of a table runs a whole calculation over all its children.

#include <benchmark/benchmark.h>

#include <vector>

#include "zot-ui-tablelayout.h"

namespace {

class Cell : public CZotUIElementBase
{
public:
    Cell(int w, int h) : m_sz(w, h) {}
    IZotUINativeElement* GetNativeInterface() override { return nullptr; }

protected:
    void OnLayoutChanged() override {}
    ZotSize DoGetMinSize() override { return m_sz; }
    bool DoGetPreferredSize(ZotSize& s) override
    {
        s = ZotSize(m_sz.Width() * 2, m_sz.Height());
        return true;
    }
    bool DoAdjustSize(ZotSize& s) override
    {
        const bool changed = s.Width() < m_sz.Width();
        if (changed)
            s.SetWidth(m_sz.Width());
        return changed;
    }

private:
    ZotSize m_sz;
};

class Pane : public CZotUIElementBase, public CZotUIContainer
{
public:
    ~Pane() override
    {
        for (auto& child : m_aChildren)
            child->OnRemovedFromParent();
        RemoveAll();
    }
    IZotUINativeElement* GetNativeInterface() override { return nullptr; }
    void Add(IZotUIElement* child)
    {
        AddElement(child);
        child->SetParentElement(this);
    }

protected:
    void OnLayoutChanged() override {}
};

// Ten columns of mixed length modes: pixels, percents, flexible and by content.
CRefCountingPtr<Pane> BuildTable(int count, CZotUITableLayout& layout)
{
    CRefCountingPtr<Pane> pane(new Pane);
    for (int i = 0; i < count; ++i) {
        Cell* cell = new Cell(10 + i % 17, 12 + i % 5);
        const int column = i % 10;
        if (column == 0) {
            cell->SetProperty(ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Pixels));
            cell->SetProperty(ZotUIStyle_CellWidthLengthValue, 80);
        } else if (column == 1) {
            cell->SetProperty(ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Percents));
            cell->SetProperty(ZotUIStyle_CellWidthLengthValue, 20);
        } else if (column % 3 == 0) {
            cell->SetProperty(ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Flexible));
        }
        if (column == 4)
            cell->SetProperty(ZotUIStyle_CellHorizontalFill, false);
        if (column == 9)
            cell->SetProperty(ZotUIStyle_CellLastInRow, true);
        pane->Add(cell);
    }
    layout.SetGaps(4, 2);
    return pane;
}

void BM_TableMinSize(benchmark::State& state)
{
    CZotUITableLayout layout;
    CRefCountingPtr<Pane> pane = BuildTable(int(state.range(0)), layout);
    for (auto _ : state)
        benchmark::DoNotOptimize(layout.GetMinSize(pane));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableMinSize)->Arg(20)->Arg(200)->Arg(2000);

void BM_TablePreferredSize(benchmark::State& state)
{
    CZotUITableLayout layout;
    CRefCountingPtr<Pane> pane = BuildTable(int(state.range(0)), layout);
    ZotSize size;
    for (auto _ : state)
        benchmark::DoNotOptimize(layout.GetPreferredSize(pane, size));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TablePreferredSize)->Arg(20)->Arg(200)->Arg(2000);

void BM_TableFinalLayout(benchmark::State& state)
{
    CZotUITableLayout layout;
    CRefCountingPtr<Pane> pane = BuildTable(int(state.range(0)), layout);
    int width = 900;
    for (auto _ : state) {
        // A window being resized: a new width every time.
        layout.UpdateLayout(pane, ZotRect(0, 0, width, 4000), true, false);
        width = width == 900 ? 901 : 900;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableFinalLayout)->Arg(20)->Arg(200)->Arg(2000);

void BM_SplitterDragStep(benchmark::State& state)
{
    CZotUITableLayout layout;
    CRefCountingPtr<Pane> pane(new Pane);
    // A tree, a splitter and a document of 197 rows of cells beside them.
    Cell* tree = new Cell(60, 12);
    tree->SetProperty(ZotUIStyle_CellRowSpan, 0);
    Cell* splitter = new Cell(4, 12);
    splitter->SetProperty(ZotUIStyle_IsColumnSplitter, true);
    splitter->SetProperty(ZotUIStyle_CellRowSpan, 0);
    pane->Add(tree);
    pane->Add(splitter);
    for (int i = 0; i < 198; ++i) {
        Cell* cell = new Cell(40, 12);
        cell->SetProperty(ZotUIStyle_CellWidthLengthMode, int(ZotUILength_Flexible));
        cell->SetProperty(ZotUIStyle_CellLastInRow, true);
        if (i > 0) {
            cell->SetProperty(ZotUIStyle_CellNextInRow, false);
            cell->SetProperty(ZotUIStyle_CellColumn, 2);
        }
        pane->Add(cell);
    }
    pane->UpdateLayout(ZotRect(0, 0, 1000, 3000), true);
    layout.UpdateLayout(pane, ZotRect(0, 0, 1000, 3000), true, false);
    CRefCountingPtr<CZotUITableLayout::CSplitterHandler> handler(new CZotUITableLayout::CSplitterHandler(&layout, splitter));
    int step = 1;
    for (auto _ : state) {
        CZotUIEvent move(ZotUIEvent_Mouse, false, 2, 0, false);
        move.m_bReply = true;
        move.m_nX = 2 + step;
        handler->Invoke(&move);
        layout.UpdateLayout(pane, ZotRect(0, 0, 1000, 3000), true, false);
        step = -step;
    }
}
BENCHMARK(BM_SplitterDragStep);

} // namespace
