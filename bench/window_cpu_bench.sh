#!/usr/bin/env bash
# The window's cost while a session streams: `orvel-host` with its window and tray item (trayer
# on a private 1920x1080 Xvfb, a region moving at 60 Hz) and `orvel-client` asking for 60 fps.
# Reads the main (GUI) thread's CPU time from /proc/PID/task/PID/stat over the measured seconds,
# and beside it, in the same run, the main thread of `orvel-host --headless` (its Asio loop runs
# the same model) as the baseline. The window is open (moved below the moving region). Prints each as percent of one core, the window's ratio to the
# baseline, and the client's frame rate.
# Usage: bench/window_cpu_bench.sh [seconds measured, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j "${ORVEL_JOBS:-1}" orvel-host orvel-client capture_bench_driver >/dev/null
host_binary=$build/apps/orvel-host
client_binary=$build/apps/orvel-client
driver=$build/bench/capture_bench_driver
port=48100

. bench/x11_bench_lib.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-window-bench.XXXXXX")
host_pid=
client_pid=
trayer_pid=
cleanup() {
  stop_pid "$client_pid" TERM
  stop_pid "$host_pid" TERM
  stop_pid "$trayer_pid" TERM
  stop_mover
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
logged() { grep -qs "$2" "$1"; }
ticks_per_second=$(getconf CLK_TCK)
# utime + stime of one thread, in clock ticks.
thread_ticks() {
  local fields
  read -r -a fields <"/proc/$1/task/$2/stat"
  echo $((fields[13] + fields[14]))
}

openssl rand -base64 32 >"$work/secret"
chmod 600 "$work/secret"
start_xvfb 1920x1080
start_mover "$driver"
DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 96 --height 32 \
  >/dev/null 2>&1 &
trayer_pid=$!

# run_host window|headless: sets share (main thread's percent of a core) and fps.
run_host() {
  local mode=$1 dir="$work/$1" flags=(--unattended --secret-file "$work/secret")
  mkdir -p "$dir"
  if [ "$mode" = window ]; then flags+=(--start); else flags+=(--headless); fi
  wait_until 30 port_free || fail "port $port stays busy"
  XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" DISPLAY="$display" \
    DBUS_SESSION_BUS_ADDRESS=disabled: "$host_binary" "${flags[@]}" </dev/null >"$dir/host.log" 2>&1 &
  host_pid=$!
  wait_until 20 logged "$dir/host.log" "Listening on 127.0.0.1:$port" ||
    fail "the $mode host did not listen: $(cat "$dir/host.log")"
  # The window stays open, below the band the region moves in: covering it would turn frames
  # idle and lower the rate for a reason that is not the window's cost.
  if [ "$mode" = window ]; then
    DISPLAY=$display xdotool search --sync --onlyvisible --name '^ORVEL Host$' windowmove 0 470 >/dev/null
  fi
  "$client_binary" --secret-file "$work/secret" --size 1920x1080 --fps 60 --stats \
    --local-pointer --seconds $((seconds + 6)) >"$dir/client.out" 2>"$dir/client.err" &
  client_pid=$!
  wait_until 20 logged "$dir/host.log" Streaming || fail "the $mode host did not stream"
  sleep 3  # past the first keyframe and the rate ramp
  local before after
  before=$(thread_ticks "$host_pid" "$host_pid")
  sleep "$seconds"
  after=$(thread_ticks "$host_pid" "$host_pid")
  wait "$client_pid" || fail "the client failed: $(cat "$dir/client.err")"
  client_pid=
  stop_pid "$host_pid" TERM
  host_pid=
  share=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "%.2f", t * 100 / hz / s }')
  fps=$(awk '$1 == "summary:" { printf "%.1f", $2 / $5 }' "$dir/client.out")
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s measured," \
  "1920x1080 at 60 fps asked, a 256x256 region moving at 60 Hz, build $build"
run_host window
window_share=$share
window_fps=$fps
run_host headless
headless_share=$share
headless_fps=$fps
printf '%-26s %8s %8s\n' "main thread of" "% core" "fps"
printf '%-26s %8s %8s\n' "orvel-host (window, tray)" "$window_share" "$window_fps"
printf '%-26s %8s %8s\n' "orvel-host --headless" "$headless_share" "$headless_fps"
awk -v w="$window_share" -v h="$headless_share" 'BEGIN {
  printf "window / headless: %.2f; GUI thread under 2 %% of a core: %s\n",
    (h > 0 ? w / h : 0), (w < 2 ? "met" : "NOT met") }'
