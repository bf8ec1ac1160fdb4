#!/usr/bin/env bash
# The whole stream, end to end, with the real binaries: `orvel-host --headless` and
# `orvel-client` on loopback, on a private Xvfb whose screen is exactly the measured size, with a
# region moving at 60 Hz (drawn by a separate process), at 1920x1080 and 2732x2048, 60 fps, over
# the control channel and over datagrams. Beside them, in the same run and on the same screen,
# `ffmpeg -f x11grab ... libx264 -preset ultrafast -tune zerolatency` as the CPU baseline.
# Per row: frames per second delivered to the client, encode_to_socket p50/p95 (from the host's
# diagnostics file), capture-to-decoded age p50/p95 at the client, host CPU milliseconds per
# delivered frame and its ratio to ffmpeg's CPU per encoded frame. A first row at 1920x1080 has a
# still screen: there the host's CPU per second is set against ffmpeg's (which encodes every frame
# of the same still screen).
# The client's first second (connection, first keyframe) is left out of fps, age and CPU;
# encode_to_socket covers the host's last 600 frames of the session.
# With --sway it measures the wlroots backend instead: a 1920x1080 row on a private headless
# sway (a terminal sliding a block at 60 Hz) against the X11 row in the same run, and the still
# sway screen against ffmpeg's still X11 screen.
# Usage: bench/e2e_bench.sh [--sway] [seconds per row, default 8]
set -euo pipefail
cd "$(dirname "$0")/.."

sway=
if [ "${1:-}" = --sway ]; then
  sway=1
  shift
fi
seconds=${1:-8}
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j "${ORVEL_JOBS:-1}" orvel-host orvel-client capture_bench_driver >/dev/null
host_binary=$build/apps/orvel-host
client_binary=$build/apps/orvel-client
driver=$build/bench/capture_bench_driver
port=48100  # the host's fixed control port: one row at a time

. bench/x11_bench_lib.sh
. bench/sway_bench_lib.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-e2e-bench.XXXXXX")
host_pid=
client_pid=
cleanup() {
  stop_pid "$client_pid" TERM
  stop_pid "$host_pid" TERM
  stop_mover
  stop_xvfb
  stop_sway
  rm -rf "$work"
}
trap cleanup EXIT
# The desktop the host shares: set before each row.
host_env=()
host_flags=()
x11_desktop() {
  host_env=(DISPLAY="$display")
  host_flags=(--x-display "$display")
}

openssl rand -base64 32 >"$work/secret"
chmod 600 "$work/secret"
ticks_per_second=$(getconf CLK_TCK)

# host_row WxH channel|datagrams [tag]: sets row to
# "fps e2s_p50 e2s_p95 age_p50 age_p95 cpu_ms_per_frame route cpu_ms_per_second". Runs in this shell, so that the
# trap knows the PIDs.
host_row() {
  local size=$1 route=$2 dir="$work/$1-$2${3:+-$3}"
  mkdir -p "$dir"
  wait_until 30 port_free || fail "port $port stays busy"
  env XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" "${host_env[@]}" \
    "$host_binary" --headless --unattended --secret-file "$work/secret" "${host_flags[@]}" \
    </dev/null >"$dir/host.log" 2>&1 &
  host_pid=$!
  wait_until 20 host_listening "$dir/host.log" || fail "the host did not listen: $(cat "$dir/host.log")"

  local flags=(--secret-file "$work/secret" --size "$size" --fps 60 --stats --local-pointer
    --seconds $((seconds + 2)))
  [ "$route" = channel ] || flags+=(--datagrams)
  mkfifo "$dir/stats"
  "$client_binary" "${flags[@]}" >"$dir/stats" 2>"$dir/client.err" &
  client_pid=$!
  # Each line with the host's CPU ticks at the moment it arrived.
  local line
  while IFS= read -r line; do
    echo "$(cpu_ticks "$host_pid") $line"
  done <"$dir/stats" >"$dir/client.out"
  wait "$client_pid" || fail "the client failed: $(cat "$dir/client.err")"
  client_pid=
  stop_pid "$host_pid" TERM  # writes the diagnostics
  host_pid=
  grep -q "^Accepted: $size " "$dir/client.err" || fail "not streamed at $size: $(cat "$dir/client.err")"

  local e2s
  grep -q ' summary: ' "$dir/client.out" || fail "no summary: $(cat "$dir/client.out")"
  e2s=$(jq -r '.metrics.milliseconds.encode_to_socket_ms | "\(.median) \(.p95)"' \
    "$dir/data/ORVEL/host-diagnostics.json")
  # The CPU window runs from the first statistics line to the last one: the seconds the summary
  # covers.
  row=$(awk -v e2s="$e2s" -v route="$route" -v tick="$ticks_per_second" '
    $2 == "fps" { if (first == "") first = $1; last = $1 }
    $2 == "summary:" {
      frames = $3; span = $6
      if (match($0, /age p50 [0-9.]+ ms p95 [0-9.]+ ms/)) {
        split(substr($0, RSTART, RLENGTH), a, " "); p50 = a[3]; p95 = a[6]
      } else { p50 = "-"; p95 = "-" }
      if (route == "datagrams" && $0 !~ / · datagrams$/) route = "channel(fallback)"
    }
    END {
      split(e2s, e, " ")
      printf "%.1f %.2f %.2f %s %s %.2f %s %.2f\n", frames / span, e[1], e[2], p50, p95,
        (frames > 0 ? (last - first) * 1000 / tick / frames : 0), route,
        (span > 0 ? (last - first) * 1000 / tick / span : 0)
    }' "$dir/client.out")
}

# ffmpeg_row WxH -> "fps cpu_ms_per_frame cpu_ms_per_second"
ffmpeg_row() {
  local cpu frames
  read -r cpu frames <<<"$(ffmpeg_x11grab "$1" "$seconds" -draw_mouse 0)"
  [ "$frames" -gt 0 ] || fail "ffmpeg encoded no frames at $1"
  awk -v c="$cpu" -v f="$frames" -v s="$seconds" \
    'BEGIN { printf "%.1f %.2f %.2f\n", f / s, c * 1000 / f, c * 1000 / s }'
}

if [ -n "$sway" ]; then
  echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s measured per row," \
    "60 fps asked, 1920x1080, channel"
  start_xvfb 1920x1080
  x11_desktop
  read -r _ _ ffStill <<<"$(ffmpeg_row 1920x1080)"
  start_mover "$driver"
  host_row 1920x1080 channel x11
  read -r x11Fps _ _ _ x11Age95 x11Cpu _ _ <<<"$row"
  stop_mover
  stop_xvfb
  start_sway 1920x1080
  host_env=("${sway_env[@]}")
  host_flags=(--backend wlroots)
  host_row 1920x1080 channel sway-still
  read -r _ _ _ _ _ _ _ swayStill <<<"$row"
  start_sway_mover
  host_row 1920x1080 channel sway
  read -r swayFps _ _ _ swayAge95 swayCpu _ _ <<<"$row"
  stop_sway
  printf '%-6s | %6s | %-13s | %s\n' desktop fps "age p95 ms" "CPU ms/frame"
  printf '%-6s | %6s | %-13s | %s\n' x11 "$x11Fps" "$x11Age95" "$x11Cpu" sway "$swayFps" \
    "$swayAge95" "$swayCpu"
  awk -v s="$swayCpu" -v x="$x11Cpu" -v a="$swayAge95" -v h="$swayStill" -v f="$ffStill" 'BEGIN {
    r = s / x; q = h / f
    printf "sway CPU per frame / X11: %.2f (%s, goal <= 1.1)\n", r, r <= 1.1 ? "met" : "NOT met"
    printf "sway capture->decoded p95: %s ms (%s, goal <= 12)\n", a, a != "-" && a <= 12 ? "met" : "NOT met"
    printf "still sway: host %s CPU ms/s, ffmpeg %s, ratio %.4f (%s, goal <= 0.01)\n", h, f, q,
      q <= 0.01 ? "met" : "NOT met"
  }'
  exit 0
fi

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s measured per row," \
  "60 fps asked, a 256x256 region moving at 60 Hz"
header='%-10s %-10s | %6s | %-17s | %-15s | %-12s | %s\n'
format='%-10s %-10s | %6s | %7s / %-7s | %6s / %-6s | %12s | %s\n'
results=()
# The still screen: nothing moves, so the host should capture, encode and send next to nothing.
start_xvfb 1920x1080
x11_desktop
read -r _ _ ffStill <<<"$(ffmpeg_row 1920x1080)"
host_row 1920x1080 channel still
read -r _ _ _ _ _ _ _ hostStill <<<"$row"
stop_xvfb
stillRatio=$(awk -v a="$hostStill" -v b="$ffStill" 'BEGIN { printf "%.3f", a / b }')

for size in 1920x1080 2732x2048; do
  start_xvfb "$size"
  x11_desktop
  start_mover "$driver"
  read -r ffFps ffCpu _ <<<"$(ffmpeg_row "$size")"
  results+=("$size ffmpeg $ffFps - - - - $ffCpu -")
  for route in channel datagrams; do
    host_row "$size" "$route"
    read -r fps e2s50 e2s95 age50 age95 cpu shown _ <<<"$row"
    ratio=$(awk -v a="$cpu" -v b="$ffCpu" 'BEGIN { printf "%.2f", a / b }')
    results+=("$size $shown $fps $e2s50 $e2s95 $age50 $age95 $cpu $ratio")
  done
  stop_mover
  stop_xvfb
done

echo
# shellcheck disable=SC2059
printf "$header" size route fps "enc→socket p50/95" "age p50/95 ms" "CPU ms/frame" "CPU / ffmpeg"
for row in "${results[@]}"; do
  # shellcheck disable=SC2086,SC2059
  printf "$format" $row
done

echo
echo "still 1920x1080: host ${hostStill} CPU ms/s, ffmpeg ${ffStill} CPU ms/s, ratio ${stillRatio}" \
  "($(awk -v r="$stillRatio" 'BEGIN { print (r <= 0.03 ? "met" : "NOT met") }'), goal <= 0.03)"

# The goals, each against the rows it concerns.
echo
printf '%s\n' "${results[@]}" | awk '
  function add(goal, ok, value) {
    # Not "met[goal] = (goal in met ? ...)": awk creates the element before it tests for it.
    if (!(goal in met)) met[goal] = 1
    met[goal] = met[goal] && ok
    list[goal] = list[goal] (n[goal]++ ? ", " : "") $1 " " $2 " " value (ok ? "" : " (not met)")
  }
  $2 == "ffmpeg" { next }
  { add(1, $9 <= 0.7, $9) }
  $1 == "1920x1080" { add(2, $5 <= 8, $5 " ms") }
  $1 == "1920x1080" { add(3, $7 != "-" && $7 <= 12, $7 " ms") }
  $1 == "2732x2048" { add(4, $3 >= 59, $3 " fps") }
  END {
    split("host CPU per frame <= 0.7 x ffmpeg|encode_to_socket p95 <= 8 ms at 1080p60|" \
      "capture->decoded p95 <= 12 ms at 1080p60|2732x2048 sustained at 60 fps (>= 59)", names, "|")
    for (g = 1; g <= 4; ++g) printf "%-42s %-7s (%s)\n", names[g] ":", met[g] ? "met" : "NOT met", list[g]
  }'
