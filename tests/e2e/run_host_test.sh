#!/usr/bin/env bash
# scripts/run-host on a machine without a display: the private desktop admits only X clients
# holding its cookie, and the pairing secret sits in a file of mode 0600 inside a fresh directory
# of mode 0700, both gone when the host ends.
# Usage: tests/e2e/run_host_test.sh DIR_WITH_ORVEL_HOST_AND_ORVEL_CLIENT
set -euo pipefail
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
script=0
cleanup() {
  # The host ends on quit, and run-host stops what it started.
  if [ "$script" -gt 0 ]; then
    echo quit >&3 || true
    wait "$script" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out" ] && cat "$work/out" >&2
  exit 1
}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# A shared temporary directory as /tmp is, with the name the secret once had taken in advance.
mkdir -m 1777 "$work/tmp"
ln -s "$work/taken" "$work/tmp/orvel-pairing-secret"
mkfifo "$work/stdin"
env -u DISPLAY -u XAUTHORITY -u XDG_RUNTIME_DIR ORVEL_BIN_DIR="$bin" TMPDIR="$work/tmp" \
  HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  bash "$root/scripts/run-host" <"$work/stdin" >"$work/out" 2>&1 &
script=$!
exec 3>"$work/stdin"
for _ in $(seq 300); do grep -q "Listening on" "$work/out" && break; sleep 0.1; done
grep -q "Listening on" "$work/out" || fail "the host did not listen"

secret=$(sed -n 's/.*--secret-file \([^ ]*\) .*/\1/p' "$work/out")
display=$(sed -n 's/.*started a private desktop on \(:[0-9]*\) .*/\1/p' "$work/out")
authority=$(sed -n 's/.*XAUTHORITY=\([^ ]*\) xterm$/\1/p' "$work/out")
[ -n "$secret" ] || fail "no secret file in the output"
[ -n "$display" ] || fail "no private desktop in the output"

# Another local user has no cookie; the user's own client has the one printed.
DISPLAY=$display XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 &&
  fail "an X client without the cookie got into the private desktop"
[ -n "$authority" ] || fail "no XAUTHORITY in the output"
[ "$(stat -c %a "$authority")" = 600 ] || fail "$authority has mode $(stat -c %a "$authority")"
DISPLAY=$display XAUTHORITY=$authority xdpyinfo >/dev/null 2>&1 ||
  fail "an X client with the printed XAUTHORITY was refused"

folder=$(dirname "$secret")
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder has mode $(stat -c %a "$folder")"
[ "$(stat -c %u "$folder")" = "$(id -u)" ] || fail "$folder is not this user's"
[ "$(stat -c %a "$secret")" = 600 ] || fail "$secret has mode $(stat -c %a "$secret")"
[ ! -e "$work/taken" ] || fail "the secret went through a name someone else had taken"
[ "$(cat "$secret")" = "$(XDG_DATA_HOME="$work/home/data" "$bin/orvel-host" pair)" ] ||
  fail "$secret does not hold the pairing secret"

echo quit >&3
exec 3>&-
wait "$script" || fail "run-host did not end cleanly"
script=0
[ ! -e "$folder" ] || fail "$folder was left behind"
[ ! -e "/tmp/.X11-unix/X${display#:}" ] || fail "the private desktop outlived the host"
echo "run-host test passed"
