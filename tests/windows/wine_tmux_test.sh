#!/usr/bin/env bash
# quillan.exe under Wine in a real terminal (tmux) at 80 columns: Wine
# gives it a console, and rows 1 to 6 of the prompt and of the finished
# conversion are those of the POSIX program.
set -u
. "$(dirname "$0")/../support/tmux.sh"
quillan=$(realpath "$1")
wine=$2
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
socket=quillan-wine-test-$$
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work"' EXIT

printf '\004\001\000\002\000\000' > "$work/DRAW.PLT"  # a draw, then the end
printf 'old' > "$work/DRAW.GEM"
prompt="Quillan V1.1: .PLT to .GEM File Translator
Windows edition, one file per run

DRAW.GEM Already Exists. Overwrite (Y/N)?"
after="Quillan V1.1: .PLT to .GEM File Translator
Windows edition, one file per run

Translating DRAW.PLT to DRAW.GEM

Translation is Complete"

tmux_run_in "$socket" 80 "$work" "WINEDEBUG=-all '$wine' '$quillan' draw"
tmux_wait_for "$socket" 'Overwrite (Y/N)?'
shown=$(tmux -L "$socket" capture-pane -p | head -4 | sed 's/ *$//')
tmux -L "$socket" send-keys y
timeout 30 tmux -L "$socket" wait-for finished
final=$(tmux -L "$socket" capture-pane -p | head -6 | sed 's/ *$//')
failed=0
if [ "$shown" != "$prompt" ]; then
  printf 'the prompt screen was:\n%s\n' "$shown"
  failed=1
fi
if [ "$final" != "$after" ] || [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
  printf 'the final screen was:\n%s\nstatus %s\n' "$final" "$(cat "$work/status" 2>/dev/null)"
  failed=1
fi
[ "$(od -An -tx1 "$work/DRAW.GEM" | tr -d ' \n' | cut -c1-8)" = ffff0e00 ] || { echo "DRAW.GEM was not written"; failed=1; }
tmux -L "$socket" kill-server 2>/dev/null

# Ctrl-C at the prompt is the break: ^C after the prompt, the error line on
# row 6, status 255, the old file kept.
printf 'old' > "$work/DRAW.GEM"
tmux_run_in "$socket" 80 "$work" "WINEDEBUG=-all '$wine' '$quillan' draw"
tmux_wait_for "$socket" 'Overwrite (Y/N)?'
tmux -L "$socket" send-keys C-c
timeout 30 tmux -L "$socket" wait-for finished
broken=$(tmux -L "$socket" capture-pane -p | sed -n '4p;6p' | sed 's/ *$//')
if [ "$broken" != "DRAW.GEM Already Exists. Overwrite (Y/N)? ^C
ERROR: Unknown Error in Input File" ] || [ "$(cat "$work/status" 2>/dev/null)" != 255 ] ||
   [ "$(cat "$work/DRAW.GEM")" != old ]; then
  printf 'after Ctrl-C the screen was:\n%s\nstatus %s\n' "$broken" "$(cat "$work/status" 2>/dev/null)"
  failed=1
fi
exit $failed
