#!/usr/bin/env bash
# Installs missing packages (as root), builds everything and runs the whole
# test suite. An argument names another configure preset of
# CMakePresets.json (werror, sanitize, clang, tsan, portable); the default
# is "default", built in build-default/. Each preset builds in a folder of
# its own, so the demo's build/ is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
tools/install-packages.sh test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
