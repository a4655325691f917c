#!/bin/bash
# Prints, side by side, KESTO's lh5 decoding rate (in memory, from bench_decode) and the
# whole-process rate of "lhasa t" and "7zz t" on the same archive, made by jlha from the
# benchmark's mixed corpus.
#   bench/compare.sh [build folder with bench/bench_decode] [runs]
set -euo pipefail

build=${1:-build/release}
runs=${2:-5}
bench="$build/bench/bench_decode"
[ -x "$bench" ] || bench="$build/bench_decode"
if [ ! -x "$bench" ]; then
    echo "no bench_decode under $build (build it first: make build)" >&2
    exit 1
fi
for tool in jlha lhasa 7zz; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-corpus "$work/corpus.bin"
(cd "$work" && jlha a corpus.lzh corpus.bin >/dev/null 2>&1)
size=$(stat -c %s "$work/corpus.bin")
packed=$(stat -c %s "$work/corpus.lzh")

# Gives the best of the runs of a command, as seconds of wall time and of CPU time (user + system).
best_time() {
    local best_wall="" best_cpu="" line wall cpu
    for ((i = 0; i < runs; i++)); do
        line=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
        wall=$(echo "$line" | awk '{print $1}')
        cpu=$(echo "$line" | awk '{print $2 + $3}')
        best_wall=$(awk -v a="$wall" -v b="${best_wall:-$wall}" 'BEGIN {print (a < b) ? a : b}')
        best_cpu=$(awk -v a="$cpu" -v b="${best_cpu:-$cpu}" 'BEGIN {print (a < b) ? a : b}')
    done
    echo "$best_wall $best_cpu"
}

rate() { awk -v bytes="$size" -v s="$1" 'BEGIN { if (s > 0) printf "%.1f", bytes / s / 1e6; else print "inf" }'; }

# KESTO: the benchmark's own figures (CPU time per decode of the whole member).
csv=$(KESTO_BENCH_ARCHIVE="$work/corpus.lzh" "$bench" --benchmark_format=csv \
      --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null)
kesto_rate() {
    echo "$csv" | awk -F, -v name="\"$1_mean\"" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"MB/s\"" || $i == "MB/s") col = i; next }
        $1 == name && col { printf "%.1f", $col }'
}

read -r lhasa_wall lhasa_cpu <<<"$(best_time lhasa t "$work/corpus.lzh")"
read -r sz_wall sz_cpu <<<"$(best_time 7zz t "$work/corpus.lzh")"

echo "corpus: $size bytes, archive $packed bytes (jlha, -lh5-); best of $runs runs; MB = 10^6 bytes"
printf '%-34s %12s %12s\n' "decoder" "MB/s (wall)" "MB/s (CPU)"
printf '%-34s %12s %12s\n' "kesto decode (in memory)" "-" "$(kesto_rate BM_Decode)"
printf '%-34s %12s %12s\n' "kesto decode + CRC (in memory)" "-" "$(kesto_rate BM_DecodeWithCrc)"
printf '%-34s %12s %12s\n' "lhasa t (whole process)" "$(rate "$lhasa_wall")" "$(rate "$lhasa_cpu")"
printf '%-34s %12s %12s\n' "7zz t (whole process)" "$(rate "$sz_wall")" "$(rate "$sz_cpu")"
