"""Benchmark, the real program in the real web view: a page of the origin
saves and then loads a 64 MiB database (about 85 MiB of Base64) through
db_save and db_load, and times 1,000 small db_where calls.

    ZELKOR_BINARY=build/e2e/zelkor-desktop python3 tests/e2e/bench_page_store.py

Prints MB/s of Base64 text each way (first and warm calls), the median
small-call round trip, and the peak memory of the program and its web
process. It reports; it is no test."""
import json
import os
import sys
import urllib.parse

import harness
from harness import Scene, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ipc"))
from bench_bridge import descendants, status_of  # noqa: E402

PAGE = """<!doctype html><meta charset="utf-8"><script>
function base64(bytes) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const codes = new TextEncoder().encode(alphabet);
  let o = 0, i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = codes[n >> 18]; out[o++] = codes[(n >> 12) & 63]; out[o++] = codes[(n >> 6) & 63]; out[o++] = codes[n & 63];
  }
  return new TextDecoder().decode(out);  // 64 MiB is a multiple of 3 plus 1: handled below
}
window.addEventListener('load', async () => {
  const size = 64 * 1024 * 1024 - 1;  // a multiple of 3, so no padding is needed
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
  bytes.set(new TextEncoder().encode('SQLite format 3\\0'), 0);
  const text = base64(bytes);
  const figures = {megabytes: text.length / 1e6, save: [], load: []};
  for (let round = 0; round < 3; ++round) {
    let t = performance.now();
    await window.zelkor.invoke('db_save', {data: text});
    figures.save.push(text.length / 1e6 / ((performance.now() - t) / 1000));
    t = performance.now();
    const back = await window.zelkor.invoke('db_load');
    figures.load.push(text.length / 1e6 / ((performance.now() - t) / 1000));
    if (back !== text) figures.mismatch = true;
  }
  const small = [];
  for (let i = 0; i < 1000; ++i) {
    const t = performance.now();
    await window.zelkor.invoke('db_where');
    small.push(performance.now() - t);
  }
  small.sort((a, b) => a - b);
  figures.small_ms = small[500];
  figures.small_mean_ms = small.reduce((a, b) => a + b, 0) / small.length;
  await fetch('/report?' + encodeURIComponent(JSON.stringify(figures)));
});
</script>"""


def peak_kib(pid):
    value = status_of(pid, "VmHWM")  # "495104 kB"
    return int(value.split()[0]) if value else 0


def is_web_process(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"WebKitWebProcess" in f.read()
    except OSError:
        return False


def main():
    with Scene(pages={"/": PAGE}) as scene:
        program = scene.start(env={"ZELKOR_DIR": scene.workspace.file("data")})
        path = wait_until(lambda: [p for p in scene.site.paths() if p.startswith("/report?")],
                        timeout=600, what="the page's figures")[0]
        figures = json.loads(urllib.parse.unquote(path.split("?", 1)[1]))
        web = [p for p in descendants(program.process.pid) if is_web_process(p)]
        print(f"Base64 text: {figures['megabytes']:.1f} MB")
        print("db_save MB/s (first, warm...):", ", ".join(f"{v:.0f}" for v in figures["save"]))
        print("db_load MB/s (first, warm...):", ", ".join(f"{v:.0f}" for v in figures["load"]))
        print(f"db_where round trip: median {figures['small_ms']:.3f} ms (the page's clock is coarse), "
              f"mean {figures['small_mean_ms']:.3f} ms")
        print(f"peak memory: program {peak_kib(program.process.pid) / 1024:.0f} MiB, "
              f"web process {max([peak_kib(p) for p in web] or [0]) / 1024:.0f} MiB")
        if figures.get("mismatch"):
            print("db_load did not give back the saved text")


if __name__ == "__main__":
    harness.isolate()
    main()
