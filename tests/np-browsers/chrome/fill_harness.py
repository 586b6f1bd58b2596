#!/usr/bin/env python3
"""The go-fill of a login under headless Chromium, seen from the pages.

Two sites on 127.0.0.1 under two host names and two ports (the browser
resolves "login.test" and "other.test" there, nothing else): the login's
site with a sign-in page and a page that frames the other site, and the
other site with a sign-in page of its own. The page-script extension
(fill-extension/) runs page.js in every frame and reports every call that
reached it. A form login for the login's site is stored in the test host
and its fill is made pending; then

  1. a tab of the other site reports a strong dry run it was never asked for,
  2. the same tab does so again after it has answered "GoFill0" itself,
  3. a frame of the other site inside the login's own page does the same,

and each time the harness checks what the foreign frame received: never
the login's user name or password. After each case the login's own page
must still be filled, and its dry run must carry no value.

With "in-place" the harness fills the login in place instead (the
toolbar's road: "FillFormsInWindow", the script's phase calls, the values
with "FillFormsInFrame"), and the page script reports the login's own
address as its frame's whatever the frame shows:

  1. a tab of the other site gets no user name or password;
  2. the login's page is filled;
  3. the login's page with a frame of the other site is filled, and that
     frame gets nothing, not even when it calls the phases itself with the
     record and the login's address.

Prints one line per check, "<name>: ok" or "<name>: <what went wrong>";
exits 0 when the run itself worked, 1 when the browser never came up.

Usage: fill_harness.py CHROMIUM HOST EXTENSION_DIR SCRATCH_DIR [in-place]
"""

import http.server
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Scenario, prepare_browser, report, start_browser, start_channel, stop_browser  # noqa: E402

USER = "joe.fill"
PASSWORD = "pw-Q7x!secret"
STRONG = json.dumps({"m_frc": 7, "m_nFieldsFilled_namenotvalue": 0, "m_nFieldsFilled_passwords": 1,
                     "m_nFieldsFilled_unused": 0})
FORM = "<form><input type=text name=user><input type=password name=pass><input type=submit></form>"


def site_server(pages):
    """Serves pages (path -> HTML, with {other} replaced later) on 127.0.0.1; returns (server, port)."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = pages.get(self.path.split("?")[0])
            if body is None:
                self.send_error(404)
                return
            data = body.replace("{other}", pages.get("other", "")).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, server.server_address[1]


class FillScenario(Scenario):
    def __init__(self, channel):
        super().__init__(channel)
        self.seen = []  # every page-side event, in order

    def page_events(self, timeout):
        """Takes the page-side events that arrive within timeout into self.seen."""
        until = time.time() + timeout
        while time.time() < until:
            event = self.wait_for(lambda e: e.get("event") in ("hello", "received", "filled", "undelivered"),
                                  max(0.05, until - time.time()))
            if event is None:
                return
            self.seen.append(event)

    def wait_page(self, predicate, timeout):
        """The first page-side event (seen before or arriving within timeout) that matches."""
        for event in self.seen:
            if predicate(event):
                return event
        until = time.time() + timeout
        while time.time() < until:
            event = self.wait_for(lambda e: e.get("event") in ("hello", "received", "filled", "undelivered"),
                                  max(0.05, until - time.time()))
            if event is None:
                break
            self.seen.append(event)
            if predicate(event):
                return event
        return None

    def open_tab(self, url):
        self.channel.commands.put({"op": "open", "url": url})
        opened = self.wait_for(lambda e: e.get("event") in ("opened", "error"), 30)
        if opened is None or opened["event"] != "opened":
            raise RuntimeError("the tab for %s did not open: %r" % (url, opened))
        return str(opened["tab"]["id"])

    def register(self, tab, frame, top, url):
        if top:
            self.post({"name": "addBrowser", "args": [tab]})
        self.post({"name": "addFrame", "args": [tab, frame, "true" if top else "false", url, "complete"]})

    def forge(self, tab, frame, name, data):
        """A message of the page script of that frame, as the browser names its sender."""
        self.post({"name": "onMessage", "args": [tab, frame, name, data]})

    def leaked(self, tab, frame, since=0):
        """The calls that reached the frame (after index since of self.seen) carrying the user or password."""
        return [e["detail"] for e in self.seen[since:]
                if e.get("event") == "received" and e.get("tabId") == tab and e.get("frameId") == frame
                and (USER in json.dumps(e["detail"]) or PASSWORD in json.dumps(e["detail"]))]

    def received(self, tab, frame, name):
        return [e["detail"] for e in self.seen
                if e.get("event") == "received" and e.get("tabId") == tab and e.get("frameId") == frame
                and e["detail"].get("name") == name]

    def expect_filled(self, name, tab, frame):
        filled = self.wait_page(lambda e: e.get("event") == "filled" and e.get("tabId") == tab
                                and e.get("frameId") == frame, 40)
        self.check(name, filled is not None and filled["detail"] == {"user": USER, "pass": PASSWORD},
                   "filled %r" % (filled and filled["detail"]))
        dry = self.received(tab, frame, "GoFill1")
        return dry

    def arm(self, login_site):
        pending, _ = self.ask("gf%d" % time.time_ns(), "test-go-fill:%s/" % login_site)
        return pending == "pending"

    def start(self, login_site):
        """Connects the host and stores the login; False (with a failed check) when that fails."""
        c = self.check
        if self.wait_for(lambda e: e.get("event") == "hello" and "id" in e, 60) is None:
            c("extension started", False, "no poll from the extension")
            return False
        self.channel.commands.put({"op": "connect"})
        self.wait_for(lambda e: e.get("event") == "connected", 10)
        self.post({"name": "Initialize", "callbackId": "init"})
        r, _ = self.reply("init")
        if r != {"callbackId": "init", "result": True}:
            c("the host starts", False, repr(r))
            return False
        stored, _ = self.ask("fl", "test-form-login:Fill|%s/|%s|%s" % (login_site, USER, PASSWORD))
        if stored != "stored":
            c("the login is stored", False, repr(stored))
            return False
        return True

    def fill_in_place(self, tab, since):
        """Fills the login into the tab in place; the record its top frame got
        after index since of self.seen (waited for up to 20 s), or None."""
        asked, _ = self.ask("ip%d" % time.time_ns(), "test-fill-in-place:" + tab)
        if asked != "asked":
            return None
        until = time.time() + 20
        while True:
            for e in self.seen[since:]:
                if e.get("event") == "received" and e.get("tabId") == tab and e.get("frameId") == tab \
                        and e["detail"].get("name") == "FillFormsInWindow":
                    return e["detail"]
            if time.time() >= until:
                return None
            self.page_events(min(0.5, until - time.time()))

    def filled_since(self, tab, frame, since, timeout):
        """The "filled" event of the frame after index since of self.seen, waited for up to timeout."""
        until = time.time() + timeout
        while True:
            for e in self.seen[since:]:
                if e.get("event") == "filled" and e.get("tabId") == tab and e.get("frameId") == frame:
                    return e
            if time.time() >= until:
                return None
            self.page_events(min(0.5, until - time.time()))

    def run_in_place(self, login_site, other_site):
        c = self.check
        if not self.start(login_site):
            return
        # 1. A tab of the other site, whose script claims the login's address.
        foreign = self.open_tab(other_site + "/signin")
        self.wait_page(lambda e: e.get("event") == "hello" and e.get("tabId") == foreign, 20)
        self.register(foreign, foreign, True, other_site + "/signin")
        record = self.fill_in_place(foreign, len(self.seen))
        self.page_events(3.0)
        c("an in-place fill's record carries no user name or password",
          record is not None and USER not in json.dumps(record) and PASSWORD not in json.dumps(record),
          repr(record)[:300])
        phases = [e for e in self.seen if e.get("event") == "received" and e.get("tabId") == foreign
                  and e["detail"].get("name") == "FillFormsInWindow_CallDll"]
        c("a page of another site that claims the login's address gets no user name or password",
          record is not None and bool(phases) and not self.leaked(foreign, foreign)
          and self.filled_since(foreign, foreign, 0, 0) is None,
          "record %r, %d answers, %r" % (record is not None, len(phases), repr(self.leaked(foreign, foreign))[:300]))

        # 2. The login's own page.
        login = self.open_tab(login_site + "/signin")
        self.wait_page(lambda e: e.get("event") == "hello" and e.get("tabId") == login, 20)
        self.register(login, login, True, login_site + "/signin")
        mark = len(self.seen)
        self.fill_in_place(login, mark)
        filled = self.filled_since(login, login, mark, 40)
        c("an in-place fill fills the login's page", filled is not None and filled["detail"] == {"user": USER,
                                                                                                "pass": PASSWORD},
          "filled %r" % (filled and filled["detail"]))

        # 3. The login's page with a frame of the other site.
        framed = self.open_tab(login_site + "/framed")
        sub = self.wait_page(lambda e: e.get("event") == "hello" and e.get("tabId") == framed and not e.get("top"),
                             20)
        if sub is None:
            c("the foreign frame reports", False, "no page script ran in the frame")
            return
        frame = sub["frameId"]
        self.register(framed, framed, True, login_site + "/framed")
        self.register(framed, frame, False, sub["url"])
        mark = len(self.seen)
        record = self.fill_in_place(framed, mark)
        filled = self.filled_since(framed, framed, mark, 40)
        c("an in-place fill fills the login's page that frames another site",
          filled is not None and filled["detail"] == {"user": USER, "pass": PASSWORD},
          "filled %r" % (filled and filled["detail"]))
        # The foreign frame calls the phases itself, with a record of the
        # fill and the login's address, while a fill is pending.
        mark = len(self.seen)
        record = self.fill_in_place(framed, mark)
        if record is not None:
            args = json.loads(record["args"][0])
            args["m_TestPhase1"].update(m_sMainFrameURL=login_site + "/", m_sCurrentFrameURL=login_site + "/")
            args["m_max_frc"] = 7
            for phase in ("Phase1_CheckURLs", "Phase2_CheckFillingAndShowWarning", "Phase3_OverallTestAndWarnings",
                          "Phase4_Submit"):
                args["m_enResult"] = 0
                self.forge(framed, frame, "FillFormsInWindow_CallDll", json.dumps({"phase": phase, "args": args}))
        self.page_events(3.0)
        foreign_fills = [e for e in self.seen if e.get("event") == "filled" and e.get("tabId") == framed
                         and e.get("frameId") == frame]
        c("a foreign frame in the login's page gets no user name or password from an in-place fill",
          record is not None and not self.leaked(framed, frame) and not foreign_fills,
          "record %r, %r %r" % (record is not None, repr(self.leaked(framed, frame))[:300], foreign_fills))
        c("the login's page is filled again beside the foreign frame's calls",
          self.filled_since(framed, framed, mark, 20) is not None)

    def run_cases(self, login_site, other_site):
        c = self.check
        if not self.start(login_site):
            return
        if not self.arm(login_site):
            c("the login's fill is pending", False)
            return

        # 1 and 2: a tab of the other site.
        foreign = self.open_tab(other_site + "/signin")
        self.wait_page(lambda e: e.get("event") == "hello" and e.get("tabId") == foreign, 20)
        self.register(foreign, foreign, True, other_site + "/signin")
        self.forge(foreign, foreign, "GoFill1", STRONG)
        self.page_events(2.5)
        c("a foreign tab's unasked dry-run report gets no user name or password",
          not self.leaked(foreign, foreign), repr(self.leaked(foreign, foreign))[:300])
        # The host hands the page "GoFill0" again after its first second; the
        # page has answered it with its own address.
        answered = self.wait_page(lambda e: e.get("event") == "received" and e.get("tabId") == foreign
                                  and e["detail"].get("name") == "GoFill0", 10)
        mark = len(self.seen)
        # Armed again, so that this case stands on its own.
        self.arm(login_site)
        self.forge(foreign, foreign, "GoFill1", STRONG)
        self.page_events(2.5)
        c("a foreign tab's dry-run report after its own GoFill0 gets no user name or password",
          answered is not None and not self.leaked(foreign, foreign, mark),
          "GoFill0 %r, %r" % (answered is not None, repr(self.leaked(foreign, foreign, mark))[:300]))

        login = self.open_tab(login_site + "/signin")
        self.register(login, login, True, login_site + "/signin")
        dry = self.expect_filled("the login's page is still filled after the foreign tab's reports", login, login)
        c("the dry run carries no user name or password",
          bool(dry) and all(USER not in json.dumps(d) and PASSWORD not in json.dumps(d) for d in dry),
          repr(dry)[:300])
        self.page_events(1.0)
        c("the foreign tab never received the login", not self.leaked(foreign, foreign),
          repr(self.leaked(foreign, foreign))[:300])

        # 3: a frame of the other site in the login's own page.
        if not self.arm(login_site):
            c("the fill is pending again", False)
            return
        framed = self.open_tab(login_site + "/framed")
        sub = self.wait_page(lambda e: e.get("event") == "hello" and e.get("tabId") == framed and not e.get("top"),
                             20)
        if sub is None:
            c("the foreign frame reports", False, "no page script ran in the frame")
            return
        frame = sub["frameId"]
        self.register(framed, framed, True, login_site + "/framed")
        self.register(framed, frame, False, sub["url"])
        self.forge(framed, frame, "GoFill1", STRONG)
        self.expect_filled("the login's page with a foreign frame is filled", framed, framed)
        mark = len(self.seen)
        self.forge(framed, frame, "GoFill1", STRONG)
        self.forge(framed, frame, "GoFill2", json.dumps({"m_frc": 7, "submitted": True}))
        self.page_events(2.5)
        filled_frame = [e for e in self.seen if e.get("event") == "filled" and e.get("frameId") == frame]
        c("a foreign frame in the login's page gets no user name or password",
          not self.leaked(framed, frame) and not filled_frame,
          "%r %r" % (repr(self.leaked(framed, frame))[:300], filled_frame))
        c("the foreign frame's reports after the fill change nothing", not self.leaked(framed, frame, mark))


def main():
    chromium, host, extension_src, scratch = sys.argv[1:5]
    in_place = sys.argv[5:6] == ["in-place"]
    channel, server, address = start_channel()

    other_pages = {"/signin": "<!DOCTYPE html><title>Other</title>" + FORM,
                   "/frame": "<!DOCTYPE html><title>Framed</title>" + FORM}
    other_server, other_port = site_server(other_pages)
    other_site = "http://other.test:%d" % other_port
    login_pages = {"/signin": "<!DOCTYPE html><title>Sign in</title>" + FORM,
                   "/framed": "<!DOCTYPE html><title>Sign in, framed</title>" + FORM +
                              "<iframe src=\"{other}/frame\"></iframe>",
                   "other": other_site}
    login_server, login_port = site_server(login_pages)
    login_site = "http://login.test:%d" % login_port

    extension, _, profile, env = prepare_browser(scratch, extension_src, host, address)
    browser = start_browser(chromium, profile, extension, env, os.path.join(scratch, "chromium.log"),
                            ["--host-resolver-rules=MAP login.test 127.0.0.1, MAP other.test 127.0.0.1, "
                             "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"])
    scenario = FillScenario(channel)
    try:
        if in_place:
            scenario.run_in_place(login_site, other_site)
        else:
            scenario.run_cases(login_site, other_site)
    except Exception as e:  # a broken run is a failed check, not a lost report
        scenario.check("scenario ran through", False, "%s: %s" % (type(e).__name__, e))
    finally:
        stop_browser(browser)
        server.shutdown()
        login_server.shutdown()
        other_server.shutdown()
    return report(scenario, os.path.join(scratch, "chromium.log"))


if __name__ == "__main__":
    sys.exit(main())
