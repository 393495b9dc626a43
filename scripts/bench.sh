#!/usr/bin/env bash
# Runs every benchmark of the release build once and prints its figures.
# They report; they are not gates.
set -euo pipefail
cd "$(dirname "$0")/.."
for bench in build/bench/bench_url_parse build/bench/bench_base64 build/bench/bench_store build/bench/bench_json_reader; do
  [ -x "$bench" ] && { echo "== $bench"; "$bench"; }
done
echo "== page bridge (real web view under Xvfb)"
ctest --test-dir build -L bench --output-on-failure -V | grep -v '^[0-9]*: Test command' || true
