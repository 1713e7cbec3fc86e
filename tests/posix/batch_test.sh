#!/usr/bin/env bash
# A whole archive converted with GNU parallel, as the manual pages show:
# a tree of a few hundred plot files with mixed-case names and some bad
# ones, one job per file found case-blind, no terminal, a joblog of every
# file's status, existing outputs kept or replaced; then the same over
# ssh (half the tree) to an sshd of the test's own on 127.0.0.1, and the
# README's own recipe over ssh on names that need quoting. Every output
# must equal a single run of the same file, and every status in the
# joblog that run's.
set -u
quillan=$(realpath "$1")  # $2: the README, whose ssh recipe is run as written
command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }
work=$(mktemp -d)
sshd_pid=
trap '[ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null; [ -n "${ssh_command:-}" ] && $ssh_command -O exit 127.0.0.1 2>/dev/null; rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

# ---------------------------------------------------------------- the tree
# 300 plots in nested folders; every 25th ends inside a record (100), every
# 40th uses pen 0 (201); every 30th already has an output.
python3 - "$work/tree" <<'PY'
import os, struct, sys
root = sys.argv[1]
for i in range(300):
    folder = os.path.join(root, ["Set%d" % (i % 4), "set%d" % (i % 4)][i % 2], ["Old", "NEW", "mixed"][i % 3])
    os.makedirs(folder, exist_ok=True)
    name = ["draw%d.plt", "DRAW%d.PLT", "Draw%d.Plt"][i % 3] % i
    plot = bytearray()
    for k in range(i % 17 + 1):
        plot += bytes([4]) + struct.pack("<hh", (i * 37 + k * 11) % 12000, (i * 13 + k * 7) % 12000)
    if i % 5 == 0:
        plot += bytes([5, i % 16 + 1])
    if i % 40 == 39:
        plot += bytes([5, 0])
    plot += bytes([4, 1]) if i % 25 == 24 else bytes([0])
    open(os.path.join(folder, name), "wb").write(plot)
    if i % 30 == 29:
        base = name[: name.rindex(".")].upper()
        open(os.path.join(folder, base + ".GEM"), "wb").write(b"keep")
PY
count=$(find "$work/tree" -iname '*.plt' | wc -l)
[ "$count" = 300 ] || fail "the tree has $count plots"

# The reference: each file converted alone, in a copy of the tree, with the
# same answer to the overwrite question.
reference() {  # $1: folder of the copy, $2: answer
  cp -r "$work/tree" "$1"
  (cd "$1" && find . -iname '*.plt' | sort | while read -r plot; do
     (cd "$(dirname "$plot")" && printf "$2" | "$quillan" "$(basename "${plot%.*}")" 2>/dev/null)
     status=$?
     plot=${plot#./}
     echo "$status ${plot%.*}"
   done) >"$1.status"
}
reference "$work/alone-kept" ""
reference "$work/alone-replaced" "y"

# Compares a converted tree with a reference, and a joblog's statuses
# with the reference's.
compare() {  # $1: tree, $2: reference, $3: joblog, $4: what
  diff -r "$1" "$2" >/dev/null || fail "$4: the outputs differ from single runs: $(diff -rq "$1" "$2" | head -3)"
  # Each job's command holds the file's folder and name: cd DIR && ... NAME
  awk -F'\t' 'NR > 1 { print $7, $NF }' "$3" |
    sed -E "s|^([0-9]+) cd ([^ ]+) && .*quillan' ([^ ]+) .*|\1 \2/\3|; s| \./| |" | sort -k2 >"$3.status"
  sort -k2 "$2.status" >"$2.sorted"
  cmp -s "$3.status" "$2.sorted" || fail "$4: joblog statuses differ: $(diff "$3.status" "$2.sorted" | head -4)"
}

# ---------------------------------------------------------------- one machine
cp -r "$work/tree" "$work/kept"
(cd "$work/kept" && find . -iname '*.plt' -print0 |
   parallel --will-cite -0 --joblog "$work/kept.log" "cd {//} && '$quillan' {/.} </dev/null 2>/dev/null")
compare "$work/kept" "$work/alone-kept" "$work/kept.log" "outputs kept"
[ "$(cat "$work/kept/set1/mixed/DRAW29.GEM")" = keep ] || fail "an existing output was not kept"
# The bad files, less those whose output exists and was kept (119, 149,
# 239, 299) and 199, whose pen 0 comes before its cut record.
failures=$(awk -F'\t' 'NR > 1 && $7 != 0 { print $7 }' "$work/kept.log" | sort | uniq -c | awk '{print $2 ":" $1}' | xargs)
[ "$failures" = "100:9 201:5" ] || fail "the failures listed were: $failures"

cp -r "$work/tree" "$work/replaced"
(cd "$work/replaced" && find . -iname '*.plt' -print0 |
   parallel --will-cite -0 --joblog "$work/replaced.log" "cd {//} && printf y | '$quillan' {/.} 2>/dev/null")
compare "$work/replaced" "$work/alone-replaced" "$work/replaced.log" "outputs replaced"

# ---------------------------------------------------------------- over ssh
# An sshd of the test's own on the loopback address, with its own keys;
# parallel sends each plot, runs quillan there and brings the metafile back.
sshd=$(command -v sshd || echo /usr/sbin/sshd)
if [ ! -x "$sshd" ] || ! command -v ssh >/dev/null || ! command -v rsync >/dev/null; then
  echo "no sshd, ssh or rsync here: the ssh part is skipped"
  exit $failed
fi
mkdir -p "$work/ssh" "$work/bin" && chmod 700 "$work/ssh"
ln -s "$quillan" "$work/bin/quillan"  # quillan on the sessions' PATH, as on a machine with the package
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/id"
cp "$work/ssh/id.pub" "$work/ssh/authorized_keys"
port=$((20000 + $$ % 20000))
cat >"$work/ssh/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $work/ssh/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
MaxStartups 64
MaxSessions 64
SetEnv PATH=$work/bin:/usr/bin:/bin
CONFIG
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd
# The sessions run the user's shell; its start-up files (whatever this
# machine keeps there) are hidden from them in a mount namespace of the
# test's own where one can be had, so that each job starts quickly.
if unshare -m true 2>/dev/null; then
  unshare -m sh -c 'for f in .bashrc .bash_profile .bash_login .profile; do
                      [ -f "$HOME/$f" ] && mount --bind /dev/null "$HOME/$f"
                    done
                    exec "$0" -D -e -f "$1"' "$sshd" "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
else
  "$sshd" -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
fi
sshd_pid=$!
ssh_command="ssh -i $work/ssh/id -p $port -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR -o ControlMaster=auto -o ControlPath=$work/ssh/cm-%C -o ControlPersist=60"
for _ in $(seq 50); do
  $ssh_command 127.0.0.1 true 2>/dev/null && break
  sleep 0.1
done
if ! $ssh_command 127.0.0.1 true 2>/dev/null; then
  echo "no sshd could be run on 127.0.0.1 here: the ssh part is skipped ($(head -2 "$work/ssh/sshd.log"))"
  exit $failed
fi

# Outputs that exist here are not there, so each file is converted anew,
# as a single run that replaces would. Each job has a folder of its own
# there (--workdir ...): in one shared folder a job's cleanup removes the
# subfolder another job is sending its plot into. A job whose connection
# fails (the loopback sshd under a busy machine) is tried again, as a user
# would.
# Half the tree goes over ssh, the folders Set0 and set3: names in every
# case, outputs that exist here, and every kind of bad file (100, 201)
# among them, at half the cost of the whole.
mkdir "$work/remote-sent" "$work/alone-remote"
cp -r "$work/tree/Set0" "$work/tree/set3" "$work/remote-sent/"
cp -r "$work/alone-replaced/Set0" "$work/alone-replaced/set3" "$work/alone-remote/"
grep -E ' (Set0|set3)/' "$work/alone-replaced.status" >"$work/alone-remote.status"
for code in 0 100 201; do
  grep -q "^$code " "$work/alone-remote.status" || fail "over ssh: no file of status $code is sent"
done
(cd "$work/remote-sent" && find . -iname '*.plt' -printf '%P\0') >"$work/remote.list"
(cd "$work/remote-sent" &&
   parallel --will-cite -0 -a "$work/remote.list" -j 16 --retries 3 --joblog "$work/remote.log" \
     --ssh "$ssh_command" -S 16/127.0.0.1 --workdir ... --transferfile {} \
     --return '{= s/\.[^.\/]*$//; s/([^\/]*)$/\U$1/; $_ .= ".GEM" =}' --cleanup \
     "cd {//} && '$quillan' {/.} </dev/null 2>/dev/null" 2>"$work/remote.err" &
 echo $! >"$work/remote.pid"; wait)
before_compare=$failed
compare "$work/remote-sent" "$work/alone-remote" "$work/remote.log" "over ssh"
[ "$failed" = "$before_compare" ] || { echo "parallel said:"; head -20 "$work/remote.err"; }
# The job folders are named HOST-PID-JOB after parallel's process.
left=$(find "$HOME/.parallel/tmp" -maxdepth 1 -name "*-$(cat "$work/remote.pid")-*" 2>/dev/null | wc -l)
[ "$left" = 0 ] || fail "over ssh: $left job folders left in $HOME/.parallel/tmp"

# ---------------------------------------------------------------- the README's recipe over ssh
# As the README writes it (its hosts this sshd, quillan on the sessions'
# PATH), on names with a quote, a blank and an ampersand, a letter beyond
# ASCII, an output that exists and a bad file: every output comes back,
# the existing one is kept, and each joblog status is a single run's.
readme=${2:-}
if [ -n "$readme" ]; then
  recipe=$(awk '/<!-- example batch-ssh -->/ { on = 1; next } on && /^    / { print substr($0, 5); started = 1; next }
                on && started && !/^    / { exit }' "$readme")
  [ -n "$recipe" ] || fail "the README has no batch-ssh example"
  recipe=$(printf '%s\n' "$recipe" | sed 's|-S host1,host2|--ssh "$SSH_COMMAND" -S 16/127.0.0.1|')
  mkdir -p "$work/names/archive/old plots"
  printf '\004\020\000\040\000\000' > "$work/names/archive/old plots/DRAW.PLT"
  printf '\004\020\000\040\000\000' > "$work/names/archive/IT'S.PLT"
  printf '\004\020\000\040\000\000' > "$work/names/archive/ärger.plt"
  printf '\004\020\000\040\000\000' > "$work/names/archive/old plots/it's a&b.plt"
  printf '\004\020\000\040\000\000' > "$work/names/archive/KEEP.PLT"
  printf keep > "$work/names/archive/KEEP.GEM"
  printf '\004\020\000' > "$work/names/archive/BAD.PLT"
  cp -r "$work/names" "$work/names-alone"
  (cd "$work/names-alone/archive" && find . -iname '*.plt' | while read -r plot; do
     (cd "$(dirname "$plot")" && "$quillan" "$(basename "${plot%.*}")" </dev/null 2>/dev/null)
   done)
  (cd "$work/names" && SSH_COMMAND="$ssh_command" bash -c "$recipe") \
    2>"$work/names.err"
  diff -r "$work/names/archive" "$work/names-alone/archive" -x jobs.log >/dev/null ||
    fail "the README's recipe over ssh: the outputs differ from single runs:" \
         "$(diff -rq "$work/names/archive" "$work/names-alone/archive" -x jobs.log)" "$(grep -v Warning "$work/names.err" | head -5)"
  statuses=$(awk -F'\t' 'NR > 1 { print $7 }' "$work/names/archive/jobs.log" | sort | xargs)
  [ "$statuses" = "0 0 0 0 0 100" ] || fail "the README's recipe over ssh: joblog statuses $statuses"
fi
exit $failed
