#include "zot-ui-stylesheet.h"

#include <gtest/gtest.h>

#include "ZtablesTest.h"

namespace {

using kvtest::TestElement;
using kvtest::TestPane;
using Ptr = CRefCountingPtr<TestElement>;
using PanePtr = CRefCountingPtr<TestPane>;

std::string Levels(const CZotUIStyleSelector& sel)
{
    std::string s;
    for (const CStringA& n : sel) {
        std::string name(n.GetString(), size_t(n.GetLength()));
        if (!name.empty() && name[0] == '\x03')
            name = name.substr(1);
        s += "[" + name + "]";
    }
    return s;
}

// A window: a root pane holding a pane that holds leaves, styled from a sheet.
struct Window
{
    PanePtr root{new TestPane("root")};
    PanePtr pane{new TestPane("pane")};
    std::vector<Ptr> leaves;

    Window(std::initializer_list<std::vector<const char*>> leafClasses)
    {
        root->Add(pane);
        for (const auto& classes : leafClasses) {
            Ptr leaf(new TestElement);
            for (const char* c : classes)
                leaf->SetClass(c);
            pane->Add(leaf);
            leaves.push_back(leaf);
        }
    }
    ~Window()
    {
        pane->ReleaseChildren();
        root->ReleaseChildren();
    }
    void Open(const CZotUIStyleSheetBase* sheet)
    {
        root->InitializeStyle(sheet, nullptr, nullptr);
        root->InitializeTree();
    }
    int Prop(size_t leaf, int id) { return leaves[leaf]->GetStyleProp(id).GetInt(); }
};

TEST(ZotUIStyleSheet, RulesByClassAndOrder)
{
    CZotUIStyleSheet sheet;
    sheet.Prop(ZotUIStyle_FontSize, 12)
        .Class("A")
        .Prop(ZotUIStyle_FontSize, 14)
        .Class("Red")
        .Prop(ZotUIStyle_ForegroundColor, 0xFF)
        .Class("Blue")
        .Prop(ZotUIStyle_ForegroundColor, 0xFF0000)
        .Class("X")
        .Class("Y")
        .Prop(ZotUIStyle_FontWeight, 9);
    // One rule for every element, then A, Red, Blue and the one shared by X and Y.
    EXPECT_EQ(sheet.GetRuleCount(), 5);

    Window w({{"A"}, {}, {"Blue", "Red"}, {"Red", "Blue"}, {"X"}, {"Y"}, {"A"}});
    w.leaves[6]->SetProperty(ZotUIStyle_FontSize, 10);
    w.Open(&sheet);

    EXPECT_EQ(w.Prop(0, ZotUIStyle_FontSize), 14);
    EXPECT_EQ(w.Prop(1, ZotUIStyle_FontSize), 12);
    // The later rule wins whatever the element's class order.
    EXPECT_EQ(w.Prop(2, ZotUIStyle_ForegroundColor), 0xFF0000);
    EXPECT_EQ(w.Prop(3, ZotUIStyle_ForegroundColor), 0xFF0000);
    EXPECT_EQ(w.Prop(4, ZotUIStyle_FontWeight), 9);
    EXPECT_EQ(w.Prop(5, ZotUIStyle_FontWeight), 9);
    EXPECT_FALSE(w.leaves[1]->GetStyleProp(ZotUIStyle_FontWeight).IsDefined());
    // Own properties beat the sheet.
    EXPECT_EQ(w.Prop(6, ZotUIStyle_FontSize), 10);
}

TEST(ZotUIStyleSheet, SelectorsDescribeThePlaceInTheTree)
{
    CZotUIStyleSheet sheet;
    sheet.Class("Any").Prop(ZotUIStyle_Border, true);
    Window w({{"L1", "L2"}});
    w.root->SetClass("Win");
    w.pane->SetClass("Body");
    w.Open(&sheet);

    CZotUIStyleSelector sel;
    w.leaves[0]->ComputeEffectiveStyleSelector(nullptr, sel);
    EXPECT_EQ(Levels(sel), "[__TOP__][Win][.][Body][.][L1][L2]");
    w.root->ComputeEffectiveStyleSelector(nullptr, sel);
    EXPECT_EQ(Levels(sel), "[__TOP__][Win]");
    const CZotUIStyleSelector parent{"P"};
    w.leaves[0]->ComputeEffectiveStyleSelector(&parent, sel);
    EXPECT_EQ(Levels(sel), "[P][.][L1][L2]");

    std::vector<CZotUIStyleSelector> levels;
    CZotUIStyleSheetBase::GetStyle_SeparateSelectorToLevels({kZotUIClassLevel, "A", kZotUIClassLevel}, levels);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(Levels(levels[0]), "[]");
    EXPECT_EQ(Levels(levels[1]), "[A]");

    // Without a sheet the selector is empty and only own, inherited and
    // default values count.
    CRefCountingPtr<TestPane> loose(new TestPane);
    Ptr child(new TestElement);
    child->SetClass("Any");
    loose->Add(child);
    loose->SetProperty(ZotUIStyle_FontSize, 13);
    loose->InitializeStyle(nullptr, nullptr, nullptr);
    child->ComputeEffectiveStyleSelector(nullptr, sel);
    EXPECT_TRUE(sel.empty());
    EXPECT_EQ(child->GetStyleProp(ZotUIStyle_FontSize).GetInt(), 13);
    EXPECT_FALSE(child->GetStyleProp(ZotUIStyle_Border).GetBool());
    loose->ReleaseChildren();

    kvtest::AssertCapture asserts;
    sheet.GetStyle(sel, nullptr);
    EXPECT_EQ(asserts.Count(u"element_style"), 1);
}

TEST(ZotUIStyleSheet, InheritedValuesFollowTheParent)
{
    CZotUIStyleSheet sheet;
    sheet.Class("Small").Prop(ZotUIStyle_FontSize, 11).Class("Wide").Prop(ZotUIStyle_MinWidth, 40);
    Window w({{}, {"Small"}, {"Wide"}});
    w.pane->SetProperty(ZotUIStyle_FontSize, 13);
    w.Open(&sheet);

    EXPECT_EQ(w.Prop(0, ZotUIStyle_FontSize), 13);
    EXPECT_EQ(w.Prop(1, ZotUIStyle_FontSize), 11); // the sheet's value at initialisation

    // A new size on the pane replaces a value only the sheet gave.
    for (auto& leaf : w.leaves)
        leaf->UpdateLayout(ZotRect(0, 0, 10, 10), true);
    const int before = w.leaves[1]->m_nFontChanged;
    w.pane->SetProperty(ZotUIStyle_FontSize, 15);
    EXPECT_EQ(w.Prop(0, ZotUIStyle_FontSize), 15);
    EXPECT_EQ(w.Prop(1, ZotUIStyle_FontSize), 15);
    EXPECT_EQ(w.leaves[1]->m_nFontChanged, before + 1);
    // A non-inherited property of the pane stays with the pane.
    w.pane->SetProperty(ZotUIStyle_MinWidth, 99);
    EXPECT_EQ(w.Prop(0, ZotUIStyle_MinWidth), 0);
    EXPECT_EQ(w.Prop(2, ZotUIStyle_MinWidth), 40);

    // Removing the pane's own size brings back the value in force before it.
    w.leaves[0]->SetProperty(ZotUIStyle_MinWidth, 5);
    w.leaves[0]->SetProperty(ZotUIStyle_MinWidth, CZotUIVariant());
    EXPECT_EQ(w.Prop(0, ZotUIStyle_MinWidth), 0);
    w.leaves[2]->SetProperty(ZotUIStyle_MinWidth, 7);
    EXPECT_EQ(w.Prop(2, ZotUIStyle_MinWidth), 7);
    w.leaves[2]->SetProperty(ZotUIStyle_MinWidth, CZotUIVariant());
    EXPECT_EQ(w.Prop(2, ZotUIStyle_MinWidth), 40);
}

TEST(ZotUIStyleSheet, EnablingPassesToEveryChild)
{
    Window w({{}, {}});
    w.leaves[1]->SetEnabled(false);
    w.Open(nullptr);
    EXPECT_TRUE(w.leaves[0]->IsEnabled());
    EXPECT_FALSE(w.leaves[1]->IsEnabled());

    w.root->SetEnabled(false);
    EXPECT_FALSE(w.pane->IsEnabled());
    EXPECT_FALSE(w.leaves[0]->IsEnabled());
    EXPECT_FALSE(w.leaves[1]->IsEnabled());
    w.root->SetEnabled(true);
    EXPECT_TRUE(w.leaves[0]->IsEnabled());
    EXPECT_TRUE(w.leaves[1]->IsEnabled()); // disabled on its own before
}

TEST(ZotUIStyleSheet, ReplaceClassesUpdatesOnceOrNotAtAll)
{
    CZotUIStyleSheet sheet;
    sheet.Class("A").Prop(ZotUIStyle_FontSize, 10).Class("C").Prop(ZotUIStyle_FontSize, 20);
    Window w({{"A", "B"}});
    w.Open(&sheet);
    TestElement& leaf = *w.leaves[0];
    EXPECT_EQ(leaf.GetStyleProp(ZotUIStyle_FontSize).GetInt(), 10);
    leaf.m_nUpdateStyle = 0;

    const CZotUIStyleSelector addC{"C"}, removeA{"A"}, addB{"B"};
    leaf.ReplaceClasses(&addC, &removeA);
    EXPECT_EQ(Levels(leaf.GetStyleSelector()), "[B][C]");
    EXPECT_EQ(leaf.m_nUpdateStyle, 1);
    EXPECT_EQ(leaf.GetStyleProp(ZotUIStyle_FontSize).GetInt(), 20);

    leaf.ReplaceClasses(&addB, nullptr);
    leaf.ReplaceClasses(nullptr, nullptr);
    leaf.ReplaceClasses(nullptr, &removeA);
    EXPECT_EQ(leaf.m_nUpdateStyle, 1);
    EXPECT_EQ(Levels(leaf.GetStyleSelector()), "[B][C]");

    // A class named in both lists is kept.
    const CZotUIStyleSelector both{"B"};
    leaf.ReplaceClasses(&both, &both);
    EXPECT_EQ(leaf.m_nUpdateStyle, 1);

    // A new class on an initialised element restyles it at once.
    const int layouts = w.root->m_nLayoutChanged;
    leaf.UpdateLayout(ZotRect(0, 0, 5, 5), true);
    leaf.SetClass("A");
    EXPECT_EQ(leaf.m_nUpdateStyle, 2);
    EXPECT_EQ(leaf.GetStyleProp(ZotUIStyle_FontSize).GetInt(), 20); // C is still the later rule
    EXPECT_EQ(w.root->m_nLayoutChanged, layouts);                     // nothing really changed
}

TEST(ZotUIStyleSheet, BuilderMisuseIsReported)
{
    kvtest::AssertCapture asserts;
    CZotUIStyleSheet sheet;
    EXPECT_TRUE(sheet.IsEmpty());
    sheet.Class("A");
    EXPECT_FALSE(sheet.IsEmpty());
    sheet.Prop(1, true);
    EXPECT_EQ(asserts.Count(), 0);
    CZotUIStylePropertySet out;
    sheet.GetStyle({}, &out);
    EXPECT_TRUE(out.IsEmpty());
    sheet.GetStyle({"A"}, &out);
    EXPECT_TRUE(out.GetProperty(1)->GetBool());
}

} // namespace
