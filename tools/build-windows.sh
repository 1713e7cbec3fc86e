#!/usr/bin/env bash
# Cross-builds quillan.exe and mervane.exe for 64-bit Windows into
# build-windows/ (the "windows" preset; as root it installs the MinGW-w64
# compiler if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target quillan mervane
echo "Built: $(realpath build-windows)/quillan.exe and $(realpath build-windows)/mervane.exe"
