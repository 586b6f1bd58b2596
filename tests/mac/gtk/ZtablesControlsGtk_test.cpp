// The back end's controls on the GTK realisation, driven from the X server:
// typing into edits, Return on a dialog with a default button, a pop-up's
// item clicked, a splitter dragged between two columns of a pane, and what
// labels, button frames and image buttons look like.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "NativeTest.h"
#include "ui/Window.h"
#include "zot-ui-button.h"
#include "zot-ui-edit.h"
#include "zot-ui-select.h"
#include "zot-ui-splitter.h"

using namespace platform::ui;
using kvtest::Seen;

namespace {

// The tests build their elements, initialise them into the window's content view, lay them out and
// then show the window. Input goes through the X server, so a test must run the loop until its
// effect is seen.
class ZtablesControlsGtkTest : public kvtest::GtkTest
{
protected:
    // Takes head by value, so the caller's list stays as it was. It puts the coordinates from
    // XPoint behind xdotool's command words and chains the parts of a longer script.
    static std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail)
    {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
    /** The middle of a view in its window's base coordinates. */
    static Point Middle(const View& v)
    {
        const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
        return Point(r.MidX(), r.MidY());
    }
    // The view must already be in a window, as GetWindow() is dereferenced. With --sync xdotool
    // returns once the pointer has moved, so the click does not go to the old position.
    void ClickInto(const View& v)
    {
        Xdotool(With({"mousemove", "--sync"}, XPoint(*v.GetWindow(), Middle(v))));
        Xdotool({"click", "1"});
    }
    static std::shared_ptr<Image> Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 16 * 16; ++i)
            rgba.insert(rgba.end(), {r, g, b, 255});
        return std::make_shared<Image>(16, 16, std::move(rgba));
    }
    static int Count(const std::vector<Seen>& seen, int type)
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.type == type;
        return n;
    }
};

TEST_F(ZtablesControlsGtkTest, TypingIntoSingleLinePasswordAndMultiLineEdits)
{
    Window w(Rect(150, 150, 320, 220), kWindowTitled);
    CRefCountingPtr<CZotUIEdit> line(new CZotUIEdit), password(new CZotUIEdit), rich(new CZotUIEdit);
    password->Protected(true);
    rich->Multiline(true).WordWrap(true);
    struct Case
    {
        const char* name;
        CZotUIEdit* edit;
        ZotRect rect;
        std::vector<Seen> seen;
    };
    // Record is given the address of each case's seen list, so the vector must be filled before
    // the loop below and must not grow after it.
    std::vector<Case> cases{{"single line", line, ZotRect(10, 10, 310, 34), {}},
                            {"password", password, ZotRect(10, 44, 310, 68), {}},
                            {"multi-line", rich, ZotRect(10, 80, 310, 200), {}}};
    for (Case& c : cases) {
        ASSERT_TRUE(c.edit->Initialize(w.ContentViewPtr(), true));
        c.edit->UpdateLayout(c.rect, true);
        kvtest::Record(c.edit, &c.seen, c.name);
    }
    ShowAndWait(w);

    const std::string typed = "secret7";
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickInto(*c.edit->GetView());
        // Keys go to whatever holds the focus, so typing waits for the Focus event.
        ASSERT_TRUE(RunUntil([&] { return Count(c.seen, ZotUIEvent_Focus) > 0; }));
        Xdotool({"type", "--delay", "30", typed});
        EXPECT_TRUE(RunUntil([&] { return c.edit->GetText() == CStringW(u"secret7"); }));
        // One Change per key: the seven characters of secret7 give seven events.
        EXPECT_EQ(Count(c.seen, ZotUIEvent_Change), int(typed.size()));
        c.edit->SetSelection(2, 5, false);
        int start = 0, end = 0;
        c.edit->GetSelection(start, end);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 5);
    }
    // Leaving a field ends its editing: the blur.
    EXPECT_GE(Count(cases[0].seen, ZotUIEvent_Blur), 1);
    // The third edit was clicked last and nothing takes the focus from it, so no blur is asked of
    // it.
    EXPECT_GE(Count(cases[1].seen, ZotUIEvent_Blur), 1);
}

TEST_F(ZtablesControlsGtkTest, ReturnPressesTheDefaultButtonThatEndsTheDialog)
{
    Window w(Rect(150, 150, 320, 120), kWindowTitled);
    CRefCountingPtr<CZotUIEdit> edit(new CZotUIEdit);
    CRefCountingPtr<CZotUIButton> ok(new CZotUIButton(CStringW(u"OK")));
    // The ID doubles as the result of the modal run: RunModalForWindow is expected to return 1
    // below.
    ok->SetID(1);
    ok->Default(true);
    int clicks = 0;
    struct Count
    {
        int* n;
        bool Hit()
        {
            ++*n;
            return false;
        }
    } counter{&clicks};
    ok->OnClick(&counter, &Count::Hit);
    for (auto [e, rect] : {std::pair<IZotUIElement*, ZotRect>{edit, ZotRect(10, 10, 310, 34)},
                           {ok, ZotRect(200, 70, 300, 100)}}) {
        ASSERT_TRUE(e->GetNativeInterface()->Initialize(w.ContentViewPtr(), true));
        e->UpdateLayout(rect, true);
    }
    ShowAndWait(w);
    ClickInto(*edit->GetView());
    ASSERT_TRUE(RunUntil([&] { return w.FirstResponder() == edit->GetView().get(); }));
    Xdotool({"type", "--delay", "30", "go"});
    ASSERT_TRUE(RunUntil([&] { return edit->GetText() == CStringW(u"go"); }));

    // RunModalForWindow blocks, so the key has to come from a process started before it. The 0.3
    // second sleep gives the modal loop time to begin.
    platform::ChildProcess key = StartXdotool({"sleep", "0.3", "key", "Return"});
    EXPECT_EQ(app().RunModalForWindow(w), 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(w.IsVisible());
    platform::ExitStatus status;
    std::string error;
    EXPECT_TRUE(key.Wait(status, error)) << error;
}

TEST_F(ZtablesControlsGtkTest, AClickedPopUpItemBecomesTheSelection)
{
    // The delegate becomes the pop-up's target and selects what the user chose.
    class Delegate : public Responder, public ZotUISelectMenuDelegate
    {
    public:
        Delegate()
        {
            // The action reads the index the pop-up has already taken and passes it to SelectItem,
            // so that the element selects the same item. It uses select, which is null until
            // OnControlCreate has run.
            SetAction("chosen:", [this](Responder*) { select->SelectItem(int(select->PopUp()->IndexOfSelectedItem())); });
        }
        void OnControlCreate(CZotUISelect* s) override
        {
            select = s;
            s->PopUp()->SetTargetAction(this, "chosen:");
        }
        CZotUISelect* select = nullptr;
    };
    Window w(Rect(150, 150, 300, 100), kWindowTitled);
    CRefCountingPtr<CZotUISelect> select(new CZotUISelect);
    // The strings take the indices 0, 1 and 2 in this order, so Other is the item at index 2.
    select->SetDelegate(std::make_shared<Delegate>()).AddString(u"Home").AddString(u"Work", true).AddString(u"Other");
    std::vector<Seen> seen;
    kvtest::Record(select, &seen, "select");
    ASSERT_TRUE(select->Initialize(w.ContentViewPtr(), true));
    select->UpdateLayout(ZotRect(10, 30, 210, 56), true);
    ShowAndWait(w);

    // Once the menu shows, a timer of the tracking loop clicks its third row.
    std::vector<platform::ChildProcess> clicker;
    // CommonModes lets the timer fire while the menu's own tracking loop runs. It repeats every 50
    // ms because the row has no frame until the menu is up.
    const auto timer = app().Loop().AddTimer(
        std::chrono::milliseconds(50),
        [&] {
            // A non-empty clicker also serves as the flag that the click was sent, so later ticks
            // start no second process.
            if (!clicker.empty())
                return;
            if (std::optional<Rect> r = realiser().TrackedMenuItemFrame(*select->PopUp()->ItemAtIndex(2)))
                clicker.push_back(StartXdotool({"mousemove", std::to_string(int(r->MidX())),
                                                std::to_string(int(r->MidY())), "sleep", "0.2", "click", "1"}));
        },
        std::chrono::milliseconds(50), CommonModes());
    ClickInto(*select->PopUp());
    EXPECT_TRUE(RunUntil([&] { return select->GetText() == CStringW(u"Other"); }));
    // The callback holds references to clicker and select, so it is cancelled before the processes
    // are waited for and the locals go.
    app().Loop().CancelTimer(timer);
    for (platform::ChildProcess& child : clicker) {
        platform::ExitStatus status;
        std::string error;
        EXPECT_TRUE(child.Wait(status, error)) << error;
    }
    EXPECT_EQ(select->GetSelectedItem(), 2);
    // The recorder was attached before Initialize, so this count also shows that creating the
    // control raised no Change of its own.
    EXPECT_EQ(Count(seen, ZotUIEvent_Change), 1);
}

TEST_F(ZtablesControlsGtkTest, DraggingASplitterMovesTheColumnsItPins)
{
    // A bar that may move: the window owning the layout binds this.
    struct Allow : CZotReferenceCountingT<Allow, IZotUISplitterNotifyDelegate>
    {
        bool Invoke(IZotUIElement*, CZotUITableLayout::EnSplitterNotifyCode code, int*) override
        {
            ended += code == CZotUITableLayout::splitterEnded;
            return true;
        }
        int ended = 0;
    };
    Window w(Rect(150, 150, 400, 200), kWindowTitled);
    CRefCountingPtr<kvtest::TestTablePane> pane(new kvtest::TestTablePane);
    CRefCountingPtr<kvtest::TestNative> left(new kvtest::TestNative), right(new kvtest::TestNative);
    CRefCountingPtr<CZotUISplitter> splitter(new CZotUISplitter(true));
    // Left starts at 120 pixels and the bar at 4; the flexible right column takes up the rest of
    // the 400, so a drag changes both neighbours.
    kvtest::FixedWidth(left, 120);
    kvtest::FixedWidth(splitter, 4);
    splitter->IsColumnSplitter(true);
    right->SetProperty(ZotUIStyle_CellWidthLengthMode, CZotUIVariant(int(ZotUILength_Flexible)));
    CRefCountingPtr<Allow> allow(new Allow);
    splitter->SplitterNotify(allow);
    auto* layout = dynamic_cast<CZotUITableLayout*>(pane->LayoutManager());
    ASSERT_NE(layout, nullptr);
    // The handler works on the layout and the splitter together, so it must get the very layout
    // the pane uses.
    splitter->AddEventListener(ZotUIEvent_Mouse, new CZotUITableLayout::CSplitterHandler(layout, splitter));
    // The order of adding fixes the columns: left is column 0, which GetColumnWidth(0) reads
    // below.
    pane->AddElement(left);
    pane->AddElement(splitter);
    pane->AddElement(right);
    ASSERT_TRUE(pane->Initialize(w.ContentViewPtr(), true));
    pane->UpdateLayout(ZotRect(0, 0, 400, 200), true);
    ShowAndWait(w);
    const int before = left->GetPosition().Width();
    ASSERT_EQ(before, layout->GetColumnWidth(0));

    const Point bar = Middle(*splitter->SplitterView());
    Xdotool(With({"mousemove", "--sync"}, XPoint(w, bar)));
    RunFor(std::chrono::milliseconds(200));
    std::vector<std::string> script{"mousedown", "1", "sleep", "0.2"};
    // The offsets count from the bar's starting point, not from the last step, so the whole drag
    // is 40 pixels and not 100.
    for (int dx : {10, 20, 30, 40}) {
        script = With(script, With({"mousemove"}, XPoint(w, Point(bar.x + dx, bar.y))));
        script = With(script, {"sleep", "0.1"});
    }
    script = With(script, {"mouseup", "1"});
    // The script runs beside the test, so RunUntil can handle the mouse events while the drag is
    // still going on.
    platform::ChildProcess drag = StartXdotool(script);
    ASSERT_TRUE(RunUntil([&] { return allow->ended == 1; }));
    platform::ExitStatus status;
    std::string error;
    EXPECT_TRUE(drag.Wait(status, error)) << error;
    // The same rectangle is laid out again so that the elements take the widths the drag left in
    // the layout.
    pane->UpdateLayout(ZotRect(0, 0, 400, 200), true);

    // The left column grew and the layout keeps it pinned there.
    const int after = left->GetPosition().Width();
    // If the column starts at 120, it must end above 140 and at 160 at most. The slack allows for
    // movement the drag does not pass on to the column.
    EXPECT_GT(after, before + 20);
    EXPECT_LE(after, before + 40);
    EXPECT_EQ(after, layout->GetColumnWidth(0));
    EXPECT_EQ(right->GetPosition().Left(), splitter->GetPosition().Right());
    EXPECT_EQ(Cursor::Current()->GetKind(), Cursor::Kind::Arrow);
}

TEST_F(ZtablesControlsGtkTest, LabelsButtonFramesAndImageButtonsOnTheScreen)
{
    Window w(Rect(150, 150, 260, 120), kWindowTitled);
    w.SetBackgroundColor(Color::White());
    CRefCountingPtr<CZotUIStatic> label(new CZotUIStatic(CStringW(u"A label on the screen")));
    CRefCountingPtr<CZotUIButtonFrame> frame(new CZotUIButtonFrame(new CZotUIStatic(CStringW(u"Framed"))));
    CRefCountingPtr<CZotUIImageButton> image(
        new CZotUIImageButton(new CZotUIImage(Solid(255, 0, 0)), new CZotUIImage(Solid(0, 0, 255)), ZotSize()));
    for (auto [e, rect] : {std::pair<IZotUIElement*, ZotRect>{label, ZotRect(10, 10, 250, 30)},
                           {frame, ZotRect(10, 40, 130, 70)},
                           {image, ZotRect(150, 40, 182, 72)}}) {
        ASSERT_TRUE(e->GetNativeInterface()->Initialize(w.ContentViewPtr(), true));
        e->UpdateLayout(rect, true);
    }
    ShowAndWait(w);
    RunFor(std::chrono::milliseconds(200));
    // Screenshot pixels count from the top left of the content.
    const double height = w.ContentView()->Bounds().Height();
    // Base coordinates count up from the bottom, screenshot rows down from the top. With a height
    // of 120, a view from y 90 to 110 gets the top 120 - 110 = 10 and keeps its height of 20.
    auto shotRect = [&](const View& v) {
        const Rect r = v.ConvertRectToView(v.Bounds(), nullptr);
        return Rect(r.origin.x, height - r.MaxY(), r.Width(), r.Height());
    };
    // Tests only the lowest byte, which is blue in 0xRRGGBB: white's 0xFF is not dark, black's
    // 0x00 is. Pure red would count as dark too, so this suits dark text on a white ground.
    auto darkPixels = [](const kvtest::Screenshot& shot, const Rect& r) {
        int dark = 0;
        for (int x = int(r.MinX()); x < int(r.MaxX()); ++x)
            for (int y = int(r.MinY()); y < int(r.MaxY()); ++y)
                dark += (shot.At(x, y) & 0xFF) < 0x80;
        return dark;
    };
    const kvtest::Screenshot off = TakeScreenshot(w, "unchecked");
    // The label's text and the framed label's title are drawn dark.
    EXPECT_GT(darkPixels(off, shotRect(*label->TextField())), 20);
    auto* framed = dynamic_cast<CZotUIButton*>(frame->GetButton());
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(framed->Button()->Title(), "Framed");
    EXPECT_GT(darkPixels(off, shotRect(*framed->Button())), 20);
    // Taken once and used for all three screenshots, so the button must not move when its check
    // changes.
    const Rect face = shotRect(*image->Button());
    EXPECT_EQ(off.At(int(face.MidX()), int(face.MidY())), 0xFF0000u);

    image->SetCheck(true);
    RunFor(std::chrono::milliseconds(200));
    const kvtest::Screenshot on = TakeScreenshot(w, "checked");
    EXPECT_EQ(on.At(int(face.MidX()), int(face.MidY())), 0x0000FFu);
    image->SetCheck(false);
    RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(TakeScreenshot(w, "unchecked-again").At(int(face.MidX()), int(face.MidY())), 0xFF0000u);
}

} // namespace
