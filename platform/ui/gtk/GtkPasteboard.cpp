// The general pasteboard as the X CLIPBOARD selection: what the program
// puts is offered under every declared type (and the usual text and
// file-list targets), and what another program put is taken in before the
// program reads.


#include <algorithm>
#include <cstring>

#include "ui/gtk/GtkRealiserImpl.h"

// Xlib last: its macros (Above, Below, None, ...) clash with the model's names.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

namespace platform::ui::gtk {

namespace {

// Data of one type taken from another program is capped: the selection
// comes from outside.
constexpr std::size_t kMaxImportedBytes = 16u << 20;

const char* const kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT",
                                    "COMPOUND_TEXT"};
const char* const kUriListTarget = "text/uri-list";
// The file managers' own form of a file list: "copy" or "cut", then one URI a line.
const char* const kCopiedFilesTarget = "x-special/gnome-copied-files";
// Targets that describe the selection rather than hold its data.
const char* const kMetaTargets[] = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_PROPERTY",
                                    "INSERT_SELECTION", "CLIPBOARD_MANAGER"};

bool IsTextTarget(const std::string& name)
{
    return std::any_of(std::begin(kTextTargets), std::end(kTextTargets), [&](const char* t) { return name == t; });
}

bool IsMetaTarget(const std::string& name)
{
    return std::any_of(std::begin(kMetaTargets), std::end(kMetaTargets), [&](const char* t) { return name == t; });
}

std::string AtomName(GdkAtom atom)
{
    gchar* name = gdk_atom_name(atom);
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
}

} // namespace

ClipboardBridge::ClipboardBridge(Realiser& owner)
    : owner_(owner), clipboard_(gtk_clipboard_get_for_display(owner.Display(), GDK_SELECTION_CLIPBOARD)),
      token_(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)))
{
    // The selection callbacks get the owner object; it leads back here.
    g_object_set_data(token_, "kv-bridge", this);
    ownerChangeHandler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(OwnerChanged), this);
}

ClipboardBridge::~ClipboardBridge()
{
    g_signal_handler_disconnect(clipboard_, ownerChangeHandler_);
    if (gtk_clipboard_get_owner(clipboard_) == token_)
    {
        importing_ = true; // the clear callback must not count it as another program's
        gtk_clipboard_clear(clipboard_);
    }
    g_object_unref(token_);
}

bool ClipboardBridge::Serves(const Pasteboard& board) const
{
    return &board == &Pasteboard::General() && owner_.OnMainThread();
}

unsigned long ClipboardBridge::SelectionOwner() const
{
    GdkDisplay* d = owner_.Display();
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(d), gdk_x11_get_xatom_by_name_for_display(d, "CLIPBOARD"));
}

void ClipboardBridge::DidChange(Pasteboard& board)
{
    if (!Serves(board) || importing_)
        return;
    Publish(board);
}

void ClipboardBridge::Publish(Pasteboard& board)
{
    importing_ = true; // reading the types must not take in the selection we replace
    const std::vector<std::string> types = board.Types();
    std::vector<std::string> targets;
    offered_.clear();
    auto offer = [&](const std::string& target, const std::string& type) {
        if (std::find(targets.begin(), targets.end(), target) != targets.end())
            return;
        targets.push_back(target);
        offered_.push_back(type);
    };
    for (const std::string& t : types)
    {
        offer(t, t);
        if (t == kStringPboardType)
            for (const char* text : kTextTargets)
                offer(text, t);
        if (t == kFilenamesPboardType)
        {
            offer(kUriListTarget, t);
            offer(kCopiedFilesTarget, t);
        }
    }
    std::vector<GtkTargetEntry> entries;
    for (std::size_t i = 0; i < targets.size(); ++i)
        entries.push_back(GtkTargetEntry{const_cast<gchar*>(targets[i].c_str()), 0, static_cast<guint>(i)});
    if (entries.empty())
    {
        if (gtk_clipboard_get_owner(clipboard_) == token_)
            gtk_clipboard_clear(clipboard_);
        owned_ = false;
    }
    else
        owned_ = gtk_clipboard_set_with_owner(clipboard_, entries.data(), static_cast<guint>(entries.size()), GetData,
                                              Cleared, token_) != FALSE;
    importing_ = false;
    foreignChanged_ = false;
    importedOwner_ = SelectionOwner();
}

void ClipboardBridge::GetData(GtkClipboard*, GtkSelectionData* data, guint info, gpointer token)
{
    auto* bridge = static_cast<ClipboardBridge*>(g_object_get_data(G_OBJECT(token), "kv-bridge"));
    if (bridge == nullptr)
        return;
    if (info >= bridge->offered_.size())
        return;
    const std::string type = bridge->offered_[info];
    const std::string target = AtomName(gtk_selection_data_get_target(data));
    Pasteboard& board = Pasteboard::General();
    if (type == kStringPboardType && IsTextTarget(target))
    {
        if (auto text = board.StringForType(type))
            gtk_selection_data_set_text(data, text->c_str(), static_cast<gint>(text->size()));
        return;
    }
    if (target == kCopiedFilesTarget)
    {
        auto names = board.Filenames();
        if (!names)
            return;
        // Always a copy: the program's files leave its data folder only through its own commands.
        std::string text = "copy";
        for (const std::string& n : *names)
            if (gchar* uri = g_filename_to_uri(n.c_str(), nullptr, nullptr))
            {
                text += "\n";
                text += uri;
                g_free(uri);
            }
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
        return;
    }
    if (target == kUriListTarget)
    {
        auto names = board.Filenames();
        if (!names)
            return;
        std::vector<gchar*> uris;
        for (const std::string& n : *names)
            if (gchar* uri = g_filename_to_uri(n.c_str(), nullptr, nullptr))
                uris.push_back(uri);
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
        for (gchar* u : uris)
            g_free(u);
        return;
    }
    if (auto bytes = board.DataForType(type))
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, bytes->data(),
                               static_cast<gint>(bytes->size()));
}

void ClipboardBridge::Cleared(GtkClipboard*, gpointer token)
{
    auto* bridge = static_cast<ClipboardBridge*>(g_object_get_data(G_OBJECT(token), "kv-bridge"));
    if (bridge == nullptr || bridge->importing_)
        return; // replaced by ourselves
    // Who owns it now is asked of the server when the program reads.
    bridge->owned_ = false;
}

void ClipboardBridge::OwnerChanged(GtkClipboard* clipboard, GdkEvent*, gpointer self)
{
    auto* bridge = static_cast<ClipboardBridge*>(self);
    if (gtk_clipboard_get_owner(clipboard) != bridge->token_)
    {
        bridge->owned_ = false;
        bridge->foreignChanged_ = true;
    }
}

void ClipboardBridge::WillRead(Pasteboard& board)
{
    if (!Serves(board) || importing_)
        return;
    // The server is asked who owns the selection: GTK learns that another
    // program took it only when it handles the event, which may still wait
    // in the queue. A change by the same owner arrives as an owner-change
    // notice.
    const unsigned long selectionOwner = SelectionOwner();
    if (!foreignChanged_ && selectionOwner == importedOwner_ && !owned_)
    {
        // The server reuses a program's window ids once it is gone, so the
        // same owner may be a new program: the notices the round trip above
        // brought in are handled first.
        for (int i = 0; i < 8 && !foreignChanged_ && g_main_context_pending(nullptr); ++i)
            g_main_context_iteration(nullptr, FALSE);
    }
    if (!foreignChanged_ && selectionOwner == importedOwner_)
        return;
    owned_ = false;
    foreignChanged_ = false;
    importedOwner_ = selectionOwner;
    Import(board);
}

void ClipboardBridge::Import(Pasteboard& board)
{
    importing_ = true;
    GdkAtom* atoms = nullptr;
    gint count = 0;
    std::vector<std::string> names;
    if (gtk_clipboard_wait_for_targets(clipboard_, &atoms, &count))
        for (gint i = 0; i < count; ++i)
            names.push_back(AtomName(atoms[i]));
    g_free(atoms);

    std::vector<std::string> types;
    bool text = false, uris = false, copiedFiles = false;
    for (const std::string& n : names)
    {
        if (IsMetaTarget(n))
            continue;
        if (IsTextTarget(n))
            text = true;
        else if (n == kUriListTarget)
            uris = true;
        else if (n == kCopiedFilesTarget)
            copiedFiles = true;
        else if (std::find(types.begin(), types.end(), n) == types.end())
            types.push_back(n);
    }
    if (text && std::find(types.begin(), types.end(), kStringPboardType) == types.end())
        types.insert(types.begin(), kStringPboardType);
    if ((uris || copiedFiles) && std::find(types.begin(), types.end(), kFilenamesPboardType) == types.end())
        types.push_back(kFilenamesPboardType);
    board.DeclareTypes(types);

    for (const std::string& t : types)
    {
        if (t == kStringPboardType && text)
        {
            if (gchar* s = gtk_clipboard_wait_for_text(clipboard_))
            {
                const std::size_t len = std::strlen(s);
                if (len <= kMaxImportedBytes)
                    board.SetString(std::string(s, len));
                g_free(s);
                continue;
            }
        }
        if (t == kFilenamesPboardType && (uris || copiedFiles))
        {
            std::vector<std::string> paths;
            auto take = [&](const char* uri) {
                if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr))
                {
                    paths.emplace_back(path);
                    g_free(path);
                }
            };
            if (uris)
            {
                if (gchar** list = gtk_clipboard_wait_for_uris(clipboard_))
                {
                    for (gchar** u = list; *u != nullptr; ++u)
                        take(*u);
                    g_strfreev(list);
                }
            }
            else if (GtkSelectionData* data =
                         gtk_clipboard_wait_for_contents(clipboard_, gdk_atom_intern(kCopiedFilesTarget, FALSE)))
            {
                // The first line says copy or cut; either way the files are taken in as a copy.
                const gint length = gtk_selection_data_get_length(data);
                const guchar* bytes = gtk_selection_data_get_data(data);
                if (length > 0 && bytes != nullptr && static_cast<std::size_t>(length) <= kMaxImportedBytes)
                {
                    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
                    std::size_t start = text.find('\n');
                    while (start != std::string::npos)
                    {
                        const std::size_t end = text.find('\n', start + 1);
                        std::string uri = text.substr(start + 1, end == std::string::npos ? std::string::npos
                                                                                           : end - start - 1);
                        if (!uri.empty() && uri.back() == '\r')
                            uri.pop_back();
                        if (!uri.empty())
                            take(uri.c_str());
                        start = end;
                    }
                }
                gtk_selection_data_free(data);
            }
            board.SetFilenames(paths);
            continue;
        }
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard_, gdk_atom_intern(t.c_str(), FALSE));
        if (data == nullptr)
            continue;
        const gint length = gtk_selection_data_get_length(data);
        const guchar* bytes = gtk_selection_data_get_data(data);
        if (length >= 0 && bytes != nullptr && static_cast<std::size_t>(length) <= kMaxImportedBytes)
            board.SetData(std::vector<std::uint8_t>(bytes, bytes + length), t);
        gtk_selection_data_free(data);
    }
    importing_ = false;
}

} // namespace platform::ui::gtk
