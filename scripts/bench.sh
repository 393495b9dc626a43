#!/usr/bin/env bash
# Runs every benchmark of the release build once and prints its figures,
# then the real program's page store figures from a test build (origin
# https://localhost), which needs root for its network namespace. They
# report; they are not gates.
set -euo pipefail
cd "$(dirname "$0")/.."
for bench in build/bench/bench_url_parse build/bench/bench_base64 build/bench/bench_store build/bench/bench_json_reader; do
  [ -x "$bench" ] && { echo "== $bench"; "$bench"; }
done
echo "== page bridge (real web view under Xvfb)"
ctest --test-dir build -L bench --output-on-failure -V | grep -v '^[0-9]*: Test command' || true

echo "== page store (the real program under Xvfb)"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the page store benchmark needs root (a network namespace of its own): sudo make bench"
  exit 0
fi
cmake -S . -B build/e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKOR_BENCH=OFF \
  -DZELKOR_TEST_BUILD=ON -DZELKOR_ORIGIN=https://localhost >/dev/null
cmake --build build/e2e -j "$(nproc)" --target zelkor-desktop
ZELKOR_BINARY="$PWD/build/e2e/zelkor-desktop" python3 tests/e2e/bench_page_store.py
