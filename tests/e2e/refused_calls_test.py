"""Nothing a page asks for is kept without bound. A page of a foreign origin
floods the bridge with huge calls, every one refused: the program refuses
each with the exact text without reading its arguments, keeps nothing of
their size, and its hot keys go on working while the calls arrive."""
import re
import time

import harness
from harness import Scene, wait_until

SCREEN = (1280, 800)
ROUNDS = 12          # calls with the wide object
KEYS = 100_000
LONG = 1_000_000_000  # characters of the long string
READ_LIMIT = 4096    # bytes of a refused call's arguments the program may read
RSS_GROWTH_LIMIT = 8 << 20

# Signals /ready after a first small call, waits for /go to answer with
# "go", then sends the attack: ROUNDS calls with a wide object one after
# another, three at once, then one with a long string, and reports every
# outcome.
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
  // At once: the later ones wait for the shared block, never go inline.
  results.together = await Promise.all([1, 2, 3].map(() => call('db_save', wide)));
  results.long = await call('db_save', {data: 'A'.repeat(%(long)d)});
  await fetch('/report?' + encodeURIComponent(JSON.stringify(results)));
}
window.addEventListener('load', () => setTimeout(run, 100));
</script><p>attack</p>""" % {"keys": KEYS, "rounds": ROUNDS, "long": LONG}


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1)) * 1024


def settled_resident_bytes(pid):
    """Resident memory once it stops moving: start-up work that finishes
    late is not counted against the attack."""
    last = resident_bytes(pid)
    for _ in range(20):
        time.sleep(0.5)
        now = resident_bytes(pid)
        if abs(now - last) < 64 << 10:
            return now
        last = now
    return last


def report(scene):
    return harness.page_report(scene, timeout=240)


def refusals(program):
    """(command, bytes read, bytes sent, "in the block" or "inline") of every
    call refused before reading."""
    return [(command, int(read), int(sent), where) for command, read, sent, where in
            re.findall(r"bridge refused (\S+) before reading its arguments: (\d+) of (\d+) bytes read, "
                       r"(in the block|inline)", program.stderr())]


def toggle(scene, program):
    """Hides the window with the hot key and shows it again."""
    for action in ("hide", "show"):
        seen = program.stderr().count(f"window main {action}")
        scene.display.run("xdotool", "key", "super+shift+space")
        wait_until(lambda: program.stderr().count(f"window main {action}") == seen + 1, timeout=10,
                 what=f"the hot key's {action} during the attack")


def test_huge_refused_calls_are_refused_unread_and_leave_nothing():
    with Scene(*SCREEN, pages={"/": "<p>root</p>", "/other": ATTACK, "/go": "wait"}) as scene:
        program = scene.start("zelkor://open/other", env={"ZELKOR_URL": "https://127.0.0.1"})
        scene.site.wait_for_path("/ready", timeout=60)
        program.wait_for_trace("window main show")
        # The first rounds of hiding and showing set up what they need; the
        # figure before is taken after them.
        toggle(scene, program)
        toggle(scene, program)
        before = settled_resident_bytes(program.process.pid)
        scene.site.pages["/go"] = "go"
        scene.site.wait_for_path("/attacking", timeout=60)
        # The hot key works while the calls come in: the page has not
        # finished sending them when the window is back.
        toggle(scene, program)
        attack_went_on = not any(path.startswith("/report?") for path in scene.site.paths())
        results = report(scene)
        after = resident_bytes(program.process.pid)

        assert results["first"] == {"err": "Command db_where not allowed by ACL"}, results["first"]
        refused = {"err": "Command db_save not allowed by ACL"}
        assert results["wide"] == [refused] * ROUNDS, results["wide"][:2]
        assert results["together"] == [refused] * 3, results["together"]
        assert results["long"] == refused, results["long"]
        seen = refusals(program)
        assert len(seen) == 1 + ROUNDS + 3 + 1, seen
        assert seen[0][0] == "db_where" and all(command == "db_save" for command, *_ in seen[1:]), seen
        # Nothing read, and nothing big handed over in the message itself.
        assert all(read <= READ_LIMIT and (where == "in the block" or sent <= READ_LIMIT)
                   for _, read, sent, where in seen), seen
        big = seen[1:]
        assert all(sent > 1_000_000 and where == "in the block" for _, _, sent, where in big), big
        assert big[-1][2] >= LONG, big[-1]
        assert attack_went_on, "the toggle came after the attack, not during it"
        print(f"  {len(seen)} calls refused unread, {sum(sent for _, _, sent, _ in seen) >> 20} MiB of arguments; "
              f"resident memory {before >> 20} MiB before, {after >> 20} MiB after", flush=True)
        assert after - before <= RSS_GROWTH_LIMIT, f"resident memory grew by {(after - before) >> 10} KiB"


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([test_huge_refused_calls_are_refused_unread_and_leave_nothing])
