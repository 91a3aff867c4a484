# Sourced by the Wine scripts: simulated drives that Windows programs reach
# over TCP on 127.0.0.1.

# start_tcp_drive DRIVESIM DIR NAME [OPTION...]: drivesim for DIR/NAME.sock
# (log DIR/NAME.log) with a TCP listener on a free port of 127.0.0.1, which
# it prints before "ready". Sets DRIVE_PID and DRIVE_PORT.
start_tcp_drive() {
  local drivesim=$1 dir=$2 name=$3
  shift 3
  "$drivesim" --socket "$dir/$name.sock" --log "$dir/$name.log" --tcp 0 "$@" >"$dir/$name.out" 2>&1 &
  DRIVE_PID=$!
  local tries
  for tries in $(seq 100); do
    grep -qx ready "$dir/$name.out" && break
    kill -0 "$DRIVE_PID" 2>/dev/null || break
    sleep 0.05
  done
  DRIVE_PORT=$(sed -n 's/^port //p' "$dir/$name.out")
  if ! grep -qx ready "$dir/$name.out" || [ -z "$DRIVE_PORT" ]; then
    echo "drivesim did not start: $(cat "$dir/$name.out")" >&2
    return 1
  fi
}
