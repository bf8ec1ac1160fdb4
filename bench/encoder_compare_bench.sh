#!/usr/bin/env bash
# The encoder backends through H264Encoder, as the host runs them (ORVEL_ENCODER picks the
# backend: x264 is libx264 itself with a quantizer per frame from the host's own rate control,
# libav libx264 through libavcodec with its own one-frame VBV, openh264 Cisco's encoder;
# low-latency rate control, one frame in flight), on the same raw frames at the same bit
# rates: the desktop-like screen, text scrolling and full-screen motion from codec_bench_driver.
# Prints CPU milliseconds per frame of the encoding process, the mean PSNR of what a viewer sees
# (a dropped frame counts as the picture before it), the bit rate reached and the frames dropped.
# Usage: bench/encoder_compare_bench.sh [frames, default 120] (ORVEL_BENCH_ENCODERS: which, in
# order; all three by default)
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${1:-120}
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target codec_bench_driver -j "${ORVEL_JOBS:-$(nproc)}" >/dev/null
driver=$build/bench/codec_bench_driver
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-encoder-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
fps=60

echo "$(nproc) cores; $frames frames per case at $fps fps; one run each"
printf '%-9s %-7s %6s | %-8s | %8s | %6s | %6s | %6s | %s\n' size content Mbit/s encoder \
  "CPU ms/f" "PSNR Y" "PSNR C" kbit/s dropped
for size in "1920 1080" "2732 2048"; do
  read -r width height <<<"$size"
  for content in desktop scroll motion; do
    raw=$work/frames.nv12
    "$driver" generate "$width" "$height" "$frames" "$content" "$raw"
    for rate in 12000000 4000000; do
      for encoder in ${ORVEL_BENCH_ENCODERS:-x264 libav openh264}; do
        encoded=$(ORVEL_ENCODER=$encoder "$driver" encode "$width" "$height" "$fps" "$rate" "$raw" \
          "$work/out.packets" "$work/out.h264")
        quality=$("$driver" psnr "$width" "$height" "$raw" "$work/out.packets")
        echo "$encoded $quality" | awk -v size="${width}x$height" -v content="$content" \
          -v rate="$rate" -v encoder="$encoder" -v fps="$fps" '
          { for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] } }
          END { printf "%-9s %-7s %6.0f | %-8s | %8.2f | %6.2f | %6.2f | %6.0f | %d\n", size, content,
            rate / 1e6, encoder, v["cpu"] * 1000 / v["frames"], v["psnr_y"], v["psnr_uv"],
            v["bytes"] * 8 * fps / v["frames"] / 1000, v["dropped"] }'
      done
    done
  done
done
