#!/usr/bin/env bash
# The application as a Wayland client of its own, not through an X server: on a headless
# compositor (no seat at all) it runs for 10 s and quits on SIGTERM; on a compositor with a seat
# (nested in a virtual X server) it takes typed keys, and quits again.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'kill "${app:-}" "${comp:-}" "${xvfb:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
       XDG_DATA_HOME="$work/home/data" XDG_STATE_HOME="$work/home/state" XDG_CACHE_HOME="$work/home/cache"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS LINTRA_SUPPORT_DIR LINTRA_DOCUMENTS_DIR
export QT_IM_MODULE=""  # as on a desktop without an input method chosen

start_app() {  # $1: socket, $2: log, $3: protocol trace (1) or not
  WAYLAND_DEBUG="${3:-0}" WAYLAND_DISPLAY="$1" QT_QPA_PLATFORM=wayland QT_QUICK_BACKEND=software LINTRA_SPEECH_SIM=1 \
    QT_LOGGING_RULES="qt.qpa.wayland.debug=true;qt.scenegraph.time.renderloop.debug=true" \
    "$bin/Lintra" > "$2" 2>&1 &
  app=$!
  for _ in $(seq 1 300); do
    grep -q "Frame rendered" "$2" && return 0
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  grep -v VEXA "$2" | tail -30
  echo "no frame on the Wayland compositor ($1)"
  exit 1
}

stop_app() {  # $1: log
  kill -TERM "$app"
  for _ in $(seq 1 60); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then echo "Lintra did not stop on SIGTERM"; exit 1; fi
  local rc=0
  wait "$app" || rc=$?
  app=""
  [ "$rc" -eq 0 ] || { tail -30 "$1"; echo "Lintra ended with $rc"; exit 1; }
}

# Headless: no seat, no keyboard.
weston --backend=headless-backend.so --socket=lintra-wayland-test --idle-time=0 > "$work/weston.log" 2>&1 &
comp=$!
for _ in $(seq 1 100); do [ -S "$work/run/lintra-wayland-test" ] && break; sleep 0.1; done
[ -S "$work/run/lintra-wayland-test" ] || { cat "$work/weston.log"; echo "the compositor did not start"; exit 1; }
start_app lintra-wayland-test "$work/headless.log" 1
grep -q "shell integration" "$work/headless.log" || { echo "not a Wayland client window"; exit 1; }
# The compositor finds the desktop entry (name, icon) by the window's app id.
grep -q 'set_app_id("app.lintra.Lintra")' "$work/headless.log" || {
  grep -o 'set_app_id([^)]*)' "$work/headless.log" | head -3; echo "the app id is not the desktop entry's id"; exit 1; }
for _ in $(seq 1 100); do
  kill -0 "$app" 2>/dev/null || { grep -v VEXA "$work/headless.log" | tail -30; echo "Lintra died on the headless compositor"; exit 1; }
  sleep 0.1
done
stop_app "$work/headless.log"
kill "$comp"; wait "$comp" 2>/dev/null || true; comp=""

# With a seat: weston's X11 back end on a virtual X server gives it a keyboard.
# -displayfd: the server picks a free display itself. A display found free by looking could be
# taken by another test's server a moment later, and the keys then went to that server's windows.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null && break; sleep 0.1; done
grep -q '^[0-9][0-9]*$' "$work/display" || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
display=":$(cat "$work/display")"
DISPLAY="$display" weston --backend=x11-backend.so --socket=lintra-wayland-seat --idle-time=0 --width=1400 --height=900 \
  > "$work/weston-x11.log" 2>&1 &
comp=$!
for _ in $(seq 1 100); do [ -S "$work/run/lintra-wayland-seat" ] && break; sleep 0.1; done
[ -S "$work/run/lintra-wayland-seat" ] || { cat "$work/weston-x11.log"; echo "the nested compositor did not start"; exit 1; }
# With the protocol traced, so that the keys can be seen to reach the application's own window.
start_app lintra-wayland-seat "$work/seat.log" 1
sleep 3
# Into the compositor's window, whose keyboard focus the application's new window has: the first
# text field takes the focus on Tab, then the text. No click first: the compositor places a new
# window where it likes, and a click beside it gave the focus to the compositor's background.
DISPLAY="$display" xdotool search --sync --class weston windowactivate --sync 2>/dev/null || true
DISPLAY="$display" xdotool key Tab type --delay 40 "hello"
sleep 2
kill -0 "$app" 2>/dev/null || { grep -v VEXA "$work/seat.log" | tail -30; echo "Lintra died while typing"; exit 1; }
# Each key went down in the application's window, in the order typed: Tab, h, e, l, l, o (evdev codes).
pressed="$({ grep -oE 'wl_keyboard[@#][0-9]+\.key\([0-9]+, [0-9]+, [0-9]+, 1\)' "$work/seat.log" || true; } \
  | sed -E 's/.*, ([0-9]+), 1\)$/\1/' | tr '\n' ' ')"
case " $pressed " in
  *" 15 35 18 38 38 24 "*) ;;
  *) { grep -oE 'wl_keyboard[@#][0-9]+\.(enter|key)\([^)]*\)' "$work/seat.log" || true; } | tail -20
     echo "the typed keys did not reach the application's window (pressed: $pressed)"; exit 1 ;;
esac
stop_app "$work/seat.log"
echo "runs and takes typing on Wayland"
