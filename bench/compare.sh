#!/bin/bash
# Prints KESTO's codec figures side by side with independent LZH tools on the same data.
# Decoding: the lh5 decoding rate (in memory, from bench_decode, on the mixed corpus and on each
# kind of data in it, beside zlib's inflate) and the whole-process rate of
# "lhasa t" and "7zz t" on the same archive, made by jlha from the benchmark's mixed corpus.
# Packing: the module packer's rate and packed size (in process, from bench_pack) and the
# whole-process rate and packed size of "jlha a" on the same files.
#   bench/compare.sh [build folder with the bench_* programs] [runs]
set -euo pipefail

build=${1:-build/bench}
runs=${2:-5}
bench="$build/bench/bench_decode"
[ -x "$bench" ] || bench="$build/bench_decode"
if [ ! -x "$bench" ]; then
    echo "no bench_decode under $build (build it first: make bench-build)" >&2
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

# The in-process figures are taken on one CPU where taskset is there: a benchmark that the
# scheduler moved between CPUs varied by a fifth from one run to the next.
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(($(nproc) - 1))")

# KESTO: the benchmark's own figures (CPU time per decode of the whole member), and zlib's inflate
# on the same bytes where the benchmark was built with zlib.
csv=$(KESTO_BENCH_ARCHIVE="$work/corpus.lzh" "${pin[@]}" "$bench" --benchmark_format=csv \
      --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null)
# The benchmark's groups (all option ROMs, the VGA ones, the network ones, binaries, text), each
# packed by jlha by itself.
groups_csv=$("${pin[@]}" "$bench" --benchmark_filter=/ --benchmark_format=csv \
      --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null)
# Gives the mean MB/s of a benchmark from the figures of the mixed corpus, or from those given.
kesto_rate() {
    echo "${2:-$csv}" | awk -F, -v name="\"$1_mean\"" '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"MB/s\"" || $i == "MB/s") col = i; next }
        $1 == name && col { printf "%.1f", $col }'
}

read -r lhasa_wall lhasa_cpu <<<"$(best_time lhasa t "$work/corpus.lzh")"
read -r sz_wall sz_cpu <<<"$(best_time 7zz t "$work/corpus.lzh")"

echo "corpus: $size bytes, archive $packed bytes (jlha, -lh5-); best of $runs runs; MB = 10^6 bytes"
printf '%-34s %12s %12s\n' "decoder" "MB/s (wall)" "MB/s (CPU)"
printf '%-34s %12s %12s\n' "kesto decode (in memory)" "-" "$(kesto_rate BM_Decode)"
printf '%-34s %12s %12s\n' "kesto decode + CRC (in memory)" "-" "$(kesto_rate BM_DecodeWithCrc)"
zlib_rate=$(kesto_rate BM_InflateZlib)
[ -n "$zlib_rate" ] && printf '%-34s %12s %12s\n' "zlib inflate (in memory)" "-" "$zlib_rate"
for group in option_roms vga_roms network_roms binary text; do
    ours=$(kesto_rate "BM_Decode/$group" "$groups_csv")
    theirs=$(kesto_rate "BM_InflateZlib/$group" "$groups_csv")
    [ -n "$ours" ] || continue
    printf '%-34s %12s %12s\n' "kesto decode, $group only" "-" "$ours"
    [ -n "$theirs" ] && printf '%-34s %12s %12s   (kesto / zlib %s)\n' "zlib inflate, $group only" "-" "$theirs" \
        "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
done
printf '%-34s %12s %12s\n' "lhasa t (whole process)" "$(rate "$lhasa_wall")" "$(rate "$lhasa_cpu")"
printf '%-34s %12s %12s\n' "7zz t (whole process)" "$(rate "$sz_wall")" "$(rate "$sz_cpu")"

# Packing ---------------------------------------------------------------------------------
pack_bench="$build/bench_pack"
[ -x "$pack_bench" ] || pack_bench="$build/bench/bench_pack"
if [ ! -x "$pack_bench" ]; then
    echo "no bench_pack under $build (build it first: make bench-build)" >&2
    exit 1
fi
command -v python3 >/dev/null || { echo "python3 is not installed (it reads bench_pack's figures)" >&2; exit 1; }
"$pack_bench" --write-corpus "$work/pack"
"$pack_bench" --benchmark_format=json --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true 2>/dev/null > "$work/pack.json"

# Gives "cpu_seconds packed unpacked" of one item of bench_pack (mean of the runs).
kesto_pack() {
    python3 - "$work/pack.json" "pack/$1_mean" <<'PY'
import json, sys
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b["name"] == sys.argv[2]:
        print(b["cpu_time"] * scale[b["time_unit"]], int(b["packed_bytes"]), int(b["unpacked_bytes"]))
PY
}

# Gives the packed size of the members of an archive, from lhasa's listing.
archive_packed() { lhasa v "$1" | awk '$1 == "Total" { print $4 }'; }

echo
echo "packing: each item's files packed one member each; best of $runs runs for jlha; MB = 10^6 bytes"
printf '%-12s %9s | %10s %9s | %11s %10s %9s | %7s %7s\n' \
    item bytes "kesto MB/s" packed "jlha MB/s" "(CPU)" packed "x wall" "x CPU"
for item in $(ls "$work/pack"); do
    read -r kesto_cpu kesto_packed unpacked <<<"$(kesto_pack "$item")"
    read -r jlha_wall jlha_cpu <<<"$(best_time bash -c "cd '$work/pack/$item' && rm -f '$work/$item.lzh' && jlha a '$work/$item.lzh' *")"
    awk -v item="$item" -v n="$unpacked" -v kc="$kesto_cpu" -v kp="$kesto_packed" \
        -v jw="$jlha_wall" -v jc="$jlha_cpu" -v jp="$(archive_packed "$work/$item.lzh")" 'BEGIN {
        ours = n / kc / 1e6; wall = n / jw / 1e6; cpu = (jc > 0) ? n / jc / 1e6 : 0
        printf "%-12s %9d | %10.1f %9d | %11.1f %10.1f %9d | %7.1f %7.1f\n", item, n, ours, kp, wall, cpu, jp,
            ours / wall, (cpu > 0) ? ours / cpu : 0
    }'
done
echo "kesto: CPU time of packing in process; jlha: whole process (JVM start included);"
echo "x wall / x CPU: kesto's rate over jlha's by wall clock / by CPU time (all its threads)."
