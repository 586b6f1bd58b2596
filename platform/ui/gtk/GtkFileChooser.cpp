#include "ui/gtk/GtkFileChooser.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>

#include "ui/Application.h"
#include "ui/FileChooser.h"
#include "ui/gtk/GtkRealiserImpl.h"

// Last: X11's macros clash with the model's names.
#include <gdk/gdkx.h>

namespace platform::ui::gtk {

namespace {

constexpr auto kChooserTurn = std::chrono::milliseconds(100);

GtkWidget* g_openDialog = nullptr;

struct ChooserRun
{
    gint response = GTK_RESPONSE_NONE;
    bool answered = false;
};

void ChooserResponse(GtkDialog*, gint response, gpointer data)
{
    auto* run = static_cast<ChooserRun*>(data);
    run->response = response;
    run->answered = true;
}

gboolean KeepOnDelete(GtkWidget*, GdkEvent*, gpointer)
{
    return TRUE;
}

// The filter compares extensions without regard to case, as the panel does.
gboolean AllowedByPanel(const GtkFileFilterInfo* info, gpointer panel)
{
    const char* name = info->display_name != nullptr ? info->display_name : info->filename;
    return name != nullptr && static_cast<const OpenPanel*>(panel)->IsAllowed(name) ? TRUE : FALSE;
}

} // namespace

std::optional<std::string> RunFileChooserDialog(GtkRealiser& realiser, const OpenPanel& panel, Window* parent)
{
    realiser.Sync();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(panel.Title().empty() ? "Open" : panel.Title().c_str(), nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (!panel.AllowedFileTypes().empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name;
        for (const std::string& type : panel.AllowedFileTypes())
            name += (name.empty() ? "*." : ", *.") + type;
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_filter_add_custom(filter, GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
                                   AllowedByPanel, const_cast<OpenPanel*>(&panel), nullptr);
        gtk_file_chooser_add_filter(chooser, filter); // the chooser owns it
        gtk_file_chooser_set_filter(chooser, filter);
    }
    if (!panel.Directory().empty())
        gtk_file_chooser_set_current_folder(chooser, panel.Directory().c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

    ChooserRun run;
    g_signal_connect(dialog, "response", G_CALLBACK(ChooserResponse), &run);
    // Escape and the close button answer through the response; the window
    // stays ours to destroy.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
    gtk_widget_realize(dialog);
    if (parent != nullptr && parent->IsVisible()) {
        if (const std::uint64_t xid = realiser.XWindowOf(*parent); xid != 0) {
            GdkDisplay* display = gtk_widget_get_display(dialog);
            if (GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<::Window>(xid))) {
                gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
                g_object_unref(foreign);
            }
        }
    }
    gtk_widget_show(dialog);
    GtkWidget* outer = g_openDialog;
    g_openDialog = dialog;

    // The model's loop turns meanwhile, so its timers and windows go on;
    // the dialog's own widgets take its input.
    Application& app = App();
    // A program that must leave, or a test whose wait ran out, answers Cancel
    // for the user; the response ends the loop like the user's would.
    Realiser::PromptRun prompt(static_cast<Realiser&>(realiser), [dialog, &run] {
        if (!run.answered)
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    });
    while (!run.answered)
        if (std::optional<Event> e =
                app.NextEvent(kAnyEventMask, app.Loop().GetClock().Now() + kChooserTurn, kModalPanelRunLoopMode))
            app.SendEvent(*e);

    std::optional<std::string> chosen;
    if (run.response == GTK_RESPONSE_ACCEPT)
        if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
            chosen = std::string(file);
            g_free(file);
        }
    g_openDialog = outer;
    gtk_widget_destroy(dialog);
    realiser.Sync();
    return chosen;
}

std::uint64_t FileChooserXWindow()
{
    if (g_openDialog == nullptr)
        return 0;
    GdkWindow* window = gtk_widget_get_window(g_openDialog);
    return window != nullptr ? gdk_x11_window_get_xid(window) : 0;
}

} // namespace platform::ui::gtk
