#!/usr/bin/env bash
# Runs one test program under Wine: wine-test-run.sh LOADER PROGRAM [ARGUMENTS...]
#
# Now and then a program ends at once, printing nothing, because Wine could not start it (a
# server going away as the program connects, say). A test program always prints before it
# tests anything, so a run that failed and printed nothing never ran a test: it is run once
# more, and what Wine said the first time goes to the error output. A run that printed
# anything keeps its outcome, whatever it is.
set -u
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
    {
        echo "wine-test-run: $2 ended with status $status before printing anything; Wine said:"
        cat "$err"
        echo "wine-test-run: running it once more"
    } >&2
    rm -f "$out" "$err"
    trap - EXIT
    exec "$@"
fi
cat "$out"
cat "$err" >&2
exit "$status"
