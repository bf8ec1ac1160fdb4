#!/usr/bin/env bash
# libx264 settings by quality per CPU: the same raw frames (codec_bench_driver's desktop-like and
# full-motion content) encoded by the ffmpeg command with what H264Encoder asks of libx264
# (zerolatency, sliced threads, no B-frames, a one-frame VBV) and each candidate's x264 params,
# at the same bit rates. Prints CPU milliseconds per frame and the stream's PSNR (x264's own
# measure against its input), so that a setting is chosen for the quality it buys per CPU.
# Usage: bench/x264_settings_bench.sh [frames, default 120]
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-120}
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target codec_bench_driver -j "${ORVEL_JOBS:-$(nproc)}" >/dev/null
driver=$build/bench/codec_bench_driver
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-x264-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
fps=60

# name|preset|x264 params
candidates=(
  "ultrafast|ultrafast|"
  "ultrafast+cabac|ultrafast|cabac=1"
  "ultrafast+cabac+deblock|ultrafast|cabac=1:deblock=1"
  "ours: ultrafast+cabac+8x8dct+deblock|ultrafast|cabac=1:8x8dct=1:deblock=1"
  "ours+subme1|ultrafast|cabac=1:8x8dct=1:deblock=1:subme=1"
  "superfast|superfast|"
)

echo "$(nproc) cores; $frames frames per case at $fps fps; one run each"
printf '%-10s %-8s %6s | %-38s | %8s | %8s | %s\n' size content Mbit/s candidate "CPU ms/f" "PSNR dB" "kbit/s"
for spec in "1920 1080 desktop" "1920 1080 motion" "2732 2048 motion"; do
  read -r width height content <<<"$spec"
  raw=$work/frames.nv12
  "$driver" generate "$width" "$height" "$frames" "$content" "$raw"
  for rate in 12000000 4000000; do
    for candidate in "${candidates[@]}"; do
      IFS='|' read -r name preset params <<<"$candidate"
      x264=(-c:v libx264 -preset "$preset" -tune zerolatency -thread_type slice -threads 0
        -profile:v high -b:v "$rate" -maxrate "$rate" -bufsize $((rate / fps)) -g $((2 * fps))
        -bf 0 -psnr)
      [ -n "$params" ] && x264+=(-x264-params "$params")
      ffmpeg -hide_banner -nostdin -nostats -benchmark -f rawvideo -pix_fmt nv12 \
        -video_size "${width}x$height" -framerate "$fps" -i "$raw" "${x264[@]}" -f h264 -y \
        "$work/out.h264" >"$work/log" 2>&1
      awk -v size="${width}x$height" -v content="$content" -v rate="$rate" -v name="$name" \
        -v frames="$frames" '
        /^bench: utime=/ { u = $2; s = $3; sub(/utime=/, "", u); sub(/s$/, "", u)
          sub(/stime=/, "", s); sub(/s$/, "", s); cpu = u + s }
        /PSNR Mean/ && /kb\/s/ { for (i = 1; i <= NF; ++i) { if ($i ~ /^Global:/) { g = $i; sub(/Global:/, "", g) }
            if ($i ~ /^kb\/s:/) { k = $i; sub(/kb\/s:/, "", k) } } }
        END { printf "%-10s %-8s %6.0f | %-38s | %8.2f | %8.2f | %.0f\n", size, content, rate / 1e6,
          name, cpu * 1000 / frames, g, k }' "$work/log"
    done
  done
done
