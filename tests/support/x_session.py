"""What every test under a display shares: an X session of its own (Xvfb on
a free display number, optionally openbox and trayer), programs
whose output lines are collected as they come, `check` and `wait_until`, and
a runner that reports each case. Everything started here is stopped by its
process id."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import traceback


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout=40.0, what="condition", interval=0.05):
    """The first true value of `predicate`, asked until `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))


def stop_process(process, sig=signal.SIGTERM, timeout=10):
    """Ends one process we started, by its id: the signal, then SIGKILL."""
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class XSession:
    """Xvfb on a display number of its own, and on request openbox and trayer
    (a panel at the top edge, 32 pixels high)."""

    def __init__(self, width=1280, height=800, window_manager=True, tray=True):
        self.processes = []
        self.name = ""
        self.runtime_dir = tempfile.mkdtemp(prefix="zelkor-xdg-")
        os.chmod(self.runtime_dir, 0o700)
        # The environment of a client of this session; callers may add to it.
        self.env = dict(os.environ, DISPLAY="", XDG_RUNTIME_DIR=self.runtime_dir)
        try:
            self._start_server("%dx%dx24" % (width, height))
            if window_manager:
                self._start(["openbox"])
                time.sleep(0.5)  # openbox takes the screen before the first window maps
            if tray:
                self._start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true",
                             "--transparent", "false"])
                wait_until(lambda: self.find_windows("--class", "trayer"), 20, "trayer's panel")
        except BaseException:
            self.close()
            raise

    def _start_server(self, size):
        # Numbers from this process's own range, so parallel tests start
        # apart; a number another server took meanwhile makes Xvfb end at
        # once, and the next one is tried. (-displayfd would hand out the
        # lowest free numbers, which other sessions on the machine reuse as
        # soon as they are free.)
        for number in range(60 + os.getpid() % 200, 600):
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            self.name = ":%d" % number
            self.env["DISPLAY"] = self.name
            server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", size, "-nolisten", "tcp"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.processes.append(server)

            def answers():
                if server.poll() is not None:
                    return "ended"
                return subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0

            if wait_until(answers, 20, "Xvfb on %s" % self.name) is True:
                return
            self.processes.remove(server)
        raise Failure("no free display number")

    def _start(self, argv):
        self.processes.append(subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def run(self, *argv, check=True):
        """Runs an X client (xdotool, xwininfo, wmctrl) to its end; with `check`, a failure raises."""
        done = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr))
        return done

    def find_windows(self, *criteria):
        """The ids of the windows xdotool finds."""
        return [int(w) for w in self.run("xdotool", "search", *criteria, check=False).stdout.split()]

    def close(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes.clear()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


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
        stop_process(self.process, sig, timeout)
        self._finish_readers()
        return self.process.returncode


def run_cases(cases):
    """Runs test functions, or (name, function) pairs, in order, one line
    each; gives the number of failures."""
    failures = 0
    for case in cases:
        name, function = case if isinstance(case, tuple) else (case.__name__, case)
        started = time.monotonic()
        try:
            function()
            print("PASS %s (%.2f s)" % (name, time.monotonic() - started), flush=True)
        except Exception as failure:  # report it and go on with the next case
            failures += 1
            detail = str(failure) if isinstance(failure, Failure) else traceback.format_exc(limit=3)
            print("FAIL %s: %s" % (name, detail), flush=True)
    print("%d passed, %d failed" % (len(cases) - failures, failures), flush=True)
    return failures
