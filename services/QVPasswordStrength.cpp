#include "QVPasswordStrength.h"

#include <algorithm>
#include <cstdlib>

#include "QVSettingsInternal.h"
#include "ui/Interface.h"
#include "zot-utf.h"

using namespace platform::ui;

namespace {

std::string Utf8(const CStringW& text)
{
    const CStringA utf8 = QvUnicodeToUtf8(text);
    return std::string(utf8.GetString(), static_cast<std::size_t>(utf8.GetLength()));
}

/** A number property of the description, or fallback when absent or not a number. */
double NumberProperty(const InterfaceView& d, const char* name, double fallback)
{
    auto it = d.properties.find(name);
    if (it == d.properties.end())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    return end != it->second.c_str() && *end == '\0' ? v : fallback;
}

} // namespace

QVPasswordStrength::QVPasswordStrength(Rect frame) : View(frame)
{
    SetClassName("QVPasswordStrength");
    const double width = frame.Width();
    levelIndicator = std::make_shared<LevelIndicator>(Rect(0, frame.Height() - 14, width, 14));
    levelIndicator->SetStyle(LevelIndicatorStyle::DiscreteCapacity);
    levelIndicator->SetMinValue(0);
    levelIndicator->SetMaxValue(4);
    levelIndicator->SetCriticalValue(1);
    levelIndicator->SetWarningValue(3);
    levelIndicator->SetAutoresizingMask(kViewWidthSizable | kViewMinYMargin);
    levelDescription = TextField::Label("", Rect(0, 0, width, std::max(0.0, frame.Height() - 16)));
    levelDescription->SetAutoresizingMask(kViewWidthSizable | kViewMaxYMargin);
    AddSubview(levelIndicator);
    AddSubview(levelDescription);
}

void QVPasswordStrength::registerInterfaceClass()
{
    if (IsInterfaceViewClassRegistered("QVPasswordStrength"))
        return;
    RegisterInterfaceViewClass("QVPasswordStrength", [](const InterfaceView& d) -> std::shared_ptr<View> {
        auto view = std::make_shared<QVPasswordStrength>(d.frame);
        view->levelIndicator->SetCriticalValue(NumberProperty(d, "critical", 1));
        view->levelIndicator->SetWarningValue(NumberProperty(d, "warning", 3));
        view->levelIndicator->SetDoubleValue(NumberProperty(d, "value", 0));
        view->awakeFromInterface();
        return view;
    });
}

void QVPasswordStrength::setStrength(int level)
{
    level = std::clamp(level, 0, 4);
    levelIndicator->SetDoubleValue(level);
    CStringW text;
    if (level <= levelIndicator->CriticalValue())
        text = QvSettingsText(2232, u"Weak");
    else if (level <= levelIndicator->WarningValue())
        text = QvSettingsText(2233, u"Good");
    else
        text = QvSettingsText(2234, u"Excellent");
    levelDescription->SetStringValue(Utf8(text));
}
