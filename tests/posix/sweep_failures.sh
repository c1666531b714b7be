# The failure bookkeeping of the update's sweeps, sourced by each sweep script.
#
#   problem TEXT...   counts a failure of the case named by CASE; the evidence of the first
#                     five (the files named in EVIDENCE, found in WORK, and a copy of the
#                     sandbox SB) stays in WORK/failed-N for a look
#   end_sweep SUMMARY prints the summary line and the first failures; exits 1 when any failed

FAILED=0
CASES=0
PROBLEMS=()
EVIDENCE=(trace boxes)

problem() {
    FAILED=$((FAILED + 1))
    PROBLEMS+=("$CASE: $*")
    echo "FAIL $CASE: $*" >&2
    if [ "$FAILED" -le 5 ]; then
        local keep=$WORK/failed-$FAILED name
        rm -rf "$keep"
        mkdir -p "$keep"
        for name in "${EVIDENCE[@]}"; do cp "$WORK/$name" "$keep/" 2>/dev/null; done
        echo "$CASE: $*" >"$keep/what.txt"
        cp -a "$SB" "$keep/sandbox"
    fi
}

end_sweep() {
    echo "$1"
    [ "$FAILED" -eq 0 ] || { printf '%s\n' "${PROBLEMS[@]:0:20}" >&2; exit 1; }
}
