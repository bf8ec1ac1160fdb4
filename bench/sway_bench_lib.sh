# Shell functions for benchmarks on a private headless sway: the compositor (as the unprivileged
# user scripts/setup makes when run as root, since sway refuses root) and a region moving at
# 60 Hz drawn by a terminal. Source it after x11_bench_lib.sh; call stop_sway on exit.

sway_pid=
sway_dir=
sway_mover_pid=

# start_sway WxH: sets sway_dir (its runtime folder) and sway_env (the variables its clients
# need) once it answers on IPC.
start_sway() {
  local size=$1 runner=()
  sway_dir=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench-sway.XXXXXX")
  if [ "$(id -u)" = 0 ]; then
    chown orvel-test: "$sway_dir"
    runner=(setpriv --reuid="$(id -u orvel-test)" --regid="$(id -g orvel-test)" --init-groups)
  fi
  cat >"$sway_dir/config" <<CONFIG
xwayland disable
output HEADLESS-1 mode ${size} bg #336699 solid_color
default_border none
default_floating_border none
for_window [app_id="orvel-mover"] floating enable, resize set ${size/x/ }, move position 0 0
CONFIG
  chmod 644 "$sway_dir/config"
  "${runner[@]}" env -i PATH="$PATH" HOME="$sway_dir" XDG_RUNTIME_DIR="$sway_dir" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$sway_dir/config" >"$sway_dir/sway.log" 2>&1 &
  sway_pid=$!
  wait_until 20 sway_ready || fail "sway did not start: $(cat "$sway_dir/sway.log")"
  sway_env=(WAYLAND_DISPLAY="$(cd "$sway_dir" && ls wayland-* | grep -v lock | head -1)"
    XDG_RUNTIME_DIR="$sway_dir" SWAYSOCK="$(ls "$sway_dir"/sway-ipc.*.sock)" DISPLAY=)
}
sway_ready() {
  compgen -G "$sway_dir/sway-ipc.*.sock" >/dev/null &&
    SWAYSOCK="$(ls "$sway_dir"/sway-ipc.*.sock)" swaymsg -t get_version >/dev/null 2>&1
}

# start_sliding_block TERMINAL...: a terminal (the command that opens it, without what it runs)
# in which a 32x16-cell block slides one cell about 70 times a second, so that every 60 Hz
# repaint has a change (bash builtins only, and a read that times out as the clock, so no
# process is started per frame); sets sway_mover_pid.
start_sliding_block() {
  "$@" -o colors.background=202020 \
    bash -c 'printf "\033[?25l"; exec {tick}<> <(:); c=1
      while :; do
        frame=""
        for ((r = 2; r <= 17; ++r)); do
          printf -v row "\033[%d;%dH\033[0m \033[48;5;208m%32s" $r $c ""
          frame+=$row
        done
        printf "%s" "$frame"
        c=$((c % 120 + 1))
        read -r -t 0.0140 -u $tick || true
      done' >/dev/null 2>&1 &
  sway_mover_pid=$!
  sleep 1
}
stop_sliding_block() {
  [ -n "$sway_mover_pid" ] && { kill "$sway_mover_pid" 2>/dev/null || true; wait "$sway_mover_pid" 2>/dev/null || true; }
  sway_mover_pid=
}
# start_sway_mover: the sliding block over the whole output.
start_sway_mover() {
  start_sliding_block env "${sway_env[@]}" foot --app-id orvel-mover
}
stop_sway() {
  stop_sliding_block
  [ -n "$sway_pid" ] || return 0
  kill "$sway_pid" 2>/dev/null || true
  wait "$sway_pid" 2>/dev/null || true
  sway_pid=
  rm -rf "$sway_dir"
}
