#!/usr/bin/env bash
# Starts the application on a headless Wayland compositor and waits for its first frame: it must
# run as a Wayland client of its own, not only through an X server.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'kill "${app:-}" "${comp:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS LINTRA_SUPPORT_DIR LINTRA_DOCUMENTS_DIR

weston --backend=headless-backend.so --socket=lintra-wayland-test --idle-time=0 > "$work/weston.log" 2>&1 &
comp=$!
for _ in $(seq 1 100); do [ -S "$work/run/lintra-wayland-test" ] && break; sleep 0.1; done
[ -S "$work/run/lintra-wayland-test" ] || { cat "$work/weston.log"; echo "the compositor did not start"; exit 1; }

WAYLAND_DISPLAY=lintra-wayland-test QT_QPA_PLATFORM=wayland QT_QUICK_BACKEND=software LINTRA_SPEECH_SIM=1 \
  QT_LOGGING_RULES="qt.qpa.wayland.debug=true;qt.scenegraph.time.renderloop.debug=true" \
  "$bin/Lintra" > "$work/lintra.log" 2>&1 &
app=$!
for _ in $(seq 1 200); do
  grep -q "Frame rendered" "$work/lintra.log" && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Frame rendered" "$work/lintra.log"; then
  grep -v VEXA "$work/lintra.log" | tail -30
  echo "no frame on the Wayland compositor"
  exit 1
fi
grep -q "shell integration" "$work/lintra.log" || { echo "not a Wayland client window"; exit 1; }
kill -TERM "$app"
for _ in $(seq 1 40); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "Lintra did not stop on SIGTERM"; exit 1; fi
wait "$app"
app=""
echo "first frame on Wayland"
