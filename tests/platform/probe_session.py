"""Helpers for the platform end-to-end tests: an X session of its own
(Xvfb on a display number the server picks, optionally openbox and trayer)
and probe processes whose output lines are collected as they come."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))


class Probe:
    """A running program; every line of its standard output is kept."""

    def __init__(self, argv, env=None, cwd=None, name=None):
        self.name = name or os.path.basename(argv[0])
        self.argv = argv
        self.lines = []
        self.stderr_lines = []
        self._lock = threading.Lock()
        self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True),
                         threading.Thread(target=self._read, args=(self.process.stderr, self.stderr_lines), daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, into):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._lock:
                into.append(line)

    def snapshot(self):
        with self._lock:
            return list(self.lines)

    def mark(self):
        """The number of lines so far, to look only at what comes later."""
        return len(self.snapshot())

    def since(self, mark):
        return self.snapshot()[mark:]

    def wait_line(self, pattern, timeout=10, after=0):
        """The first line from `after` on that matches the regular expression."""
        regex = re.compile(pattern)

        def found():
            for line in self.snapshot()[after:]:
                if regex.fullmatch(line):
                    return regex.fullmatch(line)
            if self.process.poll() is not None:
                self._finish_readers()
                for line in self.snapshot()[after:]:
                    if regex.fullmatch(line):
                        return regex.fullmatch(line)
                raise Failure("%s ended (code %s) before printing /%s/; output: %s; stderr: %s" %
                              (self.name, self.process.returncode, pattern, self.snapshot(),
                               self.stderr_lines[-10:]))
            return None

        try:
            return wait_until(found, timeout, "%s to print /%s/" % (self.name, pattern))
        except Failure as failure:
            if "timed out" in str(failure):
                raise Failure("%s; output so far: %s" % (failure, self.snapshot()))
            raise

    def _finish_readers(self):
        for reader in self._readers:
            reader.join(timeout=5)

    def wait_exit(self, timeout=20):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %d s; output: %s" % (self.name, timeout, self.snapshot()))
        self._finish_readers()
        return code

    def stop(self, sig=signal.SIGTERM, timeout=10):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._finish_readers()
        return self.process.returncode


class XSession:
    """Xvfb with its own display number, and on request openbox and trayer.
    Everything started here is stopped by its process id in `close`."""

    def __init__(self, window_manager=True, tray=True, size="1280x800x24"):
        self.processes = []
        self.runtime_dir = tempfile.mkdtemp(prefix="zelkor-xdg-")
        os.chmod(self.runtime_dir, 0o700)
        try:
            self._start_server(size)
            if window_manager:
                self._start("openbox", ["openbox"])
            if tray:
                self._start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                       "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true",
                                       "--transparent", "false"])
                wait_until(lambda: self._has_window("panel"), 20, "trayer's panel")
        except BaseException:
            self.close()
            raise

    def _start_server(self, size):
        # -displayfd: the server takes the first free display number and
        # writes it to the pipe, so parallel tests never collide.
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
                                  pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(("Xvfb", server))
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        check(number.strip().isdigit(), "Xvfb reported no display number (%r)" % number)
        self.display = ":" + number.strip().decode()
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=self.env(), stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0, 20, "xdpyinfo")

    def _start(self, name, argv):
        process = subprocess.Popen(argv, env=self.env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append((name, process))
        return process

    def _has_window(self, name):
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(), capture_output=True, text=True).stdout
        return ('"%s"' % name) in tree

    def env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = getattr(self, "display", "")
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.update(extra)
        return env

    def run(self, *argv):
        """Runs an X client (xdotool, xwininfo) to its end."""
        done = subprocess.run(list(argv), env=self.env(), capture_output=True, text=True, timeout=30)
        check(done.returncode == 0, "%s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr))
        return done.stdout

    def close(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run_cases(cases):
    """Runs named test functions in order, reporting each; the exit code
    is the number of failures."""
    failures = 0
    for name, case in cases:
        started = time.monotonic()
        try:
            case()
            print("PASS %s (%.2f s)" % (name, time.monotonic() - started), flush=True)
        except Failure as failure:
            failures += 1
            print("FAIL %s: %s" % (name, failure), flush=True)
    return failures
