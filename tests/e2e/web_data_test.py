"""The site's cookies and local storage outlive the program: a page sets
both, the program quits through its tray menu and starts again (also
through a link with another name), and the next request carries the cookie
while the page reads its storage."""
import os
import urllib.parse

import harness
from harness import Scene, wait_until

# First visit: remember a note and a login cookie (a day long, as a site
# would); every visit reports what it finds.
PAGE = """<!doctype html><meta charset="utf-8"><title>notes</title><script>
const stored = localStorage.getItem('note');
const report = '/report?stored=' + encodeURIComponent(stored) + '&cookie=' + encodeURIComponent(document.cookie);
if (stored === null) {
  localStorage.setItem('note', 'kept');
  document.cookie = 'session=s1; Max-Age=86400; Path=/; Secure; SameSite=Lax';
}
fetch(report);
</script>"""

KEPT = "/report?" + urllib.parse.urlencode({"stored": "kept", "cookie": "session=s1"}, quote_via=urllib.parse.quote)


def quit_through_the_tray(scene, program):
    harness.choose_from_tray_menu(scene.display, program, "quit")
    assert program.process.wait(15) == 0


def reports(scene):
    return [path for path in scene.site.paths() if path.startswith("/report?")]


def test_cookie_and_local_storage_survive_restarts_and_a_renamed_start():
    with Scene(pages={"/": PAGE}) as scene:
        first = scene.start()
        wait_until(lambda: reports(scene), what="the first visit's report")
        assert reports(scene)[0] == "/report?stored=null&cookie=", reports(scene)
        assert scene.site.cookie_sent_with("/") is None
        # Local storage reaches the disk a moment after it is written.
        wait_until(lambda: os.path.isdir(os.path.join(first.env["HOME"], ".local/share/zelkor-desktop/localstorage")),
                 what="the local storage folder")
        harness.time.sleep(1.5)
        quit_through_the_tray(scene, first)

        for label, binary in [("again", None), ("through a link with another name", "link")]:
            if binary:
                binary = scene.workspace.file("my-notes")
                os.symlink(harness.BINARY, binary)
            count = len(reports(scene))
            program = scene.start(binary=binary)
            wait_until(lambda: len(reports(scene)) > count, what=f"the report after starting {label}")
            assert reports(scene)[-1] == KEPT, (label, reports(scene)[-1])
            assert scene.site.cookie_sent_with("/") == "session=s1", (label, scene.site.cookies)
            quit_through_the_tray(scene, program)

        home = first.env["HOME"]
        assert os.path.isfile(os.path.join(home, ".local/share/zelkor-desktop/cookies.sqlite"))
        assert not os.path.exists(os.path.join(home, ".local/share/my-notes"))
        assert os.path.isdir(os.path.join(home, ".cache/zelkor-desktop"))


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([test_cookie_and_local_storage_survive_restarts_and_a_renamed_start])
