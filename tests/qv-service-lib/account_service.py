#!/usr/bin/env python3
"""A scripted stand-in for the online account service, over HTTPS on 127.0.0.1.

    account_service.py FOLDER OPENSSL [--pki-only]

Makes its own test CA and a server certificate for 127.0.0.1 in FOLDER (with
the given openssl program) unless FOLDER already holds them (with
--pki-only it stops there), listens on a port the system picks, writes that
port to FOLDER/port and serves until it is killed.

Every request is appended to FOLDER/requests.jsonl as one JSON object:
method, path, headers (names lower-cased) and body (bytes as latin-1).

What it answers is read from FOLDER/script.json at each request:
  "replies":  {"METHOD /path?query": {"status": N, "headers": {...},
               "body": "text"}}: a fixed answer for that request line;
  "accounts": {"login": "password"}: the accounts of the service;
  "otp":      {"login": "code"}: accounts that want a one-time code, which a
              request brings in "x-zot-auth-alt-otp"; without it a 401 with
              "x-zot-auth-alt-otp: sms" answers;
  files of an account live under FOLDER/files/<login>/.
Without a fixed answer:
  POST /qv-api/<login> with {"request": {"function": "getfile", "path": p}}
       and "Authorization: ZotMD5 <login>:<md5 hex of the password>"
       answers {"response": {"status": "ok", "content": base64}} or an error
       object with "zotError" "NotFound";
  GET /users/<login>/<path> with Basic authentication answers the file.
"""

import base64
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import sys
import urllib.parse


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

    def log_message(self, *args):
        pass

    def script(self):
        try:
            with open(os.path.join(self.folder, "script.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def answer(self, status, body=b"", headers=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        record = {"method": self.command, "path": self.path,
                  "headers": {k.lower(): v for k, v in self.headers.items()},
                  "body": body.decode("latin-1")}
        with open(os.path.join(self.folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")
        script = self.script()
        fixed = script.get("replies", {}).get(self.command + " " + self.path)
        if fixed is not None:
            return self.answer(fixed.get("status", 200), fixed.get("body", ""), fixed.get("headers"))
        path = urllib.parse.urlsplit(self.path).path
        accounts = script.get("accounts", {})
        if self.command == "POST" and path.startswith("/qv-api/"):
            return self.getfile(urllib.parse.unquote(path[len("/qv-api/"):]), body, script, accounts)
        if self.command == "GET" and path.startswith("/users/"):
            return self.download(path[len("/users/"):], script, accounts)
        self.answer(404, "no such thing")

    def wants_code(self, login, script):
        code = script.get("otp", {}).get(login)
        if code is None or self.headers.get("x-zot-auth-alt-otp") == code:
            return False
        self.answer(401, "one-time code required", {"x-zot-auth-alt-otp": "sms"})
        return True

    def file_bytes(self, login, path):
        full = os.path.join(self.folder, "files", login, path.lstrip("/"))
        try:
            with open(full, "rb") as f:
                return f.read()
        except OSError:
            return None

    def getfile(self, login, body, script, accounts):
        password = accounts.get(login)
        expected = "ZotMD5 %s:%s" % (login, hashlib.md5((password or "").encode()).hexdigest())
        if password is None or self.headers.get("Authorization") != expected:
            return self.answer(401, "bad login", {"WWW-Authenticate": 'Basic realm="account"'})
        if self.wants_code(login, script):
            return
        request = json.loads(body)["request"]
        data = self.file_bytes(login, request["path"])
        if data is None:
            reply = {"response": {"status": "error", "code": 4, "zotError": "NotFound",
                                  "description": "no such file"}}
        else:
            reply = {"response": {"status": "ok", "content": base64.b64encode(data).decode()}}
        self.answer(200, json.dumps(reply), {"Content-Type": "application/json"})

    def download(self, rest, script, accounts):
        login, _, path = rest.partition("/")
        login = urllib.parse.unquote(login)
        password = accounts.get(login)
        token = base64.b64encode(("%s:%s" % (login, password)).encode()).decode()
        if password is None or self.headers.get("Authorization") != "Basic " + token:
            return self.answer(401, "login please", {"WWW-Authenticate": 'Basic realm="account"'})
        if self.wants_code(login, script):
            return
        data = self.file_bytes(login, urllib.parse.unquote(path))
        if data is None:
            return self.answer(404, "not here")
        self.answer(200, data)

    do_GET = handle_any
    do_POST = handle_any


def main():
    folder, openssl = sys.argv[1], sys.argv[2]
    if not os.path.exists(os.path.join(folder, "leaf.pem")):
        make_pki(folder, openssl)
    if sys.argv[3:] == ["--pki-only"]:
        return
    Handler.folder = folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "leaf.pem"), os.path.join(folder, "leaf.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
