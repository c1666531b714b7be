# What the attack sweeps check after each run, sourced by each attack sweep script after
# sweep_failures.sh. The sweep sets WORK, DRIVER, C (the drive's root), INST (the installation
# folder), VICTIM (the files outside the installation) and, before the files are made:
#
#   DRIVER_COPY      the name of the driver's copy in WORK, which the kits link to
#   VICTIM_OWNERS=1  when the owners of the files outside the installation count as well
#   FAULT            what a failed check calls: problem unless the sweep counts failures its way
#   check_victim     (a function) fails the case when the files outside the installation changed
#   excused_new MOVE (a function, optional) true when a failed run that left the new pair is
#                    not the update's fault; the sweep says so itself
#
#   make_files             the pairs of the installation and the two kits, and the driver's copy
#   victim_state           everything about the files outside the installation but link counts
#   real_installation      the installation that was checked, wherever the attacker moved it
#   pair_state FOLDER      old, new, second (the second kit's), mixed or broken
#   check_case MOVE        the checks of one run, from STATUS, SECOND_STATUS and WORK/boxes
#   print_outcomes MOVE... each move's exit statuses, in the summary

FAULT=problem
excused_new() { return 1; }

make_files() {
    rm -rf "$WORK/files"
    mkdir -p "$WORK/files"
    printf 'old database\n' >"$WORK/files/old.mdb"
    printf 'old data file\n' >"$WORK/files/old.ktn"
    head -c 70000 /dev/urandom >"$WORK/files/new.mdb"
    printf 'new data file\n' >"$WORK/files/new.ktn"
    head -c 50000 /dev/urandom >"$WORK/files/new2.mdb"
    printf 'second kit data file\n' >"$WORK/files/new2.ktn"
    cp "$DRIVER" "$WORK/$DRIVER_COPY"
}

# Link counts are left out: a hard link to a file changes its count and nothing else.
victim_state() {
    local fields='%P %y %m'
    [ -z "${VICTIM_OWNERS:-}" ] || fields+=' %u %g'
    find "$VICTIM" -printf "$fields %s\n" | sort
    find "$VICTIM" -type f -exec sha256sum {} + | sort
}

real_installation() {
    if [ -d "$C/apps/kestrune.moved" ]; then echo "$C/apps/kestrune.moved"
    elif [ -d "$C/apps.moved/kestrune" ]; then echo "$C/apps.moved/kestrune"
    else echo "$INST"; fi
}

same() { [ -f "$1" ] && [ ! -L "$1" ] && cmp -s "$1" "$2"; }
pair_state() {
    local at=$1
    if same "$at/ABC.mdb" "$WORK/files/old.mdb" && same "$at/ABCdat.ktn" "$WORK/files/old.ktn"; then echo old
    elif same "$at/ABC.mdb" "$WORK/files/new.mdb" && same "$at/ABCdat.ktn" "$WORK/files/new.ktn"; then echo new
    elif same "$at/ABC.mdb" "$WORK/files/new2.mdb" && same "$at/ABCdat.ktn" "$WORK/files/new2.ktn"; then echo second
    elif same "$at/ABC.mdb" "$WORK/files/new.mdb" && same "$at/ABCdat.ktn" "$WORK/files/old.ktn"; then echo mixed
    else echo broken; fi
}
# The attacker's own link (or hard link to the file outside the installation) under a name of
# the pair.
attackers_file() { [ -L "$1" ] || [ "$1" -ef "$VICTIM/secret" ]; }

# Sets CURRENT_MOVE and clears CASE_BAD, for a FAULT that counts failed cases by move.
check_case() {
    local mv=$1 real state said_success=0
    CURRENT_MOVE=$mv
    CASE_BAD=0
    OUTCOMES["$mv"]="${OUTCOMES["$mv"]:-} $STATUS"
    real=$(real_installation)
    state=$(pair_state "$real")
    grep -q ' | Your Kestrune ABC program was successfully updated\. -> ' "$WORK/boxes" && said_success=1
    check_victim
    case $STATUS in 0 | 1 | 2) ;; *) $FAULT "exit status $STATUS"; return ;; esac
    [ "$STATUS" -ne 0 ] || [ "$said_success" -eq 1 ] || $FAULT "exit status 0 without the success box"
    [ "$STATUS" -eq 0 ] || [ "$said_success" -eq 0 ] || $FAULT "exit status $STATUS after the success box"
    case $mv in
    target-*)
        # The attacker replaced the pair's names itself: what the update claims must still be
        # true of every name it did not lose to the attacker.
        if [ "$STATUS" -eq 0 ]; then
            same "$real/ABC.mdb" "$WORK/files/new.mdb" || attackers_file "$real/ABC.mdb" || $FAULT "success, but ABC.mdb is neither new nor the attacker's"
            same "$real/ABCdat.ktn" "$WORK/files/new.ktn" || attackers_file "$real/ABCdat.ktn" || $FAULT "success, but ABCdat.ktn is neither new nor the attacker's"
        fi
        ;;
    *)
        if [ "$STATUS" -eq 0 ]; then
            [ "$state" = new ] || $FAULT "success, but the installation is $state"
        else
            case $state in
            old) ;;
            second) [ "$mv" = second-updater ] || $FAULT "the installation holds the second kit's pair" ;;
            mixed) grep -q 'while installing .*ABCdat\.ktn -> ' "$WORK/boxes" || $FAULT "a mixed pair, and no box names the data file's install" ;;
            new) excused_new "$mv" || [ "$mv" = second-updater ] || [[ $mv == staging-* ]] ||
                $FAULT "the new pair is installed, yet exit status $STATUS" ;;
            broken)
                # Only a staged copy swapped for another file at the last moment may end up
                # under the pair's name, and the update must say so as the failure it is.
                case $mv in staging-*) grep -q 'replaced' "$WORK/boxes" || $FAULT "the installation is broken and no box says why" ;;
                *) $FAULT "exit status $STATUS and the installation is broken" ;; esac
                ;;
            esac
        fi
        ;;
    esac
    if [ "$mv" = second-updater ]; then
        OUTCOMES["the second updater"]="${OUTCOMES["the second updater"]:-} ${SECOND_STATUS:-none}"
        [ "${SECOND_STATUS:-1}" -ne 0 ] || [ "$STATUS" -ne 0 ] || [ "$state" = new ] ||
            $FAULT "both updaters claimed success and the installation is $state"
        [ "$state" != mixed ] || $FAULT "two updaters left a mixed pair"
    fi
}

print_outcomes() {
    local mv
    for mv in "$@"; do
        [ -n "${OUTCOMES[$mv]:-}" ] || continue
        echo "  $mv: exit status 0/1/2 in $(tr ' ' '\n' <<<"${OUTCOMES[$mv]}" | grep -c '^0$')/$(tr ' ' '\n' <<<"${OUTCOMES[$mv]}" | grep -c '^1$')/$(tr ' ' '\n' <<<"${OUTCOMES[$mv]}" | grep -c '^2$') runs"
    done
}
