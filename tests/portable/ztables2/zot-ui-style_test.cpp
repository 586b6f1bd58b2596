#include "zot-ui-style.h"

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "ZtablesTest.h"

namespace {

using kvtest::TestElement;
using Ptr = CRefCountingPtr<TestElement>;

std::string S(const CStringW& s)
{
    return kvtest::Printable(s);
}

TEST(ZotUIStyleProperties, DefaultsOfAFreshElement)
{
    Ptr e(new TestElement);
    struct Case
    {
        int id;
        const char* debug;
    };
    const Case cases[] = {
        {1, "bool:true"},       {2, "bool:true"},  {3, "undefined"},     {6, "undefined"}, {24, "undefined"},
        {28, "int:16777215"},   {40, "int:16777215"}, {58, "int:-1"},    {82, "int:3"},    {84, "int:3"},
        {88, "int:0"},          {93, "int:0"},     {102, "int:1"},       {103, "int:1"},   {104, "bool:false"},
        {114, "bool:true"},     {115, "bool:false"}, {77, "undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(S(e->GetStyleProp(c.id).ToString()), c.debug);
    }
    EXPECT_FALSE(e->GetStyleProp(3).GetBool());
    e->SetProperty(28, 0);
    EXPECT_EQ(S(e->GetStyleProp(28).ToString()), "int:0"); // transparent, not "no colour"
    // The inherited marker as an own value falls through to the defaults.
    e->SetProperty(1, CZotUIVariant::varInherit);
    EXPECT_TRUE(e->IsVisible());
    e->SetProperty(1, CZotUIVariant());
    EXPECT_EQ(e->GetOwnProperties().GetProperty(1), nullptr);
}

TEST(ZotUIStyleProperties, ScalingRoundsDown)
{
    struct Case
    {
        CZotUIVariant scale;
        int value;
        int scaled;
    };
    const Case cases[] = {
        {512, 10, 20}, {CZotUIVariant(), 10, 10}, {512, 0, 0}, {384, 3, 4}, {384, -3, -5}, {256, 7, 7}, {128, 3, 1},
        {128, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale.GetInt() << " x " << c.value);
        Ptr e(new TestElement);
        if (!c.scale.IsUndefined())
            e->SetProperty(ZotUIStyle_Scale, c.scale);
        e->SetProperty(ZotUIStyle_MinWidth, c.value);
        EXPECT_EQ(e->GetScaledStyleProp(ZotUIStyle_MinWidth).GetInt(), c.scaled);
    }
    Ptr e(new TestElement);
    e->SetProperty(ZotUIStyle_Scale, 512);
    EXPECT_TRUE(e->GetScaledStyleProp(ZotUIStyle_MinWidth).IsUndefined());
}

TEST(ZotUIStyleProperties, NamesAndDebugTexts)
{
    struct Case
    {
        int id;
        const char* translated;
        const char* shown;
    };
    const Case cases[] = {
        {1, "Visible(1)", "Visible(1)"},
        {6, "", "6"},
        {43, "", "43"},
        {77, "", "77"},
        {80, "", "80"},
        {88, "CellHorizontalAlign(88)", "CellHorizontalAlign(88)"},
        {115, "HoldPlace(115)", "HoldPlace(115)"},
        {0, "", "0"},
        {116, "", "116"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(S(ZotUITranslatePropIDToString(c.id)), c.translated);
        EXPECT_EQ(S(CZotUIStylePropertySet::PropIdToString(c.id)), c.shown);
    }
    int named = 0;
    for (int id = 1; id <= ZotUIStyle_Last; ++id)
        named += !ZotUITranslatePropIDToString(id).IsEmpty();
    EXPECT_EQ(named, 109);

    CZotUIStylePropertySet set;
    set.SetProperty(1, true);
    EXPECT_EQ(S(set.ToString()), "Visible(1)=bool:true");
    set.SetProperty(6, 384);
    const std::string both = S(set.ToString());
    EXPECT_TRUE(both == "Visible(1)=bool:true; 6=int:384" || both == "6=int:384; Visible(1)=bool:true") << both;
    EXPECT_EQ(S(ZotUIStyleSelectorToString({"A", "b"})), "[A][b]");
}

TEST(ZotUIStyleProperties, PropertySetOperations)
{
    CZotUIStylePropertySet target, source;
    target.SetProperty(24, 14);
    target.SetProperty(25, 9);
    source.SetProperty(24, 12);
    target.AddOverwrite(source);
    EXPECT_EQ(target.GetProperty(24)->GetInt(), 12);
    EXPECT_EQ(target.GetProperty(25)->GetInt(), 9);
    target.AddOverwrite(target);
    EXPECT_EQ(target.GetProperties().GetCount(), 2u);

    CZotUIStylePropertySet copy(target);
    target.RemoveProperty(24);
    target.RemoveProperty(99);
    EXPECT_EQ(target.GetProperty(24), nullptr);
    EXPECT_EQ(copy.GetProperty(24)->GetInt(), 12);
    copy.Reset();
    EXPECT_TRUE(copy.IsEmpty());
}

// Ids on both sides of each word of the set's presence mask, and ids the
// mask does not cover, through every way a set changes.
TEST(ZotUIStyleProperties, LookupsFollowEveryChange)
{
    const int ids[] = {-5, 0, 1, 63, 64, 65, 115, 127, 128, 1000};
    CZotUIStylePropertySet set;
    for (int id : ids)
        EXPECT_EQ(set.GetProperty(id), nullptr) << id;
    for (int id : ids)
        set.SetProperty(id, id * 2);
    for (int id : ids) {
        SCOPED_TRACE(id);
        ASSERT_NE(set.GetProperty(id), nullptr);
        EXPECT_EQ(set.GetProperty(id)->GetInt(), id * 2);
        EXPECT_EQ(set.GetProperty(id + 1) != nullptr, std::find(std::begin(ids), std::end(ids), id + 1) != std::end(ids));
    }
    CZotUIStylePropertySet copy(set), assigned;
    assigned = set;
    for (int id : ids) {
        set.RemoveProperty(id);
        EXPECT_EQ(set.GetProperty(id), nullptr) << id;
        EXPECT_EQ(copy.GetProperty(id)->GetInt(), id * 2) << id;
        EXPECT_EQ(assigned.GetProperty(id)->GetInt(), id * 2) << id;
    }
    set.AddOverwrite(copy);
    copy.Reset();
    for (int id : ids) {
        EXPECT_EQ(set.GetProperty(id)->GetInt(), id * 2) << id;
        EXPECT_EQ(copy.GetProperty(id), nullptr) << id;
    }
}

TEST(ZotUIStyleProperties, WhichChangesNeedANewLayout)
{
    for (int id : {2, 5, 57, 58, 59, 60, 61, 62, 63, 66, 67, 68, 69, 70, 75})
        EXPECT_FALSE(CZotUIElementBase::DoesPropertyChangingRequireUpdate(id)) << id;
    for (int id : {1, 6, 7, 24, 64, 65, 71, 88, 115})
        EXPECT_TRUE(CZotUIElementBase::DoesPropertyChangingRequireUpdate(id)) << id;

    // On an initialised element: ReadOnly and Enabled leave the layout
    // alone, MinWidth asks for a new one, FontSize also rebuilds the font.
    Ptr e(new TestElement);
    e->MarkInitialized();
    e->InitializeStyle(nullptr, nullptr, nullptr);
    e->UpdateLayout(ZotRect(0, 0, 10, 10), true);
    e->SetProperty(ZotUIStyle_ReadOnly, true);
    e->SetEnabled(false);
    EXPECT_EQ(e->m_nLayoutChanged, 0);
    EXPECT_FALSE(e->IsEnabled());
    e->SetProperty(ZotUIStyle_MinWidth, 30);
    EXPECT_EQ(e->m_nLayoutChanged, 1);
    EXPECT_EQ(e->m_nFontChanged, 0);
    e->UpdateLayout(ZotRect(0, 0, 30, 10), true);
    e->SetProperty(ZotUIStyle_FontSize, 12);
    EXPECT_EQ(e->m_nFontChanged, 1);
    EXPECT_EQ(e->m_nLayoutChanged, 2);
    // The same value again, or one equal in form only, changes nothing real.
    e->SetProperty(ZotUIStyle_FontSize, 12);
    e->SetProperty(ZotUIStyle_FontSize, u"12");
    EXPECT_EQ(e->m_nFontChanged, 1);
    EXPECT_EQ(S(e->GetStyleProp(ZotUIStyle_FontSize).ToString()), "string:12");
}

} // namespace
