#!/usr/bin/env bash
# H264Encoder and H264Decoder against the ffmpeg command with the same settings, on the same raw
# frames, in the same run: desktop-like (mostly still, one window dragged) and full motion, at
# 1920x1080 and 2732x2048, 60 fps, 12 Mbit/s with a one-frame VBV buffer. The runs alternate
# between the two sides; each reports wall-clock and CPU time of its coding loop (codec opening,
# file reads and writes included), ffmpeg through -benchmark. Prints milliseconds per frame and
# the ratio ours / ffmpeg for the best and the median run.
# Usage: bench/codec_bench.sh [runs per case, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target codec_bench_driver -j "${ORVEL_JOBS:-$(nproc)}" >/dev/null
driver=$build/bench/codec_bench_driver
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-codec-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

fps=60
rate=12000000
read -r preset params <<<"$("$driver" x264)"
# What H264Encoder asks of libx264 (see core/codec/libav_encoder_backend.hpp).
x264=(-c:v libx264 -preset "$preset" -x264-params "$params" -tune zerolatency -thread_type slice
  -threads 0 -profile:v high -b:v "$rate" -maxrate "$rate" -bufsize $((rate / fps)) -g $((2 * fps)) -bf 0
  -forced-idr 1 -flags +cgop -color_range tv -colorspace bt709 -color_primaries bt709
  -color_trc bt709)
# What H264Decoder asks of libavcodec's h264 decoder, with NV12 output like ours.
h264=(-threads 0 -thread_type slice -flags +low_delay-output_corrupt -err_detect explode)

ours() { sed -n 's/^rtime=\([0-9.]*\) cpu=\([0-9.]*\).*/\1 \2/p'; }
theirs() { sed -n 's/^bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\3 \1 \2/p' |
  awk '{ print $1, $2 + $3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
check() { [ -n "$1" ] || { echo "codec_bench: $2 gave no timing" >&2; exit 1; }; }

# stat FILE COLUMN FRAMES -> "best median" in ms per frame
stat() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g |
    awk -v f="$3" '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
      printf "%.2f %.2f", 1000 * v[1] / f, 1000 * m / f }'
}

echo "x264 preset $preset with $params, tune zerolatency, sliced threads;" \
  "$runs runs per case; $(nproc) cores"
printf '%-10s %-8s %-7s | %-21s | %-21s | %-13s | %s\n' size content stage \
  "ours wall best/median" "ffmpeg wall best/med" "ratio b/med" "CPU ours/ffmpeg (best)"
for spec in "1920 1080 desktop 120" "1920 1080 motion 120" "2732 2048 desktop 60" \
  "2732 2048 motion 60"; do
  read -r width height content frames <<<"$spec"
  raw=$work/frames.nv12
  "$driver" generate "$width" "$height" "$frames" "$content" "$raw"
  rm -f "$work"/*.times
  for ((run = 0; run < runs; ++run)); do
    line=$("$driver" encode "$width" "$height" "$fps" "$rate" "$raw" "$work/ours.packets" \
      "$work/ours.h264" | ours)
    check "$line" "our encoder"
    echo "$line" >>"$work/encode-ours.times"
    line=$(ffmpeg -hide_banner -nostdin -nostats -benchmark -f rawvideo -pix_fmt nv12 \
      -video_size "${width}x$height" -framerate "$fps" -i "$raw" "${x264[@]}" -f h264 -y \
      "$work/ffmpeg.h264" 2>&1 | theirs)
    check "$line" "ffmpeg encoding"
    echo "$line" >>"$work/encode-ffmpeg.times"
    line=$("$driver" decode "$work/ours.packets" | ours)
    check "$line" "our decoder"
    echo "$line" >>"$work/decode-ours.times"
    line=$(ffmpeg -hide_banner -nostdin -nostats -benchmark "${h264[@]}" -f h264 \
      -i "$work/ours.h264" -pix_fmt nv12 -f null - 2>&1 | theirs)
    check "$line" "ffmpeg decoding"
    echo "$line" >>"$work/decode-ffmpeg.times"
  done
  for stage in encode decode; do
    read -r oursBest oursMedian <<<"$(stat "$work/$stage-ours.times" 1 "$frames")"
    read -r theirBest theirMedian <<<"$(stat "$work/$stage-ffmpeg.times" 1 "$frames")"
    read -r oursCpu _ <<<"$(stat "$work/$stage-ours.times" 2 "$frames")"
    read -r theirCpu _ <<<"$(stat "$work/$stage-ffmpeg.times" 2 "$frames")"
    printf '%-10s %-8s %-7s | %8s / %-10s | %8s / %-10s | %5.3f / %-5.3f | %s / %s = %.3f\n' \
      "${width}x$height" "$content" "$stage" "$oursBest" "$oursMedian" "$theirBest" "$theirMedian" \
      "$(ratio "$oursBest" "$theirBest")" "$(ratio "$oursMedian" "$theirMedian")" \
      "$oursCpu" "$theirCpu" "$(ratio "$oursCpu" "$theirCpu")"
  done
done
