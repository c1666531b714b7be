#!/usr/bin/env bash
# The update under attack, on real files: every call the update makes fails once (strace's
# fault injection), and the program is killed before each of its calls, one run at a time.
# After every run the installation holds its complete old pair (ABC.mdb, ABCdat.ktn) or the
# complete new one, or, only when the data file's own swap failed or was cut off, the new
# database beside the old data file (the database is swapped first). Nothing beside the
# updater was removed before both swaps, no staging file is left (unless the fault was in its
# own removal), the message boxes told the truth and the exit status matches them. After a
# run without an update, a clean run completes it and leaves nothing behind.
#
#   update_sweep.sh DRIVER WORKDIR [faults|opens-and-reads|copies-and-commits|kills]
# DRIVER is update_sweep_driver (the real core and Linux services, boxes that say what they
# show). KESTRUNE_SWEEP_FULL=1 adds more errors (EROFS, EDQUOT, EINTR, ENOENT ...) and an
# installation that has no data file yet; the default is the part that CI runs (about two
# minutes on two cores).
set -uo pipefail

DRIVER=$(realpath "${1:?usage: update_sweep.sh DRIVER WORKDIR}")
WORK=${2:?usage: update_sweep.sh DRIVER WORKDIR}
# One part alone, so that the parts can run side by side: the fault sweep (or one of its two
# halves: the calls that open and read, and those that copy, commit and remove) or the kill
# sweep.
PART=${3:-all}
command -v strace >/dev/null || { echo "update_sweep: strace is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# The syscalls of the update, and the errors each one gets: EBUSY is a file that another
# program holds, which the user is asked to close before the update goes on; HELD is EBUSY
# from the N-th call on, so the user asks three times and then gives up.
CALLS=(openat read write copy_file_range sendfile fsync renameat unlinkat fchmod fchown)
ERRORS=(EIO ENOSPC EACCES EBUSY HELD)
# The kill sweep stops the program before every call on the installation's and the kit's
# files, whatever the call.
KILL_CALLS=(openat newfstatat faccessat2 fcntl flock getdents64 read write copy_file_range sendfile pread64 fsync
    renameat unlinkat fchmod fchown close)
# SHORT: a read or copy that returns 0 early, as when the source shrinks under the copy.
SHORT_CALLS=" read copy_file_range sendfile "
# The copy where the file systems lack the kernel's copy makes the same calls but for those:
# sendfile where copy_file_range is missing, plain reads and writes where both are.
ROADS=(kernel-copy sendfile-copy plain-copy)
declare -A ROAD_CALLS=([kernel-copy]="${CALLS[*]}" [sendfile-copy]="sendfile" [plain-copy]="read write")
if [ -n "${KESTRUNE_SWEEP_FULL:-}" ]; then
    ERRORS+=(EROFS EDQUOT EPERM EINTR ENOMEM ESTALE EFBIG ENOENT)
fi
# KESTRUNE_SWEEP_CALLS="rename unlink" sweeps only those calls (a quick look at one part).
if [ -n "${KESTRUNE_SWEEP_CALLS:-}" ]; then
    read -ra CALLS <<<"$KESTRUNE_SWEEP_CALLS"
    KILL_CALLS=("${CALLS[@]}")
    for road in "${ROADS[@]}"; do ROAD_CALLS[$road]="${CALLS[*]}"; done
fi
# only_calls "CALL...": the fault sweep keeps only those calls on every road.
only_calls() {
    local road call kept
    for road in "${ROADS[@]}"; do
        kept=""
        for call in ${ROAD_CALLS[$road]}; do [[ " $1 " == *" $call "* ]] && kept+=" $call"; done
        ROAD_CALLS[$road]=$kept
    done
}
case $PART in
faults) KILL_CALLS=() ;;
opens-and-reads) KILL_CALLS=() && only_calls "openat read write" ;;
copies-and-commits) KILL_CALLS=() && only_calls "copy_file_range sendfile fsync renameat unlinkat fchmod fchown" ;;
kills) ROADS=() ;;
all) ;;
*) echo "update_sweep: no part $PART" >&2; exit 1 ;;
esac
LIMIT=400  # no call of the update is made this often; a series that gets there is a fault

SB=$WORK/sb
TEMPLATE=$WORK/template
INST=$SB/drives/c/apps/kestrune
KIT=$SB/kit

# The sandbox: drive c: with the installation c:\apps\kestrune\ of set ABC, which the stored
# setting names, so the run goes straight to the update question; the kit folder holds the
# driver and the replacement files. The old files belong to another user and group (when this
# runs as root) with modes of their own, so the update has owners and modes to carry over.
# make_template with-data-file | without-data-file: whether the installation already has a
# data file, or the update adds it.
make_template() {
    rm -rf "$TEMPLATE" "$WORK/files"
    mkdir -p "$TEMPLATE/drives/c/apps/kestrune" "$TEMPLATE/config/Kestrune" "$TEMPLATE/kit" "$WORK/files"
    local inst=$TEMPLATE/drives/c/apps/kestrune
    printf '[Run-Time Options]\r\nAttachedPath=c:\\apps\\kestrune\\data\r\n' >"$inst/ABC.ini"
    printf 'old data template\n' >"$inst/ABCdat.ktl"
    printf 'old database\n' >"$WORK/files/old.mdb"
    # Larger than the plain copy's buffer, so that copy takes more than one read and write.
    head -c 1572864 /dev/urandom >"$WORK/files/new.mdb"
    printf 'new data file\n' >"$WORK/files/new.ktn"
    cp "$WORK/files/old.mdb" "$inst/ABC.mdb"
    chmod 664 "$inst/ABC.mdb"
    [ "$(id -u)" -eq 0 ] && chown 65534:65534 "$inst/ABC.mdb"
    if [ "$1" = with-data-file ]; then
        printf 'old data file\n' >"$WORK/files/old.ktn"
        cp "$WORK/files/old.ktn" "$inst/ABCdat.ktn"
        chmod 640 "$inst/ABCdat.ktn"
        [ "$(id -u)" -eq 0 ] && chown 0:65534 "$inst/ABCdat.ktn"
        OLD_KTN_META=$(stat -c '%a %u %g' "$inst/ABCdat.ktn")
    else
        # A file new to the folder gets the ordinary mode for new files.
        OLD_KTN_META="$(printf '%o' $((0666 & ~$(umask)))) $(id -u) $(id -g)"
    fi
    cp "$DRIVER" "$WORK/driver"
    cp "$WORK/files/new.mdb" "$TEMPLATE/kit/ABC.mdb"
    cp "$WORK/files/new.ktn" "$TEMPLATE/kit/ABCdat.ktn"
    printf '[ABC]\nProgramPath=c:\\apps\\kestrune\\\n' >"$TEMPLATE/config/Kestrune/settings.ini"
    OLD_MDB_META=$(stat -c '%a %u %g' "$inst/ABC.mdb")
}

# The driver is linked, not copied: it is what the copies would spend their time on.
fresh_sandbox() {
    rm -rf "$SB"
    cp -a "$TEMPLATE" "$SB"
    ln "$WORK/driver" "$KIT/kestrune-updater"
}

# The calls that count are those on the installation folder, its files, the staging files
# and the replacement files: strace's path filter, which the injection follows.
TRACED_PATHS=()
for p in "" /ABC.mdb /ABCdat.ktn /ABC.ini /ABCdat.ktl /.ABC.mdb.kestrune-new /.ABCdat.ktn.kestrune-new; do
    TRACED_PATHS+=(-P "$INST$p")
done
TRACED_PATHS+=(-P "$KIT" -P "$KIT/ABC.mdb" -P "$KIT/ABCdat.ktn" -P "$KIT/SHA256SUMS")

# run_traced ROAD CALL [INJECTION]: one run of the program from its kit folder under strace,
# tracing CALL.
run_traced() {
    local road=$1
    shift
    local call=$1 inject=() missing=()
    [ -n "$2" ] && inject=(-e inject="$2")
    # The copies a file system lacks fail as there; strace injects only into calls it traces.
    case $road in
    sendfile-copy)
        missing=(-e inject=copy_file_range:error=EXDEV)
        call+=,copy_file_range
        ;;
    plain-copy)
        missing=(-e inject=copy_file_range,sendfile:error=EXDEV)
        call+=,copy_file_range,sendfile
        ;;
    esac
    # The outer shell keeps the killed run's notice off the output.
    ( (cd "$KIT" && KESTRUNE_DRIVES="c=$SB/drives/c" XDG_CONFIG_HOME="$SB/config" \
        exec strace -f -qq -o "$WORK/trace" "${TRACED_PATHS[@]}" -e trace="$call" "${missing[@]}" \
        "${inject[@]}" ./kestrune-updater ABC 3) >"$WORK/boxes" 2>"$WORK/stderr"
        exit $?) 2>/dev/null
    STATUS=$?
}

run_clean() {
    (cd "$KIT" && KESTRUNE_DRIVES="c=$SB/drives/c" XDG_CONFIG_HOME="$SB/config" exec ./kestrune-updater ABC 3) \
        >"$WORK/boxes-clean" 2>&1
    CLEAN_STATUS=$?
}

same() { cmp -s "$1" "$2"; }

# The old data file, or none where the installation had none.
old_data_file() {
    if [ -e "$WORK/files/old.ktn" ]; then same "$INST/ABCdat.ktn" "$WORK/files/old.ktn"; else [ ! -e "$INST/ABCdat.ktn" ]; fi
}

# old, new, mixed (new database, old data file) or broken.
pair_state() {
    if same "$INST/ABC.mdb" "$WORK/files/old.mdb" && old_data_file; then
        echo old
    elif same "$INST/ABC.mdb" "$WORK/files/new.mdb" && same "$INST/ABCdat.ktn" "$WORK/files/new.ktn"; then
        echo new
    elif same "$INST/ABC.mdb" "$WORK/files/new.mdb" && old_data_file; then
        echo mixed
    else
        echo broken
    fi
}

leftovers() { find "$INST" -name '*.kestrune-*' -printf '%f ' 2>/dev/null; }

sources_intact() { same "$KIT/ABC.mdb" "$WORK/files/new.mdb" && same "$KIT/ABCdat.ktn" "$WORK/files/new.ktn"; }

FAILED=0
CASES=0
PROBLEMS=()
problem() {
    FAILED=$((FAILED + 1))
    PROBLEMS+=("$CASE: $*")
    echo "FAIL $CASE: $*" >&2
    # The evidence of the first failures stays for a look.
    if [ "$FAILED" -le 5 ]; then
        local keep=$WORK/failed-$FAILED
        rm -rf "$keep"
        mkdir -p "$keep"
        cp "$WORK/trace" "$WORK/boxes" "$WORK/stderr" "$keep/" 2>/dev/null
        echo "$CASE: $*" >"$keep/what.txt"
        cp -a "$SB" "$keep/sandbox"
    fi
}

# What the boxes said: the success box, a failure box, and the text of the last box.
read_boxes() {
    SAID_SUCCESS=0
    SAID_FAILURE=0
    grep -q ' | Your Kestrune ABC program was successfully updated\. -> ' "$WORK/boxes" && SAID_SUCCESS=1
    grep -Eq ' \| (error [0-9]+ - |Invalid location - )' "$WORK/boxes" && SAID_FAILURE=1
    LAST_BOX=$(grep '^box ' "$WORK/boxes" | tail -1)
}

# expect_meta FILE "MODE UID GID": the new file's mode, owner and group are the old one's. Where
# the system refused to give the owner (EPERM from fchown), the group still carries over.
expect_meta() {
    local now want=$2
    now=$(stat -c '%a %u %g' "$INST/$1")
    if grep -Eq '^[0-9]+ +fchown\(.* = -1 EPERM .*INJECTED' "$WORK/trace"; then
        now=$(stat -c '%a %g' "$INST/$1")
        want="${want%% *} ${want##* }"
    fi
    [ "$now" = "$want" ] || problem "$1 has mode, (owner,) group $now, not $want"
}

# The checks after a run that the program ended itself.
check_ended_run() {
    local state
    state=$(pair_state)
    read_boxes
    case $STATUS in
    0)
        [ "$state" = new ] || problem "exit status 0 but the installation is $state"
        [ "$SAID_SUCCESS" -eq 1 ] || problem "exit status 0 without the success box"
        [ "$SAID_FAILURE" -eq 0 ] || problem "exit status 0 after a failure box: $(grep -E ' \| (error|Invalid)' "$WORK/boxes" | head -1)"
        case $LAST_BOX in *"successfully updated."*) ;; *) problem "the last box is not the success box: $LAST_BOX" ;; esac
        # A replacement that stayed behind is named in the warning; one that went is gone.
        local f
        for f in ABC.mdb ABCdat.ktn; do
            if [ -e "$KIT/$f" ] && ! grep -q "kit[\\/]$f could not be removed" "$WORK/boxes"; then
                problem "$f is still beside the updater and no box says so"
            fi
        done
        expect_meta ABC.mdb "$OLD_MDB_META"
        expect_meta ABCdat.ktn "$OLD_KTN_META"
        ;;
    1 | 2)
        [ "$SAID_SUCCESS" -eq 0 ] || problem "exit status $STATUS after the success box"
        if [ "$STATUS" -eq 2 ]; then
            [ "$SAID_FAILURE" -eq 1 ] || problem "exit status 2 without a failure box (last: $LAST_BOX)"
        fi
        case $state in
        old) ;;
        mixed)
            # Only the data file's own swap may fail after the database's.
            [ "$STATUS" -eq 2 ] && grep -q 'while installing .*ABCdat\.ktn -> ' "$WORK/boxes" ||
                problem "new database with the old data file, yet the box does not name the data file's install (last: $LAST_BOX)"
            ;;
        *) problem "exit status $STATUS and the installation is $state" ;;
        esac
        sources_intact || problem "a replacement file beside the updater is gone or changed, but no update was made"
        ;;
    *) problem "exit status $STATUS (stderr: $(head -c 300 "$WORK/stderr"); last box: $LAST_BOX)" ;;
    esac
}

# Staging files may outlive a run only when removing that very file was the failed call.
check_no_staging() {
    local left f
    left=$(leftovers)
    for f in $left; do
        grep -Eq "unlink\(\"[^\"]*/$(printf '%s' "$f" | sed 's/\./\\./g')\"\) = -1 .*INJECTED" "$WORK/trace" ||
            problem "staging file left: $f"
    done
}

# After a run without a complete update: a clean run completes it and leaves nothing behind.
check_recovery() {
    run_clean
    [ "$CLEAN_STATUS" -eq 0 ] || { problem "the clean run after it ended with $CLEAN_STATUS: $(tail -1 "$WORK/boxes-clean")"; return; }
    [ "$(pair_state)" = new ] || problem "the clean run after it left the installation $(pair_state)"
    [ -z "$(leftovers)" ] || problem "the clean run after it left $(leftovers)"
    [ ! -e "$KIT/ABC.mdb" ] && [ ! -e "$KIT/ABCdat.ktn" ] || problem "the clean run after it left a replacement beside the updater"
}

declare -A HITS KILLS
# sweep INSTALLATION: the whole attack on one kind of installation (see make_template).
sweep() {
    local kind=$1 road call error errors fault from n state
    make_template "$kind"

    # The clean road first: without it, nothing else means anything.
    CASE="$kind clean"
    fresh_sandbox
    run_traced kernel-copy openat ""
    CASES=$((CASES + 1))
    check_ended_run
    [ "$STATUS" -eq 0 ] || { echo "the update fails without any fault: status $STATUS" >&2; cat "$WORK/boxes" >&2; exit 1; }

    # Every call of the set fails once, each error in turn, until the call is no longer made
    # that often.
    for road in "${ROADS[@]}"; do
        for call in ${ROAD_CALLS[$road]}; do
            errors=("${ERRORS[@]}")
            [[ $SHORT_CALLS == *" $call "* ]] && errors+=(SHORT)
            for error in "${errors[@]}"; do
                fault="error=$error" from=""
                [ "$error" = SHORT ] && fault="retval=0"
                [ "$error" = HELD ] && fault="error=EBUSY" from=+
                n=1
                while :; do
                    CASE="$kind $road $call:$error:$n"
                    fresh_sandbox
                    run_traced "$road" "$call" "$call:$fault:when=$n$from"
                    grep -Eq "^[0-9]+ +$call\(.*\(INJECTED\)" "$WORK/trace" || break
                    CASES=$((CASES + 1))
                    check_ended_run
                    check_no_staging
                    [ "$STATUS" -eq 0 ] || check_recovery
                    n=$((n + 1))
                    [ $n -le $LIMIT ] || { problem "still hitting after $LIMIT calls"; break; }
                done
                HITS["$kind $road $call $error"]=$((n - 1))
            done
        done
    done

    # The program is killed before each call on the files, one run for each; a clean run then
    # completes the update.
    for call in "${KILL_CALLS[@]}"; do
        n=1
        while :; do
            CASE="$kind kill before $call #$n"
            fresh_sandbox
            run_traced kernel-copy "$call" "$call:signal=KILL:when=$n"
            grep -q 'killed by SIGKILL' "$WORK/trace" || break
            CASES=$((CASES + 1))
            state=$(pair_state)
            read_boxes
            case $state in old | new | mixed) ;; *) problem "killed, the installation is $state" ;; esac
            [ "$state" = new ] || sources_intact || problem "killed before both swaps, yet a replacement beside the updater is gone"
            [ "$SAID_SUCCESS" -eq 0 ] || [ "$state" = new ] || problem "the success box came before the files were replaced"
            [ "$(find "$INST" -name '*.kestrune-*' | wc -l)" -le 2 ] || problem "more than one staging file per target"
            # Killed after both swaps, the update is made: what may stay is a replacement file
            # beside the updater, never a staging file.
            if [ "$state" = new ]; then
                [ -z "$(leftovers)" ] || problem "the files are replaced, yet staging files are left: $(leftovers)"
            else
                check_recovery
            fi
            n=$((n + 1))
            [ $n -le $LIMIT ] || { problem "still hitting after $LIMIT calls"; break; }
        done
        KILLS["$kind $call"]=$((n - 1))
    done
}

# The installation that has a data file shows the pair; the one without it, in the full
# sweep, the data file's first install.
INSTALLATIONS=(with-data-file)
[ -n "${KESTRUNE_SWEEP_FULL:-}" ] && INSTALLATIONS+=(without-data-file)
START=$SECONDS
for kind in "${INSTALLATIONS[@]}"; do sweep "$kind"; done
TOOK=$((SECONDS - START))

kills=0
for kind in "${INSTALLATIONS[@]}"; do
    [ ${#ROADS[@]} -eq 0 ] || echo "Fault sweep, installation $kind (calls hit per error):"
    for road in "${ROADS[@]}"; do
        for call in ${ROAD_CALLS[$road]}; do
            line="  $road $call:"
            for error in "${ERRORS[@]}" SHORT; do
                [ -n "${HITS["$kind $road $call $error"]:-}" ] && line+=" $error=${HITS["$kind $road $call $error"]}"
            done
            echo "$line"
        done
    done
    [ ${#KILL_CALLS[@]} -eq 0 ] && continue
    line="Kill sweep, installation $kind (calls killed before):"
    for call in "${KILL_CALLS[@]}"; do
        line+=" $call=${KILLS["$kind $call"]}"
        kills=$((kills + KILLS["$kind $call"]))
    done
    echo "$line"
done
echo "$CASES cases ($kills kills), $FAILED failures, ${TOOK} s"
[ "$FAILED" -eq 0 ] || { printf '%s\n' "${PROBLEMS[@]:0:20}" >&2; exit 1; }
rm -rf "$SB" "$TEMPLATE" "$WORK/driver"
