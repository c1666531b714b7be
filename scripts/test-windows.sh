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

# Some kernels run no 32-bit programs at all (ia32 emulation off); Wine's 32-bit loader
# cannot start there, and the 32-bit exe can only be built, not run.
runnable=(win64)
if "$wine32" --version >/dev/null 2>&1; then
    runnable=(win32 win64)
else
    notes+=("this machine cannot run 32-bit programs: the win32 build was checked but not run")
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
    if ctest --preset "$preset" -j "$jobs" --timeout 120 >"$e2e/ctest-$preset.log" 2>&1 &&
        # Wine makes no symbolic links, so the one link case may skip there; any other skip fails.
        ! grep '\*\*\*Skipped' "$e2e/ctest-$preset.log" | grep -qv 'ALinkIsNoReplacement'; then
        pass "ctest $preset ($(sed -n 's/.*tests failed out of \([0-9]*\).*/\1 tests/p' "$e2e/ctest-$preset.log"))"
    else
        fail "ctest $preset (see $e2e/ctest-$preset.log)"
        grep -E '\*\*\*(Failed|Skipped)|Error' "$e2e/ctest-$preset.log" | head -20
    fi
done

win_path() { echo "Z:${1//\//\\}"; }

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
# The current user's VirtualStore copy of an installation in Program Files.
store="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/VirtualStore/Program Files/kestrune"

# A drive laid out like a real system drive: its own Windows folder with an
# installation deep inside, a documents tree of 33,033 folders and a branch of more than 260
# characters under Users, visited before apps\kestrune\, which holds the installation.
realistic=$e2e/realistic
make_realistic_drive() {
    local r=$realistic deep
    rm -rf "$r"
    mkdir -p "$r"/{'$Recycle.Bin',PerfLogs,'Program Files/Common Files','Program Files (x86)',ProgramData} \
        "$r"/Users/{Public,Default,Other/Documents,Me/AppData/Local} "$r/Windows/System32/drivers/etc"
    local part
    for part in p{01..33}; do mkdir -p "$r/Users/Me/Documents/$part/"{001..999}; done
    deep="$r/Users/Me/source/$(printf 'Level %02d with a long folder name/' {1..8})bottom"
    mkdir -p "$deep"
    local inst
    for inst in "$r/Windows/System32/drivers/kestrune" "$r/apps/kestrune"; do
        mkdir -p "$inst"
        printf 'old database\n' >"$inst/ABC.mdb"
        printf '[Run-Time Options]\r\nAttachedPath=c:\\data\\abc\r\n' >"$inst/ABC.ini"
        touch "$inst/msaccess.exe" "$inst/system.mdw" "$inst/utility.mda"
    done
}

# A fresh installation on c:, the replacement files and the updater beside them on u:.
prepare() {
    local preset=$1 case=$2
    rm -rf "$WINEPREFIX/drive_c/apps" "$WINEPREFIX/drive_c/Program Files/kestrune" "$store" "$e2e/u" && mkdir -p "$e2e/u"
    install=$WINEPREFIX/drive_c/apps/kestrune
    case $case in
        virtualstore*)
            install="$WINEPREFIX/drive_c/Program Files/kestrune"
            mkdir -p "$store" && printf "the user's database\n" >"$store/ABC.mdb"
            # Wine's prefix has the account control off; Windows has it on unless switched off.
            local lua=0
            [ "$case" = virtualstore ] && lua=1
            "$WINELOADER" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System' /v EnableLUA \
                /t REG_DWORD /d $lua /f /reg:64 >/dev/null 2>&1 ;;
    esac
    cp "build/$preset/src/platform/win32/kestrune-updater.exe" "$e2e/u/"
    printf 'new database\n' >"$e2e/u/ABC.mdb"
    printf 'new data\n' >"$e2e/u/ABCdat.ktn"
    if [ "$case" != stop-search ] && [ "$case" != standalone ] && [ "$case" != realistic-drive ]; then
        mkdir -p "$install"
        printf 'old database\n' >"$install/ABC.mdb"
        printf '[Run-Time Options]\r\nAttachedPath=c:\\data\\abc\r\n' >"$install/ABC.ini"
        printf 'old data\n' >"$install/ABCdat.ktl"
        touch "$install/msaccess.exe" "$install/system.mdw" "$install/utility.mda"
    fi
    case $case in
        stop-search|expert) ln -sfn "$e2e/large" "$WINEPREFIX/dosdevices/e:" ;;
        realistic-drive)
            make_realistic_drive
            ln -sfn "$realistic" "$WINEPREFIX/dosdevices/e:" ;;
        *) ln -sfn "$e2e/empty" "$WINEPREFIX/dosdevices/e:" ;;
    esac
}

updated() {
    [ "$(cat "$install/ABC.mdb")" = "new database" ] && [ "$(cat "$install/ABCdat.ktn")" = "new data" ] &&
        [ ! -e "$e2e/u/ABC.mdb" ] && [ ! -e "$e2e/u/ABCdat.ktn" ] &&
        [ -z "$(find "$install" -name '*.kestrune-new')" ]
}

untouched() {
    [ "$(cat "$install/ABC.mdb")" = "old database" ] && [ ! -e "$install/ABCdat.ktn" ] &&
        [ -e "$e2e/u/ABC.mdb" ] && [ -e "$e2e/u/ABCdat.ktn" ]
}

check() {
    local case=$1 output=$2
    case $case in
        typical|stored-ok|expert|held-open) updated ;;
        cancel-cancel|expert-not-ready|elevated-step-refused|summary) untouched ;;
        elevated-step) updated ;;
        # The copy that the main program reads is replaced; the folder itself stays as it was.
        virtualstore)
            [ "$(cat "$store/ABC.mdb")" = "new database" ] && [ "$(cat "$store/ABCdat.ktn")" = "new data" ] &&
                [ "$(cat "$install/ABC.mdb")" = "old database" ] && [ ! -e "$install/ABCdat.ktn" ] &&
                [ ! -e "$e2e/u/ABC.mdb" ] && [ ! -e "$e2e/u/ABCdat.ktn" ] &&
                [ -z "$(find "$store" "$install" -name '*.kestrune-new')" ] ;;
        virtualstore-off) updated && [ "$(cat "$store/ABC.mdb")" = "the user's database" ] && [ ! -e "$store/ABCdat.ktn" ] ;;
        standalone) [ -e "$e2e/u/ABC.mdb" ] && [ -e "$e2e/u/ABCdat.ktn" ] ;;
        stop-search)
            # Stopped early: far fewer folders than the large drive holds were searched.
            local count
            count=$(sed -n 's/^SearchLabel=0 copies of Kestrune ver. 3 ABC were found in \([0-9]*\) directories.*/\1/p' "$output")
            [ -n "$count" ] && [ "$count" -lt 32000 ] && [ -e "$e2e/u/ABC.mdb" ] ;;
        realistic-drive)
            # Found and updated; the decoy in the Windows folder neither found nor touched.
            # Every folder of e: but those below its Windows folder is counted, and those of
            # c: that a search may visit at most.
            local count least most
            count=$(sed -n 's/^SearchLabel=1 copy of Kestrune ver. 3 ABC was found in \([0-9]*\) directories.*/\1/p' "$output")
            least=$(($(find "$realistic" -type d | wc -l) - $(find "$realistic/Windows" -mindepth 2 -type d | wc -l) + 1))
            most=$((least + $(find "$WINEPREFIX/drive_c" "$e2e/d" -type d | wc -l)))
            echo "counted $count folders, at least $least, at most $most" >>"$output"
            [ "$(cat "$realistic/apps/kestrune/ABC.mdb")" = "new database" ] &&
                [ "$(cat "$realistic/Windows/System32/drivers/kestrune/ABC.mdb")" = "old database" ] &&
                [ -n "$count" ] && [ "$count" -gt 32767 ] && [ "$count" -ge "$least" ] && [ "$count" -le "$most" ] ;;
    esac
}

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

echo "Screenshots: $e2e/*.png"
finish
