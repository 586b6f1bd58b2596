#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 for network-failure tests of HTTP clients.

Usage: cutting_proxy.py LISTEN_PORT TARGET_PORT LOG [RULE ...]

Every connection carries exactly one exchange: the proxy asks both sides to
close after it ("Connection: close"). Each request line is appended to LOG
as it arrives. A RULE "METHOD:DIR:ACTION:N[:TIMES]" sabotages the exchanges
whose request uses METHOD (written "METHOD/PATH" it takes only the requests
whose target begins with "/PATH"):
  DIR     "up" counts request body bytes, "down" response body bytes;
  ACTION  "close" closes both sides once N body bytes have passed,
          "stall" passes N body bytes and then nothing more, holding both
          connections open until the client gives up,
          "status" answers with the HTTP status N and an empty body
          without passing the request on (DIR is not used);
  TIMES   how many matching exchanges to sabotage (default: all).
ACTION "redirect" answers the request itself with a 302 to the same target
on 127.0.0.1:N (another origin), without passing it on; DIR is not read.
The proxy runs until it is killed.
"""

import socket
import sys
import threading

listen_port, target_port, log_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rules = []
for text in sys.argv[4:]:
    parts = text.split(":")
    rules.append({"method": parts[0], "dir": parts[1], "action": parts[2], "n": int(parts[3]),
                  "times": int(parts[4]) if len(parts) > 4 else -1})
lock = threading.Lock()


def log(line):
    with lock, open(log_path, "a") as f:
        f.write(line + "\n")


def matches(rule, request_line):
    method, _, path = rule["method"].partition("/")
    words = request_line.split(" ")
    return words[0] == method and (not path or (len(words) > 1 and words[1].startswith("/" + path)))


def take_rule(request_line):
    with lock:
        for rule in rules:
            if matches(rule, request_line) and rule["times"] != 0:
                if rule["times"] > 0:
                    rule["times"] -= 1
                return dict(rule)
    return None


def read_header(sock, buffered):
    """Returns (header bytes, rest) or (None, data) when the side closed."""
    data = buffered
    while b"\r\n\r\n" not in data:
        piece = sock.recv(65536)
        if not piece:
            return None, data
        data += piece
    end = data.index(b"\r\n\r\n") + 4
    return data[:end], data[end:]


def force_close(header):
    lines = header[:-4].split(b"\r\n")
    kept = [lines[0]] + [l for l in lines[1:] if not l.lower().startswith(b"connection:")]
    return b"\r\n".join(kept + [b"Connection: close"]) + b"\r\n\r\n"


def pump(src, dst, rule, first):
    """Copies src to dst; rule (or None) cuts the body that begins with first."""
    passed = 0
    data = first
    while True:
        if data:
            if rule is not None:
                room = rule["n"] - passed
                if len(data) >= room:
                    if room > 0:
                        dst.sendall(data[:room])
                    if rule["action"] == "stall":
                        threading.Event().wait()
                    return False
                passed += len(data)
            dst.sendall(data)
        data = src.recv(65536)
        if not data:
            return True


def shut(*socks):
    for s in socks:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def serve(client):
    upstream = None
    try:
        header, rest = read_header(client, b"")
        if header is None:
            return
        request_line = header.split(b"\r\n", 1)[0].decode("latin-1")
        log(request_line)
        rule = take_rule(request_line)
        if rule and rule["action"] == "redirect":
            target = request_line.split(" ")[1]
            client.sendall(("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:%d%s\r\n"
                            "Content-Length: 0\r\nConnection: close\r\n\r\n" % (rule["n"], target)).encode("latin-1"))
            return
        if rule and rule["action"] == "status":
            # A refusal made here: the server never sees the request.
            status = rule["n"]
            client.sendall(("HTTP/1.1 %d Refused by proxy\r\nContent-Length: 0\r\n"
                            "Connection: close\r\n\r\n" % status).encode("ascii"))
            return
        if rule and rule["action"] == "stall" and rule["dir"] == "up" and rule["n"] == 0:
            # Nothing reaches the server: the client hears nothing at all.
            while client.recv(65536):
                pass
            return
        upstream = socket.create_connection(("127.0.0.1", target_port))
        upstream.sendall(force_close(header))
        up_rule = rule if rule and rule["dir"] == "up" else None
        down_rule = rule if rule and rule["dir"] == "down" else None
        result = {}

        def upward():
            result["up"] = pump(client, upstream, up_rule, rest)
            if not result["up"]:
                shut(client, upstream)

        t = threading.Thread(target=upward, daemon=True)
        t.start()
        answer, body = read_header(upstream, b"")
        if answer is None:
            return
        client.sendall(force_close(answer))
        pump(upstream, client, down_rule, body)
    except OSError:
        pass
    finally:
        shut(client, *([upstream] if upstream else []))


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(64)
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


main()
