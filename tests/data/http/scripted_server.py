"""A scripted HTTP/1.1 server on 127.0.0.1 for the HTTP client's tests.

Prints its port on the first line of standard output and runs until its
standard input closes. With a certificate and key as arguments it also
serves TLS on a second port (printed on the same line).

The request path chooses the reply; see reply() below. Every request is
kept whole (raw bytes) so that /echo can send it back as its body, and
events (stray empty lines before a request, TLS hellos on the plain port)
are listed by /_events.
"""
import base64
import hashlib
import os
import socket
import ssl
import struct
import sys
import threading

LOCK = threading.Lock()
COUNTS = {}
EVENTS = []
NONCES = set()
BASIC_OK = 'Basic ' + base64.b64encode(b'joe:secret').decode()
PROXY_OK = 'Basic ' + base64.b64encode(b'pxuser:pxpass').decode()
FORGED = b'HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged'


def event(text):
    with LOCK:
        EVENTS.append(text)


def hit(key):
    with LOCK:
        COUNTS[key] = COUNTS.get(key, 0) + 1
        return COUNTS[key]


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class Request:
    pass


def read_request(f):
    raw = b''
    line = f.readline()
    while line in (b'\r\n', b'\n'):
        event('stray empty line')
        line = f.readline()
    if not line:
        return None
    if line[:1] == b'\x16':
        event('tls hello on plain port')
        return None
    raw += line
    parts = line.decode('latin-1').split()
    req = Request()
    req.method, req.target = parts[0], parts[1]
    req.headers = {}
    while True:
        h = f.readline()
        if not h:
            return None
        raw += h
        if h in (b'\r\n', b'\n'):
            break
        name, _, value = h.decode('latin-1').partition(':')
        req.headers[name.strip().lower()] = value.strip()
    body = b''
    if req.headers.get('transfer-encoding', '').lower() == 'chunked':
        while True:
            size_line = f.readline()
            raw += size_line
            size = int(size_line.split(b';')[0].strip() or b'0', 16)
            data = f.read(size + 2)
            raw += data
            if size == 0:
                break
            body += data[:-2]
    elif 'content-length' in req.headers:
        body = f.read(int(req.headers['content-length']))
        raw += body
    req.body = body
    req.raw = raw
    path = req.target
    if path.startswith('http://'):
        path = '/' + path[7:].partition('/')[2]
    req.path = path
    return req


def response(status, reason, headers=(), body=b'', length=True):
    out = 'HTTP/1.1 %d %s\r\n' % (status, reason)
    for h in headers:
        out += h + '\r\n'
    if length:
        out += 'Content-Length: %d\r\n' % len(body)
    return out.encode('latin-1') + b'\r\n' + body


def digest_ok(req, realm):
    auth = req.headers.get('authorization', '')
    if not auth.startswith('Digest '):
        return False
    params = {}
    for item in auth[7:].split(','):
        k, _, v = item.strip().partition('=')
        params[k] = v.strip('"')
    if params.get('nonce') not in NONCES:
        return False
    ha1 = md5('joe:%s:secret' % realm)
    ha2 = md5('%s:%s' % (req.method, params.get('uri')))
    want = md5('%s:%s:%s:%s:%s:%s' % (ha1, params['nonce'], params.get('nc'), params.get('cnonce'),
                                       params.get('qop'), ha2))
    return params.get('uri') == req.target and params.get('response') == want


def reply(req, tls, port):
    """Returns (bytes to send, close after) for one request."""
    p = req.path
    if p == '/_events':
        with LOCK:
            body = '\n'.join(EVENTS).encode()
            EVENTS.clear()
        return response(200, 'OK', body=body), False
    if p.startswith('/_count/'):
        with LOCK:
            return response(200, 'OK', body=str(COUNTS.get(p[7:], 0)).encode()), False
    n = hit(p)
    if p.startswith('/echo'):
        return response(200, 'OK', ['Server: ZotSocket/1.2.3.4 test'], req.raw), False
    if p == '/continue':
        return b'HTTP/1.1 100 Continue\r\n\r\n' + response(200, 'OK', body=b'done'), False
    if p.startswith('/status/'):
        code = int(p[8:11])
        return response(code, 'Reason %d' % code, body=b'body'), False
    if p.startswith('/zoterr/'):
        value, _, code = p[8:].partition('/')
        return response(int(code), 'Broken', ['x-zot-err: ' + value], b'err'), False
    if p == '/reason':
        return response(500, 'Internal', ['reason: caf\xc3\xa9 is closed'], b''), False
    if p == '/retry':
        if n == 1:
            return response(503, 'Busy', ['Retry-After: 1']), False
        return response(200, 'OK', body=b'after retry'), False
    if p == '/426':
        return response(426, 'Upgrade Required', body=b'use tls'), True
    if p == '/chunked':
        return (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
                b'1A\r\nabcdefghijklmnopqrstuvwxyz\r\na \r\n0123456789\r\n0\r\n\r\n'), False
    if p.startswith('/pattern/'):
        # /pattern/<cl|chunked>/<n>: n bytes i % 251 on a kept-alive
        # connection; chunked in pieces of uneven sizes, some larger than
        # the client's receive buffer.
        kind, _, count = p[9:].partition('/')
        body = bytes(i % 251 for i in range(int(count)))
        if kind == 'cl':
            return response(200, 'OK', body=body), False
        out = b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
        sizes = (1, 70000, 32768, 5, 100000, 32767, 32769)
        at = 0
        for i in range(len(body)):
            if at >= len(body):
                break
            piece = body[at:at + sizes[i % len(sizes)]]
            out += b'%x\r\n' % len(piece) + piece + b'\r\n'
            at += len(piece)
        return out + b'0\r\n\r\n', False
    if p == '/chunkext':
        return b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n', True
    if p == '/chunktrailer':
        return (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n'
                b'3;name="v"\r\nhel\r\n2 ; x\r\nlo\r\n0;last\r\nX-Sum: 5\r\nX-More: y\r\n\r\n'), False
    # Framing that a kept-alive connection must not trust: bytes beyond the
    # announced length, and codings beside a Content-Length. FORGED is what
    # a client out of step would take for its next answer.
    if p == '/extra':
        return response(200, 'OK', body=b'ok') + FORGED, False
    if p == '/tegzipchunked':
        return (b'HTTP/1.1 200 OK\r\nContent-Length: 40\r\nTransfer-Encoding: gzip, chunked\r\n\r\n'
                b'2\r\nok\r\n0\r\n\r\n' + FORGED), False
    if p == '/tesplitchunked':
        return (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 40\r\n'
                b'Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n' + FORGED), False
    if p == '/teidentity':
        return b'HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 2\r\n\r\nok', False
    if p == '/chunkbig':
        return b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n', True
    if p == '/dupcl':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok', True
    if p == '/bigcl':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nok', True
    if p == '/clchunked':
        return (b'HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n'
                b'2\r\nok\r\n0\r\n\r\n'), False
    if p.startswith('/headers/'):
        count = int(p[9:])  # header lines in all, Content-Length included
        return response(200, 'OK', ['X-H%d: v' % i for i in range(count - 1)], b'ok'), False
    if p.startswith('/longline/'):
        size = int(p[10:])
        return response(200, 'OK', ['X-Long: ' + 'a' * (size - 8)], b'ok'), False
    if p == '/twice':
        return response(200, 'OK', ['X-Dup: one', 'x-dup: two', 'Set-Cookie: a=1', 'Set-Cookie: b=2'],
                        b'ok'), False
    if p == '/keepclose':
        return response(200, 'OK', body=b'first'), True
    if p == '/noreply':
        return b'', True
    if p == '/lfonly':
        return b'HTTP/1.1 200 OK\nContent-Length: 2\nX-Lf: yes\n\nok', False
    if p == '/toend':
        return b'HTTP/1.1 200 OK\r\n\r\nuntil the end', True
    if p == '/nolength204':
        return b'HTTP/1.1 204 No Content\r\n\r\n', False
    if p == '/big500':
        return b'HTTP/1.1 500 Huge\r\nContent-Length: 100000000\r\n\r\n', True
    if p == '/noloc':
        return response(302, 'Found'), False
    if p.startswith('/redirect/'):
        return response(302, 'Found', ['Location: ' + p[10:]]), False
    if p == '/setcookie':
        return response(200, 'OK', ['Set-Cookie: sid=abc; Path=/'], b'ok'), False
    if p.startswith('/basic'):
        if req.headers.get('authorization') == BASIC_OK:
            return response(200, 'OK', body=b'welcome'), False
        return response(401, 'Unauthorized', ['WWW-Authenticate: Basic realm="kv"'], b'no'), False
    if p == '/noauthheader':
        return response(401, 'Unauthorized', body=b'no'), False
    if p == '/otp':
        return response(401, 'Unauthorized', ['WWW-Authenticate: Basic realm="kv"', 'x-zot-auth-alt-otp: sms'],
                        b'no'), False
    if p == '/zotmd5':
        return response(401, 'Unauthorized', ['WWW-Authenticate: zotmd5 realm="kv"'], b'no'), False
    if p == '/digest':
        if digest_ok(req, 'kv'):
            return response(200, 'OK', body=b'digest welcome'), False
        nonce = os.urandom(8).hex()
        with LOCK:
            NONCES.add(nonce)
        return response(401, 'Unauthorized',
                        ['WWW-Authenticate: Digest realm="kv", qop="auth", nonce="%s", opaque="op"' % nonce]), False
    if p == '/digest-stale':
        nonce = os.urandom(8).hex()
        stale = ', stale=true' if req.headers.get('authorization', '').startswith('Digest ') else ''
        return response(401, 'Unauthorized',
                        ['WWW-Authenticate: Digest realm="kv", qop="auth", nonce="%s"%s' % (nonce, stale)]), False
    if p == '/ntlm':
        auth = req.headers.get('authorization', '')
        if not auth.startswith('NTLM '):
            return response(401, 'Unauthorized', ['WWW-Authenticate: NTLM']), False
        msg = base64.b64decode(auth[5:])
        if msg[8] == 1:
            name = 'kvdom'.encode('utf-16-le')
            challenge = (b'NTLMSSP\0' + struct.pack('<I', 2) + struct.pack('<HHI', len(name), len(name), 48) +
                         struct.pack('<I', 0x201) + bytes.fromhex('0123456789abcdef') + b'\0' * 16 + name)
            return response(401, 'Unauthorized',
                            ['WWW-Authenticate: NTLM ' + base64.b64encode(challenge).decode()]), False
        dlen, _, doff = struct.unpack('<HHI', msg[28:36])
        ulen, _, uoff = struct.unpack('<HHI', msg[36:44])
        who = msg[doff:doff + dlen].decode('utf-16-le') + '\\' + msg[uoff:uoff + ulen].decode('utf-16-le')
        return response(200, 'OK', body=('ntlm ' + who).encode()), False
    if p == '/passport302':
        return response(302, 'Found', ['WWW-Authenticate: Passport1.4 ct=1,rver=2,id=3',
                                       'Location: http://127.0.0.1:%d/echo' % port]), False
    if p == '/passport401':
        return response(401, 'Unauthorized', ['WWW-Authenticate: Passport1.4 ct=1,rver=2,id=3']), False
    if p == '/chunk64':
        piece = b'%x\r\n' % (1 << 20) + b'z' * (1 << 20) + b'\r\n'
        return b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n' + piece * 64 + b'0\r\n\r\n', True
    if p == '/loop':
        return response(302, 'Found', ['Location: http://127.0.0.1:%d/loop' % port]), False
    if p == '/big200':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n', True
    if p == '/proxydigest':
        if req.target.startswith('http://'):
            return response(407, 'Proxy Authentication Required',
                            ['Proxy-Authenticate: Digest realm="px", nonce="abc"']), False
        return response(200, 'OK', body=b'direct'), False
    if p.startswith('/proxied'):
        if req.headers.get('proxy-authorization') == PROXY_OK:
            return response(200, 'OK', body=req.raw), False
        return response(407, 'Proxy Authentication Required', ['Proxy-Authenticate: Basic realm="px"']), False
    if req.method == 'CONNECT':
        if req.headers.get('proxy-authorization') == PROXY_OK:
            return b'HTTP/1.1 200 Connection established\r\n\r\n', False
        return response(407, 'Proxy Authentication Required', ['Proxy-Authenticate: Basic realm="px"']), False
    return response(404, 'Not Found', body=b'nothing here'), False


def serve(conn, tls, port):
    try:
        f = conn.makefile('rb')
        while True:
            req = read_request(f)
            if req is None:
                break
            data, close = reply(req, tls, port)
            conn.sendall(data)
            if close:
                break
    except (OSError, ValueError, IndexError, ssl.SSLError):
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def accept_loop(listener, tls, port, context):
    while True:
        conn, _ = listener.accept()
        if context is not None:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn, tls, port), daemon=True).start()


def listen():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', 0))
    s.listen(64)
    return s, s.getsockname()[1]


plain, plain_port = listen()
threading.Thread(target=accept_loop, args=(plain, False, plain_port, None), daemon=True).start()
ports = [str(plain_port)]
if len(sys.argv) == 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # The library's default suites from TLS 1.2 on, named: the interpreter's own
    # defaults may be edited on a machine.
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("DEFAULT")
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    secure, secure_port = listen()
    threading.Thread(target=accept_loop, args=(secure, True, secure_port, context), daemon=True).start()
    ports.append(str(secure_port))
print(' '.join(ports), flush=True)
sys.stdin.buffer.read()
os._exit(0)
