#!/usr/bin/env python3
"""A WebDAV stand-in on 127.0.0.1 that answers every PROPFIND with one saved
multi-status reply, for replies no real server sends (hostile hrefs, odd
server headers).

Usage: canned_dav.py PORT REPLY_FILE [SERVER_HEADER [METHOD=S1,S2,... ...]]

OPTIONS answers 200 with "DAV: 1,2"; PROPFIND answers 207 with the file;
a METHOD given a list of statuses answers them in turn (the last one
again once the list is used up), a 401 with a Basic challenge;
"METHOD/PATH=..." scripts the requests for that exact path only, ahead of
the plain METHOD's list; GET, PUT, MKCOL, MOVE, COPY, DELETE and PROPPATCH
without a list answer 404. Each request line is appended to REPLY_FILE +
".log", followed by " -> " and the Destination header when the request has
one. Runs until it is killed.
"""

import http.server
import sys

port, reply_path = int(sys.argv[1]), sys.argv[2]
server_header = sys.argv[3] if len(sys.argv) > 3 else "Canned/1.0"
scripts = {}
for arg in sys.argv[4:]:
    method, statuses = arg.split("=", 1)
    scripts[method] = [int(x) for x in statuses.split(",")]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return server_header

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def drain(self):
        destination = self.headers.get("Destination")
        with open(reply_path + ".log", "a") as f:
            f.write(self.requestline + (" -> " + destination if destination else "") + "\n")
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)

    def scripted(self):
        self.drain()
        statuses = scripts.get(self.command + self.path) or scripts.get(self.command)
        if not statuses:
            self.answer(404)
            return
        status = statuses.pop(0) if len(statuses) > 1 else statuses[0]
        challenge = [("WWW-Authenticate", 'Basic realm="canned"')] if status == 401 else []
        self.answer(status, headers=challenge)

    do_GET = do_PUT = do_MKCOL = do_MOVE = do_COPY = do_DELETE = do_PROPPATCH = scripted

    def do_OPTIONS(self):
        self.drain()
        self.answer(200, headers=[("DAV", "1,2")])

    def do_PROPFIND(self):
        self.drain()
        with open(reply_path, "rb") as f:
            body = f.read()
        self.answer(207, body, [("Content-Type", 'text/xml; charset="utf-8"')])

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
