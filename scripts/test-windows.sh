#!/usr/bin/env bash
# Runs the Windows build under Wine on the end-to-end cases: every case of test_e2e that
# tests/windows/wine_excluded_cases.txt does not name, then test_windows, which runs each of its
# cases with the native build and the Windows build and compares them. One Wine server, kept alive
# for the whole run in a prefix of the build's own, serves every run and is stopped at the end.
#
#   scripts/test-windows.sh EXE TEST_DIR    EXE the Windows build, TEST_DIR the configured test build
set -euo pipefail

exe=$(realpath "$1")
test_dir=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)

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
wineserver -p
# The first run sets up the prefix (seconds); no case pays for it.
wine "$exe" /version >/dev/null 2>&1 || true

# The excluded cases as a negative gtest filter.
excluded=$(grep -v -e '^#' -e '^[[:space:]]*$' "$root/tests/windows/wine_excluded_cases.txt" | paste -sd: -)

status=0
"$test_dir/tests/test_e2e" --gtest_filter="-$excluded" --gtest_brief=0 || status=1
"$test_dir/tests/test_windows" || status=1
echo "test-windows: $(( $(date +%s) - start )) s under Wine"
exit $status
