#!/usr/bin/env bash
# Builds the program and its unit tests with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own and runs the unit tests (the browser tests need no second run).
#   tools/sanitize-tests.sh            build folder: build-asan (HOURWICK_ASAN_BUILD_DIR)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${HOURWICK_ASAN_BUILD_DIR:-$ROOT/build-asan}"
FLAGS="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" ${HOURWICK_CMAKE_ARGS_ASAN:-} >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

export HOURWICK_COMMON_DIR="$(mktemp -d)"
trap 'rm -rf "$HOURWICK_COMMON_DIR"' EXIT
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$ROOT/tools/sanitize-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" -E '^e2e$'
