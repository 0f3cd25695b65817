#!/bin/bash
# Runs the first-session walk on a session bus, a real X server and the accessibility bus of its own.
# Usage: first_session_walk_test.sh BIN_DIR GATEWAY_SERVER SPEECH_WAV ARTEFACT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LINTRA_A11Y_INNER:-}" ]; then
    exec env LINTRA_A11Y_INNER=1 dbus-run-session -- bash "$0" "$@"
fi
work=$(mktemp -d)
cleanup() {
    [ -n "${bus:-}" ] && kill "$bus" 2>/dev/null
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 2560x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
/usr/libexec/at-spi-bus-launcher --launch-immediately &
bus=$!
/usr/bin/python3 "$here/first_session_walk.py" "$@"
