#!/usr/bin/env bash
# Builds what the Debian package and the source archive hold (the
# "package" preset, in build-package/: the programs, qmview, the
# compressed manual pages, the samples) and makes one of them:
#   tools/build-package.sh deb      build-package/quillan-mervane_VERSION_amd64.deb
#   tools/build-package.sh source   build-package/quillan-mervane-VERSION.tar.gz
# As root it installs what building needs, and dpkg-dev for the package's
# library dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-}
case "$kind" in
  deb) tools/install-packages.sh package ;;
  source) tools/install-packages.sh ;;
  *) echo "usage: tools/build-package.sh deb|source" >&2; exit 2 ;;
esac
cmake --preset package >/dev/null
cmake --build --preset package
cd build-package
if [ "$kind" = deb ]; then
  cpack -G DEB >/dev/null
  echo "Built: $(realpath quillan-mervane_*_amd64.deb)"
else
  cpack --config CPackSourceConfig.cmake >/dev/null
  echo "Built: $(realpath quillan-mervane-*.tar.gz)"
fi
