#include "ui/gtk/GtkAccessibleElements.h"

#include <gtk/gtk-a11y.h>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::ui::gtk {
namespace {

/** What an area shows, kept on the widget. */
struct AreaState
{
    std::optional<AccessibleElement> content;
    std::function<void(std::function<void()>)> later;
    AtkObject* accessible = nullptr; // the area's own, once made; not owned
};

GQuark StateQuark()
{
    static const GQuark quark = g_quark_from_static_string("kv-view-area-content");
    return quark;
}

AreaState* StateOf(GtkWidget* area)
{
    return area != nullptr ? static_cast<AreaState*>(g_object_get_qdata(G_OBJECT(area), StateQuark())) : nullptr;
}

} // namespace

/**
 * Where an accessible object stands in its area's content: the path of
 * child indexes from the content's root. Each query resolves the path in
 * the content the area has now, so a press always reaches the part shown
 * now; an object whose part went away is defunct.
 */
struct AccessiblePlace
{
    GtkWidget* area = nullptr; // cleared when the area goes
    std::vector<std::size_t> path;
    bool defunct = false;
    std::vector<AtkObject*> kids; // made when first asked for, owned
    bool built = false;
};

} // namespace platform::ui::gtk

using platform::ui::AccessibleElement;
using platform::ui::AccessibleRole;
using platform::ui::gtk::AccessiblePlace;

struct KvElement
{
    AtkObject parent;
    AccessiblePlace* place;
};
struct KvElementClass
{
    AtkObjectClass parent_class;
};
struct KvViewAreaAccessible
{
    GtkWidgetAccessible parent;
    AccessiblePlace* place;
};
struct KvViewAreaAccessibleClass
{
    GtkWidgetAccessibleClass parent_class;
};
struct KvViewArea
{
    GtkDrawingArea parent;
};
struct KvViewAreaClass
{
    GtkDrawingAreaClass parent_class;
};
struct KvContentLabelAccessible
{
    GtkLabelAccessible parent;
    AccessiblePlace* place;
};
struct KvContentLabelAccessibleClass
{
    GtkLabelAccessibleClass parent_class;
};
struct KvContentLabel
{
    GtkLabel parent;
};
struct KvContentLabelClass
{
    GtkLabelClass parent_class;
};

static void kv_element_component_init(AtkComponentIface* iface);
static void kv_element_action_init(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(KvElement, kv_element, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, kv_element_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, kv_element_action_init))
// A view drawn as one element (a drawn button) is pressed through the area's own object.
G_DEFINE_TYPE_WITH_CODE(KvViewAreaAccessible, kv_view_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, kv_element_action_init))
G_DEFINE_TYPE(KvViewArea, kv_view_area, GTK_TYPE_DRAWING_AREA)
// A label that takes presses (a link) keeps its text for reading and is pressed through its own object.
G_DEFINE_TYPE_WITH_CODE(KvContentLabelAccessible, kv_content_label_accessible, GTK_TYPE_LABEL_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, kv_element_action_init))
G_DEFINE_TYPE(KvContentLabel, kv_content_label, GTK_TYPE_LABEL)

namespace {

/**
 * The state set of an object whose widget or part has gone: defunct, and
 * transient too. The accessibility bridge takes the objects it hears of
 * into its cache on a later turn; one that went in between (a pop-up shown
 * and closed at once, whose window it queued twice) it would otherwise
 * still take in, with no watch on its end, and keep listing it after it is
 * freed. A transient object it leaves out.
 */
AtkStateSet* GoneStateSet()
{
    AtkStateSet* set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    atk_state_set_add_state(set, ATK_STATE_TRANSIENT);
    return set;
}

AccessiblePlace* PlaceOf(AtkObject* o)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(o, kv_element_get_type()))
        return reinterpret_cast<KvElement*>(o)->place;
    if (G_TYPE_CHECK_INSTANCE_TYPE(o, kv_view_area_accessible_get_type()))
        return reinterpret_cast<KvViewAreaAccessible*>(o)->place;
    if (G_TYPE_CHECK_INSTANCE_TYPE(o, kv_content_label_accessible_get_type()))
        return reinterpret_cast<KvContentLabelAccessible*>(o)->place;
    return nullptr;
}

const AccessibleElement* Resolve(const AccessiblePlace* p)
{
    if (p == nullptr || p->defunct)
        return nullptr;
    auto* state = platform::ui::gtk::StateOf(p->area);
    if (state == nullptr || !state->content)
        return nullptr;
    const AccessibleElement* e = &*state->content;
    for (std::size_t i : p->path)
    {
        if (i >= e->children.size())
            return nullptr;
        e = &e->children[i];
    }
    return e;
}

AtkRole RoleOf(const AccessibleElement& e)
{
    switch (e.role)
    {
    case AccessibleRole::Menu: return ATK_ROLE_MENU;
    // An item that opens a menu is that menu, with the menu's items under it.
    case AccessibleRole::MenuItem: return e.hasSubmenu ? ATK_ROLE_MENU : ATK_ROLE_MENU_ITEM;
    case AccessibleRole::Separator: return ATK_ROLE_SEPARATOR;
    case AccessibleRole::List: return ATK_ROLE_LIST;
    case AccessibleRole::ListItem: return ATK_ROLE_LIST_ITEM;
    case AccessibleRole::Button: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::Link: return ATK_ROLE_LINK;
    case AccessibleRole::Panel: break;
    }
    return ATK_ROLE_PANEL;
}

/** The parts' objects of a place go: each becomes defunct (and its own parts with it). */
void Drop(AccessiblePlace& place)
{
    for (AtkObject* kid : place.kids)
    {
        AccessiblePlace* p = PlaceOf(kid);
        p->defunct = true;
        Drop(*p);
        atk_object_notify_state_change(kid, ATK_STATE_DEFUNCT, TRUE);
        g_object_unref(kid);
    }
    place.kids.clear();
    place.built = false;
}

void Build(AtkObject* self, AccessiblePlace& place)
{
    if (place.built)
        return;
    place.built = true;
    const AccessibleElement* e = Resolve(&place);
    const std::size_t count = e != nullptr ? e->children.size() : 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        auto* kid = static_cast<KvElement*>(g_object_new(kv_element_get_type(), nullptr));
        kid->place->area = place.area;
        if (place.area != nullptr)
            g_object_add_weak_pointer(G_OBJECT(place.area), reinterpret_cast<gpointer*>(&kid->place->area));
        kid->place->path = place.path;
        kid->place->path.push_back(i);
        atk_object_set_parent(ATK_OBJECT(kid), self);
        place.kids.push_back(ATK_OBJECT(kid));
    }
}

gint ChildCount(AtkObject* self)
{
    const AccessibleElement* e = Resolve(PlaceOf(self));
    return e != nullptr ? static_cast<gint>(e->children.size()) : 0;
}

AtkObject* RefChild(AtkObject* self, gint i)
{
    AccessiblePlace* place = PlaceOf(self);
    if (place == nullptr || i < 0)
        return nullptr;
    Build(self, *place);
    if (static_cast<std::size_t>(i) >= place->kids.size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(place->kids[static_cast<std::size_t>(i)]));
}

bool SameShape(const AccessibleElement& a, const AccessibleElement& b)
{
    if (RoleOf(a) != RoleOf(b) || a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!SameShape(a.children[i], b.children[i]))
            return false;
    return true;
}

/** Tells of the names and states that changed, for the objects made so far. */
void NotifyChanges(AtkObject* obj, const AccessiblePlace& place, const AccessibleElement& was, const AccessibleElement& now)
{
    if (was.name != now.name)
        g_object_notify(G_OBJECT(obj), "accessible-name");
    if (was.enabled != now.enabled)
    {
        atk_object_notify_state_change(obj, ATK_STATE_ENABLED, now.enabled);
        atk_object_notify_state_change(obj, ATK_STATE_SENSITIVE, now.enabled);
    }
    if (was.selected != now.selected)
        atk_object_notify_state_change(obj, ATK_STATE_SELECTED, now.selected);
    if (was.expanded != now.expanded)
        atk_object_notify_state_change(obj, ATK_STATE_EXPANDED, now.expanded);
    if (was.focused != now.focused)
        atk_object_notify_state_change(obj, ATK_STATE_FOCUSED, now.focused);
    for (std::size_t i = 0; i < place.kids.size() && i < now.children.size(); ++i)
        NotifyChanges(place.kids[i], *PlaceOf(place.kids[i]), was.children[i], now.children[i]);
}

/** The area's place in its window's X window and on the screen. */
bool AreaOrigin(GtkWidget* area, AtkCoordType coords, gint& x, gint& y)
{
    if (area == nullptr || !gtk_widget_get_realized(area))
        return false;
    GtkWidget* top = gtk_widget_get_toplevel(area);
    GdkWindow* window = gtk_widget_get_window(top);
    if (window == nullptr || !gtk_widget_translate_coordinates(area, top, 0, 0, &x, &y))
        return false;
    if (coords == ATK_XY_SCREEN)
    {
        gint ox = 0, oy = 0;
        gdk_window_get_origin(window, &ox, &oy);
        x += ox;
        y += oy;
    }
    return true;
}

} // namespace

// ---- A part ----

static void kv_element_init(KvElement* self)
{
    self->place = new AccessiblePlace;
}

static void kv_element_finalize(GObject* object)
{
    auto* self = reinterpret_cast<KvElement*>(object);
    Drop(*self->place);
    if (self->place->area != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(self->place->area), reinterpret_cast<gpointer*>(&self->place->area));
    delete self->place;
    G_OBJECT_CLASS(kv_element_parent_class)->finalize(object);
}

static const gchar* kv_element_get_name(AtkObject* o)
{
    const AccessibleElement* e = Resolve(PlaceOf(o));
    return e != nullptr ? e->name.c_str() : nullptr;
}

static AtkRole kv_element_get_role(AtkObject* o)
{
    const AccessibleElement* e = Resolve(PlaceOf(o));
    return e != nullptr ? RoleOf(*e) : ATK_ROLE_INVALID;
}

static gint kv_element_get_index_in_parent(AtkObject* o)
{
    const AccessiblePlace* p = PlaceOf(o);
    return p->defunct || p->path.empty() ? -1 : static_cast<gint>(p->path.back());
}

static AtkStateSet* kv_element_ref_state_set(AtkObject* o)
{
    const AccessiblePlace* place = PlaceOf(o);
    const AccessibleElement* e = Resolve(place);
    if (e == nullptr)
        return GoneStateSet();
    AtkStateSet* set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    if (gtk_widget_get_mapped(place->area))
    {
        GtkAllocation a;
        gtk_widget_get_allocation(place->area, &a);
        const platform::ui::Rect shown(0, 0, a.width, a.height);
        if (!e->frame.IsEmpty() && shown.Intersects(e->frame))
            atk_state_set_add_state(set, ATK_STATE_SHOWING);
    }
    if (e->role == AccessibleRole::Separator)
        return set;
    if (e->enabled)
    {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    if (e->role == AccessibleRole::MenuItem || e->role == AccessibleRole::ListItem)
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (e->selected)
        atk_state_set_add_state(set, ATK_STATE_SELECTED);
    if (e->hasSubmenu)
        atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
    if (e->expanded)
        atk_state_set_add_state(set, ATK_STATE_EXPANDED);
    if (e->focused)
        atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    return set;
}

static void kv_element_class_init(KvElementClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = kv_element_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = kv_element_get_name;
    atk->get_role = kv_element_get_role;
    atk->get_n_children = ChildCount;
    atk->ref_child = RefChild;
    atk->get_index_in_parent = kv_element_get_index_in_parent;
    atk->ref_state_set = kv_element_ref_state_set;
}

static void kv_element_get_extents(AtkComponent* c, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    *x = *y = *width = *height = -1;
    const AccessiblePlace* place = PlaceOf(ATK_OBJECT(c));
    const AccessibleElement* e = Resolve(place);
    gint ox = 0, oy = 0;
    if (e == nullptr || !AreaOrigin(place->area, coords, ox, oy))
        return;
    *x = ox + static_cast<gint>(std::lround(e->frame.MinX()));
    *y = oy + static_cast<gint>(std::lround(e->frame.MinY()));
    *width = static_cast<gint>(std::lround(e->frame.Width()));
    *height = static_cast<gint>(std::lround(e->frame.Height()));
}

static void kv_element_component_init(AtkComponentIface* iface)
{
    iface->get_extents = kv_element_get_extents;
}

static gint kv_element_get_n_actions(AtkAction* a)
{
    const AccessibleElement* e = Resolve(PlaceOf(ATK_OBJECT(a)));
    return e != nullptr && e->press ? 1 : 0;
}

static const gchar* kv_element_action_name(AtkAction* a, gint i)
{
    return i == 0 && kv_element_get_n_actions(a) == 1 ? "click" : nullptr;
}

static gboolean kv_element_do_action(AtkAction* a, gint i)
{
    const AccessiblePlace* place = PlaceOf(ATK_OBJECT(a));
    const AccessibleElement* e = Resolve(place);
    auto* state = platform::ui::gtk::StateOf(place->area);
    if (i != 0 || e == nullptr || !e->press || state == nullptr || !state->later)
        return FALSE;
    // The press is the user's input: it reaches the model on its own loop.
    state->later(e->press);
    return TRUE;
}

static void kv_element_action_init(AtkActionIface* iface)
{
    iface->get_n_actions = kv_element_get_n_actions;
    iface->get_name = kv_element_action_name;
    iface->do_action = kv_element_do_action;
}

// ---- The area's own accessible object ----

static void kv_view_area_accessible_init(KvViewAreaAccessible* self)
{
    self->place = new AccessiblePlace;
}

static void kv_view_area_accessible_initialize(AtkObject* o, gpointer data)
{
    ATK_OBJECT_CLASS(kv_view_area_accessible_parent_class)->initialize(o, data);
    AccessiblePlace* place = PlaceOf(o);
    place->area = GTK_WIDGET(data);
    g_object_add_weak_pointer(G_OBJECT(place->area), reinterpret_cast<gpointer*>(&place->area));
    if (auto* state = platform::ui::gtk::StateOf(place->area))
        state->accessible = o;
}

static void kv_view_area_accessible_finalize(GObject* object)
{
    AccessiblePlace* place = PlaceOf(ATK_OBJECT(object));
    Drop(*place);
    if (place->area != nullptr)
    {
        if (auto* state = platform::ui::gtk::StateOf(place->area); state != nullptr && state->accessible == ATK_OBJECT(object))
            state->accessible = nullptr;
        g_object_remove_weak_pointer(G_OBJECT(place->area), reinterpret_cast<gpointer*>(&place->area));
    }
    delete place;
    G_OBJECT_CLASS(kv_view_area_accessible_parent_class)->finalize(object);
}

static const gchar* kv_view_area_accessible_get_name(AtkObject* o)
{
    const AccessibleElement* e = Resolve(PlaceOf(o));
    if (e != nullptr && !e->name.empty())
        return e->name.c_str();
    return ATK_OBJECT_CLASS(kv_view_area_accessible_parent_class)->get_name(o);
}

static AtkRole kv_view_area_accessible_get_role(AtkObject* o)
{
    const AccessibleElement* e = Resolve(PlaceOf(o));
    return e != nullptr ? RoleOf(*e) : ATK_OBJECT_CLASS(kv_view_area_accessible_parent_class)->get_role(o);
}

static AtkStateSet* kv_view_area_accessible_ref_state_set(AtkObject* o)
{
    AtkStateSet* set = ATK_OBJECT_CLASS(kv_view_area_accessible_parent_class)->ref_state_set(o);
    // The model's keyboard focus on a drawn element (the area itself never takes GTK's).
    if (const AccessibleElement* e = Resolve(PlaceOf(o)); e != nullptr && e->focusable)
    {
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
        if (e->focused)
            atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    }
    return set;
}

static void kv_view_area_accessible_class_init(KvViewAreaAccessibleClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = kv_view_area_accessible_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = kv_view_area_accessible_initialize;
    atk->get_name = kv_view_area_accessible_get_name;
    atk->get_role = kv_view_area_accessible_get_role;
    atk->ref_state_set = kv_view_area_accessible_ref_state_set;
    atk->get_n_children = ChildCount;
    atk->ref_child = RefChild;
}

// ---- A label's own accessible object ----

static void kv_content_label_accessible_init(KvContentLabelAccessible* self)
{
    self->place = new AccessiblePlace;
}

static void kv_content_label_accessible_initialize(AtkObject* o, gpointer data)
{
    ATK_OBJECT_CLASS(kv_content_label_accessible_parent_class)->initialize(o, data);
    AccessiblePlace* place = PlaceOf(o);
    place->area = GTK_WIDGET(data);
    g_object_add_weak_pointer(G_OBJECT(place->area), reinterpret_cast<gpointer*>(&place->area));
    if (auto* state = platform::ui::gtk::StateOf(place->area))
        state->accessible = o;
}

static void kv_content_label_accessible_finalize(GObject* object)
{
    AccessiblePlace* place = PlaceOf(ATK_OBJECT(object));
    if (place->area != nullptr)
    {
        if (auto* state = platform::ui::gtk::StateOf(place->area); state != nullptr && state->accessible == ATK_OBJECT(object))
            state->accessible = nullptr;
        g_object_remove_weak_pointer(G_OBJECT(place->area), reinterpret_cast<gpointer*>(&place->area));
    }
    delete place;
    G_OBJECT_CLASS(kv_content_label_accessible_parent_class)->finalize(object);
}

static const gchar* kv_content_label_accessible_get_name(AtkObject* o)
{
    const AccessibleElement* e = Resolve(PlaceOf(o));
    if (e != nullptr && !e->name.empty())
        return e->name.c_str();
    return ATK_OBJECT_CLASS(kv_content_label_accessible_parent_class)->get_name(o);
}

static AtkRole kv_content_label_accessible_get_role(AtkObject* o)
{
    const AccessibleElement* e = Resolve(PlaceOf(o));
    return e != nullptr ? RoleOf(*e) : ATK_OBJECT_CLASS(kv_content_label_accessible_parent_class)->get_role(o);
}

static AtkStateSet* kv_content_label_accessible_ref_state_set(AtkObject* o)
{
    // A label's object answers no state set at all once its widget is gone; this one is defunct then.
    if (gtk_accessible_get_widget(GTK_ACCESSIBLE(o)) == nullptr)
        return GoneStateSet();
    AtkStateSet* set = ATK_OBJECT_CLASS(kv_content_label_accessible_parent_class)->ref_state_set(o);
    // The model's keyboard focus (a label never takes GTK's).
    if (const AccessibleElement* e = Resolve(PlaceOf(o)); e != nullptr && e->focusable)
    {
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
        if (e->focused)
            atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    }
    return set;
}

static void kv_content_label_accessible_class_init(KvContentLabelAccessibleClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = kv_content_label_accessible_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = kv_content_label_accessible_initialize;
    atk->get_name = kv_content_label_accessible_get_name;
    atk->get_role = kv_content_label_accessible_get_role;
    atk->ref_state_set = kv_content_label_accessible_ref_state_set;
}

static void kv_content_label_init(KvContentLabel* self)
{
    g_object_set_qdata_full(G_OBJECT(self), platform::ui::gtk::StateQuark(), new platform::ui::gtk::AreaState,
                            [](gpointer p) { delete static_cast<platform::ui::gtk::AreaState*>(p); });
}

static void kv_content_label_class_init(KvContentLabelClass* klass)
{
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), kv_content_label_accessible_get_type());
}

// ---- The area ----

static void kv_view_area_init(KvViewArea* self)
{
    g_object_set_qdata_full(G_OBJECT(self), platform::ui::gtk::StateQuark(), new platform::ui::gtk::AreaState,
                            [](gpointer p) { delete static_cast<platform::ui::gtk::AreaState*>(p); });
}

static void kv_view_area_class_init(KvViewAreaClass* klass)
{
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), kv_view_area_accessible_get_type());
}

namespace platform::ui::gtk {

namespace {
using StateSetOf = AtkStateSet* (*)(AtkObject*);

/** The classes' own answers, by the class that was given the guard in its place. */
std::unordered_map<GType, StateSetOf>& OwnStateSets()
{
    static std::unordered_map<GType, StateSetOf> own;
    return own;
}

AtkStateSet* StateSetOfGone(AtkObject* o)
{
    if (gtk_accessible_get_widget(GTK_ACCESSIBLE(o)) == nullptr)
        return GoneStateSet();
    // The nearest guarded class is the one whose answer this object's class
    // took over; a class that asks its parent's answer (through the guard
    // now in the parent's place) is answered by the next guarded one above.
    thread_local std::vector<std::pair<AtkObject*, GType>> asking;
    GType from = G_OBJECT_TYPE(o);
    if (!asking.empty() && asking.back().first == o)
        from = g_type_parent(asking.back().second);
    for (GType t = from; t != 0; t = g_type_parent(t))
        if (const auto found = OwnStateSets().find(t); found != OwnStateSets().end())
        {
            asking.emplace_back(o, t);
            AtkStateSet* set = found->second(o);
            asking.pop_back();
            return set;
        }
    return atk_state_set_new();
}

void GuardClasses(GType type)
{
    // Only classes made already: one made later takes its parent's guard or,
    // with an answer of its own, is guarded at the next call.
    if (auto* atk = static_cast<AtkObjectClass*>(g_type_class_peek(type));
        atk != nullptr && atk->ref_state_set != &StateSetOfGone)
    {
        OwnStateSets()[type] = atk->ref_state_set;
        atk->ref_state_set = &StateSetOfGone;
    }
    guint n = 0;
    GType* children = g_type_children(type, &n);
    for (guint k = 0; k < n; ++k)
        GuardClasses(children[k]);
    g_free(children);
}
} // namespace

void GuardGoneWidgetsAccessibles()
{
    // The classes of the widgets about to go are all made by now.
    for (GType type : {GTK_TYPE_LABEL_ACCESSIBLE, GTK_TYPE_ENTRY_ACCESSIBLE, GTK_TYPE_TEXT_VIEW_ACCESSIBLE})
        g_type_class_unref(g_type_class_ref(type));
    GuardClasses(GTK_TYPE_ACCESSIBLE);
}

GtkWidget* NewViewArea()
{
    return GTK_WIDGET(g_object_new(kv_view_area_get_type(), nullptr));
}

GtkWidget* NewContentLabel(std::optional<AccessibleElement> content,
                           const std::function<void(std::function<void()>)>& later)
{
    GtkWidget* label = GTK_WIDGET(g_object_new(kv_content_label_get_type(), nullptr));
    // Known before anyone reads the label, who keeps the role first read.
    SetViewAreaContent(label, std::move(content), later);
    return label;
}

void SetViewAreaContent(GtkWidget* area, std::optional<AccessibleElement> content,
                        const std::function<void(std::function<void()>)>& later)
{
    AreaState* state = StateOf(area);
    if (state == nullptr)
        return;
    state->later = later;
    if (state->accessible == nullptr)
    {
        // No one reads the area yet: what it has is read when asked.
        state->content = std::move(content);
        return;
    }
    if (!content && !state->content)
        return;
    AtkObject* acc = state->accessible;
    AccessiblePlace& root = *PlaceOf(acc);
    std::optional<AccessibleElement> was = std::move(state->content);
    state->content = std::move(content);
    if (was && state->content && SameShape(*was, *state->content))
    {
        NotifyChanges(acc, root, *was, *state->content);
        return;
    }
    // Other parts: the old objects go, the new ones are announced.
    const std::vector<AtkObject*> old = root.kids;
    for (std::size_t i = old.size(); i-- > 0;)
        g_signal_emit_by_name(acc, "children-changed::remove", static_cast<gint>(i), old[i]);
    Drop(root);
    const gint count = ChildCount(acc);
    for (gint i = 0; i < count; ++i)
    {
        AtkObject* kid = RefChild(acc, i);
        g_signal_emit_by_name(acc, "children-changed::add", i, kid);
        g_object_unref(kid);
    }
    g_object_notify(G_OBJECT(acc), "accessible-name");
    g_object_notify(G_OBJECT(acc), "accessible-role");
}

} // namespace platform::ui::gtk
