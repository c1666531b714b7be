#!/usr/bin/env bash
# Builds the benchmark driver (optimised) and runs every benchmark side by side; the window
# benchmark runs under an Xvfb of its own. Trees and copy files go to build/bench-work
# (never committed). Usage: bench/run.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
cmake -S bench -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target scan_bench >/dev/null
. tests/gui/linux/lib.sh
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; wait 2>/dev/null' EXIT
start_xvfb
python3 bench/run.py "$ROOT/build/bench" "$ROOT/build/bench-work" "$@"
