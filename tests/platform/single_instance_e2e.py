#!/usr/bin/python3
"""End-to-end tests of the single-instance guard: real launches of the probe
program, as this user and as the user nobody (through setpriv).

    single_instance_e2e.py --probe PATH

Run as root, the tests with a second user take nobody (65534); run as
another user, those are skipped. Launches run without XDG_RUNTIME_DIR, so
the channel lives under /tmp, except where a case gives them one."""

import argparse
import fcntl
import json
import os
import resource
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
        self.env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
        self.app_ids = []

    def close(self):
        for probe in self.running:
            probe.stop(signal.SIGKILL)
        shutil.rmtree(self.work, ignore_errors=True)
        for app_id in self.app_ids:
            for uid in (os.geteuid(), 65534):
                path = "/tmp/%s-%d" % (app_id, uid)
                if os.path.islink(path) or os.path.isfile(path):
                    os.unlink(path)
                else:
                    shutil.rmtree(path, ignore_errors=True)

    def new_app_id(self):
        app_id = "zelkor-test-" + uuid.uuid4().hex[:12]
        self.app_ids.append(app_id)
        return app_id

    def start(self, *args, prefix=(), cwd=None, env=None, name=None):
        probe = Probe([*prefix, self.probe, *args], cwd=cwd or self.work, env=env or self.env, name=name)
        self.running.append(probe)
        return probe

    def socket_path(self, app_id, env=None):
        done = subprocess.run([self.probe, "--where", app_id], env=env or self.env, capture_output=True, text=True)
        return done.stdout.strip()

    def idle_connections(self, path, count):
        """`count` connections to the socket that never send a byte."""
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < count + 100:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 200), hard))
        sockets = []
        for _ in range(count):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.setblocking(False)
            try:
                s.connect(path)
            except BlockingIOError:
                pass  # queued all the same
            sockets.append(s)
        return sockets

    @staticmethod
    def cpu_seconds(pid):
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def cpu_over(self, probe, seconds, since=None):
        """CPU seconds used from `since` (a (time, cpu) pair, or now) to `seconds` later."""
        started, before = since or (time.monotonic(), self.cpu_seconds(probe.process.pid))
        time.sleep(max(0.0, started + seconds - time.monotonic()))
        return self.cpu_seconds(probe.process.pid) - before

    def cpu_mark(self, probe):
        return time.monotonic(), self.cpu_seconds(probe.process.pid)

    def first(self, app_id, *args, **kw):
        probe = self.start(app_id, *args, name="first " + app_id, **kw)
        probe.wait_line("first")
        return probe

    def launch(self, *args, prefix=(), cwd=None):
        """A launch run to its end: (exit code, output lines, seconds)."""
        started = time.monotonic()
        done = subprocess.run([*prefix, self.probe, *args], cwd=cwd or self.work, env=self.env, capture_output=True,
                              timeout=30)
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
        launches = [subprocess.Popen([self.probe, app_id, "n%d" % i], cwd=self.work, env=self.env,
                                     stdout=subprocess.PIPE)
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

    def after_kill_9_the_next_start_is_guarded(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        first.stop(signal.SIGKILL)
        check(os.path.exists(self.socket_path(app_id)), "no socket file was left behind to take over")
        started = time.monotonic()
        again = self.first(app_id)
        self.timings["first after kill -9"] = time.monotonic() - started
        check(again.snapshot() == ["first"], "output: %s" % again.snapshot())
        code, out, _ = self.launch(app_id, "after-kill")
        check(code == 0 and out == ["handed-over"], "launch: %s %s" % (code, out))
        again.wait_line(r"\{.*")
        check([h["args"][2:] for h in self.handovers(again)] == [["after-kill"]], "%s" % self.handovers(again))

    def after_an_update_restart_the_next_start_is_guarded(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        mark = first.mark()
        first.process.send_signal(signal.SIGUSR2)
        first.wait_line("restarting", after=mark)
        first.wait_line("first", after=mark)
        code, out, _ = self.launch(app_id, "after-restart")
        check(code == 0 and out == ["handed-over"], "launch: %s %s" % (code, out))
        first.wait_line(r"\{.*", after=mark)
        check([h["args"][2:] for h in self.handovers(first, mark)] == [["after-restart"]],
              "%s" % self.handovers(first, mark))

    def a_runtime_folder_holds_a_private_channel(self):
        app_id = self.new_app_id()
        runtime = tempfile.mkdtemp(prefix="zelkor-xdg-", dir=self.work)
        env = dict(self.env, XDG_RUNTIME_DIR=runtime)
        first = self.start(app_id, env=env, name="first with a runtime folder")
        first.wait_line("first")
        path = self.socket_path(app_id, env)
        folder = os.path.dirname(path)
        check(folder == os.path.join(runtime, app_id) and os.path.exists(path), "socket at %s" % path)
        check(os.stat(folder).st_mode & 0o777 == 0o700, "folder mode %o" % os.stat(folder).st_mode)
        check(not os.path.exists("/tmp/%s-%d" % (app_id, os.geteuid())), "a folder under /tmp was made too")
        done = subprocess.run([self.probe, app_id, "via-runtime"], env=env, cwd=self.work, capture_output=True,
                              text=True, timeout=30)
        check(done.returncode == 0 and done.stdout.split() == ["handed-over"], "launch: %s" % done.stdout)
        first.wait_line(r"\{.*")
        # A runtime folder that is not there, or not absolute, is no runtime folder.
        for runtime in (os.path.join(self.work, "missing"), "relative"):
            path = self.socket_path(app_id, dict(self.env, XDG_RUNTIME_DIR=runtime))
            check(path == "/tmp/%s-%d/instance.socket" % (app_id, os.geteuid()), "%s: %s" % (runtime, path))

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

    def a_stale_socket_file_is_taken_over(self):
        app_id = self.new_app_id()
        path = self.socket_path(app_id)
        os.makedirs(os.path.dirname(path), mode=0o700)
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(path)
        stale.close()  # the file stays, nothing listens
        first = self.first(app_id)
        code, out, _ = self.launch(app_id, "to-the-new-one")
        check(code == 0 and out == ["handed-over"], "launch: %s %s" % (code, out))
        first.wait_line(r"\{.*")

    def a_start_holding_the_lock_is_waited_for(self):
        # Between taking the lock and listening, a start refuses
        # connections. A launch that meets that tries again and, once the
        # lock is free, is the first.
        app_id = self.new_app_id()
        path = self.socket_path(app_id)
        os.makedirs(os.path.dirname(path), mode=0o700)
        lock = open(os.path.join(os.path.dirname(path), "instance.lock"), "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        launch = self.start(app_id, name="launch beside a held lock")
        time.sleep(0.3)
        check(launch.snapshot() == [] and launch.process.poll() is None, "launch: %s" % launch.snapshot())
        lock.close()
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
        name = self.socket_path(app_id)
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

    def idle_connections_cost_nothing_and_keep_no_one_out(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        mark = self.cpu_mark(first)
        idle = self.idle_connections(self.socket_path(app_id), 2000)
        try:
            cpu = self.cpu_over(first, 10, since=mark)
            self.timings["CPU over 10 s, 2000 idle connections"] = cpu
            check(cpu <= 0.5, "the instance used %.2f s of CPU" % cpu)
            code, out, elapsed = self.launch(app_id, "past-the-idle")
            check(code == 0 and out == ["handed-over"], "launch: %s %s" % (code, out))
            self.timings["launch past 2000 idle connections"] = elapsed
            first.wait_line(r"\{.*")
            open_fds = len(os.listdir("/proc/%d/fd" % first.process.pid))
            check(open_fds < 20 + 32, "the instance holds %d descriptors" % open_fds)
        finally:
            for s in idle:
                s.close()

    def out_of_descriptors_the_listener_rests(self):
        app_id = self.new_app_id()
        first = self.first(app_id)
        pid = first.process.pid
        # Not one descriptor left: every accept fails with EMFILE.
        limits = resource.prlimit(pid, resource.RLIMIT_NOFILE)
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (len(os.listdir("/proc/%d/fd" % pid)), limits[1]))
        mark = self.cpu_mark(first)
        idle = self.idle_connections(self.socket_path(app_id), 2000)
        try:
            cpu = self.cpu_over(first, 10, since=mark)
            self.timings["CPU over 10 s, out of descriptors"] = cpu
            check(cpu <= 0.5, "the instance used %.2f s of CPU" % cpu)
            # One warning for the whole run, not one per wake-up.
            told = [line for line in first.stderr_lines if line.strip()]
            check(len(told) == 1 and "accept" in told[0], "stderr: %d lines, %s" % (len(told), told[:3]))
            resource.prlimit(pid, resource.RLIMIT_NOFILE, limits)  # a slot frees
            code, out, _ = self.launch(app_id, "once-a-slot-frees")
            check(code == 0 and out == ["handed-over"], "launch: %s %s" % (code, out))
            first.wait_line(r"\{.*")
        finally:
            for s in idle:
                s.close()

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
        code, out, _ = self.launch("--connect-only", app_id, "from-nobody", prefix=NOBODY, cwd="/")
        # The folder keeps them out; were they let in, they would be closed on.
        check(len(out) == 1 and (out[0] == "closed" or out[0].startswith("connect-failed")),
              "nobody's raw connection: code %s, output %s" % (code, out))
        code, out, _ = self.launch(app_id, "from-root")
        check(code == 0, "root's launch: %s %s" % (code, out))
        first.wait_line(r"\{.*")
        check([h["args"][2:] for h in self.handovers(first)] == [["from-root"]],
              "hand-overs: %s" % self.handovers(first))

    def the_old_abstract_name_held_by_another_user_is_harmless(self):
        app_id = self.new_app_id()
        squatter_code = (
            "import socket, sys, time\n"
            "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
            "s.bind(b'\\0' + sys.argv[1].encode()); s.listen(8)\n"
            "print('listening', flush=True)\n"
            "s.settimeout(3)\n"
            "try:\n"
            "    c, _ = s.accept(); print('got a connection', flush=True)\n"
            "except socket.timeout:\n"
            "    print('no connection', flush=True)\n"
        )
        squatter = Probe([*NOBODY, sys.executable, "-c", squatter_code, "%s-%d" % (app_id, os.geteuid())], cwd="/",
                         name="squatter")
        self.running.append(squatter)
        squatter.wait_line("listening")
        first = self.first(app_id, "secret-argument")
        code, out, _ = self.launch(app_id, "second")
        check(code == 0 and out == ["handed-over"], "launch: %s %s" % (code, out))
        first.wait_line(r"\{.*")
        squatter.wait_line("no connection")

    def whatever_another_user_holds_the_program_starts(self):
        # Under /tmp another user can make the folder's name first: as a
        # folder of theirs, a link, a file. The launch then runs unguarded,
        # says so in one line, and puts nothing of its own there.
        squats = [
            ("a folder", "mkdir -m 0700 {path}"),
            ("an open folder", "mkdir -m 0777 {path}"),
            ("a link", "ln -s /tmp {path}"),
            ("a file", "touch {path}"),
        ]
        for what, command in squats:
            app_id = self.new_app_id()
            path = "/tmp/%s-%d" % (app_id, os.geteuid())
            subprocess.run([*NOBODY, "sh", "-c", command.format(path=path)], check=True, cwd="/")
            before = sorted(os.listdir(path)) if os.path.isdir(path) and not os.path.islink(path) else None
            probe = self.start(app_id, "unguarded", name="launch beside " + what)
            line = probe.wait_line(r"unguarded (.*)").group(1)
            check("second launches will not reach this instance" in line and path in line,
                  "%s: the notice is %r" % (what, line))
            check(probe.process.poll() is None, "%s: the launch ended" % what)
            after = sorted(os.listdir(path)) if os.path.isdir(path) and not os.path.islink(path) else None
            check(before == after, "%s: the launch wrote %s" % (what, after))
            self.timings["notice (%s)" % what] = line
            probe.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    options = parser.parse_args()
    suite = Suite(options.probe)
    cases = [
        ("single instance: a second launch hands over and exits 0", suite.second_launch_hands_over_and_exits_0),
        ("single instance: every second launch is delivered once", suite.every_second_launch_is_delivered_once),
        ("single instance: simultaneous first launches elect one", suite.simultaneous_first_launches_elect_one),
        ("single instance: after kill -9 the next start is guarded", suite.after_kill_9_the_next_start_is_guarded),
        ("single instance: after an update restart the next start is guarded",
         suite.after_an_update_restart_the_next_start_is_guarded),
        ("single instance: a runtime folder holds a private channel", suite.a_runtime_folder_holds_a_private_channel),
        ("single instance: a child does not keep the name", suite.a_child_of_the_first_does_not_keep_the_name),
        ("single instance: a stale socket file is taken over", suite.a_stale_socket_file_is_taken_over),
        ("single instance: a start holding the lock is waited for", suite.a_start_holding_the_lock_is_waited_for),
        ("single instance: release frees the name", suite.release_frees_the_name_at_once),
        ("single instance: stalled and malformed clients", suite.a_stalled_or_garbage_client_does_not_block_launches),
        ("single instance: 2000 idle connections", suite.idle_connections_cost_nothing_and_keep_no_one_out),
        ("single instance: out of descriptors", suite.out_of_descriptors_the_listener_rests),
    ]
    if os.geteuid() == 0 and shutil.which("setpriv"):
        cases += [
            ("single instance: other users have their own", suite.other_users_have_their_own_instance),
            ("single instance: another user's connection is refused",
             suite.another_users_connection_is_refused_unread),
            ("single instance: the old abstract name held by another user",
             suite.the_old_abstract_name_held_by_another_user_is_harmless),
            ("single instance: whatever another user holds, the program starts",
             suite.whatever_another_user_holds_the_program_starts),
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
