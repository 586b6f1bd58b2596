"""An upload server on 127.0.0.1 for the multipart and support-ticket tests.

Prints its plain port (and, given a certificate and key, its TLS port) on
the first line of standard output and runs until standard input closes.

Paths:
  /echo...            200, the whole request (header and body) as the body
  /flaky/<k>/<name>   the first k requests read the request whole, then
                      close without an answer; later ones are /echo
  /busy/<k>/<name>    the first k requests get 503 with Retry-After; later
                      ones are /echo
  /status/<code>      that status with the body "status"
  /auth               401 with a Basic challenge
  /_count/<path>      how many requests <path> had
A request body is read by its Content-Length exactly.
"""
import os
import socket
import ssl
import sys
import threading

LOCK = threading.Lock()
COUNTS = {}


def hit(path):
    with LOCK:
        COUNTS[path] = COUNTS.get(path, 0) + 1
        return COUNTS[path]


def read_request(f):
    head = b''
    while True:
        line = f.readline()
        if not line:
            return None
        head += line
        if line in (b'\r\n', b'\n'):
            break
    headers = {}
    for h in head.split(b'\r\n')[1:]:
        name, _, value = h.decode('latin-1').partition(':')
        headers[name.strip().lower()] = value.strip()
    body = f.read(int(headers.get('content-length', '0')))
    target = head.split(b' ')[1].decode('latin-1')
    return target, head + body


def response(status, body):
    return b'HTTP/1.1 %d R\r\nContent-Length: %d\r\n\r\n' % (status, len(body)) + body


def serve(conn):
    try:
        f = conn.makefile('rb')
        while True:
            req = read_request(f)
            if req is None:
                break
            path, raw = req
            n = hit(path)
            if path.startswith('/_count/'):
                with LOCK:
                    conn.sendall(response(200, str(COUNTS.get(path[7:], 0)).encode()))
                continue
            if path.startswith('/flaky/'):
                if n <= int(path.split('/')[2]):
                    break
                conn.sendall(response(200, raw))
                continue
            if path.startswith('/busy/'):
                if n <= int(path.split('/')[2]):
                    conn.sendall(b'HTTP/1.1 503 Busy\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n')
                else:
                    conn.sendall(response(200, raw))
                continue
            if path.startswith('/status/'):
                conn.sendall(response(int(path[8:11]), b'status'))
                continue
            if path == '/auth':
                conn.sendall(b'HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm="kv"\r\n'
                             b'Content-Length: 2\r\n\r\nno')
                continue
            if path.startswith('/echo'):
                conn.sendall(response(200, raw))
                continue
            conn.sendall(response(404, b'nothing here'))
    except (OSError, ValueError, IndexError, ssl.SSLError):
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def accept_loop(listener, context):
    while True:
        conn, _ = listener.accept()
        if context is not None:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def listen():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(64)
    return s, s.getsockname()[1]


plain, plain_port = listen()
threading.Thread(target=accept_loop, args=(plain, None), daemon=True).start()
ports = [str(plain_port)]
if len(sys.argv) == 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # The library's default suites from TLS 1.2 on, named: the interpreter's own
    # defaults may be edited on a machine.
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("DEFAULT")
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    secure, secure_port = listen()
    threading.Thread(target=accept_loop, args=(secure, context), daemon=True).start()
    ports.append(str(secure_port))
print(' '.join(ports), flush=True)
sys.stdin.buffer.read()
os._exit(0)
