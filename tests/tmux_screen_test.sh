#!/usr/bin/env bash
# The screen of quillan as a real terminal emulator (tmux) shows it, at 80
# and 132 columns: a name long enough to wrap, the prompt answered with y.
set -u
quillan=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
socket=quillan-test-$$
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

name=ABCDEFGHIJKLMNOPQRSTUVWXYZ01  # 28 characters: the announcement is 80
printf '\004\001\000\002\000\000' > "$work/$name.PLT"  # a draw, then the end
printf 'old' > "$work/$name.GEM"
expected="Quillan V1.1: .PLT to .GEM File Translator
POSIX edition, one file per run

$name.GEM Already Exists. Overwrite (Y/N)?"
after="Quillan V1.1: .PLT to .GEM File Translator
POSIX edition, one file per run

Translating $name.PLT to $name.GEM

Translation is Complete
Translation is 0% Complete"

failed=0
for columns in 80 132; do
  rm -f "$work/status"
  tmux -L "$socket" new-session -d -x "$columns" -y 25 \
    "cd '$work' && '$quillan' $name; echo \$? > status; tmux -L '$socket' wait-for -S finished; sleep 60"
  for _ in $(seq 200); do
    tmux -L "$socket" capture-pane -p | grep -q 'Overwrite (Y/N)?' && break
    sleep 0.05
  done
  prompt=$(tmux -L "$socket" capture-pane -p | head -4 | sed 's/ *$//')
  tmux -L "$socket" send-keys y
  timeout 20 tmux -L "$socket" wait-for finished
  screen=$(tmux -L "$socket" capture-pane -p | head -7 | sed 's/ *$//')
  tmux -L "$socket" kill-server 2>/dev/null
  if [ "$prompt" != "$expected" ]; then
    printf 'at %s columns the prompt screen was:\n%s\n' "$columns" "$prompt"
    failed=1
  fi
  if [ "$screen" != "$after" ] || [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
    printf 'at %s columns the final screen was:\n%s\nstatus %s\n' "$columns" "$screen" "$(cat "$work/status" 2>/dev/null)"
    failed=1
  fi
done
exit $failed
