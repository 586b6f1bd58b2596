"""A user of assistive technology, driving one program through AT-SPI.

Reads a JSON plan from argv[1]:
  {"pid": 123, "roles": ["frame", "dialog"], "timeout": 20, "limit": 120,
   "steps": [{"do": "set", "role": "password text", "index": 0, "text": "..."},
             {"do": "click", "name": "OK"}]}
waits for a showing window of the program with one of the roles (and the
name "name", when the plan gives one), reads
every node under it (role, name, states, actions, text and extents; not
when every step is "tab"), then
takes the steps in order (each picks the node of its "role" and "name", in
its "state" when it names one): "set" replaces an editable text's contents, and
reads the text back once it has changed; "click" runs the node's "click"
action; "select" selects the node's child number "child" through the
selection interface (a combo box's choice), and reads the node's name back
once it has changed; "act" runs the node's action named "action" (as
"expand or contract"); "keys" listens to the "events" named (AT-SPI event
types), sends each of "keys" to the focused window with xdotool, taking the
events for "wait" seconds (default 0.3) after each, and prints each event
heard; "tab" presses Tab (with xdotool, on the window that
has the X keyboard) up to "times" times, Control+Tab instead while a
multi-line editable text has the focus, until a node named "until" has it,
and after each key waits at most "wait" seconds (default 5) for the focus
event a screen reader hears, printing one step line per key with the role
and name of the node that took the focus (failed when none did); "walk"
waits "wait" seconds (default 0.3), reads every
node under the window again (once more when a step since the last reading
shows no effect yet, its effect being late; with "until": {"role",
"name", "state"}, until a node of that role and name, in that state, is
there) and picks later steps' nodes from that reading. Prints one
line per finding, fields split by tabs (tabs and line breaks inside a field
become spaces; lists are comma-separated):
  window  role  name  states  actions  text  x,y,width,height
  node    (the same fields, each node under the window, depth first)
  again   (the same fields, each node read again by "walk")
  step    ok|failed  text read back (after "set")
  event   role  name  event type  (no actions)  number of the key it followed  (no extents)
          (for an active descendant: the descendant's role and name)
  error   what went wrong

A plan with "read": false reads no whole window: it prints the window's own
line only, each step finds its node by a search that asks the bus no more
than it must and stops at the node (under the node that the step's "under",
a {"role", "name"}, picks, when it names one; with "holding", a {"role",
"name"} too, under the first node of under's role that holds a node that
holding picks), and a "walk" only waits its
"wait" (default 0) and, with "until", until a node of that role, name and
state is there; it prints no "node" or "again" lines. A large window takes
seconds to read whole through the bus, and a plan that only acts on a few
nodes needs none of that reading.
In such a plan "find" prints a "node" line for the node its "role",
"name" and "state" pick (an error when there is none), "read" reads every
node under the window (or its "under") once and prints a "node" line for each
(of its "roles" only, when it names them), and "gone"
waits until no node of its "role", "name" and "state" is there (at most
"settle" seconds, default 10), a step line saying whether it went.

Every wait is bounded. The window must show within "timeout" seconds (the
accessibility bus starting on demand counts in it), a "walk" waits for its
reading at most "settle" seconds (default 10), and the whole run ends
within "limit" seconds (default 120): past it the client prints an error
that names what it was waiting for and ends with status 3, whatever call
to the bus it is blocked in. A window that does not show ends it with
status 2, any other failure with status 1.
"""

import faulthandler
import json
import os
import subprocess
import sys
import threading
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The interface getters are the ones that say whether a node has the interface.
warnings.simplefilter("ignore", DeprecationWarning)

STATES = ["enabled", "sensitive", "showing", "focused", "focusable", "checked", "editable", "selected",
          "selectable", "active", "pressed", "expandable", "expanded", "horizontal"]

# Each call to the program waits this long for its answer (libatspi's own
# limit is under a second, which a program on a loaded machine misses).
CALL_TIMEOUT_MS = 10000


class Watch:
    """What the client waits for now, until when, and the limit of the whole run."""

    def __init__(self, limit):
        self.what = "the accessibility bus"
        self.until = None
        self.limit = limit
        self.end = time.monotonic() + limit
        self.lock = threading.Lock()
        threading.Thread(target=self._expire, daemon=True).start()
        # A call that holds the interpreter itself is cut by the C runtime.
        faulthandler.dump_traceback_later(limit + 10, exit=True)

    def waiting(self, what, until=None, seconds=None):
        """Names the wait; with until (a monotonic time) it is cut then, even inside a call to the bus."""
        self.what, self.until, self.seconds = what, until, seconds

    def _expire(self):
        while True:
            time.sleep(0.1)
            now = time.monotonic()
            if self.until is not None and now >= self.until + 1:
                why = "did not come within %g s" % self.seconds
            elif now >= self.end:
                why = "did not come within the client's limit of %g s" % self.limit
            else:
                continue
            with self.lock:
                os.write(1, ("error\t%s %s\n" % (flat(self.what), why)).encode())
                os._exit(3)

    def emit(self, text):
        with self.lock:
            sys.stdout.write(text + "\n")
            sys.stdout.flush()


watch = None


def fail(text, status=1):
    watch.emit("error\t" + flat(text))
    sys.exit(status)


def apps_of(pid):
    """The applications on the bus of that process, and a note of what else is there."""
    desktop = Atspi.get_desktop(0)
    found, others = [], []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            app_pid = app.get_process_id()
        except GLib.Error:
            continue
        if app_pid == pid:
            found.append(app)
        else:
            others.append("%s (%d)" % (app.get_name() or "?", app_pid))
    return found, others


def find_window(pid, roles, seconds, name=None, looking=""):
    """The showing window, or None and why not."""
    deadline = time.monotonic() + seconds
    why = "the accessibility bus did not answer"
    answered = False
    while True:
        try:
            if not answered:
                watch.waiting("the accessibility bus's first answer (it starts on demand), before " + looking,
                              deadline, seconds)
            apps, others = apps_of(pid)
            if not answered:
                answered = True
                watch.waiting(looking, deadline, seconds)
            if not apps:
                why = "process %d is not on the accessibility bus (there: %s)" % (pid, ", ".join(others) or "nothing")
            seen = []
            for app in apps:
                app.clear_cache()
                for i in range(app.get_child_count()):
                    w = app.get_child_at_index(i)
                    if w is None:
                        continue
                    showing = w.get_state_set().contains(Atspi.StateType.SHOWING)
                    seen.append("%s '%s'%s" % (w.get_role_name(), w.get_name() or "", "" if showing else " (hidden)"))
                    if w.get_role_name() not in roles or (name is not None and w.get_name() != name):
                        continue
                    if showing:
                        return w, None
                why = "process %d shows %s" % (pid, ", ".join(seen) or "no window")
        except GLib.Error as e:
            why = "the accessibility bus answered with an error: %s" % e.message
        if time.monotonic() >= deadline:
            return None, why
        time.sleep(0.1)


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
        "description": node.get_description() or "",
    }


def walk(node, out, found):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        out.append(describe(child))
        found.append(child)
        walk(child, out, found)


def read_window(window):
    window.clear_cache()
    nodes, found = [], []
    walk(window, nodes, found)
    return nodes, found


def matches(n, want):
    return (("role" not in want or n["role"] == want["role"]) and ("name" not in want or n["name"] == want["name"])
            and ("state" not in want or want["state"] in n["states"]))


def pick(nodes, found, step):
    chosen = [found[i] for i, n in enumerate(nodes)
              if matches(n, {k: step[k] for k in ("role", "name", "state") if k in step})]
    index = step.get("index", 0)
    return chosen[index] if index < len(chosen) else None


def node_is(node, want):
    """Whether the node has want's role, name and state, asking the bus only as far as it must to tell."""
    try:
        if "role" in want and node.get_role_name() != want["role"]:
            return False
        if "name" in want and (node.get_name() or "") != want["name"]:
            return False
        return "state" not in want or want["state"] in states_of(node)
    except GLib.Error:
        return False


def search(root, want, index=0, fresh=True):
    """The index-th node under root, depth first, that has want's role, name and state; None when there is
    none. Read afresh (nothing from an earlier reading, unless fresh is false), and no further than that
    node."""
    if fresh:
        root.clear_cache()
    seen = [0]

    def visit(node):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            if node_is(child, want):
                if seen[0] == index:
                    return child
                seen[0] += 1
            hit = visit(child)
            if hit is not None:
                return hit
        return None

    return visit(root)


def wanted(step):
    return {k: step[k] for k in ("role", "name", "state") if k in step}


def holder(root, want, holding):
    """The first node under root, depth first, that has want's role, name and state and holds a node that
    holding picks: the outermost such container, found by what is in it when it has no name of its own (a
    node's parent, as the toolkit reports it, need not be the node whose child it is)."""
    def visit(node):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            if node_is(child, want) and search(child, holding, fresh=False) is not None:
                return child
            hit = visit(child)
            if hit is not None:
                return hit
        return None

    return visit(root)


class Scopes:
    """The nodes that steps' "under" picks, each searched for once under the window."""

    def __init__(self, window):
        self.window = window
        self.found = {}

    def root(self, step):
        under = step.get("under")
        if under is None:
            return self.window
        key = json.dumps(under, sort_keys=True)
        if key not in self.found:
            holding = under.get("holding")
            node = search(self.window, under) if holding is None else holder(self.window, wanted(under), holding)
            if node is None:
                fail("no %s under the window to search in" % key)
            self.found[key] = node
        return self.found[key]


def searched_walk(root, step):
    """A walk of a plan that reads no whole window: its wait, then its "until" node searched for, again
    every 0.1 s, until it is there (at most "settle" seconds); failed when it does not come."""
    time.sleep(step.get("wait", 0))
    until = step.get("until")
    if until is None:
        return
    limit = step.get("settle", 10)
    end = time.monotonic() + limit
    while search(root, until) is None:
        if time.monotonic() >= end:
            fail("no %s came under the window within %g s of the walk" % (json.dumps(until), limit))
        time.sleep(0.1)


def find_node(window, scopes, step):
    node = search(scopes.root(step), wanted(step), step.get("index", 0))
    if node is None:
        watch.emit("error\tno node for find %s" % json.dumps(wanted(step)))
    else:
        watch.emit(line("node", describe(node)))


def read_whole(window, scopes, step):
    root = scopes.root(step)
    roles = step.get("roles")
    if roles is None:
        root.clear_cache()
        nodes = []
        walk(root, nodes, [])
        for n in nodes:
            watch.emit(line("node", n))
        return

    # Only the nodes of those roles are described: each costs the bus a
    # dozen questions, the others only their role and their children, which
    # the client's cache of the program's tree answers (kept by its events).
    def visit(node):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is None:
                continue
            if child.get_role_name() in roles:
                watch.emit(line("node", describe(child)))
            visit(child)

    visit(root)


def gone_node(window, scopes, step):
    """Waits until the search finds no node of the step's role, name and state, every 0.1 s."""
    root = scopes.root(step)
    limit = step.get("settle", 10)
    end = time.monotonic() + limit
    while search(root, wanted(step)) is not None:
        if time.monotonic() >= end:
            watch.emit("step\tfailed\t%s still there %g s later" % (json.dumps(wanted(step)), limit))
            return
        time.sleep(0.1)
    watch.emit("step\tok\t")


# The steps that only a plan reading no whole window takes.
SEARCHED_STEPS = {"find": find_node, "read": read_whole, "gone": gone_node}


def settle_walk(window, step, before, acted):
    """The reading a walk step asks for: one that holds its "until" node, else one that shows the effect of
    the steps since the last reading (it differs from that reading), or a second one when the first does not
    (a large window takes seconds to read, so none is read twice when no step acted since)."""
    time.sleep(step.get("wait", 0.3))
    limit = step.get("settle", 10)
    until = step.get("until")
    end = time.monotonic() + limit
    nodes, found = read_window(window)
    while True:
        if until is not None and any(matches(n, until) for n in nodes):
            return nodes, found
        if until is None and (nodes != before or not acted):
            return nodes, found
        if time.monotonic() >= end:
            if until is not None:
                fail("no %s came under the window within %g s of the walk" % (json.dumps(until), limit))
            return nodes, found
        time.sleep(0.2)
        nodes, found = read_window(window)
        if until is None:
            return nodes, found


def changed(read, before, wait, limit=5):
    """What read gives once it differs from before (at most limit seconds); None once the node has gone (the
    program rebuilt the control its step changed)."""
    time.sleep(wait)
    end = time.monotonic() + limit
    while True:
        try:
            after = read()
        except GLib.Error:
            return None
        if after != before or time.monotonic() >= end:
            return after
        time.sleep(0.05)


def cleared(node, get):
    def read():
        node.clear_cache()
        return get(node)
    return read


def keys_heard(step):
    """Sends the step's keys, one at a time, and prints the events of the types it names that each brings."""
    heard = []
    key = [0]

    def on_event(event):
        target = event.source
        if event.type.startswith("object:active-descendant-changed"):
            target = event.any_data if isinstance(event.any_data, Atspi.Accessible) else None
        elif event.type.startswith("object:state-changed:") and event.detail1 != 1:
            return
        if target is None:
            return
        try:
            heard.append({"role": target.get_role_name(), "name": target.get_name() or "", "states": [event.type],
                          "actions": [], "text": str(key[0]), "extents": None})
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_event)
    for kind in step.get("events", []):
        listener.register(kind)
    context = GLib.MainContext.default()

    def pump(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    pump(0.2)
    ok = True
    for number, name in enumerate(step.get("keys", []), 1):
        key[0] = number
        done = subprocess.run(["xdotool", "key", "--clearmodifiers", name], timeout=10)
        ok = ok and done.returncode == 0
        pump(step.get("wait", 0.3))
    for kind in step.get("events", []):
        listener.deregister(kind)
    for h in heard:
        watch.emit(line("event", h))
    return ok


def describe_step(number, step):
    what = {k: step[k] for k in ("role", "name", "index") if k in step}
    return "step %d (%s %s)" % (number, step["do"], json.dumps(what))


def run(plan):
    Atspi.set_timeout(CALL_TIMEOUT_MS, max(CALL_TIMEOUT_MS, 15000))
    timeout = plan.get("timeout", 20)
    roles = "/".join(plan["roles"]) + ("" if plan.get("name") is None else " titled '%s'" % plan["name"])
    looking = "a showing %s window of process %d" % (roles, plan["pid"])
    window, why = find_window(plan["pid"], plan["roles"], timeout, plan.get("name"), looking)
    if window is None:
        fail("no showing %s window of process %d within %g s: %s" % (roles, plan["pid"], timeout, why), 2)
    watch.waiting("the nodes of the %s window" % roles)
    # A plan of Tab walks only needs the focus events, not the window's nodes.
    steps = plan.get("steps", [])
    whole = plan.get("read", True) and not (steps and all(st["do"] == "tab" for st in steps))
    nodes, found = read_window(window) if whole else ([], [])
    scopes = Scopes(window)
    watch.emit(line("window", describe(window)))
    if plan.get("dump"):
        sys.stderr.write("\n".join(line("node", n) for n in nodes) + "\n")
    for n in nodes:
        watch.emit(line("node", n))
    acted = False
    for number, step in enumerate(plan.get("steps", []), 1):
        what = describe_step(number, step)
        acted = acted or step["do"] != "walk"
        watch.waiting("the answer to " + what)
        if not plan.get("read", True) and step["do"] == "walk":
            watch.waiting("the node a walk waits for, for " + what)
            searched_walk(scopes.root(step), step)
            watch.emit("step\tok\t")
            continue
        if not plan.get("read", True) and step["do"] in SEARCHED_STEPS:
            SEARCHED_STEPS[step["do"]](window, scopes, step)
            continue
        node = pick(nodes, found, step)
        if node is None and not plan.get("read", True) and step["do"] not in ("keys", "tab"):
            node = search(scopes.root(step), wanted(step), step.get("index", 0))
        if step["do"] == "keys":
            ok = keys_heard(step)
            watch.emit("step\t%s\t" % ("ok" if ok else "failed"))
            continue
        if node is None and step["do"] not in ("walk", "tab"):
            watch.emit("error\tno node for " + what)
            continue
        if step["do"] == "set":
            before = text_of(node)
            ok = Atspi.EditableText.set_text_contents(node, step["text"])
            after = changed(cleared(node, text_of), before, 0.05)
            watch.emit("step\t%s\t%s" % ("ok" if ok else "failed", flat(after)))
        elif step["do"] == "walk":
            watch.waiting("a settled reading of the window for " + what)
            nodes, found = settle_walk(window, step, nodes, acted)
            acted = False
            for n in nodes:
                watch.emit(line("again", n))
            watch.emit("step\tok\t")
        elif step["do"] == "select":
            before = node.get_name()
            ok = node.get_selection_iface() is not None and Atspi.Selection.select_child(node, step["child"])
            after = changed(cleared(node, Atspi.Accessible.get_name), before, step.get("wait", 0.1)) if ok else before
            watch.emit("step\t%s\t%s" % ("ok" if ok else "failed", flat(after)))
        elif step["do"] == "tab":
            tab_walk(step)
        elif step["do"] == "click":
            names = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
            ok = "click" in names and Atspi.Action.do_action(node, names.index("click"))
            watch.emit("step\t%s\t" % ("ok" if ok else "failed"))
        elif step["do"] == "act":
            names = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
            ok = step["action"] in names and Atspi.Action.do_action(node, names.index(step["action"]))
            watch.emit("step\t%s\t" % ("ok" if ok else "failed"))


def tab_walk(step):
    """Presses Tab until the node named step["until"] takes the focus; one step line per key."""
    heard = []

    def on_focus(event):
        if event.detail1 == 1:
            heard.append(event.source)

    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    context = GLib.MainContext.default()
    last = None
    try:
        for _ in range(step.get("times", 40)):
            multiline = False
            if last is not None:
                try:
                    have = last.get_state_set()
                    multiline = have.contains(Atspi.StateType.MULTI_LINE) and have.contains(Atspi.StateType.EDITABLE)
                except GLib.Error:
                    pass
            key = "ctrl+Tab" if multiline else "Tab"
            del heard[:]
            watch.waiting("the focus event after " + key, time.monotonic() + step.get("wait", 5) + 5,
                          step.get("wait", 5) + 5)
            os.spawnvp(os.P_WAIT, "xdotool", ["xdotool", "key", key])
            end = time.monotonic() + step.get("wait", 5)
            quiet_until = None
            while time.monotonic() < end:
                while context.pending():
                    context.iteration(False)
                if heard and quiet_until is None:
                    quiet_until = time.monotonic() + 0.3  # later events of the same key win
                if quiet_until is not None and time.monotonic() >= quiet_until:
                    break
                time.sleep(0.02)
            if not heard:
                watch.emit("step\tfailed\tno focus event within %g s after %s (the focus was on %s)" % (
                    step.get("wait", 5), key, "nothing" if last is None else describe_focus(last)))
                return
            last = heard[-1]
            watch.emit("step\tok\t" + flat(describe_focus(last)))
            if last.get_name() == step.get("until"):
                return
    finally:
        listener.deregister("object:state-changed:focused")


def describe_focus(node):
    try:
        return "%s: %s" % (node.get_role_name(), node.get_name() or "")
    except GLib.Error as e:
        return "a node that went away (%s)" % e.message


def main():
    global watch
    plan = json.loads(sys.argv[1])
    watch = Watch(plan.get("limit", 120))
    try:
        run(plan)
    except GLib.Error as e:
        fail("the accessibility bus failed while waiting for %s: %s" % (watch.what, e.message))
    return 0


def flat(text):
    return "" if text is None else text.replace("\t", " ").replace("\n", " ")


def line(kind, n):
    ext = ",".join(str(v) for v in n["extents"]) if n["extents"] is not None else ""
    return "\t".join([kind, n["role"], flat(n["name"]), ",".join(n["states"]), ",".join(n["actions"]),
                      flat(n["text"]), ext, flat(n.get("description"))])


if __name__ == "__main__":
    sys.exit(main())
