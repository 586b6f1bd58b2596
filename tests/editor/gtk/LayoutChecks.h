#pragma once
// Checks of a window's layout shared by the display tests that measure it:
// controls that stand apart, the contrast of two colours, and one test run
// again at a larger text scale.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "process/Spawn.h"

namespace kvtest::editor {

/** A control's place, by what a failure names it. */
struct PlacedControl
{
    std::string what;
    double x0, y0, x1, y1;
};

/** Fails for every two controls whose rectangles share pixels (touching edges do not). */
inline void ExpectNoneOverlap(const std::vector<PlacedControl>& controls)
{
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const PlacedControl& a = controls[i];
            const PlacedControl& b = controls[j];
            const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
            EXPECT_TRUE(apart) << a.what << " and " << b.what << " overlap";
        }
}

/** The relative luminance of an sRGB colour 0xRRGGBB. */
inline double Luminance(std::uint32_t rgb)
{
    auto channel = [](std::uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

/** The contrast ratio of two colours 0xRRGGBB, 1 to 21. */
inline double Contrast(std::uint32_t a, std::uint32_t b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/** Whether this process is the child that RunAtTextScaleOneAndAHalf started. */
inline bool AtTextScaleOneAndAHalf()
{
    const char* scale = std::getenv("GDK_DPI_SCALE");
    return scale != nullptr && std::string(scale) == "1.5";
}

/**
 * Runs the test named (Suite.Test) in a child of this program under
 * GDK_DPI_SCALE=1.5 and fails with its output unless it passes: GTK reads
 * the text scale once per process. The child reads the window through the
 * accessibility bus in some tests, slow under the sanitizers on a busy
 * machine: it has five minutes.
 */
inline void RunAtTextScaleOneAndAHalf(const std::string& test)
{
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    platform::SpawnOptions options;
    options.argv = {exe, "--gtest_filter=" + test};
    options.extraEnvironment = {"GDK_DPI_SCALE=1.5"};
    platform::CaptureResult result;
    std::string error;
    ASSERT_TRUE(platform::RunAndCapture(options, "", 1 << 20, std::chrono::seconds(300), result, error)) << error;
    EXPECT_TRUE(result.status.Succeeded()) << result.output;
}

} // namespace kvtest::editor
