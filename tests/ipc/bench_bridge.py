"""Benchmark of the page bridge: big strings both ways and small calls,
through the probe under Xvfb. Prints figures; judges nothing.

    bench_bridge.py --probe PATH --pages DIR [--mb 85] [--warm 5] [--small 1000]
                    [--no-sandbox]
"""

import argparse
import os
import sys
import threading
import time

from bridge_session import Failure, PageServer, ProbeRun, XSession


def descendants(root):
    """Process ids below `root`, by their parent links in /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [root]
    while frontier:
        parent = frontier.pop()
        children = [pid for pid, ppid in parents.items() if ppid == parent]
        found += children
        frontier += children
    return found


def status_of(pid, field):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return None


def watch_web_processes(run, peaks, stop):
    """The web process's peak resident size, read while it lives."""
    while not stop.is_set() and run.process.poll() is None:
        for pid in descendants(run.process.pid):
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                    name = cmdline.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if name.endswith("WebKitWebProcess"):
                peak = status_of(pid, "VmHWM")
                if peak:
                    peaks[pid] = max(peaks.get(pid, 0), int(peak.split()[0]))
        time.sleep(0.2)


def rate(megabytes, ms):
    return megabytes / (ms / 1000.0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--mb", type=float, default=85)
    parser.add_argument("--warm", type=int, default=5)
    parser.add_argument("--small", type=int, default=1000)
    parser.add_argument("--no-sandbox", action="store_true")
    options = parser.parse_args()
    extra = ["--no-sandbox"] if options.no_sandbox else []

    display = XSession(window_manager=False, tray=False)
    server = PageServer(options.pages)
    try:
        url = server.url("bench.html?mb=%g&warm=%d&small=%d" % (options.mb, options.warm, options.small))
        run = ProbeRun(options.probe, options.pages, url, display.env, extra)
        peaks, stop = {}, threading.Event()
        watcher = threading.Thread(target=watch_web_processes, args=(run, peaks, stop), daemon=True)
        watcher.start()
        run.wait(timeout=600)
        stop.set()
        watcher.join(timeout=5)
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        server.close()
        display.close()

    figures = [report["bench"] for report in run.reports() if "bench" in report]
    if not figures or "error" in figures[0]:
        print("FAIL: the benchmark page reported %s" % figures)
        return 1
    bench = figures[0]
    mb = bench["megabytes"]
    print("page bridge, %g MB strings%s" % (mb, ", no sandbox" if options.no_sandbox else ""))
    for direction, label in (("up", "page -> native (sink)"), ("down", "native -> page (big)")):
        times = bench[direction]
        warm = sorted(times[1:])
        print("  %-24s first %7.1f MB/s (%6.0f ms)   warm median %7.1f MB/s (%6.0f ms), best %7.1f MB/s" %
              (label, rate(mb, times[0]), times[0], rate(mb, warm[len(warm) // 2]), warm[len(warm) // 2],
               rate(mb, warm[0])))
    small = bench["small"]
    print("  %d small calls, round trip over batches of 20: median %.3f ms, p90 %.3f ms, mean %.3f ms" %
          (small["count"], small["median_ms"], small["p90_ms"], small["mean_ms"]))
    print("  peak resident: UI process %s, web process %s kB" %
          (bench["ui_process"]["VmHWM"].strip(), max(peaks.values()) if peaks else "unknown"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
