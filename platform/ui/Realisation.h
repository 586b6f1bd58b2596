#pragma once
// What a display realisation hears of the controls. The model is the truth:
// each control changes its own state and then names the aspect that
// changed ("value", "selection", "enabled", "items", "rows", "scroll",
// "editing", "open", "toolbar", ...) so that a realisation mirrors it on its
// widget. Headless processes install nothing and nothing is told.

#include <string>
#include <string_view>

#include "ui/Geometry.h"

namespace platform::ui {

class View;
struct Font;

class ControlRealisation
{
public:
    virtual ~ControlRealisation() = default;
    virtual void ViewChanged(View& view, std::string_view aspect) = 0;
};

/** Installs (null: removes) the realisation told of control changes; main thread only. */
void SetControlRealisation(ControlRealisation* r);
ControlRealisation* GetControlRealisation();
/** Tells the installed realisation, if any, that an aspect of view changed. */
void NotifyRealisation(View& view, std::string_view aspect);

/**
 * How texts measure. Every size the layer gives a text (a label's cell, a
 * button's title, a line's height, a paragraph wrapped at a width) asks the
 * installed measurer, so layouts fit what the display really draws. Without
 * one the metrics are fixed: every character advances 0.6 x size, a line is
 * 1.25 x size, the same on every machine.
 */
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    /** The longest line's width by the lines' height; an empty text is one line high. */
    virtual Size SizeOfText(const Font& font, const std::string& utf8) const = 0;
    /** The height of one line. */
    virtual double LineHeight(const Font& font) const = 0;
    /** The size of the text wrapped at width (> 0): the widest line by all lines' height. */
    virtual Size SizeOfWrappedText(const Font& font, const std::string& utf8, double width) const = 0;
};

/** Installs (null: back to the fixed metrics) the text measurer; main thread only. */
void SetTextMeasurer(const TextMeasurer* m);
/** The installed measurer, or the fixed metrics. */
const TextMeasurer& GetTextMeasurer();
/** The fixed metrics, whatever is installed. */
const TextMeasurer& FixedTextMeasurer();

} // namespace platform::ui
