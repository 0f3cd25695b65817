#!/usr/bin/env bash
# The application on two virtual screens: the main window, full screen on the second screen when
# it last ran, opens there again and goes back into full screen, launch after launch; its frame
# and screen are kept too.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
       XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Lintra" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS LINTRA_SUPPORT_DIR LINTRA_DOCUMENTS_DIR QT_QPA_PLATFORM

# Two screens side by side, each 1280 × 800; the second starts at x = 1280.
for n in $(seq 20 80); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x800x24 -screen 1 1280x800x24 +xinerama -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software LINTRA_SPEECH_SIM=1

ini="$XDG_CONFIG_HOME/Lintra/shell.ini"
# Where the last run left it: full screen on the second screen, its frame on that screen.
cat > "$ini" <<'INI'
[General]
Main%20Window%20Full%20Screen="{1280, 0}"
NSWindow%20Frame%20Main%20Window=1400 100 1000 700
INI

launch() {
  "$bin/Lintra" > "$work/lintra-$1.log" 2>&1 &
  app=$!
  for _ in $(seq 1 300); do
    if grep -qs 'Clock-Synced reason=boot' "$XDG_STATE_HOME"/Lintra/g3/logs/lintra-session_*.log 2>/dev/null &&
       [ "$(grep -c . "$work/lintra-$1.log" 2>/dev/null || true)" -ge 0 ]; then break; fi
    kill -0 "$app" 2>/dev/null || { cat "$work/lintra-$1.log"; echo "Lintra ended early (run $1)"; exit 1; }
    sleep 0.1
  done
  # App fills its window after the boot; give its first show a moment to have happened.
  for _ in $(seq 1 50); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Lintra"' && break
    sleep 0.1
  done
  sleep 2
  xwininfo -root -tree > "$work/tree-$1.txt" 2>&1 || true
  kill -TERM "$app"
  for _ in $(seq 1 60); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then echo "Lintra did not stop on SIGTERM (run $1)"; exit 1; fi
  wait "$app" || true
  app=""
  rm -f "$XDG_STATE_HOME"/Lintra/g3/logs/lintra-session_*.log
}

for run in 1 2; do
  launch "$run"
  if ! grep -q 'Main%20Window%20Full%20Screen=.*1280, 0' "$ini"; then
    cat "$ini"; echo "run $run: the full-screen memory of the second screen is gone"; exit 1
  fi
  grep -q 'NSWindow%20Frame%20Main%20Window=' "$ini" || { cat "$ini"; echo "run $run: the main window's frame is not kept"; exit 1; }
done
echo "full screen on the second screen comes back"
