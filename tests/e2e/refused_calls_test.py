"""Nothing a page asks for is kept without bound. A page of a foreign origin
floods the bridge with huge calls, every one refused: the program refuses
each with the exact text without reading its arguments, keeps nothing of
their size, and its hot keys go on working while the calls arrive. A page's
event listeners go with its document."""
import json
import re
import urllib.parse

import harness
from harness import Scene, wait_for

SCREEN = (1280, 800)
ROUNDS = 12          # calls with the wide object
KEYS = 100_000
LONG = 1_000_000_000  # characters of the long string
READ_LIMIT = 4096    # bytes of a refused call's arguments the program may read
RSS_GROWTH_LIMIT = 8 << 20

# Signals /ready after a first small call, waits for /go to answer with
# "go", then sends the attack: ROUNDS calls with a wide object, then one with
# a long string, and reports every outcome.
ATTACK = """<!doctype html><meta charset="utf-8"><title>site</title><script>
async function call(command, args) {
  try { return {ok: await window.zelkor.invoke(command, args)}; }
  catch (message) { return {err: String(message)}; }
}
async function run() {
  const results = {first: await call('db_where', {})};
  await fetch('/ready');
  while ((await (await fetch('/go')).text()).indexOf('go') < 0)
    await new Promise(resolve => setTimeout(resolve, 100));
  const wide = {};
  for (let i = 0; i < %(keys)d; i++) wide['key' + i] = i;
  await fetch('/attacking');
  results.wide = [];
  for (let round = 0; round < %(rounds)d; round++) results.wide.push(await call('db_save', wide));
  results.long = await call('db_save', {data: 'A'.repeat(%(long)d)});
  await fetch('/report?' + encodeURIComponent(JSON.stringify(results)));
}
window.addEventListener('load', () => setTimeout(run, 100));
</script><p>attack</p>""" % {"keys": KEYS, "rounds": ROUNDS, "long": LONG}


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1)) * 1024


def report(scene):
    def found():
        for path in scene.site.paths():
            if path.startswith("/report?"):
                return json.loads(urllib.parse.unquote(path[len("/report?"):]))
        return None
    return wait_for(found, timeout=240, what="the page's report")


def refusals(program):
    """(command, bytes read, bytes sent) of every call refused before reading."""
    return [(command, int(read), int(sent)) for command, read, sent in
            re.findall(r"bridge refused (\S+) before reading its arguments: (\d+) of (\d+) bytes read",
                       program.stderr())]


def toggle(scene, program):
    """Hides the window with the hot key and shows it again."""
    for action in ("hide", "show"):
        seen = program.stderr().count(f"window main {action}")
        scene.display.run("xdotool", "key", "super+shift+space")
        wait_for(lambda: program.stderr().count(f"window main {action}") == seen + 1, timeout=10,
                 what=f"the hot key's {action} during the attack")


def test_huge_refused_calls_are_refused_unread_and_leave_nothing():
    with Scene(*SCREEN, pages={"/": "<p>root</p>", "/other": ATTACK, "/go": "wait"}) as scene:
        program = scene.start("zelkor://open/other", env={"ZELKOR_URL": "https://127.0.0.1"})
        scene.site.wait_for_path("/ready", timeout=60)
        program.wait_for_trace("window main show")
        # The first round of hiding and showing sets up what it needs; the
        # figure before is taken after it.
        toggle(scene, program)
        before = resident_bytes(program.process.pid)
        scene.site.pages["/go"] = "go"
        scene.site.wait_for_path("/attacking", timeout=60)
        # The hot key works while the calls come in: the page has not
        # finished sending them when the window is back.
        toggle(scene, program)
        attack_went_on = not any(path.startswith("/report?") for path in scene.site.paths())
        results = report(scene)
        after = resident_bytes(program.process.pid)

        assert results["first"] == {"err": "Command db_where not allowed by ACL"}, results["first"]
        assert results["wide"] == [{"err": "Command db_save not allowed by ACL"}] * ROUNDS, results["wide"][:2]
        assert results["long"] == {"err": "Command db_save not allowed by ACL"}, results["long"]
        seen = refusals(program)
        assert len(seen) == 2 + ROUNDS, seen
        assert all(command in ("db_where", "db_save") and read <= READ_LIMIT for command, read, _ in seen), seen
        wide_sizes = [sent for _, _, sent in seen[1:-1]]
        assert all(sent > 1_000_000 for sent in wide_sizes), wide_sizes
        assert seen[-1][2] >= LONG, seen[-1]
        assert attack_went_on, "the toggle came after the attack, not during it"
        assert after - before <= RSS_GROWTH_LIMIT, f"resident memory grew by {(after - before) >> 10} KiB"


# Registers `count` listeners, then goes to `next` (or reloads when it is
# the same page).
LISTENER_PAGE = """<!doctype html><meta charset="utf-8"><title>site</title><script>
async function run() {
  for (let i = 0; i < %d; i++) await window.zelkor.event.listen('ping' + i, () => {});
  await fetch('/listening-%s');
  location.href = '%s';
}
window.addEventListener('load', () => setTimeout(run, 100));
</script>"""


def test_event_listeners_go_with_their_document():
    pages = {"/": LISTENER_PAGE % (3, "first", "/second"), "/second": LISTENER_PAGE % (1, "second", "/done")}
    with Scene(pages=pages) as scene:
        program = scene.start()
        scene.site.wait_for_path("/done", timeout=60)

        def counts():
            found = [int(n) for n in re.findall(r"document of main committed: (\d+) event listeners dropped",
                                                program.stderr())]
            return found if found[-2:] == [3, 1] else None
        # The first page's three go when the second commits, and only the
        # second page's one when the third does: none of them outlive their page.
        dropped = wait_for(counts, what="the listeners of both pages dropped")
        assert all(n == 0 for n in dropped[:-2]), dropped


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([test_huge_refused_calls_are_refused_unread_and_leave_nothing,
                       test_event_listeners_go_with_their_document])
