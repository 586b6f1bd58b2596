// Buttons: the click path from the layer's button to the listeners, dialog
// results that end a modal run, default buttons, the images of image
// buttons, and button frames standing in for labels and pictures.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "TextTest.h"
#include "support/AssertCapture.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "zot-ui-button.h"

using namespace platform::ui;

namespace {

/** Counts clicks and answers as told. */
struct Listener
{
    bool OnClick()
    {
        ++clicks;
        modalDuringClick = App().ModalWindow() != nullptr;
        return handles;
    }
    int clicks = 0;
    bool handles = false;
    bool modalDuringClick = false;
};

class ZotUIButtonTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }
    /** Puts an element into the window at rect. */
    static void Place(Window& w, IZotUIElement* e, ZotRect rect = ZotRect(20, 20, 120, 50))
    {
        ASSERT_TRUE(e->GetNativeInterface()->Initialize(w.ContentViewPtr(), true));
        e->UpdateLayout(rect, true);
    }
    /** Queues a left click at the middle of a view. */
    static void QueueClick(const View& v)
    {
        const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
        const Point at(r.MidX(), r.MidY());
        App().PostEvent(Event::Mouse(EventType::LeftMouseDown, v.GetWindow(), at));
        App().PostEvent(Event::Mouse(EventType::LeftMouseUp, v.GetWindow(), at));
    }
    /** Takes and sends every queued event. */
    static void Drain()
    {
        while (auto e = App().NextEvent(kAnyEventMask, App().Loop().GetClock().Now(), platform::kDefaultMode))
            App().SendEvent(*e);
    }

    kvtest::ScopedTranslator translator{u"Cancel"};
};

TEST_F(ZotUIButtonTest, ADialogResultEndsTheModalRunOncePerClick)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    Listener listener;
    CRefCountingPtr<CZotUIButton> button(new CZotUIButton(CStringW(u"Cancel")));
    button->SetID(2);
    button->OnClick(&listener, &Listener::OnClick);
    Place(w, button);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        w.MakeKeyAndOrderFront();
        QueueClick(*button->Button());
        EXPECT_EQ(App().RunModalForWindow(w), 2);
        EXPECT_EQ(listener.clicks, run);
        EXPECT_TRUE(listener.modalDuringClick);
        EXPECT_FALSE(w.IsVisible());
    }
}

TEST_F(ZotUIButtonTest, OtherIdsOnlyRunListenersAndUnhandledClicksGoToTheReceiversTarget)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    w.MakeKeyAndOrderFront();
    Listener listener;
    CRefCountingPtr<CZotUIButton> button(new CZotUIButton(CStringW(u"Apply")));
    button->SetID(8);
    button->OnClick(&listener, &Listener::OnClick);
    Place(w, button);
    Responder target;
    int passedOn = 0;
    target.SetAction("applied:", [&](Responder*) { ++passedOn; });
    button->ActionReceiver().SetTarget(&target);
    button->ActionReceiver().SetAction("applied:");

    QueueClick(*button->Button());
    Drain();
    EXPECT_EQ(listener.clicks, 1);
    EXPECT_EQ(passedOn, 1);
    EXPECT_TRUE(w.IsVisible());

    listener.handles = true;
    QueueClick(*button->Button());
    Drain();
    EXPECT_EQ(listener.clicks, 2);
    EXPECT_EQ(passedOn, 1);
    EXPECT_TRUE(w.IsVisible());
}

TEST_F(ZotUIButtonTest, OutsideAModalRunADialogResultClosesItsWindow)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled | kWindowClosable);
    w.SetReleasedWhenClosed(false);
    w.MakeKeyAndOrderFront();
    CRefCountingPtr<CZotUIButton> ok(new CZotUIButton(CStringW(u"OK")));
    ok->SetID(1);
    Place(w, ok);
    QueueClick(*ok->Button());
    Drain();
    EXPECT_TRUE(w.IsClosed());

    // A button without a window does nothing on close.
    CRefCountingPtr<CZotUIButton> loose(new CZotUIButton(CStringW(u"OK")));
    EXPECT_FALSE(loose->OnCloseWindow());
}

TEST_F(ZotUIButtonTest, AClickAfterTheButtonIsGoneReachesNothing)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    w.MakeKeyAndOrderFront();
    Listener listener;
    CRefCountingPtr<CZotUIButton> button(new CZotUIButton(CStringW(u"Gone")));
    button->OnClick(&listener, &Listener::OnClick);
    Place(w, button);
    const std::shared_ptr<Button> view = button->Button();
    button = nullptr;
    ASSERT_EQ(view->GetWindow(), &w);
    QueueClick(*view);
    Drain();
    EXPECT_EQ(listener.clicks, 0);
}

TEST_F(ZotUIButtonTest, OnlyTheDefaultButtonAnswersReturn)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    CRefCountingPtr<CZotUIButton> yes(new CZotUIButton(CStringW(u"Yes"))), no(new CZotUIButton(CStringW(u"No")));
    yes->Default(true);
    Place(w, yes, ZotRect(10, 10, 100, 40));
    Place(w, no, ZotRect(110, 10, 200, 40));
    EXPECT_EQ(yes->Button()->KeyEquivalent(), "\r");
    EXPECT_EQ(no->Button()->KeyEquivalent(), "");
    EXPECT_EQ(yes->Button()->Title(), "Yes");
    // The insets widen a push button by 32 points around its fitted title.
    ZotSize preferred;
    ASSERT_TRUE(yes->GetPreferredSize(preferred));
    EXPECT_EQ(preferred.Width(), yes->ComputeSize().Width() + 32);
}

TEST_F(ZotUIButtonTest, AnImageButtonShowsItsPressedImageOnlyWhenItHasOne)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    auto normal = std::make_shared<Image>(Size{16, 16});
    auto pressed = std::make_shared<Image>(Size{16, 16});
    CRefCountingPtr<CZotUIImageButton> plain(new CZotUIImageButton(new CZotUIImage(normal), nullptr, ZotSize()));
    CRefCountingPtr<CZotUIImageButton> both(
        new CZotUIImageButton(new CZotUIImage(normal), new CZotUIImage(pressed), ZotSize()));
    Place(w, plain);
    Place(w, both);
    EXPECT_EQ(plain->Button()->GetImagePosition(), ImagePosition::ImageOnly);
    EXPECT_FALSE(plain->Button()->IsBordered());

    struct Case
    {
        CZotUIImageButton* button;
        bool checked;
        std::shared_ptr<Image> shown;
    };
    const Case cases[] = {
        {plain, true, normal}, {plain, false, normal}, {both, true, pressed}, {both, false, normal}};
    for (const Case& c : cases) {
        c.button->SetCheck(c.checked);
        EXPECT_EQ(c.button->GetCheck(), c.checked);
        EXPECT_EQ(c.button->Button()->State(), c.checked ? kOnState : kOffState);
        EXPECT_EQ(c.button->Button()->GetImage(), c.shown);
    }
    // Its size is the button's own.
    EXPECT_EQ(plain->ComputeSize(), ZotSize(plain->Button()->CellSize()));
}

TEST_F(ZotUIButtonTest, AFrameAroundALabelIsAPushButtonWithTheLabelsTextId)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    w.MakeKeyAndOrderFront();
    CRefCountingPtr<CZotUIButtonFrame> frame(new CZotUIButtonFrame(new CZotUIStatic(4321u)));
    auto* button = dynamic_cast<CZotUIButton*>(frame->GetButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetTextId(), 4321u);
    Place(w, frame);
    EXPECT_EQ(button->Button()->Title(), "Cancel");
    kvtest::ScopedTranslator::SetLanguage(u"Abbrechen");
    frame->UpdateTextId();
    EXPECT_EQ(button->Button()->Title(), "Abbrechen");

    // The frame stays out of the focus chain; its button does not.
    EXPECT_TRUE(button->IsFocusable());
    EXPECT_FALSE(frame->IsFocusable());
    EXPECT_FALSE(frame->IsFocused());
    EXPECT_EQ(frame->GetFocusedChild(), nullptr);

    // Settings go to the button.
    Listener listener;
    frame->Checked(true).Tooltip(u"tip").OnClick(&listener, &Listener::OnClick);
    EXPECT_TRUE(button->GetCheck());
    QueueClick(*button->Button());
    Drain();
    EXPECT_EQ(listener.clicks, 1);

    // A label without an id gives its text.
    CRefCountingPtr<CZotUIButtonFrame> byText(new CZotUIButtonFrame(new CZotUIStatic(CStringW(u"Open"))));
    auto* textButton = dynamic_cast<CZotUIButton*>(byText->GetButton());
    ASSERT_NE(textButton, nullptr);
    EXPECT_EQ(textButton->GetTextId(), 0u);
    // The label's field is still empty before its views: the button takes the label's stored text.
    EXPECT_EQ(textButton->GetInitialText(), CStringW(u"Open"));
}

TEST_F(ZotUIButtonTest, AFrameAroundAPictureSharesItsImage)
{
    auto pixels = std::make_shared<Image>(Size{24, 24});
    CRefCountingPtr<CZotUIPicture> picture(new CZotUIPicture);
    picture->SetImage(new CZotUIImage(pixels));
    CRefCountingPtr<CZotUIButtonFrame> frame(new CZotUIButtonFrame(picture));
    auto* button = dynamic_cast<CZotUIImageButton*>(frame->GetButton());
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->NormalImage(), nullptr);
    EXPECT_EQ(button->NormalImage()->GetImage(), pixels);
    EXPECT_EQ(button->PressedImage(), nullptr);

    kvtest::AssertCapture capture;
    CRefCountingPtr<CZotUIButtonFrame> empty(new CZotUIButtonFrame(new CZotUIPicture));
    EXPECT_EQ(capture.Count(u"img != NULL"), 1);
    EXPECT_EQ(capture.Count(u"m_pSelf != NULL"), 1);
    EXPECT_EQ(empty->GetButton(), nullptr);
}

TEST_F(ZotUIButtonTest, AFrameWithoutAButtonAnswersNeutrallyInAPane)
{
    Window w(Rect(100, 100, 300, 200), kWindowTitled);
    w.MakeKeyAndOrderFront();
    kvtest::AssertCapture capture;
    CRefCountingPtr<CZotUIButtonFrame> frame(new CZotUIButtonFrame(new kvtest::TestNative));
    EXPECT_EQ(capture.Count(u"m_pSelf != NULL"), 1);
    EXPECT_EQ(frame->GetButton(), nullptr);

    CRefCountingPtr<kvtest::TestTablePane> pane(new kvtest::TestTablePane);
    CRefCountingPtr<kvtest::TestNative> other(new kvtest::TestNative);
    pane->AddElement(frame);
    pane->AddElement(other);
    ASSERT_TRUE(pane->Initialize(w.ContentViewPtr(), true));
    pane->UpdateLayout(ZotRect(0, 0, 300, 200), true);
    EXPECT_TRUE(other->IsInitialized());
    EXPECT_FALSE(other->GetPosition().IsRectEmpty());

    Listener listener;
    frame->OnClick(&listener, &Listener::OnClick).Checked(true).Visible(false).Size(10, 10);
    frame->AddSimpleEventListener(ZotUIEvent_Click, new CZotSimpleEventHandlerT<Listener>(&listener, &Listener::OnClick));
    CZotUIEvent click(ZotUIEvent_Click, true);
    EXPECT_FALSE(frame->FireEvent(&click));
    ZotSize size(5, 5);
    EXPECT_FALSE(frame->GetPreferredSize(size));
    EXPECT_EQ(frame->GetMinSize(), ZotSize());
    EXPECT_EQ(frame->GetNativeInterface(), nullptr);
    EXPECT_EQ(frame->GetParentElement(), nullptr);
    EXPECT_EQ(frame->FindElementByPoint(1, 1), nullptr);
    EXPECT_EQ(frame->GetStyleProp(ZotUIStyle_Visible).GetType(), CZotUIVariant().GetType());

    // A click anywhere in the pane goes on as usual.
    App().PostEvent(Event::Mouse(EventType::LeftMouseDown, &w, Point(5, 195)));
    App().PostEvent(Event::Mouse(EventType::LeftMouseUp, &w, Point(5, 195)));
    Drain();
    EXPECT_EQ(listener.clicks, 0);
    EXPECT_EQ(capture.Count(), 1);
}

} // namespace
