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
sshd_pid= host1_pid= host2_pid=
# Each sshd and every session it has: a lost machine's processes end with it.
kill_tree() {  # $1: pid
  [ -n "$1" ] || return 0
  local pids round
  for round in 1 2; do  # again once the tree is stopped: what forked meanwhile
    pids=$(ps -e -o pid=,ppid= | awk -v top="$1" '{ parent[$1] = $2 }
      END { for (p in parent) for (q = p; q != ""; q = parent[q]) if (q == top) { print p; break } }')
    kill -STOP $pids 2>/dev/null
  done
  kill -KILL $pids 2>/dev/null
}
cleanup() {
  for pid in $sshd_pid $host1_pid $host2_pid; do kill_tree "$pid"; done
  [ -n "${ssh_command:-}" ] && $ssh_command -O exit 127.0.0.1 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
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
# Each "machine" is an sshd of its own on a port of its own; host1 and
# host2 (the README's names) are aliases for two of them.
start_sshd() {  # $1: name, $2: port; sets started_pid
  sed "s/^Port .*/Port $2/; s|^PidFile .*|PidFile $work/ssh/$1.pid|" "$work/ssh/sshd_config" >"$work/ssh/$1.config"
  # The sessions run the user's shell; its start-up files (whatever this
  # machine keeps there) are hidden from them in a mount namespace of the
  # test's own where one can be had, so that each job starts quickly.
  if unshare -m true 2>/dev/null; then
    unshare -m sh -c 'for f in .bashrc .bash_profile .bash_login .profile; do
                        [ -f "$HOME/$f" ] && mount --bind /dev/null "$HOME/$f"
                      done
                      exec "$0" -D -e -f "$1"' "$sshd" "$work/ssh/$1.config" 2>>"$work/ssh/$1.log" &
  else
    "$sshd" -D -e -f "$work/ssh/$1.config" 2>>"$work/ssh/$1.log" &
  fi
  started_pid=$!
}
port=$((20000 + $$ % 20000))
port2=$((port + 1)) port3=$((port + 2))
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
start_sshd sshd "$port"
sshd_pid=$started_pid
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
# As the README writes it, over two machines host1 and host2 (aliases in an
# ssh configuration for this sshd and a second one), quillan on the
# sessions' PATH. Every output must equal the local batch's byte for byte
# and every file's joblog status the batch's: pen files of every kind (none,
# good, named in lower case, malformed, a FIFO), names with a quote, a
# blank, an ampersand and a letter beyond ASCII, outputs that exist, a cut
# plot, a name too long. Then one machine is lost mid-run, and the same
# recipe run again completes the archive.
readme=${2:-}
[ -n "$readme" ] || exit $failed
recipe=$(awk '/<!-- example batch-ssh -->/ { on = 1; next } on && /^    / { print substr($0, 5); started = 1; next }
              on && started && /^$/ { print; next } on && started { exit }' "$readme")
[ -n "$recipe" ] || { fail "the README has no batch-ssh example"; exit $failed; }
start_sshd host2 "$port2"
host2_pid=$started_pid
cat >"$work/ssh/config" <<CONFIG
Host host1 host2
  HostName 127.0.0.1
  IdentityFile $work/ssh/id
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  BatchMode yes
  LogLevel ERROR
  ControlMaster auto
  ControlPath $work/ssh/cm-%n
  ControlPersist 60
  # A machine killed mid-run may leave a connection that was accepted
  # but never answered: these end any such wait within seconds.
  ConnectTimeout 10
  ServerAliveInterval 2
  ServerAliveCountMax 3
Host host1
  Port $port
Host host2
  Port $port2
CONFIG
for _ in $(seq 50); do
  ssh -F "$work/ssh/config" host2 true 2>/dev/null && break
  sleep 0.1
done
ssh -F "$work/ssh/config" host1 true 2>/dev/null && ssh -F "$work/ssh/config" host2 true 2>/dev/null ||
  { fail "the sshd of host2 did not start: $(head -2 "$work/ssh/host2.log")"; exit $failed; }
export PARALLEL_SSH="ssh -F $work/ssh/config"

python3 - "$work/names/archive" <<'PY'
import os, sys
root = sys.argv[1]
def plot(i, cut=False):
    data = bytes([5, 1, 4, i % 50, 0, 20, 0, 5, 2, 4, 30, 0, i % 90, 0, 5, 3, 4, 7, 0, 9, 0])
    return data + (bytes([4, 1]) if cut else bytes([0]))
pens = {"none": None, "good": ("QUILLAN.PEN", b"2\r\n4\r\n$1E\r\n"), "lower": ("quillan.pen", b"7\r\n-3\r\n"),
        "bad": ("QUILLAN.PEN", b"2\r\n4x\r\n"), "old plots": None}
for folder, pen in pens.items():
    os.makedirs(os.path.join(root, folder))
    if pen:
        open(os.path.join(root, folder, pen[0]), "wb").write(pen[1])
    for i in range(60):
        name = ["draw%d.plt", "DRAW%d.PLT", "it's a&b %d.Plt", "\u00e4rger%d.plt"][i % 4] % i
        open(os.path.join(root, folder, name), "wb").write(plot(i, cut=i % 23 == 22))
        if i % 17 == 16:  # an output there already, in either case
            base = name[: name.rindex(".")].upper()
            open(os.path.join(root, folder, base + ".GEM" if i % 2 else base.lower() + ".gem"), "wb").write(b"keep")
os.makedirs(os.path.join(root, "fifo"))
os.mkfifo(os.path.join(root, "fifo", "QUILLAN.PEN"))
open(os.path.join(root, "fifo", "DRAW.PLT"), "wb").write(plot(1))
open(os.path.join(root, "A NAME LONGER THAN THIRTY-TWO CHARS.PLT"), "wb").write(plot(2))
open(os.path.join(root, "KEEP.PLT"), "wb").write(plot(3))
open(os.path.join(root, "KEEP.GEM"), "wb").write(b"keep")
PY
mkfifo "$work/names/archive/FIFO.PLT"
cp -a "$work/names" "$work/names-alone"
(cd "$work/names-alone/archive" && find . -iname '*.plt' -print0 | "$quillan" --batch -0 --joblog jobs.log 2>/dev/null)

# Each file's outcome in a joblog, folded as its readers fold it: the
# latest line counts, but a kept output's leaves what was known before.
# One line a file: status, signal, host and the comment's word, folder
# and name relative to the archive.
outcomes() {  # $1: joblog, $2: the archive it names
  python3 - "$1" "$2" <<'PY'
import os, shlex, sys
log, root = sys.argv[1], os.path.realpath(sys.argv[2])
upper = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")  # as the programs do
files = {}
# parallel appending (--joblog +FILE) to a new file writes no header.
for line in open(log, "rb").read().decode("utf-8", "surrogateescape").split("\n"):
    if not line or line.startswith("#") or line.startswith("Seq\t"):
        continue
    seq, host, _, _, _, receive, exitval, signal, command = line.split("\t", 8)
    # The closing comment apart: it may hold a quote of the name.
    command, _, note = command.partition(" # ")
    words = shlex.split(command)
    folder = os.path.relpath(os.path.realpath(os.path.join(root, words[1])), root)
    key = os.path.join(folder, words[4].translate(upper))
    note = note.split(" ")[0]
    if note == "kept:" and key in files and files[key][3] != "kept:":
        continue
    files[key] = (exitval, signal, "remote" if host != ":" else "here", note)
for key in sorted(files):
    print(*files[key], key)
PY
}
# The files of a tree, each with its bytes' sum and the FIFOs as such:
# diff compares no FIFO.
listing() {  # $1: tree
  (cd "$1" && find . ! -name jobs.log \( -type f -printf '%P\t' -exec sh -c 'cksum <"$1"' sh {} \; -o ! -type d -printf '%P\t%y\n' \) |
     LC_ALL=C sort)
}
compare_recipe() {  # $1: what
  listing "$work/names/archive" >"$work/names.files"
  listing "$work/names-alone/archive" >"$work/names-alone.files"
  cmp -s "$work/names.files" "$work/names-alone.files" ||
    fail "$1: the outputs differ from the batch's:" \
         "$(diff "$work/names.files" "$work/names-alone.files" | head -5)" \
         "$(grep -v Warning "$work/names.err" | head -5)"
  outcomes "$work/names/archive/jobs.log" "$work/names/archive" | sed 's/ remote / /' >"$work/names.outcomes"
  outcomes "$work/names-alone/archive/jobs.log" "$work/names-alone/archive" | sed 's/ here / /' >"$work/names-alone.outcomes"
  cmp -s "$work/names.outcomes" "$work/names-alone.outcomes" ||
    fail "$1: the joblog's outcomes differ from the batch's: $(diff "$work/names.outcomes" "$work/names-alone.outcomes" | head -6)"
  # As the batch's own reader sees them: the same failures and files not converted.
  for tree in names names-alone; do
    "$quillan" --batch --failures --joblog "$work/$tree/archive/jobs.log" | sed "s|$(realpath "$work/$tree/archive")/||" >"$work/$tree.failures"
  done
  cmp -s "$work/names.failures" "$work/names-alone.failures" ||
    fail "$1: --failures differs from the batch's: $(diff "$work/names.failures" "$work/names-alone.failures" | head -6)"
}
for kind in "0 0" "100 0" "106 0" "0 0 kept:" "0 0 not"; do
  grep -q "^$kind" <(outcomes "$work/names-alone/archive/jobs.log" "$work/names-alone/archive" | sed 's/ here / /') ||
    fail "the batch's tree has no file of outcome $kind"
done

cp -a "$work/names" "$work/names-fresh"
# Each run of the recipe within a time limit: a hang fails the test, never the suite.
recipe_limit=300
(cd "$work/names" && timeout -k 10 "$recipe_limit" bash -c "$recipe") >"$work/names.out" 2>"$work/names.err"
[ $? -ne 124 ] || fail "the README's recipe over ssh did not end within $recipe_limit s"
compare_recipe "the README's recipe over ssh"
cp "$work/names/archive/jobs.log" "$work/first-run.log"  # for a look when this fails
# rsync says which FIFO it did not send; nothing else is said.
grep -v '^skipping non-regular file "\(FIFO.PLT\|fifo/QUILLAN.PEN\)"$' "$work/names.out" >"$work/names.said" &&
  fail "the README's recipe over ssh printed: $(head -3 "$work/names.said")"
for host in host1 host2; do
  grep -q "	$host	" "$work/names/archive/jobs.log" || fail "the README's recipe over ssh: no job ran on $host"
done

# ---------------------------------------------------------------- a machine lost mid-run
# The same from the start, host2's sshd and all of its sessions killed
# once a part of the jobs is done: host2's jobs under way, and those it is
# given after, end with ssh's 255 on a line of host2; nothing else claims a
# file done that is not converted here; the same recipe again, host2 back,
# completes the archive as the batch converts it.
rm -rf "$work/names" && cp -a "$work/names-fresh" "$work/names"
(cd "$work/names" && exec timeout -k 10 "$recipe_limit" bash -c "$recipe") >"$work/names.out" 2>"$work/names.err" &
recipe_pid=$!
total=$(find "$work/names/archive" -iname '*.plt' | wc -l)
while kill -0 "$recipe_pid" 2>/dev/null && [ "$(wc -l 2>/dev/null <"$work/names/archive/jobs.log" || echo 0)" -lt $((total / 4)) ]; do
  sleep 0.05
done
kill_tree "$host2_pid"
host2_pid=
wait "$recipe_pid"
[ $? -ne 124 ] || fail "a lost machine: the recipe did not end within $recipe_limit s"
lost=$(awk -F'\t' '$2 == "host2" && $7 == 255' "$work/names/archive/jobs.log" | wc -l)
[ "$lost" -gt 0 ] || fail "a lost machine: no job of host2 ended with 255"
others=$(awk -F'\t' '$1 != "Seq" && $7 != 0 && $7 != 100 && $7 != 106 && !($2 == "host2" && $7 == 255)' "$work/names/archive/jobs.log")
[ -z "$others" ] || fail "a lost machine: lines of another status or host: $(printf '%s\n' "$others" | head -3)"
# A line of 0 that is no kept output and says nothing more: its output is
# here, and the batch's own. The only exception the README names: a line
# of the lost machine that brought nothing back (Receive 0).
awk -F'\t' '$1 != "Seq" && $7 == 0 && $8 == 0 && $NF !~ / # (kept|not converted): / { print $2 "\t" $6 "\t" $NF }' \
    "$work/names/archive/jobs.log" >"$work/names.done"
returns_lost=0
while IFS=$'\t' read -r host receive command; do
  file=$(python3 -c 'import shlex, string, sys
w = shlex.split(sys.argv[1])
print(w[1] + "/" + w[4].translate(str.maketrans(string.ascii_lowercase, string.ascii_uppercase)) + ".GEM")' "$command")
  if cmp -s "$work/names/archive/$file" "$work/names-alone/archive/$file"; then continue; fi
  if [ "$host" = host2 ] && [ "$receive" = 0 ] && [ ! -e "$work/names/archive/$file" ]; then
    returns_lost=$((returns_lost + 1))
  else
    fail "a lost machine: $file is claimed done, but it is not the batch's output (host $host, receive $receive)"
  fi
done <"$work/names.done"
echo "a lost machine: $lost jobs of host2 ended with 255, $returns_lost converted there whose output did not come back"
start_sshd host2 "$port2"
host2_pid=$started_pid
for _ in $(seq 50); do
  ssh -F "$work/ssh/config" host2 true 2>/dev/null && break
  sleep 0.1
done
(cd "$work/names" && timeout -k 10 "$recipe_limit" bash -c "$recipe") >"$work/names.out" 2>"$work/names.err"
[ $? -ne 124 ] || fail "the README's recipe over ssh again did not end within $recipe_limit s"
compare_recipe "the README's recipe over ssh again after a lost machine"
exit $failed
