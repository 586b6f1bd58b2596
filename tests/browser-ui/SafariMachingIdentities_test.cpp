/*
 * Drives the identities pop-up with key codes and button clicks, then reads its views and the
 * requests that the embed recorded. Opening it selects the current identity, and the selection
 * decides whether the details with their instance groups are shown and how wide the window is. A
 * chosen instance is kept per group, travels in the runIdentity request when the form is filled,
 * and is offered again at the next opening.
 */
#include "SafariMachingIdentities.h"

#include <gtest/gtest.h>

#include "MiniDialogFixture.h"

using namespace platform::ui;

namespace {

using kvtest::Printable;

class IdentitiesPopupTest : public kvtest::MiniDialogTest
{
protected:
    // An empty text opens the pop-up with a nameless identity, which is how the placeholder is
    // reached.
    SafariMachingIdentities& Open(const char16_t* current)
    {
        SafariMachingIdentities& popup = LoadIdentities();
        const CQvObjectName name(current, QVTYPE_IDENTITY, QV_OBJ_MODE_DEF);
        popup.openWithCurrentIdentity(button.get(), &name);
        return popup;
    }
    /** The radio buttons of the details: "Group: instance" with "*" for the one on. */
    static std::string Radios(SafariMachingIdentities& popup)
    {
        // Titles are joined in subview order, so one comparison covers order, wording and state,
        // as in "[Main]*|Work".
        std::string out;
        for (const auto& v : popup.treeDetails->Subviews())
            if (auto* b = dynamic_cast<Button*>(v.get()); b && b->GetButtonType() == ButtonType::Radio)
                out += (out.empty() ? "" : "|") + b->Title() + (b->State() == kOnState ? "*" : "");
        return out;
    }
    // Returns the first button with this title, whatever its button type, or null if there is
    // none, so callers must check the result.
    Button* Radio(SafariMachingIdentities& popup, const std::string& title)
    {
        for (const auto& v : popup.treeDetails->Subviews())
            if (auto* b = dynamic_cast<Button*>(v.get()); b && b->Title() == title)
                return b;
        return nullptr;
    }
};

TEST_F(IdentitiesPopupTest, WidthFollowsTheInstanceGroups)
{
    WriteIdentity(u"Plain");
    WriteIdentity(u"Traveller", {u"Work"});
    SafariMachingIdentities& popup = Open(u"Plain");
    EXPECT_EQ(popup.identitiesTitles.size(), 2u);
    EXPECT_EQ(popup.tableMatching->SelectedRow(), 0);
    // An identity without named instances has no details, and the window keeps its narrow width of
    // 310. Moving to one with instances widens it to 612, and moving back narrows it again.
    EXPECT_EQ(popup.window()->Frame().Width(), 310);
    EXPECT_TRUE(popup.detailsData.empty());
    EXPECT_TRUE(popup.btnFill->IsEnabled());

    popup.onKeyDown(Arrow(125));
    // Moving the selection also changes the current identity in the shared object, not just the
    // highlighted row.
    EXPECT_EQ(Printable(KelvanorIdentities::sharedInstance().currentIdentityTitle().value_or(u"")), "Traveller");
    EXPECT_EQ(popup.window()->Frame().Width(), 612);
    ASSERT_EQ(popup.detailsData.size(), 1u);
    // One instance was written, but the unnamed one counts as well, which makes two.
    EXPECT_EQ(popup.detailsData[0]->childrenCount(), 2);
    // The unnamed instance is shown in the default instance's display form, and is the current one.
    EXPECT_EQ(Radios(popup), "[Main]*|Work");
    EXPECT_FALSE(popup.treeDetails->IsHidden());

    popup.onKeyDown(Arrow(126));
    EXPECT_EQ(popup.window()->Frame().Width(), 310);
    EXPECT_TRUE(popup.treeDetails->IsHidden());
}

TEST_F(IdentitiesPopupTest, ChosenInstanceIsStoredByFillingAndShownNextTime)
{
    WriteIdentity(u"Traveller", {u"Work"});
    {
        SafariMachingIdentities& popup = Open(u"Traveller");
        Button* work = Radio(popup, "Work");
        ASSERT_NE(work, nullptr);
        work->PerformClick();
        EXPECT_EQ(Radios(popup), "[Main]|Work*");
        // The click records the choice in the pop-up at once, under its group. Filling then
        // carries it into the request.
        EXPECT_EQ(Printable(popup.mFillingInstances[addressGroup]), "Work");
        popup.btnFillSubmit->PerformClick();
        EXPECT_FALSE(popup.isOpen());
    }
    ASSERT_EQ(m_embed.calls.size(), 1u);
    EXPECT_EQ(m_embed.calls[0].method, "runIdentity");
    // The submit entry may be absent from the request, and absence counts as false. The lookup
    // with at would throw for a missing key, so count is asked first.
    const auto& request = m_embed.calls[0].request;
    EXPECT_EQ(request.count(kQvEmbedSubmit) ? std::get<bool>(request.at(kQvEmbedSubmit)) : false, false)
        << "an identity is filled without submitting";
    // The instances form a dictionary nested in the request, with the group's name as key and the
    // chosen instance as value.
    const auto& instances = std::get<QvDictionary>(request.at(kQvEmbedFillingInstances));
    EXPECT_EQ(Printable(std::get<CStringW>(instances.at(Printable(addressGroup)))), "Work");

    // The old pop-up is dropped first, so the choice seen below cannot come from its members.
    m_identities.reset();
    SafariMachingIdentities& again = Open(u"Traveller");
    EXPECT_EQ(Radios(again), "[Main]|Work*");
}

TEST_F(IdentitiesPopupTest, FillAndFillSubmitBothFillWithoutSubmitting)
{
    WriteIdentity(u"Me");
    // All three ways must end in the same request, and none of them submits, not even the button
    // whose name says so.
    for (const char* how : {"fill", "fill and submit", "return"}) {
        SCOPED_TRACE(how);
        // Each pass expects exactly one call, so the calls of the pass before have to go.
        m_embed.calls.clear();
        SafariMachingIdentities& popup = Open(u"Me");
        const std::string h = how;
        if (h == "fill")
            popup.btnFill->PerformClick();
        else if (h == "fill and submit")
            popup.btnFillSubmit->PerformClick();
        else
            EXPECT_TRUE(popup.onKeyDown(Key(36)));
        ASSERT_EQ(m_embed.calls.size(), 1u);
        EXPECT_EQ(m_embed.calls[0].method, "runIdentity");
        EXPECT_EQ(std::get<bool>(m_embed.calls[0].request.at(kQvEmbedFillNonEmptyFields)), false);
        EXPECT_FALSE(popup.isOpen());
        EXPECT_TRUE(m_popupToolbars.closedWith.empty()) << "the identities pop-up tells the toolbar nothing";
    }
}

TEST_F(IdentitiesPopupTest, NoIdentityShowsTheLinkPlaceholder)
{
    SafariMachingIdentities& popup = Open(u"");
    // A cast to a reference throws when the placeholder is of another class, so the test cannot go
    // on with a wrong view.
    auto& link = dynamic_cast<SafariMatchingIdentitiesPlaceholderView&>(*popup.placeholder);
    EXPECT_FALSE(link.IsHidden());
    EXPECT_EQ(link.Title(), "Create a new identity");
    EXPECT_FALSE(popup.btnFill->IsEnabled());
    EXPECT_FALSE(popup.btnEdit->IsEnabled());
    EXPECT_EQ(popup.window()->Frame().Width(), 310);
    // The resting colour is taken from the link itself, so the check after the mouse leaves does
    // not depend on a fixed shade.
    const Color blue = link.color();
    link.MouseEntered(Event::Mouse(EventType::MouseEntered, popup.window(), Point{100, 100}));
    EXPECT_GT(link.color().red, 0.5);
    EXPECT_TRUE(link.isCursorInside());
    EXPECT_EQ(Cursor::Current()->GetKind(), Cursor::Kind::PointingHand);
    link.MouseExited(Event::Mouse(EventType::MouseExited, popup.window(), Point{400, 400}));
    EXPECT_EQ(link.color(), blue);
    EXPECT_FALSE(link.isCursorInside());
    // The current cursor is shared by the whole program, so the link has to give up the pointing
    // hand when the mouse leaves.
    EXPECT_NE(Cursor::Current()->GetKind(), Cursor::Kind::PointingHand);
}

TEST_F(IdentitiesPopupTest, DetailsNodesAnswerTheirChildren)
{
    WriteIdentity(u"Traveller", {u"Work", u"Beach"});
    SafariMachingIdentities& popup = Open(u"Traveller");
    ASSERT_EQ(popup.detailsData.size(), 1u);
    const QVDetailsItem& group = *popup.detailsData[0];
    // Two named instances and the unnamed one make three children, so valid indexes run from 0 to
    // 2. Index 3 is the first one outside and must give null, as must -1.
    EXPECT_EQ(group.childrenCount(), 3);
    EXPECT_EQ(group.childAtIndex(0)->displayName(), "[Main]");
    EXPECT_EQ(group.childAtIndex(3), nullptr) << "outside the children";
    EXPECT_EQ(group.childAtIndex(-1), nullptr);
    // Every radio button is a key view with a name that says its group.
    std::vector<std::string> names;
    // The loop is walked in key view order, and the cast picks out the radio buttons from the
    // other controls.
    for (View* v : popup.window()->KeyViewLoop())
        if (auto* b = dynamic_cast<Button*>(v); b && b->GetButtonType() == ButtonType::Radio)
            names.push_back(b->AccessibleName());
    ASSERT_EQ(names.size(), 3u);
    // The group is part of the accessible name because instance names such as "[Main]" do not say
    // which group they belong to.
    EXPECT_EQ(names[0], group.displayName() + ": [Main]");
}

} // namespace
