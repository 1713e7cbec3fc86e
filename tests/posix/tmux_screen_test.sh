#!/usr/bin/env bash
# The screen of quillan as a real terminal emulator (tmux) shows it, at 80
# and 132 columns: a name long enough to wrap, the prompt answered with y.
set -u
. "$(dirname "$0")/../support/tmux.sh"
quillan=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
socket=quillan-test-$$
work=$(mktemp -d)
trap 'for s in "$socket" "$socket-w80" "$socket-w132"; do tmux -L "$s" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$s"; done; rm -rf "$work"' EXIT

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
  tmux_run_in "$socket" "$columns" "$work" "'$quillan' $name"
  tmux_wait_for "$socket" 'Overwrite (Y/N)?'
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

# Wide characters: the terminal and the program must agree on the columns.
# "Error: Can't Find A" fills 19 columns, so the 31st wide character would
# straddle column 80 and both put it on the next row.
wide="A$(printf '\xe4\xb8\x80%.0s' $(seq 31))"
row4="Error: Can't Find A$(printf '\xe4\xb8\x80%.0s' $(seq 30))"
row5="$(printf '\xe4\xb8\x80').PLT"
for columns in 80 132; do
  tmux -L "$socket-w$columns" -u new-session -d -x "$columns" -y 25 \
    "cd '$work' && LANG=C.UTF-8 '$quillan' '$wide'; tmux -L '$socket-w$columns' wait-for -S finished; sleep 60"
  timeout 20 tmux -L "$socket-w$columns" wait-for finished
  screen=$(tmux -L "$socket-w$columns" capture-pane -p | sed -n 4,5p | sed 's/ *$//')
  tmux -L "$socket-w$columns" kill-server 2>/dev/null
  if [ "$screen" != "$row4
$row5" ]; then
    printf 'at %s columns the wide characters were shown as:\n%s\n' "$columns" "$screen"
    failed=1
  fi
done
exit $failed
