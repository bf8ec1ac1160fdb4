# Shell functions for benchmarks on a private headless GNOME desktop: a session bus of its own,
# mutter drawing one virtual monitor in software, PipeWire and WirePlumber (the desktop portal
# starts itself on the first call), all as the unprivileged user scripts/setup makes when run as
# root, since the portal serves only its bus's user; a driver answers the portal's sharing
# dialog through mutter's own keyboard, and a terminal draws a region moving at 60 Hz. Source
# it after x11_bench_lib.sh and sway_bench_lib.sh (it shares the mover); call stop_gnome on exit.

gnome_dir=
gnome_pids=()
gnome_dialog_pid=
gnome_runner=()

# start_gnome WxH DIALOG_DRIVER: sets gnome_dir and gnome_env (the variables its clients and the
# host need) and gnome_runner (the command prefix that runs a program as the desktop's user).
start_gnome() {
  local size=$1 driver=$2
  gnome_dir=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bench-gnome.XXXXXX")
  gnome_runner=()
  if [ "$(id -u)" = 0 ]; then
    chown orvel-test: "$gnome_dir"
    gnome_runner=(setpriv --reuid="$(id -u orvel-test)" --regid="$(id -g orvel-test)" --init-groups)
  fi
  gnome_env=(XDG_RUNTIME_DIR="$gnome_dir" HOME="$gnome_dir" WAYLAND_DISPLAY=wayland-0
    XDG_CURRENT_DESKTOP=GNOME DBUS_SESSION_BUS_ADDRESS="unix:path=$gnome_dir/bus" DISPLAY=)
  gnome_start dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$gnome_dir/bus"
  wait_until 10 test -S "$gnome_dir/bus" || fail "the bus did not start: $(cat "$gnome_dir/dbus.log")"
  gnome_start mutter mutter --headless --virtual-monitor "$size" --wayland --no-x11 \
    --wayland-display=wayland-0
  wait_until 30 test -S "$gnome_dir/wayland-0" ||
    fail "mutter did not start: $(cat "$gnome_dir/mutter.log")"
  "${gnome_runner[@]}" env -i PATH="$PATH" "${gnome_env[@]}" dbus-update-activation-environment \
    XDG_RUNTIME_DIR WAYLAND_DISPLAY XDG_CURRENT_DESKTOP HOME ||
    fail "dbus-update-activation-environment failed"
  gnome_start pipewire pipewire
  wait_until 10 test -S "$gnome_dir/pipewire-0" ||
    fail "pipewire did not start: $(cat "$gnome_dir/pipewire.log")"
  gnome_start wireplumber wireplumber
  "${gnome_runner[@]}" env -i PATH="$PATH" "${gnome_env[@]}" \
    "$driver" "unix:path=$gnome_dir/bus" >"$gnome_dir/dialog.log" 2>&1 &
  gnome_dialog_pid=$!
}

# gnome_start NAME COMMAND...: runs it as the desktop's user, its output in NAME.log.
gnome_start() {
  local name=$1
  shift
  "${gnome_runner[@]}" env -i PATH="$PATH" "${gnome_env[@]}" "$@" >"$gnome_dir/$name.log" 2>&1 &
  gnome_pids+=($!)
}

# start_gnome_mover: the same sliding block as on sway, in a maximized terminal.
start_gnome_mover() {
  start_sliding_block "${gnome_runner[@]}" env -i PATH="$PATH" "${gnome_env[@]}" foot --maximized
}

stop_gnome() {
  [ -n "$gnome_dir" ] || return 0
  [ -n "$gnome_dialog_pid" ] && { kill "$gnome_dialog_pid" 2>/dev/null || true; wait "$gnome_dialog_pid" 2>/dev/null || true; }
  gnome_dialog_pid=
  stop_sliding_block
  local i
  for ((i = ${#gnome_pids[@]} - 1; i >= 0; --i)); do
    kill "${gnome_pids[i]}" 2>/dev/null || true
    wait "${gnome_pids[i]}" 2>/dev/null || true
  done
  gnome_pids=()
  # What the bus started for the desktop (the portal and its halves) finds its end by its folder.
  local pid
  for pid in $(grep -la "XDG_RUNTIME_DIR=$gnome_dir" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
    kill "$pid" 2>/dev/null || true
  done
  fusermount -u -q "$gnome_dir/doc" 2>/dev/null || true
  rm -rf "$gnome_dir"
  gnome_dir=
}
