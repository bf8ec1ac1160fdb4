# Shell functions the X11 benchmarks share: a private Xvfb, a region moving at 60 Hz, the
# `ffmpeg -f x11grab ... libx264` baseline, and small helpers for the processes they start.
# Source it; call stop_mover and stop_xvfb on exit.

xvfb_pid=
mover_pid=

# fail TEXT...: ends the benchmark with the text, named after the script.
fail() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}

# port_free: nothing listens on TCP $port. host_listening LOG: the host's log says it listens.
port_free() { [ -z "$(ss -Hltn "sport = :$port")" ]; }
host_listening() { grep -qs "Listening on 127.0.0.1:$port" "$1"; }

# wait_until SECONDS COMMAND...: polls the command every 0.1 s; fails when it never succeeds.
wait_until() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    ((--tries > 0)) || return 1
    sleep 0.1
  done
}

# start_xvfb WxH: a private server whose screen is exactly that size, on a free display; sets
# display and xvfb_pid.
start_xvfb() {
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -noreset -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb_pid=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  display=":$number"
}
stop_xvfb() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# start_mover DRIVER: capture_bench_driver slides a 256x256 region across $display at 60 Hz in
# its own process, so that neither measured side pays for drawing; sets mover_pid.
start_mover() {
  "$1" move "$display" &
  mover_pid=$!
}
stop_mover() {
  [ -n "$mover_pid" ] || return 0
  kill "$mover_pid" 2>/dev/null || true
  wait "$mover_pid" 2>/dev/null || true
  mover_pid=
}

# ffmpeg_x11grab WxH SECONDS [input options...] -> "cpu_seconds frames": the whole ffmpeg process
# grabbing $display at 60 fps into libx264 ultrafast/zerolatency 4:2:0, and the frames it encoded
# (passed through, never duplicated). Options in the array ffmpeg_output_options (set by the
# caller, empty by default) go after those, so they can add to or override them.
ffmpeg_output_options=()
ffmpeg_x11grab() {
  local size=$1 seconds=$2
  shift 2
  ffmpeg -hide_banner -nostdin -nostats -benchmark -f x11grab -framerate 60 -video_size "$size" \
    "$@" -t "$seconds" -i "$display" -fps_mode passthrough -c:v libx264 -preset ultrafast \
    -tune zerolatency -pix_fmt yuv420p "${ffmpeg_output_options[@]}" -f null - 2>&1 |
    tr '\r' '\n' |
    awk '/^frame=/ { sub(/^frame= */, ""); frames = $1 + 0 }
      /^bench: utime=/ { gsub(/[a-z]+=|s$/, ""); split($0, f, " "); sub(/s/, "", f[2]);
        sub(/s/, "", f[3]); cpu = f[2] + f[3] }
      END { print cpu + 0, frames + 0 }'
}

# stop_pid PID SIGNAL: ends a process this script started and waits for it; nothing for "".
stop_pid() {
  [ -n "$1" ] || return 0
  kill "-$2" "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# cpu_ticks PID: utime + stime of all the process's threads, in clock ticks.
cpu_ticks() {
  local fields
  read -r -a fields <"/proc/$1/stat"
  echo $((fields[13] + fields[14]))
}
