#!/usr/bin/env bash
# SecureChannel on loopback beside raw AES-128-GCM, both measured in this one run:
#   openssl speed -evp aes-128-gcm   (16 KiB blocks, the size of a full TLS record)
#   bench/secure_channel_bench       (1 MB video frames stop-and-wait, 100-byte control flood,
#                                     and the same AES-GCM sealing in-process)
# Prints MB/s (10^6 bytes), frames/s, CPU milliseconds per MB and the ratios.
# Usage: bench/secure_channel_bench.sh   (build dir: ORVEL_BENCH_BUILD_DIR, default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${ORVEL_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${ORVEL_JOBS:-2}" --target secure_channel_bench >/dev/null

echo "== openssl speed -evp aes-128-gcm -bytes 16384"
raw=$(openssl speed -evp aes-128-gcm -bytes 16384 -seconds 3 2>/dev/null |
  awk 'toupper($1) == "AES-128-GCM" { v = $NF; sub(/k$/, "", v); printf "%.1f", v / 1000 }')
echo "raw AES-128-GCM: ${raw} MB/s"

echo "== $build/bench/secure_channel_bench"
csv=$("$build/bench/secure_channel_bench" --benchmark_format=csv 2>/dev/null)
echo "$csv" | awk -F, -v raw="$raw" '
  /^name,/ { for (i = 1; i <= NF; ++i) { gsub(/"/, "", $i); column[$i] = i }; next }
  column["name"] && NF > 5 {
    name = $1; gsub(/"/, "", name); sub(/\/.*/, "", name)
    mbs = $column["bytes_per_second"] / 1e6
    printf "%-30s %9.1f MB/s %12.0f frames/s %8.3f CPU ms/MB", name, mbs,
      $column["frames_per_second"], $column["cpu_ms_per_MB"]
    if (name == "BM_VideoFrames1MBStopAndWait") { video = mbs; videoCpu = $column["cpu_ms_per_MB"] }
    if (name == "BM_RawAesGcm1MB") { inProcess = mbs; aesCpu = $column["cpu_ms_per_MB"] }
    printf "\n"
  }
  END {
    printf "\n1 MB video frames / openssl speed:        %5.1f %%  (goal 30 %%)\n", 100 * video / raw
    printf "1 MB video frames / in-process AES-GCM:   %5.1f %%\n", 100 * video / inProcess
    printf "CPU cost of AES-GCM / CPU cost of channel: %5.1f %%  (per MB, all threads)\n",
      100 * aesCpu / videoCpu
  }'
uptime
