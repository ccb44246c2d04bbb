#!/usr/bin/env bash
# Idle cost of the station. Starts the real program in tmux against the
# simulated handset and, for each stage (the mode menu, test-set mode without
# power, test-set mode with the handset powered, normal-mode keypad emulation
# without and with power), samples the process's CPU time in nanoseconds (the
# first field of /proc/PID/schedstat) over SAMPLE_S seconds (default 30) and
# its resident memory (VmRSS). Prints CPU % of one core and RSS per stage and
# exits 1 when any stage uses more than 0.1% of a core, or 16 MB or more.
#
#   bench/idle_cpu.sh                 uses build/kr7q-station
#   KR7Q_BINARY=path SAMPLE_S=5 bench/idle_cpu.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bin=${KR7Q_BINARY:-build/kr7q-station}
sample_s=${SAMPLE_S:-30}
max_cpu=0.1    # percent of one core
max_rss_kb=16384

if [ ! -x "$bin" ]; then
  echo "idle_cpu: $bin not found; build first (scripts/build.sh)" >&2
  exit 2
fi
if ! command -v tmux >/dev/null; then
  echo "idle_cpu: tmux is needed (apt-get install tmux)" >&2
  exit 2
fi
bin=$(realpath "$bin")
work=$(mktemp -d)
sock="kr7q-bench-$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits until the pane shows the given text (10 s at most).
wait_for() {
  for _ in $(seq 100); do
    if tm capture-pane -p -t bench 2>/dev/null | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "idle_cpu: the screen never showed '$1':" >&2
  tm capture-pane -p -t bench >&2 || true
  return 1
}

# CPU time the process has had so far, in nanoseconds.
cpu_ns() {
  local ns _
  read -r ns _ <"/proc/$1/schedstat"
  echo "$ns"
}

status=0
measure() {
  local label=$1 c0 c1 w0 w1 rss cpu
  c0=$(cpu_ns "$pid")
  w0=$(date +%s%N)
  sleep "$sample_s"
  c1=$(cpu_ns "$pid")
  w1=$(date +%s%N)
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  cpu=$(awk -v c=$((c1 - c0)) -v w=$((w1 - w0)) 'BEGIN {printf "%.4f", c / w * 100}')
  printf '%-26s CPU %7s%% of one core   RSS %6.1f MB\n' "$label:" "$cpu" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')"
  if awk -v c="$cpu" -v m="$max_cpu" 'BEGIN {exit !(c > m)}'; then
    echo "  FAIL: idle CPU above ${max_cpu}% of one core" >&2
    status=1
  fi
  if [ "$rss" -ge "$max_rss_kb" ]; then
    echo "  FAIL: resident memory at or above $((max_rss_kb / 1024)) MB" >&2
    status=1
  fi
}

tm new-session -d -s bench -x 100 -y 30 "cd '$work' && LC_ALL=C.UTF-8 XDG_CONFIG_HOME='$work' XDG_STATE_HOME='$work' exec '$bin' --simulate --no-records"
tm set -g escape-time 0
pid=$(tm display -p -t bench '#{pane_pid}')
wait_for "TEST-SET MODE (ZAMBRO)"
measure "mode menu"

# One mode from the menu: idle unpowered, then powered (F10), then powered down
# (F9) and back to the menu (F1). $1: the stage name, $2: the text that shows
# the mode's screen, the rest: the menu keys that choose the mode.
mode_stages() {
  local name=$1 shown=$2
  shift 2
  tm send-keys -t bench "$@"
  wait_for "$shown"
  measure "$name, unpowered"

  tm send-keys -t bench F10
  wait_for "MOBILE BOOT OK"
  measure "$name, powered"

  tm send-keys -t bench F9
  wait_for "PLEASE SET POWER ON"
  tm send-keys -t bench F1
  wait_for "TEST-SET MODE (ZAMBRO)"
}

mode_stages "test-set mode" "PLEASE SET POWER ON" Enter
# Keypad emulation in normal mode: the handset sends status reports of its own.
mode_stages "normal mode" "NORM SIM MODE" Down Enter
tm send-keys -t bench Escape
exit $status
