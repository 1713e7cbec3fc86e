#!/usr/bin/env bash
# Installs missing packages (as root), builds everything and runs the whole
# test suite. Pass cmake options to change the build, e.g. -DSANITIZE=ON,
# and BUILD_DIR to build elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
