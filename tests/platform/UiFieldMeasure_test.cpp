#include "ui/Control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UiFixture.h"

using namespace platform::ui;

// A field is measured by what it shows: its text, its placeholder while it is
// empty, and one bullet a character for a secret (never the secret's bytes).
TEST_F(UiTest, TextFieldIsMeasuredByWhatItShows)
{
    UseFixedMetrics();
    const auto width = [](TextField& f) { return f.CellSizeForBounds(Rect(0, 0, 1000, 1000)).width; };
    auto plain = std::make_shared<TextField>();
    const auto shown = [&](const std::string& text) {
        plain->SetStringValue(text);
        return width(*plain);
    };

    struct Case
    {
        bool secure;
        std::string value, placeholder, looksLike;
    };
    const Case cases[] = {
        {false, "abc", "", "abc"},
        {false, "", "Name of the login", "Name of the login"},
        {false, "abc", "Name of the login", "abc"},
        {true, "abcdef", "", "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"},
        {true, "\xC3\xA9t\xC3\xA9", "", "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"}, // 3 characters in 5 bytes
        {true, "", "Password", "Password"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<TextField> f = c.secure ? std::make_shared<SecureTextField>() : std::make_shared<TextField>();
        f->SetPlaceholderString(c.placeholder);
        f->SetStringValue(c.value);
        EXPECT_DOUBLE_EQ(width(*f), shown(c.looksLike)) << c.value << " / " << c.placeholder;
        // Measuring leaves the field as it was.
        EXPECT_EQ(f->StringValue(), c.value);
    }
}
