/*
 * Tests the pop-up that lists the logins matching a page: selection, filling, closing, the blocked
 * message, placement and keyboard use. Most tests write login files, open the pop-up over a match
 * list and then act on it through keys or clicks. Results are read from the pop-up's views and
 * from two recorders, m_embed for run requests and m_popupToolbars for the names reported to the
 * toolbar. Because Run describes exactly one request, a test that fills twice must clear the
 * recorded calls in between.
 */
#include "SafariMatchingPasscardsWindow.h"

#include <gtest/gtest.h>

#include "MiniDialogFixture.h"
#include "QvOptions.h"

using namespace platform::ui;

namespace {

using kvtest::Login;
using kvtest::Printable;

class MatchingLoginsTest : public kvtest::MiniDialogTest
{
protected:
    // The arguments are often temporaries that end with the calling statement. The pointers handed
    // to open can therefore be relied on only during that call.
    SafariMatchingPasscardsWindow& Open(const CPasscardMatchList& list, const CQvObjectName& blocking = NoName(),
                                        const CQvObjectName& selected = NoName())
    {
        SafariMatchingPasscardsWindow& popup = LoadLogins();
        popup.open(button.get(), &list, &blocking, &selected);
        return popup;
    }
    static CQvObjectName NoName() { return CQvObjectName(CStringW(), 0, QV_OBJ_MODE_DEF); }
    std::string Selected(SafariMatchingPasscardsWindow& popup)
    {
        // With nothing selected the row is -1; a row without a login gives an empty optional,
        // which is shown as "(none)".
        std::optional<CQvObjectName> name = popup.getPasscardAtIndex(popup.tableMatching->SelectedRow());
        return name ? Printable(name->m_sName) : "(none)";
    }
    /** The one run request the embed got: "runForm submit=1 nonEmpty=0 Name". */
    std::string Run()
    {
        // Any other number of requests gives a text such as "0 calls". It fails the comparison
        // with a readable message and avoids indexing an empty list.
        if (m_embed.calls.size() != 1)
            return std::to_string(m_embed.calls.size()) + " calls";
        // A missing entry makes at throw and a value of another type makes std::get throw, so an
        // incomplete request cannot pass unnoticed.
        const auto& r = m_embed.calls[0].request;
        return m_embed.calls[0].method + " submit=" + std::to_string(std::get<bool>(r.at(kQvEmbedSubmit))) +
               " nonEmpty=" + std::to_string(std::get<bool>(r.at(kQvEmbedFillNonEmptyFields))) + " " +
               Printable(std::get<CStringW>(r.at(kQvEmbedObjectFullName)));
    }
};

TEST_F(MatchingLoginsTest, EmptyListShowsThePlaceholderAndDisablesTheControls)
{
    SafariMatchingPasscardsWindow& popup = Open(CPasscardMatchList());
    EXPECT_FALSE(popup.placeholder->IsHidden());
    EXPECT_EQ(dynamic_cast<SafariMatchingPasscardsPlaceholderView&>(*popup.placeholder).text(), "No matching logins");
    // Two levels above the table is the view that encloses the whole list, and it is this view
    // that gets hidden, not the table alone.
    EXPECT_TRUE(popup.tableMatching->Superview()->Superview()->IsHidden());
    for (const auto& control : {popup.btnFill, popup.btnFillSubmit, popup.btnEdit, popup.btnFillEmptyOnly})
        EXPECT_FALSE(control->IsEnabled()) << control->Title();
    // Nothing to move through, nothing to fill.
    EXPECT_TRUE(popup.onKeyDown(Arrow(125)));
    EXPECT_EQ(popup.tableMatching->SelectedRow(), -1);
    // The key counts as handled even though there is nothing to fill, so the return value alone
    // does not show that a login was run.
    EXPECT_TRUE(popup.onKeyDown(Key(36)));
    EXPECT_TRUE(m_embed.calls.empty());
    // The placeholder draws its text in the pop-up.
    popup.window()->Display();
    // The text may be in any of the recorded operations, so the loop gathers one match over all of
    // them.
    bool drawn = false;
    for (const DrawOp& op : popup.window()->LastDisplay().ops)
        drawn |= op.text == "No matching logins" && op.font.size == 24;
    EXPECT_TRUE(drawn);
}

TEST_F(MatchingLoginsTest, ArrowsWrapAroundTheList)
{
    WriteLogins({u"a", u"b", u"c"});
    SafariMatchingPasscardsWindow& popup = Open(Matches({u"a", u"b", u"c"}));
    EXPECT_TRUE(popup.placeholder->IsHidden());
    struct Step
    {
        unsigned short key;
        const char* selected;
    };
    // Nothing is selected at first, so the first step down lands on "a". The fourth step wraps
    // from "c" to "a", and the fifth goes up from "a" and wraps back to "c".
    const Step steps[] = {{125, "a"}, {125, "b"}, {125, "c"}, {125, "a"}, {126, "c"}, {126, "b"}, {126, "a"}, {126, "c"}};
    for (const Step& s : steps) {
        EXPECT_TRUE(popup.onKeyDown(Arrow(s.key)));
        EXPECT_EQ(Selected(popup), s.selected);
    }
    // Up with nothing selected goes to the last row; the key code decides, with or without the numeric-pad flag.
    popup.tableMatching->DeselectAll();
    EXPECT_TRUE(popup.onKeyDown(Arrow(126)));
    EXPECT_EQ(Selected(popup), "c");
    EXPECT_TRUE(popup.onKeyDown(Key(125)));
    EXPECT_EQ(Selected(popup), "a");
    // The toolbar's match button follows the selection.
    ASSERT_FALSE(m_popupToolbars.shown.empty());
    // The toolbar is told of each move, so only the last reported name has to equal the present
    // selection.
    EXPECT_EQ(Printable(m_popupToolbars.shown.back()), "a");
    EXPECT_TRUE(popup.btnFill->IsEnabled());
}

TEST_F(MatchingLoginsTest, ReturnFillsSubmitsAndCloses)
{
    WriteLogins({u"a", u"b"});
    // The preselected login is the second row, so a pop-up that simply took the first one would
    // fail.
    SafariMatchingPasscardsWindow& popup = Open(Matches({u"a", u"b"}), NoName(), Login(u"b"));
    EXPECT_EQ(Selected(popup), "b") << "the current login is preselected";
    ASSERT_TRUE(popup.isOpen());
    EXPECT_EQ(popup.window()->ParentWindow(), m_window.get());
    EXPECT_EQ(popup.window()->Level(), int(kModalPanelWindowLevel));
    // The panel does not become the key window, which is why the tests hand key events to
    // onKeyDown themselves.
    EXPECT_FALSE(popup.window()->CanBecomeKeyWindow());
    EXPECT_TRUE(popup.onKeyDown(Key(36)));
    EXPECT_FALSE(popup.isOpen());
    EXPECT_FALSE(popup.window()->IsVisible());
    EXPECT_EQ(Run(), "runForm submit=1 nonEmpty=0 b");
    // The toolbar is told once about the closing and gets the name of the login that was used.
    ASSERT_EQ(m_popupToolbars.closedWith.size(), 1u);
    EXPECT_EQ(Printable(m_popupToolbars.closedWith[0]), "b");
}

TEST_F(MatchingLoginsTest, EscapeAndCommandQCloseWithoutFilling)
{
    WriteLogins({u"a"});
    struct Case
    {
        const char* name;
        Event key;
        bool handled;
    };
    // Escape closes the pop-up and is consumed. Command-Q closes it too but is reported as not
    // handled, so the caller can still act on it. Without the modifier the same key does neither.
    for (const Case& c : {Case{"escape", Key(53), true}, Case{"command-Q", Key(12, kCommandKeyMask), false},
                          Case{"Q alone", Key(12), false}}) {
        SCOPED_TRACE(c.name);
        SafariMatchingPasscardsWindow& popup = Open(Matches({u"a"}));
        EXPECT_EQ(popup.onKeyDown(c.key), c.handled);
        EXPECT_EQ(popup.isOpen(), std::string(c.name) == "Q alone");
        EXPECT_TRUE(m_embed.calls.empty());
    }
}

TEST_F(MatchingLoginsTest, FillButtonsFollowTheCheckBoxWhichIsStored)
{
    WriteLogins({u"a"});
    SafariMatchingPasscardsWindow& popup = Open(Matches({u"a"}), NoName(), Login(u"a"));
    EXPECT_EQ(popup.btnFillEmptyOnly->State(), kOnState) << "the option's default";
    // The box starts switched on, so this click turns the option off. Pressing it must not close
    // the pop-up, unlike the fill buttons.
    popup.btnFillEmptyOnly->PerformClick();
    EXPECT_FALSE(g_Settings.GetFillEmptyFieldsOnlyPasscard());
    Refresh();
    EXPECT_FALSE(g_Settings.GetFillEmptyFieldsOnlyPasscard()) << "stored, not only held";
    EXPECT_TRUE(popup.isOpen());
    popup.btnFill->PerformClick();
    // The request states the opposite of the check box: with "empty fields only" off, nonEmpty is
    // 1. The plain fill button is the one that leaves submit at 0.
    EXPECT_EQ(Run(), "runForm submit=0 nonEmpty=1 a");
    EXPECT_FALSE(popup.isOpen());

    // The next pop-up shows the stored choice.
    m_embed.calls.clear();
    // No login is preselected this time, so the double click below has to pick the row itself.
    SafariMatchingPasscardsWindow& next = Open(Matches({u"a"}));
    EXPECT_EQ(next.btnFillEmptyOnly->State(), kOffState);
    // A double click on a row fills and submits it; outside the rows nothing happens.
    next.tableMatching->MouseDown(Event::Mouse(EventType::LeftMouseDown, next.window(),
                                               next.tableMatching->ConvertPointToView(Point{20, 200}, nullptr), 2));
    EXPECT_TRUE(m_embed.calls.empty());
    // A height of 5 falls into the first row, while the 200 used before lies below the only one.
    // Mouse events carry window coordinates, hence the conversion to a null view, and the final 2
    // is the click count.
    next.tableMatching->MouseDown(Event::Mouse(EventType::LeftMouseDown, next.window(),
                                               next.tableMatching->ConvertPointToView(Point{20, 5}, nullptr), 2));
    EXPECT_EQ(Run(), "runForm submit=1 nonEmpty=1 a");
}

TEST_F(MatchingLoginsTest, EditOpensTheLoginInTheMainApplicationAndStaysOpen)
{
    WriteLogins({u"Mail/a"});
    SafariMatchingPasscardsWindow& popup = Open(Matches({u"Mail/a"}), NoName(), Login(u"Mail/a"));
    popup.btnEdit->PerformClick();
    ASSERT_EQ(opened.size(), 1u);
    // The last argument of the open command is the full path of the file, with the subfolder and
    // the extension that the login's name leaves out.
    EXPECT_EQ(opened[0].back(), Printable(ZotConcatFilePath(m_folder, u"Mail/a.qvp")));
    EXPECT_TRUE(popup.isOpen());
}

TEST_F(MatchingLoginsTest, BlockedMessageGrowsThePanelDownwardsAndUnblockShrinksIt)
{
    WriteLogins({u"a"});
    CPasscard blocking;
    blocking.m_sMatchURL = blocking.m_sGotoURL = u"https://example.com/";
    // This field marks the stored login as one that blocks filling for the address above.
    blocking.AddField(u"-NoAutoFill-", u"1", QvFieldText, 0);
    CStringW err;
    // The pop-up is later opened with this login as the blocking one, so the test cannot go on if
    // storing fails.
    ASSERT_TRUE(blocking.StorePasscard(ZotConcatFilePath(m_folder, u"Blocked example.qvp"), 0, err)) << Printable(err);
    Refresh();

    SafariMatchingPasscardsWindow& plain = Open(Matches({u"a"}));
    // Both frames are copied as values before the pop-up closes, to serve as the measure for the
    // one with the message.
    const Rect plainFrame = plain.window()->Frame();
    const Rect plainList = plain.tableMatching->Superview()->Superview()->Frame();
    plain.closeNow();

    SafariMatchingPasscardsWindow& popup = Open(Matches({u"a"}), Login(u"Blocked example"));
    // Window coordinates grow upwards. With the top edge fixed, h more height lowers the window's
    // origin by h, so the list must move up by h inside the window to stay where it was on the
    // screen.
    const double h = popup.blockedMessageView->Frame().Height();
    EXPECT_FALSE(popup.blockedMessageView->IsHidden());
    EXPECT_EQ(popup.window()->Frame().Height(), plainFrame.Height() + h);
    EXPECT_EQ(popup.window()->Frame().MaxY(), plainFrame.MaxY()) << "the top edge stays";
    // The list keeps its place on the screen.
    EXPECT_EQ(popup.tableMatching->Superview()->Superview()->Frame().origin.y, plainList.origin.y + h);

    // The message's own Unblock button.
    auto* unblock = dynamic_cast<Button*>(popup.blockedMessageView->ViewWithTag(70225));
    ASSERT_NE(unblock, nullptr);
    EXPECT_FALSE(unblock->IsHidden());
    // Unblocking also removes the blocking login's file and clears the name held by the pop-up,
    // besides restoring the layout.
    unblock->PerformClick();
    EXPECT_TRUE(popup.blockedMessageView->IsHidden());
    EXPECT_EQ(popup.window()->Frame(), plainFrame);
    EXPECT_FALSE(std::filesystem::exists(Path("data/Blocked example.qvp")));
    EXPECT_TRUE(popup.blockingPasscard().m_sName.IsEmpty());
}

TEST_F(MatchingLoginsTest, OpensUnderTheButtonOrBesideAVerticalToolbar)
{
    struct Case
    {
        const char* name;
        bool vertical;
        double windowX;
        // For a window at x 100 the button spans x 140 to 170 and y 360 to 390 on the screen.
        // Under the button means left edge 140 and top 360; beside it means left edge 170 and top
        // 390. At window x 1300 there is no room on the right, so the pop-up, 310 wide, ends at
        // the button's left edge of 1340 and starts at 1030.
        double expectedLeft; // screen x of the pop-up's left edge
        double expectedTop;
    };
    // The button lies at x 40..70 of its window, y 260..290 (upwards), in a window whose content starts at y 100.
    const Case cases[] = {
        {"horizontal: under the button", false, 100, 140, 360},
        {"vertical: beside the button", true, 100, 170, 390},
        {"vertical at the right edge: on its left", true, 1300, 1340 - 310, 390},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_popupToolbars.vertical = c.vertical;
        m_window->SetFrameOrigin(Point{c.windowX, 100});
        // An empty match list is enough, since only the position is checked.
        SafariMatchingPasscardsWindow& popup = Open(CPasscardMatchList());
        EXPECT_EQ(popup.window()->Frame().origin.x, c.expectedLeft);
        EXPECT_EQ(popup.window()->Frame().MaxY(), c.expectedTop);
        // Each case moves the parent window, so the pop-up is closed before the next one opens.
        popup.closeNow();
    }
}

TEST_F(MatchingLoginsTest, TabReachesEveryControlAndSpacePressesIt)
{
    WriteLogins({u"a"});
    SafariMatchingPasscardsWindow& popup = Open(Matches({u"a"}), NoName(), Login(u"a"));
    std::vector<std::string> names;
    // The key view loop gives the order in which Tab visits the views. Views that are not controls
    // are left out of the comparison.
    for (View* v : popup.window()->KeyViewLoop())
        if (auto* control = dynamic_cast<Control*>(v))
            names.push_back(control->AccessibleName());
    EXPECT_EQ(names, (std::vector<std::string>{"Matching logins", "Fill Empty Fields Only", "Fill Forms", "Fill & Submit",
                                               "Edit"}));
    // The focus is put on the table first, so that one Tab has a known starting point and
    // Shift-Tab has a place to return to.
    popup.window()->MakeFirstResponder(popup.tableMatching.get());
    EXPECT_TRUE(popup.onKeyDown(Key(48)));
    EXPECT_EQ(popup.window()->FirstResponder(), popup.btnFillEmptyOnly.get());
    EXPECT_TRUE(popup.onKeyDown(Key(49)));
    EXPECT_EQ(popup.btnFillEmptyOnly->State(), kOffState);
    EXPECT_TRUE(popup.onKeyDown(Key(48, kShiftKeyMask)));
    EXPECT_EQ(popup.window()->FirstResponder(), popup.tableMatching.get());
}

TEST_F(MatchingLoginsTest, ToolbarClosesEveryOpenPopUp)
{
    SafariMatchingPasscardsWindow& popup = Open(CPasscardMatchList());
    ASSERT_TRUE(popup.isOpen());
    // The call is static and gets no pop-up, so it has to find the open ones by itself.
    SafariMatchingPasscardsWindow::closeOpenPopups();
    EXPECT_FALSE(popup.isOpen());
    EXPECT_FALSE(popup.keepOn);
}

} // namespace
