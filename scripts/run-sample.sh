#!/usr/bin/env bash
# The main job: installs what is missing, builds the release preset, makes a sample
# installation set in a sandbox folder (build/sample) and runs the updater on it as the main
# program would: `kestrune-updater ABC 3`. With a display the window opens for you to answer;
# without one it runs under Xvfb, answers the questions itself and saves a screenshot of each
# step in build/sample/screens/ (the window while it searches, then each message box).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target kestrune-updater
EXE=$ROOT/build/release/src/platform/fltk/kestrune-updater

. tests/gui/linux/sandbox.sh
. tests/gui/linux/lib.sh
SB=$ROOT/build/sample
make_sandbox "$SB" "$EXE"
INSTALL=$SB/drives/c/apps/kestrune
# An archive of 32,000 folders on d: keeps the search going for a moment, long enough to see
# it at work.
(cd "$SB/drives/d/data" && mkdir -p archive/{01..20}/{01..40}/{01..40})

cat <<TEXT

The sandbox is $SB:
  c: = drives/c   (fixed)   holds the installation c:\\apps\\kestrune\\ of set ABC
  d: = drives/d   (fixed)   holds d:\\old\\, the folder stored for ABC, which no longer has it,
                            and an archive of 32,000 folders that the search walks through
  n: = drives/n   (remote)  a network drive, so the updater offers to search it
  config/Kestrune/settings.ini   the stored setting:  [ABC] ProgramPath=d:\\old\\
  updater/   the updater, with the new ABC.mdb and ABCdat.ktn beside it
What to expect: the stored folder fails its test, so the window opens and searches c: and d:;
it asks whether to search the network drives too (No), finds c:\\apps\\kestrune\\, asks
whether to update it (OK), replaces the files and says so.

TEXT

run() { (cd "$SB/updater" && . "$SB/env.sh" && exec ./kestrune-updater ABC 3); }

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "Opening the updater's window on $DISPLAY; answer its questions yourself."
    run || true
else
    SHOTS=$SB/screens
    CASE=sample
    FAILURES=()
    mkdir -p "$SHOTS"
    XVFB_PID=""
    PID=""
    trap '[ -n "$PID" ] && kill "$PID" 2>/dev/null; [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; wait 2>/dev/null' EXIT
    # Each screenshot shows only the window it is about: the updater's window, or the message
    # box that answer() has just found (its id is answer's own).
    shot() {
        import -window "${id:-root}" "$SHOTS/$CASE-$1.png" 2>/dev/null || true
    }
    start_xvfb
    echo "No display: running under Xvfb ($DISPLAY) and answering the questions myself."
    run >"$SB/output.txt" 2>&1 &
    PID=$!
    # The first screenshot catches the window while it searches.
    id=$(wait_window kestrune-updater "Kestrune ABC 3 ver. 3 Updater" 20) && sleep 0.1 && shot 0-searching
    echo "  step 1: the network question -> No";              answer "Kestrune Updater" Escape 1-network-question
    echo "  step 2: \"Update Kestrune in c:\\apps\\kestrune\\?\" -> OK"; answer "Kestrune" Return 2-confirm
    echo "  step 3: the success message -> OK";               answer "Kestrune" Return 3-success
    wait_exit "$PID" 20 || { echo "The updater did not end." >&2; exit 1; }
    PID=""
    [ ${#FAILURES[@]} -eq 0 ] || { printf '%s\n' "${FAILURES[@]}" >&2; exit 1; }
    echo "Screenshots of each step: $SHOTS/"
    ls "$SHOTS" | sed 's/^/  /'
fi

echo
echo "Afterwards:"
echo "  $INSTALL/ABC.mdb holds:    $(cat "$INSTALL/ABC.mdb")"
[ -f "$INSTALL/ABCdat.ktn" ] && echo "  $INSTALL/ABCdat.ktn holds: $(cat "$INSTALL/ABCdat.ktn")"
if [ -e "$SB/updater/ABC.mdb" ] || [ -e "$SB/updater/ABCdat.ktn" ]; then
    echo "  the replacement files are still in $SB/updater (no update was made)"
else
    echo "  the replacement files are gone from $SB/updater"
fi
