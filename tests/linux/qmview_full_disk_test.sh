#!/usr/bin/env bash
# qmview on a full disk: a small tmpfs of the test's own, in a mount
# namespace (Linux's unshare), holds an earlier drawing; the new one does
# not fit. The failure is said with the translators' message, the earlier
# drawing stays whole and nothing is left beside it; then the index's
# page and thumbnail on the same full disk.
set -u
qmview=$(realpath "$1")
unshare -m true 2>/dev/null || { echo "no mount namespaces here: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A metafile of 200,000 polylines (3.2 MB): its SVG is some 7 MB, more
# than a disk of 4 MB holds beside the metafile.
python3 - "$work/BIG.GEM" <<'PY'
import struct, sys
words = [-1, 14, 101, 2, 0, 0, 12000, 12000, 1905, 1905, 0, 0, 0, 0]
for i in range(200_000):
    words += [6, 2, 0, 0, i % 12000, 0, 12000 - i % 12000, 12000]
words.append(-1)
open(sys.argv[1], "wb").write(struct.pack("<%dh" % len(words), *words))
PY
mkdir "$work/disk"
unshare -m sh -c '
  mount -t tmpfs -o size=4m none "$1/disk" || exit 77
  printf earlier > "$1/disk/BIG.SVG"
  mkdir "$1/disk/A" && cp "$1/BIG.GEM" "$1/disk/A/"
  "$2" -o "$1/disk/BIG.SVG" "$1/BIG.GEM" 2>"$1/drawing.err"; echo $? > "$1/drawing.status"
  [ "$(cat "$1/disk/BIG.SVG")" = earlier ] && echo kept > "$1/drawing.kept"
  ls -A "$1/disk" > "$1/disk.list"
  "$2" --index "$1/disk/A" 2>"$1/index.err"; echo $? > "$1/index.status"
  ls -A "$1/disk/A" "$1/disk/A/.qmview/thumbs" "$1/disk/A/.qmview/full" > "$1/index.list" 2>&1
  cat "$1/disk/A/index.html" > "$1/index.page" 2>/dev/null
' sh "$work" "$qmview"
status=$?
[ "$status" = 77 ] && { echo "no tmpfs could be mounted here: skipped"; exit 77; }
failed=0
fail() { echo "$*"; failed=1; }
[ "$(cat "$work/drawing.status")" = 1 ] || fail "the drawing's status was $(cat "$work/drawing.status")"
grep -q "BIG.SVG: could not be written: " "$work/drawing.err" || fail "the drawing said: $(cat "$work/drawing.err")"
[ -f "$work/drawing.kept" ] || fail "the earlier drawing was not kept"
[ "$(cat "$work/disk.list")" = "$(printf 'A\nBIG.SVG')" ] || fail "the disk holds: $(cat "$work/disk.list")"
[ "$(cat "$work/index.status")" = 1 ] || fail "the index's status was $(cat "$work/index.status")"
grep -q "1 files, 1 failed" "$work/index.err" || fail "the index said: $(cat "$work/index.err")"
grep -q "its drawing could not be written: " "$work/index.page" || fail "the card does not say the drawing was not written"
grep -q '\.tmp$' "$work/index.list" && fail "the index left temporary files: $(cat "$work/index.list")"
exit $failed
