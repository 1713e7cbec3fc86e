#!/usr/bin/env bash
# The Windows zip as a user gets it: the three programs, README.txt and
# LICENSE.txt with CRLF line ends; the unpacked programs convert the
# samples under Wine to the same bytes as the POSIX programs, carry no
# debug sections, and name their product, version, description and
# copyright in their version resource; qmview.exe draws the same bytes as
# the POSIX qmview (the fourth argument).
set -u
windows_build=$(realpath "$1")
wine=$2
samples=$(realpath "$3")
posix_qmview=${4:+$(realpath "$4")}
posix_quillan=${5:+$(realpath "$5")}
posix_mervane=${6:+$(realpath "$6")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

zip=$(ls "$windows_build"/quillan-mervane-*-win64.zip 2>/dev/null | head -1)
[ -n "$zip" ] || { echo "no zip in $windows_build (cpack -G ZIP there)"; exit 1; }
# One folder named for the release, nothing beside it.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
top=$(cd "$work/unpacked" && ls -A)
[ "$top" = "$(basename "$zip" .zip)" ] || fail "the zip's top holds: $top"
mv "$work/unpacked/$top"/* "$work/" && rmdir "$work/unpacked/$top" "$work/unpacked"
listing=$(cd "$work" && find . -type f | sort)
[ "$listing" = "./LICENSE.txt
./README.txt
./convert-tree.cmd
./mervane-drop.cmd
./mervane.exe
./qmview.exe
./quillan-drop.cmd
./quillan.exe" ] || fail "the zip holds:" "$listing"
for text in README.txt LICENSE.txt quillan-drop.cmd mervane-drop.cmd convert-tree.cmd; do
  [ -s "$work/$text" ] && ! grep -q $'[^\r]$' "$work/$text" || fail "$text has lines that do not end with CRLF"
done
for program in quillan mervane qmview; do
  # Only Windows' own libraries: nothing the zip does not hold.
  imports=$(x86_64-w64-mingw32-objdump -p "$work/$program.exe" | awk '/DLL Name:/ { print $3 }' | sort | tr '\n' ' ')
  [ "$imports" = "KERNEL32.dll SHELL32.dll msvcrt.dll " ] || fail "$program.exe imports $imports"
  sections=$(x86_64-w64-mingw32-objdump -h "$work/$program.exe" | awk '{ print $2 }' | grep -c '^\.debug')
  [ "$sections" = 0 ] || fail "$program.exe has $sections debug sections"
  info=$(WINEDEBUG=-all "$wine" "$windows_build/tests/version_info.exe" "$work/$program.exe" 2>/dev/null | tr -d '\r')
  for want in "ProductName: quillan and mervane" "ProductVersion: 1.1.0" "FileVersion: 1.1.0" \
              "FileDescription: $program: " "LegalCopyright: Copyright (c) 2026 The quillan and mervane authors"; do
    grep -qF "$want" <<<"$info" || fail "$program.exe's version resource lacks '$want':" "$info"
  done
done
cp "$samples"/DEMO.PLT "$samples"/DEMO.PRP "$work/"
(cd "$work" && WINEDEBUG=-all "$wine" ./quillan.exe demo && WINEDEBUG=-all "$wine" ./mervane.exe demo) \
  </dev/null >/dev/null 2>&1 || fail "the unpacked programs did not convert the samples"
for out in DEMO.GEM DEMO.PCX; do [ -s "$work/$out" ] || fail "no $out"; done
(cd "$work" && WINEDEBUG=-all "$wine" ./qmview.exe DEMO.GEM DEMO.PCX) </dev/null >/dev/null 2>&1 ||
  fail "the unpacked qmview did not draw the conversions"
head -c 5 "$work/DEMO.SVG" 2>/dev/null | grep -q '<?xml' || fail "no DEMO.SVG from qmview.exe"
[ "$(head -c 4 "$work/DEMO.PNG" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "no DEMO.PNG from qmview.exe"
# A name as typed, not in the ANSI code page; standard output in binary.
cp "$work/DEMO.GEM" "$work/图纸.GEM"
(cd "$work" && WINEDEBUG=-all "$wine" ./qmview.exe 图纸.GEM) </dev/null >/dev/null 2>&1
# A drawing's second line is qmview's mark of the file it drew, with that
# file's time: the rest is the drawing.
same_drawing() { cmp -s <(sed 2d "$1") <(sed 2d "$2"); }
same_pixels() { cmp -s <(pngtopnm "$1" 2>/dev/null) <(pngtopnm "$2" 2>/dev/null) && [ -s "$1" ]; }
same_drawing "$work/图纸.SVG" "$work/DEMO.SVG" || fail "qmview.exe did not draw 图纸.GEM as 图纸.SVG"
(cd "$work" && WINEDEBUG=-all "$wine" ./qmview.exe -o - DEMO.PCX) </dev/null >"$work/dash.png" 2>/dev/null
cmp -s "$work/dash.png" "$work/DEMO.PNG" || fail "qmview.exe -o - wrote other bytes than its file"
if [ -n "$posix_qmview" ]; then
  mkdir "$work/posix"
  cp "$work/DEMO.GEM" "$work/DEMO.PCX" "$work/posix/"
  (cd "$work/posix" && "$posix_qmview" DEMO.GEM DEMO.PCX) || fail "the POSIX qmview did not draw the conversions"
  for out in DEMO.SVG DEMO.PNG; do
    case $out in *.SVG) compare=same_drawing ;; *) compare=same_pixels ;; esac
    $compare "$work/$out" "$work/posix/$out" || fail "qmview.exe's $out differs from the POSIX qmview's"
  done
fi
# README.txt's tree: convert-tree.cmd on a tree of awkward names and
# failures of each kind converts each file as the POSIX batch does, its
# page and its counts right; run again after a mend it converts the mended
# file alone. Then the same tree dropped as a folder, and three files
# dropped on quillan-drop.cmd, one failing.
winpath() { echo "Z:$1" | tr / '\\'; }
tree="$work/tree"
mkdir -p "$tree/a b!%&^()" "$tree/é ü" "$tree/图纸" "$tree/q'x"
cp "$work/DEMO.PLT" "$tree/a b!%&^()/Plan!final.plt"
cp "$work/DEMO.PRP" "$tree/a b!%&^()/50%off^.prp"
cp "$work/DEMO.PLT" "$tree/é ü/grün.PLT"
cp "$work/DEMO.PLT" "$tree/图纸/图.plt"
printf '\004\020\000' > "$tree/q'x/it's bad.plt"
cp "$work/DEMO.PLT" "$tree/a name that is far longer than thirty-two.plt"
printf '\001\002' > "$tree/broken.prp"
cp -r "$tree" "$work/posix-tree"
(cd "$work" && WINEDEBUG=-all "$wine" cmd /c convert-tree.cmd "$(winpath "$tree")") </dev/null 2>&1 |
  tr -d '\r' > "$work/tree.txt"
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "convert-tree.cmd ended $status, not 1"
grep -qxF "4 converted, 2 failed, 1 not converted" "$work/tree.txt" || fail "convert-tree.cmd's counts:" "$(cat "$work/tree.txt")"
grep -qxF "The page: $(winpath "$tree")\\index.html" "$work/tree.txt" || fail "convert-tree.cmd does not name its page:" "$(cat "$work/tree.txt")"
if [ -n "$posix_quillan" ]; then
  (cd "$work/posix-tree" && find . -iname '*.plt' -print0 | "$posix_quillan" --batch -0 --joblog +../posix.log;
   find . -iname '*.prp' -print0 | "$posix_mervane" --batch -0 --joblog +../posix.log) </dev/null 2>/dev/null
  windows_outputs=$(cd "$tree" && find . -name '*.GEM' -o -name '*.PCX' | sort)
  posix_outputs=$(cd "$work/posix-tree" && find . -name '*.GEM' -o -name '*.PCX' | sort)
  [ "$windows_outputs" = "$posix_outputs" ] && [ -n "$posix_outputs" ] ||
    fail "convert-tree.cmd wrote" "$windows_outputs" "where the POSIX batch wrote" "$posix_outputs"
  while read -r out; do
    cmp -s "$tree/$out" "$work/posix-tree/$out" || fail "convert-tree.cmd's $out differs from the POSIX batch's"
  done <<<"$posix_outputs"
fi
for want in "Plan!final.plt" "50%off^.prp" "grün.PLT" "图.plt" "it's bad.plt" "broken.prp" "a name that is far longer"; do
  grep -qiF "$want" "$tree/index.html" "$tree"/.qmview/list/*.js 2>/dev/null || fail "the page has no card of $want"
done
# The mend: the failed plot is mended, a done output stays untouched.
cp "$work/DEMO.PLT" "$tree/q'x/it's bad.plt"
touch -d 2001-01-01 "$tree/图纸/图.GEM"
(cd "$work" && WINEDEBUG=-all "$wine" cmd /c convert-tree.cmd "$(winpath "$tree")") </dev/null 2>&1 |
  tr -d '\r' > "$work/tree2.txt"
grep -qxF "1 converted, 1 failed, 1 not converted" "$work/tree2.txt" || fail "convert-tree.cmd's second counts:" "$(cat "$work/tree2.txt")"
cmp -s "$tree/q'x/IT'S BAD.GEM" "$work/DEMO.GEM" || fail "the second run did not convert the mended plot"
[ "$(date -r "$tree/图纸/图.GEM" +%Y)" = 2001 ] || fail "the second run converted a done plot again"
# Three files dropped on quillan-drop.cmd, one failing: the summary names it.
drop="$work/drop"
mkdir -p "$drop/x y&^"
cp "$work/DEMO.PLT" "$drop/x y&^/one!.plt"
cp "$work/DEMO.PLT" "$drop/two.plt"
printf '\004\020\000' > "$drop/x y&^/BAD.PLT"
(cd "$work" && WINEDEBUG=-all "$wine" cmd /c quillan-drop.cmd "$(winpath "$drop/x y&^/one!.plt")" "$(winpath "$drop/two.plt")" \
  "$(winpath "$drop/x y&^/BAD.PLT")") </dev/null 2>&1 | tr -d '\r' > "$work/drop.txt"
for want in "  one!.plt: Translation is Complete (status 0)" "  two.plt: Translation is Complete (status 0)" \
            "  BAD.PLT: ERROR: Disk Read Error (status 100)"; do
  grep -qxF "$want" "$work/drop.txt" || fail "quillan-drop.cmd's summary lacks '$want':" "$(cat "$work/drop.txt")"
done
cmp -s "$drop/x y&^/ONE!.GEM" "$work/DEMO.GEM" || fail "quillan-drop.cmd did not convert one!.plt in its folder"
# A batch: a list with both separators, a failing file and a kept output,
# each converted as a single run, a joblog line each.
batch="$work/batch"
mkdir -p "$batch/old plots" "$batch/b"
cp "$work/DEMO.PLT" "$batch/old plots/it's.plt"
printf '\001\002' > "$batch/b/BAD.PLT"
cp "$work/DEMO.PLT" "$batch/b/keep.plt"
printf kept > "$batch/b/KEEP.GEM"
printf "old plots/it's.plt\r\nb\\BAD.PLT\r\nb/keep.plt\r\n" > "$batch/list.txt"
(cd "$batch" && WINEDEBUG=-all "$wine" "$work/quillan.exe" --batch --list list.txt --joblog jobs.log) </dev/null >/dev/null 2>&1
status=$?
[ "$status" = 1 ] || fail "quillan.exe --batch ended $status, not 1 (one file failed)"
cmp -s "$batch/old plots/IT'S.GEM" "$work/DEMO.GEM" || fail "quillan.exe --batch did not convert old plots/it's.plt as a run of its own"
[ "$(cat "$batch/b/KEEP.GEM")" = kept ] || fail "quillan.exe --batch replaced an existing output"
# Each file's own line (a #begun record before it), the kept output's
# saying so.
[ "$(awk -F'\t' 'NR > 1 && !/^#begun / { printf "%s%s ", $7, ($9 ~ / # kept: KEEP.GEM exists$/ ? "k" : "") }' \
      "$batch/jobs.log" 2>/dev/null)" = "0 100 0k " ] ||
  fail "quillan.exe --batch's joblog:" "$(cat "$batch/jobs.log" 2>/dev/null)"
# A name in the console's code page (\202 is é in code page 850), as a
# pipe hands it over: no UTF-8, so not a name Windows is given; the batch
# says so and fails, rather than finding nothing and saying done.
printf 'b\\\202t\351.plt\r\n' > "$batch/oem.txt"
(cd "$batch" && WINEDEBUG=-all "$wine" "$work/quillan.exe" --batch --list oem.txt --joblog oem.log) </dev/null >/dev/null 2>&1
status=$?
[ "$status" = 1 ] || fail "quillan.exe --batch ended $status for a name that is not UTF-8, not 1"
grep -q "# not converted: its name is not UTF-8 text" "$batch/oem.log" 2>/dev/null ||
  fail "quillan.exe --batch's line for a name that is not UTF-8:" "$(cat "$batch/oem.log" 2>/dev/null)"
help=$(cd "$work" && WINEDEBUG=-all "$wine" ./qmview.exe /? </dev/null 2>/dev/null | tr -d '\r' | head -1)
[ "${help#Usage: qmview}" != "$help" ] || fail "qmview.exe /? gave: $help"
exit $failed
