#!/usr/bin/env bash
# Builds the 32-bit and the x64 updater with mingw-w64, checks that each needs only Windows'
# own DLLs, runs their tests under Wine, and drives each real exe through the end-to-end
# cases inside its own Xvfb. Prints "N passed, M failed" and fails when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
passed=0
failed=0
notes=()

pass() { passed=$((passed + 1)); echo "PASS  $1"; }
fail() { failed=$((failed + 1)); echo "FAIL  $1"; }
finish() {
    [ ${#notes[@]} -gt 0 ] && printf 'NOTE  %s\n' "${notes[@]}"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

# ---- Build ----------------------------------------------------------------------------------
presets=(win32 win64)
for preset in "${presets[@]}"; do
    if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; then
        pass "build $preset"
    else
        fail "build $preset"
        finish
    fi
done

# ---- Only Windows' own DLLs, and the manifest embedded --------------------------------------
# Known DLLs, which Windows takes only from System32, and comctl32, which the manifest binds to
# the system's side-by-side assembly; every other DLL is loaded by the program from System32.
windows_dlls='^(advapi32|comctl32|comdlg32|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|shell32|shlwapi|user32)\.dll$'
declare -A objdump=([win32]=i686-w64-mingw32-objdump [win64]=x86_64-w64-mingw32-objdump)
for preset in "${presets[@]}"; do
    exe=build/$preset/src/platform/win32/kestrune-updater.exe
    foreign=$(${objdump[$preset]} -p "$exe" | awk '/DLL Name:/ {print tolower($3)}' | grep -Ev "$windows_dlls")
    if [ -z "$foreign" ] && grep -q 'level="asInvoker"' "$exe" && grep -q 'name="Microsoft.Windows.Common-Controls"' "$exe"; then
        pass "$preset exe imports only Windows DLLs and embeds its manifest"
    else
        fail "$preset exe: foreign DLLs [${foreign//$'\n'/ }] or no manifest"
    fi
done

# ---- Wine and Xvfb --------------------------------------------------------------------------
. scripts/wine-prefix.sh
wine_find_tools "$root/build/wineprefix"

# The suite runs on the x64 exe; the 32-bit exe's own cases come last, on a machine that runs
# 32-bit code whole. A kernel without 32-bit support gets qemu's user-mode emulator for Wine's
# 32-bit loader (also needed for the prefix's 32-bit half) and the cases an emulated machine.
runnable=(win64)
. scripts/emulate-i386.sh
i386=none
if emulate_i386; then
    i386=native
    grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 && i386=emulated
fi

display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$display

e2e=$root/build/wine-e2e
cleanup() {
    "$wineserver" -k >/dev/null 2>&1
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
}
trap cleanup EXIT

if ! wine_make_prefix "$e2e"; then
    fail "Wine prefix creation (see $e2e/wineboot.log)"
    finish
fi

# ---- Unit tests under Wine ------------------------------------------------------------------
for preset in "${runnable[@]}"; do
    [ "$preset" = win32 ] && export WINELOADER=$wine32 || export WINELOADER=$wine64
    # A display is there, so a window test that skips itself could not make its window.
    if ctest --preset "$preset" -j "$jobs" --timeout 120 --output-on-failure >"$e2e/ctest-$preset.log" 2>&1 &&
        # Wine makes no symbolic links, so the one link case may skip there; any other skip fails.
        ! grep '\*\*\*Skipped' "$e2e/ctest-$preset.log" | grep -qv 'ALinkIsNoReplacement'; then
        pass "ctest $preset ($(sed -n 's/.*tests failed out of \([0-9]*\).*/\1 tests/p' "$e2e/ctest-$preset.log"))"
    else
        fail "ctest $preset (see $e2e/ctest-$preset.log)"
        grep -E '\*\*\*(Failed|Skipped)|Error' "$e2e/ctest-$preset.log" | head -20
        # What each failing test printed, which the log holds after its line.
        grep -A30 -E '\*\*\*(Failed|Timeout|Exception)' "$e2e/ctest-$preset.log" | head -120
    fi
done

. scripts/wine-cases.sh

# ---- The Linux profile reader against the system's ------------------------------------------
# Generated profile files, each read for the installation test's key once by Wine's reader (one
# x64 process for all) and once by the project's reader on the host: the same value for each.
profiles=$e2e/profiles
mkdir -p "$profiles"
if cmake --preset default >"$profiles/build.log" 2>&1 &&
    cmake --build --preset default -j "$jobs" --target profile-project-reader >>"$profiles/build.log" 2>&1 &&
    python3 tests/profile_diff/profiles.py generate "$profiles/files" --seed 1 --count 600 &&
    "$wine64" build/win64/tests/profile_diff/profile-system-reader.exe "$(win_path "$profiles/files")" '\' \
        >"$profiles/system.txt" 2>"$profiles/system.err" &&
    build/default/tests/profile_diff/profile-project-reader "$profiles/files" / >"$profiles/project.txt" &&
    python3 tests/profile_diff/profiles.py compare "$profiles/files" "$profiles/system.txt" "$profiles/project.txt" \
        >"$profiles/compare.log" 2>&1; then
    pass "profile reader answers as Wine's ($(tail -1 "$profiles/compare.log"))"
else
    fail "profile reader differs from Wine's or did not run (see $profiles/compare.log, build.log)"
    sed 's/^/      /' "$profiles/compare.log" 2>/dev/null | tail -1
    sed 's/^/      /' "$profiles/compare.log" 2>/dev/null | head -20
fi

# ---- End-to-end cases -----------------------------------------------------------------------
all_cases=(typical stored-ok cancel-cancel standalone stop-search expert expert-not-ready held-open realistic-drive
    elevated-step elevated-step-refused virtualstore virtualstore-off summary)
for preset in "${runnable[@]}"; do
    [ "$preset" = win32 ] && export WINELOADER=$wine32 || export WINELOADER=$wine64
    driver=$root/build/$preset/tests/win32/gui/kestrune-driver.exe
    cases=("${all_cases[@]}")
    for case in "${cases[@]}"; do
        prepare "$preset" "$case"
        output=$e2e/$preset-$case.log
        start=$(date +%s)
        limit=120
        [ "$case" = realistic-drive ] && limit=600
        if (cd "$e2e" && timeout $limit "$WINELOADER" "$driver" "$(win_path "$root/tests/gui/wine/cases/$case.steps")") \
            >"$output" 2>&1 && check "$case" "$output"; then
            pass "$preset e2e $case ($(($(date +%s) - start)) s)"
        else
            fail "$preset e2e $case ($(($(date +%s) - start)) s, see $output)"
            sed 's/^/      /' "$output" | head -10
        fi
        # What the window looked like at the case's chosen moments, for a person to check.
        for shot in "$e2e"/*.bmp; do
            [ -e "$shot" ] || continue
            convert "$shot" "$e2e/$preset-$(basename "${shot%.bmp}").png" 2>/dev/null && rm -f "$shot"
        done
    done
done

# ---- Release checks: version, reproducible build, kits, signing, planted DLLs ---------------
. scripts/test-windows-release.sh

# ---- The 32-bit exe ----------------------------------------------------------------------------
i386_log=$e2e/win32.log
i386_start=$(date +%s)
case $i386 in
    native)
        bash scripts/test-windows-i386.sh >"$i386_log" 2>&1 ;;
    emulated)
        # The guest runs Wine on this prefix with its own server: this machine's stops first.
        "$wineserver" -k >/dev/null 2>&1
        "$wineserver" -w >/dev/null 2>&1
        . scripts/vm-i386.sh
        # The prefix and the drives go to the guest as disks of their own, copies; its logs
        # come back in build/win32-logs.
        vm=$root/build/vm-i386
        if vm_prepare "$vm" && vm_image "$WINEPREFIX" "$vm/prefix.img" >/dev/null 2>&1 &&
            vm_image "$e2e" "$vm/drives.img" >/dev/null 2>&1; then
            vm_run "$vm" "$root" "$root/scripts/test-windows-i386.sh" "$e2e/vm-console.log" \
                "$vm/prefix.img" "$WINEPREFIX" "$vm/drives.img" "$e2e" >"$i386_log" 2>&1
            status=$?
            rm -f "$vm/prefix.img" "$vm/drives.img"
            # The guest's lines come from its console: its output, between the kernel's.
            tr -d '\r' <"$e2e/vm-console.log" | grep -E '^(PASS|FAIL|      |vm-i386:)' >"$i386_log"
            grep -q '^vm-i386: guest done' "$i386_log" || echo "FAIL  win32: the emulated machine did not finish (see $e2e/vm-console.log)" >>"$i386_log"
            [ "$status" -eq 0 ] || grep -q '^FAIL' "$i386_log" ||
                echo "FAIL  win32: the 32-bit set ended with status $status (see $e2e/vm-console.log)" >>"$i386_log"
        else
            echo "FAIL  win32: no emulated machine for 32-bit programs" >"$i386_log"
        fi
        "$wineserver" -p60 >/dev/null 2>&1 </dev/null ;;
    none)
        notes+=("this machine cannot run 32-bit programs: the win32 build was checked but not run") ;;
esac
if [ "$i386" != none ]; then
    # A set that ran nothing has passed nothing.
    grep -q '^PASS' "$i386_log" || grep -q '^FAIL' "$i386_log" ||
        echo "FAIL  win32: the 32-bit set reported nothing (see $i386_log)" >>"$i386_log"
    cat "$i386_log"
    passed=$((passed + $(grep -c '^PASS' "$i386_log")))
    failed=$((failed + $(grep -c '^FAIL' "$i386_log")))
    notes+=("the 32-bit exe ran ${i386/emulated/in an emulated machine} in $(($(date +%s) - i386_start)) s")
fi

echo "Screenshots: $e2e/*.png"
finish
