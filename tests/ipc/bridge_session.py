"""Helpers for the page bridge's end-to-end tests and benchmark: a local
HTTP server for the test pages, and the probe, whose JSON output lines are
collected as they come. The X session and `check` come from
tests/support/x_session.py; everything started is stopped by its process id."""

import functools
import http.server
import json
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_session import Failure, XSession, check  # noqa: E402,F401


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class PageServer:
    """The test pages over HTTP on 127.0.0.1, on a port of its own. The same
    server is another origin (and site) when reached as localhost."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path, host="127.0.0.1"):
        return "http://%s:%d/%s" % (host, self.port, path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ProbeRun:
    """One run of the probe on one address, to its "done" line."""

    def __init__(self, probe, pages, url, env, extra_args=()):
        self.lines = []
        self.stderr = []
        argv = [probe, "--local-dir", pages] + list(extra_args) + [url]
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._done = threading.Event()
        self._readers = [threading.Thread(target=self._read_out, daemon=True),
                         threading.Thread(target=self._read_err, daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read_out(self):
        for raw in self.process.stdout:
            text = raw.decode("utf-8", "replace").strip()
            try:
                line = json.loads(text)
            except ValueError:
                continue
            self.lines.append(line)
            if "done" in line:
                self._done.set()
        self._done.set()

    def _read_err(self):
        for raw in self.process.stderr:
            self.stderr.append(raw.decode("utf-8", "replace").rstrip())

    def wait(self, timeout=90):
        finished = self._done.wait(timeout)
        try:
            self.process.wait(timeout=15 if finished else 1)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for reader in self._readers:
            reader.join(timeout=5)
        check(finished and any("done" in line for line in self.lines),
              "the probe did not finish (code %s); last output: %s; stderr: %s" %
              (self.process.returncode, self.lines[-5:], self.stderr[-10:]))
        return self

    def calls(self):
        return [line for line in self.lines if "call" in line]

    def reports(self):
        return [line["report"] for line in self.lines if "report" in line]
