#include "ui/gtk/GtkControls.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/Controls.h"
#include "ui/ScrollView.h"
#include "ui/ShortcutRecorder.h"
#include "ui/TableView.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"
#include "ui/gtk/CairoReplay.h"
#include "ui/gtk/GtkAccessibleElements.h"
#include "ui/gtk/GtkRealiserImpl.h"
#include "ui/gtk/PangoMeasure.h"

namespace platform::ui::gtk {

namespace {

// Above zero while the widgets are brought in line with the model: the
// signals that raises are the model's own changes, not the user's.
int refreshing = 0;

struct RefreshScope
{
    RefreshScope() { ++refreshing; }
    ~RefreshScope() { --refreshing; }
    RefreshScope(const RefreshScope&) = delete;
    RefreshScope& operator=(const RefreshScope&) = delete;
};

// Widgets take the model's sizes, which are smaller than the theme's
// comfortable minimums; the model laid the window out for its own sizes.
// Only the boxes that hold text or other parts give up their minimums: the
// parts themselves (a drop-down arrow, a check mark, a scroller's slider)
// keep the theme's size, or they shrink to nothing.
constexpr const char* kCss =
    ".kv-control, .kv-control entry, .kv-control button, .kv-control box, .kv-control label,\n"
    ".kv-control cellview, .kv-control stack, .kv-control header, .kv-control tabs, .kv-control tab,\n"
    ".kv-control progressbar trough, .kv-control progressbar progress, .kv-control levelbar trough,\n"
    ".kv-control levelbar block, .kv-control paned separator,\n"
    // A bar of the model's own size, as a tool button's thin progress bar.
    "progressbar.kv-control, progressbar.kv-control trough, progressbar.kv-control progress\n"
    "{ min-height: 0; min-width: 0; }\n"
    "progressbar.kv-control { -GtkProgressBar-min-horizontal-bar-width: 1; -GtkProgressBar-min-horizontal-bar-height: 1; }\n"
    "entry.kv-control, .kv-control entry { padding-top: 0; padding-bottom: 0; }\n"
    "button.kv-control, .kv-control button { padding: 0 4px; }\n"
    // A borderless button is as wide as its picture and title in the model.
    "button.kv-control.flat { padding: 0; border-width: 0; }\n"
    // A table holds the desktop's keyboard focus for assistive technology
    // only: the model's selection shows where the keyboard is, no cursor box.
    ".kv-control treeview { outline-style: none; }\n"
    "levelbar.kv-control.warning block.filled { background-color: #e5a50a; }\n"
    "levelbar.kv-control.critical block.filled { background-color: #c01c28; }\n";

enum class Kind
{
    Entry,
    Label,
    Combo,
    Text,
    Button,
    Check,
    Radio,
    Toggle,
    PopUp,
    PullDown,
    Image,
    Frame,
    Separator,
    Paned,
    Notebook,
    Stepper,
    Level,
    Segments,
    Progress,
    Spinner,
    Scroll,
    Table,
};

float XAlignOf(TextAlignment a)
{
    switch (a)
    {
    case TextAlignment::Right: return 1.0f;
    case TextAlignment::Center: return 0.5f;
    default: return 0.0f;
    }
}

void SetSensitive(GtkWidget* w, bool on)
{
    if (gtk_widget_get_sensitive(w) != static_cast<gboolean>(on))
        gtk_widget_set_sensitive(w, on);
}

void SetActive(GtkWidget* toggle, bool on)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != static_cast<gboolean>(on))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on);
}

void SetClass(GtkWidget* w, const char* name, bool on)
{
    GtkStyleContext* style = gtk_widget_get_style_context(w);
    if (on)
        gtk_style_context_add_class(style, name);
    else
        gtk_style_context_remove_class(style, name);
}

/** The inner toggle of a pop-up's combo box: the part that takes GTK's keyboard focus. */
GtkWidget* PopUpToggle(GtkWidget* combo)
{
    GtkWidget* found = nullptr;
    // The toggle sits in an inner box of the combo box, among its internal children.
    struct Search
    {
        static void In(GtkWidget* part, gpointer out)
        {
            auto** found = static_cast<GtkWidget**>(out);
            if (*found != nullptr)
                return;
            if (GTK_IS_TOGGLE_BUTTON(part))
                *found = part;
            else if (GTK_IS_CONTAINER(part) && !GTK_IS_BUTTON(part))
                gtk_container_forall(GTK_CONTAINER(part), &Search::In, out);
        }
    };
    gtk_container_forall(GTK_CONTAINER(combo), &Search::In, &found);
    return found;
}

} // namespace
} // namespace platform::ui::gtk

// A pop-up is one combo box whose keyboard focus GTK puts on an inner toggle
// that assistive technology never sees among the box's children: the box's
// accessible reports the focus (and that it can take it) while the toggle
// has it, and tells when it comes and goes, so the one stop is announced by
// the pop-up's role and name.
typedef struct
{
    GtkComboBoxText parent;
} KvPopUp;
typedef struct
{
    GtkComboBoxTextClass parent;
} KvPopUpClass;
typedef struct
{
    GtkComboBoxAccessible parent;
} KvPopUpAccessible;
typedef struct
{
    GtkComboBoxAccessibleClass parent;
} KvPopUpAccessibleClass;

G_DEFINE_TYPE(KvPopUpAccessible, kv_pop_up_accessible, GTK_TYPE_COMBO_BOX_ACCESSIBLE)
G_DEFINE_TYPE(KvPopUp, kv_pop_up, GTK_TYPE_COMBO_BOX_TEXT)

static AtkStateSet* kv_pop_up_accessible_ref_state_set(AtkObject* object)
{
    AtkStateSet* states = ATK_OBJECT_CLASS(kv_pop_up_accessible_parent_class)->ref_state_set(object);
    GtkWidget* combo = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    if (GtkWidget* toggle = combo != nullptr ? platform::ui::gtk::PopUpToggle(combo) : nullptr)
    {
        if (gtk_widget_get_can_focus(toggle))
            atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
        if (gtk_widget_has_focus(toggle))
            atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
    return states;
}

static void kv_pop_up_accessible_class_init(KvPopUpAccessibleClass* c)
{
    ATK_OBJECT_CLASS(c)->ref_state_set = kv_pop_up_accessible_ref_state_set;
}

static void kv_pop_up_accessible_init(KvPopUpAccessible*) {}

static gboolean KvPopUpToggleFocus(GtkWidget*, GdkEventFocus* e, gpointer combo)
{
    atk_object_notify_state_change(gtk_widget_get_accessible(GTK_WIDGET(combo)), ATK_STATE_FOCUSED, e->in != 0);
    return FALSE;
}

static void kv_pop_up_realize_parts(GtkWidget* combo, gpointer)
{
    if (GtkWidget* toggle = platform::ui::gtk::PopUpToggle(combo);
        toggle != nullptr && g_object_get_data(G_OBJECT(toggle), "kv-focus-watched") == nullptr)
    {
        g_object_set_data(G_OBJECT(toggle), "kv-focus-watched", combo);
        g_signal_connect(toggle, "focus-in-event", G_CALLBACK(KvPopUpToggleFocus), combo);
        g_signal_connect(toggle, "focus-out-event", G_CALLBACK(KvPopUpToggleFocus), combo);
    }
}

static void kv_pop_up_class_init(KvPopUpClass* c)
{
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(c), kv_pop_up_accessible_get_type());
}

static void kv_pop_up_init(KvPopUp* self)
{
    g_signal_connect(self, "realize", G_CALLBACK(kv_pop_up_realize_parts), nullptr);
}

namespace platform::ui::gtk {
namespace {

void SetAccessibleName(GtkWidget* w, const std::string& name)
{
    AtkObject* a = gtk_widget_get_accessible(w);
    if (a != nullptr && name != (atk_object_get_name(a) != nullptr ? atk_object_get_name(a) : ""))
        atk_object_set_name(a, name.c_str());
}

void SetEntryText(GtkEntry* e, const std::string& text)
{
    if (text != gtk_entry_get_text(e))
        gtk_entry_set_text(e, text.c_str());
}

/** As many bullets as the text has characters. */
std::string SecretMask(const std::string& text)
{
    std::string mask;
    for (std::size_t n = CountCharacters(text); n > 0; --n)
        mask += "\u2022";
    return mask;
}

void SetButtonLabel(GtkWidget* b, const std::string& text)
{
    const char* now = gtk_button_get_label(GTK_BUTTON(b));
    if (text != (now != nullptr ? now : ""))
        gtk_button_set_label(GTK_BUTTON(b), text.c_str());
}

/** An image drawn at a size, as a new surface (null when it draws nothing). */
cairo_surface_t* ScaledSurface(const Image& image, double width, double height)
{
    cairo_surface_t* full = RenderImage(image);
    if (full == nullptr)
        return nullptr;
    const int w = std::max(1, static_cast<int>(std::lround(width)));
    const int h = std::max(1, static_cast<int>(std::lround(height)));
    const int fw = cairo_image_surface_get_width(full), fh = cairo_image_surface_get_height(full);
    if (fw == w && fh == h)
        return full;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, double(w) / std::max(1, fw), double(h) / std::max(1, fh));
    cairo_set_source_surface(cr, full, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(full);
    return out;
}

/** How far a view's visible part starts below its top. */
double VisibleTop(const View& v)
{
    const Rect vis = v.VisibleRect();
    return v.IsFlipped() ? vis.MinY() : v.Bounds().MaxY() - vis.MaxY();
}

double VisibleLeft(const View& v)
{
    return v.VisibleRect().MinX() - v.Bounds().MinX();
}

void SetAdjustment(GtkAdjustment* a, double value)
{
    if (a != nullptr && std::fabs(gtk_adjustment_get_value(a) - value) > 0.5)
        gtk_adjustment_set_value(a, value);
}

} // namespace

struct ControlWidgets::Shown
{
    std::type_index type = typeid(void); // the view's class: a new view at a gone one's address differs
    Kind kind = Kind::Label;
    GtkWidget* widget = nullptr; // placed in the window
    GtkWidget* inner = nullptr;  // the entry, tree or text view inside it
    GtkWidget* editor = nullptr; // a table's editing entry
    GtkWidget* noRadio = nullptr; // the hidden radio that holds a radio button's "off"
    GtkAdjustment* hadj = nullptr;
    GtkAdjustment* vadj = nullptr;
    GtkListStore* store = nullptr;
    std::vector<GtkWidget*> parts; // segments, notebook pages, stepper arrows
    std::vector<GtkTreeViewColumn*> columns;
    std::string itemsKey; // the items or columns last applied
    bool itemsDirty = true;
    bool redraw = false;
    long rows = -1;
    int displayCount = -1;
    std::shared_ptr<Image> image;
    double imageWidth = 0, imageHeight = 0;
    std::map<std::shared_ptr<Image>, cairo_surface_t*> surfaces; // a table's cell images
    std::map<std::pair<std::shared_ptr<Image>, std::pair<int, int>>, cairo_surface_t*> scaledSurfaces; // an outline's
    guint pulse = 0;
    TableView* table = nullptr; // read while the tree draws; the realiser drops the widget with the view
    // A combo box's open list: a pop-up window of its own below the field.
    GtkWidget* popup = nullptr;
    GtkWidget* list = nullptr;
    bool listStale = true; // the list source is asked again when the list opens
    bool revealMarked = false; // the marked row is to be scrolled into view once it has its place
    const std::function<void(std::function<void()>)>* later = nullptr;
    // A toolbar item's segmented control takes its clicks on its own widget:
    // each segment's button is connected as it is made.
    std::function<void(GtkWidget* part, long index)> connectPart;

    ~Shown()
    {
        if (popup != nullptr)
            gtk_widget_destroy(popup);
        if (pulse != 0)
            g_source_remove(pulse);
        if (noRadio != nullptr)
            g_object_unref(noRadio);
        if (store != nullptr)
            g_object_unref(store);
        if (hadj != nullptr)
            g_object_unref(hadj);
        if (vadj != nullptr)
            g_object_unref(vadj);
        for (auto& [image, surface] : surfaces)
            cairo_surface_destroy(surface);
        for (auto& [image, surface] : scaledSurfaces)
            if (surface != nullptr)
                cairo_surface_destroy(surface);
    }

    /** The image drawn at a size (whole pixels), made once per size. */
    cairo_surface_t* ScaledSurfaceOf(const std::shared_ptr<Image>& i, double width, double height)
    {
        const std::pair<int, int> size{std::max(1, static_cast<int>(std::lround(width))),
                                       std::max(1, static_cast<int>(std::lround(height)))};
        auto it = scaledSurfaces.find({i, size});
        if (it == scaledSurfaces.end())
            it = scaledSurfaces.emplace(std::make_pair(i, size), ScaledSurface(*i, size.first, size.second)).first;
        return it->second;
    }

    cairo_surface_t* SurfaceOf(const std::shared_ptr<Image>& i)
    {
        auto it = surfaces.find(i);
        if (it == surfaces.end())
            it = surfaces.emplace(i, RenderImage(*i)).first;
        return it->second;
    }
};

namespace {

// ---- Tables ----

struct CellBinding
{
    ControlWidgets::Shown* shown;
    long column;
    bool outline; // in the outline column: indented by the row's level
};

long RowOf(GtkTreeModel* model, GtkTreeIter* iter)
{
    gint row = -1;
    gtk_tree_model_get(model, iter, 0, &row, -1);
    return row;
}

// The tree's rows are a flat list, so its own indentation of levels does not
// apply, and a cell cannot be given a width or a place of its own per row (a
// column lays its cells out once for all rows and clips each to its place).
// The outline column is therefore one cell that draws the row's parts
// itself: the indentation, the disclosure triangle where the model takes its
// clicks, the image, then the text.
struct OutlineParts
{
    int indent = 0;
    std::string mark;
    cairo_surface_t* image = nullptr; // owned by the shown table's surfaces
};

GQuark PartsQuark()
{
    static const GQuark quark = g_quark_from_static_string("kv-outline-parts");
    return quark;
}

OutlineParts& PartsOf(GtkCellRenderer* r)
{
    auto* parts = static_cast<OutlineParts*>(g_object_get_qdata(G_OBJECT(r), PartsQuark()));
    if (parts == nullptr)
    {
        parts = new OutlineParts;
        g_object_set_qdata_full(G_OBJECT(r), PartsQuark(), parts, [](gpointer p) { delete static_cast<OutlineParts*>(p); });
    }
    return *parts;
}

constexpr int kOutlineImageGap = 3;
/** The tallest image an outline row shows, as the model's image cell draws it. */
constexpr double kOutlineImageSide = 16;

void RenderOutlineCell(GtkCellRenderer* r, cairo_t* cr, GtkWidget* widget, const GdkRectangle* background,
                       const GdkRectangle* cell, GtkCellRendererState flags)
{
    const OutlineParts& parts = PartsOf(r);
    int x = cell->x + parts.indent;
    if (!parts.mark.empty())
    {
        PangoLayout* layout = gtk_widget_create_pango_layout(widget, parts.mark.c_str());
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        gtk_render_layout(gtk_widget_get_style_context(widget), cr,
                          x + (static_cast<int>(OutlineView::kDisclosureWidth) - w) / 2.0, cell->y + (cell->height - h) / 2.0,
                          layout);
        g_object_unref(layout);
    }
    x += static_cast<int>(OutlineView::kDisclosureWidth);
    if (parts.image != nullptr)
    {
        const int w = cairo_image_surface_get_width(parts.image), h = cairo_image_surface_get_height(parts.image);
        cairo_save(cr);
        cairo_set_source_surface(cr, parts.image, x, cell->y + (cell->height - h) / 2);
        cairo_paint(cr);
        cairo_restore(cr);
        x += w + kOutlineImageGap;
    }
    GdkRectangle text = *cell;
    text.x = x;
    text.width = std::max(0, cell->x + cell->width - x);
    auto* parent = GTK_CELL_RENDERER_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(r)));
    parent->render(r, cr, widget, background, &text, flags);
}

/** A text renderer that draws an outline row's indentation, triangle and image before its text. */
GtkCellRenderer* NewOutlineRenderer()
{
    static GType type = 0;
    if (type == 0)
    {
        GTypeQuery q;
        g_type_query(GTK_TYPE_CELL_RENDERER_TEXT, &q);
        type = g_type_register_static_simple(
            GTK_TYPE_CELL_RENDERER_TEXT, "KvOutlineCellRenderer", q.class_size,
            [](gpointer klass, gpointer) { GTK_CELL_RENDERER_CLASS(klass)->render = RenderOutlineCell; }, q.instance_size,
            nullptr, GTypeFlags(0));
    }
    return GTK_CELL_RENDERER(g_object_new(type, nullptr));
}

// A cell that draws itself is shown as the model draws it: its drawing is
// recorded for the cell's rectangle and replayed over the row's ground and
// selection, which the tree draws. It stays a text renderer, so that
// assistive technology reads the cell's text.
struct DrawnCell
{
    TableView* table = nullptr;
    long column = -1;
    long row = -1;
};

GQuark DrawnQuark()
{
    static const GQuark quark = g_quark_from_static_string("kv-drawn-cell");
    return quark;
}

DrawnCell& DrawnOf(GtkCellRenderer* r)
{
    auto* drawn = static_cast<DrawnCell*>(g_object_get_qdata(G_OBJECT(r), DrawnQuark()));
    if (drawn == nullptr)
    {
        drawn = new DrawnCell;
        g_object_set_qdata_full(G_OBJECT(r), DrawnQuark(), drawn, [](gpointer p) { delete static_cast<DrawnCell*>(p); });
    }
    return *drawn;
}

void RenderDrawnCell(GtkCellRenderer* r, cairo_t* cr, GtkWidget*, const GdkRectangle*, const GdkRectangle* cell,
                     GtkCellRendererState)
{
    const DrawnCell& d = DrawnOf(r);
    if (d.table == nullptr || d.row < 0 || d.row >= d.table->NumberOfRows() || cell->width <= 0 || cell->height <= 0)
        return;
    TextFieldCell& prepared = d.table->PreparedCell(d.column, d.row);
    // Recorded in the cell's own flipped space, as a flipped view caches its drawing.
    const double h = cell->height;
    DisplayList list;
    GraphicsContext ctx(list, AffineTransform{1, 0, 0, -1, 0, h}, true);
    GraphicsContext::Push(ctx);
    prepared.DrawWithFrame(Rect(0, 0, cell->width, h), *d.table);
    GraphicsContext::Pop();
    ReplayDisplayList(cr, list, AffineTransform{1, 0, 0, -1, double(cell->x), double(cell->y) + h});
}

GtkCellRenderer* NewDrawnRenderer()
{
    static GType type = 0;
    if (type == 0)
    {
        GTypeQuery q;
        g_type_query(GTK_TYPE_CELL_RENDERER_TEXT, &q);
        type = g_type_register_static_simple(
            GTK_TYPE_CELL_RENDERER_TEXT, "KvDrawnCellRenderer", q.class_size,
            [](gpointer klass, gpointer) { GTK_CELL_RENDERER_CLASS(klass)->render = RenderDrawnCell; }, q.instance_size,
            nullptr, GTypeFlags(0));
    }
    return GTK_CELL_RENDERER(g_object_new(type, nullptr));
}

// ---- An outline's tree for assistive technology ----
//
// The tree's rows are a flat list, so GTK's own accessible cells never know
// that a row of the outline can open, and their "expand or contract" action
// opens nothing. The outline's tree is therefore a tree view of its own
// kind whose accessible object asks the model: a cell is expandable and
// expanded as its row is in the outline, and its action opens or closes the
// row on the model's loop, as a click on its triangle does.

GQuark TableShownQuark()
{
    static const GQuark quark = g_quark_from_static_string("kv-table-shown");
    return quark;
}

/** The shown table of a tree widget; null once it has gone. */
ControlWidgets::Shown* ShownOfTree(GtkWidget* tree)
{
    return tree != nullptr ? static_cast<ControlWidgets::Shown*>(g_object_get_qdata(G_OBJECT(tree), TableShownQuark()))
                           : nullptr;
}

GtkCellAccessibleParentIface*& TreeCellInterface()
{
    static GtkCellAccessibleParentIface* tree = nullptr;
    return tree;
}

/** The outline and the row of an accessible cell; null when the cell is no outline's. */
OutlineView* OutlineOfCell(GtkCellAccessibleParent* parent, GtkCellAccessible* cell, long& row,
                           ControlWidgets::Shown** shown = nullptr)
{
    GtkWidget* tree = gtk_accessible_get_widget(GTK_ACCESSIBLE(parent));
    ControlWidgets::Shown* s = ShownOfTree(tree);
    auto* outline = s != nullptr ? dynamic_cast<OutlineView*>(s->table) : nullptr;
    if (outline == nullptr)
        return nullptr;
    gint r = -1, column = -1;
    TreeCellInterface()->get_cell_position(parent, cell, &r, &column);
    if (r < 0 || r >= outline->NumberOfRows())
        return nullptr;
    row = r;
    if (shown != nullptr)
        *shown = s;
    return outline;
}

GtkCellRendererState OutlineCellState(GtkCellAccessibleParent* parent, GtkCellAccessible* cell)
{
    GtkCellRendererState flags = TreeCellInterface()->get_renderer_state(parent, cell);
    long row = -1;
    if (OutlineView* outline = OutlineOfCell(parent, cell, row))
    {
        const OutlineItem item = outline->ItemAtRow(row);
        flags = GtkCellRendererState(flags & ~(GTK_CELL_RENDERER_EXPANDABLE | GTK_CELL_RENDERER_EXPANDED));
        if (outline->IsExpandable(item))
            flags = GtkCellRendererState(flags | GTK_CELL_RENDERER_EXPANDABLE);
        if (outline->IsItemExpanded(item))
            flags = GtkCellRendererState(flags | GTK_CELL_RENDERER_EXPANDED);
    }
    return flags;
}

void OutlineCellExpandCollapse(GtkCellAccessibleParent* parent, GtkCellAccessible* cell)
{
    long row = -1;
    ControlWidgets::Shown* s = nullptr;
    OutlineView* outline = OutlineOfCell(parent, cell, row, &s);
    if (outline == nullptr)
    {
        TreeCellInterface()->expand_collapse(parent, cell);
        return;
    }
    if (s->later == nullptr)
        return;
    // Found again by its item when the turn comes: the rows may have moved.
    (*s->later)([weak = outline->weak_from_this(), item = outline->ItemAtRow(row)] {
        auto* o = dynamic_cast<OutlineView*>(weak.lock().get());
        if (o == nullptr || o->RowForItem(item) < 0 || !o->IsExpandable(item))
            return;
        if (o->IsItemExpanded(item))
            o->CollapseItem(item);
        else
            o->ExpandItem(item);
    });
}

void OutlineCellParentInit(gpointer g_iface, gpointer)
{
    auto* iface = static_cast<GtkCellAccessibleParentIface*>(g_iface);
    // The tree view's own answers, which these extend.
    auto* tree = static_cast<GtkCellAccessibleParentIface*>(g_type_interface_peek_parent(iface));
    TreeCellInterface() = tree;
    if (tree != nullptr)
    {
        const GTypeInterface base = iface->parent;
        *iface = *tree;
        iface->parent = base;
    }
    iface->get_renderer_state = OutlineCellState;
    iface->expand_collapse = OutlineCellExpandCollapse;
}

GType OutlineAccessibleType()
{
    static GType type = 0;
    if (type == 0)
    {
        GTypeQuery q;
        g_type_query(GTK_TYPE_TREE_VIEW_ACCESSIBLE, &q);
        type = g_type_register_static_simple(GTK_TYPE_TREE_VIEW_ACCESSIBLE, "KvOutlineTreeAccessible", q.class_size,
                                             nullptr, q.instance_size, nullptr, GTypeFlags(0));
        const GInterfaceInfo parent{OutlineCellParentInit, nullptr, nullptr};
        g_type_add_interface_static(type, GTK_TYPE_CELL_ACCESSIBLE_PARENT, &parent);
    }
    return type;
}

/** A tree view whose accessible object reads the outline's rows (see above). */
GtkWidget* NewOutlineTree(GtkTreeModel* model)
{
    static GType type = 0;
    if (type == 0)
    {
        GTypeQuery q;
        g_type_query(GTK_TYPE_TREE_VIEW, &q);
        type = g_type_register_static_simple(
            GTK_TYPE_TREE_VIEW, "KvOutlineTree", q.class_size,
            [](gpointer klass, gpointer) { gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), OutlineAccessibleType()); },
            q.instance_size, nullptr, GTypeFlags(0));
    }
    return GTK_WIDGET(g_object_new(type, "model", model, nullptr));
}

bool DrawsItself(const TableColumn& column)
{
    return column.DataCell() && column.DataCell()->DrawsItself();
}

// The cells are asked of the model as GTK draws them, so only shown rows are asked.
void TextCellData(GtkTreeViewColumn*, GtkCellRenderer* r, GtkTreeModel* model, GtkTreeIter* iter, gpointer data)
{
    auto* b = static_cast<CellBinding*>(data);
    TableView* t = b->shown->table;
    const long row = RowOf(model, iter);
    if (t == nullptr || row < 0 || row >= t->NumberOfRows())
    {
        g_object_set(r, "text", "", nullptr);
        return;
    }
    TextFieldCell& cell = t->PreparedCell(b->column, row);
    if (cell.DrawsItself())
        DrawnOf(r) = DrawnCell{t, b->column, row};
    if (auto* outline = dynamic_cast<OutlineView*>(t); outline != nullptr && b->outline)
    {
        OutlineParts& parts = PartsOf(r);
        const OutlineItem item = outline->ItemAtRow(row);
        parts.indent = static_cast<int>(std::lround(double(outline->LevelForRow(row)) * outline->IndentationPerLevel()));
        parts.mark = !outline->IsExpandable(item) ? "" : outline->IsItemExpanded(item) ? "\u25BE" : "\u25B8";
        // The image at the size the model's cell gives it, never taller than the row.
        const std::shared_ptr<Image> image = cell.GetImage();
        parts.image = nullptr;
        if (image)
        {
            gint height = 0;
            gtk_cell_renderer_get_fixed_size(r, nullptr, &height);
            // An image of no size of its own (a desktop icon) has the size it renders at.
            Size size = image->GetSize();
            if (size.width <= 0 || size.height <= 0)
                if (cairo_surface_t* full = b->shown->SurfaceOf(image))
                    size = Size{double(cairo_image_surface_get_width(full)), double(cairo_image_surface_get_height(full))};
            double h = std::min(size.height, kOutlineImageSide);
            if (height > 0)
                h = std::min(h, double(height));
            const double w = size.height > 0 ? size.width * h / size.height : h;
            parts.image = b->shown->ScaledSurfaceOf(image, w, h);
        }
        // The text in the cell's own font, which the model measured its rows for.
        PangoFontDescription* font = NewPangoFont(cell.GetFont());
        g_object_set(r, "font-desc", font, nullptr);
        pango_font_description_free(font);
    }
    const Color c = cell.TextColor();
    // The renderer draws its foreground colour whatever its sensitivity: a disabled cell's text is dimmed here.
    GdkRGBA rgba{c.red, c.green, c.blue, cell.IsEnabled() ? c.alpha : c.alpha * 0.35};
    g_object_set(r, "text", cell.StringValue().c_str(), "weight", cell.IsGroup() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL,
                 "foreground-rgba", &rgba, "xalign", XAlignOf(cell.Alignment()), "sensitive", cell.IsEnabled(),
                 nullptr);
}

void ImageCellData(GtkTreeViewColumn*, GtkCellRenderer* r, GtkTreeModel* model, GtkTreeIter* iter, gpointer data)
{
    auto* b = static_cast<CellBinding*>(data);
    TableView* t = b->shown->table;
    const long row = RowOf(model, iter);
    cairo_surface_t* surface = nullptr;
    if (t != nullptr && row >= 0 && row < t->NumberOfRows())
        if (std::shared_ptr<Image> image = t->PreparedCell(b->column, row).GetImage())
            surface = b->shown->SurfaceOf(image);
    g_object_set(r, "surface", surface, "visible", surface != nullptr, nullptr);
}

std::string ColumnsKey(const TableView& t)
{
    std::string key = std::to_string(t.IntercellSpacing().width) + "/" + std::to_string(t.RowHeight()) + "/" +
                      (dynamic_cast<const OutlineView*>(&t) != nullptr ? "o" : "t") + (t.HasHeader() ? "h" : "");
    for (const auto& c : t.TableColumns())
        key += "|" + c->Identifier() + "\x1f" + c->Title() + ":" + std::to_string(c->Width()) + (c->IsHidden() ? "h" : "") +
               (dynamic_cast<ImageTextCell*>(c->DataCell().get()) != nullptr ? "i" : "") +
               (DrawsItself(*c) ? "d" : "");
    if (auto* o = dynamic_cast<const OutlineView*>(&t); o != nullptr && o->OutlineTableColumn() != nullptr)
        key += "@" + o->OutlineTableColumn()->Identifier();
    return key;
}

void BuildColumns(ControlWidgets::Shown& s, TableView& t)
{
    GtkTreeView* tree = GTK_TREE_VIEW(s.inner);
    for (GtkTreeViewColumn* c : s.columns)
        gtk_tree_view_remove_column(tree, c);
    s.columns.clear();
    gint separator = 0;
    gtk_widget_style_get(s.inner, "vertical-separator", &separator, nullptr);
    const int pitch = static_cast<int>(std::lround(t.RowHeight() + t.IntercellSpacing().height));
    const int cellHeight = std::max(1, pitch - separator);
    auto* outline = dynamic_cast<OutlineView*>(&t);
    for (long i = 0; i < t.NumberOfColumns(); ++i)
    {
        TableColumn* column = t.ColumnAt(i);
        GtkTreeViewColumn* c = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(c, column->Title().c_str());
        gtk_tree_view_column_set_sizing(c, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(c, static_cast<int>(std::lround(column->Width() + t.IntercellSpacing().width)));
        gtk_tree_view_column_set_visible(c, !column->IsHidden());
        const bool indented = outline != nullptr && column == outline->OutlineTableColumn();
        auto bind = [&](GtkCellRenderer* r, GtkTreeCellDataFunc f, bool expand) {
            gtk_cell_renderer_set_fixed_size(r, -1, cellHeight);
            gtk_cell_renderer_set_padding(r, 2, 0);
            gtk_tree_view_column_pack_start(c, r, expand);
            gtk_tree_view_column_set_cell_data_func(c, r, f, new CellBinding{&s, i, indented},
                                                    [](gpointer p) { delete static_cast<CellBinding*>(p); });
        };
        // The outline column's one cell draws its image itself.
        if (dynamic_cast<ImageTextCell*>(column->DataCell().get()) != nullptr && !indented)
            bind(gtk_cell_renderer_pixbuf_new(), ImageCellData, FALSE);
        GtkCellRenderer* text = indented             ? NewOutlineRenderer()
                                : DrawsItself(*column) ? NewDrawnRenderer()
                                                       : gtk_cell_renderer_text_new();
        g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        bind(text, TextCellData, TRUE);
        gtk_tree_view_append_column(tree, c);
        // Each title is as tall as the model's strip, so the rows start where the model's do.
        if (GtkWidget* title = gtk_tree_view_column_get_button(c))
            gtk_widget_set_size_request(title, -1, static_cast<int>(std::lround(t.HeaderHeight())));
        s.columns.push_back(c);
    }
    gtk_tree_view_set_headers_visible(tree, t.HasHeader() && dynamic_cast<const ClipView*>(t.Superview()) != nullptr);
}

void RefreshTable(ControlWidgets::Shown& s, TableView& t)
{
    s.table = &t;
    GtkTreeView* tree = GTK_TREE_VIEW(s.inner);
    if (const std::string key = ColumnsKey(t); key != s.itemsKey)
    {
        s.itemsKey = key;
        BuildColumns(s, t);
        s.redraw = true;
    }
    if (t.NumberOfRows() != s.rows)
    {
        // The rows hold their numbers only; their values are asked when drawn.
        s.rows = t.NumberOfRows();
        gtk_tree_view_set_model(tree, nullptr);
        gtk_list_store_clear(s.store);
        for (long r = 0; r < s.rows; ++r)
            gtk_list_store_insert_with_values(s.store, nullptr, -1, 0, static_cast<gint>(r), -1);
        gtk_tree_view_set_model(tree, GTK_TREE_MODEL(s.store));
    }
    GtkTreeSelection* sel = gtk_tree_view_get_selection(tree);
    // The tree's cursor stands on the model's selected row, so the tree's
    // accessible object moves its focused cell with the selection and a
    // screen reader announces each row the keys reach. Setting the cursor
    // selects its row alone; the model's selection is put back below.
    if (const long lead = t.SelectedRow(); lead >= 0 && lead < s.rows)
    {
        GtkTreePath* now = nullptr;
        gtk_tree_view_get_cursor(tree, &now, nullptr);
        if (now == nullptr || gtk_tree_path_get_indices(now)[0] != lead)
        {
            GtkTreePath* p = gtk_tree_path_new_from_indices(static_cast<gint>(lead), -1);
            gtk_tree_view_set_cursor(tree, p, nullptr, FALSE);
            gtk_tree_path_free(p);
        }
        if (now != nullptr)
            gtk_tree_path_free(now);
    }
    std::set<long> shown;
    GList* rows = gtk_tree_selection_get_selected_rows(sel, nullptr);
    for (GList* l = rows; l != nullptr; l = l->next)
        shown.insert(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(l->data))[0]);
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    if (shown != t.SelectedRowIndexes())
    {
        gtk_tree_selection_unselect_all(sel);
        for (long r : t.SelectedRowIndexes())
        {
            GtkTreePath* p = gtk_tree_path_new_from_indices(static_cast<gint>(r), -1);
            gtk_tree_selection_select_path(sel, p);
            gtk_tree_path_free(p);
        }
    }
    SetSensitive(s.inner, t.IsEnabled());
    SetAdjustment(s.vadj, VisibleTop(t));
    SetAdjustment(s.hadj, VisibleLeft(t));
    Window* w = t.GetWindow();
    if (w != nullptr && w->DisplayCount() != s.displayCount)
    {
        // The model redrew: its values may have changed.
        s.displayCount = w->DisplayCount();
        s.redraw = true;
    }
    if (s.redraw)
    {
        s.redraw = false;
        gtk_widget_queue_draw(s.inner);
        // The store holds row numbers only, so nothing tells the tree's
        // accessible cells that a value changed: the shown rows say so, and
        // assistive technology reads the new texts (a ticked row, say).
        GtkTreePath* first = nullptr;
        GtkTreePath* last = nullptr;
        if (gtk_tree_view_get_visible_range(tree, &first, &last))
        {
            const gint from = gtk_tree_path_get_indices(first)[0], to = gtk_tree_path_get_indices(last)[0];
            for (gint r = from; r <= to; ++r)
            {
                GtkTreeIter iter;
                GtkTreePath* p = gtk_tree_path_new_from_indices(r, -1);
                if (gtk_tree_model_get_iter(GTK_TREE_MODEL(s.store), &iter, p))
                    gtk_tree_model_row_changed(GTK_TREE_MODEL(s.store), p, &iter);
                gtk_tree_path_free(p);
            }
            gtk_tree_path_free(first);
            gtk_tree_path_free(last);
        }
    }

    // The cell being edited: the window's field editor, shown over the cell.
    FieldEditor* editor = t.CurrentEditor();
    if (editor == nullptr)
    {
        if (gtk_widget_get_visible(s.editor))
            gtk_widget_hide(s.editor);
        return;
    }
    const Rect frame = t.EditingFrame();
    const Rect vis = t.VisibleRect();
    const int x = static_cast<int>(std::lround(frame.MinX() - vis.MinX()));
    const int y = static_cast<int>(std::lround(frame.MinY() - vis.MinY()));
    gtk_fixed_move(GTK_FIXED(s.widget), s.editor, x, y);
    gtk_widget_set_size_request(s.editor, std::max(1, static_cast<int>(std::lround(frame.Width()))),
                                std::max(1, static_cast<int>(std::lround(frame.Height()))));
    SetEntryText(GTK_ENTRY(s.editor), editor->Text());
    // A screen reader names the cell's editor after its list.
    SetAccessibleName(s.editor, t.AccessibleName());
    if (!gtk_widget_get_visible(s.editor))
        gtk_widget_show(s.editor);
    if (!gtk_widget_has_focus(s.editor))
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(s.editor));
    const int start = static_cast<int>(editor->SelectionStart());
    gtk_editable_select_region(GTK_EDITABLE(s.editor), start, start + static_cast<int>(editor->SelectionLength()));
}

// ---- Text ----

void MirrorEntryFocus(GtkWidget* entry, bool editing, std::size_t start, std::size_t length)
{
    if (editing)
    {
        if (!gtk_widget_has_focus(entry))
            gtk_entry_grab_focus_without_selecting(GTK_ENTRY(entry));
        // The selection is shown; a hidden entry offers only its bullets as the primary selection.
        int s0 = 0, s1 = 0;
        if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &s0, &s1))
            s0 = s1 = gtk_editable_get_position(GTK_EDITABLE(entry));
        if (s0 != static_cast<int>(start) || s1 != static_cast<int>(start + length))
            gtk_editable_select_region(GTK_EDITABLE(entry), static_cast<int>(start), static_cast<int>(start + length));
    }
    else
    {
        if (gtk_widget_has_focus(entry))
            if (GtkWidget* top = gtk_widget_get_toplevel(entry); GTK_IS_WINDOW(top))
                gtk_window_set_focus(GTK_WINDOW(top), nullptr);
        // A field that is not edited shows no selection.
        if (gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), nullptr, nullptr))
            gtk_editable_select_region(GTK_EDITABLE(entry), 0, 0);
    }
}

/** A button that has the model's keyboard has GTK's focus, drawn as the keyboard's place. */
void MirrorKeyFocus(GtkWidget* widget, View& v)
{
    const Window* w = v.GetWindow();
    const bool focused = w != nullptr && w->FirstResponder() == &v;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (focused && !gtk_widget_has_focus(widget))
    {
        gtk_widget_grab_focus(widget);
        if (GTK_IS_WINDOW(top))
            gtk_window_set_focus_visible(GTK_WINDOW(top), TRUE);
    }
    else if (!focused && gtk_widget_has_focus(widget) && GTK_IS_WINDOW(top))
        gtk_window_set_focus(GTK_WINDOW(top), nullptr);
}

// A label shows its text in the field's font and breaks its lines as the
// field does, so the size the model measured holds the whole text: a
// wrapping field wraps at the width it was given, the others keep one line.
void ShowLabelInModelMetrics(GtkLabel* label, const TextField& f)
{
    ShowLabelInFont(GTK_WIDGET(label), f.GetFont(), f.TextColor());
    const bool wraps = f.GetLineBreakMode() == LineBreakMode::WordWrapping ||
                       f.GetLineBreakMode() == LineBreakMode::CharWrapping;
    if (static_cast<bool>(gtk_label_get_line_wrap(label)) != wraps)
    {
        gtk_label_set_line_wrap(label, wraps);
        gtk_label_set_line_wrap_mode(label, kLabelWrap);
        gtk_label_set_ellipsize(label, wraps ? PANGO_ELLIPSIZE_NONE : PANGO_ELLIPSIZE_END);
    }
}

void RefreshField(ControlWidgets::Shown& s, TextField& f)
{
    if (s.kind == Kind::Label)
    {
        const std::string text = f.DisplayedText();
        if (text != gtk_label_get_text(GTK_LABEL(s.widget)))
            gtk_label_set_text(GTK_LABEL(s.widget), text.c_str());
        gtk_label_set_xalign(GTK_LABEL(s.widget), XAlignOf(f.Alignment()));
        ShowLabelInModelMetrics(GTK_LABEL(s.widget), f);
        SetSensitive(s.widget, f.IsEnabled());
        const std::optional<AccessibleElement> content = f.AccessibleContent();
        // A selectable text that has the keyboard (Tab stops at it, so that
        // it can be copied) shows its selection and has GTK's focus, which
        // a screen reader announces; otherwise it takes no focus of its own.
        // A link's place reports its focus through its area content.
        FieldEditor* editor = f.CurrentEditor();
        const Window* w = f.GetWindow();
        const bool focused = !content && w != nullptr &&
                             (w->FirstResponder() == &f || (editor != nullptr && w->FirstResponder() == editor));
        GtkLabel* label = GTK_LABEL(s.widget);
        if (focused)
        {
            gtk_label_set_selectable(label, TRUE);
            if (!gtk_widget_has_focus(s.widget))
            {
                // The model's field editor holds the selection: GTK selects nothing of its own on focus.
                g_object_set(gtk_widget_get_settings(s.widget), "gtk-label-select-on-focus", FALSE, nullptr);
                gtk_widget_grab_focus(s.widget);
                if (GtkWidget* top = gtk_widget_get_toplevel(s.widget); GTK_IS_WINDOW(top))
                    gtk_window_set_focus_visible(GTK_WINDOW(top), TRUE);
            }
            // Without a field editor the whole text is the selection a copy takes, as GTK shows it on focus.
            if (editor != nullptr)
            {
                const int start = static_cast<int>(editor->SelectionStart());
                gtk_label_select_region(label, start, start + static_cast<int>(editor->SelectionLength()));
            }
        }
        else
        {
            if (gtk_widget_has_focus(s.widget))
                if (GtkWidget* top = gtk_widget_get_toplevel(s.widget); GTK_IS_WINDOW(top))
                    gtk_window_set_focus(GTK_WINDOW(top), nullptr);
            gtk_label_set_selectable(label, FALSE);
        }
        SetViewAreaContent(s.widget, content, *s.later); // a link's role, name and press
        return;
    }
    GtkEntry* e = GTK_ENTRY(s.inner);
    if (auto* combo = dynamic_cast<ComboBox*>(&f); combo != nullptr && s.itemsDirty)
    {
        s.itemsDirty = false;
        std::string key;
        std::vector<std::string> items;
        for (long i = 0, n = combo->NumberOfItems(); i < n; ++i)
        {
            items.push_back(combo->ItemAt(i));
            key += items.back() + '\n';
        }
        if (key != s.itemsKey)
        {
            s.itemsKey = key;
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(s.widget));
            for (const std::string& item : items)
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(s.widget), item.c_str());
        }
    }
    if (auto* combo = dynamic_cast<ComboBox*>(&f))
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(s.widget)) != combo->IndexOfSelectedItem())
            gtk_combo_box_set_active(GTK_COMBO_BOX(s.widget), static_cast<int>(combo->IndexOfSelectedItem()));
    FieldEditor* editor = f.CurrentEditor();
    std::string text = editor != nullptr ? editor->Text() : f.StringValue();
    std::size_t selStart = editor != nullptr ? editor->SelectionStart() : 0;
    std::size_t selLength = editor != nullptr ? editor->SelectionLength() : 0;
    if (editor != nullptr && editor->HasMarkedText())
    {
        // An input method's pre-edit text stands where it will go, the caret inside it.
        const char* at = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(selStart));
        const char* end = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(selStart + selLength));
        text.replace(static_cast<std::size_t>(at - text.c_str()), static_cast<std::size_t>(end - at),
                     editor->MarkedText());
        selStart += editor->MarkedCaret();
        selLength = 0;
    }
    // A secret never sits in the widget: its entry holds as many bullets,
    // all that its accessible text, copy or drag could give away.
    SetEntryText(e, f.IsSecure() ? SecretMask(text) : text);
    gtk_editable_set_editable(GTK_EDITABLE(e), f.IsEditable());
    SetSensitive(s.widget, f.IsEnabled());
    const char* placeholder = gtk_entry_get_placeholder_text(e);
    if (f.PlaceholderString() != (placeholder != nullptr ? placeholder : ""))
        gtk_entry_set_placeholder_text(e, f.PlaceholderString().c_str());
    gtk_entry_set_has_frame(e, f.IsBezeled() || f.IsBordered());
    gtk_entry_set_alignment(e, XAlignOf(f.Alignment()));
    SetAccessibleName(s.inner, f.AccessibleName());
    // A shortcut recorder has the keyboard without a text editor.
    if (dynamic_cast<ShortcutRecorder*>(&f) != nullptr)
        MirrorKeyFocus(s.inner, f);
    else
        MirrorEntryFocus(s.inner, editor != nullptr, selStart, selLength);
}

/** Where a click in a combo box's list goes: the box, found again when the loop runs. */
struct ComboPick
{
    std::function<void(std::function<void()>)> later;
    std::weak_ptr<View> view;
};

void ComboRowActivated(GtkListBox*, GtkListBoxRow* row, gpointer data)
{
    const auto* pick = static_cast<const ComboPick*>(data);
    const long index = gtk_list_box_row_get_index(row);
    pick->later([view = pick->view, index] {
        const std::shared_ptr<View> v = view.lock();
        auto* combo = dynamic_cast<ComboBox*>(v.get());
        if (combo == nullptr || !combo->IsPopUpOpen())
            return;
        if (index >= 0 && index < combo->NumberOfItems())
            combo->SelectItemAtIndex(index);
        combo->Dismiss();
    });
}

/** Shows the combo box's list below its widget while the model holds it open. */
void SyncComboList(ControlWidgets::Shown& s, ComboBox& combo)
{
    const bool open = combo.IsPopUpOpen() && gtk_widget_get_mapped(s.widget);
    if (!open)
    {
        s.listStale = true;
        if (s.popup != nullptr && gtk_widget_get_visible(s.popup))
            gtk_widget_hide(s.popup);
        return;
    }
    if (s.popup == nullptr)
    {
        s.popup = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_type_hint(GTK_WINDOW(s.popup), GDK_WINDOW_TYPE_HINT_COMBO);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), 200);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_OUT);
        s.list = gtk_list_box_new();
        gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(s.list), TRUE);
        g_signal_connect_data(s.list, "row-activated", G_CALLBACK(ComboRowActivated),
                              new ComboPick{*s.later, combo.weak_from_this()},
                              [](gpointer d, GClosure*) { delete static_cast<ComboPick*>(d); }, GConnectFlags(0));
        gtk_container_add(GTK_CONTAINER(scroller), s.list);
        gtk_container_add(GTK_CONTAINER(s.popup), scroller);
        gtk_widget_show_all(scroller);
    }
    if (s.listStale)
    {
        // The items as the list source gives them now.
        s.listStale = false;
        GList* old = gtk_container_get_children(GTK_CONTAINER(s.list));
        for (GList* l = old; l != nullptr; l = l->next)
            gtk_widget_destroy(GTK_WIDGET(l->data));
        g_list_free(old);
        for (long i = 0, n = combo.NumberOfItems(); i < n; ++i)
        {
            GtkWidget* label = gtk_label_new(combo.ItemAt(i).c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            gtk_widget_show(label);
            gtk_container_add(GTK_CONTAINER(s.list), label);
        }
    }
    // The list marks the model's marked item (the chosen one when it opened, then where Up and Down took it).
    GtkListBoxRow* marked =
        gtk_list_box_get_row_at_index(GTK_LIST_BOX(s.list), static_cast<int>(combo.IndexOfHighlightedItem()));
    if (marked != gtk_list_box_get_selected_row(GTK_LIST_BOX(s.list)))
    {
        gtk_list_box_select_row(GTK_LIST_BOX(s.list), marked);
        s.revealMarked = marked != nullptr;
    }
    if (gtk_list_box_get_row_at_index(GTK_LIST_BOX(s.list), 0) == nullptr)
    {
        // An empty list shows nothing; the box stays open in the model.
        if (gtk_widget_get_visible(s.popup))
            gtk_widget_hide(s.popup);
        return;
    }
    GtkAllocation a;
    gtk_widget_get_allocation(s.widget, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(s.widget), &x, &y);
    if (GtkWidget* top = gtk_widget_get_toplevel(s.widget);
        GTK_IS_WINDOW(top) && gtk_window_get_transient_for(GTK_WINDOW(s.popup)) != GTK_WINDOW(top))
        gtk_window_set_transient_for(GTK_WINDOW(s.popup), GTK_WINDOW(top));
    gint width = 0;
    gtk_widget_get_size_request(s.popup, &width, nullptr);
    if (width != std::max(1, a.width))
        gtk_widget_set_size_request(s.popup, std::max(1, a.width), -1);
    gint px = 0, py = 0;
    gtk_window_get_position(GTK_WINDOW(s.popup), &px, &py);
    if (px != x + a.x || py != y + a.y + a.height || !gtk_widget_get_visible(s.popup))
        gtk_window_move(GTK_WINDOW(s.popup), x + a.x, y + a.y + a.height);
    if (!gtk_widget_get_visible(s.popup))
        gtk_widget_show(s.popup);
    if (s.revealMarked && marked != nullptr)
    {
        // A mark moved past the list's visible rows scrolls them to it.
        GtkAllocation r;
        gtk_widget_get_allocation(GTK_WIDGET(marked), &r);
        if (r.height > 1)
        {
            s.revealMarked = false;
            GtkAdjustment* adj = gtk_list_box_get_adjustment(GTK_LIST_BOX(s.list));
            if (adj == nullptr)
                adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(gtk_widget_get_parent(s.list)));
            if (adj != nullptr)
            {
                const double top = gtk_adjustment_get_value(adj), page = gtk_adjustment_get_page_size(adj);
                if (r.y < top)
                    gtk_adjustment_set_value(adj, r.y);
                else if (r.y + r.height > top + page)
                    gtk_adjustment_set_value(adj, r.y + r.height - page);
            }
        }
    }
}

void RefreshTextView(ControlWidgets::Shown& s, TextView& t)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(s.inner));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    gchar* now = gtk_text_buffer_get_text(buffer, &a, &b, TRUE);
    if (t.Text() != now)
        gtk_text_buffer_set_text(buffer, t.Text().c_str(), -1);
    g_free(now);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(s.inner), t.IsEditable());
    const GtkWrapMode wrap = t.WrapsLines() ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE;
    if (gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(s.inner)) != wrap)
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(s.inner), wrap);
    Window* w = t.GetWindow();
    const bool focused = w != nullptr && w->FirstResponder() == &t;
    if (focused && !gtk_widget_has_focus(s.inner))
        gtk_widget_grab_focus(s.inner);
    else if (!focused && gtk_widget_has_focus(s.inner))
        if (GtkWidget* top = gtk_widget_get_toplevel(s.inner); GTK_IS_WINDOW(top))
            gtk_window_set_focus(GTK_WINDOW(top), nullptr);
    GtkTextIter s0, s1;
    gtk_text_buffer_get_selection_bounds(buffer, &s0, &s1);
    const int start = static_cast<int>(t.SelectionStart()), end = start + static_cast<int>(t.SelectionLength());
    if (gtk_text_iter_get_offset(&s0) != start || gtk_text_iter_get_offset(&s1) != end)
    {
        gtk_text_buffer_get_iter_at_offset(buffer, &s0, start);
        gtk_text_buffer_get_iter_at_offset(buffer, &s1, end);
        gtk_text_buffer_select_range(buffer, &s1, &s0);
    }
    SetAdjustment(s.vadj, VisibleTop(t));
    SetAdjustment(s.hadj, VisibleLeft(t));
    if (!t.AccessibilityLabel().empty())
        SetAccessibleName(s.inner, t.AccessibilityLabel());
}

// ---- Buttons ----

void RefreshButton(ControlWidgets::Shown& s, Button& b)
{
    SetSensitive(s.widget, b.IsEnabled());
    std::shared_ptr<Image> image = b.ShownImage();
    if (b.GetImagePosition() == ImagePosition::NoImage)
        image = nullptr;
    const bool imageOnly = image && b.GetImagePosition() == ImagePosition::ImageOnly;
    const bool on = b.State() == kOnState;
    const std::string title = (on && !b.AlternateTitle().empty() && s.kind == Kind::Toggle) ? b.AlternateTitle() : b.Title();
    SetButtonLabel(s.widget, imageOnly ? std::string() : title);
    // The model sized the button for its title in its own font.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(s.widget)); child != nullptr && GTK_IS_LABEL(child))
        ShowLabelInFont(child, b.GetFont());
    if (image != s.image)
    {
        s.image = image;
        GtkWidget* shown = nullptr;
        if (image)
            if (cairo_surface_t* surface = RenderImage(*image))
            {
                shown = gtk_image_new_from_surface(surface);
                cairo_surface_destroy(surface);
            }
        gtk_button_set_image(GTK_BUTTON(s.widget), shown);
        gtk_button_set_always_show_image(GTK_BUTTON(s.widget), shown != nullptr);
    }
    if (imageOnly)
        SetAccessibleName(s.widget, b.Title());
    gtk_button_set_relief(GTK_BUTTON(s.widget), b.IsBordered() ? GTK_RELIEF_NORMAL : GTK_RELIEF_NONE);
    switch (s.kind)
    {
    case Kind::Check:
    case Kind::Toggle:
        gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(s.widget), b.State() == kMixedState);
        SetActive(s.widget, on);
        break;
    case Kind::Radio:
        SetActive(on ? s.widget : s.noRadio, true);
        break;
    default: break;
    }
    SetClass(s.widget, "default", b.KeyEquivalent() == "\r");
    SetClass(s.widget, "suggested-action", b.KeyEquivalent() == "\r");
    if (b.IsHighlighted())
        gtk_widget_set_state_flags(s.widget, GTK_STATE_FLAG_ACTIVE, FALSE);
    else
        gtk_widget_unset_state_flags(s.widget, GTK_STATE_FLAG_ACTIVE);
}

void RefreshPopUp(ControlWidgets::Shown& s, PopUpButton& p)
{
    SetSensitive(s.widget, p.IsEnabled());
    if (s.kind == Kind::PullDown)
    {
        GtkWidget* label = s.parts.at(0);
        if (p.DisplayedTitle() != gtk_label_get_text(GTK_LABEL(label)))
            gtk_label_set_text(GTK_LABEL(label), p.DisplayedTitle().c_str());
        SetAccessibleName(s.widget, p.DisplayedTitle());
        std::shared_ptr<Image> image = p.GetImagePosition() == ImagePosition::NoImage ? nullptr : p.GetImage();
        if (image != s.image && s.parts.size() > 1)
        {
            s.image = image;
            GtkWidget* picture = s.parts.at(1);
            cairo_surface_t* surface = image ? RenderImage(*image) : nullptr;
            if (surface != nullptr)
            {
                gtk_image_set_from_surface(GTK_IMAGE(picture), surface);
                cairo_surface_destroy(surface);
                gtk_widget_show(picture);
            }
            else
            {
                gtk_image_clear(GTK_IMAGE(picture));
                gtk_widget_hide(picture);
            }
        }
        // A picture alone stands for the title, which stays its accessible name.
        gtk_widget_set_visible(label, !(s.image && p.GetImagePosition() == ImagePosition::ImageOnly));
        return;
    }
    // A combo box shows only its own entries: a stand-alone item becomes one
    // more entry after the menu's, active while the model shows it.
    std::string key;
    for (const std::string& t : p.ItemTitles())
        key += t + '\n';
    key += '\x01' + p.StandaloneTitle();
    if (key != s.itemsKey)
    {
        s.itemsKey = key;
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(s.widget));
        for (std::size_t i = 0; i < p.NumberOfItems(); ++i)
        {
            MenuItem* item = p.ItemAtIndex(i);
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(s.widget),
                                           item->IsSeparatorItem() ? "" : item->Title().c_str());
        }
        if (!p.StandaloneTitle().empty())
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(s.widget), p.StandaloneTitle().c_str());
    }
    const long active = p.StandaloneTitle().empty() ? p.IndexOfSelectedItem() : static_cast<long>(p.NumberOfItems());
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(s.widget)) != active)
        gtk_combo_box_set_active(GTK_COMBO_BOX(s.widget), static_cast<int>(active));
}

// ---- The small controls ----

void RefreshImage(ControlWidgets::Shown& s, ImageView& v)
{
    SetSensitive(s.widget, v.IsEnabled());
    const Rect r = v.ImageRect();
    if (v.GetImage() == s.image && r.Width() == s.imageWidth && r.Height() == s.imageHeight)
        return;
    s.image = v.GetImage();
    s.imageWidth = r.Width();
    s.imageHeight = r.Height();
    cairo_surface_t* surface = s.image && !r.IsEmpty() ? ScaledSurface(*s.image, r.Width(), r.Height()) : nullptr;
    if (surface != nullptr)
    {
        gtk_image_set_from_surface(GTK_IMAGE(s.widget), surface);
        cairo_surface_destroy(surface);
    }
    else
        gtk_image_clear(GTK_IMAGE(s.widget));
}

void RefreshNotebook(ControlWidgets::Shown& s, TabView& t)
{
    GtkNotebook* nb = GTK_NOTEBOOK(s.widget);
    std::string key;
    for (std::size_t i = 0; i < t.NumberOfTabViewItems(); ++i)
        key += t.TabViewItemAt(i)->Label() + '\n';
    if (key != s.itemsKey)
    {
        s.itemsKey = key;
        while (gtk_notebook_get_n_pages(nb) > 0)
            gtk_notebook_remove_page(nb, -1);
        for (std::size_t i = 0; i < t.NumberOfTabViewItems(); ++i)
        {
            GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_widget_show(page);
            gtk_notebook_append_page(nb, page, gtk_label_new(t.TabViewItemAt(i)->Label().c_str()));
        }
    }
    gtk_notebook_set_show_tabs(nb, t.DrawsTabs());
    const long selected = t.IndexOfSelectedTabViewItem();
    if (selected >= 0 && gtk_notebook_get_current_page(nb) != selected)
        gtk_notebook_set_current_page(nb, static_cast<int>(selected));
}

void RefreshSegments(ControlWidgets::Shown& s, SegmentedControl& c)
{
    if (static_cast<long>(s.parts.size()) != c.SegmentCount())
    {
        for (GtkWidget* p : s.parts)
            gtk_widget_destroy(p);
        s.parts.clear();
        for (long i = 0; i < c.SegmentCount(); ++i)
        {
            GtkWidget* b = gtk_toggle_button_new();
            gtk_box_pack_start(GTK_BOX(s.widget), b, FALSE, FALSE, 0);
            gtk_widget_show(b);
            s.parts.push_back(b);
            if (s.connectPart)
                s.connectPart(b, i);
        }
    }
    SetSensitive(s.widget, c.IsEnabled());
    for (long i = 0; i < c.SegmentCount(); ++i)
    {
        GtkWidget* b = s.parts[static_cast<std::size_t>(i)];
        SetButtonLabel(b, c.LabelOf(i));
        gtk_widget_set_tooltip_text(b, c.ToolTipOf(i).empty() ? nullptr : c.ToolTipOf(i).c_str());
        SetSensitive(b, c.IsEnabledSegment(i));
        SetActive(b, c.IsSelected(i));
        gtk_widget_set_size_request(b, std::max(1, static_cast<int>(std::lround(c.WidthOf(i)))), -1);
    }
}

gboolean Pulse(gpointer bar)
{
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    return G_SOURCE_CONTINUE;
}

void RefreshProgress(ControlWidgets::Shown& s, ProgressIndicator& p)
{
    const bool shown = p.IsAnimating() || p.IsDisplayedWhenStopped();
    gtk_widget_set_opacity(s.widget, shown ? 1.0 : 0.0);
    if (!p.AccessibilityLabel().empty())
        SetAccessibleName(s.widget, p.AccessibilityLabel());
    if (s.kind == Kind::Spinner)
    {
        gboolean active = FALSE;
        g_object_get(s.widget, "active", &active, nullptr);
        if (active != static_cast<gboolean>(p.IsAnimating()))
            (p.IsAnimating() ? gtk_spinner_start : gtk_spinner_stop)(GTK_SPINNER(s.widget));
        return;
    }
    const bool pulsing = p.IsIndeterminate() && p.IsAnimating();
    if (pulsing && s.pulse == 0)
        s.pulse = g_timeout_add(100, Pulse, s.widget);
    else if (!pulsing && s.pulse != 0)
    {
        g_source_remove(s.pulse);
        s.pulse = 0;
    }
    if (!p.IsIndeterminate() && gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(s.widget)) != p.Fraction())
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(s.widget), p.Fraction());
    else if (p.IsIndeterminate() && !pulsing)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(s.widget), 0);
}

void RefreshLevel(ControlWidgets::Shown& s, LevelIndicator& l)
{
    GtkLevelBar* bar = GTK_LEVEL_BAR(s.widget);
    const double lo = l.MinValue(), hi = std::max(l.MinValue(), l.MaxValue());
    gtk_level_bar_set_min_value(bar, lo);
    gtk_level_bar_set_max_value(bar, hi);
    gtk_level_bar_set_value(bar, std::clamp(l.DoubleValue(), lo, hi));
    gtk_level_bar_set_mode(bar, l.Style() == LevelIndicatorStyle::DiscreteCapacity || l.Style() == LevelIndicatorStyle::Rating
                                    ? GTK_LEVEL_BAR_MODE_DISCRETE
                                    : GTK_LEVEL_BAR_MODE_CONTINUOUS);
    SetClass(s.widget, "warning", l.State() == LevelState::Warning);
    SetClass(s.widget, "critical", l.State() == LevelState::Critical);
    SetSensitive(s.widget, l.IsEnabled());
}

void RefreshStepper(ControlWidgets::Shown& s, Stepper& st)
{
    gtk_adjustment_configure(s.vadj, st.DoubleValue(), st.MinValue(), st.MaxValue(), st.Increment(), st.Increment(), 0);
    SetSensitive(s.widget, st.IsEnabled());
    SetSensitive(s.parts.at(0), st.ValueWraps() || st.DoubleValue() < st.MaxValue());
    SetSensitive(s.parts.at(1), st.ValueWraps() || st.DoubleValue() > st.MinValue());
    // Each arrow is a button of its own for assistive technology: it says
    // which number it steps and which way.
    if (const std::string name = st.AccessibleName(); !name.empty())
    {
        SetAccessibleName(s.parts.at(0), name + " up");
        SetAccessibleName(s.parts.at(1), name + " down");
    }
}

void RefreshScroll(ControlWidgets::Shown& s, ScrollView& v)
{
    GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(s.widget);
    auto policy = [](const Scroller* sc) { return sc != nullptr && !sc->IsHidden() ? GTK_POLICY_ALWAYS : GTK_POLICY_EXTERNAL; };
    gtk_scrolled_window_set_policy(sw, policy(v.HorizontalScroller()), policy(v.VerticalScroller()));
    static constexpr GtkShadowType kShadows[] = {GTK_SHADOW_NONE, GTK_SHADOW_IN, GTK_SHADOW_IN, GTK_SHADOW_ETCHED_IN};
    gtk_scrolled_window_set_shadow_type(sw, kShadows[static_cast<int>(v.GetBorderType()) & 3]);
    View* doc = v.DocumentView();
    const Size size = doc != nullptr ? doc->Frame().size : v.ContentSize();
    guint w = 0, h = 0;
    gtk_layout_get_size(GTK_LAYOUT(s.inner), &w, &h);
    const auto dw = static_cast<guint>(std::max(0.0, std::round(size.width)));
    const auto dh = static_cast<guint>(std::max(0.0, std::round(size.height)));
    if (w != dw || h != dh)
        gtk_layout_set_size(GTK_LAYOUT(s.inner), dw, dh);
    if (doc != nullptr)
    {
        SetAdjustment(gtk_scrolled_window_get_vadjustment(sw), VisibleTop(*doc));
        SetAdjustment(gtk_scrolled_window_get_hadjustment(sw), VisibleLeft(*doc));
    }
}

/** Where the split view's dividers start, from its top or left edge, in the order shown. */
std::vector<double> DividerStarts(const SplitView& split)
{
    std::vector<double> starts;
    const Rect b = split.Bounds();
    const double t = split.DividerThickness();
    for (std::size_t i = 0; split.PositionOfDivider(i) >= 0; ++i)
    {
        const double at = split.PositionOfDivider(i);
        if (split.IsVertical())
            starts.push_back(at - b.MinX());
        else
            starts.push_back(split.IsFlipped() ? at - b.MinY() : b.MaxY() - (at + t));
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

void RefreshSplit(ControlWidgets::Shown& s, SplitView& split)
{
    const std::size_t dividers = split.Subviews().size() > 1 ? split.Subviews().size() - 1 : 0;
    const GtkOrientation orientation = split.IsVertical() ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL;
    const bool wide = split.DividerThickness() > 1;
    const std::string key = std::to_string(dividers) + (split.IsVertical() ? "v" : "h") + (wide ? "w" : "t");
    if (key != s.itemsKey)
    {
        // The chain of paneds: each one's second child is the next, the last one's two are empty boxes.
        s.itemsKey = key;
        if (GtkWidget* c = gtk_paned_get_child1(GTK_PANED(s.widget)))
            gtk_widget_destroy(c);
        if (GtkWidget* c = gtk_paned_get_child2(GTK_PANED(s.widget)))
            gtk_widget_destroy(c);
        s.parts.assign(1, s.widget);
        gtk_orientable_set_orientation(GTK_ORIENTABLE(s.widget), orientation);
        for (std::size_t i = 1; i < std::max<std::size_t>(1, dividers); ++i)
        {
            GtkWidget* next = gtk_paned_new(orientation);
            gtk_paned_pack1(GTK_PANED(s.parts.back()), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), FALSE, TRUE);
            gtk_paned_pack2(GTK_PANED(s.parts.back()), next, TRUE, TRUE);
            s.parts.push_back(next);
        }
        gtk_paned_pack1(GTK_PANED(s.parts.back()), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), FALSE, TRUE);
        gtk_paned_pack2(GTK_PANED(s.parts.back()), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), TRUE, TRUE);
        for (GtkWidget* p : s.parts)
            gtk_paned_set_wide_handle(GTK_PANED(p), wide);
        gtk_widget_show_all(s.widget);
    }
    const std::vector<double> starts = DividerStarts(split);
    const double length = split.IsVertical() ? split.Bounds().Width() : split.Bounds().Height();
    double origin = 0; // where the current paned starts
    for (std::size_t i = 0; i < s.parts.size(); ++i)
    {
        GtkPaned* paned = GTK_PANED(s.parts[i]);
        if (i > 0)
        {
            // A nested paned starts after the handle before it, whose size is the theme's.
            gint x = 0, y = 0;
            GtkAllocation a;
            gtk_widget_get_allocation(s.parts[i], &a);
            if (a.width > 1 && gtk_widget_translate_coordinates(s.parts[i], s.widget, 0, 0, &x, &y))
                origin = split.IsVertical() ? x : y;
            else
                origin = starts[i - 1] + split.DividerThickness();
        }
        const double at = i < starts.size() ? starts[i] - origin : length - origin;
        const int want = std::max(0, static_cast<int>(std::lround(at)));
        if (gtk_paned_get_position(paned) != want)
            gtk_paned_set_position(paned, want);
    }
}

/**
 * Wraps a scrollable widget (a tree or text view) in a scrolled window
 * without scrollbars: the window is exactly as big as the shown part,
 * whatever the content's length, and its adjustments scroll the content.
 */
GtkWidget* Scroller(ControlWidgets::Shown& s)
{
    GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
    // Only what it scrolls takes the keyboard (see the scroll view's below).
    gtk_widget_set_can_focus(sw, FALSE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(sw), FALSE);
    gtk_container_add(GTK_CONTAINER(sw), s.inner);
    gtk_widget_show(s.inner);
    s.hadj = GTK_ADJUSTMENT(g_object_ref(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(sw))));
    s.vadj = GTK_ADJUSTMENT(g_object_ref(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(sw))));
    return sw;
}

// ---- Input that reaches the widgets ----
//
// The shield and the window's key handler keep the user's pointer and keys
// from the widgets, so what still reaches a widget comes from assistive
// technology: its accessible objects press buttons, pick entries and edit
// text through the widgets' own entry points. Each is handed to the model
// as the user's input would be, and the widget then follows the model as
// it always does. The refresh's own changes (while `refreshing`) are not
// input.

/** Where a widget's input goes: the view, found again when the loop runs. */
struct ViewInput
{
    std::function<void(std::function<void()>)> later;
    std::weak_ptr<View> view;
    long part; // a segment
};

template <typename Fn>
void OnViewInput(GtkWidget* widget, const char* signal, const ViewInput& input, Fn)
{
    g_signal_connect_data(widget, signal, G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                              if (refreshing > 0)
                                  return;
                              const ViewInput& in = *static_cast<const ViewInput*>(data);
                              const long part = GTK_IS_COMBO_BOX(w) ? gtk_combo_box_get_active(GTK_COMBO_BOX(w)) : in.part;
                              in.later([view = in.view, part] {
                                  if (const std::shared_ptr<View> v = view.lock())
                                      Fn{}(*v, part);
                              });
                          }),
                          new ViewInput(input), [](gpointer d, GClosure*) { delete static_cast<ViewInput*>(d); },
                          GConnectFlags(0));
}

/**
 * The editor a text edit from outside goes to: the field's (made first
 * responder first, as a click in it would), a table's open cell editor, or
 * the text view itself. Null when the view takes no typing now.
 */
FieldEditor* EditorForInput(View& v)
{
    Window* w = v.GetWindow();
    if (auto* f = dynamic_cast<TextField*>(&v))
    {
        if (w == nullptr || !f->IsEnabled() || !f->IsEditable())
            return nullptr;
        if (!f->IsEditing())
            w->MakeFirstResponder(f);
        return f->CurrentEditor();
    }
    if (auto* t = dynamic_cast<TableView*>(&v))
        return t->CurrentEditor();
    if (auto* t = dynamic_cast<TextView*>(&v); t != nullptr && t->IsEditable())
    {
        if (w != nullptr && w->FirstResponder() != t)
            w->MakeFirstResponder(t);
        return t;
    }
    return nullptr;
}

/** Replaces the characters [start, end) of the view's text with text, as typing over a selection does. */
void EditFromOutside(const ViewInput& in, long start, long end, std::string text)
{
    in.later([view = in.view, start, end, text = std::move(text)] {
        const std::shared_ptr<View> v = view.lock();
        FieldEditor* editor = v != nullptr ? EditorForInput(*v) : nullptr;
        if (editor == nullptr || !editor->IsEditable())
            return;
        const auto length = static_cast<long>(CountCharacters(editor->Text()));
        const long from = std::clamp(start, 0L, length);
        const long to = std::clamp(end < 0 ? length : end, from, length);
        editor->SetSelectedRange(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        editor->InsertText(text);
    });
}

void EntryInserted(GtkEditable* e, const gchar* text, gint bytes, gint* position, gpointer data)
{
    if (refreshing > 0)
        return;
    // The entry keeps what the model shows; the model's change comes back to it.
    g_signal_stop_emission_by_name(e, "insert-text");
    const long at = position != nullptr ? *position : gtk_editable_get_position(e);
    EditFromOutside(*static_cast<const ViewInput*>(data), at, at,
                    std::string(text, bytes < 0 ? std::strlen(text) : static_cast<std::size_t>(bytes)));
}

void EntryDeleted(GtkEditable* e, gint start, gint end, gpointer data)
{
    if (refreshing > 0)
        return;
    g_signal_stop_emission_by_name(e, "delete-text");
    if (end >= 0 && end < start)
        std::swap(start, end);
    EditFromOutside(*static_cast<const ViewInput*>(data), start, end, std::string());
}

void BufferInserted(GtkTextBuffer* b, GtkTextIter* at, const gchar* text, gint bytes, gpointer data)
{
    if (refreshing > 0)
        return;
    g_signal_stop_emission_by_name(b, "insert-text");
    const long offset = gtk_text_iter_get_offset(at);
    EditFromOutside(*static_cast<const ViewInput*>(data), offset, offset,
                    std::string(text, bytes < 0 ? std::strlen(text) : static_cast<std::size_t>(bytes)));
}

void BufferDeleted(GtkTextBuffer* b, GtkTextIter* start, GtkTextIter* end, gpointer data)
{
    if (refreshing > 0)
        return;
    g_signal_stop_emission_by_name(b, "delete-range");
    EditFromOutside(*static_cast<const ViewInput*>(data), gtk_text_iter_get_offset(start),
                    gtk_text_iter_get_offset(end), std::string());
}

template <typename Handler>
void Connect(gpointer instance, const char* signal, Handler handler, const ViewInput& input)
{
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new ViewInput(input),
                          [](gpointer d, GClosure*) { delete static_cast<ViewInput*>(d); }, GConnectFlags(0));
}

/**
 * Connects a new widget's input to the model's entry points: a button's
 * click is the model button's performClick, a pop-up's pick selects the
 * item and sends the action, a segment's click or a stepper's arrow is the
 * control's own, and text inserted or deleted is an edit in the view's
 * editor with its change notices.
 */
void ConnectActions(View& view, ControlWidgets::Shown& shown, const std::function<void(std::function<void()>)>& later)
{
    const ViewInput input{later, view.weak_from_this(), -1};
    if (shown.inner != nullptr && GTK_IS_ENTRY(shown.inner))
    {
        Connect(shown.inner, "insert-text", EntryInserted, input);
        Connect(shown.inner, "delete-text", EntryDeleted, input);
    }
    if (shown.editor != nullptr)
    {
        Connect(shown.editor, "insert-text", EntryInserted, input);
        Connect(shown.editor, "delete-text", EntryDeleted, input);
    }
    if (shown.kind == Kind::Text)
    {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(shown.inner));
        Connect(buffer, "insert-text", BufferInserted, input);
        Connect(buffer, "delete-range", BufferDeleted, input);
    }
    switch (shown.kind)
    {
    case Kind::Segments:
        shown.connectPart = [later, weak = input.view](GtkWidget* part, long index) {
            OnViewInput(part, "clicked", ViewInput{later, weak, index}, [](View& v, long segment) {
                if (auto* c = dynamic_cast<SegmentedControl*>(&v); c != nullptr && segment < c->SegmentCount())
                    c->ClickSegment(segment);
            });
        };
        break;
    case Kind::Stepper:
        for (std::size_t i = 0; i < shown.parts.size(); ++i)
            OnViewInput(shown.parts[i], "clicked", ViewInput{later, input.view, static_cast<long>(i)}, [](View& v, long arrow) {
                if (auto* st = dynamic_cast<Stepper*>(&v); st != nullptr && st->IsEnabled())
                    arrow == 0 ? st->StepUp() : st->StepDown();
            });
        break;
    case Kind::PopUp:
        OnViewInput(shown.widget, "changed", input, [](View& v, long index) {
            // The stand-alone item's entry is no item of the menu.
            if (auto* p = dynamic_cast<PopUpButton*>(&v); p != nullptr && p->IsEnabled() && index >= 0 &&
                                                         static_cast<std::size_t>(index) < p->NumberOfItems())
            {
                p->SelectItemAtIndex(index);
                p->SendAction();
            }
        });
        break;
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
    case Kind::Toggle:
    case Kind::PullDown:
        OnViewInput(shown.widget, "clicked", input, [](View& v, long) {
            if (auto* b = dynamic_cast<Button*>(&v); b != nullptr && b->IsEnabled())
                b->PerformClick();
        });
        break;
    default: break;
    }
}

} // namespace

// ---- The realisation ----

ControlWidgets::ControlWidgets(std::function<void(std::function<void()>)> later) : later_(std::move(later))
{
    css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css_, kCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    SetControlRealisation(this);
}

ControlWidgets::~ControlWidgets()
{
    if (GetControlRealisation() == this)
        SetControlRealisation(nullptr);
    // The widgets go with their windows; what is left here only forgets them.
    for (auto& [view, s] : shown_)
    {
        g_signal_handlers_disconnect_by_data(s->widget, this);
        if (s->kind == Kind::Table && s->inner != nullptr)
            g_object_set_qdata(G_OBJECT(s->inner), TableShownQuark(), nullptr);
    }
    shown_.clear();
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_));
    g_object_unref(css_);
}

bool ControlWidgets::ShowsAsWidget(const View& v)
{
    if (dynamic_cast<const Control*>(&v) != nullptr)
        return dynamic_cast<const TextField*>(&v) != nullptr || dynamic_cast<const Button*>(&v) != nullptr ||
               dynamic_cast<const ImageView*>(&v) != nullptr || dynamic_cast<const Stepper*>(&v) != nullptr ||
               dynamic_cast<const LevelIndicator*>(&v) != nullptr ||
               dynamic_cast<const SegmentedControl*>(&v) != nullptr || dynamic_cast<const TableView*>(&v) != nullptr;
    return dynamic_cast<const TextView*>(&v) != nullptr || dynamic_cast<const Box*>(&v) != nullptr ||
           dynamic_cast<const SplitView*>(&v) != nullptr || dynamic_cast<const TabView*>(&v) != nullptr ||
           dynamic_cast<const ProgressIndicator*>(&v) != nullptr || dynamic_cast<const ScrollView*>(&v) != nullptr;
}

Rect ControlWidgets::Placement(const View& v)
{
    // A table or text view in a scroll view is as long as its content; its
    // widget scrolls itself and takes only the shown part. A table shorter or
    // narrower than its clip view still grounds all of it, as a list does.
    if (auto* clip = dynamic_cast<const ClipView*>(v.Superview());
        clip != nullptr && dynamic_cast<const TableView*>(&v) != nullptr)
    {
        const Rect vis = v.ConvertRectToView(v.VisibleRect(), nullptr);
        const Rect all = clip->ConvertRectToView(clip->Bounds(), nullptr);
        // The column titles sit in the strip the scroll view keeps above the clip view.
        const double header = static_cast<const TableView&>(v).HeaderHeight();
        return Rect(vis.MinX(), all.MinY(), std::max(0.0, all.MaxX() - vis.MinX()), all.Height() + header);
    }
    if (dynamic_cast<const TableView*>(&v) != nullptr || dynamic_cast<const TextView*>(&v) != nullptr)
        return v.ConvertRectToView(v.VisibleRect(), nullptr);
    return v.ConvertRectToView(v.Bounds(), nullptr);
}

/** Whether a plain text field shows as a label: neither editable nor framed. */
static bool ShowsAsLabel(const View& v)
{
    if (dynamic_cast<const SecureTextField*>(&v) != nullptr || dynamic_cast<const SearchField*>(&v) != nullptr ||
        dynamic_cast<const ComboBox*>(&v) != nullptr)
        return false;
    auto* field = dynamic_cast<const TextField*>(&v);
    return field != nullptr && !field->IsEditable() && !field->IsBezeled() && !field->IsBordered();
}

GtkWidget* ControlWidgets::Make(View& v, GtkWidget* kept)
{
    if (kept != nullptr)
    {
        auto it = shown_.find(&v);
        // A new field at a gone label's address (or the reverse) is of the same class, yet needs the other widget.
        if (it != shown_.end() && it->second->widget == kept && it->second->type == std::type_index(typeid(v)) &&
            (it->second->kind == Kind::Label) == ShowsAsLabel(v))
        {
            Refresh(v);
            return kept;
        }
        gtk_widget_destroy(kept);
    }
    const RefreshScope scope;
    auto s = std::make_unique<Shown>();
    s->type = typeid(v);
    s->later = &later_;
    GtkWidget* w = nullptr;
    if (auto* secure = dynamic_cast<SecureTextField*>(&v))
    {
        w = s->inner = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(w), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(w), GTK_INPUT_PURPOSE_PASSWORD);
        s->kind = Kind::Entry;
        (void)secure;
    }
    else if (dynamic_cast<SearchField*>(&v) != nullptr)
    {
        w = s->inner = gtk_search_entry_new();
        s->kind = Kind::Entry;
    }
    else if (dynamic_cast<ComboBox*>(&v) != nullptr)
    {
        w = gtk_combo_box_text_new_with_entry();
        s->inner = gtk_bin_get_child(GTK_BIN(w));
        s->kind = Kind::Combo;
    }
    else if (auto* field = dynamic_cast<TextField*>(&v))
    {
        if (!field->IsEditable() && !field->IsBezeled() && !field->IsBordered())
        {
            std::optional<AccessibleElement> content = field->AccessibleContent(); // a link
            w = content ? NewContentLabel(std::move(content), later_) : gtk_label_new(nullptr);
            gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_END);
            s->kind = Kind::Label;
        }
        else
        {
            w = s->inner = gtk_entry_new();
            s->kind = Kind::Entry;
        }
    }
    else if (dynamic_cast<TextView*>(&v) != nullptr)
    {
        s->inner = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(s->inner), GTK_WRAP_WORD_CHAR);
        w = Scroller(*s);
        s->kind = Kind::Text;
    }
    else if (auto* popup = dynamic_cast<PopUpButton*>(&v))
    {
        if (popup->PullsDown())
        {
            w = gtk_button_new();
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
            GtkWidget* label = gtk_label_new(nullptr);
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            // The button's own picture, shown before its title when it has one.
            GtkWidget* picture = gtk_image_new();
            gtk_box_pack_start(GTK_BOX(box), picture, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
            gtk_box_pack_end(GTK_BOX(box), gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_BUTTON), FALSE,
                             FALSE, 0);
            gtk_container_add(GTK_CONTAINER(w), box);
            gtk_widget_show_all(box);
            gtk_widget_hide(picture);
            s->parts.push_back(label);
            s->parts.push_back(picture);
            s->kind = Kind::PullDown;
        }
        else
        {
            w = GTK_WIDGET(g_object_new(kv_pop_up_get_type(), nullptr));
            // The layout gives the pop-up its frame: a long item is cut
            // short in the box rather than widening it over its neighbours.
            GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(w));
            for (GList* l = cells; l != nullptr; l = l->next)
                if (GTK_IS_CELL_RENDERER_TEXT(l->data))
                    g_object_set(l->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
            g_list_free(cells);
            s->kind = Kind::PopUp;
        }
    }
    else if (auto* button = dynamic_cast<Button*>(&v))
    {
        switch (button->GetButtonType())
        {
        case ButtonType::Switch:
            w = gtk_check_button_new();
            s->kind = Kind::Check;
            break;
        case ButtonType::Radio:
            // A radio of its own group cannot be turned off; a hidden one holds "off".
            s->noRadio = GTK_WIDGET(g_object_ref_sink(gtk_radio_button_new(nullptr)));
            w = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(s->noRadio));
            s->kind = Kind::Radio;
            break;
        case ButtonType::Toggle:
        case ButtonType::PushOnPushOff:
            w = gtk_toggle_button_new();
            s->kind = Kind::Toggle;
            break;
        default:
            w = gtk_button_new();
            s->kind = Kind::Button;
            break;
        }
    }
    else if (dynamic_cast<ImageView*>(&v) != nullptr)
    {
        w = gtk_image_new();
        s->kind = Kind::Image;
    }
    else if (auto* box = dynamic_cast<Box*>(&v))
    {
        if (box->GetBoxType() == BoxType::Separator)
        {
            w = gtk_separator_new(box->Frame().Width() >= box->Frame().Height() ? GTK_ORIENTATION_HORIZONTAL
                                                                               : GTK_ORIENTATION_VERTICAL);
            s->kind = Kind::Separator;
        }
        else
        {
            const bool titled = box->GetTitlePosition() != TitlePosition::NoTitle && !box->Title().empty();
            w = gtk_frame_new(titled ? box->Title().c_str() : nullptr);
            gtk_frame_set_shadow_type(GTK_FRAME(w), box->IsTransparent() ? GTK_SHADOW_NONE : GTK_SHADOW_ETCHED_IN);
            s->kind = Kind::Frame;
        }
    }
    else if (auto* split = dynamic_cast<SplitView*>(&v))
    {
        // One paned per divider, each holding the next; the panes are the
        // model's views, drawn over the empty boxes.
        w = gtk_paned_new(split->IsVertical() ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL);
        s->kind = Kind::Paned;
    }
    else if (dynamic_cast<TabView*>(&v) != nullptr)
    {
        w = gtk_notebook_new();
        s->kind = Kind::Notebook;
    }
    else if (dynamic_cast<Stepper*>(&v) != nullptr)
    {
        w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        SetClass(w, "linked", true);
        for (const char* icon : {"pan-up-symbolic", "pan-down-symbolic"})
        {
            GtkWidget* arrow = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
            gtk_box_pack_start(GTK_BOX(w), arrow, TRUE, TRUE, 0);
            gtk_widget_show(arrow);
            s->parts.push_back(arrow);
        }
        // The value the arrows step, for those who read the widget.
        s->vadj = GTK_ADJUSTMENT(g_object_ref_sink(gtk_adjustment_new(0, 0, 0, 1, 1, 0)));
        g_object_set_data(G_OBJECT(w), "kv-adjustment", s->vadj);
        s->kind = Kind::Stepper;
    }
    else if (dynamic_cast<LevelIndicator*>(&v) != nullptr)
    {
        w = gtk_level_bar_new();
        // The model says when the level warns; the bar's own offsets would colour it otherwise.
        for (const char* offset : {GTK_LEVEL_BAR_OFFSET_LOW, GTK_LEVEL_BAR_OFFSET_HIGH, GTK_LEVEL_BAR_OFFSET_FULL})
            gtk_level_bar_remove_offset_value(GTK_LEVEL_BAR(w), offset);
        s->kind = Kind::Level;
    }
    else if (dynamic_cast<SegmentedControl*>(&v) != nullptr)
    {
        w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        SetClass(w, "linked", true);
        s->kind = Kind::Segments;
    }
    else if (auto* progress = dynamic_cast<ProgressIndicator*>(&v))
    {
        const bool spinning = progress->Style() == ProgressStyle::Spinning;
        w = spinning ? gtk_spinner_new() : gtk_progress_bar_new();
        s->kind = spinning ? Kind::Spinner : Kind::Progress;
    }
    else if (dynamic_cast<ScrollView*>(&v) != nullptr)
    {
        w = gtk_scrolled_window_new(nullptr, nullptr);
        // A scroll view is no stop of the key loop, only the controls in it
        // are: focusable, GTK's pane would be announced as a focusable
        // scroll pane with no name, one for every scrolling table.
        gtk_widget_set_can_focus(w, FALSE);
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(w), FALSE);
        s->inner = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(w), s->inner);
        gtk_widget_show(s->inner);
        s->kind = Kind::Scroll;
    }
    else if (dynamic_cast<TableView*>(&v) != nullptr)
    {
        w = gtk_fixed_new();
        s->store = gtk_list_store_new(1, G_TYPE_INT);
        s->inner = dynamic_cast<OutlineView*>(&v) != nullptr ? NewOutlineTree(GTK_TREE_MODEL(s->store))
                                                             : gtk_tree_view_new_with_model(GTK_TREE_MODEL(s->store));
        g_object_set_qdata(G_OBJECT(s->inner), TableShownQuark(), s.get());
        s->later = &later_;
        GtkTreeView* tree = GTK_TREE_VIEW(s->inner);
        gtk_tree_view_set_headers_visible(tree, FALSE);
        gtk_tree_view_set_fixed_height_mode(tree, TRUE);
        gtk_tree_view_set_enable_search(tree, FALSE);
        gtk_tree_selection_set_mode(gtk_tree_view_get_selection(tree), GTK_SELECTION_MULTIPLE);
        GtkWidget* scroller = Scroller(*s);
        gtk_fixed_put(GTK_FIXED(w), scroller, 0, 0);
        gtk_widget_show(scroller);
        s->editor = gtk_entry_new();
        gtk_widget_set_no_show_all(s->editor, TRUE);
        gtk_fixed_put(GTK_FIXED(w), s->editor, 0, 0);
        s->kind = Kind::Table;
    }
    if (w == nullptr)
        return nullptr;
    SetClass(w, "kv-control", true);
    // Nothing is dropped into a widget behind the model's back.
    if (s->inner != nullptr && GTK_IS_ENTRY(s->inner))
        gtk_drag_dest_unset(s->inner);
    // An entry asks for room for a few characters only, so a narrow field
    // (or a combo box's, beside its arrow) keeps within the model's frame.
    if (s->inner != nullptr && GTK_IS_ENTRY(s->inner))
        gtk_entry_set_width_chars(GTK_ENTRY(s->inner), 1);
    if (s->editor != nullptr)
        gtk_drag_dest_unset(s->editor);
    s->widget = w;
    g_object_set_data(G_OBJECT(w), "kv-view", &v);
    g_signal_connect(w, "destroy", G_CALLBACK(Destroyed), this);
    ConnectActions(v, *s, later_);
    shown_[&v] = std::move(s);
    Refresh(v);
    return w;
}

void ControlWidgets::Destroyed(GtkWidget* widget, gpointer self)
{
    auto* me = static_cast<ControlWidgets*>(self);
    const auto* view = static_cast<const View*>(g_object_get_data(G_OBJECT(widget), "kv-view"));
    auto it = me->shown_.find(view);
    if (it != me->shown_.end() && it->second->widget == widget)
    {
        // The tree's accessible object may outlive the widget: it asks nothing of a gone table.
        if (it->second->kind == Kind::Table && it->second->inner != nullptr)
            g_object_set_qdata(G_OBJECT(it->second->inner), TableShownQuark(), nullptr);
        me->shown_.erase(it);
    }
}

GtkWidget* ControlWidgets::ComboListOf(const View* view) const
{
    auto it = shown_.find(view);
    return it != shown_.end() && it->second->popup != nullptr && gtk_widget_get_visible(it->second->popup)
               ? it->second->popup
               : nullptr;
}

void ControlWidgets::RaiseOpenLists() const
{
    for (const auto& [view, s] : shown_)
        if (s->popup != nullptr && gtk_widget_get_mapped(s->popup))
            gdk_window_raise(gtk_widget_get_window(s->popup));
}

GtkWidget* ControlWidgets::WidgetOf(const View* view) const
{
    auto it = shown_.find(view);
    return it != shown_.end() ? it->second->widget : nullptr;
}

void ControlWidgets::Refresh(View& v)
{
    const RefreshScope scope;
    auto it = shown_.find(&v);
    if (it == shown_.end() || it->second->type != std::type_index(typeid(v)))
        return;
    Shown& s = *it->second;
    switch (s.kind)
    {
    case Kind::Entry:
    case Kind::Label:
    case Kind::Combo:
        RefreshField(s, static_cast<TextField&>(v));
        if (s.kind == Kind::Combo)
            SyncComboList(s, static_cast<ComboBox&>(v));
        break;
    case Kind::Text: RefreshTextView(s, static_cast<TextView&>(v)); break;
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
    case Kind::Toggle: RefreshButton(s, static_cast<Button&>(v)); break;
    case Kind::PopUp:
    case Kind::PullDown: RefreshPopUp(s, static_cast<PopUpButton&>(v)); break;
    case Kind::Image: RefreshImage(s, static_cast<ImageView&>(v)); break;
    case Kind::Frame:
    {
        auto& box = static_cast<Box&>(v);
        const bool titled = box.GetTitlePosition() != TitlePosition::NoTitle && !box.Title().empty();
        const char* now = gtk_frame_get_label(GTK_FRAME(s.widget));
        if ((titled ? box.Title() : std::string()) != (now != nullptr ? now : ""))
            gtk_frame_set_label(GTK_FRAME(s.widget), titled ? box.Title().c_str() : nullptr);
        break;
    }
    case Kind::Separator: break;
    case Kind::Paned:
    {
        RefreshSplit(s, static_cast<SplitView&>(v));
        break;
    }
    case Kind::Notebook: RefreshNotebook(s, static_cast<TabView&>(v)); break;
    case Kind::Stepper: RefreshStepper(s, static_cast<Stepper&>(v)); break;
    case Kind::Level: RefreshLevel(s, static_cast<LevelIndicator&>(v)); break;
    case Kind::Segments: RefreshSegments(s, static_cast<SegmentedControl&>(v)); break;
    case Kind::Progress:
    case Kind::Spinner: RefreshProgress(s, static_cast<ProgressIndicator&>(v)); break;
    case Kind::Scroll: RefreshScroll(s, static_cast<ScrollView&>(v)); break;
    case Kind::Table:
    {
        const Rect place = Placement(v);
        gtk_widget_set_size_request(gtk_widget_get_parent(s.inner), std::max(1, static_cast<int>(std::lround(place.Width()))),
                                    std::max(1, static_cast<int>(std::lround(place.Height()))));
        RefreshTable(s, static_cast<TableView&>(v));
        break;
    }
    }
    if (auto* c = dynamic_cast<Control*>(&v); c != nullptr && s.kind != Kind::Entry && s.kind != Kind::Combo)
    {
        if (s.kind == Kind::Table)
            SetAccessibleName(s.inner, c->AccessibleName()); // the tree itself is the table a reader announces
        else if (s.kind != Kind::Image)
            SetAccessibleName(s.widget, c->AccessibleName());
        // A pop-up's keyboard focus lies on the combo box's inner toggle:
        // it carries the pop-up's name, so the one stop is announced as it.
        if (s.kind == Kind::PopUp)
            if (GtkWidget* toggle = PopUpToggle(s.widget))
                SetAccessibleName(toggle, c->AccessibleName());
    }
    if (s.kind == Kind::Button || s.kind == Kind::Check || s.kind == Kind::Radio || s.kind == Kind::Toggle ||
        s.kind == Kind::PullDown)
        MirrorKeyFocus(s.widget, v);
    // A pop-up's focus is its inner toggle's: it is given and taken back there.
    if (s.kind == Kind::PopUp)
    {
        GtkWidget* toggle = PopUpToggle(s.widget);
        MirrorKeyFocus(toggle != nullptr ? toggle : s.widget, v);
    }
    // A table that has the keyboard is the focused one a screen reader announces.
    if (s.kind == Kind::Table)
        MirrorKeyFocus(s.inner, v);
}

void ControlWidgets::ViewChanged(View& view, std::string_view aspect)
{
    // The window's field editor edits a field's or a table's text: its client shows it.
    if (auto* editor = dynamic_cast<FieldEditor*>(&view); editor != nullptr && dynamic_cast<TextView*>(&view) == nullptr)
    {
        if (auto* client = dynamic_cast<View*>(editor->Client()))
            Refresh(*client);
        return;
    }
    auto it = shown_.find(&view);
    if (it == shown_.end() || it->second->type != std::type_index(typeid(view)))
        return;
    if (aspect == "items")
        it->second->itemsDirty = it->second->listStale = true;
    if (aspect == "rows" || aspect == "value" || aspect == "columns" || aspect == "items")
        it->second->redraw = true;
    Refresh(view);
}

// ---- Toolbars ----

double ControlWidgets::ToolbarHeight(const Window& w)
{
    const std::shared_ptr<Toolbar> t = w.GetToolbar();
    return t && t->IsVisible() ? kToolbarHeight : 0;
}

namespace {

/** Whether segment j of a group's segmented control is selected (false without one). */
bool GroupSegmentSelected(const ToolbarItemGroup& group, std::size_t j)
{
    auto control = std::dynamic_pointer_cast<SegmentedControl>(group.GetView());
    return control && static_cast<long>(j) < control->SegmentCount() && control->IsSelected(static_cast<long>(j));
}

/**
 * The key of what a toolbar shows: rebuilt when it changes. Without the
 * enabled states (withEnabled false) it is the key of the bar's shape, whose
 * buttons take a change of their enabled state in place: a rebuild would
 * take the keyboard from the bar's search field.
 */
std::string ToolbarKey(const Toolbar& t, bool withEnabled = true)
{
    std::string key = std::to_string(static_cast<int>(t.DisplayMode())) + "/";
    auto add = [&](const ToolbarItem& i) {
        key += i.Identifier() + "\x1f" + i.Label() + "\x1f" + i.ToolTip() + "\x1f" +
               (withEnabled ? (i.IsEnabled() ? "1" : "0") : "") +
               std::to_string(reinterpret_cast<std::uintptr_t>(i.GetImage().get())) + "/" +
               std::to_string(reinterpret_cast<std::uintptr_t>(i.GetView().get())) + "\x1e";
    };
    for (ToolbarItem* i : t.VisibleItems())
    {
        add(*i);
        if (auto* group = dynamic_cast<ToolbarItemGroup*>(i))
            for (std::size_t j = 0; j < group->Subitems().size(); ++j)
            {
                add(*group->Subitems()[j]);
                if (withEnabled)
                    key += GroupSegmentSelected(*group, j) ? "s" : "";
            }
        // A flexible space's width follows the window's; GTK stretches it without a rebuild.
        if (!i->IsFlexibleSpace())
            key += std::to_string(i->Frame().Width());
        key += "\x1d";
    }
    return key;
}

/** Where a toolbar button's press goes: the item found again by its place when pressed. */
struct ToolPress
{
    std::function<void(std::function<void()>)> later;
    int window;
    std::size_t index;
    long sub; // -1: the item itself
};

void Pressed(GtkWidget*, gpointer data)
{
    const ToolPress p = *static_cast<ToolPress*>(data);
    p.later([p] {
        Window* w = App().WindowWithNumber(p.window);
        std::shared_ptr<Toolbar> t = w != nullptr ? w->GetToolbar() : nullptr;
        if (!t)
            return;
        const std::vector<ToolbarItem*> items = t->VisibleItems();
        if (p.index >= items.size())
            return;
        ToolbarItem* item = items[p.index];
        if (p.sub >= 0)
        {
            auto* group = dynamic_cast<ToolbarItemGroup*>(item);
            if (group == nullptr || static_cast<std::size_t>(p.sub) >= group->Subitems().size())
                return;
            item = group->Subitems()[static_cast<std::size_t>(p.sub)].get();
        }
        item->Press();
    });
}

/** Calls visit with each visible item of the toolbar and the tool the shown bar holds for it, in order. */
template <class Visit>
void ForEachShownTool(const Toolbar& t, GtkWidget* shown, Visit visit)
{
    GList* tools = gtk_container_get_children(GTK_CONTAINER(shown));
    GList* l = tools;
    for (ToolbarItem* item : t.VisibleItems())
    {
        if (l == nullptr)
            break;
        GtkWidget* tool = GTK_WIDGET(l->data);
        l = l->next;
        visit(*item, tool);
    }
    g_list_free(tools);
}

/**
 * Gives a shown bar's group toggles the selection of their segments. A
 * click toggles a button by itself, whatever the model then decides, so
 * this runs on every sync; setting a toggle sends "clicked", which must
 * not press the item again.
 */
void SyncGroupSelections(const Toolbar& t, GtkWidget* shown)
{
    ForEachShownTool(t, shown, [](ToolbarItem& item, GtkWidget* tool) {
        auto* group = dynamic_cast<ToolbarItemGroup*>(&item);
        GtkWidget* row = group != nullptr ? gtk_bin_get_child(GTK_BIN(tool)) : nullptr;
        if (row == nullptr)
            return;
        GList* buttons = gtk_container_get_children(GTK_CONTAINER(row));
        std::size_t j = 0;
        for (GList* b = buttons; b != nullptr; b = b->next, ++j)
        {
            GtkWidget* button = GTK_WIDGET(b->data);
            if (!GTK_IS_TOGGLE_BUTTON(button))
                continue;
            g_signal_handlers_block_matched(button, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                            reinterpret_cast<gpointer>(&Pressed), nullptr);
            SetActive(button, GroupSegmentSelected(*group, j));
            g_signal_handlers_unblock_matched(button, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                              reinterpret_cast<gpointer>(&Pressed), nullptr);
        }
        g_list_free(buttons);
    });
}

/**
 * Whether an item shows as a tool button: one without a view, or one whose
 * view has no widget of its own (a view the model draws) but that has an
 * action; an empty place in the bar would leave its command out of reach.
 */
bool ShowsAsButton(const ToolbarItem& item)
{
    if (item.IsSeparator() || item.IsSpace() || dynamic_cast<const ToolbarItemGroup*>(&item) != nullptr)
        return false;
    const std::shared_ptr<View> view = item.GetView();
    return !view || (!ControlWidgets::ShowsAsWidget(*view) && !item.Action().empty());
}

/** An item's picture as an image widget; null without one. */
GtkWidget* ItemPicture(const ToolbarItem& item)
{
    GtkWidget* icon = nullptr;
    if (item.GetImage())
        if (cairo_surface_t* surface = RenderImage(*item.GetImage()))
        {
            icon = gtk_image_new_from_surface(surface);
            cairo_surface_destroy(surface);
        }
    return icon;
}

constexpr const char* kToolProgress = "kv-tool-progress";
constexpr const char* kToolPulse = "kv-tool-pulse";

/** The progress indicator a model-drawn item's view holds; null without one. */
ProgressIndicator* ItemProgress(const ToolbarItem& item)
{
    const std::shared_ptr<View> view = item.GetView();
    if (!view)
        return nullptr;
    for (const std::shared_ptr<View>& sub : view->Subviews())
        if (auto* p = dynamic_cast<ProgressIndicator*>(sub.get()))
            return p;
    return nullptr;
}

/**
 * Shows a tool button's bar as the model's indicator stands: shown while
 * the indicator is, its part done, or pulsing while indeterminate. This
 * runs on every sync, so it touches the bar only where it differs.
 */
void ShowToolProgress(GtkWidget* bar, const ProgressIndicator& p)
{
    const bool shown = !p.IsHiddenOrHasHiddenAncestor();
    if (gtk_widget_get_visible(bar) != static_cast<gboolean>(shown))
        gtk_widget_set_visible(bar, shown);
    if (gtk_widget_get_opacity(bar) != p.AlphaValue())
        gtk_widget_set_opacity(bar, p.AlphaValue());
    const bool pulsing = shown && p.IsIndeterminate() && p.IsAnimating();
    const guint pulse = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(bar), kToolPulse));
    if (pulsing && pulse == 0)
        g_object_set_data(G_OBJECT(bar), kToolPulse, GUINT_TO_POINTER(g_timeout_add(100, Pulse, bar)));
    else if (!pulsing && pulse != 0)
    {
        g_source_remove(pulse);
        g_object_set_data(G_OBJECT(bar), kToolPulse, nullptr);
    }
    const double fraction = p.IsIndeterminate() ? 0 : p.Fraction();
    if (!pulsing && gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)) != fraction)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), fraction);
}

/**
 * A tool button's picture with a thin bar under it for the progress
 * indicator of the item's view; the bar stays out of show_all, since it
 * shows only while the model's indicator does.
 */
GtkWidget* PictureWithProgress(GtkWidget* icon, const ProgressIndicator& p, GtkWidget*& bar)
{
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (icon != nullptr)
        gtk_box_pack_start(GTK_BOX(column), icon, FALSE, FALSE, 0);
    bar = gtk_progress_bar_new();
    SetClass(bar, "kv-control", true);
    gtk_widget_set_size_request(bar, std::max(1, static_cast<int>(std::lround(p.Frame().Width()))),
                                std::max(1, static_cast<int>(std::lround(p.Frame().Height()))));
    gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar), 0.1);
    gtk_widget_set_no_show_all(bar, TRUE);
    g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* b, gpointer) {
                         if (const guint pulse = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), kToolPulse)))
                             g_source_remove(pulse);
                         g_object_set_data(G_OBJECT(b), kToolPulse, nullptr);
                     }),
                     nullptr);
    gtk_box_pack_end(GTK_BOX(column), bar, FALSE, FALSE, 0);
    ShowToolProgress(bar, p);
    return column;
}

/** Gives a shown bar's buttons the state of their items' progress indicators. */
void SyncToolProgress(const Toolbar& t, GtkWidget* shown)
{
    ForEachShownTool(t, shown, [](const ToolbarItem& item, GtkWidget* tool) {
        if (auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(tool), kToolProgress)))
            if (const ProgressIndicator* p = ItemProgress(item))
                ShowToolProgress(bar, *p);
    });
}

GtkWidget* ToolButton(const ToolbarItem& item, const ToolPress& press)
{
    GtkWidget* icon = ItemPicture(item);
    GtkWidget* bar = nullptr;
    if (const ProgressIndicator* p = ItemProgress(item))
        icon = PictureWithProgress(icon, *p, bar);
    GtkToolItem* button = gtk_tool_button_new(icon, item.Label().c_str());
    if (bar != nullptr)
        g_object_set_data(G_OBJECT(button), kToolProgress, bar);
    // Named by its label even while the bar shows it with its picture only.
    if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(button)); inner != nullptr && !item.Label().empty())
        atk_object_set_name(gtk_widget_get_accessible(inner), item.Label().c_str());
    if (!item.ToolTip().empty())
        gtk_tool_item_set_tooltip_text(button, item.ToolTip().c_str());
    gtk_widget_set_sensitive(GTK_WIDGET(button), item.IsEnabled());
    g_signal_connect_data(button, "clicked", G_CALLBACK(Pressed), new ToolPress(press),
                          [](gpointer d, GClosure*) { delete static_cast<ToolPress*>(d); }, GConnectFlags(0));
    return GTK_WIDGET(button);
}

constexpr const char* kSegmentPicture = "kv-segment-picture";
constexpr const char* kSegmentLabel = "kv-segment-label";

/**
 * A group's segment: its picture and its label side by side, either of
 * which the bar's style may hide (StyleSegments), so that a group narrows
 * with the bar's buttons when their labels go. It keeps its label's name
 * for assistive technology while the label does not show.
 */
GtkWidget* SegmentButton(const ToolbarItem& sub)
{
    GtkWidget* b = gtk_toggle_button_new();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    if (GtkWidget* picture = ItemPicture(sub))
    {
        gtk_widget_set_no_show_all(picture, TRUE);
        gtk_widget_show(picture);
        gtk_box_pack_start(GTK_BOX(row), picture, FALSE, FALSE, 0);
        g_object_set_data(G_OBJECT(b), kSegmentPicture, picture);
    }
    if (!sub.Label().empty())
    {
        GtkWidget* label = gtk_label_new(sub.Label().c_str());
        gtk_widget_set_no_show_all(label, TRUE);
        gtk_widget_show(label);
        gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
        g_object_set_data(G_OBJECT(b), kSegmentLabel, label);
        atk_object_set_name(gtk_widget_get_accessible(b), sub.Label().c_str());
    }
    gtk_container_add(GTK_CONTAINER(b), row);
    return b;
}

/**
 * Shows the groups' segments as the bar shows its buttons: pictures only,
 * labels only or both. A segment without the part the style asks for
 * shows the other one, so that it never shows nothing.
 */
void StyleSegments(GtkToolbar* bar, GtkToolbarStyle style)
{
    for (int i = 0, n = gtk_toolbar_get_n_items(bar); i < n; ++i)
    {
        GtkWidget* row = gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(bar, i)));
        if (row == nullptr || !GTK_IS_BOX(row))
            continue;
        GList* buttons = gtk_container_get_children(GTK_CONTAINER(row));
        for (GList* l = buttons; l != nullptr; l = l->next)
        {
            auto* picture = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(l->data), kSegmentPicture));
            auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(l->data), kSegmentLabel));
            const bool showPicture = picture != nullptr && (style != GTK_TOOLBAR_TEXT || label == nullptr);
            const bool showLabel = label != nullptr && (style != GTK_TOOLBAR_ICONS || picture == nullptr);
            if (picture != nullptr)
                gtk_widget_set_visible(picture, showPicture);
            if (label != nullptr)
                gtk_widget_set_visible(label, showLabel);
        }
        g_list_free(buttons);
    }
}

/**
 * A toolbar item's widget is not under the shield that hands the window's
 * clicks to the model, so a text field there takes its press itself: it is
 * the model's own click at the field (which makes it first responder, with
 * the window's field editor), queued with the keys that follow it. Its
 * buttons' clicks reach the model as every control's do (ConnectActions).
 */
void ConnectViewInput(View& view, ControlWidgets::Shown& shown, const std::function<void(std::function<void()>)>& later)
{
    const ViewInput input{later, view.weak_from_this(), -1};
    if (dynamic_cast<TextField*>(&view) != nullptr && shown.inner != nullptr && GTK_IS_ENTRY(shown.inner))
        g_signal_connect_data(shown.inner, "button-press-event",
                              G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                                  const auto& in = *static_cast<const ViewInput*>(data);
                                  const std::shared_ptr<View> v = in.view.lock();
                                  Window* w = v != nullptr ? v->GetWindow() : nullptr;
                                  if (w != nullptr && e->type == GDK_BUTTON_PRESS && e->button == 1)
                                  {
                                      const Rect r = v->ConvertRectToView(v->Bounds(), nullptr);
                                      for (const EventType type : {EventType::LeftMouseDown, EventType::LeftMouseUp})
                                          App().PostEvent(Event::Mouse(type, w, Point{r.MidX(), r.MidY()}));
                                  }
                                  return TRUE; // the entry follows the model's editing, not the press
                              }),
                              new ViewInput(input), [](gpointer d, GClosure*) { delete static_cast<ViewInput*>(d); },
                              GConnectFlags(0));
}

} // namespace

GtkWidget* ControlWidgets::SyncToolbar(Window& w, GtkWidget* box, GtkWidget* shown)
{
    const std::shared_ptr<Toolbar> t = w.GetToolbar();
    if (!t || !t->IsVisible())
    {
        if (shown != nullptr)
        {
            toolbarKeys_.erase(shown);
            toolbarLabelledWidths_.erase(shown);
            toolbarShapes_.erase(shown);
            gtk_widget_destroy(shown);
        }
        return nullptr;
    }
    if (shown == nullptr)
    {
        shown = gtk_toolbar_new();
        gtk_widget_set_size_request(shown, -1, static_cast<int>(kToolbarHeight));
        gtk_toolbar_set_show_arrow(GTK_TOOLBAR(shown), FALSE);
        g_signal_connect(shown, "destroy", G_CALLBACK(+[](GtkWidget* bar, gpointer self) {
                             static_cast<ControlWidgets*>(self)->toolbarKeys_.erase(bar);
                             static_cast<ControlWidgets*>(self)->toolbarLabelledWidths_.erase(bar);
                             static_cast<ControlWidgets*>(self)->toolbarShapes_.erase(bar);
                         }),
                         this);
        gtk_box_pack_start(GTK_BOX(box), shown, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(box), shown, 0);
    }
    static constexpr GtkToolbarStyle kStyles[] = {GTK_TOOLBAR_BOTH, GTK_TOOLBAR_BOTH, GTK_TOOLBAR_ICONS, GTK_TOOLBAR_TEXT};
    const GtkToolbarStyle style = kStyles[static_cast<int>(t->DisplayMode())];
    const std::string key = ToolbarKey(*t);
    const std::string shape = ToolbarKey(*t, false);
    if (toolbarKeys_[shown] == key || toolbarShapes_[shown] == shape)
    {
        if (toolbarKeys_[shown] != key)
        {
            // Only enabled states changed: the buttons, in the order they were made, take them in place.
            toolbarKeys_[shown] = key;
            GList* tools = gtk_container_get_children(GTK_CONTAINER(shown));
            GList* l = tools;
            for (ToolbarItem* item : t->VisibleItems())
            {
                if (l == nullptr)
                    break;
                GtkWidget* tool = GTK_WIDGET(l->data);
                l = l->next;
                if (auto* group = dynamic_cast<ToolbarItemGroup*>(item))
                {
                    GtkWidget* row = gtk_bin_get_child(GTK_BIN(tool));
                    GList* buttons = row != nullptr ? gtk_container_get_children(GTK_CONTAINER(row)) : nullptr;
                    GList* b = buttons;
                    for (const auto& sub : group->Subitems())
                    {
                        if (b == nullptr)
                            break;
                        gtk_widget_set_sensitive(GTK_WIDGET(b->data), sub->IsEnabled());
                        b = b->next;
                    }
                    g_list_free(buttons);
                }
                else if (ShowsAsButton(*item))
                    gtk_widget_set_sensitive(tool, item->IsEnabled());
            }
            g_list_free(tools);
        }
        SyncGroupSelections(*t, shown);
        SyncToolProgress(*t, shown);
        for (ToolbarItem* item : t->VisibleItems())
            if (const std::shared_ptr<View> view = item->GetView(); view && WidgetOf(view.get()) != nullptr)
                Refresh(*view);
        FitToolbar(w, shown, style);
        return shown;
    }
    toolbarKeys_[shown] = key;
    toolbarShapes_[shown] = shape;
    GtkToolbar* bar = GTK_TOOLBAR(shown);
    gtk_toolbar_set_style(bar, style);
    toolbarLabelledWidths_.erase(shown);
    GList* old = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* l = old; l != nullptr; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    const std::vector<ToolbarItem*> items = t->VisibleItems();
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const ToolbarItem& item = *items[i];
        GtkToolItem* tool = nullptr;
        if (item.IsSeparator() || item.IsSpace())
        {
            // Spaces take the width the model gives them; a flexible one takes what is left.
            tool = gtk_separator_tool_item_new();
            gtk_separator_tool_item_set_draw(GTK_SEPARATOR_TOOL_ITEM(tool), item.IsSeparator());
            gtk_tool_item_set_expand(tool, item.IsFlexibleSpace());
            // A flexible one asks only for its least width: asking for what it was given
            // would keep the window from ever getting narrower.
            const double width = item.IsFlexibleSpace() ? item.PreferredWidth() : item.Frame().Width();
            if (!item.IsSeparator())
                gtk_widget_set_size_request(GTK_WIDGET(tool), std::max(0, static_cast<int>(std::lround(width))), -1);
        }
        else if (auto* group = dynamic_cast<const ToolbarItemGroup*>(&item))
        {
            tool = gtk_tool_item_new();
            GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            SetClass(row, "linked", true);
            for (std::size_t j = 0; j < group->Subitems().size(); ++j)
            {
                const ToolbarItem& sub = *group->Subitems()[j];
                // A segment shows whether it is selected, so it is a toggle.
                GtkWidget* b = SegmentButton(sub);
                SetActive(b, GroupSegmentSelected(*group, j));
                if (!sub.ToolTip().empty())
                    gtk_widget_set_tooltip_text(b, sub.ToolTip().c_str());
                gtk_widget_set_sensitive(b, sub.IsEnabled());
                g_signal_connect_data(b, "clicked", G_CALLBACK(Pressed),
                                      new ToolPress{later_, w.WindowNumber(), i, static_cast<long>(j)},
                                      [](gpointer d, GClosure*) { delete static_cast<ToolPress*>(d); },
                                      GConnectFlags(0));
                gtk_box_pack_start(GTK_BOX(row), b, FALSE, FALSE, 0);
            }
            gtk_container_add(GTK_CONTAINER(tool), row);
        }
        else if (const std::shared_ptr<View> view = item.GetView(); view && !ShowsAsButton(item))
        {
            // The item's view, realised as in a window, at the size the toolbar gives it.
            tool = gtk_tool_item_new();
            const int width = std::max(1, static_cast<int>(std::lround(item.Frame().Width())));
            const int height = std::max(1, static_cast<int>(std::lround(item.Frame().Height())));
            if (GtkWidget* widget = ShowsAsWidget(*view) ? Make(*view) : nullptr)
            {
                gtk_widget_set_size_request(widget, width, height);
                gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
                gtk_container_add(GTK_CONTAINER(tool), widget);
                ConnectViewInput(*view, *shown_.at(view.get()), later_);
            }
            else
                gtk_widget_set_size_request(GTK_WIDGET(tool), width, -1);
        }
        else
            tool = GTK_TOOL_ITEM(ToolButton(item, ToolPress{later_, w.WindowNumber(), i, -1}));
        gtk_toolbar_insert(bar, tool, -1);
    }
    gtk_widget_show_all(shown);
    FitToolbar(w, shown, style);
    return shown;
}

void ControlWidgets::FitToolbar(Window& w, GtkWidget* shown, GtkToolbarStyle style)
{
    // A bar asks its window for at least its own least width: labelled
    // buttons that do not fit would widen the window, and it would stay so.
    // Without their labels (still their tooltips and accessible names) they
    // fit, the groups' segments showing their pictures too, and the labels
    // come back once the window has room for them.
    GtkToolbar* bar = GTK_TOOLBAR(shown);
    if (style != GTK_TOOLBAR_BOTH)
    {
        StyleSegments(bar, style);
        return;
    }
    auto known = toolbarLabelledWidths_.find(shown);
    if (known == toolbarLabelledWidths_.end())
    {
        gtk_toolbar_set_style(bar, GTK_TOOLBAR_BOTH);
        StyleSegments(bar, GTK_TOOLBAR_BOTH);
        gint least = 0;
        gtk_widget_get_preferred_width(shown, &least, nullptr);
        known = toolbarLabelledWidths_.emplace(shown, least).first;
    }
    // A button without a picture would show nothing without its label.
    bool pictured = true;
    for (int i = 0, n = gtk_toolbar_get_n_items(bar); i < n && pictured; ++i)
        if (GtkToolItem* tool = gtk_toolbar_get_nth_item(bar, i); GTK_IS_TOOL_BUTTON(tool))
            pictured = gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(tool)) != nullptr;
    const double room = w.ContentView() != nullptr ? w.ContentView()->Frame().Width() : 0;
    const GtkToolbarStyle wanted =
        pictured && room > 0 && known->second > room ? GTK_TOOLBAR_ICONS : GTK_TOOLBAR_BOTH;
    if (gtk_toolbar_get_style(bar) != wanted)
        gtk_toolbar_set_style(bar, wanted);
    StyleSegments(bar, wanted);
}

// ---- Looking up ----

GtkWidget* ControlWidget(GtkRealiser& realiser, const View& view)
{
    auto* r = dynamic_cast<Realiser*>(&realiser);
    return r != nullptr ? r->Controls().WidgetOf(&view) : nullptr;
}

GtkWidget* ComboListWindow(GtkRealiser& realiser, const View& combo)
{
    auto* r = dynamic_cast<Realiser*>(&realiser);
    return r != nullptr ? r->Controls().ComboListOf(&combo) : nullptr;
}

GtkWidget* ToolbarWidget(GtkRealiser& realiser, const Window& window)
{
    auto* r = dynamic_cast<Realiser*>(&realiser);
    return r != nullptr ? r->ToolbarOf(window) : nullptr;
}

} // namespace platform::ui::gtk
