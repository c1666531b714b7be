#!/usr/bin/env bash
# The Windows update under attack, under Wine: the program is paused after each of the calls
# made on the installation's and the kit's files, someone who may write the installation
# folder and its parents makes one hostile move, and the program goes on. After every run:
# nothing outside the installation changed (a folder that looks like an installation, and
# another file, keep their contents and modes), the installation holds a whole old or a whole
# new pair, and success is claimed only when this run's pair is installed.
#
#   attack_sweep.sh DRIVER WORKDIR [all|server|client]
# DRIVER is update_sweep_driver.exe (x64). Under Wine the server process carries out what a
# handle does to a file: it opens the files for NtCreateFile, renames them for a rename by
# handle and removes them for a removal by handle; the program's own process only looks names
# up (stat, and a folder's listing where the case differs). So the part "server" pauses Wine's
# server after its N-th call of one kind on the files (openat, rename, unlink; newfstatat too
# with KESTRUNE_SWEEP_FULL=1), which is where the program's changes are made, and the part
# "client" pauses the program itself after its N-th look-up (openat), where a second updater
# can run meanwhile: none can while the server is stopped. The sweep runs its own Wine server
# on its own prefix (WORKDIR/prefix, made once: a copy of KESTRUNE_SWEEP_PREFIX or WINEPREFIX
# when that is a ready prefix, else made by wineboot) and leaves every other Wine session alone.
#
# KESTRUNE_SWEEP_FULL=1 makes every move at every pause point and adds the server's and the
# program's newfstatat calls as pause points; KESTRUNE_ATTACK_CALLS ("server:openat client:openat")
# and KESTRUNE_ATTACK_MOVES choose the calls and the moves. Moves named in
# KESTRUNE_ATTACK_KNOWN (a build known to lose to them) are run, counted and listed but do not
# fail the sweep.
set -uo pipefail

DRIVER=$(realpath "${1:?usage: attack_sweep.sh DRIVER WORKDIR}")
WORK=${2:?usage: attack_sweep.sh DRIVER WORKDIR}
command -v strace >/dev/null || { echo "attack_sweep: strace is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

case ${3:-all} in
all) PAUSES=(server:openat server:rename server:unlink client:openat) ;;
server) PAUSES=(server:openat server:rename server:unlink) ;;
client) PAUSES=(client:openat) ;;
*) echo "attack_sweep: no part $3" >&2; exit 1 ;;
esac
# The server's looks (newfstatat) come just before its opens and renames of the same names.
if [ -n "${KESTRUNE_SWEEP_FULL:-}" ]; then
    [ "${3:-all}" = client ] || PAUSES+=(server:newfstatat)
    [ "${3:-all}" = server ] || PAUSES+=(client:newfstatat)
fi
[ -z "${KESTRUNE_ATTACK_CALLS:-}" ] || read -ra PAUSES <<<"$KESTRUNE_ATTACK_CALLS"

# While the server is stopped no other Wine program runs, so a second updater is started only
# while the program itself is paused. Of the two forms of each move (the folder or its parent;
# a symbolic or a hard link), CI takes one at odd and the other at even points, and at the
# server's opens and looks, which are many, one move in turn; KESTRUNE_SWEEP_FULL=1 takes
# every move at every point. The second updater is started at every other of the program's
# pause points (at all of them with KESTRUNE_SWEEP_FULL=1).
ALL_MOVES=(swap-folder swap-parent staging-symlink staging-hardlink target-symlink target-hardlink second-updater)
ROTATION=(swap-folder staging-symlink target-hardlink swap-parent staging-hardlink target-symlink)
moves_at() {
    local where=$1 call=$2 n=$3
    if [ -n "${KESTRUNE_ATTACK_MOVES:-}" ]; then echo "$KESTRUNE_ATTACK_MOVES"
    elif [ -n "${KESTRUNE_SWEEP_FULL:-}" ]; then
        [ "$where" = client ] && echo "${ALL_MOVES[*]}" || echo "${ALL_MOVES[*]:0:6}"
    elif [ "$where" = client ]; then [ $((n % 2)) -eq 0 ] || echo second-updater
    elif [ "$call" = openat ] || [ "$call" = newfstatat ]; then echo "${ROTATION[$(((n - 1) % 6))]}"
    elif [ $((n % 2)) -eq 1 ]; then echo swap-folder staging-symlink target-hardlink
    else echo swap-parent staging-hardlink target-symlink; fi
}
# Moves that a build of the Windows machine is known to lose to, which are counted and listed
# but do not fail the sweep: none of the current one, whose changes in the held folder go
# through its handle and the staged files' own handles. A build that makes them through the
# folder's path after a check of its identity, and commits by name, loses to
# "swap-folder swap-parent staging-symlink staging-hardlink target-symlink".
KNOWN=${KESTRUNE_ATTACK_KNOWN-}
LIMIT=300

# ---- Wine: a prefix and a server of the sweep's own ------------------------------------------
. "$ROOT/scripts/wine-prefix.sh"
FROM=${KESTRUNE_SWEEP_PREFIX:-${WINEPREFIX:-}}
wine_find_tools "$WORK/prefix"
if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$WINEPREFIX/.sweep-ready" ]; then
    rm -rf "$WINEPREFIX"
    if [ -n "$FROM" ] && [ -f "$FROM/system.reg" ] && [ "$(realpath "$FROM")" != "$WINEPREFIX" ]; then
        # The prefix copied is in use by the other tests meanwhile: their scratch folders
        # (the users' Temp) come and go and are left out, and a copy that met a file going
        # (the server saving its registry) is made again.
        copied=""
        for _ in 1 2 3; do
            rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX" &&
                tar -C "$FROM" --exclude='./drive_c/users/*/Temp/*' -cf - . | tar -C "$WINEPREFIX" -xf - &&
                { copied=1; break; }
        done
        [ -n "$copied" ] || { echo "attack_sweep: could not copy the prefix $FROM" >&2; exit 1; }
        rm -f "$WINEPREFIX"/dosdevices/?: "$WINEPREFIX"/dosdevices/?::
        ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
        ln -s / "$WINEPREFIX/dosdevices/z:"
    else
        "$wineserver" -p10 >/dev/null 2>&1 </dev/null
        "$wine64" wineboot -i >"$WORK/wineboot.log" 2>&1 || { echo "attack_sweep: wineboot failed (see $WORK/wineboot.log)" >&2; exit 1; }
    fi
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
    touch "$WINEPREFIX/.sweep-ready"
fi
# The sandbox is a drive of its own, s:, that the stored setting names, so each run goes
# straight to the update. Wine reads its drive table when its server starts.
SB=$WORK/sb
mkdir -p "$SB"
ln -sfn "$SB" "$WINEPREFIX/dosdevices/s:"
cat >"$WORK/setup.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Wine\Drives]
"s:"="hd"

[HKEY_CURRENT_USER\Software\Kestrune\ABC]
"ProgramPath"="s:\\apps\\kestrune\\"
REG
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1
"$wineserver" -p5 >/dev/null 2>&1 </dev/null
"$wine64" regedit /S "$(echo "Z:$WORK/setup.reg" | tr / '\\')" >/dev/null 2>&1 ||
    { echo "attack_sweep: Wine does not run in $WINEPREFIX" >&2; exit 1; }
SERVER=""
# The server is told to end with every program of its session (Wine's services among them);
# a server that only ends leaves them running.
cleanup() {
    [ -n "$SERVER" ] || return 0
    kill -CONT "$SERVER" 2>/dev/null
    [ -z "${TRACER:-}" ] || { kill "$TRACER" 2>/dev/null; wait "$TRACER" 2>/dev/null; }
    kill -CONT "$SERVER" 2>/dev/null
    "$wineserver" -k >/dev/null 2>&1
    wait "$SERVER" 2>/dev/null
}
trap cleanup EXIT
# A server that is still shutting down keeps the new one from starting, and the first program
# would then start a server of its own, which the sweep could not find: so the server the
# sweep started must still be there once the first program of its session (which starts
# Wine's own services, found running by later ones) has ended.
for try in 1 2 3 4 5; do
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
    "$wineserver" -f -p </dev/null >/dev/null 2>&1 &
    SERVER=$!
    sleep 0.5
    "$wine64" cmd /c exit >/dev/null 2>&1
    kill -0 "$SERVER" 2>/dev/null && break
    wait "$SERVER" 2>/dev/null
    SERVER=""
    sleep 1
done
[ -n "$SERVER" ] || { echo "attack_sweep: the Wine server of $WINEPREFIX did not stay up" >&2; exit 1; }

C=$SB
INST=$C/apps/kestrune
KIT=$C/kit
KIT2=$C/kit2
VICTIM=$C/victim

fresh_sandbox() {
    rm -rf "$C/apps" "$C/apps.moved" "$KIT" "$KIT2" "$VICTIM"
    mkdir -p "$INST" "$KIT" "$KIT2" "$VICTIM/kestrune"
    printf '[Run-Time Options]\r\nAttachedPath=c:\\apps\\kestrune\\data\r\n' >"$INST/ABC.ini"
    printf 'old data template\n' >"$INST/ABCdat.ktl"
    cp "$WORK/files/old.mdb" "$INST/ABC.mdb"
    cp "$WORK/files/old.ktn" "$INST/ABCdat.ktn"
    # A folder outside the installation that looks like one, and another file that the
    # attacker would like the update to change.
    cp "$INST/ABC.ini" "$INST/ABCdat.ktl" "$INST/ABC.mdb" "$VICTIM/kestrune/"
    printf 'third user data\n' >"$VICTIM/secret"
    chmod 0640 "$VICTIM/secret"
    cp "$WORK/files/new.mdb" "$KIT/ABC.mdb"
    cp "$WORK/files/new.ktn" "$KIT/ABCdat.ktn"
    cp "$WORK/files/new2.mdb" "$KIT2/ABC.mdb"
    cp "$WORK/files/new2.ktn" "$KIT2/ABCdat.ktn"
    ln "$WORK/driver.exe" "$KIT/kestrune-updater.exe"
    ln "$WORK/driver.exe" "$KIT2/kestrune-updater.exe"
    VICTIM_BEFORE=$(victim_state)
}

# The files as the server and the program spell them: through the drive's link and through
# the folder it leads to.
TRACED=()
for spelled in "$WINEPREFIX/dosdevices/s:" "$C"; do
    for p in "" /ABC.mdb /ABCdat.ktn /ABC.ini /ABCdat.ktl /ABC.mdb.kestrune-new /ABCdat.ktn.kestrune-new; do
        TRACED+=(-P "$spelled/apps/kestrune$p")
    done
    TRACED+=(-P "$spelled/apps" -P "$spelled/kit" -P "$spelled/kit/ABC.mdb" -P "$spelled/kit/ABCdat.ktn")
done

# A run that has not ended after two minutes hangs (exit status 124 fails the case).
run_updater() { (cd "$1" && exec timeout -k 5 120 "$wine64" kestrune-updater.exe ABC 3); }

# The attacker's move, made while the server or the program is stopped.
move() {
    case $1 in
    swap-folder) mv "$C/apps/kestrune" "$C/apps/kestrune.moved" && ln -s "$VICTIM/kestrune" "$C/apps/kestrune" ;;
    swap-parent) mv "$C/apps" "$C/apps.moved" && ln -s "$VICTIM" "$C/apps" ;;
    staging-symlink | staging-hardlink)
        local how=-s f
        [ "$1" = staging-hardlink ] && how=""
        [ -d "$INST" ] || return 0
        # Every staging name there is (a taken name makes the update choose another), and the
        # fixed ones where there are none yet.
        for f in "$INST"/ABC.mdb.kestrune-new* "$INST"/ABCdat.ktn.kestrune-new*; do
            [ -e "$f" ] || [ -L "$f" ] || continue
            rm -f "$f"
            ln $how "$VICTIM/secret" "$f"
        done
        for f in ABC.mdb.kestrune-new ABCdat.ktn.kestrune-new; do
            [ -e "$INST/$f" ] || [ -L "$INST/$f" ] || ln $how "$VICTIM/secret" "$INST/$f"
        done ;;
    target-symlink | target-hardlink)
        local how=-s f
        [ "$1" = target-hardlink ] && how=""
        [ -d "$INST" ] || return 0
        for f in ABC.mdb ABCdat.ktn; do
            rm -f "$INST/$f"
            ln $how "$VICTIM/secret" "$INST/$f"
        done ;;
    second-updater)
        run_updater "$KIT2" >"$WORK/boxes2" 2>/dev/null
        SECOND_STATUS=$?
        [ "$SECOND_STATUS" -ne 124 ] || problem "the second updater hung while the first was paused" ;;
    esac
}

. "$ROOT/tests/posix/sweep_failures.sh"
. "$ROOT/tests/posix/sweep_checks.sh"
EVIDENCE=(trace boxes boxes2)
DRIVER_COPY=driver.exe
FAULT=fault
KNOWN_FAILED=0
declare -A KNOWN_AT=() FAILED_AT=() WINE_AT=()

# A failure of a move that this build is known to lose to is counted apart; each case that
# failed a check is listed once under its pause point and move.
fault() {
    if [ "$CASE_BAD" -eq 0 ]; then
        CASE_BAD=1
        FAILED_AT["$MOVE_AT"]=1
        if [[ " $KNOWN " == *" $CURRENT_MOVE "* ]]; then
            KNOWN_FAILED=$((KNOWN_FAILED + 1))
            KNOWN_AT["$MOVE_AT"]=1
        fi
    fi
    if [[ " $KNOWN " == *" $CURRENT_MOVE "* ]]; then
        echo "KNOWN $CASE: $*" >&2
        [ "$KNOWN_FAILED" -gt 3 ] || [ -e "$WORK/known-$KNOWN_FAILED" ] || {
            keep_evidence "$WORK/known-$KNOWN_FAILED" "$@"
        }
    else
        problem "$@"
    fi
}

# Wine's server renames a file by the name it resolved for it, and resolves the new name
# again afterwards: with the folder's parent swapped just after the rename, the rename is made
# but reported as failed (STATUS_NO_MEMORY, "error 7"), where Windows, renaming through the
# handle, reports success. The update then says it failed with the new pair installed: listed
# as WINE, not a failure of the update.
wine_only() {
    WINE_AT["$MOVE_AT"]=1
    echo "WINE $CASE: $*" >&2
}

check_victim() {
    [ "$(victim_state)" = "$VICTIM_BEFORE" ] || fault "the files outside the installation changed: $(diff <(echo "$VICTIM_BEFORE") <(victim_state) | grep '^[<>]' | head -2 | tr '\n' ' ')"
}
excused_new() {
    [[ $1 == swap-* ]] && grep -q 'error 7 - Not enough memory while installing .*ABCdat\.ktn -> ' "$WORK/boxes" &&
        wine_only "the new pair is installed, yet Wine's rename of the data file failed"
}

traced_by() { sed -n 's/^TracerPid:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null; }

# run_paused WHERE CALL N MOVE: the server or the program stopped after the N-th CALL on the
# files, the move, then on. Sets STATUS, and PAUSED to whether the N-th call came.
run_paused() {
    local where=$1 call=$2 n=$3 mv=$4 pid="" waited=0 line runner
    rm -f "$WORK/trace" "$WORK/boxes2"
    : >"$WORK/trace"
    SECOND_STATUS=""
    PAUSED=0
    local inject=(-qq -o "$WORK/trace" "${TRACED[@]}" -e trace="$call" -e inject="$call:signal=SIGSTOP:when=$n")
    if [ "$where" = server ]; then
        strace "${inject[@]}" -p "$SERVER" 2>"$WORK/strace.err" &
        TRACER=$!
        while [ "$(traced_by "$SERVER")" != "$TRACER" ]; do
            sleep 0.01
            kill -0 "$TRACER" 2>/dev/null || { problem "strace could not attach to the Wine server"; GAVE_UP=1; return; }
        done
        run_updater "$KIT" >"$WORK/boxes" 2>"$WORK/stderr" &
        runner=$!
    else
        (cd "$KIT" && exec timeout -k 5 120 strace -f "${inject[@]}" "$wine64" kestrune-updater.exe ABC 3) \
            >"$WORK/boxes" 2>"$WORK/stderr" &
        runner=$!
        TRACER=""
    fi
    while kill -0 "$runner" 2>/dev/null; do
        if grep -q -- '--- stopped by SIGSTOP ---' "$WORK/trace" 2>/dev/null; then
            line=$(grep -m1 -- '--- stopped by SIGSTOP ---' "$WORK/trace")
            pid=${line%% *}
            [[ $pid =~ ^[0-9]+$ ]] || pid=$SERVER
            PAUSED=1
            MOVE_AT="$where $call #$n: $mv"
            move "$mv"
            kill -CONT "$pid"
            break
        fi
        sleep 0.01
        waited=$((waited + 1))
        [ $waited -lt 3000 ] || { kill -CONT "$SERVER"; kill "$runner"; problem "the program neither stopped nor ended"; break; }
    done
    wait "$runner"
    STATUS=$?
    if [ -n "$TRACER" ]; then
        kill "$TRACER" 2>/dev/null
        wait "$TRACER" 2>/dev/null
        kill -CONT "$SERVER" 2>/dev/null
        TRACER=""
    fi
}

declare -A OUTCOMES POINTS
GAVE_UP=0
make_files
rm -rf "$WORK"/known-* "$WORK"/failed-*
START=$SECONDS
for pause in "${PAUSES[@]}"; do
    where=${pause%%:*}
    call=${pause#*:}
    n=1
    while :; do
        for mv in $(moves_at "$where" "$call" "$n"); do
            CASE="pause the $where after $call #$n, $mv"
            fresh_sandbox
            run_paused "$where" "$call" "$n" "$mv"
            [ "$GAVE_UP" -eq 0 ] || break 3
            [ "$PAUSED" -eq 1 ] || break 2
            CASES=$((CASES + 1))
            check_case "$mv"
        done
        n=$((n + 1))
        [ $n -le $LIMIT ] || { problem "still pausing after $LIMIT calls"; break; }
    done
    POINTS[$pause]=$((n - 1))
done
TOOK=$((SECONDS - START))

line="Pause points (calls on the files):"
for pause in "${PAUSES[@]}"; do line+=" $pause=${POINTS[$pause]}"; done
echo "$line"
print_outcomes "${ALL_MOVES[@]}" "the second updater"
if [ "${#FAILED_AT[@]}" -gt 0 ] || [ "${#WINE_AT[@]}" -gt 0 ]; then
    echo "Cases that failed a check, by pause point and move (KNOWN: a move this build is known to lose to;"
    echo "WINE: a failure that Wine's own renames make):"
    for at in "${!FAILED_AT[@]}"; do echo "  ${KNOWN_AT[$at]:+KNOWN }$at"; done | sort -V
    for at in "${!WINE_AT[@]}"; do echo "  WINE $at"; done | sort -V
fi
end_sweep "$CASES cases, ${#FAILED_AT[@]} of them failed a check ($KNOWN_FAILED known: ${KNOWN:-none}; $FAILED checks failed otherwise), ${#WINE_AT[@]} Wine's own, ${TOOK} s"
rm -rf "$SB" "$WORK/driver.exe" "$WORK/files"
