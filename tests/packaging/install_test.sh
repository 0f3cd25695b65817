#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks what a desktop reads from the tree, and starts
# the installed executable: a packager's tree must work without the build folder.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
test -x "$prefix/bin/Lintra"
app_lib="$(find "$prefix" -name libApp.so -path '*/lintra/*')"
test -n "$app_lib" || { echo "libApp.so is not in the project's library folder"; exit 1; }

desktop=("$prefix"/share/applications/*.desktop)
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
icon=("$prefix"/share/icons/hicolor/scalable/apps/*.svg)
desktop-file-validate "${desktop[0]}"
appstreamcli validate --no-net "${metainfo[0]}"
id="$(basename "${desktop[0]}" .desktop)"
grep -qx "Icon=$id" "${desktop[0]}"
test "$(basename "${icon[0]}" .svg)" = "$id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${metainfo[0]}"

export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
unset LINTRA_APP_LIBRARY LINTRA_SUPPORT_DIR LINTRA_DOCUMENTS_DIR DBUS_SESSION_BUS_ADDRESS
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
       XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state"
mkdir -p "$HOME"

version="$("$prefix/bin/Lintra" --version)"
[[ "$version" =~ ^Lintra\ [0-9]+\.[0-9]+\.[0-9]+ ]] || { echo "unexpected --version: $version"; exit 1; }

# Run from elsewhere, so nothing is found through the working folder.
(cd / && exec "$prefix/bin/Lintra") > "$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  if grep -qs 'Clock-Synced reason=boot' "$XDG_STATE_HOME"/Lintra/g3/logs/lintra-session_*.log; then break; fi
  kill -0 "$pid" 2>/dev/null || { cat "$work/run.log"; echo "the installed Lintra ended early"; exit 1; }
  sleep 0.1
done
grep -qs 'Clock-Synced reason=boot' "$XDG_STATE_HOME"/Lintra/g3/logs/lintra-session_*.log || {
  cat "$work/run.log"; echo "the installed Lintra did not boot"; exit 1; }
kill -TERM "$pid"
for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "the installed Lintra did not stop on SIGTERM"; exit 1; fi
wait "$pid" || true
pid=""
echo "installed tree ok: $version"
