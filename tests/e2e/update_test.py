"""Signed self-update from a page of the origin: the running program checks,
installs a package signed with the test's key and restarts into it."""
import base64
import json
import os
import shutil
import subprocess
import tarfile
import time

import harness
from harness import Scene, wait_until

# The offered update: the next minor version after the one under test.
_major, _minor, _patch = (int(part) for part in harness.VERSION.split("."))
NEW_VERSION = f"{_major}.{_minor + 1}.0"


def install_program(prefix):
    subprocess.run(["cmake", "--install", os.environ["ZELKOR_BUILD_DIR"], "--prefix", prefix],
                   check=True, capture_output=True)
    return os.path.join(prefix, "bin", "zelkor-desktop")


def signed_release(workspace, marker, then_run):
    """A package whose new executable writes its arguments to `marker` and
    goes on as `then_run`, the manifest offering it, and the Base64 public
    key that verifies it."""
    folder = workspace.file("release")
    os.makedirs(folder)
    pub, sec = os.path.join(folder, "key.pub"), os.path.join(folder, "key.sec")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
    program = os.path.join(folder, "zelkor-desktop")
    with open(program, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > {marker}\nexec {then_run} "$@"\n')
    os.chmod(program, 0o755)
    package = os.path.join(folder, "package.tar.gz")
    with tarfile.open(package, "w:gz") as tar:
        tar.add(program, arcname="bin/zelkor-desktop")
    subprocess.run(["minisign", "-S", "-s", sec, "-m", package, "-t", f"zelkor-desktop {NEW_VERSION}"],
                   check=True, capture_output=True)
    with open(package + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    with open(package, "rb") as f:
        package_bytes = f.read()
    manifest = json.dumps({"version": NEW_VERSION, "notes": "новое", "pub_date": "2026-12-15T00:00:00Z",
                           "platforms": {"linux-x86_64": {"url": "https://localhost/updates/package.tar.gz",
                                                          "signature": signature}}})
    with open(pub, "rb") as f:
        pubkey = base64.b64encode(f.read()).decode()
    os.remove(sec)
    return manifest, package_bytes, pubkey


PAGE = """<!doctype html><meta charset="utf-8"><script>
function report(name, value) { return fetch('/report/' + name + '?' + encodeURIComponent(JSON.stringify(value))); }
window.addEventListener('load', async () => {
  // The login cookie outlives the update restart.
  if (document.cookie) return report('after-restart', document.cookie);
  document.cookie = 'session=s1; Max-Age=86400; Path=/; Secure';
  const [a, b] = await Promise.all([window.zelkor.invoke('update_check'), window.zelkor.invoke('update_check')]);
  await report('checks', [a, b]);
  window.zelkor.invoke('update_install').then(v => report('answered', v), e => report('answered', String(e)));
});
</script>"""


def test_a_page_installs_a_signed_update_and_the_program_restarts_into_it_still_logged_in():
    with Scene() as scene:
        marker = scene.workspace.file("new-version-ran")
        executable = install_program(scene.workspace.file("prefix"))
        # The new version hands over to a copy of the real program, which
        # shows the site again.
        real = os.path.join(os.path.dirname(executable), "zelkor-real")
        shutil.copy2(executable, real)
        manifest, package, pubkey = signed_release(scene.workspace, marker, real)
        scene.site.pages.update({"/": PAGE, "/updates/latest.json": manifest,
                                 "/updates/package.tar.gz": package})
        program = scene.start("first-argument", binary=executable,
                              env={"ZELKOR_TEST_CA": scene.cert, "ZELKOR_TEST_UPDATER_PUBKEY": pubkey})
        checks = wait_until(lambda: [p for p in scene.site.paths() if p.startswith("/report/checks?")],
                          timeout=40, what="both checks answered")[0]
        expected = {"version": NEW_VERSION, "current": harness.VERSION, "notes": "новое"}
        assert json.loads(__import__("urllib.parse").parse.unquote(checks.split("?", 1)[1])) == [expected, expected]
        wait_until(lambda: os.path.exists(marker), timeout=40, what="the new version ran")
        with open(marker) as f:
            assert f.read() == "first-argument\n"
        with open(executable) as f:
            assert f.read().startswith("#!/bin/sh")
        wait_until(lambda: any(p.startswith("/report/after-restart") for p in scene.site.paths()), timeout=40,
                 what="the site shown again after the restart")
        assert scene.site.cookie_sent_with("/") == "session=s1", scene.site.cookies
        assert not any(p.startswith("/report/answered") for p in scene.site.paths()), scene.site.paths()


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([test_a_page_installs_a_signed_update_and_the_program_restarts_into_it_still_logged_in])
