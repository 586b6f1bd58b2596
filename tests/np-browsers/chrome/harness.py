#!/usr/bin/env python3
"""Runs the Kelvanor native-messaging host under headless Chromium.

The harness serves HTTP on 127.0.0.1 (a port the system picks) to the test
extension, which forwards its commands to the host's native port and reports
every message and disconnection back. Chromium starts the host from the
per-user manifest written into its user-data folder. The harness runs one
scenario and prints one line per check: "<name>: ok" or "<name>: <what went
wrong>". It exits 0 when the run itself worked (checks may still fail) and
1 when the browser or the extension never came up.

With NGINX_URL and NGINX_LOG (nginx's address and access log, its area
"/private/" behind Basic authentication for "joe"), the browser's
authentication requests are checked too. With NGINX_TLS_URL (nginx's HTTPS
address, whose certificate the browser is told to accept), PROXY_PORT and
PROXY_LOG (tinyproxy on 127.0.0.1 with Basic authentication of its own, and
its log), the host's automatic login and a proxy's challenge are checked: the
browser sends "localhost" through the proxy and every other address of
127.0.0.1 directly.

Usage: harness.py CHROMIUM HOST EXTENSION_DIR SCRATCH_DIR
                  [NGINX_URL NGINX_LOG [NGINX_TLS_URL PROXY_PORT PROXY_LOG]]
"""

import base64
import hashlib
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time

HOST_NAME = "com.tandrel.kelvanor"
LIMIT = 1024 * 1024
PAGES = {
    "/signup": "<!DOCTYPE html><title>Sign up</title><form><input name=user>"
               "<input type=password name=pass><input type=submit></form>",
    "/store": "<!DOCTYPE html><title>Store</title><p>An extension's page</p>",
}
# The home page of the standard edition (data/product/sites.txt).
HOME_PREFIX = "https://www.kelvanor.example/"


class Channel:
    """Commands waiting for the extension, and the events it reported."""

    def __init__(self):
        self.commands = queue.Queue()
        self.events = queue.Queue()


def make_handler(channel):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path in PAGES or self.path.startswith("/webstore/detail/"):
                body = PAGES.get(self.path, PAGES["/store"]).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            if self.path != "/next":
                self.send_error(404)
                return
            try:
                command = channel.commands.get(timeout=1.0)
            except queue.Empty:
                command = {"op": "wait"}
            body = json.dumps(command).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass  # the browser went away during the poll

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            channel.events.put(json.loads(body))
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    return Handler


def extension_id(manifest):
    der = base64.b64decode(manifest["key"])
    digest = hashlib.sha256(der).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


# The whole scenario's waits stay within this, well inside the test's own
# time-out: a browser that stops answering costs one budget, not thirty
# seconds for every step still to come.
BUDGET_SECONDS = 420


class Scenario:
    def __init__(self, channel, browser=None):
        self.channel = channel
        self.browser = browser
        self.results = []
        self.pending = []  # events read while waiting for another
        self.deadline = time.time() + BUDGET_SECONDS
        self.ended_noted = False

    def remaining(self, timeout):
        """The part of timeout the budget leaves; noted once when the budget or the browser is gone."""
        if self.browser is not None and self.browser.poll() is not None:
            if not self.ended_noted:
                self.ended_noted = True
                self.check("the browser runs to the scenario's end", False,
                           "it ended with status %s" % self.browser.returncode)
            return 0
        left = self.deadline - time.time()
        if left <= 0 and not self.ended_noted:
            self.ended_noted = True
            self.check("the scenario ends within %d s" % BUDGET_SECONDS, False, "its budget ran out")
        return max(0, min(timeout, left))

    def check(self, name, ok, detail=""):
        self.results.append((name, "ok" if ok else (detail or "failed")))

    def next_event(self, timeout):
        if self.pending:
            return self.pending.pop(0)
        try:
            return self.channel.events.get(timeout=max(0.01, timeout))
        except queue.Empty:
            return None

    def wait_for(self, predicate, timeout=30):
        """The first event that matches; the others are kept in order."""
        until = time.time() + self.remaining(timeout)
        skipped = []
        found = None
        while time.time() < until:
            event = self.next_event(max(0.05, until - time.time()))
            if event is None:
                break
            if predicate(event):
                found = event
                break
            skipped.append(event)
        self.pending = skipped + self.pending
        return found

    def post(self, message):
        self.channel.commands.put({"op": "post", "message": message})

    def reply(self, callback_id, timeout=30):
        """The next reply to callback_id, reassembled when it came in chunks.
        Returns (reply, chunk list or None)."""
        chunks = []
        until = time.time() + timeout
        while time.time() < until:
            event = self.wait_for(lambda e: e.get("event") in ("message", "disconnect"), until - time.time())
            if event is None or event["event"] == "disconnect":
                if event is not None:
                    self.pending.insert(0, event)
                return None, None
            message = event["message"]
            if "chunk" in message:
                chunks.append(message["chunk"])
                if message["chunk"].get("last"):
                    try:
                        whole = json.loads("".join(c["data"] for c in chunks))
                    except ValueError as e:
                        self.check("chunks of " + callback_id + " join", False, str(e))
                        return None, None
                    if whole.get("callbackId") == callback_id:
                        return whole, chunks
                    chunks = []
                continue
            if message.get("callbackId") == callback_id:
                return message, None
            if "name" in message and "callbackId" not in message:
                # A call of the host's own into a page (one a slower host
                # sends late, after its test has moved on) is not a reply.
                continue
            self.check("unexpected reply before " + callback_id, False, json.dumps(message)[:200])
        return None, None

    def collect(self, callback_id, timeout=60):
        """The messages of the host up to the reply to callback_id, chunked
        ones joined: (reply, [(message, chunk count or 0), ...])."""
        others = []
        chunks = []
        until = time.time() + timeout
        while time.time() < until:
            event = self.wait_for(lambda e: e.get("event") in ("message", "disconnect"), until - time.time())
            if event is None or event["event"] == "disconnect":
                return None, others
            message = event["message"]
            count = 0
            if "chunk" in message:
                chunks.append(message["chunk"])
                if not message["chunk"].get("last"):
                    continue
                count = len(chunks)
                message = json.loads("".join(c["data"] for c in chunks))
                chunks = []
            if message.get("callbackId") == callback_id:
                return message, others
            others.append((message, count))
        return None, others

    def ask(self, callback_id, name):
        """getProp of one name: (value or None, the other messages before the reply)."""
        self.post({"name": "getProp", "args": name, "callbackId": callback_id})
        r, others = self.collect(callback_id)
        return (r.get("result") if r else None), others

    def page_calls(self):
        """The page-call scenario: arguments, chunks, the screen rectangle,
        the password fill and the web store's page of the extension."""
        c = self.check
        self.channel.commands.put({"op": "open", "url": self.address + "/signup"})
        opened = self.wait_for(lambda e: e.get("event") in ("opened", "error"), 30)
        if opened is None or opened["event"] != "opened":
            c("a tab opens", False, repr(opened))
            return
        tab = str(opened["tab"]["id"])
        window = str(opened["tab"]["windowId"])
        self.post({"name": "addBrowser", "args": [tab]})
        self.post({"name": "addFrame", "args": [tab, tab, "true", opened["tab"]["url"], "complete"]})
        self.post({"name": "updateToolbarPosition", "args": [tab, "true", window]})

        value, calls = self.ask("pc", "test-page-calls:" + tab)
        by_name = {m.get("name"): (m, n) for m, n in calls}
        m, _ = by_name.get("TestArgs", ({}, 0))
        c("page call with arguments", list(m) == ["tabId", "frameId", "name", "args"] and m["tabId"] == tab
          and m["frameId"] == "" and m["args"] == ["first", "third"], repr(m)[:300])
        m, _ = by_name.get("TestBool", ({}, 0))
        c("page call with a boolean", m.get("args") == ["true"], repr(m)[:300])
        m, n = by_name.get("TestLong", ({}, 0))
        c("page call in chunks", n > 1 and m.get("args") == ["\u20ac" * 200000], "chunks %d, %r" % (n, repr(m)[:200]))

        height = float(self.ask("sh", "test-screen-height")[0] or 0)
        expected = []
        for round_ in range(3):
            if round_ == 2:
                self.post({"name": "onMessage", "args": [tab, tab, "AutoSave"]})
            value, calls = self.ask("sr%d" % round_, "test-schedule-rect:" + tab)
            asked = [m for m, _ in calls if m.get("name") == "ScheduleGetScreenRect"]
            if round_ == 0:
                c("ScheduleGetScreenRect reaches the extension",
                  value == "asked" and len(asked) == 1 and asked[0]["tabId"] == tab and asked[0]["args"] == [],
                  "%r %r" % (value, asked))
            sent = self.wait_for(lambda e: e.get("event") == "rect-sent", 30)
            g = sent["window"] if sent else {}
            self.post({"name": "ping", "callbackId": "after-rect%d" % round_})
            self.collect("after-rect%d" % round_)
            rect, _ = self.ask("r%d" % round_, "test-screen-rect:" + tab)
            if g:
                expected.append("%g,%g,%g,%g" % (g["screenLeft"], height - g["screenTop"] - g["outerHeight"],
                                                 g["innerWidth"], g["innerHeight"]))
            posts = [1, 1, 2][round_]
            c(["GetScreenRect stores the window's rectangle", "an unchanged rectangle posts nothing",
               "after AutoSave the same rectangle posts again"][round_],
              bool(g) and g["outerWidth"] > 0 and rect == "%s,%d" % (expected[-1], posts),
              "geometry %r, screen height %r, host %r" % (g, height, rect))

        value, calls = self.ask("nf", "test-fill:999999:Gen-pass-1")
        c("no fill for an unregistered tab", value == "filled" and calls == [], repr(calls)[:300])
        value, calls = self.ask("fill", "test-fill:%s:Gen-pass-1" % tab)
        fills = [m for m, _ in calls if m.get("name") == "FillFormsInFrame"]
        ok = False
        if len(fills) == 1 and fills[0]["tabId"] == tab and len(fills[0]["args"]) == 1:
            data = json.loads(fills[0]["args"][0])
            fields = [(f["m_sName"], f["m_field_type"], f["m_sValue"]) for f in data["m_pPasscard"]["m_lFields"]]
            ok = (fields == [("Password$", 2, "Gen-pass-1")] and data["m_bFillNonemptyFields"] is True
                  and data["bSubmit"] is False and data["bActuallyFill"] is True)
        c("a generated password is filled", ok, repr(fills)[:400])

        store = self.address + "/webstore/detail/kelvanor/" + self.ext_id
        self.channel.commands.put({"op": "open", "url": store})
        opened = self.wait_for(lambda e: e.get("event") in ("opened", "error"), 30)
        if opened is None or opened["event"] != "opened":
            c("the extension's store page is sent home", False, repr(opened))
            return
        store_tab = str(opened["tab"]["id"])
        self.post({"name": "addBrowser", "args": [store_tab]})
        self.post({"name": "addFrame", "args": [store_tab, store_tab, "true", "about:blank", "loading"]})
        self.post({"name": "updateFrame", "args": [store_tab, store_tab, store, "complete"]})
        self.post({"name": "ping", "callbackId": "store"})
        _, calls = self.collect("store")
        navigations = [m for m, _ in calls if m.get("name") == "Navigate" and m.get("tabId") == store_tab]
        c("the extension's store page is sent home",
          len(navigations) == 1 and navigations[0]["args"][0].startswith(HOME_PREFIX), repr(calls)[:400])

    def auth_round(self, tab, url, what):
        """Scripts the host's user, sends the tab to url and returns
        (the host's answer as parsed JSON or None, the page's title event)."""
        self.ask("au", "test-auth-user:" + what)
        self.channel.commands.put({"op": "navigate", "tabId": int(tab), "url": url})
        event = self.wait_for(lambda e: e.get("event") in ("auth", "error"), 30)
        answer = None
        self.last_auth = event.get("details", {}) if event is not None else {}
        if event is not None and event.get("event") == "auth":
            try:
                answer = json.loads(event["result"]) if event["result"] else ""
            except ValueError:
                answer = "unreadable: " + event["result"]
        self.channel.commands.put({"op": "title", "tabId": int(tab)})
        title = self.wait_for(lambda e: e.get("event") == "title", 30) or {}
        return answer, title

    def authentication(self, nginx, log, nginx_tls=None, proxy_port=None, proxy_log=None):
        """The browser's authentication requests against nginx's Basic-auth area."""
        c = self.check
        self.channel.commands.put({"op": "open", "url": self.address + "/signup"})
        opened = self.wait_for(lambda e: e.get("event") in ("opened", "error"), 30)
        if opened is None or opened["event"] != "opened":
            c("an authentication tab opens", False, repr(opened))
            return
        tab = str(opened["tab"]["id"])
        window = str(opened["tab"]["windowId"])
        self.post({"name": "addBrowser", "args": [tab]})
        self.post({"name": "addFrame", "args": [tab, tab, "true", opened["tab"]["url"], "complete"]})
        self.post({"name": "updateToolbarPosition", "args": [tab, "true", window]})

        answer, title = self.auth_round(tab, nginx + "/private/page.html?1", "cancel")
        c("Cancel answers cancel and the browser shows the 401",
          answer == {"cancel": True} and "401" in title.get("title", ""), "%r %r" % (answer, title))
        windows, _ = self.ask("aw1", "test-auth-windows")
        c("without a login the pop-up shows (logins), disabled", windows == "1:(logins):disabled", repr(windows))

        answer, title = self.auth_round(tab, nginx + "/private/page.html?2", "close")
        c("closing the window answers the empty object", answer == {}, "%r %r" % (answer, title))

        # Another tab of the browser, which the extension never made the
        # active one; asked before any login succeeds, since the browser then
        # answers the same challenge from its own cache.
        self.channel.commands.put({"op": "open", "url": self.address + "/signup"})
        other = self.wait_for(lambda e: e.get("event") in ("opened", "error"), 30)
        if other is None or other["event"] != "opened":
            c("a tab that is not active gets no window", False, repr(other))
        else:
            other_tab = str(other["tab"]["id"])
            self.post({"name": "addBrowser", "args": [other_tab]})
            answer, title = self.auth_round(other_tab, nginx + "/private/page.html?4", "login:joe:secret")
            windows, _ = self.ask("aw2", "test-auth-windows")
            c("a tab that is not active gets no window", answer == {} and windows.startswith("2:"),
              "%r %r" % (answer, windows))

        # A request of the type "other" (a paint worklet's module) gets no
        # window; asked before the login below, whose answer the browser keeps.
        before, _ = self.ask("aw3", "test-auth-windows")
        answer, title = self.auth_round(tab, nginx + "/paint.html", "login:joe:secret")
        after, _ = self.ask("aw4", "test-auth-windows")
        c("the type other gets no window", answer == {} and self.last_auth.get("type") == "other"
          and before.split(":")[0] == after.split(":")[0], "%r %r %r %r" % (answer, self.last_auth, before, after))

        # Save bars are offered only over data that holds an item: one of
        # another site, which this one's window does not list.
        self.ask("tl0", "test-login:Elsewhere|https://elsewhere.example/|eve|e-pass")
        answer, title = self.auth_round(tab, nginx + "/private/page.html?3", "login:joe:secret")
        with open(log) as f:
            logged = [line for line in f if "/private/page.html?3" in line]
        c("typed credentials log in", answer == {"authCredentials": {"username": "joe", "password": "secret"}}
          and title.get("title") == "Private page" and any(" joe " in line and '" 200 ' in line for line in logged),
          "%r %r %r" % (answer, title, logged))
        offers, _ = self.ask("so1", "test-save-offers")
        c("typed credentials are offered in the save bar over the tab", offers == "1:joe", repr(offers))
        # The page model's own offer (a submitted form) reaches the bars too.
        self.ask("po1", "test-page-offer:%s:ann" % tab)
        offers, _ = self.ask("so3", "test-save-offers")
        c("the page model's offer shows a save bar over the tab", offers == "1:ann", repr(offers))
        if nginx_tls:
            self.login_and_proxy(tab, nginx, log, nginx_tls, int(proxy_port), proxy_log)

    def login_and_proxy(self, tab, nginx, nginx_log, nginx_tls, proxy_port, proxy_log):
        """The automatic login of a stored login with another program's fill
        pending, and a proxy's challenge, which gets no window and no login."""
        c = self.check
        windows_before, _ = self.ask("aw5", "test-auth-windows")
        stored, _ = self.ask("tl1", "test-login:Private|%s/|joe|secret" % nginx_tls)
        c("the host stores a login", stored == "stored", repr(stored))
        self.ask("gf1", "test-go-fill:%s/private/" % nginx_tls)
        answer, title = self.auth_round(tab, nginx_tls + "/private/page.html?auto", "cancel")
        windows_after, _ = self.ask("aw6", "test-auth-windows")
        with open(nginx_log) as f:
            logged = [line for line in f if "/private/page.html?auto" in line]
        c("a stored login with a pending fill logs in by itself",
          answer == {"authCredentials": {"username": "joe", "password": "secret"}}
          and title.get("title") == "Private page" and any(" joe " in line and '" 200 ' in line for line in logged)
          and windows_before.split(":")[0] == windows_after.split(":")[0],
          "%r %r %r %r %r" % (answer, title, logged, windows_before, windows_after))
        offers, _ = self.ask("so2", "test-save-offers")
        c("the chosen login's unchanged credentials offer nothing", offers == "0:", repr(offers))

        # The site behind the proxy has a stored login with a fill pending on
        # its host: answering the proxy's challenge with it would send the
        # site's password to the proxy.
        site = "http://localhost:" + nginx.rsplit(":", 1)[1]
        self.ask("tl2", "test-login:Proxied|%s/|joe|secret" % site)
        self.ask("gf2", "test-go-fill:%s/private/" % site)
        answer, title = self.auth_round(tab, site + "/private/page.html?proxy", "login:joe:secret")
        details = self.last_auth
        windows_last, _ = self.ask("aw7", "test-auth-windows")
        with open(proxy_log) as f:
            proxy_lines = f.readlines()
        asked = [line for line in proxy_lines if "page.html?proxy" in line]
        # Neither the site's user nor its credentials as the browser would
        # send them to the proxy.
        sent = base64.b64encode(b"joe:secret").decode()
        leaked = [line for line in proxy_lines if "joe" in line or sent in line]
        with open(nginx_log) as f:
            reached = [line for line in f if "page.html?proxy" in line]
        c("a proxy's challenge gets the empty object, no window and no login",
          answer == {} and details.get("isProxy") is True and details.get("challenger", {}).get("port") == proxy_port
          and windows_last.split(":")[0] == windows_after.split(":")[0] and len(asked) == 1 and not reached
          and not leaked, "%r %r %r %r %r %r" % (answer, details, windows_last, asked, reached, leaked))

    def no_disconnect(self, name):
        event = self.wait_for(lambda e: e.get("event") == "disconnect", 0.2)
        self.check(name, event is None, "the port was dropped: %s" % (event and event.get("error")))

    def run(self):
        c = self.check
        if self.wait_for(lambda e: e.get("event") == "hello", 60) is None:
            c("extension started", False, "no poll from the extension")
            return
        self.channel.commands.put({"op": "connect"})
        self.wait_for(lambda e: e.get("event") == "connected", 10)

        self.post({"name": "ping", "callbackId": 1})
        r, _ = self.reply("1")
        c("ping", r == {"callbackId": "1", "result": True}, repr(r))

        self.post({"name": "Initialize", "callbackId": "init"})
        r, _ = self.reply("init")
        c("Initialize", r == {"callbackId": "init", "result": True}, repr(r))

        self.post({"name": "getProp", "args": ["version", "product-version"], "callbackId": "ga"})
        r, _ = self.reply("ga")
        c("getProp array", r == {"callbackId": "ga", "result": {"version": "2-1-1", "product-version": "2-1-1"}},
          repr(r))
        self.post({"name": "getProp", "args": "version", "callbackId": "gs"})
        r, _ = self.reply("gs")
        c("getProp string", r == {"callbackId": "gs", "result": "2-1-1"}, repr(r))

        self.post({"name": "ensureUptodate", "callbackId": "e1"})
        first, _ = self.reply("e1")
        self.post({"name": "ensureUptodate", "callbackId": "e2"})
        second, _ = self.reply("e2")
        ok = (first is not None and second is not None and first["result"]["uptodate"] is False
              and second["result"]["uptodate"] is True
              and first["result"]["timestamp"] == second["result"]["timestamp"]
              and list(first["result"]) == ["timestamp", "uptodate"])
        c("ensureUptodate twice", ok, "%r then %r" % (first, second))

        # A request without a callback id has no reply: the next reply is the
        # next ping's.
        self.post({"name": "ping"})
        self.post({"name": "ping", "callbackId": "after"})
        event = self.wait_for(lambda e: e.get("event") == "message", 30)
        c("no reply without callbackId", event is not None and event["message"] == {"callbackId": "after", "result": True},
          repr(event))

        self.post({"name": "getProp", "args": "test-pid", "callbackId": "pid"})
        r, _ = self.reply("pid")
        first_pid = int(r["result"]) if r else 0

        # Replies around the browser's limit. The envelope of a reply with a
        # one-letter id and a string result is 30 bytes.
        sizes = [("whole at 1,048,575 bytes", "a", 1048575 - 30, "41", False, 1048575),
                 ("chunked at 1,048,576 bytes", "b", 1048576 - 30, "41", True, 6),
                 ("chunked at 2 MiB", "c", 2 * LIMIT - 30, "41", True, None),
                 ("chunked non-ASCII", "d", 300000, "20AC", True, None)]
        for name, cid, count, unit, chunked, expect in sizes:
            self.post({"name": "getProp", "args": "test-text:%d:%s" % (count, unit), "callbackId": cid})
            r, chunks = self.reply(cid, 60)
            value = chr(int(unit, 16)) * count
            if r is None:
                c(name, False, "no reply")
                continue
            if not chunked:
                c(name, chunks is None and r["result"] == value
                  and len(json.dumps(r, separators=(",", ":"))) == expect, "chunks=%r" % (chunks is not None))
            else:
                ok = (chunks is not None and r["result"] == value
                      and [x["index"] for x in chunks] == list(range(len(chunks)))
                      and all(x["count"] == len(chunks) for x in chunks)
                      and [x["last"] for x in chunks] == [False] * (len(chunks) - 1) + [True])
                if expect is not None:
                    ok = ok and len(chunks) == expect and [len(x["data"]) for x in chunks] == [204800] * 5 + [24576]
                c(name, ok, "chunks=%s" % (chunks and [len(x["data"]) for x in chunks]))
        self.no_disconnect("no message over the limit")

        self.page_calls()
        if self.nginx:
            self.authentication(*self.nginx)

        # Closing the port ends the host.
        self.channel.commands.put({"op": "disconnect"})
        self.wait_for(lambda e: e.get("event") == "disconnected", 10)
        c("closing the port ends the host", first_pid > 0 and wait_gone(first_pid, 15), "pid %d" % first_pid)

        # Quitting the host disconnects the port.
        self.channel.commands.put({"op": "connect"})
        self.wait_for(lambda e: e.get("event") == "connected", 10)
        self.post({"name": "getProp", "args": "test-pid", "callbackId": "pid2"})
        r, _ = self.reply("pid2")
        second_pid = int(r["result"]) if r else 0
        if second_pid > 0:
            os.kill(second_pid, signal.SIGTERM)
        event = self.wait_for(lambda e: e.get("event") == "disconnect", 15)
        c("quitting the host disconnects the port", second_pid > 0 and second_pid != first_pid and event is not None,
          "pid %d, event %r" % (second_pid, event))
        self.channel.commands.put({"op": "stop"})


def prepare_browser(scratch, extension_src, host, address, extra_env=None):
    """The browser's files in scratch: the extension, told the harness's
    address; a profile whose manifest lets that extension start the host;
    and a home of its own. Returns the extension folder, its id, the
    profile folder and the browser's environment."""
    extension = os.path.join(scratch, "extension")
    shutil.copytree(extension_src, extension)
    with open(os.path.join(extension, "harness.js"), "w") as f:
        f.write("const HARNESS = %s;\n" % json.dumps(address))
    with open(os.path.join(extension, "manifest.json")) as f:
        ext_id = extension_id(json.load(f))

    profile = os.path.join(scratch, "profile")
    os.makedirs(os.path.join(profile, "NativeMessagingHosts"))
    with open(os.path.join(profile, "NativeMessagingHosts", HOST_NAME + ".json"), "w") as f:
        json.dump({"name": HOST_NAME, "description": "Kelvanor", "path": os.path.abspath(host), "type": "stdio",
                   "allowed_origins": ["chrome-extension://%s/" % ext_id]}, f)

    home = os.path.join(scratch, "home")
    run = os.path.join(home, "run")
    os.makedirs(run, mode=0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_DATA_HOME": os.path.join(home, ".local/share"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache"), "XDG_RUNTIME_DIR": run, "KELVANOR_UI": "headless"}
    env.update(extra_env or {})
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return extension, ext_id, profile, env


def start_channel():
    """The harness's server on 127.0.0.1, answering the extension in a thread
    of its own. Returns the channel, the server and its address."""
    channel = Channel()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(channel))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return channel, server, "http://127.0.0.1:%d" % server.server_address[1]


def start_browser(chromium, profile, extension, env, log_path, options):
    """Headless Chromium on the profile with the extension loaded unpacked,
    its output in log_path, in a process group of its own (stop_browser)."""
    log = open(log_path, "w")
    return subprocess.Popen(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--user-data-dir=" + profile,
         "--load-extension=" + extension, "--disable-features=DisableLoadExtensionCommandLineSwitch"] +
        list(options) + ["about:blank"],
        env=env, stdout=log, stderr=log, start_new_session=True)


def report(scenario, log_path=None):
    """Prints each check's verdict. When the extension never started, the end
    of the browser's log (when given) goes to standard error and the result is 1."""
    for name, verdict in scenario.results:
        print("%s: %s" % (name, verdict))
    if log_path and scenario.results and scenario.results[0][0] == "extension started":
        with open(log_path) as f:
            sys.stderr.write(f.read()[-4000:])
        return 1
    return 0


def stop_browser(browser):
    """Ends the browser's process group: politely, then for good after 20 s."""
    try:
        os.killpg(browser.pid, signal.SIGTERM)
        browser.wait(timeout=20)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        try:
            os.killpg(browser.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        browser.wait()


def wait_gone(pid, timeout):
    """The process has ended (gone, or a zombie its browser has not reaped)."""
    until = time.time() + timeout
    while time.time() < until:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(")")[-1].split()[0] in ("Z", "X"):
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


def main():
    chromium, host, extension_src, scratch = sys.argv[1:5]
    nginx = tuple(sys.argv[5:10]) if len(sys.argv) >= 7 else None
    proxy = ["--proxy-server=http://127.0.0.1:" + nginx[3], "--proxy-bypass-list=<-loopback>;127.0.0.1",
             "--ignore-certificate-errors"] if nginx and len(nginx) == 5 else []
    channel, server, address = start_channel()

    extension, ext_id, profile, env = prepare_browser(
        scratch, extension_src, host, address, {"KV_TEST_WEBSTORE_PREFIX": address + "/webstore/detail/"})
    browser = start_browser(chromium, profile, extension, env, os.path.join(scratch, "chromium.log"),
                            ["--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"] + proxy)
    scenario = Scenario(channel, browser)
    scenario.address = address
    scenario.ext_id = ext_id
    scenario.nginx = nginx
    try:
        scenario.run()
    except Exception as e:  # a broken run is a failed check, not a lost report
        scenario.check("scenario ran through", False, "%s: %s" % (type(e).__name__, e))
    finally:
        stop_browser(browser)
        server.shutdown()
    return report(scenario, os.path.join(scratch, "chromium.log"))


if __name__ == "__main__":
    sys.exit(main())
