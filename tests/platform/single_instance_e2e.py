#!/usr/bin/python3
"""End-to-end tests of the single-instance guard: real launches of the probe
program, as this user and as the user nobody (through setpriv).

    single_instance_e2e.py --probe PATH

Run as root, the tests with a second user take nobody (65534); run as
another user, those are skipped."""

import argparse
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_session import Failure, Probe, check, run_cases, wait_until  # noqa: E402

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


class Suite:
    def __init__(self, probe_path):
        self.work = tempfile.mkdtemp(prefix="zelkor-si-")
        os.chmod(self.work, 0o755)
        # A copy that the user nobody can run, whatever the build folder's modes.
        self.probe = os.path.join(self.work, "single_instance_probe")
        shutil.copy(probe_path, self.probe)
        os.chmod(self.probe, 0o755)
        self.running = []
        self.timings = {}

    def close(self):
        for probe in self.running:
            probe.stop(signal.SIGKILL)
        shutil.rmtree(self.work, ignore_errors=True)

    def new_app_id(self):
        return "zelkor-test-" + uuid.uuid4().hex[:12]

    def start(self, *args, prefix=(), cwd=None, env=None, name=None):
        probe = Probe([*prefix, self.probe, *args], cwd=cwd or self.work, env=env, name=name)
        self.running.append(probe)
        return probe

    def first(self, app_id, **kw):
        probe = self.start(app_id, name="first " + app_id, **kw)
        probe.wait_line("first")
        return probe

    def launch(self, *args, prefix=(), cwd=None):
        """A launch run to its end: (exit code, output lines, seconds)."""
        started = time.monotonic()
        done = subprocess.run([*prefix, self.probe, *args], cwd=cwd or self.work, capture_output=True, timeout=30)
        elapsed = time.monotonic() - started
        return done.returncode, done.stdout.decode("utf-8", "replace").splitlines(), elapsed

    @staticmethod
    def handovers(probe, mark=0):
        return [json.loads(line) for line in probe.since(mark) if line.startswith("{")]

    # ---- cases ----------------------------------------------------------------

    def second_launch_hands_over_and_exits_0(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        folder = os.path.join(os.fsencode(self.work), b"cwd-\xff-folder")
        os.mkdir(folder)
        code, out, elapsed = self.launch(app_id, b"caf\xe9", "zelkor://open/p/3", "", "two words", cwd=folder)
        self.timings["second launch"] = elapsed
        check(code == 0 and out == ["handed-over"], "second launch: code %s, output %s" % (code, out))
        check(elapsed < 1.0, "the second launch took %.2f s" % elapsed)
        first.wait_line(r"\{.*")
        [got] = self.handovers(first)
        # Its own path first, then every argument; bytes that are not UTF-8
        # become U+FFFD, in the arguments and in the folder.
        check(got["args"] == [self.probe, app_id, "caf\ufffd", "zelkor://open/p/3", "", "two words"],
              "args: %r" % got["args"])
        check(got["cwd"] == self.work + "/cwd-\ufffd-folder", "cwd: %r" % got["cwd"])

    def every_second_launch_is_delivered_once(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        launches = [subprocess.Popen([self.probe, app_id, "n%d" % i], cwd=self.work, stdout=subprocess.PIPE)
                    for i in range(8)]
        codes = [p.wait(timeout=30) for p in launches]
        for p in launches:
            p.stdout.close()
        check(codes == [0] * 8, "exit codes %s" % codes)
        wait_until(lambda: len(self.handovers(first)) == 8, 20, "eight hand-overs")
        got = sorted(h["args"][2] for h in self.handovers(first))
        check(got == ["n%d" % i for i in range(8)], "hand-overs: %s" % got)

    def simultaneous_first_launches_elect_one(self):
        app_id = self.new_app_id()
        probes = [self.start(app_id, "racer%d" % i, name="racer %d" % i) for i in range(6)]
        wait_until(lambda: sum(1 for p in probes if p.process.poll() is not None) >= 5, 30, "five racers to end")
        firsts = [p for p in probes if p.process.poll() is None]
        check(len(firsts) == 1 and firsts[0].snapshot()[:1] == ["first"],
              "running: %s" % [p.snapshot() for p in firsts])
        ended = [p for p in probes if p is not firsts[0]]
        check(all(p.wait_exit() == 0 and p.snapshot() == ["handed-over"] for p in ended),
              "the others: %s" % [(p.process.returncode, p.snapshot()) for p in ended])
        wait_until(lambda: len(self.handovers(firsts[0])) == 5, 20, "five hand-overs")

    def a_killed_first_instance_leaves_nothing_behind(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        first.stop(signal.SIGKILL)
        started = time.monotonic()
        again = self.first(app_id)
        self.timings["first after kill -9"] = time.monotonic() - started
        check(again.snapshot() == ["first"], "output: %s" % again.snapshot())

    def a_child_of_the_first_does_not_keep_the_name(self):
        # A process the first instance starts (a web process, say) must not
        # inherit the socket, or the name would outlive the instance and the
        # next launch would wait for an answer that never comes.
        app_id = self.new_app_id()
        env = dict(os.environ, PROBE_SPAWN_CHILD="sleep")
        first = self.start(app_id, env=env, name="first with child")
        child = int(first.wait_line(r"child (\d+)").group(1))
        try:
            first.stop(signal.SIGKILL)
            check(os.path.exists("/proc/%d" % child), "the child ended with its parent")
            again = self.first(app_id)
            check(again.snapshot() == ["first"], "output: %s" % again.snapshot())
        finally:
            os.kill(child, signal.SIGKILL)

    def a_name_bound_but_not_listening_is_waited_for(self):
        # Between bind and listen a name refuses connections. A launch that
        # meets that tries again and, once the name is free, is the first.
        app_id = self.new_app_id()
        holder = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        holder.bind(b"\0" + ("%s-%d" % (app_id, os.geteuid())).encode())
        launch = self.start(app_id, name="launch beside a bound name")
        time.sleep(0.1)
        holder.close()
        launch.wait_line("first")

    def release_frees_the_name_at_once(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        mark = first.mark()
        first.process.send_signal(signal.SIGUSR1)
        first.wait_line("released", after=mark)
        check(first.process.poll() is None, "the released instance ended")
        successor = self.first(app_id)
        code, out, _ = self.launch(app_id, "after-release")
        check(code == 0 and out == ["handed-over"], "launch: %s %s" % (code, out))
        successor.wait_line(r"\{.*")
        check(self.handovers(first) == [], "the released instance got %s" % self.handovers(first))

    def a_stalled_or_garbage_client_does_not_block_launches(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        name = b"\0" + ("%s-%d" % (app_id, os.geteuid())).encode()
        stalled = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stalled.connect(name)
        stalled.sendall(b"ZSI1" + struct.pack("<I", 1))  # and then nothing
        garbage = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        garbage.connect(name)
        garbage.sendall(b"GET / HTTP/1.1\r\n\r\n")
        huge = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        huge.connect(name)
        huge.sendall(b"ZSI1" + struct.pack("<II", 1, 0x7FFFFFFF))
        try:
            for sock in (garbage, huge):
                sock.settimeout(10)
                check(sock.recv(1) == b"", "a malformed message was answered")
            code, out, elapsed = self.launch(app_id, "still-works")
            check(code == 0 and out == ["handed-over"] and elapsed < 1.0,
                  "launch beside a stalled client: %s %s %.2f s" % (code, out, elapsed))
            first.wait_line(r"\{.*")
            check([h["args"][2:] for h in self.handovers(first)] == [["still-works"]],
                  "hand-overs: %s" % self.handovers(first))
        finally:
            for sock in (stalled, garbage, huge):
                sock.close()

    def other_users_have_their_own_instance(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        theirs = self.start(app_id, "from-nobody", prefix=NOBODY, cwd="/", name="nobody's first")
        theirs.wait_line("first")
        code, out, _ = self.launch(app_id, "from-root")
        check(code == 0 and out == ["handed-over"], "root's launch: %s %s" % (code, out))
        first.wait_line(r"\{.*")
        check([h["args"][2:] for h in self.handovers(first)] == [["from-root"]],
              "root's instance got %s" % self.handovers(first))
        check(self.handovers(theirs) == [], "nobody's instance got %s" % self.handovers(theirs))

    def another_users_connection_is_refused_unread(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        code, out, _ = self.launch("--connect-only", "%s-%d" % (app_id, os.geteuid()), "from-nobody",
                                   prefix=NOBODY, cwd="/")
        check(out == ["closed"], "nobody's raw connection: code %s, output %s" % (code, out))
        # Then a launch of this user's: it is the first thing delivered.
        code, out, _ = self.launch(app_id, "from-root")
        check(code == 0, "root's launch: %s %s" % (code, out))
        first.wait_line(r"\{.*")
        check([h["args"][2:] for h in self.handovers(first)] == [["from-root"]],
              "hand-overs: %s" % self.handovers(first))

    def a_name_taken_by_another_user_gets_no_arguments(self):
        # Abstract names have no owner: another user can bind this user's
        # name while no instance runs. The launch must not hand its
        # arguments to that process.
        app_id = self.new_app_id()
        name = "%s-%d" % (app_id, os.geteuid())
        squatter_code = (
            "import socket, sys\n"
            "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
            "s.bind(b'\\0' + sys.argv[1].encode()); s.listen(8)\n"
            "print('listening', flush=True)\n"
            "c, _ = s.accept(); c.settimeout(3)\n"
            "try:\n"
            "    data = c.recv(1 << 20)\n"
            "except socket.timeout:\n"
            "    data = b''\n"
            "print('got %d bytes' % len(data), flush=True)\n"
        )
        squatter = Probe([*NOBODY, sys.executable, "-c", squatter_code, name], cwd="/", name="squatter")
        self.running.append(squatter)
        squatter.wait_line("listening")
        code, out, _ = self.launch(app_id, "secret-argument")
        check(code == 2 and len(out) == 1 and out[0].startswith("error ") and "65534" in out[0],
              "launch beside a squatter: code %s, output %s" % (code, out))
        self.timings["error text"] = out[0]
        squatter.wait_line(r"got \d+ bytes")
        check("got 0 bytes" in squatter.snapshot(), "the squatter read: %s" % squatter.snapshot())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    options = parser.parse_args()
    suite = Suite(options.probe)
    cases = [
        ("single instance: a second launch hands over and exits 0", suite.second_launch_hands_over_and_exits_0),
        ("single instance: every second launch is delivered once", suite.every_second_launch_is_delivered_once),
        ("single instance: simultaneous first launches elect one", suite.simultaneous_first_launches_elect_one),
        ("single instance: kill -9 leaves nothing behind", suite.a_killed_first_instance_leaves_nothing_behind),
        ("single instance: a child does not keep the name", suite.a_child_of_the_first_does_not_keep_the_name),
        ("single instance: a bound name is waited for", suite.a_name_bound_but_not_listening_is_waited_for),
        ("single instance: release frees the name", suite.release_frees_the_name_at_once),
        ("single instance: stalled and malformed clients", suite.a_stalled_or_garbage_client_does_not_block_launches),
    ]
    if os.geteuid() == 0 and shutil.which("setpriv"):
        cases += [
            ("single instance: other users have their own", suite.other_users_have_their_own_instance),
            ("single instance: another user's connection is refused",
             suite.another_users_connection_is_refused_unread),
            ("single instance: a name squatted by another user", suite.a_name_taken_by_another_user_gets_no_arguments),
        ]
    else:
        print("SKIP the tests with a second user: they need root and setpriv")
    started = time.monotonic()
    try:
        failures = run_cases(cases)
    finally:
        suite.close()
    for what, value in suite.timings.items():
        print("  %s: %s" % (what, "%.3f s" % value if isinstance(value, float) else value))
    print("single instance: %d failure(s), %.1f s" % (failures, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
