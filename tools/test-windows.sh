#!/usr/bin/env bash
# Cross-builds both programs and the Windows tests with MinGW-w64 (the
# "windows-tests" preset, in build-windows-tests/) and runs them under
# Wine: the host layer's unit tests, the in-process fault tests and fuzz
# replays; then, in a native build that names those programs (the "wine"
# preset, in build-wine/), the program tests shared with POSIX against
# quillan.exe and mervane.exe, and the test of the Windows zip made from
# them. As root it installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh test windows wine
cmake --preset windows-tests >/dev/null
cmake --build --preset windows-tests
(cd build-windows-tests && cpack -G ZIP >/dev/null)

# A Wine prefix of the build's own, made and started once, its server kept
# for the whole run (a cold start of Wine takes seconds).
export WINEPREFIX="$PWD/build-windows-tests/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1

ctest --preset windows-tests -j "$(nproc)"
cmake --preset wine >/dev/null
cmake --build --preset wine
ctest --preset wine -j "$(nproc)"
