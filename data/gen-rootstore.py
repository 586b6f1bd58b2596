#!/usr/bin/env python3
"""Generates the compiled-in store of trusted root certificates that the TLS
client context loads through the pseudo file name "embedded_cacert".

The store is the system's bundle of public certification authorities (on
Debian /etc/ssl/certs/ca-certificates.crt from the ca-certificates package),
kept as a null-terminated table of text lines: each entry is one line of PEM
text including its line feed, so joining the entries gives the PEM blocks
back in bundle order. Only the certificate blocks are kept; comments and
blank lines between them are dropped.

The build runs it for every build folder (it is never checked in):
    python3 data/gen-rootstore.py BUNDLE OUTPUT.cpp
The output depends only on the bundle, so running it again rewrites the file
byte for byte, and the file is only replaced when its content changes.
"""

import base64
import binascii
import os
import sys

BEGIN = '-----BEGIN CERTIFICATE-----'
END = '-----END CERTIFICATE-----'


def read_blocks(path):
    """The certificate blocks of the bundle as lists of lines, in order.
    Stops the build on a block that is not closed or not valid base64."""
    blocks = []
    current = None
    with open(path, 'r', encoding='ascii') as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if current is None:
                if line == BEGIN:
                    current = [line]
                continue
            current.append(line)
            if line == END:
                try:
                    base64.b64decode(''.join(current[1:-1]), validate=True)
                except binascii.Error as e:
                    sys.exit('%s:%d: bad base64 in certificate block: %s' % (path, number, e))
                blocks.append(current)
                current = None
            elif line.startswith('-----'):
                sys.exit('%s:%d: certificate block not closed' % (path, number))
    if current is not None:
        sys.exit('%s: last certificate block not closed' % path)
    return blocks


def render(path, blocks):
    out = []
    out.append('// Generated at build time by data/gen-rootstore.py from %s.' % path)
    out.append('// Do not edit: %d certificates.' % len(blocks))
    out.append('')
    out.append('extern const char* const g_cacert_pem[];')
    out.append('const char* const g_cacert_pem[] = {')
    for block in blocks:
        for line in block:
            out.append('    "%s\\n",' % line)
    out.append('    nullptr,')
    out.append('};')
    out.append('')
    return '\n'.join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: gen-rootstore.py BUNDLE OUTPUT.cpp')
    bundle, output = sys.argv[1], sys.argv[2]
    if not os.path.isfile(bundle):
        sys.exit('gen-rootstore: no CA bundle at %s (install the ca-certificates package)' % bundle)
    blocks = read_blocks(bundle)
    if not blocks:
        sys.exit('gen-rootstore: no certificate in %s' % bundle)
    text = render(bundle, blocks)
    try:
        with open(output, 'r', encoding='ascii') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = output + '.tmp'
    with open(tmp, 'w', encoding='ascii') as f:
        f.write(text)
    os.replace(tmp, output)


if __name__ == '__main__':
    main()
