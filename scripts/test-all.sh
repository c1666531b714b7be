#!/usr/bin/env bash
# Builds everything and runs every test: the core on the simulated machine and the Linux
# services (plain and under the sanitizers), the Linux program under Xvfb, and both Windows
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

[ -x scripts/test-linux-gui.sh ] && scripts/test-linux-gui.sh
[ -x scripts/test-windows.sh ] && scripts/test-windows.sh
echo "All test suites passed."
