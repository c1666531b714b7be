#!/usr/bin/env bash
# Runs the Linux program under an Xvfb of its own and drives it with xdotool: the typical
# road, Stop Search on a large tree, Cancel and Cancel at start-up, a pick by hand, and a
# malformed drive table. Screenshots of every step land in build/gui-linux/screens/.
# Usage: scripts/test-linux-gui.sh [CASE...]
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

for tool in Xvfb xdotool import xdpyinfo python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

cmake --preset release >/dev/null || exit 1
cmake --build --preset release --target kestrune-updater >/dev/null || exit 1
EXE=$ROOT/build/release/src/platform/fltk/kestrune-updater
[ -x "$EXE" ] || { echo "no $EXE" >&2; exit 1; }

WORK=$ROOT/build/gui-linux
SHOTS=$WORK/screens
mkdir -p "$WORK"
rm -rf "$SHOTS" "$WORK"/case-*
mkdir -p "$SHOTS"
TREE=$WORK/tree
if [ ! -f "$TREE.manifest.txt" ]; then
    rm -rf "$TREE"
    python3 "$ROOT/../shared/bench/gen_tree.py" "$TREE" >/dev/null || exit 1
fi

# A display nobody uses.
XVFB_PID=""
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT
for n in $(seq 90 190); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
        xdpyinfo -display ":$n" >/dev/null 2>&1 && break
        sleep 0.1
    done
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"
        break
    fi
    kill "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
done
[ -n "$XVFB_PID" ] || { echo "could not start Xvfb" >&2; exit 1; }

. tests/gui/linux/sandbox.sh
. tests/gui/linux/lib.sh
. tests/gui/linux/cases.sh

[ $# -gt 0 ] && CASES=("$@")
passed=0
failed=0
for CASE in "${CASES[@]}"; do
    FAILURES=()
    echo "[ RUN  ] $CASE"
    "case_$CASE"
    # Nothing of a case may outlive it.
    [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
    PID=""
    if [ ${#FAILURES[@]} -eq 0 ]; then
        echo "[  OK  ] $CASE"
        passed=$((passed + 1))
    else
        echo "[ FAIL ] $CASE"
        failed=$((failed + 1))
    fi
done
echo "Screenshots: $SHOTS"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
