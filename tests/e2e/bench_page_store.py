"""Benchmark, the real program in the real web view: a page of the origin
saves and loads an 8 MiB and then a 64 MiB database through db_save and
db_load, and times a batch of 500 small db_where calls.

    ZELKOR_BINARY=build/e2e/zelkor-desktop python3 tests/e2e/bench_page_store.py

Prints MB/s of Base64 text each way, first call and warm calls, for each
size; the small-call mean; the peak memory of the program and of its web
process; and, for scale, this script's own write + fsync of the same
64 MiB in the same folder with the ratio of warm db_save to it. It reports;
it is no test, but a load that does not give back the saved text byte for
byte is a fault and fails the run."""
import json
import os
import statistics
import sys
import time
import urllib.parse

import harness
from harness import Scene, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ipc"))
from bench_bridge import descendants, status_of  # noqa: E402

MIB = 1024 * 1024
SIZES = (8 * MIB, 64 * MIB)
WARM = 3
SMALL = 500

PAGE = """<!doctype html><meta charset="utf-8"><script>
// Base64 of `bytes`, made here so the page holds its text as a page would.
function base64(bytes) {
  const codes = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4).fill(61);
  let o = 0, i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = codes[n >> 18]; out[o++] = codes[(n >> 12) & 63]; out[o++] = codes[(n >> 6) & 63]; out[o++] = codes[n & 63];
  }
  const rest = bytes.length - i;
  if (rest > 0) {
    const n = (bytes[i] << 16) | ((rest > 1 ? bytes[i + 1] : 0) << 8);
    out[o++] = codes[n >> 18]; out[o++] = codes[(n >> 12) & 63];
    if (rest > 1) out[o++] = codes[(n >> 6) & 63];
  }
  return new TextDecoder().decode(out);
}
function database(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
  bytes.set(new TextEncoder().encode('SQLite format 3\\0'), 0);
  return base64(bytes);
}
window.addEventListener('load', async () => {
  const figures = {sizes: []};
  for (const size of %(sizes)s) {
    let text = database(size);
    const one = {bytes: size, megabytes: text.length / 1e6, save: [], load: []};
    for (let round = 0; round <= %(warm)d; ++round) {
      let t = performance.now();
      await window.zelkor.invoke('db_save', {data: text});
      one.save.push(performance.now() - t);
      t = performance.now();
      const back = await window.zelkor.invoke('db_load');
      one.load.push(performance.now() - t);
      if (back !== text) one.mismatch = true;
    }
    figures.sizes.push(one);
    text = null;
  }
  // The page's clock is coarse: one figure for the whole batch.
  const t = performance.now();
  for (let i = 0; i < %(small)d; ++i) await window.zelkor.invoke('db_where');
  figures.small_mean_ms = (performance.now() - t) / %(small)d;
  await fetch('/report?' + encodeURIComponent(JSON.stringify(figures)));
});
</script>""" % {"sizes": json.dumps(SIZES), "warm": WARM, "small": SMALL}


def peak_kib(pid):
    value = status_of(pid, "VmHWM")  # "495104 kB"
    return int(value.split()[0]) if value else 0


def is_web_process(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"WebKitWebProcess" in f.read()
    except OSError:
        return False


def durable_write_seconds(folder, size, rounds=3):
    """The best of a few writes + fsyncs of `size` random bytes in `folder`."""
    data = os.urandom(size)
    path = os.path.join(folder, "bench-write.bin")
    best = None
    for _ in range(rounds):
        start = time.monotonic()
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        seconds = time.monotonic() - start
        best = seconds if best is None else min(best, seconds)
    os.unlink(path)
    return best


def rate(megabytes, ms):
    return megabytes / (ms / 1000.0)


def main():
    with Scene(pages={"/": PAGE}) as scene:
        data = scene.workspace.file("data")
        program = scene.start(env={"ZELKOR_DIR": data})
        path = wait_until(lambda: [p for p in scene.site.paths() if p.startswith("/report?")],
                        timeout=900, what="the page's figures")[0]
        figures = json.loads(urllib.parse.unquote(path.split("?", 1)[1]))
        web = [p for p in descendants(program.process.pid) if is_web_process(p)]
        program_peak = peak_kib(program.process.pid) / 1024
        web_peak = max([peak_kib(p) for p in web] or [0]) / 1024
        write_seconds = durable_write_seconds(data, SIZES[-1])

    print(f"page store benchmark: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    warm_save = None
    faults = []
    for one in figures["sizes"]:
        mb = one["megabytes"]
        print(f"  {one['bytes'] // MIB} MiB database ({mb:.1f} MB of Base64 text), MB/s of text:")
        for name in ("save", "load"):
            times = one[name]
            warm = statistics.median(times[1:])
            print(f"    db_{name}  first {rate(mb, times[0]):6.0f}   warm median {rate(mb, warm):6.0f}"
                  f"   (warm: {', '.join(f'{rate(mb, t):.0f}' for t in times[1:])})")
            if name == "save":
                warm_save = rate(mb, warm)
        if one.get("mismatch"):
            faults.append(f"db_load did not give back the saved {one['bytes'] // MIB} MiB text")
    print(f"  db_where: mean {figures['small_mean_ms']:.3f} ms over a batch of {SMALL}")
    print(f"  peak memory: program {program_peak:.0f} MiB, web process {web_peak:.0f} MiB "
          f"({program_peak / (figures['sizes'][-1]['megabytes'] / 1.048576):.1f}x and "
          f"{web_peak / (figures['sizes'][-1]['megabytes'] / 1.048576):.1f}x the largest text)")
    text_mb = figures["sizes"][-1]["megabytes"]
    write_rate = rate(text_mb, write_seconds * 1000)
    print(f"  this script's write + fsync of {SIZES[-1] // MIB} MiB in the same folder: {write_seconds * 1000:.0f} ms "
          f"({write_rate:.0f} MB/s of the same text); warm db_save is {warm_save / write_rate:.2f}x that")
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    harness.isolate()
    sys.exit(main())
