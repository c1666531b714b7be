#!/usr/bin/env bash
# Builds the benchmark driver (optimised) and runs every benchmark side by side; the window
# benchmark runs under an Xvfb of its own. Trees and copy files go to build/bench-work
# (never committed). The cold rows need root; fd's rows need the fd-find package.
# Usage: bench/run.sh [--rounds N] [--cold-rounds N] [--only-read-ahead | --only-window | --only-floor]
#                     [--floor-threads N] [--trees 32000,320000] [--wine]
#   --wine   also the Windows driver (x64, mingw-w64) under Wine, in a prefix of its own
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
cmake -S bench -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target scan_bench raw_lister >/dev/null
. tests/gui/linux/lib.sh
XVFB_PID=""
WINESERVER=""
# Leaves the run's status as it was: a server that has already ended is no failure.
cleanup() {
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    if [ -n "$WINESERVER" ]; then "$WINESERVER" -k >/dev/null 2>&1 || true; fi
    wait 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb
ARGS=()
EXTRA=()
for arg in "$@"; do
    if [ "$arg" = --wine ]; then
        cmake -S bench -B build/bench-win64 -G Ninja --toolchain "$ROOT/cmake/mingw-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build build/bench-win64 --target scan_bench >/dev/null
        . scripts/wine-prefix.sh
        wine_find_tools "$ROOT/build/bench-wineprefix"
        WINESERVER=$wineserver
        # A new prefix's server stays a few seconds after wineboot; the one that persists
        # through the benchmark can start only once it has gone.
        if [ ! -d "$WINEPREFIX" ]; then
            "$wine64" wineboot -i >/dev/null 2>&1
            "$wineserver" -w
        fi
        "$wineserver" -p60 >/dev/null 2>&1 </dev/null
        EXTRA=(--wine-bench "$ROOT/build/bench-win64/scan_bench.exe")
    else
        ARGS+=("$arg")
    fi
done
python3 bench/run.py "$ROOT/build/bench" "$ROOT/build/bench-work" "${ARGS[@]}" "${EXTRA[@]}"
