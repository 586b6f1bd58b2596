#include "ui/Control.h"
#include "ui/gtk/GtkRealiserImpl.h"

namespace platform::ui::gtk {

namespace {

/**
 * The control that takes typed text in the window now: an editable text
 * field or text view with the keyboard, or the control editing through the
 * window's field editor (a table's cell). Null when keys are no text there.
 */
Responder* TextTarget(Window& w, bool& secure)
{
    Responder* r = w.FirstResponder();
    secure = false;
    if (auto* field = dynamic_cast<TextField*>(r))
    {
        secure = field->IsSecure();
        return field->IsEditable() && field->IsEnabled() ? field : nullptr;
    }
    if (auto* text = dynamic_cast<TextView*>(r))
        return text->IsEditable() ? text : nullptr;
    if (FieldEditor* editor = w.GetFieldEditor(false); editor != nullptr && editor->Client() == r && r != nullptr)
    {
        secure = editor->IsSecure();
        return editor->IsEditable() ? r : nullptr;
    }
    return nullptr;
}

} // namespace

TextInput::TextInput(Realiser& owner) : owner_(owner), im_(gtk_im_multicontext_new())
{
    g_signal_connect(im_, "commit", G_CALLBACK(Committed), this);
    g_signal_connect(im_, "preedit-changed", G_CALLBACK(PreeditChanged), this);
}

TextInput::~TextInput()
{
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
}

bool TextInput::Filter(Window& target, GtkWidget* top, GdkEventKey* e)
{
    bool secure = false;
    const Responder* field = TextTarget(target, secure);
    if (field != field_ || target.WindowNumber() != window_)
    {
        // Another control takes the text: a composition under way ends unfinished.
        if (focused_)
        {
            gtk_im_context_reset(im_);
            gtk_im_context_focus_out(im_);
            focused_ = false;
        }
        field_ = field;
        window_ = target.WindowNumber();
    }
    if (field == nullptr || top == nullptr)
        return false;
    GdkWindow* client = gtk_widget_get_window(top);
    if (client != client_)
    {
        gtk_im_context_set_client_window(im_, client);
        client_ = client;
    }
    if (!focused_)
    {
        // A secret is typed with the method's password purpose: it neither learns nor suggests it.
        g_object_set(im_, "input-purpose", secure ? GTK_INPUT_PURPOSE_PASSWORD : GTK_INPUT_PURPOSE_FREE_FORM,
                     "input-hints", secure ? GTK_INPUT_HINT_NO_SPELLCHECK : GTK_INPUT_HINT_NONE, nullptr);
        gtk_im_context_focus_in(im_);
        focused_ = true;
    }
    return gtk_im_context_filter_keypress(im_, e) != FALSE;
}

void TextInput::FocusLeft()
{
    if (!focused_)
        return;
    gtk_im_context_focus_out(im_);
    focused_ = false;
    field_ = nullptr;
}

void TextInput::Post(short kind, std::string text, long caret)
{
    Window* w = owner_.App().WindowWithNumber(window_);
    if (w == nullptr)
        return;
    Event e = Event::Key(EventType::KeyDown, w, std::move(text), 0, 0);
    e.subtype = kind;
    e.data1 = caret;
    owner_.PostInput(e);
}

void TextInput::Committed(GtkIMContext*, gchar* text, gpointer self)
{
    static_cast<TextInput*>(self)->Post(kKeyEventCommittedText, text != nullptr ? text : "", 0);
}

void TextInput::PreeditChanged(GtkIMContext* im, gpointer self)
{
    gchar* text = nullptr;
    gint caret = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &caret);
    static_cast<TextInput*>(self)->Post(kKeyEventMarkedText, text != nullptr ? text : "", caret);
    g_free(text);
}

} // namespace platform::ui::gtk
