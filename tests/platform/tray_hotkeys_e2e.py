#!/usr/bin/python3
"""End-to-end tests of the tray icon and the global hot keys: the probe
program under Xvfb, driven with the real pointer and keyboard (xdotool).

    tray_hotkeys_e2e.py --probe PATH tray|hotkeys
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_session import Failure, Probe, XSession, check, run_cases  # noqa: E402

TOOLTIP = "Zelkor: Cmd+Shift+N новый лист"


def start_probe(session, probe_path, *args, name=None):
    return Probe([probe_path, *args], env=session.env, name=name or "probe " + " ".join(args))


def embedded_window(probe):
    match = probe.wait_line(r"embedded (\d+) (\d+)x(\d+)")
    return match.group(1)


def click_icon(session, xid, button):
    # The pointer really moves there: the icon ignores sent events.
    session.run("xdotool", "mousemove", "--window", xid, "11", "15", "click", str(button))


def events_until(probe, mark, last):
    """The lines from `mark` up to and including the first equal to `last`."""
    probe.wait_line(re.escape(last), after=mark)
    lines = probe.since(mark)
    return lines[: lines.index(last) + 1]


def menu_items(probe, mark):
    """Where the popped-up menu's items are: id -> centre (x, y)."""
    probe.wait_line(r"menu item quit .*", after=mark)
    places = {}
    for line in probe.since(mark):
        match = re.fullmatch(r"menu item (\S+) (-?\d+) (-?\d+) (\d+) (\d+)", line)
        if match:
            x, y, w, h = (int(v) for v in match.groups()[1:])
            places[match.group(1)] = (x + w // 2, y + h // 2)
    return places


# ---- tray ---------------------------------------------------------------------

def tray_tests(probe_path):
    session = XSession(window_manager=True, tray=True)
    probes = []
    try:
        main = start_probe(session, probe_path, "--id", "main", "--keys", "", name="main probe")
        probes.append(main)

        def settings_reach_the_icon():
            main.wait_line("ready")
            lines = main.snapshot()
            check("tooltip " + TOOLTIP in lines, "tooltip not set: %s" % lines)
            check("title Zelkor probe main" in lines, "title not set: %s" % lines)
            # The separator stands twice: two widgets, one per appearance.
            check("menu layout new,show,-,off,-,quit" in lines, "menu layout wrong: %s" % lines)

        def icon_embeds():
            embedded_window(main)
            check(session.run("xwininfo", "-id", embedded_window(main)).stdout, "no such window")

        def left_click_is_down_then_up_and_opens_no_menu():
            xid = embedded_window(main)
            mark = main.mark()
            click_icon(session, xid, 1)
            # The middle click is the barrier: whatever the left click caused
            # is printed before it.
            session.run("xdotool", "click", "2")
            lines = events_until(main, mark, "tray click middle up")
            check(lines == ["tray click left down", "tray click left up",
                            "tray click middle down", "tray click middle up"], "events: %s" % lines)

        def double_click_is_reported():
            xid = embedded_window(main)
            session.run("xdotool", "mousemove", "--window", xid, "11", "15")
            mark = main.mark()
            session.run("xdotool", "click", "--repeat", "2", "--delay", "100", "1")
            session.run("xdotool", "click", "2")
            lines = events_until(main, mark, "tray click middle up")
            check(lines == ["tray click left down", "tray click left up", "tray click left down",
                            "tray double-click left down", "tray click left up",
                            "tray click middle down", "tray click middle up"], "events: %s" % lines)

        def right_click_opens_the_menu_and_an_item_is_chosen():
            xid = embedded_window(main)
            mark = main.mark()
            click_icon(session, xid, 3)
            main.wait_line("menu shown", after=mark)
            check(main.since(mark)[0] == "tray click right down", "events: %s" % main.since(mark))
            places = menu_items(main, mark)
            check(sorted(places) == ["new", "off", "quit", "show"], "menu items: %s" % places)
            # A disabled item does nothing and leaves the menu open.
            session.run("xdotool", "mousemove", *map(str, places["off"]), "click", "1")
            x, y = places["show"]
            session.run("xdotool", "mousemove", str(x), str(y), "click", "1")
            main.wait_line("menu show", after=mark)
            lines = main.since(mark)
            check("menu off" not in lines, "a disabled item was chosen: %s" % lines)
            check("menu hidden" in lines, "menu did not close: %s" % lines)
            check(lines.count("menu show") == 1, "events: %s" % lines)

        def escape_closes_the_menu_without_a_choice():
            xid = embedded_window(main)
            mark = main.mark()
            click_icon(session, xid, 3)
            main.wait_line("menu item quit .*", after=mark)
            session.run("xdotool", "key", "Escape")
            main.wait_line("menu hidden", after=mark)
            click_icon(session, xid, 2)  # barrier
            lines = events_until(main, mark, "tray click middle up")
            check(not any(re.fullmatch(r"menu (new|show|off|quit)", l) for l in lines), "events: %s" % lines)

        def an_icon_without_a_menu_opens_none():
            plain = start_probe(session, probe_path, "--id", "plain", "--no-menu", "--menu-on-left-click",
                                "--keys", "", name="menu-less probe")
            probes.append(plain)
            xid = embedded_window(plain)
            check(xid != embedded_window(main), "two icons share a window")
            check(not any(l.startswith("menu layout") for l in plain.snapshot()), "menu built: %s" % plain.snapshot())
            mark = plain.mark()
            click_icon(session, xid, 3)
            click_icon(session, xid, 1)
            click_icon(session, xid, 2)
            lines = events_until(plain, mark, "tray click middle up")
            # No menu takes the pointer, so every release arrives too.
            check(lines == ["tray click right down", "tray click right up", "tray click left down",
                            "tray click left up", "tray click middle down", "tray click middle up"],
                  "events: %s" % lines)

        def left_click_opens_the_menu_when_asked():
            left = start_probe(session, probe_path, "--id", "left", "--menu-on-left-click", "--keys", "",
                               name="left-menu probe")
            probes.append(left)
            xid = embedded_window(left)
            mark = left.mark()
            click_icon(session, xid, 1)
            left.wait_line("menu shown", after=mark)
            lines = left.since(mark)
            # The menu opens on the release, after the whole click.
            check(lines[:3] == ["tray click left down", "tray click left up", "menu shown"], "events: %s" % lines)
            places = menu_items(left, mark)
            session.run("xdotool", "mousemove", *map(str, places["new"]), "click", "1")
            left.wait_line("menu new", after=mark)

        def probes_end_cleanly():
            # SIGTERM ends the main loop; the icons are destroyed on the way out.
            for probe in probes:
                code = probe.stop()
                check(code == 0 and "bye" in probe.snapshot(), "%s ended with %s" % (probe.name, code))

        failures = run_cases([
            ("tray: settings reach the icon", settings_reach_the_icon),
            ("tray: the icon embeds in trayer", icon_embeds),
            ("tray: left click is down then up, no menu", left_click_is_down_then_up_and_opens_no_menu),
            ("tray: double click", double_click_is_reported),
            ("tray: right click opens the menu, an item is chosen", right_click_opens_the_menu_and_an_item_is_chosen),
            ("tray: Escape closes the menu without a choice", escape_closes_the_menu_without_a_choice),
            ("tray: an icon without a menu opens none", an_icon_without_a_menu_opens_none),
            ("tray: menu on left click", left_click_opens_the_menu_when_asked),
            ("tray: probes end cleanly", probes_end_cleanly),
        ])
    finally:
        for probe in probes:
            probe.stop()
        session.close()

    def no_display_is_an_error():
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        probe = Probe([probe_path, "--keys", "KeyN"], env=env, name="probe without display")
        code = probe.wait_exit()
        lines = probe.snapshot()
        check(code == 1, "exit code %s" % code)
        check("grab KeyN failed: global hot keys need an X11 display" in lines, "output: %s" % lines)
        check("tray failed: tray icon: no display is open" in lines, "output: %s" % lines)

    return failures + run_cases([("tray: no display is an error", no_display_is_an_error)])


# ---- hot keys -------------------------------------------------------------------

def hotkey_tests(probe_path):
    session = XSession(window_manager=True, tray=False)
    probes = []
    try:
        # Another program holds Super+Shift+Space before the probe starts.
        blocker = start_probe(session, probe_path, "--no-tray", "--keys", "Space", name="blocker")
        probes.append(blocker)
        blocker.wait_line("grab Space ok")
        main = start_probe(session, probe_path, "--no-tray", "--keys", "Digit3,KeyN,Space,F13", name="main probe")
        probes.append(main)
        main.wait_line("ready")

        def key(*keys):
            session.run("xdotool", *keys)

        def pressed_and_released(probe, mark, code):
            return events_until(probe, mark, "hotkey %s released" % code)

        def grabs_report_their_outcome():
            lines = main.snapshot()
            check("grab Digit3 ok" in lines and "grab KeyN ok" in lines, "output: %s" % lines)
            check("grab Space failed: BadAccess (attempt to access private resource denied)" in lines,
                  "output: %s" % lines)
            check('grab F13 failed: unsupported key "F13"' in lines, "output: %s" % lines)

        def one_stroke_is_one_press_and_one_release():
            mark = main.mark()
            key("key", "super+shift+3")
            lines = pressed_and_released(main, mark, "Digit3")
            check(lines == ["hotkey Digit3 pressed", "hotkey Digit3 released"], "events: %s" % lines)

        def a_held_key_is_one_press():
            mark = main.mark()
            key("keydown", "super+shift+n")
            # Longer than the server's auto-repeat delay (660 ms on Xvfb), so
            # X11 repeats the key many times meanwhile.
            time.sleep(1.5)
            key("keyup", "super+shift+n")
            lines = pressed_and_released(main, mark, "KeyN")
            check(lines == ["hotkey KeyN pressed", "hotkey KeyN released"], "events: %s" % lines)

        def release_arrives_after_the_modifiers_go_up():
            mark = main.mark()
            key("keydown", "super+shift+n")
            key("keyup", "shift")
            key("keyup", "super")
            key("keyup", "n")
            lines = pressed_and_released(main, mark, "KeyN")
            check(lines == ["hotkey KeyN pressed", "hotkey KeyN released"], "events: %s" % lines)

        def the_key_held_by_another_program_still_works_there():
            mark_main = main.mark()
            mark_blocker = blocker.mark()
            key("key", "super+shift+space")
            lines = pressed_and_released(blocker, mark_blocker, "Space")
            check(lines == ["hotkey Space pressed", "hotkey Space released"], "blocker: %s" % lines)
            key("key", "super+shift+3")  # barrier for the main probe
            lines = pressed_and_released(main, mark_main, "Digit3")
            check(lines == ["hotkey Digit3 pressed", "hotkey Digit3 released"], "main: %s" % lines)

        def other_modifiers_do_not_trigger():
            mark = main.mark()
            key("key", "super+n")
            key("key", "shift+n")
            key("key", "ctrl+super+shift+n")
            key("key", "n")
            key("key", "super+shift+3")  # barrier
            lines = pressed_and_released(main, mark, "Digit3")
            check(lines == ["hotkey Digit3 pressed", "hotkey Digit3 released"], "events: %s" % lines)

        def caps_lock_and_num_lock_change_nothing():
            for lock in ("Caps_Lock", "Num_Lock"):
                key("key", lock)
                try:
                    mark = main.mark()
                    key("key", "super+shift+n")
                    lines = pressed_and_released(main, mark, "KeyN")
                    check(lines == ["hotkey KeyN pressed", "hotkey KeyN released"], "%s: %s" % (lock, lines))
                finally:
                    key("key", lock)

        def two_keys_at_once():
            mark = main.mark()
            key("keydown", "super+shift+n")
            key("keydown", "3")
            key("keyup", "3")
            key("keyup", "n")
            key("keyup", "super+shift")
            lines = pressed_and_released(main, mark, "KeyN")
            check(lines == ["hotkey KeyN pressed", "hotkey Digit3 pressed", "hotkey Digit3 released",
                            "hotkey KeyN released"], "events: %s" % lines)

        def a_failed_grab_leaves_nothing_grabbed():
            # Another program holds only the Num Lock variant of Super+Shift+M:
            # three of the probe's four grabs succeed, then the key fails and
            # those three must be let go again.
            numlock_holder = start_probe(session, probe_path, "--no-tray", "--keys", "",
                                         "--hold-exact", "KeyM:numlock", name="Num Lock holder")
            probes.append(numlock_holder)
            numlock_holder.wait_line("held KeyM ok")
            trying = start_probe(session, probe_path, "--no-tray", "--keys", "KeyM", name="KeyM grabber")
            probes.append(trying)
            trying.wait_line("grab KeyM failed: BadAccess .*")
            plain_holder = start_probe(session, probe_path, "--no-tray", "--keys", "",
                                       "--hold-exact", "KeyM:plain", name="plain holder")
            probes.append(plain_holder)
            line = plain_holder.wait_line("held KeyM (ok|failed)").group(0)
            check(line == "held KeyM ok", "the plain Super+Shift+M is still grabbed by the failed probe")

        return run_cases([
            ("hotkeys: grabs report their outcome", grabs_report_their_outcome),
            ("hotkeys: one stroke is one press and one release", one_stroke_is_one_press_and_one_release),
            ("hotkeys: a held key is one press", a_held_key_is_one_press),
            ("hotkeys: release after the modifiers", release_arrives_after_the_modifiers_go_up),
            ("hotkeys: a key held elsewhere works there", the_key_held_by_another_program_still_works_there),
            ("hotkeys: other modifiers do not trigger", other_modifiers_do_not_trigger),
            ("hotkeys: Caps Lock and Num Lock", caps_lock_and_num_lock_change_nothing),
            ("hotkeys: two keys at once", two_keys_at_once),
            ("hotkeys: a failed grab leaves nothing grabbed", a_failed_grab_leaves_nothing_grabbed),
        ])
    finally:
        for probe in probes:
            probe.stop()
        session.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("suite", choices=["tray", "hotkeys"])
    options = parser.parse_args()
    started = time.monotonic()
    try:
        failures = tray_tests(options.probe) if options.suite == "tray" else hotkey_tests(options.probe)
    except Failure as failure:
        print("FAIL setting up: %s" % failure)
        failures = 1
    print("%s: %d failure(s), %.1f s" % (options.suite, failures, time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
