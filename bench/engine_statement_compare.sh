#!/usr/bin/env bash
# Two builds of engine_statement_bench side by side, per statement kind:
#
#   bench/engine_statement_compare.sh BEFORE AFTER [runs=5] [rounds=5]
#       runs both programs in turn, `runs` times each, on one CPU (BENCH_CPU, default 8), and
#       prints the median over the runs of each kind's median time per statement
#   bench/engine_statement_compare.sh --callgrind BEFORE AFTER [rounds=2] [logins=300]
#       runs both once under callgrind and prints the instructions per statement of each kind
#
# Either way the digests of the values read must agree, or the script says which differ.
set -euo pipefail

CALLGRIND=0
if [[ "${1:-}" == "--callgrind" ]]; then
  CALLGRIND=1
  shift
fi
BEFORE="${1:?usage: engine_statement_compare.sh [--callgrind] BEFORE AFTER [runs|rounds] [rounds|logins]}"
AFTER="${2:?usage: engine_statement_compare.sh [--callgrind] BEFORE AFTER [runs|rounds] [rounds|logins]}"
CPU="${BENCH_CPU:-8}"
OUT="$(mktemp -d /tmp/hw-stmt-compare-XXXXXX)"
trap 'rm -rf "$OUT"' EXIT

if [[ $CALLGRIND -eq 1 ]]; then
  ROUNDS="${3:-2}"
  LOGINS="${4:-300}"
  for side in before after; do
    bin="$BEFORE"; [[ $side == after ]] && bin="$AFTER"
    mkdir -p "$OUT/$side"
    taskset -c "$CPU" valgrind --tool=callgrind --collect-atstart=no \
      --callgrind-out-file="$OUT/$side/cg.out" "$bin" "$ROUNDS" "$LOGINS" >"$OUT/$side.txt" 2>"$OUT/$side.err"
    # One profile per kind and round: its trigger names the kind, its totals the instructions.
    for f in "$OUT/$side"/cg.out.*; do
      kind="$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")"
      total="$(sed -n 's/^totals: //p' "$f")"
      [[ -n "$kind" ]] && echo "$kind $total"
    done | awk '{ s[$1] += $2 } END { for (k in s) print k, s[k] }' >"$OUT/$side.ir"
  done
  printf '%-22s %14s %14s %8s\n' statement "before_Ir" "after_Ir" "after/before"
  while read -r kind _ _ count _; do
    [[ "$kind" == statement ]] && continue
    b="$(awk -v k="$kind" '$1 == k { print $2 }' "$OUT/before.ir")"
    a="$(awk -v k="$kind" '$1 == k { print $2 }' "$OUT/after.ir")"
    awk -v k="$kind" -v b="$b" -v a="$a" -v n="$count" \
      'BEGIN { printf "%-22s %14.0f %14.0f %8.2f\n", k, b / n, a / n, a / b }'
  done <"$OUT/before.txt"
else
  RUNS="${3:-5}"
  ROUNDS="${4:-5}"
  for ((r = 1; r <= RUNS; ++r)); do
    taskset -c "$CPU" "$BEFORE" "$ROUNDS" >"$OUT/before.$r.txt" 2>/dev/null
    taskset -c "$CPU" "$AFTER" "$ROUNDS" >"$OUT/after.$r.txt" 2>/dev/null
  done
  printf '%-22s %12s %12s %8s   (median of %d runs of each, us per statement)\n' statement before after "after/before" "$RUNS"
  while read -r kind _; do
    [[ "$kind" == statement ]] && continue
    med() { awk -v k="$kind" '$1 == k { print $2 }' "$OUT"/"$1".*.txt | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    b="$(med before)"
    a="$(med after)"
    awk -v k="$kind" -v b="$b" -v a="$a" 'BEGIN { printf "%-22s %12.2f %12.2f %8.2f\n", k, b, a, a / b }'
  done <"$OUT/before.1.txt"
  cp "$OUT/before.1.txt" "$OUT/before.txt"
  cp "$OUT/after.1.txt" "$OUT/after.txt"
fi

# The values read must not depend on the build.
if ! diff <(awk 'NR > 1 { print $1, $5 }' "$OUT/before.txt") <(awk 'NR > 1 { print $1, $5 }' "$OUT/after.txt") >/dev/null; then
  echo "DIGESTS DIFFER:"
  diff <(awk 'NR > 1 { print $1, $5 }' "$OUT/before.txt") <(awk 'NR > 1 { print $1, $5 }' "$OUT/after.txt") || true
  exit 1
fi
echo "digests of the values read: identical"
