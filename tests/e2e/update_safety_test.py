"""Updates that cannot hurt the running program: a restart hands over no
descriptors and ends the old web processes, an install killed at any step
leaves a program whose page has its bridge, and a program and bridge library
of different protocols say so."""
import base64
import json
import os
import re
import shutil
import subprocess
import tarfile
import urllib.parse

import harness
from harness import Scene, wait_until as wait_for

BRIDGE = "lib/zelkor-desktop/libzelkor-bridge.so"
PROGRAM = "bin/zelkor-desktop"
MARK = b"\nzelkor-test-new-release\n"  # appended to both files of the "new" release


def install_program(prefix):
    subprocess.run(["cmake", "--install", os.environ["ZELKOR_BUILD_DIR"], "--prefix", prefix],
                   check=True, capture_output=True)
    return os.path.join(prefix, PROGRAM)


def new_release(workspace, prefix, version="1.4.0"):
    """The installed program and bridge with a mark appended (ELF ignores
    trailing bytes), packed and signed as `version`: (manifest, package bytes,
    package file, Base64 public key)."""
    folder = workspace.file("release")
    os.makedirs(os.path.join(folder, "lib/zelkor-desktop"))
    os.makedirs(os.path.join(folder, "bin"))
    for name in (PROGRAM, BRIDGE):
        shutil.copy2(os.path.join(prefix, name), os.path.join(folder, name))
        with open(os.path.join(folder, name), "ab") as f:
            f.write(MARK)
    pub, sec = os.path.join(folder, "key.pub"), os.path.join(folder, "key.sec")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
    package = os.path.join(folder, "package.tar.gz")
    with tarfile.open(package, "w:gz") as tar:
        for name in (PROGRAM, BRIDGE):
            tar.add(os.path.join(folder, name), arcname=name)
    subprocess.run(["minisign", "-S", "-s", sec, "-m", package, "-t", f"zelkor-desktop {version}"],
                   check=True, capture_output=True)
    with open(package + ".minisig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    with open(package, "rb") as f:
        package_bytes = f.read()
    with open(pub, "rb") as f:
        pubkey = base64.b64encode(f.read()).decode()
    manifest = json.dumps({"version": version, "platforms": {"linux-x86_64": {
        "url": "https://localhost/updates/package.tar.gz", "signature": signature}}})
    return manifest, package_bytes, package, pubkey


def live_children(pid):
    """The running (not zombie) child processes of `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] not in ("Z", "X"):
            found.append(int(entry))
    return found


def marked(path):
    with open(path, "rb") as f:
        return f.read().endswith(MARK)


def reports(scene, name):
    prefix = f"/report/{name}?"
    return [json.loads(urllib.parse.unquote(p[len(prefix):])) for p in scene.site.paths() if p.startswith(prefix)]


REPORT = "function report(name, value) { return fetch('/report/' + name + '?' + encodeURIComponent(JSON.stringify(value))); }"

INSTALL_ONCE = """<!doctype html><meta charset="utf-8"><script>%s
window.addEventListener('load', () => {
  window.zelkor.invoke('update_install').then(v => report('answered', v), e => report('answered', String(e)));
});
</script>""" % REPORT

BRIDGE_PAGE = """<!doctype html><meta charset="utf-8"><script>%s
window.addEventListener('load', async () => {
  let where = null;
  try { where = await window.zelkor.invoke('db_where'); } catch (e) { where = String(e); }
  report('bridge', {type: typeof window.zelkor, where: where});
});
</script>""" % REPORT


def test_a_restart_into_the_new_version_hands_over_only_standard_descriptors():
    with Scene() as scene:
        prefix = scene.workspace.file("prefix")
        executable = install_program(prefix)
        manifest, package, _, pubkey = new_release(scene.workspace, prefix)
        served = []
        old_children = []

        def front_page(path):
            served.append(path)
            return INSTALL_ONCE if len(served) == 1 else BRIDGE_PAGE

        def package_download(path):
            old_children.extend(live_children(program.process.pid))
            return package

        scene.site.pages.update({"/": front_page, "/updates/latest.json": manifest,
                                 "/updates/package.tar.gz": package_download})
        program = scene.start("first-argument", binary=executable, env={
            "ZELKOR_TEST_CA": scene.cert, "ZELKOR_TEST_UPDATER_PUBKEY": pubkey})
        answer = wait_for(lambda: reports(scene, "bridge"), timeout=60, what="the restarted program's page")[0]
        assert answer["type"] == "object", answer
        assert marked(os.path.join(prefix, PROGRAM)) and marked(os.path.join(prefix, BRIDGE))
        starts = [line for line in program.stderr().splitlines() if line.startswith("[trace] descriptors at start:")]
        assert starts == ["[trace] descriptors at start: 0 1 2"] * 2, program.stderr()
        assert not reports(scene, "answered")
        assert "speaks" not in program.stderr(), program.stderr()
        # The old program's web processes ended before it became the new one.
        assert old_children, "the old program had no web processes"
        still = [pid for pid in old_children if pid in live_children(program.process.pid)]
        assert not still, (old_children, still)


def test_a_start_that_finishes_an_update_runs_the_new_program():
    """On a file system that cannot exchange files the old library is not
    kept, so an install interrupted after switching it can only be finished:
    the start that finishes it puts the new program in place and runs that."""
    with Scene(pages={"/": BRIDGE_PAGE}) as scene:
        prefix = scene.workspace.file("prefix")
        executable = install_program(prefix)
        release = scene.workspace.file("release")
        new_release(scene.workspace, prefix)
        bridge = os.path.join(prefix, BRIDGE)
        shutil.copy2(os.path.join(release, BRIDGE), bridge)  # switched in, the old one gone
        staged = os.path.join(prefix, "bin", ".zelkor-desktop.update-new")
        shutil.copy2(os.path.join(release, PROGRAM), staged)  # not switched yet
        ids = {name: os.stat(path) for name, path in ((BRIDGE, bridge), (PROGRAM, staged))}
        with open(os.path.join(prefix, "bin", ".zelkor-desktop.update-journal"), "w") as f:
            f.write("zelkor-update-journal 1\n")
            for name in (BRIDGE, PROGRAM):
                f.write(f"replace {ids[name].st_dev}:{ids[name].st_ino} {name}\n")
        program = scene.start(binary=executable)
        answer = wait_for(lambda: reports(scene, "bridge"), timeout=40, what="the page")[0]
        assert answer["type"] == "object", (answer, program.stderr())
        assert marked(executable) and marked(bridge)
        assert "zelkor platform: finished the interrupted update in " + prefix in program.stderr(), program.stderr()
        starts = [line for line in program.stderr().splitlines() if line.startswith("[trace] descriptors at start:")]
        assert len(starts) == 2, program.stderr()
        assert sorted(os.listdir(os.path.join(prefix, "bin"))) == ["zelkor-desktop"]


def test_a_program_and_a_bridge_library_of_different_protocols_say_so():
    with Scene(pages={"/": BRIDGE_PAGE}) as scene:
        folder = scene.workspace.file("unpacked")
        os.makedirs(folder)
        shutil.copy2(harness.BINARY, os.path.join(folder, "zelkor-desktop"))
        shutil.copy2(os.environ["ZELKOR_OTHER_BRIDGE"], os.path.join(folder, "libzelkor-bridge.so"))
        program = scene.start(binary=os.path.join(folder, "zelkor-desktop"))
        # The program's own protocol version moves with the bridge; the other library speaks 0.
        said = re.compile(re.escape("zelkor bridge: the bridge library " + os.path.join(folder, "libzelkor-bridge.so") +
                                    " speaks zelkor-bridge/0, the program zelkor-bridge/") + r"[1-9][0-9]*" +
                          re.escape("; pages get no bridge"))
        wait_for(lambda: said.search(program.stderr()), timeout=40, what="the protocol mismatch reported")


def test_an_install_killed_at_any_phase_leaves_a_program_whose_page_has_its_bridge():
    with Scene(pages={"/": BRIDGE_PAGE}) as scene:
        prefix = scene.workspace.file("prefix")
        install_program(prefix)
        pristine = scene.workspace.file("pristine")
        shutil.copytree(prefix, pristine, symlinks=True)
        _, _, package, _ = new_release(scene.workspace, prefix)
        tool = os.environ["ZELKOR_INSTALL_UNTIL_KILLED"]

        def fresh_prefix():
            shutil.rmtree(prefix)
            shutil.copytree(pristine, prefix, symlinks=True)

        whole = subprocess.run([tool, prefix, package, "0", PROGRAM, BRIDGE], capture_output=True, text=True)
        assert whole.returncode == 0, whole.stderr
        phases = whole.stdout.split()
        chosen = {}
        for step, phase in enumerate(phases, start=1):
            chosen.setdefault(phase, []).append(step)
        for phase, steps in chosen.items():
            # The first and last step of each phase: the switch's two renames.
            for step in sorted({steps[0], steps[-1]}):
                fresh_prefix()
                killed = subprocess.run([tool, prefix, package, str(step), PROGRAM, BRIDGE], capture_output=True)
                assert killed.returncode == -9, (phase, step, killed.returncode)
                before = len(reports(scene, "bridge"))
                program = scene.start(binary=os.path.join(prefix, PROGRAM))
                wait_for(lambda: len(reports(scene, "bridge")) > before, timeout=40,
                         what=f"the page after a kill before step {step} ({phase})")
                answer = reports(scene, "bridge")[-1]
                assert answer["type"] == "object", (phase, step, answer, program.stderr())
                program.stop()
                pair = (marked(os.path.join(prefix, PROGRAM)), marked(os.path.join(prefix, BRIDGE)))
                assert pair in ((True, True), (False, False)), (phase, step, pair)
                left = [n for folder in ("bin", "lib/zelkor-desktop")
                        for n in os.listdir(os.path.join(prefix, folder)) if ".update-" in n]
                assert not left, (phase, step, left)


if __name__ == "__main__":
    harness.isolate()
    harness.run_tests([
        test_a_restart_into_the_new_version_hands_over_only_standard_descriptors,
        test_an_install_killed_at_any_phase_leaves_a_program_whose_page_has_its_bridge,
        test_a_start_that_finishes_an_update_runs_the_new_program,
        test_a_program_and_a_bridge_library_of_different_protocols_say_so,
    ])
