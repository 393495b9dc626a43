"""Where the main window appears on screens of several sizes under openbox
with trayer's panel at the top: after start-up its frame (the window plus
_NET_FRAME_EXTENTS) lies inside _NET_WORKAREA and is centred in it."""
import re
import time

import harness
from harness import Scene, wait_until

PANEL = 32  # trayer's strut at the top, device pixels

# (screen width, height, GDK_SCALE, expected inner size in device pixels).
# Caps are the work area in logical pixels less 16 by 48; the configured
# 1180x780 is kept on an axis that fits.
SCREENS = [
    (1024, 600, 1, (1008, 600 - PANEL - 48)),
    (1280, 800, 1, (1180, 800 - PANEL - 48)),
    (1366, 768, 1, (1180, 768 - PANEL - 48)),
    (1920, 1080, 1, (1180, 780)),  # fits: only the configured centring
    (2560, 1600, 2, (2 * 1180, 2 * ((1600 - PANEL) // 2 - 48))),
]


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text.split("=", 1)[1])] if "=" in text else []


def frame_and_area(scene):
    """((x, y, width, height) of the frame, of the work area, inner size) or None."""
    windows = scene.display.find_windows("--onlyvisible", "--name", "^Zelkor$")
    if not windows:
        return None
    window = windows[0]
    info = scene.display.run("xwininfo", "-id", str(window), check=False).stdout
    found = dict(re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info))
    if len(found) < 4:
        return None
    x, y = int(found["Absolute upper-left X"]), int(found["Absolute upper-left Y"])
    width, height = int(found["Width"]), int(found["Height"])
    extents = numbers(scene.display.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False).stdout)
    area = numbers(scene.display.run("xprop", "-root", "_NET_WORKAREA", check=False).stdout)
    if len(extents) != 4 or len(area) < 4:
        return None
    left, right, top, bottom = extents
    frame = (x - left, y - top, width + left + right, height + top + bottom)
    return frame, tuple(area[:4]), (width, height)


def placement_faults(placed, size):
    """What is wrong with a placement; empty when it is right."""
    (fx, fy, fw, fh), (ax, ay, aw, ah), inner = placed
    faults = []
    if inner != size:
        faults.append(f"inner size {inner}, expected {size}")
    if fx < ax or fy < ay or fx + fw > ax + aw or fy + fh > ay + ah:
        faults.append("frame outside the work area")
    # Centred within 1 px: the frame's centre is at most 1 px from the area's.
    if abs((2 * fx + fw) - (2 * ax + aw)) > 2 or abs((2 * fy + fh) - (2 * ay + ah)) > 2:
        faults.append("frame not centred")
    return faults


def test_the_frame_is_inside_the_work_area_and_centred_on_every_screen():
    failures = []
    for width, height, scale, size in SCREENS:
        with Scene(width, height) as scene:
            program = scene.start(env={"GDK_SCALE": str(scale)})
            program.wait_for_trace("window main show")
            last = [None]

            def settled():
                placed = frame_and_area(scene)
                last[0] = placed
                return placed is not None and not placement_faults(placed, size)

            try:
                wait_until(settled, timeout=15, what="a centred frame")
                time.sleep(1.0)  # nothing moves it afterwards
                placed = frame_and_area(scene)
                faults = placement_faults(placed, size)
            except AssertionError:
                placed, faults = last[0], placement_faults(last[0], size) if last[0] else ["no window"]
            verdict = "ok" if not faults else "FAIL " + ", ".join(faults)
            print(f"  {width}x{height} scale {scale}: frame, work area, inner = {placed}: {verdict}", flush=True)
            if faults:
                failures.append((width, height, scale, placed, faults))
    assert not failures, failures


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([test_the_frame_is_inside_the_work_area_and_centred_on_every_screen])
