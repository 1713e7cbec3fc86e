#!/usr/bin/env bash
# A build of the Debian package and a rebuild of the same tree from clean,
# a few seconds apart, give the same bytes: the commit's time for every
# date, the same compiler output twice. The tree lies in a folder of its
# own name and depth, and no part of that path is in the programs.
set -u
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/deeper/folder/b"

# The committed sources where there is history, else the tree as it is (a
# source archive, which carries the commit's time itself).
if [ -d "$source_dir/.git" ]; then
  git clone -q "$source_dir" "$tree"
else
  mkdir -p "$tree" && (cd "$source_dir" && tar cf - --exclude='./build*' .) | tar xf - -C "$tree"
fi
package() {
  (cd "$tree" && cmake --build --preset demo >/dev/null && cd build && rm -f ./*.deb && cpack -G DEB >/dev/null) ||
    { echo "the build failed"; exit 1; }
  ls "$tree"/build/*.deb
}
(cd "$tree" && cmake --preset demo >/dev/null) || { echo "the configure failed"; exit 1; }
first="$work/first.deb"
cp "$(package)" "$first"
# The path as a regular expression (its special characters escaped), so
# that the message shows the whole string that holds it.
work_pattern=$(printf '%s' "$work" | sed 's/[][\.*^$]/\\&/g')
for program in quillan mervane qmview; do
  if grep -q -a -F "$work" "$tree/build/$program"; then
    echo "$program holds the path of the build: $(grep -a -o "$work_pattern[[:graph:]]*" "$tree/build/$program" | head -1)"
    exit 1
  fi
done
sleep 2
cmake --build "$tree/build" --target clean >/dev/null
second=$(package)
sha256sum "$first" "$second" | sed "s#$work/##"
if ! cmp -s "$first" "$second"; then
  echo "the two packages differ"
  command -v diffoscope >/dev/null && diffoscope "$first" "$second" | head -60
  exit 1
fi
