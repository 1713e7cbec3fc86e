#!/usr/bin/env bash
# What a user installs: the manual pages lint clean and render, the
# install puts programs, pages, README, licence, changelog and samples in
# place, the Debian package has no lintian tag (where lintian is
# installed) and unpacks to programs that convert the samples as the
# build's do.
set -u
source_dir=$(realpath "$1")
build=$(realpath "$2")
release_build=${3:-yes}  # no: not built as the release is, not linted
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

for page in quillan mervane qmview; do
  warnings=$(groff -man -ww -z "$source_dir/man/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "groff warns of $page.1: $warnings"
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -T lint -W warning "$source_dir/man/$page.1" 2>&1)
    [ -z "$warnings" ] || fail "mandoc warns of $page.1: $warnings"
  fi
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
for file in bin/quillan bin/mervane bin/qmview share/man/man1/quillan.1.gz share/man/man1/mervane.1.gz \
            share/man/man1/qmview.1.gz \
            share/doc/quillan-mervane/README.md share/doc/quillan-mervane/copyright \
            share/doc/quillan-mervane/changelog.gz share/doc/quillan-mervane/samples/DEMO.PLT \
            share/doc/quillan-mervane/samples/DEMO.PRP; do
  [ -f "$work/prefix/$file" ] || fail "not installed: $file"
done
for page in quillan mervane; do
  shown=$(MANWIDTH=80 man -l "$work/prefix/share/man/man1/$page.1.gz" 2>&1)
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$section" <<<"$shown" || fail "man -l $page.1 shows no $section"
  done
done

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$work"/deb/*.deb 2>/dev/null | head -1)
if [ -n "$deb" ]; then
  [ "$(dpkg-deb -f "$deb" Package)" = quillan-mervane ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = 1.1.0 ] || fail "package version: $(dpkg-deb -f "$deb" Version)"
  dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no dependency on libc6"
  if [ "$release_build" != yes ]; then
    echo "not built as the release is: the package is not linted"
  elif command -v lintian >/dev/null; then
    tags=$(lintian --pedantic -I -E --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges')
    [ -z "$tags" ] || fail "lintian: $tags"
  else
    echo "lintian is not installed: the package is not linted"
  fi
  dpkg-deb -x "$deb" "$work/root"
  mkdir -p "$work/unpacked" "$work/built"
  for dir in unpacked built; do cp "$work/root/usr/share/doc/quillan-mervane/samples/"DEMO.* "$work/$dir/"; done
  (cd "$work/unpacked" && "$work/root/usr/bin/quillan" demo && "$work/root/usr/bin/mervane" demo) </dev/null 2>/dev/null ||
    fail "the unpacked programs did not convert the samples"
  (cd "$work/built" && "$build/quillan" demo && "$build/mervane" demo) </dev/null 2>/dev/null
  for out in DEMO.GEM DEMO.PCX; do
    cmp -s "$work/unpacked/$out" "$work/built/$out" || fail "$out differs from the build's"
  done
else
  fail "no package made"
fi
exit $failed
