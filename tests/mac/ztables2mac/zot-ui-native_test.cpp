// Native elements: views made when the parent initialises them, styles
// applied to them, and input turned into toolkit events.

#include <gtest/gtest.h>

#include "NativeTest.h"
#include "MacUtil.h"
#include "support/ZotPrint.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Controls.h"
#include "ui/Window.h"

using namespace platform::ui;
using kvtest::Seen;
using kvtest::TestNative;
using kvtest::TestTablePane;

namespace {

class ZotUINativeTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::ResetShared(); }
    void TearDown() override { Application::ResetShared(); }

    /** A borderless window shown at (100, 100), 300 x 200. */
    std::unique_ptr<Window> MakeWindow()
    {
        auto w = std::make_unique<Window>(Rect(100, 100, 300, 200), kWindowBorderless);
        w->MakeKeyAndOrderFront();
        return w;
    }
    /** The screen point of a view's centre. */
    static Point Centre(const View& v)
    {
        const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
        return v.GetWindow()->ConvertPointToScreen(Point(r.MidX(), r.MidY()));
    }
};

TEST_F(ZotUINativeTest, EachRoutingFunctionFiresItsEvent)
{
    struct Case
    {
        const char* name;
        void (*fn)(IZotUIElement*);
        Seen seen;
    };
    const Case cases[] = {
        {"left down", HandleLeftMouseDown, {4, false, 4, 1, true, 0, 0, "e"}},
        {"left up", HandleLeftMouseUp, {4, false, 4, 1, false, 0, 0, "e"}},
        {"middle down", HandleMiddleMouseDown, {4, false, 4, 2, true, 0, 0, "e"}},
        {"middle up", HandleMiddleMouseUp, {4, false, 4, 2, false, 0, 0, "e"}},
        {"right down", HandleRightMouseDown, {4, false, 4, 3, true, 0, 0, "e"}},
        {"right up", HandleRightMouseUp, {4, false, 4, 3, false, 0, 0, "e"}},
        {"entered", HandleMouseEntered, {4, false, 1, 0, false, 0, 0, "e"}},
        {"exited", HandleMouseExited, {4, false, 3, 0, false, 0, 0, "e"}},
        {"dragged", HandleMouseDragged, {4, false, 5, 1, true, 0, 0, "e"}},
        {"click", HandleClick, {1, true, 0, 0, false, 0, 0, "e"}},
        {"become first responder", HandleBecomeFirstResponder, {2, true, 0, 0, false, 0, 0, "e"}},
        {"resign first responder", HandleTextFieldResignFirstResponder, {2, true, 0, 0, false, 0, 0, "e"}},
        {"end editing", HandleTextDidEndEditing, {3, true, 0, 0, false, 0, 0, "e"}},
        {"text change", HandleTextDidChange, {7, true, 0, 0, false, 0, 0, "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefCountingPtr<TestNative> e(new TestNative);
        std::vector<Seen> log;
        kvtest::Record(e, &log, "e");
        c.fn(e);
        c.fn(nullptr);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], c.seen);
    }
}

TEST_F(ZotUINativeTest, MouseEventsStayWithTheElementWhileClicksAndTextEventsBubble)
{
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> child(new TestNative);
    pane->AddElement(child);
    std::vector<Seen> log;
    kvtest::Record(child, &log, "child", false);
    kvtest::Record(pane, &log, "pane");
    kvtest::AssertCapture capture;
    for (auto fn : {HandleLeftMouseDown, HandleMiddleMouseUp, HandleRightMouseDown, HandleMouseEntered,
                    HandleMouseExited, HandleMouseDragged})
        fn(child);
    for (const Seen& s : log)
        EXPECT_EQ(s.who, "child") << s;
    EXPECT_EQ(log.size(), 6u);
    log.clear();
    HandleClick(child);
    HandleTextDidChange(child);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].who, "pane");
    EXPECT_EQ(log[1].type, 1);
    EXPECT_EQ(log[3].who, "pane");
    EXPECT_EQ(log[3].type, 7);
    EXPECT_EQ(capture.Count(), 0);
}

TEST_F(ZotUINativeTest, AReleaseClicksOnlyOnceTheHandlerSawALeftPress)
{
    CRefCountingPtr<TestNative> e(new TestNative);
    ZotEventHandler handler;
    handler.SetOwner(e);
    std::vector<Seen> log;
    kvtest::Record(e, &log, "e");
    const auto count = [&](int type) {
        return std::count_if(log.begin(), log.end(), [type](const Seen& s) { return s.type == type; });
    };
    handler.MouseUp(Event::Mouse(EventType::LeftMouseUp, nullptr, Point()));
    EXPECT_EQ(count(4), 1);
    EXPECT_EQ(count(1), 0);
    // Right and middle presses arm nothing.
    handler.MouseDown(Event::Mouse(EventType::RightMouseDown, nullptr, Point()));
    handler.MouseDown(Event::Mouse(EventType::OtherMouseDown, nullptr, Point()));
    handler.MouseUp(Event::Mouse(EventType::LeftMouseUp, nullptr, Point()));
    EXPECT_EQ(count(1), 0);
    handler.MouseDown(Event::Mouse(EventType::LeftMouseDown, nullptr, Point()));
    EXPECT_TRUE(handler.NextLeftMouseUpForClick());
    handler.MouseUp(Event::Mouse(EventType::LeftMouseUp, nullptr, Point()));
    handler.MouseUp(Event::Mouse(EventType::LeftMouseUp, nullptr, Point()));
    EXPECT_EQ(count(1), 2);
    // The click follows the release in the same call.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].type, 4);
    EXPECT_EQ(log.back().type, 1);
    // Releases of the other buttons never click.
    log.clear();
    handler.MouseUp(Event::Mouse(EventType::RightMouseUp, nullptr, Point()));
    handler.MouseUp(Event::Mouse(EventType::OtherMouseUp, nullptr, Point()));
    EXPECT_EQ(log, (std::vector<Seen>{{4, false, 4, 3, false, 0, 0, "e"}, {4, false, 4, 2, false, 0, 0, "e"}}));
}

TEST_F(ZotUINativeTest, ContextMenuComesFromTheRightButtonAtThePointInTheOwnView)
{
    auto window = MakeWindow();
    CRefCountingPtr<TestNative> e(new TestNative);
    ASSERT_TRUE(e->Initialize(window->ContentViewPtr(), true));
    e->UpdateLayout(ZotRect(30, 40, 130, 90), true);
    std::vector<Seen> log;
    kvtest::Record(e, &log, "e");
    ZotEventHandler& handler = e->Input()->handler;
    handler.OnContextMenu(Event::Mouse(EventType::LeftMouseDown, window.get(), Point(50, 60)));
    handler.OnContextMenu(Event::Mouse(EventType::LeftMouseUp, window.get(), Point(50, 60)));
    EXPECT_TRUE(log.empty());
    const Point inWindow = e->Input()->ConvertPointToView(Point(12.7, 5.2), nullptr);
    handler.OnContextMenu(Event::Mouse(EventType::RightMouseDown, window.get(), inWindow));
    handler.OnContextMenu(Event::Mouse(EventType::RightMouseUp, window.get(), inWindow));
    EXPECT_EQ(log, (std::vector<Seen>{{6, true, 0, 0, false, 12, 5, "e"}, {6, true, 0, 0, false, 12, 5, "e"}}));
}

TEST_F(ZotUINativeTest, ViewsAreMadeOnceAndDeferredWhileADelayedElementIsHidden)
{
    auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
    kvtest::AssertCapture capture;

    CRefCountingPtr<TestNative> plain(new TestNative);
    EXPECT_EQ(plain->BackgroundView(), nullptr);
    ASSERT_TRUE(plain->Initialize(parent, true));
    ASSERT_TRUE(plain->IsInitialized());
    ASSERT_NE(plain->Background(), nullptr);
    EXPECT_EQ(plain->Background()->Superview(), parent.get());
    EXPECT_EQ(plain->Background()->ZotUIElement(), plain);
    EXPECT_EQ(plain->Input()->Superview(), plain->Background());
    EXPECT_TRUE(plain->Background()->IsFlipped());
    const ZotNSView first = plain->BackgroundView();
    EXPECT_TRUE(plain->Initialize(parent, true));
    EXPECT_EQ(plain->BackgroundView(), first);
    EXPECT_EQ(plain->createViewsCalls, 1);

    // Deferred views come with the first layout pass of a pane.
    CRefCountingPtr<TestTablePane> delayed(new TestTablePane);
    delayed->SetDelayInit(true);
    delayed->SetVisible(false);
    EXPECT_TRUE(delayed->Initialize(parent, false));
    EXPECT_FALSE(delayed->IsInitialized());
    EXPECT_TRUE(delayed->IsInitializeCalled());
    EXPECT_EQ(delayed->BackgroundView(), nullptr);
    EXPECT_TRUE(delayed->IsEnabled());
    delayed->UpdateLayout(ZotRect(0, 0, 50, 20), true);
    EXPECT_FALSE(delayed->IsInitialized());
    delayed->SetVisible(true);
    delayed->UpdateLayout(ZotRect(0, 0, 50, 20), true);
    ASSERT_TRUE(delayed->IsInitialized());
    EXPECT_EQ(delayed->BackgroundView()->Superview(), parent.get());
    // The deferred views are made with the element's own Enabled property.
    EXPECT_TRUE(delayed->IsEnabled());
    EXPECT_EQ(capture.Count(), 0);

    // Initialised disabled: the element is disabled.
    CRefCountingPtr<TestNative> disabled(new TestNative);
    ASSERT_TRUE(disabled->Initialize(parent, false));
    EXPECT_FALSE(disabled->IsEnabled());
}

TEST_F(ZotUINativeTest, FailedViewCreationIsTriedAgainByTheNextLayoutPass)
{
    auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> child(new TestNative);
    pane->AddElement(child);
    child->failCreateViews = true;
    EXPECT_FALSE(pane->Initialize(parent, true));
    EXPECT_FALSE(pane->IsInitialized());
    EXPECT_TRUE(pane->IsInitializeCalled());
    EXPECT_FALSE(child->IsInitialized());
    child->failCreateViews = false;
    pane->UpdateLayout(ZotRect(0, 0, 100, 50), true);
    EXPECT_TRUE(pane->IsInitialized());
    EXPECT_TRUE(child->IsInitialized());
    EXPECT_EQ(child->createViewsCalls, 2);
    EXPECT_EQ(child->Background()->Superview(), pane->ContentView().get());

    // A layout pass on a pane nobody initialised is misuse and makes nothing.
    kvtest::AssertCapture capture;
    CRefCountingPtr<TestTablePane> orphan(new TestTablePane);
    orphan->UpdateLayout(ZotRect(0, 0, 10, 10), true);
    EXPECT_EQ(capture.Count(u"m_bInitializeCalled"), 1);
    EXPECT_TRUE(orphan->IsInitialized());
    EXPECT_EQ(orphan->BackgroundView()->Superview(), nullptr);
}

TEST_F(ZotUINativeTest, LayoutPlacesAndShowsTheBackgroundView)
{
    auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
    CRefCountingPtr<TestNative> e(new TestNative);
    ASSERT_TRUE(e->Initialize(parent, true));
    e->UpdateLayout(ZotRect(10, 20, 60, 45), true);
    EXPECT_EQ(e->Background()->Frame(), Rect(10, 20, 50, 25));
    EXPECT_FALSE(e->Background()->IsHidden());
    // The own view fills the background view.
    EXPECT_EQ(e->Input()->Frame(), Rect(0, 0, 50, 25));
    e->UpdateLayout(ZotRect(10, 20, 60, 45), false);
    EXPECT_TRUE(e->Background()->IsHidden());
    e->SetVisible(false);
    e->UpdateLayout(ZotRect(0, 0, 30, 30), true);
    EXPECT_TRUE(e->Background()->IsHidden());
    EXPECT_EQ(e->Background()->Frame(), Rect(0, 0, 30, 30));

    e->SetSize(ZotSize(33.9, 12));
    EXPECT_EQ(e->GetStyleProp(ZotUIStyle_MinWidth).GetInt(), 33);
    EXPECT_EQ(e->GetStyleProp(ZotUIStyle_PreferredWidth).GetInt(), 33);
    EXPECT_EQ(e->GetStyleProp(ZotUIStyle_MinHeight).GetInt(), 12);
    EXPECT_EQ(e->GetStyleProp(ZotUIStyle_PreferredHeight).GetInt(), 12);

    e->Background()->SetNeedsDisplay(false);
    e->SetChecked(true);
    EXPECT_TRUE(e->GetChecked());
    EXPECT_TRUE(e->Background()->NeedsDisplay());
}

TEST_F(ZotUINativeTest, StyleBecomesBackgroundColourGradientTextColourAndCursor)
{
    const unsigned none = 0x00FFFFFF;
    const Color sysColor = Color::FromRgb(GetSysColor(5).rgb);
    struct Case
    {
        const char* name;
        unsigned color, sysColor;
        ZotNSColor expected;
    };
    const Case colours[] = {
        {"colour", 0xFF0000FFu, none, Color::Rgba(1, 0, 0, 1)},
        {"system colour", none, 5, sysColor},
        {"none", none, none, std::nullopt},
        {"clear, system colour unused", 0, 5, Color::Clear()},
    };
    auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
    for (const Case& c : colours) {
        SCOPED_TRACE(c.name);
        CRefCountingPtr<TestNative> e(new TestNative);
        e->SetProperty(ZotUIStyle_BackgroundColor, CZotUIVariant(c.color));
        e->SetProperty(ZotUIStyle_BackgroundSysColor, CZotUIVariant(c.sysColor));
        e->SetProperty(ZotUIStyle_ForegroundColor, CZotUIVariant(c.color));
        e->SetProperty(ZotUIStyle_ForegroundSysColor, CZotUIVariant(c.sysColor));
        ASSERT_TRUE(e->Initialize(parent, true));
        EXPECT_EQ(e->Background()->BackgroundColor(), c.expected);
        EXPECT_EQ(e->Input()->textColorCalls, c.expected ? 1 : 0);
        if (c.expected) {
            EXPECT_EQ(e->Input()->textColor, *c.expected);
        }
    }

    struct GradientCase
    {
        const char* name;
        unsigned start, middle, end;
        bool vertical;
        std::vector<Color> colors; // empty: no gradient
        double angle;
    };
    const Color red = Color::Rgba(1, 0, 0, 1), green = Color::Rgba(0, 1, 0, 1), blue = Color::Rgba(0, 0, 1, 1);
    const GradientCase gradients[] = {
        {"start only", 0xFF0000FFu, none, none, false, {}, 0},
        {"end only", none, none, 0xFFFF0000u, true, {}, 0},
        {"two colours", 0xFF0000FFu, none, 0xFFFF0000u, false, {red, blue}, 0},
        {"three colours, vertical", 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, true, {red, green, blue}, 90},
    };
    for (const GradientCase& c : gradients) {
        SCOPED_TRACE(c.name);
        CRefCountingPtr<TestNative> e(new TestNative);
        e->SetProperty(ZotUIStyle_BackgroundGradient_Start, CZotUIVariant(c.start));
        e->SetProperty(ZotUIStyle_BackgroundGradient_Middle, CZotUIVariant(c.middle));
        e->SetProperty(ZotUIStyle_BackgroundGradient_End, CZotUIVariant(c.end));
        e->SetProperty(ZotUIStyle_BackgroundGradient_Vertical, CZotUIVariant(c.vertical));
        ASSERT_TRUE(e->Initialize(parent, true));
        const ZotNSGradient& g = e->Background()->BackgroundGradient();
        if (c.colors.empty()) {
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->colors, c.colors);
        EXPECT_EQ(e->Background()->BackgroundGradientAngle(), c.angle);
    }

    // A cursor goes to the own view; no text colour leaves the last one.
    CRefCountingPtr<TestNative> e(new TestNative);
    e->SetCursor(CZotUIImage::CursorPointingHand());
    ASSERT_TRUE(e->Initialize(parent, true));
    EXPECT_EQ(e->Input()->cursor, Cursor::PointingHand());
    e->SetForegroundColor(Color::White());
    e->SetForegroundColor(std::nullopt);
    EXPECT_EQ(e->Input()->textColor, Color::White());
    EXPECT_EQ(e->Input()->textColorCalls, 1);
}

// An element whose own view is a text field: it takes the style's font.
class FieldElement : public CZotUIElementNativeBase
{
public:
    ZotNSView GetView() override { return m_pField; }
    std::shared_ptr<TextField> m_pField = std::make_shared<TextField>();

protected:
    bool CreateViews(const ZotNSView& parent) override
    {
        CZotUIElementNativeBase::CreateViews(parent);
        m_pBackgroundView->AddSubview(m_pField);
        return true;
    }
};

TEST_F(ZotUINativeTest, AnOwnViewThatTakesAFontGetsTheStylesFont)
{
    auto parent = std::make_shared<View>(Rect(0, 0, 200, 100));
    CRefCountingPtr<FieldElement> e(new FieldElement);
    e->SetProperty(ZotUIStyle_FontName, CZotUIVariant(u"Courier"));
    e->SetProperty(ZotUIStyle_FontSize, CZotUIVariant(15));
    e->SetProperty(ZotUIStyle_FontWeight, CZotUIVariant(9));
    ASSERT_TRUE(e->Initialize(parent, true));
    EXPECT_EQ(e->m_pField->GetFont(), (Font{"Courier", 15, true, false}));

    // A family that is not installed leaves the view's font.
    CRefCountingPtr<FieldElement> missing(new FieldElement);
    missing->SetProperty(ZotUIStyle_FontName, CZotUIVariant(u"No Such Family"));
    const Font before = missing->m_pField->GetFont();
    ASSERT_TRUE(missing->Initialize(parent, true));
    EXPECT_EQ(missing->m_pField->GetFont(), before);
}

TEST_F(ZotUINativeTest, ZotViewDrawsColourThenGradientThenImage)
{
    ZotView view(Rect(0, 0, 40, 30));
    const auto image = std::make_shared<Image>(Size(8, 8));
    const auto gradient = std::make_shared<const Gradient>(std::vector<Color>{Color::Black(), Color::White()});
    view.SetBackgroundImage(image);
    view.SetBackgroundColor(Color::Rgba(1, 0, 0, 1));
    view.SetBackgroundGradient(gradient, 90);
    EXPECT_TRUE(image->IsFlipped());
    // The same gradient with another angle changes nothing.
    view.SetBackgroundGradient(gradient, 0);
    EXPECT_EQ(view.BackgroundGradientAngle(), 90);

    DisplayList list;
    GraphicsContext ctx(list);
    GraphicsContext::Push(ctx);
    view.DisplayRectIgnoringOpacity(Rect(5, 5, 10, 10), ctx);
    GraphicsContext::Pop();
    const auto ops = list.ByView(&view);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0]->kind, DrawOp::Kind::Fill);
    EXPECT_EQ(ops[0]->color, Color::Rgba(1, 0, 0, 1));
    EXPECT_EQ(ops[0]->path.Bounds(), Rect(5, 5, 10, 10));
    EXPECT_EQ(ops[1]->kind, DrawOp::Kind::Gradient);
    EXPECT_EQ(ops[1]->rect, Rect(0, 0, 40, 30));
    EXPECT_EQ(ops[1]->angle, 90);
    EXPECT_EQ(ops[2]->kind, DrawOp::Kind::Image);
    EXPECT_EQ(ops[2]->rect, Rect(0, 0, 40, 30));
    EXPECT_EQ(ops[2]->operation, kCompositeSourceOver);

    view.SetViewCursor(Cursor::OpenHand());
    view.DiscardCursorRects();
    view.ResetCursorRects();
    ASSERT_EQ(view.CursorRects().size(), 1u);
    EXPECT_EQ(view.CursorRects()[0].first, Rect(0, 0, 40, 30));
    EXPECT_EQ(view.CursorRects()[0].second, Cursor::OpenHand());
}

TEST_F(ZotUINativeTest, ALayoutChangeAtTheTopReachesTheElementOwningTheParentView)
{
    auto window = MakeWindow();
    CRefCountingPtr<TestNative> host(new TestNative);
    ASSERT_TRUE(host->Initialize(window->ContentViewPtr(), true));
    host->UpdateLayout(ZotRect(0, 0, 200, 100), true);

    // A separate tree whose parent view is the host's background view.
    CRefCountingPtr<TestNative> top(new TestNative);
    ASSERT_TRUE(top->Initialize(host->BackgroundView(), true));
    top->UpdateLayout(ZotRect(0, 0, 20, 20), true);
    host->ResetCache(0);
    ASSERT_FALSE(host->IsUptodate());
    top->ResetCache(0);
    EXPECT_TRUE(host->IsUptodate());
}

TEST_F(ZotUINativeTest, LateInputAndLayoutRequestsAfterTheElementIsGoneDoNothing)
{
    auto window = MakeWindow();
    CRefCountingPtr<TestTablePane> pane(new TestTablePane);
    CRefCountingPtr<TestNative> child(new TestNative);
    kvtest::FixedWidth(child, 60);
    pane->AddElement(child);
    ASSERT_TRUE(pane->Initialize(window->ContentViewPtr(), true));
    pane->UpdateLayout(ZotRect(0, 0, 300, 200), true);
    std::vector<Seen> log;
    kvtest::Record(child, &log, "child");

    const std::shared_ptr<kvtest::InputView> input = child->Input();
    const ZotNSView paneView = pane->BackgroundView();
    const Point at = Centre(*input);
    App().SendClick(at);
    EXPECT_EQ(log.size(), 3u); // press, release, click

    // The pane and its child go while their views stay in the window.
    log.clear();
    child = nullptr;
    pane = nullptr;
    ASSERT_EQ(paneView->GetWindow(), window.get());
    ASSERT_EQ(input->GetWindow(), window.get());
    EXPECT_EQ(input->handler.Owner(), nullptr);
    App().SendClick(at);
    App().SendClick(at, 1, 0, 1);
    input->handler.OnContextMenu(Event::Mouse(EventType::RightMouseDown, window.get(), Point(1, 1)));
    input->handler.TextDidChange();
    auto* zotView = dynamic_cast<ZotView*>(paneView.get());
    ASSERT_NE(zotView, nullptr);
    EXPECT_EQ(zotView->ZotUIElement(), nullptr);
    zotView->OnLayoutChanged();
    Send(paneView.get(), "onLayoutChanged");
    EXPECT_TRUE(log.empty());
}

struct RecordingDelegate : IActionDelegate
{
    bool handles = false;
    int clicks = 0;
    int resized = 0;
    bool OnButtonClick() override
    {
        ++clicks;
        return handles;
    }
    void OnSplitterResized() override { ++resized; }
};

TEST_F(ZotUINativeTest, TheActionReceiverPassesUnhandledClicksToItsTarget)
{
    RecordingDelegate delegate;
    ActionReciever receiver(&delegate);
    Responder target;
    std::vector<Responder*> senders;
    target.SetAction("pressed:", [&](Responder* sender) { senders.push_back(sender); });
    receiver.SetTarget(&target);
    receiver.SetAction("pressed:");
    Button button;

    delegate.handles = true;
    Send(&receiver, "onClick:", Args{static_cast<Responder*>(&button)});
    EXPECT_TRUE(senders.empty());
    delegate.handles = false;
    Send(&receiver, "onClick:", Args{static_cast<Responder*>(&button)});
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], &button);
    EXPECT_EQ(delegate.clicks, 2);
    Send(&receiver, "splitViewDidResizeSubviews:", Args{static_cast<Responder*>(nullptr)});
    EXPECT_EQ(delegate.resized, 1);

    kvtest::AssertCapture capture;
    ActionReciever orphan(nullptr);
    EXPECT_EQ(capture.Count(u"delegate"), 1);
    orphan.SetTarget(&target);
    orphan.SetAction("pressed:");
    orphan.OnClick(&button);
    orphan.SplitViewDidResizeSubviews();
    EXPECT_EQ(senders.size(), 2u);
}

TEST_F(ZotUINativeTest, ScreenPositionIsTheOwnViewsRectangleOnTheScreen)
{
    auto window = MakeWindow();
    CRefCountingPtr<TestNative> e(new TestNative);
    EXPECT_TRUE(e->GetScreenPosition().IsRectEmpty());
    ASSERT_TRUE(e->Initialize(window->ContentViewPtr(), true));
    e->UpdateLayout(ZotRect(20, 30, 70, 50), true);
    const ZotRect r = e->GetScreenPosition();
    const Point corner = window->ConvertPointToScreen(e->Input()->ConvertPointToView(Point(0, 0), nullptr));
    EXPECT_EQ(r.Width(), 50);
    EXPECT_EQ(r.Height(), 20);
    EXPECT_EQ(r.Left(), int(corner.x));
}

} // namespace
