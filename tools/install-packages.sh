#!/usr/bin/env bash
# Installs the Debian packages that a job needs, if any are missing: as
# root with apt-get, saying first what it installs; otherwise it names them
# and fails. With no group: what building the programs needs (a compiler,
# CMake, Ninja, zlib, libpng). Groups add more: `test` (GoogleTest, the independent
# format readers and SVG renderer, tmux, the manual page tools, the package
# tools, GNU parallel and an OpenSSH server for the batch test, strace,
# git (the reproducible package's test clones the tree), procps (ps, pgrep),
# Chromium and Selenium for qmview's page, Slurm and munge for the job
# array's), `clang` (clang,
# clang 16 and libFuzzer's runtime), `windows` (the MinGW-w64 cross
# compiler, MinGW's zlib, and libpng's sources, from Debian's source
# package, in /usr/local/src/libpng: MinGW has no libpng), `wine` (Wine and GoogleTest's sources), `bench`
# (GraphicsMagick, to measure against), `package` (dpkg-dev, for the
# package's library dependencies), `release` (lintian, debootstrap).
#
# No service is left enabled or running that was not before: service
# start-up is held back while packages install, and what the install
# enabled is disabled again (the batch test starts its own sshd when it
# needs one).
#
# It says what it does before each step; apt's own output goes to a log
# (named as it starts), shown in its last lines when a step fails.
set -euo pipefail
need=()
# --list GROUP...: every package of the groups, one a line, whether it is
# installed or not (what the README's lists are checked against).
listing=
if [ "${1:-}" = --list ]; then
  listing=1
  shift
fi
# Each adds its package when what it looks for is missing (always, when
# listing).
want() { [ -z "$listing" ] && command -v "$1" >/dev/null || need+=("$2"); }
want_file() { [ -z "$listing" ] && [ -e "$1" ] || need+=("${@:2}"); }
want_python() { [ -z "$listing" ] && /usr/bin/python3 -c "import $1" 2>/dev/null || need+=("$2"); }
want_glob() { [ -z "$listing" ] && compgen -G "$1" >/dev/null || need+=("$2"); }
want cmake cmake
want ninja ninja-build
want g++ g++
want_file /usr/include/zlib.h zlib1g-dev
want_file /usr/include/png.h libpng-dev
png_source=/usr/local/src/libpng
fetch_png=
for extra in "$@"; do
  case "$extra" in
    test)
      for tool in pcxtoppm:netpbm tmux:tmux groff:groff-base man:man-db mandoc:mandoc dpkg-shlibdeps:dpkg-dev \
                  parallel:parallel rsync:rsync ssh:openssh-client strace:strace git:git ps:procps; do
        want "${tool%%:*}" "${tool#*:}"
      done
      want_file /usr/include/gtest/gtest.h libgtest-dev
      want_file /usr/sbin/sshd openssh-server
      want_python PIL python3-pil
      want rsvg-convert librsvg2-bin
      want xmllint libxml2-utils
      want chromium chromium
      want chromedriver chromium-driver
      want_python selenium python3-selenium
      want_file /usr/sbin/slurmctld slurm-wlm
      want_file /usr/sbin/munged munge
      ;;
    clang)
      want clang++ clang
      want clang++-16 clang-16
      want_glob '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' libclang-rt-dev
      ;;
    windows)
      want x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
      want_file /usr/x86_64-w64-mingw32/include/zlib.h libz-mingw-w64-dev
      [ -n "$listing" ] || [ -f "$png_source/png.h" ] || fetch_png=1
      ;;
    wine)
      want wine wine
      [ -z "$listing" ] && command -v wine >/dev/null || need+=(wine64)
      want_file /usr/src/googletest/CMakeLists.txt googletest
      ;;
    package) want dpkg-shlibdeps dpkg-dev ;;
    bench) want gm graphicsmagick ;;
    release)
      want lintian lintian
      want debootstrap debootstrap
      ;;
    *) echo "install-packages.sh: unknown group $extra" >&2; exit 2 ;;
  esac
done
if [ -n "$listing" ]; then
  printf '%s\n' "${need[@]}"
  exit 0
fi
[ ${#need[@]} -eq 0 ] && [ -z "$fetch_png" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  [ ${#need[@]} -gt 0 ] && echo "missing packages: ${need[*]} (apt-get install ${need[*]})" >&2
  [ -n "$fetch_png" ] && echo "missing: libpng's sources in $png_source (run this as root to fetch them)" >&2
  exit 1
fi

say() { echo "install-packages.sh: $*" >&2; }
log=$(mktemp "${TMPDIR:-/tmp}/install-packages.XXXXXX.log")
# A step of apt's, its output in the log; on failure the log's end is shown.
apt_step() {
  if ! "$@" >>"$log" 2>&1; then
    say "failed: $* (the end of $log:)"
    tail -n 20 "$log" >&2
    return 1
  fi
}

# libpng's sources, from Debian's source package of it: the archives
# this machine installs from, read for their sources in a list of apt's
# own here, so that the machine's own lists are left as they are. apt
# checks what it fetches against the archive's signed index.
if [ -n "$fetch_png" ]; then
  say "fetching libpng's sources into $png_source (apt's output in $log)"
  work=$(mktemp -d)
  chmod 755 "$work"  # apt fetches as its own user
  mkdir -p "$work/parts" "$work/lists/partial" "$work/get"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" > "$work/parts/$(basename "$f")"
  done
  [ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/parts/list.list"
  apt_src=(-o "Dir::Etc::SourceParts=$work/parts" -o Dir::Etc::SourceList=/dev/null -o "Dir::State::Lists=$work/lists")
  say "reading the archives' lists of sources"
  apt_step apt-get "${apt_src[@]}" update
  # The upstream tarball is all the build takes; a Debian part that a
  # mirror lacks does not matter.
  say "downloading libpng1.6's source package"
  (cd "$work/get" && apt-get "${apt_src[@]}" source --download-only libpng1.6 >>"$log" 2>&1) || true
  tarball=$(ls "$work"/get/libpng1.6_*.orig.tar.* 2>/dev/null | head -n1)
  [ -n "$tarball" ] || { say "libpng's sources could not be fetched (see $log)"; exit 1; }
  say "unpacking $(basename "$tarball")"
  mkdir -p "$png_source"
  tar -xf "$tarball" -C "$png_source" --strip-components=1
  rm -rf "$work"
  [ -f "$png_source/png.h" ] || { say "$tarball holds no png.h"; exit 1; }
fi
[ ${#need[@]} -eq 0 ] && { rm -f "$log"; exit 0; }
say "installing ${need[*]} (apt's output in $log)"

# Links that enable a service at boot, as they are now.
enabled() {
  find /etc/systemd/system /etc/rc0.d /etc/rc1.d /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d /etc/rc6.d /etc/rcS.d \
       -type l 2>/dev/null | sort
}
before=$(enabled)
# While packages install, no service starts (invoke-rc.d and
# deb-systemd-invoke ask this script).
policy=/usr/sbin/policy-rc.d
held=
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod 755 "$policy"
  held=1
fi
trap '[ -n "$held" ] && rm -f "$policy"' EXIT
say "updating apt's package lists"
apt_step apt-get update
say "downloading and unpacking ${#need[@]} packages and what they depend on"
apt_step env DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
# What the install enabled is disabled again.
enabled_now=$(comm -13 <(printf '%s\n' "$before") <(enabled))
if [ -n "$enabled_now" ]; then
  say "disabling the $(printf '%s\n' "$enabled_now" | wc -l) service links the install made"
  printf '%s\n' "$enabled_now" | while read -r link; do
    [ -n "$link" ] && rm -f "$link"
  done
fi
say "installed ${need[*]}"
