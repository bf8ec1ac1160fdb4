#!/usr/bin/env bash
# Soak of `orvel-host --headless` on a private Xvfb: soak_driver throws strangers (wrong secret,
# TLS 1.3 only, other cipher, other PSK identity, no or other ALPN, garbage, silent sockets, half
# a ClientHello) at a steady rate while orvel-client measures its time to accepted, then paired
# peers that misbehave after the handshake, then DTLS ClientHellos and forged datagrams at the
# media port of a datagram session, then a normal stream; it compares the host's descriptors and
# resident memory before and after. Strangers come from 127.0.0.2 (other machines, to the host).
# Usage: bench/soak/soak.sh [--short | --memory SECONDS | --stalled-main SECONDS] [BUILD_DIR]
#                           [driver options...]
#   default: 10,000 connections at 50 strangers/s (about four minutes)
#   --short: a few hundred of each kind, well under a minute (ctest runs this one)
#   --memory SECONDS: holds each memory-pressing peer that long and reports the peak RSS
#   --stalled-main SECONDS: the same while the host's main thread is stalled (its standard
#     output unread); fails when the RSS grows more than 64 MiB
set -euo pipefail
cd "$(dirname "$0")/../.."

mode=full
memory_seconds=
case "${1:-}" in
  --short) mode=short; shift ;;
  --memory) mode=memory; memory_seconds=$2; shift 2 ;;
  --stalled-main) mode=stalled; memory_seconds=$2; shift 2 ;;
esac
build=${1:-build/release}
[ $# -gt 0 ] && shift
if [ -z "${ORVEL_SOAK_NO_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$build" -j "${ORVEL_JOBS:-1}" orvel-host orvel-client soak_driver >/dev/null
fi
port=48100

. bench/x11_bench_lib.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-soak.XXXXXX")
host_pid=
reader_pid=
cleanup() {
  [ -z "$reader_pid" ] || kill -CONT "$reader_pid" 2>/dev/null || true
  if [ -n "$host_pid" ]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "soak: $*" >&2
  exit 1
}

# An AddressSanitizer build keeps up to 256 MiB of freed memory in quarantine, which would
# read as growth: keep it small so that the host's resident memory means what it says.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=4:thread_local_quarantine_size_kb=64"

openssl rand -base64 32 >"$work/secret"
chmod 600 "$work/secret"
start_xvfb 1920x1080
host=(env XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" DISPLAY="$display"
  "$build/apps/orvel-host" --headless --unattended --secret-file "$work/secret"
  --x-display "$display")
if [ "$mode" = stalled ]; then
  # Standard input and output through FIFOs, so that the driver can stall the main thread: it
  # pauses the reader of the output and types status commands until a write blocks.
  mkfifo "$work/in" "$work/out"
  exec 3<>"$work/in"
  cat "$work/out" >"$work/host.log" &
  reader_pid=$!
  "${host[@]}" <"$work/in" >"$work/out" 2>"$work/host.err" &
else
  "${host[@]}" </dev/null >"$work/host.log" 2>&1 &
fi
host_pid=$!
for _ in $(seq 100); do
  grep -qs "Listening on 127.0.0.1:$port" "$work/host.log" && break
  sleep 0.1
done
grep -qs "Listening on" "$work/host.log" || fail "the host did not listen: $(cat "$work/host.log")"

driver=("$build/bench/soak/soak_driver" --host-pid "$host_pid" --secret-file "$work/secret"
  --client "$build/apps/orvel-client" --port "$port" --display "$display")
case $mode in
  full) driver+=(--per-kind 1000 --paired-per-kind 250 --rate 50 --datagrams 2000) ;;
  short) driver+=(--per-kind 200 --paired-per-kind 20 --rate 200 --datagrams 500) ;;
  memory) driver+=(--memory-seconds "$memory_seconds") ;;
  stalled) driver+=(--memory-seconds "$memory_seconds" --stall-main "$work/in"
    --stdout-reader "$reader_pid" --growth-limit-mib 64) ;;
esac
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"${driver[@]}" "$@" || status=$?
kill -0 "$host_pid" 2>/dev/null || fail "the host died: $(tail -20 "$work/host.log")"
kill -TERM "$host_pid"
host_status=0
wait "$host_pid" || host_status=$?
host_pid=
[ "$host_status" = 0 ] || fail "the host exited $host_status on SIGTERM: $(tail -20 "$work/host.log")"
exit "$status"
