# background.sh -- sourced by the check scripts: the processes a check starts
# in the background, and a simulator started and waited for until it
# listens. A script adds each background process's PID to `pids` and calls
# stop_background from its EXIT trap.
pids=()

# Ends every process in `pids` and waits for it.
stop_background() {
  local pid
  for pid in "${pids[@]+"${pids[@]}"}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
}

# start_sim <tolvimark-sim> <fifo> <address:port> [<its arguments>...]
# Starts the simulator with its arguments, its standard output into the new
# fifo, and waits for its first line. False when that is not
# "tolvimark-sim listening on <address:port>"; `sim_line` holds the line.
start_sim() {
  local exe=$1 fifo=$2 listening=$3
  shift 3
  mkfifo "$fifo"
  "$exe" "$@" >"$fifo" &
  pids+=($!)
  sim_line=""
  read -r sim_line <"$fifo" || true
  [[ $sim_line == "tolvimark-sim listening on $listening" ]]
}
