#!/usr/bin/env bash
# Packing: kesto's module packer (bench_pack, in process) against the whole process of
# `jlha a` on the same bytes, side by side: rate in MB/s (1 MB = 2^20 bytes) and packed size.
# Usage: bench/compare.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bench="$build/bench_pack"
[ -x "$bench" ] || { echo "no $bench: build with Google Benchmark first (make build)"; exit 1; }
command -v jlha >/dev/null || { echo "jlha is not installed"; exit 1; }
command -v lhasa >/dev/null || { echo "lhasa is not installed (needed to read jlha's sizes)"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed (needed to read bench_pack's figures)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-corpus "$work/corpus"
"$bench" --benchmark_format=json --benchmark_min_time=1 2>/dev/null > "$work/ours.json"

# Gives "cpu_ms packed unpacked" of one benchmark of bench_pack.
ours() {
  python3 - "$work/ours.json" "pack/$1" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] == sys.argv[2]:
        print(b["cpu_time"], int(b["packed_bytes"]), int(b["unpacked_bytes"]))
PY
}

# Gives "wall_ms cpu_ms packed" of one run of jlha over the files of an item.
theirs() {
  local dir="$work/corpus/$1" start end times packed
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -o "$work/time" -f "%U %S" jlha a "$work/$1.lzh" * >/dev/null 2>&1)
  end=$(date +%s%N)
  times=$(tail -1 "$work/time")
  packed=$(lhasa v "$work/$1.lzh" | awk '$1 == "Total" { print $4 }')
  echo "$(( (end - start) / 1000000 )) $(echo "$times" | awk '{ printf "%d", ($1 + $2) * 1000 }') $packed"
}

printf '%-12s %10s | %12s %10s | %12s %12s %10s | %8s\n' \
  item bytes "kesto MB/s" "packed" "jlha MB/s" "jlha cpu" "packed" "speed x"
for item in $(ls "$work/corpus"); do
  read -r our_ms our_packed unpacked < <(ours "$item")
  read -r their_wall their_cpu their_packed < <(theirs "$item")
  awk -v item="$item" -v n="$unpacked" -v om="$our_ms" -v op="$our_packed" \
      -v tw="$their_wall" -v tc="$their_cpu" -v tp="$their_packed" 'BEGIN {
    mb = n / 1048576
    ours = mb / (om / 1000); wall = mb / (tw / 1000); cpu = (tc > 0) ? mb / (tc / 1000) : 0
    printf "%-12s %10d | %12.2f %10d | %12.2f %12.2f %10d | %8.1f\n", item, n, ours, op, wall, cpu, tp, ours / wall
  }'
done
echo "kesto: CPU time per packing in process; jlha: whole process (JVM start included), wall clock and CPU."
