#!/usr/bin/env bash
# The whole stream, end to end, with the real binaries: `orvel-host --headless` and
# `orvel-client` on loopback, on a private Xvfb whose screen is exactly the measured size, with a
# region moving at 60 Hz (drawn by a separate process, capture_bench_driver move, which also draws
# its drawing time as a frame stamp at 32,480), at 1920x1080 and 2732x2048, 60 fps, over the
# control channel and over datagrams. Beside them, in the same run and on the same screen,
# `ffmpeg -f x11grab ... libx264` as the CPU baseline.
# Per row: frames per second delivered to the client; the seconds whose video came by datagram
# (e.g. "datagrams 7/8"); encode_to_socket p50/p95 (from the host's diagnostics file);
# capture-to-decoded age p50/p95 (from the host's grab timestamp, through the clock estimate);
# glass-to-glass age p50/p95 (the stamp's drawing time to the decoded picture, one clock);
# host CPU milliseconds per delivered frame and its ratio to ffmpeg's CPU per encoded frame;
# frames lost or late and decode errors at the client; the encoder the host opened (its whole
# settings line is printed under the table). A first row at 1920x1080 has a still screen: there
# the host's CPU per second is set against ffmpeg's plain (which encodes every frame of the still
# screen) and against ffmpeg with -vf mpdecimate (which drops frames that did not change).
# A row whose metric is missing prints FAIL with the reason, and the script then exits 1.
# The client's first second (connection, first keyframe) is left out of fps, ages and CPU;
# encode_to_socket covers the host's last 600 frames of the session.
#
# ffmpeg is given the host's libx264 settings: preset ultrafast, tune zerolatency (sliced
# threads, no lookahead, no B-frames), x264-params cabac=1:8x8dct=1:deblock=1 with profile high,
# threads auto, 12 Mbit/s with a 12 Mbit/s maximum and a one-frame (200 kbit) buffer, a closed
# GOP of 120 frames (2 s at 60 fps) with IDR keyframes. What still differs, and why:
# - The host starts at 12 Mbit/s and lowers its rate when the transport pushes back; ffmpeg keeps
#   12 Mbit/s (it has no receiver).
# - The host runs libx264 itself with a quantizer per frame from its own rate control (libx264 in
#   constant-QP mode, no VBV); ffmpeg has only libx264's ABR with the one-frame VBV.
#   ORVEL_ENCODER=libav puts the host on that same rate control through libavcodec.
# - The host converts BGRX to NV12 with libyuv's BT.709 video-range converter and only the rows
#   XDamage reports; ffmpeg grabs and converts the whole screen every frame with swscale (BT.601).
# - The host encrypts (TLS or DTLS) and sends every frame over loopback; ffmpeg writes to the
#   null muxer.
# - ffmpeg's frame rate is x11grab's 60 Hz clock; the host grabs each change as XDamage reports
#   it, paced to 60 fps on average.
# - ffmpeg draws no pointer (-draw_mouse 0); the client asks for frames without it
#   (--local-pointer), so neither side blends a cursor.
# With ORVEL_ENCODER=openh264 (or a hardware encoder) the host's encoder differs from ffmpeg's
# libx264; the encoder column says so.
#
# With --sway it measures the wlroots backend instead: a 1920x1080 row on a private headless
# sway (a terminal sliding a block at 60 Hz) against the X11 row in the same run, and the still
# sway screen against ffmpeg's still X11 screen. With --gnome the same for the portal backend on
# a private headless GNOME (mutter drawing in software, which costs the machine's cores much
# more than sway does; the host runs as the desktop's user, and a driver answers the dialogs).
# Usage: bench/e2e_bench.sh [--sway|--gnome] [seconds per row, default 8]
set -euo pipefail
cd "$(dirname "$0")/.."

wayland=
if [ "${1:-}" = --sway ] || [ "${1:-}" = --gnome ]; then
  wayland=${1#--}
  shift
fi
seconds=${1:-8}
build=${ORVEL_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j "${ORVEL_JOBS:-1}" orvel-host orvel-client capture_bench_driver \
  portal_dialog_driver >/dev/null
host_binary=$build/apps/orvel-host
client_binary=$build/apps/orvel-client
driver=$build/bench/capture_bench_driver
port=48100         # the host's fixed control port: one row at a time
stamp=32,480       # where capture_bench_driver move draws its frame stamp
bitrate=12000000   # the host's initial bit rate (CapturePipeline::initialBitrate)

. bench/x11_bench_lib.sh
. bench/sway_bench_lib.sh
. bench/gnome_bench_lib.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-e2e-bench.XXXXXX")
host_pid=
client_pid=
cleanup() {
  stop_pid "$client_pid" TERM
  stop_pid "$host_pid" TERM
  stop_mover
  stop_xvfb
  stop_sway
  stop_gnome
  rm -rf "$work"
}
trap cleanup EXIT
# The desktop the host shares: set before each row.
host_env=()
host_flags=()
host_runner=()      # the prefix that runs the host as the desktop's user, where it must
host_secret=        # the pairing secret the host imports
late_seconds=0      # longer than a second before the first frame (dialogs)
x11_desktop() {
  host_env=(DISPLAY="$display")
  host_flags=(--x-display "$display")
}

# ffmpeg with the host's encoder settings (see the header).
ffmpeg_output_options=(-x264-params cabac=1:8x8dct=1:deblock=1 -profile:v high -threads 0
  -b:v "$bitrate" -maxrate "$bitrate" -bufsize $((bitrate / 60)) -g 120 -flags +cgop
  -forced-idr 1)

openssl rand -base64 32 >"$work/secret"
chmod 600 "$work/secret"
host_secret=$work/secret
ticks_per_second=$(getconf CLK_TCK)
failures=0
encoders=()  # every encoder line the host logged, in row order
stages=()    # per host row: mean milliseconds per frame of each stage, from the diagnostics

# host_row WxH channel|datagrams TAG [stamp|still]: runs one session and sets row to
# "fps route e2s50 e2s95 age50 age95 g2g50 g2g95 cpu_ms_per_frame cpu_ms_per_second lost late
# decode_errors encoder", or to "FAIL reason..." (counted in failures) when a metric is missing.
# With "stamp" the client reads the mover's frame stamp and the row needs glass-to-glass ages;
# with "still" it needs no frames after the first second, nor their ages. Runs in this shell, so
# that the trap knows the PIDs.
host_row() {
  measure_row "$@"
  if [ "${row%% *}" = FAIL ]; then ((++failures)); fi
}
measure_row() {
  local size=$1 route=$2 dir="$work/$1-$2-$3" mode=${4:-}
  mkdir -p "$dir"
  row=
  wait_until 30 port_free || fail "port $port stays busy"
  [ ${#host_runner[@]} = 0 ] || chown orvel-test: "$dir"
  "${host_runner[@]}" env XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    "${host_env[@]}" "$host_binary" --headless --unattended --secret-file "$host_secret" \
    "${host_flags[@]}" </dev/null >"$dir/host.log" 2>&1 &
  host_pid=$!
  if ! wait_until 20 host_listening "$dir/host.log"; then
    stop_pid "$host_pid" TERM
    host_pid=
    row="FAIL the host did not listen: $(tail -1 "$dir/host.log")"
    return
  fi

  local flags=(--secret-file "$work/secret" --size "$size" --fps 60 --stats --local-pointer
    --seconds $((seconds + 2 + late_seconds)))
  [ "$route" = channel ] || flags+=(--datagrams)
  [ "$mode" != stamp ] || flags+=(--read-stamp "$stamp")
  mkfifo "$dir/stats"
  "$client_binary" "${flags[@]}" >"$dir/stats" 2>"$dir/client.err" &
  client_pid=$!
  # Each line with the host's CPU ticks at the moment it arrived.
  local line
  while IFS= read -r line; do
    echo "$(cpu_ticks "$host_pid") $line"
  done <"$dir/stats" >"$dir/client.out"
  local client_status=0
  wait "$client_pid" || client_status=$?
  client_pid=
  stop_pid "$host_pid" TERM  # writes the diagnostics
  host_pid=
  if [ "$client_status" != 0 ]; then
    row="FAIL the client failed: $(tail -1 "$dir/client.err")"
    return
  fi
  if ! grep -q "^Accepted: $size " "$dir/client.err"; then
    row="FAIL not streamed at $size: $(head -1 "$dir/client.err")"
    return
  fi

  local e2s encoder
  e2s=$(jq -r '.metrics.milliseconds.encode_to_socket_ms // empty | "\(.median) \(.p95)"' \
    "$dir/data/ORVEL/host-diagnostics.json" 2>/dev/null || true)
  encoder=$(grep -o 'Encoder: .*' "$dir/host.log" | tail -1 | cut -d' ' -f2- || true)
  [ -z "$encoder" ] || encoders+=("$size $route $3: $encoder")
  [ "$mode" = still ] || stages+=("$size $route $3: $(jq -r '.metrics.counters as $c |
    def mean(total; count): if ($c[count] // 0) > 0 and $c[total] != null then
      (($c[total] // 0) / $c[count] / 1000 * 100 | round / 100 | tostring) else "-" end;
    "grab \(mean("capture_grab_us"; "complete_capture_frames")), convert \(mean(
      "capture_convert_us"; "complete_capture_frames")), encode \(mean("encode_us";
      "encoded_frames")), send \(mean("send_us"; "sent_frames"))"' \
    "$dir/data/ORVEL/host-diagnostics.json" 2>/dev/null || echo "no diagnostics")")
  # The CPU window runs from the first statistics line to the last one: the seconds the summary
  # covers.
  row=$(awk -v e2s="$e2s" -v encoder="${encoder%% *}" -v mode="$mode" \
    -v tick="$ticks_per_second" -v datagrams="$([ "$route" = channel ] || echo 1)" '
    function pair(label,    m) {  # "p50 p95" after label in the summary, or ""
      if (!match(summary, label " p50 [0-9.]+ ms p95 [0-9.]+ ms")) return ""
      split(substr(summary, RSTART, RLENGTH), m, " ")
      return m[3] " " m[6]
    }
    function count(pattern,    m, n) {  # the number after pattern, or ""
      if (!match(summary, pattern " [0-9]+")) return ""
      n = split(substr(summary, RSTART, RLENGTH), m, " ")
      return m[n]
    }
    $2 == "fps" { if (first == "") first = $1; last = $1; ++lines }
    $2 == "summary:" { summary = $0; frames = $3; span = $6 }
    END {
      if (summary == "") { print "FAIL no client summary"; exit }
      if (lines < 2 || last == first) { print "FAIL too few statistics lines for the CPU"; exit }
      if (encoder == "") { print "FAIL the host logged no encoder"; exit }
      age = pair("age"); g2g = "- -"
      if (mode == "still") {
        if (e2s == "") e2s = "- -"
        if (age == "") age = "- -"
      } else {
        if (frames == 0) { print "FAIL no frame decoded after the first second"; exit }
        if (e2s == "") { print "FAIL no encode_to_socket in the diagnostics"; exit }
        if (age == "") { print "FAIL no capture-to-decoded age"; exit }
      }
      if (mode == "stamp") {
        g2g = pair("g2g")
        if (!match(summary, /[0-9]+ stamps rejected/)) { print "FAIL no stamp count"; exit }
        rejected = substr(summary, RSTART, RLENGTH)
        if (g2g == "") { print "FAIL no frame stamp read (" rejected ")"; exit }
      }
      route = "channel"
      if (datagrams) {
        if (!match(summary, /datagrams [0-9]+\/[0-9]+/)) route = "datagrams:0/" (span > 0 ? int(span + 0.5) : 0)
        else route = "datagrams:" substr(summary, RSTART + 10, RLENGTH - 10)
      }
      if (e2s != "- -") { split(e2s, e, " "); e2s = sprintf("%.2f %.2f", e[1], e[2]) }
      lost = count("lost"); late = count("late"); errors = count("decode errors")
      if (lost == "" || errors == "") { print "FAIL no loss or decode error counts"; exit }
      printf "%.1f %s %s %s %s %s %.2f %s %s %s %s\n", frames / span, route, e2s, age, g2g,
        (frames > 0 ? sprintf("%.2f", (last - first) * 1000 / tick / frames) : "-"),
        (last - first) * 1000 / tick / span, lost, late, errors, encoder
    }' "$dir/client.out")
}

# ffmpeg_row WxH [mpdecimate] -> "fps cpu_ms_per_frame cpu_ms_per_second", or "FAIL reason".
ffmpeg_row() {
  local cpu frames options=("${ffmpeg_output_options[@]}")
  [ "${2:-}" != mpdecimate ] || ffmpeg_output_options+=(-vf mpdecimate)
  read -r cpu frames <<<"$(ffmpeg_x11grab "$1" "$seconds" -draw_mouse 0)"
  ffmpeg_output_options=("${options[@]}")
  if [ "$frames" -le 0 ] || [ "$cpu" = 0 ]; then
    echo "FAIL ffmpeg encoded no frames at $1"
    return
  fi
  awk -v c="$cpu" -v f="$frames" -v s="$seconds" \
    'BEGIN { printf "%.1f %.2f %.2f\n", f / s, c * 1000 / f, c * 1000 / s }'
}

# verdict 1|0|- -> "met", "NOT met" or "not judged"
verdict() {
  case $1 in
    1) echo met ;;
    -) echo "not judged" ;;
    *) echo "NOT met" ;;
  esac
}

if [ -n "$wayland" ]; then
  echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s measured per row," \
    "60 fps asked, 1920x1080, channel"
  start_xvfb 1920x1080
  x11_desktop
  read -r ffStill ffStillCpu ffStillPerSecond <<<"$(ffmpeg_row 1920x1080)"
  [ "$ffStill" != FAIL ] || fail "ffmpeg: $ffStillCpu $ffStillPerSecond"
  start_mover "$driver"
  host_row 1920x1080 channel x11 stamp
  [ "${row%% *}" != FAIL ] || fail "x11 row: $row"
  read -r x11Fps _ _ _ _ x11Age95 _ _ x11Cpu _ <<<"$row"
  stop_mover
  stop_xvfb
  if [ "$wayland" = sway ]; then
    start_sway 1920x1080
    host_env=("${sway_env[@]}")
    host_flags=(--backend wlroots)
    ageGoal=12
  else
    start_gnome 1920x1080 "$build/bench/portal_dialog_driver"
    host_env=("${gnome_env[@]}")
    host_flags=(--backend portal)
    host_runner=("${gnome_runner[@]}")
    # The desktop's user imports its own copy of the secret; the rows' folders are in $work.
    install -m 600 -o orvel-test "$work/secret" "$gnome_dir/secret"
    host_secret=$gnome_dir/secret
    chmod 711 "$work"
    late_seconds=6
    ageGoal=  # none set for the portal
  fi
  host_row 1920x1080 channel "$wayland-still" still
  [ "${row%% *}" != FAIL ] || fail "still $wayland row: $row"
  read -r _ _ _ _ _ _ _ _ _ wlStill _ <<<"$row"
  if [ "$wayland" = sway ]; then start_sway_mover; else start_gnome_mover; fi
  host_row 1920x1080 channel "$wayland"
  [ "${row%% *}" != FAIL ] || fail "$wayland row: $row"
  read -r wlFps _ _ _ _ wlAge95 _ _ wlCpu _ <<<"$row"
  stop_sway
  stop_gnome
  printf '%-6s | %6s | %-13s | %s\n' desktop fps "age p95 ms" "CPU ms/frame"
  printf '%-6s | %6s | %-13s | %s\n' x11 "$x11Fps" "$x11Age95" "$x11Cpu" "$wayland" "$wlFps" \
    "$wlAge95" "$wlCpu"
  printf '%s\n' "${stages[@]}"
  cpuGoal=$([ "$wayland" = sway ] && echo 1.1 || echo 1.2)
  awk -v s="$wlCpu" -v x="$x11Cpu" -v a="$wlAge95" -v h="$wlStill" -v f="$ffStillPerSecond" \
    -v d="$wayland" -v cg="$cpuGoal" -v ag="$ageGoal" 'BEGIN {
    r = s / x; q = h / f
    printf "%s CPU per frame / X11: %.2f (%s, goal <= %s)\n", d, r, r <= cg ? "met" : "NOT met", cg
    if (ag == "") printf "%s capture->decoded p95: %s ms\n", d, a
    else printf "%s capture->decoded p95: %s ms (%s, goal <= %s)\n", d, a, a <= ag ? "met" : "NOT met", ag
    printf "still %s: host %s CPU ms/s, ffmpeg %s, ratio %.4f (%s, goal <= 0.01)\n", d, h, f, q,
      q <= 0.01 ? "met" : "NOT met"
  }'
  exit 0
fi

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s measured per row," \
  "60 fps asked, a 256x256 region moving at 60 Hz"
header='%-9s %-15s | %5s | %-13s | %-13s | %-13s | %7s | %6s | %-9s | %-6s | %s\n'
format='%-9s %-15s | %5s | %5s / %-5s | %5s / %-5s | %5s / %-5s | %7s | %6s | %4s / %-2s | %6s | %s\n'
lines=()
# The still screen: nothing moves, so the host should capture, encode and send next to nothing.
start_xvfb 1920x1080
x11_desktop
ffStill=$(ffmpeg_row 1920x1080)
ffStillDecimated=$(ffmpeg_row 1920x1080 mpdecimate)
host_row 1920x1080 channel still still
stop_xvfb
still=
for measured in "$ffStill" "$ffStillDecimated" "$row"; do
  if [ "${measured%% *}" = FAIL ]; then
    still="still 1920x1080: ${measured}"
    [ "$measured" = "$row" ] || ((++failures))
  fi
done
if [ -z "$still" ]; then
  read -r _ _ _ _ _ _ _ _ _ hostStill _ <<<"$row"
  stillEncoder=${row##* }
  read -r _ _ ffStillPerSecond <<<"$ffStill"
  read -r _ _ ffDecimatedPerSecond <<<"$ffStillDecimated"
fi

# Per size: ffmpeg's CPU per frame, then the host over each route.
declare -A fpsOf age95Of g2g95Of cpuOf ratioOf
for size in 1920x1080 2732x2048; do
  start_xvfb "$size"
  x11_desktop
  start_mover "$driver"
  ffMoving=$(ffmpeg_row "$size")
  if [ "${ffMoving%% *}" = FAIL ]; then
    ((++failures))
    lines+=("$size ffmpeg ${ffMoving}")
    ffCpu=
  else
    read -r ffFps ffCpu _ <<<"$ffMoving"
    lines+=("$size ffmpeg $ffFps - - - - - - $ffCpu - - - libx264")
  fi
  for route in channel datagrams; do
    host_row "$size" "$route" moving stamp
    if [ "${row%% *}" = FAIL ]; then
      lines+=("$size $route $row")
      continue
    fi
    read -r fps shown e2s50 e2s95 age50 age95 g2g50 g2g95 cpu _ lost late errors encoder <<<"$row"
    ratio=-
    [ -z "$ffCpu" ] || ratio=$(awk -v a="$cpu" -v b="$ffCpu" 'BEGIN { printf "%.2f", a / b }')
    lines+=("$size $shown $fps $e2s50 $e2s95 $age50 $age95 $g2g50 $g2g95 $cpu $ratio $lost+$late $errors $encoder")
    fpsOf[$size-$route]=$fps
    age95Of[$size-$route]=$age95
    g2g95Of[$size-$route]=$g2g95
    cpuOf[$size-$route]=$cpu
    ratioOf[$size-$route]=$ratio
  done
  stop_mover
  stop_xvfb
done

echo
# shellcheck disable=SC2059
printf "$header" size route fps "enc→socket ms" "age p50/95 ms" "g2g p50/95 ms" "CPU ms" "/ffmpeg" \
  "lost+late" "dec.err" encoder
for line in "${lines[@]}"; do
  read -r -a f <<<"$line"
  if [ "${f[2]}" = FAIL ]; then
    printf '%-9s %-15s | FAIL %s\n' "${f[0]}" "${f[1]}" "${f[*]:3}"
    continue
  fi
  lost=${f[11]%%+*}
  late=${f[11]#*+}
  # shellcheck disable=SC2059
  printf "$format" "${f[0]}" "${f[1]/:/ }" "${f[2]}" "${f[3]}" "${f[4]}" "${f[5]}" "${f[6]}" \
    "${f[7]}" "${f[8]}" "${f[9]}" "${f[10]}" "$lost" "$late" "${f[12]}" "${f[13]}"
done
echo "(CPU ms: host CPU per delivered frame, ffmpeg's per encoded frame; lost+late: frames the"
echo " host numbered that never reached the client, and frames that came after a later one)"
echo
echo "Stages, mean ms per frame on the host's threads (grab and convert: every captured frame;"
echo "encode: every encoded frame; send: from the hand-over to the route until the socket took it):"
printf '  %s\n' "${stages[@]}"
echo
echo "Encoders the host opened:"
printf '  %s\n' "${encoders[@]}"
echo "ffmpeg: libx264 -preset ultrafast -tune zerolatency ${ffmpeg_output_options[*]} -pix_fmt yuv420p"

echo
if [ -n "$still" ]; then
  echo "$still"
else
  awk -v h="$hostStill" -v f="$ffStillPerSecond" -v d="$ffDecimatedPerSecond" \
    -v e="$stillEncoder" 'BEGIN {
    printf "still 1920x1080 (%s): host %s CPU ms/s; ffmpeg %s CPU ms/s (ratio %.3f); ffmpeg with" \
      " mpdecimate %s CPU ms/s (ratio %.3f)\n", e, h, f, h / f, d, h / d
  }'
fi

# The goals, each against the rows it concerns; a goal whose row failed is not met.
echo
goal() {  # goal TEXT OK DETAIL
  printf '%-66s %-10s (%s)\n' "$1:" "$(verdict "$2")" "$3"
}
judge() {  # judge EXPRESSION (awk, on a b c) a b c -> 1 or 0
  awk -v a="${2:-}" -v b="${3:-}" -v c="${4:-}" "BEGIN { print ((a != \"\" && ($1)) ? 1 : 0) }"
}
for route in channel datagrams; do
  fps=${fpsOf[1920x1080-$route]:-}
  if [ -z "$fps" ]; then
    goal "1080p60 $route capture->decoded p95 <= 7 ms" 0 "the row failed"
    goal "1080p60 $route glass-to-glass p95 <= 16.7 ms" 0 "the row failed"
  elif [ "$(judge 'a >= 59.5' "$fps")" != 1 ]; then
    goal "1080p60 $route capture->decoded p95 <= 7 ms" - "$fps fps < 59.5"
    goal "1080p60 $route glass-to-glass p95 <= 16.7 ms" - "$fps fps < 59.5"
  else
    age=${age95Of[1920x1080-$route]}
    g2g=${g2g95Of[1920x1080-$route]}
    goal "1080p60 $route capture->decoded p95 <= 7 ms" "$(judge 'a <= 7' "$age")" "$age ms"
    goal "1080p60 $route glass-to-glass p95 <= 16.7 ms" "$(judge 'a <= 16.7' "$g2g")" "$g2g ms"
  fi
done
for route in channel datagrams; do
  fps=${fpsOf[2732x2048-$route]:-}
  age=${age95Of[2732x2048-$route]:-}
  goal "2732x2048 $route >= 59.5 fps, capture->decoded p95 <= 16.7 ms" \
    "$(judge 'a >= 59.5 && b <= 16.7' "$fps" "$age")" "${fps:-failed} fps, ${age:-failed} ms"
done
for size in 1920x1080 2732x2048; do
  for route in channel datagrams; do
    ratio=${ratioOf[$size-$route]:-}
    goal "$size $route host CPU per frame <= 0.5 x ffmpeg" \
      "$(judge 'a != "-" && a <= 0.5' "$ratio")" "${ratio:-failed}"
  done
done
channelCpu=${cpuOf[1920x1080-channel]:-}
datagramCpu=${cpuOf[1920x1080-datagrams]:-}
datagramRatio=$([ -n "$channelCpu" ] && [ -n "$datagramCpu" ] &&
  awk -v a="$datagramCpu" -v b="$channelCpu" 'BEGIN { printf "%.2f", a / b }' || true)
goal "1080p datagram CPU per frame <= 1.1 x channel" "$(judge 'a <= 1.1' "$datagramRatio")" \
  "${datagramRatio:-a row failed}"
if [ -z "$still" ]; then
  stillRatio=$(awk -v a="$hostStill" -v b="$ffDecimatedPerSecond" 'BEGIN { printf "%.4f", a / b }')
  goal "still 1080p host CPU/s <= 0.05 x ffmpeg with mpdecimate" \
    "$(judge 'a <= 0.05' "$stillRatio")" "$stillRatio"
else
  goal "still 1080p host CPU/s <= 0.05 x ffmpeg with mpdecimate" 0 "the row failed"
fi

if [ "$failures" -gt 0 ]; then
  echo
  echo "$failures row(s) failed"
  exit 1
fi
