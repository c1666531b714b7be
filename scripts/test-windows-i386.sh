#!/usr/bin/env bash
# The 32-bit updater as shipped (its read-ahead's helper threads on) under Wine, on a machine
# that runs 32-bit code whole: this one when its kernel does, else the emulated machine of
# scripts/vm-i386.sh, which scripts/test-windows.sh starts for it. Uses the builds, the Wine
# prefix and the drives that scripts/test-windows.sh made. Runs the Windows machine tests in
# one process (every 32-bit start is slow where it is emulated), then the typical road, the
# in-use retry, expert mode with the picker, the VirtualStore case and 32-bit DLLs planted
# beside the exe. Only the exe under test is 32-bit: the driver and Wine's tools run 64-bit.
# Prints a PASS or FAIL line for each and fails when anything failed; the logs go to
# build/win32-logs.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
failed=0
pass() { echo "PASS  $1"; }
fail() { failed=$((failed + 1)); echo "FAIL  $1"; }

. scripts/wine-prefix.sh
wine_find_tools "$root/build/wineprefix"
e2e=$root/build/wine-e2e
logs=$root/build/win32-logs
rm -rf "$logs" && mkdir -p "$logs"
. scripts/wine-cases.sh
if ! "$wine32" --version >/dev/null 2>&1; then
    fail "win32: Wine's 32-bit loader does not start here"
    exit 1
fi

xvfb=
if [ -z "${DISPLAY:-}" ]; then
    Xvfb :95 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=:95
fi
"$wineserver" -p60 >/dev/null 2>&1 </dev/null
"$wine64" cmd /c exit >/dev/null 2>&1
finish() {
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    exit $((failed > 0))
}

# ---- The Windows machine tests, one process ---------------------------------------------------
log=$logs/machine-tests.log
start=$(date +%s)
# Wine makes no symbolic links, so the one link case may skip there; any other skip fails.
if (cd build/win32/tests/win32 && timeout 900 "$wine32" win32_tests.exe) >"$log" 2>&1 &&
    ! grep '^\[  SKIPPED \]' "$log" | grep -v 'ALinkIsNoReplacement' | grep -q '\.'; then
    pass "win32 machine tests in one process ($(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1 passed/p' "$log"), $(($(date +%s) - start)) s)"
else
    fail "win32 machine tests ($(($(date +%s) - start)) s, see $log)"
    grep -E '^\[  (FAILED|SKIPPED) \]|Failure|FATAL' "$log" | head -20 | sed 's/^/      /'
fi

# ---- End-to-end cases ---------------------------------------------------------------------------
driver=$root/build/win64/tests/win32/gui/kestrune-driver.exe
# Each step waits longer than on the x64 exe: an emulated 32-bit start alone takes seconds.
run_32() {
    local case=$1 description=$2 steps=$e2e/win32-$1.steps output=$logs/$1.log start
    { echo "patience|150"; cat "tests/gui/wine/cases/$case.steps"; } >"$steps"
    start=$(date +%s)
    if (cd "$e2e" && timeout 600 "$wine64" "$driver" "$(win_path "$steps")") >"$output" 2>&1 && "${@:3}"; then
        pass "win32 e2e $description ($(($(date +%s) - start)) s)"
    else
        fail "win32 e2e $description ($(($(date +%s) - start)) s, see $output)"
        sed 's/^/      /' "$output" | head -10
    fi
}

for case in typical held-open expert virtualstore; do
    prepare win32 "$case"
    run_32 "$case" "$case" check "$case" "$logs/$case.log"
done

# mpr, uxtheme, dwmapi and version are no known DLLs: with "n,b" Wine looks for them as
# Windows does, beside the exe first. Each planted one leaves a marker when it is loaded.
add_network_drive
prepare win32 typical
cp build/win32/tests/win32/gui/planted/{mpr,uxtheme,dwmapi,version}.dll "$e2e/u/"
none_loaded() { updated && [ -z "$(find "$e2e/u" -name '*.loaded')" ]; }
WINEDLLOVERRIDES="mscoree,mshtml=;mpr,uxtheme,dwmapi,version=n,b" \
    run_32 planted-dlls "planted 32-bit DLLs beside the updater, none loaded" none_loaded
remove_network_drive
finish
