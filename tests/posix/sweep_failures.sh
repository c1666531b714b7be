# The failure bookkeeping of the update's sweeps, sourced by each sweep script.
#
#   problem TEXT...            counts a failure of the case named by CASE; the evidence of the
#                              first five stays in WORK/failed-N for a look
#   keep_evidence DIR TEXT...  the evidence of the case, in DIR: the files named in EVIDENCE
#                              (found in WORK), a copy of the sandbox SB and TEXT in what.txt
#   end_sweep SUMMARY          prints the summary line and the first failures; exits 1 when any
#                              failed

FAILED=0
CASES=0
PROBLEMS=()
EVIDENCE=(trace boxes)

problem() {
    FAILED=$((FAILED + 1))
    PROBLEMS+=("$CASE: $*")
    echo "FAIL $CASE: $*" >&2
    if [ "$FAILED" -le 5 ]; then
        rm -rf "$WORK/failed-$FAILED"
        keep_evidence "$WORK/failed-$FAILED" "$@"
    fi
}

keep_evidence() {
    local keep=$1 name
    shift
    mkdir -p "$keep"
    for name in "${EVIDENCE[@]}"; do cp "$WORK/$name" "$keep/" 2>/dev/null; done
    echo "$CASE: $*" >"$keep/what.txt"
    cp -a "$SB" "$keep/sandbox"
}

end_sweep() {
    echo "$1"
    [ "$FAILED" -eq 0 ] || { printf '%s\n' "${PROBLEMS[@]:0:20}" >&2; exit 1; }
}
