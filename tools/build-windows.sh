#!/usr/bin/env bash
# Cross-builds quillan.exe and mervane.exe for 64-bit Windows into
# build-windows/ (as root it installs the MinGW-w64 compiler if missing).
# Pass cmake options to change the build, and BUILD_DIR to build elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh windows
build=${BUILD_DIR:-build-windows}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
cmake --build "$build" --target quillan mervane
echo "Built: $(realpath "$build")/quillan.exe and $(realpath "$build")/mervane.exe"
