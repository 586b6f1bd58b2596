"""An SMTP server for the sender's tests: aiosmtpd on 127.0.0.1.

Every accepted message is written to <out>/msgN.eml (the data as received,
after the server removed the doubled leading dots) and its envelope to
<out>/msgN.json, written last so that its presence means the message is
complete. Runs until it is killed.
"""
import argparse
import json
import os
import ssl
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--out", required=True)
parser.add_argument("--log", required=True)
args = parser.parse_args()

sys.stderr = open(args.log, "a", buffering=1)

from aiosmtpd.controller import Controller  # noqa: E402
from aiosmtpd.smtp import AuthResult  # noqa: E402

logins = {}


def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode("utf-8", "replace")
    password = auth_data.password.decode("utf-8", "replace")
    ok = login == args.user and password == args.password
    if ok:
        logins[id(session)] = login
    return AuthResult(success=ok, handled=False)


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(args.out, "msg%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": logins.get(id(session), ""),
        }
        with open(base + ".tmp", "w") as f:
            json.dump(info, f)
        os.rename(base + ".tmp", base + ".json")
        return "250 Message accepted for delivery"


context = None
if args.mode != "plain":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    # The library's default suites from TLS 1.2 on, named: the interpreter's own
    # defaults may be edited on a machine.
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("DEFAULT")
    context.load_cert_chain(args.cert, args.key)

kwargs = {}
if args.user:
    kwargs["authenticator"] = authenticator
    # The server only knows of TLS it started itself (STARTTLS); on an
    # implicit TLS connection the requirement would refuse every login.
    kwargs["auth_require_tls"] = args.mode == "starttls"
if args.mode == "starttls":
    kwargs["tls_context"] = context
    kwargs["require_starttls"] = True
if args.mode == "tls":
    kwargs["ssl_context"] = context

controller = Controller(Handler(), hostname="127.0.0.1", port=args.port, **kwargs)
controller.start()
print("listening", file=sys.stderr)
while True:
    time.sleep(3600)
