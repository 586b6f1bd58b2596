"""A scripted HTTP proxy on 127.0.0.1 that asks for NTLM authentication.

Usage: ntlm_proxy.py OPENSSL USER=PASSWORD...

Prints its port on the first line of standard output and runs until its
standard input closes. Every connection must authenticate itself: a request
without credentials gets 407 "Proxy-Authenticate: NTLM"; a negotiate (type 1)
message is checked byte for byte and answered with a challenge (type 2) whose
target name is "pxdom"; an authenticate (type 3) message is taken apart, its
layout checked and its LM and NT responses compared with the ones computed
here for the user's password with the openssl program (DES-ECB and MD4 from
its legacy provider). A wrong answer gets a bare 407 again.

Requests the proxy serves:
- absolute-form requests (http://host:port/path): "proxied " + path and the
  request as received;
- CONNECT host:port: 200, after which the connection carries origin-form
  requests answered with "tunnel " + path and the request;
- origin-form requests on a connection that is not a tunnel: "direct " +
  path (what a client reaches once it gives the proxy up);
- /_events: the checks made since the last call, one per line.
"""
import base64
import os
import socket
import struct
import subprocess
import sys
import threading

OPENSSL = sys.argv[1]
ACCOUNTS = dict(arg.split('=', 1) for arg in sys.argv[2:])
LOCK = threading.Lock()
EVENTS = []
LEGACY = ['-provider', 'legacy', '-provider', 'default']


def event(text):
    with LOCK:
        EVENTS.append(text)


def des_ecb(key7, block):
    """One DES-ECB block under a 56-bit key spread over 8 bytes."""
    k = key7
    key8 = bytes([k[0], (k[0] << 7 | k[1] >> 1) & 0xff, (k[1] << 6 | k[2] >> 2) & 0xff,
                  (k[2] << 5 | k[3] >> 3) & 0xff, (k[3] << 4 | k[4] >> 4) & 0xff,
                  (k[4] << 3 | k[5] >> 5) & 0xff, (k[5] << 2 | k[6] >> 6) & 0xff, (k[6] << 1) & 0xff])
    out = subprocess.run([OPENSSL, 'enc', '-des-ecb', '-nopad', '-K', key8.hex()] + LEGACY,
                         input=block, capture_output=True, check=True).stdout
    return out[:8]


def md4(data):
    out = subprocess.run([OPENSSL, 'dgst', '-md4', '-binary'] + LEGACY, input=data, capture_output=True,
                         check=True).stdout
    return out[:16]


def lm_hash(password):
    if len(password) > 14:
        return None
    narrow = bytes(ord(c) if ord(c) < 256 else ord('?') for c in password)
    narrow = bytes(b - 32 if 97 <= b <= 122 else b for b in narrow).ljust(14, b'\0')
    magic = b'KGS!@#$%'
    return des_ecb(narrow[:7], magic) + des_ecb(narrow[7:], magic)


def response(hash16, challenge):
    keys = hash16 + b'\0' * 5
    return b''.join(des_ecb(keys[i:i + 7], challenge) for i in (0, 7, 14))


def self_check():
    """The published NTLMv1 example: password SecREt01, challenge
    0123456789abcdef."""
    challenge = bytes.fromhex('0123456789abcdef')
    lm = response(lm_hash('SecREt01'), challenge).hex()
    nt = response(md4('SecREt01'.encode('utf-16-le')), challenge).hex()
    return (lm == 'c337cd5cbd44fc9782a667af6d427c6de67c20c2d3e77c56' and
            nt == '25a98c1c31e81847466b29b2df4680f39958fb8c213a9cc6')


TYPE1 = b'NTLMSSP\0' + struct.pack('<II', 1, 0xA0000207) + b'\0' * 20


def check_type3(msg, challenge):
    """Returns (user id for the reply, list of faults)."""
    faults = []
    if len(msg) < 64 or msg[:8] != b'NTLMSSP\0' or struct.unpack('<I', msg[8:12])[0] != 3:
        return '', ['not a type 3 message']
    bufs = [struct.unpack('<HHI', msg[o:o + 8]) for o in (12, 20, 28, 36, 44, 52)]
    lm, nt, dom, user, ws, key = bufs
    if struct.unpack('<I', msg[60:64])[0] != 0x201:
        faults.append('flags')
    for name, (length, alloc, _) in zip(('lm', 'nt', 'domain', 'user', 'workstation', 'key'), bufs):
        if length != alloc:
            faults.append(name + ' allocated length')
    # Payload: domain, user, LM, NT from offset 64, each where the last ended.
    at = 64
    for name, (length, _, offset) in zip(('domain', 'user', 'lm', 'nt'), (dom, user, lm, nt)):
        if offset != at:
            faults.append(name + ' offset')
        at = offset + length
    if ws[0] != 0 or key[0] != 0 or key[2] != len(msg) or at != len(msg):
        faults.append('trailing buffers')
    domain = msg[dom[2]:dom[2] + dom[0]].decode('utf-16-le')
    name = msg[user[2]:user[2] + user[0]].decode('utf-16-le')
    password = ACCOUNTS.get(name)
    if password is None:
        return domain + '\\' + name, faults + ['unknown user']
    want_lm = lm_hash(password)
    got_lm = msg[lm[2]:lm[2] + lm[0]]
    if want_lm is None:
        if lm[0] != 0:
            faults.append('lm present')
    elif got_lm != response(want_lm, challenge):
        faults.append('lm')
    if msg[nt[2]:nt[2] + nt[0]] != response(md4(password.encode('utf-16-le')), challenge):
        faults.append('nt')
    return domain + '\\' + name, faults


class Request:
    pass


def read_request(f):
    line = f.readline()
    if not line:
        return None
    parts = line.decode('latin-1').split()
    req = Request()
    req.method, req.target = parts[0], parts[1]
    req.raw = line
    req.headers = {}
    while True:
        h = f.readline()
        if not h:
            return None
        req.raw += h
        if h in (b'\r\n', b'\n'):
            break
        name, _, value = h.decode('latin-1').partition(':')
        req.headers[name.strip().lower()] = value.strip()
    length = int(req.headers.get('content-length', '0'))
    if length:
        req.raw += f.read(length)
    return req


def reply(status, reason, headers=(), body=b''):
    out = 'HTTP/1.1 %d %s\r\n' % (status, reason)
    for h in list(headers) + ['Content-Length: %d' % len(body)]:
        out += h + '\r\n'
    return out.encode('latin-1') + b'\r\n' + body


class Connection:
    def __init__(self):
        self.authenticated = False
        self.challenge = None
        self.tunnel = False


def authenticate(state, req):
    """None when the connection may pass, else the 407 reply."""
    if state.authenticated:
        return None
    auth = req.headers.get('proxy-authorization', '')
    if not auth.startswith('NTLM '):
        if auth:
            event('unexpected proxy authorization ' + auth.split(' ')[0])
        return reply(407, 'Proxy Authentication Required', ['Proxy-Authenticate: NTLM'])
    msg = base64.b64decode(auth[5:])
    if msg[8:9] == b'\x01':
        event('type1 ' + ('ok' if msg == TYPE1 else 'bad ' + msg.hex()))
        state.challenge = os.urandom(8)
        name = 'pxdom'.encode('utf-16-le')
        type2 = (b'NTLMSSP\0' + struct.pack('<I', 2) + struct.pack('<HHI', len(name), len(name), 48) +
                 struct.pack('<I', 0x201) + state.challenge + b'\0' * 16 + name)
        return reply(407, 'Proxy Authentication Required',
                     ['Proxy-Authenticate: NTLM ' + base64.b64encode(type2).decode()])
    if state.challenge is None:
        event('type3 on a connection that got no challenge')
        return reply(407, 'Proxy Authentication Required', ['Proxy-Authenticate: NTLM'])
    who, faults = check_type3(msg, state.challenge)
    state.challenge = None
    event('type3 %s %s' % (who, ','.join(faults) if faults else 'ok'))
    if faults:
        return reply(407, 'Proxy Authentication Required', ['Proxy-Authenticate: NTLM'])
    state.authenticated = True
    return None


def answer(state, req):
    if req.target == '/_events' and not state.tunnel:
        with LOCK:
            body = '\n'.join(EVENTS).encode()
            EVENTS.clear()
        return reply(200, 'OK', body=body)
    if state.tunnel:
        return reply(200, 'OK', body=b'tunnel ' + req.target.encode() + b'\n' + req.raw)
    if req.method == 'CONNECT':
        refusal = authenticate(state, req)
        if refusal:
            return refusal
        state.tunnel = True
        return b'HTTP/1.1 200 Connection established\r\n\r\n'
    if req.target.startswith('http://'):
        refusal = authenticate(state, req)
        if refusal:
            return refusal
        path = '/' + req.target[7:].partition('/')[2]
        return reply(200, 'OK', body=b'proxied ' + path.encode() + b'\n' + req.raw)
    return reply(200, 'OK', body=b'direct ' + req.target.encode())


def serve(conn):
    state = Connection()
    try:
        f = conn.makefile('rb')
        while True:
            req = read_request(f)
            if req is None:
                break
            conn.sendall(answer(state, req))
    except (OSError, ValueError, IndexError, struct.error, subprocess.CalledProcessError):
        pass
    finally:
        conn.close()


def main():
    if not self_check():
        print('0 self-check failed', flush=True)
        return
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(16)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    print(listener.getsockname()[1], flush=True)
    sys.stdin.buffer.read()


main()
os._exit(0)
