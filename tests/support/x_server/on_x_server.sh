#!/bin/bash
# Runs a command on an X server of its own (Xvfb), as a desktop would draw it: xcb and Qt Quick's
# default renderer and render loop, whatever the test command chose for the offscreen tests.
# Usage: on_x_server.sh WIDTHxHEIGHT COMMAND [ARGS...]
set -u
size=$1
shift
unset QT_QUICK_BACKEND QSG_RENDER_LOOP QSG_RHI_BACKEND
export QT_QPA_PLATFORM=xcb
# Many servers draw side by side in the test command: each software rasteriser takes a few cores,
# not every core of the machine.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# -displayfd: the server picks a free display itself, so servers started side by side never race
# for one. -noreset: a server resets when its last client leaves and drops a client that connected
# just then, as a check's client leaving before the application connects makes happen.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break; sleep 0.1; done
grep -q '^[0-9][0-9]*$' "$work/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# LINTRA_FONT_FACE_CHECK: the library that stops the command at a font face released on another
# thread than its own (tests/support/font_face_threads), loaded into it but not into the server.
if [ -n "${LINTRA_FONT_FACE_CHECK:-}" ]; then
  export LD_PRELOAD="$LINTRA_FONT_FACE_CHECK${LD_PRELOAD:+:$LD_PRELOAD}"
fi
"$@"
