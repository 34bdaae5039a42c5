#!/usr/bin/env bash
# Builds the unit tests of the layers that read outside input (HTTP framing and the listener, the
# INI and language readers, the SQL dialect, the report templates, times and numbers) with
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their own and runs them.
# The layers above them (data, pages, server) need the whole program and stay out, so that the
# job costs CI a few minutes, not a second full build.
#   tools/sanitize-tests.sh [layer...]   default: util settings engine report web
#   build folder: build-asan (HOURWICK_ASAN_BUILD_DIR)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${HOURWICK_ASAN_BUILD_DIR:-$ROOT/build-asan}"
FLAGS="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"
LAYERS=("$@")
[[ ${#LAYERS[@]} -gt 0 ]] || LAYERS=(util settings engine report web)

LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$FLAGS" "${LAUNCHER[@]}" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" ${HOURWICK_CMAKE_ARGS_ASAN:-} >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${LAYERS[@]/#/unit_}"

export HOURWICK_COMMON_DIR="$(mktemp -d)"
trap 'rm -rf "$HOURWICK_COMMON_DIR"' EXIT
export HOURWICK_TEST=1
# Memory errors, undefined behaviour and leaks at the test programs' exit stop the job; the
# suppression file names the libraries' own process-lifetime allocations.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$ROOT/tools/sanitize-suppressions.txt"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
for layer in "${LAYERS[@]}"; do
  program="$(find "$BUILD/tests" -type f -name "unit_$layer" -perm -u+x | head -n 1)"
  [[ -n "$program" ]] || { echo "sanitize-tests: unit_$layer was not built" >&2; exit 1; }
  echo "== unit_$layer"
  (cd "$(dirname "$program")" && "$program" --gtest_brief=1) || failed+=("unit_$layer")
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "sanitize-tests: failed: ${failed[*]}" >&2
  exit 1
fi
