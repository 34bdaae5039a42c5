#!/usr/bin/env bash
# Start-up time of the server: from the process start to its "Listening on port: N" line.
# Two figures, each the median of RUNS runs: a first start on an empty program folder (the empty
# database is created) and a start on a folder that already holds it.
#   bench/server_startup.sh [path/to/hourwick] [runs]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${1:-$ROOT/build/app/hourwick}"
RUNS="${2:-9}"
APP_FILES="$(dirname "$BIN")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOURWICK_COMMON_DIR="$work/common"
mkdir -p "$HOURWICK_COMMON_DIR"

# Prints the milliseconds until the server listened on program folder $1.
time_start() {
  local app="$1" line t0 t1
  t0=$(date +%s%N)
  coproc HW { exec "$BIN" --app-dir "$app" --port 0 </dev/null 2>/dev/null; }
  local out="${HW[0]}" pid="$HW_PID"
  while IFS= read -r line <&"$out"; do
    [[ "$line" == "Listening on port: "* ]] && break
  done
  t1=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(((t1 - t0) / 1000000))
}

fresh_folder() {
  local app="$work/app-$1"
  mkdir -p "$app"
  cp -r "$APP_FILES/wwwroot" "$app/wwwroot"
  [[ -d "$APP_FILES/Installed" ]] && cp -r "$APP_FILES/Installed" "$app/Installed"
  echo "$app"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

first=()
again=()
for ((i = 0; i < RUNS; i++)); do
  app="$(fresh_folder "$i")"
  first+=("$(time_start "$app")")
  again+=("$(time_start "$app")")
done

echo "server start-up to \"Listening on port\" ($RUNS runs, milliseconds)"
echo "  empty program folder: median $(printf '%s\n' "${first[@]}" | median)  (all: ${first[*]})"
echo "  existing data folder: median $(printf '%s\n' "${again[@]}" | median)  (all: ${again[*]})"
