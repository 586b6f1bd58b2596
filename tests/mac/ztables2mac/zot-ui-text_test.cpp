// Labels and pictures: sizes measured from the layer's fixed font metrics,
// line-break modes, texts given by text id, and who owns a picture's image.

#include <gtest/gtest.h>

#include "MacUtil.h"
#include "NativeTest.h"
#include "TextTest.h"
#include "support/AssertCapture.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-ui-text.h"

using namespace platform::ui;

namespace {

class ZotUITextTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }

    kvtest::ScopedTranslator translator{u"Hello"};
    const Font font = Font::SystemFont(13);
    Window window{Rect(100, 100, 300, 200), kWindowBorderless};
};

/** A label whose protected sizes the tests read. */
class Label : public CZotUIStatic
{
public:
    using CZotUIStatic::CZotUIStatic;
    using CZotUIStatic::DoGetMinSize;
};

TEST_F(ZotUITextTest, TextMeasuresInTheFontAndAnEmptyTextIsOneLineHigh)
{
    const ZotSize empty = ZotUIGetTextSize(font, u"", false, false);
    EXPECT_EQ(empty.Native().width, 0);
    EXPECT_EQ(empty.Native().height, font.LineHeight());
    const ZotSize two = ZotUIGetTextSize(font, u"ab\ncd", true, true);
    EXPECT_EQ(two.Native().width, 2 * font.Advance());
    EXPECT_EQ(two.Native().height, 2 * font.LineHeight());
    // No font: the system font of the default size.
    EXPECT_EQ(ZotUIGetTextSize(ZotNSFont(), u"W", false, false).Native(), font.SizeOfText("W"));

    // A cell is fitted 2 points wider than it answers; no cell measures nothing.
    TextField field;
    field.SetBezeled(false);
    field.SetStringValue("ab");
    const Size cell = field.CellSizeForBounds(Rect(0, 0, 1000, 1000));
    EXPECT_EQ(ZotUIComputeSizeToFitText(&field, 1000).Native(), (Size{cell.width + 2, cell.height}));
    EXPECT_EQ(ZotUIComputeSizeToFitText(nullptr, 1000), ZotSize());
}

TEST_F(ZotUITextTest, MinimumSizesOfWrappingAndNonWrappingLabels)
{
    const double w = font.Advance();
    // Wrapping: one line high, 10 wide, or n widths of "W".
    CRefCountingPtr<Label> wrapping(new Label(CStringW(u"some longer text")));
    EXPECT_EQ(wrapping->DoGetMinSize(), ZotSize(Size{10, font.LineHeight()}));
    wrapping->MinWidthChars(12);
    EXPECT_EQ(wrapping->DoGetMinSize(), ZotSize(Size{12 * w, font.LineHeight()}));

    // Not wrapping: the fitted cell, widened to n widths of "W" plus the cell's own margins.
    CRefCountingPtr<Label> ab(new Label(CStringW(u"ab")));
    ab->WordWrap(false);
    ASSERT_TRUE(ab->Initialize(window.ContentViewPtr(), true));
    const ZotSize fitted = ab->ComputeSize();
    EXPECT_EQ(ab->DoGetMinSize(), fitted);
    ab->MinWidthChars(5);
    const double margins = fitted.Native().width - 2 * w;
    EXPECT_EQ(ab->DoGetMinSize(), ZotSize(Size{5 * w + margins, fitted.Native().height}));
    // A minimum below the text's own width changes nothing.
    ab->MinWidthChars(1);
    EXPECT_EQ(ab->DoGetMinSize(), fitted);

    // An empty label is one line high.
    CRefCountingPtr<Label> empty(new Label(CStringW()));
    empty->WordWrap(false);
    ASSERT_TRUE(empty->Initialize(window.ContentViewPtr(), true));
    EXPECT_EQ(empty->ComputeSize().Native().height, ZotUIComputeSizeToFitText(ab->GetControlCell(), 1e6).Native().height);
}

TEST_F(ZotUITextTest, LineBreakModeFollowsTheFlags)
{
    struct Case
    {
        bool multiline, wordWrap, endEllipsis;
        LineBreakMode mode;
    };
    const Case cases[] = {
        {true, true, false, LineBreakMode::WordWrapping},  {true, true, true, LineBreakMode::WordWrapping},
        {false, false, true, LineBreakMode::TruncatingTail}, {false, true, true, LineBreakMode::TruncatingTail},
        {true, false, true, LineBreakMode::Clipping},     {false, true, false, LineBreakMode::Clipping},
        {false, false, false, LineBreakMode::Clipping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.multiline << c.wordWrap << c.endEllipsis);
        CRefCountingPtr<Label> label(new Label(CStringW(u"x")));
        label->Multiline(c.multiline).WordWrap(c.wordWrap).EndEllipsis(c.endEllipsis);
        label->UpdateStyle();
        EXPECT_EQ(label->TextField()->GetLineBreakMode(), c.mode);
    }
}

TEST_F(ZotUITextTest, ALabelsForegroundStyleIsItsFieldsTextColour)
{
    // The field is the layer's own, which answers no colour message: the colour reaches it through its setter.
    CRefCountingPtr<Label> label(new Label(CStringW(u"x")));
    label->SetProperty(ZotUIStyle_ForegroundColor, CZotUIVariant(0xFFFFFFFFu));
    ASSERT_TRUE(label->Initialize(window.ContentViewPtr(), true));
    EXPECT_EQ(label->TextField()->TextColor(), Color::White());
    label->SetProperty(ZotUIStyle_ForegroundColor, CZotUIVariant(0xFF0000FFu));
    label->UpdateStyle();
    EXPECT_EQ(label->TextField()->TextColor(), Color::Rgba(1, 0, 0, 1));
    // A system colour stands in when no colour is given; no colour at all leaves the appearance's own.
    CRefCountingPtr<Label> system(new Label(CStringW(u"y")));
    system->SetProperty(ZotUIStyle_ForegroundSysColor, CZotUIVariant(8));
    system->UpdateStyle();
    EXPECT_EQ(system->TextField()->TextColor(), Color::FromRgb(GetSysColor(8).rgb));
    CRefCountingPtr<Label> plain(new Label(CStringW(u"z")));
    plain->UpdateStyle();
    EXPECT_EQ(plain->TextField()->TextColor(), std::nullopt);
}

TEST_F(ZotUITextTest, ALabelFromATextIdShowsItsTranslationAndFollowsTheLanguage)
{
    CRefCountingPtr<Label> label(new Label(4321u));
    // The field exists from construction and is empty until the views are made.
    EXPECT_EQ(label->GetText(), CStringW());
    ASSERT_TRUE(label->Initialize(window.ContentViewPtr(), true));
    EXPECT_EQ(label->GetText(), CStringW(u"Hello"));
    EXPECT_EQ(label->TextField()->StringValue(), "Hello");
    kvtest::ScopedTranslator::SetLanguage(u"Hallo");
    label->UpdateTextId();
    EXPECT_EQ(label->GetText(), CStringW(u"Hallo"));

    // A text set directly replaces what the field shows.
    label->SetText(CStringW(u"direct"));
    EXPECT_EQ(label->GetText(), CStringW(u"direct"));
}

TEST_F(ZotUITextTest, TranslationFailuresAreReported)
{
    CRefCountingPtr<Label> label(new Label(CStringW(u"kept")));
    ASSERT_TRUE(label->Initialize(window.ContentViewPtr(), true));

    kvtest::AssertCapture capture;
    CZotUIElementBase::m_pfTextIdTranslator = nullptr;
    label->SetText(4321u);
    EXPECT_EQ(capture.Count(u"idToText != NULL"), 1);
    EXPECT_EQ(label->GetText(), CStringW(u"kept"));
    EXPECT_EQ(label->GetTextId(), 0u);

    // An id the translator does not know: reported, the text emptied, the id kept.
    CZotUIElementBase::m_pfTextIdTranslator = &kvtest::ScopedTranslator::Translate;
    label->SetText(77u);
    EXPECT_EQ(capture.Count(u"idToText(nTextId, sText)"), 1);
    EXPECT_EQ(label->GetText(), CStringW());
    EXPECT_EQ(label->GetTextId(), 77u);
}

TEST_F(ZotUITextTest, AHiddenParentHidesTheLabelsFieldAndThePicturesImageView)
{
    CRefCountingPtr<Label> label(new Label(CStringW(u"x")));
    CRefCountingPtr<CZotUIPicture> picture(new CZotUIPicture);
    ASSERT_TRUE(label->Initialize(window.ContentViewPtr(), true));
    ASSERT_TRUE(picture->Initialize(window.ContentViewPtr(), true));
    EXPECT_EQ(label->TextField()->Superview(), label->BackgroundView().get());
    EXPECT_EQ(picture->ImageView()->Superview(), picture->BackgroundView().get());

    label->UpdateLayout(ZotRect(0, 0, 50, 20), true);
    picture->UpdateLayout(ZotRect(0, 30, 50, 50), true);
    EXPECT_FALSE(label->TextField()->IsHidden());
    EXPECT_FALSE(picture->ImageView()->IsHidden());
    EXPECT_EQ(label->TextField()->Frame(), Rect(0, 0, 50, 20));

    label->UpdateLayout(ZotRect(0, 0, 50, 20), false);
    picture->UpdateLayout(ZotRect(0, 30, 50, 50), false);
    EXPECT_TRUE(label->TextField()->IsHidden());
    EXPECT_TRUE(picture->ImageView()->IsHidden());
}

TEST_F(ZotUITextTest, APictureDeletesOnlyTheImagesItOwns)
{
    auto pixels = std::make_shared<Image>(Size{16, 12});
    std::weak_ptr<Image> watch = pixels;
    {
        CZotUIImage shared(pixels);
        {
            CRefCountingPtr<CZotUIPicture> picture(new CZotUIPicture);
            picture->SetSharedImage(&shared);
            EXPECT_EQ(picture->ImageView()->GetImage(), pixels);
            ZotSize preferred;
            ASSERT_TRUE(picture->GetPreferredSize(preferred));
            EXPECT_EQ(preferred, ZotSize(16, 12));
            EXPECT_EQ(picture->GetMinSize(), ZotSize(16, 12));
        }
        // The picture is gone; the caller's image is untouched.
        EXPECT_EQ(shared.GetImage(), pixels);
    }

    auto owned = std::make_shared<Image>(Size{8, 8});
    std::weak_ptr<Image> ownedWatch = owned;
    CRefCountingPtr<CZotUIPicture> picture(new CZotUIPicture);
    picture->SetImage(new CZotUIImage(owned));
    owned.reset();
    EXPECT_FALSE(ownedWatch.expired());
    picture->SetResourceId(12);
    EXPECT_TRUE(ownedWatch.expired());
    EXPECT_TRUE(picture->OwnsImage());

    // Setting the image it already owns keeps it alive.
    CZotUIImage* again = new CZotUIImage(std::make_shared<Image>(Size{4, 4}));
    picture->SetImage(again);
    picture->SetImage(again);
    EXPECT_EQ(picture->GetImage(), again);
    EXPECT_EQ(picture->GetImage()->GetSize(), ZotSize(4, 4));
}

TEST_F(ZotUITextTest, TheImageViewTracksTheMouseOnlyOverAnImage)
{
    ZotImageView view;
    view.SetViewImage(std::make_shared<Image>(Size{20, 10}));
    ASSERT_TRUE(view.TrackingRect());
    EXPECT_EQ(view.TrackingRect()->GetRect(), Rect(-2, -2, 22, 12));
    EXPECT_EQ(view.TrackingAreas().size(), 1u);
    view.SetViewImage(std::make_shared<Image>(Size{5, 5}));
    EXPECT_EQ(view.TrackingAreas().size(), 1u);
    view.SetViewImage(nullptr);
    EXPECT_FALSE(view.TrackingRect());
    EXPECT_TRUE(view.TrackingAreas().empty());
}

TEST_F(ZotUITextTest, APicturesImageViewTurnsClicksIntoToolkitEvents)
{
    CRefCountingPtr<CZotUIPicture> picture(new CZotUIPicture);
    std::vector<kvtest::Seen> seen;
    kvtest::Record(picture, &seen, "p");
    ASSERT_TRUE(picture->Initialize(window.ContentViewPtr(), true));
    picture->ImageView()->MouseDown(Event::Mouse(EventType::LeftMouseDown, &window, Point()));
    picture->ImageView()->MouseUp(Event::Mouse(EventType::LeftMouseUp, &window, Point()));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].type, ZotUIEvent_Click);
}

} // namespace
