#!/usr/bin/env bash
# Picture quality of the whole stream: `orvel-host --headless` and `orvel-client` on loopback, on
# a private Xvfb at 1920x1080 showing a desktop-like scene (ffmpeg's testsrc2 picture as the
# background, an xterm full of text over it) with a clock ticking in a small xterm along the
# bottom edge, so frames keep flowing. The client records the stream it receives; every recorded
# frame is decoded and compared, above the clock, with a screenshot of the same screen, in RGB,
# so the PSNR is of what the user sees against what was captured. Prints, per build: frames
# recorded, stream kilobytes, and the PSNR (average over frames, first frame, last frame).
# Usage: bench/stream_psnr_bench.sh [build dir ...]   (default: build/release, built here)
#   Other build dirs must hold apps/orvel-host and apps/orvel-client already: give an older
#   build to compare before and after a change, in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."

builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
  builds=(build/release)
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C build/release -j "${ORVEL_JOBS:-1}" orvel-host orvel-client >/dev/null
fi
size=1920x1080
seconds=5
port=48100  # the host's fixed control port

. bench/x11_bench_lib.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-psnr-bench.XXXXXX")
host_pid=
xterm_pid=
clock_pid=
cleanup() {
  stop_pid "$host_pid" TERM
  stop_pid "$xterm_pid" TERM
  stop_pid "$clock_pid" TERM
  stop_xvfb
  [ -n "${ORVEL_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

openssl rand -base64 32 >"$work/secret"
chmod 600 "$work/secret"

start_xvfb "$size"
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$size:rate=1" -frames:v 1 \
  "$work/scene.png"
# display exits 1 even when the background is set.
DISPLAY=$display display -window root "$work/scene.png" || true
# No blinking cursor and no pointer over it: the screen must stay still.
DISPLAY=$display xterm +bc -geometry 110x45+120+90 -fa Monospace -fs 10 \
  -e sh -c 'ls -l /usr/bin | head -60; sleep 3600' &
xterm_pid=$!
DISPLAY=$display xterm +bc -geometry 30x2+1560+1030 -fa Monospace -fs 10 \
  -e sh -c 'while :; do date +%T.%N; sleep 0.015; done' &
clock_pid=$!
sleep 2
DISPLAY=$display xdotool mousemove 1919 1079
ffmpeg -hide_banner -loglevel error -f x11grab -video_size "$size" -draw_mouse 0 -i "$display" \
  -frames:v 1 "$work/screen.png"

compared=1920:1000:0:0  # above the clock
printf '%-40s | %6s | %9s | %s\n' build frames "stream KB" "PSNR dB: average / first / last"
for build in "${builds[@]}"; do
  dir="$work/$(echo "$build" | tr '/' '_')"
  mkdir -p "$dir"
  wait_until 30 port_free || fail "port $port stays busy"
  XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" DISPLAY="$display" \
    "$build/apps/orvel-host" --headless --unattended --secret-file "$work/secret" \
    --x-display "$display" </dev/null >"$dir/host.log" 2>&1 &
  host_pid=$!
  wait_until 20 host_listening "$dir/host.log" || fail "the host did not listen: $(cat "$dir/host.log")"
  "$build/apps/orvel-client" --secret-file "$work/secret" --size "$size" --fps 60 \
    --local-pointer --seconds "$seconds" --record "$dir/stream.h264" >/dev/null 2>"$dir/client.err" ||
    fail "the client failed: $(cat "$dir/client.err")"
  stop_pid "$host_pid" TERM
  host_pid=
  # Decoded to RGB by the colour description the stream carries, as a client shows it.
  ffmpeg -hide_banner -nostats -i "$dir/stream.h264" -loop 1 -i "$work/screen.png" \
    -lavfi "[0:v]scale=in_range=auto,format=gbrp,crop=${compared}[a];[1:v]format=gbrp,crop=${compared}[b];[a][b]psnr=shortest=1:stats_file=$dir/psnr.log" \
    -f null - >/dev/null 2>&1 || fail "ffmpeg could not compare $build"
  awk -v build="$build" -v kb="$(($(stat -c %s "$dir/stream.h264") / 1000))" '
    { for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) { v = substr($i, 10) + 0 }
      sum += v; if (++n == 1) first = v; last = v }
    END { printf "%-40s | %6d | %9d | %.2f / %.2f / %.2f\n", build, n, kb, (n ? sum / n : 0), first, last }' \
    "$dir/psnr.log"
done
