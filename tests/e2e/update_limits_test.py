"""Update servers that hang: checks end within their limits, and meanwhile
second launches and page-emitted links are acted on at once."""
import json
import threading
import urllib.parse

import harness
from harness import Scene, wait_until as wait_for


def reports(scene, name):
    prefix = f"/report/{name}?"
    return [json.loads(urllib.parse.unquote(p[len(prefix):])) for p in scene.site.paths() if p.startswith(prefix)]


REPORT = "function report(name, value) { return fetch('/report/' + name + '?' + encodeURIComponent(JSON.stringify(value))); }"

HUNG_CHECKS = """<!doctype html><meta charset="utf-8"><script>%s
window.addEventListener('load', async () => {
  const checks = [];
  for (let i = 0; i < 8; i++) checks.push(window.zelkor.invoke('update_check').then(v => 'answered', e => String(e)));
  await new Promise(r => setTimeout(r, 2000));
  await window.zelkor.event.emit('deep-link://new-url', ['zelkor://open/p/4']);
});
</script>""" % REPORT


def test_hung_update_checks_hold_up_neither_second_launches_nor_links():
    release = threading.Event()

    def hung_manifest(path):
        release.wait(120)
        return "{}"

    with Scene(pages={"/": HUNG_CHECKS, "/updates/latest.json": hung_manifest}) as scene:
        try:
            program = scene.start(env={"ZELKOR_TEST_UPDATE_TIME_LIMIT_MS": "20000", "ZELKOR_TEST_CA": scene.cert})
            try:
                scene.site.wait_for_path("/updates/latest.json", count=8, timeout=40)
            except Exception:
                raise AssertionError(repr(scene.site.paths()) + program.stderr()[-3000:])
            # The page emits its link two seconds after starting the checks.
            scene.site.wait_for_path("/p/4", timeout=8)
            code, _ = program.launch("zelkor://p/2")
            assert code == 0
            scene.site.wait_for_path("/p/2", timeout=8)
            assert scene.site.paths().count("/updates/latest.json") == 8
        finally:
            release.set()


TIMED_CHECKS = """<!doctype html><meta charset="utf-8"><script>%s
window.addEventListener('load', () => {
  const checks = [];
  for (let i = 0; i < 3; i++) checks.push(window.zelkor.invoke('update_check').then(v => 'answered', e => String(e)));
  Promise.all(checks).then(outcomes => report('checks', outcomes));
});
</script>""" % REPORT


def test_a_hung_update_server_ends_each_check_within_its_limit():
    release = threading.Event()

    def hung_manifest(path):
        release.wait(120)
        return "{}"

    with Scene(pages={"/": TIMED_CHECKS, "/updates/latest.json": hung_manifest}) as scene:
        try:
            scene.start(env={"ZELKOR_TEST_UPDATE_TIME_LIMIT_MS": "2000", "ZELKOR_TEST_CA": scene.cert})
            scene.site.wait_for_path("/updates/latest.json", count=3, timeout=40)
            outcomes = wait_for(lambda: reports(scene, "checks"), timeout=8, what="the checks' answers")[0]
            assert outcomes == ["не проверить обновления: the server did not finish its answer within 2 s"] * 3, \
                outcomes
        finally:
            release.set()


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([
        test_hung_update_checks_hold_up_neither_second_launches_nor_links,
        test_a_hung_update_server_ends_each_check_within_its_limit,
    ])
