#!/usr/bin/env bash
# A 100 MB file each way between orvel-client and orvel-host --headless over TLS on loopback,
# on a private Xvfb, beside `sha256sum` of the same file in the same run. Prints MB/s of each
# and the ratio transfer/sha256sum (the transfer hashes every byte on both ends too).
# Usage: bench/file_transfer_e2e.sh [megabytes, default 100]
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes=${1:-100}
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target orvel-host orvel-client -j "${ORVEL_JOBS:-2}" >/dev/null
host_binary=$build/apps/orvel-host
client_binary=$build/apps/orvel-client

work=$(mktemp -d)
xvfb_pid=
host_pid=
copy_pid=
cleanup() {
  # The host first, so it stops while its X server is still there.
  for pid in $copy_pid $host_pid; do kill "$pid" 2>/dev/null || true; done
  [ -z "$host_pid" ] || wait "$host_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
keep_log() { cp "$work/host.log" /tmp/orvel-file-bench-host.log 2>/dev/null || true; }

fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x720x24 -noreset -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb_pid=$!
read -r number <"$fifo"
export DISPLAY=":$number" HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

openssl rand -base64 32 >"$work/secret"
head -c "$((megabytes * 1024 * 1024))" /dev/urandom >"$work/to-host.bin"
cp "$work/to-host.bin" "$work/from-host.bin"

"$host_binary" --headless --unattended --file-transfer --secret-file "$work/secret" \
  >"$work/host.log" 2>&1 </dev/null &
host_pid=$!
for _ in $(seq 100); do grep -q "Listening on" "$work/host.log" && break; sleep 0.1; done

seconds_of() { # command... -> wall seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

hash_seconds=$(seconds_of sha256sum "$work/to-host.bin")
up_seconds=$(seconds_of "$client_binary" --secret-file "$work/secret" --send-file \
  "$work/to-host.bin" --until-done --seconds 600)
grep -q "Received file: " "$work/host.log" || { keep_log; echo "the host received nothing (its log: /tmp/orvel-file-bench-host.log)" >&2; exit 1; }

xclip -selection clipboard -t x-special/gnome-copied-files -i -quiet \
  <<<"$(printf 'copy\nfile://%s' "$work/from-host.bin")" >/dev/null 2>&1 &
copy_pid=$!
sleep 0.5
mkdir -p "$work/inbox"
down_seconds=$(seconds_of "$client_binary" --secret-file "$work/secret" --fetch-host-file \
  --receive-dir "$work/inbox" --until-done --seconds 600)
find "$work/inbox" -name from-host.bin | grep -q . || { echo "the client received nothing" >&2; exit 1; }

rate() { awk -v mb="$megabytes" -v s="$1" 'BEGIN { printf "%.1f", (s > 0 ? mb / s : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf "%-28s %10s %10s %14s\n" "${megabytes} MB" "seconds" "MB/s" "vs sha256sum"
printf "%-28s %10s %10s %14s\n" "sha256sum (baseline)" "$hash_seconds" "$(rate "$hash_seconds")" "1.00"
printf "%-28s %10s %10s %14s\n" "client -> host" "$up_seconds" "$(rate "$up_seconds")" \
  "$(ratio "$hash_seconds" "$up_seconds")"
printf "%-28s %10s %10s %14s\n" "host -> client" "$down_seconds" "$(rate "$down_seconds")" \
  "$(ratio "$hash_seconds" "$down_seconds")"
