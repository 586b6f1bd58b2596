// What a window's element tree costs when it opens (every element computes
// its effective style from a sheet of 50 rules) and when its font size
// changes (one property passed down the whole tree).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zot-ui-element.h"
#include "zot-ui-stylesheet.h"

namespace {

class Node : public CZotUIElementBase, public CZotUIContainer
{
public:
    ~Node() override
    {
        for (auto& child : m_aChildren)
            child->OnRemovedFromParent();
        RemoveAll();
    }
    IZotUINativeElement* GetNativeInterface() override { return nullptr; }
    void Add(Node* child)
    {
        AddElement(child);
        child->SetParentElement(this);
    }
    void MarkInitialized()
    {
        m_bInitialized = true;
        for (auto& child : m_aChildren)
            static_cast<Node*>(static_cast<IZotUIElement*>(child))->MarkInitialized();
    }

protected:
    void OnLayoutChanged() override {}
    void InitializeChildrenStyle(const CZotUIStyleSelector& selector) override
    {
        for (auto& child : m_aChildren)
            child->InitializeStyle(m_pStyleSheet, &selector, &m_EffectiveStyle);
    }
    void UpdateChildrenStyle(int id, const CZotUIVariant& value) override
    {
        for (auto& child : m_aChildren)
            child->UpdateStylePropFromParent(id, value);
    }
    void UpdateChildrenStyle(const CZotUIStyleSelector& selector, const CZotUIStylePropertySet& style) override
    {
        for (auto& child : m_aChildren)
            child->UpdateStyle(&selector, &style);
    }
};

void BuildSheet(CZotUIStyleSheet& sheet)
{
    sheet.Prop(ZotUIStyle_FontSize, 12).Prop(ZotUIStyle_ForegroundColor, 0);
    for (int i = 1; i < 50; ++i) {
        const std::string name = "c" + std::to_string(i);
        sheet.Class(name.c_str()).Prop(ZotUIStyle_PaddingLeft, i % 7).Prop(ZotUIStyle_MinWidth, 10 + i);
        if (i % 5 == 0)
            sheet.Prop(ZotUIStyle_FontWeight, 9);
    }
}

// A tree of panes of ten children each, every element with two classes.
CRefCountingPtr<Node> BuildTree(int count)
{
    CRefCountingPtr<Node> root(new Node);
    std::vector<Node*> panes{root};
    int made = 1;
    for (size_t p = 0; made < count; ++p) {
        Node* parent = panes[p];
        for (int i = 0; i < 10 && made < count; ++i, ++made) {
            Node* child = new Node;
            child->SetClass(("c" + std::to_string(made % 49 + 1)).c_str());
            child->SetClass(("c" + std::to_string((made * 7) % 49 + 1)).c_str());
            parent->Add(child);
            panes.push_back(child);
        }
    }
    return root;
}

void BM_OpenWindowStyles(benchmark::State& state)
{
    CZotUIStyleSheet sheet;
    BuildSheet(sheet);
    CRefCountingPtr<Node> root = BuildTree(int(state.range(0)));
    for (auto _ : state)
        root->InitializeStyle(&sheet, nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenWindowStyles)->Arg(200)->Arg(2000);

void BM_FontSizeChangePassedDown(benchmark::State& state)
{
    CZotUIStyleSheet sheet;
    BuildSheet(sheet);
    CRefCountingPtr<Node> root = BuildTree(int(state.range(0)));
    root->InitializeStyle(&sheet, nullptr, nullptr);
    root->MarkInitialized();
    int size = 13;
    for (auto _ : state) {
        root->SetProperty(ZotUIStyle_FontSize, size);
        size = size == 13 ? 14 : 13;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FontSizeChangePassedDown)->Arg(200)->Arg(2000);

} // namespace
