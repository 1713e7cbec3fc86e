#!/usr/bin/env bash
# Cross-builds quillan.exe, mervane.exe and qmview.exe for 64-bit Windows
# into build-windows/ (the "windows" preset; as root it installs the
# MinGW-w64 compiler, MinGW's zlib and libpng's sources if missing), and
# packs them with README.txt and LICENSE.txt into
# build-windows/quillan-mervane-VERSION-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows
(cd build-windows && cpack -G ZIP >/dev/null)
echo "Built: $(realpath build-windows)/quillan.exe, mervane.exe and qmview.exe"
echo "Packed: $(realpath build-windows/quillan-mervane-*-win64.zip)"
