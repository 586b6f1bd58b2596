#pragma once
// A fresh application on a manual clock for each test of the UI layer.

#include <gtest/gtest.h>

#include "runloop/RunLoop.h"
#include "ui/Application.h"
#include "ui/Realisation.h"

class UiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RunLoop::Current().SetClock(clock);
        platform::ui::Application::ResetShared();
        // The scenarios are written for the headless screen; a display
        // realisation would report its own monitors.
        app().SetScreens({{platform::ui::Rect(0, 0, 1440, 900), platform::ui::Rect(0, 0, 1440, 878), 1}});
    }
    void TearDown() override
    {
        if (measurerBefore_ != nullptr)
            platform::ui::SetTextMeasurer(measurerBefore_);
        platform::ui::Application::ResetShared();
        platform::RunLoop::Current().SetClock(platform::SteadyClock::Instance());
    }
    platform::ui::Application& app() { return platform::ui::App(); }
    /** Runs what is ready in mode without waiting. */
    void RunReady(const std::string& mode = platform::kDefaultMode)
    {
        platform::RunLoop::Current().RunInMode(mode, clock.Now());
    }

    /** For the scenarios written for the fixed text metrics: they stay in force
     *  until the test ends, whichever realisation is attached. */
    void UseFixedMetrics()
    {
        measurerBefore_ = &platform::ui::GetTextMeasurer();
        platform::ui::SetTextMeasurer(&platform::ui::FixedTextMeasurer());
    }

    platform::ManualClock clock;

private:
    const platform::ui::TextMeasurer* measurerBefore_ = nullptr;
};
