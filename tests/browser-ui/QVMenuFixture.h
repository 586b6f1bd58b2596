#pragma once
// A fresh headless application on a manual clock for the hand-drawn menu's
// tests, with the fixed text metrics (a row of the menu font is 22 points)
// and helpers that build platform menus.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QVMenu.h"
#include "runloop/RunLoop.h"
#include "ui/Application.h"
#include "ui/Realisation.h"

namespace kvtest {

class QVMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RunLoop::Current().SetClock(clock);
        platform::ui::Application::ResetShared();
        measurerBefore_ = &platform::ui::GetTextMeasurer();
        platform::ui::SetTextMeasurer(&platform::ui::FixedTextMeasurer());
        SetVisibleFrame(platform::ui::Rect(0, 0, 1440, 878));
    }
    void TearDown() override
    {
        platform::ui::SetTextMeasurer(measurerBefore_);
        platform::ui::Event::SetCurrentModifierFlags(0);
        platform::ui::Application::ResetShared();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }

    platform::ui::Application& app() { return platform::ui::App(); }

    /** One screen whose visible frame is the rectangle (its frame 22 points taller). */
    void SetVisibleFrame(const platform::ui::Rect& visible)
    {
        platform::ui::Rect frame = visible;
        frame.size.height += 22;
        app().SetScreens({{frame, visible, 1}});
    }

    /** Moves the clock on and runs what became due in the mode. */
    void Advance(std::chrono::milliseconds d, const std::string& mode = platform::kDefaultMode)
    {
        clock.Advance(d);
        platform::RunLoop::Current().RunInMode(mode, clock.Now());
    }

    /** A menu of n items titled prefix1, prefix2 ... */
    static std::shared_ptr<platform::ui::Menu> MakeMenu(int n, const std::string& prefix = "Item ")
    {
        auto menu = std::make_shared<platform::ui::Menu>("test");
        for (int i = 1; i <= n; ++i)
            menu->AddItem(prefix + std::to_string(i), "chosen:");
        return menu;
    }

    /** The menu's copy of item i as the hand-drawn menu's item. */
    static std::shared_ptr<QVMenuItem> ItemAt(platform::ui::Menu& menu, std::size_t i)
    {
        return std::dynamic_pointer_cast<QVMenuItem>(menu.Items().at(i));
    }

    platform::ManualClock clock;

private:
    const platform::ui::TextMeasurer* measurerBefore_ = nullptr;
};

} // namespace kvtest
