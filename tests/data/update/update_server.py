#!/usr/bin/env python3
"""A small https server for the update tests.

Usage: update_server.py CERT KEY DOCROOT
Serves the files of DOCROOT on 127.0.0.1 (a free port, printed on the first
line of standard output). GET /_log answers the request targets seen so far,
one a line; GET /redirect answers 302 to a plain-http address. The server ends
when its standard input closes.
"""
import http.server
import os
import ssl
import sys
import threading

CERT, KEY, ROOT = sys.argv[1], sys.argv[2], sys.argv[3]
seen = []
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == '/_log':
            with lock:
                body = ''.join(line + '\n' for line in seen).encode()
            return self.send(200, body)
        with lock:
            seen.append(self.path)
        if self.path.split('?', 1)[0] == '/redirect':
            return self.send(302, b'', [('Location', 'http://127.0.0.1:1/version.txt')])
        name = self.path.split('?', 1)[0].lstrip('/')
        path = os.path.join(ROOT, name)
        if '/' in name or not name or not os.path.isfile(path):
            return self.send(404, b'not found')
        with open(path, 'rb') as f:
            return self.send(200, f.read())


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
# The library's default suites from TLS 1.2 on, named: the interpreter's own
# defaults may be edited on a machine.
context.minimum_version = ssl.TLSVersion.TLSv1_2
context.set_ciphers("DEFAULT")
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
