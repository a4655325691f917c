#!/bin/bash
# Whole-process times of KESTO's operations on a 1 MB image of 29 modules, each beside the time of
# `true` (the cost of starting a process) and of "lhasa t" testing an archive of the same members.
# `true` is the program, not the shell's builtin. Every run of a command gets a fresh copy of the
# image; only the command itself is timed.
#   bench/ops.sh [build folder with kesto and make_ops_image] [runs]
set -euo pipefail

build=${1:-build/bench}
runs=${2:-20}
kesto=$(realpath "$build/kesto")
maker=$(realpath "$build/make_ops_image")
for tool in "$kesto" "$maker"; do
    [ -x "$tool" ] || { echo "$tool is missing (build it first: make bench-build)" >&2; exit 1; }
done
command -v lhasa >/dev/null || { echo "lhasa is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" "$work/material"
cd "$work"

# Gives the mean wall time in milliseconds of running "$@" $runs times, with input from $input;
# the image is copied afresh before every run, outside the timing.
input=""
mean_ms() {
    local total=0 start end
    for ((i = 0; i < runs; i++)); do
        cp material/ops.bin ops.bin
        rm -f PCI0.ROM FILE_BUF.BIN bios.rom original.tmp
        start=$EPOCHREALTIME
        "$@" <<<"$input" >/dev/null 2>&1 || true
        end=$EPOCHREALTIME
        total=$(awk -v t="$total" -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", t + (e - s) * 1000 }')
    done
    awk -v t="$total" -v n="$runs" 'BEGIN { printf "%.3f", t / n }'
}

cp material/add_pci.rom material/members.lzh .
input="" ; t_true=$(mean_ms "$(type -P true)")
input="" ; t_lhasa=$(mean_ms lhasa t members.lzh)
input="" ; t_list=$(mean_ms "$kesto" ops.bin /d)
input="" ; t_check=$(mean_ms "$kesto" ops.bin /check)
input="A"; t_extract=$(mean_ms "$kesto" ops.bin /pci extract)
input="A"; t_release=$(mean_ms "$kesto" ops.bin /pci release)
input="" ; t_add=$(mean_ms "$kesto" ops.bin /pci add_pci.rom)

echo "1 MB image, 29 modules; mean wall time of $runs runs each (ms)"
printf '%-34s %9s %9s %9s\n' command ms "x true" "x lhasa t"
row() { awk -v n="$1" -v t="$2" -v a="$t_true" -v l="$t_lhasa" 'BEGIN { printf "%-34s %9.2f %9.2f %9.2f\n", n, t, t / a, t / l }'; }
row "true" "$t_true"
row "lhasa t (same members)" "$t_lhasa"
row "kesto /d" "$t_list"
row "kesto /check" "$t_check"
row "kesto /pci extract" "$t_extract"
row "kesto /pci release" "$t_release"
row "kesto /pci add (new device)" "$t_add"
awk -v d="$t_list" -v a="$t_add" -v c="$t_check" -v t="$t_true" -v l="$t_lhasa" 'BEGIN {
    printf "targets: /d within 2 x true: %s (%.2f); add within lhasa t: %s (%.2f); /check within lhasa t / 2: %s (%.2f)\n",
        (d <= 2 * t ? "held" : "missed"), d / t, (a <= l ? "held" : "missed"), a / l, (c <= l / 2 ? "held" : "missed"), c / l
}'
