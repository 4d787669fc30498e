# Sourced by the benchmarks that count what a run moves: one scripts/delay-line at a time
# (25 ms each way), counting the bytes it carries each way.
#   free_port                        a free loopback port
#   start_counted_line PORT FILE     a delay line in front of the loopback PORT, counting into
#                                    FILE; sets counted_port (where it listens)
#   stop_counted_line                stops it (safe to call twice); FILE then holds its final
#                                    "SENT RECEIVED" (bytes to the server, bytes from it)
counted_pid=""

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_counted_line() {
  local port_file
  port_file="$2.port"
  rm -f "$port_file"
  "$(dirname "${BASH_SOURCE[0]}")/../../scripts/delay-line" "$1" --delay-ms 25 --count-file "$2" > "$port_file" &
  counted_pid=$!
  for _ in $(seq 100); do
    [ -s "$port_file" ] && break
    sleep 0.05
  done
  [ -s "$port_file" ] || { echo "the delay line did not come up" >&2; exit 1; }
  counted_port=$(head -n 1 "$port_file")
}

stop_counted_line() { stop_started counted_pid; }
