"""Scripted servers for the Passport 1.4 sign-in, all on 127.0.0.1.

Usage: passport_servers.py CERT KEY

Prints three ports on the first line of standard output: the origin
(plain HTTP), the TLS server that plays both the nexus and the login server,
and a tunnelling proxy; runs until its standard input closes.

- Origin, /pp/<id>: a request that carries "Authorization: Passport1.4
  from-PP=..." gets 200 with that value as its body; any other gets 302 with
  a Passport1.4 challenge whose id parameter is <id> (the login server acts
  on it). /pp-again/<id> asks again even with a ticket.
  /_nexus/<mode> sets what the nexus answers: "ok", "nodalogin" or "404".
  /_events lists what the servers saw since the last call, one per line.
- The nexus (GET /rdr/pprdr.asp) answers with "PassportURLs" naming
  DALogin=127.0.0.1:<TLS port>/login2.srf.
- The login server (/login2.srf) reads the sign-in line, records it with
  sign-in and pwd unescaped, and answers by the challenge's id:
  ok: a ticket; nofrompp: no from-PP; short19 / ok20: a from-PP text of 19 /
  20 characters; fail: 500.
- The proxy tunnels CONNECT to 127.0.0.1:<TLS port> and serves absolute-form
  requests to the origin itself.
"""
import os
import socket
import ssl
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from socket_relay import pump  # noqa: E402

CERT, KEY = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()
EVENTS = []
STATE = {'nexus': 'ok'}
TICKET = "from-PP='t=T0k3n-for-joe&p=pr0file'"


def event(text):
    with LOCK:
        EVENTS.append(text)


class Request:
    pass


def read_request(f):
    line = f.readline()
    if not line:
        return None
    parts = line.decode('latin-1').split()
    req = Request()
    req.method, req.target = parts[0], parts[1]
    req.headers = {}
    while True:
        h = f.readline()
        if not h:
            return None
        if h in (b'\r\n', b'\n'):
            break
        name, _, value = h.decode('latin-1').partition(':')
        req.headers[name.strip().lower()] = value.strip()
    length = int(req.headers.get('content-length', '0'))
    if length:
        f.read(length)
    return req


def reply(status, reason, headers=(), body=b''):
    out = 'HTTP/1.1 %d %s\r\n' % (status, reason)
    for h in list(headers) + ['Content-Length: %d' % len(body)]:
        out += h + '\r\n'
    return out.encode('latin-1') + b'\r\n' + body


def challenge(ident, port, path):
    return ('WWW-Authenticate: Passport1.4 ct=1700000000,rver=5.5.4177.0,wp=FS_40SEC_0_COMPACT,lc=1033,'
            'id=%s,ru=http://127.0.0.1:%d%s' % (ident, port, path))


def origin(req, port):
    p = req.target
    if p == '/_events':
        with LOCK:
            body = '\n'.join(EVENTS).encode()
            EVENTS.clear()
        return reply(200, 'OK', body=body)
    if p.startswith('/_nexus/'):
        STATE['nexus'] = p[8:]
        return reply(200, 'OK')
    auth = req.headers.get('authorization', '')
    event('origin %s %s' % (p, auth or '-'))
    again = p.startswith('/pp-again/')
    if p.startswith('/pp/') or again:
        if auth.startswith('Passport1.4 from-PP=') and not again:
            return reply(200, 'OK', body=auth.encode())
        return reply(302, 'Found', [challenge(p.rpartition('/')[2], port, p),
                                    'Location: https://login.invalid/elsewhere'])
    return reply(404, 'Not Found')


def sign_in_params(auth):
    """The comma-separated parameters of the sign-in line."""
    params = {}
    for item in auth[len('Passport1.4 '):].split(','):
        key, _, value = item.partition('=')
        params[key] = value
    return params


def secure(req, tls_port):
    host = req.headers.get('host', '')
    if req.target == '/rdr/pprdr.asp':
        event('nexus %s %s host=%s' % (req.method, STATE['nexus'], host))
        if STATE['nexus'] == '404':
            return reply(404, 'Not Found')
        urls = 'DARealm=Passport.Net,DAReg=https://reg.invalid/,Properties=https://prop.invalid/'
        if STATE['nexus'] == 'ok':
            urls += ',DALogin=127.0.0.1:%d/login2.srf,Help=https://help.invalid/' % tls_port
        return reply(200, 'OK', ['PassportURLs: ' + urls])
    if req.target == '/login2.srf':
        auth = req.headers.get('authorization', '')
        params = sign_in_params(auth)
        shown = dict(params)
        shown['sign-in'] = urllib.parse.unquote(params.get('sign-in', ''))
        shown['pwd'] = urllib.parse.unquote(params.get('pwd', ''))
        event('login %s host=%s raw-pwd=%s %s' % (req.method, host, params.get('pwd', ''),
                                                   ' '.join('%s=%s' % kv for kv in shown.items())))
        ident = params.get('id', '')
        if ident == 'fail':
            return reply(500, 'Login Broken')
        if ident == 'nofrompp':
            return reply(200, 'OK', ['Authentication-Info: Passport1.4 da-status=failed'])
        if ident == 'short19':
            return reply(200, 'OK', ["Authentication-Info: Passport1.4 da-status=success,from-PP='t=abcdefg'"])
        if ident == 'ok20':
            return reply(200, 'OK', ["Authentication-Info: Passport1.4 da-status=success,from-PP='t=abcdefgh'"])
        return reply(200, 'OK', ['Authentication-Info: Passport1.4 da-status=success,tname=MSPAuth,' + TICKET])
    return reply(404, 'Not Found')


def serve(conn, handler):
    try:
        f = conn.makefile('rb')
        while True:
            req = read_request(f)
            if req is None:
                break
            conn.sendall(handler(req))
    except (OSError, ValueError, IndexError, ssl.SSLError):
        pass
    finally:
        conn.close()


def proxy(conn, tls_port, origin_port):
    f = conn.makefile('rb')
    req = read_request(f)
    if req is not None and req.method == 'CONNECT':
        event('proxy %s %s' % (req.method, req.target))
        if req.target != '127.0.0.1:%d' % tls_port:
            conn.sendall(reply(502, 'Bad Gateway'))
            conn.close()
            return
        upstream = socket.create_connection(('127.0.0.1', tls_port))
        conn.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
        threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
        pump(conn, upstream)
        return
    # Absolute-form requests to the origin, served here.
    prefix = 'http://127.0.0.1:%d/' % origin_port
    try:
        while req is not None and req.target.startswith(prefix):
            req.target = req.target[len(prefix) - 1:]
            conn.sendall(origin(req, origin_port))
            req = read_request(f)
        if req is not None:
            conn.sendall(reply(502, 'Bad Gateway'))
    except (OSError, ValueError, IndexError):
        pass
    conn.close()


def listen():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(16)
    return s, s.getsockname()[1]


def accept_loop(listener, start):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=start, args=(conn,), daemon=True).start()


def main():
    plain, plain_port = listen()
    tls, tls_port = listen()
    prox, proxy_port = listen()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # The library's default suites from TLS 1.2 on, named: the interpreter's own
    # defaults may be edited on a machine.
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("DEFAULT")
    context.load_cert_chain(CERT, KEY)

    def start_tls(conn):
        try:
            conn = context.wrap_socket(conn, server_side=True)
        except (OSError, ssl.SSLError):
            conn.close()
            return
        serve(conn, lambda req: secure(req, tls_port))

    threading.Thread(target=accept_loop, args=(plain, lambda c: serve(c, lambda r: origin(r, plain_port))),
                     daemon=True).start()
    threading.Thread(target=accept_loop, args=(tls, start_tls), daemon=True).start()
    threading.Thread(target=accept_loop, args=(prox, lambda c: proxy(c, tls_port, plain_port)), daemon=True).start()
    print(plain_port, tls_port, proxy_port, flush=True)
    sys.stdin.buffer.read()


main()
os._exit(0)
