#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if any are
# missing: as root with apt-get, otherwise it names them and fails.
# Groups add more: `clang` (clang, clang 16 and libFuzzer's runtime), `windows`
# (the MinGW-w64 cross compiler), `wine` (Wine and GoogleTest's sources),
# `bench` (GraphicsMagick, to measure against).
set -euo pipefail
need=()
for tool in cmake:cmake ninja:ninja-build g++:g++ pcxtoppm:netpbm tmux:tmux groff:groff-base man:man-db \
            mandoc:mandoc dpkg-shlibdeps:dpkg-dev parallel:parallel rsync:rsync ssh:openssh-client; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -x /usr/sbin/sshd ] || need+=(openssh-server)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || need+=(python3-pil)
for extra in "$@"; do
  case "$extra" in
    clang)
      command -v clang++ >/dev/null || need+=(clang)
      command -v clang++-16 >/dev/null || need+=(clang-16)
      compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
        need+=(libclang-rt-dev)
      ;;
    windows) command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix) ;;
    wine)
      command -v wine >/dev/null || need+=(wine wine64)
      [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
      ;;
    bench) command -v gm >/dev/null || need+=(graphicsmagick) ;;
    *) echo "install-packages.sh: unknown group $extra" >&2; exit 2 ;;
  esac
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages: ${need[*]} (apt-get install ${need[*]})" >&2
  exit 1
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
