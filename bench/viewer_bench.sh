#!/usr/bin/env bash
# The viewer on loopback at 1920x1080, 60 fps, with the real binaries: `orvel-host --headless` on
# one private Xvfb with a region moving at 60 Hz (drawn by a separate process), the viewer's window
# on a second private Xvfb. In the same run and on the same screens:
#   - orvel-client --stats: capture-to-decoded age, the figure the viewer's capture-to-display age
#     is held against (goal: display p95 <= decoded p95 + one frame), and the stream recorded;
#   - orvel-viewer --stats: frames shown, capture-to-display age (through the clock estimate,
#     taken once the picture is on the screen), CPU per shown frame;
#   - ffplay playing the recorded stream at 60 fps in a 1920x1080 window on the viewer's screen
#     (SDL's default renderer, and its software renderer): CPU per displayed frame, the baseline
#     for the viewer's CPU per frame (goal: viewer <= ffplay).
# CPU is the process's own (all threads); the X server's share is in neither. The first second
# (connection, first keyframe) is left out of the viewer's and client's figures.
# Usage: bench/viewer_bench.sh [seconds per row, default 8]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-8}
size=1920x1080
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j "${ORVEL_JOBS:-1}" orvel-host orvel-client orvel-viewer \
  capture_bench_driver >/dev/null
host_binary=$build/apps/orvel-host
client_binary=$build/apps/orvel-client
viewer_binary=$build/apps/orvel-viewer
driver=$build/bench/capture_bench_driver
port=48100

. bench/x11_bench_lib.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-viewer-bench.XXXXXX")
host_pid=
viewer_xvfb_pid=
cleanup() {
  stop_pid "$host_pid" TERM
  stop_pid "$viewer_xvfb_pid" TERM
  stop_mover
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
ticks_per_second=$(getconf CLK_TCK)

openssl rand -base64 32 >"$work/secret"
chmod 600 "$work/secret"

# The host's screen, moving, and the host.
start_xvfb "$size"
host_display=$display
start_mover "$driver"
wait_until 30 port_free || fail "port $port stays busy"
XDG_DATA_HOME="$work/host/data" XDG_CONFIG_HOME="$work/host/config" DISPLAY="$host_display" \
  "$host_binary" --headless --unattended --secret-file "$work/secret" </dev/null \
  >"$work/host.log" 2>&1 &
host_pid=$!
wait_until 20 host_listening "$work/host.log" || fail "the host did not listen: $(cat "$work/host.log")"

# The viewer's screen: larger than the picture and without a window manager, so the window
# shows the picture at its own size.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 2048x1280x24 -noreset -nolisten tcp 3>"$fifo" 2>/dev/null &
viewer_xvfb_pid=$!
read -r number <"$fifo"
rm -f "$fifo"
viewer_display=":$number"

# run_with_cpu NAME COMMAND...: runs it with stdout piped through, each line prefixed with the
# process's CPU ticks at the moment the line arrived; into $work/NAME.out.
run_with_cpu() {
  local name=$1 pid line
  shift
  mkfifo "$work/$name.pipe"
  "$@" >"$work/$name.pipe" 2>"$work/$name.err" &
  pid=$!
  while IFS= read -r line; do
    echo "$(cpu_ticks "$pid" 2>/dev/null || echo 0) $line"
  done <"$work/$name.pipe" >"$work/$name.out"
  wait "$pid" || fail "$name failed: $(cat "$work/$name.err")"
}

# The client: decoded age, and the stream recorded for ffplay.
wait_until 30 host_listening "$work/host.log"
run_with_cpu client "$client_binary" --secret-file "$work/secret" --size "$size" --fps 60 \
  --stats --seconds $((seconds + 2)) --record "$work/stream.h264"
grep -q ' summary: ' "$work/client.out" || fail "no client summary: $(cat "$work/client.out")"
wait_until 30 grep -qs "Listening — session ended" "$work/host.log" || fail "the host kept the session"

# The viewer.
run_with_cpu viewer env DISPLAY="$viewer_display" XDG_DATA_HOME="$work/viewer/data" \
  XDG_CONFIG_HOME="$work/viewer/config" HOME="$work/viewer" \
  "$viewer_binary" --secret-file "$work/secret" --size "$size" --fps 60 --stats \
  --seconds $((seconds + 2))
grep -q '^[0-9]* summary: ' "$work/viewer.out" || fail "no viewer summary: $(cat "$work/viewer.out")"

# "p50 p95" of the age after LABEL in a summary line.
ages() { # FILE LABEL
  grep ' summary: ' "$1" | grep -o "$2 p50 [0-9.]* ms p95 [0-9.]* ms" |
    awk '{ for (i = 1; i < NF; ++i) { if ($i == "p50") a = $(i + 1); if ($i == "p95") b = $(i + 1) }
      print a, b }'
}
read -r client50 client95 <<<"$(ages "$work/client.out" age)"
read -r display50 display95 <<<"$(ages "$work/viewer.out" 'display age')"
read -r decoded50 decoded95 <<<"$(ages "$work/viewer.out" 'decoded: fps [0-9.]* · [0-9.]* Mbit/s · age')"
# The viewer's CPU from its first statistics line to its last, per frame shown in between.
viewer_row=$(awk -v tick="$ticks_per_second" '
  $2 == "shown" { if (first == "") first = $1; last = $1 }
  $2 == "summary:" { frames = $3; span = $7 }
  END { printf "%.1f %.2f\n", frames / span, (last - first) * 1000 / tick / frames }' "$work/viewer.out")
read -r viewer_fps viewer_cpu <<<"$viewer_row"
viewer_decoded_fps=$(grep ' summary: ' "$work/viewer.out" | grep -o 'decoded: fps [0-9.]*' | awk '{ print $3 }')
client_fps=$(grep ' summary: ' "$work/client.out" | grep -o ' fps [0-9.]*' | head -1 | awk '{ print $2 }')

# ffplay: the recorded stream at 60 fps in a window of the same size on the viewer's screen.
recorded=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 -f h264 "$work/stream.h264")
ffplay_row() { # [SDL renderer] -> "fps cpu_ms_per_frame"
  local start end cpu
  start=$(date +%s.%N)
  env DISPLAY="$viewer_display" ${1:+SDL_RENDER_DRIVER=$1} /usr/bin/time -f "%U %S" \
    -o "$work/ffplay.time" ffplay -hide_banner -loglevel error -nostats -autoexit \
    -f h264 -framerate 60 -i "$work/stream.h264" -x 1920 -y 1080 -noborder -an \
    >/dev/null 2>&1 </dev/null
  end=$(date +%s.%N)
  cpu=$(awk '{ print $1 + $2 }' "$work/ffplay.time")
  awk -v c="$cpu" -v f="$recorded" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.1f %.2f\n", f / (e - s), c * 1000 / f }'
}
read -r ffplay_fps ffplay_cpu <<<"$(ffplay_row)"
read -r soft_fps soft_cpu <<<"$(ffplay_row software)"

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $size at 60 fps asked," \
  "${seconds} s measured, a 256x256 region moving at 60 Hz; $recorded frames recorded"
printf '%-34s | %6s | %-22s | %s\n' "" fps "age p50 / p95 ms" "CPU ms/frame"
printf '%-34s | %6s | %9s / %-10s | %s\n' "orvel-client capture→decoded" "$client_fps" "$client50" \
  "$client95" -
printf '%-34s | %6s | %9s / %-10s | %s\n' "orvel-viewer capture→decoded" "$viewer_decoded_fps" \
  "$decoded50" "$decoded95" -
printf '%-34s | %6s | %9s / %-10s | %s\n' "orvel-viewer capture→display" "$viewer_fps" "$display50" \
  "$display95" "$viewer_cpu"
printf '%-34s | %6s | %9s   %-10s | %s\n' "ffplay (SDL default renderer)" "$ffplay_fps" "" "" "$ffplay_cpu"
printf '%-34s | %6s | %9s   %-10s | %s\n' "ffplay (SDL software renderer)" "$soft_fps" "" "" "$soft_cpu"
echo
awk -v d="$display95" -v c="$client95" -v v="$viewer_cpu" -v f="$ffplay_cpu" -v s="$soft_cpu" 'BEGIN {
  frame = 1000 / 60
  printf "display p95 <= client decoded p95 + one frame: %s (%.1f vs %.1f + %.1f ms)\n",
    (d <= c + frame ? "met" : "NOT met"), d, c, frame
  best = f < s ? f : s
  printf "viewer CPU per frame <= ffplay: %s (%.2f vs %.2f / %.2f ms; ratio %.2f to the cheaper)\n",
    (v <= best ? "met" : "NOT met"), v, f, s, v / best
}'
