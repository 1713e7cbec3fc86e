#!/usr/bin/env bash
# Makes the source archive as the README does (tools/build-package.sh
# source), unpacks it alone in a temporary folder, and runs its own
# tools/test.sh there: the archive builds and passes the tests with nothing
# of this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
rm -f build-package/quillan-mervane-*.tar.gz
tools/build-package.sh source
archive=$(realpath build-package/quillan-mervane-*.tar.gz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # the tests run the programs as another user too
tar xzf "$archive" -C "$work"
echo "$(basename "$archive"): $(tar tzf "$archive" | wc -l) entries, unpacked in $work"
cd "$work"/quillan-mervane-*/
tools/test.sh
