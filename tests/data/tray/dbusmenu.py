#!/usr/bin/env python3
"""A status item's menu as a panel meets it over com.canonical.dbusmenu.

  dbusmenu.py SENDER PATH layout     asks for the menu as a panel does before
                                     it opens it, and prints one line per
                                     visible entry: id, depth, 1 when it is
                                     enabled else 0, type and label, split by
                                     tabs
  dbusmenu.py SENDER PATH click ID   chooses the entry as a panel does
"""
import sys

from gi.repository import Gio, GLib

IFACE = "com.canonical.dbusmenu"


def call(bus, sender, path, method, args, types):
    return bus.call_sync(sender, path, IFACE, method, GLib.Variant(types, args), None,
                         Gio.DBusCallFlags.NONE, 20000, None).unpack()


def walk(node, depth, out):
    ident, props, children = node
    if ident != 0:
        if not props.get("visible", True):
            return
        label = props.get("label", "").replace("\t", " ").replace("\n", " ")
        out.append("%d\t%d\t%d\t%s\t%s" % (ident, depth, 1 if props.get("enabled", True) else 0,
                                           props.get("type", "standard"), label))
        depth += 1
    for child in children:
        walk(child, depth, out)


def main():
    sender, path, what = sys.argv[1:4]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if what == "layout":
        call(bus, sender, path, "AboutToShow", (0,), "(i)")
        _, root = call(bus, sender, path, "GetLayout", (0, -1, []), "(iias)")
        out = []
        walk(root, 0, out)
        print("\n".join(out))
    elif what == "click":
        call(bus, sender, path, "Event", (int(sys.argv[4]), "clicked", GLib.Variant("i", 0), 0), "(isvu)")
    else:
        sys.exit("unknown request " + what)


if __name__ == "__main__":
    main()
