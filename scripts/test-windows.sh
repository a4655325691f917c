#!/usr/bin/env bash
# Runs the Windows build under Wine on the end-to-end cases: every case of test_e2e that
# tests/windows/wine_excluded_cases.txt does not name, then the cases of test_windows, which run the
# native build and the Windows build in turn and compare them. Each case runs in a process of its
# own (a case that crashes ends only itself; one that hangs is ended after 15 minutes), JOBS at a
# time, with its log in build/wine-results/; the table of cases and their results ends the output.
# One Wine server, kept alive for the whole run in a prefix of the build's own, serves every run
# and is stopped at the end.
#
#   scripts/test-windows.sh EXE TEST_DIR    EXE the Windows build, TEST_DIR the built test folder
set -euo pipefail

exe=$(realpath "$1")
test_dir=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
results="$root/build/wine-results"

for program in wine wineserver; do
  command -v "$program" >/dev/null 2>&1 || { echo "test-windows: $program is not installed" >&2; exit 1; }
done

export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer: the prefix serves console programs only.
export WINEDLLOVERRIDES="mscoree,mshtml="
export KESTO_E2E_BINARY="$exe" KESTO_E2E_RUNNER=wine

stop_server() { wineserver -k 2>/dev/null || true; }
trap stop_server EXIT
start=$(date +%s)
mkdir -p "$WINEPREFIX"
wineserver -p || echo "test-windows: no Wine server kept alive; each run starts its own" >&2
# The first run sets up the prefix (seconds) and starts Wine's own background processes, which keep
# the outputs they were started with: no case pays for the one, and no case's pipes are held by the
# other.
wine "$exe" /version >/dev/null 2>&1 || true

# Gives "program case" for each case of the program that the filter selects.
cases_of() {
  "$test_dir/tests/$1" --gtest_list_tests --gtest_filter="$2" |
    awk -v program="$1" '/^[^ ]/ { suite = $1 } /^  / { print program " " suite $1 }'
}

# Runs one case and gives its line of the table.
run_case() {
  local program=$1 name=$2 log="$results/$2.log" began=$SECONDS result
  if timeout 900 "$test_dir/tests/$program" --gtest_filter="$name" >"$log" 2>&1; then
    result=passed
    grep -q '^\[  SKIPPED \]' "$log" && result=skipped
  else
    result=FAILED
  fi
  printf '%-8s %4ss  %s\n' "$result" $((SECONDS - began)) "$name"
}
export -f run_case
export test_dir results

excluded=$(grep -v -e '^#' -e '^[[:space:]]*$' "$root/tests/windows/wine_excluded_cases.txt" | paste -sd: -)
rm -rf "$results"
mkdir -p "$results"
{ cases_of test_e2e "-$excluded"; cases_of test_windows '*'; } |
  xargs -P "$jobs" -L 1 bash -c 'run_case "$0" "$1"' | tee "$results/table.txt"

# The start of each failed case's log, so that a CI log shows what differs.
for name in $(awk '$1 == "FAILED" { print $3 }' "$results/table.txt"); do
  echo "=== $name"
  head -n 60 "$results/$name.log"
done
echo "test-windows: $(grep -c '^passed' "$results/table.txt") passed, $(grep -c '^skipped' "$results/table.txt") skipped," \
     "$(grep -c '^FAILED' "$results/table.txt") failed in $(( $(date +%s) - start )) s; logs in $results"
! grep -q '^FAILED' "$results/table.txt"
