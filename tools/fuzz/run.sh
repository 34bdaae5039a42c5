#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own, then runs each for a bounded time on its kept corpus.
#   tools/fuzz/run.sh [seconds-per-target=60] [target...]
# The corpus grows in tools/fuzz/corpus/<target>/ and is merged down to the inputs that add
# coverage; a crash leaves its input in tools/fuzz/crashes/ and the run ends with status 1.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${HOURWICK_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
EACH="${1:-60}"
shift || true
TARGETS=("$@")
if ((${#TARGETS[@]} == 0)); then
  TARGETS=(fuzz_dialect fuzz_template fuzz_expression fuzz_http fuzz_ini fuzz_lng fuzz_time)
fi

CLANG="$(command -v clang++-14 || command -v clang++)"
CLANG_C="$(command -v clang-14 || command -v clang)"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOURWICK_FUZZ=ON -DHOURWICK_TESTS=OFF \
  -DCMAKE_C_COMPILER="$CLANG_C" -DCMAKE_CXX_COMPILER="$CLANG" "${LAUNCHER[@]}" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]}"

# Seeds that are our own files: shipped report templates and language files.
seeds_of() {
  case "$1" in
    fuzz_template) echo "$ROOT/Data/Reports" ;;
    fuzz_lng | fuzz_ini) echo "$ROOT/Data/Languages" ;;
  esac
}

status=0
mkdir -p "$ROOT/tools/fuzz/crashes"
for target in "${TARGETS[@]}"; do
  corpus="$ROOT/tools/fuzz/corpus/${target#fuzz_}"
  mkdir -p "$corpus"
  work="$(mktemp -d)"
  seeds="$(seeds_of "$target")"
  echo "== $target: ${EACH}s"
  if ! UBSAN_OPTIONS=print_stacktrace=1 "$BUILD/tools/fuzz/$target" -max_total_time="$EACH" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$ROOT/tools/fuzz/crashes/$target-" \
      "$work" "$corpus" ${seeds:+"$seeds"} 2>"$work.log"; then
    status=1
    grep -E "ERROR|SUMMARY|artifact" "$work.log" || tail -20 "$work.log"
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added|peak_rss_mb)" "$work.log" || true
  # Keep only what adds coverage: the old corpus and this run's finds, merged.
  merged="$(mktemp -d)"
  "$BUILD/tools/fuzz/$target" -merge=1 "$merged" "$corpus" "$work" >/dev/null 2>&1 || true
  rm -rf "$corpus" && mv "$merged" "$corpus"
  rm -rf "$work" "$work.log"
done
exit $status
