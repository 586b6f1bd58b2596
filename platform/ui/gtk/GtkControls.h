#pragma once
// The controls of the model shown as GTK widgets. Each control's widget
// stands where the model puts the control and mirrors its state: the
// model tells of each change (its realisation hook), and every pass of the
// realiser brings the widgets in line again. Input never goes to the
// widgets: pointer and keys reach the model as its own events, whose
// controls change their state through their own entry points (so actions,
// delegates and validation run as they do headless), and the widgets follow.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <memory>
#include <string_view>

#include "ui/Geometry.h"
#include "ui/Realisation.h"

namespace platform::ui {
class View;
class Window;
namespace gtk {

class GtkRealiser;
class Realiser;

class ControlWidgets final : public ControlRealisation
{
public:
    /** later runs work on the model's loop (a toolbar button's press). */
    explicit ControlWidgets(std::function<void(std::function<void()>)> later);
    ~ControlWidgets() override;
    ControlWidgets(const ControlWidgets&) = delete;
    ControlWidgets& operator=(const ControlWidgets&) = delete;

    /** Whether the view is shown by a widget of its own (else the model's drawing shows it). */
    static bool ShowsAsWidget(const View& view);
    /** The part of the view a widget shows, in the window's base coordinates: a scrolled
     *  document's widget covers only what its clip view shows. */
    static Rect Placement(const View& view);
    /** The widget for a view that ShowsAsWidget, mirroring the model now: the
     *  one kept from before when it still fits the view, else a new one. */
    GtkWidget* Make(View& view, GtkWidget* kept = nullptr);
    /** Brings the view's widget in line with the model. */
    void Refresh(View& view);
    void ViewChanged(View& view, std::string_view aspect) override;

    /** The widget showing the view (compared by address only); null when none. */
    GtkWidget* WidgetOf(const View* view) const;
    /** The shown list of an open combo box (a pop-up window); null when none shows. */
    GtkWidget* ComboListOf(const View* view) const;
    /** Puts the open combo boxes' lists back above every window (after the windows were restacked). */
    void RaiseOpenLists() const;

    /** The height a window's shown toolbar takes above its content (0: none shown). */
    static double ToolbarHeight(const Window& w);
    /**
     * Brings the GtkToolbar at the top of a window's box in line with the
     * window's toolbar: made, refilled, or (null) removed. @return the one shown
     */
    GtkWidget* SyncToolbar(Window& w, GtkWidget* box, GtkWidget* shown);

    struct Shown;

private:
    std::function<void(std::function<void()>)> later_;
    std::map<const GtkWidget*, std::string> toolbarKeys_;
    /** The least width of each bar in its own style, pictures over labels: what it needs to show its labels. */
    std::map<const GtkWidget*, int> toolbarLabelledWidths_;
    /** Shows a bar's buttons with pictures only while their labels would make it wider than its window. */
    void FitToolbar(Window& w, GtkWidget* shown, GtkToolbarStyle style);
    /** The same without the enabled states: a bar of the same shape is not rebuilt. */
    std::map<const GtkWidget*, std::string> toolbarShapes_;
    static void Destroyed(GtkWidget* widget, gpointer self);
    std::map<const View*, std::unique_ptr<Shown>> shown_;
    GtkCssProvider* css_ = nullptr;
};

/** The widget showing a control of an application on the GTK realisation; null when none. */
GtkWidget* ControlWidget(GtkRealiser& realiser, const View& view);
/** The pop-up window showing an open combo box's list; null when none shows. */
GtkWidget* ComboListWindow(GtkRealiser& realiser, const View& combo);
/** The GtkToolbar showing a window's toolbar; null when none is shown. */
GtkWidget* ToolbarWidget(GtkRealiser& realiser, const Window& window);

} // namespace gtk
} // namespace platform::ui
