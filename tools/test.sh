#!/usr/bin/env bash
# Installs missing packages (as root), builds everything and runs the whole
# test suite. An argument names another configure preset of
# CMakePresets.json (werror, sanitize, clang); the default is "default",
# built in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
tools/install-packages.sh test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
