"""The real program on the desktops people use: a Wayland session (weston
with and without Xwayland), Xfce's panel as a StatusNotifierItem host, and
global shortcuts through a GlobalShortcuts portal. Each test has a private
session bus of its own."""
import json
import os
import re
import subprocess
import time

import harness
from harness import Scene, wait_until, xwd_pixels

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # where python3-dbus and python3-gi live
TAKEN = "клавиша занята другой программой: "
NO_TRAY = "the tray icons cannot be shown on this desktop"
KEYS = ["Super+Shift+N", "Super+Shift+Space"] + [f"Super+Shift+{d}" for d in range(1, 10)]
TRIGGERS = ["LOGO+SHIFT+n", "LOGO+SHIFT+space"] + [f"LOGO+SHIFT+{d}" for d in range(1, 10)]
MENU = [("new", "Новый лист  Cmd+Shift+N"), ("show", "Открыть Zelkor  Cmd+Shift+Space"), ("graph", "Граф связей"),
        ("-", None), ("folder", "Папка с данными"), ("update", "Обновления"), ("-", None), ("quit", "Выйти")]


def count(program, text):
    return program.stderr().count(text)


started = harness.started


def alive(program):
    assert program.process.poll() is None, f"the program ended: {program.process.returncode}\n{program.stderr()}"


def sni_host(scene, *args, check=True):
    result = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "sni_host.py"), *args], env=scene.display.env,
                            capture_output=True, text=True, check=check)
    return json.loads(result.stdout) if result.returncode == 0 and result.stdout.strip() else None


def geometry(scene, window):
    info = scene.display.run("xwininfo", "-id", str(window)).stdout
    values = {key: int(value) for key, value in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
    return values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]


# ---- Wayland sessions ------------------------------------------------------------

def test_a_wayland_session_with_xwayland_runs_the_window_through_x11():
    with Scene(session="wayland", bus=True) as scene:
        program = started(scene)
        program.wait_for_trace("window main mapped display=x11")
        # Fitted and centred by the program (weston's X window manager leaves it there).
        window = wait_until(lambda: scene.display.find_windows("--onlyvisible", "--name", "^Zelkor$"),
                          what="visible main window")[0]
        x, y, width, height = wait_until(lambda: (g := geometry(scene, window))[2] == 1180 and g, what="fitted width")
        assert height <= 800 and abs(x - (1280 - width) // 2) <= 12, (x, y, width, height)
        time.sleep(1)
        alive(program)
        errors = program.stderr()
        assert "Gdk-CRITICAL" not in errors, errors
        # No tray on this desktop: said once; no portal: every key says why.
        assert errors.count(NO_TRAY) == 1, errors
        taken = [line for line in errors.splitlines() if line.startswith(TAKEN)]
        assert len(taken) == 11, taken
        assert all("this desktop offers no global shortcuts" in line for line in taken), taken


def test_a_wayland_session_without_xwayland_uses_wayland():
    with Scene(session="wayland-only", bus=True) as scene:
        program = started(scene)
        program.wait_for_trace("window main mapped display=wayland")
        time.sleep(1)
        alive(program)
        assert program.stderr().count(NO_TRAY) == 1, program.stderr()


# ---- global shortcuts through the portal -----------------------------------------------

def start_portal(scene, record, *options):
    portal = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "portal_stub.py"), record, *options],
                              env=scene.display.env)
    wait_until(lambda: scene.bus.has_owner("org.freedesktop.portal.Desktop"), what="test portal")
    return portal


def test_portal_shortcuts_are_bound_in_one_request_and_navigate():
    with Scene(session="wayland", bus=True) as scene:
        record = scene.workspace.file("portal.jsonl")
        portal = start_portal(scene, record, "--leave-unbound", "Super+Shift+9")
        try:
            program = started(scene)
            wait_until(lambda: os.path.exists(record) and open(record).read(), what="BindShortcuts")
            program.wait_for_trace(TAKEN)  # the key the answer left out
            with open(record) as f:
                calls = [json.loads(line) for line in f]
            assert len(calls) == 1, calls
            shortcuts = calls[0]["shortcuts"]
            assert [s[0] for s in shortcuts] == KEYS, shortcuts
            assert [s[1]["preferred_trigger"] for s in shortcuts] == TRIGGERS, shortcuts
            assert all(s[1]["description"] == "Zelkor: " + s[0] for s in shortcuts), shortcuts
            taken = [line for line in program.stderr().splitlines() if line.startswith(TAKEN)]
            assert taken == [TAKEN + "the desktop did not bind it"], taken

            def press(shortcut):
                subprocess.run(["dbus-send", "--session", "--type=method_call", "--dest=org.freedesktop.portal.Desktop",
                                "/org/freedesktop/portal/desktop", "org.zelkor.TestPortal.Press",
                                f"string:{shortcut}"], env=scene.display.env, check=True)

            press("Super+Shift+3")
            scene.site.wait_for_path("/p/3")
            press("Super+Shift+N")
            scene.site.wait_for_path("/new")
            hides = count(program, "window main hide")
            press("Super+Shift+Space")
            wait_until(lambda: count(program, "window main hide") == hides + 1, what="hidden by the shortcut")
            # X11 grabs through Xwayland are not global: none were made.
            scene.display.run("xdotool", "key", "super+shift+4")
            time.sleep(1)
            assert "/p/4" not in scene.site.paths(), scene.site.paths()
            alive(program)
        finally:
            portal.terminate()
            portal.wait(5)


def test_a_portal_that_never_answers_holds_nothing_up_and_every_key_is_reported_in_time():
    with Scene(session="wayland", bus=True) as scene:
        record = scene.workspace.file("portal.jsonl")
        portal = start_portal(scene, record, "--no-bind-answer")
        try:
            program = started(scene, env={"ZELKOR_TEST_PORTAL_WAIT_MS": "3000"})
            # Set-up went on at once: the window is there before any answer.
            assert TAKEN not in program.stderr(), program.stderr()
            wait_until(lambda: count(program, TAKEN) == 11, timeout=15, what="eleven lines after the wait")
            taken = [line for line in program.stderr().splitlines() if line.startswith(TAKEN)]
            assert set(taken) == {TAKEN + "the desktop did not answer within 3 s"}, taken
            assert len(open(record).read().splitlines()) == 1
            alive(program)
        finally:
            portal.terminate()
            portal.wait(5)


# ---- a real StatusNotifierItem host ------------------------------------------------

def panel_window(scene):
    return wait_until(lambda: [w for w in scene.display.find_windows("--onlyvisible", "--class", "xfce4-panel")
                             if geometry(scene, w)[2] >= 1000], what="the panel's window")[0]


def icon_places(scene, wanted):
    """Screen centres of the icons drawn in the panel, left to right: the
    columns that differ from the panel's background."""
    panel = panel_window(scene)
    px, py, _, _ = geometry(scene, panel)

    def find():
        width, height, rows = xwd_pixels(scene.display.env, panel)
        background = max(set(rows[0]), key=rows[0].count)
        busy = [any(rows[y][x] != background for y in range(4, height - 4)) for x in range(width)]
        runs, start = [], None
        for x, used in enumerate(busy + [False]):
            if used and start is None:
                start = x
            elif not used and start is not None:
                if x - start >= 8:
                    runs.append((px + (start + x) // 2, py + height // 2))
                start = None
        return runs if len(runs) == wanted else None
    return wait_until(find, timeout=20, what=f"{wanted} icons drawn in the panel")


def registered_items(scene, wanted):
    return wait_until(lambda: (items := sni_host(scene, "items", check=False)) and len(items) == wanted and items,
                    what=f"{wanted} items registered")


def test_the_panel_shows_both_icons_and_their_clicks_and_menu_work():
    with Scene(tray=False, bus=True) as scene:
        bin_dir, folder_log = harness.recording_xdg_open(scene.workspace)
        data = scene.workspace.file("data")
        scene.start_panel()
        wait_until(lambda: scene.bus.has_owner("org.kde.StatusNotifierWatcher"), what="the panel's watcher")
        program = started(scene, env={"PATH": bin_dir + ":" + os.environ["PATH"], "ZELKOR_DIR": data})
        wait_until(lambda: count(program, "tray main registered") == 2, what="both icons registered")
        items = registered_items(scene, 2)
        assert NO_TRAY not in program.stderr(), program.stderr()

        # At protocol level: the two items and the menu of the program's own.
        dumps = [sni_host(scene, "dump", item) for item in items]
        own = next(d for d in dumps if d["Menu"] != "/")
        configured = next(d for d in dumps if d["Menu"] == "/")
        for item in dumps:
            assert item["Id"] == "main" and item["ItemIsMenu"] is False and item["Status"] == "Active", item
            (w, h, size, _), = item["IconPixmap"]
            assert size == w * h * 4, item["IconPixmap"]
        assert sorted(d["IconPixmap"][0][0] for d in dumps) == [32, 512], dumps  # the two pictures as they are
        assert own["ToolTip"][3] == "Zelkor: Cmd+Shift+N новый лист", own["ToolTip"]
        entries = [(c["properties"].get("type") == "separator" and "-") or c["properties"]["label"]
                   for c in own["menu"]["children"]]
        assert entries == [label or "-" for _, label in MENU], entries
        assert all(c["properties"].get("enabled", True) for c in own["menu"]["children"]), own["menu"]

        # In the panel: both icons drawn; a left click on each toggles the window.
        places = icon_places(scene, 2)
        for place in places:
            hides, shows = count(program, "window main hide"), count(program, "window main show")
            scene.display.run("xdotool", "mousemove", *map(str, place), "click", "1")
            wait_until(lambda: count(program, "window main hide") == hides + 1, what="left click hides")
            scene.display.run("xdotool", "mousemove", *map(str, place), "click", "1")
            wait_until(lambda: count(program, "window main show") == shows + 1, what="left click shows")

        def menu_windows():
            # The panel's tray runs in a plug-in process of its own.
            return [w for w in scene.display.find_windows("--onlyvisible", "--class", "wrapper-2.0")
                    if geometry(scene, w)[3] > 60]

        def right_click(place):
            shown = count(program, "status notifier menu shown")
            scene.display.run("xdotool", "mousemove", *map(str, place), "click", "3")
            wait_until(menu_windows, what="a menu")
            time.sleep(0.5)
            return count(program, "status notifier menu shown") > shown

        # Only the program's own icon has a menu of its own; on the
        # configured one the panel shows its plug-in's menu instead.
        opened = []
        for place in places:
            opened.append(right_click(place))
            scene.display.run("xdotool", "key", "Escape")
            wait_until(lambda: not menu_windows(), what="menu closed")
        assert sorted(opened) == [False, True], opened
        own_place = places[opened.index(True)]

        def choose(downs):
            wait_until(lambda: not menu_windows(), what="menus closed")
            assert right_click(own_place), "the tray menu did not open"
            # Arrow keys skip separators: Down n times reaches the n-th item.
            scene.display.run("xdotool", "key", "--delay", "150", *(["Down"] * downs), "Return")

        choose(4)  # new, show, graph, folder
        wait_until(lambda: os.path.exists(folder_log) and open(folder_log).read() == data + "\n",
                 what="xdg-open started with the data folder")
        choose(6)  # ... update, quit
        assert program.process.wait(10) == 0


def test_the_icons_follow_the_panel_starting_stopping_and_starting_again():
    with Scene(tray=False, bus=True) as scene:
        program = started(scene)
        assert count(program, NO_TRAY) == 1, program.stderr()
        assert count(program, "tray main xembed") == 2, program.stderr()
        panel = scene.start_panel()
        registered_items(scene, 2)
        icon_places(scene, 2)
        wait_until(lambda: count(program, "tray main registered") == 2, what="both registered")
        # The watcher goes: back to XEmbed icons; it comes again: registered again.
        panel.close()
        wait_until(lambda: count(program, "tray main xembed") == 4, what="XEmbed icons again")
        scene.start_panel()
        registered_items(scene, 2)
        icon_places(scene, 2)
        wait_until(lambda: count(program, "tray main registered") == 4, what="both registered again")
        alive(program)


if __name__ == "__main__":
    import harness
    harness.isolate()
    tests = [
        test_a_wayland_session_with_xwayland_runs_the_window_through_x11,
        test_a_wayland_session_without_xwayland_uses_wayland,
        test_portal_shortcuts_are_bound_in_one_request_and_navigate,
        test_a_portal_that_never_answers_holds_nothing_up_and_every_key_is_reported_in_time,
        test_the_panel_shows_both_icons_and_their_clicks_and_menu_work,
        test_the_icons_follow_the_panel_starting_stopping_and_starting_again,
    ]
    only = os.environ.get("ZELKOR_E2E_ONLY")
    harness.run_tests([t for t in tests if not only or only in t.__name__])
