#!/usr/bin/env bash
# X11 capture + NV12 conversion + libx264 encoding (X11CaptureStream and H264Encoder) against
# `ffmpeg -f x11grab ... -c:v libx264 -preset ultrafast -tune zerolatency` on the same private
# Xvfb in the same run, at 1920x1080 and 2732x2048: CPU time of each process for a still screen
# and for a 256x256 region that moves at 60 Hz (moved by a separate process, counted by neither
# side). Also the CPU time per 1080p frame of capture + conversion against a bare XShmGetImage loop.
# Usage: bench/capture_bench.sh [seconds per run, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
build=${ORVEL_BENCH_BUILD_DIR:-build-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target capture_bench_driver -j "${ORVEL_JOBS:-2}" >/dev/null
driver=$build/bench/capture_bench_driver

. bench/x11_bench_lib.sh
trap 'stop_mover; stop_xvfb' EXIT

ours_cpu() { # -> "cpu frames"
  "$driver" stream "$display" "$seconds" |
    sed -n 's/^cpu=\([0-9.e-]*\) seconds=[0-9.e-]* frames=\([0-9]*\).*/\1 \2/p'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }'; }

echo "$(nproc) cores, ${seconds} s per run, 60 fps"
printf '%-10s %-7s | %-22s | %-22s | %s\n' size content "ours cpu s (frames)" \
  "ffmpeg cpu s (frames)" "ratio"
for size in 1920x1080 2732x2048; do
  start_xvfb "$size"
  for content in still moving; do
    [ "$content" = still ] || start_mover "$driver"
    read -r oursCpu oursFrames <<<"$(ours_cpu)"
    read -r theirCpu theirFrames <<<"$(ffmpeg_x11grab "$size" "$seconds")"
    if [ "$content" = still ]; then
      r=$(ratio "$oursCpu" "$theirCpu")
      label="CPU ours/ffmpeg = $r (goal <= 0.03)"
    else
      r=$(ratio "$(ratio "$oursCpu" "$oursFrames")" "$(ratio "$theirCpu" "$theirFrames")")
      label="CPU per delivered frame ours/ffmpeg = $r (goal <= 0.7)"
    fi
    printf '%-10s %-7s | %8s (%5s)       | %8s (%5s)       | %s\n' "$size" "$content" \
      "$oursCpu" "$oursFrames" "$theirCpu" "$theirFrames" "$label"
    stop_mover
  done
  if [ "$size" = 1920x1080 ]; then
    line=$("$driver" grab "$display" 300)
    bare=$(sed -n 's/.*bare_ms=\([0-9.e-]*\).*/\1/p' <<<"$line")
    full=$(sed -n 's/.*capture_convert_ms=\([0-9.e-]*\).*/\1/p' <<<"$line")
    echo "1920x1080 per frame: bare XShmGetImage ${bare} ms, capture + BT.709 NV12 ${full} ms," \
      "ratio $(ratio "$full" "$bare")"
  fi
  stop_xvfb
done
