#!/usr/bin/env bash
# Two builds of the Debian package from the same sources, in folders of
# different names and depths and a few seconds apart, give the same bytes:
# the commit's time for every date, no build path in the programs.
set -u
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The committed sources where there is history, else the tree as it is (a
# source archive, which carries the commit's time itself).
copy() {
  if [ -d "$source_dir/.git" ]; then
    git clone -q "$source_dir" "$1"
  else
    mkdir -p "$1" && (cd "$source_dir" && tar cf - --exclude='./build*' .) | tar xf - -C "$1"
  fi
}
build() {
  (cd "$1" && cmake --preset demo >/dev/null && cmake --build --preset demo >/dev/null &&
     cd build && cpack -G DEB >/dev/null) || { echo "the build in $1 failed"; exit 1; }
}
copy "$work/a"
copy "$work/deeper/folder/b"
build "$work/a"
sleep 2
build "$work/deeper/folder/b"
first=$(ls "$work"/a/build/*.deb)
second=$(ls "$work"/deeper/folder/b/build/*.deb)
sha256sum "$first" "$second" | sed "s#$work/##"
if ! cmp -s "$first" "$second"; then
  echo "the two packages differ"
  command -v diffoscope >/dev/null && diffoscope "$first" "$second" | head -60
  exit 1
fi
