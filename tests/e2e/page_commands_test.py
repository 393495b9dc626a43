"""Pages of the notes site calling native commands through the bridge:
the store, events, a window query, and the access check."""
import base64
import json
import os
import urllib.parse

import harness
from harness import Scene, wait_until

DATABASE = b"SQLite format 3\x00" + bytes(range(256)) * 4
DATABASE_B64 = base64.b64encode(DATABASE).decode()

# Runs the calls of `steps` in order and reports every outcome to /report.
PAGE = """<!doctype html><meta charset="utf-8"><title>site</title><script>
async function call(command, args) {
  try { return {ok: await window.zelkor.invoke(command, args)}; }
  catch (message) { return {err: String(message)}; }
}
async function run() {
  const steps = %s;
  const results = {};
  for (const [name, command, args] of steps) results[name] = await call(command, args);
  %s
  await fetch('/report?' + encodeURIComponent(JSON.stringify(results)));
}
window.addEventListener('load', () => setTimeout(run, 100));
</script><p>test page</p>"""


def page(steps, extra=""):
    return PAGE % (json.dumps(steps), extra)


def report(scene):
    return harness.page_report(scene, timeout=30)


def test_a_page_of_the_origin_uses_the_store_events_and_queries():
    steps = [
        ["save", "db_save", {"data": DATABASE_B64}],
        ["load", "db_load", {}],
        ["where", "db_where", {}],
        ["aside", "db_aside", {"tag": "2024-05-01 заметки"}],
        ["folder", "open_folder", {}],
        ["visible", "platform:window|is_visible", {}],
        ["version", "platform:application|version", {}],
        ["misspelt", "db_sav", {}],
        ["nul", "db_where\u0000", {}],
        ["surrogate", "db_where\ud800", {}],
        ["bad_argument", "db_save", {"data": None}],
    ]
    events = """
      results.event = await new Promise(async resolve => {
        await window.zelkor.event.listen('ping', e => resolve(e.payload));
        await window.zelkor.event.emit('ping', {n: 7});
      });"""
    with Scene(pages={"/": page(steps, events)}) as scene:
        data = scene.workspace.file("data")
        bin_dir = scene.workspace.file("bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        scene.start(env={"ZELKOR_DIR": data, "PATH": bin_dir + ":" + os.environ["PATH"]})
        results = report(scene)
        assert results["save"] == {"ok": len(DATABASE)}, results
        assert results["load"] == {"ok": DATABASE_B64}
        where = results["where"]["ok"]
        assert list(where) == ["folder", "file", "exists", "size", "version"], where
        assert where == {"folder": data, "file": data + "/zelkor.db", "exists": True,
                         "size": len(DATABASE), "version": harness.VERSION}
        assert results["aside"] == {"ok": data + "/zelkor-2024-05-01-заметки.db"}
        with open(data + "/zelkor.db", "rb") as f:
            assert f.read() == DATABASE
        assert results["folder"] == {"ok": None}
        assert results["visible"] == {"ok": True}
        assert results["version"] == {"ok": harness.VERSION}
        assert results["misspelt"] == {"err": "Command db_sav not allowed by ACL"}
        # Not cut back to db_where: refused, the name echoed as sent.
        assert results["nul"] == {"err": "Command db_where\u0000 not allowed by ACL"}, results["nul"]
        assert results["surrogate"] == {"err": "Command db_where\ufffd not allowed by ACL"}, results["surrogate"]
        assert "data" in results["bad_argument"]["err"] and "db_save" in results["bad_argument"]["err"]
        assert results["event"] == {"n": 7}
        assert not os.path.exists(data + "/zelkor.db.part")


def test_pages_of_another_origin_are_refused():
    steps = [["save", "db_save", {"data": DATABASE_B64}], ["visible", "platform:window|is_visible", {}]]
    with Scene(pages={"/": "<p>root</p>", "/other": page(steps)}) as scene:
        data = scene.workspace.file("data")
        scene.start("zelkor://open/other", env={"ZELKOR_URL": "https://127.0.0.1", "ZELKOR_DIR": data})
        results = report(scene)
        assert results == {"save": {"err": "Command db_save not allowed by ACL"},
                           "visible": {"err": "Command platform:window|is_visible not allowed by ACL"}}, results
        assert not os.path.exists(data)


def test_a_cross_origin_frame_cannot_call_and_push_state_changes_nothing():
    frame = """<!doctype html><script>
      let seen = typeof window.zelkor;
      try { seen += ' ' + typeof parent.zelkor; } catch (e) { seen += ' blocked'; }
      fetch('https://localhost/frame-report?' + encodeURIComponent(seen), {mode: 'no-cors'});
    </script>"""
    steps = [["version", "platform:application|version", {}]]
    top = page(steps, "history.pushState({}, '', '/p/9?x=1');"
                      "results.after = await call('platform:application|name', {});") + \
        '<iframe src="https://127.0.0.1/frame"></iframe>'
    with Scene(pages={"/": top, "/frame": frame}) as scene:
        scene.start()
        results = report(scene)
        assert results["version"] == {"ok": harness.VERSION} and results["after"] == {"ok": "Zelkor"}, results
        seen = wait_until(lambda: [p for p in scene.site.paths() if p.startswith("/frame-report?")],
                        what="frame report")[0]
        assert urllib.parse.unquote(seen.split("?", 1)[1]) == "undefined blocked", seen


def test_a_page_emitting_the_new_link_event_shows_the_link():
    emit = """await window.zelkor.event.emit('deep-link://new-url', ['zelkor://open/p/4']);"""
    with Scene(pages={"/": page([], emit)}) as scene:
        scene.start()
        # The window leaves the page for the link, so no report may come.
        scene.site.wait_for_path("/p/4", timeout=30)


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([
        test_a_page_of_the_origin_uses_the_store_events_and_queries,
        test_pages_of_another_origin_are_refused,
        test_a_cross_origin_frame_cannot_call_and_push_state_changes_nothing,
        test_a_page_emitting_the_new_link_event_shows_the_link,
    ])
