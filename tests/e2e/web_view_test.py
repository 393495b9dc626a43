"""The main window's web view behaves as an app window's, not a browser's:
a readable page when the site cannot be reached, the dark colour scheme,
no extra windows, downloads, zoom, history buttons or developer items."""
import ctypes
import ctypes.util
import os
import re
import subprocess
import time
import urllib.parse

import harness
from harness import Scene, wait_until

BACKGROUND = (11, 11, 11)  # the configured #0b0b0b


def report_script(body):
    return ("<!doctype html><meta charset='utf-8'><title>view</title><script>"
            "function report(name, value) { return fetch('/report/' + name + '?' + encodeURIComponent(JSON.stringify(value))); }"
            + body + "</script>")


def reported(scene, name, timeout=20):
    prefix = f"/report/{name}?"
    path = wait_until(lambda: next((p for p in scene.site.paths() if p.startswith(prefix)), None),
                    timeout=timeout, what=f"report {name}")
    return urllib.parse.unquote(path[len(prefix):])


def shown_window(scene):
    return wait_until(lambda: scene.display.find_windows("--onlyvisible", "--name", "^Zelkor$"),
                    what="visible main window")[0]


# ---- screenshots through Xlib ----------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class WindowBox(ctypes.Structure):
    """The start of XWindowAttributes."""
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]


def screenshot(display_name, window):
    """The window's pixels as a list of (r, g, b), with its width and height."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(display_name.encode())
    assert display, "cannot open the display"
    try:
        attributes = ctypes.create_string_buffer(512)  # larger than XWindowAttributes
        assert x11.XGetWindowAttributes(display, window, attributes), "no window attributes"
        box = WindowBox.from_buffer_copy(attributes.raw[:ctypes.sizeof(WindowBox)])
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = x11.XGetImage(display, window, 0, 0, box.width, box.height, all_planes, z_pixmap)
        assert image, "XGetImage failed"
        picture = image.contents
        assert picture.bits_per_pixel == 32, picture.bits_per_pixel
        raw = ctypes.string_at(picture.data, picture.bytes_per_line * picture.height)
        pixels = []
        for row in range(picture.height):
            line = raw[row * picture.bytes_per_line:row * picture.bytes_per_line + 4 * picture.width]
            pixels.extend((line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4))  # BGRX
        return pixels, picture.width, picture.height
    finally:
        x11.XCloseDisplay(display)


def luminance(rgb):
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def text_and_background(pixels):
    """The most common colour (the background) and the most common colour
    that clearly differs from it (the core of the glyphs), with its count."""
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    ranked = sorted(counts.items(), key=lambda item: -item[1])
    background = ranked[0][0]
    others = [(colour, n) for colour, n in ranked if sum(abs(a - b) for a, b in zip(colour, background)) > 24]
    return background, others[0] if others else (None, 0)


# ---- the tests ---------------------------------------------------------------

def test_the_page_shown_when_the_site_cannot_be_reached_is_readable():
    with Scene() as scene:
        scene.site.close()  # nothing listens on the origin's port
        program = scene.start()
        program.wait_for_trace("failure page for https://localhost/")
        window = shown_window(scene)
        time.sleep(1.5)  # let it paint
        pixels, width, height = screenshot(scene.display.name, window)
        background, (text, count) = text_and_background(pixels)
        print(f"  {width}x{height}: background {background}, text {text} on {count} pixels", flush=True)
        assert background == BACKGROUND, background
        assert text is not None and count >= 150, "no text on the page"
        ratio = contrast(text, background)
        assert ratio >= 4.5, f"contrast {ratio:.2f}:1 between {text} and {background}"


def test_the_page_sees_the_dark_colour_scheme():
    page = report_script("report('dark', matchMedia('(prefers-color-scheme: dark)').matches);")
    with Scene(pages={"/": page}) as scene:
        scene.start()
        assert reported(scene, "dark") == "true"


def test_window_open_and_new_window_links_open_nothing():
    page = report_script("""
      const opened = window.open('/opened-by-script', '_blank');
      report('opened', opened === null);
      const link = document.createElement('a');
      link.href = '/opened-by-link'; link.target = '_blank'; document.documentElement.append(link);
      link.click();
      setTimeout(() => report('done', true), 1000);""")
    with Scene(pages={"/": page}) as scene:
        scene.start()
        assert reported(scene, "opened") == "true"
        reported(scene, "done")
        time.sleep(0.5)
        assert not [p for p in scene.site.paths() if p.startswith("/opened")], scene.site.paths()
        assert len(scene.display.find_windows("--onlyvisible", "--name", "^Zelkor$")) == 1


def test_files_the_view_cannot_show_are_not_downloaded():
    page = report_script("""
      const link = document.createElement('a');
      link.href = '/file.bin'; link.download = 'saved.bin'; document.documentElement.append(link);
      link.click();
      setTimeout(() => { location.href = '/shown.bin'; }, 500);""")
    binary = bytes(range(256))
    with Scene(pages={"/": page, "/file.bin": binary, "/shown.bin": binary}) as scene:
        program = scene.start()
        program.wait_for_trace("download refused https://localhost/file.bin")
        scene.site.wait_for_path("/shown.bin")
        time.sleep(1)
        # A download would hold the served bytes; the engine's own caches (a
        # GStreamer registry, say) may appear under HOME at any time.
        def holds_served_bytes(path):
            try:
                return os.path.isfile(path) and os.path.getsize(path) == len(binary) and open(path, "rb").read() == binary
            except OSError:
                return False
        saved = [os.path.join(folder, name) for folder, _, files in os.walk(program.env["HOME"]) for name in files
                 if holds_served_bytes(os.path.join(folder, name))]
        assert not saved, saved
        shown_window(scene)


PAGE_WITH_A_LINK = report_script("""
  addEventListener('load', () => report('size', [innerWidth, innerHeight, devicePixelRatio]));
  addEventListener('keyup', event => {
    if (event.key === 'Escape') report('size-after', [innerWidth, innerHeight, devicePixelRatio]);
  });
""") + "<body style='margin:0'><a href='/elsewhere' style='display:block;width:100vw;height:100vh'>a link</a></body>"


def test_the_context_menu_has_no_window_download_or_developer_items():
    with Scene(pages={"/": PAGE_WITH_A_LINK}) as scene:
        program = scene.start()
        reported(scene, "size")
        window = shown_window(scene)
        scene.display.run("xdotool", "mousemove", "--window", str(window), "200", "200", "click", "3")
        program.wait_for_trace("context menu")
        line = [l for l in program.stderr().splitlines() if l.endswith("context menu") or "context menu " in l][-1]
        items = line.split("context menu", 1)[1].split()
        print(f"  items: {items}", flush=True)
        # Without "open-link-in-new-window", "download-link-to-disk" and the
        # inspector's item (an item with no stock action).
        assert items == ["open-link", "copy-link-to-clipboard"], items


def test_zoom_and_inspector_keys_and_the_wheel_leave_the_page_as_it_is():
    with Scene(pages={"/": PAGE_WITH_A_LINK}) as scene:
        scene.start()
        before = reported(scene, "size")
        window = shown_window(scene)
        scene.display.run("xdotool", "mousemove", "--window", str(window), "200", "200")
        # An inspector would open docked in the view (a smaller page) or in
        # a window of its own.
        for keys in ("ctrl+plus", "ctrl+equal", "ctrl+shift+equal", "ctrl+minus", "ctrl+shift+i", "F12"):
            scene.display.run("xdotool", "key", keys)
        scene.display.run("xdotool", "keydown", "ctrl", "click", "--repeat", "3", "4", "keyup", "ctrl")
        time.sleep(0.5)
        scene.display.run("xdotool", "key", "Escape")
        assert reported(scene, "size-after") == before
        windows = scene.display.find_windows("--onlyvisible", "--name", ".")
        named = [scene.display.run("xdotool", "getwindowname", str(w), check=False).stdout.strip() for w in windows]
        assert not [name for name in named if "nspector" in name], named


def test_the_history_buttons_of_a_mouse_do_not_navigate():
    second = report_script("report('second', true);")
    first = report_script("addEventListener('load', () => report('first', location.search));")
    with Scene(pages={"/": first, "/second": second}) as scene:
        program = scene.start()
        reported(scene, "first")
        program.launch("zelkor://second")
        reported(scene, "second")
        window = shown_window(scene)
        firsts = scene.site.paths().count("/")
        scene.display.run("xdotool", "mousemove", "--window", str(window), "200", "200", "click", "8")
        time.sleep(1.5)
        assert scene.site.paths().count("/") == firsts, scene.site.paths()


def drag_file_onto_the_view(scene, path, arrived):
    """Drags `path` from a GTK drag source onto the main window until
    `arrived()` (X11 drags with a synthetic pointer now and then miss)."""
    source = subprocess.Popen([os.environ["ZELKOR_DRAG_PROBE"], path], env=scene.display.env,
                              stdout=subprocess.PIPE, text=True)
    try:
        assert source.stdout.readline().strip() == "ready"
        probe = wait_until(lambda: scene.display.find_windows("--onlyvisible", "--name", "^drag source$"),
                         what="the drag source window")[0]
        target = shown_window(scene)
        scene.display.run("xdotool", "windowmove", "--sync", str(probe), "0", "40")
        for _ in range(3):
            scene.display.run("xdotool", "mousemove", "--window", str(probe), "60", "60", "mousedown", "1")
            for step in (70, 90, 130):  # past GTK's drag threshold
                scene.display.run("xdotool", "mousemove", "--window", str(probe), str(step), str(step))
                time.sleep(0.3)
            for step in range(6):  # the view answers each motion before it takes a drop
                scene.display.run("xdotool", "mousemove", "--window", str(target), str(300 + 20 * step), "300")
                time.sleep(0.4)
            scene.display.run("xdotool", "mouseup", "1")
            try:
                return wait_until(arrived, timeout=5, what="the drop")
            except AssertionError:
                continue
        raise AssertionError("no drag reached the view")
    finally:
        source.terminate()
        source.wait()


def test_a_dropped_file_reaches_the_page_and_never_replaces_it():
    taking = report_script("""
      addEventListener('dragover', event => event.preventDefault());
      addEventListener('drop', event => {
        event.preventDefault();
        report('dropped', [...event.dataTransfer.types].includes('text/uri-list'));
      });
      addEventListener('pagehide', () => navigator.sendBeacon('/report/left?'));""")
    ignoring = report_script("let beat = 0; setInterval(() => report('alive', beat++), 300);")
    for page, label in ((taking, "a page that takes drops"), (ignoring, "a page that takes none")):
        with Scene(pages={"/": page}) as scene:
            dropped = scene.workspace.file("note.txt")
            with open(dropped, "w") as f:
                f.write("a dropped note")
            program = scene.start()
            scene.site.wait_for_path("/")
            time.sleep(1)
            if page is taking:
                drag_file_onto_the_view(scene, dropped, lambda: any(
                    p.startswith("/report/dropped?") for p in scene.site.paths()))
                assert reported(scene, "dropped") == "true", label
            else:
                drag_file_onto_the_view(scene, dropped, lambda: "navigation refused file://" in program.stderr())
                # The page goes on beating: the file did not replace it.
                beats = len([p for p in scene.site.paths() if p.startswith("/report/alive")])
                time.sleep(1.5)
                assert len([p for p in scene.site.paths() if p.startswith("/report/alive")]) > beats, label
            assert not [p for p in scene.site.paths() if p.startswith("/report/left")], (label, scene.site.paths())


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([
        test_the_page_shown_when_the_site_cannot_be_reached_is_readable,
        test_the_page_sees_the_dark_colour_scheme,
        test_window_open_and_new_window_links_open_nothing,
        test_files_the_view_cannot_show_are_not_downloaded,
        test_the_context_menu_has_no_window_download_or_developer_items,
        test_zoom_and_inspector_keys_and_the_wheel_leave_the_page_as_it_is,
        test_the_history_buttons_of_a_mouse_do_not_navigate,
        test_a_dropped_file_reaches_the_page_and_never_replaces_it,
    ])
