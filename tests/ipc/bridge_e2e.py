"""End-to-end tests of the page bridge: the probe's web view loads test pages
from a local server (or the probe's own local scheme) under Xvfb; the pages
report their checks, and the probe prints the Caller of every call, which
this script checks against what the pages expected.

    bridge_e2e.py --probe PATH --pages DIR SCENARIO

SCENARIO: basics | iframe | local | navigation | detached
"""

import argparse
import sys
import urllib.parse

from bridge_session import Failure, PageServer, ProbeRun, XSession, check


def page_checks(run, minimum):
    reports = run.reports()
    check(reports, "the page sent no report")
    results = [result for report in reports for result in report.get("results", [])]
    failed = [result for result in results if not result["ok"]]
    for result in results:
        print("%s  %s" % ("ok  " if result["ok"] else "FAIL", result["name"]))
    check(not failed, "page checks failed: %s" % failed)
    check(len(results) >= minimum, "only %d page checks ran, expected %d" % (len(results), minimum))


def marked(run, marker):
    return [call for call in run.calls() if isinstance(call.get("args"), dict) and call["args"].get("marker") == marker]


def check_labels(run):
    for call in run.calls():
        caller = call["caller"]
        check(caller["window_label"] == "main" and caller["webview_label"] == "main-view",
              "a call with the wrong labels: %s" % caller)


def basics(context):
    run = context.run(context.server.url("basics.html"))
    page_checks(run, 24)
    check_labels(run)
    check(not marked(run, "must-not-arrive"), "an argument that cannot be serialised reached the native side")
    for marker in ("after-push", "top-page"):
        calls = marked(run, marker)
        check(len(calls) == 1, "the %s call did not arrive once: %s" % (marker, calls))
        caller, expected = calls[0]["caller"], calls[0]["args"]["expected"]
        check(caller["url"] == expected, "the caller's address is %s, the page's %s" % (caller["url"], expected))
        check("/pushed/" in caller["url"] and "?query=1" in caller["url"], "pushState is not in %s" % caller["url"])
        check(caller["local"] is False, "a remote page was taken as local: %s" % caller)
    print("ok    the caller after pushState: %s, local=false" % caller["url"])
    names = [call["call"] for call in marked(run, "exact-name")]
    check(names == ["echo\0", "echo\0x", "echo\ufffd", "\ufffdecho", "echo\U0001F600", "echo "],
          "the names as they reached the native side: %r" % names)
    print("ok    command names reach the native side whole")


def iframe(context):
    host = context.server.url("iframe-host.html")
    run = context.run(host)
    page_checks(run, 4)
    check(not marked(run, "from-frame"), "a call from the cross-origin frame reached the native side")
    strangers = [call for call in run.calls() if call["caller"]["url"] != host]
    check(not strangers, "calls with another address than the top page's: %s" % strangers[:3])
    check(marked(run, "top-page"), "the top page's own call did not arrive")
    print("ok    nothing from the frame reached the router (%d calls, all from %s)" % (len(run.calls()), host))


def local(context):
    address = "zelkor-app://localhost/index.html"
    run = context.run(address)
    page_checks(run, 1)
    calls = marked(run, "local")
    check(len(calls) == 1, "the local page's call did not arrive once")
    caller = calls[0]["caller"]
    check(caller["local"] is True and caller["url"] == address, "the local page's caller: %s" % caller)
    print("ok    the caller of a local page: %s, local=true" % caller["url"])
    # The same page under another host or path of the scheme is not local.
    for other in ("zelkor-app://evil.example/index.html", "zelkor-app://localhost/index.html?x=1"):
        run = context.run(other)
        page_checks(run, 1)
        calls = marked(run, "local")
        check(len(calls) == 1 and calls[0]["caller"]["local"] is False, "%s was taken as local: %s" % (other, calls))
        print("ok    the caller at %s: local=false" % other)


def navigation(context):
    # The leaving page A keeps calling from timers, a busy loop and its
    # unload handlers while the view goes to B: by the program's own load
    # (native), by A's own navigation (page), or in a new web process
    # (restart: call numbers start again there); to the local scheme, to
    # another site and within the origin.
    start = context.server.url("nav-a.html")
    targets = [
        ("native", "zelkor-app://localhost/nav-b.html"),
        ("native", context.server.url("nav-b.html", host="localhost")),
        ("page", context.server.url("nav-b.html", host="localhost")),
        ("native", context.server.url("nav-b.html?same")),
        ("page", context.server.url("nav-b.html?same")),
        ("restart", context.server.url("nav-b.html?same")),
    ]
    for how, target in targets:
        leaving = "%s?how=%s&to=%s" % (start, how, urllib.parse.quote(target, safe=""))
        run = context.run(leaving)
        reports = run.reports()
        check(len(reports) == 1 and reports[0].get("name") == "navigation", "page B sent no report")
        report = reports[0]
        check(report["held"] == "from-B", "page B's held call got %r (%s, %s)" % (report["held"], how, target))
        check(report["released"] == 2, "not both held calls were answered: %s" % report)
        from_a = [call for call in run.calls() if isinstance(call.get("args"), dict) and call["args"].get("from") == "A"]
        from_b = [call for call in run.calls() if isinstance(call.get("args"), dict) and call["args"].get("from") == "B"]
        check(len(from_a) > 1 and from_b, "too few calls to judge: %d from A, %d from B" % (len(from_a), len(from_b)))
        borrowed = [call for call in from_a if call["caller"]["url"] != leaving or call["caller"]["local"]]
        check(not borrowed, "page A called with another page's rights (%s, %s): %s" % (how, target, borrowed[:3]))
        check(all(call["caller"]["url"] == target for call in from_b), "page B's calls carry the wrong address")
        phases = sorted({call["args"].get("phase") for call in from_a} - {None})
        print("ok    %s navigation to %s: %d calls of A, all with A's address (phases %s); B got its own reply" %
              (how, target, len(from_a), ", ".join(str(phase).split(" ")[0] for phase in phases)))


def detached(context):
    # WebKit's own error reply to a message no view handled must not settle
    # the call, nor must anything else: the page watches its promise.
    run = context.run(context.server.url("detached.html"), "--detached")
    titles = [line["title"] for line in run.lines if "title" in line]
    check("done pending" in titles, "the unanswered call settled (titles %s)" % titles)
    check(not run.calls(), "a call reached the router of a view that is not attached")
    print("ok    a call no one answers stays pending")


SCENARIOS = {"basics": basics, "iframe": iframe, "local": local, "navigation": navigation, "detached": detached}


class Context:
    def __init__(self, probe, pages, display, server):
        self.probe, self.pages, self.display, self.server = probe, pages, display, server

    def run(self, url, *extra):
        return ProbeRun(self.probe, self.pages, url, self.display.env, extra).wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    options = parser.parse_args()
    display = XSession(window_manager=False, tray=False)
    server = PageServer(options.pages)
    try:
        SCENARIOS[options.scenario](Context(options.probe, options.pages, display, server))
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        server.close()
        display.close()
    print("PASS %s" % options.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
