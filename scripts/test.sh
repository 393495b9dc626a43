#!/usr/bin/env bash
# Builds and runs every test:
#   build/        the release configuration: unit, conformance and component tests
#   build/asan    unit tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   build/fuzz    libFuzzer targets (clang), each for a bounded time
#   build/e2e     a test build (origin https://localhost, test certificate
#                 trusted) for the end-to-end tests under Xvfb
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The tests make network namespaces, run helpers as other users and mount
# file systems: they need root (the program itself never does).
if [ "$(id -u)" -ne 0 ]; then
  echo "test: the tests need root (network namespaces, other users, mounts): run sudo make test" >&2
  exit 1
fi
export CTEST_OUTPUT_ON_FAILURE=1

step() { printf '\n==== %s (%s)\n' "$*" "$(date +%T)"; }

# A plain clone has nothing beside it: no tracked file may read the
# workplace's shared folder next to the repository (the data README only
# says where the test data came from).
if git rev-parse --git-dir >/dev/null 2>&1; then
  outside=$(git ls-files -z | grep -zv '^tests/url/data/README.md$' | xargs -0 grep -l '\.\./shared' 2>/dev/null || true)
  if [ -n "$outside" ]; then
    echo "test: these tracked files read a folder beside the repository, which a clone does not have:" >&2
    echo "$outside" >&2
    exit 1
  fi
fi

step "release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

step "sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELKOR_GUI=OFF -DZELKOR_BENCH=OFF \
  -DZELKOR_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs" --target unit_tests

step "fuzz build"
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELKOR_GUI=OFF -DZELKOR_BENCH=OFF -DZELKOR_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"

step "test build for end-to-end tests"
cmake -S . -B build/e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKOR_BENCH=OFF \
  -DZELKOR_TEST_BUILD=ON -DZELKOR_ORIGIN=https://localhost >/dev/null
cmake --build build/e2e -j "$jobs" --target e2e_deps

status=0
step "unit, conformance and component tests"
ctest --test-dir build -L 'unit|conformance|component' -j "$jobs" || status=1
step "unit tests under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -L unit -j "$jobs" || status=1
step "fuzz targets"
ctest --test-dir build/fuzz -L fuzz -j "$jobs" || status=1
step "end-to-end tests and test-build component tests"
ctest --test-dir build/e2e -L 'e2e|testbuild' -j "$jobs" || status=1
exit $status
