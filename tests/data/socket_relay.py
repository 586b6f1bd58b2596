"""Byte relays shared by the scripted peers of the tests."""
import socket


def pump(source, sink, transform=None):
    """Copies what source receives to sink until either side ends, each piece
    through transform when one is given; then shuts both sockets down."""
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if transform is not None:
                data = transform(data)
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
