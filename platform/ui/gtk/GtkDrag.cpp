// Drags out of the program's windows as GTK (XDND) drags. The model begins
// one from the mouse-dragged event it handles; GTK then holds the pointer
// until the drop, asks for the data in the form the drop target names, and
// says when the drag has ended.

#include <cmath>

#include "ui/Graphics.h"
#include "ui/gtk/CairoReplay.h"
#include "ui/gtk/GtkRealiserImpl.h"

namespace platform::ui::gtk {

namespace {

// The info numbers of the targets: the text, the file list, and from here on the other types in offer order.
enum : guint
{
    kTextInfo = 0,
    kUriInfo = 1,
    kFirstOtherInfo = 2,
};

std::string TextOf(const DragOffer& offer)
{
    auto it = offer.data.find(kStringPboardType);
    return it != offer.data.end() ? std::string(it->second.begin(), it->second.end()) : std::string();
}

} // namespace

DragSource::DragSource(Realiser& owner) : owner_(owner) {}

DragSource::~DragSource()
{
    if (context_ != nullptr)
        gtk_drag_cancel(context_);
    Disconnect();
}

void DragSource::Disconnect()
{
    if (widget_ != nullptr)
    {
        g_signal_handler_disconnect(widget_, dataHandler_);
        g_signal_handler_disconnect(widget_, endHandler_);
        g_object_unref(widget_);
    }
    widget_ = nullptr;
    context_ = nullptr;
    dataHandler_ = endHandler_ = 0;
}

bool DragSource::BeginDrag(Window& window, const DragOffer& offer)
{
    GtkWidget* widget = owner_.WidgetOf(window);
    if (widget == nullptr || context_ != nullptr || !gtk_widget_get_realized(widget))
        return false;
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    for (std::size_t i = 0; i < offer.types.size(); ++i)
    {
        const std::string& type = offer.types[i];
        if (type == kStringPboardType)
            gtk_target_list_add_text_targets(targets, kTextInfo);
        else if (type == kFilenamesPboardType)
            gtk_target_list_add_uri_targets(targets, kUriInfo);
        else
            gtk_target_list_add(targets, gdk_atom_intern(type.c_str(), FALSE), 0,
                                kFirstOtherInfo + static_cast<guint>(i));
    }
    offer_ = offer;
    widget_ = GTK_WIDGET(g_object_ref(widget));
    dataHandler_ = g_signal_connect(widget_, "drag-data-get", G_CALLBACK(DataGet), this);
    endHandler_ = g_signal_connect(widget_, "drag-end", G_CALLBACK(Ended), this);
    // The pointer is where the mouse-dragged event found it: GTK reads it from the seat.
    context_ = gtk_drag_begin_with_coordinates(widget_, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (context_ == nullptr)
    {
        Disconnect();
        return false;
    }
    if (offer.image != nullptr)
        if (cairo_surface_t* icon = RenderImage(*offer.image))
        {
            // The picture keeps its place under the pointer: the offset of the start from its top-left corner.
            const double hotX = offer.start.x - offer.imageFrame.MinX();
            const double hotY = offer.imageFrame.MaxY() - offer.start.y;
            cairo_surface_set_device_offset(icon, -std::round(hotX), -std::round(hotY));
            gtk_drag_set_icon_surface(context_, icon);
            cairo_surface_destroy(icon);
        }
    owner_.PressTakenByDrag();
    return true;
}

void DragSource::DataGet(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint info, guint,
                         gpointer self)
{
    auto* source = static_cast<DragSource*>(self);
    if (context != source->context_)
        return;
    const DragOffer& offer = source->offer_;
    if (info == kTextInfo)
    {
        const std::string text = TextOf(offer);
        gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()));
        return;
    }
    if (info == kUriInfo)
    {
        std::vector<gchar*> uris;
        for (const std::string& name : offer.filenames)
            if (gchar* uri = g_filename_to_uri(name.c_str(), nullptr, nullptr))
                uris.push_back(uri);
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
        for (gchar* uri : uris)
            g_free(uri);
        return;
    }
    if (info < kFirstOtherInfo || info - kFirstOtherInfo >= offer.types.size())
        return;
    auto it = offer.data.find(offer.types[info - kFirstOtherInfo]);
    if (it != offer.data.end())
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, it->second.data(),
                               static_cast<gint>(it->second.size()));
}

void DragSource::Ended(GtkWidget*, GdkDragContext* context, gpointer self)
{
    auto* source = static_cast<DragSource*>(self);
    if (context == source->context_)
        source->Disconnect();
}

} // namespace platform::ui::gtk
