#!/usr/bin/env python3
"""A scripted stand-in for the online account service, over HTTPS on 127.0.0.1.

    account_service.py FOLDER OPENSSL [--pki-only]
    account_service.py FOLDER OPENSSL --storage URL DIR

Makes its own test CA and a server certificate for 127.0.0.1 in FOLDER (with
the given openssl program) unless FOLDER already holds them (with
--pki-only it stops there), listens on a port the system picks, writes that
port to FOLDER/port and serves until it is killed. It answers every request
with "Server: ZotSocket/1.0", handles any number of connections at once and
keeps them alive.

Every request is appended to FOLDER/requests.jsonl as one JSON object:
method, path, client (the port of the connection it came over), headers
(names lower-cased) and body (bytes as latin-1; the
streamed body of a storage request is left out, its length is in the
headers).

What it answers is read from FOLDER/script.json at each request:
  "replies":  {"METHOD /path?query": {"status": N, "headers": {...},
               "body": "text"}}: a fixed answer for that request line;
  "accounts": {"login": "password"}: the accounts of the service;
  "otp":      {"login": "code"}: accounts that want a one-time code, which a
              request brings in "x-zot-auth-alt-otp"; until it came a 401
              with "x-zot-auth-alt-otp: sms" answers. A request with the code
              and "x-zot-auth-alt-memorize: 1" makes the service remember its
              "x-zot-auth-deviceid", whose later requests need no code.
The files of an account live in one folder, DIR/<login>/ with --storage,
else FOLDER/files/<login>/.
Without a fixed answer:
  POST /qv-api/<login> with {"request": {"function": "getfile", "path": p}}
       and "Authorization: ZotMD5 <login>:<md5 hex of the password>"
       answers {"response": {"status": "ok", "content": base64}} or an error
       object with "zotError" "NotFound";
  any request on /users/<login>/<path> with Basic authentication is the
       account's storage: with --storage it is forwarded to the WebDAV
       server at URL/<login>/<path> (URL is the server's address of DIR),
       its replies passed back with the addresses put back under /users/;
       a PROPPATCH that sets getlastmodified alone sets the file's
       modification time in DIR itself and answers a multi-status. Without
       --storage only GET answers, with the file.
"""

import base64
import email.utils
import hashlib
import http.client
import http.server
import json
import os
import re
import ssl
import subprocess
import sys
import threading
import urllib.parse
import xml.etree.ElementTree as ElementTree
import xml.sax.saxutils

BLOCK = 65536
# Bodies the service reads whole (XML requests, replies it rewrites).
SMALL_BODY = 16 << 20
# Request headers that matter to the storage; the others stay here.
FORWARDED = ("Depth", "Overwrite", "Content-Type", "Content-Length", "Range", "If-Range", "If-Match",
             "If-None-Match", "If-Modified-Since", "If-Unmodified-Since", "If", "Lock-Token", "Timeout",
             "Accept")
# Reply headers of one hop only, and those the service writes itself.
NOT_PASSED_BACK = {"connection", "keep-alive", "transfer-encoding", "te", "trailer", "upgrade",
                   "proxy-authenticate", "server", "date", "content-length"}
STREAMED_METHODS = {"PUT", "POST"}
HREF = re.compile(rb"(<(?:[A-Za-z0-9_.-]+:)?href(?:\s[^>]*)?>)([^<]*)(</(?:[A-Za-z0-9_.-]+:)?href\s*>)")


class Refused(Exception):
    """A request the service answers itself with status and text."""

    def __init__(self, status, text, headers=None):
        super().__init__(text)
        self.status = status
        self.text = text
        self.headers = headers


def make_pki(folder, openssl):
    def run(*args):
        subprocess.run([openssl, *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "ca.key")
    run("req", "-x509", "-new", "-key", "ca.key", "-subj", "/CN=Kelvanor Account Test CA",
        "-days", "3650", "-out", "ca.pem",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "leaf.key")
    with open(os.path.join(folder, "leaf.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("req", "-new", "-key", "leaf.key", "-subj", "/CN=127.0.0.1", "-out", "leaf.csr")
    run("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "30",
        "-extfile", "leaf.ext", "-out", "leaf.pem")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."
    files = "."
    storage = None  # urllib.parse.SplitResult of the WebDAV server's address of files
    log_lock = threading.Lock()
    memorized = set()  # (login, device id) that gave their one-time code
    memorized_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def version_string(self):
        return "ZotSocket/1.0"

    def script(self):
        try:
            with open(os.path.join(self.folder, "script.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def record(self, body):
        record = {"method": self.command, "path": self.path, "client": self.client_address[1],
                  "headers": {k.lower(): v for k, v in self.headers.items()},
                  "body": body.decode("latin-1")}
        with self.log_lock, open(os.path.join(self.folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")

    def answer(self, status, body=b"", headers=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    # ---- request bodies ------------------------------------------------

    def chunked(self):
        return "chunked" in self.headers.get("Transfer-Encoding", "").lower()

    def body_blocks(self):
        """The request body in blocks as they come, by length or chunked."""
        if self.chunked():
            while True:
                size = int(self.rfile.readline(BLOCK).split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(BLOCK) not in (b"\r\n", b"\n", b""):
                        pass
                    return
                while size > 0:
                    block = self.rfile.read(min(size, BLOCK))
                    if not block:
                        raise ConnectionError("request body cut")
                    size -= len(block)
                    yield block
                self.rfile.readline(BLOCK)
        else:
            left = int(self.headers.get("Content-Length") or "0")
            while left > 0:
                block = self.rfile.read(min(left, BLOCK))
                if not block:
                    raise ConnectionError("request body cut")
                left -= len(block)
                yield block

    def whole_body(self):
        self.body_read = True
        body = b""
        for block in self.body_blocks():
            body += block
            if len(body) > SMALL_BODY:
                raise Refused(413, "body too large")
        return body

    # ---- dispatch ------------------------------------------------------

    def handle_any(self):
        path = urllib.parse.urlsplit(self.path).path
        storage = path.startswith("/users/") or path == "/users"
        streamed = storage and self.command in STREAMED_METHODS | {"GET", "HEAD"}
        body = b"" if streamed else None
        self.body_read = False
        try:
            if body is None:
                body = self.whole_body()
            self.record(body)
            script = self.script()
            fixed = script.get("replies", {}).get(self.command + " " + self.path)
            if fixed is not None:
                return self.finish_body(lambda: self.answer(fixed.get("status", 200), fixed.get("body", ""),
                                                            fixed.get("headers")))
            accounts = script.get("accounts", {})
            if self.command == "POST" and path.startswith("/qv-api/"):
                return self.getfile(urllib.parse.unquote(path[len("/qv-api/"):]), body, script, accounts)
            if storage:
                return self.users(path, body, script, accounts)
            self.answer(404, "no such thing")
        except Refused as refused:
            self.finish_body(lambda: self.answer(refused.status, refused.text, refused.headers))

    def finish_body(self, reply):
        """Reads what is left of a request body the service does not want,
        so that the connection can carry the next request, then replies."""
        if not self.body_read:
            self.body_read = True
            for _ in self.body_blocks():
                pass
        reply()

    def account(self, login, script, accounts, expected):
        """Checks the credentials and the one-time code of login; refuses."""
        password = accounts.get(login)
        if password is None or self.headers.get("Authorization") != expected(password):
            raise Refused(401, "login please", {"WWW-Authenticate": 'Basic realm="account"'})
        code = script.get("otp", {}).get(login)
        if code is None:
            return
        device = self.headers.get("x-zot-auth-deviceid", "")
        given = self.headers.get("x-zot-auth-alt-otp")
        with self.memorized_lock:
            if given == code:
                if device and self.headers.get("x-zot-auth-alt-memorize") == "1":
                    self.memorized.add((login, device))
                return
            if device and (login, device) in self.memorized:
                return
        raise Refused(401, "one-time code required", {"x-zot-auth-alt-otp": "sms"})

    # ---- the JSON interface --------------------------------------------

    def file_path(self, login, path):
        """The file of the account at path (already unescaped), inside its
        folder, or None."""
        root = os.path.realpath(os.path.join(self.files, login))
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        return full if full == root or full.startswith(root + os.sep) else None

    def file_bytes(self, login, path):
        full = self.file_path(login, path)
        try:
            with open(full, "rb") as f:
                return f.read()
        except (OSError, TypeError):
            return None

    def getfile(self, login, body, script, accounts):
        self.account(login, script, accounts,
                     lambda password: "ZotMD5 %s:%s" % (login, hashlib.md5(password.encode()).hexdigest()))
        request = json.loads(body)["request"]
        data = self.file_bytes(login, request["path"])
        if data is None:
            reply = {"response": {"status": "error", "code": 4, "zotError": "NotFound",
                                  "description": "no such file"}}
        else:
            reply = {"response": {"status": "ok", "content": base64.b64encode(data).decode()}}
        self.answer(200, json.dumps(reply), {"Content-Type": "application/json"})

    # ---- the account's storage -----------------------------------------

    @staticmethod
    def split_users(path):
        """(login, the escaped rest beginning with "/" or empty) of a path
        under /users/; refuses a path that would leave the account."""
        parts = path.split("/")
        if len(parts) < 3 or parts[1] != "users" or not parts[2]:
            raise Refused(404, "no such account")
        login = urllib.parse.unquote(parts[2])
        for part in parts[2:]:
            plain = urllib.parse.unquote(part)
            if plain in (".", "..") or "/" in plain or "\0" in plain or "\\" in plain:
                raise Refused(400, "bad path")
        rest = "/".join(parts[3:])
        return login, ("/" + rest) if len(parts) > 3 else ""

    def users(self, path, body, script, accounts):
        login, rest = self.split_users(path)
        self.account(login, script, accounts,
                     lambda password: "Basic " + base64.b64encode(("%s:%s" % (login, password)).encode()).decode())
        if self.storage is None:
            if self.command != "GET":
                raise Refused(501, "no storage")
            data = self.file_bytes(login, urllib.parse.unquote(rest))
            if data is None:
                raise Refused(404, "not here")
            return self.answer(200, data)
        folder = os.path.join(self.files, login)
        if not os.path.isdir(folder):
            os.makedirs(folder, exist_ok=True)
            os.chmod(folder, 0o777)  # the WebDAV server may run as another user
        if self.command == "PROPPATCH" and self.set_times(login, rest, body):
            return
        self.forward(login, rest, body)

    def set_times(self, login, rest, body):
        """A PROPPATCH that sets getlastmodified and nothing else sets the
        file's modification time here, as the WebDAV server keeps that
        property to itself. False for any other PROPPATCH."""
        try:
            root = ElementTree.fromstring(body)
        except ElementTree.ParseError:
            return False
        if root.tag != "{DAV:}propertyupdate":
            return False
        names = []
        for action in root:
            for prop in action.findall("{DAV:}prop"):
                for item in prop:
                    names.append((action.tag, item))
        if not names or any(tag != "{DAV:}set" or item.tag != "{DAV:}getlastmodified" for tag, item in names):
            return False
        try:
            when = email.utils.parsedate_to_datetime((names[-1][1].text or "").strip()).timestamp()
        except (TypeError, ValueError):
            raise Refused(400, "bad getlastmodified")
        full = self.file_path(login, urllib.parse.unquote(rest))
        if full is None or not os.path.lexists(full):
            raise Refused(404, "not here")
        os.utime(full, (os.stat(full).st_atime, when))
        href = urllib.parse.urlsplit(self.path).path
        reply = ('<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:"><D:response>'
                 "<D:href>%s</D:href><D:propstat><D:prop><D:getlastmodified/></D:prop>"
                 "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>\n"
                 % xml.sax.saxutils.escape(href))
        self.answer(207, reply, {"Content-Type": 'application/xml; charset="utf-8"'})
        return True

    def storage_path(self, login, rest):
        return self.storage.path.rstrip("/") + "/" + urllib.parse.quote(login, safe="") + rest

    def destination(self, login):
        """The Destination header in the WebDAV server's terms; it must stay
        inside the same account."""
        value = self.headers.get("Destination")
        if value is None:
            return None
        target_login, rest = self.split_users(urllib.parse.urlsplit(value).path)
        if target_login != login:
            raise Refused(403, "destination outside the account")
        return "%s://%s%s" % (self.storage.scheme, self.storage.netloc, self.storage_path(login, rest))

    def ours(self, address):
        """An address or path of the WebDAV server put back under /users/."""
        split = urllib.parse.urlsplit(address)
        prefix = self.storage.path.rstrip("/") + "/"
        if split.netloc and split.netloc != self.storage.netloc:
            return address
        if not split.path.startswith(prefix):
            return address
        path = "/users/" + split.path[len(prefix):]
        if not split.netloc:
            return path
        return "https://%s%s" % (self.headers.get("Host", ""), path)

    def forward(self, login, rest, body):
        query = urllib.parse.urlsplit(self.path).query
        target = self.storage_path(login, rest) + ("?" + query if query else "")
        destination = self.destination(login)
        upstream = http.client.HTTPConnection(self.storage.hostname, self.storage.port, timeout=120)
        try:
            upstream.putrequest(self.command, target, skip_accept_encoding=True)
            chunked = self.chunked()
            for name in FORWARDED:
                value = self.headers.get(name)
                if value is None or (name == "Content-Length" and (chunked or body)):
                    continue
                upstream.putheader(name, value)
            if destination is not None:
                upstream.putheader("Destination", destination)
            if body:
                upstream.putheader("Content-Length", str(len(body)))
            elif chunked:
                upstream.putheader("Transfer-Encoding", "chunked")
            try:
                upstream.endheaders()
            except OSError as e:
                raise Refused(502, "storage: %s" % e)
            self.body_read = True
            if body:
                upstream.send(body)
            elif self.command in STREAMED_METHODS:
                for block in self.body_blocks():
                    upstream.send(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
                if chunked:
                    upstream.send(b"0\r\n\r\n")
            try:
                reply = upstream.getresponse()
            except (OSError, http.client.HTTPException) as e:
                raise Refused(502, "storage: %s" % e)
            self.pass_back(reply)
        finally:
            upstream.close()

    def pass_back(self, reply):
        headers = [(k, v) for k, v in reply.getheaders() if k.lower() not in NOT_PASSED_BACK]
        headers = [(k, self.ours(v) if k.lower() in ("location", "content-location") else v) for k, v in headers]
        no_body = self.command == "HEAD" or reply.status in (204, 304) or reply.status < 200
        length = reply.getheader("Content-Length")
        rewrite = "xml" in (reply.getheader("Content-Type") or "").lower()
        if rewrite and not no_body:
            body = reply.read(SMALL_BODY + 1)
            if len(body) > SMALL_BODY:
                raise ConnectionError("reply too large to rewrite")
            body = HREF.sub(lambda m: m.group(1) + self.ours(m.group(2).decode("utf-8")).encode("utf-8") +
                            m.group(3), body)
            length = str(len(body))
        self.send_response(reply.status, reply.reason)
        for name, value in headers:
            self.send_header(name, value)
        if no_body:
            if length is not None:
                self.send_header("Content-Length", length)
            self.end_headers()
            return
        if rewrite:
            self.send_header("Content-Length", length)
            self.end_headers()
            self.wfile.write(body)
            return
        if length is not None:
            self.send_header("Content-Length", length)
            self.end_headers()
            left = int(length)
            while left > 0:
                block = reply.read(min(left, BLOCK))
                if not block:
                    raise ConnectionError("reply body cut")
                self.wfile.write(block)
                left -= len(block)
            return
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        while True:
            block = reply.read(BLOCK)
            if not block:
                break
            self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
        self.wfile.write(b"0\r\n\r\n")

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = handle_any
    do_OPTIONS = do_PROPFIND = do_PROPPATCH = do_MKCOL = do_COPY = do_MOVE = do_LOCK = do_UNLOCK = handle_any


def main():
    folder, openssl = sys.argv[1], sys.argv[2]
    if not os.path.exists(os.path.join(folder, "leaf.pem")):
        make_pki(folder, openssl)
    if sys.argv[3:] == ["--pki-only"]:
        return
    Handler.folder = folder
    Handler.files = os.path.join(folder, "files")
    if sys.argv[3:4] == ["--storage"]:
        Handler.storage = urllib.parse.urlsplit(sys.argv[4])
        Handler.files = sys.argv[5]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # The library's default suites from TLS 1.2 on, named: the interpreter's own
    # defaults may be edited on a machine.
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("DEFAULT")
    context.load_cert_chain(os.path.join(folder, "leaf.pem"), os.path.join(folder, "leaf.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
