# Shell helpers for the tests that drive a program in tmux; sourced.

# tmux_wait_for SOCKET TEXT [TRIES]: waits, 50 ms at a time, until the
# pane shows TEXT. Fails when it never does.
tmux_wait_for() {
  local socket=$1 text=$2 tries=${3:-400}
  for _ in $(seq "$tries"); do
    tmux -L "$socket" capture-pane -p | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  return 1
}

# tmux_run_in SOCKET COLUMNS DIR COMMAND: starts COMMAND in DIR in a new
# detached session COLUMNS wide; its exit status goes to DIR/status, and
# `tmux -L SOCKET wait-for finished` returns once it has ended.
# A server that fails to start (seen once when many tests start at once)
# is tried again.
tmux_run_in() {
  local socket=$1 columns=$2 dir=$3 command=$4
  rm -f "$dir/status"
  for _ in 1 2 3; do
    tmux -L "$socket" new-session -d -x "$columns" -y 25 \
      "cd '$dir' && $command; echo \$? > status; tmux -L '$socket' wait-for -S finished; sleep 60" && return 0
    sleep 1
  done
  return 1
}
