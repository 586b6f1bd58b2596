// The main window's Sync button as the screen shows it: pressed, its icon
// goes darker where the icon has ink, and the toolbar between and around the
// strokes keeps its colour (no dark square over the button).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "EditorWindowFixture.h"
#include "QvEditorToolbarDelegate.h"
#include "ui/Window.h"

namespace {

using namespace platform::ui;

/** 32 x 32 points: the left half a solid red, the right half clear. */
std::shared_ptr<Image> HalfRedIcon()
{
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x < 16)
                rgba.insert(rgba.end(), {200, 40, 20, 255});
            else
                rgba.insert(rgba.end(), {0, 0, 0, 0});
    return std::make_shared<Image>(32, 32, std::move(rgba));
}

// The programs' data folder and shared block stand behind the button, as in the window.
using SyncButtonGtkTest = kvtest::editor::EditorWindowTest;

TEST_F(SyncButtonGtkTest, APressedButtonDarkensItsIconAndLeavesTheGroundAroundIt)
{
    Window w(Rect(120, 120, 40, 32), kWindowBorderless);
    w.SetBackgroundColor(Color::White());
    auto view = std::make_shared<QVToolbarSyncProgressView>();
    view->SetImage(HalfRedIcon());
    // No synchronisation runs: the bar stays hidden and only the icon shows.
    view->Progress().SetHidden(true);
    w.ContentView()->AddSubview(view);
    ShowAndWait(w);

    // The icon stands at x 4 to 36; its red half is x 4 to 20, its clear half x 20 to 36.
    auto red = [](const kvtest::Screenshot& s) { return s.At(10, 16); };
    const kvtest::Screenshot up = ScreenshotWhen(Xid(w), "sync-up", [&](const kvtest::Screenshot& s) {
        return s.width == 40 && red(s) != 0xFFFFFF;
    });
    ASSERT_EQ(up.width, 40);
    ASSERT_EQ(up.height, 32);
    EXPECT_EQ(up.CountUnlike(0xC82814, 6, 2, 18, 30, 8), 0u) << "the icon's red half is drawn as it is";
    EXPECT_EQ(up.CountUnlike(0xFFFFFF, 22, 2, 34, 30, 8), 0u) << "the icon's clear half shows the ground";

    view->SetPressed(true);
    w.Display();
    const kvtest::Screenshot down = ScreenshotWhen(Xid(w), "sync-pressed", [&](const kvtest::Screenshot& s) {
        return red(s) != red(up);
    });
    // Half of each colour where the icon has ink ...
    EXPECT_EQ(down.CountUnlike(0x64140A, 6, 2, 18, 30, 8), 0u)
        << "the pressed icon is not its colours halved: " << std::hex << red(down);
    // ... and the ground untouched where it has none.
    EXPECT_EQ(down.CountUnlike(0xFFFFFF, 22, 2, 34, 30, 8), 0u) << "a dark square covers the clear half";
    EXPECT_EQ(down.CountUnlike(0xFFFFFF, 37, 2, 40, 30, 8), 0u) << "the ground right of the icon changed";

    view->SetPressed(false);
    w.Display();
    const kvtest::Screenshot again = ScreenshotWhen(Xid(w), "sync-released", [&](const kvtest::Screenshot& s) {
        return red(s) == red(up);
    });
    EXPECT_EQ(red(again), red(up)) << "letting go brings the icon back";
    w.Close();
}

} // namespace
