#!/usr/bin/env bash
# Cross-builds both programs and the Windows tests with MinGW-w64 and runs
# them under Wine: the host layer's and the shell's unit tests, and the
# program tests shared with POSIX against quillan.exe and mervane.exe. As
# root it installs what is missing. Pass cmake options for both builds;
# WINDOWS_BUILD_DIR and BUILD_DIR name the cross and the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh windows wine
windows=${WINDOWS_BUILD_DIR:-build-windows}
native=${BUILD_DIR:-build-wine}
cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  "$@" >/dev/null
cmake --build "$windows"
windows=$(realpath "$windows")

# A Wine prefix of the build's own, made and started once, its server kept
# for the whole run (a cold start of Wine takes seconds).
export WINEPREFIX="$windows/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1

ctest --test-dir "$windows" --output-on-failure -j "$(nproc)"
cmake -S . -B "$native" -G Ninja -DWINDOWS_PROGRAMS_DIR="$windows" "$@" >/dev/null
cmake --build "$native" --target program_tests_wine samples
ctest --test-dir "$native" --output-on-failure -j "$(nproc)" -R '^Wine\.'
