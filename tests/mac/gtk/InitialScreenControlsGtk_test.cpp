// The icon-and-text cell and the first-run screen's picture and label on a
// real X window: where the pixels land and where the clicks go.

#include <gtest/gtest.h>

#include "GtkFixture.h"
#include "InitialScreenControls.h"
#include "ui/Window.h"

using namespace platform::ui;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;

/** A side x side image: the top half red, the bottom half blue (or transparent). */
std::shared_ptr<Image> TopRed(int side, bool bottomClear = false)
{
    std::vector<std::uint8_t> px;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            if (y < side / 2)
                px.insert(px.end(), {255, 0, 0, 255});
            else if (bottomClear)
                px.insert(px.end(), {0, 0, 0, 0});
            else
                px.insert(px.end(), {0, 0, 255, 255});
        }
    return std::make_shared<Image>(side, side, std::move(px));
}

std::shared_ptr<Image> Solid(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> px;
    for (int i = 0; i < side * side; ++i)
        px.insert(px.end(), {r, g, b, 255});
    return std::make_shared<Image>(side, side, std::move(px));
}

/** Three rows of 40 points, drawn with one cell, as a table draws its column. */
class Rows : public View
{
public:
    explicit Rows(Rect frame) : View(frame) { SetFlipped(true); }
    void DrawRect(const Rect&) override
    {
        for (int row = 0; row < 3; ++row)
        {
            cell.setPrimaryText("Row " + std::to_string(row));
            cell.setSecondaryText("details");
            cell.DrawWithFrame(Rect(0, row * 40.0, Bounds().Width(), 40), *this);
        }
    }
    BCIconTextCell cell;
};

struct ClickCounter : Responder
{
    int clicks = 0;
    ClickCounter() { SetAction("clicked:", [this](Responder*) { ++clicks; }); }
};

class InitialScreenControlsGtkTest : public kvtest::GtkTest
{
protected:
    void Click(const View& v)
    {
        const auto at = XPoint(*v.GetWindow(), v.ConvertPointToView(Point{v.Bounds().MidX(), v.Bounds().MidY()}, nullptr));
        Xdotool({"mousemove", "--sync", at[0], at[1]});
        Xdotool({"click", "1"});
    }
};

TEST_F(InitialScreenControlsGtkTest, IconsOfAFlippedTableAreUprightInTheirSquares)
{
    Window w(Rect(100, 100, 240, 120), kWindowBorderless);
    w.SetBackgroundColor(Color::White());
    auto rows = std::make_shared<Rows>(Rect(0, 0, 240, 120));
    rows->cell.setImage(TopRed(32));
    w.ContentView()->AddSubview(rows);
    ShowAndWait(w);

    const kvtest::Screenshot shot = TakeScreenshot(w, "icon-rows");
    ASSERT_EQ(shot.height, 120);
    for (int row = 0; row < 3; ++row)
    {
        SCOPED_TRACE(row);
        // Each icon fills (8, y + 4, 32, 32) from the window's top: red above, blue below.
        const int top = row * 40 + 4;
        EXPECT_EQ(shot.At(24, top + 4), kRed);
        EXPECT_EQ(shot.At(24, top + 28), kBlue);
        EXPECT_EQ(shot.At(4, top + 16), kWhite);
        // The texts start right of the square.
        int inked = 0;
        for (int y = row * 40; y < row * 40 + 40; ++y)
            for (int x = 50; x < 120; ++x)
                inked += shot.At(x, y) != kWhite;
        EXPECT_GT(inked, 20);
    }
}

TEST_F(InitialScreenControlsGtkTest, TheHoveredImageShowsOnlyWhereTheOwnImageIsTransparent)
{
    Window w(Rect(150, 150, 40, 40), kWindowBorderless);
    w.SetBackgroundColor(Color::White());
    auto picture = std::make_shared<QVInitialScreenHoveredPicture>(Rect(0, 0, 40, 40));
    picture->SetImage(TopRed(40, true));
    picture->setHoveredImage(Solid(40, 0, 255, 0));
    w.ContentView()->AddSubview(picture);
    ShowAndWait(w);
    const kvtest::Screenshot none = TakeScreenshot(w, "fraction-0");

    picture->setFraction(1.0);
    const int painted = realiser().PaintCount(w);
    RunUntil([&] { return realiser().PaintCount(w) > painted; });
    realiser().Sync();
    const kvtest::Screenshot full = TakeScreenshot(w, "fraction-1");

    // The own image's opaque half is the same; its transparent half changes from
    // the window's background to the hovered image.
    EXPECT_EQ(none.At(20, 5), kRed);
    EXPECT_EQ(full.At(20, 5), kRed);
    EXPECT_EQ(none.At(20, 35), kWhite);
    EXPECT_EQ(full.At(20, 35), kGreen);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(none.At(x, y), full.At(x, y)) << x << "," << y;
}

/** A window that counts the mouse-ups it was sent, so a test knows a click has been handled. */
class CountingWindow : public Window
{
public:
    using Window::Window;
    int mouseUps = 0;
    void SendEvent(const Event& e) override
    {
        Window::SendEvent(e);
        if (e.type == EventType::LeftMouseUp)
            ++mouseUps;
    }
};

TEST_F(InitialScreenControlsGtkTest, AClickOnThePictureOrTheLabelRunsTheBuddysActionOnce)
{
    CountingWindow w(Rect(200, 200, 300, 60), kWindowTitled);
    ClickCounter target;
    auto button = Button::Push("Create", &target, "clicked:");
    button->SetFrame(Rect(200, 15, 90, 30));
    auto picture = std::make_shared<QVInitialScreenHoveredPicture>(Rect(10, 10, 40, 40));
    picture->SetImage(Solid(40, 0, 0, 255));
    auto label = std::make_shared<QVInitialScreenClickableLabel>(Rect(60, 20, 120, 20));
    label->SetStringValue("New data folder");
    w.ContentView()->AddSubview(button);
    w.ContentView()->AddSubview(picture);
    w.ContentView()->AddSubview(label);
    ShowAndWait(w);

    // Without buddies the clicks go nowhere.
    Click(*picture);
    Click(*label);
    // Both clicks are handled before the buddies are set, however slow the run.
    RunUntil([&] { return w.mouseUps >= 2; });
    EXPECT_EQ(w.mouseUps, 2);
    EXPECT_EQ(target.clicks, 0);

    picture->setBuddyButton(button);
    label->setBuddyButton(button);
    Click(*picture);
    RunUntil([&] { return target.clicks >= 1; });
    Click(*label);
    RunUntil([&] { return target.clicks >= 2; });
    RunFor(std::chrono::milliseconds(200));
    EXPECT_EQ(target.clicks, 2);
}

TEST_F(InitialScreenControlsGtkTest, TheKeyboardReachesWhatThePictureAndTheLabelStandFor)
{
    // The picture and the label only repeat their buddy button's click; the
    // button itself is what the keyboard reaches and presses.
    Window w(Rect(200, 200, 300, 60), kWindowTitled);
    ClickCounter target;
    auto button = Button::Push("Create", &target, "clicked:");
    button->SetFrame(Rect(200, 15, 90, 30));
    auto picture = std::make_shared<QVInitialScreenHoveredPicture>(Rect(10, 10, 40, 40));
    auto label = std::make_shared<QVInitialScreenClickableLabel>(Rect(60, 20, 120, 20));
    label->SetStringValue("New data folder");
    picture->setBuddyButton(button);
    label->setBuddyButton(button);
    w.ContentView()->AddSubview(picture);
    w.ContentView()->AddSubview(label);
    w.ContentView()->AddSubview(button);
    ShowAndWait(w);
    EXPECT_EQ(w.KeyViewLoop(), std::vector<View*>{button.get()});
    EXPECT_EQ(w.FirstResponder(), button.get());
    Xdotool({"key", "--delay", "40", "Tab", "space"});
    EXPECT_TRUE(RunUntil([&] { return target.clicks == 1; }));
}

} // namespace
