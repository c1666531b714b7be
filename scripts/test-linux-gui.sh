#!/usr/bin/env bash
# Runs the Linux program under an Xvfb of its own and drives it with xdotool: the typical
# road, Stop Search on a large tree, Cancel and Cancel at start-up, a pick by hand, a
# malformed drive table, and what a person sees (captions, status lines, the summary, the
# window's place). Screenshots of every step land in build/gui-linux/screens/.
# Usage: scripts/test-linux-gui.sh [CASE...]   (cases: see CASES in tests/gui/linux/cases.sh)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

for tool in Xvfb xdotool import xdpyinfo python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 1; }
done

# KESTRUNE_UPDATER_EXE runs the cases against another build (the sanitizers' one, say).
if [ -n "${KESTRUNE_UPDATER_EXE:-}" ]; then
    EXE=$(realpath "$KESTRUNE_UPDATER_EXE")
else
    cmake --preset release >/dev/null || exit 1
    cmake --build --preset release --target kestrune-updater >/dev/null || exit 1
    EXE=$ROOT/build/release/src/platform/fltk/kestrune-updater
fi
[ -x "$EXE" ] || { echo "no $EXE" >&2; exit 1; }
# The measure of the status lines in the window's fonts, from the release build either way.
cmake --preset release >/dev/null || exit 1
cmake --build --preset release --target kestrune-status-fit >/dev/null || exit 1
FIT=$ROOT/build/release/tests/gui/linux/kestrune-status-fit

WORK=$ROOT/build/gui-linux
SHOTS=$WORK/screens
mkdir -p "$WORK"
rm -rf "$SHOTS" "$WORK"/case-*
mkdir -p "$SHOTS"
TREE=$WORK/tree
# The large tree for Stop Search: the benchmarks' tree.
if [ ! -f "$TREE.manifest.txt" ]; then
    rm -rf "$TREE"
    python3 bench/gen_tree.py "$TREE" >/dev/null || exit 1
fi

. tests/gui/linux/sandbox.sh
. tests/gui/linux/lib.sh
. tests/gui/linux/cases.sh

XVFB_PID=""
cleanup() {
    [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT
start_xvfb || exit 1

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
