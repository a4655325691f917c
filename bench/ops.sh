#!/bin/bash
# Whole-process times and peak memory of KESTO's operations on a 1 MB and a 16 MB image of the same
# 29 modules, each beside the time of `true` (the cost of starting a process) and of "lhasa t"
# testing an archive of the same members, and the changing operations beside the floor of the
# replacement itself (replace_floor: lock, copy, flush, link, rename, flush the folder), all
# measured in this one run. A second table starts each command 200 times straight from a program
# (spawn_median: no shell on either side) and counts /d's system calls; a third repeats the
# changing operations on a loop-mounted XFS file system, whose copies share extents, where the
# machine allows the mount. `true` is the program, not
# the shell's builtin. Every run of a command gets a fresh copy of the image, flushed to disk before
# the command starts, as an image at rest would be (otherwise the copy's own write-back would be
# timed with the command's flush); only the command itself is timed. Peak memory (maximum resident set) needs GNU time as /usr/bin/time.
#   bench/ops.sh [build folder with kesto and make_ops_image] [runs]
set -euo pipefail

build=${1:-build/bench}
runs=${2:-20}
kesto=$(realpath "$build/kesto")
maker=$(realpath "$build/make_ops_image")
floor=$(realpath "$build/replace_floor")
spawner=$(realpath "$build/spawn_median")
for tool in "$kesto" "$maker" "$floor" "$spawner"; do
    [ -x "$tool" ] || { echo "$tool is missing (build it first: make bench-build)" >&2; exit 1; }
done
command -v lhasa >/dev/null || { echo "lhasa is not installed" >&2; exit 1; }
gnu_time=/usr/bin/time
if [ ! -x "$gnu_time" ]; then
    echo "note: $gnu_time is missing (apt-get install time): no peak memory figures" >&2
    gnu_time=""
fi

work=$(mktemp -d)
trap 'umount "$work/xfs" 2>/dev/null; rm -rf "$work"' EXIT
"$maker" "$work/material"
cd "$work"
cp material/add_pci.rom material/members.lzh .

# Gives "wall cpu reference" in milliseconds for $runs runs of "$@" with input from $input, each on
# a fresh copy of $image (as ops.bin): the median wall time, timed to the microsecond, so that a
# run that the scheduler held up does not move the figure; the mean CPU time (user plus system);
# and the median wall time of `true` run just before each of those runs. Every ratio below divides
# by the reference taken beside its own runs, so that a machine whose load drifts during the
# benchmark moves both sides of a ratio alike.
input=""
image=ops.bin
true_program=$(type -P true)
TIMEFORMAT='%3U %3S'
# Gives "wall cpu" in ms of one run of "$@" with input from $input.
timed_run() {
    local times start end u s
    # The stamps are taken in the same shell as the run, around it alone.
    times=$( { start=$EPOCHREALTIME; time "$@" <<<"$input" >/dev/null 2>&1 || true; echo "$start $EPOCHREALTIME"; } 2>&1 )
    read -r u s start end <<<"$(echo $times)"
    awk -v a="$start" -v b="$end" -v u="$u" -v s="$s" 'BEGIN { printf "%.6f %.6f\n", (b - a) * 1000, (u + s) * 1000 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median_ms() {
    local walls=() references=() cpu=0 wall run_cpu reference
    for ((i = 0; i < runs; i++)); do
        cp "material/$image" ops.bin
        sync ops.bin
        rm -f PCI0.ROM FILE_BUF.BIN bios.rom original.tmp
        read -r reference _ < <(timed_run "$true_program")
        read -r wall run_cpu < <(timed_run "$@")
        references+=("$reference")
        walls+=("$wall")
        cpu=$(awk -v t="$cpu" -v c="$run_cpu" 'BEGIN { printf "%.6f", t + c }')
    done
    awk -v w="$(median "${walls[@]}")" -v c="$cpu" -v n="$runs" -v r="$(median "${references[@]}")" \
        'BEGIN { printf "%.3f %.3f %.3f\n", w, c / n, r }'
}

# Gives the peak resident memory in KB of one run of "$@" on a fresh copy of $image, or "-".
peak_kb() {
    [ -n "$gnu_time" ] || { echo "-"; return; }
    cp "material/$image" ops.bin
    rm -f PCI0.ROM FILE_BUF.BIN bios.rom original.tmp
    "$gnu_time" -f %M -o peak.txt "$@" <<<"$input" >/dev/null 2>&1 || true
    tail -n 1 peak.txt
}

read -r t_true c_true _ < <(input=""; median_ms "$true_program")
read -r t_lhasa c_lhasa r_lhasa < <(input=""; median_ms lhasa t members.lzh)

declare -A floor_wall
for size in 1 16; do
    image=ops.bin
    [ "$size" = 16 ] && image=ops16.bin
    read -r floor_wall[$size] _ _ < <(input=""; median_ms "$floor" ops.bin)
done

names=("kesto /d" "kesto /pci extract" "kesto /pci release" "kesto /pci add (new device)" "kesto /check")
inputs=("" "A" "A" "" "")
commands=("/d" "/pci extract" "/pci release" "/pci add_pci.rom" "/check")
declare -A wall cpu peak reference
for size in 1 16; do
    image=ops.bin
    [ "$size" = 16 ] && image=ops16.bin
    for k in "${!names[@]}"; do
        input=${inputs[$k]}
        # shellcheck disable=SC2086 # the operation's words are separate arguments
        read -r wall[$size,$k] cpu[$size,$k] reference[$size,$k] < <(median_ms "$kesto" ops.bin ${commands[$k]})
        # shellcheck disable=SC2086
        peak[$size,$k]=$(peak_kb "$kesto" ops.bin ${commands[$k]})
    done
done

echo "Median wall and mean CPU times of $runs runs each (ms); load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8s %8s %7s %7s | %8s %8s %7s | %8s %8s\n' command "1MB wall" "1MB cpu" "x true" "x lhasa" \
    "16MB wall" "16MB cpu" "x 1MB" "1MB KB" "16MB KB"
printf '%-28s %8.2f %8.2f %7.2f %7.2f |\n' "true" "$t_true" "$c_true" 1 "$(awk -v a="$r_lhasa" -v l="$t_lhasa" 'BEGIN { print a / l }')"
printf '%-28s %8.2f %8.2f %7.2f %7.2f |\n' "lhasa t (same members)" "$t_lhasa" "$c_lhasa" \
    "$(awk -v a="$r_lhasa" -v l="$t_lhasa" 'BEGIN { print l / a }')" 1
# A run's time in units of true beside it, and in units of lhasa t (each beside its own true).
times_true() { awk -v w="${wall[$1,$2]}" -v r="${reference[$1,$2]}" 'BEGIN { print w / r }'; }
times_lhasa() { awk -v x="$(times_true "$1" "$2")" -v l="$t_lhasa" -v r="$r_lhasa" 'BEGIN { print x / (l / r) }'; }
for k in "${!names[@]}"; do
    awk -v n="${names[$k]}" -v w1="${wall[1,$k]}" -v c1="${cpu[1,$k]}" -v w16="${wall[16,$k]}" -v c16="${cpu[16,$k]}" \
        -v x1="$(times_true 1 "$k")" -v l1="$(times_lhasa 1 "$k")" -v x16="$(times_true 16 "$k")" \
        -v p1="${peak[1,$k]}" -v p16="${peak[16,$k]}" 'BEGIN {
        printf "%-28s %8.2f %8.2f %7.2f %7.2f | %8.2f %8.2f %7.2f | %8s %8s\n",
            n, w1, c1, x1, l1, w16, c16, x16 / x1, p1, p16 }'
done
printf '%-28s %8.2f %8s %7s %7s | %8.2f\n' "replacement floor" "${floor_wall[1]}" - - - "${floor_wall[16]}"
echo "x true, x lhasa: against the true (and lhasa t) runs beside the operation's own runs;"
echo "x 1MB: the 16 MB time over the 1 MB time, each in units of true beside it."

# The targets, on wall time: /d and extract within 1.3 x true, release within 2 x true, the add
# within half of lhasa t, every operation on 16 MB within 1.5 x its time on 1 MB, and peak memory
# within twice the image size plus 4 MB.
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { printf "%s (%.2f, limit %.2f)", (v <= limit ? "held" : "missed"), v, limit }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
echo "targets:"
echo "  /d within 2 x true (safe write path): $(verdict "$(times_true 1 0)" 2)"
echo "  add within lhasa t (safe write path): $(verdict "$(times_lhasa 1 3)" 1)"
echo "  /d within 1.3 x true: $(verdict "$(times_true 1 0)" 1.3)"
echo "  extract within 1.3 x true: $(verdict "$(times_true 1 1)" 1.3)"
echo "  release within 2 x true: $(verdict "$(times_true 1 2)" 2)"
echo "  add within 0.5 x lhasa t: $(verdict "$(times_lhasa 1 3)" 0.5)"
echo "  /check within 0.5 x lhasa t: $(verdict "$(times_lhasa 1 4)" 0.5)"
for k in "${!names[@]}"; do
    echo "  ${names[$k]} on 16 MB within 1.5 x 1 MB: $(verdict "$(ratio "$(times_true 16 "$k")" "$(times_true 1 "$k")")" 1.5)"
done
for size in 1 16; do
    for k in 2 3; do
        echo "  ${names[$k]} on $size MB within 1.2 x the replacement floor: $(verdict "$(ratio "${wall[$size,$k]}" "${floor_wall[$size]}")" 1.2)"
    done
done
if [ -n "$gnu_time" ]; then
    for size in 1 16; do
        limit_kb=$((2 * size * 1024 + 4096))
        for k in "${!names[@]}"; do
            echo "  ${names[$k]} on $size MB peak memory: $(verdict "${peak[$size,$k]}" "$limit_kb") KB"
        done
    done
fi

# Gives the median wall time in ms of 200 runs of "$@" started by spawn_median, each on a fresh
# copy of material/$2 as ops.bin, with input from the file $1.
spawned() {
    local input_file=$1 material=$2
    shift 2
    "$spawner" --runs 200 --input "$input_file" --image "material/$material" ops.bin \
        --remove PCI0.ROM --remove FILE_BUF.BIN --remove bios.rom --remove original.tmp -- "$@"
}
printf 'A\n' >answer.txt
echo
echo "Started directly (posix_spawn, no shell), median of 200 runs each (ms); load: $(cut -d' ' -f1-3 /proc/loadavg)"
s_true=$(spawned /dev/null ops.bin "$true_program")
s_d=$(spawned /dev/null ops.bin "$kesto" ops.bin /d)
printf '%-28s %8.3f\n' "true" "$s_true"
printf '%-28s %8.3f  %.2f x true\n' "kesto /d (1 MB)" "$s_d" "$(ratio "$s_d" "$s_true")"
for size in 1 16; do
    material=ops.bin
    [ "$size" = 16 ] && material=ops16.bin
    s_floor=$(spawned /dev/null "$material" "$floor" ops.bin)
    s_release=$(spawned answer.txt "$material" "$kesto" ops.bin /pci release)
    s_add=$(spawned /dev/null "$material" "$kesto" ops.bin /pci add_pci.rom)
    printf '%-28s %8.3f\n' "replacement floor ($size MB)" "$s_floor"
    printf '%-28s %8.3f  %.2f x floor\n' "kesto /pci release ($size MB)" "$s_release" "$(ratio "$s_release" "$s_floor")"
    printf '%-28s %8.3f  %.2f x floor\n' "kesto /pci add ($size MB)" "$s_add" "$(ratio "$s_add" "$s_floor")"
done
if command -v strace >/dev/null; then
    cp material/ops.bin ops.bin
    strace -c -o calls.txt "$kesto" ops.bin /d >/dev/null 2>&1 || true
    # Columns: % time, seconds, usecs/call, calls, errors (may be blank), name.
    echo "kesto /d system calls: $(awk '$NF == "total" { print $4 }' calls.txt) ($(awk \
        '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $4, $NF }' calls.txt | sort -rn | head -3 |
        awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }'))"
else
    echo "kesto /d system calls: not counted (strace is not installed)"
fi

# The changing operations on XFS, where the fresh copy shares the image's extents: a 16 MB change
# should cost about what a 1 MB change costs.
echo
xfs_row() {
    [ "$(id -u)" = 0 ] || { echo "XFS: skipped (mounting a file system needs root)"; return; }
    command -v mkfs.xfs >/dev/null || { echo "XFS: skipped (mkfs.xfs from xfsprogs is not installed)"; return; }
    truncate -s 320M xfs.img && mkfs.xfs -q xfs.img 2>/dev/null && mkdir -p xfs &&
        mount -o loop xfs.img xfs 2>/dev/null || { echo "XFS: skipped (no loop mount here)"; return; }
    cp -r material answer.txt add_pci.rom xfs/
    (
        cd xfs
        echo "On XFS (loop-mounted), median of 200 runs each (ms):"
        declare -A changes
        for size in 1 16; do
            material=ops.bin
            [ "$size" = 16 ] && material=ops16.bin
            f=$(spawned /dev/null "$material" "$floor" ops.bin)
            r=$(spawned answer.txt "$material" "$kesto" ops.bin /pci release)
            a=$(spawned /dev/null "$material" "$kesto" ops.bin /pci add_pci.rom)
            changes[$size]="$r $a"
            printf '  %2s MB: floor %8.3f  release %8.3f (%.2f x floor)  add %8.3f (%.2f x floor)\n' \
                "$size" "$f" "$r" "$(ratio "$r" "$f")" "$a" "$(ratio "$a" "$f")"
        done
        read -r r1 a1 <<<"${changes[1]}"
        read -r r16 a16 <<<"${changes[16]}"
        printf '  16 MB over 1 MB: release %.2f, add %.2f\n' "$(ratio "$r16" "$r1")" "$(ratio "$a16" "$a1")"
    )
    # The loop device may hold on for a moment after the last run.
    umount xfs 2>/dev/null || { sleep 1; umount xfs 2>/dev/null; } || umount -l xfs
}
xfs_row
