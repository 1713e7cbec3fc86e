#!/usr/bin/env bash
# On a fresh minimal Debian system (debootstrap, in a temporary folder, as
# root): tools/demo.sh installs only what building needs and runs (its
# conversions drawn: DEMO.SVG, DEMO.PNG, index.html), then
# tools/install-packages.sh test installs the test tools, and libpng reads
# the demo's PNG (pngtopnm), xmllint its SVG; the package and the source
# archive are made by their commands, and `cmake --install build` installs
# from the demo's build; after each, no
# service is enabled that was not before, and none runs. Last, a clone of
# this commit in the system's /root (mode 700, as a fresh system has it)
# runs tools/test.sh, the whole suite, as a first run there does. Prints
# the package counts and the suite's time. Needs root and debootstrap;
# else it says so and skips.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ] || ! command -v debootstrap >/dev/null; then
  echo "test-fresh-system.sh: needs root and debootstrap: skipped"
  exit 0
fi
root=$(mktemp -d)
chmod 755 "$root"  # a system's root, which every user may enter (munge's set-up runs as munge)
cleanup() {
  umount -R "$root/sys" 2>/dev/null || true
  for m in proc dev/shm dev/pts dev; do umount "$root/$m" 2>/dev/null || true; done
  # Never into the machine's /dev or /sys, should one be left mounted.
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
debootstrap --variant=minbase "$suite" "$root" "${mirror:-http://deb.debian.org/debian}" >/dev/null
# The machine's name resolves, as in an installed system's /etc/hosts
# (Slurm's daemons look their node up by it).
printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$(hostname)" > "$root/etc/hosts"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --make-private "$root/dev"  # what is mounted under it stays the system's
mount --bind /dev/pts "$root/dev/pts"
# /sys with its control groups (Slurm's node daemon needs them) and shared
# memory (the browser's), as a booted system has them; what is mounted
# under this /sys afterwards stays the system's.
mount --rbind /sys "$root/sys"
mount --make-rslave "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
git ls-files -z | tar --null -T - -cf - | (mkdir -p "$root/src" && tar xf - -C "$root/src")
inside() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root bash -c "$1"; }
services() { inside 'find /etc/systemd/system /etc/rc?.d -type l 2>/dev/null | sort'; }
packages() { inside "dpkg-query -W -f '\${Status}\n' | grep -c 'install ok installed'"; }

failed=0
before=$(services)
count=$(packages)
inside 'cd /src && tools/demo.sh' >"$root/demo.log" 2>&1 || { cat "$root/demo.log"; echo "the demo failed"; exit 1; }
echo "demo: $count packages before, $(packages) after"
[ "$(services)" = "$before" ] || { echo "the demo enabled services:"; comm -13 <(echo "$before") <(services); failed=1; }
inside 'cd /src && ls build/demo/DEMO.GEM build/demo/DEMO.PCX build/demo/DEMO.SVG build/demo/DEMO.PNG build/demo/index.html' \
  >/dev/null || { echo "the demo made no results"; failed=1; }
inside 'dpkg -l libgtest-dev openssh-server 2>/dev/null | grep -q ^ii' && { echo "the demo installed test tools"; failed=1; }

count=$(packages)
inside 'cd /src && tools/install-packages.sh test' >"$root/test.log" 2>&1 || { cat "$root/test.log"; echo "the test tools did not install"; exit 1; }
echo "test tools: $count packages before, $(packages) after"
[ "$(services)" = "$before" ] || { echo "installing the test tools enabled services:"; comm -13 <(echo "$before") <(services); failed=1; }
[ ! -e "$root/usr/sbin/policy-rc.d" ] || { echo "policy-rc.d was left behind"; failed=1; }
inside 'cd /src/build/demo && pngtopnm DEMO.PNG >/dev/null && xmllint --noout DEMO.SVG' ||
  { echo "the demo's PNG or SVG is refused by libpng or xmllint"; failed=1; }
# Each artefact by the README's command, and the install from the demo's
# build.
inside 'cd /src && tools/build-package.sh deb && tools/build-package.sh source' >"$root/package.log" 2>&1 ||
  { cat "$root/package.log"; echo "the package commands failed"; failed=1; }
inside 'cd /src && ls build-package/quillan-mervane_*_amd64.deb build-package/quillan-mervane-*.tar.gz' >/dev/null ||
  { echo "no package or source archive in build-package/"; failed=1; }
inside 'cd /src && cmake --install build --prefix /tmp/prefix >/dev/null && /tmp/prefix/bin/qmview --version' \
  >/dev/null || { echo "cmake --install build did not install qmview"; failed=1; }
running=$(ps -eo pid=,args= | while read -r pid args; do
  [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && echo "$pid $args"; done || true)
[ -z "$running" ] || { echo "processes left running in the system:"; echo "$running"; failed=1; }

# A first run of the whole suite from a clone in /root, which only root may
# enter: what runs as another user must not need to reach the clone.
[ "$(stat -c %a "$root/root")" = 700 ] || chmod 700 "$root/root"
git clone -q --no-hardlinks . "$root/root/quillan"
git -C "$root/root/quillan" checkout -q --detach "$(git rev-parse HEAD)"
start=$(date +%s)
if inside 'cd /root/quillan && tools/test.sh' >"$root/suite.log" 2>&1; then
  echo "tools/test.sh from a clone in /root: $(grep -o '[0-9]*% tests passed.*' "$root/suite.log" | tail -1)," \
       "$(( $(date +%s) - start )) s"
else
  sed -n '/tests FAILED/,$p;/Errors while running/p' "$root/suite.log" | head -60
  grep -q 'tests FAILED' "$root/suite.log" || tail -n 40 "$root/suite.log"
  inside 'cd /root/quillan && ctest --preset default --rerun-failed --output-on-failure' 2>&1 | tail -n 200 || true
  echo "tools/test.sh from a clone in /root failed (after $(( $(date +%s) - start )) s)"
  failed=1
fi
running=$(ps -eo pid=,args= | while read -r pid args; do
  [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && echo "$pid $args"; done || true)
[ -z "$running" ] || { echo "processes left running after the suite:"; echo "$running"; failed=1; }
exit $failed
