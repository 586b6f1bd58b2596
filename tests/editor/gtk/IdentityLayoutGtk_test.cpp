// The identity editor's layout measured on screen in the main window at its
// default 850 pixels: the summary does not scroll sideways, the title row's
// country pop-up stands clear of the phone-prefix, copy and protection
// buttons, the white title reads on the header's band at a contrast of at
// least 4.5:1, and the Person form's fields stay inside the window, no
// control over another, those without a length of their own as wide as the
// row rather than as their text. GTK reads the text scale once per process,
// so the same checks run again in a child of this program under
// GDK_DPI_SCALE=1.5, where the fields of 40 characters give way to the room
// there is instead of making the form scroll sideways.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "IdentityWindowFixture.h"
#include "LayoutChecks.h"
#include "MacEditorIdentityPane.h"
#include "MacResources.h"
#include "ui/Control.h"
#include "ui/ScrollView.h"
#include "zot-path.h"
#include "zot-ui-image.h"
#include "zot-ui-select.h"

namespace {

using namespace kvtest::editor;
using Pane = CQvIdentityViewPane;

class IdentityLayoutGtkTest : public IdentityWindowTest
{
protected:
    IdentityLayoutGtkTest() : IdentityWindowTest(u"Anne Park") {}

    void SetUp() override
    {
        // The program's pictures, the header's band among them, as the module's start sets them up.
        const CStringW folder = XwPathUtf8ToUnicode(KV_SOURCE_DIR "/data/resources");
        MacSetResourcesFolder(folder);
        CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
        resources->SetResourcesBundle(folder);
        resources->SetImageIDTranslator(&MakeMacResource);
        IdentityWindowTest::SetUp();
    }
    void TearDown() override
    {
        IdentityWindowTest::TearDown();
        CZotUIResourceManager* resources = CZotUIResourceManager::GetResourceManager();
        resources->SetImageIDTranslator(nullptr);
        resources->SetResourcesBundle(CStringW());
        MacSetResourcesFolder(CStringW());
    }

    Pane::CIdentityFieldInfo* Field(Pane& pane, const CStringW& name)
    {
        for (const auto& info : pane.FieldInfos())
            if (info->m_sFieldName == name)
                return info.get();
        return nullptr;
    }
    static Rect Of(IZotUIElement* e) { return InWindow(e); }

    /** No scroll view around or inside the pane's content shows a horizontal scroller. */
    void ExpectNoSidewaysScroll(Pane& pane, const char* what)
    {
        ASSERT_NE(pane.Content(), nullptr);
        std::vector<ScrollView*> scrollers;
        for (View* v = ViewOf(pane.Content()); v != nullptr; v = v->Superview())
            if (auto* scroll = dynamic_cast<ScrollView*>(v))
                scrollers.push_back(scroll);
        std::vector<View*> pending{ViewOf(pane.Content())};
        while (!pending.empty()) {
            View* v = pending.back();
            pending.pop_back();
            if (auto* scroll = dynamic_cast<ScrollView*>(v))
                scrollers.push_back(scroll);
            for (const auto& sub : v->Subviews())
                pending.push_back(sub.get());
        }
        ASSERT_FALSE(scrollers.empty()) << what << " scrolls in a scroll view";
        for (ScrollView* scroll : scrollers) {
            const Scroller* h = scroll->HorizontalScroller();
            EXPECT_TRUE(h == nullptr || h->IsHidden()) << what << " scrolls sideways at 850 pixels";
        }
    }
    /** The shown controls under a view (not the parts inside a control), by class and place in the window. */
    static std::vector<PlacedControl> ControlsIn(View* root)
    {
        std::vector<PlacedControl> out;
        std::vector<View*> pending{root};
        while (!pending.empty()) {
            View* v = pending.back();
            pending.pop_back();
            if (v->IsHiddenOrHasHiddenAncestor())
                continue;
            if (auto* control = dynamic_cast<Control*>(v)) {
                const Rect r = control->ConvertRectToView(control->Bounds(), nullptr);
                if (r.Width() > 0 && r.Height() > 0)
                    out.push_back({control->ClassName() + " at " + std::to_string(int(r.MinX())) + "," +
                                       std::to_string(int(r.MinY())),
                                   r.MinX(), r.MinY(), r.MaxX(), r.MaxY()});
                continue;
            }
            for (const auto& sub : v->Subviews())
                pending.push_back(sub.get());
        }
        return out;
    }
};

TEST_F(IdentityLayoutGtkTest, TitleRowAndPersonFieldsFitTheWindowAndTheTitleReads)
{
    Pane& pane = OpenIdentity();
    // The width the window takes at its first start.
    Win().SetContentSize({850, Win().ContentView()->Frame().Height()});
    Settle();
    // The summary's rows and the rules between its groups fit the document
    // area: no horizontal scroller stands over its last row.
    ExpectNoSidewaysScroll(pane, "the summary");
    pane.SelectGroupInstance(false, u"Person", false, CStringW());
    pane.Update(nullptr, 0x100, nullptr);
    Settle();
    RunFor(std::chrono::milliseconds(300));
    // The window keeps its width at either text scale, and the form fits it:
    // the fields of 40 characters give way to the room there is.
    const bool defaultScale = !AtTextScaleOneAndAHalf();
    const double windowWidth = Win().ContentView()->Frame().Width();
    EXPECT_EQ(windowWidth, 850) << "the window keeps its width of 850 pixels";
    ExpectNoSidewaysScroll(pane, "the Person form");

    // The title row: each control beside the next, none under another.
    ASSERT_NE(pane.CountrySelect(), nullptr);
    ASSERT_NE(pane.PhonePrefixButton(), nullptr);
    ASSERT_NE(pane.ProtectionButton(), nullptr);
    const Rect country = Of(pane.CountrySelect());
    const Rect prefix = Of(pane.PhonePrefixButton());
    const Rect protect = Of(pane.ProtectionButton());
    const Rect title = Of(pane.TitleLabel());
    EXPECT_LE(title.MaxX(), country.MinX()) << "the title ends before the country pop-up";
    EXPECT_LE(country.MaxX(), prefix.MinX()) << "the country pop-up ends before the phone-prefix button";
    EXPECT_LE(protect.MaxX(), windowWidth) << "the protection button stays inside the window";
    // Wide enough for the country it shows and its arrow.
    const Font font = pane.CountrySelect()->PopUp()->GetFont();
    EXPECT_GE(country.Width(), kvtest::PangoTextSize("United States", font).width + 24);

    const kvtest::Screenshot shot = TakeScreenshot(Win(), "identity-layout");
    // The band behind the title, right of its text: white text on every pixel
    // of it keeps 4.5:1.
    const int bandX = int(title.MaxX()) - 3;
    double worst = 100;
    for (int y = shot.height - int(title.MaxY()); y < shot.height - int(title.MinY()); ++y)
        worst = std::min(worst, Contrast(0xFFFFFF, shot.At(bandX, y)));
    EXPECT_GE(worst, 4.5) << "white title on the header's band (screenshot " << shot.path << ")";

    // The Person form: every control inside the window, none over another,
    // and the fields without a length of their own as wide as their
    // neighbours with one.
    const Font fieldFont = Font::LabelFont(12);
    const double charWidth = kvtest::PangoTextSize("abcdefghijklmnopqrstuvwxyz", fieldFont).width / 26;
    for (const char16_t* name : {u"First Name", u"Middle Name", u"Last Name", u"Birth Place", u"Email",
                                 u"Driver License Number"}) {
        SCOPED_TRACE(Utf8Of(name));
        Pane::CIdentityFieldInfo* field = Field(pane, name);
        ASSERT_NE(field, nullptr);
        ASSERT_FALSE(field->m_lsCtrl.empty());
        const Rect r = Of(field->m_lsCtrl[0]->GetControl());
        EXPECT_LE(r.MaxX(), windowWidth) << "the field ends inside the window";
        EXPECT_GE(r.Width(), kvtest::PangoTextSize("anne@example.com", fieldFont).width + 8)
            << "the field holds an address of 16 characters";
        // Where the window has room, a field of 40 characters is as wide as its length.
        if (defaultScale && field->m_pIdentityField->m_Format.m_nLine == 40)
            EXPECT_GE(r.Width(), 40 * charWidth) << "the field takes its length where there is room";
    }
    const std::vector<PlacedControl> controls = ControlsIn(ViewOf(pane.Content()));
    ASSERT_GT(controls.size(), 10u);
    ExpectNoneOverlap(controls);
    const Rect first = Of(Field(pane, u"First Name")->m_lsCtrl[0]->GetControl());
    const Rect email = Of(Field(pane, u"Email")->m_lsCtrl[0]->GetControl());
    EXPECT_GE(email.Width(), first.Width()) << "a field without a length takes the row's width";
}

TEST_F(IdentityLayoutGtkTest, TheSameLayoutHoldsAtATextScaleOfOneAndAHalf)
{
    if (AtTextScaleOneAndAHalf())
        return; // the child itself
    RunAtTextScaleOneAndAHalf("IdentityLayoutGtkTest.TitleRowAndPersonFieldsFitTheWindowAndTheTitleReads");
}

} // namespace
