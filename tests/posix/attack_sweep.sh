#!/usr/bin/env bash
# The update under attack by another user: the program is paused after each of its calls on
# the installation's and the kit's files (strace stops it with SIGSTOP), an unprivileged user
# who may write the installation folder and its parents makes one hostile move, and the
# program goes on. After every run: nothing outside the installation changed (a folder that
# looks like an installation, and a third user's file, keep their contents, owners and modes),
# the installation holds a whole old or a whole new pair, and success is claimed only when this
# run's pair is installed.
#
#   attack_sweep.sh DRIVER WORKDIR [all|opens|looks-and-renames]
# DRIVER is update_sweep_driver. The parts pause after the calls that open (openat, flock) or
# after those that look, rename, remove and set modes (newfstatat, renameat, unlinkat,
# fchmod), so that they can run side by side. Runs as root (the attacker is another user);
# elsewhere it says so and ends with 77, which ctest counts as skipped.
set -uo pipefail

DRIVER=$(realpath "${1:?usage: attack_sweep.sh DRIVER WORKDIR}")
WORK=${2:?usage: attack_sweep.sh DRIVER WORKDIR}
command -v strace >/dev/null || { echo "attack_sweep: strace is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
command -v setpriv >/dev/null || { echo "attack_sweep: setpriv is missing" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "attack_sweep: needs root, so that another user can attack it"; exit 77; }
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

ATTACKER=65534     # may write the installation folder and rename its parents
THIRD=65533        # owns the files the attacker would like root to change
# The calls after which the program is paused, and the attacker's moves.
case ${3:-all} in
all) PAUSE_CALLS=(openat flock newfstatat renameat unlinkat fchmod) ;;
opens) PAUSE_CALLS=(openat flock) ;;
looks-and-renames) PAUSE_CALLS=(newfstatat renameat unlinkat fchmod) ;;
*) echo "attack_sweep: no part $3" >&2; exit 1 ;;
esac
[ -z "${KESTRUNE_ATTACK_CALLS:-}" ] || read -ra PAUSE_CALLS <<<"$KESTRUNE_ATTACK_CALLS"
# Each pause point gets every kind of move: the folder swapped, the staging names and the
# pair's names replaced, a second updater. Of the two forms of each (the folder or its parent;
# a symbolic or a hard link), the part that CI runs takes one at odd and the other at even
# points; KESTRUNE_SWEEP_FULL=1 takes both everywhere.
ALL_MOVES=(swap-folder swap-parent staging-symlink staging-hardlink target-symlink target-hardlink second-updater)
moves_at() {
    if [ -n "${KESTRUNE_ATTACK_MOVES:-}" ]; then echo "$KESTRUNE_ATTACK_MOVES"
    elif [ -n "${KESTRUNE_SWEEP_FULL:-}" ]; then echo "${ALL_MOVES[*]}"
    elif [ $(($1 % 2)) -eq 1 ]; then echo swap-folder staging-symlink target-hardlink second-updater
    else echo swap-parent staging-hardlink target-symlink second-updater; fi
}
LIMIT=200

SB=$WORK/sb
C=$SB/drives/c
INST=$C/apps/kestrune
KIT=$SB/kit
KIT2=$SB/kit2
VICTIM=$SB/victim

as_attacker() { setpriv --reuid=$ATTACKER --regid=$ATTACKER --clear-groups bash -c "$1"; }

fresh_sandbox() {
    rm -rf "$SB"
    mkdir -p "$INST" "$KIT" "$KIT2" "$VICTIM/kestrune" "$SB/config/Kestrune"
    # The attacker owns drive c:'s root and c:\apps; the installation folder is root's, but
    # anyone may write it (the kind of shared folder that invites the attack).
    chown $ATTACKER:$ATTACKER "$C" "$C/apps"
    chmod 0777 "$INST"
    printf '[Run-Time Options]\r\nAttachedPath=c:\\apps\\kestrune\\data\r\n' >"$INST/ABC.ini"
    printf 'old data template\n' >"$INST/ABCdat.ktl"
    cp "$WORK/files/old.mdb" "$INST/ABC.mdb"
    chown $ATTACKER:$ATTACKER "$INST/ABC.mdb"
    chmod 664 "$INST/ABC.mdb"
    cp "$WORK/files/old.ktn" "$INST/ABCdat.ktn"
    chown 0:$ATTACKER "$INST/ABCdat.ktn"
    chmod 640 "$INST/ABCdat.ktn"
    # A folder of a third user that looks like an installation, and a file of that user that
    # the attacker may link to (it may read and write it, as protected hard links require).
    cp "$INST/ABC.ini" "$INST/ABCdat.ktl" "$INST/ABC.mdb" "$VICTIM/kestrune/"
    printf 'third user data\n' >"$VICTIM/secret"
    chown -R $THIRD:$THIRD "$VICTIM"
    chmod 0666 "$VICTIM/secret"
    chmod 0644 "$VICTIM/kestrune/ABC.mdb"
    cp "$WORK/files/new.mdb" "$KIT/ABC.mdb"
    cp "$WORK/files/new.ktn" "$KIT/ABCdat.ktn"
    cp "$WORK/files/new2.mdb" "$KIT2/ABC.mdb"
    cp "$WORK/files/new2.ktn" "$KIT2/ABCdat.ktn"
    ln "$WORK/driver" "$KIT/kestrune-updater"
    ln "$WORK/driver" "$KIT2/kestrune-updater"
    printf '[ABC]\nProgramPath=c:\\apps\\kestrune\\\n' >"$SB/config/Kestrune/settings.ini"
    VICTIM_BEFORE=$(victim_state)
}

TRACED=()
for p in "" /ABC.mdb /ABCdat.ktn /ABC.ini /ABCdat.ktl /.ABC.mdb.kestrune-new /.ABCdat.ktn.kestrune-new; do TRACED+=(-P "$INST$p"); done
TRACED+=(-P "$C/apps" -P "$KIT" -P "$KIT/ABC.mdb" -P "$KIT/ABCdat.ktn")

run_env() { env KESTRUNE_DRIVES="c=$C" XDG_CONFIG_HOME="$SB/config" "$@"; }

# The attacker's move, made while the program is stopped.
move() {
    case $1 in
    swap-folder) as_attacker "mv '$C/apps/kestrune' '$C/apps/kestrune.moved' && ln -s '$VICTIM/kestrune' '$C/apps/kestrune'" ;;
    swap-parent) as_attacker "mv '$C/apps' '$C/apps.moved' && ln -s '$VICTIM' '$C/apps'" ;;
    staging-symlink | staging-hardlink)
        local how=-s
        [ "$1" = staging-hardlink ] && how=""
        # Every staging name there is, and the fixed ones where there are none yet.
        as_attacker "cd '$INST' 2>/dev/null || exit 0; shopt -s nullglob
            for f in .ABC.mdb.kestrune-new* .ABCdat.ktn.kestrune-new*; do rm -f \"\$f\"; ln $how '$VICTIM/secret' \"\$f\"; done
            for f in .ABC.mdb.kestrune-new .ABCdat.ktn.kestrune-new; do
                [ -e \"\$f\" ] || [ -L \"\$f\" ] || ln $how '$VICTIM/secret' \"\$f\"
            done" ;;
    target-symlink | target-hardlink)
        local how=-s
        [ "$1" = target-hardlink ] && how=""
        as_attacker "cd '$INST' 2>/dev/null || exit 0; for f in ABC.mdb ABCdat.ktn; do rm -f \$f; ln $how '$VICTIM/secret' \$f; done" ;;
    second-updater)
        (cd "$KIT2" && run_env ./kestrune-updater ABC 3) >"$WORK/boxes2" 2>&1
        SECOND_STATUS=$?
        ;;
    esac
}

. "$(dirname "${BASH_SOURCE[0]}")/sweep_failures.sh"
. "$(dirname "${BASH_SOURCE[0]}")/sweep_checks.sh"
EVIDENCE=(trace boxes boxes2)
DRIVER_COPY=driver
VICTIM_OWNERS=1
check_victim() {
    [ "$(victim_state)" = "$VICTIM_BEFORE" ] || problem "the third user's files changed: $(diff <(echo "$VICTIM_BEFORE") <(victim_state) | head -3 | tr '\n' ' ')"
}

# run_paused CALL N MOVE: the program stopped after the N-th CALL on the files, the move, then
# on. Sets STATUS, and PAUSED to whether the N-th call came.
run_paused() {
    local call=$1 n=$2 mv=$3 pid="" waited=0
    rm -f "$WORK/trace" "$WORK/boxes2"
    SECOND_STATUS=""
    (cd "$KIT" && exec env KESTRUNE_DRIVES="c=$C" XDG_CONFIG_HOME="$SB/config" strace -f -qq -o "$WORK/trace" \
        "${TRACED[@]}" -e trace="$call" -e inject="$call:signal=SIGSTOP:when=$n" ./kestrune-updater ABC 3) \
        >"$WORK/boxes" 2>"$WORK/stderr" &
    local tracer=$!
    PAUSED=0
    local line
    while kill -0 "$tracer" 2>/dev/null; do
        if grep -q -- '--- stopped by SIGSTOP ---' "$WORK/trace" 2>/dev/null; then
            line=$(grep -m1 -- '--- stopped by SIGSTOP ---' "$WORK/trace")
            pid=${line%% *}
            PAUSED=1
            move "$mv"
            kill -CONT "$pid"
            break
        fi
        sleep 0.02
        waited=$((waited + 1))
        [ $waited -lt 1500 ] || { kill "$tracer"; problem "the program neither stopped nor ended"; break; }
    done
    wait "$tracer"
    STATUS=$?
}

declare -A OUTCOMES
make_files
START=$SECONDS
declare -A POINTS
for call in "${PAUSE_CALLS[@]}"; do
    n=1
    while :; do
        for mv in $(moves_at "$n"); do
            CASE="pause after $call #$n, $mv"
            fresh_sandbox
            run_paused "$call" "$n" "$mv"
            [ "$PAUSED" -eq 1 ] || break 2
            CASES=$((CASES + 1))
            check_case "$mv"
        done
        n=$((n + 1))
        [ $n -le $LIMIT ] || { problem "still pausing after $LIMIT calls"; break; }
    done
    POINTS[$call]=$((n - 1))
done
TOOK=$((SECONDS - START))

line="Pause points (calls on the files):"
for call in "${PAUSE_CALLS[@]}"; do line+=" $call=${POINTS[$call]}"; done
echo "$line; moves: $(moves_at 1) | $(moves_at 2)"
print_outcomes "${ALL_MOVES[@]}" "the second updater"
end_sweep "$CASES cases, $FAILED failures, ${TOOK} s"
rm -rf "$SB" "$WORK/driver" "$WORK/files"
