// The identity editor in the main window on the GTK realisation: the
// summary, a group and a credit-card instance on screen (screenshots
// measured where the fields stand), a phone number typed with xdotool
// moving on through its sections, Save storing it (read back through the
// data model), Ctrl+Z putting the old value back, and Tab reaching every
// field control.

#include <gtest/gtest.h>

#include <algorithm>

#include "IdentityWindowFixture.h"
#include "MacEditorIdentityPane.h"
#include "MacResources.h"
#include "zot-ui-image.h"
#include "zot-path.h"

namespace {

using namespace kvtest::editor;
using Pane = CQvIdentityViewPane;

// Drives the real editor window with synthetic keys and checks the outcome in three places: the
// controls' texts, the pixels of a screenshot, and the values held in the data model or the stored
// file. A test opens the editor with OpenIdentity, brings up a group with Show, looks a field up
// with Field and reaches its controls through m_lsCtrl. The window reacts to keys and paints in
// its own time, so the helpers and tests poll with RunUntil rather than check straight after an
// action. Pixels links the two coordinate systems, so a control's rectangle can be searched for
// ink in the screenshot.
class IdentityPaneGtkTest : public IdentityWindowTest
{
protected:
    IdentityPaneGtkTest() : IdentityWindowTest(u"Anne Park") {}

    // The tests look their fields up after this call, not before it, because the field infos
    // belong to the table the pane currently shows.
    void Show(Pane& pane, const CStringW& group)
    {
        pane.SelectGroupInstance(false, group, false, CStringW());
        pane.Update(nullptr, 0x100, nullptr);
        Settle();
    }
    // The pane keeps ownership: the result is a bare pointer into its list and must not be used
    // once the table has been rebuilt. A name that is not in the shown group gives null.
    Pane::CIdentityFieldInfo* Field(Pane& pane, const CStringW& name)
    {
        for (const auto& info : pane.FieldInfos())
            if (info->m_sFieldName == name)
                return info.get();
        return nullptr;
    }
    /** The control that has the keyboard: the field being edited rather than the window's field editor. */
    View* Focused()
    {
        // While a text field is edited, the first responder can be the window's field editor,
        // whose client is the field itself. An editor that is not acting as field editor falls
        // through and counts as the focused view. The casts give null when there is no responder
        // or it is not a view.
        Responder* r = Win().FirstResponder();
        if (auto* editor = dynamic_cast<FieldEditor*>(r))
            if (editor->IsFieldEditor())
                return dynamic_cast<View*>(editor->Client());
        return dynamic_cast<View*>(r);
    }
    /** A screenshot once it shows ink in every one of the elements (the toolkit paints new widgets a little later). */
    kvtest::Screenshot ShotShowing(const std::string& name, const std::vector<IZotUIElement*>& elements,
                                   std::size_t minimum)
    {
        // Declared outside the lambda so that the last picture survives a timeout. The result of
        // the wait is dropped, which is why callers count the dark pixels again and fail there
        // with their own message.
        kvtest::Screenshot shot;
        RunUntil(
            [&] {
                shot = TakeScreenshot(Win(), name);
                for (IZotUIElement* e : elements) {
                    int x0, y0, x1, y1;
                    Pixels(shot, e, x0, y0, x1, y1);
                    // Exactly the minimum is not enough; this matches the callers' EXPECT_GT with
                    // the same number.
                    if (shot.CountDark(x0, y0, x1, y1) <= minimum)
                        return false;
                }
                return true;
            },
            std::chrono::seconds(10));
        return shot;
    }
    /** Rectangle of an element in the screenshot of the window (counted from its bottom). */
    static void Pixels(const kvtest::Screenshot& shot, IZotUIElement* e, int& x0, int& y0, int& x1, int& y1)
    {
        // Window coordinates grow upwards and image rows grow downwards, so top and bottom swap.
        // In a picture 600 high, an element from y 500 to 520 covers rows 80 to 100. The right and
        // bottom ends are exclusive.
        const Rect r = InWindow(e);
        x0 = int(r.MinX()), x1 = int(r.MaxX());
        y0 = shot.height - int(r.MaxY()), y1 = shot.height - int(r.MinY());
    }
    CStringW StoredValue(const CStringW& field)
    {
        // A fresh identity is loaded from the file, so the value cannot come from what the pane
        // still holds in memory.
        CIdentity identity;
        CStringW err;
        // EXPECT rather than ASSERT, since a fatal gtest assertion returns without a value and
        // does not compile in a function that returns one.
        EXPECT_TRUE(identity.InitIdentityStruct(err));
        EXPECT_TRUE(identity.Load(g_Settings.GetFullPathWExt(m_name), true, CStringW(), CStringW(), CStringW(), err));
        CIdentityField* f = nullptr;
        // The marker keeps a missing field apart from one that is stored empty.
        if (!identity.m_FieldSet.LookupStandard(field, f) || !f)
            return u"<none>";
        return f->GetValue(identity.m_FieldSet, CStringW());
    }

};

TEST_F(IdentityPaneGtkTest, TheSummaryTheGroupAndACardInstanceAreOnScreen)
{
    Pane& pane = OpenIdentity();
    ASSERT_EQ(pane.CurrentGroupKind(), Pane::enCG_Summary);
    ASSERT_NE(pane.Content(), nullptr);
    kvtest::Screenshot shot = ShotShowing("identity-summary", {pane.Content()}, 200);
    EXPECT_GT(shot.Colours(), 20u);
    int x0, y0, x1, y1;
    Pixels(shot, pane.Content(), x0, y0, x1, y1);
    EXPECT_GT(shot.CountDark(x0, y0, x1, y1), 200u) << "the summary's texts are drawn";

    Show(pane, u"Person");
    Pane::CIdentityFieldInfo* first = Field(pane, u"First Name");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Utf8Of(first->m_lsCtrl[0]->GetControlText()), "Anne");
    shot = ShotShowing("identity-person", {first->m_lsCtrl[0]->GetControl()}, 20);
    Pixels(shot, first->m_lsCtrl[0]->GetControl(), x0, y0, x1, y1);
    EXPECT_GT(x1 - x0, 40);
    EXPECT_GT(shot.CountDark(x0, y0, x1, y1), 20u) << "the first name is drawn in its field";

    CIdentityField* number = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"Card Number", number));
    // Set in the data model before the group is shown, so that the four sections are filled from
    // it without typing.
    number->SetFieldValue(CStringW(), u"4111222233334444", false);
    Show(pane, u"Credit Card");
    Pane::CIdentityFieldInfo* card = Field(pane, u"Card Number");
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->m_lsCtrl.size(), 4u);
    std::vector<IZotUIElement*> sections;
    for (auto& control : card->m_lsCtrl)
        sections.push_back(control->GetControl());
    shot = ShotShowing("identity-card", sections, 10);
    // Starts at -1 so that a first section at column 0 still passes.
    int previousRight = -1;
    for (auto& control : card->m_lsCtrl) {
        Pixels(shot, control->GetControl(), x0, y0, x1, y1);
        EXPECT_GT(x0, previousRight) << "the sections stand side by side";
        EXPECT_GT(shot.CountDark(x0, y0, x1, y1), 10u) << "each section shows its digits";
        // The last column the section covers. One spanning 10 to 50 leaves 49, so the next may
        // start at 50 and touch it, but not at 49.
        previousRight = x1 - 1;
    }
}

TEST_F(IdentityPaneGtkTest, APhoneNumberTypedMovesThroughItsSectionsAndSaveStoresIt)
{
    Pane& pane = OpenIdentity();
    Show(pane, u"Person");
    Pane::CIdentityFieldInfo* phone = Field(pane, u"Home Phone");
    ASSERT_NE(phone, nullptr);
    ASSERT_EQ(phone->m_lsCtrl.size(), 3u);
    ASSERT_TRUE(pane.SetFocusToField(u"Home Phone", 0, true));
    View* area = ViewOf(phone->m_lsCtrl[0]->GetControl());
    // Keys go to whatever has the keyboard, so typing waits until the first section really has it.
    ASSERT_TRUE(RunUntil([&] { return Focused() == area; }));
    // Ten digits in one go with no Tab between them: 206, 555 and 0199 land in their sections only
    // if the pane moves the focus on by itself.
    Xdotool({"type", "--delay", "40", "2065550199"});
    // The last section fills last, so once it is complete the other two can be read without
    // waiting.
    ASSERT_TRUE(RunUntil([&] { return phone->m_lsCtrl[2]->GetControlText() == u"0199"; }))
        << Utf8Of(Pane::GetValueText(phone, u'|'));
    EXPECT_EQ(Utf8Of(phone->m_lsCtrl[0]->GetControlText()), "206");
    EXPECT_EQ(Utf8Of(phone->m_lsCtrl[1]->GetControlText()), "555");
    EXPECT_EQ(pane.CurrentCtrl(), phone->m_lsCtrl[2].get()) << "the last section keeps the focus";
    EXPECT_TRUE(pane.IsModified());
    kvtest::Screenshot shot = ShotShowing("identity-phone-typed", {phone->m_lsCtrl[1]->GetControl()}, 10);
    int x0, y0, x1, y1;
    Pixels(shot, phone->m_lsCtrl[1]->GetControl(), x0, y0, x1, y1);
    EXPECT_GT(shot.CountDark(x0, y0, x1, y1), 10u);

    ASSERT_TRUE(m_editor->StoreDocument());
    // The three sections are stored as one run of digits, without separators.
    EXPECT_EQ(Utf8Of(StoredValue(u"Home Phone")), "2065550199");
}

TEST_F(IdentityPaneGtkTest, CtrlZAfterLeavingAFieldPutsItsValueBackAndFocusesIt)
{
    Pane& pane = OpenIdentity();
    Show(pane, u"Person");
    ASSERT_TRUE(pane.SetFocusToField(u"Middle Name", 0, true));
    RunFor(std::chrono::milliseconds(100));
    Xdotool({"type", "--delay", "40", "Lee"});
    Pane::CIdentityFieldInfo* middle = Field(pane, u"Middle Name");
    ASSERT_TRUE(RunUntil([&] { return middle->m_lsCtrl[0]->GetControlText() == u"Lee"; }));
    EXPECT_TRUE(pane.IsModified());
    // Leaving the field commits it; the document's undo then takes the whole change back.
    // Tab stops on the next caption label first (the toolkit's labels take the keyboard), then on Last Name.
    for (int i = 0; i < 12 && (!pane.CurrentCtrl() || pane.CurrentCtrl()->m_pFieldInfo == middle); ++i) {
        // Taken before the key is sent, so the wait below can tell that this Tab has been handled
        // before the next one goes out.
        View* before = Focused();
        Keys({"Tab"});
        RunUntil([&] { return Focused() != before; }, std::chrono::seconds(5));
    }
    // The loop also ends after 12 Tabs, so this confirms that it ended on another field.
    ASSERT_TRUE(pane.CurrentCtrl() && pane.CurrentCtrl()->m_pFieldInfo != middle);
    CIdentityField* field = nullptr;
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"Middle Name", field));
    // Read from the identity, not from the control, which shows that leaving the field committed
    // the text.
    EXPECT_EQ(Utf8Of(field->GetValue(pane.Identity().m_FieldSet, CStringW())), "Lee");
    Keys({"ctrl+z"});
    // The rebuilt table has new info objects, so a different address marks the end of the undo.
    // From here on the field is reached through a new lookup.
    ASSERT_TRUE(RunUntil([&] { return field && pane.FieldInfos().size() && Field(pane, u"Middle Name") != middle; }))
        << "undo rebuilds the table";
    ASSERT_TRUE(pane.Identity().m_FieldSet.LookupStandard(u"Middle Name", field));
    EXPECT_EQ(Utf8Of(field->GetValue(pane.Identity().m_FieldSet, CStringW())), "");
    Pane::CIdentityFieldInfo* now = Field(pane, u"Middle Name");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(Utf8Of(now->m_lsCtrl[0]->GetControlText()), "");
    ASSERT_NE(pane.CurrentCtrl(), nullptr);
    EXPECT_EQ(Utf8Of(pane.CurrentCtrl()->m_pFieldInfo->m_sFieldName), "Middle Name") << "the focus returns to it";
    // CurrentCtrl is the pane's own record of the focus; this checks that the toolkit's keyboard
    // focus agrees with it.
    EXPECT_EQ(Focused(), ViewOf(now->m_lsCtrl[0]->GetControl()));
}

TEST_F(IdentityPaneGtkTest, TabReachesEveryFieldControlOfTheGroup)
{
    Pane& pane = OpenIdentity();
    Show(pane, u"Person");
    std::vector<View*> controls;
    // A field may have several controls, and each enabled one has to be reached, not just the
    // first of its field.
    for (const auto& info : pane.FieldInfos())
        for (const auto& control : info->m_lsCtrl)
            if (control->GetControl()->IsEnabled())
                controls.push_back(ViewOf(control->GetControl()));
    ASSERT_GT(controls.size(), 10u);
    // The loop is checked as a list first; the key presses below then show that Tab really follows
    // it.
    const std::vector<View*> loop = Win().KeyViewLoop();
    for (View* v : controls)
        EXPECT_NE(std::find(loop.begin(), loop.end(), v), loop.end()) << "not in the key-view loop";

    ASSERT_TRUE(pane.SetFocusToField(u"First Name", 0, false));
    RunFor(std::chrono::milliseconds(100));
    std::vector<View*> seen;
    // The walk starts in the middle of the loop, so it needs a full circle to reach the controls
    // before First Name; two presses are spare.
    for (size_t i = 0; i < loop.size() + 2; ++i) {
        View* before = Focused();
        Keys({"Tab"});
        ASSERT_TRUE(RunUntil([&] { return Focused() != before; }, std::chrono::seconds(5)))
            << "Tab did not move on from step " << i;
        seen.push_back(Focused());
    }
    for (View* v : controls)
        EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end()) << "Tab never reached a field control";
}

TEST_F(IdentityPaneGtkTest, TheProtectionAndEditButtonsShowTheirPictures)
{
    // The program's pictures, numbered through the image table, as the module's start sets them up.
    CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
    // Set before the editor opens, so that its buttons find their pictures when they are built.
    const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
    MacSetResourcesFolder(folder);
    resources->SetResourcesBundle(folder);
    resources->SetImageIDTranslator(&MakeMacResource);
    Pane& pane = OpenIdentity();
    ASSERT_EQ(pane.CurrentGroupKind(), Pane::enCG_Summary);
    ASSERT_NE(pane.ProtectionButton(), nullptr);
    IZotUIElement* edit = nullptr;
    // A depth-first walk that stops at the first caption row with a button. The last child is
    // taken first, so the button found need not be the topmost one.
    std::vector<IZotUIElement*> pending{pane.Content()};
    while (!pending.empty() && !edit) {
        IZotUIElement* e = pending.back();
        pending.pop_back();
        if (auto* button = dynamic_cast<Pane::CGroupInstanceButton*>(e))
            edit = button->GetButton();
        if (auto* container = dynamic_cast<IZotUIContainer*>(e))
            for (int i = 0; i < container->GetCount(); ++i)
                pending.push_back(container->GetItem(i));
    }
    ASSERT_NE(edit, nullptr) << "a caption row with its edit button";
    // Gold: red and green well above blue (the padlock's body, the pencil's).
    auto gold = [](const kvtest::Screenshot& shot, int x0, int y0, int x1, int y1) {
        std::size_t count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = shot.At(x, y);
                const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
                // The comparison adds 1 or 0. A pixel 0xE0B040 (224, 176, 64) counts; white does
                // not, because its blue is 255.
                count += r > 170 && g > 120 && b < 100;
            }
        return count;
    };
    kvtest::Screenshot shot;
    // Filled inside the wait through the reference capture, and used after it for the failure
    // message and the next check.
    int x0, y0, x1, y1;
    ASSERT_TRUE(RunUntil(
        [&] {
            shot = TakeScreenshot(Win(), "identity-pictures");
            Pixels(shot, pane.ProtectionButton(), x0, y0, x1, y1);
            return gold(shot, x0, y0, x1, y1) > 60;
        },
        std::chrono::seconds(10)))
        << "no padlock in " << x0 << "," << y0 << "-" << x1 << "," << y1 << " of " << shot.path;
    // The upper bound rejects a button that is simply filled with gold. At 24 by 24 pixels, the
    // count has to lie between 61 and 287.
    EXPECT_LT(gold(shot, x0, y0, x1, y1), std::size_t((x1 - x0) * (y1 - y0)) / 2) << "gold over the whole button";
    // The same screenshot serves for the pencil, so both pictures must be on screen at one moment.
    Pixels(shot, edit, x0, y0, x1, y1);
    EXPECT_GT(gold(shot, x0, y0, x1, y1), 10u) << "no pencil in " << x0 << "," << y0 << "-" << x1 << "," << y1;
    resources->SetImageIDTranslator(nullptr);
    resources->SetResourcesBundle(CStringW());
    MacSetResourcesFolder(CStringW());
}

} // namespace
