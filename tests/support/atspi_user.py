"""A user of assistive technology, driving one program through AT-SPI.

Reads a JSON plan from argv[1]:
  {"pid": 123, "roles": ["frame", "dialog"], "timeout": 20,
   "steps": [{"do": "set", "role": "password text", "index": 0, "text": "..."},
             {"do": "click", "name": "OK"}]}
waits for a showing window of the program with one of the roles (and the
name "name", when the plan gives one), reads
every node under it (role, name, states, actions, text and extents), then
takes the steps in order: "set" replaces an editable text's contents, and
reads the text back once it has changed; "click" runs the node's "click"
action; "select" selects the node's child number "child" through the
selection interface (a combo box's choice), and reads the node's name back;
"walk" waits "wait" seconds (default 0.3), reads every node under
the window again and picks later steps' nodes from that reading. Prints one
line per finding, fields split by tabs (tabs and line breaks inside a field
become spaces; lists are comma-separated):
  window  role  name  states  actions  text  x,y,width,height
  node    (the same fields, each node under the window, depth first)
  again   (the same fields, each node read again by "walk")
  step    ok|failed  text read back (after "set")
  error   what went wrong
"""

import json
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The interface getters are the ones that say whether a node has the interface.
warnings.simplefilter("ignore", DeprecationWarning)

STATES = ["enabled", "sensitive", "showing", "focused", "focusable", "checked", "editable", "selected",
          "selectable", "active", "pressed"]


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find_window(pid, roles, deadline, name=None):
    while time.monotonic() < deadline:
        app = app_of(pid)
        if app is not None:
            app.clear_cache()
            for i in range(app.get_child_count()):
                w = app.get_child_at_index(i)
                if w is None or w.get_role_name() not in roles:
                    continue
                if name is not None and w.get_name() != name:
                    continue
                if w.get_state_set().contains(Atspi.StateType.SHOWING):
                    return w
        time.sleep(0.1)
    return None


def states_of(node):
    have = set()
    for s in node.get_state_set().get_states():
        have.add(s.value_nick)
    return [s for s in STATES if s in have]


def text_of(node):
    if node.get_text_iface() is None:
        return None
    return Atspi.Text.get_text(node, 0, -1)


def describe(node):
    actions = []
    if node.get_action_iface() is not None:
        actions = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
    ext = node.get_extents(Atspi.CoordType.SCREEN) if node.get_component_iface() is not None else None
    return {
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "states": states_of(node),
        "actions": actions,
        "text": text_of(node),
        "editable": node.get_editable_text_iface() is not None,
        "extents": [ext.x, ext.y, ext.width, ext.height] if ext is not None else None,
    }


def walk(node, out, found):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        out.append(describe(child))
        found.append(child)
        walk(child, out, found)


def pick(nodes, found, step):
    matches = [found[i] for i, n in enumerate(nodes)
               if ("role" not in step or n["role"] == step["role"]) and ("name" not in step or n["name"] == step["name"])]
    index = step.get("index", 0)
    return matches[index] if index < len(matches) else None


def main():
    plan = json.loads(sys.argv[1])
    deadline = time.monotonic() + plan.get("timeout", 20)
    window = find_window(plan["pid"], plan["roles"], deadline, plan.get("name"))
    if window is None:
        print("error\tno showing window with role " + "/".join(plan["roles"]))
        return 0
    nodes, found = [], []
    walk(window, nodes, found)
    print(line("window", describe(window)))
    if plan.get("dump"):
        sys.stderr.write("\n".join(line("node", n) for n in nodes) + "\n")
    for n in nodes:
        print(line("node", n))
    for step in plan.get("steps", []):
        node = pick(nodes, found, step)
        if node is None:
            print("error\tno node for " + json.dumps(step))
            continue
        if step["do"] == "set":
            before = text_of(node)
            ok = Atspi.EditableText.set_text_contents(node, step["text"])
            after = before
            settle = time.monotonic() + 5
            while time.monotonic() < settle and after == before:
                time.sleep(0.05)
                node.clear_cache()
                after = text_of(node)
            print("step\t%s\t%s" % ("ok" if ok else "failed", flat(after)))
        elif step["do"] == "walk":
            time.sleep(step.get("wait", 0.3))
            window.clear_cache()
            nodes, found = [], []
            walk(window, nodes, found)
            for n in nodes:
                print(line("again", n))
            print("step\tok\t")
        elif step["do"] == "select":
            ok = node.get_selection_iface() is not None and Atspi.Selection.select_child(node, step["child"])
            time.sleep(step.get("wait", 0.3))
            node.clear_cache()
            print("step\t%s\t%s" % ("ok" if ok else "failed", flat(node.get_name())))
        elif step["do"] == "click":
            names = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
            ok = "click" in names and Atspi.Action.do_action(node, names.index("click"))
            print("step\t%s\t" % ("ok" if ok else "failed"))
        sys.stdout.flush()
    return 0


def flat(text):
    return "" if text is None else text.replace("\t", " ").replace("\n", " ")


def line(kind, n):
    ext = ",".join(str(v) for v in n["extents"]) if n["extents"] is not None else ""
    return "\t".join([kind, n["role"], flat(n["name"]), ",".join(n["states"]), ",".join(n["actions"]),
                      flat(n["text"]), ext])


if __name__ == "__main__":
    sys.exit(main())
