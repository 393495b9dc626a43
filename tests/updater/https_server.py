#!/usr/bin/env python3
"""Serves a folder over HTTPS on 127.0.0.1 for the updater's tests.

A file named "<path>.redirect" makes a request for <path> answer
"302 Found" with the file's text as the Location. A file named
"<path>.trickle" holding a number N makes <path> be sent N bytes a second,
one byte at a time, with its full length announced.

Listens on a port the system picks and prints it on stdout, alone on a line,
once it accepts connections. Logs every request on stderr. Ends when its
standard input closes (the test holds the other end) or after --time-limit
seconds, whichever comes first, so it cannot outlive a crashed test for long.
"""
import argparse
import functools
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        target = self.translate_path(self.path) + ".redirect"
        if os.path.isfile(target):
            with open(target, encoding="utf-8") as f:
                location = f.read().strip()
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        trickle = self.translate_path(self.path) + ".trickle"
        if os.path.isfile(trickle):
            with open(trickle, encoding="utf-8") as f:
                rate = float(f.read().strip())
            with open(self.translate_path(self.path), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(1.0 / rate)
            except OSError:
                pass  # the client gave up, as it should
            return
        super().do_GET()

    def log_message(self, format, *args):
        sys.stderr.write("https_server: %s\n" % (format % args))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dir", required=True, help="folder to serve")
    parser.add_argument("--cert", required=True, help="PEM certificate")
    parser.add_argument("--key", required=True, help="PEM private key")
    parser.add_argument("--time-limit", type=float, default=600.0, help="seconds before giving up")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=args.dir))
    # The handshake happens in the request's thread, so a client that fails it
    # (an untrusted certificate) cannot hold up the others.
    server.socket = context.wrap_socket(
        server.socket, server_side=True, do_handshake_on_connect=False)

    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)

    stop = threading.Event()

    def wait_for_stdin_to_close():
        while sys.stdin.buffer.read(4096):
            pass
        stop.set()

    threading.Thread(target=wait_for_stdin_to_close, daemon=True).start()
    stop.wait(args.time_limit)
    server.shutdown()
    server.server_close()


if __name__ == "__main__":
    main()
