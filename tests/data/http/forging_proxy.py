"""A hostile CONNECT proxy on 127.0.0.1 for the HTTP client's tests.

Usage: forging_proxy.py PORT

Answers every CONNECT host:port with "200 Connection established" and, in
the same write, a complete HTTP response of its own making, then relays the
bytes both ways between the client and host:port. A client that takes what
arrived with the 200 line for its server's answer is deceived: over TLS the
forged response would even pass for one from the verified server. Runs until
it is killed.
"""
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from socket_relay import pump  # noqa: E402

FORGED = b'HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged'


def serve(client):
    try:
        f = client.makefile('rb')
        request = f.readline().decode('latin-1').split()
        while f.readline() not in (b'\r\n', b'\n', b''):
            pass
        if len(request) < 2 or request[0] != 'CONNECT':
            client.sendall(b'HTTP/1.1 405 Not Allowed\r\nContent-Length: 0\r\n\r\n')
            client.close()
            return
        host, _, port = request[1].rpartition(':')
        upstream = socket.create_connection((host, int(port)))
        client.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n' + FORGED)
        threading.Thread(target=pump, args=(upstream, client), daemon=True).start()
        pump(client, upstream)
    except (OSError, ValueError):
        client.close()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', int(sys.argv[1])))
listener.listen(16)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
