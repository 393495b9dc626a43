"""Shared pieces of the end-to-end tests: an isolated network, a display with
a window manager and a tray host (tests/support/x_session.py) or a Wayland
session, a local HTTPS test site that logs every request, and the program
under test.

Each test runs in its own network namespace (re-executing itself under
`unshare --net`), so its test site can listen on 127.0.0.1:443 — the test
build's origin is https://localhost — and its X server (an abstract Unix
socket, which belongs to the namespace) meets nobody else's. Each program
gets a runtime folder of its own, where its single-instance socket lives.
"""
import http.server
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_session import XSession, check, run_cases, stop_process, wait_until  # noqa: E402,F401

BINARY = os.environ.get("ZELKOR_BINARY", "")
# The version the program under test was built with (the project's, passed by CMake).
VERSION = os.environ.get("ZELKOR_VERSION", "")


def isolate():
    """Re-runs this script in a fresh network namespace with loopback up."""
    if os.environ.get("ZELKOR_E2E_ISOLATED") != "1":
        env = dict(os.environ, ZELKOR_E2E_ISOLATED="1")
        os.execvpe("unshare", ["unshare", "--net", "--", sys.executable] + sys.argv, env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


class Workspace:
    """A temporary folder for one test, removed at the end."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="zelkor-e2e-")

    def file(self, name):
        return os.path.join(self.path, name)

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def make_certificate(folder, hosts=("localhost",)):
    cert, key = os.path.join(folder, "site.crt"), os.path.join(folder, "site.key")
    san = ",".join([f"DNS:{h}" for h in hosts] + ["IP:127.0.0.1"])
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", f"/CN={hosts[0]}", "-addext", f"subjectAltName={san}",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


class Site:
    """An HTTPS site on 127.0.0.1 that logs (path, user agent) of every GET.

    `pages` maps a path (without query) to HTML, to bytes, or to a function
    of the request's path giving either (it may wait, to play a slow server);
    other paths get a small page naming the path."""

    def __init__(self, cert, key, port=443, pages=None, host="127.0.0.1"):
        self.requests = []
        self.cookies = []  # (path, Cookie header or None) of every GET
        self.lock = threading.Lock()
        self.pages = pages or {}
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with site.lock:
                    site.requests.append((self.path, self.headers.get("User-Agent", "")))
                    site.cookies.append((self.path, self.headers.get("Cookie")))
                page = site.pages.get(self.path.split("?")[0])
                if callable(page):
                    page = page(self.path)
                if page is None:
                    page = f"<!doctype html><title>site</title><p>page {self.path}</p>"
                kind = "text/html; charset=utf-8"
                if isinstance(page, bytes):
                    body, kind = page, "application/octet-stream"
                else:
                    body = page.encode()
                    if self.path.endswith(".json"):
                        kind = "application/json"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((host, port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def paths(self):
        with self.lock:
            return [path for path, _ in self.requests]

    def cookie_sent_with(self, path):
        """The Cookie header of the last request for `path`, None without one."""
        with self.lock:
            sent = [cookie for requested, cookie in self.cookies if requested == path]
        return sent[-1] if sent else None

    def wait_for_path(self, path, count=1, timeout=40.0):
        return wait_until(lambda: self.paths().count(path) >= count, timeout, what=f"request {path} x{count}")

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SessionBus:
    """A private D-Bus session bus of the test's own, stopped by its PID."""

    def __init__(self, workspace):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon printed no address")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def has_owner(self, name):
        result = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                                env=dict(os.environ, **self.env), capture_output=True, text=True)
        return "true" in result.stdout

    def close(self):
        stop_process(self.process, timeout=5)


class WaylandSession:
    """weston's headless back end, with Xwayland unless asked not to; a
    stand-in for a Wayland desktop. X clients get Xwayland's
    display number from weston's log. Programs run in the session's runtime
    folder, as on a desktop: WebKit's sandbox lets its web process reach the
    socket there only."""

    def __init__(self, workspace, width=1280, height=800, xwayland=True):
        runtime = workspace.file("weston-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        log = workspace.file("weston.log")
        argv = ["weston", "--backend=headless-backend.so", "--socket=wayland-zelkor", f"--width={width}",
                f"--height={height}", "--idle-time=0", f"--log={log}"] + (["--xwayland"] if xwayland else [])
        self.processes = [subprocess.Popen(argv, env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        socket_path = os.path.join(runtime, "wayland-zelkor")
        wait_until(lambda: os.path.exists(socket_path), what="weston's socket")
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WAYLAND_DISPLAY="wayland-zelkor", XDG_RUNTIME_DIR=runtime)
        self.x_display = None
        if xwayland:
            self.x_display = wait_until(lambda: _x_display_in(log), what="Xwayland's display")
            self.env["DISPLAY"] = self.x_display

    def run(self, *argv, check=True):
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True, check=check)

    def find_windows(self, *criteria):
        result = self.run("xdotool", "search", *criteria, check=False)
        return [int(w) for w in result.stdout.split()]

    def close(self):
        for process in self.processes:
            stop_process(process, timeout=5)


def _x_display_in(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            for line in f:
                if "xserver listening on display" in line:
                    return line.split()[-1]
    except FileNotFoundError:
        pass
    return None


class XfcePanel:
    """Xfce's panel with nothing but its system tray (a StatusNotifierItem
    watcher and host, and an XEmbed tray), at the top of the screen."""

    CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="icon-size" type="uint" value="24"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
"""

    def __init__(self, workspace, env):
        home = workspace.file("panel-home")
        folder = os.path.join(home, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(self.CONFIG)
        self.env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), NO_AT_BRIDGE="1")
        # The panel's settings daemon (xfconfd) is started by the bus, with
        # the bus's environment: it must look in the panel's folder.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.UpdateActivationEnvironment",
                        f"dict:string:string:XDG_CONFIG_HOME,{self.env['XDG_CONFIG_HOME']},HOME,{home}"],
                       env=self.env, check=True, capture_output=True)
        self.process = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        stop_process(self.process, timeout=5)


def xwd_pixels(env, window):
    """The pixels of an X window: (width, height, rows of 0xRRGGBB)."""
    data = subprocess.run(["xwd", "-silent", "-id", str(window)], env=env, capture_output=True, check=True).stdout
    header = [int.from_bytes(data[i * 4:i * 4 + 4], "big") for i in range(25)]
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
    if bits_per_pixel not in (24, 32):
        raise RuntimeError(f"xwd: {bits_per_pixel} bits per pixel")
    step = bits_per_pixel // 8
    start = header_size + ncolors * 12
    order = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        rows.append([int.from_bytes(line[x * step:x * step + step], order) & 0xFFFFFF for x in range(width)])
    return width, height, rows


class Program:
    """The program under test with its own HOME and runtime folder."""

    def __init__(self, workspace, display_env, cert=None, args=(), env=None, binary=None):
        """`binary` defaults to the build's program."""
        self.workspace = workspace
        home = workspace.file("home")
        runtime = workspace.file("runtime")
        os.makedirs(home, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        if "WAYLAND_DISPLAY" in display_env:
            runtime = display_env["XDG_RUNTIME_DIR"]
        self.env = dict(display_env, HOME=home, XDG_RUNTIME_DIR=runtime, ZELKOR_TEST_TRACE="1",
                        NO_AT_BRIDGE="1")
        if cert:
            self.env.update(ZELKOR_TEST_TLS_CERT=cert, ZELKOR_TEST_TLS_HOSTS="localhost,127.0.0.1")
        self.env.update(env or {})
        self.binary = binary or BINARY
        self.stderr_path = workspace.file(f"stderr-{time.monotonic_ns()}.txt")
        self.stderr_file = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([self.binary] + list(args), env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr_file,
                                        cwd=workspace.path)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for_trace(self, text, timeout=40.0):
        return wait_until(lambda: text in self.stderr(), timeout, what=f"trace {text!r}")

    def launch(self, *args, timeout=10.0, env=None):
        """Starts another instance with the same environment; returns (code, seconds)."""
        started = time.monotonic()
        result = subprocess.run([self.binary] + list(args), env=dict(self.env, **(env or {})),
                                capture_output=True, timeout=timeout, cwd=self.workspace.path)
        return result.returncode, time.monotonic() - started

    def stop(self):
        stop_process(self.process, timeout=5)
        self.stderr_file.close()


def tray_icons(program):
    """(xid of the configured tray icon, xid of the program's own icon with the menu)."""
    def both():
        found = dict(re.findall(r"tray main embedded xid=(\d+) menu=(\d)", program.stderr()))
        by_menu = {menu: int(xid) for xid, menu in found.items()}
        return (by_menu["0"], by_menu["1"]) if len(by_menu) == 2 else None
    return wait_until(both, what="both tray icons embedded")


def click_icon(display, xid, button):
    display.run("xdotool", "mousemove", "--window", str(xid), "11", "15", "click", str(button))


def choose_from_tray_menu(display, program, item):
    """Opens the program's own tray menu and clicks the item with that id."""
    _, own = tray_icons(program)
    shown = program.stderr().count("menu shown")
    click_icon(display, own, 3)
    wait_until(lambda: program.stderr().count("menu shown") == shown + 1, what="menu shown")

    def places():
        found = re.findall(r"menu item (\w+) (\d+) (\d+)", program.stderr().split("menu shown")[-1])
        return dict((m[0], (m[1], m[2])) for m in found) if len(found) == 6 else None
    display.run("xdotool", "mousemove", *wait_until(places, what="menu item places")[item], "click", "1")


class Scene:
    """Everything one test needs; use as a context manager."""

    def __init__(self, width=1280, height=800, window_manager=True, tray=True, pages=None, session="x11",
                 bus=False):
        """`session`: "x11" (Xvfb), "wayland" (weston with Xwayland) or
        "wayland-only" (weston alone); `bus`: a private session bus."""
        isolate()
        self.workspace = Workspace()
        self.cert, self.key = make_certificate(self.workspace.path)
        self.site = Site(self.cert, self.key, pages=pages)
        self.bus = SessionBus(self.workspace) if bus else None
        self.closers = []
        if session == "x11":
            self.display = XSession(width, height, window_manager, tray)
        else:
            self.display = WaylandSession(self.workspace, width, height, xwayland=session == "wayland")
        if self.bus:
            self.display.env.update(self.bus.env)
        self.programs = []

    def start_panel(self):
        """Xfce's panel on this display and bus; stopped with the scene."""
        panel = XfcePanel(self.workspace, self.display.env)
        self.closers.append(panel)
        return panel

    def start(self, *args, env=None, binary=None):
        program = Program(self.workspace, self.display.env, self.cert, args, env, binary)
        self.programs.append(program)
        return program

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for program in self.programs:
            program.stop()
            if exc[0] is not None:  # a failing test shows what the program said
                print("---- stderr of %s:\n%s" % (program.binary, program.stderr()[-3000:]), flush=True)
        for helper in reversed(self.closers):
            helper.close()
        self.display.close()
        if self.bus:
            self.bus.close()
        self.site.close()
        self.workspace.close()
        return False


def run_tests(tests):
    """Runs test functions in order, one line each, and exits with 1 if any failed."""
    sys.exit(1 if run_cases(tests) else 0)


def started(scene, *args, env=None):
    """Starts the program and waits until its window is shown and has asked for "/"."""
    program = scene.start(*args, env=env)
    program.wait_for_trace("window main show")
    scene.site.wait_for_path("/")
    return program


def page_report(scene, timeout=30):
    """The JSON value a test page sent to /report?…, once it arrives."""
    def found():
        for path in scene.site.paths():
            if path.startswith("/report?"):
                return json.loads(urllib.parse.unquote(path[len("/report?"):]))
        return None
    return wait_until(found, timeout=timeout, what="the page's report")


def recording_xdg_open(workspace):
    """A stand-in xdg-open that appends its arguments to a log; gives the
    folder to put first on PATH and the log's path."""
    bin_dir = workspace.file("bin")
    os.makedirs(bin_dir)
    log = workspace.file("xdg-open.log")
    fake = os.path.join(bin_dir, "xdg-open")
    with open(fake, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {log}\n')
    os.chmod(fake, 0o700)
    return bin_dir, log
