#!/usr/bin/env bash
# Longer fuzzing runs: each libFuzzer target for FUZZ_SECONDS (default 600),
# with a corpus kept in build/fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELKOR_GUI=OFF -DZELKOR_BENCH=OFF -DZELKOR_FUZZ=ON >/dev/null
cmake --build build/fuzz
for target in $(find build/fuzz -maxdepth 3 -type f -executable -name 'fuzz_*'); do
  corpus=build/fuzz/corpus/$(basename "$target")
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  "$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
done
