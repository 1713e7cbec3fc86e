#!/usr/bin/env bash
# quillan.exe under Wine in a real terminal (tmux): Wine gives it a
# console, and rows 1 to 6 of the prompt and of the finished conversion
# are those of the POSIX program. The program is alone on that console,
# as after a double-click, so it waits for a key before it ends. The
# overwrite answer follows standard input: a piped answer with the screen
# on the console, a console key with the screen redirected. A console
# narrower than 80 columns keeps all the text.
set -u
. "$(dirname "$0")/../support/tmux.sh"
quillan=$(realpath "$1")
wine=$2
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
socket=quillan-wine-test-$$
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"; rm -rf "$work"' EXIT
run="WINEDEBUG=-all '$wine' '$quillan'"
pause='Press a key to close this window.'
failed=0

fail() {
  printf '%s\n' "$@"
  failed=1
}
screen() { tmux -L "$socket" capture-pane -p | head -"$1" | sed 's/ *$//'; }
status() { cat "$work/status" 2>/dev/null; }
# The last screen stays until a key; then the program ends.
close_window() {
  tmux_wait_for "$socket" "$pause" || fail "no pause before the window closes"
  tmux -L "$socket" send-keys x
  timeout 30 tmux -L "$socket" wait-for finished
}
# wait_until_idle COMMAND: the process whose command line holds COMMAND
# and that runs in this test's folder (other tests run the same program)
# has started and then used no processor time across four looks 50 ms
# apart (it waits for input).
wait_until_idle() {
  local pid="" last="" now same=0 candidate
  for _ in $(seq 400); do
    for candidate in $(pgrep -f -- "$1"); do
      [ "$(readlink "/proc/$candidate/cwd" 2>/dev/null)" = "$work" ] && pid=$candidate
    done
    [ -n "$pid" ] && break
    sleep 0.05
  done
  [ -n "$pid" ] || return 1
  for _ in $(seq 400); do
    now=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || return 1
    if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
    [ "$same" -ge 4 ] && return 0
    last=$now
    sleep 0.05
  done
  return 1
}
written() { [ "$(od -An -tx1 "$work/DRAW.GEM" | tr -d ' \n' | cut -c1-8)" = ffff0e00 ]; }

printf '\004\001\000\002\000\000' > "$work/DRAW.PLT"  # a draw, then the end
banner="Quillan V1.1: .PLT to .GEM File Translator
Windows edition, one file per run
"
prompt="${banner}
DRAW.GEM Already Exists. Overwrite (Y/N)?"
after="${banner}
Translating DRAW.PLT to DRAW.GEM

Translation is Complete"

# The prompt answered with a key, at 80 columns.
printf 'old' > "$work/DRAW.GEM"
tmux_run_in "$socket" 80 "$work" "$run draw"
tmux_wait_for "$socket" 'Overwrite (Y/N)?'
shown=$(screen 4)
tmux -L "$socket" send-keys y
tmux_wait_for "$socket" "$pause"
final=$(screen 6)
close_window
[ "$shown" = "$prompt" ] || fail "the prompt screen was:" "$shown"
[ "$final" = "$after" ] && [ "$(status)" = 0 ] || fail "the final screen was:" "$final" "status $(status)"
written || fail "DRAW.GEM was not written"
tmux -L "$socket" kill-server 2>/dev/null

# Ctrl-C at the prompt is the break: ^C after the prompt, the error line on
# row 6, status 255, the old file kept.
printf 'old' > "$work/DRAW.GEM"
tmux_run_in "$socket" 80 "$work" "$run draw"
tmux_wait_for "$socket" 'Overwrite (Y/N)?'
tmux -L "$socket" send-keys C-c
tmux_wait_for "$socket" "$pause"
broken=$(tmux -L "$socket" capture-pane -p | sed -n '4p;6p' | sed 's/ *$//')
close_window
[ "$broken" = "DRAW.GEM Already Exists. Overwrite (Y/N)? ^C
ERROR: Unknown Error in Input File" ] && [ "$(status)" = 255 ] && [ "$(cat "$work/DRAW.GEM")" = old ] ||
  fail "after Ctrl-C the screen was:" "$broken" "status $(status)"
tmux -L "$socket" kill-server 2>/dev/null

# A piped answer: standard input is no console, so its first byte answers,
# while the screen is drawn on the console; the program, not started for
# a window of its own, does not wait at the end.
printf 'old' > "$work/DRAW.GEM"
tmux_run_in "$socket" 80 "$work" "printf y | $run draw"
timeout 30 tmux -L "$socket" wait-for finished
final=$(screen 6)
[ "$final" = "$after" ] && [ "$(status)" = 0 ] || fail "with a piped answer the screen was:" "$final" "status $(status)"
written || fail "the piped y did not replace DRAW.GEM"
tmux -L "$socket" kill-server 2>/dev/null

# The screen redirected, standard input the console: one key answers, with
# no echo and no Enter; the rows are in the file.
printf 'old' > "$work/DRAW.GEM"
tmux_run_in "$socket" 80 "$work" "$run draw 2>screen.txt"
# No prompt on the console to wait for: the run waits for its key once
# its process has used no processor time across a few looks; a key sent
# before it reads the console would be echoed by the console.
wait_until_idle "$quillan draw" || fail "the run with the screen redirected never waited for its key"
for _ in $(seq 100); do [ -s "$work/status" ] && break; tmux -L "$socket" send-keys y; sleep 0.3; done
timeout 30 tmux -L "$socket" wait-for finished
[ "$(status)" = 0 ] || fail "with the screen redirected, status $(status)"
written || fail "with the screen redirected the key did not replace DRAW.GEM"
[ "$(sed -n 4p "$work/screen.txt" | tr -d '\r')" = "Translating DRAW.PLT to DRAW.GEM" ] ||
  fail "the redirected screen was:" "$(cat "$work/screen.txt")"
[ -z "$(screen 3 | tr -d '\n')" ] || fail "the console shows:" "$(screen 3)" "(no echo expected)"
tmux -L "$socket" kill-server 2>/dev/null

# A console of 60 columns: the announcement of 80 characters goes on in the
# next row rather than being cut at the right edge.
name=ABCDEFGHIJKLMNOPQRSTUVWXYZ01  # 28 characters: the announcement is 80
cp "$work/DRAW.PLT" "$work/$name.PLT"
tmux_run_in "$socket" 60 "$work" "$run $name"
tmux_wait_for "$socket" "$pause"
text=$(tmux -L "$socket" capture-pane -p -J | tr -d '\n')
close_window
line="Translating $name.PLT to $name.GEM"
case "$text" in *"$line"*) ;; *) fail "at 60 columns the screen was:" "$(tmux -L "$socket" capture-pane -p)" ;; esac
tmux -L "$socket" kill-server 2>/dev/null

# qmview.exe alone on its console, as after a double-click: its message
# stays until a key, as the translators' screens do.
qmview="$(dirname "$quillan")/qmview.exe"
printf 'not a metafile' > "$work/BAD.GEM"
tmux_run_in "$socket" 80 "$work" "WINEDEBUG=-all '$wine' '$qmview' BAD.GEM"
tmux_wait_for "$socket" "$pause" || fail "qmview.exe alone on its console did not wait:" "$(screen 6)"
shown=$(screen 6)
close_window
case "$shown" in *"qmview: BAD.GEM: not a GEM metafile"*) ;; *) fail "qmview.exe's console showed:" "$shown" ;; esac
[ "$(status)" = 1 ] || fail "qmview.exe alone on its console ended with $(status)"
exit $failed
