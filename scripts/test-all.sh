#!/usr/bin/env bash
# Builds everything and runs every test: the core on the simulated machine, the Linux
# services and the update's fault and kill sweeps (plain and under the sanitizers; the Linux
# machine's tests under ThreadSanitizer too), the Linux program under Xvfb, and both Windows
# programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

# The Linux machine's tests once more under ThreadSanitizer: the read-ahead's helpers.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# A suite whose script is missing is a failure, never a suite that passed.
for suite in scripts/test-linux-gui.sh scripts/test-windows.sh; do
    [ -f "$suite" ] || { echo "test-all: $suite is missing" >&2; exit 1; }
    bash "$suite"
done
echo "All test suites passed."
