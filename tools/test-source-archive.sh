#!/usr/bin/env bash
# Makes the source archive (cpack --config CPackSourceConfig.cmake), unpacks
# it alone in a temporary folder, and runs its own tools/test.sh there: the
# archive builds and passes the tests with nothing of this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh
cmake --preset demo >/dev/null
(cd build && cpack --config CPackSourceConfig.cmake >/dev/null)
archive=$(realpath build/quillan-mervane-*.tar.gz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # the tests run the programs as another user too
tar xzf "$archive" -C "$work"
echo "$(basename "$archive"): $(tar tzf "$archive" | wc -l) entries, unpacked in $work"
cd "$work"/quillan-mervane-*/
tools/test.sh
