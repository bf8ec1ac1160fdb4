#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses what was installed: --help and --version,
# `pair`, a short headless session with the reference client on a private Xvfb, the systemd
# unit through systemd-analyze, and the Debian package's file list against the installation.
# Usage: tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
xvfb=0
host=0
cleanup() {
  [ "$host" -gt 0 ] && kill "$host" 2>/dev/null || true
  [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/orvel-host bin/orvel-client bin/orvel-viewer lib/systemd/user/orvel-host.service \
  share/man/man1/orvel-host.1 share/man/man1/orvel-client.1 share/man/man1/orvel-viewer.1 \
  share/applications/orvel-host.desktop share/icons/hicolor/scalable/apps/orvel-host.svg \
  share/icons/hicolor/48x48/apps/orvel-host.png share/icons/hicolor/256x256/apps/orvel-host.png; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done

# The installed programs explain themselves. grep reads all of it: a grep -q that stops at the
# match would leave a long help text writing into a closed pipe, which pipefail counts as failure.
"$prefix/bin/orvel-host" --help | grep -- "--headless" >/dev/null || fail "orvel-host --help"
"$prefix/bin/orvel-host" --version | grep "^orvel-host [0-9]" >/dev/null ||
  fail "orvel-host --version"
"$prefix/bin/orvel-client" --help | grep -- "--secret-file" >/dev/null ||
  fail "orvel-client --help"
QT_QPA_PLATFORM=offscreen "$prefix/bin/orvel-viewer" --help | grep -- "--secret-file" >/dev/null ||
  fail "orvel-viewer --help"
man -l "$prefix/share/man/man1/orvel-host.1" 2>/dev/null | grep "pairing secret" >/dev/null ||
  fail "the manual page of orvel-host"

# pair makes and keeps a secret; piped, it prints the one line.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
secret=$("$prefix/bin/orvel-host" pair)
[ "$(printf '%s' "$secret" | wc -l)" = 0 ] || fail "pair printed more than the secret"
[ "$("$prefix/bin/orvel-host" pair)" = "$secret" ] || fail "pair made a second secret"
printf '%s\n' "$secret" >"$work/secret"

# A short session on a private desktop.
Xvfb -displayfd 3 -noreset -screen 0 1280x720x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display")
"$prefix/bin/orvel-host" --headless --unattended </dev/null >"$work/host.log" 2>&1 &
host=$!
for _ in $(seq 100); do grep -q "Listening on" "$work/host.log" && break; sleep 0.1; done
grep -q "Listening on" "$work/host.log" || fail "the host did not listen: $(cat "$work/host.log")"
"$prefix/bin/orvel-client" --secret-file "$work/secret" --size 1280x720 --seconds 2 \
  >"$work/client.log" 2>&1 || fail "the client failed: $(cat "$work/client.log")"
grep -q "Accepted: 1280x720" "$work/client.log" || fail "no session: $(cat "$work/client.log")"
kill -TERM "$host"
wait "$host" || fail "the host did not stop cleanly: $(cat "$work/host.log")"
host=0
grep -q "$secret" "$work/host.log" && fail "the host printed the secret into its log"

desktop-file-validate "$prefix/share/applications/orvel-host.desktop" || fail "the desktop entry"

# The unit is well-formed and names the installed program.
unit=$prefix/lib/systemd/user/orvel-host.service
grep -q "^ExecStart=$prefix/bin/orvel-host --headless$" "$unit" || fail "ExecStart of the unit"
MANPATH=$prefix/share/man systemd-analyze verify "$unit" || fail "systemd-analyze verify"

# The package holds exactly what an installation to /usr holds.
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack"
deb=$(ls "$work"/package/*.deb)
DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/root" && find . -type f | sort) >"$work/installed"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/packaged"
diff -u "$work/installed" "$work/packaged" || fail "the package's files differ from the installation"
dpkg-deb -f "$deb" Depends | grep "libx11" >/dev/null || fail "the package lacks its library dependencies"
echo "install test passed: $(wc -l <"$work/packaged") files in $(basename "$deb")"
