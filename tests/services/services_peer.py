#!/usr/bin/env python3
"""The maker's web site for the update and support-ticket tests.

Usage: services_peer.py CERT KEY DOCROOT
Serves https on 127.0.0.1 (a free port, printed on the first line of
standard output) until its standard input closes:
  GET /_log      the requests seen so far as JSON, one object a line
  GET /_reset    forgets the requests and restarts the answers
  GET /half/NAME announces the whole file NAME, sends half and hangs up
  GET /NAME      the file NAME of DOCROOT
  POST any path  a multipart form: its fields are recorded; the answer is
                 the next line of DOCROOT/answers.txt (empty after the last)
"""
import http.server
import json
import os
import re
import ssl
import sys
import threading

CERT, KEY, ROOT = sys.argv[1], sys.argv[2], sys.argv[3]
seen = []
posts = [0]
lock = threading.Lock()


def parse_form(content_type, body):
    match = re.search(r'boundary="?([^";]+)"?', content_type)
    fields = {}
    if not match:
        return fields
    for part in body.split(b'--' + match.group(1).encode())[1:]:
        if part.startswith(b'--'):
            break
        head, _, payload = part.partition(b'\r\n\r\n')
        if payload.endswith(b'\r\n'):
            payload = payload[:-2]
        head = head.decode('latin-1')
        name = re.search(r'name="([^"]*)"', head)
        filename = re.search(r'filename="([^"]*)"', head)
        fields[name.group(1) if name else ''] = {
            'filename': filename.group(1) if filename else None, 'size': len(payload),
            'text': payload[:200].decode('latin-1')}
    return fields


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send(self, status, body):
        self.send_response(status)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == '/_log':
            with lock:
                body = ''.join(json.dumps(r) + '\n' for r in seen).encode()
            return self.send(200, body)
        if self.path == '/_reset':
            with lock:
                seen.clear()
                posts[0] = 0
            return self.send(200, b'')
        with lock:
            seen.append({'method': 'GET', 'path': self.path})
        path = self.path.split('?', 1)[0]
        half = path.startswith('/half/')
        name = path[len('/half/'):] if half else path.lstrip('/')
        full = os.path.join(ROOT, name)
        if '/' in name or not name or not os.path.isfile(full):
            return self.send(404, b'not found')
        with open(full, 'rb') as f:
            data = f.read()
        if not half:
            return self.send(200, data)
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data[:len(data) // 2])
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(2)

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length)
        fields = parse_form(self.headers.get('Content-Type', ''), body)
        with lock:
            index = posts[0]
            posts[0] += 1
            seen.append({'method': 'POST', 'path': self.path, 'fields': fields})
        answers = []
        try:
            with open(os.path.join(ROOT, 'answers.txt'), encoding='utf-8') as f:
                answers = f.read().split('\n')
        except OSError:
            pass
        answer = answers[index] if index < len(answers) else ''
        self.send(200, answer.encode())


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
