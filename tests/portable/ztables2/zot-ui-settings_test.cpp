#include "zot-ui-settings.h"

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "ZtablesTest.h"

namespace {

using kvtest::TestElement;

class SettingsElement : public TestElement, public CZotUIElementBaseSettingsT<SettingsElement>
{
public:
    bool OnClicked()
    {
        ++clicks;
        return true;
    }
    int clicks = 0;
};

using Expected = std::map<int, CZotUIVariant>;

std::map<int, std::string> Dump(const CZotUIStylePropertySet& set)
{
    std::map<int, std::string> out;
    for (POSITION pos = set.GetProperties().GetStartPosition(); pos;) {
        const auto* pair = set.GetProperties().GetNext(pos);
        out[pair->m_key] = kvtest::Printable(pair->m_value.ToString());
    }
    return out;
}

std::map<int, std::string> Dump(const Expected& expected)
{
    std::map<int, std::string> out;
    for (const auto& [id, v] : expected)
        out[id] = kvtest::Printable(v.ToString());
    return out;
}

struct Case
{
    const char* name;
    std::function<void(CZotUIStyle&)> style;
    std::function<void(CZotUIStyleSheet&)> sheet;
    std::function<void(SettingsElement&)> element; // null: not an element setter
    Expected expected;
};

#define ALL(call) [](CZotUIStyle& t) { t.call; }, [](CZotUIStyleSheet& t) { t.call; }, [](SettingsElement& t) { t.call; }
#define STYLES(call) [](CZotUIStyle& t) { t.call; }, [](CZotUIStyleSheet& t) { t.call; }, nullptr

TEST(ZotUISettings, EverySetterWritesExactlyItsProperties)
{
    const Case cases[] = {
        {"CellWidthLengthMode", ALL(CellWidthLengthMode(1)), {{82, 1}}},
        {"CellWidthLengthValue", ALL(CellWidthLengthValue(5)), {{83, 5}}},
        {"CellHeightLengthMode", ALL(CellHeightLengthMode(2)), {{84, 2}}},
        {"CellHeightLengthValue", ALL(CellHeightLengthValue(6)), {{85, 6}}},
        {"CellHorizontalFill", ALL(CellHorizontalFill(false)), {{86, false}}},
        {"CellVerticalFill", ALL(CellVerticalFill(false)), {{87, false}}},
        {"CellHorizontalAlign", ALL(CellHorizontalAlign(ZotUIHAlign_Right)), {{88, 2}}},
        {"CellVerticalAlign", ALL(CellVerticalAlign(CZotUIVariant(1))), {{89, 1}}},
        {"CellPaddingLeft", ALL(CellPaddingLeft(1)), {{90, 1}}},
        {"CellPaddingTop", ALL(CellPaddingTop(2)), {{91, 2}}},
        {"CellPaddingRight", ALL(CellPaddingRight(3)), {{92, 3}}},
        {"CellPaddingBottom", ALL(CellPaddingBottom(4)), {{93, 4}}},
        {"CellNextInRow", ALL(CellNextInRow(false)), {{94, false}}},
        {"CellNextInColumn", ALL(CellNextInColumn(true)), {{95, true}}},
        {"CellSameRow", ALL(CellSameRow(false)), {{96, false}}},
        {"CellSameCol", ALL(CellSameCol(true)), {{97, true}}},
        {"CellRelativeColumns", ALL(CellRelativeColumns(-1)), {{98, -1}}},
        {"CellRelativeRows", ALL(CellRelativeRows(2)), {{99, 2}}},
        {"CellColSpan", ALL(CellColSpan(3)), {{102, 3}}},
        {"CellRowSpan", ALL(CellRowSpan(0)), {{103, 0}}},
        {"CellLastInRow", ALL(CellLastInRow(true)), {{104, true}}},
        {"CellLastInColumn", ALL(CellLastInColumn(true)), {{105, true}}},
        {"IsColumnSplitter", ALL(IsColumnSplitter(true)), {{107, true}}},
        {"SplitterControlsNextColRow", ALL(SplitterControlsNextColRow(true)), {{109, true}}},
        {"SplitterControlsPrevColRow", ALL(SplitterControlsPrevColRow(false)), {{110, false}}},
        {"LimitSplitterByMinSizeOfNextColRow", ALL(LimitSplitterByMinSizeOfNextColRow(false)), {{112, false}}},
        {"CellWidth(int)", ALL(CellWidth(40)), {{82, 0}, {83, 40}}},
        {"CellHeight(int)", ALL(CellHeight(20)), {{84, 0}, {85, 20}}},
        {"CellWidth(length)", ALL(CellWidth(CZotUILength(ZotUILength_Percents, 50))), {{82, 1}, {83, 50}}},
        {"CellHeight(length)", ALL(CellHeight(CZotUILength(ZotUILength_ByContent))), {{84, 3}, {85, 0}}},
        {"CellSize", ALL(CellSize(7, 8)), {{82, 0}, {83, 7}, {84, 0}, {85, 8}}},
        {"CellFlexy", ALL(CellFlexy()), {{82, 2}, {83, 0}, {84, 2}, {85, 0}}},
        {"CellFlexyWidth", ALL(CellFlexyWidth()), {{82, 2}, {83, 0}}},
        {"CellFlexyHeight", ALL(CellFlexyHeight()), {{84, 2}, {85, 0}}},
        {"CellAlign", ALL(CellAlign(ZotUIHAlign_Left, ZotUIVAlign_Bottom)), {{86, false}, {87, false}, {88, 1}, {89, 2}}},
        {"CellHorizAlign", ALL(CellHorizAlign(ZotUIHAlign_Right)), {{86, false}, {88, 2}}},
        {"CellVertAlign", ALL(CellVertAlign(ZotUIVAlign_Top)), {{87, false}, {89, 1}}},
        {"CellCenter", ALL(CellCenter()), {{86, false}, {87, false}, {88, 0}, {89, 0}}},
        {"CellCenterHoriz", ALL(CellCenterHoriz()), {{86, false}, {88, 0}}},
        {"CellCenterVert", ALL(CellCenterVert()), {{87, false}, {89, 0}}},
        {"CellAlignLeft", ALL(CellAlignLeft()), {{86, false}, {88, 1}}},
        {"CellAlignRight", ALL(CellAlignRight()), {{86, false}, {88, 2}}},
        {"CellAlignTop", ALL(CellAlignTop()), {{87, false}, {89, 1}}},
        {"CellAlignBottom", ALL(CellAlignBottom()), {{87, false}, {89, 2}}},
        {"CellPadding(4)", ALL(CellPadding(1, 2, 3, 4)), {{90, 1}, {91, 2}, {92, 3}, {93, 4}}},
        {"CellPadding(2)", ALL(CellPadding(5, 6)), {{90, 5}, {91, 6}, {92, 5}, {93, 6}}},
        {"RowRemainder", ALL(RowRemainder()), {{102, 0}, {104, true}}},
        {"ColumnRemainder", ALL(ColumnRemainder()), {{103, 0}, {105, true}}},
        {"Row", ALL(Row(3)), {{95, false}, {96, false}, {99, 0}, {101, 3}}},
        {"NextInColumn", ALL(NextInColumn()), {{95, true}, {94, false}, {97, true}, {96, false}}},
        {"ColumnSpan", ALL(ColumnSpan(2)), {{102, 2}}},
        {"Gaps", STYLES(Gaps(4)), {{79, 4}, {78, 4}}},
        {"ColRowGaps", STYLES(ColRowGaps(3, 9)), {{79, 3}, {78, 9}}},
        {"Width", ALL(Width(50)), {{7, 50}, {8, 50}}},
        {"Height", ALL(Height(20)), {{9, 20}, {10, 20}}},
        {"MinSize", ALL(MinSize(5, 6)), {{7, 5}, {9, 6}}},
        {"MinWidth", ALL(MinWidth(1)), {{7, 1}}},
        {"PreferredWidth", ALL(PreferredWidth(2)), {{8, 2}}},
        {"MinHeight", ALL(MinHeight(3)), {{9, 3}}},
        {"PreferredHeight", ALL(PreferredHeight(4)), {{10, 4}}},
        {"SetFixedSize", ALL(SetFixedSize(ZotSize(30, 40))), {{7, 30}, {8, 30}, {9, 40}, {10, 40}}},
        {"NoPreferredSize", ALL(NoPreferredSize(true)), {{11, true}, {12, true}}},
        {"NoPreferredWidth(v)", ALL(NoPreferredWidth(CZotUIVariant(false))), {{11, false}}},
        {"NoPreferredWidth", ALL(NoPreferredWidth()), {{11, true}}},
        {"Padding(1)", ALL(Padding(3)), {{13, 3}, {14, 3}, {15, 3}, {16, 3}}},
        {"Padding(2)", ALL(Padding(4, 2)), {{13, 4}, {14, 2}, {15, 4}, {16, 2}}},
        {"Padding(4)", ALL(Padding(1, 2, 3, 4)), {{13, 1}, {14, 2}, {15, 3}, {16, 4}}},
        {"Border", ALL(Border()), {{3, true}}},
        {"FontWeightBold", ALL(FontWeightBold()), {{25, 9}}},
        {"FontSizeLargest", ALL(FontSizeLargest()), {{24, 5005}}},
        {"BackgroundGradient_Vertical", ALL(BackgroundGradient_Vertical()), {{38, true}}},
        {"SingleLine", STYLES(SingleLine()), {{45, false}}},
        {"Multiline", STYLES(Multiline()), {{45, true}}},
        {"NoWordWrap", STYLES(NoWordWrap()), {{46, false}}},
        {"WordWrap", STYLES(WordWrap()), {{46, true}, {48, false}, {49, false}, {50, false}}},
        {"Scroll", STYLES(Scroll()), {{42, true}, {41, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto want = Dump(c.expected);

        CZotUIStyle style;
        c.style(style);
        EXPECT_EQ(Dump(style), want);

        CZotUIStyleSheet sheet;
        sheet.Class("A");
        c.sheet(sheet);
        EXPECT_EQ(sheet.GetRuleCount(), 1);
        CZotUIStylePropertySet fromSheet;
        sheet.GetStyle({"A"}, &fromSheet);
        EXPECT_EQ(Dump(fromSheet), want);

        if (c.element) {
            CRefCountingPtr<SettingsElement> e(new SettingsElement);
            c.element(*e);
            EXPECT_EQ(Dump(e->GetOwnProperties()), want);
        }
    }
}

TEST(ZotUISettings, SettersChainAndBindersAddListeners)
{
    CRefCountingPtr<SettingsElement> e(new SettingsElement);
    e->Padding(4, 2).Border().CellAlignLeft().Tooltip(u"tip").OnClick(static_cast<SettingsElement*>(e),
                                                                       &SettingsElement::OnClicked);
    EXPECT_EQ(e->GetStyleProp(ZotUIStyle_PaddingTop).GetInt(), 2);
    EXPECT_TRUE(e->GetStyleProp(ZotUIStyle_Border).GetBool());
    EXPECT_TRUE(e->FireSimpleEvent(ZotUIEvent_Click, false));
    EXPECT_EQ(e->clicks, 1);

    struct Undo : CZotReferenceCountingT<Undo, IZotUIUndoRedoDelegate>
    {
        Undo(std::string* l, char n) : log(l), name(n) {}
        bool Invoke(bool) override
        {
            *log += name;
            return false;
        }
        std::string* log;
        char name;
    };
    struct Ev : CZotReferenceCountingT<Ev, IZotUIEventDelegate>
    {
        explicit Ev(int* n) : count(n) {}
        bool Invoke(CZotUIEvent*) override
        {
            ++*count;
            return true;
        }
        int* count;
    };
    struct Simple : CZotReferenceCountingT<Simple, IZotUISimpleEventDelegate>
    {
        explicit Simple(int* n) : count(n) {}
        bool Invoke() override
        {
            ++*count;
            return true;
        }
        int* count;
    };
    std::string log;
    int mouse = 0, keys = 0, menu = 0, focus = 0, change = 0;
    e->OnUndoRedoHandler(new Undo(&log, 'a'))
        .OnUndoRedoHandler(new Undo(&log, 'b'))
        .OnMouseEventHandler(new Ev(&mouse))
        .OnKeyboardEventHandler(new Ev(&keys))
        .OnContextMenuHandler(new Ev(&menu))
        .OnFocusHandler(new Simple(&focus))
        .OnChangeHandler(new Simple(&change));
    e->FireSimpleEvent(ZotUIEvent_Undone, false);
    EXPECT_EQ(log, "ba");
    for (int type : {ZotUIEvent_Mouse, ZotUIEvent_Keyboard, ZotUIEvent_ContextMenu, ZotUIEvent_Focus, ZotUIEvent_Change})
        EXPECT_TRUE(e->FireSimpleEvent(type, false)) << type;
    EXPECT_EQ(mouse + keys + menu + focus + change, 5);

    CStringW text;
    IZotUIElement* shown = nullptr;
    e->UpdateLayout(ZotRect(0, 0, 10, 10), true);
    EXPECT_TRUE(e->GetTooltip(ZotPoint(1, 1), text, &shown));
    EXPECT_EQ(kvtest::Printable(text), "tip");
}

} // namespace
