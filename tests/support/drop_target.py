"""Another program's drop target: a GTK window that takes text dropped on it.

Usage: drop_target.py X Y WIDTH HEIGHT TARGET LIMIT
Shows an undecorated window at X, Y (X root pixels) of WIDTH by HEIGHT that
takes drops of text, asking the source for the data under TARGET (for
example "text/plain;charset=utf-8" or "UTF8_STRING"). Prints one JSON line
per finding, flushed at once:
  {"ready": true}                         once the window is mapped
  {"offered": [...], "text": "..."}        for a drop: the targets the source
                                           offered and the text received
  {"error": "..."}                         when nothing was dropped within LIMIT
                                           seconds (the program then ends, status 1)
It ends after the first drop.
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(finding):
    sys.stdout.write(json.dumps(finding) + "\n")
    sys.stdout.flush()


def main():
    x, y, width, height = (int(v) for v in sys.argv[1:5])
    target, limit = sys.argv[5], float(sys.argv[6])
    status = {"code": 1}

    window = Gtk.Window(type=Gtk.WindowType.TOPLEVEL)
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)
    window.add(Gtk.Label(label="drop here"))
    window.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new(target, 0, 0)], Gdk.DragAction.COPY)

    def received(widget, context, dx, dy, data, info, time):
        offered = [t.name() for t in context.list_targets()]
        text = data.get_data()
        say({"offered": offered, "target": data.get_target().name(),
             "text": text.decode("utf-8", "replace") if text is not None else None})
        status["code"] = 0
        Gtk.main_quit()

    def mapped(widget, event):
        say({"ready": True})
        return False

    def expired():
        say({"error": "nothing was dropped within %g s" % limit})
        Gtk.main_quit()
        return False

    window.connect("drag-data-received", received)
    window.connect("map-event", mapped)
    GLib.timeout_add(int(limit * 1000), expired)
    window.show_all()
    Gtk.main()
    return status["code"]


if __name__ == "__main__":
    sys.exit(main())
