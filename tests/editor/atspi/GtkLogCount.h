#pragma once
// What GTK, GDK, ATK and GLib log as critical or as a warning while a test
// reads the window through the accessibility bus.

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

namespace kvtest::editor {

/** Counts what the toolkits log as critical or as a warning while it lives. */
class GtkLogCount
{
public:
    GtkLogCount()
    {
        for (const char* domain : {"Gtk", "Gdk", "Atk", "GLib", "GLib-GObject", "atk-bridge"})
            m_handlers.emplace_back(domain, g_log_set_handler(domain,
                                                              GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                                              &GtkLogCount::Heard, this));
    }
    ~GtkLogCount()
    {
        for (const auto& [domain, id] : m_handlers)
            g_log_remove_handler(domain.c_str(), id);
    }
    std::vector<std::string> heard;

private:
    static void Heard(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self)
    {
        static_cast<GtkLogCount*>(self)->heard.push_back(std::string(domain ? domain : "") + ": " + message);
    }
    std::vector<std::pair<std::string, guint>> m_handlers;
};

} // namespace kvtest::editor
