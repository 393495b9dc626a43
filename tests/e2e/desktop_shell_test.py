"""The desktop shell of the real program under Xvfb with openbox and trayer:
first appearance, hot keys, tray clicks and menu, close requests, links and
second launches."""
import os
import re
import subprocess
import time

import harness
from harness import Scene, wait_until

SCREEN = (1280, 800)
TRAY_HEIGHT = 32  # trayer's strut at the top


started = harness.started


def main_window(scene):
    return wait_until(lambda: scene.display.find_windows("--onlyvisible", "--name", "^Zelkor$"),
                    what="visible main window")[0]


def geometry(scene, window):
    info = scene.display.run("xwininfo", "-id", str(window)).stdout
    values = {key: int(value) for key, value in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
    return values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]


def count(program, text):
    return program.stderr().count(text)


def click_icon(scene, xid, button):
    harness.click_icon(scene.display, xid, button)


def key(scene, keys):
    scene.display.run("xdotool", "key", keys)


def test_first_appearance_is_fitted_to_the_work_area_and_centred():
    with Scene(*SCREEN) as scene:
        started(scene)
        window = main_window(scene)
        # Work area 1280x768 (less trayer's strut): caps 1264x720.
        x, y, width, height = wait_until(lambda: (g := geometry(scene, main_window(scene)))[3] == 720 and g,
                                       what="fitted height")
        assert (width, height) == (1180, 720), (width, height)
        assert abs(x - (SCREEN[0] - width) // 2) <= 12, x
        assert abs(y - (TRAY_HEIGHT + (SCREEN[1] - TRAY_HEIGHT - height) // 2)) <= 40, y


def test_hot_keys_navigate_and_toggle():
    with Scene(*SCREEN) as scene:
        program = started(scene)
        key(scene, "super+shift+3")
        scene.site.wait_for_path("/p/3")
        key(scene, "super+shift+n")
        scene.site.wait_for_path("/new")
        hides = count(program, "window main hide")
        key(scene, "super+shift+space")
        wait_until(lambda: count(program, "window main hide") == hides + 1, what="hidden")
        wait_until(lambda: not scene.display.find_windows("--onlyvisible", "--name", "^Zelkor$"), what="unmapped")
        key(scene, "super+shift+space")
        main_window(scene)


def test_tray_clicks_toggle_and_the_menu_does_its_actions():
    folder_log = None
    with Scene(*SCREEN) as scene:
        bin_dir, folder_log = harness.recording_xdg_open(scene.workspace)
        data = scene.workspace.file("data")
        program = started(scene, env={"PATH": bin_dir + ":" + os.environ["PATH"], "ZELKOR_DIR": data})
        configured, own = harness.tray_icons(program)
        assert "Gdk-CRITICAL" not in program.stderr(), program.stderr()  # stderr is for the program's own lines

        for icon in (configured, own):
            hides, shows = count(program, "window main hide"), count(program, "window main show")
            click_icon(scene, icon, 1)
            wait_until(lambda: count(program, "window main hide") == hides + 1, what="left click hides")
            click_icon(scene, icon, 1)
            wait_until(lambda: count(program, "window main show") == shows + 1, what="left click shows")

        def choose(item):
            harness.choose_from_tray_menu(scene.display, program, item)

        choose("graph")
        scene.site.wait_for_path("/?view=graph")
        choose("update")
        scene.site.wait_for_path("/?update=1")
        choose("new")
        scene.site.wait_for_path("/new")
        choose("folder")
        wait_until(lambda: os.path.exists(folder_log) and open(folder_log).read() == data + "\n",
                 what="xdg-open started with the data folder")
        assert os.path.isdir(data)
        choose("quit")
        assert program.process.wait(10) == 0


def test_a_close_request_hides_and_the_program_lives_on():
    with Scene(*SCREEN) as scene:
        program = started(scene)
        main_window(scene)
        scene.display.run("wmctrl", "-c", "Zelkor")
        program.wait_for_trace("window main hide")
        time.sleep(0.5)
        assert program.process.poll() is None
        key(scene, "super+shift+space")
        main_window(scene)


def test_links_from_the_launch_and_from_second_launches():
    with Scene(*SCREEN) as scene:
        program = scene.start("not-a-link", "zelkor://open/p/3")
        scene.site.wait_for_path("/p/3")
        code, _ = program.launch("zelkor://p/2")
        assert code == 0
        scene.site.wait_for_path("/p/2")
        roots = scene.site.paths().count("/")
        code, _ = program.launch()
        assert code == 0
        scene.site.wait_for_path("/", count=roots + 1)


def test_a_launch_link_reads_the_same_in_the_first_instance_and_when_handed_over():
    # "\xe2\x82" is a cut-short sequence: one U+FFFD, whichever instance reads it.
    link = b"zelkor://open/a\xe2\x82z"
    page = "/a%EF%BF%BDz"
    with Scene(*SCREEN) as scene:
        program = scene.start(link)
        scene.site.wait_for_path(page)
        code, _ = program.launch(link)
        assert code == 0
        scene.site.wait_for_path(page, count=2)
        assert not [p for p in scene.site.paths() if p.startswith("/a%EF%BF%BD%EF%BF%BD")], scene.site.paths()


def test_a_taken_hot_key_is_reported_and_the_others_work():
    with Scene(*SCREEN) as scene:
        blocker = subprocess.Popen([os.environ["ZELKOR_HOTKEY_PROBE"], "--no-tray", "--keys", "Digit5"],
                                   env=scene.display.env, stdout=subprocess.PIPE, text=True)
        try:
            wait_until(lambda: blocker.stdout.readline().strip() == "ready", what="blocker ready")
            program = started(scene)
            lines = [l for l in program.stderr().splitlines() if l.startswith("клавиша занята другой программой: ")]
            assert len(lines) == 1 and len(lines[0]) > len("клавиша занята другой программой: "), lines
            key(scene, "super+shift+4")
            scene.site.wait_for_path("/p/4")
            key(scene, "super+shift+n")
            scene.site.wait_for_path("/new")
            assert "/p/5" not in scene.site.paths()
        finally:
            blocker.terminate()
            blocker.wait()


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([
        test_first_appearance_is_fitted_to_the_work_area_and_centred,
        test_hot_keys_navigate_and_toggle,
        test_tray_clicks_toggle_and_the_menu_does_its_actions,
        test_a_close_request_hides_and_the_program_lives_on,
        test_links_from_the_launch_and_from_second_launches,
        test_a_launch_link_reads_the_same_in_the_first_instance_and_when_handed_over,
        test_a_taken_hot_key_is_reported_and_the_others_work,
    ])
