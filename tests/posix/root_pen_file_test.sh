#!/usr/bin/env bash
# The pen width file in the root directory, and the one in the current
# directory winning over it. The root is one of the test's own: a tmpfs in
# a private mount namespace, entered with chroot, so the real / is untouched.
set -u
quillan=$(realpath "$1")
if ! unshare -m true 2>/dev/null || ! command -v chroot >/dev/null; then
  echo "no private mount namespaces here: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/root" "$work/run"
bin=$(dirname "$quillan")

# Runs quillan in $work/run inside the private root; prints the width that
# the metafile's one line-width record carries, or the exit status.
convert() {
  local root_pen=$1 local_pen=$2
  rm -f "$work/run/"*
  printf '\005\001\000' > "$work/run/DRAW.PLT"  # pen 1, then the end
  [ -n "$local_pen" ] && printf '%s\r\n' "$local_pen" > "$work/run/QUILLAN.PEN"
  unshare -m /bin/sh -eu -c '
    root=$1 bin=$2 run=$3 quillan=$4 root_pen=$5
    mount -t tmpfs tmpfs "$root"
    mkdir -p "$root/usr" "$root/dev" "$root/proc" "$root$bin" "$root$run"
    for link in bin lib lib64 sbin; do ln -s "usr/$link" "$root/$link"; done
    mount --rbind /usr "$root/usr"
    mount --rbind /dev "$root/dev"
    mount --rbind /proc "$root/proc"
    mount --bind "$bin" "$root$bin"
    mount --bind "$run" "$root$run"
    [ -n "$root_pen" ] && printf "%s\r\n" "${root_pen#*:}" > "$root/${root_pen%%:*}"
    exec chroot "$root" /bin/sh -c "cd \"$run\" && exec \"$quillan\" draw" </dev/null 2>/dev/null
  ' sh "$work/root" "$bin" "$work/run" "$quillan" "$root_pen" || { echo "status $?"; return; }
  od -An -td2 -j98 -N2 "$work/run/DRAW.GEM" | tr -d ' '
}

failed=0
check() {
  local name=$1 expected=$2 actual
  actual=$(convert "$3" "$4")
  if [ "$actual" != "$expected" ]; then
    echo "$name: pen 1 width $actual, expected $expected"
    failed=1
  fi
}
check "no pen width file" 1 "" ""
check "in the root only" 77 "QUILLAN.PEN:77" ""
check "in the root, other case" 78 "quillan.pen:78" ""
check "in both places" 33 "QUILLAN.PEN:77" 33
check "malformed in the root" "status 106" "QUILLAN.PEN:7x" ""
exit $failed
