#pragma once
// Small additions to views: a picture of a view, and a search of a view
// tree for a view of a given class.
//
// Views name their class (View::ClassName); which class derives from which
// is kept in a table of class names, filled with the layer's view classes,
// to which the programs add their own view classes.

#include <memory>
#include <string>

#include "ui/Graphics.h"
#include "ui/View.h"

/** An image of the view at the size of its bounds, drawn even while the view is hidden. */
std::shared_ptr<platform::ui::Image> imageSnapshot(platform::ui::View& view);

/**
 * The first view, breadth first from view itself through its subviews,
 * whose class is the named class or derives from it; null when there is
 * none (also when no class has the name).
 */
platform::ui::View* childViewWithName(platform::ui::View& view, const std::string& className);

/** Records that the view class derives from superclass (a program's own view classes). */
void QVRegisterViewClass(const std::string& className, const std::string& superclass);

/** Whether the class is the named class or derives from it. */
bool QVIsKindOfViewClass(const std::string& className, const std::string& ancestor);
